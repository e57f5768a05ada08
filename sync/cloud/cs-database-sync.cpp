// The synchronisation run: marking, listing, the sweep of what the server no longer has, the
// update, upload and download queues, the end of a run, and documents saved into the cache.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "appbase/file-utils.h"
#include "appbase/viewer-lists.h"
#include "sync/cloud/cs-database-imp.h"
#include "sync/cloud/cs-database.h"
#include "sync/cloud/cs-logger.h"

namespace {

// Steps of a run are posted with this pause instead of being called directly, so control goes back
// to the scheduler between files and the call stack does not grow with the length of a queue.
constexpr int64_t kRunStepDelayMs = 10;
// Key in refreshedFolders for the account's top level, where a file has no parent folder whose
// item id could serve.
constexpr char kRootKey[] = "ROOT";
constexpr int64_t kLogCutBytes = 150000;
// Twice kLogCutBytes. It is handed to the log at the start of a run, while the cut to kLogCutBytes
// is asked for at the start and again at the end.
constexpr int64_t kLogThreshold = 300000;

bool CannotSync(const CSFile& file) {
    // Files refused as too large stay out of the send queues until the mark is cleared.
    return file.lastError == kCSErrorFileTooLarge;
}

} // namespace

// An injected clock wins over the system's; makeLog passes the same clock to the log, so record
// dates and log times agree.
FileDate CSSqlDatabase::now() const {
    return m_services.clock ? m_services.clock() : std::chrono::system_clock::now();
}

// An account without a base path gets a logger with an empty path. Otherwise the base path must
// end in "/files", because that many characters are cut off its end unchecked: "/d/a1/files" gives
// the folder "/d/a1".
std::unique_ptr<CSLogger> CSSqlDatabase::makeLog(const CSAccount& account) const {
    std::string base = m_utils->baseFilePathForAccount(account);
    std::string path;
    if (!base.empty()) {
        // The account's folder holds the log beside the "files" tree.
        std::string folder = base.substr(0, base.size() - std::strlen("/files"));
        path = folder + "/" + kCSLogFilename;
        // A new account's folder is made by its first listing, after the run's first entries:
        // made here, so that the first run is logged like every other.
        std::error_code ec;
        // The error_code form does not throw when the folder cannot be made; the logger is
        // constructed either way.
        std::filesystem::create_directories(folder, ec);
    }
    return std::make_unique<CSLogger>(path, m_services.clock, m_services.redact);
}

// Writes into the open log when the account is the one being synchronised, so that its entries
// stay in order with the run's own. For another account, or between runs, a logger is made for
// this one call and dropped on return.
void CSSqlDatabase::logOnce(const CSAccountRef& account,
                            const std::function<void(CSLogger&)>& write) {
    if (m_run.account == account && m_run.log) {
        write(*m_run.log);
        return;
    }
    std::unique_ptr<CSLogger> log = makeLog(*account);
    write(*log);
}

// To be called only while a run is on: syncFinished drops the log, and there is no null check
// here.
CSLogger& CSSqlDatabase::runLog() {
    return *m_run.log;
}

// Gives one provider per account, made on first use and owned by the cache, so the caller must not
// delete the pointer or hold it past clearDataProviderCache or deleteAccount. Null means that
// there is no factory or that it made nothing; that outcome is not cached, so the next call asks
// again.
CSDataProvider* CSSqlDatabase::providerFor(const CSAccountRef& account) {
    // Type and username together, such as "3::ann", since one username may exist under two types.
    // deleteAccount builds the same key by hand, so both must change together.
    std::string key = std::to_string(account->type) + "::" + account->username;
    auto hit = m_cachedDataProviders.find(key);
    if (hit != m_cachedDataProviders.end()) {
        return hit->second.get();
    }
    if (m_services.providers == nullptr) {
        return nullptr;
    }
    std::unique_ptr<CSDataProvider> made = m_services.providers->dataProviderForAccount(account);
    if (!made) {
        return nullptr;
    }
    CSDataProvider* provider = made.get();
    m_cachedDataProviders.emplace(key, std::move(made));
    return provider;
}

// Takes the idle providers out of the cache but does not destroy them yet. syncFinished calls this
// after an error, often from inside a provider's own callback and with m_run.provider already
// cleared; destroying the provider at once would return into a freed object. The scheduled task
// destroys it once that call has unwound.
void CSSqlDatabase::clearDataProviderCache() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A provider with an operation in flight is kept until that operation ends.
    for (auto it = m_cachedDataProviders.begin(); it != m_cachedDataProviders.end();) {
        if (it->second.get() == m_run.provider || it->second.get() == m_download.provider) {
            ++it;
        } else {
            it->second->setDelegate(nullptr);
            m_retiredProviders.push_back(std::move(it->second));
            it = m_cachedDataProviders.erase(it);
        }
    }
    // One task serves the whole list: a second call before it runs only adds to
    // m_retiredProviders.
    if (!m_retiredProviders.empty() && m_retireTask == IScheduler::kNoTask) {
        m_retireTask = m_services.scheduler->After(0, [this] {
            m_retireTask = IScheduler::kNoTask;
            m_retiredProviders.clear();
        });
    }
}

