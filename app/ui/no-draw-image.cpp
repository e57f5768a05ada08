#include "app/ui/no-draw-image.h"

#include <QImage>

const QImage* kNoDrawImage() {
    // Never deleted: views may still compare against it while the process ends.
    static const QImage* const image = new QImage();
    return image;
}
