// ostx sheet: what the spreadsheet engine knows, printed for people and for comparison with
// other readers of the binary workbook format.
#include <errno.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "sheet-cases.h"
#include "sheet-text.h"
#include "sheet/core/base/format-print.h"
#include "sheet/core/base/func-table.h"
#include "sheet/core/base/localization-loader.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/xls-locale.h"

namespace {

// Prints what the spreadsheet engine knows: one verb lists the function table as tab-separated
// lines, another turns a number and a number format into display text. The formatting path has a
// fixed order: the value is parsed, a locale is set up, localized texts are optionally loaded into
// it, an optional width and font are read, and then the number is printed. Argument mistakes leave
// through FailUsage and engine errors through FailCode, both before the result line is written.
// The verb table at the end ties each name to its handler, and SheetVerbs hands that table out.
constexpr const char kUsage[] = "sheet";

/// A table name as UTF-8 (the names are ASCII; anything wider is written as "\uXXXX" so that a
/// damaged row shows rather than hides).
std::string NameText(const uint16_t* name) {
    std::string text;
    // A null name gives an empty field, so the other columns of the row keep their places.
    if (name == nullptr)
        return text;
    for (; *name != 0; ++name) {
        if (*name >= 0x20 && *name < 0x7F) {
            text += char(*name);
        } else {
            // Six characters and the terminator take seven bytes; a 16-bit unit never needs more
            // than four hex digits.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(*name));
            text += escaped;
        }
    }
    return text;
}

/// One line per function number: number, name, fewest and most arguments, flags, result
/// class, argument classes, ignore-for-circular; tab-separated. A missing class is an empty
/// field.
int Funcs() {
    for (int number = 0; number < xls_func_table_count; ++number) {
        // The index is the function number itself, so a row without a name is still printed;
        // skipping it would leave a gap in the numbers.
        const xls_func_entry_t& row = xls_func_table[number];
        std::string line = std::to_string(number) + '\t' + NameText(row.name) + '\t' +
                           std::to_string(row.min_args) + '\t' + std::to_string(row.max_args) +
                           '\t' + std::to_string(row.flags) + '\t';
        // A class of 0 means there is none. Appending it would put a NUL byte into the line.
        if (row.return_class != 0)
            line += char(row.return_class);
        line += '\t';
        if (row.arg_classes != nullptr)
            line += row.arg_classes;
        line += '\t' + std::to_string(unsigned(row.ignore_for_circular)) + '\n';
        // A short write ends the listing at once, and errno is passed on straight after the failed
        // call, before other calls can change it.
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size())
            return FailStdout(errno);
    }
    return 0;
}

