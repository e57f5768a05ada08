// The chart-part reader (c:chartSpace, ECMA-376 Part 1, 21.2.2): plot area, chart types, axes,
// series with their linked formulas and cached points, titles, shape properties, markers.
#include "sheet/formats/xlx-read-chart.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/formats/xlx-colors.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

/// One row of the chart-type table: element, read into the model (radar and surface charts draw
/// their frame and title only), family, 3-D.
struct ChartTypeRow {
    const char* name;
    // Read by gdw_xlx_preread_chart alone, which turns false into record->unreadable = 1.
    // ReadPlotArea does not look at it and hands rows of either value to ReadTypeGroup.
    bool drawn;
    // Copied as it is into chart->kind, where it later decides how category text and the first
    // c:valAx are treated. A row given the scatter family, such as c:bubbleChart, therefore gets
    // scatter axis handling too.
    uint32_t family;
    bool three_d;
};

// The family stored for c:ofPieChart, the one row without a GDW_CHART_FAMILY constant.
constexpr uint32_t kOtherFamily = 5;

// Searched from the top by full element name in ReadPlotArea and gdw_xlx_preread_chart. The names
// are distinct, so the order of the rows has no effect; an element of the plot area that is
// missing here is passed over without an error.
constexpr ChartTypeRow kChartTypes[] = {
    {"c:area3DChart", true, GDW_CHART_FAMILY_AREA, true},
    {"c:areaChart", true, GDW_CHART_FAMILY_AREA, false},
    {"c:bar3DChart", true, GDW_CHART_FAMILY_BAR, true},
    {"c:barChart", true, GDW_CHART_FAMILY_BAR, false},
    {"c:bubbleChart", false, GDW_CHART_FAMILY_SCATTER, false},
    {"c:doughnutChart", true, GDW_CHART_FAMILY_PIE, false},
    {"c:line3DChart", true, GDW_CHART_FAMILY_LINE, true},
    {"c:lineChart", true, GDW_CHART_FAMILY_LINE, false},
    {"c:ofPieChart", false, kOtherFamily, false},
    {"c:pie3DChart", true, GDW_CHART_FAMILY_PIE, true},
    {"c:pieChart", true, GDW_CHART_FAMILY_PIE, false},
    {"c:radarChart", true, GDW_CHART_FAMILY_RADAR, false},
    {"c:scatterChart", true, GDW_CHART_FAMILY_SCATTER, false},
    {"c:stockChart", true, GDW_CHART_FAMILY_LINE, false},
    {"c:surface3DChart", true, GDW_CHART_FAMILY_SURFACE, true},
    {"c:surfaceChart", true, GDW_CHART_FAMILY_SURFACE, false},
};

/// BIFF8 marker numbers by DrawingML symbol name.
struct MarkerRow {
    const char* name;
    int32_t symbol;
};
// The symbol numbers are also tested as plain numbers at the end of ReadMarker (4, 5, 6, 7 and 9
// are the symbols drawn with lines), so renumbering a row means changing that test as well.
constexpr MarkerRow kMarkers[] = {{"none", 0},   {"square", 1}, {"diamond", 2}, {"triangle", 3},
                                  {"x", 4},      {"star", 5},   {"dot", 6},     {"dash", 7},
                                  {"circle", 8}, {"plus", 9}};

/// Value roles beyond the three the model names.
enum : uint16_t {
    // These numbers are keys for find_data_from_role and add_data_role, so they must stay distinct
    // from each other and from the model's own roles. Two roles with one number would share a
    // single list of points.
    kRoleBubbleSizes = 3,
    kRoleYErrorPlus = 4,
    kRoleXErrorPlus = 5,
    kRoleYErrorMinus = 6,
    kRoleXErrorMinus = 7,
};

// The state of one pass over a chart part, passed by reference through the readers below. They
// share one walk: a reader is called with the walk on its element and moves it on, so the depth of
// an element has to be saved before anything inside it is read.
struct ChartRead {
    XlxWalk w;
    xls_sheet_t* sheet;
    const gdw_chart_callbacks* callbacks;
    gdw_chart_t* chart;
    // Taken from c:style, and 0 when the part has none or gives a number outside 0 to 65535;
    // copied into the chart once the whole part is read.
    uint32_t style;
    // Points added so far over the data lists of the whole chart. Extend checks this sum, so many
    // series with moderate counts are limited just as one series with a huge count is.
    uint64_t declared_points;
    // Set at the first c:valAx, so that a scatter chart's second value axis is stored as the value
    // axis.
    bool value_axis_seen;
    // Scratch text shared by ElementUnits, ReadPoint and ReadDataRole. It holds good only until
    // the next of these runs; a caller that has to keep text across a ReadFormula call needs a
    // string of its own.
    std::string raw;
};

DRGBValue Rgb(const uint8_t argb[4]) {
    return DRGBValue{argb[0], argb[1], argb[2], argb[3]};
}

/// The raw (still escaped) text of the element the walk stands on, read to its end tag.
ResultCode RawText(XlxWalk& w, std::string* raw) {
    // Cleared before the start tag test, so an element without content gives empty text rather
    // than what the string held from an earlier call.
    raw->clear();
    if (!w.IsStart())
        return kResultOk;
    // Saved now because Next replaces w.item. End tags of nested elements lie deeper and do not
    // stop the loop, so the text inside them is collected too.
    const int32_t depth = w.item.depth;
    for (;;) {
        OSTX_TRY(w.Next());
        if (w.item.type == XMLItemEndTag && w.item.depth <= depth)
            return kResultOk;
        if (w.item.type == XMLItemText)
            raw->append(w.item.name, w.item.length);
    }
}

/// The text of a string cache's first point, when *found is still false (the walk stands on
/// the start of c:strCache and is left at its end).
ResultCode FirstCachedText(XlxWalk& w, std::string* raw, bool* found) {
    // The depth of the cache marks where the loop ends: Child clears its flag once the element at
    // that depth is finished. The other loops of this reader follow the same pattern.
    const int32_t dc = w.item.depth;
    for (bool inCache = true;;) {
        OSTX_TRY(w.Child(dc, &inCache));
        if (!inCache)
            return kResultOk;
        // Once a text is found the remaining points are skipped, but the loop still runs on so
        // that the walk is left at the end of the cache, where the caller's own loop expects it.
        if (!w.Is("c:pt") || !w.IsStart() || *found)
            continue;
        // The first point listed that has a c:v is taken, whatever its idx says. A c:pt without
        // c:v leaves *found false, and the next point gets its turn.
        const int32_t dp = w.item.depth;
        for (bool inPt = true;;) {
            OSTX_TRY(w.Child(dp, &inPt));
            if (!inPt)
                break;
            if (w.Is("c:v") && !*found) {
                OSTX_TRY(RawText(w, raw));
                *found = true;
            }
        }
    }
}

/// Decoded UTF-8 of raw element text.
std::string Decoded(const std::string& raw) {
    // Decoding does not lengthen the text, since an entity takes more bytes than the character it
    // stands for: "&amp;" is five bytes and becomes one. A buffer of the raw size plus one is
    // therefore enough.
    std::string out(raw.size() + 1, '\0');
    // The decoder runs first, as the argument of resize, and writes into the full-size buffer;
    // resize then cuts the string to the length it answered.
    out.resize(gdw_xlx_decode_entities(raw.data(), raw.size(), out.data(), 0));
    return out;
}

