/*
 * Runs a file service account as a chain of asynchronous requests, one in flight at a time, and
 * reports to a delegate. An operation first passes NeedsLogin, which without a token puts it
 * aside, logs in and starts it again. A refresh asks for the user resource, then works through a
 * queue of collections, fetching each one's description and, where wanted, its pages of contents.
 * An upload creates an empty file and then runs as an update, which sends the content and reads
 * back the server's time. The kind of the request in flight tells Cancel and Failed which report
 * ends the operation.
 */
#include "sync/cloud/providers/sugarsync-provider.h"

#include <algorithm>
#include <deque>

#include "appbase/console-log.h"
#include "appbase/user-defaults.h"
#include "sync/cloud/providers/cloud-provider-support.h"
#include "sync/cloud/providers/sugarsync-models.h"
#include "sync/cloud/providers/sugarsync-refs.h"
#include "sync/net/redaction.h"
#include "sync/net/service-settings.h"

using namespace cloudprov;

namespace {

// Names the request in flight; kNone means that the provider is idle or waiting for a scheduled
// step. The done callbacks reset it before they go on, and Cancel relies on that to tell the two
// situations apart.
enum class SsKind {
    kNone,
    kLogin,
    kUserInfo,
    kWorkspaces,
    kCollectionInfo,
    kCollectionContent,
    kCreateFileOnServer,
    kUpdate,
    kFileInfo,
    kDownload,
};
// The operation put aside while a login runs, so that it can be started again or reported as
// failed in its own terms.
enum class SsOp { kNone, kRefresh, kRefreshFolder, kUpload, kUpdate, kDownload };

/// Text as XML character data: the five predefined entities for their characters.
std::string SsXmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the source characters, so the ampersands of the entities written here are not
    // escaped a second time.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string SsApiUrl(const IUserDefaults* defaults) {
    std::string url = Setting(defaults, kCSSugarSyncAPIURL);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

/// The authorization body; the values escaped for XML.
std::string SsAuthBody(const std::string& user, const std::string& password,
                       const std::string& keyId, const std::string& privateKey) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?> \n<authRequest> \n<username>" +
           SsXmlEscape(user) + "</username> \n<password>" + SsXmlEscape(password) +
           "</password> \n<accessKeyId>" + SsXmlEscape(keyId) +
           "</accessKeyId> \n<privateAccessKey>" + SsXmlEscape(privateKey) +
           "</privateAccessKey> \n</authRequest>";
}

// The key is the one loginFetcherWithUsername reports. A missing address counts as a connection
// failure and a missing application key as an authentication failure, so a user is not told that
// the password is wrong when there is no server to ask.
StoreErrorPtr SsMissingSetting(const std::string& key) {
    return CSMakeError(key == kCSSugarSyncAPIURL ? kCSErrorConnectionFailed
                                                 : kCSErrorAuthenticationFailed,
                       key == kCSSugarSyncAPIURL
                           ? std::string("No service address is set for SugarSync accounts.")
                           : std::string("No application key is set for SugarSync accounts."));
}

/// The token of a login reply, or the error.
StoreErrorPtr SsReadLogin(const HttpResponse& r, std::string* token) {
    // Status 403 is the one answer taken as wrong credentials; other failures are reported as
    // connection trouble.
    if (!r.ok())
        return RequestError(FailedStatus(r) == 403 ? kCSErrorAuthenticationFailed
                                                   : kCSErrorConnectionFailed,
                            r);
    *token = r.Header("Location");
    if (token->empty())
        return CSMakeError(kCSErrorUnreadableReply, "the login reply carries no token");
    // Registered before the token is used in a request, so that log text passed through the
    // redaction can have it removed.
    Redaction::Shared().AddSecret(*token);
    return nullptr;
}

double SsSeconds(const SSDate& when) {
    // The cast drops the fraction: 12.9 seconds after the epoch gives 12.
    return double(std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count());
}

} // namespace

