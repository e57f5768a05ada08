// The cloud store as a program runs it: the store file opened over the program's services,
// the provider factory with its WebDAV maker, and the credential store the providers read
// passwords from. `ostsync cloud` and `ostrane` both set the store up through it, so that they
// register the same providers with the same redaction.
#pragma once

#include <memory>
#include <string>

#include "appbase/store-registry.h"
#include "sync/cloud/cs-database.h"

class CredentialStore;

struct CloudStoreEnvironment {
    FileUtils* files = nullptr;
    IUserDefaults* defaults = nullptr;
    IScheduler* scheduler = nullptr;
    /// When given, the store observes the file-saved notification there.
    NotificationCenter* notifications = nullptr;
    Preferences* preferences = nullptr;
    /// The sealed credential file's folder, used when the session has no Secret Service.
    std::string credentialsFolder;
};

class CloudStoreSetup {
public:
    /// Opens the store with every provider registered; null with `error` set when the store
    /// file cannot be opened. Everything in `env` must outlive the result.
    static std::unique_ptr<CloudStoreSetup> Open(const CloudStoreEnvironment& env,
                                                 StoreErrorPtr* error = nullptr);
    ~CloudStoreSetup();
    CloudStoreSetup(const CloudStoreSetup&) = delete;
    CloudStoreSetup& operator=(const CloudStoreSetup&) = delete;

    CSSqlDatabase& db() { return *m_db; }
    CredentialStore& credentials() { return *m_credentials; }
    /// Fills the registry's cloud members with this store.
    void registerIn(AccountStores& stores);

private:
    CloudStoreSetup() = default;

    std::unique_ptr<CredentialStore> m_credentials;
    CSProviderFactory m_factory;
    // Declared last: the store goes first, while the factory and credentials it uses remain.
    std::unique_ptr<CSSqlDatabase> m_db;
};
