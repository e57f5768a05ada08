// Cell formats, fonts and colours of a binary workbook (xls-xf.cpp): copies and comparisons of
// XFs, the find-or-append of XFs and fonts that a format change needs, and the palette.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/wb-styles.h"

#include <cstdint>

struct biff_font;
struct biff_xf;
struct xls_file;
struct xls_locale;
struct xls_sheet_t;

/// Copy of XF index. kErrFailed past the XF count.
OSTX_NODISCARD ResultCode xls_get_xf(xls_file* wb, uint32_t index, biff_xf* out);
/// Whether two XFs agree in all but their type and protection word and used flag 0x80.
OSTX_NODISCARD ResultCode xls_xf_equal_except_protection(xls_sheet_t* sheet, uint32_t a, uint32_t b,
                                                         bool* out);
OSTX_NODISCARD ResultCode xls_biff_find_or_create_xf_index(xls_file* wb, const biff_xf* xf,
                                                           uint32_t* index);
OSTX_NODISCARD ResultCode xls_biff_get_xf_info(xls_file* wb, uint32_t index, xls_xf_info* out,
                                               const xls_locale* locale);
/// The font entry of an XF (not a copy). kErrFailed when the XF or its font does not exist.
OSTX_NODISCARD ResultCode xls_biff_xf_font(xls_file* wb, uint32_t xf_index, const biff_font** out);
/// Applies a change request to a binary XF, finding or appending its font and number format.
OSTX_NODISCARD ResultCode apply_changes_to_xf(xls_file* wb, const xls_format_cell_p* request,
                                              biff_xf* xf);
/// Font option bit of an underlined font.
constexpr uint16_t kXlsFontUnderlineFlag = 0x0004;

/// The palette: the PALETTE record's colours, else the 56 default ones (package: its model's).
const uint8_t (*xls_get_color_palette(xls_file* wb, uint32_t* count))[4];
/// Palette entry index (0 is colour index 8). kErrFailed past the palette.
OSTX_NODISCARD ResultCode xls_biff_indexed_color(xls_file* wb, uint32_t index, uint8_t out[4]);
/// The colour of a BIFF colour index: 64 black, 65 white, 0-7 fixed, from 8 the palette given
/// (default palette without one); black past it.
void xls_resolve_color_index(const uint8_t (*palette)[4], uint32_t count, uint32_t index,
                             uint8_t out[4]);
/// Exact fixed colour, else exact palette entry, else the nearest palette entry.
uint32_t xls_biff_palette_color_index(xls_file* wb, const uint8_t colour[4]);
/// Whether value occurs among values[first..last].
bool xls_u16_in_range(const uint16_t* values, uint16_t value, uint32_t first, uint32_t last);
