/*
 * Holds the cells, XFs, number formats and unsupported-cell list of a workbook in the BIFF form,
 * and resolves what a cell shows when it is read. Workbook-wide state hangs off wb->cells, made on
 * first need; each sheet has its own cell cache plus a cell_data block with column XFs and the
 * used range. A sheet must be attached before cells can be stored in it. A read finds the cell,
 * settles its XF through row, column and parent, and passes the result to xls_fill_cell_info. With
 * cell paging on, the sheets of a workbook share one cache master and its swap file.
 */
#include "sheet/formats/xls-cells.h"

#include "core/vfile.h"
#include "sheet/core/base/config.h"
#include "sheet/core/base/number-format.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/formats/xls-biff-form-imp.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cell-info.h"
#include "sheet/formats/xls-rows.h"
#include "sheet/formats/xls-sheet-panes.h"

#include "sheet/core/workbook/xls-reference.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool CellsBiffWb(const xls_file* wb) {
    return wb && wb->form == XLS_FORM_BIFF;
}

bool CellsBiffSheet(const xls_sheet_t* sheet) {
    return sheet && sheet->form == XLS_FORM_BIFF;
}

// The number of the swap file in a workbook's scratch folder (one workbook per folder).
constexpr uint32_t kSwapFileNumber = 1;

// Returns the workbook's shared block, creating it on the first call. Zeroed memory already means
// empty lists and no master or swap, so only the element sizes for xls_array_push have to be
// filled in.
ResultCode WbCells(xls_file* wb, xls_wb_cells_t** out) {
    if (!wb->cells) {
        auto* cells = static_cast<xls_wb_cells_t*>(std::calloc(1, sizeof(xls_wb_cells_t)));
        if (!cells)
            return kErrNoMemory;
        cells->xf_info.element_size = sizeof(biff_xf);
        cells->format_info.element_size = sizeof(xls_num_format_t);
        cells->unsupported_info.element_size = sizeof(xls_apos_sheet);
        wb->cells = cells;
    }
    *out = wb->cells;
    return kResultOk;
}

// Makes the workbook's master and its swap file: over the document handle's swap file when the
// pool names one (the handle owns that file), else one of its own in the scratch folder.
ResultCode MakeMaster(xls_file* wb, xls_wb_cells_t* cells) {
    if (wb->pool.swap_io) {
        OSTX_TRY(swap_file_create(&wb->pool, wb->pool.swap_io, &cells->swap));
    } else if (wb->pool.temp_folder) {
        char* folder = dup2utf8(wb->pool.temp_folder);
        if (!folder)
            return kErrNoMemory;
        // On the heap because the file outlives this call: cells->swap_file keeps it until
        // CloseSwap destroys and deletes it.
        auto* file = new (std::nothrow) VFile;
        if (!file) {
            std::free(folder);
            return kErrNoMemory;
        }
        zuv_io io{};
        ResultCode rc = swap_file_open_in_folder(folder, kSwapFileNumber, file, &io);
        std::free(folder);
        if (rc == kResultOk) {
            rc = swap_file_create(&wb->pool, &io, &cells->swap);
            if (rc != kResultOk)
                (void)file->Destroy(); // the creation failure is the one to report
        }
        if (rc != kResultOk) {
            delete file;
            return rc;
        }
        // Set only after both steps worked, so a non-null swap_file marks a file this workbook
        // owns. When the document handle supplies the swap io, it stays null and CloseSwap leaves
        // that file alone.
        cells->swap_file = file;
    }
    ResultCode rc = gdw_cell_cache_master_init(&wb->pool, cells->swap, &cells->master);
    if (rc != kResultOk)
        return rc;
    memory_event_global_set(&cells->master->hook);
    // The book's stream may already be open by now, in which case its overlay can start using the
    // new swap at once. If it is not, the call returns without effect and has to be repeated
    // later.
    xls_wb_attach_spill(wb);
    return kResultOk;
}

// Adapter with the callback shape iod_set_spill takes; ctx is the swap_file_t that
// xls_wb_attach_spill registered with it.
ResultCode SpillToSwap(void* ctx, const void* data, uint32_t length, uint32_t* position) {
    return swap_file_append_bytes(static_cast<swap_file_t*>(ctx), data, length, position);
}

