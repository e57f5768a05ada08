/*
 * Takes an online-documents account from typed credentials to a stored and synchronised record,
 * and edits or deletes an existing one. For a new account StartValidation fetches a short document
 * list, SaveValidatedAccount creates the record and stores the password, and StartInitialSync runs
 * the first synchronisation; the base class is told the outcome through ValidationFinished and
 * InitialSyncFinished. m_account stays null until the save has succeeded, and that is how the
 * other methods tell a new account from a stored one. Both asynchronous steps can be outstanding
 * when the controller is destroyed, so the destructor detaches from each.
 */
#include "app/sync/accounts/google-docs-preferences.h"

#include <filesystem>
#include <system_error>

#include "appbase/console-log.h"
#include "appbase/user-defaults.h"
#include "app/ui/localized.h"
#include "sync/net/redaction.h"
#include "sync/net/service-settings.h"
#include "sync/online/gd-logger.h"
#include "sync/online/gd-service.h"

namespace {

/// Entries the check asks for: enough to see that the credentials open the list.
constexpr int kOnlineCheckEntries = 10;

// An empty stored value counts as unset, so a blank setting gives the fallback just as a missing
// settings store does.
std::string OnlineSetting(const IUserDefaults* defaults, const char* key, const char* fallback) {
    if (defaults == nullptr)
        return fallback;
    const std::string value = ServiceSettings(*defaults).Value(key);
    return value.empty() ? fallback : value;
}

} // namespace

// Stands between the store and the controller so that either may finish first. It is allocated for
// one synchronisation and deletes itself on the final report; a null owner means that the
// controller has gone and the report is dropped.
struct GoogleDocsPreferencesController::SyncRelay : GDDatabaseDelegate {
    GoogleDocsPreferencesController* owner = nullptr;

    void databaseSyncProgressUpdate(GDDatabase&, const std::string&) override {}
    void databaseDidFinishSyncing(GDDatabase&, const StoreErrorPtr& error,
                                  const std::shared_ptr<const GDSyncResults>&, bool) override {
        // The pointer is copied out first because `owner` is a member and can't be read after the
        // delete.
        GoogleDocsPreferencesController* o = owner;
        delete this;
        if (o != nullptr)
            o->FirstSyncFinished(error);
    }
    void databaseFileDownloadProgress(GDDatabase&, const std::string&) override {}
    void databaseDidFinishDownloadingFile(GDDatabase&, const StoreErrorPtr&) override {}
};

GoogleDocsPreferencesController::GoogleDocsPreferencesController(
    GDSqlDatabase& db, GDAccountRecordRef account, const AccountPreferencesServices& services)
    : AccountPreferencesController(services), m_db(db), m_account(std::move(account)) {
    // For an existing account the fields start with the stored name and password, so that
    // StoreEdits can later see whether the password was changed.
    if (m_account) {
        SetMaxCacheSize(m_account->maxCacheSize);
        SetFieldTexts(m_account->username, m_db.password(*m_account));
    }
}

GoogleDocsPreferencesController::~GoogleDocsPreferencesController() {
    if (m_service)
        m_service->Cancel();
    if (m_relay != nullptr) {
        // The owner is cleared before the cancel: should the store report while cancelling, the
        // relay must not call into a controller that is being destroyed. The relay isn't deleted
        // here, since the store still holds it and its final report frees it.
        m_relay->owner = nullptr;
        m_db.cancelSyncInProgress();
    }
}

std::string GoogleDocsPreferencesController::DefaultMailDomain() const {
    return OnlineSetting(Services().defaults, kGoogleDocsDefaultMailDomainKey, "gmail.com");
}

std::string GoogleDocsPreferencesController::WebAddress() const {
    return OnlineSetting(Services().defaults, kGoogleDocsWebAddressKey, "docs.google.com");
}

// A name that contains "@" is left alone. Otherwise a typed "anna" gets "@" and the default
// domain, gmail.com when unset, and the view is asked to show the new text.
void GoogleDocsPreferencesController::UsernameDidEndEditing() {
    std::string name = UsernameText();
    if (name.find('@') != std::string::npos)
        return;
    name += "@" + DefaultMailDomain();
    SetUsernameText(name);
    if (View() != nullptr)
        View()->ShowFieldTexts();
}

std::string GoogleDocsPreferencesController::NewAccountFooter() const {
    return Localized("Google Docs is a free online document storage service.  To create a new "
                     "account, go to") +
           " " + WebAddress() + ".";
}

std::string GoogleDocsPreferencesController::PendingSyncMessage() const {
    return "One or more cached files contain edits made in Ostrane that have not been synced.  "
           "These files have not been cleared; they can be synced and then cleared or removed "
           "from the list of Google Docs manually.";
}

std::string GoogleDocsPreferencesController::DeleteSheetTitle() const {
    return "All Google Docs files from this account will be removed from this device.  If you "
           "have recently made any changes to documents on your device, you should sync to "
           "update Google Docs before removing this account.  Are you sure you want to remove "
           "this account?";
}

std::string GoogleDocsPreferencesController::SuccessMessage() const {
    return "Your Google Docs account has been successfully configured.";
}

uint64_t GoogleDocsPreferencesController::CachedSize() const {
    return m_account ? m_db.accountCachedFileSize(*m_account) : 0;
}

void GoogleDocsPreferencesController::ClearCache() {
    if (m_account)
        m_db.clearAccountCache(*m_account);
}

// Empty without an account or a folder; joining an empty folder with the file name would give a
// path at the file system's root.
std::string GoogleDocsPreferencesController::LogPath() const {
    if (!m_account)
        return {};
    const std::string folder = m_db.accountFolder(*m_account);
    return folder.empty() ? std::string() : folder + "/" + kGoogleDocsLogFilename;
}