/// Decoded UTF-16 of raw element text on the C heap, carriage returns dropped.
ResultCode Units(const std::string& raw, uint16_t** out) {
    // From here on s has to be freed on both the failing and the successful way out.
    zuv_stack_str_t s;
    zuv_stack_init(&s);
    const ResultCode rc = gdw_xlx_decode_text(raw.data(), raw.size(), &s, 0, false);
    if (rc != kResultOk) {
        zuv_stack_free(&s);
        return rc;
    }
    // Stands in when the decoded string has no buffer, so success gives the caller an allocated,
    // empty string and not null.
    static const uint16_t kEmpty[] = {0};
    const uint16_t* units = zuv_stack_ucs2(&s);
    *out = ucs2_dup(units ? units : kEmpty);
    // Freed after ucs2_dup has made its copy, and before the null test, so that running out of
    // memory does not leak it.
    zuv_stack_free(&s);
    if (!*out)
        return kErrNoMemory;
    // Squeezes the copy in place: the write position is never ahead of the read position, so no
    // unread unit is overwritten. "a\r\nb" becomes "a\nb", and the new terminator is written at
    // the shorter end.
    uint16_t* to = *out;
    for (const uint16_t* from = *out; *from; ++from)
        if (*from != '\r')
            *to++ = *from;
    *to = 0;
    // The caller owns *out and releases it with std::free, or hands it to a structure that does.
    return kResultOk;
}

/// Reads the text of the element the walk stands on as UTF-16.
ResultCode ElementUnits(ChartRead& r, uint16_t** out) {
    // Goes through r.raw, so whatever a caller had left there is lost.
    OSTX_TRY(RawText(r.w, &r.raw));
    return Units(r.raw, out);
}

/// Parses the formula of the c:f the walk stands on into slot, replacing what it held; *present
/// tells whether it parsed.
ResultCode ReadFormula(ChartRead& r, xls_packed_expr_t* slot, uint8_t* present) {
    // There are three outcomes. A result code other than kResultOk returns before slot is touched;
    // a formula that parses replaces the old one; a formula with a syntax error empties the slot,
    // clears *present and still answers kResultOk. *present must be valid on entry, because it
    // decides whether slot holds something to free.
    uint16_t* units = nullptr;
    OSTX_TRY(ElementUnits(r, &units));
    const uint16_t* text = units;
    // The parser gets the bare expression: " =Sheet1!A1" is passed as "Sheet1!A1".
    while (*text == ' ' || *text == '=')
        ++text;
    xls_parser_error_t error{};
    xls_packed_expr_t expr{};
    const ResultCode rc = xls_parser(text, nullptr, r.sheet, 0, 0, &error, &expr);
    // Freed before OSTX_TRY looks at rc, since that may return at once. text points into this
    // buffer and must not be used after it.
    std::free(units);
    OSTX_TRY(rc);
    if (*present)
        expr_free(slot, 1);
    *slot = xls_packed_expr_t{};
    *present = 0;
    // The slot was reset above, so taking over expr by plain assignment loses nothing; slot owns
    // the expression from here on.
    if (error.code == XLS_PARSE_OK) {
        *slot = expr;
        *present = 1;
    } else {
        // A formula that cannot be parsed does not fail the chart: what the parser left in expr is
        // released, and the cached points can still be read.
        expr_free(&expr, 1);
    }
    return kResultOk;
}

// ---- Shape properties and colours ----

/// The colour of the fill element (a:solidFill, a:gradFill) the walk stands on.
ResultCode ReadFillColour(XlxWalk& w, const gdw_chart_callbacks* callbacks, DRGBValue* colour) {
    // The model has one colour per fill, so a gradient is reduced to a single colour by
    // gdw_xlx_read_gradient_stops.
    if (w.Is("a:gradFill"))
        return gdw_xlx_read_gradient_stops(&w, callbacks, colour);
    uint8_t argb[4];
    OSTX_TRY(gdw_xlx_read_drawing_color(&w, w.item.depth, callbacks, argb));
    *colour = Rgb(argb);
    return kResultOk;
}

// Reads a:ln into the line colour and pattern of p. Pattern 5 means no line, 0 a solid one, and 1
// to 3 are dash, dot and dash-dot. The other fields of p are left alone.
ResultCode ReadLine(XlxWalk& w, const gdw_chart_callbacks* callbacks, gdw_xlx_shape_props_t* p) {
    // An a:ln that names no fill and no dash keeps this value and draws no line. Shape properties
    // without any a:ln keep the 0 that gdw_xlx_read_sppr set when it cleared them.
    p->line_pattern = 5;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    bool none = false;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (w.Is("a:solidFill") || w.Is("a:gradFill")) {
            OSTX_TRY(ReadFillColour(w, callbacks, &p->line_colour));
            // Solid until a dash style says otherwise. DrawingML lists the fill before a:prstDash,
            // so this does not wipe out a dash already read.
            p->line_pattern = 0;
            none = false;
        } else if (w.Is("a:noFill")) {
            p->line_pattern = 5;
            // Remembered for a:prstDash further on: a:noFill followed by a dash of "dot" stays at
            // pattern 5 instead of turning into 2.
            none = true;
        } else if (w.Is("a:prstDash") && !none) {
            // A dash style does not make an invisible line visible.
            const char* v = w.Attr("val");
            // A missing val becomes an empty string, which strcmp can take and which ends up as
            // solid.
            v = v ? v : "";
            // The names are compared whole, so other dash styles, "lgDash" or "sysDot" for
            // example, fall through to 0 and give a solid line.
            p->line_pattern = std::strcmp(v, "dash") == 0      ? 1
                              : std::strcmp(v, "dot") == 0     ? 2
                              : std::strcmp(v, "dashDot") == 0 ? 3
                                                               : 0;
        }
    }
}

// ---- Titles ----

ResultCode ReadRich(ChartRead& r, gdw_chart_text_t* text, std::string* raw) {
    // Appends the text of the runs to raw, still escaped, and settles one colour for the whole
    // text. The first run's own colour comes first, then the first default colour found in a
    // paragraph's properties; with neither, text->colour stays as ReadChartText cleared it.
    XlxWalk& w = r.w;
    const int32_t richDepth = w.item.depth;
    // runSeen marks that the first run has gone by, runColour that it gave a colour. They are
    // separate so that a first run without a colour leads to the default and not to the colour of
    // a later run.
    bool runSeen = false, runColour = false, defaultColour = false;
    DRGBValue fallback{};
    // A buffer of its own for each run's text, because RawText clears its target; reading straight
    // into raw would drop the runs before.
    std::string piece;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(richDepth, &more));
        if (!more)
            break;
        if (!w.Is("a:p") || !w.IsStart())
            continue;
        const int32_t pDepth = w.item.depth;
        for (bool inP = true;;) {
            OSTX_TRY(w.Child(pDepth, &inP));
            if (!inP)
                break;
            // Once a default colour is known, the properties of later paragraphs are not searched.
            if (w.Is("a:pPr") && w.IsStart() && !defaultColour) {
                const int32_t d = w.item.depth;
                for (bool inPr = true;;) {
                    OSTX_TRY(w.Child(d, &inPr));
                    if (!inPr)
                        break;
                    if (!w.Is("a:defRPr") || !w.IsStart())
                        continue;
                    const int32_t dd = w.item.depth;
                    for (bool inDef = true;;) {
                        OSTX_TRY(w.Child(dd, &inDef));
                        if (!inDef)
                            break;
                        if (w.Is("a:solidFill") && !defaultColour) {
                            OSTX_TRY(ReadFillColour(w, r.callbacks, &fallback));
                            defaultColour = true;
                        }
                    }
                }
            } else if (w.Is("a:r") && w.IsStart()) {
                // Worked out before runSeen is set, and kept for the whole run, since a:rPr is met
                // inside the loop below.
                const bool first = !runSeen;
                runSeen = true;
                const int32_t d = w.item.depth;
                for (bool inR = true;;) {
                    OSTX_TRY(w.Child(d, &inR));
                    if (!inR)
                        break;
                    if (w.Is("a:t")) {
                        OSTX_TRY(RawText(w, &piece));
                        // Runs and paragraphs are joined with nothing between them: the runs "Net
                        // " and "sales" give "Net sales".
                        raw->append(piece);
                    } else if (w.Is("a:rPr") && w.IsStart() && first) {
                        const int32_t dd = w.item.depth;
                        for (bool inPr = true;;) {
                            OSTX_TRY(w.Child(dd, &inPr));
                            if (!inPr)
                                break;
                            if (w.Is("a:solidFill") && !runColour) {
                                OSTX_TRY(ReadFillColour(w, r.callbacks, &text->colour));
                                runColour = true;
                            }
                        }
                    }
                }
            }
        }
    }
    // Decided after the loop, when it is certain that the first run gave no colour.
    if (!runColour && defaultColour)
        text->colour = fallback;
    return kResultOk;
}

