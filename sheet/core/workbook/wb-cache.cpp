// The package workbook model: construction, teardown, accessors, the sheet list, renaming, new
// sheets, the active sheet, the driver callbacks, chart loading and the name lookups.
#include "sheet/core/workbook/wb-cache.h"

#include "core/vfile.h"
#include "sheet/core/base/config.h"
#include "sheet/core/base/open-steps.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/workbook/sheet-notes.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/wb-styles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Growth steps of the workbook's and sheets' arrays.
constexpr uint32_t kWbArrayStep = 10;
constexpr uint32_t kWbSstOffsetStep = 50;
// Smallest growth of the shared-string block, in units.
constexpr uint32_t kWbSstGrowth = 10000;
// The swap file's number in the workbook's scratch folder (one workbook per folder).
constexpr uint32_t kWbSwapFileNumber = 1;

// Zero-terminated 16-bit units, the form the ucs2 helpers take. WbConstruct counts on this text
// being 5 units long: it writes the sheet's digit at index 5, over the copied terminator.
const uint16_t kWbSheetPrefix[] = {'S', 'h', 'e', 'e', 't', 0};
const uint16_t kWbChartPrefix[] = {'C', 'h', 'a', 'r', 't', 0};
const uint16_t kWbCalibri[] = {'C', 'a', 'l', 'i', 'b', 'r', 'i', 0};

// The cast is unchecked, so T must be the type whose size was given to WbArray. Callers that take
// an index from elsewhere test the result for null before using it.
template <typename T> T* WbAt(const xls_array* a, uint32_t i) {
    return static_cast<T*>(xls_array_access(a, i));
}

// Allocates nothing, so it cannot fail. The array keeps the pointer to mem, not a copy, so mem
// must outlive it: callers pass the pool copy inside the workbook cache or the sheet record.
void WbArray(xls_array* a, const zuv_mem* mem, uint32_t element_size, uint32_t step) {
    std::memset(a, 0, sizeof(*a));
    a->mem = mem;
    a->element_size = element_size;
    a->step = step;
}

// src points at one whole element of the array's element size; for an array of pointers that is
// the address of the pointer.
ResultCode WbAppend(xls_array* a, const void* src) {
    return xls_array_insert(a, a->count, src);
}

gdw_wb_cache_t* WbCache(const xls_file* wb) {
    return gdw_cache_wb_get(wb);
}

// Null stands both for an index past the list and for an entry that is not a package sheet, so
// loops over the list test it before reading the sheet.
gdw_xls_sheet_t* WbSheetAt(gdw_wb_cache_t* cache, uint32_t i) {
    xls_sheet_t** slot = WbAt<xls_sheet_t*>(&cache->sheets, i);
    return slot ? gdw_sheet(*slot) : nullptr;
}

// A negative length says that the name is zero-terminated and is to be measured; any other value
// is taken as the count of units, and the name then needs no terminator.
uint32_t WbNameLength(const uint16_t* name, int32_t length) {
    return length < 0 ? uint32_t(ucs2_len(name)) : uint32_t(length);
}

// The lengths are compared first because the bounded compares look at `length` units at most:
// without that test "Sheet1" (6 units) would match a sheet called "Sheet10". It also lets name
// come without a terminator.
bool WbNameEquals(const gdw_xls_sheet_t* s, const uint16_t* name, uint32_t length, bool nocase) {
    if (ucs2_len(s->name) != length)
        return false;
    return nocase ? ucs2_ncmpi(s->name, name, length) == 0 : ucs2_ncmp(s->name, name, length) == 0;
}

// Frees what the record owns, but not the record, which lies in the sheet's charts array. The
// chart goes in two steps: xls_free_chart for its contents, then std::free for the block that
// gdw_cache_chart_ptr took with calloc.
void WbFreeChartRecord(gdw_cache_chart_t* record) {
    gdw_chart_free_text(&record->title);
    std::free(record->part_name);
    record->part_name = nullptr;
    if (record->chart) {
        xls_free_chart(record->chart);
        std::free(record->chart);
        record->chart = nullptr;
    }
}

// The expressions go first, while the array that holds their records can still be read.
void WbFreeShared(xls_array* a) {
    for (uint32_t i = 0; i < a->count; i++)
        expr_free(&WbAt<xls_shared_expr>(a, i)->expr, 1);
    xls_array_free(a);
}

// Frees what a sheet owns and the record (the ident through the driver).
void WbSheetFree(gdw_xls_sheet_t* s) {
    if (!s)
        return;
    // Cells go before the array formulas: a cell bound by WbGiveArrayFormula points at a record in
    // that array or borrows its text, so the records must outlive the cells.
    gdw_cell_cache_destroy(&s->cells);
    xls_array_free(&s->row_infos);
    xls_array_free(&s->col_infos);
    xls_array_free(&s->merged_cells);
    gdw_sheet_free_comment_texts(s);
    xls_array_free(&s->comments);
    WbFreeShared(&s->shared_formulas);
    WbFreeShared(&s->array_formulas);
    for (uint32_t i = 0; i < s->charts.count; i++)
        WbFreeChartRecord(WbAt<gdw_cache_chart_t>(&s->charts, i));
    xls_array_free(&s->charts);
    // A sheet whose ident still belongs to someone else must have it set to null before it comes
    // here, as gdw_wb_add_sheet_callback does when its insertion fails.
    if (s->ident && s->fns.free_ident)
        s->fns.free_ident(&s->ident);
    // The allocator used here is stored in the block being freed; its function and context are
    // read before the call, and nothing may touch s afterwards.
    s->pool.mem.free(s->pool.mem.mem_ident, s);
}

// Cuts the name to kGdwSheetNameMax units and ends it with a zero, so dst needs room for
// kGdwSheetNameMax + 1. A null name comes with length 0 and gives an empty name.
void WbCopyName(uint16_t* dst, const uint16_t* name, uint32_t length) {
    if (length > kGdwSheetNameMax)
        length = kGdwSheetNameMax;
    if (name)
        std::memcpy(dst, name, length * sizeof(uint16_t));
    dst[length] = 0;
}

// Allocates and sets up a sheet record (type, name, no ident).
ResultCode WbSheetNew(xls_file* wb, uint32_t type, const uint16_t* name, gdw_xls_sheet_t** out) {
    gdw_wb_cache_t* cache = WbCache(wb);
    auto* s = static_cast<gdw_xls_sheet_t*>(
        cache->pool.mem.alloc(cache->pool.mem.mem_ident, sizeof(gdw_xls_sheet_t)));
    if (!s)
        return kErrNoMemory;
    // What is not set below starts at zero. The null ident matters most: WbSheetLoad takes it as
    // the mark of a new sheet that has nothing to read.
    std::memset(s, 0, sizeof(*s));
    s->form = XLS_FORM_PACKAGE;
    s->type = type;
    // The pool is copied so that the arrays below can point at an allocator that lives as long as
    // the sheet.
    s->pool = cache->pool;
    s->workbook = wb;
    s->driver = &cache->wb_driver;
    s->fns = cache->sheet_driver.fns;
    WbCopyName(s->name, name, name ? uint32_t(ucs2_len(name)) : 0);
    s->char_width_unit = gdw_default_col_width_unit();
    const zuv_mem* mem = &s->pool.mem;
    WbArray(&s->row_infos, mem, sizeof(gdw_row_info_t), kWbArrayStep);
    WbArray(&s->col_infos, mem, sizeof(gdw_col_info_t), kWbArrayStep);
    WbArray(&s->shared_formulas, mem, sizeof(xls_shared_expr), kWbArrayStep);
    WbArray(&s->array_formulas, mem, sizeof(xls_shared_expr), kWbArrayStep);
    WbArray(&s->merged_cells, mem, sizeof(cell_rect_t), kWbArrayStep);
    WbArray(&s->comments, mem, sizeof(void*) * 4, kWbArrayStep);
    WbArray(&s->charts, mem, sizeof(gdw_cache_chart_t), kWbArrayStep);
    // With paging on, the cells of all sheets hang on the workbook's one master and share its
    // budget and swap file; otherwise the sheet's cells stand alone. The arrays above hold no
    // blocks yet, so a failure here has just the record to free.
    ResultCode rc = cache->master ? gdw_cell_cache_init(&s->pool, cache->master, &s->cells)
                                  : gdw_cell_cache_init(&s->pool, &s->cells);
    if (rc != kResultOk) {
        s->pool.mem.free(s->pool.mem.mem_ident, s);
        return rc;
    }
    s->window.options = kGdwNewSheetWindowOptions;
    // -1 means none, since 0 is a real column and row. WbSheetLoad puts the window's first column
    // and row here when the sheet's panes are frozen.
    s->frozen_hidden_col = -1;
    s->frozen_hidden_row = -1;
    *out = s;
    return kResultOk;
}

