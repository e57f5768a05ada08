/*
 * Chooses the viewer screen for a path from the lists in DocumentViewerLists. One route has the
 * factory make the screen; the other only names the screen kind, working from the extension alone.
 * Both turn a ViewerKind into a factory kind, and the remaining functions pass straight through to
 * the lists.
 */
#include "app/ui/document-viewer-selector.h"

#include "appbase/viewer-lists.h"

namespace document_viewer_selector {

// kNone leaves the switch and gives "", which viewerKindForFile returns for a file without a
// viewer.
const char* KindFor(ViewerKind kind) {
    switch (kind) {
    case ViewerKind::kWord:
        return ScreenKinds::kWordViewer;
    case ViewerKind::kSheet:
        return ScreenKinds::kSheetViewer;
    case ViewerKind::kSlides:
        return ScreenKinds::kSlidesViewer;
    case ViewerKind::kPdf:
        return ScreenKinds::kPdfViewer;
    case ViewerKind::kWebView:
        return ScreenKinds::kWebViewer;
    case ViewerKind::kNone:
        break;
    }
    return "";
}

// The case is kept: "/a/Plan.PDF" gives "PDF". A name such as ".pdf" gives "".
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

} // namespace document_viewer_selector

// Null when no viewer is listed for the file. `flags` reach every viewer except the web viewer,
// which is given 0.
std::unique_ptr<Screen> DocumentViewerSelector::getViewerForFile(const ScreenFactory& factory,
                                                                 const std::string& path,
                                                                 uint32_t flags) {
    const ViewerKind kind = DocumentViewerLists::KindForFile(path);
    switch (kind) {
    case ViewerKind::kNone:
        return nullptr;
    case ViewerKind::kWebView:
        return factory.Make(ScreenKinds::kWebViewer, ScreenArgs{path, 0});
    case ViewerKind::kPdf:
        if (auto pdf = factory.Make(ScreenKinds::kPdfViewer, ScreenArgs{path, flags}))
            return pdf;
        // A PDF viewer that cannot be made gives way to the web viewer, whose list has "pdf".
        return factory.Make(ScreenKinds::kWebViewer, ScreenArgs{path, 0});
    // Word, sheet and slides land here. A new ViewerKind would too, and needs its own case in
    // KindFor, or the factory is asked for "".
    default:
        return factory.Make(document_viewer_selector::KindFor(kind), ScreenArgs{path, flags});
    }
}

// Makes no screen, so a PDF is named as the PDF viewer even where getViewerForFile would fall back
// to the web viewer.
std::string DocumentViewerSelector::viewerKindForFile(const std::string& path) {
    return document_viewer_selector::KindFor(
        DocumentViewerLists::KindForExtension(document_viewer_selector::Extension(path)));
}

bool DocumentViewerSelector::extensionSupported(const std::string& extension) {
    return DocumentViewerLists::ExtensionSupported(extension);
}

std::vector<std::string> DocumentViewerSelector::getAllSupportedExtensions() {
    return DocumentViewerLists::AllSupportedExtensions();
}