// Holds the state of the one operation that runs at a time. Its callbacks capture a plain pointer
// to it, so the fetcher and the scheduled steps have to be stopped before it is destroyed.
struct CSDataProviderSugarSync::Impl {
    CSDataProviderSugarSync& self;
    CloudProviderServices services;
    HttpFetcher fetcher;
    Steps steps;
    SsKind kind = SsKind::kNone;
    // Empty until a login succeeds. Once it is set, NeedsLogin lets operations straight through.
    std::string authToken;
    SSUser userInfo;
    // These three are filled together by NeedsLogin and emptied when the operation is started
    // again or ended. storedFile is separate from file, which belongs to a request already made
    // for the file itself.
    SsOp storedOp = SsOp::kNone;
    CSFolderRef storedFolder;
    CSFileRef storedFile;
    CSFileRef file; ///< of the request in flight
    // The special folders' refs from the user resource. They are listed as top-level folders, so
    // they must be left out when they turn up again inside another collection.
    std::vector<std::string> foldersToAvoid;
    // The refs still to visit and, at the same index of the second queue, the parent of each (""
    // for the top level). Both must be pushed and popped together.
    std::deque<std::string> folderQueue;
    std::deque<std::string> folderParents;
    // Set by refreshFolder and cleared by refresh: collections are described, but their contents
    // are not followed down.
    bool singleLevel = false;
    // True until the one folder named to refreshFolder has had its contents requested.
    // CollectionInfoFinished then clears it, which keeps the folder's children from being listed
    // in turn.
    bool processChildren = false;
    // True from the first request of a refresh to its report, so that Cancel can recognise a
    // refresh even between two requests.
    bool walking = false;
    /// Collections whose info was asked for in this walk: a ref met again is not listed twice.
    size_t collectionsListed = 0;

    Impl(CSDataProviderSugarSync& owner, const CloudProviderServices& s)
        : self(owner), services(s), steps(s.scheduler) {}

    CSDataProviderDelegate* delegate() const { return self.delegate(); }

    // Requests.

    /// Sends a request for `ref` with the token; a ref off the API host is refused unsent.
    void Get(SsKind k, const std::string& ref, std::function<void(const HttpResponse&)> done,
             std::string method = "GET", std::string body = {}, std::string type = {},
             std::string bodyFile = {}) {
        // Set before the ref is examined, so a refusal and a request on the wire are both ended
        // under the right kind.
        kind = k;
        const std::string api = SsApiUrl(services.defaults);
        // Refs come out of server replies and the request below carries the token in a header, so
        // the host is compared before the request is built.
        const std::optional<std::string> url = SugarSyncRequestUrl(ref, UrlAuthority(api));
        if (!url) {
            ConsoleLog("%s SugarSync: a reference off the service's host was not followed: %s",
                       kLogFailureTag, RedactText(ref).c_str());
            return FailLater(k, CSMakeError(kCSErrorUnreadableReply,
                                            "the service named an address off its host"));
        }
        HttpRequest request;
        request.method = std::move(method);
        request.url = *url;
        request.headers = {{"User-Agent", UserAgent()}, {"Authorization", authToken}};
        if (!type.empty())
            request.headers.emplace_back("Content-Type", type);
        request.body = std::move(body);
        request.bodyFile = std::move(bodyFile);
        request.download = k == SsKind::kDownload;
        HttpFetcher::Callbacks cb;
        cb.done = std::move(done);
        if (k == SsKind::kUpdate) {
            // The progress callbacks test file as well as the delegate, since the finishing paths
            // move it out.
            cb.sent = [this](uint64_t sent, uint64_t total) {
                if (delegate() != nullptr && file)
                    delegate()->dataProviderUploaded(self, sent, total, file);
            };
        }
        if (k == SsKind::kDownload) {
            // The expected total comes from the file's record; the fetcher's own figure is
            // ignored.
            cb.received = [this](uint64_t got, uint64_t) {
                if (delegate() != nullptr && file)
                    delegate()->dataProviderDownloaded(self, got, file->size, file);
            };
            // The delegate's answer goes back to the fetcher. With no delegate the data is
            // accepted and dropped.
            cb.data = [this](const char* data, size_t size) {
                return delegate() == nullptr || delegate()->dataProviderReceivedData(
                                                    self, file, std::string_view(data, size));
            };
        }
        if (services.defaults != nullptr)
            ServiceSettings(*services.defaults).Apply(fetcher);
        fetcher.Start(std::move(request), std::move(cb));
    }

    // Reports through a scheduled step, so the delegate is not called from inside the method that
    // started the operation. The kind stays set meanwhile, so a cancel that arrives first still
    // finds the operation and reports it once.
    void FailLater(SsKind k, StoreErrorPtr error) {
        kind = k;
        steps.Schedule([this, k, error] { Failed(k, error); });
    }