// Gives a cell of an array formula the formula: a node pointing at the record when its formula
// was parsed, else the record's text (which stays the record's), the cell's value kept as the
// cached result.
ResultCode WbGiveArrayFormula(auto_value_t& cell, xls_shared_expr* record) {
    xls_packed_expr_t expr{};
    // Both branches leave the cell depending on the record: a shared node points at it, and an
    // unparsed text is borrowed by pointer. The record must therefore stay where it is as long as
    // the cell lives. A failed node allocation returns before the cell is touched, so it keeps its
    // value.
    if (xls_is_parsed_expr(&record->expr)) {
        expr.count = 1;
        expr.nodes = expr_create_shared_expr(record);
        if (!expr.nodes)
            return kErrNoMemory;
    } else {
        expr.flags = XLS_EXPR_UNPARSED | XLS_EXPR_ARRAY;
        expr.text = record->expr.text;
    }
    xls_value_t* value = cell.value();
    xls_basic_value_t cached{};
    // The old result moves into `cached` and its source is emptied, so that any text it owns has
    // one owner. A range value matches neither case, and its cached result starts out empty.
    if (value->kind == XLS_VALUE_PLAIN) {
        cached = value->basic; // taken over: the value is not freed below
        value->basic = xls_basic_value_t{};
    } else if (value->kind == XLS_VALUE_FORMULA) {
        cached = value->formula.cached;
        value->formula.cached = xls_basic_value_t{};
    }
    xls_value_t formula;
    xls_create_expr_value(&formula, &expr, &cached);
    cell.set(&formula);
    return kResultOk;
}

// Gives the cells of the sheet's array formulas their formula and records them as
// unsupported: only cells the store holds (a range from the file never makes records of its
// own), and ranges turned inside out are passed over.
ResultCode WbBindArrayFormulas(xls_file* wb, gdw_xls_sheet_t* s) {
    // Each range is walked row by row over the cells present, relying on positions that run by row
    // and then by column. With B2:C3 and stored cells B2, D2 and B3, row 2 binds B2 and stops at
    // D2 (column 3 > 2), then row 3 binds B3. C2 and C3 are not created.
    for (uint32_t i = 0; i < s->array_formulas.count; i++) {
        xls_shared_expr* a = WbAt<xls_shared_expr>(&s->array_formulas, i);
        if (a->last_row < a->first_row || a->last_col < a->first_col)
            continue;
        // Reading the count once per formula is enough, as binding changes the value of a cell and
        // not the number of cells.
        const uint32_t count = gdw_cell_cache_count(&s->cells);
        for (uint32_t r = a->first_row; r <= a->last_row; r++) {
            ResultCode rc = kResultOk;
            uint32_t pos = gdw_cell_cache_find_pos(&s->cells, a->first_col, r, &rc);
            OSTX_TRY(rc);
            for (; pos < count; pos++) {
                auto_value_t cell(gdw_cell_cache_access(&s->cells, pos, &rc));
                OSTX_TRY(rc);
                if (!cell)
                    break;
                // Row and column are copied out before the value is replaced, as they are needed
                // again to record the cell.
                const uint32_t row = cell->row, col = cell->col;
                if (row != r || col > a->last_col)
                    break;
                OSTX_TRY(WbGiveArrayFormula(cell, a));
                xls_apos_sheet where{reinterpret_cast<xls_sheet_t*>(s),
                                     {uint16_t(row), uint8_t(col)}};
                // One cell recorded here changes what the workbook does: WbConstruct then skips
                // building the dependency list and recalculating, and gdw_sheet_setname refuses to
                // rename.
                OSTX_TRY(gdw_cache_add_unsupported_cell(wb, where));
            }
        }
    }
    return kResultOk;
}

// Without an ident the sheet is new: the driver makes one and nothing is read. With an ident a
// chart sheet gets its charts, and a worksheet is read and then adjusted in the steps below. Meant
// to run once per sheet: a new sheet has its ident after the first call, so a second one would go
// on to read it.
ResultCode WbSheetLoad(xls_file* wb, gdw_xls_sheet_t* s) {
    gdw_wb_cache_t* cache = WbCache(wb);
    auto* handle = reinterpret_cast<xls_sheet_t*>(s);
    // Sheets of other types stay in the list with their name and type, but no contents are read
    // and the driver is not told of their handle.
    if (s->type != GDW_SHEET_WORKSHEET && s->type != GDW_SHEET_CHART)
        return kResultOk;
    if (!s->ident) {
        if (!s->fns.create_new_ident)
            return kErrNotImplemented;
        OSTX_TRY(
            s->fns.create_new_ident(s->driver->context, &s->ident, s->type == GDW_SHEET_CHART));
        if (s->fns.assoc_sheet_with_ident)
            s->fns.assoc_sheet_with_ident(s->ident, handle);
        return kResultOk;
    }
    if (s->fns.assoc_sheet_with_ident)
        s->fns.assoc_sheet_with_ident(s->ident, handle);
    if (s->type == GDW_SHEET_CHART)
        return s->fns.get_sheet_chart ? s->fns.get_sheet_chart(s->ident, &s->charts) : kResultOk;
    if (!s->fns.read_sheet)
        return kErrNotImplemented;
    // The reader writes straight into the sheet through these addresses, so a read that fails
    // halfway leaves a partly filled sheet for the caller to free. The unsupported cells are the
    // exception: they go to the workbook's own list, where those of all its sheets gather.
    gdw_sheet_data_t data{};
    data.default_col_width = &s->default_col_width;
    data.default_row_height = &s->default_row_height;
    data.first_col = &s->first_col;
    data.first_row = &s->first_row;
    data.last_col = &s->last_col;
    data.last_row = &s->last_row;
    data.pane = &s->pane;
    data.window = &s->window;
    data.col_infos = &s->col_infos;
    data.row_infos = &s->row_infos;
    data.cells = &s->cells;
    data.merged_cells = &s->merged_cells;
    data.shared_formulas = &s->shared_formulas;
    data.array_formulas = &s->array_formulas;
    data.comments = &s->comments;
    data.unsupported = &cache->unsupported;
    data.unsupported_info = &cache->unsupported_info;
    data.get_sst_string = gdw_get_sst_string_callback;
    OSTX_TRY(s->fns.read_sheet(s->ident, &data));
    if (s->window.options & BIFF_WINDOW2_FROZEN) {
        s->frozen_hidden_col = s->window.left_col;
        s->frozen_hidden_row = s->window.top_row;
    }
    // Widths arrive in characters and are turned into the sheet's units once the whole sheet is
    // read, when the default width is known. With a unit of 100, a width of 8 becomes 800, and a
    // width of 0 with a default of 9 becomes 900.
    for (uint32_t i = 0; i < s->col_infos.count; i++) {
        gdw_col_info_t* run = WbAt<gdw_col_info_t>(&s->col_infos, i);
        double chars = run->width != 0 ? run->width : double(s->default_col_width);
        run->width = chars * s->char_width_unit;
    }
    // A row without a height of its own takes the sheet's default, which is final only after the
    // read.
    for (uint32_t i = 0; i < s->row_infos.count; i++) {
        gdw_row_info_t* row = WbAt<gdw_row_info_t>(&s->row_infos, i);
        if (!(row->flags & GDW_ROW_HEIGHT_GIVEN))
            row->height = s->default_row_height;
    }
    // Must follow the read, which fills both the cells and the array formula records that are
    // joined here.
    OSTX_TRY(WbBindArrayFormulas(wb, s));
    return s->fns.get_embedded_charts ? s->fns.get_embedded_charts(s->ident, &s->charts)
                                      : kResultOk;
}

