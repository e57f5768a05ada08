#include "sheet/formats/xls-save.h"

#include <algorithm>

#include "core/cfb-names.h"
#include "sheet/core/io/io-cache.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/workbook-slot.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-save-imp.h"

namespace xlssave {

ResultCode WriteStream(xls_file* wb, const zuv_io* source, const zuv_io* destination,
                       StreamCounterparts* out) {
    if (!wb || !wb->book || !source || !destination || !out)
        return kErrMissingObject;
    // Every sheet gets its stream state now, so that taking over the new positions later
    // cannot fail.
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        xls_sheet_book_t* sb = nullptr;
        OSTX_TRY(xls_sheet_book(wb->sheets[i], &sb));
    }
    SourceReader reader(source);
    DestWriter writer(destination);
    // The cell records go first, into the old stream's overlay. A save that left every string
    // cell naming the string it was read with keeps the old table as it stands and reaches only
    // the cells of the blocks it writes; else (found as the blocks are written: the blocks done
    // by then are sound records of their cells) the strings are numbered afresh from every cell
    // and every block is written or checked again.
    bool keep = false;
    OSTX_TRY(CanKeepOldStrings(wb, reader, &keep));
    if (keep) {
        out->sst.keep_old = true;
        const ResultCode rc = RewriteCells(wb, source, *out);
        if (rc == kErrXlsStringsChanged) {
            const bool keep_updates = out->sst.keep_updates;
            out->sst = SstNumbering();
            out->sst.keep_updates = keep_updates;
        } else {
            OSTX_TRY(rc);
        }
    }
    if (!out->sst.keep_old) {
        OSTX_TRY(NumberStrings(wb, &out->sst));
        OSTX_TRY(RewriteCells(wb, source, *out));
    }
    reader.Reset();
    OSTX_TRY(WriteGlobals(wb, reader, writer, *out));
    if (out->sheets.size() != wb->sheet_info.count)
        return kErrXlsDamaged;
    OSTX_TRY(WriteSheets(wb, reader, writer, *out));
    out->size = writer.Pos();
    return writer.Flush();
}