void CloseSwap(xls_wb_cells_t* cells) {
    // The swap object goes before the file, since it was created over that file's io.
    swap_file_destroy(&cells->swap);
    if (cells->swap_file) {
        // Nothing to hand back from a close: the content was cut to nothing above.
        (void)cells->swap_file->Destroy();
        delete cells->swap_file;
        cells->swap_file = nullptr;
    }
}

// Gives null both for a sheet of another form and for a BIFF sheet that is not attached, so
// callers cover the two cases with one check.
xls_sheet_cells_t* SheetData(xls_sheet_t* sheet) {
    return CellsBiffSheet(sheet) ? sheet->cell_data : nullptr;
}

// Copies the XF out rather than returning a pointer, so the result does not depend on the array
// staying where it is when more XFs are pushed.
ResultCode GetXf(xls_file* wb, uint32_t index, biff_xf* out) {
    xls_wb_cells_t* cells = CellsBiffWb(wb) ? wb->cells : nullptr;
    if (!cells || index >= cells->xf_info.count)
        return kErrFailed;
    *out = cells->xfs[index];
    return kResultOk;
}

// Stored texts that stand for the system's own long date and time. xlsbiff::NumberFormat compares
// a format with them as a whole and answers with the locale's text instead when it has one.
const char16_t kSystemLongDateText[] = u"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy";
const char16_t kSystemTimeText[] = u"[$-F400]h:mm:ss\\ AM/PM";
const uint16_t* const kSystemLongDate = reinterpret_cast<const uint16_t*>(kSystemLongDateText);
const uint16_t* const kSystemTime = reinterpret_cast<const uint16_t*>(kSystemTimeText);

bool FormatExists(const xls_wb_cells_t* cells, uint32_t index) {
    for (uint32_t i = 0; cells && i < cells->format_info.count; ++i)
        if (cells->formats[i].index == index)
            return true;
    return false;
}

} // namespace

// ---- Life cycle ----

ResultCode xls_sheet_cells_attach(xls_file* wb, xls_sheet_t* sheet) {
    if (!CellsBiffWb(wb) || !CellsBiffSheet(sheet))
        return kErrMissingObject;
    xls_wb_cells_t* cells;
    OSTX_TRY(WbCells(wb, &cells));
    auto* data = static_cast<xls_sheet_cells_t*>(std::calloc(1, sizeof(xls_sheet_cells_t)));
    if (!data)
        return kErrNoMemory;
    // The zero left by calloc would point every column at XF 0, which in the default set is a
    // style XF and not a cell XF.
    for (uint16_t& xf : data->col_xf)
        xf = kXlsDefaultXf;
    ResultCode rc;
    if (gdw_config_get_boolean_configuration_option(gdw_config_cell_paging)) {
        // The first paged sheet makes the master; later sheets of the workbook join the same one.
        rc = cells->master ? kResultOk : MakeMaster(wb, cells);
        if (rc == kResultOk)
            rc = gdw_cell_cache_init(&wb->pool, cells->master, &sheet->cells);
    } else {
        rc = gdw_cell_cache_init(&wb->pool, &sheet->cells);
    }
    if (rc != kResultOk) {
        std::free(data);
        return rc;
    }
    // Assigned last, so a failed attach leaves cell_data as it was and the new block is freed
    // above.
    sheet->cell_data = data;
    return kResultOk;
}

void xls_sheet_cells_detach(xls_sheet_t* sheet) {
    if (!CellsBiffSheet(sheet))
        return;
    gdw_cell_cache_destroy(&sheet->cells);
    std::free(sheet->cell_data);
    sheet->cell_data = nullptr;
}

void xls_wb_attach_spill(xls_file* wb) {
    xls_wb_cells_t* cells = CellsBiffWb(wb) ? wb->cells : nullptr;
    // Both the swap and the book's stream are needed, and either may come first. Returning quietly
    // lets the call be made from both sides, whichever is ready later completing the link.
    if (!cells || !cells->swap || !wb->book || !wb->book->io)
        return;
    io_diff* overlay = gdw_io_stack_overlay(wb->book->io);
    if (overlay)
        iod_set_spill(overlay, SpillToSwap, cells->swap, &cells->swap->io);
}

