/*
 * Draws the number page's image and the two sort images with QPainter, and passes any other name
 * on to the shared attribute images. Each drawn image is made at its first request and then kept,
 * so later calls copy a finished image.
 */
#include "app/sheet/gridwell-dialog-images.h"

#include "app/views/attributes-table-page.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace {

/// White artwork on a clear 30 x 30 point square, as the shared images are drawn.
QImage Canvas() {
    // 60 pixels at a ratio of 2 make 30 points, so the drawing code below works in coordinates
    // from 0 to 30.
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    return image;
}

QImage NumberFormatImage() {
    QImage image = Canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, 0, 30, 30), Qt::AlignCenter, QStringLiteral("123"));
    return image;
}

/// An arrow down the middle with bars that grow downwards (ascending) or shrink.
QImage SortImage(bool ascending) {
    QImage image = Canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(8, 5), QPointF(8, 24));
    QPainterPath head;
    head.moveTo(3, 19);
    head.lineTo(8, 25);
    head.lineTo(13, 19);
    p.drawPath(head);
    for (int i = 0; i < 3; ++i) {
        // Ascending bars are 4, 8 and 12 points wide from the top, descending ones 12, 8 and 4, at
        // heights 8, 15 and 22.
        const double width = ascending ? 4 + 4 * i : 12 - 4 * i;
        p.drawLine(QPointF(16, 8 + 7 * i), QPointF(16 + width, 8 + 7 * i));
    }
    return image;
}

} // namespace

QImage GridwellDialogImage(const std::string& name) {
    if (name == "numberFormat_unselected.png") {
        static const QImage image = NumberFormatImage();
        return image;
    }
    if (name == "sort_ascending.png") {
        static const QImage image = SortImage(true);
        return image;
    }
    if (name == "sort_descending.png") {
        static const QImage image = SortImage(false);
        return image;
    }
    return TextAttributesImage(name);
}
