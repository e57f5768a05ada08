// Enhanced metafiles ([MS-EMF]): what a user of the player needs. The player itself and the
// record framer are internal (picture-emf-imp.h, metafile-imp.h).
#pragma once

#include "core/result.h"
#include "graphics/picture.h"

/// Draws the enhanced metafile of `params->stream` into `params->destRect` of `canvas`, in one
/// call or one record per call (`params->stepwise`). A damaged metafile, or one that ends
/// before the records its header counts, gives kErrPictureMalformed.
OSTX_NODISCARD ResultCode RenderEMFGraphic(DGraphicParams* params, ICanvas* canvas);
