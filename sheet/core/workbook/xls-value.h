// The spreadsheet engine's value record: what a cell holds, what a formula evaluates to, what a
// worksheet function takes and returns. A value is a plain value, a formula (packed expression
// with its last result) or a range reference; a plain value is empty, an integer, a double, a
// UCS-2 string, an error, a boolean or an array of plain values.
#pragma once

#include "core/result.h"
#include "sheet/core/base/cell-pos.h"

#include <cstddef>
#include <cstdint>

struct xls_expr_t;
struct xls_sheet_t;
struct xls_locale;
struct xls_recalc_env;

// ---- Result codes of value operations ----

/// No data to work on (maps to #DIV/0!).
constexpr ResultCode kErrXlsNoData = 0x07371705;
/// No single answer (maps to #NUM!).
constexpr ResultCode kErrXlsAmbiguous = 0x07371706;
/// A conversion was refused, or an offset or intersection fell outside a range (#VALUE!).
constexpr ResultCode kErrXlsValueRefused = 0x07371707;
/// A reference to a deleted sheet (#REF!).
constexpr ResultCode kErrXlsDeletedRef = 0x07371708;
/// An error value was passed on into the result.
constexpr ResultCode kErrXlsErrorPassedOn = 0x07371709;

/// Longest text a cell holds, in UTF-16 units: a function or the & operator whose text result
/// would be longer gives #VALUE!, so that no chain of formulas grows a text without bound.
constexpr size_t kXlsMaxTextUnits = 32767;

// ---- Codes ----

/// Error codes: the seven BIFF8 values plus the engine's internal evaluation errors, which all
/// display as "#ERR!".
enum biff_error_t : uint32_t {
    BIFF_ERR_NULL = 0x00,
    BIFF_ERR_DIV0 = 0x07,
    BIFF_ERR_VALUE = 0x0F,
    BIFF_ERR_REF = 0x17,
    BIFF_ERR_NAME = 0x1D,
    BIFF_ERR_NUM = 0x24,
    BIFF_ERR_NA = 0x2A,
    /// The function has no implementation.
    XLS_ERR_UNSUPPORTED = 259,
    /// A cell lookup or another internal step failed.
    XLS_ERR_INTERNAL = 260,
    /// Memory ran out while building a result.
    XLS_ERR_NO_MEMORY = 261,
};

/// Selects a boolean text. Callers pass the negated boolean byte: a true value passes 0.
enum biff_bool_t : uint32_t {
    BIFF_BOOL_TRUE = 0,
    BIFF_BOOL_FALSE = 1,
};

enum arith_symbol_t : uint32_t {
    XLS_ARITH_ADD = 0,
    XLS_ARITH_SUB = 1,
    XLS_ARITH_MUL = 2,
    XLS_ARITH_DIV = 3,
    XLS_ARITH_EXP = 4,
};

/// xls_value_t::kind.
enum : uint32_t {
    XLS_VALUE_PLAIN = 0,
    XLS_VALUE_FORMULA = 1,
    XLS_VALUE_RANGE = 2,
};

/// xls_basic_value_t::kind.
enum : uint32_t {
    XLS_BASIC_EMPTY = 0,
    XLS_BASIC_INTEGER = 1,
    XLS_BASIC_DOUBLE = 2,
    XLS_BASIC_STRING = 3,
    XLS_BASIC_ERROR = 4,
    XLS_BASIC_BOOL = 5,
    XLS_BASIC_ARRAY = 6,
};

/// Option word of the argument conversions: how each kind of value converts.
enum : uint16_t {
    XLS_CVT_SKIP_TEXT = 0x0001,         ///< collectors skip text
    XLS_CVT_TEXT_ZERO = 0x0002,         ///< text converts to 0
    XLS_CVT_TEXT_ERROR = 0x0004,        ///< text is refused
    XLS_CVT_SKIP_BOOL = 0x0008,         ///< collectors skip booleans
    XLS_CVT_BOOL_ERROR = 0x0010,        ///< booleans are refused in number conversions
    XLS_CVT_BOOL_EMPTY_TEXT = 0x0020,   ///< booleans convert to the empty text
    XLS_CVT_SKIP_ERROR = 0x0040,        ///< collectors skip errors
    XLS_CVT_ERROR_ZERO = 0x0080,        ///< errors convert to 0
    XLS_CVT_PROPAGATE_ERROR = 0x0100,   ///< an error becomes the result (kErrXlsErrorPassedOn)
    XLS_CVT_SKIP_EMPTY = 0x0200,        ///< collectors skip empty cells
    XLS_CVT_EMPTY_ERROR = 0x0400,       ///< empty is refused in number conversions
    XLS_CVT_ARRAY_ERROR = 0x1000,       ///< arrays are refused (else their first element)
    XLS_CVT_RANGE_ERROR = 0x4000,       ///< ranges are refused (else implicit intersection)
    XLS_CVT_NUMBER_EMPTY_TEXT = 0x8000, ///< numbers convert to the empty text
};

