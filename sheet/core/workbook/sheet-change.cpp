/*
 * Rewrites the references in a parsed formula when rows or columns are inserted or deleted or a
 * sheet goes away, and tells whether a formula can be rewritten at all or refers to a given sheet.
 * A rewrite first runs a read-only refusal pass over the tree and its nested array expressions,
 * then a second pass that edits nodes in place. Both passes, like the sheet search, get their
 * nodes from one collector that also validates the tree. Relative references are stored as offsets
 * from the formula's cell, so the change must carry that cell's position from before the move.
 */
#include "sheet/core/workbook/sheet-change.h"

#include "sheet/core/workbook/wb-forms.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Relies on the order of the operator enum: everything up to XLS_OP_CONCAT takes two operands,
// with range and intersection tested apart because they lie outside that run.
bool ChgIsBinary(xls_expr_op_t op) {
    return op <= XLS_OP_CONCAT || op == XLS_OP_RANGE || op == XLS_OP_ISECT;
}

bool ChgIsUnary(xls_expr_op_t op) {
    return op == XLS_OP_UMINUS || op == XLS_OP_UPLUS || op == XLS_OP_PERCENT;
}

bool ChgIsRangeConstant(const xls_expr_t* node) {
    return node->op == XLS_OP_CONSTANT && node->u.value.kind == XLS_VALUE_RANGE &&
           node->u.value.range;
}

// Indices of the nodes under `root` (root included), each once, every child checked to lie
// below its parent. False for a malformed tree. An explicit stack: trees come from files and
// may be as deep as they are long.
bool ChgCollectSubtree(const xls_packed_expr_t* packed, const xls_expr_t* root,
                       std::vector<uint16_t>* out) {
    if (!packed || (packed->flags & XLS_EXPR_UNPARSED) || !packed->nodes || packed->count == 0)
        return false;
    // Without a root the whole expression is meant, whose root is its last node, since children
    // come before their parents.
    uint16_t root_index = uint16_t(packed->count - 1);
    if (root) {
        if (root < packed->nodes || root >= packed->nodes + packed->count)
            return false;
        root_index = uint16_t(root - packed->nodes);
    }
    std::vector<bool> seen(size_t(root_index) + 1, false);
    std::vector<uint16_t> stack{root_index};
    while (!stack.empty()) {
        uint16_t at = stack.back();
        stack.pop_back();
        // A node reached from two parents is listed once; listed twice, a reference would be
        // shifted twice by ChgAdjust.
        if (seen[at])
            continue;
        seen[at] = true;
        out->push_back(at);
        const xls_expr_t* node = &packed->nodes[at];
        auto child = [&](uint16_t index) {
            // Indices must fall on every step down, so a tree that loops back on itself is
            // rejected. For a parent at 4, children 0 to 3 pass and 4 or more fail, which also
            // keeps each index within `seen`.
            if (index >= at)
                return false;
            stack.push_back(index);
            return true;
        };
        if (ChgIsBinary(node->op)) {
            if (!child(node->u.binary.left) || !child(node->u.binary.right))
                return false;
        } else if (ChgIsUnary(node->op)) {
            if (!child(node->u.unary.operand))
                return false;
        } else if (node->op == XLS_OP_FUNC) {
            // Up to kXlsExprInlineParams arguments sit in the node itself, more in the separate
            // params array, which must then exist. A negative count is malformed.
            int32_t n = node->u.func.count;
            if (n < 0 || (n > kXlsExprInlineParams && !node->u.func.params))
                return false;
            for (int32_t i = 0; i < n; ++i) {
                uint16_t index = n <= kXlsExprInlineParams ? node->u.func.inline_params[i]
                                                           : node->u.func.params[i];
                if (!child(index))
                    return false;
            }
        } else if (node->op > XLS_OP_UNKNOWN) {
            // Operators past XLS_OP_UNKNOWN are rejected; the remaining ones count as leaves with
            // nothing to follow.
            return false;
        }
    }
    return true;
}

