// Fuzz target: shape records made from the input (every property slot, colours with system
// indexes and modifications, crops, arrow heads, group chains, huge, negative and zero values)
// handed to the slide renderer by a scripted slide on a scripted master, drawn into a small
// recording canvas that may keep its pixels in the background cache. Nothing may crash, hang
// or trip the sanitizers; every draw returns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "slide_rendering_fakes.h"

namespace {

namespace bos = Brommel_Ostrane_Stagewell;
namespace fakes = slide_rendering_fakes;

/// Reads the input front to back; past its end every value is 0.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t U8() { return at < size ? data[at++] : 0; }
    uint16_t U16() { return uint16_t(U8() | U8() << 8); }
    uint32_t U32() { return uint32_t(U16()) | uint32_t(U16()) << 16; }
    bool Done() const { return at >= size; }
};

/// Values that matter at the edges, picked by a byte, else the input's own 32 bits.
uint32_t Value(Bytes& in) {
    static const uint32_t kEdges[] = {
        0,          1,          2,          3,          4,          5,        6,
        7,          8,          0x8,        0x10,       0x80008,    0x100010, 0x8000,
        0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 12700,    0x08000003,
        0x100000F0, 0x100000F1, 0x1006A1F5, 0x10FF86F3, 0xFE000000, 0x5A0000, 0xFFA60000};
    const uint8_t pick = in.U8();
    if (pick < sizeof kEdges / sizeof kEdges[0])
        return kEdges[pick];
    return in.U32();
}

int16_t Coordinate(Bytes& in) {
    const uint8_t pick = in.U8();
    switch (pick & 3) {
    case 0:
        return int16_t(in.U8() * 16);
    case 1:
        return int16_t(in.U16());
    case 2:
        return pick & 4 ? int16_t(32767) : int16_t(-32768);
    default:
        return 0;
    }
}

bos::ShapeRenderData Shape(Bytes& in) {
    static const uint16_t kTypes[] = {1, 2, 20, 75, 109, 202, 0, 3};
    bos::ShapeRenderData s;
    std::memset(&s, 0, sizeof s);
    const uint8_t type = in.U8();
    s.shapeType = type < 8 ? kTypes[type] : uint16_t(type);
    s.shapeId = Value(in);
    s.shapeFlags = Value(in);
    s.recordFlags = in.U16();
    s.placeholderPosition = Value(in);
    s.placeholderType = in.U8();
    s.placeholderSize = in.U8();
    s.outlineTextIndex = Value(in);
    s.textType = Value(in);
    s.exObjId = Value(in);
    s.textBlock = Value(in);
    s.anchor = bos::PptRect16{Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in)};
    s.groupRect = bos::PptRect16{Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in)};
    // Which slots are set: one bit each, then their values.
    uint64_t set = 0;
    for (int i = 0; i < 6; ++i)
        set |= uint64_t(in.U8()) << (8 * i);
    for (unsigned slot = 0; slot < bos::kPptPropertySlots; ++slot) {
        if (!(set >> slot & 1))
            continue;
        s.props[slot].flags = uint8_t(in.U8() | bos::kPptPropSet);
        s.props[slot].value = Value(in);
        s.props[slot].mask = Value(in);
    }
    return s;
}

void Script(Bytes& in, fakes::SlideScript* slide, unsigned maxShapes) {
    const unsigned count = in.U8() % (maxShapes + 1);
    for (unsigned i = 0; i < count && !in.Done(); ++i) {
        fakes::ScriptedShape shape;
        shape.data = Shape(in);
        const uint8_t how = in.U8();
        shape.placeholder = how & 1;
        shape.draw = !(how & 2);
        // A parent among the shapes before this one, or none.
        shape.parent = i > 0 && (how & 4) ? int(in.U8() % i) : -1;
        slide->shapes.push_back(shape);
    }
    if (in.U8() & 1) {
        fakes::ScriptedShape background;
        background.data = Shape(in);
        slide->background.push_back(background);
    }
}

DFontManagerQuartz* Fonts() {
    static DFontManagerQuartz* fonts = [] {
        auto* made = new DFontManagerQuartz;
        if (made->Init() != kResultOk)
            abort();
        return made;
    }();
    return fonts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    const uint16_t width = uint16_t(1 + in.U8() % 96), height = uint16_t(1 + in.U8() % 72);

    fakes::ScriptedModel model;
    fakes::SlideScript slide, master;
    master.id = 0x80000001;
    slide.width = in.U8() & 1 ? Value(in) : 5760;
    slide.height = in.U8() & 1 ? Value(in) : 4320;
    master.width = slide.width;
    master.height = slide.height;
    const uint8_t options = in.U8();
    slide.masterId = options & 1 ? master.id : 0;
    slide.usesMasterBackground = options & 2;
    slide.hasDrawing = !(options & 4);
    master.masterId = options & 8 ? slide.id : 0;
    master.usesMasterBackground = options & 16;
    slide.textBlocks = in.U8() % 4;
    model.slides[slide.id] = &slide;
    model.slides[master.id] = &master;
    model.pictures = {{1, 2, 3}, {}};
    model.pictureKinds = {uint16_t(in.U8() % 9), uint16_t(in.U8() % 9)};
    Script(in, &master, 4);
    Script(in, &slide, 12);

    auto* canvas = new fakes::ShapeCanvas;
    DRect r{0, 0, width, height};
    if (canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, Fonts()) != kResultOk)
        abort();
    canvas->canSave = options & 32;
    canvas->pictureWidth = Value(in);
    canvas->pictureHeight = Value(in);
    canvas->pictureDepth = in.U8();

    auto* cache = new bos::DPowerPointSlideRenderingCache;
    auto* renderer = new bos::DPowerPointSlideRendering;
    bos::ISlide* s = nullptr;
    if (model.GetSlide(slide.id, &s) != kResultOk)
        abort();
    if (renderer->Init(Fonts(), nullptr, nullptr, cache, &model, s, nullptr) != kResultOk)
        abort();
    s->Release();
    if (renderer->SetTarget(canvas, width, height) != kResultOk)
        abort();
    // Twice: the second draw may come from the cache.
    (void)renderer->RenderSlideThruTransitions();
    (void)renderer->RenderSlideThruTransitions();
    renderer->Release();
    cache->Release();
    (void)canvas->ReleaseCanvas();
    return 0;
}
