/*
 * Builds small .docx packages out of strings and writes them through the ZIP writer. Each document
 * builder joins paragraphs and runs into a body, passes it through WithStyles for the page setup
 * and a default style, and returns a Parts value; the disk is not touched until Write is called on
 * it. Write works out the content types and relationships from which strings in Parts are
 * non-empty, so the declarations and the entries have to be kept in step. Text and attribute
 * values are pasted in unescaped, so callers must pass strings that are already valid XML.
 */
#include "docx-fixture.h"

#include <gtest/gtest.h>

#include "core/vfile.h"
#include "core/zip.h"

namespace docxdocs {

namespace {

// The styles, font table and numbering parts declare this namespace alone, as prefix w, so the XML
// handed to them can't use the drawing or relationship prefixes.
constexpr char kW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Ends in a slash because Relationship appends the short type name: "styles" becomes
// ".../relationships/styles".
constexpr char kRelTypes[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// `target` is resolved from the folder of the part that owns the relationship. The main part
// therefore names "styles.xml" for word/styles.xml, while the package-level relationship has to
// spell out "word/document.xml".
std::string Relationship(const std::string& id, const std::string& type,
                         const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRelTypes + type + "\" Target=\"" + target +
           "\"/>";
}

/// Liberation fonts at 12 points: the drawing tests' fonts are pinned to them.
const char kDefaults[] =
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" "
    "w:hAnsi=\"Liberation Serif\" w:cs=\"Liberation Serif\"/><w:sz w:val=\"24\"/></w:rPr>"
    "</w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
    "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>";

} // namespace

// Bound once on w:document, which is what lets the nested markup in Picture use r, wp, a and pic
// without declaring them itself. A prefix used in a body but absent here makes the main part
// invalid.
const char kNamespaces[] =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

// The ASSERT macros return from this function on failure, which is possible only because it
// returns void. The test is marked failed, but the caller carries on unless it checks for a fatal
// failure.
void Write(const std::string& path, const Parts& parts) {
    std::vector<Entry> entries;
    // The xml default below only says application/xml, so each WordprocessingML part needs an
    // Override with its exact type to be recognised.
    std::string overrides =
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>";
    // Starts from the caller's relationships and adds to them, so those must not use the ids
    // rIdStyles, rIdFonts or rIdNumbering.
    std::string rels = parts.relationships;
    // A styles text brings two parts with it, styles and font table. The conditions that add the
    // entries further down must match this one, or a relationship would point at an entry that was
    // never written.
    if (!parts.styles.empty()) {
        overrides += "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
                     "<Override PartName=\"/word/fontTable.xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/>";
        rels += Relationship("rIdStyles", "styles", "styles.xml") +
                Relationship("rIdFonts", "fontTable", "fontTable.xml");
    }
    if (!parts.numbering.empty()) {
        overrides += "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>";
        rels += Relationship("rIdNumbering", "numbering", "numbering.xml");
    }
    // The png default covers pictures passed in `extra`. An extra entry with an extension other
    // than rels, xml or png would have no declared content type.
    entries.push_back(
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Default Extension=\"png\" ContentType=\"image/png\"/>" +
             overrides + "</Types>"});
    entries.push_back(
        {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<Relationships "
                        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                            Relationship("rId1", "officeDocument", "word/document.xml") +
                            "</Relationships>"});
    entries.push_back(
        {"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                              "<w:document " +
                                  std::string(kNamespaces) + "><w:body>" + parts.body +
                                  "</w:body></w:document>"});
    // Written even when `rels` is empty, in which case it holds an empty Relationships element.
    entries.push_back(
        {"word/_rels/document.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
             rels + "</Relationships>"});
    // kDefaults comes before the caller's styles because the schema wants w:docDefaults ahead of
    // the w:style elements.
    if (!parts.styles.empty())
        entries.push_back({"word/styles.xml", std::string("<w:styles xmlns:w=\"") + kW + "\">" +
                                                  kDefaults + parts.styles + "</w:styles>"});
    if (!parts.styles.empty())
        entries.push_back({"word/fontTable.xml",
                           std::string("<w:fonts xmlns:w=\"") + kW +
                               "\"><w:font w:name=\"Liberation Serif\"><w:family w:val=\"roman\"/>"
                               "</w:font><w:font w:name=\"Liberation Sans\"><w:family "
                               "w:val=\"swiss\"/></w:font></w:fonts>"});
    if (!parts.numbering.empty())
        entries.push_back({"word/numbering.xml", std::string("<w:numbering xmlns:w=\"") + kW +
                                                     "\">" + parts.numbering + "</w:numbering>"});
    // Extra entries go last, in the caller's order. Nothing here checks their names against the
    // fixed parts or links them; the link has to come from parts.relationships.
    entries.insert(entries.end(), parts.extra.begin(), parts.extra.end());

    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), 0u);
    // The archive does its reading and writing through this context, which points at `file`, so
    // both must stay alive until zipClose.
    ZipVFileContext context{&file, 0};
    ZipIoCallbacks callbacks;
    fill_vfile_filefunc(&callbacks, &context);
    ZipArchive* zip = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &callbacks);
    ASSERT_NE(zip, nullptr);
    ZipFileInfo info{};
    // A constant timestamp keeps the entry headers independent of the time the test runs.
    info.dosDate = 0x5A210000;
    for (const Entry& e : entries) {
        // Method 8 is deflate at the default level (-1); method 0 stores the bytes as they are.
        ASSERT_EQ(zipOpenNewFileInZip(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      e.stored ? 0 : 8, e.stored ? 0 : -1),
                  ZipOk)
            << e.name;
        // The length is narrowed to 32 bits, so a single entry has to stay below 4 GiB.
        ASSERT_EQ(zipWriteInFileInZip(zip, e.data.data(), uint32_t(e.data.size())), ZipOk);
        ASSERT_EQ(zipCloseFileInZip(zip), ZipOk);
    }
    // Closing writes the central directory, without which readers can't find the entries.
    ASSERT_EQ(zipClose(zip, nullptr), ZipOk);
}

