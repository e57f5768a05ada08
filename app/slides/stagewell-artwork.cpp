#include "app/slides/stagewell-artwork.h"

#include <QString>

#include <mutex>

// The resources sit in a static library: nothing pulls their object file in unless they are
// registered by name, which is done at the first use rather than by a global constructor.
static void InitStagewellImages() {
    Q_INIT_RESOURCE(stagewell_images);
}

QImage StagewellArtwork(const std::string& name, double scale) {
    static std::once_flag once;
    std::call_once(once, InitStagewellImages);
    if (name.empty())
        return QImage();
    const QString path = QStringLiteral(":/stagewell/images/") + QString::fromStdString(name);
    if (scale > 1) {
        // "name@2x.png": drawn at 48 pixels for 24 points, never the small one scaled up.
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        const QString large = dot > 0 ? path.left(dot) + QStringLiteral("@2x") + path.mid(dot)
                                      : path + QStringLiteral("@2x");
        QImage image(large);
        if (!image.isNull()) {
            image.setDevicePixelRatio(2);
            return image;
        }
    }
    QImage image(path);
    image.setDevicePixelRatio(1);
    return image;
}
