/*
 * Finds, reads, writes and clears single cells of a sheet, keeping the shared-formula records and
 * the dependency list in step with the values. A cell is held through an auto_value_t while it is
 * worked on, and an empty holder stands for an absent cell, so callers test the holder as well as
 * the result code. A write runs in a fixed order: limits and the cycle test, find or insert,
 * unlinking the old formula, storing the value, linking, recalculation, and last the format. A
 * clear follows the same order without a new formula. Reads fill the caller's info record as its
 * flags ask, from the cell's own format or from that of its row or column.
 */
#include "sheet/core/workbook/wb-cells.h"

#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/wb-styles.h"

#include <cstring>

namespace {

// Exclusive limits: columns run from 0 to 255 and rows from 0 to 65535, which lets the write path
// narrow them to uint8_t and uint16_t without loss.
constexpr uint32_t kCellsEngineCols = 256;
constexpr uint32_t kCellsEngineRows = 65536;

template <typename T> T* CellsAt(xls_array* array, uint32_t index) {
    return static_cast<T*>(xls_array_access(array, index));
}

// Only a formula whose expression flags are zero counts as parsed. A formula with flags set is
// stored as it stands, without the shift, the bounds check, the cycle test or an entry in the
// dependency list.
bool CellsIsParsedFormula(const xls_value_t& v) {
    return v.kind == XLS_VALUE_FORMULA && v.formula.expr.flags == 0;
}

// Both ends are inclusive: a record for rows 2 to 4 covers row 4 but not row 5.
bool CellsCovers(const xls_shared_expr* e, uint32_t col, uint32_t row) {
    return row >= e->first_row && row <= e->last_row && col >= e->first_col && col <= e->last_col;
}

// Runs from the last record to the first, so where two overlap the later one in the list wins. The
// index is tested before it is decremented, so an empty list ends at once and gives null.
xls_shared_expr* CellsFindCovering(xls_array* list, uint32_t col, uint32_t row) {
    for (uint32_t i = list->count; i-- > 0;) {
        auto* e = CellsAt<xls_shared_expr>(list, i);
        if (CellsCovers(e, col, row))
            return e;
    }
    return nullptr;
}

// Applies f to every reference corner of the formula's own nodes (not to the expressions that
// names, shared records or array nodes borrow).
template <typename F> void CellsForEachCorner(xls_packed_expr_t* packed, F&& f) {
    // A null or unparsed expression is passed over, so callers need no test of their own.
    if (!packed || !xls_is_parsed_expr(packed) || !packed->nodes)
        return;
    for (uint16_t i = 0; i < packed->count; ++i) {
        xls_expr_t* node = &packed->nodes[i];
        if (node->op == XLS_OP_CELLREF) {
            // The node goes along with the corner so that f can replace the whole node, not just
            // change the reference.
            f(node, &node->u.cellref);
        } else if (node->op == XLS_OP_CONSTANT && node->u.value.kind == XLS_VALUE_RANGE &&
                   node->u.value.range) {
            f(node, &node->u.value.range->first);
            // The first corner may have turned the node into #REF!.
            if (node->op == XLS_OP_CONSTANT && node->u.value.kind == XLS_VALUE_RANGE)
                f(node, &node->u.value.range->last);
        }
    }
}

} // namespace

// ---- Lookups ----

gdw_cell_cache_t* gdw_cache_cell_infos(xls_sheet_t* sheet) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    return s ? &s->cells : nullptr;
}

// Gives the sheet's own list, not a copy. The separate array_formulas list is not reached through
// it.
xls_array* gdw_cache_get_shared_exprs(xls_sheet_t* sheet) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    return s ? &s->shared_formulas : nullptr;
}

// The outcome has two parts, the result code and the holder. Test both before using the cell.
ResultCode gdw_find_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row, auto_value_t* out) {
    gdw_cell_cache_t* cache = gdw_cache_cell_infos(sheet);
    if (!cache || !out)
        return kErrMissingObject;
    ResultCode rc = kResultOk;
    out->adopt(gdw_cell_cache_find_cell(cache, col, row, &rc));
    return rc;
}

