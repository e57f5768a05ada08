/*
 * Sets row heights to what their cells need, with the height itself supplied by the caller's
 * measure callback. The public functions choose by sheet form: package sheets go to the model,
 * others to the binary functions, which refuse a sheet that is not binary. There FitRow reads the
 * ROW record, decides whether the row may change, measures it, writes the record back and then
 * shifts the cumulative block heights in the sheet's book state. The record is written before the
 * grid moves, so a failed write leaves the grid as it was.
 */
#include "sheet/formats/xls-fit-rows.h"

#include "sheet/core/workbook/wb-forms.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-row-blocks.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>

namespace {

// ROW option bits: the height was set by the user, the row is hidden.
constexpr uint16_t kRowCustomHeight = 0x0040;

struct RowState {
    biff_row_v2 row;
    uint8_t is_default;
};

// Puts the default row into out before the record reader gets it, so the fields hold known values
// going into the read.
ResultCode ReadRow(xls_file* wb, xls_sheet_book_t* sb, uint32_t row, RowState* out) {
    out->row = biff_row_v2{};
    out->row.xf = kXlsDefaultXf;
    out->row.flags = kXlsDefaultRowFlags;
    out->row.height = kXlsDefaultRowHeight;
    out->is_default = 0;
    return xls_read_ROW_v2(&wb->pool, wb->book->io, sb->index_pos, row, &out->row,
                           &out->is_default);
}

bool UsesDefaultHeight(const RowState& r) {
    return r.is_default || (r.row.height & kXlsDefaultRowHeight);
}

// Moves the cumulative heights of the blocks at and after the row's by delta, and forgets the
// row tops worked out so far.
void ShiftRowGrid(xls_sheet_book_t* sb, uint32_t row, int32_t delta) {
    // Block k holds 256 rows. A change in row 600 starts at 600 / 256 = 2, so totals 2 to 255 move
    // while 0 and 1, which end above the row, stay. The sum is made in 64 bits because delta is
    // negative when a row shrinks.
    for (uint32_t k = row / 256; k < 256; ++k) {
        if (k == 255 && row == 65535)
            break; // the last total stops at row 65,534
        sb->row_blocks[k] = uint32_t(int64_t(sb->row_blocks[k]) + delta);
    }
    sb->row_top_base = 0;
    for (int32_t& top : sb->row_top)
        top = -1;
}

ResultCode FitRow(xls_sheet_t* sheet, uint32_t row, uint32_t first_col, uint32_t last_col,
                  bool allow_below_default, bool wrapped_only, gdw_row_measure_fn measure,
                  void* context) {
    xls_file* wb = sheet->workbook;
    xls_sheet_book_t* sb = sheet->book;
    if (!wb || !wb->book || !wb->book->io || !sb || !sb->index_pos)
        return kErrMissingObject;
    if (row > 65535)
        return kErrBadArgument;
    RowState state;
    OSTX_TRY(ReadRow(wb, sb, row, &state));
    if (state.row.flags & kRowCustomHeight)
        return kResultOk;
    if (wrapped_only) {
        // One cell without the wrap bit (0x08) ends the fit with success and no change. Columns
        // past 255 do not exist on a binary sheet, so the loop stops there even when last_col is
        // larger.
        for (uint32_t c = first_col; c <= last_col && c <= 255; ++c) {
            xls_read_cell_info info(XLS_READ_ALIGN);
            OSTX_TRY(xls_read_cell(sheet, c, row, &info, nullptr));
            if (!(info.alignment & 0x08))
                return kResultOk;
        }
    }
    uint32_t needed = 0;
    OSTX_TRY(measure(context, sheet, row, first_col, last_col, &needed));
    const uint32_t fallback = sb->default_row_height;
    // With a default of 255 and a measured 200, the row gets 255 unless going below the default is
    // allowed. This also lifts a measured 0 to the default, so the zero test below matters only
    // when shrinking is allowed.
    if (!allow_below_default && needed < fallback)
        needed = fallback;
    if (needed > 0x7FFF)
        needed = 0x7FFF; // the most a ROW's height word holds
    // The height in effect now, which is the base for both the no-change test and the grid shift.
    // A row that follows the default counts with the sheet's default height, not with the height
    // word of its record.
    const uint32_t current = UsesDefaultHeight(state) ? fallback : state.row.height & 0x7FFF;
    if (needed == 0 || needed == current)
        return kResultOk;
    // Starting from the record as read keeps the row's XF and option bits. The custom-height bit
    // is known to be clear here, so the new height stays automatic and a later fit may change it
    // again.
    biff_row_v2 data = state.row;
    data.row = uint16_t(row);
    data.height = uint16_t(needed);
    OSTX_TRY(xls_write_ROW_v2(&wb->pool, wb->book->rec[0], wb->book->rec[1], wb->book->io,
                              sb->index_pos, row, &data, xls_shift_offsets, wb));
    // A hidden row adds nothing to the cumulative heights, so its new height must not move them.
    // For a visible row going from 400 to 255 the shift is -145.
    if (!(state.row.flags & kXlsRowHidden))
        ShiftRowGrid(sb, row, int32_t(needed) - int32_t(current));
    return kResultOk;
}

bool FitsPackage(const xls_sheet_t* sheet) {
    return sheet && sheet->form == XLS_FORM_PACKAGE;
}

} // namespace