bool ChgIsRows(uint32_t kind) {
    return kind == GDW_CHANGE_INSERT_ROWS || kind == GDW_CHANGE_DELETE_ROWS;
}

bool ChgIsInsert(uint32_t kind) {
    return kind == GDW_CHANGE_INSERT_ROWS || kind == GDW_CHANGE_INSERT_COLS;
}

// One axis of a reference: the field, its relative flag, the formula's coordinate and the grid
// mask that relative sums wrap in.
struct ChgAxisRef {
    int32_t* value;
    bool relative;
    int32_t base;
    int32_t last;

    // Turns the stored value into a grid index. A relative sum wraps by masking, which needs
    // `last` to be one less than a power of two: with last 255, base 2 and offset -3 give 255. The
    // sum is done unsigned so that negative offsets wrap cleanly.
    int32_t Absolute() const {
        return relative ? int32_t((uint32_t(base) + uint32_t(*value)) & uint32_t(last)) : *value;
    }
    void SetAbsolute(int32_t index) { *value = relative ? index - base : index; }
};

// Anything that is not a row change is taken as a column change, so sheet deletions have to be
// handled before this is called.
ChgAxisRef ChgAxis(xls_cell_ref_t* ref, const gdw_sheet_change_t* change) {
    if (ChgIsRows(change->kind))
        return {&ref->row, ref->row_rel != 0, change->position.pos.row, kGdwLastRow};
    return {&ref->col, ref->col_rel != 0, change->position.pos.col, kGdwLastCol};
}

// A reference without a sheet means the formula's own sheet, so it counts when the formula itself
// sits on the changed sheet.
bool ChgPointsIntoChangedSheet(const xls_cell_ref_t* ref, const gdw_sheet_change_t* change) {
    return ref->sheet == change->sheet || (!ref->sheet && change->position.sheet == change->sheet);
}

// The two markers are special pointer values rather than sheets, so they are screened out before a
// sheet's index is looked up.
bool ChgRealSheet(const xls_sheet_t* sheet) {
    return sheet && sheet != XLS_SHEET_DELETED && sheet != XLS_SHEET_WORKBOOK;
}

// Pointers into the node's old contents, such as its reference or range, must not be used after
// this; callers return at once.
void ChgSetRefError(xls_expr_t* node) {
    expr_free(node);
    expr_set_ptg_error(node, BIFF_ERR_REF);
}

void ChgAdjustCellRefNode(const gdw_sheet_change_t* change, xls_expr_t* node) {
    xls_cell_ref_t* ref = &node->u.cellref;
    if (change->kind == GDW_CHANGE_DELETE_SHEET) {
        // A reference without a sheet is left alone here, as it names the formula's own sheet and
        // not the deleted one explicitly.
        if (ref->sheet == change->sheet)
            ChgSetRefError(node);
        return;
    }
    if (ChgPointsIntoChangedSheet(ref, change)) {
        ChgAxisRef axis = ChgAxis(ref, change);
        int32_t at = axis.Absolute();
        int32_t first = int32_t(change->first);
        int32_t count = change->count;
        // An insertion loses the target when its new index passes the grid, a deletion when it
        // lies in the removed block. Deleting 5 from 10 turns targets 10 to 14 into #REF!, while
        // 15 survives and becomes 10. This must come before the shift, which would otherwise move
        // a target inside the block onto `first`.
        if (ChgIsInsert(change->kind) ? (at >= first && at + count > axis.last)
                                      : (at >= first && at < first + count)) {
            ChgSetRefError(node);
            return;
        }
    }
    gdw_adjust_cell_ref_for_change(ref, change);
}

// The sheet next to `sheet` in its workbook's list, step +1 or -1; null when there is none.
xls_sheet_t* ChgNeighbour(xls_sheet_t* sheet, int32_t step) {
    int32_t index = xls_sheet_index(sheet);
    xls_file* wb = xls_wb_from_sheet(sheet);
    if (index < 0 || !wb)
        return nullptr;
    return xls_sheet_handle(wb, index + step);
}

