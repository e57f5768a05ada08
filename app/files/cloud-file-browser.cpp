/*
 * Lists one folder of a cloud-storage account from the store's records, opens subfolders and
 * downloaded files, and runs syncs and downloads. setFolderId turns the folder into a query,
 * refreshItems runs it and copies the records into m_items, and the row methods read those copies.
 * sync and Download hand a run to the store, which reports through the relay to the browser's
 * database methods; these show progress, alerts or the way to a results screen. Removing local
 * copies goes through RemoveRow, for one file or for a marked set. suspend and
 * restoreWithSuspensionString save the browser as a string and rebuild it.
 */
#include "app/files/cloud-file-browser.h"

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/user-defaults.h"
#include "app/files/account-sort.h"
#include "app/files/browser-suspension.h"
#include "app/files/sync-results-screens.h"
#include "app/ui/document-viewer-selector.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"

#include <algorithm>

// Stands between the store and the browser so that a late report cannot reach a destroyed browser:
// the store is given this object, and once target is null the reports are dropped. The final
// report of a run calls Ended first and holds what it returns until the forwarded call is done,
// because that call may lead to the browser's end and with it the browser's own reference to the
// relay.
class CloudFileBrowserViewController::Relay : public CSDatabaseDelegate,
                                              public AccountRelayRuns<Relay> {
public:
    explicit Relay(CloudFileBrowserViewController* target) : target(target) {}
    void databaseSyncUpdate(CSDatabase& db, const std::string& text, int percent) override {
        if (target != nullptr)
            target->databaseSyncUpdate(db, text, percent);
    }
    void databaseSyncedWithError(CSDatabase& db, const StoreErrorPtr& error,
                                 const std::shared_ptr<const CSSyncResults>& results) override {
        const auto keep = Ended();
        if (target != nullptr)
            target->databaseSyncedWithError(db, error, results);
    }
    void databaseDownloadUpdate(CSDatabase& db, const std::string& text, int percent) override {
        if (target != nullptr)
            target->databaseDownloadUpdate(db, text, percent);
    }
    void databaseDidFinishDownloadingFile(CSDatabase& db, const StoreErrorPtr& error) override {
        const auto keep = Ended();
        if (target != nullptr)
            target->databaseDidFinishDownloadingFile(db, error);
    }

    CloudFileBrowserViewController* target;
};

CloudFileBrowserViewController::CloudFileBrowserViewController(const CSAccountRef& account,
                                                               AccountScreenServices services)
    : AccountBrowserViewController(std::move(services)), m_relay(std::make_shared<Relay>(this)),
      m_account(account) {
    m_items.reserve(25);
    MakeProgress([this] { cancelAction(); });
}

CloudFileBrowserViewController::~CloudFileBrowserViewController() {
    // The store must not report to a browser that is gone.
    m_relay->target = nullptr;
    // The target is already null here, so anything reported while the run is being cancelled is
    // dropped instead of reaching a half-destroyed object.
    if (m_storeBusy)
        CancelStoreRun(Db());
}

std::unique_ptr<CloudFileBrowserViewController>
CloudFileBrowserViewController::fileBrowserForAccount(const CSAccountRef& account,
                                                      const AccountScreenServices& services) {
    // These checks belong here because the constructor makes none, and later methods dereference
    // m_account without a test.
    if (!account || services.stores == nullptr || !services.stores->HasCloud())
        return nullptr;
    return std::make_unique<CloudFileBrowserViewController>(account, services);
}

CSDatabase* CloudFileBrowserViewController::Db() const {
    return m_services.stores != nullptr ? m_services.stores->cloud : nullptr;
}

CSUtils* CloudFileBrowserViewController::Utils() const {
    return m_services.stores != nullptr ? m_services.stores->cloudUtils : nullptr;
}

