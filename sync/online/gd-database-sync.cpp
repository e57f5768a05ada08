// A synchronisation of one account: the document list, folders and documents in batches of
// 100, conflicts kept as new documents, then the sending steps (gd-database-send.cpp) and the
// pending downloads (gd-database-download.cpp).
#include <filesystem>
#include <set>
#include <string_view>
#include <unordered_map>

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/store-support.h"
#include "sync/cloud/cs-names.h"
#include "sync/online/gd-database-imp.h"
#include "sync/online/gd-database.h"
#include "sync/online/gd-logger.h"

namespace {

namespace fs = std::filesystem;
using gd_store::Extension;
using gd_store::Q;

// The number of entries one scheduled step handles. A cancel takes effect between steps, so this
// bounds how much work is still done after one.
constexpr size_t kGDBatchSize = 100;
constexpr int64_t kGDStepDelayMs = 10;

// Formats a record for the log. The cast tells a file from a folder, so a folder's line has no
// type or mime, and a top-level item's line has no parent.
std::string Describe(const GDItem& item) {
    const auto* file = dynamic_cast<const GDFileRecord*>(&item);
    std::string text = "{contentId = " + Q(item.contentId) + "; title = " + Q(item.title) +
                       "; starred = " + std::to_string(int(item.starred)) +
                       "; editable = " + std::to_string(int(item.editable));
    if (file != nullptr) {
        text += "; type = " + std::to_string(file->type) + "; mime = " + Q(file->mime);
    }
    if (item.parent) {
        text += "; parent = " + Q(item.parent->contentId);
    }
    return text + "}";
}

// Chooses the stored type that processPendingDownloads later turns into a download format. An
// entry of kind kFile takes the default branch and becomes kGDFileOther, for which no format is
// set.
int TypeOfKind(GDEntryKind kind) {
    switch (kind) {
    case GDEntryKind::kDocument:
        return kGDFileWordProcessing;
    case GDEntryKind::kPdf:
        return kGDFilePdf;
    case GDEntryKind::kPresentation:
        return kGDFilePresentation;
    case GDEntryKind::kSpreadsheet:
        return kGDFileSpreadsheet;
    default:
        return kGDFileOther;
    }
}

} // namespace

// Does nothing outside a run: syncFinished resets the log, so a late caller needs no check of its
// own.
void GDSqlDatabase::log(const std::string& line) {
    if (m_run.log) {
        m_run.log->logMessage(line);
    }
}

// Queues the next step of the current run. The step is captured with the run's number, so a task
// left from an earlier run, or one that fires after syncFinished has cleared the account, returns
// without touching the state. The task's id is kept so that it can be cancelled.
void GDSqlDatabase::schedule(void (GDSqlDatabase::*step)()) {
    const uint64_t run = m_runNumber;
    m_run.pending = m_services.scheduler->After(kGDStepDelayMs, [this, run, step] {
        if (run != m_runNumber || !m_run.account) {
            return;
        }
        // Cleared before the step is called: the step may schedule its successor, and clearing
        // afterwards would erase that task's id, so nobody could cancel it.
        m_run.pending = IScheduler::kNoTask;
        (this->*step)();
    });
}

