// A drawn slide as a Qt image: the one copy the widgets and the page renderer show.
#pragma once

#include "app/slides/slide-file-renderer.h"

#include <QImage>

/// A deep copy of the picture (RGB32); the null image for an empty picture.
QImage ImageOfSlidePicture(const SlidePicture& picture);
