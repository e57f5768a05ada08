/*
 * Supplies the cloud-account steps of a settings screen whose flow is driven by the base
 * controller. StartValidation runs a login check, SaveValidatedAccount creates the record and
 * stores the password, and StartInitialSync hands a relay to the database; results return through
 * ValidationFinished and InitialSyncFinished. m_account stays null until a new account has been
 * stored and is null again after DeleteRecord, so it also tells whether a record exists. The check
 * and the relay both lead back to the controller, and the destructor cuts both links.
 */
#include "app/sync/accounts/cs-account-preferences.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "appbase/console-log.h"
#include "appbase/user-defaults.h"
#include "app/ui/localized.h"
#include "sync/cloud/cs-data-provider.h"
#include "sync/cloud/cs-database.h"
#include "sync/net/credential-store.h"
#include "sync/net/http-fetcher.h"
#include "sync/net/redaction.h"
#include "sync/net/service-settings.h"
#include "sync/net/url-encoding.h"

namespace {

// An empty stored value counts as unset, so clearing a setting brings the fallback back.
// `fallback` must not be null, because it is turned into a std::string.
std::string CloudSetting(const IUserDefaults* defaults, const char* key, const char* fallback) {
    if (defaults == nullptr)
        return fallback;
    const std::string value = ServiceSettings(*defaults).Value(key);
    return value.empty() ? fallback : value;
}

// Works byte by byte, so the result is as long as the input; IDiskMemberName relies on that when
// it uses positions found in the lowered copy. The lambda takes unsigned char because std::tolower
// is undefined for negative char values.
std::string CloudLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Gates what the two iDisk kinds share: the "member name" placeholder, the WebDAV check and the
// extra account attributes.
bool IsIDiskType(int type) {
    return type == kCSAccountIDisk || type == kCSAccountPublicIDisk;
}

/// The GET of an iDisk member's folder. Credentials go only to the server's challenge and are
/// never kept.
class WebDAVAccountCheck : public ICloudAccountCheck {
public:
    WebDAVAccountCheck(int type, const IUserDefaults& defaults)
        : m_type(type), m_server(ServiceSettings(defaults).ServiceUrl(kCSIDiskServerURL)),
          m_domains(IDiskMemberDomains(defaults)) {
        ServiceSettings(defaults).Apply(m_fetcher);
    }

    void Start(const std::string& username, const std::string& password,
               std::function<void(const StoreErrorPtr&)> done) override {
        const std::string member = IDiskMemberName(username, m_domains);
        if (m_server.empty() || member.empty()) {
            m_fetcher.Stop();
            // Reported later, as a request's failure would be.
            HttpRequest refused;
            refused.url = "";
            // Both texts are string literals, so the callback can keep the bare pointer after
            // Start has returned. It ignores the response and reports a connection failure with
            // this text.
            const char* why = m_server.empty() ? "No server address is set for iDisk accounts."
                                               : "The member name is empty.";
            m_fetcher.Start(refused, {nullptr, nullptr, nullptr, [done, why](const HttpResponse&) {
                                          done(CSMakeError(kCSErrorConnectionFailed, why));
                                      }});
            return;
        }
        // Trailing slashes go, so that the join below adds exactly one: "host//" and member "jo"
        // give "host/jo".
        std::string server = m_server;
        while (!server.empty() && server.back() == '/')
            server.pop_back();
        HttpRequest request;
        // The member name is one path segment, whatever it holds.
        request.url = server + "/" + PercentEncodeBytes(member, "-._~");
        // For the public kind the member name only selects the folder; the login name is the fixed
        // "public", and the password is the one of that folder.
        if (m_type == kCSAccountPublicIDisk) {
            request.url += "/Public";
            request.user = "public";
        } else {
            request.user = member;
        }
        request.password = password;
        // Done before the request starts, so the password is already registered when the request
        // can first produce any text.
        Redaction::Shared().AddSecret(password);
        HttpFetcher::Callbacks callbacks;
        callbacks.done = [done](const HttpResponse& response) {
            if (response.ok()) {
                done(nullptr);
                return;
            }
            auto native = std::make_shared<StoreError>();
            native->domain = "HTTP";
            native->code = response.status;
            native->httpStatus = response.status;
            native->description = response.errorText;
            // Only a refused challenge, 401 or 403 blames the login. Any other failure, such as
            // status 500, is reported as a connection failure, with the HTTP details attached as
            // the native error.
            const bool refused = response.failure == HttpFailure::kAuthenticationRefused ||
                                 response.status == 401 || response.status == 403;
            done(CSMakeError(refused ? kCSErrorAuthenticationFailed : kCSErrorConnectionFailed,
                             refused ? "The login was refused." : HttpFailureText(response),
                             native));
        };
        m_fetcher.Start(std::move(request), std::move(callbacks));
    }

