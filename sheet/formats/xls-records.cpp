/*
 * Builds and takes apart the layered io of a workbook stream and frames BIFF records on it.
 * Opening sets a page cache, an encryption layer and an edit overlay on the compound-file stream,
 * and the record handed back carries the overlay's callbacks; the other functions find a layer
 * again by its kind, starting from that record. Reads and writes of unchanged length go through
 * the callbacks by byte position, while an edit that changes a record's length needs the overlay
 * itself, which can insert and delete bytes. A transfer shorter than asked counts as a failure
 * even when the io names no cause.
 */
#include "sheet/formats/xls-records.h"

#include "core/byte-order.h"
#include "sheet/core/io/io-cache.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/io/io-enc.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/workbook-records.h"

#include <algorithm>
#include <cstring>

namespace {

// An io may deliver fewer bytes than asked without setting a code, so a short read still needs a
// non-zero answer: the io's own code if there is one, else end of file.
ResultCode RecShortRead(ResultCode error) {
    return error != 0 ? error : kErrFileEnd;
}
// The counterpart for writing: a short write without a code is taken for a full disk.
ResultCode RecShortWrite(ResultCode error) {
    return error != 0 ? error : kErrFileDiskFull;
}

ResultCode RecReadAt(const zuv_io* io, uint32_t position, void* buffer, uint32_t length) {
    if (io == nullptr || io->read == nullptr)
        return kErrMissingObject;
    // A record without data succeeds here before the io is called, so an empty record at the very
    // end of the stream is no read error.
    if (length == 0)
        return 0;
    ResultCode error = 0;
    if (io->read(io->ctx, buffer, length, position, &error) != length)
        return RecShortRead(error);
    return 0;
}

ResultCode RecWriteAt(const zuv_io* io, uint32_t position, const void* data, uint32_t length) {
    if (io == nullptr)
        return kErrMissingObject;
    // An io without a write callback is one that does not support writing, so it gets another code
    // than a missing io.
    if (io->write == nullptr)
        return kErrNotImplemented;
    if (length == 0)
        return 0;
    ResultCode error = 0;
    if (io->write(io->ctx, data, length, position, &error) != length)
        return RecShortWrite(error);
    return 0;
}

// A zeroed record from the pool's callbacks, so that the pool's budget counts it.
zuv_io* RecNewTop(const xls_pool* pool) {
    void* block = pool->mem.alloc(pool->mem.mem_ident, sizeof(zuv_io));
    if (block != nullptr)
        std::memset(block, 0, sizeof(zuv_io));
    return static_cast<zuv_io*>(block);
}

// The top record is allocated first, so that a failing iod_open leaves just this one block to
// undo. The caller's pointer is set only once the overlay is open and its callbacks are in the
// record.
ResultCode RecOpenOverlay(const xls_pool* pool, const zuv_io* base, zuv_io** io) {
    zuv_io* top = RecNewTop(pool);
    if (top == nullptr)
        return kErrNoMemory;
    iod_open_params params{};
    if (base != nullptr)
        params.base = *base;
    // The second store is optional; without a swap io the zeroed parameters stand.
    if (pool->swap_io != nullptr)
        params.second = *pool->swap_io;
    params.mem = &pool->mem;
    io_diff* diff = nullptr;
    ResultCode rc = iod_open(&params, &diff);
    if (rc != 0) {
        pool->mem.free(pool->mem.mem_ident, top);
        return rc;
    }
    iod_get_io(diff, top);
    *io = top;
    return 0;
}

// The top record keeps the overlay's callbacks; the pool that allocated it is the overlay's.
void RecFreeTop(zuv_io* top) {
    auto* diff = static_cast<io_diff*>(top->ctx);
    // The memory callbacks are copied out first: they lie inside the overlay, which is gone after
    // iod_discard, and the top record still has to be freed with them.
    zuv_mem mem = diff->mem;
    iod_discard(&diff);
    mem.free(mem.mem_ident, top);
}

} // namespace

