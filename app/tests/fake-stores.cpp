#include "fake-stores.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/base/file-utils.h"

namespace fake_stores {

// Copies `source` to `target`, making the target's folders; false when either fails.
bool CopyContent(const std::string& source, const std::string& target) {
    std::error_code ec;
    std::filesystem::path to(target);
    std::filesystem::create_directories(to.parent_path(), ec);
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
    default:
        return "";
    }
}

template <typename Records, typename Record>
bool IsUnder(const Record& record, const Records& ancestor) {
    for (auto* p = record.parent.get(); p != nullptr; p = p->parent.get()) {
        if (p == ancestor) {
            return true;
        }
    }
    return false;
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
    for (auto id : m_allTasks) {
        m_scheduler.Cancel(id);
    }
}

CSAccountRef FakeCloudStore::AddAccount(std::string username, int type) {
    auto account = std::make_shared<CSAccount>();
    account->username = std::move(username);
    account->type = type;
    m_accounts.push_back(account);
    m_records[account.get()];
    return account;
}

void FakeCloudStore::RemoveAccount(const CSAccountRef& account) {
    m_records.erase(account.get());
    m_accounts.erase(std::remove(m_accounts.begin(), m_accounts.end(), account), m_accounts.end());
}

CSFolderRef FakeCloudStore::AddFolder(const CSAccountRef& account, const CSFolderRef& parent,
                                      std::string name, std::string itemId) {
    auto folder = std::make_shared<CSFolder>();
    folder->name = std::move(name);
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
    const CSFolder* folder =
        record->IsFolder() ? static_cast<const CSFolder*>(record.get()) : nullptr;
    records->erase(std::remove_if(records->begin(), records->end(),
                                  [&](const CSObjectRef& r) {
                                      return r == record || (folder != nullptr &&
                                                             fake_stores::IsUnder(*r, folder));
                                  }),
                   records->end());
}

void FakeCloudStore::SetContentSource(const CSFileRef& file, std::string sourcePath) {
    m_sources[file.get()] = std::move(sourcePath);
}

std::vector<CSObjectRef>* FakeCloudStore::Records(const CSAccount& account) {
    auto hit = m_records.find(&account);
    return hit != m_records.end() ? &hit->second : nullptr;
}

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
        if (account->username == username && account->type == type) {
            return account;
        }
    }
    return nullptr;
}

void FakeCloudStore::lock() {
    ++m_lockDepth;
    ++m_lockCount;
}

void FakeCloudStore::unlock() {
    --m_lockDepth;
}

std::vector<CSObjectRef> FakeCloudStore::itemsWithQuery(const CSAccount& account,
                                                        const StoreQuery& query) {
    std::vector<CSObjectRef> found;
    if (auto* records = Records(account)) {
        for (const auto& r : *records) {
            if (query.Matches([&r](StoreAttribute a) { return CSObjectAttribute(*r, a); })) {
                found.push_back(r);
            }
        }
    }
    return found;
}

std::vector<CSFolderRef> FakeCloudStore::folderItemsWithQuery(const CSAccount& account,
                                                              const StoreQuery& query) {
    std::vector<CSFolderRef> found;
    for (auto& r : itemsWithQuery(account, query)) {
        if (r->IsFolder()) {
            found.push_back(std::static_pointer_cast<CSFolder>(r));
        }
    }
    return found;
}

std::vector<CSFileRef> FakeCloudStore::fileItemsWithQuery(const CSAccount& account,
                                                          const StoreQuery& query) {
    std::vector<CSFileRef> found;
    for (auto& r : itemsWithQuery(account, query)) {
        if (!r->IsFolder()) {
            found.push_back(std::static_pointer_cast<CSFile>(r));
        }
    }
    return found;
}

CSFolderRef FakeCloudStore::folderWithId(const CSAccount& account,
                                         const std::optional<std::string>& itemId) {
    if (!itemId) {
        return nullptr;
    }
    auto folders =
        folderItemsWithQuery(account, StoreQuery({{StoreAttribute::kItemId, StoreComparison::kEqual,
                                                   StoreValue::String(*itemId)}}));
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
    if (!m_syncScripts.empty()) {
        run->script = std::move(m_syncScripts.front());
        m_syncScripts.erase(m_syncScripts.begin());
    } else {
        run->script.progress = {{10, "Synchronizing with server...", -1}};
    }
    Start(std::move(run));
}

void FakeCloudStore::downloadFile(const CSFileRef& file, CSDatabaseDelegate* delegate) {
    ++m_downloadCount;
    auto run = std::make_shared<Run>();
    run->isSync = false;
    run->delegate = delegate;
    run->file = file;
    for (const auto& account : m_accounts) {
        if (account.get() == AccountOf(*file)) {
            run->account = account;
        }
    }
    if (!m_downloadScripts.empty()) {
        run->script = std::move(m_downloadScripts.front());
        m_downloadScripts.erase(m_downloadScripts.begin());
    } else {
        run->script.progress = {{10, "Downloading file...", 0},
                                {10, "Downloading file...", 50},
                                {10, "Downloading file...", 100}};
    }
    Start(std::move(run));
}

