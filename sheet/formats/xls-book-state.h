// What a binary workbook read from a file keeps beside its cells: the workbook stream's io stack
// and record buffers, the globals (fonts, styles, palette, the shared-string table's place and
// bookmarks, the BOF fields) and, per sheet, the stream positions of the records edited in place
// later (BOF, BOUNDSHEET, INDEX, WINDOW2, first NOTE, embedded charts) with the view, column and
// protection settings of its substream. Held by xls_file::book and xls_sheet_t::book; null for
// workbooks built in memory without a stream. The workbook's receiver of stream-layout changes
// lives here too: through it every in-place edit of the stream keeps those positions right.
#pragma once

#include "core/result.h"
#include "sheet/core/base/font-metrics.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/formats/xls-codecs.h"
#include "sheet/formats/xls-records.h"
#include "sheet/formats/xls-row-blocks.h"
#include "sheet/formats/xls-sst.h"

#include <cstdint>

struct gdw_shape_info_t;
struct ole_file;
struct ole_storage;
struct ole_stream;

/// The file is not a workbook the engine can read.
constexpr ResultCode kErrXlsNotWorkbook = 0x0737174F;

/// A FONT record.
struct xls_font_entry {
    biff_font font;
    uint16_t escapement;
    uint8_t charset;
    uint8_t reserved;
    /// Bytes of the name in the stream, and where it starts (record position + 18).
    uint32_t name_length;
    uint32_t name_pos;
    /// The name (zero-terminated, C heap, never null); font.name points at it.
    uint16_t* name;
};

/// Bits of xls_style_entry::flags.
enum : uint8_t { XLS_STYLE_BUILT_IN = 0x01 };

/// A STYLE record.
struct xls_style_entry {
    uint8_t flags;
    uint16_t xf;
    /// Built-in styles.
    uint8_t id;
    uint8_t level;
    /// User styles: the name (zero-terminated, C heap; null when empty).
    uint16_t* name;
};

/// The workbook's stream state (xls_file::book).
struct xls_book_t {
    uint8_t encrypted;
    /// Copy of the password given to the open (C heap; wiped at close), or null.
    uint16_t* password;
    ole_file* ole;
    ole_storage* root;
    ole_stream* stream;
    /// Top of the io stack over the workbook stream.
    zuv_io* io;
    /// Two whole-record buffers; the second serves records read while the first is in use.
    uint8_t* rec[2];
    /// Node buffer handed to the formula reader.
    dynamic_expr_t formula_work;
    biff_bof_v8 bof;
    /// Stream position of WINDOW1; 0 when none.
    uint32_t window1_pos;
    xls_font_entry* fonts;
    xls_array_info font_info;
    xls_style_entry* styles;
    xls_array_info style_info;
    /// Width of the digit "0" of font 0, in twips.
    uint32_t digit_width;
    /// Colours of indexes 8 and up (0xFF, red, green, blue), C heap.
    uint8_t (*palette)[4];
    uint32_t palette_count;
    uint8_t has_palette;
    /// The shared-string table: count, SST position (0 when none) and bookmarks.
    xls_sst_table sst;
    /// Sheets a SUPBOOK made before their BOUNDSHEETs came; sheets up to this index have been
    /// taken by a BOUNDSHEET.
    uint32_t boundsheets;
    // Drawing cache: while on, the last ROW record read (of row_cache_sheet) and the active
    // sheet, so that drawing a grid reads each record once.
    uint8_t drawing_cache;
    uint8_t row_cache_valid;
    xls_sheet_t* row_cache_sheet;
    biff_row_v2 row_cache;
    xls_sheet_t* active_cache;
    /// 1: a save writes every row block's cell records anew, edited or not (the slow path,
    /// which tests compare with the one that keeps unedited blocks).
    uint8_t save_all_blocks;
};

/// One column's COLINFO settings.
struct xls_col_entry {
    uint16_t width;
    uint16_t xf;
    uint16_t options;
    uint8_t present;
};

/// Bits of xls_col_entry::options.
enum : uint16_t { XLS_COL_HIDDEN = 0x0001 };