/// Reads the title (or label) element the walk stands on into text, which is cleared first; a
/// title without c:tx has no text.
ResultCode ReadChartText(ChartRead& r, gdw_chart_text_t* text) {
    // What text held is released before it is cleared, so a second title element replaces the
    // first without a leak. text must have been initialised by the caller for that reason.
    gdw_chart_free_text(text);
    *text = gdw_chart_text_t{};
    XlxWalk& w = r.w;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (!w.Is("c:tx") || !w.IsStart())
            continue;
        // Local, and not r.raw: ReadFormula uses r.raw for the text of c:f, so a cached text kept
        // there would be lost if the formula followed it.
        std::string raw;
        // Carried over the whole c:tx, so the text of the first cached point is the one that is
        // kept.
        bool cached = false;
        const int32_t txDepth = w.item.depth;
        for (bool inTx = true;;) {
            OSTX_TRY(w.Child(txDepth, &inTx));
            if (!inTx)
                break;
            if (w.Is("c:rich") && w.IsStart()) {
                OSTX_TRY(ReadRich(r, text, &raw));
            } else if (w.Is("c:strRef") && w.IsStart()) {
                const int32_t d = w.item.depth;
                for (bool inRef = true;;) {
                    OSTX_TRY(w.Child(d, &inRef));
                    if (!inRef)
                        break;
                    if (w.Is("c:f")) {
                        OSTX_TRY(ReadFormula(r, &text->link, &text->linked));
                    } else if (w.Is("c:strCache") && w.IsStart()) {
                        OSTX_TRY(FirstCachedText(w, &raw, &cached));
                    }
                }
            } else if (w.Is("c:v")) {
                OSTX_TRY(RawText(w, &raw));
            }
        }
        // A c:tx that holds no text still gives an allocated empty string, while a title without
        // c:tx keeps null. ReadChartElement treats both as a title without text.
        std::free(text->text);
        text->text = nullptr;
        OSTX_TRY(Units(raw, &text->text));
    }
}

// ---- Markers ----

ResultCode ReadMarker(ChartRead& r, gdw_chart_marker_format_t* marker) {
    *marker = gdw_chart_marker_format_t{};
    // The same size that c:size 3 would give: sizes are stored as the file's number times 20.
    marker->size = 60;
    marker->automatic = 1;
    // -1 stands for the whole series. ReadDataPoint overwrites it with the number of its point.
    marker->point = -1;
    XlxWalk& w = r.w;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    gdw_xlx_shape_props_t props{};
    bool shaped = false;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            break;
        if (w.Is("c:symbol")) {
            // Naming a symbol or a size ends automatic markers; a c:marker with shape properties
            // alone stays automatic.
            marker->automatic = 0;
            const char* v = w.Attr("val");
            for (const MarkerRow& row : kMarkers)
                if (v && std::strcmp(v, row.name) == 0) {
                    marker->type = row.symbol;
                    // The symbol "none" also takes the size down to 0.
                    if (row.symbol == 0)
                        marker->size = 0;
                }
        } else if (w.Is("c:size")) {
            marker->automatic = 0;
            const int64_t size = w.Int("val", 3);
            // Limited to 0 to 1000 while still 64 bits wide, so that neither the cast nor the
            // multiplication can overflow: 7 becomes 140, and 5000 becomes 20000.
            marker->size = int32_t(size < 0 ? 0 : size > 1000 ? 1000 : size) * 20;
        } else if (w.Is("c:spPr")) {
            OSTX_TRY(gdw_xlx_read_sppr(&w, r.callbacks, &props));
            shaped = true;
        }
    }
    // Chosen after the loop because it needs both the symbol and the shape properties, whichever
    // came first. Without c:spPr the colours keep their zero values.
    if (shaped) {
        // Symbols drawn with lines alone take the line's colour.
        const int32_t t = marker->type;
        // By the numbers in kMarkers these are x, star, dot, dash and plus. Square, diamond,
        // triangle and circle take the fill colour, which is white when the shape properties name
        // none.
        const bool lines = t == 4 || t == 5 || t == 6 || t == 7 || t == 9;
        marker->fore = lines ? props.line_colour : props.fill;
    }
    return kResultOk;
}

// ---- Series ----

/// Extends the cache to count points (a declared count beyond a sheet's rows, or beyond what one
/// chart may declare, is damage).
ResultCode Extend(ChartRead& r, gdw_chart_data_t* data, int64_t count) {
    // Tested before the cast to 32 bits, where a negative or very large count would turn into some
    // other number. The failure ends the reading of the chart.
    if (count < 0 || count > int64_t(kGdwXlxMaxChartPoints))
        return kErrFailed;
    // The list does not shrink: a second, smaller count changes nothing and is not charged against
    // the chart's limit.
    if (uint32_t(count) <= data->values.count)
        return kResultOk;
    // Just the growth is counted, so counts of 10 and then 25 for one list add 10 and 15 to
    // declared_points, 25 in all. The limit is checked before any point is allocated.
    const uint32_t more = uint32_t(count) - data->values.count;
    r.declared_points += more;
    if (r.declared_points > kGdwXlxMaxChartDeclaredPoints)
        return kErrFailed;
    // One growth for the whole count: the list grows by its step.
    data->values.step = more;
    // An empty value for each declared point keeps the list index equal to the point's idx, even
    // where the cache leaves points out.
    xls_basic_value_t empty{};
    for (uint32_t i = 0; i < more; ++i)
        OSTX_TRY(xls_array_insert(&data->values, data->values.count, &empty));
    return kResultOk;
}

// Stores one c:pt at the index its idx gives. The list must already have its length from
// c:ptCount, which the schema places before the points; a point outside that length is treated as
// damage.
ResultCode ReadPoint(ChartRead& r, gdw_chart_data_t* data, bool numeric) {
    XlxWalk& w = r.w;
    // A missing idx reads as -1 and is refused by the range test below.
    const int64_t idx = w.Int("idx", -1);
    if (idx < 0 || idx >= int64_t(data->values.count))
        return kErrFailed;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (!w.Is("c:v"))
            continue;
        auto* point =
            static_cast<xls_basic_value_t*>(xls_array_access(&data->values, uint32_t(idx)));
        // Two c:pt elements may carry the same idx. The later one wins, and the string of the
        // earlier one has to be released first.
        xls_free_basic_value(point);
        *point = xls_basic_value_t{};
        if (numeric) {
            OSTX_TRY(RawText(w, &r.raw));
            // Entities are decoded before parsing, so a digit written as a character reference
            // still counts as a digit.
            const std::string text = Decoded(r.raw);
            double number = 0;
            // Text that is not a number leaves the point empty and is not an error.
            if (gdw_xlx_parse_double(text.data(), text.size(), &number)) {
                point->kind = XLS_BASIC_DOUBLE;
                point->number = number;
            }
        } else {
            uint16_t* units = nullptr;
            // Read before the point is marked as a string, so a failure here leaves an empty point
            // and not a string without a valid pointer. On success the point owns units.
            OSTX_TRY(ElementUnits(r, &units));
            point->kind = XLS_BASIC_STRING;
            point->string = units;
        }
    }
}

