// Packed expression trees: every formula of the engine as one flat array of fixed-size nodes in
// postfix order (the root last, children addressed by 16-bit index and always below their
// parent). The BIFF8 token reader, the formula parser (through the growable dynamic_expr_t) and
// the package reader make them; the evaluator, renderer, token writer and dependency graph walk
// them. This header holds the node kinds, the operator table, the node record, and the small
// operations that create, copy, free, query and rewrite expressions.
#pragma once

#include "core/result.h"
#include "sheet/core/base/cell-pos.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/xls-value.h"

#include <cstdint>

struct xls_file;
struct xls_name_entry;
struct xls_shared_expr;

/// Node kinds.
enum xls_expr_op_t : uint32_t {
    XLS_OP_EQ = 0,
    XLS_OP_GT = 1,
    XLS_OP_LT = 2,
    XLS_OP_GE = 3,
    XLS_OP_LE = 4,
    XLS_OP_NE = 5,
    XLS_OP_ADD = 6,
    XLS_OP_SUB = 7,
    XLS_OP_MUL = 8,
    XLS_OP_DIV = 9,
    XLS_OP_POW = 10,
    XLS_OP_CONCAT = 11,
    XLS_OP_FUNC = 12,
    XLS_OP_NAME = 13,
    XLS_OP_CONSTANT = 14,
    XLS_OP_CELLREF = 15,
    XLS_OP_UMINUS = 16,
    XLS_OP_UPLUS = 17,
    XLS_OP_PERCENT = 18,
    XLS_OP_ARRAY = 19,
    XLS_OP_NONE = 20,
    XLS_OP_RANGE = 21,
    XLS_OP_ISECT = 22,
    XLS_OP_BAD_REF3D = 23,
    XLS_OP_EXTERN_NAME = 24,
    XLS_OP_MISSING_ARG = 25,
    XLS_OP_SHARED = 26,
    XLS_OP_BAD_AREA3D = 27,
    XLS_OP_BAD_AREA = 28,
    XLS_OP_UNKNOWN = 29,
};

/// Parameters a call keeps inside its node; more go to a separate array.
constexpr int32_t kXlsExprInlineParams = 12;

/// Walks from one expression into another (names, shared formulas, array nodes) go no deeper
/// than this: real formulas nest a handful of levels, a file can claim any number.
constexpr int kXlsExprMaxNesting = 64;

/// One node. Nodes are plain bytes, copied with memcpy; what a node owns (a constant's or array
/// node's value, a long call's parameter array) is duplicated by expr_copy.
struct xls_expr_t {
    xls_expr_op_t op;
    union {
        /// Kinds 0-11, 21, 22.
        struct {
            uint16_t left;
            uint16_t right;
        } binary;
        /// Kinds 16-18.
        struct {
            uint16_t operand;
        } unary;
        /// Kind 12.
        struct {
            /// Row of xls_func_table; 380 and above are unknown.
            int32_t number;
            int32_t count;
            union {
                /// count <= kXlsExprInlineParams.
                uint16_t inline_params[kXlsExprInlineParams];
                /// count > kXlsExprInlineParams: C heap, owned by the node.
                uint16_t* params;
            };
        } func;
        /// Kind 13: 1-based name index and the workbook's record (borrowed; may be null).
        struct {
            uint16_t index;
            xls_name_entry* record;
        } name;
        /// Kinds 14 and 19: owned.
        xls_value_t value;
        /// Kind 15.
        xls_cell_ref_t cellref;
        /// Kind 23: a reference the workbook cannot resolve (another workbook's cells), the
        /// words as read so that a save writes them back. area is 1 for a range, whose last
        /// corner is last_row, last_col.
        struct {
            uint16_t extern_index;
            uint16_t row;
            uint16_t col;
            uint16_t last_row;
            uint16_t last_col;
            uint8_t area;
        } bad_ref3d;
        /// Kind 24: the name record is borrowed and may be null.
        struct {
            uint16_t extern_index;
            uint16_t name_index;
            xls_name_entry* record;
        } extern_name;
        /// Kind 26: borrowed.
        xls_shared_expr* shared;
        /// Kinds 27 and 28 (28 leaves the sheets null): a reference into deleted cells. cell is
        /// 1 where a single cell was named, which the binary format keeps apart (tRefErr and
        /// tRefErr3d rather than tAreaErr and tAreaErr3d).
        struct {
            xls_sheet_t* first;
            xls_sheet_t* last;
            uint8_t cell;
        } bad_area3d;
    } u;
    /// Kind 19: the expression the node stands for (borrowed).
    xls_packed_expr_t nested;
};