// Keeps at most one step waiting: a new step replaces the one before it. The run number is
// captured by value, so that the task can tell later whether its run is still the current one.
void CSSqlDatabase::schedule(void (CSSqlDatabase::*step)()) {
    uint64_t run = m_runNumber;
    if (m_run.pending != IScheduler::kNoTask) {
        m_services.scheduler->Cancel(m_run.pending);
    }
    // The task id is cleared before the step runs, because the step usually schedules its
    // successor and would otherwise try to cancel a task that has already fired.
    m_run.pending = m_services.scheduler->After(kRunStepDelayMs, [this, run, step] {
        m_run.pending = IScheduler::kNoTask;
        // A step of a run that ended or was replaced does nothing.
        if (run != m_runNumber || !m_run.account) {
            return;
        }
        (this->*step)();
    });
}

// False as soon as a run has ended, since syncFinished clears the account and the provider. Two
// runs of one account in a row can share a cached provider, so callbacks that end an operation
// compare m_run.awaiting as well.
bool CSSqlDatabase::fromCurrentRun(const CSDataProvider& provider) const {
    return m_run.account != nullptr && m_run.provider == &provider;
}

// --- Starting, cancelling ----------------------------------------------------------------

void CSSqlDatabase::syncAccount(const CSAccountRef& account, const CSFolderRef& folder,
                                CSDatabaseDelegate* delegate) {
    // With fullForm false, a null folder stands for the top level alone, not for the whole
    // account.
    startRun(account, folder, false, delegate);
}

void CSSqlDatabase::syncAccount(const CSAccountRef& account, CSDatabaseDelegate* delegate) {
    startRun(account, nullptr, true, delegate);
}

// Sets the flag and passes the wish on to the provider; it does not itself end the run. The run
// ends in a provider callback or when the next queue step sees the flag. The provider may also
// call back before cancel() returns, so callers look at m_run.account again afterwards.
void CSSqlDatabase::cancelSyncInProgress() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_run.account) {
        return;
    }
    m_run.cancelled = true;
    if (m_run.provider != nullptr) {
        m_run.provider->cancel();
    }
}

