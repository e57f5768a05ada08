#include "sync/cloud/providers/cs-cloud-setup.h"

#include "sync/cloud/providers/box-provider.h"
#include "sync/cloud/providers/dropbox-provider.h"
#include "sync/cloud/providers/sugarsync-provider.h"
#include "sync/cloud/providers/webdav-provider.h"
#include "sync/net/credential-store.h"
#include "sync/net/redaction.h"

CloudStoreSetup::~CloudStoreSetup() = default;

std::unique_ptr<CloudStoreSetup> CloudStoreSetup::Open(const CloudStoreEnvironment& env,
                                                       StoreErrorPtr* error) {
    // Log lines of the store and its providers may carry server addresses and credentials.
    InstallConsoleRedaction();
    std::unique_ptr<CloudStoreSetup> setup(new CloudStoreSetup());
    setup->m_credentials = OpenCredentialStore(env.credentialsFolder);
    CloudStoreSetup* self = setup.get();
    IScheduler* scheduler = env.scheduler;
    const IUserDefaults* defaults = env.defaults;
    setup->m_factory.setWebDAVMaker([self, scheduler, defaults](const CSAccountRef& account) {
        WebDAVProviderServices s;
        s.db = self->m_db.get();
        s.scheduler = scheduler;
        s.defaults = defaults;
        s.credentials = self->m_credentials.get();
        s.cachePath = [self, account](const CSFile& f) {
            return self->m_db->utils().absolutePathForObject(*account, f);
        };
        s.save = [self] { return self->m_db->save(); };
        return MakeWebDAVProvider(account, s);
    });
    auto cloudServices = [self, scheduler, defaults, files = env.files](const CSAccountRef& account) {
        CloudProviderServices s;
        s.db = self->m_db.get();
        s.scheduler = scheduler;
        s.defaults = defaults;
        s.credentials = self->m_credentials.get();
        s.files = files;
        s.cachePath = [self, account](const CSFile& f) {
            return self->m_db->utils().absolutePathForObject(*account, f);
        };
        s.accountFolder = [self, account] {
            return self->m_db->utils().baseFilePathForAccount(*account);
        };
        s.save = [self] { return self->m_db->save(); };
        return s;
    };
    setup->m_factory.setMaker(kCSAccountBox, [cloudServices](const CSAccountRef& account) {
        return std::make_unique<CSDataProviderBox>(account, cloudServices(account));
    });
    setup->m_factory.setMaker(kCSAccountDropbox, [cloudServices](const CSAccountRef& account) {
        return std::make_unique<CSDataProviderDropbox>(account, cloudServices(account));
    });
    setup->m_factory.setMaker(kCSAccountSugarSync, [cloudServices](const CSAccountRef& account) {
        return std::make_unique<CSDataProviderSugarSync>(account, cloudServices(account));
    });
    CSDatabaseServices services;
    services.files = env.files;
    services.defaults = env.defaults;
    services.scheduler = env.scheduler;
    services.providers = &setup->m_factory;
    services.notifications = env.notifications;
    services.preferences = env.preferences;
    services.redact = [](std::string_view text) { return RedactText(text); };
    setup->m_db = CSSqlDatabase::Open(services, error);
    if (!setup->m_db) {
        return nullptr;
    }
    return setup;
}

void CloudStoreSetup::registerIn(AccountStores& stores) {
    stores.cloud = m_db.get();
    stores.cloudUtils = &m_db->utils();
}
