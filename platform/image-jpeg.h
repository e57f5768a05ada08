// JPEG decoding through libjpeg(-turbo), reading the picture through a sequential data provider
// (so that the engines' own streams feed the decoder).
#pragma once

#include "platform/context.h"
#include "platform/draw-image.h"

namespace pf {

/// Decodes the JPEG that the provider delivers into an opaque image (greyscale, RGB/YCbCr,
/// CMYK/YCCK). When `minWidth` and `minHeight` are given (non-zero), the decoder may reduce the
/// picture by 1/2, 1/4 or 1/8 as long as the result stays at least that large, which is much
/// faster for pictures drawn far smaller than they are. Null when the data cannot be decoded,
/// or the picture exceeds kMaxImageSide or kMaxImagePixels.
Image* CreateImageFromJPEG(const SequentialDataProviderCallbacks* provider, void* info,
                           int minWidth, int minHeight);
/// Reads the JPEG's header only: its size and bits per pixel (8 per component).
bool GetJPEGInfo(const SequentialDataProviderCallbacks* provider, void* info, int* width,
                 int* height, int* bitsPerPixel);

} // namespace pf
