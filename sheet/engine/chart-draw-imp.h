// Small helpers shared by the chart renderer's files: clamped pixel arithmetic, bounded loops and
// access to the chart record's lists. Every coordinate the renderer computes from a chart goes
// through Px, so that a huge or infinite value lands on the edge of the 32-bit plane instead of
// overflowing.
#pragma once

#include "core/rect.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/xls-value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace chartdraw {

/// The most characters of one chart text (a title, a series name) that are copied or drawn;
/// longer texts are cut.
constexpr uint32_t kChartTextMax = 4096;

/// The number a chart value shows: integers, doubles and booleans as they are, anything else 0,
/// and 0 for a value that is not finite, so that sums and scales stay finite.
inline double ChartNumber(const xls_basic_value_t* value) {
    const double v = xls_basic_value_todouble(value);
    return std::isfinite(v) ? v : 0;
}

/// A double truncated toward zero into 32 bits, saturating; NaN gives 0.
inline int32_t Px(double v) {
    return ClampToInt32(v);
}

/// a + b and a - b without overflow.
inline int32_t Add(int64_t a, int64_t b) {
    const int64_t r = a + b;
    return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : int32_t(r);
}
inline int32_t Sub(int64_t a, int64_t b) {
    return Add(a, -b);
}

/// a / b, or 0 when b is 0 or the quotient is not finite.
inline double Div(double a, double b) {
    if (b == 0)
        return 0;
    const double q = a / b;
    return std::isfinite(q) ? q : 0;
}

/// The number of values from `from` by `step` to `to` that a loop may visit: about one per
/// pixel of an axis `pixels` long, at least a few, and never more than a very large screen
/// holds (a huge zoom makes axes millions of pixels long).
inline uint64_t StepBudget(int64_t pixels) {
    constexpr uint64_t kMostSteps = 16384;
    const uint64_t length = uint64_t(pixels < 0 ? -pixels : pixels);
    return std::min<uint64_t>(length, kMostSteps) + 4;
}

template <typename T> T* At(const xls_array* array, uint32_t index) {
    return static_cast<T*>(xls_array_access(array, index));
}

inline bool SameRgb(DRGBValue a, DRGBValue b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

/// The canvas takes arc angles within one turn (0 to 2 pi, clockwise from three o'clock on the
/// screen); a chart's slices run on past a full turn.
inline double TurnAngle(double a) {
    constexpr double kTurn = 2 * 3.14159265358979323846;
    double r = std::fmod(a, kTurn);
    if (r < 0)
        r += kTurn;
    return r;
}

/// True when a sweep from a to b is a whole turn (or more), which the canvas draws as an
/// ellipse: its start and end points would coincide.
inline bool WholeTurn(double a, double b) {
    return std::fabs(b - a) >= 2 * 3.14159265358979323846 - 1e-9;
}

/// Length of a zero-terminated UTF-16 text, at most cap.
inline uint32_t TextLength(const uint16_t* text, uint32_t cap) {
    uint32_t n = 0;
    if (text != nullptr)
        while (n < cap && text[n] != 0)
            ++n;
    return n;
}

} // namespace chartdraw