// Title, write flag and query are taken from the record at this moment, so a later rename or
// permission change shows after the next call. No id means the root, which is named after the
// account and counts as writable. An id the store does not know gets the root's values too but
// stays in m_folderId, which is how FolderVanished can tell.
void CloudFileBrowserViewController::setFolderId(std::optional<std::string> folderId) {
    m_folderId = std::move(folderId);
    CSDatabase* db = Db();
    if (db == nullptr)
        return;
    // Held to the end of the method, because the folder's fields are read after the lookup.
    CSDatabaseLock lock(*db);
    const CSFolderRef folder = db->folderWithId(*m_account, m_folderId);
    if (folder) {
        m_title = folder->name;
        m_writable = folder->permissions != 0;
        m_predicate = StoreQuery::ParentIs(folder->itemId);
    } else {
        m_title = m_account->username;
        m_writable = true;
        m_predicate = StoreQuery::ParentIs(std::nullopt);
    }
}

bool CloudFileBrowserViewController::FolderVanished() const {
    CSDatabase* db = Db();
    // The root has no id and so cannot vanish.
    if (!m_folderId || db == nullptr)
        return false;
    CSDatabaseLock lock(*db);
    return db->folderWithId(*m_account, m_folderId) == nullptr;
}

// Rebuilds the rows from the store's records without starting a sync. When the store is absent the
// list ends up empty.
void CloudFileBrowserViewController::refreshItems() {
    m_items.clear();
    CSDatabase* db = Db();
    CSUtils* utils = Utils();
    if (db != nullptr && utils != nullptr) {
        std::vector<CSObjectRef> records;
        if (foldersOnly()) {
            // This query returns folder references, so they are moved one by one into the list of
            // the common record type.
            for (CSFolderRef& folder : db->folderItemsWithQuery(*m_account, m_predicate))
                records.push_back(std::move(folder));
        } else {
            records = db->itemsWithQuery(*m_account, m_predicate);
        }
        for (const CSObjectRef& record : records) {
            if (!record)
                continue;
            CloudFileBrowserItem item;
            item.itemId = record->itemId;
            item.name = record->name;
            item.modDate = record->modifiedDate;
            item.path = utils->absolutePathForObject(*m_account, *record);
            item.readOnly = record->permissions == 0;
            const PropertyValue icon = record->attributeForKey(kCSObjectIconNameOverrideKey);
            if (icon.IsString())
                item.iconOverride = icon.AsString();
            // A record that is not a file keeps the item's default type, size and flags.
            if (const auto* file = dynamic_cast<const CSFile*>(record.get())) {
                item.type = kFileItemFile;
                item.size = file->size;
                item.isDownloaded = file->isDownloaded;
                item.hasEdits = file->hasEdits;
                item.neverBeenSynced = file->neverBeenSynced;
                item.errorCode = int(file->lastError);
            }
            m_items.push_back(std::move(item));
        }
    }
    SortItems();
    // Marks are matched to rows by position, so the old ones mean nothing once the rows have been
    // rebuilt and sorted.
    resetSelectionList();
}

void CloudFileBrowserViewController::SortItems() {
    SortCloudItems(m_items, sortMethod());
}

int CloudFileBrowserViewController::sortMethod() const {
    return m_services.defaults != nullptr ? CloudSortMethod(*m_services.defaults) : 0;
}

void CloudFileBrowserViewController::setSortMethod(int method) {
    // The method is stored in the user defaults, and SortItems reads it back from there through
    // sortMethod. Other cloud browsers using the same defaults therefore pick it up when they next
    // sort. Without defaults nothing is stored and the method stays 0.
    if (m_services.defaults != nullptr)
        SetCloudSortMethod(*m_services.defaults, method);
    SortItems();
}

// --- rows ---

int CloudFileBrowserViewController::itemTypeAtIndex(int index) const {
    // The at calls in these row methods throw std::out_of_range for a row that does not exist; a
    // negative index turns into a huge size_t and throws too.
    return m_items.at(size_t(index)).type;
}

uint64_t CloudFileBrowserViewController::itemSizeAtIndex(int index) const {
    return m_items.at(size_t(index)).size;
}

std::string CloudFileBrowserViewController::itemDisplayNameAtIndex(int index) const {
    return m_items.at(size_t(index)).name;
}

std::optional<FileDate> CloudFileBrowserViewController::itemModifiedDateAtIndex(int index) const {
    return m_items.at(size_t(index)).modDate;
}

