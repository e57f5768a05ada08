// Built-in formats, the currency table and the format reader and writer of the pickers.
#include "sheet/core/base/number-format.h"

#include <cstring>
#include <string>

#include "sheet/core/base/ucs2-string.h"

namespace {
namespace nf_read {

using Units = std::vector<uint16_t>;

// The terminator is part of the vector, so data() can be handed out as a C-style string, and even
// an empty text has one unit. An empty vector can therefore stand for "no text".
Units ToUnits(const char16_t* text) {
    Units units;
    for (; *text != 0; ++text)
        units.push_back(uint16_t(*text));
    units.push_back(0);
    return units;
}

// Ids 23 to 36 have no text.
constexpr const char16_t* kBuiltIn[50] = {
    u"General",
    u"0",
    u"0.00",
    u"#,##0",
    u"#,##0.00",
    u"\"$\"#,##0_);(\"$\"#,##0)",
    u"\"$\"#,##0_);[Red](\"$\"#,##0)",
    u"\"$\"#,##0.00_);(\"$\"#,##0.00)",
    u"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)",
    u"0%",
    u"0.00%",
    u"0.00E+00",
    u"# ?/?",
    u"# ?\?/?\?",
    u"M/D/YYYY",
    u"D-MMM-YY",
    u"D-MMM",
    u"MMM-YY",
    u"h:mm AM/PM",
    u"h:mm:ss AM/PM",
    u"h:mm",
    u"h:mm:ss",
    u"M/D/YYYY h:mm",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    u"#,##0_);(#,##0)",
    u"#,##0_);[Red](#,##0)",
    u"#,##0.00_);(#,##0.00)",
    u"#,##0.00_);[Red](#,##0.00)",
    u"_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)",
    u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)",
    u"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"?\?_);_(@_)",
    u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)",
    u"mm:ss",
    u"[h]:mm:ss",
    u"mm:ss.0",
    u"##0.0E+0",
    u"@"};

// One currency: its symbol as written in a format, and the kXlsCurrencyAfter and kXlsCurrencySpace
// bits that make_changes reads. Placement 0 puts the symbol directly before the digits.
struct CurrencyRow {
    const char16_t* text;
    uint32_t placement;
};

// The index is the xls_currency value that parsers hold and callers pass, so reordering rows
// changes its meaning: 34 is "[$€-407]". The closing bracket belongs to the text and keeps
// "[$€-1]" from matching the start of "[$€-1809]".
constexpr CurrencyRow kCurrencies[kXlsCurrencyCount] = {
    {u"$", 0},           {u"[$$-1004]", 0},    {u"[$$-C09]", 0},
    {u"[$$-1009]", 0},   {u"[$$-2409]", 0},    {u"[$$-1409]", 0},
    {u"[$$-409]", 0},    {u"[$$-C0C]", 3},     {u"[$$-83E]", 0},
    {u"[$$-2C0A]", 2},   {u"[$$-340A]", 2},    {u"[$$-240A]", 2},
    {u"[$$-300A]", 2},   {u"[$$-440A]", 0},    {u"[$$-80A]", 0},
    {u"[$$-500A]", 2},   {u"[$£-809]", 0},     {u"[$£-452]", 0},
    {u"[$¥-411]", 0},    {u"[$¥-804]", 2},     {u"[$€-42D]", 3},
    {u"[$€-403]", 3},    {u"[$€-813]", 3},     {u"[$€-413]", 2},
    {u"[$€-1809]", 0},   {u"[$€-2]", 2},       {u"[$€-1]", 3},
    {u"[$€-40B]", 3},    {u"[$€-80C]", 3},     {u"[$€-40C]", 3},
    {u"[$€-140C]", 3},   {u"[$€-180C]", 3},    {u"[$€-456]", 2},
    {u"[$€-C07]", 2},    {u"[$€-407]", 3},     {u"[$€-1007]", 3},
    {u"[$€-408]", 3},    {u"[$€-410]", 2},     {u"[$€-816]", 3},
    {u"[$€-243B]", 3},   {u"[$€-C3B]", 3},     {u"[$€-203B]", 3},
    {u"[$€-C0A]", 3},    {u"[$€-40A]", 3},     {u"[$€-81D]", 3},
    {u"[$CHF-1407]", 2}, {u"[$Ft-40E]", 3},    {u"[$HK$-C04]", 0},
    {u"[$kr-406]", 2},   {u"[$kr-425]", 3},    {u"[$kr-438]", 2},
    {u"[$kr-414]", 2},   {u"[$kr-814]", 2},    {u"[$kr-41D]", 3},
    {u"[$kr.-40F]", 3},  {u"[$Lm-43A]", 0},    {u"[$Ls-426]", 2},
    {u"[$Lt-427]", 3},   {u"[$NT$-404]", 0},   {u"[$P-1404]", 0},
    {u"[$Php-3409]", 0}, {u"[$R-1C09]", 2},    {u"[$R-43E]", 0},
    {u"[$R$ -416]", 0},  {u"[$SFr.-100C]", 2}, {u"[$SFr.-807]", 2},
    {u"[$SFr.-810]", 2}, {u"[$SIT-424]", 3},   {u"[$TL-41F]", 3},
    {u"[$zł-415]", 3},   {u"[$р.-419]", 1},
};

