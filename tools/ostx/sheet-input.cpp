// ostx sheet input TEXT: what typing TEXT into a cell gives (value, implied format, flags; for a
// formula its formula-bar text), or the parser's error code and span; with --cases, for each
// text of a file.
#include <errno.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "sheet-cases.h"
#include "sheet-text.h"
#include "sheet/core/base/engine-clock.h"
#include "sheet/core/base/localization-loader.h"
#include "sheet/core/base/number-format.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-workbook.h"

namespace {

// One text goes through the engine's cell-entry parser, xls_autoformat_edit_string, and the
// outcome is printed as key and value lines. RunSheetInput first lets RunSheetCases take over a
// batch, which calls back into RunSheetInput. Otherwise it sets up what the parser needs, in
// order: cell position, locale, clock and a one-sheet workbook. The holders release the workbook,
// the locale strings and the result on whichever return is taken, in the reverse order of their
// declaration, so the result goes before the workbook and the workbook before the locale.
constexpr const char kInputUsage[] = "sheet input";

// Maps a number format category to the word printed after "category"; a value without a case of
// its own prints as "custom".
const char* CategoryName(uint32_t category) {
    switch (category) {
    case kNfGeneral:
        return "general";
    case kNfNumber:
        return "number";
    case kNfCurrency:
        return "currency";
    case kNfDate:
        return "date";
    case kNfTime:
        return "time";
    case kNfPercent:
        return "percent";
    case kNfScientific:
        return "scientific";
    case kNfText:
        return "text";
    default:
        return "custom";
    }
}

// Reads the pointer when it is destroyed, not when it is made, so the workbook that xls_wb_create
// stores in it later is closed on every return after that.
struct WorkbookHolder {
    xls_file* wb = nullptr;
    ~WorkbookHolder() { xls_close(wb); }
};

// Points to a locale it does not own. It must be declared after that locale, so that it is
// destroyed first and frees the strings while the struct still exists.
struct LocaleHolder {
    xls_locale* locale;
    ~LocaleHolder() { xls_free_locale_strings(locale); }
};

} // namespace

