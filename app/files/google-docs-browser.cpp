/*
 * Drives the list screen for one online account: a stored query picks records from the shared
 * store, which are sorted, shown, opened, starred or stripped of their local copies. Syncs and
 * downloads start here and report back later through a relay object, which passes each report on
 * while the browser exists. Opening a folder or filter row pushes a further browser of the same
 * class with a narrower query. The row list and the selection marks are matched by index, so
 * rebuilding the list also resets the marks. An account and a store must be present before
 * anything is listed or synced.
 */
#include "app/files/google-docs-browser.h"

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
#include <filesystem>
#include <system_error>

namespace google_docs_browser {

// Builds one log line from an error. Domain "net", code 5 and description "gone" give: net 5
// "gone". With an empty description the quotes are left out as well.
std::string ErrorText(const StoreError& error) {
    std::string text = error.domain + " " + std::to_string(error.code);
    if (!error.description.empty())
        text += " \"" + error.description + "\"";
    return text;
}

// Gathers the HTTP status and the service's codes in the order they came: status 403 with codes a
// and b gives {status=403 a b}, and without codes just {status=403}.
std::string UserInfoText(const StoreError& error) {
    std::string text = "{status=" + std::to_string(error.httpStatus);
    for (const std::string& code : error.serviceErrorCodes)
        text += " " + code;
    return text + "}";
}

} // namespace google_docs_browser

// The store is handed this object rather than the browser, because a run can still report after
// the screen has gone. Reports are forwarded while target is set and dropped once the browser's
// destructor has cleared it.
class GoogleDocsViewController::Relay : public GDDatabaseDelegate, public AccountRelayRuns<Relay> {
public:
    explicit Relay(GoogleDocsViewController* target) : target(target) {}
    void databaseSyncProgressUpdate(GDDatabase& db, const std::string& text) override {
        if (target != nullptr)
            target->databaseSyncProgressUpdate(db, text);
    }
    void databaseDidFinishSyncing(GDDatabase& db, const StoreErrorPtr& error,
                                  const std::shared_ptr<const GDSyncResults>& results,
                                  bool cancelled) override {
        // A final report closes the run that Started() opened. The returned value is held until
        // the function ends, so what it refers to stays alive while the browser handles the
        // report. Progress reports leave the run open and so don't call Ended().
        const auto keep = Ended();
        if (target != nullptr)
            target->databaseDidFinishSyncing(db, error, results, cancelled);
    }
    void databaseFileDownloadProgress(GDDatabase& db, const std::string& text) override {
        if (target != nullptr)
            target->databaseFileDownloadProgress(db, text);
    }
    void databaseDidFinishDownloadingFile(GDDatabase& db, const StoreErrorPtr& error) override {
        const auto keep = Ended();
        if (target != nullptr)
            target->databaseDidFinishDownloadingFile(db, error);
    }

    GoogleDocsViewController* target;
};

// The row number of the filter section is the index into this table, so its order is the order on
// screen. Texts stay untranslated here and go through Localized() where they are used.
const std::vector<GoogleDocsViewController::Filter>& GoogleDocsViewController::Filters() {
    static const std::vector<Filter> filters = {
        {"My Folders", "folder.png", StoreQuery::ParentIs(std::nullopt), false, true},
        {"Starred", "starredIcon.png", StoreQuery::FlagIs(StoreAttribute::kStarred, true), false,
         false},
        {"Pending Sync", "editedFiles.png", StoreQuery::FlagIs(StoreAttribute::kHasEdits, true),
         true, false},
        {"Sync Problems", "problemFiles.png",
         StoreQuery::FlagIs(StoreAttribute::kCannotBeSynced, true), true, false},
    };
    return filters;
}

// The relay only stores the pointer it is given, so passing it this browser before construction is
// complete does no harm. The progress overlay gets cancelSync() as its cancel action.
GoogleDocsViewController::GoogleDocsViewController(AccountScreenServices services, int tableStyle)
    : AccountBrowserViewController(std::move(services)), m_relay(std::make_shared<Relay>(this)),
      m_tableStyle(tableStyle) {
    m_items.reserve(20);
    MakeProgress([this] { cancelSync(); });
}

