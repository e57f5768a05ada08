// The slide renderer: draws one slide of either presentation model onto a canvas at a pixel
// size. It does not walk the shapes itself: the slide renders its background and objects and
// calls back here for every shape (IPowerPointModelDrawCallback), handing a ShapeRenderData.
//
// Slide geometry is in master units (576 to the inch); every coordinate is scaled by the ratio
// target width : slide width with integer arithmetic (x * numerator / denominator).
//
// The shape side (dispatch, rectangles, backgrounds, gradients, lines and arrow heads, pictures,
// table cells, colours) lives in slide-rendering.cpp, slide-rendering-shapes.cpp and
// slide-rendering-color.cpp; the text side (fonts, text blocks, bullets, the word cache) in
// slide-rendering-text.cpp and slide-rendering-fonts.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "core/containers.h"
#include "core/rect.h"
#include "core/result.h"
#include "graphics/font-manager.h"
#include "slides/binary/shape-render-data.h"

class ICanvas;
class IZuvFont;
class VString;

namespace Brommel_Ostrane_Stagewell {

class IDataProvider;
class IPlatformExtender;
class ISlide;
class DCanvasManager;
class DPowerPointSlideRenderingCache;
class FindResultListMgr;
struct PowerPointCharFormat;
struct PowerPointParaFormat;
struct PrvTextBlockPass;

/// [MS-ODRAW] property ids the renderer resolves colours under.
constexpr uint16_t kPptPropPictureTransparent = 0x107;
constexpr uint16_t kPptPropFillColor = 0x181;
constexpr uint16_t kPptPropFillBackColor = 0x183;
constexpr uint16_t kPptPropLineColor = 0x1C0;
constexpr uint16_t kPptPropLineBackColor = 0x1C2;
constexpr uint16_t kPptPropShadowColor = 0x201;

/// Property slots the renderer reads beyond those shape-render-data.h names.
constexpr unsigned kPptSlotPibFlags = 2;
constexpr unsigned kPptSlotPibTransparent = 3;
constexpr unsigned kPptSlotFillType = 4;
constexpr unsigned kPptSlotFillBackColor = 6;
constexpr unsigned kPptSlotFillAngle = 8;
constexpr unsigned kPptSlotFillFocus = 9;
constexpr unsigned kPptSlotFillToRight = 10;
constexpr unsigned kPptSlotFillToBottom = 11;
constexpr unsigned kPptSlotLineColor = 14;
constexpr unsigned kPptSlotLineBackColor = 15;
constexpr unsigned kPptSlotLineWidth = 16;
constexpr unsigned kPptSlotLineStartArrow = 18;
constexpr unsigned kPptSlotLineEndArrow = 19;
constexpr unsigned kPptSlotStartArrowWidth = 20;
constexpr unsigned kPptSlotStartArrowLength = 21;
constexpr unsigned kPptSlotEndArrowWidth = 22;
constexpr unsigned kPptSlotEndArrowLength = 23;
constexpr unsigned kPptSlotShadowColor = 28;
constexpr unsigned kPptSlotTextInsetLeft = 31;
constexpr unsigned kPptSlotTextInsetTop = 32;
constexpr unsigned kPptSlotTextInsetRight = 33;
constexpr unsigned kPptSlotTextInsetBottom = 34;
constexpr unsigned kPptSlotTextAnchor = 35;
constexpr unsigned kPptSlotTextWrap = 36;
constexpr unsigned kPptSlotCropTop = 37;
constexpr unsigned kPptSlotCropBottom = 38;
constexpr unsigned kPptSlotCropLeft = 39;
constexpr unsigned kPptSlotCropRight = 40;
constexpr unsigned kPptSlotCellRightBorder = 41;
constexpr unsigned kPptSlotCellLeftBorder = 42;
constexpr unsigned kPptSlotCellTopBorder = 43;
constexpr unsigned kPptSlotCellBottomBorder = 44;

/// Shape flags beyond the [MS-ODRAW] ones: set by the models on what they hand over.
constexpr uint32_t kPptShapeFlagGroup = 0x0001;
constexpr uint32_t kPptShapeFlagChild = 0x0002;
constexpr uint32_t kPptShapeFlagFlipH = 0x0040;
constexpr uint32_t kPptShapeFlagFlipV = 0x0080;
constexpr uint32_t kPptShapeFlagTableCell = 0x10000000;
constexpr uint32_t kPptShapeFlagXmlTextBody = 0x20000000;

/// Shape types drawn.
constexpr uint16_t kPptShapeRoundRectangle = 2;
constexpr uint16_t kPptShapeLine = 20;
constexpr uint16_t kPptShapeFlowChartProcess = 109;
constexpr uint16_t kPptShapeTextBox = 202;

/// One measured word of a text block, kept while the block is drawn.
struct PrvWordInfoCacheItem {
    uint32_t offset;     // the word's first character
    uint32_t width;      // pixels, break characters left out
    uint32_t height;     // line height
    uint32_t endOffset;  // the offset after the word
    uint32_t breakWidth; // width of the trailing break characters
    uint32_t ascent;     // greatest ascent
};

/// What GetNextLineInfo reports of one line.
struct PrvLineInfo {
    uint32_t width;
    uint32_t height;
    uint32_t endOffset;
    uint32_t ascent;
};

class DPowerPointSlideRendering final : public IPowerPointModelDrawCallback {
public:
    /// The count starts at 1, held by the creator.
    DPowerPointSlideRendering();
    DPowerPointSlideRendering(const DPowerPointSlideRendering&) = delete;
    DPowerPointSlideRendering& operator=(const DPowerPointSlideRendering&) = delete;

