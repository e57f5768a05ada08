/*
 * Rewrites the references in parsed formulas when rows or columns are inserted or deleted or a
 * sheet is deleted, and finds out whether a formula refers to a sheet. A walk first turns the
 * packed nodes into a checked list (RefCollect), then handles them one by one and recurses only
 * into nested expressions. xls_fix_formula_references tests the whole formula before it changes a
 * node and refuses shared formulas, which xls_break_shared_formula must first turn into standalone
 * ones. Further functions turn relative references that a move takes off the grid into errors and
 * choose the format of inserted cells.
 */
#include "sheet/formats/xls-ref-adjust.h"

#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/cell-format.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-format-ops.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Both limits have all their low bits set (0xFFFF and 0xFF), which is what lets relative sums be
// wrapped with a bitwise and.
constexpr int32_t kLastRow = 65535;
constexpr int32_t kLastCol = 255;

// Relies on the order of the enum: every op up to XLS_OP_CONCAT counts as having two children, so
// a new op placed before it would be walked as binary.
bool RefBinary(xls_expr_op_t op) {
    return op <= XLS_OP_CONCAT || op == XLS_OP_RANGE || op == XLS_OP_ISECT;
}

bool RefUnary(xls_expr_op_t op) {
    return op == XLS_OP_UMINUS || op == XLS_OP_UPLUS || op == XLS_OP_PERCENT;
}

// An area has no op of its own; it is a constant whose value is a range, and one without a range
// object does not count.
bool RefIsArea(const xls_expr_t* node) {
    return node->op == XLS_OP_CONSTANT && node->u.value.kind == XLS_VALUE_RANGE &&
           node->u.value.range;
}

// A sheet pointer can also be null (no sheet named) or one of two markers that are not sheets, so
// this is asked before a pointer is treated as a sheet.
bool RefRealSheet(const xls_sheet_t* sheet) {
    return sheet && sheet != XLS_SHEET_DELETED && sheet != XLS_SHEET_WORKBOOK;
}

// The nodes under root (root included), each once, every child checked to lie below its parent;
// false for a malformed tree. An explicit stack: trees come from files.
bool RefCollect(const xls_packed_expr_t* packed, const xls_expr_t* root,
                std::vector<uint16_t>* out) {
    if (!packed || (packed->flags & XLS_EXPR_UNPARSED) || !packed->nodes || packed->count == 0)
        return false;
    // Children stand before their parents in the array, so without a given root the last node is
    // the top of the tree.
    uint16_t top = uint16_t(packed->count - 1);
    if (root) {
        if (root < packed->nodes || root >= packed->nodes + packed->count)
            return false;
        top = uint16_t(root - packed->nodes);
    }
    // Marks up to top are enough, because no node below it can have a higher index.
    std::vector<bool> seen(size_t(top) + 1, false);
    std::vector<uint16_t> stack{top};
    while (!stack.empty()) {
        const uint16_t at = stack.back();
        stack.pop_back();
        if (seen[at])
            continue;
        seen[at] = true;
        out->push_back(at);
        const xls_expr_t* node = &packed->nodes[at];
        auto child = [&](uint16_t index) {
            // One comparison does two jobs: an index below its parent's is inside the array,
            // because the parent is, and it cannot lead back to an ancestor, so the walk ends.
            if (index >= at)
                return false;
            stack.push_back(index);
            return true;
        };
        if (RefBinary(node->op)) {
            if (!child(node->u.binary.left) || !child(node->u.binary.right))
                return false;
        } else if (RefUnary(node->op)) {
            if (!child(node->u.unary.operand))
                return false;
        } else if (node->op == XLS_OP_FUNC) {
            const int32_t n = node->u.func.count;
            // Up to kXlsExprInlineParams parameters lie in the node itself; a longer list is a
            // separate array, which must then exist.
            if (n < 0 || (n > kXlsExprInlineParams && !node->u.func.params))
                return false;
            for (int32_t i = 0; i < n; ++i)
                if (!child(n <= kXlsExprInlineParams ? node->u.func.inline_params[i]
                                                     : node->u.func.params[i]))
                    return false;
        } else if (node->op > XLS_OP_UNKNOWN) {
            // Ops not handled above and not beyond XLS_OP_UNKNOWN are leaves here. The expressions
            // behind arrays, names and shared formulas are trees of their own, which the callers
            // walk if they need them.
            return false;
        }
    }
    return true;
}

bool RefRows(uint32_t kind) {
    return kind == XLS_EDIT_INSERT_ROWS || kind == XLS_EDIT_DELETE_ROWS;
}

