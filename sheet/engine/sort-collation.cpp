// The sort order of values and the Latin-1 text collation.
#include "sheet/engine/sort-collation.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/xls-value.h"

#include <cmath>
#include <vector>

namespace {

// These units are left out of the main comparison: sort_compare_strings strips them first and
// looks at them again only to break a tie.
bool Ignorable(uint16_t u) {
    return u == 0x2D || u == 0x27 || u == 0x96 || u == 0x97 || u == 0xAD || u == 0x2013 ||
           u == 0x2014 || u == 0x2015;
}

// A lower class sorts first, whatever the codes: a space (0) comes before '_' (1), '+' (2), '9'
// (5) and 'a' (6). Class 7 stands outside this ranking, since sort_compare_text compares it by
// code with whatever is opposite. Units up to 0xFF that no test names fall into class 1.
int CharClass(uint16_t u) {
    if (u == 0x20 || u == 0xA0)
        return 0;
    if (u == 0x2B || u == 0x3C || u == 0x3D || u == 0x3E || u == 0xAB || u == 0xB1 || u == 0xBB ||
        u == 0xD7 || u == 0xF7)
        return 2;
    if (u >= 0xA2 && u <= 0xA5)
        return 3;
    if (u == 0xA7 || u == 0xA9 || u == 0xAC || u == 0xAE || u == 0xB0 || (u >= 0xB5 && u <= 0xB7))
        return 4;
    if ((u >= '0' && u <= '9') || u == 0xB2 || u == 0xB3 || u == 0xB9 || u == 0xBC || u == 0xBD ||
        u == 0xBE)
        return 5;
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == 0xAA || u == 0xBA ||
        (u >= 0xC0 && u <= 0xD6) || (u >= 0xD8 && u <= 0xF6) || (u >= 0xF8 && u <= 0xFF) ||
        u == 0x178)
        return 6;
    // This test must stay behind the letter test, which has already taken 0x178, the capital of
    // 0xFF.
    if (u > 0xFF)
        return 7;
    return 1;
}

// Digits and the vulgar fractions and superscripts among them.
int DigitOrder(uint16_t u) {
    // The index is the rank, so '1' is 4, 0xB9 is 5 and '2' is 6. Digits are ranked one at a time
    // and not as whole numbers, so "10" sorts before "9" (4 against 15).
    static const uint16_t kOrder[] = {'0', 0xBC, 0xBD, 0xBE, '1', 0xB9, '2', 0xB2,
                                      '3', 0xB3, '4',  '5',  '6', '7',  '8', '9'};
    for (int i = 0; i < 16; ++i)
        if (kOrder[i] == u)
            return i;
    return 16;
}

// The base letter of a folded letter, 0 for none.
uint16_t BaseLetter(uint16_t u) {
    // Expects a unit already passed through sort_fold_capital. Letters with no variants listed
    // here, such as 'b' or 's', give 0, and the caller then orders them by their own code.
    if (u == 'a' || u == 0xAA || (u >= 0xE0 && u <= 0xE5))
        return 'a';
    if (u == 'c' || u == 0xE7)
        return 'c';
    if (u == 'd' || u == 0xF0)
        return 'd';
    if (u == 'e' || (u >= 0xE8 && u <= 0xEB))
        return 'e';
    if (u == 'i' || (u >= 0xEC && u <= 0xEF))
        return 'i';
    if (u == 'n' || u == 0xF1)
        return 'n';
    if (u == 'o' || u == 0xBA || (u >= 0xF2 && u <= 0xF6) || u == 0xF8)
        return 'o';
    if (u == 't' || u == 0xFE)
        return 't';
    if (u == 'u' || (u >= 0xF9 && u <= 0xFC))
        return 'u';
    if (u == 'y' || u == 0xFD || u == 0xFF)
        return 'y';
    return 0;
}

// The order of the accented forms of one base letter: the listed ones first, then by code.
int AccentOrder(uint16_t base, uint16_t u) {
    static const uint16_t kA[] = {'a', 0xAA, 0xE1, 0xE0, 0xE2, 0xE4};
    static const uint16_t kE[] = {'e', 0xE9};
    static const uint16_t kI[] = {'i', 0xED};
    static const uint16_t kO[] = {'o', 0xBA, 0xF3, 0xF2, 0xF4, 0xF6};
    static const uint16_t kU[] = {'u', 0xFA};
    const uint16_t* list = nullptr;
    int n = 0;
    switch (base) {
    case 'a':
        list = kA, n = 6;
        break;
    case 'e':
        list = kE, n = 2;
        break;
    case 'i':
        list = kI, n = 2;
        break;
    case 'o':
        list = kO, n = 6;
        break;
    case 'u':
        list = kU, n = 2;
        break;
    default:
        break;
    }
    for (int i = 0; i < n; ++i)
        if (list[i] == u)
            return i;
    // Adding 0x100 puts unlisted forms behind every list index: for 'a', 0xE4 gives 5 and 0xE5
    // gives 0x1E5. A base without a list still has its plain letter first, as 'c' gives 0x163 and
    // 0xE7 gives 0x1E7.
    return 0x100 + u;
}