// Ends whatever is going on, resets the state of the run, marks the records that the server has to
// confirm and asks for the first listing. From there the callbacks and schedule() carry the run
// on: sweep, updates, uploads, downloads, syncFinished.
void CSSqlDatabase::startRun(const CSAccountRef& account, const CSFolderRef& folder, bool fullForm,
                             CSDatabaseDelegate* delegate) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_run.account) {
        cancelSyncInProgress();
        // A provider that had nothing in flight ends nothing by itself: the old run ends here,
        // and whatever of it comes later is dropped by its run number.
        if (m_run.account) {
            syncFinished(nullptr);
        }
    }
    if (isDownloadInProgress()) {
        cancelDownloadInProgress();
    }
    // Raised before the new state is filled in, so that a step still scheduled by an earlier run
    // no longer matches and does nothing.
    ++m_runNumber;
    m_run.cancelled = false;
    m_run.delegate = delegate;
    if (delegate != nullptr) {
        delegate->databaseSyncUpdate(*this, "Synchronizing with server...", -1);
    }
    // Null for a full run and also for a run on the top level alone; in both cases
    // dataProviderRefreshed records the root key as listed.
    m_run.folder = fullForm ? nullptr : folder;
    m_run.account = account;
    m_run.log = makeLog(*account);
    m_run.refreshedFolders.clear();
    m_run.conflictFiles.clear();
    m_run.permissionFiles.clear();
    m_run.fileSizeLimitFiles.clear();
    m_run.unreadableFiles.clear();
    m_run.renamedForClash.clear();
    m_run.log->truncateToLast(kLogCutBytes);
    m_run.log->setDoubleMaxThreshold(kLogThreshold);
    m_run.log->logMessage(std::string(55, '-'));
    if (fullForm) {
        m_run.log->logMessage("Starting sync with (" + std::to_string(account->type) +
                              ") account " + CSQuoted(account->username) + "...");
    } else {
        m_run.log->logMessage("Starting folder (" + (folder ? folder->name : "(null)") +
                              ") sync with (" + std::to_string(account->type) + ") account " +
                              CSQuoted(account->username) + "...");
    }
    m_run.provider = providerFor(account);
    // Goes through syncFinished like any other failure, so that the log is closed and the delegate
    // told. This works only because account and log are set by now: without an account
    // syncFinished returns at once.
    if (m_run.provider == nullptr) {
        syncFinished(CSMakeError(kCSErrorConnectionFailed, "No provider serves accounts of type " +
                                                               std::to_string(account->type) +
                                                               "."));
        return;
    }

    // Marking: what the listing confirms loses its mark; what keeps it is swept.
    StoreCondition synced{StoreAttribute::kNeverBeenSynced, StoreComparison::kNotEqual,
                          StoreValue::Bool(true)};
    // Records that were never synchronised stay unmarked in both forms. The server cannot know
    // them, and a mark that no listing could clear would hand them to the sweep.
    if (fullForm) {
        setTouched(*account, StoreQuery({synced}), true);
    } else {
        std::optional<std::string> parentId;
        if (folder) {
            parentId = folder->itemId;
        }
        // Only the direct children are marked, since a folder listing confirms nothing deeper.
        setTouched(*account, StoreQuery::ParentIs(parentId).And(StoreQuery({synced})), true);
        if (folder) {
            // The query matched the children, not the folder. Its own mark is cleared when the
            // listing succeeds and stays when the server no longer has the folder, which is how
            // sweep() comes to remove it.
            folder->touched = true;
        }
    }

    m_run.provider->setDelegate(this);
    // Set before the provider is called, because it may answer before the call returns, and
    // dataProviderRefreshed drops an answer that nothing is waiting for.
    m_run.awaiting = Run::Awaiting::kRefresh;
    if (fullForm) {
        m_run.provider->refresh();
    } else {
        // refreshFolder can end this run, or lead to another one, before it returns. The message
        // is sent only if the run that asked is still the current one.
        uint64_t run = m_runNumber;
        m_run.provider->refreshFolder(folder);
        if (run == m_runNumber && m_run.account && m_run.delegate != nullptr) {
            m_run.delegate->databaseSyncUpdate(
                *this,
                "Refreshing folder " + CSQuoted(folder ? folder->name : "Root Folder") + "...", -1);
        }
    }
}

void CSSqlDatabase::dataProviderRefreshingFolder(CSDataProvider& provider,
                                                 const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Progress only: no state changes here. The -1 takes the place of the percentage that
    // dataProviderUploaded passes.
    if (fromCurrentRun(provider) && m_run.delegate != nullptr) {
        m_run.delegate->databaseSyncUpdate(*this, "Refreshing folder " + CSQuoted(name) + "...",
                                           -1);
    }
}

// --- End of a listing and the sweep --------------------------------------------------------

void CSSqlDatabase::dataProviderRefreshed(CSDataProvider& provider, const StoreErrorPtr& error,
                                          bool cancelled) {
    // Ends the first listing of a run and also the single-folder listings that the two send queues
    // ask for. Each successful one leads through sweep() back to the update queue.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!fromCurrentRun(provider) || m_run.awaiting != Run::Awaiting::kRefresh) {
        return;
    }
    m_run.awaiting = Run::Awaiting::kNothing;
    // A folder missing on the server is a finding, not a failure: the run goes on and the folder
    // keeps its mark for the sweep. This holds only when a single folder was listed and the
    // listing was not cancelled.
    bool folderGone = m_run.folder && error && error->Is(kCSErrorDomain) &&
                      error->code == kCSErrorItemNoLongerOnServer && !cancelled;
    if ((error && !folderGone) || cancelled || m_run.cancelled) {
        // Nothing is swept after a failed or cancelled listing.
        m_records->forEachObject(*m_run.account,
                                 [](Impl::ObjectEntry& entry) { entry.object->touched = false; });
        (void)save();
        // A cancellation without an error is reported as a null error; an error that came with it
        // is passed on.
        syncFinished(cancelled && !error ? nullptr : error);
        return;
    }
    if (m_run.folder) {
        if (!folderGone) {
            m_run.folder->touched = false;
        }
        // Noted even when the folder is gone, as its state on the server is now known. The send
        // queues look here by the item id of a file's parent.
        m_run.refreshedFolders[m_run.folder->itemId] = m_run.folder;
    } else {
        // A full listing notes only the root key at this point. A file in a subfolder whose id is
        // not in the map has that folder listed before it is sent.
        m_run.refreshedFolders[kRootKey] = nullptr;
    }
    m_run.folder = nullptr;
    sweep();
}

