// In-memory account stores for the screens' tests: accounts and records built by the test,
// queries evaluated on the records, and synchronisations and downloads that report scripted
// progress on a ManualScheduler and end with a chosen error or results.
//
// Without a script a synchronisation reports its first text and ends without error; a
// download reports 0, 50 and 100 percent and succeeds: the record becomes downloaded and, when
// the test gave the file a content source and the store has its utilities, the source's bytes
// are copied to the file's cached path.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appbase/cloud-store.h"
#include "appbase/online-store.h"
#include "appbase/scheduler.h"

/// One progress report of a scripted run, `delayMs` after the previous one.
struct FakeProgress {
    int64_t delayMs = 10;
    std::string text;
    int percent = -1; // the online store reports no percentage
};

/// How the store's next synchronisation or download goes.
template <typename Results> struct FakeRunScript {
    std::vector<FakeProgress> progress;
    /// The final report comes this long after the last progress report.
    int64_t endDelayMs = 10;
    StoreErrorPtr error;
    std::shared_ptr<const Results> results;
    /// Applied to the store just before the final report (records added, changed, removed);
    /// not applied when the run is cancelled.
    std::function<void()> apply;
    /// A download that succeeds marks the record downloaded (and copies its content).
    bool markDownloaded = true;
};

using FakeCloudScript = FakeRunScript<CSSyncResults>;
using FakeOnlineScript = FakeRunScript<GDSyncResults>;

/// An error of a domain and code, with an underlying error and an HTTP status when given.
StoreErrorPtr MakeStoreError(const char* domain, int64_t code, std::string description = {},
                             int httpStatus = 0, std::vector<std::string> serviceCodes = {},
                             StoreErrorPtr underlying = nullptr);

class FakeCloudStore : public CSDatabase {
public:
    explicit FakeCloudStore(IScheduler& scheduler) : m_scheduler(scheduler) {}
    ~FakeCloudStore() override;

    // Building. Identifiers are made ("f1", "f2", ...) when not given.
    CSAccountRef AddAccount(std::string username, int type);
    void RemoveAccount(const CSAccountRef& account);
    CSFolderRef AddFolder(const CSAccountRef& account, const CSFolderRef& parent, std::string name,
                          std::string itemId = {});
    CSFileRef AddFile(const CSAccountRef& account, const CSFolderRef& parent, std::string name,
                      uint64_t size = 0, std::string itemId = {});
    /// Removes the record (and, for a folder, everything under it).
    void RemoveRecord(const CSAccountRef& account, const CSObjectRef& record);
    /// The file a download copies into the record's cached path.
    void SetContentSource(const CSFileRef& file, std::string sourcePath);
    /// Paths for downloads and removals; without them no file is written.
    void SetUtils(CSUtils* utils) { m_utils = utils; }

    void ScriptNextSync(FakeCloudScript script) { m_syncScripts.push_back(std::move(script)); }
    void ScriptNextDownload(FakeCloudScript script) {
        m_downloadScripts.push_back(std::move(script));
    }

    // What the screens did.
    int SyncCount() const { return m_syncCount; }
    int DownloadCount() const { return m_downloadCount; }
    /// The folder of the last synchronisation (null: the root).
    const CSFolderRef& LastSyncFolder() const { return m_lastSyncFolder; }
    const std::vector<CSFileRef>& RemovedCachedFiles() const { return m_removedCached; }
    int LockDepth() const { return m_lockDepth; }
    int LockCount() const { return m_lockCount; }
    int CancelCount() const { return m_cancelCount; }

    // CSDatabase
    std::vector<CSAccountRef> accountList() const override { return m_accounts; }
    CSAccountRef accountWithUsername(const std::string& username, int type) const override;
    void lock() override;
    void unlock() override;
    std::vector<CSObjectRef> itemsWithQuery(const CSAccount& account,
                                            const StoreQuery& query) override;
    std::vector<CSFolderRef> folderItemsWithQuery(const CSAccount& account,
                                                  const StoreQuery& query) override;
    std::vector<CSFileRef> fileItemsWithQuery(const CSAccount& account,
                                              const StoreQuery& query) override;
    CSFolderRef folderWithId(const CSAccount& account,
                             const std::optional<std::string>& itemId) override;
    CSFileRef fileWithId(const CSAccount& account, const std::string& itemId) override;
    void syncAccount(const CSAccountRef& account, const CSFolderRef& folder,
                     CSDatabaseDelegate* delegate) override;
    void downloadFile(const CSFileRef& file, CSDatabaseDelegate* delegate) override;
    bool isSyncInProgress() const override { return m_run && m_run->isSync; }
    bool isDownloadInProgress() const override { return m_run && !m_run->isSync; }
    void cancelSyncInProgress() override;
    void cancelDownloadInProgress() override;
    void removeCachedFile(const CSFileRef& file) override;

private:
    struct Run {
        bool isSync = true;
        CSDatabaseDelegate* delegate = nullptr;
        CSAccountRef account;
        CSFileRef file;
        FakeCloudScript script;
        std::vector<IScheduler::TaskId> tasks;
        bool finished = false;
    };
    void Start(std::shared_ptr<Run> run);
    void Finish(const std::shared_ptr<Run>& run, bool cancelled);
    void CancelRunning();
    std::vector<CSObjectRef>* Records(const CSAccount& account);
    const CSAccount* AccountOf(const CSObject& record) const;

