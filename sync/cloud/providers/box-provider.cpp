/*
 * Syncs an account with Box over HTTP: it walks the folder tree and sends or fetches single files,
 * reporting results to the delegate. An operation begun without a login record is parked while the
 * login request runs, then resumed or ended from the parked copy. A walk takes folders from a
 * queue, requests a listing for one, hands its items over in small scheduled steps and queues the
 * subfolders it finds. An upload or update is followed by a file-information request on the same
 * record before success is reported. One fetcher and one step queue serve the operations, and the
 * request kind kept beside them tells cancellation which finish callback is owed.
 */
#include "sync/cloud/providers/box-provider.h"

#include <algorithm>
#include <deque>

#include "appbase/console-log.h"
#include "appbase/user-defaults.h"
#include "sync/cloud/providers/box-replies.h"
#include "sync/cloud/providers/cloud-provider-support.h"
#include "sync/cloud/providers/dropbox-requests.h"
#include "sync/net/oauth1-signer.h"
#include "sync/net/redaction.h"
#include "sync/net/service-settings.h"

using namespace cloudprov;

namespace {

// What the fetcher is busy with, or which failure is waiting in a step. kFileInfo covers the
// second half of both uploads and updates, so it needs sendKind beside it to tell them apart.
enum class BoxReq { kNone, kLogin, kListing, kUpload, kUpdate, kFileInfo, kDownload };
// The operation parked while a login runs. It is separate from BoxReq because the request in
// flight is then kLogin, whichever operation caused it.
enum class BoxOp { kNone, kWalk, kUpload, kUpdate, kDownload };

// Strips trailing slashes because callers append paths that begin with one: "base//" becomes
// "base", then "base/api/1.0/...". A value made of slashes alone becomes empty and so counts as a
// missing setting.
std::string BoxBase(const IUserDefaults* defaults, const char* key) {
    std::string url = Setting(defaults, key);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

/// The login request; false with the missing setting's name.
bool BoxLoginRequest(const std::string& user, const std::string& password,
                     const IUserDefaults* defaults, HttpRequest* request, std::string* why) {
    // The URL built below carries the user name and password in its query, so both are registered
    // with the redaction before it exists.
    Redaction::Shared().AddCredential(user, password);
    const std::string api = BoxBase(defaults, kCSBoxAPIURL);
    if (api.empty()) {
        // Called for its effect alone; the address is already known to be empty here.
        RequiredSetting(defaults, kCSBoxAPIURL, false);
        *why = kCSBoxAPIURL;
        return false;
    }
    const std::string key = RequiredSetting(defaults, kCSBoxAPIKey, true);
    if (key.empty()) {
        *why = kCSBoxAPIKey;
        return false;
    }
    request->method = "GET";
    request->url = api + "/api/1.0/rest?action=authorization&api_key=" + OAuthPercentEncode(key) +
                   "&login=" + OAuthPercentEncode(user) +
                   "&password=" + OAuthPercentEncode(password);
    request->headers = {{"User-Agent", UserAgent()}};
    return true;
}

// A missing application key counts as an authentication failure; a missing address, whether for
// the API or for uploads, counts as a connection failure.
StoreErrorPtr BoxMissingSetting(const std::string& key) {
    return CSMakeError(key == kCSBoxAPIKey ? kCSErrorAuthenticationFailed
                                           : kCSErrorConnectionFailed,
                       key == kCSBoxAPIKey ? std::string("No application key is set for Box accounts.")
                                           : std::string("No service address is set for Box accounts."));
}

/// The result of a login reply: the record, or the error.
StoreErrorPtr BoxReadLogin(const HttpResponse& r, BoxLogin* login) {
    // A failed transfer leaves the caller's record untouched. After that the record is overwritten
    // even when the status means an error, so a caller should keep it only when the result is
    // null.
    if (!r.ok())
        return RequestError(kCSErrorConnectionFailed, r);
    *login = ReadBoxLogin(r.body);
    switch (login->code) {
    case 0:
        // The token later becomes part of request URLs, so it is registered as a secret as soon as
        // it is read.
        Redaction::Shared().AddSecret(login->authToken);
        return nullptr;
    case 1:
        return CSMakeError(kCSErrorConnectionFailed, "the login reply cannot be read");
    default:
        // "invalid_login", and any other status that gives no token: the login was not
        // accepted, whatever the service calls it.
        return CSMakeError(kCSErrorAuthenticationFailed, "the login was refused");
    }
}

// Whole seconds since the system clock's epoch, with the fraction dropped: 1.9 seconds gives 1.0.
double BoxSeconds(const std::chrono::system_clock::time_point& when) {
    return double(std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count());
}

} // namespace

// The working state behind the public class. Callbacks and steps capture a pointer to it, so both
// have to be stopped before it goes away.
struct CSDataProviderBox::Impl {
    CSDataProviderBox& self;
    CloudProviderServices services;
    HttpFetcher fetcher;
    Steps steps;
    // kNone between requests, even while a walk or a parked operation is still unfinished; walking
    // and storedOp cover those gaps.
    BoxReq req = BoxReq::kNone;
    // Empty until a login succeeds, and emptied again when a listing says the token has expired.
    // Its presence is the whole test for being logged in.
    std::optional<BoxLogin> login;
    // Stays set from the login request until the operation is resumed or ended, including the gap
    // between the login reply and the step that resumes it.
    BoxOp storedOp = BoxOp::kNone;
    CSFileRef storedFile;
    CSFileRef file; ///< of the request in flight
    // Whether the file was sent as an upload or an update. It outlives that request, since the
    // file-information request must finish with the matching delegate call.
    BoxReq sendKind = BoxReq::kNone;
    // Ids of folders still to list, in step with folderQueueNames: an entry is added or removed at
    // the same end of both.
    std::deque<uint64_t> folderQueue;
    std::deque<std::string> folderQueueNames;
    bool singleFolderRefresh = false;
    // True while a logged-in walk is unfinished. Cancel needs it when no request is in flight, for
    // example while items are being processed in steps.
    bool walking = false;
    // The listing being handed over; offset is the index of its next item.
    BoxFolder listed;
    size_t offset = 0;