bool RefInsert(uint32_t kind) {
    return kind == XLS_EDIT_INSERT_ROWS || kind == XLS_EDIT_INSERT_COLS;
}

// One coordinate of a reference along the edit: the field, its relative flag, the formula's own
// coordinate and the grid's last index, which relative sums wrap in.
struct RefAxis {
    int32_t* value;
    bool relative;
    int32_t base;
    int32_t last;

    // A relative field is an offset from the formula's cell, and the sum wraps round the grid: a
    // formula in row 2 with offset -5 means (2 - 5) & 65535 = row 65533. The unsigned sum keeps
    // the wrap well defined.
    int32_t Absolute() const {
        return relative ? int32_t((uint32_t(base) + uint32_t(*value)) & uint32_t(last)) : *value;
    }
    // The field keeps its form: a relative one is stored as an offset again, so Absolute gives the
    // same index back for any index on the grid.
    void SetAbsolute(int32_t at) { *value = relative ? at - base : at; }
};

// The kind of edit picks the coordinate that can change; the other one is left alone. Without a
// position the base is 0, so a relative field is read as it stands.
RefAxis RefAxisOf(xls_cell_ref_t* ref, const xls_ref_edit_t* request) {
    const xls_apos pos = request->position ? request->position->pos : xls_apos{0, 0};
    if (RefRows(request->kind))
        return {&ref->row, ref->row_rel != 0, pos.row, kLastRow};
    return {&ref->col, ref->col_rel != 0, pos.col, kLastCol};
}

xls_sheet_t* RefFormulaSheet(const xls_ref_edit_t* request) {
    return request->position ? request->position->sheet : nullptr;
}

// Whether the reference's target lies on the edited sheet (named, or implied by the formula's).
bool RefOnEditedSheet(const xls_cell_ref_t* ref, const xls_ref_edit_t* request) {
    return ref->sheet ? ref->sheet == request->sheet : RefFormulaSheet(request) == request->sheet;
}

void RefSetError(xls_expr_t* node) {
    expr_replace_with_ref_err(node);
}

// The error keeps the form of the area: one that names sheets still names them afterwards, so that
// a later sheet deletion can find it (RefFixBadAreaForSheetDelete). The sheets are taken out first
// because the replacement overwrites the node they are reached through.
void RefAreaError(xls_expr_t* node) {
    const xls_range_ref_t* range = node->u.value.range;
    xls_sheet_t* first = range->first.sheet;
    xls_sheet_t* last = range->last.sheet ? range->last.sheet : first;
    if (first)
        expr_replace_with_area_3d_err(node, first, last);
    else
        expr_replace_with_area_err(node);
}

// The position of a sheet in the order the request sees: the old list for a sheet deletion.
int32_t RefSheetOrder(const xls_ref_edit_t* request, const xls_sheet_t* sheet) {
    if (request && request->kind == XLS_EDIT_DELETE_SHEET && request->old_sheets) {
        for (uint32_t i = 0; i < request->old_sheet_count; ++i)
            if (request->old_sheets[i] == sheet)
                return int32_t(i);
        return -1;
    }
    return xls_sheet_index(sheet);
}

xls_file* RefWorkbook(const xls_ref_edit_t* request) {
    return request->sheet ? xls_wb_from_sheet(request->sheet) : nullptr;
}

// The deleted sheet's own EXTERNSHEET entry now names the deleted marker, so that references
// written through it show #REF!.
void RefMarkEntryDeleted(xls_file* wb, xls_sheet_t* sheet) {
    uint16_t index = 0;
    // The entry looked for has this sheet at both ends, so entries for ranges of several sheets
    // are not touched. Finding none is no failure; there is then nothing to mark.
    if (!wb || wb->form != XLS_FORM_BIFF ||
        xls_externsheet_refindex(wb, sheet, sheet, &index) != kResultOk ||
        index >= wb->externsheet_info.count)
        return;
    wb->externsheets[index].first = XLS_SHEET_DELETED;
    wb->externsheets[index].last = XLS_SHEET_DELETED;
    wb->externsheets_changed = 1;
}

void RefFixCellForSheetDelete(const xls_ref_edit_t* request, xls_expr_t* node) {
    xls_cell_ref_t* ref = &node->u.cellref;
    // A reference without a sheet has a null here and is left alone: it means the formula's own
    // sheet.
    if (ref->sheet != request->sheet)
        return;
    RefMarkEntryDeleted(RefWorkbook(request), request->sheet);
    // Written as a deleted reference (tRefErr): a 3-D reference through an entry naming no
    // sheet is read by other programs as some other sheet's cell, or not at all.
    ref->sheet = XLS_SHEET_DELETED;
    expr_replace_with_ref_err(node);
}