std::string CloudFileBrowserViewController::itemDescriptionAtIndex(int index) {
    const CloudFileBrowserItem& item = m_items.at(size_t(index));
    if (item.type == kFileItemFolder)
        return Localized("Folder");
    return m_services.files != nullptr ? m_services.files->DescriptionForFilename(item.name) : "";
}

std::string CloudFileBrowserViewController::itemIconAtIndex(int index) {
    const CloudFileBrowserItem& item = m_items.at(size_t(index));
    // An override from the record wins for files and folders alike; an empty one counts as none.
    if (item.iconOverride && !item.iconOverride->empty())
        return *item.iconOverride;
    if (item.type == kFileItemFolder)
        return "folder.png";
    if (m_services.files == nullptr)
        return {};
    // The gray icon marks a file that has no local copy.
    return item.isDownloaded ? m_services.files->FileTypeIconForFilename(item.name)
                             : m_services.files->GrayFileTypeIconForFilename(item.name);
}

// Marking serves the removal of local copies, so folders and files without a copy are refused. An
// index outside the list answers false here instead of throwing.
bool CloudFileBrowserViewController::itemEditableAtIndex(int index) const {
    if (index < 0 || size_t(index) >= m_items.size())
        return false;
    const CloudFileBrowserItem& item = m_items[size_t(index)];
    return item.type == kFileItemFile && item.isDownloaded;
}

void CloudFileBrowserViewController::decorateRow(int row, FileRow& out) const {
    if (row < 0 || size_t(row) >= m_items.size())
        return;
    const CloudFileBrowserItem& item = m_items[size_t(row)];
    // The two lists match by position: each flag belongs to the image in the same slot. The second
    // slot has no image and stays off, but it must remain in both lists to keep the later ones
    // aligned.
    out.badgeImages = {"readOnly.png", "", "syncProblem.png", "hasEdits.png"};
    out.badgeShown = {item.readOnly, false, item.errorCode != 0, item.hasEdits};
    // Only a downloaded file can be marked in edit mode.
    if (out.markable && !itemEditableAtIndex(row))
        out.markable = false;
}

bool CloudFileBrowserViewController::canSaveHere() const {
    CSDatabase* db = Db();
    CSFolderRef folder;
    if (db != nullptr) {
        CSDatabaseLock lock(*db);
        folder = db->folderWithId(*m_account, m_folderId);
    }
    if (folder) {
        // A folder can refuse files by this attribute whatever its permissions say. The account
        // type is tested in the other branch, so it restricts the root of those two types and not
        // their folders.
        if (folder->attributeForKey(kCSFolderCannotBeSavedToKey).AsBool())
            return false;
    } else if (m_account->type == kCSAccountSugarSync || m_account->type == kCSAccountPublicIDisk) {
        return false;
    }
    // m_writable dates from the last setFolderId. An empty save location means there is no place
    // to write to, so it refuses as well.
    return m_writable && !m_saveAsLocation.empty();
}

// --- appearing ---

void CloudFileBrowserViewController::viewWillAppear() {
    // The rows are read before the base class does its part, so changes made on a screen pushed
    // above this one are already in the list.
    refreshItems();
    FileBrowserViewController::viewWillAppear();
}

// Acts in an editable browser alone, and the first step that applies ends the method: leave a
// vanished folder, start a sync, or remind the user of pending edits. Leaving comes first because
// sync would otherwise pass the store a null folder in place of the missing one.
void CloudFileBrowserViewController::viewDidAppear() {
    if (!editable())
        return;
    CSUtils* utils = Utils();
    CSDatabase* db = Db();
    if (utils == nullptr || db == nullptr)
        return;
    if (FolderVanished()) {
        GoBack();
        return;
    }
    if ((utils->shouldAccountAutoSync(*m_account) || !m_hasSynced) &&
        AccountNetworkReachable(m_services.reachability)) {
        sync();
        // The sync answers both the account's request and the reminder, so both are switched off;
        // otherwise the next appearance would sync again for the same request.
        utils->setAccountShouldAutoSync(*m_account, false);
        utils->setShouldPromptToSync(false);
        return;
    }
    // The query names no parent folder, so edits waiting anywhere in the account bring up the
    // reminder.
    if (!db->fileItemsWithQuery(*m_account, StoreQuery::FlagIs(StoreAttribute::kHasEdits, true))
             .empty() &&
        utils->shouldPromptToSync())
        ShowAlert(account_alerts::PendingEdits());
}