/// Growable node array of an expression being built (an xls_array_info vector: ten nodes at
/// first, then by half its size).
struct dynamic_expr_t {
    xls_expr_t* nodes;
    xls_array_info info;
};

/// Operator classes of xls_expr_op_row_t.
enum : uint32_t { XLS_OP_CLASS_BINARY = 0, XLS_OP_CLASS_UNARY = 1, XLS_OP_CLASS_LEAF = 2 };

/// One row of the operator table, indexed by node kind.
struct xls_expr_op_row_t {
    uint16_t text[3];
    uint8_t precedence;
    uint8_t left_adjust;
    uint8_t right_adjust;
    /// Unary operators: 1 when the text comes before the operand.
    uint8_t prefix;
    uint32_t op_class;
};

constexpr int kXlsExprOpTableRows = 30;
extern const xls_expr_op_row_t xls_expr_op_table[kXlsExprOpTableRows];

// ---- Accessors (null in, null out; bad indices give null) ----

xls_expr_op_t expr_op(const xls_expr_t* node);
const xls_expr_t* expr_from_idx(const xls_packed_expr_t* packed, uint16_t index);
xls_expr_t* expr_from_idx(xls_packed_expr_t* packed, uint16_t index);
/// The last node, or null for an empty or unparsed expression.
const xls_expr_t* expr_root_expr(const xls_packed_expr_t* packed);
xls_expr_t* expr_root_expr(xls_packed_expr_t* packed);
/// Whether the node is a binary operator (comparison, arithmetic, concatenation, range, intersection).
bool expr_is_binary(const xls_expr_t* node);
const xls_expr_t* expr_binary_left(const xls_packed_expr_t* packed, const xls_expr_t* node);
const xls_expr_t* expr_binary_right(const xls_packed_expr_t* packed, const xls_expr_t* node);
const xls_expr_t* expr_unary(const xls_packed_expr_t* packed, const xls_expr_t* node);
int32_t expr_func_param_count(const xls_expr_t* node);
/// The node of parameter i (inline indices up to 12 parameters, else the separate array).
const xls_expr_t* expr_func_param(const xls_packed_expr_t* packed, const xls_expr_t* node,
                                  int32_t i);
const xls_value_t* expr_constant(const xls_expr_t* node);
xls_value_t* expr_constant(xls_expr_t* node);
const xls_cell_ref_t* expr_cellref(const xls_expr_t* node);
xls_cell_ref_t* expr_cellref(xls_expr_t* node);
const xls_packed_expr_t* expr_array(const xls_expr_t* node);
/// The expression of the shared record of a kind-26 node.
const xls_packed_expr_t* expr_shared_expr(const xls_expr_t* node);
/// The expression of the name record of a kind-13 (24) node; null without a record or when the
/// record's expression has no node array.
const xls_packed_expr_t* expr_name_expr(const xls_expr_t* node);
const xls_packed_expr_t* expr_name_x_expr(const xls_expr_t* node);
xls_expr_t* expr_d_from_idx(dynamic_expr_t* dynamic, uint16_t index);
bool xls_is_parsed_expr(const xls_packed_expr_t* packed);

// ---- Node setters (the node's previous content is not freed) ----

