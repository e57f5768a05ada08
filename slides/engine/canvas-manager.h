// The engine's drawing facade: every view, text block and caret draws through a canvas manager,
// which knows the view's canvas, the font manager, the selection colour and the resolution,
// measures text, and draws text runs, lines, rectangles and the notes icon.
//
// Two drawing windows: 0 on screen and 1 off screen, in this engine the same canvas (the one
// attached to the view). On-screen drawing happens only while the engine paints (the painting
// flag is set around each refresh); at other times on-screen requests draw nothing and succeed.
#pragma once

#include <cstdint>
#include <string>

#include "core/rect.h"
#include "core/result.h"
#include "core/vstring.h"
#include "graphics/canvas.h"
#include "graphics/font-manager.h"
#include "slides/binary/resource-manager.h"

class DCanvasQuartz;
class DFontManagerQuartz;

namespace Brommel_Ostrane_Stagewell {

class DResourceManagerCocoaTouch;

enum DrawWindowType : uint32_t {
    kPptWindowOnscreen = 0,
    kPptWindowOffscreen = 1,
};

/// What the views' layout reads of the screen, filled by LoadDisplayOptions; all pixels unless
/// named otherwise, zero until then.
struct PptResolutionMetrics {
    int32_t unit = 0;       // 1 once filled
    int32_t lineHeight = 0; // 10-point reference font
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    int32_t lineHeight2 = 0;
    int32_t indentUnit = 0; // a third of "W"
    int32_t lineFigure = 0;
    int32_t twipsPerPixel = 0;
    int32_t inchWidth = 0;
    int32_t tabInterval = 0; // half an inch
    int32_t spacing = 0;     // 2 on short views, else 1
    int32_t wideWidth = 0;   // four "W"
    int32_t wWidth = 0;
    int32_t margin = 0;
    int32_t viewWidth = 0;
};

/// The width in twips a view's width stands for: six inches.
constexpr int32_t kPptReferenceTwips = 8640;

class DCanvasManager {
public:
    DCanvasManager() = default;
    DCanvasManager(const DCanvasManager&) = delete;
    DCanvasManager& operator=(const DCanvasManager&) = delete;
    virtual ~DCanvasManager() = default;

    /// Black fill of `rect`.
    OSTX_NODISCARD virtual ResultCode DrawBlackRect(DrawWindowType window, const DRect& rect);
    /// RunResolutionDiagnostics over six inches with margin 1, then margin 5 and the done flag.
    OSTX_NODISCARD virtual ResultCode LoadDisplayOptions(int32_t width, int32_t height) = 0;
    OSTX_NODISCARD virtual ResultCode GetDeviceEncoding(VString::EncodeType* out) = 0;
    virtual int32_t GetOffscreenWindowWidth() = 0;
    virtual int32_t GetOffscreenWindowHeight() = 0;
    OSTX_NODISCARD virtual ResultCode ResizeOffscreenWindow(int32_t width, int32_t height) = 0;
    /// Attribute bit 0 bold, bit 1 italic.
    OSTX_NODISCARD virtual ResultCode SetFontInfo(int32_t kind, uint32_t charSet, uint32_t points,
                                                  uint32_t attributes, bool flag) = 0;
    OSTX_NODISCARD virtual ResultCode SetTextColor(DRGBValue colour) = 0;
    OSTX_NODISCARD virtual ResultCode SetForeColor(DRGBValue colour) = 0;
    /// Each output optional.
    OSTX_NODISCARD virtual ResultCode GetFontHeight(int32_t* lineHeight, int32_t* descent) = 0;
    OSTX_NODISCARD virtual ResultCode GetCharWidth(VString* text, uint32_t index,
                                                   int32_t* width) = 0;
    OSTX_NODISCARD virtual ResultCode GetIconDimensions(IconID icon, int32_t* width,
                                                        int32_t* height) = 0;
    OSTX_NODISCARD virtual ResultCode GetClippingRegion(DrawWindowType window, DRect* rect) = 0;
    OSTX_NODISCARD virtual ResultCode SetClippingRegion(DrawWindowType window,
                                                        const DRect& rect) = 0;
    OSTX_NODISCARD virtual ResultCode DrawChars(DrawWindowType window, VString* text,
                                                uint32_t start, uint32_t count, int32_t x,
                                                int32_t y) = 0;
    OSTX_NODISCARD virtual ResultCode DrawLine(DrawWindowType window, const DPoint& from,
                                               const DPoint& to) = 0;
    OSTX_NODISCARD virtual ResultCode DrawFullRect(DrawWindowType window, const DRect& rect) = 0;
    OSTX_NODISCARD virtual ResultCode DrawEmptyRect(DrawWindowType window, const DRect& rect) = 0;
    OSTX_NODISCARD virtual ResultCode DrawSelectionRect(DrawWindowType window,
                                                        const DRect& rect) = 0;
    /// White fill; the canvas's foreground colour is kept.
    OSTX_NODISCARD virtual ResultCode EraseRect(DrawWindowType window, const DRect& rect) = 0;
    OSTX_NODISCARD virtual ResultCode CopyRect(DrawWindowType from, DrawWindowType to,
                                               const DRect& rect, const DPoint& at) = 0;
    OSTX_NODISCARD virtual ResultCode DrawIconImage(DrawWindowType window, IconID icon,
                                                    const DPoint& at) = 0;
    OSTX_NODISCARD virtual ResultCode ConvertBulletCharacter(VString* out,
                                                             const VString& bullet) = 0;
    virtual IZuvFontManager::CharacterSet GetCharacterSet(uint16_t ch) = 0;
    virtual void ReleaseCanvasObjects() = 0;
    /// The font manager with one reference for the caller.
    OSTX_NODISCARD virtual ResultCode GetFontMgrInstance(IZuvFontManager** out) = 0;
    /// The on-screen canvas (`existing`) or a new one, with one reference for the caller.
    OSTX_NODISCARD virtual ResultCode GetCanvasInstance(ICanvas** out, bool existing, int32_t width,
                                                        int32_t height) = 0;
    OSTX_NODISCARD virtual ResultCode GetSlideSize(const DRect& unused, int32_t* width,
                                                   int32_t* height) = 0;
    /// Stores nothing here; the platform class keeps it.
    OSTX_NODISCARD virtual ResultCode SetDpi(uint32_t dpi);
    OSTX_NODISCARD virtual ResultCode GetDpi(uint32_t* dpi) = 0;
    /// Measures the 10-point reference font and "W" and fills the metrics; a view width of 0 or
    /// less is kErrBadArgument (nothing stored).
    OSTX_NODISCARD virtual ResultCode RunResolutionDiagnostics(int32_t width, int32_t height,
                                                               int32_t twips, int32_t margin);

