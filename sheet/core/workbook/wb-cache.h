// The in-memory model of a package workbook: one gdw_wb_cache_t per workbook holding the sheet
// list, the shared strings, the style records, names, theme colours, palette, the cells whose
// formulas the engine does not compute and the dependency globals; the package form of a sheet;
// and the two driver records through which the package reader and writer fill and serialise the
// model. The package workbook record itself (gdw_xlx_file_t) is in workbook-records.h.
// Arrays allocate through the pool's memory callbacks; owned texts live on the C heap.
#pragma once

#include "core/result.h"
#include "sheet/core/base/font-metrics.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/core/workbook/xls-reference.h"

#include <cstdint>

struct xls_locale;
struct zuv_io;
struct swap_file_t;
class VFile;
struct gdw_wb_cache_t;

/// A formula token or function the engine does not compute (the code formulas give for it).
constexpr ResultCode kErrUnsupportedFormula = kErrXlsUnsupported;
/// Longest sheet name in UTF-16 units.
constexpr uint32_t kGdwSheetNameMax = 31;
/// Longest shared string kept, in UTF-16 units.
constexpr uint32_t kGdwSstStringMax = 32767;
/// Columns and rows of the package format (what the package driver reports).
constexpr uint32_t kGdwPackageMaxCols = 0x4000;
constexpr uint32_t kGdwPackageMaxRows = 0x100000;

/// Sheet types of the package form.
enum : uint32_t { GDW_SHEET_WORKSHEET = 0, GDW_SHEET_CHART = 2, GDW_SHEET_OTHER = 255 };

/// An opaque package part of a sheet, owned by the sheet driver.
struct gdw_sheet_ident_t;
/// An opaque package, owned by the package record.
struct gdw_zfile_ident_t;
/// Document properties (filled by the package reader; fields come with it).
struct doc_props_t;

// ---- Style records (the style model works on them) ----

/// Bits of gdw_cache_xf_t::align_flags.
enum : uint8_t { GDW_XF_WRAP = 0x01, GDW_XF_JUSTIFY_LAST = 0x02, GDW_XF_SHRINK = 0x04 };
/// Bits of gdw_cache_xf_t::flags.
enum : uint8_t {
    GDW_XF_LOCKED = 0x01,
    GDW_XF_HIDDEN = 0x02,
    GDW_XF_QUOTE_PREFIX = 0x04,
    GDW_XF_APPLY_FONT = 0x08,
    GDW_XF_APPLY_FILL = 0x10,
    GDW_XF_APPLY_BORDER = 0x20,
    GDW_XF_APPLY_ALIGN = 0x40,
    GDW_XF_APPLY_PROT = 0x80,
};
/// Bits of gdw_cache_xf_t::flags2.
enum : uint8_t { GDW_XF_APPLY_NUMFMT = 0x01, GDW_XF_PIVOT_BUTTON = 0x02 };

/// A cell XF or cell style XF.
struct gdw_cache_xf_t {
    uint32_t numfmt_id;
    uint32_t font;
    uint32_t fill;
    uint32_t border;
    /// Index into the cell style XFs; 0 = none to merge.
    uint32_t style;
    uint8_t align_flags;
    uint32_t halign;
    uint32_t valign;
    uint32_t rotation;
    uint32_t indent;
    uint32_t relative_indent;
    uint32_t reading_order;
    uint8_t flags;
    uint8_t flags2;
};

/// Bits of gdw_cache_font_t::flags.
enum : uint8_t {
    GDW_FONT_BOLD = 0x01,
    GDW_FONT_CONDENSE = 0x02,
    GDW_FONT_EXTEND = 0x04,
    GDW_FONT_ITALIC = 0x08,
    GDW_FONT_SHADOW = 0x10,
    GDW_FONT_OUTLINE = 0x20,
    GDW_FONT_STRIKE = 0x40,
};

/// A font. The size is kept in twentieths of a point so that half points (10.5) survive.
struct gdw_cache_font_t {
    uint8_t flags;
    uint32_t family;
    /// Zero-terminated UTF-16, owned.
    uint16_t* name;
    /// 0 none, 1 major, 2 minor.
    uint32_t scheme;
    uint32_t charset;
    uint32_t size_twips;
    /// 0 none, 1 single, 2 double, 3 single accounting, 4 double accounting.
    uint32_t underline;
    /// 0 baseline, 1 superscript, 2 subscript.
    uint32_t valign;
    /// Alpha, red, green, blue.
    uint8_t color[4];
};

