/*
 * Stores a formula as a flat array of nodes that name their operands by 16-bit index, the last
 * node being the root, and builds, copies and queries such arrays. A formula grows in a
 * dynamic_expr_t, where unwanted nodes become placeholders; expr_d_to_packed_expr then closes the
 * gaps and hands the array to an xls_packed_expr_t. Nodes own their constant values and long
 * parameter arrays, while shared-formula and name records are borrowed. An expression flagged
 * XLS_EXPR_UNPARSED holds text instead of nodes, so node lookups in it give null. Shared records
 * can lead back to themselves, so the walks that follow them limit their depth or remember their
 * path.
 */
#include "sheet/core/workbook/xls-expr.h"

#include "sheet/core/base/func-table.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/wb-forms.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Node indices and the packed count are uint16_t, so a 65536th node could not be counted.
constexpr uint32_t kMaxNodes = 0xFFFF;

// Relies on the numeric order of the enum: each code from the first up to XLS_OP_CONCAT has to be
// a two-operand operator. A new code placed in that span would have its union read as left and
// right indices.
bool IsBinary(xls_expr_op_t op) {
    return op <= XLS_OP_CONCAT || op == XLS_OP_RANGE || op == XLS_OP_ISECT;
}

bool IsUnary(xls_expr_op_t op) {
    return op == XLS_OP_UMINUS || op == XLS_OP_UPLUS || op == XLS_OP_PERCENT;
}

// The kinds whose union member is u.value. Freeing, copying, zeroing and expr_constant all go by
// this one test, so a new kind that holds a value has to be added here or its value leaks and is
// shared between copies.
bool OwnsValue(xls_expr_op_t op) {
    return op == XLS_OP_CONSTANT || op == XLS_OP_ARRAY;
}

// The count decides which union member is live: up to kXlsExprInlineParams indices sit inside the
// node, more of them in a malloc array the node owns. Changing count without moving the indices
// makes the other member be read.
bool HasParamArray(const xls_expr_t& node) {
    return node.op == XLS_OP_FUNC && node.u.func.count > kXlsExprInlineParams;
}

// May return null for a node whose separate array is missing, so callers test the result before
// indexing it.
uint16_t* ParamSlots(xls_expr_t& node) {
    return HasParamArray(node) ? node.u.func.params : node.u.func.inline_params;
}

// The parameter count a call node really carries indices for (a negative count carries none).
int32_t ParamCount(const xls_expr_t& node) {
    return node.u.func.count < 0 ? 0 : node.u.func.count;
}

// False for null as well as for an expression still held as text, whose nodes must not be looked
// at.
bool IsParsed(const xls_packed_expr_t* packed) {
    return packed && !(packed->flags & XLS_EXPR_UNPARSED);
}

// Calls fn(slot) for every child index the node holds.
template <typename Fn> void ForEachChildSlot(xls_expr_t& node, Fn fn) {
    // Slots are passed by reference, so the same walk serves to check indices and to rewrite them
    // in place. Kinds without operands call nothing; expressions reached through array, name or
    // shared nodes are not children in this sense.
    if (IsBinary(node.op)) {
        fn(node.u.binary.left);
        fn(node.u.binary.right);
    } else if (IsUnary(node.op)) {
        fn(node.u.unary.operand);
    } else if (node.op == XLS_OP_FUNC) {
        uint16_t* slots = ParamSlots(node);
        if (!slots)
            return;
        for (int32_t i = 0; i < ParamCount(node); ++i)
            fn(slots[i]);
    }
}

// Overwrites without releasing, so a node that owns something has to go through expr_free first.
// Value kinds get an explicit empty value rather than relying on zero bytes to mean empty.
void ZeroNode(xls_expr_t* node, xls_expr_op_t op) {
    std::memset(node, 0, sizeof(*node));
    node->op = op;
    if (OwnsValue(op))
        xls_value_empty(&node->u.value);
}

} // namespace

