// Edits of a binary workbook's stream made of several steps, with each allocation of the
// workbook's memory failing in turn: a failed edit leaves the stream sound (for comments, byte
// for byte as it was), and the same edit then goes through.
#include "package-book.h"
#include "value-test-support.h"
#include "xls-edit-book.h"
#include "xls-notes-fixture.h"
#include "xls-save-fixture.h"

#include "sheet/core/base/config.h"
#include "sheet/core/workbook/cells-checkpoint.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-sheet-edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace test_xls_edit_failures {

namespace {

using xlsbook::Bytes;
using xlsedit::EditBook;

// Two sheets, so that records put into the first move the second's BOF and its BOUNDSHEET
// is rewritten.
xlsbook::BookLayout TwoSheets() {
    xlsbook::BookLayout l = xlsedit::WithFourFonts();
    l.sheets = {"Sheet1", "Sheet2"};
    return l;
}

// The comments of B2 and D5 ("<none>" where there is none).
std::string Comments(EditBook& b) {
    std::string out;
    for (const auto& [col, row] : {std::pair{1u, 1u}, std::pair{3u, 4u}}) {
        const std::u16string text = xlsnotes::Text(b.sheet(), col, row);
        out += std::string(text.begin(), text.end()) + "|";
    }
    return out;
}

ResultCode Comment(EditBook& b, uint32_t col, uint32_t row, const std::u16string& text) {
    return xlsnotes::SetComment(b.sheet(), col, row, text);
}

struct Case {
    const char* what;
    std::function<void(EditBook&)> prepare;
    std::function<ResultCode(EditBook&)> op;
    const char* after; // Comments() once the edit went through
};

TEST(XlsEditFailures, ACommentEditFailingAtAnyAllocationChangesNothing) {
    const Case cases[] = {
        {"the sheet's first comment (a new drawing and drawing group)",
         [](EditBook& b) { ASSERT_EQ(kResultOk, b.Put("B2", u"7")); },
         [](EditBook& b) { return Comment(b, 1, 1, u"first"); }, "first|<none>|"},
        {"a second comment in the sheet's drawing",
         [](EditBook& b) {
             ASSERT_EQ(kResultOk, b.Put("B2", u"7"));
             ASSERT_EQ(kResultOk, b.Put("D5", u"x"));
             ASSERT_EQ(kResultOk, Comment(b, 1, 1, u"first"));
         },
         [](EditBook& b) { return Comment(b, 3, 4, u"second, longer than the first"); },
         "first|second, longer than the first|"},
        {"a comment replaced",
         [](EditBook& b) {
             ASSERT_EQ(kResultOk, b.Put("B2", u"7"));
             ASSERT_EQ(kResultOk, Comment(b, 1, 1, u"old"));
         },
         [](EditBook& b) { return Comment(b, 1, 1, u"new text"); }, "new text|<none>|"},
        {"a comment deleted beside another",
         [](EditBook& b) {
             ASSERT_EQ(kResultOk, b.Put("B2", u"7"));
             ASSERT_EQ(kResultOk, b.Put("D5", u"x"));
             ASSERT_EQ(kResultOk, Comment(b, 1, 1, u"first"));
             ASSERT_EQ(kResultOk, Comment(b, 3, 4, u"second"));
         },
         [](EditBook& b) { return xls_delete_cell_comment(b.sheet(), 1, 1); }, "<none>|second|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int failed = 0;
        bool finished = false;
        for (int n = 1; n < 2000 && !finished; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            EditBook book(TwoSheets());
            ASSERT_NO_FATAL_FAILURE(c.prepare(book));
            const Bytes before = book.Stream();
            const std::string comments = Comments(book);
            // From allocation n on every one fails: taking the edit back needs none.
            CountingMem& mem = book.opened->mem;
            mem.failAt = mem.calls + n;
            mem.persistent = true;
            const ResultCode rc = c.op(book);
            finished = mem.calls < mem.failAt;
            mem.failAt = 0;
            mem.persistent = false;
            ASSERT_EQ("", book.Problem());
            if (rc != kResultOk) {
                ++failed;
                EXPECT_EQ(kErrNoMemory, rc);
                ASSERT_TRUE(before == book.Stream()) << "a failed edit changed the stream";
                EXPECT_EQ(comments, Comments(book));
                ASSERT_EQ(kResultOk, c.op(book)) << "again";
                ASSERT_EQ("", book.Problem());
            }
            EXPECT_EQ(c.after, Comments(book));
        }
        EXPECT_TRUE(finished);
        // The edits allocate at many points, each met.
        EXPECT_GT(failed, 5);
    }
}

// A value in a row that has no ROW record yet: the ROW, its block and the INDEX are written in
// several steps and the positions moved. A failed write leaves a stream the checker accepts and
// the cells as they were (an empty ROW record may stay); the write then goes through.
TEST(XlsEditFailures, AValueInANewRowFailingAtAnyAllocationKeepsTheStreamSound) {
    struct RowCase {
        const char* what;
        const char* prepare; // cells written first ("" none)
        const char* cell;
    } cases[] = {
        {"the sheet's first row", "", "C3"},
        {"a row in the block of another", "A2", "A20"},
        {"a row blocks past the last", "A2", "B300"},
        {"a whole block above the first", "A70", "A6"},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.what);
        int failed = 0;
        bool finished = false;
        for (int n = 1; n < 2000 && !finished; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            EditBook book(TwoSheets());
            if (*c.prepare)
                ASSERT_EQ(kResultOk, book.Put(c.prepare, u"1"));
            ASSERT_EQ(kResultOk, book.Put("B2", u"2", 1));
            CountingMem& mem = book.opened->mem;
            mem.failAt = mem.calls + n;
            const ResultCode rc = book.Put(c.cell, u"42");
            finished = mem.calls < mem.failAt;
            mem.failAt = 0;
            ASSERT_EQ("", book.Problem());
            if (rc != kResultOk) {
                ++failed;
                EXPECT_TRUE(std::isnan(book.Num(c.cell)));
                ASSERT_EQ(kResultOk, book.Put(c.cell, u"42")) << "again";
                ASSERT_EQ("", book.Problem());
            }
            EXPECT_EQ(42, book.Num(c.cell));
            EXPECT_EQ(2, book.Num("B2", 1));
            if (*c.prepare)
                EXPECT_EQ(1, book.Num(c.prepare));
        }
        EXPECT_TRUE(finished);
        EXPECT_GT(failed, 0);
    }
}

// Rows, columns and sheets inserted or deleted with each allocation failing in turn (and every
// one after it: taking the edit back needs none). The cells move, formulas of both sheets are
// rewritten, the dependency list is rebuilt and the stream's ROW, INDEX, BOUNDSHEET and
// DIMENSIONS records change: a failed edit leaves the stream byte for byte and the cells and
// formulas as they were, and the same edit then goes through to what it gives unhindered.
// Failure points past the first 48 are sampled unless OSTX_EDIT_FAILURES_ALL is set.
TEST(XlsEditFailures, AStructuralEditFailingAtAnyAllocationChangesNothing) {
    const auto prepare = [](EditBook& b) {
        // The first cells sit in row 40, a row block's ninth row (blocks hold 32 rows).
        ASSERT_EQ(kResultOk, b.Put("A40", u"3"));
        ASSERT_EQ(kResultOk, b.Put("B41", u"=A40*2"));
        ASSERT_EQ(kResultOk, b.Put("C42", u"text"));
        ASSERT_EQ(kResultOk, b.Put("D75", u"=SUM(A40:B41)"));
        ASSERT_EQ(kResultOk, b.Put("A1", u"=Sheet1!A40+Sheet1!D75", 1));
        ASSERT_EQ(kResultOk, b.Put("B2", u"7", 1));
    };
    using Op = std::function<ResultCode(EditBook&)>;
    const struct {
        const char* what;
        Op op;
    } cases[] = {
        {"rows inserted among the cells",
         [](EditBook& b) { return xls_sheet_insertrows(b.sheet(), 40, 2, nullptr); }},
        {"rows inserted above the first row, inside its block",
         [](EditBook& b) { return xls_sheet_insertrows(b.sheet(), 4, 3, nullptr); }},
        {"rows deleted under a formula's reference",
         [](EditBook& b) { return xls_sheet_deleterows(b.sheet(), 39, 1, nullptr); }},
        {"columns inserted",
         [](EditBook& b) { return xls_sheet_insertcols(b.sheet(), 1, 2, nullptr); }},
        {"columns deleted",
         [](EditBook& b) { return xls_sheet_deletecols(b.sheet(), 0, 1, nullptr); }},
        {"the sheet other formulas refer to deleted",
         [](EditBook& b) { return xls_sheet_delete(b.wb(), b.sheet(0), nullptr); }},
        {"the last sheet deleted",
         [](EditBook& b) { return xls_sheet_delete(b.wb(), b.sheet(1), nullptr); }},
    };
    const bool all = std::getenv("OSTX_EDIT_FAILURES_ALL") != nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected;
        {
            EditBook book(TwoSheets());
            ASSERT_NO_FATAL_FAILURE(prepare(book));
            ASSERT_EQ(kResultOk, c.op(book));
            ASSERT_EQ("", book.Problem());
            expected = xlssave_test::Snapshot(book.wb());
        }
        int failed = 0;
        bool finished = false;
        for (int n = 1; n < 5000 && !finished; n += (all || n < 48) ? 1 : 9) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            EditBook book(TwoSheets());
            ASSERT_NO_FATAL_FAILURE(prepare(book));
            const Bytes before = book.Stream();
            const std::string cells = xlssave_test::Snapshot(book.wb());
            CountingMem& mem = book.opened->mem;
            mem.failAt = mem.calls + n;
            mem.persistent = true;
            const ResultCode rc = c.op(book);
            finished = mem.calls < mem.failAt;
            mem.failAt = 0;
            mem.persistent = false;
            ASSERT_EQ("", book.Problem());
            if (rc != kResultOk) {
                ++failed;
                ASSERT_TRUE(before == book.Stream()) << "a failed edit changed the stream";
                ASSERT_EQ(cells, xlssave_test::Snapshot(book.wb()));
                ASSERT_EQ(kResultOk, c.op(book)) << "again";
                ASSERT_EQ("", book.Problem());
            }
            ASSERT_EQ(expected, xlssave_test::Snapshot(book.wb()));
        }
        EXPECT_TRUE(finished);
        EXPECT_GT(failed, 10);
    }
}

