// A binary workbook whose "Workbook" stream is the input, edited and saved as a user would: a
// cell written, a row formatted, a row and a column inserted and deleted again, then saved into
// a new compound file (the workbook moving onto it) and the saved file opened again. Every
// failure is a result code; what saved must open.
#include "fuzz-xls-file.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-save.h"
#include "sheet/formats/xls-workbook.h"

#include <cstdio>
#include <cstdlib>

using namespace fuzzxls;

namespace {

void Edit(xls_sheet_t* s, size_t size) {
    const uint32_t col = uint32_t(size % 7);
    const uint32_t row = uint32_t(size % 23);
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE;
    xls_value_string(&info.value, ucs2_dup(reinterpret_cast<const uint16_t*>(u"fuzzed")));
    (void)xls_write_cell(s, col, row, &info, nullptr);
    xls_free_value(&info.value);
    xls_write_cell_info number{};
    number.flags = XLS_WRITE_VALUE;
    xls_value_double(&number.value, double(size));
    (void)xls_write_cell(s, col + 1, row, &number, nullptr);
    xls_free_value(&number.value);
    xls_format_cell_p bold{};
    bold.weight = 700;
    (void)xls_format_row(s, row, &bold);
    if (xls_sheet_insertrows(s, row, 2, nullptr) == kResultOk)
        (void)xls_sheet_deleterows(s, row, 2, nullptr);
    if (xls_sheet_insertcols(s, col, 1, nullptr) == kResultOk)
        (void)xls_sheet_deletecols(s, col, 1, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xls_func_library_install();
    zuv_mem mem{};
    (void)gdw_os_get_mem(&mem); // always succeeds
    Store file({});
    if (!MakeFile(WorkbookStream(data, size, mem), mem, &file))
        return 0;
    xls_pool pool{};
    pool.mem = mem;
    pool.io = file.io;
    xls_file* wb = nullptr;
    if (xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr) !=
        kResultOk)
        return 0;
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        xls_sheet_t* s = wb->sheets[i];
        if (s->type == XLS_SHEET_WORKSHEET && s->book && s->book->index_pos) {
            Edit(s, size);
            break;
        }
    }
    // The saved file must outlive the workbook, which goes on on it.
    Store saved({});
    if (xls_save_as(wb, &saved.io, XLS_SAVE_SWITCH) == kResultOk) {
        xls_pool again = pool;
        again.io = saved.io;
        xls_file* reopened = nullptr;
        const ResultCode rc =
            xls_open(&again, &reopened, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr);
        if (rc != kResultOk) {
            std::fprintf(stderr, "a saved workbook does not open again: 0x%08x\n", unsigned(rc));
            abort();
        }
        xls_close(reopened);
    }
    xls_close(wb);
    return 0;
}
