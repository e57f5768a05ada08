// Printed texts of many values through many formats, held against a table kept beside this
// file: any change of the printer's output, however small, shows here. The table lists chosen
// values in full; the rest and a wide sweep of generated values are held as one digest per
// format and setting.
// OSTX_WRITE_FORMAT_TABLE=1 writes the table from the printer as it stands (to regenerate it
// after an intended change of output).
#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sheet/core/base/format-print.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/xls-locale.h"
#include "utf16-text.h"

namespace test_format_print_table {

namespace {

const char* const kFormats[] = {
    "General",
    "@",
    "0",
    "0.00",
    "#,##0",
    "#,##0.00",
    "#,##0.00;[Red]-#,##0.00",
    "#,##0_);(#,##0)",
    "0%",
    "0.0%",
    "0.00%",
    "0.00E+00",
    "##0.0E+0",
    "0.000e-00",
    "0E+0",
    "0.00000000000000000000E+00",
    "# ?/?",
    "# ?\?/??", // "\?" keeps "??/" from reading as a trigraph
    "?/8",
    "# ?/16",
    "?/?",
    "0 ??\?/???",
    "d mmm yyyy h:mm",
    "[h]:mm:ss",
    "[h]:mm",
    "[mm]:ss",
    "[ss]",
    "m/d/yyyy",
    "M/D/YYYY",
    "h:mm AM/PM",
    "h:mm:ss a/p",
    "mm:ss.0",
    "h:mm:ss.000",
    "dddd, mmmm dd, yyyy",
    "ddd mmmmm yy",
    "yyyy-mm-dd hh:mm:ss",
    "hhh:m:s",
    "\"$\"#,##0.00;[Red]-\"$\"#,##0.00",
    "(###) ###-####",
    "000-00-0000",
    "00000",
    "???.??",
    "#.00",
    "#.##",
    "0.0#",
    "#",
    "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)",
    "[$\xE2\x82\xAC-407] #,##0.00",
    "0.00\" kg\"",
    "General\" units\"",
    "[Blue]0;[Red]-0",
    "[Green][>100]0;[<=100]0.00",
    "0.00;;",
    "0;@",
    "#,",
    "0,000.0",
    "#,##0.000000000000000000",
    "\\#0.0",
    "*-0.00",
    "0.0%%",
    "'pre'0'post'",
    "[Magenta]General;[Cyan]General",
};

/// Values chosen for the edges of each format: zero, signs, rounding ties, magnitudes at
/// General's switches, dates at the calendar's edges, and values no format can show.
const double kValues[] = {
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.5,
    0.1 + 0.2,
    1234.5,
    1234567.891,
    -1234567.891,
    0.125,
    42.0,
    2.5,
    2.9,
    0.3,
    40179.0,
    40179.5,
    60.0,
    0.75,
    1.5,
    12345.0,
    1e11,
    123456789012.0,
    1e-10,
    1e-9,
    99999.99999,
    0.999999999,
    0.9999999999,
    123456789012345678.0,
    1e15,
    99999999999.0,
    5551234567.0,
    2958465.999,
    2958466.0,
    1e250,
    1e300,
    -5.0,
    0.0001234,
    3.14159265358979,
    1.0 / 3,
    2.0 / 3,
    0.005,
    0.015,
    0.025,
    1.005,
    2.675,
    1e-300,
    4.9e-324,
    DBL_MAX,
    -DBL_MAX,
    4.35,
    123.456,
    1e21,
    1e22,
    9.995,
    0.045,
    1e100,
    1.23456789e-100,
    -0.00001,
    86399.99999,
    1.999999,
    59.9999999,
    2147483647.5,
    -2147483648.75,
    7.0 / 16,
    HUGE_VAL,
    -HUGE_VAL,
    NAN,
};

/// One printed value: its colour when set and its text (a run of kXlsFormattedMax '#' short).
std::string PrintLine(double value, const std::u16string& format, const xls_locale* locale,
                      bool date1904) {
    uint16_t out[kXlsFormattedMax + 1];
    DRGBValue colour{9, 9, 9, 9};
    const uint32_t n = xls_print_formatted_number(
        value, date1904, locale, reinterpret_cast<const uint16_t*>(format.c_str()), out, &colour);
    EXPECT_EQ(n, std::u16string(reinterpret_cast<const char16_t*>(out)).size());
    std::string text = Utf8(out);
    if (text == std::string(kXlsFormattedMax, '#'))
        text = "#*252";
    if (colour.extra == 0 && colour.red == 0 && colour.green == 0 && colour.blue == 0)
        return text;
    char head[32];
    std::snprintf(head, sizeof head, "[%u.%u.%u.%u]", colour.extra, colour.red, colour.green,
                  colour.blue);
    return head + text;
}

/// Generated values: mantissas of every length over exponents -15 to 22, both signs, and date
/// serials with times of day; the same sequence on every platform (no library distributions).
std::vector<double> SweepValues() {
    std::vector<double> values;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 11;
    };
    for (int i = 0; i < 3000; ++i) {
        const double unit = double(next()) / double(1ull << 53); // [0, 1)
        double v;
        switch (i % 4) {
        case 0:
            v = unit * std::pow(10.0, int(next() % 38) - 15);
            break;
        case 1:
            v = std::floor(unit * 1e6) / std::pow(10.0, int(next() % 7)); // few decimals
            break;
        case 2:
            v = unit * 80000; // dates and times
            break;
        default:
            v = double(int64_t(next() % 2000000)) / 16; // exact binary fractions, ties
            break;
        }
        values.push_back((next() % 3 == 0) ? -v : v);
    }
    return values;
}

uint64_t Fnv(uint64_t h, const std::string& s) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    h ^= 0xFF;
    return h * 1099511628211ull;
}