/// The display text of VALUE through FORMAT, then a tab and #RRGGBB when the section chosen
/// has a colour.
int Format(const std::string& valueText, const std::string& formatText, const Options& options) {
    double value = 0;
    const char* end = valueText.data() + valueText.size();
    // from_chars ignores the process locale: it wants a full stop as the decimal point and takes
    // no leading space or plus sign. The whole text has to be used up, so "1e3" passes while "12x"
    // stops at the x and is refused.
    const auto parsed = std::from_chars(valueText.data(), end, value);
    if (valueText.empty() || parsed.ec != std::errc() || parsed.ptr != end)
        return FailUsage(kUsage, "'" + valueText + "' is not a number");
    // Zeroed first, because the guard below hands this object to xls_free_locale_strings on every
    // later return, also when no localization file was loaded.
    xls_locale locale{};
    if (options.Has("--locale")) {
        const std::string type = options.Value("--locale");
        int number = -1;
        const auto typeParsed = std::from_chars(type.data(), type.data() + type.size(), number);
        if (type.empty() || typeParsed.ec != std::errc() ||
            typeParsed.ptr != type.data() + type.size() || number < 0 || number > 9)
            return FailUsage(kUsage, "locale type '" + type + "' is not one of 0 to 9");
        // The range test comes before the cast, so no number outside 0 to 9 is ever turned into an
        // ost_locale_type_t.
        if (const ResultCode rc = xls_init_locale_formats(&locale, ost_locale_type_t(number)))
            return FailCode("locale", rc);
    } else if (const ResultCode rc = xls_init_locale_formats(&locale, OST_LOCALE_DEFAULT)) {
        return FailCode("locale", rc);
    }
    // The locale's texts (day and month names, error and boolean texts, currency texts, the
    // pickers' formats) from a localization file.
    struct LocaleStrings {
        // Borrowed. The locale is declared before the guard and locals are destroyed in reverse
        // order, so it still exists when the destructor runs.
        xls_locale* locale;
        // Covers every return after the guard, including usage errors and a loading step that
        // fails halfway, so those paths need no cleanup of their own.
        ~LocaleStrings() { xls_free_locale_strings(locale); }
    } strings{&locale};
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
    // Width 0 together with a null font is what the formatter gets when neither option is given;
    // this is why --width refuses 0.
    uint32_t width = 0;
    biff_font font{};
    std::vector<uint16_t> faceName;
    bool haveFont = false;
    // Comparing the two answers for inequality catches exactly the case where one option is given
    // without the other.
    if (options.Has("--width") != options.Has("--font"))
        return FailUsage(kUsage, "--width and --font go together");
    if (options.Has("--width")) {
        const std::string w = options.Value("--width");
        // Parsing into an unsigned type refuses a minus sign, and a number beyond 32 bits gives an
        // error code, so 0 is the one parsed value that needs its own test.
        const auto wp = std::from_chars(w.data(), w.data() + w.size(), width);
        if (w.empty() || wp.ec != std::errc() || wp.ptr != w.data() + w.size() || width == 0)
            return FailUsage(kUsage, "--width needs a positive whole number of pixels");
        // NAME,POINTS[,bold][,italic]
        std::vector<std::string> parts;
        std::string spec = options.Value("--font"), part;
        // The loop goes one step past the last character so that the final part is pushed without
        // a closing comma. "Arial,10,bold" gives three parts; "Arial,10," gives an empty third
        // part, which the style loop refuses.
        for (size_t i = 0; i <= spec.size(); ++i) {
            if (i == spec.size() || spec[i] == ',') {
                parts.push_back(part);
                part.clear();
            } else {
                part += spec[i];
            }
        }
        double points = 0;
        // With fewer than two parts there is nothing to parse, so pp gets an error result instead.
        // The test below looks at the number of parts first and therefore never reaches parts[1]
        // when it does not exist.
        const auto pp =
            parts.size() >= 2
                ? std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), points)
                : std::from_chars_result{nullptr, std::errc::invalid_argument};
        // The range is written as a negated pass so that NaN, which from_chars accepts as text,
        // fails too; testing for points <= 0 or points > 409 would let it through.
        if (parts.size() < 2 || parts[0].empty() || pp.ec != std::errc() ||
            pp.ptr != parts[1].data() + parts[1].size() || !(points > 0 && points <= 409))
            return FailUsage(kUsage, "--font needs NAME,POINTS[,bold][,italic]");
        // The height is in twentieths of a point, rounded to the nearest by the added half: 10.5
        // points give 210. The upper limit of 409 points gives 8180, which fits 16 bits easily.
        font.height = uint16_t(points * 20 + 0.5);
        font.weight = 400;
        // Styles may come in either order and may be repeated, since flags are only ever set. Bold
        // has to change both the flag and the weight, 400 to 700, so that the two agree.
        for (size_t k = 2; k < parts.size(); ++k) {
            if (parts[k] == "bold") {
                font.flags |= BIFF_FONT_BOLD;
                font.weight = 700;
            } else if (parts[k] == "italic") {
                font.flags |= BIFF_FONT_ITALIC;
            } else {
                return FailUsage(kUsage, "--font style '" + parts[k] + "' is not bold or italic");
            }
        }
        if (!SheetTextUnits(parts[0], &faceName))
            return FailUsage(kUsage, "the font name is not UTF-8 text");
        // The font only points into faceName. That vector is declared outside this block for this
        // reason and must not be changed or destroyed before the number has been printed.
        font.name = faceName.data();
        haveFont = true;
    }
    std::vector<uint16_t> format;
    if (!SheetTextUnits(formatText, &format))
        return FailUsage(kUsage, "the format is not UTF-8 text of the Basic Multilingual Plane");
    // One unit more than the longest result, for the terminator that the output loop stops at.
    uint16_t out[kXlsFormattedMax + 1];
    // Zeroed because extra is read below as the sign that a colour was chosen; while it is 0, no
    // colour column is written.
    DRGBValue colour{};
    // The length is not needed: out is terminated.
    (void)xls_print_formatted_number(value, options.Has("--1904"), width,
                                     haveFont ? &font : nullptr, &locale, format.data(), out,
                                     &colour);
    std::string line;
    // Each 16-bit unit is encoded by itself and needs at most three bytes. The encoder fills bytes
    // and returns their number while the arguments are evaluated, so append sees the finished
    // bytes.
    for (const uint16_t* p = out; *p != 0; ++p) {
        char bytes[4];
        line.append(bytes, encode_utf8_char(*p, bytes));
    }
    if (colour.extra != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "\t#%02X%02X%02X", colour.red, colour.green, colour.blue);
        line += hex;
    }
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size())
        return FailStdout(errno);
    return 0;
}

} // namespace