// Rescues what exists only on this device, then deletes the folder's cached tree, then its
// records. An error during the rescue returns before anything is deleted. The caller saves.
StoreErrorPtr CSSqlDatabase::sweepFolder(const CSFolderRef& folder) {
    // Files anywhere below a folder about to go that hold the device's only copy of something
    // (edits, or a file never sent) are copied to the account's root first.
    std::vector<CSFileRef> keep;
    // The files are gathered first and handled after the walk, so that nothing done for one of
    // them changes the records while they are being walked.
    m_records->forEachObject(*m_run.account, [&](Impl::ObjectEntry& entry) {
        auto file = std::dynamic_pointer_cast<CSFile>(entry.object);
        // A conflict copy marks its original for download: a local file copied already.
        if (!file || !(file->hasEdits || (file->neverBeenSynced && !file->downloadRequested))) {
            return;
        }
        // Climbs from the file towards the root until it meets the folder: a file two levels below
        // it is found on the second step. The depth limit ends the climb even if parents form a
        // loop.
        int depth = 0;
        for (const CSFolder* up = file->parent.get();
             up != nullptr && ++depth <= kMaxStoreFolderDepth; up = up->parent.get()) {
            if (up == folder.get()) {
                keep.push_back(file);
                break;
            }
        }
    });
    for (const CSFileRef& file : keep) {
        if (StoreErrorPtr error = handleConflictFile(file, true)) {
            return error;
        }
    }
    std::string path;
    // cachePath returns an error or null, so the negation means that a path was found. Without
    // this test remove_all could run on a path that was never filled in.
    if (!cachePath(*folder, &path)) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    deleteObject(folder);
    return nullptr;
}

// Acts on the records still marked after a listing. Files come before folders, so that edits are
// copied while the folder is still there; one save at the end covers the whole sweep, and then the
// queues start.
void CSSqlDatabase::sweep() {
    CSAccountRef account = m_run.account;
    std::vector<CSFolderRef> touchedFolders;
    m_records->forEachObject(*account, [&](Impl::ObjectEntry& entry) {
        if (entry.object->IsFolder() && entry.object->touched) {
            touchedFolders.push_back(std::static_pointer_cast<CSFolder>(entry.object));
        }
    });
    // A folder gone from the server takes its direct children with it.
    Impl& r = *m_records;
    // Brings the children index up to date before childrenOf reads it.
    r.refreshIndexes();
    for (const CSFolderRef& folder : touchedFolders) {
        // Subfolders marked here are not in touchedFolders, which was filled earlier; they go when
        // sweepFolder deletes the folder above them. Each changed record is put into watched,
        // because stage() looks at no others and would leave the new mark unwritten.
        for (uint64_t seq : r.childrenOf(account.get(), folder.get())) {
            r.watched.insert(seq);
            r.objects.at(seq).object->touched = true;
        }
    }
    // Gathered after the children were marked, so that files of a vanished folder are included.
    std::vector<CSFileRef> touchedFiles;
    m_records->forEachObject(*account, [&](Impl::ObjectEntry& entry) {
        if (!entry.object->IsFolder() && entry.object->touched) {
            touchedFiles.push_back(std::static_pointer_cast<CSFile>(entry.object));
        }
    });
    StoreErrorPtr error;
    for (const CSFileRef& file : touchedFiles) {
        // Tells a file that vanished alone from one whose folder went too. In the second case a
        // conflict copy cannot stay beside the original, so true is passed on.
        bool parentGone = file->parent && file->parent->touched;
        // An edited file known to the server always gets a conflict copy. A file never sent can be
        // in this list through its vanished folder, since startRun does not mark it, and is copied
        // out for that reason.
        if (!file->neverBeenSynced && file->hasEdits) {
            error = handleConflictFile(file, parentGone);
        } else if (file->neverBeenSynced && parentGone) {
            error = handleConflictFile(file, true);
        }
        if (error) {
            break;
        }
        // The record of a file never sent is not deleted here; sweepFolder removes it together
        // with its folder.
        if (!file->neverBeenSynced) {
            std::string path;
            // The cached copy goes first, while the record that gives its path is still in the
            // store.
            if (!cachePath(*file, &path)) {
                std::remove(path.c_str());
            }
            deleteObject(file);
        }
    }
    if (!error) {
        for (const CSFolderRef& folder : touchedFolders) {
            if (m_records->entryOf(folder.get()) == nullptr) {
                continue; // went with a folder above it
            }
            if ((error = sweepFolder(folder))) {
                break;
            }
        }
    }
    if (!error) {
        error = save();
    }
    if (error) {
        syncFinished(error);
        return;
    }
    if (m_run.delegate != nullptr) {
        m_run.delegate->databaseSyncUpdate(*this, "Processing updates...", -1);
    }
    // Also reached when uploadNextFile asked for the listing: the update queue is looked at again
    // and passes on to the uploads once it is empty.
    schedule(&CSSqlDatabase::updateNextFile);
}