    int32_t AddRef() { return ++m_refCount; }
    /// The last release deletes the renderer.
    int32_t Release();

    /// Drops what the renderer held and takes counted references to the new objects (the
    /// canvas manager and find list are borrowed; any may be null). Loads the default font (the
    /// model's font 0, else the manager's family 0) and the symbol font.
    OSTX_NODISCARD ResultCode Init(IZuvFontManager* fontManager, IPlatformExtender* platform,
                                   DCanvasManager* canvasManager,
                                   DPowerPointSlideRenderingCache* cache, IDataProvider* provider,
                                   ISlide* slide, FindResultListMgr* findList);
    /// The canvas drawn into and its size in pixels; sets the canvas's text anchor to the
    /// baseline.
    OSTX_NODISCARD ResultCode SetTarget(ICanvas* canvas, uint16_t width, uint16_t height);
    /// Clears the background marker and draws the slide given to Init.
    OSTX_NODISCARD ResultCode RenderSlideThruTransitions();
    /// Draws `slide`: its master's background (from the cache when kept), then its own
    /// background and objects. A slide of zero width or height draws nothing.
    OSTX_NODISCARD ResultCode RenderSlideDrawing(ISlide* slide);

    // IPowerPointModelDrawCallback
    ResultCode DrawShape(ISlide* slide, ShapeRenderData* parent, ShapeRenderData* shape) override;
    ResultCode DrawContentForPlaceholder(ISlide* slide, ShapeRenderData* parent,
                                         ShapeRenderData* shape) override;
    /// Lays the shape's text block out without drawing (height through the overload below).
    ResultCode PreRenderTextblock(ISlide* slide, ShapeRenderData* shape) override;
    ICanvas* GetICanvas() override { return m_canvas; }
    IZuvFontManager* GetIZuvFontManager() override { return m_fontManager; }
    ~DPowerPointSlideRendering() override;
    ResultCode MeasureTextblock(ISlide* slide, ShapeRenderData* shape, uint32_t index,
                                uint32_t* height) override;
    ResultCode GetScaleRatio(DRatio* ratio) override;
    /// Keeps the shape and the reason (the first kMaxShapesLeftOut of a walk).
    void NoteShapeLeftOut(uint32_t shapeId, ResultCode reason) override;

    /// The shapes left out since the last RenderSlideThruTransitions, in the order met.
    const std::vector<PptShapeLeftOut>& GetShapesLeftOut() const { return m_shapesLeftOut; }
    static constexpr size_t kMaxShapesLeftOut = 256;

    /// The height of text block `index` laid out in `shape`, in master units. An index not
    /// below the slide's block count answers 0 and leaves `height` unwritten.
    OSTX_NODISCARD ResultCode PreRenderTextblock(ISlide* slide, ShapeRenderData* shape,
                                                 uint32_t index, uint32_t* height);