/// A colour of a border edge or gradient stop.
struct gdw_cache_color_t {
    /// 0 RGB, 1 indexed, 2 theme.
    uint8_t kind;
    uint8_t argb[4];
    uint32_t index;
    float tint;
    float shade;
};

/// A gradient stop.
struct gdw_cache_gradient_stop_t {
    double position;
    gdw_cache_color_t color;
};

/// Fill patterns.
enum : uint32_t { GDW_FILL_NONE = 0, GDW_FILL_SOLID = 1, GDW_FILL_GRAY125 = 17, GDW_FILL_GRADIENT = 19 };

struct gdw_cache_fill_t {
    uint32_t pattern;
    uint8_t fg[4];
    uint8_t bg[4];
    /// 0 linear, 1 path.
    uint32_t gradient_type;
    double degree;
    double left, right, top, bottom;
    /// gdw_cache_gradient_stop_t; set up (and freed) only for gradients.
    xls_array stops;
};

/// Edges in order left, right, top, bottom.
struct gdw_cache_border_t {
    gdw_cache_color_t edge[4];
    uint32_t style[4];
};

/// A number format of the workbook: ids from 164 are the workbook's own.
struct gdw_cache_numfmt_t {
    uint32_t id;
    /// Zero-terminated UTF-16, owned.
    uint16_t* text;
};

/// A theme colour: alpha, red, green, blue and its name ("accent1"...).
struct gdw_cache_theme_color_t {
    uint8_t argb[4];
    /// Zero-terminated 8-bit text, owned.
    char* name;
};

/// A named expression. Laid out so that formulas hold it as a defined-name record
/// (xls_name_entry): parsed where the record has its kind, name where it has its text, expr
/// where it has its expression (wb-forms.cpp checks the offsets).
struct gdw_named_expr_t {
    /// 1 when the formula was parsed; 0 when only its text was kept (lookups skip it).
    uint32_t parsed;
    /// Set when the sheet of a sheet-scoped name was deleted.
    uint32_t deleted;
    /// Sheet index + 1; 0 for workbook scope.
    uint16_t scope;
    uint16_t reserved;
    uint32_t reserved2;
    uint32_t options;
    /// Zero-terminated UTF-16, owned.
    uint16_t* name;
    /// Owned.
    xls_packed_expr_t expr;
};

// ---- Sheet geometry and view (Part of the sheet record) ----

/// Bits of gdw_row_info_t::flags.
enum : uint8_t {
    GDW_ROW_HIDDEN = 0x01,
    GDW_ROW_EXPLICIT = 0x02,
    GDW_ROW_HEIGHT_GIVEN = 0x04,
    GDW_ROW_HAS_XF = 0x08,
};

/// One row's record, sorted by row, at most one per row.
struct gdw_row_info_t {
    uint32_t row;
    /// Twentieths of a point.
    uint32_t height;
    uint32_t xf;
    uint8_t flags;
};

/// A run of columns with the same data, sorted by first column, never overlapping.
struct gdw_col_info_t {
    uint32_t first;
    uint32_t last;
    /// Characters times the sheet's character width unit (characters while loading).
    double width;
    uint32_t xf;
    uint8_t width_given;
    uint8_t hidden;
};

/// The pane record: splits (frozen counts or split positions), the first row of the lower pane,
/// the first column of the right pane and the active pane (0-3).
struct biff_pane {
    uint16_t x;
    uint16_t y;
    uint16_t top_row;
    uint16_t left_col;
    uint16_t active_pane;
};

/// Bits of biff_window2::options.
enum : uint16_t {
    BIFF_WINDOW2_FROZEN = 0x0008,
    BIFF_WINDOW2_SELECTED = 0x0200,
};
/// Window options of a new sheet.
constexpr uint16_t kGdwNewSheetWindowOptions = 0x00B6;

/// The sheet window record as the sheet keeps it: options, the top row and left column shown,
/// the gridline colour index, page-break preview and normal zoom.
struct biff_window2 {
    uint16_t options;
    uint16_t top_row;
    uint16_t left_col;
    uint16_t header_color;
    uint16_t reserved;
    uint16_t zoom_page_break;
    uint16_t zoom_normal;
    uint32_t reserved2;
};

/// The selection: active cell, then the far corner, then the near corner.
struct gdw_sheet_sel_t {
    int32_t active_row;
    int32_t active_col;
    int32_t last_row;
    int32_t last_col;
    int32_t first_col;
    int32_t first_row;
};

