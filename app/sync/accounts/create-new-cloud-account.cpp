/*
 * Turns a tapped row into a pushed settings screen, and the end of that screen into a delegate
 * call. DidSelect asks the settings maker for a screen and pushes it on the navigator that the
 * stored callback yields at that moment. Cancel and the two saved reports go to the delegate when
 * there is one; without a delegate they dismiss the modal instead.
 */
#include "app/sync/accounts/create-new-cloud-account.h"

#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/screen.h"

CreateNewCloudAccountController::CreateNewCloudAccountController(
    CreateNewCloudAccountViewControllerDelegate* delegate, SettingsMaker makeSettings)
    : m_delegate(delegate), m_makeSettings(std::move(makeSettings)) {}

TableCell CreateNewCloudAccountController::Cell(const TableIndex& index) const {
    TableCell cell;
    if (index.section != 0 || index.row < 0 || index.row >= kRowCount)
        return cell;
    if (index.row == 0) {
        cell.image = "google_docs_logo.png";
        cell.text = Localized("Google Docs");
    } else {
        // Row 0 was handled above, so rows 1 to 5 arrive here and become types 0 to 4.
        cell.image = CSUtils::imageForAccountType(TypeOfRow(index.row));
        cell.text = Localized(CSUtils::nameForAccountType(TypeOfRow(index.row)));
    }
    cell.accessory = TableCell::Accessory::DisclosureIndicator;
    return cell;
}

void CreateNewCloudAccountController::DidSelect(const TableIndex& index) {
    if (index.section != 0 || index.row < 0 || index.row >= kRowCount || !m_makeSettings)
        return;
    std::unique_ptr<Screen> settings = m_makeSettings(index.row, *this);
    // Looked up on each tap; an unset callback counts as no navigator. In that case the new screen
    // is destroyed on return and nothing is shown.
    INavigator* navigator = m_navigator ? m_navigator() : nullptr;
    if (settings && navigator != nullptr)
        navigator->Push(std::move(settings), true);
}

void CreateNewCloudAccountController::DismissSelf() {
    if (INavigator* navigator = m_navigator ? m_navigator() : nullptr)
        navigator->DismissModal(true);
}

void CreateNewCloudAccountController::Cancel() {
    if (m_delegate != nullptr)
        m_delegate->createNewCloudAccountViewDidCancel();
    else
        DismissSelf();
}

void CreateNewCloudAccountController::csAccountPrefsViewDidSaveAccount(
    const CSAccountRef& account) {
    if (m_delegate != nullptr)
        m_delegate->createNewCloudAccountViewDidCreateCloudAccount(account);
    else
        DismissSelf();
}

void CreateNewCloudAccountController::googleDocsPrefViewDidSaveAccount(
    const GoogleDocsAccountRef& account) {
    if (m_delegate != nullptr)
        m_delegate->createNewCloudAccountViewDidCreateNewGoogleAccount(account);
    else
        DismissSelf();
}
