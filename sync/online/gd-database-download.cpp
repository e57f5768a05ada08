// Downloads: a single one the user asked for, or the pending ones at a synchronisation's end.
// The export lands in a new file renamed over the cached copy only when complete; the cache
// is then trimmed to the account's limit.
#include <filesystem>

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/file-write.h"
#include "core/result-names.h"
#include "core/vfile.h"
#include "sync/cloud/cs-names.h"
#include "sync/online/gd-database-imp.h"
#include "sync/online/gd-database.h"
#include "sync/online/gd-logger.h"

namespace {

namespace fs = std::filesystem;
using gd_store::Extension;
using gd_store::Q;

// Gives the export format for a type, or none for kGDFileOther, whose address is then fetched
// unchanged and whose name gets its extension from the MIME type. An unknown type is logged and
// exported as text.
std::optional<std::string> FormatOfType(int type) {
    switch (type) {
    case kGDFileWordProcessing:
        return "doc";
    case kGDFilePdf:
        return "pdf";
    case kGDFilePresentation:
        return "ppt";
    case kGDFileSpreadsheet:
        return "xls";
    case kGDFileOther:
        return std::nullopt;
    default:
        ConsoleLog("%s Unrecognized format stored in file record (0x%x)", kLogTag, unsigned(type));
        return "txt";
    }
}

StoreErrorPtr PlainError(const char* domain, int64_t code, std::string text) {
    auto e = std::make_shared<StoreError>();
    e->domain = domain;
    e->code = code;
    e->description = std::move(text);
    return e;
}

// The prefix alone is 8 characters, so the length test demands something after it.
bool ValidAddress(const std::string& url) {
    return url.rfind("https://", 0) == 0 && url.size() > 8 &&
           url.find_first_of(" \r\n\t") == std::string::npos;
}

} // namespace

// True only for a single download the user asked for; while a synchronisation runs the answer is
// false, whatever m_download holds.
bool GDSqlDatabase::isDownloadInProgress() const {
    return !isSyncInProgress() && m_download.request != nullptr;
}

void GDSqlDatabase::downloadFile(const GDFileRef& fileRef, GDDatabaseDelegate* delegate) {
    downloadFile(fileRef, FormatOfType(fileRef ? fileRef->type : kGDFileOther), delegate);
}

void GDSqlDatabase::downloadFile(const GDFileRef& fileRef, const std::optional<std::string>& format,
                                 GDDatabaseDelegate* delegate) {
    m_delegate = delegate;
    m_download.delegate = delegate;
    // The cast gives null for a null reference as well as for an object of another class, so both
    // end in the same error to the delegate.
    GDFileRecordRef file = std::dynamic_pointer_cast<GDFileRecord>(fileRef);
    if (!file || !file->account) {
        if (delegate != nullptr) {
            delegate->databaseDidFinishDownloadingFile(
                *this, PlainError("NSCocoaErrorDomain", 4, "The document is not in the store."));
        }
        return;
    }
    startDownload(file, format, false);
}

void GDSqlDatabase::cancelDownloadInProgress() {
    if (!m_download.request) {
        return;
    }
    m_download.request->Cancel();
    m_download.request = nullptr;
    // The delegate is taken out and the fields are cleared before it is called, so a delegate that
    // starts another download from the callback does not have the new state wiped. A null error is
    // what it gets for a cancellation.
    GDDatabaseDelegate* delegate = m_download.delegate;
    m_download.delegate = nullptr;
    m_delegate = nullptr;
    if (delegate != nullptr) {
        delegate->databaseDidFinishDownloadingFile(*this, nullptr);
    }
}