// Gives the cell at the place, creating it if absent, with its cache position in *pos. A null
// value leaves an existing cell's value alone and makes a new cell empty. The dependency list is
// not told of an insert here: *inserted lets the caller do that.
ResultCode gdw_find_or_insert_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                   const xls_value_t* value, uint32_t* pos, auto_value_t* out,
                                   bool* inserted) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !pos || !out)
        return kErrMissingObject;
    if (col >= kCellsEngineCols || row >= kCellsEngineRows)
        return kErrBadArgument;
    if (inserted)
        *inserted = false;
    ResultCode rc = kResultOk;
    *pos = gdw_cell_cache_find_pos(&s->cells, col, row, &rc);
    OSTX_TRY(rc);
    // One search: the cell is at the position found, or goes there.
    uint32_t atCol = 0, atRow = 0;
    // The key at *pos tells the two cases apart. Looking for column 3, row 5 and finding column 4,
    // row 5 there means that the cell is absent and belongs in front of that one.
    if (gdw_cell_cache_key_at(&s->cells, *pos, &atCol, &atRow) && atCol == col && atRow == row) {
        out->adopt(gdw_cell_cache_access(&s->cells, *pos, &rc));
        OSTX_TRY(rc);
        if (!*out)
            return kErrFailed;
    } else {
        out->reset();
    }
    if (*out) {
        if (value)
            out->set(value);
        return kResultOk;
    }
    xls_cell_t cell{};
    cell.col = col;
    cell.row = row;
    const uint32_t xf = gdw_get_cell_fallback_xf(sheet, col, row);
    // The cell stores its XF in 16 bits. A larger index would be cut to an unrelated one, 0x10005
    // to 5 for example, so XF 0 is taken instead.
    cell.xf = uint16_t(xf <= 0xFFFF ? xf : 0);
    if (value)
        cell.value = *value;
    else
        xls_value_empty(&cell.value);
    OSTX_TRY(gdw_cell_cache_insert(&s->cells, *pos, &cell));
    // The holder must refer to the cell in the cache, not to the local one that served as the
    // source of the insert.
    out->adopt(gdw_cell_cache_access(&s->cells, *pos, &rc));
    OSTX_TRY(rc);
    if (!*out)
        return kErrFailed;
    // The used extent only grows here: an insert in column 7 raises a last_col of 4 to 7, while
    // one in column 2 leaves it.
    if (col > s->last_col)
        s->last_col = col;
    if (row > s->last_row)
        s->last_row = row;
    if (inserted)
        *inserted = true;
    return kResultOk;
}

// Shared formulas are searched before array formulas. The test is by rectangle alone, so a cell
// inside it may hold a value that has nothing to do with the record.
xls_shared_expr* gdw_find_shared_expr_or_array(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return nullptr;
    if (xls_shared_expr* e = CellsFindCovering(&s->shared_formulas, col, row))
        return e;
    return CellsFindCovering(&s->array_formulas, col, row);
}

xls_shared_expr* gdw_shared_expr_get(xls_apos_sheet where) {
    gdw_xls_sheet_t* s = gdw_sheet(where.sheet);
    if (!s || !gdw_cache_wb_get(s->workbook))
        return nullptr; // a sheet of a workbook without a model holds nothing
    for (uint32_t i = 0; i < s->shared_formulas.count; ++i) {
        auto* e = CellsAt<xls_shared_expr>(&s->shared_formulas, i);
        // An array record answers to its top-left cell as well as to its host cell, any other
        // record to its host cell alone. An array over rows 2 to 4 of column 1 is found from row
        // 2, but not from row 3 unless that is its host.
        const bool startsHere = (e->kind & XLS_SHARED_IS_ARRAY) && e->first_row == where.pos.row &&
                                e->first_col == where.pos.col;
        if (startsHere || (e->host_row == where.pos.row && e->host_col == where.pos.col))
            return e;
    }
    return nullptr;
}