void CloudFileBrowserViewController::GoBack() {
    if (INavigator* navigator = Navigator())
        navigator->Pop(true);
}

// --- alerts ---

void CloudFileBrowserViewController::StopPromptingToSync() {
    if (CSUtils* utils = Utils())
        utils->setShouldPromptToSync(false);
}

// Picks the text for a failed sync. An error from another domain gets the general text, since its
// code cannot be read as one of the store's. A store code not listed here gives none, and the
// caller then ends the run without an alert.
std::optional<AlertRequest>
CloudFileBrowserViewController::SyncErrorAlert(const StoreError& error) {
    if (!error.Is(kCSErrorDomain))
        return account_alerts::Plain(
            "Sync Failed", "There was a problem communicating with the server, please try again.");
    switch (error.code) {
    case kCSErrorConnectionFailed:
        return account_alerts::Plain("Connection Failed",
                                     "The connection to the server was lost.  Ensure you have a "
                                     "valid internet connection and try again.");
    case kCSErrorAuthenticationFailed:
        return account_alerts::Plain("Authentication Failed",
                                     "Ostrane was unable to log into your account.  Please ensure "
                                     "your password is correct and try again.");
    case kCSErrorQuotaExceeded:
        return account_alerts::Plain("Quota Exceeded",
                                     "Your account seems to have reached its file storage limit.  "
                                     "Please free up some space and try again.");
    case kCSErrorUnreadableReply:
        return account_alerts::Plain(
            "Sync Failed", "There was a problem communicating with the server, please try again.");
    default:
        return std::nullopt;
    }
}

std::optional<AlertRequest>
CloudFileBrowserViewController::DownloadErrorAlert(const StoreError& error) {
    const AlertRequest problem = account_alerts::Plain(
        "Download Failed", "There was a problem communicating with the server, please try again.");
    if (!error.Is(kCSErrorDomain))
        return problem;
    switch (error.code) {
    case kCSErrorConnectionFailed:
        // HTTP 503 is an answer from a server that is unavailable, so the device did reach it.
        // Advice to check the internet connection would mislead, and the general text is used
        // instead.
        if (error.underlying && error.underlying->Is(kHttpStatusErrorDomain) &&
            error.underlying->httpStatus == 503)
            return problem;
        return account_alerts::Plain("Connection Failed",
                                     "The connection to the server was lost.  Ensure you have a "
                                     "valid internet connection and try again.");
    case kCSErrorAuthenticationFailed:
        return account_alerts::Plain("Authentication Failed",
                                     "Ostrane was unable to log into your account.  Please ensure "
                                     "your password is correct and try again.");
    case kCSErrorItemNoLongerOnServer:
        return account_alerts::Plain(
            "Download Failed",
            "The file you attempted to download no longer exists on the server.");
    case kCSErrorUnreadableReply:
        return problem;
    default:
        return std::nullopt;
    }
}

// --- synchronising and downloading ---

void CloudFileBrowserViewController::StartProgress(const std::string& text) {
    if (m_progress) {
        m_progress->Start(text, false);
        m_progress->SetProgress(std::nullopt);
    }
}

void CloudFileBrowserViewController::ShowPercent(const std::string& text, int percent) {
    if (!m_progress)
        return;
    m_progress->SetText(text);
    // Below 1 no value is set, as no measurable progress is known; otherwise the percent becomes a
    // fraction capped at 1. So 0 gives none, 45 gives 0.45 and 130 gives 1.0.
    if (percent < 1)
        m_progress->SetProgress(std::nullopt);
    else
        m_progress->SetProgress(std::min(percent, 100) / 100.0);
}