int RunSheetInput(Args& args) {
    // A value here means the batch form has handled the call and holds the exit status. An empty
    // result means this is a single text and the work goes on below.
    if (const auto batch = RunSheetCases(args, kInputUsage, RunSheetInput))
        return *batch;
    Options options;
    std::string problem;
    if (!options.Parse(args,
                       {{"--cell", true},
                        {"--format", true},
                        {"--locale", true},
                        {"--strings", true},
                        {"--1904", false},
                        {"--today", true}},
                       &problem))
        return FailUsage(kInputUsage, problem);
    if (args.size() != 1)
        return FailUsage(kInputUsage, "sheet input needs TEXT");
    // The units end with a zero, which is why lengths are taken as size() - 1 further down: "1/2"
    // gives four units and a length of 3.
    std::vector<uint16_t> text;
    if (!SheetTextUnits(args[0], &text))
        return FailUsage(kInputUsage, "the text is not UTF-8 of the Basic Multilingual Plane");

    // Without --cell the text is typed into column 0, row 0.
    int32_t col = 0, row = 0;
    if (options.Has("--cell")) {
        std::vector<uint16_t> cell;
        if (!SheetTextUnits(options.Value("--cell"), &cell))
            return FailUsage(kInputUsage, "--cell is not UTF-8 text");
        xls_reference ref;
        int32_t consumed = 0;
        bool isRef = false;
        if (const ResultCode rc =
                xls_parse_reference(nullptr, cell.data(), -1, &consumed, &isRef, &ref))
            return FailCode("--cell", rc);
        // The reference must use up the whole text and be neither a range nor tied to a sheet. If
        // the parser stops after 2 units of a 3-unit text, the option is refused, since the rest
        // would be dropped silently.
        const bool single = isRef && ref.kind == XLS_REF_NO_SHEET && !ref.range &&
                            consumed == int32_t(cell.size() - 1);
        // The position is copied out before the reference is freed, and the verdict is acted on
        // after that, so the accepted and the refused case share the one release.
        col = ref.first.col;
        row = ref.first.row;
        xls_free_reference(&ref);
        if (!single)
            return FailUsage(kInputUsage, "--cell needs one cell such as B7");
    }

    xls_locale locale{};
    LocaleHolder localeHolder{&locale};
    int type = 0;
    if (options.Has("--locale")) {
        const std::string value = options.Value("--locale");
        if (!ParseNumber(value.data(), value.data() + value.size(), 0, 9, &type))
            return FailUsage(kInputUsage, "locale type '" + value + "' is not one of 0 to 9");
    }
    // The formats of the locale type are set up in any case, type 0 being the default; --strings
    // then adds the strings of a file to the same locale.
    if (const ResultCode rc = xls_init_locale_formats(&locale, ost_locale_type_t(type)))
        return FailCode("locale", rc);
    if (options.Has("--strings")) {
        const std::string path = options.Value("--strings");
        if (int status = CheckInputFile(path))
            return status;
        DXmlLocalizationLoader loader;
        if (const ResultCode rc = loader.Init(path.c_str()))
            return FailCode(path, rc);
        if (const ResultCode rc = xls_init_locale_strings(&locale, &loader))
            return FailCode(path, rc);
    }

    if (options.Has("--today")) {
        const std::string day = options.Value("--today");
        int y = 0, m = 0, d = 0;
        // The length is tested first, so the fixed positions after it are within the string. Each
        // field is then parsed by its own slice and range.
        const bool shaped = day.size() == 10 && day[4] == '-' && day[7] == '-' &&
                            ParseNumber(day.data(), day.data() + 4, 1900, 9999, &y) &&
                            ParseNumber(day.data() + 5, day.data() + 7, 1, 12, &m) &&
                            ParseNumber(day.data() + 8, day.data() + 10, 1, 31, &d);
        if (!shaped)
            return FailUsage(kInputUsage, "--today needs YYYY-MM-DD");
        struct tm moment {};
        // struct tm counts years from 1900 and months from 0, so 2024-03-05 becomes 124, 2 and 5.
        // The time fields stay zero, which is midnight.
        moment.tm_year = y - 1900;
        moment.tm_mon = m - 1;
        moment.tm_mday = d;
        xls_clock_set(&moment);
    }

    // A workbook of one sheet, so that the date system and sheet prefixes have a home.
    xls_pool pool{};
    (void)gdw_os_get_mem(&pool.mem); // always succeeds
    WorkbookHolder book;
    if (const ResultCode rc = xls_wb_create(&pool, &book.wb))
        return FailCode("workbook", rc);
    // Has to be set before the text is parsed, because the parser reaches the workbook only
    // through the sheet it is given.
    book.wb->dates_1904 = options.Has("--1904") ? 1 : 0;
    static const uint16_t kSheetName[] = {'S', 'h', 'e', 'e', 't', '1', 0};
    xls_sheet_t* sheet = nullptr;
    if (const ResultCode rc = xls_wb_add_sheet(book.wb, kSheetName, &sheet))
        return FailCode("workbook", rc);

    std::vector<uint16_t> format;
    if (options.Has("--format") && !SheetTextUnits(options.Value("--format"), &format))
        return FailUsage(kInputUsage, "--format is not UTF-8 text");

    // Without a format the parser gets null. The text length leaves out the closing zero.
    xls_autoformat_result result;
    const ResultCode rc = xls_autoformat_edit_string(
        sheet, col, row, format.empty() ? nullptr : format.data(), text.data(),
        int32_t(text.size() - 1), &locale, &result, nullptr);
    // Two kinds of failure are kept apart: a result code means the call itself failed and ends the
    // command with an error, while result.error below is a finding about the text, printed as a
    // normal line with exit status 0.
    if (rc != kResultOk)
        return FailCode("input", rc);
    // Made only once the call has succeeded. The result must live to the end, because the formula
    // bar call below gets pointers to its value and format.
    struct ResultHolder {
        xls_autoformat_result* r;
        ~ResultHolder() { xls_autoformat_result_free(r); }
    } resultHolder{&result};

    std::string out;
    if (result.error.code != 0) {
        out = "error\t" + std::to_string(result.error.code) + "\t" +
              std::to_string(result.error.start) + "\t" + std::to_string(result.error.end) + "\n";
    } else {
        const xls_value_t& v = result.value;
        std::string kind, value;
        if (v.kind == XLS_VALUE_FORMULA) {
            kind = "formula";
        } else {
            const xls_basic_value_t& b = v.basic;
            char number[40];
            switch (b.kind) {
            case XLS_BASIC_EMPTY:
                kind = "empty";
                break;
            case XLS_BASIC_INTEGER:
                kind = "integer";
                value = std::to_string(b.integer);
                break;
            case XLS_BASIC_DOUBLE:
                kind = "number";
                // 17 significant digits are enough to read the same double back, so 0.1 prints as
                // 0.10000000000000001. The longest such text has 24 characters and fits the
                // buffer.
                std::snprintf(number, sizeof number, "%.17g", b.number);
                value = number;
                break;
            case XLS_BASIC_STRING:
                kind = "text";
                value = SheetTextUtf8(b.string);
                break;
            case XLS_BASIC_BOOL:
                kind = "boolean";
                value = b.boolean ? "TRUE" : "FALSE";
                break;
            case XLS_BASIC_ERROR:
                kind = "error";
                value = SheetTextUtf8(xls_error_str(biff_error_t(b.error), &locale));
                break;
            default:
                kind = "other";
            }
        }
        // The result carries a format string but no category, so the string is parsed again to
        // find one.
        xls_nf_parser parser;
        parser.init(result.format, &locale);
        out = "kind\t" + kind + "\n";
        // A formula has no value line; its text follows as the last line instead.
        if (v.kind != XLS_VALUE_FORMULA)
            out += "value\t" + value + "\n";
        out += "format\t" + SheetTextUtf8(result.format) + "\n";
        out += std::string("category\t") + CategoryName(parser.initial.category) + "\n";
        out += "flags\t" + std::to_string(result.flags) + "\n";
        if (v.kind == XLS_VALUE_FORMULA) {
            xls_formula_bar_params bar{};
            bar.sheet = sheet;
            bar.row = row;
            bar.col = col;
            bar.value = &v;
            bar.format = result.format;
            bar.locale = &locale;
            // The date system is handed over a second time as a flag of the call, taken from the
            // workbook so that the two agree.
            bar.flags = book.wb->dates_1904 ? uint32_t(XLS_BAR_1904) : 0u;
            if (const ResultCode barRc = xls_create_formula_bar_str(&bar, false))
                return FailCode("formula bar", barRc);
            out += "formula\t" + SheetTextUtf8(bar.text) + "\n";
            // The text was allocated for this caller and is released with free once it has been
            // copied into the output.
            std::free(bar.text);
        }
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
        return FailStdout(errno);
    return 0;
}
