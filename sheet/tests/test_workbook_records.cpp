// Binary workbook and sheet records built in memory, the accessors over them, and the current
// workbook slot.
#include "sheet/core/workbook/workbook-slot.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/formats/xls-workbook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Memory callbacks that count live blocks and fail every allocation from failAt on (1-based).
struct CountingPool {
    xls_pool pool{};
    long live = 0;
    int calls = 0;
    int failAt = 0;
    CountingPool() {
        // Every callback gets this address back as its id, so a CountingPool has to stay where it
        // was built while a workbook uses its callbacks.
        pool.mem.mem_ident = this;
        pool.mem.alloc = [](void* id, size_t size) -> void* {
            auto* self = static_cast<CountingPool*>(id);
            // The short circuit means calls advances only while failAt is set: with failAt 0
            // nothing fails and the count stands still. Once reached, the limit holds for later
            // allocations too.
            if (self->failAt && ++self->calls >= self->failAt)
                return nullptr;
            ++self->live;
            return std::malloc(size);
        };
        pool.mem.free = [](void* id, void* block) {
            // Freeing null is allowed and was never counted, so it must not lower live.
            if (block)
                --static_cast<CountingPool*>(id)->live;
            std::free(block);
        };
        // One block replaces another, so live stays as it is; resizing neither counts towards
        // failAt nor fails by it.
        pool.mem.realloc = [](void*, void* block, size_t size) { return std::realloc(block, size); };
        pool.mem.available = [](void*) -> size_t { return 4194304; };
    }
};

// Copies the text through the workbook's own callbacks, since xls_close later gives it back
// through them and live must end at 0. The size includes the terminator: "Rate" takes (4 + 1) * 2
// = 10 bytes.
uint16_t* WbText(xls_file* wb, const char16_t* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    auto* t = static_cast<uint16_t*>(wb->pool.mem.alloc(wb->pool.mem.mem_ident, (n + 1) * 2));
    for (size_t i = 0; i <= n; ++i)
        t[i] = uint16_t(s[i]);
    return t;
}

TEST(WorkbookRecords, NullAndForeignHandlesAnswerNone) {
    xls_file package{};
    package.form = XLS_FORM_PACKAGE;
    xls_sheet_t packageSheet{};
    packageSheet.form = XLS_FORM_PACKAGE;
    packageSheet.workbook = &package;
    uint16_t text[] = {'a', 0};
    EXPECT_EQ(xls_wb_from_sheet(nullptr), nullptr);
    EXPECT_EQ(xls_wb_from_sheet(&packageSheet), nullptr);
    EXPECT_EQ(xls_pool_from_wb(nullptr), nullptr);
    EXPECT_EQ(xls_pool_from_wb(&package), nullptr);
    EXPECT_EQ(xls_named_get_by_index(nullptr, 1), nullptr);
    EXPECT_EQ(xls_shared_expr_get(xls_apos_sheet{nullptr, {0, 0}}), nullptr);
    EXPECT_EQ(xls_shared_expr_get(xls_apos_sheet{&packageSheet, {0, 0}}), nullptr);
    EXPECT_FALSE(xls_is_sst_str(nullptr, text));
    xls_close(nullptr);
    // The record lives on the stack and has no pool, so closing it must free nothing.
    xls_close(&package);
}