// A binary workbook that pages its cells under a budget: 2,000 numbers below the cells the
// edits work on, and a budget that keeps few pages in memory, too small for a copy of the
// records (what structural edits took before). The swap file is in memory; its writes and the
// workbook's allocations fail on demand, each failure lasting (taking an edit back needs
// neither).
struct PagedBook {
    gdw_file_configuration* config = nullptr;
    gdw_budget_mem_t bm;
    xlsbook::MemStore store;
    xlsbook::MemStore swapStore;
    zuv_io swapIo{};
    xls_pool pool{};
    xls_file* wb = nullptr;
    // The workbook's memory once FailFrom installed it: bm.mem behind a failing layer.
    zuv_mem inner{};
    int calls = 0;
    int failAt = 0;
    int writes = 0;
    int failWrite = 0;

    static constexpr uint32_t kFillerRows = 500;
    static constexpr uint32_t kFillerCols = 4;

    PagedBook() : store(Stream()) {
        EXPECT_EQ(kResultOk, gdw_config_get_new_configuration(&config));
        config->cell_paging = 1;
        gdw_config_set_active_configuration(config);
        gdw_budget_mem_init(&bm, 0);
        swapIo = swapStore.io;
        swapIo.ctx = this;
        swapIo.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto* self = static_cast<PagedBook*>(ctx);
            return self->swapStore.io.read(&self->swapStore, buf, len, off, err);
        };
        swapIo.write = [](void* ctx, const void* data, uint32_t len, uint32_t off,
                          ResultCode* err) -> uint32_t {
            auto* self = static_cast<PagedBook*>(ctx);
            ++self->writes;
            if (self->failWrite && self->writes >= self->failWrite) {
                *err = kErrFileDiskFull;
                return 0;
            }
            return self->swapStore.io.write(&self->swapStore, data, len, off, err);
        };
        swapIo.get_size = [](void* ctx) {
            auto* self = static_cast<PagedBook*>(ctx);
            return self->swapStore.io.get_size(&self->swapStore);
        };
        swapIo.change_size = [](void* ctx, uint32_t size) {
            auto* self = static_cast<PagedBook*>(ctx);
            return self->swapStore.io.change_size(&self->swapStore, size);
        };
        pool.mem = bm.mem;
        pool.io = store.io;
        pool.swap_io = &swapIo;
        EXPECT_EQ(kResultOk,
                  xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr));
        // Records wait in the swap file's memory a few at a time, so that an edit's records
        // reach the store in many writes, each of which may fail.
        if (wb && wb->cells && wb->cells->swap) {
            wb->cells->swap->tail_limit = 512;
            wb->cells->swap->window_limit = 1024;
        }
    }
    ~PagedBook() {
        if (inner.alloc)
            xls_pool_from_wb(wb)->mem = inner;
        xls_close(wb);
        gdw_config_set_active_configuration(nullptr);
        gdw_config_release_configuration(&config);
    }
    PagedBook(const PagedBook&) = delete;
    PagedBook& operator=(const PagedBook&) = delete;

    static xlsbook::Bytes Stream() {
        xlsbook::BookLayout l = TwoSheets();
        l.cells.resize(2);
        for (uint32_t r = 0; r < kFillerRows; ++r)
            for (uint32_t c = 0; c < kFillerCols; ++c)
                l.cells[0].push_back(xlsbook::Number(200 + r, c, double(r * kFillerCols + c)));
        return xlsbook::Workbook(xlsbook::Stream(l));
    }
    xls_sheet_t* sheet(int i = 0) const { return xls_sheet_handle(wb, i); }

    ResultCode Put(const std::string& a1, const std::u16string& text, int sheetIndex = 0) {
        const cell_t at = evaltest::At(a1);
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        if (text[0] == u'=') {
            xls_parser_error_t error{};
            xls_packed_expr_t packed{};
            const std::u16string z = text.substr(1) + u'\0';
            EXPECT_EQ(kResultOk, xls_parser(reinterpret_cast<const uint16_t*>(z.c_str()), nullptr,
                                            sheet(sheetIndex), at.col, at.row, &error, &packed));
            xls_create_expr_value(&info.value, &packed, nullptr);
        } else {
            xls_value_double(&info.value, std::stod(std::string(text.begin(), text.end())));
        }
        const ResultCode rc =
            xls_write_cell(sheet(sheetIndex), uint32_t(at.col), uint32_t(at.row), &info, nullptr);
        xls_free_value(&info.value);
        return rc;
    }

    /// Records of every sheet.
    uint64_t Records() {
        uint64_t n = 0;
        for (uint32_t i = 0; i < xls_sheet_count(wb); ++i)
            n += gdw_cell_cache_count(xls_sheet_cell_info_array(sheet(int(i))));
        return n;
    }
    /// From now on the budget holds what the workbook holds with `pages` pages in memory, and
    /// `slack` bytes besides.
    void Squeeze(uint32_t pages, size_t slack) {
        gdw_cell_cache_master_t* master = xls_sheet_cell_info_array(sheet())->master;
        ASSERT_NE(nullptr, master);
        while (master->resident > pages)
            ASSERT_EQ(kResultOk, gdw_cell_cache_master_page_out_one(master));
        bm.budget = bm.held + slack;
    }
    /// Every allocation of the workbook from the nth on fails (0: none).
    void FailFrom(int n) {
        xls_pool* p = xls_pool_from_wb(wb);
        if (!inner.alloc) {
            inner = p->mem;
            p->mem.mem_ident = this;
            p->mem.alloc = [](void* id, size_t size) -> void* {
                auto* self = static_cast<PagedBook*>(id);
                if (self->Fails())
                    return nullptr;
                return self->inner.alloc(self->inner.mem_ident, size);
            };
            p->mem.realloc = [](void* id, void* block, size_t size) -> void* {
                auto* self = static_cast<PagedBook*>(id);
                if (self->Fails())
                    return nullptr;
                return self->inner.realloc(self->inner.mem_ident, block, size);
            };
            p->mem.free = [](void* id, void* block) {
                auto* self = static_cast<PagedBook*>(id);
                self->inner.free(self->inner.mem_ident, block);
            };
            p->mem.available = [](void* id) {
                auto* self = static_cast<PagedBook*>(id);
                return self->inner.available(self->inner.mem_ident);
            };
        }
        calls = 0;
        failAt = n;
    }
    bool Fails() { return failAt && ++calls >= failAt; }
};

