// DCanvasManager: the word engine's one door to drawing. It keeps the engine's canvases (a base
// canvas for measuring while laying out, a render canvas for the length of one render), sets
// fonts and measures text on the active one, draws text, lines and rectangles in the colours it
// keeps, turns twips into pixels through its resolution metrics, and keeps rendered pictures in
// a least-recently-used cache of off-screen canvases. The platform subclass fills the device
// encoding, the icons and the class factory.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/rect.h"
#include "core/ref.h"
#include "core/result.h"
#include "core/vstring.h"
#include "graphics/canvas.h"
#include "graphics/font-manager.h"

class IZuvClassFactory;
struct GraphicType;

/// A picture kind the canvas cannot decode. (Allocation failures, and a class factory that gives
/// no font manager, answer the view's 0x07370901.)
constexpr ResultCode kErrCanvasManagerBadPicture = 0x07370909;

/// The resolution metrics, sixteen 32-bit words in this order. All values are pixels unless
/// named otherwise; they follow from the width of "W" and the height of 10-point
/// "Times New Roman" on the active canvas and from the screen's size.
struct ResolutionMetrics {
    int32_t lineUnit = 0;        // thickness of underlines and bars
    int32_t refFontHeight = 0;   // height of 10-point "Times New Roman"
    int32_t refFontHeight2 = 0;  // copies kept for the layout's own uses
    int32_t refFontHeight3 = 0;
    int32_t markWidth = 0;               // paragraph, cell and line-break marks
    int32_t pictureTwipsPerPixel = 0;    // twips of a picture per pixel
    int32_t pictureTwipsPerPixel2 = 0;
    int32_t twipsPerPixel = 0;           // twips of text measures per pixel
    int32_t pixelsPerInch = 0;
    int32_t defaultTabWidth = 0;         // half an inch
    int32_t spacingDivisor = 0;          // 1 on tall screens, else 2
    int32_t wideWidth = 0;               // four "W"
    int32_t wWidth = 0;                  // one "W"
    int32_t maxPictureHeight = 0;
    int32_t screenMargin = 0;
    int32_t screenWidth = 0;
};
static_assert(sizeof(ResolutionMetrics) == 64);

class DCanvasManager {
public:
    enum IconID : uint32_t {
        kIconTextBox = 1,
        kIconUnsupportedObject = 2,
    };

    /// One rendered picture of the cache.
    struct CachedGraphicInfo {
        uint32_t identity = 0;              // the picture it was made for; 0 until cached
        ICanvas* canvas = nullptr;          // the off-screen canvas holding the pixels
        DGraphicParams* request = nullptr;  // kind, data source, destination, progress
        ResultCode status = kResultOk;      // code of a failed stepwise decode
    };

    /// Bits of `SetFontInfo`'s flags that it reads.
    static constexpr unsigned kFontBold = 0x1;
    static constexpr unsigned kFontItalic = 0x2;
    static constexpr unsigned kFontCapitals = 0x4;
    static constexpr unsigned kFontSmallCapitals = 0x8;

    /// The reference document width in twips (6 inches).
    static constexpr int32_t kReferenceDocumentWidth = 8640;
    static constexpr uint32_t kDefaultCacheCapacity = 0x400000;

    DCanvasManager();
    DCanvasManager(const DCanvasManager&) = delete;
    DCanvasManager& operator=(const DCanvasManager&) = delete;

