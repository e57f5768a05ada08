// The style model of a package workbook: how a cell's effective format is found (its own XF,
// else its row's, else its column's, completed from its cell style), the find-or-create of
// every style record (XF, font, fill, border, number format) so that equal formats share one
// record, the colours (palette, theme), the conversions into the BIFF-shaped records through
// which the grid and the commands see formats, and the change requests of the format pickers.
// Style records are only ever appended: indices held by cells, rows and columns stay valid.
#pragma once

#include "core/result.h"
#include "sheet/core/base/font-metrics.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"

#include <cstdint>

struct xls_locale;

/// Colours are 4 bytes: alpha, red, green, blue.
constexpr uint32_t kGdwColorBytes = 4;
/// The eight fixed colours (indices 0 to 7) and the BIFF8 default palette (indices 8 to 63,
/// [MS-XLS] 2.5.161), all opaque.
extern const uint8_t kGdwFixedColors[8][4];
extern const uint8_t kGdwDefaultPalette[56][4];
/// First number-format id a package workbook gives its own formats.
constexpr uint32_t kGdwFirstCustomNumFmt = 164;

/// A cell position by sheet index.
struct xls_sheet_apos {
    uint32_t sheet;
    uint16_t row;
    uint8_t col;
};

/// Bits of xls_format_cell_p::font_flags.
enum : uint8_t {
    XLS_FMT_ITALIC_ON = 0x01,
    XLS_FMT_ITALIC_OFF = 0x02,
    XLS_FMT_SET_UNDERLINE = 0x04,
};
/// Bits of xls_format_cell_p::prot_wrap.
enum : uint8_t {
    XLS_FMT_LOCKED_ON = 0x01,
    XLS_FMT_LOCKED_OFF = 0x02,
    XLS_FMT_WRAP_ON = 0x04,
    XLS_FMT_WRAP_OFF = 0x08,
};

/// A format change of the pickers. Zero fields change nothing.
struct xls_format_cell_p {
    /// Number-format text, or null.
    const uint16_t* numfmt;
    /// Font name, or null.
    const uint16_t* font_name;
    /// Font height in twips (0: unchanged).
    uint16_t height;
    /// 400 clears bold, 700 sets it; other values change nothing.
    uint16_t weight;
    uint8_t color_set;
    /// Palette index of the font colour.
    uint32_t color_index;
    uint8_t font_flags;
    /// 0 none, 1 or 33 single, 2 or 34 double.
    uint8_t underline;
    uint8_t align_set;
    /// 0 to 7.
    uint8_t halign;
    uint8_t fill_set;
    /// Palette index of the solid fill.
    uint32_t fill_index;
    uint8_t prot_wrap;
};

/// What gdw_get_xf_info reports of an XF.
struct xls_xf_info {
    /// Not owned.
    const uint16_t* numfmt;
    /// As biff_xf: bits 0-2 horizontal, 0x08 wrap, bits 4-6 vertical.
    uint8_t align;
    /// As biff_xf: 0x01 locked, 0x08 quote prefix.
    uint16_t protection;
};

// ---- Records and comparisons ----

/// The same display and protection: number format, font, fill, border, alignments, wrap,
/// indent and the flag bits (not the style, rotation, relative indent or reading order).
bool gdw_xf_equal(const gdw_cache_xf_t* a, const gdw_cache_xf_t* b);
/// Gives c each group that c does not apply itself and s does.
void gdw_xf_merge_style(gdw_cache_xf_t* c, const gdw_cache_xf_t* s);
/// The BIFF form of an XF (what the grid and the commands read).
void gdw_xf_to_biff_xf(const gdw_cache_xf_t* xf, biff_xf* out);
/// The XF a BIFF XF stands for (no fill, border or style).
void gdw_xf_from_biff_xf(const biff_xf* in, gdw_cache_xf_t* out);
/// The BIFF form of a font: height in twips kept exactly, nearest palette index of its colour;
/// the name is shared with the font.
void gdw_font_to_biff_font(xls_file* wb, const gdw_cache_font_t* font, biff_font* out);

// ---- Lookup ----

/// Copy of cell XF index merged with its style. kErrBadArgument for an index out of range.
OSTX_NODISCARD ResultCode gdw_get_merged_xf(gdw_wb_cache_t* cache, uint32_t index,
                                            gdw_cache_xf_t* out);
/// XF index 0 stands for the row's format, else the column's; the chosen XF is merged with its
/// style in the workbook (once) and copied out. kErrFailed for an XF not in the workbook.
OSTX_NODISCARD ResultCode gdw_get_parent_xf(xls_sheet_t* sheet, uint32_t xf_index, uint32_t col,
                                            uint32_t row, gdw_cache_xf_t* out);
OSTX_NODISCARD ResultCode gdw_get_parent_xf(xls_sheet_t* sheet, uint32_t xf_index, uint32_t col,
                                            uint32_t row, biff_xf* out);
/// The effective XF of a position: the cell's own (even 0), else the row's when it has one,
/// else the column's; merged with its style (the stored XF unchanged). kErrFailed for an XF
/// not in the workbook; the cell store's codes.
OSTX_NODISCARD ResultCode gdw_get_cell_xf(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                          gdw_cache_xf_t* out);
/// Number-format text, alignment and protection of XF index. kErrFailed out of range.
OSTX_NODISCARD ResultCode gdw_get_xf_info(xls_file* wb, uint32_t index, xls_xf_info* out,
                                          const xls_locale* locale);