GoogleDocsViewController::~GoogleDocsViewController() {
    // Cleared before the run is cancelled, so that a report sent during the cancellation stops at
    // the relay and doesn't reach a browser that is being destroyed.
    m_relay->target = nullptr;
    if (m_storeBusy)
        CancelStoreRun(Db());
}

GDDatabase* GoogleDocsViewController::Db() const {
    return m_services.stores != nullptr ? m_services.stores->online : nullptr;
}

GoogleDocsUtils* GoogleDocsViewController::Utils() const {
    return m_services.stores != nullptr ? m_services.stores->onlineUtils : nullptr;
}

// An every-document query moves the items to section 1, which leaves section 0 for the filter
// rows, unless only folders are listed. Other queries leave the section number as it was;
// setFoldersOnly() is the one that can also set it back to 0.
void GoogleDocsViewController::setPredicate(StoreQuery query) {
    m_predicate = std::move(query);
    if (m_predicate == StoreQuery::AllDocuments() && !foldersOnly())
        setFilesSectionNumber(1);
}

void GoogleDocsViewController::setFoldersOnly(bool foldersOnly) {
    FileBrowserViewController::setFoldersOnly(foldersOnly);
    // Recomputed in both directions from the current query, so the query should be in place before
    // this call. Every document with foldersOnly false gives 1; any other pairing gives 0.
    setFilesSectionNumber(!foldersOnly && m_predicate == StoreQuery::AllDocuments() ? 1 : 0);
}

void GoogleDocsViewController::setSaveAsLocation(std::optional<std::string> location) {
    // An empty path counts as no location. canSaveHere() only asks whether a value is present, so
    // a stored empty string would offer saving into nowhere.
    if (location && location->empty())
        location.reset();
    m_saveAsLocation = std::move(location);
}

// Turns a row into a document, or null when the row is out of range or holds something else, such
// as a folder. Callers use the null result as their test for "not a document". The list keeps
// ownership, so the pointer must not be used after the record has been released.
GDFile* GoogleDocsViewController::DocumentAt(int row) const {
    if (row < 0 || size_t(row) >= m_items.size() || !m_items[size_t(row)])
        return nullptr;
    return dynamic_cast<GDFile*>(m_items[size_t(row)].get());
}

// Records hold a relative path, which is resolved on each call. An empty result means there is no
// local copy or no file helper, and callers must test for it before touching the disk.
std::string GoogleDocsViewController::LocalPath(const GDFile& file) const {
    if (!file.localFilePath || m_services.files == nullptr)
        return {};
    return m_services.files->AbsolutePathFromRelativePath(*file.localFilePath);
}

// --- the list ---

void GoogleDocsViewController::refreshItems() {
    m_items.clear();
    GDDatabase* db = Db();
    if (db != nullptr && m_account) {
        if (m_filesOnly) {
            for (GDFileRef& file : db->fileItemsWithQuery(*m_account, m_predicate))
                m_items.push_back(std::move(file));
        } else if (foldersOnly()) {
            for (GDFolderRef& folder : db->folderItemsWithQuery(*m_account, m_predicate))
                m_items.push_back(std::move(folder));
        } else {
            m_items = db->itemsWithQuery(*m_account, m_predicate);
        }
        // Null records are dropped here because the row methods dereference entries without
        // testing them.
        m_items.erase(std::remove(m_items.begin(), m_items.end(), nullptr), m_items.end());
    }
    SortItems();
    // Marks belong to row numbers, and after a rebuild the same number may stand for another
    // record.
    resetSelectionList();
}

void GoogleDocsViewController::SortItems() {
    const FileUtils* files = m_services.files;
    // The sizes come from the disk while sorting. A document without a local copy, or whose file
    // can't be read, yields no value rather than 0, so the sort can tell it from an empty file.
    SortOnlineItems(m_items, sortMethod(), [files](const GDFile& file) -> std::optional<uint64_t> {
        if (!file.localFilePath || files == nullptr)
            return std::nullopt;
        std::error_code ec;
        const auto size = std::filesystem::file_size(
            files->AbsolutePathFromRelativePath(*file.localFilePath), ec);
        if (ec)
            return std::nullopt;
        return uint64_t(size);
    });
}

// Falls back to method 0 when there are no user defaults. In that case setSortMethod() stores
// nothing and its re-sort uses 0 again.
int GoogleDocsViewController::sortMethod() const {
    return m_services.defaults != nullptr ? OnlineSortMethod(*m_services.defaults) : 0;
}