    Impl(CSDataProviderBox& owner, const CloudProviderServices& s)
        : self(owner), services(s), steps(s.scheduler) {}

    CSDataProviderDelegate* delegate() const { return self.delegate(); }
    std::string Api() const { return BoxBase(services.defaults, kCSBoxAPIURL); }
    std::string Key() const { return RequiredSetting(services.defaults, kCSBoxAPIKey, true); }
    // Already percent-encoded, so the URL builders append it as it is; encoding it again would
    // change a token containing reserved characters. Empty without a login.
    std::string Token() const { return login ? OAuthPercentEncode(login->authToken) : ""; }

    // Records the request kind before starting, so Cancel can tell what it interrupts. The service
    // settings are applied anew for each request, so changed defaults reach the next one.
    void Send(BoxReq k, HttpRequest request, HttpFetcher::Callbacks cb) {
        req = k;
        request.headers.emplace_back("User-Agent", UserAgent());
        if (services.defaults != nullptr)
            ServiceSettings(*services.defaults).Apply(fetcher);
        fetcher.Start(std::move(request), std::move(cb));
    }

    // Reports a failure found before any request was sent, in a later step, so the caller returns
    // before the delegate hears of it. Setting req keeps the wait cancellable: if an upload's copy
    // is unreadable and Cancel comes first, the step is dropped and the delegate gets a cancelled
    // upload instead of the error.
    void FailLater(BoxReq k, StoreErrorPtr error) {
        req = k;
        steps.Schedule([this, k, error] { Failed(k, error); });
    }

    // Login.

