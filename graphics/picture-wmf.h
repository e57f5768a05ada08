// Windows metafiles ([MS-WMF], with or without the placeable header): what a user of the player
// needs. The player itself and the record framer are internal (picture-wmf-imp.h,
// metafile-imp.h).
#pragma once

#include "core/result.h"
#include "graphics/picture.h"

class IZuvStream;

/// Draws the metafile of `params->stream` into `params->destRect` of `canvas`, in one call or
/// one record per call (`params->stepwise`). A damaged metafile gives kErrPictureMalformed; a
/// header that is not a metafile header kErrNotImplemented.
OSTX_NODISCARD ResultCode RenderWMFGraphic(DGraphicParams* params, ICanvas* canvas);
/// Width 1, height 1 and 8 for any metafile whose header reads.
OSTX_NODISCARD ResultCode GetWMFGraphicInfo(IZuvStream* stream, unsigned* width, unsigned* height,
                                            unsigned* third);