ResultCode gdw_io_stack_open(const xls_pool* pool, ole_stream* stream, uint32_t size_hint,
                             const zuv_io* previous, zuv_io** io) {
    if (pool == nullptr || stream == nullptr || io == nullptr)
        return kErrMissingObject;
    *io = nullptr;
    const gdw_io_enc* model = nullptr;
    if (const zuv_io* enc = gdw_io_stack_io_enc(previous))
        model = static_cast<const gdw_io_enc*>(enc->ctx);

    // A fifth of the available memory, worked out in 64 bits because the product with 20 can
    // exceed 32. Without an available callback the budget is 0, which the page count below turns
    // into a single page.
    uint64_t bytes = pool->mem.available != nullptr
                         ? uint64_t(pool->mem.available(pool->mem.mem_ident)) * 20 / 100
                         : 0;
    // The added 32,767 rounds the hint up to whole pages: a hint of 100,000 allows 132,767 bytes,
    // which is 4 pages of 32,768 and enough for the whole hint.
    bytes = std::min<uint64_t>(bytes, uint64_t(size_hint) + 32767);
    const uint32_t pages = bytes < kIoCachePageSize ? 1u : uint32_t(bytes / kIoCachePageSize);

    ioc_open_params cache_params{};
    ole_stream_io(stream, &cache_params.base);
    cache_params.mem = &pool->mem;
    cache_params.page_count = pages;
    io_cache* cache = nullptr;
    ResultCode rc = ioc_open(&cache_params, &cache);
    if (rc != 0)
        return rc;
    zuv_io cache_io{};
    ioc_get_io(cache, &cache_io);

    gdw_io_enc* enc = nullptr;
    rc = gdw_encio_open_from_encio(pool, &cache_io, model, &enc);
    if (rc != 0) {
        ioc_discard(&cache);
        return rc;
    }
    // The overlay comes last, based on the encryption layer's own record. If it fails, the two
    // layers below are taken down in reverse order, since the encryption layer stands on the
    // cache.
    rc = RecOpenOverlay(pool, &enc->io, io);
    if (rc != 0) {
        gdw_encio_discard(&enc);
        ioc_discard(&cache);
        return rc;
    }
    return 0;
}

ResultCode gdw_io_stack_create(const xls_pool* pool, zuv_io** io) {
    if (pool == nullptr || io == nullptr)
        return kErrMissingObject;
    *io = nullptr;
    // With no base there is neither a cache nor an encryption layer below, so discarding this
    // stack frees the overlay and its top record only.
    return RecOpenOverlay(pool, nullptr, io);
}

void gdw_io_stack_discard(zuv_io** io) {
    if (io == nullptr || *io == nullptr)
        return;
    zuv_io* top = *io;
    *io = nullptr;
    // Every layer is found before any is freed: the search walks down through them.
    const zuv_io* enc_io = gdw_io_stack_io_enc(top);
    const zuv_io* cache_io = gdw_io_stack_io_cache(top);
    // The ctx of a layer's record is the layer object itself. Both pointers stay null for a stack
    // that was created without a base.
    auto* enc = enc_io != nullptr ? static_cast<gdw_io_enc*>(enc_io->ctx) : nullptr;
    auto* cache = cache_io != nullptr ? static_cast<io_cache*>(cache_io->ctx) : nullptr;
    if (enc != nullptr)
        gdw_encio_discard(&enc);
    if (cache != nullptr)
        ioc_discard(&cache);
    RecFreeTop(top);
}

// A layer record with a null ctx counts as absent, so callers can cast the ctx of a non-null
// answer without another check.
const zuv_io* gdw_io_stack_io_cache(const zuv_io* io) {
    const zuv_io* layer = zuv_io_get_layer(io, zuv_io_kind_cache);
    return layer != nullptr && layer->ctx != nullptr ? layer : nullptr;
}

const zuv_io* gdw_io_stack_io_enc(const zuv_io* io) {
    const zuv_io* layer = zuv_io_get_layer(io, zuv_io_kind_enc);
    return layer != nullptr && layer->ctx != nullptr ? layer : nullptr;
}

io_diff* gdw_io_stack_overlay(const zuv_io* io) {
    const zuv_io* layer = zuv_io_get_layer(io, zuv_io_kind_diff);
    return layer != nullptr ? static_cast<io_diff*>(layer->ctx) : nullptr;
}

ResultCode gdw_io_do_encryption(const xls_pool* pool, const zuv_io* io) {
    const zuv_io* enc = gdw_io_stack_io_enc(io);
    if (enc == nullptr)
        return 0;
    return gdw_encio_do_encryption(pool, static_cast<gdw_io_enc*>(enc->ctx));
}

