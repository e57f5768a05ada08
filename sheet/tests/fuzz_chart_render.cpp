// Chart records built from arbitrary bytes (kinds, flags, gap, overlap, axis limits and units,
// formats, values including NaN and infinities, long texts, zooms, legends, manual plot areas)
// and drawn through the recording canvas. A damaged chart draws what it can: no crash, hang or
// undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/font-manager-quartz.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/engine/chart-render.h"
#include "testsupport/graphics/recording-canvas.h"

namespace {

/// Reads the fuzz bytes; past their end every read gives 0.
struct FuzzBytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    // Zeros past the end let every input, even an empty one, build a chart: the counts of axes and
    // series then come out as 0.
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t U16() { return uint16_t(Byte() | Byte() << 8); }
    uint32_t U32() { return uint32_t(U16()) | uint32_t(U16()) << 16; }
    /// A double: small whole numbers, fractions, or any bit pattern (NaN, infinities, huge).
    double Real() {
        // The first byte picks the form. Form 0 gives -128 to 127, and form 1 gives hundredths
        // from -327.68 to 327.67.
        switch (Byte() % 4) {
        case 0:
            return double(int8_t(Byte()));
        case 1:
            return double(int16_t(U16())) / 100.0;
        case 2: {
            uint64_t bits = uint64_t(U32()) | uint64_t(U32()) << 32;
            double v;
            // Copying the bytes reinterprets them as a double without breaking the aliasing rules.
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        default: {
            // Among the edges are the smallest subnormal, 5e-324, and 2147483648, one more than a
            // signed 32-bit integer can hold.
            static constexpr double kEdges[] = {0.0,
                                                -0.0,
                                                1e308,
                                                -1e308,
                                                1e-300,
                                                5e-324,
                                                __builtin_inf(),
                                                -__builtin_inf(),
                                                __builtin_nan(""),
                                                2147483648.0};
            return kEdges[Byte() % 10];
        }
        }
    }
    /// A text of up to `cap` units, some long, none empty.
    uint16_t* Text(uint32_t cap) {
        // The length is 1 to 24 units, or 1 to cap when the selector byte is a multiple of 8. A
        // cap of 0 would divide by zero.
        const uint32_t n = 1 + (Byte() % 8 == 0 ? U16() % cap : Byte() % 24);
        // Comes from malloc to match FuzzFree, since the text is hung directly on records that use
        // the pool's allocator.
        auto* text = static_cast<uint16_t*>(std::malloc((n + 1) * sizeof(uint16_t)));
        // Units run from A to h, or from U+3040 to U+3067, so the text drawing meets kana as well
        // as Latin letters.
        const uint16_t base = Byte() % 5 == 0 ? 0x3040 : 'A';
        for (uint32_t i = 0; i < n; ++i)
            text[i] = uint16_t(base + (Byte() % 40));
        text[n] = 0;
        return text;
    }
    // Braced initialisers are evaluated left to right, so the three bytes are taken in field
    // order.
    DRGBValue Colour() { return DRGBValue{0, Byte(), Byte(), Byte()}; }
};

// This and the next three functions form the pool's allocator over the C heap. Blocks made with
// plain malloc elsewhere in this target can therefore be released through it.
void* FuzzAlloc(void*, size_t size) {
    return std::malloc(size);
}
void FuzzFree(void*, void* block) {
    std::free(block);
}
void* FuzzRealloc(void*, void* block, size_t size) {
    return std::realloc(block, size);
}
// A fixed 4194304, however much has been allocated.
size_t FuzzAvailable(void*) {
    return 1 << 22;
}

// The colour is written before the result is chosen, and indexes 3, 10, 17 and so on report
// failure, so the renderer meets failed lookups too. The products wrap to a byte: index 7 gives 3,
// 125, 115.
ResultCode FuzzPalette(void*, uint32_t index, DRGBValue* out) {
    *out = DRGBValue{0, uint8_t(index * 37), uint8_t(index * 91), uint8_t(index * 53)};
    return index % 7 == 3 ? kErrFailed : kResultOk;
}

// Appends a run of mixed values under one role of the series. If the role cannot be added, no
// bytes are read for it.
void AddValues(FuzzBytes& in, gdw_chart_series_t* series, uint16_t role) {
    gdw_chart_data_t* data = add_data_role(series, role);
    if (data == nullptr)
        return;
    // Usually 0 to 23 values; a selector byte that is a multiple of 8 allows up to 599.
    const uint32_t count = in.Byte() % 8 == 0 ? in.U16() % 600 : in.Byte() % 24;
    for (uint32_t i = 0; i < count; ++i) {
        xls_basic_value_t v{};
        // Selectors 5 to 7 fall to the default, so doubles are the most frequent kind.
        switch (in.Byte() % 8) {
        case 0:
            v.kind = XLS_BASIC_EMPTY;
            break;
        case 1:
            v.kind = XLS_BASIC_INTEGER;
            v.integer = int32_t(in.U32());
            break;
        case 2:
            v.kind = XLS_BASIC_STRING;
            v.string = in.Text(2000);
            break;
        case 3:
            v.kind = XLS_BASIC_BOOL;
            v.boolean = in.Byte() & 1;
            break;
        case 4:
            v.kind = XLS_BASIC_ERROR;
            // Any byte is let through, whether or not it is a known error code.
            v.error = in.Byte();
            break;
        default:
            v.kind = XLS_BASIC_DOUBLE;
            v.number = in.Real();
            break;
        }
        // After a successful insert the array holds the value and its string. After a failed one
        // they still belong to this function, which must free them; the values already inserted
        // stay.
        if (xls_array_insert(&data->values, data->values.count, &v) != kResultOk) {
            xls_free_basic_value(&v);
            return;
        }
    }
}

// Adds up to three rounds of area, line and marker formats. Results are ignored, so a format that
// could not be added is simply absent.
void FillFormats(FuzzBytes& in, gdw_chart_series_t* series) {
    const uint32_t n = in.Byte() % 4;
    for (uint32_t i = 0; i < n; ++i) {
        gdw_chart_area_format_t area{};
        // Points run from -1 to 4, so a format can name a point that the series does not have.
        area.point = int16_t(in.Byte() % 6) - 1;
        area.fill_kind = int32_t(in.Byte() % 4);
        area.fore = in.Colour();
        area.flags = in.Byte() & 3;
        (void)gdw_chart_add_area_format_to_series(series, &area);
        gdw_chart_line_format_t line{};
        line.point = int16_t(in.Byte() % 6) - 1;
        line.weight = in.Byte() % 6;
        line.pattern = int32_t(in.Byte() % 8);
        line.colour = in.Colour();
        line.flags = in.Byte() & 3;
        (void)xls_array_insert(&series->line_formats, series->line_formats.count, &line);
        gdw_chart_marker_format_t marker{};
        marker.point = int16_t(in.Byte() % 6) - 1;
        marker.type = int32_t(in.Byte() % 12);
        // One selector in four takes any 32-bit pattern, negative ones included; the others give
        // multiples of 4 up to 1020.
        marker.size = in.Byte() % 4 == 0 ? int32_t(in.U32()) : in.Byte() * 4;
        marker.automatic = in.Byte() & 1;
        marker.fore = in.Colour();
        (void)xls_array_insert(&series->marker_formats, series->marker_formats.count, &marker);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made on the first input and shared by the later ones. The static pointer keeps it reachable,
    // so a leak checker does not report it.
    static DFontManagerQuartz* fonts = [] {
        auto* manager = new DFontManagerQuartz;
        (void)manager->Init();
        return manager;
    }();
    // The order of the reads below is the input format: a read added or moved in the middle shifts
    // the meaning of every byte after it for inputs already kept.
    FuzzBytes in{data, size};
    xls_pool pool{};
    // The pool has to outlive the chart, which is set up with its address and freed at the end of
    // the function.
    pool.mem = zuv_mem{FuzzAlloc, FuzzFree, FuzzRealloc, FuzzAvailable, nullptr};
    gdw_chart_t chart;
    gdw_chart_init(&chart, &pool);
    chart.kind = in.Byte() % 6;
    chart.flags = in.Byte();
    chart.gap = int16_t(in.U16());
    chart.overlap = int16_t(in.U16());
    chart.blank_cells = in.Byte() % 4;
    chart.up_down_bars = in.Byte() & 1;
    chart.up_down_gap = in.U16();
    chart.up_down_fill.fill_kind = in.Byte() % 3;
    chart.plot_fill.fill_kind = in.Byte() % 3;
    chart.plot_fill.flags = in.Byte() & 1;
    chart.chart_fill.fill_kind = in.Byte() % 3;
    chart.high_low_lines.pattern = in.Byte() % 7;
    chart.default_marker.automatic = in.Byte() & 1;
    chart.default_marker.type = in.Byte() % 11;
    // Ranges from -100 to 65435, so negative and zero marker sizes occur.
    chart.default_marker.size = int32_t(in.U16()) - 100;
    if (in.Byte() & 1) {
        chart.title.text = in.Text(6000);
        chart.title.flags = in.Byte() & 0x14;
    }
    const uint32_t axes = in.Byte() % 4;
    for (uint32_t i = 0; i < axes; ++i) {
        // Up to three axes of three types, so the same type can come up twice. A failed add must
        // stop the loop, as the lines below take the last element to be the new axis.
        if (add_default_axis(&chart, in.Byte() % 3) != kResultOk)
            break;
        auto* axis =
            static_cast<gdw_chart_axis_t*>(xls_array_access(&chart.axes, chart.axes.count - 1));
        axis->display = in.Byte();
        axis->ticks = in.Byte();
        axis->scale_flags = in.Byte();
        // The limits are read independently: they can be equal, reversed or NaN, and the unit can
        // be zero or negative.
        axis->minimum = in.Real();
        axis->maximum = in.Real();
        axis->major_unit = in.Real();
        axis->value_type = in.Byte() % 5;
        if (in.Byte() % 4 == 0)
            axis->title.text = in.Text(3000);
        if (in.Byte() % 8 == 0) {
            static const uint16_t kFormat[] = {'0', '.', '0', '%', 0};
            // A heap copy, because the static array could not be given to FuzzFree.
            axis->number_format = static_cast<uint16_t*>(std::malloc(sizeof kFormat));
            std::memcpy(axis->number_format, kFormat, sizeof kFormat);
        }
    }
    const uint32_t series = in.Byte() % 7;
    for (uint32_t s = 0; s < series; ++s) {
        gdw_chart_series_t record;
        init_chart_series(&record, &pool);
        record.index = s;
        // On failure the record is still owned here and has to be freed; on success the array has
        // it.
        if (xls_array_insert(&chart.series, chart.series.count, &record) != kResultOk) {
            free_chart_series(&record);
            break;
        }
        // The rest is filled in through the array's element, since changes to the local record
        // would not reach the chart.
        auto* added = static_cast<gdw_chart_series_t*>(
            xls_array_access(&chart.series, chart.series.count - 1));
        added->connect = in.Byte() % 3;
        added->category_text = in.Byte() & 1;
        // Values and categories are chosen separately, so a series may have either, both or
        // neither.
        if (in.Byte() % 5 != 0)
            AddValues(in, added, GDW_CHART_ROLE_VALUES);
        if (in.Byte() & 1)
            AddValues(in, added, GDW_CHART_ROLE_CATEGORIES);
        if (in.Byte() % 4 == 0)
            added->title.text = in.Text(1000);
        FillFormats(in, added);
    }

    auto* canvas = new testsupport::RecordingCanvas;
    DRect area{0, 0, 200, 150};
    if (canvas->Init(&area, DCanvasQuartzBitmap::kDepth32, fonts) == kResultOk) {
        GDWChart renderer;
        // Only the palette callback is supplied, so the renderer also has to manage with the
        // others null.
        renderer.set_callbacks(gdw_chart_callbacks{nullptr, nullptr, FuzzPalette, nullptr});
        renderer.set_font_manager(fonts);
        // Normally 50 to 305 percent; one selector in eight gives anything from 0 to 99999.
        renderer.set_zoom_percentage(in.Byte() % 8 == 0 ? in.U32() % 100000 : 50 + in.Byte());
        renderer.set_min_zoom_percent(in.Byte() % 8 == 0 ? in.U32() % 1000 : 100);
        // The remainder keeps the sign, so left and top lie between -299 and 299. Width and height
        // start at 0, so the rectangle may be empty, off the canvas or larger than its 200 by 150,
        // but never inverted.
        const int32_t left = int16_t(in.U16()) % 300, top = int16_t(in.U16()) % 300;
        const int32_t right = left + int32_t(in.U16() % 700),
                      bottom = top + int32_t(in.U16() % 500);
        // Read last, so that the seeds kept before keep their meaning: the legend's place
        // (beyond the known ones too) and a manual plot area of any fractions.
        chart.legend_position = in.Byte() % 8;
        if (in.Byte() & 1) {
            chart.plot_layout_set = 1;
            for (double& f : chart.plot_layout)
                f = in.Real();
        }
        (void)renderer.chart_render(&chart, canvas, rect_t{left, top, right, bottom});
        // The recording grows with every call: a chart whose loops ran away would show here.
        if (canvas->calls.size() > 2000000)
            std::abort();
    }
    (void)canvas->ReleaseCanvas();
    // Runs after the renderer has gone out of scope and while the pool is still alive.
    xls_free_chart(&chart);
    // libFuzzer expects 0 here; -1 would keep the input out of the corpus.
    return 0;
}