/// A chart of a sheet.
struct gdw_cache_chart_t {
    /// Not 0 for an entry that holds no chart the engine reads (it reads as an empty model).
    uint32_t unreadable;
    uint32_t id;
    gdw_chart_text_t title;
    /// 0 unchanged, 1 edited, 2 new.
    uint32_t state;
    /// The chart part's name in the package (zero-terminated, owned); null when not written.
    char* part_name;
    /// Owned; null until first use.
    gdw_chart_t* chart;
    /// The position on the sheet, copied into the model after loading.
    uint32_t placement[9];
};

// ---- Drivers ----

struct gdw_wb_cache_data_t;
struct gdw_sheet_data_t;

/// The workbook driver, supplied by the package reader.
struct gdw_wb_cache_driver_t {
    /// The package.
    void* context;
    uint32_t max_cols;
    uint32_t max_rows;
    ResultCode (*read_wb)(void* context, xls_file* wb, gdw_wb_cache_data_t* data);
    ResultCode (*write_wb)(void* context, xls_file* wb, zuv_io* dest);
    int (*sheet_ident_equal)(const gdw_sheet_ident_t* a, const gdw_sheet_ident_t* b);
    ResultCode (*read_doc_props)(void* context, doc_props_t* props);
};

/// The sheet driver's functions (the part of gdw_sheet_cache_driver_t a sheet copies).
struct gdw_sheet_driver_fns_t {
    ResultCode (*read_sheet)(gdw_sheet_ident_t* ident, gdw_sheet_data_t* data);
    ResultCode (*create_new_ident)(void* package_context, gdw_sheet_ident_t** where,
                                   int chart_sheet);
    void (*assoc_sheet_with_ident)(gdw_sheet_ident_t* ident, xls_sheet_t* sheet);
    void (*free_ident)(gdw_sheet_ident_t** where);
    ResultCode (*get_sheet_chart)(gdw_sheet_ident_t* ident, xls_array* charts);
    ResultCode (*get_embedded_charts)(gdw_sheet_ident_t* ident, xls_array* charts);
    ResultCode (*get_chart_file)(gdw_sheet_ident_t* ident, const char* part_name,
                                 gdw_cache_chart_t* record, gdw_chart_t* chart,
                                 const gdw_chart_callbacks* callbacks);
    ResultCode (*new_chart_id)(xls_sheet_t* sheet, gdw_cache_chart_t* record);
    ResultCode (*add_drawing)(gdw_sheet_ident_t* ident, int comments);
};

/// The sheet driver: a context word, then the functions.
struct gdw_sheet_cache_driver_t {
    void* context;
    gdw_sheet_driver_fns_t fns;
};

/// What read_wb stores beside the arrays.
struct gdw_wb_read_state_t {
    uint32_t active_tab;
    uint8_t* use_1904;
    uint8_t* write_protected;
};

/// Handed to read_wb: the workbook cache's arrays and the callbacks that add sheets and strings.
struct gdw_wb_cache_data_t {
    xls_array* cell_xfs;
    xls_array* style_xfs;
    xls_array* fonts;
    xls_array* numfmts;
    xls_array* borders;
    xls_array* fills;
    xls_array* named_exprs;
    /// Always null: the calculation chain is not read.
    xls_array* calc_chain;
    xls_array* theme_colors;
    /// The palette as a vector of 4-byte colours.
    uint8_t** palette;
    xls_array_info* palette_info;
    gdw_wb_read_state_t* state;
    ResultCode (*add_sheet)(xls_file* wb, gdw_sheet_ident_t* ident, xls_sheet_t** out);
    void (*set_sheet_props)(xls_sheet_t* sheet, int set_type, uint32_t type, int set_name,
                            const uint16_t* name, int set_visibility, uint32_t visibility);
    ResultCode (*add_sst_string)(xls_file* wb, int rich_text, const char* utf8);
};

/// Handed to read_sheet.
struct gdw_sheet_data_t {
    /// Characters.
    uint32_t* default_col_width;
    uint32_t* default_row_height;
    uint32_t* first_col;
    uint32_t* first_row;
    uint32_t* last_col;
    uint32_t* last_row;
    biff_pane* pane;
    biff_window2* window;
    /// gdw_col_info_t, widths in characters (0: no width given).
    xls_array* col_infos;
    xls_array* row_infos;
    gdw_cell_cache_t* cells;
    xls_array* merged_cells;
    xls_array* shared_formulas;
    xls_array* array_formulas;
    xls_array* comments;
    xls_apos_sheet** unsupported;
    xls_array_info* unsupported_info;
    ResultCode (*get_sst_string)(xls_file* wb, uint32_t index, const uint16_t** out);
};

