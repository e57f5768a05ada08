// CSDataProviderSugarSync: the cloud provider of SugarSync accounts (type 4), over the
// SugarSync API (XML over https): an authorization whose Location header is the token of every
// later request, the user resource, the workspaces and special folders walked collection by
// collection with contents paged 100 at a time, new files created then sent as an update, and
// downloads. The token goes only to https URLs on the configured API host.
#pragma once

#include <memory>
#include <string>

#include "sync/cloud/providers/cloud-provider-services.h"
#include "sync/net/http-fetcher.h"

/// Settings: the API host's base URL ("https://host"), the application's access key id and
/// private access key (no defaults).
inline constexpr char kCSSugarSyncAPIURL[] = "kCSSugarSyncAPIURL";
inline constexpr char kCSSugarSyncAccessKeyId[] = "kCSSugarSyncAccessKeyId";
inline constexpr char kCSSugarSyncPrivateAccessKey[] = "kCSSugarSyncPrivateAccessKey";
/// Entries asked for in one page of a collection's contents.
constexpr int kSugarSyncPageSize = 100;

class CSDataProviderSugarSync : public CSDataProvider {
public:
    CSDataProviderSugarSync(const CSAccountRef& account, const CloudProviderServices& services);
    ~CSDataProviderSugarSync() override;

    void refresh() override;
    void refreshFolder(const CSFolderRef& folder) override;
    void uploadFile(const CSFileRef& file) override;
    void updateFile(const CSFileRef& file) override;
    void downloadFile(const CSFileRef& file) override;
    void cancel() override;

    /// The authorization request of `user` and `password`, from the settings; false with `why`
    /// (the missing setting's name) when the URL or a key is not set.
    static bool loginFetcherWithUsername(const std::string& user, const std::string& password,
                                         const IUserDefaults& defaults, HttpRequest* request,
                                         std::string* why);
    /// The account screen's check: the authorization alone (a reply without Location fails
    /// with code 6).
    static std::unique_ptr<CSLoginCheck> checkLogin(const std::string& user,
                                                    const std::string& password,
                                                    IScheduler& scheduler,
                                                    const IUserDefaults& defaults,
                                                    CSLoginCheck::Done done);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
