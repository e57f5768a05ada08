/*
 * Moves bytes between core files and the engine through zuv_io records. The VFile functions are
 * the callbacks that zuv_io_get_from_vfile installs, with the VFile itself as ctx, so the file
 * must outlive the record. The io_read and io_write functions go through ReadExactly and
 * WriteExactly, which turn a short count into an error code, while copy_data calls the callbacks
 * directly, chunk by chunk. put_biff_cell_ref stands apart: it uses no store and writes only to
 * memory.
 */
#include "sheet/core/workbook/zuv-io.h"

#include "core/byte-order.h"
#include "core/vfile.h"
#include "sheet/core/workbook/xls-value.h"

#include <algorithm>

namespace {

// The count a failed transfer reports: never the full length, whatever the file counted (after
// a failed native call its count can come from a stream position that was never reached).
uint32_t ShortCount(unsigned counted, uint32_t length) {
    // A count equal to or above length also becomes 0, so a caller that compares the result with
    // length sees the failure: 3 of 8 stays 3, but 8 or 12 of 8 gives 0.
    return counted < length ? counted : 0;
}

uint32_t VFileRead(void* ctx, void* buffer, uint32_t length, uint32_t offset, ResultCode* error) {
    // Asking for nothing returns 0, which equals the length asked for, so it passes as success
    // without touching the file.
    if (length == 0)
        return 0;
    auto* file = static_cast<VFile*>(ctx);
    unsigned got = 0;
    const ResultCode rc = file->ReadFrom(unsigned(offset), length, buffer, &got);
    if (rc != kResultOk || got != length) {
        if (error)
            *error = rc != kResultOk ? rc : kErrFileEnd;
        return ShortCount(got, length);
    }
    return got;
}

uint32_t VFileWrite(void* ctx, const void* data, uint32_t length, uint32_t offset,
                    ResultCode* error) {
    if (length == 0)
        return 0;
    auto* file = static_cast<VFile*>(ctx);
    unsigned put = 0;
    const ResultCode rc = file->WriteTo(unsigned(offset), length, data, &put);
    if (rc != kResultOk || put != length) {
        if (error)
            *error = rc != kResultOk ? rc : kErrFileDiskFull;
        return ShortCount(put, length);
    }
    return put;
}

uint32_t VFileGetSize(void* ctx) {
    unsigned size = 0;
    // A failed query gives 0, the same answer as an empty file.
    if (static_cast<VFile*>(ctx)->GetFileSize(&size) != kResultOk)
        return 0;
    return size;
}

ResultCode VFileChangeSize(void* ctx, uint32_t size) {
    return static_cast<VFile*>(ctx)->SetFileSize(unsigned(size));
}

// A short transfer without a reason given is still a failure.
ResultCode ShortRead(ResultCode error) {
    return error != kResultOk ? error : kErrFileEnd;
}
ResultCode ShortWrite(ResultCode error) {
    return error != kResultOk ? error : kErrFileDiskFull;
}

ResultCode ReadExactly(const zuv_io* io, uint32_t offset, void* buffer, uint32_t length) {
    if (!io || !io->read)
        return kErrMissingObject;
    // Starts as success so that ShortRead can tell a callback that gave no reason from one that
    // did.
    ResultCode error = kResultOk;
    if (io->read(io->ctx, buffer, length, offset, &error) != length)
        return ShortRead(error);
    return kResultOk;
}

ResultCode WriteExactly(const zuv_io* io, uint32_t offset, const void* data, uint32_t length) {
    if (!io)
        return kErrMissingObject;
    if (!io->write)
        return kErrNotImplemented;
    ResultCode error = kResultOk;
    if (io->write(io->ctx, data, length, offset, &error) != length)
        return ShortWrite(error);
    return kResultOk;
}

} // namespace

const zuv_io* zuv_io_get_layer(const zuv_io* io, int32_t kind) {
    if (!io || !io->get_base)
        return nullptr;
    return io->get_base(io, kind);
}

uint32_t zuv_io_get_from_vfile(VFile* file, zuv_io* io) {
    if (!file || !io)
        return 0;
    const uint32_t mode = file->GetOpenMode();
    io->read = VFileRead;
    io->get_size = VFileGetSize;
    io->get_base = nullptr;
    io->ctx = file;
    const bool writable = mode == VFile::kReadWrite;
    io->write = writable ? VFileWrite : nullptr;
    io->change_size = writable ? VFileChangeSize : nullptr;
    return mode;
}

ResultCode io_read_le16(const zuv_io* io, uint32_t offset, uint16_t* value) {
    if (!value)
        return kErrMissingObject;
    uint8_t b[2];
    // A failure returns here, before the assignment, so the caller's value keeps what it held.
    OSTX_TRY(ReadExactly(io, offset, b, 2));
    *value = get_ule16(b);
    return kResultOk;
}