/// The read-only texts, converted once (no mutable state after construction).
struct Texts {
    std::vector<Units> builtIn;
    std::vector<Units> currencies;
    Units dayFirst22 = ToUnits(u"D/M/YYYY h:mm");
    Units yearFirst22 = ToUnits(u"YYYY/M/D h:mm");
    // Ids without a text become empty vectors, which xls_default_format_by_index turns into null.
    Texts() {
        for (const char16_t* text : kBuiltIn)
            builtIn.push_back(text != nullptr ? ToUnits(text) : Units());
        for (const CurrencyRow& row : kCurrencies)
            currencies.push_back(ToUnits(row.text));
    }
};

// Built on first use; the language makes that initialisation run once even with several threads.
// The object is not changed afterwards, so pointers into its vectors stay valid for as long as it
// exists.
const Texts& TheTexts() {
    static const Texts texts;
    return texts;
}

// Indexed by date_choice. Choice 0 means a format from the locale's list and 10 the custom text,
// so neither has an entry to write here.
constexpr const char16_t* kDateChoices[10] = {nullptr,       u"M/D",     u"M/D/YY", u"MM/DD/YY",
                                              u"M/D/YYYY",   u"D/M",     u"D/M/YY", u"DD/MM/YY",
                                              u"DD/MM/YYYY", u"YYYY/M/D"};
// Indexed by time_choice, with 0 for the locale's list and 11 for the custom text. This is the
// spelling make_changes writes; init accepts more spellings through kReadTimes.
constexpr const char16_t* kTimeChoices[11] = {
    nullptr,     u"h:mm AM/PM", u"h:mm:ss AM/PM", u"[$-409]h:mm AM/PM", u"[$-409]h:mm:ss AM/PM",
    u"h:mm",     u"h:mm:ss",    u"hh:mm:ss",      u"hh:mm:ss AM/PM",    u"[h]:mm",
    u"[h]:mm:ss"};

// Folds ASCII letters only; other letters have to match exactly.
uint16_t Upper(uint16_t c) {
    return (c >= 'a' && c <= 'z') ? uint16_t(c - 32) : c;
}

/// A span of UCS-2 text.
struct Span {
    // Borrowed and not terminated: the span must not outlive the format text it points into.
    const uint16_t* p = nullptr;
    size_t n = 0;
    // Gives 0 past the end, so the readers can look one or two units ahead without testing the
    // length first.
    uint16_t at(size_t i) const { return i < n ? p[i] : 0; }
};

bool EqualI(Span a, const char16_t* b) {
    size_t i = 0;
    for (; i < a.n; ++i) {
        if (b[i] == 0 || Upper(a.p[i]) != Upper(uint16_t(b[i])))
            return false;
    }
    // The whole of b must be used up too, otherwise "h:mm" would equal "h:mm:ss".
    return b[i] == 0;
}

/// Case-insensitive prefix test; answers the length matched or 0.
size_t PrefixI(Span a, size_t pos, const uint16_t* b) {
    // An empty b also gives 0, which callers take as no match.
    size_t i = 0;
    for (; b[i] != 0; ++i) {
        if (pos + i >= a.n || Upper(a.p[pos + i]) != Upper(b[i]))
            return 0;
    }
    return i;
}