// --- Sending -------------------------------------------------------------------------------

void CSSqlDatabase::updateNextFile() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_run.cancelled) {
        syncFinished(nullptr);
        return;
    }
    // The queue is not a list but a search repeated for every file, so edits that appear during
    // the run are picked up too. A chosen file must therefore stop matching once it is dealt with,
    // by losing hasEdits, by its lastError or by being set aside; otherwise it would be chosen for
    // ever.
    CSFileRef next = m_records->firstQueued(*m_run.account, [this](const CSFile& file) {
        return file.hasEdits && !file.neverBeenSynced && !CannotSync(file) && !setAside(file);
    });
    if (!next) {
        schedule(&CSSqlDatabase::uploadNextFile);
        return;
    }
    std::string key = next->parent ? next->parent->itemId : kRootKey;
    // Does not loop: dataProviderRefreshed notes the folder as listed, so the same file passes
    // this test the next time.
    if (m_run.refreshedFolders.count(key) == 0) {
        // The file's folder was not listed in this run: list it first, so that a change on
        // the server (a clash) is known before the file is sent.
        m_run.folder = next->parent;
        m_run.awaiting = Run::Awaiting::kRefresh;
        m_run.provider->setDelegate(this);
        m_run.provider->refreshFolder(next->parent);
        return;
    }
    if (m_run.delegate != nullptr) {
        m_run.delegate->databaseSyncUpdate(*this, "Uploading file " + CSQuoted(next->name) + "...",
                                           -1);
    }
    // Looked at immediately before sending. A file set aside here no longer matches the search
    // above, so the next step moves on to another one.
    if (!sendableOrSetAside(next)) {
        schedule(&CSSqlDatabase::updateNextFile);
        return;
    }
    m_run.log->logMessage("Uploading updated version of file " + CSQuoted(next->name) +
                          "\nFile ID: " + CSQuoted(next->itemId));
    m_run.awaiting = Run::Awaiting::kUpdate;
    m_run.provider->setDelegate(this);
    m_run.provider->updateFile(next);
}

// The counterpart of updateNextFile for files the server has never had. It runs after the updates,
// so conflict copies made while those were sent are uploaded in the same run.
void CSSqlDatabase::uploadNextFile() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_run.cancelled) {
        syncFinished(nullptr);
        return;
    }
    CSFileRef next = m_records->firstQueued(*m_run.account, [this](const CSFile& file) {
        return file.hasEdits && file.neverBeenSynced && !CannotSync(file) && !setAside(file);
    });
    if (!next) {
        schedule(&CSSqlDatabase::downloadNextFile);
        return;
    }
    std::string key = next->parent ? next->parent->itemId : kRootKey;
    // The top level or folder must have been listed in this run, so that a file of the same name
    // on the server is known before the upload. The way back here leads through the sweep and the
    // update queue.
    if (m_run.refreshedFolders.count(key) == 0) {
        m_run.folder = next->parent;
        m_run.awaiting = Run::Awaiting::kRefresh;
        m_run.provider->setDelegate(this);
        m_run.provider->refreshFolder(next->parent);
        return;
    }
    if (m_run.delegate != nullptr) {
        m_run.delegate->databaseSyncUpdate(*this, "Uploading file " + CSQuoted(next->name) + "...",
                                           -1);
    }
    if (!sendableOrSetAside(next)) {
        schedule(&CSSqlDatabase::uploadNextFile);
        return;
    }
    m_run.log->logMessage("Uploading new file " + CSQuoted(next->name) +
                          "\nFile ID: " + CSQuoted(next->itemId));
    m_run.awaiting = Run::Awaiting::kUpload;
    m_run.provider->setDelegate(this);
    m_run.provider->uploadFile(next);
}

// A total of zero is refused because it is the divisor below. 512 of 2048 bytes are reported as
// 25; fractions are cut off.
void CSSqlDatabase::dataProviderUploaded(CSDataProvider& provider, uint64_t sent, uint64_t total,
                                         const CSFileRef& file) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!fromCurrentRun(provider) || m_run.delegate == nullptr || total == 0 || !file) {
        return;
    }
    m_run.delegate->databaseSyncUpdate(*this, "Uploading file " + CSQuoted(file->name) + "...",
                                       static_cast<int>(sent * 100 / total));
}

void CSSqlDatabase::dataProviderUploadedFile(CSDataProvider& provider, const CSFileRef& file,
                                             const StoreErrorPtr& error, bool cancelled) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!fromCurrentRun(provider) || m_run.awaiting != Run::Awaiting::kUpload) {
        return;
    }
    handleSendResult(file, error, cancelled, true);
}