    bool NeedsLogin(BoxOp op, CSFileRef f) {
        if (login)
            return false;
        storedOp = op;
        storedFile = std::move(f);
        HttpRequest request;
        std::string why;
        if (!BoxLoginRequest(self.account()->username, AccountPassword(services, *self.account()),
                             services.defaults, &request, &why)) {
            FailLater(BoxReq::kLogin, BoxMissingSetting(why));
            return true;
        }
        HttpFetcher::Callbacks cb;
        cb.done = [this](const HttpResponse& r) {
            req = BoxReq::kNone;
            BoxLogin record;
            if (StoreErrorPtr error = BoxReadLogin(r, &record))
                return EndStored(error, false);
            // Stored before the cancellation check, so a login that succeeded during a cancelled
            // operation still serves the next one.
            login = record;
            if (self.cancelled())
                return EndStored(nullptr, true);
            // Resuming is a step that Cancel can drop. storedOp is cleared inside it and not
            // earlier, so a cancel arriving in between still finds the operation and reports it.
            steps.Schedule([this] {
                const BoxOp op = storedOp;
                CSFileRef stored = std::move(storedFile);
                storedOp = BoxOp::kNone;
                RunStored(op, stored);
            });
        };
        Send(BoxReq::kLogin, std::move(request), std::move(cb));
        return true;
    }

    // File operations re-enter through the public methods, which now find a login and go straight
    // to the transfer. A walk continues directly, because its queue was filled before the login
    // began.
    void RunStored(BoxOp op, const CSFileRef& f) {
        switch (op) {
        case BoxOp::kWalk:
            walking = true;
            return ProcessNextFolder();
        case BoxOp::kUpload:
            return self.uploadFile(f);
        case BoxOp::kUpdate:
            return self.updateFile(f);
        case BoxOp::kDownload:
            return self.downloadFile(f);
        case BoxOp::kNone:
            return;
        }
    }

    // Ends an operation that never got past the login, through the same delegate call it would
    // have ended with otherwise. The parked state is cleared first, so the delegate finds none
    // left when it is called.
    void EndStored(const StoreErrorPtr& error, bool cancelled) {
        const BoxOp op = storedOp;
        CSFileRef f = std::move(storedFile);
        storedOp = BoxOp::kNone;
        CSDataProviderDelegate* d = delegate();
        if (d == nullptr)
            return;
        switch (op) {
        case BoxOp::kWalk:
            folderQueue.clear();
            folderQueueNames.clear();
            return d->dataProviderRefreshed(self, error, cancelled);
        case BoxOp::kUpload:
            return d->dataProviderUploadedFile(self, f, error, cancelled);
        case BoxOp::kUpdate:
            return d->dataProviderUpdatedFile(self, f, error, cancelled);
        case BoxOp::kDownload:
            // This callback has no cancelled flag; a cancelled download is expressed as no success
            // and a null error.
            return d->dataProviderDownloadedFile(self, f, false, cancelled ? nullptr : error);
        case BoxOp::kNone:
            return;
        }
    }

    // The walk.

    void StartWalk() {
        if (NeedsLogin(BoxOp::kWalk, nullptr))
            return;
        walking = true;
        steps.Schedule([this] { ProcessNextFolder(); });
    }

    // The common end of a walk that got past the login. All walk state is reset before the
    // delegate is called, so nothing set up from inside that callback is wiped afterwards.
    void EndWalk(const StoreErrorPtr& error, bool cancelled) {
        walking = false;
        steps.Cancel();
        folderQueue.clear();
        folderQueueNames.clear();
        listed = BoxFolder();
        offset = 0;
        req = BoxReq::kNone;
        if (delegate() != nullptr)
            delegate()->dataProviderRefreshed(self, error, cancelled);
    }