// Starts a run for the stored account with the given username; the caller's object is used for
// nothing else. A null or unknown account returns without a call to the delegate. From here
// control passes through the list callback to processFolders and on to the document steps.
void GDSqlDatabase::syncAccount(const GoogleDocsAccountRef& accountRef,
                                GDDatabaseDelegate* delegate) {
    GDAccountRecordRef account = accountRef ? this->account(accountRef->username) : nullptr;
    if (!account) {
        return;
    }
    if (m_run.pending != IScheduler::kNoTask) {
        m_services.scheduler->Cancel(m_run.pending);
    }
    // The number goes up before the state is replaced. Callbacks of an earlier run carry the old
    // number and are turned away, even though m_run.account is set again.
    ++m_runNumber;
    m_run = RunState{};
    m_run.delegate = delegate;
    if (delegate != nullptr) {
        delegate->databaseSyncProgressUpdate(*this, "Requesting Google Docs feed...");
    }
    m_run.account = account;
    m_run.log = makeLog(*account);
    m_run.log->truncateToLast(kGoogleDocsLogKeepBytes);
    log(std::string(55, '-'));
    log("Starting sync with account " + Q(account->username) + "...");
    bool cached = false;
    std::shared_ptr<GDocsService> svc = service(*account, false, &cached);
    // Kept so that cancelSyncInProgress, syncFinished and the destructor can stop the fetch.
    m_run.request = svc;
    const uint64_t run = m_runNumber;
    // The callback holds svc itself, so the service stays alive while the request is in flight,
    // even if m_run is reset.
    svc->FetchDocumentList([this, run, svc](const StoreErrorPtr& error, const GDFeed& feed) {
        if (run != m_runNumber || !m_run.account) {
            return;
        }
        // The fetch is over. Without this reset syncFinished would call Cancel on a request that
        // has already completed.
        m_run.request = nullptr;
        if (error) {
            syncFinished(error);
            return;
        }
        // Cached only after a list has arrived without an error. A new service whose fetch failed
        // is not kept, so the next run builds another one from the password stored by then.
        m_accountServices[svc->username().empty() ? m_run.account->username : svc->username()] =
            svc;
        if (m_run.cancelled) {
            syncFinished(nullptr);
            return;
        }
        // The feed is copied because the later steps outlive this callback, and m_run.batch keeps
        // pointers to its entries. The copy must stay in place and unchanged until the batch is
        // cleared.
        m_run.feed = std::make_shared<GDFeed>(feed);
        schedule(&GDSqlDatabase::processFolders);
    });
}

// Cancels in one of two ways. With a request in m_run.request, the request is stopped and the run
// finishes here. Otherwise only the flag is set, and the folder, document and download steps test
// it on entry and finish the run. The delegate then gets no error, but cancelled as true.
void GDSqlDatabase::cancelSyncInProgress() {
    if (!m_run.account) {
        return;
    }
    m_run.cancelled = true;
    if (m_run.request) {
        m_run.request->Cancel();
        m_run.request = nullptr;
        syncFinished(nullptr);
    }
}

// Opens the folder pass. Folders come before documents because a document's parent is looked up
// among the folder records, which must exist by then.
void GDSqlDatabase::processFolders() {
    if (m_run.cancelled) {
        syncFinished(nullptr);
        return;
    }
    log("Processing folders...");
    if (m_run.delegate != nullptr) {
        m_run.delegate->databaseSyncProgressUpdate(*this, "Processing Folders...");
    }
    m_run.batch.clear();
    for (const GDEntry& e : m_run.feed->entries) {
        if (e.kind == GDEntryKind::kFolder) {
            m_run.batch.push_back(&e);
        }
    }
    // Every folder of the account is marked first, the batches clear the mark on those the list
    // names, and the last batch deletes those still marked. A list without folders therefore
    // removes all of the account's folders.
    setTouched(*m_run.account, true, true);
    m_run.offset = 0;
    processFoldersBatch();
}

