/*
 * Fills the settings table and the screen of one paired desktop, and carries out what their rows
 * do. PreferencesRows turns a section and row into text and into an action;
 * PreferencesViewController joins it to a real table and supplies the navigator, reloads and the
 * format list. Desktops are read from the preferences on demand, while the account lists are
 * copies that ReadAccounts refreshes, so a reload has to follow it. Choosing a desktop pushes
 * DesktopPreferencesViewController, which confirms, removes the folder and then unpairs.
 * SetSettingsAccounts supplies the functions ReadAccounts calls.
 */
#include "app/files/settings-screens.h"

#include "appbase/alerts.h"
#include "appbase/cloud-store.h"
#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/online-store.h"
#include "appbase/preferences.h"
#include "appbase/search-database.h"
#include "appbase/store-registry.h"
#include "app/controls/control-cells.h"
#include "app/files/desktop-file-browser.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/reachability.h"
#include "app/ui/rounded-corner-button.h"
#include "app/ui/screen-factory.h"
#include "app/ui/ui-images.h"

#include <QResizeEvent>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace settings_screens {

PreferencesRows::PreferencesRows(SettingsServices services) : m_services(std::move(services)) {}

PreferencesRows::~PreferencesRows() = default;

// The order is a contract: index 0 is binary and 1 is XML. FileFormatValue, the preselected row in
// MakeFormatList and the test in selectionListSelectedRow rely on it, so swapping the labels alone
// would store the opposite format.
std::vector<std::string> PreferencesRows::FormatLabels() {
    return {Localized("MS Office 97-2004, X, XP"), Localized("MS Office 2007-2008")};
}

std::string PreferencesRows::FileFormatValue() const {
    return FormatLabels()[m_services.preferences->IsDefaultFormatBinary() ? 0 : 1];
}

// RowCount, Cell and DidSelect index these copies rather than the stores, so they agree with each
// other between two reads. A function that is not set gives an empty list, which leaves just the
// row for adding an account.
void PreferencesRows::ReadAccounts() {
    m_onlineAccounts =
        m_services.onlineAccounts ? m_services.onlineAccounts() : std::vector<std::string>{};
    m_cloudAccounts =
        m_services.cloudAccounts ? m_services.cloudAccounts() : std::vector<CloudAccountRow>{};
}

// The counts have to match the row boundaries in Cell and DidSelect. Two paired desktops with the
// sync switch give 2 + 1 + 1 = 4 rows: 0 and 1 are the desktops, 2 adds one, 3 is the switch. One
// online and two cloud accounts give 1 + 2 + 1 = 4 as well.
int PreferencesRows::RowCount(int section) const {
    switch (section) {
    case kGeneral:
        return 4;
    case kDesktops:
        return int(m_services.preferences->NumberOfDTAccounts()) + 1 +
               (HasDesktopSyncRow() ? 1 : 0);
    case kOnlineAccounts:
        return int(m_onlineAccounts.size() + m_cloudAccounts.size()) + 1;
    default:
        return 0;
    }
}

std::string PreferencesRows::SectionTitle(int section) const {
    switch (section) {
    case kGeneral:
        return Localized("General");
    case kDesktops:
        return Localized("Desktops");
    case kOnlineAccounts:
        return Localized("Online Accounts");
    default:
        return Localized("ERROR:  Unknown section!");
    }
}

