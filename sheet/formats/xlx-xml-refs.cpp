// A1 references, numbers and booleans of the package parts, read and written without regard to
// the process locale.
#include "sheet/formats/xlx-xml.h"

#include <charconv>
#include <cstring>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/// Trims the white space xsd allows around a value.
void TrimBlanks(const char** text, size_t* length) {
    // Both loops test the length before they look at a character, so an empty or all-blank value
    // ends at length 0 without a read outside it.
    while (*length && IsBlank(**text)) {
        ++*text;
        --*length;
    }
    while (*length && IsBlank((*text)[*length - 1]))
        --*length;
}

/// One end of a reference: optional "$", letters, optional "$", digits; either part may be
/// missing, not both. Answers the characters used, 0 when there is neither.
uint32_t ParseCorner(const char* p, size_t length, bool* hasCol, uint32_t* col, bool* hasRow,
                     uint32_t* row) {
    size_t i = 0;
    *hasCol = *hasRow = false;
    const bool dollar = length > 0 && p[0] == '$';
    if (dollar)
        ++i;
    // Zero means either no letters or a column past the limit. "XFE1" takes the second way: i goes
    // back to 0, the row parser meets "X", and the corner is refused.
    if (const uint32_t n = gdw_xlx_parse_column_letters(p + i, length - i, col)) {
        *hasCol = true;
        i += n;
    } else {
        i = 0; // "$1": the sign belongs to the row
    }
    const size_t rowStart = i;
    if (i < length && p[i] == '$')
        ++i;
    if (const uint32_t n = gdw_xlx_parse_row_number(p + i, length - i, row)) {
        *hasRow = true;
        i += n;
    } else {
        // Gives back a "$" that no row number follows, so for "A$" the count covers the "A" alone
        // and the caller meets the stray sign.
        i = rowStart;
    }
    if (!*hasCol && !*hasRow)
        return 0;
    // Letters must not run on into more letters (a column past XFD stops the parse early).
    if (i < length && ((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= 'a' && p[i] <= 'z') ||
                       (p[i] >= '0' && p[i] <= '9')))
        return 0;
    return uint32_t(i);
}

} // namespace

// ---- References ----

uint32_t gdw_xlx_parse_column_letters(const char* text, size_t length, uint32_t* column) {
    if (!text)
        return 0;
    uint32_t value = 0;
    size_t i = 0;
    for (; i < length; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            break;
        // Letters count from 1, with no zero digit: "AB" is 1 * 26 + 2 = 28, stored as zero-based
        // column 27. Testing the limit at each letter keeps a long run from wrapping the value.
        value = value * 26 + uint32_t(c - 'A' + 1);
        if (value > kGdwXlxMaxColumns)
            return 0;
    }
    if (i == 0)
        return 0;
    if (column)
        *column = value - 1;
    return uint32_t(i);
}

// Turns the one-based number of the text into a zero-based row and answers the characters used. No
// digits, a row 0 and a row past the limit all answer 0 and leave *row alone. Leading zeros count
// as used: "007" gives row 6 and answers 3.
uint32_t gdw_xlx_parse_row_number(const char* text, size_t length, uint32_t* row) {
    if (!text)
        return 0;
    uint32_t value = 0;
    size_t i = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + uint32_t(text[i] - '0');
        if (value > kGdwXlxMaxRows)
            return 0;
    }
    if (i == 0 || value == 0)
        return 0;
    if (row)
        *row = value - 1;
    return uint32_t(i);
}

// Reads one reference, up to the first space or the terminator, so a caller can step through a
// list by *used, which leaves the space out. *range and *used are written only on success. Two
// corners may name cells, whole columns ("A:C") or whole rows ("3:5"); a lone corner must be a
// full cell.
ResultCode gdw_xlx_parse_ref(const char* text, gdw_xlx_range_t* range, uint32_t* used) {
    if (!text || !range)
        return kErrMissingObject;
    size_t length = 0;
    while (text[length] && text[length] != ' ')
        ++length;
    bool hasCol1 = false, hasRow1 = false, hasCol2 = false, hasRow2 = false;
    uint32_t col1 = 0, row1 = 0, col2 = 0, row2 = 0;
    const uint32_t n1 = ParseCorner(text, length, &hasCol1, &col1, &hasRow1, &row1);
    if (n1 == 0)
        return kErrFailed;
    size_t i = n1;
    gdw_xlx_range_t r{};
    if (i == length) {
        if (!hasCol1 || !hasRow1)
            return kErrFailed;
        r = {int32_t(row1), int32_t(col1), int32_t(row1), int32_t(col1)};
    } else {
        if (text[i] != ':')
            return kErrFailed;
        ++i;
        const uint32_t n2 = ParseCorner(text + i, length - i, &hasCol2, &col2, &hasRow2, &row2);
        // Both ends must be of one kind, since "A1:B" would leave the second row undefined, and
        // nothing may follow the second corner.
        if (n2 == 0 || i + n2 != length || hasCol1 != hasCol2 || hasRow1 != hasRow2)
            return kErrFailed;
        if (!hasRow1) { // whole columns
            row1 = 0;
            row2 = kGdwXlxMaxRows - 1;
        }
        if (!hasCol1) { // whole rows
            col1 = 0;
            col2 = kGdwXlxMaxColumns - 1;
        }
        // Corners may come in any order: "C5:A2" gives rows 1 to 4 and columns 0 to 2. Ranges that
        // leave here have first <= last.
        r.first_row = int32_t(row1 < row2 ? row1 : row2);
        r.last_row = int32_t(row1 < row2 ? row2 : row1);
        r.first_col = int32_t(col1 < col2 ? col1 : col2);
        r.last_col = int32_t(col1 < col2 ? col2 : col1);
    }
    *range = r;
    if (used)
        *used = uint32_t(length);
    return kResultOk;
}

