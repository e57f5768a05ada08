/*
 * Chooses the viewer for a file from its name alone. A path is cut down to the extension of its
 * last component, the extension is lower-cased, and the fixed lists are searched in a set order
 * where the first match wins. The lists are constant and hold lower-case entries, so lookups share
 * no changing state, and each key must be lowered before it is compared.
 */
#include "appbase/viewer-lists.h"

#include "appbase/console-log.h"

namespace viewer_lists {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Only ASCII letters change, whatever the locale; the bytes of other UTF-8 characters pass
        // through untouched.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

template <size_t N> bool Holds(const std::array<const char*, N>& list, std::string_view key) {
    for (const char* e : list) {
        // key is a string_view, so this compares characters, not pointers.
        if (key == e) {
            return true;
        }
    }
    return false;
}

/// The extension of a path's last component (none for ".name" or a name without a dot).
std::string_view PathExtension(std::string_view path) {
    // A folder-like path such as "a/b.key/" still gives "key". The size test stops at a lone "/",
    // which then has an empty name and no extension.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The last dot counts: "a.tar.gz" gives "gz", and "name." gives an empty extension.
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    // The result is a view into the caller's path and must not outlive it.
    return name.substr(dot + 1);
}

} // namespace viewer_lists

const std::array<const char*, 4> DocumentViewerLists::kWord = {"doc", "docx", "txt", "docm"};
const std::array<const char*, 3> DocumentViewerLists::kSheet = {"xls", "xlsx", "xlsm"};
const std::array<const char*, 4> DocumentViewerLists::kSlides = {"ppt", "pps", "pptx", "ppsx"};
const std::array<const char*, 25> DocumentViewerLists::kWebView = {
    "pdf",  "htm",  "html", "bmp",  "gif",   "jpg",     "jpeg", "png",  "svg",
    "tif",  "tiff", "zip",  "key",  "pages", "numbers", "pot",  "potx", "ppsm",
    "potm", "pptm", "dot",  "dotx", "xlt",   "xltx",    "rtf"};

ViewerKind DocumentViewerLists::KindForExtension(std::string_view extension) {
    const std::string key = viewer_lists::Lower(extension);
    if (viewer_lists::Holds(kWord, key))
        return ViewerKind::kWord;
    if (viewer_lists::Holds(kSheet, key))
        return ViewerKind::kSheet;
    if (viewer_lists::Holds(kSlides, key))
        return ViewerKind::kSlides;
    if (key == "pdf")
        return ViewerKind::kPdf;
    if (viewer_lists::Holds(kWebView, key))
        return ViewerKind::kWebView;
    return ViewerKind::kNone;
}

ViewerKind DocumentViewerLists::KindForFile(std::string_view path) {
    std::string_view extension = viewer_lists::PathExtension(path);
    ViewerKind kind = KindForExtension(extension);
    if (kind == ViewerKind::kNone) {
        // Also reached for a name without an extension, which logs an empty key. The lowered
        // temporary lives until the call ends, so its c_str() stays valid throughout.
        ConsoleLog("%s Could Not Find Viewer for Extension %s", kLogFailureTag,
                   viewer_lists::Lower(extension).c_str());
    }
    return kind;
}

bool DocumentViewerLists::ExtensionSupported(std::string_view extension) {
    return KindForExtension(extension) != ViewerKind::kNone;
}

std::vector<std::string> DocumentViewerLists::AllSupportedExtensions() {
    std::vector<std::string> all;
    // Room for 4 + 3 + 4 + 25 entries, so the appends never reallocate. "pdf" comes in once, from
    // kWebView.
    all.reserve(kWord.size() + kSheet.size() + kSlides.size() + kWebView.size());
    for (const char* e : kWord)
        all.emplace_back(e);
    for (const char* e : kSheet)
        all.emplace_back(e);
    for (const char* e : kSlides)
        all.emplace_back(e);
    for (const char* e : kWebView)
        all.emplace_back(e);
    return all;
}

const char* DocumentViewerLists::KindName(ViewerKind kind) {
    switch (kind) {
    case ViewerKind::kWord:
        return "word";
    case ViewerKind::kSheet:
        return "sheet";
    case ViewerKind::kSlides:
        return "slides";
    case ViewerKind::kPdf:
        return "pdf";
    case ViewerKind::kWebView:
        return "web";
    // Leaves the switch for the shared return below, which also covers a value outside the
    // enumeration.
    case ViewerKind::kNone:
        break;
    }
    return "none";
}
