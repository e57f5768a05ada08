// CSDataProviderBox: the cloud provider of Box accounts (type 0), over Box's REST API 1.0: a
// login for an auth token, folder listings walked breadth-first and reported 100 items a step,
// multipart uploads and overwrites on the upload host followed by a file-information read, and
// downloads checked for their content type. Every request is asynchronous on the main loop.
#pragma once

#include <memory>
#include <string>

#include "sync/cloud/providers/cloud-provider-services.h"

/// Settings: the API host's and the upload host's base URLs ("https://host"), and the
/// application's API key (no default).
inline constexpr char kCSBoxAPIURL[] = "kCSBoxAPIURL";
inline constexpr char kCSBoxUploadURL[] = "kCSBoxUploadURL";
inline constexpr char kCSBoxAPIKey[] = "kCSBoxAPIKey";

/// The name under which a failed upload's reply text is logged beside its error.
inline constexpr char kCSDataProviderBoxRawXMLKey[] = "CSDataProviderBoxRawXMLKey";
/// The multipart boundary of uploads and overwrites.
inline constexpr char kBoxBoundary[] = "0xKhTmLbOuNdArY";
/// Items reported in one step of a listing.
constexpr size_t kBoxItemsPerStep = 100;

class CSDataProviderBox : public CSDataProvider {
public:
    CSDataProviderBox(const CSAccountRef& account, const CloudProviderServices& services);
    ~CSDataProviderBox() override;

    void refresh() override;
    void refreshFolder(const CSFolderRef& folder) override;
    void uploadFile(const CSFileRef& file) override;
    void updateFile(const CSFileRef& file) override;
    void downloadFile(const CSFileRef& file) override;
    void cancel() override;

    /// The account screen's check: the login alone.
    static std::unique_ptr<CSLoginCheck> checkLogin(const std::string& user,
                                                    const std::string& password,
                                                    IScheduler& scheduler,
                                                    const IUserDefaults& defaults,
                                                    CSLoginCheck::Done done);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
