// The cell store in both modes: order, pins, paging under a budget, the swap file's records and
// its failures.
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/formats/xls-workbook.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

#include "counting-mem.h"
#include "value-test-support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace test_cell_cache {

namespace {

using valuetest::Dup;

// ---- Deep comparison of what a cell holds ----

bool SameBasic(const xls_basic_value_t& a, const xls_basic_value_t& b);
bool SameValue(const xls_value_t& a, const xls_value_t& b);

bool SameText(const uint16_t* a, const uint16_t* b) {
    if (!a || !b)
        return (!a || !a[0]) && (!b || !b[0]);
    return ucs2_cmp(a, b) == 0;
}

bool SameBasic(const xls_basic_value_t& a, const xls_basic_value_t& b) {
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case XLS_BASIC_INTEGER:
        return a.integer == b.integer;
    case XLS_BASIC_DOUBLE:
        return std::memcmp(&a.number, &b.number, 8) == 0;
    case XLS_BASIC_STRING:
        return SameText(a.string, b.string);
    case XLS_BASIC_ERROR:
        return a.error == b.error;
    case XLS_BASIC_BOOL:
        return a.boolean == b.boolean;
    case XLS_BASIC_ARRAY:
        if (a.array.rows != b.array.rows || a.array.columns != b.array.columns)
            return false;
        for (int i = 0; i < a.array.rows * a.array.columns; ++i)
            if (!SameBasic(a.array.elements[i], b.array.elements[i]))
                return false;
        return true;
    default:
        return true;
    }
}

bool SameRef(const xls_cell_ref_t& a, const xls_cell_ref_t& b) {
    return a.sheet == b.sheet && a.row == b.row && a.col == b.col && a.row_rel == b.row_rel &&
           a.col_rel == b.col_rel;
}

bool SameExpr(const xls_packed_expr_t& a, const xls_packed_expr_t& b) {
    if (a.flags != b.flags)
        return false;
    if (a.flags & XLS_EXPR_UNPARSED)
        return (a.flags & XLS_EXPR_ARRAY) ? a.text == b.text : SameText(a.text, b.text);
    if (a.count != b.count)
        return false;
    for (uint16_t i = 0; i < a.count; ++i) {
        const xls_expr_t& x = a.nodes[i];
        const xls_expr_t& y = b.nodes[i];
        if (x.op != y.op)
            return false;
        switch (x.op) {
        case XLS_OP_FUNC:
            if (x.u.func.number != y.u.func.number || x.u.func.count != y.u.func.count)
                return false;
            for (int32_t p = 0; p < x.u.func.count; ++p)
                if (expr_func_param(&a, &x, p) != expr_func_param(&a, &x, p) ||
                    expr_func_param(&a, &x, p) - a.nodes != expr_func_param(&b, &y, p) - b.nodes)
                    return false;
            break;
        case XLS_OP_CONSTANT:
            if (!SameValue(x.u.value, y.u.value))
                return false;
            break;
        case XLS_OP_CELLREF:
            if (!SameRef(x.u.cellref, y.u.cellref))
                return false;
            break;
        case XLS_OP_NAME:
            if (x.u.name.index != y.u.name.index || x.u.name.record != y.u.name.record)
                return false;
            break;
        case XLS_OP_SHARED:
            if (x.u.shared != y.u.shared)
                return false;
            break;
        case XLS_OP_BAD_AREA3D:
            if (x.u.bad_area3d.first != y.u.bad_area3d.first ||
                x.u.bad_area3d.last != y.u.bad_area3d.last)
                return false;
            break;
        default:
            if (x.op <= XLS_OP_CONCAT &&
                (x.u.binary.left != y.u.binary.left || x.u.binary.right != y.u.binary.right))
                return false;
            break;
        }
    }
    return true;
}

bool SameValue(const xls_value_t& a, const xls_value_t& b) {
    if (a.kind != b.kind)
        return false;
    if (a.kind == XLS_VALUE_FORMULA)
        return SameExpr(a.formula.expr, b.formula.expr) &&
               SameBasic(a.formula.cached, b.formula.cached);
    if (a.kind == XLS_VALUE_RANGE)
        return SameRef(a.range->first, b.range->first) && SameRef(a.range->last, b.range->last);
    return SameBasic(a.basic, b.basic);
}

// ---- Values of every kind ----

xls_sheet_t* const kOtherSheet = reinterpret_cast<xls_sheet_t*>(uintptr_t(0x123456789ABCull));

// A formula SUM-like call over 13 parameters (beyond what a node holds inline), with a
// constant, a cell reference on another sheet, a name and a string.
void MakeLongCall(xls_value_t* v, int seed) {
    dynamic_expr_t d;
    expr_d_init(&d);
    std::vector<uint16_t> params;
    for (int i = 0; i < 13; ++i) {
        uint16_t at = 0;
        ASSERT_EQ(expr_d_create(&d, i % 3 == 0 ? XLS_OP_CELLREF : XLS_OP_CONSTANT, &at), 0u);
        xls_expr_t* n = expr_d_from_idx(&d, at);
        if (i % 3 == 0) {
            xls_cell_ref_t ref{kOtherSheet, seed + i, i, 1, 0};
            expr_set_ref_family(n, &ref);
        } else if (i % 3 == 1) {
            expr_set_ptg_num(n, seed * 0.5 + i);
        } else {
            expr_set_ptg_string(n, Dup(u"s" + std::u16string(size_t(i), u'x')));
        }
        params.push_back(at);
    }
    uint16_t call = 0;
    ASSERT_EQ(expr_d_create(&d, XLS_OP_FUNC, &call), 0u);
    uint16_t* heap = static_cast<uint16_t*>(std::malloc(params.size() * 2));
    std::memcpy(heap, params.data(), params.size() * 2);
    ASSERT_EQ(expr_set_func_family(expr_d_from_idx(&d, call), 4, &heap, 13), 0u);
    xls_packed_expr_t packed{};
    ASSERT_EQ(expr_d_to_packed_expr(&packed, &d), 0u);
    xls_basic_value_t cached{};
    cached.kind = XLS_BASIC_DOUBLE;
    cached.number = seed * 1.25;
    xls_create_expr_value(v, &packed, &cached);
}

// The value of kind k (0..8) for a seed.
void MakeValue(xls_value_t* v, int kind, int seed) {
    switch (kind) {
    case 0:
        xls_value_empty(v);
        break;
    case 1:
        xls_value_long(v, -seed);
        break;
    case 2:
        xls_value_double(v, seed / 7.0);
        break;
    case 3:
        xls_value_string(v, Dup(u"text " + std::u16string(size_t(seed % 9), u'\u00e9')));
        break;
    case 4:
        xls_value_error(v, BIFF_ERR_NA);
        break;
    case 5:
        xls_value_bool(v, uint8_t(seed & 1));
        break;
    case 6: {
        ASSERT_EQ(xls_value_array(v, 2, 3), 0u);
        for (int i = 0; i < 6; ++i) {
            xls_value_t e;
            if (i == 2)
                xls_value_string(&e, Dup(u"in array"));
            else
                xls_value_double(&e, seed + i);
            ASSERT_EQ(xls_value_array_set(v, i / 3, i % 3, &e), 0u);
            xls_free_value(&e);
        }
        break;
    }
    case 7: {
        xls_range_ref_t r{{nullptr, seed, 2, 1, 0}, {kOtherSheet, seed + 5, 7, 0, 1}};
        ASSERT_EQ(xls_value_range(v, &r), 0u);
        break;
    }
    default:
        MakeLongCall(v, seed);
        break;
    }
}
constexpr int kValueKinds = 9;

// ---- Fixtures ----

// A pool over budget callbacks (0: no budget), a swap file in a scratch folder, a master.
struct PagedStore {
    testsupport::ScopedDir dir;
    gdw_budget_mem_t bm;
    xls_pool pool{};
    VFile file;
    zuv_io io{};
    swap_file_t* swap = nullptr;
    gdw_cell_cache_master_t* master = nullptr;
    gdw_cell_cache_t cache{};

    explicit PagedStore(size_t budget, bool paging = true) {
        gdw_budget_mem_init(&bm, budget);
        pool.mem = bm.mem;
        EXPECT_EQ(swap_file_open_in_folder(dir.str().c_str(), 1, &file, &io), 0u);
        EXPECT_EQ(swap_file_create(&pool, &io, &swap), 0u);
        // The pool the cache and master keep pointers to lives here, as a workbook's does.
        EXPECT_EQ(gdw_cell_cache_master_init(&pool, swap, &master), 0u);
        if (paging)
            EXPECT_EQ(gdw_cell_cache_init(&pool, master, &cache), 0u);
        else
            EXPECT_EQ(gdw_cell_cache_init(&pool, &cache), 0u);
    }
    ~PagedStore() {
        gdw_cell_cache_destroy(&cache);
        gdw_cell_cache_master_destroy(&master);
        swap_file_destroy(&swap);
        (void)file.Destroy();
    }
    PagedStore(const PagedStore&) = delete;
    PagedStore& operator=(const PagedStore&) = delete;

    ResultCode Put(uint32_t col, uint32_t row, xls_value_t* value) {
        xls_cell_t cell{};
        cell.col = col;
        cell.row = row;
        cell.xf = uint16_t(15 + col);
        cell.link = {kOtherSheet, row * 7 + col};
        cell.value = *value;
        ResultCode rc = kResultOk;
        uint32_t pos = gdw_cell_cache_find_pos(&cache, col, row, &rc);
        EXPECT_EQ(rc, 0u);
        return gdw_cell_cache_insert(&cache, pos, &cell);
    }
    ResultCode PutNumber(uint32_t col, uint32_t row, double n) {
        xls_value_t v;
        xls_value_double(&v, n);
        return Put(col, row, &v);
    }
    uint32_t InMemory() const {
        uint32_t in = 0;
        gdw_cell_cache_master_page_counts(master, &in, nullptr);
        return in;
    }
    uint32_t PagedOut() const {
        uint32_t out = 0;
        gdw_cell_cache_master_page_counts(master, nullptr, &out);
        return out;
    }
};

std::vector<std::pair<uint32_t, uint32_t>> Walk(gdw_cell_cache_t* cache, bool backwards) {
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    gdw_cell_cache_it_t it;
    gdw_cell_cache_init_it(cache, &it);
    ResultCode rc = kResultOk;
    while (xls_cell_t* c = gdw_cell_cache_search(&it, backwards, &rc)) {
        seen.emplace_back(c->row, c->col);
        gdw_cell_unpin(c);
    }
    EXPECT_EQ(rc, 0u);
    return seen;
}

// Every live cell is held by the cache alone.
void ExpectNoPins(gdw_cell_cache_t* cache) {
    for (uint32_t i = 0; i < gdw_cell_cache_count(cache); ++i) {
        xls_cell_t* c = gdw_cell_cache_access(cache, i, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->pin, 2) << "cell " << c->row << "," << c->col << " still pinned";
        gdw_cell_unpin(c);
    }
}

class CellCacheModes : public ::testing::TestWithParam<bool> {};

TEST_P(CellCacheModes, RandomInsertionsIterateInRowThenColumnOrderBothWays) {
    PagedStore s(0, GetParam());
    std::mt19937 rng(7);
    std::set<std::pair<uint32_t, uint32_t>> want;
    while (want.size() < 10000) {
        uint32_t row = rng() % 3000, col = rng() % 256;
        if (!want.insert({row, col}).second)
            continue;
        ASSERT_EQ(s.PutNumber(col, row, row * 1000.0 + col), 0u);
    }
    ASSERT_EQ(gdw_cell_cache_count(&s.cache), 10000u);
    std::vector<std::pair<uint32_t, uint32_t>> forward(want.begin(), want.end());
    EXPECT_EQ(Walk(&s.cache, false), forward);
    std::vector<std::pair<uint32_t, uint32_t>> backward(forward.rbegin(), forward.rend());
    EXPECT_EQ(Walk(&s.cache, true), backward);
    ExpectNoPins(&s.cache);
    // Each cell is found where it was put, with its own value.
    for (const auto& [row, col] : forward) {
        ResultCode rc = 1;
        auto_value_t cell(gdw_cell_cache_find_cell(&s.cache, col, row, &rc));
        ASSERT_TRUE(cell) << row << "," << col;
        EXPECT_EQ(cell->value.basic.number, row * 1000.0 + col);
    }
    ExpectNoPins(&s.cache);
}

TEST_P(CellCacheModes, FindPosOrdersByRowThenColumn) {
    PagedStore s(0, GetParam());
    ASSERT_EQ(s.PutNumber(1, 2, 1), 0u);
    ASSERT_EQ(s.PutNumber(5, 1, 2), 0u);
    ASSERT_EQ(s.PutNumber(2, 1, 3), 0u);
    std::vector<std::pair<uint32_t, uint32_t>> want{{1, 2}, {1, 5}, {2, 1}};
    EXPECT_EQ(Walk(&s.cache, false), want);
    struct Case {
        uint32_t col, row, pos;
    } cases[] = {{0, 0, 0}, {2, 1, 0}, {3, 1, 1}, {5, 1, 1}, {6, 1, 2},
                 {0, 2, 2}, {1, 2, 2}, {2, 2, 3}, {0, 9, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(gdw_cell_cache_find_pos(&s.cache, c.col, c.row, nullptr), c.pos)
            << c.row << "," << c.col;
}

TEST_P(CellCacheModes, FindCellPinsOnlyWhatItFinds) {
    PagedStore s(0, GetParam());
    ASSERT_EQ(s.PutNumber(3, 4, 1), 0u);
    ResultCode rc = 1;
    EXPECT_EQ(gdw_cell_cache_find_cell(&s.cache, 4, 3, &rc), nullptr);
    EXPECT_EQ(rc, 0u);
    xls_cell_t* c = gdw_cell_cache_find_cell(&s.cache, 3, 4, &rc);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pin, 2);
    {
        auto_cell_t a(c);
        auto_cell_t b = a; // a copy pins again
        EXPECT_EQ(c->pin, 3);
        auto_cell_t d;
        d = std::move(b);
        EXPECT_EQ(c->pin, 3);
    }
    EXPECT_EQ(c->pin, 1);
    // The prior walk from a new iterator starts at the last cell.
    ASSERT_EQ(s.PutNumber(0, 9, 2), 0u);
    gdw_cell_cache_it_t it;
    gdw_cell_cache_init_it(&s.cache, &it);
    auto_cell_t last(gdw_cell_cache_prior_cell(&it));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->row, 9u);
}

TEST_P(CellCacheModes, RemovedCellsAreGoneAndTheirValuesFreed) {
    PagedStore s(0, GetParam());
    for (uint32_t r = 0; r < 10; ++r) {
        xls_value_t v;
        xls_value_string(&v, Dup(u"row text"));
        ASSERT_EQ(s.Put(0, r, &v), 0u);
    }
    for (uint32_t r = 0; r < 10; r += 2)
        ASSERT_EQ(gdw_cell_cache_remove(&s.cache, gdw_cell_cache_find_pos(&s.cache, 0, r, nullptr)),
                  0u);
    EXPECT_EQ(gdw_cell_cache_remove(&s.cache, 99), kErrFailed);
    std::vector<std::pair<uint32_t, uint32_t>> want{{1, 0}, {3, 0}, {5, 0}, {7, 0}, {9, 0}};
    EXPECT_EQ(Walk(&s.cache, false), want);
}