ResultCode io_read_le16x2(const zuv_io* io, uint32_t offset, uint16_t* first, uint16_t* second) {
    if (!first || !second)
        return kErrMissingObject;
    uint8_t b[4];
    // One read covers both values, so a short one leaves both outputs untouched. Bytes 01 00 02 00
    // give first 1 and second 2.
    OSTX_TRY(ReadExactly(io, offset, b, 4));
    *first = get_ule16(b);
    *second = get_ule16(b + 2);
    return kResultOk;
}

ResultCode io_read_le32(const zuv_io* io, uint32_t offset, uint32_t* value) {
    if (!value)
        return kErrMissingObject;
    uint8_t b[4];
    OSTX_TRY(ReadExactly(io, offset, b, 4));
    *value = get_ule32(b);
    return kResultOk;
}

ResultCode io_read_le64(const zuv_io* io, uint32_t offset, double* value) {
    if (!value)
        return kErrMissingObject;
    uint8_t b[8];
    OSTX_TRY(ReadExactly(io, offset, b, 8));
    *value = get_le_float64(b);
    return kResultOk;
}

ResultCode io_write_le16(const zuv_io* io, uint32_t offset, uint16_t value) {
    uint8_t b[2];
    put_le16(value, b);
    return WriteExactly(io, offset, b, 2);
}

ResultCode io_write_le32(const zuv_io* io, uint32_t offset, uint32_t value) {
    uint8_t b[4];
    put_le32(value, b);
    return WriteExactly(io, offset, b, 4);
}

ResultCode copy_data(const zuv_io* destination, const zuv_io* source, const zuv_mem* mem) {
    if (!destination || !source || !mem || !source->read || !source->get_size)
        return kErrMissingObject;
    const uint32_t size = source->get_size(source->ctx);
    // Tested before the write callback, so copying an empty source into a read-only destination
    // succeeds.
    if (size == 0)
        return kResultOk;
    if (!destination->write)
        return kErrNotImplemented;

    // Half the available figure, in whole percent, as the largest buffer worth asking for.
    const size_t available = mem->available ? mem->available(mem->mem_ident) : 0;
    // Dividing before multiplying keeps the product from overflowing: 1,000,050 available gives
    // 10,000 * 50 = 500,000. A figure below 100 gives 0 and so leads to the stack buffer.
    size_t n = std::min<size_t>(size, (available / 100) * 50);
    uint8_t* heap = nullptr;
    // A source under 8,192 bytes skips the loop and goes through the stack buffer. When
    // allocations fail, 20,000 is tried, then 10,000, and 5,000 ends the search.
    while (n >= 8192) {
        heap = static_cast<uint8_t*>(mem->alloc(mem->mem_ident, n));
        if (heap)
            break;
        n /= 2;
    }
    uint8_t stackBuffer[256];
    uint8_t* buffer = heap ? heap : stackBuffer;
    // n may still be 5,000 here, more than the stack buffer holds, so it must be reset before it
    // sizes a chunk.
    if (!heap)
        n = sizeof stackBuffer;

    ResultCode rc = kResultOk;
    for (uint32_t offset = 0; offset < size;) {
        // The last chunk takes just the rest, so offset ends exactly at size and cannot wrap: 600
        // bytes through a buffer of 256 go as 256, 256 and 88.
        const uint32_t chunk = uint32_t(std::min<size_t>(size - offset, n));
        ResultCode error = kResultOk;
        if (source->read(source->ctx, buffer, chunk, offset, &error) != chunk) {
            rc = ShortRead(error);
            // Leaves the loop, not the function, so that the heap buffer is still freed below.
            break;
        }
        error = kResultOk;
        if (destination->write(destination->ctx, buffer, chunk, offset, &error) != chunk) {
            rc = ShortWrite(error);
            break;
        }
        offset += chunk;
    }
    if (heap)
        mem->free(mem->mem_ident, heap);
    return rc;
}

void put_biff_cell_ref(const biff_ref_writer_t* writer, const xls_cell_ref_t* ref,
                       uint8_t* col_dest, uint8_t* row_dest) {
    const bool shared = writer->context == kXlsWriteContextShared;
    uint32_t row = uint32_t(ref->row);
    // Unsigned addition handles negative offsets by wrapping: row 10 with offset -3 gives 7. In
    // shared encoding the offset itself is stored, -3 as 0xFFFD.
    if (ref->row_rel && !shared)
        row = uint32_t(writer->row) + uint32_t(ref->row);
    uint32_t col = uint32_t(ref->col);
    if (ref->col_rel)
        col = shared ? uint32_t(ref->col) & 0xFFu : uint32_t(writer->col) + uint32_t(ref->col);
    // Cutting the column to 14 bits keeps the top two bits free for the flags: column 5 with both
    // parts relative gives 0xC005.
    uint16_t colWord = uint16_t(col & 0x3FFFu);
    if (ref->col_rel)
        colWord |= 0x4000;
    if (ref->row_rel)
        colWord |= 0x8000;
    put_le16(uint16_t(row), row_dest);
    put_le16(colWord, col_dest);
}
