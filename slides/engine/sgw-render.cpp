/*
 * Draws one slide of an open document into a caller's canvas. DrawDocumentSlide goes from the
 * handle to the engine, its action manager and the model, fetches the slide, fits its size to the
 * canvas and runs a slide renderer. When the fitted size equals the canvas, the renderer draws
 * straight into it; otherwise it draws into a temporary bitmap that CopyCentred moves to the
 * middle. The renderer and the bitmap sit in small holder structs, so an early return still
 * releases them.
 */
#include "slides/engine/sgw-render.h"

#include <cstring>
#include <new>

#include "core/ref.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/rendering-cache.h"
#include "slides/binary/slide-interface.h"
#include "slides/engine/action-manager.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/pres-slide-view.h"
#include "slides/engine/sgw-engine.h"
#include "slides/engine/slide-rendering.h"

namespace Brommel_Ostrane_Stagewell {

namespace sgw_render {

// Locals are destroyed in reverse order, so in DrawDocumentSlide this bitmap goes before the
// renderer; the renderer is therefore detached from it with SetTarget(nullptr, 0, 0) after
// drawing.
struct CanvasDrop {
    ICanvas* canvas = nullptr;
    ~CanvasDrop() {
        if (canvas)
            (void)canvas->ReleaseCanvas();
    }
};

struct RendererDrop {
    DPowerPointSlideRendering* renderer = nullptr;
    ~RendererDrop() {
        if (renderer)
            renderer->Release();
    }
};

// The canvas keeps `colour` as its foreground colour afterwards; nothing here restores the earlier
// one.
ResultCode FillArea(ICanvas* canvas, DRect area, DRGBValue colour) {
    OSTX_TRY(canvas->SetForegroundColor(&colour));
    return canvas->FillRect(&area, 0);
}

/// Copies the `width` x `height` pixels of `from` to `at` on `to`: row by row between bitmaps
/// of 32-bit pixels (which do not copy between themselves), else by the canvas's CopyRect.
ResultCode CopyCentred(DCanvasQuartzBitmap* from, ICanvas* to, int32_t width, int32_t height,
                       DPoint at) {
    auto* bitmap = dynamic_cast<DCanvasQuartzBitmap*>(to);
    void* source = nullptr;
    void* target = nullptr;
    unsigned sourceRow = 0, targetRow = 0;
    DRect size{};
    // A failed test here is not an error: the copy falls through to CopyRect. The tests keep
    // memcpy inside both buffers: a row of 100 pixels needs a stride of at least 400 bytes, and
    // the placed rectangle must lie wholly within the target.
    if (bitmap && from->GetCanvasData(&source, &sourceRow) == kResultOk &&
        bitmap->GetCanvasData(&target, &targetRow) == kResultOk &&
        bitmap->GetCanvasSize(&size) == kResultOk && source && target &&
        sourceRow >= unsigned(width) * 4 && targetRow >= unsigned(size.width) * 4 && at.x >= 0 &&
        at.y >= 0 && at.x + width <= size.width && at.y + height <= size.height) {
        // Each side steps by its own stride, since rows may be padded differently. With at = (10,
        // 5) and a target stride of 800, row 0 lands at byte 5 * 800 + 10 * 4 = 4040.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(
                static_cast<uint8_t*>(target) + size_t(at.y + y) * targetRow + size_t(at.x) * 4,
                static_cast<const uint8_t*>(source) + size_t(y) * sourceRow, size_t(width) * 4);
        return kResultOk;
    }
    DRect rect{0, 0, width, height};
    return to->CopyRect(from, &rect, &at);
}

ResultCode KeepShapesLeftOut(const DPowerPointSlideRendering& renderer,
                             std::vector<PptShapeLeftOut>* leftOut) {
    if (!leftOut)
        return kResultOk;
    // Assigning the list can allocate, so the exception is turned into a result code here instead
    // of leaving through callers that work with codes.
    try {
        *leftOut = renderer.GetShapesLeftOut();
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    return kResultOk;
}

/// What shows where a slide draws no background of its own.
constexpr DRGBValue kPaper = {0, 255, 255, 255};

} // namespace sgw_render

// Proportions are compared by cross-multiplying in 64 bits, which avoids both overflow and
// rounding. A 720 x 540 slide in 1024 x 600 gives 552960 > 432000, so the height becomes 600 and
// the width (432000 + 270) / 540 = 800.
void FitSlideSize(uint32_t slideWidth, uint32_t slideHeight, int32_t width, int32_t height,
                  int32_t* fittedWidth, int32_t* fittedHeight) {
    *fittedWidth = 0;
    *fittedHeight = 0;
    if (slideWidth == 0 || slideHeight == 0 || width <= 0 || height <= 0)
        return;
    // Wider than the canvas in proportion: the width fills it; else the height does.
    if (uint64_t(slideHeight) * uint64_t(width) <= uint64_t(slideWidth) * uint64_t(height)) {
        *fittedWidth = width;
        *fittedHeight = int32_t((uint64_t(width) * slideHeight + slideWidth / 2) / slideWidth);
    } else {
        *fittedHeight = height;
        *fittedWidth = int32_t((uint64_t(height) * slideWidth + slideHeight / 2) / slideHeight);
    }
    // Rounding can reach 0 for extreme shapes: a 10000 x 1 slide in 100 x 100 gives a height of
    // (100 + 5000) / 10000 = 0, raised to 1 here.
    if (*fittedWidth < 1)
        *fittedWidth = 1;
    if (*fittedHeight < 1)
        *fittedHeight = 1;
    if (*fittedWidth > width)
        *fittedWidth = width;
    if (*fittedHeight > height)
        *fittedHeight = height;
}

ResultCode DrawDocumentSlide(sgw_file* file, int slide, ICanvas* canvas) {
    return DrawDocumentSlide(file, slide, canvas, nullptr);
}

ResultCode DrawDocumentSlide(sgw_file* file, int slide, ICanvas* canvas,
                             std::vector<PptShapeLeftOut>* leftOut) {
    using namespace sgw_render;
    // Emptied before the first check, so a call that fails early leaves no shapes from a previous
    // slide.
    if (leftOut)
        leftOut->clear();
    if (!file || !canvas)
        return kErrMissingObject;
    // The downcast holds because sgw_get_file_instance creates the object behind a handle as a
    // DSGWEngine.
    auto* engine = static_cast<DSGWEngine*>(SgwEngineOf(file));
    DActionManager* actions = engine ? engine->GetActionManager() : nullptr;
    IDataProvider* model = actions ? actions->GetModel() : nullptr;
    if (!model)
        return kErrPptActionNoDocument;
    uint16_t count = 0;
    OSTX_TRY(model->GetSlideCount(&count, true));
    if (slide < 0 || slide >= int(count))
        return kErrBadArgument;
    DRect size{};
    OSTX_TRY(canvas->GetCanvasSize(&size));
    // SetTarget takes 16-bit sizes. The fitted size never exceeds the canvas, so this limit also
    // keeps the later uint16_t casts lossless.
    if (size.width <= 0 || size.height <= 0 || size.width > 0xFFFF || size.height > 0xFFFF)
        return kErrBadArgument;

    uint32_t id = 0;
    OSTX_TRY(model->GetSlideID(uint16_t(slide), &id, true));
    ISlide* raw = nullptr;
    OSTX_TRY(model->GetSlide(id, &raw));
    Ref<ISlide> shown = Ref<ISlide>::Adopt(raw);
    if (!shown)
        return kErrMissingObject;
    DPowerPointSlideRenderingCache* cache = actions->GetRenderingCache();
    OSTX_TRY(shown->SetBackgroundRenderCache(cache));

    uint32_t slideWidth = 0, slideHeight = 0;
    OSTX_TRY(shown->GetDimensions(&slideWidth, &slideHeight));
    int32_t width = 0, height = 0;
    FitSlideSize(slideWidth, slideHeight, size.width, size.height, &width, &height);
    // Must come before the empty-size return below: a slide without extent fits to 0 x 0, which
    // differs from the canvas, so the margin colour is still painted.
    if (width != size.width || height != size.height)
        OSTX_TRY(FillArea(canvas, DRect{0, 0, size.width, size.height}, kPptSlideMarginColor));
    if (width == 0 || height == 0)
        return kResultOk;

    DFontManagerQuartz* fonts = engine->GetFontManager();
    RendererDrop renderer;
    renderer.renderer = new (std::nothrow) DPowerPointSlideRendering();
    if (!renderer.renderer)
        return kErrNoMemory;
    OSTX_TRY(renderer.renderer->Init(fonts, engine->GetPlatformExtender(), nullptr, cache, model,
                                     shown.get(), nullptr));
    if (width == size.width && height == size.height) {
        OSTX_TRY(FillArea(canvas, DRect{0, 0, width, height}, kPaper));
        OSTX_TRY(renderer.renderer->SetTarget(canvas, uint16_t(width), uint16_t(height)));
        // The code is held back so that the caller's canvas is detached and the left-out shapes
        // are handed over even when drawing fails.
        const ResultCode rc = renderer.renderer->RenderSlideThruTransitions();
        (void)renderer.renderer->SetTarget(nullptr, 0, 0);
        OSTX_TRY(KeepShapesLeftOut(*renderer.renderer, leftOut));
        return rc;
    }
    // The renderer draws from the canvas's origin: the slide goes through a bitmap of its own
    // size, whose rows are copied to the centre.
    CanvasDrop target;
    auto* bitmap = new (std::nothrow) DCanvasQuartzBitmap();
    if (!bitmap)
        return kErrNoMemory;
    target.canvas = bitmap;
    DRect own{0, 0, width, height};
    // The 32-bit depth is what CopyCentred's row copy relies on, at four bytes a pixel.
    OSTX_TRY(bitmap->Init(&own, DCanvasQuartzBitmap::kDepth32, fonts));
    OSTX_TRY(FillArea(bitmap, own, kPaper));
    OSTX_TRY(renderer.renderer->SetTarget(bitmap, uint16_t(width), uint16_t(height)));
    // A failing code does not stop the copy below: whatever was drawn still reaches the canvas,
    // and the code is returned afterwards.
    const ResultCode rc = renderer.renderer->RenderSlideThruTransitions();
    (void)renderer.renderer->SetTarget(nullptr, 0, 0);
    OSTX_TRY(KeepShapesLeftOut(*renderer.renderer, leftOut));
    // An odd remainder puts the extra pixel at the right or bottom: 101 spare columns give 50 on
    // the left and 51 on the right.
    const DPoint at{(size.width - width) / 2, (size.height - height) / 2};
    OSTX_TRY(CopyCentred(bitmap, canvas, width, height, at));
    return rc;
}

} // namespace Brommel_Ostrane_Stagewell