ResultCode xls_biff_fit_row_to_contents(xls_sheet_t* sheet, uint32_t row, uint32_t first_col,
                                        uint32_t last_col, bool allow_below_default,
                                        bool wrapped_only, gdw_row_measure_fn measure,
                                        void* context) {
    if (!sheet || sheet->form != XLS_FORM_BIFF || !measure)
        return kErrMissingObject;
    // The drawing cache only speeds the reads up; a workbook without one reads as well.
    (void)xls_enable_drawing_cache(sheet->workbook);
    // The result is held rather than returned at once, so the cache is switched off after a failed
    // fit too.
    const ResultCode rc = FitRow(sheet, row, first_col, last_col, allow_below_default, wrapped_only,
                                 measure, context);
    (void)xls_disable_drawing_cache(sheet->workbook);
    return rc;
}

ResultCode xls_biff_fit_all_rows(xls_sheet_t* sheet, uint32_t first_col, uint32_t last_col,
                                 bool allow_below_default, bool new_default, bool wrapped_only,
                                 gdw_row_measure_fn measure, void* context) {
    if (!sheet || sheet->form != XLS_FORM_BIFF || !measure)
        return kErrMissingObject;
    xls_file* wb = sheet->workbook;
    xls_sheet_book_t* sb = sheet->book;
    if (!wb || !wb->book || !sb || !sb->index_pos)
        return kErrMissingObject;
    xls_orange used{};
    OSTX_TRY(xls_sheet_dimensions(sheet, &used));
    if (new_default) {
        // The default is measured over the used columns from 0, not over the caller's span, and
        // set before the loop because FitRow uses it as its floor. An answer of 0 keeps the old
        // default.
        uint32_t height = 0;
        OSTX_TRY(measure(context, sheet, 0xFFFFFFFFu, 0, used.last_col, &height));
        if (height != 0)
            OSTX_TRY(xls_set_default_row_height(sheet, height));
    }
    // Counts only rows with a height of their own, so rows on the default height do not use up the
    // limit and the walk can go past row 1000. A row whose height the user set still counts,
    // although FitRow then leaves it alone.
    uint32_t fitted = 0;
    for (uint32_t row = 0; row <= used.last_row && fitted < kXlsFitAllRowsLimit; ++row) {
        RowState state;
        OSTX_TRY(ReadRow(wb, sb, row, &state));
        if (UsesDefaultHeight(state))
            continue;
        ++fitted;
        OSTX_TRY(xls_biff_fit_row_to_contents(sheet, row, first_col, last_col, allow_below_default,
                                              wrapped_only, measure, context));
    }
    return kResultOk;
}

ResultCode xls_fit_row_to_contents(xls_sheet_t* sheet, uint32_t row, uint32_t first_col,
                                   uint32_t last_col, bool allow_shrink, bool wrapped_only,
                                   gdw_row_measure_fn measure, void* context) {
    if (!sheet || !measure)
        return kErrMissingObject;
    if (!FitsPackage(sheet))
        return xls_biff_fit_row_to_contents(sheet, row, first_col, last_col, allow_shrink,
                                            wrapped_only, measure, context);
    return gdw_fit_row_to_contents(sheet, allow_shrink, wrapped_only, row, first_col, last_col,
                                   measure, context);
}

ResultCode xls_fit_all_rows_to_contents(xls_sheet_t* sheet, uint32_t first_col, uint32_t last_col,
                                        bool allow_shrink, bool new_default,
                                        gdw_row_measure_fn measure, void* context) {
    if (!sheet || !measure)
        return kErrMissingObject;
    if (!FitsPackage(sheet))
        return xls_biff_fit_all_rows(sheet, first_col, last_col, allow_shrink, new_default, false,
                                     measure, context);
    xls_orange used{};
    OSTX_TRY(xls_sheet_dimensions(sheet, &used));
    if (new_default) {
        uint32_t height = 0;
        OSTX_TRY(measure(context, sheet, 0xFFFFFFFFu, 0, used.last_col, &height));
        if (height != 0)
            OSTX_TRY(xls_set_default_row_height(sheet, height));
    }
    // Here the limit applies to row numbers: a last used row of 4999 gives min(5000, 1000), so
    // rows 0 to 999 are fitted.
    const uint32_t rows = std::min<uint32_t>(uint32_t(used.last_row) + 1, kXlsFitAllRowsLimit);
    for (uint32_t row = 0; row < rows; ++row)
        OSTX_TRY(xls_fit_row_to_contents(sheet, row, first_col, last_col, allow_shrink, false,
                                         measure, context));
    return kResultOk;
}
