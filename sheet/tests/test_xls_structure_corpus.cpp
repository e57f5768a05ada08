// Rows, columns and a sheet inserted and deleted in every workbook of the corpus that opens
// unlocked: each edit either goes through or is refused with one of its codes, the stream
// checker runs clean after every one, and the edited stream opens again.
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-sheet-edit.h"
#include "sheet/formats/xls-sheet-view.h"
#include "sheet/formats/xls-structure.h"
#include "xls-book-fixture.h"
#include "xls-save-fixture.h"

#include "testsupport/corpus.h"
#include "testsupport/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_xls_structure_corpus {

namespace xlsstructcorpus {

struct FileBook {
    CountingMem mem;
    VFile file;
    xls_pool pool{};
    xls_file* wb = nullptr;
    ResultCode rc = 0;
    explicit FileBook(const std::string& path) {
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
    ~FileBook() {
        xls_close(wb);
        EXPECT_EQ(mem.live, 0);
        (void)file.Close(); // read only
    }
};

xlsbook::Bytes StreamOf(xls_file* wb) {
    const zuv_io* io = wb->book->io;
    xlsbook::Bytes out(io->get_size(io->ctx));
    ResultCode err = 0;
    if (!out.empty()) {
        EXPECT_EQ(io->read(io->ctx, out.data(), uint32_t(out.size()), 0, &err), out.size());
    }
    return out;
}

bool Refusal(ResultCode rc) {
    // Cells, comments or merged ranges at the sheet's edge; a formula the edit cannot follow.
    return rc == kErrCellsOffSheet || rc == kErrFailed;
}

} // namespace xlsstructcorpus

using namespace xlsstructcorpus;

TEST(XlsStructureCorpus, EditsKeepEveryWorkbookStreamConsistent) {
    namespace fs = std::filesystem;
    xls_func_library_install();
    uint32_t edited = 0;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
        if (!entry.is_regular_file() || entry.path().extension() != ".xls")
            continue;
        const std::string name = entry.path().filename().string();
        FileBook book(entry.path().string());
        if (book.rc != 0)
            continue; // the open corpus test checks why
        SCOPED_TRACE(name);
        xls_file* wb = book.wb;
        uint32_t unsupported = 0;
        (void)xls_unsupported_cells(wb, &unsupported);
        xls_sheet_t* sheet = nullptr;
        for (uint32_t i = 0; i < xls_sheet_count(wb) && !sheet; ++i)
            if (xls_sheet_type(xls_sheet_handle(wb, i)) == XLS_SHEET_WORKSHEET)
                sheet = xls_sheet_handle(wb, i);
        if (!sheet)
            continue;
        if (unsupported != 0) {
            EXPECT_EQ(kErrXlsUnsupported, xls_sheet_insertrows(sheet, 0, 1, nullptr));
            continue;
        }
        struct Step {
            const char* what;
            ResultCode (*edit)(xls_sheet_t*);
        };
        const Step steps[] = {
            {"2 rows at 3", [](xls_sheet_t* s) { return xls_sheet_insertrows(s, 2, 2, nullptr); }},
            {"a column at B",
             [](xls_sheet_t* s) { return xls_sheet_insertcols(s, 1, 1, nullptr); }},
            {"rows 2 to 4", [](xls_sheet_t* s) { return xls_sheet_deleterows(s, 1, 3, nullptr); }},
            {"column A", [](xls_sheet_t* s) { return xls_sheet_deletecols(s, 0, 1, nullptr); }},
            {"a row at the top",
             [](xls_sheet_t* s) { return xls_sheet_insertrows(s, 0, 1, nullptr); }},
        };
        for (const Step& step : steps) {
            const ResultCode rc = step.edit(sheet);
            EXPECT_TRUE(rc == kResultOk || Refusal(rc)) << step.what << ": " << std::hex << rc;
            EXPECT_EQ("", xlsbook::StreamProblem(wb)) << step.what;
        }
        // A sheet goes when another visible worksheet stays.
        uint32_t visible = 0;
        for (uint32_t i = 0; i < xls_sheet_count(wb); ++i) {
            const xls_sheet_t* s = xls_sheet_handle(wb, i);
            visible += s->type == XLS_SHEET_WORKSHEET && s->visibility == XLS_SHEET_VISIBLE;
        }
        const uint32_t sheets = xls_sheet_count(wb);
        if (sheets > 1 && visible > 1) {
            const ResultCode rc = xls_sheet_delete(wb, sheet, nullptr);
            EXPECT_TRUE(rc == kResultOk || rc == kErrFailed) << std::hex << rc;
            if (rc == kResultOk) {
                EXPECT_EQ(sheets - 1, xls_sheet_count(wb));
            }
            EXPECT_EQ("", xlsbook::StreamProblem(wb)) << "sheet deleted";
        }
        ++edited;
        // What the edits left opens again (the cells themselves are written by a save); an
        // encrypted stream reads here decrypted, which no reader opens.
        if (wb->book->encrypted)
            continue;
        const uint32_t left = xls_sheet_count(wb);
        xlsbook::Opened again(xlsbook::Workbook(StreamOf(wb)), nullptr,
                              XLS_OPEN_READ_SHEETS | XLS_OPEN_NO_RECALC);
        EXPECT_EQ(0u, again.rc);
        if (again.rc == 0) {
            EXPECT_EQ(left, xls_sheet_count(again.wb));
        }
    }
    EXPECT_GT(edited, 50u);
}