// A deleted reference naming the deleted sheet: a range of sheets loses that end as an area
// does; one naming that sheet alone keeps no sheet (the plain form, which needs no
// EXTERNSHEET entry and which every reader shows as #REF!).
void RefFixBadAreaForSheetDelete(const xls_ref_edit_t* request, xls_expr_t* node) {
    xls_sheet_t* first = node->u.bad_area3d.first;
    xls_sheet_t* last = node->u.bad_area3d.last;
    if (request->sheet != first && request->sheet != last)
        return;
    // Stays null when both ends are the deleted sheet or no old list was given, and the node then
    // takes the plain form below.
    xls_sheet_t* next = nullptr;
    if (first != last && request->old_sheets) {
        const int32_t at = RefSheetOrder(request, request->sheet);
        const int32_t inward = at + (request->sheet == first ? 1 : -1);
        if (at >= 0 && inward >= 0 && uint32_t(inward) < request->old_sheet_count)
            next = request->old_sheets[inward];
    }
    if (next && RefRealSheet(next)) {
        (request->sheet == first ? node->u.bad_area3d.first : node->u.bad_area3d.last) = next;
        return;
    }
    // The replacement rewrites the node, so this field is carried across it by hand.
    const uint8_t cell = node->u.bad_area3d.cell;
    expr_replace_with_area_err(node);
    node->u.bad_area3d.cell = cell;
}

void RefFixAreaForSheetDelete(const xls_ref_edit_t* request, xls_expr_t* node) {
    xls_range_ref_t* range = node->u.value.range;
    xls_sheet_t* first = range->first.sheet;
    xls_sheet_t* last = range->last.sheet ? range->last.sheet : first;
    // An area that names no sheet, or already names a marker, has no end to lose.
    if (!RefRealSheet(first) || !RefRealSheet(last))
        return;
    // When the deleted sheet lies between the two ends, both ends still stand and the node needs
    // no change.
    if (request->sheet != first && request->sheet != last)
        return;
    if (first == last) {
        range->first.sheet = XLS_SHEET_DELETED;
        range->last.sheet = XLS_SHEET_DELETED;
        expr_replace_with_ref_err(node);
        return;
    }
    // The range loses its deleted end: the sheet next to it inwards, in the old order.
    const int32_t at = RefSheetOrder(request, request->sheet);
    // With the old order A, B, C, D, the range B:D becomes C:D when B goes and B:C when D goes;
    // B:C without B becomes C:C.
    const int32_t step = request->sheet == first ? 1 : -1;
    const int32_t inward = at + step;
    xls_sheet_t* next = nullptr;
    if (request->old_sheets && at >= 0 && inward >= 0 &&
        uint32_t(inward) < request->old_sheet_count)
        next = request->old_sheets[inward];
    // Without an old list, or with no neighbour inside it, no new end can be named, so the whole
    // reference is given up.
    if (!next) {
        range->first.sheet = XLS_SHEET_DELETED;
        range->last.sheet = XLS_SHEET_DELETED;
        expr_replace_with_ref_err(node);
        return;
    }
    if (request->sheet == first)
        range->first.sheet = next;
    else
        range->last.sheet = next;
}

void RefFixCell(const xls_ref_edit_t* request, xls_expr_t* node) {
    xls_cell_ref_t* ref = &node->u.cellref;
    if (ref->sheet == XLS_SHEET_DELETED)
        return;
    if (RefOnEditedSheet(ref, request)) {
        const RefAxis axis = RefAxisOf(ref, request);
        const int64_t at = axis.Absolute();
        const int64_t first = request->first;
        const int64_t count = request->count;
        // Lost means that the target has no place after the edit: pushed past the last index, or
        // inside the deleted band. Inserting 10 rows at row 100 loses a target in row 65530, which
        // would land on 65540, but not one in row 65525, which lands exactly on 65535.
        const bool lost = RefInsert(request->kind) ? at >= first && at + count > axis.last
                                                   : at >= first && at < first + count;
        if (lost) {
            RefSetError(node);
            return;
        }
    }
    // A reference to another sheet gets here too: its target stays, but its relative offset may
    // have to make up for the formula's own move.
    xls_adjust_cell_reference(ref, request);
}