// The lines of two snapshots that differ (a paged workbook's snapshot runs to thousands).
std::string Differences(const std::string& want, const std::string& got) {
    std::istringstream a(want), b(got);
    std::string out, x, y;
    while (std::getline(a, x) && std::getline(b, y))
        if (x != y)
            out += "- " + x + "\n+ " + y + "\n";
    return out;
}

// The structural edits of the test above on a workbook that pages its cells, with each
// allocation and then each swap-file write failing in turn: a failed edit leaves the stream
// byte for byte and the cells as they were, and the same edit then goes through.
TEST(XlsEditFailures, AStructuralEditOfAPagedWorkbookFailingAtAnyPointChangesNothing) {
    const auto prepare = [](PagedBook& b) {
        ASSERT_EQ(kResultOk, b.Put("A40", u"3"));
        ASSERT_EQ(kResultOk, b.Put("B41", u"=A40*2"));
        ASSERT_EQ(kResultOk, b.Put("D75", u"=SUM(A40:B41)+SUM(A201:D500)"));
        ASSERT_EQ(kResultOk, b.Put("A1", u"=Sheet1!A40+Sheet1!D75+Sheet1!C450", 1));
        ASSERT_EQ(kResultOk, b.Put("B2", u"7", 1));
        // Room for what the edit holds and a copy of the entries, not of the records.
        b.Squeeze(2, 72u << 10);
        ASSERT_GT(2 * b.Records() * sizeof(xls_cell_t), b.bm.budget);
    };
    using Op = std::function<ResultCode(PagedBook&)>;
    const struct {
        const char* what;
        Op op;
    } cases[] = {
        {"rows inserted above every cell",
         [](PagedBook& b) { return xls_sheet_insertrows(b.sheet(), 0, 2, nullptr); }},
        {"rows deleted under a formula's reference",
         [](PagedBook& b) { return xls_sheet_deleterows(b.sheet(), 39, 1, nullptr); }},
        {"the sheet other formulas refer to deleted",
         [](PagedBook& b) { return xls_sheet_delete(b.wb, b.sheet(0), nullptr); }},
    };
    const bool all = std::getenv("OSTX_EDIT_FAILURES_ALL") != nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected;
        xlsbook::Bytes before;
        std::string cells;
        {
            PagedBook book;
            ASSERT_NO_FATAL_FAILURE(prepare(book));
            before = xlsbook::StreamBytes(book.wb);
            cells = xlssave_test::Snapshot(book.wb);
            const uint64_t written = xls_sheet_cell_info_array(book.sheet())->master->pages_written;
            ASSERT_EQ(kResultOk, c.op(book));
            ASSERT_EQ("", xlsbook::StreamProblem(book.wb));
            // The pages did go out during the edit.
            EXPECT_GT(xls_sheet_cell_info_array(book.sheet())->master->pages_written, written);
            expected = xlssave_test::Snapshot(book.wb);
        }
        for (const bool writesFail : {false, true}) {
            SCOPED_TRACE(writesFail ? "swap-file writes failing" : "allocations failing");
            int failed = 0;
            bool finished = false;
            // Sampled: the first points, then every 97th allocation or 7th write.
            const int step = all ? 1 : writesFail ? 7 : 97;
            for (int n = 1; n < 20000 && !finished; n += n < 4 ? 1 : step) {
                SCOPED_TRACE(std::to_string(n));
                PagedBook book;
                ASSERT_NO_FATAL_FAILURE(prepare(book));
                if (writesFail) {
                    book.writes = 0;
                    book.failWrite = n;
                } else {
                    book.FailFrom(n);
                }
                const ResultCode rc = c.op(book);
                finished = writesFail ? book.writes < n : book.calls < n;
                book.failWrite = 0;
                book.FailFrom(0);
                ASSERT_EQ("", xlsbook::StreamProblem(book.wb));
                if (rc != kResultOk) {
                    ++failed;
                    ASSERT_TRUE(before == xlsbook::StreamBytes(book.wb))
                        << "a failed edit changed the stream";
                    ASSERT_TRUE(cells == xlssave_test::Snapshot(book.wb))
                        << Differences(cells, xlssave_test::Snapshot(book.wb));
                    ASSERT_EQ(kResultOk, c.op(book)) << "again";
                    ASSERT_EQ("", xlsbook::StreamProblem(book.wb));
                }
                ASSERT_TRUE(expected == xlssave_test::Snapshot(book.wb))
                    << "rc " << rc << "\n"
                    << Differences(expected, xlssave_test::Snapshot(book.wb));
            }
            EXPECT_TRUE(finished);
            EXPECT_GT(failed, 2);
        }
    }
}

