/*
 * Keeps two stores' accounts and records in memory and plays their syncs and downloads from
 * scripts on a scheduler. A request takes the next script, or a default one, and goes to Start,
 * which cancels the run in progress and schedules the progress reports and the end. Finish then
 * applies the script's effects and calls the delegate, so results arrive as the scheduler moves on
 * and not inside the request. A store has one current run, shared by syncs and downloads. The
 * templates in fake_stores hold the logic both stores have in common, and the methods of each
 * store add its own record and delegate types.
 */
#include "fake-stores.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "appbase/file-utils.h"

namespace fake_stores {

// Copies `source` to `target`, making the target's folders; false when either fails.
bool CopyContent(const std::string& source, const std::string& target) {
    std::error_code ec;
    std::filesystem::path to(target);
    std::filesystem::create_directories(to.parent_path(), ec);
    // This call sets `ec` anew, so the answer is the copy's own. A folder that could not be made
    // still counts, because the copy then has nowhere to go.
    std::filesystem::copy_file(source, to, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

const char* ExtensionForType(int type) {
    switch (type) {
    case kGDFileWordProcessing:
        return ".doc";
    case kGDFilePdf:
        return ".pdf";
    case kGDFilePresentation:
        return ".ppt";
    case kGDFileSpreadsheet:
        return ".xls";
    // Other types give an empty string, so the result can be appended to a title without a check.
    default:
        return "";
    }
}

template <typename Records, typename Record>
bool IsUnder(const Record& record, const Records& ancestor) {
    // The walk starts at the parent, so a record is not under itself. A null ancestor gives false,
    // since the loop ends before it could compare with null.
    for (auto* p = record.parent.get(); p != nullptr; p = p->parent.get()) {
        if (p == ancestor) {
            return true;
        }
    }
    return false;
}

// The records of one account that match `query`; `attribute` reads a record's attribute.
template <typename Record, typename Attribute>
std::vector<std::shared_ptr<Record>>
MatchingRecords(const std::vector<std::shared_ptr<Record>>* records, const StoreQuery& query,
                Attribute attribute) {
    std::vector<std::shared_ptr<Record>> found;
    if (records != nullptr) {
        for (const auto& r : *records) {
            // The query asks for attributes through a callback, which lets one template serve both
            // stores' record types. Matches keep the order in which the records were added.
            if (query.Matches([&r, &attribute](StoreAttribute a) { return attribute(*r, a); })) {
                found.push_back(r);
            }
        }
    }
    return found;
}

// The folders (`Kind` a folder type) or the files among `records`.
template <typename Kind, typename Record>
std::vector<std::shared_ptr<Kind>>
RecordsOfKind(const std::vector<std::shared_ptr<Record>>& records, bool folders) {
    std::vector<std::shared_ptr<Kind>> found;
    for (const auto& r : records) {
        // The cast is unchecked and rests on IsFolder: `folders` must be true exactly when `Kind`
        // is the folder type.
        if (r->IsFolder() == folders) {
            found.push_back(std::static_pointer_cast<Kind>(r));
        }
    }
    return found;
}

// Removes `record` and, when it is a folder, every record below it.
template <typename Folder, typename Record>
void EraseRecordTree(std::vector<std::shared_ptr<Record>>& records,
                     const std::shared_ptr<Record>& record) {
    // Stays null for a file, which switches the search for descendants off.
    const Folder* folder = record->IsFolder() ? static_cast<const Folder*>(record.get()) : nullptr;
    // With folder A holding folder B, and B holding a file, erasing A removes all three, as the
    // file's parents lead through B to A. The walk uses the records' own parent references and not
    // the vector, so it works while elements are being moved. `record` must not refer to an
    // element of `records`, because remove_if overwrites those.
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const std::shared_ptr<Record>& r) {
                                     return r == record ||
                                            (folder != nullptr && IsUnder(*r, folder));
                                 }),
                  records.end());
}

// The next scripted run of its kind, or one that only reports `progress` and succeeds.
template <typename Script>
Script NextScript(std::vector<Script>& scripts, std::vector<FakeProgress> progress) {
    if (!scripts.empty()) {
        // Scripts are used up in the order they were queued, one for each request. Once the queue
        // is empty, requests fall back to the default.
        Script script = std::move(scripts.front());
        scripts.erase(scripts.begin());
        return script;
    }
    Script script;
    script.progress = std::move(progress);
    return script;
}

