/*
 * Implements the worksheet functions that measure, cut, search, join and recase text, and the one
 * that reads a number from text. Arguments are converted through Text and Integer; when a
 * conversion fails, the error value is already in the function's local result, which is returned
 * at once. Answers are then built in a TextBuilder or by editing the converted copy in place.
 * Lengths and positions count 16-bit units, and positions given by the sheet start at 1, so they
 * are range-checked before being turned into offsets from 0. The order in which arguments are read
 * decides which error is shown when several are bad.
 */
#include "sheet/engine/func-text.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/engine/func-args.h"

#include <cmath>
#include <cstdlib>

namespace functext {

/// A converted text argument, freed with the holder; a missing text reads as empty.
class Text {
public:
    Text() = default;
    ~Text() { std::free(m_text); }
    // A copy would hold the same buffer, and both destructors would free it.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    /// Converts with the word; false with the error in *result.
    bool Read(xls_recalc_env* env, const xls_value_t* arg, xls_value_t* result,
              uint16_t flags = XLS_CVT_PROPAGATE_ERROR) {
        std::free(m_text);
        // Cleared before the conversion, so that a failed one does not leave the freed pointer for
        // the destructor to free again.
        m_text = nullptr;
        if (xls_value_tostring(arg, result, &m_text, env, flags) != kResultOk)
            return false;
        m_length = m_text ? ucs2_len(m_text) : 0;
        return true;
    }
    // Not null even without a text, so callers can pass it on to the comparing and appending calls
    // unchecked.
    const uint16_t* units() const { return m_text ? m_text : xls_empty_str; }
    size_t length() const { return m_length; }
    /// Hands the malloc text over (an empty copy when there is none); null when out of memory.
    uint16_t* Take() {
        uint16_t* t = m_text ? m_text : ucs2_dup(xls_empty_str);
        // The buffer now belongs to the caller; forgetting it keeps the destructor from freeing it
        // as well. The holder reads as empty from here on.
        m_text = nullptr;
        m_length = 0;
        return t;
    }

private:
    uint16_t* m_text = nullptr;
    size_t m_length = 0;
};

// Converts an argument to a 32-bit integer; false with the error in *result. It overwrites *out at
// once, so a caller with a default (1 in Side and FIND) calls it only when the argument is
// present.
bool Integer(xls_recalc_env* env, const xls_value_t* arg, int32_t* out, xls_value_t* result) {
    *out = 0;
    return xls_value_tolong(arg, result, out, env, XLS_CVT_PROPAGATE_ERROR) == kResultOk;
}

/// The units [from, from + n) of a text as a string value.
xls_value_t Slice(const Text& text, size_t from, size_t n) {
    // There is no bounds check here: callers must have limited from and n to the text's length.
    funcargs::TextBuilder out;
    if (!out.Append(text.units() + from, n))
        return out.Failure();
    return out.Take();
}

/// LEFT (fromEnd false) and RIGHT.
xls_value_t Side(xls_recalc_env* env, xls_value_t* args, int count, bool fromEnd) {
    xls_value_t result;
    xls_value_empty(&result);
    Text text;
    if (!text.Read(env, &args[0], &result))
        return result;
    int32_t n = 1;
    if (count > 1 && !Integer(env, &args[1], &n, &result))
        return result;
    // Must come before the casts to size_t, where a negative count would become a huge one and
    // take the whole text.
    if (n < 0)
        return funcargs::Error(BIFF_ERR_VALUE);
    // RIGHT("abc", 2) takes 2 units from offset 3 - 2 = 1 and gives "bc"; LEFT("abc", 5) is cut to
    // 3 units, which also keeps the subtraction below from wrapping.
    const size_t take = size_t(n) < text.length() ? size_t(n) : text.length();
    return Slice(text, fromEnd ? text.length() - take : 0, take);
}

/// LOWER, UPPER and PROPER: each unit mapped by its predecessor's kind.
template <typename Map> xls_value_t Recase(xls_recalc_env* env, xls_value_t* args, Map map) {
    xls_value_t result;
    xls_value_empty(&result);
    Text text;
    if (!text.Read(env, &args[0], &result))
        return result;
    // Takes the buffer out of the holder to edit it in place. This works because a map turns one
    // unit into exactly one unit, so the length does not change.
    uint16_t* units = text.Take();
    if (!units)
        return funcargs::Error(XLS_ERR_NO_MEMORY);
    // Lives across the whole loop, so that a map can remember what came before; LOWER and UPPER
    // ignore it.
    bool inRun = false;
    for (uint16_t* p = units; *p; ++p)
        *p = map(*p, &inRun);
    return funcargs::TextResult(units);
}

// Only the ASCII letters have a case here; ToLower and ToUpper return every other unit unchanged.
bool IsUpper(uint16_t u) {
    return u >= 'A' && u <= 'Z';
}
bool IsLower(uint16_t u) {
    return u >= 'a' && u <= 'z';
}
uint16_t ToLower(uint16_t u) {
    return IsUpper(u) ? uint16_t(u + ('a' - 'A')) : u;
}
uint16_t ToUpper(uint16_t u) {
    return IsLower(u) ? uint16_t(u - ('a' - 'A')) : u;
}

} // namespace functext