// Each structural edit keeps the pages' records in the swap file until it is over, so a page it
// changes goes to the page's other record (left by the edit before) or the file's end. Edits that
// go through and edits whose swap-file writes fail, one after the other, read back every cell.
TEST(XlsEditFailures, RepeatedEditsOfAPagedWorkbookReadBackEveryCell) {
    PagedBook book;
    ASSERT_EQ(kResultOk, book.Put("A1", u"=SUM(A201:D700)"));
    book.Squeeze(2, 256u << 10);
    ASSERT_EQ(kResultOk, xls_sheet_insertrows(book.sheet(), 0, 1, nullptr));
    ASSERT_EQ(kResultOk, xls_sheet_insertrows(book.sheet(), 0, 1, nullptr));
    const uint64_t written = xls_sheet_cell_info_array(book.sheet())->master->pages_written;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(kResultOk, xls_sheet_insertrows(book.sheet(), 0, 1, nullptr));
        // A failed one as well: what it wrote is taken back and left for the next.
        book.writes = 0;
        book.failWrite = 4;
        EXPECT_NE(kResultOk, xls_sheet_deleterows(book.sheet(), 0, 1, nullptr));
        book.failWrite = 0;
    }
    EXPECT_NE(std::string::npos, xlssave_test::Snapshot(book.wb).find(
                                     " 8,0 xf15 ==SUM(A209:D708) -> n1999000.000000\n"));
    // Pages went out during the edits, not only at their start.
    EXPECT_GT(xls_sheet_cell_info_array(book.sheet())->master->pages_written, written + 12);
}

