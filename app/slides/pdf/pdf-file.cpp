/*
 * Opens one PDF through poppler, answers page-size and rendering requests from it, and copies its
 * bytes to a new path for Save As. Two mutexes divide the state: the recursive m_lock covers the
 * document, while m_fieldLock covers the path and password, so these can be read during a long
 * render. Where both are held, m_lock is taken first, as in openWithPassword. Page numbers are
 * one-based here and become poppler's zero-based index at the call. Save As works from the path
 * alone and needs no open document.
 */
#include "app/slides/pdf/pdf-file.h"

#include <poppler-qt6.h>

#include <QImage>
#include <QString>

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "appbase/notifications.h"
#include "appbase/preferences.h"
#include "core/safe-save.h"
#include "core/vfile.h"

namespace {

// The password as poppler takes it for the older encryptions (RC4 and AES-128 keys are made
// from PDFDocEncoding bytes, which agree with Latin-1 for the characters a user types): one
// byte per character, or nothing when a character does not fit.
std::optional<QByteArray> Latin1Bytes(const std::string& utf8) {
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    for (QChar c : text) {
        // Characters beyond U+FFFF arrive as two surrogates, both above 0xFF, so they are turned
        // down here as well.
        if (c.unicode() > 0xFF)
            return std::nullopt;
    }
    QByteArray bytes = text.toLatin1();
    // "é" is C3 A9 in UTF-8 but E9 in Latin-1, so it differs here and earns a second try.
    if (bytes == QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())))
        return std::nullopt; // plain ASCII: the UTF-8 try was the same bytes
    return bytes;
}

Poppler::Page::Rotation PopplerRotation(int degrees) {
    switch (pdf::NormalizeRotation(degrees)) {
    case 90:
        return Poppler::Page::Rotate90;
    case 180:
        return Poppler::Page::Rotate180;
    case 270:
        return Poppler::Page::Rotate270;
    default:
        return Poppler::Page::Rotate0;
    }
}

// The rotation stored in the page itself, in clockwise degrees; Portrait shares the final return
// with values the switch does not know.
int OwnRotation(Poppler::Page::Orientation orientation) {
    switch (orientation) {
    case Poppler::Page::Landscape:
        return 90;
    case Poppler::Page::UpsideDown:
        return 180;
    case Poppler::Page::Seascape:
        return 270;
    case Poppler::Page::Portrait:
        break;
    }
    return 0;
}

} // namespace

PDFFile::PDFFile(std::string filePath, Options options)
    : m_filePath(std::move(filePath)), m_options(options) {}

PDFFile::~PDFFile() {
    close();
}

int PDFFile::openWithPassword(const std::optional<std::string>& password) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::string path = filePath();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return kNoFile;
    // From here on a failure leaves no document open: the new one stays in a local variable and
    // reaches m_document only once it is unlocked.
    m_document.reset();
    {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_password = password;
    }
    // Only a regular file is read as a document: a FIFO or a device would block the open.
    if (!S_ISREG(st.st_mode))
        return kNotPdf;
    std::unique_ptr<Poppler::Document> document =
        Poppler::Document::load(QString::fromStdString(path));
    if (document == nullptr)
        return kNotPdf;
    if (document->isLocked()) {
        // load() has tried the empty password already; try the given one as either password.
        bool unlocked = false;
        if (password.has_value()) {
            QByteArray utf8(password->data(), static_cast<qsizetype>(password->size()));
            document->unlock(utf8, utf8);
            // Ask isLocked() rather than use unlock()'s result, which is true while the document
            // is still locked.
            unlocked = !document->isLocked();
            if (!unlocked) {
                if (std::optional<QByteArray> latin1 = Latin1Bytes(*password)) {
                    document->unlock(*latin1, *latin1);
                    unlocked = !document->isLocked();
                }
            }
        }
        if (!unlocked) {
            std::lock_guard<std::mutex> fields(m_fieldLock);
            m_password.reset();
            return kWrongPassword;
        }
    }
    // Drawn as poppler's own rasteriser draws for print and preview: smoothed shapes and text.
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    m_document = std::move(document);
    if (m_options.recents != nullptr)
        m_options.recents->AddRecentDocument(path);
    return kOpened;
}

void PDFFile::close() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_document.reset();
}

bool PDFFile::isOpen() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_document != nullptr;
}

std::optional<std::string> PDFFile::password() const {
    std::lock_guard<std::mutex> fields(m_fieldLock);
    return m_password;
}

