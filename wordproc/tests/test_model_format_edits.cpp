// Formatting the selection through the model (fixtures/formats.doc: "plain bold tail" with
// "bold" in bold, a centred bold paragraph, a paragraph indented one inch; fixtures/lists.doc
// for list numbers): character formats change exactly the selected characters and undo and
// redo in one step each; at a caret only what is typed next; paragraph formats cover whole
// paragraphs; a caret at the end of a list item formats the mark its number is drawn with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model-fixture.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sprm.h"

namespace test_model_format_edits {

namespace {

std::string Fixture(const char* name) {
    return std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/" + name;
}

struct Editor {
    explicit Editor(const char* name) : doc(Fixture(name)) {}
    DWordModel& m() { return doc.model; }

    ResultCode Select(uint32_t a, uint32_t b) {
        DSelection s{a, b};
        return m().SetSelection(kDomainMain, 1, &s, 0, true);
    }
    ResultCode Type(const char* ascii) {
        VString v;
        OSTX_TRY(v.Copy(ascii, VString::kEncodeWindows1252));
        OSTX_TRY(v.Convert(VString::kEncodeUTF16LE));
        return m().SetText(&v, 0);
    }
    ResultCode Bold(uint32_t a, uint32_t b) {
        OSTX_TRY(Select(a, b));
        DCharFormat f;
        f.m_bold = 1;
        f.SetAttributeChange(DCharFormat::kBold, true);
        return m().SetCharacterFormat(&f);
    }
    /// Which characters of [0, n) are bold, as a string of 'b' and '.'.
    std::string BoldMap(uint32_t n) {
        std::string out;
        for (uint32_t cp = 0; cp < n; ++cp) {
            uint32_t rs = 0, re = 0;
            wdSmallCHP chp;
            EXPECT_EQ(m().GetCharacterFormat(kDomainMain, cp, &rs, &re, &chp), kResultOk);
            out += (chp.flags & ChpFlags::kBold) ? 'b' : '.';
        }
        return out;
    }
    std::string Text() {
        uint32_t s = 0, e = 0;
        EXPECT_EQ(m().GetDomainRange(kDomainMain, &s, &e), kResultOk);
        VString v;
        EXPECT_EQ(m().GetText(kDomainMain, s, e - s, &v), kResultOk);
        char buffer[512] = {};
        EXPECT_EQ(v.GetString(buffer, sizeof buffer, VString::kEncodeUTF8), kResultOk);
        return buffer;
    }
    uint32_t Alignment(uint32_t cp) {
        uint32_t s = 0, e = 0;
        wdSmallPAP pap;
        EXPECT_EQ(m().GetParagraphFormat(kDomainMain, cp, &s, &e, &pap), kResultOk);
        return pap.jc;
    }