// The index is one-based, so that 0 can mean no record: the cell is absent, not shared, or its
// record is not in the list. The third record gives 3. Records are compared by address, so equal
// contents do not make a match.
ResultCode gdw_cache_get_cell_shared_expr_idx(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                              uint32_t* index) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !index)
        return kErrMissingObject;
    *index = 0;
    auto_value_t cell;
    OSTX_TRY(gdw_find_cell(sheet, col, row, &cell));
    if (!cell || !expr_is_shared_formula(&cell->value))
        return kResultOk;
    const xls_shared_expr* record = expr_shared_expr_from_val(&cell->value);
    for (uint32_t i = 0; record && i < s->shared_formulas.count; ++i) {
        if (CellsAt<xls_shared_expr>(&s->shared_formulas, i) == record) {
            *index = i + 1;
            break;
        }
    }
    return kResultOk;
}

// Edges are inclusive, and a null rectangle contains nothing.
bool gdw_cell_in_range(const cell_rect_t* rect, int32_t col, int32_t row) {
    return rect && rect->first_row <= row && row <= rect->last_row && rect->first_col <= col &&
           col <= rect->last_col;
}

// Gives every cell that uses the same record its own standalone formula, not just the cell named,
// so that one of them can then be overwritten or cleared alone. A cell without a shared formula is
// left as it is. If a step fails, the cells converted before it stay converted.
ResultCode gdw_break_shared_formula(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    auto_value_t cell;
    OSTX_TRY(gdw_find_cell(sheet, col, row, &cell));
    if (!cell || !expr_is_shared_formula(&cell->value))
        return kResultOk;
    const xls_shared_expr* record = expr_shared_expr_from_val(&cell->value);
    if (!record)
        return kResultOk; // kept as text: nothing refers to a record
    // The bounds are copied before any member changes. Inside the loop the record is only compared
    // as an address and not read, so the loop does not rely on its contents while its users let go
    // of it.
    const uint32_t firstCol = record->first_col, lastCol = record->last_col;
    const uint32_t firstRow = record->first_row, lastRow = record->last_row;
    for (uint32_t c = firstCol; c <= lastCol; ++c) {
        for (uint32_t r = firstRow; r <= lastRow; ++r) {
            auto_value_t member;
            OSTX_TRY(gdw_find_cell(sheet, c, r, &member));
            // The rectangle can also hold empty places and cells with other contents. Only cells
            // that point to this very record are converted.
            if (!member || expr_shared_expr_from_val(&member->value) != record)
                continue;
            xls_packed_expr_t standalone{};
            OSTX_TRY(expr_break_shared_formula(&member->value.formula.expr, &standalone));
            member.set(&standalone);
        }
    }
    return kResultOk;
}

// ---- Moved formulas ----

void gdw_shift_relative_refs(xls_packed_expr_t* packed, int32_t col_offset, int32_t row_offset) {
    // A relative part is a distance from the formula's cell, and the offset is added to that
    // distance: -1 with a row offset of 2 becomes 1. Absolute parts stay. The result is not
    // range-checked here, so gdw_check_expr_bounds has to follow.
    CellsForEachCorner(packed, [&](xls_expr_t*, xls_cell_ref_t* ref) {
        if (ref->sheet == XLS_SHEET_DELETED)
            return;
        if (ref->row_rel)
            ref->row += row_offset;
        if (ref->col_rel)
            ref->col += col_offset;
    });
}

void gdw_check_expr_bounds(xls_file* wb, xls_apos pos, xls_packed_expr_t* packed) {
    // The engine's limits: a cell position holds an 8-bit column and a 16-bit row, so a reference
    // past them would wrap round to the other edge of the sheet.
    uint32_t maxCols = kCellsEngineCols, maxRows = kCellsEngineRows;
    if (gdw_wb_cache_t* cache = gdw_cache_wb_get(wb)) {
        // The workbook's own limits can only tighten the engine's, and a limit of zero leaves the
        // engine's in force.
        if (cache->wb_driver.max_cols && cache->wb_driver.max_cols < maxCols)
            maxCols = cache->wb_driver.max_cols;
        if (cache->wb_driver.max_rows && cache->wb_driver.max_rows < maxRows)
            maxRows = cache->wb_driver.max_rows;
    }
    CellsForEachCorner(packed, [&](xls_expr_t* node, xls_cell_ref_t* ref) {
        // The sum is taken in signed 64 bits so that a target before the first row or column shows
        // as negative instead of wrapping. A formula in row 0 with a relative row of -1 gives -1
        // and is out. Absolute parts are not tested.
        const int64_t r = int64_t(pos.row) + ref->row, c = int64_t(pos.col) + ref->col;
        const bool rowOut = ref->row_rel && (r < 0 || r >= int64_t(maxRows));
        const bool colOut = ref->col_rel && (c < 0 || c >= int64_t(maxCols));
        if (rowOut || colOut) {
            // The whole node is replaced, so one corner out of bounds costs a range both its
            // corners.
            expr_replace_with_ref_err(node);
        }
    });
}