TEST(WorkbookRecords, SheetsNamesAndSharedFormulasAreOwnedAndFreed) {
    CountingPool cp;
    xls_file* wb = nullptr;
    ASSERT_EQ(xls_wb_create(&cp.pool, &wb), kResultOk);
    // Compared by mem_ident, which holds whether the workbook keeps the caller's pool or a copy of
    // it.
    EXPECT_EQ(xls_pool_from_wb(wb)->mem.mem_ident, &cp);
    xls_sheet_t* first = nullptr;
    xls_sheet_t* second = nullptr;
    uint16_t name1[] = {'O', 'n', 'e', 0};
    ASSERT_EQ(xls_wb_add_sheet(wb, name1, &first), kResultOk);
    ASSERT_EQ(xls_wb_add_sheet(wb, nullptr, &second), kResultOk);
    EXPECT_EQ(xls_wb_from_sheet(first), wb);
    EXPECT_EQ(xls_wb_from_sheet(second), wb);
    // The name has to be a copy, because name1 is an array local to this test.
    EXPECT_NE(first->name, name1);
    EXPECT_EQ(first->name[2], 'e');

    // Names: a parsed one, a raw one, a parsed one whose expression uses name 1.
    xls_name_entry entry{};
    entry.kind = XLS_NAME_PARSED;
    entry.text = WbText(wb, u"Rate");
    entry.expr.count = 1;
    entry.expr.nodes = expr_create();
    expr_set_ptg_num(entry.expr.nodes, 0.5);
    // From here the workbook owns the text and the nodes; the test frees neither, and the closing
    // live count covers the text.
    ASSERT_EQ(xls_wb_add_name(wb, &entry), kResultOk);
    xls_name_entry raw{};
    raw.kind = XLS_NAME_RAW;
    raw.record_pos = 1234;
    ASSERT_EQ(xls_wb_add_name(wb, &raw), kResultOk);
    xls_name_entry user{};
    user.kind = XLS_NAME_PARSED;
    user.sheet = first;
    user.text = WbText(wb, u"Twice");
    user.expr.count = 1;
    user.expr.nodes = expr_create();
    expr_set_name(user.expr.nodes, 1, nullptr);
    ASSERT_EQ(xls_wb_add_name(wb, &user), kResultOk);

    struct Case {
        uint32_t number;
        const char16_t* text;
    };
    // Numbers start at 1 in the order of adding. 0 and 4 lie just outside the three names, 2 is
    // the raw one, which takes a number but is not handed out, and 0xFFFFFFFF is what 0 - 1 wraps
    // to.
    for (Case c : {Case{0, nullptr}, Case{1, u"Rate"}, Case{2, nullptr}, Case{3, u"Twice"},
                   Case{4, nullptr}, Case{0xFFFFFFFF, nullptr}}) {
        xls_name_entry* got = xls_named_get_by_index(wb, c.number);
        if (!c.text) {
            EXPECT_EQ(got, nullptr) << c.number;
            continue;
        }
        ASSERT_NE(got, nullptr) << c.number;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(got->text)), c.text);
    }
    // Binding after the names were read: name 3's node now points at name 1's record, whose
    // expression the node answers; an unknown index binds to null.
    xls_name_entry* twice = xls_named_get_by_index(wb, 3);
    packed_expr_update_named_expr_pointers(wb, &twice->expr);
    EXPECT_EQ(twice->expr.nodes[0].u.name.record, xls_named_get_by_index(wb, 1));
    EXPECT_EQ(expr_name_expr(&twice->expr.nodes[0]), &xls_named_get_by_index(wb, 1)->expr);
    // Number 2 is the raw name, so the lookup gives null; binding again must overwrite the pointer
    // to name 1 left by the first call.
    twice->expr.nodes[0].u.name.index = 2;
    packed_expr_update_named_expr_pointers(wb, &twice->expr);
    EXPECT_EQ(twice->expr.nodes[0].u.name.record, nullptr);
    EXPECT_EQ(expr_name_expr(&twice->expr.nodes[0]), nullptr);

    // Shared formulas: record addresses stay put across block growth; lookups go in record
    // order, arrays by their first cell, any record by its host cell.
    xls_shared_expr* kept = nullptr;
    for (int i = 0; i < 2500; ++i) {
        xls_shared_expr sh{};
        // Only record 7 is an array, so only its first cell, row 1007 column 2, may find a record.
        sh.kind = i == 7 ? uint32_t(XLS_SHARED_IS_ARRAY) : 0u;
        sh.first_row = uint16_t(1000 + i);
        sh.first_col = 2;
        sh.last_row = uint16_t(1000 + i);
        sh.last_col = 4;
        sh.host_row = uint16_t(i);
        sh.host_col = 1;
        sh.expr.count = 1;
        sh.expr.nodes = expr_create();
        // This string comes from the C heap and not from cp, so the live count does not include
        // it.
        expr_set_ptg_string(sh.expr.nodes, static_cast<uint16_t*>(std::calloc(1, 2)));
        xls_shared_expr* stored = nullptr;
        ASSERT_EQ(xls_sheet_add_shared_expr(first, &sh, &stored), kResultOk);
        // Record 1's address is taken early and compared after 2498 further additions.
        if (i == 1)
            kept = stored;
    }
    struct Where {
        uint16_t row;
        uint8_t col;
        int want; // host row of the expected record, -1 for none
    };
    // Hosts are rows 0 to 2499 in column 1, first cells rows 1000 to 3499 in column 2. So 1001,2
    // fails as the first cell of a record that is no array, 1,2 has a host's row but the wrong
    // column, and 2500,1 is one past the last host.
    for (Where w : {Where{1, 1, 1}, Where{2499, 1, 2499}, Where{1007, 2, 7}, Where{1001, 2, -1},
                    Where{1, 2, -1}, Where{2500, 1, -1}}) {
        xls_shared_expr* got = xls_shared_expr_get(xls_apos_sheet{first, {w.row, w.col}});
        if (w.want < 0)
            EXPECT_EQ(got, nullptr) << w.row << "," << int(w.col);
        else
            EXPECT_TRUE(got && got->host_row == w.want) << w.row << "," << int(w.col);
    }
    EXPECT_EQ(xls_shared_expr_get(xls_apos_sheet{first, {1, 1}}), kept);
    // The same position on the other sheet finds nothing: records belong to one sheet.
    EXPECT_EQ(xls_shared_expr_get(xls_apos_sheet{second, {1, 1}}), nullptr);

    xls_close(wb);
    EXPECT_EQ(cp.live, 0);
}

