#include "app/slides/stagewell-artwork.h"

#include <QString>

#include <mutex>

// The resources sit in a static library: nothing pulls their object file in unless they are
// registered by name, which is done at the first use rather than by a global constructor.
static void InitStagewellImages() {
    Q_INIT_RESOURCE(stagewell_images);
}

QImage StagewellArtwork(const std::string& name) {
    static std::once_flag once;
    std::call_once(once, InitStagewellImages);
    if (name.empty())
        return QImage();
    return QImage(QStringLiteral(":/stagewell/images/") + QString::fromStdString(name));
}