    void ProcessNextFolder() {
        // An empty queue is the normal, successful end. If the operation was cancelled as well, it
        // is reported as cancelled.
        if (folderQueue.empty() || self.cancelled())
            return EndWalk(nullptr, self.cancelled());
        // Copies, not references, because the entries are popped just below. Taking from the back
        // while subfolders join at the front makes the walk breadth-first.
        const uint64_t id = folderQueue.back();
        const std::string name = folderQueueNames.back();
        folderQueue.pop_back();
        folderQueueNames.pop_back();
        const std::string api = Api();
        const std::string key = Key();
        if (api.empty() || key.empty())
            return EndWalk(BoxMissingSetting(api.empty() ? kCSBoxAPIURL : kCSBoxAPIKey), false);
        HttpRequest request;
        request.url = api + "/api/1.0/rest?action=get_account_tree&api_key=" +
                      OAuthPercentEncode(key) + "&auth_token=" + Token() +
                      "&folder_id=" + std::to_string(id) +
                      "&params[]=nozip&params[]=onelevel&params[]=has_collaborators"
                      "&params[]=checksum&params[]=collaborations";
        HttpFetcher::Callbacks cb;
        // The id travels with the callback because the queue no longer holds it when the reply
        // arrives, and the listing is read relative to that folder.
        cb.done = [this, id](const HttpResponse& r) { ListingDone(id, r); };
        Send(BoxReq::kListing, std::move(request), std::move(cb));
        if (delegate() != nullptr)
            delegate()->dataProviderRefreshingFolder(self, name);
    }

    void ListingDone(uint64_t id, const HttpResponse& r) {
        req = BoxReq::kNone;
        if (!r.ok())
            return EndWalk(RequestError(FailedStatus(r) == 404 ? kCSErrorItemNoLongerOnServer
                                                               : kCSErrorConnectionFailed,
                                        r),
                           false);
        BoxFolder folder = ReadBoxListing(r.body, id);
        if (folder.code == 1) {
            login.reset(); // the token is no longer good: the next operation logs in again
            return EndWalk(CSMakeError(kCSErrorAuthenticationFailed, "the login has expired"),
                           false);
        }
        // Code 2 ends the refresh of a single folder, where that folder was the whole request. In
        // a full walk it does not stop the others: the result is processed like any listing and
        // the queue goes on.
        if (folder.code == 2 && singleFolderRefresh)
            return EndWalk(CSMakeError(kCSErrorItemNoLongerOnServer, "the folder was not listed"),
                           false);
        listed = std::move(folder);
        offset = 0;
        steps.Schedule([this] { ProcessFolder(); });
    }

    // Builds the property set for one item of the current listing. Dates the reply did not give
    // are left out rather than set to zero.
    CSItemDescription Describe(const BoxItem& item) const {
        CSItemDescription d;
        d[kCSObjectIdKey] = PropertyValue(std::to_string(item.id));
        d[kCSObjectNameKey] = PropertyValue(item.name);
        if (item.created)
            d[kCSObjectCreationDateKey] = PropertyValue::Date(BoxSeconds(*item.created));
        if (item.updated)
            d[kCSObjectModifiedDateKey] = PropertyValue::Date(BoxSeconds(*item.updated));
        d[kCSObjectSizeKey] = PropertyValue(int64_t(item.size));
        d[kCSObjectPermissionsKey] =
            PropertyValue(int64_t(BoxPermissionsToCSPermissions(item.permissions)));
        // Items directly under the root, id 0, get no parent key.
        if (listed.id != 0)
            d[kCSObjectParentIdKey] = PropertyValue(std::to_string(listed.id));
        // The account's own items take their owner from the login record. Other owners are looked
        // up among the listing's users, and an owner found in neither place adds no owner keys.
        if (login && !item.ownerId.empty() && item.ownerId == login->userId) {
            d[kCSObjectOwnerUsernameKey] = PropertyValue(login->login);
            d[kCSObjectOwnerEmailKey] = PropertyValue(login->email);
        } else if (const auto user = listed.users.find(item.ownerId);
                   user != listed.users.end()) {
            d[kCSObjectOwnerUsernameKey] = PropertyValue(user->second.userName);
            d[kCSObjectOwnerDisplayNameKey] = PropertyValue(user->second.displayName);
            d[kCSObjectOwnerEmailKey] = PropertyValue(user->second.email);
        }
        return d;
    }