void FakeCloudStore::Start(std::shared_ptr<Run> run) {
    CancelRunning();
    m_run = run;
    int64_t at = 0;
    for (const FakeProgress& step : run->script.progress) {
        at += step.delayMs;
        std::weak_ptr<Run> weak = run;
        run->tasks.push_back(m_scheduler.After(at, [this, weak, step] {
            auto r = weak.lock();
            if (!r || r->finished || r->delegate == nullptr) {
                return;
            }
            if (r->isSync) {
                r->delegate->databaseSyncUpdate(*this, step.text, step.percent);
            } else {
                r->delegate->databaseDownloadUpdate(*this, step.text, step.percent);
            }
        }));
    }
    at += run->script.endDelayMs;
    run->tasks.push_back(m_scheduler.After(at, [this, run] { Finish(run, false); }));
    m_allTasks.insert(m_allTasks.end(), run->tasks.begin(), run->tasks.end());
}

void FakeCloudStore::Finish(const std::shared_ptr<Run>& run, bool cancelled) {
    if (run->finished) {
        return;
    }
    run->finished = true;
    for (auto id : run->tasks) {
        m_scheduler.Cancel(id);
    }
    if (m_run == run) {
        m_run.reset();
    }
    StoreErrorPtr error = run->script.error;
    std::shared_ptr<const CSSyncResults> results = run->script.results;
    if (cancelled) {
        results = nullptr;
    } else {
        if (run->script.apply) {
            run->script.apply();
        }
        if (!run->isSync && !error && run->script.markDownloaded && run->file) {
            run->file->isDownloaded = true;
            auto source = m_sources.find(run->file.get());
            if (m_utils != nullptr && run->account && source != m_sources.end()) {
                fake_stores::CopyContent(source->second,
                                         m_utils->absolutePathForObject(*run->account, *run->file));
            }
        }
    }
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
    if (!m_run) {
        return;
    }
    ++m_cancelCount;
    auto run = m_run;
    m_run.reset();
    for (auto id : run->tasks) {
        m_scheduler.Cancel(id);
    }
    run->tasks = {m_scheduler.After(0, [this, run] { Finish(run, true); })};
    m_allTasks.push_back(run->tasks.back());
}

void FakeCloudStore::cancelSyncInProgress() {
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
    m_removedCached.push_back(file);
    const CSAccount* account = AccountOf(*file);
    std::string path;
    if (m_utils != nullptr && account != nullptr) {
        path = m_utils->absolutePathForObject(*account, *file);
    }
    file->isDownloaded = false;
    file->hasEdits = false;
    file->lastError = 0;
    std::error_code ec;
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
    const GDFolder* folder =
        record->IsFolder() ? static_cast<const GDFolder*>(record.get()) : nullptr;
    records->erase(std::remove_if(records->begin(), records->end(),
                                  [&](const GDItemRef& r) {
                                      return r == record || (folder != nullptr &&
                                                             fake_stores::IsUnder(*r, folder));
                                  }),
                   records->end());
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
    std::vector<GDItemRef> found;
    if (auto* records = Records(account)) {
        for (const auto& r : *records) {
            if (query.Matches([&r](StoreAttribute a) { return GDItemAttribute(*r, a); })) {
                found.push_back(r);
            }
        }
    }
    return found;
}

std::vector<GDFolderRef> FakeOnlineStore::folderItemsWithQuery(const GoogleDocsAccount& account,
                                                               const StoreQuery& query) {
    std::vector<GDFolderRef> found;
    for (auto& r : itemsWithQuery(account, query)) {
        if (r->IsFolder()) {
            found.push_back(std::static_pointer_cast<GDFolder>(r));
        }
    }
    return found;
}

std::vector<GDFileRef> FakeOnlineStore::fileItemsWithQuery(const GoogleDocsAccount& account,
                                                           const StoreQuery& query) {
    std::vector<GDFileRef> found;
    for (auto& r : itemsWithQuery(account, query)) {
        if (!r->IsFolder()) {
            found.push_back(std::static_pointer_cast<GDFile>(r));
        }
    }
    return found;
}

void FakeOnlineStore::syncAccount(const GoogleDocsAccountRef& account,
                                  GDDatabaseDelegate* delegate) {
    ++m_syncCount;
    auto run = std::make_shared<Run>();
    run->isSync = true;
    run->delegate = delegate;
    run->account = account;
    if (!m_syncScripts.empty()) {
        run->script = std::move(m_syncScripts.front());
        m_syncScripts.erase(m_syncScripts.begin());
    } else {
        run->script.progress = {{10, "Requesting Google Docs feed...", -1}};
    }
    Start(std::move(run));
}

