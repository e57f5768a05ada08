// The platform's canvas manager: it holds the class factory, draws in UTF-16LE, and draws the
// two icons from the engine's icon resources at the screen scale.
#pragma once

#include "wordproc/layout/canvas-manager.h"

class DCanvasManagerCocoaTouch : public DCanvasManager {
public:
    DCanvasManagerCocoaTouch() = default;

    /// A new manager over `canvas` (the shared on-screen canvas, on which it takes a reference)
    /// and `factory`; the caller owns the one reference on `*out`.
    OSTX_NODISCARD static ResultCode Create(ICanvas* canvas, IZuvClassFactory* factory,
                                            DCanvasManager** out);

    using DCanvasManager::Init;
    /// Keeps the factory, then the base Init with the canvas.
    OSTX_NODISCARD ResultCode Init(ICanvas* canvas, IZuvClassFactory* factory);
    IZuvClassFactory* GetClassFactory() override { return m_factory; }
    /// UTF-16LE.
    OSTX_NODISCARD ResultCode GetDeviceEncoding(VString::EncodeType* out) override;
    /// The base operation; on success the three selection colours get their defaults.
    OSTX_NODISCARD ResultCode RunResolutionDiagnostics(int width, int height) override;
    /// The icon's size in device pixels (points times the screen scale); outputs optional.
    OSTX_NODISCARD ResultCode GetIconDimensions(IconID id, int* w, int* h) override;
    OSTX_NODISCARD ResultCode DrawIconImage(IconID id, const DPoint& at) override;

private:
    IZuvClassFactory* m_factory = nullptr;
};