    void Cancel() override { m_fetcher.Stop(); }

private:
    int m_type;
    // Server and domains are copies taken at construction. A later change of the settings reaches
    // only a new check, and StartValidation makes a new one each time.
    std::string m_server;
    std::vector<std::string> m_domains;
    HttpFetcher m_fetcher;
};

} // namespace

std::unique_ptr<ICloudAccountCheck> MakeWebDAVAccountCheck(int type,
                                                           const IUserDefaults& defaults) {
    if (!IsIDiskType(type))
        return nullptr;
    return std::make_unique<WebDAVAccountCheck>(type, defaults);
}

std::vector<std::string> IDiskMemberDomains(const IUserDefaults& defaults) {
    const std::string list = CloudSetting(&defaults, kCSIDiskMemberDomainsKey, "me.com,mac.com");
    std::vector<std::string> domains;
    size_t start = 0;
    // With "me.com, mac.com" (15 characters) the first piece ends at the comma at 6; the second
    // starts at 7, finds no comma and ends at 15. The start then becomes 16 and the loop stops. A
    // trailing comma yields one last empty piece, which is dropped below.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string domain = list.substr(start, end - start);
        // For a piece of blanks only, the first erase gets npos as its count and empties the text.
        // In the second, npos + 1 wraps to 0, which is a valid position in an empty string.
        domain.erase(0, domain.find_first_not_of(' '));
        domain.erase(domain.find_last_not_of(' ') + 1);
        if (!domain.empty())
            domains.push_back(domain);
        start = end + 1;
    }
    return domains;
}

std::string IDiskMemberName(const std::string& username, const std::vector<std::string>& domains) {
    std::string name = username;
    for (const std::string& domain : domains) {
        const std::string suffix = "@" + CloudLower(domain);
        // An empty domain would leave a bare "@" as the suffix and strip every at sign from the
        // name.
        if (suffix.size() == 1)
            continue;
        // The search runs on a lowered copy but the erase on the original, so the letters that
        // remain keep their case. Each pass shortens the name, so the loop ends.
        for (size_t at = CloudLower(name).find(suffix); at != std::string::npos;
             at = CloudLower(name).find(suffix, at))
            name.erase(at, suffix.size());
    }
    return name;
}

// Stands between the database and the controller during the first sync, so that the database never
// holds a pointer to a controller that may be closed meanwhile. It belongs to itself and is freed
// by its final report; with `owner` null, reports are swallowed.
struct CSAccountPreferencesController::SyncRelay : CSDatabaseDelegate {
    CSAccountPreferencesController* owner = nullptr;

    void databaseSyncUpdate(CSDatabase&, const std::string& text, int) override {
        if (owner != nullptr)
            owner->SetProgressText(text);
    }
    void databaseSyncedWithError(CSDatabase&, const StoreErrorPtr& error,
                                 const std::shared_ptr<const CSSyncResults>&) override {
        // Copied to a local because no member may be read once the relay has deleted itself.
        CSAccountPreferencesController* o = owner;
        delete this;
        if (o != nullptr)
            o->FirstSyncFinished(error);
    }
    void databaseDownloadUpdate(CSDatabase&, const std::string&, int) override {}
    void databaseDidFinishDownloadingFile(CSDatabase&, const StoreErrorPtr&) override {}
};