// ---- Read ----

namespace {

/// The read of gdw_read_cell once the cell (or its absence) is known.
ResultCode ReadHeldCell(xls_sheet_t* sheet, const auto_value_t& cell, uint32_t col, uint32_t row,
                        xls_read_cell_info* info, const xls_locale* locale) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    gdw_wb_cache_t* cache = s ? gdw_cache_wb_get(s->workbook) : nullptr;
    if (!cache || !info)
        return kErrMissingObject;
    // The other flag bits are the caller's request and must survive. This one is a result, so it
    // is cleared before the cell is looked at.
    info->flags &= uint8_t(~XLS_READ_EXISTS);
    info->protection = 0;
    info->fill_pattern = 0;
    std::memset(info->pattern_color, 255, 4);
    std::memset(info->fill_color, 255, 4);

    // Stays 0 for an empty place, even though the format shown there comes from the row or column.
    uint16_t ownXf = 0;
    if (cell) {
        info->flags |= XLS_READ_EXISTS;
        if (info->flags & XLS_READ_VALUE)
            info->value = cell;
        ownXf = cell->xf;
        if (cell->flags & XLS_CELL_QUOTE_PREFIX)
            info->protection |= XLS_XF_QUOTE_PREFIX;
    }
    // A stored cell shows its own XF (with its style merged in); an empty place its row's or
    // column's.
    gdw_cache_xf_t xf;
    if (cell) {
        const ResultCode rc = gdw_get_merged_xf(cache, cell->xf, &xf);
        // The index came from the stored cell, so a bad one is reported as a failure and not as a
        // bad argument of the caller.
        if (rc != kResultOk)
            return rc == kErrBadArgument ? kErrFailed : rc;
    } else {
        OSTX_TRY(gdw_get_cell_xf(sheet, col, row, &xf));
    }
    if (xf.flags & GDW_XF_QUOTE_PREFIX)
        info->protection |= XLS_XF_QUOTE_PREFIX;

    if (info->flags & XLS_READ_FORMAT) {
        const uint16_t* text = gdw_get_number_format(s->workbook, xf.numfmt_id, locale);
        if (!text)
            return kErrFailed;
        info->format_text = text;
        info->format_index = uint16_t(xf.numfmt_id);
    }
    if (info->flags & XLS_READ_FONT) {
        // An XF that does not apply a font of its own uses font 0.
        const uint32_t fontIndex = (xf.flags & GDW_XF_APPLY_FONT) ? xf.font : 0;
        auto* font = CellsAt<gdw_cache_font_t>(&cache->fonts, fontIndex);
        if (!font)
            return kErrFailed;
        // The font is built in one scratch record per workbook cache. The pointer handed out shows
        // this font only until the next font read in the same workbook, so copy what must last
        // longer.
        gdw_font_to_biff_font(s->workbook, font, &cache->scratch_font);
        info->font = &cache->scratch_font;
        std::memcpy(info->text_color, font->color, 4);
    }
    // Alignment needs the fill too, because fill_pattern is worked out from it below.
    if (info->flags & (XLS_READ_ALIGN | XLS_READ_FILL)) {
        auto* fill = CellsAt<gdw_cache_fill_t>(&cache->fills, xf.fill);
        if (!fill)
            return kErrFailed;
        if (info->flags & XLS_READ_FILL) {
            // A solid fill paints its foreground: that is the cell's background.
            const bool solid = fill->pattern == GDW_FILL_SOLID;
            std::memcpy(info->pattern_color, solid ? fill->bg : fill->fg, 4);
            std::memcpy(info->fill_color, solid ? fill->fg : fill->bg, 4);
        }
        if (info->flags & XLS_READ_ALIGN) {
            auto* border = CellsAt<gdw_cache_border_t>(&cache->borders, xf.border);
            if (!border)
                return kErrFailed;
            info->xf_index = ownXf;
            // The low three bits carry the horizontal alignment and the next bit the wrap:
            // alignment 2 with wrap gives 2 | 8 = 10.
            info->alignment = uint8_t(xf.halign & 0x07);
            if (xf.align_flags & GDW_XF_WRAP)
                info->alignment |= 0x08;
            if (xf.flags & GDW_XF_LOCKED)
                info->protection |= XLS_XF_LOCKED;
            // Reduced to yes or no: patterns 1 to 18 give 1, anything else gives 0.
            info->fill_pattern = fill->pattern >= 1 && fill->pattern <= 18 ? 1 : 0;
            // Top, bottom, left, right from the record's left, right, top, bottom.
            info->borders[0] = uint8_t(border->style[2]);
            info->borders[1] = uint8_t(border->style[3]);
            info->borders[2] = uint8_t(border->style[0]);
            info->borders[3] = uint8_t(border->style[1]);
            // Same order as the styles above: output side 0, the top, takes edge 2 of the record.
            static const int kSide[4] = {2, 3, 0, 1};
            for (int i = 0; i < 4; ++i) {
                std::memcpy(info->border_colors[i], border->edge[kSide[i]].argb, 4);
                // Byte 0 is the alpha, so borders are reported as opaque whatever alpha is stored.
                info->border_colors[i][0] = 0xFF;
            }
        }
    }
    return kResultOk;
}

} // namespace