TEST(WorkbookRecords, FailedAllocationsLeaveTheWorkbookUnchanged) {
    CountingPool cp;
    cp.failAt = 1;
    // A non-null start value shows that the failing call itself clears the output.
    xls_file* wb = reinterpret_cast<xls_file*>(uintptr_t{8});
    EXPECT_EQ(xls_wb_create(&cp.pool, &wb), kErrNoMemory);
    EXPECT_EQ(wb, nullptr);
    cp.failAt = 2; // the record, then the sheet's name fails
    // The failed attempt above already advanced calls; without the reset, creating the workbook
    // would be the allocation that fails.
    cp.calls = 0;
    ASSERT_EQ(xls_wb_create(&cp.pool, &wb), kResultOk);
    uint16_t name[] = {'S', 0};
    xls_sheet_t* sheet = reinterpret_cast<xls_sheet_t*>(uintptr_t{8});
    EXPECT_EQ(xls_wb_add_sheet(wb, name, &sheet), kErrNoMemory);
    EXPECT_EQ(sheet, nullptr);
    EXPECT_EQ(wb->sheet_info.count, 0u);
    cp.failAt = 0;
    ASSERT_EQ(xls_wb_add_sheet(wb, name, &sheet), kResultOk);
    // The shared-formula block comes through the workbook's callbacks too.
    cp.failAt = cp.calls + 1;
    // calls stood still while failAt was 0, so calls + 1 picks the very next allocation. The
    // record has no nodes, so its refusal leaves the test nothing to free.
    xls_shared_expr sh{};
    EXPECT_EQ(xls_sheet_add_shared_expr(sheet, &sh, nullptr), kErrNoMemory);
    EXPECT_EQ(sheet->shared_exprs.count, 0u);
    cp.failAt = 0;
    xls_close(wb);
    EXPECT_EQ(cp.live, 0);
}

TEST(WorkbookSlot, CurrentWorkbookIsPerThreadAndRestored) {
    CountingPool cp;
    xls_file* a = nullptr;
    xls_file* b = nullptr;
    ASSERT_EQ(xls_wb_create(&cp.pool, &a), kResultOk);
    ASSERT_EQ(xls_wb_create(&cp.pool, &b), kResultOk);
    EXPECT_EQ(gdw_get_current_wb(), nullptr);
    {
        GdwCurrentWbScope outer(a);
        EXPECT_EQ(gdw_get_current_wb(), a);
        // Starts as a, so a null afterwards can only come from the other thread's read.
        xls_file* seenElsewhere = a;
        std::thread other([&] {
            seenElsewhere = gdw_get_current_wb();
            GdwCurrentWbScope inner(b);
        });
        // Joining first makes seenElsewhere settled before it is read, and ends that thread's own
        // scope over b.
        other.join();
        EXPECT_EQ(seenElsewhere, nullptr);
        EXPECT_EQ(gdw_get_current_wb(), a);
        {
            GdwCurrentWbScope inner(b);
            EXPECT_EQ(gdw_get_current_wb(), b);
        }
        // The inner scope puts back the workbook it found, not null.
        EXPECT_EQ(gdw_get_current_wb(), a);
        // A binary workbook keeps no shared strings in memory.
        uint16_t text[] = {'x', 0};
        EXPECT_FALSE(gdw_value_is_sst_str(text));
        EXPECT_FALSE(gdw_value_is_sst_str(nullptr));
    }
    EXPECT_EQ(gdw_get_current_wb(), nullptr);
    // Closed only after the scopes have ended, so the slot never names a closed workbook. Both
    // share cp, so live reaches 0 only when both are gone.
    xls_close(a);
    xls_close(b);
    EXPECT_EQ(cp.live, 0);
}

} // namespace