    OSTX_NODISCARD virtual ResultCode AddRef();
    /// At 0 the manager deletes itself.
    OSTX_NODISCARD virtual ResultCode Release();
    /// The first call asks the class factory for the font manager ("fntm"); keeps the base
    /// canvas with a reference of its own.
    OSTX_NODISCARD virtual ResultCode Init(ICanvas* canvas);
    /// Empties the picture cache, drops the render canvas, releases the base canvas and the
    /// font manager.
    OSTX_NODISCARD virtual ResultCode UnInit();
    /// The canvas to draw on for one render (no reference taken here).
    OSTX_NODISCARD virtual ResultCode InitRenderCanvas(ICanvas* canvas);
    OSTX_NODISCARD virtual ResultCode UnInitRenderCanvas();
    OSTX_NODISCARD virtual ResultCode DrawBlackRect(const DRect& r);
    OSTX_NODISCARD virtual ResultCode GetDeviceEncoding(VString::EncodeType* out) = 0;
    OSTX_NODISCARD virtual ResultCode DrawIconImage(IconID id, const DPoint& at) = 0;
    OSTX_NODISCARD virtual ResultCode GetIconDimensions(IconID id, int* w, int* h) = 0;
    /// Sets the sixteen metrics for a screen of width x height pixels; a failing step leaves
    /// them as they were.
    OSTX_NODISCARD virtual ResultCode RunResolutionDiagnostics(int width, int height);
    /// The font of the active canvas; flags: kFontBold, kFontItalic, kFontCapitals,
    /// kFontSmallCapitals (other bits ignored). Capitals mode follows the flags even when the
    /// font cannot be set.
    OSTX_NODISCARD virtual ResultCode SetFontInfo(const VString& name, int32_t kind,
                                                  IZuvFontManager::CharacterSet set,
                                                  unsigned size, unsigned flags, float scale);
    OSTX_NODISCARD virtual ResultCode SetTextColor(const DRGBValue& colour);
    OSTX_NODISCARD virtual ResultCode SetForeColor(const DRGBValue& colour);
    /// Height and descent of the active canvas's font; either output may be null.
    OSTX_NODISCARD virtual ResultCode GetFontHeight(int* height, int* descent);
    /// Width of the character at `index`; in capitals mode, of its upper case.
    OSTX_NODISCARD virtual ResultCode GetCharWidth(VString* text, unsigned index, int* width);
    /// Width of the whole text; in capitals mode, of its upper case.
    OSTX_NODISCARD virtual ResultCode GetStringWidth(VString* text, int* width);
    /// Pixel size of a picture no wider than maxWidth.
    OSTX_NODISCARD virtual ResultCode GetGraphicDimensions(GraphicType* g, int maxWidth, int* w,
                                                           int* h);
    OSTX_NODISCARD virtual ResultCode GetClippingRegion(DRect* out);
    OSTX_NODISCARD virtual ResultCode SetClippingRegion(const DRect& r);
    /// Draws text[start, start + count) with its top-left at (x, y); in capitals mode, upper-cased.
    OSTX_NODISCARD virtual ResultCode DrawChars(VString* text, unsigned start, unsigned count,
                                                int x, int y);
    OSTX_NODISCARD virtual ResultCode DrawLine(const DPoint& a, const DPoint& b);
    OSTX_NODISCARD virtual ResultCode DrawFullRect(const DRect& r);
    OSTX_NODISCARD virtual ResultCode DrawEmptyRect(const DRect& r);
    /// Fills with white and puts back the render canvas's foreground colour.
    OSTX_NODISCARD virtual ResultCode EraseRect(const DRect& r);
    /// Draws a picture from the cache (rendering it when missing); a picture that cannot be
    /// loaded shows the unsupported-object box and still answers 0.
    OSTX_NODISCARD virtual ResultCode DrawGraphic(GraphicType* g, const DPoint& at, bool selected,
                                                  int maxWidth);
    OSTX_NODISCARD virtual ResultCode DrawProgressiveGraphics(bool* finished, bool* pending);
    /// A one-character bullet in an absent symbol font becomes the Windows-1252 0xA4 (a
    /// section sign in "Wingdings") or 0x95.
    OSTX_NODISCARD virtual ResultCode ConvertBulletCharacter(VString* bullet,
                                                             const VString& fontName,
                                                             bool* converted);
    OSTX_NODISCARD virtual ResultCode ClearGraphicCache();
    OSTX_NODISCARD virtual ResultCode CopyResolutionMetrics(DCanvasManager* from);
    /// Calls UnInit.
    virtual ~DCanvasManager();
    virtual IZuvClassFactory* GetClassFactory() = 0;
    /// The render canvas while one is set, else the base canvas.
    virtual ICanvas* GetActiveCanvas();
    OSTX_NODISCARD virtual ResultCode GetDefaultUnsupportedGraphicIconDimensions(int* w, int* h);
    OSTX_NODISCARD virtual ResultCode DrawUnsupportedGraphicIcon(GraphicType* g, const DPoint& at,
                                                                 int maxWidth);
    OSTX_NODISCARD virtual ResultCode DrawLoadingGraphicPlaceholder(GraphicType* g,
                                                                    const DPoint& at,
                                                                    int maxWidth);
    /// Twips to pixels through pictureTwipsPerPixel, then fitted to maxWidth and to
    /// maxPictureHeight keeping the proportions; both at least 1.
    OSTX_NODISCARD virtual ResultCode GetScaledGraphicDimensions(int wTwips, int hTwips,
                                                                 int maxWidth, int* w, int* h);
    /// A new canvas from the class factory, text anchored at the top.
    OSTX_NODISCARD virtual ResultCode CreateCanvas(ICanvas** out, CanvasType type, const DRect& r,
                                                   bool flag);
    OSTX_NODISCARD virtual ResultCode LoadGraphic(GraphicType* g, int maxWidth,
                                                  CachedGraphicInfo** out, const DPoint& at);
    OSTX_NODISCARD virtual ResultCode RenderGraphic(GraphicType* g, int maxWidth,
                                                    CachedGraphicInfo** out, const DPoint& at);
    OSTX_NODISCARD virtual ResultCode MapGraphicType(unsigned kind, GraphicsType* out) const;
    /// The rendering of g at maxWidth, moved to the most recently used end; null when none.
    OSTX_NODISCARD virtual ResultCode FindCachedGraphic(GraphicType* g, int maxWidth,
                                                        CachedGraphicInfo** out);
    OSTX_NODISCARD virtual ResultCode GetGraphicCacheSize(unsigned* bytes);
    /// Appends, evicting least recently used entries until it fits; a picture larger than the
    /// capacity is still kept, alone. The cache owns the entry afterwards.
    OSTX_NODISCARD virtual ResultCode CacheGraphic(GraphicType* g, CachedGraphicInfo* info,
                                                   int maxWidth);
    OSTX_NODISCARD virtual ResultCode RemoveCachedGraphic(int index, DRect* size);
    OSTX_NODISCARD virtual ResultCode FreeCachedGraphic(CachedGraphicInfo* info);
    /// Inverts red, green and blue of every pixel of r through the scan-line operations.
    OSTX_NODISCARD virtual ResultCode InvertRect(ICanvas* canvas, const DRect& r);
    /// With apply: size = size x font scale, truncated.
    OSTX_NODISCARD virtual ResultCode AdjustFontSize(unsigned* size, bool apply);
    /// True for names containing "Symbol", "Wingding", "Webding" or "Dingbat".
    virtual bool IsDecorativeFont(const char* name);

