/*
 * Drives an account settings screen as a table of rows plus a check-and-save sequence, calling
 * virtual hooks for whatever depends on the account's kind. Validate leads through StartCheck to
 * ValidationFinished, and for a new account on to the first sync and InitialSyncFinished;
 * m_validating and m_initialSync mark the current stage, and a result that arrives outside its
 * stage is dropped. Whether an account record exists decides which sections appear and whether
 * edits are stored on leaving. The view pointer may be null, so each use is guarded, and callbacks
 * given to the alerts and the scheduler hold a weak reference to m_alive.
 */
#include "app/sync/accounts/account-preferences.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "appbase/alerts.h"
#include "appbase/notifications.h"
#include "appbase/scheduler.h"
#include "app/ui/localized.h"
#include "sync/cloud/cs-data-provider.h"
#include "sync/net/redaction.h"

namespace account_preferences {

std::vector<std::string> CacheChoices() {
    return {"0 MB", "100 MB", "200 MB", "300 MB", "400 MB", "500 MB"};
}

// Works as the inverse of CacheListSelectedRow, so the two must keep the same step of 100: 300
// gives index 3, while 250 and 600 both give -1.
int CacheChoiceIndex(int64_t megabytes) {
    if (megabytes < 0 || megabytes % 100 != 0 || megabytes / 100 >= int64_t(CacheChoices().size()))
        return -1;
    return int(megabytes / 100);
}

// Both comparisons are strict, so a size exactly on a boundary stays in the smaller unit: 1,024
// bytes reads "1024 B", 1,048,576 reads "1024.00 KB", and 1,536 reads "1.50 KB". The cast to int
// therefore only sees values up to 1,024.
std::string CacheSizeText(uint64_t bytes) {
    char text[64];
    if (bytes > 1048576)
        std::snprintf(text, sizeof text, "%.2f MB", double(bytes) / 1048576.0);
    else if (bytes > 1024)
        std::snprintf(text, sizeof text, "%.2f KB", double(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%d B", int(bytes));
    return text;
}

} // namespace account_preferences


AccountPreferencesController::AccountPreferencesController(
    const AccountPreferencesServices& services)
    : m_services(services) {}

// Callbacks still queued hold only a weak_ptr to this flag, so after destruction they find it
// false or gone and return before touching the controller.
AccountPreferencesController::~AccountPreferencesController() {
    *m_alive = false;
}

// Unlike SetUsernameText and SetPasswordText, which take what the widget reports, this also pushes
// the texts back into the fields.
void AccountPreferencesController::SetFieldTexts(std::string username, std::string password) {
    m_username = std::move(username);
    m_password = std::move(password);
    if (m_view != nullptr)
        m_view->ShowFieldTexts();
}

int AccountPreferencesController::SectionCount() const {
    return HasAccountRecord() ? 3 : 1;
}

int AccountPreferencesController::RowCount(int section) const {
    switch (section) {
    case 0:
        return 3;
    case 1:
        // The verbose-logging row is last in its section, so leaving it out shortens the count
        // without moving the other rows.
        return HasAccountRecord() ? (HasVerboseLoggingRow() ? 4 : 3) : 0;
    case 2:
        return HasAccountRecord() ? 1 : 0;
    default:
        return 0;
    }
}

std::string AccountPreferencesController::SectionTitle(int section) const {
    return section == 0 ? Localized(HeaderText()) : std::string();
}

std::string AccountPreferencesController::SectionFooter(int section) const {
    return section == 0 && !HasAccountRecord() ? NewAccountFooter() : std::string();
}

AccountPreferencesController::RowKind
AccountPreferencesController::KindOfRow(const TableIndex& index) const {
    // These bounds also protect the table lookup below. They follow the current state: section 1,
    // row 3 is kNone when the kind has no verbose-logging row, although the table has an entry
    // there.
    if (index.section < 0 || index.section >= SectionCount() || index.row < 0 ||
        index.row >= RowCount(index.section))
        return RowKind::kNone;
    static constexpr RowKind kRows[3][4] = {
        {RowKind::kUsername, RowKind::kPassword, RowKind::kMaxCacheSize, RowKind::kNone},
        {RowKind::kCacheSize, RowKind::kClearCache, RowKind::kViewLog, RowKind::kVerboseLogging},
        {RowKind::kDeleteButton, RowKind::kNone, RowKind::kNone, RowKind::kNone},
    };
    return kRows[index.section][index.row];
}

TableCell AccountPreferencesController::Cell(const TableIndex& index) const {
    TableCell cell;
    switch (KindOfRow(index)) {
    case RowKind::kUsername:
        cell.text = Localized(UsernameLabel());
        cell.detail = m_username;
        cell.selectable = false;
        break;
    // The detail stays empty here, unlike the user name's, so the password text does not travel in
    // the cell.
    case RowKind::kPassword:
        cell.text = Localized("Password");
        cell.selectable = false;
        break;
    case RowKind::kMaxCacheSize: {
        cell.text = Localized("Max Cache Size");
        char detail[32];
        std::snprintf(detail, sizeof detail, "%lld MB", static_cast<long long>(m_maxCacheSize));
        cell.detail = detail;
        cell.accessory = TableCell::Accessory::DisclosureIndicator;
        break;
    }
    case RowKind::kCacheSize:
        cell.text = Localized("Cache Size");
        cell.detail = account_preferences::CacheSizeText(CachedSize());
        cell.selectable = false;
        break;
    case RowKind::kClearCache:
        cell.text = Localized("Clear Cache");
        break;
    case RowKind::kViewLog:
        cell.text = Localized("View Sync Log");
        cell.accessory = TableCell::Accessory::DisclosureIndicator;
        break;
    case RowKind::kVerboseLogging:
        cell.text = Localized("Verbose Logging");
        cell.detail = VerboseLogging() ? "ON" : "OFF";
        cell.selectable = false;
        break;
    case RowKind::kDeleteButton:
        cell.text = Localized("Delete Account");
        break;
    case RowKind::kNone:
        if (index.section == 0)
            std::fprintf(stderr, "Unrecognized row\n");
        break;
    }
    return cell;
}

void AccountPreferencesController::DidSelect(const TableIndex& index) {
    switch (KindOfRow(index)) {
    case RowKind::kMaxCacheSize:
        if (m_view != nullptr)
            m_view->ShowCacheList(account_preferences::CacheChoices(), account_preferences::CacheChoiceIndex(m_maxCacheSize));
        break;
    case RowKind::kClearCache:
        ClearCache();
        if (m_view != nullptr)
            m_view->ReloadRows();
        // The size is read again after clearing; anything still cached is reported to the user as
        // files pending sync.
        if (CachedSize() != 0)
            ShowAlert(account_preferences::kPendingSyncTag, "Files Pending Sync", PendingSyncMessage());
        break;
    case RowKind::kViewLog:
        if (m_view != nullptr && !LogPath().empty())
            m_view->ShowLog(LogPath());
        break;
    case RowKind::kVerboseLogging:
        SetVerboseLogging(!VerboseLogging());
        if (m_view != nullptr)
            m_view->ReloadRows();
        break;
    case RowKind::kDeleteButton:
        DeleteAccount();
        break;
    default:
        break;
    }
}

// Return in the user-name field finishes that field and moves on to the password. Return in the
// password field starts the check only while no account exists; with an account it does nothing.
void AccountPreferencesController::ReturnPressed(bool password) {
    if (!password) {
        UsernameDidEndEditing();
        if (m_view != nullptr)
            m_view->FocusPasswordField();
        return;
    }
    if (!HasAccountRecord())
        Validate();
}

void AccountPreferencesController::CacheListSelectedRow(int row) {
    if (row < 0 || row >= int(account_preferences::CacheChoices().size()))
        return;
    // Row 3 becomes 300 MB. Only the member changes here; for an existing account the value
    // reaches the store through StoreEdits in ViewWillDisappear.
    m_maxCacheSize = int64_t(row) * 100;
    if (m_view != nullptr) {
        m_view->CloseCacheList();
        m_view->ReloadRows();
    }
}

// Title and message are localized here, so callers pass the unlocalized text. The single button is
// also the cancel button.
void AccountPreferencesController::ShowAlert(int tag, const std::string& title,
                                             const std::string& message) {
    AlertRequest alert;
    alert.tag = tag;
    alert.title = Localized(title);
    alert.message = Localized(message);
    alert.buttons = {Localized("OK")};
    alert.cancelIndex = 0;
    std::weak_ptr<bool> alive = m_alive;
    m_services.alerts->Show(alert, [this, alive](int answerTag, int button) {
        if (auto a = alive.lock(); a && *a)
            AlertAnswered(answerTag, button);
    });
}

void AccountPreferencesController::AlertAnswered(int tag, int button) {
    // Both outcomes of the first sync end the same way because the account is already saved: the
    // delegate is told, and the screen closes itself only when there is no delegate.
    if (tag == account_preferences::kSuccessTag ||
        tag == account_preferences::kInitialSyncFailedTag) {
        if (!TellDelegateSaved() && m_view != nullptr)
            m_view->Close();
        return;
    }
    if (tag == account_preferences::kDeleteSheetTag && button == account_preferences::kDeleteYes)
        DoDeleteAccount();
}

void AccountPreferencesController::Validate() {
    // A second Save or return key press is ignored while a check or the first sync is running.
    if (m_validating || m_initialSync)
        return;
    const std::string host = ReachabilityHost();
    // The probe comes before any state changes, so without a network the alert appears and the
    // screen stays editable as it was.
    if (m_services.hostReachable && !m_services.hostReachable(host)) {
        ShowAlert(account_preferences::kNoNetworkTag, "No Internet Connection",
                  "No Internet connection is currently available, ensure you have a valid "
                  "internet connection and try again.");
        return;
    }
    // Ending the user name's editing completes it before it is checked.
    UsernameDidEndEditing();
    // The flag has to be set before StartCheck, because ValidationFinished discards a result that
    // arrives while it is false. That also lets a subclass report its result from inside
    // StartValidation.
    m_validating = true;
    m_backHidden = true;
    m_saveEnabled = false;
    if (m_view != nullptr) {
        m_view->ShowFieldTexts();
        m_view->ShowProgress(Localized("Validating username and password..."));
        m_view->SetBackButtonHidden(true);
        m_view->SetSaveEnabled(false);
    }
    // With a delay, Cancel can reach CancelValidation before StartValidation has run, so a
    // subclass must accept that order.
    const int64_t delay = ValidationDelayMs();
    if (delay <= 0) {
        StartCheck();
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_services.scheduler->After(delay, [this, alive] {
        if (auto a = alive.lock(); a && *a && m_validating)
            StartCheck();
    });
}

void AccountPreferencesController::StartCheck() {
    StartValidation();
}

// Clears both stage flags at once, so it serves a cancelled or failed check as well as the end of
// the first sync. The state is reset before the view is told, and also when there is no view.
void AccountPreferencesController::EndChecking() {
    m_validating = false;
    m_initialSync = false;
    m_backHidden = false;
    m_saveEnabled = true;
    if (m_view != nullptr) {
        m_view->StopProgress();
        m_view->SetBackButtonHidden(false);
        m_view->SetSaveEnabled(true);
    }
}

namespace {

/// The words of an error for a person: its own description, else that of its cause, ending
/// with a full stop.
std::string ReasonText(const StoreError& error) {
    std::string text;
    // Walks from the outer error towards its causes and stops at the first description that isn't
    // empty. An outer error without words whose cause says "Timed out" thus yields "Timed out.",
    // provided redaction leaves it unchanged.
    for (const StoreError* at = &error; at != nullptr && text.empty(); at = at->underlying.get())
        text = at->description;
    if (text.empty())
        text = "The server cannot be reached";
    text = RedactText(text);
    if (text.back() != '.')
        text += '.';
    return text;
}

/// What a failed check says: a refused login as such, anything else with its own reason (no
/// server set, the server unreachable, its certificate refused, an HTTP status).
std::string CheckFailureText(const StoreError& error) {
    // A refused login can show up either as the store's own error code or as an HTTP status, so
    // both are tested before falling back to the error's own words.
    if (error.Is(kCSErrorDomain) && error.code == kCSErrorAuthenticationFailed)
        return "The username or password entered is incorrect.";
    // A sign-in answered 401 or 403 refused the credentials, whatever the service's domain.
    if (error.httpStatus == 401 || error.httpStatus == 403)
        return "The username or password entered is incorrect.";
    return ReasonText(error);
}

} // namespace

void AccountPreferencesController::ValidationFinished(const StoreErrorPtr& error) {
    // Drops a result that arrives after Cancel has already ended the check.
    if (!m_validating)
        return;
    if (error) {
        EndChecking();
        ShowAlert(account_preferences::kVerificationFailedTag, "Account Verification Failed",
                  CheckFailureText(*error));
        return;
    }
    bool isNew = false;
    // The subclass has already shown its alert when saving fails, so only the checking state is
    // undone here.
    if (!SaveValidatedAccount(&isNew)) {
        EndChecking();
        return;
    }
    // An updated account finishes here without an alert. A new one goes on to its first sync with
    // the overlay still up, the back button hidden and Save disabled.
    m_validating = false;
    if (!isNew) {
        EndChecking();
        return;
    }
    // Must be set before StartInitialSync, since InitialSyncFinished ignores a call made while it
    // is false.
    m_initialSync = true;
    SetProgressText(Localized("Performing Initial Sync..."));
    StartInitialSync();
}

void AccountPreferencesController::SetProgressText(const std::string& text) {
    if (m_view != nullptr)
        m_view->SetProgressText(text);
}

void AccountPreferencesController::InitialSyncFinished(const StoreErrorPtr& error) {
    if (!m_initialSync)
        return;
    EndChecking();
    // The account now has a record, so the table grows from one section to three and has to be
    // read again.
    if (m_view != nullptr)
        m_view->ReloadRows();
    if (error) {
        ShowAlert(account_preferences::kInitialSyncFailedTag, "Initial Sync Failed",
                  "The account was saved, but its first sync failed: " + ReasonText(*error) +
                      " Try again with Sync Now.");
        return;
    }
    ShowAlert(account_preferences::kSuccessTag, "Verification Successful!", SuccessMessage());
}

// Cancelling a check restores the screen at once. Cancelling a sync only asks the store to stop;
// the overlay and m_initialSync stay until InitialSyncFinished is called.
void AccountPreferencesController::Cancel() {
    if (m_validating) {
        CancelValidation();
        EndChecking();
        return;
    }
    // The synchronisation's end shows the success alert.
    if (StoreSyncing())
        CancelStoreSync();
}

void AccountPreferencesController::DeleteAccount() {
    if (!HasAccountRecord())
        return;
    AlertRequest sheet;
    sheet.style = AlertRequest::Style::kActionSheet;
    sheet.tag = account_preferences::kDeleteSheetTag;
    sheet.title = Localized(DeleteSheetTitle());
    // The order matters: "Yes" must sit at index kDeleteYes (0), which AlertAnswered compares
    // with, and "No" at the cancel index 1.
    sheet.buttons = {Localized("Yes"), Localized("No")};
    sheet.destructiveIndex = account_preferences::kDeleteYes;
    sheet.cancelIndex = 1;
    std::weak_ptr<bool> alive = m_alive;
    m_services.alerts->Show(sheet, [this, alive](int tag, int button) {
        if (auto a = alive.lock(); a && *a)
            AlertAnswered(tag, button);
    });
}

void AccountPreferencesController::DoDeleteAccount() {
    // Checked again because the sheet is answered some time after DeleteAccount made the same
    // test.
    if (!HasAccountRecord())
        return;
    // The folder is asked for while the record still exists, as DeleteRecord comes later.
    const std::string folder = AccountFolder();
    if (!folder.empty()) {
        if (m_services.removeFolder) {
            m_services.removeFolder(folder);
        } else {
            // The error_code overload keeps a failed removal from throwing. The failure is not
            // reported, and the record is deleted regardless.
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    }
    DeleteRecord();
    // Posted after DeleteRecord, so observers are told once the deletion has been carried out.
    if (m_services.center != nullptr)
        m_services.center->Post(DeletedNotification());
    if (m_view != nullptr)
        m_view->Close();
}

// Edits to an existing account are stored on leaving, without a new check. With no record there is
// nothing to update, which also covers the screen closing after a deletion.
void AccountPreferencesController::ViewWillDisappear() {
    if (HasAccountRecord())
        StoreEdits();
}