xls_value_t xls_func_len(xls_recalc_env* env, xls_value_t* args, int) {
    xls_value_t result;
    xls_value_empty(&result);
    functext::Text text;
    if (!text.Read(env, &args[0], &result))
        return result;
    return funcargs::Long(int32_t(text.length()));
}

xls_value_t xls_func_t(xls_recalc_env* env, xls_value_t* args, int) {
    xls_value_t result;
    xls_value_empty(&result);
    functext::Text text;
    // The two additional flags make numbers and booleans read as empty text, where the other
    // functions take their text form.
    if (!text.Read(env, &args[0], &result,
                   XLS_CVT_NUMBER_EMPTY_TEXT | XLS_CVT_BOOL_EMPTY_TEXT | XLS_CVT_PROPAGATE_ERROR))
        return result;
    return funcargs::TextResult(text.Take());
}

xls_value_t xls_func_left(xls_recalc_env* env, xls_value_t* args, int count) {
    return functext::Side(env, args, count, false);
}

xls_value_t xls_func_right(xls_recalc_env* env, xls_value_t* args, int count) {
    return functext::Side(env, args, count, true);
}

xls_value_t xls_func_mid(xls_recalc_env* env, xls_value_t* args, int) {
    xls_value_t result;
    xls_value_empty(&result);
    functext::Text text;
    int32_t start = 0, n = 0;
    if (!text.Read(env, &args[0], &result) || !functext::Integer(env, &args[1], &start, &result) ||
        !functext::Integer(env, &args[2], &n, &result))
        return result;
    if (start < 1 || n < 0)
        return funcargs::Error(BIFF_ERR_VALUE);
    // A start past the end gives empty text, not an error. The test also keeps from inside the
    // text, so that the subtraction below cannot wrap.
    if (size_t(start) > text.length())
        return functext::Slice(text, 0, 0);
    const size_t from = size_t(start) - 1;
    const size_t left = text.length() - from;
    // MID("abcdef", 5, 10) has from = 4 and 2 units left, so it gives "ef".
    return functext::Slice(text, from, size_t(n) < left ? size_t(n) : left);
}

xls_value_t xls_func_find(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    functext::Text find, within;
    int32_t start = 1;
    if (!find.Read(env, &args[0], &result) || !within.Read(env, &args[1], &result))
        return result;
    if (count > 2 && !functext::Integer(env, &args[2], &start, &result))
        return result;
    if (find.length() == 0)
        return funcargs::Long(start);
    if (start < 1 || size_t(start) > within.length())
        return funcargs::Error(BIFF_ERR_VALUE);
    const uint16_t* w = within.units();
    // The end of the match is compared by addition because within.length() - find.length() would
    // wrap for a search text longer than the text. FIND("c", "abcabc", 4) starts at offset 3,
    // matches at 5 and gives 6.
    for (size_t at = size_t(start) - 1; at + find.length() <= within.length(); ++at)
        if (ucs2_ncmp(w + at, find.units(), find.length()) == 0)
            return funcargs::Long(int32_t(at + 1));
    return funcargs::Error(BIFF_ERR_VALUE);
}

xls_value_t xls_func_rept(xls_recalc_env* env, xls_value_t* args, int) {
    xls_value_t result;
    xls_value_empty(&result);
    functext::Text text;
    int32_t n = 0;
    if (!text.Read(env, &args[0], &result) || !functext::Integer(env, &args[1], &n, &result))
        return result;
    if (n < 0)
        return funcargs::Error(BIFF_ERR_VALUE);
    funcargs::TextBuilder out;
    // Multiplied in 64 bits and tested before anything is appended, so an oversized result fails
    // without being partly built.
    if (text.length() && uint64_t(text.length()) * uint64_t(n) > kXlsMaxTextUnits)
        return funcargs::Error(BIFF_ERR_VALUE);
    // The length test stops an empty text from looping n times, perhaps two billion, to append
    // nothing.
    for (int32_t i = 0; text.length() && i < n; ++i)
        if (!out.Append(text.units(), text.length()))
            return out.Failure();
    return out.Take();
}

