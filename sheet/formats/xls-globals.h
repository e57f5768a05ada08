// The workbook-globals substream at the start of a BIFF8 workbook stream ([MS-XLS] 2.1.7.20.1):
// number formats, fonts, cell formats, styles, the palette, the sheet list, the references
// between sheets, the defined names, the date system, write protection, where WINDOW1 and the
// shared-string table lie, and RC4 decryption of a password-protected stream. Shared strings
// stay in the stream and are read by index through a table of bookmarks.
#pragma once

#include "core/result.h"
#include "sheet/formats/xls-book-state.h"

#include <cstdint>

struct biff_string;

/// The workbook's encryption is not the RC4 scheme of the binary format.
constexpr ResultCode kErrXlsNotRc4 = 0x07371737;
/// Built-in names with a text of their own (codes 0 to 13).
constexpr uint32_t kXlsBuiltInNames = 14;

/// Reads the globals into wb, whose book holds the io stack. The password (null: the pool's
/// default password, else the format's) opens an RC4-encrypted stream. kErrFailed for a stream
/// that does not start with a 16-byte BIFF8 BOF; kErrXlsDamaged for a first BOF that is not the
/// globals', a record that cannot hold what it counts, or a stream that ends before EOF;
/// kErrXlsNotRc4; kErrXlsWrongPassword; kErrNoMemory; the io's codes.
OSTX_NODISCARD ResultCode xls_read_globals(xls_file* wb);

/// Reads shared string `index` (decoded into *out with flags when out is given). kErrXlsDamaged
/// past the count; the string reader's codes.
OSTX_NODISCARD ResultCode xls_read_sst_string(xls_file* wb, uint32_t index, biff_string* out,
                                              uint32_t flags);

/// The code (0-13) of a built-in name text, compared exactly; kErrFailed for any other text.
OSTX_NODISCARD ResultCode get_built_in_name_string(const uint16_t* text, uint8_t* code);
/// The text of built-in name code, or null past 13.
const char16_t* xls_built_in_name_text(uint32_t code);

/// After the globals: drops sheets that an own SUPBOOK counted beyond the BOUNDSHEETs (they
/// have no substream; nothing refers to them, as references to them were read as deleted).
void xls_drop_sheets_without_boundsheet(xls_file* wb);
