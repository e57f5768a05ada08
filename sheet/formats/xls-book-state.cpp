/*
 * Creates, frees and keeps up to date the stream state attached to a binary workbook and its
 * sheets. The state is made on first request and attached only once complete, so a failed attempt
 * leaves the pointer null and can be repeated. Record reads go through a header check that keeps
 * them inside the stream and the buffer. When bytes are put into or taken out of the stream,
 * xls_shift_offsets runs after the edit: it first corrects the positions written in the stream,
 * using the old ones still in memory, and then moves those in memory.
 */
#include "sheet/formats/xls-book-state.h"

#include "sheet/formats/xls-drawing.h"

#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/formats/xls-records.h"
#include "sheet/formats/xls-sst.h"

#include "core/byte-order.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The ranges of a selection come from the pool's allocator and not from the C heap, which is why
// the pool is needed here.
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
        // One block serves both record buffers: rec[1] points at its second half, so only rec[0]
        // may be passed to free.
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
        // Attached last, so that no caller can find a state without its buffers.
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
        // The selection's range must come from the workbook's allocator, because FreeSelections
        // gives it back through the same pool.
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
        // The default view has a single selection, in pane 3, which is also the active pane. The
        // other three keep the count of 0 that calloc gave them.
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
        // The zero from calloc would name the first column and row, so "none" has to be set
        // explicitly.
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
    // Must come before the state is freed, since the selections lie inside it, and while the
    // sheet's workbook still exists, since its pool is used.
    FreeSelections(&sheet->workbook->pool, sheet->book);
    std::free(sheet->book->charts);
    std::free(sheet->book->drawings);
    std::free(sheet->book);
    // With the pointer cleared a second call does nothing, and xls_sheet_book would build a fresh
    // default state.
    sheet->book = nullptr;
}

void xls_book_free(xls_file* wb) {
    xls_book_t* book = wb ? wb->book : nullptr;
    if (!book)
        return;
    if (book->password) {
        // Writing through a volatile pointer keeps the compiler from dropping stores to memory
        // that is about to be freed. The wipe runs up to the terminating zero.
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
    // Needs the workbook's pool, so the workbook must outlive this call.
    xls_sst_free(&wb->pool, &book->sst);
    // Taken down from the top: the io stack lies over the stream, the stream in the storage and
    // the storage in the compound file, so each goes before what it rests on.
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
    // Written as a subtraction behind the pos check so that a position near the top of the 32-bit
    // range cannot wrap. With a size of 100, position 97 leaves 3 bytes, too few for a header.
    if (pos > size || size - pos < 4)
        return kErrXlsDamaged;
    uint16_t t = 0, len = 0;
    OSTX_TRY(io_read_le16x2(io, pos, &t, &len));
    // The check above guarantees that the subtraction stays at or above zero. With a size of 100
    // and position 90, a length of 6 just fits and 7 is damaged. The outputs are set only after
    // this check.
    if (len > kBiffRecordData || size - pos - 4 < len)
        return kErrXlsDamaged;
    *type = t;
    *length = len;
    return kResultOk;
}

ResultCode xls_book_read(const zuv_io* io, uint32_t pos, uint8_t* buffer) {
    uint16_t type, length;
    // Type and length are not used here; the call is made for its checks, which bound the record
    // before it is read into the buffer.
    OSTX_TRY(xls_book_header(io, pos, &type, &length));
    return gdw_read_record(io, pos, buffer, kBiffReadWhole);
}

namespace book_shift {

// Bytes of the stream overwritten while the positions are told of an edit, kept so that a
// later failure can put them back.
struct Overwritten {
    // Position in the stream as it is after the edit, so the old bytes can be written back to the
    // same place.
    uint32_t at;
    std::vector<uint8_t> old;
};

// Writes data at `at`, keeping what was there.
ResultCode WriteKeeping(const zuv_io* io, uint32_t at, const uint8_t* data, uint32_t length,
                        std::vector<Overwritten>* kept) {
    Overwritten o{at, std::vector<uint8_t>(length)};
    ResultCode error = kResultOk;
    if (io->read(io->ctx, o.old.data(), length, at, &error) != length)
        return error != kResultOk ? error : kErrFileEnd;
    // Room is made before the write, because a push_back that ran out of memory afterwards would
    // leave a changed range that nobody could put back.
    kept->reserve(kept->size() + 1);
    error = kResultOk;
    if (io->write(io->ctx, data, length, at, &error) != length)
        return error != kResultOk ? error : kErrFailed;
    kept->push_back(std::move(o));
    return kResultOk;
}

// The stream's part of a shift: each moved sheet's BOUNDSHEET gets its new BOF position and each
// INDEX its moved DBCELL positions. Nothing of the workbook's memory changes here.
ResultCode WriteMoved(xls_file* wb, uint32_t position, int32_t delta,
                      std::vector<Overwritten>* kept) {
    const zuv_io* io = wb->book->io;
    // Maps a position from before the edit to the one after it. With position 1000 and delta -20,
    // 1500 becomes 1480 and 900 stays.
    auto moved = [&](uint32_t p) { return p >= position ? uint32_t(int64_t(p) + delta) : p; };
    for (uint32_t i = 0; i < wb->sheet_info.count && delta != 0; ++i) {
        const xls_sheet_book_t* sb = wb->sheets[i]->book;
        if (!sb || !sb->has_substream || moved(sb->bof_pos) == sb->bof_pos)
            continue;
        uint8_t b[4];
        put_le32(moved(sb->bof_pos), b);
        // The BOUNDSHEET may itself have moved while boundsheet_pos still holds the old place,
        // hence the mapping. The 4 skips the record header to reach the BOF position at the start
        // of the data.
        OSTX_TRY(WriteKeeping(io, moved(sb->boundsheet_pos) + 4, b, 4, kept));
    }
    uint8_t index[kBiffRecordBuffer];
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        const xls_sheet_book_t* sb = wb->sheets[i]->book;
        if (!sb || !sb->has_substream || sb->bof.type != kBiffBofWorksheet || !sb->index_pos)
            continue;
        // Bytes put in at the INDEX's own position are the INDEX written anew (the row index
        // check does so), whose DBCELL list already holds the positions after the edit.
        if (position == sb->index_pos)
            continue;
        // index_pos is still the old position, while the stream already has the new layout, so an
        // INDEX behind the edit is read at its shifted place.
        const uint32_t at =
            position < sb->index_pos ? uint32_t(int64_t(sb->index_pos) + delta) : sb->index_pos;
        OSTX_TRY(gdw_read_record(io, at, index, kBiffReadWhole));
        const uint32_t length = xls_rec_length(index);
        if (xls_rec_type(index) != kBiffRecIndex || length < 16)
            continue;
        bool changed = false;
        // The list starts after the 4-byte header and 16 fixed bytes. A length of 24 gives two
        // entries, at 20 and 24; a trailing piece shorter than 4 bytes is left alone.
        for (uint32_t e = 4 + 16; e + 4 <= 4 + length; e += 4) {
            const uint32_t p = xls_le32(index + e);
            if (p < position)
                continue;
            put_le32(uint32_t(int64_t(p) + delta), index + e);
            changed = true;
        }
        if (changed)
            OSTX_TRY(WriteKeeping(io, at, index, 4 + length, kept));
    }
    return kResultOk;
}

} // namespace book_shift