// An existing account decides the type; the `type` argument counts only for a new one. m_type must
// stay declared before m_account: members are initialised in declaration order, and the account
// pointer is empty once it has been moved.
CSAccountPreferencesController::CSAccountPreferencesController(
    int type, CSAccountRef account, const CSAccountPreferencesStore& store,
    const AccountPreferencesServices& services)
    : AccountPreferencesController(services), m_type(account ? account->type : type),
      m_account(std::move(account)), m_store(store) {
    if (m_account) {
        SetMaxCacheSize(m_account->maxCacheSize);
        std::string password;
        // A non-zero result means the load failed; whatever it left in the text is discarded and
        // the password field starts empty.
        if (m_store.credentials != nullptr &&
            m_store.credentials->Load(m_account->type, m_account->username, &password) != 0)
            password.clear();
        SetFieldTexts(m_account->username, password);
    }
}

// The check is cancelled because its callback holds a bare pointer to this controller. The relay
// loses its owner before the sync is cancelled, so a report caused by the cancelling cannot reach
// an object being destroyed. m_relay must not be used after that call, since the relay may have
// deleted itself.
CSAccountPreferencesController::~CSAccountPreferencesController() {
    if (m_check)
        m_check->Cancel();
    if (m_relay != nullptr) {
        m_relay->owner = nullptr;
        m_store.db->cancelSyncInProgress();
    }
}

std::string CSAccountPreferencesController::Title() const {
    return CSUtils::nameForAccountType(m_type);
}

std::string CSAccountPreferencesController::UsernamePlaceholder() const {
    return IsIDiskType(m_type) ? "member name" : "username";
}

std::string CSAccountPreferencesController::PasswordPlaceholder() const {
    return m_type == kCSAccountPublicIDisk ? "optional" : "password";
}

std::string CSAccountPreferencesController::WebAddress() const {
    const IUserDefaults* d = Services().defaults;
    switch (m_type) {
    case kCSAccountBox:
        return CloudSetting(d, kCSBoxWebAddressKey, "www.box.net");
    case kCSAccountDropbox:
        return CloudSetting(d, kCSDropboxWebAddressKey, "www.dropbox.com");
    case kCSAccountSugarSync:
        return CloudSetting(d, kCSSugarSyncWebAddressKey, "www.sugarsync.com");
    // Takes both iDisk kinds, and any type without a case of its own.
    default:
        return CloudSetting(d, kCSIDiskWebAddressKey, "www.me.com");
    }
}

std::string CSAccountPreferencesController::HeaderText() const {
    return CSUtils::nameForAccountType(m_type) + " Account Login";
}

std::string CSAccountPreferencesController::NewAccountFooter() const {
    const std::string address = WebAddress() + ".";
    const std::string idisk =
        Localized("iDisk is an online file storage service. To  create a new account, go to ") +
        address;
    switch (m_type) {
    case kCSAccountIDisk:
        return idisk;
    case kCSAccountPublicIDisk:
        return Localized("To connect to the Public folder of another MobileMe member's iDisk, use "
                         "the member's account name and Public folder password if required.") +
               "\n\n" + idisk;
    default:
        // The kind's name is joined in before the lookup, so a translation must exist for the
        // whole sentence of each kind. The address stays outside the looked-up text and can change
        // freely.
        return Localized(CSUtils::nameForAccountType(m_type) +
                         " is an online file storage service.  To create a new account, go to ") +
               address;
    }
}

std::string CSAccountPreferencesController::PendingSyncMessage() const {
    return "One or more cached files contain edits made in Ostrane that have not been synced.  "
           "These files have not been cleared; they can be synced and then cleared or removed "
           "from the list of files manually.";
}

std::string CSAccountPreferencesController::DeleteSheetTitle() const {
    return "All files from this account will be removed from this device.  If you have recently "
           "made any changes to documents on your device, you should sync before removing this "
           "account.  Are you sure you want to remove this account?";
}

std::string CSAccountPreferencesController::SuccessMessage() const {
    return "Your account has been successfully configured.";
}

void CSAccountPreferencesController::SetVerboseLogging(bool on) {
    if (!m_account)
        return;
    // Changes the record only; the database is saved in StoreEdits and SaveValidatedAccount, and
    // the latter sets the flag back to false.
    m_account->verboseLogging = on;
}

uint64_t CSAccountPreferencesController::CachedSize() const {
    return m_account ? m_store.db->accountCachedFileSize(*m_account) : 0;
}

