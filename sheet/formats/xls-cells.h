// The cells of a binary workbook and what reading one needs: the sheet's cell store (paged or
// plain, chosen by configuration option 2 when the sheet is added), the workbook's cell formats
// (XFs) and number formats, column formats, the used range, and the list of cells whose
// formulas the engine does not compute. Until ROW records are read, a cell without a record
// takes its column's format.
#pragma once

#include "core/result.h"
#include "sheet/core/cell-cache.h"
#include "sheet/core/font-metrics.h"
#include "sheet/core/xls-expr-pos.h"
#include "sheet/formats/xls-workbook.h"

#include <cstdint>

struct xls_locale;
struct swap_file_t;
class VFile;

/// The default cell format of BIFF workbooks.
constexpr uint16_t kXlsDefaultXf = 15;
/// A cell without an XF of its own (it takes its row's, else its column's).
constexpr uint16_t kXlsNoXf = 0xFFFF;
/// First number-format index a workbook assigns to its own formats.
constexpr uint16_t kXlsFirstCustomFormat = 164;

/// Bits of biff_xf::type_prot.
enum : uint16_t {
    XLS_XF_LOCKED = 0x0001,
    XLS_XF_HIDDEN = 0x0002,
    XLS_XF_STYLE = 0x0004,
    XLS_XF_QUOTE_PREFIX = 0x0008,
    /// Bits 4-15: the parent style XF (0xFFF: none).
    XLS_XF_PARENT_SHIFT = 4,
};
constexpr uint16_t kXlsXfNoParent = 0xFFF;

/// Bits of biff_xf::used: attribute groups the XF states itself (for a cell XF), or that
/// its cells may not take from it (for a style XF), as in the BIFF8 XF record.
enum : uint8_t {
    XLS_XF_USED_FORMAT = 0x04,
    XLS_XF_USED_FONT = 0x08,
    XLS_XF_USED_ALIGN = 0x10,
    XLS_XF_USED_BORDER = 0x20,
    XLS_XF_USED_FILL = 0x40,
    XLS_XF_USED_PROT = 0x80,
};

/// A cell format, with the fields of the BIFF8 XF record.
struct biff_xf {
    uint16_t font;
    uint16_t format;
    uint16_t type_prot;
    /// Bits 0-2 horizontal, 0x08 wrap, bits 4-6 vertical.
    uint8_t align;
    uint8_t rotation;
    uint8_t indent;
    uint8_t used;
    /// Line styles left (bits 0-3), right (4-7), top (8-11), bottom (12-15) and colours.
    uint32_t border1;
    /// Top, bottom and diagonal colours; fill pattern in bits 26-31.
    uint32_t border2;
    /// Pattern colour (bits 0-6) and background colour (bits 7-13).
    uint16_t fill;
};


/// A range of a sheet: first row, first column, last row, last column.
struct xls_orange {
    uint16_t first_row;
    uint16_t first_col;
    uint16_t last_row;
    uint16_t last_col;
};

/// Bits of xls_read_cell_info::flags.
enum : uint8_t {
    XLS_READ_VALUE = 0x01,
    XLS_READ_FORMAT = 0x02,
    XLS_READ_FONT = 0x04,
    XLS_READ_ALIGN = 0x08,
    XLS_READ_FILL = 0x10,
    /// Result: the cell has a record.
    XLS_READ_EXISTS = 0x20,
};

/// The request and result of one cell read. Font (0x04) and fill colours (0x10) are not
/// answered by binary workbooks yet: those fields stay cleared.
struct xls_read_cell_info {
    uint8_t flags = 0;
    /// The cell, pinned (request 0x01, a cell with a record); released with the record.
    auto_value_t value;
    /// Number-format text (not owned) and index (0 when the fallback was used).
    const uint16_t* format_text = nullptr;
    uint16_t format_index = 0;
    const biff_font* font = nullptr;
    uint8_t text_color[4] = {};
    uint16_t xf_index = 0;
    uint8_t alignment = 0;
    uint16_t protection = 0;
    uint8_t fill_pattern = 0;
    /// Top, bottom, left, right.
    uint8_t borders[4] = {};
    uint8_t pattern_color[4] = {};
    uint8_t fill_color[4] = {};

    xls_read_cell_info() = default;
    explicit xls_read_cell_info(uint8_t request) : flags(request & 0x1F) {}
};

/// A number format of the workbook.
struct xls_num_format_t {
    uint16_t index;
    /// Zero-terminated UCS-2 on the C heap, owned.
    uint16_t* text;
};

/// What a binary workbook keeps for its cells.
struct xls_wb_cells_t {
    /// Null while no sheet pages its cells.
    gdw_cell_cache_master_t* master;
    swap_file_t* swap;
    VFile* swap_file;
    biff_xf* xfs;
    xls_array_info xf_info;
    xls_num_format_t* formats;
    xls_array_info format_info;
    xls_apos_sheet* unsupported;
    xls_array_info unsupported_info;
};