// Both outs are written only after all four bytes have arrived, so a failed read leaves them as
// they were.
ResultCode gdw_read_header(const zuv_io* io, uint32_t position, uint16_t* type, uint16_t* length) {
    uint8_t head[4];
    ResultCode rc = RecReadAt(io, position, head, 4);
    if (rc != 0)
        return rc;
    if (type != nullptr)
        *type = get_ule16(head);
    if (length != nullptr)
        *length = get_ule16(head + 2);
    return 0;
}

ResultCode gdw_read_record(const zuv_io* io, uint32_t position, uint8_t* buffer, uint16_t count) {
    uint16_t type = 0;
    uint16_t length = 0;
    ResultCode rc = gdw_read_header(io, position, &type, &length);
    if (rc != 0)
        return rc;
    if (length > kBiffRecordData)
        return kErrFailed;
    uint32_t want = count == kBiffReadWhole ? length : count;
    // Only a caller's count can be over the limit here, the record's length having been checked
    // above. The cap keeps the read inside a buffer of kBiffRecordBuffer bytes.
    if (want > kBiffRecordData)
        want = kBiffRecordData;
    // The header is stored after the data has arrived, and it holds the record's real length, not
    // the count read: a 20-byte record read with count 8 leaves 8 data bytes from the stream
    // behind a header that says 20.
    rc = RecReadAt(io, position + 4, buffer + 4, want);
    if (rc != 0)
        return rc;
    xls_rec_set_header(buffer, type, length);
    return 0;
}

// Nothing in the stream moves, so a record replaced this way must have the same data length;
// otherwise the new header would no longer lead to the record after it.
ResultCode gdw_write_record(const zuv_io* io, uint32_t position, const uint8_t* buffer) {
    ResultCode rc = RecWriteAt(io, position, buffer, 4);
    if (rc != 0)
        return rc;
    return RecWriteAt(io, position + 4, buffer + 4, xls_rec_length(buffer));
}

// The position advances only when every byte went in, so consecutive calls lay their data down one
// after the other.
ResultCode xls_insert_bytes(io_diff* overlay, const void* data, uint32_t count,
                            uint32_t* position) {
    if (overlay == nullptr || position == nullptr)
        return kErrMissingObject;
    if (count == 0)
        return 0;
    ResultCode error = 0;
    if (iod_insert(overlay, data, count, *position, &error) != count)
        return RecShortWrite(error);
    *position += count;
    return 0;
}

ResultCode xls_replace_record(const zuv_io* io, uint32_t position, const uint8_t* buffer,
                              uint16_t old_length, int32_t* delta) {
    const uint16_t length = xls_rec_length(buffer);
    if (length == old_length)
        return gdw_write_record(io, position, buffer);
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (overlay == nullptr)
        return kErrMissingObject;
    // Both lengths take 4 more bytes for the header, which cancel out in the delta: replacing 20
    // data bytes by 26 deletes 24 bytes, inserts 30 and adds 6. The delta is added to, not set, so
    // one variable can gather several replacements.
    ResultCode rc = iod_delete(overlay, position, uint32_t(old_length) + 4);
    if (rc != 0)
        return rc;
    uint32_t at = position;
    rc = xls_insert_bytes(overlay, buffer, uint32_t(length) + 4, &at);
    if (rc != 0)
        return rc;
    if (delta != nullptr)
        *delta += int32_t(length) - int32_t(old_length);
    return 0;
}

