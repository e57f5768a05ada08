/*
 * Holds the common behaviour of the account browsers and leaves the store-specific work to virtual
 * methods. Alert answers are routed by tag to sync, showResults, RemoveRow or RemoveSelected.
 * Callbacks handed to alerts and to the overlay carry a weak reference to m_alive, so they do
 * nothing once the browser is gone. StoreRunEnded closes a store run by clearing the busy flag,
 * stopping the overlay and rebuilding the rows.
 */
#include "app/files/account-browser.h"

#include "app/ui/localized.h"
#include "app/ui/navigator.h"

namespace account_browser {

// Only the first %d is replaced, and a format without one comes back unchanged: "Remove (%d)" with
// 3 gives "Remove (3)".
std::string WithCount(const std::string& format, int count) {
    const size_t at = format.find("%d");
    if (at == std::string::npos)
        return format;
    return format.substr(0, at) + std::to_string(count) + format.substr(at + 2);
}

} // namespace account_browser

// The base class is initialised first, so it copies services.browser before services is moved into
// m_services.
AccountBrowserViewController::AccountBrowserViewController(AccountScreenServices services)
    : FileBrowserViewController(AccountBrowserServices(services.browser)),
      m_services(std::move(services)) {
    setDataSource(this);
}

AccountBrowserViewController::~AccountBrowserViewController() = default;

std::vector<BarItem> AccountBrowserViewController::defaultToolbarItems() {
    std::vector<BarItem> items;
    BarItem syncButton = BarItem::Button("", [this] { sync(); });
    syncButton.image = "sync.png";
    items.push_back(std::move(syncButton));
    items.push_back(BarItem::FlexibleSpace());
    // Then the plain browser's sort and new buttons.
    for (BarItem& item : FileBrowserViewController::defaultToolbarItems())
        items.push_back(std::move(item));
    return items;
}

std::vector<BarItem> AccountBrowserViewController::editToolbarItems() {
    std::vector<BarItem> items = FileBrowserViewController::editToolbarItems();
    // The base toolbar's second item is reused for Remove; the size check keeps a shorter toolbar
    // from being indexed past its end.
    if (items.size() > 1) {
        items[1].title = Localized("Remove");
        items[1].action = [this] { removeSelectedItems(); };
    }
    return items;
}

std::string AccountBrowserViewController::deleteButtonTextForSelection() const {
    if (selectionCount() == 0)
        return Localized("Remove");
    return account_browser::WithCount(Localized("Remove (%d)"), selectionCount());
}

bool AccountBrowserViewController::deleteItemAtIndex(int index) {
    RemoveRow(index, m_allowAllRemovals);
    return false;
}

void AccountBrowserViewController::MakeProgress(std::function<void()> cancel) {
    if (!m_services.makeProgress)
        return;
    std::weak_ptr<int> alive = m_alive;
    m_progress = m_services.makeProgress([alive, cancel = std::move(cancel)] {
        if (!alive.expired())
            cancel();
    });
}

void AccountBrowserViewController::ShowAlert(const AlertRequest& request) {
    IAlerts* alerts = Services().alerts;
    if (alerts == nullptr)
        return;
    // Tag 0 marks an alert whose answer nobody acts on, so it gets no callback.
    if (request.tag == 0) {
        alerts->Show(request, {});
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    alerts->Show(request, [this, alive](int tag, int button) {
        if (!alive.expired())
            AlertAnswered(tag, button);
    });
}

void AccountBrowserViewController::AlertAnswered(int tag, int button) {
    switch (tag) {
    case account_alerts::kPendingEditsTag:
        // Both answers end the prompting, not only Yes.
        StopPromptingToSync();
        if (button == account_alerts::kPendingEditsYes)
            sync();
        break;
    case account_alerts::kSyncProblemsTag:
        if (button == account_alerts::kSyncProblemsViewDetails)
            showResults();
        break;
    case account_alerts::kRemoveFileTag:
    case account_alerts::kRemoveFileAltTag:
        // m_deleteRow must still name the row the sheet was shown for; true passes the removal on
        // as confirmed.
        if (button == account_alerts::kRemovalDestructive)
            RemoveRow(m_deleteRow, true);
        break;
    case account_alerts::kRemoveFilesTag:
        if (button == account_alerts::kRemovalDestructive)
            RemoveSelected();
        break;
    default:
        break;
    }
}

void AccountBrowserViewController::StopProgress() {
    if (m_progress)
        m_progress->Stop();
}

void AccountBrowserViewController::PresentResults(std::unique_ptr<Screen> screen) {
    if (!screen)
        return;
    if (INavigator* navigator = Navigator())
        navigator->PresentModal(std::move(screen), true);
}

void AccountBrowserViewController::DismissResults() {
    if (INavigator* navigator = Navigator())
        navigator->DismissModal(true);
}

void AccountBrowserViewController::StoreRunEnded() {
    // Cleared before refreshItems, so the rebuild already finds the store idle; the view reloads
    // last because it shows the rebuilt rows.
    m_storeBusy = false;
    StopProgress();
    refreshItems();
    if (View() != nullptr)
        View()->ReloadRows();
}