// An absent cell is not an error: the info then carries the format of its row or column, with
// XLS_READ_EXISTS clear.
ResultCode gdw_read_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row, xls_read_cell_info* info,
                         const xls_locale* locale) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!info || !s || !gdw_cache_wb_get(s->workbook))
        return kErrMissingObject;
    // Held for the whole read and released on every way out.
    auto_value_t cell;
    OSTX_TRY(gdw_find_cell(sheet, col, row, &cell));
    return ReadHeldCell(sheet, cell, col, row, info, locale);
}

// Reads a cell the caller already holds, reusing the memo's format data for cells with the same
// XF. Without a memo, for an absent cell, or for a request the memo does not serve, it does the
// full read.
ResultCode gdw_read_stored_cell(xls_sheet_t* sheet, const auto_value_t& cell, uint32_t col,
                                uint32_t row, xls_read_cell_info* info, const xls_locale* locale,
                                xls_read_memo* memo) {
    if (!info)
        return kErrMissingObject;
    const uint8_t request = info->flags & 0x1F;
    if (!memo || !cell || !xls_read_memo::serves(request))
        return ReadHeldCell(sheet, cell, col, row, info, locale);
    if (!memo->holds(sheet, cell->xf)) {
        OSTX_TRY(ReadHeldCell(sheet, cell, col, row, info, locale));
        // A cell's own quote prefix hides whether its XF has one: such a read is not kept.
        if (!(cell->flags & XLS_CELL_QUOTE_PREFIX))
            memo->keep(cell->xf, *info);
        return kResultOk;
    }
    memo->give(cell->xf, request, cell, info);
    // The slot is the XF modulo kSlots, and holds() has just confirmed that it belongs to this XF.
    // It carries the protection of the XF alone, so the cell's own quote prefix is added
    // afterwards.
    info->protection = memo->protection[cell->xf % xls_read_memo::kSlots];
    if (cell->flags & XLS_CELL_QUOTE_PREFIX)
        info->protection |= XLS_XF_QUOTE_PREFIX;
    // A memo hit does not pass through ReadHeldCell, so its resets are repeated. Otherwise an info
    // record reused from cell to cell would keep the colours of an earlier read.
    info->fill_pattern = 0;
    std::memset(info->pattern_color, 255, 4);
    std::memset(info->fill_color, 255, 4);
    return kResultOk;
}

// ---- Write ----

