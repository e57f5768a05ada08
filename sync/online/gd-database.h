// The online-documents store: accounts, their folders, documents and the documents' owners in
// SQLite tables of our own ("GoogleDocsDatabase.sqlite" in the user-documents folder), the
// cached copies under "gdocs", and the synchronisation and downloads of one account at a time
// against the service's feeds.
//
// Records are shared objects held by the store for its whole life; a change is written by the
// next save(), in one transaction, and queries see unsaved changes. Ids come from a counter
// kept in the file and are never reused. Deleting an account takes its folders and documents
// (owners stay); deleting a folder moves what it held to the top level.
//
// Passwords never enter the file: they live in the credential store. Names from the service
// and the user (titles, content ids, user names) become path components only through the
// cache-name mapping, and every path is checked to lie in the account's folder before use.
//
// Everything runs on the main thread; a synchronisation is a chain of steps 10 ms apart on
// the scheduler, each carrying its run's number, so that nothing of a cancelled run acts on a
// later one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appbase/notifications.h"
#include "appbase/online-store.h"
#include "appbase/scheduler.h"
#include "sync/online/gd-service.h"

class CredentialStore;
class FileUtils;
class GDLogger;
class IUserDefaults;
struct sqlite3;

/// The credential store's account type of online-documents accounts.
inline constexpr int kGDCredentialAccountType = 100;
inline constexpr char kGoogleDocsDatabaseFilename[] = "GoogleDocsDatabase.sqlite";

/// Result keys of a synchronisation.
inline constexpr char kSyncResultsNativeErrorFilesKey[] = "kSyncResultsNativeErrorFilesKey";
inline constexpr char kSyncResultsSizeErrorFilesKey[] = "kSyncResultsSizeErrorFilesKey";
inline constexpr char kSyncResultsConflictFilesKey[] = "kSyncResultsConflictFilesKey";
inline constexpr char kSyncResultsConversionFailedFilesKey[] =
    "kSyncResultsConversionFailedFilesKey";

/// The code of the service's structured error refusing a kind of file for the account.
inline constexpr char kGDServiceForbiddenCode[] = "ServiceForbiddenException";

struct GDAccountRecord : GoogleDocsAccount {
    int64_t rowId = 0;
    /// Megabytes of cached copies kept.
    int64_t maxCacheSize = 100;
};
using GDAccountRecordRef = std::shared_ptr<GDAccountRecord>;

struct GDOwner {
    int64_t rowId = 0;
    std::string email;
    std::string name;
};
using GDOwnerRef = std::shared_ptr<GDOwner>;

struct GDFolderRecord : GDFolder {
    int64_t rowId = 0;
    GDAccountRecordRef account;
    bool touched = false;
};
using GDFolderRecordRef = std::shared_ptr<GDFolderRecord>;

struct GDFileRecord : GDFile {
    int64_t rowId = 0;
    GDAccountRecordRef account;
    GDOwnerRef owner;
    std::string mime;
    std::string contentURI;
    bool touched = false;
    bool downloadPending = false;
};
using GDFileRecordRef = std::shared_ptr<GDFileRecord>;

/// What the store needs of the application; all must outlive the store.
struct GDDatabaseServices {
    FileUtils* files = nullptr;
    IUserDefaults* defaults = nullptr;
    IScheduler* scheduler = nullptr;
    /// Where passwords live.
    CredentialStore* credentials = nullptr;
    /// When given, the store observes the file-saved notification there.
    NotificationCenter* notifications = nullptr;
    /// The current time; the system clock when not set (tests set it).
    std::function<FileDate()> clock;
    /// The service's address and CA; the address from the settings when empty.
    GDServiceConfig service;
};

class GDSqlDatabase : public GDDatabase {
public:
    /// Opens the store file (creating its tables); null with `error` set when it cannot.
    static std::unique_ptr<GDSqlDatabase> Open(const GDDatabaseServices& services,
                                               std::string* error = nullptr);
    ~GDSqlDatabase() override;

    const std::string& storePath() const { return m_storePath; }

