// ostx sheet chart FILE [--sheet N] [--index I] [--password P]: the chart model as the engine
// reads it from a binary or package workbook, for people and for comparison with other readers:
// per chart its family and flags, gap and overlap, the 3-D view, the axes with their scales and
// titles, the series with the formula texts of their links and their cached values by role,
// the chart title and the formats of the plot area, legend, up-down bars and series.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "core/vfile.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/engine/chart-forms.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-sheet-view.h"
#include "sheet/formats/xls-workbook.h"

namespace {

// Reads the charts of one workbook through the engine and prints each as tab-separated key=value
// lines. RunSheetChart checks the options, opens the file and then the workbook on top of it, and
// picks the sheets and chart numbers; Describe turns each chart read into text with the help of
// the small formatting functions above it. All output is gathered in one string and written after
// the workbook and the file are closed. The first chart that cannot be read ends the loop, but the
// charts before it are still printed.
constexpr const char kUsage[] = "sheet chart";
// The value of xls_sheet_type that marks a chart sheet. Such a sheet's own chart is asked for as
// index -1, not by counting from 0.
constexpr uint32_t kChartSheetType = 2;

// A null text gives an empty result and a failed conversion a question mark, so the two can be
// told apart. The converted buffer is copied before it is freed, and the escaping works on the
// copy.
std::string ChartUtf8(const uint16_t* text) {
    if (!text)
        return "";
    char* s = dup2utf8(text);
    std::string out = s ? s : "?";
    std::free(s);
    return EscapeName(out, false);
}

std::string ChartHex(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", value);
    return buffer;
}

// Fifteen significant digits hide binary rounding: the sum of 0.1 and 0.2 prints as 0.3. Values
// that differ only beyond the fifteenth digit therefore print alike.
std::string ChartNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

// Six hex digits, red first and without a leading #. With the terminator they take seven of the
// eight bytes.
std::string ChartColour(const DRGBValue& c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", c.red, c.green, c.blue);
    return buffer;
}

const char* FamilyName(uint32_t kind) {
    switch (kind) {
    case GDW_CHART_FAMILY_PIE:
        return "pie";
    case GDW_CHART_FAMILY_BAR:
        return "bar";
    case GDW_CHART_FAMILY_SCATTER:
        return "scatter";
    case GDW_CHART_FAMILY_LINE:
        return "line";
    case GDW_CHART_FAMILY_AREA:
        return "area";
    default:
        return "other";
    }
}

std::string FlagWords(uint8_t flags) {
    static constexpr struct {
        uint8_t bit;
        const char* word;
    } kWords[] = {{GDW_CHART_STACKED, "stacked"},
                  {GDW_CHART_PERCENT, "percent"},
                  {GDW_CHART_3D, "3d"},
                  {GDW_CHART_HORIZONTAL, "horizontal"},
                  {GDW_CHART_STOCK, "stock"},
                  {GDW_CHART_VARY_COLORS, "vary-colours"},
                  {GDW_CHART_VALUES_FIXED, "values-fixed"}};
    // Words appear in the order of the table, joined by commas, for example "stacked,percent".
    // Without a known flag the result is "-", so the field is never empty.
    std::string text;
    for (const auto& w : kWords) {
        if (flags & w.bit) {
            if (!text.empty())
                text += ',';
            text += w.word;
        }
    }
    return text.empty() ? "-" : text;
}

// Of the flags, only the lowest bit is printed, as auto; Line does the same for its own flags.
std::string Area(const gdw_chart_area_format_t& a) {
    return "kind=" + std::to_string(a.fill_kind) + ",pattern=" + std::to_string(a.pattern) +
           ",fore=" + ChartColour(a.fore) + ",back=" + ChartColour(a.back) +
           ",auto=" + std::to_string(a.flags & 1);
}

std::string Line(const gdw_chart_line_format_t& l) {
    return "weight=" + std::to_string(l.weight) + ",pattern=" + std::to_string(l.pattern) +
           ",colour=" + ChartColour(l.colour) + ",auto=" + std::to_string(l.flags & 1);
}

std::string Marker(const gdw_chart_marker_format_t& m) {
    return "type=" + std::to_string(m.type) + ",size=" + std::to_string(m.size) +
           ",fore=" + ChartColour(m.fore) + ",back=" + ChartColour(m.back) +
           ",auto=" + std::to_string(unsigned(m.automatic));
}

// Texts are appended piecewise: g++ 12 warns falsely on a literal plus a temporary string.
std::string Quoted(const uint16_t* text) {
    std::string out = "\"";
    out += ChartUtf8(text);
    out += '"';
    return out;
}

std::string Title(const gdw_chart_text_t& t) {
    return Quoted(t.text);
}

/// The formula text of a link, or "-" without one.
std::string LinkText(xls_sheet_t* sheet, const xls_packed_expr_t* link) {
    if (!link)
        return "-";
    // The text is allocated by the call and freed here after it has been copied. A link that
    // cannot be written as a formula gives "?", which differs from the "-" for no link at all.
    uint16_t* text = nullptr;
    if (xls_expr_to_input_str(sheet, 0, 0, link, &text, nullptr) != kResultOk || !text)
        return "?";
    // The input form starts with "=", which a link's text does without.
    std::string out = ChartUtf8(text[0] == u'=' ? text + 1 : text);
    std::free(text);
    return out;
}

// The kind decides which member is read. An empty value prints as nothing while an empty string
// prints as a pair of quotes, so the two stay apart; an error prints as # and its number, and an
// unknown kind as "?".
std::string ValueText(const xls_basic_value_t& v) {
    switch (v.kind) {
    case 0:
        return "";
    case 1:
        return std::to_string(v.integer);
    case 2:
        return ChartNumber(v.number);
    case 3:
        return Quoted(v.string);
    case 4: {
        std::string out = "#";
        out += std::to_string(v.error);
        return out;
    }
    case 5:
        return v.boolean ? "TRUE" : "FALSE";
    default:
        return "?";
    }
}

const char* RoleName(uint16_t role) {
    switch (role) {
    case GDW_CHART_ROLE_VALUES:
        return "values";
    case GDW_CHART_ROLE_CATEGORIES:
        return "categories";
    case GDW_CHART_ROLE_SERIES_NAME:
        return "bubbles";
    default:
        return "role";
    }
}

// The list holds untyped elements, so the caller has to name the type the list was filled with and
// keep i below its count.
template <typename T> T* ChartAt(const xls_array& list, uint32_t i) {
    return static_cast<T*>(xls_array_access(&list, i));
}

// Lines come in a fixed order: chart, title, 3-D view, axes, series, plot area, legend, up-down
// bars, high-low lines, defaults. The sheet is needed only to turn the links of the series into
// formula text.
std::string Describe(gdw_chart_t& c, xls_sheet_t* sheet) {
    std::string s;
    s += "kind=" + std::string(FamilyName(c.kind)) + "\tflags=" + FlagWords(c.flags) +
         "\tgap=" + std::to_string(c.gap) + "\toverlap=" + std::to_string(c.overlap) +
         "\tpie=" + ChartHex(c.pie_flags) + "\texplode=" + std::to_string(c.explode) +
         "\tblanks=" + std::to_string(c.blank_cells) + "\n";
    s += "title\t" + Title(c.title) + "\n";
    // The elevation is cast to signed 16 bits before printing, so the bit pattern 0xFFF1 shows as
    // -15 and not as 65521.
    if (c.flags & GDW_CHART_3D)
        s += "view3d\trotation=" + std::to_string(c.rotation) +
             "\televation=" + std::to_string(int16_t(c.elevation)) +
             "\tdistance=" + std::to_string(c.distance) + "\theight=" + std::to_string(c.height) +
             "\tdepth=" + std::to_string(c.depth) + "\tgap=" + std::to_string(c.depth_gap) +
             "\tperspective=" + std::to_string(c.flags_3d & 1) + "\n";
    for (uint32_t i = 0; i < c.axes.count; ++i) {
        const gdw_chart_axis_t& a = *ChartAt<gdw_chart_axis_t>(c.axes, i);
        s += "axis\tid=" + std::to_string(a.id) + "\tdisplay=" + ChartHex(a.display) +
             "\tscale=" + ChartHex(a.scale_flags) + "\tmin=" + ChartNumber(a.minimum) +
             "\tmax=" + ChartNumber(a.maximum) + "\tmajor=" + ChartNumber(a.major_unit) +
             "\tminor=" + ChartNumber(a.minor_unit) + "\tcross=" + ChartNumber(a.crossing) +
             "\tticks=" + ChartHex(a.ticks) + "\tline=" + Line(a.line) +
             "\ttitle=" + Title(a.title) + "\n";
    }
    for (uint32_t i = 0; i < c.series.count; ++i) {
        gdw_chart_series_t& se = *ChartAt<gdw_chart_series_t>(c.series, i);
        // Each link is looked up by its role. A series without one of them still prints that key,
        // with "-" as its value, so the keys of a series line do not vary.
        s += "series\t" + std::to_string(i) + "\ttitle=" + Title(se.title) +
             "\tvalues=" + LinkText(sheet, gdw_chart_get_series_expr(&se, GDW_CHART_ROLE_VALUES)) +
             "\tcategories=" +
             LinkText(sheet, gdw_chart_get_series_expr(&se, GDW_CHART_ROLE_CATEGORIES)) +
             "\tname=" +
             LinkText(sheet, gdw_chart_get_series_expr(&se, GDW_CHART_ROLE_SERIES_NAME)) +
             "\tlegend=" + ChartHex(se.legend_flags) + "\n";
        // A line that begins with a tab belongs to the series line before it. It gives the role,
        // the number of cached values and the values joined by semicolons; three empty values show
        // as the count 3 and then ";;".
        for (uint32_t d = 0; d < se.data.count; ++d) {
            const gdw_chart_data_t& data = *ChartAt<gdw_chart_data_t>(se.data, d);
            s += '\t';
            s += RoleName(data.role);
            s += '\t';
            s += std::to_string(data.values.count);
            s += '\t';
            for (uint32_t k = 0; k < data.values.count; ++k) {
                if (k)
                    s += ';';
                s += ValueText(*ChartAt<xls_basic_value_t>(data.values, k));
            }
            s += "\n";
        }
        // Formats carry the point they apply to and are listed in stored order, with no line at
        // all when the list is empty. The line and marker lists below work the same way.
        for (uint32_t k = 0; k < se.area_formats.count; ++k) {
            const auto& f = *ChartAt<gdw_chart_area_format_t>(se.area_formats, k);
            s += "\tarea\tpoint=" + std::to_string(f.point) + "\t" + Area(f) + "\n";
        }
        for (uint32_t k = 0; k < se.line_formats.count; ++k) {
            const auto& f = *ChartAt<gdw_chart_line_format_t>(se.line_formats, k);
            s += "\tline\tpoint=" + std::to_string(f.point) + "\t" + Line(f) + "\n";
        }
        for (uint32_t k = 0; k < se.marker_formats.count; ++k) {
            const auto& f = *ChartAt<gdw_chart_marker_format_t>(se.marker_formats, k);
            s += "\tmarker\tpoint=" + std::to_string(f.point) + "\t" + Marker(f) + "\n";
        }
    }
    s += "plot\tfill=" + Area(c.plot_fill) + "\tborder=" + Line(c.plot_border) + "\n";
    s += "legend\tfill=" + Area(c.legend_fill) + "\tborder=" + Line(c.legend_border) + "\n";
    // Written only when the chart has such bars, unlike the plot and legend lines above, which
    // every chart gets.
    if (c.up_down_bars)
        s += "updown\tgap=" + std::to_string(c.up_down_gap) + "\tfill=" + Area(c.up_down_fill) +
             "\tborder=" + Line(c.up_down_border) + "\n";
    if (c.flags & GDW_CHART_STOCK)
        s += "highlow\t" + Line(c.high_low_lines) + "\n";
    s += "defaults\tarea=" + Area(c.default_area) + "\tline=" + Line(c.default_line) +
         "\tmarker=" + Marker(c.default_marker) + "\n";
    return s;
}

// Parsing into a signed type accepts a minus sign, so low decides: "-1" passes when low is -1 and
// fails when it is 0. The target may already have been written when false is returned, so callers
// must not go on with it.
bool ParseIndex(const std::string& text, int32_t low, int32_t* out) {
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, *out);
    return !text.empty() && parsed.ec == std::errc() && parsed.ptr == end && *out >= low;
}

} // namespace