// The number after the symbol ranks the operators, a higher one binding tighter: comparisons 1, &
// 2, + and - 3, * and / 4, ^ 5, % 6, signs 7, the intersection space 8 and the colon 9. With a
// sign above ^, -2^2 groups as (-2)^2 and gives 4. Minus and plus have two rows each, one binary
// and one unary. The first twelve rows are the binary operators that IsBinary covers by its range
// test, so the row order matters.
const xls_expr_op_row_t xls_expr_op_table[kXlsExprOpTableRows] = {
    {{'=', 0, 0}, 1, 1, 0, 0, XLS_OP_CLASS_BINARY},   {{'>', 0, 0}, 1, 1, 0, 0, XLS_OP_CLASS_BINARY},
    {{'<', 0, 0}, 1, 1, 0, 0, XLS_OP_CLASS_BINARY},   {{'>', '=', 0}, 1, 1, 0, 0, XLS_OP_CLASS_BINARY},
    {{'<', '=', 0}, 1, 1, 0, 0, XLS_OP_CLASS_BINARY}, {{'<', '>', 0}, 1, 1, 0, 0, XLS_OP_CLASS_BINARY},
    {{'+', 0, 0}, 3, 1, 0, 0, XLS_OP_CLASS_BINARY},   {{'-', 0, 0}, 3, 1, 0, 0, XLS_OP_CLASS_BINARY},
    {{'*', 0, 0}, 4, 1, 0, 0, XLS_OP_CLASS_BINARY},   {{'/', 0, 0}, 4, 1, 0, 0, XLS_OP_CLASS_BINARY},
    {{'^', 0, 0}, 5, 1, 0, 0, XLS_OP_CLASS_BINARY},   {{'&', 0, 0}, 2, 1, 0, 0, XLS_OP_CLASS_BINARY},
    {{0, 0, 0}, 0, 0, 0, 0, XLS_OP_CLASS_LEAF},       {{0, 0, 0}, 0, 0, 0, 0, XLS_OP_CLASS_LEAF},
    {{0, 0, 0}, 0, 0, 0, 0, XLS_OP_CLASS_LEAF},       {{0, 0, 0}, 0, 0, 0, 0, XLS_OP_CLASS_LEAF},
    {{'-', 0, 0}, 7, 0, 0, 1, XLS_OP_CLASS_UNARY},    {{'+', 0, 0}, 7, 0, 0, 1, XLS_OP_CLASS_UNARY},
    {{'%', 0, 0}, 6, 0, 0, 0, XLS_OP_CLASS_UNARY},    {{0, 0, 0}, 0, 0, 0, 0, XLS_OP_CLASS_LEAF},
    {{0, 0, 0}, 0, 0, 0, 0, XLS_OP_CLASS_LEAF},       {{':', 0, 0}, 9, 1, 0, 0, XLS_OP_CLASS_BINARY},
    {{' ', 0, 0}, 8, 1, 0, 0, XLS_OP_CLASS_BINARY},   {{0, 0, 0}, 0, 0, 0, 0, XLS_OP_CLASS_LEAF},
    {{0, 0, 0}, 0, 0, 0, 0, XLS_OP_CLASS_LEAF},       {{0, 0, 0}, 0, 0, 0, 0, XLS_OP_CLASS_LEAF},
    {{0, 0, 0}, 0, 0, 0, 0, XLS_OP_CLASS_LEAF},       {{0, 0, 0}, 0, 0, 0, 0, XLS_OP_CLASS_LEAF},
    {{0, 0, 0}, 0, 0, 0, 0, XLS_OP_CLASS_LEAF},       {{0, 0, 0}, 0, 0, 0, 0, XLS_OP_CLASS_LEAF},
};

// ---- Accessors ----

xls_expr_op_t expr_op(const xls_expr_t* node) {
    // A null node reads as XLS_OP_UNKNOWN, so the result of a failed lookup can be switched on
    // without a test of its own.
    return node ? node->op : XLS_OP_UNKNOWN;
}

// The one bounds check behind the operand accessors: an index at or past count gives null, so a
// bad index in a node shows up as a missing operand.
const xls_expr_t* expr_from_idx(const xls_packed_expr_t* packed, uint16_t index) {
    if (!IsParsed(packed) || !packed->nodes || index >= packed->count)
        return nullptr;
    return &packed->nodes[index];
}

xls_expr_t* expr_from_idx(xls_packed_expr_t* packed, uint16_t index) {
    return const_cast<xls_expr_t*>(expr_from_idx(static_cast<const xls_packed_expr_t*>(packed), index));
}

// Operands are stored before the node that uses them, which puts the root last. An empty
// expression is turned away first, because count - 1 would wrap to 65535.
const xls_expr_t* expr_root_expr(const xls_packed_expr_t* packed) {
    if (!IsParsed(packed) || packed->count == 0)
        return nullptr;
    return expr_from_idx(packed, uint16_t(packed->count - 1));
}

xls_expr_t* expr_root_expr(xls_packed_expr_t* packed) {
    return const_cast<xls_expr_t*>(expr_root_expr(static_cast<const xls_packed_expr_t*>(packed)));
}

bool expr_is_binary(const xls_expr_t* node) { return node && IsBinary(node->op); }

const xls_expr_t* expr_binary_left(const xls_packed_expr_t* packed, const xls_expr_t* node) {
    return node && IsBinary(node->op) ? expr_from_idx(packed, node->u.binary.left) : nullptr;
}

const xls_expr_t* expr_binary_right(const xls_packed_expr_t* packed, const xls_expr_t* node) {
    return node && IsBinary(node->op) ? expr_from_idx(packed, node->u.binary.right) : nullptr;
}

const xls_expr_t* expr_unary(const xls_packed_expr_t* packed, const xls_expr_t* node) {
    return node && IsUnary(node->op) ? expr_from_idx(packed, node->u.unary.operand) : nullptr;
}

int32_t expr_func_param_count(const xls_expr_t* node) {
    return node && node->op == XLS_OP_FUNC ? ParamCount(*node) : 0;
}

// Null covers a node that is no call, a position outside the parameters, a missing array and an
// index that names no node; the caller cannot tell these apart.
const xls_expr_t* expr_func_param(const xls_packed_expr_t* packed, const xls_expr_t* node,
                                  int32_t i) {
    if (!node || node->op != XLS_OP_FUNC || i < 0 || i >= ParamCount(*node))
        return nullptr;
    const uint16_t* slots =
        HasParamArray(*node) ? node->u.func.params : node->u.func.inline_params;
    return slots ? expr_from_idx(packed, slots[i]) : nullptr;
}

const xls_value_t* expr_constant(const xls_expr_t* node) {
    return node && OwnsValue(node->op) ? &node->u.value : nullptr;
}

xls_value_t* expr_constant(xls_expr_t* node) {
    return node && OwnsValue(node->op) ? &node->u.value : nullptr;
}

const xls_cell_ref_t* expr_cellref(const xls_expr_t* node) {
    return node && node->op == XLS_OP_CELLREF ? &node->u.cellref : nullptr;
}

xls_cell_ref_t* expr_cellref(xls_expr_t* node) {
    return node && node->op == XLS_OP_CELLREF ? &node->u.cellref : nullptr;
}