// Schedules a run's progress reports, then its end; `report` passes one report to the run's
// delegate, `finish` ends the run.
template <typename Run, typename Report, typename Finish>
void ScheduleRun(IScheduler& scheduler, const std::shared_ptr<Run>& run,
                 std::vector<IScheduler::TaskId>& allTasks, Report report, Finish finish) {
    int64_t at = 0;
    for (const FakeProgress& step : run->script.progress) {
        // Delays count from the step before, while the scheduler wants them from now, so they are
        // summed. Three steps of 10 ms report at 10, 20 and 30, and the end comes endDelayMs after
        // the last.
        at += step.delayMs;
        // A report holds the run weakly and does nothing once the run is gone or finished. The end
        // task below holds it strongly, which keeps the run alive until it has ended.
        std::weak_ptr<Run> weak = run;
        run->tasks.push_back(scheduler.After(at, [weak, step, report] {
            auto r = weak.lock();
            if (!r || r->finished || r->delegate == nullptr) {
                return;
            }
            report(*r, step);
        }));
    }
    at += run->script.endDelayMs;
    run->tasks.push_back(scheduler.After(at, [run, finish] { finish(run, false); }));
    // The store's destructor works through this list. Ids are not taken out when a task has run,
    // so Cancel is also called with ids of tasks that are already done.
    allTasks.insert(allTasks.end(), run->tasks.begin(), run->tasks.end());
}

// Marks a run finished and drops its pending reports; false when it had finished already.
template <typename Run>
bool EndRun(IScheduler& scheduler, std::shared_ptr<Run>& current, const std::shared_ptr<Run>& run) {
    // A run ends once. This check keeps a second end from applying the script or calling the
    // delegate again.
    if (run->finished) {
        return false;
    }
    run->finished = true;
    for (auto id : run->tasks) {
        scheduler.Cancel(id);
    }
    // After a cancel, `current` may be empty or already hold the next run, which must not be
    // cleared by the old one's end. Clearing it here, before the delegate is called, lets the
    // delegate start a new run without that counting as a cancel.
    if (current == run) {
        current.reset();
    }
    return true;
}

// Cancels the current run: its end comes on the scheduler's next turn, as a cancelled one.
template <typename Run, typename Finish>
void CancelCurrentRun(IScheduler& scheduler, std::shared_ptr<Run>& current, int& cancelCount,
                      std::vector<IScheduler::TaskId>& allTasks, Finish finish) {
    // With nothing running, the cancel is not counted and no delegate is called.
    if (!current) {
        return;
    }
    ++cancelCount;
    auto run = current;
    // The store is free at once, though the delegate hears of the end later. The run is not marked
    // finished here, because EndRun would then refuse the end scheduled below.
    current.reset();
    for (auto id : run->tasks) {
        scheduler.Cancel(id);
    }
    // The zero delay keeps the delegate from being called inside the cancel call. When Start
    // cancelled the run, the new run is already current by the time the old one's delegate hears
    // of it.
    run->tasks = {scheduler.After(0, [run, finish] { finish(run, true); })};
    allTasks.push_back(run->tasks.back());
}

} // namespace fake_stores

StoreErrorPtr MakeStoreError(const char* domain, int64_t code, std::string description,
                             int httpStatus, std::vector<std::string> serviceCodes,
                             StoreErrorPtr underlying) {
    auto error = std::make_shared<StoreError>();
    error->domain = domain;
    error->code = code;
    error->description = std::move(description);
    error->httpStatus = httpStatus;
    error->serviceErrorCodes = std::move(serviceCodes);
    error->underlying = std::move(underlying);
    return error;
}

// ---- The cloud store ----

FakeCloudStore::~FakeCloudStore() {
    // Pending tasks call back into this store, so none may stay on the scheduler. Their delegates
    // are not told. The scheduler must outlive the store.
    for (auto id : m_allTasks) {
        m_scheduler.Cancel(id);
    }
}

CSAccountRef FakeCloudStore::AddAccount(std::string username, int type) {
    auto account = std::make_shared<CSAccount>();
    account->username = std::move(username);
    account->type = type;
    m_accounts.push_back(account);
    // Indexing creates the empty record list, so Records finds an account that has nothing in it
    // yet.
    m_records[account.get()];
    return account;
}

