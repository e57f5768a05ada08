// Charts of a package sheet: a read hands out a copy that owns everything it holds, and the
// formulas that link a chart to cells follow row and column changes and sheet deletions.
#include "package-book.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/sheet-charts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace test_sheet_read_chart {

namespace {

using packagetest::CellStore;
using packagetest::PackageBook;
using packagetest::W;

// Renders the formula as if typed in cell A1 of the given sheet. A failed call or a null text
// gives "?", which matches none of the literal formulas the tests expect. The rendered buffer is
// the caller's to free once it is copied.
std::u16string Text(xls_sheet_t* sheet, const xls_packed_expr_t* expr) {
    uint16_t* text = nullptr;
    if (xls_expr_to_input_str(sheet, 0, 0, expr, &text, nullptr) != kResultOk || !text)
        return u"?";
    std::u16string s(reinterpret_cast<const char16_t*>(text));
    std::free(text);
    return s;
}

void Link(PackageBook& book, gdw_chart_text_t* t, const char16_t* text, const std::u16string& f) {
    t->text = ucs2_dup(W(text));
    t->link = book.Parse(f, {0, 0}, 1);
    t->linked = 1;
}

// A chart on the second sheet linked to cells of the first: title, value-axis title, one series
// with values, categories and name, and cached values. Its record has no part name, so the
// model is what the sheet holds.
gdw_chart_t* AddChart(PackageBook& book, int sheetIndex = 1) {
    xls_sheet_t* sheet = book.sheet(sheetIndex);
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    auto* chart = static_cast<gdw_chart_t*>(std::malloc(sizeof(gdw_chart_t)));
    // The chart and its series are set up with the sheet's own pool.
    gdw_chart_init(chart, &s->pool);
    Link(book, &chart->title, u"Title", u"Sheet1!$A$1");
    EXPECT_EQ(kResultOk, add_default_axis(chart, GDW_AXIS_VALUE));
    auto* axis = static_cast<gdw_chart_axis_t*>(xls_array_access(&chart->axes, 0));
    Link(book, &axis->title, u"Axis", u"Sheet1!$A$2");
    axis->number_format = ucs2_dup(W(u"0.0"));
    gdw_chart_series_t series;
    init_chart_series(&series, &s->pool);
    EXPECT_EQ(kResultOk, xls_array_insert(&chart->series, 0, &series));
    // The local series only seeds the array, so the formulas and values below must go into the
    // element that the chart holds.
    auto* ser = static_cast<gdw_chart_series_t*>(xls_array_access(&chart->series, 0));
    ser->exprs[0] = book.Parse(u"Sheet1!$B$2:$B$6", {0, 0}, 1); // values
    ser->expr_present[0] = 1;
    // Formula slots and present flags are numbered differently. The flags follow the role passed
    // to gdw_chart_get_series_expr: 0 values, 1 categories, 2 name. The categories formula sits in
    // slot 2 with flag 1, and the name formula in slot 1 with flag 2.
    ser->exprs[2] = book.Parse(u"Sheet1!$A$2:$A$6", {0, 0}, 1); // categories
    ser->expr_present[1] = 1;
    ser->exprs[1] = book.Parse(u"Sheet1!$B$1", {0, 0}, 1); // name
    ser->expr_present[2] = 1;
    gdw_chart_data_t* data = add_data_role(ser, 0);
    for (double v : {1.5, 2.5}) {
        xls_basic_value_t value{};
        value.kind = XLS_BASIC_DOUBLE;
        value.number = v;
        EXPECT_EQ(kResultOk, xls_array_insert(&data->values, data->values.count, &value));
    }
    // A string among the cached numbers gives the series data a heap block of its own, so a read
    // has to duplicate that text too and not just the array.
    xls_basic_value_t label{};
    label.kind = XLS_BASIC_STRING;
    label.string = ucs2_dup(W(u"label"));
    EXPECT_EQ(kResultOk, xls_array_insert(&data->values, data->values.count, &label));
    gdw_cache_chart_t record{};
    record.id = 3;
    // From here the chart is reached through the sheet's record as well. Callers use the returned
    // pointer only to look at or edit the model and never free it.
    record.chart = chart;
    EXPECT_EQ(kResultOk, xls_array_insert(&s->charts, s->charts.count, &record));
    return chart;
}

// Points into the sheet's record array, so fetch it again after anything that may insert records.
gdw_cache_chart_t* Record(PackageBook& book, int sheetIndex, uint32_t i) {
    return static_cast<gdw_cache_chart_t*>(
        xls_array_access(&gdw_sheet(book.sheet(sheetIndex))->charts, i));
}

// The chart's linked formulas: title, axis title, series values, categories and name.
std::vector<std::u16string> Formulas(PackageBook& book, gdw_chart_t* chart) {
    // Rendering from the second sheet makes references to the first one carry its name, as in
    // ='Sheet1'!$A$3.
    xls_sheet_t* sheet = book.sheet(1);
    auto* axis = static_cast<gdw_chart_axis_t*>(xls_array_access(&chart->axes, 0));
    auto* ser = static_cast<gdw_chart_series_t*>(xls_array_access(&chart->series, 0));
    return {Text(sheet, &chart->title.link), Text(sheet, &axis->title.link),
            Text(sheet, gdw_chart_get_series_expr(ser, 0)),
            Text(sheet, gdw_chart_get_series_expr(ser, 1)),
            Text(sheet, gdw_chart_get_series_expr(ser, 2))};
}

} // namespace