void FakeOnlineStore::downloadFile(const GDFileRef& file, GDDatabaseDelegate* delegate) {
    ++m_downloadCount;
    auto run = std::make_shared<Run>();
    run->isSync = false;
    run->delegate = delegate;
    run->file = file;
    run->account = AccountOf(*file);
    if (!m_downloadScripts.empty()) {
        run->script = std::move(m_downloadScripts.front());
        m_downloadScripts.erase(m_downloadScripts.begin());
    } else {
        run->script.progress = {{10, "Downloading document...", -1}};
    }
    Start(std::move(run));
}

void FakeOnlineStore::Start(std::shared_ptr<Run> run) {
    CancelRunning();
    m_run = run;
    int64_t at = 0;
    for (const FakeProgress& step : run->script.progress) {
        at += step.delayMs;
        std::weak_ptr<Run> weak = run;
        run->tasks.push_back(m_scheduler.After(at, [this, weak, step] {
            auto r = weak.lock();
            if (!r || r->finished || r->delegate == nullptr) {
                return;
            }
            if (r->isSync) {
                r->delegate->databaseSyncProgressUpdate(*this, step.text);
            } else {
                r->delegate->databaseFileDownloadProgress(*this, step.text);
            }
        }));
    }
    at += run->script.endDelayMs;
    run->tasks.push_back(m_scheduler.After(at, [this, run] { Finish(run, false); }));
    m_allTasks.insert(m_allTasks.end(), run->tasks.begin(), run->tasks.end());
}

void FakeOnlineStore::Finish(const std::shared_ptr<Run>& run, bool cancelled) {
    if (run->finished) {
        return;
    }
    run->finished = true;
    for (auto id : run->tasks) {
        m_scheduler.Cancel(id);
    }
    if (m_run == run) {
        m_run.reset();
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
            std::string name = file.title + fake_stores::ExtensionForType(file.type);
            if (file.type == kGDFileOther && !file.extension.empty()) {
                name += "." + file.extension;
            }
            if (m_utils != nullptr) {
                std::string folder = m_utils->basePathForAccount(*run->account);
                if (!folder.empty() && StoreNameIsPlain(file.contentId) && StoreNameIsPlain(name)) {
                    std::string path = folder + "/" + file.contentId + "/" + name;
                    auto source = m_sources.find(&file);
                    if (source != m_sources.end()) {
                        fake_stores::CopyContent(source->second, path);
                    }
                    file.localFilePath = m_utils->files().RelativePathFromAbsolutePath(path);
                }
            } else {
                file.localFilePath =
                    "/gdocs/" + run->account->username + "/" + file.contentId + "/" + name;
            }
        }
    }
    if (run->delegate == nullptr) {
        return;
    }
    if (run->isSync) {
        run->delegate->databaseDidFinishSyncing(*this, error, results, cancelled);
    } else {
        run->delegate->databaseDidFinishDownloadingFile(*this, error);
    }
}

void FakeOnlineStore::CancelRunning() {
    if (!m_run) {
        return;
    }
    ++m_cancelCount;
    auto run = m_run;
    m_run.reset();
    for (auto id : run->tasks) {
        m_scheduler.Cancel(id);
    }
    run->tasks = {m_scheduler.After(0, [this, run] { Finish(run, true); })};
    m_allTasks.push_back(run->tasks.back());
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
    ++m_saveCount;
    if (m_saveFailure) {
        if (error != nullptr) {
            *error = *m_saveFailure;
        }
        m_saveFailure.reset();
        return false;
    }
    return true;
}

void FakeOnlineStore::deleteItem(const GDItemRef& item) {
    if (auto account = AccountOf(*item)) {
        RemoveRecord(account, item);
    }
}

void FakeOnlineStore::ensureNewFilesForAccountAreProperlyStored(const GoogleDocsAccount& account) {
    ++m_ensureCount;
    auto* records = Records(account);
    if (records == nullptr || m_utils == nullptr) {
        return;
    }
    std::string base = m_utils->basePathForAccount(account);
    for (const auto& r : *records) {
        auto* file = dynamic_cast<GDFile*>(r.get());
        if (file == nullptr || !file->neverBeenSynced || !file->localFilePath || base.empty() ||
            !StoreNameIsPlain(file->contentId) ||
            m_utils->fileIsInContentIdFolder(account, *file)) {
            continue;
        }
        std::filesystem::path from(
            m_utils->files().AbsolutePathFromRelativePath(*file->localFilePath));
        std::filesystem::path to = std::filesystem::path(base) / file->contentId / from.filename();
        std::error_code ec;
        std::filesystem::create_directories(to.parent_path(), ec);
        std::filesystem::rename(from, to, ec);
        if (!ec) {
            file->localFilePath = m_utils->files().RelativePathFromAbsolutePath(to.string());
        }
    }
}