    // Hands over at most kBoxItemsPerStep items, then schedules itself again so a large folder
    // does not hold the scheduler. With a step size of 10, 25 items would take steps ending at
    // offsets 10, 20 and 25; a fourth step sees the end and moves to the next folder.
    void ProcessFolder() {
        if (offset >= listed.items.size()) {
            listed = BoxFolder();
            offset = 0;
            steps.Schedule([this] { ProcessNextFolder(); });
            return;
        }
        const size_t end = std::min(listed.items.size(), offset + kBoxItemsPerStep);
        for (; offset < end; ++offset) {
            const BoxItem& item = listed.items[offset];
            const CSItemDescription d = Describe(item);
            StoreErrorPtr error;
            bool goOn = true;
            if (delegate() != nullptr) {
                goOn = item.isFolder ? delegate()->dataProviderDetectedFolder(self, d, &error)
                                     : delegate()->dataProviderDetectedFile(self, d, &error);
            }
            // A refusal from the delegate counts as a cancellation. The base method is named
            // explicitly because the override would run Cancel and end the walk here, in the
            // middle of the loop; the check below ends it instead.
            if (!goOn)
                self.CSDataProvider::cancel();
            if (item.isFolder && !singleFolderRefresh) {
                // Both queues grow at the front. If the root lists folders 5 and 6, the id queue
                // becomes 6, 5 and folder 5 is taken next from the back.
                folderQueue.push_front(item.id);
                folderQueueNames.push_front(item.name);
            }
            // EndWalk discards the listing that item refers to, so the loop must return at once.
            if (error || self.cancelled())
                return EndWalk(error, self.cancelled());
        }
        steps.Schedule([this] { ProcessFolder(); });
    }

    // Files.

    void SendFile(const CSFileRef& f, BoxReq kind) {
        file = f;
        sendKind = kind;
        const std::string copy = services.cachePath ? services.cachePath(*f) : std::string();
        if (!CSCachedCopyReadable(copy, nullptr))
            return FailLater(kind, CSUnreadableCopyError(f->name));
        const std::string upload = BoxBase(services.defaults, kCSBoxUploadURL);
        if (upload.empty())
            return FailLater(kind, BoxMissingSetting(kCSBoxUploadURL));
        // An upload is addressed to the folder that will hold the file, with "0" for the root when
        // there is no parent; an update is addressed to the file's own id.
        const std::string target =
            kind == BoxReq::kUpload ? (f->parent ? f->parent->itemId : std::string("0"))
                                    : f->itemId;
        HttpRequest request;
        request.method = "POST";
        request.url = upload + "/api/1.0/" + (kind == BoxReq::kUpload ? "upload/" : "overwrite/") +
                      Token() + "/" + OAuthPercentEncode(target);
        request.headers = {
            {"Content-Type", std::string("multipart/form-data;boundary=") + kBoxBoundary}};
        // The body streams from the cached copy between the multipart head and its close.
        std::string& body = request.body;
        // The blank line ending this head separates the part's headers from the file's bytes,
        // which must follow immediately.
        body += "--";
        body += kBoxBoundary;
        body += "\r\nContent-Disposition:form-data;name=\"file_name\";filename=\"";
        body += MultipartFileName(f->name);
        body += "\"\r\nContent-type:";
        body += MimeTypeOfName(services.files, f->name);
        body += "\r\n\r\n";
        request.bodyFile = copy;
        // The line break belongs to the delimiter, not to the file, and the two hyphens after the
        // boundary mark the end of the form.
        request.bodyTail = "\r\n--";
        request.bodyTail += kBoxBoundary;
        request.bodyTail += "--\r\n";
        HttpFetcher::Callbacks cb;
        cb.sent = [this](uint64_t sent, uint64_t total) {
            if (delegate() != nullptr && file)
                delegate()->dataProviderUploaded(self, sent, total, file);
        };
        cb.done = [this, kind](const HttpResponse& r) {
            req = BoxReq::kNone;
            // The copy was readable when checked but could not be read while sending; it gets the
            // same error as a failed check.
            if (r.failure == HttpFailure::kBodyUnreadable)
                return Failed(kind, CSUnreadableCopyError(file->name));
            if (!r.ok())
                return Failed(kind, RequestError(kCSErrorConnectionFailed, r));
            if (StoreErrorPtr error = ApplyFileReply(r.body, true))
                return Failed(kind, error);
            // The send is not reported as finished yet. The operation stays open until the file
            // information has been read.
            ReadFileInfo();
        };
        Send(kind, std::move(request), std::move(cb));
    }