void CSSqlDatabase::dataProviderUpdatedFile(CSDataProvider& provider, const CSFileRef& file,
                                            const StoreErrorPtr& error, bool cancelled) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A provider may end an upload as an update (it created the record, then sent the content).
    if (!fromCurrentRun(provider) ||
        (m_run.awaiting != Run::Awaiting::kUpdate && m_run.awaiting != Run::Awaiting::kUpload)) {
        return;
    }
    // Passing false makes the run continue with the update queue even if an upload was awaited;
    // that queue hands over to the uploads when nothing is left in it.
    handleSendResult(file, error, cancelled, false);
}

// Takes the outcome of one file and either schedules the next step or ends the run. Errors are
// looked at before the cancelled flag, so a refusal is still recorded on the file when both arrive
// together; the step scheduled after it then sees m_run.cancelled.
void CSSqlDatabase::handleSendResult(const CSFileRef& file, const StoreErrorPtr& error,
                                     bool cancelled, bool upload) {
    m_run.awaiting = Run::Awaiting::kNothing;
    if (error) {
        m_run.log->logMessage("Upload of file " + CSQuoted(file->name) + " failed with error:");
        m_run.log->logError(*error);
        // These two refusals concern one file and do not stop the run. A file that is too large
        // keeps hasEdits and is held back by CannotSync through its lastError.
        if (error->Is(kCSErrorDomain) &&
            (error->code == kCSErrorNoPermission || error->code == kCSErrorFileTooLarge)) {
            file->lastError = error->code;
            if (error->code == kCSErrorFileTooLarge) {
                m_run.fileSizeLimitFiles.push_back(file);
            } else {
                // Cleared for the rest of this run only, since the search would otherwise pick the
                // same file again. syncFinished sets it back for every file in permissionFiles.
                file->hasEdits = false;
                m_run.permissionFiles.push_back(file);
            }
            (void)save();
            schedule(&CSSqlDatabase::updateNextFile);
            return;
        }
        if (error->Is(kCSErrorDomain) && error->code == kCSErrorCachedCopyUnreadable) {
            // Nothing was sent: the edit stays queued for a later run and the others go on.
            m_run.unreadableFiles.push_back(file);
            schedule(upload ? &CSSqlDatabase::uploadNextFile : &CSSqlDatabase::updateNextFile);
            return;
        }
        // Done once per file and run. If the renamed file clashes again it is already in
        // renamedForClash, neither clash branch applies, and the run ends with the error.
        if (error->Is(kCSErrorDomain) && error->code == kCSErrorServerVersionChanged &&
            file->neverBeenSynced &&
            std::find(m_run.renamedForClash.begin(), m_run.renamedForClash.end(), file) ==
                m_run.renamedForClash.end()) {
            // A file of the same name appeared on the server after the listing: it stays, and
            // the device's file is sent under the next free numbered name. Its folder is listed
            // again first, so that the server's file is known before the run ends.
            m_run.log->logMessage("File " + CSQuoted(file->name) +
                                  " was created on the server meanwhile, keeping both...");
            m_run.renamedForClash.push_back(file);
            StoreErrorPtr failure = renameClashingNewFile(file);
            if (!failure) {
                failure = save();
            }
            if (failure) {
                syncFinished(failure);
                return;
            }
            m_run.refreshedFolders.erase(file->parent ? file->parent->itemId : kRootKey);
            schedule(&CSSqlDatabase::uploadNextFile);
            return;
        }
        if (error->Is(kCSErrorDomain) && error->code == kCSErrorServerVersionChanged &&
            !file->neverBeenSynced) {
            // The server's copy changed after the listing: the device's edit becomes a conflict
            // copy (sent later in the run) and the server's version is fetched.
            m_run.log->logMessage("File " + CSQuoted(file->name) +
                                  " changed on the server meanwhile, handling conflict...");
            // False, because the file's folder is not going away here, unlike in sweepFolder.
            StoreErrorPtr failure = handleConflictFile(file, false);
            if (!failure) {
                failure = save();
            }
            if (failure) {
                syncFinished(failure);
                return;
            }
            schedule(upload ? &CSSqlDatabase::uploadNextFile : &CSSqlDatabase::updateNextFile);
            return;
        }
        // Any other error ends the whole run. The file keeps hasEdits and is queued again by the
        // next one.
        syncFinished(error);
        return;
    }
    // Nothing on the record is changed, so the edit stays queued.
    if (cancelled) {
        syncFinished(nullptr);
        return;
    }
    // The server now holds the bytes sent: its size is the cached copy's, so that the next
    // listing does not take the new size for a change made on the server.
    std::string sentPath;
    struct stat sent {};
    // If the path or the file's status cannot be had, the size on the record stays as it was.
    if (!cachePath(*file, &sentPath) && ::stat(sentPath.c_str(), &sent) == 0) {
        file->size = static_cast<uint64_t>(sent.st_size);
    }
    if (upload) {
        m_run.log->logMessage("Successfully uploaded file " + CSQuoted(file->name));
        // From now on edits to this file belong to the update queue, and startRun marks it like
        // any other file known to the server.
        file->neverBeenSynced = false;
    } else {
        m_run.log->logMessage("Successfully updated file " + CSQuoted(file->name));
    }
    file->hasEdits = false;
    file->lastError = 0;
    // Saved after each file, so that a run broken off later does not send this one again.
    if (StoreErrorPtr saveError = save()) {
        syncFinished(saveError);
        return;
    }
    schedule(upload ? &CSSqlDatabase::uploadNextFile : &CSSqlDatabase::updateNextFile);
}

