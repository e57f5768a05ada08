// Edits that must not lose cells: text typed into number-formatted cells, bold and italic
// undone on cells and whole rows, in both forms of workbook; and a binary workbook whose stream
// runs into its own directory, which an in-place save would write over.
#include "edit-handle.h"

#include "core/byte-order.h"
#include "sheet/formats/xls-open.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_edit_keeps_cells {

namespace {

using edithandle::EditHandle;
using xlsbook::Bytes;

const char* const kForms[] = {".xls", ".xlsx"};

TEST(EditKeepsCells, TextTypedIntoNumberFormattedCellsIsStoredAndSaved) {
    struct Case {
        const char* cell;
        const char* typed;
        const char* shown; // after typing, and after saving and reopening
    } cases[] = {
        {"A1", "abc", "abc"},             // under 0.00
        {"B1", "12abc", "12abc"},         // under 0%: a number followed by more is text
        {"C1", "next week", "next week"}, // under a date
        {"D1", "N/A", "N/A"},             // under #,##0
        {"A3", "2.5", "2.50"},            // numbers still read under the cell's format
        {"B3", "30", "30%"},
        {"D3", "1234.4", "1,234"},
    };
    for (const char* form : kForms) {
        SCOPED_TRACE(form);
        testsupport::ScopedDir dir;
        const std::string path = edithandle::WriteTwin(dir.str(), form);
        {
            EditHandle e;
            ASSERT_EQ(kResultOk, e.Open(path));
            for (const Case& c : cases) {
                ASSERT_EQ(kResultOk, e.Type(c.cell, c.typed)) << c.cell;
                EXPECT_EQ(c.shown, e.Cell(c.cell).shown) << c.cell;
            }
            // Undoing the last text brings the number back as it was.
            const edithandle::CellState d1 = e.Cell("D1");
            ASSERT_EQ(kResultOk, e.Type("D1", "more text"));
            ASSERT_EQ(kResultOk, e.Undo());
            EXPECT_EQ(edithandle::Describe(d1), edithandle::Describe(e.Cell("D1")));
            ASSERT_EQ(kResultOk, e.Save());
        }
        EditHandle again;
        ASSERT_EQ(kResultOk, again.Open(path));
        for (const Case& c : cases)
            EXPECT_EQ(c.shown, again.Cell(c.cell).shown) << c.cell << " reopened";
    }
}

TEST(EditKeepsCells, UndoingTypingBringsApostropheTextBackAsTextAndDropsTheMark) {
    for (const char* form : kForms) {
        SCOPED_TRACE(form);
        testsupport::ScopedDir dir;
        EditHandle e;
        ASSERT_EQ(kResultOk, e.Open(edithandle::WriteTwin(dir.str(), form)));
        const auto before = e.Cells("A1", "F1");
        // Under 0.00 and under General: the text "007", not the number 7, comes back.
        for (const char* cell : {"A1", "F1"}) {
            ASSERT_EQ(kResultOk, e.Type(cell, "'007"));
            ASSERT_EQ(kResultOk, e.Type(cell, "other"));
            ASSERT_EQ(kResultOk, e.Undo());
            EXPECT_EQ("s:007", e.Raw(cell)) << cell;
            EXPECT_EQ("'007", e.Cell(cell).contents) << cell;
            ASSERT_EQ(kResultOk, e.Undo());
        }
        // The number back under its own format, without the apostrophe's mark.
        EXPECT_EQ("", edithandle::Differences(before, e.Cells("A1", "F1")));
    }
}

TEST(EditKeepsCells, UndoingBoldAndItalicRestoresEveryCell) {
    struct Case {
        const char* what;
        const char* from;
        const char* to;
    } cases[] = {
        {"cells", "A1", "F3"}, // numbers, an empty position and one past the used range
        {"whole rows", "A1", "IV3"},
    };
    for (const char* form : kForms)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form) + " " + c.what);
            testsupport::ScopedDir dir;
            const std::string path = edithandle::WriteTwin(dir.str(), form);
            EditHandle e;
            ASSERT_EQ(kResultOk, e.Open(path));
            const auto before = e.Cells("A1", "F3");
            ASSERT_EQ(kResultOk, e.Select(c.from, c.to));
            ASSERT_EQ(kResultOk, e.FormatFlag(GDW_FMT_BOLD, true));
            ASSERT_EQ(kResultOk, e.Select(c.from, c.to));
            ASSERT_EQ(kResultOk, e.FormatFlag(GDW_FMT_ITALIC, true));
            EXPECT_TRUE(e.Changed());
            ASSERT_EQ(kResultOk, e.Undo());
            ASSERT_EQ(kResultOk, e.Undo());
            EXPECT_EQ("", edithandle::Differences(before, e.Cells("A1", "F3")));
        }
}

/// The compound file's directory sector and the Workbook stream's entry offset, start and last
/// sector (the fixture's files: one FAT sector, the directory in one sector).
struct Layout {
    uint32_t dir = 0;
    size_t entry = 0;
    uint32_t last = 0;
};

Layout Find(const Bytes& file) {
    Layout out;
    out.dir = get_ule32(file.data() + 0x30);
    const size_t dirAt = (size_t(out.dir) + 1) * 512;
    const uint32_t fat = get_ule32(file.data() + 0x4C);
    for (size_t e = 0; e < 4; ++e) {
        const uint8_t* entry = file.data() + dirAt + e * 128;
        if (get_ule16(entry + 64) == 18 && entry[0] == 'W' && entry[2] == 'o')
            out.entry = dirAt + e * 128;
    }
    uint32_t s = get_ule32(file.data() + out.entry + 116);
    for (uint32_t next;
         (next = get_ule32(file.data() + (fat + 1) * 512 + 4 * s)) != kOleEndOfChain;)
        s = next;
    out.last = s;
    return out;
}

TEST(EditKeepsCells, AWorkbookStreamRunningIntoTheDirectoryIsRefusedAndLeftAlone) {
    // Enough cells for the stream to live in regular sectors.
    xlsbook::BookLayout layout;
    std::vector<Bytes> cells;
    for (uint32_t row = 0; row < 300; ++row)
        cells.push_back(xlsbook::Number(row, 0, row));
    layout.cells = {cells};
    const Bytes good = xlsbook::Workbook(xlsbook::Stream(layout));
    ASSERT_GT(good.size(), 5000u);
    const Layout at = Find(good);
    ASSERT_NE(0u, at.entry);
    // The stream's chain goes on into the directory sector, 512 bytes longer: what it reads
    // there follows the last sheet's EOF, so everything still parses.
    Bytes bad = good;
    const uint32_t fat = get_ule32(bad.data() + 0x4C);
    put_le32(at.dir, bad.data() + (fat + 1) * 512 + 4 * at.last);
    put_le32(get_ule32(bad.data() + at.entry + 120) + 512, bad.data() + at.entry + 120);

    testsupport::ScopedDir dir;
    const std::string goodPath = dir / "good.xls", badPath = dir / "bad.xls";
    testsupport::WriteAll(goodPath, good);
    testsupport::WriteAll(badPath, bad);
    {
        EditHandle e;
        ASSERT_EQ(kResultOk, e.Open(goodPath));
        EXPECT_EQ("299", e.Cell("A300").shown);
    }
    EditHandle e;
    EXPECT_EQ(kErrXlsNotWorkbook, e.Open(badPath));
    EXPECT_EQ(kErrNoWorkbook, e.Save());
    EXPECT_EQ(bad, testsupport::ReadAll(badPath));
}

} // namespace

} // namespace test_edit_keeps_cells
