// Golden pictures: a canvas's pixels checked against a PNG kept with the tests. With
// OSTX_UPDATE_GOLDEN set in the environment the PNG is (re)written instead; either way the
// pixels drawn are written beside the build's test output for a look.
#pragma once

#include "testsupport/pixels.h"

#include <string>

class DCanvasQuartzBitmap;

namespace testsupport {

struct GoldenResult {
    bool found = false;    // the golden PNG could be read
    bool sameSize = false; // and has the canvas's size
    int differences = 0;   // pixels that differ
    int firstX = -1, firstY = -1;
    std::string written; // where the drawn pixels were written
};

/// Compares the canvas with `golden` (a PNG path), or writes it when updating.
GoldenResult CompareWithGolden(DCanvasQuartzBitmap* canvas, const std::string& golden,
                               const std::string& outputFolder);

/// The same for a raw 32-bit buffer (each pixel a native word 0x??RRGGBB, as pixels.h reads
/// it, e.g. an opaque toolkit image's bits); the top byte is neither written nor compared.
GoldenResult CompareWithGolden(const PixelView& pixels, const std::string& golden,
                               const std::string& outputFolder);

} // namespace testsupport