// Merges one batch of folder entries into the records and schedules itself while entries remain.
// The last batch goes on in the same call: it links parents, removes folders the list lacks and
// schedules the documents. The map is rebuilt on each call, so it includes the folders added by
// earlier batches.
void GDSqlDatabase::processFoldersBatch() {
    if (m_run.cancelled) {
        syncFinished(nullptr);
        return;
    }
    const GDAccountRecordRef account = m_run.account;
    std::map<std::string, GDFolderRecordRef> byId;
    for (const auto& f : folders(*account)) {
        byId.emplace(f->contentId, f);
    }
    // With 250 folders the third call starts at offset 200 and gets min(300, 250) = 250. That
    // equals the batch size, so the call falls through to the parent links.
    const size_t end = std::min(m_run.offset + kGDBatchSize, m_run.batch.size());
    for (size_t i = m_run.offset; i < end; ++i) {
        const GDEntry& e = *m_run.batch[i];
        auto hit = byId.find(e.resourceId);
        if (hit != byId.end()) {
            GDFolderRecord& f = *hit->second;
            f.touched = false;
            // An entry without a date leaves the stored date as it is.
            if (e.updated) {
                f.modifiedDate = *e.updated;
            }
            if (f.title != e.title) {
                log("Updating folder " + Q(f.title) + " to new title " + Q(e.title) + "...");
                f.title = e.title;
            }
            // While setStarred is set the stored star stands, and the value from the list is
            // ignored.
            if (f.starred != e.starred && !f.setStarred) {
                log("Updating folder " + Q(f.title) + " starred status to " +
                    std::to_string(int(e.starred)));
                f.starred = e.starred;
            }
        } else {
            GDFolderRecordRef f = createFolder(account);
            f->contentId = e.resourceId;
            f->title = e.title;
            f->touched = false;
            f->starred = e.starred;
            f->modifiedDate = e.updated.value_or(FileDate{});
            f->editable = !e.editLink.empty();
            std::error_code ec;
            // The directory is named after the mapped content id. fileWasSaved uses that path
            // component to find the parent of a document saved there.
            fs::create_directories(contentFolder(*account, f->contentId), ec);
            // Added to the map as well, so that a repeated id in the batch updates this record and
            // the parent pass can find it.
            byId.emplace(f->contentId, f);
            log("Adding folder with info: " + Describe(*f));
        }
    }
    // One save a batch: a save compares every record, and a folder's record holds nothing
    // that the next run would not read from the list again.
    if (StoreErrorPtr error = save()) {
        ConsoleLog("%s Error saving folder updates: %s", kLogFailureTag,
                   error->description.c_str());
        syncFinished(error);
        return;
    }
    if (end < m_run.batch.size()) {
        m_run.offset = end;
        schedule(&GDSqlDatabase::processFoldersBatch);
        return;
    }
    // Parents, once every folder of the list is known.
    for (const GDEntry* e : m_run.batch) {
        auto self = byId.find(e->resourceId);
        if (self == byId.end()) {
            continue;
        }
        GDFolderRecord& f = *self->second;
        if (e->parentLinks.empty()) {
            // Without a parent link the folder is at the top level, as a document would be.
            f.parent = nullptr;
            continue;
        }
        // Only the first link counts, since a record has room for one parent.
        std::string parentId = GDParentIdFromLink(e->parentLinks.front());
        auto parent = byId.find(parentId);
        // Walks up from the proposed parent. Meeting f on the way means the link would close a
        // ring: with B already under A, putting A under B walks B, then A, and is refused. A chain
        // deeper than kMaxStoreFolderDepth is refused too, which also ends the walk in a ring that
        // does not include f.
        bool loops = false;
        if (parent != byId.end()) {
            int depth = 0;
            for (const GDFolder* p = parent->second.get(); p != nullptr; p = p->parent.get()) {
                if (p == &f || ++depth > kMaxStoreFolderDepth) {
                    loops = true;
                    break;
                }
            }
        }
        if (parent != byId.end() && !loops) {
            log("Folder " + Q(f.title) + " linked to parent " + Q(parent->second->title));
            f.parent = parent->second;
        } else {
            log("Folder " + Q(f.title) + " linked to non-existent parent with id=" + parentId);
            f.parent = nullptr;
        }
    }
    if (StoreErrorPtr error = save()) {
        syncFinished(error);
        return;
    }
    // Only now has the whole list been seen, so a folder still marked is one the list lacks.
    // folders returns a new vector, which lets deleteItem erase from m_folders during the loop.
    for (const auto& f : folders(*account)) {
        if (f->touched) {
            log("Removing deleted folder " + Q(f->title));
            deleteItem(f);
        }
    }
    if (StoreErrorPtr error = save()) {
        syncFinished(error);
        return;
    }
    schedule(&GDSqlDatabase::processDocumentList);
}

// Opens the document pass as processFolders does for folders, with the same marking. The batch is
// grouped by kind in the order of the outer loop, and entries of other kinds, folders among them,
// are left out.
void GDSqlDatabase::processDocumentList() {
    if (m_run.cancelled) {
        syncFinished(nullptr);
        return;
    }
    log("Processing documents...");
    if (m_run.delegate != nullptr) {
        m_run.delegate->databaseSyncProgressUpdate(*this, "Processing Documents...");
    }
    m_run.batch.clear();
    for (GDEntryKind kind : {GDEntryKind::kDocument, GDEntryKind::kPdf, GDEntryKind::kPresentation,
                             GDEntryKind::kSpreadsheet, GDEntryKind::kFile}) {
        for (const GDEntry& e : m_run.feed->entries) {
            if (e.kind == kind) {
                m_run.batch.push_back(&e);
            }
        }
    }
    setTouched(*m_run.account, false, true);
    m_run.offset = 0;
    processDocumentListBatch();
}

