/*
 * Runs refreshes, uploads, updates and downloads against Dropbox as chains of scheduled steps,
 * with one request in flight at a time, and tells the delegate how each ended. An operation
 * started without a token is stored, a login is sent, and the operation then runs again from its
 * start. A refresh works through a queue of folder paths: list a folder, report its entries in
 * batches, take the next path. A sent file has its metadata read before success is reported. The
 * current action, the file, the stored operation and the walking flag together say what is
 * pending, and cancelling relies on them.
 */
#include "sync/cloud/providers/dropbox-provider.h"

#include <deque>

#include "appbase/console-log.h"
#include "appbase/user-defaults.h"
#include "core/random.h"
#include "sync/cloud/providers/cloud-provider-support.h"
#include "sync/cloud/providers/dropbox-replies.h"
#include "sync/net/redaction.h"
#include "sync/net/service-settings.h"

using namespace cloudprov;

namespace {

// Names the request in flight, so that a failure or a cancel can be turned into the right delegate
// callback. kGetMetaData is a folder listing of the walk, while kFileMetaData is the read that
// follows a sent file.
enum class DbxAction { kNone, kLogin, kGetMetaData, kDownload, kUpload, kUpdate, kFileMetaData };
// Names the public operation put aside while a login runs. It is kept apart from DbxAction because
// during that time the action is kLogin, which does not say whose callback is owed.
enum class DbxOp { kNone, kRefresh, kRefreshFolder, kUpload, kUpdate, kDownload };

std::string DbxNonce() {
    uint8_t bytes[16] = {};
    if (FillRandom(bytes, sizeof bytes) != 0)
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Each byte gives two digits, high half first, so 16 bytes make 32 characters: 0xAF becomes
    // "a" (10) and then "f" (15).
    for (uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::string DbxLastComponent(std::string_view path) {
    // Trailing slashes go first, or the last component would come out empty: "/docs/work/" is cut
    // to "/docs/work", whose last slash is at 5, giving "work". A path without a slash is returned
    // whole, and "/" gives an empty string.
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The root has two spellings here: refresh() queues it as an empty string, and "/" is accepted as
// the same folder.
bool DbxIsRootPath(std::string_view path) {
    return path.empty() || path == "/";
}

/// What the consumer signs with, read from the settings; false with the missing setting's name.
bool DbxConsumerSigning(const IUserDefaults* defaults, const IScheduler* scheduler,
                     DropboxSigning* signing, std::string* why) {
    signing->credentials.consumerKey = RequiredSetting(defaults, kCSDropboxConsumerKey, true);
    signing->credentials.consumerSecret = RequiredSetting(defaults, kCSDropboxConsumerSecret, true);
    if (signing->credentials.consumerKey.empty()) {
        *why = kCSDropboxConsumerKey;
        return false;
    }
    if (signing->credentials.consumerSecret.empty()) {
        *why = kCSDropboxConsumerSecret;
        return false;
    }
    // The nonce and the time belong to one request, so a DropboxSigning is filled anew for each
    // request and not kept. The time is cut to whole seconds: 1700000000.9 gives "1700000000".
    signing->nonce = DbxNonce();
    signing->timestamp =
        std::to_string(int64_t(scheduler != nullptr ? scheduler->WallClock() : 0.0));
#ifdef OSTX_VERSION
    signing->version = OSTX_VERSION;
#else
    signing->version = "0";
#endif
    return true;
}

StoreErrorPtr DbxMissingSettingError(const std::string& key) {
    return CSMakeError(kCSErrorAuthenticationFailed,
                       "the setting \"" + key + "\" is not set");
}

/// The result of a login reply: the token, or the error.
StoreErrorPtr DbxReadLogin(const HttpResponse& r, DropboxToken* token) {
    if (!r.ok())
        return RequestError(kCSErrorConnectionFailed, r);
    std::string why;
    // An answer that arrived but does not parse still counts as a failed connection. The parser's
    // reason is carried twice, in the message and in the native error beneath it.
    if (!ReadDropboxToken(r.body, token, &why)) {
        auto native = std::make_shared<StoreError>();
        native->domain = "JSONErrorDomain";
        native->description = why;
        return CSMakeError(kCSErrorConnectionFailed, "the login reply cannot be read: " + why,
                           native);
    }
    // Both halves of the token are registered with the redaction before the token reaches a
    // caller, so nothing that uses it can log ahead of that.
    Redaction::Shared().AddSecret(token->token);
    Redaction::Shared().AddSecret(token->secret);
    return nullptr;
}

} // namespace

// Holds the state of one provider and its asynchronous work. The callbacks and steps capture a
// plain pointer to this object, so it must outlive them; the provider's destructor stops both
// before releasing it.
struct CSDataProviderDropbox::Impl {
    CSDataProviderDropbox& self;
    CloudProviderServices services;
    HttpFetcher fetcher;
    Steps steps;
    // kNone does not mean idle: between two steps of a walk, or between a login's answer and the
    // stored operation, no request is running though work is still pending.
    DbxAction action = DbxAction::kNone;
    // Empty until a login succeeds, then kept for the life of the provider, so later operations go
    // straight to their own request.
    std::optional<DropboxToken> token;
    // Set by NeedsLogin and cleared when the operation is run or ended. A value other than kNone
    // means that a callback is still owed for it.
    DbxOp storedOp = DbxOp::kNone;
    CSFolderRef storedFolder;
    CSFileRef storedFile;
    CSFileRef file; ///< of the request in flight
    // Whether the metadata read in flight follows an upload or an update. The action says only
    // kFileMetaData by then, and Cancel needs this to choose the callback.
    DbxAction subAction = DbxAction::kNone;
    // Paths of folders still to be listed. They are taken from the back, so pushing at the front
    // queues a folder behind all others and pushing at the back makes it the next one.
    std::deque<std::string> queue;
    // Set for refreshFolder: the entries of the one folder are reported, but its subfolders are
    // not queued.
    bool singleLevel = false;
    bool walking = false; ///< a refresh has begun and not yet ended

    // The folder listing being reported, kept between steps. The offset is the next entry to
    // report, and the hash is stored with the folder once the offset has reached the end.
    struct Listing {
        std::string path;
        std::vector<DropboxEntry> entries;
        size_t offset = 0;
        std::string hash;
    } listing;

    Impl(CSDataProviderDropbox& owner, const CloudProviderServices& s)
        : self(owner), services(s), steps(s.scheduler) {}

    CSDataProviderDelegate* delegate() const { return self.delegate(); }

    std::string ApiUrl() const { return Setting(services.defaults, kCSDropboxAPIURL); }
    std::string ContentUrl() const { return Setting(services.defaults, kCSDropboxContentURL); }

    // Before a login this yields a signature of the consumer alone; once there is a token, its key
    // and secret are added.
    bool Signing(DropboxSigning* signing, std::string* why) const {
        if (!DbxConsumerSigning(services.defaults, services.scheduler, signing, why))
            return false;
        if (token) {
            signing->credentials.tokenKey = token->token;
            signing->credentials.tokenSecret = token->secret;
        }
        return true;
    }

    void Send(DbxAction a, HttpRequest request, HttpFetcher::Callbacks cb) {
        // The action is set before the fetcher starts, so a cancel from then on knows what to end.
        // The settings are applied for each request, so a changed setting takes effect with the
        // next one.
        action = a;
        if (services.defaults != nullptr)
            ServiceSettings(*services.defaults).Apply(fetcher);
        fetcher.Start(std::move(request), std::move(cb));
    }

    /// A request that could not be made (a missing setting) fails like a sent one, later.
    void FailLater(DbxAction a, StoreErrorPtr error) {
        // The action is set although nothing is sent, so a cancel that comes before the step finds
        // it, drops the step and reports the operation as cancelled. The caller of the public
        // method thus gets its failure from a later step and not from inside its own call.
        action = a;
        steps.Schedule([this, a, error] { Failed(a, error); });
    }

    // Login and the deferred operation.

    bool NeedsLogin(DbxOp op, CSFolderRef folder, CSFileRef f) {
        // True tells the caller to return at once: the operation is now stored, and RunStored
        // calls the same public method again after the login. That second call finds the token and
        // goes on.
        if (token)
            return false;
        storedOp = op;
        storedFolder = std::move(folder);
        storedFile = std::move(f);
        Login();
        return true;
    }

    void Login() {
        HttpRequest request;
        std::string why;
        const std::string api = ApiUrl();
        const std::string password = AccountPassword(services, *self.account());
        // The address is tested ahead of building the request because it has its own message; what
        // can then be missing is the consumer's key or secret, which is reported by the setting's
        // name.
        if (api.empty())
            return FailLater(DbxAction::kLogin,
                             CSMakeError(kCSErrorConnectionFailed,
                                         "No service address is set for Dropbox accounts."));
        if (!loginRequestWithUsername(self.account()->username, password, *services.scheduler,
                                      *services.defaults, &request, &why))
            return FailLater(DbxAction::kLogin, DbxMissingSettingError(why));
        HttpFetcher::Callbacks cb;
        cb.done = [this](const HttpResponse& r) {
            action = DbxAction::kNone;
            DropboxToken t;
            StoreErrorPtr error = DbxReadLogin(r, &t);
            if (error) {
                if (!r.ok())
                    ConsoleLog("%s Dropbox: the login failed (status %d)", kLogFailureTag,
                               r.status);
                return EndStored(error, false);
            }
            // The answer came after a cancel: the token is dropped, and the stored operation ends
            // as cancelled instead of starting.
            if (self.cancelled())
                return EndStored(nullptr, true);
            token = t;
            // The stored operation is left in place until this step runs, so a cancel in between
            // can still end it. The step then clears it before running it, or a later cancel would
            // end the same operation a second time.
            steps.Schedule([this] {
                const DbxOp op = storedOp;
                CSFolderRef folder = std::move(storedFolder);
                CSFileRef f = std::move(storedFile);
                storedOp = DbxOp::kNone;
                RunStored(op, folder, f);
            });
        };
        Send(DbxAction::kLogin, std::move(request), std::move(cb));
    }

    void RunStored(DbxOp op, const CSFolderRef& folder, const CSFileRef& f) {
        switch (op) {
        case DbxOp::kRefresh:
            return self.refresh();
        case DbxOp::kRefreshFolder:
            return self.refreshFolder(folder);
        case DbxOp::kUpload:
            return self.uploadFile(f);
        case DbxOp::kUpdate:
            return self.updateFile(f);
        case DbxOp::kDownload:
            return self.downloadFile(f);
        case DbxOp::kNone:
            return;
        }
    }

    /// Ends the deferred operation with its own callback.
    void EndStored(const StoreErrorPtr& error, bool cancelled) {
        // The stored state is taken out and cleared before the delegate is called. A delegate that
        // starts a new operation from its callback may store one here, and clearing afterwards
        // would lose it.
        const DbxOp op = storedOp;
        CSFileRef f = std::move(storedFile);
        storedOp = DbxOp::kNone;
        storedFolder.reset();
        CSDataProviderDelegate* d = delegate();
        if (d == nullptr)
            return;
        switch (op) {
        case DbxOp::kRefresh:
        case DbxOp::kRefreshFolder:
            queue.clear();
            return d->dataProviderRefreshed(self, error, cancelled);
        case DbxOp::kUpload:
            return d->dataProviderUploadedFile(self, f, error, cancelled);
        case DbxOp::kUpdate:
            return d->dataProviderUpdatedFile(self, f, error, cancelled);
        case DbxOp::kDownload:
            // The download callback has no flag for a cancel: one is told by a failure without an
            // error, here and in Cancel.
            return d->dataProviderDownloadedFile(self, f, false, cancelled ? nullptr : error);
        case DbxOp::kNone:
            return;
        }
    }

    // The walk.

    void EndWalk(const StoreErrorPtr& error, bool cancelled) {
        walking = false;
        steps.Cancel();
        queue.clear();
        listing = Listing();
        action = DbxAction::kNone;
        if (delegate() != nullptr)
            delegate()->dataProviderRefreshed(self, error, cancelled);
    }

    void ProcessNextFolder() {
        // An empty queue is the normal end of a walk and gives neither an error nor a cancel.
        if (queue.empty() || self.cancelled())
            return EndWalk(nullptr, self.cancelled());
        // New subfolders go in at the front and folders come out at the back, which makes the walk
        // breadth-first. If the root holds /a and /b, the queue is [/b, /a] and /a is listed; its
        // subfolder /a/x then goes in front, giving [/a/x, /b], and /b comes next.
        const std::string path = queue.back();
        queue.pop_back();
        const std::string api = ApiUrl();
        DropboxSigning signing;
        std::string why;
        if (api.empty() || !Signing(&signing, &why))
            return EndWalk(CSMakeError(kCSErrorConnectionFailed, "the service is not configured"),
                           false);
        HttpRequest request =
            DropboxRequest(DropboxMetadataUrl(api, DbxIsRootPath(path) ? "" : path, true), signing);
        HttpFetcher::Callbacks cb;
        cb.done = [this, path](const HttpResponse& r) { ListingDone(path, r); };
        Send(DbxAction::kGetMetaData, std::move(request), std::move(cb));
        if (delegate() != nullptr)
            delegate()->dataProviderRefreshingFolder(
                self, DbxIsRootPath(path) ? std::string("Root Folder") : DbxLastComponent(path));
    }

    // Stored folders are looked up by server path, which serves as their id. The root has no
    // stored folder, so no hash is kept or compared for it and a listing of it is reported in
    // full.
    CSFolderRef StoredFolder(const std::string& path) const {
        if (services.db == nullptr || DbxIsRootPath(path))
            return nullptr;
        return services.db->folderWithId(*self.account(), path);
    }

    /// The folder's items did not change: its stored children count as seen, and its stored
    /// subfolders are still walked (their own contents may have changed).
    void FolderUnchanged(const std::string& path, bool front) {
        if (const CSFolderRef stored = StoredFolder(path)) {
            for (const CSObjectRef& child : services.db->itemsWithQuery(
                     *self.account(), StoreQuery::ParentIs(stored->itemId))) {
                child->touched = false;
                if (!singleLevel && child->IsFolder()) {
                    // At the front the subfolders wait behind the folders already queued, as after
                    // a full listing. At the back they come next, last one first: with /b waiting,
                    // children /a/x and /a/y give [/b, /a/x, /a/y], and /a/y is listed before /b.
                    if (front)
                        queue.push_front(child->itemId);
                    else
                        queue.push_back(child->itemId);
                }
            }
        }
        steps.Schedule([this] { ProcessNextFolder(); });
    }

    void ListingDone(const std::string& path, const HttpResponse& r) {
        action = DbxAction::kNone;
        if (!r.ok()) {
            const int status = FailedStatus(r);
            if (status == 304)
                return FolderUnchanged(path, false);
            if (status == 406) {
                // Too many entries to list: nothing is known of the folder's items, so they
                // stay as stored rather than being swept away.
                ConsoleLog("%s Dropbox: the folder \"%s\" has too many entries to list; its "
                           "stored items are kept",
                           kLogFailureTag, RedactText(path).c_str());
                return FolderUnchanged(path, false);
            }
            if (status == 404)
                return EndWalk(RequestError(kCSErrorItemNoLongerOnServer, r), false);
            return EndWalk(RequestError(kCSErrorConnectionFailed, r), false);
        }
        DropboxMetadata meta;
        std::string why;
        if (!ReadDropboxMetadata(r.body, &meta, &why)) {
            auto native = std::make_shared<StoreError>();
            native->domain = "JSONErrorDomain";
            native->description = why;
            return EndWalk(CSMakeError(kCSErrorUnreadableReply,
                                       "the listing cannot be read: " + why, native),
                           false);
        }
        // In a full walk a deleted folder is passed over and the walk goes on with the next. When
        // it is the one folder that was asked for, the caller must learn that it is gone, so the
        // refresh ends with an error.
        if (meta.isDeleted) {
            if (singleLevel)
                return EndWalk(CSMakeError(kCSErrorItemNoLongerOnServer,
                                           "the folder was deleted on the server"),
                               false);
            steps.Schedule([this] { ProcessNextFolder(); });
            return;
        }
        // An equal hash means that the folder's entries were all reported in an earlier walk and
        // have not changed, so reporting them again is skipped. An empty hash in the answer proves
        // nothing and leads to a full report.
        if (const CSFolderRef stored = StoredFolder(path); stored && !meta.hash.empty()) {
            const PropertyValue known = stored->attributeForKey(kCSDropboxFolderHashKey);
            if (known.IsString() && known.AsString() == meta.hash)
                return FolderUnchanged(path, true);
        }
        // Both spellings of the root become an empty path here, since ProcessNextBatch tests for
        // an empty path to tell that entries have no parent.
        listing = Listing{DbxIsRootPath(path) ? std::string() : path, std::move(meta.contents), 0,
                          meta.hash};
        steps.Schedule([this] { ProcessNextBatch(); });
    }

    void ProcessNextBatch() {
        // Saving at the start of a step stores what the previous batch reported before more is
        // added. A failed save ends the walk with its error.
        if (services.save) {
            if (StoreErrorPtr error = services.save())
                return EndWalk(error, false);
        }
        Listing& l = listing;
        // The hash is set only after the last entry was reported. Were it set earlier, a walk cut
        // short would leave a matching hash, and the next refresh would skip the entries that were
        // never reported.
        if (l.offset >= l.entries.size()) {
            if (const CSFolderRef stored = StoredFolder(l.path); stored && !l.hash.empty())
                stored->setAttribute(kCSDropboxFolderHashKey, l.hash);
            listing = Listing();
            steps.Schedule([this] { ProcessNextFolder(); });
            return;
        }
        // With 250 entries, three steps stop at offsets 100, 200 and 250, and a fourth finds
        // nothing left and finishes the folder. Returning to the scheduler between batches lets
        // other work, a cancel included, come in.
        const size_t end = std::min(l.entries.size(), l.offset + kDropboxItemsPerStep);
        for (; l.offset < end; ++l.offset) {
            const DropboxEntry& e = l.entries[l.offset];
            CSItemDescription d;
            d[kCSObjectIdKey] = PropertyValue(e.path);
            d[kCSObjectNameKey] = PropertyValue(DbxLastComponent(e.path));
            // A date that cannot be read leaves the key out of the description, so no made-up date
            // is passed on.
            if (const auto when = DropboxDate(e.modified))
                d[kCSObjectModifiedDateKey] = PropertyValue::Date(
                    double(std::chrono::duration_cast<std::chrono::seconds>(
                               when->time_since_epoch())
                               .count()));
            d[kCSObjectSizeKey] = PropertyValue(int64_t(e.bytes));
            // Entries directly below the root carry no parent id.
            if (!l.path.empty())
                d[kCSObjectParentIdKey] = PropertyValue(l.path);
            d[kCSObjectPermissionsKey] = PropertyValue(int64_t(2));
            StoreErrorPtr error;
            bool goOn = true;
            if (delegate() != nullptr) {
                if (e.isDir) {
                    if (!singleLevel)
                        queue.push_front(e.path);
                    goOn = delegate()->dataProviderDetectedFolder(self, d, &error);
                } else {
                    goOn = delegate()->dataProviderDetectedFile(self, d, &error);
                }
            }
            // This calls the base class on purpose. The provider's own cancel() would also run
            // Impl::Cancel, which ends the walk and reports it, and the check below would then
            // report it again.
            if (!goOn)
                self.CSDataProvider::cancel();
            // EndWalk empties the listing that `l` and `e` refer to, so the loop must be left at
            // once.
            if (error || self.cancelled())
                return EndWalk(error, self.cancelled());
        }
        steps.Schedule([this] { ProcessNextBatch(); });
    }

    // Files.

    /// The file's path below the account's cache folder, beginning with "/".
    std::string ServerPathForFile(const CSFile& f) const {
        if (!services.cachePath || !services.accountFolder)
            return {};
        const std::string path = services.cachePath(f);
        std::string base = services.accountFolder();
        while (!base.empty() && base.back() == '/')
            base.pop_back();
        // The prefix must end at a slash. With the base "/cache/acct", the path
        // "/cache/acct/docs/a.txt" gives "/docs/a.txt", while "/cache/acct2/a.txt" is refused
        // because a "2" follows the base. A refusal is an empty string, which SendFile reports as
        // an unreadable copy.
        if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0 ||
            path[base.size()] != '/')
            return {};
        return path.substr(base.size());
    }

    // Sends a new or changed file and goes on to ReadFileMetaData once the service has taken it.
    // The target is the path to write to: uploads derive it from the cache path, updates use the
    // file's id.
    void SendFile(const CSFileRef& f, DbxAction kind, const std::string& target) {
        // Set before the first check, because a failure, even one found before sending, takes the
        // file for its callback from here.
        file = f;
        DropboxSigning signing;
        std::string why;
        const std::string content = ContentUrl();
        const std::string copy = services.cachePath ? services.cachePath(*f) : std::string();
        if (target.empty() || !CSCachedCopyReadable(copy, nullptr))
            return FailLater(kind, CSUnreadableCopyError(f->name));
        if (content.empty() || !Signing(&signing, &why))
            return FailLater(kind, CSMakeError(kCSErrorConnectionFailed,
                                               "the service is not configured"));
        // The body streams from the cached copy: memory holds a buffer, not the file.
        HttpRequest request = DropboxUploadFileRequest(content, target, DbxLastComponent(copy),
                                                       copy, signing, kind == DbxAction::kUpload);
        HttpFetcher::Callbacks cb;
        cb.sent = [this](uint64_t sent, uint64_t total) {
            if (delegate() != nullptr && file)
                delegate()->dataProviderUploaded(self, sent, total, file);
        };
        cb.done = [this, kind, target](const HttpResponse& r) {
            action = DbxAction::kNone;
            // This is tested ahead of the status because the fault lies in the local copy and not
            // in the service's answer.
            if (r.failure == HttpFailure::kBodyUnreadable)
                return Failed(kind, CSUnreadableCopyError(file->name));
            // A new file refused because one is at its path already: a clash, which the store
            // settles by sending the device's file under another name.
            const int status = FailedStatus(r);
            if (kind == DbxAction::kUpload && (status == 409 || status == 412))
                return Failed(kind, RequestError(kCSErrorServerVersionChanged, r));
            if (!r.ok())
                return Failed(kind, RequestError(kCSErrorConnectionFailed, r));
            if (kind == DbxAction::kUpload) {
                // A service that keeps both files under other names says where it put this
                // one: that is its id, never the path of the file it kept.
                DropboxMetadata stored;
                std::string why;
                // The id is set before the metadata read, which asks for the file by it, and saved
                // at once, so it is kept even if that read fails or is cancelled. If the answer
                // cannot be read or names no path, the path asked for is used.
                file->itemId = ReadDropboxMetadata(r.body, &stored, &why) && !stored.path.empty()
                                   ? stored.path
                                   : target;
                if (services.save)
                    (void)services.save();
            }
            ReadFileMetaData(kind);
        };
        Send(kind, std::move(request), std::move(cb));
    }

    void ReadFileMetaData(DbxAction kind) {
        subAction = kind;
        DropboxSigning signing;
        std::string why;
        const std::string api = ApiUrl();
        // The file is already on the server, so a setting that is missing now costs only the new
        // date and is not reported as a failure.
        if (api.empty() || !Signing(&signing, &why))
            return Succeeded(kind);
        HttpRequest request = DropboxRequest(DropboxMetadataUrl(api, file->itemId, false), signing);
        HttpFetcher::Callbacks cb;
        cb.done = [this, kind](const HttpResponse& r) {
            action = DbxAction::kNone;
            DropboxMetadata meta;
            std::string why2;
            if (r.ok() && ReadDropboxMetadata(r.body, &meta, &why2)) {
                // The server's date replaces the local one only if it can be read; otherwise the
                // file keeps the date it had.
                if (const auto when = DropboxDate(meta.modified)) {
                    file->modifiedDate = *when;
                    if (services.save)
                        (void)services.save();
                }
            }
            // The file was sent whatever this read answers.
            Succeeded(kind);
        };
        Send(DbxAction::kFileMetaData, std::move(request), std::move(cb));
    }

    void Succeeded(DbxAction kind) {
        action = DbxAction::kNone;
        // The file is moved out before the callback, so a delegate that starts the next transfer
        // from inside it does not have the new file cleared afterwards.
        CSFileRef f = std::move(file);
        if (delegate() == nullptr)
            return;
        if (kind == DbxAction::kUpload)
            delegate()->dataProviderUploadedFile(self, f, nullptr, false);
        else
            delegate()->dataProviderUpdatedFile(self, f, nullptr, false);
    }

    /// A failed request of `a`, reported by its action.
    void Failed(DbxAction a, const StoreErrorPtr& error) {
        action = DbxAction::kNone;
        CSFileRef f = std::move(file);
        CSDataProviderDelegate* d = delegate();
        switch (a) {
        case DbxAction::kLogin:
            // After a failed login `f` is null, since the file of a waiting operation is held in
            // storedFile, and EndStored picks the callback.
            return EndStored(error, false);
        case DbxAction::kUpload:
            if (d != nullptr)
                d->dataProviderUploadedFile(self, f, error, false);
            return;
        case DbxAction::kUpdate:
            if (d != nullptr)
                d->dataProviderUpdatedFile(self, f, error, false);
            return;
        case DbxAction::kDownload:
            if (d != nullptr)
                d->dataProviderDownloadedFile(self, f, false, error);
            return;
        case DbxAction::kGetMetaData:
            return EndWalk(error, false);
        case DbxAction::kFileMetaData:
        case DbxAction::kNone:
            return;
        }
    }

    void Download(const CSFileRef& f) {
        file = f;
        DropboxSigning signing;
        std::string why;
        const std::string content = ContentUrl();
        if (content.empty() || !Signing(&signing, &why))
            return FailLater(DbxAction::kDownload, CSMakeError(kCSErrorConnectionFailed,
                                                            "the service is not configured"));
        HttpRequest request = DropboxRequest(DropboxFilesUrl(content, f->itemId), signing);
        request.download = true;
        HttpFetcher::Callbacks cb;
        // The total given by the fetcher is ignored, and progress is measured against the size
        // stored for the file.
        cb.received = [this](uint64_t got, uint64_t) {
            if (delegate() != nullptr && file)
                delegate()->dataProviderDownloaded(self, got, file->size, file);
        };
        // False from the delegate is passed back to the fetcher as a refusal of the data. Without
        // a delegate the data is accepted and dropped.
        cb.data = [this](const char* data, size_t size) {
            return delegate() == nullptr ||
                   delegate()->dataProviderReceivedData(self, file, std::string_view(data, size));
        };
        cb.done = [this](const HttpResponse& r) {
            action = DbxAction::kNone;
            CSFileRef done = std::move(file);
            CSDataProviderDelegate* d = delegate();
            if (d == nullptr)
                return;
            // Tested before the general failure check, so that a failed write is not reported as a
            // lost connection. It is passed on without an error, in the same form as a cancelled
            // download.
            if (r.failure == HttpFailure::kWriteFailed)
                return d->dataProviderDownloadedFile(self, done, false, nullptr);
            if (!r.ok())
                return d->dataProviderDownloadedFile(
                    self, done, false,
                    RequestError(FailedStatus(r) == 404 ? kCSErrorItemNoLongerOnServer
                                                        : kCSErrorConnectionFailed,
                                 r));
            // By now the delegate has already been given the data, so the success flag is what
            // tells it whether to keep it. An answer of the wrong type, such as an error page in
            // place of an image, is treated as a missing file.
            if (!DownloadTypeAccepted(r.Header("Content-Type"),
                                      MimeTypeOfName(services.files, done->name)))
                return d->dataProviderDownloadedFile(
                    self, done, false,
                    CSMakeError(kCSErrorItemNoLongerOnServer,
                                "the server answered with content of another type"));
            d->dataProviderDownloadedFile(self, done, true, nullptr);
        };
        Send(DbxAction::kDownload, std::move(request), std::move(cb));
    }

    void Cancel() {
        // Pending steps are dropped first, so none can carry on with an operation that is about to
        // be reported as ended. This also drops a failure waiting in FailLater, whose action is
        // then reported below as cancelled.
        steps.Cancel();
        const DbxAction a = action;
        action = DbxAction::kNone;
        if (a == DbxAction::kNone) {
            // Between steps: the operation waiting for its turn ends at once.
            if (storedOp != DbxOp::kNone)
                EndStored(nullptr, true);
            else if (walking)
                EndWalk(nullptr, true);
            return;
        }
        // The request is stopped before the delegate is told, since the delegate may start another
        // one from its callback on this same fetcher.
        fetcher.Stop();
        CSFileRef f = std::move(file);
        CSDataProviderDelegate* d = delegate();
        switch (a) {
        case DbxAction::kLogin:
            return EndStored(nullptr, true);
        case DbxAction::kDownload:
            if (d != nullptr)
                d->dataProviderDownloadedFile(self, f, false, nullptr);
            return;
        case DbxAction::kUpdate:
            if (d != nullptr)
                d->dataProviderUpdatedFile(self, f, nullptr, true);
            return;
        case DbxAction::kUpload:
            if (d != nullptr)
                d->dataProviderUploadedFile(self, f, nullptr, true);
            return;
        case DbxAction::kGetMetaData:
            return EndWalk(nullptr, true);
        case DbxAction::kFileMetaData:
            // The file was sent; the store still hears that its send ended, as cancelled.
            if (d != nullptr && subAction == DbxAction::kUpload)
                d->dataProviderUploadedFile(self, f, nullptr, true);
            else if (d != nullptr)
                d->dataProviderUpdatedFile(self, f, nullptr, true);
            return;
        case DbxAction::kNone:
            return;
        }
    }
};

CSDataProviderDropbox::CSDataProviderDropbox(const CSAccountRef& account,
                                             const CloudProviderServices& services)
    : CSDataProvider(account), m_impl(std::make_unique<Impl>(*this, services)) {}

// Stops the request and the steps while Impl still exists, as both hold pointers into it. Nothing
// is reported, so an operation still running gets no callback.
CSDataProviderDropbox::~CSDataProviderDropbox() {
    m_impl->fetcher.Stop();
    m_impl->steps.Cancel();
}

void CSDataProviderDropbox::refresh() {
    beginOperation();
    m_impl->singleLevel = false;
    if (m_impl->NeedsLogin(DbxOp::kRefresh, nullptr, nullptr))
        return;
    // Set after the login check and not before, because until the login is done the stored
    // operation is what a cancel has to end.
    m_impl->walking = true;
    m_impl->queue.push_back("");
    m_impl->steps.Schedule([this] { m_impl->ProcessNextFolder(); });
}

void CSDataProviderDropbox::refreshFolder(const CSFolderRef& folder) {
    beginOperation();
    m_impl->singleLevel = true;
    if (m_impl->NeedsLogin(DbxOp::kRefreshFolder, folder, nullptr))
        return;
    m_impl->walking = true;
    // A null folder stands for the root, whose own entries are then listed without going into its
    // subfolders.
    m_impl->queue.push_back(folder ? folder->itemId : std::string());
    m_impl->steps.Schedule([this] { m_impl->ProcessNextFolder(); });
}

void CSDataProviderDropbox::uploadFile(const CSFileRef& file) {
    beginOperation();
    if (m_impl->NeedsLogin(DbxOp::kUpload, nullptr, file))
        return;
    m_impl->SendFile(file, DbxAction::kUpload, m_impl->ServerPathForFile(*file));
}

void CSDataProviderDropbox::updateFile(const CSFileRef& file) {
    beginOperation();
    if (m_impl->NeedsLogin(DbxOp::kUpdate, nullptr, file))
        return;
    m_impl->SendFile(file, DbxAction::kUpdate, file->itemId);
}

void CSDataProviderDropbox::downloadFile(const CSFileRef& file) {
    beginOperation();
    if (m_impl->NeedsLogin(DbxOp::kDownload, nullptr, file))
        return;
    m_impl->Download(file);
}

void CSDataProviderDropbox::cancel() {
    CSDataProvider::cancel();
    m_impl->Cancel();
}

bool CSDataProviderDropbox::loginRequestWithUsername(const std::string& user,
                                                     const std::string& password,
                                                     const IScheduler& scheduler,
                                                     const IUserDefaults& defaults,
                                                     HttpRequest* request, std::string* why) {
    // The name and password are registered for redaction before anything here can fail, so
    // messages written later are covered even if no request is built.
    Redaction::Shared().AddCredential(user, password);
    const std::string api = Setting(&defaults, kCSDropboxAPIURL);
    if (api.empty()) {
        RequiredSetting(&defaults, kCSDropboxAPIURL, false);
        *why = kCSDropboxAPIURL;
        return false;
    }
    DropboxSigning signing;
    if (!DbxConsumerSigning(&defaults, &scheduler, &signing, why))
        return false;
    *request = DropboxLoginRequest(api, user, password, signing);
    return true;
}

std::unique_ptr<CSLoginCheck> CSDataProviderDropbox::checkLogin(const std::string& user,
                                                                const std::string& password,
                                                                IScheduler& scheduler,
                                                                const IUserDefaults& defaults,
                                                                CSLoginCheck::Done done) {
    auto check = std::make_unique<RequestCheck>(scheduler, defaults, std::move(done));
    HttpRequest request;
    std::string why;
    if (!loginRequestWithUsername(user, password, scheduler, defaults, &request, &why)) {
        // The check object is returned even when no request could be built, with the failure
        // already handed to it, so the caller deals with one kind of result.
        check->Fail(why == kCSDropboxAPIURL
                        ? CSMakeError(kCSErrorConnectionFailed,
                                      "No service address is set for Dropbox accounts.")
                        : DbxMissingSettingError(why));
        return check;
    }
    check->Start(std::move(request), [](const HttpResponse& r) {
        DropboxToken token;
        StoreErrorPtr error = DbxReadLogin(r, &token);
        // A refused login is the user's to mend: said as such, not as a lost connection.
        const int status = FailedStatus(r);
        // Only an attempt that already failed is reworded: a 401 or 403 becomes an authentication
        // error that keeps the underlying one, and other failures pass through unchanged.
        if (error && (status == 401 || status == 403))
            return CSMakeError(kCSErrorAuthenticationFailed, "the login was refused",
                               error->underlying);
        return error;
    });
    return check;
}