void xls_wb_cells_close(xls_file* wb) {
    if (!CellsBiffWb(wb) || !wb->cells)
        return;
    xls_wb_cells_t* cells = wb->cells;
    // What the stream's overlay put aside goes with the swap file.
    if (cells->swap && wb->book && wb->book->io) {
        if (io_diff* overlay = gdw_io_stack_overlay(wb->book->io))
            iod_set_spill(overlay, nullptr, nullptr, nullptr);
    }
    // The master was set up over the swap, so it is destroyed while the swap still exists. The
    // spill was unhooked above for the same reason: the overlay would otherwise keep a pointer to
    // a destroyed swap.
    gdw_cell_cache_master_destroy(&cells->master);
    CloseSwap(cells);
    std::free(cells->xfs);
    // Each text is a separate copy made by xls_wb_add_number_format, so the texts go one by one
    // before the array that points to them.
    for (uint32_t i = 0; i < cells->format_info.count; ++i)
        std::free(cells->formats[i].text);
    std::free(cells->formats);
    std::free(cells->unsupported);
    std::free(cells);
    wb->cells = nullptr;
}

// ---- Building ----

ResultCode xls_wb_add_xf(xls_file* wb, const biff_xf* xf, uint16_t* index) {
    if (!CellsBiffWb(wb) || !xf)
        return kErrMissingObject;
    xls_wb_cells_t* cells;
    OSTX_TRY(WbCells(wb, &cells));
    uint32_t at = cells->xf_info.count;
    // kXlsNoXf is the mark of a cell without an XF of its own, so no real XF may be given that
    // index. Up to there the new index is the old count: with 16 XFs stored, the next one gets 16.
    if (at >= kXlsNoXf)
        return kErrFailed;
    OSTX_TRY(xls_array_push(&cells->xf_info, reinterpret_cast<void**>(&cells->xfs), xf));
    if (index)
        *index = uint16_t(at);
    return kResultOk;
}

// Adds 15 style XFs followed by one cell XF. Indexes come from the order of the pushes, so they
// are 0 to 15 only when the workbook has no XFs yet; the cell XF names parent 0 and relies on
// that. A failure partway leaves the XFs already added.
ResultCode xls_wb_add_default_xfs(xls_file* wb) {
    for (int i = 0; i < 16; ++i) {
        biff_xf xf{};
        if (i < 15) {
            // Style XFs: the Normal style (0) and its font variants; no parent.
            xf.type_prot =
                uint16_t(XLS_XF_LOCKED | XLS_XF_STYLE | (kXlsXfNoParent << XLS_XF_PARENT_SHIFT));
            // Styles 1 and 2 get font 1, styles 3 and 4 get font 2, and the rest keep font 0.
            xf.font = i >= 1 && i <= 4 ? (i <= 2 ? 1 : 2) : 0;
            if (i > 0)
                xf.used = 0xF4; // what a style may not give its cells: all but the font
        } else {
            xf.type_prot = XLS_XF_LOCKED; // parent 0
        }
        xf.align = 0x20; // bottom-aligned
        xf.fill = 0x20C0;
        OSTX_TRY(xls_wb_add_xf(wb, &xf, nullptr));
    }
    return kResultOk;
}

ResultCode xls_wb_add_number_format(xls_file* wb, uint16_t index, const uint16_t* text) {
    if (!CellsBiffWb(wb) || !text)
        return kErrMissingObject;
    xls_wb_cells_t* cells;
    OSTX_TRY(WbCells(wb, &cells));
    // The entry holds its own copy of the text, so the caller keeps its buffer. The list owns the
    // copy only once the push has succeeded, hence the free on failure below.
    xls_num_format_t entry{index, ucs2_dup(text)};
    if (!entry.text)
        return kErrNoMemory;
    ResultCode rc =
        xls_array_push(&cells->format_info, reinterpret_cast<void**>(&cells->formats), &entry);
    if (rc != kResultOk)
        std::free(entry.text);
    return rc;
}

ResultCode xls_sheet_set_column_xf(xls_sheet_t* sheet, uint32_t col, uint16_t xf) {
    xls_sheet_cells_t* data = SheetData(sheet);
    if (!data)
        return kErrMissingObject;
    if (col > 255)
        return kErrBadArgument;
    data->col_xf[col] = xf;
    return kResultOk;
}

