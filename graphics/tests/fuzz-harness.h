// What the picture fuzz targets share: the input copied into a stream of its own, and a vector
// picture played into a small bitmap canvas once whole and once step by step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/stream-pointer.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "graphics/picture.h"

namespace fuzzharness {

/// Calls `use` with a stream over a copy of the input (so that reads past its end are caught).
/// Empty inputs and inputs over 1 MiB are passed over.
template <class Use> int WithStream(const uint8_t* data, size_t size, Use use) {
    if (size == 0 || size > (1u << 20))
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    auto* stream = new DPointerStream;
    if (stream->Init(bytes.data(), unsigned(bytes.size())) == 0)
        use(stream);
    stream->ReleaseStream();
    return 0;
}

/// One font manager for the whole run: made on first use and kept.
inline DFontManagerQuartz* Fonts() {
    static DFontManagerQuartz* fonts = [] {
        auto* f = new DFontManagerQuartz;
        // Without the fonts text falls back to none; the players are exercised either way.
        (void)f->Init();
        return f;
    }();
    return fonts;
}

/// Plays the picture in `stream` as `type` into a small bitmap canvas, in one call or step by
/// step (abandoned after the third call when `stopEarly`).
inline void PlayPicture(DPointerStream* stream, GraphicsType type, bool stepwise, bool stopEarly) {
    auto* canvas = new DCanvasQuartzBitmap;
    DRect area{0, 0, 32, 24};
    if (canvas->Init(&area, DCanvasQuartzBitmap::kDepth32, Fonts()) == 0) {
        DRect dest{2, 1, 27, 21};
        DGraphicParams params(type, stream, &dest, nullptr, nullptr, kRenderScaled, false,
                              stepwise);
        for (int call = 0; call < 100000; ++call) {
            if (stopEarly && call == 3)
                params.stop = true;
            if (canvas->RenderGraphic(&params) != 0 || params.percentDone >= 100)
                break;
        }
    }
    (void)canvas->ReleaseCanvas(); // the last reference: it frees the canvas
}

/// The body of a vector picture's fuzz target: the input played once whole and once step by
/// step, abandoned half-way on odd inputs so that stopping is exercised too.
inline int FuzzVectorPicture(GraphicsType type, const uint8_t* data, size_t size) {
    return WithStream(data, size, [&](DPointerStream* stream) {
        PlayPicture(stream, type, false, false);
        PlayPicture(stream, type, true, (data[0] & 1) != 0);
    });
}

} // namespace fuzzharness