// All or nothing: the stream's records are rewritten first (and put back should one write
// fail); only then do the positions kept in memory move, which cannot fail.
ResultCode xls_shift_offsets(void* workbook, uint32_t position, int32_t delta) {
    auto* wb = static_cast<xls_file*>(workbook);
    xls_book_t* book = wb ? wb->book : nullptr;
    if (!book)
        return kResultOk;
    std::vector<book_shift::Overwritten> kept;
    ResultCode rc = kResultOk;
    // Running out of memory in the vectors becomes a result code, so that the ranges already
    // written are still restored below.
    try {
        rc = book_shift::WriteMoved(wb, position, delta, &kept);
    } catch (const std::bad_alloc&) {
        rc = kErrNoMemory;
    }
    if (rc != kResultOk) {
        // Each range written is now edited bytes of the overlay: writing it again over itself
        // takes no memory.
        for (size_t k = kept.size(); k-- > 0;) {
            ResultCode error = kResultOk;
            (void)book->io->write(book->io->ctx, kept[k].old.data(), uint32_t(kept[k].old.size()),
                                  kept[k].at, &error);
        }
        return rc;
    }
    auto move = [&](uint32_t& p) {
        if (p >= position)
            p = uint32_t(int64_t(p) + delta);
    };
    // In these fields 0 means that there is no such record, so it must not be moved as if it were
    // a position.
    if (book->window1_pos)
        move(book->window1_pos);
    xls_sst_shift(&book->sst, position, delta);
    for (uint32_t i = 0; i < wb->name_info.count; ++i)
        if (wb->names[i].kind == XLS_NAME_RAW)
            move(wb->names[i].record_pos);
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        xls_sheet_book_t* sb = wb->sheets[i]->book;
        if (!sb || !sb->has_substream)
            continue;
        move(sb->boundsheet_pos);
        // Once a sheet is renamed, name_length is 0 and name_pos no longer refers to the stream.
        if (sb->name_length)
            move(sb->name_pos);
        move(sb->bof_pos);
        // The positions below are kept for worksheets only; other substreams are done once their
        // BOF has moved.
        if (sb->bof.type != kBiffBofWorksheet)
            continue;
        if (sb->note_pos)
            move(sb->note_pos);
        for (uint32_t c = 0; c < sb->chart_info.count; ++c)
            move(sb->charts[c]);
        if (sb->window2_pos)
            move(sb->window2_pos);
        // Strictly before, unlike move: an edit at the INDEX's own position is the INDEX being
        // rewritten, and it still starts there. With position and index_pos both 500 it stays at
        // 500, where a bof_pos of 500 would move.
        if (sb->index_pos && position < sb->index_pos)
            sb->index_pos = uint32_t(int64_t(sb->index_pos) + delta);
    }
    return kResultOk;
}
