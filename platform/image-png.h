// PNG decoding through libpng, reading the picture through a sequential data provider (so that
// the engines' own streams feed the decoder).
#pragma once

#include "platform/context.h"
#include "platform/draw-image.h"

namespace pf {

/// Decodes the PNG that the provider delivers into an image (any colour type and bit depth;
/// transparency kept). Null when the data is not a PNG the decoder can read completely, or the
/// picture exceeds kMaxImageSide or kMaxImagePixels.
Image* CreateImageFromPNG(const SequentialDataProviderCallbacks* provider, void* info);
/// Reads the PNG's header only: its size and bits per pixel. False when it cannot be read.
bool GetPNGInfo(const SequentialDataProviderCallbacks* provider, void* info, int* width,
                int* height, int* bitsPerPixel);

} // namespace pf