int RunSheetChart(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}, {"--sheet", true}, {"--index", true}},
                       &problem))
        return FailUsage(kUsage, problem);
    if (args.size() != 1)
        return FailUsage(kUsage, "sheet chart needs one FILE");
    int32_t onlySheet = -1;
    // -2 means that no chart number was given. It cannot be -1 as for the sheet, because -1 is a
    // valid choice here: a chart sheet's own chart.
    int32_t onlyIndex = -2;
    if (options.Has("--sheet") && !ParseIndex(options.Value("--sheet"), 0, &onlySheet))
        return FailUsage(kUsage, "--sheet needs a sheet number from 0");
    if (options.Has("--index") && !ParseIndex(options.Value("--index"), -1, &onlyIndex))
        return FailUsage(kUsage, "--index needs a chart number from -1");
    const std::string& path = args[0];
    if (int failed = CheckInputFile(path))
        return failed;
    // The workbook reads through this file by way of pool.io, so the file has to stay open as long
    // as the workbook; the exits below close the workbook first and the file after it.
    VFile file;
    ResultCode rc = file.Init(path.c_str());
    if (rc == kResultOk)
        rc = file.Open(VFile::kRead);
    if (rc != kResultOk)
        return FailCode(path, rc);
    xls_pool pool{};
    (void)gdw_os_get_mem(&pool.mem);
    zuv_io_get_from_vfile(&file, &pool.io);
    // Stays empty only without --password. Once the option is given, the vector holds at least the
    // terminator, so an empty password still reaches xls_open as a pointer to an empty text and
    // not as null.
    std::vector<uint16_t> password;
    if (options.Has("--password")) {
        uint16_t* wide = dup2ucs2(options.Value("--password").c_str());
        for (const uint16_t* q = wide; q && *q; ++q)
            password.push_back(*q);
        std::free(wide);
        password.push_back(0);
    }
    xls_file* wb = nullptr;
    rc = xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF,
                  password.empty() ? nullptr : password.data());
    if (rc != kResultOk) {
        (void)file.Close(); // read only: nothing to lose
        return FailCode(path, rc);
    }
    const uint32_t sheets = xls_sheet_count(wb);
    // The sign is tested before the cast: -1, which stands for all sheets, would become 4294967295
    // and be refused as out of range.
    if (onlySheet >= 0 && uint32_t(onlySheet) >= sheets) {
        xls_close(wb);
        (void)file.Close();
        return Fail(path, "the workbook has no sheet " + std::to_string(onlySheet));
    }
    std::string text;
    int status = 0;
    for (uint32_t i = 0; i < sheets && status == 0; ++i) {
        if (onlySheet >= 0 && uint32_t(onlySheet) != i)
            continue;
        xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(i));
        const bool chartSheet = xls_sheet_type(sheet) == kChartSheetType;
        std::vector<int32_t> indexes;
        // An explicit --index is used as given, and the result of xls_read_chart decides whether
        // the sheet has it. Otherwise a chart sheet gives its own chart and any other sheet each
        // of its charts; a sheet without charts adds nothing.
        if (onlyIndex != -2) {
            indexes.push_back(onlyIndex);
        } else if (chartSheet) {
            indexes.push_back(-1);
        } else {
            for (uint32_t k = 0; k < xls_sheet_chart_count(sheet); ++k)
                indexes.push_back(int32_t(k));
        }
        for (int32_t index : indexes) {
            gdw_chart_t chart{};
            // Set by the read when the contents of the chart must be freed here. It is looked at
            // after a failure too, and starts at 0 so that a read that sets nothing frees nothing.
            uint8_t owned = 0;
            rc = xls_read_chart(sheet, &chart, &owned, index);
            if (rc != kResultOk) {
                if (owned)
                    xls_free_chart(&chart);
                status = FailCode(
                    path + ": sheet " + std::to_string(i) + " chart " + std::to_string(index), rc);
                break;
            }
            text += "chart\tsheet=" + std::to_string(i) +
                    "\tname=" + ChartUtf8(xls_sheet_name(sheet)) +
                    "\tindex=" + std::to_string(index) + (chartSheet ? "\tchart-sheet\n" : "\n");
            text += Describe(chart, sheet);
            if (owned)
                xls_free_chart(&chart);
        }
    }
    xls_close(wb);
    (void)file.Close();
    ByteSink out;
    // A failed write returns 1 whatever status holds; otherwise the result of the reading loop
    // becomes the exit status.
    if (!out.Write(text))
        return 1;
    return status;
}
