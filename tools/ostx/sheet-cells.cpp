// ostx sheet cells FILE [RANGE]: every non-empty cell of a workbook as the engine shows it after
// the open (recalculation included), one tab-separated line a cell: sheet name, address, kind,
// value in full, display text and, for a formula, its formula-bar text. Texts are escaped
// (EscapeName), so that a tab or line feed inside a cell cannot split its line.
#include <errno.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "sheet-book.h"
#include "sheet/core/cell-format.h"
#include "sheet/core/cell-text.h"
#include "sheet/core/utf8.h"
#include "sheet/core/wb-forms.h"
#include "sheet/core/xls-value.h"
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

/// The cell's line, or nothing for a cell without a value. The display and formula-bar texts
/// are the ones gdw_get_cell_value and gdw_get_cell_contents give for the cell when active.
/// The line is built in place at the end of `out`: a cell without a value takes it back.
ResultCode CellLine(gdw_file* handle, xls_sheet_t* sheet, const std::string& sheetName,
                    uint32_t col, uint32_t row, std::string* out) {
    xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT);
    OSTX_TRY(xls_read_cell(sheet, col, row, &info, handle->locale));
    if (!(info.flags & XLS_READ_EXISTS) || !info.value)
        return kResultOk;
    const xls_value_t* value = info.value.value();
    const size_t start = out->size();
    out->append(sheetName);
    out->push_back('\t');
    SheetAppendA1(out, col, row);
    out->push_back('\t');
    if (!AppendKindAndValue(out, value)) {
        // A formula is a non-empty cell even when its result is empty.
        if (value->kind != XLS_VALUE_FORMULA) {
            out->resize(start);
            return kResultOk;
        }
        out->append("empty\t");
    }
    const bool dates1904 = xls_1904_dates(handle->workbook);
    xls_format_cell_params shown{};
    shown.value = value;
    shown.format = info.format_text;
    shown.flags = dates1904 ? 1 : 0;
    shown.locale = handle->locale;
    out->push_back('\t');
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
    if (value->kind == XLS_VALUE_FORMULA) {
        xls_formula_bar_params bar{};
        bar.sheet = sheet;
        bar.row = int32_t(row);
        bar.col = int32_t(col);
        bar.value = value;
        bar.format = info.format_text;
        bar.locale = handle->locale;
        bar.flags = dates1904 ? uint32_t(XLS_BAR_1904) : 0u;
        if (const ResultCode rc = xls_create_formula_bar_str(&bar, false)) {
            out->resize(start);
            return rc;
        }
        FreeText formula{bar.text};
        out->push_back('\t');
        AppendShown(out, formula.text);
    }
    out->push_back('\n');
    return kResultOk;
}

struct Area {
    uint32_t c0 = 0, r0 = 0, c1 = UINT32_MAX, r1 = UINT32_MAX;
    bool Holds(uint32_t c, uint32_t r) const { return c >= c0 && c <= c1 && r >= r0 && r <= r1; }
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
        const std::string name = EscapeName(SheetTitle(handle, int32_t(screen)));
        std::string out;
        out.reserve(kListingPiece + 4096);
        {
            GdwCallScope scope(handle);
            xls_sheet_t* sheet = xls_sheet_handle(handle->workbook, int32_t(index));
            gdw_cell_cache_t* cells = xls_sheet_cell_info_array(sheet);
            const uint32_t stored = cells ? gdw_cell_cache_count(cells) : 0;
            for (uint32_t position = 0; position < stored; ++position) {
                uint32_t col = 0, row = 0;
                if (!gdw_cell_cache_key_at(cells, position, &col, &row) || !area.Holds(col, row))
                    continue;
                if (const ResultCode rc = CellLine(handle, sheet, name, col, row, &out))
                    return SheetFail(book.path, rc, (name + "!" + SheetA1(col, row)).c_str());
                if (out.size() >= kListingPiece) {
                    if (!sink->Write(out))
                        return FailStdout(sink->Error());
                    out.clear();
                }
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
        if (const int failed = book.Open(path, options.Has("--password") ? &password : nullptr))
            return failed;
        return Cells(book, area, &sink);
    });
    return sink.Failed() ? 1 : status;
}