// Starts the run; its outcome is handled in databaseSyncedWithError. Without a network the user
// gets an alert and no run begins, so m_hasSynced stays as it was.
void CloudFileBrowserViewController::sync() {
    CSDatabase* db = Db();
    if (db == nullptr)
        return;
    if (!AccountNetworkReachable(m_services.reachability)) {
        ShowAlert(account_alerts::NetworkUnavailable());
        return;
    }
    StartProgress(Localized("Syncing account..."));
    CSFolderRef folder;
    {
        CSDatabaseLock lock(*db);
        // Null at the root. The inner block releases the lock before syncAccount is called, so the
        // run does not start while this method holds it.
        folder = db->folderWithId(*m_account, m_folderId);
    }
    // Drops the previous run's results, so showResults cannot present them as this run's.
    m_results.reset();
    // The busy flag and the relay's run are set before the call, so an end reported from inside
    // syncAccount would find both in place.
    m_storeBusy = true;
    m_relay->Started(m_relay);
    db->syncAccount(m_account, folder, m_relay.get());
}

void CloudFileBrowserViewController::cancelAction() {
    CancelStoreRun(Db());
}

void CloudFileBrowserViewController::databaseSyncUpdate(CSDatabase&, const std::string& text,
                                                        int percent) {
    ShowPercent(text, percent);
}

void CloudFileBrowserViewController::databaseSyncedWithError(
    CSDatabase&, const StoreErrorPtr& error, const std::shared_ptr<const CSSyncResults>& results) {
    // Set for a failed run too, so a failure alone does not cause another sync at each appearance.
    // The outcomes are then taken in order: an error, files with problems, and last the case where
    // the sync removed the folder on show.
    m_hasSynced = true;
    StoreRunEnded();
    if (error) {
        if (const auto alert = SyncErrorAlert(*error))
            ShowAlert(*alert);
        return;
    }
    if (results) {
        m_results = results;
        ShowAlert(account_alerts::SyncProblems());
        return;
    }
    if (FolderVanished())
        GoBack();
}

// Needs a finished sync that left results; an error or a clean run leaves none, and the call does
// nothing.
void CloudFileBrowserViewController::showResults() {
    if (!m_results || !m_services.wrapCloudResults)
        return;
    auto results = std::make_unique<CloudSyncResultsViewController>(m_services);
    results->setConflictFiles(m_results->conflictFiles);
    results->setSizeFiles(m_results->sizeFiles);
    results->setPermissionFiles(m_results->permissionFiles);
    // The callback holds a plain this, so it tests the weak pointer first; an answer that comes
    // after the browser is gone is ignored.
    results->setDelegate([this, alive = std::weak_ptr<int>(m_alive)] {
        if (!alive.expired())
            cloudSyncResultsViewFinished();
    });
    PresentResults(m_services.wrapCloudResults(std::move(results)));
}

void CloudFileBrowserViewController::cloudSyncResultsViewFinished() {
    DismissResults();
}

void CloudFileBrowserViewController::Download(const CloudFileBrowserItem& item) {
    CSDatabase* db = Db();
    if (db == nullptr)
        return;
    // The row is a copy and may be older than the store, so the record is looked up by id. If it
    // has gone, the tap has no effect.
    const CSFileRef file = db->fileWithId(*m_account, item.itemId);
    if (!file)
        return;
    m_storeBusy = true;
    m_relay->Started(m_relay);
    db->downloadFile(file, m_relay.get());
    StartProgress("");
}

void CloudFileBrowserViewController::databaseDownloadUpdate(CSDatabase&, const std::string& text,
                                                            int percent) {
    ShowPercent(text, percent);
}

void CloudFileBrowserViewController::databaseDidFinishDownloadingFile(CSDatabase&,
                                                                      const StoreErrorPtr& error) {
    StoreRunEnded();
    // As with a sync, an error code without a text ends the download without an alert.
    if (error)
        if (const auto alert = DownloadErrorAlert(*error))
            ShowAlert(*alert);
}

// --- opening ---