    OpenDoc doc;
};

TEST(ModelFormatEdits, BoldOverRangesUndoesAndRedoesInOneStep) {
    // "plain bold tail": bold is 6-9.
    struct Case {
        const char* what;
        uint32_t start, end;
        const char* after;
    };
    const Case cases[] = {
        {"a plain word", 0, 5, "bbbbb.bbbb....."},
        {"inside a plain word", 1, 3, ".bb...bbbb....."},
        {"over plain and bold", 4, 12, "....bbbbbbbb..."},
        {"a backwards selection", 14, 11, "......bbbb.bbb."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e("formats.doc");
        ASSERT_EQ(e.doc.Open(), kResultOk);
        const std::string text = e.Text();
        const std::string before = e.BoldMap(15);
        ASSERT_EQ(before, "......bbbb.....");
        ASSERT_EQ(e.Bold(c.start, c.end), kResultOk);
        EXPECT_EQ(e.BoldMap(15), c.after);
        EXPECT_EQ(e.Text(), text);
        ASSERT_EQ(e.m().Undo(), kResultOk);
        EXPECT_EQ(e.BoldMap(15), before);
        ASSERT_EQ(e.m().Redo(), kResultOk);
        EXPECT_EQ(e.BoldMap(15), c.after);
        EXPECT_EQ(e.Text(), text);
    }
}

TEST(ModelFormatEdits, BoldAtACaretChangesOnlyWhatIsTypedNext) {
    Editor e("formats.doc");
    ASSERT_EQ(e.doc.Open(), kResultOk);
    ASSERT_EQ(e.Bold(2, 2), kResultOk);
    EXPECT_EQ(e.BoldMap(15), "......bbbb....."); // the document is as it was
    DCharFormat reported;
    ASSERT_EQ(e.m().GetCharacterFormat(kDomainMain, &reported), kResultOk);
    EXPECT_EQ(reported.m_bold, 1); // what would be typed
    ASSERT_EQ(e.Type("XY"), kResultOk);
    EXPECT_EQ(e.Text().substr(0, 8), "plXYain ");
    EXPECT_EQ(e.BoldMap(17), "..bb....bbbb.....");
}

TEST(ModelFormatEdits, ParagraphFormatCoversWholeParagraphs) {
    Editor e("formats.doc");
    ASSERT_EQ(e.doc.Open(), kResultOk);
    // "plain bold tail\r" 0-15, "all bold\r" 16-24, "indented\r" 25-34.
    ASSERT_EQ(e.Alignment(3), 0u);
    ASSERT_EQ(e.Alignment(20), 1u);
    ASSERT_EQ(e.Select(2, 3), kResultOk);
    DParaFormat centre;
    centre.m_alignment = 2; // right
    centre.SetAttributeChange(DParaFormat::kAlignment, true);
    ASSERT_EQ(e.m().SetParagraphFormat(&centre), kResultOk);
    EXPECT_EQ(e.Alignment(0), 2u);
    EXPECT_EQ(e.Alignment(15), 2u);
    EXPECT_EQ(e.Alignment(20), 1u); // the next paragraph is untouched
    // Over two paragraphs, from the middle of one into the other.
    ASSERT_EQ(e.Select(20, 27), kResultOk);
    ASSERT_EQ(e.m().SetParagraphFormat(&centre), kResultOk);
    EXPECT_EQ(e.Alignment(16), 2u);
    EXPECT_EQ(e.Alignment(34), 2u);
    EXPECT_EQ(e.Alignment(0), 2u);
    ASSERT_EQ(e.m().Undo(), kResultOk);
    EXPECT_EQ(e.Alignment(16), 1u);
    EXPECT_EQ(e.Alignment(34), 0u);
    EXPECT_EQ(e.Alignment(0), 2u);
}

TEST(ModelFormatEdits, AParagraphTypedAheadOfTheTextGetsItsFormatOnEveryRunOfItsText) {
    // Text typed and ended with a Return goes to the end of the stream, where its paragraph
    // run begins at the end of the stream's last run: bytes of no text lie between. Readers
    // that take a paragraph's properties from its first character must see the format too.
    Editor e("formats.doc");
    ASSERT_EQ(e.doc.Open(), kResultOk);
    ASSERT_EQ(e.Select(0, 0), kResultOk);
    ASSERT_EQ(e.Type("Hello"), kResultOk);
    ASSERT_EQ(e.Type("\r"), kResultOk);
    ASSERT_EQ(e.Select(1, 3), kResultOk);
    DParaFormat centre;
    centre.m_alignment = 1;
    centre.SetAttributeChange(DParaFormat::kAlignment, true);
    ASSERT_EQ(e.m().SetParagraphFormat(&centre), kResultOk);
    ASSERT_EQ(e.Alignment(0), 1u);
    ASSERT_EQ(e.Alignment(7), 0u); // "plain bold tail" stays as it was
    for (uint32_t cp = 0; cp <= 5; ++cp) {
        SCOPED_TRACE(cp);
        unsigned fc = 0;
        ASSERT_EQ(e.m().GetPieceTable()->CP2FC(cp, &fc), kResultOk);
        uint8_t grpprl[DPx::kMaxGrpprl];
        uint16_t length = 0;
        ASSERT_EQ(e.m().GetParaPages()->GetGrpprlByOffset(fc, nullptr, &length, grpprl),
                  kResultOk);
        uint16_t at = 0, operand = 0;
        ASSERT_EQ(FindSprm(Sprm::kPJc, grpprl, length, true, &at, &operand), kResultOk);
        ASSERT_LT(at, length);
        EXPECT_EQ(grpprl[at + 2], 1u);
    }
    // The text of the next paragraph keeps its own run.
    unsigned fc = 0;
    ASSERT_EQ(e.m().GetPieceTable()->CP2FC(7, &fc), kResultOk);
    uint8_t grpprl[DPx::kMaxGrpprl];
    uint16_t length = 0, at = 0, operand = 0;
    ASSERT_EQ(e.m().GetParaPages()->GetGrpprlByOffset(fc, nullptr, &length, grpprl), kResultOk);
    const ResultCode found = FindSprm(Sprm::kPJc, grpprl, length, true, &at, &operand);
    EXPECT_TRUE(found != kResultOk || at >= length || grpprl[at + 2] == 0);
}

TEST(ModelFormatEdits, BoldAtTheEndOfAListItemReachesItsNumber) {
    Editor e("lists.doc");
    ASSERT_EQ(e.doc.Open(), kResultOk);
    DLvc* lvc = e.m().GetLvcPointer();
    unsigned start = 0, end = 0;
    LvcEntry entry;
    ASSERT_EQ(lvc->GetRangeByIndex(1, &start, &end, &entry), kResultOk); // "A"
    ASSERT_TRUE(entry.InList());
    wdSmallCHP number;
    ASSERT_EQ(e.m().GetAutoNumberCharacterFormat(kDomainMain, start, entry.ilfo, 0, &number),
              kResultOk);
    ASSERT_EQ(number.flags & ChpFlags::kBold, 0);
    ASSERT_EQ(e.Bold(end - 1, end - 1), kResultOk); // the caret before the mark
    ASSERT_EQ(e.m().GetAutoNumberCharacterFormat(kDomainMain, start, entry.ilfo, 0, &number),
              kResultOk);
    EXPECT_NE(number.flags & ChpFlags::kBold, 0);
    EXPECT_EQ(e.BoldMap(end - 1).back(), '.'); // the item's text is not bold
}

} // namespace

} // namespace test_model_format_edits