namespace {

// The new stream's compound file and io stack until the workbook takes them over.
struct NewFile {
    ole_file* ole = nullptr;
    ole_storage* root = nullptr;
    ole_stream* stream = nullptr;
    zuv_io* io = nullptr;
    ~NewFile() {
        gdw_io_stack_discard(&io);
        ole_close_stream(stream);
        ole_close_storage(root);
        ole_close(ole);
    }
};

const uint16_t kWorkbookName[] = {'W', 'o', 'r', 'k', 'b', 'o', 'o', 'k', 0};

/// Before the save writes the "Workbook" stream of `copy` (a byte copy of the workbook's
/// document): when the workbook was read from a stream of another name ("BOOK", "Book"), that
/// stream goes. The new content is written as "Workbook", the name every reader looks for
/// first; leaving the old stream would keep stale (perhaps deleted) data in the file, and a
/// reader that finds it first would show it.
ResultCode DropStreamReadUnderAnotherName(xls_book_t* book, ole_storage* copy) {
    if (!book->stream || !book->root)
        return 0;
    const uint32_t read_index = ole_stream_entry_index(book->stream);
    ole_dir_entry read{};
    for (uint32_t i = 0;; ++i) {
        const ResultCode rc = ole_get_dir(book->root, i, &read);
        if (rc == kErrOleNotFound)
            return 0; // not a stream of the root: nothing of the copy's to drop
        OSTX_TRY(rc);
        if (read.index == read_index)
            break;
    }
    uint32_t workbook_length = 0;
    while (kWorkbookName[workbook_length] != 0)
        ++workbook_length;
    // Names compare as the compound file compares them (without regard to case): "WORKBOOK" is
    // the stream the save writes over.
    if (cfb::CompareNames(read.name, read.name_length, kWorkbookName, workbook_length) == 0)
        return 0;
    return ole_delete_stream(copy, read.name); // zero-terminated
}

/// The most the new stream's page cache holds while it is written.
constexpr uint32_t kSaveCacheBytes = 256 * 1024;

// The workbook goes on on the new stream: every stored position takes the new one.
void Commit(xls_file* wb, StreamCounterparts& cp) {
    xls_book_t* book = wb->book;
    book->window1_pos = cp.window1;
    xls_sst_free(&wb->pool, &book->sst);
    book->sst.position = cp.sst_pos;
    book->sst.count = cp.sst_count;
    for (uint32_t i = 0; i < book->font_info.count && i < cp.font_name_pos.size(); ++i)
        if (book->fonts[i].name_length != 0)
            book->fonts[i].name_pos = cp.font_name_pos[i];
    for (uint32_t i = 0; i < wb->name_info.count && i < cp.name_pos.size(); ++i)
        if (wb->names[i].kind == XLS_NAME_RAW)
            wb->names[i].record_pos = cp.name_pos[i];
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        xls_sheet_book_t* sb = wb->sheets[i]->book;
        const SheetCounterparts& c = cp.sheets[i];
        sb->boundsheet_pos = c.boundsheet;
        sb->name_pos = c.name_pos;
        sb->bof_pos = c.bof;
        sb->note_pos = c.note;
        sb->index_pos = c.index;
        sb->window2_pos = c.window2;
        sb->has_substream = 1;
        sb->chart_info.count = 0;
        for (uint32_t chart : c.charts)
            // Room for as many as the sheet had or fewer; a failed push only loses the record
            // of an embedded chart's position, which readers find again by walking the sheet.
            (void)xls_array_push(&sb->chart_info, reinterpret_cast<void**>(&sb->charts), &chart);
    }
    // Every cell's text is now the new table's string at its new index. A cell whose page
    // cannot come back keeps its old marks, which the next save trusts only as far as the
    // string at the stored index has the cell's text.
    constexpr uint8_t kStringBits = XLS_CELL_NEW_TEXT | XLS_CELL_RICH_TEXT;
    for (const SstNumbering::Update& u : cp.sst.updates) {
        ResultCode error = 0;
        auto_cell_t cell(
            gdw_cell_cache_find_cell(&wb->sheets[u.sheet]->cells, u.col, u.row, &error));
        if (!cell)
            continue;
        cell->value.sst_index = u.number;
        cell->flags = uint8_t((cell->flags & ~kStringBits) | u.flags);
        // The stream now holds the cell as it stands: changed for the swap file only.
        gdw_cell_mark_changed(cell.get());
        gdw_cell_clear_edited(cell.get());
    }
    book->row_cache_valid = 0;
    wb->externsheets_changed = 0;
}

/// After a save onto a copy that left the stream's sectors out: the sector holding the new
/// stream's end keeps, past that end, the bytes the document has there (as a full copy would
/// have kept them). Sectors beyond it are new (zeroed as they were taken) or were freed (zeroed
/// as they were let go), and every byte before the end was written.
ResultCode RestoreEndOfLastSector(xls_file* wb, ole_stream* stream, const zuv_io* destination,
                                  uint32_t old_size, uint32_t new_size) {
    const uint32_t within = new_size % kOleSectorSize;
    if (new_size < kOleMiniCutoff || within == 0)
        return 0;
    const uint32_t old_sectors = (old_size + kOleSectorSize - 1) / kOleSectorSize;
    if (new_size / kOleSectorSize >= old_sectors)
        return 0;
    uint32_t last = 0, run = 0;
    OSTX_TRY(ole_stream_file_run(stream, new_size - 1, &last, &run));
    uint8_t tail[kOleSectorSize];
    const uint32_t count = kOleSectorSize - within;
    ResultCode error = 0;
    const zuv_io& document = wb->pool.io;
    if (document.read(document.ctx, tail, count, last + 1, &error) != count)
        return error != 0 ? error : kErrFileEnd;
    if (destination->write(destination->ctx, tail, count, last + 1, &error) != count)
        return error != 0 ? error : kErrFileDiskFull;
    return 0;
}

} // namespace

} // namespace xlssave