// ---- The records ----

/// Package form of a sheet. Starts with the form word like xls_sheet_t; handles are passed as
/// xls_sheet_t* and reached through gdw_sheet().
/// What a worksheet part held past the engine's last column (IV) or row (65,536): cells with a
/// value or formula, and comments, left out of the model as the part was read. The ranges are
/// 0-based and meaningful when their counts are not 0.
struct gdw_left_out_t {
    uint32_t col_cells;
    uint32_t first_col, last_col;
    uint32_t row_cells;
    uint32_t first_row, last_row;
};

struct gdw_xls_sheet_t {
    uint32_t form;
    uint32_t type;
    uint32_t visibility;
    xls_pool pool;
    xls_file* workbook;
    /// The workbook cache's copy of the workbook driver.
    gdw_wb_cache_driver_t* driver;
    gdw_sheet_driver_fns_t fns;
    gdw_sheet_ident_t* ident;
    uint16_t name[kGdwSheetNameMax + 1];
    uint32_t first_col;
    uint32_t first_row;
    uint32_t last_col;
    uint32_t last_row;
    uint32_t default_row_height;
    /// gdw_row_info_t.
    xls_array row_infos;
    /// Characters.
    uint32_t default_col_width;
    uint32_t char_width_unit;
    /// gdw_col_info_t.
    xls_array col_infos;
    gdw_cell_cache_t cells;
    /// xls_shared_expr records.
    xls_array shared_formulas;
    xls_array array_formulas;
    biff_pane pane;
    biff_window2 window;
    gdw_sheet_sel_t sel;
    uint8_t is_protected;
    uint32_t protected_actions;
    /// xls_orange.
    xls_array merged_cells;
    xls_array comments;
    /// gdw_cache_chart_t.
    xls_array charts;
    int32_t frozen_hidden_col;
    int32_t frozen_hidden_row;
    /// Where gdw_sheet_index last found the sheet in the workbook's list (checked before use).
    mutable uint32_t index_hint;
    gdw_left_out_t left_out;
};

/// The model of one package workbook.
struct gdw_wb_cache_t {
    xls_pool pool;
    gdw_wb_cache_driver_t wb_driver;
    gdw_sheet_cache_driver_t sheet_driver;
    swap_file_t* swap;
    /// The file under the swap record (ours to destroy).
    VFile* swap_file;
    memory_event_global_t hook;
    gdw_cell_cache_master_t* master;
    /// xls_sheet_t* (package form).
    xls_array sheets;
    xls_sheet_t* active_sheet;
    uint32_t sst_capacity;
    uint32_t sst_length;
    uint16_t* sst;
    /// uint32_t offsets into sst.
    xls_array sst_offsets;
    xls_array cell_xfs;
    xls_array style_xfs;
    xls_array fonts;
    /// Filled by the font conversions and handed out by pointer.
    biff_font scratch_font;
    xls_array numfmts;
    xls_array borders;
    xls_array fills;
    xls_array named_exprs;
    dep_global_t dep;
    xls_array theme_colors;
    uint8_t* palette;
    xls_array_info palette_info;
    xls_apos_sheet* unsupported;
    xls_array_info unsupported_info;
    uint8_t use_1904;
    uint32_t first_sheet;
    uint8_t write_protected;
};

// ---- Package workbook record link (gdw_xlx_file_t) ----

/// The cache of a package workbook; null for a binary workbook or null.
gdw_wb_cache_t* gdw_cache_wb_get(const xls_file* wb);
/// Attaches (or, with null, detaches) the cache of a package workbook.
void gdw_cache_wb_set(xls_file* wb, gdw_wb_cache_t* cache);

/// The package form of a sheet handle; null for null or a binary sheet.
gdw_xls_sheet_t* gdw_sheet(const xls_sheet_t* sheet);

// ---- Construction and teardown ----