    // Login and the deferred operation.

    bool NeedsLogin(SsOp op, CSFolderRef folder, CSFileRef f) {
        if (!authToken.empty())
            return false;
        storedOp = op;
        storedFolder = std::move(folder);
        storedFile = std::move(f);
        HttpRequest request;
        std::string why;
        if (!loginFetcherWithUsername(self.account()->username,
                                      AccountPassword(services, *self.account()),
                                      *services.defaults, &request, &why)) {
            FailLater(SsKind::kLogin, SsMissingSetting(why));
            return true;
        }
        kind = SsKind::kLogin;
        if (services.defaults != nullptr)
            ServiceSettings(*services.defaults).Apply(fetcher);
        HttpFetcher::Callbacks cb;
        cb.done = [this](const HttpResponse& r) {
            kind = SsKind::kNone;
            std::string token;
            // A failed login ends the operation that asked for it, with that operation's own kind
            // of report.
            if (StoreErrorPtr error = SsReadLogin(r, &token))
                return EndStored(error, false);
            authToken = token;
            // The operation stays stored until this step runs, so a cancel in between still ends
            // it. It is then cleared before the restart, because Cancel would otherwise take the
            // running operation for one that is waiting.
            steps.Schedule([this] {
                const SsOp op = storedOp;
                CSFolderRef folder = std::move(storedFolder);
                CSFileRef stored = std::move(storedFile);
                storedOp = SsOp::kNone;
                RunStored(op, folder, stored);
            });
        };
        fetcher.Start(std::move(request), std::move(cb));
        return true;
    }

    void RunStored(SsOp op, const CSFolderRef& folder, const CSFileRef& f) {
        switch (op) {
        case SsOp::kRefresh:
            // Goes through the public method again. The token is set by now, so NeedsLogin returns
            // false and the operation's usual set-up runs.
            return self.refresh();
        case SsOp::kRefreshFolder:
            return self.refreshFolder(folder);
        case SsOp::kUpload:
            return self.uploadFile(f);
        case SsOp::kUpdate:
            return self.updateFile(f);
        case SsOp::kDownload:
            return self.downloadFile(f);
        case SsOp::kNone:
            return;
        }
    }

    void EndStored(const StoreErrorPtr& error, bool cancelled) {
        // The stored state is taken out before the delegate is called, so an operation started
        // from inside the report is not wiped afterwards.
        const SsOp op = storedOp;
        CSFileRef f = std::move(storedFile);
        storedOp = SsOp::kNone;
        storedFolder.reset();
        CSDataProviderDelegate* d = delegate();
        if (d == nullptr)
            return;
        switch (op) {
        case SsOp::kRefresh:
        case SsOp::kRefreshFolder:
            return d->dataProviderRefreshed(self, error, cancelled);
        case SsOp::kUpload:
            return d->dataProviderUploadedFile(self, f, error, cancelled);
        case SsOp::kUpdate:
            return d->dataProviderUpdatedFile(self, f, error, cancelled);
        case SsOp::kDownload:
            // The download report has no cancelled flag of its own: a cancelled one is a failure
            // without an error.
            return d->dataProviderDownloadedFile(self, f, false, cancelled ? nullptr : error);
        case SsOp::kNone:
            return;
        }
    }

    // The walk.

    void EndWalk(const StoreErrorPtr& error, bool cancelled) {
        walking = false;
        steps.Cancel();
        folderQueue.clear();
        folderParents.clear();
        kind = SsKind::kNone;
        if (delegate() != nullptr)
            delegate()->dataProviderRefreshed(self, error, cancelled);
    }

    void QueryUserInfo() {
        // The queues are not cleared here, because refreshFolder has already put its folder in.
        walking = true;
        collectionsListed = 0;
        Get(SsKind::kUserInfo, SsApiUrl(services.defaults) + "/user",
            [this](const HttpResponse& r) {
                kind = SsKind::kNone;
                if (!r.ok())
                    return EndWalk(RequestError(kCSErrorConnectionFailed, r), false);
                UserInfoFinished(r.body);
            });
    }