    void SetSelectionColor(DRGBValue colour) { m_selectionColor = colour; }
    DRGBValue GetSelectionColor() const { return m_selectionColor; }
    const PptResolutionMetrics& GetMetrics() const { return m_metrics; }
    bool AreMetricsLoaded() const { return m_metricsLoaded != 0; }
    void SetPainting(bool painting) { m_painting = painting; }
    bool IsPainting() const { return m_painting; }
    bool IsScalingEnabled() const { return m_scalingEnabled; }
    void SetScalingEnabled(bool enabled) { m_scalingEnabled = enabled; }

protected:
    PptResolutionMetrics m_metrics;
    uint8_t m_metricsLoaded = 0;
    DRGBValue m_selectionColor = {0, 255, 255, 255};
    DRGBValue m_secondColor = {0, 0, 0, 255};
    DRGBValue m_thirdColor = {0, 255, 255, 255};
    bool m_scalingEnabled = true;
    bool m_painting = false;
};

/// The notes icon as the engine draws it: its file and its size in points, read once.
class DPptIconImage {
public:
    /// Reads the picture's size from the file; the platform canvas's code when it cannot.
    OSTX_NODISCARD ResultCode Load(const std::string& path);
    const std::string& GetPath() const { return m_path; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    bool IsLoaded() const { return m_loaded; }

private:
    std::string m_path;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_loaded = false;
};

class DCanvasManagerCocoaTouch : public DCanvasManager {
public:
    DCanvasManagerCocoaTouch() = default;
    ~DCanvasManagerCocoaTouch() override;

    /// The main screen's bounds that new on-screen canvases cover: those set here, else
    /// $OSTX_SCREEN_SIZE ("WIDTHxHEIGHT", each 1 to 8640), else 1024 x 768. A rectangle
    /// without area restores the default.
    static void SetScreenBounds(const DRect& bounds);
    static DRect GetScreenBounds();

    /// Keeps the resource manager and a reference on the font manager; the canvas becomes
    /// both windows' canvas (a reference each), then is set up off screen over `window`.
    /// kErrBadArgument for a null manager or canvas.
    OSTX_NODISCARD ResultCode Init(DResourceManagerCocoaTouch* resources, DCanvasQuartz* canvas,
                                   DFontManagerQuartz* fonts, const DRect& window,
                                   const DRect& offscreen);
    /// Types 0 and 1: a new on-screen canvas over the screen's bounds, one reference for the
    /// caller; other types kErrNotImplemented.
    OSTX_NODISCARD ResultCode CreateCanvas(ICanvas** out, CanvasType type, const DRect& unused);
    /// The largest 4:3 size inside `r` (integer arithmetic).
    static void CalcSlideSize(const DRect& r, int32_t* width, int32_t* height);