TEST(SheetReadChart, ACopyOwnsWhatItHolds) {
    PackageBook book;
    gdw_chart_t* original = AddChart(book);
    const auto before = Formulas(book, original);
    // With a single chart on the sheet, index -1 and index 0 must both give that chart.
    for (int32_t index : {-1, 0}) {
        SCOPED_TRACE(index);
        gdw_chart_t copy;
        // Starts as true so that the check below passes only if the read itself writes false.
        bool notShown = true;
        ASSERT_EQ(kResultOk, gdw_read_chart(book.sheet(1), &copy, &notShown, index));
        EXPECT_FALSE(notShown);
        EXPECT_EQ(before, Formulas(book, &copy));
        // Equal text at a different address shows that the string was duplicated and not shared.
        EXPECT_NE(original->title.text, copy.title.text);
        EXPECT_EQ(u"Title", std::u16string(reinterpret_cast<const char16_t*>(copy.title.text)));
        auto* axis = static_cast<gdw_chart_axis_t*>(xls_array_access(&copy.axes, 0));
        EXPECT_EQ(u"0.0", std::u16string(reinterpret_cast<const char16_t*>(axis->number_format)));
        auto* ser = static_cast<gdw_chart_series_t*>(xls_array_access(&copy.series, 0));
        gdw_chart_data_t* data = find_data_from_role(ser, 0);
        ASSERT_NE(nullptr, data);
        ASSERT_EQ(3u, data->values.count);
        // The two doubles take places 0 and 1, so the string is at 2.
        auto* label = static_cast<xls_basic_value_t*>(xls_array_access(&data->values, 2));
        EXPECT_EQ(u"label", std::u16string(reinterpret_cast<const char16_t*>(label->string)));
        // Freeing the copy leaves the sheet's chart whole (the sanitizer sees any sharing).
        xls_free_chart(&copy);
    }
    // Both copies are freed by now, so this reads the sheet's chart after any shared block would
    // be gone.
    EXPECT_EQ(before, Formulas(book, original));

    gdw_chart_t copy;
    bool notShown = true;
    // Index 1 is past the only chart, and the first sheet has none, so -1 has nothing to give
    // there either.
    EXPECT_EQ(kErrFailed, gdw_read_chart(book.sheet(1), &copy, &notShown, 1));
    EXPECT_EQ(kErrFailed, gdw_read_chart(book.sheet(0), &copy, &notShown, -1));
}

TEST(SheetReadChart, AnEntryWithoutAReadableChartReadsAsZero) {
    PackageBook book;
    AddChart(book);
    gdw_cache_chart_t empty{};
    empty.unreadable = 1;
    ASSERT_EQ(kResultOk, xls_array_insert(&gdw_sheet(book.sheet(1))->charts, 1, &empty));
    gdw_chart_t copy;
    // Filling the struct with a nonzero pattern means the read has to clear every byte itself to
    // pass the comparison.
    std::memset(&copy, 0xA5, sizeof copy);
    bool notShown = true;
    ASSERT_EQ(kResultOk, gdw_read_chart(book.sheet(1), &copy, &notShown, 1));
    gdw_chart_t zero;
    // memset also clears padding bytes, which memcmp compares along with the fields.
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(0, std::memcmp(&zero, &copy, sizeof copy));
    EXPECT_FALSE(notShown);
}

