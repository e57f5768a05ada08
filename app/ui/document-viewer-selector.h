// Chooses the screen that shows a file from its extension alone and has the factory make it:
// the word-processing, spreadsheet and presentation screens, the PDF viewer, or the read-only
// web viewer. A kind nobody has registered yet makes no screen.
#pragma once

#include "app/ui/screen-factory.h"

#include <memory>
#include <string>
#include <vector>

class DocumentViewerSelector {
public:
    DocumentViewerSelector() = delete;

    /// A new screen for the file, made with the path and `flags` (the web viewer takes no
    /// flags), or none. A file no list holds is logged.
    static std::unique_ptr<Screen> getViewerForFile(const ScreenFactory& factory,
                                                    const std::string& path, uint32_t flags);
    /// The factory kind that first serves a path's extension, or "" (no log).
    static std::string viewerKindForFile(const std::string& path);
    static bool extensionSupported(const std::string& extension);
    static std::vector<std::string> getAllSupportedExtensions();
};
