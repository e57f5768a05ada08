// The cloud store: accounts, their folders and files and owners in SQLite tables of our own
// ("CSDatabase.sqlite" in the user-documents folder), the cache of file contents under the
// cloud folder, and the synchronisation of one account at a time through its provider.
//
// Records are shared objects held by the store for its whole life; a change to a record is
// written by the next save(), in one transaction, and queries see unsaved changes. Everything
// runs on the main thread; a synchronisation is a chain of steps 10 ms apart on the scheduler,
// and each step and callback carries the number of its run, so that nothing of a cancelled
// run acts on a later one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appbase/cloud-store.h"
#include "appbase/notifications.h"
#include "appbase/scheduler.h"
#include "sync/cloud/cs-data-provider.h"
#include "sync/cloud/cs-provider-factory.h"

class FileUtils;
class IUserDefaults;
class Preferences;
class CSLogger;
class CSSqlTables;
class SafeSave;
struct VFileIo;
struct sqlite3;

/// What the store needs of the application; all must outlive the store.
struct CSDatabaseServices {
    FileUtils* files = nullptr;
    IUserDefaults* defaults = nullptr;
    IScheduler* scheduler = nullptr;
    const CSProviderFactory* providers = nullptr;
    /// When given, the store observes the file-saved notification there.
    NotificationCenter* notifications = nullptr;
    /// When given, a removed cache copy leaves the recent documents.
    Preferences* preferences = nullptr;
    /// The current time; the system clock when not set (tests set it).
    std::function<FileDate()> clock;
    /// Whether the document viewers open a lower-case extension; the viewer lists when not set.
    std::function<bool(std::string_view)> extensionSupported;
    /// The native I/O layer of cache writes; the process-wide one when null (tests fail it).
    VFileIo* io = nullptr;
    /// Every sync-log text passes it (secrets and credentials masked); none: as written.
    std::function<std::string(std::string_view)> redact;
};

/// The sync log's entries of a run, and the results of the run.
inline constexpr char kCSResultsConflictFiles[] = "kCSResultsConflictFiles";
inline constexpr char kCSResultsPermissionFiles[] = "kCSResultsPermissionFiles";
inline constexpr char kCSResultsSizeFiles[] = "kCSResultsSizeFiles";

class CSSqlDatabase : public CSDatabase, private CSDataProviderDelegate {
public:
    /// Opens the store file (creating its tables); null with `error` set when it cannot be
    /// opened or its tables cannot be made.
    static std::unique_ptr<CSSqlDatabase> Open(const CSDatabaseServices& services,
                                               StoreErrorPtr* error = nullptr);
    ~CSSqlDatabase() override;

    /// The store file's path.
    const std::string& storePath() const { return m_storePath; }
    CSUtils& utils() { return *m_utils; }

    // CSDatabase.
    std::vector<CSAccountRef> accountList() const override;
    CSAccountRef accountWithUsername(const std::string& username, int type) const override;
    void lock() override { m_lock.lock(); }
    void unlock() override { m_lock.unlock(); }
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
    bool isSyncInProgress() const override { return m_run.account != nullptr; }
    bool isDownloadInProgress() const override { return m_download.provider != nullptr; }
    void cancelSyncInProgress() override;
    void cancelDownloadInProgress() override;
    void removeCachedFile(const CSFileRef& file) override;

    // Records.
    /// A new account (not saved); null when one with that user name and type exists.
    CSAccountRef createAccount(const std::string& username, int type);
    /// Deletes the account with all its items, owners and attributes, and saves.
    StoreErrorPtr deleteAccount(const CSAccountRef& account);
    /// Adds a new record to the account (not saved).
    void insertObject(const CSAccountRef& account, const CSObjectRef& object);
    /// Deletes the record and, for a folder, everything inside it (not saved).
    void deleteObject(const CSObjectRef& object);
    CSOwnerRef ownerWithUsername(const CSAccount& account, const std::string& username);
    /// A new owner of the account (not saved).
    CSOwnerRef createOwner(const CSAccountRef& account, const std::string& username,
                           const std::string& displayName);
    /// The account a record belongs to; null for a record the store does not hold.
    CSAccountRef accountOf(const CSObject& object) const;
    /// Writes every change since the last save in one transaction; on failure nothing of it
    /// reaches the file and the error is returned (the changes stay, for a later save).
    StoreErrorPtr save();
    /// Sets `touched` on every record of the account that meets the query, in one statement.
    void setTouched(const CSAccount& account, const StoreQuery& query, bool touched);