TEST(SheetChartFormulas, FollowRowChangesAndSheetDeletion) {
    PackageBook book;
    gdw_chart_t* chart = AddChart(book);
    ASSERT_EQ(kResultOk, gdw_sheet_insertrows(book.sheet(0), 0, 2, nullptr));
    EXPECT_EQ(
        (std::vector<std::u16string>{u"='Sheet1'!$A$3", u"='Sheet1'!$A$4", u"='Sheet1'!$B$4:$B$8",
                                     u"='Sheet1'!$A$4:$A$8", u"='Sheet1'!$B$3"}),
        Formulas(book, chart));
    // The record was inserted with state 0, and a change that rewrites its chart's formulas sets
    // it to 1.
    EXPECT_EQ(1u, Record(book, 1, 0)->state);
    // Rows of the second sheet concern none of them.
    ASSERT_EQ(kResultOk, gdw_sheet_deleterows(book.sheet(1), 0, 5, nullptr));
    // Removes rows 3 and 4. The single cells A3, A4 and B3 become #REF!, while B4:B8 loses only
    // its first row and the remaining B5:B8 moves up two to B3:B6.
    ASSERT_EQ(kResultOk, gdw_sheet_deleterows(book.sheet(0), 2, 2, nullptr));
    EXPECT_EQ((std::vector<std::u16string>{u"=#REF!", u"=#REF!", u"='Sheet1'!$B$3:$B$6",
                                           u"='Sheet1'!$A$3:$A$6", u"=#REF!"}),
              Formulas(book, chart));
    ASSERT_EQ(kResultOk, gdw_sheet_delete(book.wb, book.sheet(0), nullptr));
    for (const std::u16string& f : Formulas(book, chart))
        EXPECT_EQ(std::u16string::npos, f.find(u"Sheet1")) << std::string(f.begin(), f.end());
}

TEST(SheetChartFormulas, AChartFormulaThatCannotFollowRefusesTheChange) {
    PackageBook book;
    gdw_chart_t* chart = AddChart(book);
    ASSERT_EQ(kResultOk, book.Put("A5", u"7"));
    auto* ser = static_cast<gdw_chart_series_t*>(xls_array_access(&chart->series, 0));
    // An external name in a spare slot: the rewrite cannot follow it.
    auto* nodes = static_cast<xls_expr_t*>(std::calloc(1, sizeof(xls_expr_t)));
    nodes[0].op = XLS_OP_EXTERN_NAME;
    ser->exprs[5].count = 1;
    ser->exprs[5].nodes = nodes;
    ser->expr_present[5] = 1;
    // Formulas reads roles 0 to 2 only, so the external name in slot 5 is not part of the
    // comparison.
    const auto before = Formulas(book, chart);
    EXPECT_EQ(kErrFailed, gdw_sheet_insertrows(book.sheet(0), 0, 1, nullptr));
    EXPECT_EQ(kErrFailed, gdw_sheet_delete(book.wb, book.sheet(0), nullptr));
    EXPECT_EQ(before, Formulas(book, chart));
    // The cell value must stay put as well: a refused change may not move cells before it finds
    // the formula it cannot follow.
    EXPECT_EQ(7, book.Num("A5"));
    EXPECT_EQ(3u, gdw_sheet_count(book.wb));
}

namespace {

// Every allocation the workbook makes through its pool from the nth on fails (0: none).
struct FailFrom {
    xls_pool* pool;
    // Declared after pool because members are initialised in declaration order and this one copies
    // pool->mem.
    zuv_mem inner;
    int calls = 0;
    int failAt;

