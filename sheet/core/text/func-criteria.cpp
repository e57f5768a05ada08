// Criteria parsing and the comparisons behind COUNTIF, SUMIF and the database criteria.
#include "sheet/core/text/func-criteria.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/func-helpers.h"

namespace {

/// The plain value or cached result, an array standing for its first element; null for a range
/// or a null value (a missing cell).
const xls_basic_value_t* Basic(const xls_value_t* value) {
    // The result points into value's own storage, so it is valid only while value is. The other
    // helpers rely on the null returned here to mean that there is nothing to compare.
    const xls_basic_value_t* b = nullptr;
    if (!value || xls_basic_value(value, &b) != kResultOk || !b)
        return nullptr;
    // Only one level is unwrapped. An array without rows, columns or elements counts as missing,
    // which also keeps elements[0] from being read when there is none.
    if (b->kind == XLS_BASIC_ARRAY) {
        if (b->array.rows <= 0 || b->array.columns == 0 || !b->array.elements)
            return nullptr;
        return &b->array.elements[0];
    }
    return b;
}

bool IsNumber(const xls_basic_value_t* b) {
    return b && (b->kind == XLS_BASIC_INTEGER || b->kind == XLS_BASIC_DOUBLE);
}

// Callers must check IsNumber first, because any other kind would be read through the number
// member.
double Number(const xls_basic_value_t* b) {
    return b->kind == XLS_BASIC_INTEGER ? double(b->integer) : b->number;
}

bool IsMissing(const xls_basic_value_t* b) {
    return !b || b->kind == XLS_BASIC_EMPTY;
}

/// ERROR.TYPE order of an error code, 0 for a code without one.
int ErrorRank(uint32_t code) {
    switch (code) {
    case BIFF_ERR_NULL:
        return 1;
    case BIFF_ERR_DIV0:
        return 2;
    case BIFF_ERR_VALUE:
        return 3;
    case BIFF_ERR_REF:
        return 4;
    case BIFF_ERR_NAME:
        return 5;
    case BIFF_ERR_NUM:
        return 6;
    case BIFF_ERR_NA:
        return 7;
    default:
        return 0;
    }
}

/// The default texts of two plain values compared ignoring case: negative when a's sorts first.
int TextOrder(const xls_basic_value_t* a, const xls_basic_value_t* b) {
    // The wrappers are shallow copies that borrow the strings of a and b, so they must not be
    // freed here.
    xls_value_t va{}, vb{};
    va.kind = vb.kind = XLS_VALUE_PLAIN;
    va.basic = *a;
    vb.basic = *b;
    // compare_value_as_string answers positive when its first operand sorts first.
    return -compare_value_as_string(&va, &vb);
}

/// Three-way order of two values of one kind; false when they are of different kinds, missing
/// or errors without an ERROR.TYPE number.
bool Order(const xls_value_t* x, const xls_value_t* y, int* order) {
    const xls_basic_value_t* a = Basic(x);
    const xls_basic_value_t* b = Basic(y);
    // IsMissing also catches null pointers, so this test has to come before a and b are
    // dereferenced. No ordering test holds for a missing side.
    if (IsMissing(a) || IsMissing(b))
        return false;
    if (IsNumber(a) && IsNumber(b)) {
        const double p = Number(a), q = Number(b);
        *order = p < q ? -1 : (p > q ? 1 : 0);
        return true;
    }
    // Text is not converted to a number here, so a cell holding the text 3 does not satisfy <5.
    // Only xls_criteria_eq does that conversion.
    if (a->kind != b->kind)
        return false;
    switch (a->kind) {
    case XLS_BASIC_BOOL:
        *order = int(a->boolean != 0) - int(b->boolean != 0);
        return true;
    case XLS_BASIC_ERROR: {
        // Errors sort by rank, not by code: a division by zero (2) against a not-available error
        // (7) gives -5, so the first is the smaller. Rank 0 has no place in the order and makes
        // the comparison fail.
        const int ra = ErrorRank(a->error), rb = ErrorRank(b->error);
        if (!ra || !rb)
            return false;
        *order = ra - rb;
        return true;
    }
    case XLS_BASIC_STRING:
        *order = TextOrder(a, b);
        return true;
    default:
        return false;
    }
}

/// Equality of two values of one kind (numbers numerically, the rest by their texts ignoring
/// case); -1 when the kinds differ or a side is missing.
int SameKindEqual(const xls_basic_value_t* a, const xls_basic_value_t* b) {
    // The three results matter to the callers: equality accepts only 1 and inequality only 0, so
    // -1 satisfies neither of them.
    if (IsMissing(a) || IsMissing(b))
        return -1;
    if (IsNumber(a) && IsNumber(b))
        return Number(a) == Number(b) ? 1 : 0;
    if (a->kind != b->kind)
        return -1;
    switch (a->kind) {
    case XLS_BASIC_BOOL:
    case XLS_BASIC_ERROR:
    case XLS_BASIC_STRING:
        return TextOrder(a, b) == 0 ? 1 : 0;
    default:
        return -1;
    }
}

const uint16_t kTrueText[] = {'T', 'R', 'U', 'E', 0};

/// The operand a criterion text stands for: a number, a boolean, an error or the text itself.
void OperandFromText(const uint16_t* text, xls_value_t* operand, const xls_locale* locale) {
    // The order of attempts decides the operand's kind: number, then the locale's boolean words,
    // then its error texts, and plain text only when all of those fail.
    double d = 0;
    if (*text && xls_is_string_number(&d, text)) {
        xls_value_double(operand, d);
        return;
    }
    if (ucs2_cmpi(text, xls_bool_str(BIFF_BOOL_TRUE, locale)) == 0) {
        xls_value_bool(operand, 1);
        return;
    }
    if (ucs2_cmpi(text, xls_bool_str(BIFF_BOOL_FALSE, locale)) == 0) {
        xls_value_bool(operand, 0);
        return;
    }
    const size_t n = ucs2_len(text);
    biff_error_t code = BIFF_ERR_NULL;
    // The match must cover the whole text, so an error text followed by other characters stays a
    // string. The test of n keeps an empty text from passing as a match of length zero.
    if (n && xls_match_error_str(text, n, locale, &code) == n) {
        xls_value_error(operand, code);
        return;
    }
    // The operand gets its own copy because text points into the criterion. An empty operand is
    // how a failed copy is reported to xls_parse_criteria.
    xls_value_string(operand, ucs2_dup(text));
    if (!operand->basic.string)
        xls_value_empty(operand);
}

} // namespace

