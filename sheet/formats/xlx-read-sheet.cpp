// A worksheet part (ECMA-376 Part 1, 18.3) into the sheet model: default sizes, protection, the
// first view with its frozen pane and selection, the used range, columns, rows, cells with their
// values and formulas, merged ranges, drawing relationships, and the sheet's comments part.
#include "sheet/formats/xlx-read-imp.h"

#include "sheet/core/base/datetime.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/formats/xlx-xml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMaxCol = 255;
constexpr uint32_t kMaxRow = 65535;
constexpr uint32_t kDefaultColWidth = 8;
constexpr uint32_t kDefaultRowHeight = 255;
// Shared and array formulas are pointed at by the cells that use them: their records sit in
// blocks of 1,000 allocated whole, which never move.
constexpr uint32_t kFormulaBlock = 1000;

enum CellType { kNumber, kBool, kError, kShared, kFormulaString, kInline, kDate };

// A formula's text with each relative row of a plain cell reference written as its offset from
// the formula's row: two formulas of one column with the same key parse to the same nodes (the
// parser keeps relative parts as offsets), so the second can be a copy of the first. Only what
// is surely a cell reference is rewritten: a token of optional '$', one to three capitals,
// optional '$' and digits, standing alone (not a sheet name before '!' or in a range of sheets,
// not a function name, not inside quotes); columns past IV (names), brackets (another
// workbook's cells) and control characters give no key.
bool FormulaShapeKey(const char* text, size_t length, uint32_t row, std::string* key) {
    key->clear();
    auto nameChar = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.' || c == '$' || c == '\\' || c == '?' || c >= 0x80;
    };
    size_t i = 0;
    while (i < length) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20)
            return false;
        if (c == '"' || c == '\'') {
            // Through the closing quote; a doubled quote stands for one and goes on.
            size_t j = i + 1;
            for (;;) {
                if (j >= length)
                    return false;
                if (text[j] == char(c)) {
                    if (j + 1 < length && text[j + 1] == char(c)) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            key->append(text + i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (c == '[')
            return false; // another workbook's cells keep their rows as written
        if (!nameChar(c)) {
            key->push_back(char(c));
            ++i;
            continue;
        }
        size_t end = i;
        while (end < length && nameChar(static_cast<unsigned char>(text[end])))
            ++end;
        // Is the token [$]A[AA][$]digits?
        size_t k = i;
        k += text[k] == '$' ? 1 : 0;
        const size_t lettersAt = k;
        uint32_t col = 0;
        while (k < end && text[k] >= 'A' && text[k] <= 'Z' && k - lettersAt < 4)
            col = col * 26 + uint32_t(text[k++] - 'A' + 1);
        const size_t letters = k - lettersAt;
        const bool absoluteRow = k < end && text[k] == '$';
        k += absoluteRow ? 1 : 0;
        const size_t digitsAt = k;
        uint32_t number = 0;
        while (k < end && text[k] >= '0' && text[k] <= '9' && number <= 65536)
            number = number * 10 + uint32_t(text[k++] - '0');
        const bool reference = letters >= 1 && letters <= 3 && k > digitsAt && k == end &&
                               text[digitsAt] != '0';
        size_t next = end;
        while (next < length && text[next] == ' ')
            ++next;
        const char after = end < length ? text[end] : 0;
        bool sheetName = after == '!' || (next < length && text[next] == '(');
        if (reference && after == ':') {
            // A:B!C1 names a range of sheets A to B.
            size_t n = end + 1;
            while (n < length && nameChar(static_cast<unsigned char>(text[n])))
                ++n;
            sheetName = n < length && text[n] == '!';
        }
        if (!reference || sheetName) {
            key->append(text + i, end - i);
            i = end;
            continue;
        }
        if (col > 256)
            return false; // a name, not a cell
        key->append(text + i, digitsAt - i);
        if (absoluteRow) {
            key->append(text + digitsAt, end - digitsAt);
        } else {
            key->push_back('\x01');
            key->append(std::to_string(int64_t(number) - int64_t(row) - 1));
            key->push_back('\x01');
        }
        i = end;
    }
    return true;
}

// The last formula parsed in each column of a sheet being read, with its shape key.
struct FormulaShape {
    std::string key;
    xls_packed_expr_t expr{};
    bool unevaluable = false;
};

struct FormulaShapes {
    std::vector<FormulaShape> columns;
    FormulaShapes() = default;
    FormulaShapes(const FormulaShapes&) = delete;
    FormulaShapes& operator=(const FormulaShapes&) = delete;
    ~FormulaShapes() {
        for (FormulaShape& f : columns)
            expr_free(&f.expr, 1);
    }
};

// The sheet being read and what outlives one cell.
struct SheetRead {
    gdw_zfile_ident_t* p;
    gdw_sheet_ident_t* ident;
    gdw_xls_sheet_t* s;
    xls_sheet_t* sheet;
    xls_file* wb;
    gdw_sheet_data_t* data;
    XlxWalk w;
    // Shared formulas by their si: (si, index in the sheet's list), in master order.
    std::vector<std::pair<uint32_t, uint32_t>> shared;
    zuv_stack_str_t v;
    zuv_stack_str_t f;
    std::u16string scratch;
    // The cells' extent, for a used range that no dimension element gives (or one that gives
    // too little: some writers leave "A1").
    bool any_cell = false;
    uint32_t min_col = 0, min_row = 0, max_col = 0, max_row = 0;
    bool dimension = false;
    // Where a row or cell without its r attribute stands (ECMA-376 Part 1, 18.3.1.73 and
    // 18.3.1.4: right after the one before): the next row, the current row and the next column
    // in it.
    int64_t next_row = 0;
    uint32_t row = 0;
    int64_t next_col = 0;
    // What a save that copies unchanged rows needs to know of them.
    gdw_xlx_row_note_t note;
    // The decoded v and f texts of cells read straight from the input (ReadPlainCells); they
    // keep their room from cell to cell.
    std::string plain_v;
    std::string plain_f;
    // The worksheet XML's input has all been handed out: asking the source again past its end
    // would make the package inflate it anew.
    bool input_ended = false;
    // The last formula parsed in each column, by its shape (FormulaShapeKey).
    FormulaShapes shapes;
    std::string shape_key;
    // The store's count after the cell this read appended at its end last, with its place
    // (0: none, or one inserted elsewhere since).
    uint32_t appended = 0;
    uint32_t appended_col = 0, appended_row = 0;
    // The workbook's cell formats (the array stays where it is while the sheet is read).
    const xls_array* xfs = nullptr;
    bool xfs_known = false;
};

// Notes rows [first, last] as holding shared or array formula cells; rows come in order, so
// that a span usually extends the one before.
void NoteGroupRows(SheetRead& r, uint32_t first, uint32_t last) {
    auto& spans = r.note.group_rows;
    if (!spans.empty() && first >= spans.back().first && first <= spans.back().second + 1) {
        spans.back().second = std::max(spans.back().second, last);
        return;
    }
    spans.emplace_back(first, last);
}

void ClampCell(uint32_t* col, uint32_t* row) {
    if (*col > kMaxCol)
        *col = 0;
    if (*row > kMaxRow)
        *row = 0;
}

// A frozen pane's split (columns or rows before it) held to the sheet: the attribute is any
// double, which a plain conversion could not represent.
uint16_t SplitCount(double split, uint32_t most) {
    if (!(split > 0))
        return 0;
    return split >= double(most) ? uint16_t(most) : uint16_t(split);
}

// A cell or row format index; one past the formats read (or a styles part never found) takes
// the default format, as other readers do.
uint32_t CellFormat(SheetRead& r, int64_t style) {
    if (!r.xfs_known) {
        r.xfs = gdw_cache_cell_xfs(r.wb);
        r.xfs_known = true;
    }
    const xls_array* xfs = r.xfs;
    return style >= 0 && style <= 0xFFFF && xfs && uint64_t(style) < xfs->count ? uint32_t(style)
                                                                                : 0;
}

bool InLimits(const gdw_xlx_range_t& r) {
    return r.first_col >= 0 && r.first_row >= 0 && uint32_t(r.last_col) <= kMaxCol &&
           uint32_t(r.last_row) <= kMaxRow;
}

// A cell (or comment) with content past the engine's last column or row: left out of the model
// and noted on the sheet, which keeps the workbook from being saved (the save would lose it).
void LeaveOut(SheetRead& r, const gdw_xlx_range_t& at) {
    gdw_left_out_t& out = r.s->left_out;
    const auto col = uint32_t(at.first_col), row = uint32_t(at.first_row);
    if (col > kMaxCol) {
        out.first_col = out.col_cells ? std::min(out.first_col, col) : col;
        out.last_col = out.col_cells ? std::max(out.last_col, col) : col;
        ++out.col_cells;
    }
    if (row > kMaxRow) {
        out.first_row = out.row_cells ? std::min(out.first_row, row) : row;
        out.last_row = out.row_cells ? std::max(out.last_row, row) : row;
        ++out.row_cells;
    }
}

ResultCode AddUnevaluable(SheetRead& r, uint32_t col, uint32_t row) {
    xls_apos_sheet where{r.sheet, {uint16_t(row), uint8_t(col)}};
    void* block = *r.data->unsupported;
    OSTX_TRY(xls_array_push(r.data->unsupported_info, &block, &where));
    *r.data->unsupported = static_cast<xls_apos_sheet*>(block);
    return kResultOk;
}

// UTF-8 to UTF-16 into the read's scratch text: a character above the BMP as a surrogate
// pair, a byte that starts no valid sequence as '_'.
const uint16_t* Units(SheetRead& r, const char* utf8, size_t length, size_t prefix_units = 0) {
    r.scratch.resize(prefix_units);
    const auto* b = reinterpret_cast<const uint8_t*>(utf8);
    for (size_t i = 0; i < length;) {
        const uint8_t lead = b[i];
        uint32_t c = lead;
        size_t n = 1;
        if (lead >= 0xC2 && lead <= 0xDF)
            n = 2, c = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF)
            n = 3, c = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF4)
            n = 4, c = lead & 0x07;
        else if (lead >= 0x80)
            c = '_';
        if (n > 1) {
            bool ok = i + n <= length;
            for (size_t k = 1; ok && k < n; k++) {
                ok = (b[i + k] & 0xC0) == 0x80;
                c = c << 6 | (b[i + k] & 0x3F);
            }
            if (!ok || (n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
                (c >= 0xD800 && c <= 0xDFFF)) {
                c = '_';
                n = 1;
            }
        }
        if (c > 0xFFFF) {
            r.scratch.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            r.scratch.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            r.scratch.push_back(char16_t(c));
        }
        i += n;
    }
    return reinterpret_cast<const uint16_t*>(r.scratch.c_str());
}

// The whole text, trailing blanks allowed, as an int32 or a double.
bool PlainNumber(const char* text, size_t n, xls_value_t* out) {
    while (n > 0 && text[n - 1] == ' ')
        --n;
    if (n == 0)
        return false;
    // A text with a point never reads as an integer.
    if (!std::memchr(text, '.', n)) {
        int32_t i = 0;
        auto [end, ec] = std::from_chars(text, text + n, i);
        if (ec == std::errc() && end == text + n) {
            xls_value_long(out, i);
            return true;
        }
    }
    double d = 0;
    if (gdw_xlx_parse_double(text, n, &d)) {
        xls_value_double(out, d);
        return true;
    }
    return false;
}

// Digits at text[*i], exactly `count` of them, as a number; *i moves past them.
bool IsoDigits(const char* text, size_t n, size_t* i, size_t count, int* out) {
    if (*i + count > n)
        return false;
    int v = 0;
    for (size_t k = 0; k < count; ++k) {
        const char c = text[*i + k];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *i += count;
    *out = v;
    return true;
}

// A date cell's text (t="d", ECMA-376 Part 1, 18.18.11; Strict packages store dates so) as the
// serial of the workbook's date system: "YYYY-MM-DD", that with "Thh:mm[:ss[.f...]]", or the
// time alone. A zone ("Z", "+hh:mm") is read past: the sheet shows the time as written. False
// for any other text, or a date the date system cannot count.
bool IsoDate(const char* text, size_t n, bool dates1904, double* serial) {
    while (n > 0 && text[n - 1] == ' ')
        --n;
    size_t i = 0;
    double days = 0;
    if (n >= 10 && text[4] == '-') {
        int y = 0, m = 0, d = 0;
        if (!IsoDigits(text, n, &i, 4, &y) || text[i++] != '-' || !IsoDigits(text, n, &i, 2, &m) ||
            i >= n || text[i++] != '-' || !IsoDigits(text, n, &i, 2, &d))
            return false;
        static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 || d > kMonthDays[m - 1] ||
            (m == 2 && d == 29 && !datetime_is_leap_year(y)))
            return false;
        struct tm record {};
        record.tm_year = y - 1900;
        record.tm_mon = m - 1;
        record.tm_mday = d;
        int32_t whole = 0;
        if (datetime_tm_to_serial(&record, dates1904, &whole) != kResultOk || whole < 0)
            return false;
        days = whole;
        if (i == n) {
            *serial = days;
            return true;
        }
        if (text[i++] != 'T')
            return false;
    }
    int h = 0, mi = 0, sec = 0;
    if (!IsoDigits(text, n, &i, 2, &h) || i >= n || text[i++] != ':' ||
        !IsoDigits(text, n, &i, 2, &mi))
        return false;
    double fraction = 0;
    if (i < n && text[i] == ':') {
        ++i;
        if (!IsoDigits(text, n, &i, 2, &sec))
            return false;
        if (i < n && text[i] == '.') {
            double scale = 0.1;
            const size_t at = ++i;
            for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
                fraction += (text[i] - '0') * scale;
            if (i == at)
                return false;
        }
    }
    if (i < n && text[i] == 'Z') {
        ++i;
    } else if (i < n && (text[i] == '+' || text[i] == '-')) {
        int zh = 0, zm = 0;
        ++i;
        if (!IsoDigits(text, n, &i, 2, &zh) || i >= n || text[i++] != ':' ||
            !IsoDigits(text, n, &i, 2, &zm))
            return false;
    }
    // 24:00:00 is the end of the day (ISO 8601); nothing past it.
    if (i != n || mi > 59 || sec > 59 || h > 24 || (h == 24 && (mi || sec || fraction > 0)))
        return false;
    *serial = days + (h * 3600.0 + mi * 60.0 + sec + fraction) / 86400.0;
    return true;
}

// What typing the text into the cell gives; *forced receives the quote-prefix flag.
ResultCode Typed(SheetRead& r, uint32_t col, uint32_t row, const char* text, size_t n,
                 xls_value_t* out, bool* forced) {
    const uint16_t* units = Units(r, text, n);
    xls_autoformat_result result{};
    auto_format_help_t help{};
    ResultCode rc = xls_autoformat_edit_string(r.sheet, int32_t(col), int32_t(row), nullptr, units,
                                               int32_t(r.scratch.size()), nullptr, &result, &help);
    if (rc == kResultOk) {
        *out = result.value;
        result.value = xls_value_t{};
        if (forced)
            *forced = result.flags & XLS_AUTOFORMAT_FORCED_TEXT;
    }
    xls_autoformat_result_free(&result);
    return rc;
}

// The cached value of a formula cell from its v text.
ResultCode CachedValue(SheetRead& r, CellType type, uint32_t col, uint32_t row, const char* text,
                       size_t n, xls_basic_value_t* out) {
    *out = xls_basic_value_t{};
    if (n == 0) {
        if (type == kFormulaString) {
            out->kind = XLS_BASIC_STRING;
            out->string = ucs2_dup(reinterpret_cast<const uint16_t*>(u""));
            return out->string ? kResultOk : kErrNoMemory;
        }
        return kResultOk;
    }
    xls_value_t value{};
    if (type == kFormulaString) {
        uint16_t* s = ucs2_dup(Units(r, text, n));
        if (!s)
            return kErrNoMemory;
        xls_value_string(&value, s);
    } else if (type == kBool) {
        bool b = true;
        // xsd:boolean; anything else reads as true, as a cached result must be something.
        if (!XMLParseBoolean(text, n, &b))
            b = true;
        xls_value_bool(&value, b ? 1 : 0);
    } else if (type == kNumber && PlainNumber(text, n, &value)) {
    } else if (double serial = 0;
               type == kDate && IsoDate(text, n, gdw_wb_use_1904(r.wb), &serial)) {
        xls_value_double(&value, serial);
    } else {
        OSTX_TRY(Typed(r, col, row, text, n, &value, nullptr));
        if (value.kind != XLS_VALUE_PLAIN) {
            xls_free_value(&value);
            return kErrNotImplemented;
        }
    }
    *out = value.basic;
    return kResultOk;
}

struct CellText {
    bool has_v = false;
    bool has_f = false;
    bool has_is = false;
    bool master = false;
    bool is_shared = false;
    bool is_array = false;
    int64_t si = -1;
    gdw_xlx_range_t ref{};
    std::string inline_text;
};

ResultCode ReadCellChildren(SheetRead& r, CellText* c) {
    XlxWalk& w = r.w;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    bool more = false;
    for (;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (w.Is("v")) {
            c->has_v = true;
            zuv_stack_free(&r.v);
            if (w.IsStart())
                OSTX_TRY(gdw_xlx_read_element_text(w.t, &w.item, &r.v, GDW_XLX_X_ESCAPES, true));
        } else if (w.Is("f")) {
            c->has_f = true;
            const char* t = w.Attr("t");
            c->is_shared = t && std::strcmp(t, "shared") == 0;
            c->is_array = t && std::strcmp(t, "array") == 0;
            const char* ref = w.Attr("ref");
            if (ref && (c->is_shared || c->is_array)) {
                OSTX_TRY(gdw_xlx_parse_ref(ref, &c->ref));
                c->master = true;
            }
            c->si = c->is_shared ? w.Int("si", -1) : -1;
            zuv_stack_free(&r.f);
            if (w.IsStart())
                OSTX_TRY(gdw_xlx_read_element_text(w.t, &w.item, &r.f, 0, true));
        } else if (w.Is("is")) {
            c->has_is = true;
            c->inline_text.clear();
            if (w.IsStart()) {
                // Runs joined as for shared strings.
                const int32_t isDepth = w.item.depth;
                for (;;) {
                    OSTX_TRY(w.Child(isDepth, &more));
                    if (!more)
                        break;
                    if (w.Is("t") || (w.Is("r") && w.IsStart())) {
                        const bool run = w.Is("r");
                        const int32_t d = w.item.depth;
                        for (bool in = true; in;) {
                            if (run) {
                                OSTX_TRY(w.Child(d, &in));
                                if (!in || !w.Is("t"))
                                    continue;
                            } else {
                                in = false;
                            }
                            if (!w.IsStart())
                                continue;
                            zuv_stack_str_t s;
                            zuv_stack_init(&s);
                            ResultCode rc = gdw_xlx_read_element_text(w.t, &w.item, &s,
                                                                      GDW_XLX_X_ESCAPES, true);
                            if (rc == kResultOk)
                                c->inline_text.append(zuv_stack_utf8(&s));
                            zuv_stack_free(&s);
                            OSTX_TRY(rc);
                        }
                    }
                }
            }
        }
    }
}

const char* Text(zuv_stack_str_t* s) {
    const char* t = zuv_stack_utf8(s);
    return t ? t : "";
}

// Parses the formula of a master and adds its record to the sheet's list.
ResultCode AddMaster(SheetRead& r, const CellText& c, const char* formula, uint32_t col,
                     uint32_t row) {
    while (*formula == ' ')
        ++formula;
    xls_shared_expr record{};
    record.kind = c.is_array ? uint32_t(XLS_SHARED_IS_ARRAY) : 0u;
    // A group reaching past the engine's edge keeps the part it holds; its cells past the
    // edge are left out one by one as they are read.
    if (c.ref.first_col < 0 || c.ref.first_row < 0 || uint32_t(c.ref.first_col) > kMaxCol ||
        uint32_t(c.ref.first_row) > kMaxRow)
        return kErrXlxBeyondLimits;
    gdw_xlx_range_t held = c.ref;
    held.last_col = std::min<int32_t>(held.last_col, int32_t(kMaxCol));
    held.last_row = std::min<int32_t>(held.last_row, int32_t(kMaxRow));
    if (!InLimits(held))
        return kErrXlxBeyondLimits;
    record.first_row = uint16_t(held.first_row);
    record.first_col = uint8_t(held.first_col);
    record.last_row = uint16_t(held.last_row);
    record.last_col = uint8_t(held.last_col);
    record.host_row = uint16_t(row);
    record.host_col = uint8_t(col);
    const uint16_t* units = Units(r, formula, std::strlen(formula));
    xls_parser_error_t error{};
    OSTX_TRY(xls_parser(units, nullptr, r.sheet, int32_t(col), int32_t(row), &error, &record.expr));
    if (error.code != 0) {
        // Kept as text: "=" and the formula, an array formula in braces.
        std::u16string kept = c.is_array ? u"{=" : u"=";
        kept += r.scratch;
        if (c.is_array)
            kept += u"}";
        record.expr = xls_packed_expr_t{};
        record.expr.flags =
            uint16_t(XLS_EXPR_UNPARSED | (c.is_shared ? uint16_t(XLS_EXPR_SHARED) : uint16_t(0)));
        record.expr.text = ucs2_dup(reinterpret_cast<const uint16_t*>(kept.c_str()));
        if (!record.expr.text)
            return kErrNoMemory;
    }
    xls_array* list = c.is_array ? r.data->array_formulas : r.data->shared_formulas;
    if (list->capacity == 0) {
        list->step = kFormulaBlock;
        list->steps_per_block = 1;
    }
    ResultCode rc = xls_array_insert(list, list->count, &record);
    if (rc != kResultOk) {
        expr_free(&record.expr, 1);
        return rc;
    }
    if (c.is_shared) {
        try {
            r.shared.emplace_back(uint32_t(c.si), list->count - 1);
        } catch (...) {
            return kErrNoMemory;
        }
    }
    return kResultOk;
}

xls_shared_expr* SharedAt(SheetRead& r, int64_t si) {
    // Later masters with the same si replace earlier ones: the last one wins.
    for (size_t i = r.shared.size(); i-- > 0;)
        if (int64_t(r.shared[i].first) == si)
            return static_cast<xls_shared_expr*>(
                xls_array_access(r.data->shared_formulas, r.shared[i].second));
    return nullptr;
}

// A formula cell: the expression or its text, and the cached value.
ResultCode FormulaValue(SheetRead& r, const CellText& c, const char* formula, const char* vtext,
                        size_t vlen,
                        CellType type, uint32_t col, uint32_t row, xls_cell_t* cell,
                        bool* unevaluable) {
    xls_basic_value_t cached{};
    if (c.is_shared && c.si >= 0) {
        xls_shared_expr* record = SharedAt(r, c.si);
        if (!record)
            return kErrXlxWorksheetInvalid; // a shared formula's cell before or without its group
        OSTX_TRY(CachedValue(r, type, col, row, vtext, vlen, &cached));
        if (record->expr.flags & XLS_EXPR_UNPARSED) {
            *unevaluable = true;
            const ResultCode rc = xls_create_unparsed_expr_value(
                &cell->value, &cached, record->expr.text, XLS_EXPR_UNPARSED);
            if (rc != kResultOk)
                xls_free_basic_value(&cached);
            return rc;
        }
        xls_packed_expr_t expr{};
        expr.count = 1;
        expr.nodes = expr_create_shared_expr(record);
        if (!expr.nodes) {
            xls_free_basic_value(&cached);
            return kErrNoMemory;
        }
        *unevaluable =
            xls_expr_contains_unsupported_function(&record->expr, expr_root_expr(&record->expr));
        xls_create_expr_value(&cell->value, &expr, &cached);
        return kResultOk;
    }
    while (*formula == ' ')
        ++formula;
    const size_t formulaLength = std::strlen(formula);
    // A formula of the same shape as the column's last one (SUM(B3:R3) under SUM(B2:R2)) is
    // that one's nodes copied.
    FormulaShape* shape = nullptr;
    if (col < 16384 && FormulaShapeKey(formula, formulaLength, row, &r.shape_key)) {
        if (r.shapes.columns.size() <= col)
            r.shapes.columns.resize(size_t(col) + 1);
        shape = &r.shapes.columns[col];
        if (shape->expr.nodes && shape->key == r.shape_key) {
            xls_packed_expr_t expr{};
            OSTX_TRY(expr_copy(&expr, &shape->expr));
            const ResultCode rc =
                CachedValue(r, type, col, row, vtext, vlen, &cached);
            if (rc != kResultOk) {
                expr_free(&expr, 1);
                return rc;
            }
            *unevaluable = shape->unevaluable;
            xls_create_expr_value(&cell->value, &expr, &cached);
            return kResultOk;
        }
    }
    const uint16_t* units = Units(r, formula, formulaLength);
    xls_parser_error_t error{};
    xls_packed_expr_t expr{};
    OSTX_TRY(xls_parser(units, nullptr, r.sheet, int32_t(col), int32_t(row), &error, &expr));
    if (error.code == 0 && shape) {
        expr_free(&shape->expr, 1);
        shape->key = r.shape_key;
        if (expr_copy(&shape->expr, &expr) != kResultOk)
            shape->expr = xls_packed_expr_t{};
        shape->unevaluable = xls_expr_contains_unsupported_function(&expr, expr_root_expr(&expr));
    }
    if (error.code != 0) {
        std::u16string kept = u"=" + r.scratch;
        xls_value_t v{};
        bool forced = false;
        if (vlen)
            OSTX_TRY(Typed(r, col, row, vtext, vlen, &v, &forced));
        if (v.kind != XLS_VALUE_PLAIN) {
            xls_free_value(&v);
            xls_value_empty(&v);
        }
        *unevaluable = true;
        const ResultCode rc = xls_create_unparsed_expr_value(
            &cell->value, &v.basic, reinterpret_cast<const uint16_t*>(kept.c_str()),
            XLS_EXPR_UNPARSED);
        if (rc != kResultOk)
            xls_free_value(&v);
        return rc;
    }
    const ResultCode rc = CachedValue(r, type, col, row, vtext, vlen, &cached);
    if (rc != kResultOk) {
        expr_free(&expr, 1);
        return rc;
    }
    *unevaluable = xls_expr_contains_unsupported_function(&expr, expr_root_expr(&expr));
    xls_create_expr_value(&cell->value, &expr, &cached);
    return kResultOk;
}

const struct {
    const char* name;
    CellType type;
} kCellTypes[] = {{"b", kBool},   {"n", kNumber},          {"e", kError},
                  {"s", kShared}, {"str", kFormulaString}, {"inlineStr", kInline},
                  {"d", kDate}};

// The cell an r attribute names: a plain "B7" read directly, anything else through the
// reference parser; a range is refused.
ResultCode CellPlace(const char* ref, gdw_xlx_range_t* at) {
    // The usual form first: up to three capitals and up to seven digits, within the limits.
    uint32_t column = 0, number = 0;
    size_t i = 0;
    while (i < 3 && ref[i] >= 'A' && ref[i] <= 'Z')
        column = column * 26 + uint32_t(ref[i++] - 'A' + 1);
    if (i > 0 && ref[i] >= '1' && ref[i] <= '9') {
        size_t k = i;
        while (k - i < 7 && ref[k] >= '0' && ref[k] <= '9')
            number = number * 10 + uint32_t(ref[k++] - '0');
        if (ref[k] == 0 && column <= kGdwXlxMaxColumns && number <= kGdwXlxMaxRows) {
            const auto row = int32_t(number - 1), col = int32_t(column - 1);
            *at = gdw_xlx_range_t{row, col, row, col};
            return kResultOk;
        }
    }
    size_t letters = 0;
    while (ref[letters] >= 'A' && ref[letters] <= 'Z')
        ++letters;
    uint32_t col = 0, row = 0;
    if (letters > 0 && ref[letters] >= '1' && ref[letters] <= '9' &&
        gdw_xlx_parse_column_letters(ref, letters, &col) == letters) {
        const size_t digits = std::strlen(ref + letters);
        if (gdw_xlx_parse_row_number(ref + letters, digits, &row) == digits) {
            *at = gdw_xlx_range_t{int32_t(row), int32_t(col), int32_t(row), int32_t(col)};
            return kResultOk;
        }
    }
    OSTX_TRY(gdw_xlx_parse_ref(ref, at));
    return std::strchr(ref, ':') ? kErrNotImplemented : kResultOk;
}

// The type and place of a c element from its t and r attributes (null when absent): no t is
// a number, no r the column after the row's last cell. Changes nothing of the read.
ResultCode CellHead(const SheetRead& r, const char* t, const char* ref, CellType* type,
                    gdw_xlx_range_t* at) {
    *type = kNumber;
    if (t && !(t[0] == 'n' && t[1] == 0)) { // "n" is the number a missing t gives
        bool known = false;
        for (const auto& k : kCellTypes) {
            if (std::strcmp(t, k.name) == 0) {
                *type = k.type;
                known = true;
                break;
            }
        }
        if (!known)
            return kErrXlxWorksheetInvalid; // a cell type SpreadsheetML does not name
    }
    *at = gdw_xlx_range_t{};
    if (ref)
        return CellPlace(ref, at);
    if (r.next_col >= int64_t(kGdwXlxMaxColumns))
        return kErrXlxWorksheetInvalid; // a cell past the last column
    at->first_col = int32_t(r.next_col);
    at->first_row = int32_t(r.row);
    return kResultOk;
}

bool BeyondEngine(const gdw_xlx_range_t& at) {
    return uint32_t(at.first_col) > kMaxCol || uint32_t(at.first_row) > kMaxRow;
}

// The value of a cell (place and format already set) from what its element held: the
// children's flags and attributes, v's decoded text and f's.
ResultCode CellValue(SheetRead& r, CellType type, const CellText& c, const char* vtext,
                     size_t vlen, const char* formula, xls_cell_t* cell, bool* unevaluable) {
    const uint32_t col = cell->col, row = cell->row;
    // An inline-string formula caches its text in v (as LibreOffice writes it); a plain one
    // with both takes its is, one with v alone that text.
    if (type == kInline && c.has_f)
        type = kFormulaString;
    else if (type == kInline && c.has_v && !c.has_is)
        type = kFormulaString;
    if (c.has_f && c.master) {
        OSTX_TRY(AddMaster(r, c, formula, col, row));
        NoteGroupRows(r, uint32_t(std::max(c.ref.first_row, 0)),
                      uint32_t(std::max(c.ref.last_row, 0)));
    }
    if (c.has_f && (c.is_shared || c.is_array))
        NoteGroupRows(r, row, row);
    if (c.has_f && !c.is_array)
        return FormulaValue(r, c, formula, vtext, vlen, type, col, row, cell, unevaluable);
    if (type == kInline) {
        // The inline text stays text, as written ("007" is not a number).
        uint16_t* s = ucs2_dup(Units(r, c.inline_text.data(), c.inline_text.size()));
        if (!s)
            return kErrNoMemory;
        xls_value_string(&cell->value, s);
        return kResultOk;
    }
    if (!c.has_v) {
        xls_value_empty(&cell->value);
        return kResultOk;
    }
    switch (type) {
    case kShared: {
        int64_t index = -1;
        const uint16_t* text = nullptr;
        // An empty index is an empty cell (as readers take it).
        if (vlen == 0) {
            xls_value_empty(&cell->value);
            return kResultOk;
        }
        if (!gdw_xlx_parse_int(vtext, vlen, &index) || index < 0 || index > UINT32_MAX)
            return kErrXlxStringIndex;
        // The table's kErrFailed is an index past its strings: the cell names none it holds.
        const ResultCode found = r.data->get_sst_string(r.wb, uint32_t(index), &text);
        OSTX_TRY(found == kErrFailed ? kErrXlxStringIndex : found);
        // The text stays in the workbook's string block.
        xls_value_string(&cell->value, const_cast<uint16_t*>(text));
        double number = 0;
        if (xls_is_string_number(&number, text))
            cell->flags |= XLS_CELL_QUOTE_PREFIX;
        return kResultOk;
    }
    case kFormulaString: {
        // A formula-string cell without its formula and with no text holds nothing.
        if (vlen == 0) {
            xls_value_empty(&cell->value);
            return kResultOk;
        }
        uint16_t* s = ucs2_dup(Units(r, vtext, vlen));
        if (!s)
            return kErrNoMemory;
        xls_value_string(&cell->value, s);
        return kResultOk;
    }
    case kNumber:
        if (PlainNumber(vtext, vlen, &cell->value))
            return kResultOk;
        break;
    case kDate: {
        double serial = 0;
        if (IsoDate(vtext, vlen, gdw_wb_use_1904(r.wb), &serial)) {
            xls_value_double(&cell->value, serial);
            return kResultOk;
        }
        // A date the workbook's system cannot count stays the text it is.
        uint16_t* s = ucs2_dup(Units(r, vtext, vlen));
        if (!s)
            return kErrNoMemory;
        xls_value_string(&cell->value, s);
        return kResultOk;
    }
    case kBool: {
        bool b = false;
        if (XMLParseBoolean(vtext, vlen, &b)) {
            xls_value_bool(&cell->value, b ? 1 : 0);
            return kResultOk;
        }
        break;
    }
    default:
        break;
    }
    bool forced = false;
    OSTX_TRY(Typed(r, col, row, vtext, vlen, &cell->value, &forced));
    if (forced)
        cell->flags |= XLS_CELL_QUOTE_PREFIX;
    return kResultOk;
}

// A c element through the tokenizer, the walk on its tag. *skipped is set for a blank cell
// past the engine's last column or row (only formatted: what is lost is that format, in cells
// the engine cannot show); any other cell there is refused.
ResultCode ReadCell(SheetRead& r, xls_cell_t* cell, bool* unevaluable, bool* skipped) {
    XlxWalk& w = r.w;
    *unevaluable = false;
    *skipped = false;
    CellType type = kNumber;
    gdw_xlx_range_t at{};
    OSTX_TRY(CellHead(r, w.Attr("t"), w.Attr("r"), &type, &at));
    r.next_col = int64_t(at.first_col) + 1;
    if (BeyondEngine(at)) {
        bool content = false;
        if (w.IsStart()) {
            const int32_t depth = w.item.depth;
            bool more = true;
            while (more) {
                OSTX_TRY(w.Child(depth, &more));
                content = content || (more && (w.Is("v") || w.Is("f") || w.Is("is")));
            }
        }
        if (content)
            LeaveOut(r, at);
        *skipped = true;
        return kResultOk;
    }
    cell->col = uint32_t(at.first_col);
    cell->row = uint32_t(at.first_row);
    cell->xf = uint16_t(CellFormat(r, w.Int("s", 0)));
    CellText c;
    zuv_stack_free(&r.v);
    zuv_stack_free(&r.f);
    OSTX_TRY(ReadCellChildren(r, &c));
    const char* vtext = Text(&r.v);
    return CellValue(r, type, c, vtext, std::strlen(vtext), Text(&r.f), cell, unevaluable);
}

ResultCode AppendCell(SheetRead& r, xls_cell_t* cell) {
    if (!r.any_cell) {
        r.any_cell = true;
        r.min_col = r.max_col = cell->col;
        r.min_row = r.max_row = cell->row;
    } else {
        r.min_col = std::min(r.min_col, cell->col);
        r.max_col = std::max(r.max_col, cell->col);
        r.min_row = std::min(r.min_row, cell->row);
        r.max_row = std::max(r.max_row, cell->row);
    }
    gdw_cell_cache_t* cells = r.data->cells;
    const uint32_t count = gdw_cell_cache_count(cells);
    uint32_t where = count;
    // After the cell this read appended last, with nothing added since: the end, unlooked.
    const bool next = count > 0 && count == r.appended &&
                      (cell->row > r.appended_row ||
                       (cell->row == r.appended_row && cell->col > r.appended_col));
    uint32_t lastCol = 0, lastRow = 0;
    if (!next && count > 0 && gdw_cell_cache_peek_key(cells, count - 1, &lastCol, &lastRow) &&
        (lastRow > cell->row || (lastRow == cell->row && lastCol >= cell->col))) {
        ResultCode rc = kResultOk;
        where = gdw_cell_cache_find_pos(cells, cell->col, cell->row, &rc);
        OSTX_TRY(rc);
        uint32_t col = 0, row = 0;
        // A second cell at the same place: the first one stands.
        if (gdw_cell_cache_peek_key(cells, where, &col, &row) && col == cell->col &&
            row == cell->row) {
            xls_free_value(&cell->value);
            return kResultOk;
        }
    }
    const uint32_t col = cell->col, row = cell->row;
    const xls_value_t& v = cell->value;
    const bool text =
        v.kind == XLS_VALUE_PLAIN && v.basic.kind == XLS_BASIC_STRING && v.basic.string;
    const bool own_text = text && !gdw_cache_is_sst(r.wb, v.basic.string);
    const ResultCode rc = gdw_cell_cache_insert(cells, where, cell);
    if (rc != kResultOk) {
        xls_free_value(&cell->value);
        r.appended = 0;
        return rc;
    }
    r.note.NoteCell(col, row, text, own_text);
    r.appended = where == count ? count + 1 : 0;
    r.appended_col = col;
    r.appended_row = row;
    return kResultOk;
}


// A cell read (through the tokenizer or straight from the input) into the store.
ResultCode StoreCell(SheetRead& r, xls_cell_t* cell, bool unevaluable) {
    const uint32_t col = cell->col, row = cell->row;
    OSTX_TRY(AppendCell(r, cell));
    if (unevaluable)
        OSTX_TRY(AddUnevaluable(r, col, row));
    return kResultOk;
}

// ---- Cells read straight from the input ----
//
// Nearly every cell of a worksheet has one form: `<c r="B2" s="1" t="n"><f>..</f><v>..</v></c>`.
// Such cells are read from the tokenizer's input buffer in place (PeekInput), with nothing
// allocated per cell: attribute values are copied into small arrays, v and f texts decoded into
// two strings that keep their room. A cell in any other form (other children, comments, CDATA,
// processing instructions, a namespace declaration or prefix, a value too long for its array,
// attributes not separated by blanks) or one that runs past the bytes at hand is left unread,
// and the tokenizer reads it as before.

// Input asked of the tokenizer before each cell: room for a long cell without a refill.
constexpr uint32_t kPlainCellRoom = 4096;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

enum class Scan { kRead, kOther, kShort };

// An attribute value kept NUL-terminated; false when it does not fit.
template <size_t N> bool Keep(char (&out)[N], bool* kept, const char* value, size_t length) {
    if (*kept)
        return true; // the first of two of the same name counts, as for the tokenizer's items
    if (length >= N)
        return false;
    std::memcpy(out, value, length);
    out[length] = 0;
    *kept = true;
    return true;
}

bool NameIs(const char* name, size_t length, const char* want) {
    return std::strlen(want) == length && std::memcmp(name, want, length) == 0;
}

// The attributes of a tag from *at (just past its name) to its end; take(name, length, value,
// length) sees each and may refuse it. *empty tells `/>` from `>`.
template <typename Take>
Scan ScanAttributes(const char** at, const char* e, bool* empty, Take&& take) {
    const char* p = *at;
    for (;;) {
        const char* q = p;
        while (q < e && IsBlank(*q))
            ++q;
        if (q == e)
            return Scan::kShort;
        if (*q == '>' || *q == '/') {
            if (*q == '/' && (q + 1 == e || q[1] != '>'))
                return q + 1 == e ? Scan::kShort : Scan::kOther;
            *empty = *q == '/';
            *at = q + (*empty ? 2 : 1);
            return Scan::kRead;
        }
        if (q == p)
            return Scan::kOther; // no blank before the name
        const char* name = q;
        while (q < e && *q != '=' && !IsBlank(*q) && *q != '>' && *q != '/')
            ++q;
        if (q + 1 >= e)
            return Scan::kShort;
        if (*q != '=' || (q[1] != '"' && q[1] != '\''))
            return Scan::kOther;
        const size_t nameLength = size_t(q - name);
        const char quote = q[1];
        const char* value = q + 2;
        const char* close = static_cast<const char*>(std::memchr(value, quote, size_t(e - value)));
        if (!close)
            return Scan::kShort;
        // A namespace declaration changes how the tokenizer names what follows.
        if ((nameLength >= 5 && std::memcmp(name, "xmlns", 5) == 0) ||
            !take(name, nameLength, value, size_t(close - value)))
            return Scan::kOther;
        p = close + 1;
    }
}

// The text of a child from *at (past its start tag) to its end tag `</x>`, decoded as the
// tokenizer's readers decode it, in *out; or, given view and a text with nothing to decode,
// *view and *viewLength receive it where it stands (out unchanged).
Scan ScanText(const char** at, const char* e, char name, std::string* out, uint32_t options,
              const char** view = nullptr, size_t* viewLength = nullptr) {
    const char* p = *at;
    const char* lt = static_cast<const char*>(std::memchr(p, '<', size_t(e - p)));
    if (!lt || e - lt < 4)
        return Scan::kShort;
    if (lt[1] != '/' || lt[2] != name || lt[3] != '>')
        return Scan::kOther;
    const size_t length = size_t(lt - p);
    // Most texts hold nothing to decode (no reference, no carriage return, no _xHHHH_ escape)
    // and are taken as they stand.
    const char underscore = (options & GDW_XLX_X_ESCAPES) ? '_' : '&';
    bool plain = !(options & GDW_XLX_LF_TO_SPACE);
    for (size_t i = 0; plain && i < length; ++i)
        plain = p[i] != '&' && p[i] != '\r' && p[i] != underscore;
    if (plain && view) {
        *view = p;
        *viewLength = length;
    } else if (plain) {
        out->assign(p, length);
    } else {
        out->resize(length + 1);
        out->resize(gdw_xlx_decode_entities(p, length, out->data(), options));
        if (view) {
            *view = out->data();
            *viewLength = out->size();
        }
    }
    *at = lt + 4;
    return Scan::kRead;
}

// One cell as it stands in the input: attribute values as written, f's text in the read's
// string, v's where it stands in the input (or, decoded, in the read's string).
struct PlainCell {
    const char* v = "";
    size_t v_length = 0;
    char t[16], r[24], s[16];
    bool has_t = false, has_r = false, has_s = false;
    char ft[16], ref[48], si[24];
    bool has_ft = false, has_ref = false, has_si = false;
    bool has_v = false, has_f = false;
};

// The c element at p (its `<c` checked); *end receives where it ends.
Scan ScanCell(SheetRead& r, const char* p, const char* e, PlainCell* c, const char** end) {
    r.plain_v.clear();
    r.plain_f.clear();
    const char* q = p + 2;
    bool empty = false;
    Scan scan = ScanAttributes(&q, e, &empty, [c](const char* n, size_t nl, const char* v,
                                                  size_t vl) {
        if (nl != 1)
            return true;
        return n[0] == 't'   ? Keep(c->t, &c->has_t, v, vl)
               : n[0] == 'r' ? Keep(c->r, &c->has_r, v, vl)
               : n[0] == 's' ? Keep(c->s, &c->has_s, v, vl)
                             : true;
    });
    if (scan != Scan::kRead)
        return scan;
    while (!empty) {
        while (q < e && IsBlank(*q))
            ++q;
        if (e - q < 4)
            return Scan::kShort;
        if (q[0] != '<')
            return Scan::kOther;
        const char child = q[1];
        if (child == '/') {
            if (q[2] != 'c' || q[3] != '>')
                return Scan::kOther;
            q += 4;
            break;
        }
        if (child == 'v' && !c->has_v && (q[2] == '>' || q[2] == '/')) {
            c->has_v = true;
            if (q[2] == '/') {
                if (q[3] != '>')
                    return Scan::kOther;
                q += 4;
                continue;
            }
            q += 3;
        } else if (child == 'f' && !c->has_f && (q[2] == '>' || q[2] == '/' || IsBlank(q[2]))) {
            c->has_f = true;
            q += 2;
            bool childEmpty = false;
            scan = ScanAttributes(&q, e, &childEmpty, [c](const char* n, size_t nl,
                                                          const char* v, size_t vl) {
                return NameIs(n, nl, "t")     ? Keep(c->ft, &c->has_ft, v, vl)
                       : NameIs(n, nl, "ref") ? Keep(c->ref, &c->has_ref, v, vl)
                       : NameIs(n, nl, "si")  ? Keep(c->si, &c->has_si, v, vl)
                                              : true;
            });
            if (scan != Scan::kRead)
                return scan;
            if (childEmpty)
                continue;
        } else {
            return Scan::kOther;
        }
        scan = child == 'v' ? ScanText(&q, e, child, &r.plain_v, GDW_XLX_X_ESCAPES, &c->v,
                                       &c->v_length)
                            : ScanText(&q, e, child, &r.plain_f, 0u);
        if (scan != Scan::kRead)
            return scan;
    }
    *end = q;
    return Scan::kRead;
}

// The cell just scanned, if its attributes read as the tokenizer's path would read them: its
// type, place, format and children into the store. *read is false (nothing changed) otherwise.
ResultCode StorePlainCell(SheetRead& r, const PlainCell& p, uint32_t used, bool* read) {
    *read = false;
    CellType type = kNumber;
    gdw_xlx_range_t at{};
    if (CellHead(r, p.has_t ? p.t : nullptr, p.has_r ? p.r : nullptr, &type, &at) != kResultOk)
        return kResultOk;
    CellText c;
    c.has_v = p.has_v;
    c.has_f = p.has_f;
    if (p.has_f) {
        c.is_shared = p.has_ft && std::strcmp(p.ft, "shared") == 0;
        c.is_array = p.has_ft && std::strcmp(p.ft, "array") == 0;
        if (p.has_ref && (c.is_shared || c.is_array)) {
            if (gdw_xlx_parse_ref(p.ref, &c.ref) != kResultOk)
                return kResultOk;
            c.master = true;
        }
        int64_t si = -1;
        if (c.is_shared && p.has_si && gdw_xlx_parse_int(p.si, std::strlen(p.si), &si))
            c.si = si;
    }
    *read = true;
    r.w.t->ConsumeInput(used);
    r.next_col = int64_t(at.first_col) + 1;
    if (BeyondEngine(at)) {
        if (c.has_v || c.has_f)
            LeaveOut(r, at);
        return kResultOk;
    }
    int64_t style = 0;
    if (!p.has_s || !gdw_xlx_parse_int(p.s, std::strlen(p.s), &style))
        style = 0;
    xls_cell_t cell{};
    cell.col = uint32_t(at.first_col);
    cell.row = uint32_t(at.first_row);
    cell.xf = uint16_t(CellFormat(r, style));
    bool unevaluable = false;
    // p.v may point into the tokenizer's input: consuming moves past it, nothing overwrites it
    // before the next peek.
    const ResultCode rc = CellValue(r, type, c, p.v, p.v_length,
                                    r.plain_f.c_str(), &cell, &unevaluable);
    if (rc != kResultOk) {
        xls_free_value(&cell.value);
        return rc;
    }
    return StoreCell(r, &cell, unevaluable);
}

// ---- Value cells in one pass ----
//
// Most cells of a large sheet are a number or a shared string with a plain place and format:
// `<c r="B2" s="1" t="n"><v>1373.03</v></c>`. Those are read here in one pass over the input,
// the place, format, type and value worked out as the bytes go by, with nothing copied. Any
// other form (a formula, another type or attribute, a blank or entity inside a value, a value
// the rules below do not settle) is left as it was, and the cell goes the general way
// (ScanCell).

// A v text of `[-]digits[.digits]` from q, ended by `<`, as PlainNumber reads it: without a
// point and within int32 an integer; else, with at most 19 digits making an integer up to 2^53
// and at most 22 places, that integer divided by the power of ten (one rounding: the nearest
// double, as strtod gives); else the full conversion. Returns the `<`, or null for anything
// else (blanks, exponents, a sign other than a leading '-', an integer of more than 19
// digits), which the general way reads.
inline const char* FastNumber(const char* q, const char* e, xls_value_t* out) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool negative = *q == '-';
    const char* p = q + (negative ? 1 : 0);
    const char* const digitsAt = p;
    uint64_t mantissa = 0;
    while (p < e && unsigned(*p - '0') < 10)
        mantissa = mantissa * 10 + uint64_t(*p++ - '0');
    size_t count = size_t(p - digitsAt), places = 0;
    const bool point = p < e && *p == '.';
    if (point) {
        const char* const fraction = ++p;
        while (p < e && unsigned(*p - '0') < 10)
            mantissa = mantissa * 10 + uint64_t(*p++ - '0');
        places = size_t(p - fraction);
        count += places;
    }
    // Past 19 digits the mantissa may have wrapped.
    if (p >= e || *p != '<' || count == 0 || (!point && count > 19))
        return nullptr;
    if (!point && (negative ? mantissa <= uint64_t(INT32_MAX) + 1 : mantissa <= INT32_MAX)) {
        xls_value_long(out, negative ? int32_t(-int64_t(mantissa)) : int32_t(mantissa));
    } else if (count <= 19 && places <= 22 && mantissa <= (uint64_t(1) << 53)) {
        const double v = double(mantissa) / kPowers[places];
        xls_value_double(out, negative ? -v : v);
    } else {
        double v = 0;
        const auto [end, ec] = std::from_chars(q, p, v);
        if (ec != std::errc() || end != p)
            return nullptr;
        xls_value_double(out, v);
    }
    return p;
}

