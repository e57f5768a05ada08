// Which provider and which screens serve an account, by its type. Providers live in a folder
// above the store, so their makers are installed here by the program that links them; sync
// makes no screens, so the screen operations answer a kind for the application to build.
#pragma once

#include <functional>
#include <memory>

#include "appbase/cloud-store.h"
#include "sync/cloud/cs-data-provider.h"

/// A screen the application makes for an account.
enum class CSScreenKind {
    kNone,
    kCloudFileBrowser,
    /// The account's settings screen (the same for every kind, with the kind's texts).
    kAccountPreferences,
};

struct CSScreenRequest {
    CSScreenKind kind = CSScreenKind::kNone;
    CSAccountRef account;
};

class CSProviderFactory {
public:
    using Maker = std::function<std::unique_ptr<CSDataProvider>(const CSAccountRef&)>;

    /// The maker of WebDAV providers, used for iDisk and public iDisk accounts (types 2, 3).
    void setWebDAVMaker(Maker maker) { m_webdav = std::move(maker); }
    /// The maker of Box (0), Dropbox (1) or SugarSync (4) providers.
    void setMaker(int type, Maker maker);

    /// A new provider for the account, not kept; null for a type without one.
    std::unique_ptr<CSDataProvider> dataProviderForAccount(const CSAccountRef& account) const;

    /// The folder browser showing the account's root: the same for every kind of account.
    static CSScreenRequest fileBrowserForAccount(const CSAccountRef& account);
    /// The account's settings screen: every known kind has one.
    static CSScreenRequest prefsViewForAccount(const CSAccountRef& account);

private:
    Maker m_webdav;
    Maker m_box, m_dropbox, m_sugarsync;
};
