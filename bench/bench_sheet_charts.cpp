#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "sheet-bench-env.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/engine/chart-forms.h"
#include "sheet/engine/chart-render.h"
#include "sheet/engine/sheet-charts.h"
#include "sheet/formats/xlx-file.h"

// The chart renderer drawing a chart sheet into a 1024x768 canvas as the grid does: the chart
// read, its values read again from the cells, laid out and drawn. A clustered column chart of 5
// series x 50 categories, flat and in 3-D, and a line chart of 10 series x 100, 1,000 and 10,000
// points. Aim: the 5 x 50 chart under 10 ms and under 256 KiB of heap; the line charts within
// twice the floor, time and heap (the value lists) growing linearly with the points. The
// workbook, canvas and renderer are made outside the measured drawing, so heap_peak_KiB (the
// memory manager's run) is the drawing's own.
//
// BM_SheetChartFloor draws the same rectangles, lines and markers straight onto the canvas (the
// calls one drawing made, recorded and played back, texts left out): the ratio of the two is
// the renderer's own cost.

namespace {

constexpr int kWidth = 1024, kHeight = 768;

/// A package workbook whose first sheet holds `series` columns of `points` numbers, and a chart
/// sheet (made active) charting them.
struct ChartBook {
    SheetBenchEnv env{"charts", 0, false};
    xls_file* wb = nullptr;
    xls_sheet_t* chart_sheet = nullptr;

    ChartBook(uint32_t family, uint8_t options, uint32_t series, uint32_t points) {
        BenchCheck(gdw_xlx_create(&env.pool, nullptr, &wb), "workbook");
        xls_sheet_t* data = gdw_sheet_handle(wb, 0);
        for (uint32_t c = 0; c < series; ++c)
            for (uint32_t r = 0; r < points; ++r) {
                xls_write_cell_info info{};
                info.flags = XLS_WRITE_VALUE;
                xls_value_double(&info.value, double((r * 7 + c * 13) % 97) + 0.5 * c);
                BenchCheck(gdw_write_cell(data, c, r, &info, nullptr), "cell");
                xls_free_value(&info.value);
            }
        gdw_xls_write_chart_data_t request{};
        request.family = int32_t(family);
        request.options = options;
        request.range.first = {data, 0, 0, 0, 0};
        request.range.last = {data, int32_t(points - 1), int32_t(series - 1), 0, 0};
        request.series_in_columns = 1;
        request.series_count = uint16_t(series);
        BenchCheck(xls_insert_new_chart(wb, &request, nullptr), "chart");
        chart_sheet = gdw_sheet_handle(wb, gdw_sheet_count(wb) - 1);
    }
    ~ChartBook() { gdw_xlx_close(&wb); }
};

/// A bitmap canvas that keeps the shapes a drawing makes, to play them again.
class ShapeRecorder : public DCanvasQuartzBitmap {
public:
    struct Op {
        enum Kind { Clip, Colour, Brush, Pen, Fill, Frame, Line, Poly, FillPoly, Ellipse };
        Kind kind = Clip;
        DRect rect{};
        DRGBValue colour{};
        unsigned short style = 0;
        unsigned width = 0;
        std::vector<DPoint> points{};
    };
    static Op Shape(Op::Kind kind, DRect rect = {}) {
        Op op;
        op.kind = kind;
        op.rect = rect;
        return op;
    }
    std::vector<Op> ops;
    bool recording = false;