// Writes the XF in two places: the column table of the sheet's book and, when the sheet has cell
// data, the per-column XFs that xls_row_or_col_xf reads. Updating just one would make the column
// record and the cells shown in it disagree.
ResultCode xls_biff_set_col_xf(xls_sheet_t* sheet, uint32_t col, uint32_t xf) {
    xls_sheet_book_t* sb = xls_biff_sheet_book_or_null(sheet);
    if (!sb)
        return kErrMissingObject;
    if (col > 255 || xf > 0xFFFF)
        return kErrBadArgument;
    xls_col_entry& c = sb->columns[col];
    // A column without an entry gets a clean one with the sheet's default width; a present column
    // keeps its width and other settings.
    if (!c.present) {
        c = xls_col_entry{};
        c.width = sb->default_col_width;
        c.present = 1;
    }
    c.xf = uint16_t(xf);
    // The cell reader takes a recordless cell's format from its column through the cell data.
    if (sheet->cell_data)
        OSTX_TRY(xls_sheet_set_column_xf(sheet, col, uint16_t(xf)));
    return kResultOk;
}

namespace {

void WidenUsedRange(xls_sheet_cells_t* data, uint32_t col, uint32_t row) {
    // The first cell sets the range outright. Widening the zeroed range instead would pull in row
    // 0 and column 0: a lone cell at row 10, column 3 would give rows 0 to 10. After that the
    // range only grows. The casts rely on callers having checked row and column.
    if (!data->used) {
        data->used = true;
        data->range = xls_orange{uint16_t(row), uint16_t(col), uint16_t(row), uint16_t(col)};
        return;
    }
    xls_orange& r = data->range;
    r.first_row = r.first_row < row ? r.first_row : uint16_t(row);
    r.last_row = r.last_row > row ? r.last_row : uint16_t(row);
    r.first_col = r.first_col < col ? r.first_col : uint16_t(col);
    r.last_col = r.last_col > col ? r.last_col : uint16_t(col);
}

} // namespace

ResultCode xls_sheet_store_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row, uint16_t xf,
                                const xls_value_t* value, uint8_t flags) {
    xls_sheet_cells_t* data = SheetData(sheet);
    if (!data || !value)
        return kErrMissingObject;
    if (col > 255 || row > 0xFFFF)
        return kErrBadArgument;
    gdw_cell_cache_t* cache = &sheet->cells;
    ResultCode rc = kResultOk;
    // The position is where the cell is or where it would go, so it serves as the insertion point
    // if the lookup below finds nothing. Nothing may change the cache between the two.
    uint32_t pos = gdw_cell_cache_find_pos(cache, col, row, &rc);
    OSTX_TRY(rc);
    auto_value_t held(gdw_cell_cache_find_cell(cache, col, row, &rc));
    OSTX_TRY(rc);
    constexpr uint8_t kStringBits = XLS_CELL_NEW_TEXT | XLS_CELL_RICH_TEXT;
    if (held) {
        held->xf = xf;
        // Only the two string bits follow the new value. Other bits of the held record, such as
        // its changed mark, stay, and other bits in the caller's flags are ignored.
        held->flags = uint8_t((held->flags & ~kStringBits) | (flags & kStringBits));
        held.set(value);
    } else {
        xls_cell_t cell{};
        cell.col = col;
        cell.row = row;
        cell.xf = xf;
        cell.flags = uint8_t(flags & kStringBits);
        cell.value = *value;
        OSTX_TRY(gdw_cell_cache_insert(cache, pos, &cell));
    }
    // Reached only after the cell is in place, so a failed insert leaves the used range as it was.
    WidenUsedRange(data, col, row);
    return kResultOk;
}

ResultCode xls_update_sheet_dimensions(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    if (!sheet)
        return kErrMissingObject;
    if (col > 255 || row > 0xFFFF)
        return kErrBadArgument;
    // Must come before the SheetData check, which gives null for a package sheet and would turn a
    // valid call into an error.
    if (sheet->form == XLS_FORM_PACKAGE) {
        gdw_update_sheet_dimensions(sheet, col, row);
        return kResultOk;
    }
    xls_sheet_cells_t* data = SheetData(sheet);
    if (!data)
        return kErrMissingObject;
    WidenUsedRange(data, col, row);
    return kResultOk;
}