/// The points of a cache (c:numCache, c:strCache, c:numLit) the walk stands on.
ResultCode ReadCache(ChartRead& r, gdw_chart_data_t* data, bool numeric) {
    XlxWalk& w = r.w;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        // c:ptCount sizes the list for the points that follow it. Other children, such as a format
        // code, are passed over.
        if (w.Is("c:ptCount"))
            OSTX_TRY(Extend(r, data, w.Int("val", 0)));
        else if (w.Is("c:pt"))
            OSTX_TRY(ReadPoint(r, data, numeric));
    }
}

/// A value role (c:val, c:cat, c:xVal, c:yVal, c:bubbleSize, c:plus, c:minus) of a series.
ResultCode ReadDataRole(ChartRead& r, gdw_chart_series_t* series, uint16_t role) {
    XlxWalk& w = r.w;
    // A list that already exists for the role is reused, so a repeated element adds to it or
    // overwrites its points. A list is created even if the element turns out to be empty.
    gdw_chart_data_t* data = find_data_from_role(series, role);
    if (!data && !(data = add_data_role(series, role)))
        return kErrNoMemory;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        // Noted before the inner loop moves the walk on: numRef is needed again there to tell
        // which cache belongs to this reference and whether its points are numbers.
        const bool numRef = w.Is("c:numRef"), strRef = w.Is("c:strRef");
        // Literal numbers have no formula, so their points are read straight away.
        if (w.Is("c:numLit")) {
            OSTX_TRY(ReadCache(r, data, true));
            continue;
        }
        if ((!numRef && !strRef) || !w.IsStart())
            continue;
        // Relies on chart->kind, which ReadTypeGroup sets before it reaches the series. Text given
        // as the X values of a scatter chart does not make text categories.
        if (strRef && role == GDW_CHART_ROLE_CATEGORIES &&
            r.chart->kind != GDW_CHART_FAMILY_SCATTER)
            series->category_text = 1;
        const int32_t d = w.item.depth;
        for (bool inRef = true;;) {
            OSTX_TRY(w.Child(d, &inRef));
            if (!inRef)
                break;
            if (w.Is("c:f")) {
                uint8_t* present = nullptr;
                // A role without a formula slot gives null here. The text of its c:f is then read
                // and dropped, which moves the walk past it, and the cached points are still kept.
                xls_packed_expr_t* slot = gdw_xlx_series_expr_slot(series, role, &present);
                if (slot)
                    OSTX_TRY(ReadFormula(r, slot, present));
                else
                    OSTX_TRY(RawText(w, &r.raw));
            } else if (w.Is(numRef ? "c:numCache" : "c:strCache")) {
                OSTX_TRY(ReadCache(r, data, numRef));
            }
        }
    }
}

/// The series name (c:tx of a series): the reference and the cached name.
ResultCode ReadSeriesName(ChartRead& r, gdw_chart_series_t* series) {
    XlxWalk& w = r.w;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    // Kept apart from r.raw, which ReadFormula overwrites when it reads the c:f of the same
    // reference.
    std::string raw;
    // Tells a series without a name from one whose name is empty. Without a name the title and the
    // name's point list stay as they were.
    bool named = false;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            break;
        if (w.Is("c:v")) {
            OSTX_TRY(RawText(w, &raw));
            named = true;
        } else if (w.Is("c:strRef") && w.IsStart()) {
            const int32_t d = w.item.depth;
            for (bool inRef = true;;) {
                OSTX_TRY(w.Child(d, &inRef));
                if (!inRef)
                    break;
                if (w.Is("c:f")) {
                    uint8_t* present = nullptr;
                    xls_packed_expr_t* slot =
                        gdw_xlx_series_expr_slot(series, GDW_CHART_ROLE_SERIES_NAME, &present);
                    OSTX_TRY(ReadFormula(r, slot, present));
                } else if (w.Is("c:strCache") && w.IsStart()) {
                    OSTX_TRY(FirstCachedText(w, &raw, &named));
                }
            }
        }
    }
    if (!named)
        return kResultOk;
    // Replaces an earlier name. The title gets the decoded text here, and the point list below
    // gets a copy of its own.
    std::free(series->title.text);
    series->title.text = nullptr;
    OSTX_TRY(Units(raw, &series->title.text));
    // Also kept as a one-point text cache.
    gdw_chart_data_t* data = find_data_from_role(series, GDW_CHART_ROLE_SERIES_NAME);
    if (!data && !(data = add_data_role(series, GDW_CHART_ROLE_SERIES_NAME)))
        return kErrNoMemory;
    // The strings of the old points are released one by one before the count is set to 0, since
    // resetting the count alone would lose them.
    for (uint32_t i = 0; i < data->values.count; ++i)
        xls_free_basic_value(static_cast<xls_basic_value_t*>(xls_array_access(&data->values, i)));
    data->values.count = 0;
    xls_basic_value_t name{};
    name.kind = XLS_BASIC_STRING;
    // A second allocation on purpose: the title and the cached point each own their string and are
    // freed separately.
    name.string = ucs2_dup(series->title.text);
    if (!name.string)
        return kErrNoMemory;
    const ResultCode rc = xls_array_insert(&data->values, 0, &name);
    // The list takes over the string only when the insert succeeds; after a failure it still
    // belongs to this function.
    if (rc != kResultOk)
        xls_free_basic_value(&name);
    return rc;
}

// Builds an area format for a point, or for the whole series when point is -1. The defaults go in
// before the shape properties are applied, so that the properties have the last word.
gdw_chart_area_format_t AreaOf(const gdw_xlx_shape_props_t& props, int16_t point) {
    gdw_chart_area_format_t area{};
    area.fill_kind = 1;
    area.flags = 1;
    gdw_xlx_apply_shape_props(nullptr, &area, &props);
    area.point = point;
    return area;
}

// The line counterpart of AreaOf. The null argument means that the fill half of the properties is
// not used here.
gdw_chart_line_format_t LineOf(const gdw_xlx_shape_props_t& props, int16_t point) {
    gdw_chart_line_format_t line{};
    line.flags = 1;
    gdw_xlx_apply_shape_props(&line, nullptr, &props);
    line.point = point;
    return line;
}

/// Stores the formats of the series (point -1, first) or of one point (appended).
ResultCode AddFormats(gdw_chart_series_t* series, const gdw_xlx_shape_props_t& props,
                      int16_t point) {
    // The format of the whole series goes to the front, so it stands before the formats of points
    // even if those were read earlier. An area and a line format are added together, which keeps
    // the two lists in step.
    const uint32_t at = point < 0 ? 0 : series->area_formats.count;
    const gdw_chart_area_format_t area = AreaOf(props, point);
    OSTX_TRY(xls_array_insert(&series->area_formats, at, &area));
    const gdw_chart_line_format_t line = LineOf(props, point);
    return xls_array_insert(&series->line_formats, point < 0 ? 0 : series->line_formats.count,
                            &line);
}

