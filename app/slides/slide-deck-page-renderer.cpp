/*
 * Turns a deck into one QImage a slide: registration hands RenderSlideDeckPages to the registry
 * under five type keys, and each call draws the slides through RenderPresentationSlides and
 * converts them in order.
 */
#include "app/slides/slide-deck-page-renderer.h"

#include "app/slides/slide-file-renderer.h"
#include "app/slides/slide-picture-image.h"
#include "app/ui/page-renderers.h"

bool RenderSlideDeckPages(const std::string& path, QSize viewSize, size_t maxPages,
                          std::vector<QImage>* pages) {
    pages->clear();
    if (viewSize.width() < 1 || viewSize.height() < 1 || maxPages == 0)
        return false;
    std::vector<SlidePicture> slides;
    if (RenderPresentationSlides(path, maxPages, viewSize.width(), viewSize.height(), &slides) !=
        kResultOk)
        return false;
    for (const SlidePicture& slide : slides)
        pages->push_back(ImageOfSlidePicture(slide));
    // A deck that opens but has no slides also ends as false.
    return !pages->empty();
}

void RegisterSlideDeckRenderers(PageRendererRegistry& registry) {
    for (const char* key : {"pot", "potx", "potm", "pptm", "ppsm"})
        registry.AddSized(key, RenderSlideDeckPages);
}
