// The model's answer to how an edit range lies against the tables (fixtures/table.doc,
// LibreOffice's .doc of fixtures/table.html: "Before", a table of two rows of cells "a" "b" and
// "c" "d", "After"), which decides how text edits treat cell and row marks; and columns, which
// a binary document accepts without change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model-fixture.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

namespace {

const std::string kTableDoc = std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/table.doc";

/// The CP of the first `ch` in the main text.
uint32_t Find(DWordModel& model, char ch) {
    // These checks are EXPECT because gtest's ASSERT macros return without a value and so cannot
    // stand in a function returning a CP.
    uint32_t start = 0, end = 0;
    EXPECT_EQ(model.GetDomainRange(kDomainMain, &start, &end), kResultOk);
    VString text;
    EXPECT_EQ(model.GetText(kDomainMain, start, end - start, &text), kResultOk);
    // GetText may answer in Windows-1252 or UTF-16, so the text is brought to UTF-16 before its
    // units are compared.
    EXPECT_EQ(text.Convert(VString::kEncodeUTF16LE), kResultOk);
    for (unsigned i = 0; i < text.GetNumChars(); ++i)
        if (text.GetUCharAt(i) == uint16_t(ch))
            return start + i;
    // The failure is recorded but the test runs on with CP 0, so later mismatches may only follow
    // from this one.
    ADD_FAILURE() << "no " << ch;
    return 0;
}

TEST(ModelTables, RangesAgainstTheTableStructure) {
    OpenDoc doc(kTableDoc);
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    // The search respects case: "Before" holds no lowercase a, b or c, so these hit the cells, and
    // 'A' hits "After". With "Before" and its mark at 0 to 6, a is 7, b 9, c 12 and "After" begins
    // at 17, each row ending in a mark of its own.
    const uint32_t a = Find(m, 'a'), b = Find(m, 'b'), c = Find(m, 'c'), after = Find(m, 'A');
    ASSERT_EQ(b, a + 2); // "a" and its cell mark
    struct Case {
        const char* what;
        uint32_t start, end;
        uint32_t mode, depth, flags;
    };
    using namespace TableFlag;
    // Ranges exclude their end: [7, 8) is the letter alone, while [7, 9) takes in the cell mark
    // and changes the mode. That second range still counts as in one cell although 9 is where b
    // begins, so the end is judged by the last character taken. Of the two ranges that cross the
    // table's edge, the one starting outside expects no flags at all.
    const Case cases[] = {
        {"inside a plain paragraph", 1, 3, TableDeleteMode::kInParagraph, 0, 0},
        {"from a plain paragraph into a cell", 1, a + 1, TableDeleteMode::kAcrossParagraphs, 0, 0},
        {"inside one cell", a, a + 1, TableDeleteMode::kInParagraph, 1,
         kStartsInTable | kEndsInTable | kInOneTable | kInOneCell},
        {"up to just after a cell mark", a, a + 2, TableDeleteMode::kAcrossCells, 1,
         kStartsInTable | kEndsInTable | kInOneTable | kInOneCell},
        {"across two cells", a, b + 1, TableDeleteMode::kAcrossCells, 1,
         kStartsInTable | kEndsInTable | kInOneTable},
        {"from a cell out of the table", c, after + 1, TableDeleteMode::kAcrossParagraphs, 0,
         kStartsInTable | kMixedDepths},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        // The starting values differ from the expected zeros, so an output left unwritten cannot
        // pass as 0.
        uint32_t mode = 9, depth = 9, flags = 99;
        ASSERT_EQ(m.GetTableSelectionInformation(t.start, t.end, &mode, &depth, &flags), kResultOk);
        EXPECT_EQ(mode, t.mode);
        EXPECT_EQ(depth, t.depth);
        EXPECT_EQ(flags, t.flags);
    }
    // Every output is optional.
    EXPECT_EQ(m.GetTableSelectionInformation(a, a + 1, nullptr, nullptr, nullptr), kResultOk);
}

TEST(ModelTables, ColumnsAreAcceptedAndChangeNothing) {
    OpenDoc doc(kTableDoc);
    ASSERT_EQ(doc.Open(), kResultOk);
    uint32_t start = 0, end = 0;
    ASSERT_EQ(doc.model.GetDomainRange(kDomainMain, &start, &end), kResultOk);
    VString before;
    ASSERT_EQ(doc.model.GetText(kDomainMain, start, end - start, &before), kResultOk);
    EXPECT_EQ(doc.model.InsertColumns(pgw_insertion_location_type(1)), kResultOk);
    EXPECT_EQ(doc.model.DeleteColumns(), kResultOk);
    // The range is read again rather than reused, so text added to or removed from the story would
    // show in the comparison.
    uint32_t start2 = 0, end2 = 0;
    ASSERT_EQ(doc.model.GetDomainRange(kDomainMain, &start2, &end2), kResultOk);
    VString after;
    ASSERT_EQ(doc.model.GetText(kDomainMain, start2, end2 - start2, &after), kResultOk);
    EXPECT_TRUE(before.IsEqual(after, true));
}

TEST(ModelTables, InsertTableBoundariesAndTheEmptyCounts) {
    struct Case {
        const char* what;
        uint32_t rows, columns;
        unsigned wantRows, wantCells;
        std::vector<int16_t> firstBoundaries;
    };
    // The boundaries span -108 to 8748, a width of 8856. Three columns get 2952 each, and five get
    // 1771.2, cut to 1771, which puts the second boundary at 1663. At 63 cells an equal share
    // would be only about 140, yet the step is 236, so that row runs wider than the others.
    const Case cases[] = {
        {"three columns", 1, 3, 1, 3, {-108, 2844, 5796, 8748}},
        {"no rows gives one row", 0, 5, 1, 5, {-108, 1663}},
        {"no columns gives one column", 2, 0, 2, 1, {-108, 8748}},
        {"more than 63 columns give 63 cells 236 apart", 2, 100, 2, 63, {-108, 128, 364}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenDoc doc(std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/formats.doc");
        ASSERT_EQ(doc.Open(), kResultOk);
        DWordModel& m = doc.model;
        uint32_t start = 0, end = 0;
        ASSERT_EQ(m.GetDomainRange(kDomainMain, &start, &end), kResultOk);
        VString before;
        ASSERT_EQ(m.GetText(kDomainMain, start, end - start, &before), kResultOk);
        // InsertTable takes no position, so the caret must be set first. At CP 0 the new table
        // opens the story, which is why the row and depth are asked for there.
        DSelection caret{0, 0};
        ASSERT_EQ(m.SetSelection(kDomainMain, 1, &caret, 0, true), kResultOk);
        ASSERT_EQ(m.InsertTable(c.rows, c.columns), kResultOk);
        uint32_t start2 = 0, end2 = 0;
        ASSERT_EQ(m.GetDomainRange(kDomainMain, &start2, &end2), kResultOk);
        // Each row adds one mark per cell and one row-end mark: 1 row of 3 cells adds 4
        // characters, 2 rows of 63 add 128.
        EXPECT_EQ(end2 - end, c.wantRows * (c.wantCells + 1));
        uint32_t rowStart = 0, rowEnd = 0;
        wdSmallTAP tap;
        ASSERT_EQ(m.GetRowFormat(kDomainMain, 0, 1, &rowStart, &rowEnd, &tap), kResultOk);
        EXPECT_EQ(unsigned(tap.itcMac), c.wantCells);
        // Only the leading boundaries are listed for the wider tables; itcMac above checks the
        // cell count.
        for (size_t i = 0; i < c.firstBoundaries.size(); ++i)
            EXPECT_EQ(tap.rgdxaCenter[i], c.firstBoundaries[i]) << i;
        uint32_t mode = 0, depth = 0, flags = 0;
        ASSERT_EQ(m.GetTableSelectionInformation(0, 1, &mode, &depth, &flags), kResultOk);
        EXPECT_EQ(depth, 1u);
        // A single Undo has to take back the whole table, however many rows it has.
        ASSERT_EQ(m.Undo(), kResultOk);
        VString after;
        // start2 and end2 still describe the story with the table in it, so they are fetched anew.
        ASSERT_EQ(m.GetDomainRange(kDomainMain, &start2, &end2), kResultOk);
        ASSERT_EQ(m.GetText(kDomainMain, start2, end2 - start2, &after), kResultOk);
        EXPECT_TRUE(before.IsEqual(after, true));
    }
}

} // namespace
