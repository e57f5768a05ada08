// The record layer of a binary workbook's "Workbook" stream ([MS-XLS] 2.1.4: a BIFF8 record is
// a 16-bit type, a 16-bit data length and at most 8,224 data bytes). The stream is never loaded
// whole: every reader and writer addresses it by byte position through one zuv_io at the top of
// a stack of layers, from the top down: the edit overlay (io_diff), the encryption layer
// (gdw_io_enc), the 32 KB page cache (io_cache) and the compound-file stream. This file builds
// and takes apart that stack, and frames records on it: reading a header or a record, writing
// one in place, inserting and replacing through the overlay, stepping over embedded substreams.
//
// Every insertion or deletion is reported through an xls_shift_cb so that the positions the
// caller keeps follow the edit.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdint>

struct xls_pool;
struct ole_stream;
struct io_cache;
struct io_diff;
struct gdw_io_enc;

// ---- Record types ----

enum : uint16_t {
    kBiffRecEof = 0x000A,
    kBiffRecSelection = 0x001D,
    kBiffRecDatemode = 0x0022,
    kBiffRecFont = 0x0031,
    kBiffRecContinue = 0x003C,
    kBiffRecWindow1 = 0x003D,
    kBiffRecCountry = 0x008C,
    kBiffRecDcon = 0x0050,
    kBiffRecDefColWidth = 0x0055,
    kBiffRecUncalced = 0x005E,
    kBiffRecColinfo = 0x007D,
    kBiffRecBoundsheet = 0x0085,
    kBiffRecSxView = 0x00B0,
    kBiffRecSxVd = 0x00B1,
    kBiffRecMulRk = 0x00BD,
    kBiffRecMulBlank = 0x00BE,
    kBiffRecRString = 0x00D6,
    kBiffRecDbcell = 0x00D7,
    kBiffRecXf = 0x00E0,
    kBiffRecMsoDrawing = 0x00EC,
    kBiffRecSst = 0x00FC,
    kBiffRecLabelSst = 0x00FD,
    kBiffRecExtSst = 0x00FF,
    kBiffRecNote = 0x001C,
    kBiffRecSupbook = 0x01AE,
    kBiffRecPivotEnd = 0x01C2,
    kBiffRecDimensions = 0x0200,
    kBiffRecBlank = 0x0201,
    kBiffRecNumber = 0x0203,
    kBiffRecLabel = 0x0204,
    kBiffRecBoolErr = 0x0205,
    kBiffRecFormulaOld = 0x0206,
    kBiffRecString = 0x0207,
    kBiffRecRow = 0x0208,
    kBiffRecIndex = 0x020B,
    kBiffRecArray = 0x0221,
    kBiffRecDefaultRowHeight = 0x0225,
    kBiffRecTable = 0x0236,
    kBiffRecWindow2 = 0x023E,
    kBiffRecRk = 0x027E,
    kBiffRecStyle = 0x0293,
    kBiffRecFormulaOld4 = 0x0406,
    kBiffRecFormat = 0x041E,
    kBiffRecShrFmla = 0x04BC,
    kBiffRecBof = 0x0809,
    kBiffRecFormula = 0x0006,
};

/// Bytes of a record header, and of a whole-record buffer (header and the longest data).
constexpr uint32_t kBiffRecordHeader = 4;
constexpr uint32_t kBiffRecordData = 8224;
constexpr uint32_t kBiffRecordBuffer = kBiffRecordHeader + kBiffRecordData;
/// Count for gdw_read_record: the record's own length.
constexpr uint16_t kBiffReadWhole = 0xFFFF;

/// Told of every change of the stream's layout: every stored position at or after `position`
/// moves by `delta` bytes. A non-zero answer stops the operation and is returned.
typedef ResultCode (*xls_shift_cb)(void* context, uint32_t position, int32_t delta);

// ---- The io stack ----

/// Builds the stack over a compound-file stream: the cache (a fifth of the memory callbacks'
/// available figure, at most size_hint + 32,767 bytes, at least one 32 KB page), the encryption
/// layer (modelled on `previous`'s when that stack has one, so that a workbook saved under a
/// password keeps it), the overlay (with the pool's swap io as second store) and the top record.
/// On failure nothing is left allocated. kErrNoMemory; the layers' codes.
OSTX_NODISCARD ResultCode gdw_io_stack_open(const xls_pool* pool, ole_stream* stream,
                                            uint32_t size_hint, const zuv_io* previous,
                                            zuv_io** io);