size_t PrefixI(Span a, size_t pos, const char16_t* b) {
    size_t i = 0;
    for (; b[i] != 0; ++i) {
        if (pos + i >= a.n || Upper(a.p[pos + i]) != Upper(uint16_t(b[i])))
            return 0;
    }
    return i;
}

/// At most four sections (the fourth keeps the rest).
std::vector<Span> SplitSections(const uint16_t* text) {
    std::vector<Span> sections;
    // The splitter returns at least one section even for an empty text, so callers may use the
    // first one unchecked.
    for (const auto& [start, length] : xls_nf_split_sections(text, ucs2_len(text), 4))
        sections.push_back({text + start, length});
    return sections;
}

bool IsAt(Span s) {
    return s.n == 1 && s.p[0] == '@';
}

/// Number and currency reading of one section (see init): answers false on any mismatch.
struct NumberShape {
    // -1 means no currency was read; 0 is the plain dollar sign.
    xls_currency currency = -1;
    bool thousands = false;
    uint32_t decimals = 0;
    bool red = false, parens = false, trailingParen = false;
};

// Moves i over what only adds space: a blank, an escaped blank, or "_" with the character whose
// width it stands for. "_(" takes two units.
void SkipBlanks(Span s, size_t& i) {
    for (;;) {
        if (s.at(i) == ' ') {
            ++i;
        } else if (s.at(i) == '\\' && s.at(i + 1) == ' ') {
            i += 2;
        } else if (s.at(i) == '_' && i + 1 < s.n) {
            // "_)" closing the positive section is read by the caller.
            if (s.at(i + 1) == ')' && i + 2 == s.n)
                return;
            i += 2;
        } else {
            return;
        }
    }
}

// Moves i past a currency symbol and returns its index, or returns -1 with i unchanged. Both a
// bare and a quoted dollar sign give 0, so the table search starts at 1. "[$€-407]" advances i by
// 8 and gives 34.
xls_currency ReadCurrency(Span s, size_t& i) {
    if (s.at(i) == '$') {
        ++i;
        return 0;
    }
    if (size_t m = PrefixI(s, i, u"\"$\"")) {
        i += m;
        return 0;
    }
    const Texts& texts = TheTexts();
    for (xls_currency c = 1; c < kXlsCurrencyCount; ++c) {
        if (size_t m = PrefixI(s, i, texts.currencies[size_t(c)].data())) {
            i += m;
            return c;
        }
    }
    return -1;
}

// Reads blanks, an optional currency, an optional "#,##", one required 0, decimals and an optional
// trailing currency. In "#,##0.00" the grouping takes i to 4, the 0 to 5 and the point to 6, then
// two zeros give decimals 2 and i 8. What follows is left for the caller to judge.
bool ReadNumberBody(Span s, size_t& i, NumberShape* shape) {
    SkipBlanks(s, i);
    shape->currency = ReadCurrency(s, i);
    if (shape->currency >= 0)
        SkipBlanks(s, i);
    if (PrefixI(s, i, u"#,##") != 0) {
        shape->thousands = true;
        i += 4;
    }
    if (s.at(i) != '0')
        return false;
    ++i;
    // A point without a zero after it is not consumed, so the caller's end test rejects "0.".
    if (s.at(i) == '.' && s.at(i + 1) == '0') {
        ++i;
        while (s.at(i) == '0') {
            ++shape->decimals;
            ++i;
        }
    }
    if (shape->currency < 0) {
        // Looks ahead with a copy of the position: blanks after the digits count only if a
        // currency follows them, otherwise i stays right behind the number.
        size_t j = i;
        SkipBlanks(s, j);
        const xls_currency c = ReadCurrency(s, j);
        if (c >= 0) {
            shape->currency = c;
            SkipBlanks(s, j);
            i = j;
        }
    }
    return true;
}