/// The workbook's text for a format id, else the built-in one (0 to 49), else null.
const uint16_t* gdw_get_number_format(xls_file* wb, uint32_t id, const xls_locale* locale);
/// The XF's font (font 0 when it applies none) in the workbook's scratch record, valid until the
/// next such call. kErrFailed for an XF or font out of range.
OSTX_NODISCARD ResultCode gdw_get_xf_biff_font(xls_sheet_t* sheet, uint32_t xf_index,
                                               const biff_font** out);
/// Copies of font and border i. kErrFailed out of range.
OSTX_NODISCARD ResultCode gdw_get_font(xls_file* wb, uint32_t index, gdw_cache_font_t* out);
OSTX_NODISCARD ResultCode gdw_get_border(xls_file* wb, uint32_t index, gdw_cache_border_t* out);
OSTX_NODISCARD ResultCode gdw_get_fill(xls_file* wb, uint32_t index, gdw_cache_fill_t* out);

// ---- Colours ----

/// Palette entry: 64 opaque black, 65 opaque white; the workbook's own palette when it has one,
/// else the fixed and default colours; anything else all zero.
void gdw_get_indexed_color(xls_file* wb, uint32_t index, uint8_t out[4]);
/// The workbook's theme colour of that name, else the built-in theme's, else opaque black.
void gdw_get_theme_color_by_name(uint8_t out[4], xls_file* wb, const char* name);
/// The palette index of a colour (alpha ignored): an equal entry of the workbook's palette, of
/// the fixed colours, of the default palette, else the nearest default colour.
uint32_t gdw_palette_color_index(xls_file* wb, const uint8_t colour[4]);
/// The weighted distance between two colours (alpha, red, green, blue).
double xls_color_distance(const uint8_t a[4], const uint8_t b[4]);

/// Whether two XFs display alike (merged with their styles; protection ignored).
/// kErrBadArgument for an index out of range.
OSTX_NODISCARD ResultCode gdw_xf_display_equal(gdw_wb_cache_t* cache, uint32_t a, uint32_t b,
                                               bool* out);

// ---- Find-or-create ----

/// The first XF equal to xf (gdw_xf_equal), else a new one. kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_find_or_create_xf_index(xls_file* wb, const gdw_cache_xf_t* xf,
                                                      uint32_t* index);
OSTX_NODISCARD ResultCode gdw_find_or_create_xf_index(xls_file* wb, const biff_xf* xf,
                                                      uint32_t* index);
/// The first border equal in every field, else a new one.
OSTX_NODISCARD ResultCode gdw_find_or_create_border_index(xls_file* wb,
                                                          const gdw_cache_border_t* border,
                                                          uint32_t* index);
/// The first font with the same bold and italic, underline, size, family, name and colour
/// (red, green, blue), else a copy with its own name.
OSTX_NODISCARD ResultCode gdw_find_or_create_font(xls_file* wb, uint32_t* index,
                                                  const gdw_cache_font_t* font);
/// A solid fill shares the first solid fill of the same colours; any other fill is appended
/// (taking over its gradient stops).
OSTX_NODISCARD ResultCode gdw_find_or_create_fill(xls_file* wb, uint32_t* index,
                                                  gdw_cache_fill_t* fill);
/// The id of a number format with exactly this text: the workbook's, else a built-in one,
/// else a new one above every id the workbook has (from 164). kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_cache_set_num_format(xls_file* wb, uint32_t* id,
                                                   const uint16_t* text);

// ---- Changes ----

/// Applies a change request to xf, finding or creating its font, fill and number format.
/// kErrBadArgument for a horizontal alignment above 7; kErrFailed for a font out of range.
OSTX_NODISCARD ResultCode apply_changes_to_xf(xls_file* wb, const xls_format_cell_p* request,
                                              gdw_cache_xf_t* xf);
/// Gives the cell the XF (found or created); a position without a record gets an empty cell.
OSTX_NODISCARD ResultCode gdw_set_cell_xf(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                          const gdw_cache_xf_t* xf);
/// Applies a change request to one cell's effective format. kErrFailed for a sheet index out
/// of range.
OSTX_NODISCARD ResultCode gdw_format_cell(xls_file* wb, xls_sheet_apos where,
                                          const xls_format_cell_p* request);
/// Applies a change request to a row's format, then to every cell of the row within the used
/// columns that has a record or lies in a formatted column. kErrFailed for an XF not in the
/// workbook.
OSTX_NODISCARD ResultCode gdw_format_row(xls_sheet_t* sheet, uint32_t row,
                                         const xls_format_cell_p* request);
/// The same for a column and the used rows.
OSTX_NODISCARD ResultCode gdw_format_column(xls_sheet_t* sheet, uint32_t col,
                                            const xls_format_cell_p* request);

/// Removes the XFs at the end of the workbook's list above `floor` that no cell, row or column
/// refers to (those an undone or failed edit appended), so that the XFs edits append next get
/// the indexes a replay of the journal gives them. Answers the XF count left.
uint32_t gdw_drop_unused_trailing_xfs(xls_file* wb, uint32_t floor);
/// The number of cell XFs of the workbook.
uint32_t gdw_cell_xf_count(xls_file* wb);
