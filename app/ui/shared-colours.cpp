/*
 * Builds the shared colours from float components through one helper. The bar colours are returned
 * by value, and one of them depends on the device; the rest come from a macro that writes one
 * accessor per name around a function-local static, so callers share a reference to it.
 */
#include "app/ui/shared-colours.h"

#include "app/ui/device-profile.h"

namespace shared_colours {

// Components are the single-precision values of the decimals the colours were picked as.
QColor Make(float r, float g, float b, float a) {
    // QColor takes components from 0 to 1 here, not 0 to 255; an alpha of 1 is opaque.
    return QColor::fromRgbF(r, g, b, a);
}

} // namespace shared_colours

QColor OSTSharedColors::defaultNavigationBarColor(const IDeviceProfile& device) {
    if (device.IsTablet())
        return shared_colours::Make(0.6588f, 0.6745f, 0.7255f, 1);
    // On the 0 to 255 scale this is about 109, 132, 162; the tablet colour is about 168, 172, 185.
    return shared_colours::Make(0.427f, 0.518f, 0.635f, 1);
}

QColor OSTSharedColors::iPadDefaultBarItemButtonColor() {
    return shared_colours::Make(0.424f, 0.451f, 0.478f, 1);
}

QColor OSTSharedColors::iPadDefaultBarItemTintColor() {
    return shared_colours::Make(0.694f, 0.71f, 0.733f, 1);
}

// Each kept colour is a function-local object: made at the first call, never destroyed before
// the process ends, and the same object every time.
#define OST_KEPT_COLOUR(name, r, g, b, a)                                                          \
    const QColor& OSTSharedColors::name() {                                                        \
        static const QColor colour = shared_colours::Make(r, g, b, a);                             \
        return colour;                                                                             \
    }

// Each line defines one static member, so its name must also be declared in the class. The
// arguments are red, green, blue and alpha: scrollViewBarColor is a mid grey at 90 percent
// opacity.
OST_KEPT_COLOUR(colorPalletBackgroundViewColor, 0.12890625f, 0.12890625f, 0.12890625f, 1)
OST_KEPT_COLOUR(emailRectGrayStrokeColor, 0.8f, 0.8f, 0.8f, 1)
OST_KEPT_COLOUR(scrollViewBarColor, 0.5f, 0.5f, 0.5f, 0.9f)
OST_KEPT_COLOUR(loupeViewSlightlyDarkerGrayColor, 0, 0, 0, 0.064f)
OST_KEPT_COLOUR(loupeViewLightGrayColor, 0, 0, 0, 0.2f)
OST_KEPT_COLOUR(loupeViewDarkerGrayCircleFillColor, 0.3f, 0.3f, 0.3f, 1)
OST_KEPT_COLOUR(loupeViewDarkGrayCircleFillColor, 0, 0, 1, 1)
OST_KEPT_COLOUR(loupeViewDarkGrayCircleStrokeColor, 0.4f, 0.4f, 0.4f, 1)
OST_KEPT_COLOUR(selectionLoupeViewLightGrayRectStrokeColor, 0.4784f, 0.4784f, 0.4784f, 1)
OST_KEPT_COLOUR(selectionLoupeViewDarkGrayRectFillColor, 0.9373f, 0.9412f, 0.949f, 1)
OST_KEPT_COLOUR(selectionLoupeViewDarkGrayRectStrokeColor, 0.2745f, 0.2824f, 0.2902f, 1)
OST_KEPT_COLOUR(selectionGrabPointViewBlueButtonColor, 0.1412f, 0.4118f, 0.8706f, 1)
OST_KEPT_COLOUR(selectionGrabPointViewWhiteButtonColor, 0.9f, 0.9f, 0.9f, 1)
OST_KEPT_COLOUR(selectionGrabPointViewBlueVerticalLineColor, 0.2588f, 0.4157f, 0.9451f, 1)

#undef OST_KEPT_COLOUR