uint16_t Upper(uint16_t u) {
    if (u >= 'a' && u <= 'z')
        return uint16_t(u - 32);
    // 0xF7 is the division sign; taking 32 away would make it 0xD7, the multiplication sign, and
    // the two would tie.
    if ((u >= 0xE0 && u <= 0xFE && u != 0xF7))
        return uint16_t(u - 32);
    if (u == 0xFF)
        return 0x178;
    return u;
}

// Ligatures written out as their two small letters.
void Expand(const uint16_t* s, size_t n, std::vector<uint16_t>* out) {
    // The result can be longer than n, so callers go by the size of out. Capital ligatures lose
    // their case here, which does no harm because letters are compared without case: 0xC6, "AE"
    // and "ae" all tie.
    out->clear();
    out->reserve(n + 4);
    for (size_t i = 0; i < n; ++i) {
        const uint16_t u = s[i];
        if (u == 0xE6 || u == 0xC6) {
            out->push_back('a');
            out->push_back('e');
        } else if (u == 0x153 || u == 0x152) {
            out->push_back('o');
            out->push_back('e');
        } else if (u == 0xDF) {
            out->push_back('s');
            out->push_back('s');
        } else {
            out->push_back(u);
        }
    }
}

int ByCode(uint32_t a, uint32_t b) {
    return a == b ? kSortEqual : (a < b ? kSortBefore : kSortAfter);
}

bool HasIgnorable(const uint16_t* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (Ignorable(s[i]))
            return true;
    return false;
}

} // namespace

uint32_t set_sort_value_type(uint32_t kind, bool ascending) {
    switch (kind) {
    // Both number kinds share a rank so that integers and doubles sort among each other.
    case XLS_BASIC_INTEGER:
    case XLS_BASIC_DOUBLE:
        return 1;
    case XLS_BASIC_STRING:
        return 2;
    case XLS_BASIC_BOOL:
        return 3;
    case XLS_BASIC_ERROR:
        return 4;
    default:
        return ascending ? 5 : 0;
    }
}

uint16_t sort_fold_capital(uint16_t u) {
    if ((u >= 0xC0 && u <= 0xCF) || (u >= 0xD1 && u <= 0xD6) || (u >= 0xD8 && u <= 0xDE))
        return uint16_t(u + 32);
    if (u == 0x152)
        return 0x153;
    if (u == 0x178)
        return 0xFF;
    return ucs2_tolower(u);
}

int sort_compare_numbers(double a, double b) {
    if (a == b)
        return kSortEqual;
    // Numbers on opposite sides of zero are settled by value here and never reach the tolerance.
    if ((a > 0) != (b > 0) && (a < 0 || b < 0))
        return a < b ? kSortBefore : kSortAfter;
    // The conversion cuts toward zero, so 0.3 (logarithm about -0.52) and 3 both have exponent 0.
    // The tolerance is then 1e-14, and 0.1 + 0.2 ties with 0.3, the two being about 5.6e-17 apart.
    // Zero gets exponent 0 because its logarithm is infinite and has no int value.
    auto exponent = [](double v) { return v == 0 ? 0 : int(std::log10(std::fabs(v))); };
    const int ea = exponent(a), eb = exponent(b);
    // The tolerance follows the magnitude: rounding noise of the last digits ties, while small
    // numbers still sort by value.
    if (ea == eb && std::fabs(a - b) < std::pow(10.0, ea - 14))
        return kSortEqual;
    return a < b ? kSortBefore : kSortAfter;
}