    // GDDatabase.
    std::vector<GoogleDocsAccountRef> accountList() const override;
    GoogleDocsAccountRef accountWithUsername(const std::string& username) const override;
    std::vector<GDItemRef> itemsWithQuery(const GoogleDocsAccount& account,
                                          const StoreQuery& query) override;
    std::vector<GDFolderRef> folderItemsWithQuery(const GoogleDocsAccount& account,
                                                  const StoreQuery& query) override;
    std::vector<GDFileRef> fileItemsWithQuery(const GoogleDocsAccount& account,
                                              const StoreQuery& query) override;
    void syncAccount(const GoogleDocsAccountRef& account, GDDatabaseDelegate* delegate) override;
    void downloadFile(const GDFileRef& file, GDDatabaseDelegate* delegate) override;
    bool isSyncInProgress() const override { return m_run.account != nullptr; }
    bool isDownloadInProgress() const override;
    void cancelSyncInProgress() override;
    void cancelDownloadInProgress() override;
    bool saveContext(std::string* error) override;
    void deleteItem(const GDItemRef& item) override;
    void ensureNewFilesForAccountAreProperlyStored(const GoogleDocsAccount& account) override;

    /// A single download in a chosen export format (none: the file as stored).
    void downloadFile(const GDFileRef& file, const std::optional<std::string>& format,
                      GDDatabaseDelegate* delegate);

    // Records.
    GDAccountRecordRef account(const std::string& username) const;
    /// A new account (not saved); null when one with that user name exists.
    GDAccountRecordRef createAccount(const std::string& username);
    /// Deletes the account with its folders and documents (not saved; owners stay) and its
    /// stored password.
    void deleteAccount(const GDAccountRecordRef& account);
    GDFolderRecordRef createFolder(const GDAccountRecordRef& account);
    GDFileRecordRef createFile(const GDAccountRecordRef& account);
    GDOwnerRef ownerWithEmail(const std::string& email) const;
    GDOwnerRef createOwner(const std::string& email, const std::string& name);
    GDFileRecordRef fileForId(const std::string& contentId) const;
    std::vector<GDFolderRecordRef> folders(const GoogleDocsAccount& account) const;
    std::vector<GDFileRecordRef> files(const GoogleDocsAccount& account) const;
    /// The documents whose rows `select` picks on the store's connection (it appends row ids
    /// in its order and answers an SQLite code), in that order. It sees the rows the last save
    /// wrote: a document deleted since is left out. Empty, logged, when `select` fails.
    std::vector<GDFileRecordRef>
    filesSelectedBy(const std::function<int(sqlite3* db, std::vector<int64_t>* ids)>& select) const;
    /// A stable text naming a document record, and the record it names (null when none).
    static std::string uriForFile(const GDFileRecord& file);
    GDFileRecordRef fileForUri(std::string_view uri) const;
    /// Writes every change since the last save in one transaction; on failure nothing of it
    /// reaches the file, the changes stay for a later save, and the error is returned.
    StoreErrorPtr save();
    /// Sets `touched` on every folder (or document) of the account.
    void setTouched(const GoogleDocsAccount& account, bool folders, bool touched);
    /// Runs one SQL text on the store's connection (tests add failing triggers with it).
    int execSql(const std::string& sql);

    // Passwords.
    bool setPassword(const GoogleDocsAccount& account, const std::string& password);
    std::string password(const GoogleDocsAccount& account) const;

    // Paths: every one built through the cache-name mapping.
    std::string basePath() const;
    std::string accountFolder(const GoogleDocsAccount& account) const;
    std::string contentFolder(const GoogleDocsAccount& account, const std::string& id) const;
    /// The account whose mapped name is the path's second component under "gdocs".
    GDAccountRecordRef accountForPath(std::string_view absolutePath) const;
    /// Whether an absolute path lies inside the account's folder (no "." or ".." parts).
    bool pathIsInAccount(const GoogleDocsAccount& account, std::string_view path) const;
    /// The absolute path of the record's cached copy, when it has one inside its account.
    std::optional<std::string> cachedCopyPath(const GDFileRecord& file) const;

    // Cache and saved documents.
    uint64_t accountCachedFileSize(const GoogleDocsAccount& account) const;
    void clearAccountCache(const GoogleDocsAccount& account);
    /// A document saved at an absolute path: marks its record edited or records a new one.
    void fileWasSaved(const std::string& path);
    /// Forgets the signed-in service instances.
    void clearServicesCache();
    /// The document kind of a file made on the device, by its extension (case as written).
    static int fileTypeForExtension(std::string_view extension);
    /// The MIME type and entry kind of an upload by extension (lower-cased; pps as ppt).
    void uploadKind(std::string_view extension, std::string* mime, GDEntryKind* kind) const;

    // Detail screen facts.
    std::string fileDescription(const GDFileRecord& file) const;
    std::string displayablePath(const GDFileRecord& file) const;
    uint64_t fileSize(const GDFileRecord& file) const;

