// The paragraph page of the text attributes screen on a real document: the rows' texts, which
// list entry is marked, and what the picks store (with the lists they open and where they go
// back to) once the snapshot is applied.
#include <gtest/gtest.h>

#include "word-attributes-fixture.h"
#include "app/wordproc/text-attributes-paragraph.h"

namespace test_word_attributes_paragraph {

using word_attributes::AttributesDoc;
using Kind = AttributePickStep::Kind;

// Holds the paragraph format of the selection as it stands when the Page is built, with the model
// working on that same snapshot. Edits made in the document afterwards do not show here, so the
// tests format the text first and construct a Page second.
struct Page {
    explicit Page(AttributesDoc& doc) : doc(doc) {
        std::lock_guard<PagewellFile> hold(*doc.file);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(pgw_file_get_paragraph_format(doc.engine(), &snapshot), kResultOk);
        model = std::make_unique<ParagraphAttributes>(doc.file, snapshot);
    }
    // The model was built on the snapshot, so it is destroyed before the snapshot is released. The
    // release is done with the file locked, like the calls that fetch and store the format.
    ~Page() {
        model.reset();
        std::lock_guard<PagewellFile> hold(*doc.file);
        pgw_release_paragraph_format(&snapshot);
    }
    // Writes the snapshot that the model was given back to the document. A failed ASSERT leaves
    // this function but not the test that called it, so the checks after it still run.
    void apply() {
        std::lock_guard<PagewellFile> hold(*doc.file);
        ASSERT_EQ(pgw_file_set_paragraph_format(doc.engine(), snapshot), kResultOk);
    }
    AttributesDoc& doc;
    // Filled in by the engine in the constructor and owned by the Page until its destructor hands
    // it back.
    pgw_para_format* snapshot = nullptr;
    std::unique_ptr<ParagraphAttributes> model;
};

class WordParagraphPage : public ::testing::Test {
protected:
    // If the document does not open, the ASSERT here keeps gtest from running the test body at
    // all.
    void SetUp() override {
        ASSERT_TRUE(doc.ok());
        doc.setParagraphs({u"first paragraph", u"second paragraph"});
        doc.selectAll();
    }
    // Formats the text directly, without the page's model.
    void set(const std::function<void(pgw_para_format*)>& edit) { doc.formatParagraphs(edit); }
    AttributesDoc doc;
};

TEST(WordAttributeUnits, TwipsAsInchesAndPoints) {
    // 1440 twips make an inch: 432 / 1440 gives 0.30, and the sign is kept for indents that reach
    // into the margin.
    const std::pair<int64_t, const char*> inches[] = {
        {0, "0\""}, {-720, "-0.50\""}, {432, "0.30\""}, {1440, "1.00\""}, {7200, "5.00\""}};
    for (const auto& [twips, text] : inches)
        EXPECT_EQ(ParagraphAttributes::twipsToInchString(twips), text) << twips;
    // 20 twips make a point. 250 twips are 12.5 points and are expected as "12 pt", so the half is
    // not rounded up.
    const std::pair<int64_t, const char*> points[] = {
        {0, "0 pt"}, {240, "12 pt"}, {260, "13 pt"}, {250, "12 pt"}, {1200, "60 pt"}};
    for (const auto& [twips, text] : points)
        EXPECT_EQ(ParagraphAttributes::twipsToPointString(twips), text) << twips;
}

// A value on the text: the row's detail and the entry its list marks (-1 none).
struct ShowCase {
    const char* name;
    std::function<void(pgw_para_format*)> set;
    TableIndex row;
    std::string detail;
    int marked;
};

TEST_F(WordParagraphPage, RowsShowTheSelectionsValuesAndMarkTheirEntries) {
    // In section 1 the rows are left, right and special indent; in section 2 they are line
    // spacing, space before and space after. Line spacing with neither flag counts 240 to the
    // line, so 360 is 1.5 lines and 720 three, which has no entry of its own and reads "Multiple".
    // With a flag the same number is a height in twips: 240 is 12 pt.
    const ShowCase cases[] = {
        {"left indent -0.5\"", [](pgw_para_format* f) { pgw_para_format_set_int_value(f, kPgwParaLeftIndent, -720); },
         {1, 0}, "-0.50\"", 7},
        {"left indent 0.3\" marks nothing", [](pgw_para_format* f) { pgw_para_format_set_int_value(f, kPgwParaLeftIndent, 432); },
         {1, 0}, "0.30\"", -1},
        {"right indent 1\"", [](pgw_para_format* f) { pgw_para_format_set_int_value(f, kPgwParaRightIndent, 1440); },
         {1, 1}, "1.00\"", 13},
        {"hanging 0.25\"", [](pgw_para_format* f) { pgw_para_format_set_uint_value(f, kPgwParaHangingIndent, 360); },
         {1, 2}, "Hanging by 0.25\"", 2},
        {"at least 12 pt", [](pgw_para_format* f) { pgw_para_format_set_line_spacing(f, 240, true, false); },
         {2, 0}, "At least 12 pt", 3},
        {"exactly 12 pt", [](pgw_para_format* f) { pgw_para_format_set_line_spacing(f, 240, false, true); },
         {2, 0}, "Exactly 12 pt", 4},
        {"one and a half lines", [](pgw_para_format* f) { pgw_para_format_set_line_spacing(f, 360, false, false); },
         {2, 0}, "1.5 Lines", 1},
        {"three lines", [](pgw_para_format* f) { pgw_para_format_set_line_spacing(f, 720, false, false); },
         {2, 0}, "Multiple", 5},
        {"space before 13 pt marks nothing", [](pgw_para_format* f) { pgw_para_format_set_uint_value(f, kPgwParaSpaceBefore, 260); },
         {2, 1}, "13 pt", -1},
        {"space after 6 pt", [](pgw_para_format* f) { pgw_para_format_set_uint_value(f, kPgwParaSpaceAfter, 120); },
         {2, 2}, "6 pt", 1},
    };
    // The cases run one after another on the same document with no reset between them, so each
    // sets the value that its own row shows. A new case that relies on a default must put that
    // default in itself.
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.set);
        // A fresh Page for each case, since the snapshot is taken on construction.
        Page page(doc);
        EXPECT_EQ(page.model->cell(c.row).detail, c.detail);
        const auto list = page.model->pickListForRow(c.row);
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(list->selected, c.marked);
    }
}