// Accepts a positive section, alone or with a negative one that repeats the same number, and
// writes the result only on success. In "#,##0_);[Red](#,##0)" the first section ends at 7 after
// its "_)"; in the second, "[Red]" and "(" take j to 6, the body to 11 and ")" to 12, its full
// length. A second section such as "-0" is refused.
bool ReadNumberFormat(const std::vector<Span>& sections, NumberShape* out) {
    if (sections.size() > 2)
        return false;
    NumberShape pos;
    size_t i = 0;
    Span s = sections[0];
    if (!ReadNumberBody(s, i, &pos))
        return false;
    if (sections.size() == 1) {
        if (i != s.n)
            return false;
        *out = pos;
        return true;
    }
    if (s.at(i) == '_' && s.at(i + 1) == ')')
        i += 2;
    if (i != s.n)
        return false;
    Span neg = sections[1];
    size_t j = 0;
    NumberShape shape;
    if (size_t m = PrefixI(neg, 0, u"[Red]")) {
        shape.red = true;
        j += m;
    }
    if (neg.at(j) == '(') {
        shape.parens = true;
        ++j;
    } else if (neg.at(j) == '\\' && neg.at(j + 1) == '(') {
        shape.parens = true;
        j += 2;
    }
    NumberShape body;
    if (!ReadNumberBody(neg, j, &body))
        return false;
    // One set of fields describes both sections, so a negative section with another currency,
    // grouping or number of decimals cannot be represented.
    if (body.currency != pos.currency || body.thousands != pos.thousands ||
        body.decimals != pos.decimals)
        return false;
    // An opened parenthesis has to be closed, but either end may be escaped or plain.
    if (shape.parens) {
        if (neg.at(j) == ')')
            ++j;
        else if (neg.at(j) == '\\' && neg.at(j + 1) == ')')
            j += 2;
        else
            return false;
    }
    if (j != neg.n)
        return false;
    pos.red = shape.red;
    pos.parens = shape.parens;
    *out = pos;
    return true;
}

// Makes a terminated copy, because the span itself ends where the section does.
Units SpanUnits(Span s) {
    Units units(s.p, s.p + s.n);
    units.push_back(0);
    return units;
}

Units WholeUnits(const uint16_t* text) {
    return SpanUnits({text, ucs2_len(text)});
}

void Append(Units& out, const char16_t* text) {
    for (; *text != 0; ++text)
        out.push_back(uint16_t(*text));
}

// Accepts null as an empty text. Neither overload copies the terminator; make_changes adds one at
// the end.
void Append(Units& out, const uint16_t* text) {
    for (; text != nullptr && *text != 0; ++text)
        out.push_back(*text);
}

/// The locale's date or time format at index; without one, the locale's (or the built-in)
/// short date or long time.
const uint16_t* LocaleFormat(const xls_locale* locale, bool date, uint32_t index) {
    if (locale != nullptr) {
        const int32_t count = date ? locale->date_format_count : locale->time_format_count;
        uint16_t** list = date ? locale->date_formats : locale->time_formats;
        // A negative count is taken as 0 first, since converted to unsigned it would let any index
        // pass.
        if (list != nullptr && index < uint32_t(count > 0 ? count : 0) && list[index] != nullptr)
            return list[index];
    }
    return xls_default_format_by_index(date ? 14 : 19, locale);
}

bool CustomEqual(const Units& a, const Units& b) {
    // An empty vector's data() need not point at a readable unit, so a missing text is passed as
    // null.
    return ucs2_cmp(a.empty() ? nullptr : a.data(), b.empty() ? nullptr : b.data()) == 0;
}

} // namespace nf_read
} // namespace
using namespace nf_read;

// Returns a borrowed pointer into the locale or the shared table, so the caller must not free it.
// It is null for ids from 50 up and for those without a text.
const uint16_t* xls_default_format_by_index(uint32_t id, const xls_locale* locale) {
    if (id >= 50)
        return nullptr;
    if (locale != nullptr) {
        int slot = -1;
        switch (id) {
        case 14:
            slot = XLS_LOCALE_FMT_14;
            break;
        case 15:
            slot = XLS_LOCALE_FMT_15;
            break;
        case 16:
            slot = XLS_LOCALE_FMT_16;
            break;
        case 17:
            slot = XLS_LOCALE_FMT_17;
            break;
        case 20:
            slot = XLS_LOCALE_FMT_20;
            break;
        case 21:
            slot = XLS_LOCALE_FMT_21;
            break;
        case 22:
            // Format 22 follows the locale's date order rather than a text of its own; with other
            // orders it stays "M/D/YYYY h:mm".
            if (locale->date_order == XLS_DATE_ORDER_DMY)
                return TheTexts().dayFirst22.data();
            if (locale->date_order == XLS_DATE_ORDER_YMD)
                return TheTexts().yearFirst22.data();
            break;
        default:
            break;
        }
        // An empty locale text counts as not supplied, and the built-in one is used.
        if (slot >= 0 && locale->format_text[slot][0] != 0)
            return locale->format_text[slot];
    }
    const Units& text = TheTexts().builtIn[id];
    return text.empty() ? nullptr : text.data();
}