ResultCode gdw_xlx_read_cell_ref_attr(const DXMLTokenizerItem* item, gdw_xlx_range_t* range) {
    if (!item || !range)
        return kErrMissingObject;
    const char* r = item->GetXMLAttrValue("r");
    if (!r)
        return kErrCannotHandle;
    OSTX_TRY(gdw_xlx_parse_ref(r, range));
    // *range is already filled when a colon leads to this error, so callers must go by the result
    // and not by the range.
    if (std::strchr(r, ':'))
        return kErrNotImplemented;
    return kResultOk;
}

// Writes a zero-based row as its one-based number, with rows past the end clamped to the last one.
// to_chars adds no terminator, hence the size less one and the explicit 0.
char* gdw_xlx_format_row_number(char* buffer, uint32_t row) {
    if (row >= kGdwXlxMaxRows)
        row = kGdwXlxMaxRows - 1;
    const auto end = std::to_chars(buffer, buffer + kGdwXlxRefBufferSize - 1, row + 1).ptr;
    *end = 0;
    return buffer;
}

char* gdw_xlx_format_column_letters(char* buffer, uint32_t column) {
    if (column >= kGdwXlxMaxColumns)
        column = kGdwXlxMaxColumns - 1;
    char letters[4];
    int n = 0;
    uint32_t v = column + 1;
    // Produces the letters from the last to the first, to be reversed below. Column 27 starts as v
    // = 28: 27 % 26 gives "B", v becomes 1 and gives "A", so the text is "AB". The clamp above
    // keeps this within three letters.
    while (v > 0) {
        letters[n++] = char('A' + (v - 1) % 26);
        v = (v - 1) / 26;
    }
    for (int i = 0; i < n; ++i)
        buffer[i] = letters[n - 1 - i];
    buffer[n] = 0;
    return buffer;
}

char* gdw_xlx_format_cell_ref(char* buffer, uint32_t column, uint32_t row) {
    gdw_xlx_format_column_letters(buffer, column);
    const size_t n = std::strlen(buffer);
    // The row starts on the terminator of the letters, so column 1 and row 4 become "B5".
    gdw_xlx_format_row_number(buffer + n, row);
    return buffer;
}

// Writes the shortest form that gdw_xlx_parse_ref reads back as the same area. The buffer needs
// room for both corners, the colon and the terminator. Swapped corners are written as given.
char* gdw_xlx_format_range_ref(char* buffer, uint32_t first_col, uint32_t first_row,
                               uint32_t last_col, uint32_t last_row) {
    const auto spans = [](uint32_t a, uint32_t b, uint32_t count) {
        return (a == 0 && b == count - 1) || (b == 0 && a == count - 1);
    };
    char second[kGdwXlxRefBufferSize];
    // Full width is tested first, so a whole sheet is written as rows. Rows 2 to 4 across all
    // columns become "3:5"; a single whole row still gets both ends, "3:3", because the parser
    // refuses a lone "3".
    if (spans(first_col, last_col, kGdwXlxMaxColumns)) {
        gdw_xlx_format_row_number(buffer, first_row);
        gdw_xlx_format_row_number(second, last_row);
    } else if (spans(first_row, last_row, kGdwXlxMaxRows)) {
        gdw_xlx_format_column_letters(buffer, first_col);
        gdw_xlx_format_column_letters(second, last_col);
    } else {
        gdw_xlx_format_cell_ref(buffer, first_col, first_row);
        if (first_col == last_col && first_row == last_row)
            return buffer;
        gdw_xlx_format_cell_ref(second, last_col, last_row);
    }
    const size_t n = std::strlen(buffer);
    buffer[n] = ':';
    std::strcpy(buffer + n + 1, second);
    return buffer;
}