// ---- References and packed expressions (the records a value embeds) ----

/// One corner of a reference. sheet: null is the formula's own sheet, the value 1 a deleted
/// sheet, the value 2 the workbook as a whole. A relative part holds the signed offset from the
/// formula's cell, an absolute part the row or column itself.
struct xls_cell_ref_t {
    xls_sheet_t* sheet;
    int32_t row;
    int32_t col;
    uint8_t row_rel;
    uint8_t col_rel;
};

/// A range: first and last corner (the last corner's sheet, when not null, ends a 3-D range).
struct xls_range_ref_t {
    xls_cell_ref_t first;
    xls_cell_ref_t last;
};

/// Bits of xls_packed_expr_t::flags.
enum : uint16_t {
    XLS_EXPR_UNPARSED = 0x0001, ///< text kept in place of nodes
    XLS_EXPR_SHARED = 0x0002,   ///< a shared formula (with XLS_EXPR_UNPARSED)
    XLS_EXPR_ARRAY = 0x0004,    ///< an array formula, whose text the expression does not own
};

/// A formula as a flat node array in postfix order, the root last (nodes: xls-expr.h). An
/// unparsed formula keeps its UCS-2 text in place of the node count.
struct xls_packed_expr_t {
    uint16_t flags;
    union {
        uint16_t count;
        uint16_t* text;
    };
    xls_expr_t* nodes;
};

// ---- Values ----

struct xls_basic_value_t {
    uint32_t kind;
    union {
        int32_t integer;
        double number;
        /// malloc UCS-2, owned (unless it lies in the current workbook's shared-string block);
        /// null reads as the empty text.
        uint16_t* string;
        uint32_t error; ///< a biff_error_t
        uint8_t boolean;
        struct {
            int32_t rows;
            uint16_t columns;
            /// rows x columns plain values, row-major, malloc, owned.
            xls_basic_value_t* elements;
        } array;
    };
};

struct xls_value_t {
    uint32_t kind;
    /// A plain text of a binary workbook's cell: its index in the shared-string table of the
    /// file the workbook is on, valid while the cell's flags say the text is still that string.
    /// 0 everywhere else. It fills what would be padding before the union.
    uint32_t sst_index;
    union {
        xls_basic_value_t basic;
        struct {
            xls_packed_expr_t expr;
            xls_basic_value_t cached;
        } formula;
        /// malloc copy, owned.
        xls_range_ref_t* range;
    };
};
// Every cell record holds one value: the index must not make it larger.
static_assert(sizeof(void*) != 8 || sizeof(xls_value_t) == 56, "xls_value_t grew");

// ---- Operations the value relies on, defined with the packed expressions and the workbook ----

/// Frees what a packed expression owns; with flag nonzero also its node array.
void expr_free(xls_packed_expr_t* expr, int flag);
/// Deep copy; on failure the destination is freed and empty.
OSTX_NODISCARD ResultCode expr_copy(xls_packed_expr_t* dst, const xls_packed_expr_t* src);
/// True when the string lies in the current workbook's shared-string block (never freed here).
bool gdw_value_is_sst_str(const uint16_t* s);

// ---- Construction (each clears the whole record first) ----

xls_value_t* xls_value_empty(xls_value_t* value);
void xls_value_long(xls_value_t* value, int32_t number);
void xls_value_double(xls_value_t* value, double number);
/// Takes over a malloc string (null reads as empty).
void xls_value_string(xls_value_t* value, uint16_t* text);
void xls_value_error(xls_value_t* value, biff_error_t code);
xls_value_t* xls_value_bool(xls_value_t* value, uint8_t boolean);
/// An array of rows x columns empty elements. kErrNoMemory (the value then holds a null element
/// pointer) when the block cannot be allocated; kErrBadArgument for a negative row count.
OSTX_NODISCARD ResultCode xls_value_array(xls_value_t* value, int32_t rows, uint16_t columns);
/// A range value owning a copy of *range; kErrNoMemory (value left empty) when out of memory.
OSTX_NODISCARD ResultCode xls_value_range(xls_value_t* value, const xls_range_ref_t* range);
/// A formula value that takes over *expr and *cached as they are (null cached: empty).
void xls_create_expr_value(xls_value_t* value, const xls_packed_expr_t* expr,
                           const xls_basic_value_t* cached);
