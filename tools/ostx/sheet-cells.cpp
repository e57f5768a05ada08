// ostx sheet cells FILE [RANGE]: every non-empty cell of a workbook as the engine shows it after
// the open (recalculation included), one tab-separated line a cell: sheet name, address, kind,
// value in full, display text and, for a formula, its formula-bar text. Texts are escaped
// (EscapeName), so that a tab or line feed inside a cell cannot split its line.
#include <errno.h>
#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "sheet-book.h"
#include "sheet/core/base/format-print.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/cell-format.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-value.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"

namespace {

constexpr const char kCellsUsage[] = "sheet cells";

struct FreeText {
    uint16_t* text = nullptr;
    ~FreeText() { std::free(text); }
};

/// A text of the interface as printed: UTF-8, escaped (EscapeName). Printable ASCII other than
/// the backslash goes straight in; the rest from the first other unit takes the general way.
void AppendShown(std::string* out, const uint16_t* text) {
    if (!text)
        return;
    char run[256];
    for (;;) {
        size_t n = 0;
        while (n < sizeof run && text[n] >= 0x20 && text[n] < 0x7F && text[n] != '\\') {
            run[n] = char(text[n]);
            ++n;
        }
        out->append(run, n);
        text += n;
        if (n < sizeof run)
            break;
    }
    if (text[0] != 0)
        AppendEscapedName(out, SheetUtf8(text, ucs2_len(text)));
}

/// What a line needs that stays the same from cell to cell of a sheet: the sheet's escaped
/// name, the letters of the column and the digits of the row last met (cells come row by row,
/// so each row's digits are worked out once, and each column's letters are kept), and whether
/// the last number format met prints as General. The short texts sit in buffers longer than
/// they are, so that a line is put together with copies of a fixed size.
/// A builder kept from formula to formula for their formula-bar texts (made at the first).
struct FormulaTextBuilder {
    ucs2_str_builder b{};
    FormulaTextBuilder() = default;
    FormulaTextBuilder(const FormulaTextBuilder&) = delete;
    FormulaTextBuilder& operator=(const FormulaTextBuilder&) = delete;
    ~FormulaTextBuilder() { ucs2_str_builder_destroy(&b); }
};

struct LineState {
    std::string sheetName;
    /// The name again for the quick line, when at most kQuickName bytes (else quickName is 0).
    static constexpr size_t kQuickName = 64;
    char name[kQuickName];
    size_t quickName = 0;
    xls_read_memo memo;
    /// The read of each cell (its number format), kept from cell to cell.
    xls_read_cell_info info{XLS_READ_FORMAT};
    /// Letters of columns met (four bytes each: up to "XFD" and more), 0 in the first: not yet.
    std::vector<std::array<char, 4>> columns;
    char letters[8];
    size_t lettersLength = 0;
    uint32_t lettersCol = UINT32_MAX;
    uint32_t digitsRow = UINT32_MAX;
    char digits[16];
    size_t digitsLength = 0;
    const uint16_t* format = nullptr;
    FormulaTextBuilder formula;
    bool general = false;
    /// The point of General's fixed form as the locale writes it, when a printable ASCII
    /// character other than the backslash (escaping leaves it as it is); else 0.
    char point = 0;
};

/// The column's letters into the state, kept per column for the next row.
void ColumnLetters(LineState& state, uint32_t col) {
    char text[8];
    char* first = text + sizeof text;
    for (uint64_t c = uint64_t(col) + 1; c > 0; c = (c - 1) / 26)
        *--first = char('A' + (c - 1) % 26);
    state.lettersLength = size_t(text + sizeof text - first);
    std::memcpy(state.letters, first, state.lettersLength);
    state.lettersCol = col;
    if (col < 18278) { // three letters at most
        if (col >= state.columns.size())
            state.columns.resize(col + 1, std::array<char, 4>{});
        std::memcpy(state.columns[col].data(), first, state.lettersLength);
        state.columns[col][3] = char(state.lettersLength);
    }
}

void RowDigits(LineState& state, uint32_t row) {
    state.digitsLength = size_t(
        std::to_chars(state.digits, state.digits + sizeof state.digits, uint64_t(row) + 1).ptr -
        state.digits);
    state.digitsRow = row;
}

/// Brings the state's column letters and row digits to the cell's (once a cell: inlined).
[[gnu::always_inline]] inline void AddressText(LineState& state, uint32_t col, uint32_t row) {
    if (col != state.lettersCol) {
        if (col < state.columns.size() && state.columns[col][0] != 0) {
            std::memcpy(state.letters, state.columns[col].data(), 4);
            state.lettersLength = size_t(state.columns[col][3]);
            state.lettersCol = col;
        } else {
            ColumnLetters(state, col);
        }
    }
    if (row != state.digitsRow)
        RowDigits(state, row);
}

void AppendAddress(std::string* out, LineState& state, uint32_t col, uint32_t row) {
    AddressText(state, col, row);
    out->append(state.letters, state.lettersLength);
    out->append(state.digits, state.digitsLength);
}

/// Appends the kind, a tab and the value in full: numbers in the shortest form that reads back
/// exactly, errors by name, booleans as TRUE and FALSE. False (nothing appended) for an empty
/// value.
bool AppendKindAndValue(std::string* out, const xls_value_t* value) {
    const xls_basic_value_t* b = nullptr;
    if (xls_basic_value(value, &b) != kResultOk || !b)
        return false;
    // An array formula's cell shows the array's first element.
    if (b->kind == XLS_BASIC_ARRAY)
        b = b->array.rows > 0 && b->array.columns > 0 && b->array.elements ? &b->array.elements[0]
                                                                           : nullptr;
    if (!b)
        return false;
    switch (b->kind) {
    case XLS_BASIC_INTEGER: {
        out->append("number\t");
        char digits[24];
        out->append(digits, std::to_chars(digits, digits + sizeof digits, b->integer).ptr);
        return true;
    }
    case XLS_BASIC_DOUBLE:
        out->append("number\t");
        SheetAppendNumber(out, b->number);
        return true;
    case XLS_BASIC_STRING:
        out->append("text\t");
        AppendShown(out, b->string);
        return true;
    case XLS_BASIC_ERROR:
        out->append("error\t");
        AppendShown(out, xls_error_str(biff_error_t(b->error), nullptr));
        return true;
    case XLS_BASIC_BOOL:
        out->append(b->boolean ? "boolean\tTRUE" : "boolean\tFALSE");
        return true;
    default:
        return false;
    }
}

/// A formula's line ends with a tab, its formula-bar text and the line feed. On failure the
/// line (from `start`) is taken back.
ResultCode FormulaBarText(gdw_file* handle, xls_sheet_t* sheet, LineState& state,
                          const xls_value_t* value, const uint16_t* format, uint32_t col,
                          uint32_t row, size_t start, std::string* out) {
    if (value->kind == XLS_VALUE_FORMULA && !(value->formula.expr.flags & XLS_EXPR_UNPARSED)) {
        // A parsed formula's text is its rendering (what xls_create_formula_bar_str gives),
        // here into one builder for all the sheet's formulas.
        ucs2_str_builder* b = &state.formula.b;
        ResultCode rc = b->buffer ? kResultOk : ucs2_str_builder_init(b);
        if (rc == kResultOk) {
            b->length = 0;
            rc = xls_expr_append_input_str(b, sheet, int32_t(row), int32_t(col),
                                           &value->formula.expr, handle->locale);
        }
        if (rc == kResultOk)
            rc = ucs2_str_builder_reserve_min(b, 1);
        if (rc != kResultOk) {
            out->resize(start);
            return rc;
        }
        b->buffer[b->length] = 0;
        out->push_back('\t');
        AppendShown(out, b->buffer);
        out->push_back('\n');
        return kResultOk;
    }
    xls_formula_bar_params bar{};
    bar.sheet = sheet;
    bar.row = int32_t(row);
    bar.col = int32_t(col);
    bar.value = value;
    bar.format = format;
    bar.locale = handle->locale;
    bar.flags = xls_1904_dates(handle->workbook) ? uint32_t(XLS_BAR_1904) : 0u;
    if (const ResultCode rc = xls_create_formula_bar_str(&bar, false)) {
        out->resize(start);
        return rc;
    }
    FreeText formula{bar.text};
    out->push_back('\t');
    AppendShown(out, formula.text);
    out->push_back('\n');
    return kResultOk;
}

/// Room for the quick line: the name, the address, the kind, the value and its display text,
/// and the slack of the fixed-size copies.
constexpr size_t kQuickLine = LineState::kQuickName + 160;

/// The line of a number under General in its fixed range (most cells of most sheets) put
/// together in `line` in one go: the name, tab, address, kind, value and display text, and the
/// line feed unless a formula's text follows. Its length, or 0 when the cell needs the general
/// way.
size_t QuickNumberLine(LineState& state, const xls_value_t* value, uint32_t col, uint32_t row,
                       char (&line)[kQuickLine]) {
    if (!state.general || !state.point || !state.quickName)
        return 0;
    const xls_basic_value_t* b = nullptr;
    if (xls_basic_value(value, &b) != kResultOk)
        return 0;
    // The full value's text, and the display text: the same text unless `shown` says otherwise.
    char text[32];
    size_t n = 0;
    char fixed[40];
    char* shown = text;
    size_t shownLength = 0;
    if (b->kind == XLS_BASIC_DOUBLE) {
        // General writes 0 and magnitudes from 1E-9 up to 1E11 in fixed form; the rest takes
        // the general way.
        const double v = b->number;
        const double magnitude = std::fabs(v);
        if (!(v == 0 || (magnitude >= 1e-9 && magnitude < 1e11)))
            return 0;
        n = SheetShortNumber(v, text);
        // Below 2^23 an ulp is under 1E-9, so the shortest decimal of six places at most is
        // also the value rounded to nine places: General's fixed form, trailing zeros off.
        // (Zero is left out: General shows -0 as 0.)
        if (n != 0 && v != 0 && magnitude < 8388608.0) {
            shownLength = n;
        } else {
            if (n == 0)
                n = size_t(std::to_chars(text, text + sizeof text, v).ptr - text);
            shown = fixed;
            shownLength = xls_nf_fixed_trimmed(v, 9, fixed);
        }
    } else if (b->kind == XLS_BASIC_INTEGER) {
        // General's fixed form of an integer (32 bits: below 1E11) is its digits.
        n = size_t(std::to_chars(text, text + sizeof text, b->integer).ptr - text);
        shownLength = n;
    }
    if (n == 0 || shownLength == 0)
        return 0;
    AddressText(state, col, row);
    char* p = line;
    std::memcpy(p, state.name, LineState::kQuickName);
    p += state.quickName;
    *p++ = '\t';
    std::memcpy(p, state.letters, sizeof state.letters);
    p += state.lettersLength;
    std::memcpy(p, state.digits, sizeof state.digits);
    p += state.digitsLength;
    std::memcpy(p, "\tnumber\t", 8);
    p += 8;
    std::memcpy(p, text, sizeof text);
    p += n;
    *p++ = '\t';
    if (state.point != '.') {
        if (char* dot = static_cast<char*>(std::memchr(shown, '.', shownLength)))
            *dot = state.point;
    }
    std::memcpy(p, shown, 32);
    p += shownLength;
    if (value->kind != XLS_VALUE_FORMULA)
        *p++ = '\n';
    return size_t(p - line);
}

/// The number format a read through the memo found for a stored cell of this sheet with this
/// XF index (the memo's slot for the index holds it), or null. A line needs no more of the
/// cell than its format and value, so a format met before needs no read.
const uint16_t* MemoFormat(const xls_read_memo& memo, const xls_sheet_t* sheet, uint16_t xf) {
    const uint32_t slot = xf % xls_read_memo::kSlots;
    return memo.sheet == sheet && memo.key[slot] == uint32_t(xf) + 1 ? memo.format_text[slot]
                                                                     : nullptr;
}

/// The cell's line, or nothing for a cell without a value. The display and formula-bar texts
/// are the ones gdw_get_cell_value and gdw_get_cell_contents give for the cell when active.
/// The line is built in place at the end of `out`: a cell without a value takes it back.
/// `cell` is held in memory by the caller (its own pin, or that of the first cell of its run).
ResultCode CellLine(gdw_file* handle, xls_sheet_t* sheet, LineState& state, xls_cell_t* cell,
                    uint32_t col, uint32_t row, std::string* out) {
    if (!cell)
        return kResultOk;
    // The value is the held cell's. A format met before on the sheet comes from the memo
    // without a read; a read takes a pin of the cell for its length.
    const uint16_t* format = MemoFormat(state.memo, sheet, cell->xf);
    if (!format) {
        if (!gdw_cell_pin(cell))
            return kErrFailed;
        const auto_value_t held(cell);
        xls_read_cell_info& info = state.info;
        info.flags = XLS_READ_FORMAT;
        OSTX_TRY(xls_read_stored_cell(sheet, held, col, row, &info, handle->locale, &state.memo));
        if (!(info.flags & XLS_READ_EXISTS))
            return kResultOk;
        format = info.format_text;
    }
    const xls_value_t* value = &cell->value;
    if (format != state.format) {
        state.format = format;
        state.general = xls_nf_is_general(format);
    }
    const size_t start = out->size();
    char line[kQuickLine];
    if (const size_t n = QuickNumberLine(state, value, col, row, line)) {
        out->append(line, n);
        if (value->kind != XLS_VALUE_FORMULA)
            return kResultOk;
        return FormulaBarText(handle, sheet, state, value, format, col, row, start, out);
    }
    out->append(state.sheetName);
    out->push_back('\t');
    AppendAddress(out, state, col, row);
    out->push_back('\t');
    if (!AppendKindAndValue(out, value)) {
        // A formula is a non-empty cell even when its result is empty.
        if (value->kind != XLS_VALUE_FORMULA) {
            out->resize(start);
            return kResultOk;
        }
        out->append("empty\t");
    }
    out->push_back('\t');
    {
        xls_format_cell_params shown{};
        shown.value = value;
        shown.format = format;
        shown.flags = xls_1904_dates(handle->workbook) ? 1 : 0;
        shown.locale = handle->locale;
        uint16_t number[kXlsDisplayTextUnits + 1];
        if (xls_format_number_cell(&shown, number) >= 0) {
            AppendShown(out, number);
        } else {
            if (const ResultCode rc = xls_format_cell(&shown)) {
                out->resize(start);
                return rc;
            }
            FreeText display{shown.text};
            AppendShown(out, display.text);
        }
    }
    if (value->kind == XLS_VALUE_FORMULA)
        return FormulaBarText(handle, sheet, state, value, format, col, row, start, out);
    out->push_back('\n');
    return kResultOk;
}

struct Area {
    uint32_t c0 = 0, r0 = 0, c1 = UINT32_MAX, r1 = UINT32_MAX;
    bool Holds(uint32_t c, uint32_t r) const { return c >= c0 && c <= c1 && r >= r0 && r <= r1; }
    bool Whole() const { return c0 == 0 && r0 == 0 && c1 == UINT32_MAX && r1 == UINT32_MAX; }
};

/// Lines are handed to standard output in pieces of about this size, so that the listing of a
/// large sheet holds a piece rather than the sheet's whole text (39 MB for a million cells).
constexpr size_t kListingPiece = 64 * 1024;

/// Every shown worksheet's cells in the area, row by row, written out as they are listed.
int Cells(SheetBook& book, const Area& area, ByteSink* sink) {
    gdw_file* handle = book.handle;
    uint32_t count = 0;
    if (const ResultCode rc = gdw_get_sheet_count(handle, &count))
        return SheetFail(book.path, rc);
    for (uint32_t screen = 0; screen < count; ++screen) {
        bool chart = false;
        if (const ResultCode rc = gdw_chart_is_chart_sheet(handle, int32_t(screen), &chart))
            return SheetFail(book.path, rc);
        if (chart)
            continue;
        uint32_t index = 0;
        if (const ResultCode rc = gdw_file_get_wb_sheet_index(handle, int32_t(screen), &index))
            return SheetFail(book.path, rc);
        LineState state;
        state.sheetName = EscapeName(SheetTitle(handle, int32_t(screen)));
        if (state.sheetName.size() <= LineState::kQuickName) {
            std::memcpy(state.name, state.sheetName.data(), state.sheetName.size());
            state.quickName = state.sheetName.size();
        }
        const std::string& name = state.sheetName;
        std::string out;
        out.reserve(kListingPiece + 4096);
        {
            GdwCallScope scope(handle);
            const uint16_t point = handle->locale && handle->locale->decimal_char
                                       ? handle->locale->decimal_char
                                       : uint16_t('.');
            state.point = point >= 0x20 && point < 0x7F && point != '\\' ? char(point) : 0;
            xls_sheet_t* sheet = xls_sheet_handle(handle->workbook, int32_t(index));
            gdw_cell_cache_t* cells = xls_sheet_cell_info_array(sheet);
            const uint32_t stored = cells ? gdw_cell_cache_count(cells) : 0;
            // The store in order, each cell reached by its position: no search by column and
            // row, and each page read once.
            // Over the whole sheet the record's own column and row serve: the table of keys
            // is not asked as well.
            // The whole sheet goes a run of cells at a time (one reach of their page), each run
            // held by its first cell's pin.
            const bool whole = area.Whole();
            for (uint32_t position = 0; position < stored;) {
                uint32_t col = 0, row = 0;
                if (!whole && (!gdw_cell_cache_key_at(cells, position, &col, &row) ||
                               !area.Holds(col, row))) {
                    ++position;
                    continue;
                }
                ResultCode rc = kResultOk;
                uint32_t length = 0;
                const auto_value_t run(gdw_cell_cache_access_run(
                    cells, position, whole ? stored - position : 1, &length, &rc));
                uint32_t i = 0;
                for (; rc == kResultOk && i < length; ++i) {
                    xls_cell_t* cell = run.get() + i;
                    if (whole) {
                        col = cell->col;
                        row = cell->row;
                    }
                    rc = CellLine(handle, sheet, state, cell, col, row, &out);
                    // Written out line by line once the text is large enough: it stays within
                    // the room reserved for it.
                    if (rc == kResultOk && out.size() >= kListingPiece) {
                        if (!sink->Write(out))
                            return FailStdout(sink->Error());
                        out.clear();
                    }
                }
                if (rc) {
                    if (whole)
                        (void)gdw_cell_cache_key_at(cells, position + (i ? i - 1 : 0), &col, &row);
                    return SheetFail(book.path, rc, (name + "!" + SheetA1(col, row)).c_str());
                }
                position += length ? length : 1;
            }
        }
        if (!sink->Write(out))
            return FailStdout(sink->Error());
    }
    return 0;
}

} // namespace

int RunSheetCells(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}}, &problem))
        return FailUsage(kCellsUsage, problem);
    if (args.empty())
        return FailUsage(kCellsUsage, "sheet cells needs FILE");
    // A last argument that reads as a range and names no file is the range.
    Area area;
    struct stat st {};
    if (args.size() >= 2 && ::stat(args.back().c_str(), &st) != 0 &&
        SheetParseRange(args.back(), &area.c0, &area.r0, &area.c1, &area.r1))
        args.pop_back();
    const std::string password = options.Value("--password");
    ByteSink sink;
    const int status = ForEachFile(args, &sink, [&](const std::string& path) {
        SheetBook book;
        if (const int failed = book.Create(""))
            return failed;
        // Nothing is drawn: the engine loads no fonts and makes no canvas for a listing.
        if (const ResultCode rc = gdw_file_set_screenless(book.handle, true))
            return SheetFail(path, rc);
        if (const int failed = book.Open(path, options.Has("--password") ? &password : nullptr))
            return failed;
        return Cells(book, area, &sink);
    });
    return sink.Failed() ? 1 : status;
}