std::string GoogleDocsPreferencesController::ReachabilityHost() const {
    return Services().defaults != nullptr
               ? ServiceSettings(*Services().defaults).ReachabilityHost(kGoogleDocsServiceURL)
               : std::string();
}

void GoogleDocsPreferencesController::StartValidation() {
    const GDServiceConfig config = m_db.serviceConfig();
    m_service = std::make_unique<GDocsService>(config, kGDDocsServiceName, UsernameText(),
                                               PasswordText());
    std::string url = GDocsService::AddQuery(config.baseUrl + kGDDocumentListPath, "showfolders",
                                             "true");
    url = GDocsService::AddQuery(url, "max-results", std::to_string(kOnlineCheckEntries));
    // Set before the request starts because the callback clears it; set afterwards, it would stay
    // true if the answer came within the call.
    m_validationTicket = true;
    m_service->FetchFeed(url, [this](const StoreErrorPtr& error, const GDFeed&) {
        m_validationTicket = false;
        // A service without credentials (an empty field) answers nothing useful: a failure.
        StoreErrorPtr result = error;
        // A reply without an error isn't enough: if the service isn't signed in, an error with
        // code 403 is made up so that the check fails. A real error is passed on unchanged.
        if (!result && !m_service->isSignedIn()) {
            auto refused = std::make_shared<StoreError>();
            refused->domain = "GDocsService";
            refused->code = 403;
            result = refused;
        }
        ValidationFinished(result);
    });
}

void GoogleDocsPreferencesController::CancelValidation() {
    if (m_service)
        m_service->Cancel();
    m_validationTicket = false;
}

bool GoogleDocsPreferencesController::SaveValidatedAccount(bool* isNew) {
    *isNew = !m_account;
    GDAccountRecordRef account = m_account;
    if (!account) {
        // A null result is reported as a username already in use. Nothing has been stored by then,
        // so there is nothing to undo.
        account = m_db.createAccount(UsernameText());
        if (!account) {
            ShowAlert(account_preferences::kVerificationFailedTag, "Account Verification Failed",
                      "An account with this username already exists.");
            return false;
        }
    }
    // Registered before the store calls, so that the redaction already knows these credentials
    // when an error text is logged below.
    Redaction::Shared().AddCredential(UsernameText(), PasswordText());
    account->maxCacheSize = MaxCacheSize();
    StoreErrorPtr saveError;
    // The password goes first and the record is saved only if that worked. A null saveError in
    // this branch therefore means that the password was refused, which is how the log line picks
    // its text.
    if (!m_db.setPassword(*account, PasswordText()) || (saveError = m_db.save())) {
        ConsoleLog("***OSTX the account %s cannot be stored: %s", account->username.c_str(),
                   saveError ? RedactText(saveError->description).c_str() : "no password store");
        // Only a record created in this call is taken out again; an account that existed before
        // stays in the store.
        if (*isNew) {
            m_db.deleteAccount(account);
            (void)m_db.save();
        }
        ShowAlert(account_preferences::kVerificationFailedTag, "Account Verification Failed",
                  "The account cannot be stored on this device.");
        return false;
    }
    // Assigned only now, so that after a failed save a new account still counts as new and a
    // second attempt creates it afresh.
    m_account = account;
    std::error_code ec;
    const std::string folder = m_db.accountFolder(*account);
    // The error code overload reports a failure without throwing, and the account counts as saved
    // either way.
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);
    return true;
}

void GoogleDocsPreferencesController::StartInitialSync() {
    // m_relay and its owner are set before the call. A report made inside syncAccount would reset
    // m_relay, and a later assignment would bring back a deleted pointer.
    m_relay = new SyncRelay;
    m_relay->owner = this;
    m_db.syncAccount(m_account, m_relay);
}

void GoogleDocsPreferencesController::FirstSyncFinished(const StoreErrorPtr& error) {
    // The relay has just deleted itself, so the pointer is dropped before InitialSyncFinished
    // runs; the destructor would otherwise write through it.
    m_relay = nullptr;
    InitialSyncFinished(error);
}

void GoogleDocsPreferencesController::StoreEdits() {
    if (!m_account)
        return;
    // An unchanged password is not written again. A failed write is only logged, and the cache
    // size is still saved.
    if (PasswordText() != m_db.password(*m_account)) {
        Redaction::Shared().AddCredential(m_account->username, PasswordText());
        if (!m_db.setPassword(*m_account, PasswordText()))
            ConsoleLog("***OSTX the password of %s cannot be stored", m_account->username.c_str());
    }
    m_account->maxCacheSize = MaxCacheSize();
    if (StoreErrorPtr e = m_db.save())
        ConsoleLog("***OSTX the account cannot be saved: %s", RedactText(e->description).c_str());
    m_db.clearServicesCache();
}

std::string GoogleDocsPreferencesController::AccountFolder() const {
    return m_account ? m_db.accountFolder(*m_account) : std::string();
}

void GoogleDocsPreferencesController::DeleteRecord() {
    m_db.deleteAccount(m_account);
    if (StoreErrorPtr e = m_db.save())
        ConsoleLog("***OSTX Error deleting account: %s", RedactText(e->description).c_str());
    // Dropped even when the save failed. From here on AccountFolder and LogPath return empty
    // strings, so a caller that needs the folder must ask for it before the deletion.
    m_account.reset();
}

bool GoogleDocsPreferencesController::TellDelegateSaved() {
    if (m_prefDelegate == nullptr)
        return false;
    m_prefDelegate->googleDocsPrefViewDidSaveAccount(m_account);
    return true;
}
