// Charts made in memory and drawn by the chart renderer onto a recording canvas with the
// project's fonts: a chart record with its axes and series, values given as numbers, texts or
// empty cells, and a renderer set up with a fixed palette and the minimum zoom of 100 (so the
// chart's screen is the rectangle given).
#pragma once

#include "counting-mem.h"

#include "graphics/font-manager-quartz.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/engine/chart-render.h"
#include "testsupport/graphics/recording-canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace charttest {

using testsupport::CanvasCall;

/// One cached value: a number, a text or an empty cell.
struct CV {
    uint32_t kind = XLS_BASIC_DOUBLE;
    double number = 0;
    std::u16string text;
    CV(double v) : number(v) {} // NOLINT: numbers read as values
    CV(int v) : number(v) {}    // NOLINT
    static CV Empty() {
        CV c(0.0);
        c.kind = XLS_BASIC_EMPTY;
        return c;
    }
    static CV Text(std::u16string t) {
        CV c(0.0);
        c.kind = XLS_BASIC_STRING;
        c.text = std::move(t);
        return c;
    }
};

inline uint16_t* CopyText(const std::u16string& text) {
    auto* out = static_cast<uint16_t*>(std::malloc((text.size() + 1) * sizeof(uint16_t)));
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = text[i];
    out[text.size()] = 0;
    return out;
}

/// Eight clearly different colours, by palette index from 16 on.
inline ResultCode TestPalette(void*, uint32_t index, DRGBValue* out) {
    static constexpr DRGBValue kColours[8] = {
        {0, 68, 114, 196}, {0, 237, 125, 49}, {0, 165, 165, 165}, {0, 255, 192, 0},
        {0, 91, 155, 213}, {0, 112, 173, 71}, {0, 38, 68, 120},   {0, 158, 72, 14},
    };
    if (index < 16)
        return kErrFailed;
    *out = kColours[(index - 16) % 8];
    return kResultOk;
}

inline gdw_chart_callbacks TestCallbacks() {
    return gdw_chart_callbacks{nullptr, nullptr, TestPalette, nullptr};
}

/// A chart record on counted memory; axes 0 and 1 for every family but pies.
struct ChartRecord {
    CountingMem counting;
    xls_pool pool{};
    gdw_chart_t chart;

    ChartRecord(uint32_t kind, uint8_t flags = 0) {
        pool.mem = counting.mem;
        gdw_chart_init(&chart, &pool);
        chart.kind = kind;
        chart.flags = flags;
        chart.gap = 150;
        chart.blank_cells = 0;
        if (kind != GDW_CHART_FAMILY_PIE) {
            EXPECT_EQ(kResultOk, add_default_axis(&chart, GDW_AXIS_CATEGORY));
            EXPECT_EQ(kResultOk, add_default_axis(&chart, GDW_AXIS_VALUE));
        }
    }
    ~ChartRecord() { xls_free_chart(&chart); }
    ChartRecord(const ChartRecord&) = delete;
    ChartRecord& operator=(const ChartRecord&) = delete;

    gdw_chart_axis_t* Axis(uint16_t id) { return gdw_chart_get_axis(&chart, id); }

    void Fill(gdw_chart_series_t* series, uint16_t role, std::initializer_list<CV> values) {
        gdw_chart_data_t* data = find_data_from_role(series, role);
        if (data == nullptr)
            data = add_data_role(series, role);
        ASSERT_NE(nullptr, data);
        for (const CV& c : values) {
            xls_basic_value_t v{};
            v.kind = c.kind;
            if (c.kind == XLS_BASIC_DOUBLE)
                v.number = c.number;
            else if (c.kind == XLS_BASIC_STRING)
                v.string = CopyText(c.text);
            ASSERT_EQ(kResultOk, xls_array_insert(&data->values, data->values.count, &v));
        }
    }

    /// A series with these values (none: a series without a value list), joined by lines.
    gdw_chart_series_t* Series(std::initializer_list<CV> values, bool with_values = true) {
        gdw_chart_series_t series;
        init_chart_series(&series, &pool);
        series.index = chart.series.count;
        series.connect = 1;
        EXPECT_EQ(kResultOk, xls_array_insert(&chart.series, chart.series.count, &series));
        auto* s = static_cast<gdw_chart_series_t*>(
            xls_array_access(&chart.series, chart.series.count - 1));
        if (with_values)
            Fill(s, GDW_CHART_ROLE_VALUES, values);
        return s;
    }

    void Title(const std::u16string& text) { chart.title.text = CopyText(text); }
};

/// A recording canvas of w x h painted white, with the project's fonts.
struct ChartCanvas {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    testsupport::RecordingCanvas* canvas = new testsupport::RecordingCanvas;
    int width, height;

    ChartCanvas(int w = 400, int h = 300) : width(w), height(h) {
        EXPECT_EQ(kResultOk, fonts->Init());
        DRect r{0, 0, w, h};
        EXPECT_EQ(kResultOk, canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts));
        EXPECT_EQ(kResultOk, canvas->Clear(DRGBValue{0, 255, 255, 255}));
    }
    ~ChartCanvas() {
        (void)canvas->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }
    ChartCanvas(const ChartCanvas&) = delete;
    ChartCanvas& operator=(const ChartCanvas&) = delete;

    /// A renderer for this canvas: the test palette, zoom and minimum zoom 100.
    void SetUp(GDWChart& r) const {
        r.set_callbacks(TestCallbacks());
        r.set_min_zoom_percent(100);
        r.set_font_manager(fonts);
        r.canvas = canvas;
        r.projection.canvas = canvas;
    }

    /// Draws the chart into the whole canvas through the in-memory entry.
    ResultCode Draw(GDWChart& r, const gdw_chart_t& chart) {
        SetUp(r);
        canvas->Forget();
        return r.chart_render(&chart, canvas, rect_t{0, 0, width, height});
    }

    std::vector<CanvasCall> Calls(CanvasCall::Kind kind) const { return canvas->Calls(kind); }
    size_t Count(CanvasCall::Kind kind) const { return canvas->Count(kind); }
};

/// Lays a chart out in the renderer (as chart_render does) without drawing, so that a test can
/// call one drawer on its own. The record's lists stay the chart's.
inline ResultCode LayOut(ChartCanvas& c, GDWChart& r, const gdw_chart_t& chart) {
    c.SetUp(r);
    r.chart = chart;
    r.set_screen_pos(0, 0, c.width, c.height);
    return r.setup_display();
}

} // namespace charttest
