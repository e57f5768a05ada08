// Our property texts in a document made by another program: python3-docx puts the `w:pPr` and
// `w:rPr` that CreatePpr and CreateRpr write into its paragraphs and reads back the formatting
// they state; LibreOffice opens the document and shows every paragraph.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/ooxml/xml-property-writer.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"

namespace test_xml_property_peers {

namespace {

// Turns each row of kCases into a paragraph format and a character format, has both written as XML
// and stores them as one tab-separated line per case. A Python script takes that file and the path
// of the document to make, and prints one line per case with the formatting read back. Those lines
// must equal what Expected derives from the same rows, so a row is both the input and the source
// of the expected result. LibreOffice then converts the same document to text.
struct FormatCase {
    uint8_t bold, italic, underline;
    uint32_t size, color;
    const char* font;
    uint32_t alignment;
    int32_t left, right, first, hanging;
    uint32_t before, after, line;
    bool exact, atLeast;
};

// The rows include a font name with characters that XML must escape, a non-ASCII font name,
// negative indents, hanging indents with and without a left indent, and each kind of line spacing
// that Expected tells apart.
constexpr FormatCase kCases[] = {
    {1, 0, 1, 24, 0xFF0000, "Cambria", 1, 720, 360, 0, 0, 120, 240, 360, false, false},
    {0, 1, 3, 36, 0x1F4E79, "\xE5\xAE\x8B\xE4\xBD\x93", 2, 720, 0, 0, 360, 0, 0, 300, true, false},
    {1, 1, 11, 17, 0x00B050, "A&B <\"Q\">", 3, 0, 0, 283, 0, 60, 0, 400, false, true},
    {0, 0, 0, 48, 0x000000, "Times New Roman", 4, -360, -144, 0, 0, 0, 480, 480, false, false},
    {1, 0, 55, 2, 0xFFFFFF, "Courier New", 0, 1440, 720, 0, 1440, 240, 12, 240, false, false},
    {0, 1, 43, 144, 0x7F7F7F, "Arial", 0, 0, 0, 0, 0, 0, 0, 264, false, false},
};

// Takes over the buffer that the writer returned and releases it with free. A null buffer gives an
// empty string, and free accepts null.
std::string Take(char* data, unsigned length) {
    std::string text = data ? std::string(data, length) : std::string();
    std::free(data);
    return text;
}

std::string Rpr(const FormatCase& c) {
    using A = DCharFormat;
    DCharFormat f;
    f.m_bold = c.bold;
    f.m_italic = c.italic;
    f.m_underline = c.underline;
    f.m_size = c.size;
    f.m_color = c.color;
    EXPECT_EQ(f.m_fontName.SetString(c.font, unsigned(std::strlen(c.font)), VString::kEncodeUTF8),
              kResultOk);
    // Marks the attributes as set, including those whose value is 0, such as bold in case 1.
    for (unsigned a : {A::kBold, A::kItalic, A::kUnderline, A::kSize, A::kColor, A::kFontName})
        f.SetAttributeChange(a, true);
    char* data = nullptr;
    unsigned length = 0;
    EXPECT_EQ(CreateRpr(&f, nullptr, &data, &length), kResultOk);
    return Take(data, length);
}

std::string Ppr(const FormatCase& c) {
    using A = DParaFormat;
    DParaFormat f;
    f.m_alignment = c.alignment;
    f.m_leftIndent = c.left;
    f.m_rightIndent = c.right;
    f.m_firstLineIndent = c.first;
    f.m_hangingIndent = c.hanging;
    f.m_spaceBefore = c.before;
    f.m_spaceAfter = c.after;
    f.SetLineSpacing(c.line, c.exact, c.atLeast);
    // Walks the constants by value, so it relies on the paragraph attributes set above lying
    // between kAlignment and kLineSpacing without gaps.
    for (unsigned a = A::kAlignment; a <= A::kLineSpacing; ++a)
        f.SetAttributeChange(a, true);
    char* data = nullptr;
    unsigned length = 0;
    EXPECT_EQ(CreatePpr(&f, nullptr, &data, &length), kResultOk);
    return Take(data, length);
}

/// What python3-docx should read back: the script's line for case `i`.
std::string Expected(unsigned i, const FormatCase& c) {
    char color[16];
    std::snprintf(color, sizeof color, "%06X", c.color);
    // The written left indent is where the lines after the first begin, so the hanging part is
    // added to it. Case 0 gives 720 + 360 = 1080 with a first-line indent of -360, which puts the
    // first line back at 720.
    const int32_t left = c.left + c.hanging;
    // A hanging indent takes precedence over a first-line indent, and "-" stands for neither being
    // present.
    const std::string first = c.hanging != 0 ? std::to_string(-c.hanging)
                              : c.first != 0 ? std::to_string(c.first)
                                             : "-";
    // python3-docx names the common multiples of single spacing.
    const int rule = c.exact         ? 4
                     : c.atLeast     ? 3
                     : c.line == 240 ? 0
                     : c.line == 360 ? 1
                     : c.line == 480 ? 2
                                     : 5;
    // The rule at the end depends on the flags before the value: 300 with `exact` gives 4, while
    // 264 without flags is no named multiple and gives 5.
    return std::to_string(i) + '|' + (c.bold ? "True" : "False") + '|' +
           (c.italic ? "True" : "False") + '|' + std::to_string(c.underline) + '|' +
           std::to_string(c.size) + '|' + color + '|' + c.font + '|' + std::to_string(c.alignment) +
           '|' + std::to_string(left) + '|' + std::to_string(c.right) + '|' + first + '|' +
           std::to_string(c.before) + '|' + std::to_string(c.after) + '|' + std::to_string(c.line) +
           '|' + std::to_string(rule);
}

TEST(XmlPropertyCodecPeer, PythonDocxReadsTheFormattingAndLibreOfficeOpensIt) {
    testsupport::ScopedDir dir;
    std::string cases;
    for (const FormatCase& c : kCases)
        cases += Ppr(c) + '\t' + Rpr(c) + '\n';
    testsupport::WriteAll(dir / "cases.txt", cases);
    const std::string docxPath = dir / "codec.docx";
    const testsupport::RunResult peer = testsupport::Run(
        {"/usr/bin/python3", std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/docx_property_peer.py",
         dir / "cases.txt", docxPath},
        120);
    ASSERT_EQ(peer.status, 0) << peer.err;
    std::vector<std::string> lines;
    // When the last line has no newline, `end` is npos, substr takes the rest and `at` moves to
    // the size, which ends the loop. A final newline adds no empty line.
    for (size_t at = 0; at < peer.out.size();) {
        const size_t end = peer.out.find('\n', at);
        lines.push_back(peer.out.substr(at, end - at));
        at = end == std::string::npos ? peer.out.size() : end + 1;
    }
    // Must be fatal, because the loop below indexes `lines` by case.
    ASSERT_EQ(lines.size(), std::size(kCases)) << peer.out;
    for (unsigned i = 0; i < std::size(kCases); ++i)
        EXPECT_EQ(lines[i], Expected(i, kCases[i]));

    const std::string out = dir / "txt";
    const testsupport::RunResult lo =
        testsupport::SofficeConvert(dir.str(), "txt:Text", out, {docxPath});
    ASSERT_EQ(lo.status, 0) << lo.err;
    const std::string text = testsupport::ReadAll<std::string>(out + "/codec.txt");
    // The labels are not part of the property texts; the script puts them into the document, so
    // finding each one shows that its paragraph survived the conversion.
    for (unsigned i = 0; i < std::size(kCases); ++i)
        EXPECT_NE(text.find("Case " + std::to_string(i)), std::string::npos) << text;
}

} // namespace

} // namespace test_xml_property_peers