void GoogleDocsViewController::setSortMethod(int method) {
    if (m_services.defaults != nullptr)
        SetOnlineSortMethod(*m_services.defaults, method);
    SortItems();
}

// The filter rows exist only while the items sit in section 1. With the items in section 0, that
// same section number is answered by the base class.
int GoogleDocsViewController::numberOfRows(int section) const {
    if (filesSectionNumber() == 1 && section == kFilterSection)
        return int(Filters().size());
    return FileBrowserViewController::numberOfRows(section);
}

std::string GoogleDocsViewController::titleForHeaderInSection(int section) const {
    if (filesSectionNumber() == 1 && section == 1)
        return Localized("All Items");
    return {};
}

TableCell GoogleDocsViewController::filterCell(int row) const {
    TableCell cell;
    if (row < 0 || size_t(row) >= Filters().size())
        return cell;
    cell.text = Localized(Filters()[size_t(row)].text);
    cell.image = Filters()[size_t(row)].image;
    cell.accessory = TableCell::Accessory::DisclosureIndicator;
    return cell;
}

// Uses a checked lookup: a negative index becomes a huge unsigned number and throws
// std::out_of_range, just as one past the end does. The name, date, description and icon methods
// do the same.
int GoogleDocsViewController::itemTypeAtIndex(int index) const {
    return m_items.at(size_t(index))->IsFolder() ? kFileItemFolder : kFileItemFile;
}

// Reports 0 for folders, for documents that are not on this device and for files whose size can't
// be read, so 0 doesn't prove that a file is empty.
uint64_t GoogleDocsViewController::itemSizeAtIndex(int index) const {
    const GDFile* file = DocumentAt(index);
    if (file == nullptr)
        return 0;
    const std::string path = LocalPath(*file);
    if (path.empty())
        return 0;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : uint64_t(size);
}

std::string GoogleDocsViewController::itemDisplayNameAtIndex(int index) const {
    return m_items.at(size_t(index))->title;
}

std::optional<FileDate> GoogleDocsViewController::itemModifiedDateAtIndex(int index) const {
    return m_items.at(size_t(index))->modifiedDate;
}

std::string GoogleDocsViewController::itemDescriptionAtIndex(int index) {
    const GDItem& item = *m_items.at(size_t(index));
    if (item.IsFolder())
        return Localized("Folder");
    // The document type serves as an index into these made-up names, whose only use is to carry an
    // extension to DescriptionForFilename(). Type 1, for example, asks for the description of
    // "Test.pdf". The range test below keeps the index within the four entries.
    static const char* const kSamples[] = {"Test.doc", "Test.pdf", "Test.ppt", "Test.xls"};
    const GDFile* file = DocumentAt(index);
    if (file == nullptr || file->type < 0 || file->type > 3)
        return Localized("Error, unrecognized type!");
    return m_services.files != nullptr
               ? m_services.files->DescriptionForFilename(kSamples[file->type])
               : std::string();
}

std::string GoogleDocsViewController::itemIconAtIndex(int index) {
    const GDItem& item = *m_items.at(size_t(index));
    if (item.IsFolder())
        return "folder.png";
    const GDFile* file = DocumentAt(index);
    return file != nullptr && m_services.files != nullptr
               ? GoogleDocsUtils::iconForFile(*file, *m_services.files)
               : std::string();
}

// In edit mode every valid row counts as editable, folders included. Outside it, only a document
// with a local copy does, since that copy is what removal takes away.
bool GoogleDocsViewController::itemEditableAtIndex(int index) const {
    if (index < 0 || size_t(index) >= m_items.size())
        return false;
    if (isEditing())
        return true;
    const GDFile* file = DocumentAt(index);
    return file != nullptr && file->localFilePath.has_value();
}