    /// Takes what an upload or file-information reply says of the file; the error it reports.
    StoreErrorPtr ApplyFileReply(const std::string& body, bool takeId) {
        const BoxFileReply reply = ReadBoxFileReply(body);
        StoreErrorPtr error;
        // Zero is an error code here as well; a negative value means the service reported none.
        if (reply.errorCode >= 0)
            error = CSMakeError(reply.errorCode, "the service refused the file: " + reply.status);
        else if (reply.malformed)
            error = CSMakeError(kCSErrorUnreadableReply, "the service's reply cannot be read");
        if (error) {
            ConsoleLog("%s Box: %s (%s: %s)", kLogFailureTag, error->description.c_str(),
                       kCSDataProviderBoxRawXMLKey,
                       RedactText(body.substr(0, std::min<size_t>(body.size(), 2000))).c_str());
            return error;
        }
        if (takeId && !reply.fileId.empty())
            file->itemId = reply.fileId;
        if (reply.updated)
            file->modifiedDate = *reply.updated;
        if (reply.size)
            file->size = *reply.size;
        // Without an id the record could not be asked about next. An update whose reply omits the
        // id passes, because the file already has one.
        if (file->itemId.empty())
            return CSMakeError(kCSErrorUnreadableReply, "the reply names no file");
        return nullptr;
    }

    // Second half of an upload or update: asks for the file's stored details, applies them, saves
    // and reports success. Failures here go out under sendKind, as failures of the upload or
    // update itself.
    void ReadFileInfo() {
        const std::string api = Api();
        const std::string key = Key();
        if (api.empty() || key.empty())
            return Failed(sendKind, BoxMissingSetting(api.empty() ? kCSBoxAPIURL : kCSBoxAPIKey));
        HttpRequest request;
        request.url = api + "/api/1.0/rest?action=get_file_info&api_key=" +
                      OAuthPercentEncode(key) + "&auth_token=" + Token() +
                      "&file_id=" + OAuthPercentEncode(file->itemId);
        HttpFetcher::Callbacks cb;
        cb.done = [this](const HttpResponse& r) {
            req = BoxReq::kNone;
            if (!r.ok())
                return Failed(sendKind, RequestError(kCSErrorConnectionFailed, r));
            if (StoreErrorPtr error = ApplyFileReply(r.body, false))
                return Failed(sendKind, error);
            // Saved before the delegate is told, so the new id, date and size have been offered
            // for saving by then. The save's result does not affect the outcome.
            if (services.save)
                (void)services.save();
            // Moved out before the call, so the provider no longer holds a file when the delegate
            // hears of the finish.
            CSFileRef done = std::move(file);
            if (delegate() == nullptr)
                return;
            if (sendKind == BoxReq::kUpload)
                delegate()->dataProviderUploadedFile(self, done, nullptr, false);
            else
                delegate()->dataProviderUpdatedFile(self, done, nullptr, false);
        };
        Send(BoxReq::kFileInfo, std::move(request), std::move(cb));
    }

