/*
 * Turns a file on disk into a WebContent for a viewer, choosing the treatment by a picture test
 * and the type key. BuildWebContent() tries picture, HTML, RTF, iWork, zip and registered
 * renderers in that order, and a preview or renderer that yields nothing falls through to a page
 * naming the file. The helpers answer with result codes, flags or null images, and
 * BuildWebContent() adds the error's wording. Images travel beside the HTML, which refers to them
 * by index.
 */
#include "app/shell/web-view-content.h"

#include "appbase/archive-entries.h"
#include "appbase/file-utils.h"
#include "app/ui/page-renderers.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "wordproc/model/rtf-parser.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <sys/stat.h>

#include <memory>

namespace webview {

namespace web_view_content {

QString Escaped(const std::string& text) {
    return QString::fromStdString(FileUtils::DisplayName(text)).toHtmlEscaped();
}

std::string LastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Lets an UnzipHandle close its archive on every return path; unique_ptr does not call it for a
// null archive.
struct UnzipCloser {
    void operator()(UnzipArchive* archive) const { (void)unzClose(archive); }
};
using UnzipHandle = std::unique_ptr<UnzipArchive, UnzipCloser>;

ResultCode OpenArchive(const std::string& path, UnzipHandle* handle) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return kErrFileCannotOpen;
    ZipIoCallbacks callbacks{};
    fill_fopen_filefunc(&callbacks);
    int err = ZipOk;
    handle->reset(unzOpen2WithError(path.c_str(), &callbacks, &err));
    // A null archive with err still ZipOk is reported as a bad archive, so a failed open cannot
    // come back as success.
    if (*handle == nullptr)
        return err == ZipOk ? kErrZipBadArchive : TranslateMiniZipErrToCoreErr(err);
    return kResultOk;
}

// The named entry's bytes, at most `maxBytes`; false when it is missing, damaged or larger.
bool ReadEntry(UnzipArchive* archive, const char* name, uint64_t maxBytes, std::string* bytes) {
    if (unzLocateFile(archive, name, 2) != ZipOk)
        return false;
    ZipEntryInfo info{};
    if (unzGetCurrentFileInfo(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != ZipOk ||
        info.uncompressedSize > maxBytes)
        return false;
    if (unzOpenCurrentFile(archive) != ZipOk)
        return false;
    // The declared size has passed the limit before this allocation. On a false return the string
    // may be left partly filled.
    bytes->assign(info.uncompressedSize, '\0');
    uint32_t done = 0;
    bool ok = true;
    // One read may return less than asked, so the loop goes on from done. Zero or a negative
    // result before the declared size means a short or damaged entry; an entry of size zero skips
    // the loop.
    while (done < info.uncompressedSize) {
        const int got =
            unzReadCurrentFile(archive, bytes->data() + done, info.uncompressedSize - done);
        if (got <= 0) {
            ok = false;
            break;
        }
        done += uint32_t(got);
    }
    // A short entry, or one whose checksum fails, is no preview.
    ok = unzCloseCurrentFile(archive) == ZipOk && ok;
    return ok;
}

// The compound keys count too, so "pages.zip" leads to the preview and not to the entry list of a
// plain "zip".
bool IsIWork(const std::string& typeKey) {
    return typeKey == "key" || typeKey == "pages" || typeKey == "numbers" || typeKey == "key.zip" ||
           typeKey == "pages.zip" || typeKey == "numbers.zip";
}

QString PagesHtml(size_t count) {
    QString html = QStringLiteral("<html><body align=\"center\">");
    // The number is the image's index in WebContent::pages: two pages give page:0 and page:1.
    for (size_t i = 0; i < count; ++i)
        html += QStringLiteral("<p><img src=\"page:%1\" /></p>").arg(i);
    return html + QStringLiteral("</body></html>");
}

} // namespace web_view_content

double PictureScale(double width, double height, double viewWidth, double viewHeight) {
    if (width <= 0 || height <= 0)
        return 1;
    // A 1000 by 500 picture in a 520 by 900 view is wider than tall: (520 - 20) / 1000 = 0.5, so
    // it shows at 500 by 250. A square one goes by the height.
    return width <= height ? (viewHeight - 20) / height : (viewWidth - 20) / width;
}

QString PicturePageHtml(const std::string& fileName, double width, double height) {
    // Percent-encoding leaves only unreserved characters and "%": the name can neither end the
    // attribute nor be read as another address; escaping afterwards keeps that true for any
    // encoder.
    const QString address =
        QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(fileName)))
            .toHtmlEscaped();
    // One pass of arg(): the encoded name holds "%" signs that a later pass would read as
    // its own markers.
    return QStringLiteral("<html><head><meta name=\"viewport\" content=\"width=device-width; "
                          "initial-scale=1.0; maximum-scale=4.0;\" /></head><body "
                          "align=\"center\" padding=\"0\" margin=\"0\"><img src=\"%1\" "
                          "width=\"%2\" height=\"%3\" /></body></html>")
        .arg(address, QString::number(width, 'f', 6), QString::number(height, 'f', 6));
}

