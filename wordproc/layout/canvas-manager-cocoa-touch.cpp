/*
 * Builds a canvas manager around a given class factory and canvas, and draws icons from bitmaps
 * made in memory. Create allocates the object and Init prepares it. Icon size queries and icon
 * drawing use the same scaled dimensions, so a measured icon and a drawn one agree.
 */
#include "wordproc/layout/canvas-manager-cocoa-touch.h"

#include <new>
#include <vector>

#include "core/stream-pointer.h"
#include "graphics/class-factory.h"
#include "graphics/picture.h"
#include "wordproc/layout/icon-resources.h"

ResultCode DCanvasManagerCocoaTouch::Create(ICanvas* canvas, IZuvClassFactory* factory,
                                            DCanvasManager** out) {
    if (out == nullptr)
        return kErrBadArgument;
    *out = nullptr;
    auto* manager = new (std::nothrow) DCanvasManagerCocoaTouch;
    if (manager == nullptr)
        return kErrNoMemory;
    // On failure the single reference is dropped, which frees the half-prepared manager, and the
    // caller's pointer stays null.
    const ResultCode rc = manager->Init(canvas, factory);
    if (rc != kResultOk) {
        (void)manager->Release();
        return rc;
    }
    *out = manager;
    return kResultOk;
}

ResultCode DCanvasManagerCocoaTouch::Init(ICanvas* canvas, IZuvClassFactory* factory) {
    // The base Init fetches the font manager through GetClassFactory, so the factory has to be
    // stored first.
    m_factory = factory;
    return DCanvasManager::Init(canvas);
}

ResultCode DCanvasManagerCocoaTouch::GetDeviceEncoding(VString::EncodeType* out) {
    if (out == nullptr)
        return kErrBadArgument;
    *out = VString::kEncodeUTF16LE;
    return kResultOk;
}

ResultCode DCanvasManagerCocoaTouch::RunResolutionDiagnostics(int width, int height) {
    OSTX_TRY(DCanvasManager::RunResolutionDiagnostics(width, height));
    selectionColor = DRGBValue{0, 189, 223, 255};
    altSelectionColor = DRGBValue{0, 0, 0, 255};
    selectedTextColor = DRGBValue{0, 0, 0, 0};
    return kResultOk;
}

ResultCode DCanvasManagerCocoaTouch::GetIconDimensions(IconID id, int* w, int* h) {
    IconDimensions(id, ScreenScale(), w, h);
    return kResultOk;
}

ResultCode DCanvasManagerCocoaTouch::DrawIconImage(IconID id, const DPoint& at) {
    if (m_renderCanvas == nullptr)
        return kErrBadArgument;
    std::vector<uint8_t> bmp;
    if (!MakeIconBmp(id, &bmp))
        return kErrBadArgument;
    int w = 0, h = 0;
    IconDimensions(id, ScreenScale(), &w, &h);
    DPointerStream stream;
    OSTX_TRY(stream.Init(bmp.data(), unsigned(bmp.size())));
    DRect dest{at.x, at.y, w, h};
    // The request points at the local stream and rectangle, so it is valid only during this call.
    DGraphicParams request(kGraphicBMP, &stream, &dest, nullptr, nullptr, kRenderScaled, false,
                           false);
    return m_renderCanvas->RenderGraphic(&request);
}