// Up to `most` digits from q as *value; returns past them, or null without one or at e.
inline const char* FastDigits(const char* q, const char* e, ptrdiff_t most, uint32_t* value) {
    const char* const at = q;
    uint32_t v = 0;
    while (q < e && q - at < most && unsigned(*q - '0') < 10)
        v = v * 10 + uint32_t(*q++ - '0');
    *value = v;
    return q > at && q < e ? q : nullptr;
}

// Whether the text from q (before e) starts with `tag`.
template <size_t N> inline bool TagAt(const char* q, const char* e, const char (&tag)[N]) {
    return e - q >= ptrdiff_t(N - 1) && std::memcmp(q, tag, N - 1) == 0;
}

// The text of a child from q up to its end tag `</x>` when it holds nothing to decode (no
// reference, no carriage return, and for v no `_xHHHH_` escape): where the text ends, or null.
inline const char* FastText(const char* q, const char* e, char name) {
    const char* lt = static_cast<const char*>(std::memchr(q, '<', size_t(e - q)));
    if (!lt || e - lt < 4 || lt[1] != '/' || lt[2] != name || lt[3] != '>')
        return nullptr;
    const char underscore = name == 'v' ? '_' : '&';
    for (const char* k = q; k < lt; ++k)
        if (*k == '&' || *k == '\r' || *k == underscore)
            return nullptr;
    return lt;
}