TEST_P(CellCacheModes, AMovedCellIsFoundAtItsNewPlaceEvenAfterItsPageWent) {
    PagedStore s(0, GetParam());
    for (uint32_t r = 0; r < 10; ++r)
        ASSERT_EQ(s.PutNumber(0, r, r), 0u);
    // Rows 5 to 9 move down by 3, last first, as an insertion of rows does.
    for (uint32_t r = 9; r >= 5; --r)
        ASSERT_EQ(gdw_cell_cache_set_position(&s.cache, r, 0, r + 3), 0u);
    if (GetParam()) {
        ASSERT_EQ(gdw_cell_cache_master_page_out_one(s.master), 0u);
    }
    for (uint32_t r = 0; r < 13; ++r) {
        auto_cell_t c(gdw_cell_cache_find_cell(&s.cache, 0, r, nullptr));
        bool there = r < 5 || r >= 8;
        ASSERT_EQ(bool(c), there) << r;
        if (there) {
            EXPECT_EQ(c->value.basic.number, r < 5 ? r : r - 3) << r;
        }
    }
    EXPECT_EQ(gdw_cell_cache_set_position(&s.cache, 10, 0, 0), kErrFailed);
}

TEST_P(CellCacheModes, CellsMovedAcrossManyBlocksAreFoundWhereTheyWent) {
    // 3,000 cells of one column on even rows, then each moved down one row, last first: the
    // last cell of every block changes its key, and lookups must follow it.
    PagedStore s(0, GetParam());
    constexpr uint32_t kCells = 3000;
    for (uint32_t i = 0; i < kCells; ++i)
        ASSERT_EQ(s.PutNumber(0, 2 * i, i), 0u);
    for (uint32_t i = kCells; i-- > 0;)
        ASSERT_EQ(gdw_cell_cache_set_position(&s.cache, i, 0, 2 * i + 1), 0u);
    for (uint32_t i = 0; i < kCells; ++i) {
        EXPECT_EQ(gdw_cell_cache_find_pos(&s.cache, 0, 2 * i + 1, nullptr), i);
        EXPECT_EQ(gdw_cell_cache_find_pos(&s.cache, 0, 2 * i, nullptr), i);
        auto_cell_t c(gdw_cell_cache_find_cell(&s.cache, 0, 2 * i + 1, nullptr));
        ASSERT_TRUE(c) << i;
        EXPECT_EQ(c->value.basic.number, i);
    }
    EXPECT_EQ(gdw_cell_cache_find_pos(&s.cache, 0, 2 * kCells + 5, nullptr), kCells);
}

TEST_P(CellCacheModes, ColumnOrderWritesThenRemovalsKeepTheOrder) {
    // Column after column into 400 rows: every write after the first column lands inside the
    // table. Then every other column goes, then what is left, front to back.
    PagedStore s(0, GetParam());
    constexpr uint32_t kRows = 400, kCols = 12;
    for (uint32_t c = 0; c < kCols; ++c)
        for (uint32_t r = 0; r < kRows; ++r)
            ASSERT_EQ(s.PutNumber(c, r, r * 100 + c), 0u);
    std::vector<std::pair<uint32_t, uint32_t>> want;
    for (uint32_t r = 0; r < kRows; ++r)
        for (uint32_t c = 0; c < kCols; ++c)
            want.emplace_back(r, c);
    ASSERT_EQ(Walk(&s.cache, false), want);
    for (uint32_t c = 0; c < kCols; c += 2)
        for (uint32_t r = 0; r < kRows; ++r) {
            const uint32_t pos = gdw_cell_cache_find_pos(&s.cache, c, r, nullptr);
            ASSERT_EQ(gdw_cell_cache_remove(&s.cache, pos), 0u);
        }
    std::erase_if(want, [](const auto& key) { return key.second % 2 == 0; });
    ASSERT_EQ(Walk(&s.cache, true), std::vector(want.rbegin(), want.rend()));
    for (const auto& [r, c] : want) {
        auto_cell_t cell(gdw_cell_cache_find_cell(&s.cache, c, r, nullptr));
        ASSERT_TRUE(cell) << r << "," << c;
        EXPECT_EQ(cell->value.basic.number, r * 100 + c);
    }
    while (gdw_cell_cache_count(&s.cache) > 0)
        ASSERT_EQ(gdw_cell_cache_remove(&s.cache, 0), 0u);
    EXPECT_TRUE(Walk(&s.cache, false).empty());
    ASSERT_EQ(s.PutNumber(3, 3, 33), 0u);
    EXPECT_EQ(Walk(&s.cache, false), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 3}}));
}

TEST_P(CellCacheModes, CellsAtTheEdgesOfTheGridKeepTheirPlacesAndValues) {
    // The grid's corners among 3,000 cells filling many pages (every slot number in use), under
    // a budget that sends pages out: a row, column, page or slot spilling into its neighbour in
    // an entry reads another cell's record, or none, or sorts the cell elsewhere.
    const bool paging = GetParam();
    PagedStore s(paging ? 4 * 128 * sizeof(xls_cell_t) + 64 * 1024 : 0, paging);
    constexpr uint32_t kLastRow = kGdwEntryRows - 1;
    const std::pair<uint32_t, uint32_t> edges[] = {
        {kLastRow, 0xFFFF}, {0, 0xFFFF}, {kLastRow, 0}, {0, 0}, {65535, 255}, {kLastRow - 1, 1}};
    std::map<std::pair<uint32_t, uint32_t>, double> want;
    for (uint32_t i = 0; i < 3000; ++i) {
        const uint32_t row = 1 + (i * 7919) % 40000, col = 1 + i % 300;
        if (want.emplace(std::make_pair(row, col), row * 1000.0 + col).second)
            ASSERT_EQ(s.PutNumber(col, row, row * 1000.0 + col), 0u);
        if (i % 500 == 0) {
            const auto& [erow, ecol] = edges[i / 500];
            want[{erow, ecol}] = -1.0 - i;
            ASSERT_EQ(s.PutNumber(ecol, erow, -1.0 - i), 0u) << erow << "," << ecol;
        }
    }
    if (paging) {
        EXPECT_GE(s.PagedOut(), 10u);
    }
    std::vector<std::pair<uint32_t, uint32_t>> order;
    for (const auto& [key, value] : want)
        order.push_back(key);
    EXPECT_EQ(Walk(&s.cache, false), order);
    for (uint32_t pos = 0; pos < order.size(); ++pos) {
        const auto& [row, col] = order[pos];
        uint32_t r = 0, c = 0;
        ASSERT_TRUE(gdw_cell_cache_key_at(&s.cache, pos, &c, &r));
        EXPECT_EQ(std::make_pair(r, c), order[pos]);
        EXPECT_EQ(gdw_cell_cache_find_pos(&s.cache, col, row, nullptr), pos);
        auto_cell_t cell(gdw_cell_cache_access(&s.cache, pos, nullptr));
        ASSERT_TRUE(cell) << row << "," << col;
        EXPECT_EQ(cell->value.basic.number, want[order[pos]]) << row << "," << col;
    }
    // A paging entry holds no row past the grid's last (a plain store holds any); a refused cell
    // or move leaves the store as it was.
    const uint32_t n = gdw_cell_cache_count(&s.cache);
    const ResultCode past = paging ? kErrBadArgument : kResultOk;
    EXPECT_EQ(s.PutNumber(0, kGdwEntryRows, 5), past);
    EXPECT_EQ(s.PutNumber(0x10000, 0, 5), past);
    EXPECT_EQ(gdw_cell_cache_set_position(&s.cache, n - 1, 0xFFFF, kGdwEntryRows + 1), past);
    if (paging) {
        EXPECT_EQ(gdw_cell_cache_count(&s.cache), n);
        EXPECT_EQ(Walk(&s.cache, false), order);
        // The grid's last cell goes and the one before it moves into its place, every column
        // bit changing: the record it reads is still its own.
        ASSERT_EQ(gdw_cell_cache_remove(&s.cache, n - 1), 0u);
        ASSERT_EQ(gdw_cell_cache_set_position(&s.cache, n - 2, 0xFFFF, kLastRow), 0u);
        ASSERT_EQ(gdw_cell_cache_master_page_out_one(s.master), 0u);
        auto_cell_t moved(gdw_cell_cache_find_cell(&s.cache, 0xFFFF, kLastRow, nullptr));
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->value.basic.number, (want[{kLastRow, 0}]));
    }
}

// Appending in row-then-column order, with cells out of that order among them, gives the store
// that inserting each cell at its searched place gives: the same cells in the same order with
// the same records, the same rows counted as edited, and a cell at a held place refused. Under
// a budget the appends cross page and block boundaries and send pages out.
TEST_P(CellCacheModes, AppendsGiveTheStoreThatInsertsAtSearchedPlacesGive) {
    const bool paging = GetParam();
    const size_t budget = paging ? 3000 * sizeof(xls_cell_t) + 512 * 1024 : 0;
    PagedStore appended(budget, paging), inserted(budget, paging);
    struct Late {
        uint32_t after; // appended after this many cells in order
        uint32_t col, row;
    };
    // Cells in order take the even columns 0 to 38 of rows 0 to 599.
    const Late lates[] = {
        {0, 1, 0},       // before the first cell: that one then sorts before the last
        {40, 1, 2},      // between two cells of the next row, before the first of them comes
        {41, 39, 0},     // a row already passed, at its end
        {2000, 3, 7},    // far back, across pages and blocks
        {2000, 40, 99},  // past the end of the row finished last: in order again
        {5999, 41, 0},   // the very first row again
        {9000, 0, 5000}, // a far row: every cell after it comes out of order
        {12000, 5, 599}, // into the last row, after all
    };
    std::map<std::pair<uint32_t, uint32_t>, int> want; // (row, col) -> seed
    auto put = [&](uint32_t col, uint32_t row, int seed) {
        const int kind = seed % kValueKinds;
        xls_value_t a, b;
        MakeValue(&a, kind, seed);
        MakeValue(&b, kind, seed);
        xls_cell_t cell{};
        cell.col = col;
        cell.row = row;
        cell.xf = uint16_t(15 + seed % 50);
        cell.flags = uint8_t(seed & 3);
        cell.link = {kOtherSheet, uint32_t(seed)};
        cell.value = a;
        ASSERT_EQ(gdw_cell_cache_append(&appended.cache, &cell), 0u) << row << "," << col;
        cell.value = b;
        ResultCode rc = 1;
        const uint32_t pos = gdw_cell_cache_find_pos(&inserted.cache, col, row, &rc);
        ASSERT_EQ(gdw_cell_cache_insert(&inserted.cache, pos, &cell), 0u);
        want[{row, col}] = seed;
    };
    gdw_cell_cache_clear_tracking(&appended.cache);
    gdw_cell_cache_clear_tracking(&inserted.cache);
    size_t late = 0;
    for (uint32_t i = 0; i <= 12000; ++i) {
        for (; late < std::size(lates) && lates[late].after == i; ++late)
            ASSERT_NO_FATAL_FAILURE(put(lates[late].col, lates[late].row, int(100000 + late)));
        if (i < 12000)
            ASSERT_NO_FATAL_FAILURE(put(2 * (i % 20), i / 20, int(i)));
    }
    ASSERT_EQ(late, std::size(lates));
    // A held place is refused, its cell kept, nothing added.
    for (const auto& [col, row] : {std::pair<uint32_t, uint32_t>{38, 599}, {0, 5000}, {0, 0}}) {
        xls_cell_t dup{};
        dup.col = col;
        dup.row = row;
        xls_value_double(&dup.value, -1);
        EXPECT_EQ(gdw_cell_cache_append(&appended.cache, &dup), kErrFailed) << row << "," << col;
    }
    if (paging) {
        EXPECT_GE(appended.PagedOut(), 3u);
        EXPECT_LE(appended.bm.peak, appended.bm.budget);
    }
    std::vector<std::pair<uint32_t, uint32_t>> order;
    for (const auto& [key, seed] : want)
        order.push_back(key);
    ASSERT_EQ(Walk(&appended.cache, false), order);
    ASSERT_EQ(Walk(&inserted.cache, false), order);
    constexpr uint8_t kStoreBits = XLS_CELL_CHANGED | XLS_CELL_WRITTEN;
    for (uint32_t i = 0; i < gdw_cell_cache_count(&appended.cache); ++i) {
        ResultCode rc = 1;
        auto_cell_t a(gdw_cell_cache_access(&appended.cache, i, &rc));
        ASSERT_TRUE(a) << rc;
        auto_cell_t b(gdw_cell_cache_access(&inserted.cache, i, &rc));
        ASSERT_TRUE(b) << rc;
        const int seed = want[{a->row, a->col}];
        valuetest::Val expected;
        MakeValue(&expected.v, seed % kValueKinds, seed);
        EXPECT_TRUE(SameValue(a->value, expected.v)) << a->row << "," << a->col;
        EXPECT_EQ(a->xf, b->xf);
        EXPECT_EQ(a->flags & ~kStoreBits, b->flags & ~kStoreBits);
        EXPECT_EQ(a->link.sheet, kOtherSheet);
        EXPECT_EQ(a->link.position, uint32_t(seed));
    }
    for (uint32_t row = 0; row <= 5001; ++row)
        ASSERT_EQ(gdw_cell_cache_rows_edited(&appended.cache, row, row + 1),
                  gdw_cell_cache_rows_edited(&inserted.cache, row, row + 1))
            << row;
    EXPECT_TRUE(gdw_cell_cache_rows_edited(&appended.cache, 599, 600));
    EXPECT_FALSE(gdw_cell_cache_rows_edited(&appended.cache, 600, 5000));
}

