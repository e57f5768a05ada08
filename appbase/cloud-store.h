// The cloud-storage store as the file screens use it: accounts (Box, Dropbox, iDisk, public
// iDisk, SugarSync), a mirror of each account's folder tree as shared records, synchronising a
// folder and downloading a file with progress reports, and the utilities over the store's
// folders and settings. The sync code implements CSDatabase; the program registers it in
// AccountStores (appbase/store-registry.h). Everything is called on the main thread, and the
// store reports there.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appbase/file-browser-source.h"
#include "appbase/property-value.h"
#include "appbase/store-error.h"
#include "appbase/store-query.h"

class FileUtils;
class IUserDefaults;

/// Posted when the user deletes a cloud account in its settings screen; no information.
inline constexpr char kCSAccountDeletedNotification[] = "kCSAccountDeletedNotification";

/// Attribute keys of a record's extended attributes.
/// An image name shown instead of the file-type icon.
inline constexpr char kCSObjectIconNameOverrideKey[] = "kCSObjectIconNameOverrideKey";
/// On folders: a value whose boolean reading is true forbids saving into the folder.
inline constexpr char kCSFolderCannotBeSavedToKey[] = "kCSFolderCannotBeSavedToKey";
/// On folders: a relative path of plain names between the parent's cache directory and the
/// folder's own (a provider sets it for folders that have no parent of their own).
inline constexpr char kCSFolderAdditionalFolderPathString[] = "kCSFolderAdditionalFolderPathString";

enum CSAccountType : int {
    kCSAccountBox = 0,
    kCSAccountDropbox = 1,
    kCSAccountIDisk = 2,
    kCSAccountPublicIDisk = 3,
    kCSAccountSugarSync = 4,
};

/// Codes of kCSErrorDomain.
enum CSErrorCode : int {
    kCSErrorConnectionFailed = 0,
    kCSErrorAuthenticationFailed = 1,
    kCSErrorQuotaExceeded = 2,
    kCSErrorNoPermission = 3,
    kCSErrorFileTooLarge = 4,
    kCSErrorItemNoLongerOnServer = 5,
    kCSErrorUnreadableReply = 6,
};

struct CSAccount {
    std::string username;
    int type = kCSAccountBox; // CSAccountType
    /// The store's row of the record; 0 until it was first saved. Never reused.
    int64_t storeId = 0;
    /// The cache limit in megabytes.
    int64_t maxCacheSize = 100;
    bool verboseLogging = false;
    std::optional<FileDate> lastSyncDate;
    /// Extended account information (server, root folder, login name of WebDAV accounts).
    std::map<std::string, std::string, std::less<>> extendedInfo;

    /// The value under `key`, or none.
    std::optional<std::string> attributeForKey(std::string_view key) const;
    /// Sets the value, or removes the key when there is none.
    void setAttribute(std::string_view key, std::optional<std::string> value);
};

struct CSFolder;

/// Someone who owns items of an account, as the service names them.
struct CSOwner {
    int64_t storeId = 0;
    std::string username;
    std::string displayName;
    std::string email;
};
using CSOwnerRef = std::shared_ptr<CSOwner>;

/// A record of the cloud store: a folder or a file. Records are the store's own objects,
/// shared with the screens that hold them.
struct CSObject {
    virtual ~CSObject() = default;
    virtual bool IsFolder() const = 0;

    std::string name;
    std::string itemId;
    FileDate modifiedDate{};
    /// 0: read-only (a folder: may not be written).
    int64_t permissions = 1;
    /// The enclosing folder; null at the account's root.
    std::shared_ptr<CSFolder> parent;
    /// Extended attributes by key.
    PropertyValue::Dict attributes;
    /// The store's row of the record; 0 until it was first saved. Never reused.
    int64_t storeId = 0;
    FileDate creationDate{};
    /// Set while a synchronisation has not yet seen the item on the server.
    bool touched = false;
    CSOwnerRef owner;

    /// The attribute's value, or null.
    PropertyValue attributeForKey(std::string_view key) const;
    /// Sets a text value, or removes the key when there is none.
    void setAttribute(std::string_view key, std::optional<std::string> value);
};

struct CSFolder : CSObject {
    bool IsFolder() const override { return true; }
};

struct CSFile : CSObject {
    bool IsFolder() const override { return false; }

    uint64_t size = 0;
    bool isDownloaded = false;
    bool hasEdits = false;
    bool neverBeenSynced = false;
    /// The error code of the last failed synchronisation of the file; 0 when none.
    int64_t lastError = 0;
    /// The server's version is to be fetched by the next synchronisation.
    bool downloadRequested = false;
    std::string mime;
};

using CSAccountRef = std::shared_ptr<CSAccount>;
using CSObjectRef = std::shared_ptr<CSObject>;
using CSFolderRef = std::shared_ptr<CSFolder>;
using CSFileRef = std::shared_ptr<CSFile>;

/// What a synchronisation could not do, by file: only given when some files failed.
struct CSSyncResults {
    std::vector<CSFileRef> conflictFiles;   // kCSResultsConflictFiles
    std::vector<CSFileRef> permissionFiles; // kCSResultsPermissionFiles
    std::vector<CSFileRef> sizeFiles;       // kCSResultsSizeFiles
};

class CSDatabase;

