#pragma once

#include <cstdint>

/// Red, green, blue, shared by the engines' interfaces. Passed by value in one 32-bit argument,
/// red in the low byte.
struct ost_rgb_value {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};
