// BIFF8 unicode strings on the stream, the shared-string table (SST) and RK numbers
// ([MS-XLS] 2.5.293, 2.4.265, 2.4.107, 2.5.217). Strings of the SST may run over the end of one
// record into CONTINUE records, and a continued run of characters may change width at each
// record boundary (the continuation's first byte says which). The readers here follow such
// chains on the stream; the writer packs strings into records and splits them the same way.
//
// The SST is never loaded as a table: a string is read on demand, and a table of at most 5,000
// bookmarks (one every ceil(count / 5,001) strings, filled as lookups pass them) bounds what a
// lookup steps over to less than one bookmark step.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/xls-value.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdint>

struct xls_pool;
struct io_diff;

/// A string read from the stream. text: zero-terminated UTF-16 on the C heap (null for the
/// empty string); runs and phonetic data: raw bytes through the pool's memory callbacks.
struct biff_string {
    uint16_t* text;
    uint16_t run_count;
    uint8_t* runs;
    uint32_t phonetic_size;
    uint8_t* phonetic;
};

/// Frees what a biff_string holds and zeroes it.
void biff_string_free(const xls_pool* pool, biff_string* string);

/// Flags of xls_read_string.
enum : uint32_t {
    XLS_STR_LEN8 = 0x01,     ///< 8-bit character count
    XLS_STR_TEXT = 0x02,     ///< keep the text
    XLS_STR_RUNS = 0x04,     ///< keep the rich-text runs
    XLS_STR_PHONETIC = 0x08, ///< keep the phonetic block
};

// ---- Headers and strings whose count is stored apart ----

/// Decodes the header of the string at buffer (available bytes): count, option byte, 4 x run
/// count, phonetic size and header size (length field through phonetic size). kErrFailed when
/// the header passes the bytes available.
OSTX_NODISCARD ResultCode xls_string_header_with_len(const uint8_t* buffer, uint32_t available,
                                                     bool len8, uint32_t* count, uint8_t* option,
                                                     uint32_t* run_bytes, uint32_t* phonetic,
                                                     uint32_t* header_size);
/// The same from the option byte on (the count stored elsewhere).
OSTX_NODISCARD ResultCode xls_string_header(const uint8_t* buffer, uint32_t available,
                                            uint8_t* option, uint32_t* run_bytes,
                                            uint32_t* phonetic, uint32_t* header_size);
/// Decodes count characters of a string whose buffer starts at its option byte into dest
/// (count + 1 units, terminated); *size is the string's whole size from the option byte on.
/// kErrFailed when that passes the bytes available.
OSTX_NODISCARD ResultCode xls_read_string_without_len(const uint8_t* buffer, uint32_t available,
                                                      uint32_t count, uint16_t* dest,
                                                      uint32_t* size);
/// The header from the option byte at position on the stream.
OSTX_NODISCARD ResultCode xls_read_string_header(const zuv_io* io, uint32_t position,
                                                 uint8_t* option, uint32_t* run_bytes,
                                                 uint32_t* phonetic, uint32_t* header_size);
/// The stream form of xls_read_string_without_len (within one record).
OSTX_NODISCARD ResultCode xls_read_string_without_len_io(const zuv_io* io, uint32_t position,
                                                         uint32_t count, uint16_t* dest,
                                                         uint32_t* size);

// ---- Strings that may continue ----

/// Reads one string of an SST-like sequence at *position, *left bytes remaining in the current
/// record, and leaves both after it. Each CONTINUE entered has its position put in
/// *record_position (when given). With none of XLS_STR_TEXT, XLS_STR_RUNS, XLS_STR_PHONETIC the
/// string is only stepped over. The run count and the phonetic size are checked against the
/// bytes the chain of records can still hold before anything is allocated. kErrFailed for any
/// layout fault (nothing is left allocated), kErrNoMemory; read errors as the io gives them.
OSTX_NODISCARD ResultCode xls_read_string(const xls_pool* pool, const zuv_io* io,
                                          uint32_t* position, uint32_t* left,
                                          uint32_t* record_position, uint8_t* scratch,
                                          biff_string* out, uint32_t flags);

/// Appends one string to the record being built in `record` (a kBiffRecordBuffer-byte buffer
/// whose header holds the type and the data length so far), continuing in CONTINUE records:
/// a full record is written at *position (through io's write callback and/or inserted through
/// the overlay, whichever is given) and *position advances. The last, partly filled record stays
/// in the buffer with its length set. The header of a string is never split; each chunk of
/// characters chooses its own width. kErrFailed when a header cannot fit a record or a flush
/// would make no progress.
OSTX_NODISCARD ResultCode xls_append_string_to_rec(const xls_pool* pool, uint8_t* record,
                                                   const zuv_io* io, io_diff* overlay,
                                                   uint32_t* position, uint32_t max_length,
                                                   bool len8, const biff_string* string);

/// Writes the EXTSST of the SST at sst_position (in the same stream) at *position and advances
/// it. scratch and record: kBiffRecordBuffer bytes each.
OSTX_NODISCARD ResultCode xls_write_EXTSST(const xls_pool* pool, uint8_t* scratch, uint8_t* record,
                                           uint32_t sst_position, const zuv_io* io,
                                           uint32_t* position);
/// The EXTSST bucket layout for n unique strings: strings per bucket and bucket count.
void xls_extsst_layout(uint32_t unique, uint16_t* per_bucket, uint32_t* buckets);

// ---- The shared-string table ----

constexpr uint32_t kXlsSstMaxBookmarks = 5000;

struct xls_sst_bookmark {
    uint32_t position;
    uint16_t left;
};

/// Where the SST lies and what lookups learnt of it.
struct xls_sst_table {
    /// Unique strings (cstUnique).
    uint32_t count;
    /// Stream position of the SST record.
    uint32_t position;
    /// kXlsSstMaxBookmarks entries through the pool's callbacks, null until the first lookup.
    xls_sst_bookmark* marks;
    uint32_t filled;
    /// Strings per bookmark; 0 until the first lookup.
    uint32_t step;
};

/// Reads string `index` of the table into out (flags as xls_read_string; null out only steps).
/// kErrXlsDamaged for an index at or past the count; the reader's codes.
OSTX_NODISCARD ResultCode xls_sst_lookup(const xls_pool* pool, const zuv_io* io,
                                         xls_sst_table* table, uint32_t index, biff_string* out,
                                         uint32_t flags);
/// Moves the SST position and the bookmarks at or after position by delta.
void xls_sst_shift(xls_sst_table* table, uint32_t position, int32_t delta);
/// Frees the bookmarks; the table is left empty.
void xls_sst_free(const xls_pool* pool, xls_sst_table* table);

/// The workbook file is damaged.
constexpr ResultCode kErrXlsDamaged = 0x07371752;

// ---- RK numbers ----

/// Empties value, then sets it to the number the RK word stands for (an integer where the word
/// holds one, else a double).
void gdw_xls_value_from_rk(uint32_t rk, xls_value_t* value);
/// The RK word of an integer when it fits in 30 signed bits; false otherwise.
bool xls_rk_from_integer(int64_t number, uint32_t* rk);