/// The whole table as text: the chosen values line by line, then one digest per format.
std::string Table() {
    xls_locale germany{};
    if (xls_init_locale_formats(&germany, OST_LOCALE_GERMANY) != kResultOk)
        return "no locale";
    const struct {
        const char* name;
        const xls_locale* locale;
        bool date1904;
        size_t shown; // chosen values listed in full; the digest covers them all
    } settings[] = {{"d", nullptr, false, std::size(kValues)},
                    {"g", &germany, false, 24},
                    {"y", nullptr, true, 24}};
    const std::vector<double> sweep = SweepValues();
    std::ostringstream out;
    for (const auto& setting : settings) {
        for (size_t f = 0; f < std::size(kFormats); ++f) {
            const std::u16string format = U16(kFormats[f]);
            uint64_t h = 14695981039346656037ull;
            for (size_t v = 0; v < std::size(kValues); ++v) {
                const std::string line =
                    PrintLine(kValues[v], format, setting.locale, setting.date1904);
                if (v < setting.shown)
                    out << setting.name << ' ' << f << ' ' << v << ' ' << line << '\n';
                else
                    h = Fnv(h, line);
            }
            for (double value : sweep)
                h = Fnv(h, PrintLine(value, format, setting.locale, setting.date1904));
            char digest[32];
            std::snprintf(digest, sizeof digest, "%016" PRIx64, h);
            out << setting.name << ' ' << f << " sweep " << digest << '\n';
        }
    }
    return out.str();
}

std::string TablePath() {
    return std::string(OSTX_SHEET_TESTS_DIR) + "/data/format-print-table.txt";
}

TEST(FormatPrintTable, EveryPrintedTextAsBefore) {
    const std::string now = Table();
    const char* write = std::getenv("OSTX_WRITE_FORMAT_TABLE");
    if (write != nullptr && write[0] == '1') {
        std::ofstream(TablePath(), std::ios::binary) << now;
        std::printf("table written to %s\n", TablePath().c_str());
        return;
    }
    std::ifstream in(TablePath(), std::ios::binary);
    ASSERT_TRUE(in) << TablePath();
    std::stringstream kept;
    kept << in.rdbuf();
    // Line by line, so that a difference names its format and value.
    std::istringstream a(kept.str()), b(now);
    std::string la, lb;
    size_t line = 0, differences = 0;
    while (std::getline(a, la)) {
        ++line;
        if (!std::getline(b, lb)) {
            ADD_FAILURE() << "table ends early at line " << line;
            return;
        }
        if (la != lb && ++differences <= 20)
            ADD_FAILURE() << "line " << line << "\n  kept: " << la << "\n   now: " << lb;
    }
    EXPECT_FALSE(std::getline(b, lb)) << "more lines than kept";
    EXPECT_EQ(differences, 0u);
    EXPECT_GT(line, 5000u);
}

} // namespace

} // namespace test_format_print_table