// Makes sure of a signed-in service before the fetch. A cached one goes straight to fetchFile; a
// new one is held as the current request while it signs in and is stored for reuse only on
// success. The batch flag selects whether m_run or m_download supplies the delegate and holds the
// request.
void GDSqlDatabase::startDownload(const GDFileRecordRef& file, std::optional<std::string> format,
                                  bool batch) {
    const bool spreadsheet = file->type == kGDFileSpreadsheet;
    bool cached = false;
    auto svc = service(*file->account, spreadsheet, &cached);
    if (cached) {
        fetchFile(file, format, batch);
        return;
    }
    GDDatabaseDelegate* delegate = batch ? m_run.delegate : m_download.delegate;
    if (delegate != nullptr) {
        delegate->databaseFileDownloadProgress(*this, "Authenticating user...");
    }
    ++m_signIns;
    // The run number is taken now and compared in the callback, because an answer that arrives
    // after its run has ended or been replaced must not touch the state of a later run.
    const uint64_t run = m_runNumber;
    if (batch) {
        m_run.request = svc;
    } else {
        m_download.request = svc;
    }
    svc->SignIn([this, run, batch, file, format, svc, spreadsheet](const StoreErrorPtr& error) {
        if (batch && (run != m_runNumber || !m_run.account)) {
            return;
        }
        (batch ? m_run.request : m_download.request) = nullptr;
        if (error) {
            if (batch) {
                syncFinished(error);
            } else {
                GDDatabaseDelegate* d = m_download.delegate;
                if (d != nullptr) {
                    d->databaseDidFinishDownloadingFile(*this, error);
                }
            }
            return;
        }
        (spreadsheet ? m_spreadsheetAccountServices : m_accountServices)[file->account->username] =
            svc;
        // The service has to be stored before this call, since fetchFile asks service() for it
        // again.
        fetchFile(file, format, batch);
    });
}

void GDSqlDatabase::fetchFile(const GDFileRecordRef& file, std::optional<std::string> format,
                              bool batch) {
    const bool spreadsheet = file->type == kGDFileSpreadsheet;
    bool cached = false;
    auto svc = service(*file->account, spreadsheet, &cached);
    const std::string shownFormat = format.value_or("(null)");
    if (!ValidAddress(file->contentURI)) {
        // Nothing to fetch from: the mark goes, so that no run waits on it again.
        StoreErrorPtr error = PlainError(kUrlLoadingErrorDomain, -1000,
                                         "The document has no address to download it from.");
        // A batch run passes over the document and goes on, and only a failing save ends it. A
        // single download hands the error to its delegate.
        if (batch) {
            log("File " + Q(file->title) + " has no download address; pending download dropped");
            file->downloadPending = false;
            if (StoreErrorPtr saveError = save()) {
                syncFinished(saveError);
                return;
            }
            schedule(&GDSqlDatabase::processPendingDownloads);
        } else {
            makeLog(*file->account)
                ->logMessage("Failed to download file " + Q(file->title) + " with error:");
            if (m_download.delegate != nullptr) {
                m_download.delegate->databaseDidFinishDownloadingFile(*this, error);
            }
        }
        return;
    }
    std::string url = file->contentURI;
    // Without a format the address is used unchanged; with "doc", both exportFormat=doc and
    // format=doc are added.
    if (format) {
        url = GDocsService::AddQuery(url, "exportFormat", *format);
        url = GDocsService::AddQuery(url, "format", *format);
    }
    GDDatabaseDelegate* delegate = batch ? m_run.delegate : m_download.delegate;
    if (delegate != nullptr) {
        delegate->databaseFileDownloadProgress(*this, "Downloading " + Q(file->title) + "...");
    }
    if (batch) {
        log("Downloading file " + Q(file->title) + " with format " + Q(shownFormat));
        m_run.request = svc;
    } else {
        makeLog(*file->account)
            ->logMessage("Downloading single file " + Q(file->title) + " with format " +
                         Q(shownFormat));
        m_download.request = svc;
    }
    const uint64_t run = m_runNumber;
    // A reused service may still hold the progress callback of an earlier upload, and the empty
    // one keeps this fetch from reporting through it.
    svc->SetUploadProgress({});
    svc->FetchSigned(url, [this, run, file, format, batch](const StoreErrorPtr& error,
                                                           const std::string& bytes) {
        if (batch && (run != m_runNumber || !m_run.account)) {
            return;
        }
        (batch ? m_run.request : m_download.request) = nullptr;
        fileFetched(file, format, batch, error, bytes);
    });
}