TEST(CellPages, EntryFieldsAtTheirLimitsStayApart) {
    struct Case {
        uint32_t row, col, page, slot;
    } cases[] = {{0, 0, 0, 0},
                 {kGdwEntryRows - 1, 0xFFFF, kGdwEntryPages - 1, kGdwCellsPerPage - 1},
                 {kGdwEntryRows - 1, 0, 0, kGdwCellsPerPage - 1},
                 {0, 0xFFFF, kGdwEntryPages - 1, 0},
                 {65535, 255, 70000, 64}};
    for (const Case& a : cases) {
        for (const Case& b : cases) {
            gdw_cell_entry_t e{~uint64_t(0)};
            e.set_place(a.page, a.slot);
            e.set_position(a.row, a.col);
            EXPECT_EQ(e.row(), a.row);
            EXPECT_EQ(e.col(), a.col);
            EXPECT_EQ(e.page(), a.page);
            EXPECT_EQ(e.slot(), a.slot);
            e.set_position(b.row, b.col); // a move keeps the page and slot
            EXPECT_EQ(e.page(), a.page);
            EXPECT_EQ(e.slot(), a.slot);
            e.set_place(b.page, b.slot); // and a new place keeps the position
            EXPECT_EQ(e.row(), b.row);
            EXPECT_EQ(e.col(), b.col);
            EXPECT_EQ(e.page(), b.page);
            EXPECT_EQ(e.slot(), b.slot);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Both, CellCacheModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Paging" : "Plain"; });

// ---- The block sequence under the tables ----

uint64_t U32Key(const void* record) {
    uint32_t v;
    std::memcpy(&v, record, 4);
    return v;
}

// What the sequence holds, and its table's bookkeeping, against a vector.
void ExpectBlocksHold(const gdw_cell_blocks_t& seq, const std::vector<uint32_t>& want) {
    ASSERT_EQ(seq.count, want.size());
    uint32_t start = 0;
    for (uint32_t b = 0; b < seq.block_count; ++b) {
        const gdw_cell_block_t& block = seq.blocks[b];
        ASSERT_GT(block.count, 0u) << "block " << b << " is empty";
        ASSERT_LE(block.count, seq.block_capacity);
        EXPECT_EQ(gdw_cell_blocks_start(&seq, b), start) << "block " << b;
        EXPECT_EQ(block.last_key, U32Key(block.data + (block.count - 1) * 4)) << "block " << b;
        start += block.count;
    }
    EXPECT_EQ(start, seq.count);
    for (uint32_t i = 0; i < want.size(); ++i) {
        uint32_t v;
        std::memcpy(&v, gdw_cell_blocks_at(&seq, i), 4);
        ASSERT_EQ(v, want[i]) << "position " << i;
    }
}

TEST(CellBlocks, RandomInsertsAndRemovalsMatchAVector) {
    // Blocks of 8 records: growth splits blocks, shrinking merges and drops them. Each phase
    // ends with a check of every record, every block's start and last key.
    CountingMem mem;
    gdw_cell_blocks_t seq;
    gdw_cell_blocks_init(&seq, &mem.mem, 4, 8, U32Key);
    std::vector<uint32_t> model;
    std::mt19937 rng(3);
    uint32_t next = 0;
    struct Phase {
        uint32_t target;
        int insertPercent;
    } phases[] = {{2000, 100}, {300, 10}, {1500, 70}, {0, 0}, {600, 80}};
    for (const Phase& phase : phases) {
        while (model.size() != phase.target) {
            const bool grow = model.size() < phase.target && int(rng() % 100) < phase.insertPercent;
            if (grow || model.empty()) {
                const uint32_t at = rng() % (uint32_t(model.size()) + 1);
                ASSERT_EQ(gdw_cell_blocks_insert(&seq, at, &next), 0u);
                model.insert(model.begin() + at, next++);
            } else if (!model.empty()) {
                const uint32_t at = rng() % uint32_t(model.size());
                gdw_cell_blocks_remove(&seq, at);
                model.erase(model.begin() + at);
            }
            // Reads at random moved the cursor between edits.
            if (!model.empty() && rng() % 4 == 0) {
                const uint32_t at = rng() % uint32_t(model.size());
                uint32_t v;
                std::memcpy(&v, gdw_cell_blocks_at(&seq, at), 4);
                ASSERT_EQ(v, model[at]);
            }
        }
        ExpectBlocksHold(seq, model);
    }
    // A record's key changed in place reaches the table once rekeyed.
    const uint32_t last = seq.blocks[0].count - 1;
    const uint32_t bigger = 0xFFFFFFF0;
    std::memcpy(gdw_cell_blocks_at(&seq, last), &bigger, 4);
    model[last] = bigger;
    gdw_cell_blocks_rekey(&seq, last);
    ExpectBlocksHold(seq, model);
    EXPECT_EQ(gdw_cell_blocks_insert(&seq, uint32_t(model.size()) + 1, &next), kErrFailed);
    gdw_cell_blocks_remove(&seq, uint32_t(model.size())); // ignored
    ExpectBlocksHold(seq, model);
    gdw_cell_blocks_free(&seq);
    EXPECT_EQ(mem.live, 0);
}

TEST(CellBlocks, AnAllocationFailingAtEachStepChangesNothing) {
    // Appends, inserts that split full blocks and open the table, each with allocation n failing
    // (a failed spare block is no failure: the insert that asked for it stands).
    for (int failAt = 1; failAt < 40; ++failAt) {
        CountingMem mem;
        gdw_cell_blocks_t seq;
        gdw_cell_blocks_init(&seq, &mem.mem, 4, 4, U32Key);
        std::vector<uint32_t> model;
        mem.calls = 0;
        mem.failAt = failAt;
        bool failed = false;
        for (uint32_t i = 0; i < 200 && !failed; ++i) {
            const uint32_t at =
                i % 3 == 0 ? uint32_t(model.size()) : i % uint32_t(model.size() + 1);
            const ResultCode rc = gdw_cell_blocks_insert(&seq, at, &i);
            if (rc != kResultOk) {
                EXPECT_EQ(rc, kErrNoMemory) << failAt;
                failed = true;
            } else {
                model.insert(model.begin() + at, i);
            }
        }
        ExpectBlocksHold(seq, model);
        mem.failAt = 0;
        ASSERT_EQ(gdw_cell_blocks_insert(&seq, 0, &failAt), 0u);
        model.insert(model.begin(), uint32_t(failAt));
        ExpectBlocksHold(seq, model);
        gdw_cell_blocks_free(&seq);
        EXPECT_EQ(mem.live, 0) << failAt;
    }
}

// ---- Pages ----

TEST(CellPages, PagesFillUpThenComeFromTheHeap) {
    PagedStore s(0);
    for (uint32_t i = 0; i < kGdwCellsPerPage; ++i)
        ASSERT_EQ(s.PutNumber(i % 256, i / 256, i), 0u);
    EXPECT_EQ(s.InMemory(), 1u);
    ASSERT_EQ(s.PutNumber(0, 5000, 1), 0u);
    EXPECT_EQ(s.InMemory(), 2u);
    for (uint32_t i = 0; s.InMemory() < kGdwPoolPages + 1; ++i)
        ASSERT_EQ(s.PutNumber(i % 256, 6000 + i / 256, i), 0u);
    EXPECT_EQ(s.master->pool_used, kGdwPoolPages);
    EXPECT_TRUE(s.master->current->allocated);
    EXPECT_FALSE(s.master->first->allocated);
}

TEST(CellPages, UnderABudgetPagesGoOutAndEveryCellReadsBackEqual) {
    // About 8,000 records fit beside a mebibyte of the rest; the sheet holds 24,000.
    PagedStore s(8000 * sizeof(xls_cell_t) + 1024 * 1024);
    struct Want {
        uint32_t col, row;
        int kind, seed;
    };
    std::vector<Want> cells;
    for (uint32_t i = 0; i < 24000; ++i) {
        Want w{i % 200, i / 200, int(i % kValueKinds), int(i)};
        xls_value_t v;
        MakeValue(&v, w.kind, w.seed);
        ASSERT_EQ(s.Put(w.col, w.row, &v), 0u) << i;
        cells.push_back(w);
    }
    EXPECT_GE(s.PagedOut(), 3u);
    EXPECT_GE(s.master->pages_written, 3u);
    EXPECT_LE(s.bm.peak, s.bm.budget);
    // Random order: every access may bring a page back and push another out.
    std::mt19937 rng(3);
    std::shuffle(cells.begin(), cells.end(), rng);
    for (size_t i = 0; i < cells.size(); i += 13) {
        const Want& w = cells[i];
        ResultCode rc = 1;
        auto_value_t got(gdw_cell_cache_find_cell(&s.cache, w.col, w.row, &rc));
        ASSERT_EQ(rc, 0u);
        ASSERT_TRUE(got);
        valuetest::Val want;
        MakeValue(&want.v, w.kind, w.seed);
        EXPECT_TRUE(SameValue(got->value, want.v)) << "kind " << w.kind << " seed " << w.seed;
        EXPECT_EQ(got->xf, 15 + w.col);
        EXPECT_EQ(got->link.sheet, kOtherSheet);
        EXPECT_EQ(got->link.position, w.row * 7 + w.col);
    }
    EXPECT_GE(s.master->pages_read, 3u);
    EXPECT_LE(s.bm.peak, s.bm.budget);
}

TEST(CellPages, TheHeapOfValuesInMemoryCountsWithinTheBudget) {
    // Each cell owns a 402-byte text: a full page owns about five times its records' size, so
    // pages that counted their records alone would hold several budgets of text.
    constexpr size_t kBudget = 256 * 1024;
    PagedStore s(kBudget);
    const std::u16string text(200, u'w');
    // What the texts of the cells in memory take, beside what the budget itself holds.
    auto held = [&] {
        size_t texts = 0;
        for (uint32_t i = 0; i < s.master->page_count; ++i) {
            const gdw_cell_page_t* p = s.master->pages[i];
            if (p->paged_out)
                continue;
            for (uint32_t k = 0; k < p->used; ++k)
                if (p->cells[k].pin != 0 && p->cells[k].value.basic.kind == XLS_BASIC_STRING)
                    texts += (text.size() + 1) * sizeof(uint16_t);
        }
        return s.bm.held + texts;
    };
    // The last page's texts arrive after its room was found.
    const size_t slack = kGdwCellsPerPage * (text.size() + 1) * sizeof(uint16_t);
    size_t most = 0;
    for (uint32_t i = 0; i < 8000; ++i) {
        xls_value_t v;
        xls_value_string(&v, Dup(text));
        ASSERT_EQ(s.Put(i % 100, i / 100, &v), 0u) << i;
        if (i % 32 == 0)
            most = std::max(most, held());
    }
    EXPECT_GE(s.PagedOut(), 40u);
    EXPECT_LE(most, kBudget + slack);
    // Pages read back bring their texts with them: those count as well.
    std::mt19937 rng(5);
    most = 0;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t cell = uint32_t(rng() % 8000);
        ResultCode rc = 1;
        auto_value_t got(gdw_cell_cache_find_cell(&s.cache, cell % 100, cell / 100, &rc));
        ASSERT_EQ(rc, 0u);
        ASSERT_TRUE(got);
        if (i % 4 == 0)
            most = std::max(most, held());
    }
    EXPECT_GE(s.master->pages_read, 500u);
    EXPECT_LE(most, kBudget + slack);
}

TEST(CellPages, LeastUsedPagesGoFirstAndAPinnedPageNeverGoes) {
    PagedStore s(0);
    // Three pages of eight rows each: rows 0-7 on page A, 8-15 on B, 16-23 on C.
    constexpr uint32_t kPerRow = kGdwCellsPerPage / 8;
    for (uint32_t i = 0; i < 3 * kGdwCellsPerPage; ++i)
        ASSERT_EQ(s.PutNumber(i % kPerRow, i / kPerRow, i), 0u);
    ASSERT_EQ(s.InMemory(), 3u);
    gdw_cell_page_t* a = s.master->first;
    // Use page A's cells after the others: B (least recently used now) goes out first.
    for (int k = 0; k < 50; ++k)
        gdw_cell_unpin(gdw_cell_cache_find_cell(&s.cache, 0, 0, nullptr));
    // Pin a cell of page C.
    auto_cell_t pinned(gdw_cell_cache_find_cell(&s.cache, 0, 20, nullptr));
    ASSERT_TRUE(pinned);
    gdw_cell_page_t* c = s.master->last;
    ASSERT_NE(c, a);
    gdw_cell_page_t* b = nullptr;
    for (gdw_cell_page_t* p = s.master->first; p; p = p->next)
        if (p != a && p != c)
            b = p;
    ASSERT_EQ(s.master->first, b);
    ASSERT_EQ(gdw_cell_cache_master_page_out_one(s.master), 0u);
    EXPECT_TRUE(b->paged_out);
    ASSERT_EQ(gdw_cell_cache_master_page_out_one(s.master), 0u);
    EXPECT_TRUE(a->paged_out);
    // Only the pinned page is left, and it stays.
    EXPECT_EQ(gdw_cell_cache_master_page_out_one(s.master), kErrFailed);
    EXPECT_FALSE(pinned.get()->pin == 0);
    EXPECT_FALSE(c->paged_out);
    EXPECT_EQ(pinned->value.basic.number, 20 * kPerRow);
    pinned.reset();
    ASSERT_EQ(gdw_cell_cache_master_page_out_one(s.master), 0u);
    EXPECT_EQ(s.PagedOut(), 3u);
    // Reaching a cell brings its page back.
    auto_cell_t back(gdw_cell_cache_find_cell(&s.cache, kPerRow - 1, 15, nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value.basic.number, 15 * kPerRow + kPerRow - 1);
    EXPECT_EQ(s.PagedOut(), 2u);
}

// A run hands out the cells of the positions that follow its first one as they lie in memory:
// each must be the cell a handout of its own position gives, and the run must end where the
// next position's cell lies elsewhere (another page, a slot out of order, the end of a block
// of the plain table) or at the limit.
TEST_P(CellCacheModes, ARunHandsOutTheCellsOfTheFollowingPositionsAsTheyLie) {
    const bool paging = GetParam();
    PagedStore s(0, paging);
    // 300 cells in order, 100 a row; then one out of order at the end of row 0, which a paging
    // store puts on its current page (the third) and the plain table into a block split.
    for (uint32_t i = 0; i < 300; ++i)
        ASSERT_EQ(s.PutNumber(i % 100, i / 100, i), 0u);
    if (paging)
        ASSERT_EQ(s.PutNumber(150, 0, 1000), 0u);
    // Pages (paging): positions 0-99 slots 0-99 of the first page, 100 the cell put last
    // (third page), 101-128 the first page's slots 100-127, 129-256 the second page, 257-300
    // the third page's slots 0-43. A plain table's blocks decide its runs: their lengths are
    // not asked (0), only that each ends where the next record lies elsewhere.
    struct Case {
        uint32_t position, limit, paged, plain;
    } cases[] = {
        {0, 1000, 100, 0},  // up to the cell out of order
        {100, 1000, 1, 0},  // the cell out of order alone
        {101, 1000, 28, 0}, // to the first page's last slot, not into the next page
        {129, 1000, 128, 0},
        {257, 1000, 44, 0}, // to the end of the store
        {64, 1000, 36, 0},
        {5, 3, 3, 3},  // the limit
        {60, 0, 1, 1}, // a limit of 0 still hands out the cell asked for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " limit " << c.limit);
        uint32_t count = 0;
        ResultCode rc = 1;
        auto_cell_t run(gdw_cell_cache_access_run(&s.cache, c.position, c.limit, &count, &rc));
        ASSERT_EQ(rc, 0u);
        ASSERT_TRUE(run);
        if (paging || c.plain)
            EXPECT_EQ(count, paging ? c.paged : c.plain);
        EXPECT_GE(count, 1u);
        EXPECT_LE(count, std::max(c.limit, 1u));
        for (uint32_t i = 0; i < count; ++i) {
            auto_cell_t one(gdw_cell_cache_access(&s.cache, c.position + i, nullptr));
            ASSERT_EQ(one.get(), run.get() + i) << "cell " << i;
        }
        // The next position, past the run, is a cell lying elsewhere.
        if (c.position + count < gdw_cell_cache_count(&s.cache) && count < c.limit) {
            auto_cell_t next(gdw_cell_cache_access(&s.cache, c.position + count, nullptr));
            EXPECT_NE(next.get(), run.get() + count);
        }
    }
    uint32_t count = 7;
    EXPECT_EQ(
        gdw_cell_cache_access_run(&s.cache, gdw_cell_cache_count(&s.cache), 5, &count, nullptr),
        nullptr);
    EXPECT_EQ(count, 0u);
    ExpectNoPins(&s.cache);
}

// The first cell's pin holds the whole run in memory while every other page is reached under a
// budget that keeps two pages.
TEST(CellPages, ARunStaysInMemoryWhileItsFirstCellIsHeld) {
    PagedStore s(0);
    constexpr uint32_t kPages = 8;
    for (uint32_t i = 0; i < kPages * kGdwCellsPerPage; ++i)
        ASSERT_EQ(s.PutNumber(i % kGdwCellsPerPage, i / kGdwCellsPerPage, i), 0u);
    uint32_t count = 0;
    auto_cell_t run(
        gdw_cell_cache_access_run(&s.cache, 3 * kGdwCellsPerPage + 2, 1000, &count, nullptr));
    ASSERT_TRUE(run);
    ASSERT_EQ(count, kGdwCellsPerPage - 2);
    for (uint32_t k = 0; k < 3; ++k) {
        for (uint32_t row = 0; row < kPages; ++row) {
            auto_cell_t other(gdw_cell_cache_find_cell(&s.cache, 9, row, nullptr));
            ASSERT_TRUE(other);
            while (s.InMemory() > 2 && gdw_cell_cache_master_page_out_one(s.master) == 0) {
            }
        }
    }
    EXPECT_GT(s.master->pages_written, 0u);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(run.get()[i].value.basic.number, 3.0 * kGdwCellsPerPage + 2 + i) << i;
}

TEST(CellPages, APageReadBackGoesOutFirstUnlessReachedAgainAfterAnother) {
    PagedStore s(0);
    // Pages A, B, C: one row of kGdwCellsPerPage cells each.
    for (uint32_t i = 0; i < 3 * kGdwCellsPerPage; ++i)
        ASSERT_EQ(s.PutNumber(i % kGdwCellsPerPage, i / kGdwCellsPerPage, i), 0u);
    gdw_cell_page_t* a = s.master->first;
    gdw_cell_page_t* b = a->next;
    gdw_cell_page_t* c = s.master->last;
    const auto reach = [&](uint32_t row) {
        auto_cell_t cell(gdw_cell_cache_find_cell(&s.cache, 5, row, nullptr));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->value.basic.number, row * kGdwCellsPerPage + 5.0);
    };
    ASSERT_EQ(gdw_cell_cache_master_page_out_one(s.master), 0u);
    ASSERT_TRUE(a->paged_out);
    // Read back (and reached again with no other page between): still the next to go.
    reach(0);
    reach(0);
    EXPECT_FALSE(a->paged_out);
    ASSERT_EQ(gdw_cell_cache_master_page_out_one(s.master), 0u);
    EXPECT_TRUE(a->paged_out);
    EXPECT_FALSE(b->paged_out);
    // Read back, then reached again after B: now the most recently used; C goes first.
    reach(0);
    reach(1);
    reach(0);
    ASSERT_EQ(gdw_cell_cache_master_page_out_one(s.master), 0u);
    EXPECT_TRUE(c->paged_out);
    ASSERT_EQ(gdw_cell_cache_master_page_out_one(s.master), 0u);
    EXPECT_TRUE(b->paged_out);
    EXPECT_FALSE(a->paged_out);
    EXPECT_EQ(s.PagedOut(), 2u);
    EXPECT_EQ(s.InMemory(), 1u);
}

// A walk in store order over more pages than fit, stepping back to the page before for one
// cell as each page begins (a formula's row starting on the page before): it reads back only
// the pages it lacks, not those it would push out ahead of itself, and the next walk again.
TEST(CellPages, AWalkSteppingBackAPageReadsOnlyThePagesItLacks) {
    PagedStore s(0);
    constexpr uint32_t kPages = 12, kKept = 5;
    for (uint32_t i = 0; i < kPages * kGdwCellsPerPage; ++i)
        ASSERT_EQ(s.PutNumber(i % kGdwCellsPerPage, i / kGdwCellsPerPage, i), 0u);
    for (uint32_t i = kKept; i < kPages; ++i)
        ASSERT_EQ(gdw_cell_cache_master_page_out_one(s.master), 0u);
    s.bm.budget = s.bm.held + kGdwCellsPerPage * sizeof(xls_cell_t) / 4;
    s.bm.peak = s.bm.held;
    const auto reach = [&](uint32_t col, uint32_t row) {
        auto_cell_t cell(gdw_cell_cache_find_cell(&s.cache, col, row, nullptr));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->value.basic.number, row * kGdwCellsPerPage + col);
    };
    for (int walk = 0; walk < 2; ++walk) {
        const uint64_t before = s.master->pages_read;
        for (uint32_t row = 0; row < kPages; ++row)
            for (uint32_t col = 0; col < kGdwCellsPerPage; ++col) {
                reach(col, row);
                if (col == 0 && row > 0)
                    reach(kGdwCellsPerPage - 1, row - 1);
            }
        // The first two pages read send out two kept ones, before the walk has two of its own.
        EXPECT_LE(s.master->pages_read - before, kPages - kKept + 2) << "walk " << walk;
    }
    EXPECT_LE(s.bm.peak, s.bm.budget);
}

TEST(CellPages, ARecalculationGivingTheStoredResultsWritesOnlyThePagesItChanged) {
    // Three pages of formulas, written out. A recalculation sets every result again: the same
    // on the first page; one new number on the second; on the third one integer equal to the
    // number held, which the record holds as another type.
    PagedStore s(0);
    for (uint32_t i = 0; i < 300; ++i) {
        xls_value_t v;
        MakeValue(&v, 8, int(i));
        ASSERT_EQ(s.Put(i % 100, i / 100, &v), 0u);
    }
    while (gdw_cell_cache_master_page_out_one(s.master) == kResultOk) {
    }
    ASSERT_EQ(s.InMemory(), 0u);
    const uint64_t written = s.master->pages_written;
    for (uint32_t i = 0; i < 300; ++i) {
        auto_value_t cell(gdw_cell_cache_access(&s.cache, i, nullptr));
        ASSERT_TRUE(cell);
        const xls_packed_expr_t expr = cell.value()->formula.expr;
        xls_basic_value_t result{};
        result.kind = XLS_BASIC_DOUBLE;
        result.number = i * 1.25;
        if (i == 130) {
            result.number = -1;
        } else if (i == 260) {
            result.kind = XLS_BASIC_INTEGER;
            result.integer = 325;
        }
        cell.set(&expr, &result);
    }
    while (gdw_cell_cache_master_page_out_one(s.master) == kResultOk) {
    }
    EXPECT_EQ(s.master->pages_written, written + 2);
    for (uint32_t i = 0; i < 300; ++i) {
        auto_value_t cell(gdw_cell_cache_access(&s.cache, i, nullptr));
        ASSERT_TRUE(cell);
        const xls_basic_value_t& got = cell.value()->formula.cached;
        if (i == 260) {
            EXPECT_EQ(got.kind, XLS_BASIC_INTEGER);
            EXPECT_EQ(got.integer, 325);
        } else {
            EXPECT_EQ(got.kind, XLS_BASIC_DOUBLE) << i;
            EXPECT_EQ(got.number, i == 130 ? -1 : i * 1.25) << i;
        }
    }
}

// A save may keep a formula's text and replace only its result when the result is all that
// changed: the bits tell that from any other edit, in memory and through the swap file.
TEST(CellPages, ANewResultAloneIsToldFromOtherEdits) {
    // What happens to a formula cell read from the file, one step at a time.
    enum Step { kNewResult, kSameResult, kOtherEdit, kWritten };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool edited, new_result;
    };
    const Case cases[] = {
        {"new result", {kNewResult}, true, true},
        {"same result", {kSameResult}, false, false},
        {"two new results", {kNewResult, kNewResult}, true, true},
        {"new result, same again", {kNewResult, kSameResult}, true, true},
        {"new result, then another edit", {kNewResult, kOtherEdit}, true, false},
        {"edit, then its new result", {kOtherEdit, kNewResult}, true, false},
        {"edit, then the same result", {kOtherEdit, kSameResult}, true, false},
        {"new result written", {kNewResult, kWritten}, false, false},
        {"written, then a new result", {kNewResult, kWritten, kNewResult}, true, true},
    };
    const uint32_t count = uint32_t(std::size(cases));
    PagedStore s(0);
    for (uint32_t i = 0; i < count; ++i) {
        xls_value_t v;
        MakeValue(&v, 8, int(i));
        ASSERT_EQ(s.Put(0, i, &v), 0u);
    }
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        for (const Step step : cases[i].steps) {
            auto_value_t cell(gdw_cell_cache_access(&s.cache, i, nullptr));
            ASSERT_TRUE(cell);
            const xls_packed_expr_t expr = cell.value()->formula.expr;
            xls_basic_value_t result{};
            ASSERT_EQ(kResultOk, xls_copy_basic_value(&result, &cell.value()->formula.cached));
            if (step == kNewResult) {
                xls_free_basic_value(&result);
                result.kind = XLS_BASIC_DOUBLE;
                result.number = cell.value()->formula.cached.kind == XLS_BASIC_DOUBLE
                                    ? cell.value()->formula.cached.number + 1
                                    : 1;
            }
            if (step == kOtherEdit)
                gdw_cell_mark_changed(cell.get());
            else if (step == kWritten)
                gdw_cell_clear_edited(cell.get());
            else
                cell.set(&expr, &result);
            xls_free_basic_value(&result);
        }
    }
    // The bits as set, then as read back from the swap file.
    for (const bool paged : {false, true}) {
        SCOPED_TRACE(paged ? "read back" : "in memory");
        if (paged) {
            while (gdw_cell_cache_master_page_out_one(s.master) == kResultOk) {
            }
            ASSERT_EQ(s.InMemory(), 0u);
        }
        for (uint32_t i = 0; i < count; ++i) {
            auto_cell_t cell(gdw_cell_cache_access(&s.cache, i, nullptr));
            ASSERT_TRUE(cell);
            EXPECT_EQ(cases[i].edited, (cell->flags & XLS_CELL_EDITED) != 0) << cases[i].name;
            EXPECT_EQ(cases[i].new_result, (cell->flags & XLS_CELL_NEW_RESULT) != 0)
                << cases[i].name;
            EXPECT_TRUE(gdw_cell_cache_edited_at(&s.cache, i) || !cases[i].edited) << cases[i].name;
        }
    }
}

