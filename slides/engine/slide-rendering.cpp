// The renderer's life cycle, the slide walk (master background through the cache, then the
// slide's own background and objects) and the dispatch of the shapes a slide hands back.
#include "slides/engine/slide-rendering.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/ref.h"
#include "core/vstring.h"
#include "graphics/canvas.h"
#include "graphics/font.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/rendering-cache.h"
#include "slides/binary/slide-interface.h"

namespace Brommel_Ostrane_Stagewell {

namespace slide_rendering {

/// Masters of masters (a title master's master) are followed this deep: a damaged file may
/// chain a slide's master back to the slide.
constexpr unsigned kMaxMasterDepth = 2;

/// A cache item starts at the pixels of the target; a huge target grows as the canvas writes.
constexpr uint64_t kMaxCacheHint = uint64_t(64) << 20;

/// The [MS-PPT] PlaceholderEnum values whose fill and text a placeholder draws.
bool IsTextPlaceholder(uint8_t type) {
    return (type >= 1 && type <= 4) || (type >= 13 && type <= 16);
}
// This type gets its fill like the types in IsTextPlaceholder, but its text is drawn only when the
// shape is flagged as having some.
constexpr uint8_t kPlaceholderObject = 19;

// Tests the flag, not the value, so a property set explicitly to 0 still counts as set. `slot`
// must be a valid index into `props`.
bool SlotSet(const ShapeRenderData* shape, unsigned slot) {
    return (shape->props[slot].flags & kPptPropSet) != 0;
}

} // namespace slide_rendering

DPowerPointSlideRendering::DPowerPointSlideRendering() = default;

// The canvas is released here rather than in ReleaseHeld because Init calls that too, and a target
// set before Init has to survive it.
DPowerPointSlideRendering::~DPowerPointSlideRendering() {
    ReleaseHeld();
    if (m_canvas)
        (void)m_canvas->ReleaseCanvas();
    m_canvas = nullptr;
}

// The count is copied first: after `delete this` the member can no longer be read.
int32_t DPowerPointSlideRendering::Release() {
    const int32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

// Shared by Init and the destructor. Each pointer is cleared once released, so a second call finds
// nothing to release.
void DPowerPointSlideRendering::ReleaseHeld() {
    if (m_slide)
        m_slide->Release();
    m_slide = nullptr;
    if (m_provider)
        m_provider->Release();
    m_provider = nullptr;
    if (m_cache)
        m_cache->Release();
    m_cache = nullptr;
    if (m_symbolFont)
        m_symbolFont->ReleaseFont();
    m_symbolFont = nullptr;
    if (m_defaultFont)
        m_defaultFont->ReleaseFont();
    m_defaultFont = nullptr;
    if (m_fontManager)
        (void)m_fontManager->ReleaseFontManager();
    m_fontManager = nullptr;
    if (m_platform)
        m_platform->Release();
    m_platform = nullptr;
    // These two are borrowed, so they are forgotten without a release.
    m_canvasManager = nullptr;
    m_findList = nullptr;
    EmptyWordCache();
}

void DPowerPointSlideRendering::EmptyWordCache() {
    m_wordCache.Clear();
}

ResultCode DPowerPointSlideRendering::Init(IZuvFontManager* fontManager,
                                           IPlatformExtender* platform,
                                           DCanvasManager* canvasManager,
                                           DPowerPointSlideRenderingCache* cache,
                                           IDataProvider* provider, ISlide* slide,
                                           FindResultListMgr* findList) {
    ReleaseHeld();
    if (fontManager) {
        // The pointer is stored only once the reference is taken. If AddRefFontManager fails, the
        // member stays null and ReleaseHeld will not give back a reference that was never held.
        OSTX_TRY(fontManager->AddRefFontManager());
        m_fontManager = fontManager;
    }
    if (platform) {
        platform->AddRef();
        m_platform = platform;
    }
    m_canvasManager = canvasManager;
    if (cache) {
        cache->AddRef();
        m_cache = cache;
    }
    if (provider) {
        provider->AddRef();
        m_provider = provider;
    }
    if (slide) {
        slide->AddRef();
        m_slide = slide;
    }
    m_findList = findList;

    // GetFontByPptID is passed only an id, so this lookup has to come after the members above are
    // set. The reference it returns passes to `m_defaultFont`.
    bool substituted = false;
    IZuvFont* font = nullptr;
    if (GetFontByPptID(0, &font, &substituted) == kResultOk && font)
        m_defaultFont = font;
    // Failing to find a font does not fail Init: `m_defaultFont` may still be null when kResultOk
    // is returned, and so may `m_symbolFont` below.
    if (!m_defaultFont && m_fontManager) {
        font = nullptr;
        if (m_fontManager->LoadFontFamily(0u, &font) == kResultOk)
            m_defaultFont = font;
    }
    if (m_fontManager) {
        VString symbol;
        OSTX_TRY(symbol.SetString("Symbol", 6, VString::kEncodeWindows1252));
        const DFontSpec spec{&symbol, IZuvFontManager::kWestern, 4, 10, false, false, 1.0f};
        unsigned index = 0;
        bool exact = false;
        if (m_fontManager->MapFont(spec, &index, &exact) == kResultOk) {
            font = nullptr;
            if (m_fontManager->LoadFontFamily(index, &font) == kResultOk)
                m_symbolFont = font;
        }
    }
    EmptyWordCache();
    return kResultOk;
}

ResultCode DPowerPointSlideRendering::SetTarget(ICanvas* canvas, uint16_t width, uint16_t height) {
    // The new canvas is referenced before the old one is released, so setting the same canvas
    // again cannot destroy it in between. A null canvas clears the target, after which the drawing
    // calls return kErrBadArgument.
    if (canvas)
        OSTX_TRY(canvas->AddRefCanvas());
    if (m_canvas)
        (void)m_canvas->ReleaseCanvas();
    m_canvas = canvas;
    m_targetWidth = width;
    m_targetHeight = height;
    if (m_canvas)
        OSTX_TRY(m_canvas->SetTextAnchorPoint(kAnchorBaseline));
    return kResultOk;
}

// The marker and the list of left-out shapes are reset here and not in RenderSlideDrawing, because
// that method is entered again for masters and would wipe what the same walk had already recorded.
ResultCode DPowerPointSlideRendering::RenderSlideThruTransitions() {
    m_backgroundMarker = 0;
    m_shapesLeftOut.clear();
    if (!m_slide)
        return kErrBadArgument;
    return RenderSlideDrawing(m_slide);
}

// Multiplies in 64 bits before dividing, then clamps to 32. With a 960 pixel target and a slide
// 5760 units wide, 576 becomes 576 * 960 / 5760 = 96. Division truncates toward zero, and a zero
// denominator gives 0. Both axes use this one ratio, which is taken from the widths.
int32_t DPowerPointSlideRendering::Scale(int32_t v) const {
    if (m_ratio.denominator == 0)
        return 0;
    return ClampToInt32(double(int64_t(v) * m_ratio.numerator / m_ratio.denominator));
}

// Right and bottom are inclusive, hence the + 1: at 960 over 5760, an anchor from 0 to 575 spans
// 576 units and becomes 96 pixels wide.
DRect DPowerPointSlideRendering::ScaledAnchor(const ShapeRenderData* shape) const {
    const PptRect16& a = shape->anchor;
    DRect r{Scale(a.left), Scale(a.top), Scale(int32_t(a.right) - a.left + 1),
            Scale(int32_t(a.bottom) - a.top + 1)};
    // A thin shape can scale to nothing and an inverted anchor to a negative size. Three units at
    // 960 over 5760 give 0, which is raised to 1 so that the shape stays visible.
    r.width = std::max(r.width, 1);
    r.height = std::max(r.height, 1);
    return r;
}

// Draws the master's background at the ratio the calling slide set, then hands the master to
// RenderSlideDrawing as if it were a slide. That call replaces `m_ratio` with the master's own, so
// the caller has to set its scale again afterwards.
ResultCode DPowerPointSlideRendering::RenderMasterBackground(ISlide* slide, uint32_t masterId) {
    if (!m_provider)
        return kErrBadArgument;
    ISlide* raw = nullptr;
    OSTX_TRY(m_provider->GetSlide(masterId, &raw));
    Ref<ISlide> master = Ref<ISlide>::Adopt(raw);
    if (!master)
        return kErrBadArgument;
    (void)slide;
    OSTX_TRY(master->LoadMasterTextStyles());
    OSTX_TRY(master->RenderSlideBackground(this));
    return RenderSlideDrawing(master.get());
}

// Draws the master's part first and the slide's own on top. It re-enters itself through
// RenderMasterBackground, with `m_ratio`, `m_backgroundMarker` and `m_masterDepth` shared between
// the levels. A failure in the master does not stop the slide from being drawn; the first failure
// is returned at the end.
ResultCode DPowerPointSlideRendering::RenderSlideDrawing(ISlide* slide) {
    using namespace slide_rendering;
    if (!slide)
        return kErrBadArgument;
    if (!m_canvas)
        return kErrBadArgument;

    uint32_t slideId = 0, masterId = 0;
    bool hasDrawing = true, usesMasterBackground = false;
    OSTX_TRY(slide->GetSlideID(&slideId));
    // When the slide cannot say whether it has a drawing, one is assumed, so that its objects are
    // still attempted.
    if (slide->HasDrawing(&hasDrawing) != kResultOk)
        hasDrawing = true;
    OSTX_TRY(slide->UsesMasterSlideBackground(&usesMasterBackground));
    OSTX_TRY(slide->GetMasterSlideID(&masterId));
    uint32_t width = 0, height = 0;
    OSTX_TRY(slide->GetDimensions(&width, &height));
    // A slide without an extent has no scale: nothing of it can be drawn.
    if (width == 0 || height == 0 || width > uint32_t(INT32_MAX))
        return kResultOk;
    // The check above keeps the width between 1 and INT32_MAX, so the cast cannot turn the
    // denominator negative or zero.
    m_ratio = DRatio{int32_t(m_targetWidth), int32_t(width)};
    m_slideWidth = width;
    m_slideHeight = height;

    ResultCode rc = kResultOk;
    // An id of 0 means no master, and a slide naming itself as master would otherwise be drawn
    // inside itself.
    const bool hasMaster = masterId != 0 && masterId != slideId;
    // A master drawn for its slide comes back here: a chain of masters ends.
    if (hasMaster && m_provider && m_masterDepth < kMaxMasterDepth) {
        // Failures from here to the decrement are kept in `rc` instead of returning early; a
        // return would leave the depth raised and later slides would lose their masters. If A has
        // master B and B has master A, A is drawn at depth 0, B at 1 and A again at 2, where the
        // chain stops.
        ++m_masterDepth;
        if (usesMasterBackground) {
            bool loaded = false;
            if (m_cache && m_cache->LoadRendering(m_canvas, masterId, m_targetWidth,
                                                  m_targetHeight) == kResultOk) {
                // A cached picture runs no shape callbacks, so the marker is set by hand. It keeps
                // the slide's own background from being painted over the picture further down.
                m_backgroundMarker = 1;
                loaded = true;
            }
            if (!loaded) {
                rc = RenderMasterBackground(slide, masterId);
                // Saved only after a complete success, so a half-drawn master is never kept, and
                // before the slide's own objects reach the canvas, since other slides with this
                // master will load the same picture.
                if (rc == kResultOk && m_cache) {
                    // Four bytes a pixel: 640 by 480 gives 1,228,800. The largest target, 65535 by
                    // 65535, would need over 17 billion, too many for 32 bits, so the product is
                    // taken in 64 bits and capped before the cast.
                    const uint64_t pixels = uint64_t(m_targetWidth) * m_targetHeight * 4;
                    // A canvas that cannot save itself leaves the cache empty: the master is
                    // drawn again with the next slide.
                    (void)m_cache->SaveRendering(m_canvas, masterId, m_targetWidth, m_targetHeight,
                                                 uint32_t(std::min(pixels, kMaxCacheHint)));
                }
            }
        } else {
            // The slide does not use its master's background, so only the master's objects are
            // drawn and the cache is not involved. A null master returned with success is passed
            // over without an error.
            ISlide* raw = nullptr;
            rc = m_provider->GetSlide(masterId, &raw);
            Ref<ISlide> master = Ref<ISlide>::Adopt(raw);
            if (rc == kResultOk && master)
                rc = master->RenderSlideObjects(this, true);
        }
        --m_masterDepth;
    }

    if (hasDrawing) {
        // The master's drawing measured itself: the scale is the slide's again.
        ResultCode step = slide->GetDimensions(&width, &height);
        if (step == kResultOk && (width == 0 || height == 0 || width > uint32_t(INT32_MAX)))
            return rc;
        if (step == kResultOk) {
            m_ratio = DRatio{int32_t(m_targetWidth), int32_t(width)};
            m_slideWidth = width;
            m_slideHeight = height;
            // Only the objects are drawn when a background is already marked as drawn or the
            // master supplied it.
            if (m_backgroundMarker != 0 || (usesMasterBackground && hasMaster)) {
                step = slide->RenderSlideObjects(this, false);
            } else {
                step = slide->RenderSlideBackground(this);
                // The objects are drawn even if the background failed; the background's failure is
                // the one reported.
                const ResultCode objects = slide->RenderSlideObjects(this, false);
                if (step == kResultOk)
                    step = objects;
            }
        }
        if (rc == kResultOk)
            rc = step;
    }
    return rc;
}

void DPowerPointSlideRendering::NoteShapeLeftOut(uint32_t shapeId, ResultCode reason) {
    if (m_shapesLeftOut.size() >= kMaxShapesLeftOut)
        return;
    try {
        m_shapesLeftOut.push_back(PptShapeLeftOut{shapeId, reason});
    } catch (const std::bad_alloc&) {
        // The account is a courtesy: the slide is drawn all the same.
    }
}

// Failures that ShapeFailureEndsSlide picks out pass through and stop the walk. `shape` must not
// be null, which both callers check first.
ResultCode DPowerPointSlideRendering::LeaveOutOnFailure(const ShapeRenderData* shape,
                                                        ResultCode rc) {
    if (rc == kResultOk || ShapeFailureEndsSlide(rc))
        return rc;
    NoteShapeLeftOut(shape->shapeId, rc);
    return kResultOk;
}

ResultCode DPowerPointSlideRendering::DrawShape(ISlide* slide, ShapeRenderData* parent,
                                                ShapeRenderData* shape) {
    // Null arguments are reported directly and not through LeaveOutOnFailure, which needs a shape
    // id to note.
    if (!slide || !shape || !m_canvas)
        return kErrBadArgument;
    return LeaveOutOnFailure(shape, DrawShapeOrFail(slide, parent, shape));
}

ResultCode DPowerPointSlideRendering::DrawContentForPlaceholder(ISlide* slide,
                                                                ShapeRenderData* parent,
                                                                ShapeRenderData* shape) {
    if (!slide || !shape || !m_canvas)
        return kErrBadArgument;
    return LeaveOutOnFailure(shape, DrawPlaceholderOrFail(slide, parent, shape));
}

ResultCode DPowerPointSlideRendering::DrawShapeOrFail(ISlide* slide, ShapeRenderData* parent,
                                                      ShapeRenderData* shape) {
    using namespace slide_rendering;
    if (!slide || !shape)
        return kErrBadArgument;
    if (!m_canvas)
        return kErrBadArgument;
    // With neither a picture nor a picture fill set, such a shape has nothing to show. It counts
    // as success, so it is not listed as left out.
    if ((shape->recordFlags & kPptShapeExObjRef) && !SlotSet(shape, kPptSlotPib) &&
        !SlotSet(shape, kPptSlotFillBlip))
        return kResultOk;
    // Has to come before the dispatch, because the drawing methods work from the anchor this
    // rewrites.
    AdjustGroupAndShapeAnchors(parent, shape);

    ResultCode rc = kResultOk;
    switch (shape->shapeType) {
    case kPptShapeRectangle:
    case kPptShapeRoundRectangle:
    case kPptShapeFlowChartProcess:
        // A rectangle is the slide's background only if it is flagged so, its properties were read
        // and it has no anchor of its own. With an anchor it is drawn as a table cell or an
        // ordinary rectangle.
        if ((shape->shapeFlags & kPptShapeFlagBackground) &&
            (shape->recordFlags & kPptShapePropertiesRead) &&
            !(shape->recordFlags & kPptShapeAnchorRead))
            rc = DrawBackground(slide, shape);
        else if (shape->shapeFlags & kPptShapeFlagTableCell)
            rc = DrawTableCell(slide, shape);
        else
            rc = DrawRectangle(slide, shape);
        break;
    case kPptShapeLine:
        // Lines and pictures return at once, so the text step after the switch does not apply to
        // them.
        return DrawLine(slide, shape);
    case kPptShapePictureFrame:
        return DrawPicture(slide, shape);
    case kPptShapeTextBox:
        rc = DrawRectangle(slide, shape);
        // A placeholder text box stops after its rectangle; choosing a placeholder's text block is
        // the work of DrawPlaceholderOrFail.
        if (shape->recordFlags & kPptShapePlaceholder)
            return rc;
        break;
    default:
        return kResultOk;
    }
    // Text follows the fill so that it lies on top, and is tried even when the fill failed.
    if (shape->recordFlags & kPptShapeHasText) {
        const ResultCode text = DrawTextBlock(slide, shape->textBlock, shape, m_ratio);
        if (rc == kResultOk)
            rc = text;
    }
    return rc;
}

ResultCode DPowerPointSlideRendering::DrawPlaceholderOrFail(ISlide* slide,
                                                            ShapeRenderData* parent,
                                                            ShapeRenderData* shape) {
    using namespace slide_rendering;
    if (!slide || !shape)
        return kErrBadArgument;
    if (!m_canvas)
        return kErrBadArgument;
    if (!(shape->recordFlags & kPptShapeAnchorRead) || shape->placeholderType == 0)
        return kResultOk;
    uint32_t slideId = 0;
    OSTX_TRY(slide->GetSlideID(&slideId));
    // Masters carry ids with the top bit set; their placeholders only show the prompts.
    if (int32_t(slideId) < 0)
        return kResultOk;
    AdjustGroupAndShapeAnchors(parent, shape);

    // Drawing may change the foreground colour, so it is saved here and put back at the end. The
    // early returns below all come before anything is drawn; once drawing starts, failures must go
    // through `rc` so that the restore is reached.
    DRGBValue foreground{};
    OSTX_TRY(m_canvas->GetForegroundColor(&foreground));
    uint32_t count = 0;
    OSTX_TRY(slide->GetTextBlockCount(&count));
    // The placeholder's position picks the text block, with the shape's own block as fallback.
    // With 3 blocks, position 5 and `textBlock` 1, block 1 is used; if both are out of range the
    // shape fails.
    uint32_t index = shape->placeholderPosition;
    if (index >= count)
        index = shape->textBlock;
    if (index >= count)
        return kErrBadArgument;

    ResultCode rc = kResultOk;
    const uint8_t type = shape->placeholderType;
    if (IsTextPlaceholder(type) || type == kPlaceholderObject) {
        // A fill type alone is not enough: a colour or a fill picture must be set as well,
        // otherwise no rectangle is drawn.
        if (SlotSet(shape, kPptSlotFillType) &&
            (SlotSet(shape, kPptSlotFillColor) || SlotSet(shape, kPptSlotFillBlip)))
            rc = DrawRectangle(slide, shape);
        if (IsTextPlaceholder(type) || (shape->recordFlags & kPptShapeHasText)) {
            const ResultCode text = DrawTextBlock(slide, index, shape, m_ratio);
            if (rc == kResultOk)
                rc = text;
        }
    }
    const ResultCode restore = m_canvas->SetForegroundColor(&foreground);
    return rc != kResultOk ? rc : restore;
}

ResultCode DPowerPointSlideRendering::PreRenderTextblock(ISlide* slide, ShapeRenderData* shape) {
    if (!shape)
        return kErrBadArgument;
    uint32_t height = 0;
    return PreRenderTextblock(slide, shape, shape->textBlock, &height);
}

// Rewrites `shape->anchor` in place, so each anchor must pass through only once; a second call
// would map it again. The walk goes from the innermost group outward, each step turning
// coordinates of a group's inner space into those of the space around it.
void DPowerPointSlideRendering::AdjustGroupAndShapeAnchors(ShapeRenderData* parent,
                                                           ShapeRenderData* shape) {
    // Group shapes keep their anchors as read. The loop takes a child through every ancestor
    // itself, so a group anchor already mapped would apply the outer groups twice.
    if (!shape || !parent || (shape->shapeFlags & kPptShapeFlagGroup) ||
        !(parent->recordFlags & kPptShapeAnchorRead))
        return;
    // Widened to 64 bits because the product of two 16-bit spans can pass 32 bits, and because
    // steps in between may leave the 16-bit range.
    int64_t left = shape->anchor.left, top = shape->anchor.top;
    int64_t right = shape->anchor.right, bottom = shape->anchor.bottom;
    // Records come from files and fuzzers: a group chain that loops is cut off.
    unsigned depth = 0;
    for (const ShapeRenderData* g = parent; g && depth < 64; g = g->parent, ++depth) {
        if (!(g->recordFlags & kPptShapeGroupRect))
            continue;
        const PptRect16& a = g->anchor;
        const PptRect16& gr = g->groupRect;
        const int64_t aw = int64_t(a.right) - a.left, ah = int64_t(a.bottom) - a.top;
        const int64_t gw = int64_t(gr.right) - gr.left, gh = int64_t(gr.bottom) - gr.top;
        // An empty or inverted rectangle gives no usable scale, and a zero span would divide by
        // zero. That group is skipped and the walk goes on outward.
        if (aw <= 0 || ah <= 0 || gw <= 0 || gh <= 0)
            continue;
        if (aw != gw || ah != gh) {
            // Scales about the inner rectangle's corner, then the next step shifts to the
            // anchor's. For an inner rectangle from 0 to 400 and a group anchor from 100 to 300, a
            // child from 200 to 400 scales to 100 to 200 and shifts to 200 to 300.
            left = gr.left + aw * (left - gr.left) / gw;
            right = gr.left + aw * (right - gr.left) / gw;
            top = gr.top + ah * (top - gr.top) / gh;
            bottom = gr.top + ah * (bottom - gr.top) / gh;
        }
        if (a.left != gr.left || a.top != gr.top) {
            left += int64_t(a.left) - gr.left;
            right += int64_t(a.left) - gr.left;
            top += int64_t(a.top) - gr.top;
            bottom += int64_t(a.top) - gr.top;
        }
    }
    const auto clamp16 = [](int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); };
    // PptRect16 is filled in the order top, left, right, bottom. Values beyond 16 bits are clamped
    // to the limit instead of wrapping to the other side of the slide.
    shape->anchor = PptRect16{clamp16(top), clamp16(left), clamp16(right), clamp16(bottom)};
}

} // namespace Brommel_Ostrane_Stagewell