// Gathers a c:dPt first and stores it after the loop, when the point number, the shape properties
// and the marker are known, whatever order they came in.
ResultCode ReadDataPoint(ChartRead& r, gdw_chart_series_t* series) {
    XlxWalk& w = r.w;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    int64_t point = -1;
    gdw_xlx_shape_props_t props{};
    bool shaped = false, marked = false;
    gdw_chart_marker_format_t marker{};
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            break;
        if (w.Is("c:idx")) {
            // Held in 64 bits until it has been checked, so that a huge idx cannot wrap round to
            // the number of a real point.
            point = w.Int("val", -1);
            if (point < 0 || point >= int64_t(kGdwXlxMaxChartPoints))
                point = -1;
        } else if (w.Is("c:spPr")) {
            OSTX_TRY(gdw_xlx_read_sppr(&w, r.callbacks, &props));
            shaped = true;
        } else if (w.Is("c:marker")) {
            OSTX_TRY(ReadMarker(r, &marker));
            marked = true;
        }
    }
    // Point numbers above the model's 16 bits cannot be told apart: such overrides are kept for
    // the series' first point slot only by their order.
    const int16_t at = point < 0 || point > INT16_MAX ? int16_t(-1) : int16_t(point);
    // A c:dPt without c:spPr adds no area or line format; otherwise the default white fill of
    // cleared properties would be stored as if the file had asked for it.
    if (shaped) {
        const gdw_chart_area_format_t area = AreaOf(props, at);
        OSTX_TRY(xls_array_insert(&series->area_formats, point < 0 ? 0 : series->area_formats.count,
                                  &area));
        const gdw_chart_line_format_t line = LineOf(props, at);
        OSTX_TRY(xls_array_insert(&series->line_formats, point < 0 ? 0 : series->line_formats.count,
                                  &line));
    }
    if (marked) {
        // Replaces the -1 that ReadMarker put there for a whole series.
        marker.point = at;
        OSTX_TRY(xls_array_insert(&series->marker_formats,
                                  point < 0 ? 0 : series->marker_formats.count, &marker));
    }
    return kResultOk;
}

// Reads custom error amounts as further data roles of the series. A separate role for each
// direction and sign keeps the X and Y error bars of one series in lists of their own.
ResultCode ReadErrorBars(ChartRead& r, gdw_chart_series_t* series) {
    XlxWalk& w = r.w;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    // The X roles hold until c:errDir says "y". The roles are used as soon as c:plus or c:minus is
    // met, so c:errDir has to come first, as the schema orders it. With "y" the amounts go to
    // roles 4 and 6, otherwise to 5 and 7.
    uint16_t plus = kRoleXErrorPlus, minus = kRoleXErrorMinus;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (w.Is("c:errDir")) {
            const char* v = w.Attr("val");
            const bool y = v && std::strcmp(v, "y") == 0;
            plus = y ? kRoleYErrorPlus : kRoleXErrorPlus;
            minus = y ? kRoleYErrorMinus : kRoleXErrorMinus;
        } else if (w.Is("c:plus")) {
            OSTX_TRY(ReadDataRole(r, series, plus));
        } else if (w.Is("c:minus")) {
            OSTX_TRY(ReadDataRole(r, series, minus));
        }
    }
}

// Sends each child of a c:ser to its reader. c:val and c:yVal fill the same role, as do c:cat and
// c:xVal, so the model sees scatter series and the other kinds in one form.
ResultCode ReadSeriesBody(ChartRead& r, gdw_chart_series_t* series) {
    XlxWalk& w = r.w;
    const int32_t depth = w.item.depth;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (w.Is("c:idx")) {
            const int64_t idx = w.Int("val", 0);
            // Limited before the cast: a negative index becomes 0, and one above INT32_MAX becomes
            // INT32_MAX.
            series->index = uint32_t(idx < 0 ? 0 : idx > INT32_MAX ? INT32_MAX : idx);
        } else if (w.Is("c:tx")) {
            OSTX_TRY(ReadSeriesName(r, series));
        } else if (w.Is("c:val") || w.Is("c:yVal")) {
            OSTX_TRY(ReadDataRole(r, series, GDW_CHART_ROLE_VALUES));
        } else if (w.Is("c:cat") || w.Is("c:xVal")) {
            OSTX_TRY(ReadDataRole(r, series, GDW_CHART_ROLE_CATEGORIES));
        } else if (w.Is("c:bubbleSize")) {
            OSTX_TRY(ReadDataRole(r, series, kRoleBubbleSizes));
        } else if (w.Is("c:errBars")) {
            OSTX_TRY(ReadErrorBars(r, series));
        } else if (w.Is("c:dPt")) {
            OSTX_TRY(ReadDataPoint(r, series));
        } else if (w.Is("c:spPr")) {
            gdw_xlx_shape_props_t props{};
            OSTX_TRY(gdw_xlx_read_sppr(&w, r.callbacks, &props));
            OSTX_TRY(AddFormats(series, props, -1));
        } else if (w.Is("c:marker")) {
            gdw_chart_marker_format_t marker{};
            OSTX_TRY(ReadMarker(r, &marker));
            // Put at the front, ahead of markers that single points may have added.
            OSTX_TRY(xls_array_insert(&series->marker_formats, 0, &marker));
        }
    }
}

// Builds the series in a local and inserts it once it is complete, so the chart does not receive a
// half-read series.
ResultCode ReadSeries(ChartRead& r, const xls_pool* pool) {
    if (!r.w.IsStart())
        return kResultOk;
    gdw_chart_series_t series;
    init_chart_series(&series, pool);
    ResultCode rc = ReadSeriesBody(r, &series);
    if (rc == kResultOk)
        rc = xls_array_insert(&r.chart->series, r.chart->series.count, &series);
    // After a successful insert the chart's list owns what the local points to, and freeing it
    // here would leave the list with dangling pointers. It is freed only when reading or inserting
    // failed.
    if (rc != kResultOk)
        free_chart_series(&series);
    return rc;
}

// ---- Plot area ----

ResultCode ReadTypeGroup(ChartRead& r, const ChartTypeRow& row, const xls_pool* pool) {
    XlxWalk& w = r.w;
    gdw_chart_t* chart = r.chart;
    // Set before the series are read, because ReadDataRole looks at it. In a plot area with
    // several chart types, each group overwrites the kind, the 3-D and horizontal flags and the
    // gap, so the last group's values stay.
    chart->kind = row.family;
    chart->flags =
        uint8_t(row.three_d ? chart->flags | GDW_CHART_3D : chart->flags & ~GDW_CHART_3D);
    chart->flags = uint8_t(chart->flags & ~GDW_CHART_HORIZONTAL);
    // The same value that a c:gapWidth without val gives.
    chart->gap = 150;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (w.Is("c:barDir")) {
            const char* v = w.Attr("val");
            if (v && std::strcmp(v, "bar") == 0)
                chart->flags |= GDW_CHART_HORIZONTAL;
            else if (v && std::strcmp(v, "col") == 0)
                chart->flags = uint8_t(chart->flags & ~GDW_CHART_HORIZONTAL);
        } else if (w.Is("c:varyColors")) {
            // A c:varyColors without val counts as true.
            if (w.Bool("val", true))
                chart->flags |= GDW_CHART_VARY_COLORS;
        } else if (w.Is("c:hiLowLines")) {
            // c:stockChart has the line family in kChartTypes, so it is the high-low lines, and
            // not the element name, that set the stock flag.
            chart->flags |= GDW_CHART_STOCK;
        } else if (w.Is("c:upDownBars")) {
            chart->up_down_bars = 1;
            if (!w.IsStart())
                continue;
            const int32_t d = w.item.depth;
            for (bool inBars = true;;) {
                OSTX_TRY(w.Child(d, &inBars));
                if (!inBars)
                    break;
                if (w.Is("c:gapWidth")) {
                    int64_t gap = w.Int("val", 150);
                    gap = gap < 0 ? 0 : gap > 500 ? 500 : gap;
                    // Turns the file's gap around and rescales it from 0 to 500 onto 300 to 0: a
                    // gap of 0 gives 300, 150 gives 350 * 300 / 500 = 210, and 500 gives 0.
                    chart->up_down_gap = uint16_t((500 - gap) * 300 / 500);
                } else if ((w.Is("c:upBars") || w.Is("c:downBars")) && w.IsStart()) {
                    const int32_t db = w.item.depth;
                    for (bool inBar = true;;) {
                        OSTX_TRY(w.Child(db, &inBar));
                        if (!inBar)
                            break;
                        if (!w.Is("c:spPr"))
                            continue;
                        gdw_xlx_shape_props_t props{};
                        OSTX_TRY(gdw_xlx_read_sppr(&w, r.callbacks, &props));
                        // Up bars and down bars write to the same border and fill, so the one read
                        // last decides the look of both.
                        gdw_xlx_apply_shape_props(&chart->up_down_border, &chart->up_down_fill,
                                                  &props);
                    }
                }
            }
        } else if (w.Is("c:gapWidth")) {
            const int64_t gap = w.Int("val", 150);
            // Limited to 0 to 500 before it is narrowed to 16 bits.
            chart->gap = int16_t(gap < 0 ? 0 : gap > 500 ? 500 : gap);
        } else if (w.Is("c:grouping")) {
            const char* v = w.Attr("val");
            // With val missing, none of the names below match and the stacking flags stay as they
            // are.
            v = v ? v : "";
            if (std::strcmp(v, "percentStacked") == 0)
                chart->flags |= GDW_CHART_STACKED | GDW_CHART_PERCENT;
            else if (std::strcmp(v, "stacked") == 0)
                chart->flags = uint8_t((chart->flags | GDW_CHART_STACKED) & ~GDW_CHART_PERCENT);
            else if (std::strcmp(v, "clustered") == 0 || std::strcmp(v, "standard") == 0)
                chart->flags = uint8_t(chart->flags & ~(GDW_CHART_STACKED | GDW_CHART_PERCENT));
        } else if (w.Is("c:overlap")) {
            chart->overlap = int16_t(w.Int("val", 0));
        } else if (w.Is("c:ser")) {
            OSTX_TRY(ReadSeries(r, pool));
        }
    }
}