xls_value_t xls_func_replace(xls_recalc_env* env, xls_value_t* args, int) {
    xls_value_t result;
    xls_value_empty(&result);
    functext::Text text, fresh;
    int32_t start = 0, n = 0;
    // Both texts are read before the two numbers, so an error in the new text is shown ahead of
    // one in start or n.
    if (!text.Read(env, &args[0], &result) || !fresh.Read(env, &args[3], &result) ||
        !functext::Integer(env, &args[1], &start, &result) ||
        !functext::Integer(env, &args[2], &n, &result))
        return result;
    if (start < 1 || n < 0)
        return funcargs::Error(BIFF_ERR_VALUE);
    // A start past the end keeps the whole text, and the new text is then added after it:
    // REPLACE("abc", 10, 1, "x") gives "abcx".
    const size_t keep = size_t(start) - 1 < text.length() ? size_t(start) - 1 : text.length();
    // Added as size_t, since start and n together can exceed an int32_t. For REPLACE("abcdef", 3,
    // 2, "X") keep is 2 and resume is 4, giving "abXef".
    const size_t resume = size_t(start) - 1 + size_t(n);
    funcargs::TextBuilder out;
    if (!out.Append(text.units(), keep) || !out.Append(fresh.units(), fresh.length()))
        return out.Failure();
    if (resume < text.length() && !out.Append(text.units() + resume, text.length() - resume))
        return out.Failure();
    return out.Take();
}

xls_value_t xls_func_substitute(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    functext::Text text, old;
    if (!text.Read(env, &args[0], &result) || !old.Read(env, &args[1], &result))
        return result;
    // An empty old text would match at every position without moving the loop below forward.
    // Returning here also means that the remaining arguments are not read, so an error in them
    // does not show.
    if (old.length() == 0 || text.length() == 0)
        return funcargs::TextResult(text.Take());
    functext::Text fresh;
    // Stays 0 when the argument is absent, and 0 replaces every match.
    int32_t instance = 0;
    if (!fresh.Read(env, &args[2], &result))
        return result;
    if (count > 3 && !functext::Integer(env, &args[3], &instance, &result))
        return result;
    funcargs::TextBuilder out;
    const uint16_t* t = text.units();
    const size_t n = text.length();
    size_t at = 0;
    int32_t seen = 0;
    while (at + old.length() <= n) {
        if (ucs2_ncmp(t + at, old.units(), old.length()) != 0) {
            if (!out.Append(t[at]))
                return out.Failure();
            ++at;
            continue;
        }
        ++seen;
        // A match that is not the wanted one moves on by a single unit, so overlapping matches are
        // counted: in "aaa" the second "aa" is the one at offset 1.
        if (instance != 0 && instance != seen) {
            if (!out.Append(t[at]))
                return out.Failure();
            ++at;
            continue;
        }
        if (!out.Append(fresh.units(), fresh.length()))
            return out.Failure();
        // A replaced match is skipped whole, so replacing every "aa" in "aaa" by "b" gives "ba".
        at += old.length();
        if (instance != 0)
            break;
    }
    // Copies what the loop left: everything after the single wanted replacement, or a tail too
    // short to hold another match.
    if (at < n && !out.Append(t + at, n - at))
        return out.Failure();
    return out.Take();
}

xls_value_t xls_func_concatenate(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    funcargs::TextBuilder out;
    for (int i = 0; i < count; ++i) {
        // Declared inside the loop so that each converted part is freed before the next one is
        // read.
        functext::Text part;
        if (!part.Read(env, &args[i], &result))
            return result;
        if (!out.Append(part.units(), part.length()))
            return out.Failure();
    }
    return out.Take();
}

xls_value_t xls_func_lower(xls_recalc_env* env, xls_value_t* args, int) {
    return functext::Recase(env, args, [](uint16_t u, bool*) { return functext::ToLower(u); });
}

xls_value_t xls_func_upper(xls_recalc_env* env, xls_value_t* args, int) {
    return functext::Recase(env, args, [](uint16_t u, bool*) { return functext::ToUpper(u); });
}