    void UserInfoFinished(const std::string& data) {
        userInfo = SSUser::userWithUTF8Data(data);
        // Needed for a single folder too: its listing leaves out the special folders, and their
        // refs are known only from this reply. That is why refreshFolder also begins with the user
        // resource.
        foldersToAvoid.clear();
        for (const std::string* ref : {&userInfo.magicBriefcase, &userInfo.mobilePhotos,
                                       &userInfo.deletedItems, &userInfo.webArchive}) {
            if (!ref->empty())
                foldersToAvoid.push_back(*ref);
        }
        // The queue already holds the one folder asked for, so the top-level folders and
        // workspaces are not added.
        if (singleLevel && processChildren) {
            steps.Schedule([this] { ProcessNextFolder(); });
            return;
        }
        for (const std::string& ref : foldersToAvoid) {
            folderQueue.push_back(ref);
            folderParents.push_back(std::string());
        }
        if (userInfo.workspaces.empty())
            return EndWalk(CSMakeError(kCSErrorUnreadableReply,
                                       "the user resource names no workspaces"),
                           false);
        Get(SsKind::kWorkspaces, userInfo.workspaces, [this](const HttpResponse& r) {
            kind = SsKind::kNone;
            if (!r.ok())
                return EndWalk(RequestError(kCSErrorConnectionFailed, r), false);
            const SSCollectionContents page = SSCollectionContents::collectionContentsWithUTF8Data(r.body);
            for (const auto& entry : page.contents) {
                if (const auto* c = std::get_if<SSCollection>(&entry)) {
                    // Workspaces go in behind the special folders with no parent, which marks them
                    // as top level.
                    folderQueue.push_back(c->ref);
                    folderParents.push_back(std::string());
                } else {
                    ConsoleLog("%s SugarSync: Unexpected non-collection in workspaces feed",
                               kLogFailureTag);
                }
            }
            steps.Schedule([this] { ProcessNextFolder(); });
        });
    }

    void ProcessNextFolder() {
        if (folderQueue.empty() || self.cancelled())
            return EndWalk(nullptr, self.cancelled());
        // Taken from the back, while children are pushed at the front, so the walk goes level by
        // level. With A, B queued, B is visited first; its child C goes in front, giving C, A, and
        // A comes before C. A folder is thus reported before its children.
        const std::string ref = folderQueue.back();
        const std::string parent = folderParents.back();
        folderQueue.pop_back();
        folderParents.pop_back();
        // Every collection is a request: a service naming more than any account holds is
        // not followed on.
        if (++collectionsListed > 1'000'000)
            return EndWalk(CSMakeError(kCSErrorUnreadableReply, "too many collections"), false);
        // The ref and parent are captured by value, as their queue entries are gone by the time
        // the reply comes.
        Get(SsKind::kCollectionInfo, ref, [this, ref, parent](const HttpResponse& r) {
            kind = SsKind::kNone;
            if (!r.ok())
                return EndWalk(RequestError(kCSErrorConnectionFailed, r), false);
            CollectionInfoFinished(ref, r.body, parent);
        });
    }

