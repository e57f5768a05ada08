// File contents: downloads (on demand and those of a run) streamed into a new file beside the
// cache path that replaces the old copy only when complete, the account's cache limit with
// its eviction, and emptying cache copies.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "appbase/preferences.h"
#include "core/safe-save.h"
#include "sync/cloud/cs-database-imp.h"
#include "sync/cloud/cs-database.h"
#include "sync/cloud/cs-logger.h"

namespace {

constexpr uint64_t kProgressStepBytes = 1024;
constexpr uint64_t kMegabyte = 1048576;

uint64_t SizeOnDisk(const std::string& path) {
    struct stat st {};
    // A symbolic link in the cache counts nothing: what it points at is not the cache's.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
               ? static_cast<uint64_t>(st.st_size)
               : 0;
}

bool MakePlaceholder(const std::string& path) {
    // Never through a symbolic link: a link left at the path would have its target emptied.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace

// An on-demand download takes over: a download or a run still going is ended first, since
// m_download holds the state of one transfer at a time. Later callbacks are matched to this
// download by comparing their provider with m_download.provider.
void CSSqlDatabase::downloadFile(const CSFileRef& file, CSDatabaseDelegate* delegate) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (isDownloadInProgress()) {
        cancelDownloadInProgress();
    } else if (isSyncInProgress()) {
        cancelSyncInProgress();
        // If the cancel did not already end the run, it is closed here, without an error, before
        // the provider is given new work.
        if (isSyncInProgress()) {
            syncFinished(nullptr);
        }
    }
    CSAccountRef account = file ? accountOf(*file) : nullptr;
    CSDataProvider* provider = account ? providerFor(account) : nullptr;
    if (provider == nullptr) {
        if (delegate != nullptr) {
            delegate->databaseDidFinishDownloadingFile(
                *this, CSMakeError(kCSErrorConnectionFailed, "No provider serves this file."));
        }
        return;
    }
    // Set before the provider starts, because its callbacks read all of this. A writeError left
    // from an earlier transfer would make dataProviderReceivedData refuse the first bytes.
    m_download.delegate = delegate;
    m_download.provider = provider;
    m_download.lastUpdate = 0;
    m_download.file = file;
    m_download.save.reset();
    m_download.writeError = nullptr;
    logOnce(account, [&](CSLogger& log) {
        log.logMessage(std::string(43, '-') + "\nAttempting to download file " +
                       CSQuoted(file->name) + "\nFile ID: " + CSQuoted(file->itemId));
    });
    if (delegate != nullptr) {
        delegate->databaseDownloadUpdate(*this, "Downloading " + CSQuoted(file->name) + "...", -1);
    }
    provider->setDelegate(this);
    provider->downloadFile(file);
}

void CSSqlDatabase::cancelDownloadInProgress() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_download.provider == nullptr) {
        return;
    }
    // The provider's last callback can re-enter this class during the cancel; the lock is
    // recursive, so that call passes on the same thread.
    m_download.provider->cancel();
    // The provider's final callback normally ended the download already.
    if (m_download.provider != nullptr) {
        if (m_download.save) {
            (void)m_download.save->Abort();
            m_download.save.reset();
        }
        m_download.provider = nullptr;
        m_download.delegate = nullptr;
        m_download.file = nullptr;
    }
}

void CSSqlDatabase::dataProviderDownloaded(CSDataProvider& provider, uint64_t received,
                                           uint64_t total, const CSFileRef& file) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    bool onDemand = m_download.provider == &provider;
    if ((!onDemand && !fromCurrentRun(provider)) || !file || total == 0 ||
        received < m_download.lastUpdate + kProgressStepBytes) {
        return;
    }
    // Multiplying first keeps the fraction until the division, which rounds down: 2047 of 2048
    // bytes gives 204700 / 2048 = 99, not 100.
    int percent = static_cast<int>(received * 100 / total);
    if (onDemand) {
        if (m_download.delegate != nullptr) {
            m_download.delegate->databaseDownloadUpdate(
                *this, "Downloading file " + CSQuoted(file->name) + "...", percent);
        }
    } else if (m_run.delegate != nullptr) {
        m_run.delegate->databaseDownloadUpdate(
            *this, "Downloading updated version of file " + CSQuoted(file->name) + "...", percent);
    }
}