void RefFixArea(const xls_ref_edit_t* request, xls_expr_t* node) {
    xls_range_ref_t* range = node->u.value.range;
    if (range->first.sheet == XLS_SHEET_DELETED)
        return;
    xls_file* wb = RefWorkbook(request);
    // The cells of this area do not move, so nothing can be lost or clipped; the corners are
    // adjusted only because the formula itself may move.
    if (!xls_sheet_in_range(wb, request->sheet, range->first.sheet, range->last.sheet,
                            RefFormulaSheet(request))) {
        xls_adjust_cell_reference(&range->first, request);
        xls_adjust_cell_reference(&range->last, request);
        return;
    }
    RefAxis a = RefAxisOf(&range->first, request);
    RefAxis c = RefAxisOf(&range->last, request);
    const int32_t av = a.Absolute();
    const int32_t cv = c.Absolute();
    // Whole columns do not change with rows, whole rows not with columns.
    if (std::min(av, cv) == 0 && std::max(av, cv) == a.last)
        return;
    const int32_t first = int32_t(request->first);
    // The cap is the number of rows on the grid, so a larger count would have no other effect, and
    // sums with a coordinate stay within 32 bits.
    const int32_t count = int32_t(std::min<uint32_t>(request->count, 0x10000));
    if (RefInsert(request->kind)) {
        const bool aOff = av >= first && av + count > a.last;
        const bool cOff = cv >= first && cv + count > a.last;
        if (aOff && cOff) {
            RefAreaError(node);
            return;
        }
        // A corner pushed off the grid stops where the move puts it on the last index.
        const int32_t stop = a.last - count >= first ? a.last - count : first - 1;
        // Inserting 10 rows at row 100 sets a corner in row 65530 back to 65525, and the
        // adjustment below then moves it to 65535. When the count leaves no such row at or after
        // the band's start, the corner goes to first - 1, which the adjustment leaves in place.
        if (aOff)
            a.SetAbsolute(stop);
        if (cOff)
            c.SetAbsolute(stop);
    } else {
        // Deleting rows 10 to 14 turns the area 5 to 12 into 5 to 9. For the area 12 to 20 the
        // first corner is put on row 15, and the adjustment then gives 10 to 15, the same six
        // rows. The corners may be stored in either order, so each comparison of av with cv finds
        // out on which side of the band the rest of the area lies.
        const bool aIn = av >= first && av < first + count;
        const bool cIn = cv >= first && cv < first + count;
        if (aIn && cIn) {
            RefAreaError(node);
            return;
        }
        // A corner inside the band goes to the band's edge on the area's side: the first index
        // after the band (which then moves up onto the band's start) or the one before it (which
        // stays), so the area keeps exactly its cells outside the band. Moving a corner onto
        // the band's own first index instead would drag a relative corner of a formula below
        // the band along with the formula.
        if (aIn)
            a.SetAbsolute(av <= cv ? first + count : first - 1);
        if (cIn)
            c.SetAbsolute(cv >= av ? first - 1 : first + count);
    }
    xls_adjust_cell_reference(&range->first, request);
    xls_adjust_cell_reference(&range->last, request);
}

// Declared ahead because this function and RefRefused call each other for nested arrays.
bool RefHasShared(const xls_packed_expr_t* packed, const std::vector<uint16_t>& nodes, int depth);

// Whether the tree (with the array expressions under it) holds what the walk cannot adjust.
bool RefRefused(const xls_packed_expr_t* packed, const xls_expr_t* root, int depth) {
    // RefFix has no depth limit of its own. It depends on this check having passed over the same
    // trees first, as xls_fix_formula_references arranges.
    if (depth > kXlsExprMaxNesting)
        return true;
    std::vector<uint16_t> nodes;
    if (!RefCollect(packed, root, &nodes))
        return true;
    return RefHasShared(packed, nodes, depth);
}

bool RefHasShared(const xls_packed_expr_t* packed, const std::vector<uint16_t>& nodes, int depth) {
    for (uint16_t index : nodes) {
        const xls_expr_t* node = &packed->nodes[index];
        // The expression behind this node belongs to a record that other cells use as well, so it
        // cannot be rewritten for one formula alone.
        if (node->op == XLS_OP_SHARED)
            return true;
        if (node->op == XLS_OP_ARRAY && xls_is_parsed_expr(&node->nested) &&
            RefRefused(&node->nested, nullptr, depth + 1))
            return true;
    }
    return false;
}