const uint16_t* xls_currency_format(xls_currency index, uint32_t* placement) {
    // An index out of range leaves placement unwritten, so callers have to preset it.
    if (index < 0 || index >= kXlsCurrencyCount)
        return nullptr;
    if (placement != nullptr)
        *placement = kCurrencies[index].placement;
    return TheTexts().currencies[size_t(index)].data();
}

xls_nf_parser::xls_nf_parser() {
    current = initial;
    // Keeps rewritten a terminated string from the start.
    rewritten.push_back(0);
}

// Classifies a format by the code letters that remain once quoted text, escapes and brackets are
// skipped. The whole text is scanned, every section of it. "D-MMM-YY" is a date, "h:mm" a time,
// and "M/D/YYYY h:mm" both.
uint32_t xls_nf_parser::format_family(const uint16_t* format) {
    bool date = false, time = false;
    const size_t n = ucs2_len(format);
    Span s{format, n};
    // Needed for M, which is a month or a minute depending on the mark before it.
    bool lastTime = false; // the previous mark was a time mark
    for (size_t i = 0; i < n; ++i) {
        const uint16_t c = Upper(format[i]);
        if (c == '"') {
            // Quoted literal text: its letters are not codes.
            while (i + 1 < n && format[i + 1] != '"')
                ++i;
            ++i;
        } else if (c == '\\' || c == '_' || c == '*') {
            // An escaped character, a space the width of a character, a fill character.
            ++i;
        } else if (c == '[') {
            // Elapsed time ([h], [mm], [ss]) is time; any other bracket holds a colour, a
            // condition or a locale ([Red], [Yellow], [>=100], [$-409]) and no date or time code.
            size_t j = i + 1;
            while (j < n && format[j] != ']')
                ++j;
            const uint16_t first = Upper(s.at(i + 1));
            // The bracket must be closed and hold one repeated letter. "[mm]" passes; "[Magenta]"
            // starts with M but fails at its second letter.
            bool elapsed = j < n && j > i + 1 && (first == 'H' || first == 'M' || first == 'S');
            for (size_t k = i + 1; elapsed && k < j; ++k)
                elapsed = Upper(format[k]) == first;
            if (elapsed)
                time = lastTime = true;
            // Takes the M along with the A or P, so that it is not read as a month.
            i = j;
        } else if ((c == 'A' || c == 'P') && Upper(s.at(i + 1)) == 'M') {
            time = lastTime = true;
            ++i;
        } else if (c == ':' || c == 'H' || c == 'S') {
            time = lastTime = true;
        } else if (c == 'D' || c == 'Y') {
            date = true;
            lastTime = false;
        } else if (c == 'M') {
            size_t j = i;
            while (Upper(s.at(j + 1)) == 'M')
                ++j;
            // Minutes follow a time mark or come before ":s". In "h:mm" the colon is the mark
            // before; in "mm:ss" nothing comes before, but the seconds after it decide.
            if (lastTime || (s.at(j + 1) == ':' && Upper(s.at(j + 2)) == 'S')) {
                time = lastTime = true;
            } else {
                date = true;
                lastTime = false;
            }
            i = j;
        } else if (c == '%') {
            // A percent sign decides at once if no date or time mark came before it; otherwise the
            // marks found so far decide.
            if (!date && !time)
                return kNfFamilyPercent;
            break;
        }
    }
    if (date && time)
        return kNfFamilyDateTime;
    if (date)
        return kNfFamilyDate;
    return time ? kNfFamilyTime : kNfFamilyPlain;
}