// A plain formula cell from q, just past its `<f>`: `text</f>`, then optionally `<v>text</v>`,
// blanks, `</c>`, with nothing to decode in either text (as ScanCell would take them as they
// stand), read as the general way reads it. Returns where the cell ends, or null with nothing
// changed.
const char* FastFormula(SheetRead& r, const char* q, const char* e, uint32_t col, uint32_t row,
                        uint32_t style, ResultCode* rc) {
    const char* const formula = q;
    const char* formulaEnd = FastText(q, e, 'f');
    if (!formulaEnd)
        return nullptr;
    q = formulaEnd + 4;
    while (q < e && IsBlank(*q))
        ++q;
    CellText c;
    c.has_f = true;
    const char* v = q;
    size_t vlen = 0;
    if (TagAt(q, e, "<v>")) {
        c.has_v = true;
        v = q + 3;
        const char* vEnd = FastText(v, e, 'v');
        if (!vEnd)
            return nullptr;
        vlen = size_t(vEnd - v);
        q = vEnd + 4;
        while (q < e && IsBlank(*q))
            ++q;
    }
    if (!TagAt(q, e, "</c>"))
        return nullptr;
    q += 4;
    r.next_col = int64_t(col) + 1;
    if (col > kMaxCol || row > kMaxRow) {
        LeaveOut(r, gdw_xlx_range_t{int32_t(row), int32_t(col), int32_t(row), int32_t(col)});
        *rc = kResultOk;
        return q;
    }
    r.plain_f.assign(formula, size_t(formulaEnd - formula));
    xls_cell_t cell{};
    cell.col = col;
    cell.row = row;
    cell.xf = uint16_t(CellFormat(r, int64_t(style)));
    bool unevaluable = false;
    *rc = CellValue(r, kNumber, c, v, vlen, r.plain_f.c_str(), &cell, &unevaluable);
    if (*rc != kResultOk) {
        xls_free_value(&cell.value);
        return q;
    }
    *rc = StoreCell(r, &cell, unevaluable);
    return q;
}