TableCell PreferencesRows::Cell(const TableIndex& index) const {
    TableCell cell;
    // The arrow is the default because most rows open another screen; rows that act in place, such
    // as clearing the recent files, take it off again below.
    cell.accessory = TableCell::Accessory::DisclosureIndicator;
    switch (index.section) {
    case kGeneral:
        switch (index.row) {
        case 0:
            cell.text = Localized("About Ostrane");
            break;
        case 1:
            cell.text = Localized("New File Format");
            cell.detail = FileFormatValue();
            break;
        case 2:
            cell.text = Localized("Help");
            break;
        default:
            cell.text = Localized("Clear Recent Files");
            cell.accessory = TableCell::Accessory::None;
            break;
        }
        break;
    case kDesktops: {
        const size_t paired = m_services.preferences->NumberOfDTAccounts();
        if (size_t(index.row) < paired) {
            cell.text = m_services.preferences->GetDTAccountByIndex(size_t(index.row))
                            .Find(kPrefDesktopName)
                            .AsString();
        } else if (size_t(index.row) == paired) {
            cell.text = Localized("Add New Desktop...");
        } else {
            // The switch: the row says what is, choosing it turns it the other way.
            cell.text = Localized("Desktop Sync");
            cell.detail = Localized(m_services.desktopSyncOn() ? "On" : "Off");
            cell.accessory = TableCell::Accessory::None;
        }
        break;
    }
    case kOnlineAccounts: {
        // Online accounts come first, then cloud accounts, then the adding row. With two online
        // and one cloud account, row 2 gives cloud index 2 - 2 = 0, and row 3 gives 1, which is
        // past the end and so adds an account. The subtraction cannot wrap below zero, because the
        // first test has already ruled out smaller rows.
        const size_t row = size_t(index.row);
        if (row < m_onlineAccounts.size()) {
            cell.text = m_onlineAccounts[row];
            cell.image = "google_docs_logo.png";
        } else if (row - m_onlineAccounts.size() < m_cloudAccounts.size()) {
            const CloudAccountRow& account = m_cloudAccounts[row - m_onlineAccounts.size()];
            cell.text = account.username;
            cell.image = CSUtils::imageForAccountType(account.type);
        } else {
            cell.text = Localized("Add New Account...");
        }
        break;
    }
    default:
        cell.accessory = TableCell::Accessory::None;
        break;
    }
    return cell;
}

// A null screen is a normal case here: there may be no factory, or MakeFormatList may have nothing
// to offer. Without a navigator the screen is destroyed on return, since the pointer still owns
// it.
void PreferencesRows::PushMade(std::unique_ptr<Screen> screen) {
    if (!screen)
        return;
    if (INavigator* navigator = RowsNavigator())
        navigator->Push(std::move(screen), true);
}

// The tests on the row repeat those in Cell, so a row that is added or moved there needs the same
// change here, or a tap would run the action of its neighbour.
void PreferencesRows::DidSelect(const TableIndex& index) {
    // Every choice leaves its row unhighlighted.
    DeselectRows();
    const ScreenFactory* factory = m_services.factory;
    // Gives null without a factory, so the branches below need no check of their own: PushMade
    // ignores null, and the account chooser is tested where it is made.
    auto make = [factory](const char* kind, ScreenArgs args = {}) -> std::unique_ptr<Screen> {
        return factory != nullptr ? factory->Make(kind, args) : nullptr;
    };
    switch (index.section) {
    case kGeneral:
        if (index.row == 0) {
            PushMade(make(kSettingsAboutScreenKind));
        } else if (index.row == 1) {
            PushMade(MakeFormatList());
        } else if (index.row == 2) {
            PushMade(make(kSettingsHelpScreenKind));
        } else if (index.row == 3 && m_services.alerts != nullptr) {
            AlertRequest alert;
            alert.tag = kClearRecentsTag;
            alert.title = Localized("Confirm Clear");
            alert.message = Localized("Are you sure you want to clear your recent documents list?");
            alert.buttons = {Localized("No"), Localized("Yes")};
            // "No" is the cancel answer, and clearAlertAnswered clears on button 1 alone, so a
            // dismissal reported as the cancel index keeps the list.
            alert.cancelIndex = 0;
            m_services.alerts->Show(alert, [this](int, int button) { clearAlertAnswered(button); });
        }
        break;
    case kDesktops: {
        const size_t paired = m_services.preferences->NumberOfDTAccounts();
        if (size_t(index.row) < paired) {
            // The new screen gets its own copy of the services, whose pointers lead to the same
            // objects, and the desktop's position instead of its identifier.
            PushMade(
                std::make_unique<DesktopPreferencesViewController>(size_t(index.row), m_services));
            break;
        }
        if (size_t(index.row) > paired) {
            // Calling an empty std::function throws, so both functions are checked before use. The
            // reload makes Cell ask desktopSyncOn again and show the new state.
            if (HasDesktopSyncRow()) {
                m_services.setDesktopSync(!m_services.desktopSyncOn());
                ReloadRows();
            }
            break;
        }
        if (m_services.reachability != nullptr && !m_services.reachability->IsLocalNetworkReachable() &&
            m_services.alerts != nullptr) {
            AlertRequest alert;
            alert.tag = kNoWifiTag;
            alert.message = Localized("Please enable WiFi before attempting to add a new desktop.");
            alert.buttons = {Localized("OK")};
            alert.cancelIndex = 0;
            // No callback is passed, because nothing depends on the answer to this notice.
            m_services.alerts->Show(alert, {});
        }
        // The pairing screen opens either way: it reports its own failures.
        PushMade(make(kPairingScreenKind));
        break;
    }
    case kOnlineAccounts: {
        const size_t row = size_t(index.row);
        if (row < m_onlineAccounts.size()) {
            PushMade(make(kOnlineAccountSettingsScreenKind, ScreenArgs{m_onlineAccounts[row], 0}));
        } else if (row - m_onlineAccounts.size() < m_cloudAccounts.size()) {
            const CloudAccountRow& account = m_cloudAccounts[row - m_onlineAccounts.size()];
            // The account type travels in the flags, because a user name alone does not say which
            // cloud service it belongs to.
            PushMade(make(kCloudAccountSettingsScreenKind,
                          ScreenArgs{account.username, uint32_t(account.type)}));
        } else if (auto chooser = make(kNewAccountScreenKind)) {
            if (INavigator* navigator = RowsNavigator())
                navigator->PresentModal(std::move(chooser), true);
        }
        break;
    }
    default:
        break;
    }
}

