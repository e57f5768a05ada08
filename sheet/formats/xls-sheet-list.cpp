// The sheet list of a binary workbook: names, the generated names of new sheets, inserting a
// worksheet or chart sheet (its BOUNDSHEET and default substream in the stream), and the active
// sheet (WINDOW1's active tab with the selected flag of each sheet's WINDOW2).
#include "sheet/formats/xls-sheet-view.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-new-workbook.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-rows.h"
#include "sheet/formats/xls-stream-edit.h"
#include "sheet/formats/xls-workbook.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace xlssheetlist {

constexpr uint32_t kNameMax = 31;
// WINDOW1's active tab: record position + header + 10.
constexpr uint32_t kActiveTabOffset = 14;

const uint16_t* W(const char16_t* s) {
    return reinterpret_cast<const uint16_t*>(s);
}

bool Biff(const xls_file* wb) {
    return wb && wb->form == XLS_FORM_BIFF;
}

bool HasUnsupported(xls_file* wb) {
    uint32_t count = 0;
    return xls_unsupported_cells(wb, &count) != nullptr && count > 0;
}

// A copy of the text through the workbook's memory callbacks, as sheet names are kept.
uint16_t* DupName(xls_file* wb, const uint16_t* text) {
    const size_t n = ucs2_len(text);
    auto* copy = static_cast<uint16_t*>(wb->pool.mem.alloc(wb->pool.mem.mem_ident, (n + 1) * 2));
    if (copy)
        std::memcpy(copy, text, (n + 1) * 2);
    return copy;
}

// The checks of a new name for sheet (null: a sheet not yet listed).
ResultCode CheckName(xls_file* wb, const xls_sheet_t* sheet, const uint16_t* name) {
    if (!name || !name[0])
        return kErrSheetNameEmpty;
    OSTX_TRY(xls_check_sheet_name(name, -1));
    const int32_t other = xls_sheet_index(wb, name, -1);
    if (other >= 0 && wb->sheets[other] != sheet)
        return kErrSheetNameUsed;
    return kResultOk;
}

ResultCode ReadActiveTab(xls_file* wb, uint16_t* tab) {
    xls_book_t* book = wb->book;
    // A workbook made in memory has no stream to keep its window in.
    if (!book || !book->io)
        return kErrNotImplemented;
    if (!book->window1_pos)
        return kErrFailed;
    return io_read_le16(book->io, book->window1_pos + kActiveTabOffset, tab);
}

ResultCode WriteActiveTab(xls_file* wb, uint16_t tab) {
    return io_write_le16(wb->book->io, wb->book->window1_pos + kActiveTabOffset, tab);
}

// Writes back, unchanged, every stretch of the stream that the shift receiver rewrites when
// bytes go in (each sheet's BOUNDSHEET offset field, each worksheet's INDEX) and WINDOW1's
// active tab: the edit overlay then holds them in memory, where later writes cost no
// allocation. So an insertion cannot fail half-way through reporting its shift; a failure here
// leaves the stream as it was.
ResultCode PrepareStream(xls_file* wb) {
    xls_book_t* book = wb->book;
    const zuv_io* io = book->io;
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        const xls_sheet_book_t* sb = wb->sheets[i]->book;
        if (!sb || !sb->has_substream)
            continue;
        uint32_t offset = 0;
        OSTX_TRY(io_read_le32(io, sb->boundsheet_pos + 4, &offset));
        OSTX_TRY(io_write_le32(io, sb->boundsheet_pos + 4, offset));
        if (sb->bof.type != kBiffBofWorksheet || !sb->index_pos)
            continue;
        OSTX_TRY(gdw_read_record(io, sb->index_pos, book->rec[1], kBiffReadWhole));
        OSTX_TRY(gdw_write_record(io, sb->index_pos, book->rec[1]));
    }
    uint16_t tab = 0;
    OSTX_TRY(ReadActiveTab(wb, &tab));
    return WriteActiveTab(wb, tab);
}

} // namespace xlssheetlist

