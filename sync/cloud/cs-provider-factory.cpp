#include "sync/cloud/cs-provider-factory.h"

namespace {

bool KnownAccountType(int type) {
    return type >= kCSAccountBox && type <= kCSAccountSugarSync;
}

} // namespace

std::unique_ptr<CSDataProvider>
CSProviderFactory::dataProviderForAccount(const CSAccountRef& account) const {
    if (!account) {
        return nullptr;
    }
    switch (account->type) {
    case kCSAccountIDisk:
    case kCSAccountPublicIDisk:
        return m_webdav ? m_webdav(account) : nullptr;
    default:
        return nullptr;
    }
}

CSScreenRequest CSProviderFactory::fileBrowserForAccount(const CSAccountRef& account) {
    if (!account || !KnownAccountType(account->type)) {
        return {};
    }
    return {CSScreenKind::kCloudFileBrowser, account};
}

CSScreenRequest CSProviderFactory::prefsViewForAccount(const CSAccountRef& account) {
    if (!account || !KnownAccountType(account->type)) {
        return {CSScreenKind::kNone, account};
    }
    return {CSScreenKind::kAccountPreferences, account};
}
