// Cell edits on every .xls workbook of the corpus that opens for editing: on its first worksheet
// a number, a formula over it and a quote-prefixed text are written, a cell, a row and a column
// are formatted, a comment is set and a cell cleared. Each edit reads back as made and the
// stream checker finds every stored position still in agreement with the stream.
#include "xls-book-fixture.h"
#include "xls-notes-fixture.h"

#include "core/vfile.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-format-ops.h"

#include "testsupport/corpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace test_xls_cell_edit_corpus {

namespace {

struct CorpusBook {
    CountingMem mem;
    VFile file;
    xls_pool pool{};
    xls_file* wb = nullptr;
    ResultCode rc = 0;
    explicit CorpusBook(const std::string& path) {
        mem.available = 256u << 20;
        rc = file.Init(path.c_str());
        if (rc == 0)
            rc = file.Open(VFile::kRead);
        if (rc != 0)
            return;
        pool.mem = mem.mem;
        zuv_io_get_from_vfile(&file, &pool.io);
        rc = xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr);
    }
    ~CorpusBook() {
        xls_close(wb);
        EXPECT_EQ(mem.live, 0);
        (void)file.Close(); // read only
    }
};

xls_sheet_t* FirstWorksheet(xls_file* wb) {
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        xls_sheet_t* s = wb->sheets[i];
        if (s->book && s->book->has_substream && s->book->bof.type == kBiffBofWorksheet)
            return s;
    }
    return nullptr;
}

double Number(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    auto_value_t cell;
    EXPECT_EQ(kResultOk, xls_get_cell_value(sheet, col, row, &cell));
    return cell ? xls_value_todouble(cell.value()) : std::nan("");
}

uint16_t Weight(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    xls_read_cell_info info(XLS_READ_FONT);
    EXPECT_EQ(kResultOk, xls_read_cell(sheet, col, row, &info, nullptr));
    return info.font ? info.font->weight : 0;
}

// The edits, each followed by its check; the first failure ends the workbook's run.
void EditFirstWorksheet(xls_file* wb, xls_sheet_t* s, const std::string& name) {
    SCOPED_TRACE(name);
    // Far from the cells a corpus sheet holds, so that no array formula is in the way.
    constexpr uint32_t kCol = 240, kRow = 300;
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE;
    xls_value_double(&info.value, 1.5);
    ASSERT_EQ(kResultOk, xls_write_cell(s, kCol, kRow, &info, nullptr));
    EXPECT_EQ(1.5, Number(s, kCol, kRow));
    ASSERT_EQ("", xlsbook::StreamProblem(wb));

    xls_parser_error_t error{};
    xls_packed_expr_t packed{};
    ASSERT_EQ(kResultOk, xls_parser(reinterpret_cast<const uint16_t*>(u"IG301*2"), nullptr, s,
                                    kCol + 1, kRow + 1, &error, &packed));
    xls_create_expr_value(&info.value, &packed, nullptr);
    ASSERT_EQ(kResultOk, xls_write_cell(s, kCol + 1, kRow + 1, &info, nullptr));
    xls_free_value(&info.value);
    EXPECT_EQ(3, Number(s, kCol + 1, kRow + 1));
    xls_value_double(&info.value, 4);
    ASSERT_EQ(kResultOk, xls_write_cell(s, kCol, kRow, &info, nullptr));
    EXPECT_EQ(8, Number(s, kCol + 1, kRow + 1)) << "the formula follows its operand";

    info.flags = XLS_WRITE_VALUE | XLS_WRITE_QUOTE_PREFIX;
    xls_value_string(&info.value, ucs2_dup(reinterpret_cast<const uint16_t*>(u"0012")));
    ASSERT_EQ(kResultOk, xls_write_cell(s, kCol + 2, kRow, &info, nullptr));
    xls_free_value(&info.value);
    xls_read_cell_info prefix(XLS_READ_ALIGN);
    ASSERT_EQ(kResultOk, xls_read_cell(s, kCol + 2, kRow, &prefix, nullptr));
    EXPECT_TRUE(prefix.protection & XLS_XF_QUOTE_PREFIX);
    ASSERT_EQ("", xlsbook::StreamProblem(wb));

    xls_format_cell_p bold{};
    bold.weight = 700;
    const int32_t index = xls_sheet_index(s);
    ASSERT_EQ(
        kResultOk,
        xls_format_cell(wb, xls_sheet_apos{uint32_t(index), uint16_t(kRow), uint8_t(kCol)}, &bold));
    EXPECT_EQ(700, Weight(s, kCol, kRow));
    ASSERT_EQ(kResultOk, xls_format_row(s, kRow + 2, &bold));
    EXPECT_EQ(700, Weight(s, 3, kRow + 2));
    ASSERT_EQ(kResultOk, xls_format_column(s, kCol + 3, &bold));
    EXPECT_EQ(700, Weight(s, kCol + 3, kRow + 5));
    ASSERT_EQ("", xlsbook::StreamProblem(wb));

    // A drawing the comment writer cannot extend (pictures spread over several records) refuses
    // the comment; what was added of it goes again.
    const ResultCode comment = xlsnotes::SetComment(s, kCol, kRow + 3, u"checked");
    ASSERT_TRUE(comment == kResultOk || comment == kErrFailed) << comment;
    EXPECT_EQ(comment == kResultOk ? u"checked" : u"<none>", xlsnotes::Text(s, kCol, kRow + 3));
    ASSERT_EQ("", xlsbook::StreamProblem(wb));

    bool locked = false;
    ASSERT_EQ(kResultOk, xls_cell_locked(s, kCol, kRow, &locked));
    ASSERT_EQ(locked ? kErrLockedCell : kResultOk,
              xls_clear_cell(s, kCol, kRow, nullptr, true, true));
    EXPECT_EQ(locked ? 8 : 0, Number(s, kCol + 1, kRow + 1));
    ASSERT_EQ("", xlsbook::StreamProblem(wb));
}

TEST(XlsCellEditCorpus, EditsOfEveryEditableWorkbookKeepItsStreamSound) {
    xls_func_library_install();
    namespace fs = std::filesystem;
    uint32_t edited = 0;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
        if (!entry.is_regular_file() || entry.path().extension() != ".xls")
            continue;
        CorpusBook book(entry.path().string());
        if (book.rc != kResultOk)
            continue; // the open tests say why
        uint32_t unsupported = 0;
        (void)xls_unsupported_cells(book.wb, &unsupported);
        xls_sheet_t* sheet = FirstWorksheet(book.wb);
        // Workbooks whose formulas the engine cannot all compute are not edited (the module
        // refuses), nor are workbooks without a worksheet.
        if (unsupported || !sheet)
            continue;
        EditFirstWorksheet(book.wb, sheet, entry.path().filename().string());
        ++edited;
    }
    EXPECT_GT(edited, 150u);
}

} // namespace

} // namespace test_xls_cell_edit_corpus