    FailFrom(xls_file* wb, int n) : pool(xls_pool_from_wb(wb)), inner(pool->mem), failAt(n) {
        // The hooks find this object through mem_ident, so it must stay at one address, which is
        // why copying is deleted. It must also be destroyed before the workbook, since the
        // destructor writes to the pool.
        pool->mem.mem_ident = this;
        // A lambda without captures converts to a plain function pointer, so its state has to come
        // in through id. The call is passed on with the inner mem_ident, which the original hook
        // expects.
        pool->mem.alloc = [](void* id, size_t size) -> void* {
            auto* self = static_cast<FailFrom*>(id);
            return self->Fails() ? nullptr : self->inner.alloc(self->inner.mem_ident, size);
        };
        // Counted together with alloc. A refused realloc leaves the old block untouched and still
        // owned by the caller.
        pool->mem.realloc = [](void* id, void* block, size_t size) -> void* {
            auto* self = static_cast<FailFrom*>(id);
            return self->Fails() ? nullptr
                                 : self->inner.realloc(self->inner.mem_ident, block, size);
        };
        // Frees are neither counted nor refused, so the clean-up after a failed allocation still
        // works.
        pool->mem.free = [](void* id, void* block) {
            auto* self = static_cast<FailFrom*>(id);
            self->inner.free(self->inner.mem_ident, block);
        };
        pool->mem.available = [](void* id) {
            auto* self = static_cast<FailFrom*>(id);
            return self->inner.available(self->inner.mem_ident);
        };
    }
    ~FailFrom() { pool->mem = inner; }
    FailFrom(const FailFrom&) = delete;
    FailFrom& operator=(const FailFrom&) = delete;
    // Calls count from 1: with failAt 3 the first two succeed, and the third and all later ones
    // fail.
    bool Fails() { return ++calls >= failAt; }
};

} // namespace

// The chart's formulas are rewritten before the dependency list is rebuilt and the formulas
// recalculated: a change that fails at any allocation after them leaves the chart as it was.
TEST(SheetChartFormulas, AChangeFailingAtAnyAllocationLeavesTheChartAsItWas) {
    const struct {
        const char* what;
        ResultCode (*op)(PackageBook&);
    } cases[] = {
        {"rows inserted",
         [](PackageBook& b) { return gdw_sheet_insertrows(b.sheet(0), 0, 2, nullptr); }},
        {"rows deleted",
         [](PackageBook& b) { return gdw_sheet_deleterows(b.sheet(0), 2, 2, nullptr); }},
        {"the linked sheet deleted",
         [](PackageBook& b) { return gdw_sheet_delete(b.wb, b.sheet(0), nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int failed = 0;
        bool finished = false;
        // Each n gets a fresh workbook and fails one allocation later than the last. If a change
        // makes 5 allocations, n = 1 to 5 each hit a failure, and n = 6 ends with calls at 5,
        // which finishes the loop.
        for (int n = 1; n < 3000 && !finished; ++n) {
            SCOPED_TRACE(n);
            PackageBook book;
            gdw_chart_t* chart = AddChart(book);
            xls_array* records = &gdw_sheet(book.sheet(1))->charts;
            // Looks the record up on every call instead of keeping a pointer into the array across
            // the change.
            const auto state = [&] {
                return static_cast<gdw_cache_chart_t*>(xls_array_access(records, 0))->state;
            };
            ASSERT_EQ(kResultOk, book.Put("B3", u"4"));
            // Gives the change a cell formula to carry and recalculate besides those of the chart.
            ASSERT_EQ(kResultOk, book.Put("C1", u"=SUM(B2:B6)"));
            const auto before = Formulas(book, chart);
            ResultCode rc = kResultOk;
            {
                // The inner scope restores the pool before the checks and the retry, which need
                // working allocations. The call count has to be read before the scope ends.
                FailFrom fail(book.wb, n);
                rc = c.op(book);
                finished = fail.calls < n;
            }
            if (rc != kResultOk) {
                ++failed;
                EXPECT_EQ(before, Formulas(book, chart));
                EXPECT_EQ(0u, state());
                // Repeating the same change on the same workbook must now succeed, so the failure
                // left nothing behind that blocks it. The checks below then hold for both the
                // direct and the repeated run.
                ASSERT_EQ(kResultOk, c.op(book));
            }
            EXPECT_NE(before, Formulas(book, chart));
            EXPECT_EQ(1u, state());
        }
        // False if the loop ran into its limit of 3000 before the change got through without a
        // refused allocation.
        EXPECT_TRUE(finished);
        // Guards against an empty pass: more than one value of n must really have made the change
        // fail.
        EXPECT_GT(failed, 1);
    }
}

} // namespace test_sheet_read_chart
