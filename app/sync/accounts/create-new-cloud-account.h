// The chooser of a new online account's kind, free of the toolkit: six rows (the online
// documents service, then Box, Dropbox, iDisk, public iDisk and SugarSync), each opening that
// kind's settings screen for a new account; the settings screens' "saved" reports are passed on
// to the chooser's delegate.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/files/account-screens.h"
#include "app/sync/accounts/cs-account-preferences.h"
#include "app/sync/accounts/google-docs-preferences.h"
#include "app/ui/table-source.h"

class INavigator;
class Screen;

class CreateNewCloudAccountController : public ITableSource,
                                        public CSAccountPreferencesViewControllerDelegate,
                                        public GoogleDocsPreferencesViewControllerDelegate {
public:
    static constexpr int kRowCount = 6;

    /// Makes the settings screen of a new account for a row, with this controller as its
    /// delegate; none when the kind cannot be offered.
    using SettingsMaker = std::function<std::unique_ptr<Screen>(int row,
                                                                CreateNewCloudAccountController&)>;

    /// `delegate` may be null: the chooser then closes itself when it is done.
    CreateNewCloudAccountController(CreateNewCloudAccountViewControllerDelegate* delegate,
                                    SettingsMaker makeSettings);

    void SetNavigator(std::function<INavigator*()> navigator) {
        m_navigator = std::move(navigator);
    }
    std::string Title() const { return "Select Account Type"; }
    /// The account type of a row (-1 for the online-documents row).
    static int TypeOfRow(int row) { return row - 1; }

    // ITableSource.
    int SectionCount() const override { return 1; }
    int RowCount(int section) const override { return section == 0 ? kRowCount : 0; }
    TableCell Cell(const TableIndex& index) const override;
    void DidSelect(const TableIndex& index) override;

    /// The Cancel button.
    void Cancel();

    // The settings screens' reports.
    void csAccountPrefsViewDidSaveAccount(const CSAccountRef& account) override;
    void googleDocsPrefViewDidSaveAccount(const GoogleDocsAccountRef& account) override;

private:
    void DismissSelf();

    CreateNewCloudAccountViewControllerDelegate* m_delegate;
    SettingsMaker m_makeSettings;
    std::function<INavigator*()> m_navigator;
};
