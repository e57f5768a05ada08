// Fakes for driving the slide renderer without a model: a slide that hands a scripted list of
// shape records to the callback, a model that hands out those slides and picture bytes, and a
// recording canvas that also logs gradients, pictures and background colours and can keep its
// pixels in a cache item.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/stream-pointer.h"
#include "core/vstring.h"
#include "graphics/canvas-cache-item.h"
#include "graphics/font-manager-quartz.h"
#include "graphics/picture.h"
#include "slides/binary/rendering-cache.h"
#include "slides/binary/shape-render-data.h"
#include "slides/binary/slide-interface.h"
#include "slides/engine/slide-rendering.h"
#include "test_model_base_fake.h"
#include "testsupport/graphics/recording-canvas.h"

namespace slide_rendering_fakes {

namespace bos = Brommel_Ostrane_Stagewell;

/// A shape record with its defaults: properties cleared, record and properties read.
inline bos::ShapeRenderData MakeShape(uint16_t type, int16_t left, int16_t top, int16_t right,
                                      int16_t bottom) {
    bos::ShapeRenderData s;
    std::memset(&s, 0, sizeof s);
    s.shapeType = type;
    s.shapeId = 1024;
    s.placeholderPosition = 0xFFFFFFFF;
    s.recordFlags =
        bos::kPptShapeRecordRead | bos::kPptShapeAnchorRead | bos::kPptShapePropertiesRead;
    s.anchor = bos::PptRect16{top, left, right, bottom};
    return s;
}

inline void SetProp(bos::ShapeRenderData* s, unsigned slot, uint32_t value, uint32_t mask = 0) {
    s->props[slot] = bos::PptShapeProperty{bos::kPptPropSet, value, mask};
}

/// What the fake model hands out for one slide: its numbers and the shapes it draws.
struct ScriptedShape {
    bos::ShapeRenderData data;
    bool placeholder = false;
    int parent = -1;  // index of the group record among the slide's shapes
    bool draw = true; // false for a group record only passed as a parent
};

struct SlideScript {
    uint32_t id = 256;
    uint32_t masterId = 0;
    uint32_t width = 5760, height = 4320;
    bool usesMasterBackground = false;
    bool hasDrawing = true;
    uint32_t textBlocks = 0;
    std::vector<ScriptedShape> background;
    std::vector<ScriptedShape> shapes;
    /// Scheme colours 0-7 as 0x00BBGGRR.
    uint32_t scheme[8] = {0x00FFFFFF, 0x00000000, 0x00808080, 0x00000000,
                          0x00BB0000, 0x0000CC00, 0x000000DD, 0x00123456};
    // What the renderer asked.
    int backgroundCalls = 0;
    int objectCalls = 0;
    int quietObjectCalls = 0;
    std::vector<ResultCode> shapeResults;
};

class ScriptedSlide : public bos::ISlide {
public:
    explicit ScriptedSlide(SlideScript* script) : m_s(script) {}
    int32_t AddRef() override { return ++m_refs; }
    int32_t Release() override {
        const int32_t n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    ResultCode GetSlideID(uint32_t* id) override {
        *id = m_s->id;
        return kResultOk;
    }
    ResultCode GetMasterSlideID(uint32_t* id) override {
        *id = m_s->masterId;
        return kResultOk;
    }
    ResultCode GetTitleTextBlock(uint32_t* index) override {
        *index = 0;
        return kResultOk;
    }
    ResultCode GetTextBlockCount(uint32_t* count) override {
        *count = m_s->textBlocks;
        return kResultOk;
    }
    ResultCode GetTextBlockType(uint32_t, uint32_t* type) override {
        *type = 0;
        return kResultOk;
    }
    ResultCode GetTextBlockText(uint32_t, uint16_t** text, uint32_t* length) override {
        *length = 0;
        if (text)
            *text = new uint16_t[1]{0};
        return kResultOk;
    }
    ResultCode GetTextBlockParaFmtRun(uint32_t, uint32_t, uint16_t, uint32_t*, uint16_t*,
                                      bos::PowerPointParaFormat*) override {
        return kErrNotImplemented;
    }
    ResultCode GetTextBlockCharFmtRun(uint32_t, uint32_t, uint16_t, uint32_t*,
                                      bos::PowerPointCharFormat*) override {
        return kErrNotImplemented;
    }
    ResultCode GetTextBlockAutoNumber(uint32_t, uint32_t, uint32_t, VString*, bool*) override {
        return kErrNotImplemented;
    }
    ResultCode GetTextBlockFlags(uint32_t, uint32_t* flags) override {
        *flags = 0;
        return kResultOk;
    }
    ResultCode GetNoteBlockParagraphBounds(uint32_t, uint32_t, uint32_t*, uint32_t*) override {
        return kErrNotImplemented;
    }
    ResultCode GetSlideLayout(uint32_t* layout) override {
        *layout = 0;
        return kResultOk;
    }
    ResultCode GetLayoutPlaceholderType(uint32_t, uint32_t* type) override {
        *type = 0;
        return kResultOk;
    }
    ResultCode AddTextboxesAsTextBlocks() override { return kResultOk; }
    ResultCode HasNote(bool* has) override {
        *has = false;
        return kResultOk;
    }
    ResultCode GetNote(uint16_t**, uint32_t* length) override {
        *length = 0;
        return kResultOk;
    }
    ResultCode GetNoteInParts(uint32_t, uint16_t*, uint32_t, uint32_t*) override {
        return kErrNotImplemented;
    }
    ResultCode GetDimensions(uint32_t* width, uint32_t* height) override {
        *width = m_s->width;
        *height = m_s->height;
        return kResultOk;
    }
    ResultCode UsesMasterSlideBackground(bool* uses) override {
        *uses = m_s->usesMasterBackground;
        return kResultOk;
    }
    ResultCode LoadMasterTextStyles() override { return kResultOk; }
    ResultCode HasDrawing(bool* has) override {
        *has = m_s->hasDrawing;
        return kResultOk;
    }
    /// Plain colours as they are; scheme indexes from the script; anything else as its bytes.
    ResultCode GetRGB(uint32_t colour, uint8_t* flag, uint8_t* red, uint8_t* green,
                      uint8_t* blue) override {
        uint32_t c = colour;
        if ((colour >> 24) == 0x08)
            c = m_s->scheme[colour & 7];
        *flag = 0;
        *red = uint8_t(c);
        *green = uint8_t(c >> 8);
        *blue = uint8_t(c >> 16);
        return kResultOk;
    }
    ResultCode RenderSlideBackground(bos::IPowerPointModelDrawCallback* callback) override {
        ++m_s->backgroundCalls;
        Walk(callback, m_s->background);
        return kResultOk;
    }
    ResultCode RenderSlideObjects(bos::IPowerPointModelDrawCallback* callback,
                                  bool quiet) override {
        ++m_s->objectCalls;
        if (quiet) {
            ++m_s->quietObjectCalls;
            return kResultOk;
        }
        Walk(callback, m_s->shapes);
        return kResultOk;
    }
    ResultCode SetBackgroundRenderCache(bos::DPowerPointSlideRenderingCache*) override {
        return kResultOk;
    }
    ResultCode GetTextBlockParagraphBoundaries(uint32_t, uint32_t, uint32_t*, uint32_t*) override {
        return kErrNotImplemented;
    }

private:
    ~ScriptedSlide() override = default;
    /// Hands out copies, as a model does: the renderer may change what it is given.
    void Walk(bos::IPowerPointModelDrawCallback* callback, const std::vector<ScriptedShape>& list) {
        std::vector<bos::ShapeRenderData> copies;
        copies.reserve(list.size());
        for (const ScriptedShape& s : list)
            copies.push_back(s.data);
        for (size_t i = 0; i < list.size(); ++i)
            copies[i].parent = list[i].parent >= 0 ? &copies[size_t(list[i].parent)] : nullptr;
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list[i].draw)
                continue;
            bos::ShapeRenderData* parent = copies[i].parent;
            m_s->shapeResults.push_back(
                list[i].placeholder ? callback->DrawContentForPlaceholder(this, parent, &copies[i])
                                    : callback->DrawShape(this, parent, &copies[i]));
        }
    }
    SlideScript* m_s;
    int32_t m_refs = 1;
};

