#include "sync/cloud/providers/webdav-provider.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>

#include "appbase/console-log.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "sync/cloud/providers/webdav-multistatus.h"
#include "sync/net/credential-store.h"
#include "sync/net/http-date.h"
#include "sync/net/http-fetcher.h"
#include "sync/net/redaction.h"
#include "sync/net/service-settings.h"

namespace {

/// A reply's date as a record's date; none for text that is no date or a date past what a
/// record holds (its clock counts nanoseconds in 64 bits: about the years 1678 to 2262).
std::optional<FileDate> RecordDate(std::string_view text) {
    time_t when = 0;
    if (!ParseHttpDate(text, &when))
        return std::nullopt;
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
    if (int64_t(when) > kLimit || int64_t(when) < -kLimit)
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(when);
}

constexpr int64_t kStepDelayMs = 10;

constexpr char kListingBody[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <D:propfind xmlns:D=\"DAV:\"> <D:prop> "
    "<D:lockdiscovery/> <D:resourcetype/> <D:getlastmodified/> <D:getcontentlength/> "
    "<D:getetag/> </D:prop> </D:propfind>";
constexpr char kDateBody[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <D:propfind "
                             "xmlns:D=\"DAV:\"> <D:prop> <D:getlastmodified/> "
                             "<D:getcontentlength/> <D:getetag/> </D:prop> </D:propfind>";

/// An entity tag without its weak mark (RFC 9110, 8.8.3.2).
std::string_view WeakTag(std::string_view tag) {
    return tag.substr(0, 2) == "W/" ? tag.substr(2) : tag;
}

enum class Action { kNone, kListing, kDownload, kUpload, kUpdate, kFileDate };

/// The kCSErrorDomain code of a failed request.
int CodeForFailure(const HttpResponse& r) {
    switch (r.failure) {
    case HttpFailure::kAuthenticationRefused:
        return kCSErrorAuthenticationFailed;
    case HttpFailure::kTooLarge:
        return kCSErrorUnreadableReply;
    case HttpFailure::kHttpStatus:
        if (r.status == 404)
            return kCSErrorItemNoLongerOnServer;
        // If-Match refused: the server's copy is no longer the one the edit was based on.
        if (r.status == 412)
            return kCSErrorServerVersionChanged;
        // A file locked by someone else cannot be written by this user: like 403, the file is
        // set aside and the run goes on.
        if (r.status == 403 || r.status == 423)
            return kCSErrorNoPermission;
        // 400 (a request the server could not read) says nothing of the item: reading it as
        // "gone" would sweep the folder and its cache.
        return kCSErrorConnectionFailed;
    default:
        return kCSErrorConnectionFailed;
    }
}

StoreErrorPtr ErrorForFailure(const HttpResponse& r) {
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
    return CSMakeError(CodeForFailure(r), RedactText(HttpFailureText(r)), native);
}

std::string WithTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

class CSDataProviderWebDAV : public CSDataProvider {
public:
    CSDataProviderWebDAV(const CSAccountRef& account, const WebDAVProviderServices& services)
        : CSDataProvider(account), m_services(services) {
        m_rootPath = WebDAVRootFolderPath(*account);
        const std::optional<std::string> login =
            account->attributeForKey(kCSWebDAVLoginUsernameKey);
        m_login = login && !login->empty() ? *login : account->username;
    }

    ~CSDataProviderWebDAV() override {
        m_fetcher.Stop();
        CancelStep();
    }

    void refresh() override {
        beginOperation();
        m_singleLevel = false;
        m_queue.push_back({m_rootPath, 0});
        Schedule([this] { ProcessNextFolder(); });
    }

    void refreshFolder(const CSFolderRef& folder) override {
        beginOperation();
        m_singleLevel = true;
        m_queue.push_back({folder ? folder->itemId : m_rootPath, 0});
        Schedule([this] { ProcessNextFolder(); });
    }

    void uploadFile(const CSFileRef& file) override {
        beginOperation();
        SendFile(file, Action::kUpload, ServerPathForFile(*file));
    }

    void updateFile(const CSFileRef& file) override {
        beginOperation();
        SendFile(file, Action::kUpdate, file->itemId);
    }

    void downloadFile(const CSFileRef& file) override {
        beginOperation();
        m_file = file;
        HttpRequest request;
        request.method = "GET";
        request.download = true;
        request.headers = {{"Content-Type", "application/xml"}};
        HttpFetcher::Callbacks cb;
        cb.received = [this](uint64_t got, uint64_t) {
            if (delegate() != nullptr && m_file)
                delegate()->dataProviderDownloaded(*this, got, m_file->size, m_file);
        };
        cb.data = [this](const char* data, size_t size) {
            return delegate() == nullptr || delegate()->dataProviderReceivedData(
                                                *this, m_file, std::string_view(data, size));
        };
        cb.done = [this](const HttpResponse& r) { DownloadDone(r); };
        Send(Action::kDownload, file->itemId, std::move(request), std::move(cb));
    }

    void cancel() override {
        CSDataProvider::cancel();
        if (m_action == Action::kNone)
            return;
        const Action action = m_action;
        m_action = Action::kNone;
        m_fetcher.Stop();
        CancelStep();
        CSFileRef file = std::move(m_file);
        CSDataProviderDelegate* d = delegate();
        switch (action) {
        case Action::kListing:
            m_queue.clear();
            if (d != nullptr)
                d->dataProviderRefreshed(*this, nullptr, true);
            break;
        case Action::kDownload:
            if (d != nullptr)
                d->dataProviderDownloadedFile(*this, file, false, nullptr);
            break;
        case Action::kUpload:
            if (d != nullptr)
                d->dataProviderUploadedFile(*this, file, nullptr, true);
            break;
        case Action::kUpdate:
            if (d != nullptr)
                d->dataProviderUpdatedFile(*this, file, nullptr, true);
            break;
        case Action::kFileDate:
            // The file was sent; only its date read-back stops. The send still ends with its
            // own callback, so that the store does not wait for it.
            if (d != nullptr && m_sent == Action::kUpload)
                d->dataProviderUploadedFile(*this, file, nullptr, true);
            else if (d != nullptr)
                d->dataProviderUpdatedFile(*this, file, nullptr, true);
            break;
        case Action::kNone:
            break;
        }
    }

private:
    struct QueuedFolder {
        std::string path;
        int depth;
    };

    // Requests.

    /// The server's URL: the account's own, else the iDisk setting; "" (logged) when neither.
    std::string ServerUrl() const {
        const std::optional<std::string> own = account()->attributeForKey(kCSWebDAVServerValueKey);
        if (own && !own->empty())
            return *own;
        if (m_services.defaults == nullptr)
            return {};
        return ServiceSettings(*m_services.defaults).ServiceUrl(kCSIDiskServerURL);
    }

    /// The password, read from the credential store each time (it is never kept elsewhere).
    std::string Password() const {
        std::string password;
        if (m_services.credentials == nullptr ||
            m_services.credentials->Load(account()->type, account()->username, &password) != 0)
            return {};
        return password;
    }

    void Send(Action action, const std::string& path, HttpRequest request,
              HttpFetcher::Callbacks callbacks) {
        m_action = action;
        const std::string server = ServerUrl();
        if (server.empty()) {
            // Reported like any failed request, on the next turn of the loop.
            HttpResponse refused;
            refused.failure = HttpFailure::kBadUrl;
            refused.errorText = "No server address is set for iDisk accounts.";
            Schedule([refused, done = callbacks.done] {
                if (done)
                    done(refused);
            });
            return;
        }
        request.url = (server.back() == '/' ? server.substr(0, server.size() - 1) : server) +
                      EncodeDavPath(path);
        request.user = m_login;
        request.password = Password();
        if (m_services.defaults != nullptr)
            ServiceSettings(*m_services.defaults).Apply(m_fetcher);
        m_fetcher.Start(std::move(request), std::move(callbacks));
    }

    void SendFile(const CSFileRef& file, Action action, const std::string& path) {
        m_file = file;
        HttpRequest request;
        request.method = "PUT";
        request.headers = {{"Content-Type", "application/xml"}};
        // An edit is sent only over the version it was based on (RFC 9110, 13.1.1): a change
        // on the server since the listing is refused with 412 instead of being overwritten. A
        // weak tag never matches there, so it is left to the listing before the send.
        const PropertyValue basedOn = file->attributeForKey(kCSObjectETagKey);
        if (action == Action::kUpdate && basedOn.IsString() && !basedOn.AsString().empty() &&
            basedOn.AsString().rfind("W/", 0) != 0)
            request.headers.emplace_back("If-Match", basedOn.AsString());
        // A new file (a conflict copy too) may only create: a file of the same name made on
        // the server since the listing is refused with 412 rather than replaced.
        if (action == Action::kUpload)
            request.headers.emplace_back("If-None-Match", "*");
        const std::string copy = m_services.cachePath ? m_services.cachePath(*file) : std::string();
        uint64_t bytes = 0;
        if (!CSCachedCopyReadable(copy, &bytes)) {
            m_action = action;
            Schedule([this, action, name = file->name] {
                SendFailed(action, CSUnreadableCopyError(name));
            });
            return;
        }
        // The body streams from the cached copy: memory holds a buffer, not the file.
        request.bodyFile = copy;
        m_bytesSent = bytes;
        m_sendStartedWall = std::chrono::system_clock::now();
        m_sendStartedSteady = std::chrono::steady_clock::now();
        HttpFetcher::Callbacks cb;
        cb.sent = [this](uint64_t sent, uint64_t total) {
            if (delegate() != nullptr && m_file)
                delegate()->dataProviderUploaded(*this, sent, total, m_file);
        };
        cb.done = [this, action, path](const HttpResponse& r) {
            m_action = Action::kNone;
            if (r.failure == HttpFailure::kBodyUnreadable)
                return SendFailed(action, CSUnreadableCopyError(m_file->name));
            if (!r.ok())
                return SendFailed(action, ErrorForFailure(r));
            if (action == Action::kUpload) {
                m_file->itemId = path;
                SaveStore();
            }
            // The tag of the version just written, where the server tells it.
            const std::string written = r.Header("ETag");
            if (!written.empty())
                m_file->setAttribute(kCSObjectETagKey, written);
            // The send's start on the server's clock, as far as its reply tells it: its Date
            // less the time the send took, less a second for the dates' whole seconds. Without
            // a Date the device's clock stands in.
            FileDate started = m_sendStartedWall;
            if (const std::optional<FileDate> answered = RecordDate(r.Header("Date")))
                started = *answered - std::chrono::duration_cast<FileDate::duration>(
                                          std::chrono::steady_clock::now() - m_sendStartedSteady);
            m_sendStartedServer = started - std::chrono::seconds(1);
            m_action = Action::kFileDate;
            m_sent = action;
            Schedule([this, action, written] { ReadBackDate(action, written); });
        };
        Send(action, path, std::move(request), std::move(cb));
    }

    void SendFailed(Action action, const StoreErrorPtr& error) {
        m_action = Action::kNone;
        CSFileRef file = std::move(m_file);
        if (delegate() == nullptr)
            return;
        if (action == Action::kUpload)
            delegate()->dataProviderUploadedFile(*this, file, error, false);
        else
            delegate()->dataProviderUpdatedFile(*this, file, error, false);
    }

    /// The date (and the tag, when the PUT's reply had none) the server gave the file just
    /// sent; the send is done whatever this answers. A tag other than the PUT's means someone
    /// wrote the file since: the record keeps the PUT's, so that the next listing sees that
    /// change. Without a tag from the PUT, the read-back's version is taken for the one sent
    /// only when its size is the bytes sent and it is not dated before the send began;
    /// otherwise someone else's write may have come between, and the record keeps no tag and
    /// its old date, so that the next listing compares size and date and sees the change.
    void ReadBackDate(Action sent, const std::string& written) {
        m_sent = sent;
        HttpRequest request;
        request.method = "PROPFIND";
        request.body = kDateBody;
        request.headers = {{"Content-Type", "application/xml; charset=utf-8"}};
        HttpFetcher::Callbacks cb;
        cb.done = [this, sent, written](const HttpResponse& r) {
            m_action = Action::kNone;
            std::vector<DavResponse> responses;
            if (r.ok() && ReadMultistatus(r.body, &responses) == 0 && !responses.empty()) {
                const DavResponse& read = responses.back();
                const std::optional<FileDate> when = RecordDate(read.modified);
                bool same = false;
                if (!written.empty()) {
                    same = read.etag.empty() || WeakTag(read.etag) == WeakTag(written);
                } else {
                    same = read.bytes == m_bytesSent && when && *when >= m_sendStartedServer;
                    if (same && !read.etag.empty())
                        m_file->setAttribute(kCSObjectETagKey, read.etag);
                    else
                        m_file->setAttribute(kCSObjectETagKey, std::nullopt);
                }
                if (when && same)
                    m_file->modifiedDate = *when;
                SaveStore();
            } else if (written.empty()) {
                // Nothing tells which version the server holds now: the old tag would vouch
                // for a version that is gone.
                m_file->setAttribute(kCSObjectETagKey, std::nullopt);
                SaveStore();
            }
            CSFileRef file = std::move(m_file);
            if (delegate() == nullptr)
                return;
            if (sent == Action::kUpload)
                delegate()->dataProviderUploadedFile(*this, file, nullptr, false);
            else
                delegate()->dataProviderUpdatedFile(*this, file, nullptr, false);
        };
        Send(Action::kFileDate, m_file->itemId, std::move(request), std::move(cb));
    }

    void DownloadDone(const HttpResponse& r) {
        m_action = Action::kNone;
        CSFileRef file = std::move(m_file);
        CSDataProviderDelegate* d = delegate();
        if (d == nullptr)
            return;
        if (r.failure == HttpFailure::kWriteFailed)
            return d->dataProviderDownloadedFile(*this, file, false, nullptr);
        if (!r.ok())
            return d->dataProviderDownloadedFile(*this, file, false, ErrorForFailure(r));
        d->dataProviderDownloadedFile(*this, file, true, nullptr);
    }

    // The walk.

    void ProcessNextFolder() {
        if (m_queue.empty() || cancelled()) {
            const bool wasCancelled = cancelled();
            m_queue.clear();
            return EndWalk(nullptr, wasCancelled);
        }
        const QueuedFolder next = m_queue.back();
        m_queue.pop_back();
        if (next.depth > kWebDAVMaxFolderDepth) {
            m_queue.clear();
            return EndWalk(
                CSMakeError(kCSErrorUnreadableReply, "the folders are nested too deeply"), false);
        }
        HttpRequest request;
        request.method = "PROPFIND";
        request.body = kListingBody;
        request.headers = {{"DEPTH", "1"}, {"Content-Type", "application/xml; charset=utf-8"}};
        HttpFetcher::Callbacks cb;
        cb.done = [this, next](const HttpResponse& r) { ListingDone(next, r); };
        const std::string path = WithTrailingSlash(next.path);
        Send(Action::kListing, path, std::move(request), std::move(cb));
        if (delegate() != nullptr) {
            const bool isRoot = TrimTrailingSlash(next.path) == TrimTrailingSlash(m_rootPath);
            delegate()->dataProviderRefreshingFolder(*this, isRoot ? "Root Folder"
                                                                   : LastPathComponent(next.path));
        }
    }

    CSFolderRef StoredFolder(const std::string& path) const {
        if (m_services.db == nullptr || TrimTrailingSlash(path) == TrimTrailingSlash(m_rootPath))
            return nullptr;
        return m_services.db->folderWithId(*account(), path);
    }

    void ListingDone(const QueuedFolder& folder, const HttpResponse& r) {
        m_action = Action::kNone;
        if (!r.ok())
            return EndWalk(ErrorForFailure(r), false);
        std::vector<DavResponse> responses;
        if (ReadMultistatus(r.body, &responses) != 0 || responses.empty()) {
            auto native = std::make_shared<StoreError>();
            native->domain = kUrlLoadingErrorDomain;
            native->description = "the listing is not a WebDAV multistatus reply";
            return EndWalk(CSMakeError(kCSErrorUnreadableReply, native->description, native),
                           false);
        }
        const size_t own = FindOwnResponse(responses, folder.path);
        const std::string etag = responses[own].etag;
        responses.erase(responses.begin() + std::ptrdiff_t(own));

        // Every listed item is reported, even when the folder's ETag is the one stored: a
        // collection's ETag (mod_dav's among them) does not follow its members edited in place
        // on the server's disk, so trusting it would miss those changes. The listing costs the
        // same PROPFIND either way.
        m_listed = {folder, std::move(responses), 0, etag};
        Schedule([this] { ProcessFolder(); });
    }

    void ProcessFolder() {
        if (const StoreErrorPtr error = SaveStore())
            return EndWalk(error, false);
        Listed& l = m_listed;
        if (l.offset >= l.responses.size()) {
            if (const CSFolderRef stored = StoredFolder(l.folder.path); stored && !l.etag.empty()) {
                stored->setAttribute(kCSWebDAVFOlderETag, l.etag);
            }
            m_listed = Listed();
            Schedule([this] { ProcessNextFolder(); });
            return;
        }
        const bool atRoot = TrimTrailingSlash(l.folder.path) == TrimTrailingSlash(m_rootPath);
        const size_t end = std::min(l.responses.size(), l.offset + kWebDAVItemsPerStep);
        for (; l.offset < end; ++l.offset) {
            const DavResponse& item = l.responses[l.offset];
            CSItemDescription d;
            d[kCSObjectIdKey] = PropertyValue(item.path);
            d[kCSObjectNameKey] = PropertyValue(LastPathComponent(item.path));
            time_t when = 0;
            if (ParseHttpDate(item.modified, &when))
                d[kCSObjectModifiedDateKey] = PropertyValue::Date(double(when));
            d[kCSObjectSizeKey] = PropertyValue(int64_t(item.bytes));
            if (!item.isDir && !item.etag.empty())
                d[kCSObjectETagKey] = PropertyValue(item.etag);
            if (!atRoot)
                d[kCSObjectParentIdKey] = PropertyValue(l.folder.path);
            const bool readOnly = item.isLocked || account()->type == kCSAccountPublicIDisk;
            d[kCSObjectPermissionsKey] = PropertyValue(int64_t(readOnly ? 0 : 2));
            StoreErrorPtr error;
            bool goOn = true;
            if (delegate() != nullptr) {
                if (item.isDir) {
                    if (!m_singleLevel)
                        m_queue.push_front({item.path, l.folder.depth + 1});
                    goOn = delegate()->dataProviderDetectedFolder(*this, d, &error);
                } else {
                    goOn = delegate()->dataProviderDetectedFile(*this, d, &error);
                }
            }
            if (!goOn)
                CSDataProvider::cancel();
            if (error || cancelled()) {
                m_queue.clear();
                return EndWalk(error, cancelled());
            }
        }
        Schedule([this] { ProcessFolder(); });
    }

    void EndWalk(const StoreErrorPtr& error, bool wasCancelled) {
        m_listed = Listed();
        m_action = Action::kNone;
        if (delegate() != nullptr)
            delegate()->dataProviderRefreshed(*this, error, wasCancelled);
    }

    // Helpers.

    /// Where a new file goes on the server: its folder's path (the root's for a file at the
    /// root) and its name. Built from the server's own paths, not the local cache's, whose
    /// names may have been made safe for the file system.
    std::string ServerPathForFile(const CSFile& file) const {
        const std::string folder = file.parent ? file.parent->itemId : m_rootPath;
        return WithTrailingSlash(folder) + file.name;
    }

    StoreErrorPtr SaveStore() { return m_services.save ? m_services.save() : nullptr; }

    void Schedule(std::function<void()> step) {
        CancelStep();
        if (m_services.scheduler == nullptr)
            return;
        m_step = m_services.scheduler->After(kStepDelayMs, [this, step = std::move(step)] {
            m_step = IScheduler::kNoTask;
            step();
        });
    }

    void CancelStep() {
        if (m_step != IScheduler::kNoTask && m_services.scheduler != nullptr)
            m_services.scheduler->Cancel(m_step);
        m_step = IScheduler::kNoTask;
    }

    struct Listed {
        QueuedFolder folder{std::string(), 0};
        std::vector<DavResponse> responses;
        size_t offset = 0;
        std::string etag;
    };

    WebDAVProviderServices m_services;
    std::string m_rootPath;
    std::string m_login;
    HttpFetcher m_fetcher;
    Action m_action = Action::kNone;
    Action m_sent = Action::kNone; ///< the send whose date is being read back
    uint64_t m_bytesSent = 0;      ///< the size of the body of the send in flight
    FileDate m_sendStartedWall{};
    std::chrono::steady_clock::time_point m_sendStartedSteady{};
    FileDate m_sendStartedServer{}; ///< the send's start on the server's clock (estimated)
    CSFileRef m_file;
    bool m_singleLevel = false;
    std::deque<QueuedFolder> m_queue;
    Listed m_listed;
    IScheduler::TaskId m_step = IScheduler::kNoTask;
};

} // namespace

std::string WebDAVRootFolderPath(const CSAccount& account) {
    const std::optional<std::string> root = account.attributeForKey(kCSWebDAVRootFolderKey);
    if (!root || root->empty())
        return "/";
    return (*root)[0] == '/' ? *root : "/" + *root;
}

std::unique_ptr<CSDataProvider> MakeWebDAVProvider(const CSAccountRef& account,
                                                   const WebDAVProviderServices& services) {
    return std::make_unique<CSDataProviderWebDAV>(account, services);
}