// The edited-cell search gives what a cell-by-cell walk of the per-position answers gives,
// after each sequence of edits, for a plain store and a paged one, in memory and paged out.
TEST(CellPages, EditedCellSearchMatchesACellByCellWalk) {
    enum Op { kEdit, kNewResultOnly, kWrite, kRemove, kInsertBefore, kPageOutAll, kClearRows };
    struct Step {
        Op op;
        uint32_t row;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"nothing edited", {}},
        {"one edit", {{kEdit, 150}}},
        {"edit on the first and last rows", {{kEdit, 0}, {kEdit, 299}}},
        {"edit, then written", {{kEdit, 40}, {kWrite, 40}}},
        {"new result only", {{kNewResultOnly, 77}}},
        {"edit, paged out and back", {{kEdit, 200}, {kPageOutAll, 0}}},
        {"edit, written, paged out", {{kEdit, 200}, {kWrite, 200}, {kPageOutAll, 0}}},
        {"cell removed", {{kRemove, 120}}},
        {"edited cell removed", {{kEdit, 120}, {kRemove, 120}}},
        {"edit moved on by an insert", {{kEdit, 90}, {kInsertBefore, 10}}},
        {"row marks cleared, edit stays", {{kEdit, 90}, {kInsertBefore, 10}, {kClearRows, 0}}},
        {"edits on the last cell of a page and the second of the next", {{kEdit, 63}, {kEdit, 64}}},
        {"edits around a page out",
         {{kEdit, 5}, {kPageOutAll, 0}, {kEdit, 260}, {kWrite, 5}, {kNewResultOnly, 31}}},
    };
    constexpr uint32_t kRows = 300;
    for (const bool paging : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (paging ? ", paged" : ", plain"));
            PagedStore s(0, paging);
            for (uint32_t r = 0; r < kRows; ++r)
                for (uint32_t col = 0; col < 2; ++col)
                    ASSERT_EQ(s.PutNumber(col, r, r * 2.0 + col), 0u);
            gdw_cell_cache_clear_tracking(&s.cache);
            for (uint32_t i = 0; i < gdw_cell_cache_count(&s.cache); ++i) {
                auto_cell_t cell(gdw_cell_cache_access(&s.cache, i, nullptr));
                ASSERT_TRUE(cell);
                gdw_cell_clear_edited(cell.get());
            }
            for (const Step& step : c.steps) {
                const uint32_t pos = gdw_cell_cache_find_pos(&s.cache, 1, step.row, nullptr);
                switch (step.op) {
                case kEdit:
                case kNewResultOnly:
                case kWrite: {
                    auto_cell_t cell(gdw_cell_cache_access(&s.cache, pos, nullptr));
                    ASSERT_TRUE(cell);
                    if (step.op == kWrite) {
                        gdw_cell_clear_edited(cell.get());
                    } else {
                        gdw_cell_mark_changed(cell.get());
                        if (step.op == kNewResultOnly)
                            cell->flags = uint8_t(cell->flags | XLS_CELL_NEW_RESULT);
                    }
                    break;
                }
                case kRemove:
                    ASSERT_EQ(gdw_cell_cache_remove(&s.cache, pos), 0u);
                    break;
                case kInsertBefore:
                    ASSERT_EQ(s.PutNumber(5, step.row, -1), 0u);
                    break;
                case kPageOutAll:
                    if (paging) {
                        while (gdw_cell_cache_master_page_out_one(s.master) == kResultOk) {
                        }
                        ASSERT_EQ(s.InMemory(), 0u);
                    }
                    break;
                case kClearRows:
                    gdw_cell_cache_clear_rows(&s.cache, 0, kRows);
                    break;
                }
            }
            const uint32_t n = gdw_cell_cache_count(&s.cache);
            std::vector<uint32_t> rows(n);
            std::vector<bool> edited(n);
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t col = 0;
                ASSERT_TRUE(gdw_cell_cache_key_at(&s.cache, i, &col, &rows[i]));
                edited[i] = gdw_cell_cache_edited_at(&s.cache, i);
            }
            // The search from every position, unbounded and bounded by a row.
            for (const uint32_t end_row : {UINT32_MAX, 100u, 201u}) {
                for (uint32_t from = 0; from <= n; ++from) {
                    uint32_t expect = from;
                    while (expect < n && rows[expect] < end_row && !edited[expect])
                        ++expect;
                    if (expect < n && rows[expect] >= end_row)
                        expect = n;
                    ASSERT_EQ(gdw_cell_cache_next_edited(&s.cache, from, end_row), expect)
                        << "from " << from << " below row " << end_row;
                }
            }
            // Row ranges: a cell edited in them, or a row of them marked.
            for (uint32_t first = 0; first < kRows; first += 7) {
                for (const uint32_t span : {1u, 32u, 1000u}) {
                    bool expect = false;
                    for (uint32_t r = first; r < first + span && r < kRows; ++r)
                        expect = expect || gdw_cell_cache_row_marked(&s.cache, r);
                    for (uint32_t i = 0; i < n; ++i)
                        expect = expect || (edited[i] && rows[i] >= first && rows[i] < first + span);
                    ASSERT_EQ(gdw_cell_cache_rows_edited(&s.cache, first, first + span), expect)
                        << "rows " << first << " + " << span;
                }
            }
        }
    }
}

