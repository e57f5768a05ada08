/*
 * Hands out the engine's objects by identifier and builds off-screen canvases, with every result
 * going through an out pointer that is nulled first. The only state is the font manager that Init
 * stores: GetInstance shares that one object, while streams and canvases are made new on each
 * call. Init has to succeed before the font manager can be asked for.
 */
#include "wordproc/layout/class-factory-cocoa-touch.h"

#include <new>

#include "core/storage-ole.h"
#include "core/stream-file.h"
#include "core/stream-ole.h"
#include "core/stream-zlib.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"

namespace {

/// A function handed out through a void*, as the identifiers 'fcof' and 'foof' promise.
template <typename Function> void* FunctionAddress(Function* function) {
    return reinterpret_cast<void*>(function);
}

} // namespace

DClassFactoryCocoaTouch::~DClassFactoryCocoaTouch() {
    if (m_fonts)
        (void)m_fonts->ReleaseFontManager();
}

ResultCode DClassFactoryCocoaTouch::Init(DFontManagerQuartz* fonts) {
    if (!fonts)
        return kErrBadArgument;
    // The new reference is taken before the old one is dropped, so passing the manager already
    // held never gives up its last reference in between.
    OSTX_TRY(fonts->AddRefFontManager());
    if (m_fonts)
        (void)m_fonts->ReleaseFontManager();
    m_fonts = fonts;
    return kResultOk;
}

ResultCode DClassFactoryCocoaTouch::GetInstance(uint32_t id, void** out) {
    if (!out)
        return kErrBadArgument;
    *out = nullptr;
    switch (id) {
    case kClassFontManager:
        if (!m_fonts)
            return kErrMissingObject;
        OSTX_TRY(m_fonts->AddRefFontManager());
        *out = m_fonts;
        return kResultOk;
    case kClassCanvas:
        *out = new (std::nothrow) DCanvasQuartz();
        break;
    case kClassFileStream:
        *out = new (std::nothrow) VFileStream();
        break;
    case kClassZlibStream:
        *out = new (std::nothrow) VZlibStream();
        break;
    case kClassOleStreamStream:
        *out = new (std::nothrow) DOleStreamStream();
        break;
    case kClassCreateOleFile:
        *out = FunctionAddress(&CreateOleFile);
        return kResultOk;
    case kClassOpenOleFile:
        *out = FunctionAddress(&OpenOleFile);
        return kResultOk;
    default:
        return kErrNoClass;
    }
    // Only the cases that allocate reach this point, so a null here means that the nothrow new
    // failed.
    return *out ? kResultOk : kErrNoMemory;
}

ResultCode DClassFactoryCocoaTouch::GetCanvasInstance(ICanvas** out, CanvasType type,
                                                      const DRect& rect, uint16_t /*bitDepth*/,
                                                      void* layer, DRGBValue* /*background*/) {
    if (!out)
        return kErrBadArgument;
    *out = nullptr;
    if (type != kCanvasOffscreen)
        return kErrNotImplemented;
    auto* canvas = new (std::nothrow) DCanvasQuartz();
    if (!canvas)
        return kErrNoMemory;
    const ResultCode rc =
        canvas->InitAsOffscreenCanvas(static_cast<pf::Layer*>(layer), rect, m_fonts);
    // A canvas that fails to initialise is given up through its own release, and the caller's
    // pointer stays null because it is set only after success.
    if (rc != kResultOk) {
        (void)canvas->ReleaseCanvas();
        return rc;
    }
    *out = canvas;
    return kResultOk;
}