ResultCode gdw_write_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row, xls_write_cell_info* info,
                          const xls_locale* locale) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !info)
        return kErrMissingObject;
    // Must come before the casts below: row 65536 would turn into row 0 as a uint16_t.
    if (col >= kCellsEngineCols || row >= kCellsEngineRows)
        return kErrBadArgument;
    xls_file* wb = s->workbook;
    gdw_wb_cache_t* cache = gdw_cache_wb_get(wb);
    if (!cache)
        return kErrMissingObject;
    // Checked before anything changes: a cell never holds an XF the workbook does not have.
    if ((info->flags & XLS_WRITE_XF) && info->xf >= cache->cell_xfs.count)
        return kErrFailed;
    const bool writeValue = info->flags & XLS_WRITE_VALUE;
    xls_value_t* value = &info->value;
    // Noted now because info->value is emptied once the cell has taken it over, and the linking
    // step still needs the answer.
    const bool newParsed = writeValue && CellsIsParsedFormula(*value);
    // Set by the cycle test. When true, the step-by-step updates of the dependency list are
    // skipped, and dep_init_master runs once the new formula is stored.
    bool rebuild = false;
    if (newParsed) {
        // The shift and the bounds check edit the caller's expression in place, before the cycle
        // test can refuse the write. Passing the same info again with the shift flag would shift
        // it twice.
        xls_packed_expr_t* expr = &value->formula.expr;
        if (info->flags & XLS_WRITE_SHIFT_REFS)
            gdw_shift_relative_refs(expr, info->col_offset, info->row_offset);
        // Out-of-sheet references become #REF! before the cycle test, which would otherwise
        // see them wrapped round onto other cells.
        gdw_check_expr_bounds(wb, xls_apos{uint16_t(row), uint8_t(col)}, expr);
        bool circular = false;
        OSTX_TRY(dep_check_for_circle(wb, xls_apos_sheet{sheet, {uint16_t(row), uint8_t(col)}},
                                      value, &circular, &rebuild));
        if (circular)
            return kErrCircularReference;
    }

    auto_value_t cell;
    uint32_t pos = 0;
    bool inserted = false;
    // No value is passed, because an array formula must be refused and an old formula unlinked
    // before the value is replaced.
    OSTX_TRY(gdw_find_or_insert_cell(sheet, col, row, nullptr, &pos, &cell, &inserted));
    // Marks a cell that is new or has just lost its formula's entry in the list, and so must be
    // linked to the formulas that refer to it. A new parsed formula clears it again by entering
    // the list itself.
    bool needsLink = false;
    if (inserted) {
        if (!rebuild)
            OSTX_TRY(dep_cell_inserted(wb, sheet, pos));
        needsLink = true;
    }

    if (writeValue) {
        if (expr_is_array(&cell->value))
            return kErrArrayFormulaCell;
        if (CellsIsParsedFormula(cell->value)) {
            // The shared group is broken up first, so that the other cells keep their formulas.
            // The old expression then leaves the list while the cell still holds it, since
            // cell.set replaces it.
            OSTX_TRY(gdw_break_shared_formula(sheet, col, row));
            if (!rebuild)
                OSTX_TRY(dep_remove_expression_from_list(wb, sheet, cell.get()));
            needsLink = true;
        }
        cell.set(value);
        xls_value_empty(value); // the cell owns it now
        const xls_value_t& stored = cell->value;
        const bool text = stored.kind == XLS_VALUE_PLAIN && stored.basic.kind == XLS_BASIC_STRING;
        // The prefix flag is rewritten with each value: a number written over prefixed text clears
        // it, even if the caller asked for the prefix.
        if (text && (info->flags & XLS_WRITE_QUOTE_PREFIX))
            cell->flags |= XLS_CELL_QUOTE_PREFIX;
        else
            cell->flags &= uint8_t(~XLS_CELL_QUOTE_PREFIX);
        if (newParsed) {
            if (rebuild)
                OSTX_TRY(dep_init_master(wb));
            else
                OSTX_TRY(dep_insert_expression_into_list(wb, sheet, cell.get(), pos));
            needsLink = false;
        }
    }
    if (needsLink)
        OSTX_TRY(dep_link_cell_to_first_parent_expr(wb, sheet, cell.get()));
    const uint16_t* proposed = nullptr;
    {
        xls_cell_ptr ptr;
        ptr.sheet = sheet;
        ptr.cell = cell;
        // Runs for a write of the format alone as well. It may return a number format that suits
        // the result.
        OSTX_TRY(dep_recalc(&ptr, &proposed, locale));
    }

    // The XF goes in before the number format, which is read from the cell, changed and written
    // back below. In the other order the new XF would overwrite it.
    if (info->flags & XLS_WRITE_XF) {
        cell->xf = info->xf;
        gdw_cell_mark_changed(cell.get());
    }
    // A format the result suggests belongs to a value written now; a write of the XF alone (an
    // undo giving a formula cell its format back) keeps the number format that XF has.
    if (!writeValue)
        proposed = nullptr;
    if (proposed || (info->flags & XLS_WRITE_NUMFMT)) {
        // A format proposed by the result wins over the one requested. Without any text, the
        // caller's numfmt_id is used as given.
        const uint16_t* text = proposed ? proposed : info->numfmt;
        uint32_t id = info->numfmt_id;
        if (text)
            OSTX_TRY(gdw_cache_set_num_format(wb, &id, text));
        gdw_cache_xf_t xf;
        OSTX_TRY(gdw_get_cell_xf(sheet, col, row, &xf));
        xf.numfmt_id = id;
        xf.flags2 |= GDW_XF_APPLY_NUMFMT;
        OSTX_TRY(gdw_set_cell_xf(sheet, col, row, &xf));
    }
    return kResultOk;
}

