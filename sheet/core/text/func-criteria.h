// Criteria: a condition written as a value (the texts <>0, >=10 or apple, the boolean TRUE, a
// number) turned into a comparison callback and an operand. COUNTIF, SUMIF and the database
// criteria of the core use them.
#pragma once

#include "sheet/core/workbook/xls-value.h"

/// A comparison: nonzero when the tested value x satisfies the criterion with operand y.
using xls_criteria_fn = int (*)(const xls_value_t* x, const xls_value_t* y);

int xls_criteria_eq(const xls_value_t* x, const xls_value_t* y);
int xls_criteria_ne(const xls_value_t* x, const xls_value_t* y);
int xls_criteria_lt(const xls_value_t* x, const xls_value_t* y);
int xls_criteria_le(const xls_value_t* x, const xls_value_t* y);
int xls_criteria_gt(const xls_value_t* x, const xls_value_t* y);
int xls_criteria_ge(const xls_value_t* x, const xls_value_t* y);
/// True for everything.
int xls_criteria_always(const xls_value_t* x, const xls_value_t* y);
/// Ignores x and answers the operand's boolean.
int xls_criteria_constant(const xls_value_t* x, const xls_value_t* y);

/// Chooses the test for one criterion and stores its operand in *operand (which the caller owns
/// and frees with xls_free_value; its previous content is not freed). field: the criterion is
/// compared with field values (else its own value decides for every row). emptyMatchesAll: an
/// empty criterion matches everything (database criteria) rather than nothing. No result code:
/// when a text cannot be copied the operand stays empty and the test is xls_criteria_constant
/// (nothing matches).
void xls_parse_criteria(const xls_value_t* criterion, xls_criteria_fn* test, xls_value_t* operand,
                        const xls_locale* locale, bool field, bool emptyMatchesAll);