void GoogleDocsViewController::decorateRow(int row, FileRow& out) const {
    if (row < 0 || size_t(row) >= m_items.size())
        return;
    const GDItem& item = *m_items[size_t(row)];
    // Images and shown flags are matched by position, so both lists must keep the same order.
    // Folders pass false for the last two, as only documents have sync problems or edits.
    out.badgeImages = {"readOnly.png", "starred.png", "syncProblem.png", "hasEdits.png"};
    if (const GDFile* file = DocumentAt(row))
        out.badgeShown = {!file->editable, file->starred, file->cannotBeSynced, file->hasEdits};
    else if (item.IsFolder())
        out.badgeShown = {!item.editable, item.starred, false, false};
    const GDFile* file = DocumentAt(row);
    // Marking is only ever withdrawn here, never granted. Folders and documents without a local
    // copy lose it, which agrees with the rows didSelectRow() refuses in edit mode.
    if (out.markable && !(file != nullptr && file->localFilePath))
        out.markable = false;
}

void GoogleDocsViewController::showSortSheet() {
    IAlerts* alerts = Services().alerts;
    if (alerts == nullptr)
        return;
    AlertRequest sheet;
    sheet.style = AlertRequest::Style::kActionSheet;
    sheet.tag = kSortSheetTag;
    sheet.title = Localized("Choose Sort Method:");
    sheet.buttons = {Localized("Filename"), Localized("Last Modified"), Localized("Size"),
                     Localized("Type"),     Localized("Starred"),       Localized("Cancel")};
    // The position of Cancel among the six buttons, counted from 0. The same 5 is passed on in the
    // callback, so adding or removing a sort method means changing both.
    sheet.cancelIndex = 5;
    // The answer arrives later, when the browser may be gone. The weak pointer expires with it,
    // and the callback then leaves the captured this alone.
    std::weak_ptr<int> alive = m_alive;
    alerts->Show(sheet, [this, alive](int tag, int index) {
        if (!alive.expired())
            actionSheetDidDismiss(tag, index, 5);
    });
}

// --- appearing ---

void GoogleDocsViewController::viewWillAppear() {
    refreshItems();
    if (GDDatabase* db = Db(); db != nullptr && m_account)
        db->ensureNewFilesForAccountAreProperlyStored(*m_account);
    FileBrowserViewController::viewWillAppear();
}

void GoogleDocsViewController::viewDidAppear() {
    GoogleDocsUtils* utils = Utils();
    GDDatabase* db = Db();
    if (!editable() || utils == nullptr || db == nullptr || !m_account)
        return;
    // An automatic sync needs both the account's flag and a reachable network. While offline the
    // flag stays set, so a later appearance can still start the sync.
    if (utils->shouldAccountAutoSync(*m_account) &&
        AccountNetworkReachable(m_services.reachability)) {
        sync();
        // Cleared once the sync has been started, so that returning to this screen doesn't start
        // another. The prompt is switched off as well, because the running sync already covers the
        // pending edits.
        utils->setAccountShouldAutoSync(*m_account, false);
        utils->setShouldPromptToSync(false);
        return;
    }
    // Asks for documents that have edits and are not marked as impossible to sync. Without the
    // second condition a document that can't be uploaded would bring the prompt back although
    // syncing wouldn't help.
    const StoreQuery pending = StoreQuery::FlagIs(StoreAttribute::kHasEdits, true)
                                   .And(StoreQuery::FlagIs(StoreAttribute::kCannotBeSynced, false));
    if (!db->fileItemsWithQuery(*m_account, pending).empty() && utils->shouldPromptToSync())
        ShowAlert(account_alerts::PendingEdits());
}

// --- alerts ---

void GoogleDocsViewController::StopPromptingToSync() {
    if (GoogleDocsUtils* utils = Utils())
        utils->setShouldPromptToSync(false);
}

// The order of tests matters: status 403 covers both a rate limit and a refused login. Only the
// first service code is looked at, so 403 with the rate-limit code in front asks the user to wait,
// while 403 with no codes is reported as a login failure.
AlertRequest GoogleDocsViewController::SyncErrorAlert(const StoreError& error) {
    if (error.Is(kOnlineServiceErrorDomain) && error.httpStatus == 403) {
        if (!error.serviceErrorCodes.empty() &&
            error.serviceErrorCodes.front() == kRateLimitExceededErrorCode)
            return account_alerts::Plain("Rate Limit Exceeded",
                                         "The Google Docs server has returned a \"Query Rate Limit "
                                         "Exceeded\" error, please wait and try again shortly.");
        return account_alerts::Plain("Authentication Failed",
                                     "Ostrane was unable to log into your Google account.  Please "
                                     "ensure your password is correct and try again.");
    }
    if (error.Is(kUrlLoadingErrorDomain))
        return account_alerts::Plain("Connection Failed",
                                     "The connection to the server was lost.  Ensure you have a "
                                     "valid internet connection and try again.");
    return account_alerts::Plain(
        "Sync Failed", "There was a problem communicating with the Google Docs server, please try "
                       "again.");
}