    // Streams the file's bytes to the delegate as they arrive. The outcome comes separately at the
    // end, so the delegate may already hold data when a download is reported as failed.
    void Download(const CSFileRef& f) {
        file = f;
        const std::string api = Api();
        if (api.empty())
            return FailLater(BoxReq::kDownload, BoxMissingSetting(kCSBoxAPIURL));
        HttpRequest request;
        request.url = api + "/api/1.0/download/" + Token() + "/" + OAuthPercentEncode(f->itemId);
        request.download = true;
        HttpFetcher::Callbacks cb;
        // Progress is measured against the size on record; the total given by the fetcher is
        // ignored.
        cb.received = [this](uint64_t got, uint64_t) {
            if (delegate() != nullptr && file)
                delegate()->dataProviderDownloaded(self, got, file->size, file);
        };
        cb.data = [this](const char* data, size_t size) {
            // The delegate's answer goes back to the fetcher. Without a delegate the data counts
            // as accepted.
            return delegate() == nullptr ||
                   delegate()->dataProviderReceivedData(self, file, std::string_view(data, size));
        };
        cb.done = [this](const HttpResponse& r) {
            req = BoxReq::kNone;
            CSFileRef done = std::move(file);
            CSDataProviderDelegate* d = delegate();
            if (d == nullptr)
                return;
            // Reported without an error, in the same form as a cancelled download.
            if (r.failure == HttpFailure::kWriteFailed)
                return d->dataProviderDownloadedFile(self, done, false, nullptr);
            if (!r.ok())
                return d->dataProviderDownloadedFile(
                    self, done, false,
                    RequestError(FailedStatus(r) == 404 ? kCSErrorItemNoLongerOnServer
                                                        : kCSErrorConnectionFailed,
                                 r));
            // A successful status is not enough: content whose type does not suit the file's name
            // is treated as the item being gone, and not as the file.
            if (!DownloadTypeAccepted(r.Header("Content-Type"),
                                      MimeTypeOfName(services.files, done->name)))
                return d->dataProviderDownloadedFile(
                    self, done, false,
                    CSMakeError(kCSErrorItemNoLongerOnServer,
                                "the server answered with content of another type"));
            d->dataProviderDownloadedFile(self, done, true, nullptr);
        };
        Send(BoxReq::kDownload, std::move(request), std::move(cb));
    }

    // Turns a failed request into the finish callback of the operation it belonged to. Both
    // replies and the steps from FailLater end here, so req and file are cleared in one place.
    void Failed(BoxReq k, const StoreErrorPtr& error) {
        req = BoxReq::kNone;
        CSFileRef f = std::move(file);
        CSDataProviderDelegate* d = delegate();
        switch (k) {
        case BoxReq::kLogin:
            return EndStored(error, false);
        case BoxReq::kListing:
            return EndWalk(error, false);
        case BoxReq::kUpload:
            if (d != nullptr)
                d->dataProviderUploadedFile(self, f, error, false);
            return;
        case BoxReq::kUpdate:
            if (d != nullptr)
                d->dataProviderUpdatedFile(self, f, error, false);
            return;
        case BoxReq::kFileInfo:
            return Failed(sendKind == BoxReq::kUpload ? BoxReq::kUpload : BoxReq::kUpdate,
                          error);
        case BoxReq::kDownload:
            if (d != nullptr)
                d->dataProviderDownloadedFile(self, f, false, error);
            return;
        case BoxReq::kNone:
            return;
        }
    }

