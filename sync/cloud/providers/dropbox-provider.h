// CSDataProviderDropbox: the cloud provider of Dropbox accounts (type 1), over the Dropbox API
// version 0: a login for an OAuth 1.0 access token, metadata listings walked breadth-first with
// each folder's hash kept among its extended attributes (an unchanged hash, a 304 or a 406
// leaves the folder's stored items as they are), signed multipart uploads followed by a
// metadata read, and downloads checked for their content type.
#pragma once

#include <memory>
#include <string>

#include "sync/cloud/providers/cloud-provider-services.h"
#include "sync/cloud/providers/dropbox-requests.h"

/// A folder's extended attribute: the hash of its last full listing.
inline constexpr char kCSDropboxFolderHashKey[] = "kCSDropboxFolderHashKey";
/// Entries reported in one step of a listing.
constexpr size_t kDropboxItemsPerStep = 100;

class CSDataProviderDropbox : public CSDataProvider {
public:
    CSDataProviderDropbox(const CSAccountRef& account, const CloudProviderServices& services);
    ~CSDataProviderDropbox() override;

    void refresh() override;
    void refreshFolder(const CSFolderRef& folder) override;
    void uploadFile(const CSFileRef& file) override;
    void updateFile(const CSFileRef& file) override;
    void downloadFile(const CSFileRef& file) override;
    void cancel() override;

    /// The signed login request (consumer only) of `user` and `password`, from the settings;
    /// false with `why` (the missing setting's name) when a URL or key is not set.
    static bool loginRequestWithUsername(const std::string& user, const std::string& password,
                                         const IScheduler& scheduler,
                                         const IUserDefaults& defaults, HttpRequest* request,
                                         std::string* why);
    /// The account screen's check: the login request alone.
    static std::unique_ptr<CSLoginCheck> checkLogin(const std::string& user,
                                                    const std::string& password,
                                                    IScheduler& scheduler,
                                                    const IUserDefaults& defaults,
                                                    CSLoginCheck::Done done);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