// The c element at p (its `<c` and the blank after it checked) read whole into the store when
// it has the form above. Returns where it ends (the caller moves the input past it), or null
// when it has another form or runs past e, with nothing changed. *rc: the store's answer, or
// a value past the engine's edge.
const char* FastCell(SheetRead& r, const char* p, const char* e, ResultCode* rc) {
    const char* q = p + 2;
    uint32_t col = 0, row = 0, style = 0, index = 0;
    bool has_r = false, has_s = false, has_t = false, shared = false;
    // Attributes: blanks before each, a one-letter name, `=` and a quoted value.
    for (;;) {
        const char* const before = q;
        while (q < e && IsBlank(*q))
            ++q;
        if (e - q < 8)
            return nullptr;
        const char name = q[0];
        if (name == '>' || name == '/')
            break;
        const char quote = q[2];
        if (q == before || q[1] != '=' || (quote != '"' && quote != '\''))
            return nullptr;
        q += 3;
        if (name == 'r' && !has_r) {
            // `[A-Z]{1,3}[1-9][0-9]{0,6}` within the grid, as CellPlace reads it.
            has_r = true;
            uint32_t column = 0;
            const char* at = q;
            while (q < e && q - at < 3 && unsigned(*q - 'A') < 26)
                column = column * 26 + uint32_t(*q++ - 'A' + 1);
            if (q == at || q >= e || unsigned(*q - '1') > 8)
                return nullptr;
            uint32_t number = 0;
            q = FastDigits(q, e, 7, &number);
            if (!q || *q != quote || column > kGdwXlxMaxColumns || number > kGdwXlxMaxRows)
                return nullptr;
            ++q;
            col = column - 1;
            row = number - 1;
        } else if (name == 's' && !has_s) {
            has_s = true;
            q = FastDigits(q, e, 9, &style);
            if (!q || *q != quote)
                return nullptr;
            ++q;
        } else if (name == 't' && !has_t) {
            has_t = true; // e - q >= 5 here
            if ((q[0] != 'n' && q[0] != 's') || q[1] != quote)
                return nullptr;
            shared = q[0] == 's';
            q += 2;
        } else {
            return nullptr;
        }
    }
    // Without r the cell stands after the row's last one (the general way).
    if (!has_r)
        return nullptr;
    xls_cell_t cell{}; // its value empty
    const bool empty = *q == '/';
    if (empty) {
        if (q[1] != '>')
            return nullptr;
        q += 2;
    } else {
        // `<v>`, its text, `</v>`, blanks, `</c>`.
        ++q;
        while (q < e && IsBlank(*q))
            ++q;
        if (!shared && TagAt(q, e, "<f>"))
            return FastFormula(r, q + 3, e, col, row, style, rc);
        if (!TagAt(q, e, "<v>"))
            return nullptr;
        q += 3;
        q = shared ? FastDigits(q, e, 9, &index) : FastNumber(q, e, &cell.value);
        // q at the `<` that ends the text (a shared index is a plain number: no value set).
        if (!q || !TagAt(q, e, "</v>"))
            return nullptr;
        q += 4;
        while (q < e && IsBlank(*q))
            ++q;
        if (!TagAt(q, e, "</c>"))
            return nullptr;
        q += 4;
    }
    r.next_col = int64_t(col) + 1;
    if (col > kMaxCol || row > kMaxRow) {
        // Past the engine's edge a cell with a value is left out and noted, a blank one dropped.
        if (!empty)
            LeaveOut(r, gdw_xlx_range_t{int32_t(row), int32_t(col), int32_t(row), int32_t(col)});
        *rc = kResultOk;
        return q;
    }
    cell.col = col;
    cell.row = row;
    cell.xf = uint16_t(CellFormat(r, int64_t(style)));
    if (shared && !empty) {
        const uint16_t* text = nullptr;
        *rc = r.data->get_sst_string(r.wb, index, &text);
        if (*rc == kErrFailed)
            *rc = kErrXlxStringIndex; // an index past the table's strings
        if (*rc != kResultOk)
            return q;
        // The text stays in the workbook's string block.
        xls_value_string(&cell.value, const_cast<uint16_t*>(text));
        double number = 0;
        if (xls_is_string_number(&number, text))
            cell.flags |= XLS_CELL_QUOTE_PREFIX;
    }
    *rc = StoreCell(r, &cell, false);
    return q;
}