AlertRequest GoogleDocsViewController::DownloadErrorAlert(const StoreError& error) {
    if (error.Is(kOnlineServiceErrorDomain) && error.httpStatus == 403)
        return account_alerts::Plain("Authentication Failed",
                                     "Ostrane was unable to log into your Google account.  Please "
                                     "ensure your password is correct and try again.");
    // A missing file may show up as the HTTP status or as code 404 in the HTTP error domain, so
    // both forms are accepted.
    if (error.httpStatus == 404 || (error.Is(kHttpStatusErrorDomain) && error.code == 404))
        return account_alerts::Plain(
            "Download Failed",
            "The file you attempted to download no longer exists on the server.");
    AlertRequest alert;
    alert.title = Localized("Download Failed");
    // The store's own text, already in the user's language.
    alert.message = error.description;
    alert.buttons = {Localized("OK")};
    alert.cancelIndex = 0;
    return alert;
}

// --- synchronising and downloading ---

void GoogleDocsViewController::StartProgress(const std::string& text) {
    if (m_progress) {
        m_progress->Start(text, true);
        m_progress->SetProgress(std::nullopt);
    }
}

// Starts a sync of the whole account, not just of the rows this query lists. The call returns
// after handing the work to the store; the outcome arrives in databaseDidFinishSyncing().
void GoogleDocsViewController::sync() {
    GDDatabase* db = Db();
    if (db == nullptr || !m_account)
        return;
    if (!AccountNetworkReachable(m_services.reachability)) {
        ShowAlert(account_alerts::NetworkUnavailable());
        return;
    }
    StartProgress("");
    // Results of an earlier run are dropped first, so showResults() can't present them as
    // belonging to this one.
    m_results.reset();
    // The busy flag and the relay's run are set before the store is called, so even a report made
    // from inside that call finds the run registered. The destructor relies on the same flag to
    // know whether there is something to cancel.
    m_storeBusy = true;
    m_relay->Started(m_relay);
    db->syncAccount(m_account, m_relay.get());
}

void GoogleDocsViewController::cancelSync() {
    CancelStoreRun(Db());
}

void GoogleDocsViewController::databaseSyncProgressUpdate(GDDatabase&, const std::string& text) {
    if (m_progress)
        m_progress->SetText(text);
}

void GoogleDocsViewController::databaseDidFinishSyncing(
    GDDatabase&, const StoreErrorPtr& error, const std::shared_ptr<const GDSyncResults>& results,
    bool) {
    // Comes before the branches, so the run is closed after success, failure and cancellation
    // alike. An error takes precedence over results; with neither, no alert is shown from here.
    StoreRunEnded();
    if (error) {
        ShowAlert(SyncErrorAlert(*error));
        return;
    }
    if (results) {
        // Kept before the alert goes up, because showResults() reads the lists from this member
        // when the user asks for them.
        m_results = results;
        ShowAlert(account_alerts::SyncProblems());
    }
}

void GoogleDocsViewController::showResults() {
    if (!m_results || !m_services.wrapOnlineResults)
        return;
    auto results = std::make_unique<GDocsSyncResultsViewController>(m_services);
    results->setConflictFiles(m_results->conflictFiles);
    results->setSizeFiles(m_results->sizeFiles);
    results->setNativeFiles(m_results->nativeFiles);
    results->setConversionFiles(m_results->conversionFiles);
    // The results screen may call back after this browser has gone, so the callback checks the
    // weak pointer before it dismisses anything.
    results->setSyncResultsDelegate([this, alive = std::weak_ptr<int>(m_alive)] {
        if (!alive.expired())
            syncResultsViewFinished();
    });
    PresentResults(m_services.wrapOnlineResults(std::move(results)));
}

void GoogleDocsViewController::syncResultsViewFinished() {
    DismissResults();
}

void GoogleDocsViewController::databaseFileDownloadProgress(GDDatabase&, const std::string& text) {
    if (m_progress)
        m_progress->SetText(text);
}

