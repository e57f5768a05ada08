// GIF decoding through giflib, reading the picture through a sequential data provider (so that
// the engines' own streams feed the decoder).
#pragma once

#include "platform/context.h"
#include "platform/draw-image.h"

namespace pf {

/// Decodes the first picture of the GIF (GIF87a or GIF89a) that the provider delivers, placed
/// on its logical screen; pixels the picture does not cover, and its transparent colour, are
/// transparent. An animation shows its first frame. Null when the data is not a GIF whose first
/// picture can be read completely, or the screen exceeds kMaxImageSide or kMaxImagePixels.
Image* CreateImageFromGIF(const SequentialDataProviderCallbacks* provider, void* info);
/// The size the picture is drawn at (its logical screen, widened to its first picture where
/// that reaches further) and the bits per pixel of its colour table. False when it cannot be
/// read.
bool GetGIFInfo(const SequentialDataProviderCallbacks* provider, void* info, int* width,
                int* height, int* bitsPerPixel);

} // namespace pf
