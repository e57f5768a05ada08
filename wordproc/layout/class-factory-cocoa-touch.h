// The word-processing engine's class factory: the font manager it shares, canvases over the
// platform's 2-D graphics, the core streams and the compound-file functions, each by its
// four-character identifier.
#pragma once

#include <cstdint>

#include "graphics/class-factory.h"

class DFontManagerQuartz;

// The identifiers the factory answers.
constexpr uint32_t kClassFontManager = ZuvClassId("fntm");     // 0x666E746D
constexpr uint32_t kClassCanvas = ZuvClassId("cnvs");          // 0x636E7673
constexpr uint32_t kClassFileStream = ZuvClassId("flst");      // 0x666C7374
constexpr uint32_t kClassZlibStream = ZuvClassId("zlst");      // 0x7A6C7374
constexpr uint32_t kClassOleStreamStream = ZuvClassId("olss"); // 0x6F6C7373
constexpr uint32_t kClassCreateOleFile = ZuvClassId("fcof");   // 0x66636F66
constexpr uint32_t kClassOpenOleFile = ZuvClassId("foof");     // 0x666F6F66

class DClassFactoryCocoaTouch : public IZuvClassFactory {
public:
    DClassFactoryCocoaTouch() = default;
    /// Releases the font manager.
    ~DClassFactoryCocoaTouch() override;
    DClassFactoryCocoaTouch(const DClassFactoryCocoaTouch&) = delete;
    DClassFactoryCocoaTouch& operator=(const DClassFactoryCocoaTouch&) = delete;

    /// Keeps the engine's font manager, with a reference of its own.
    OSTX_NODISCARD ResultCode Init(DFontManagerQuartz* fonts);

    /// `*out` is null first. 'fntm': the font manager with a reference added for the caller
    /// (kErrMissingObject before Init); 'cnvs': a new, uninitialised DCanvasQuartz; 'flst',
    /// 'zlst', 'olss': a new VFileStream, VZlibStream, DOleStreamStream; 'fcof', 'foof': the
    /// functions CreateOleFile and OpenOleFile. Objects come as their own class (cast `*out`
    /// back to it) with one reference for the caller. kErrNoClass for any other identifier,
    /// kErrBadArgument for a null out, kErrNoMemory when the object cannot be made.
    OSTX_NODISCARD ResultCode GetInstance(uint32_t id, void** out) override;
    /// Off-screen canvases only (kCanvasOffscreen), on `layer` (a pf::Layer, or null for layers
    /// of the canvas's own); other types give kErrNotImplemented. The bit depth and background
    /// are not used.
    OSTX_NODISCARD ResultCode GetCanvasInstance(ICanvas** out, CanvasType type, const DRect& rect,
                                                uint16_t bitDepth, void* layer,
                                                DRGBValue* background) override;
    uint16_t GetOffscreenCanvasBitDepth() override { return 0; }

private:
    DFontManagerQuartz* m_fonts = nullptr;
};