    ResultCode SetClipRect(DRect* r) override {
        if (recording && r)
            ops.push_back(Shape(Op::Clip, *r));
        return DCanvasQuartzBitmap::SetClipRect(r);
    }
    ResultCode SetForegroundColor(DRGBValue* c) override {
        if (recording && c) {
            ops.push_back(Shape(Op::Colour));
            ops.back().colour = *c;
        }
        return DCanvasQuartzBitmap::SetForegroundColor(c);
    }
    ResultCode SetBrush(unsigned short* style, unsigned short* hatch) override {
        if (recording && style) {
            ops.push_back(Shape(Op::Brush));
            ops.back().style = *style;
        }
        return DCanvasQuartzBitmap::SetBrush(style, hatch);
    }
    ResultCode SetPen(unsigned short* style, unsigned width, unsigned height) override {
        if (recording && style) {
            ops.push_back(Shape(Op::Pen));
            ops.back().style = *style;
            ops.back().width = width;
        }
        return DCanvasQuartzBitmap::SetPen(style, width, height);
    }
    ResultCode FillRect(DRect* r, unsigned short unused) override {
        if (recording && r)
            ops.push_back(Shape(Op::Fill, *r));
        return DCanvasQuartzBitmap::FillRect(r, unused);
    }
    ResultCode DrawRect(DRect* r, unsigned short unused) override {
        if (recording && r)
            ops.push_back(Shape(Op::Frame, *r));
        return DCanvasQuartzBitmap::DrawRect(r, unused);
    }
    ResultCode DrawLine(DPoint* a, DPoint* b) override {
        if (recording && a && b)
            ops.push_back(Shape(Op::Line, DRect{a->x, a->y, b->x, b->y}));
        return a && b ? DCanvasQuartzBitmap::DrawLine(a->x, a->y, b->x, b->y)
                      : DCanvasQuartzBitmap::DrawLine(a, b);
    }
    ResultCode DrawPolygon(unsigned short n, DPoint* p) override {
        if (recording && p) {
            ops.push_back(Shape(Op::Poly));
            ops.back().points.assign(p, p + n);
        }
        return DCanvasQuartzBitmap::DrawPolygon(n, p);
    }
    ResultCode FillPolygon(unsigned short n, DPoint* p, DFillMode mode) override {
        if (recording && p) {
            ops.push_back(Shape(Op::FillPoly));
            ops.back().points.assign(p, p + n);
        }
        return DCanvasQuartzBitmap::FillPolygon(n, p, mode);
    }
    ResultCode FillEllipse(DRect* r) override {
        if (recording && r)
            ops.push_back(Shape(Op::Ellipse, *r));
        return DCanvasQuartzBitmap::FillEllipse(r);
    }
};

/// Plays the shapes kept onto a canvas.
void PlayShapes(std::vector<ShapeRecorder::Op>& ops, ICanvas* c) {
    for (ShapeRecorder::Op& op : ops) {
        unsigned short none = 0;
        switch (op.kind) {
        case ShapeRecorder::Op::Clip:
            BenchCheck(c->SetClipRect(&op.rect));
            break;
        case ShapeRecorder::Op::Colour:
            BenchCheck(c->SetForegroundColor(&op.colour));
            break;
        case ShapeRecorder::Op::Brush:
            BenchCheck(c->SetBrush(&op.style, &none));
            break;
        case ShapeRecorder::Op::Pen:
            BenchCheck(c->SetPen(&op.style, op.width, op.width));
            break;
        case ShapeRecorder::Op::Fill:
            BenchCheck(c->FillRect(&op.rect, 0));
            break;
        case ShapeRecorder::Op::Frame:
            BenchCheck(c->DrawRect(&op.rect, 0));
            break;
        case ShapeRecorder::Op::Line:
            BenchCheck(c->DrawLine(op.rect.x, op.rect.y, op.rect.width, op.rect.height));
            break;
        case ShapeRecorder::Op::Poly:
            BenchCheck(c->DrawPolygon(uint16_t(op.points.size()), op.points.data()));
            break;
        case ShapeRecorder::Op::FillPoly:
            BenchCheck(c->FillPolygon(uint16_t(op.points.size()), op.points.data(), kFillEvenOdd));
            break;
        case ShapeRecorder::Op::Ellipse:
            BenchCheck(c->FillEllipse(&op.rect));
            break;
        }
    }
}

/// The chart book, canvas and renderer of one case, kept between the runs of a benchmark (the
/// memory manager's run included).
struct ChartScreen {
    ChartBook book;
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    ShapeRecorder* canvas = new ShapeRecorder;
    DCanvasQuartzBitmap* plain = new DCanvasQuartzBitmap;
    GDWChart renderer;
    /// The shapes of one drawing, for the floor.
    std::vector<ShapeRecorder::Op> shapes;

    ChartScreen(uint32_t family, uint8_t options, uint32_t series, uint32_t points)
        : book(family, options, series, points) {
        BenchCheck(fonts->Init(), "fonts");
        DRect r{0, 0, kWidth, kHeight};
        BenchCheck(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts), "canvas");
        BenchCheck(plain->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts), "canvas");
        renderer.set_callbacks(gdw_chart_workbook_callbacks(book.wb));
        renderer.set_font_manager(fonts);
        renderer.set_min_zoom_percent(100);
        canvas->recording = true;
        Draw();
        canvas->recording = false;
        shapes = std::move(canvas->ops);
    }
    ~ChartScreen() {
        renderer.clear_chart();
        (void)canvas->ReleaseCanvas();
        (void)plain->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }
    /// One drawing, the chart read freed at its end: the grid keeps it until the next drawing,
    /// which would hide its size from the heap peak (freed and read again within the run).
    void Draw() {
        BenchCheck(renderer.chart_render(book.chart_sheet, canvas,
                                         rect_t{0, 0, kWidth - 1, kHeight - 1}, -1),
                   "chart");
        renderer.clear_chart();
    }
};

/// Cases: 0 and 1 the 5 x 50 column chart flat and in 3-D; 2 to 4 the line charts of 10 series
/// of 100, 1,000 and 10,000 points.
struct Case {
    uint32_t family;
    uint8_t options;
    uint32_t series, points;
};
constexpr Case kCases[] = {
    {GDW_CHART_FAMILY_BAR, 0, 5, 50},      {GDW_CHART_FAMILY_BAR, 0x08, 5, 50},
    {GDW_CHART_FAMILY_LINE, 0, 10, 100},   {GDW_CHART_FAMILY_LINE, 0, 10, 1000},
    {GDW_CHART_FAMILY_LINE, 0, 10, 10000},
};

ChartScreen& KeepScreen(int64_t index) {
    static std::unique_ptr<ChartScreen> screen;
    static int64_t kept = -1;
    if (kept != index || !screen) {
        screen.reset();
        const Case& c = kCases[index];
        screen = std::make_unique<ChartScreen>(c.family, c.options, c.series, c.points);
        kept = index;
    }
    return *screen;
}

void Report(benchmark::State& state, int64_t index, size_t shapes) {
    state.counters["points"] = double(kCases[index].series * kCases[index].points);
    state.counters["shapes"] = double(shapes);
}

void BM_SheetChart(benchmark::State& state) {
    ChartScreen& s = KeepScreen(state.range(0));
    for (auto _ : state)
        s.Draw();
    Report(state, state.range(0), s.shapes.size());
}
BENCHMARK(BM_SheetChart)->DenseRange(0, 4)->ArgName("case")->Unit(benchmark::kMillisecond);

void BM_SheetChartFloor(benchmark::State& state) {
    ChartScreen& s = KeepScreen(state.range(0));
    for (auto _ : state)
        PlayShapes(s.shapes, s.plain);
    Report(state, state.range(0), s.shapes.size());
}
BENCHMARK(BM_SheetChartFloor)->DenseRange(0, 4)->ArgName("case")->Unit(benchmark::kMillisecond);

} // namespace
