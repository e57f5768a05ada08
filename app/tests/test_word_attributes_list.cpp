// The bullets-and-numbering page and the two grids of the text attributes screen: where cells
// and swatches go for a width, how the page opens for a selection in no list and in one of the
// document's lists, what a tap and the category control change, and that a preview always
// ends and never reads past the engine's buffer, whatever the level texts are.
#include <gtest/gtest.h>

#include "word-attributes-fixture.h"
#include "app/wordproc/text-attributes-list.h"

#include <cstring>

namespace test_word_attributes_list {

using word_attributes::AttributesDoc;

struct GridCase {
    const char* name;
    AttributeGridLayout (*layout)(SizeF, size_t);
    SizeF bounds;
    size_t count;
    double cell, gap;
    std::vector<double> firstRowX;
    double contentHeight;
};

TEST(WordAttributeUnits, CellsFitTheWidth) {
    const GridCase cases[] = {
        {"colours upright on a phone", &ColorGridLayout, {320, 416}, 16, 70, 8,
         {8, 86, 164, 242}, 320},
        {"colours on their side", &ColorGridLayout, {480, 268}, 16, 100, 16,
         {16, 132, 248, 364}, 480},
        {"lists upright", &ListGridLayout, {320, 372}, 6, 100, 5, {5, 110, 215}, 215},
        {"lists on their side", &ListGridLayout, {480, 220}, 6, 140, 15, {15, 170, 325}, 325},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AttributeGridLayout g = c.layout(c.bounds, c.count);
        EXPECT_EQ(g.cellSize, c.cell);
        EXPECT_EQ(g.gap, c.gap);
        ASSERT_EQ(g.frames.size(), c.count);
        for (size_t i = 0; i < c.firstRowX.size(); ++i) {
            EXPECT_EQ(g.frames[i].x, c.firstRowX[i]) << i;
            EXPECT_EQ(g.frames[i].y, c.gap) << i;
            EXPECT_EQ(g.frames[i].width, c.cell);
        }
        if (c.count > c.firstRowX.size()) {
            EXPECT_EQ(g.frames[c.firstRowX.size()].x, c.gap);
            EXPECT_EQ(g.frames[c.firstRowX.size()].y, c.gap * 2 + c.cell);
        }
        EXPECT_EQ(g.contentSize.width, c.bounds.width);
        EXPECT_EQ(g.contentSize.height, c.contentHeight);
    }
}

// --- WordAttributePreviews over chosen engine answers ---

struct FakeLevels {
    static inline std::vector<std::u16string> texts;
    static inline int32_t reportedExtra = 0;  // added to the length the fake reports
    static inline bool failText = false;
    static inline int calls = 0;
    static ResultCode Type(pgw_list_format*, pgw_list_format_type* type) {
        *type = pgw_list_format_type(2);
        return kResultOk;
    }
    static ResultCode Chars(pgw_list_format*, uint32_t, pgw_char_format** out) {
        *out = nullptr;
        return kErrBadArgument;
    }
    static ResultCode Text(pgw_list_format*, uint32_t level, uint32_t, uint16_t* buffer,
                           int32_t capacity, int32_t* needed) {
        ++calls;
        if (failText || level >= texts.size())
            return kErrBadArgument;
        const std::u16string& t = texts[level];
        const size_t copied = std::min(t.size(), size_t(capacity - 1));
        std::memcpy(buffer, t.data(), copied * 2);
        buffer[copied] = 0;
        *needed = int32_t(t.size()) + 1 + reportedExtra;
        return kResultOk;
    }
    static ListPreviewCalls Calls() {
        ListPreviewCalls c;
        c.getType = &Type;
        c.getCharFormat = &Chars;
        c.getPreviewString = &Text;
        return c;
    }
};

class WordAttributePreviews : public ::testing::Test {
protected:
    void SetUp() override {
        ScratchSetRoot((dir / "scratch").c_str());
        file = PagewellFile::initWithFile(dir / "none.doc");
        FakeLevels::texts.clear();
        FakeLevels::reportedExtra = 0;
        FakeLevels::failText = false;
        FakeLevels::calls = 0;
    }
    void TearDown() override {
        file.reset();
        ScratchSetRoot(nullptr);
    }
    /// Lines drawn for a cell of `height`, each line as high as the text is long (0 for none).
    std::vector<ListPreviewLine> preview(double height) {
        auto* format = reinterpret_cast<pgw_list_format*>(uintptr_t(0x10));
        return DrawListPreview(*file, format, height,
                               [](const ListPreviewLine& line) {
                                   return SizeF{10, line.text.empty() ? 0.0 : 4.0};
                               },
                               FakeLevels::Calls());
    }
    testsupport::ScopedDir dir;
    std::shared_ptr<PagewellFile> file;
};

TEST_F(WordAttributePreviews, EndAtALineOfNoHeightAndAtTheLastLevel) {
    struct Case {
        const char* name;
        std::vector<std::u16string> texts;
        bool fail;
        size_t lines;
    };
    const Case cases[] = {
        {"an empty level text ends it", {u"1.", u"", u"a."}, false, 1},
        {"a failed read is an empty text", {u"1."}, true, 0},
        {"levels past the list's last end it", {u"1.", u"a."}, false, 2},
        {"never more than nine levels however tall", std::vector<std::u16string>(20, u"x"),
         false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLevels::texts = c.texts;
        FakeLevels::failText = c.fail;
        FakeLevels::calls = 0;
        const auto lines = preview(10000);
        EXPECT_EQ(lines.size(), c.lines);
        EXPECT_LE(FakeLevels::calls, 9);
        for (size_t k = 0; k < lines.size(); ++k) {
            EXPECT_EQ(lines[k].x, 10.0 * (k + 1));
            EXPECT_EQ(lines[k].level, k);
        }
    }
}

TEST_F(WordAttributePreviews, ALongLevelTextIsCutAtTheBuffer) {
    // The engine reports the whole length; the text is taken up to its terminator.
    FakeLevels::texts = {std::u16string(1000, u'x')};
    FakeLevels::reportedExtra = 5000;
    const auto lines = preview(12);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.size(), 255u);
}

TEST_F(WordAttributePreviews, StopWhenTheNextLineStartsBelowTheCell) {
    FakeLevels::texts = std::vector<std::u16string>(9, u"1.");
    // top 7, then 11, 15, 19 ...: lines start while top + 4 < height.
    EXPECT_EQ(preview(20).size(), 3u);
    EXPECT_EQ(preview(8).size(), 1u);
    EXPECT_EQ(preview(7).size(), 0u);
}

// --- The page on real documents ---

TEST(WordListPage, ASelectionInNoListOpensOnBulletsWithNone) {
    AttributesDoc doc;
    ASSERT_TRUE(doc.ok());
    doc.setParagraphs({u"plain text"});
    doc.selectAll();
    ListAttributes page(doc.file);
    page.load();
    EXPECT_EQ(page.category(), 0);
    EXPECT_EQ(page.listFormat(), nullptr);
    EXPECT_TRUE(page.optionMarked(0));
    EXPECT_TRUE(page.switchesHidden());
    EXPECT_EQ(page.optionCount(), 6u); // None and five built-in bullets
    page.optionTapped(2);
    EXPECT_TRUE(page.listFormatChanged());
    EXPECT_EQ(page.listFormat(), page.formats(0)[1]);
    EXPECT_FALSE(page.optionMarked(0));
    EXPECT_TRUE(page.optionMarked(2));
    // Without a list of the selection's own there is nothing to continue.
    EXPECT_TRUE(page.switchesHidden());
    EXPECT_FALSE(page.listShouldContinue());
}

/// Places the selection in the first paragraph that lies in a list; false when none does.
bool SelectAListParagraph(AttributesDoc& doc) {
    std::lock_guard<PagewellFile> hold(*doc.file);
    uint32_t start = 0, end = 0;
    pgw_file_get_character_count(doc.engine(), kPgwViewMain, &start, &end);
    for (uint32_t at = start; at < end; ++at) {
        pgw_file_set_selection(doc.engine(), kPgwViewMain, at, at);
        pgw_list_format* format = nullptr;
        if (pgw_file_get_list_format(doc.engine(), &format, nullptr, nullptr) == kResultOk &&
            format != nullptr) {
            pgw_release_list_format(&format);
            return true;
        }
    }
    return false;
}

TEST(WordListPageCorpus, ASelectionInAListOpensOnInUseWithItsFormatMarked) {
    AttributesDoc doc("poi/document/simple-list.doc");
    ASSERT_TRUE(doc.ok());
    ASSERT_TRUE(SelectAListParagraph(doc));
    ListAttributes page(doc.file);
    page.load();
    EXPECT_EQ(page.category(), ListAttributes::kInUseCategory);
    ASSERT_NE(page.listFormat(), nullptr);
    EXPECT_EQ(page.listFormat(), page.selectionListFormat());
    EXPECT_FALSE(page.switchesHidden());
    EXPECT_EQ(page.listShouldContinue(), page.continueRecommended());
    EXPECT_FALSE(page.optionMarked(0));
    size_t marked = 0;
    for (size_t i = 1; i < page.optionCount(); ++i)
        marked += page.optionMarked(i) ? 1 : 0;
    EXPECT_GE(marked, 1u);
    EXPECT_FALSE(page.listFormatChanged());
    // Another category hides the control until one of its formats is tapped.
    page.categoryChosen(1);
    EXPECT_TRUE(page.switchesHidden());
    page.optionTapped(1);
    EXPECT_FALSE(page.switchesHidden());
    page.optionTapped(0);
    EXPECT_EQ(page.listFormat(), nullptr);
    EXPECT_TRUE(page.switchesHidden());
}

TEST(WordListPage, NumberedPreviewsCountOneTwoThree) {
    AttributesDoc doc;
    ASSERT_TRUE(doc.ok());
    ListAttributes page(doc.file);
    page.load();
    ASSERT_FALSE(page.formats(1).empty());
    const auto lines =
        DrawListPreview(*doc.file, page.formats(1)[0], 100,
                        [](const ListPreviewLine&) { return SizeF{20, 22}; });
    ASSERT_EQ(lines.size(), 4u); // tops 7, 29, 51, 73
    for (size_t k = 0; k < lines.size(); ++k) {
        EXPECT_NE(lines[k].text.find(std::to_string(k + 1)), std::string::npos) << lines[k].text;
        EXPECT_EQ(lines[k].x, 10);
    }
}

} // namespace test_word_attributes_list