/// A formula value holding a copy of text with the given expression flags (the caller includes
/// XLS_EXPR_UNPARSED). kErrNoMemory when the text cannot be copied (value left empty).
OSTX_NODISCARD ResultCode xls_create_unparsed_expr_value(xls_value_t* value,
                                                         const xls_basic_value_t* cached,
                                                         const uint16_t* text, uint16_t flags);

// ---- Access ----

/// The plain value, or a formula's cached result; kErrFailed for a range (*out then null).
/// Inline: the walks over every cell ask it of each.
OSTX_NODISCARD inline ResultCode xls_basic_value(const xls_value_t* value,
                                                 const xls_basic_value_t** out) {
    *out = value->kind == XLS_VALUE_PLAIN     ? &value->basic
           : value->kind == XLS_VALUE_FORMULA ? &value->formula.cached
                                              : nullptr;
    return *out ? kResultOk : kErrFailed;
}
OSTX_NODISCARD inline ResultCode xls_basic_value(xls_value_t* value, xls_basic_value_t** out) {
    const xls_basic_value_t* basic = nullptr;
    const ResultCode rc = xls_basic_value(static_cast<const xls_value_t*>(value), &basic);
    *out = const_cast<xls_basic_value_t*>(basic);
    return rc;
}
/// Columns (rows) of a range, counting relative corners from base; of a plain array its
/// columns (rows); 1 for everything else.
int32_t xls_value_area_getwidth(const xls_value_t* value, cell_t base);
int32_t xls_value_area_getheight(const xls_value_t* value, cell_t base);
/// Stores a deep copy of source's plain value (or cached result) at (row, col) of a plain array
/// value, freeing what was there. Nothing happens (0) when target is not a plain array or the
/// position lies outside it; kErrNoMemory when the copy fails (the element is then empty).
OSTX_NODISCARD ResultCode xls_value_array_set(xls_value_t* target, int32_t row, int32_t col,
                                              const xls_value_t* source);

// ---- Ownership ----

/// Frees the string or array a plain value owns; the record itself is not cleared.
void xls_free_basic_value(xls_basic_value_t* value);
/// Frees what a value owns (expression and cached result, range record, plain value).
void xls_free_value(xls_value_t* value);
/// Deep copy into an uninitialised destination. kErrNoMemory when a string or element block
/// cannot be copied; a failed array copy frees its partial elements and leaves a null block.
OSTX_NODISCARD ResultCode xls_copy_basic_value(xls_basic_value_t* dst,
                                               const xls_basic_value_t* src);
/// Deep copy of any value into an uninitialised destination (kErrNoMemory as above, the
/// destination then owning nothing).
OSTX_NODISCARD ResultCode xls_value_copy(xls_value_t* dst, const xls_value_t* src);

// ---- Simple conversions (no environment) ----

/// integer and double as numbers, boolean 1 or 0, everything else 0.
double xls_basic_value_todouble(const xls_basic_value_t* value);
/// As above, doubles through xls_math_fake_trunc.
int32_t xls_basic_value_tolong(const xls_basic_value_t* value);
/// On the plain value or cached result; a range gives 0.
double xls_value_todouble(const xls_value_t* value);
int32_t xls_value_tolong(const xls_value_t* value);
/// The display text of a plain value as a new malloc string, or null (out of memory, unknown
/// kind). Doubles print as "%.15g" with the locale's decimal character; an array gives the text
/// of its first element.
uint16_t* xls_basic_value_tostring(const xls_basic_value_t* value, const xls_locale* locale);
/// On the plain value or cached result; a range gives the empty text.
uint16_t* xls_value_tostring(const xls_value_t* value, const xls_locale* locale);
/// The text of an error code (the locale's when it has one); not a copy.
const uint16_t* xls_error_str(biff_error_t code, const xls_locale* locale);
/// The TRUE (BIFF_BOOL_TRUE) or FALSE text; not a copy.
const uint16_t* xls_bool_str(biff_bool_t which, const xls_locale* locale);
/// When text (length units) starts with an error text, case-insensitively, stores its code in
/// *code (when not null) and answers the error text's length; else 0.
size_t xls_match_error_str(const uint16_t* text, size_t length, const xls_locale* locale,
                           biff_error_t* code);