ResultCode RefFix(const xls_ref_edit_t* request, xls_packed_expr_t* packed, xls_expr_t* root,
                  int depth) {
    std::vector<uint16_t> nodes;
    if (!RefCollect(packed, root, &nodes))
        return kErrFailed;
    // The list holds indexes gathered beforehand and the nodes are replaced in place, so turning
    // one into an error does not disturb the rest of the walk.
    for (uint16_t index : nodes) {
        xls_expr_t* node = &packed->nodes[index];
        if (node->op == XLS_OP_CELLREF) {
            if (request->kind == XLS_EDIT_DELETE_SHEET)
                RefFixCellForSheetDelete(request, node);
            else
                RefFixCell(request, node);
        } else if (RefIsArea(node)) {
            if (request->kind == XLS_EDIT_DELETE_SHEET)
                RefFixAreaForSheetDelete(request, node);
            else
                RefFixArea(request, node);
        } else if (node->op == XLS_OP_BAD_AREA3D) {
            // Edits of rows and columns pass over a deleted reference: it has no coordinates left
            // to move, only sheets.
            if (request->kind == XLS_EDIT_DELETE_SHEET)
                RefFixBadAreaForSheetDelete(request, node);
        } else if (node->op == XLS_OP_ARRAY && xls_is_parsed_expr(&node->nested)) {
            OSTX_TRY(RefFix(request, &node->nested, nullptr, depth + 1));
        }
    }
    return kResultOk;
}

// Searches a formula, and the arrays, names and shared formulas it leads to, for one sheet. The
// sheet's place in the order is worked out once, up front. Expressions already entered are kept in
// seen, so names that lead back to each other cannot loop. A tree that is malformed or nested too
// deeply answers true, so that a doubtful formula counts as referring to the sheet.
struct RefRefersWalk {
    const xls_ref_edit_t* request;
    const xls_sheet_t* sheet;
    int32_t order;
    std::vector<const xls_packed_expr_t*> seen;

    bool Spans(const xls_range_ref_t* range) const {
        const xls_sheet_t* first = range->first.sheet;
        const xls_sheet_t* last = range->last.sheet ? range->last.sheet : first;
        if (!RefRealSheet(first) || !RefRealSheet(last))
            return false;
        // The ends are compared by pointer first, so a match there does not depend on the sheet
        // being found in the order.
        if (first == sheet || last == sheet)
            return true;
        const int32_t a = RefSheetOrder(request, first);
        const int32_t b = RefSheetOrder(request, last);
        // The ends may stand in either order, hence min and max; a sheet not found in the list has
        // a negative place and matches nothing.
        return order >= 0 && a >= 0 && b >= 0 && std::min(a, b) <= order && order <= std::max(a, b);
    }

    bool Nested(const xls_packed_expr_t* packed, int depth) {
        if (!packed || !xls_is_parsed_expr(packed))
            return false;
        // False is right for an expression seen before: had its first visit found the sheet, the
        // search would have ended, and if that visit is still going on it will give the answer
        // itself.
        if (std::find(seen.begin(), seen.end(), packed) != seen.end())
            return false;
        seen.push_back(packed);
        return Walk(packed, nullptr, depth + 1);
    }

    bool Walk(const xls_packed_expr_t* packed, const xls_expr_t* root, int depth) {
        if (depth > kXlsExprMaxNesting)
            return true;
        std::vector<uint16_t> nodes;
        if (!RefCollect(packed, root, &nodes))
            return true;
        for (uint16_t index : nodes) {
            const xls_expr_t* node = &packed->nodes[index];
            switch (node->op) {
            case XLS_OP_CELLREF:
                // Only a sheet named in the reference counts; one implied by the formula's own
                // place is null here and does not match.
                if (node->u.cellref.sheet == sheet)
                    return true;
                break;
            case XLS_OP_CONSTANT:
                if (RefIsArea(node) && Spans(node->u.value.range))
                    return true;
                break;
            case XLS_OP_BAD_AREA3D:
                // A deleted reference names its sheets only: what matters is that one goes.
                if (request && request->kind == XLS_EDIT_DELETE_SHEET &&
                    (node->u.bad_area3d.first == sheet || node->u.bad_area3d.last == sheet))
                    return true;
                break;
            case XLS_OP_ARRAY:
                if (Nested(&node->nested, depth))
                    return true;
                break;
            case XLS_OP_NAME:
                // Unlike RefFix, the search follows names and shared formulas, because it only
                // reads them.
                if (Nested(expr_name_expr(node), depth))
                    return true;
                break;
            case XLS_OP_SHARED:
                if (Nested(expr_shared_expr(node), depth))
                    return true;
                break;
            default:
                break;
            }
        }
        return false;
    }
};