// Appends a sheet to the list at index (the list then owns it).
ResultCode WbInsertSheet(gdw_wb_cache_t* cache, uint32_t index, gdw_xls_sheet_t* s) {
    // The array stores the pointer, hence the address of a local handle. After a failure the sheet
    // is not in the list and the caller still has to free it.
    auto* handle = reinterpret_cast<xls_sheet_t*>(s);
    return xls_array_insert(&cache->sheets, index, &handle);
}

// Runs for new workbooks and for ones read from a file. Each table is tested by itself, so one
// that the reader filled is left alone while an empty one still gets its entry.
ResultCode WbAddDefaults(xls_file* wb, gdw_wb_cache_t* cache) {
    if (cache->cell_xfs.count == 0) {
        gdw_cache_xf_t xf{};
        xf.flags = GDW_XF_LOCKED;
        OSTX_TRY(WbAppend(&cache->cell_xfs, &xf));
    }
    if (cache->fonts.count == 0) {
        gdw_cache_font_t font{};
        font.family = 2;
        // A twip is a twentieth of a point, so 11 points are 220.
        font.size_twips = 11 * 20;
        // The name is on the C heap because gdw_wb_destruct gives font names to std::free.
        font.name = ucs2_dup(kWbCalibri);
        if (!font.name)
            return kErrNoMemory;
        // The array takes a copy of the record and with it the name, so the name is freed here
        // only if the append fails.
        ResultCode rc = WbAppend(&cache->fonts, &font);
        if (rc != kResultOk) {
            std::free(font.name);
            return rc;
        }
    }
    if (cache->fills.count == 0) {
        // The order counts: in the package format the first two fills are fixed, none at index 0
        // and gray125 at index 1, and fills of the document's own start at 2.
        for (uint32_t pattern : {GDW_FILL_NONE, GDW_FILL_GRAY125}) {
            gdw_cache_fill_t fill{};
            fill.pattern = pattern;
            std::memset(fill.fg, 0xFF, 4);
            std::memset(fill.bg, 0xFF, 4);
            OSTX_TRY(WbAppend(&cache->fills, &fill));
        }
    }
    if (cache->borders.count == 0) {
        gdw_cache_border_t border{};
        OSTX_TRY(WbAppend(&cache->borders, &border));
    }
    (void)wb;
    return kResultOk;
}

// The store for paged-out cells is the caller's own swap_io if there is one, else a file made in
// the temp folder. With neither, cache->swap stays null and the master is set up without a store.
// A failure leaves what was already placed in the cache for gdw_wb_destruct.
ResultCode WbMakePaging(gdw_wb_cache_t* cache) {
    if (cache->pool.swap_io) {
        OSTX_TRY(swap_file_create(&cache->pool, cache->pool.swap_io, &cache->swap));
    } else if (cache->pool.temp_folder) {
        char* folder = dup2utf8(cache->pool.temp_folder);
        if (!folder)
            return kErrNoMemory;
        // On the heap because the io filled below works through this object as long as the
        // workbook pages cells.
        auto* file = new (std::nothrow) VFile;
        if (!file) {
            std::free(folder);
            return kErrNoMemory;
        }
        zuv_io io{};
        ResultCode rc = swap_file_open_in_folder(folder, kWbSwapFileNumber, file, &io);
        std::free(folder);
        if (rc == kResultOk) {
            rc = swap_file_create(&cache->pool, &io, &cache->swap);
            if (rc != kResultOk)
                (void)file->Destroy(); // the creation failure is the one to report
        }
        if (rc != kResultOk) {
            delete file;
            return rc;
        }
        // The cache owns the file from here on. The failure paths above delete it themselves and
        // leave this field null, so teardown does not see it twice.
        cache->swap_file = file;
    }
    OSTX_TRY(gdw_cell_cache_master_init(&cache->pool, cache->swap, &cache->master));
    // The global hook points at the copy in the cache, not at the master's, and gdw_wb_destruct
    // compares that same address. A workbook constructed later puts its own hook in place of this
    // one.
    cache->hook = cache->master->hook;
    memory_event_global_set(&cache->hook);
    return kResultOk;
}

// Fills a workbook whose cache is already attached, with three empty sheets or from the driver's
// reader. It does not undo its work on failure: gdw_wb_construct tears everything down, so the one
// thing to free here is a sheet that has not reached the list.
ResultCode WbConstruct(const xls_locale* locale, xls_file* wb, int new_book, bool defer_list) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (new_book) {
        for (uint32_t i = 0; i < 3; i++) {
            // Eight units hold "Sheet", one digit and the terminator, 7 in all. The digit is '1' +
            // i, so the fallback names are Sheet1 to Sheet3.
            uint16_t fallback[8];
            const uint16_t* name = locale ? locale->sheet_names[i] : nullptr;
            if (!name || !name[0]) {
                ucs2_cpy(fallback, kWbSheetPrefix);
                fallback[5] = uint16_t('1' + i);
                fallback[6] = 0;
                name = fallback;
            }
            gdw_xls_sheet_t* s = nullptr;
            OSTX_TRY(WbSheetNew(wb, GDW_SHEET_WORKSHEET, name, &s));
            ResultCode rc = WbSheetLoad(wb, s);
            if (rc == kResultOk)
                rc = WbInsertSheet(cache, cache->sheets.count, s);
            if (rc != kResultOk) {
                WbSheetFree(s);
                return rc;
            }
        }
        cache->active_sheet = gdw_sheet_handle(wb, 0);
    } else {
        if (!cache->wb_driver.read_wb)
            return kErrNotImplemented;
        // Zeroed, so a reader that names no active tab leaves it at 0, the first sheet.
        gdw_wb_read_state_t state{};
        state.use_1904 = &cache->use_1904;
        state.write_protected = &cache->write_protected;
        gdw_wb_cache_data_t data{};
        data.cell_xfs = &cache->cell_xfs;
        data.style_xfs = &cache->style_xfs;
        data.fonts = &cache->fonts;
        data.numfmts = &cache->numfmts;
        data.borders = &cache->borders;
        data.fills = &cache->fills;
        data.named_exprs = &cache->named_exprs;
        data.theme_colors = &cache->theme_colors;
        data.palette = &cache->palette;
        data.palette_info = &cache->palette_info;
        data.state = &state;
        data.add_sheet = gdw_wb_add_sheet_callback;
        data.set_sheet_props = gdw_wb_set_sheet_props_callback;
        data.add_sst_string = gdw_wb_add_sst_string_callback;
        // This pass fills the workbook-wide tables and adds sheets by ident alone. Their contents
        // wait for the loop below, because cells look up shared strings that must all be there by
        // then.
        OSTX_TRY(cache->wb_driver.read_wb(cache->wb_driver.context, wb, &data));
        // Gives back the unused end of the string block. It has to come before the sheets are
        // loaded: realloc may move the block, and gdw_get_sst_string_callback hands out addresses
        // inside it. If realloc fails, the old block is still valid and stays in use.
        if (cache->sst && cache->sst_length < cache->sst_capacity) {
            void* shrunk = cache->pool.mem.realloc(cache->pool.mem.mem_ident, cache->sst,
                                                   cache->sst_length * sizeof(uint16_t));
            if (shrunk) {
                cache->sst = static_cast<uint16_t*>(shrunk);
                cache->sst_capacity = cache->sst_length;
            }
        }
        for (uint32_t i = 0; i < cache->sheets.count; i++)
            OSTX_TRY(WbSheetLoad(wb, WbSheetAt(cache, i)));
        // Also catches a file without sheets, since tab 0 is then not below a count of 0.
        if (state.active_tab >= cache->sheets.count)
            return kErrFailed;
        cache->active_sheet = gdw_sheet_handle(wb, state.active_tab);
    }
    OSTX_TRY(WbAddDefaults(wb, cache));
    xls_open_step_done("reading");
    // A deferred open leaves the dependency list and the recalculation to xls_finish_open.
    if (defer_list || cache->unsupported_info.count != 0)
        return kResultOk;
    return dep_build_and_recalc_all(wb, locale);
}