namespace {

constexpr const char kFormatUsage[] = "sheet format";

int RunSheetFuncs(Args& args) {
    if (!args.empty())
        return FailUsage("sheet funcs", "sheet funcs takes no arguments or options");
    return Funcs();
}

int RunSheetFormat(Args& args) {
    // RunSheetCases gets this very function to run for the cases of a file. A returned value is
    // the final status; without one, the call goes on as a single VALUE and FORMAT. This has to
    // come before Parse, whose option list does not include --cases.
    if (const auto batch = RunSheetCases(args, kFormatUsage, RunSheetFormat))
        return *batch;
    Options options;
    std::string problem;
    if (!options.Parse(args,
                       {{"--locale", true},
                        {"--strings", true},
                        {"--1904", false},
                        {"--width", true},
                        {"--font", true}},
                       &problem))
        return FailUsage(kFormatUsage, problem);
    // Parse has taken the options out of args by now, so what is left must be exactly the value
    // and the format.
    if (args.size() != 2)
        return FailUsage(kFormatUsage, "sheet format needs VALUE and FORMAT");
    return Format(args[0], args[1], options);
}

/// Every verb of ostx sheet, each given the arguments after its name; verbs live in files of
/// their own (sheet-*.cpp) and are declared in commands.h.
const Verb kSheetVerbs[] = {
    {"funcs", "", "the worksheet function table, one function number a line", RunSheetFuncs,
     nullptr},
    {"format",
     "(VALUE FORMAT | --cases FILE) [--locale TYPE] [--strings FILE.xml] [--1904] "
     "[--width PIXELS --font NAME,POINTS[,bold][,italic]]",
     "a number's display text through a number format, and its colour (--cases: for each "
     "VALUE<TAB>FORMAT line of FILE, - for standard input, each answer closed by "
     "end<TAB>STATUS)",
     RunSheetFormat, nullptr},
    {"ref", "TEXT", "what the reference reader makes of a text", RunSheetRef, nullptr},
    {"input",
     "(TEXT | --cases FILE) [--cell REF] [--format FORMAT] [--locale TYPE] [--strings FILE.xml] "
     "[--1904] [--today YYYY-MM-DD]",
     "what typing a text into a cell gives (--cases: for each line of FILE, - for standard "
     "input, each answer closed by end<TAB>STATUS)",
     RunSheetInput, nullptr},
    {"records", "FILE... [--password P]",
     "the workbook stream's records (decrypted when the workbook is): offset, type, length and "
     "substream depth, one a line",
     RunSheetRecords, nullptr},
    {"cfb", "", "the root storage's streams through the engine's own compound-file code",
     RunSheetCfb, SheetCfbVerbs},
    {"ptg", "", "BIFF8 formula tokens and formula text, both ways", RunSheetPtg, SheetPtgVerbs},
    {"eval",
     "[--locale TYPE] [--strings FILE.xml] [--1904] [--today YYYY-MM-DD] CELL=TEXT... "
     "[--show RANGE] [--values] [--png OUT.png [--size WxH] [--zoom Z]]",
     "texts typed into a new workbook's cells, shown after recalculation (--values: each "
     "cell's value in full beside; --png: the first screen drawn by the grid renderer)",
     RunSheetEval, nullptr},
    {"dump", "FILE... [--password P] [--formats] [--layout]",
     "what opening a binary workbook reads: sheets, names, date system, protection, "
     "encryption, counts of fonts, formats, XFs, styles and strings, each sheet's stream "
     "positions and row index, unsupported cells (--formats: each cell's effective format; "
     "--layout: rows, columns, panes, window and selection)",
     RunSheetDump, nullptr},
    {"parts", "FILE [--password P] [--plan]",
     "a package workbook's entries with the part type of each, then each sheet with its kind "
     "and part (--plan: the save plan of the workbook as opened, one part a line: name, kind, "
     "state, content type, writer)",
     RunSheetParts, nullptr},
    {"chart", "FILE [--sheet N] [--index I] [--password P]",
     "the charts as read into the chart model (both workbook forms): family, flags, gap and "
     "overlap, axes with scales and titles, series with their links' formula texts and cached "
     "values by role, titles and formats; --sheet picks a sheet (from 0), --index a chart of it "
     "(-1: a chart sheet's own)",
     RunSheetChart, nullptr},
    {"info", "FILE... [--password P]",
     "what the screen learns of a workbook opened through the module interface: each sheet "
     "with its kind, last used cell, largest address and name, frozen panes in pixels, the "
     "active sheet, the editing lock and the cells with functions the engine lacks",
     RunSheetInfo, nullptr},
    {"cells", "FILE... [RANGE] [--password P]",
     "every non-empty cell (of RANGE) after the open's recalculation, one a line: sheet, cell, "
     "kind, value in full (numbers in shortest round-trip form, errors by name), display text "
     "and a formula's formula-bar text; texts escaped",
     RunSheetCells, nullptr},
    {"render",
     "FILE OUT.png [--sheet N] [--dpi D] [--at X,Y] [--size WxH] [--times] [--password P] | "
     "--check FILE...",
     "the open (recalculation included) and one screen of a sheet drawn through the module "
     "interface into a PNG file (1024x768 at 72 dpi unless given; --times: each step's "
     "milliseconds and the peak memory on standard error); --check draws every sheet of each "
     "file and writes no picture",
     RunSheetRender, nullptr},
    {"find", "FILE TEXT [--case] [--whole] [--in-sheet] [--password P]",
     "the cells the interface's search finds, from the first sheet's top left cell (--in-sheet: "
     "the active sheet's only), one SHEET<TAB>CELL line each",
     RunSheetFind, nullptr},
    {"edit", "FILE [--password P] [--scratch DIR] [--times] STEP...",
     "a workbook opened through the module interface, then one interface call a step: sheet N, "
     "select REF, type TEXT, clear, copy, cut, paste, undo, redo, insert|delete rows|cols FIRST "
     "COUNT, insert-sheet N, delete-sheet N, rename N NAME, sort COL asc|desc, format "
     "ATTRIBUTE VALUE, hide|unhide rows|cols FIRST LAST, resize rows|cols LINE PIXELS, freeze "
     "CELL, unfreeze, save, save-as PATH, suspend (with --scratch), show, changed; save, save-as "
     "and suspend print the signature; --times: each step's milliseconds on standard error",
     RunSheetEdit, nullptr},
    {"unsuspend", "FILE ID:CHECKSUM --scratch DIR [--password P] [--times] [STEP...]",
     "a suspended workbook opened again from its journal in DIR, then the steps of sheet edit",
     RunSheetUnsuspend, nullptr},
    {"journal", "FILE...",
     "an edit journal's lines: byte offset, the record read back, its class (edit, clipboard, "
     "undo N, redo N) and the running balance; a line that does not read ends the listing",
     RunSheetJournal, nullptr},
};

} // namespace

std::span<const Verb> SheetVerbs() {
    // The table has static storage, so the span stays valid for the whole run.
    return kSheetVerbs;
}