// Walks both texts in step. The first difference in class, digit or base letter decides at once,
// an accent difference is only remembered, and case is ignored, so kSortEqual does not mean that
// the texts are identical.
int sort_compare_text(const uint16_t* a_in, size_t a_len, const uint16_t* b_in, size_t b_len) {
    std::vector<uint16_t> a, b;
    Expand(a_in, a_len, &a);
    Expand(b_in, b_len, &b);
    const size_t n = std::min(a.size(), b.size());
    int accent = kSortEqual;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t x = a[i], y = b[i];
        const int cx = CharClass(x), cy = CharClass(y);
        if (cx == 7 || cy == 7 || (cx == cy && cx <= 4)) {
            const int r = ByCode(Upper(x), Upper(y));
            if (r != kSortEqual)
                return r;
            continue;
        }
        // Class 7 has been dealt with above, so the class numbers can be compared directly.
        if (cx != cy)
            return cx < cy ? kSortBefore : kSortAfter;
        if (cx == 5) {
            const int r = ByCode(uint32_t(DigitOrder(x)), uint32_t(DigitOrder(y)));
            if (r != kSortEqual)
                return r;
            continue;
        }
        const uint16_t fx = sort_fold_capital(x), fy = sort_fold_capital(y);
        if (fx == fy)
            continue;
        const uint16_t bx = BaseLetter(fx), by = BaseLetter(fy);
        if (!bx && !by)
            return ByCode(fx, fy);
        // The base letter stands in for the accented unit: 0xE9 against 'f' is compared as 'e'
        // against 'f' and comes first, where its own code would put it behind 'z'.
        if (!bx || !by) {
            const int r = ByCode(bx ? bx : fx, by ? by : fy);
            if (r != kSortEqual)
                return r;
            continue;
        }
        if (bx != by)
            return ByCode(bx, by);
        // Only the first accent difference counts; later ones cannot overturn it.
        if (accent == kSortEqual)
            accent = ByCode(uint32_t(AccentOrder(bx, fx)), uint32_t(AccentOrder(by, fy)));
    }
    // The sizes are those after Expand, so 0xDF and "ss" are equally long. Length outranks accent:
    // "resumes" comes after "résumé", although its plain 'e' would sort first.
    if (a.size() == b.size())
        return accent;
    return a.size() < b.size() ? kSortBefore : kSortAfter;
}

int sort_compare_strings(const uint16_t* a, size_t a_len, const uint16_t* b, size_t b_len) {
    if (a_len == 0 || b_len == 0)
        return a_len == b_len ? kSortEqual : (a_len == 0 ? kSortBefore : kSortAfter);
    // Without ignorable units the stripped copies and the tie-breaks below are not needed.
    if (!HasIgnorable(a, a_len) && !HasIgnorable(b, b_len))
        return sort_compare_text(a, a_len, b, b_len);
    std::vector<uint16_t> sa, sb;
    for (size_t i = 0; i < a_len; ++i)
        if (!Ignorable(a[i]))
            sa.push_back(a[i]);
    for (size_t i = 0; i < b_len; ++i)
        if (!Ignorable(b[i]))
            sb.push_back(b[i]);
    const int r = sort_compare_text(sa.data(), sa.size(), sb.data(), sb.size());
    if (r != kSortEqual)
        return r;
    // The texts tie once stripped, so the one with fewer units goes first: "coop" before "co-op".
    // The loops below index both texts up to a_len and rely on the equal lengths this check
    // leaves.
    if (a_len != b_len)
        return a_len < b_len ? kSortBefore : kSortAfter;
    // The text whose ignorable unit comes earlier goes first: "-ab" before "a-b".
    for (size_t i = 0; i < a_len; ++i)
        if (Ignorable(a[i]) != Ignorable(b[i]))
            return Ignorable(a[i]) ? kSortBefore : kSortAfter;
    // The ignorable units now stand at the same places, so their codes can decide: "a'b" comes
    // before "a-b", as 0x27 is below 0x2D.
    for (size_t i = 0; i < a_len; ++i) {
        const int r2 = ByCode(ucs2_tolower(a[i]), ucs2_tolower(b[i]));
        if (r2 != kSortEqual)
            return r2;
    }
    return kSortEqual;
}

int sort_compare_values(uint32_t rank, const xls_basic_value_t* a, const xls_basic_value_t* b) {
    switch (rank) {
    case 1: {
        auto number = [](const xls_basic_value_t* v) {
            return v->kind == XLS_BASIC_INTEGER ? double(v->integer) : v->number;
        };
        return sort_compare_numbers(number(a), number(b));
    }
    case 2: {
        // A missing value or a null text is treated as empty text, which sorts before all other
        // text.
        const uint16_t* sa = a && a->string ? a->string : nullptr;
        const uint16_t* sb = b && b->string ? b->string : nullptr;
        return sort_compare_strings(sa, sa ? ucs2_len(sa) : 0, sb, sb ? ucs2_len(sb) : 0);
    }
    case 3:
        return ByCode(a->boolean ? 1 : 0, b->boolean ? 1 : 0);
    // Errors tie with errors and blanks with blanks, so their order among themselves is left to
    // the caller.
    default:
        return kSortEqual;
    }
}