    DRatio GetRatio() const { return m_ratio; }
    uint16_t GetTargetWidth() const { return m_targetWidth; }
    uint16_t GetTargetHeight() const { return m_targetHeight; }
    /// 0 while no background was drawn; the background shape's id, or 1 for a cached master.
    uint32_t GetBackgroundMarker() const { return m_backgroundMarker; }
    unsigned GetWordCacheCount() const { return m_wordCache.GetCount(); }

    /// Resolves a model colour for drawing: scheme colour 0 for 0 (black under the fill back
    /// colour), a system index with modification against the shape's own colours, anything
    /// else through the slide. A failure leaves `out` as it was.
    OSTX_NODISCARD ResultCode GetColor(ISlide* slide, const ShapeRenderData* shape, uint32_t colour,
                                       uint16_t propertyId, DRGBValue* out);

    // Shape side.
    /// Maps the shape's anchor through every enclosing group's space into slide space.
    static void AdjustGroupAndShapeAnchors(ShapeRenderData* parent, ShapeRenderData* shape);
    OSTX_NODISCARD ResultCode DrawRectangle(ISlide* slide, ShapeRenderData* shape);
    OSTX_NODISCARD ResultCode DrawBackground(ISlide* slide, ShapeRenderData* shape);
    OSTX_NODISCARD ResultCode DrawGradient(ISlide* slide, ShapeRenderData* shape);
    OSTX_NODISCARD ResultCode DrawLine(ISlide* slide, ShapeRenderData* shape);
    OSTX_NODISCARD ResultCode DrawArrowHead(ShapeRenderData* shape, bool endHead);
    OSTX_NODISCARD ResultCode DrawPicture(ISlide* slide, ShapeRenderData* shape);
    OSTX_NODISCARD ResultCode DrawTableCell(ISlide* slide, ShapeRenderData* shape);