ResultCode xls_sheet_append_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row, uint16_t xf,
                                 const xls_value_t* value, uint8_t flags) {
    xls_sheet_cells_t* data = SheetData(sheet);
    if (!data || !value)
        return kErrMissingObject;
    if (col > 255 || row > 0xFFFF)
        return kErrBadArgument;
    xls_cell_t cell{};
    cell.col = col;
    cell.row = row;
    cell.xf = xf;
    cell.flags = uint8_t(flags & (XLS_CELL_NEW_TEXT | XLS_CELL_RICH_TEXT));
    cell.value = *value;
    // No search is made for a cell already at this place, unlike in xls_sheet_store_cell, which
    // replaces one. Callers that may meet the same place twice need that function instead.
    OSTX_TRY(gdw_cell_cache_append(&sheet->cells, &cell));
    WidenUsedRange(data, col, row);
    return kResultOk;
}

// ---- Accessors ----

gdw_cell_cache_t* xlsbiff::CellStore(xls_sheet_t* sheet) {
    return &sheet->cells;
}

uint16_t xls_row_or_col_xf(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    xls_sheet_cells_t* data = SheetData(sheet);
    if (!data)
        return kXlsDefaultXf;
    // A row's XF wins over the column's. A failed row lookup counts as no row format, and the
    // answer then comes from the column. The column limit is checked only afterwards, so a row
    // format still applies to a column above 255.
    if (sheet->book) {
        uint16_t xf = kXlsDefaultXf;
        bool has = false;
        if (xls_row_xf_lookup(sheet, row, &xf, &has) == kResultOk && has)
            return xf;
    }
    if (col > 255)
        return kXlsDefaultXf;
    return data->col_xf[col];
}

ResultCode xls_get_parent_xf(xls_sheet_t* sheet, uint16_t xf_index, uint32_t col, uint32_t row,
                             biff_xf* out) {
    if (sheet && sheet->form == XLS_FORM_PACKAGE)
        return gdw_get_parent_xf(sheet, xf_index, col, row, out);
    if (!CellsBiffSheet(sheet) || !out)
        return kErrMissingObject;
    xls_file* wb = sheet->workbook;
    // A cell marked kXlsNoXf borrows the XF of its row or column, and that XF's parent is then the
    // one consulted.
    uint16_t index = xf_index == kXlsNoXf ? xls_row_or_col_xf(sheet, col, row) : xf_index;
    biff_xf xf;
    OSTX_TRY(GetXf(wb, index, &xf));
    *out = xf;
    // The result already holds the cell's own XF at this point, so a missing or unreadable parent
    // still counts as success with just those settings.
    uint16_t parentIndex = uint16_t(xf.type_prot >> XLS_XF_PARENT_SHIFT);
    biff_xf parent;
    if (parentIndex == kXlsXfNoParent || GetXf(wb, parentIndex, &parent) != kResultOk)
        return kResultOk;
    // A group the cell does not state comes from the parent when the parent may give it: a
    // style gives what its flag leaves clear, a cell XF what its flag sets.
    uint8_t c = (parent.type_prot & XLS_XF_STYLE) ? 0 : 1;
    // Against style 0 of the default set, whose used is 0, an XF that states nothing takes all six
    // groups. Against style 1, whose used is 0xF4, the font flag is the only clear one, so it
    // takes the font and keeps the rest.
    auto takes = [&](uint8_t flag) {
        return !(out->used & flag) && (((parent.used & flag) ? 1 : 0) == c);
    };
    if (takes(XLS_XF_USED_FONT)) {
        out->font = parent.font;
        out->used |= XLS_XF_USED_FONT;
    }
    if (takes(XLS_XF_USED_ALIGN)) {
        out->align = parent.align;
        out->used |= XLS_XF_USED_ALIGN;
    }
    // The second border word holds both groups: the border colours and diagonal (bits 0-25)
    // and the fill pattern (bits 26-31). Each group takes only its own bits, so that a cell's
    // own fill stays under a style's borders and the other way round.
    constexpr uint32_t kBorder2Borders = 0x03FFFFFFu;
    if (takes(XLS_XF_USED_BORDER)) {
        out->border1 = parent.border1;
        // With 0xFC000001 in the cell and 0x04000002 in the parent the result is 0xFC000002: the
        // parent's low 26 bits under the cell's own top six.
        out->border2 = (out->border2 & ~kBorder2Borders) | (parent.border2 & kBorder2Borders);
        out->used |= XLS_XF_USED_BORDER;
    }
    if (takes(XLS_XF_USED_FILL)) {
        out->fill = parent.fill;
        out->border2 = (out->border2 & kBorder2Borders) | (parent.border2 & ~kBorder2Borders);
        out->used |= XLS_XF_USED_FILL;
    }
    if (takes(XLS_XF_USED_FORMAT)) {
        out->format = parent.format;
        out->used |= XLS_XF_USED_FORMAT;
    }
    if (takes(XLS_XF_USED_PROT)) {
        out->type_prot |= uint16_t(parent.type_prot & ~XLS_XF_STYLE);
        out->used |= XLS_XF_USED_PROT;
    }
    return kResultOk;
}