/// True when the whole text is a decimal number ('.' as decimal character); *out gets it.
bool xls_is_string_number(double* out, const uint16_t* text);
/// Truncation toward zero that takes a value one unit in the last place below an integer as
/// that integer (2.9999999999999996 gives 3).
double xls_math_fake_trunc(double x);

// ---- Argument conversions for worksheet functions (XLS_CVT_* flags) ----
// A refusal stores #VALUE! in *result and answers kErrXlsValueRefused; an error passed on by
// XLS_CVT_PROPAGATE_ERROR is stored in *result with kErrXlsErrorPassedOn.

OSTX_NODISCARD ResultCode xls_basic_value_todouble(const xls_basic_value_t* value,
                                                   xls_value_t* result, double* out,
                                                   uint16_t flags);
/// As the double conversion; doubles truncate toward zero, numeric text floors first ("-2.5"
/// gives -3, the double -2.5 gives -2). A number outside 32 bits is refused.
OSTX_NODISCARD ResultCode xls_basic_value_tolong(const xls_basic_value_t* value,
                                                 xls_value_t* result, int32_t* out, uint16_t flags);
/// *out is null until a text is made (malloc, the caller frees it).
OSTX_NODISCARD ResultCode xls_basic_value_tostring(const xls_basic_value_t* value,
                                                   xls_value_t* result, uint16_t** out,
                                                   uint16_t flags, const xls_locale* locale);
/// The same on a value; a range is refused under XLS_CVT_RANGE_ERROR and otherwise resolved by
/// implicit intersection with env's cell. The text variant turns a missing text into
/// XLS_ERR_NO_MEMORY in *result and kErrNoMemory.
OSTX_NODISCARD ResultCode xls_value_todouble(const xls_value_t* value, xls_value_t* result,
                                             double* out, xls_recalc_env* env, uint16_t flags);
OSTX_NODISCARD ResultCode xls_value_tolong(const xls_value_t* value, xls_value_t* result,
                                           int32_t* out, xls_recalc_env* env, uint16_t flags);
OSTX_NODISCARD ResultCode xls_value_tostring(const xls_value_t* value, xls_value_t* result,
                                             uint16_t** out, xls_recalc_env* env, uint16_t flags);

// ---- Arithmetic, comparison, concatenation ----

/// True for empty, integer, double and boolean.
bool xls_basic_value_is_number_like(const xls_basic_value_t* value);
/// Equal when the numbers agree in 15 significant digits (same decimal exponent).
bool xls_double_approx_equal(double a, double b);
/// Applies op element-wise into *result (which must own nothing). A one-row (one-column)
/// operand repeats down (across) the result; a position outside a larger operand is #N/A.
/// Errors are reported in *result only.
xls_value_t* xls_value_arith(xls_value_t* result, const xls_basic_value_t* left,
                             const xls_basic_value_t* right, arith_symbol_t op);
/// Order of two values: negative, 0 or positive. Numbers < texts < booleans (FALSE < TRUE);
/// texts alphabetically ignoring case; empty is 0 against numbers and the empty text against
/// texts and booleans; a number sorts below an error.
int xls_value_compare(const xls_value_t* left, const xls_value_t* right);
/// The texts of both operands joined into a new string value in *result; empty when out of
/// memory.
xls_value_t* xls_value_strcat(xls_value_t* result, const xls_value_t* left,
                              const xls_value_t* right, const xls_locale* locale);
/// ERROR.TYPE of an error value (plain or cached): 1 to 7, or #N/A for other codes.
void xls_get_error_type(xls_value_t* result, const xls_value_t* error);

// ---- Default texts ----

extern const uint16_t xls_NULL_str[];
extern const uint16_t xls_DIV0_str[];
extern const uint16_t xls_VALUE_str[];
extern const uint16_t xls_REF_str[];
extern const uint16_t xls_NAME_str[];
extern const uint16_t xls_NUM_str[];
extern const uint16_t xls_NA_str[];
extern const uint16_t xls_ERR_str[];
extern const uint16_t xls_TRUE_str[];
extern const uint16_t xls_FALSE_str[];
extern const uint16_t xls_empty_str[];