// A null answer means that the value equals the default; the buffer is then left untouched.
char* gdw_xlx_format_int(char* buffer, int64_t value, int64_t default_value) {
    if (value == default_value)
        return nullptr;
    const auto end = std::to_chars(buffer, buffer + kGdwXlxRefBufferSize - 1, value).ptr;
    *end = 0;
    return buffer;
}

// Finds the nearest slash at or before index last: in "xl/a/b" with last 3 the answer is 2. The
// answer 0 stands both for a slash at the start and for none.
uint32_t gdw_xlx_last_slash(const char* text, uint32_t last) {
    if (!text)
        return 0;
    const size_t length = std::strlen(text);
    if (length == 0)
        return 0;
    // Besides keeping the index inside the text, this stops last + 1 below from wrapping to 0 when
    // last is UINT32_MAX.
    if (last >= length)
        last = uint32_t(length - 1);
    for (uint32_t i = last + 1; i-- > 0;)
        if (text[i] == '/')
            return i;
    return 0;
}

// ---- Numbers and booleans ----

bool gdw_xlx_parse_int(const char* text, size_t length, int64_t* value) {
    if (!text || !value)
        return false;
    TrimBlanks(&text, &length);
    // from_chars does not accept a leading plus, so it is dropped here. Without the check for a
    // minus after it, "+-5" would pass as -5.
    if (length && *text == '+') {
        ++text;
        --length;
        if (length && *text == '-')
            return false;
    }
    if (length == 0)
        return false;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text, text + length, v);
    // Overflow shows in ec, while trailing characters such as the ".5" of "1.5" show in end.
    // Either way *value keeps what it had.
    if (ec != std::errc() || end != text + length)
        return false;
    *value = v;
    return true;
}

namespace {

// Powers of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// "[-]digits[.digits]" whose digits make an integer below 2^53 with at most 22 places: the
// integer and the power of ten are both exact doubles, so the one division rounds once and
// gives the nearest double to the decimal, as a full conversion would. False leaves the text
// to the full conversion (exponents, longer digit strings, anything else).
bool DecimalFast(const char* text, size_t length, double* value) {
    const char* p = text;
    const char* const e = text + length;
    const bool negative = p < e && *p == '-';
    p += negative ? 1 : 0;
    const char* const digits = p;
    uint64_t mantissa = 0;
    while (p < e && unsigned(*p - '0') <= 9)
        mantissa = mantissa * 10 + uint64_t(*p++ - '0');
    size_t count = size_t(p - digits), places = 0;
    if (p < e && *p == '.') {
        const char* const fraction = ++p;
        // Fraction digits extend the same integer: "12.5" becomes mantissa 125 with one place,
        // then 125 / 10.
        while (p < e && unsigned(*p - '0') <= 9)
            mantissa = mantissa * 10 + uint64_t(*p++ - '0');
        places = size_t(p - fraction);
        count += places;
    }
    // More than 19 digits may have wrapped the mantissa: those go the long way.
    if (p != e || count == 0 || count > 19 || places > 22 || mantissa > (uint64_t(1) << 53))
        return false;
    // The limit lets 2^53 itself through, which a double also holds exactly. The sign is applied
    // last, so "-0" gives negative zero.
    const double v = double(mantissa) / kExactPowersOfTen[places];
    *value = negative ? -v : v;
    return true;
}

} // namespace

bool gdw_xlx_parse_double(const char* text, size_t length, double* value) {
    if (!text || !value)
        return false;
    TrimBlanks(&text, &length);
    if (length && *text == '+') {
        ++text;
        --length;
        if (length && *text == '-')
            return false;
    }
    if (length == 0)
        return false;
    // from_chars would also take "inf" and "nan"; xsd writes those as "INF" and "NaN", which
    // no cell value of a package uses.
    const char* digits = *text == '-' ? text + 1 : text;
    // The first test catches a lone "-" before the character after it is read. A leading "." may
    // pass, as in ".5".
    if (digits == text + length || !((*digits >= '0' && *digits <= '9') || *digits == '.'))
        return false;
    if (DecimalFast(text, length, value))
        return true;
    double v = 0;
    // Takes what DecimalFast declined, such as "1.5E-3" or long digit strings. A magnitude outside
    // the range of a double fails.
    const auto [end, ec] = std::from_chars(text, text + length, v);
    if (ec != std::errc() || end != text + length)
        return false;
    *value = v;
    return true;
}

// Keeps two fallbacks apart: absent is for a missing attribute (or a null item or name), malformed
// for one that is there but is not a boolean.
bool gdw_xlx_attr_bool(const DXMLTokenizerItem* item, const char* name, bool absent,
                       bool malformed) {
    if (!item || !name)
        return absent;
    const char* v = item->GetXMLAttrValue(name);
    if (!v)
        return absent;
    bool b = false;
    return XMLParseBoolean(v, std::strlen(v), &b) ? b : malformed;
}