void CSAccountPreferencesController::ClearCache() {
    if (m_account)
        m_store.db->clearAccountCache(m_account);
}

std::string CSAccountPreferencesController::AccountFolder() const {
    if (!m_account)
        return {};
    // The cache root is "<account folder>/files"; the log sits beside it.
    const std::string files = m_store.db->utils().baseFilePathForAccount(*m_account);
    constexpr std::string_view kFiles = "/files";
    // "/a/7/files" gives "/a/7". A path that is just "/files", or that ends otherwise, gives an
    // empty text, which callers must take as no folder.
    if (files.size() <= kFiles.size() ||
        files.compare(files.size() - kFiles.size(), kFiles.size(), kFiles) != 0)
        return {};
    return files.substr(0, files.size() - kFiles.size());
}

std::string CSAccountPreferencesController::LogPath() const {
    const std::string folder = AccountFolder();
    // Without this test an unknown folder would give "/CloudSyncLog.txt", a path at the root of
    // the file system.
    return folder.empty() ? std::string() : folder + "/CloudSyncLog.txt";
}

std::string CSAccountPreferencesController::ReachabilityHost() const {
    return CloudSetting(Services().defaults, kCSReachabilityHostKey, "www.google.com");
}

std::string CSAccountPreferencesController::MemberName() const {
    return Services().defaults != nullptr
               ? IDiskMemberName(UsernameText(), IDiskMemberDomains(*Services().defaults))
               : UsernameText();
}

void CSAccountPreferencesController::StartValidation() {
    // The program's check of the kind; the iDisk kinds have their own when it gives none.
    m_check = m_store.makeCheck ? m_store.makeCheck(m_type) : nullptr;
    if (!m_check && IsIDiskType(m_type) && Services().defaults != nullptr)
        m_check = MakeWebDAVAccountCheck(m_type, *Services().defaults);
    if (!m_check) {
        ConsoleLog("***OSTX no login check for accounts of type %d", m_type);
        // Here the result arrives before StartValidation returns, whereas a check reports only
        // after its Start has returned.
        ValidationFinished(CSMakeError(kCSErrorAuthenticationFailed, "No login check."));
        return;
    }
    // The bare `this` holds because the controller owns the check and cancels it in its
    // destructor.
    m_check->Start(UsernameText(), PasswordText(),
                   [this](const StoreErrorPtr& error) { ValidationFinished(error); });
}

void CSAccountPreferencesController::CancelValidation() {
    if (m_check)
        m_check->Cancel();
}

// Member "jo" gets root "/jo" and login "jo", or for the public kind root "/jo/Public" and login
// "public". This matches the folder and login that WebDAVAccountCheck tested, except that the name
// is not percent-encoded here. The member comes from the text field, not from the record.
void CSAccountPreferencesController::fillExtendedAccountInfo(CSAccount& account) const {
    if (!IsIDiskType(m_type) || Services().defaults == nullptr)
        return;
    const std::string member = MemberName();
    account.setAttribute(kCSWebDAVServerValueKey,
                         ServiceSettings(*Services().defaults).Value(kCSIDiskServerURL));
    if (m_type == kCSAccountIDisk) {
        account.setAttribute(kCSWebDAVRootFolderKey, "/" + member);
        account.setAttribute(kCSWebDAVLoginUsernameKey, member);
    } else {
        account.setAttribute(kCSWebDAVRootFolderKey, "/" + member + "/Public");
        account.setAttribute(kCSWebDAVLoginUsernameKey, std::string("public"));
    }
}

bool CSAccountPreferencesController::StorePassword(const CSAccount& account) {
    if (m_store.credentials == nullptr)
        return false;
    if (!PasswordText().empty())
        Redaction::Shared().AddCredential(account.username, PasswordText());
    // The public kind keeps an empty password as the empty text.
    return m_store.credentials->Save(account.type, account.username, PasswordText()) == 0;
}

