// The shared empty image that means "draw nothing": views compare an image against it by
// identity before drawing.
#pragma once

class QImage;

/// The one empty image, made at the first call and never released.
const QImage* kNoDrawImage();