// Compares record identity, not ids. The list is emptied by startRun, so a file set aside gets
// another chance in the next run.
bool CSSqlDatabase::setAside(const CSFile& file) const {
    for (const CSFileRef& f : m_run.unreadableFiles) {
        if (f.get() == &file) {
            return true;
        }
    }
    return false;
}

// True only if the cached copy has a path and can be read. On false the file is already listed in
// unreadableFiles and keeps hasEdits; the caller has no more to do than schedule its queue again.
bool CSSqlDatabase::sendableOrSetAside(const CSFileRef& file) {
    std::string path;
    StoreErrorPtr failure = cachePath(*file, &path);
    if (!failure && CSCachedCopyReadable(path, nullptr)) {
        return true;
    }
    m_run.log->logMessage("The copy of file " + CSQuoted(file->name) +
                          " on this device cannot be read; its changes are kept for the next "
                          "sync.");
    if (failure) {
        m_run.log->logError(*failure);
    }
    m_run.unreadableFiles.push_back(file);
    return false;
}

// --- Downloads of a run and the end --------------------------------------------------------

void CSSqlDatabase::downloadNextFile() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_run.cancelled) {
        syncFinished(nullptr);
        return;
    }
    // The last queue of a run. It holds files marked for download, including originals whose edits
    // went into a conflict copy; when none is left the run has succeeded.
    CSFileRef next = m_records->firstQueued(
        *m_run.account, [](const CSFile& file) { return file.downloadRequested; });
    if (!next) {
        syncFinished(nullptr);
        return;
    }
    if (m_run.delegate != nullptr) {
        m_run.delegate->databaseSyncUpdate(*this,
                                           "Downloading file " + CSQuoted(next->name) + "...", -1);
    }
    m_run.log->logMessage("Downloading new version of file " + CSQuoted(next->name) +
                          "\nFile ID: " + CSQuoted(next->itemId));
    m_run.awaiting = Run::Awaiting::kDownload;
    // Both fields are reset before the provider is asked, so that a write error of an earlier
    // download cannot be taken for one of this file.
    m_download.file = next;
    m_download.writeError = nullptr;
    m_run.provider->setDelegate(this);
    m_run.provider->downloadFile(next);
}

