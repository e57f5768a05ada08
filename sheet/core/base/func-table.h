// The worksheet function table: one constant row per BIFF8 built-in function number ([MS-XLS]
// Ftab, 0 to 379), describing each function for the evaluator, the formula parser and renderer,
// the BIFF token reader and writer and the circular-reference check; and the implementations,
// which the function library (sheet/engine/func-library.h) installs by number. A function without
// one evaluates to the internal error 259, and formulas calling it are not computed.
#pragma once

#include <cstddef>
#include <cstdint>

struct xls_value_t;
struct xls_recalc_env;

/// A worksheet function. It reads the environment (and may set its result-format text), gets
/// the evaluated arguments in call order, and returns its result by value. It never fails
/// through a result code: every failure, running out of memory included, is an error value in
/// the result. It may change the argument values but never frees them; the evaluator does.
using xls_func_impl_t = xls_value_t (*)(xls_recalc_env* env, xls_value_t* args, int count);

/// Bits of xls_func_entry_t::flags.
enum : uint32_t {
    XLS_FUNC_EXTENSION_SLOT = 0x01, ///< number 255, the add-in call slot
    XLS_FUNC_FIXED = 0x02,          ///< fixed argument count (BIFF tFunc)
    XLS_FUNC_VARIABLE = 0x04,       ///< variable argument count (BIFF tFuncVar)
    XLS_FUNC_VOLATILE = 0x08,       ///< recalculated every time; added to FIXED or VARIABLE
    XLS_FUNC_MACRO = 0x10,          ///< macro-sheet command, not a worksheet function
    XLS_FUNC_UNUSED = 0x20,         ///< a number without a function ("EXCELFUNC202" ...)
};

/// One row of the table, its fields in the order of the table's columns.
struct xls_func_entry_t {
    /// English name as written in formulas: zero-terminated UCS-2.
    const uint16_t* name;
    /// Fewest and most arguments; -1 for rows that are not worksheet functions.
    int32_t min_args;
    int32_t max_args;
    /// XLS_FUNC_* bits.
    uint32_t flags;
    /// Letters in arg_classes (for a fixed count, the argument count); 0 when arg_classes is
    /// null, except ABSREF, which keeps 2 without class text.
    int32_t class_count;
    /// 'V' value, 'R' reference, 'A' array; 0 for rows that are not worksheet functions.
    uint32_t return_class;
    /// One class letter per argument, the last one repeating for further arguments; null when
    /// the function takes none.
    const char* arg_classes;
    /// 1 for ROW, COLUMN, ROWS and COLUMNS, which use only the position of their reference: a
    /// formula that names its own cell through them is not circular.
    uint8_t ignore_for_circular;
};

/// Rows in xls_func_table; a function number at or above it is unknown. Compare before indexing.
constexpr int xls_func_table_count = 380;

/// The rows, indexed by BIFF8 function number.
extern const xls_func_entry_t xls_func_table[xls_func_table_count];

/// The row of a function number, or null when the number is negative or unknown.
inline const xls_func_entry_t* xls_func_lookup(int number) {
    if (number < 0 || number >= xls_func_table_count)
        return nullptr;
    return &xls_func_table[number];
}

/// The implementations by function number, null where there is none.
struct xls_func_impls_t {
    xls_func_impl_t by_number[xls_func_table_count];
};

/// Installs the implementations (constant, living as long as the program) and gives back the
/// ones installed before (null at first); null removes them. Safe from any thread.
const xls_func_impls_t* xls_func_set_implementations(const xls_func_impls_t* impls);
/// The implementation of a function number; null when the number is unknown, the function has
/// none, or none are installed.
xls_func_impl_t xls_func_implementation(int number);