// Only a deleted end sheet matters: a range over sheets A to C keeps its ends when B goes, and
// becomes B to C when A goes. A range on the deleted sheet alone turns into #REF!. The sheet must
// still be in the workbook's list, since its neighbour is found by index.
void ChgAdjustRangeForSheetDelete(const gdw_sheet_change_t* change, xls_expr_t* node) {
    xls_range_ref_t* range = node->u.value.range;
    xls_sheet_t* first = range->first.sheet;
    xls_sheet_t* last = range->last.sheet ? range->last.sheet : first;
    if (!ChgRealSheet(first) || !ChgRealSheet(last))
        return;
    if (change->sheet != first && change->sheet != last)
        return;
    if (first == last) {
        ChgSetRefError(node);
        return;
    }
    // Steps towards the other end: forward from the first sheet, back from the last. This takes
    // the first sheet to stand before the last in the list.
    xls_sheet_t* inward = ChgNeighbour(change->sheet, change->sheet == first ? 1 : -1);
    if (!inward) {
        ChgSetRefError(node);
        return;
    }
    if (change->sheet == first)
        range->first.sheet = inward;
    else
        range->last.sheet = inward;
}

void ChgAdjustRangeNode(const gdw_sheet_change_t* change, xls_expr_t* node) {
    if (change->kind == GDW_CHANGE_DELETE_SHEET) {
        ChgAdjustRangeForSheetDelete(change, node);
        return;
    }
    xls_range_ref_t* range = node->u.value.range;
    if (!gdw_sheet_in_range(change->sheet, range->first.sheet, range->last.sheet, change))
        return;
    // The corners are shared by all sheets of the range, and cells move on just one of them, so
    // the corners stay.
    if (range->last.sheet && range->last.sheet != range->first.sheet)
        return;
    ChgAxisRef a = ChgAxis(&range->first, change);
    ChgAxisRef c = ChgAxis(&range->last, change);
    int32_t av = a.Absolute();
    int32_t cv = c.Absolute();
    // Whole columns do not change with rows, whole rows not with columns.
    if (std::min(av, cv) == 0 && std::max(av, cv) == a.last)
        return;
    int32_t first = int32_t(change->first);
    int32_t count = change->count;
    // The error operand keeps the sheets when the range named them. It replaces the node's
    // contents, so each caller returns right after it.
    auto area_error = [&] {
        if (range->first.sheet)
            expr_replace_with_area_3d_err(node, range->first.sheet,
                                          range->last.sheet ? range->last.sheet
                                                            : range->first.sheet);
        else
            expr_replace_with_area_err(node);
    };
    if (ChgIsInsert(change->kind)) {
        bool a_off = av >= first && av + count > a.last;
        bool c_off = cv >= first && cv + count > a.last;
        if (a_off && c_off) {
            area_error();
            return;
        }
        // The corner pushed off the grid stops at its last row (column); when the whole tail
        // from `first` leaves the grid, the range ends before it.
        int32_t stop = a.last - count >= first ? a.last - count : first - 1;
        if (a_off)
            a.SetAbsolute(stop);
        if (c_off)
            c.SetAbsolute(stop);
    } else {
        bool a_in = av >= first && av < first + count;
        bool c_in = cv >= first && cv < first + count;
        if (a_in && c_in) {
            area_error();
            return;
        }
        // A corner inside the block moves to the block's edge on the range's side: the upper
        // (left) end to the first index after the block, the lower (right) end to the index
        // before it, so the range keeps exactly its surviving cells.
        if (a_in)
            a.SetAbsolute(av <= cv ? first + count : first - 1);
        if (c_in)
            c.SetAbsolute(cv >= av ? first - 1 : first + count);
    }
    // The corners are now outside the deleted block and within reach of the grid, so the common
    // shift finishes both, including relative offsets of a formula that moves.
    gdw_adjust_cell_ref_for_change(&range->first, change);
    gdw_adjust_cell_ref_for_change(&range->last, change);
}

