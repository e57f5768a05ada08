#include "sheet/formats/xls-book-state.h"

#include "sheet/formats/xls-drawing.h"

#include "sheet/core/ole-file.h"
#include "sheet/core/xls-ptg.h"
#include "sheet/formats/xls-records.h"

#include <cstdlib>
#include <cstring>

namespace {

void FreeSelections(const xls_pool* pool, xls_sheet_book_t* book) {
    for (biff_selection& sel : book->selections)
        xls_selection_free(pool, &sel);
}

} // namespace

ResultCode xls_book(xls_file* wb, xls_book_t** out) {
    if (!wb->book) {
        auto* book = static_cast<xls_book_t*>(std::calloc(1, sizeof(xls_book_t)));
        if (!book)
            return kErrNoMemory;
        book->rec[0] = static_cast<uint8_t*>(std::calloc(2, kBiffRecordBuffer));
        if (!book->rec[0]) {
            std::free(book);
            return kErrNoMemory;
        }
        book->rec[1] = book->rec[0] + kBiffRecordBuffer;
        book->font_info.element_size = sizeof(xls_font_entry);
        book->style_info.element_size = sizeof(xls_style_entry);
        // The BOF fields a new workbook writes unless the file gives its own.
        book->bof = xls_default_bof(kBiffBofGlobals);
        wb->book = book;
    }
    *out = wb->book;
    return kResultOk;
}

ResultCode xls_sheet_book(xls_sheet_t* sheet, xls_sheet_book_t** out) {
    if (!sheet->book) {
        auto* book = static_cast<xls_sheet_book_t*>(std::calloc(1, sizeof(xls_sheet_book_t)));
        if (!book)
            return kErrNoMemory;
        const zuv_mem& mem = sheet->workbook->pool.mem;
        auto* range =
            static_cast<biff_selection_ref*>(mem.alloc(mem.mem_ident, sizeof(biff_selection_ref)));
        if (!range) {
            std::free(book);
            return kErrNoMemory;
        }
        *range = biff_selection_ref{};
        book->bof = xls_default_bof(kBiffBofWorksheet);
        book->window2.options = kGdwNewSheetWindowOptions;
        book->window2.header_color = 64;
        book->pane.active_pane = 3;
        book->selections[3].pane = 3;
        book->selections[3].count = 1;
        book->selections[3].refs = range;
        book->default_col_width = 2048;
        book->default_row_height = 255;
        for (int32_t& top : book->row_top)
            top = -1;
        book->chart_info.element_size = sizeof(uint32_t);
        book->drawing_info.element_size = sizeof(gdw_shape_info_t);
        book->frozen_col = -1;
        book->frozen_row = -1;
        sheet->book = book;
    }
    *out = sheet->book;
    return kResultOk;
}

void xls_sheet_book_free(xls_sheet_t* sheet) {
    if (!sheet || !sheet->book)
        return;
    FreeSelections(&sheet->workbook->pool, sheet->book);
    std::free(sheet->book->charts);
    std::free(sheet->book->drawings);
    std::free(sheet->book);
    sheet->book = nullptr;
}

void xls_book_free(xls_file* wb) {
    xls_book_t* book = wb ? wb->book : nullptr;
    if (!book)
        return;
    if (book->password) {
        volatile uint16_t* p = book->password;
        while (*p)
            *p++ = 0;
        std::free(book->password);
    }
    expr_read_formula_done(&book->formula_work);
    for (uint32_t i = 0; i < book->font_info.count; ++i)
        std::free(book->fonts[i].name);
    std::free(book->fonts);
    for (uint32_t i = 0; i < book->style_info.count; ++i)
        std::free(book->styles[i].name);
    std::free(book->styles);
    std::free(book->palette);
    xls_sst_free(&wb->pool, &book->sst);
    gdw_io_stack_discard(&book->io);
    ole_close_stream(book->stream);
    ole_close_storage(book->root);
    ole_close(book->ole);
    std::free(book->rec[0]);
    std::free(book);
    wb->book = nullptr;
}

ResultCode xls_book_header(const zuv_io* io, uint32_t pos, uint16_t* type, uint16_t* length) {
    uint32_t size = io->get_size(io->ctx);
    if (pos > size || size - pos < 4)
        return kErrXlsDamaged;
    uint16_t t = 0, len = 0;
    OSTX_TRY(io_read_le16x2(io, pos, &t, &len));
    if (len > kBiffRecordData || size - pos - 4 < len)
        return kErrXlsDamaged;
    *type = t;
    *length = len;
    return kResultOk;
}

ResultCode xls_book_read(const zuv_io* io, uint32_t pos, uint8_t* buffer) {
    uint16_t type, length;
    OSTX_TRY(xls_book_header(io, pos, &type, &length));
    return gdw_read_record(io, pos, buffer, kBiffReadWhole);
}
