#include "app/ui/ui-images.h"

#include <QImage>
#include <QString>

// The resources sit in a static library: nothing would pull their object file in unless it is
// registered by name, which is done here at the first use rather than by a global constructor.
static void InitUiImages() {
    Q_INIT_RESOURCE(ui_images);
}

QImage UiImage(const std::string& name) {
    static const bool registered = (InitUiImages(), true);
    (void)registered;
    return QImage(QStringLiteral(":/ui/images/") + QString::fromStdString(name));
}