const xls_packed_expr_t* expr_array(const xls_expr_t* node) {
    return node && node->op == XLS_OP_ARRAY ? &node->nested : nullptr;
}

const xls_packed_expr_t* expr_shared_expr(const xls_expr_t* node) {
    if (!node || node->op != XLS_OP_SHARED || !node->u.shared)
        return nullptr;
    return &node->u.shared->expr;
}

namespace {
// A name whose record is unbound, still unparsed or without nodes has no expression to give, so
// both name accessors return null for it.
const xls_packed_expr_t* NameRecordExpr(const xls_name_entry* record) {
    if (!record || !IsParsed(&record->expr) || !record->expr.nodes)
        return nullptr;
    return &record->expr;
}
} // namespace

const xls_packed_expr_t* expr_name_expr(const xls_expr_t* node) {
    return node && node->op == XLS_OP_NAME ? NameRecordExpr(node->u.name.record) : nullptr;
}

const xls_packed_expr_t* expr_name_x_expr(const xls_expr_t* node) {
    return node && node->op == XLS_OP_EXTERN_NAME ? NameRecordExpr(node->u.extern_name.record)
                                                  : nullptr;
}

// The pointer is good only until the next expr_d_create, which may move the array; keep the index
// and look the node up again.
xls_expr_t* expr_d_from_idx(dynamic_expr_t* dynamic, uint16_t index) {
    if (!dynamic || !dynamic->nodes || index >= dynamic->info.count)
        return nullptr;
    return &dynamic->nodes[index];
}

bool xls_is_parsed_expr(const xls_packed_expr_t* packed) {
    return IsParsed(packed);
}

// ---- Setters ----

void expr_set_ptg_binary_family(xls_expr_t* node, xls_expr_op_t op, uint16_t left,
                                uint16_t right) {
    // Like the other setters, this writes over the union without freeing what was there, so the
    // node has to be fresh or already released.
    node->op = op;
    node->u.binary.left = left;
    node->u.binary.right = right;
}

void expr_set_ptg_unary_family(xls_expr_t* node, xls_expr_op_t op, uint16_t operand) {
    node->op = op;
    node->u.unary.operand = operand;
}

void expr_set_ref_family(xls_expr_t* node, const xls_cell_ref_t* ref) {
    node->op = XLS_OP_CELLREF;
    node->u.cellref = *ref;
}

// The record is borrowed and may be null; the index is what packed_expr_update_named_expr_pointers
// later uses to look it up again.
void expr_set_name(xls_expr_t* node, uint16_t index, xls_name_entry* record) {
    node->op = XLS_OP_NAME;
    node->u.name.index = index;
    node->u.name.record = record;
}

// Ownership depends on count. Above kXlsExprInlineParams the node takes the malloc array and
// *params becomes null; at or below it the indices are copied and the array stays with the caller.
// Either way the caller can free *params afterwards, since free accepts null. On a bad argument
// neither the node nor the array is touched.
ResultCode expr_set_func_family(xls_expr_t* node, int32_t number, uint16_t** params,
                                int32_t count) {
    if (!node || count < 0 || (count > 0 && (!params || !*params)))
        return kErrBadArgument;
    node->op = XLS_OP_FUNC;
    node->u.func.number = number;
    node->u.func.count = count;
    if (count > kXlsExprInlineParams) {
        node->u.func.params = *params;
        *params = nullptr;
    } else if (count > 0) {
        std::memcpy(node->u.func.inline_params, *params, size_t(count) * sizeof(uint16_t));
    }
    return kResultOk;
}

void expr_set_ptg_error(xls_expr_t* node, biff_error_t code) {
    node->op = XLS_OP_CONSTANT;
    xls_value_error(&node->u.value, code);
}

void expr_set_ptg_int(xls_expr_t* node, int32_t value) {
    node->op = XLS_OP_CONSTANT;
    xls_value_long(&node->u.value, value);
}

void expr_set_ptg_num(xls_expr_t* node, double value) {
    node->op = XLS_OP_CONSTANT;
    xls_value_double(&node->u.value, value);
}

void expr_set_ptg_string(xls_expr_t* node, uint16_t* text) {
    node->op = XLS_OP_CONSTANT;
    xls_value_string(&node->u.value, text);
}

ResultCode expr_set_area_family(xls_expr_t* node, const xls_range_ref_t* range) {
    node->op = XLS_OP_CONSTANT;
    return xls_value_range(&node->u.value, range);
}

// ---- Life cycle ----

xls_expr_t* expr_create() {
    // Null when memory runs out. The block itself belongs to the caller: expr_free on a node
    // releases only what the node holds, not the node.
    return static_cast<xls_expr_t*>(std::calloc(1, sizeof(xls_expr_t)));
}

xls_expr_t* expr_create_shared_expr(xls_shared_expr* record) {
    xls_expr_t* node = expr_create();
    if (node) {
        node->op = XLS_OP_SHARED;
        node->u.shared = record;
    }
    return node;
}

// Releases what the node owns and leaves its op as it was. Shared and name records are borrowed
// and stay untouched. The value is emptied, or the array pointer and count are cleared, so that a
// second call finds nothing to release.
void expr_free(xls_expr_t* node) {
    if (!node)
        return;
    if (OwnsValue(node->op)) {
        xls_free_value(&node->u.value);
        xls_value_empty(&node->u.value);
    } else if (HasParamArray(*node)) {
        std::free(node->u.func.params);
        node->u.func.params = nullptr;
        node->u.func.count = 0;
    }
}