TEST(CellPages, ChangesAndRemovalsAfterAWriteReachTheFile) {
    PagedStore s(0);
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(s.PutNumber(0, i, i), 0u);
    ASSERT_EQ(gdw_cell_cache_master_page_out_one(s.master), 0u);
    {
        // A changed value and a removed cell, after the page's first record was written.
        auto_value_t c(gdw_cell_cache_find_cell(&s.cache, 0, 10, nullptr));
        ASSERT_TRUE(c);
        xls_value_t v;
        xls_value_string(&v, Dup(u"changed"));
        c.set(&v);
    }
    ASSERT_EQ(gdw_cell_cache_remove(&s.cache, gdw_cell_cache_find_pos(&s.cache, 0, 20, nullptr)),
              0u);
    ASSERT_EQ(s.PutNumber(1, 20, -1), 0u); // a new cell on the same page
    ASSERT_EQ(gdw_cell_cache_master_page_out_one(s.master), 0u);
    EXPECT_EQ(s.master->pages_written, 2u);
    auto_value_t c(gdw_cell_cache_find_cell(&s.cache, 0, 10, nullptr));
    ASSERT_TRUE(c);
    EXPECT_EQ(valuetest::Text(c->value.basic.string), u"changed");
    EXPECT_EQ(gdw_cell_cache_find_cell(&s.cache, 0, 20, nullptr), nullptr);
    auto_value_t added(gdw_cell_cache_find_cell(&s.cache, 1, 20, nullptr));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->value.basic.number, -1);
    // The page holds 101 slots, one of them free; the cache 100 cells.
    EXPECT_EQ(s.master->first->used, 101);
    EXPECT_EQ(gdw_cell_cache_count(&s.cache), 100u);
    // Unchanged pages go out again without a write.
    c.reset();
    added.reset();
    uint64_t written = s.master->pages_written;
    ASSERT_EQ(gdw_cell_cache_master_page_out_one(s.master), 0u);
    EXPECT_EQ(s.master->pages_written, written);
    // A removal alone is a change: the slot (row 30 went in 31st) comes back free.
    ASSERT_EQ(gdw_cell_cache_remove(&s.cache, gdw_cell_cache_find_pos(&s.cache, 0, 30, nullptr)),
              0u);
    ASSERT_EQ(gdw_cell_cache_master_page_out_one(s.master), 0u);
    EXPECT_EQ(s.master->pages_written, written + 1);
    auto_cell_t back(gdw_cell_cache_find_cell(&s.cache, 0, 31, nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(s.master->first->cells[30].pin, 0);
    EXPECT_EQ(s.master->first->cells[31].pin, 2);
}

TEST(CellPages, AnAllocationFailingAtEachStepLeavesTheStoreAsItWas) {
    // Insertions that open pages and grow the array, then reads that bring pages back, with
    // allocation n failing: each failure is reported, the cache keeps exactly the cells put
    // before it, and nothing leaks.
    for (int failAt = 1; failAt < 60; ++failAt) {
        CountingMem mem;
        mem.available = 800000; // one step of entries per block
        testsupport::ScopedDir dir;
        xls_pool pool{};
        pool.mem = mem.mem;
        VFile file;
        zuv_io io{};
        ASSERT_EQ(swap_file_open_in_folder(dir.str().c_str(), 1, &file, &io), 0u);
        swap_file_t* swap = nullptr;
        ASSERT_EQ(swap_file_create(&pool, &io, &swap), 0u);
        gdw_cell_cache_master_t* master = nullptr;
        ASSERT_EQ(gdw_cell_cache_master_init(&pool, swap, &master), 0u);
        gdw_cell_cache_t cache{};
        ASSERT_EQ(gdw_cell_cache_init(&pool, master, &cache), 0u);
        mem.calls = 0;
        mem.failAt = failAt;
        ResultCode failed = 0;
        uint32_t put = 0;
        for (uint32_t i = 0; i < 3 * kGdwCellsPerPage && !failed; ++i) {
            xls_cell_t cell{};
            cell.col = i % 100;
            cell.row = i / 100;
            xls_value_string(&cell.value, Dup(u"x"));
            failed = gdw_cell_cache_insert(&cache, i, &cell);
            if (failed)
                xls_free_value(&cell.value); // not taken over
            else
                ++put;
        }
        // Pages out and back in.
        while (!failed && gdw_cell_cache_master_page_out_one(master) == 0) {
        }
        for (uint32_t i = 0; i < put && !failed; i += 500) {
            xls_cell_t* c = gdw_cell_cache_access(&cache, i, &failed);
            if (c) {
                EXPECT_EQ(c->row, i / 100);
                gdw_cell_unpin(c);
            }
        }
        if (failed) {
            EXPECT_EQ(failed, kErrNoMemory) << failAt;
        }
        mem.failAt = 0;
        EXPECT_EQ(gdw_cell_cache_count(&cache), put) << failAt;
        EXPECT_EQ(Walk(&cache, false).size(), put) << failAt;
        gdw_cell_cache_destroy(&cache);
        gdw_cell_cache_master_destroy(&master);
        swap_file_destroy(&swap);
        (void)file.Destroy();
        EXPECT_EQ(mem.live, 0) << failAt;
    }
}

TEST(CellPages, WhenEveryPageIsPinnedAnAllocationPastTheBudgetFails) {
    PagedStore s(8 * kGdwCellsPerPage * sizeof(xls_cell_t) + 100 * 1024);
    // Pages until the budget sends one out, then the current page filled up.
    uint32_t i = 0;
    for (; s.PagedOut() == 0; ++i)
        ASSERT_EQ(s.PutNumber(i % 100, i / 100, i), 0u);
    for (; s.master->current->used < kGdwCellsPerPage; ++i)
        ASSERT_EQ(s.PutNumber(i % 100, i / 100, i), 0u);
    ASSERT_EQ(s.PagedOut(), 1u);
    // A caller holds a cell of every page in memory.
    std::vector<auto_cell_t> pins;
    for (gdw_cell_page_t* p = s.master->first; p; p = p->next) {
        if (p->paged_out)
            continue;
        for (uint32_t k = 0; k < p->used; ++k)
            if (p->cells[k].pin == 1) {
                ASSERT_TRUE(gdw_cell_pin(&p->cells[k]));
                pins.emplace_back(&p->cells[k]);
                break;
            }
    }
    ASSERT_EQ(pins.size(), s.InMemory());
    // The next cell needs a new page, which does not fit while every page must stay.
    ASSERT_EQ(s.PutNumber(0, 50000, 1), kErrNoMemory);
    EXPECT_EQ(gdw_cell_cache_count(&s.cache), i);
    EXPECT_EQ(s.PagedOut(), 1u);
    pins.clear();
    ASSERT_EQ(s.PutNumber(0, 50000, 1), 0u);
    EXPECT_EQ(s.PagedOut(), 2u);
}

TEST(CellPages, RandomEditsReadsAndWalksUnderATinyBudgetMatchAMap) {
    // Room for a few pages of records: nearly every step sends a page out or brings one back.
    PagedStore s(6 * kGdwCellsPerPage * sizeof(xls_cell_t) + 64 * 1024);
    struct Held {
        int kind, seed;
    };
    std::map<std::pair<uint32_t, uint32_t>, Held> model; // (row, column) -> value made
    std::mt19937 rng(29);
    const auto expectCell = [&](const xls_cell_t* c, const Held& h) {
        valuetest::Val want;
        MakeValue(&want.v, h.kind, h.seed);
        EXPECT_TRUE(SameValue(c->value, want.v))
            << c->row << "," << c->col << " kind " << h.kind << " seed " << h.seed;
        EXPECT_EQ(c->xf, 15 + c->col);
        EXPECT_EQ(c->link.position, c->row * 7 + c->col);
    };
    const auto walk = [&](bool backwards) {
        gdw_cell_cache_it_t it;
        gdw_cell_cache_init_it(&s.cache, &it);
        ResultCode rc = kResultOk;
        auto want = model.begin();
        auto wantBack = model.rbegin();
        size_t seen = 0;
        while (xls_cell_t* c = gdw_cell_cache_search(&it, backwards, &rc)) {
            auto_cell_t held(c);
            ASSERT_LT(seen, model.size());
            const auto& [key, h] = backwards ? *wantBack++ : *want++;
            ASSERT_EQ(std::make_pair(c->row, c->col), key);
            expectCell(c, h);
            ++seen;
        }
        ASSERT_EQ(rc, 0u);
        ASSERT_EQ(seen, model.size());
    };
    for (int step = 0; step < 8000; ++step) {
        const uint32_t op = rng() % 1000;
        const uint32_t row = rng() % 150, col = rng() % 30;
        ResultCode rc = 1;
        if (op < 450) {
            // Write: a new cell, or a new value for one that is there.
            const Held h{int(rng() % kValueKinds), int(rng() % 1000)};
            xls_value_t v;
            MakeValue(&v, h.kind, h.seed);
            auto_value_t c(gdw_cell_cache_find_cell(&s.cache, col, row, &rc));
            ASSERT_EQ(rc, 0u);
            if (c)
                c.set(&v);
            else
                ASSERT_EQ(s.Put(col, row, &v), 0u) << step;
            model[{row, col}] = h;
        } else if (op < 600) {
            // Clear: the record removed, or its value emptied.
            const uint32_t pos = gdw_cell_cache_find_pos(&s.cache, col, row, &rc);
            ASSERT_EQ(rc, 0u);
            uint32_t atCol = 0, atRow = 0;
            const bool there = gdw_cell_cache_key_at(&s.cache, pos, &atCol, &atRow) &&
                               atCol == col && atRow == row;
            ASSERT_EQ(there, model.count({row, col}) == 1) << step;
            if (!there)
                continue;
            if (rng() % 2) {
                ASSERT_EQ(gdw_cell_cache_remove(&s.cache, pos), 0u);
                model.erase({row, col});
            } else {
                auto_value_t c(gdw_cell_cache_access(&s.cache, pos, &rc));
                ASSERT_TRUE(c);
                c.set();
                model[{row, col}] = Held{0, 0};
            }
        } else if (op < 997) {
            auto_cell_t c(gdw_cell_cache_find_cell(&s.cache, col, row, &rc));
            ASSERT_EQ(rc, 0u);
            auto found = model.find({row, col});
            ASSERT_EQ(bool(c), found != model.end()) << step << " at " << row << "," << col;
            if (c)
                expectCell(c.get(), found->second);
        } else {
            walk(op % 2 == 0);
            if (HasFatalFailure())
                return;
        }
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(s.master->pages_written, 100u);
    EXPECT_GT(s.master->pages_read, 100u);
    EXPECT_LE(s.bm.peak, s.bm.budget);
    ASSERT_EQ(gdw_cell_cache_count(&s.cache), model.size());
    walk(false);
    walk(true);
    ExpectNoPins(&s.cache);
}

// ---- The swap file ----

// What the store holds once the records waiting in memory are written, read through its own
// callbacks (the file layer may still buffer).
std::vector<uint8_t> StoreBytes(PagedStore& s) {
    EXPECT_EQ(swap_file_flush(s.swap), 0u);
    const zuv_io& io = s.io;
    std::vector<uint8_t> bytes(io.get_size(io.ctx));
    ResultCode err = 0;
    EXPECT_EQ(io.read(io.ctx, bytes.data(), uint32_t(bytes.size()), 0, &err), bytes.size());
    return bytes;
}

// Puts bytes into the store behind the swap record's back (which then forgets what it held).
void StoreWrite(PagedStore& s, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(swap_file_flush(s.swap), 0u);
    ResultCode err = 0;
    ASSERT_EQ(s.io.write(s.io.ctx, bytes.data(), uint32_t(bytes.size()), 0, &err), bytes.size());
    swap_file_forget_held(s.swap);
}

TEST(SwapFile, OnePageRecordMatchesItsBytes) {
    PagedStore s(0);
    xls_cell_t slots[2]{};
    slots[0].col = 2;
    slots[0].row = 0x0102;
    slots[0].xf = 0x0F;
    slots[0].flags = XLS_CELL_CHANGED;
    slots[0].pin = 1;
    slots[0].link = {reinterpret_cast<xls_sheet_t*>(uintptr_t(0x1122334455667788ull)), 9};
    xls_value_string(&slots[0].value, Dup(u"abc"));
    // slots[1]: a free slot.
    uint32_t pos = kGdwNoSwapPosition;
    ASSERT_EQ(swap_file_write(s.swap, &pos, slots, 2), 0u);
    EXPECT_EQ(pos, 0u);
    const std::vector<uint8_t> golden = {
        27,   0,    0,    0,                            // record size
        6,                                              // one-byte text
        0xBF, 0x02,                                     // all but link column and string
        4,                                              // column: 2 past the expected 0
        0x84, 0x04,                                     // row 0x0102
        0x0F,                                           // XF
        0x04,                                           // flags
        0x12,                                           // link position 9
        0x01,                                           // no link target: 0 - 1
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, // link sheet, full width
        3,    'a',  'b',  'c',                          // the text
        0,                                              // free slot
    };
    EXPECT_EQ(swap_file_cell_size(&slots[0]), 22u);
    EXPECT_EQ(StoreBytes(s), golden);
    // Read back: the same cell, the free slot free.
    xls_cell_t back[2];
    ASSERT_EQ(swap_file_read(s.swap, pos, back, 2), 0u);
    EXPECT_EQ(back[0].pin, 1);
    EXPECT_EQ(back[0].row, 0x0102u);
    EXPECT_EQ(back[0].link.sheet, slots[0].link.sheet);
    EXPECT_EQ(back[0].link.row, kGdwNoLinkKey);
    EXPECT_TRUE(SameValue(back[0].value, slots[0].value));
    EXPECT_EQ(back[1].pin, 0);
    xls_free_value(&back[0].value);

    // Not larger: rewritten in place. Larger: moved to the end.
    const auto text = [&](const char16_t* t) {
        xls_free_value(&slots[0].value);
        xls_value_string(&slots[0].value, Dup(t));
    };
    text(u"ab");
    ASSERT_EQ(swap_file_write(s.swap, &pos, slots, 2), 0u);
    EXPECT_EQ(pos, 0u);
    text(u"abcdef");
    ASSERT_EQ(swap_file_write(s.swap, &pos, slots, 2), 0u);
    EXPECT_EQ(pos, 27u);
    EXPECT_EQ(s.swap->end, 27u + 30u);
    // The record at 0 (26 bytes since its rewrite) released: a new record that fits takes its
    // room, one that does not goes to the end.
    swap_file_release(s.swap, 0);
    text(u"abcd");
    uint32_t large = kGdwNoSwapPosition;
    ASSERT_EQ(swap_file_write(s.swap, &large, slots, 2), 0u);
    EXPECT_EQ(large, 57u);
    text(u"a");
    uint32_t small = kGdwNoSwapPosition;
    ASSERT_EQ(swap_file_write(s.swap, &small, slots, 2), 0u);
    EXPECT_EQ(small, 0u);
    xls_cell_t again[2];
    ASSERT_EQ(swap_file_read(s.swap, small, again, 2), 0u);
    EXPECT_TRUE(SameValue(again[0].value, slots[0].value));
    xls_free_value(&again[0].value);
    // The record at the end released: the file ends before it.
    swap_file_release(s.swap, large);
    EXPECT_EQ(s.swap->end, 57u);
    xls_free_value(&slots[0].value);
}

// Records freed side by side make one room: the larger record of a page that outgrew its own
// goes there, not to the end; room that reaches the end of the file shortens the file.
TEST(SwapFile, FreedNeighboursJoinIntoOneRoom) {
    PagedStore s(0);
    // A record of n numbers (not whole: 10 bytes each after the first).
    const auto write = [&](uint32_t n, uint32_t* at) {
        std::vector<xls_cell_t> slots(n);
        for (uint32_t i = 0; i < n; ++i) {
            slots[i].pin = 1;
            slots[i].col = i;
            xls_value_double(&slots[i].value, i + 0.5);
        }
        return swap_file_write(s.swap, at, slots.data(), n);
    };
    uint32_t pos[4];
    for (uint32_t& p : pos) {
        p = kGdwNoSwapPosition;
        ASSERT_EQ(write(10, &p), 0u);
    }
    const uint32_t record = pos[1] - pos[0];
    ASSERT_EQ(s.swap->end, 4 * record);
    // Released out of order: the second, then the first and third, which join it.
    swap_file_release(s.swap, pos[1]);
    swap_file_release(s.swap, pos[0]);
    swap_file_release(s.swap, pos[2]);
    uint32_t big = kGdwNoSwapPosition;
    ASSERT_EQ(write(24, &big), 0u); // 244 bytes: more than two records hold
    EXPECT_EQ(big, pos[0]);
    EXPECT_EQ(s.swap->end, 4 * record);
    // What is left of the room (68 bytes past the 24 numbers) and the last record join,
    // reaching the end: the file ends after the large record.
    uint32_t big_size = 0;
    ASSERT_EQ(swap_file_flush(s.swap), 0u);
    ASSERT_EQ(io_read_le32(&s.io, big, &big_size), 0u);
    swap_file_release(s.swap, pos[3]);
    EXPECT_EQ(s.swap->end, big + big_size);
    EXPECT_EQ(s.swap->free_count, 0u);
}

TEST(SwapFile, EachPlainValueKindMatchesItsBytes) {
    struct Case {
        const char* name;
        void (*make)(xls_value_t*);
        uint8_t code;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"empty", [](xls_value_t* v) { xls_value_empty(v); }, 1, {}},
        {"integer", [](xls_value_t* v) { xls_value_long(v, -5); }, 2, {9}},
        {"number",
         [](xls_value_t* v) { xls_value_double(v, 1.5); },
         3,
         {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {"whole number", [](xls_value_t* v) { xls_value_double(v, 3.0); }, 4, {6}},
        {"largest whole number below 2^53, negative",
         [](xls_value_t* v) { xls_value_double(v, -9007199254740991.0); },
         4,
         {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}},
        {"2^53 keeps its bits",
         [](xls_value_t* v) { xls_value_double(v, 9007199254740992.0); },
         3,
         {0, 0, 0, 0, 0, 0, 0x40, 0x43}},
        {"negative zero keeps its sign",
         [](xls_value_t* v) { xls_value_double(v, -0.0); },
         3,
         {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {"one-byte text",
         [](xls_value_t* v) { xls_value_string(v, Dup(u"\u00e9")); },
         6,
         {1, 0xE9}},
        {"wide text",
         [](xls_value_t* v) { xls_value_string(v, Dup(u"a\u263a")); },
         5,
         {2, 'a', 0, 0x3A, 0x26}},
        {"null text", [](xls_value_t* v) { xls_value_string(v, nullptr); }, 6, {0}},
        {"error",
         [](xls_value_t* v) { xls_value_error(v, BIFF_ERR_NA); },
         7,
         {uint8_t(BIFF_ERR_NA)}},
        {"false", [](xls_value_t* v) { xls_value_bool(v, 0); }, 8, {}},
        {"true", [](xls_value_t* v) { xls_value_bool(v, 1); }, 9, {}},
    };
    for (const Case& c : cases) {
        PagedStore s(0);
        xls_cell_t slot{};
        slot.col = 0x0203;
        slot.row = 0x04050607;
        slot.xf = 0x0809;
        slot.flags = 0x0A;
        slot.pin = 1;
        slot.link = {reinterpret_cast<xls_sheet_t*>(uintptr_t(0x1112131415161718ull)), 0x191A1B1C,
                     0x1D1E1F20};
        slot.link_col = 0x21222324;
        c.make(&slot.value);
        slot.value.sst_index = 0x25262728;
        uint32_t pos = kGdwNoSwapPosition;
        ASSERT_EQ(swap_file_write(s.swap, &pos, &slot, 1), 0u) << c.name;
        // Every field differs from the zeroed slot before the first: each is there, as the
        // zigzag varint of its difference (the column's from -1 + 1).
        const std::vector<uint8_t> fields = {
            0xFF, 0x03,                                     // mask: all nine fields
            0x86, 0x08,                                     // column 0x0203
            0x8E, 0x98, 0xA8, 0x40,                         // row 0x04050607
            0x89, 0x10,                                     // XF 0x0809
            0x0A,                                           // flags
            0xB8, 0xEC, 0xD0, 0x91, 0x03,                   // link position 0x191A1B1C
            0xC0, 0xFC, 0xF0, 0xD1, 0x03,                   // link target row 0x1D1E1F20
            0xC8, 0x8C, 0x91, 0x92, 0x04,                   // link target column 0x21222324
            0xD0, 0x9C, 0xB1, 0xD2, 0x04,                   // shared-string index 0x25262728
            0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, // link sheet
        };
        std::vector<uint8_t> want;
        const uint32_t length = uint32_t(1 + fields.size() + c.payload.size());
        for (int i = 0; i < 4; ++i)
            want.push_back(uint8_t((4 + length) >> (8 * i)));
        want.push_back(c.code);
        want.insert(want.end(), fields.begin(), fields.end());
        want.insert(want.end(), c.payload.begin(), c.payload.end());
        EXPECT_EQ(StoreBytes(s), want) << c.name;
        EXPECT_EQ(swap_file_cell_size(&slot), length) << c.name;
        xls_cell_t back{};
        ASSERT_EQ(swap_file_read(s.swap, pos, &back, 1), 0u) << c.name;
        EXPECT_TRUE(SameValue(back.value, slot.value)) << c.name;
        EXPECT_EQ(back.col, slot.col);
        EXPECT_EQ(back.row, slot.row);
        EXPECT_EQ(back.xf, slot.xf);
        EXPECT_EQ(back.flags, slot.flags);
        EXPECT_EQ(back.link.sheet, slot.link.sheet);
        EXPECT_EQ(back.link.position, slot.link.position);
        EXPECT_EQ(back.link.row, slot.link.row);
        EXPECT_EQ(back.link_col, slot.link_col);
        EXPECT_EQ(back.value.sst_index, slot.value.sst_index) << c.name;
        xls_free_value(&back.value);
        xls_free_value(&slot.value);
    }
}

// A page of every kind of value, formulas with each kind of cached result among them, edited
// and unedited flags, links set and unset, free slots between, and positions that step back
// and jump as well as run along a row: each slot reads back with every field it had, and a row
// of numbers takes no more than its values' bytes and two more a cell.
TEST(SwapFile, EveryKindOfSlotReadsBackAsWritten) {
    PagedStore s(0);
    std::vector<xls_cell_t> slots;
    const auto add = [&](uint32_t col, uint32_t row, uint8_t flags, xls_sheet_t* sheet,
                         uint32_t link_row, const std::function<void(xls_value_t*)>& make) {
        xls_cell_t c{};
        c.col = col;
        c.row = row;
        c.xf = uint16_t(15 + col % 3);
        c.flags = flags;
        c.pin = 1;
        c.link = {sheet, row * 3 + col, link_row};
        c.link_col = link_row == kGdwNoLinkKey ? 0 : col + 1;
        make(&c.value);
        c.value.sst_index = col % 4 == 1 ? row + 7 : 0;
        slots.push_back(c);
    };
    const auto free_slot = [&] { slots.push_back(xls_cell_t{}); };
    const auto formula = [](int cached_kind, int seed) {
        return [=](xls_value_t* v) {
            MakeLongCall(v, seed);
            xls_free_basic_value(&v->formula.cached);
            xls_value_t c;
            MakeValue(&c, cached_kind, seed);
            v->formula.cached = c.basic; // taken over
        };
    };
    const uint8_t kEdited = XLS_CELL_CHANGED | XLS_CELL_WRITTEN | XLS_CELL_EDITED;
    const uint8_t kWritten = XLS_CELL_CHANGED | XLS_CELL_WRITTEN;
    xls_sheet_t* const here = reinterpret_cast<xls_sheet_t*>(uintptr_t(0x7000));
    uint32_t col = 0;
    for (int kind = 0; kind < kValueKinds; ++kind)
        add(col++, 4, kind % 2 ? kEdited : kWritten, kind % 3 ? here : nullptr,
            kind % 3 ? 4 : kGdwNoLinkKey,
            [=](xls_value_t* v) { MakeValue(v, kind, kind * 11 + 3); });
    free_slot();
    // Formulas caching every basic kind (the arrays' cached result too).
    for (int kind : {0, 1, 2, 3, 4, 5, 6})
        add(col++, 4, kEdited, here, 5, formula(kind, kind + 20));
    // Back to an earlier row, then far ahead, columns out of order, the largest fields.
    add(2, 1, 0, kOtherSheet, 0, [](xls_value_t* v) { xls_value_double(v, -1e300); });
    free_slot();
    free_slot();
    add(65535, (1u << 20) - 1, 0xFF, here, kGdwNoLinkKey - 1,
        [](xls_value_t* v) { xls_value_long(v, INT32_MIN); });
    add(0, 0, 0, nullptr, kGdwNoLinkKey, [](xls_value_t* v) { xls_value_long(v, INT32_MAX); });
    const size_t before_row = slots.size();
    for (uint32_t c = 0; c < 20; ++c) {
        add(c, 9, kWritten, here, 9, [=](xls_value_t* v) { xls_value_double(v, c / 3.0); });
        // One format and one link (the row's formula) along the row, as a sheet's numbers have.
        slots.back().xf = 15;
        slots.back().link.position = 500;
        slots.back().link_col = 20;
        slots.back().value.sst_index = 0;
    }
    free_slot();

    uint32_t pos = kGdwNoSwapPosition;
    ASSERT_EQ(swap_file_write(s.swap, &pos, slots.data(), uint32_t(slots.size())), 0u);
    std::vector<xls_cell_t> back(slots.size());
    ASSERT_EQ(swap_file_read(s.swap, pos, back.data(), uint32_t(back.size())), 0u);
    for (size_t i = 0; i < slots.size(); ++i) {
        const xls_cell_t& a = slots[i];
        const xls_cell_t& b = back[i];
        ASSERT_EQ(b.pin, a.pin) << i;
        if (!a.pin)
            continue;
        EXPECT_EQ(b.col, a.col) << i;
        EXPECT_EQ(b.row, a.row) << i;
        EXPECT_EQ(b.xf, a.xf) << i;
        EXPECT_EQ(b.flags, a.flags) << i;
        EXPECT_EQ(b.link.sheet, a.link.sheet) << i;
        EXPECT_EQ(b.link.position, a.link.position) << i;
        EXPECT_EQ(b.link.row, a.link.row) << i;
        EXPECT_EQ(b.link_col, a.link_col) << i;
        EXPECT_EQ(b.value.sst_index, a.value.sst_index) << i;
        EXPECT_TRUE(SameValue(b.value, a.value)) << i;
    }
    // The row of twenty numbers after the first: a code byte, a mask byte, the 8 bytes.
    std::vector<xls_cell_t> row(slots.begin() + long(before_row),
                                slots.begin() + long(before_row) + 20);
    uint32_t at = kGdwNoSwapPosition;
    ASSERT_EQ(swap_file_write(s.swap, &at, row.data(), 20), 0u);
    uint32_t size = 0;
    ASSERT_EQ(swap_file_flush(s.swap), 0u);
    ASSERT_EQ(io_read_le32(&s.io, at, &size), 0u);
    EXPECT_LE(size, 4 + swap_file_cell_size(&row[0]) + 19 * 10);
    for (auto& c : slots)
        if (c.pin)
            xls_free_value(&c.value);
    for (auto& c : back)
        if (c.pin)
            xls_free_value(&c.value);
}

// Along a row of numbers a number whose fields all follow the one before takes its code, a
// zero mask and its data; one that differs in any single field carries that field. Each case
// changes one field of the middle of three numbers (the third follows the second), for plain,
// whole and signed-zero numbers: every cell reads back with all it had, and the bytes of the
// second and third slots are what the record's form says.
TEST(SwapFile, ANumberDifferingFromTheOneBeforeInOneFieldCarriesThatField) {
    struct Change {
        const char* name;
        uint32_t bit; // the mask bit the changed field sets
        void (*apply)(xls_cell_t*);
    } changes[] = {
        {"nothing", 0, [](xls_cell_t*) {}},
        {"column skips one", 1, [](xls_cell_t* c) { ++c->col; }},
        {"row", 2, [](xls_cell_t* c) { ++c->row; }},
        {"XF", 4, [](xls_cell_t* c) { ++c->xf; }},
        {"flags", 8, [](xls_cell_t* c) { c->flags ^= XLS_CELL_EDITED; }},
        {"link position", 16, [](xls_cell_t* c) { ++c->link.position; }},
        {"link target row", 32, [](xls_cell_t* c) { ++c->link.row; }},
        {"link target column", 64, [](xls_cell_t* c) { c->link_col += 1u << 16; }},
        {"shared-string index", 128, [](xls_cell_t* c) { ++c->value.sst_index; }},
        {"link sheet", 256,
         [](xls_cell_t* c) { c->link.sheet = reinterpret_cast<xls_sheet_t*>(uintptr_t(0x9000)); }},
    };
    struct Number {
        double value;
        uint8_t code;
        std::vector<uint8_t> data;
    } numbers[] = {
        {2.5, 3, {0, 0, 0, 0, 0, 0, 0x04, 0x40}},
        {-7.0, 4, {13}},
        {-0.0, 3, {0, 0, 0, 0, 0, 0, 0, 0x80}},
    };
    for (const Change& change : changes) {
        for (const Number& number : numbers) {
            const std::string name = std::string(change.name) + " " + std::to_string(number.value);
            xls_cell_t slots[3]{};
            for (uint32_t i = 0; i < 3; ++i) {
                xls_cell_t& c = slots[i];
                c.col = 4 + i;
                c.row = 300;
                c.xf = 21;
                c.flags = XLS_CELL_CHANGED;
                c.pin = 1;
                c.link = {reinterpret_cast<xls_sheet_t*>(uintptr_t(0x7000)), 90, 300};
                c.link_col = 6 | 5u << 16;
                xls_value_double(&c.value, number.value);
                c.value.sst_index = 0;
            }
            // The change moves the third cell's fields along with the second's.
            change.apply(&slots[1]);
            change.apply(&slots[2]);
            PagedStore s(0);
            uint32_t pos = kGdwNoSwapPosition;
            ASSERT_EQ(swap_file_write(s.swap, &pos, slots, 3), 0u) << name;
            const std::vector<uint8_t> bytes = StoreBytes(s);
            const size_t first = 4 + swap_file_cell_size(&slots[0]);
            ASSERT_GT(bytes.size(), first + 2) << name;
            // The second slot: its code, then its mask (one byte up to 127, else two).
            EXPECT_EQ(bytes[first], number.code) << name;
            const uint32_t mask = bytes[first + 1] & 0x80
                                      ? (bytes[first + 1] & 0x7Fu) | uint32_t(bytes[first + 2]) << 7
                                      : bytes[first + 1];
            EXPECT_EQ(mask, change.bit) << name;
            // The third follows the second: code, zero mask, data, and the record ends.
            std::vector<uint8_t> third = {number.code, 0};
            third.insert(third.end(), number.data.begin(), number.data.end());
            ASSERT_GE(bytes.size(), third.size()) << name;
            EXPECT_EQ(std::vector<uint8_t>(bytes.end() - long(third.size()), bytes.end()), third)
                << name;
            xls_cell_t back[3];
            ASSERT_EQ(swap_file_read(s.swap, pos, back, 3), 0u) << name;
            for (int i = 0; i < 3; ++i) {
                const xls_cell_t& a = slots[i];
                const xls_cell_t& b = back[i];
                EXPECT_EQ(b.pin, 1) << name << " " << i;
                EXPECT_EQ(b.col, a.col) << name << " " << i;
                EXPECT_EQ(b.row, a.row) << name << " " << i;
                EXPECT_EQ(b.xf, a.xf) << name << " " << i;
                EXPECT_EQ(b.flags, a.flags) << name << " " << i;
                EXPECT_EQ(b.link.sheet, a.link.sheet) << name << " " << i;
                EXPECT_EQ(b.link.position, a.link.position) << name << " " << i;
                EXPECT_EQ(b.link.row, a.link.row) << name << " " << i;
                EXPECT_EQ(b.link_col, a.link_col) << name << " " << i;
                EXPECT_EQ(b.value.sst_index, a.value.sst_index) << name << " " << i;
                EXPECT_TRUE(SameValue(b.value, a.value)) << name << " " << i;
            }
            // A zero mask with fewer bytes left than a number takes is refused.
            std::vector<uint8_t> cut = bytes;
            cut.resize(bytes.size() - 1);
            const uint32_t size = uint32_t(cut.size());
            for (int i = 0; i < 4; ++i)
                cut[size_t(i)] = uint8_t(size >> (8 * i));
            StoreWrite(s, cut);
            xls_cell_t refused[3];
            EXPECT_NE(swap_file_read(s.swap, pos, refused, 3), 0u) << name;
            EXPECT_EQ(refused[0].pin, 0) << name;
        }
    }
}

TEST(SwapFile, DamagedRecordsAreRefusedWithoutLeaks) {
    PagedStore s(0);
    xls_cell_t slots[3]{};
    for (int i = 0; i < 3; ++i) {
        slots[i].pin = 1;
        MakeValue(&slots[i].value, i == 0 ? 3 : i == 1 ? 6 : 8, 5);
    }
    uint32_t pos = kGdwNoSwapPosition;
    ASSERT_EQ(swap_file_write(s.swap, &pos, slots, 3), 0u);
    const std::vector<uint8_t> good = StoreBytes(s);
    // Flip each byte in turn (the record size word aside): every result is either a clean
    // refusal or a read of a well-formed record; ASan and LeakSanitizer watch the rest.
    for (size_t at = 4; at < good.size(); at += 3) {
        std::vector<uint8_t> bad = good;
        bad[at] ^= 0xFF;
        StoreWrite(s, bad);
        xls_cell_t back[3];
        ResultCode rc = swap_file_read(s.swap, pos, back, 3);
        if (rc == 0) {
            for (auto& c : back)
                if (c.pin)
                    xls_free_value(&c.value);
        } else {
            for (auto& c : back)
                EXPECT_EQ(c.pin, 0);
        }
    }
    // A record size past the file's end is refused.
    std::vector<uint8_t> bad = good;
    bad[1] = 0x7F;
    StoreWrite(s, bad);
    xls_cell_t back[3];
    EXPECT_EQ(swap_file_read(s.swap, pos, back, 3), kErrFailed);
    for (auto& c : slots)
        xls_free_value(&c.value);
}

TEST(SwapFile, AWalkThroughTheFileReadsEveryRecordAsLastWritten) {
    // Ten records in file order, read front to back (later ones come from what the walk read
    // ahead); a record rewritten in place during the walk, or after it, reads back new.
    PagedStore s(0);
    constexpr int kRecords = 10;
    const auto make = [](xls_cell_t* slots, int record, int generation) {
        for (int i = 0; i < 3; ++i) {
            slots[i] = xls_cell_t{};
            slots[i].pin = 1;
            slots[i].row = uint32_t(record);
            slots[i].col = uint32_t(i);
            // Not whole numbers: each takes its 8 bytes, so that a rewrite keeps the size.
            xls_value_double(&slots[i].value, record * 10 + i + generation * 1000 + 0.5);
        }
    };
    uint32_t pos[kRecords];
    for (int r = 0; r < kRecords; ++r) {
        xls_cell_t slots[3];
        make(slots, r, 0);
        pos[r] = kGdwNoSwapPosition;
        ASSERT_EQ(swap_file_write(s.swap, &pos[r], slots, 3), 0u);
    }
    int generation[kRecords] = {};
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < kRecords; ++r) {
            xls_cell_t back[3];
            ASSERT_EQ(swap_file_read(s.swap, pos[r], back, 3), 0u) << pass << " " << r;
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(back[i].row, uint32_t(r));
                EXPECT_EQ(back[i].value.basic.number, r * 10 + i + generation[r] * 1000 + 0.5)
                    << "pass " << pass << " record " << r;
            }
            // Mid-walk, the record two ahead changes in place.
            if (r + 2 < kRecords && r % 3 == 0) {
                xls_cell_t slots[3];
                make(slots, r + 2, ++generation[r + 2]);
                uint32_t at = pos[r + 2];
                ASSERT_EQ(swap_file_write(s.swap, &at, slots, 3), 0u);
                ASSERT_EQ(at, pos[r + 2]);
            }
        }
    }
}

// A rewrite goes in place when the record there is at least as large as the new one, else to
// the end; "there" is the record as last written, a shorter one in place included. Checked for
// more records than the table of known sizes holds, so that some rewrites learn the room from
// the table and others from the file, and every record reads back as last written.
TEST(SwapFile, ARewriteGoesInPlaceOnlyWhereTheLastRecordThereIsLargeEnough) {
    PagedStore s(0);
    constexpr uint32_t kRecords = swap_file_t::kKnownSizes + 3000;
    // A record of n numbers, each row holding the record's number, col its generation.
    const auto write = [&](uint32_t record, uint32_t n, uint32_t generation, uint32_t* at) {
        std::vector<xls_cell_t> slots(n);
        for (uint32_t i = 0; i < n; ++i) {
            slots[i].pin = 1;
            slots[i].row = record;
            slots[i].col = generation;
            xls_value_double(&slots[i].value, i);
        }
        return swap_file_write(s.swap, at, slots.data(), n);
    };
    std::vector<uint32_t> pos(kRecords, kGdwNoSwapPosition);
    for (uint32_t r = 0; r < kRecords; ++r)
        ASSERT_EQ(write(r, 3, 0, &pos[r]), 0u);
    struct Step {
        uint32_t cells;
        bool in_place;
    };
    // 3 cells written: 2 fit, then 3 no longer (the record there holds 2), then 1 fits.
    const Step steps[] = {{2, true}, {3, false}, {1, true}, {3, false}};
    uint32_t generation = 0;
    for (const Step& step : steps) {
        ++generation;
        for (uint32_t r = 0; r < kRecords; r += 7) {
            uint32_t at = pos[r];
            ASSERT_EQ(write(r, step.cells, generation, &at), 0u);
            ASSERT_EQ(at == pos[r], step.in_place) << "record " << r << " step " << generation;
            pos[r] = at;
        }
        for (uint32_t r = 0; r < kRecords; r += 7) {
            xls_cell_t back[3];
            ASSERT_EQ(swap_file_read(s.swap, pos[r], back, step.cells), 0u) << r;
            for (uint32_t i = 0; i < step.cells; ++i) {
                EXPECT_EQ(back[i].row, r);
                EXPECT_EQ(back[i].col, generation);
                xls_free_value(&back[i].value);
            }
        }
    }
}

TEST(SwapFile, AWriteFailingAtEachCallIsReportedAndKeepsThePageInMemory) {
    testsupport::ScopedDir dir;
    std::unique_ptr<PagedStore> s;
    int failures = 0;
    testsupport::FailEachCall(
        [&] {
            s.reset();
            s = std::make_unique<PagedStore>(0);
            for (uint32_t i = 0; i < 1500; ++i) {
                xls_value_t v;
                MakeValue(&v, int(i % kValueKinds), int(i));
                ASSERT_EQ(s->Put(i % 100, i / 100, &v), 0u);
            }
        },
        [&] { return gdw_cell_cache_master_page_out_one(s->master); },
        [&](int, ResultCode rc) {
            gdw_cell_page_t* p = s->master->first;
            if (rc != 0) {
                ++failures;
                EXPECT_FALSE(p->paged_out);
                EXPECT_NE(p->cells, nullptr);
                EXPECT_EQ(s->master->pages_written, 0u);
            } else {
                EXPECT_TRUE(p->paged_out);
            }
            // Either way every cell reads back as it was made.
            for (uint32_t i = 0; i < 1500; i += 37) {
                auto_value_t c(gdw_cell_cache_find_cell(&s->cache, i % 100, i / 100, nullptr));
                ASSERT_TRUE(c) << i;
                valuetest::Val want;
                MakeValue(&want.v, int(i % kValueKinds), int(i));
                EXPECT_TRUE(SameValue(c->value, want.v)) << i;
            }
        });
    EXPECT_GT(failures, 0);
    s.reset();
}

TEST(SwapFile, ARewriteFailingAtEachCallLeavesThePageToBeWrittenWholeNextTime) {
    std::unique_ptr<PagedStore> s;
    int failures = 0;
    testsupport::FailEachCall(
        [&] {
            s.reset();
            s = std::make_unique<PagedStore>(0);
            for (uint32_t i = 0; i < 1500; ++i)
                ASSERT_EQ(s->PutNumber(i % 100, i / 100, i), 0u);
            ASSERT_EQ(gdw_cell_cache_master_page_out_one(s->master), 0u);
            // Back in, two cells changed (same sizes: the record is rewritten in place).
            for (uint32_t i : {0u, 1499u}) {
                auto_value_t c(gdw_cell_cache_find_cell(&s->cache, i % 100, i / 100, nullptr));
                ASSERT_TRUE(c);
                xls_value_t v;
                xls_value_double(&v, -double(i) - 1);
                c.set(&v);
            }
        },
        [&] { return gdw_cell_cache_master_page_out_one(s->master); },
        [&](int, ResultCode rc) {
            if (rc != 0) {
                ++failures;
                EXPECT_FALSE(s->master->first->paged_out);
                // Out again without faults: what the failed write left in the file must not
                // be what comes back.
                ASSERT_EQ(gdw_cell_cache_master_page_out_one(s->master), 0u);
            }
            EXPECT_EQ(s->PagedOut(), 1u);
            for (uint32_t i = 0; i < 1500; i += 1) {
                auto_value_t c(gdw_cell_cache_find_cell(&s->cache, i % 100, i / 100, nullptr));
                ASSERT_TRUE(c) << i;
                double want = (i == 0 || i == 1499) ? -double(i) - 1 : i;
                ASSERT_EQ(c->value.basic.number, want) << i;
            }
        });
    EXPECT_GT(failures, 0);
    s.reset();
}

TEST(SwapFile, CreatedPrivateAndExclusiveStaleOnesRemoved) {
    testsupport::ScopedDir dir;
    std::string stale = dir / "swap_file7";
    testsupport::WriteAll(stale, std::vector<uint8_t>{1, 2, 3});
    testsupport::WriteAll(dir / "swap_file_keep", std::vector<uint8_t>{1});
    VFile f;
    zuv_io io{};
    ASSERT_EQ(swap_file_open_in_folder(dir.str().c_str(), 1, &f, &io), 0u);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(dir / "swap_file_keep"));
    struct stat st {};
    ASSERT_EQ(stat((dir / "swap_file1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The same name cannot be made twice while it exists.
    VFile again;
    ASSERT_EQ(again.Init((dir / "swap_file1").c_str()), 0u);
    EXPECT_EQ(again.CreateExclusive(), kErrFileExists);
    // Destroying the record truncates the file.
    swap_file_t* swap = nullptr;
    xls_pool pool{};
    ASSERT_EQ(swap_file_create(&pool, &io, &swap), 0u);
    xls_cell_t cell{};
    cell.pin = 1;
    xls_value_string(&cell.value, Dup(u"secret"));
    uint32_t pos = kGdwNoSwapPosition;
    ASSERT_EQ(swap_file_write(swap, &pos, &cell, 1), 0u);
    xls_free_value(&cell.value);
    ASSERT_EQ(swap_file_flush(swap), 0u);
    EXPECT_GT(io.get_size(io.ctx), 0u);
    swap_file_destroy(&swap);
    EXPECT_EQ(swap, nullptr);
    EXPECT_EQ(io.get_size(io.ctx), 0u);
    ASSERT_EQ(f.Close(), 0u);
    EXPECT_EQ(std::filesystem::file_size(dir / "swap_file1"), 0u);
    (void)f.Destroy();
}

TEST(SwapFile, AStoreWithoutWritesIsRefused) {
    zuv_io io{};
    io.read = [](void*, void*, uint32_t, uint32_t, ResultCode*) -> uint32_t { return 0; };
    swap_file_t* swap = nullptr;
    xls_pool pool{};
    EXPECT_EQ(swap_file_create(&pool, &io, &swap), kErrFailed);
    EXPECT_EQ(swap, nullptr);
}

// ---- What waits in the swap file's memory ----

// A store in memory whose writes fail on demand (with a code, or short without one), counting
// the calls that reach it.
struct FlakyStore {
    std::vector<uint8_t> bytes;
    bool fail = false;
    ResultCode code = kErrFileNative; // kResultOk: a short write without a code
    int reads = 0;
    int writes = 0;
    zuv_io io{};

    FlakyStore() {
        io.ctx = this;
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto* s = static_cast<FlakyStore*>(ctx);
            ++s->reads;
            if (off >= s->bytes.size()) {
                *err = kErrFileEnd;
                return uint32_t(0);
            }
            const auto n = uint32_t(std::min<size_t>(len, s->bytes.size() - off));
            std::memcpy(buf, s->bytes.data() + off, n);
            if (n < len)
                *err = kErrFileEnd;
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t len, uint32_t off, ResultCode* err) {
            auto* s = static_cast<FlakyStore*>(ctx);
            ++s->writes;
            if (s->fail) {
                if (s->code != kResultOk)
                    *err = s->code;
                return uint32_t(0);
            }
            if (s->bytes.size() < size_t(off) + len)
                s->bytes.resize(size_t(off) + len);
            std::memcpy(s->bytes.data() + off, data, len);
            return len;
        };
        io.get_size = [](void* ctx) {
            return uint32_t(static_cast<FlakyStore*>(ctx)->bytes.size());
        };
        io.change_size = [](void* ctx, uint32_t size) {
            static_cast<FlakyStore*>(ctx)->bytes.resize(size);
            return kResultOk;
        };
    }
};

// A record of n numbers that tells itself apart: row its id, XF its generation (past 127, so
// that its varint keeps two bytes), values from both (not whole, so every slot takes its 8
// bytes): a rewrite of as many cells keeps the record's size.
std::vector<xls_cell_t> TellingRecord(uint32_t id, uint32_t generation, uint32_t n) {
    std::vector<xls_cell_t> slots(n);
    for (uint32_t i = 0; i < n; ++i) {
        slots[i].pin = 1;
        slots[i].row = id;
        slots[i].col = i;
        slots[i].xf = uint16_t(200 + generation);
        xls_value_double(&slots[i].value, id * 1000.0 + generation * 10.0 + i + 0.5);
    }
    return slots;
}

// Whether the record at pos reads back as TellingRecord(id, generation, n) (a message if not).
std::string ReadsAs(swap_file_t* swap, uint32_t pos, uint32_t id, uint32_t generation, uint32_t n) {
    std::vector<xls_cell_t> back(n);
    const ResultCode rc = swap_file_read(swap, pos, back.data(), n);
    if (rc != kResultOk)
        return "read failed " + std::to_string(rc);
    std::string problem;
    for (uint32_t i = 0; i < n; ++i) {
        const double want = id * 1000.0 + generation * 10.0 + i + 0.5;
        if (problem.empty() && (back[i].row != id || back[i].xf != 200 + generation ||
                                back[i].value.basic.number != want))
            problem = "slot " + std::to_string(i) + " holds record " + std::to_string(back[i].row) +
                      " generation " + std::to_string(back[i].xf - 200);
        xls_free_value(&back[i].value);
    }
    return problem;
}

// Records written, rewritten in place or elsewhere (waiting or through), released and read in a
// random order through a tail and windows of several sizes (some smaller than a record), against
// a model of what each record holds: a read after a rewrite in place of a record that waits in
// the tail or a window, or is held in a window and written through, a record across a window's
// edge, the end cut back over the tail and written again, and raw bytes appended for another
// reader (who reads the store itself at once) all read back as last written; after a flush the
// store alone holds the same.
TEST(SwapFile, WaitingRecordsReadBackAsLastWrittenWhateverTheBufferSizes) {
    const struct {
        uint32_t tail, window;
    } sizes[] = {{kSwapTailBytes, kSwapWindowBytes}, {700, 900}, {90, 4096}, {4096, 120}};
    for (const auto& size : sizes) {
        SCOPED_TRACE("tail " + std::to_string(size.tail) + " window " +
                     std::to_string(size.window));
        FlakyStore store;
        swap_file_t* swap = nullptr;
        ASSERT_EQ(swap_file_create(nullptr, &store.io, &swap), 0u);
        swap->tail_limit = size.tail;
        swap->window_limit = size.window;
        struct Model {
            uint32_t pos, generation, n;
        };
        std::map<uint32_t, Model> model; // by id
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> raw;
        std::mt19937 rng(7);
        uint32_t nextId = 1;
        const auto write = [&](uint32_t id, uint32_t generation, uint32_t n, uint32_t* pos,
                               bool through = false) {
            auto slots = TellingRecord(id, generation, n);
            const ResultCode rc = through ? swap_file_write_through(swap, pos, slots.data(), n)
                                          : swap_file_write(swap, pos, slots.data(), n);
            for (auto& c : slots)
                xls_free_value(&c.value);
            return rc;
        };
        for (int step = 0; step < 3000; ++step) {
            const uint32_t op = rng() % 100;
            if (op < 25 || model.size() < 4) {
                uint32_t pos = kGdwNoSwapPosition;
                const uint32_t n = 1 + rng() % 12;
                ASSERT_EQ(write(nextId, 0, n, &pos), 0u);
                model[nextId++] = {pos, 0, n};
                continue;
            }
            auto it = model.begin();
            std::advance(it, long(rng() % model.size()));
            Model& m = it->second;
            if (op < 50) {
                // Rewritten: as many cells (in place), fewer (in place) or more (elsewhere);
                // one in four straight to the store.
                const uint32_t n = op < 35 ? m.n : op < 42 ? std::max(1u, m.n - 1) : m.n + 3;
                uint32_t pos = m.pos;
                ASSERT_EQ(write(it->first, m.generation + 1, n, &pos, rng() % 4 == 0), 0u);
                if (n <= m.n)
                    ASSERT_EQ(pos, m.pos) << "step " << step;
                else if (pos != m.pos)
                    swap_file_release(swap, m.pos);
                m = {pos, m.generation + 1, n};
            } else if (op < 58) {
                swap_file_release(swap, m.pos);
                model.erase(it);
            } else if (op < 90) {
                ASSERT_EQ(ReadsAs(swap, m.pos, it->first, m.generation, m.n), "")
                    << "step " << step << " record " << it->first;
            } else if (op < 94) {
                std::vector<uint8_t> bytes(1 + rng() % 300, uint8_t(step));
                uint32_t at = 0;
                ASSERT_EQ(swap_file_append_bytes(swap, bytes.data(), uint32_t(bytes.size()), &at),
                          0u);
                ASSERT_GE(store.bytes.size(), at + bytes.size());
                EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), store.bytes.begin() + at))
                    << "step " << step;
                raw.emplace_back(at, std::move(bytes));
            } else {
                ASSERT_EQ(swap_file_flush(swap), 0u);
            }
        }
        // The store alone, read again from nothing held: every record as last written, and the
        // appended bytes untouched.
        ASSERT_EQ(swap_file_flush(swap), 0u);
        swap_file_forget_held(swap);
        for (const auto& [id, m] : model)
            ASSERT_EQ(ReadsAs(swap, m.pos, id, m.generation, m.n), "") << "record " << id;
        for (const auto& [at, bytes] : raw)
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), store.bytes.begin() + at));
        swap_file_destroy(&swap);
    }
}

