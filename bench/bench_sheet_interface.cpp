// One number typed into B2 through the module handle (the edit command: the cell written, its
// row's two formulas recomputed, the journal line appended) beside the plain cell write of the
// same value, on the benchmark workload under the handle's 32 MiB cell budget.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <cmath>
#include <string>

#include "bench-memory.h"
#include "sheet-workload.h"
#include "sheet/core/dep-graph.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"
#include "sheet/core/wb-forms.h"
#include "sheet/core/xls-value.h"
#include "sheet/formats/xls-cell-edit.h"

namespace {

using namespace sheet_workload;

ResultCode ReadWorkload(void* context, gdw_file* handle, xls_file** out) {
    OSTX_TRY(gdw_read_new_workbook(nullptr, handle, out));
    const uint32_t rows = *static_cast<uint32_t*>(context);
    WorkloadBook filler(0);
    filler.FillRows(xls_sheet_handle(*out, 0), rows);
    OSTX_TRY(dep_init_master(*out));
    return dep_recalc_all_expressions(*out, nullptr);
}

struct HandleWorkload {
    std::string folder;
    gdw_file* h = nullptr;
    explicit HandleWorkload(uint32_t rows) {
        char name[] = "/tmp/bench-gdw-XXXXXX";
        folder = ::mkdtemp(name) ? name : "/tmp";
        const std::u16string wide(folder.begin(), folder.end());
        BenchCheck(
            gdw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(wide.c_str()), &h),
            "handle");
        gdw_file_signature signature{};
        BenchCheck(gdw_open_document(h, reinterpret_cast<const uint16_t*>(u"/bench/w.xlsx"), 1,
                                     nullptr, 0, ReadWorkload, &rows, &signature),
                   "open");
        const gdw_cell_reference b2{1, 1};
        BenchCheck(gdw_select_cell(h, &b2), "select");
    }
    ~HandleWorkload() {
        gdw_close_file(h);
        gdw_release_file_instance(&h);
        ::rmdir(folder.c_str());
    }
};

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

/// Stops the program unless the row's SUM (S2) holds the row's numbers with B2 = typed.
void CheckSumOfRow2(gdw_file* h, double typed) {
    double expected = typed;
    for (uint32_t c = kFirstNumberCol + 1; c <= kLastNumberCol; ++c)
        expected += Number(1, c);
    GdwCallScope scope(h);
    auto_value_t cell;
    BenchCheck(xls_get_cell_value(xls_sheet_handle(h->workbook, 0), kSumCol, 1, &cell), "S2");
    const xls_basic_value_t* basic = nullptr;
    if (!cell || xls_basic_value(&cell->value, &basic) != kResultOk || !basic ||
        std::fabs(xls_basic_value_todouble(basic) - expected) > 1e-6)
        BenchCheck(kErrFailed, "the row's SUM to follow B2");
}

void BM_SheetInterfaceTypeB2(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    HandleWorkload w(rows);
    const char16_t* const texts[] = {u"123.25", u"4567.5"};
    const double values[] = {123.25, 4567.5};
    int i = 0;
    const size_t heapBefore = HeapInUse();
    for (auto _ : state) {
        const char16_t* text = texts[i++ & 1];
        BenchCheck(gdw_set_cell_contents(w.h, reinterpret_cast<const uint16_t*>(text), 6, nullptr),
                   "typing");
    }
    // What the edits leave behind on the heap (the journal lines go to the file).
    state.counters["held_after_KiB"] = (double(HeapInUse()) - double(heapBefore)) / 1024.0;
    CheckSumOfRow2(w.h, values[(i - 1) & 1]);
}
BENCHMARK(BM_SheetInterfaceTypeB2)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Unit(benchmark::kMicrosecond);

// The floor: the same value written into B2 with the plain cell write (no journal, no command).
void BM_SheetInterfaceWriteCellFloor(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    HandleWorkload w(rows);
    xls_sheet_t* sheet = xls_sheet_handle(w.h->workbook, 0);
    const double values[] = {123.25, 4567.5};
    int i = 0;
    GdwCallScope scope(w.h);
    for (auto _ : state) {
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        xls_value_double(&info.value, values[i++ & 1]);
        BenchCheck(xls_write_cell(sheet, 1, 1, &info, w.h->locale), "write");
        xls_free_value(&info.value);
    }
}
BENCHMARK(BM_SheetInterfaceWriteCellFloor)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Unit(benchmark::kMicrosecond);

} // namespace