// The refusal test over one expression and the array expressions under it.
bool ChgRefused(const xls_packed_expr_t* packed, const xls_expr_t* root, int depth) {
    if (depth > kXlsExprMaxNesting)
        return true;
    std::vector<uint16_t> nodes;
    if (!ChgCollectSubtree(packed, root, &nodes))
        return true;
    for (uint16_t index : nodes) {
        const xls_expr_t* node = &packed->nodes[index];
        if (node->op == XLS_OP_EXTERN_NAME || node->op == XLS_OP_SHARED)
            return true;
        if (node->op == XLS_OP_ARRAY && xls_is_parsed_expr(&node->nested) &&
            ChgRefused(&node->nested, nullptr, depth + 1))
            return true;
    }
    return false;
}

// Expects ChgRefused to have passed the same tree first: `depth` is handed on but not tested here,
// so the nesting limit is enforced by that earlier pass.
ResultCode ChgAdjust(const gdw_sheet_change_t* change, xls_packed_expr_t* packed, xls_expr_t* root,
                     int depth) {
    std::vector<uint16_t> nodes;
    if (!ChgCollectSubtree(packed, root, &nodes))
        return kErrFailed;
    for (uint16_t index : nodes) {
        xls_expr_t* node = &packed->nodes[index];
        if (node->op == XLS_OP_CELLREF) {
            ChgAdjustCellRefNode(change, node);
        } else if (ChgIsRangeConstant(node)) {
            ChgAdjustRangeNode(change, node);
        } else if (node->op == XLS_OP_ARRAY && xls_is_parsed_expr(&node->nested)) {
            OSTX_TRY(ChgAdjust(change, &node->nested, nullptr, depth + 1));
        }
    }
    return kResultOk;
}

// Searches a formula and the expressions it leads to for a sheet. Unlike the rewrite it follows
// external names and shared expressions, and whatever it cannot walk, being malformed or too deep,
// counts as a reference.
struct ChgRefersWalk {
    const gdw_sheet_change_t* change;
    const xls_sheet_t* sheet;
    int32_t sheet_index;
    std::vector<const xls_packed_expr_t*> seen;

    // Also true for a sheet strictly between the two ends, in whichever order they stand. Ranges
    // without a sheet of their own do not count.
    bool Spans(const xls_range_ref_t* range) const {
        const xls_sheet_t* first = range->first.sheet;
        const xls_sheet_t* last = range->last.sheet ? range->last.sheet : first;
        if (!ChgRealSheet(first) || !ChgRealSheet(last))
            return false;
        if (first == sheet || last == sheet)
            return true;
        int32_t a = xls_sheet_index(first);
        int32_t b = xls_sheet_index(last);
        return sheet_index >= 0 && a >= 0 && b >= 0 && std::min(a, b) <= sheet_index &&
               sheet_index <= std::max(a, b);
    }

    bool Nested(const xls_packed_expr_t* packed, int depth) {
        if (!packed || !xls_is_parsed_expr(packed))
            return false;
        // An expression already entered is not walked again, which ends cycles such as names that
        // refer to each other and spares repeated work.
        if (std::find(seen.begin(), seen.end(), packed) != seen.end())
            return false;
        seen.push_back(packed);
        return Walk(packed, nullptr, depth + 1);
    }