ResultCode xls_skip_substream(const zuv_io* io, uint32_t bof_position, uint32_t bof_size,
                              uint32_t* length) {
    if (io == nullptr || io->get_size == nullptr || length == nullptr)
        return kErrMissingObject;
    const uint32_t size = io->get_size(io->ctx);
    // Kept in 64 bits, so that adding a record's length near the end of the 32-bit range cannot
    // wrap round and send the walk backwards.
    uint64_t at = uint64_t(bof_position) + bof_size;
    // The opening BOF is already counted. The sequence BOF, BOF, EOF, EOF gives 1, 2, 1, 0, and
    // the EOF that reaches 0 is the one that closes the outer substream.
    uint32_t depth = 1;
    // Headers come from a stretch of the stream read at once (a worksheet's cell records are
    // a few dozen bytes each); a stretch that cannot be read whole falls back to the header.
    uint8_t stretch[8192];
    uint64_t stretch_pos = 0;
    uint32_t stretch_len = 0;
    // Every record takes at least 4 bytes, so the walk ends by the stream's size.
    while (at + 4 <= size) {
        // True on the first pass, when the stretch is empty, and whenever the next header is not
        // wholly inside it. A header cut by the stretch's end therefore starts the next one. After
        // a failed stretch the length is 0, so the following record tries a new one.
        if (at < stretch_pos || at + 4 > stretch_pos + stretch_len) {
            const uint32_t want = uint32_t(std::min<uint64_t>(sizeof(stretch), size - at));
            ResultCode error = 0;
            stretch_len = io->read != nullptr &&
                                  io->read(io->ctx, stretch, want, uint32_t(at), &error) == want
                              ? want
                              : 0;
            stretch_pos = at;
        }
        uint16_t type = 0;
        uint16_t rec_length = 0;
        if (stretch_len != 0) {
            const uint8_t* head = stretch + (at - stretch_pos);
            type = get_ule16(head);
            rec_length = get_ule16(head + 2);
        } else {
            ResultCode rc = gdw_read_header(io, uint32_t(at), &type, &rec_length);
            if (rc != 0)
                return rc;
        }
        at += 4 + uint64_t(rec_length);
        if (type == kBiffRecBof) {
            ++depth;
        } else if (type == kBiffRecEof && --depth == 0) {
            // The position is already past the EOF's declared data, so an EOF that claims to run
            // beyond the stream is refused.
            if (at > size)
                return kErrFailed;
            *length = uint32_t(at - bof_position);
            return 0;
        }
    }
    return kErrFailed;
}

ResultCode xls_cell_table_end(const zuv_io* io, uint8_t* buffer, uint32_t index_position,
                              uint32_t* position) {
    ResultCode rc = gdw_read_record(io, index_position, buffer, kBiffReadWhole);
    if (rc != 0)
        return rc;
    const uint16_t length = xls_rec_length(buffer);
    if (xls_rec_type(buffer) != kBiffRecIndex || length < 16)
        return kErrFailed;
    const uint32_t first = get_ule32(buffer + 4 + 4);
    const uint32_t limit = get_ule32(buffer + 4 + 8);
    // One DBCELL covers 32 rows, and limit is the row after the last. Rows 0 to 69 (first 0, limit
    // 70) give 101 / 32 = 3 blocks, so the record needs 16 + 12 data bytes and the last position
    // is read at data offset 24. Equal values give 31 / 32 = 0 blocks.
    const uint32_t blocks = (limit + 31 - first) / 32;
    if (blocks == 0) {
        *position = index_position;
        return 0;
    }
    // An INDEX that lists fewer DBCELLs than its rows need would send the read past the record.
    if (blocks > (uint32_t(length) - 16) / 4)
        return kErrFailed;
    *position = get_ule32(buffer + 4 + 16 + 4 * (blocks - 1));
    return 0;
}

// The first EOF ends the copy, even that of an embedded substream, since no depth is kept here.
// Both positions advance only after a record was written whole, so after an error they still point
// at the record that failed.
ResultCode xls_copy_until_EOF(const xls_pool* /*pool*/, const zuv_io* source,
                              uint32_t* source_position, uint8_t* buffer, const zuv_io* destination,
                              uint32_t* destination_position) {
    if (source == nullptr || source->get_size == nullptr)
        return kErrMissingObject;
    const uint32_t size = source->get_size(source->ctx);
    while (uint64_t(*source_position) + 4 <= size) {
        ResultCode rc = gdw_read_record(source, *source_position, buffer, kBiffReadWhole);
        if (rc != 0)
            return rc;
        const uint16_t type = xls_rec_type(buffer);
        const uint32_t whole = 4u + xls_rec_length(buffer);
        // A BOF goes out as its header with the first 4 data bytes and then the rest; other
        // records are split right after the header by gdw_write_record.
        if (type == kBiffRecBof && whole > 8) {
            rc = RecWriteAt(destination, *destination_position, buffer, 8);
            if (rc == 0)
                rc = RecWriteAt(destination, *destination_position + 8, buffer + 8, whole - 8);
        } else {
            rc = gdw_write_record(destination, *destination_position, buffer);
        }
        if (rc != 0)
            return rc;
        *source_position += whole;
        *destination_position += whole;
        if (type == kBiffRecEof)
            return 0;
    }
    return kErrFailed;
}
