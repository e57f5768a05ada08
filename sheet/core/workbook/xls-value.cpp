// Values: construction, copying and release, conversions, arithmetic, ordering and texts.
#include "sheet/core/workbook/xls-value.h"

#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/xls-eval.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/workbook/func-helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

// Terminated, read-only texts. xls_error_str and xls_bool_str hand out these arrays themselves
// when the locale has no text of its own, so a caller that needs a string it can free has to
// duplicate them, as the tostring functions do through DupUnits.
const uint16_t xls_NULL_str[] = {'#', 'N', 'U', 'L', 'L', '!', 0};
const uint16_t xls_DIV0_str[] = {'#', 'D', 'I', 'V', '/', '0', '!', 0};
const uint16_t xls_VALUE_str[] = {'#', 'V', 'A', 'L', 'U', 'E', '!', 0};
const uint16_t xls_REF_str[] = {'#', 'R', 'E', 'F', '!', 0};
const uint16_t xls_NAME_str[] = {'#', 'N', 'A', 'M', 'E', '?', 0};
const uint16_t xls_NUM_str[] = {'#', 'N', 'U', 'M', '!', 0};
const uint16_t xls_NA_str[] = {'#', 'N', '/', 'A', 0};
// Stands for error codes that kErrorOrder does not list. xls_match_error_str walks that list, so
// it does not look for this text.
const uint16_t xls_ERR_str[] = {'#', 'E', 'R', 'R', '!', 0};
const uint16_t xls_TRUE_str[] = {'T', 'R', 'U', 'E', 0};
const uint16_t xls_FALSE_str[] = {'F', 'A', 'L', 'S', 'E', 0};
const uint16_t xls_empty_str[] = {0};