    void CollectionInfoFinished(const std::string& ref, const std::string& data,
                                const std::string& parent) {
        const SSCollection c = SSCollection::collectionWithUTF8Data(data);
        // Left out entirely: it is not reported, and its contents are not requested.
        if (c.name == "Recycle Bin") {
            steps.Schedule([this] { ProcessNextFolder(); });
            return;
        }
        CSItemDescription d;
        d[kCSObjectNameKey] = PropertyValue(c.name);
        // The description has no modification time, so the creation time stands in for it; without
        // one the key is absent.
        if (c.creationDate)
            d[kCSObjectModifiedDateKey] = PropertyValue::Date(SsSeconds(*c.creationDate));
        d[kCSObjectIdKey] = PropertyValue(ref);
        if (!parent.empty())
            d[kCSObjectParentIdKey] = PropertyValue(parent);
        d[kCSObjectPermissionsKey] = PropertyValue(int64_t(1));
        PropertyValue::Dict attributes;
        // The type is also 0 when the reply names neither kind, so the icon depends on that
        // default as well as on the name.
        if (c.type == 0 && c.name != "Web" && c.name != "Web Archive")
            attributes[kCSObjectIconNameOverrideKey] = PropertyValue(std::string("computer.png"));
        if (parent.empty())
            attributes[kCSFolderAdditionalFolderPathString] =
                PropertyValue(SugarSyncFolderPathString(ref));
        if (!attributes.empty())
            d[kCSObjectExtendedAttributesKey] = PropertyValue(std::move(attributes));
        // True for every collection of a full refresh and for the named folder of refreshFolder.
        // It is false for that folder's children, and for the top-level folders when no folder was
        // named: those are reported without being opened.
        const bool listContents = processChildren || !singleLevel;
        if (listContents && delegate() != nullptr)
            delegate()->dataProviderRefreshingFolder(self, c.name);
        StoreErrorPtr error;
        bool goOn = true;
        if (delegate() != nullptr)
            goOn = delegate()->dataProviderDetectedFolder(self, d, &error);
        if (!error && services.db != nullptr) {
            // The lookup follows the delegate's call and does nothing when the database has no
            // folder under this ref.
            if (const CSFolderRef stored = services.db->folderWithId(*self.account(), ref))
                stored->setAttribute(kCSFolderCannotBeSavedToKey,
                                     std::string(c.type == 0 ? "YES" : "NO"));
        }
        if (error)
            return EndWalk(error, false);
        if (!goOn) {
            // Calls the base version on purpose. The override would also run Impl::Cancel, which
            // finds walking still set and ends the refresh, and the line below would then report
            // it a second time.
            self.CSDataProvider::cancel();
            return EndWalk(nullptr, true);
        }
        if (listContents) {
            // Cleared before the children are queued, so in a single-level refresh this is the
            // last collection whose contents are asked for.
            processChildren = false;
            if (c.contents.empty())
                return EndWalk(CSMakeError(kCSErrorUnreadableReply,
                                           "the collection names no contents"),
                               false);
            // The first page uses the contents address from the reply; later pages are built from
            // the ref. Starting with -1 lets a first page that ends at 0 count as an advance.
            RequestContents(ref, c.contents + "?start=0&max=" + std::to_string(kSugarSyncPageSize),
                            -1);
        } else {
            steps.Schedule([this] { ProcessNextFolder(); });
        }
    }

    /// One page of the collection's contents; `lastEnd` is the previous page's end (-1 first).
    void RequestContents(const std::string& ref, const std::string& url, int64_t lastEnd) {
        Get(SsKind::kCollectionContent, url, [this, ref, lastEnd](const HttpResponse& r) {
            kind = SsKind::kNone;
            if (!r.ok())
                return EndWalk(RequestError(kCSErrorConnectionFailed, r), false);
            ContentsFinished(ref, r.body, lastEnd);
        });
    }

    // Reports files as they are read, but puts collections in the queue, to be described when
    // their turn comes. The next page, if there is one, is requested before another collection is
    // taken.
    void ContentsFinished(const std::string& ref, const std::string& data, int64_t lastEnd) {
        const SSCollectionContents page = SSCollectionContents::collectionContentsWithUTF8Data(data);
        for (const auto& entry : page.contents) {
            StoreErrorPtr error;
            if (const auto* f = std::get_if<SSFile>(&entry)) {
                CSItemDescription d;
                d[kCSObjectNameKey] = PropertyValue(f->name);
                d[kCSObjectSizeKey] = PropertyValue(f->size);
                d[kCSObjectParentIdKey] = PropertyValue(ref);
                double when = 0;
                if (f->lastModified) {
                    when = SsSeconds(*f->lastModified);
                } else {
                    // An undated file gets the present time, or 0 without a scheduler, so the
                    // description has a date in either case.
                    when = services.scheduler != nullptr ? services.scheduler->WallClock() : 0.0;
                    ConsoleLog("File \"%s\" at %s missing mod date", f->name.c_str(),
                               RedactText(f->ref).c_str());
                }
                d[kCSObjectModifiedDateKey] = PropertyValue::Date(when);
                d[kCSObjectIdKey] = PropertyValue(f->ref);
                d[kCSObjectPermissionsKey] = PropertyValue(int64_t(1));
                if (delegate() != nullptr)
                    (void)delegate()->dataProviderDetectedFile(self, d, &error);
            } else if (const auto* c = std::get_if<SSCollection>(&entry)) {
                const bool special = std::find(foldersToAvoid.begin(), foldersToAvoid.end(),
                                               c->ref) != foldersToAvoid.end();
                if (!special && !c->ref.empty()) {
                    // The collection being listed becomes the parent. Front insertion puts the
                    // children behind what is already waiting, since the walk takes from the back.
                    folderQueue.push_front(c->ref);
                    folderParents.push_front(ref);
                }
            }
            // Checked after each entry, so an error or a cancel from within the delegate stops the
            // page at once. The delegate's return value for a file plays no part.
            if (error || self.cancelled())
                return EndWalk(error, self.cancelled());
        }
        if (page.hasMore) {
            // A page that does not move on would be asked for again and again.
            if (int64_t(page.end) <= lastEnd || page.end < page.start)
                return EndWalk(CSMakeError(kCSErrorUnreadableReply,
                                           "a page of the listing does not advance"),
                               false);
            return RequestContents(ref,
                                   ref + "/contents?start=" + std::to_string(int64_t(page.end) + 1) +
                                       "&max=" + std::to_string(kSugarSyncPageSize),
                                   page.end);
        }
        steps.Schedule([this] { ProcessNextFolder(); });
    }