ResultCode xls_save_rewritten_stretches(xls_file* wb, std::vector<xls_file_stretch>* out) {
    if (!wb || !out)
        return kErrMissingObject;
    out->clear();
    // A package workbook's stream state is not its file's.
    if (wb->form == XLS_FORM_PACKAGE)
        return 0;
    xls_book_t* book = wb->book;
    if (!book || !book->io || !book->stream || !book->root || wb->pool.io.read == nullptr ||
        book->encrypted)
        return 0;
    // Such a workbook is saved as a plain copy of its document (xls_save_as).
    uint32_t unsupported = 0;
    (void)xls_unsupported_cells(wb, &unsupported);
    if (unsupported > 0)
        return 0;
    const uint32_t size = ole_get_stream_size(book->stream);
    if (size < kOleMiniCutoff)
        return 0;
    // The stream the save opens on the copy (found by name) must be the one the workbook reads.
    ole_dir_entry entry{};
    const ResultCode found = ole_find(book->root, xlssave::kWorkbookName, &entry);
    if (found == kErrOleNotFound)
        return 0;
    OSTX_TRY(found);
    if (entry.type != kOleTypeStream || entry.index != ole_stream_entry_index(book->stream) ||
        entry.size != size)
        return 0;
    try {
        // Runs of whole sectors, from the first to the one holding the stream's last byte.
        for (uint32_t at = 0; at < size;) {
            uint32_t offset = 0, length = 0;
            OSTX_TRY(ole_stream_file_run(book->stream, at, &offset, &length));
            if (!out->empty() && out->back().offset + out->back().length == offset)
                out->back().length += length;
            else
                out->push_back({offset, length});
            at += length;
        }
    } catch (const std::bad_alloc&) {
        out->clear();
        return kErrNoMemory;
    }
    return 0;
}

