// What the WebDAV provider's tests drive it with: an in-memory store of records that is also
// the provider's delegate (as the real store is), the event loop with a hand-driven scheduler,
// and a plain WebDAV client for changes made behind the provider's back.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appbase/scheduler.h"
#include "sync/cloud/cs-data-provider.h"
#include "sync/net/http-fetcher.h"

namespace davtest {

// Returns the process's one QCoreApplication, made on the first call unless something else already
// made it. Qt keeps references to argc and argv for the application's whole life, so both are
// static here, and the application is never deleted.
inline QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "sync_tests";
    static char* argv[] = {name, nullptr};
    // The initialiser runs once. Where an instance already exists `app` stays null, which is why
    // the return goes through instance() and not through this pointer.
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

/// Runs the event loop and the scheduler (10 ms a turn) until `done` or `seconds` pass.
inline bool RunUntil(ManualScheduler& scheduler, const std::function<bool()>& done,
                     int seconds = 20) {
    // processEvents needs an application object, so a test need not create one before it waits.
    App();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the clock: one that already holds returns true without
    // running a single turn.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // processEvents returns as soon as no event is pending, so turns can pass faster than real
        // time. The deadline counts real seconds while the scheduler gains 10 ms a turn: a 1000 ms
        // timer falls due after 100 turns, however short these were.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        scheduler.Advance(10);
    }
    return true;
}

/// Records by id, filled from what the provider reports, and every callback it sent.
class RecordingStore : public CSDatabase, public CSDataProviderDelegate {
public:
    explicit RecordingStore(CSAccountRef account) : m_account(std::move(account)) {}

    // What happened.
    std::map<std::string, CSObjectRef> items;
    std::vector<std::string> refreshing;
    std::vector<std::string> detected; // ids, in order
    std::vector<CSItemDescription> descriptions;
    bool finished = false;
    // Null after a success, and also after a stop that was no failure.
    StoreErrorPtr error;
    bool wasCancelled = false;
    std::string data;
    bool complete = false;
    // Upload and download progress share this count.
    uint64_t progressCalls = 0;
    /// Answer of the detection callbacks after this many items (-1: always go on).
    int stopAfter = -1;

    // Call it before each operation: `finished` stays true from the last one, and a wait on it
    // would end at once. The records in `items` and the `stopAfter` setting survive, so a later
    // walk can be compared with an earlier one.
    void Reset() {
        refreshing.clear();
        detected.clear();
        descriptions.clear();
        finished = complete = wasCancelled = false;
        error = nullptr;
        data.clear();
        progressCalls = 0;
    }
    /// Marks every record unseen, as a run does before it lists.
    void TouchAll() {
        // Detected() clears the mark again, so a record still touched after a complete walk was
        // not reported by it.
        for (auto& [id, item] : items)
            item->touched = true;
    }
    // No error gives -1 and not 0, because 0 is itself an error code (a failed connection).
    int Code() const { return error ? int(error->code) : -1; }

    // CSDataProviderDelegate.
    void dataProviderRefreshingFolder(CSDataProvider&, const std::string& name) override {
        refreshing.push_back(name);
    }
    bool dataProviderDetectedFolder(CSDataProvider&, const CSItemDescription& d,
                                    StoreErrorPtr*) override {
        // The error argument is left unset, so a false answer from Detected() is a stop without a
        // reason.
        return Detected(d, true);
    }
    bool dataProviderDetectedFile(CSDataProvider&, const CSItemDescription& d,
                                  StoreErrorPtr*) override {
        return Detected(d, false);
    }
    void dataProviderRefreshed(CSDataProvider&, const StoreErrorPtr& e, bool c) override {
        finished = true;
        error = e;
        wasCancelled = c;
    }
    void dataProviderDownloaded(CSDataProvider&, uint64_t, uint64_t, const CSFileRef&) override {
        ++progressCalls;
    }
    bool dataProviderReceivedData(CSDataProvider&, const CSFileRef&,
                                  std::string_view bytes) override {
        // The bytes come in pieces and are joined in order; true lets the transfer go on.
        data.append(bytes);
        return true;
    }
    void dataProviderDownloadedFile(CSDataProvider&, const CSFileRef&, bool done,
                                    const StoreErrorPtr& e) override {
        // This callback carries no cancelled flag, so `wasCancelled` keeps the value Reset() gave
        // it.
        finished = true;
        complete = done;
        error = e;
    }
    void dataProviderUploaded(CSDataProvider&, uint64_t, uint64_t, const CSFileRef&) override {
        ++progressCalls;
    }
    void dataProviderUploadedFile(CSDataProvider&, const CSFileRef&, const StoreErrorPtr& e,
                                  bool c) override {
        finished = true;
        error = e;
        wasCancelled = c;
    }
    void dataProviderUpdatedFile(CSDataProvider&, const CSFileRef&, const StoreErrorPtr& e,
                                 bool c) override {
        finished = true;
        error = e;
        wasCancelled = c;
    }