int xls_criteria_eq(const xls_value_t* x, const xls_value_t* y) {
    const xls_basic_value_t* a = Basic(x);
    const xls_basic_value_t* b = Basic(y);
    // Declared at function level because a may point to it until the return.
    xls_basic_value_t asNumber{};
    // The conversion goes one way: a tested text that reads as a number equals a numeric operand,
    // so the text 10 matches the criterion 10. A text operand leaves a tested number unconverted.
    if (IsNumber(b) && a && a->kind == XLS_BASIC_STRING) {
        double d = 0;
        static const uint16_t kEmpty[] = {0};
        if (xls_is_string_number(&d, a->string ? a->string : kEmpty)) {
            asNumber.kind = XLS_BASIC_DOUBLE;
            asNumber.number = d;
            a = &asNumber;
        }
    }
    return SameKindEqual(a, b) == 1;
}

int xls_criteria_ne(const xls_value_t* x, const xls_value_t* y) {
    const xls_basic_value_t* a = Basic(x);
    const xls_basic_value_t* b = Basic(y);
    // Exactly one missing side counts as different, so <>apple matches an empty cell, while two
    // missing sides do not differ. This must be settled first, since SameKindEqual answers -1 for
    // both cases.
    const bool ma = IsMissing(a), mb = IsMissing(b);
    if (ma || mb)
        return ma != mb;
    return SameKindEqual(a, b) == 0;
}