void FakeCloudStore::RemoveAccount(const CSAccountRef& account) {
    // The lists are keyed by the account's address. Once the entry is gone, queries on the account
    // come back empty and AccountOf no longer finds its records.
    m_records.erase(account.get());
    m_accounts.erase(std::remove(m_accounts.begin(), m_accounts.end(), account), m_accounts.end());
}

CSFolderRef FakeCloudStore::AddFolder(const CSAccountRef& account, const CSFolderRef& parent,
                                      std::string name, std::string itemId) {
    auto folder = std::make_shared<CSFolder>();
    folder->name = std::move(name);
    // Files and folders draw from one counter, so generated ids do not repeat within the store. An
    // id given by the caller uses no number and is not compared with those in use.
    folder->itemId = itemId.empty() ? "f" + std::to_string(m_nextId++) : std::move(itemId);
    folder->parent = parent;
    m_records[account.get()].push_back(folder);
    return folder;
}

CSFileRef FakeCloudStore::AddFile(const CSAccountRef& account, const CSFolderRef& parent,
                                  std::string name, uint64_t size, std::string itemId) {
    auto file = std::make_shared<CSFile>();
    file->name = std::move(name);
    file->itemId = itemId.empty() ? "f" + std::to_string(m_nextId++) : std::move(itemId);
    file->parent = parent;
    file->size = size;
    m_records[account.get()].push_back(file);
    return file;
}

void FakeCloudStore::RemoveRecord(const CSAccountRef& account, const CSObjectRef& record) {
    auto* records = Records(*account);
    if (records == nullptr) {
        return;
    }
    fake_stores::EraseRecordTree<CSFolder>(*records, record);
}

void FakeCloudStore::SetContentSource(const CSFileRef& file, std::string sourcePath) {
    // Only the path is kept, under the file's address. The content is copied when a download
    // finishes, so the source must exist then; a second call replaces the path.
    m_sources[file.get()] = std::move(sourcePath);
}

std::vector<CSObjectRef>* FakeCloudStore::Records(const CSAccount& account) {
    auto hit = m_records.find(&account);
    return hit != m_records.end() ? &hit->second : nullptr;
}

// Compares addresses and not ids, so records with the same id in two accounts are told apart. A
// record that was removed belongs to no account and gives null.
const CSAccount* FakeCloudStore::AccountOf(const CSObject& record) const {
    for (const auto& [account, records] : m_records) {
        for (const auto& r : records) {
            if (r.get() == &record) {
                return account;
            }
        }
    }
    return nullptr;
}

CSAccountRef FakeCloudStore::accountWithUsername(const std::string& username, int type) const {
    for (const auto& account : m_accounts) {
        // Both must match: one username may exist under several service types as separate
        // accounts.
        if (account->username == username && account->type == type) {
            return account;
        }
    }
    return nullptr;
}

// Holds nobody up; it only counts. The depth returns to zero when locks and unlocks balance, while
// the count keeps growing, so a lock that was taken and released can still be seen.
void FakeCloudStore::lock() {
    ++m_lockDepth;
    ++m_lockCount;
}

void FakeCloudStore::unlock() {
    --m_lockDepth;
}

std::vector<CSObjectRef> FakeCloudStore::itemsWithQuery(const CSAccount& account,
                                                        const StoreQuery& query) {
    return fake_stores::MatchingRecords(
        Records(account), query,
        [](const auto& r, StoreAttribute a) { return CSObjectAttribute(r, a); });
}

std::vector<CSFolderRef> FakeCloudStore::folderItemsWithQuery(const CSAccount& account,
                                                              const StoreQuery& query) {
    return fake_stores::RecordsOfKind<CSFolder>(itemsWithQuery(account, query), true);
}

std::vector<CSFileRef> FakeCloudStore::fileItemsWithQuery(const CSAccount& account,
                                                          const StoreQuery& query) {
    return fake_stores::RecordsOfKind<CSFile>(itemsWithQuery(account, query), false);
}

CSFolderRef FakeCloudStore::folderWithId(const CSAccount& account,
                                         const std::optional<std::string>& itemId) {
    // The top level has no record of its own, so no id gives null, just as an unknown id does.
    if (!itemId) {
        return nullptr;
    }
    auto folders =
        folderItemsWithQuery(account, StoreQuery({{StoreAttribute::kItemId, StoreComparison::kEqual,
                                                   StoreValue::String(*itemId)}}));
    // When ids repeat, the record added first wins.
    return folders.empty() ? nullptr : folders.front();
}