const uint16_t* xlsbiff::NumberFormat(xls_file* wb, uint32_t index, const xls_locale* locale) {
    xls_wb_cells_t* cells = wb->cells;
    // The workbook's formats are searched before the built-in ones, so an entry stored under an
    // index from 0 to 49 replaces the built-in text. If an index was added twice, the first entry
    // wins.
    for (uint32_t i = 0; cells && i < cells->format_info.count; ++i) {
        const uint16_t* text = cells->formats[i].text;
        if (cells->formats[i].index != index)
            continue;
        if (locale) {
            const uint16_t* longDate = locale->format_text[XLS_LOCALE_FMT_LONG_DATE];
            const uint16_t* longTime = locale->format_text[XLS_LOCALE_FMT_LONG_TIME];
            // A locale with an empty text for this slot is passed over, and the workbook's stored
            // text is returned as it stands.
            if (longDate[0] && ucs2_cmp(text, kSystemLongDate) == 0)
                return longDate;
            if (longTime[0] && ucs2_cmp(text, kSystemTime) == 0)
                return longTime;
        }
        return text;
    }
    // Any index above 49 that the workbook does not define gives null, so callers must be ready
    // for no text.
    return index <= 49 ? xls_default_format_by_index(index, locale) : nullptr;
}

ResultCode xlsbiff::FindOrCreateNumberFormat(xls_file* wb, const uint16_t* text, uint16_t* index,
                                             const xls_locale* locale) {
    if (!text || !index)
        return kErrMissingObject;
    xls_wb_cells_t* cells;
    OSTX_TRY(WbCells(wb, &cells));
    // Looks for a match in the workbook's own formats, then in the built-in ones, and only then
    // adds a new entry. The stored index is returned as found and need not lie in the custom
    // range.
    for (uint32_t i = 0; i < cells->format_info.count; ++i) {
        if (ucs2_cmpi(cells->formats[i].text, text) == 0) {
            *index = cells->formats[i].index;
            return kResultOk;
        }
    }
    for (uint16_t id = 0; id <= 49; ++id) {
        const uint16_t* builtIn = xls_default_format_by_index(id, locale);
        // A built-in id the workbook has redefined is not usable even though the built-in text
        // matches: xlsbiff::NumberFormat would answer that id with the workbook's text.
        if (builtIn && ucs2_cmpi(builtIn, text) == 0 && !FormatExists(cells, id)) {
            *index = id;
            return kResultOk;
        }
    }
    // Takes the lowest free id from the custom range. The counter is 32 bits wide because a 16-bit
    // one would wrap from 0xFFFF to 0 and the loop would never end when all ids are taken.
    for (uint32_t id = kXlsFirstCustomFormat; id <= 0xFFFF; ++id) {
        if (FormatExists(cells, id))
            continue;
        OSTX_TRY(xls_wb_add_number_format(wb, uint16_t(id), text));
        *index = uint16_t(id);
        return kResultOk;
    }
    return kErrFailed;
}

