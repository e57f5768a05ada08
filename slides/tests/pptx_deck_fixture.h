// Small but whole presentation packages written by tests: content types, the package and
// presentation relationships, a master with its text styles, one layout, a theme with its
// fonts, the slides (each with its own shapes and optional notes page), and optionally the
// presentation properties and further entries (pictures). What a test leaves empty gets
// a plain default.
#pragma once

#include <string>
#include <vector>

#include "pptx_test_fakes.h"

namespace pptx_deck_fixture {

// Builds a complete presentation package in memory as a list of named zip entries and hands it to
// the test zip writer. The small string helpers nest: paragraphs go into placeholders,
// placeholders into a shape tree, the tree into a part's root element, and relationship elements
// into their own wrapper. DeckEntries combines these for a DeckSpec, gathering content types,
// relationships and slide ids while it walks the slides and writing the parts that list them
// afterwards. Strings are pasted in unescaped, so callers must pass text that is already valid
// XML.
constexpr const char kNsP[] = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr const char kNsA[] = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char kNsR[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct DeckSlide {
    std::string shapes;    ///< the spTree's shapes
    std::string notes;     ///< the notes body's paragraphs; empty: no notes page
    // Ids must avoid rId1, which the layout takes, and rId2, which the notes page takes when there
    // is one. Targets are relative to ppt/slides, so a picture would be reached as
    // ../media/name.png.
    std::string extraRels; ///< further Relationship elements of the slide
};

struct DeckSpec {
    std::vector<DeckSlide> slides;
    // Empty means the default, so a master with no shapes at all cannot be asked for this way.
    std::string masterShapes; ///< default: a title and a body placeholder without text
    std::string titleStyle;   ///< the master's p:titleStyle content
    std::string bodyStyle;    ///< the master's p:bodyStyle content
    std::string layoutShapes; ///< default: none
    std::string majorFont = "Georgia";
    std::string minorFont = "Verdana";
    // This flag alone decides whether the part exists: presProps is ignored while it is false, and
    // an empty presProps with it true still gives a part with an empty root.
    bool withPresProps = false;
    std::string presProps;   ///< the p:presentationPr content
    std::string tableStyles; ///< the a:tblStyleLst content; empty: no table-style part
    // Appended after the generated entries as they are, with no content type or relationship
    // added. Only the rels, xml and png extensions have a default content type, and a slide
    // reaches an entry through its extraRels.
    std::vector<pptx_test_support::ZipEntrySpec> extraEntries; ///< pictures and such
};

inline std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
    // The type is the last segment only: "theme" becomes the officeDocument relationships
    // namespace followed by /theme.
    return "<Relationship Id=\"" + id + "\" Type=\"" + kNsR + "/" + type + "\" Target=\"" + target +
           "\"/>";
}

inline std::string Rels(const std::string& body) {
    // The wrapper's namespace is the package one, which differs from kNsR, the prefix of the
    // relationship types inside it.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           body + "</Relationships>";
}

inline std::string Root(const char* element, const std::string& body,
                        const std::string& attributes = "") {
    // All three prefixes are declared on each root, so nested fragments can use a:, r: and p:
    // freely. A non-empty attributes string must begin with a space, as in " type=\"obj\"",
    // because it follows a closing quote directly.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<") +
           element + " xmlns:a=\"" + kNsA + "\" xmlns:r=\"" + kNsR + "\" xmlns:p=\"" + kNsP + "\"" +
           attributes + ">" + body + "</" + element + ">";
}

/// A placeholder shape of `type` with index `idx` holding `paragraphs` (a:p elements).
inline std::string Placeholder(const std::string& type, unsigned idx, const std::string& paragraphs,
                               const std::string& listStyle = "") {
    // The shape id is idx + 2 because SpTree gives id 1 to the group itself: title 0 gets id 2 and
    // body 1 gets id 3. Two placeholders in one tree therefore need different indexes to keep
    // their ids apart. A text body must hold at least one paragraph, hence the empty one when none
    // is given.
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(idx + 2) + "\" name=\"" + type +
           std::to_string(idx) + "\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"" + type + "\" idx=\"" +
           std::to_string(idx) +
           "\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle>" + listStyle +
           "</a:lstStyle>" + (paragraphs.empty() ? "<a:p/>" : paragraphs) + "</p:txBody></p:sp>";
}

/// A paragraph of one run (none for an empty text) with the given a:pPr and a:rPr.
inline std::string Para(const std::string& text, const std::string& pPr = "",
                        const std::string& rPr = "") {
    // With an empty text, pPr is still written but rPr is dropped, since it belongs to the run.
    return "<a:p>" + pPr + (text.empty() ? "" : "<a:r>" + rPr + "<a:t>" + text + "</a:t></a:r>") +
           "</a:p>";
}

inline std::string SpTree(const std::string& shapes) {
    return "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
           "</p:nvGrpSpPr><p:grpSpPr/>" +
           shapes + "</p:spTree></p:cSld>";
}

inline std::vector<pptx_test_support::ZipEntrySpec> DeckEntries(const DeckSpec& spec) {
    using pptx_test_support::ZipEntrySpec;
    std::vector<ZipEntrySpec> entries;
    // These three grow as parts are added and are written out only after the slides and the
    // optional properties part, so a new part has to be registered before that point.
    std::string overrides, presentationRels, slideIds;
    const auto over = [&](const std::string& part, const std::string& type) {
        // Part names in the content types start with a slash, while the zip entry names do not.
        // The type is the middle piece, so "theme" ends up as officedocument.theme+xml.
        overrides += "<Override PartName=\"/" + part +
                     "\" ContentType=\"application/vnd.openxmlformats-officedocument." + type +
                     "+xml\"/>";
    };
    over("ppt/presentation.xml", "presentationml.presentation.main");
    over("ppt/slideMasters/slideMaster1.xml", "presentationml.slideMaster");
    over("ppt/slideLayouts/slideLayout1.xml", "presentationml.slideLayout");
    over("ppt/theme/theme1.xml", "theme");
    presentationRels += Rel("rId1", "slideMaster", "slideMasters/slideMaster1.xml") +
                        Rel("rId2", "theme", "theme/theme1.xml");
    for (size_t i = 0; i < spec.slides.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        // Slide relationships start at rId10, leaving the low ids to the master, the theme and the
        // presentation properties. For the third slide, i = 2 gives slide3.xml, rId12 and slide id
        // 258.
        const std::string rid = "rId" + std::to_string(10 + i);
        const std::string part = "ppt/slides/slide" + n + ".xml";
        over(part, "presentationml.slide");
        presentationRels += Rel(rid, "slide", "slides/slide" + n + ".xml");
        // Slide ids start at 256, the lowest value the format allows. The order of these elements
        // is the show order.
        slideIds += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"" + rid + "\"/>";
        entries.push_back({part, Root("p:sld", SpTree(spec.slides[i].shapes))});
        std::string slideRels = Rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
                                spec.slides[i].extraRels;
        // A notes page needs links both ways: the slide points to it with rId2, and its own
        // relationships point back to the slide.
        if (!spec.slides[i].notes.empty()) {
            const std::string notesPart = "ppt/notesSlides/notesSlide" + n + ".xml";
            over(notesPart, "presentationml.notesSlide");
            slideRels += Rel("rId2", "notesSlide", "../notesSlides/notesSlide" + n + ".xml");
            entries.push_back(
                {notesPart, Root("p:notes", SpTree(Placeholder("body", 1, spec.slides[i].notes)))});
            entries.push_back({"ppt/notesSlides/_rels/notesSlide" + n + ".xml.rels",
                               Rels(Rel("rId1", "slide", "../slides/slide" + n + ".xml"))});
        }
        entries.push_back({"ppt/slides/_rels/slide" + n + ".xml.rels", Rels(slideRels)});
    }
    if (spec.withPresProps) {
        over("ppt/presProps.xml", "presentationml.presProps");
        presentationRels += Rel("rId3", "presProps", "presProps.xml");
        entries.push_back({"ppt/presProps.xml", Root("p:presentationPr", spec.presProps)});
    }
    const std::string masterShapes = spec.masterShapes.empty()
                                         ? Placeholder("title", 0, "") + Placeholder("body", 1, "")
                                         : spec.masterShapes;
    // Written after the loop so that overrides already covers each slide, each notes page and the
    // properties part.
    entries.push_back({"[Content_Types].xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" "
                       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Default Extension=\"png\" ContentType=\"image/png\"/>" +
                           overrides + "</Types>"});
    entries.push_back({"_rels/.rels", Rels(Rel("rId1", "officeDocument", "ppt/presentation.xml"))});
    // The r:id values here resolve in the presentation's own relationships, where rId1 is the
    // master; in the master's relationships the same id means the layout. The slide size is in
    // EMU, 914400 to the inch, so 9144000 by 6858000 is 10 by 7.5 inches.
    entries.push_back(
        {"ppt/presentation.xml",
         Root("p:presentation", "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
                                "</p:sldMasterIdLst><p:sldIdLst>" +
                                    slideIds +
                                    "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/>"
                                    "<p:notesSz cx=\"6858000\" cy=\"9144000\"/>")});
    entries.push_back({"ppt/_rels/presentation.xml.rels", Rels(presentationRels)});
    // The colour map ties the names slides use to theme slots: bg1 goes to lt1, FFFFFF in this
    // theme, and tx1 to dk1, 000000.
    entries.push_back(
        {"ppt/slideMasters/slideMaster1.xml",
         Root("p:sldMaster",
              SpTree(masterShapes) +
                  "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
                  "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" "
                  "accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
                  "folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" "
                  "r:id=\"rId1\"/></p:sldLayoutIdLst><p:txStyles><p:titleStyle>" +
                  spec.titleStyle + "</p:titleStyle><p:bodyStyle>" + spec.bodyStyle +
                  "</p:bodyStyle><p:otherStyle/></p:txStyles>")});
    entries.push_back({"ppt/slideMasters/_rels/slideMaster1.xml.rels",
                       Rels(Rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
                            Rel("rId2", "theme", "../theme/theme1.xml"))});
    entries.push_back({"ppt/slideLayouts/slideLayout1.xml",
                       Root("p:sldLayout", SpTree(spec.layoutShapes), " type=\"obj\"")});
    entries.push_back({"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                       Rels(Rel("rId1", "slideMaster", "../slideMasters/slideMaster1.xml"))});
    // Built without Root because the theme's root is in the a: namespace and needs no other
    // prefix. The explicit std::string is required, as a literal and a char array cannot be joined
    // with +.
    entries.push_back(
        {"ppt/theme/theme1.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a:theme xmlns:a=\"" +
             std::string(kNsA) +
             "\" name=\"T\"><a:themeElements><a:clrScheme name=\"C\">"
             "<a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
             "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
             "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1>"
             "<a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
             "<a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3>"
             "<a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
             "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5>"
             "<a:accent6><a:srgbClr val=\"F79646\"/></a:accent6>"
             "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink>"
             "<a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink></a:clrScheme>"
             "<a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"" +
             spec.majorFont + "\"/></a:majorFont><a:minorFont><a:latin typeface=\"" +
             spec.minorFont +
             "\"/></a:minorFont></a:fontScheme><a:fmtScheme name=\"S\"/></a:themeElements>"
             "</a:theme>"});
    for (const pptx_test_support::ZipEntrySpec& e : spec.extraEntries)
        entries.push_back(e);
    return entries;
}

/// Writes the deck; false when the package cannot be written.
inline bool WriteDeck(const std::string& path, const DeckSpec& spec) {
    return pptx_test_support::WriteZip(path, DeckEntries(spec));
}

} // namespace pptx_deck_fixture