// Whether a relative coordinate of a formula at base, moved by delta, leaves 0..last.
bool RefFallsOff(const xls_cell_ref_t* ref, bool rows, int32_t base, int32_t delta) {
    const bool relative = rows ? ref->row_rel != 0 : ref->col_rel != 0;
    // An absolute coordinate stays where it is when the formula moves, so it cannot leave the
    // grid.
    if (!relative || delta == 0)
        return false;
    const int32_t last = rows ? kLastRow : kLastCol;
    const int32_t offset = rows ? ref->row : ref->col;
    // The present target is wrapped as RefAxis::Absolute does it, but the moved one is not, which
    // is how leaving the grid shows. A formula in row 5 with offset -3 means row 2; moved up 4
    // rows it would mean row -2 and is reported.
    const int64_t now = (uint32_t(base) + uint32_t(offset)) & uint32_t(last);
    const int64_t moved = now + delta;
    return moved < 0 || moved > last;
}

ResultCode RefInvalidate(xls_apos from, int32_t rows, int32_t cols, xls_packed_expr_t* packed,
                         xls_expr_t* root, int depth) {
    if (depth > kXlsExprMaxNesting)
        return kErrFailed;
    std::vector<uint16_t> nodes;
    if (!RefCollect(packed, root, &nodes))
        return kErrFailed;
    auto off = [&](const xls_cell_ref_t* ref, const xls_cell_ref_t* flags) {
        xls_cell_ref_t probe = *ref;
        probe.row_rel = flags->row_rel;
        probe.col_rel = flags->col_rel;
        return RefFallsOff(&probe, true, from.row, rows) ||
               RefFallsOff(&probe, false, from.col, cols);
    };
    for (uint16_t index : nodes) {
        xls_expr_t* node = &packed->nodes[index];
        if (node->op == XLS_OP_CELLREF) {
            const xls_cell_ref_t* ref = &node->u.cellref;
            // One coordinate off the grid, row or column, is enough to turn the whole reference
            // into an error. References already marked as deleted are passed over.
            if (ref->sheet != XLS_SHEET_DELETED && off(ref, ref))
                RefSetError(node);
        } else if (RefIsArea(node)) {
            const xls_range_ref_t* range = node->u.value.range;
            if (range->first.sheet != XLS_SHEET_DELETED &&
                (off(&range->first, &range->first) || off(&range->last, &range->first)))
                RefAreaError(node);
        } else if (node->op == XLS_OP_ARRAY && xls_is_parsed_expr(&node->nested)) {
            OSTX_TRY(RefInvalidate(from, rows, cols, &node->nested, nullptr, depth + 1));
        }
    }
    return kResultOk;
}

// The four line styles of an XF: left, right, top, bottom.
uint32_t RefBorderStyles(const biff_xf& xf) {
    return xf.border1 & 0xFFFFu;
}

} // namespace