/// The stack of a new workbook: a top record over an overlay without base.
OSTX_NODISCARD ResultCode gdw_io_stack_create(const xls_pool* pool, zuv_io** io);
/// Frees the encryption layer, the cache, the overlay and the top record; clears *io. Null and
/// a null *io are ignored.
void gdw_io_stack_discard(zuv_io** io);
/// The zuv_io of the stack's cache (kind 2) or encryption layer (kind 3), or null.
const zuv_io* gdw_io_stack_io_cache(const zuv_io* io);
const zuv_io* gdw_io_stack_io_enc(const zuv_io* io);
/// The overlay at the top of the stack (its context), or null.
io_diff* gdw_io_stack_overlay(const zuv_io* io);
/// Re-encrypts the written stream when the stack has an encryption layer; else 0.
OSTX_NODISCARD ResultCode gdw_io_do_encryption(const xls_pool* pool, const zuv_io* io);

// ---- Framing ----

/// The type and length at position, from one 4-byte read; either out may be null. A short read
/// answers the io's code (kErrFileEnd when it gave none).
OSTX_NODISCARD ResultCode gdw_read_header(const zuv_io* io, uint32_t position, uint16_t* type,
                                          uint16_t* length);
/// Reads the record at position into buffer (kBiffRecordBuffer bytes): count data bytes, or the
/// record's own length for kBiffReadWhole, and stores the type and the real length into the
/// buffer's header. A length over 8,224 answers kErrFailed with the buffer untouched. A count
/// larger than the record reads past it (callers that read heads pass what they need).
OSTX_NODISCARD ResultCode gdw_read_record(const zuv_io* io, uint32_t position, uint8_t* buffer,
                                          uint16_t count);
/// Overwrites header and data (the length in the buffer's header) at position.
OSTX_NODISCARD ResultCode gdw_write_record(const zuv_io* io, uint32_t position,
                                           const uint8_t* buffer);
/// Inserts count bytes at *position through the overlay and advances *position.
OSTX_NODISCARD ResultCode xls_insert_bytes(io_diff* overlay, const void* data, uint32_t count,
                                           uint32_t* position);
/// Puts the record in buffer in place of the one at position whose data length is old_length:
/// overwritten when the lengths match, else deleted and inserted through the io's overlay, the
/// length difference added to *delta (the caller reports it).
OSTX_NODISCARD ResultCode xls_replace_record(const zuv_io* io, uint32_t position,
                                             const uint8_t* buffer, uint16_t old_length,
                                             int32_t* delta);
/// From the BOF at bof_position (bof_size bytes with header), walks to the EOF that closes it
/// (embedded substreams included) and gives the distance from the BOF to the end of that EOF.
/// kErrFailed when the stream ends first.
OSTX_NODISCARD ResultCode xls_skip_substream(const zuv_io* io, uint32_t bof_position,
                                             uint32_t bof_size, uint32_t* length);
/// Where the records after a worksheet's cell table begin to be searched: the INDEX itself for a
/// sheet without rows, else its last DBCELL. kErrFailed for an INDEX that lists fewer DBCELLs
/// than its rows need.
OSTX_NODISCARD ResultCode xls_cell_table_end(const zuv_io* io, uint8_t* buffer,
                                             uint32_t index_position, uint32_t* position);
/// Copies whole records from *source_position to *destination_position (overwriting), advancing
/// both, up to and including an EOF. The stream ending first answers kErrFailed.
OSTX_NODISCARD ResultCode xls_copy_until_EOF(const xls_pool* pool, const zuv_io* source,
                                             uint32_t* source_position, uint8_t* buffer,
                                             const zuv_io* destination,
                                             uint32_t* destination_position);

// Little-endian fields of a record buffer (header at 0, data at 4).
inline uint16_t xls_rec_type(const uint8_t* buffer) {
    return uint16_t(buffer[0] | (buffer[1] << 8));
}
inline uint16_t xls_rec_length(const uint8_t* buffer) {
    return uint16_t(buffer[2] | (buffer[3] << 8));
}
inline void xls_rec_set_header(uint8_t* buffer, uint16_t type, uint16_t length) {
    buffer[0] = uint8_t(type);
    buffer[1] = uint8_t(type >> 8);
    buffer[2] = uint8_t(length);
    buffer[3] = uint8_t(length >> 8);
}
