// Pieces the Box, Dropbox and SugarSync providers share: the errors of failed requests, the
// cached copy of a file, the settings, MIME types and the downloads' content-type rule, the
// delayed steps of a walk, and the request header naming the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "appbase/scheduler.h"
#include "sync/cloud/providers/cloud-provider-services.h"
#include "sync/net/http-fetcher.h"

namespace cloudprov {

/// Steps of a walk are this far apart, so the main loop keeps serving the screens.
constexpr int64_t kStepDelayMs = 10;

/// The error beneath a failed request: its HTTP status, or the transport's error.
StoreErrorPtr NativeError(const HttpResponse& r);
/// A kCSErrorDomain error of `code` with the request's error beneath.
StoreErrorPtr RequestError(int code, const HttpResponse& r);
/// The HTTP status of a failed request; 0 when no status came back.
int FailedStatus(const HttpResponse& r);

/// A setting's text ("" when unset or not text).
std::string Setting(const IUserDefaults* defaults, std::string_view key);
/// A setting that must be set: logs its name when it is not, and registers a set value with
/// the redaction when `secret`.
std::string RequiredSetting(const IUserDefaults* defaults, std::string_view key, bool secret);
/// The account's password from the credential store ("" when none).
std::string AccountPassword(const CloudProviderServices& services, const CSAccount& account);
/// The MIME type of a file name's extension ("application/octet-stream" when unknown).
std::string MimeTypeOfName(FileUtils* files, std::string_view name);
/// A download is what was asked for when its Content-Type holds the file's MIME type or is
/// exactly "application/octet-stream".
bool DownloadTypeAccepted(std::string_view contentType, std::string_view mime);
/// "Brommel Ostrane iPhone (<version>)".
std::string UserAgent();
/// The authority ("host" or "host:port") of an absolute URL, "" when it has none.
std::string UrlAuthority(std::string_view url);

/// One pending delayed step at a time; a new one replaces it.
class Steps {
public:
    explicit Steps(IScheduler* scheduler) : m_scheduler(scheduler) {}
    ~Steps() { Cancel(); }
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;
    void Schedule(std::function<void()> step);
    void Cancel();
    bool Pending() const { return m_task != IScheduler::kNoTask; }

private:
    IScheduler* m_scheduler;
    IScheduler::TaskId m_task = IScheduler::kNoTask;
};

} // namespace cloudprov

namespace cloudprov {

/// A login check of one request: `judge` turns the reply into the check's result. With no
/// request (`failure` set), the failure is reported on the next turn of the loop.
class RequestCheck : public CSLoginCheck {
public:
    using Judge = std::function<StoreErrorPtr(const HttpResponse&)>;
    RequestCheck(IScheduler& scheduler, const IUserDefaults& defaults, Done done);
    ~RequestCheck() override;
    void Start(HttpRequest request, Judge judge);
    void Fail(StoreErrorPtr failure);
    void cancel() override;

private:
    IScheduler& m_scheduler;
    const IUserDefaults& m_defaults;
    Done m_done;
    HttpFetcher m_fetcher;
    IScheduler::TaskId m_task = IScheduler::kNoTask;
};

} // namespace cloudprov
