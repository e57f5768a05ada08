// Codecs of single BIFF8 records that the globals reader, the sheet reader and the workbook
// writer share ([MS-XLS] 2.4.21 BOF, 2.4.126 Format, 2.4.53 ColInfo, 2.4.248 Selection,
// 2.4.117 FilePass with the RC4 encryption header). The writers build the record in a record
// buffer, overwrite it at a position (which appends at the end of the stream being written) and
// advance the position; the decoders check every count against the record's length.
#pragma once

#include "core/result.h"
#include "sheet/core/io/io-enc.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdint>

struct xls_pool;

struct biff_bof_v8 {
    uint16_t version;
    uint16_t type;
    uint16_t build;
    uint16_t year;
    uint32_t history;
    uint32_t lowest_version;
};

/// BOF substream types.
enum : uint16_t {
    kBiffBofGlobals = 0x0005,
    kBiffBofWorksheet = 0x0010,
    kBiffBofChart = 0x0020,
};

/// The BOF a new globals or worksheet substream gets.
biff_bof_v8 xls_default_bof(uint16_t type);

struct biff_format_v4 {
    uint16_t index;
    /// Zero-terminated UTF-16 (borrowed by the writer).
    const uint16_t* text;
};

struct biff_colinfo {
    uint16_t first;
    uint16_t last;
    uint16_t width;
    uint16_t xf;
    uint16_t options;
    uint16_t reserved;
};

struct biff_selection_ref {
    uint16_t first_row;
    uint16_t last_row;
    uint8_t first_col;
    uint8_t last_col;
};

struct biff_selection {
    uint8_t pane;
    uint16_t active_row;
    uint16_t active_col;
    uint16_t active_ref;
    uint16_t count;
    /// count entries through the pool's callbacks; null for none.
    biff_selection_ref* refs;
};

/// BOF: 16 data bytes, written as 8 bytes (header, version, type) and then 12.
OSTX_NODISCARD ResultCode xls_write_BOF_v8(const biff_bof_v8* bof, uint8_t* buffer,
                                           const zuv_io* io, uint32_t* position);
/// FORMAT: index and the text with a 16-bit length. kErrFailed for a text that cannot fit.
OSTX_NODISCARD ResultCode xls_write_FORMAT_v4(const xls_pool* pool, const biff_format_v4* format,
                                              uint8_t* buffer, const zuv_io* io,
                                              uint32_t* position);
/// COLINFO: 12 data bytes; a last column of 255 is written as 256.
OSTX_NODISCARD ResultCode xls_write_COLINFO(const xls_pool* pool, const biff_colinfo* info,
                                            uint8_t* buffer, const zuv_io* io, uint32_t* position);

/// Decodes the SELECTION record in buffer (header and data) into *selection, reallocating its
/// reference array to the record's count (a count of 0 frees it). kErrXlsDamaged (0x07371752)
/// when the record is shorter than its fixed part or than its count of references says;
/// kErrNoMemory. On failure the selection is unchanged.
OSTX_NODISCARD ResultCode xls_read_SELECTION(const xls_pool* pool, biff_selection* selection,
                                             const uint8_t* buffer);
/// Frees the reference array of a selection.
void xls_selection_free(const xls_pool* pool, biff_selection* selection);

/// Decodes the RC4 form of a FILEPASS record in buffer: the version word at data offset 4, salt
/// at 6, encrypted verifier at 22 and its hash at 38. *encryption_type gets the type word (1 for
/// RC4; 0 is the XOR obfuscation) and *minor the header's minor version (1 for standard RC4,
/// 2 to 4 for CryptoAPI), so the caller can refuse what it does not support. kErrXlsDamaged
/// when the record is too short for what its type word says.
OSTX_NODISCARD ResultCode gdw_xls_read_FILEPASS(const uint8_t* buffer, filepass_t* filepass,
                                                uint16_t* encryption_type, uint16_t* minor);