/// Builds the model of wb (a package workbook): a new book (three worksheets named by the
/// locale) or, with new_book 0, what read_wb and read_sheet give; defaults for missing styles;
/// the dependency list and recalculation unless some cell is unsupported or defer_list asks for
/// them later (xls_finish_open). Any failure leaves wb without a cache and
/// answers the code (kErrNoMemory, kErrFailed for a bad active tab, driver codes).
OSTX_NODISCARD ResultCode gdw_wb_construct(const xls_pool* pool, const xls_locale* locale,
                                           xls_file* wb, int new_book,
                                           const gdw_wb_cache_driver_t* wb_driver,
                                           const gdw_sheet_cache_driver_t* sheet_driver,
                                           bool defer_list = false);
/// Frees everything the cache owns and detaches it; nothing without a cache.
void gdw_wb_destruct(xls_file* wb);

// ---- Accessors ----

xls_file* gdw_wb_from_sheet(const xls_sheet_t* sheet);
gdw_sheet_ident_t* gdw_sheet_get_ident(const xls_sheet_t* sheet);
const uint16_t* gdw_sheet_name(const xls_sheet_t* sheet);
uint32_t gdw_sheet_type(const xls_sheet_t* sheet);
uint32_t gdw_sheet_get_state(const xls_sheet_t* sheet);
uint32_t gdw_sheet_count(const xls_file* wb);
xls_sheet_t* gdw_get_active_sheet(const xls_file* wb);
uint32_t gdw_first_sheet_index(const xls_file* wb);
bool gdw_wb_is_write_protected(const xls_file* wb);
/// Whether some sheet read so far left cells out (gdw_left_out_t): such a workbook is only
/// read, never saved. False for a binary workbook or null.
bool gdw_wb_left_out_cells(const xls_file* wb);
/// The sheet's left-out cells; null for a binary sheet or null.
const gdw_left_out_t* gdw_sheet_left_out(const xls_sheet_t* sheet);
bool gdw_wb_use_1904(const xls_file* wb);
xls_pool* gdw_pool_from_wb(xls_file* wb);
dep_global_t* gdw_dep_global(xls_file* wb);
/// The string block and the offsets array.
void gdw_cache_sst(xls_file* wb, const uint16_t** block, xls_array** offsets);
/// Whether text points into the used part of the string block (its end included).
bool gdw_cache_is_sst(const xls_file* wb, const uint16_t* text);
xls_array* gdw_cache_cell_xfs(xls_file* wb);
xls_array* gdw_cache_style_xfs(xls_file* wb);
xls_array* gdw_cache_fonts(xls_file* wb);
xls_array* gdw_cache_fills(xls_file* wb);
xls_array* gdw_cache_borders(xls_file* wb);
xls_array* gdw_cache_nf(xls_file* wb);
xls_array* gdw_cache_named_exprs(xls_file* wb);
xls_array* gdw_cache_theme_colors(xls_file* wb);
/// Always null: the calculation chain is not kept.
xls_array* gdw_cache_calc_chain(xls_file* wb);
const xls_apos_sheet* gdw_unsupported_cells(const xls_file* wb, uint32_t* count);
/// Appends one record. kErrNoMemory, kErrMissingObject.
OSTX_NODISCARD ResultCode gdw_cache_add_unsupported_cell(xls_file* wb, xls_apos_sheet cell);
/// The workbook's palette when it has entries, else the built-in 56 colours (8 to 63); 4 bytes
/// (alpha, red, green, blue) per colour; *count receives the number.
const uint8_t* gdw_get_color_palette(const xls_file* wb, uint32_t* count);
/// The workbook driver's read_doc_props and write_wb.
OSTX_NODISCARD ResultCode gdw_get_document_properties(xls_file* wb, doc_props_t* props);
OSTX_NODISCARD ResultCode gdw_save_as(xls_file* wb, zuv_io* dest);

// ---- Sheet list ----