    /// A selection of file rows another part of the program runs on the store's connection
    /// (a name search): it appends the row ids it picks, in its order, and answers an SQLite
    /// code.
    using FileRowSelect = std::function<int(sqlite3* db, std::vector<int64_t>* ids)>;
    /// The files `select` picks, every unsaved change visible to it (staged in the open
    /// transaction, as for every query). Empty, logged, when the store or `select` fails.
    std::vector<CSFileRef> filesSelectedBy(const FileRowSelect& select);

    /// A stable text naming a saved record, and the record it names (null when none).
    std::string uriForObject(const CSObject& object) const;
    CSObjectRef objectForUri(std::string_view uri);

    // Synchronisation.
    /// A full synchronisation of the whole account.
    void syncAccount(const CSAccountRef& account, CSDatabaseDelegate* delegate);
    /// Forgets every cached provider (their logins with them).
    void clearDataProviderCache();
    /// Empties the cache copies of the account's files that are safe to drop.
    void clearAccountCache(const CSAccountRef& account);
    /// Bytes on disk of the account's downloaded, synchronised files.
    uint64_t accountCachedFileSize(const CSAccount& account);
    /// A document saved at `path`: marks its record edited, or records a new local file.
    void fileWasSaved(const std::string& path);

    /// The number of the latest run (each start adds one).
    uint64_t runNumber() const { return m_runNumber; }
    /// Runs one SQL text on the store's connection (tests add failing triggers with it).
    int execSql(const std::string& sql);

    /// The records in memory (cs-database-imp.h).
    struct Impl;

private:
    CSSqlDatabase(const CSDatabaseServices& services, std::string storePath);

    // CSDataProviderDelegate.
    void dataProviderRefreshingFolder(CSDataProvider& provider, const std::string& name) override;
    bool dataProviderDetectedFolder(CSDataProvider& provider, const CSItemDescription& description,
                                    StoreErrorPtr* error) override;
    bool dataProviderDetectedFile(CSDataProvider& provider, const CSItemDescription& description,
                                  StoreErrorPtr* error) override;
    void dataProviderRefreshed(CSDataProvider& provider, const StoreErrorPtr& error,
                               bool cancelled) override;
    void dataProviderDownloaded(CSDataProvider& provider, uint64_t received, uint64_t total,
                                const CSFileRef& file) override;
    bool dataProviderReceivedData(CSDataProvider& provider, const CSFileRef& file,
                                  std::string_view bytes) override;
    void dataProviderDownloadedFile(CSDataProvider& provider, const CSFileRef& file, bool complete,
                                    const StoreErrorPtr& error) override;
    void dataProviderUploaded(CSDataProvider& provider, uint64_t sent, uint64_t total,
                              const CSFileRef& file) override;
    void dataProviderUploadedFile(CSDataProvider& provider, const CSFileRef& file,
                                  const StoreErrorPtr& error, bool cancelled) override;
    void dataProviderUpdatedFile(CSDataProvider& provider, const CSFileRef& file,
                                 const StoreErrorPtr& error, bool cancelled) override;

    // The run.
    void startRun(const CSAccountRef& account, const CSFolderRef& folder, bool fullForm,
                  CSDatabaseDelegate* delegate);
    void schedule(void (CSSqlDatabase::*step)());
    void sweep();
    std::unique_ptr<CSLogger> makeLog(const CSAccount& account) const;
    void updateNextFile();
    void uploadNextFile();
    void downloadNextFile();
    void syncFinished(const StoreErrorPtr& error);
    CSDataProvider* providerFor(const CSAccountRef& account);
    bool fromCurrentRun(const CSDataProvider& provider) const;
    void handleSendResult(const CSFileRef& file, const StoreErrorPtr& error, bool cancelled,
                          bool upload);
    /// Whether the file's cached copy can be sent; when not, the file is set aside for this
    /// run (logged) and false comes back.
    bool sendableOrSetAside(const CSFileRef& file);
    bool setAside(const CSFile& file) const;
    /// A new file refused because the server has one of its name: the device's copy takes
    /// the next free "name (n)" and stays queued, counted as a conflict copy.
    StoreErrorPtr renameClashingNewFile(const CSFileRef& file);