/// A model handing out scripted slides by id and pictures by index.
class ScriptedModel : public slides_fake::FakeModel {
public:
    std::map<uint32_t, SlideScript*> slides;
    std::vector<std::vector<uint8_t>> pictures; // index = picture id - 1
    std::vector<uint16_t> pictureKinds;
    int pictureRequests = 0;
    ResultCode pictureFailure = kResultOk; // every picture request fails with it when set

    ResultCode GetSlide(uint32_t id, bos::ISlide** slide) override {
        auto it = slides.find(id);
        if (it == slides.end())
            return bos::kErrPptBadSlideIndex;
        *slide = new ScriptedSlide(it->second);
        return kResultOk;
    }
    ResultCode GetPictureInfo(uint32_t picture, uint16_t* kind, IZuvStream** data) override {
        ++pictureRequests;
        if (pictureFailure != kResultOk)
            return pictureFailure;
        if (picture >= pictures.size())
            return kErrIndexPastEnd;
        auto* stream = new DPointerStream;
        if (stream->Init(pictures[picture].data(), unsigned(pictures[picture].size())) !=
            kResultOk) {
            stream->ReleaseStream();
            return kErrBadArgument;
        }
        *kind = picture < pictureKinds.size() ? pictureKinds[picture] : 4;
        *data = stream;
        return kResultOk;
    }
};