    /// The number of the latest run.
    uint64_t runNumber() const { return m_runNumber; }
    /// Sign-ins started by the store (tests count them).
    int signIns() const { return m_signIns; }
    GDServiceConfig serviceConfig() const;

private:
    struct Tables;
    struct Rows;
    struct Run;
    struct Download;
    GDSqlDatabase(const GDDatabaseServices& services, std::string storePath);
    FileDate now() const;
    /// Every record as the row a save would write.
    void currentRows(Rows* rows) const;
    /// The ids of the account's folders (or documents) meeting the query, in id order, run as
    /// SQL over the file with every unsaved change written in a savepoint rolled back after;
    /// false when the changes cannot be written there.
    bool queryIds(const GoogleDocsAccount& account, const StoreQuery& query, bool ofFolders,
                  std::vector<int64_t>* ids);
    std::unique_ptr<GDLogger> makeLog(const GoogleDocsAccount& account) const;
    std::shared_ptr<GDocsService> service(const GDAccountRecord& account, bool spreadsheet,
                                          bool* cached);

    // The run (gd-database-sync.cpp).
    void schedule(void (GDSqlDatabase::*step)());
    void docListFetched(uint64_t run, const StoreErrorPtr& error, const GDFeed& feed);
    void processFolders();
    void processFoldersBatch();
    void processDocumentList();
    void processDocumentListBatch();
    StoreErrorPtr handleConflictFile(const GDFileRecordRef& file);
    void processPendingDownloads();
    void syncFinished(const StoreErrorPtr& error);
    void log(const std::string& line);
    // Sending (gd-database-send.cpp).
    void processUpdates();
    void fileUpdated(uint64_t run, const GDFileRecordRef& file, const StoreErrorPtr& error,
                     const GDEntry& entry);
    void folderUpdated(uint64_t run, const GDFolderRecordRef& folder, const StoreErrorPtr& error);
    void processNewUploads();
    void uploadFile(const GDFileRecordRef& file, const std::string& url);
    void fileUploaded(uint64_t run, const GDFileRecordRef& file, const StoreErrorPtr& error,
                      const GDEntry& entry);
    /// Sorts a refused send into the results; false when the error ends the run.
    bool refusedSend(const GDFileRecordRef& file, const StoreErrorPtr& error, bool upload);
    // Downloads (gd-database-download.cpp).
    void startDownload(const GDFileRecordRef& file, std::optional<std::string> format, bool batch);
    void fetchFile(const GDFileRecordRef& file, std::optional<std::string> format, bool batch);
    void fileFetched(const GDFileRecordRef& file, const std::optional<std::string>& format,
                     bool batch, const StoreErrorPtr& error, const std::string& bytes);
    void trimCache(const GDAccountRecordRef& account, const GDFileRecord& keep,
                   StoreErrorPtr* error);
    void removeCachedCopy(GDFileRecord& file);

    GDDatabaseServices m_services;
    std::string m_storePath;
    std::unique_ptr<Tables> m_tables;
    std::string m_queryError;
    NotificationCenter::ObserverId m_savedObserver = 0;
    int64_t m_nextId = 1;

    std::vector<GDAccountRecordRef> m_accounts;
    std::vector<GDOwnerRef> m_owners;
    /// By id: the store's order.
    std::map<int64_t, GDFolderRecordRef> m_folders;
    std::map<int64_t, GDFileRecordRef> m_files;
    std::vector<std::pair<int, int64_t>> m_deleted; // (table, id)

    std::map<std::string, std::shared_ptr<GDocsService>> m_accountServices;
    std::map<std::string, std::shared_ptr<GDocsService>> m_spreadsheetAccountServices;
    int m_signIns = 0;

    struct RunState {
        GDAccountRecordRef account;
        GDDatabaseDelegate* delegate = nullptr;
        std::unique_ptr<GDLogger> log;
        bool cancelled = false;
        std::shared_ptr<GDFeed> feed;
        std::vector<const GDEntry*> batch;
        size_t offset = 0;
        /// The service whose request the run waits for (one at a time).
        std::shared_ptr<GDocsService> request;
        IScheduler::TaskId pending = IScheduler::kNoTask;
        std::vector<GDFileRef> conflictFiles, sizeErrorFiles, nativeErrorFiles,
            conversionFailedFiles;
        /// New documents left for the next run (nothing tells what their data is).
        std::vector<GDFileRef> passedOver;
    } m_run;
    uint64_t m_runNumber = 0;

    struct DownloadState {
        GDDatabaseDelegate* delegate = nullptr;
        /// The single download's outstanding sign-in or transfer.
        std::shared_ptr<GDocsService> request;
        bool signingIn = false;
    } m_download;
    GDDatabaseDelegate* m_delegate = nullptr;
};