// With free_nodes zero the array and its count stay in place and only the contents of the nodes
// are released, which suits an array the caller owns or will release itself.
void expr_free(xls_packed_expr_t* packed, int free_nodes) {
    if (!packed)
        return;
    if (packed->flags & XLS_EXPR_UNPARSED) {
        // Text under XLS_EXPR_ARRAY is borrowed, as expr_copy also treats it, so freeing it here
        // would leave its owner with a dangling pointer.
        if (!(packed->flags & XLS_EXPR_ARRAY))
            std::free(packed->text);
        packed->text = nullptr;
        return;
    }
    if (packed->nodes) {
        for (uint16_t i = 0; i < packed->count; ++i)
            expr_free(&packed->nodes[i]);
    }
    if (free_nodes) {
        std::free(packed->nodes);
        packed->nodes = nullptr;
        packed->count = 0;
    }
}

namespace {

// Copies the node array of a parsed src that holds no shared-formula node into dst.
ResultCode CopyNodes(xls_packed_expr_t* dst, const xls_packed_expr_t* src) {
    // Flags are copied before the test for emptiness, so an expression without nodes keeps them
    // and comes out with count 0.
    dst->flags = src->flags;
    if (src->count == 0 || !src->nodes)
        return kResultOk;
    auto* nodes = static_cast<xls_expr_t*>(std::malloc(sizeof(xls_expr_t) * src->count));
    if (!nodes)
        return kErrNoMemory;
    // The block copy already completes nodes that own nothing: operand indices, cell references,
    // inline parameters and borrowed record pointers. The loop then replaces just the pointers
    // that two nodes must not both free.
    std::memcpy(nodes, src->nodes, sizeof(xls_expr_t) * src->count);
    // Until a node's own copy is made it shares the source's; on failure only the nodes before
    // `done` (and the failing node's partial copy, if any) are released.
    uint16_t done = 0;
    ResultCode rc = kResultOk;
    for (; done < src->count; ++done) {
        xls_expr_t& node = nodes[done];
        // A shared node among others cannot be resolved here; expr_copy follows one only when it
        // is the whole expression, so the copy is refused.
        if (node.op == XLS_OP_SHARED) {
            rc = kErrFailed;
            break;
        }
        if (HasParamArray(node)) {
            const uint16_t* from = src->nodes[done].u.func.params;
            size_t bytes = size_t(node.u.func.count) * sizeof(uint16_t);
            auto* params = static_cast<uint16_t*>(std::malloc(bytes));
            if (!params || !from) {
                std::free(params);
                rc = params ? kErrFailed : kErrNoMemory;
                break;
            }
            std::memcpy(params, from, bytes);
            node.u.func.params = params;
        } else if (OwnsValue(node.op)) {
            rc = xls_value_copy(&node.u.value, &src->nodes[done].u.value);
            if (rc != kResultOk)
                break;
        }
    }
    if (rc != kResultOk) {
        // Nodes from done onwards still point at the source's parameter arrays and values. Freeing
        // those too would destroy the source expression.
        for (uint16_t i = 0; i < done; ++i)
            expr_free(&nodes[i]);
        std::free(nodes);
        return rc;
    }
    // dst receives the array only once every node has its own copy, so a failed copy leaves no
    // half-owned array behind in it.
    dst->count = src->count;
    dst->nodes = nodes;
    return kResultOk;
}

// A one-node expression of kind 26: the shared record it stands for, else null.
const xls_shared_expr* SoleSharedRecord(const xls_packed_expr_t* packed) {
    // A node with a null record also gives null here, so expr_copy tests the op separately to tell
    // that broken case from an ordinary expression.
    if (!IsParsed(packed) || packed->count != 1 || !packed->nodes ||
        packed->nodes[0].op != XLS_OP_SHARED)
        return nullptr;
    return packed->nodes[0].u.shared;
}

} // namespace

// Makes a copy that can be freed on its own, except for borrowed text and records. dst is
// overwritten without being freed, so it must hold nothing that needs releasing, and it is left
// empty on failure. References are copied as stored: relative ones stay offsets and still need the
// position of the formula's cell.
ResultCode expr_copy(xls_packed_expr_t* dst, const xls_packed_expr_t* src) {
    if (!dst || !src)
        return kErrMissingObject;
    *dst = xls_packed_expr_t{};
    if (src->flags & XLS_EXPR_UNPARSED) {
        dst->flags = src->flags;
        if (src->flags & XLS_EXPR_ARRAY) {
            dst->text = src->text; // borrowed, as in the source
            return kResultOk;
        }
        if (src->text) {
            dst->text = ucs2_dup(src->text);
            if (!dst->text) {
                *dst = xls_packed_expr_t{};
                return kErrNoMemory;
            }
        }
        return kResultOk;
    }
    // A formula that only points at a shared record is copied as that record's expression. A
    // record read from a file may point (through others) back at itself: the chain is followed
    // only while each record is new on it, and never deeper than real files nest.
    const xls_shared_expr* path[kXlsExprMaxNesting];
    int depth = 0;
    // The second half of the condition lets a shared node with a null record into the loop, where
    // it fails at once instead of reaching CopyNodes.
    while (SoleSharedRecord(src) || (IsParsed(src) && src->count == 1 && src->nodes &&
                                     src->nodes[0].op == XLS_OP_SHARED)) {
        const xls_shared_expr* record = SoleSharedRecord(src);
        if (!record || depth == kXlsExprMaxNesting)
            return kErrFailed;
        // If record A leads to B and B back to A, path holds A and B when A turns up again, and
        // the copy fails instead of going round.
        for (int i = 0; i < depth; ++i) {
            if (path[i] == record)
                return kErrFailed;
        }
        path[depth++] = record;
        src = &record->expr;
        // The chain has ended in a record still held as text. The call goes one level deep at
        // most, because the unparsed branch at the top returns without following anything.
        if (src->flags & XLS_EXPR_UNPARSED)
            return expr_copy(dst, src);
    }
    ResultCode rc = CopyNodes(dst, src);
    if (rc != kResultOk)
        *dst = xls_packed_expr_t{};
    return rc;
}