namespace {

/// The read of xlsbiff::ReadCell once the cell (or its absence) is known.
ResultCode ReadHeldCell(xls_sheet_t* sheet, const auto_value_t& cell, uint32_t col, uint32_t row,
                        xls_read_cell_info* info, const xls_locale* locale) {
    xls_file* wb = sheet->workbook;
    biff_xf xf;
    uint16_t xfIndex;
    if (!cell) {
        // The flag is cleared as well as set, so an info block reused from an earlier read does
        // not keep a stale answer.
        info->flags &= uint8_t(~XLS_READ_EXISTS);
        xfIndex = xls_row_or_col_xf(sheet, col, row);
        OSTX_TRY(GetXf(wb, xfIndex, &xf));
    } else {
        info->flags |= XLS_READ_EXISTS;
        if (info->flags & XLS_READ_VALUE)
            info->value = cell;
        // Reports the XF the cell shows before its parent is merged in. The raw cell->xf goes to
        // xls_get_parent_xf below, which makes the same row or column substitution itself.
        xfIndex = cell->xf == kXlsNoXf ? xls_row_or_col_xf(sheet, col, row) : cell->xf;
        OSTX_TRY(xls_get_parent_xf(sheet, cell->xf, col, row, &xf));
    }
    return xls_fill_cell_info(wb, info, &xf, xfIndex, locale);
}

} // namespace

ResultCode xlsbiff::ReadCell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                             xls_read_cell_info* info, const xls_locale* locale) {
    if (!info)
        return kErrMissingObject;
    ResultCode rc = kResultOk;
    // Held for the whole read, and released on every way out.
    auto_value_t cell(gdw_cell_cache_find_cell(&sheet->cells, col, row, &rc));
    // An empty handle can mean either no cell or a failed lookup; only the code tells them apart,
    // so it is checked before the cell is treated as absent.
    OSTX_TRY(rc);
    return ReadHeldCell(sheet, cell, col, row, info, locale);
}

ResultCode xlsbiff::ReadStoredCell(xls_sheet_t* sheet, const auto_value_t& cell, uint32_t col,
                                   uint32_t row, xls_read_cell_info* info, const xls_locale* locale,
                                   xls_read_memo* memo) {
    if (!info)
        return kErrMissingObject;
    // Taken before any read, because ReadHeldCell changes info->flags.
    const uint8_t request = info->flags & 0x1F;
    // A cell without an XF of its own shows its row's or column's: not one the memo keys.
    if (!memo || !cell || cell->xf == kXlsNoXf || !xls_read_memo::serves(request))
        return ReadHeldCell(sheet, cell, col, row, info, locale);
    // The first cell with a given XF is read in full and its result kept; later cells with that XF
    // are served from the memo. The cell is still passed to give, since cells sharing an XF can
    // differ in value.
    if (!memo->holds(sheet, cell->xf)) {
        OSTX_TRY(ReadHeldCell(sheet, cell, col, row, info, locale));
        memo->keep(cell->xf, *info);
        return kResultOk;
    }
    memo->give(cell->xf, request, cell, info);
    return kResultOk;
}

ResultCode xlsbiff::Dimensions(xls_sheet_t* sheet, xls_orange* out) {
    xls_sheet_cells_t* data = SheetData(sheet);
    if (!data || !out)
        return kErrMissingObject;
    *out = xls_orange{0, 0, 0, 0};
    if (data->used) {
        // Only the far corner follows the used range; the first row and column stay 0 however far
        // in the first cell lies.
        out->last_row = data->range.last_row;
        out->last_col = data->range.last_col;
    }
    xls_sheet_book_t* sb = sheet->book;
    const xls_book_t* book = sheet->workbook ? sheet->workbook->book : nullptr;
    if (!sb || !book || !book->io)
        return kResultOk;
    // Rows count to the INDEX's last row (formatted rows without cells included) or the last
    // cell, whichever lies further: a structural edit moves the cells and recalculates before
    // the INDEX follows. The selection widens the range so that the active cell is always inside.
    uint32_t lastRow = data->used ? data->range.last_row : 0;
    uint32_t rwMac = 0;
    // The value read is one more than the last row, so 20 means row 19. An index_pos of 0 or a
    // failed read leaves the row from the cells standing, as the INDEX can only extend it.
    if (sb->index_pos && io_read_le32(book->io, sb->index_pos + 12, &rwMac) == kResultOk &&
        rwMac > 0)
        lastRow = std::max<uint32_t>(lastRow, std::min<uint32_t>(rwMac - 1, 0xFFFF));
    uint32_t lastCol = out->last_col;
    int32_t ac = 0, ar = 0, oc = 0, orow = 0;
    if (xls_biff_get_sel(sheet, &ac, &ar, &oc, &orow) == kResultOk) {
        cell_rect_t sel{std::min(ar, orow), std::min(ac, oc), std::max(ar, orow), std::max(ac, oc)};
        lastCol = std::max<uint32_t>(lastCol, uint32_t(ac));
        // The opposite corner of a whole-row selection lies at the sheet's edge and would stretch
        // the width to all columns. With the active cell at column 0 and the other corner at 255,
        // only column 0 counts. Whole columns are handled the same way for rows.
        if (!xls_selection_is_entire_row(&sel))
            lastCol = std::max<uint32_t>(lastCol, uint32_t(oc));
        lastRow = std::max<uint32_t>(lastRow, uint32_t(ar));
        if (!xls_selection_is_entire_column(&sel))
            lastRow = std::max<uint32_t>(lastRow, uint32_t(orow));
    }
    // Clamped while still 32 bits wide; narrowing first could wrap a large value to a small one.
    out->last_row = uint16_t(std::min<uint32_t>(lastRow, 0xFFFF));
    out->last_col = uint16_t(std::min<uint32_t>(lastCol, 255));
    return kResultOk;
}