// Recognises the format by trying the categories in turn, with kNfCustom meaning that none has
// matched yet. The order matters: dates are tried before times, so a format with both is a date,
// and the general number reader comes last. A null format keeps just the defaults set here.
void xls_nf_parser::init(const uint16_t* format, const xls_locale* locale) {
    inf d;
    const bool dates =
        locale != nullptr && locale->date_format_count > 0 && locale->date_formats != nullptr;
    const bool times =
        locale != nullptr && locale->time_format_count > 0 && locale->time_formats != nullptr;
    d.currency = locale != nullptr ? locale->default_currency : -1;
    // Defaults for a format that is not a date or time itself: the locale's list if it has one,
    // else "M/D" and "[$-409]h:mm AM/PM".
    d.date_choice = dates ? 0 : 1;
    d.time_choice = times ? 0 : 3;
    // The pointer is kept, not the text, and get_current_number_format may hand it back, so the
    // caller's string has to outlive its use here.
    text = format;
    if (format != nullptr) {
        const std::vector<Span> sections = SplitSections(format);
        const Span first = sections[0];
        const size_t whole = ucs2_len(format);
        // Lets through the ";@" section that make_changes adds to dates and times.
        const bool oneOrAt = sections.size() == 1 || (sections.size() == 2 && IsAt(sections[1]));
        NumberShape shape;
        if (EqualI({format, whole}, u"General")) {
            d.category = kNfGeneral;
        } else if (whole == 1 && format[0] == '@') {
            d.category = kNfText;
        } else if (EqualI(first, u"0%")) {
            d.category = kNfPercent;
            d.decimals = 0;
        } else if (PrefixI(first, 0, u"0.0") != 0) {
            // Starts on the first zero after the point. "0.00%" counts 2 zeros and finds the sign
            // at 4; "0.00E+00" also stops at 4, and the four units of the exponent reach its end
            // at 8. A plain "0.00" matches neither and goes on to ReadNumberFormat.
            size_t i = 2;
            uint32_t zeros = 0;
            while (first.at(i) == '0') {
                ++zeros;
                ++i;
            }
            if (first.at(i) == '%') {
                d.category = kNfPercent;
                d.decimals = zeros;
            } else if (sections.size() == 1 && i + 4 == first.n &&
                       PrefixI(first, i, u"E+00") != 0) {
                d.category = kNfScientific;
                d.decimals = zeros;
            }
        } else if (sections.size() == 1 && EqualI(first, u"0.E+00")) {
            d.category = kNfScientific;
            d.decimals = 0;
        }
        if (d.category == kNfCustom && oneOrAt && dates) {
            for (int32_t k = 0; k < locale->date_format_count; ++k) {
                const uint16_t* own = locale->date_formats[k];
                // The locale's own text has to match only the start of the format, so a ";@"
                // behind it does no harm. The first match in list order wins, ahead of the fixed
                // choices.
                if (own != nullptr && own[0] != 0 && PrefixI({format, whole}, 0, own) != 0) {
                    d.category = kNfDate;
                    d.date_choice = 0;
                    d.date_index = uint32_t(k);
                    break;
                }
            }
        }
        if (d.category == kNfCustom && oneOrAt) {
            for (uint32_t c = 1; c < 10; ++c) {
                if (EqualI(first, kDateChoices[c])) {
                    d.category = kNfDate;
                    d.date_choice = c;
                    break;
                }
            }
            if (d.category == kNfCustom) {
                const uint32_t family = format_family(format);
                // A format with both date and time marks is treated as a date and kept whole as
                // custom text.
                if (family == kNfFamilyDate || family == kNfFamilyDateTime) {
                    d.category = kNfDate;
                    d.custom_date = WholeUnits(format);
                }
            }
        }
        if (d.category == kNfCustom && oneOrAt) {
            Span rest = first;
            // Skips a leading "[$...]" so that the clock pattern behind it can be compared:
            // "[$-409]h:mm:ss" leaves "h:mm:ss". Only this copy of the span is shortened; sections
            // still has the prefix for ReadNumberFormat, which needs it for currencies.
            if (PrefixI(rest, 0, u"[$") != 0) {
                size_t close = 0;
                while (close < rest.n && rest.p[close] != ']')
                    ++close;
                if (close < rest.n) {
                    rest.p += close + 1;
                    rest.n -= close + 1;
                }
            }
            for (int32_t k = 0; times && d.category == kNfCustom && k < locale->time_format_count;
                 ++k) {
                const uint16_t* own = locale->time_formats[k];
                if (own != nullptr && own[0] != 0 && PrefixI(rest, 0, own) != 0) {
                    d.category = kNfTime;
                    d.time_choice = 0;
                    d.time_index = uint32_t(k);
                }
            }
            // Several spellings lead to one choice: the blank before AM/PM may be plain or
            // escaped.
            static constexpr struct {
                const char16_t* text;
                uint32_t choice;
            } kReadTimes[] = {{u"h:mm AM/PM", 1},
                              {u"h:mm\\ AM/PM", 1},
                              {u"h:mm:ss AM/PM", 2},
                              {u"h:mm:ss\\ AM/PM", 2},
                              {u"[$-409]h:mm AM/PM", 3},
                              {u"[$-409]h:mm:ss AM/PM", 4},
                              {u"h:mm", 5},
                              {u"h:mm:ss", 6},
                              {u"hh:mm:ss", 7},
                              {u"hh:mm:ss AM/PM", 8},
                              {u"hh:mm:ss\\ AM/PM", 8},
                              {u"[h]:mm", 9},
                              {u"[h]:mm:ss", 10}};
            for (const auto& row : kReadTimes) {
                // The category is tested here as well, so that a match in the locale's list is not
                // overridden.
                if (d.category == kNfCustom && EqualI(rest, row.text)) {
                    d.category = kNfTime;
                    d.time_choice = row.choice;
                    break;
                }
            }
            // Other time formats, "mm:ss" for one, keep their full text.
            if (d.category == kNfCustom && format_family(format) == kNfFamilyTime) {
                d.category = kNfTime;
                d.custom_time = WholeUnits(format);
            }
        }
        if (d.category == kNfCustom && ReadNumberFormat(sections, &shape)) {
            d.category = shape.currency >= 0 ? kNfCurrency : kNfNumber;
            // A plain number leaves d.currency at the locale's default.
            if (shape.currency >= 0)
                d.currency = shape.currency;
            d.decimals = shape.decimals;
            d.thousands = shape.thousands;
            d.red = shape.red;
            d.parens = shape.parens;
        }
    }
    // With both states equal and changed false, the getter returns the caller's own text, not a
    // rebuilt one.
    initial = d;
    current = d;
    changed = false;
}