TEST_F(WordParagraphPage, AtLeastSpacingMarksItsEntryOnlyUnderAtLeast) {
    set([](pgw_para_format* f) { pgw_para_format_set_line_spacing(f, 240, true, false); });
    Page page(doc);
    // Rows 3 and 4 open the "At Least" and "Exactly" lists. The text holds 240 twips as "at
    // least", so 12 pt is marked in the first list and nothing is marked in the second, although
    // the amount is the same.
    const AttributePickStep atLeast = page.model->selectedRow(ParagraphAttributes::kLineSpacingTag, 3);
    ASSERT_EQ(atLeast.kind, Kind::Push);
    EXPECT_EQ(atLeast.next->title, "At Least");
    // Nothing marked is -1, which the cast to size_t below would turn into a huge index; hence the
    // ASSERT.
    ASSERT_GE(atLeast.next->selected, 0);
    EXPECT_EQ(atLeast.next->choices[size_t(atLeast.next->selected)], "12 pt");
    const AttributePickStep exactly = page.model->selectedRow(ParagraphAttributes::kLineSpacingTag, 4);
    EXPECT_EQ(exactly.next->selected, -1);
    // Opening the lists writes nothing.
    EXPECT_FALSE(page.model->paraFormatChanged());
}

// Picks and what the text holds after Done.
struct PickCase {
    const char* name;
    // Put on the text after the common reset in the loop and before the page opens, so it is what
    // the picks have to replace.
    std::function<void(pgw_para_format*)> before;
    std::vector<std::pair<int, int>> picks; // tag, row
    // Back leaves one list; BackToPage returns to the paragraph page itself. The picks inside a
    // second list end with BackToPage, and so does row 0 of the advanced list.
    Kind lastStep;
    std::function<void(pgw_para_format*)> check;
};