// A walk through records written in order reads a window's worth at a time, and rewrites just
// behind it in place (pages going back as the walk moves on) wait in the window: far fewer
// transfers than records, each record still as last written.
TEST(SwapFile, AWalkWithRewritesBehindItTakesAFewTransfersPerWindow) {
    FlakyStore store;
    swap_file_t* swap = nullptr;
    ASSERT_EQ(swap_file_create(nullptr, &store.io, &swap), 0u);
    constexpr uint32_t kRecords = 2000, kCells = 40; // about 400 bytes each: 800 KB
    std::vector<uint32_t> pos(kRecords, kGdwNoSwapPosition);
    for (uint32_t r = 0; r < kRecords; ++r) {
        auto slots = TellingRecord(r, 0, kCells);
        ASSERT_EQ(swap_file_write(swap, &pos[r], slots.data(), kCells), 0u);
        for (auto& c : slots)
            xls_free_value(&c.value);
    }
    ASSERT_EQ(swap_file_flush(swap), 0u);
    EXPECT_LE(store.writes, int(kRecords * 400 / kSwapTailBytes + 2));
    store.reads = store.writes = 0;
    for (uint32_t r = 0; r < kRecords; ++r) {
        ASSERT_EQ(ReadsAs(swap, pos[r], r, 0, kCells), "") << r;
        if (r >= 3) {
            auto slots = TellingRecord(r - 3, 1, kCells);
            uint32_t at = pos[r - 3];
            ASSERT_EQ(swap_file_write(swap, &at, slots.data(), kCells), 0u);
            ASSERT_EQ(at, pos[r - 3]);
            for (auto& c : slots)
                xls_free_value(&c.value);
        }
    }
    ASSERT_EQ(swap_file_flush(swap), 0u);
    const int windows = int(kRecords * 400 / kSwapWindowBytes) + 2;
    EXPECT_LE(store.reads, 2 * windows);
    EXPECT_LE(store.writes, 2 * windows);
    swap_file_forget_held(swap);
    for (uint32_t r = 0; r < kRecords; ++r)
        ASSERT_EQ(ReadsAs(swap, pos[r], r, r + 3 < kRecords ? 1 : 0, kCells), "") << r;
    swap_file_destroy(&swap);
}

