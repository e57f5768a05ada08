// A cell's format as the workbook records keep it (the cell format, XF, with the fields of the
// BIFF8 XF record) and as a cell read asks for and answers it.
#pragma once

#include "sheet/core/base/font-metrics.h"
#include "sheet/core/workbook/cell-cache.h"

#include <cstdint>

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

/// The request and result of one cell read.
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
    /// Top, bottom, left, right: the line styles (0 none, 1 thin, 2 medium, 3 dashed, 4 dotted,
    /// 5 thick, 6 double, 7 hair, 8-13 the medium and dash-dot kinds) and their colours (alpha,
    /// red, green, blue; black for automatic).
    uint8_t borders[4] = {};
    uint8_t border_colors[4][4] = {};
    uint8_t pattern_color[4] = {};
    uint8_t fill_color[4] = {};

    xls_read_cell_info() = default;
    explicit xls_read_cell_info(uint8_t request) : flags(request & 0x1F) {}
};