void GoogleDocsViewController::databaseDidFinishDownloadingFile(GDDatabase&,
                                                                const StoreErrorPtr& error) {
    StoreRunEnded();
    if (error) {
        ShowAlert(DownloadErrorAlert(*error));
        ConsoleLog("Error downloading: %s, userInfo=%s",
                   google_docs_browser::ErrorText(*error).c_str(),
                   google_docs_browser::UserInfoText(*error).c_str());
    }
}

// --- opening ---

std::unique_ptr<GoogleDocsViewController> GoogleDocsViewController::MakeBrowser() const {
    auto browser = std::make_unique<GoogleDocsViewController>(m_services, m_tableStyle);
    browser->setAccount(m_account);
    return browser;
}

void GoogleDocsViewController::didSelectRow(int section, int row) {
    if (filesSectionNumber() == 1 && section == kFilterSection) {
        if (View() != nullptr)
            View()->DeselectRow(row, true);
        OpenFilter(row);
        return;
    }
    // A tap in edit mode is a selection, and only a document with a local copy can be selected for
    // removal. Other rows are deselected at once and never reach the base class.
    if (isEditing() && section == filesSectionNumber()) {
        const GDFile* file = DocumentAt(row);
        if (file == nullptr || !file->localFilePath) {
            if (View() != nullptr)
                View()->DeselectRow(row, true);
            return;
        }
    }
    FileBrowserViewController::didSelectRow(section, row);
}

void GoogleDocsViewController::OpenFilter(int row) {
    if (row < 0 || size_t(row) >= Filters().size() || !Services().wrap)
        return;
    const Filter& filter = Filters()[size_t(row)];
    auto browser = MakeBrowser();
    // The query is set before the folders-only flag because setFoldersOnly() works out the section
    // number from it. None of the filter queries asks for every document, so the new list has no
    // filter rows of its own.
    browser->setPredicate(filter.query);
    browser->setFilesOnly(filter.filesOnly);
    browser->setFoldersOnly(filter.foldersOnly);
    browser->setTitle(Localized(filter.text));
    Push(Services().wrap(std::move(browser)));
    // Edit mode ends in this browser, not in the pushed one, so the user comes back to a plain
    // list.
    if (isEditing())
        setEditing(false, false);
}

// Opens a folder as a new browser, fetches a document that isn't on this device, or shows one that
// is. Rows outside the items section are ignored.
void GoogleDocsViewController::selectedItemAtIndexPath(int section, int row) {
    if (section != filesSectionNumber() || row < 0 || size_t(row) >= m_items.size())
        return;
    // A reference of its own keeps the record alive for the whole method, even if the list is
    // rebuilt meanwhile.
    const GDItemRef item = m_items[size_t(row)];
    if (item->IsFolder()) {
        if (!Services().wrap)
            return;
        auto browser = MakeBrowser();
        browser->setPredicate(StoreQuery::ParentContentIdIs(item->contentId));
        browser->setTitle(item->title);
        // A folder whose identifier is not a plain name has no place on this machine.
        if (GoogleDocsUtils* utils = Utils(); utils != nullptr && m_account)
            browser->setSaveAsLocation(
                utils->saveAsLocationForFolder(*m_account, static_cast<const GDFolder&>(*item)));
        browser->setEditable(editable());
        // An editable browser shows documents and folders inside the folder, whatever its own flag
        // says. A picker hands its folders-only choice down to the next level.
        browser->setFoldersOnly(editable() ? false : foldersOnly());
        Push(Services().wrap(std::move(browser)));
        return;
    }
    const auto file = std::dynamic_pointer_cast<GDFile>(item);
    if (!file)
        return;
    // Without a local copy the tap only starts a download, marked as a run in the same order as in
    // sync(), and returns before the viewer code.
    if (!file->localFilePath) {
        GDDatabase* db = Db();
        if (db == nullptr)
            return;
        if (!AccountNetworkReachable(m_services.reachability)) {
            ShowAlert(account_alerts::NetworkUnavailable());
            return;
        }
        StartProgress("");
        m_storeBusy = true;
        m_relay->Started(m_relay);
        db->downloadFile(file, m_relay.get());
        return;
    }
    const std::string path = LocalPath(*file);
    // The delegate may refuse the file, so it is asked before a viewer is built. A document the
    // account can't edit is then opened with the read-only flag.
    if (path.empty() || !FileBrowserMayOpenFile(fileBrowserDelegate(), *this, path) ||
        Services().factory == nullptr)
        return;
    Push(DocumentViewerSelector::getViewerForFile(
        *Services().factory, path, file->editable ? 0u : uint32_t(kDocumentOpenReadOnly)));
}