// A package workbook that pages its cells, with the cells PagedBook's edits work on.
struct PagedPackage : packagetest::PackageBook {
    PagedPackage() : PackageBook(packagetest::CellStore::Paged) {
        for (uint32_t r = 0; r < PagedBook::kFillerRows; ++r)
            for (uint32_t c = 0; c < PagedBook::kFillerCols; ++c) {
                xls_value_t v;
                xls_value_double(&v, double(r * PagedBook::kFillerCols + c));
                uint32_t pos = 0;
                auto_value_t held;
                EXPECT_EQ(kResultOk, gdw_find_or_insert_cell(sheet(), c, 200 + r, &v, &pos, &held));
            }
    }
    gdw_cell_cache_master_t* master() { return cache()->master; }
};

// Sheets, every cell (value, formula as text) and every name of a package workbook.
std::string PackageSnapshot(PagedPackage& b) {
    GdwCurrentWbScope current(b.wb);
    std::string out;
    for (uint32_t s = 0; s < gdw_sheet_count(b.wb); ++s) {
        xls_sheet_t* sheet = b.sheet(int(s));
        const std::u16string name = reinterpret_cast<const char16_t*>(gdw_sheet_name(sheet));
        out += "sheet " + std::string(name.begin(), name.end()) + "\n";
        gdw_cell_cache_it_t it{};
        gdw_cell_cache_init_it(xls_sheet_cell_info_array(sheet), &it);
        ResultCode rc = kResultOk;
        while (xls_cell_t* cell = gdw_cell_cache_next_cell(&it, &rc)) {
            out += " " + std::to_string(cell->row) + "," + std::to_string(cell->col) + " xf" +
                   std::to_string(cell->xf) + " " + valuetest::Describe(&cell->value);
            if (cell->value.kind == XLS_VALUE_FORMULA) {
                uint16_t* text = nullptr;
                if (xls_expr_to_input_str(sheet, int32_t(cell->row), int32_t(cell->col),
                                          &cell->value.formula.expr, &text, nullptr) == 0)
                    out += " =" + xlssave_test::Narrow(text);
                std::free(text);
            }
            out += "\n";
            gdw_cell_unpin(cell);
        }
        EXPECT_EQ(kResultOk, rc);
    }
    const uint32_t names = gdw_cache_named_exprs(b.wb)->count;
    for (uint32_t i = 1; i <= names; ++i) {
        gdw_named_expr_t* n = gdw_get_named_expr_by_index(b.wb, i);
        uint16_t* text = nullptr;
        if (n && !n->deleted &&
            xls_expr_to_input_str(b.sheet(), 0, 0, &n->expr, &text, nullptr) == 0)
            out += "name " + std::to_string(i) + " " + xlssave_test::Narrow(text) + "\n";
        std::free(text);
    }
    return out;
}