std::string PDFFile::filePath() const {
    std::lock_guard<std::mutex> fields(m_fieldLock);
    return m_filePath;
}

int PDFFile::pageCount() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_document == nullptr)
        return 0;
    return std::max(0, m_document->numPages());
}

pdf::PageBox PDFFile::pageBox(int pageNumber) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_document == nullptr || pageNumber < 1 || pageNumber > m_document->numPages())
        return {};
    std::unique_ptr<Poppler::Page> page = m_document->page(pageNumber - 1);
    if (page == nullptr)
        return {};
    QSizeF size = page->pageSizeF();
    // poppler's page size already has the page's own rotation applied, so width and height are
    // swapped for a page turned by 90 or 270; the rotation goes along with the size for that
    // reason.
    return pdf::PageBoxFromDisplayed(size.width(), size.height(), OwnRotation(page->orientation()));
}

QImage PDFFile::renderPage(int pageNumber, int wholeRotation, pdf::RenderResolution resolution,
                           pdf::PixelRect area) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_document == nullptr || area.empty() || pageNumber < 1 ||
        pageNumber > m_document->numPages())
        return {};
    std::unique_ptr<Poppler::Page> page = m_document->page(pageNumber - 1);
    if (page == nullptr)
        return {};
    QSizeF size = page->pageSizeF();
    pdf::PageBox box =
        pdf::PageBoxFromDisplayed(size.width(), size.height(), OwnRotation(page->orientation()));
    if (box.blank)
        return {}; // nothing poppler could draw at a finite size: the blank page stays white
    // poppler turns the page by its own rotation while rendering and adds the one passed to it, so
    // only the difference from the wanted whole rotation may be handed over.
    int extra = pdf::RenderRotation(wholeRotation, box.ownRotation);
    return page->renderToImage(resolution.x, resolution.y, area.x, area.y, area.width, area.height,
                               PopplerRotation(extra));
}

ResultCode PDFFile::saveFileAs(const std::string& destination) {
    std::string source = filePath();
    if (destination.empty())
        return kErrBadArgument;
    if (destination == source)
        return 0;
    VFileIo& io = m_options.io != nullptr ? *m_options.io : *VFile::GetIo();
    struct stat from {
    }, to{};
    // Device and inode together identify a file, which catches hard links and symbolic links. A
    // destination that does not exist yet fails its Stat and goes on to the copy.
    if (io.Stat(source.c_str(), &from) == 0 && io.Stat(destination.c_str(), &to) == 0 &&
        from.st_dev == to.st_dev && from.st_ino == to.st_ino)
        return 0; // another name of the file itself: replacing it would copy it onto itself

    VFile in;
    if (m_options.io != nullptr)
        in.UseIo(m_options.io);
    // The source is opened and measured before the save begins, so an unreadable source fails
    // before a new file is started.
    OSTX_TRY(in.Init(source.c_str()));
    OSTX_TRY(in.Open(VFile::kRead));
    unsigned size = 0;
    OSTX_TRY(in.GetFileSize(&size));

    SafeSave save;
    if (m_options.io != nullptr)
        save.UseIo(m_options.io);
    OSTX_TRY(save.Begin(destination.c_str()));
    std::vector<unsigned char> buffer(size_t{1} << 16);
    // Copies in pieces of at most 65536 bytes: a size of 150000 gives 65536, 65536 and 18928. An
    // empty source skips the loop and still commits an empty copy.
    for (unsigned done = 0; done < size;) {
        unsigned chunk = std::min<unsigned>(size - done, static_cast<unsigned>(buffer.size()));
        unsigned got = 0;
        ResultCode rc = in.Read(chunk, buffer.data(), &got);
        // A short read counts as a failure even when the call reports success, since the copy
        // would otherwise be committed truncated.
        if (rc != 0 || got != chunk)
            return rc != 0 ? rc : kErrFileNative; // the SafeSave drops its new file
        OSTX_TRY(save.File()->Write(chunk, buffer.data()));
        done += chunk;
    }
    OSTX_TRY(save.Commit());
    (void)in.Close();

    {
        // The path changes only after the commit succeeded. This lock is not recursive and must be
        // released before the notification is posted: an observer calling filePath() from within
        // Post would otherwise block on it.
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_filePath = destination;
    }
    if (m_options.center != nullptr) {
        PropertyValue::Dict info;
        info[kBrommelFileWasSavedFilePathKey] = PropertyValue(destination);
        m_options.center->Post(kBrommelFileWasSavedNotification, this, std::move(info));
    }
    return 0;
}