// Row 0 stores true, meaning binary, and row 1 stores false. Another row number leaves the
// preference as it was but still closes the list. The reload comes before the pop, so the settings
// already hold the new label when they come back into view.
void PreferencesRows::selectionListSelectedRow(int row) {
    if (row == 0 || row == 1) {
        m_services.preferences->SetDefaultFormat(row == 0);
        ReloadRows();
    }
    if (INavigator* navigator = RowsNavigator())
        navigator->Pop(true);
}

void PreferencesRows::clearAlertAnswered(int buttonIndex) {
    if (buttonIndex == 1)
        m_services.preferences->ClearRecentDocuments();
}

// The new account is in the stores but not yet in the copies held here, so ReadAccounts must run
// before ReloadRows; otherwise the table would be drawn again from the old lists.
void PreferencesRows::createNewCloudAccountViewDidCreate() {
    if (INavigator* navigator = RowsNavigator())
        navigator->DismissModal(true);
    ReadAccounts();
    ReloadRows();
}

// Nothing was added, so the account lists and the table stay as they are.
void PreferencesRows::createNewCloudAccountViewDidCancel() {
    if (INavigator* navigator = RowsNavigator())
        navigator->DismissModal(true);
}

// The name is appended to the desktop accounts folder and the result is deleted with its contents.
// An empty name or "." would mean that whole folder, ".." its parent, and a "/" could lead
// elsewhere. A NUL would end the path early in system calls, so a different folder could be hit.
bool IsPlainFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string DesktopRows::SectionTitle(int) const {
    return Localized("Desktop Settings");
}

TableCell DesktopRows::Cell(const TableIndex&) const {
    TableCell cell;
    // The row holds the delete button; choosing the row itself does nothing.
    cell.selectable = false;
    return cell;
}

} // namespace settings_screens

// PreferencesRows is the first base, so it is fully built when TableScreen receives this as its
// source. The accounts are read before the first reload, because RowCount works from the copies.
PreferencesViewController::PreferencesViewController(SettingsServices services, QWidget* parent)
    : settings_screens::PreferencesRows(std::move(services)),
      TableScreen(Localized("Settings"), this, parent) {
    ReadAccounts();
    ReloadData();
}

// Defined here because the header only forward-declares SelectionListDelegate, and destroying the
// unique_ptr to it needs the complete type.
PreferencesViewController::~PreferencesViewController() = default;