// `except` lets a sheet being renamed keep its own name in another case; null compares against the
// whole list.
bool WbHasSheetNamedNocase(gdw_wb_cache_t* cache, const uint16_t* name, uint32_t length,
                           const gdw_xls_sheet_t* except) {
    for (uint32_t i = 0; i < cache->sheets.count; i++) {
        const gdw_xls_sheet_t* s = WbSheetAt(cache, i);
        if (s && s != except && WbNameEquals(s, name, length, true))
            return true;
    }
    return false;
}

// Called by the chart reader, which knows the workbook only as the untyped context set up in
// gdw_cache_chart_ptr. The colour comes back as four bytes with alpha first, the order DRGBValue
// is filled in.
ResultCode WbUseTheme(void* context, const char* name, DRGBValue* out) {
    uint8_t argb[4];
    if (!out)
        return kErrMissingObject;
    // Charts belong to package workbooks; a binary one has no theme to answer from.
    auto* wb = static_cast<xls_file*>(context);
    if (!wb || !name)
        return kErrMissingObject;
    if (wb->form != XLS_FORM_PACKAGE)
        return kErrNotImplemented;
    gdw_get_theme_color_by_name(argb, wb, name);
    *out = DRGBValue{argb[0], argb[1], argb[2], argb[3]};
    return kResultOk;
}

// The counterpart of WbUseTheme for colours given by index, with the same context, checks and byte
// order.
ResultCode WbIndexColor(void* context, uint32_t index, DRGBValue* out) {
    uint8_t argb[4];
    if (!out)
        return kErrMissingObject;
    auto* wb = static_cast<xls_file*>(context);
    if (!wb)
        return kErrMissingObject;
    if (wb->form != XLS_FORM_PACKAGE)
        return kErrNotImplemented;
    gdw_get_indexed_color(wb, index, argb);
    *out = DRGBValue{argb[0], argb[1], argb[2], argb[3]};
    return kResultOk;
}

int WbUse1904(void* context) {
    return gdw_wb_use_1904(static_cast<xls_file*>(context)) ? 1 : 0;
}

} // namespace

// The sheet comes back empty and outside the workbook's list, so gdw_wb_destruct does not know of
// it: until it is put in the list, the caller has to free it with gdw_sheet_free.
ResultCode gdw_sheet_init(xls_file* wb, uint32_t type, const uint16_t* name, xls_sheet_t** out) {
    if (!WbCache(wb) || !out)
        return kErrMissingObject;
    gdw_xls_sheet_t* s = nullptr;
    OSTX_TRY(WbSheetNew(wb, type, name, &s));
    *out = reinterpret_cast<xls_sheet_t*>(s);
    return kResultOk;
}

ResultCode gdw_sheet_load(xls_sheet_t* sheet) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !WbCache(s->workbook))
        return kErrMissingObject;
    return WbSheetLoad(s->workbook, s);
}

// Does not take the sheet out of the workbook's list. A listed sheet must be removed first, or
// teardown would free it again.
void gdw_sheet_free(xls_sheet_t* sheet) {
    WbSheetFree(gdw_sheet(sheet));
}

// The form is tested before the cast, because only a package workbook has the larger record with a
// cache. The null for other forms is what the accessors in this code rely on to give their neutral
// answers.
gdw_wb_cache_t* gdw_cache_wb_get(const xls_file* wb) {
    if (!wb || wb->form != XLS_FORM_PACKAGE)
        return nullptr;
    return reinterpret_cast<const gdw_xlx_file_t*>(wb)->cache;
}

void gdw_cache_wb_set(xls_file* wb, gdw_wb_cache_t* cache) {
    if (wb && wb->form == XLS_FORM_PACKAGE)
        reinterpret_cast<gdw_xlx_file_t*>(wb)->cache = cache;
}

// The same test by form for sheets. The const is cast away so that one function serves both
// readers and writers; accessors that only read hold the result as a pointer to const.
gdw_xls_sheet_t* gdw_sheet(const xls_sheet_t* sheet) {
    if (!sheet || sheet->form != XLS_FORM_PACKAGE)
        return nullptr;
    return reinterpret_cast<gdw_xls_sheet_t*>(const_cast<xls_sheet_t*>(sheet));
}

// ---- Construction and teardown ----