// Opens the new copy when the first bytes arrive and appends each later chunk. A refusal makes the
// provider end the download without an error, so the reason is kept in writeError, where
// endDownload finds it.
bool CSSqlDatabase::dataProviderReceivedData(CSDataProvider& provider, const CSFileRef& file,
                                             std::string_view bytes) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    bool mine = m_download.provider == &provider ||
                (fromCurrentRun(provider) && m_run.awaiting == Run::Awaiting::kDownload);
    // After a failed write the later chunks are refused too; otherwise a new save would begin in
    // the middle of the content.
    if (!mine || file != m_download.file || m_download.writeError) {
        return false;
    }
    if (!m_download.save) {
        std::string path;
        if (StoreErrorPtr error = cachePath(*file, &path)) {
            m_download.writeError = error;
            return false;
        }
        m_download.save = std::make_unique<SafeSave>();
        m_download.save->UseIo(m_services.io);
        if (m_download.save->Begin(path.c_str()) != 0) {
            m_download.writeError = CSFileError(errno != 0 ? errno : EIO, path);
            m_download.save.reset();
            return false;
        }
    }
    // A chunk of 2.5 GiB goes as 1 GiB, 1 GiB and 0.5 GiB; cast whole, a size of 4 GiB or more
    // would lose its upper bits.
    while (!bytes.empty()) {
        // VFile writes take an unsigned count: large chunks go in pieces.
        unsigned piece = static_cast<unsigned>(std::min<size_t>(bytes.size(), 1u << 30));
        if (m_download.save->File()->Write(piece, bytes.data()) != 0) {
            m_download.writeError = CSFileError(errno != 0 ? errno : EIO, file->name);
            (void)m_download.save->Abort();
            m_download.save.reset();
            return false;
        }
        bytes.remove_prefix(piece);
    }
    return true;
}

void CSSqlDatabase::dataProviderDownloadedFile(CSDataProvider& provider, const CSFileRef& file,
                                               bool complete, const StoreErrorPtr& error) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    bool onDemand = m_download.provider == &provider;
    bool inRun =
        !onDemand && fromCurrentRun(provider) && m_run.awaiting == Run::Awaiting::kDownload;
    if (!onDemand && !inRun) {
        return;
    }
    if (inRun) {
        m_run.awaiting = Run::Awaiting::kNothing;
    }
    endDownload(file, complete, error);
}

// Settles the new copy, then the record, then tells the delegate or moves the run on. Whether the
// download was on demand is read first, as m_download.provider is cleared further down.
void CSSqlDatabase::endDownload(const CSFileRef& file, bool complete, const StoreErrorPtr& error) {
    bool onDemand = m_download.provider != nullptr;
    CSAccountRef account = file ? accountOf(*file) : nullptr;
    StoreErrorPtr report = error;
    std::unique_ptr<SafeSave> pending = std::move(m_download.save);
    StoreErrorPtr writeError = m_download.writeError;
    m_download.writeError = nullptr;
    m_download.file = nullptr;

    if (complete && !error && !writeError && account) {
        std::string path;
        writeError = cachePath(*file, &path);
        if (!writeError && !pending) {
            // An empty file: nothing was handed over, the new copy is still made safely.
            pending = std::make_unique<SafeSave>();
            pending->UseIo(m_services.io);
            if (pending->Begin(path.c_str()) != 0) {
                writeError = CSFileError(errno != 0 ? errno : EIO, path);
                pending.reset();
            }
        }
        // Until the commit succeeds the old copy stays at the path, so the record is marked as
        // downloaded only further down. Without a writeError, pending is set by now, even for an
        // empty file.
        if (!writeError && pending->Commit() != 0) {
            writeError = CSFileError(errno != 0 ? errno : EIO, path);
        }
        pending.reset();
    }
    if (pending) {
        (void)pending->Abort();
        pending.reset();
    }
    // An error from the server outranks one from the disk. A refused chunk arrives here looking
    // like a cancel, with neither complete nor error, and writeError is what tells the two apart.
    if (writeError && !error) {
        // The old copy stays and the record keeps its marks; the caller learns why.
        // The reason is said in words (a full disk above all), not left to the log.
        std::string reason = writeError->domain == "NSPOSIXErrorDomain"
                                 ? CSWriteFailureWords(static_cast<int>(writeError->code))
                                 : std::string("the cause is not known");
        report = CSMakeError(kCSErrorConnectionFailed,
                             "The downloaded file " + CSQuoted(file ? file->name : std::string()) +
                                 " could not be written: " + reason + ".",
                             writeError);
        if (account) {
            logOnce(account, [&](CSLogger& log) {
                log.logMessage("Failed to write downloaded file " + CSQuoted(file->name));
                log.logError(*report);
            });
        }
    } else if (complete && !error && account) {
        // Set before evictIfOverLimit, which counts only files marked as downloaded. Clearing
        // downloadRequested takes the file off the download queue, or a later run would be offered
        // it again.
        file->isDownloaded = true;
        file->downloadRequested = false;
        (void)save();
        logOnce(account, [&](CSLogger& log) {
            log.logMessage("Successfully downloaded file " + CSQuoted(file->name));
        });
        evictIfOverLimit(account, *file);
    } else if (error && account) {
        if (onDemand) {
            logOnce(account, [&](CSLogger& log) {
                log.logMessage("Failed to download file " + CSQuoted(file->name));
                log.logError(*error);
            });
        }
        // The server no longer has the item, so its record goes too. On demand the caller still
        // gets the error; in a run, other errors end the whole run below.
        if (error->Is(kCSErrorDomain) && error->code == kCSErrorItemNoLongerOnServer) {
            deleteObject(file);
            (void)save();
            if (!onDemand) {
                report = nullptr; // the run goes on with its next download
            }
        }
    }

    if (onDemand) {
        // The state is cleared before the call, so that the delegate may start another download
        // from within it without having that one's state wiped afterwards.
        CSDatabaseDelegate* delegate = m_download.delegate;
        m_download.delegate = nullptr;
        m_download.provider = nullptr;
        if (delegate != nullptr) {
            delegate->databaseDidFinishDownloadingFile(*this, report);
        }
        return;
    }
    if (report) {
        syncFinished(report);
        return;
    }
    schedule(&CSSqlDatabase::downloadNextFile);
}

