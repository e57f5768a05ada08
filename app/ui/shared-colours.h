// The named colours every screen shares: bar tints, the tablet bar-item colours, and the
// colours of loupes, selection grab points, palettes and scroll bars. Kept colours are made at
// the first call and live as long as the process (the same object at every call); the others
// are made at each call.
#pragma once

#include <QColor>

class IDeviceProfile;

class OSTSharedColors {
public:
    OSTSharedColors() = delete;

    static QColor defaultNavigationBarColor(const IDeviceProfile& device);
    static QColor iPadDefaultBarItemButtonColor();
    static QColor iPadDefaultBarItemTintColor();

    static const QColor& colorPalletBackgroundViewColor();
    static const QColor& emailRectGrayStrokeColor();
    static const QColor& scrollViewBarColor();
    static const QColor& loupeViewSlightlyDarkerGrayColor();
    static const QColor& loupeViewLightGrayColor();
    static const QColor& loupeViewDarkerGrayCircleFillColor();
    static const QColor& loupeViewDarkGrayCircleFillColor();
    static const QColor& loupeViewDarkGrayCircleStrokeColor();
    static const QColor& selectionLoupeViewLightGrayRectStrokeColor();
    static const QColor& selectionLoupeViewDarkGrayRectFillColor();
    static const QColor& selectionLoupeViewDarkGrayRectStrokeColor();
    static const QColor& selectionGrabPointViewBlueButtonColor();
    static const QColor& selectionGrabPointViewWhiteButtonColor();
    static const QColor& selectionGrabPointViewBlueVerticalLineColor();
};