ResultCode xls_biff_set_sheet_name(xls_sheet_t* sheet, const uint16_t* name) {
    if (!sheet || sheet->form != XLS_FORM_BIFF)
        return kErrMissingObject;
    xls_file* wb = sheet->workbook;
    if (xlssheetlist::HasUnsupported(wb))
        return kErrXlsUnsupported;
    if (!name || !name[0])
        return kErrSheetNameEmpty;
    if (sheet->name && ucs2_cmp(sheet->name, name) == 0)
        return kResultOk;
    OSTX_TRY(xlssheetlist::CheckName(wb, sheet, name));
    uint16_t* copy = xlssheetlist::DupName(wb, name);
    if (!copy)
        return kErrNoMemory;
    if (sheet->name)
        wb->pool.mem.free(wb->pool.mem.mem_ident, sheet->name);
    sheet->name = copy;
    // The BOUNDSHEET in the stream no longer holds the name: the writer rewrites it.
    if (sheet->book)
        sheet->book->name_length = 0;
    return kResultOk;
}

ResultCode xls_biff_autogen_name(xls_file* wb, const uint16_t* base, uint16_t* out) {
    if (!xlssheetlist::Biff(wb) || !base || !out)
        return kErrMissingObject;
    const size_t baseLength = ucs2_len(base);
    for (uint32_t n = 1; n <= 0xFFFF; ++n) {
        uint16_t digits[12];
        uint32_t count = 0;
        for (uint32_t v = n; v; v /= 10)
            digits[count++] = uint16_t('0' + v % 10);
        // The base gives way to the number: the name always fits.
        const size_t keep = std::min<size_t>(baseLength, xlssheetlist::kNameMax - count);
        std::memcpy(out, base, keep * 2);
        for (uint32_t i = 0; i < count; ++i)
            out[keep + i] = digits[count - 1 - i];
        out[keep + count] = 0;
        // Free without regard to case, as sheet names are compared everywhere else.
        if (xls_sheet_index(wb, out, -1) < 0)
            return kResultOk;
    }
    return kErrFailed;
}