// Merges one batch of document entries. An unknown id gets a new record; a known one takes over
// the title, parent, date, star and content address from the list. The first error ends the run.
// After the last batch, files the list lacks are removed and the sending steps begin.
void GDSqlDatabase::processDocumentListBatch() {
    if (m_run.cancelled) {
        syncFinished(nullptr);
        return;
    }
    const GDAccountRecordRef account = m_run.account;
    // Keyed by the records' own ids, which no step of the batch changes: every batch looks
    // up its documents among all of the account's.
    const std::vector<GDFileRecordRef> accountFiles = files(*account);
    // The keys are views into the contentId strings of the records, so a record must stay alive
    // and keep its id while the map is in use. The shared pointers stored as values take care of
    // the first part.
    std::unordered_map<std::string_view, GDFileRecordRef> filesById;
    filesById.reserve(accountFiles.size() + kGDBatchSize);
    for (const auto& f : accountFiles) {
        filesById.emplace(f->contentId, f);
    }
    std::map<std::string, GDFolderRecordRef> foldersById;
    for (const auto& f : folders(*account)) {
        foldersById.emplace(f->contentId, f);
    }
    auto folderWithId = [&](const std::string& id) -> GDFolderRecordRef {
        auto hit = foldersById.find(id);
        return hit != foldersById.end() ? hit->second : nullptr;
    };
    FileUtils& fileUtils = *m_services.files;
    const size_t end = std::min(m_run.offset + kGDBatchSize, m_run.batch.size());
    for (size_t i = m_run.offset; i < end; ++i) {
        const GDEntry& e = *m_run.batch[i];
        auto hit = filesById.find(e.resourceId);
        GDFileRecordRef file = hit != filesById.end() ? hit->second : nullptr;
        // Compared with the path after the merge. A new record has no path on either side, so only
        // a renamed copy makes the two differ.
        const std::optional<std::string> pathBefore = file ? file->localFilePath : std::nullopt;
        if (e.authors.size() > 1) {
            log("Unexpected author list with > 1 entry!  Author list:");
            for (const GDAuthor& a : e.authors) {
                log("Author: " + a.name + " {" + a.email + "}");
            }
        }
        if (e.authors.empty()) {
            continue;
        }
        GDAuthor author = e.authors.front();
        // Owners are looked up by email, so an author who gives only a name is filed under that
        // name.
        if (author.email.empty()) {
            author.email = author.name;
        }
        if (author.email.empty()) {
            continue;
        }
        StoreErrorPtr error;
        if (!file) {
            std::string mime = e.editMediaType;
            // A plain file needs a media type with a known extension. If the entry's type has
            // none, the type is derived from the extension in the title, and if that is unknown
            // too, no record is made.
            if (e.kind == GDEntryKind::kFile && fileUtils.ExtensionForMimeType(mime).empty()) {
                mime = fileUtils.MimeTypeOfExtension(Extension(e.title));
                if (fileUtils.ExtensionForMimeType(mime).empty()) {
                    continue;
                }
            }
            file = createFile(account);
            file->contentId = e.resourceId;
            file->contentURI = e.contentSrc;
            file->hasEdits = false;
            file->modifiedDate = e.updated.value_or(FileDate{});
            file->setStarred = false;
            file->starred = e.starred;
            file->title = e.title;
            file->touched = false;
            file->type = TypeOfKind(e.kind);
            if (!e.editMediaLink.empty()) {
                file->mime = mime;
                file->extension = fileUtils.ExtensionForMimeType(mime);
            }
            if (!e.parentLinks.empty()) {
                std::string parentId = GDParentIdFromLink(e.parentLinks.front());
                file->parent = folderWithId(parentId);
                if (!file->parent) {
                    log("File " + Q(file->title) +
                        " linked to non-existent parent with id=" + parentId);
                }
            }
            // Entered only now that contentId is final, since the key points into that string. A
            // second entry with the same id then updates this record instead of adding another.
            filesById.emplace(file->contentId, file);
            log("File added with info: " + Describe(*file));
        } else {
            if (file->title != e.title) {
                log("File " + Q(file->title) + " has been renamed to " + Q(e.title));
                file->title = e.title;
                if (auto copy = cachedCopyPath(*file)) {
                    log("Renaming local copy of " + Q(e.title));
                    // The copy keeps its own extension under the new title. A copy named Draft.doc
                    // whose title becomes Plan turns into Plan.doc, while a title that already
                    // ends in .doc gets no second extension.
                    std::string ext = Extension(*copy);
                    std::string name =
                        Extension(e.title) == ext || ext.empty() ? e.title : e.title + "." + ext;
                    std::string target =
                        fs::path(*copy).parent_path().string() + "/" + CSCacheName(name);
                    // A new title can lead to the same path: for a copy called Plan.doc, both the
                    // title Plan and the title Plan.doc do, and there is nothing to move.
                    if (target != *copy) {
                        std::error_code ec;
                        fs::rename(*copy, target, ec);
                        if (ec) {
                            auto err = std::make_shared<StoreError>();
                            err->domain = "NSPOSIXErrorDomain";
                            err->code = ec.value();
                            err->description = ec.message();
                            error = err;
                        } else {
                            // The record follows only a rename that succeeded. Otherwise it goes
                            // on naming the old file.
                            file->localFilePath = fileUtils.RelativePathFromAbsolutePath(target);
                        }
                    }
                }
            }
            // After a failed rename the remaining updates of this document are skipped, and the
            // error check further down ends the run.
            if (!error) {
                // No value means that the entry has no parent link at all. A link to an unknown
                // folder does have a value; it puts the file at the top level as well, but is
                // logged differently.
                std::optional<std::string> parentId;
                if (!e.parentLinks.empty()) {
                    parentId = GDParentIdFromLink(e.parentLinks.front());
                }
                if (!parentId) {
                    if (file->parent) {
                        log("File " + Q(file->title) + " updating to new parentId=(NONE)");
                        file->parent = nullptr;
                    }
                } else if (!file->parent || file->parent->contentId != *parentId) {
                    file->parent = folderWithId(*parentId);
                    if (file->parent) {
                        log("File " + Q(file->title) + " updating to new parentId=" + *parentId);
                    } else {
                        log("File " + Q(file->title) +
                            " linked to non-existent parent with id=" + *parentId);
                    }
                }
            }
            // A date that differs in either direction counts as a change on the service. With
            // local edits the edited version is split off first, with an unedited copy a new
            // download is queued, and without a copy only the date is stored.
            if (!error && e.updated && *e.updated != file->modifiedDate) {
                bool later = *e.updated > file->modifiedDate;
                file->modifiedDate = *e.updated;
                if (file->hasEdits) {
                    // Both sides changed (a date that went back included): the edits are
                    // kept as a new document before the service's version comes down.
                    (void)later;
                    error = handleConflictFile(file);
                } else if (file->localFilePath) {
                    log("File " + Q(file->title) +
                        " has an outdated local version, queueing file for download...");
                    file->downloadPending = true;
                }
            }
            if (!error && file->starred != e.starred && !file->setStarred) {
                log("Updating file " + Q(file->title) + " starred status to " +
                    std::to_string(int(e.starred)));
                file->starred = e.starred;
            }
            if (!error && file->contentURI != e.contentSrc) {
                file->contentURI = e.contentSrc;
            }
            file->touched = false;
        }
        // Set for new and known records alike: a document is editable only if its first author is
        // the account itself.
        file->editable = author.email == account->username;
        GDOwnerRef owner = ownerWithEmail(author.email);
        if (!owner) {
            log("New file owner discovered: " + author.name + " {" + author.email + "}");
            owner = createOwner(author.email, author.name);
        }
        // Documents share their owner's record, so a name that changed in the list reaches all of
        // them here.
        owner->name = author.name;
        file->owner = owner;
        // A copy renamed on disk is recorded at once (a crash would otherwise leave the record
        // naming a file that is gone, and the copy's edits unreachable); the rest of the
        // batch's changes come from the list, which the next run reads again, and are saved
        // once at the batch's end: a save compares every record.
        if (!error && file->localFilePath != pathBefore) {
            error = save();
        }
        if (error) {
            ConsoleLog("%s Error saving after file processing: %s", kLogFailureTag,
                       error->description.c_str());
            // What the batch changed before the failure is kept, as a save per document
            // would have kept it (a failed save fails again, harmlessly).
            (void)save();
            syncFinished(error);
            return;
        }
    }
    if (StoreErrorPtr error = save()) {
        ConsoleLog("%s Error saving after file processing: %s", kLogFailureTag,
                   error->description.c_str());
        syncFinished(error);
        return;
    }
    if (end < m_run.batch.size()) {
        m_run.offset = end;
        schedule(&GDSqlDatabase::processDocumentListBatch);
        return;
    }
    // Files still marked are missing from the list. Those never synced carry the mark too, but the
    // service cannot list what it has not received, so they stay.
    for (const auto& file : files(*account)) {
        if (!file->touched || file->neverBeenSynced) {
            continue;
        }
        log("Removing deleted file " + Q(file->title));
        if (file->hasEdits) {
            (void)handleConflictFile(file);
        }
        // The copy goes first because its path is worked out from the record. The save follows for
        // each file, so that records naming deleted copies do not pile up.
        removeCachedCopy(*file);
        deleteItem(file);
        if (save()) {
            break;
        }
    }
    schedule(&GDSqlDatabase::processUpdates);
}