    // Files.

    void Create(const CSFileRef& f) {
        // Set before the checks, so that a scheduled failure can name the file.
        file = f;
        const std::string parent = f->parent ? f->parent->itemId : std::string();
        const std::string body =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <file> <displayName>" +
            SsXmlEscape(f->name) + "</displayName> <mediaType>" +
            SsXmlEscape(MimeTypeOfName(services.files, f->name)) + "</mediaType></file>";
        if (parent.empty())
            return FailLater(SsKind::kCreateFileOnServer,
                             CSMakeError(kCSErrorNoPermission,
                                         "files are kept in folders, not at the account's top"));
        Get(
            SsKind::kCreateFileOnServer, parent,
            [this](const HttpResponse& r) {
                kind = SsKind::kNone;
                if (!r.ok())
                    return Failed(SsKind::kCreateFileOnServer,
                                  RequestError(kCSErrorConnectionFailed, r));
                std::string location = r.Header("Location");
                if (location.empty())
                    return Failed(SsKind::kCreateFileOnServer,
                                  CSMakeError(kCSErrorUnreadableReply,
                                              "the new file's address is missing"));
                for (size_t at = location.find("http://"); at != std::string::npos;
                     at = location.find("http://", at + 8))
                    location.replace(at, 7, "https://");
                // The new id is saved before the content is sent, so if that second half fails the
                // record already points at the file on the server.
                file->itemId = location;
                file->neverBeenSynced = false;
                if (services.save)
                    (void)services.save();
                // A copy goes into the step and file stays set: a cancel before the step runs
                // finds it there and reports the upload as cancelled.
                CSFileRef sent = file;
                steps.Schedule([this, sent] { self.updateFile(sent); });
            },
            "POST", body, "application/xml");
    }

    void Update(const CSFileRef& f) {
        file = f;
        // Without a cachePath function the path is empty, and the readability test decides on
        // that.
        const std::string copy = services.cachePath ? services.cachePath(*f) : std::string();
        if (!CSCachedCopyReadable(copy, nullptr))
            return FailLater(SsKind::kUpdate, CSUnreadableCopyError(f->name));
        Get(
            SsKind::kUpdate, f->itemId + "/data",
            [this](const HttpResponse& r) {
                kind = SsKind::kNone;
                // Tested before the general failure, so a local copy that could not be read is not
                // reported as a connection error.
                if (r.failure == HttpFailure::kBodyUnreadable)
                    return Failed(SsKind::kUpdate, CSUnreadableCopyError(file->name));
                if (!r.ok())
                    return Failed(SsKind::kUpdate, RequestError(kCSErrorConnectionFailed, r));
                // The PUT's reply is not used for the time; the file resource is asked for it, so
                // that the record holds the server's clock and not the local one.
                Get(SsKind::kFileInfo, file->itemId, [this](const HttpResponse& info) {
                    kind = SsKind::kNone;
                    if (!info.ok())
                        return Failed(SsKind::kFileInfo,
                                      RequestError(kCSErrorConnectionFailed, info));
                    const SSFile read = SSFile::fileWithUTF8Data(info.body);
                    // Without a readable time the record keeps its old date, and the update still
                    // counts as done.
                    if (read.lastModified) {
                        file->modifiedDate = *read.lastModified;
                        if (services.save)
                            (void)services.save();
                    }
                    CSFileRef done = std::move(file);
                    if (delegate() != nullptr)
                        delegate()->dataProviderUpdatedFile(self, done, nullptr, false);
                });
            },
            // The body streams from the cached copy: memory holds a buffer, not the file.
            "PUT", {}, {}, copy);
    }

