// Fuzz target: the input played as a WMF picture into a small bitmap canvas, once whole and
// once step by step (abandoned half-way on odd inputs, so that stopping is exercised too).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/stream-pointer.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "graphics/picture.h"

namespace {

DFontManagerQuartz* Fonts() {
    static DFontManagerQuartz* fonts = [] {
        auto* f = new DFontManagerQuartz;
        f->Init();
        return f;
    }();
    return fonts;
}

void Draw(DPointerStream* stream, bool stepwise, bool stopEarly) {
    auto* canvas = new DCanvasQuartzBitmap;
    DRect area{0, 0, 32, 24};
    if (canvas->Init(&area, DCanvasQuartzBitmap::kDepth32, Fonts()) == 0) {
        DRect dest{2, 1, 27, 21};
        DGraphicParams params(kGraphicWMF, stream, &dest, nullptr, nullptr, kRenderScaled, false,
                              stepwise);
        for (int call = 0; call < 100000; ++call) {
            if (stopEarly && call == 3)
                params.stop = true;
            if (canvas->RenderGraphic(&params) != 0 || params.percentDone >= 100)
                break;
        }
    }
    canvas->ReleaseCanvas();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20))
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    auto* stream = new DPointerStream;
    stream->Init(bytes.data(), unsigned(bytes.size()));
    Draw(stream, false, false);
    Draw(stream, true, (data[0] & 1) != 0);
    stream->ReleaseStream();
    return 0;
}
