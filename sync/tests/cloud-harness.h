// A cloud store over a scripted server: the fake provider lists, sends and fetches against an
// in-memory tree that tests change between runs, fails operations on demand, and answers on
// the scheduler's next turn as a real provider answers later on the main loop.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "sync/cloud/cs-database.h"
#include "sync/cloud/cs-provider-factory.h"
#include "testsupport/scoped-dir.h"

namespace cloud_harness {

// A file that is missing or cannot be opened reads as an empty string, so a test that must tell
// "absent" from "empty" has to check for existence itself.
inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The parent folders are made first, because opening an output stream creates a file but not the
// folders above it. Old content is cut off, not written over in place.
inline void Spit(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/// One item on the scripted server; its id is its path ("/A/b.doc").
struct ServerItem {
    bool folder = false;
    std::string name;
    std::string parent; // "" at the root
    double modified = 1000;
    std::string content;
};

// The map is ordered by id, so the items of a folder are reported in path order and tests can rely
// on that order. Ids are not checked against their parents: an item added under a folder that does
// not exist is stored, but a listing from the root does not reach it.
class FakeServer {
public:
    std::map<std::string, ServerItem> items;
    // Steps by one with each add, change and send, so a later change has a later time: with
    // nothing before them, two adds get 2000 and 2001.
    double clock = 2000;
    // These count the requests started, raised before the answer is scheduled. A request that is
    // cancelled or fails by script is counted here although it may leave no line in the log.
    int listings = 0, updates = 0, uploads = 0, downloads = 0;
    std::vector<std::string> log; // "list /A", "update /b.doc", ...
    /// When set, every send is also appended to this file at once (it outlives a killed run).
    std::string journal;

    // The id is built from the parent's id, so an item at the root (parent "") becomes "/b.doc"
    // and one in "/A" becomes "/A/b.doc". Adding the same path again replaces the item and gives
    // it a new time.
    std::string add(const std::string& parent, const std::string& name, bool folder,
                    const std::string& content = "") {
        std::string id = parent + "/" + name;
        items[id] = {folder, name, parent, clock++, content};
        return id;
    }
    // The id must exist: at() throws for an unknown one instead of quietly creating an empty item.
    void change(const std::string& id, const std::string& content) {
        items.at(id).content = content;
        items.at(id).modified = clock++;
    }
    // Removes the item and whatever lies below it. The slash in the prefix keeps siblings apart:
    // removing "/A" takes "/A/b.doc" with it but leaves "/AB/c.doc". An unknown id removes
    // nothing.
    void remove(const std::string& id) {
        for (auto it = items.begin(); it != items.end();) {
            if (it->first == id || it->first.rfind(id + "/", 0) == 0) {
                it = items.erase(it);
            } else {
                ++it;
            }
        }
    }
};

/// A provider over a FakeServer. Every operation answers on the scheduler's next turn.
class FakeProvider : public CSDataProvider {
public:
    // The store comes as a function and not as a pointer, so that it is looked up at the moment of
    // use. Server and scheduler are held by reference and must outlive the provider.
    FakeProvider(CSAccountRef account, FakeServer& server, IScheduler& scheduler,
                 std::function<CSSqlDatabase*()> db)
        : CSDataProvider(std::move(account)), m_server(server), m_scheduler(scheduler),
          m_db(std::move(db)) {}

    // Scripted failures, by file name: a CSErrorDomain code.
    std::map<std::string, int> sendErrors;
    // Keyed by name and not by id, so files of the same name in two folders fail together.
    std::map<std::string, int> downloadErrors;
    // Ends a listing before any folder or item is reported, though a start folder that is gone is
    // reported as gone first.
    std::optional<int> refreshError;
    /// Cancels the store's run after this many reported items of a listing.
    int cancelAfterItems = -1;
    /// Download content arrives in pieces of this size.
    size_t chunk = 3;

    // Lists the whole tree from the root. The second function is the ending used when cancel()
    // strikes before the answer: no error, with the cancelled flag set.
    void refresh() override {
        beginOperation();
        m_server.listings++;
        later([this] { list(std::nullopt, true); },
              [this] { delegate()->dataProviderRefreshed(*this, nullptr, true); });
    }
    // Lists the direct children of one folder without going deeper; a null folder means the root.
    // The id is copied out now, so the answer uses the id as it was when the request was made.
    void refreshFolder(const CSFolderRef& folder) override {
        beginOperation();
        m_server.listings++;
        std::string id = folder ? folder->itemId : "";
        later([this, id] { list(id, false); },
              [this] { delegate()->dataProviderRefreshed(*this, nullptr, true); });
    }
    void uploadFile(const CSFileRef& file) override {
        beginOperation();
        m_server.uploads++;
        later([this, file] { send(file, true); },
              [this, file] { delegate()->dataProviderUploadedFile(*this, file, nullptr, true); });
    }
    void updateFile(const CSFileRef& file) override {
        beginOperation();
        m_server.updates++;
        later([this, file] { send(file, false); },
              [this, file] { delegate()->dataProviderUpdatedFile(*this, file, nullptr, true); });
    }
    // Both a cancel and a refusal of the data end a download the same way: not received, and no
    // error. A delegate tells them from a failure by the missing error.
    void downloadFile(const CSFileRef& file) override {
        beginOperation();
        m_server.downloads++;
        later(
            [this, file] { fetch(file); },
            [this, file] { delegate()->dataProviderDownloadedFile(*this, file, false, nullptr); });
    }
    // Two cases: while an answer is still scheduled, it is withdrawn and the delegate hears the
    // end from here. When the work is already running there is no task left to withdraw, and the
    // loop in list() ends the operation itself after its cancelled() check.
    void cancel() override {
        CSDataProvider::cancel();
        if (m_pending != IScheduler::kNoTask) {
            // The request in flight ends at once, marked cancelled.
            m_scheduler.Cancel(m_pending);
            // The task and the ending are both cleared before the ending runs, because the
            // delegate may start the next operation from inside it, and that operation stores its
            // own task and ending in the same two fields.
            m_pending = IScheduler::kNoTask;
            std::function<void()> end = std::move(m_cancelEnd);
            if (end) {
                end();
            }
        }
    }

private:
    // Holds one operation at a time. A second call before the first has answered would overwrite
    // the task id and the ending, and the first could then no longer be cancelled.
    void later(std::function<void()> work, std::function<void()> cancelEnd) {
        m_cancelEnd = std::move(cancelEnd);
        m_pending = m_scheduler.After(1, [this, work] {
            // Cleared before the work runs, so that a cancel() made from inside a delegate call
            // finds nothing pending and does not report a second end.
            m_pending = IScheduler::kNoTask;
            m_cancelEnd = nullptr;
            work();
        });
    }

    CSItemDescription describe(const std::string& id, const ServerItem& item) {
        CSItemDescription d;
        d[kCSObjectIdKey] = id;
        d[kCSObjectNameKey] = item.name;
        // The parent key is left out for items at the root instead of being sent as an empty id.
        if (!item.parent.empty()) {
            d[kCSObjectParentIdKey] = item.parent;
        }
        d[kCSObjectModifiedDateKey] = PropertyValue::Date(item.modified);
        d[kCSObjectCreationDateKey] = PropertyValue::Date(item.modified);
        d[kCSObjectPermissionsKey] = int64_t{2};
        // Folders carry neither size nor type. The size is the length of the content in bytes as
        // it stands on the server now.
        if (!item.folder) {
            d[kCSObjectSizeKey] = static_cast<int64_t>(item.content.size());
            d[kCSObjectMimeKey] = "application/msword";
        }
        return d;
    }

    // Walks the tree breadth first. With "/A", "/A/b.doc" and "/c.doc" on the server, a whole
    // listing logs "list /", reports "/A" and "/c.doc", then logs "list /A" and reports
    // "/A/b.doc". Each path through the method ends in a single dataProviderRefreshed call.
    void list(std::optional<std::string> folderId, bool whole) {
        auto* d = delegate();
        std::string start = folderId.value_or("");
        if (!start.empty() && m_server.items.count(start) == 0) {
            d->dataProviderRefreshed(*this, CSMakeError(kCSErrorItemNoLongerOnServer, "gone"),
                                     false);
            return;
        }
        if (refreshError) {
            d->dataProviderRefreshed(*this, CSMakeError(*refreshError, "scripted"), false);
            return;
        }
        std::vector<std::string> queue{start};
        int reported = 0;
        // Runs by index because folders found on the way are appended to the queue, which may move
        // its elements and would invalidate iterators.
        for (size_t i = 0; i < queue.size(); ++i) {
            m_server.log.push_back("list " + (queue[i].empty() ? "/" : queue[i]));
            d->dataProviderRefreshingFolder(
                *this, queue[i].empty() ? "Root Folder" : m_server.items[queue[i]].name);
            for (const auto& [id, item] : m_server.items) {
                if (item.parent != queue[i]) {
                    continue;
                }
                // Strikes just before the next item is described: with 2, two items are reported,
                // the cancel goes through the store, and the third item is still described before
                // the check below stops the run. A listing of exactly two items is therefore not
                // cancelled. 0 cancels before the first item, and a negative value switches this
                // off.
                if (cancelAfterItems >= 0 && reported == cancelAfterItems && m_db()) {
                    m_db()->cancelSyncInProgress();
                }
                StoreErrorPtr error;
                bool goOn = item.folder
                                ? d->dataProviderDetectedFolder(*this, describe(id, item), &error)
                                : d->dataProviderDetectedFile(*this, describe(id, item), &error);
                ++reported;
                // An error, a refusal by the delegate and a cancel end the listing at once, and
                // folders still queued are not visited. The last argument stays false when the
                // delegate returned an error but wanted to go on and nothing was cancelled.
                if (error || !goOn || cancelled()) {
                    d->dataProviderRefreshed(*this, error, !goOn || cancelled());
                    return;
                }
                if (item.folder && whole) {
                    queue.push_back(id);
                }
            }
        }
        d->dataProviderRefreshed(*this, nullptr, false);
    }

    // Answers an upload (a new file) and an update (a known one). A scripted failure is looked up
    // first, so a failed send changes neither the tree nor the log.
    void send(const CSFileRef& file, bool upload) {
        auto* d = delegate();
        auto err = sendErrors.find(file->name);
        if (err != sendErrors.end()) {
            if (upload) {
                d->dataProviderUploadedFile(*this, file, CSMakeError(err->second, "scripted"),
                                            false);
            } else {
                d->dataProviderUpdatedFile(*this, file, CSMakeError(err->second, "scripted"),
                                           false);
            }
            return;
        }
        CSSqlDatabase* db = m_db();
        std::string path = db->utils().absolutePathForObject(*account(), *file);
        std::string parent = file->parent ? file->parent->itemId : "";
        // A new file gets its id from its parent's id and its name; an update keeps the id it has,
        // even if the file's name has changed.
        std::string id = upload ? parent + "/" + file->name : file->itemId;
        m_server.log.push_back((upload ? "upload " : "update ") + id);
        if (!m_server.journal.empty()) {
            // The stream is opened, flushed and closed for this one line, so the line has left the
            // process before the delegate hears of the send.
            std::ofstream(m_server.journal, std::ios::app) << m_server.log.back() << std::endl;
        }
        // The bytes are read from the device's copy at this moment, not when the send was
        // requested, so an edit made in between is sent along.
        ServerItem item{false, file->name, parent, m_server.clock++, Slurp(path)};
        m_server.items[id] = item;
        // The file takes over the server's id and time, and the store is saved, before the
        // delegate hears of success. The later listing then describes the same id and time that
        // the store already holds.
        file->itemId = id;
        file->modifiedDate = FileDate(std::chrono::seconds(static_cast<int64_t>(item.modified)));
        (void)db->save();
        d->dataProviderUploaded(*this, item.content.size(), item.content.size(), file);
        if (upload) {
            d->dataProviderUploadedFile(*this, file, nullptr, false);
        } else {
            d->dataProviderUpdatedFile(*this, file, nullptr, false);
        }
    }

    // A scripted error wins over a missing item, so a test gets the code it asked for even when
    // the file is not on the server.
    void fetch(const CSFileRef& file) {
        auto* d = delegate();
        auto err = downloadErrors.find(file->name);
        auto hit = m_server.items.find(file->itemId);
        if (err != downloadErrors.end() || hit == m_server.items.end()) {
            d->dataProviderDownloadedFile(*this, file, false,
                                          CSMakeError(err != downloadErrors.end()
                                                          ? err->second
                                                          : kCSErrorItemNoLongerOnServer,
                                                      "scripted"));
            return;
        }
        m_server.log.push_back("download " + file->itemId);
        // Refers to the bytes inside the server's tree, so the item must not be removed while its
        // pieces are being delivered.
        const std::string& content = hit->second.content;
        // With 7 bytes and a piece size of 3 the pieces start at 0, 3 and 6, and the progress
        // reads 3, 6 and 7 of 7. Empty content delivers no piece and goes straight to success. The
        // piece size must be above zero, or the position would not advance.
        for (size_t at = 0; at < content.size(); at += chunk) {
            std::string_view piece = std::string_view(content).substr(at, chunk);
            d->dataProviderDownloaded(*this, at + piece.size(), content.size(), file);
            if (!d->dataProviderReceivedData(*this, file, piece)) {
                d->dataProviderDownloadedFile(*this, file, false, nullptr);
                return;
            }
        }
        d->dataProviderDownloadedFile(*this, file, true, nullptr);
    }

    FakeServer& m_server;
    IScheduler& m_scheduler;
    std::function<CSSqlDatabase*()> m_db;
    IScheduler::TaskId m_pending = IScheduler::kNoTask;
    std::function<void()> m_cancelEnd;
};

/// What a delegate heard.
struct Recorder : CSDatabaseDelegate {
    std::vector<std::string> updates;
    // A count and not a flag, so that one recorder can serve several runs and a run that ends
    // twice shows up.
    int finished = 0;
    StoreErrorPtr error;
    std::shared_ptr<const CSSyncResults> results;
    int downloadsFinished = 0;
    StoreErrorPtr downloadError;
    std::vector<int> downloadPercents;

    void databaseSyncUpdate(CSDatabase&, const std::string& text, int) override {
        updates.push_back(text);
    }
    void databaseSyncedWithError(CSDatabase&, const StoreErrorPtr& e,
                                 const std::shared_ptr<const CSSyncResults>& r) override {
        ++finished;
        error = e;
        results = r;
    }
    void databaseDownloadUpdate(CSDatabase&, const std::string&, int percent) override {
        downloadPercents.push_back(percent);
    }
    void databaseDidFinishDownloadingFile(CSDatabase&, const StoreErrorPtr& e) override {
        ++downloadsFinished;
        downloadError = e;
    }
};

/// A home folder, a store over it, and a scripted server behind a WebDAV-type account.
class CloudFixture : public ::testing::Test {
protected:
    // The services are filled in before reopen(), which hands them to the store, and the account
    // is made once the store is open. Its cache folder is created here so that tests can walk it
    // before any sync.
    CloudFixture() : files(AppFolders::FromLocalFiles(home / "Local")) {
        factory.setWebDAVMaker([this](const CSAccountRef& account) {
            // The store asks this maker for its provider and owns the result; the fixture keeps a
            // plain pointer that is good only while that provider lives. The hook runs before the
            // provider is handed over, so failures can be scripted ahead of its first operation.
            auto made = std::make_unique<FakeProvider>(account, server, scheduler,
                                                       [this] { return db.get(); });
            provider = made.get();
            if (configure) {
                configure(*made);
            }
            return made;
        });
        services.files = &files;
        services.defaults = &defaults;
        services.scheduler = &scheduler;
        services.providers = &factory;
        services.notifications = &notifications;
        services.clock = [this] { return now; };
        reopen();
        account = db->createAccount("ann", kCSAccountIDisk);
        EXPECT_EQ(db->save(), nullptr);
        std::filesystem::create_directories(root());
    }

    // Acts as a restart of the app: the old store is closed before the new one opens the same
    // files, while the server, the defaults and the folder stay as they are.
    void reopen() {
        db.reset();
        StoreErrorPtr error;
        db = CSSqlDatabase::Open(services, &error);
        ASSERT_NE(db, nullptr) << (error ? error->description : "");
        // The old reference belongs to the closed store, so the account is fetched again from the
        // new one. On the call from the constructor there is none yet.
        if (account) {
            account = db->accountWithUsername("ann", kCSAccountIDisk);
        }
    }

    /// Runs the scheduler until the delegate heard the end (bounded).
    void runToEnd(Recorder& rec, int endsBefore = 0) {
        // `endsBefore` is the number of ends the recorder has already heard: 0 for a new one, 1
        // for the second run on the same recorder. The bound turns a run that never ends into a
        // failed test instead of a hang.
        for (int i = 0; i < 10000 && rec.finished == endsBefore; ++i) {
            scheduler.Advance(10);
        }
        ASSERT_EQ(rec.finished, endsBefore + 1);
        // Nothing of the run is left pending.
        scheduler.Advance(1000);
    }

    // The store gets the address of a local recorder, so the run has to be over before this
    // returns.
    Recorder fullSync() {
        Recorder rec;
        db->syncAccount(account, &rec);
        runToEnd(rec);
        return rec;
    }
    Recorder folderSync(const CSFolderRef& folder) {
        Recorder rec;
        db->syncAccount(account, folder, &rec);
        runToEnd(rec);
        return rec;
    }

    std::string root() { return db->utils().baseFilePathForAccount(*account); }
    CSFileRef file(const std::string& id) { return db->fileWithId(*account, id); }
    CSFolderRef folder(const std::string& id) { return db->folderWithId(*account, id); }
    std::string pathOf(const CSObjectRef& object) {
        return db->utils().absolutePathForObject(*account, *object);
    }
    /// Downloads a file on demand and waits for the end.
    Recorder fetch(const CSFileRef& f) {
        Recorder rec;
        db->downloadFile(f, &rec);
        // When the download never ends this gives up quietly, and the recorder comes back with
        // `downloadsFinished` still 0; tests must check that count.
        for (int i = 0; i < 1000 && rec.downloadsFinished == 0; ++i) {
            scheduler.Advance(10);
        }
        return rec;
    }
    /// Edits a cached file on the device as a document screen's save does.
    void editOnDevice(const CSFileRef& f, const std::string& bytes) {
        // The bytes are on disk before the notification goes out, so a listener that reads the
        // file at once sees the new content.
        Spit(pathOf(f), bytes);
        notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                           {{kBrommelFileWasSavedFilePathKey, PropertyValue(pathOf(f))}});
    }
    // Paths of files and folders alike, with the root's path cut off the front. A set makes the
    // result independent of the order in which the file system lists them; a missing root gives an
    // empty set.
    std::set<std::string> cacheTree() {
        std::set<std::string> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root(), ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            out.insert(it->path().string().substr(root().size()));
        }
        return out;
    }

    // The order of these members matters. The folder is made first because `files` is built from
    // it, and the store comes after the scheduler, server, factory and services, so it is
    // destroyed before the things it uses.
    testsupport::ScopedDir home;
    FileUtils files;
    MemoryUserDefaults defaults;
    ManualScheduler scheduler;
    NotificationCenter notifications;
    CSProviderFactory factory;
    CSDatabaseServices services;
    // The store's clock reads this value at each call, so time stands still until a test assigns a
    // new one.
    FileDate now = FileDate(std::chrono::hours(24 * 365 * 56));
    FakeServer server;
    FakeProvider* provider = nullptr;
    std::function<void(FakeProvider&)> configure;
    std::unique_ptr<CSSqlDatabase> db;
    CSAccountRef account;
};

} // namespace cloud_harness
