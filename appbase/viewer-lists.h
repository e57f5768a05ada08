// Which screen shows a file, by its extension alone: the four fixed lists of the viewer
// selector. The word, sheet and slides lists select the document screens; "pdf" selects the
// PDF viewer before the web-view list is consulted; the web-view list selects the read-only
// web viewer (which also stands in for a PDF viewer that cannot be made).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

enum class ViewerKind { kNone, kWord, kSheet, kSlides, kPdf, kWebView };

struct DocumentViewerLists {
    static const std::array<const char*, 4> kWord;
    static const std::array<const char*, 3> kSheet;
    static const std::array<const char*, 4> kSlides;
    static const std::array<const char*, 25> kWebView;

    /// The list that holds the lower-cased extension: kWord, kSheet, kSlides, then kPdf for
    /// "pdf", then kWebView; kNone when no list holds it.
    static ViewerKind KindForExtension(std::string_view extension);
    /// The same for a path's extension; kNone logs "***OSTX Could Not Find Viewer for
    /// Extension <key>".
    static ViewerKind KindForFile(std::string_view path);
    static bool ExtensionSupported(std::string_view extension);
    /// All four lists in the order word, sheet, slides, web view (36 entries).
    static std::vector<std::string> AllSupportedExtensions();
    /// "word", "sheet", "slides", "pdf", "web", "none".
    static const char* KindName(ViewerKind kind);
};