// Turns a cell's pointer to a shared formula into an expression of its own. Array formulas are
// refused, and the kind is tested only on the record src names directly, not on records further
// along the chain.
ResultCode expr_break_shared_formula(const xls_packed_expr_t* src, xls_packed_expr_t* dst) {
    if (!src || !dst)
        return kErrMissingObject;
    const xls_shared_expr* record = SoleSharedRecord(src);
    if (!record || (record->kind & XLS_SHARED_IS_ARRAY))
        return kErrFailed;
    return expr_copy(dst, src);
}

// The release has to come before the zeroing, which would otherwise wipe the only pointer to an
// owned value or parameter array.
void expr_replace_with_area_err(xls_expr_t* node) {
    expr_free(node);
    ZeroNode(node, XLS_OP_BAD_AREA);
}

void expr_replace_with_area_3d_err(xls_expr_t* node, xls_sheet_t* first, xls_sheet_t* last) {
    expr_free(node);
    ZeroNode(node, XLS_OP_BAD_AREA3D);
    node->u.bad_area3d.first = first;
    node->u.bad_area3d.last = last;
}

// Turns a cell reference or a range constant into the matching bad-area node, keeping its sheets
// where they are real; any other node becomes a #REF! constant. For example, a reference without a
// sheet gives the plain form with cell set to 1, and a range over two real sheets gives the 3-D
// form with cell 0.
void expr_replace_with_ref_err(xls_expr_t* node) {
    // A sheet marker (deleted, workbook) is no sheet to name: the plain form stands for it.
    auto real = [](xls_sheet_t* s) {
        return s && s != XLS_SHEET_DELETED && s != XLS_SHEET_WORKBOOK;
    };
    xls_sheet_t* first = nullptr;
    xls_sheet_t* last = nullptr;
    uint8_t cell = 0;
    if (node->op == XLS_OP_CELLREF) {
        first = last = node->u.cellref.sheet;
        cell = 1;
    } else if (node->op == XLS_OP_CONSTANT && node->u.value.kind == XLS_VALUE_RANGE &&
               node->u.value.range) {
        // The sheets are read before any replacement, since releasing the node frees the range
        // they come from. A last corner without a sheet lies on the first corner's sheet.
        first = node->u.value.range->first.sheet;
        last = node->u.value.range->last.sheet ? node->u.value.range->last.sheet : first;
    } else {
        expr_free(node);
        expr_set_ptg_error(node, BIFF_ERR_REF);
        return;
    }
    if (real(first) && real(last))
        expr_replace_with_area_3d_err(node, first, last);
    else
        expr_replace_with_area_err(node);
    // Set last because both replacements zero the node, which would clear it.
    node->u.bad_area3d.cell = cell;
}

// Takes over the contents of value by a plain byte copy, so the caller must not free it
// afterwards. The node is released first, so value must not point into that same node.
void expr_replace_with_constant(xls_expr_t* node, const xls_value_t* value) {
    expr_free(node);
    ZeroNode(node, XLS_OP_CONSTANT);
    std::memcpy(&node->u.value, value, sizeof(xls_value_t));
}

// ---- Dynamic expressions ----

void expr_d_init(dynamic_expr_t* dynamic) {
    // Forgets whatever the structure held without freeing it; expr_d_destroy is the call that
    // releases a used one.
    dynamic->nodes = nullptr;
    dynamic->info = xls_array_info{sizeof(xls_expr_t), 0, 0};
}

// The new node is returned as an index rather than a pointer because growing the array can move
// it. The index stays good until expr_d_to_packed_expr closes the gaps.
ResultCode expr_d_create(dynamic_expr_t* dynamic, xls_expr_op_t op, uint16_t* index) {
    if (!dynamic || !index)
        return kErrMissingObject;
    if (dynamic->info.count >= kMaxNodes)
        return kErrFailed;
    // The slot is made first and the node zeroed in place (no copy through a temporary).
    OSTX_TRY(xls_array_push(&dynamic->info, reinterpret_cast<void**>(&dynamic->nodes), nullptr));
    *index = uint16_t(dynamic->info.count - 1);
    ZeroNode(&dynamic->nodes[*index], op);
    return kResultOk;
}

// Drops a node without shifting the others, so indices already stored in parents stay right. A
// parent that still names the placeholder makes the later packing fail.
void expr_d_replace_to_unknown(dynamic_expr_t* dynamic, uint16_t index) {
    xls_expr_t* node = expr_d_from_idx(dynamic, index);
    if (!node)
        return;
    expr_free(node);
    ZeroNode(node, XLS_OP_UNKNOWN);
}

void expr_d_destroy(dynamic_expr_t* dynamic) {
    if (!dynamic)
        return;
    for (uint32_t i = 0; i < dynamic->info.count; ++i)
        expr_free(&dynamic->nodes[i]);
    std::free(dynamic->nodes);
    expr_d_init(dynamic);
}