xls_value_t xls_func_proper(xls_recalc_env* env, xls_value_t* args, int) {
    // inRun says whether the previous unit was a letter. Anything else ends the run, apostrophes
    // and digits included, so "it's 2ND" becomes "It'S 2Nd".
    return functext::Recase(env, args, [](uint16_t u, bool* inRun) {
        if (!functext::IsUpper(u) && !functext::IsLower(u)) {
            *inRun = false;
            return u;
        }
        const uint16_t mapped = *inRun ? functext::ToLower(u) : functext::ToUpper(u);
        *inRun = true;
        return mapped;
    });
}

xls_value_t xls_func_trim(xls_recalc_env* env, xls_value_t* args, int) {
    xls_value_t result;
    xls_value_empty(&result);
    functext::Text text;
    if (!text.Read(env, &args[0], &result))
        return result;
    funcargs::TextBuilder out;
    const uint16_t* t = text.units();
    bool pendingSpace = false;
    for (size_t i = 0; i < text.length(); ++i) {
        if (t[i] == ' ') {
            // A space is only noted here and written once another unit follows, so runs shrink to
            // one space and trailing ones vanish; the length test drops leading ones. "  a  b "
            // gives "a b". Tabs and other blanks are kept as ordinary units.
            pendingSpace = out.length() > 0;
            continue;
        }
        if ((pendingSpace && !out.Append(uint16_t(' '))) || !out.Append(t[i]))
            return out.Failure();
        pendingSpace = false;
    }
    return out.Take();
}

xls_value_t xls_func_exact(xls_recalc_env* env, xls_value_t* args, int) {
    xls_value_t result;
    xls_value_empty(&result);
    functext::Text a, b;
    if (!a.Read(env, &args[0], &result) || !b.Read(env, &args[1], &result))
        return result;
    // Both sides are compared as converted text, so the kinds of the original values play no part.
    return funcargs::Bool(ucs2_cmp(a.units(), b.units()) == 0);
}

xls_value_t xls_func_value(xls_recalc_env* env, xls_value_t* args, int) {
    constexpr uint16_t kWord = XLS_CVT_PROPAGATE_ERROR | XLS_CVT_BOOL_ERROR;
    xls_value_t result;
    xls_value_empty(&result);
    if (args[0].kind == XLS_VALUE_RANGE)
        return funcargs::Error(BIFF_ERR_VALUE);
    // Used where First finds no value, so that a missing value goes through the same conversion as
    // an empty one.
    static const xls_basic_value_t kEmpty{};
    const xls_basic_value_t* b = funcargs::First(&args[0]);
    if (!b)
        b = &kEmpty;
    double d = 0;
    if (b->kind == XLS_BASIC_STRING) {
        const uint16_t* text = b->string ? b->string : xls_empty_str;
        // The text is read below as cell input, where a leading equals sign would begin a formula.
        if (text[0] == '=')
            return funcargs::Error(BIFF_ERR_VALUE);
        // Read as if typed into the sheet's first cell, so that percentages, currency amounts,
        // dates and times count as they would there.
        xls_autoformat_result typed{};
        // Set up before the call because typed is freed on the failure path too.
        xls_value_empty(&typed.value);
        auto_format_help_t help{true};
        const ResultCode rc = xls_autoformat_edit_string(
            env->sheet, 0, 0, nullptr, text, int32_t(ucs2_len(text)), env->locale, &typed, &help);
        if (rc != kResultOk) {
            xls_autoformat_result_free(&typed);
            return funcargs::Error(rc == kErrNoMemory ? XLS_ERR_NO_MEMORY : BIFF_ERR_VALUE);
        }
        const xls_basic_value_t* v = funcargs::First(&typed.value);
        // v comes from typed.value, so the number has to be taken out before typed is freed.
        const ResultCode cv = v ? xls_basic_value_todouble(v, &result, &d, kWord)
                                : xls_basic_value_todouble(&kEmpty, &result, &d, kWord);
        xls_autoformat_result_free(&typed);
        if (cv != kResultOk)
            return result;
    } else if (xls_basic_value_todouble(b, &result, &d, kWord) != kResultOk) {
        return result;
    }
    // Typing "1e400" reads as an infinity, which no cell holds.
    if (!std::isfinite(d))
        return funcargs::Error(BIFF_ERR_VALUE);
    // Reached only on success; the error returns above all come before it.
    env->result_format = nullptr;
    return funcargs::Double(d);
}
