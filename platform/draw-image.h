// Decoded raster images of the platform's 2-D graphics and the drawing of images and layers
// into contexts. An image holds 32-bit premultiplied pixels: each a native-endian word with
// alpha most significant, then red, green, blue; rows top to bottom.
#pragma once

#include <cstdint>

#include "platform/context.h"

namespace pf {

struct Image;

/// Largest image side and pixel count the decoders accept; larger pictures are refused rather
/// than allocated.
constexpr int kMaxImageSide = 32767;
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

/// A blank image (all pixels transparent black), opaque when `opaque` (alpha ignored then).
/// Null when it cannot be made.
Image* CreateImage(int width, int height, bool opaque);
Image* RetainImage(Image* image);
void ReleaseImage(Image* image);
void GetImageSize(const Image* image, int* width, int* height);
bool IsImageOpaque(const Image* image);
/// The bits per pixel of the picture the image was decoded from (24 for RGB, 32 for RGBA ...).
int GetImageBitsPerPixel(const Image* image);
void SetImageBitsPerPixel(Image* image, int bits);
/// The pixels for writing; call ImagePixelsChanged afterwards.
uint32_t* GetImagePixels(Image* image, int* stride /* in words */);
void ImagePixelsChanged(Image* image);
/// The pixels as straight (not premultiplied) R, G, B, A bytes, width x height x 4.
bool CopyImageRGBA(const Image* image, uint8_t* rgba);

/// Draws the image scaled into the rectangle with interpolation.
void DrawImageInRect(Context* ctx, Image* image, double x, double y, double width, double height);
/// Fills the context's clip area with the image scaled to width x height, repeated from (x, y).
void DrawTiledImage(Context* ctx, Image* image, double x, double y, double width, double height);
/// Draws the layer with its top-left corner at (x, y), its pixels replacing those below
/// (copy blend mode) within the context's clip.
void CopyLayerAt(Context* ctx, Layer* layer, double x, double y);

/// How many device pixels one user unit of the context spans (from its transformation).
void GetDeviceScale(Context* ctx, double* sx, double* sy);

/// An image from a PNG or JPEG file (by its signature); null when none can be made.
Image* CreateImageFromFile(const char* path);

} // namespace pf
