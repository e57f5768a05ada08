#include "sync/cloud/providers/cloud-provider-support.h"

#include <cstdio>

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/user-defaults.h"
#include "sync/cloud/providers/box-provider.h"
#include "sync/cloud/providers/dropbox-provider.h"
#include "sync/cloud/providers/sugarsync-provider.h"
#include "sync/net/credential-store.h"
#include "sync/net/redaction.h"
#include "sync/net/service-settings.h"

namespace cloudprov {

StoreErrorPtr NativeError(const HttpResponse& r) {
    auto native = std::make_shared<StoreError>();
    if (r.failure == HttpFailure::kHttpStatus || r.failure == HttpFailure::kAuthenticationRefused) {
        native->domain = kHttpStatusErrorDomain;
        native->code = r.status;
        native->httpStatus = r.status;
    } else {
        native->domain = kUrlLoadingErrorDomain;
        native->code = r.nativeCode;
    }
    native->description =
        RedactText(r.errorText.empty() ? HttpFailureName(r.failure) : r.errorText);
    return native;
}

StoreErrorPtr RequestError(int code, const HttpResponse& r) {
    StoreErrorPtr native = NativeError(r);
    return CSMakeError(code, native->description, native);
}

int FailedStatus(const HttpResponse& r) {
    if (r.failure == HttpFailure::kHttpStatus || r.failure == HttpFailure::kAuthenticationRefused)
        return r.status;
    return 0;
}

std::string Setting(const IUserDefaults* defaults, std::string_view key) {
    return defaults == nullptr ? std::string() : ServiceSettings(*defaults).Value(key);
}

std::string RequiredSetting(const IUserDefaults* defaults, std::string_view key, bool secret) {
    std::string value = Setting(defaults, key);
    if (value.empty()) {
        ConsoleLog("%s: the setting \"%.*s\" is not set", kLogFailureTag, int(key.size()),
                   key.data());
    } else if (secret) {
        Redaction::Shared().AddSecret(value);
    }
    return value;
}

std::string AccountPassword(const CloudProviderServices& services, const CSAccount& account) {
    std::string password;
    if (services.credentials == nullptr ||
        services.credentials->Load(account.type, account.username, &password) != 0)
        return {};
    return password;
}

std::string MimeTypeOfName(FileUtils* files, std::string_view name) {
    const size_t dot = name.rfind('.');
    std::string mime;
    if (files != nullptr && dot != std::string_view::npos)
        mime = files->MimeTypeOfExtension(name.substr(dot + 1));
    return mime.empty() ? std::string("application/octet-stream") : mime;
}

bool DownloadTypeAccepted(std::string_view contentType, std::string_view mime) {
    if (contentType == "application/octet-stream")
        return true;
    return !mime.empty() && contentType.find(mime) != std::string_view::npos;
}

std::string UserAgent() {
#ifdef OSTX_VERSION
    return std::string("Brommel Ostrane iPhone (") + OSTX_VERSION + ")";
#else
    return "Brommel Ostrane iPhone (0)";
#endif
}

std::string UrlAuthority(std::string_view url) {
    const size_t mark = url.find("://");
    if (mark == std::string_view::npos)
        return {};
    std::string_view rest = url.substr(mark + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const size_t at = rest.rfind('@');
    if (at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    return std::string(rest);
}

void Steps::Schedule(std::function<void()> step) {
    Cancel();
    if (m_scheduler == nullptr)
        return;
    m_task = m_scheduler->After(kStepDelayMs, [this, step = std::move(step)] {
        m_task = IScheduler::kNoTask;
        step();
    });
}

void Steps::Cancel() {
    if (m_task != IScheduler::kNoTask && m_scheduler != nullptr)
        m_scheduler->Cancel(m_task);
    m_task = IScheduler::kNoTask;
}

} // namespace cloudprov

std::string MissingProviderSetting(int accountType, const IUserDefaults& defaults) {
    std::vector<const char*> keys;
    switch (accountType) {
    case kCSAccountBox:
        keys = {kCSBoxAPIKey};
        break;
    case kCSAccountDropbox:
        keys = {kCSDropboxConsumerKey, kCSDropboxConsumerSecret};
        break;
    case kCSAccountSugarSync:
        keys = {kCSSugarSyncAccessKeyId, kCSSugarSyncPrivateAccessKey};
        break;
    default:
        break;
    }
    for (const char* key : keys) {
        if (cloudprov::Setting(&defaults, key).empty())
            return key;
    }
    return {};
}

std::unique_ptr<CSLoginCheck> StartCloudLoginCheck(int accountType, const std::string& user,
                                                   const std::string& password,
                                                   IScheduler& scheduler,
                                                   const IUserDefaults& defaults,
                                                   CSLoginCheck::Done done) {
    switch (accountType) {
    case kCSAccountBox:
        return CSDataProviderBox::checkLogin(user, password, scheduler, defaults, std::move(done));
    case kCSAccountDropbox:
        return CSDataProviderDropbox::checkLogin(user, password, scheduler, defaults,
                                                 std::move(done));
    case kCSAccountSugarSync:
        return CSDataProviderSugarSync::checkLogin(user, password, scheduler, defaults,
                                                   std::move(done));
    default:
        return nullptr;
    }
}

namespace cloudprov {

RequestCheck::RequestCheck(IScheduler& scheduler, const IUserDefaults& defaults, Done done)
    : m_scheduler(scheduler), m_defaults(defaults), m_done(std::move(done)) {}

RequestCheck::~RequestCheck() {
    cancel();
}

void RequestCheck::Start(HttpRequest request, Judge judge) {
    ServiceSettings(m_defaults).Apply(m_fetcher);
    HttpFetcher::Callbacks cb;
    cb.done = [this, judge = std::move(judge)](const HttpResponse& r) {
        Done done = std::move(m_done);
        m_done = nullptr;
        if (done)
            done(judge(r));
    };
    m_fetcher.Start(std::move(request), std::move(cb));
}

void RequestCheck::Fail(StoreErrorPtr failure) {
    m_task = m_scheduler.After(0, [this, failure] {
        m_task = IScheduler::kNoTask;
        Done done = std::move(m_done);
        m_done = nullptr;
        if (done)
            done(failure);
    });
}

void RequestCheck::cancel() {
    m_fetcher.Stop();
    if (m_task != IScheduler::kNoTask)
        m_scheduler.Cancel(m_task);
    m_task = IScheduler::kNoTask;
    m_done = nullptr;
}

} // namespace cloudprov