// Reads the cells that follow in the plain form straight from the input, up to anything else
// (the row's end, a cell in another form), which is left to the tokenizer.
ResultCode ReadPlainCells(SheetRead& r) {
    DXMLTokenizer* t = r.w.t;
    uint32_t room = kPlainCellRoom;
    // Cells go through FastCell, as many as the bytes at hand surely hold, until one does not
    // have its form: that one goes the general way, then FastCell goes on.
    bool fast = true;
    while (t->BetweenItems()) {
        const char* bytes = nullptr;
        uint32_t count = 0;
        OSTX_TRY(gdw_xlx_tokenizer_code(t->PeekInput(r.input_ended ? 0 : room, &bytes, &count)));
        if (count < room)
            r.input_ended = true;
        const char* const e = bytes + count;
        if (fast) {
            // done: cells read up to there; consumed: the input moved past up to there.
            const char* done = bytes;
            const char* consumed = bytes;
            bool more = false;
            ResultCode rc = kResultOk;
            for (;;) {
                const char* c = done;
                while (c < e && IsBlank(*c))
                    ++c;
                if (!r.input_ended && e - c < ptrdiff_t(kPlainCellRoom)) {
                    more = true;
                    break;
                }
                if (e - c < 3 || c[0] != '<' || c[1] != 'c' || !IsBlank(c[2]))
                    break;
                const char* end = FastCell(r, c, e, &rc);
                Scan scan = end ? Scan::kRead : Scan::kOther;
                if (!end) {
                    // Another form: the general way, from the same bytes.
                    PlainCell cell;
                    scan = ScanCell(r, c, e, &cell, &end);
                    if (scan != Scan::kRead)
                        break;
                    t->ConsumeInput(uint32_t(c - consumed));
                    consumed = done = c;
                    bool read = false;
                    rc = StorePlainCell(r, cell, uint32_t(end - c), &read);
                    if (!read)
                        break;
                    consumed = end;
                }
                if (scan != Scan::kRead)
                    break;
                done = end;
                if (rc != kResultOk)
                    break;
            }
            t->ConsumeInput(uint32_t(done - consumed));
            OSTX_TRY(rc);
            // A cell that neither way read in the bytes at hand gets all the input the
            // buffer can hold, or goes to the tokenizer (below).
            fast = more;
            continue;
        }
        fast = true;
        const char* p = bytes;
        while (p < e && IsBlank(*p))
            ++p;
        // Blanks between cells are no item a reader sees: passed over here.
        t->ConsumeInput(uint32_t(p - bytes));
        if (e - p < 3 && p != bytes)
            continue;
        if (e - p < 3 || p[0] != '<' || p[1] != 'c' ||
            !(IsBlank(p[2]) || p[2] == '>' || p[2] == '/'))
            return kResultOk;
        PlainCell cell;
        const char* end = nullptr;
        const Scan scan = ScanCell(r, p, e, &cell, &end);
        if (scan == Scan::kShort && !r.input_ended && room < kXMLInputBufferSize &&
            count < kXMLInputBufferSize) {
            room = kXMLInputBufferSize; // once more with all the input the buffer holds
            fast = false;
            continue;
        }
        if (scan != Scan::kRead)
            return kResultOk;
        bool read = false;
        OSTX_TRY(StorePlainCell(r, cell, uint32_t(end - p), &read));
        if (!read)
            return kResultOk;
        room = kPlainCellRoom;
    }
    return kResultOk;
}