TEST_F(WordParagraphPage, PicksStoreTheirValues) {
    auto uintOf = [](pgw_para_format* f, pgw_para_format_attribute a) {
        // No case expects 99999, so a getter that left the output untouched could not pass for a
        // stored 0.
        uint32_t v = 99999;
        EXPECT_EQ(pgw_para_format_get_uint_value(f, a, &v), kResultOk);
        return v;
    };
    auto spacing = [](pgw_para_format* f) {
        AttributeLineSpacing s;
        EXPECT_EQ(pgw_para_format_get_line_spacing(f, &s.value, &s.atLeast, &s.exactly), kResultOk);
        return s;
    };
    const PickCase cases[] = {
        {"first line 0.5\" clears hanging",
         [](pgw_para_format* f) { pgw_para_format_set_uint_value(f, kPgwParaHangingIndent, 360); },
         {{ParagraphAttributes::kAdvancedTag, 1}, {ParagraphAttributes::kFirstLineTag, 2}}, Kind::BackToPage,
         [&](pgw_para_format* f) {
             EXPECT_EQ(uintOf(f, kPgwParaFirstLineIndent), 720u);
             // First-line and hanging indents are two separate attributes, so choosing one has to
             // zero the other; otherwise the old 360 would stay on the text beside the new 720.
             EXPECT_EQ(uintOf(f, kPgwParaHangingIndent), 0u);
         }},
        {"none clears a hanging indent",
         [](pgw_para_format* f) { pgw_para_format_set_uint_value(f, kPgwParaHangingIndent, 720); },
         {{ParagraphAttributes::kAdvancedTag, 0}}, Kind::BackToPage,
         [&](pgw_para_format* f) {
             EXPECT_EQ(uintOf(f, kPgwParaHangingIndent), 0u);
             EXPECT_EQ(uintOf(f, kPgwParaFirstLineIndent), 0u);
         }},
        {"multiple 1.5 li",
         [](pgw_para_format* f) { pgw_para_format_set_line_spacing(f, 240, true, false); },
         {{ParagraphAttributes::kLineSpacingTag, 5}, {ParagraphAttributes::kMultipleTag, 3}}, Kind::BackToPage,
         [&](pgw_para_format* f) {
             const AttributeLineSpacing s = spacing(f);
             EXPECT_EQ(s.value, 360u);
             // The text starts as "at least". If a flag survived, 360 would mean a height of 18 pt
             // instead of 1.5 lines.
             EXPECT_FALSE(s.atLeast);
             EXPECT_FALSE(s.exactly);
         }},
        {"at least 12 pt", [](pgw_para_format*) {},
         {{ParagraphAttributes::kLineSpacingTag, 3}, {ParagraphAttributes::kAtLeastTag, 2}}, Kind::BackToPage,
         [&](pgw_para_format* f) {
             const AttributeLineSpacing s = spacing(f);
             EXPECT_EQ(s.value, 240u);
             EXPECT_TRUE(s.atLeast);
         }},
        {"double spacing goes back one level", [](pgw_para_format*) {},
         {{ParagraphAttributes::kLineSpacingTag, 2}}, Kind::Back,
         [&](pgw_para_format* f) { EXPECT_EQ(spacing(f).value, 480u); }},
        {"left indent -1\"", [](pgw_para_format*) {},
         {{ParagraphAttributes::kLeftIndentTag, 5}}, Kind::Back,
         [&](pgw_para_format* f) {
             int32_t v = 0;
             EXPECT_EQ(pgw_para_format_get_int_value(f, kPgwParaLeftIndent, &v), kResultOk);
             // Row 5 is -1440 here, and the table further up has -720 at row 7 and 1440 at row 13.
             // All three fit steps of 360 twips with zero at row 9: (5 - 9) * 360 = -1440.
             EXPECT_EQ(v, -1440);
         }},
        {"space before 12 pt", [](pgw_para_format*) {},
         {{ParagraphAttributes::kSpaceBeforeTag, 2}}, Kind::Back,
         [&](pgw_para_format* f) { EXPECT_EQ(uintOf(f, kPgwParaSpaceBefore), 240u); }},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.name);
        set([](pgw_para_format* f) {
            // Earlier cases leave their indents and spacing on the text, so these go back to none
            // and single spacing. Left indent and space before are not reset; a new case that
            // depends on them has to set them itself.
            pgw_para_format_set_uint_value(f, kPgwParaFirstLineIndent, 0);
            pgw_para_format_set_uint_value(f, kPgwParaHangingIndent, 0);
            pgw_para_format_set_line_spacing(f, 240, false, false);
        });
        set(c.before);
        {
            // The inner scope ends the Page, and with it the model and snapshot, before the text
            // is read back.
            Page page(doc);
            AttributePickStep step;
            // The picks are played in order as taps would be, but just the last step is kept and
            // compared.
            for (const auto& [tag, row] : c.picks)
                step = page.model->selectedRow(tag, row);
            EXPECT_EQ(step.kind, c.lastStep);
            EXPECT_TRUE(page.model->paraFormatChanged());
            page.apply();
        }
        // Checks the format read from the document, not the model's idea of it.
        doc.readParagraphs(c.check);
    }
}

