// ostx sheet eval CELL=TEXT...: types each text into its cell of a new workbook (typed input,
// then the cell write, with recalculation) and prints for each shown cell its address, display
// text, formula-bar text and number format, tab-separated. With --png the workbook's first
// screen is drawn by the grid renderer into a PNG file.
#include <errno.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "commands.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "sheet-text.h"
#include "sheet/core/base/engine-clock.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/grid-draw-params.h"
#include "sheet/engine/grid-table.h"

namespace {

// Options and cell texts are checked first, then one session with a new workbook is set up, and
// the command passes through it in fixed stages: type, show, draw, print. Helpers that talk to the
// engine return a ResultCode, which the command turns into an exit status, while the drawing step
// returns an exit status itself. Output lines gather in one string that is written last, so a hard
// failure on the way leaves standard output without partial results. A text that does not parse
// and a refused write are ordinary results: they become lines and set status 1, and the run goes
// on.
constexpr const char kEvalUsage[] = "sheet eval";
// Output lines: CELL, display text, formula-bar text, number format (and with --values the
// value in full: numbers in the shortest form that reads back exactly, texts as they are, errors
// and booleans as their texts); a text that does not parse
// gives CELL "error" CODE START END, a refused write CELL "refused" CODE (exit status 1).

std::string EvalAddress(uint32_t col, uint32_t row) {
    // Column letters have no zero digit, so the loop takes one off before each division. Column 27
    // starts as c = 28: 27 % 26 gives B, then c = 27 / 26 = 1 gives A, which makes AB. Row 0
    // prints as 1.
    std::string letters;
    for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

/// A cell or a range without a sheet: its corners.
bool EvalRange(const std::string& text, uint32_t* c0, uint32_t* r0, uint32_t* c1, uint32_t* r1) {
    std::vector<uint16_t> units;
    // The converted units end in a terminator that counts in the size, so fewer than two units
    // means an empty text.
    if (!SheetTextUnits(text, &units) || units.size() < 2)
        return false;
    xls_reference ref;
    int32_t consumed = 0;
    bool isRef = false;
    const ResultCode rc = xls_parse_reference(nullptr, units.data(), -1, &consumed, &isRef, &ref);
    // The parser may stop early, so the reference counts only if it used up all units before the
    // terminator. A reference that names a sheet is turned down as well.
    const bool ok = rc == kResultOk && isRef && ref.kind == XLS_REF_NO_SHEET &&
                    consumed == int32_t(units.size() - 1);
    if (ok) {
        // A single cell serves as its own last corner. The corners are then sorted per axis, so
        // B3:A1 and A3:B1 both give columns 0 to 1 and rows 0 to 2. On failure the outputs stay as
        // the caller left them.
        const xls_reference_cell last = ref.range ? ref.last : ref.first;
        *c0 = ref.first.col < last.col ? ref.first.col : last.col;
        *c1 = ref.first.col < last.col ? last.col : ref.first.col;
        *r0 = ref.first.row < last.row ? ref.first.row : last.row;
        *r1 = ref.first.row < last.row ? last.row : ref.first.row;
    }
    // Reached on success and failure alike, which is why the result is kept in ok instead of being
    // returned earlier.
    xls_free_reference(&ref);
    return ok;
}

/// The handle over its own scratch folder, which holds the cell store's swap file: closed and
/// removed on every way out, the folder also on INT, TERM and HUP.
struct EvalSession {
    CommandFolder folder;
    gdw_file* handle = nullptr;
    ~EvalSession() { gdw_release_file_instance(&handle); } // before the folder goes
};

// Both numbers count from zero: {0, 0} is A1.
struct EvalCell {
    uint32_t col, row;
};

/// A cell's value in full, without a locale: what a check against another program reads.
std::string EvalValue(const xls_value_t* value) {
    // b points into the value and is not freed here, so the value must outlive the call.
    const xls_basic_value_t* b = nullptr;
    if (xls_basic_value(value, &b) != kResultOk || !b)
        return "";
    // An array is reduced to its first element, and one without rows, columns or elements gives an
    // empty text. The step is taken once, so an element that is itself an array falls to the
    // default case.
    if (b->kind == XLS_BASIC_ARRAY)
        b = b->array.rows > 0 && b->array.columns > 0 && b->array.elements ? &b->array.elements[0]
                                                                           : nullptr;
    if (!b)
        return "";
    char digits[32];
    switch (b->kind) {
    case XLS_BASIC_INTEGER:
        return std::to_string(b->integer);
    case XLS_BASIC_DOUBLE:
        // Without a precision, to_chars writes the shortest digits that read back to the same
        // double, so 0.1 stays 0.1. It adds no terminator, so the string is built up to the
        // returned end pointer. The longest such double takes 24 characters, which fits the 32
        // bytes.
        return std::string(digits, std::to_chars(digits, digits + sizeof digits, b->number).ptr);
    case XLS_BASIC_STRING:
        return b->string ? SheetTextUtf8(b->string) : "";
    case XLS_BASIC_ERROR:
        return SheetTextUtf8(xls_error_str(biff_error_t(b->error), nullptr));
    case XLS_BASIC_BOOL:
        return b->boolean ? "TRUE" : "FALSE";
    default:
        return "";
    }
}

/// One shown cell as a line: address, display text, formula-bar text, number format, and the
/// value in full when asked.
ResultCode EvalShow(gdw_file* handle, xls_sheet_t* sheet, EvalCell at, bool values,
                    std::string* line) {
    GdwCallScope scope(handle);
    xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT);
    OSTX_TRY(gdw_read_cell(sheet, at.col, at.row, &info, handle->locale));
    const bool dates1904 = gdw_wb_use_1904(handle->workbook);
    std::string display, bar;
    // A cell without a value skips both formatting calls and keeps empty display and bar texts,
    // yet its line still has the address, both empty columns and the format.
    if (info.value) {
        const xls_value_t* value = &info.value->value;
        xls_format_cell_params params{};
        params.value = value;
        params.format = info.format_text;
        params.flags = dates1904 ? 1 : 0;
        params.locale = handle->locale;
        OSTX_TRY(xls_format_cell(&params));
        // The formatter hands over a malloc'd text, so it is copied into the string before it is
        // freed. The formula-bar text below follows the same pattern.
        display = SheetTextUtf8(params.text);
        std::free(params.text);
        xls_formula_bar_params fb{};
        fb.sheet = sheet;
        fb.row = int32_t(at.row);
        fb.col = int32_t(at.col);
        fb.value = value;
        fb.format = info.format_text;
        fb.locale = handle->locale;
        // The bar text needs the date system the display text was made with, and the quote-prefix
        // mark that is stored on the cell instead of in its value.
        fb.flags =
            (dates1904 ? uint32_t(XLS_BAR_1904) : 0u) |
            ((info.value->flags & XLS_CELL_QUOTE_PREFIX) ? uint32_t(XLS_BAR_QUOTE_TEXT) : 0u);
        OSTX_TRY(xls_create_formula_bar_str(&fb, false));
        bar = SheetTextUtf8(fb.text);
        std::free(fb.text);
    }
    *line = EvalAddress(at.col, at.row) + "\t" + display + "\t" + bar + "\t" +
            SheetTextUtf8(info.format_text);
    // The tab is written even for a cell without a value, so with --values the column count is the
    // same on all lines.
    if (values) {
        line->push_back('\t');
        if (info.value)
            line->append(EvalValue(&info.value->value));
    }
    *line += "\n";
    return kResultOk;
}

/// Types text into a cell. *parseError receives the parser's line when the text does not parse.
ResultCode EvalType(gdw_file* handle, xls_sheet_t* sheet, EvalCell at,
                    const std::vector<uint16_t>& text, std::string* parseError) {
    GdwCallScope scope(handle);
    // Typing reads the text against the cell's current format.
    xls_read_cell_info current(XLS_READ_FORMAT);
    // The format has to be read before the parse, because it is an input to it.
    OSTX_TRY(gdw_read_cell(sheet, at.col, at.row, &current, handle->locale));
    xls_autoformat_result result;
    // The length passed leaves out the terminator that ends the vector.
    OSTX_TRY(xls_autoformat_edit_string(sheet, int32_t(at.col), int32_t(at.row),
                                        current.format_text, text.data(), int32_t(text.size() - 1),
                                        handle->locale, &result, nullptr));
    // Frees the parse result on all later returns, including the early one for a parse error.
    struct ResultHolder {
        xls_autoformat_result* r;
        ~ResultHolder() { xls_autoformat_result_free(r); }
    } holder{&result};
    // A text that does not parse is not a failed call: the cell is left unwritten and the function
    // returns kResultOk, so the caller must look at parseError as well as the return code.
    if (result.error.code != 0) {
        *parseError =
            EvalAddress(at.col, at.row) + "\terror\t" + std::to_string(result.error.code) + "\t" +
            std::to_string(result.error.start) + "\t" + std::to_string(result.error.end) + "\n";
        return kResultOk;
    }
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE;
    // Ownership moves from result to info. Emptying result.value keeps the holder from freeing
    // contents that now belong to info or to the write.
    info.value = result.value;
    xls_value_empty(&result.value); // the write takes it over
    if (result.flags & XLS_AUTOFORMAT_FORCED_TEXT)
        info.flags |= XLS_WRITE_QUOTE_PREFIX;
    // A format is written only if the parse produced one; otherwise the write carries no number
    // format. It stays part of result, which the holder frees after the write has returned.
    if (result.format) {
        info.flags |= XLS_WRITE_NUMFMT;
        info.numfmt = result.format;
    }
    const ResultCode rc = gdw_write_cell(sheet, at.col, at.row, &info, handle->locale);
    // Runs whether or not the write succeeded, so a refused value is released too.
    xls_free_value(&info.value); // what the write did not take
    return rc;
}

/// Width by height, each 1 to 8,192 pixels.
bool EvalSize(const std::string& text, int* width, int* height) {
    // For 640x480 the x is at index 3, so the first number is read from 640 and the second from
    // 480.
    const size_t x = text.find('x');
    return x != std::string::npos && ParseNumber(text.data(), text.data() + x, 1, 8192, width) &&
           ParseNumber(text.data() + x + 1, text.data() + text.size(), 1, 8192, height);
}

/// The first screen of the workbook through the grid renderer, written as a PNG file.
int EvalDraw(gdw_file* handle, const std::string& path, int width, int height, int zoom) {
    FontCanvas own;
    if (int status = own.Create())
        return status;
    DRect area{0, 0, width, height};
    // The setup calls form a chain: after the first failure the rest are skipped and rc keeps that
    // first code.
    ResultCode rc = own.canvas->SetCanvasSize(&area);
    if (rc == kResultOk)
        rc = own.canvas->Clear(DRGBValue{0, 255, 255, 255});
    if (rc == kResultOk)
        rc = own.canvas->SetTextAnchorPoint(kAnchorBaseline);
    if (rc != kResultOk)
        return FailCode(path, rc, nullptr, "cannot make the canvas");
    {
        GdwCallScope scope(handle);
        // A new workbook's sheets have no default sizes until a file gives them: draw them at
        // 15 points by 8 characters, as a sheet without size settings shows.
        const uint32_t count = gdw_sheet_count(handle->workbook);
        // This changes the open workbook itself, in sheets whose default is still zero. Row height
        // is in twentieths of a point, so 300 is 15 points.
        for (uint32_t i = 0; i < count; ++i) {
            gdw_xls_sheet_t* s = gdw_sheet(gdw_sheet_handle(handle->workbook, i));
            if (s && s->default_row_height == 0)
                s->default_row_height = 300;
            if (s && s->default_col_width == 0)
                s->default_col_width = 8;
        }
        GDWTable table(handle->locale);
        // The right and bottom edges are the last pixels, not the size: a width of 1024 gives
        // 1023.
        table.set_rect(0, 0, width - 1, height - 1);
        table.set_workbook(handle->workbook);
        gdw_draw_table_params_t params;
        params.table = &table;
        params.canvas = own.canvas;
        params.font_mgr = own.fonts;
        params.zoom = uint32_t(zoom);
        rc = gdw_draw_table(&params);
        // Detaches the workbook, which belongs to the handle, before the table is destroyed. The
        // draw result is checked after this block so that a failed draw also gets here.
        table.set_workbook(nullptr);
    }
    if (rc != kResultOk)
        return FailCode(path, rc, nullptr, "cannot draw the sheet");
    return own.SavePNG(path);
}

} // namespace

