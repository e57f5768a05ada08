// What a cell read answers of a binary workbook's cell format, resolved to fonts, colours and
// texts, and the sheet-protection questions that rest on it: the PROTECT flags with the
// SHEETPROTECTION options ([MS-XLS] 2.4.207, 2.4.245) and the locked bit of a cell's format.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/cell-format.h"

#include <cstdint>

struct cell_rect_t;
struct xls_file;
struct xls_locale;
struct xls_sheet_t;

/// Actions a protected sheet allows when it has no SHEETPROTECTION record: selecting locked
/// and unlocked cells.
constexpr uint16_t kXlsProtectDefaultOptions = 0x4400;
constexpr uint16_t kXlsProtectSelectLocked = 0x0400;
constexpr uint16_t kXlsProtectSelectUnlocked = 0x4000;

/// Fills the parts of info that its request bits ask for from one XF of a binary workbook:
/// number format (0x02), font and text colour (0x04), XF, alignment, protection, borders and
/// fill pattern (0x08), pattern and fill colours (0x10). kErrFailed for a font that does not
/// exist.
OSTX_NODISCARD ResultCode xls_fill_cell_info(xls_file* wb, xls_read_cell_info* info,
                                             const biff_xf* xf, uint16_t xf_index,
                                             const xls_locale* locale);

// ---- Protection of a binary sheet (the dispatching accessors call these) ----

/// PROTECT, SCENPROTECT and OBJPROTECT all take value.
OSTX_NODISCARD ResultCode xls_biff_sheet_setprotect(xls_sheet_t* sheet, uint32_t value);
bool xls_biff_is_sheet_protected(xls_sheet_t* sheet);
/// An unprotected sheet permits everything; a protected one the actions all of whose bits are
/// among its options (kXlsProtectDefaultOptions without SHEETPROTECTION).
bool xls_biff_is_action_permitted(xls_sheet_t* sheet, uint32_t actions);
/// Whether every cell of range (corners in either order) may be selected; a read error allows.
bool xls_biff_can_select_range(xls_sheet_t* sheet, const cell_rect_t* range);
/// False on an unprotected sheet, else the locked bit of the cell's effective format.
bool xls_biff_cell_locked(xls_sheet_t* sheet, uint32_t col, uint32_t row);