// Here and in the next three tests, o has a meaning only when Order returns true. Values that
// cannot be ordered fail all four.
int xls_criteria_lt(const xls_value_t* x, const xls_value_t* y) {
    int o = 0;
    return Order(x, y, &o) && o < 0;
}
int xls_criteria_le(const xls_value_t* x, const xls_value_t* y) {
    int o = 0;
    return Order(x, y, &o) && o <= 0;
}
int xls_criteria_gt(const xls_value_t* x, const xls_value_t* y) {
    int o = 0;
    return Order(x, y, &o) && o > 0;
}
int xls_criteria_ge(const xls_value_t* x, const xls_value_t* y) {
    int o = 0;
    return Order(x, y, &o) && o >= 0;
}
int xls_criteria_always(const xls_value_t*, const xls_value_t*) {
    return 1;
}
// Needs a boolean operand, and any other kind answers 0. xls_parse_criteria therefore stores a
// boolean each time it selects this test.
int xls_criteria_constant(const xls_value_t*, const xls_value_t* y) {
    const xls_basic_value_t* b = Basic(y);
    return b && b->kind == XLS_BASIC_BOOL && b->boolean != 0;
}

void xls_parse_criteria(const xls_value_t* criterion, xls_criteria_fn* test, xls_value_t* operand,
                        const xls_locale* locale, bool field, bool emptyMatchesAll) {
    // Gives the operand a defined state on every path, including those that select
    // xls_criteria_always and store nothing further.
    xls_value_empty(operand);
    const xls_basic_value_t* b = Basic(criterion);
    if (!b || b->kind == XLS_BASIC_EMPTY) {
        if (emptyMatchesAll) {
            *test = xls_criteria_always;
        } else {
            *test = xls_criteria_constant;
            xls_value_bool(operand, 0);
        }
        return;
    }
    switch (b->kind) {
    case XLS_BASIC_ERROR:
        *test = xls_criteria_eq;
        xls_value_error(operand, biff_error_t(b->error));
        return;
    case XLS_BASIC_INTEGER:
    case XLS_BASIC_DOUBLE:
        // Against field values the number is compared. Otherwise it acts as a truth value for
        // every row: 0 matches nothing, and 5 or -1 matches everything.
        if (field) {
            *test = xls_criteria_eq;
            xls_value_double(operand, Number(b));
        } else if (Number(b) == 0) {
            *test = xls_criteria_constant;
            xls_value_bool(operand, 0);
        } else {
            *test = xls_criteria_always;
        }
        return;
    case XLS_BASIC_BOOL:
        *test = field ? xls_criteria_eq : xls_criteria_constant;
        xls_value_bool(operand, b->boolean);
        return;
    case XLS_BASIC_STRING:
        break;
    default:
        *test = xls_criteria_constant;
        xls_value_bool(operand, 0);
        return;
    }

    static const uint16_t kEmpty[] = {0};
    const uint16_t* text = b->string ? b->string : kEmpty;
    xls_criteria_fn chosen = nullptr;
    // Two-character operators are tried before their one-character prefixes; otherwise <=5 would
    // be taken as < with the operand text =5. For >=10 the pointer moves past two characters and
    // the operand becomes the number 10.
    if (text[0] == '<' && text[1] == '=') {
        chosen = xls_criteria_le;
        text += 2;
    } else if (text[0] == '>' && text[1] == '=') {
        chosen = xls_criteria_ge;
        text += 2;
    } else if (text[0] == '<' && text[1] == '>') {
        chosen = xls_criteria_ne;
        text += 2;
    } else if (text[0] == '<') {
        chosen = xls_criteria_lt;
        text += 1;
    } else if (text[0] == '=') {
        chosen = xls_criteria_eq;
        text += 1;
    } else if (text[0] == '>') {
        chosen = xls_criteria_gt;
        text += 1;
    }
    if (!chosen) {
        // Only a bare TRUE gets here, in any case and in this fixed spelling whatever the locale.
        // With an operator, as in =TRUE, chosen is already set and the word becomes a boolean
        // operand.
        if (!field && ucs2_cmpi(text, kTrueText) == 0) {
            *test = xls_criteria_always;
            return;
        }
        // A text without an operator is an equality test, so apple behaves like =apple.
        chosen = xls_criteria_eq;
    }
    OperandFromText(text, operand, locale);
    *test = chosen;
    if (operand->basic.kind == XLS_BASIC_EMPTY) {
        // The text could not be copied: match nothing rather than everything.
        *test = xls_criteria_constant;
        xls_value_bool(operand, 0);
    }
}