xls_sheet_t* gdw_sheet_handle(xls_file* wb, uint32_t index);
/// Position of the sheet; -1 for null; the count when it is not listed.
int32_t gdw_sheet_index(const xls_sheet_t* sheet);
/// Position of the sheet gdw_sheet_find_by_name finds, -1 when none.
int32_t gdw_sheet_index(xls_file* wb, const uint16_t* name, int32_t length);
const uint16_t* gdw_sheet_name(xls_file* wb, uint32_t index);
/// The first sheet with exactly this name (length -1: up to the terminator), case kept.
xls_sheet_t* gdw_sheet_find_by_name(xls_file* wb, const uint16_t* name, int32_t length);
/// The first sheet whose name equals name when letter case is ignored.
xls_sheet_t* gdw_sheet_find_by_name_nocase(xls_file* wb, const uint16_t* name, int32_t length);
xls_sheet_t* gdw_sheet_find_by_ident(xls_file* wb, const gdw_sheet_ident_t* ident);
/// Renames a sheet. kErrUnsupportedFormula while unsupported cells exist, kErrSheetNameEmpty,
/// kErrSheetNameTooLong, xls_check_sheet_name's code, kErrSheetNameUsed when another sheet has
/// this name in any letter case; chart loading codes.
OSTX_NODISCARD ResultCode gdw_sheet_setname(xls_sheet_t* sheet, const uint16_t* name);
/// Inserts a new sheet (type GDW_SHEET_CHART for a chart sheet) before `before` (null or not
/// listed: at the end), named with the first free "<prefix>N". kErrFailed in a workbook with
/// no sheet; a failure leaves the list unchanged.
OSTX_NODISCARD ResultCode gdw_sheet_insertnew(xls_file* wb, xls_sheet_t* before,
                                              xls_sheet_t** out, uint32_t type,
                                              const xls_locale* locale);
/// Moves the active sheet and the selected-tab bit. Always 0.
OSTX_NODISCARD ResultCode gdw_set_active_sheet(xls_file* wb, xls_sheet_t* sheet);
/// The first free name "<prefix>N", N = 1, 2, ..., compared without regard to case; written
/// into out (kGdwSheetNameMax + 1 units). kErrSheetNameTooLong when the prefix leaves no room.
OSTX_NODISCARD ResultCode gdw_autogen_name(xls_file* wb, const uint16_t* prefix, uint16_t* out);

// ---- Callbacks handed to the drivers ----

OSTX_NODISCARD ResultCode gdw_wb_add_sheet_callback(xls_file* wb, gdw_sheet_ident_t* ident,
                                                    xls_sheet_t** out);
void gdw_wb_set_sheet_props_callback(xls_sheet_t* sheet, int set_type, uint32_t type,
                                     int set_name, const uint16_t* name, int set_visibility,
                                     uint32_t visibility);
/// Appends a shared string (its first kGdwSstStringMax units). kErrFailed for rich text or no
/// text, kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_wb_add_sst_string_callback(xls_file* wb, int rich_text,
                                                         const char* utf8);
/// kErrFailed for an index or offset out of range.
OSTX_NODISCARD ResultCode gdw_get_sst_string_callback(xls_file* wb, uint32_t index,
                                                      const uint16_t** out);

// ---- Sheets ----

/// Allocates and sets up a package sheet of wb (type, name cut to 31 units, no ident, the
/// window options of a new sheet, no frozen area, the cell store paged when wb pages).
/// kErrNoMemory, kErrMissingObject.
OSTX_NODISCARD ResultCode gdw_sheet_init(xls_file* wb, uint32_t type, const uint16_t* name,
                                         xls_sheet_t** out);
/// Loads a sheet through the sheet driver: a sheet without an ident gets a new one; a worksheet
/// with one is read (frozen area, column widths to engine units, default row heights, array
/// formulas bound and recorded as unsupported, embedded charts); a chart sheet gets its chart.
/// Other types are not loaded. Driver codes.
OSTX_NODISCARD ResultCode gdw_sheet_load(xls_sheet_t* sheet);
/// Frees what the sheet owns (its ident through the driver) and the record. Null is ignored.
void gdw_sheet_free(xls_sheet_t* sheet);

/// The character width unit: the width of "0" in family 4 times 200, over its first metric.
uint32_t gdw_default_col_width_unit();

// ---- Charts and names ----

/// The record's chart model, loaded through the sheet driver's get_chart_file on first use (a
/// record without a part name, or already loaded, answers what it holds). A failed load leaves
/// the record without a model. kErrNoMemory; driver codes.
OSTX_NODISCARD ResultCode gdw_cache_chart_ptr(xls_sheet_t* sheet, gdw_cache_chart_t* record,
                                              gdw_chart_t** out);
/// The sheet's chart records.
xls_array* gdw_cache_charts(xls_sheet_t* sheet);
/// Name number index (1-based, in list order); null when out of range or not parsed.
gdw_named_expr_t* gdw_get_named_expr_by_index(xls_file* wb, uint32_t index);
/// The first parsed name whose text equals text when case is ignored; *index (when given)
/// receives its 1-based number. Null when none.
gdw_named_expr_t* gdw_get_named_expr_by_name(xls_file* wb, const uint16_t* text, uint32_t* index);