ResultCode gdw_wb_construct(const xls_pool* pool, const xls_locale* locale, xls_file* wb,
                            int new_book, const gdw_wb_cache_driver_t* wb_driver,
                            const gdw_sheet_cache_driver_t* sheet_driver, bool defer_list) {
    if (!pool || !wb || !wb_driver || !sheet_driver || wb->form != XLS_FORM_PACKAGE)
        return kErrMissingObject;
    auto* cache =
        static_cast<gdw_wb_cache_t*>(pool->mem.alloc(pool->mem.mem_ident, sizeof(gdw_wb_cache_t)));
    if (!cache)
        return kErrNoMemory;
    // Zeroing is what lets gdw_wb_destruct run on a cache that was only partly built: pointers are
    // null and counts are 0.
    std::memset(cache, 0, sizeof(*cache));
    // The arrays are tied to this copy of the pool and not to the caller's, which need not outlive
    // the call.
    cache->pool = *pool;
    cache->wb_driver = *wb_driver;
    cache->sheet_driver = *sheet_driver;
    const zuv_mem* mem = &cache->pool.mem;
    WbArray(&cache->sheets, mem, sizeof(xls_sheet_t*), kWbArrayStep);
    WbArray(&cache->sst_offsets, mem, sizeof(uint32_t), kWbSstOffsetStep);
    WbArray(&cache->cell_xfs, mem, sizeof(gdw_cache_xf_t), kWbArrayStep);
    WbArray(&cache->style_xfs, mem, sizeof(gdw_cache_xf_t), kWbArrayStep);
    WbArray(&cache->fonts, mem, sizeof(gdw_cache_font_t), kWbArrayStep);
    WbArray(&cache->numfmts, mem, sizeof(gdw_cache_numfmt_t), kWbArrayStep);
    WbArray(&cache->borders, mem, sizeof(gdw_cache_border_t), kWbArrayStep);
    WbArray(&cache->fills, mem, sizeof(gdw_cache_fill_t), kWbArrayStep);
    WbArray(&cache->named_exprs, mem, sizeof(gdw_named_expr_t), kWbArrayStep);
    WbArray(&cache->theme_colors, mem, sizeof(gdw_cache_theme_color_t), kWbArrayStep);
    // These two arrays keep just their counts and sizes in the xls_array; the blocks are separate
    // pointers, palette and unsupported, which teardown frees on the C heap.
    cache->palette_info.element_size = 4;
    cache->unsupported_info.element_size = sizeof(xls_apos_sheet);
    dep_init_globals(&cache->pool, &cache->dep);
    // Attached before anything is built, since the functions below and the driver's callbacks find
    // the cache through wb.
    gdw_cache_wb_set(wb, cache);
    ResultCode rc = kResultOk;
    // Paging comes before the first sheet is made: WbSheetNew looks at cache->master to decide how
    // a sheet keeps its cells.
    if (gdw_config_get_boolean_configuration_option(gdw_config_cell_paging))
        rc = WbMakePaging(cache);
    if (rc == kResultOk)
        rc = WbConstruct(locale, wb, new_book, defer_list);
    // Teardown also detaches the cache, so after a failure wb has none and can be passed to
    // gdw_wb_destruct again without effect.
    if (rc != kResultOk)
        gdw_wb_destruct(wb);
    return rc;
}

void gdw_wb_destruct(xls_file* wb) {
    // Runs backwards through what depends on what: sheets go before the shared strings and the
    // paging master that their cells use, the master before the swap record, and the swap record
    // before its file. The cache block goes last, as it holds the allocator.
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache)
        return;
    dep_destroy_globals(&cache->dep);
    for (uint32_t i = 0; i < cache->sheets.count; i++)
        WbSheetFree(WbSheetAt(cache, i));
    xls_array_free(&cache->sheets);
    zuv_mem& mem = cache->pool.mem;
    // The string block and the cache itself came from the pool's allocator, while names and format
    // texts are on the C heap; each must go back where it came from.
    if (cache->sst)
        mem.free(mem.mem_ident, cache->sst);
    xls_array_free(&cache->sst_offsets);
    xls_array_free(&cache->cell_xfs);
    xls_array_free(&cache->style_xfs);
    for (uint32_t i = 0; i < cache->fonts.count; i++)
        std::free(WbAt<gdw_cache_font_t>(&cache->fonts, i)->name);
    xls_array_free(&cache->fonts);
    for (uint32_t i = 0; i < cache->numfmts.count; i++)
        std::free(WbAt<gdw_cache_numfmt_t>(&cache->numfmts, i)->text);
    xls_array_free(&cache->numfmts);
    // Only a gradient fill whose stops were set up owns memory. Plain fills, such as those of
    // WbAddDefaults, have a zeroed stops array.
    for (uint32_t i = 0; i < cache->fills.count; i++) {
        gdw_cache_fill_t* fill = WbAt<gdw_cache_fill_t>(&cache->fills, i);
        if (fill->pattern == GDW_FILL_GRADIENT && fill->stops.mem)
            xls_array_free(&fill->stops);
    }
    xls_array_free(&cache->fills);
    xls_array_free(&cache->borders);
    for (uint32_t i = 0; i < cache->named_exprs.count; i++) {
        gdw_named_expr_t* n = WbAt<gdw_named_expr_t>(&cache->named_exprs, i);
        std::free(n->name);
        expr_free(&n->expr, 1);
    }
    xls_array_free(&cache->named_exprs);
    for (uint32_t i = 0; i < cache->theme_colors.count; i++)
        std::free(WbAt<gdw_cache_theme_color_t>(&cache->theme_colors, i)->name);
    xls_array_free(&cache->theme_colors);
    std::free(cache->unsupported);
    std::free(cache->palette);
    if (cache->master) {
        // The hook is cleared only if it is still this workbook's; one set by another workbook in
        // the meantime stays. This precedes freeing the cache, which contains the hook.
        if (memory_event_global_get() == &cache->hook)
            memory_event_global_set(nullptr);
        gdw_cell_cache_master_destroy(&cache->master);
    }
    // Truncates the store through its io, so the file object below must still be open. Does
    // nothing when paging was off.
    swap_file_destroy(&cache->swap);
    if (cache->swap_file) {
        // Nothing to hand back from a teardown: the content was cut to nothing above.
        (void)cache->swap_file->Destroy();
        delete cache->swap_file;
    }
    gdw_cache_wb_set(wb, nullptr);
    mem.free(mem.mem_ident, cache);
}

// ---- Accessors ----

xls_file* gdw_wb_from_sheet(const xls_sheet_t* sheet) {
    const gdw_xls_sheet_t* s = gdw_sheet(sheet);
    return s ? s->workbook : nullptr;
}

gdw_sheet_ident_t* gdw_sheet_get_ident(const xls_sheet_t* sheet) {
    const gdw_xls_sheet_t* s = gdw_sheet(sheet);
    return s ? s->ident : nullptr;
}

const uint16_t* gdw_sheet_name(const xls_sheet_t* sheet) {
    const gdw_xls_sheet_t* s = gdw_sheet(sheet);
    return s ? s->name : nullptr;
}

uint32_t gdw_sheet_type(const xls_sheet_t* sheet) {
    const gdw_xls_sheet_t* s = gdw_sheet(sheet);
    return s ? s->type : GDW_SHEET_OTHER;
}

uint32_t gdw_sheet_get_state(const xls_sheet_t* sheet) {
    const gdw_xls_sheet_t* s = gdw_sheet(sheet);
    return s ? s->visibility : 0;
}

uint32_t gdw_sheet_count(const xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache ? cache->sheets.count : 0;
}

xls_sheet_t* gdw_get_active_sheet(const xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache ? cache->active_sheet : nullptr;
}

uint32_t gdw_first_sheet_index(const xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache ? cache->first_sheet : 0;
}

bool gdw_wb_is_write_protected(const xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache && cache->write_protected;
}

// Stops at the first sheet that left out cells by column or by row. The const is cast away just
// because gdw_sheet_handle takes a workbook that can be changed; nothing is written.
bool gdw_wb_left_out_cells(const xls_file* wb) {
    if (!WbCache(wb))
        return false;
    auto* book = const_cast<xls_file*>(wb);
    for (uint32_t i = 0, n = gdw_sheet_count(wb); i < n; ++i) {
        const gdw_left_out_t* out = gdw_sheet_left_out(gdw_sheet_handle(book, i));
        if (out && (out->col_cells || out->row_cells))
            return true;
    }
    return false;
}

const gdw_left_out_t* gdw_sheet_left_out(const xls_sheet_t* sheet) {
    const gdw_xls_sheet_t* s = gdw_sheet(sheet);
    return s ? &s->left_out : nullptr;
}

bool gdw_wb_use_1904(const xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache && cache->use_1904;
}

// Gives the cache's own copy of the pool, which lives until gdw_wb_destruct.
xls_pool* gdw_pool_from_wb(xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache ? &cache->pool : nullptr;
}

dep_global_t* gdw_dep_global(xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache ? &cache->dep : nullptr;
}