ResultCode xls_fix_formula_references(const xls_ref_edit_t* request, xls_packed_expr_t* packed,
                                      xls_expr_t* node) {
    if (!request || !packed)
        return kErrMissingObject;
    // Counts on XLS_EDIT_DELETE_COLS being the highest kind; a kind added after it would be
    // refused here and ignored by xls_adjust_cell_reference.
    if (request->kind > XLS_EDIT_DELETE_COLS)
        return kErrBadArgument;
    try {
        // A pass that only reads: malformed trees, shared formulas and excessive nesting are found
        // before the first node changes, so a refused formula keeps all its references.
        if (RefRefused(packed, node, 0))
            return kErrFailed;
        return RefFix(request, packed, node, 0);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

// Shifts one reference for an edit of rows or columns and makes no errors itself; RefFixCell and
// RefFixArea sort out lost targets before they call it. The request's position has to be the
// formula's place before the edit, because relative targets are worked out from it.
void xls_adjust_cell_reference(xls_cell_ref_t* ref, const xls_ref_edit_t* request) {
    if (!ref || !request || request->kind == XLS_EDIT_DELETE_SHEET ||
        request->kind > XLS_EDIT_DELETE_COLS || ref->sheet == XLS_SHEET_DELETED)
        return;
    const RefAxis axis = RefAxisOf(ref, request);
    const int64_t at = axis.Absolute();
    const int64_t first = request->first;
    const int64_t count = request->count;
    const bool insert = RefInsert(request->kind);
    // How far a target at or after the band's start moves.
    const int64_t move = insert ? count : -std::min(at - first + 1, count);
    // In a deletion a target inside the band goes to the index before it, one behind the band
    // moves by the full count. With first 10 and count 5, row 12 moves by -3 to row 9 and row 20
    // by -5 to row 15.
    const bool targetMoves = RefOnEditedSheet(ref, request) && at >= first;
    // The formula can move only if it is on the edited sheet. Otherwise just the target's move
    // counts, for relative and absolute fields alike, and only when the reference names the edited
    // sheet.
    if (RefFormulaSheet(request) == request->sheet) {
        // The formula itself moves when it lies at or after the band's start: a relative
        // coordinate then moves with it, and only a target that stays needs its offset turned.
        const bool formulaMoves = axis.base >= first;
        // Take 3 rows inserted at row 10 and a formula in row 20. Pointing at row 5 it holds -15;
        // it lands in row 23 while the target stays, so the offset becomes -18. Pointing at row 15
        // it holds -5, both move by 3, and the offset is right as it is.
        if (!targetMoves) {
            if (axis.relative && formulaMoves)
                *axis.value += int32_t(insert ? -count : count);
        } else if (!(axis.relative && formulaMoves)) {
            *axis.value += int32_t(move);
        }
    } else if (ref->sheet == request->sheet && at >= first) {
        *axis.value += int32_t(move);
    }
}

bool xls_sheet_in_range(xls_file* wb, const xls_sheet_t* sheet, const xls_sheet_t* first,
                        const xls_sheet_t* last, const xls_sheet_t* formula_sheet) {
    (void)wb;
    if (first == XLS_SHEET_DELETED || first == XLS_SHEET_WORKBOOK)
        return false;
    // A reference without a sheet means the sheet the formula is on.
    if (!first)
        return sheet == formula_sheet;
    if (!last)
        last = first;
    if (sheet == first || sheet == last)
        return true;
    // Only a sheet other than the two ends gets this far. A negative index, for a sheet not found,
    // makes the answer false.
    const int32_t index = xls_sheet_index(sheet);
    const int32_t a = xls_sheet_index(first);
    const int32_t b = xls_sheet_index(last);
    return index >= 0 && a >= 0 && b >= 0 && a <= index && index <= b;
}

bool xls_expr_refers_to_sheet(const xls_ref_edit_t* request, const xls_packed_expr_t* packed,
                              const xls_expr_t* node, const xls_sheet_t* sheet) {
    // An expression that was never parsed answers false, while a parsed one whose nodes turn out
    // malformed answers true inside the walk.
    if (!packed || !xls_is_parsed_expr(packed) || !RefRealSheet(sheet))
        return false;
    try {
        // The formula itself is entered as seen from the start, so a nested expression leading
        // back to it is not walked again.
        RefRefersWalk walk{request, sheet, RefSheetOrder(request, sheet), {packed}};
        return walk.Walk(packed, node, 0);
    } catch (const std::bad_alloc&) {
        return true;
    }
}

// The position is where the formula stands before the move, rows and cols how far it goes. Offsets
// that stay on the grid are not changed, since they move along with the formula.
ResultCode xls_invalidate_moved_references(xls_file* wb, xls_apos from, int32_t rows, int32_t cols,
                                           xls_packed_expr_t* packed, xls_expr_t* node) {
    (void)wb;
    if (!packed)
        return kErrMissingObject;
    try {
        // Checked whole first, so that a malformed tree changes nothing.
        std::vector<uint16_t> nodes;
        if (!RefCollect(packed, node, &nodes))
            return kErrFailed;
        return RefInvalidate(from, rows, cols, packed, node, 0);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

// Chooses the format for cells inserted between this cell and the next one, below it for rows and
// to its right for columns: the cell's own format, less the border lines the next cell does not
// share.
ResultCode xls_insertion_xf(const xls_ref_edit_t* request, const xls_cell_t* cell, uint16_t* xf) {
    if (!request || !cell || !xf)
        return kErrMissingObject;
    if (request->kind != XLS_EDIT_INSERT_ROWS && request->kind != XLS_EDIT_INSERT_COLS)
        return kErrBadArgument;
    xls_sheet_t* sheet = request->sheet;
    xls_file* wb = xls_wb_from_sheet(sheet);
    if (!wb)
        return kErrMissingObject;
    const bool rows = request->kind == XLS_EDIT_INSERT_ROWS;
    biff_xf own{}, next{};
    OSTX_TRY(xls_get_parent_xf(sheet, cell->xf, cell->col, cell->row, &own));
    const uint32_t nextCol = rows ? cell->col : cell->col + 1;
    const uint32_t nextRow = rows ? cell->row + 1 : cell->row;
    // In the last row or column there is no next cell to compare with, so the cell's own format is
    // used unchanged.
    if (nextCol > uint32_t(kLastCol) || nextRow > uint32_t(kLastRow)) {
        *xf = cell->xf;
        return kResultOk;
    }
    // Stays at kXlsNoXf when the next position holds no cell; the format is then asked for with
    // only the column and row to go by.
    uint16_t nextXf = kXlsNoXf;
    {
        auto_value_t neighbour;
        OSTX_TRY(xls_get_cell_value(sheet, nextCol, nextRow, &neighbour));
        if (neighbour)
            nextXf = neighbour->xf;
    }
    OSTX_TRY(xls_get_parent_xf(sheet, nextXf, nextCol, nextRow, &next));
    const uint32_t a = RefBorderStyles(own);
    const uint32_t b = RefBorderStyles(next);
    // With equal line styles nothing would be cleared, so no other XF has to be looked up or
    // created.
    if (a == b) {
        *xf = cell->xf;
        return kResultOk;
    }
    // Each line style that differs from the neighbour's goes, with its colour bits left: the
    // new band is not split by a border only one side of it has.
    biff_xf cleared = own;
    for (uint32_t side = 0; side < 4; ++side) {
        // The mask covers one side's 4 bits. With own styles 0x1111 and the neighbour's 0x0110,
        // sides 0 and 3 (left and bottom) differ and are cleared, which leaves 0x0110.
        const uint32_t mask = 0xFu << (4 * side);
        if ((a & mask) != (b & mask))
            cleared.border1 &= ~mask;
    }
    uint32_t index = 0;
    OSTX_TRY(xls_find_or_create_xf_index(wb, &cleared, &index));
    // The index has to fit the 16-bit out value, and 0xFFFF is refused as well.
    if (index > 0xFFFE)
        return kErrFailed;
    *xf = uint16_t(index);
    return kResultOk;
}

// Gives every cell that uses the same shared record an expression of its own, not just the cell
// passed in, which is converted when the walk reaches it. A cell without a shared formula is a
// success with nothing to do, so callers need not test for one first.
ResultCode xls_break_shared_formula(xls_sheet_t* sheet, const xls_cell_t* cell) {
    if (!sheet || !cell)
        return kErrMissingObject;
    if (!expr_is_shared_formula(&cell->value))
        return kResultOk;
    const xls_shared_expr* record = expr_shared_expr_from_val(&cell->value);
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!record || !cache)
        return kErrFailed;
    // Only cells inside the shared formula's range can use it.
    const uint32_t count = gdw_cell_cache_count(cache);
    for (uint32_t pos =
             gdw_cell_cache_find_pos(cache, record->first_col, record->first_row, nullptr);
         pos < count; ++pos) {
        uint32_t col = 0, row = 0;
        // The keys run row by row, so a row past the range ends the walk, while a column outside
        // it only skips that cell.
        if (!gdw_cell_cache_key_at(cache, pos, &col, &row) || row > record->last_row)
            break;
        if (col < record->first_col || col > record->last_col)
            continue;
        ResultCode rc = kResultOk;
        auto_value_t other(gdw_cell_cache_access(cache, pos, &rc));
        // The key at this position was just read, so a missing value is an error even when the
        // cache gave no code.
        if (!other)
            return rc != kResultOk ? rc : kErrFailed;
        // Cells of another shared formula, or with plain contents, can lie in the same rectangle;
        // comparing the record's address picks out the users of this one.
        if (!expr_is_shared_formula(other.value()) ||
            expr_shared_expr_from_val(other.value()) != record)
            continue;
        xls_packed_expr_t standalone{};
        OSTX_TRY(expr_break_shared_formula(&other.value()->formula.expr, &standalone));
        other.set(&standalone);
    }
    return kResultOk;
}

// Runs the same test as xls_fix_formula_references without changing anything, so a caller can
// learn beforehand that a formula would be refused. Null and unparsed expressions answer false,
// and running out of memory answers true.
bool xls_fix_formula_refused(const xls_packed_expr_t* packed) {
    if (!packed || !xls_is_parsed_expr(packed))
        return false;
    try {
        return RefRefused(packed, nullptr, 0);
    } catch (const std::bad_alloc&) {
        return true;
    }
}
