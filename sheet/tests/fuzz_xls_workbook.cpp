// A binary workbook whose "Workbook" stream is the input, opened and then used as the engine
// uses it: every sheet's cells read for display, its comments, merged ranges and protection
// asked for, a row fitted, and a comment added and deleted again. Every failure is a result
// code; a stream that was consistent stays so after the comment came and went.
#include "fuzz-xls-file.h"

#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-sheet-edit.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "sheet/formats/xls-sheet-view.h"
#include "sheet/formats/xls-stream-check.h"
#include "sheet/formats/xls-workbook.h"

#include <cstdio>
#include <cstdlib>

using namespace fuzzxls;

namespace {

ResultCode Measure(void*, xls_sheet_t*, uint32_t row, uint32_t, uint32_t, uint32_t* height) {
    *height = 200 + row % 300;
    return kResultOk;
}

bool Consistent(xls_file* wb, bool say = false) {
    xls_check_report report{};
    const bool ok = xls_check_stream(&wb->pool, wb->book->io, nullptr, &report) == kResultOk;
    if (!ok && say)
        std::fprintf(stderr, "stream no longer consistent: %s\n", report.problem);
    return ok;
}

// Uses the sheet as the grid and the commands do; *cell receives a cell that has a record
// (*has_cell tells whether one was met).
void UseSheet(xls_sheet_t* s, uint32_t* cell_col, uint32_t* cell_row, bool* has_cell) {
    xls_orange used{};
    if (xls_sheet_dimensions(s, &used) != kResultOk)
        return;
    // A bounded window of cells from the top left, and the used range's far corner.
    for (uint32_t row = 0; row <= std::min<uint32_t>(used.last_row, 15); ++row) {
        for (uint32_t col = 0; col <= std::min<uint32_t>(used.last_col, 7); ++col) {
            xls_read_cell_info info(0x1F);
            if (xls_read_cell(s, col, row, &info, nullptr) == kResultOk &&
                (info.flags & XLS_READ_EXISTS) && !*has_cell) {
                *cell_col = col;
                *cell_row = row;
                *has_cell = true;
            }
            bool flag = false;
            (void)gdw_xls_cell_has_note(s, col, row, &flag);
            (void)xls_cell_locked(s, col, row, &flag);
            uint16_t* text = nullptr;
            uint32_t length = 0;
            if (xls_biff_read_cell_comment(s, col, row, &text, &length) == kResultOk)
                std::free(text);
        }
    }
    xls_read_cell_info corner(0x1F);
    (void)xls_read_cell(s, used.last_col, used.last_row, &corner, nullptr);
    xls_simple_array merged{};
    if (xls_get_merged_cells(s, &merged) == kResultOk)
        std::free(merged.data);
    bool flag = false;
    (void)xls_is_action_permitted(s, 0x0004, &flag);
    (void)xls_is_sheet_protected(s, &flag);
    cell_rect_t r{0, 0, 3, 3};
    (void)xls_can_select_range(s, &r, &flag);
    (void)xls_fit_row_to_contents(s, 0, 0, 3, false, false, Measure, nullptr);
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
    if (xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS | XLS_OPEN_NO_RECALC, nullptr, GDW_FORMAT_BIFF,
                 nullptr) != kResultOk)
        return 0;
    // Sheets of other kinds (by their BOUNDSHEET or their BOF) are not read, so positions inside
    // their substreams are not kept when bytes move before them: the consistency check holds
    // only without such sheets.
    // Nor does an edit of one sheet keep a sheet whose substream overlaps it: the check holds
    // only for substreams one after another.
    bool followed = true;
    uint32_t end = 0;
    for (uint32_t i = 0; i < wb->sheet_info.count && followed; ++i) {
        const xls_sheet_t* s = wb->sheets[i];
        const bool kept = s->book && ((s->type == XLS_SHEET_WORKSHEET &&
                                       s->book->bof.type == kBiffBofWorksheet) ||
                                      (s->type == XLS_SHEET_CHART &&
                                       s->book->bof.type == kBiffBofChart));
        followed = kept && s->book->bof_pos >= end;
        uint32_t length = 0;
        followed = followed &&
                   xls_skip_substream(wb->book->io, s->book->bof_pos, 20, &length) == kResultOk;
        end = followed ? s->book->bof_pos + length : end;
    }
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        xls_sheet_t* s = wb->sheets[i];
        if (s->type != XLS_SHEET_WORKSHEET || !s->book || !s->book->index_pos)
            continue;
        uint32_t col = 0, row = 0;
        bool hasCell = false;
        UseSheet(s, &col, &row, &hasCell);
        static const uint16_t kText[] = {'n', 'o', 't', 'e'};
        // On a cell with a record only the comment's own records change the stream: a stream
        // that was consistent must stay so.
        if (hasCell) {
            const bool before = followed && Consistent(wb);
            if (xls_set_cell_comment(s, col, row, kText, 4) == kResultOk)
                (void)xls_delete_cell_comment(s, col, row);
            if (before && !Consistent(wb, true))
                abort();
        }
        // Anywhere: the comment's cell may need a ROW record first.
        col = size % 256;
        row = uint32_t(size * 7 % 65536);
        if (xls_set_cell_comment(s, col, row, kText, 4) == kResultOk)
            (void)xls_delete_cell_comment(s, col, row);
    }
    xls_close(wb);
    return 0;
}