// Either output may be null if it is not wanted. The block address holds until the next string is
// added, which may move it; the offsets stay right, as they count units from its start.
void gdw_cache_sst(xls_file* wb, const uint16_t** block, xls_array** offsets) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (block)
        *block = cache ? cache->sst : nullptr;
    if (offsets)
        *offsets = cache ? &cache->sst_offsets : nullptr;
}

// Tests the address, not the text: it tells a string that lives in the shared block from one held
// elsewhere, and an equal text at another address gives false.
bool gdw_cache_is_sst(const xls_file* wb, const uint16_t* text) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache || !cache->sst || !text)
        return false;
    return text >= cache->sst && text <= cache->sst + cache->sst_length;
}

// This and the accessors after it return the workbook's table itself, not a copy, so a change
// through the pointer changes the workbook. Null for a workbook that is not a package.
xls_array* gdw_cache_cell_xfs(xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache ? &cache->cell_xfs : nullptr;
}
xls_array* gdw_cache_style_xfs(xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache ? &cache->style_xfs : nullptr;
}
xls_array* gdw_cache_fonts(xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache ? &cache->fonts : nullptr;
}
xls_array* gdw_cache_fills(xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache ? &cache->fills : nullptr;
}
xls_array* gdw_cache_borders(xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache ? &cache->borders : nullptr;
}
xls_array* gdw_cache_nf(xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache ? &cache->numfmts : nullptr;
}
xls_array* gdw_cache_named_exprs(xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache ? &cache->named_exprs : nullptr;
}
xls_array* gdw_cache_theme_colors(xls_file* wb) {
    gdw_wb_cache_t* cache = WbCache(wb);
    return cache ? &cache->theme_colors : nullptr;
}
// No calculation chain is kept in this model, so the answer is null for every workbook.
xls_array* gdw_cache_calc_chain(xls_file* wb) {
    (void)wb;
    return nullptr;
}

const xls_apos_sheet* gdw_unsupported_cells(const xls_file* wb, uint32_t* count) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (count)
        *count = cache ? cache->unsupported_info.count : 0;
    return cache && cache->unsupported_info.count ? cache->unsupported : nullptr;
}

// The push may move the block, so it works on a local pointer that is stored back on success.
// Cells are not checked for duplicates: one added twice is listed twice.
ResultCode gdw_cache_add_unsupported_cell(xls_file* wb, xls_apos_sheet cell) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache)
        return kErrMissingObject;
    void* data = cache->unsupported;
    OSTX_TRY(xls_array_push(&cache->unsupported_info, &data, &cell));
    cache->unsupported = static_cast<xls_apos_sheet*>(data);
    return kResultOk;
}

// The workbook's own palette wins as soon as it has an entry; otherwise the built-in one of 56
// colours is given. The result is not null, even for a workbook without a cache.
const uint8_t* gdw_get_color_palette(const xls_file* wb, uint32_t* count) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (cache && cache->palette_info.count) {
        if (count)
            *count = cache->palette_info.count;
        return cache->palette;
    }
    if (count)
        *count = 56;
    return &kGdwDefaultPalette[0][0];
}

ResultCode gdw_get_document_properties(xls_file* wb, doc_props_t* props) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache)
        return kErrMissingObject;
    if (!cache->wb_driver.read_doc_props)
        return kErrNotImplemented;
    return cache->wb_driver.read_doc_props(cache->wb_driver.context, props);
}

ResultCode gdw_save_as(xls_file* wb, zuv_io* dest) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache)
        return kErrMissingObject;
    if (!cache->wb_driver.write_wb)
        return kErrNotImplemented;
    return cache->wb_driver.write_wb(cache->wb_driver.context, wb, dest);
}

// ---- Sheet list ----

xls_sheet_t* gdw_sheet_handle(xls_file* wb, uint32_t index) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache)
        return nullptr;
    xls_sheet_t** slot = WbAt<xls_sheet_t*>(&cache->sheets, index);
    return slot ? *slot : nullptr;
}

// Three kinds of answer: -1 when there is no package sheet or no cache, the index when the sheet
// is listed, and the sheet count when it is not in the list. Callers have to check for the last,
// as gdw_sheet_insertnew does.
int32_t gdw_sheet_index(const xls_sheet_t* sheet) {
    const gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return -1;
    gdw_wb_cache_t* cache = WbCache(s->workbook);
    if (!cache)
        return -1;
    // Where the sheet stood last time: sheets move only when one is added, deleted or moved,
    // so a search of the list is the exception (ranges and criteria ask per reference).
    const uint32_t hint = s->index_hint;
    // The hint is trusted only after the slot is seen to hold this very sheet, so an outdated one
    // costs a search and does not give a wrong index.
    if (hint < cache->sheets.count && *WbAt<xls_sheet_t*>(&cache->sheets, hint) == sheet)
        return int32_t(hint);
    for (uint32_t i = 0; i < cache->sheets.count; i++) {
        if (*WbAt<xls_sheet_t*>(&cache->sheets, i) == sheet) {
            s->index_hint = i;
            return int32_t(i);
        }
    }
    return int32_t(cache->sheets.count);
}

int32_t gdw_sheet_index(xls_file* wb, const uint16_t* name, int32_t length) {
    xls_sheet_t* sheet = gdw_sheet_find_by_name(wb, name, length);
    return sheet ? gdw_sheet_index(sheet) : -1;
}

const uint16_t* gdw_sheet_name(xls_file* wb, uint32_t index) {
    return gdw_sheet_name(gdw_sheet_handle(wb, index));
}

namespace {

// An exact search can miss a name that gdw_sheet_setname still refuses as used, because uniqueness
// ignores case: with a sheet "Data", "data" is found only with ignoreCase.
xls_sheet_t* WbFindByName(xls_file* wb, const uint16_t* name, int32_t length, bool ignoreCase) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache || !name)
        return nullptr;
    const uint32_t n = WbNameLength(name, length);
    for (uint32_t i = 0; i < cache->sheets.count; i++) {
        gdw_xls_sheet_t* s = WbSheetAt(cache, i);
        if (s && WbNameEquals(s, name, n, ignoreCase))
            return reinterpret_cast<xls_sheet_t*>(s);
    }
    return nullptr;
}

} // namespace

xls_sheet_t* gdw_sheet_find_by_name(xls_file* wb, const uint16_t* name, int32_t length) {
    return WbFindByName(wb, name, length, false);
}

xls_sheet_t* gdw_sheet_find_by_name_nocase(xls_file* wb, const uint16_t* name, int32_t length) {
    return WbFindByName(wb, name, length, true);
}

// What an ident holds is known to the driver alone, so the comparison is left to it. Sheets
// without an ident are passed over.
xls_sheet_t* gdw_sheet_find_by_ident(xls_file* wb, const gdw_sheet_ident_t* ident) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache || !cache->wb_driver.sheet_ident_equal)
        return nullptr;
    for (uint32_t i = 0; i < cache->sheets.count; i++) {
        gdw_xls_sheet_t* s = WbSheetAt(cache, i);
        if (s && s->ident && cache->wb_driver.sheet_ident_equal(s->ident, ident))
            return reinterpret_cast<xls_sheet_t*>(s);
    }
    return nullptr;
}