    void Download(const CSFileRef& f) {
        file = f;
        Get(SsKind::kDownload, f->itemId + "/data", [this](const HttpResponse& r) {
            kind = SsKind::kNone;
            // Moved out first, so the provider no longer holds the file when the delegate is
            // called and may start the next operation.
            CSFileRef done = std::move(file);
            CSDataProviderDelegate* d = delegate();
            if (d == nullptr)
                return;
            // Handled before the general failure: a failed write is reported as not downloaded,
            // with no service error attached.
            if (r.failure == HttpFailure::kWriteFailed)
                return d->dataProviderDownloadedFile(self, done, false, nullptr);
            if (!r.ok()) {
                const int status = FailedStatus(r);
                return d->dataProviderDownloadedFile(
                    self, done, false,
                    status == 400 || status == 404
                        ? CSMakeError(kCSErrorItemNoLongerOnServer, "the file is gone")
                        : RequestError(kCSErrorConnectionFailed, r));
            }
            d->dataProviderDownloadedFile(self, done, true, nullptr);
        });
    }

    /// A failed (or refused) request, reported by its kind.
    void Failed(SsKind k, const StoreErrorPtr& error) {
        // Kind and file are cleared before the report, as the delegate may begin another operation
        // from it.
        kind = SsKind::kNone;
        CSFileRef f = std::move(file);
        CSDataProviderDelegate* d = delegate();
        switch (k) {
        case SsKind::kLogin:
            // A login failure concerns the stored operation, whose file is in storedFile and not
            // in the one moved out above.
            return EndStored(error, false);
        case SsKind::kDownload:
            if (d != nullptr)
                d->dataProviderDownloadedFile(self, f, false, error);
            return;
        case SsKind::kUpdate:
        case SsKind::kFileInfo:
            if (d != nullptr)
                d->dataProviderUpdatedFile(self, f, error, false);
            return;
        case SsKind::kCreateFileOnServer:
            if (d != nullptr)
                d->dataProviderUploadedFile(self, f, error, false);
            return;
        case SsKind::kUserInfo:
        case SsKind::kWorkspaces:
        case SsKind::kCollectionInfo:
        case SsKind::kCollectionContent:
            return EndWalk(error, false);
        case SsKind::kNone:
            return;
        }
    }

    void Cancel() {
        // Scheduled steps go first, so that a pending failure or continuation does not report the
        // operation again. The kind is copied and cleared before the fetcher stops, and the copy
        // then selects the report.
        steps.Cancel();
        const SsKind k = kind;
        kind = SsKind::kNone;
        fetcher.Stop();
        CSFileRef f = std::move(file);
        CSDataProviderDelegate* d = delegate();
        switch (k) {
        case SsKind::kNone:
            // Between steps: the operation waiting for its turn ends at once.
            if (storedOp != SsOp::kNone)
                EndStored(nullptr, true);
            else if (walking)
                EndWalk(nullptr, true);
            else if (f && d != nullptr)
                // A new file's content waiting to be sent: the upload ends as cancelled.
                d->dataProviderUploadedFile(self, f, nullptr, true);
            return;
        case SsKind::kLogin:
            return EndStored(nullptr, true);
        case SsKind::kDownload:
            // As for other cancelled downloads, a missing error stands for the cancel.
            if (d != nullptr)
                d->dataProviderDownloadedFile(self, f, false, nullptr);
            return;
        case SsKind::kUpdate:
        case SsKind::kFileInfo:
            if (d != nullptr)
                d->dataProviderUpdatedFile(self, f, nullptr, true);
            return;
        case SsKind::kCreateFileOnServer:
            if (d != nullptr)
                d->dataProviderUploadedFile(self, f, nullptr, true);
            return;
        case SsKind::kUserInfo:
        case SsKind::kWorkspaces:
        case SsKind::kCollectionInfo:
        case SsKind::kCollectionContent:
            return EndWalk(nullptr, true);
        }
    }
};

CSDataProviderSugarSync::CSDataProviderSugarSync(const CSAccountRef& account,
                                                 const CloudProviderServices& services)
    : CSDataProvider(account), m_impl(std::make_unique<Impl>(*this, services)) {}

CSDataProviderSugarSync::~CSDataProviderSugarSync() {
    // Ends the request and the pending steps without a report; their callbacks point into the
    // state about to be destroyed.
    m_impl->fetcher.Stop();
    m_impl->steps.Cancel();
}

