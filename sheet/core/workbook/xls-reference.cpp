#include "sheet/core/workbook/xls-reference.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/wb-forms.h"

#include <cstdlib>
#include <cstring>

// Named rather than anonymous: the library is built as unity sources.
namespace xlsref {

// The text being read, with bounds: units past the end read as 0.
struct Text {
    const uint16_t* p;
    int32_t n;
    uint16_t at(int32_t i) const { return i >= 0 && i < n ? p[i] : 0; }
};

inline bool IsAsciiLetter(uint16_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool IsDigit(uint16_t c) {
    return c >= '0' && c <= '9';
}

// "#REF!" in any case at i.
inline bool IsRefText(const Text& t, int32_t i) {
    const uint16_t c = t.at(i);
    if (c < 0x80 && c != '#')
        return false; // the usual answer, without case mapping
    static const char kRef[] = "#REF!";
    for (int k = 0; k < 5; ++k) {
        if (ucs2_toupper(t.at(i + k)) != uint16_t(kRef[k]))
            return false;
    }
    return true;
}

// Characters that end an unquoted sheet name: NUL and \:*/?[]"' !#$%&()+,-;<=>^{|}~@`, as bits
// of the ASCII range (this test runs once per unit of every name and number a formula holds).
constexpr uint64_t kStopsLow =
    (1ull << 0) | (1ull << ' ') | (1ull << '!') | (1ull << '"') | (1ull << '#') | (1ull << '$') |
    (1ull << '%') | (1ull << '&') | (1ull << '\'') | (1ull << '(') | (1ull << ')') | (1ull << '*') |
    (1ull << '+') | (1ull << ',') | (1ull << '-') | (1ull << '/') | (1ull << ':') | (1ull << ';') |
    (1ull << '<') | (1ull << '=') | (1ull << '>') | (1ull << '?');
constexpr uint64_t kStopsHigh = (1ull << ('@' - 64)) | (1ull << ('[' - 64)) |
                                (1ull << ('\\' - 64)) | (1ull << (']' - 64)) |
                                (1ull << ('^' - 64)) | (1ull << ('`' - 64)) | (1ull << ('{' - 64)) |
                                (1ull << ('|' - 64)) | (1ull << ('}' - 64)) | (1ull << ('~' - 64));

inline bool EndsUnquotedName(uint16_t c) {
    if (c < 64)
        return (kStopsLow >> c) & 1;
    return c < 128 && ((kStopsHigh >> (c - 64)) & 1);
}

// Characters at which a quoted sheet name stops early.
bool StopsQuotedName(uint16_t c) {
    return c == '\\' || c == ':' || c == '*' || c == '/' || c == '?' || c == '[' || c == ']';
}

// A sheet name as written: start and length in the text, and whether it was quoted.
struct RawName {
    int32_t start = 0;
    int32_t length = 0;
    bool quoted = false;
};

// Scans a quoted name whose opening apostrophe is at i. Answers the index of the unit that
// stopped the scan (the closing apostrophe, or an early stop), or -1 at the end of the text.
int32_t ScanQuoted(const Text& t, int32_t i, RawName* name) {
    name->start = i + 1;
    name->quoted = true;
    int32_t k = i + 1;
    while (k < t.n) {
        uint16_t c = t.at(k);
        if (c == '\'') {
            if (t.at(k + 1) == '\'') {
                k += 2;
                continue;
            }
            break;
        }
        if (StopsQuotedName(c))
            break;
        ++k;
    }
    if (k >= t.n)
        return -1;
    name->length = k - name->start;
    return k;
}

// Scans an unquoted name from i; answers the index of the unit that ended it.
int32_t ScanUnquoted(const Text& t, int32_t i, RawName* name) {
    name->start = i;
    name->quoted = false;
    int32_t k = i;
    while (k < t.n && !EndsUnquotedName(t.at(k)))
        ++k;
    name->length = k - i;
    return k;
}

// A quoted name is valid when it holds something and does not end with an apostrophe.
bool QuotedNameOk(const Text& t, const RawName& name) {
    return name.length > 0 && t.at(name.start + name.length - 1) != '\'';
}

// A second name after ':' (quoted or not) that ends at '!'; answers the index after '!' or -1.
int32_t ReadSecondName(const Text& t, int32_t i, RawName* name) {
    if (t.at(i) == '\'') {
        int32_t k = ScanQuoted(t, i, name);
        if (k < 0 || t.at(k) != '\'' || !QuotedNameOk(t, *name) || t.at(k + 1) != '!')
            return -1;
        return k + 2;
    }
    int32_t k = ScanUnquoted(t, i, name);
    if (name->length == 0 || t.at(k) != '!')
        return -1;
    return k + 1;
}

// Reads the sheet prefix. Answers its length (0: none) and fills the kind and raw names.
int32_t ReadPrefix(const Text& t, uint32_t* kind, RawName* first, RawName* last) {
    if (t.n < 2)
        return 0;
    // "#REF!:" starts a cell part whose first corner is deleted, not a prefix.
    if (IsRefText(t, 0) && t.at(5) != ':') {
        *kind = XLS_REF_DELETED_SHEET;
        return 5;
    }
    if (t.at(0) == '\'') {
        if (t.n <= 3 || t.at(1) == '\'')
            return 0;
        int32_t k = ScanQuoted(t, 0, first);
        if (k < 0 || !QuotedNameOk(t, *first))
            return 0;
        if (t.at(k) == '\'') {
            if (t.at(k + 1) == '!') {
                *kind = XLS_REF_ONE_SHEET;
                return k + 2;
            }
            if (t.at(k + 1) == ':') {
                int32_t end = ReadSecondName(t, k + 2, last);
                if (end < 0)
                    return 0;
                *kind = XLS_REF_SHEET_RANGE;
                return end;
            }
            return 0;
        }
        if (t.at(k) == ':') {
            // 'Jan:Mar'!: the second name runs inside the same quotes.
            RawName second;
            second.start = k + 1;
            second.quoted = true;
            int32_t m = k + 1;
            while (m < t.n) {
                uint16_t c = t.at(m);
                if (c == '\'') {
                    if (t.at(m + 1) == '\'') {
                        m += 2;
                        continue;
                    }
                    break;
                }
                if (StopsQuotedName(c))
                    return 0;
                ++m;
            }
            second.length = m - second.start;
            if (t.at(m) != '\'' || t.at(m + 1) != '!' || !QuotedNameOk(t, second))
                return 0;
            *last = second;
            *kind = XLS_REF_SHEET_RANGE;
            return m + 2;
        }
        return 0;
    }
    int32_t k = ScanUnquoted(t, 0, first);
    if (first->length == 0)
        return 0;
    if (t.at(k) == '!') {
        *kind = XLS_REF_ONE_SHEET;
        return k + 1;
    }
    if (t.at(k) == ':') {
        int32_t end = ReadSecondName(t, k + 1, last);
        if (end < 0)
            return 0;
        *kind = XLS_REF_SHEET_RANGE;
        return end;
    }
    return 0;
}

// Looks a name up in the workbook, or keeps a copy of it.
ResultCode ResolveName(xls_file* wb, const Text& t, const RawName& raw, xls_reference_sheet* out) {
    uint16_t name[kXlsSheetNameMax + 1];
    int32_t n = 0;
    const uint16_t* src = t.p + raw.start;
    bool lookUp = wb != nullptr;
    if (raw.quoted) {
        for (int32_t i = 0; i < raw.length && n < kXlsSheetNameMax; ++i) {
            name[n++] = src[i];
            if (src[i] == '\'' && i + 1 < raw.length && src[i + 1] == '\'')
                ++i;
        }
    } else {
        if (raw.length > kXlsSheetNameMax)
            lookUp = false;
        for (int32_t i = 0; i < raw.length && n < kXlsSheetNameMax; ++i)
            name[n++] = src[i];
    }
    name[n] = 0;
    if (lookUp) {
        int32_t index = xls_sheet_index(wb, name, n);
        if (index >= 0) {
            out->name_length = 0;
            out->name = nullptr;
            out->index = index;
            return kResultOk;
        }
    }
    // Names too long to look up are kept whole.
    const uint16_t* keep = raw.quoted ? name : src;
    int32_t keepLength = raw.quoted ? n : raw.length;
    out->name = ucs2_dupl(keep, size_t(keepLength));
    if (!out->name)
        return kErrNoMemory;
    out->name_length = keepLength;
    out->index = -1;
    return kResultOk;
}

// Optional '$' and decimal digits with a value of 1 to 65536. Answers the index after them, or
// -1; *row gets value - 1.
inline int32_t ReadRowDigits(const Text& t, int32_t i, uint16_t* row, bool* relative) {
    *relative = true;
    if (t.at(i) == '$') {
        *relative = false;
        ++i;
    }
    if (!IsDigit(t.at(i)))
        return -1;
    uint32_t value = 0;
    while (IsDigit(t.at(i))) {
        value = value * 10 + uint32_t(t.at(i) - '0');
        if (value > 65536)
            return -1;
        ++i;
    }
    if (value == 0)
        return -1;
    *row = uint16_t(value - 1);
    return i;
}

// Optional '$' and letters with a value of at most 256 (IV). Answers the index after them or -1.
inline int32_t ReadColumnLetters(const Text& t, int32_t i, uint8_t* col, bool* relative) {
    *relative = true;
    if (t.at(i) == '$') {
        *relative = false;
        ++i;
    }
    if (!IsAsciiLetter(t.at(i)))
        return -1;
    uint32_t value = 0;
    while (IsAsciiLetter(t.at(i))) {
        value = value * 26 + uint32_t((t.at(i) | 0x20) - 'a' + 1); // ASCII letters only
        if (value > 256)
            return -1;
        ++i;
    }
    *col = uint8_t(value - 1);
    return i;
}

// Letters then row digits; answers the index after them or -1.
int32_t ReadCell(const Text& t, int32_t i, xls_reference_cell* cell) {
    bool colRel = false, rowRel = false;
    int32_t k = ReadColumnLetters(t, i, &cell->col, &colRel);
    if (k < 0)
        return -1;
    k = ReadRowDigits(t, k, &cell->row, &rowRel);
    if (k < 0)
        return -1;
    cell->flags = uint8_t((colRel ? XLS_REFCELL_COL_REL : 0) | (rowRel ? XLS_REFCELL_ROW_REL : 0));
    return k;
}

// Reads the cell part at i; answers the index after it or -1.
int32_t ReadCellPart(const Text& t, int32_t i, xls_reference* ref) {
    xls_reference_cell& first = ref->first;
    xls_reference_cell& last = ref->last;
    if (IsRefText(t, i)) {
        if (t.at(i + 5) != ':')
            return -1;
        first = {0, 0, XLS_REFCELL_DELETED};
        ref->range = 1;
        int32_t k = i + 6;
        if (IsRefText(t, k)) {
            last = {0, 0, XLS_REFCELL_DELETED};
            return k + 5;
        }
        bool colRel = false, rowRel = false;
        k = ReadColumnLetters(t, k, &last.col, &colRel);
        if (k < 0)
            return -1;
        last.flags = colRel ? XLS_REFCELL_COL_REL : 0;
        last.row = 0;
        int32_t afterRow = ReadRowDigits(t, k, &last.row, &rowRel);
        if (afterRow < 0)
            return k;
        if (rowRel)
            last.flags |= XLS_REFCELL_ROW_REL;
        return afterRow;
    }
    bool rel1 = false, rel2 = false;
    int32_t k = ReadRowDigits(t, i, &first.row, &rel1);
    if (k >= 0) {
        if (t.at(k) != ':')
            return -1;
        k = ReadRowDigits(t, k + 1, &last.row, &rel2);
        if (k < 0)
            return -1;
        first.col = 0;
        last.col = uint8_t(kXlsMaxCol);
        first.flags = rel1 ? XLS_REFCELL_ROW_REL : 0;
        last.flags = rel2 ? XLS_REFCELL_ROW_REL : 0;
        ref->range = 1;
        return k;
    }
    k = ReadColumnLetters(t, i, &first.col, &rel1);
    if (k < 0)
        return -1;
    if (t.at(k) == ':' || (t.at(k) != '$' && !IsDigit(t.at(k)))) {
        // Whole columns: letters, ':', letters without digits.
        if (t.at(k) != ':')
            return -1;
        first.row = 0;
        first.flags = rel1 ? XLS_REFCELL_COL_REL : 0;
        ref->range = 1;
        if (IsRefText(t, k + 1)) {
            last = {0, 0, XLS_REFCELL_DELETED};
            return k + 6;
        }
        int32_t m = ReadColumnLetters(t, k + 1, &last.col, &rel2);
        if (m < 0 || t.at(m) == '$' || IsDigit(t.at(m)))
            return -1;
        last.row = uint16_t(kXlsMaxRow);
        first.row = 0;
        last.flags = rel2 ? XLS_REFCELL_COL_REL : 0;
        return m;
    }
    // The letters are read: the row digits complete the first cell.
    bool rowRel = false;
    k = ReadRowDigits(t, k, &first.row, &rowRel);
    if (k < 0)
        return -1;
    first.flags = uint8_t((rel1 ? XLS_REFCELL_COL_REL : 0) | (rowRel ? XLS_REFCELL_ROW_REL : 0));
    if (t.at(k) != ':') {
        last = first;
        return k;
    }
    ref->range = 1;
    if (IsRefText(t, k + 1)) {
        last = {0, 0, XLS_REFCELL_DELETED};
        return k + 6;
    }
    return ReadCell(t, k + 1, &last);
}

inline bool ContinuesName(uint16_t c) {
    return IsAsciiLetter(c) || IsDigit(c) || c == '_' || c == '.';
}

// Whether a sheet prefix may start the text: only at an apostrophe, at "#REF!", or where an
// unquoted run ends at '!', or at ':' before a second name (quoted, or unquoted up to '!').
// False answers are exact; true ones leave it to ReadPrefix.
// run: where the unquoted run from the start ends, when known, else -1.
bool MayHavePrefix(const Text& t, int32_t run) {
    const uint16_t c0 = t.at(0);
    if (c0 == '\'' || c0 == '#' || c0 >= 0x80)
        return true;
    if (run < 0) {
        run = 0;
        while (run < t.n && !EndsUnquotedName(t.p[run]))
            ++run;
    }
    const uint16_t next = t.at(run);
    if (next == '!')
        return true;
    if (next != ':')
        return false;
    if (t.at(run + 1) == '\'')
        return true;
    int32_t second = run + 1;
    while (second < t.n && !EndsUnquotedName(t.p[second]))
        ++second;
    return t.at(second) == '!';
}

// Most of what a formula holds at a token's start is a function or defined name, a number or
// a plain cell such as B12. When the text starts with an ASCII letter or digit and its unquoted
// run is not followed by '!', ':' or '$', no sheet prefix, range, whole row or column or anchor
// can be read there: only letters then row digits make a reference. Answers false when the
// general reader must decide (with *runEnd where the unquoted run ends, or -1); otherwise fills
// the answer the general reader would give.
bool ReadPlainCell(const Text& t, int32_t* runEnd, int32_t* consumed, bool* isRef,
                   xls_reference* out) {
    *runEnd = -1;
    const uint16_t c0 = t.at(0);
    const bool letter = IsAsciiLetter(c0);
    if (!letter && !IsDigit(c0))
        return false;
    int32_t run = 1;
    while (run < t.n && !EndsUnquotedName(t.p[run]))
        ++run;
    *runEnd = run;
    const uint16_t next = t.at(run);
    if (next == '!' || next == ':' || next == '$')
        return false;
    if (!letter)
        return true; // row digits need ':' after them
    uint32_t col = 0;
    int32_t k = 0;
    while (IsAsciiLetter(t.at(k))) {
        col = col * 26 + uint32_t((t.at(k) | 0x20) - 'a' + 1);
        if (col > 256)
            return true;
        ++k;
    }
    if (!IsDigit(t.at(k)))
        return true;
    uint32_t row = 0;
    while (IsDigit(t.at(k))) {
        row = row * 10 + uint32_t(t.at(k) - '0');
        if (row > 65536)
            return true;
        ++k;
    }
    if (row == 0 || ContinuesName(t.at(k)))
        return true;
    out->first = {uint16_t(row - 1), uint8_t(col - 1),
                  uint8_t(XLS_REFCELL_COL_REL | XLS_REFCELL_ROW_REL)};
    out->last = out->first;
    *consumed = k;
    *isRef = true;
    return true;
}

uint32_t PrintRow(uint16_t* buffer, uint32_t row) {
    return uni_printf_uint32(buffer, row + 1);
}

} // namespace xlsref

ResultCode xls_parse_reference(xls_file* wb, const uint16_t* text, int32_t length,
                               int32_t* consumed, bool* is_ref, xls_reference* out) {
    if (consumed)
        *consumed = 0;
    if (is_ref)
        *is_ref = false;
    if (!out)
        return kErrMissingObject;
    std::memset(out, 0, sizeof(*out));
    if (!text || !consumed || !is_ref)
        return kErrMissingObject;
    xlsref::Text t{text, length < 0 ? int32_t(ucs2_len(text)) : length};
    int32_t run = -1;
    if (xlsref::ReadPlainCell(t, &run, consumed, is_ref, out))
        return kResultOk;

    xlsref::RawName firstName, lastName;
    uint32_t kind = XLS_REF_NO_SHEET;
    int32_t prefix =
        xlsref::MayHavePrefix(t, run) ? xlsref::ReadPrefix(t, &kind, &firstName, &lastName) : 0;
    if (prefix > 0) {
        out->kind = kind;
        if (kind == XLS_REF_ONE_SHEET || kind == XLS_REF_SHEET_RANGE) {
            ResultCode rc = xlsref::ResolveName(wb, t, firstName, &out->first_sheet);
            if (rc == kResultOk && kind == XLS_REF_SHEET_RANGE)
                rc = xlsref::ResolveName(wb, t, lastName, &out->last_sheet);
            if (rc != kResultOk) {
                xls_free_reference(out);
                std::memset(out, 0, sizeof(*out));
                return rc;
            }
            if (kind == XLS_REF_SHEET_RANGE && out->first_sheet.name_length == 0 &&
                out->last_sheet.name_length == 0 &&
                out->first_sheet.index > out->last_sheet.index) {
                int32_t swap = out->first_sheet.index;
                out->first_sheet.index = out->last_sheet.index;
                out->last_sheet.index = swap;
            }
        }
    }
    xlsref::Text rest{text + prefix, t.n - prefix};
    int32_t end = xlsref::ReadCellPart(rest, 0, out);
    if (end < 0 || xlsref::ContinuesName(rest.at(end))) {
        out->first = {};
        out->last = {};
        out->range = 0;
        *consumed = prefix;
        return kResultOk;
    }
    *consumed = prefix + end;
    *is_ref = true;
    return kResultOk;
}

void xls_free_reference(xls_reference* ref) {
    if (!ref)
        return;
    if (ref->kind == XLS_REF_ONE_SHEET || ref->kind == XLS_REF_SHEET_RANGE) {
        if (ref->first_sheet.name_length != 0)
            std::free(ref->first_sheet.name);
        ref->first_sheet.name = nullptr;
        ref->first_sheet.name_length = 0;
    }
    if (ref->kind == XLS_REF_SHEET_RANGE) {
        if (ref->last_sheet.name_length != 0)
            std::free(ref->last_sheet.name);
        ref->last_sheet.name = nullptr;
        ref->last_sheet.name_length = 0;
    }
}

uint32_t xls_printf_col(uint16_t* buffer, uint32_t col) {
    col &= 0xFF;
    uint32_t n = 0;
    if (col < 26) {
        buffer[n++] = uint16_t('A' + col);
    } else {
        buffer[n++] = uint16_t('A' - 1 + col / 26);
        buffer[n++] = uint16_t('A' + col % 26);
    }
    buffer[n] = 0;
    return n;
}

uint32_t xls_printf_apos(uint16_t* buffer, const xls_apos* pos) {
    uint32_t n = xls_printf_col(buffer, pos->col);
    return n + xlsref::PrintRow(buffer + n, pos->row);
}

uint32_t xls_printf_range(uint16_t* buffer, const xls_urange* range) {
    const xls_apos& a = range->first;
    const xls_apos& b = range->last;
    uint32_t n = 0;
    if ((a.col == 0 && b.col == kXlsMaxCol) || (a.col == kXlsMaxCol && b.col == 0)) {
        n += xlsref::PrintRow(buffer, a.row);
        buffer[n++] = ':';
        n += xlsref::PrintRow(buffer + n, b.row);
        return n;
    }
    if ((a.row == 0 && b.row == kXlsMaxRow) || (a.row == kXlsMaxRow && b.row == 0)) {
        n += xls_printf_col(buffer, a.col);
        buffer[n++] = ':';
        n += xls_printf_col(buffer + n, b.col);
        return n;
    }
    n += xls_printf_apos(buffer, &a);
    if (a.row != b.row || a.col != b.col) {
        buffer[n++] = ':';
        n += xls_printf_apos(buffer + n, &b);
    }
    return n;
}

ResultCode xls_check_sheet_name(const uint16_t* text, int32_t length) {
    int32_t n = !text ? 0 : length < 0 ? int32_t(ucs2_len(text)) : length;
    if (n == 0)
        return kErrSheetNameEmpty;
    if (n > kXlsSheetNameMax)
        return kErrSheetNameTooLong;
    if (text[0] == '\'' || text[n - 1] == '\'')
        return kErrSheetNameBadChar;
    for (int32_t i = 0; i < n; ++i) {
        uint16_t c = text[i];
        if (c == '\\' || c == ':' || c == '*' || c == '?' || c == '/' || c == '[' || c == ']')
            return kErrSheetNameBadChar;
    }
    return kResultOk;
}

bool xls_selection_is_entire_row(const cell_rect_t* rect) {
    return rect && ((rect->first_col == 0 && rect->last_col == kXlsMaxCol) ||
                    (rect->first_col == kXlsMaxCol && rect->last_col == 0));
}

bool xls_selection_is_entire_column(const cell_rect_t* rect) {
    return rect && ((rect->first_row == 0 && rect->last_row == kXlsMaxRow) ||
                    (rect->first_row == kXlsMaxRow && rect->last_row == 0));
}

cell_rect_t* range_intersection(cell_rect_t* result, const cell_rect_t* a, const cell_rect_t* b) {
    cell_rect_t r;
    r.first_row = a->first_row > b->first_row ? a->first_row : b->first_row;
    r.first_col = a->first_col > b->first_col ? a->first_col : b->first_col;
    r.last_row = a->last_row < b->last_row ? a->last_row : b->last_row;
    r.last_col = a->last_col < b->last_col ? a->last_col : b->last_col;
    *result = r;
    return result;
}