QString FilePageHtml(const std::string& fileName, const std::string& kind, uint64_t size) {
    // All three values go in with one arg() call, so a name such as "50%3.key" keeps its "%3"
    // instead of receiving the size.
    return QStringLiteral("<html><body><h2>%1</h2><p>%2</p><p>%3 bytes</p></body></html>")
        .arg(web_view_content::Escaped(fileName), web_view_content::Escaped(kind),
             QString::number(qulonglong(size)));
}

QImage IWorkPreview(const std::string& path) {
    web_view_content::UnzipHandle archive;
    if (web_view_content::OpenArchive(path, &archive) != kResultOk)
        return {};
    // Tried in order until one decodes; an entry that is missing, too large or not a readable
    // image passes the turn to the next.
    for (const char* entry : {"preview.jpg", "QuickLook/Thumbnail.jpg", "QuickLook/Preview.jpg"}) {
        std::string bytes;
        if (!web_view_content::ReadEntry(archive.get(), entry, kMaxReadBytes, &bytes))
            continue;
        QImage image;
        if (image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size())))
            return image;
    }
    return {};
}

ResultCode ReadSmallFile(const std::string& path, std::string* bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return kErrFileCannotOpen;
    // Spares opening a file that is too large. The size is checked again once the file is open, as
    // it may have changed in between.
    if (uint64_t(st.st_size) > kMaxReadBytes)
        return kErrNoRoom;
    VFile file;
    OSTX_TRY(file.Init(path.c_str()));
    OSTX_TRY(file.Open(VFile::kRead));
    unsigned size = 0;
    // From here errors stay in rc instead of returning at once, so that Close() is reached.
    ResultCode rc = file.GetFileSize(&size);
    if (rc == kResultOk && size > kMaxReadBytes)
        rc = kErrNoRoom;
    if (rc == kResultOk) {
        bytes->assign(size, '\0');
        unsigned got = 0;
        // An empty file succeeds without a read. Fewer bytes than the size promised become
        // kErrFileEnd, so a cut-off text does not pass as whole.
        rc = size == 0 ? kResultOk : file.Read(size, bytes->data(), &got);
        if (rc == kResultOk && got != size)
            rc = kErrFileEnd;
    }
    (void)file.Close();
    return rc;
}

ResultCode RtfText(const std::string& path, std::string* text) {
    VFile file;
    OSTX_TRY(file.Init(path.c_str()));
    OSTX_TRY(file.Open(VFile::kRead));
    DRTFParser parser;
    // A parser that fails to start skips the reading but not the Close() below.
    ResultCode rc = parser.Init(&file);
    if (rc == kResultOk)
        rc = parser.ReadPlainText(text);
    (void)file.Close();
    return rc;
}

