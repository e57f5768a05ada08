/*
 * Lists one local folder and opens what is selected in it: a file in its viewer, a folder in a new
 * browser pushed on top. The listing lives in a data source that the base class gets as a raw
 * pointer and the indexing thread co-owns. Each appearance applies the sort setting, reads the
 * folder again and then starts an indexing run. Leaving only asks that run to stop; the next run
 * or the destructor waits for it.
 */
#include "app/ui/local-file-browser.h"

#include "appbase/notifications.h"
#include "appbase/preferences.h"
#include "appbase/user-defaults.h"
#include "app/ui/document-viewer-selector.h"
#include "app/ui/navigator.h"

LocalFileBrowserViewController::LocalFileBrowserViewController(std::string path,
                                                               LocalBrowserServices services)
    : FileBrowserViewController(services.browser), m_services(std::move(services)),
      m_data(std::make_shared<LocalFileSystemDataSource>(std::move(path), m_services.files)) {
    setDataSource(m_data.get());
    // `path` has been moved from by now, so the folder is read back from the data source.
    // "/home/Docs" gets the title "Docs"; a path without a slash is its own title.
    const std::string& folder = m_data->path();
    const size_t slash = folder.find_last_of('/');
    m_title = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (m_services.center != nullptr)
        m_observer = m_services.center->AddObserver(
            kApplicationDidBecomeActiveNotification, nullptr,
            [this](const Notification&) { refreshFolderContents(); });
}

LocalFileBrowserViewController::~LocalFileBrowserViewController() {
    // The observer's callback captures `this`, so it has to go before the members do.
    if (m_services.center != nullptr)
        m_services.center->RemoveObserver(m_observer);
    // The run stops at its next entry; the data source lives on with it until then.
    m_indexing.request_stop();
}

void LocalFileBrowserViewController::setFoldersOnly(bool foldersOnly) {
    FileBrowserViewController::setFoldersOnly(foldersOnly);
    m_data->setFoldersOnly(foldersOnly);
    m_data->loadFolderContents();
    resetSelectionList();
    if (View() != nullptr)
        View()->ReloadRows();
}

void LocalFileBrowserViewController::refreshFolderContents() {
    resetSelectionList();
    // Marks are gone: the delete button must not offer to delete them.
    if (isEditing() && !inSwipeEditMode())
        updateEditModeButtons();
    if (View() != nullptr)
        View()->ReloadRows();
}

void LocalFileBrowserViewController::viewWillAppear() {
    int method = 0;
    if (m_services.files.defaults != nullptr)
        method = int(m_services.files.defaults->GetInt(kLocalFileSystemDataSourceSortType));
    // The method is set before the folder is listed, so that this listing already uses it; without
    // a defaults store it is 0.
    m_data->setSortMethod(method);
    m_data->loadFolderContents();
    resetSelectionList();
    FileBrowserViewController::viewWillAppear();
}

void LocalFileBrowserViewController::viewDidAppear() {
    if (m_services.preferences != nullptr && m_services.preferences->ShowGettingStartedWizard() &&
        Services().factory != nullptr) {
        // Until a wizard screen is registered nothing shows and the setting stays.
        if (auto wizard = Services().factory->Make(kGettingStartedWizardScreenKind, ScreenArgs{})) {
            if (INavigator* navigator = Navigator())
                navigator->PresentModal(std::move(wizard), true);
            m_services.preferences->UpdateShowGettingStartedWizard();
        }
    }
    // Assigning stops and joins the previous run (already told to stop when the list left).
    m_indexing = std::jthread([data = m_data, folder = m_data->path()](std::stop_token stop) {
        data->addFolderContentsToSearchDatabase(folder, stop);
    });
}

void LocalFileBrowserViewController::viewWillDisappear() {
    m_indexing.request_stop();
}

bool LocalFileBrowserViewController::IndexingRequested() const {
    // A run that has finished by itself still counts: a jthread stays joinable until it is joined,
    // and nobody has asked this one to stop.
    return m_indexing.joinable() && !m_indexing.get_stop_token().stop_requested();
}

// Asks for no stop, so unless one was requested before, this waits until the whole run is done.
void LocalFileBrowserViewController::JoinIndexing() {
    if (m_indexing.joinable())
        m_indexing.join();
}

std::unique_ptr<LocalFileBrowserViewController>
LocalFileBrowserViewController::MakeBrowser(const std::string& path) {
    return std::make_unique<LocalFileBrowserViewController>(path, m_services);
}

void LocalFileBrowserViewController::selectedItemAtIndexPath(int section, int row) {
    if (section != filesSectionNumber())
        return;
    const std::string path = m_data->localFilePathAtIndex(row);
    switch (m_data->itemTypeAtIndex(row)) {
    case kFileItemFile:
        if (FileBrowserMayOpenFile(fileBrowserDelegate(), *this, path) &&
            Services().factory != nullptr)
            Push(DocumentViewerSelector::getViewerForFile(*Services().factory, path, 0));
        break;
    case kFileItemFolder: {
        if (!Services().wrap)
            break;
        auto browser = MakeBrowser(path);
        // The settings carry over to the subfolder here, before the browser is moved into its
        // wrapper.
        browser->setEditable(editable());
        browser->setFoldersOnly(foldersOnly());
        Push(Services().wrap(std::move(browser)));
        break;
    }
    default:
        break;
    }
}