CSFileRef FakeCloudStore::fileWithId(const CSAccount& account, const std::string& itemId) {
    auto files =
        fileItemsWithQuery(account, StoreQuery({{StoreAttribute::kItemId, StoreComparison::kEqual,
                                                 StoreValue::String(itemId)}}));
    return files.empty() ? nullptr : files.front();
}

void FakeCloudStore::syncAccount(const CSAccountRef& account, const CSFolderRef& folder,
                                 CSDatabaseDelegate* delegate) {
    ++m_syncCount;
    m_lastSyncFolder = folder;
    auto run = std::make_shared<Run>();
    run->isSync = true;
    run->delegate = delegate;
    run->account = account;
    // The script is taken when the sync is requested, so one queued later does not affect a run
    // already under way.
    run->script =
        fake_stores::NextScript(m_syncScripts, {{10, "Synchronizing with server...", -1}});
    Start(std::move(run));
}

void FakeCloudStore::downloadFile(const CSFileRef& file, CSDatabaseDelegate* delegate) {
    ++m_downloadCount;
    auto run = std::make_shared<Run>();
    run->isSync = false;
    run->delegate = delegate;
    run->file = file;
    // AccountOf gives a bare pointer, and the run needs a shared reference so that the account
    // lives until the end. For a file in no account this stays null; the download still marks the
    // file as downloaded, but no content is copied.
    for (const auto& account : m_accounts) {
        if (account.get() == AccountOf(*file)) {
            run->account = account;
        }
    }
    run->script = fake_stores::NextScript(m_downloadScripts, {{10, "Downloading file...", 0},
                                                              {10, "Downloading file...", 50},
                                                              {10, "Downloading file...", 100}});
    Start(std::move(run));
}

void FakeCloudStore::Start(std::shared_ptr<Run> run) {
    // The old run must be cancelled before m_run is replaced, since CancelRunning acts on whatever
    // m_run holds. A download therefore ends a sync, and a sync ends a download.
    CancelRunning();
    m_run = run;
    fake_stores::ScheduleRun(
        m_scheduler, run, m_allTasks,
        [this](Run& r, const FakeProgress& step) {
            if (r.isSync) {
                r.delegate->databaseSyncUpdate(*this, step.text, step.percent);
            } else {
                r.delegate->databaseDownloadUpdate(*this, step.text, step.percent);
            }
        },
        [this](const std::shared_ptr<Run>& r, bool cancelled) { Finish(r, cancelled); });
}

// Ends a run in a fixed order: the script's changes first, then the download's effects, then the
// delegate, which thus sees the store in its final state. A cancelled run skips the changes and
// effects and reports no results, but still passes on the script's error if it has one.
void FakeCloudStore::Finish(const std::shared_ptr<Run>& run, bool cancelled) {
    if (!fake_stores::EndRun(m_scheduler, m_run, run)) {
        return;
    }
    StoreErrorPtr error = run->script.error;
    std::shared_ptr<const CSSyncResults> results = run->script.results;
    if (cancelled) {
        results = nullptr;
    } else {
        // Runs even when the script carries an error, so a script can describe a sync that changed
        // something before it failed.
        if (run->script.apply) {
            run->script.apply();
        }
        if (!run->isSync && !error && run->script.markDownloaded && run->file) {
            run->file->isDownloaded = true;
            auto source = m_sources.find(run->file.get());
            // Without utils, a known account or a content source, the file is marked as downloaded
            // but nothing is written to disk.
            if (m_utils != nullptr && run->account && source != m_sources.end()) {
                fake_stores::CopyContent(source->second,
                                         m_utils->absolutePathForObject(*run->account, *run->file));
            }
        }
    }
    // A run without a delegate has had its full effect by this point.
    if (run->delegate == nullptr) {
        return;
    }
    if (run->isSync) {
        run->delegate->databaseSyncedWithError(*this, error, results);
    } else {
        run->delegate->databaseDidFinishDownloadingFile(*this, error);
    }
}