// The w:pPr element must be the first child of w:p, so it goes ahead of the runs, and it is left
// out altogether when there are no properties.
std::string P(const std::string& runs, const std::string& pPr) {
    return "<w:p>" + (pPr.empty() ? std::string() : "<w:pPr>" + pPr + "</w:pPr>") + runs + "</w:p>";
}

// Without xml:space="preserve" a reader may drop spaces at the ends of the text, and runs such as
// "Plain " and "bold " would close up.
std::string R(const std::string& text, const std::string& rPr) {
    return "<w:r>" + (rPr.empty() ? std::string() : "<w:rPr>" + rPr + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

namespace {

/// Letter-sized pages with one-inch margins.
const char kSection[] = "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
                        "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/></w:sectPr>";

// The section properties must be the last child of w:body, so they are appended after the caller's
// content. The style text is never empty, which makes Write emit the styles and font table parts
// for every document built here.
Parts WithStyles(std::string body) {
    Parts parts;
    parts.body = std::move(body) + kSection;
    parts.styles = "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                   "<w:name w:val=\"Normal\"/></w:style>";
    return parts;
}

} // namespace

// Sizes are in half-points: 40 is 20 points and 16 is 8, against the default 24, which is 12.
// Indents and spacing are in twentieths of a point, so 720 is half an inch and 240 is 12 points.
Parts FormattedRuns() {
    return WithStyles(
        P(R("Plain ") + R("bold ", "<w:b/>") + R("italic ", "<w:i/>") +
          R("underlined", "<w:u w:val=\"single\"/>")) +
        P(R("Large sans ", "<w:rFonts w:ascii=\"Liberation Sans\" w:hAnsi=\"Liberation Sans\"/>"
                           "<w:sz w:val=\"40\"/>") +
          R("red", "<w:color w:val=\"FF0000\"/>") + R(" small", "<w:sz w:val=\"16\"/>")) +
        P(R("Centred and indented."), "<w:ind w:left=\"720\"/><w:jc w:val=\"center\"/>") +
        P(R("Right aligned, spaced before."),
          "<w:spacing w:before=\"240\"/><w:jc w:val=\"right\"/>"));
}

// Three 2000-wide columns make up the 6000 table width. Row one spans two columns (4000 + 2000).
// In column A, row two starts a vertical merge and row three continues it; the continuing cell
// must still be present, though empty, or the later cells would shift left.
Parts MergedTable() {
    const std::string borders =
        "<w:tblBorders><w:top w:val=\"single\" w:sz=\"4\"/><w:left w:val=\"single\" w:sz=\"4\"/>"
        "<w:bottom w:val=\"single\" w:sz=\"4\"/><w:right w:val=\"single\" w:sz=\"4\"/>"
        "<w:insideH w:val=\"single\" w:sz=\"4\"/><w:insideV w:val=\"single\" w:sz=\"4\"/>"
        "</w:tblBorders>";
    // Wraps the text in P even when it is empty, because a table cell must contain at least one
    // paragraph. `tcPr` follows the width, as the schema orders it.
    auto cell = [](const std::string& text, int width, const std::string& tcPr = "") {
        return "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/>" +
               tcPr + "</w:tcPr>" + P(R(text)) + "</w:tc>";
    };
    const std::string table =
        "<w:tbl><w:tblPr><w:tblW w:w=\"6000\" w:type=\"dxa\"/>" + borders +
        "</w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/>"
        "<w:gridCol w:w=\"2000\"/></w:tblGrid>"
        "<w:tr>" +
        cell("A1 and B1", 4000, "<w:gridSpan w:val=\"2\"/>") + cell("C1", 2000) + "</w:tr><w:tr>" +
        cell("A2", 2000, "<w:vMerge w:val=\"restart\"/>") + cell("B2", 2000) + cell("C2", 2000) +
        "</w:tr><w:tr>" + cell("", 2000, "<w:vMerge/>") + cell("B3", 2000) + cell("C3", 2000) +
        "</w:tr></w:tbl>";
    return WithStyles(P(R("Before the table.")) + table + P(R("After the table.")));
}

// The labels come out as 1., 2., a), b), 3., none, 4. The plain paragraph doesn't restart the
// count, because the items on both sides of it use the same numId.
Parts NumberedList() {
    Parts parts = WithStyles(
        P(R("First item"), "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>") +
        P(R("Second item"), "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>") +
        P(R("Inner one"), "<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr>") +
        P(R("Inner two"), "<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr>") +
        P(R("Third item"), "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>") +
        P(R("Not in the list")) +
        P(R("Fourth item"), "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"));
    // In w:lvlText, %1 and %2 stand for the counters of the first and second level, so the inner
    // level shows only its own letter. With left 720 and hanging 360 the label starts at 360 and
    // the text at 720; the inner level uses 1080 and 1440.
    parts.numbering = "<w:abstractNum w:abstractNumId=\"0\">"
                      "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
                      "<w:lvlText w:val=\"%1.\"/><w:lvlJc w:val=\"left\"/>"
                      "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl>"
                      "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/>"
                      "<w:lvlText w:val=\"%2)\"/><w:lvlJc w:val=\"left\"/>"
                      "<w:pPr><w:ind w:left=\"1440\" w:hanging=\"360\"/></w:pPr></w:lvl>"
                      "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
    return parts;
}

Parts Picture(const std::string& png, long cx, long cy, bool stored) {
    // Used for both the inline extent and the shape's own size, so the two can't disagree. There
    // are 914400 EMUs to an inch.
    const std::string extent =
        "cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"";
    const std::string drawing =
        "<w:r><w:drawing><wp:inline><wp:extent " + extent +
        "/><wp:docPr id=\"1\" name=\"Picture 1\"/><a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
        "<pic:nvPicPr><pic:cNvPr id=\"1\" name=\"image1.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
        "<pic:blipFill><a:blip r:embed=\"rIdImage\"/><a:stretch><a:fillRect/></a:stretch>"
        "</pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext " +
        extent +
        "/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
        "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    Parts parts = WithStyles(P(R("Picture: ") + drawing) + P(R("After the picture.")));
    // The id must match r:embed in the drawing, and the target, resolved from word/, must match
    // the entry name below. Change all three together.
    parts.relationships = Relationship("rIdImage", "image", "media/image1.png");
    parts.extra.push_back({"word/media/image1.png", png, stored});
    return parts;
}

// Covers two ways to start a page. The w:br opens the second paragraph, so that paragraph begins
// on page one and its text lands on page two; w:pageBreakBefore moves the whole last paragraph to
// page three.
Parts PageBreak() {
    return WithStyles(P(R("On the first page.")) +
                      P("<w:r><w:br w:type=\"page\"/></w:r>" + R("On the second page.")) +
                      P(R("Still the second page.")) + P(R("Third page."), "<w:pageBreakBefore/>"));
}

} // namespace docxdocs
