// What the read-only web viewer shows of a file, worked out without widgets: HTML as it is,
// pictures on a page that scales them to the view, RTF as its text, archives as their entry
// list, iWork packages by their preview picture, and templates, macro-enabled decks and PDFs
// as pages drawn by a registered renderer (or, without one, a page naming the file).
#pragma once

#include "core/result.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class PageRendererRegistry;

namespace webview {

/// Files larger than this are not read into the view (an HTML or RTF file, a preview).
inline constexpr uint64_t kMaxReadBytes = 64ull << 20;
/// Pages a renderer is asked for at most.
inline constexpr size_t kMaxRenderedPages = 50;

struct WebContent {
    enum class Kind { Html, Picture, Text, Pages, FilePage };
    Kind kind = Kind::Text;
    /// Html, Picture, Pages and FilePage: the page's HTML; Text: empty.
    QString html;
    /// Text: the text shown.
    QString text;
    /// Pages: the images the page refers to as "page:0", "page:1" ...; an iWork preview is one.
    std::vector<QImage> pages;
    /// Picture: the picture's own size.
    QSize pictureSize;
};

/// The picture's scale in a view of that size: fit to the height less 20 points when it is not
/// wider than tall, else to the width less 20 points.
double PictureScale(double width, double height, double viewWidth, double viewHeight);
/// The picture page: the file name percent-encoded as the image's address (relative to the
/// file's folder) and escaped for the HTML, with the scaled size.
QString PicturePageHtml(const std::string& fileName, double width, double height);
/// The page of a file nobody draws: its name, kind and size, escaped.
QString FilePageHtml(const std::string& fileName, const std::string& kind, uint64_t size);
/// An iWork package's preview picture (the current packages' "preview.jpg", the older ones'
/// QuickLook thumbnail or preview); a null image when it has none.
QImage IWorkPreview(const std::string& path);
/// The text of an RTF file.
OSTX_NODISCARD ResultCode RtfText(const std::string& path, std::string* text);
/// Reads at most kMaxReadBytes of a regular file; kErrNoRoom beyond.
OSTX_NODISCARD ResultCode ReadSmallFile(const std::string& path, std::string* bytes);
/// HTML without its script elements (they never run; their source is not text to show).
QString WithoutScripts(const QString& html);

/// Everything the viewer shows of `path` in a view of `viewSize`. `kind` is the file's type
/// description for the page naming it. On failure the code and `error` say why in words.
OSTX_NODISCARD ResultCode BuildWebContent(const std::string& path, QSize viewSize,
                                          const PageRendererRegistry* renderers,
                                          const std::string& kind, WebContent* content,
                                          std::string* error);

} // namespace webview