    OSTX_NODISCARD ResultCode LoadDisplayOptions(int32_t width, int32_t height) override;
    OSTX_NODISCARD ResultCode GetDeviceEncoding(VString::EncodeType* out) override;
    int32_t GetOffscreenWindowWidth() override { return m_offscreenWidth; }
    int32_t GetOffscreenWindowHeight() override { return m_offscreenHeight; }
    OSTX_NODISCARD ResultCode ResizeOffscreenWindow(int32_t width, int32_t height) override;
    OSTX_NODISCARD ResultCode SetFontInfo(int32_t kind, uint32_t charSet, uint32_t points,
                                          uint32_t attributes, bool flag) override;
    OSTX_NODISCARD ResultCode SetTextColor(DRGBValue colour) override;
    OSTX_NODISCARD ResultCode SetForeColor(DRGBValue colour) override;
    OSTX_NODISCARD ResultCode GetFontHeight(int32_t* lineHeight, int32_t* descent) override;
    OSTX_NODISCARD ResultCode GetCharWidth(VString* text, uint32_t index, int32_t* width) override;
    OSTX_NODISCARD ResultCode GetIconDimensions(IconID icon, int32_t* width,
                                                int32_t* height) override;
    OSTX_NODISCARD ResultCode GetClippingRegion(DrawWindowType window, DRect* rect) override;
    OSTX_NODISCARD ResultCode SetClippingRegion(DrawWindowType window, const DRect& rect) override;
    OSTX_NODISCARD ResultCode DrawChars(DrawWindowType window, VString* text, uint32_t start,
                                        uint32_t count, int32_t x, int32_t y) override;
    OSTX_NODISCARD ResultCode DrawLine(DrawWindowType window, const DPoint& from,
                                       const DPoint& to) override;
    OSTX_NODISCARD ResultCode DrawFullRect(DrawWindowType window, const DRect& rect) override;
    OSTX_NODISCARD ResultCode DrawEmptyRect(DrawWindowType window, const DRect& rect) override;
    OSTX_NODISCARD ResultCode DrawSelectionRect(DrawWindowType window, const DRect& rect) override;
    OSTX_NODISCARD ResultCode EraseRect(DrawWindowType window, const DRect& rect) override;
    OSTX_NODISCARD ResultCode CopyRect(DrawWindowType from, DrawWindowType to, const DRect& rect,
                                       const DPoint& at) override;
    OSTX_NODISCARD ResultCode DrawIconImage(DrawWindowType window, IconID icon,
                                            const DPoint& at) override;
    OSTX_NODISCARD ResultCode ConvertBulletCharacter(VString* out, const VString& bullet) override;
    IZuvFontManager::CharacterSet GetCharacterSet(uint16_t ch) override;
    void ReleaseCanvasObjects() override;
    OSTX_NODISCARD ResultCode GetFontMgrInstance(IZuvFontManager** out) override;
    OSTX_NODISCARD ResultCode GetCanvasInstance(ICanvas** out, bool existing, int32_t width,
                                                int32_t height) override;
    OSTX_NODISCARD ResultCode GetSlideSize(const DRect& unused, int32_t* width,
                                           int32_t* height) override;
    OSTX_NODISCARD ResultCode SetDpi(uint32_t dpi) override;
    OSTX_NODISCARD ResultCode GetDpi(uint32_t* dpi) override;

    DCanvasQuartz* GetOnscreenCanvas() const { return m_onscreen; }
    DCanvasQuartz* GetOffscreenCanvas() const { return m_offscreen; }
    const DRect& GetWindowRect() const { return m_windowRect; }
    /// The notes icon's picture, made on first use.
    OSTX_NODISCARD ResultCode GetNotesIcon(const DPptIconImage** icon);

private:
    /// The canvas of a window (off screen for 1), or null.
    DCanvasQuartz* WindowCanvas(DrawWindowType window) const;
    /// Whether a request for the window draws now.
    bool Draws(DrawWindowType window) const;

    DResourceManagerCocoaTouch* m_resources = nullptr; // not owned
    DFontManagerQuartz* m_fonts = nullptr;             // one reference
    DCanvasQuartz* m_onscreen = nullptr;               // one reference
    DCanvasQuartz* m_offscreen = nullptr;              // one reference
    int32_t m_offscreenWidth = 0;
    int32_t m_offscreenHeight = 0;
    uint32_t m_dpi = 0;
    uint32_t m_scale = 1000;
    bool m_fontFlag = false;
    DRGBValue m_textColor = {0, 0, 0, 0};
    DRGBValue m_foreColor = {0, 0, 0, 0};
    DRect m_windowRect = {0, 0, 0, 0};
    DRect m_slideSizeRect = {0, 0, 640, 480};
    DPptIconImage m_notesIcon;
};

} // namespace Brommel_Ostrane_Stagewell