ResultCode xls_biff_sheet_insertnew(xls_file* wb, xls_sheet_t* before, xls_sheet_t** out,
                                    uint32_t type, const xls_locale* locale) {
    using namespace xlssheetlist;
    if (out)
        *out = nullptr;
    if (!Biff(wb))
        return kErrMissingObject;
    if (HasUnsupported(wb))
        return kErrXlsUnsupported;
    xls_book_t* book = wb->book;
    if (!book || !book->io)
        return kErrNotImplemented;
    const bool chart = type == XLS_SHEET_CHART;
    const uint16_t* base = chart ? W(u"Chart") : W(u"Sheet");
    if (locale) {
        const uint16_t* own = chart ? locale->new_chart_name : locale->new_sheet_name;
        if (own && own[0])
            base = own;
    }
    uint16_t name[kNameMax + 1];
    OSTX_TRY(xls_biff_autogen_name(wb, base, name));
    // Everything that can refuse the sheet is asked before the stream changes.
    OSTX_TRY(CheckName(wb, nullptr, name));
    int32_t at = before ? xls_sheet_index(before) : -1;
    if (before && at < 0)
        return kErrBadArgument;
    const uint32_t count = wb->sheet_info.count;
    if (count == 0)
        return kErrFailed;
    const xls_sheet_book_t* anchor = before ? before->book : wb->sheets[count - 1]->book;
    if (!anchor || !anchor->has_substream)
        return kErrFailed;
    uint32_t boundsheet = anchor->boundsheet_pos;
    uint32_t substream = anchor->bof_pos;
    if (!before) {
        uint16_t recType = 0, length = 0;
        OSTX_TRY(gdw_read_header(book->io, boundsheet, &recType, &length));
        if (recType != kBiffRecBoundsheet)
            return kErrFailed;
        boundsheet += 4u + length;
        substream = book->io->get_size(book->io->ctx);
    }

    OSTX_TRY(PrepareStream(wb));
    // The BOUNDSHEET, the substream and every position they move, as one change: a failure at
    // any step puts the stream back as it was.
    XlsStreamEdit edit;
    OSTX_TRY(edit.Begin(wb));
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(xls_wb_add_sheet(wb, name, &sheet));
    sheet->type = uint8_t(type);
    xls_sheet_book_t* sb = nullptr;
    ResultCode rc = xls_sheet_book(sheet, &sb);
    if (rc != kResultOk) {
        xls_sheet_t* dropped = nullptr;
        (void)xls_array_pop(&wb->sheet_info, wb->sheets, &dropped);
        xls_sheet_destroy(wb, sheet);
        std::free(sheet);
        return rc;
    }
    switch (type) {
    case XLS_SHEET_MACRO:
        sb->bof.type = 0x0040;
        break;
    case XLS_SHEET_CHART:
        sb->bof.type = kBiffBofChart;
        break;
    case XLS_SHEET_MODULE:
        sb->bof.type = 0x0006;
        break;
    default:
        sb->bof.type = kBiffBofWorksheet;
        break;
    }
    // Listed in its place before the stream changes; without a substream yet, the shift
    // receiver passes it by.
    const uint32_t index = before ? uint32_t(at) : count;
    std::memmove(wb->sheets + index + 1, wb->sheets + index,
                 (count - index) * sizeof(xls_sheet_t*));
    wb->sheets[index] = sheet;

    uint32_t bof = 0, indexPos = 0, window2Pos = 0;
    rc = xls_insert_worksheet(&wb->pool, book->io, book->rec[0], boundsheet, substream, &bof,
                              &indexPos, &window2Pos, name, uint32_t(ucs2_len(name)),
                              xls_shift_offsets, wb, chart ? XLS_KIND_CHART : XLS_KIND_WORKSHEET);
    if (rc == kResultOk) {
        sb->boundsheet_pos = boundsheet;
        sb->bof_pos = bof;
        sb->index_pos = indexPos;
        sb->window2_pos = window2Pos;
        sb->has_window2 = window2Pos != 0;
        sb->has_substream = 1;
        sb->name_length = 0;
        if (!chart)
            rc = xls_rebuild_row_grid(wb, sheet);
    }
    if (rc != kResultOk) {
        sb->has_substream = 0;
        std::memmove(wb->sheets + index, wb->sheets + index + 1,
                     (count - index) * sizeof(xls_sheet_t*));
        wb->sheet_info.count = count;
        // The list as it was when the edit began, so that its positions go back to their sheets.
        edit.Undo();
        xls_sheet_destroy(wb, sheet);
        std::free(sheet);
        return rc;
    }
    if (before) {
        // The active sheet stays the same sheet: every tab at or after the new one moves up.
        uint16_t tab = 0;
        if (ReadActiveTab(wb, &tab) == kResultOk && tab >= uint32_t(at) && tab < 0xFFFF)
            (void)WriteActiveTab(wb, uint16_t(tab + 1));
    }
    edit.Keep();
    if (book->active_cache)
        book->active_cache = nullptr;
    if (out)
        *out = sheet;
    return kResultOk;
}

xls_sheet_t* xls_biff_get_active_sheet(xls_file* wb) {
    using namespace xlssheetlist;
    if (!Biff(wb))
        return nullptr;
    xls_book_t* book = wb->book;
    if (book && book->drawing_cache && book->active_cache)
        return book->active_cache;
    uint16_t tab = 0;
    if (ReadActiveTab(wb, &tab) != kResultOk)
        return nullptr;
    xls_sheet_t* sheet = tab < wb->sheet_info.count ? wb->sheets[tab] : nullptr;
    if (book->drawing_cache)
        book->active_cache = sheet;
    return sheet;
}

ResultCode xls_biff_set_active_sheet(xls_file* wb, xls_sheet_t* sheet) {
    using namespace xlssheetlist;
    if (!Biff(wb) || !sheet)
        return kErrMissingObject;
    const int32_t index = xls_sheet_index(sheet);
    if (index < 0)
        return kErrBadArgument;
    uint16_t tab = 0;
    OSTX_TRY(ReadActiveTab(wb, &tab));
    if (tab < wb->sheet_info.count && wb->sheets[tab]->book)
        wb->sheets[tab]->book->window2.options &= uint16_t(~BIFF_WINDOW2_SELECTED);
    xls_sheet_book_t* sb = nullptr;
    OSTX_TRY(xls_sheet_book(sheet, &sb));
    sb->window2.options |= BIFF_WINDOW2_SELECTED;
    OSTX_TRY(WriteActiveTab(wb, uint16_t(index)));
    wb->book->active_cache = wb->book->drawing_cache ? sheet : nullptr;
    return kResultOk;
}
