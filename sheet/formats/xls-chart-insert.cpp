// A new chart sheet of a binary workbook: the sheet is appended with its default chart
// substream, the chart's records go in before that substream's EOF, and the sheet takes its
// name from the request.
#include "sheet/formats/xls-chart-write.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/chart-ranges.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-new-workbook.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-sheet-view.h"
#include "sheet/formats/xls-workbook.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kInsertNameMax = 31;
// A BIFF8 BOF: header and 16 data bytes.
constexpr uint32_t kInsertBofSize = 20;

// Takes the chart sheet just appended out of the stream and the list again. Nothing refers to
// it yet, so nothing can refuse this; a failure of the stream edit leaves its bytes behind
// unlisted, as an unreadable extra substream the next save drops.
void InsertDropSheet(xls_file* wb, xls_sheet_t* sheet) {
    xls_sheet_book_t* sb = sheet->book;
    const uint32_t count = wb->sheet_info.count;
    if (sb && sb->has_substream) {
        const uint32_t boundsheet = sb->boundsheet_pos;
        // Passed by the shift receiver from here on.
        sb->has_substream = 0;
        (void)xls_delete_worksheet(&wb->pool, wb->book->io, boundsheet, xls_shift_offsets, wb);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (wb->sheets[i] != sheet)
            continue;
        std::memmove(wb->sheets + i, wb->sheets + i + 1, (count - i - 1) * sizeof(xls_sheet_t*));
        wb->sheet_info.count = count - 1;
        break;
    }
    xls_sheet_destroy(wb, sheet);
    std::free(sheet);
}

// The name the request asks for: its sheet name, else its title, cut to 31 units; empty when
// it gives neither.
void InsertWantedName(const gdw_xls_write_chart_data_t* request, uint16_t* out) {
    const uint16_t* from =
        request->sheet_name && request->sheet_name[0] ? request->sheet_name : request->chart_title;
    uint32_t n = 0;
    while (from && n < kInsertNameMax && from[n]) {
        out[n] = from[n];
        ++n;
    }
    out[n] = 0;
}

// Renames the new sheet as asked. A name that is taken gives a free one made from it; a name
// that no sheet may carry (":" or "/", an apostrophe at either end) leaves the generated name,
// as the chart itself is sound.
ResultCode InsertName(xls_file* wb, xls_sheet_t* sheet, const gdw_xls_write_chart_data_t* request) {
    uint16_t name[kInsertNameMax + 1];
    InsertWantedName(request, name);
    if (!name[0])
        return kResultOk;
    ResultCode rc = xls_biff_set_sheet_name(sheet, name);
    if (rc == kErrSheetNameUsed) {
        uint16_t free_name[kInsertNameMax + 1] = {};
        OSTX_TRY(xls_biff_autogen_name(wb, name, free_name));
        rc = xls_biff_set_sheet_name(sheet, free_name);
    }
    if (rc == kErrSheetNameBadChar || rc == kErrSheetNameEmpty || rc == kErrSheetNameTooLong)
        return kResultOk;
    return rc;
}

// A chart sheet's window settings close its records before the EOF ([MS-XLS] 2.1.7.20.1: the
// WINDOW2 of a chart sheet is its first 10 bytes); readers such as POI refuse a sheet without.
ResultCode InsertWindow(xls_file* wb, uint32_t position) {
    uint8_t record[4 + 10] = {};
    xls_rec_set_header(record, kBiffRecWindow2, 10);
    uint32_t at = position;
    OSTX_TRY(xls_insert_bytes(gdw_io_stack_overlay(wb->book->io), record, sizeof record, &at));
    return xls_shift_offsets(wb, position, int32_t(sizeof record));
}

} // namespace

ResultCode xls_biff_insert_new_chart(xls_file* wb, const gdw_xls_write_chart_data_t* request,
                                     const xls_locale* locale) {
    if (!wb || !request)
        return kErrMissingObject;
    if (gdw_chart_series_range_width(&request->range, !request->series_in_columns) >
            kChartMaxRequestCells ||
        request->series_count > kChartMaxSeries)
        return kErrChartRangeTooLarge;
    if (!wb->book || !wb->book->io)
        return kErrNotImplemented;
    // A range without a sheet lies on the sheet the user is on.
    gdw_xls_write_chart_data_t own = *request;
    if (!own.range.first.sheet) {
        xls_sheet_t* active = xls_biff_get_active_sheet(wb);
        if (!active)
            return kErrFailed;
        own.range.first.sheet = active;
        own.range.last.sheet = nullptr;
    }
    if (own.range.first.sheet == XLS_SHEET_DELETED || own.range.first.sheet == XLS_SHEET_WORKBOOK)
        return kErrFailed;

    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(xls_biff_sheet_insertnew(wb, nullptr, &sheet, XLS_SHEET_CHART, locale));
    uint32_t position = sheet->book->bof_pos + kInsertBofSize;
    ResultCode rc = xls_insert_chart(wb, &wb->pool, wb->book->io, &own, wb->book->rec[0], false,
                                     xls_shift_offsets, wb, &position);
    if (rc == kResultOk)
        rc = InsertWindow(wb, position);
    if (rc == kResultOk)
        rc = InsertName(wb, sheet, &own);
    if (rc == kResultOk)
        rc = xls_biff_set_active_sheet(wb, sheet);
    if (rc != kResultOk)
        InsertDropSheet(wb, sheet);
    return rc;
}