/// What a binary sheet keeps beside its cells.
struct xls_sheet_cells_t {
    uint16_t col_xf[256];
    /// The used range; valid when any cell was stored.
    bool used;
    xls_orange range;
};

// ---- Life cycle (called by the workbook records) ----

/// Gives a new sheet its cell store: paging when configuration option 2 is active (the
/// workbook then makes its master, and its swap file in the pool's scratch folder when it
/// names one: without a folder nothing can go out), plain otherwise. kErrNoMemory, the
/// swap file's creation failures.
OSTX_NODISCARD ResultCode xls_sheet_cells_attach(xls_file* wb, xls_sheet_t* sheet);
/// Frees the sheet's cells and its cell data.
void xls_sheet_cells_detach(xls_sheet_t* sheet);
/// Frees the master (with every page), the swap file (truncated and removed), the formats and
/// the unsupported list. Called after every sheet is gone.
void xls_wb_cells_close(xls_file* wb);

// ---- Building (reading a workbook, tests) ----

/// Appends an XF; *index (when given) receives its index. kErrNoMemory, kErrFailed past
/// 0xFFFE XFs.
OSTX_NODISCARD ResultCode xls_wb_add_xf(xls_file* wb, const biff_xf* xf, uint16_t* index);
/// The 16 XFs a new BIFF8 workbook starts with: 0-14 style XFs, 15 the default cell format.
OSTX_NODISCARD ResultCode xls_wb_add_default_xfs(xls_file* wb);
/// Appends a number format (text copied). kErrNoMemory.
OSTX_NODISCARD ResultCode xls_wb_add_number_format(xls_file* wb, uint16_t index,
                                                   const uint16_t* text);
/// The XF of a column (kXlsDefaultXf unless set). kErrBadArgument past column 255.
OSTX_NODISCARD ResultCode xls_sheet_set_column_xf(xls_sheet_t* sheet, uint32_t col, uint16_t xf);
/// Stores a cell: replaces the value (and XF) of an existing one or inserts it in order, and
/// widens the used range. The value is taken over on success only. kErrBadArgument outside 256
/// columns and 65,536 rows; the cell store's codes.
OSTX_NODISCARD ResultCode xls_sheet_store_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                               uint16_t xf, const xls_value_t* value);

// ---- Accessors ----

/// The sheet's cell store; null for null or another form.
gdw_cell_cache_t* xls_sheet_cell_info_array(xls_sheet_t* sheet);
/// *out holds the cell, pinned, or nothing when there is none (0). kErrMissingObject for a null
/// sheet or out; a page that cannot come back gives its code.
OSTX_NODISCARD ResultCode xls_get_cell_value(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                             auto_value_t* out);
/// Reads one cell: its value (request 0x01) and the parts of its format asked for; result bit
/// XLS_READ_EXISTS tells whether it has a record. A cell without a record reads the format its
/// position shows (its column's, else 15) as it stands. kErrFailed for an XF that does not
/// exist; the cell store's codes.
OSTX_NODISCARD ResultCode xls_read_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                        xls_read_cell_info* info, const xls_locale* locale);
/// The format of a cell without a record: the row's (none yet), else the column's, else 15.
uint16_t xls_row_or_col_xf(xls_sheet_t* sheet, uint32_t col, uint32_t row);
/// The effective format of a cell: its XF (kXlsNoXf: the row's, else the column's), completed
/// from its parent style one level up. kErrFailed for an XF that does not exist,
/// kErrMissingObject for null arguments.
OSTX_NODISCARD ResultCode xls_get_parent_xf(xls_sheet_t* sheet, uint16_t xf_index, uint32_t col,
                                            uint32_t row, biff_xf* out);
/// The text of a number format: the workbook's entry (with a locale, the system long date and
/// time formats become the locale's), else for 0 to 49 the built-in one; null otherwise.
const uint16_t* xls_get_number_format(xls_file* wb, uint32_t index, const xls_locale* locale);
/// The index of a format with that text (case ignored): the workbook's, else a built-in one no
/// entry overrides, else a new entry from 164 up. kErrFailed when no index is free,
/// kErrNoMemory, kErrMissingObject.
OSTX_NODISCARD ResultCode xls_find_or_create_number_format(xls_file* wb, const uint16_t* text,
                                                           uint16_t* index,
                                                           const xls_locale* locale);
/// The used area from (0, 0): last row and column of the cells stored (0 when none).
/// kErrMissingObject for null arguments.
OSTX_NODISCARD ResultCode xls_sheet_dimensions(xls_sheet_t* sheet, xls_orange* out);
/// The recorded cells whose formulas the engine does not compute, null when none; *count (when
/// given) their number.
const xls_apos_sheet* xls_unsupported_cells(xls_file* wb, uint32_t* count);
/// Records one (a cell already recorded is not added again). kErrNoMemory, kErrMissingObject.
OSTX_NODISCARD ResultCode xls_add_unsupported_cell(xls_file* wb, xls_apos_sheet cell);