void PreferencesViewController::WillAppear() {
    // Accounts added or removed elsewhere show at once.
    ReadAccounts();
    ReloadData();
}

std::unique_ptr<Screen> PreferencesViewController::MakeFormatList() {
    // The list is handed a raw pointer to the delegate, so this screen owns the delegate and keeps
    // one for all the lists it makes. It must outlive a list that is still shown.
    if (!m_listDelegate) {
        m_listDelegate = std::make_unique<controls::SelectionListDelegate>();
        m_listDelegate->selectedRow = [this](controls::SelectionList*, int row) {
            selectionListSelectedRow(row);
        };
    }
    auto list = std::make_unique<controls::SelectionList>();
    list->SetTitle(Localized("New File Format"));
    list->setList(FormatLabels(), Services().preferences->IsDefaultFormatBinary() ? 0 : 1);
    list->setSelectionDelegate(m_listDelegate.get());
    m_formatList = list.get();
    // The caller owns the list, and m_formatList merely observes it. The comparison matters when
    // lists overlap: if B is made before A is destroyed, A's signal finds B stored and leaves it
    // alone. The captured pointer is compared, never dereferenced. Passing this as context drops
    // the connection when the screen goes.
    QObject::connect(list.get(), &QObject::destroyed, this, [this, shown = list.get()] {
        if (m_formatList == shown)
            m_formatList = nullptr;
    });
    return list;
}

// The index must name an existing pairing and keep naming the same one while the screen is open,
// because deleteAccount looks the desktop up by it again.
DesktopPreferencesViewController::DesktopPreferencesViewController(size_t index,
                                                                   SettingsServices services,
                                                                   QWidget* parent)
    : TableScreen(std::string(), this, parent), m_desktopIndex(index),
      m_services(std::move(services)) {
    // Reads through m_services, because the services parameter has been moved from by now.
    SetTitle(m_services.preferences->GetDTAccountByIndex(index).Find(kPrefDesktopName).AsString());
    const FixedDeviceProfile phone;
    m_button = RecessedRoundedButton::create(RecessedRoundedButton::Style::Delete, QRect(), phone,
                                             viewport());
    m_button->setTitleForState(QString::fromStdString(Localized("  Delete This Desktop")), 0);
    m_button->setImageForState(QPixmap::fromImage(UiImage("garbage.png")), 0);
    QObject::connect(m_button, &QAbstractButton::clicked, this, [this] { deleteButtonPressed(); });
    ReloadData();
}

// The button floats over the table's single empty row, so it has to be placed again at each
// resize. RowRect is asked after the base class has handled the new size. A row of 300 by 44 at
// the origin gives a button of 280 by 40 at (10, 2).
void DesktopPreferencesViewController::resizeEvent(QResizeEvent* event) {
    TableScreen::resizeEvent(event);
    if (m_button != nullptr)
        m_button->setGeometry(RowRect(TableIndex{0, 0}).adjusted(10, 2, -10, -2));
}

void DesktopPreferencesViewController::deleteButtonPressed() {
    // Without alerts nobody can confirm, so nothing is deleted.
    if (m_services.alerts == nullptr)
        return;
    AlertRequest alert;
    alert.tag = kDeleteDesktopTag;
    alert.title = Localized("Delete This Desktop? ");
    alert.message = Localized(
        "All desktop files will be removed from this device. If you have recently made any "
        "changes to documents on your device you should sync to update the desktop documents "
        "before removing this Desktop. Alternatively, you can open the edited files on your "
        "device and save a copy into the Local Files area of Ostrane. Are you sure you want to "
        "remove this Desktop?");
    // "Yes" is button 0 here, while in the alert that clears the recent files it is button 1.
    // deleteAlertAnswered depends on this order.
    alert.buttons = {Localized("Yes"), Localized("No")};
    // "No" answers Escape and closing: only a deliberate "Yes" removes the desktop.
    alert.cancelIndex = 1;
    m_services.alerts->Show(alert, [this](int, int button) { deleteAlertAnswered(button); });
}

void DesktopPreferencesViewController::deleteAlertAnswered(int buttonIndex) {
    if (buttonIndex == 0)
        deleteAccount();
}