// Reads one axis into a local and appends it to the chart. Errors are carried in rc instead of
// being returned at once, because the local may own a title and a number format that the end of
// the function has to release.
ResultCode ReadAxis(ChartRead& r, uint32_t id) {
    XlxWalk& w = r.w;
    gdw_chart_axis_t axis;
    init_chart_axis(&axis);
    axis.id = id;
    // The two low bits stand for major (1) and minor (2) gridlines. They are cleared first, so
    // that gridlines show only when their element is present.
    axis.display = uint8_t(axis.display & ~3u);
    // The four low bits mean that a value is automatic: 0x01 minimum, 0x02 maximum, 0x04 minor
    // unit, 0x08 major unit. Each is cleared when the file gives that value, so an axis with c:min
    // and c:majorUnit goes from 0x0F to 0x06.
    axis.scale_flags = uint8_t(axis.scale_flags | 0x0F);
    ResultCode rc = kResultOk;
    if (w.IsStart()) {
        const int32_t depth = w.item.depth;
        for (bool more = true; rc == kResultOk;) {
            rc = w.Child(depth, &more);
            if (rc != kResultOk || !more)
                break;
            if (w.Is("c:majorGridlines")) {
                axis.display |= 1;
            } else if (w.Is("c:minorGridlines")) {
                axis.display |= 2;
            } else if (w.Is("c:majorUnit")) {
                axis.major_unit = w.Double("val", 0);
                axis.scale_flags = uint8_t(axis.scale_flags & ~0x08u);
            } else if (w.Is("c:minorUnit")) {
                axis.minor_unit = w.Double("val", 0);
                axis.scale_flags = uint8_t(axis.scale_flags & ~0x04u);
            } else if (w.Is("c:scaling") && w.IsStart()) {
                const int32_t d = w.item.depth;
                for (bool inScale = true; rc == kResultOk;) {
                    rc = w.Child(d, &inScale);
                    if (rc != kResultOk || !inScale)
                        break;
                    if (w.Is("c:max")) {
                        axis.maximum = w.Double("val", 0);
                        axis.scale_flags = uint8_t(axis.scale_flags & ~0x02u);
                    } else if (w.Is("c:min")) {
                        axis.minimum = w.Double("val", 0);
                        axis.scale_flags = uint8_t(axis.scale_flags & ~0x01u);
                    }
                }
            } else if (w.Is("c:spPr")) {
                gdw_xlx_shape_props_t props{};
                rc = gdw_xlx_read_sppr(&w, r.callbacks, &props);
                gdw_xlx_apply_shape_props(&axis.line, nullptr, &props);
            } else if (w.Is("c:title")) {
                rc = ReadChartText(r, &axis.title);
            } else if (w.Is("c:numFmt")) {
                const char* code = w.Attr("formatCode");
                if (code) {
                    // Releases the format of an earlier c:numFmt. The pointer is cleared as well,
                    // so that a failure in Units cannot lead to a second free below.
                    std::free(axis.number_format);
                    axis.number_format = nullptr;
                    // Units decodes entities here too, so a code written as 0&quot;kg&quot; is
                    // stored with real quotation marks.
                    rc = Units(code, &axis.number_format);
                }
            }
        }
    }
    if (rc == kResultOk)
        rc = xls_array_insert(&r.chart->axes, r.chart->axes.count, &axis);
    if (rc != kResultOk) {
        // Reached with a failure only; after a successful insert these strings belong to the
        // chart's axis list.
        gdw_chart_free_text(&axis.title);
        std::free(axis.number_format);
    }
    return rc;
}

/// The legend's place (c:legendPos, "r" when the legend gives none).
ResultCode ReadLegend(ChartRead& r) {
    XlxWalk& w = r.w;
    // Set as soon as a c:legend is met, so an empty legend, or one with an unknown position,
    // stands on the right.
    r.chart->legend_position = GDW_LEGEND_RIGHT;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (!w.Is("c:legendPos"))
            continue;
        static constexpr struct {
            const char* name;
            uint8_t position;
        } kPlaces[] = {{"r", GDW_LEGEND_RIGHT},
                       {"l", GDW_LEGEND_LEFT},
                       {"t", GDW_LEGEND_TOP},
                       {"b", GDW_LEGEND_BOTTOM},
                       {"tr", GDW_LEGEND_TOP_RIGHT}};
        const char* v = w.Attr("val");
        for (const auto& place : kPlaces)
            if (v && std::strcmp(v, place.name) == 0)
                r.chart->legend_position = place.position;
    }
}