void GoogleDocsViewController::accessoryButtonTapped(int row) {
    const GDFile* file = DocumentAt(row);
    if (file == nullptr || !m_services.makeOnlineDocumentDetails)
        return;
    // The static cast is sound because DocumentAt() has already shown that this row holds a
    // document.
    Push(m_services.makeOnlineDocumentDetails(
        std::static_pointer_cast<GDFile>(m_items[size_t(row)])));
}

// --- starring ---

void GoogleDocsViewController::starButtonPress(int row) {
    if (row < 0 || size_t(row) >= m_items.size())
        return;
    GDItem& item = *m_items[size_t(row)];
    if (!item.editable)
        return;
    item.starred = !item.starred;
    // Set when a star is removed as well as when one is added, so it records that the star was
    // touched, while starred holds the value.
    item.setStarred = true;
    GDDatabase* db = Db();
    std::string error;
    if (db == nullptr || !db->saveContext(&error)) {
        ConsoleLog("Error changing starred setting: %s", error.c_str());
        return;
    }
    if (View() != nullptr)
        View()->ReloadRows();
}

// --- removing local copies ---

void GoogleDocsViewController::RemoveRow(int row, bool confirmed) {
    GDFile* file = DocumentAt(row);
    if (file == nullptr)
        return;
    // Remembered before the sheet is shown, because the request carries a tag and texts but no row
    // number.
    m_deleteRow = row;
    if (!confirmed && (file->hasEdits || file->neverBeenSynced)) {
        ShowAlert(account_alerts::RemovalSheet(account_alerts::kRemoveFileTag,
                                               "The selected file has not been synced to Google "
                                               "Docs.  Are you sure you want to remove this file?",
                                               "Yes, Remove File"));
        return;
    }
    if (!file->localFilePath)
        return;
    GDDatabase* db = Db();
    GoogleDocsUtils* utils = Utils();
    if (db == nullptr || utils == nullptr || !m_account)
        return;
    const std::string path = LocalPath(*file);
    const std::string accountFolder = utils->basePathForAccount(*m_account);
    // Only what lies in the account's own folder is ours to delete.
    if (!path.empty() && !accountFolder.empty() && FileUtils::PathIsInside(path, accountFolder)) {
        std::error_code ec;
        // If the document sits in a content-id folder, that folder is removed with everything in
        // it. Otherwise only the file goes, since removing its parent would take neighbouring
        // documents too. The error_code forms report a failure without throwing.
        if (utils->fileIsInContentIdFolder(*m_account, *file))
            std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
        else
            std::filesystem::remove(path, ec);
    } else {
        ConsoleLog("GoogleDocsViewController: local copy outside the account's folder kept");
    }
    file->localFilePath.reset();
    file->hasEdits = false;
    file->cannotBeSynced = false;
    std::string error;
    // A document that was never synced has no server copy to list, so its record and row go as
    // well. A synced one stays in the list and can be downloaded again.
    if (file->neverBeenSynced) {
        // Taken before the erase, which may release the list's reference; deleteItem() still needs
        // the record. The row is erased from the list before the view is told, so itemCount()
        // already matches the shortened table.
        const GDItemRef record = m_items[size_t(row)];
        m_items.erase(m_items.begin() + row);
        db->deleteItem(record);
        (void)db->saveContext(&error);
        resetSelectionList();
        if (View() != nullptr)
            View()->DeleteRows({row}, false);
    } else {
        (void)db->saveContext(&error);
        if (View() != nullptr)
            View()->ReloadRows();
    }
}