// The single way out of a run, for success, failure and cancellation alike. A second call finds no
// account and does nothing, so callers need not know whether the run has ended already.
void CSSqlDatabase::syncFinished(const StoreErrorPtr& givenError) {
    CSAccountRef account = m_run.account;
    if (!account) {
        return;
    }
    StoreErrorPtr error = givenError;
    // Turns a run that otherwise succeeded into a failed one. An error given by the caller takes
    // precedence, and after a cancellation nothing is said about these files. One file gives "The
    // copy of ... its changes were not sent.", two give "The copies of ... their changes were not
    // sent."
    if (!error && !m_run.unreadableFiles.empty() && !m_run.cancelled) {
        // Everything else went through; what could not be read is said by name, so that the
        // person can mend it (its edit waits for the next run).
        std::string names;
        for (const CSFileRef& file : m_run.unreadableFiles) {
            names += (names.empty() ? "" : ", ") + CSQuoted(file->name);
        }
        const bool one = m_run.unreadableFiles.size() == 1;
        error = CSMakeError(kCSErrorCachedCopyUnreadable,
                            (one ? "The copy of " : "The copies of ") + names +
                                " on this device cannot be read; " +
                                (one ? "its changes were" : "their changes were") + " not sent.");
    }
    // Files refused for lack of permission keep their edits for the next run; saved now, so
    // that a run that ends here cannot lose the mark.
    for (const CSFileRef& file : m_run.permissionFiles) {
        file->hasEdits = true;
    }
    if (!m_run.permissionFiles.empty()) {
        // A failed save is only logged; it does not replace the error reported for the run.
        if (StoreErrorPtr saveError = save()) {
            m_run.log->logMessage("Error saving the edit marks of refused files:");
            m_run.log->logError(*saveError);
        }
    }
    // Stays null when there is nothing to tell about conflicts, permissions or sizes. Unreadable
    // files are not part of it, since they are named in the error.
    std::shared_ptr<CSSyncResults> results;
    if (!m_run.conflictFiles.empty() || !m_run.permissionFiles.empty() ||
        !m_run.fileSizeLimitFiles.empty()) {
        results = std::make_shared<CSSyncResults>();
        results->conflictFiles = m_run.conflictFiles;
        results->permissionFiles = m_run.permissionFiles;
        results->sizeFiles = m_run.fileSizeLimitFiles;
    }
    if (error) {
        m_run.log->logMessage("Sync of account type (" + std::to_string(account->type) +
                              ") username " + account->username + " failed:");
        m_run.log->logError(*error);
    } else {
        m_run.log->logMessage(std::string("Sync finished successfully, cancelled = ") +
                              (m_run.cancelled ? "YES" : "NO"));
    }
    // Copied before the fields are cleared, because the call at the end comes after the reset.
    CSDatabaseDelegate* delegate = m_run.delegate;
    uint64_t run = m_runNumber;
    m_run.log->truncateToLast(kLogCutBytes);
    m_run.log.reset();
    // With the account and provider gone, steps still waiting and late callbacks of this run are
    // recognised as such and dropped.
    m_run.account = nullptr;
    m_run.folder = nullptr;
    m_run.provider = nullptr;
    m_run.delegate = nullptr;
    m_run.awaiting = Run::Awaiting::kNothing;
    if (m_run.pending != IScheduler::kNoTask) {
        m_services.scheduler->Cancel(m_run.pending);
        m_run.pending = IScheduler::kNoTask;
    }
    // After an error the next run starts with a newly made provider. m_run.provider is null by
    // now, so the provider of this run is retired too, unless a separate download is using it.
    if (error) {
        clearDataProviderCache();
    }
    // Told last, so that a delegate that starts the next run from here starts it cleanly.
    if (delegate != nullptr) {
        delegate->databaseSyncedWithError(*this, error, results);
    }
    (void)run;
}

// --- Documents saved into the cache ------------------------------------------------------

void CSSqlDatabase::fileWasSaved(const std::string& path) {
    // Reached through the saved-file notification that Open subscribes to. A path outside every
    // account is ignored, a known file is marked as edited, and an unknown one gets a record of
    // its own.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CSUtils::ParsedPath parsed = m_utils->parsePath(path);
    if (!parsed.account) {
        return;
    }
    if (parsed.file) {
        parsed.file->hasEdits = true;
    } else {
        struct stat st {};
        // Directories, other special files and files already gone again get no record.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return;
        }
        auto file = std::make_shared<CSFile>();
        // The server has given no id yet, so a unique one is made up here.
        file->itemId = FileUtils::Uuid();
        file->name = std::filesystem::path(path).filename().string();
        file->creationDate = file->modifiedDate = now();
        file->parent = parsed.folder;
        file->permissions = 2;
        file->size = static_cast<uint64_t>(st.st_size);
        // Together these put the file into the queue of uploadNextFile. Without neverBeenSynced it
        // would be sent as an update of a file the server does not have.
        file->isDownloaded = file->hasEdits = file->neverBeenSynced = true;
        std::string ext = std::filesystem::path(file->name).extension().string();
        // extension() keeps the dot, while the lookup is given the bare ending: ".txt" becomes
        // "txt".
        if (!ext.empty()) {
            ext.erase(0, 1);
        }
        file->mime = m_services.files->MimeTypeOfExtension(ext);
        file->owner = ownerWithUsername(*parsed.account, parsed.account->username);
        // Only a document saved exactly where the record's path leads is recorded (a folder
        // the store does not know would put the record elsewhere).
        if (m_utils->absolutePathForObject(*parsed.account, *file) != path) {
            return;
        }
        insertObject(parsed.account, file);
    }
    m_utils->setShouldPromptToSync(true);
    // A notification has no caller to hand an error to, so it goes to the account's log. The
    // records keep their changes in memory, and a later save tries them again.
    if (StoreErrorPtr error = save()) {
        logOnce(parsed.account, [&](CSLogger& log) {
            log.logMessage("Error handling file saved at " + CSQuoted(path) + ":");
            log.logError(*error);
        });
    }
}