/// The reports of a synchronisation or a download, on the main thread. The store forgets the
/// delegate after the final report.
class CSDatabaseDelegate {
public:
    virtual ~CSDatabaseDelegate() = default;
    /// `percent` -1 when there is none; the first report is "Synchronizing with server...".
    virtual void databaseSyncUpdate(CSDatabase& db, const std::string& text, int percent) = 0;
    /// Once at the end; `results` only when files could not be synchronised.
    virtual void databaseSyncedWithError(CSDatabase& db, const StoreErrorPtr& error,
                                         const std::shared_ptr<const CSSyncResults>& results) = 0;
    virtual void databaseDownloadUpdate(CSDatabase& db, const std::string& text, int percent) = 0;
    /// Once at the end; on success the record's isDownloaded is true.
    virtual void databaseDidFinishDownloadingFile(CSDatabase& db, const StoreErrorPtr& error) = 0;
};

class CSDatabase {
public:
    virtual ~CSDatabase() = default;

    virtual std::vector<CSAccountRef> accountList() const = 0;
    /// Null when none has that user name and type.
    virtual CSAccountRef accountWithUsername(const std::string& username, int type) const = 0;

    /// The store's recursive lock; its operations take it themselves.
    virtual void lock() = 0;
    virtual void unlock() = 0;

    /// The account's records matching the query, in no particular order.
    virtual std::vector<CSObjectRef> itemsWithQuery(const CSAccount& account,
                                                    const StoreQuery& query) = 0;
    virtual std::vector<CSFolderRef> folderItemsWithQuery(const CSAccount& account,
                                                          const StoreQuery& query) = 0;
    virtual std::vector<CSFileRef> fileItemsWithQuery(const CSAccount& account,
                                                      const StoreQuery& query) = 0;
    /// Null when there is none; no identifier finds no folder (the caller's root).
    virtual CSFolderRef folderWithId(const CSAccount& account,
                                     const std::optional<std::string>& itemId) = 0;
    virtual CSFileRef fileWithId(const CSAccount& account, const std::string& itemId) = 0;

    /// Cancels what runs, then synchronises the folder's direct children (null: the root's).
    /// The delegate is not owned; it must stay alive until the final report or a cancel.
    virtual void syncAccount(const CSAccountRef& account, const CSFolderRef& folder,
                             CSDatabaseDelegate* delegate) = 0;
    /// Cancels what runs, then downloads the file's content into its cached path.
    virtual void downloadFile(const CSFileRef& file, CSDatabaseDelegate* delegate) = 0;
    virtual bool isSyncInProgress() const = 0;
    virtual bool isDownloadInProgress() const = 0;
    /// The running operation still ends through its final report.
    virtual void cancelSyncInProgress() = 0;
    virtual void cancelDownloadInProgress() = 0;

    /// A downloaded file: empties its cached copy, clears download, edits and error, deletes
    /// the record of a never-synchronised file, drops it from the recent documents, saves.
    /// Nothing for a file that is not downloaded.
    virtual void removeCachedFile(const CSFileRef& file) = 0;
};

/// Holds the store's lock for a scope.
class CSDatabaseLock {
public:
    explicit CSDatabaseLock(CSDatabase& db) : m_db(db) { m_db.lock(); }
    ~CSDatabaseLock() { m_db.unlock(); }
    CSDatabaseLock(const CSDatabaseLock&) = delete;
    CSDatabaseLock& operator=(const CSDatabaseLock&) = delete;

private:
    CSDatabase& m_db;
};

/// Folders and settings of the cloud store. Paths are built only from plain names: an
/// account, folder or file whose name is empty, ".", ".." or holds "/" or a NUL has no path.
class CSUtils {
public:
    /// `db` answers the records' paths; all three must outlive the utilities.
    CSUtils(CSDatabase& db, const FileUtils& files, IUserDefaults& defaults);
    virtual ~CSUtils() = default;

    /// The user-documents folder joined with "CS".
    std::string basePath() const;
    /// basePath + "<type> - <username>" + "files"; "" when the user name is not a plain name.
    std::string baseFilePathForAccount(const CSAccount& account) const;
    /// The record's cached path (its folders' names from the root down, then its own); "" when
    /// a name on the way is not plain.
    std::string absolutePathForObject(const CSAccount& account, const CSObject& object) const;
    /// "/<account type name>/<username>/<folders>/<name>" of the deepest account, folder or file
    /// the path names; none outside the store.
    std::optional<std::string> displayablePathForPath(std::string_view path) const;

    /// What a cached path names: each member null when absent (all null outside the store).
    struct ParsedPath {
        CSAccountRef account;
        CSFolderRef folder;
        CSFileRef file;
    };
    ParsedPath parsePath(std::string_view path) const;

    /// The account type's logo image name; "" for other types.
    static std::string imageForAccountType(int type);
    /// The account type's name ("Box", "Dropbox", "iDisk", "Public iDisk", "SugarSync").
    static std::string nameForAccountType(int type);

    /// True unless "kCSAutoSyncPref" holds false under "<type> - <username>".
    bool shouldAccountAutoSync(const CSAccount& account) const;
    void setAccountShouldAutoSync(const CSAccount& account, bool autoSync);
    /// "kCSAutoSyncPref" becomes true for every account of the store and nothing else (done at
    /// each start, so every account synchronises once when its browser shows).
    void resetAllAutoSync();
    /// The boolean "kCSPromptToSyncPref" (absent: false); the setter writes to disk.
    bool shouldPromptToSync() const;
    void setShouldPromptToSync(bool prompt);

    CSDatabase& database() const { return m_db; }

private:
    CSDatabase& m_db;
    const FileUtils& m_files;
    IUserDefaults& m_defaults;
};

/// A record's value of a query attribute, for stores that evaluate queries in memory: "parent"
/// is the parent's itemId as a record (nil at the root); file attributes of a folder are nil.
StoreValue CSObjectAttribute(const CSObject& object, StoreAttribute attribute);

/// Whether `name` can be one path component: not empty, not "." or "..", no "/" and no NUL.
bool StoreNameIsPlain(std::string_view name);