// Compares the fields that matter for the category and ignores the rest, so a leftover currency
// does not make two plain numbers differ. For currencies thousands is ignored, because
// make_changes always writes them grouped. Categories without options are equal as soon as the
// category is.
bool nf_infos_equal(const xls_nf_parser::inf& a, const xls_nf_parser::inf& b) {
    if (a.category != b.category)
        return false;
    switch (a.category) {
    case kNfNumber:
        return a.decimals == b.decimals && a.red == b.red && a.parens == b.parens &&
               a.thousands == b.thousands;
    case kNfCurrency:
        return a.decimals == b.decimals && a.red == b.red && a.parens == b.parens &&
               a.currency == b.currency;
    case kNfPercent:
    case kNfScientific:
        return a.decimals == b.decimals;
    case kNfDate:
        return a.date_choice == b.date_choice && a.date_index == b.date_index &&
               (a.date_choice != 10 || CustomEqual(a.custom_date, b.custom_date));
    case kNfTime:
        return a.time_choice == b.time_choice && a.time_index == b.time_index &&
               (a.time_choice != 11 || CustomEqual(a.custom_time, b.custom_time));
    default:
        return true;
    }
}

// Takes over the new settings and builds the matching format text, unless nothing relevant
// differs. The locale is used only for dates and times with choice 0.
void xls_nf_parser::make_changes(const inf* next, const xls_locale* locale) {
    if (next == nullptr || nf_infos_equal(*next, current))
        return;
    current = *next;
    // Going back to the settings init read restores the original text, including spellings this
    // function would not write. Changing "0.00" to three decimals and back gives the caller's
    // string again.
    if (nf_infos_equal(current, initial)) {
        changed = false;
        return;
    }
    changed = true;
    Units out;
    auto decimals = [&](Units& to) {
        // With no decimals the point is left out as well.
        if (current.decimals > 0) {
            to.push_back('.');
            to.insert(to.end(), current.decimals, uint16_t('0'));
        }
    };
    // Appends the rest of the format to out, which must already hold the positive section. With
    // red and parens set, "#,##0.00" becomes "#,##0.00_);[Red](#,##0.00)". The "_)" adds the width
    // of a parenthesis so that positive and negative digits line up; it goes into out alone, so
    // the repeated body does not contain it.
    auto negative = [&](const Units& positive) {
        if (current.parens)
            Append(out, u"_)");
        if (current.red || current.parens) {
            out.push_back(';');
            if (current.red)
                Append(out, u"[Red]");
            if (current.parens)
                out.push_back('(');
            out.insert(out.end(), positive.begin(), positive.end());
            if (current.parens)
                out.push_back(')');
        }
    };
    switch (current.category) {
    case kNfNumber: {
        Units positive;
        Append(positive, current.thousands ? u"#,##0" : u"0");
        decimals(positive);
        out = positive;
        negative(positive);
        break;
    }
    case kNfCurrency: {
        uint32_t placement = 0;
        const uint16_t* symbol = xls_currency_format(current.currency, &placement);
        static const uint16_t kDollar[] = {'$', 0};
        // An index without a table row, such as the -1 used when there is no locale, is written as
        // a dollar sign before the number.
        if (symbol == nullptr) {
            symbol = kDollar;
            placement = 0;
        }
        Units positive;
        if ((placement & kXlsCurrencyAfter) == 0) {
            Append(positive, symbol);
            if (placement & kXlsCurrencySpace)
                Append(positive, u"\\ ");
        }
        Append(positive, u"#,##0");
        decimals(positive);
        if (placement & kXlsCurrencyAfter) {
            if (placement & kXlsCurrencySpace)
                Append(positive, u"\\ ");
            Append(positive, symbol);
        }
        out = positive;
        negative(positive);
        break;
    }
    case kNfDate:
        if (current.date_choice >= 1 && current.date_choice <= 9)
            Append(out, kDateChoices[current.date_choice]);
        else if (current.date_choice == 10 && !current.custom_date.empty())
            Append(out, current.custom_date.data());
        else if (current.date_choice == 0)
            Append(out, LocaleFormat(locale, true, current.date_index));
        // The extra section displays text cells as they are; init allows for it through oneOrAt.
        // Choice 4 gives "M/D/YYYY;@".
        Append(out, u";@");
        break;
    case kNfTime:
        if (current.time_choice >= 1 && current.time_choice <= 10)
            Append(out, kTimeChoices[current.time_choice]);
        else if (current.time_choice == 11 && !current.custom_time.empty())
            Append(out, current.custom_time.data());
        else if (current.time_choice == 0)
            Append(out, LocaleFormat(locale, false, current.time_index));
        Append(out, u";@");
        break;
    case kNfPercent:
        out.push_back('0');
        decimals(out);
        out.push_back('%');
        break;
    case kNfScientific:
        // The point is written even without decimals: 0 gives "0.E+00" and 2 gives "0.00E+00",
        // both of which init recognises.
        Append(out, u"0.");
        out.insert(out.end(), current.decimals, uint16_t('0'));
        Append(out, u"E+00");
        break;
    case kNfText:
        out.push_back('@');
        break;
    // Reached by kNfGeneral and by any category without a case above.
    default:
        Append(out, u"General");
        break;
    }
    out.push_back(0);
    // Replaces the buffer, so a pointer obtained earlier from get_current_number_format must not
    // be used any more.
    rewritten = std::move(out);
}