    // Reports the interrupted operation as cancelled, once. The kind is read before req is
    // cleared, and pending steps and the request are stopped before the delegate is called, so no
    // late result follows the report.
    void Cancel() {
        steps.Cancel();
        const BoxReq k = req;
        req = BoxReq::kNone;
        fetcher.Stop();
        CSFileRef f = std::move(file);
        CSDataProviderDelegate* d = delegate();
        switch (k) {
        case BoxReq::kNone:
            // Nothing is in flight, but work may be waiting in a step: an operation about to
            // resume after its login, or a walk between requests. With neither, nothing is
            // reported.
            if (storedOp != BoxOp::kNone)
                EndStored(nullptr, true);
            else if (walking)
                EndWalk(nullptr, true);
            return;
        case BoxReq::kLogin:
            return EndStored(nullptr, true);
        case BoxReq::kListing:
            return EndWalk(nullptr, true);
        case BoxReq::kDownload:
            if (d != nullptr)
                d->dataProviderDownloadedFile(self, f, false, nullptr);
            return;
        case BoxReq::kUpload:
        case BoxReq::kUpdate:
        case BoxReq::kFileInfo: {
            // File information has no callback of its own; sendKind says which of the two is owed.
            const bool upload = k == BoxReq::kUpload ||
                                (k == BoxReq::kFileInfo && sendKind == BoxReq::kUpload);
            if (d != nullptr && upload)
                d->dataProviderUploadedFile(self, f, nullptr, true);
            else if (d != nullptr)
                d->dataProviderUpdatedFile(self, f, nullptr, true);
            return;
        }
        }
    }
};

CSDataProviderBox::CSDataProviderBox(const CSAccountRef& account,
                                     const CloudProviderServices& services)
    : CSDataProvider(account), m_impl(std::make_unique<Impl>(*this, services)) {}

// Stops the request and the steps, whose callbacks point into m_impl, without calling the
// delegate, unlike cancel().
CSDataProviderBox::~CSDataProviderBox() {
    m_impl->fetcher.Stop();
    m_impl->steps.Cancel();
}

// Walks the whole tree from the root, id 0. The queues are set before StartWalk because a login
// may come in between.
void CSDataProviderBox::refresh() {
    beginOperation();
    m_impl->singleFolderRefresh = false;
    m_impl->folderQueue = {0};
    m_impl->folderQueueNames = {"Root Folder"};
    m_impl->StartWalk();
}

// Lists one folder without descending into its subfolders. A null folder means the root.
void CSDataProviderBox::refreshFolder(const CSFolderRef& folder) {
    beginOperation();
    m_impl->singleFolderRefresh = true;
    uint64_t id = 0;
    if (folder) {
        // Box ids are decimal numbers; a record holding anything else names no Box folder.
        const std::string& text = folder->itemId;
        // The limit of 19 digits keeps the conversion below from overflowing: the largest such
        // number, 9999999999999999999, is under the 64-bit maximum of 18446744073709551615.
        if (text.empty() || text.size() > 19 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // Marks a walk as open although nothing was requested, so a cancel arriving before the
            // step still gets its report.
            m_impl->walking = true;
            m_impl->steps.Schedule([this] {
                m_impl->EndWalk(CSMakeError(kCSErrorItemNoLongerOnServer,
                                            "the folder's id is not a Box id"),
                                false);
            });
            return;
        }
        id = std::stoull(text);
    }
    m_impl->folderQueue = {id};
    m_impl->folderQueueNames = {folder ? folder->name : std::string("Root Folder")};
    m_impl->StartWalk();
}

// Runs twice when a login is needed: the first call parks the file, and the second, made after the
// login, sends it.
void CSDataProviderBox::uploadFile(const CSFileRef& file) {
    beginOperation();
    if (m_impl->NeedsLogin(BoxOp::kUpload, file))
        return;
    m_impl->SendFile(file, BoxReq::kUpload);
}

void CSDataProviderBox::updateFile(const CSFileRef& file) {
    beginOperation();
    if (m_impl->NeedsLogin(BoxOp::kUpdate, file))
        return;
    m_impl->SendFile(file, BoxReq::kUpdate);
}

void CSDataProviderBox::downloadFile(const CSFileRef& file) {
    beginOperation();
    if (m_impl->NeedsLogin(BoxOp::kDownload, file))
        return;
    m_impl->Download(file);
}

void CSDataProviderBox::cancel() {
    // The base comes first, so the operation is already marked as cancelled when the delegate is
    // called from Cancel.
    CSDataProvider::cancel();
    m_impl->Cancel();
}

// Tries a user name and password without touching the provider's own login or operations. It
// shares the request and the reply rules with the normal login, so both accept and refuse the same
// answers.
std::unique_ptr<CSLoginCheck> CSDataProviderBox::checkLogin(const std::string& user,
                                                            const std::string& password,
                                                            IScheduler& scheduler,
                                                            const IUserDefaults& defaults,
                                                            CSLoginCheck::Done done) {
    auto check = std::make_unique<RequestCheck>(scheduler, defaults, std::move(done));
    HttpRequest request;
    std::string why;
    if (!BoxLoginRequest(user, password, &defaults, &request, &why)) {
        // The check object is returned in this case too; the failure is delivered through it.
        check->Fail(BoxMissingSetting(why));
        return check;
    }
    check->Start(std::move(request), [](const HttpResponse& r) {
        // The record is dropped after reading, as the check needs just the error or its absence.
        BoxLogin login;
        return BoxReadLogin(r, &login);
    });
    return check;
}
