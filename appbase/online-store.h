// The online-documents store as the file screens use it: accounts of the online documents
// service, their documents and folders as shared records, synchronising a whole account and
// downloading a document with progress reports, and the utilities over the store's folders and
// settings. The sync code implements GDDatabase; the program registers it in AccountStores
// (appbase/store-registry.h). Everything is called on the main thread, and the store reports
// there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appbase/file-browser-source.h"
#include "appbase/store-error.h"
#include "appbase/store-query.h"

class FileUtils;
class IUserDefaults;

/// Posted when the user deletes an online-documents account in its settings screen.
inline constexpr char kGoogleAccountDeletedNotification[] = "kGoogleAccountDeletedNotification";

/// A document's kind.
enum GDFileType : int {
    kGDFileWordProcessing = 0,
    kGDFilePdf = 1,
    kGDFilePresentation = 2,
    kGDFileSpreadsheet = 3,
    kGDFileOther = 4,
};

struct GoogleDocsAccount {
    std::string username;
    /// None before the first synchronisation.
    std::optional<FileDate> lastSynchronization;
};

struct GDFolder;

/// A record of the online-documents store: a folder or a document. Records are the store's own
/// objects: the screens hold them, read them and write the fields named writable.
struct GDItem {
    virtual ~GDItem() = default;
    virtual bool IsFolder() const = 0;

    /// The service's identifier; also the name of the record's cache folder.
    std::string contentId;
    std::string title;
    /// The enclosing folder; null at the account's root.
    std::shared_ptr<GDFolder> parent;
    FileDate modifiedDate{};
    bool editable = true;
    /// Writable, with setStarred.
    bool starred = false;
    /// Writable: true asks the next synchronisation to send the star state.
    bool setStarred = false;
};

struct GDFolder : GDItem {
    bool IsFolder() const override { return true; }
};

struct GDFile : GDItem {
    bool IsFolder() const override { return false; }

    int type = kGDFileWordProcessing; // GDFileType
    /// The stored relative path of the local copy (see FileUtils); none while not downloaded.
    /// Writable.
    std::optional<std::string> localFilePath;
    bool hasEdits = false;       // writable
    bool cannotBeSynced = false; // writable
    bool neverBeenSynced = false;
    /// The extension of the MIME type of a kGDFileOther document ("zip"); its icon's source.
    std::string extension;
};

using GoogleDocsAccountRef = std::shared_ptr<GoogleDocsAccount>;
using GDItemRef = std::shared_ptr<GDItem>;
using GDFolderRef = std::shared_ptr<GDFolder>;
using GDFileRef = std::shared_ptr<GDFile>;

/// What a synchronisation could not do, by document: only given when some failed.
struct GDSyncResults {
    std::vector<GDFileRef> conflictFiles;   // kSyncResultsConflictFilesKey
    std::vector<GDFileRef> sizeFiles;       // kSyncResultsSizeErrorFilesKey
    std::vector<GDFileRef> nativeFiles;     // kSyncResultsNativeErrorFilesKey
    std::vector<GDFileRef> conversionFiles; // kSyncResultsConversionFailedFilesKey
};

class GDDatabase;

/// The reports of a synchronisation or a download, on the main thread.
class GDDatabaseDelegate {
public:
    virtual ~GDDatabaseDelegate() = default;
    /// The first report is "Requesting Google Docs feed...".
    virtual void databaseSyncProgressUpdate(GDDatabase& db, const std::string& text) = 0;
    /// Once at the end; `results` only when documents could not be synchronised.
    virtual void databaseDidFinishSyncing(GDDatabase& db, const StoreErrorPtr& error,
                                          const std::shared_ptr<const GDSyncResults>& results,
                                          bool cancelled) = 0;
    virtual void databaseFileDownloadProgress(GDDatabase& db, const std::string& text) = 0;
    /// Once at the end; on success the record's localFilePath is set.
    virtual void databaseDidFinishDownloadingFile(GDDatabase& db, const StoreErrorPtr& error) = 0;
};

class GDDatabase {
public:
    virtual ~GDDatabase() = default;

    virtual std::vector<GoogleDocsAccountRef> accountList() const = 0;
    /// Null when none has that user name.
    virtual GoogleDocsAccountRef accountWithUsername(const std::string& username) const = 0;