// Asks once for the whole batch as soon as one marked document has edits or was never synced. If
// none does, removal starts without a question.
void GoogleDocsViewController::removeSelectedItems() {
    const std::vector<bool>& marked = itemSelection();
    for (size_t i = 0; i < marked.size() && i < m_items.size(); ++i) {
        const GDFile* file = DocumentAt(int(i));
        if (marked[i] && file != nullptr && (file->hasEdits || file->neverBeenSynced)) {
            ShowAlert(account_alerts::RemovalSheet(
                account_alerts::kRemoveFilesTag,
                "One or more of the selected files have not been synced to Google Docs.  Are your "
                "sure you want to remove these files?",
                "Yes, Remove Files"));
            return;
        }
    }
    RemoveSelected();
}

void GoogleDocsViewController::RemoveSelected() {
    // The marked records are collected first, because RemoveRow() can erase rows and reset the
    // marks. With rows 1 and 2 marked, erasing row 1 moves the other document to row 1, and a
    // saved index of 2 would hit the wrong one. Each record is therefore looked up again by
    // identity.
    std::vector<GDItemRef> chosen;
    const std::vector<bool>& marked = itemSelection();
    for (size_t i = 0; i < marked.size() && i < m_items.size(); ++i) {
        const GDFile* file = DocumentAt(int(i));
        if (marked[i] && file != nullptr && file->localFilePath)
            chosen.push_back(m_items[i]);
    }
    m_allowAllRemovals = true;
    for (const GDItemRef& record : chosen) {
        const auto it = std::find(m_items.begin(), m_items.end(), record);
        if (it != m_items.end())
            RemoveRow(int(it - m_items.begin()), true);
    }
    m_allowAllRemovals = false;
    resetSelectionList();
    deleteSelectedItems();
    updateEditModeButtons();
    if (View() != nullptr)
        View()->ReloadRows();
}

// --- suspension ---

std::optional<std::string> GoogleDocsViewController::suspend() const {
    if (m_services.files == nullptr || !m_account)
        return std::nullopt;
    OnlineBrowserState state;
    state.account = m_account->username;
    state.predicate = m_predicate;
    state.filesOnly = m_filesOnly;
    state.foldersOnly = foldersOnly();
    state.tableStyle = m_tableStyle;
    state.title = m_title;
    state.saveAsLocation = m_saveAsLocation;
    return WriteOnlineSuspension(state, *m_services.files);
}

std::unique_ptr<GoogleDocsViewController>
GoogleDocsViewController::initWithSuspensionStateString(const std::string& text,
                                                        const AccountScreenServices& services) {
    // HasOnline() is checked before the store pointer is dereferenced below. Null is also returned
    // if the string can't be read back, so callers must be ready to do without the screen.
    if (services.files == nullptr || services.stores == nullptr || !services.stores->HasOnline())
        return nullptr;
    std::optional<OnlineRestore> restore =
        ReadOnlineSuspension(text, *services.files, *services.stores->online);
    if (!restore)
        return nullptr;
    const OnlineBrowserState& state = restore->state;
    auto browser = std::make_unique<GoogleDocsViewController>(services, state.tableStyle);
    browser->setTitle(state.title);
    browser->setAccount(restore->account);
    browser->setPredicate(state.predicate);
    browser->setFilesOnly(state.filesOnly);
    // Stored without the filter rows' update, as the original view had it.
    browser->FileBrowserViewController::setFoldersOnly(state.foldersOnly);
    browser->setSaveAsLocation(state.saveAsLocation);
    return browser;
}

std::unique_ptr<GoogleDocsViewController>
GoogleDocsViewController::browserForAccount(const GoogleDocsAccountRef& account,
                                            const AccountScreenServices& services, bool editable,
                                            bool foldersOnly) {
    if (!account || services.stores == nullptr || !services.stores->HasOnline())
        return nullptr;
    auto browser = std::make_unique<GoogleDocsViewController>(services);
    browser->setAccount(account);
    browser->setTitle(account->username);
    browser->setSaveAsLocation(services.stores->onlineUtils->basePathForAccount(*account));
    browser->setEditable(editable);
    // The editable list takes every document and no folders, and the query also brings up the
    // filter rows, through which folders are reached. The picker starts at items without a parent,
    // the top level of the account.
    if (editable) {
        browser->setFilesOnly(true);
        browser->setPredicate(StoreQuery::AllDocuments());
    } else {
        browser->setFoldersOnly(foldersOnly);
        browser->setPredicate(StoreQuery::ParentIs(std::nullopt));
    }
    return browser;
}
