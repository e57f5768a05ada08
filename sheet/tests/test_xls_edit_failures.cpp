// Edits of a binary workbook's stream made of several steps, with each allocation of the
// workbook's memory failing in turn: a failed edit leaves the stream sound (for comments, byte
// for byte as it was), and the same edit then goes through.
#include "xls-edit-book.h"
#include "xls-notes-fixture.h"
#include "xls-save-fixture.h"

#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-sheet-edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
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
} // namespace

} // namespace test_xls_edit_failures