ResultCode gdw_sheet_setname(xls_sheet_t* sheet, const uint16_t* name) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return kErrMissingObject;
    gdw_wb_cache_t* cache = WbCache(s->workbook);
    if (!cache)
        return kErrMissingObject;
    // Every test, and the loading of charts further down, comes before the name is written, so any
    // failure leaves the old name in place.
    if (cache->unsupported_info.count)
        return kErrUnsupportedFormula;
    if (!name || !name[0])
        return kErrSheetNameEmpty;
    uint32_t length = uint32_t(ucs2_len(name));
    if (length > kGdwSheetNameMax)
        return kErrSheetNameTooLong;
    OSTX_TRY(xls_check_sheet_name(name, int32_t(length)));
    // Names are unique without regard to case (the formats' readers match them that way); the
    // sheet's own name in another case stays allowed.
    if (WbHasSheetNamedNocase(cache, name, length, s))
        return kErrSheetNameUsed;
    // Chart formulas must hold their sheets before the name they were written with changes.
    for (uint32_t i = 0; i < cache->sheets.count; i++) {
        // gdw_cache_chart_ptr reads a chart's part on first use, and here it is called just for
        // that: the pointer is not used. A chart that cannot be loaded stops the rename.
        gdw_xls_sheet_t* other = WbSheetAt(cache, i);
        for (uint32_t c = 0; other && c < other->charts.count; c++) {
            gdw_chart_t* chart = nullptr;
            OSTX_TRY(gdw_cache_chart_ptr(reinterpret_cast<xls_sheet_t*>(other),
                                         WbAt<gdw_cache_chart_t>(&other->charts, c), &chart));
        }
    }
    WbCopyName(s->name, name, length);
    return kResultOk;
}

// Tries prefix1, prefix2 and so on until a name is free, ignoring case: with "sheet1" and "Sheet2"
// present, "Sheet" gives Sheet3. out needs kGdwSheetNameMax + 1 units and may hold a rejected name
// after a failure.
ResultCode gdw_autogen_name(xls_file* wb, const uint16_t* prefix, uint16_t* out) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache || !prefix || !out)
        return kErrMissingObject;
    size_t plen = ucs2_len(prefix);
    for (uint32_t n = 1; n != 0; n++) {
        // A 32-bit number has at most 10 digits, so 12 units leave room for a terminator.
        uint16_t digits[12];
        uint32_t dlen = uni_printf_uint32(digits, n);
        if (plen + dlen > kGdwSheetNameMax)
            return kErrSheetNameTooLong;
        std::memcpy(out, prefix, plen * sizeof(uint16_t));
        std::memcpy(out + plen, digits, dlen * sizeof(uint16_t));
        out[plen + dlen] = 0;
        if (!WbHasSheetNamedNocase(cache, out, uint32_t(plen + dlen), nullptr))
            return kResultOk;
    }
    return kErrFailed;
}

ResultCode gdw_sheet_insertnew(xls_file* wb, xls_sheet_t* before, xls_sheet_t** out, uint32_t type,
                               const xls_locale* locale) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache)
        return kErrMissingObject;
    if (cache->sheets.count == 0)
        return kErrFailed;
    bool chart = type == GDW_SHEET_CHART;
    const uint16_t* prefix = chart ? kWbChartPrefix : kWbSheetPrefix;
    // The locale's names count only when its new_sheet_name is filled. A chart sheet in a locale
    // with no chart name keeps the built-in "Chart".
    if (locale && locale->new_sheet_name && locale->new_sheet_name[0]) {
        const uint16_t* own = chart ? locale->new_chart_name : locale->new_sheet_name;
        if (own && own[0])
            prefix = own;
    }
    uint16_t name[kGdwSheetNameMax + 1];
    OSTX_TRY(gdw_autogen_name(wb, prefix, name));
    gdw_xls_sheet_t* s = nullptr;
    OSTX_TRY(WbSheetNew(wb, chart ? GDW_SHEET_CHART : GDW_SHEET_WORKSHEET, name, &s));
    // No sheet to insert before, or one that is not in this list, both end in appending: the index
    // is then -1 or the sheet count, and either gives the end position.
    int32_t at = before ? gdw_sheet_index(before) : -1;
    uint32_t pos =
        (at < 0 || uint32_t(at) >= cache->sheets.count) ? cache->sheets.count : uint32_t(at);
    // Loaded before it is inserted, so a failure leaves the list, the first sheet and the name
    // scopes unchanged.
    ResultCode rc = WbSheetLoad(wb, s);
    if (rc == kResultOk)
        rc = WbInsertSheet(cache, pos, s);
    if (rc != kResultOk) {
        WbSheetFree(s);
        return rc;
    }
    // Keeps the first visible tab on the same sheet: with first_sheet 2, inserting at 1 makes it 3
    // and inserting at 3 leaves it. A value of 0 stays 0, even when the new sheet goes to the
    // front.
    if (cache->first_sheet != 0 && cache->first_sheet >= pos)
        cache->first_sheet++;
    // Scopes count sheets from 1, and a scope of 0 is not moved, since 0 is not above any
    // position. Inserting at 1 turns scope 2 (the sheet at index 1) into 3 and leaves scope 1
    // alone.
    for (uint32_t i = 0; i < cache->named_exprs.count; i++) {
        gdw_named_expr_t* n = WbAt<gdw_named_expr_t>(&cache->named_exprs, i);
        if (n->scope > pos)
            n->scope++;
    }
    if (out)
        *out = reinterpret_cast<xls_sheet_t*>(s);
    return kResultOk;
}

ResultCode gdw_set_active_sheet(xls_file* wb, xls_sheet_t* sheet) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache)
        return kResultOk;
    // The old sheet is deselected first, so activating the sheet that is already active leaves it
    // selected. A null sheet leaves the workbook without an active one.
    if (gdw_xls_sheet_t* old = gdw_sheet(cache->active_sheet))
        old->window.options &= uint16_t(~BIFF_WINDOW2_SELECTED);
    cache->active_sheet = sheet;
    if (gdw_xls_sheet_t* s = gdw_sheet(sheet))
        s->window.options |= BIFF_WINDOW2_SELECTED;
    return kResultOk;
}

// ---- Driver callbacks ----

ResultCode gdw_wb_add_sheet_callback(xls_file* wb, gdw_sheet_ident_t* ident, xls_sheet_t** out) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache)
        return kErrMissingObject;
    gdw_xls_sheet_t* s = nullptr;
    // The sheet starts as a nameless worksheet; gdw_wb_set_sheet_props_callback gives it its name
    // and real type. With its ident set it will be read by WbSheetLoad, and once it is listed the
    // ident is the sheet's to free.
    OSTX_TRY(WbSheetNew(wb, GDW_SHEET_WORKSHEET, nullptr, &s));
    s->ident = ident;
    ResultCode rc = WbInsertSheet(cache, cache->sheets.count, s);
    if (rc != kResultOk) {
        s->ident = nullptr; // the reader still owns it
        WbSheetFree(s);
        return rc;
    }
    if (out)
        *out = reinterpret_cast<xls_sheet_t*>(s);
    return kResultOk;
}

// Each flag says whether its value is to be taken, and fields without one keep what they had. The
// type has to be set while the workbook part is being read, because WbSheetLoad later chooses by
// it what to read.
void gdw_wb_set_sheet_props_callback(xls_sheet_t* sheet, int set_type, uint32_t type, int set_name,
                                     const uint16_t* name, int set_visibility,
                                     uint32_t visibility) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return;
    if (set_type)
        s->type = type;
    if (set_name)
        WbCopyName(s->name, name, name ? uint32_t(ucs2_len(name)) : 0);
    if (set_visibility)
        s->visibility = visibility;
}