// A workbook whose first sheet keeps its MERGEDCELLS before WINDOW2 (and has no INDEX): its
// merged ranges are read where they are, in record order.
TEST(XlsStructureCorpus, MergedRangesBeforeWindow2AreRead) {
    FileBook b(testsupport::CorpusPath("poi/spreadsheet/bug69021.xls"));
    ASSERT_EQ(b.rc, 0u);
    xls_simple_array merged{};
    ASSERT_EQ(xls_get_merged_cells(xls_sheet_handle(b.wb, 0), &merged), 0u);
    std::string ranges;
    const auto* r = static_cast<const cell_rect_t*>(merged.data);
    for (uint32_t i = 0; i < merged.count; ++i)
        ranges += std::to_string(r[i].first_row) + "," + std::to_string(r[i].first_col) + ":" +
                  std::to_string(r[i].last_row) + "," + std::to_string(r[i].last_col) + " ";
    std::free(merged.data);
    EXPECT_EQ(ranges, "0,5:1,5 0,4:1,4 0,3:1,3 0,2:1,2 0,1:1,1 0,0:1,0 ");
}

// A workbook whose link table names other workbooks beside its own sheets, and whose formulas
// already hold deleted references naming its second sheet: once that sheet is deleted, those
// references name no sheet, the workbook saves, and the saved file reopens to the same cells.
TEST(XlsStructureCorpus, DeletedReferencesNamingADeletedSheetSave) {
    xlsbook::MemStore dest; // the workbook goes on on the saved file
    xlsbook::Opened book(testsupport::ReadAll<xlsbook::Bytes>(
        testsupport::CorpusPath("poi/spreadsheet/ex45978-extraLinkTableSheets.xls")));
    ASSERT_EQ(book.rc, 0u);
    ASSERT_EQ(xls_sheet_count(book.wb), 2u);
    ASSERT_EQ(xls_sheet_delete(book.wb, xls_sheet_handle(book.wb, 1), nullptr), 0u);
    const std::string before = xlssave_test::Snapshot(book.wb);
    EXPECT_NE(before.find("#REF!"), std::string::npos) << before;
    ASSERT_EQ(xlssave_test::SaveTo(book.wb, dest), 0u);
    EXPECT_EQ(xlsbook::StreamProblem(book.wb), "");
    xlsbook::Opened again(dest.bytes);
    ASSERT_EQ(again.rc, 0u);
    EXPECT_EQ(xls_sheet_count(again.wb), 1u);
    EXPECT_EQ(xlssave_test::Snapshot(again.wb), before);
    if (const char* keep = std::getenv("DUMP_SAVED"))
        testsupport::WriteAll(keep, dest.bytes);
}

} // namespace test_xls_structure_corpus