struct BudgetEdit {
    const char* what;
    std::function<ResultCode(xls_file*)> op;
};

// Each edit runs on a fresh workbook filled by `prepare`, first under no budget and then under
// budgets that keep two pages in memory and leave some bytes besides: none, one short of the
// way back's room, just that room (what the edit takes before its cells may still not fit,
// and the edit itself may run out part-way), a page more, and plenty. Under every budget the
// edit either goes through as it did unhindered or is refused with kErrNoMemory, the workbook
// as it was.
template <class Book>
void EachEditUnderEachBudget(const std::function<void(Book&)>& prepare,
                             const std::function<std::string(Book&)>& state,
                             const std::function<gdw_cell_cache_master_t*(Book&)>& master) {
    const BudgetEdit edits[] = {
        {"rows inserted",
         [](xls_file* wb) { return xls_sheet_insertrows(xls_sheet_handle(wb, 0), 0, 2, nullptr); }},
        {"rows deleted",
         [](xls_file* wb) {
             return xls_sheet_deleterows(xls_sheet_handle(wb, 0), 39, 1, nullptr);
         }},
        {"columns inserted",
         [](xls_file* wb) { return xls_sheet_insertcols(xls_sheet_handle(wb, 0), 0, 1, nullptr); }},
        {"columns deleted",
         [](xls_file* wb) { return xls_sheet_deletecols(xls_sheet_handle(wb, 0), 2, 1, nullptr); }},
        {"the sheet other formulas refer to deleted",
         [](xls_file* wb) { return xls_sheet_delete(wb, xls_sheet_handle(wb, 0), nullptr); }},
    };
    constexpr size_t page = size_t(kGdwCellsPerPage) * sizeof(xls_cell_t);
    // Bytes beyond what the workbook holds with two pages in memory: `need` times the room
    // less those pages, plus `plus`.
    const struct {
        size_t need;
        int64_t plus;
    } slacks[] = {{0, 0}, {1, -1}, {1, 0}, {1, int64_t(page)}, {0, int64_t(1) << 20}};
    for (const BudgetEdit& e : edits) {
        SCOPED_TRACE(e.what);
        std::string unhindered;
        {
            Book book;
            ASSERT_NO_FATAL_FAILURE(prepare(book));
            ASSERT_EQ(kResultOk, e.op(book.wb));
            unhindered = state(book);
        }
        int refused = 0;
        ResultCode last = kErrFailed;
        // A refused edit left the workbook as it was: the next budget tries it on the same one.
        std::unique_ptr<Book> book;
        std::string before;
        for (const auto& budget : slacks) {
            if (!book) {
                book = std::make_unique<Book>();
                ASSERT_NO_FATAL_FAILURE(prepare(*book));
                // Each snapshot pins one page at a time.
                before = state(*book);
            }
            gdw_cell_cache_master_t* m = master(*book);
            ASSERT_NE(nullptr, m);
            book->bm.budget = 0;
            while (m->resident > 2)
                ASSERT_EQ(kResultOk, gdw_cell_cache_master_page_out_one(m));
            const size_t room = size_t(CellsCheckpoint::PagedRoom(book->wb));
            ASSERT_GT(room, 2 * page) << "no swap file";
            const size_t slack = size_t(int64_t(budget.need * (room - 2 * page)) + budget.plus);
            SCOPED_TRACE("slack " + std::to_string(slack));
            book->bm.budget = book->bm.held + slack;
            last = e.op(book->wb);
            if (last == kResultOk) {
                EXPECT_TRUE(unhindered == state(*book)) << Differences(unhindered, state(*book));
                book.reset();
                continue;
            }
            ++refused;
            ASSERT_EQ(kErrNoMemory, last);
            ASSERT_TRUE(before == state(*book)) << Differences(before, state(*book));
        }
        EXPECT_GT(refused, 0) << "no budget was too tight";
        EXPECT_EQ(kResultOk, last) << "the roomiest budget refused";
    }
}