namespace {

/// The seven error codes in ERROR.TYPE order (number = index + 1).
constexpr biff_error_t kErrorOrder[7] = {BIFF_ERR_NULL, BIFF_ERR_DIV0, BIFF_ERR_VALUE, BIFF_ERR_REF,
                                         BIFF_ERR_NAME, BIFF_ERR_NUM,  BIFF_ERR_NA};
// Parallel to kErrorOrder: xls_error_str uses one index for this table and for locale->error_text,
// so a change of order in one has to be made in the others too.
const uint16_t* const kErrorTexts[7] = {xls_NULL_str, xls_DIV0_str, xls_VALUE_str, xls_REF_str,
                                        xls_NAME_str, xls_NUM_str,  xls_NA_str};

/// ERROR.TYPE number of a code, 0 for codes outside the seven.
int ErrorTypeNumber(uint32_t code) {
    // The position gives the number: BIFF_ERR_DIV0 sits at index 1 and answers 2, BIFF_ERR_NA at
    // index 6 answers 7. That leaves 0 free to mean that the code is unknown.
    for (int i = 0; i < 7; ++i)
        if (kErrorOrder[i] == code)
            return i + 1;
    return 0;
}

uint16_t* DupUnits(const uint16_t* s) {
    // A null string reads as the empty text, so a null answer tells the callers that the copy
    // failed and not that there was nothing to copy.
    return ucs2_dup(s ? s : xls_empty_str);
}

/// Widens ASCII digits into a new malloc UCS-2 string.
uint16_t* WidenAscii(const char* text, size_t n, uint16_t decimal) {
    auto* out = static_cast<uint16_t*>(std::malloc((n + 1) * sizeof(uint16_t)));
    if (!out)
        return nullptr;
    for (size_t i = 0; i < n; ++i) {
        // Going through unsigned char keeps a char with its top bit set from being sign-extended
        // into a 0xFFxx unit.
        const uint16_t unit = static_cast<unsigned char>(text[i]);
        out[i] = (unit == '.' && decimal) ? decimal : unit;
    }
    out[n] = 0;
    return out;
}

uint16_t* IntegerText(int32_t v) {
    // The longest text is -2147483648 with 11 characters, so to_chars cannot run out of room here
    // and its error code needs no test.
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return WidenAscii(buf, size_t(r.ptr - buf), 0);
}

/// "%.15g" as the C locale prints it; decimal replaces '.' when not 0.
uint16_t* DoubleText(double v, uint16_t decimal) {
    char buf[32];
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 comes out as 0.3. to_chars
    // takes no notice of the C locale, so the only '.' in the buffer is the decimal point, which
    // WidenAscii can swap without looking further.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    if (r.ec != std::errc())
        return nullptr;
    return WidenAscii(buf, size_t(r.ptr - buf), decimal);
}

uint16_t LocaleDecimal(const xls_locale* locale) {
    // Answers 0 when '.' can stay, which is what WidenAscii takes as "replace nothing". With ','
    // as the locale's decimal character, 1.5 becomes 1,5.
    return (locale && locale->decimal_char && locale->decimal_char != '.') ? locale->decimal_char
                                                                           : 0;
}

size_t ArrayCount(const xls_basic_value_t* v) {
    // The row test comes before the multiplication because a negative count would turn into a huge
    // size_t. The null test matters for an array whose allocation failed: xls_value_array leaves
    // its dimensions set, and a count of 0 keeps the loops off the missing elements.
    if (v->array.rows <= 0 || !v->array.elements)
        return 0;
    return size_t(v->array.rows) * v->array.columns;
}

/// An array stands for its first element; an empty array for the empty value.
const xls_basic_value_t* FirstElement(const xls_basic_value_t* v) {
    // Static, because the address is handed to the caller and has to outlive this call.
    static const xls_basic_value_t kEmpty{};
    // A loop and not a single step, since an element may itself be an array. What comes out is not
    // an array, so the conversions that call themselves on this answer go one level deep at most.
    while (v->kind == XLS_BASIC_ARRAY)
        v = ArrayCount(v) ? &v->array.elements[0] : &kEmpty;
    return v;
}

ResultCode Refuse(xls_value_t* result) {
    // What result holds is released before the error overwrites it, so result must be an
    // initialised value on entry, at least xls_value_empty; a value with random contents would be
    // freed as if it owned something. A null result is allowed and leaves the caller with the
    // return code alone.
    if (result) {
        xls_free_value(result);
        xls_value_error(result, BIFF_ERR_VALUE);
    }
    return kErrXlsValueRefused;
}

ResultCode PassOn(xls_value_t* result, uint32_t code) {
    // Works as Refuse does, with the same need for an initialised result, but keeps the operand's
    // own error code. The different return code lets a caller tell an error that was passed on
    // from an operand of the wrong kind.
    if (result) {
        xls_free_value(result);
        xls_value_error(result, biff_error_t(code));
    }
    return kErrXlsErrorPassedOn;
}

/// A double as a 32-bit integer, clamped at the ends (NaN 0).
int32_t ClampToLong(double d) {
    // NaN has to be caught first, because both range tests below are false for it and casting it
    // to an integer is undefined. The same holds for values out of range, hence the clamps: 3e9
    // gives 2147483647.
    if (std::isnan(d))
        return 0;
    if (d >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

bool FitsLong(double d) {
    return d >= -2147483648.0 && d <= 2147483647.0; // false for NaN
}

/// Resolves a range operand by implicit intersection with the formula's cell: the cell found
/// stays pinned in *hold while its value is converted; a missing cell reads as empty.
ResultCode ResolveRange(const xls_value_t* value, xls_value_t* result, xls_recalc_env* env,
                        auto_value_t* hold, const xls_basic_value_t** basic) {
    static const xls_basic_value_t kEmpty{};
    // Without an environment there is no formula cell to intersect with, so the operand is refused
    // with #VALUE!.
    if (!env || !value->range)
        return Refuse(result);
    // Takes the place of result when the caller passed none, so the lookup has an initialised
    // value to work on. It is freed before OSTX_TRY can leave the function; the other order would
    // lose whatever the lookup stored in it.
    xls_value_t scratch;
    xls_value_empty(&scratch);
    const ResultCode rc = xls_get_value_in_range(result ? result : &scratch, hold, value->range, env);
    xls_free_value(&scratch);
    OSTX_TRY(rc);
    *basic = &kEmpty;
    // The pointer that xls_basic_value gives may lead into the pinned cell, so *basic is good only
    // as long as the caller keeps hold alive. If the cell has no basic value to give, it reads as
    // empty, like a missing one.
    if (hold->get() && xls_basic_value(&hold->get()->value, basic) != kResultOk)
        *basic = &kEmpty;
    return kResultOk;
}

} // namespace

// ---- Construction ----

xls_value_t* xls_value_empty(xls_value_t* value) {
    // All bytes zero is the plain, empty value, and the other constructors build on it. Nothing is
    // released here: a value that owns a string, array, range or formula has to go through
    // xls_free_value first, or its memory is lost.
    std::memset(value, 0, sizeof *value);
    return value;
}

void xls_value_long(xls_value_t* value, int32_t number) {
    xls_value_empty(value);
    value->basic.kind = XLS_BASIC_INTEGER;
    value->basic.integer = number;
}

void xls_value_double(xls_value_t* value, double number) {
    xls_value_empty(value);
    value->basic.kind = XLS_BASIC_DOUBLE;
    value->basic.number = number;
}

void xls_value_string(xls_value_t* value, uint16_t* text) {
    xls_value_empty(value);
    value->basic.kind = XLS_BASIC_STRING;
    // Takes the pointer over without copying. xls_free_basic_value later passes it to std::free
    // unless gdw_value_is_sst_str recognises it, so text must come from malloc or be such a
    // string. Null is allowed and reads as the empty text in the conversions.
    value->basic.string = text;
}

void xls_value_error(xls_value_t* value, biff_error_t code) {
    xls_value_empty(value);
    value->basic.kind = XLS_BASIC_ERROR;
    value->basic.error = code;
}

xls_value_t* xls_value_bool(xls_value_t* value, uint8_t boolean) {
    xls_value_empty(value);
    value->basic.kind = XLS_BASIC_BOOL;
    // Any nonzero input is stored as 1.
    value->basic.boolean = boolean ? 1 : 0;
    return value;
}

ResultCode xls_value_array(xls_value_t* value, int32_t rows, uint16_t columns) {
    xls_value_empty(value);
    value->basic.kind = XLS_BASIC_ARRAY;
    // The kind is already set at this point, yet the value can still be freed: rows and columns
    // are 0 and elements is null. The same goes for a failed calloc further down, where the
    // dimensions stay set but elements is null.
    if (rows < 0)
        return kErrBadArgument;
    value->basic.array.rows = rows;
    value->basic.array.columns = columns;
    // Widened to size_t before multiplying, since rows times up to 65535 columns can exceed 32
    // bits. A count of 0 is a valid array without storage.
    const size_t count = size_t(rows) * columns;
    if (count == 0)
        return kResultOk;
    // calloc gives all-empty elements: kind 0 with a zero payload.
    value->basic.array.elements =
        static_cast<xls_basic_value_t*>(std::calloc(count, sizeof(xls_basic_value_t)));
    return value->basic.array.elements ? kResultOk : kErrNoMemory;
}

ResultCode xls_value_range(xls_value_t* value, const xls_range_ref_t* range) {
    xls_value_empty(value);
    auto* copy = static_cast<xls_range_ref_t*>(std::malloc(sizeof(xls_range_ref_t)));
    if (!copy)
        return kErrNoMemory;
    *copy = *range;
    // The kind changes only after the allocation has succeeded, so a failure leaves a plain empty
    // value that can be freed as usual.
    value->kind = XLS_VALUE_RANGE;
    value->range = copy;
    return kResultOk;
}

void xls_create_expr_value(xls_value_t* value, const xls_packed_expr_t* expr,
                           const xls_basic_value_t* cached) {
    xls_value_empty(value);
    value->kind = XLS_VALUE_FORMULA;
    // The expression and the cached value are taken over as plain structure copies. xls_free_value
    // releases both later, so the caller must not free its own originals after this call.
    value->formula.expr = *expr;
    if (cached)
        value->formula.cached = *cached;
}

ResultCode xls_create_unparsed_expr_value(xls_value_t* value, const xls_basic_value_t* cached,
                                          const uint16_t* text, uint16_t flags) {
    xls_value_empty(value);
    // The text is duplicated, while cached is taken over as it stands. If the duplication fails,
    // value is left empty and cached still belongs to the caller.
    uint16_t* copy = DupUnits(text);
    if (!copy)
        return kErrNoMemory;
    value->kind = XLS_VALUE_FORMULA;
    value->formula.expr.flags = flags;
    value->formula.expr.text = copy;
    if (cached)
        value->formula.cached = *cached;
    return kResultOk;
}

// ---- Access ----

namespace {

int32_t AreaExtent(int32_t first, bool firstRel, int32_t last, bool lastRel, int32_t base) {
    // A relative end is an offset from base, an absolute one a position. With base 5, a relative
    // -1 is position 4; against an absolute 9 the extent is 9 - 4 + 1 = 6. Either end may come
    // first. The 64-bit sums keep offset plus base from overflowing before the result is capped.
    const int64_t a = int64_t(first) + (firstRel ? base : 0);
    const int64_t b = int64_t(last) + (lastRel ? base : 0);
    const int64_t extent = (a > b ? a - b : b - a) + 1;
    return extent > INT32_MAX ? INT32_MAX : int32_t(extent);
}

} // namespace

int32_t xls_value_area_getwidth(const xls_value_t* value, cell_t base) {
    if (value->kind == XLS_VALUE_RANGE && value->range) {
        const xls_range_ref_t& r = *value->range;
        return AreaExtent(r.first.col, r.first.col_rel, r.last.col, r.last.col_rel, base.col);
    }
    // Only a plain array has its own width. A formula whose cached value is an array counts as one
    // cell, and so does a range value without a range.
    if (value->kind == XLS_VALUE_PLAIN && value->basic.kind == XLS_BASIC_ARRAY)
        return value->basic.array.columns;
    return 1;
}

int32_t xls_value_area_getheight(const xls_value_t* value, cell_t base) {
    if (value->kind == XLS_VALUE_RANGE && value->range) {
        const xls_range_ref_t& r = *value->range;
        return AreaExtent(r.first.row, r.first.row_rel, r.last.row, r.last.row_rel, base.row);
    }
    if (value->kind == XLS_VALUE_PLAIN && value->basic.kind == XLS_BASIC_ARRAY)
        return value->basic.array.rows;
    return 1;
}

ResultCode xls_value_array_set(xls_value_t* target, int32_t row, int32_t col,
                               const xls_value_t* source) {
    // A target that is no array, a position outside it and a source without a basic value are all
    // ignored with kResultOk, so a caller cannot tell from the answer that nothing was stored.
    if (target->kind != XLS_VALUE_PLAIN || target->basic.kind != XLS_BASIC_ARRAY ||
        !target->basic.array.elements)
        return kResultOk;
    if (row < 0 || col < 0 || row >= target->basic.array.rows || col >= target->basic.array.columns)
        return kResultOk;
    const xls_basic_value_t* src = nullptr;
    if (xls_basic_value(source, &src) != kResultOk)
        return kResultOk;
    xls_basic_value_t copy{};
    // The copy is made before the old element is released, so a source that shares memory with
    // that slot is still intact while it is read.
    const ResultCode rc = xls_copy_basic_value(&copy, src);
    xls_basic_value_t& slot =
        target->basic.array.elements[size_t(row) * target->basic.array.columns + size_t(col)];
    // The elements lie row by row: in an array of 3 columns, row 1, column 2 is element 1 * 3 + 2
    // = 5. After the release the slot still holds stale pointers, so it is overwritten on both
    // paths; a failed copy leaves it empty.
    xls_free_basic_value(&slot);
    if (rc != kResultOk) {
        slot = xls_basic_value_t{};
        return rc;
    }
    slot = copy;
    return kResultOk;
}

// ---- Ownership ----

void xls_free_basic_value(xls_basic_value_t* value) {
    // Releases what the value owns but does not reset it: kind and pointers stay as they were. The
    // caller has to overwrite the value before using it again, and a second release of the same
    // value would free the memory twice. Strings that gdw_value_is_sst_str recognises are left
    // alone.
    if (value->kind == XLS_BASIC_STRING) {
        if (value->string && !gdw_value_is_sst_str(value->string))
            std::free(value->string);
    } else if (value->kind == XLS_BASIC_ARRAY) {
        const size_t count = ArrayCount(value);
        // Elements may own strings or arrays of their own, so they are released before the block
        // that holds them.
        for (size_t i = 0; i < count; ++i)
            xls_free_basic_value(&value->array.elements[i]);
        std::free(value->array.elements);
    }
}

void xls_free_value(xls_value_t* value) {
    // Like xls_free_basic_value, this leaves the fields untouched, which is why Refuse and PassOn
    // write a new value straight afterwards.
    switch (value->kind) {
    case XLS_VALUE_PLAIN:
        xls_free_basic_value(&value->basic);
        break;
    case XLS_VALUE_FORMULA:
        expr_free(&value->formula.expr, 1);
        xls_free_basic_value(&value->formula.cached);
        break;
    case XLS_VALUE_RANGE:
        std::free(value->range);
        break;
    default:
        break;
    }
}

ResultCode xls_copy_basic_value(xls_basic_value_t* dst, const xls_basic_value_t* src) {
    // Clearing dst first means that a failed copy owns nothing: the kind is set, but the string or
    // elements pointer is still null. The array case below relies on this when one of its elements
    // fails.
    std::memset(dst, 0, sizeof *dst);
    dst->kind = src->kind;
    switch (src->kind) {
    case XLS_BASIC_EMPTY:
        return kResultOk;
    case XLS_BASIC_INTEGER:
        dst->integer = src->integer;
        return kResultOk;
    case XLS_BASIC_DOUBLE:
        dst->number = src->number;
        return kResultOk;
    case XLS_BASIC_ERROR:
        dst->error = src->error;
        return kResultOk;
    case XLS_BASIC_BOOL:
        dst->boolean = src->boolean;
        return kResultOk;
    case XLS_BASIC_STRING:
        if (!src->string)
            return kResultOk;
        // The string is duplicated even if gdw_value_is_sst_str would recognise the source, so the
        // copy does not lean on the source's storage.
        dst->string = ucs2_dup(src->string);
        return dst->string ? kResultOk : kErrNoMemory;
    case XLS_BASIC_ARRAY: {
        dst->array.rows = src->array.rows;
        dst->array.columns = src->array.columns;
        const size_t count = ArrayCount(src);
        if (count == 0)
            return kResultOk;
        auto* elements =
            static_cast<xls_basic_value_t*>(std::calloc(count, sizeof(xls_basic_value_t)));
        if (!elements)
            return kErrNoMemory;
        for (size_t i = 0; i < count; ++i) {
            const ResultCode rc = xls_copy_basic_value(&elements[i], &src->array.elements[i]);
            // Elements 0 to i - 1 are complete and have to be released. Element i failed and owns
            // nothing, and the ones after it are still zero from calloc.
            if (rc != kResultOk) {
                for (size_t j = 0; j < i; ++j)
                    xls_free_basic_value(&elements[j]);
                std::free(elements);
                return rc;
            }
        }
        dst->array.elements = elements;
        return kResultOk;
    }
    default:
        return kResultOk;
    }
}

ResultCode xls_value_copy(xls_value_t* dst, const xls_value_t* src) {
    xls_value_empty(dst);
    switch (src->kind) {
    case XLS_VALUE_PLAIN: {
        const ResultCode rc = xls_copy_basic_value(&dst->basic, &src->basic);
        if (rc != kResultOk)
            xls_value_empty(dst);
        return rc;
    }
    case XLS_VALUE_FORMULA: {
        // Both parts are built in locals and moved into dst once the second has succeeded. Until
        // then dst stays the empty value, and a failed cached copy only has to undo the
        // expression.
        xls_packed_expr_t expr{};
        OSTX_TRY(expr_copy(&expr, &src->formula.expr));
        xls_basic_value_t cached{};
        const ResultCode rc = xls_copy_basic_value(&cached, &src->formula.cached);
        if (rc != kResultOk) {
            expr_free(&expr, 1);
            return rc;
        }
        dst->kind = XLS_VALUE_FORMULA;
        dst->formula.expr = expr;
        dst->formula.cached = cached;
        return kResultOk;
    }
    case XLS_VALUE_RANGE:
        if (!src->range)
            return kErrFailed;
        return xls_value_range(dst, src->range);
    default:
        dst->kind = src->kind;
        return kResultOk;
    }
}

// ---- Simple conversions ----

double xls_math_fake_trunc(double x) {
    // The epsilon lets a number a hair below an integer, as arithmetic can leave it, count as that
    // integer. Working on the magnitude and putting the sign back cuts towards zero: -2.5 gives
    // -2, where floor alone would give -3.
    if (x >= 0)
        return std::floor(xls_math_add_epsilon(x));
    return -std::floor(xls_math_add_epsilon(-x));
}

double xls_basic_value_todouble(const xls_basic_value_t* value) {
    switch (value->kind) {
    case XLS_BASIC_INTEGER:
        return value->integer;
    case XLS_BASIC_DOUBLE:
        return value->number;
    case XLS_BASIC_BOOL:
        return value->boolean ? 1 : 0;
    default:
        return 0;
    }
}

int32_t xls_basic_value_tolong(const xls_basic_value_t* value) {
    switch (value->kind) {
    case XLS_BASIC_INTEGER:
        return value->integer;
    case XLS_BASIC_DOUBLE:
        // This form cannot report a failure, so numbers out of range are clamped. The overload
        // with flags refuses them with #VALUE! instead.
        return ClampToLong(xls_math_fake_trunc(value->number));
    case XLS_BASIC_BOOL:
        return value->boolean ? 1 : 0;
    default:
        return 0;
    }
}

double xls_value_todouble(const xls_value_t* value) {
    const xls_basic_value_t* basic = nullptr;
    return xls_basic_value(value, &basic) == kResultOk ? xls_basic_value_todouble(basic) : 0;
}

int32_t xls_value_tolong(const xls_value_t* value) {
    const xls_basic_value_t* basic = nullptr;
    return xls_basic_value(value, &basic) == kResultOk ? xls_basic_value_tolong(basic) : 0;
}

const uint16_t* xls_error_str(biff_error_t code, const xls_locale* locale) {
    // The answer is borrowed, either from the locale or from the tables above, and must not be
    // freed. A locale may leave single entries null; those fall back to the built-in text.
    const int n = ErrorTypeNumber(code);
    if (n == 0)
        return xls_ERR_str;
    if (locale && locale->error_text[n - 1])
        return locale->error_text[n - 1];
    return kErrorTexts[n - 1];
}

const uint16_t* xls_bool_str(biff_bool_t which, const xls_locale* locale) {
    if (which == BIFF_BOOL_TRUE)
        return (locale && locale->true_text) ? locale->true_text : xls_TRUE_str;
    return (locale && locale->false_text) ? locale->false_text : xls_FALSE_str;
}

uint16_t* xls_basic_value_tostring(const xls_basic_value_t* value, const xls_locale* locale) {
    value = FirstElement(value);
    switch (value->kind) {
    case XLS_BASIC_INTEGER:
        return IntegerText(value->integer);
    case XLS_BASIC_DOUBLE:
        // Here the number is written with the locale's decimal character. The overload with flags
        // keeps '.' in every locale.
        return DoubleText(value->number, LocaleDecimal(locale));
    case XLS_BASIC_STRING:
        return DupUnits(value->string);
    case XLS_BASIC_EMPTY:
        return DupUnits(xls_empty_str);
    case XLS_BASIC_ERROR:
        return DupUnits(xls_error_str(biff_error_t(value->error), locale));
    case XLS_BASIC_BOOL:
        return DupUnits(xls_bool_str(value->boolean ? BIFF_BOOL_TRUE : BIFF_BOOL_FALSE, locale));
    default:
        return nullptr;
    }
}

uint16_t* xls_value_tostring(const xls_value_t* value, const xls_locale* locale) {
    const xls_basic_value_t* basic = nullptr;
    if (xls_basic_value(value, &basic) != kResultOk)
        return DupUnits(xls_empty_str);
    return xls_basic_value_tostring(basic, locale);
}

size_t xls_match_error_str(const uint16_t* text, size_t length, const xls_locale* locale,
                           biff_error_t* code) {
    if (!text)
        return 0;
    for (biff_error_t candidate : kErrorOrder) {
        // Compares the start of text only and answers how many units matched, so a caller can go
        // on reading behind the error. With the built-in texts, "#n/a+1" gives BIFF_ERR_NA and 4.
        // The length is checked first, so text needs no terminator.
        const uint16_t* err = xls_error_str(candidate, locale);
        const size_t n = ucs2_len(err);
        // An empty text in the locale would match at once with length 0, so it is passed over.
        if (n == 0 || length < n)
            continue;
        size_t i = 0;
        while (i < n && ucs2_toupper(text[i]) == ucs2_toupper(err[i]))
            ++i;
        if (i == n) {
            if (code)
                *code = candidate;
            return n;
        }
    }
    return 0;
}

bool xls_is_string_number(double* out, const uint16_t* text) {
    if (!text || !text[0])
        return false;
    const uint16_t* end = nullptr;
    double d = 0;
    // The number must reach the terminator: "12x" stops at x and is no number. For the same reason
    // text has to be terminated. On false, *out is left as it was.
    if (ucs2_tog(text, &end, &d, false) != kResultOk || !end || *end != 0)
        return false;
    // "1e400" names no number a cell can hold: it stays text (VALUE of it is #VALUE!).
    if (!std::isfinite(d))
        return false;
    if (out)
        *out = d;
    return true;
}

// ---- Argument conversions ----

ResultCode xls_basic_value_todouble(const xls_basic_value_t* value, xls_value_t* result,
                                    double* out, uint16_t flags) {
    switch (value->kind) {
    case XLS_BASIC_EMPTY:
        if (flags & XLS_CVT_EMPTY_ERROR)
            return Refuse(result);
        *out = 0;
        return kResultOk;
    case XLS_BASIC_INTEGER:
        *out = value->integer;
        return kResultOk;
    case XLS_BASIC_DOUBLE:
        *out = value->number;
        return kResultOk;
    case XLS_BASIC_STRING: {
        // Tested before XLS_CVT_TEXT_ERROR, so it wins when both flags are set. Without either
        // flag, "12" converts to 12 and text that is no number is refused.
        if (flags & XLS_CVT_TEXT_ZERO) {
            *out = 0;
            return kResultOk;
        }
        double d = 0;
        if ((flags & XLS_CVT_TEXT_ERROR) || !xls_is_string_number(&d, value->string))
            return Refuse(result);
        *out = d;
        return kResultOk;
    }
    case XLS_BASIC_ERROR:
        // Propagation goes before XLS_CVT_ERROR_ZERO. With neither flag the error becomes its
        // ERROR.TYPE number, so #DIV/0! reads as 2, and a code outside the seven as 0.
        if (flags & XLS_CVT_PROPAGATE_ERROR)
            return PassOn(result, value->error);
        *out = (flags & XLS_CVT_ERROR_ZERO) ? 0 : ErrorTypeNumber(value->error);
        return kResultOk;
    case XLS_BASIC_BOOL:
        if (flags & XLS_CVT_BOOL_ERROR)
            return Refuse(result);
        *out = value->boolean ? 1 : 0;
        return kResultOk;
    case XLS_BASIC_ARRAY:
        if (flags & XLS_CVT_ARRAY_ERROR)
            return Refuse(result);
        // The flags apply again to the first element: an array that starts with text is refused
        // under XLS_CVT_TEXT_ERROR, and an empty array under XLS_CVT_EMPTY_ERROR.
        return xls_basic_value_todouble(FirstElement(value), result, out, flags);
    default:
        return kResultOk;
    }
}

ResultCode xls_basic_value_tolong(const xls_basic_value_t* value, xls_value_t* result, int32_t* out,
                                  uint16_t flags) {
    const xls_basic_value_t* v = value;
    if (v->kind == XLS_BASIC_ARRAY) {
        if (flags & XLS_CVT_ARRAY_ERROR)
            return Refuse(result);
        v = FirstElement(v);
    }
    // A kind beyond the known ones leaves *out as the caller set it. Going on would store the 0
    // that d starts with.
    if (v->kind > XLS_BASIC_ARRAY)
        return kResultOk;
    double d = 0;
    OSTX_TRY(xls_basic_value_todouble(v, result, &d, flags));
    // Text is rounded down and numbers are cut towards zero: the text "-2.5" gives -3, the number
    // -2.5 gives -2. The truncation that follows does not change a value that is already whole.
    if (v->kind == XLS_BASIC_STRING)
        d = std::floor(d);
    d = xls_math_fake_trunc(d);
    // A number that no 32-bit integer holds cannot be an integer argument.
    if (!FitsLong(d))
        return Refuse(result);
    *out = static_cast<int32_t>(d);
    return kResultOk;
}

ResultCode xls_basic_value_tostring(const xls_basic_value_t* value, xls_value_t* result,
                                    uint16_t** out, uint16_t flags, const xls_locale* locale) {
    uint16_t* text = nullptr;
    switch (value->kind) {
    case XLS_BASIC_INTEGER:
        text = (flags & XLS_CVT_NUMBER_EMPTY_TEXT) ? DupUnits(xls_empty_str)
                                                   : IntegerText(value->integer);
        break;
    case XLS_BASIC_DOUBLE:
        // Passing 0 keeps the '.' whatever the locale, although the same locale does decide the
        // error and boolean texts below.
        text = (flags & XLS_CVT_NUMBER_EMPTY_TEXT) ? DupUnits(xls_empty_str)
                                                   : DoubleText(value->number, 0);
        break;
    case XLS_BASIC_STRING:
        text = DupUnits(value->string);
        break;
    case XLS_BASIC_EMPTY:
        text = DupUnits(xls_empty_str);
        break;
    case XLS_BASIC_ERROR:
        if (flags & XLS_CVT_PROPAGATE_ERROR)
            return PassOn(result, value->error);
        text = DupUnits(xls_error_str(biff_error_t(value->error), locale));
        break;
    case XLS_BASIC_BOOL:
        text =
            (flags & XLS_CVT_BOOL_EMPTY_TEXT)
                ? DupUnits(xls_empty_str)
                : DupUnits(xls_bool_str(value->boolean ? BIFF_BOOL_TRUE : BIFF_BOOL_FALSE, locale));
        break;
    case XLS_BASIC_ARRAY:
        if (flags & XLS_CVT_ARRAY_ERROR)
            return Refuse(result);
        return xls_basic_value_tostring(FirstElement(value), result, out, flags, locale);
    default:
        return kResultOk;
    }
    // The known kinds all try to make a text, so null means that this failed. On success the new
    // string belongs to the caller, who has to free it.
    if (!text) {
        if (result) {
            xls_free_value(result);
            xls_value_error(result, XLS_ERR_NO_MEMORY);
        }
        return kErrNoMemory;
    }
    *out = text;
    return kResultOk;
}

namespace {

/// The basic value a conversion with an environment works on, or a code (result then set).
ResultCode EnvOperand(const xls_value_t* value, xls_value_t* result, xls_recalc_env* env,
                      uint16_t flags, const xls_basic_value_t** basic, auto_value_t* hold) {
    *basic = nullptr;
    // Leaves *basic null for a value kind that it does not know and still answers kResultOk; the
    // callers test for that and then convert nothing.
    if (value->kind == XLS_VALUE_RANGE) {
        if (flags & XLS_CVT_RANGE_ERROR)
            return Refuse(result);
        return ResolveRange(value, result, env, hold, basic);
    }
    if (value->kind == XLS_VALUE_PLAIN || value->kind == XLS_VALUE_FORMULA)
        return xls_basic_value(value, basic);
    return kResultOk;
}

const xls_locale* EnvLocale(const xls_recalc_env* env) {
    return env ? env->locale : nullptr;
}

} // namespace

ResultCode xls_value_todouble(const xls_value_t* value, xls_value_t* result, double* out,
                              xls_recalc_env* env, uint16_t flags) {
    const xls_basic_value_t* basic = nullptr;
    // Declared here and not inside EnvOperand because basic may point into the cell that hold
    // pins. It has to live until the conversion in the last line is done.
    auto_value_t hold;
    OSTX_TRY(EnvOperand(value, result, env, flags, &basic, &hold));
    return basic ? xls_basic_value_todouble(basic, result, out, flags) : kResultOk;
}

ResultCode xls_value_tolong(const xls_value_t* value, xls_value_t* result, int32_t* out,
                            xls_recalc_env* env, uint16_t flags) {
    const xls_basic_value_t* basic = nullptr;
    auto_value_t hold;
    OSTX_TRY(EnvOperand(value, result, env, flags, &basic, &hold));
    return basic ? xls_basic_value_tolong(basic, result, out, flags) : kResultOk;
}

ResultCode xls_value_tostring(const xls_value_t* value, xls_value_t* result, uint16_t** out,
                              xls_recalc_env* env, uint16_t flags) {
    *out = nullptr;
    const xls_basic_value_t* basic = nullptr;
    auto_value_t hold;
    OSTX_TRY(EnvOperand(value, result, env, flags, &basic, &hold));
    if (!basic)
        return kResultOk;
    OSTX_TRY(xls_basic_value_tostring(basic, result, out, flags, EnvLocale(env)));
    // The conversion can answer kResultOk without making a text when the kind is unknown to it.
    // With this test, the exit for a null basic above is the one place where kResultOk comes with
    // a null *out.
    if (!*out) {
        if (result) {
            xls_free_value(result);
            xls_value_error(result, XLS_ERR_NO_MEMORY);
        }
        return kErrNoMemory;
    }
    return kResultOk;
}

// ---- Arithmetic ----

bool xls_basic_value_is_number_like(const xls_basic_value_t* value) {
    return value->kind == XLS_BASIC_EMPTY || value->kind == XLS_BASIC_INTEGER ||
           value->kind == XLS_BASIC_DOUBLE || value->kind == XLS_BASIC_BOOL;
}

namespace {

/// One arithmetic operand as a matrix of doubles. A 1 x 1 operand keeps its number inline.
struct Operand {
    // The destructor frees cells, so an Operand must not be copied: both copies would free the
    // same block. MakeOperand therefore fills one in place through a pointer.
    int32_t rows = 1;
    int32_t columns = 1;
    double single = 0;
    double* cells = nullptr; // rows x columns when larger than 1 x 1

    ~Operand() { std::free(cells); }
    // The index is ignored for a 1 x 1 operand, because cells is null there.
    double At(size_t i) const { return cells ? cells[i] : single; }
};

enum class OperandStatus { Ok, NotNumeric, NoMemory };

bool ElementNumber(const xls_basic_value_t* v, double* out) {
    if (xls_basic_value_is_number_like(v)) {
        *out = xls_basic_value_todouble(v);
        return true;
    }
    // Text counts when the whole of it is a number, so "3" + 1 works while the empty text does not
    // convert. Errors and nested arrays answer false as well.
    if (v->kind == XLS_BASIC_STRING)
        return xls_is_string_number(out, v->string ? v->string : xls_empty_str);
    return false;
}

OperandStatus MakeOperand(const xls_basic_value_t* v, Operand* op) {
    if (v->kind != XLS_BASIC_ARRAY)
        return ElementNumber(v, &op->single) ? OperandStatus::Ok : OperandStatus::NotNumeric;
    const size_t count = ArrayCount(v);
    if (count == 0)
        return OperandStatus::NotNumeric;
    op->rows = v->array.rows;
    op->columns = v->array.columns;
    // A 1 x 1 array is kept inline like a scalar, so At works the same for both and nothing is
    // allocated.
    if (count == 1)
        return ElementNumber(&v->array.elements[0], &op->single) ? OperandStatus::Ok
                                                                 : OperandStatus::NotNumeric;
    op->cells = static_cast<double*>(std::malloc(count * sizeof(double)));
    if (!op->cells)
        return OperandStatus::NoMemory;
    // One element that is no number makes the whole operand fail. The cells already allocated are
    // released by the destructor of op.
    for (size_t i = 0; i < count; ++i)
        if (!ElementNumber(&v->array.elements[i], &op->cells[i]))
            return OperandStatus::NotNumeric;
    return OperandStatus::Ok;
}

/// The index of result position (r, c) in an operand: a single row or column repeats, any
/// other position outside the operand has none (false).
bool OperandIndex(const Operand& op, int32_t r, int32_t c, size_t* index) {
    // In a 1 x 3 row, result position (1, 2) repeats row 0 and gives index 2. In a 2 x 2 operand,
    // position (0, 2) lies outside and has no index.
    const int32_t rr = op.rows == 1 ? 0 : r;
    const int32_t cc = op.columns == 1 ? 0 : c;
    if (rr >= op.rows || cc >= op.columns)
        return false;
    *index = size_t(rr) * size_t(op.columns) + size_t(cc);
    return true;
}

} // namespace

xls_value_t* xls_value_arith(xls_value_t* result, const xls_basic_value_t* left,
                             const xls_basic_value_t* right, arith_symbol_t op) {
    // result is written by the constructors without being freed first, so it must own nothing on
    // entry. The operands hold their numbers as doubles of their own, and the calculation does not
    // read left or right again.
    Operand a, b;
    for (auto [v, o] : {std::pair{left, &a}, std::pair{right, &b}}) {
        // The left operand is converted first, so its failure decides the error when both would
        // fail.
        switch (MakeOperand(v, o)) {
        case OperandStatus::Ok:
            break;
        case OperandStatus::NotNumeric:
            xls_value_error(result, BIFF_ERR_VALUE);
            return result;
        case OperandStatus::NoMemory:
            xls_value_error(result, XLS_ERR_NO_MEMORY);
            return result;
        }
    }
    // Two true matrices of different shape give a single #N/A. If one side is a single row or
    // column, the calculation goes on with the larger dimensions: 3 x 1 with 1 x 2 makes 3 x 2,
    // while 1 x 3 with 2 x 2 makes 2 x 3 whose last column is #N/A, as the second operand has no
    // column there.
    if ((a.rows != b.rows || a.columns != b.columns) && a.rows > 1 && a.columns > 1 && b.rows > 1 &&
        b.columns > 1) {
        xls_value_error(result, BIFF_ERR_NA);
        return result;
    }
    const int32_t rows = std::max(a.rows, b.rows);
    const int32_t columns = std::max(a.columns, b.columns);
    const size_t count = size_t(rows) * size_t(columns);

    // Error codes of the positions where an operand has no element, and the numbers.
    double single = 0;
    double* numbers = &single;
    uint8_t* missing = nullptr;
    // A single result is written to the local through numbers, with no allocation, and missing
    // stays null.
    if (count > 1) {
        numbers = static_cast<double*>(std::malloc(count * sizeof(double)));
        missing = static_cast<uint8_t*>(std::calloc(count, 1));
        if (!numbers || !missing) {
            std::free(numbers);
            std::free(missing);
            xls_value_error(result, XLS_ERR_NO_MEMORY);
            return result;
        }
    }
    // A failed position ends the calculation for the whole result: continue leaves the switch,
    // then both loop conditions see failed. The result becomes that one error and not a matrix, so
    // the numbers worked out so far are dropped.
    biff_error_t failure = biff_error_t(0);
    bool failed = false;
    for (int32_t r = 0; r < rows && !failed; ++r) {
        for (int32_t c = 0; c < columns && !failed; ++c) {
            const size_t at = size_t(r) * size_t(columns) + size_t(c);
            size_t ia = 0, ib = 0;
            if (!OperandIndex(a, r, c, &ia) || !OperandIndex(b, r, c, &ib)) {
                missing[at] = 1; // count > 1 here: a 1 x 1 result has every index
                continue;
            }
            const double x = a.At(ia), y = b.At(ib);
            double z = 0;
            switch (op) {
            case XLS_ARITH_ADD:
                z = x + y;
                break;
            case XLS_ARITH_SUB:
                z = x - y;
                break;
            case XLS_ARITH_MUL:
                z = x * y;
                break;
            case XLS_ARITH_DIV:
                if (y == 0) {
                    failure = BIFF_ERR_DIV0;
                    failed = true;
                    continue;
                }
                z = x / y;
                break;
            case XLS_ARITH_EXP:
                // Zero to the power of zero or a negative number is #NUM!. It needs its own test
                // because std::pow answers 1 for 0 to the power 0, which would pass as an ordinary
                // number.
                if (x == 0 && y <= 0) {
                    failure = BIFF_ERR_NUM;
                    failed = true;
                    continue;
                }
                // A negative base with a fractional exponent, such as -8 to the power 0.5, gives
                // NaN here and becomes #NUM! in the test after the switch.
                z = std::pow(x, y);
                break;
            default:
                failure = BIFF_ERR_VALUE;
                failed = true;
                continue;
            }
            // No cell holds an infinity or NaN: an overflow is #NUM!.
            if (!std::isfinite(z)) {
                failure = BIFF_ERR_NUM;
                failed = true;
                continue;
            }
            numbers[at] = z;
        }
    }
    if (failed) {
        xls_value_error(result, failure);
    } else if (count == 1) {
        xls_value_double(result, single);
    } else if (xls_value_array(result, rows, uint16_t(columns)) != kResultOk) {
        // A failed xls_value_array leaves elements null, so this release is valid. The cast of
        // columns loses nothing, since both operands took their width from a 16-bit field or are 1
        // wide.
        xls_free_value(result);
        xls_value_error(result, XLS_ERR_NO_MEMORY);
    } else {
        for (size_t i = 0; i < count; ++i) {
            xls_basic_value_t& e = result->basic.array.elements[i];
            if (missing[i]) {
                e.kind = XLS_BASIC_ERROR;
                e.error = BIFF_ERR_NA;
            } else {
                e.kind = XLS_BASIC_DOUBLE;
                e.number = numbers[i];
            }
        }
    }
    // For a count of 1, numbers points at a local variable and must not be passed to free.
    if (count > 1) {
        std::free(numbers);
        std::free(missing);
    }
    return result;
}

// ---- Comparison ----

bool xls_double_approx_equal(double a, double b) {
    // Settles exact matches first, among them two infinities of the same sign, which the finite
    // test below would call different.
    if (a == b)
        return true;
    if (!std::isfinite(a) || !std::isfinite(b))
        return false; // no decimal exponent to compare (formula text can spell an infinity)
    const auto decimalExponent = [](double x) {
        // Zero has no logarithm and is given exponent 0. So 0 and 1e-15 have different exponents
        // and are not equal, however close they are.
        return x == 0 ? 0 : static_cast<int>(std::trunc(std::log10(std::fabs(x))));
    };
    const int e = decimalExponent(a);
    if (e != decimalExponent(b))
        return false;
    // The tolerance follows the size of the numbers. For 0.3 and 0.1 + 0.2 the exponent is 0 and
    // the limit 1e-14, far above their difference of about 5.6e-17, so they are equal. Around 123
    // the exponent is 2 and the limit 1e-12.
    return std::fabs(a - b) < xls_math_pow10(e - 14);
}

namespace {

int CompareNumbers(double a, double b) {
    if (xls_double_approx_equal(a, b))
        return 0;
    return a < b ? -1 : 1;
}

/// Alphabetical order ignoring case: negative when a sorts first. ucs2_cmpi's sign is the
/// other way round.
int CompareTexts(const uint16_t* a, const uint16_t* b) {
    const int r = ucs2_cmpi(b, a);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

/// Rank of a kind in the order numbers < texts (errors among them, by their text) < booleans.
int Rank(uint32_t kind) {
    switch (kind) {
    case XLS_BASIC_INTEGER:
    case XLS_BASIC_DOUBLE:
        return 0;
    case XLS_BASIC_STRING:
    case XLS_BASIC_ERROR:
        return 1;
    // Only booleans get here: xls_value_compare unwraps arrays, turns unknown kinds into empties
    // and replaces an empty side before it asks for a rank.
    default:
        return 2; // boolean
    }
}

const uint16_t* DefaultText(const xls_basic_value_t* v) {
    switch (v->kind) {
    case XLS_BASIC_STRING:
        return v->string ? v->string : xls_empty_str;
    case XLS_BASIC_ERROR:
        return xls_error_str(biff_error_t(v->error), nullptr);
    default:
        return xls_empty_str;
    }
}

} // namespace

int xls_value_compare(const xls_value_t* left, const xls_value_t* right) {
    static const xls_basic_value_t kEmpty{};
    const xls_basic_value_t* a = nullptr;
    const xls_basic_value_t* b = nullptr;
    if (xls_basic_value(left, &a) != kResultOk)
        a = &kEmpty;
    if (xls_basic_value(right, &b) != kResultOk)
        b = &kEmpty;
    // An array takes part with its first element only. Whatever cannot be compared becomes empty
    // first, so the substitution below deals with it too.
    a = FirstElement(a);
    b = FirstElement(b);
    if (a->kind > XLS_BASIC_ARRAY)
        a = &kEmpty;
    if (b->kind > XLS_BASIC_ARRAY)
        b = &kEmpty;

    // An empty side takes the kind of the other: 0, the empty text or FALSE.
    xls_basic_value_t emptyAs{};
    // One shared emptyAs is enough, because two empties have already returned 0 when this is
    // called and at most one side is replaced. An empty cell thus equals 0, the empty text and
    // FALSE, depending on what it meets.
    const auto substitute = [&emptyAs](const xls_basic_value_t* other) {
        switch (other->kind) {
        case XLS_BASIC_INTEGER:
        case XLS_BASIC_DOUBLE:
            emptyAs.kind = XLS_BASIC_DOUBLE;
            emptyAs.number = 0;
            break;
        case XLS_BASIC_BOOL:
            emptyAs.kind = XLS_BASIC_BOOL;
            emptyAs.boolean = 0;
            break;
        default:
            emptyAs.kind = XLS_BASIC_STRING;
            emptyAs.string = nullptr;
            break;
        }
        return &emptyAs;
    };
    if (a->kind == XLS_BASIC_EMPTY && b->kind == XLS_BASIC_EMPTY)
        return 0;
    if (a->kind == XLS_BASIC_EMPTY)
        a = substitute(b);
    else if (b->kind == XLS_BASIC_EMPTY)
        b = substitute(a);

    const int ra = Rank(a->kind), rb = Rank(b->kind);
    if (ra == 0 && rb == 0)
        return CompareNumbers(xls_basic_value_todouble(a), xls_basic_value_todouble(b));
    // Different ranks decide without a look at the contents: the number 999 sorts before the text
    // "1", and any text before FALSE.
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra == 2)
        return int(a->boolean != 0) - int(b->boolean != 0);
    // Errors are compared by their built-in texts and not the locale's, so the order does not
    // change with the language.
    return CompareTexts(DefaultText(a), DefaultText(b));
}

xls_value_t* xls_value_strcat(xls_value_t* result, const xls_value_t* left,
                              const xls_value_t* right, const xls_locale* locale) {
    uint16_t* a = xls_value_tostring(left, locale);
    uint16_t* b = xls_value_tostring(right, locale);
    uint16_t* joined = nullptr;
    const size_t na = a ? ucs2_len(a) : 0, nb = b ? ucs2_len(b) : 0;
    // The joined length is checked before anything is allocated for it; a text over the limit
    // gives #VALUE!, while a failed allocation gives XLS_ERR_NO_MEMORY further down.
    if (a && b && na + nb > kXlsMaxTextUnits) {
        std::free(a);
        std::free(b);
        xls_value_error(result, BIFF_ERR_VALUE);
        return result;
    }
    if (a && b) {
        joined = static_cast<uint16_t*>(std::malloc((na + nb + 1) * sizeof(uint16_t)));
        if (joined) {
            std::memcpy(joined, a, na * sizeof(uint16_t));
            // Copies one unit more than nb to bring the terminator of b along. From here joined
            // belongs to result, and a and b are freed on every path.
            std::memcpy(joined + na, b, (nb + 1) * sizeof(uint16_t));
        }
    }
    std::free(a);
    std::free(b);
    if (joined)
        xls_value_string(result, joined);
    else
        xls_value_error(result, XLS_ERR_NO_MEMORY);
    return result;
}

void xls_get_error_type(xls_value_t* result, const xls_value_t* error) {
    const xls_basic_value_t* basic = nullptr;
    int n = 0;
    if (xls_basic_value(error, &basic) == kResultOk && basic->kind == XLS_BASIC_ERROR)
        n = ErrorTypeNumber(basic->error);
    // 0 covers both a value that is no error and an error code outside the seven; either way the
    // answer is #N/A.
    if (n)
        xls_value_long(result, n);
    else
        xls_value_error(result, BIFF_ERR_NA);
}