const xls_apos_sheet* xlsbiff::UnsupportedCells(xls_file* wb, uint32_t* count) {
    xls_wb_cells_t* cells = wb->cells;
    // The count is written even when the result is null. The pointer leads into the workbook's own
    // list, so it should not be kept across a call that adds a cell.
    uint32_t n = cells ? cells->unsupported_info.count : 0;
    if (count)
        *count = n;
    return n ? cells->unsupported : nullptr;
}

ResultCode xls_wb_append_unsupported_cell(xls_file* wb, xls_apos_sheet cell) {
    if (!CellsBiffWb(wb))
        return kErrMissingObject;
    xls_wb_cells_t* cells;
    OSTX_TRY(WbCells(wb, &cells));
    // Compares with the last entry only, which keeps appending cheap and drops repeats that come
    // in a row. Adding A, A, B, A here leaves A, B, A, while xlsbiff::AddUnsupportedCell scans the
    // whole list and leaves A, B.
    if (cells->unsupported_info.count > 0) {
        const xls_apos_sheet& last = cells->unsupported[cells->unsupported_info.count - 1];
        if (last.sheet == cell.sheet && last.pos.row == cell.pos.row &&
            last.pos.col == cell.pos.col)
            return kResultOk;
    }
    return xls_array_push(&cells->unsupported_info, reinterpret_cast<void**>(&cells->unsupported),
                          &cell);
}

ResultCode xlsbiff::AddUnsupportedCell(xls_file* wb, xls_apos_sheet cell) {
    xls_wb_cells_t* cells;
    OSTX_TRY(WbCells(wb, &cells));
    for (uint32_t i = 0; i < cells->unsupported_info.count; ++i) {
        const xls_apos_sheet& c = cells->unsupported[i];
        if (c.sheet == cell.sheet && c.pos.row == cell.pos.row && c.pos.col == cell.pos.col)
            return kResultOk;
    }
    return xls_array_push(&cells->unsupported_info, reinterpret_cast<void**>(&cells->unsupported),
                          &cell);
}

namespace {

int CompareU32(uint32_t field, uint32_t key) {
    // Compared rather than subtracted: 0 minus 0xFFFFFFFF wraps to 1 and would rank the smaller
    // value as the larger.
    return field < key ? -1 : field > key ? 1 : 0;
}

const xls_cell_t* ArrayCell(const void* element) {
    // The arrays searched hold pointers to cells, so the element address leads to a pointer and
    // not to the cell itself.
    return *static_cast<const xls_cell_t* const*>(element);
}

} // namespace

int xls_cell_sst_compare(const void* element, const void* key) {
    // The element is the first argument and the key the second, the reverse of what the standard
    // bsearch passes. A binary search with this needs the array sorted by ascending sst_index.
    return CompareU32(ArrayCell(element)->value.sst_index, *static_cast<const uint32_t*>(key));
}

int xls_cell_hash_compare(const void* element, const void* key) {
    const uint16_t* text = ArrayCell(element)->value.basic.string;
    // The hash is computed from the text on each comparison, with a null text hashed at length 0.
    // A result of 0 means equal hashes only, so different texts can still match and need a
    // comparison of their own.
    const uint32_t hash = ucs2_hash(text, text ? ucs2_len(text) : 0);
    return CompareU32(hash, *static_cast<const uint32_t*>(key));
}
