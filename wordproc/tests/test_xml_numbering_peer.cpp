// A list definition written by the numbering part into a corpus package, used by three new
// paragraphs, as LibreOffice shows it: "1.", "2.", "3." for a numbered list and a bullet for a
// bulleted one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/ooxml/xml-list-format.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "xml-part-fixture.h"

namespace {

// Adds a list definition to the numbering entry of a corpus package and rebuilds the package
// around it, once with a numbered preset and once with a bulleted one. Each pass loads the styles
// and numbering parts, creates the definition, compares its nine levels with the format that
// supplied them, and puts the new number id into the paragraphs. The part is flushed before its
// stream is read for the rebuilt package. Both packages then go through one LibreOffice conversion
// to text, and the list marks are looked for in the lines of the new paragraphs.
constexpr const char* kPackage = "poi/document/NumberingWOverrides.docx";

/// Copies the package with some entries replaced (python3's zipfile, deflated).
constexpr const char* kRezip = R"PY(
import sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
repl = {sys.argv[i]: open(sys.argv[i + 1], 'rb').read() for i in range(3, len(sys.argv), 2)}
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        zout.writestr(item.filename, repl.get(item.filename, zin.read(item.filename)))
)PY";

/// Three paragraphs of list `numId`, level 0, before the body's section properties.
std::string WithListParagraphs(std::string document, unsigned numId) {
    std::string paragraphs;
    for (const char* text : {"Alpha item", "Beta item", "Gamma item"})
        paragraphs += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" +
                      std::to_string(numId) + "\"/></w:numPr></w:pPr><w:r><w:t>" + text +
                      "</w:t></w:r></w:p>";
    // The body's own section properties come last in the body, so searching from the end finds
    // them rather than a section break held by an earlier paragraph. A body without any falls back
    // to its closing tag.
    size_t at = document.rfind("<w:sectPr");
    if (at == std::string::npos)
        at = document.rfind("</w:body>");
    // If neither tag was found, `at` is still npos and insert throws std::out_of_range, so the
    // test fails instead of going on with an unchanged document.
    document.insert(at, paragraphs);
    return document;
}

/// The converted text's line that holds `item`.
std::string LineWith(const std::string& text, const std::string& item) {
    // The result runs from the line's start to the end of `item`, so a match in it comes from the
    // list mark or the item itself. In "x\n1. Alpha item" the newline is at 1, the start is 2 and
    // the result is "1. Alpha item". A missing item gives an empty string, which fails the
    // callers' searches for a mark.
    const size_t at = text.find(item);
    if (at == std::string::npos)
        return "";
    const size_t start = text.rfind('\n', at);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       at + item.size() - (start == std::string::npos ? 0 : start + 1));
}

TEST(XmlNumberingCorpusPeer, WrittenDefinitionsNumberParagraphsInLibreOffice) {
    testsupport::ScopedDir out;
    const std::string source = testsupport::CorpusPath(kPackage);
    const std::string document = xmltest::ReadEntry(source, "word/document.xml");
    const std::string stylesXml = xmltest::ReadEntry(source, "word/styles.xml");
    const std::string numberingXml = xmltest::ReadEntry(source, "word/numbering.xml");
    ASSERT_FALSE(document.empty());

    std::vector<std::string> converted;
    for (int bulleted = 0; bulleted < 2; ++bulleted) {
        SCOPED_TRACE(bulleted);
        // New streams and parts in each pass make both presets start from the package's original
        // numbering, not from the definition added by the pass before.
        xmltest::PartFiles files;
        DStream* stylesStream = files.MakeStream("XMLstyles.zuv", stylesXml);
        DStream* numbersStream = files.MakeStream("XMLnums.zuv", numberingXml);
        XmlDataLoadParams sp = files.Params(stylesStream, 0, true);
        XmlDataLoadParams np = files.Params(numbersStream, 0, true);
        DXmlStylesPart styles;
        DXmlNumbersPart numbers;
        ASSERT_EQ(styles.Load(&sp, nullptr), 0u);
        ASSERT_EQ(numbers.Load(&np, &styles, nullptr), 0u);
        const unsigned listsBefore = numbers.GetListCount();

        auto* format = new DXmlListFormat(&styles, nullptr, &numbers);
        ASSERT_EQ(bulleted ? format->CreateBulletedList(0) : format->CreateNumberedList(0), 0u);
        unsigned short numId = 0;
        ASSERT_EQ(numbers.CreateListDefinition(format, &numId), 0u);
        EXPECT_EQ(numbers.GetListCount(), listsBefore + 1);
        // The part, parsed again, gives the levels written.
        for (unsigned level = 0; level < 9; ++level) {
            const uint16_t* text = nullptr;
            uint16_t length = 0;
            wdLVLF lvlf;
            ASSERT_EQ(numbers.GetNumberDefinition(numId, level, &text, &length, &lvlf, nullptr),
                      0u);
            const auto& written = format->GetLevel(level);
            EXPECT_EQ(std::vector<uint16_t>(text, text + length), written.text) << level;
            EXPECT_EQ(uint32_t(lvlf.iStartAt), written.start) << level;
            EXPECT_EQ(lvlf.nfc, written.numberFormat) << level;
        }
        // Gives up the reference that came with `new`. `written` refers into the format, so this
        // has to stay after the level comparison.
        format->Release();
        ASSERT_EQ(numbers.Flush(), 0u);
        const std::string name = bulleted ? "bulleted" : "numbered";
        testsupport::WriteAll(out / (name + "-numbering.xml"), xmltest::Contents(numbersStream));
        testsupport::WriteAll(out / (name + "-document.xml"), WithListParagraphs(document, numId));
        // With -c, Python's sys.argv[0] is "-c", so the source package is argv[1], the new one
        // argv[2], and the pairs of entry name and replacement file start at argv[3].
        const auto zipped = testsupport::Run(
            {"/usr/bin/python3", "-c", kRezip, source, out / (name + ".docx"), "word/numbering.xml",
             out / (name + "-numbering.xml"), "word/document.xml", out / (name + "-document.xml")});
        ASSERT_EQ(zipped.status, 0) << zipped.err;
        converted.push_back(out / (name + ".docx"));
    }

    const auto run =
        testsupport::SofficeConvert(out.str(), "txt:Text (encoded):UTF8", out / "txt", converted);
    ASSERT_EQ(run.status, 0) << "soffice (libreoffice-writer-nogui) is needed: " << run.err;
    // The converter names its output after the input, so numbered.docx becomes numbered.txt.
    const std::string numbered = testsupport::ReadAll<std::string>(out / "txt/numbered.txt");
    const std::string bulleted = testsupport::ReadAll<std::string>(out / "txt/bulleted.txt");
    const char* items[] = {"Alpha item", "Beta item", "Gamma item"};
    for (int i = 0; i < 3; ++i) {
        const std::string line = LineWith(numbered, items[i]);
        EXPECT_NE(line.find(std::to_string(i + 1) + "."), std::string::npos) << line;
        const std::string bullet = LineWith(bulleted, items[i]);
        // The Symbol font's bullet, as the text export maps it.
        const bool hasBullet = bullet.find("\xE2\x80\xA2") != std::string::npos ||
                               bullet.find("\xC2\xB7") != std::string::npos ||
                               bullet.find("\xEF\x82\xB7") != std::string::npos;
        EXPECT_TRUE(hasBullet) << bullet;
        // The item texts hold no digits, so a digit here could only come from a number shown in
        // place of the bullet.
        EXPECT_EQ(bullet.find_first_of("0123456789"), std::string::npos) << bullet;
    }
}

} // namespace