ResultCode xls_write_workbook_stream(xls_file* wb, const zuv_io* source,
                                     const zuv_io* destination) {
    xlssave::StreamCounterparts cp;
    try {
        return xlssave::WriteStream(wb, source, destination, &cp);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

ResultCode xls_save_as(xls_file* wb, zuv_io* destination, uint32_t flags) {
    if (!wb || !destination)
        return kErrMissingObject;
    if (wb->form == XLS_FORM_PACKAGE)
        return gdw_save_as(wb, destination);
    xls_book_t* book = wb->book;
    if (!book || !book->io)
        return kErrMissingObject;
    GdwCurrentWbScope current(wb);
    const bool has_document = wb->pool.io.read != nullptr;
    const bool switch_over = (flags & XLS_SAVE_SWITCH) != 0;
    const bool is_copy = (flags & XLS_SAVE_DESTINATION_IS_COPY) != 0;
    const bool left_out = has_document && is_copy && (flags & XLS_SAVE_STREAM_LEFT_OUT) != 0;
    if (has_document) {
        uint32_t unsupported = 0;
        (void)xls_unsupported_cells(wb, &unsupported);
        // A copy without the stream is made whole where the stream is kept as it stands.
        if (!is_copy || (left_out && unsupported > 0))
            OSTX_TRY(copy_data(destination, &wb->pool.io, &wb->pool.mem));
        if (unsupported > 0) {
            // Edits of such a workbook are refused, so its file is all there is to save.
            if (switch_over)
                wb->pool.io = *destination;
            return 0;
        }
    }
    xlssave::NewFile file;
    ole_open_params params{};
    params.io = *destination;
    params.mem = wb->pool.mem;
    params.create = has_document ? 0 : 1;
    OSTX_TRY(ole_open(&params, &file.ole, &file.root));
    // The copy's workbook stream is written over in place and cut to its new length at the
    // end: its sectors are reused, where deleting it and making it anew would zero every one of
    // them and then grow a new chain page by page.
    if (has_document)
        OSTX_TRY(xlssave::DropStreamReadUnderAnotherName(book, file.root));
    ole_dir_entry entry{};
    ResultCode found = has_document ? ole_find(file.root, xlssave::kWorkbookName, &entry)
                                    : kErrOleNotFound;
    if (found == 0 && entry.type != kOleTypeStream) {
        OSTX_TRY(ole_delete_stream(file.root, xlssave::kWorkbookName));
        found = kErrOleNotFound;
    }
    // A copy without the stream's sectors is sound only where the save writes that very stream.
    if (left_out && (found != 0 || entry.index != ole_stream_entry_index(book->stream) ||
                     entry.size != ole_get_stream_size(book->stream)))
        return kErrFailed;
    if (found == 0)
        OSTX_TRY(ole_open_stream(file.root, &entry, &file.stream));
    else if (found == kErrOleNotFound)
        OSTX_TRY(ole_create_stream(file.root, xlssave::kWorkbookName, &file.stream));
    else
        return found;
    // The writer fills the new stream front to back in large pieces and patches only a few
    // places behind it, so a small cache serves the save; one as large as the stream would take
    // its pages from the cell budget (sending cells out to the swap file) for no gain.
    const uint32_t old_size = book->stream ? ole_get_stream_size(book->stream) : 0;
    const uint32_t cache_bytes = std::min<uint32_t>(uint32_t(uint64_t(old_size) * 12 / 10),
                                                    xlssave::kSaveCacheBytes);
    OSTX_TRY(gdw_io_stack_open(&wb->pool, file.stream, cache_bytes, book->io, &file.io));
    const zuv_io* enc = gdw_io_stack_io_enc(file.io);
    const zuv_io* cache = gdw_io_stack_io_cache(file.io);
    if (!enc || !cache)
        return kErrMissingObject;
    // The writer hands over whole pages: they go to the file at once, not through the cache's
    // pages (a failed save leaves only the copy, which is dropped).
    static_cast<io_cache*>(cache->ctx)->write_through = true;
    {
        xlssave::StreamCounterparts cp;
        // Only a workbook that moves onto the new file takes the cells' new string indexes.
        cp.sst.keep_updates = switch_over;
        ResultCode rc;
        try {
            rc = xlssave::WriteStream(wb, book->io, enc, &cp);
        } catch (const std::bad_alloc&) {
            rc = kErrNoMemory;
        }
        OSTX_TRY(rc);
        OSTX_TRY(ioc_change_size(static_cast<io_cache*>(cache->ctx), cp.size));
        // The stream is encrypted (when the workbook came encrypted; this also flushes it) while
        // the old file is still held, so a failure here leaves the workbook on it; and it is
        // encrypted whether or not the workbook moves, since an encrypted workbook's stream
        // exists only in the plain copy until then.
        OSTX_TRY(ioc_flush(static_cast<io_cache*>(cache->ctx)));
        OSTX_TRY(gdw_io_do_encryption(&wb->pool, file.io));
        if (left_out)
            OSTX_TRY(xlssave::RestoreEndOfLastSector(wb, file.stream, destination, old_size,
                                                     cp.size));
        if (!switch_over)
            return 0;
        gdw_io_stack_discard(&book->io);
        ole_close_stream(book->stream);
        ole_close_storage(book->root);
        ole_close(book->ole);
        book->io = file.io;
        book->stream = file.stream;
        book->root = file.root;
        book->ole = file.ole;
        file.io = nullptr;
        file.stream = nullptr;
        file.root = nullptr;
        file.ole = nullptr;
        wb->pool.io = *destination;
        iod_reset_to_new_base(gdw_io_stack_overlay(book->io), enc);
        xls_wb_attach_spill(wb);
        xlssave::Commit(wb, cp);
    }
    return 0;
}