ResultCode ReadRow(SheetRead& r) {
    XlxWalk& w = r.w;
    const int64_t number = w.Attr("r") ? w.Int("r", -1) : r.next_row + 1;
    if (number < 1 || number > int64_t(kGdwXlxMaxRows))
        return kErrXlxWorksheetInvalid; // row 0, or past the last row
    if (number <= r.next_row)
        r.note.rows_in_order = false;
    r.next_row = number;
    r.row = uint32_t(number - 1);
    r.next_col = 0;
    gdw_row_info_t info{};
    info.row = uint32_t(number - 1);
    info.xf = CellFormat(r, w.Int("s", 0));
    const double ht = w.Double("ht", -1);
    if (ht >= 0 && ht <= 409.5 * 4) {
        info.height = uint32_t(ht * 20);
        info.flags |= GDW_ROW_HEIGHT_GIVEN;
    }
    if (w.Bool("customHeight", false))
        info.flags |= GDW_ROW_EXPLICIT;
    if (w.Bool("customFormat", false))
        info.flags |= GDW_ROW_HAS_XF;
    if (w.Bool("hidden", false))
        info.flags |= GDW_ROW_HIDDEN;
    // A row's height and format past the last row the engine holds are not kept (its cells
    // decide whether the sheet can be read).
    if (info.flags && info.row <= kMaxRow) {
        xls_array* rows = r.data->row_infos;
        const auto* last =
            rows->count ? static_cast<gdw_row_info_t*>(xls_array_access(rows, rows->count - 1))
                        : nullptr;
        // Rows come in order; one out of order or repeated keeps the list sorted and unique.
        if (!last || last->row < info.row) {
            OSTX_TRY(xls_array_insert(rows, rows->count, &info));
        } else {
            uint32_t at = 0;
            while (at < rows->count &&
                   static_cast<gdw_row_info_t*>(xls_array_access(rows, at))->row < info.row)
                ++at;
            if (static_cast<gdw_row_info_t*>(xls_array_access(rows, at))->row != info.row)
                OSTX_TRY(xls_array_insert(rows, at, &info));
        }
    }
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    bool more = false;
    for (;;) {
        OSTX_TRY(ReadPlainCells(r));
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (!w.Is("c"))
            continue;
        xls_cell_t cell{};
        bool unevaluable = false, skipped = false;
        ResultCode rc = ReadCell(r, &cell, &unevaluable, &skipped);
        if (rc != kResultOk) {
            xls_free_value(&cell.value);
            return rc;
        }
        if (!skipped)
            OSTX_TRY(StoreCell(r, &cell, unevaluable));
    }
}


