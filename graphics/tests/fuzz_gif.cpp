// Fuzz target: the input decoded as a GIF, measured and drawn through the canvas into a small
// bitmap canvas, scaled and cropped.
#include <cstddef>
#include <cstdint>

#include "fuzz-harness.h"
#include "picture-fixture.h"

namespace {

// The canvas draws no text: it gets no font manager, so that fontconfig stays out of the target.
void DrawThroughCanvas(DPointerStream* stream, bool cropped) {
    auto* canvas = new DCanvasQuartzBitmap;
    DRect area{0, 0, 24, 18};
    if (canvas->Init(&area, DCanvasQuartzBitmap::kDepth32, nullptr) == 0) {
        unsigned width = 0, height = 0, depth = 0;
        (void)canvas->GetGraphicInfo(kGraphicGIF, stream, &width, &height, &depth);
        DRect dest{2, 1, 19, 15};
        DRect crop{1, 1, 3, 2};
        DGraphicParams params(kGraphicGIF, stream, &dest, cropped ? &crop : nullptr, nullptr,
                              kRenderScaled, false, false);
        (void)canvas->RenderGraphic(&params); // a refused picture is an answer too
    }
    (void)canvas->ReleaseCanvas(); // the last reference: it frees the canvas
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzharness::WithStream(data, size, [&](DPointerStream* stream) {
        DrawThroughCanvas(stream, (data[0] & 1) != 0);
    });
}