void CloudFileBrowserViewController::didSelectRow(int section, int row) {
    // In edit mode a tap marks a row, so a folder or a file without a local copy is deselected at
    // once and the base class never sees the tap.
    if (isEditing() && section == filesSectionNumber() && !itemEditableAtIndex(row)) {
        if (View() != nullptr)
            View()->DeselectRow(row, true);
        return;
    }
    FileBrowserViewController::didSelectRow(section, row);
}

void CloudFileBrowserViewController::selectedItemAtIndexPath(int section, int row) {
    if (section != filesSectionNumber() || row < 0 || size_t(row) >= m_items.size())
        return;
    // A copy, not a reference: refreshItems empties m_items, and a reference held across such a
    // call would dangle.
    const CloudFileBrowserItem item = m_items[size_t(row)];
    CSDatabase* db = Db();
    CSUtils* utils = Utils();
    if (db == nullptr || utils == nullptr)
        return;
    if (item.type == kFileItemFolder) {
        CSFolderRef folder;
        {
            CSDatabaseLock lock(*db);
            folder = db->folderWithId(*m_account, item.itemId);
        }
        if (!folder || !Services().wrap)
            return;
        auto browser = fileBrowserForAccount(m_account, m_services);
        if (!browser)
            return;
        // The new browser shares the account and services but starts without a place or mode, so
        // these are handed on. Its title, write flag and query come from setFolderId.
        browser->setSaveAsLocation(utils->absolutePathForObject(*m_account, *folder));
        browser->setEditable(editable());
        browser->setFoldersOnly(foldersOnly());
        browser->setFolderId(folder->itemId);
        Push(Services().wrap(std::move(browser)));
        return;
    }
    // A tap on a file without a local copy starts the download and stops here; this method does
    // not open the file when it arrives.
    if (!item.isDownloaded) {
        Download(item);
        return;
    }
    // The delegate can refuse a file even when it has a path. Missing write permission on the
    // record becomes the read-only flag for the viewer.
    if (item.path.empty() || !FileBrowserMayOpenFile(fileBrowserDelegate(), *this, item.path) ||
        Services().factory == nullptr)
        return;
    Push(DocumentViewerSelector::getViewerForFile(
        *Services().factory, item.path, item.readOnly ? uint32_t(kDocumentOpenReadOnly) : 0u));
}

void CloudFileBrowserViewController::accessoryButtonTapped(int row) {
    if (isEditing() || row < 0 || size_t(row) >= m_items.size() ||
        m_items[size_t(row)].type != kFileItemFile || !m_services.makeCloudFileDetails)
        return;
    CSDatabase* db = Db();
    if (db == nullptr)
        return;
    // The details screen gets the store's own record, not the row's copy; a file that has left the
    // store opens nothing.
    if (const CSFileRef file = db->fileWithId(*m_account, m_items[size_t(row)].itemId))
        Push(m_services.makeCloudFileDetails(file));
}

// --- removing local copies ---

void CloudFileBrowserViewController::RemoveRow(int row, bool confirmed) {
    if (row < 0 || size_t(row) >= m_items.size())
        return;
    CloudFileBrowserItem& item = m_items[size_t(row)];
    if (item.type != kFileItemFile)
        return;
    m_deleteRow = row;
    if (!confirmed && (item.hasEdits || item.neverBeenSynced)) {
        AlertRequest sheet = account_alerts::RemovalSheet(
            account_alerts::kRemoveFileTag,
            "The selected file has not been synced.  Are you sure you want to remove this file?",
            "Yes, Remove File");
        ShowAlert(sheet);
        return;
    }
    if (!item.isDownloaded)
        return;
    CSDatabase* db = Db();
    if (db == nullptr)
        return;
    const CSFileRef file = db->fileWithId(*m_account, item.itemId);
    if (!file)
        return;
    // Read before the removal, so the choice below rests on the state the file had while its copy
    // still existed.
    const bool neverSynced = file->neverBeenSynced;
    db->removeCachedFile(file);
    if (neverSynced) {
        // A file that was never synced has nothing left to download, so its row goes too. The list
        // shrinks and the marks are reset before the view is told, so the row count already fits.
        // item refers to the erased element and must not be used after this.
        m_items.erase(m_items.begin() + row);
        resetSelectionList();
        if (View() != nullptr)
            View()->DeleteRows({row}, false);
    } else {
        // A synced file keeps its row and can be downloaded again. The copied flags are cleared by
        // hand, since the list is not read from the store again here.
        item.hasEdits = false;
        item.isDownloaded = false;
        item.errorCode = 0;
        if (View() != nullptr)
            View()->ReloadRows();
    }
}