// Structural edits of a workbook that pages its cells under a budget too tight for their way
// back are refused before they change anything; under roomier ones they go through, or fail and
// change nothing. Binary workbooks: the stream byte for byte as well.
TEST(XlsEditFailures, AStructuralEditUnderAnyBudgetGoesThroughOrChangesNothing) {
    {
        SCOPED_TRACE("binary workbook");
        EachEditUnderEachBudget<PagedBook>(
            [](PagedBook& b) {
                ASSERT_EQ(kResultOk, b.Put("A40", u"3"));
                ASSERT_EQ(kResultOk, b.Put("B41", u"=A40*2"));
                ASSERT_EQ(kResultOk, b.Put("D75", u"=SUM(A40:B41)+SUM(A201:D500)"));
                ASSERT_EQ(kResultOk, b.Put("A1", u"=Sheet1!A40+Sheet1!D75", 1));
            },
            [](PagedBook& b) {
                const xlsbook::Bytes stream = xlsbook::StreamBytes(b.wb);
                return xlssave_test::Snapshot(b.wb) + "stream " +
                       std::to_string(
                           std::hash<std::string>()(std::string(stream.begin(), stream.end()))) +
                       "\n";
            },
            [](PagedBook& b) { return xls_sheet_cell_info_array(b.sheet())->master; });
    }
    {
        SCOPED_TRACE("package workbook");
        EachEditUnderEachBudget<PagedPackage>(
            [](PagedPackage& b) {
                ASSERT_EQ(kResultOk, b.Put("A40", u"3"));
                ASSERT_EQ(kResultOk, b.Put("B41", u"=A40*2"));
                ASSERT_EQ(kResultOk, b.Put("D75", u"=SUM(A40:B41)+SUM(A201:D500)"));
                ASSERT_EQ(kResultOk, b.Put("A1", u"=Sheet1!A40+Sheet1!D75", 1));
            },
            [](PagedPackage& b) { return PackageSnapshot(b); },
            [](PagedPackage& b) { return b.master(); });
    }
}

} // namespace

} // namespace test_xls_edit_failures