// ---- Clear ----

ResultCode gdw_cell_locked(xls_sheet_t* sheet, uint32_t col, uint32_t row, bool* out) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !out)
        return kErrMissingObject;
    *out = false;
    if (!s->is_protected)
        return kResultOk;
    gdw_cache_xf_t xf;
    OSTX_TRY(gdw_get_cell_xf(sheet, col, row, &xf));
    *out = (xf.flags & GDW_XF_LOCKED) != 0;
    return kResultOk;
}

// Empties the value but leaves the cell in the cache, so its format lasts unless reset_format is
// set. The unsupported-formula and lock tests come before the lookup, so even an empty place can
// be refused. Past them, clearing an absent cell succeeds and does nothing.
ResultCode gdw_clear_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row, const xls_locale* locale,
                          bool reset_format, bool recalc) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return kErrMissingObject;
    xls_file* wb = s->workbook;
    // The count is for the whole workbook, so a single unsupported formula stops the clearing of
    // any cell in it. It starts at 0, so a call that sets nothing does not block the clear.
    uint32_t unsupported = 0;
    (void)gdw_unsupported_cells(wb, &unsupported); // only the count is wanted
    if (unsupported)
        return kErrUnsupportedFormula;
    bool locked = false;
    OSTX_TRY(gdw_cell_locked(sheet, col, row, &locked));
    if (locked)
        return kErrLockedCell;
    auto_value_t cell;
    OSTX_TRY(gdw_find_cell(sheet, col, row, &cell));
    if (!cell)
        return kResultOk;
    if (expr_is_array(&cell->value))
        return kErrArrayFormulaCell;
    // Taken before cell.set empties the value, because the link step at the end depends on what
    // the cell held.
    const bool wasParsed = CellsIsParsedFormula(cell->value);
    if (wasParsed) {
        OSTX_TRY(gdw_break_shared_formula(sheet, col, row));
        OSTX_TRY(dep_remove_expression_from_list(wb, sheet, cell.get()));
    }
    cell.set();
    cell->flags &= uint8_t(~XLS_CELL_QUOTE_PREFIX);
    if (reset_format) {
        // Gives the cell the XF an insert at this place would start with, including the fall to 0
        // for an index that does not fit in 16 bits.
        const uint32_t xf = gdw_get_cell_fallback_xf(sheet, col, row);
        cell->xf = uint16_t(xf <= 0xFFFF ? xf : 0);
        gdw_cell_mark_changed(cell.get());
    }
    // The cell has lost its own formula but others may still refer to it, so it is linked to them
    // before the recalculation starts from it.
    if (wasParsed)
        OSTX_TRY(dep_link_cell_to_first_parent_expr(wb, sheet, cell.get()));
    if (recalc) {
        xls_cell_ptr ptr;
        ptr.sheet = sheet;
        ptr.cell = cell;
        // An emptied cell has no result to suggest a number format for, so none is asked for.
        OSTX_TRY(dep_recalc(&ptr, nullptr, locale));
    }
    return kResultOk;
}