void CSDataProviderSugarSync::refresh() {
    beginOperation();
    // Set before the login check, though the restart after a login comes through here again and
    // sets it anew.
    m_impl->singleLevel = false;
    if (m_impl->NeedsLogin(SsOp::kRefresh, nullptr, nullptr))
        return;
    m_impl->QueryUserInfo();
}

void CSDataProviderSugarSync::refreshFolder(const CSFolderRef& folder) {
    beginOperation();
    m_impl->singleLevel = true;
    if (m_impl->NeedsLogin(SsOp::kRefreshFolder, folder, nullptr))
        return;
    // The folder is queued only once a token is there. Queued before the login check, it would go
    // in twice, as the whole method runs again afterwards.
    if (folder) {
        m_impl->processChildren = true;
        m_impl->folderQueue.push_back(folder->itemId);
        m_impl->folderParents.push_back(folder->parent ? folder->parent->itemId : std::string());
    } else {
        // No folder means the top level: its folders are described but not opened.
        m_impl->processChildren = false;
    }
    m_impl->QueryUserInfo();
}

void CSDataProviderSugarSync::uploadFile(const CSFileRef& file) {
    beginOperation();
    if (m_impl->NeedsLogin(SsOp::kUpload, nullptr, file))
        return;
    m_impl->Create(file);
}

void CSDataProviderSugarSync::updateFile(const CSFileRef& file) {
    beginOperation();
    if (m_impl->NeedsLogin(SsOp::kUpdate, nullptr, file))
        return;
    m_impl->Update(file);
}

void CSDataProviderSugarSync::downloadFile(const CSFileRef& file) {
    beginOperation();
    if (m_impl->NeedsLogin(SsOp::kDownload, nullptr, file))
        return;
    m_impl->Download(file);
}

void CSDataProviderSugarSync::cancel() {
    // The base is told first, so that cancelled() can already answer for it when Impl::Cancel
    // makes its report.
    CSDataProvider::cancel();
    m_impl->Cancel();
}

// Fills in the login request without sending it, shared by a real login and by checkLogin. On
// false, why holds the missing setting's key, not a message; SsMissingSetting turns it into an
// error.
bool CSDataProviderSugarSync::loginFetcherWithUsername(const std::string& user,
                                                       const std::string& password,
                                                       const IUserDefaults& defaults,
                                                       HttpRequest* request, std::string* why) {
    // Comes first, so that the credentials are registered before anything else here can log.
    Redaction::Shared().AddCredential(user, password);
    const std::string api = SsApiUrl(&defaults);
    if (api.empty()) {
        RequiredSetting(&defaults, kCSSugarSyncAPIURL, false);
        *why = kCSSugarSyncAPIURL;
        return false;
    }
    const std::string keyId = RequiredSetting(&defaults, kCSSugarSyncAccessKeyId, true);
    const std::string privateKey = RequiredSetting(&defaults, kCSSugarSyncPrivateAccessKey, true);
    if (keyId.empty() || privateKey.empty()) {
        *why = keyId.empty() ? kCSSugarSyncAccessKeyId : kCSSugarSyncPrivateAccessKey;
        return false;
    }
    request->method = "POST";
    request->url = api + "/authorization";
    // Built before the headers, because the content length is taken from its size after escaping.
    request->body = SsAuthBody(user, password, keyId, privateKey);
    request->headers = {{"User-Agent", UserAgent()},
                        {"Content-Type", "application/xml; charset=utf-8"},
                        {"Content-length", std::to_string(request->body.size())}};
    return true;
}

std::unique_ptr<CSLoginCheck> CSDataProviderSugarSync::checkLogin(const std::string& user,
                                                                  const std::string& password,
                                                                  IScheduler& scheduler,
                                                                  const IUserDefaults& defaults,
                                                                  CSLoginCheck::Done done) {
    auto check = std::make_unique<RequestCheck>(scheduler, defaults, std::move(done));
    HttpRequest request;
    std::string why;
    if (!loginFetcherWithUsername(user, password, defaults, &request, &why)) {
        // The check object is returned here too, so the caller gets the failure through it in the
        // same way as one from the server.
        check->Fail(SsMissingSetting(why));
        return check;
    }
    // Only the error counts for a check. The token is dropped at the end of the callback, and a
    // later login asks for its own.
    check->Start(std::move(request), [](const HttpResponse& r) {
        std::string token;
        return SsReadLogin(r, &token);
    });
    return check;
}