/// A sheet's stream state (xls_sheet_t::book).
struct xls_sheet_book_t {
    uint32_t bof_pos;
    /// Bytes of the name in its BOUNDSHEET (0 once renamed) and where it starts.
    uint32_t name_length;
    uint32_t name_pos;
    uint32_t boundsheet_pos;
    uint32_t index_pos;
    uint32_t window2_pos;
    /// First NOTE record; 0 when none.
    uint32_t note_pos;
    /// A MERGEDCELLS record came before WINDOW2 (other writers put them there): merged ranges
    /// are then looked for from the sheet's first record, not from WINDOW2.
    uint8_t merged_before_window2;
    uint8_t has_substream;
    /// Entry k: total height (twips) of rows 0 to 256·(k+1)−1.
    uint32_t row_blocks[256];
    uint16_t row_top_base;
    int32_t row_top[256];
    biff_bof_v8 bof;
    biff_window2 window2;
    uint8_t has_window2;
    biff_pane pane;
    biff_selection selections[4];
    uint16_t default_col_width;
    xls_col_entry columns[256];
    uint16_t default_row_height;
    uint16_t default_row_flags;
    uint32_t protect;
    uint32_t scen_protect;
    uint32_t obj_protect;
    uint16_t protection_options;
    uint8_t protection_present;
    /// BOF positions of the chart substreams embedded in the worksheet (uint32_t).
    xls_array_info chart_info;
    uint32_t* charts;
    /// MSODRAWING records seen, each with the anchor its drawing data gives (an entry stays
    /// zero when the record holds no ClientAnchor).
    uint32_t drawing_count;
    xls_array_info drawing_info;
    gdw_shape_info_t* drawings;
    /// Frozen hidden area; −1, −1 when none.
    int32_t frozen_col;
    int32_t frozen_row;
};

/// The workbook's xls_shift_cb (context: the workbook): every stored stream position at or after
/// `position` moves by delta, and the fields in the stream that hold such positions (BOUNDSHEET
/// lbPlyPos, INDEX's DBCELL list) are rewritten. Write errors stop it and are returned.
OSTX_NODISCARD ResultCode xls_shift_offsets(void* workbook, uint32_t position, int32_t delta);

/// The workbook's state, made on first use (kErrNoMemory); the record's buffers come with it.
OSTX_NODISCARD ResultCode xls_book(xls_file* wb, xls_book_t** out);
/// The sheet's state, made with the defaults on first use (kErrNoMemory).
OSTX_NODISCARD ResultCode xls_sheet_book(xls_sheet_t* sheet, xls_sheet_book_t** out);
/// xls_sheet_book's state, or null when it cannot be made.
inline xls_sheet_book_t* xls_sheet_book_or_null(xls_sheet_t* sheet) {
    xls_sheet_book_t* sb = nullptr;
    return xls_sheet_book(sheet, &sb) == kResultOk ? sb : nullptr;
}
/// The same for a binary sheet only (one built in memory gets the defaults); null for a
/// package sheet.
inline xls_sheet_book_t* xls_biff_sheet_book_or_null(xls_sheet_t* sheet) {
    return sheet && sheet->form == XLS_FORM_BIFF ? xls_sheet_book_or_null(sheet) : nullptr;
}
/// Frees the sheet's state.
void xls_sheet_book_free(xls_sheet_t* sheet);
/// Frees the workbook's state: the io stack, the compound file, fonts, styles, palette and
/// bookmarks; the password is wiped first.
void xls_book_free(xls_file* wb);

/// Reads the header of the record at pos of the workbook stream. kErrXlsDamaged when the header
/// or the data it announces pass the stream's end, or the length is over 8,224; the io's code
/// for a failed read.
OSTX_NODISCARD ResultCode xls_book_header(const zuv_io* io, uint32_t pos, uint16_t* type,
                                          uint16_t* length);
/// Reads the record at pos whole into buffer (kBiffRecordBuffer bytes), after the checks of
/// xls_book_header; the buffer's header holds type and length.
OSTX_NODISCARD ResultCode xls_book_read(const zuv_io* io, uint32_t pos, uint8_t* buffer);

inline uint16_t xls_le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t xls_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