// Splits a document that was edited here and has changed on the service. The edited copy is
// duplicated under a new id with a record of its own, marked as edited and never synced, and the
// original record waits for the service's version. Returns null on success, otherwise the error.
StoreErrorPtr GDSqlDatabase::handleConflictFile(const GDFileRecordRef& file) {
    const GDAccountRecordRef account = m_run.account;
    const std::string uuid = FileUtils::Uuid();
    const std::string folder = contentFolder(*account, uuid);
    log("Handling conflict for file " + Q(file->title));
    std::optional<std::string> copy = cachedCopyPath(*file);
    auto fail = [](int code, const std::string& why) {
        auto err = std::make_shared<StoreError>();
        err->domain = "NSCocoaErrorDomain";
        err->code = code;
        err->description = why;
        return err;
    };
    // Without a copy there is nothing to duplicate, and the record keeps its edit mark.
    if (!copy) {
        return fail(4, "The edited copy of the document is missing.");
    }
    std::string ext = Extension(*copy);
    // The stamp sets the new name apart from the original, as in Plan (stamp).doc. The folder is
    // named after a fresh uuid, so two conflicts with the same stamp do not collide either.
    std::string name = CSCacheName(file->title + " (" + CSConflictStamp(now()) + ")" +
                                   (ext.empty() ? "" : "." + ext));
    std::string target = folder + "/" + name;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec) {
        fs::copy_file(*copy, target, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) {
        return fail(ec.value(), ec.message());
    }
    log("Made copy of file " + Q(file->title) + " at " + target);
    // These flags change only once the duplicate is on disk. Clearing hasEdits earlier would let a
    // download replace edits that a failed copy had not preserved.
    file->downloadPending = true;
    file->hasEdits = false;
    GDFileRecordRef added = createFile(account);
    added->contentId = uuid;
    added->cannotBeSynced = false;
    added->contentURI.clear();
    added->downloadPending = false;
    added->editable = true;
    added->hasEdits = true;
    added->localFilePath = m_services.files->RelativePathFromAbsolutePath(target);
    added->modifiedDate = now();
    // Keeps the new record out of the removal pass at the end of the document step, since no list
    // contains its uuid.
    added->neverBeenSynced = true;
    added->setStarred = true;
    added->starred = file->starred;
    // Cuts off the extension and its dot: Plan (stamp).doc loses 3 + 1 = 4 characters and gives
    // Plan (stamp). A name without an extension is used whole.
    added->title = name.size() > ext.size() + 1 && !ext.empty()
                       ? name.substr(0, name.size() - ext.size() - 1)
                       : name;
    added->touched = false;
    added->type = file->type;
    added->parent = file->parent;
    added->mime = file->mime;
    added->extension = file->extension;
    added->owner = ownerWithEmail(account->username);
    if (!added->owner) {
        // For a username without an at sign find returns npos, and substr then gives the whole
        // username as the owner's name.
        size_t at = account->username.find('@');
        added->owner = createOwner(account->username, account->username.substr(0, at));
    }
    StoreErrorPtr error = save();
    log("Added entry for conflict file with info: " + Describe(*added));
    // Reported to the delegate through the results that syncFinished builds.
    m_run.conflictFiles.push_back(added);
    return error;
}