QString WithoutScripts(const QString& html) {
    // The first alternative takes a self-closed tag alone. The second runs lazily to the nearest
    // closing tag, so text between two scripts stays, or to the end of the page when no closing
    // tag follows.
    static const QRegularExpression script(
        QStringLiteral("<script\\b[^>]*/>|<script\\b[^>]*>.*?(</script\\s*>|$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString out = html;
    out.remove(script);
    return out;
}

// The failing returns come before content is filled, so the caller then finds it at its defaults,
// with the reason in error.
ResultCode BuildWebContent(const std::string& path, QSize viewSize,
                           const PageRendererRegistry* renderers, const std::string& kind,
                           WebContent* content, std::string* error) {
    *content = WebContent{};
    error->clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "The file could not be found.";
        return kErrFileCannotOpen;
    }
    const std::string name = web_view_content::LastComponent(path);
    const std::string typeKey = FileUtils::TypeKey(name);

    if (FileUtils::FileAtPathIsGraphic(path)) {
        QImageReader reader(QString::fromStdString(path));
        // size() can answer from the header without decoding; where the format does not allow
        // that, the picture is decoded to learn its size.
        const QSize size = reader.size().isValid() ? reader.size() : reader.read().size();
        if (!size.isValid() || size.isEmpty()) {
            *error = "The picture could not be read.";
            return kErrCannotView;
        }
        const double scale =
            PictureScale(size.width(), size.height(), viewSize.width(), viewSize.height());
        content->kind = WebContent::Kind::Picture;
        content->pictureSize = size;
        content->html = PicturePageHtml(name, size.width() * scale, size.height() * scale);
        return kResultOk;
    }
    if (typeKey == "htm" || typeKey == "html") {
        std::string bytes;
        const ResultCode rc = ReadSmallFile(path, &bytes);
        if (rc != kResultOk) {
            *error = "The page could not be read.";
            return rc;
        }
        content->kind = WebContent::Kind::Html;
        // The page's own declaration (a byte-order mark or a meta charset), else UTF-8.
        const QByteArray raw(bytes.data(), qsizetype(bytes.size()));
        QStringDecoder decoder(
            QStringConverter::encodingForHtml(raw).value_or(QStringConverter::Utf8));
        // Scripts are taken out after decoding, as the pattern matches characters and would miss
        // tags in the raw bytes of, say, UTF-16.
        content->html = WithoutScripts(decoder.decode(raw));
        return kResultOk;
    }
    if (typeKey == "rtf") {
        std::string text;
        const ResultCode rc = RtfText(path, &text);
        if (rc != kResultOk) {
            *error = "The document could not be read.";
            return rc;
        }
        content->kind = WebContent::Kind::Text;
        content->text = QString::fromStdString(text);
        return kResultOk;
    }
    // A package without a usable preview is no error. The renderers are not asked, as they sit in
    // the same else-if chain, and control goes on to the file page.
    if (web_view_content::IsIWork(typeKey)) {
        const QImage preview = IWorkPreview(path);
        if (!preview.isNull()) {
            content->kind = WebContent::Kind::Pages;
            content->pages.push_back(preview);
            content->html = web_view_content::PagesHtml(1);
            return kResultOk;
        }
    } else if (typeKey == "zip") {
        std::vector<std::string> names;
        const ResultCode rc = ListArchiveEntries(path, &names);
        if (rc != kResultOk) {
            *error = "The archive could not be read.";
            return rc;
        }
        QString text;
        for (const std::string& entry : names) {
            text += QString::fromStdString(FileUtils::DisplayName(entry));
            text += QLatin1Char('\n');
        }
        content->kind = WebContent::Kind::Text;
        content->text = text;
        return kResultOk;
    } else if (renderers != nullptr &&
               (renderers->FindSized(typeKey) != nullptr || renderers->Find(typeKey) != nullptr)) {
        std::vector<QImage> pages;
        // The sized renderer wins when both exist, as it is given the view's size. If it is null,
        // the test above has shown that Find() returns a renderer, so the call through it is
        // valid.
        const PageRendererRegistry::SizedRenderer* sized = renderers->FindSized(typeKey);
        const bool drawn = sized != nullptr
                               ? (*sized)(path, viewSize, kMaxRenderedPages, &pages)
                               : (*renderers->Find(typeKey))(path, kMaxRenderedPages, &pages);
        if (drawn && !pages.empty()) {
            // Holds the limit even if a renderer returns more than it was asked for: 60 pages are
            // cut to 50.
            if (pages.size() > kMaxRenderedPages)
                pages.resize(kMaxRenderedPages);
            content->kind = WebContent::Kind::Pages;
            // The count must be taken before the move below empties pages.
            content->html = web_view_content::PagesHtml(pages.size());
            content->pages = std::move(pages);
            return kResultOk;
        }
    }
    // Nothing draws this file (an iWork package without a preview, a template nobody renders,
    // a PDF): a page that names it.
    content->kind = WebContent::Kind::FilePage;
    content->html = FilePageHtml(name, kind, uint64_t(st.st_size));
    return kResultOk;
}

} // namespace webview