// Asks once for the whole set: the first marked file with unsynced content brings up the sheet and
// ends the method. With none, removal goes ahead at once. Both sizes bound the loop, so a mark
// without a row is ignored.
void CloudFileBrowserViewController::removeSelectedItems() {
    const std::vector<bool>& marked = itemSelection();
    for (size_t i = 0; i < marked.size() && i < m_items.size(); ++i)
        if (marked[i] && m_items[i].type == kFileItemFile &&
            (m_items[i].hasEdits || m_items[i].neverBeenSynced)) {
            ShowAlert(account_alerts::RemovalSheet(
                account_alerts::kRemoveFilesTag,
                "One or more of the selected files have not been synced.  Are your sure you want "
                "to remove these files?",
                "Yes, Remove Files"));
            return;
        }
    RemoveSelected();
}

void CloudFileBrowserViewController::RemoveSelected() {
    // The marked records as they stood before any row goes.
    std::vector<std::string> ids;
    const std::vector<bool>& marked = itemSelection();
    // Ids are collected because positions shift. With rows 1 and 3 marked, erasing row 1 moves the
    // other file to row 2, and RemoveRow also resets the marks this loop reads.
    for (size_t i = 0; i < marked.size() && i < m_items.size(); ++i)
        if (marked[i] && m_items[i].type == kFileItemFile && m_items[i].isDownloaded)
            ids.push_back(m_items[i].itemId);
    m_allowAllRemovals = true;
    for (const std::string& id : ids) {
        const auto it = std::find_if(m_items.begin(), m_items.end(),
                                     [&](const CloudFileBrowserItem& i) { return i.itemId == id; });
        // The row is searched for anew for each id. Passing true skips the sheet, which would
        // otherwise stop the removal at each unsynced file.
        if (it != m_items.end())
            RemoveRow(int(it - m_items.begin()), true);
    }
    m_allowAllRemovals = false;
    // The base asks the search index to forget files that are gone; no row is left marked.
    resetSelectionList();
    deleteSelectedItems();
    updateEditModeButtons();
    if (View() != nullptr)
        View()->ReloadRows();
}

// --- suspension ---

std::optional<std::string> CloudFileBrowserViewController::suspend() const {
    if (m_services.files == nullptr)
        return std::nullopt;
    CloudBrowserState state;
    state.username = m_account->username;
    state.type = m_account->type;
    state.folderId = m_folderId;
    state.foldersOnly = foldersOnly();
    state.saveAsLocation = m_saveAsLocation;
    state.tableStyle = 0;
    return WriteCloudSuspension(state, *m_services.files);
}

// Rebuilds a browser from suspend's string, or gives null when a service is absent or the string
// does not restore. The account comes from the store, not from the string alone. The caller has to
// set the editable flag, which the string does not carry.
std::unique_ptr<CloudFileBrowserViewController>
CloudFileBrowserViewController::restoreWithSuspensionString(const std::string& text,
                                                            const AccountScreenServices& services) {
    if (services.files == nullptr || services.stores == nullptr || !services.stores->HasCloud())
        return nullptr;
    std::optional<CloudRestore> restore =
        ReadCloudSuspension(text, *services.files, *services.stores->cloud);
    if (!restore)
        return nullptr;
    auto browser = fileBrowserForAccount(restore->account, services);
    if (!browser)
        return nullptr;
    // The list style is required in the string but every cloud browser is a plain list.
    browser->setFolderId(restore->state.folderId);
    browser->setFoldersOnly(restore->state.foldersOnly);
    browser->setSaveAsLocation(restore->state.saveAsLocation);
    return browser;
}
