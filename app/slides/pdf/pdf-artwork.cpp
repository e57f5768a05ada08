#include "app/slides/pdf/pdf-artwork.h"

#include "app/ui/ui-images.h"

#include <QPainter>
#include <QPainterPath>

#include <map>
#include <mutex>
#include <utility>

namespace {

/// The word drawn for a toolbar image the resources lack.
const char* WordFor(const std::string& name) {
    static const std::pair<const char*, const char*> words[] = {
        {"file_unselected.png", "File"},       {"go_unselected.png", "Go"},
        {"zoom_unselected.png", "Zoom"},       {"pageRotate_unselected.png", "Rotate"},
        {"thumbHome_unselected.png", "First"}, {"gotoPage_unselected.png", "Go to"},
        {"thumbEnd_unselected.png", "Last"},   {"navbar_thumb.png", "Pages"},
        {"navbar_full.png", "Page"},
    };
    for (const auto& [image, word] : words)
        if (name == image)
            return word;
    return nullptr;
}

QImage DrawPdfArtwork(const std::string& name) {
    const bool floating = name.rfind("float_", 0) == 0 || name == "fullscreenExit.png";
    const int side = floating ? 32 : 24;
    const int width = WordFor(name) != nullptr ? 72 : side;
    QImage image(width, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink = floating ? QColor(255, 255, 255) : QColor(40, 40, 40);
    if (floating) {
        QPainterPath disc;
        disc.addRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), 6, 6);
        p.fillPath(disc, QColor(0, 0, 0, 170));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const double s = side;
    auto triangle = [&](bool left, bool up = false, bool down = false) {
        QPolygonF t;
        if (up)
            t << QPointF(s * 0.25, s * 0.65) << QPointF(s * 0.75, s * 0.65)
              << QPointF(s * 0.5, s * 0.3);
        else if (down)
            t << QPointF(s * 0.25, s * 0.35) << QPointF(s * 0.75, s * 0.35)
              << QPointF(s * 0.5, s * 0.7);
        else if (left)
            t << QPointF(s * 0.65, s * 0.25) << QPointF(s * 0.65, s * 0.75)
              << QPointF(s * 0.3, s * 0.5);
        else
            t << QPointF(s * 0.35, s * 0.25) << QPointF(s * 0.35, s * 0.75)
              << QPointF(s * 0.7, s * 0.5);
        p.drawPolygon(t);
    };
    if (name.find("prevPage") != std::string::npos)
        triangle(true, name.rfind("float_", 0) == 0);
    else if (name.find("nextPage") != std::string::npos)
        triangle(false, false, name.rfind("float_", 0) == 0);
    else if (name == "fullscreenExit.png") {
        p.setPen(QPen(ink, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(s * 0.28, s * 0.28, s * 0.44, s * 0.44));
        p.drawLine(QPointF(s * 0.2, s * 0.2), QPointF(s * 0.8, s * 0.8));
    } else if (const char* word = WordFor(name)) {
        // A toolbar mark: the item's word, so that the bar reads without the artwork.
        QFont font = p.font();
        font.setPixelSize(int(s * 0.5));
        font.setBold(true);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(0, 0, image.width(), image.height()), Qt::AlignCenter,
                   QString::fromUtf8(word));
    } else {
        // A page with a folded corner: the generic mark.
        p.setPen(QPen(ink, 1.5));
        p.setBrush(Qt::NoBrush);
        QPolygonF page;
        page << QPointF(s * 0.25, s * 0.15) << QPointF(s * 0.6, s * 0.15)
             << QPointF(s * 0.75, s * 0.3) << QPointF(s * 0.75, s * 0.85)
             << QPointF(s * 0.25, s * 0.85);
        p.drawPolygon(page);
    }
    return image;
}

} // namespace

QImage PdfArtwork(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, QImage>* cache = new std::map<std::string, QImage>();
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache->find(name);
    if (it != cache->end())
        return it->second;
    QImage image = UiImage(name);
    if (image.isNull())
        image = DrawPdfArtwork(name);
    cache->emplace(name, image);
    return image;
}