void DesktopPreferencesViewController::ShowError(uint32_t fileError) {
    if (m_services.alerts == nullptr)
        return;
    // The file system's own words for its error number.
    std::string message = Localized("The desktop could not be deleted: %@.  Please try again.");
    const size_t at = message.find("%@");
    // A translation without the placeholder is shown unchanged, since replacing at npos would
    // throw.
    if (at != std::string::npos)
        message.replace(at, 2, std::generic_category().message(int(fileError)));
    AlertRequest alert;
    alert.tag = kDeleteErrorTag;
    alert.title = Localized("Error");
    alert.message = message;
    alert.buttons = {Localized("OK")};
    alert.cancelIndex = 0;
    m_services.alerts->Show(alert, {});
}

// The folder goes first and the pairing last, so a failed removal leaves the desktop listed and
// the user can try again.
void DesktopPreferencesViewController::deleteAccount() {
    namespace fs = std::filesystem;
    Preferences& preferences = *m_services.preferences;
    // Popping releases this screen: what the last step needs is taken first.
    NotificationCenter* center = m_services.center;
    const std::string id =
        preferences.GetDTAccountByIndex(m_desktopIndex).Find(kPrefDesktopIdentifier).AsString();
    // The identifier comes from the desktop peer: only a folder directly inside the desktop
    // accounts folder may go.
    if (!settings_screens::IsPlainFolderName(id)) {
        ConsoleLog("Refusing to remove the desktop folder named \"%s\"", id.c_str());
        ShowError(uint32_t(EINVAL));
    } else {
        const std::string folder = m_services.files->DesktopAccountsPath() + "/" + id;
        std::error_code error;
        // The link itself is examined, not its target, so a dangling link still counts as present
        // and gets removed. A folder that is already gone can leave an error code behind; it is
        // cleared so that the desktop can still be unpaired.
        const fs::file_status status = fs::symlink_status(folder, error);
        if (!fs::exists(status))
            error.clear();
        else if (m_services.removeFolder)
            error = m_services.removeFolder(folder);
        else
            fs::remove_all(folder, error);
        // Runs before the error is looked at, because a removal that failed halfway may already
        // have deleted some files.
        if (m_services.searchIndex)
            if (const auto index = m_services.searchIndex())
                index->removeNonExistantFiles();
        if (error) {
            // The text goes through "%s" so that a percent sign in it is not taken for a format.
            ConsoleLog("%s", error.message().c_str());
            ShowError(uint32_t(error.value()));
        } else {
            // The index is used for the last time here. The pop comes after both removals because
            // they still need members of this screen.
            preferences.RemoveDTAccount(m_desktopIndex);
            preferences.RemoveFileBrowserLocation(
                m_services.files->RelativePathFromAbsolutePath(folder));
            if (INavigator* navigator = Screen::Navigator())
                navigator->Pop(true);
        }
    }
    if (center != nullptr)
        center->Post(kDesktopAccountDeletedNotification);
}

// Both functions are reset first, so calling this with null stores also removes accounts set
// earlier. The lambdas capture the database pointers, not the AccountStores struct: the databases
// must outlive the services and their copies, the struct need not.
void SetSettingsAccounts(SettingsServices& services, const AccountStores* stores) {
    services.onlineAccounts = {};
    services.cloudAccounts = {};
    if (stores == nullptr)
        return;
    if (GDDatabase* online = stores->online)
        services.onlineAccounts = [online] {
            std::vector<std::string> names;
            // The list is fetched anew at each call, so later changes show at the next
            // ReadAccounts. Null entries are skipped, which keeps the rows free of gaps.
            for (const GoogleDocsAccountRef& account : online->accountList())
                if (account)
                    names.push_back(account->username);
            return names;
        };
    if (CSDatabase* cloud = stores->cloud)
        services.cloudAccounts = [cloud] {
            std::vector<CloudAccountRow> rows;
            for (const CSAccountRef& account : cloud->accountList())
                if (account)
                    rows.push_back({account->username, account->type});
            return rows;
        };
}
