// Database criteria: the field column of a database range, the rows of conditions of a
// criteria range (rows are alternatives, the conditions of one row must all hold), the test of
// a database row against them, and the numbers of the matching rows in the field's column.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/text/func-criteria.h"
#include "sheet/core/workbook/xls-value.h"

/// One condition: its test, its operand (malloc, owned) and the sheet column it reads (-1 when
/// its header names no field: the criterion's own value decides).
struct xls_database_condition_t {
    xls_criteria_fn test;
    xls_value_t* operand;
    int32_t column;
};

/// One criteria row.
struct xls_database_criteria_t {
    xls_database_condition_t* conditions;
    uint32_t count;
};

/// The sheet column of a field: a number n names the n-th column of the database range (-1
/// below 1); a text names the header cell that matches it ignoring case (the last one when
/// several do; -1 when none). kErrNoMemory, kErrXlsDeletedRef.
OSTX_NODISCARD ResultCode xls_find_col_of_field(const xls_range_ref_t* database,
                                                const xls_value_t* field, int32_t* column,
                                                xls_recalc_env* env);

/// The criteria rows of a criteria range, its header matched against the database's. The list
/// and its count are handed out also after a failure; free them with
/// xls_free_database_criteria.
OSTX_NODISCARD ResultCode xls_parse_database_criteria(const xls_range_ref_t* database,
                                                      const xls_range_ref_t* criteria,
                                                      xls_database_criteria_t** list,
                                                      uint32_t* rows, xls_recalc_env* env);

/// Appends the rows first_row..last_row of one sheet's criteria range (columns first_col..
/// last_col, their fields in columnMap) to the list described by info.
OSTX_NODISCARD ResultCode xls_parse_criteria_range(xls_array_info* info,
                                                   xls_database_criteria_t** list,
                                                   const int32_t* columnMap, xls_sheet_t* sheet,
                                                   int32_t firstCol, int32_t firstRow,
                                                   int32_t lastCol, int32_t lastRow,
                                                   const xls_locale* locale);

/// 1 when the database row of the sheet satisfies one of the criteria rows, else 0.
int xls_database_match_criteria(xls_sheet_t* sheet, int32_t row,
                                const xls_database_criteria_t* list, uint32_t rows);

/// Appends to the malloc vector *vector the numbers, in the field column, of the database rows
/// (after the header) that match; flags as the range collectors'.
OSTX_NODISCARD ResultCode xls_database_find_values(const xls_range_ref_t* database, int32_t column,
                                                   const xls_database_criteria_t* list,
                                                   uint32_t rows, xls_recalc_env* env,
                                                   double** vector, xls_array_info* info,
                                                   uint16_t flags);

/// Frees every operand, every row's conditions and the list.
void xls_free_database_criteria(xls_database_criteria_t* list, uint32_t rows);