/// A picture request as the canvas received it.
struct GraphicCall {
    GraphicsType type;
    DRect dest;
    bool hasCrop;
    DRect crop;
    bool hasTransparent;
    DRGBValue transparent;
    RenderMode mode;
    DRGBValue foreground;
    DRGBValue background;
};

/// The recording canvas with gradients, pictures and background colours logged; pictures are
/// described by `pictureWidth` x `pictureHeight` at `pictureDepth` bits and not decoded. With
/// `canSave` it keeps a copy of its pixels in a cache item and loads them back.
class ShapeCanvas : public testsupport::RecordingCanvas {
public:
    std::vector<DGradientInfo> gradients;
    std::vector<GraphicCall> graphics;
    unsigned pictureWidth = 200, pictureHeight = 100, pictureDepth = 24;
    bool canSave = false;
    int saves = 0, loads = 0;

    ResultCode FillGradient(DGradientInfo* g) override {
        gradients.push_back(*g);
        return testsupport::RecordingCanvas::FillGradient(g);
    }
    ResultCode SetBackgroundColor(DRGBValue* c) override {
        m_background = *c;
        return testsupport::RecordingCanvas::SetBackgroundColor(c);
    }
    ResultCode GetGraphicInfo(GraphicsType, IZuvStream*, unsigned* width, unsigned* height,
                              unsigned* depth) override {
        *width = pictureWidth;
        *height = pictureHeight;
        *depth = pictureDepth;
        return kResultOk;
    }
    ResultCode RenderGraphic(DGraphicParams* p) override {
        GraphicCall c{};
        c.type = p->type;
        c.dest = *p->destRect;
        c.hasCrop = p->srcRect != nullptr;
        if (p->srcRect)
            c.crop = *p->srcRect;
        c.hasTransparent = p->transparentColor != nullptr;
        if (p->transparentColor)
            c.transparent = *p->transparentColor;
        c.mode = p->renderMode;
        (void)GetForegroundColor(&c.foreground);
        c.background = m_background;
        graphics.push_back(c);
        return kResultOk;
    }
    ResultCode SaveToCache(ICanvasCacheItem* item) override {
        if (!canSave)
            return kErrCanvasNotImplemented;
        ++saves;
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        OSTX_TRY(GetCanvasData(&pixels, &rowBytes));
        DRect size{};
        OSTX_TRY(GetCanvasSize(&size));
        return item->Write(pixels, rowBytes * unsigned(size.height));
    }
    ResultCode LoadFromCache(ICanvasCacheItem* item) override {
        if (!canSave)
            return kErrCanvasNotImplemented;
        ++loads;
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        OSTX_TRY(GetCanvasData(&pixels, &rowBytes));
        DRect size{};
        OSTX_TRY(GetCanvasSize(&size));
        uint32_t length = rowBytes * unsigned(size.height);
        void* into = pixels;
        return item->Read(&into, &length);
    }

private:
    DRGBValue m_background{};
};

/// A renderer over one scripted slide, drawing into a ShapeCanvas of w x h at 1:1 when the
/// slide is w master units wide.
struct Rig {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    ShapeCanvas* canvas = new ShapeCanvas;
    ScriptedModel model;
    bos::DPowerPointSlideRendering* renderer = new bos::DPowerPointSlideRendering;
    bos::DPowerPointSlideRenderingCache* cache = new bos::DPowerPointSlideRenderingCache;
    SlideScript slide;

    explicit Rig(int w = 640, int h = 480) {
        (void)fonts->Init();
        DRect r{0, 0, w, h};
        (void)canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts);
        (void)canvas->Clear(DRGBValue{0, 255, 255, 255});
        slide.width = uint32_t(w);
        slide.height = uint32_t(h);
        model.slides[slide.id] = &slide;
        (void)renderer->SetTarget(canvas, uint16_t(w), uint16_t(h));
    }
    ~Rig() {
        renderer->Release();
        cache->Release();
        (void)canvas->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    /// Init for the rig's slide (or another of the model), then a full draw.
    ResultCode Draw(uint32_t id = 0) {
        bos::ISlide* s = nullptr;
        ResultCode rc = model.GetSlide(id ? id : slide.id, &s);
        if (rc != kResultOk)
            return rc;
        rc = renderer->Init(fonts, nullptr, nullptr, cache, &model, s, nullptr);
        s->Release();
        if (rc != kResultOk)
            return rc;
        canvas->Forget();
        slide.shapeResults.clear();
        canvas->gradients.clear();
        canvas->graphics.clear();
        return renderer->RenderSlideThruTransitions();
    }
    /// One shape drawn on its own.
    ResultCode DrawOne(const bos::ShapeRenderData& shape) {
        slide.shapes = {ScriptedShape{shape}};
        return Draw();
    }
};

} // namespace slide_rendering_fakes