// Starts the download of the first file still marked downloadPending and leaves the others for
// later calls. When no file is marked, the run has nothing left to do and ends without an error.
void GDSqlDatabase::processPendingDownloads() {
    if (m_run.cancelled) {
        syncFinished(nullptr);
        return;
    }
    if (m_run.delegate != nullptr) {
        m_run.delegate->databaseSyncProgressUpdate(*this, "Processing pending downloads...");
    }
    GDFileRecordRef next;
    for (const auto& f : files(*m_run.account)) {
        if (f->downloadPending) {
            next = f;
            break;
        }
    }
    if (!next) {
        syncFinished(nullptr);
        return;
    }
    log("Processing batch download request for file " + Q(next->title));
    // Stays empty for kGDFileOther, so such a file is requested without a format. A stored type
    // outside the known ones is logged and requested as txt.
    std::optional<std::string> format;
    switch (next->type) {
    case kGDFileWordProcessing:
        format = "doc";
        break;
    case kGDFilePdf:
        format = "pdf";
        break;
    case kGDFilePresentation:
        format = "ppt";
        break;
    case kGDFileSpreadsheet:
        format = "xls";
        break;
    case kGDFileOther:
        break;
    default:
        ConsoleLog("%s Unrecognized format stored in file record (0x%x)", kLogTag,
                   unsigned(next->type));
        format = "txt";
    }
    startDownload(next, format, true);
}

