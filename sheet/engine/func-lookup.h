// Lookup and reference worksheet functions: MATCH, VLOOKUP and HLOOKUP over one comparison and
// one linear search; INDEX and CHOOSE, which pick a cell, a row, a column or an argument; ROW,
// ROWS and COLUMNS, which measure references.
#pragma once

#include "sheet/core/workbook/xls-value.h"

/// Order of a vector element against a lookup key: numbers sort before texts, texts before
/// booleans; empties, errors and arrays compare with nothing.
enum : int {
    XLS_LOOKUP_EQUAL = 0,
    XLS_LOOKUP_AFTER = 1,  ///< the element sorts after the key
    XLS_LOOKUP_BEFORE = 2, ///< the element sorts before the key
    XLS_LOOKUP_NONE = 3,   ///< not comparable
};

/// Texts compare ignoring case (by upper-cased UTF-16 units).
int xls_lookup_compare(const xls_basic_value_t* element, const xls_basic_value_t* key);

/// Visits entries 0 .. count - 1 (entry i at element i x step) in order, passing over those
/// not comparable with the key (an empty key is the number 0). Match type 0: the first equal
/// entry. 1 (ascending data): the last entry not after the key, the walk ending at an entry
/// after the key once there is a result. -1 (descending data): the same with before and after
/// exchanged. The index found, or -1.
int32_t xls_lookup_search(const xls_basic_value_t* vector, const xls_basic_value_t* key,
                          int32_t count, int type, int32_t step);

/// MATCH(value, array, type): the 1-based position of value in a one-row or one-column range or
/// array.
xls_value_t xls_func_match(xls_recalc_env* env, xls_value_t* args, int count);
/// VLOOKUP(value, table, column, approximate): the cell in the column of the row found in the
/// table's first column.
xls_value_t xls_func_vlookup(xls_recalc_env* env, xls_value_t* args, int count);
/// HLOOKUP(value, table, row, approximate): VLOOKUP with rows and columns exchanged.
xls_value_t xls_func_hlookup(xls_recalc_env* env, xls_value_t* args, int count);
/// INDEX(reference or array, row, column, area): a cell's value, or a whole row or column (as a
/// reference, or as an array for an array argument) when row or column is 0.
xls_value_t xls_func_index(xls_recalc_env* env, xls_value_t* args, int count);
/// CHOOSE(index, value1, ...): the index-th value as it was evaluated, a reference included.
xls_value_t xls_func_choose(xls_recalc_env* env, xls_value_t* args, int count);
/// ROW(reference): the 1-based row of a one-cell reference, or an array of the row numbers of
/// a larger one (height x width, each row holding its own number). Without an argument, the
/// row of the formula's own cell.
xls_value_t xls_func_row(xls_recalc_env* env, xls_value_t* args, int count);
/// ROWS(reference or array), COLUMNS(reference or array): its height or width; 1 for a single
/// value (COLUMNS refuses a text).
xls_value_t xls_func_rows(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_columns(xls_recalc_env* env, xls_value_t* args, int count);