    IScheduler& m_scheduler;
    CSUtils* m_utils = nullptr;
    std::vector<CSAccountRef> m_accounts;
    std::map<const CSAccount*, std::vector<CSObjectRef>> m_records;
    std::map<const CSFile*, std::string> m_sources;
    std::vector<FakeCloudScript> m_syncScripts;
    std::vector<FakeCloudScript> m_downloadScripts;
    std::shared_ptr<Run> m_run;
    std::vector<IScheduler::TaskId> m_allTasks;
    int m_nextId = 1;
    int m_syncCount = 0;
    int m_downloadCount = 0;
    int m_lockDepth = 0;
    int m_lockCount = 0;
    int m_cancelCount = 0;
    CSFolderRef m_lastSyncFolder;
    std::vector<CSFileRef> m_removedCached;
};

class FakeOnlineStore : public GDDatabase {
public:
    explicit FakeOnlineStore(IScheduler& scheduler) : m_scheduler(scheduler) {}
    ~FakeOnlineStore() override;

    // Building. Content identifiers are made ("c1", "c2", ...) when not given.
    GoogleDocsAccountRef AddAccount(std::string username);
    void RemoveAccount(const GoogleDocsAccountRef& account);
    GDFolderRef AddFolder(const GoogleDocsAccountRef& account, const GDFolderRef& parent,
                          std::string title, std::string contentId = {});
    GDFileRef AddFile(const GoogleDocsAccountRef& account, const GDFolderRef& parent,
                      std::string title, int type = kGDFileWordProcessing,
                      std::string contentId = {});
    void RemoveRecord(const GoogleDocsAccountRef& account, const GDItemRef& record);
    /// The file a download copies to the document's local path.
    void SetContentSource(const GDFileRef& file, std::string sourcePath);
    /// Local paths for downloads; without them a download sets no path.
    void SetUtils(GoogleDocsUtils* utils) { m_utils = utils; }

    void ScriptNextSync(FakeOnlineScript script) { m_syncScripts.push_back(std::move(script)); }
    void ScriptNextDownload(FakeOnlineScript script) {
        m_downloadScripts.push_back(std::move(script));
    }
    /// The next save fails with this text.
    void FailNextSave(std::string error) { m_saveFailure = std::move(error); }

    int SyncCount() const { return m_syncCount; }
    int DownloadCount() const { return m_downloadCount; }
    int SaveCount() const { return m_saveCount; }
    int EnsureStoredCount() const { return m_ensureCount; }
    int CancelCount() const { return m_cancelCount; }

    // GDDatabase
    std::vector<GoogleDocsAccountRef> accountList() const override { return m_accounts; }
    GoogleDocsAccountRef accountWithUsername(const std::string& username) const override;
    std::vector<GDItemRef> itemsWithQuery(const GoogleDocsAccount& account,
                                          const StoreQuery& query) override;
    std::vector<GDFolderRef> folderItemsWithQuery(const GoogleDocsAccount& account,
                                                  const StoreQuery& query) override;
    std::vector<GDFileRef> fileItemsWithQuery(const GoogleDocsAccount& account,
                                              const StoreQuery& query) override;
    void syncAccount(const GoogleDocsAccountRef& account, GDDatabaseDelegate* delegate) override;
    void downloadFile(const GDFileRef& file, GDDatabaseDelegate* delegate) override;
    bool isSyncInProgress() const override { return m_run && m_run->isSync; }
    bool isDownloadInProgress() const override { return m_run && !m_run->isSync; }
    void cancelSyncInProgress() override;
    void cancelDownloadInProgress() override;
    bool saveContext(std::string* error) override;
    void deleteItem(const GDItemRef& item) override;
    void ensureNewFilesForAccountAreProperlyStored(const GoogleDocsAccount& account) override;

private:
    struct Run {
        bool isSync = true;
        GDDatabaseDelegate* delegate = nullptr;
        GoogleDocsAccountRef account;
        GDFileRef file;
        FakeOnlineScript script;
        std::vector<IScheduler::TaskId> tasks;
        bool finished = false;
    };
    void Start(std::shared_ptr<Run> run);
    void Finish(const std::shared_ptr<Run>& run, bool cancelled);
    void CancelRunning();
    std::vector<GDItemRef>* Records(const GoogleDocsAccount& account);
    GoogleDocsAccountRef AccountOf(const GDItem& record) const;

    IScheduler& m_scheduler;
    GoogleDocsUtils* m_utils = nullptr;
    std::vector<GoogleDocsAccountRef> m_accounts;
    std::map<const GoogleDocsAccount*, std::vector<GDItemRef>> m_records;
    std::map<const GDFile*, std::string> m_sources;
    std::vector<FakeOnlineScript> m_syncScripts;
    std::vector<FakeOnlineScript> m_downloadScripts;
    std::shared_ptr<Run> m_run;
    std::vector<IScheduler::TaskId> m_allTasks;
    std::optional<std::string> m_saveFailure;
    int m_nextId = 1;
    int m_syncCount = 0;
    int m_downloadCount = 0;
    int m_saveCount = 0;
    int m_ensureCount = 0;
    int m_cancelCount = 0;
};