TEST_F(WordParagraphPage, AdvancedListKeepsTheKindInForceWhenALevelOpens) {
    set([](pgw_para_format* f) { pgw_para_format_set_uint_value(f, kPgwParaHangingIndent, 360); });
    Page page(doc);
    const AttributePickStep first = page.model->selectedRow(ParagraphAttributes::kAdvancedTag, 1);
    ASSERT_EQ(first.kind, Kind::Push);
    EXPECT_EQ(first.next->tag, ParagraphAttributes::kFirstLineTag);
    EXPECT_EQ(first.next->selected, -1); // not the kind in force
    // Opening the first-line list changes no value, so the advanced list still reports row 2,
    // hanging, as its current one. Leaving the new list without a pick therefore keeps the mark
    // where it was.
    EXPECT_EQ(first.currentSelection, 2);
    const AttributePickStep hanging = page.model->selectedRow(ParagraphAttributes::kAdvancedTag, 2);
    EXPECT_EQ(hanging.next->selected, 1); // 0.25"
    EXPECT_FALSE(page.model->paraFormatChanged());
    // The rows that open a further list carry a disclosure; the marked one a check.
    EXPECT_EQ(ParagraphAttributes::accessoryForRow(ParagraphAttributes::kAdvancedTag, 2, 1),
              TableCell::Accessory::DisclosureIndicator);
    EXPECT_EQ(ParagraphAttributes::accessoryForRow(ParagraphAttributes::kAdvancedTag, 2, 2),
              TableCell::Accessory::Checkmark);
    EXPECT_EQ(ParagraphAttributes::accessoryForRow(ParagraphAttributes::kLineSpacingTag, 0, 1),
              TableCell::Accessory::None);
}

// There is no apply() here: the row reads the model, so a pick has to show at once, before
// anything reaches the document.
TEST_F(WordParagraphPage, AfterFirstLineTheAdvancedRowReadsIt) {
    {
        Page page(doc);
        page.model->selectedRow(ParagraphAttributes::kAdvancedTag, 1);
        page.model->selectedRow(ParagraphAttributes::kFirstLineTag, 2);
        EXPECT_EQ(page.model->cell(TableIndex{1, 2}).detail, "First line by 0.50\"");
    }
}

} // namespace test_word_attributes_paragraph
