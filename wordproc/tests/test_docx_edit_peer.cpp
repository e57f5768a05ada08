// A .docx edited through the model and saved, read by other programs: `unzip -t`, lxml, the
// original's untouched entries byte for byte, python3-docx for the edited runs, paragraphs,
// hyperlinks and bookmarks (docx_edit_peer.py), and LibreOffice's text export for the text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/vstring.h"
#include "docx-model-fixture.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"

namespace test_docx_edit_peer {

namespace {

using docxmodel::DocxModelTest;
using docxfixture::P;
using docxfixture::Parts;
using docxfixture::T;

// The length passed is the number of UTF-16 units, not bytes, so a surrogate pair counts as two.
// The check is an EXPECT because an ASSERT cannot stand in a function that returns a value; after
// a failure the test goes on with whatever the string then holds.
VString Wide(const std::u16string& text) {
    VString v;
    EXPECT_EQ(v.SetString(reinterpret_cast<const uint16_t*>(text.data()), unsigned(text.size()),
                          VString::kEncodeUTF16LE),
              kResultOk);
    return v;
}

// Binary mode keeps the bytes as the converter wrote them. A file that cannot be opened gives an
// empty string, so a missing export shows up as a failed search in the caller.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The selections in the test are fixed offsets into these paragraphs, so a change of wording here
// moves them all.
Parts PeerDocument() {
    Parts parts;
    parts.styles = "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                   "<w:name w:val=\"Normal\"/></w:style>";
    parts.body = P(T("Plain words here")) + P(T("Second paragraph")) + P(T("Third one")) +
                 P(T("Last"));
    // The package's core properties, which its relationships name, for python3-docx.
    parts.entries.push_back(
        {"docProps/core.xml",
         "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
         "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:title>Peer</dc:title></cp:coreProperties>"});
    return parts;
}

class DocxEditPeer : public DocxModelTest {};

TEST_F(DocxEditPeer, SavedEditsReadBackInOtherPrograms) {
    ASSERT_EQ(OpenParts(PeerDocument()), kResultOk);
    // "Plain words here\r" 0-16, "Second paragraph\r" 17-33, "Third one\r" 34-43.
    ASSERT_EQ(Select(0, 5), kResultOk);
    DCharFormat run;
    run.m_bold = 1;
    run.SetAttributeChange(DCharFormat::kBold, true);
    run.m_italic = 1;
    run.SetAttributeChange(DCharFormat::kItalic, true);
    // Sizes are in half-points: 28 here is the 14.0 points in the expectations.
    run.m_size = 28;
    run.SetAttributeChange(DCharFormat::kSize, true);
    run.m_color = 0xFF0000;
    run.SetAttributeChange(DCharFormat::kColor, true);
    // The 11 is the byte length of "Courier New".
    ASSERT_EQ(run.m_fontName.SetString("Courier New", 11, VString::kEncodeUTF8), kResultOk);
    run.SetAttributeChange(DCharFormat::kFontName, true);
    ASSERT_EQ(model.SetCharacterFormat(&run), kResultOk);

    // An insertion point inside "Second paragraph" (17-33), with no range selected: the format has
    // to reach the whole paragraph.
    ASSERT_EQ(Select(20, 20), kResultOk);
    DParaFormat para;
    para.m_alignment = 1;
    para.SetAttributeChange(DParaFormat::kAlignment, true);
    // Indents and spacings are in twentieths of a point: 720 is half an inch, 240 is 12 points,
    // and the line spacing of 300 is 15 points.
    para.m_leftIndent = 720;
    para.SetAttributeChange(DParaFormat::kLeftIndent, true);
    para.m_spaceBefore = 240;
    para.SetAttributeChange(DParaFormat::kSpaceBefore, true);
    para.m_lineSpacing = 300;
    // Set under the line spacing's change flag; together they are expected back as the rule
    // EXACTLY with 300.
    para.m_exact = 1;
    para.SetAttributeChange(DParaFormat::kLineSpacing, true);
    ASSERT_EQ(model.SetParagraphFormat(&para), kResultOk);

    ASSERT_EQ(Select(39, 39), kResultOk); // "Third| one"
    ASSERT_EQ(Type(u" typed \U0001F600"), kResultOk);
    ASSERT_EQ(model.ConditionallyEndLinkedChange(), kResultOk);
    // The typing put in 9 units (7 for " typed " and 2 for the emoji's surrogate pair), which
    // moves "Last" from 44 to 53, so its place is looked up in the current text.
    const std::u16string text = docxmodel::StoryText(model, kDomainMain);
    const size_t last = text.find(u"Last");
    ASSERT_NE(last, std::u16string::npos);
    ASSERT_EQ(Select(uint32_t(last), uint32_t(last) + 4), kResultOk);
    const VString target = Wide(u"http://example.com/peer");
    const VString shown = Wide(u"Last");
    ASSERT_EQ(model.SetHyperlink(&target, &shown), kResultOk);
    // "words" is at 6-11. The text edits so far all lie behind it, so the offset from the opened
    // document still holds.
    ASSERT_EQ(Select(6, 11), kResultOk);
    const VString mark = Wide(u"peer_mark");
    ASSERT_EQ(model.AddBookmark(&mark), kResultOk);

    const std::string saved = dir / "saved.docx";
    VFile copy;
    ASSERT_EQ(copy.Init(saved.c_str()), kResultOk);
    // The edits go to a second file, which leaves the package at PackagePath() as the original for
    // the script to compare with.
    ASSERT_EQ(model.CopyFileAs(&copy), kResultOk);

    const std::string expectations = dir / "expect.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the script reads it. The emoji's bytes stand in an ordinary literal between the raw
    // ones, since a raw string would keep the escapes as text.
    std::ofstream(expectations) << R"({
  "touched": ["word/document.xml", "word/fontTable.xml", "word/styles.xml",
              "[Content_Types].xml", "word/_rels/document.xml.rels"],
  "runs": [{"text": "Plain", "bold": true, "italic": true, "size": 14.0,
            "color": "FF0000", "font": "Courier New"}],
  "paragraphs": [{"contains": "Second", "alignment": "CENTER", "left_indent": 720,
                  "space_before": 240, "line_spacing_rule": "EXACTLY", "line_spacing": 300}],
  "hyperlinks": ["http://example.com/peer"],
  "bookmarks": ["peer_mark"],
  "text": ["Third typed )" "\xF0\x9F\x98\x80" R"( one"]
})";
    const auto peer = testsupport::Run({"/usr/bin/python3",
                                        std::string(OSTX_SOURCE_DIR) +
                                            "/wordproc/tests/docx_edit_peer.py",
                                        PackagePath(), saved, expectations},
                                       120);
    // Only an EXPECT, so that the LibreOffice check below still runs when the script reports a
    // difference.
    EXPECT_EQ(peer.status, 0) << peer.out << peer.err;

    // LibreOffice reads the typed text, the emoji one character of four bytes.
    const std::string out = dir / "txt";
    std::filesystem::create_directories(out);
    const auto converted = testsupport::SofficeConvert(dir / "lo", "txt:Text", out, {saved});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // The converter keeps the base name and changes the extension: saved.docx becomes saved.txt.
    const std::string exported = ReadFile(out + "/saved.txt");
    EXPECT_NE(exported.find("Third typed \xF0\x9F\x98\x80 one"), std::string::npos) << exported;
    EXPECT_NE(exported.find("Plain words here"), std::string::npos) << exported;
}

} // namespace

} // namespace test_docx_edit_peer