    // ---- Beyond the fifty: measuring a range in one call, and the settings ----

    /// Width of text[start, start + count) on the active canvas; in capitals mode, of its upper
    /// case (the same upper-casing DrawChars draws). kErrBadArgument for a null text or output
    /// or a range past the text's end.
    OSTX_NODISCARD ResultCode GetTextWidth(VString* text, unsigned start, unsigned count,
                                           int* width);
    /// Ascent of the active canvas's font (height - descent when the canvas gives none).
    OSTX_NODISCARD ResultCode GetFontAscent(int* ascent);

    IZuvFontManager* GetFontManager() const { return m_fontManager; }
    ICanvas* GetBaseCanvas() const { return m_baseCanvas; }
    ICanvas* GetRenderCanvas() const { return m_renderCanvas; }
    bool IsCapitalsMode() const { return m_capitalsMode; }
    void SetFontScale(double scale) { m_fontScale = scale; }
    double GetFontScale() const { return m_fontScale; }
    void SetFontSizeScaling(bool on) { m_fontSizeScaling = on; }
    void SetMargin(int32_t margin) { m_margin = margin; }
    int32_t GetMargin() const { return m_margin; }
    /// 0 keeps the present capacity.
    void SetCacheCapacity(uint32_t bytes) {
        if (bytes != 0)
            m_cacheCapacity = bytes;
    }
    uint32_t GetCacheCapacity() const { return m_cacheCapacity; }
    unsigned GetCachedGraphicCount() const { return m_cache.GetCount(); }
    const DRGBValue& GetTextColor() const { return m_textColor; }
    const DRGBValue& GetForeColor() const { return m_foreColor; }

    // Read directly by the render engine and set by the pagination and the engine facade.
    ResolutionMetrics metrics;
    int32_t minNumberFontSize = 1;
    bool invertSelectedPictures = false;
    bool showSelection = true;
    DRGBValue selectionColor{0, 0, 0, 0};
    DRGBValue altSelectionColor{0, 0, 0, 255};
    DRGBValue selectedTextColor{0, 255, 255, 255};

protected:
    /// The rectangle a picture takes at `at`, limited to the clip region, set as the clip; the
    /// previous clip in `*saved`.
    OSTX_NODISCARD ResultCode ClipToGraphic(GraphicType* g, const DPoint& at, int maxWidth,
                                            DRect* box, DRect* saved);
    /// Copies text[start, start + count) into `*out`, upper-cased in capitals mode.
    OSTX_NODISCARD ResultCode CapitalsCopy(VString* text, unsigned start, unsigned count,
                                           VString* out) const;

    int32_t m_refCount = 1;
    bool m_fontSizeScaling = true;
    double m_fontScale = 1.0;
    IZuvFontManager* m_fontManager = nullptr;
    ICanvas* m_baseCanvas = nullptr;
    ICanvas* m_renderCanvas = nullptr;
    bool m_capitalsMode = false;
    DRGBValue m_textColor{0, 0, 0, 0};
    DRGBValue m_foreColor{0, 0, 0, 0};
    int32_t m_referenceDocumentWidth = kReferenceDocumentWidth;
    int32_t m_margin = 1;
    DList<CachedGraphicInfo*> m_cache;
    uint32_t m_cacheCapacity = kDefaultCacheCapacity;
    bool m_progressivePictures = false;
};

/// Keeps and drops a reference through AddRef/Release, whose codes a holder cannot pass on.
template <> struct RefTraits<DCanvasManager> {
    static void Keep(DCanvasManager* p) { (void)p->AddRef(); }
    static void Drop(DCanvasManager* p) { (void)p->Release(); }
};