// Bad arguments return before the scratch folder and the workbook exist. After that, the session's
// destructor cleans up on each return.
int RunSheetEval(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args,
                       {{"--locale", true},
                        {"--strings", true},
                        {"--1904", false},
                        {"--today", true},
                        {"--show", true},
                        {"--png", true},
                        {"--size", true},
                        {"--zoom", true},
                        {"--values", false}},
                       &problem))
        return FailUsage(kEvalUsage, problem);
    if (args.empty())
        return FailUsage(kEvalUsage, "sheet eval needs CELL=TEXT");

    // The text keeps its terminator; EvalType takes it off the length.
    struct Typed {
        EvalCell at;
        std::vector<uint16_t> text;
    };
    std::vector<Typed> typed;
    for (const std::string& arg : args) {
        // The first equals sign separates cell from text, so A1==B1+1 types the formula =B1+1 into
        // A1.
        const size_t eq = arg.find('=');
        Typed t{};
        uint32_t c1 = 0, r1 = 0;
        // EvalRange also accepts ranges, so both corners must match: A1:B2=5 is refused because c1
        // is 1 while the first column is 0.
        if (eq == std::string::npos ||
            !EvalRange(arg.substr(0, eq), &t.at.col, &t.at.row, &c1, &r1) || c1 != t.at.col ||
            r1 != t.at.row)
            return FailUsage(kEvalUsage, "'" + arg + "' is not CELL=TEXT");
        if (!SheetTextUnits(arg.substr(eq + 1), &t.text))
            return FailUsage(kEvalUsage, "the text is not UTF-8 of the Basic Multilingual Plane");
        typed.push_back(std::move(t));
    }
    std::vector<EvalCell> shown;
    if (options.Has("--show")) {
        uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        if (!EvalRange(options.Value("--show"), &c0, &r0, &c1, &r1))
            return FailUsage(kEvalUsage, "--show needs a cell or range such as A1:B3");
        // The cast makes the product 64 bits wide; in 32 bits, 65,536 by 65,536 would wrap to 0
        // and pass. Exactly 100,000 cells are still allowed.
        if (uint64_t(c1 - c0 + 1) * (r1 - r0 + 1) > 100000)
            return FailUsage(kEvalUsage, "--show shows at most 100,000 cells");
        // Row by row: A1:B2 is shown as A1, B1, A2, B2.
        for (uint32_t r = r0; r <= r1; ++r)
            for (uint32_t c = c0; c <= c1; ++c)
                shown.push_back({c, r});
    } else {
        // Without --show, each typed cell is shown once, at its first place in the arguments. A1=1
        // B1=2 A1=3 gives A1 then B1, and A1 shows what the last typing left.
        for (const Typed& t : typed) {
            bool seen = false;
            for (const EvalCell& s : shown)
                seen = seen || (s.col == t.at.col && s.row == t.at.row);
            if (!seen)
                shown.push_back(t.at);
        }
    }

    int width = 1024, height = 768, zoom = 100;
    const std::string png = options.Value("--png");
    // An empty name is refused here because an empty png means no drawing in the checks below.
    if (options.Has("--png") && png.empty())
        return FailUsage(kEvalUsage, "--png needs a file name");
    if (options.Has("--size") && !EvalSize(options.Value("--size"), &width, &height))
        return FailUsage(kEvalUsage, "--size needs WIDTHxHEIGHT, each 1 to 8192");
    const std::string zoomText = options.Value("--zoom");
    if (options.Has("--zoom") &&
        !ParseNumber(zoomText.data(), zoomText.data() + zoomText.size(), 10, 400, &zoom))
        return FailUsage(kEvalUsage, "--zoom needs a percentage from 10 to 400");
    if ((options.Has("--size") || options.Has("--zoom")) && png.empty())
        return FailUsage(kEvalUsage, "--size and --zoom go with --png");
    if (!png.empty())
        if (int status = CheckOutputFile(png, {}))
            return status;

    int type = 0;
    if (options.Has("--locale")) {
        const std::string value = options.Value("--locale");
        if (!ParseNumber(value.data(), value.data() + value.size(), 0, 9, &type))
            return FailUsage(kEvalUsage, "locale type '" + value + "' is not one of 0 to 9");
    }
    if (options.Has("--today")) {
        const std::string day = options.Value("--today");
        int y = 0, m = 0, d = 0;
        // The length test comes first, so the fixed positions after it are within the text.
        const bool shaped = day.size() == 10 && day[4] == '-' && day[7] == '-' &&
                            ParseNumber(day.data(), day.data() + 4, 1900, 9999, &y) &&
                            ParseNumber(day.data() + 5, day.data() + 7, 1, 12, &m) &&
                            ParseNumber(day.data() + 8, day.data() + 10, 1, 31, &d);
        if (!shaped)
            return FailUsage(kEvalUsage, "--today needs YYYY-MM-DD");
        struct tm moment {};
        // struct tm counts years from 1900 and months from 0, so 2024-03-05 becomes 124, 2 and 5,
        // at midnight. The clock is set before any text is typed.
        moment.tm_year = y - 1900;
        moment.tm_mon = m - 1;
        moment.tm_mday = d;
        xls_clock_set(&moment);
    }

    EvalSession session;
    if (const ResultCode rc = session.folder.Create("sheet-eval"))
        return FailCode("scratch folder", rc);
    std::vector<uint16_t> folder;
    if (!SheetTextUnits(session.folder.path, &folder))
        return FailCode("scratch folder", kErrBadArgument);
    if (const ResultCode rc = gdw_get_file_instance(nullptr, folder.data(), &session.handle))
        return FailCode("handle", rc);
    gdw_file* handle = session.handle;
    if (const ResultCode rc = gdw_locale_set(handle, uint32_t(type)))
        return FailCode("locale", rc);
    if (options.Has("--strings")) {
        const std::string path = options.Value("--strings");
        if (int status = CheckInputFile(path))
            return status;
        std::vector<uint16_t> wide;
        if (!SheetTextUnits(path, &wide))
            return FailUsage(kEvalUsage, "--strings is not UTF-8 text");
        if (const ResultCode rc = gdw_locale_load_overlay_string_file(handle, wide.data()))
            return FailCode(path, rc);
    }
    if (const ResultCode rc = gdw_file_new_workbook(handle))
        return FailCode("workbook", rc);
    // Must come before typing: a date becomes a day number when it is typed, and the two date
    // systems lie 1,462 days apart, so a later switch would shift dates already stored.
    if (options.Has("--1904"))
        gdw_cache_wb_get(handle->workbook)->use_1904 = 1;
    xls_sheet_t* sheet = gdw_sheet_handle(handle->workbook, 0);

    std::string out;
    int status = 0;
    for (const Typed& t : typed) {
        std::string parseError;
        const ResultCode rc = EvalType(handle, sheet, t.at, t.text, &parseError);
        // These three codes concern one cell and become an output line. Other failures below end
        // the command, and the lines gathered so far are dropped.
        if (rc == kErrCircularReference || rc == kErrArrayFormulaCell || rc == kErrLockedCell) {
            // Refused writes leave the cell as it was; the others are still typed.
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", unsigned(rc));
            out += EvalAddress(t.at.col, t.at.row) + "\trefused\t" + code + "\n";
            status = 1;
            continue;
        }
        if (rc != kResultOk)
            return FailCode(EvalAddress(t.at.col, t.at.row), rc);
        if (!parseError.empty()) {
            out += parseError;
            status = 1;
        }
    }
    // Showing waits until all texts are typed, so a formula typed before the cells it refers to is
    // shown with their final contents.
    for (const EvalCell& at : shown) {
        std::string line;
        if (const ResultCode rc = EvalShow(handle, sheet, at, options.Has("--values"), &line))
            return FailCode(EvalAddress(at.col, at.row), rc);
        out += line;
    }
    // Drawing comes after the lines are built, since EvalDraw may change the sheets' default
    // sizes. If it fails, its status is returned and no lines are printed.
    if (!png.empty())
        if (int drawn = EvalDraw(handle, png, width, height, zoom))
            return drawn;
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
        return FailStdout(errno);
    return status;
}