    // Items, conflicts and the cache.
    StoreErrorPtr handleConflictFile(const CSFileRef& file, bool parentFolderDeleted);
    StoreErrorPtr sweepFolder(const CSFolderRef& folder);
    StoreErrorPtr cachePath(const CSObject& object, std::string* path) const;
    /// Writes pending changes into the open transaction, so that SQL sees them.
    int stage();
    void unstage();
    /// The ids of the account's records matching the query (kind -1 any, 0 files, 1 folders);
    /// false, logged, when the store cannot answer.
    bool queryIds(const CSAccount& account, const StoreQuery& query, int kind,
                  std::vector<int64_t>* ids);
    StoreErrorPtr moveAside(const std::string& path);
    /// The account's oldest folder (or file) of that item id, through the index.
    CSObjectRef objectWithId(const CSAccount& account, bool folder, const std::string& itemId);
    void updateOwner(CSObject& item, const CSItemDescription& description);
    void evictIfOverLimit(const CSAccountRef& account, const CSFile& keep);
    void endDownload(const CSFileRef& file, bool complete, const StoreErrorPtr& error);
    FileDate now() const;
    CSLogger& runLog();
    void logOnce(const CSAccountRef& account, const std::function<void(CSLogger&)>& write);

    CSDatabaseServices m_services;
    std::string m_storePath;
    std::unique_ptr<CSUtils> m_utils;
    std::unique_ptr<CSSqlTables> m_tables;
    std::unique_ptr<Impl> m_records;
    std::recursive_mutex m_lock;
    NotificationCenter::ObserverId m_savedObserver = 0;

    std::map<std::string, std::unique_ptr<CSDataProvider>> m_cachedDataProviders;
    /// Providers forgotten while one of their callbacks may still be on the stack: freed on
    /// the scheduler's next turn.
    std::vector<std::unique_ptr<CSDataProvider>> m_retiredProviders;
    IScheduler::TaskId m_retireTask = IScheduler::kNoTask;

    struct Run {
        CSAccountRef account;
        CSFolderRef folder; // the one-folder refresh in flight
        CSDatabaseDelegate* delegate = nullptr;
        CSDataProvider* provider = nullptr;
        std::unique_ptr<CSLogger> log;
        bool cancelled = false;
        std::map<std::string, CSFolderRef> refreshedFolders; // "ROOT" for the root
        std::vector<CSFileRef> conflictFiles;
        std::vector<CSFileRef> permissionFiles;
        std::vector<CSFileRef> fileSizeLimitFiles;
        /// Files whose cached copy could not be read: left out of the run's sends, their
        /// edits kept for the next run, and named when the run ends.
        std::vector<CSFileRef> unreadableFiles;
        /// New files renamed in this run because the server refused to create them: a second
        /// refusal ends the run rather than renaming again and again.
        std::vector<CSFileRef> renamedForClash;
        IScheduler::TaskId pending = IScheduler::kNoTask;
        /// The provider operation whose callback the run waits for.
        enum class Awaiting {
            kNothing,
            kRefresh,
            kUpdate,
            kUpload,
            kDownload
        } awaiting = Awaiting::kNothing;
    } m_run;
    uint64_t m_runNumber = 0;

    struct Download {
        CSDataProvider* provider = nullptr; // the download on demand
        CSDatabaseDelegate* delegate = nullptr;
        uint64_t lastUpdate = 0;
        // The content being received for the file in flight (on demand or of a run).
        CSFileRef file;
        std::unique_ptr<SafeSave> save;
        StoreErrorPtr writeError;
    } m_download;
};
