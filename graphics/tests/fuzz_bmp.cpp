// Fuzz target: the input decoded as a BMP file and as a DIB, drawn through the canvas into a
// small bitmap canvas, and through the raster renderer into a canvas with scan lines.
#include <cstddef>
#include <cstdint>

#include "fuzz-harness.h"
#include "graphics/picture-bmp.h"
#include "graphics/raster-imp.h"
#include "picture-fixture.h"

namespace {

// The canvases draw no text: they get no font manager, so that fontconfig stays out of the
// target.
void DrawThroughCanvas(DPointerStream* stream, GraphicsType type) {
    auto* canvas = new DCanvasQuartzBitmap;
    DRect area{0, 0, 24, 18};
    if (canvas->Init(&area, DCanvasQuartzBitmap::kDepth32, nullptr) == 0) {
        DRect dest{2, 1, 19, 15};
        DGraphicParams params(type, stream, &dest, nullptr, nullptr, kRenderScaled, false, false);
        (void)canvas->RenderGraphic(&params); // a refused picture is an answer too
    }
    (void)canvas->ReleaseCanvas(); // the last reference: it frees the canvas
}

void DrawThroughRaster(DPointerStream* stream, bool fileHeader, bool stepwise) {
    auto* canvas = new picturetest::ScanLineCanvas;
    DRect area{0, 0, 24, 18};
    if (canvas->Init(&area, DCanvasQuartzBitmap::kDepth32, nullptr) == 0) {
        auto* bmp = new DBMPGraphicData;
        if (bmp->InitHeader(stream, fileHeader) == 0 && bmp->InitColorMap(canvas) == 0) {
            DRect dest{-3, 2, 30, 9};
            DRect crop{1, 1, 40, 40};
            DRGBValue key{0, 255, 255, 255};
            graphicFilter filter{1, 0};
            DGraphicParams params(kGraphicBMP, stream, &dest, &crop, &key, kRenderScaled, false,
                                  stepwise);
            for (int call = 0; call < 64; ++call) {
                if (RenderGraphic(&params, canvas, bmp, &filter) != 0 || params.percentDone >= 100)
                    break;
            }
        }
        bmp->Release();
    }
    (void)canvas->ReleaseCanvas(); // the last reference: it frees the canvas
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzharness::WithStream(data, size, [&](DPointerStream* stream) {
        DrawThroughCanvas(stream, kGraphicBMP);
        DrawThroughCanvas(stream, kGraphicDIB);
        DrawThroughRaster(stream, true, false);
        DrawThroughRaster(stream, false, (data[0] & 1) != 0);
    });
}