bool CSAccountPreferencesController::SaveValidatedAccount(bool* isNew) {
    *isNew = !m_account;
    CSAccountRef account = m_account;
    if (!account) {
        // Null is taken to mean that the user name is already in use for this type.
        account = m_store.db->createAccount(UsernameText(), m_type);
        if (!account) {
            ShowAlert(account_preferences::kVerificationFailedTag, "Account Verification Failed",
                      "An account with this username already exists.");
            return false;
        }
    }
    account->maxCacheSize = MaxCacheSize();
    account->verboseLogging = false;
    fillExtendedAccountInfo(*account);
    StoreErrorPtr saveError;
    // If the password cannot be stored, the database save is not attempted and saveError stays
    // null; the log line below uses that to tell the two failures apart.
    if (!StorePassword(*account) || (saveError = m_store.db->save())) {
        ConsoleLog("***OSTX the account %s cannot be stored: %s", account->username.c_str(),
                   saveError ? RedactText(saveError->description).c_str() : "no password store");
        if (*isNew) {
            (void)m_store.credentials->Remove(account->type, account->username);
            (void)m_store.db->deleteAccount(account);
        }
        ShowAlert(account_preferences::kVerificationFailedTag, "Account Verification Failed",
                  "The account cannot be stored on this device.");
        return false;
    }
    // Set only after password and record are both stored. After a failure a new account therefore
    // still counts as having no record, and the next attempt creates it afresh.
    m_account = account;
    const std::string root = m_store.db->utils().baseFilePathForAccount(*account);
    // With an error code create_directories does not throw for a file system error. The result is
    // ignored, so a folder that cannot be made does not undo the saved account.
    std::error_code ec;
    if (!root.empty())
        std::filesystem::create_directories(root, ec);
    return true;
}

void CSAccountPreferencesController::StartInitialSync() {
    // A bare pointer, since the relay may outlive this controller and frees itself. While m_relay
    // is set, a first sync is running; the destructor depends on that.
    m_relay = new SyncRelay;
    m_relay->owner = this;
    m_store.db->syncAccount(m_account, nullptr, m_relay);
}

void CSAccountPreferencesController::FirstSyncFinished(const StoreErrorPtr& error) {
    // The relay is already gone at this point. The pointer is cleared before InitialSyncFinished,
    // so that whatever follows, even the destructor, does not touch it.
    m_relay = nullptr;
    InitialSyncFinished(error);
}

bool CSAccountPreferencesController::StoreSyncing() const {
    return m_store.db->isSyncInProgress();
}

void CSAccountPreferencesController::CancelStoreSync() {
    m_store.db->cancelSyncInProgress();
}

void CSAccountPreferencesController::StoreEdits() {
    if (!m_account)
        return;
    // A failure here is only logged, and the other edits are still saved. The password is filed
    // under the record's user name, whatever the text field now holds.
    if (!StorePassword(*m_account))
        ConsoleLog("***OSTX the password of %s cannot be stored", m_account->username.c_str());
    m_account->maxCacheSize = MaxCacheSize();
    fillExtendedAccountInfo(*m_account);
    if (StoreErrorPtr e = m_store.db->save())
        ConsoleLog("***OSTX the account cannot be saved: %s", RedactText(e->description).c_str());
    // Comes after the changes, so that later work does not go on with a provider made from the old
    // password or attributes.
    m_store.db->clearDataProviderCache();
}

// Needs an existing record. A failed database delete is logged with its chain of underlying
// errors, but the password is still removed and the controller still lets go of the account.
void CSAccountPreferencesController::DeleteRecord() {
    // This second reference keeps the record alive through the delete, so that its type and user
    // name can still be read for the password's removal.
    const CSAccountRef account = m_account;
    if (StoreErrorPtr e = m_store.db->deleteAccount(account)) {
        ConsoleLog("Error deleting account: %s", RedactText(e->description).c_str());
        for (StoreErrorPtr detail = e->underlying; detail; detail = detail->underlying)
            ConsoleLog("Detail: %s", RedactText(detail->description).c_str());
    }
    if (m_store.credentials != nullptr)
        (void)m_store.credentials->Remove(account->type, account->username);
    m_account.reset();
    m_store.db->clearDataProviderCache();
}

// False means there was no delegate to tell. The delegate is not owned and must stay valid while
// it is set.
bool CSAccountPreferencesController::TellDelegateSaved() {
    if (m_prefDelegate == nullptr)
        return false;
    m_prefDelegate->csAccountPrefsViewDidSaveAccount(m_account);
    return true;
}