    /// The account's records matching the query (documents and folders / folders / documents).
    virtual std::vector<GDItemRef> itemsWithQuery(const GoogleDocsAccount& account,
                                                  const StoreQuery& query) = 0;
    virtual std::vector<GDFolderRef> folderItemsWithQuery(const GoogleDocsAccount& account,
                                                          const StoreQuery& query) = 0;
    virtual std::vector<GDFileRef> fileItemsWithQuery(const GoogleDocsAccount& account,
                                                      const StoreQuery& query) = 0;

    /// Synchronises the whole account; the delegate is not owned and must stay alive until the
    /// final report or a cancel.
    virtual void syncAccount(const GoogleDocsAccountRef& account, GDDatabaseDelegate* delegate) = 0;
    /// Downloads the document into the account's folder and sets its localFilePath.
    virtual void downloadFile(const GDFileRef& file, GDDatabaseDelegate* delegate) = 0;
    virtual bool isSyncInProgress() const = 0;
    virtual bool isDownloadInProgress() const = 0;
    virtual void cancelSyncInProgress() = 0;
    virtual void cancelDownloadInProgress() = 0;

    /// Writes changed records (the object context's save); false with `error` set on failure.
    virtual bool saveContext(std::string* error) = 0;
    /// Deletes a record from the store (saved with the next saveContext).
    virtual void deleteItem(const GDItemRef& item) = 0;
    /// Moves every never-synchronised document whose local copy is not in a folder named by its
    /// contentId into such a folder under the account's folder, updates localFilePath, saves.
    virtual void ensureNewFilesForAccountAreProperlyStored(const GoogleDocsAccount& account) = 0;
};

/// A record's value of a query attribute, for stores that evaluate queries in memory: "parent"
/// is the parent's contentId as a record (nil at the root); "type" and the other document
/// attributes of a folder are nil.
StoreValue GDItemAttribute(const GDItem& item, StoreAttribute attribute);

/// Folders and settings of the online-documents store. Identifiers and user names are joined
/// into a path only when they are plain names (StoreNameIsPlain in cloud-store.h).
class GoogleDocsUtils {
public:
    /// `db` answers folder titles; all three must outlive the utilities.
    GoogleDocsUtils(GDDatabase& db, const FileUtils& files, IUserDefaults& defaults);
    virtual ~GoogleDocsUtils() = default;

    /// The user-documents folder joined with "gdocs".
    std::string basePath() const;
    /// basePath joined with the user name; "" when it is not a plain name.
    std::string basePathForAccount(const GoogleDocsAccount& account) const;
    /// The account's folder joined with a folder's contentId, the folder a document created
    /// in that folder is kept in; "" when either is not a plain name.
    std::string saveAsLocationForFolder(const GoogleDocsAccount& account,
                                        const GDFolder& folder) const;
    /// The second / third component of the path relative to the user-documents folder when
    /// the first is "gdocs"; none otherwise.
    std::optional<std::string> googleAccountUsernameForPath(std::string_view path) const;
    std::optional<std::string> folderIdForPath(std::string_view path) const;
    /// "/Google Docs/<username>/<folder titles from the root down>"; none outside the store.
    std::optional<std::string> displayablePathForFilePath(std::string_view path) const;

    /// True only when the document's local copy lies in a folder named exactly by its
    /// contentId directly inside the account's folder (the folder its removal may delete).
    bool fileIsInContentIdFolder(const GoogleDocsAccount& account, const GDFile& file) const;

    /// The row icon's image name: the kind's icon ("GenericWordProcessing.png", the PDF
    /// file-type icon, "GenericPresentation.png", "GenericSpreadsheet.png", the extension's
    /// icon), its grey form while the document is not downloaded.
    static std::string iconForFile(const GDFile& file, FileUtils& files);

    /// True unless "GoogleDocsAutoSync" holds false under the user name.
    bool shouldAccountAutoSync(const GoogleDocsAccount& account) const;
    void setAccountShouldAutoSync(const GoogleDocsAccount& account, bool autoSync);
    /// "GoogleDocsAutoSync" becomes true for every account of the store and nothing else
    /// (done at each start, so every account synchronises once when its browser shows).
    void resetAllAutoSync();
    /// The boolean "GoogleDocsPromptToSync" (absent: false); the setter writes to disk.
    bool shouldPromptToSync() const;
    void setShouldPromptToSync(bool prompt);

    GDDatabase& database() const { return m_db; }
    const FileUtils& files() const { return m_files; }

private:
    GDDatabase& m_db;
    const FileUtils& m_files;
    IUserDefaults& m_defaults;
};
