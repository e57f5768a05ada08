/*
 * Wraps a drawn slide's pixels in a borrowing Qt image, then copies it so the result outlives
 * them.
 */
#include "app/slides/slide-picture-image.h"

QImage ImageOfSlidePicture(const SlidePicture& picture) {
    if (picture.empty() || picture.width < 1 || picture.height < 1)
        return QImage();
    return QImage(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width,
                  picture.height, picture.width * 4, QImage::Format_RGB32)
        .copy();
}