// Adds up the sizes on disk of downloaded files that have been synced. Files never synced are left
// out, as evictIfOverLimit does not remove them; edited files count although they are not evicted
// either, so an eviction can end above the limit.
uint64_t CSSqlDatabase::accountCachedFileSize(const CSAccount& account) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    uint64_t total = 0;
    m_records->forEachObject(account, [&](Impl::ObjectEntry& entry) {
        auto file = std::dynamic_pointer_cast<CSFile>(entry.object);
        std::string path;
        if (file && file->isDownloaded && !file->neverBeenSynced && !cachePath(*file, &path)) {
            total += SizeOnDisk(path);
        }
    });
    return total;
}

void CSSqlDatabase::evictIfOverLimit(const CSAccountRef& account, const CSFile& keep) {
    uint64_t limit = static_cast<uint64_t>(std::max<int64_t>(account->maxCacheSize, 0)) * kMegabyte;
    uint64_t cached = accountCachedFileSize(*account);
    if (cached <= limit) {
        return;
    }
    std::vector<CSFileRef> candidates;
    // Candidates come in store order, not by last use, and are gathered first so that removals and
    // their saves run after the walk. Edited and never synced files are spared because the server
    // lacks their content, and the file just downloaded must not be evicted by its own arrival.
    m_records->forEachObject(*account, [&](Impl::ObjectEntry& entry) {
        auto file = std::dynamic_pointer_cast<CSFile>(entry.object);
        if (file && file->isDownloaded && !file->hasEdits && !file->neverBeenSynced &&
            file->itemId != keep.itemId) {
            candidates.push_back(file);
        }
    });
    for (const CSFileRef& file : candidates) {
        std::string path;
        if (!cachePath(*file, &path)) {
            uint64_t size = SizeOnDisk(path);
            cached = cached > size ? cached - size : 0;
        }
        removeCachedFile(file);
        // With a limit of 50 MB, 60 MB cached and candidates of 10, 5 and 20 MB, the first removal
        // leaves 50, which is not below the limit; the second leaves 45 and the loop stops.
        if (cached < limit) {
            break;
        }
    }
}

void CSSqlDatabase::removeCachedFile(const CSFileRef& file) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!file || !file->isDownloaded) {
        return;
    }
    std::string path;
    bool hasPath = !cachePath(*file, &path);
    if (hasPath) {
        std::remove(path.c_str());
        MakePlaceholder(path);
    }
    // The edits went with the copy; a file still marked hasEdits would stay queued for sending
    // with only an empty placeholder behind it.
    file->hasEdits = false;
    file->isDownloaded = false;
    file->lastError = 0;
    // A file never synced cannot be fetched again, so its record is deleted, and the placeholder
    // just made is removed with it.
    if (file->neverBeenSynced) {
        deleteObject(file);
        if (hasPath) {
            std::remove(path.c_str());
        }
    }
    if (hasPath && m_services.preferences != nullptr) {
        m_services.preferences->RemoveRecentDocumentByPath(path);
    }
    (void)save();
}

// Frees only copies that can be fetched again: files with unsent edits and files never synced are
// passed over.
void CSSqlDatabase::clearAccountCache(const CSAccountRef& account) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<CSFileRef> files;
    m_records->forEachObject(*account, [&](Impl::ObjectEntry& entry) {
        auto file = std::dynamic_pointer_cast<CSFile>(entry.object);
        if (file && file->isDownloaded && !file->neverBeenSynced && !file->hasEdits) {
            files.push_back(file);
        }
    });
    for (const CSFileRef& file : files) {
        std::string path;
        // The mark changes only once the copy is really gone. When the removal fails, even because
        // no file is there, the record stays as it was and the next file is tried.
        if (cachePath(*file, &path) || std::remove(path.c_str()) != 0) {
            continue;
        }
        file->isDownloaded = false;
        MakePlaceholder(path);
        (void)save();
    }
}