// Names the fetched document, writes it into its content folder, records the place and trims the
// cache. In a batch an error ends the run and success schedules the next pending document; a
// single download reports to its delegate either way.
void GDSqlDatabase::fileFetched(const GDFileRecordRef& file,
                                const std::optional<std::string>& format, bool batch,
                                const StoreErrorPtr& fetchError, const std::string& bytes) {
    if (fetchError) {
        if (batch) {
            syncFinished(fetchError);
            return;
        }
        auto logger = makeLog(*file->account);
        logger->logMessage("Failed to download file " + Q(file->title) + " with error:");
        logger->logError(*fetchError);
        if (fetchError->Is(kHttpStatusErrorDomain)) {
            // A 403 drops the cached services, so that the next download signs in anew. A 404
            // means that the server no longer has the document, so its record is deleted.
            if (fetchError->code == 403) {
                clearServicesCache();
            } else if (fetchError->code == 404) {
                deleteItem(file);
                (void)save();
            }
        }
        GDDatabaseDelegate* d = m_download.delegate;
        if (d != nullptr) {
            d->databaseDidFinishDownloadingFile(*this, fetchError);
        }
        return;
    }
    StoreErrorPtr error;
    std::string name;
    if (format) {
        // The extension is added unless the title already ends in exactly this one: "Report"
        // becomes "Report.doc", "Report.doc" stays, and "plan.v2" becomes "plan.v2.doc".
        name = Extension(file->title) == *format ? file->title : file->title + "." + *format;
    } else {
        std::string ext = m_services.files->ExtensionForMimeType(file->mime);
        name = ext.empty() || Extension(file->title) == ext ? file->title : file->title + "." + ext;
    }
    const std::string folder = contentFolder(*file->account, file->contentId);
    const std::string path = folder + "/" + CSCacheName(name);
    std::error_code ec;
    // The error code is not read here: without the folder the write below fails and supplies the
    // reason.
    fs::create_directories(folder, ec);
    if (!pathIsInAccount(*file->account, path)) {
        error = PlainError("NSCocoaErrorDomain", 4, "The download's place is outside its account.");
    } else if (ResultCode rc = WriteWholeFile(
                   path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
        // The reason in words: a full disk above all is the user's to mend.
        const ResultCodeName* named = FindResultCodeName(rc);
        const std::string reason = rc == kErrFileDiskFull ? std::string("the disk is full")
                                   : named != nullptr     ? std::string(named->words)
                                                          : std::string("the cause is not known");
        error = PlainError("NSCocoaErrorDomain", int64_t(rc),
                           "The downloaded document \"" + name + "\"" +
                               " could not be written: " + reason + ".");
    } else {
        // The place is recorded and the pending mark cleared only once the bytes are written, and
        // one save stores both. After a failed write the record is unchanged.
        file->localFilePath = m_services.files->RelativePathFromAbsolutePath(path);
        file->downloadPending = false;
        error = save();
    }
    // Trimming waits for a successful save; an error it meets becomes the outcome of the whole
    // download.
    if (!error) {
        trimCache(file->account, *file, &error);
    }
    if (batch) {
        if (error) {
            syncFinished(error);
        } else {
            schedule(&GDSqlDatabase::processPendingDownloads);
        }
        return;
    }
    makeLog(*file->account)
        ->logMessage("Successfully downloaded file " + Q(file->title) + " with format " +
                     Q(format.value_or("(null)")));
    GDDatabaseDelegate* d = m_download.delegate;
    if (d != nullptr) {
        d->databaseDidFinishDownloadingFile(*this, error);
    }
}

// Removes cached copies in the order of files() until the account's total is below its limit or
// the list ends. maxCacheSize counts units of 1048576 bytes and a negative value counts as 0, so
// 50 allows 52428800 bytes.
void GDSqlDatabase::trimCache(const GDAccountRecordRef& account, const GDFileRecord& keep,
                              StoreErrorPtr* error) {
    const uint64_t limit = uint64_t(std::max<int64_t>(account->maxCacheSize, 0)) * 1048576;
    uint64_t total = accountCachedFileSize(*account);
    if (total <= limit) {
        return;
    }
    for (const auto& f : files(*account)) {
        // Unsent edits and documents never sent exist only in the local copy, and the document
        // just downloaded must survive its own trimming. None of these is removed, so the total
        // can stay above the limit.
        if (!f->localFilePath || f->hasEdits || f->neverBeenSynced || f.get() == &keep) {
            continue;
        }
        // The size has to be read before the copy is removed; min keeps the unsigned total from
        // wrapping below zero.
        uint64_t size = fileSize(*f);
        total -= std::min(total, size);
        removeCachedCopy(*f);
        // Each removal is saved at once; a failed save is passed to the caller but does not stop
        // the loop.
        if (StoreErrorPtr e = save()) {
            *error = e;
        }
        if (total < limit) {
            break;
        }
    }
}