    // CSDatabase: what the provider asks of the store.
    std::vector<CSAccountRef> accountList() const override { return {m_account}; }
    CSAccountRef accountWithUsername(const std::string&, int) const override { return m_account; }
    // Neither call does anything, so the records have no protection against use from several
    // threads.
    void lock() override {}
    void unlock() override {}
    // Honours only a condition on the parent and ignores all others. With a parent id the result
    // is that folder's direct children; without one, or with an empty one, it is every record at
    // any depth, not just those at the top.
    std::vector<CSObjectRef> itemsWithQuery(const CSAccount&, const StoreQuery& q) override {
        std::vector<CSObjectRef> out;
        std::optional<std::string> parent;
        for (const StoreCondition& c : q.Conditions()) {
            if (c.attribute == StoreAttribute::kParent && !c.value.text.empty())
                parent = c.value.text;
        }
        for (auto& [id, item] : items) {
            if (!parent || (item->parent && item->parent->itemId == *parent))
                out.push_back(item);
        }
        return out;
    }
    std::vector<CSFolderRef> folderItemsWithQuery(const CSAccount& a,
                                                  const StoreQuery& q) override {
        std::vector<CSFolderRef> out;
        for (const CSObjectRef& o : itemsWithQuery(a, q)) {
            if (o->IsFolder())
                out.push_back(std::static_pointer_cast<CSFolder>(o));
        }
        return out;
    }
    std::vector<CSFileRef> fileItemsWithQuery(const CSAccount& a, const StoreQuery& q) override {
        std::vector<CSFileRef> out;
        for (const CSObjectRef& o : itemsWithQuery(a, q)) {
            if (!o->IsFolder())
                out.push_back(std::static_pointer_cast<CSFile>(o));
        }
        return out;
    }
    CSFolderRef folderWithId(const CSAccount&, const std::optional<std::string>& id) override {
        if (!id)
            return nullptr;
        // find() and not [], which would leave a null record behind for an unknown id.
        auto it = items.find(*id);
        // The kind is checked first because static_pointer_cast does not check it: the id of a
        // file gives null here.
        return it != items.end() && it->second->IsFolder()
                   ? std::static_pointer_cast<CSFolder>(it->second)
                   : nullptr;
    }
    CSFileRef fileWithId(const CSAccount&, const std::string& id) override {
        auto it = items.find(id);
        return it != items.end() && !it->second->IsFolder()
                   ? std::static_pointer_cast<CSFile>(it->second)
                   : nullptr;
    }
    void syncAccount(const CSAccountRef&, const CSFolderRef&, CSDatabaseDelegate*) override {}
    void downloadFile(const CSFileRef&, CSDatabaseDelegate*) override {}
    bool isSyncInProgress() const override { return false; }
    bool isDownloadInProgress() const override { return false; }
    void cancelSyncInProgress() override {}
    void cancelDownloadInProgress() override {}
    void removeCachedFile(const CSFileRef&) override {}

private:
    bool Detected(const CSItemDescription& d, bool folder) {
        // With stopAfter = 2 the first two items are recorded; the third call finds
        // detected.size() == 2 and answers false before it records anything.
        if (stopAfter >= 0 && int(detected.size()) >= stopAfter)
            return false;
        const std::string id = d.at(kCSObjectIdKey).AsString();
        detected.push_back(id);
        descriptions.push_back(d);
        // A known id of the same kind keeps its object, so pointers held by a test or by child
        // records see the new values. A new id, or one that changed between file and folder, gets
        // a new object. An id reported twice appears twice in `detected` but has one record.
        CSObjectRef& item = items[id];
        if (!item || item->IsFolder() != folder) {
            if (folder)
                item = std::make_shared<CSFolder>();
            else
                item = std::make_shared<CSFile>();
            item->itemId = id;
        }
        item->name = d.at(kCSObjectNameKey).AsString();
        item->touched = false;
        item->permissions = d.at(kCSObjectPermissionsKey).AsInt();
        // The parent is looked up among the records held so far, so a folder must be reported
        // before its contents. An item without a parent id, or with an unknown one, gets a null
        // parent.
        auto parent = d.find(kCSObjectParentIdKey);
        item->parent =
            parent == d.end() ? nullptr : folderWithId(*m_account, parent->second.AsString());
        // Only a file's description has to carry a size.
        if (!folder)
            std::static_pointer_cast<CSFile>(item)->size = uint64_t(d.at(kCSObjectSizeKey).AsInt());
        return true;
    }

    CSAccountRef m_account;
};

/// A plain WebDAV client with the account's credentials, for the server's side of a test.
class DavClient {
public:
    // The scheduler is held by reference and must outlive the client.
    DavClient(ManualScheduler& scheduler, std::string base, std::string caFile)
        : m_scheduler(scheduler), m_base(std::move(base)) {
        m_fetcher.SetExtraCaFile(std::move(caFile));
    }

    /// The status of the request (0 when none came back); the body in `body`.
    int Send(const std::string& method, const std::string& encodedPath, std::string data = {},
             std::vector<std::pair<std::string, std::string>> headers = {},
             std::string* body = nullptr, const std::string& password = {}) {
        HttpRequest request;
        request.method = method;
        // Joined as they are: the path must begin with "/" and already be percent-encoded.
        request.url = m_base + encodedPath;
        request.body = std::move(data);
        request.headers = std::move(headers);
        request.user = "alice";
        // An empty password stands for the account's usual one, so Send() cannot try a login with
        // an empty password.
        request.password = password.empty() ? "s3cret-Pa55word" : password;
        bool done = false;
        HttpResponse response;
        HttpFetcher::Callbacks cb;
        cb.done = [&](const HttpResponse& r) {
            response = r;
            done = true;
        };
        m_fetcher.Start(std::move(request), std::move(cb));
        // Makes the asynchronous request a blocking call. The wait advances the caller's
        // scheduler, so timers of a provider that shares it move on as well.
        RunUntil(m_scheduler, [&] { return done; });
        if (body != nullptr)
            *body = response.body;
        return response.status;
    }
    // For requests whose whole HttpResponse matters, such as its failure kind, since Send() passes
    // on only status and body.
    HttpFetcher& fetcher() { return m_fetcher; }

private:
    ManualScheduler& m_scheduler;
    std::string m_base;
    HttpFetcher m_fetcher;
};

} // namespace davtest