void expr_set_ptg_binary_family(xls_expr_t* node, xls_expr_op_t op, uint16_t left,
                                uint16_t right);
void expr_set_ptg_unary_family(xls_expr_t* node, xls_expr_op_t op, uint16_t operand);
void expr_set_ref_family(xls_expr_t* node, const xls_cell_ref_t* ref);
void expr_set_name(xls_expr_t* node, uint16_t index, xls_name_entry* record);
/// With at most 12 parameters the indices are copied and the caller keeps *params; with more
/// the node takes the C-heap array over and *params is cleared. kErrBadArgument for a negative
/// count or a null array with parameters.
OSTX_NODISCARD ResultCode expr_set_func_family(xls_expr_t* node, int32_t number,
                                               uint16_t** params, int32_t count);
void expr_set_ptg_error(xls_expr_t* node, biff_error_t code);
void expr_set_ptg_int(xls_expr_t* node, int32_t value);
void expr_set_ptg_num(xls_expr_t* node, double value);
/// Takes the C-heap text over.
void expr_set_ptg_string(xls_expr_t* node, uint16_t* text);
/// A constant holding a copy of the range; kErrNoMemory when it cannot be made.
OSTX_NODISCARD ResultCode expr_set_area_family(xls_expr_t* node, const xls_range_ref_t* range);

// ---- Life cycle ----

/// One zeroed node on the C heap, or null.
xls_expr_t* expr_create();
/// A zeroed node of kind 26 pointing at record, or null.
xls_expr_t* expr_create_shared_expr(xls_shared_expr* record);
/// Unparsed: frees the text unless XLS_EXPR_ARRAY is set. Parsed: frees what the nodes own and,
/// when free_nodes is nonzero, the node array (the record is then empty).
void expr_free(xls_packed_expr_t* packed, int free_nodes);
/// Frees what one node owns (not the node).
void expr_free(xls_expr_t* node);
/// Deep copy. A one-node shared-formula expression is copied as its record's expression, so the
/// copy stands alone. kErrNoMemory; kErrFailed for a shared-formula node inside a larger
/// expression, a chain of shared records that comes back to itself or goes deeper than
/// kXlsExprMaxNesting, or malformed nodes. On failure dst is empty.
OSTX_NODISCARD ResultCode expr_copy(xls_packed_expr_t* dst, const xls_packed_expr_t* src);
/// A standalone copy of the shared formula that a one-node kind-26 expression refers to;
/// kErrFailed when src is not that, or refers to an array formula.
OSTX_NODISCARD ResultCode expr_break_shared_formula(const xls_packed_expr_t* src,
                                                    xls_packed_expr_t* dst);
/// Tools of reference rewriting after deletions: free what the node owns, then make it kind 28,
/// kind 27 with the two sheets, or kind 14 holding value (taken over bytewise).
void expr_replace_with_area_err(xls_expr_t* node);
void expr_replace_with_area_3d_err(xls_expr_t* node, xls_sheet_t* first, xls_sheet_t* last);
/// A cell reference (kind 15) or range (kind 14) whose cells went: kind 28, or kind 27 where it
/// named a sheet, marked as one cell for a cell reference. Other kinds become the #REF! value.
void expr_replace_with_ref_err(xls_expr_t* node);
void expr_replace_with_constant(xls_expr_t* node, const xls_value_t* value);

// ---- Dynamic expressions ----

void expr_d_init(dynamic_expr_t* dynamic);
/// Appends a zeroed node of kind op (a constant's value empty) and gives its index.
/// kErrNoMemory when the array cannot grow, kErrFailed past 65,535 nodes.
OSTX_NODISCARD ResultCode expr_d_create(dynamic_expr_t* dynamic, xls_expr_op_t op,
                                        uint16_t* index);
