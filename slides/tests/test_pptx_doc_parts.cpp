// The core-properties part and the VML drawing part: properties as read and failures kept for
// the query, and the preview pictures that OLE frames get, on small drawings and on every OLE
// frame of the corpus against the Python reading of the drawings' relationships.
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_test_support.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-drawing-part.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-tables.h"
#include "testsupport/scoped-dir.h"

namespace pptx_doc_parts_test {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_test_support::MemShiftStream;

// Works on a copy because Convert rewrites the string it is called on and text is const. Empty
// text, a failed copy and a failed conversion all give "", so a comparison with "" cannot tell
// them apart.
std::string Utf8(const VString& text) {
    VString copy;
    if (text.IsEmpty() || copy.Copy(text) != 0 || copy.Convert(VString::kEncodeUTF8) != 0)
        return "";
    // The byte count is read after the conversion, so it is the UTF-8 length: one character
    // outside ASCII counts as two or more bytes.
    return std::string(copy.GetNarrowStringPointer(), copy.GetNumBytes());
}

// Leaves cp:coreProperties open: a case appends its properties and the closing tag itself. The
// dcterms and xsi prefixes are declared here, so the cases can use them without declarations of
// their own.
constexpr const char kCoreHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
    "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

// Load answers kResultOk even for a bad date or a missing root; the code appears only when
// GetProperties is called. The table therefore checks both calls, and also that a failing query
// leaves the caller's struct as it was.
TEST(PptxDocProps, PropertiesAndFailuresKeptForTheQuery) {
    const struct {
        const char* name;
        std::string xml;
        ResultCode rc; // of GetProperties; Load succeeds in every case
        // Null in the failing cases only, where the loop moves on before comparing them; comparing
        // a std::string with a null pointer would be undefined.
        const char *title, *author, *description;
        // Seconds since 1970 in UTC, 0 for a time the part lacks. For example 2020-01-02T00:00:00Z
        // is 1577923200, and 03:04:05 adds 11045, giving 1577934245.
        int64_t created, modified;
    } cases[] = {
        {"no description",
         std::string(kCoreHead) +
             "<dc:title>Q&amp;A</dc:title><dc:creator>Ann</dc:creator>"
             "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2020-01-02T03:04:05Z</dcterms:created>"
             "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2021-01-01T00:00:00Z"
             "</dcterms:modified></cp:coreProperties>",
         kResultOk, "Q&A", "Ann", "", 1577934245, 1609459200},
        {"only a description",
         std::string(kCoreHead) + "<dc:description>d</dc:description></cp:coreProperties>",
         kResultOk, "", "", "d", 0, 0},
        {"a time that is no date",
         std::string(kCoreHead) + "<dc:title>t</dc:title><dcterms:created>yesterday"
                                  "</dcterms:created></cp:coreProperties>",
         kErrDocPropBadDate, nullptr, nullptr, nullptr, 0, 0},
        {"no root", "<?xml version=\"1.0\"?>", bos::kErrPptxMissingElement, nullptr, nullptr,
         nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemShiftStream stream;
        stream.bytes = c.xml;
        bos::XmlDataLoadParams params;
        params.base.stream = &stream;
        bos::DXmlFontTable fonts;
        bos::DXmlPicTable pictures;
        bos::DXmlDocPropsPart part;
        ASSERT_EQ(part.Load(&params, &fonts, &pictures), kResultOk);
        doc_props_t props{};
        // Title and created start with values no case expects. After a failure they must still be
        // there; after a success they must be gone even when the XML lacks the element, as in
        // "only a description", where the title becomes empty and created becomes 0.
        ASSERT_EQ(props.title.Copy("untouched", VString::kEncodeUTF8), kResultOk);
        props.created = 7;
        EXPECT_EQ(part.GetProperties(&props), c.rc);
        if (c.rc != kResultOk) {
            EXPECT_EQ(Utf8(props.title), "untouched");
            EXPECT_EQ(props.created, 7);
            continue;
        }
        EXPECT_EQ(Utf8(props.title), c.title);
        EXPECT_EQ(Utf8(props.author), c.author);
        EXPECT_EQ(Utf8(props.description), c.description);
        EXPECT_EQ(props.created, c.created);
        EXPECT_EQ(props.modified, c.modified);
    }
}

// Each shape stands for one way a lookup can go, and the cases of FindShapeImage depend on the ids
// and relationship ids here. The cut test also depends on the text's length: its first 400
// characters end inside the closing tag of shape _x0000_s1026, so edits before that point move the
// cut.
constexpr const char kDrawing[] =
    "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" "
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\">"
    "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout>"
    "<v:shapetype id=\"_x0000_t75\"><v:imagedata o:relid=\"rId1\"/></v:shapetype>"
    "<v:shape id=\"_x0000_s1025\" type=\"#_x0000_t75\"><v:imagedata o:relid=\"rId1\" "
    "o:title=\"\"/></v:shape>"
    "<v:shape id=\"_x0000_s1026\"><v:imagedata o:relid=\"rId7\"/></v:shape>"
    "<v:shape id=\"_x0000_s1027\"><v:fill/><v:imagedata o:relid=\"rId1\"/></v:shape>"
    "<v:shape id=\"_x0000_s1027\"><v:textbox><div><v:imagedata o:relid=\"rId3\"/></div>"
    "</v:textbox><v:imagedata o:relid=\"rId2\"/></v:shape>"
    "<v:group><v:shape id=\"_x0000_s1029\"><v:imagedata o:relid=\"rId1\"/></v:shape></v:group>"
    "</xml>";

// The targets are relative to the drawing's folder: with the base "ppt/drawings/" given to Load,
// "../media/image1.emf" becomes "ppt/media/image1.emf". There is deliberately no rId7, which shape
// _x0000_s1026 names.
constexpr const char kDrawingRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"t/image\" Target=\"../media/image1.emf\"/>"
    "<Relationship Id=\"rId2\" Type=\"t/image\" Target=\"../media/image2.png\"/>"
    "<Relationship Id=\"rId3\" Type=\"t/image\" Target=\"../media/image3.png\"/>"
    "</Relationships>";

// A lookup that finds no picture is still kResultOk, so the result code alone says nothing; the
// caller has to see whether its index changed. Pictures enter the table during the lookup, which
// is why the table's count is checked as well.
TEST(PptxDrawing, FindShapeImage) {
    const struct {
        const char* id;
        const char* picture; // the picture the index names; null: the index untouched
        unsigned count;      // the picture table's entries afterwards
    } cases[] = {
        {"_x0000_s1025", "ppt/media/image1.emf", 2},
        // A relationship id the drawing's relationships lack.
        {"_x0000_s1026", nullptr, 1},
        // Both shapes of the id are read; the last picture wins; nested elements are not read.
        {"_x0000_s1027", "ppt/media/image2.png", 3},
        {"_x0000_t75", nullptr, 1},   // a shape type, not a shape
        {"_x0000_s1029", nullptr, 1}, // inside a group: passed over with it
        {"_x0000_s9999", nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        MemShiftStream relsStream, stream;
        relsStream.bytes = kDrawingRels;
        stream.bytes = kDrawing;
        bos::XmlDataLoadParams relsParams, params;
        relsParams.base.stream = &relsStream;
        params.base.stream = &stream;
        bos::DXmlRelationshipPart rels;
        ASSERT_EQ(rels.Load(&relsParams, "ppt/drawings/"), kResultOk);
        bos::DXmlFontTable fonts;
        bos::DXmlPicTable pictures;
        unsigned first = 0;
        // One unrelated entry comes first, so a count of 1 means the lookup added nothing, and an
        // index wrongly pointing at this entry would show as other.png. For _x0000_s1027 the count
        // is 3: this one, image1.emf from the first shape and image2.png from the second, while
        // the nested image3.png is not added.
        ASSERT_EQ(pictures.AddPic("ppt/media/other.png", &first), kResultOk);
        bos::DXmlDrawingPart drawing;
        ASSERT_EQ(drawing.Load(&params, &rels, &fonts, &pictures), kResultOk);
        // A marker far beyond the few entries of this table; finding it again afterwards proves
        // that the lookup did not write the index.
        unsigned index = 12345;
        EXPECT_EQ(drawing.FindShapeImage(c.id, &index), kResultOk);
        EXPECT_EQ(pictures.GetCount(), c.count);
        if (!c.picture) {
            EXPECT_EQ(index, 12345u);
            continue;
        }
        const char* path = nullptr;
        ASSERT_EQ(pictures.GetPic(index, &path), kResultOk);
        EXPECT_STREQ(path, c.picture);
    }
}

// Load accepts the cut text, and the error comes from the lookup. The id asked for is in no shape,
// so the search cannot end early on a match and has to run into the cut.
TEST(PptxDrawing, CutDrawingsGiveACode) {
    MemShiftStream relsStream, stream;
    relsStream.bytes = kDrawingRels;
    stream.bytes = std::string(kDrawing).substr(0, 400);
    bos::XmlDataLoadParams relsParams, params;
    relsParams.base.stream = &relsStream;
    params.base.stream = &stream;
    bos::DXmlRelationshipPart rels;
    ASSERT_EQ(rels.Load(&relsParams, "ppt/drawings/"), kResultOk);
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlDrawingPart drawing;
    ASSERT_EQ(drawing.Load(&params, &rels, &fonts, &pictures), kResultOk);
    unsigned index = 0;
    EXPECT_EQ(drawing.FindShapeImage("_x0000_s1099", &index), bos::kErrPptxMalformedXml);
}

/// A part of an open package, read through a read-only part stream.
struct PackagePart {
    // Owned by this struct and given back through ReleaseStream, not delete. The params filled by
    // Open hold only the bare pointer, so the PackagePart has to stay alive while a part reads
    // through them.
    bos::DXmlReadOnlyStream* stream = new bos::DXmlReadOnlyStream;
    ~PackagePart() { stream->ReleaseStream(); }
    ResultCode Open(pptx_test_support::OpenPackage& package, const std::string& name,
                    bos::XmlDataLoadParams* params) {
        // Init is given the package's archive and the address of its file, so the package should
        // outlive this stream.
        OSTX_TRY(stream->Init(nullptr, package.archive, &package.file, name.c_str()));
        params->base.stream = stream;
        return kResultOk;
    }
};

/// The picture FindShapeImage gives an OLE frame's shape id on a slide, as the slide reader
/// asks for it: through the slide's vmlDrawing relationship; "-" for none.
std::string PictureOf(pptx_test_support::OpenPackage& package, const std::string& slide,
                      const std::string& spid) {
    // The checks in this function are EXPECT, since gtest's ASSERT macros return without a value
    // and cannot be used in a function returning a string.
    char* relsName = nullptr;
    EXPECT_EQ(bos::GetRelationshipPartName(slide.c_str(), &relsName), kResultOk);
    // A null name must not reach std::string, so a failed call turns into an empty name. The name
    // is then copied, which lets the C buffer be freed at once.
    const std::string slideRels = relsName ? relsName : "";
    std::free(relsName);
    // Declared ahead of the relationship and drawing parts, so these streams are destroyed after
    // the objects that were loaded from them.
    PackagePart slideRelsPart, drawingRelsPart, drawingPart;
    bos::XmlDataLoadParams params;
    EXPECT_EQ(slideRelsPart.Open(package, slideRels, &params), kResultOk);
    bos::DXmlRelationshipPart rels;
    EXPECT_EQ(rels.Load(&params, "ppt/slides/"), kResultOk);
    char* drawingName = nullptr;
    // A slide without a VML drawing is an ordinary outcome and not a test failure; "-" is also how
    // the reference list writes a frame without a picture.
    if (rels.GetRelationshipPathByType(
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing",
            &drawingName, true) != kResultOk)
        return "-";
    const std::string drawingPath = drawingName;
    std::free(drawingName);
    char* drawingRelsName = nullptr;
    char* base = nullptr;
    EXPECT_EQ(bos::GetRelationshipPartName(drawingPath.c_str(), &drawingRelsName), kResultOk);
    EXPECT_EQ(bos::GetRelationshipPartBasePath(drawingRelsName, &base), kResultOk);
    bos::XmlDataLoadParams drawingRelsParams, drawingParams;
    bos::DXmlRelationshipPart drawingRels;
    // The drawing may have no relationship part. That is not reported as a failure: drawingRels
    // then stays unloaded.
    const ResultCode relsRc = drawingRelsPart.Open(package, drawingRelsName, &drawingRelsParams);
    if (relsRc == kResultOk)
        EXPECT_EQ(drawingRels.Load(&drawingRelsParams, base), kResultOk);
    std::free(drawingRelsName);
    std::free(base);
    EXPECT_EQ(drawingPart.Open(package, drawingPath, &drawingParams), kResultOk);
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlDrawingPart drawing;
    EXPECT_EQ(drawing.Load(&drawingParams, &drawingRels, &fonts, &pictures), kResultOk);
    // A marker for "not written", as FindShapeImage answers kResultOk without touching the index
    // when it finds no picture. The test after the call must use the same value.
    unsigned index = 0x7FFE7FFE;
    EXPECT_EQ(drawing.FindShapeImage(spid.c_str(), &index), kResultOk) << slide << " " << spid;
    const char* path = nullptr;
    if (index == 0x7FFE7FFE || pictures.GetPic(index, &path) != kResultOk)
        return "-";
    // The returned string is built from path before the local picture table is destroyed.
    return path;
}

TEST(PptxDrawingCorpusPeer, OleFramesGetTheReferencesPicture) {
    testsupport::ScopedDir dir;
    const std::vector<std::string> paths = pptx_test_support::CorpusPackages();
    // One Python run over the corpus lists every OLE frame and the picture its drawing gives.
    const std::string list = dir / "packages.txt";
    {
        // The inner scope closes the stream, so the whole list is on disk before Python opens it.
        std::ofstream out(list);
        for (const std::string& p : paths)
            out << p << "\n";
    }
    const testsupport::RunResult r = testsupport::Run(
        {"/usr/bin/python3", std::string(OSTX_SOURCE_DIR) + "/slides/tests/pptx_reference.py",
         "vml", list},
        300);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line, current;
    std::map<std::string, unsigned> withPicture;
    unsigned frames = 0;
    // The output is read by state: a PACKAGE line sets the deck for the OLE lines after it, and
    // other lines are skipped. The deck's path is taken as the rest of its line, so spaces in it
    // survive.
    while (std::getline(lines, line)) {
        if (line.rfind("PACKAGE ", 0) == 0) {
            current = line.substr(8);
            continue;
        }
        if (line.rfind("OLE ", 0) != 0)
            continue;
        // Three fields separated by blanks: the slide's part name, the frame's shape id, and the
        // picture's part name or "-".
        std::istringstream fields(line.substr(4));
        std::string slide, spid, picture;
        fields >> slide >> spid >> picture;
        pptx_test_support::OpenPackage package(current);
        ASSERT_NE(package.archive, nullptr) << current;
        EXPECT_EQ(PictureOf(package, slide, spid), picture) << current << " " << slide;
        ++frames;
        if (picture != "-")
            ++withPicture[std::filesystem::path(current).filename().string()];
    }
    // Without these lower bounds an empty or shortened list would pass, since the loop would have
    // nothing to compare.
    EXPECT_GE(frames, 5u);
    // A deck that never had a picture is missing from the map; operator[] then gives 0 and the
    // check fails with the deck's name.
    for (const char* name : {"45541_Header.pptx", "tika-2605.pptx", "bug54570.pptx"})
        EXPECT_GT(withPicture[name], 0u) << name;
}

} // namespace pptx_doc_parts_test