    // Text side.
    /// The font of the model's font id (add-referenced); the default font, substituted, when
    /// it has no name or cannot be mapped.
    OSTX_NODISCARD ResultCode GetFontByPptID(uint16_t fontId, IZuvFont** font, bool* substituted);
    OSTX_NODISCARD ResultCode SetCharAttsGivenCharFmt(const PowerPointCharFormat* format,
                                                      IZuvFontManager::CharacterSet charSet,
                                                      DRatio ratio);
    OSTX_NODISCARD ResultCode DrawTextBlock(ISlide* slide, uint32_t index, ShapeRenderData* shape,
                                            DRatio ratio);
    /// A spacing value in pixels: negative a length in master units, else a percentage of
    /// `lineHeight`.
    static int32_t ComputeSpacingPixels(int32_t value, uint32_t lineHeight, DRatio ratio);
    static bool IsWordBreakChar(uint16_t ch);
    /// The word starting at `offset`: from the word cache, else measured (widths in `widths`,
    /// one byte per character, 0 not yet measured) and cached.
    OSTX_NODISCARD ResultCode GetNextWordInfo(ISlide* slide, uint32_t index, uint32_t textType,
                                              const uint16_t* text, uint32_t length,
                                              uint32_t offset, uint8_t* widths,
                                              PrvWordInfoCacheItem* word);
    /// The line starting at `offset`, `indent` pixels in, within `room` pixels.
    OSTX_NODISCARD ResultCode GetNextLineInfo(ISlide* slide, uint32_t index, uint32_t textType,
                                              const uint16_t* text, uint32_t length,
                                              uint32_t offset, uint32_t indent, uint32_t room,
                                              bool wrap, uint8_t* widths, PrvLineInfo* line);
    /// Measures (and with `draw` draws) a paragraph's bullet or auto-number at `at`.
    OSTX_NODISCARD ResultCode DrawBullet(ISlide* slide, const PowerPointParaFormat* para,
                                         const PowerPointCharFormat* chars, VString* bullet,
                                         DPoint at, uint32_t lineHeight, bool draw,
                                         uint32_t* width);
    void EmptyWordCache();

private:
    void ReleaseHeld();
    /// What DrawShape and DrawContentForPlaceholder do, failing with the first failure.
    OSTX_NODISCARD ResultCode DrawShapeOrFail(ISlide* slide, ShapeRenderData* parent,
                                              ShapeRenderData* shape);
    OSTX_NODISCARD ResultCode DrawPlaceholderOrFail(ISlide* slide, ShapeRenderData* parent,
                                                    ShapeRenderData* shape);
    /// `rc` of drawing `shape`: a failure that costs only the shape is noted and becomes
    /// success, so that the slide goes on.
    OSTX_NODISCARD ResultCode LeaveOutOnFailure(const ShapeRenderData* shape, ResultCode rc);
    /// The shape's anchor scaled to pixels, at least 1 by 1.
    DRect ScaledAnchor(const ShapeRenderData* shape) const;
    int32_t Scale(int32_t v) const;
    /// Sets the canvas's foreground colour to a resolved model colour.
    OSTX_NODISCARD ResultCode SetForeground(ISlide* slide, const ShapeRenderData* shape,
                                            uint32_t colour, uint16_t propertyId);
    OSTX_NODISCARD ResultCode RenderMasterBackground(ISlide* slide, uint32_t masterId);
    /// Draws picture `id` (1-based, as the properties give it) into the shape's anchor.
    OSTX_NODISCARD ResultCode DrawPictureById(ISlide* slide, ShapeRenderData* shape, uint32_t id);
    OSTX_NODISCARD ResultCode ApplyLineWidth(const ShapeRenderData* shape);
    // Text side: one text block laid out (measured, or drawn at `top`) in `area`.
    OSTX_NODISCARD ResultCode RunTextBlock(ISlide* slide, uint32_t index, ShapeRenderData* shape,
                                           DRatio ratio, bool draw, uint32_t* height);
    OSTX_NODISCARD ResultCode LayOutTextBlock(PrvTextBlockPass* pass, const DRect& area, bool draw,
                                              bool centreByDefault, int32_t top,
                                              uint32_t* measured);
    /// Shrinks the text of a block that is fitted to its shape when it overflows `area`: the
    /// largest step of font scale and line-spacing reduction at which it fits (the smallest
    /// step when none does) is applied to the pass's runs.
    OSTX_NODISCARD ResultCode ShrinkTextToFit(PrvTextBlockPass* pass, const DRect& area,
                                              bool centreByDefault);
    /// Sets the canvas font of character run `run` for `ch`'s character set, once per change.
    OSTX_NODISCARD ResultCode SelectRunFont(PrvTextBlockPass* pass, size_t run, uint16_t ch);
    OSTX_NODISCARD ResultCode MeasureChar(PrvTextBlockPass* pass, uint32_t offset, uint32_t* width);
    OSTX_NODISCARD ResultCode RecordFindRect(PrvTextBlockPass* pass, uint32_t slideId,
                                             uint16_t offset, const DRect& gathered);
    /// The whole name of a model font and its font kind.
    OSTX_NODISCARD ResultCode FetchFontName(uint16_t fontId, VString* name, uint16_t* kind);

    int32_t m_refCount = 1;
    IZuvFontManager* m_fontManager = nullptr;          // counted
    IZuvFont* m_defaultFont = nullptr;                 // counted
    IZuvFont* m_symbolFont = nullptr;                  // counted
    IDataProvider* m_provider = nullptr;               // counted
    ISlide* m_slide = nullptr;                         // counted
    DPowerPointSlideRenderingCache* m_cache = nullptr; // counted
    IPlatformExtender* m_platform = nullptr;           // counted
    DCanvasManager* m_canvasManager = nullptr;         // borrowed
    FindResultListMgr* m_findList = nullptr;           // borrowed
    ICanvas* m_canvas = nullptr;                       // counted
    uint16_t m_targetWidth = 640;
    uint16_t m_targetHeight = 480;
    uint32_t m_slideWidth = 0; // master units, of the slide being drawn
    uint32_t m_slideHeight = 0;
    DRatio m_ratio{1, 1};
    uint32_t m_backgroundMarker = 0;
    unsigned m_masterDepth = 0; // masters being drawn for the slide
    DList<PrvWordInfoCacheItem> m_wordCache;
    PrvTextBlockPass* m_textPass = nullptr; // the block being laid out; not owned
    std::vector<PptShapeLeftOut> m_shapesLeftOut;
};

} // namespace Brommel_Ostrane_Stagewell