ResultCode gdw_wb_add_sst_string_callback(xls_file* wb, int rich_text, const char* utf8) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache)
        return kErrMissingObject;
    // A rich text or a missing one is refused with an error and not stored as an empty string, and
    // no index is used up for it.
    if (rich_text || !utf8)
        return kErrFailed;
    size_t bytes = std::strlen(utf8);
    // A UTF-8 text never has more UTF-16 units than bytes.
    if (bytes + 1 > cache->sst_capacity - cache->sst_length) {
        // At least half again the block: a fixed growth copied the whole block each time,
        // quadratic in the strings of a large table.
        size_t grow = std::max<size_t>({bytes + 1, kWbSstGrowth, cache->sst_capacity / 2});
        // The first string of 5 bytes grows an empty block by 10000 units; a block of 30000 grows
        // by 15000. The sum is made in size_t and then checked so that the size in bytes fits 32
        // bits.
        size_t capacity = size_t(cache->sst_capacity) + grow;
        if (capacity > UINT32_MAX / sizeof(uint16_t))
            return kErrFailed;
        void* block = cache->sst ? cache->pool.mem.realloc(cache->pool.mem.mem_ident, cache->sst,
                                                           capacity * sizeof(uint16_t))
                                 : cache->pool.mem.alloc(cache->pool.mem.mem_ident,
                                                         capacity * sizeof(uint16_t));
        if (!block)
            return kErrNoMemory;
        cache->sst = static_cast<uint16_t*>(block);
        cache->sst_capacity = uint32_t(capacity);
    }
    // A string's index is its place in sst_offsets, so strings must be added in the order of the
    // file's table. Offsets are stored because the block may move. If this append fails,
    // sst_length is unchanged and the string does not exist.
    uint32_t start = cache->sst_length;
    OSTX_TRY(WbAppend(&cache->sst_offsets, &start));
    uint16_t* dst = cache->sst + start;
    uint32_t units = 0;
    // Advances by at least one byte each time, so malformed input cannot hold it up. The walk runs
    // to the end of the text even after the stored part has reached kGdwSstStringMax.
    for (const char* p = utf8; *p;) {
        int size = get_utf8_char_size(p);
        if (size <= 0)
            size = 1;
        // A sequence cut short by the terminator ends the text.
        for (int k = 1; k < size; k++) {
            if (!p[k]) {
                size = k;
                break;
            }
        }
        // Bytes F0 9F 98 80 give c = 0x1F600. Less 0x10000 that is 0xF600: its upper bits 0x3D
        // make 0xD83D and its lower ten bits 0x200 make 0xDE00. Sequences that fail these tests,
        // or the range test on c, go to decode_utf8_char below.
        const auto* b = reinterpret_cast<const uint8_t*>(p);
        if (size == 4 && b[0] <= 0xF4 && (b[1] & 0xC0) == 0x80 && (b[2] & 0xC0) == 0x80 &&
            (b[3] & 0xC0) == 0x80) {
            // A character above the BMP: a surrogate pair, kept whole or not at all.
            const uint32_t c = uint32_t(b[0] & 0x07) << 18 | uint32_t(b[1] & 0x3F) << 12 |
                               uint32_t(b[2] & 0x3F) << 6 | uint32_t(b[3] & 0x3F);
            if (c >= 0x10000 && c <= 0x10FFFF) {
                if (units + 2 <= kGdwSstStringMax) {
                    dst[units++] = uint16_t(0xD800 + ((c - 0x10000) >> 10));
                    dst[units++] = uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
                }
                p += size;
                continue;
            }
        }
        // A text above the limit is cut without an error.
        if (units < kGdwSstStringMax)
            dst[units++] = decode_utf8_char(p);
        p += size;
    }
    dst[units] = 0;
    // Set last, so that the string counts only when complete. The length includes terminators:
    // "abc" at offset 10 fills units 10 to 12, its zero is at 13 and the next string starts at 14.
    cache->sst_length = start + units + 1;
    return kResultOk;
}

// The result points into the shared block and holds only until another string is added. The caller
// must not free it.
ResultCode gdw_get_sst_string_callback(xls_file* wb, uint32_t index, const uint16_t** out) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache || !out)
        return kErrMissingObject;
    const uint32_t* offset = WbAt<uint32_t>(&cache->sst_offsets, index);
    if (!offset || *offset >= cache->sst_length)
        return kErrFailed;
    *out = cache->sst + *offset;
    return kResultOk;
}

uint32_t gdw_default_col_width_unit() {
    static const uint16_t zero[] = {'0', 0};
    fe_info info{};
    fe_font_info(4, &info);
    // Multiplying before the division keeps the precision: a digit 1038 wide in an em of 2048
    // gives 207600 / 2048 = 101. If the font reports no em size the unit is 0, which avoids
    // dividing by zero.
    uint32_t width = uint32_t(fe_string_width(4, zero, 1)) * 200u;
    return info.units_per_em ? width / uint32_t(info.units_per_em) : 0;
}

// ---- Charts and names ----

xls_array* gdw_cache_charts(xls_sheet_t* sheet) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    return s ? &s->charts : nullptr;
}

// Loads a chart when it is first asked for and gives the same object from then on. The record
// keeps ownership and WbFreeChartRecord frees it. A record with neither a chart nor a part name
// succeeds with a null chart, so callers must test *out as well as the code.
ResultCode gdw_cache_chart_ptr(xls_sheet_t* sheet, gdw_cache_chart_t* record, gdw_chart_t** out) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !record || !out)
        return kErrMissingObject;
    if (record->chart || !record->part_name) {
        *out = record->chart;
        return kResultOk;
    }
    if (!s->fns.get_chart_file)
        return kErrNotImplemented;
    auto* chart = static_cast<gdw_chart_t*>(std::calloc(1, sizeof(gdw_chart_t)));
    if (!chart)
        return kErrNoMemory;
    // Initialized before the read so that xls_free_chart can be used on a chart that was only
    // partly read. After such a failure record->chart is still null, and the next call tries
    // again.
    gdw_chart_init(chart, &s->pool);
    gdw_chart_callbacks callbacks{s->workbook, WbUseTheme, WbIndexColor, WbUse1904};
    ResultCode rc = s->fns.get_chart_file(s->ident, record->part_name, record, chart, &callbacks);
    if (rc != kResultOk) {
        xls_free_chart(chart);
        std::free(chart);
        return rc;
    }
    // The placement kept in the record replaces whatever the read left in the chart, so it has to
    // be copied after the read.
    std::memcpy(chart->placement, record->placement, sizeof(chart->placement));
    record->chart = chart;
    *out = chart;
    return kResultOk;
}

// Indexes start at 1, and 0 means no name; without that test index - 1 would wrap round. A name
// whose expression was not parsed is treated as absent.
gdw_named_expr_t* gdw_get_named_expr_by_index(xls_file* wb, uint32_t index) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache || index == 0)
        return nullptr;
    gdw_named_expr_t* n = WbAt<gdw_named_expr_t>(&cache->named_exprs, index - 1);
    return n && n->parsed ? n : nullptr;
}

// Returns the first parsed name that matches regardless of case, without looking at its scope.
// *index gets the number that gdw_get_named_expr_by_index takes (the entry at 0 gives 1) and is
// not written when nothing matches.
gdw_named_expr_t* gdw_get_named_expr_by_name(xls_file* wb, const uint16_t* text, uint32_t* index) {
    gdw_wb_cache_t* cache = WbCache(wb);
    if (!cache || !text)
        return nullptr;
    for (uint32_t i = 0; i < cache->named_exprs.count; i++) {
        gdw_named_expr_t* n = WbAt<gdw_named_expr_t>(&cache->named_exprs, i);
        if (n->parsed && n->name && ucs2_cmpi(n->name, text) == 0) {
            if (index)
                *index = i + 1;
            return n;
        }
    }
    return nullptr;
}
