// The settings tab: the general settings (about, the format of new documents, help, clearing
// the recent documents), the paired desktops and the online accounts; and the screen of one
// paired desktop, whose only action removes it with its files.
#pragma once

#include "app/ui/table-screen.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

struct AccountStores;
class FileUtils;
class IAlerts;
class INavigator;
class IReachability;
class NotificationCenter;
class Preferences;
class RecessedRoundedButton;
class ScreenFactory;
class SearchDatabase;
namespace controls {
class SelectionList;
struct SelectionListDelegate;
} // namespace controls

/// Screens the settings open through the factory (the help series registers about and help);
/// until registered nothing opens.
inline constexpr char kSettingsAboutScreenKind[] = "about";
inline constexpr char kSettingsHelpScreenKind[] = "help";
/// An online-documents account's settings: ScreenArgs.path is the user name.
inline constexpr char kOnlineAccountSettingsScreenKind[] = "sync.online-account-settings";
/// A cloud account's settings: ScreenArgs.path is the user name, flags the account type.
inline constexpr char kCloudAccountSettingsScreenKind[] = "sync.cloud-account-settings";
/// The account-type chooser that adds an account, presented modally.
inline constexpr char kNewAccountScreenKind[] = "sync.new-account";

/// A cloud account as its settings row shows it.
struct CloudAccountRow {
    std::string username;
    int type = 0;
};

struct SettingsServices {
    /// Required.
    Preferences* preferences = nullptr;
    const FileUtils* files = nullptr;
    IAlerts* alerts = nullptr;
    /// The other screens; none: nothing opens.
    const ScreenFactory* factory = nullptr;
    /// Null: the network counts as reachable.
    const IReachability* reachability = nullptr;
    NotificationCenter* center = nullptr;
    std::function<std::shared_ptr<SearchDatabase>()> searchIndex;
    /// The accounts of the two stores, read at each appearance; none: no accounts.
    std::function<std::vector<std::string>()> onlineAccounts;
    std::function<std::vector<CloudAccountRow>()> cloudAccounts;
    /// Whether desktop sync is on, and its switch (on: listens for desktops; off: closes the
    /// listening socket at once). Both given: the desktops' section ends with a Desktop Sync
    /// row that turns it on and off; else no such row.
    std::function<bool()> desktopSyncOn;
    std::function<void(bool)> setDesktopSync;
    /// Removes a folder with everything in it; none: the file system's.
    std::function<std::error_code(const std::string& folder)> removeFolder;
};

/// The account rows from the registered stores (none: no accounts).
void SetSettingsAccounts(SettingsServices& services, const AccountStores* stores);

namespace settings_screens {

/// The settings' rows and what choosing them does, free of the toolkit; a base of the screen
/// so that it exists before the table.
class PreferencesRows : public ITableSource {
public:
    enum Section { kGeneral = 0, kDesktops = 1, kOnlineAccounts = 2 };
    enum Tag { kClearRecentsTag = 1, kNoWifiTag = 2 };

    explicit PreferencesRows(SettingsServices services);
    ~PreferencesRows() override;

    int SectionCount() const override { return 3; }
    int RowCount(int section) const override;
    std::string SectionTitle(int section) const override;
    TableCell Cell(const TableIndex& index) const override;
    void DidSelect(const TableIndex& index) override;

    /// The format list's choice: row 0 binary, row 1 the XML formats.
    void selectionListSelectedRow(int row);
    /// The clear confirmation's answer.
    void clearAlertAnswered(int buttonIndex);
    /// The new-account screen's reports.
    void createNewCloudAccountViewDidCreate();
    void createNewCloudAccountViewDidCancel();
    /// Reads both account lists again.
    void ReadAccounts();

    /// Whether the desktops' section has the Desktop Sync row (after Add New Desktop...).
    bool HasDesktopSyncRow() const { return m_services.desktopSyncOn && m_services.setDesktopSync; }
    /// The label of the format of new documents.
    std::string FileFormatValue() const;
    static std::vector<std::string> FormatLabels();
    const SettingsServices& Services() const { return m_services; }

protected:
    virtual INavigator* RowsNavigator() const = 0;
    virtual void ReloadRows() = 0;
    /// Takes the highlight off the chosen row.
    virtual void DeselectRows() {}
    /// The format list (a Qt screen) to push; none in a test without a display.
    virtual std::unique_ptr<Screen> MakeFormatList() { return nullptr; }

private:
    void PushMade(std::unique_ptr<Screen> screen);

    SettingsServices m_services;
    std::vector<std::string> m_onlineAccounts;
    std::vector<CloudAccountRow> m_cloudAccounts;
};

/// Whether a desktop identifier names exactly one folder directly inside the desktop
/// accounts folder: not empty, no "/", not "." or "..", no NUL.
bool IsPlainFolderName(const std::string& name);

} // namespace settings_screens

class PreferencesViewController : public settings_screens::PreferencesRows, public TableScreen {
public:
    explicit PreferencesViewController(SettingsServices services, QWidget* parent = nullptr);
    ~PreferencesViewController() override;

    void WillAppear() override;
    /// The format list pushed last (for tests), or none.
    controls::SelectionList* FormatList() const { return m_formatList; }

protected:
    INavigator* RowsNavigator() const override { return Screen::Navigator(); }
    void ReloadRows() override { ReloadData(); }
    void DeselectRows() override { SelectRow(std::nullopt); }
    std::unique_ptr<Screen> MakeFormatList() override;

private:
    std::unique_ptr<controls::SelectionListDelegate> m_listDelegate;
    controls::SelectionList* m_formatList = nullptr;
};

namespace settings_screens {

/// The one row of a desktop's screen.
class DesktopRows : public ITableSource {
public:
    int SectionCount() const override { return 1; }
    int RowCount(int) const override { return 1; }
    std::string SectionTitle(int) const override;
    TableCell Cell(const TableIndex& index) const override;
};

} // namespace settings_screens

class DesktopPreferencesViewController : public settings_screens::DesktopRows, public TableScreen {
public:
    enum Tag { kDeleteDesktopTag = 10, kDeleteErrorTag = 11 };

    DesktopPreferencesViewController(size_t index, SettingsServices services,
                                     QWidget* parent = nullptr);

    size_t DesktopIndex() const { return m_desktopIndex; }
    RecessedRoundedButton* DeleteDesktopButton() const { return m_button; }

    /// The confirmation: only "Yes" (button 0) removes; Escape or closing keeps the desktop.
    void deleteButtonPressed();
    void deleteAlertAnswered(int buttonIndex);
    /// Removes the desktop's folder, then unpairs it; on failure the error alert.
    void deleteAccount();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowError(uint32_t fileError);

    size_t m_desktopIndex;
    SettingsServices m_services;
    RecessedRoundedButton* m_button = nullptr;
};
