// Macintosh QuickDraw pictures (PICT, versions 1 and 2): what a user of the player needs. The
// reader, the pixel-image rows and the player are internal (picture-pict-imp.h).
#pragma once

#include "core/result.h"
#include "graphics/picture.h"

class IZuvStream;

/// Draws the picture of `params->stream` into `params->destRect` of `canvas`, in one call or
/// one opcode per call (`params->stepwise`). A picture frame without area, or damaged operands,
/// give kErrPictureMalformed; an opcode the format does not define kErrPictureUnknownOpcode.
OSTX_NODISCARD ResultCode RenderPICTGraphic(DGraphicParams* params, ICanvas* canvas);
/// The picture frame's size in picture units; `third` is 0.
OSTX_NODISCARD ResultCode GetPICTGraphicInfo(IZuvStream* stream, unsigned* width, unsigned* height,
                                             unsigned* third);
