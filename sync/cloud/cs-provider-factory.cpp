/*
 * Chooses by account type which installed maker builds a data provider and which screen request
 * the application gets. Makers are kept in one slot per service, and the two iDisk types share the
 * WebDAV slot, so a maker set for either serves both.
 */
#include "sync/cloud/cs-provider-factory.h"

namespace {

bool KnownAccountType(int type) {
    // A range test, which relies on the known types being consecutive numbers from Box to
    // SugarSync.
    return type >= kCSAccountBox && type <= kCSAccountSugarSync;
}

} // namespace

void CSProviderFactory::setMaker(int type, Maker maker) {
    switch (type) {
    case kCSAccountBox:
        m_box = std::move(maker);
        break;
    case kCSAccountDropbox:
        m_dropbox = std::move(maker);
        break;
    case kCSAccountSugarSync:
        m_sugarsync = std::move(maker);
        break;
    case kCSAccountIDisk:
    case kCSAccountPublicIDisk:
        m_webdav = std::move(maker);
        break;
    default:
        break;
    }
}

std::unique_ptr<CSDataProvider>
CSProviderFactory::dataProviderForAccount(const CSAccountRef& account) const {
    if (!account) {
        return nullptr;
    }
    switch (account->type) {
    case kCSAccountBox:
        // Calling an empty std::function throws, so a slot with no maker answers null instead.
        return m_box ? m_box(account) : nullptr;
    case kCSAccountDropbox:
        return m_dropbox ? m_dropbox(account) : nullptr;
    case kCSAccountSugarSync:
        return m_sugarsync ? m_sugarsync(account) : nullptr;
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
        // The account is still handed back here, while fileBrowserForAccount answers an empty
        // request.
        return {CSScreenKind::kNone, account};
    }
    return {CSScreenKind::kAccountPreferences, account};
}
