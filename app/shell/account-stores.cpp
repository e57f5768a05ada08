/*
 * Opens the program's account stores when the delegate starts and keeps them alive through one
 * shared holder. The opener brings up the cloud store first, because the online-documents store
 * borrows its credentials, then wraps both for the delegate's start and pause and fills the
 * caller's handles. The holder owns the stores and the wrappers, so the raw pointers written into
 * the registry, the sync options and the handles are good as long as it lives. A cloud store that
 * fails ends the opening, while an online store that fails is left out.
 */
#include "app/shell/account-stores.h"

#include <cstdio>
#include <string>

#include "appbase/online-store.h"
#include "appbase/store-registry.h"
#include "app/sync/accounts/sync-account-screens.h"
#include "sync/cloud/providers/cloud-provider-services.h"
#include "sync/cloud/providers/cs-cloud-setup.h"
#include "sync/net/redaction.h"
#include "sync/online/gd-database.h"

namespace {

/// A provider's login check as the account screen runs it: started with the fields' texts,
/// stopped by destroying it.
class ProviderLoginCheck : public ICloudAccountCheck {
public:
    ProviderLoginCheck(int type, IScheduler& scheduler, const IUserDefaults& defaults)
        : m_type(type), m_scheduler(scheduler), m_defaults(defaults) {}
    void Start(const std::string& user, const std::string& password,
               std::function<void(const StoreErrorPtr&)> done) override {
        // The new check is made before the assignment destroys the previous one, so a second Start
        // replaces a check that still runs.
        m_check = StartCloudLoginCheck(m_type, user, password, m_scheduler, m_defaults, done);
    }
    // Does nothing before Start, when the pointer is still null.
    void Cancel() override { m_check.reset(); }

private:
    int m_type;
    IScheduler& m_scheduler;
    const IUserDefaults& m_defaults;
    std::unique_ptr<CSLoginCheck> m_check;
};

/// A store as the delegate's start and pause reach it: the prompt and automatic-sync flags
/// through the store's utilities, the run through the store.
template <typename Store, typename Utils>
class ShellAccountStore : public ISyncAccountStore {
public:
    ShellAccountStore(Store& store, Utils& utils) : m_store(store), m_utils(utils) {}
    void SetShouldPromptToSync(bool prompt) override { m_utils.setShouldPromptToSync(prompt); }
    void ResetAllAutoSync() override { m_utils.resetAllAutoSync(); }
    bool IsSyncInProgress() const override { return m_store.isSyncInProgress(); }
    void CancelSyncInProgress() override { m_store.cancelSyncInProgress(); }

private:
    Store& m_store;
    Utils& m_utils;
};

/// What the opener keeps alive for the program: the cloud store with its credentials, and the
/// online-documents store with its utilities, and both as the delegate reaches them (declared
/// after what they use).
struct OpenedStores {
    // Members are destroyed from the last to the first: the wrappers go before the stores, and the
    // online store goes before the cloud setup whose credentials it points to.
    std::shared_ptr<CloudStoreSetup> cloud;
    std::unique_ptr<GDSqlDatabase> online;
    std::unique_ptr<GoogleDocsUtils> onlineUtils;
    std::unique_ptr<ISyncAccountStore> cloudForShell;
    std::unique_ptr<ISyncAccountStore> onlineForShell;
};

} // namespace

std::function<std::shared_ptr<void>(const AppStoreServices&)>
AccountStoresOpener(AccountStores& stores, SyncAccountStoreHandles* handles) {
    return [&stores, handles](const AppStoreServices& services) -> std::shared_ptr<void> {
        CloudStoreEnvironment env;
        env.files = services.files;
        env.defaults = services.defaults;
        env.scheduler = services.scheduler;
        env.notifications = services.center;
        env.preferences = services.preferences;
        env.credentialsFolder = services.home->root + "/credentials";
        StoreErrorPtr error;
        auto opened = std::make_shared<OpenedStores>();
        opened->cloud = CloudStoreSetup::Open(env, &error);
        // Nothing has been written to the registry, the sync options or the handles yet, so a null
        // return leaves them as the caller had them.
        if (!opened->cloud) {
            std::fprintf(stderr, "ostrane: the cloud store cannot be opened: %s\n",
                         error ? RedactText(error->description).c_str() : "unknown error");
            return nullptr;
        }
        opened->cloud->registerIn(stores);

        GDDatabaseServices online;
        online.files = services.files;
        online.defaults = services.defaults;
        online.scheduler = services.scheduler;
        online.credentials = &opened->cloud->credentials();
        online.notifications = services.center;
        std::string why;
        opened->online = GDSqlDatabase::Open(online, &why);
        // A failure here is not fatal: the registry's online entries stay untouched and the holder
        // is still returned with the cloud store.
        if (opened->online) {
            opened->onlineUtils = std::make_unique<GoogleDocsUtils>(
                *opened->online, *services.files, *services.defaults);
            stores.online = opened->online.get();
            stores.onlineUtils = opened->onlineUtils.get();
        } else {
            std::fprintf(stderr, "ostrane: the online-documents store cannot be opened: %s\n",
                         RedactText(why).c_str());
        }
        if (services.sync != nullptr) {
            CSSqlDatabase& cloud = opened->cloud->db();
            opened->cloudForShell =
                std::make_unique<ShellAccountStore<CSSqlDatabase, CSUtils>>(cloud, cloud.utils());
            // A store already set in the options is kept; the wrapper fills only an empty place.
            if (services.sync->cloudStorage == nullptr)
                services.sync->cloudStorage = opened->cloudForShell.get();
            if (opened->online) {
                opened->onlineForShell =
                    std::make_unique<ShellAccountStore<GDSqlDatabase, GoogleDocsUtils>>(
                        *opened->online, *opened->onlineUtils);
                if (services.sync->onlineDocuments == nullptr)
                    services.sync->onlineDocuments = opened->onlineForShell.get();
            }
        }
        if (handles != nullptr) {
            handles->cloud = &opened->cloud->db();
            handles->credentials = &opened->cloud->credentials();
            // Null when the online store did not open.
            handles->online = opened->online.get();
            // Box, Dropbox and SugarSync check through their providers' logins; the iDisk
            // kinds' screens check themselves.
            IScheduler* scheduler = services.scheduler;
            const IUserDefaults* defaults = services.defaults;
            // Copies the two pointers instead of capturing services, a reference that need not
            // outlive this call.
            handles->makeCheck = [scheduler,
                                  defaults](int type) -> std::unique_ptr<ICloudAccountCheck> {
                if (type != kCSAccountBox && type != kCSAccountDropbox &&
                    type != kCSAccountSugarSync)
                    return nullptr;
                return std::make_unique<ProviderLoginCheck>(type, *scheduler, *defaults);
            };
        }
        // The shared pointer to void keeps the deleter of OpenedStores, so dropping the last
        // reference still destroys the members in their order.
        return opened;
    };
}