// Ends a run that succeeded, failed or was cancelled. It clears the account, so a second call for
// the same run returns at the first check and the delegate is told once.
void GDSqlDatabase::syncFinished(const StoreErrorPtr& error) {
    if (!m_run.account) {
        return;
    }
    if (m_run.pending != IScheduler::kNoTask) {
        m_services.scheduler->Cancel(m_run.pending);
        m_run.pending = IScheduler::kNoTask;
    }
    if (m_run.request) {
        m_run.request->Cancel();
        m_run.request = nullptr;
    }
    // Stays null if no document has to be reported, so the delegate gets an object only when at
    // least one of its lists has an entry.
    std::shared_ptr<GDSyncResults> results;
    if (!m_run.conflictFiles.empty() || !m_run.sizeErrorFiles.empty() ||
        !m_run.nativeErrorFiles.empty() || !m_run.conversionFailedFiles.empty()) {
        results = std::make_shared<GDSyncResults>();
        results->conflictFiles = m_run.conflictFiles;
        results->sizeFiles = m_run.sizeErrorFiles;
        results->nativeFiles = m_run.nativeErrorFiles;
        results->conversionFiles = m_run.conversionFailedFiles;
    }
    const std::string user = m_run.account->username;
    if (error) {
        log("Sync for account " + Q(user) + " finished with error:");
        if (m_run.log) {
            m_run.log->logError(*error);
        }
    } else {
        log("Sync for account " + Q(user) + " finished successfully!");
    }
    // What the delegate call needs is copied out, because the run state is cleared before the
    // call. The delegate can then start another sync from inside its callback without having that
    // run's state wiped here.
    GDDatabaseDelegate* delegate = m_run.delegate;
    const bool cancelled = m_run.cancelled;
    // A null account marks the run as over: schedule's task and the list callback test it and drop
    // whatever still arrives.
    m_run.account = nullptr;
    m_run.log.reset();
    m_run.feed.reset();
    // The batch points into the feed released just above, so the two have to go together.
    m_run.batch.clear();
    m_run.delegate = nullptr;
    if (delegate != nullptr) {
        delegate->databaseDidFinishSyncing(*this, error, results, cancelled);
    }
}