// Writes that fail while records wait: a flush, a record whose room needs the tail written, and
// a window that must move to read are refused with the store's code (a short write without one:
// disk full); nothing that waited is lost (it reads back, and reaches the store once writes
// work again), and the refused record is not taken.
TEST(SwapFile, AFailedWriteOfWhatWaitedIsReportedAndLosesNothing) {
    const struct {
        const char* name;
        ResultCode code; // what the store gives
        ResultCode want; // what the swap file reports
    } cases[] = {{"store's code", kErrFileNative, kErrFileNative},
                 {"short write", kResultOk, kErrFileDiskFull}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlakyStore store;
        store.code = c.code;
        swap_file_t* swap = nullptr;
        ASSERT_EQ(swap_file_create(nullptr, &store.io, &swap), 0u);
        swap->tail_limit = 2000;
        swap->window_limit = 2000;
        // Fifteen records in the store (3 KB), then the first two read (a walk: a window holds
        // the first 2,000 bytes) and the second rewritten in place there; two more wait in the
        // tail.
        constexpr uint32_t kCells = 20; // about 210 bytes
        constexpr uint32_t kStored = 15;
        std::vector<uint32_t> pos(kStored + 2, kGdwNoSwapPosition);
        const auto write = [&](uint32_t r, uint32_t generation) {
            auto slots = TellingRecord(r, generation, kCells);
            const ResultCode rc = swap_file_write(swap, &pos[r], slots.data(), kCells);
            for (auto& s : slots)
                xls_free_value(&s.value);
            return rc;
        };
        for (uint32_t r = 0; r < kStored; ++r)
            ASSERT_EQ(write(r, 0), 0u);
        ASSERT_EQ(swap_file_flush(swap), 0u);
        ASSERT_EQ(ReadsAs(swap, pos[0], 0, 0, kCells), "");
        ASSERT_EQ(ReadsAs(swap, pos[1], 1, 0, kCells), "");
        const int writes = store.writes;
        ASSERT_EQ(write(1, 1), 0u);
        ASSERT_EQ(write(kStored, 0), 0u);
        ASSERT_EQ(write(kStored + 1, 0), 0u);
        EXPECT_EQ(store.writes, writes); // all of it waits
        store.fail = true;
        EXPECT_EQ(swap_file_flush(swap), c.want);
        // A record too large for what the tail has left needs the tail written first.
        uint32_t refused = kGdwNoSwapPosition;
        const uint32_t end = swap->end;
        auto big = TellingRecord(99, 0, 170); // 1,708 bytes: past the tail's room
        EXPECT_EQ(swap_file_write(swap, &refused, big.data(), 170), c.want);
        EXPECT_EQ(refused, kGdwNoSwapPosition);
        EXPECT_EQ(swap->end, end);
        // Through: the same failure, told at once.
        EXPECT_EQ(swap_file_write_through(swap, &refused, big.data(), 170), c.want);
        for (auto& s : big)
            xls_free_value(&s.value);
        // The walk goes on inside the window; the record across its edge moves it, which must
        // write the rewrite it holds first.
        uint32_t r = 2;
        for (; pos[r + 1] <= 2000; ++r)
            EXPECT_EQ(ReadsAs(swap, pos[r], r, 0, kCells), "") << r;
        std::vector<xls_cell_t> back(kCells);
        EXPECT_EQ(swap_file_read(swap, pos[r], back.data(), kCells), c.want);
        for (const auto& b : back)
            EXPECT_EQ(b.pin, 0);
        // What waits reads back as written meanwhile.
        EXPECT_EQ(ReadsAs(swap, pos[1], 1, 1, kCells), "");
        EXPECT_EQ(ReadsAs(swap, pos[kStored + 1], kStored + 1, 0, kCells), "");
        store.fail = false;
        ASSERT_EQ(swap_file_flush(swap), 0u);
        swap_file_forget_held(swap);
        for (uint32_t r = 0; r < kStored + 2; ++r)
            EXPECT_EQ(ReadsAs(swap, pos[r], r, r == 1 ? 1 : 0, kCells), "") << r;
        swap_file_destroy(&swap);
    }
}