void FakeCloudStore::CancelRunning() {
    fake_stores::CancelCurrentRun(
        m_scheduler, m_run, m_cancelCount, m_allTasks,
        [this](const std::shared_ptr<Run>& r, bool cancelled) { Finish(r, cancelled); });
}

void FakeCloudStore::cancelSyncInProgress() {
    // m_run may hold a download, which CancelRunning would end just the same, so the kind has to
    // be checked first. cancelDownloadInProgress does the reverse.
    if (isSyncInProgress()) {
        CancelRunning();
    }
}

void FakeCloudStore::cancelDownloadInProgress() {
    if (isDownloadInProgress()) {
        CancelRunning();
    }
}

void FakeCloudStore::removeCachedFile(const CSFileRef& file) {
    CSDatabaseLock hold(*this);
    if (!file->isDownloaded) {
        return;
    }
    // Only files that were downloaded get this far, so the list shows what was really dropped and
    // not each call.
    m_removedCached.push_back(file);
    const CSAccount* account = AccountOf(*file);
    std::string path;
    if (m_utils != nullptr && account != nullptr) {
        // The path is worked out while the record is still in its account and unchanged.
        path = m_utils->absolutePathForObject(*account, *file);
    }
    file->isDownloaded = false;
    file->hasEdits = false;
    file->lastError = 0;
    std::error_code ec;
    // A file that never reached the server has no other copy to come back from, so both the file
    // and its record go. Any other file keeps its record and is cut to zero bytes on disk, ready
    // to be downloaded again. Disk errors are ignored.
    if (file->neverBeenSynced) {
        if (!path.empty()) {
            std::filesystem::remove(path, ec);
        }
        if (auto* records = account != nullptr ? Records(*account) : nullptr) {
            records->erase(std::remove(records->begin(), records->end(), file), records->end());
        }
    } else if (!path.empty() && std::filesystem::exists(path, ec)) {
        std::filesystem::resize_file(path, 0, ec);
    }
}

// ---- The online-documents store ----

FakeOnlineStore::~FakeOnlineStore() {
    // The same duty as in the cloud store: the pending tasks hold `this`.
    for (auto id : m_allTasks) {
        m_scheduler.Cancel(id);
    }
}

GoogleDocsAccountRef FakeOnlineStore::AddAccount(std::string username) {
    auto account = std::make_shared<GoogleDocsAccount>();
    account->username = std::move(username);
    m_accounts.push_back(account);
    m_records[account.get()];
    return account;
}

void FakeOnlineStore::RemoveAccount(const GoogleDocsAccountRef& account) {
    m_records.erase(account.get());
    m_accounts.erase(std::remove(m_accounts.begin(), m_accounts.end(), account), m_accounts.end());
}

GDFolderRef FakeOnlineStore::AddFolder(const GoogleDocsAccountRef& account,
                                       const GDFolderRef& parent, std::string title,
                                       std::string contentId) {
    auto folder = std::make_shared<GDFolder>();
    folder->title = std::move(title);
    // Generated ids start with "c" here and with "f" in the cloud store, so a mix-up shows. Files
    // and folders again share one counter.
    folder->contentId = contentId.empty() ? "c" + std::to_string(m_nextId++) : std::move(contentId);
    folder->parent = parent;
    m_records[account.get()].push_back(folder);
    return folder;
}

GDFileRef FakeOnlineStore::AddFile(const GoogleDocsAccountRef& account, const GDFolderRef& parent,
                                   std::string title, int type, std::string contentId) {
    auto file = std::make_shared<GDFile>();
    file->title = std::move(title);
    file->type = type;
    file->contentId = contentId.empty() ? "c" + std::to_string(m_nextId++) : std::move(contentId);
    file->parent = parent;
    m_records[account.get()].push_back(file);
    return file;
}

void FakeOnlineStore::RemoveRecord(const GoogleDocsAccountRef& account, const GDItemRef& record) {
    auto* records = Records(*account);
    if (records == nullptr) {
        return;
    }
    fake_stores::EraseRecordTree<GDFolder>(*records, record);
}

void FakeOnlineStore::SetContentSource(const GDFileRef& file, std::string sourcePath) {
    m_sources[file.get()] = std::move(sourcePath);
}

std::vector<GDItemRef>* FakeOnlineStore::Records(const GoogleDocsAccount& account) {
    auto hit = m_records.find(&account);
    return hit != m_records.end() ? &hit->second : nullptr;
}