/// The plot area's c:layout: a manual layout whose left and top are edges (fractions of the
/// chart's area) is kept; one placed by factors of the automatic layout is left to the
/// renderer's own.
ResultCode ReadPlotLayout(ChartRead& r) {
    XlxWalk& w = r.w;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (!w.Is("c:manualLayout") || !w.IsStart())
            continue;
        // False until the matching mode says "edge". A layout that leaves out c:xMode or c:yMode
        // is therefore one placed by factors and is not used.
        bool xEdge = false, yEdge = false, wEdge = false, hEdge = false;
        // Left, top, width and height. -1 marks a value that was not given, and the range test
        // below rejects it.
        double v[4] = {-1, -1, -1, -1};
        const int32_t d = w.item.depth;
        for (bool inLayout = true;;) {
            OSTX_TRY(w.Child(d, &inLayout));
            if (!inLayout)
                break;
            // Read for each child before its name is known. On the children that hold numbers the
            // comparison simply fails, and the result is not used.
            const char* mode = w.Attr("val");
            const bool edge = mode != nullptr && std::strcmp(mode, "edge") == 0;
            if (w.Is("c:xMode"))
                xEdge = edge;
            else if (w.Is("c:yMode"))
                yEdge = edge;
            else if (w.Is("c:wMode"))
                wEdge = edge;
            else if (w.Is("c:hMode"))
                hEdge = edge;
            else if (w.Is("c:x"))
                v[0] = w.Double("val", -1);
            else if (w.Is("c:y"))
                v[1] = w.Double("val", -1);
            else if (w.Is("c:w"))
                v[2] = w.Double("val", -1);
            else if (w.Is("c:h"))
                v[3] = w.Double("val", -1);
        }
        // Widths and heights are sizes unless their mode makes them the far edges.
        if (wEdge)
            v[2] -= v[0];
        // With an edge mode the file gives the bottom edge: a top of 0.1 and an h of 0.9 make a
        // height of 0.8. The subtraction has to come before the range test, which judges sizes.
        if (hEdge)
            v[3] -= v[1];
        // Both near edges must be given as edges, and the four values must be finite and within 0
        // to 1. One value that fails discards the whole layout, not just that value.
        bool usable = xEdge && yEdge;
        for (double f : v)
            usable = usable && std::isfinite(f) && f >= 0 && f <= 1;
        // The small margin allows for rounding in the file: 0.3 + 0.70005 is accepted, 0.3 + 0.71
        // is not.
        if (usable && v[2] > 0 && v[3] > 0 && v[0] + v[2] <= 1.0001 && v[1] + v[3] <= 1.0001) {
            // Written only when the layout passes, so a rejected one leaves the chart's layout as
            // it was. The four values go over in the order left, top, width, height.
            std::memcpy(r.chart->plot_layout, v, sizeof v);
            r.chart->plot_layout_set = 1;
        }
    }
}

// Reads the chart types, axes, layout and shape properties. The schema puts the chart types before
// the axes, and this relies on it: the X axis test for c:valAx needs the chart->kind that
// ReadTypeGroup has set.
ResultCode ReadPlotArea(ChartRead& r, const xls_pool* pool) {
    XlxWalk& w = r.w;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (w.Is("c:catAx") || w.Is("c:dateAx")) {
            // Date axes are stored as category axes.
            OSTX_TRY(ReadAxis(r, GDW_AXIS_CATEGORY));
        } else if (w.Is("c:valAx")) {
            // The first value axis of a scatter chart is its X axis.
            const bool x = r.chart->kind == GDW_CHART_FAMILY_SCATTER && !r.value_axis_seen;
            r.value_axis_seen = true;
            OSTX_TRY(ReadAxis(r, x ? GDW_AXIS_CATEGORY : GDW_AXIS_VALUE));
        } else if (w.Is("c:spPr")) {
            gdw_xlx_shape_props_t props{};
            OSTX_TRY(gdw_xlx_read_sppr(&w, r.callbacks, &props));
            gdw_xlx_apply_shape_props(&r.chart->plot_border, &r.chart->plot_fill, &props);
        } else if (w.Is("c:layout")) {
            OSTX_TRY(ReadPlotLayout(r));
        } else {
            for (const ChartTypeRow& row : kChartTypes)
                if (w.Is(row.name)) {
                    // Called once for each chart type element; the series of all of them go into
                    // the same list of the chart.
                    OSTX_TRY(ReadTypeGroup(r, row, pool));
                    break;
                }
        }
    }
}

ResultCode ReadChartElement(ChartRead& r, const xls_pool* pool) {
    XlxWalk& w = r.w;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    // c:autoTitleDeleted absent: a chart that has a c:title shows one.
    bool titled = false, autoTitleDeleted = false, autoTitleSaid = false;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            break;
        if (w.Is("c:title")) {
            titled = true;
            OSTX_TRY(ReadChartText(r, &r.chart->title));
        } else if (w.Is("c:autoTitleDeleted")) {
            autoTitleSaid = true;
            // A c:autoTitleDeleted without val counts as true.
            autoTitleDeleted = w.Bool("val", true);
        } else if (w.Is("c:legend")) {
            OSTX_TRY(ReadLegend(r));
        } else if (w.Is("c:dispBlanksAs")) {
            const char* v = w.Attr("val");
            if (v && std::strcmp(v, "zero") == 0)
                r.chart->blank_cells = 2;
            else if (v && std::strcmp(v, "line") == 0)
                r.chart->blank_cells = 1;
        } else if (w.Is("c:plotArea")) {
            OSTX_TRY(ReadPlotArea(r, pool));
        }
    }
    // A title without text of its own names the chart's one series, unless the automatic title
    // was deleted (c:autoTitleDeleted, ECMA-376 Part 1, 21.2.2): the renderer takes that
    // series' name.
    gdw_chart_text_t& title = r.chart->title;
    // If c:autoTitleDeleted was given, it alone decides: 0 shows a title even without c:title, and
    // 1 suppresses the automatic one even with c:title. If it was absent, having a c:title
    // decides. This comes after the loop because the number of series is known only once the plot
    // area has been read.
    const bool shown = autoTitleSaid ? !autoTitleDeleted : titled;
    if (shown && (title.text == nullptr || title.text[0] == 0) && r.chart->series.count == 1)
        title.flags |= GDW_CHART_TEXT_AUTOMATIC;
    return kResultOk;
}

ResultCode ReadChartSpace(ChartRead& r, const xls_pool* pool) {
    XlxWalk& w = r.w;
    bool found = false;
    // A part whose root is another element is answered with kErrCannotHandle, and the chart is
    // left untouched by this function.
    OSTX_TRY(w.Root("c:chartSpace", &found));
    if (!found)
        return kErrCannotHandle;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            break;
        if (w.Is("c:style")) {
            const int64_t style = w.Int("val", 0);
            // A number outside 0 to 65535 is treated like no style at all.
            r.style = uint32_t(style < 0 || style > 0xFFFF ? 0 : style);
        } else if (w.Is("c:spPr")) {
            gdw_xlx_shape_props_t props{};
            OSTX_TRY(gdw_xlx_read_sppr(&w, r.callbacks, &props));
            // The chart area takes just the fill; the null argument drops the line read from the
            // same properties.
            gdw_xlx_apply_shape_props(nullptr, &r.chart->chart_fill, &props);
        } else if (w.Is("c:chart")) {
            OSTX_TRY(ReadChartElement(r, pool));
        }
    }
    // The style's default formats need the engine's style tables: the chart carries the number
    // until whoever hands the chart to the engine applies them.
    r.chart->style = r.style;
    // Set even when the style number is 0, that is, when the part names none.
    r.chart->style_pending = 1;
    return kResultOk;
}

} // namespace

ResultCode gdw_xlx_read_sppr(XlxWalk* walk, const gdw_chart_callbacks* callbacks,
                             gdw_xlx_shape_props_t* props) {
    if (!walk || !props)
        return kErrMissingObject;
    *props = gdw_xlx_shape_props_t{};
    // White is the colour in use when no fill is given, while fill_present stays 0. A caller that
    // has to tell a white fill from a missing one must look at the flag.
    props->fill = DRGBValue{0xFF, 0xFF, 0xFF, 0xFF};
    XlxWalk& w = *walk;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (w.Is("a:solidFill") || w.Is("a:gradFill")) {
            OSTX_TRY(ReadFillColour(w, callbacks, &props->fill));
            props->fill_present = 1;
        } else if (w.Is("a:noFill")) {
            // Clears the flag but leaves the colour, so the colour means something only together
            // with fill_present.
            props->fill_present = 0;
        } else if (w.Is("a:ln")) {
            OSTX_TRY(ReadLine(w, callbacks, props));
        }
    }
}