ResultCode ReadSheetView(SheetRead& r) {
    XlxWalk& w = r.w;
    biff_window2* win = r.data->window;
    biff_pane* pane = r.data->pane;
    gdw_sheet_sel_t& sel = r.s->sel;
    if (w.Bool("tabSelected", false))
        win->options |= BIFF_WINDOW2_SELECTED;
    gdw_xlx_range_t top{};
    if (const char* ref = w.Attr("topLeftCell"); ref && gdw_xlx_parse_ref(ref, &top) == kResultOk) {
        uint32_t col = uint32_t(top.first_col), row = uint32_t(top.first_row);
        ClampCell(&col, &row);
        win->left_col = uint16_t(col);
        win->top_row = uint16_t(row);
    }
    const int64_t grid = w.Int("gridColor", -1);
    if (grid >= 0 && grid <= 0xFFFF)
        win->header_color = uint16_t(grid);
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    bool more = false;
    for (;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (w.Is("pane")) {
            *pane = biff_pane{};
            pane->x = SplitCount(w.Double("xSplit", 0), kMaxCol + 1);
            pane->y = SplitCount(w.Double("ySplit", 0), kMaxRow);
            if (const char* ref = w.Attr("topLeftCell")) {
                gdw_xlx_range_t at{};
                OSTX_TRY(gdw_xlx_parse_ref(ref, &at));
                // A view scrolled past the engine's edge shows its last column or row.
                pane->left_col = uint16_t(std::min<uint32_t>(uint32_t(at.first_col), kMaxCol));
                pane->top_row = uint16_t(std::min<uint32_t>(uint32_t(at.first_row), kMaxRow));
            }
            const char* active = w.Attr("activePane");
            pane->active_pane = !active                                  ? 3
                                : std::strcmp(active, "topLeft") == 0    ? 0
                                : std::strcmp(active, "topRight") == 0   ? 1
                                : std::strcmp(active, "bottomLeft") == 0 ? 2
                                                                         : 3;
            const char* state = w.Attr("state");
            const bool frozen = state && (std::strcmp(state, "frozen") == 0 ||
                                          std::strcmp(state, "frozenSplit") == 0);
            if (frozen) {
                win->options |= BIFF_WINDOW2_FROZEN;
            } else {
                // Only frozen panes are kept.
                *pane = biff_pane{};
            }
        } else if (w.Is("selection")) {
            bool haveActive = false, activeFirst = false, haveRange = false;
            gdw_xlx_range_t active{}, range{};
            for (uint32_t i = 0; i < w.item.attributeCount; i++) {
                const DXMLTokenizerAttribute& a = w.item.attributes[i];
                if (std::strcmp(a.name, "activeCell") == 0) {
                    haveActive = gdw_xlx_parse_ref(a.value, &active) == kResultOk;
                    activeFirst = haveActive && !haveRange;
                } else if (std::strcmp(a.name, "sqref") == 0) {
                    // The first range of the list.
                    std::string first(a.value, std::strcspn(a.value, " "));
                    haveRange = gdw_xlx_parse_ref(first.c_str(), &range) == kResultOk;
                }
            }
            if (!haveRange && haveActive)
                range = active;
            if (!haveRange && !haveActive)
                continue;
            uint32_t fc = uint32_t(range.first_col), fr = uint32_t(range.first_row);
            uint32_t lc = uint32_t(range.last_col), lr = uint32_t(range.last_row);
            if (haveRange && activeFirst && active.first_col == range.last_col &&
                active.first_row == range.last_row) {
                std::swap(fc, lc);
                std::swap(fr, lr);
            }
            uint32_t ac = haveActive ? uint32_t(active.first_col) : fc;
            uint32_t ar = haveActive ? uint32_t(active.first_row) : fr;
            ClampCell(&fc, &fr);
            ClampCell(&lc, &lr);
            ClampCell(&ac, &ar);
            sel.first_col = int32_t(fc);
            sel.first_row = int32_t(fr);
            sel.last_col = int32_t(lc);
            sel.last_row = int32_t(lr);
            sel.active_col = int32_t(ac);
            sel.active_row = int32_t(ar);
        }
    }
}

ResultCode ReadProtection(SheetRead& r) {
    bool on = false;
    uint32_t options = 0;
    xlx_read_protection(r.w.item, &on, &options);
    r.s->is_protected = on ? 1 : 0;
    r.s->protected_actions = options;
    return kResultOk;
}

ResultCode AddRelated(SheetRead& r, xls_array* list) {
    const char* id = r.w.Attr("r:id");
    if (!id)
        return kResultOk;
    gdw_xlx_related_t e{};
    e.rel_id = static_cast<char*>(std::malloc(std::strlen(id) + 1));
    if (!e.rel_id)
        return kErrNoMemory;
    std::strcpy(e.rel_id, id);
    const ResultCode rc = xls_array_insert(list, list->count, &e);
    if (rc != kResultOk)
        std::free(e.rel_id);
    return rc;
}

ResultCode ReadWorksheet(SheetRead& r) {
    XlxWalk& w = r.w;
    gdw_sheet_data_t* data = r.data;
    bool more = w.IsStart();
    while (more) {
        OSTX_TRY(w.Child(0, &more));
        if (!more)
            break;
        if (w.Is("sheetFormatPr")) {
            const double width = w.Double("defaultColWidth", 0);
            *data->default_col_width =
                width >= 1 && width < 256 ? uint32_t(width) : kDefaultColWidth;
            const double height = w.Double("defaultRowHeight", 0);
            *data->default_row_height =
                height > 0 && height < 410 ? uint32_t(height * 20) : kDefaultRowHeight;
        } else if (w.Is("sheetProtection")) {
            OSTX_TRY(ReadProtection(r));
        } else if (w.Is("sheetViews") && w.IsStart()) {
            bool inner = true, first = true;
            while (inner) {
                OSTX_TRY(w.Child(1, &inner));
                if (inner && first && w.Is("sheetView")) {
                    first = false;
                    OSTX_TRY(ReadSheetView(r));
                }
            }
        } else if (w.Is("dimension")) {
            gdw_xlx_range_t range{};
            const char* ref = w.Attr("ref");
            // A stored range past the engine's edge is held at it: the cells read decide.
            if (ref && gdw_xlx_parse_ref(ref, &range) == kResultOk && range.first_col >= 0 &&
                range.first_row >= 0) {
                range.last_col = std::min<int32_t>(range.last_col, int32_t(kMaxCol));
                range.last_row = std::min<int32_t>(range.last_row, int32_t(kMaxRow));
                range.first_col = std::min(range.first_col, range.last_col);
                range.first_row = std::min(range.first_row, range.last_row);
                *data->first_col = uint32_t(range.first_col);
                *data->first_row = uint32_t(range.first_row);
                *data->last_col = uint32_t(range.last_col);
                *data->last_row = uint32_t(range.last_row);
                r.dimension = true;
            }
        } else if (w.Is("cols") && w.IsStart()) {
            bool inner = true;
            while (inner) {
                OSTX_TRY(w.Child(1, &inner));
                if (!inner || !w.Is("col"))
                    continue;
                const int64_t lo = w.Int("min", 0), hi = w.Int("max", 0);
                // Columns past the engine's last one are not kept.
                if (lo < 1 || hi < lo || lo > int64_t(kMaxCol) + 1)
                    continue;
                gdw_col_info_t info{};
                info.first = uint32_t(lo - 1);
                info.last = uint32_t(std::min<int64_t>(hi, int64_t(kMaxCol) + 1) - 1);
                const double width = w.Double("width", 0);
                info.width = width > 0 && width <= 255 ? width : 0;
                const int64_t style = w.Int("style", 0);
                info.xf = style >= 0 && style <= 0xFFFF ? uint32_t(style) : 0;
                info.hidden = w.Bool("hidden", false) ? 1 : 0;
                info.width_given = w.Bool("customWidth", false) ? 1 : 0;
                xls_array* list = data->col_infos;
                // Runs stay sorted and apart: one overlapping the last is not kept.
                const auto* last =
                    list->count
                        ? static_cast<gdw_col_info_t*>(xls_array_access(list, list->count - 1))
                        : nullptr;
                if (last && last->last >= info.first)
                    continue;
                OSTX_TRY(xls_array_insert(list, list->count, &info));
            }
        } else if (w.Is("sheetData") && w.IsStart()) {
            bool inner = true;
            while (inner) {
                OSTX_TRY(w.Child(1, &inner));
                if (inner && w.Is("row"))
                    OSTX_TRY(ReadRow(r));
            }
        } else if (w.Is("mergeCells") && w.IsStart()) {
            bool inner = true;
            while (inner) {
                OSTX_TRY(w.Child(1, &inner));
                if (!inner || !w.Is("mergeCell"))
                    continue;
                gdw_xlx_range_t range{};
                const char* ref = w.Attr("ref");
                if (!ref || gdw_xlx_parse_ref(ref, &range) != kResultOk || range.first_col < 0 ||
                    range.first_row < 0)
                    continue;
                // A merge wholly past the engine's edge covers no cell it holds; one that
                // crosses the edge ends there.
                if (uint32_t(range.first_col) > kMaxCol || uint32_t(range.first_row) > kMaxRow)
                    continue;
                range.last_col = std::min<int32_t>(range.last_col, int32_t(kMaxCol));
                range.last_row = std::min<int32_t>(range.last_row, int32_t(kMaxRow));
                cell_rect_t rect{range.first_row, range.first_col, range.last_row, range.last_col};
                OSTX_TRY(xls_array_insert(data->merged_cells, data->merged_cells->count, &rect));
            }
        } else if (w.Is("drawing")) {
            OSTX_TRY(AddRelated(r, &r.ident->drawings));
        } else if (w.Is("legacyDrawing")) {
            OSTX_TRY(AddRelated(r, &r.ident->legacy_drawings));
        }
    }
    // The used range holds every cell read: formulas over whole ranges reach no further.
    if (r.any_cell) {
        if (!r.dimension) {
            *data->first_col = r.min_col;
            *data->first_row = r.min_row;
            *data->last_col = r.max_col;
            *data->last_row = r.max_row;
        } else {
            *data->first_col = std::min(*data->first_col, r.min_col);
            *data->first_row = std::min(*data->first_row, r.min_row);
            *data->last_col = std::max(*data->last_col, r.max_col);
            *data->last_row = std::max(*data->last_row, r.max_row);
        }
    }
    return kResultOk;
}