    bool Walk(const xls_packed_expr_t* packed, const xls_expr_t* root, int depth) {
        if (depth > kXlsExprMaxNesting)
            return true;
        std::vector<uint16_t> nodes;
        if (!ChgCollectSubtree(packed, root, &nodes))
            return true;
        for (uint16_t index : nodes) {
            const xls_expr_t* node = &packed->nodes[index];
            switch (node->op) {
            case XLS_OP_CELLREF:
                if (node->u.cellref.sheet == sheet)
                    return true;
                break;
            case XLS_OP_CONSTANT:
                if (ChgIsRangeConstant(node) && Spans(node->u.value.range))
                    return true;
                break;
            case XLS_OP_ARRAY:
                if (Nested(&node->nested, depth))
                    return true;
                break;
            case XLS_OP_EXTERN_NAME:
                if (Nested(expr_name_x_expr(node), depth))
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

} // namespace

// A missing `first` means the formula's own sheet, a missing `last` a single-sheet range. Between
// the ends the list order counts, so with `first` after `last` only the two end sheets themselves
// match.
bool gdw_sheet_in_range(const xls_sheet_t* sheet, const xls_sheet_t* first, const xls_sheet_t* last,
                        const gdw_sheet_change_t* change) {
    if (first == XLS_SHEET_DELETED || !change)
        return false;
    if (!first)
        return sheet == change->position.sheet;
    if (!last)
        last = first;
    if (sheet == first || sheet == last)
        return true;
    int32_t index = xls_sheet_index(sheet);
    int32_t a = xls_sheet_index(first);
    int32_t b = xls_sheet_index(last);
    return index >= 0 && a >= 0 && b >= 0 && a <= index && index <= b;
}

// Moves one reference along the changed axis and does not detect lost targets; the node functions
// above turn those into errors or clamp them beforehand.
void gdw_adjust_cell_ref_for_change(xls_cell_ref_t* ref, const gdw_sheet_change_t* change) {
    if (!ref || !change || change->kind == GDW_CHANGE_DELETE_SHEET ||
        change->kind > GDW_CHANGE_DELETE_COLS)
        return;
    ChgAxisRef axis = ChgAxis(ref, change);
    int32_t at = axis.Absolute();
    int32_t first = int32_t(change->first);
    int32_t count = change->count;
    bool insert = ChgIsInsert(change->kind);
    // How far a cell at or after `first` on the changed sheet moves.
    int32_t move = insert ? count : -std::min(at - first, count);
    if (change->position.sheet == change->sheet) {
        // The formula itself moves when it lies at or after `first`: a relative reference then
        // moves with it, and only what stays put needs its offset turned back.
        bool formula_moves = axis.base >= int32_t(first);
        if (!ChgPointsIntoChangedSheet(ref, change) || at < first) {
            // The target stays while the formula moves. With 2 rows inserted at 5, a formula at 10
            // that refers to row 3 goes to 12, so its offset changes from -7 to -9.
            if (axis.relative && formula_moves)
                *axis.value += insert ? -count : count;
        } else if (!(axis.relative && formula_moves)) {
            *axis.value += move;
        }
    } else if (ref->sheet == change->sheet && at >= first) {
        *axis.value += move;
    }
}

ResultCode gdw_adjust_expr_for_change(const gdw_sheet_change_t* change, xls_packed_expr_t* packed,
                                      xls_expr_t* node) {
    if (!change || !packed)
        return kErrMissingObject;
    if (change->kind > GDW_CHANGE_DELETE_COLS)
        return kErrBadArgument;
    // Tested before the first edit, so kErrFailed from here means that no reference has been
    // touched.
    if (ChgRefused(packed, node, 0))
        return kErrFailed;
    try {
        return ChgAdjust(change, packed, node, 0);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

// An absent or unparsed expression is not refused, as it holds no nodes to rewrite. Running out of
// memory counts as refused, so an untested formula is not reported as rewritable.
bool gdw_expr_rewrite_refused(const xls_packed_expr_t* packed) {
    if (!packed || !xls_is_parsed_expr(packed))
        return false;
    try {
        return ChgRefused(packed, nullptr, 0);
    } catch (const std::bad_alloc&) {
        return true;
    }
}

bool gdw_expr_refers_to_sheet(const gdw_sheet_change_t* change, const xls_packed_expr_t* packed,
                              const xls_expr_t* node, const xls_sheet_t* sheet) {
    if (!packed || !xls_is_parsed_expr(packed) || !ChgRealSheet(sheet))
        return false;
    try {
        // `seen` starts with the expression itself, so a name or shared expression leading back to
        // it is not followed again.
        ChgRefersWalk walk{change, sheet, xls_sheet_index(sheet), {packed}};
        return walk.Walk(packed, node, 0);
    } catch (const std::bad_alloc&) {
        // Unable to tell, it answers that the sheet is referred to, the same cautious answer the
        // walk gives for a malformed tree.
        return true;
    }
}