TEST(BudgetMem, CountsWhatItHoldsAndFailsPastTheBudgetWithoutAHook) {
    gdw_budget_mem_t bm;
    gdw_budget_mem_init(&bm, 1000);
    void* a = bm.mem.alloc(bm.mem.mem_ident, 600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(bm.held, 600u);
    EXPECT_EQ(bm.mem.alloc(bm.mem.mem_ident, 500), nullptr);
    void* b = bm.mem.realloc(bm.mem.mem_ident, a, 900);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(bm.held, 900u);
    EXPECT_EQ(bm.mem.realloc(bm.mem.mem_ident, b, 1001), nullptr);
    bm.mem.free(bm.mem.mem_ident, b);
    EXPECT_EQ(bm.held, 0u);
    EXPECT_EQ(bm.peak, 900u);
    EXPECT_EQ(gdw_budget_mem_from(&bm.mem), &bm);
    zuv_mem plain{};
    ASSERT_EQ(gdw_os_get_mem(&plain), 0u);
    EXPECT_EQ(gdw_budget_mem_from(&plain), nullptr);
}

// Blocks share small pages with their neighbours (6,000 bytes each): giving one back and
// trimming must return only the pages that lie wholly within free blocks, never a page an
// out block still writes in.
TEST(BlockArena, TrimReturnsOnlyWhatFreeBlocksCover) {
    gdw_block_arena_t arena;
    ASSERT_TRUE(gdw_block_arena_init(&arena, 6000, 8));
    EXPECT_EQ(arena.block, 6000u);
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 8; ++i) {
        auto* b = static_cast<unsigned char*>(gdw_block_arena_take(&arena));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
        EXPECT_TRUE(gdw_block_arena_holds(&arena, b));
        std::memset(b, 0xA0 + i, 6000);
        blocks.push_back(b);
    }
    EXPECT_EQ(gdw_block_arena_out(&arena), 8u);
    // Blocks 2, 3 and 4 go back: a run of 18,000 bytes holding three whole pages at least.
    for (int i : {3, 2, 4})
        gdw_block_arena_give(&arena, blocks[size_t(i)]);
    EXPECT_EQ(gdw_block_arena_out(&arena), 5u);
    gdw_block_arena_trim(&arena, true);
    for (int i : {0, 1, 5, 6, 7}) {
        const unsigned char* b = blocks[size_t(i)];
        EXPECT_EQ(std::count(b, b + 6000, 0xA0 + i), 6000) << "block " << i;
    }
    // Given back, they come again lowest first; what was returned reads as zeros now, and at
    // least the pages wholly inside the run were returned.
    size_t zeros = 0;
    for (int i : {2, 3, 4}) {
        auto* b = static_cast<unsigned char*>(gdw_block_arena_take(&arena));
        EXPECT_EQ(b, blocks[size_t(i)]);
        zeros += size_t(std::count(b, b + 6000, 0));
    }
    EXPECT_GE(zeros, 3u * 4096);
    // Past its room the arena answers nothing rather than a block it does not have.
    while (arena.touched < arena.capacity)
        ASSERT_NE(gdw_block_arena_take(&arena), nullptr);
    EXPECT_EQ(gdw_block_arena_take(&arena), nullptr);
    gdw_block_arena_release(&arena);
    EXPECT_EQ(gdw_block_arena_take(&arena), nullptr);
}

// Blocks of the arena's size come from it while a user holds it, counted in the budget as a
// heap block is; other sizes, a block grown out of the size and a budget of 0 use the heap. The
// arena goes once its last user is done and its last block is back, in either order.
TEST(BudgetMem, BlocksOfTheArenasSizeComeFromItAndCountAsHeapBlocks) {
    constexpr size_t kBlock = 11264;
    gdw_budget_mem_t none;
    gdw_budget_mem_init(&none, 0);
    EXPECT_FALSE(gdw_budget_mem_arena_acquire(&none, kBlock));

    gdw_budget_mem_t bm;
    gdw_budget_mem_init(&bm, size_t(1) << 20);
    EXPECT_FALSE(gdw_budget_mem_arena_acquire(&bm, kBlock + 8)); // not 16-byte aligned
    ASSERT_TRUE(gdw_budget_mem_arena_acquire(&bm, kBlock));
    EXPECT_FALSE(gdw_budget_mem_arena_acquire(&bm, kBlock + 16)); // another size
    EXPECT_EQ(bm.arena_users, 1u);
    void* a = bm.mem.alloc(bm.mem.mem_ident, kBlock);
    void* small = bm.mem.alloc(bm.mem.mem_ident, 100);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(gdw_block_arena_holds(&bm.arena, a));
    EXPECT_FALSE(gdw_block_arena_holds(&bm.arena, small));
    EXPECT_EQ(bm.held, kBlock + 100);
    std::memset(a, 0x5C, kBlock);
    // Grown, the block leaves the arena with its bytes.
    auto* grown = static_cast<unsigned char*>(bm.mem.realloc(bm.mem.mem_ident, a, kBlock + 500));
    ASSERT_NE(grown, nullptr);
    EXPECT_FALSE(gdw_block_arena_holds(&bm.arena, grown));
    EXPECT_EQ(std::count(grown, grown + kBlock, 0x5C), std::ptrdiff_t(kBlock));
    EXPECT_EQ(bm.held, kBlock + 600);
    EXPECT_EQ(gdw_block_arena_out(&bm.arena), 0u);
    bm.mem.free(bm.mem.mem_ident, grown);
    bm.mem.free(bm.mem.mem_ident, small);
    EXPECT_EQ(bm.held, 0u);
    // Like any realloc, one out of the arena needs room in the budget for its growth alone.
    const size_t budget = bm.budget;
    bm.budget = 2 * kBlock;
    void* tight = bm.mem.alloc(bm.mem.mem_ident, kBlock);
    ASSERT_TRUE(gdw_block_arena_holds(&bm.arena, tight));
    void* regrown = bm.mem.realloc(bm.mem.mem_ident, tight, kBlock + 16);
    ASSERT_NE(regrown, nullptr);
    EXPECT_EQ(bm.held, kBlock + 16);
    bm.mem.free(bm.mem.mem_ident, regrown);
    bm.budget = budget;

    // The user goes first: the arena stays for the block still out.
    void* b = bm.mem.alloc(bm.mem.mem_ident, kBlock);
    ASSERT_TRUE(gdw_block_arena_holds(&bm.arena, b));
    gdw_budget_mem_arena_release(&bm);
    EXPECT_NE(bm.arena.base, nullptr);
    // No user: a new block of the size is the heap's.
    void* c = bm.mem.alloc(bm.mem.mem_ident, kBlock);
    EXPECT_FALSE(gdw_block_arena_holds(&bm.arena, c));
    bm.mem.free(bm.mem.mem_ident, b);
    EXPECT_EQ(bm.arena.base, nullptr);
    bm.mem.free(bm.mem.mem_ident, c);
    EXPECT_EQ(bm.held, 0u);

    // The block goes first: the arena goes with its user.
    ASSERT_TRUE(gdw_budget_mem_arena_acquire(&bm, kBlock));
    bm.mem.free(bm.mem.mem_ident, bm.mem.alloc(bm.mem.mem_ident, kBlock));
    EXPECT_NE(bm.arena.base, nullptr);
    gdw_budget_mem_arena_release(&bm);
    EXPECT_EQ(bm.arena.base, nullptr);
}

// Under a budget a store's pages and its table's blocks share the arena, which goes with the
// master once the table has given its blocks back.
TEST(CellPages, PagesAndTableBlocksShareTheBudgetsArena) {
    PagedStore s(size_t(4) << 20);
    ASSERT_NE(s.bm.arena.base, nullptr);
    for (uint32_t row = 0; row < 3000; ++row)
        ASSERT_EQ(s.PutNumber(0, row, row), 0u);
    ASSERT_GT(s.master->page_count, 1u);
    EXPECT_TRUE(gdw_block_arena_holds(&s.bm.arena, s.master->pages[0]->cells));
    ASSERT_GT(s.cache.cells.block_count, 1u);
    EXPECT_TRUE(gdw_block_arena_holds(&s.bm.arena, s.cache.cells.blocks[0].data));
    gdw_cell_cache_destroy(&s.cache);
    EXPECT_NE(s.bm.arena.base, nullptr);
    gdw_cell_cache_master_destroy(&s.master);
    EXPECT_EQ(s.bm.arena.base, nullptr);
}

} // namespace

} // namespace test_cell_cache