GoogleDocsAccountRef FakeOnlineStore::AccountOf(const GDItem& record) const {
    for (const auto& account : m_accounts) {
        // Goes through the accounts and looks up each one's records, which lets it return a shared
        // reference where the cloud store returns a bare pointer.
        auto hit = m_records.find(account.get());
        if (hit == m_records.end()) {
            continue;
        }
        for (const auto& r : hit->second) {
            if (r.get() == &record) {
                return account;
            }
        }
    }
    return nullptr;
}

GoogleDocsAccountRef FakeOnlineStore::accountWithUsername(const std::string& username) const {
    for (const auto& account : m_accounts) {
        if (account->username == username) {
            return account;
        }
    }
    return nullptr;
}

std::vector<GDItemRef> FakeOnlineStore::itemsWithQuery(const GoogleDocsAccount& account,
                                                       const StoreQuery& query) {
    return fake_stores::MatchingRecords(
        Records(account), query,
        [](const auto& r, StoreAttribute a) { return GDItemAttribute(r, a); });
}

std::vector<GDFolderRef> FakeOnlineStore::folderItemsWithQuery(const GoogleDocsAccount& account,
                                                               const StoreQuery& query) {
    return fake_stores::RecordsOfKind<GDFolder>(itemsWithQuery(account, query), true);
}

std::vector<GDFileRef> FakeOnlineStore::fileItemsWithQuery(const GoogleDocsAccount& account,
                                                           const StoreQuery& query) {
    return fake_stores::RecordsOfKind<GDFile>(itemsWithQuery(account, query), false);
}

void FakeOnlineStore::syncAccount(const GoogleDocsAccountRef& account,
                                  GDDatabaseDelegate* delegate) {
    ++m_syncCount;
    auto run = std::make_shared<Run>();
    run->isSync = true;
    run->delegate = delegate;
    run->account = account;
    run->script =
        fake_stores::NextScript(m_syncScripts, {{10, "Requesting Google Docs feed...", -1}});
    Start(std::move(run));
}

void FakeOnlineStore::downloadFile(const GDFileRef& file, GDDatabaseDelegate* delegate) {
    ++m_downloadCount;
    auto run = std::make_shared<Run>();
    run->isSync = false;
    run->delegate = delegate;
    run->file = file;
    // Null when the file is in no account. Finish then leaves the file as it is, since the local
    // path is built from the account.
    run->account = AccountOf(*file);
    run->script = fake_stores::NextScript(m_downloadScripts, {{10, "Downloading document...", -1}});
    Start(std::move(run));
}

void FakeOnlineStore::Start(std::shared_ptr<Run> run) {
    CancelRunning();
    m_run = run;
    fake_stores::ScheduleRun(
        m_scheduler, run, m_allTasks,
        [this](Run& r, const FakeProgress& step) {
            if (r.isSync) {
                // These delegates take no percentage, so a step's percent is not used in this
                // store.
                r.delegate->databaseSyncProgressUpdate(*this, step.text);
            } else {
                r.delegate->databaseFileDownloadProgress(*this, step.text);
            }
        },
        [this](const std::shared_ptr<Run>& r, bool cancelled) { Finish(r, cancelled); });
}