ResultCode gdw_xlx_read_gradient_stops(XlxWalk* walk, const gdw_chart_callbacks* callbacks,
                                       DRGBValue* colour) {
    if (!walk || !colour)
        return kErrMissingObject;
    XlxWalk& w = *walk;
    *colour = DRGBValue{};
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    // haveFirst belongs to a stop at position 0, anyStop to a stop at any position, and
    // beyondStart records that some stop lies past 0, so that there is something to blend with.
    bool haveFirst = false, anyStop = false, beyondStart = false;
    // Starts below 0 so that a stop at position 0 can also become the last one.
    int64_t highest = -1;
    DRGBValue first{}, last{}, listedFirst{};
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            break;
        if (!w.Is("a:gsLst") || !w.IsStart())
            continue;
        const int32_t d = w.item.depth;
        for (bool inList = true;;) {
            OSTX_TRY(w.Child(d, &inList));
            if (!inList)
                break;
            if (!w.Is("a:gs"))
                continue;
            const int64_t pos = w.Int("pos", 0);
            uint8_t argb[4];
            OSTX_TRY(gdw_xlx_read_drawing_color(&w, w.item.depth, callbacks, argb));
            const DRGBValue c = Rgb(argb);
            if (!anyStop)
                listedFirst = c;
            anyStop = true;
            if (pos == 0 && !haveFirst) {
                first = c;
                haveFirst = true;
            }
            // Strictly greater, so of several stops at the highest position the first one listed
            // is kept. The stops need not be in order.
            if (pos > highest) {
                highest = pos;
                last = c;
            }
            if (pos > 0)
                beyondStart = true;
        }
    }
    // Without stops the colour stays at the zero value set at the start.
    if (!anyStop)
        return kResultOk;
    // Without a stop at 0 the first one listed starts the gradient.
    *colour = haveFirst ? first : listedFirst;
    // The answer is the colour halfway between the two ends: stops of red at 0, green at 50000 and
    // blue at 100000 give the mix of red and blue, and green plays no part. If every stop lies at
    // 0, the start colour is returned unmixed.
    if (beyondStart)
        *colour = blend_colors(*colour, last, 0.5);
    return kResultOk;
}

// Reads a chart from a tokenizer that already stands at the start of the part. The chart must have
// been initialised before; a failure can leave it partly filled, and releasing it is left to the
// caller.
ResultCode gdw_xlx_read_chart(DXMLTokenizer* tokenizer, xls_sheet_t* sheet, const xls_pool* pool,
                              const gdw_chart_callbacks* callbacks, gdw_chart_t* chart) {
    if (!tokenizer || !chart || !pool)
        return kErrMissingObject;
    ChartRead r{};
    r.w.t = tokenizer;
    r.sheet = sheet;
    r.callbacks = callbacks;
    r.chart = chart;
    // The strings used while reading can throw when memory runs out. The exception is turned into
    // a result code here, so callers see codes alone.
    try {
        return ReadChartSpace(r, pool);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

// Initialises the chart, opens its part and reads it in full. gdw_xlx_preread_chart is the lighter
// pass, which fills in a record without building the model.
ResultCode gdw_xlx_get_chart_file(gdw_sheet_ident_t* ident, const char* part_name,
                                  gdw_cache_chart_t* record, gdw_chart_t* chart,
                                  const gdw_chart_callbacks* callbacks) {
    if (!ident || !ident->package || !part_name || !chart)
        return kErrMissingObject;
    gdw_xls_sheet_t* s = gdw_sheet(ident->sheet);
    if (!s)
        return kErrMissingObject;
    (void)record;
    // Done before the part is opened, so the chart is in a defined state even when opening or
    // reading fails.
    gdw_chart_init(chart, &s->pool);
    chart->sheet = ident->sheet;
    // The tokenizer reads through this source, so it has to outlive the gdw_xlx_read_chart call
    // below. The tokenizer is the package's shared one, and no other part may be opened on it
    // until the chart is read.
    gdw_xlx_part_source_t source{};
    OSTX_TRY(gdw_xlx_open_part(ident->package, part_name, &source));
    return gdw_xlx_read_chart(ident->package->tokenizer, ident->sheet, &s->pool, callbacks, chart);
}

// Looks through a chart part for its title text and first chart type, and on success gives the
// record its number and part name. Series and axes are not stored.
ResultCode gdw_xlx_preread_chart(gdw_zfile_ident_t* package, xls_sheet_t* sheet,
                                 const char* part_name, gdw_cache_chart_t* record) {
    if (!package || !part_name || !record)
        return kErrMissingObject;
    // Stays 1 until a c:plotArea with content is found, so a part that fails early or has no plot
    // area is marked unreadable.
    record->unreadable = 1;
    ChartRead r{};
    gdw_xlx_part_source_t source{};
    gdw_chart_text_t title{};
    ResultCode rc = xlx_walk_part(package, part_name, &source, &r.w);
    r.sheet = sheet;
    try {
        bool found = false;
        if (rc == kResultOk)
            rc = r.w.Root("c:chartSpace", &found);
        if (rc == kResultOk && !found)
            rc = kErrCannotHandle;
        XlxWalk& w = r.w;
        bool typed = false;
        for (bool more = w.IsStart(); rc == kResultOk && more;) {
            // The root stands at depth 0, so this loop goes through the children of c:chartSpace.
            rc = w.Child(0, &more);
            if (rc != kResultOk || !more || !w.Is("c:chart") || !w.IsStart())
                continue;
            const int32_t chartDepth = w.item.depth;
            for (bool inChart = true; rc == kResultOk && inChart;) {
                rc = w.Child(chartDepth, &inChart);
                if (rc != kResultOk || !inChart)
                    break;
                if (w.Is("c:title")) {
                    rc = ReadChartText(r, &title);
                    // A title without text is not taken over, so the record keeps the title it
                    // had.
                    if (rc == kResultOk && title.text && title.text[0]) {
                        gdw_chart_free_text(&record->title);
                        record->title = title;
                        // The record now owns the strings. Clearing the local keeps the
                        // gdw_chart_free_text at the end from freeing them a second time.
                        title = gdw_chart_text_t{};
                    }
                } else if (w.Is("c:plotArea") && w.IsStart() && !typed) {
                    // The first listed type decides; a plot area without one is drawn.
                    record->unreadable = 0;
                    const int32_t d = w.item.depth;
                    for (bool inPlot = true; rc == kResultOk && inPlot;) {
                        rc = w.Child(d, &inPlot);
                        // Once a type is known the rest of the plot area is still walked through,
                        // so that the outer loop goes on at the right depth, but nothing in it is
                        // examined.
                        if (rc != kResultOk || !inPlot || typed)
                            continue;
                        for (const ChartTypeRow& row : kChartTypes)
                            if (w.Is(row.name)) {
                                record->unreadable = row.drawn ? 0 : 1;
                                typed = true;
                                break;
                            }
                    }
                }
            }
            // Ends the search after the first c:chart that has content; the rest of the part is
            // not read.
            break;
        }
    } catch (const std::bad_alloc&) {
        rc = kErrNoMemory;
    }
    // Releases a title that was not handed to the record, either because it had no text or because
    // reading failed.
    gdw_chart_free_text(&title);
    // On failure no chart number is used up and the part name stays as it was, though unreadable
    // and the title may already have been changed.
    if (rc != kResultOk)
        return rc;
    record->id = package->next_chart_id++;
    // part_name must not be the record's own string, which is released here before the copy is
    // made.
    std::free(record->part_name);
    record->part_name = static_cast<char*>(std::malloc(std::strlen(part_name) + 1));
    // The record's part name is null in this case, so freeing the record later does no harm; the
    // chart number has already been taken.
    if (!record->part_name)
        return kErrNoMemory;
    std::strcpy(record->part_name, part_name);
    return kResultOk;
}
