// PDFFile: the PDF screen's file object. It holds one PDF file by its absolute path, opens it
// as a poppler document, unlocks an encrypted one with a password, closes it, and writes a copy
// for Save As.
//
// Every use of the open document happens while holding the object's recursive lock: tiles are
// rendered on the tile worker while the main thread reads page sizes and may close the
// document. The accessors that touch the document (pageCount, pageBox, renderPage) take the
// lock themselves; a caller that needs the document across several calls holds it around them.
// Closing also takes it, so a document is never released while a tile is being rendered, and a
// render after the close finds no document.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/slides/pdf/pdf-geometry.h"
#include "core/result.h"

namespace Poppler {
class Document;
class Page;
} // namespace Poppler

class NotificationCenter;
class Preferences;
class QImage;
struct VFileIo;

/// What a PDFFile reports to and writes through.
struct PDFFileOptions {
    /// Where a successful open is recorded; none: not recorded.
    Preferences* recents = nullptr;
    /// Where a successful Save As posts kBrommelFileWasSavedNotification; none: not posted.
    NotificationCenter* center = nullptr;
    /// The native I/O layer of Save As; null: the process-wide one (tests fail calls).
    VFileIo* io = nullptr;
};

class PDFFile {
public:
    /// Results of openWithPassword.
    enum OpenResult : int {
        kOpened = 0,
        kNoFile = -1,        ///< nothing at the path
        kWrongPassword = -2, ///< encrypted, and neither the empty nor the given password opens it
        kNotPdf = -3,        ///< not a regular file, or the library gives no document for it
    };

    using Options = PDFFileOptions;

    /// Keeps the path; nothing is opened yet.
    explicit PDFFile(std::string filePath, Options options = {});
    static std::shared_ptr<PDFFile> initWithFilePath(const std::string& filePath,
                                                     Options options = {}) {
        return std::make_shared<PDFFile>(filePath, options);
    }
    ~PDFFile();
    PDFFile(const PDFFile&) = delete;
    PDFFile& operator=(const PDFFile&) = delete;

    /// Opens the file (a worker thread may call this; it takes the lock). An encrypted document
    /// is tried with the empty password first, then with `password` as UTF-8, then, when that
    /// fails and every character of it fits Latin-1, with its Latin-1 bytes (what RC4 and
    /// AES-128 files expect). `password` is kept (none stays none) and set back to none when
    /// the document stays locked. A document already open is closed first.
    int openWithPassword(const std::optional<std::string>& password);
    /// Releases the document; harmless when nothing is open.
    void close();

    // The recursive lock (BasicLockable: std::lock_guard and std::unique_lock take it).
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
    bool try_lock() { return m_lock.try_lock(); }

    /// Writes a copy of the file at `destination` through a new file beside it that is renamed
    /// over it (core's SafeSave): a failure leaves the destination and this object as they
    /// were and is returned (a file or disk code for the alert). On success the object moves to
    /// the destination and posts the file-saved notification with the new path; the open
    /// document keeps being read from the old file. A destination that names the file itself
    /// (the same path, or a link to the same file) copies nothing, posts nothing and returns 0.
    ResultCode saveFileAs(const std::string& destination);

    /// Whether a document is open (a snapshot: hold the lock to rely on it).
    bool isOpen();
    /// The open document, or null; only for use while holding the lock.
    Poppler::Document* document() const { return m_document.get(); }
    std::optional<std::string> password() const;
    std::string filePath() const;

    /// Pages of the open document; 0 when none is open.
    int pageCount();
    /// The box of page `pageNumber` (one-based): the blank 612 x 792 page when nothing is open,
    /// the number is out of range or the library cannot give the page.
    pdf::PageBox pageBox(int pageNumber);
    /// Renders part of page `pageNumber` (one-based) as shown at `wholeRotation`, at the given
    /// resolution, the pixel rectangle `area` of the rotated page; under the lock. A null image
    /// when nothing is open or the page cannot be given or rendered (the caller draws white).
    QImage renderPage(int pageNumber, int wholeRotation, pdf::RenderResolution resolution,
                      pdf::PixelRect area);

private:
    std::recursive_mutex m_lock;
    mutable std::mutex m_fieldLock; // path and password, read from any thread
    std::string m_filePath;
    std::optional<std::string> m_password;
    std::unique_ptr<Poppler::Document> m_document;
    Options m_options;
};