// Moves the nodes into packed, without the placeholders and in unchanged order, so the last kept
// node becomes the root. The failures over indices come before anything is moved or freed, leaving
// dynamic as it was for expr_d_destroy. On success dynamic is empty again and packed owns the
// array.
ResultCode expr_d_to_packed_expr(xls_packed_expr_t* packed, dynamic_expr_t* dynamic) {
    if (!packed || !dynamic)
        return kErrMissingObject;
    uint32_t& count = dynamic->info.count;
    // Every index must name a node of the expression before anything is moved.
    for (uint32_t i = 0; i < count; ++i) {
        bool bad = false;
        // The later passes use each slot as an index into nodes and moved without a test, so an
        // index outside the array has to be caught here.
        ForEachChildSlot(dynamic->nodes[i], [&](uint16_t& slot) { bad |= slot >= count; });
        if (bad)
            return kErrFailed;
    }
    // One pass each: no placeholder may be referenced; then every index moves down by the
    // placeholders below it, and the nodes close up.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
        kept += dynamic->nodes[i].op != XLS_OP_UNKNOWN;
    if (kept < count) {
        uint16_t shortMap[256];
        std::vector<uint16_t> longMap;
        uint16_t* moved = shortMap;
        if (count > std::size(shortMap)) {
            longMap.resize(count);
            moved = longMap.data();
        }
        // For nodes constant, placeholder, constant, sum of 0 and 2, moved becomes 0, 1, 1, 2. The
        // sum then refers to 0 and 1 and itself lands at index 2, with three nodes kept.
        for (uint32_t i = 0, below = 0; i < count; ++i) {
            moved[i] = uint16_t(below);
            below += dynamic->nodes[i].op != XLS_OP_UNKNOWN;
        }
        // A separate pass, so that a reference to a placeholder is found while every node is still
        // in its place and the array can be left intact.
        for (uint32_t i = 0; i < count; ++i) {
            bool referenced = false;
            ForEachChildSlot(dynamic->nodes[i], [&](uint16_t& slot) {
                referenced |= dynamic->nodes[slot].op == XLS_OP_UNKNOWN;
            });
            if (referenced)
                return kErrFailed;
        }
        uint32_t to = 0;
        for (uint32_t i = 0; i < count; ++i) {
            xls_expr_t& node = dynamic->nodes[i];
            if (node.op == XLS_OP_UNKNOWN) {
                expr_free(&node);
                continue;
            }
            // Slots are rewritten before the node is moved. Since to is at most i, the move never
            // overwrites a node not yet handled, and the old slot is simply abandoned, so nothing
            // ends up owned twice.
            ForEachChildSlot(node, [&](uint16_t& slot) { slot = moved[slot]; });
            if (to != i)
                std::memcpy(&dynamic->nodes[to], &node, sizeof(xls_expr_t));
            ++to;
        }
        // count refers to dynamic->info.count, so the structure now matches the closed-up array.
        // If the realloc below fails, the old block is still held by dynamic and expr_d_destroy
        // releases exactly the nodes that remain.
        count = kept;
    }
    xls_expr_t* nodes = dynamic->nodes;
    if (count == 0) {
        // Handled apart because a realloc to zero bytes has no dependable result.
        std::free(nodes);
        nodes = nullptr;
    } else if (count < dynamic->info.capacity) {
        nodes = static_cast<xls_expr_t*>(std::realloc(nodes, sizeof(xls_expr_t) * count));
        if (!nodes)
            return kErrNoMemory;
    }
    // Only count and nodes are filled in; the flags of packed stay as the caller set them.
    packed->count = uint16_t(count);
    packed->nodes = nodes;
    expr_d_init(dynamic);
    return kResultOk;
}

// ---- Queries on a formula value ----

namespace {
// Null for any value that is not a formula, which the queries below turn into false or null.
const xls_packed_expr_t* FormulaExpr(const xls_value_t* value) {
    return value && value->kind == XLS_VALUE_FORMULA ? &value->formula.expr : nullptr;
}
} // namespace

// Answers from the flags while the formula is text, and from the record's kind once it is parsed.
// A lone shared node whose record is null counts as not shared here, although
// expr_is_shared_formula_or_array accepts it.
bool expr_is_shared_formula(const xls_value_t* value) {
    const xls_packed_expr_t* expr = FormulaExpr(value);
    if (!expr)
        return false;
    if (expr->flags & XLS_EXPR_UNPARSED)
        return (expr->flags & XLS_EXPR_SHARED) != 0;
    const xls_shared_expr* record = SoleSharedRecord(expr);
    return record && !(record->kind & XLS_SHARED_IS_ARRAY);
}

bool expr_is_shared_formula_or_array(const xls_value_t* value) {
    const xls_packed_expr_t* expr = FormulaExpr(value);
    if (!expr)
        return false;
    if (expr->flags & XLS_EXPR_UNPARSED)
        return (expr->flags & (XLS_EXPR_SHARED | XLS_EXPR_ARRAY)) != 0;
    return expr->count == 1 && expr->nodes && expr->nodes[0].op == XLS_OP_SHARED;
}

// False for an unparsed formula even when its XLS_EXPR_ARRAY flag is set, because such an
// expression has no root node.
bool expr_is_array(const xls_value_t* value) {
    const xls_expr_t* root = expr_root_expr(FormulaExpr(value));
    return root && root->op == XLS_OP_SHARED && root->u.shared &&
           (root->u.shared->kind & XLS_SHARED_IS_ARRAY);
}

// Looks at the first node without requiring it to be the sole one, and returns array records as
// well as shared ones.
xls_shared_expr* expr_shared_expr_from_val(const xls_value_t* value) {
    const xls_packed_expr_t* expr = FormulaExpr(value);
    if (!IsParsed(expr) || expr->count == 0 || !expr->nodes ||
        expr->nodes[0].op != XLS_OP_SHARED)
        return nullptr;
    return expr->nodes[0].u.shared;
}