// The result is borrowed: the parser's buffer after a change, otherwise the string given to init.
void xls_nf_parser::get_current_number_format(const uint16_t** out) const {
    if (out != nullptr)
        *out = changed ? rewritten.data() : text;
}

// Returns start and length pairs, splitting at semicolons that are not quoted, bracketed or
// escaped. "0;[Red]0" gives {0, 1} and {2, 6}.
std::vector<std::pair<size_t, size_t>> xls_nf_split_sections(const uint16_t* text, size_t n,
                                                             size_t maxSections) {
    std::vector<std::pair<size_t, size_t>> sections;
    size_t start = 0;
    bool quoted = false, bracket = false;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t c = text[i];
        // Inside quotes or brackets only the closing mark has a meaning, so the semicolon in "a;b"
        // between quotes does not split.
        if (quoted) {
            quoted = c != '"';
        } else if (bracket) {
            bracket = c != ']';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[') {
            bracket = true;
        } else if (c == '_' || c == '\\' || c == '*') {
            // The next character is literal, a width or a fill, so it is stepped over even if it
            // is a semicolon or a quote.
            ++i;
        } else if (c == ';' && sections.size() + 1 < maxSections) {
            sections.push_back({start, i - start});
            start = i + 1;
        }
    }
    // Added unconditionally: an empty text gives one empty section, and a trailing semicolon gives
    // an empty last one.
    sections.push_back({start, n - start});
    return sections;
}