/// Frees what the node owns and makes it a placeholder (kind 29).
void expr_d_replace_to_unknown(dynamic_expr_t* dynamic, uint16_t index);
/// Frees every node's contents and the array; the dynamic expression is empty again.
void expr_d_destroy(dynamic_expr_t* dynamic);
/// Removes the placeholders (re-indexing what follows them) and hands the node array to packed
/// (count and nodes; the flag word is the caller's). kErrFailed when a placeholder is still
/// referenced or an index is out of range, kErrNoMemory when the array cannot shrink. On
/// success the dynamic expression is empty; on failure it keeps its nodes.
OSTX_NODISCARD ResultCode expr_d_to_packed_expr(xls_packed_expr_t* packed,
                                                dynamic_expr_t* dynamic);

// ---- Queries on a formula value (any other kind gives false / null) ----

bool expr_is_shared_formula(const xls_value_t* value);
bool expr_is_shared_formula_or_array(const xls_value_t* value);
bool expr_is_array(const xls_value_t* value);
xls_shared_expr* expr_shared_expr_from_val(const xls_value_t* value);

// ---- Positions ----

/// Absolute position of ref from the formula's cell base: relative columns wrap within 0..255,
/// relative rows within 0..65,535.
void expr_abs_pos(cell_t* out, const xls_cell_ref_t* ref, const cell_t* base);
/// The same on packed positions, sums truncated to 16 (row) and 8 (column) bits.
void expr_abs_pos(const xls_cell_ref_t* ref, xls_apos base, xls_apos* out);
/// As above; the sheet is the reference's or, when null, the base's.
void expr_aps_pos_sheet(xls_apos_sheet* out, const xls_cell_ref_t* ref,
                        const xls_apos_sheet* base);
/// Both corners made absolute from the base cell, each pair ordered.
void expr_normalize_range(const xls_range_ref_t* range, int32_t base_col, int32_t base_row,
                          int32_t* first_row, int32_t* last_row, int32_t* first_col,
                          int32_t* last_col);
/// Swaps first and last row (column) where they are reversed.
void expr_ref_normalize(cell_rect_t* rect);
/// The evaluator's range step: an absolute, ordered rectangle, the first sheet (the reference's
/// or formula_sheet) and the last sheet (the last corner's or the first sheet).
void expr_range_to_rect(const xls_range_ref_t* range, const cell_t* base,
                        xls_sheet_t* formula_sheet, cell_rect_t* rect, xls_sheet_t** first_sheet,
                        xls_sheet_t** last_sheet);

// ---- Other operations ----

/// The range of an expression whose root is a constant holding a range value. kErrFailed for an
/// unparsed expression, kErrNotImplemented for any other root (kErrMissingObject for nulls).
OSTX_NODISCARD ResultCode packed_expr_to_range(const xls_packed_expr_t* packed,
                                               xls_range_ref_t* range);
/// Binds every kind-13 node to the workbook's record of its index again (null when unknown).
void packed_expr_update_named_expr_pointers(xls_file* wb, xls_packed_expr_t* packed);
/// True when the subtree of node calls a function the engine cannot evaluate (number 380 or
/// above, or a row without an implementation), looking through array nodes, external names'
/// and shared formulas' expressions. A name or shared record met again is not walked twice (a
/// record that refers to itself ends the walk); nesting beyond kXlsExprMaxNesting and malformed
/// nodes answer true, so that such a formula is never evaluated.
bool xls_expr_contains_unsupported_function(const xls_packed_expr_t* packed,
                                            const xls_expr_t* node);
/// Whether a formula names cells of another workbook (*other) and whether it holds a deleted
/// reference (*deleted), looking through shared formulas. Another workbook's cells cannot be
/// computed here: only the result the file keeps stands for them until an input changes.
void expr_other_workbook_refs(const xls_packed_expr_t* packed, bool* other, bool* deleted);
/// A call's ignore-for-circular flag (false for unknown numbers); a node whose kind word is 0
/// gives true; anything else false.
bool expr_func_ignore_for_circular(const xls_expr_t* node);