// ---- Positions ----

void expr_abs_pos(cell_t* out, const xls_cell_ref_t* ref, const cell_t* base) {
    // Unsigned arithmetic wraps where a signed sum could overflow.
    out->col = ref->col_rel ? int32_t((uint32_t(base->col) + uint32_t(ref->col)) & 0xFF) : ref->col;
    // Relative rows wrap within 65536 and columns within 256. From column 250 an offset of 10
    // gives 260 & 0xFF = 4, and from column 2 an offset of -5 gives 253. An absolute coordinate
    // passes through unmasked.
    out->row =
        ref->row_rel ? int32_t((uint32_t(base->row) + uint32_t(ref->row)) & 0xFFFF) : ref->row;
}

// The narrow types do the wrapping here: a cast to 16 or 8 bits keeps the same low bits as the
// masks above. Absolute coordinates are cut to those widths too.
void expr_abs_pos(const xls_cell_ref_t* ref, xls_apos base, xls_apos* out) {
    out->row = ref->row_rel ? uint16_t(base.row + uint32_t(ref->row)) : uint16_t(ref->row);
    out->col = ref->col_rel ? uint8_t(base.col + uint32_t(ref->col)) : uint8_t(ref->col);
}

void expr_aps_pos_sheet(xls_apos_sheet* out, const xls_cell_ref_t* ref,
                        const xls_apos_sheet* base) {
    expr_abs_pos(ref, base->pos, &out->pos);
    // A reference without a sheet means the sheet the formula stands on.
    out->sheet = ref->sheet ? ref->sheet : base->sheet;
}

// Rows and columns are ordered separately because wrapping can swap one axis and not the other.
// From column 0, a first column of relative -1 becomes 255; with an absolute last column of 3 the
// range runs from 3 to 255.
void expr_normalize_range(const xls_range_ref_t* range, int32_t base_col, int32_t base_row,
                          int32_t* first_row, int32_t* last_row, int32_t* first_col,
                          int32_t* last_col) {
    cell_t base{base_row, base_col};
    cell_t a;
    cell_t b;
    expr_abs_pos(&a, &range->first, &base);
    expr_abs_pos(&b, &range->last, &base);
    *first_row = a.row < b.row ? a.row : b.row;
    *last_row = a.row < b.row ? b.row : a.row;
    *first_col = a.col < b.col ? a.col : b.col;
    *last_col = a.col < b.col ? b.col : a.col;
}

void expr_ref_normalize(cell_rect_t* rect) {
    if (rect->first_row > rect->last_row) {
        int32_t t = rect->first_row;
        rect->first_row = rect->last_row;
        rect->last_row = t;
    }
    if (rect->first_col > rect->last_col) {
        int32_t t = rect->first_col;
        rect->first_col = rect->last_col;
        rect->last_col = t;
    }
}

// Resolves missing sheets in two steps: the first corner falls back to the formula's sheet, the
// last corner to the resolved first one. Either sheet output may be null when the caller does not
// need it.
void expr_range_to_rect(const xls_range_ref_t* range, const cell_t* base,
                        xls_sheet_t* formula_sheet, cell_rect_t* rect, xls_sheet_t** first_sheet,
                        xls_sheet_t** last_sheet) {
    expr_normalize_range(range, base->col, base->row, &rect->first_row, &rect->last_row,
                         &rect->first_col, &rect->last_col);
    xls_sheet_t* first = range->first.sheet ? range->first.sheet : formula_sheet;
    if (first_sheet)
        *first_sheet = first;
    if (last_sheet)
        *last_sheet = range->last.sheet ? range->last.sheet : first;
}

// ---- Other operations ----

ResultCode packed_expr_to_range(const xls_packed_expr_t* packed, xls_range_ref_t* range) {
    // Accepts only an expression whose root is a range constant. Text gives kErrFailed and any
    // other root kErrNotImplemented, so a caller can tell an unparsed formula from one that is not
    // a plain range. Relative corners are passed on unresolved.
    if (!packed || !range)
        return kErrMissingObject;
    if (packed->flags & XLS_EXPR_UNPARSED)
        return kErrFailed;
    const xls_expr_t* root = expr_root_expr(packed);
    if (!root || root->op != XLS_OP_CONSTANT || root->u.value.kind != XLS_VALUE_RANGE ||
        !root->u.value.range)
        return kErrNotImplemented;
    *range = *root->u.value.range;
    return kResultOk;
}

namespace {
// Looks each name up by its stored index and overwrites the old pointer without reading it, so a
// stale one does no harm here. Array nodes carry an expression of their own, which is bound too,
// down to kXlsExprMaxNesting levels.
void BindNames(xls_file* wb, xls_packed_expr_t* packed, int depth) {
    if (!IsParsed(packed) || !packed->nodes || depth > kXlsExprMaxNesting)
        return;
    for (uint16_t i = 0; i < packed->count; ++i) {
        xls_expr_t& node = packed->nodes[i];
        if (node.op == XLS_OP_NAME)
            node.u.name.record = xls_named_get_by_index(wb, node.u.name.index);
        else if (node.op == XLS_OP_ARRAY)
            BindNames(wb, &node.nested, depth + 1);
    }
}
} // namespace

void packed_expr_update_named_expr_pointers(xls_file* wb, xls_packed_expr_t* packed) {
    BindNames(wb, packed, 0);
}

