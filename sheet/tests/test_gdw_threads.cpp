// Documents on several threads at once, one handle each: typing, formulas, hiding, sizing,
// undo, hit tests and drawing give what they give when the same documents run one after the
// other. Built again under ThreadSanitizer (tools/test.sh).
#include "gdw-view-book.h"

#include "core/ref.h"
#include "graphics/canvas.h"
#include "sheet/core/base/gdw-os.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace test_gdw_threads {

namespace {

using namespace gdwtest;

std::string Value(gdw_file* h, int32_t col, int32_t row) {
    const gdw_cell_reference at{col, row};
    EXPECT_EQ(kResultOk, gdw_select_cell(h, &at));
    uint16_t buffer[64] = {};
    uint16_t length = 64;
    EXPECT_EQ(kResultOk, gdw_get_cell_value(h, buffer, &length));
    return cmdtest::Narrow(buffer);
}

/// One document's session; what it saw, as text.
std::string Session(int seed) {
    ViewBook b;
    std::string out;
    for (int i = 0; i < 6; ++i)
        b.Type(i % 3, i, cmdtest::Wide(seed * 100 + i));
    b.Type(4, 0, u"=A1+B2*C3");
    b.Type(4, 1, u"=SUM(A1:C6)");
    EXPECT_EQ(kResultOk, gdw_hide_columns(b.h, 1 + seed % 2, 1 + seed % 2));
    EXPECT_EQ(kResultOk, gdw_resize_row(b.h, seed, 5 * seed));
    b.Type(0, 7, u"text drawn on the screen");
    EXPECT_EQ(kResultOk, gdw_undo(b.h));
    for (int32_t col : {0, 4})
        for (int32_t row : {0, 1, 2})
            out += Value(b.h, col, row) + ";";

    // The screen drawn into a bitmap of the test's own.
    const DRect rect{0, 0, 240, 120};
    Ref<ICanvas> canvas;
    EXPECT_EQ(kResultOk, gdw_os_get_canvas(&rect, 32, canvas.out()));
    EXPECT_EQ(kResultOk, gdw_set_canvas_buffer(b.h, canvas.get(), rect.width, rect.height));
    // The handle holds the canvas from here: its last release (with the shared fonts it holds)
    // happens inside the engine.
    ICanvas* screen = canvas.get();
    canvas.reset();
    EXPECT_EQ(kResultOk, gdw_set_dpi(b.h, 72 + 24 * seed));
    EXPECT_EQ(kResultOk, gdw_render_sheet(b.h, 0, 0, 0));
    void* pixels = nullptr;
    unsigned row_bytes = 0;
    EXPECT_EQ(kResultOk, gdw_os_get_canvas_data(screen, &pixels, &row_bytes));
    uint64_t hash = 1469598103934665603ull;
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    for (size_t i = 0; bytes && i < size_t(row_bytes) * rect.height; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    out += " pixels " + std::to_string(hash);

    for (int32_t x : {10, 100, 200}) {
        gdw_cell_reference at{};
        EXPECT_EQ(kResultOk, gdw_get_cell_reference_at_location(b.h, 0, x, 40, &at));
        out += " " + cmdtest::A1(uint32_t(at.column), uint32_t(at.row));
    }
    gdw_close_file(b.h);
    return out;
}

TEST(GdwThreads, TwoHandlesOnTwoThreadsGiveWhatTheyGiveOneAfterTheOther) {
    const std::string first = Session(1), second = Session(2);
    ASSERT_NE(first, second);
    for (int round = 0; round < 3; ++round) {
        std::string a, b;
        std::thread one([&a] { a = Session(1); });
        std::thread two([&b] { b = Session(2); });
        one.join();
        two.join();
        EXPECT_EQ(first, a) << round;
        EXPECT_EQ(second, b) << round;
    }
}

} // namespace

} // namespace test_gdw_threads