// Follows the cloud store's order: changes, download effects, delegate. A finished download is
// recorded by setting the file's local path instead of a flag.
void FakeOnlineStore::Finish(const std::shared_ptr<Run>& run, bool cancelled) {
    if (!fake_stores::EndRun(m_scheduler, m_run, run)) {
        return;
    }
    StoreErrorPtr error = run->script.error;
    std::shared_ptr<const GDSyncResults> results = run->script.results;
    if (cancelled) {
        results = nullptr;
    } else {
        if (run->script.apply) {
            run->script.apply();
        }
        if (!run->isSync && !error && run->script.markDownloaded && run->file && run->account) {
            GDFile& file = *run->file;
            // A spreadsheet titled "Plan" becomes "Plan.xls". A file of the other kind gets
            // nothing from its type and takes its own extension, so "Plan" with "zip" becomes
            // "Plan.zip".
            std::string name = file.title + fake_stores::ExtensionForType(file.type);
            if (file.type == kGDFileOther && !file.extension.empty()) {
                name += "." + file.extension;
            }
            if (m_utils != nullptr) {
                std::string folder = m_utils->basePathForAccount(*run->account);
                // The content id and the name become parts of a path, so both must be plain names.
                // If either is not, or the account has no folder, nothing is copied and the local
                // path stays as it was; the delegate still gets the script's outcome.
                if (!folder.empty() && StoreNameIsPlain(file.contentId) && StoreNameIsPlain(name)) {
                    std::string path = folder + "/" + file.contentId + "/" + name;
                    auto source = m_sources.find(&file);
                    if (source != m_sources.end()) {
                        fake_stores::CopyContent(source->second, path);
                    }
                    // Set with or without a content source, so a test that needs only the record
                    // can leave the source out. The stored path is relative to the folders
                    // FileUtils knows.
                    file.localFilePath = m_utils->files().RelativePathFromAbsolutePath(path);
                }
            } else {
                // With no utils there is no real folder, so the record gets a made-up path such as
                // "/gdocs/ann/c1/Plan.xls" and the disk is not touched.
                file.localFilePath =
                    "/gdocs/" + run->account->username + "/" + file.contentId + "/" + name;
            }
        }
    }
    if (run->delegate == nullptr) {
        return;
    }
    if (run->isSync) {
        // This delegate is told outright that the sync was cancelled, which the cloud store's
        // delegate is not.
        run->delegate->databaseDidFinishSyncing(*this, error, results, cancelled);
    } else {
        run->delegate->databaseDidFinishDownloadingFile(*this, error);
    }
}

void FakeOnlineStore::CancelRunning() {
    fake_stores::CancelCurrentRun(
        m_scheduler, m_run, m_cancelCount, m_allTasks,
        [this](const std::shared_ptr<Run>& r, bool cancelled) { Finish(r, cancelled); });
}

void FakeOnlineStore::cancelSyncInProgress() {
    if (isSyncInProgress()) {
        CancelRunning();
    }
}

void FakeOnlineStore::cancelDownloadInProgress() {
    if (isDownloadInProgress()) {
        CancelRunning();
    }
}

bool FakeOnlineStore::saveContext(std::string* error) {
    // Counts failed saves too.
    ++m_saveCount;
    if (m_saveFailure) {
        if (error != nullptr) {
            *error = *m_saveFailure;
        }
        // A scripted failure serves one save; the next succeeds unless another is set. The text
        // has to be copied out before it is cleared.
        m_saveFailure.reset();
        return false;
    }
    return true;
}

void FakeOnlineStore::deleteItem(const GDItemRef& item) {
    // Deleting a folder takes everything below it along. A record in no account is left alone, so
    // deleting twice does no harm.
    if (auto account = AccountOf(*item)) {
        RemoveRecord(account, item);
    }
}

// Moves new local files into a folder named after their content id, below the account's base
// folder. Files that have been synced, have no local path or are already in place are left alone,
// so the call can be repeated.
void FakeOnlineStore::ensureNewFilesForAccountAreProperlyStored(const GoogleDocsAccount& account) {
    ++m_ensureCount;
    auto* records = Records(account);
    if (records == nullptr || m_utils == nullptr) {
        return;
    }
    std::string base = m_utils->basePathForAccount(account);
    for (const auto& r : *records) {
        // The list mixes files and folders; the cast gives null for a folder, which the test below
        // then skips.
        auto* file = dynamic_cast<GDFile*>(r.get());
        if (file == nullptr || !file->neverBeenSynced || !file->localFilePath || base.empty() ||
            !StoreNameIsPlain(file->contentId) ||
            m_utils->fileIsInContentIdFolder(account, *file)) {
            continue;
        }
        std::filesystem::path from(
            m_utils->files().AbsolutePathFromRelativePath(*file->localFilePath));
        // The file keeps its name: "Notes.doc" with content id "c5" goes to "c5/Notes.doc" under
        // the base folder.
        std::filesystem::path to = std::filesystem::path(base) / file->contentId / from.filename();
        std::error_code ec;
        std::filesystem::create_directories(to.parent_path(), ec);
        std::filesystem::rename(from, to, ec);
        // The record follows only a move that worked. After a failed one it still points at the
        // old place, where the file still is.
        if (!ec) {
            file->localFilePath = m_utils->files().RelativePathFromAbsolutePath(to.string());
        }
    }
}