namespace {

bool UnsupportedCall(const xls_expr_t& node) {
    return !xls_func_implementation(node.u.func.number);
}

// The walk of xls_expr_contains_unsupported_function: one expression's subtree at a time, the
// expressions it leads into queued with their depth. Each shared or name record is walked once:
// its answer does not depend on the way in, and a record that leads back to itself ends there.
class UnsupportedWalk {
public:
    // A node outside packed's array gives false, as does an expression without nodes; this also
    // keeps the pointer difference below within the array. A true answer covers malformed and too
    // deeply nested expressions as well as calls without an implementation.
    bool Run(const xls_packed_expr_t* packed, const xls_expr_t* node) {
        if (!IsParsed(packed) || !packed->nodes || node < packed->nodes ||
            node >= packed->nodes + packed->count)
            return false;
        m_queue.push_back({packed, uint16_t(node - packed->nodes), 0});
        while (!m_queue.empty()) {
            Item item = m_queue.back();
            m_queue.pop_back();
            if (Subtree(item))
                return true;
        }
        return false;
    }

private:
    struct Item {
        const xls_packed_expr_t* packed;
        uint16_t root;
        int depth;
    };

    // Queues the root of another expression; false when it goes deeper than allowed.
    bool Enter(const xls_packed_expr_t* packed, int depth) {
        // An expression with nothing to walk counts as entered, so an empty or unparsed one does
        // not make the formula unsupported.
        if (!IsParsed(packed) || packed->count == 0 || !packed->nodes)
            return true;
        if (depth > kXlsExprMaxNesting)
            return false;
        m_queue.push_back({packed, uint16_t(packed->count - 1), depth});
        return true;
    }

    // Records on the first call and refuses later ones. It is called before Enter, so a record
    // that leads back to itself is already known when it comes up again.
    bool FirstVisit(const void* record) {
        for (const void* seen : m_seen) {
            if (seen == record)
                return false;
        }
        m_seen.push_back(record);
        return true;
    }

    // Marks the nodes under item.root, highest index first: a child must lie below its parent,
    // so every node is looked at once and a malformed index cannot make a loop.
    bool Subtree(const Item& item) {
        const xls_packed_expr_t* packed = item.packed;
        // One mark for each node up to the root. With a root at 4 whose operands are 2 and 3, only
        // those are marked and node 1 is skipped unless one of them uses it, so an unused call
        // cannot affect the answer.
        std::vector<uint8_t> reached(size_t(item.root) + 1, 0);
        reached[item.root] = 1;
        for (int i = item.root; i >= 0; --i) {
            if (!reached[size_t(i)])
                continue;
            xls_expr_t& node = packed->nodes[i];
            bool malformed = false;
            if (node.op == XLS_OP_FUNC) {
                if (UnsupportedCall(node))
                    return true;
                // Tested before the child walk, which would pass over a missing array as if the
                // call had no parameters.
                if (HasParamArray(node) && !node.u.func.params)
                    return true;
            }
            ForEachChildSlot(node, [&](uint16_t& slot) {
                // An operand at or above its parent breaks the downward order and would be missed
                // by this loop, so it ends the walk with the answer unsupported.
                if (slot >= i)
                    malformed = true;
                else
                    reached[slot] = 1;
            });
            if (malformed)
                return true;
            int next = item.depth + 1;
            switch (node.op) {
            case XLS_OP_ARRAY:
                if (!Enter(&node.nested, next))
                    return true;
                break;
            case XLS_OP_EXTERN_NAME:
                if (node.u.extern_name.record && FirstVisit(node.u.extern_name.record) &&
                    !Enter(&node.u.extern_name.record->expr, next))
                    return true;
                break;
            case XLS_OP_SHARED:
                if (node.u.shared && FirstVisit(node.u.shared) &&
                    !Enter(&node.u.shared->expr, next))
                    return true;
                break;
            default:
                break;
            }
        }
        return false;
    }

    std::vector<Item> m_queue;
    std::vector<const void*> m_seen;
};

} // namespace

bool xls_expr_contains_unsupported_function(const xls_packed_expr_t* packed,
                                            const xls_expr_t* node) {
    UnsupportedWalk walk;
    return walk.Run(packed, node);
}

// A call whose number has no row in the function table is not ignored, and neither is a null node.
bool expr_func_ignore_for_circular(const xls_expr_t* node) {
    if (!node)
        return false;
    if (node->op == 0)
        return true;
    if (node->op != XLS_OP_FUNC)
        return false;
    const xls_func_entry_t* row = xls_func_lookup(node->u.func.number);
    return row && row->ignore_for_circular;
}

namespace {
// Scans every node in the array rather than walking from the root. Both flags are only ever set,
// so results gathered from nested shared records add up.
void OtherWorkbookRefs(const xls_packed_expr_t* packed, int depth, bool* other, bool* deleted) {
    if (!IsParsed(packed) || !packed->nodes || depth > kXlsExprMaxNesting) {
        *deleted = true; // nothing to go by: computed as any other formula
        return;
    }
    for (uint32_t i = 0; i < packed->count; ++i) {
        const xls_expr_t& node = packed->nodes[i];
        if (node.op == XLS_OP_BAD_REF3D)
            *other = true;
        else if (node.op == XLS_OP_SHARED)
            OtherWorkbookRefs(expr_shared_expr(&node), depth + 1, other, deleted);
        else if (node.op == XLS_OP_BAD_AREA || node.op == XLS_OP_BAD_AREA3D)
            *deleted = true;
    }
}
} // namespace

// Clears both outputs first, since the scan only sets them; both can come back true for one
// formula.
void expr_other_workbook_refs(const xls_packed_expr_t* packed, bool* other, bool* deleted) {
    *other = false;
    *deleted = false;
    OtherWorkbookRefs(packed, 0, other, deleted);
}
