// Text blocks from the fuzz bytes drawn by the slide renderer through a recording canvas: the
// shape's anchor and text properties, the scale, the target, the text, its paragraph and
// character formats (every field, bullets, sizes, spacing, tabs), auto-numbers, the layout's
// numbering and a find result; then the same block measured without drawing.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/vstring.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slide_rendering_text_fakes.h"
#include "slides/engine/find-result-list.h"
#include "slides/engine/slide-rendering.h"
#include "testsupport/graphics/recording-canvas.h"

namespace fuzz_slide_text {

namespace bos = Brommel_Ostrane_Stagewell;

// Takes values off the front of the input by copying raw bytes, so T must be trivially copyable;
// memcpy also spares the input any alignment need. A short read fills the first bytes of a zeroed
// T and leaves the rest 0: with 2 bytes left, a uint32_t gets those 2 and two zero bytes. After
// that every Take gives zeros.
struct Bytes {
    const uint8_t* at;
    size_t left;
    template <typename T> T Take() {
        T v{};
        const size_t n = left < sizeof(T) ? left : sizeof(T);
        std::memcpy(&v, at, n);
        at += n;
        left -= n;
        return v;
    }
};

// Built on the first call and kept for the process, so the inputs share one font manager. Without
// it nothing could be drawn, hence the abort.
DFontManagerQuartz* Fonts() {
    static DFontManagerQuartz* fonts = [] {
        auto* f = new DFontManagerQuartz;
        if (f->Init() != kResultOk)
            std::abort();
        return f;
    }();
    return fonts;
}

} // namespace fuzz_slide_text

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fuzz_slide_text;
    Bytes in{data, size};
    auto* slide = new slide_text_support::TextSlide;
    bos::ShapeRenderData shape{};
    shape.shapeType = 202;
    shape.anchor = in.Take<bos::PptRect16>();
    // The mask lets the input choose these two flags only; the other shape flags stay 0.
    shape.shapeFlags =
        in.Take<uint32_t>() & (bos::kPptShapeFlagTableCell | bos::kPptShapeFlagXmlTextBody);
    shape.recordFlags = in.Take<uint16_t>();
    shape.outlineTextIndex = in.Take<uint8_t>();
    shape.textType = in.Take<uint8_t>();
    shape.placeholderType = in.Take<uint8_t>();
    shape.placeholderSize = in.Take<uint8_t>();
    const uint8_t slotsSet = in.Take<uint8_t>();
    for (unsigned i = 0; i < 6; ++i) {
        const unsigned slot = bos::kPptSlotTextInsetLeft + i; // insets, anchor, wrap
        // Taken even when the slot's bit is clear, so that flipping a bit in slotsSet does not
        // shift the meaning of the bytes after it. With slotsSet 0x05, the first and third slots
        // are set and the other four values are dropped.
        const uint32_t value = in.Take<uint32_t>();
        if (slotsSet & (1u << i)) {
            shape.props[slot].flags = bos::kPptPropSet;
            shape.props[slot].value = value;
        }
    }
    // Either term may be zero or negative. Braced initialisers are evaluated left to right, which
    // fixes the order in which the bytes are taken here and in the lists below.
    DRatio ratio{in.Take<int16_t>(), in.Take<int16_t>()};
    const uint16_t targetW = in.Take<uint16_t>() % 2000, targetH = in.Take<uint16_t>() % 2000;
    slide->layout = in.Take<uint8_t>();
    slide->layoutTypes = {in.Take<uint8_t>(), in.Take<uint8_t>(), in.Take<uint8_t>()};
    slide->titleBlock = in.Take<uint8_t>() % 4;
    // The slide gets two blocks, so an index of 2 asks for one that does not exist; titleBlock, up
    // to 3, can miss in the same way.
    const uint32_t index = in.Take<uint8_t>() % 3;

    for (unsigned b = 0; b < 2; ++b) {
        slide_text_support::TextBlock block;
        const unsigned length = in.Take<uint8_t>();
        // A length of up to 255 units is cut short when the input runs out, rather than padded
        // with zero units.
        for (unsigned i = 0; i < length && in.left >= 2; ++i)
            block.text.push_back(char16_t(in.Take<uint16_t>()));
        const unsigned paras = in.Take<uint8_t>() % 6;
        for (unsigned i = 0; i < paras; ++i) {
            // The format is filled with raw input bytes, so its fields may hold combinations that
            // no parser has checked.
            slide_text_support::ParaRun run{in.Take<uint8_t>(),
                                            in.Take<bos::PowerPointParaFormat>()};
            block.paras.push_back(run);
        }
        const unsigned chars = in.Take<uint8_t>() % 6;
        for (unsigned i = 0; i < chars; ++i) {
            slide_text_support::CharRun run{in.Take<uint8_t>(),
                                            in.Take<bos::PowerPointCharFormat>()};
            block.chars.push_back(run);
        }
        const unsigned number = in.Take<uint8_t>() % 8;
        for (unsigned i = 0; i < number; ++i)
            block.autoNumber.push_back(char16_t(in.Take<uint16_t>()));
        slide->blocks.push_back(block);
    }

    bos::FindResultListMgr found;
    VString search;
    // The find result carries the same index as the draw below, so it concerns the block being
    // drawn. If the search string cannot be set, the list stays without results and the draw still
    // runs.
    if (search.Copy("ab", VString::kEncodeUTF8) == kResultOk &&
        found.SetSearchString(search) == kResultOk)
        (void)found.AddFindResult(bos::FindResultData{bos::kFindResultSlideText, 0, index,
                                                      in.Take<uint8_t>(), 300, nullptr, 0});

    auto* canvas = new testsupport::RecordingCanvas;
    DRect r{0, 0, 160, 120};
    auto* renderer = new bos::DPowerPointSlideRendering;
    // The canvas is initialised before the renderer's target is set to it. A failure at any step
    // skips both the draw and the measurement but still reaches the releases.
    if (canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, Fonts()) == kResultOk &&
        renderer->Init(Fonts(), nullptr, nullptr, nullptr, nullptr, slide, &found) == kResultOk &&
        renderer->SetTarget(canvas, targetW, targetH) == kResultOk) {
        (void)renderer->DrawTextBlock(slide, index, &shape, ratio);
        uint32_t height = 0;
        (void)renderer->PreRenderTextblock(slide, &shape, index, &height);
    }
    // The renderer goes first, since it was handed the canvas, the slide and the find list; the
    // list lives on the stack until the return.
    renderer->Release();
    (void)canvas->ReleaseCanvas();
    slide->Release();
    return 0;
}
