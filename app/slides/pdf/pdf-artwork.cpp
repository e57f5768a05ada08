#include "app/slides/pdf/pdf-artwork.h"

#include "app/ui/ui-images.h"

#include <QString>

#include <map>
#include <mutex>

// The resources sit in a static library: nothing pulls their object file in unless they are
// registered by name, which is done at the first use rather than by a global constructor.
static void InitPdfImages() {
    Q_INIT_RESOURCE(pdf_images);
}

void RegisterPdfArtwork() {
    static std::once_flag once;
    std::call_once(once, InitPdfImages);
}

QImage PdfArtwork(const std::string& name) {
    RegisterPdfArtwork();
    static std::mutex mutex;
    static std::map<std::string, QImage>* cache = new std::map<std::string, QImage>();
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache->find(name);
    if (it != cache->end())
        return it->second;
    QImage image = UiImage(name);
    cache->emplace(name, image);
    return image;
}
