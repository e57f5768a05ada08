// The order in which a sort puts cell values: type ranks, numbers compared by value with a
// tolerance that follows their magnitude, booleans, and texts by a collation for Latin-1 text
// (character classes, ligatures, base letters with their accents, ignorable hyphens).
#pragma once

#include <cstddef>
#include <cstdint>

struct xls_basic_value_t;

/// Answers of the comparisons: a and b equal, a before b, a after b.
enum : int { kSortEqual = 0, kSortAfter = 1, kSortBefore = 2 };

/// The rank of a basic value kind: numbers 1, text 2, boolean 3, error 4; anything else (a
/// blank) 5 ascending and 0 descending, so that blanks come last either way.
uint32_t set_sort_value_type(uint32_t basic_kind, bool ascending);
/// Compares two values of the same rank (null stands for a missing cell).
int sort_compare_values(uint32_t rank, const xls_basic_value_t* a, const xls_basic_value_t* b);
/// Compares two numbers: equal within 10^(e - 14) for a shared decimal exponent e.
int sort_compare_numbers(double a, double b);
/// The collation of two texts without ignorable characters.
int sort_compare_text(const uint16_t* a, size_t a_len, const uint16_t* b, size_t b_len);
/// Two texts with the ignorable characters (hyphens, apostrophe, soft hyphen, dashes) taken
/// into account: an empty text first; then the collation without them; then the full texts.
int sort_compare_strings(const uint16_t* a, size_t a_len, const uint16_t* b, size_t b_len);
/// A Latin-1 capital folded to its small letter (other units through the engine's lower case).
uint16_t sort_fold_capital(uint16_t unit);