ResultCode ReadComments(SheetRead& r) {
    gdw_xlx_part_source_t source{};
    OSTX_TRY(xlx_walk_part(r.p, r.ident->comments_part, &source, &r.w));
    XlxWalk& w = r.w;
    bool found = false;
    ResultCode rc = w.Root("comments", &found);
    if (rc == kErrCannotHandle || (rc == kResultOk && !found))
        return kResultOk;
    OSTX_TRY(rc);
    bool more = w.IsStart();
    while (more) {
        OSTX_TRY(w.Child(0, &more));
        if (!more || !w.Is("commentList") || !w.IsStart())
            continue;
        bool inner = true;
        while (inner) {
            OSTX_TRY(w.Child(1, &inner));
            if (!inner || !w.Is("comment"))
                continue;
            const char* ref = w.Attr("ref");
            if (!ref)
                return kErrCannotHandle;
            gdw_xlx_range_t at{};
            OSTX_TRY(gdw_xlx_parse_ref(ref, &at));
            const bool beyond =
                uint32_t(at.first_col) > kMaxCol || uint32_t(at.first_row) > kMaxRow;
            if (beyond)
                LeaveOut(r, at);
            std::string text;
            if (w.IsStart()) {
                bool c = true;
                while (c) {
                    OSTX_TRY(w.Child(2, &c));
                    if (!c || !w.Is("text") || !w.IsStart())
                        continue;
                    // Every t of the text, plain or in runs.
                    const int32_t textDepth = w.item.depth;
                    for (;;) {
                        DXMLTokenizerItem& item = w.item;
                        OSTX_TRY(w.Next());
                        if (item.type == XMLItemEndTag && item.depth <= textDepth)
                            break;
                        if (item.type != XMLItemStartTag || !w.Is("t"))
                            continue;
                        zuv_stack_str_t s;
                        zuv_stack_init(&s);
                        rc = gdw_xlx_read_element_text(w.t, &w.item, &s, GDW_XLX_X_ESCAPES, true);
                        if (rc == kResultOk)
                            text.append(zuv_stack_utf8(&s));
                        zuv_stack_free(&s);
                        OSTX_TRY(rc);
                    }
                }
            }
            if (beyond)
                continue;
            gdw_cache_comment_t comment{};
            comment.col = comment.col2 = uint32_t(at.first_col);
            comment.row = comment.row2 = uint32_t(at.first_row);
            if (!text.empty()) {
                const uint16_t* units = Units(r, text.data(), text.size());
                const size_t bytes = (r.scratch.size() + 1) * sizeof(uint16_t);
                comment.text =
                    static_cast<uint16_t*>(r.s->pool.mem.alloc(r.s->pool.mem.mem_ident, bytes));
                if (!comment.text)
                    return kErrNoMemory;
                std::memcpy(comment.text, units, bytes);
            }
            rc = xls_array_insert(r.data->comments, r.data->comments->count, &comment);
            if (rc != kResultOk) {
                if (comment.text)
                    r.s->pool.mem.free(r.s->pool.mem.mem_ident, comment.text);
                return rc;
            }
        }
    }
    return kResultOk;
}

// The row note of the part just read goes to the ident; the cells hold what the part holds, so
// that no row counts as edited yet.
ResultCode KeepRowNote(SheetRead& r) {
    gdw_xlx_join_row_spans(&r.note.group_rows);
    const xls_array* rows = r.data->row_infos;
    r.note.rows.reserve(rows->count);
    for (uint32_t i = 0; i < rows->count; ++i)
        r.note.rows.push_back(*static_cast<const gdw_row_info_t*>(xls_array_access(rows, i)));
    delete r.ident->row_note;
    r.ident->row_note = new gdw_xlx_row_note_t(std::move(r.note));
    gdw_cell_cache_clear_tracking(r.data->cells);
    return kResultOk;
}

ResultCode ResolveRelated(SheetRead& r) {
    gdw_sheet_ident_t* ident = r.ident;
    if (!ident->part_name)
        return kResultOk;
    for (xls_array* list : {&ident->drawings, &ident->legacy_drawings}) {
        for (uint32_t i = 0; i < list->count; i++) {
            auto* e = static_cast<gdw_xlx_related_t*>(xls_array_access(list, i));
            if (!e->rel_id || e->part_name)
                continue;
            gdw_xlx_rel_request_t request{};
            request.id = e->rel_id;
            char base[300];
            const char* slash = std::strrchr(ident->part_name, '/');
            size_t n = slash ? size_t(slash - ident->part_name + 1) : 0;
            if (n >= sizeof base)
                n = 0;
            std::memcpy(base, ident->part_name, n);
            base[n] = 0;
            const ResultCode rc =
                gdw_xlx_read_rels(r.p, ident->part_name, base, &request, 1, nullptr);
            if (rc == kResultOk) {
                e->part_name = request.target;
                request.target = nullptr;
            }
            gdw_xlx_free_rel_requests(&request, 1);
            OSTX_TRY(rc);
        }
    }
    return kResultOk;
}

} // namespace

const xlx_protection_action_t kXlxProtectionActions[kXlxProtectionActionCount] = {
    {"objects", 0x0001},       {"scenarios", 0x0002},         {"formatCells", 0x0004},
    {"formatColumns", 0x0008}, {"formatRows", 0x0010},        {"insertColumns", 0x0020},
    {"insertRows", 0x0040},    {"insertHyperlinks", 0x0080},  {"deleteColumns", 0x0100},
    {"deleteRows", 0x0200},    {"selectLockedCells", 0x0400}, {"sort", 0x0800},
    {"autoFilter", 0x1000},    {"pivotTables", 0x2000},       {"selectUnlockedCells", 0x4000},
};

void xlx_read_protection(const DXMLTokenizerItem& item, bool* on, uint32_t* options) {
    uint32_t bits = kXlxProtectionDefaults;
    for (const xlx_protection_action_t& a : kXlxProtectionActions) {
        const char* value = item.GetXMLAttrValue(a.name);
        if (!value)
            continue;
        if (gdw_xlx_attr_bool(&item, a.name, true))
            bits |= a.bit;
        else
            bits &= ~a.bit;
    }
    *on = gdw_xlx_attr_bool(&item, "sheet", false);
    *options = bits;
}

ResultCode gdw_xlx_fragment_read_sheet(gdw_sheet_ident_t* ident, gdw_sheet_data_t* data) {
    if (!ident)
        return kResultOk;
    if (!data || !ident->package)
        return kErrMissingObject;
    gdw_xls_sheet_t* s = gdw_sheet(ident->sheet);
    if (!s)
        return kErrMissingObject;
    SheetRead r{};
    r.p = ident->package;
    r.ident = ident;
    r.s = s;
    r.sheet = ident->sheet;
    r.wb = s->workbook;
    r.data = data;
    zuv_stack_init(&r.v);
    zuv_stack_init(&r.f);
    *data->default_col_width = kDefaultColWidth;
    *data->default_row_height = kDefaultRowHeight;
    data->window->options = kGdwNewSheetWindowOptions;
    ResultCode rc = kResultOk;
    try {
        if (ident->part_name && gdw_xlx_has_part(r.p, ident->part_name)) {
            gdw_xlx_part_source_t source{};
            rc = xlx_walk_part(r.p, ident->part_name, &source, &r.w);
            bool found = false;
            if (rc == kResultOk)
                rc = r.w.Root("worksheet", &found);
            // A part without a root element holds nothing of the sheet; one that ends inside
            // the root's start tag is cut short.
            if (rc == kErrCannotHandle && !r.w.damaged)
                rc = kResultOk;
            if (rc == kResultOk && found)
                rc = ReadWorksheet(r);
            if (rc == kResultOk && found)
                rc = KeepRowNote(r);
            rc = r.w.Damaged(rc, kErrXlxWorksheetDamaged);
        }
        if (rc == kResultOk && ident->comments_part &&
            gdw_xlx_has_part(r.p, ident->comments_part)) {
            rc = ReadComments(r);
            rc = r.w.Damaged(rc, kErrXlxPartDamaged);
        }
        if (rc == kResultOk)
            rc = ResolveRelated(r);
    } catch (const std::bad_alloc&) {
        rc = kErrNoMemory;
    }
    zuv_stack_free(&r.v);
    zuv_stack_free(&r.f);
    return rc;
}
