// Format changes of the body part: character and paragraph formats rewriting w:rPr and w:pPr
// in place, styles, list membership and the vertical merge of table cells. Every case is one
// linked change, checked byte for byte, undone and redone, and compared with a fresh open of
// the edited XML.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "docx-edit-fixture.h"
#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/small-props.h"

namespace test_docx_format_changes {

namespace {

using docxedit::Body;
using docxedit::EditSession;
using docxedit::State;

// Drives format edits through a document session and checks the XML they leave behind. Most cases
// are table rows: a body, a character range, a lambda that fills a format, and the body expected
// afterwards. RunFormatCase opens a new session per row, lets the lambda fill the format, captures
// the state, makes the edit, captures again, and then compares bytes, texts, undo and redo, and a
// fresh open. The remaining tests call the part directly, for split runs read back, refused calls,
// table rows and the numbering builder. The styles below give Heading1 bold and Emph italic, so
// the style cases have something to name.
const char kStyles[] =
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
    "<w:name w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:rPr><w:b/></w:rPr></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Emph\"><w:name w:val=\"Emph\"/>"
    "<w:rPr><w:i/></w:rPr></w:style>";

/// A second paragraph after each case's own, so that no case edits the body's last one.
const char kTail[] = "<w:p><w:r><w:t>z</w:t></w:r></w:p>";

// Rows are filled by position, so the order of the members matters. The range is half open: in a
// paragraph "abc" the letters are 0 to 2 and the paragraph mark is 3, so 0 to 3 leaves the mark
// out and 0 to 4 takes it in.
struct FormatCase {
    const char* name;
    std::string body;
    uint32_t from;
    uint32_t to;
    /// Fills the format given to the edit (on a session opened with the case's body).
    std::function<void(EditSession&, DCharFormat*, DParaFormat*)> set;
    /// Character format when true, else paragraph format.
    bool character;
    // Written without the tail paragraph; RunFormatCase appends it to both the input and this
    // text, so a change that spills into the tail also fails the case.
    std::string expected;
    // Last and defaulted, so only the list cases have to give it. It picks the narrower comparison
    // with a fresh open.
    bool listChange = false;
};

// A failed ASSERT here returns from this function only, so the calling loop still goes on to the
// next row.
void RunFormatCase(const FormatCase& c) {
    SCOPED_TRACE(c.name);
    EditSession s;
    docxfixture::Parts parts;
    parts.body = c.body + kTail;
    parts.styles = kStyles;
    parts.fonts = "<w:font w:name=\"Courier New\"/><w:font w:name=\"A &amp; B\"/>";
    ASSERT_EQ(s.Open(parts), kResultOk);
    s.UseDomain(kDomainMain);
    DCharFormat chp;
    DParaFormat pap;
    // Has to follow Open, because some lambdas look up a font or style index in this session's own
    // parts. An ASSERT that fails inside a lambda leaves just the lambda; the edit below still
    // runs and the later checks report the result.
    c.set(s, &chp, &pap);
    const State before = s.Capture();
    DXmlDomainPart* part = s.Part(kDomainMain);
    ASSERT_EQ(s.Edit([&] {
        return c.character ? part->SetCharacterFormat(c.from, c.to, &chp)
                           : part->SetParagraphFormat(c.from, c.to, &pap, false);
    }),
              kResultOk);
    const State after = s.Capture();
    EXPECT_EQ(Body(after.parts[DXmlWordModel::kMainDocPart]), c.expected + kTail);
    // Formats may split runs and add elements, but the characters of the stories have to stay the
    // same.
    EXPECT_EQ(after.texts, before.texts);
    s.ExpectUndoRedo(before, after);
    if (!c.listChange) {
        docxedit::ExpectAsFreshlyOpened(after, parts);
        return;
    }
    // The paragraph cache's list fields are the model's to regenerate after a list change;
    // the part keeps the ranges and their offsets.
    EditSession fresh;
    // The styles and fonts stay as they were and only the body is replaced, so the second session
    // parses the edited XML from scratch with nothing cached by the edit.
    parts.body = Body(after.parts[DXmlWordModel::kMainDocPart]);
    ASSERT_EQ(fresh.Open(parts), kResultOk);
    const State opened = fresh.Capture();
    // Must stop the case on a mismatch, since the loop indexes both vectors by the size of one.
    ASSERT_EQ(opened.paragraphs.size(), after.paragraphs.size());
    for (size_t i = 0; i < opened.paragraphs.size(); ++i) {
        EXPECT_EQ(opened.paragraphs[i].start, after.paragraphs[i].start);
        EXPECT_EQ(opened.paragraphs[i].end, after.paragraphs[i].end);
        EXPECT_EQ(opened.paragraphs[i].offset, after.paragraphs[i].offset);
    }
    EXPECT_EQ(opened.texts, after.texts);
}

// The flag, not the value, tells the edit what to write. A value set without its flag would be
// ignored, and a flag without a value writes the member's default.
void Char(DCharFormat* chp, unsigned attribute) {
    chp->SetAttributeChange(attribute, true);
}

// The paragraph counterpart of Char. Flagging one attribute leaves the others alone: alignment by
// itself keeps the indent and spacing elements untouched.
void Para(DParaFormat* pap, unsigned attribute) {
    pap->SetAttributeChange(attribute, true);
}

TEST(DocxFormatChanges, CharacterFormatsRewriteRunProperties) {
    using A = DCharFormat;
    const FormatCase cases[] = {
        {"bold on a run without properties", "<w:p><w:r><w:t>abc</w:t></w:r></w:p>", 0, 3,
         [](EditSession&, DCharFormat* f, DParaFormat*) {
             f->m_bold = 1;
             Char(f, A::kBold);
         },
         true, "<w:p><w:r><w:rPr><w:b w:val=\"true\"/></w:rPr><w:t>abc</w:t></w:r></w:p>"},
        {"bold off and italic on: the old child updated in place, the new one in schema order",
         "<w:p><w:r><w:rPr><w:b/><w:sz w:val=\"20\"/></w:rPr><w:t>abc</w:t></w:r></w:p>", 0, 3,
         [](EditSession&, DCharFormat* f, DParaFormat*) {
             // Bold is flagged below but never set, so its default goes out as w:val="false". An
             // explicit false differs from removing w:b: without the element the run would inherit
             // bold from its style.
             f->m_italic = 1;
             Char(f, A::kBold);
             Char(f, A::kItalic);
         },
         true,
         "<w:p><w:r><w:rPr><w:b w:val=\"false\"/><w:i w:val=\"true\"/><w:sz w:val=\"20\"/>"
         "</w:rPr><w:t>abc</w:t></w:r></w:p>"},
        // The start tag's attributes stay whole: the content begins where the tag ends.
        {"a size change keeps every other child and the start tag",
         "<w:p><w:r><w:rPr w:rsidR=\"00A1\"><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/>"
         "<w:color w:val=\"00FF00\"/><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr>"
         "<w:t>abc</w:t></w:r></w:p>",
         0, 3,
         [](EditSession&, DCharFormat* f, DParaFormat*) {
             // The size is in half-points and is written unscaled, so 28 means 14 points. The
             // complex-script size w:szCs is a separate property and stays at 20.
             f->m_size = 28;
             Char(f, A::kSize);
         },
         true,
         "<w:p><w:r><w:rPr w:rsidR=\"00A1\"><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/>"
         "<w:color w:val=\"00FF00\"/><w:sz w:val=\"28\"/><w:szCs w:val=\"20\"/></w:rPr>"
         "<w:t>abc</w:t></w:r></w:p>"},
        {"new children go before a tracked format change",
         "<w:p><w:r><w:rPr><w:b/><w:rPrChange w:id=\"1\" w:author=\"x\"><w:rPr/></w:rPrChange>"
         "</w:rPr><w:t>abc</w:t></w:r></w:p>",
         0, 3,
         [](EditSession&, DCharFormat* f, DParaFormat*) {
             // Underline is flagged before colour, yet w:color comes out first: the place of a
             // child follows the schema, not the order of the flags. Value 1 becomes "single".
             f->m_underline = 1;
             // The value is 0xRRGGBB, so 0xFF is blue and is padded to six digits, "0000FF".
             f->m_color = 0xFF;
             Char(f, A::kUnderline);
             Char(f, A::kColor);
         },
         true,
         "<w:p><w:r><w:rPr><w:b/><w:color w:val=\"0000FF\"/><w:u w:val=\"single\"/>"
         "<w:rPrChange w:id=\"1\" w:author=\"x\"><w:rPr/></w:rPrChange></w:rPr>"
         "<w:t>abc</w:t></w:r></w:p>"},
        // Each new child goes to its place in the schema's sequence: bold after the fonts,
        // size after the colour, vertAlign before lang; an extension element stays after the
        // child it followed.
        {"new children between old ones in schema order",
         "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Arial\"/><w:color w:val=\"00FF00\"/>"
         "<w:lang w:val=\"en-GB\"/><w14:ligatures w14:val=\"standard\"/></w:rPr>"
         "<w:t>abc</w:t></w:r></w:p>",
         0, 3,
         [](EditSession&, DCharFormat* f, DParaFormat*) {
             f->m_bold = 1;
             f->m_size = 28;
             // The value and its flag have different names: m_verticalPosition is selected by
             // kSuperscript, and 1 is written as "superscript".
             f->m_verticalPosition = 1;
             Char(f, A::kBold);
             Char(f, A::kSize);
             Char(f, A::kSuperscript);
         },
         true,
         "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Arial\"/><w:b w:val=\"true\"/>"
         "<w:color w:val=\"00FF00\"/><w:sz w:val=\"28\"/><w:vertAlign w:val=\"superscript\"/>"
         "<w:lang w:val=\"en-GB\"/><w14:ligatures w14:val=\"standard\"/></w:rPr>"
         "<w:t>abc</w:t></w:r></w:p>"},
        // A font name is plain text: UTF-8, escaped for the attribute.
        {"font name, raised text and background",
         "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Arial\" w:cs=\"Arial\"/><w:vertAlign "
         "w:val=\"subscript\"/></w:rPr><w:t>abc</w:t></w:r></w:p>",
         0, 3,
         [](EditSession&, DCharFormat* f, DParaFormat*) {
             // The two bytes of the accented letter pass through as they are, while the ampersand
             // and the quotes become entities. Unescaped, the quote would end the attribute early.
             // Only w:ascii is rewritten; w:cs keeps Arial.
             ASSERT_EQ(f->m_fontName.Copy("Z\xC3\xA9 & \"Co\"", VString::kEncodeUTF8), kResultOk);
             f->m_verticalPosition = 1;
             // The background becomes the fill of a new w:shd, which goes between the fonts and
             // the existing w:vertAlign.
             f->SetSimpleTextBackground(0xFFFF00);
             Char(f, A::kFontName);
             Char(f, A::kSuperscript);
             Char(f, A::kBackground);
         },
         true,
         "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Z\xC3\xA9 &amp; &quot;Co&quot;\" "
         "w:cs=\"Arial\"/><w:shd w:fill=\"FFFF00\"/><w:vertAlign w:val=\"superscript\"/>"
         "</w:rPr><w:t>abc</w:t></w:r></w:p>"},
        {"a font of the font table by index, escaped as the name is plain text",
         "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/></w:rPr>"
         "<w:t>ab</w:t></w:r><w:r><w:t>cd</w:t></w:r></w:p>",
         0, 4,
         [](EditSession& s, DCharFormat* f, DParaFormat*) {
             // The lookup takes the plain name although the font table's XML holds it escaped, so
             // the name must be escaped again when it is written. The range 0 to 4 covers "ab" and
             // "cd" but not the mark: the first run's w:ascii is replaced, the second run gets new
             // properties, and no w:pPr appears.
             f->m_font = uint16_t(s.model.GetFontsPart()->FindFont("A & B"));
             Char(f, A::kFont);
         },
         true,
         "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"A &amp; B\" w:hAnsi=\"Arial\"/></w:rPr>"
         "<w:t>ab</w:t></w:r><w:r><w:rPr><w:rFonts w:ascii=\"A &amp; B\"/></w:rPr>"
         "<w:t>cd</w:t></w:r></w:p>"},
        {"empty property elements are opened, never doubled",
         "<w:p><w:pPr><w:jc w:val=\"left\"/><w:rPr/></w:pPr><w:r><w:rPr/><w:t>abc</w:t></w:r>"
         "</w:p>",
         0, 4,
         [](EditSession&, DCharFormat* f, DParaFormat*) {
             // Position 3 is the paragraph mark, so the range reaches two empty w:rPr elements,
             // the mark's inside w:pPr and the run's. Each has to become a start and end tag
             // around the new child; adding a second w:rPr beside it would give invalid XML.
             f->m_bold = 1;
             Char(f, A::kBold);
         },
         true,
         "<w:p><w:pPr><w:jc w:val=\"left\"/><w:rPr><w:b w:val=\"true\"/></w:rPr></w:pPr><w:r>"
         "<w:rPr><w:b w:val=\"true\"/></w:rPr><w:t>abc</w:t></w:r></w:p>"},
        {"the paragraph mark in the range gets its own run properties",
         "<w:p><w:r><w:t>abc</w:t></w:r></w:p>", 0, 4,
         [](EditSession&, DCharFormat* f, DParaFormat*) {
             // The mark has no run of its own, so its format lives in a w:rPr inside w:pPr.
             // Neither exists here, and the new w:pPr has to be the paragraph's first child.
             f->m_bold = 1;
             Char(f, A::kBold);
         },
         true,
         "<w:p><w:pPr><w:rPr><w:b w:val=\"true\"/></w:rPr></w:pPr><w:r><w:rPr><w:b "
         "w:val=\"true\"/></w:rPr><w:t>abc</w:t></w:r></w:p>"},
        {"a character style replaces the direct formatting",
         "<w:p><w:r><w:rPr><w:b/><w:color w:val=\"FF0000\"/><w:rPrChange w:id=\"1\" "
         "w:author=\"x\"><w:rPr/></w:rPrChange></w:rPr><w:t>abc</w:t></w:r></w:p>",
         0, 3,
         [](EditSession& s, DCharFormat* f, DParaFormat*) {
             // Two index spaces meet here. GetIndexFromId gives the istd, and
             // GetStyleIndexFromIstd turns it into the list index that m_style takes. The
             // paragraph format's m_istd takes the istd directly, so the two must not be swapped.
             DXmlStylesPart* styles = s.model.GetStylesPart();
             unsigned listIndex = 0;
             ASSERT_TRUE(styles->GetStyleIndexFromIstd(styles->GetIndexFromId("Emph"), &listIndex));
             f->m_style = listIndex;
             Char(f, A::kStyle);
         },
         true,
         "<w:p><w:r><w:rPr><w:rStyle w:val=\"Emph\"/><w:rPrChange w:id=\"1\" w:author=\"x\">"
         "<w:rPr/></w:rPrChange></w:rPr><w:t>abc</w:t></w:r></w:p>"},
        {"a character style and bold: the style first, bold on top",
         "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>abc</w:t></w:r></w:p>", 0, 3,
         [](EditSession& s, DCharFormat* f, DParaFormat*) {
             DXmlStylesPart* styles = s.model.GetStylesPart();
             unsigned listIndex = 0;
             ASSERT_TRUE(styles->GetStyleIndexFromIstd(styles->GetIndexFromId("Emph"), &listIndex));
             f->m_style = listIndex;
             // The old w:i goes because a style is being applied, while bold survives because it
             // is flagged in the same format. The style therefore has to clear the run properties
             // before bold is added; the other way round would lose the bold.
             f->m_bold = 1;
             Char(f, A::kStyle);
             Char(f, A::kBold);
         },
         true,
         "<w:p><w:r><w:rPr><w:rStyle w:val=\"Emph\"/><w:b w:val=\"true\"/></w:rPr>"
         "<w:t>abc</w:t></w:r></w:p>"},
        {"a range over two paragraphs: both ends split, the first mark included",
         "<w:p><w:r><w:t>ab</w:t></w:r></w:p><w:p><w:r><w:t>cd</w:t></w:r></w:p>", 1, 4,
         [](EditSession&, DCharFormat* f, DParaFormat*) {
             // The positions are a 0, b 1, mark 2, c 3, d 4, so 1 to 4 takes b, the first mark and
             // c. Both runs are cut in two. The second half of each cut gets xml:space="preserve",
             // the first half keeps its old w:t tag, and the second paragraph's mark stays plain.
             f->m_italic = 1;
             Char(f, A::kItalic);
         },
         true,
         "<w:p><w:pPr><w:rPr><w:i w:val=\"true\"/></w:rPr></w:pPr><w:r><w:t>a</w:t></w:r>"
         "<w:r><w:rPr><w:i w:val=\"true\"/></w:rPr><w:t xml:space=\"preserve\">b</w:t></w:r>"
         "</w:p><w:p><w:r><w:rPr><w:i w:val=\"true\"/></w:rPr><w:t>c</w:t></w:r><w:r>"
         "<w:t xml:space=\"preserve\">d</w:t></w:r></w:p>"},
        {"a hyperlink's runs take the format, the field's own characters have no run",
         "<w:p><w:hyperlink w:anchor=\"here\"><w:r><w:rPr><w:u w:val=\"single\"/></w:rPr>"
         "<w:t>link</w:t></w:r></w:hyperlink></w:p>",
         0, 7,
         [](EditSession&, DCharFormat* f, DParaFormat*) {
             // The seven positions are the four letters of "link" and three field characters that
             // have no w:r to write to. The paragraph mark lies after them, so no w:pPr is added.
             f->m_size = 32;
             Char(f, A::kSize);
         },
         true,
         "<w:p><w:hyperlink w:anchor=\"here\"><w:r><w:rPr><w:sz w:val=\"32\"/>"
         "<w:u w:val=\"single\"/></w:rPr><w:t>link</w:t></w:r></w:hyperlink></w:p>"},
    };
    for (const FormatCase& c : cases)
        RunFormatCase(c);
}

// One character of a paragraph is enough to select all of it, so most rows use the range 0 to 1.
TEST(DocxFormatChanges, ParagraphFormatsRewriteParagraphProperties) {
    using A = DParaFormat;
    // Each paragraph built from this run takes four positions, three letters and the mark. It is a
    // std::string so that the literals around it can be joined with +.
    const std::string run = "<w:r><w:t>abc</w:t></w:r>";
    const FormatCase cases[] = {
        {"alignment on a paragraph without properties", "<w:p>" + run + "</w:p>", 0, 1,
         [](EditSession&, DCharFormat*, DParaFormat* f) {
             // The alignment numbers used in this table are 1 for center, 2 for right, 3 for both
             // and 4 for distribute.
             f->m_alignment = 1;
             Para(f, A::kAlignment);
         },
         false, "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>" + run + "</w:p>"},
        {"children no attribute names stay byte for byte",
         "<w:p><w:pPr><w:ind w:left='720' /><w:spacing  w:after=\"0\"/></w:pPr>" + run + "</w:p>",
         0, 1,
         [](EditSession&, DCharFormat*, DParaFormat* f) {
             // The single quotes, the blank before the slash and the double space in the input are
             // deliberate: parsing the children and writing them out again would normalise them
             // and fail the byte comparison.
             f->m_alignment = 4;
             Para(f, A::kAlignment);
         },
         false,
         "<w:p><w:pPr><w:ind w:left='720' /><w:spacing  w:after=\"0\"/><w:jc "
         "w:val=\"distribute\"/></w:pPr>" +
             run + "</w:p>"},
        {"an empty w:pPr is opened", "<w:p><w:pPr/>" + run + "</w:p>", 0, 1,
         [](EditSession&, DCharFormat*, DParaFormat* f) {
             f->m_alignment = 1;
             Para(f, A::kAlignment);
         },
         false, "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>" + run + "</w:p>"},
        {"a first-line indent replaces the hanging one",
         "<w:p><w:pPr><w:ind w:left=\"1080\" w:hanging=\"360\"/></w:pPr>" + run + "</w:p>", 0, 1,
         [](EditSession&, DCharFormat*, DParaFormat* f) {
             // The old element starts the first line at 1080 - 360 = 720 and the other lines at
             // 1080. The format counts its left indent from the smaller position, 720, so the
             // element becomes left 720 with a first line of 360 more, though the left indent
             // itself is not flagged.
             f->m_firstLineIndent = 360;
             Para(f, A::kFirstLineIndent);
         },
         false, "<w:p><w:pPr><w:ind w:left=\"720\" w:firstLine=\"360\"/></w:pPr>" + run + "</w:p>"},
        {"left and hanging indents: the element's left is where the other lines start",
         "<w:p><w:pPr><w:ind w:left=\"720\"/></w:pPr>" + run + "</w:p>", 0, 1,
         [](EditSession&, DCharFormat*, DParaFormat* f) {
             // The reverse sum: the format's left indent of 720 is where the first line starts,
             // and the hanging indent of 360 is added for the other lines, giving w:left 1080.
             f->m_leftIndent = 720;
             f->m_hangingIndent = 360;
             Para(f, A::kLeftIndent);
             Para(f, A::kHangingIndent);
         },
         false, "<w:p><w:pPr><w:ind w:left=\"1080\" w:hanging=\"360\"/></w:pPr>" + run + "</w:p>"},
        {"exact spacing is written as the format names it",
         "<w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr>" + run + "</w:p>", 0, 1,
         [](EditSession&, DCharFormat*, DParaFormat* f) {
             // With the exact rule the value is in twentieths of a point, so 300 is 15 points. The
             // attributes join the existing w:spacing and w:after stays.
             f->SetLineSpacing(300, true, false);
             Para(f, A::kLineSpacing);
         },
         false,
         "<w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"300\" w:lineRule=\"exact\"/></w:pPr>" +
             run + "</w:p>"},
        {"multiple spacing takes the old rule away",
         "<w:p><w:pPr><w:spacing w:line=\"300\" w:lineRule=\"atLeast\"/></w:pPr>" + run + "</w:p>",
         0, 1,
         [](EditSession&, DCharFormat*, DParaFormat* f) {
             // Without a rule the value counts 240ths of a line, so 360 is one and a half lines.
             // If the old "atLeast" stayed, the same number would mean a minimum of 18 points.
             f->SetLineSpacing(360, false, false);
             Para(f, A::kLineSpacing);
         },
         false, "<w:p><w:pPr><w:spacing w:line=\"360\"/></w:pPr>" + run + "</w:p>"},
        {"new children go before the mark's run properties, spacing new",
         "<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr>" + run + "</w:p>", 0, 1,
         [](EditSession&, DCharFormat*, DParaFormat* f) {
             // Space before and line spacing are two attributes of the format but share one
             // w:spacing element, so they have to be written together.
             f->m_alignment = 2;
             f->m_spaceBefore = 120;
             f->SetLineSpacing(240, true, false);
             Para(f, A::kAlignment);
             Para(f, A::kSpaceBefore);
             Para(f, A::kLineSpacing);
         },
         false,
         "<w:p><w:pPr><w:jc w:val=\"right\"/><w:spacing w:before=\"120\" w:line=\"240\" "
         "w:lineRule=\"exact\"/><w:rPr><w:b/></w:rPr></w:pPr>" +
             run + "</w:p>"},
        {"into a list level: the numbering goes in, the paragraph's own indent goes",
         "<w:p><w:pPr><w:ind w:left=\"720\"/></w:pPr>" + run + "</w:p>", 0, 1,
         [](EditSession&, DCharFormat*, DParaFormat* f) {
             // The list number is written as it stands, but levels count from 1 in the format and
             // from 0 in the XML, so level 2 becomes w:ilvl 1. The direct indent has to go,
             // because it would override the one the list level defines.
             f->m_list = 3;
             f->m_listLevel = 2;
             Para(f, A::kList);
             Para(f, A::kListLevel);
         },
         false,
         "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"3\"/></w:numPr></w:pPr>" +
             run + "</w:p>",
         true},
        {"a new level goes before the list number it joins",
         "<w:p><w:pPr><w:numPr><w:numId w:val=\"3\"/></w:numPr></w:pPr>" + run + "</w:p>", 0, 1,
         [](EditSession&, DCharFormat*, DParaFormat* f) {
             f->m_listLevel = 1;
             Para(f, A::kListLevel);
         },
         false,
         "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/></w:numPr></w:pPr>" +
             run + "</w:p>",
         true},
        {"list 0 leaves the list and drops the emptied numbering",
         "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/></w:numPr>"
         "<w:jc w:val=\"both\"/></w:pPr>" +
             run + "</w:p>",
         0, 1,
         [](EditSession&, DCharFormat*, DParaFormat* f) {
             // Only the list is flagged, yet w:ilvl goes along with w:numId, since a level means
             // nothing without a list.
             f->m_list = 0;
             Para(f, A::kList);
         },
         false, "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr>" + run + "</w:p>", true},
        {"a paragraph style replaces direct formatting and keeps the section break",
         "<w:p><w:pPr><w:jc w:val=\"right\"/><w:rPr><w:b/></w:rPr><w:sectPr><w:pgSz "
         "w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:pPr>" +
             run + "</w:p>",
         0, 1,
         [](EditSession& s, DCharFormat*, DParaFormat* f) {
             // The alignment and the mark's bold are direct formatting and are dropped. The
             // w:sectPr beside them is no format of the paragraph: it ends a section, and losing
             // it would merge that section into the next.
             f->m_istd = s.model.GetStylesPart()->GetIndexFromId("Heading1");
             Para(f, A::kIstd);
         },
         false,
         "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:sectPr><w:pgSz w:w=\"12240\" "
         "w:h=\"15840\"/></w:sectPr></w:pPr>" +
             run + "</w:p>"},
        {"every paragraph of the range, none after it",
         "<w:p>" + run + "</w:p><w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr>" + run + "</w:p>", 2, 5,
         [](EditSession&, DCharFormat*, DParaFormat* f) {
             // The paragraphs cover 0 to 3 and 4 to 7. The range starts in the middle of the first
             // and ends just after the first letter of the second, and both are changed whole; the
             // tail at 8 is not reached.
             f->m_rightIndent = 144;
             Para(f, A::kRightIndent);
         },
         false,
         "<w:p><w:pPr><w:ind w:right=\"144\"/></w:pPr>" + run +
             "</w:p><w:p><w:pPr><w:jc w:val=\"left\"/><w:ind w:right=\"144\"/></w:pPr>" + run +
             "</w:p>"},
        {"a table's paragraphs take the format, its row mark is passed over",
         "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:tc><w:p>" + run +
             "</w:p></w:tc></w:tr></w:tbl>",
         0, 5,
         [](EditSession&, DCharFormat*, DParaFormat* f) {
             // The letters take 0 to 2, the cell's paragraph mark 3 and the row mark 4. The range
             // includes the row mark, which has no w:p to carry a w:pPr, so the edit has to step
             // over it without failing.
             f->m_alignment = 3;
             Para(f, A::kAlignment);
         },
         false,
         "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:tc><w:p><w:pPr>"
         "<w:jc w:val=\"both\"/></w:pPr>" +
             run + "</w:p></w:tc></w:tr></w:tbl>"},
    };
    for (const FormatCase& c : cases)
        RunFormatCase(c);
}

TEST(DocxFormatChanges, PartOfARunIsSplitSoTheRestKeepsItsFormat) {
    EditSession s;
    docxfixture::Parts parts;
    parts.body =
        std::string("<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>abcdef</w:t></w:r></w:p>") + kTail;
    ASSERT_EQ(s.Open(parts), kResultOk);
    s.UseDomain(kDomainMain);
    DCharFormat f;
    f.m_bold = 1;
    f.SetAttributeChange(DCharFormat::kBold, true);
    const State before = s.Capture();
    DXmlDomainPart* part = s.Part(kDomainMain);
    // Positions 2 and 3 are c and d, so the run has to become "ab", "cd" and "ef", each with its
    // own copy of the italic.
    ASSERT_EQ(s.Edit([&] { return part->SetCharacterFormat(2, 4, &f); }), kResultOk);
    const State after = s.Capture();
    const std::string body = Body(after.parts[DXmlWordModel::kMainDocPart]);
    // Three runs: the middle one bold, the outer ones as they were.
    const std::string italic = "<w:rPr><w:i/></w:rPr>";
    const std::string bold = "<w:rPr><w:b w:val=\"true\"/><w:i/></w:rPr>";
    // This string cannot match the bold run, where w:b stands between w:rPr and w:i. The two
    // matches found from here are therefore the outer runs.
    const size_t first = body.find(italic);
    const size_t middle = body.find(bold);
    const size_t last = body.find(italic, first + 1);
    ASSERT_NE(first, std::string::npos) << body;
    ASSERT_NE(middle, std::string::npos) << body;
    ASSERT_NE(last, std::string::npos) << body;
    EXPECT_LT(first, middle);
    EXPECT_LT(middle, last);
    // A second match would mean that the bold had reached one of the outer runs as well.
    EXPECT_EQ(body.find(bold, middle + 1), std::string::npos) << body;
    EXPECT_EQ(after.texts, before.texts);
    s.ExpectUndoRedo(before, after);
    docxedit::ExpectAsFreshlyOpened(after, parts);

    // The format read back: bold in the middle only.
    wdSmallCHP chp;
    // Stops before position 6, the paragraph mark, which has no run properties and so is not
    // italic.
    for (uint32_t cp = 0; cp < 6; ++cp) {
        ASSERT_EQ(part->GetCharacterFormat(cp, nullptr, nullptr, nullptr, &chp), kResultOk);
        EXPECT_EQ((chp.flags & ChpFlags::kBold) != 0, cp == 2 || cp == 3) << "cp " << cp;
        EXPECT_NE(chp.flags & ChpFlags::kItalic, 0) << "cp " << cp;
    }
}

// The rewriting methods are called here without the session's Edit around them, so nothing could
// roll back a partial write: they have to check the element at the offset before they change
// anything.
TEST(DocxFormatChanges, ARewriteFindingNoElementFailsBeforeChangingAnything) {
    EditSession s;
    docxfixture::Parts parts;
    parts.body = std::string("<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:rPr><w:b/>"
                             "</w:rPr><w:t>abc</w:t></w:r></w:p>") +
                 kTail;
    ASSERT_EQ(s.Open(parts), kResultOk);
    s.UseDomain(kDomainMain);
    DXmlDomainPart* part = s.Part(kDomainMain);
    const State before = s.Capture();
    const std::string xml = before.parts[DXmlWordModel::kMainDocPart];
    DCharFormat chp;
    chp.m_italic = 1;
    chp.SetAttributeChange(DCharFormat::kItalic, true);
    DParaFormat pap;
    pap.m_alignment = 1;
    pap.SetAttributeChange(DParaFormat::kAlignment, true);
    // The offset of the w:r tag, not of the w:rPr inside it, which starts five bytes later. The
    // null format check below uses run + 5, so that the missing format is the only thing wrong
    // with that call.
    const uint32_t run = uint32_t(xml.find("<w:r><w:rPr>"));
    const uint32_t paragraph = uint32_t(xml.find("<w:pPr>"));
    EXPECT_EQ(part->UpdateRpr(run, &chp, true), kErrXmlDomainCorrupt);
    // An offset on a real element of the wrong kind, here a w:pPr, is refused just like one that
    // points at the run.
    EXPECT_EQ(part->UpdateRpr(paragraph, &chp, true), kErrXmlDomainCorrupt);
    EXPECT_EQ(part->UpdatePpr(run, &pap, true), kErrXmlDomainCorrupt);
    EXPECT_EQ(part->ApplyCharacterStyleToRpr(paragraph, &chp), kErrXmlDomainCorrupt);
    EXPECT_EQ(part->ApplyParagraphStyleToPpr(run, &pap), kErrXmlDomainCorrupt);
    // A missing format is refused with the codes the callers know.
    EXPECT_EQ(part->UpdateRpr(run + 5, nullptr, true), kErrWordStoreNoMemory);
    EXPECT_EQ(part->UpdatePpr(paragraph, nullptr, true), kErrMissingObject);
    // Compares the whole captured state, so a refused call may not leave a trace in the caches
    // either.
    EXPECT_TRUE(s.Capture() == before);
}

TEST(DocxFormatChanges, RowFormatWritesEachCellsVerticalMerge) {
    EditSession s;
    docxfixture::Parts parts;
    const std::string cellText = "<w:p><w:r><w:t>c</w:t></w:r></w:p>";
    parts.body = "<w:tbl><w:tblGrid><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"1000\"/>"
                 "<w:gridCol w:w=\"1000\"/></w:tblGrid><w:tr>"
                 "<w:tc>" +
                 cellText +
                 "</w:tc>"
                 "<w:tc><w:tcPr><w:tcW w:w=\"1000\" w:type=\"dxa\"/><w:vMerge/></w:tcPr>" +
                 cellText +
                 "</w:tc>"
                 "<w:tc><w:tcPr><w:tcW w:w=\"1000\" w:type=\"dxa\"/><w:shd w:fill=\"FF0000\"/>"
                 "</w:tcPr>" +
                 cellText + "</w:tc></w:tr></w:tbl>" + kTail;
    ASSERT_EQ(s.Open(parts), kResultOk);
    s.UseDomain(kDomainMain);
    DXmlDomainPart* part = s.Part(kDomainMain);
    wdSmallTAP tap;
    // The number of cells the row format describes; it matches the three w:tc elements of the row.
    tap.itcMac = 3;
    tap.rgtc[0][0] = 0x40; // starts a merge
    tap.rgtc[1][0] = 0;    // no longer merged
    tap.rgtc[2][0] = 0x20; // merged with the cell above
    const State before = s.Capture();
    // Position 0 lies in the first cell, but the call rewrites all three cells of that row. The
    // first has no w:tcPr and gets one, the second loses only its w:vMerge, and the third gets a
    // w:vMerge between the width and the shading, where the schema puts it. Without a w:val the
    // element means that the merge continues.
    ASSERT_EQ(s.Edit([&] { return part->UpdateRowFormat(0, &tap); }), kResultOk);
    const State after = s.Capture();
    EXPECT_EQ(Body(after.parts[DXmlWordModel::kMainDocPart]),
              "<w:tbl><w:tblGrid><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"1000\"/>"
              "<w:gridCol w:w=\"1000\"/></w:tblGrid><w:tr>"
              "<w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr>" +
                  cellText +
                  "</w:tc>"
                  "<w:tc><w:tcPr><w:tcW w:w=\"1000\" w:type=\"dxa\"/></w:tcPr>" +
                  cellText +
                  "</w:tc>"
                  "<w:tc><w:tcPr><w:tcW w:w=\"1000\" w:type=\"dxa\"/><w:vMerge/>"
                  "<w:shd w:fill=\"FF0000\"/></w:tcPr>" +
                  cellText + "</w:tc></w:tr></w:tbl>" + kTail);
    s.ExpectUndoRedo(before, after);
    docxedit::ExpectAsFreshlyOpened(after, parts);
    // The row format read back carries the new flags.
    wdSmallTAP read;
    // Each cell holds one letter and its mark, so the cells take 0 to 5 and position 6 is the row
    // mark.
    ASSERT_EQ(part->GetRowFormat(6, &read), kResultOk);
    EXPECT_NE(read.rgtc[0][0] & 0x40, 0); // the reader marks a merge's start 0x60
    EXPECT_EQ(read.rgtc[1][0] & 0x60, 0);
    // Both bits are masked because a start also carries 0x20 when read back; only 0x20 alone means
    // a continued merge.
    EXPECT_EQ(read.rgtc[2][0] & 0x60, 0x20);
}

// UpdateNumPr only builds text in a buffer and leaves the document as it is, so one open session
// serves all the cases.
TEST(DocxFormatChanges, NumberingElementsForTheListAttributes) {
    EditSession s;
    docxfixture::Parts parts;
    parts.body = "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"2\"/><w:ins w:id=\"1\" w:author=\"x\"/>"
                 "<w:numId w:val=\"5\"/></w:numPr></w:pPr><w:r><w:t>a</w:t></w:r></w:p>";
    ASSERT_EQ(s.Open(parts), kResultOk);
    DXmlDomainPart* part = s.Part(kDomainMain);
    const std::string xml = s.Capture().parts[DXmlWordModel::kMainDocPart];
    struct Case {
        // Whether the call works on the existing w:numPr or makes one from nothing. The next two
        // members choose the mask bits, so a value can be present without being asked for.
        bool inside;
        bool list;
        bool level;
        uint16_t listValue;
        uint8_t levelValue;
        const char* expected;
    };
    // Levels again drop by one, 3 becoming w:ilvl 2. Outside an element, list 0 yields no text at
    // all, because there is no numbering to take away.
    const Case cases[] = {
        {false, true, true, 4, 3, "<w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"4\"/></w:numPr>"},
        {false, false, true, 0, 1, "<w:numPr><w:ilvl w:val=\"0\"/></w:numPr>"},
        {false, true, false, 0, 0, ""},
        {false, false, false, 0, 0, ""},
        // Inside an element: the children named keep their places, the others stay.
        {true, true, false, 7, 0,
         "<w:numPr><w:ilvl w:val=\"2\"/><w:ins w:id=\"1\" w:author=\"x\"/>"
         "<w:numId w:val=\"7\"/></w:numPr>"},
        {true, false, false, 0, 0,
         "<w:numPr><w:ilvl w:val=\"2\"/><w:ins w:id=\"1\" w:author=\"x\"/>"
         "<w:numId w:val=\"5\"/></w:numPr>"},
        // Leaving the list drops both numbers; what else the element held stays.
        {true, true, true, 0, 0, "<w:numPr><w:ins w:id=\"1\" w:author=\"x\"/></w:numPr>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "inside " << c.inside << " list " << c.list << " level " << c.level);
        DParaFormat f;
        f.m_list = c.listValue;
        f.m_listLevel = c.levelValue;
        // Attribute numbers are bit positions. The format's own change flags are left unset here,
        // so the mask alone decides what is written.
        uint32_t mask = 0;
        if (c.list)
            mask |= 1u << DParaFormat::kList;
        if (c.level)
            mask |= 1u << DParaFormat::kListLevel;
        mask |= 1u << DParaFormat::kAlignment; // not the numbering's: left alone
        if (c.inside) {
            // The call reads the children from the tokenizer's current place, so the start tag of
            // w:numPr has to be consumed first. The tokenizer is put back for each inside case,
            // since the previous one has moved it on.
            ASSERT_EQ(part->RestartTokenizer(uint32_t(xml.find("<w:numPr>"))), kResultOk);
            DXMLTokenizerItem item{};
            ASSERT_EQ(part->GetTokenizer()->ParseItem(&item), 0u);
        }
        // The caller owns the buffer and releases it with free. It can stay null when there is
        // nothing to write, hence the guard below: a std::string must not be built from a null
        // pointer.
        char* buffer = nullptr;
        unsigned length = 0;
        ASSERT_EQ(part->UpdateNumPr(&buffer, &length, &f, &mask, c.inside), kResultOk);
        EXPECT_EQ(std::string(buffer ? buffer : "", length), c.expected);
        std::free(buffer);
        // The mask is also an output: the numbering bits are cleared once handled, even when no
        // text resulted, so that what remains is the caller's to write.
        EXPECT_EQ(mask, 1u << DParaFormat::kAlignment);
    }
}

} // namespace

} // namespace test_docx_format_changes
