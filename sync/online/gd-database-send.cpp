// The sending steps of a synchronisation: edited documents and changed stars, one record a
// pass, then the documents made on the device. Refusals for size or kind are sorted into the
// run's results; a document whose conversion failed keeps its edit mark on disk throughout
// and is only passed over for the rest of the run.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "sync/cloud/cs-names.h"
#include "sync/online/gd-database-imp.h"
#include "sync/online/gd-database.h"
#include "sync/online/gd-logger.h"

namespace {

namespace fs = std::filesystem;
using gd_store::Extension;
using gd_store::Q;

/// The whole file, or none when it cannot be read (or is larger than the fetcher would send).
std::optional<std::string> ReadWhole(const std::string& path) {
    // None is returned for a directory, a missing file, one over 2147483648 bytes or one that
    // shrinks before it is read. An empty file gives an empty string, which callers treat as data.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    auto size = fs::file_size(path, ec);
    if (ec || size > (uint64_t(1) << 31)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string data(size, '\0');
    if (!in.read(data.data(), std::streamsize(size))) {
        return std::nullopt;
    }
    return data;
}

// Serves both for a cached copy that cannot be read and for a record whose entry is not in the
// run's feed.
StoreErrorPtr FileMissing() {
    auto e = std::make_shared<StoreError>();
    e->domain = "NSCocoaErrorDomain";
    e->code = 4;
    e->description = "The file does not exist.";
    return e;
}

// Consulted only after the server has refused a send, to tell a likely size problem from a failed
// conversion; it holds nothing back beforehand.
uint64_t SizeLimit(int type) {
    switch (type) {
    case kGDFileWordProcessing:
        return 500000;
    case kGDFilePresentation:
        return 10000000;
    case kGDFileSpreadsheet:
        return 1000000;
    default:
        return 2147483647;
    }
}

// Compares pointers, not contents, so a record is recognised only as the same object that was put
// in the list.
bool Contains(const std::vector<GDFileRef>& list, const GDFileRecordRef& file) {
    return std::find(list.begin(), list.end(), std::static_pointer_cast<GDFile>(file)) !=
           list.end();
}

} // namespace

// Sends one changed record a pass and lets the callback schedule the next, so that a cancellation
// is noticed between requests and each result is saved before another goes out. Files come first,
// then folders, of which only the star is sent; when neither is left, control passes to
// processNewUploads.
void GDSqlDatabase::processUpdates() {
    if (m_run.cancelled) {
        syncFinished(nullptr);
        return;
    }
    if (m_run.delegate != nullptr) {
        m_run.delegate->databaseSyncProgressUpdate(*this, "Processing Updated Files...");
    }
    const GDAccountRecordRef account = m_run.account;
    // A file whose contents were refused is no longer due for its edits, but a changed star still
    // selects it below, and it then goes out without contents.
    auto editsDue = [this](const GDFileRecordRef& f) {
        return f->hasEdits && !f->cannotBeSynced && !Contains(m_run.conversionFailedFiles, f);
    };
    GDFileRecordRef file;
    for (const auto& f : files(*account)) {
        // Files that have never been synced are left to processNewUploads, as they have no entry
        // on the server to update.
        if (f->editable && !f->neverBeenSynced && (editsDue(f) || f->setStarred)) {
            file = f;
            break;
        }
    }
    const uint64_t run = m_runNumber;
    bool cached = false;
    if (!file) {
        GDFolderRecordRef folder;
        for (const auto& f : folders(*account)) {
            if (f->editable && f->setStarred) {
                folder = f;
                break;
            }
        }
        if (!folder) {
            schedule(&GDSqlDatabase::processNewUploads);
            return;
        }
        const GDEntry* found = m_run.feed->EntryWithResourceId(folder->contentId);
        if (found == nullptr) {
            syncFinished(FileMissing());
            return;
        }
        // The entry is copied so that the new star is set in what is sent and not in the run's
        // feed.
        GDEntry entry = *found;
        entry.starred = folder->starred;
        log("Sending server request to set folder " + Q(folder->title) + " starred setting to " +
            std::to_string(int(folder->starred)));
        auto svc = service(*account, false, &cached);
        m_run.request = svc;
        std::string url = !entry.editLink.empty() ? entry.editLink : entry.selfLink;
        svc->SetUploadProgress({});
        svc->UpdateEntry(url, entry, std::nullopt, "", "",
                         [this, run, folder](const StoreErrorPtr& error, const GDEntry&) {
                             folderUpdated(run, folder, error);
                         });
        return;
    }
    const GDEntry* found = m_run.feed->EntryWithResourceId(file->contentId);
    std::optional<std::string> data;
    std::string copyPath;
    // Contents are read only when edits are due. If the copy cannot be read the run ends here,
    // with the edit mark still set.
    if (editsDue(file)) {
        if (auto path = cachedCopyPath(*file)) {
            copyPath = *path;
            data = ReadWhole(*path);
        }
        if (!data) {
            syncFinished(FileMissing());
            return;
        }
    }
    if (found == nullptr) {
        syncFinished(FileMissing());
        return;
    }
    GDEntry entry = *found;
    std::string mime, slug;
    if (data) {
        mime = m_services.files->MimeTypeOfExtension(Extension(copyPath));
        slug = fs::path(copyPath).filename().string();
    }
    if (file->setStarred) {
        entry.starred = file->starred;
    }
    if (!data) {
        log("Sending server request to set file " + Q(file->title) + " starred setting to " +
            std::to_string(int(file->starred)));
    } else if (file->setStarred) {
        log("Sending server request to upload new file contents and set starred to " +
            std::to_string(int(file->starred)) + " for file " + Q(file->title));
    } else {
        log("Sending server request to upload new file contents for file " + Q(file->title));
    }
    std::string url;
    // With an edit link, the media link is preferred and the edit link is used when there is none.
    // Without an edit link, the self link is the address.
    if (!entry.editLink.empty()) {
        url = !entry.editMediaLink.empty() ? entry.editMediaLink : entry.editLink;
    } else {
        url = entry.selfLink;
        if (data) {
            ConsoleLog("%s Error: attempting to upload data to a read-only file: %s",
                       kLogFailureTag, file->title.c_str());
        }
    }
    auto svc = service(*account, false, &cached);
    m_run.request = svc;
    // The progress callback outlives this method, so it holds its own copies of the title and the
    // delegate, and the run number keeps it from calling the delegate of a run that is over.
    const std::string title = file->title;
    GDDatabaseDelegate* delegate = m_run.delegate;
    svc->SetUploadProgress([this, run, title, delegate](uint64_t sent, uint64_t total) {
        if (run != m_runNumber || delegate == nullptr || total == 0) {
            return;
        }
        ConsoleLog("%s delivered: %llu of %llu", kLogTag, static_cast<unsigned long long>(sent),
                   static_cast<unsigned long long>(total));
        // Percentages are rounded down, so 995 of 1000 shows as 99% and the text about the
        // server's response comes only at 100. A total of 0 was turned away above because it would
        // divide by zero here.
        int percent = int(sent * 100 / total);
        delegate->databaseSyncProgressUpdate(
            *this, percent > 99 ? "Sending " + Q(title) + ", processing server response..."
                                : "Sending " + Q(title) + "...(" + std::to_string(percent) + "%)");
    });
    const bool sentData = data.has_value();
    svc->UpdateEntry(url, entry, data, mime, slug,
                     [this, run, file, sentData](const StoreErrorPtr& error, const GDEntry& e) {
                         if (run != m_runNumber || !m_run.account) {
                             return;
                         }
                         m_run.request = nullptr;
                         if (!error) {
                             // Only a request that carried contents settles the edits; one for the
                             // star alone must leave the edit mark of a document whose conversion
                             // failed.
                             if (sentData) {
                                 file->hasEdits = false;
                             }
                             if (e.updated) {
                                 file->modifiedDate = *e.updated;
                             }
                             file->setStarred = false;
                         }
                         fileUpdated(run, file, error, e);
                     });
}

// Decides whether the run goes on. An error that refusedSend sorts into the run's results lets it
// continue, and any other ends it. The save stores either the marks cleared after a success or the
// one refusedSend set.
void GDSqlDatabase::fileUpdated(uint64_t run, const GDFileRecordRef& file,
                                const StoreErrorPtr& error, const GDEntry&) {
    if (run != m_runNumber || !m_run.account) {
        return;
    }
    if (error && !refusedSend(file, error, false)) {
        ConsoleLog("%s Error uploading file \"%s\": %s", kLogFailureTag, file->title.c_str(),
                   error->description.c_str());
        syncFinished(error);
        return;
    }
    if (StoreErrorPtr saveError = save()) {
        syncFinished(saveError);
        return;
    }
    schedule(&GDSqlDatabase::processUpdates);
}

// No refusals are sorted for folders: any error ends the run. The star mark is cleared only after
// success, so the change stays due for a later run.
void GDSqlDatabase::folderUpdated(uint64_t run, const GDFolderRecordRef& folder,
                                  const StoreErrorPtr& error) {
    if (run != m_runNumber || !m_run.account) {
        return;
    }
    m_run.request = nullptr;
    if (error) {
        ConsoleLog("%s Error updating folder \"%s\": %s", kLogFailureTag, folder->title.c_str(),
                   error->description.c_str());
        syncFinished(error);
        return;
    }
    folder->setStarred = false;
    if (StoreErrorPtr saveError = save()) {
        syncFinished(saveError);
        return;
    }
    schedule(&GDSqlDatabase::processUpdates);
}

// Returns true when the error concerns this document alone and has been entered in one of the
// run's lists, so that the caller can go on; false leaves the caller to end the run. The upload
// flag changes only the wording of the log. The caller must save afterwards, because
// cannotBeSynced is set here without saving.
bool GDSqlDatabase::refusedSend(const GDFileRecordRef& file, const StoreErrorPtr& error,
                                bool upload) {
    if (!error->Is(kOnlineServiceErrorDomain)) {
        return false;
    }
    if (error->httpStatus == 400) {
        uint64_t size = fileSize(*file);
        // A word processing document of 600000 bytes is over its limit of 500000 and gets the
        // lasting mark cannotBeSynced; one of exactly 500000 counts as a failed conversion and is
        // passed over for this run only.
        if (size > SizeLimit(file->type)) {
            log(std::string(upload ? "Failed to upload file " : "Failed to update existing file ") +
                Q(file->title) + ", likely due to size limits");
            m_run.log->logError(*error);
            file->cannotBeSynced = true;
            m_run.sizeErrorFiles.push_back(file);
        } else {
            log(std::string(upload ? "Failed to upload file " : "Failed to update existing file ") +
                Q(file->title) + ", conversion failed on server.");
            m_run.log->logError(*error);
            // The edit mark stays on disk (a crash before the run's end must not lose it);
            // the file is passed over for the rest of this run.
            m_run.conversionFailedFiles.push_back(file);
        }
        return true;
    }
    // The list must be known to hold something before front() is called. Only the first code
    // counts, so a 403 with another code in front is not sorted here.
    if (error->httpStatus == 403 && !error->serviceErrorCodes.empty() &&
        error->serviceErrorCodes.front() == kGDServiceForbiddenCode) {
        m_run.nativeErrorFiles.push_back(file);
        file->cannotBeSynced = true;
        return true;
    }
    return false;
}

// Uploads documents made on the device, one a pass like processUpdates. A file drops out of the
// selection when it is sent, deleted, marked cannotBeSynced or entered in one of the two lists
// tested below; otherwise the next pass would take it again. With none left, the pending downloads
// follow.
void GDSqlDatabase::processNewUploads() {
    if (m_run.cancelled) {
        syncFinished(nullptr);
        return;
    }
    if (m_run.delegate != nullptr) {
        m_run.delegate->databaseSyncProgressUpdate(*this, "Processing New Files...");
    }
    const GDAccountRecordRef account = m_run.account;
    GDFileRecordRef file;
    for (const auto& f : files(*account)) {
        if (f->hasEdits && f->neverBeenSynced && !f->cannotBeSynced &&
            !Contains(m_run.conversionFailedFiles, f) && !Contains(m_run.passedOver, f)) {
            file = f;
            break;
        }
    }
    if (!file) {
        schedule(&GDSqlDatabase::processPendingDownloads);
        return;
    }
    const GDEntry* folderEntry = nullptr;
    if (file->parent) {
        for (const GDEntry& e : m_run.feed->entries) {
            if (e.kind == GDEntryKind::kFolder && e.resourceId == file->parent->contentId) {
                folderEntry = &e;
            }
        }
    }
    // A folder entry without a content source cannot take the upload: it goes into the
    // document list instead.
    if (folderEntry == nullptr || folderEntry->contentSrc.empty()) {
        uploadFile(file, m_run.feed->postLink);
        return;
    }
    log("Requesting feed for folder " + Q(folderEntry->title) + " to upload file " +
        Q(file->title));
    bool cached = false;
    auto svc = service(*account, false, &cached);
    m_run.request = svc;
    const uint64_t run = m_runNumber;
    // The folder's entry only says where its feed is, and the address to post to stands in that
    // feed, so it is fetched first. If it names none, the post link of the run's feed is used.
    svc->FetchFeed(
        folderEntry->contentSrc, [this, run, file](const StoreErrorPtr& error, const GDFeed& feed) {
            if (run != m_runNumber || !m_run.account) {
                return;
            }
            m_run.request = nullptr;
            if (error) {
                syncFinished(error);
                return;
            }
            uploadFile(file, !feed.postLink.empty() ? feed.postLink : m_run.feed->postLink);
        });
}

// Sends a new document's contents to the given address and leaves the outcome to fileUploaded.
// Unlike in processUpdates, a missing copy does not end the run: the record is deleted and the
// next file is taken.
void GDSqlDatabase::uploadFile(const GDFileRecordRef& file, const std::string& url) {
    std::optional<std::string> path = cachedCopyPath(*file);
    std::optional<std::string> data = path ? ReadWhole(*path) : std::nullopt;
    if (!data) {
        log("File data missing for new file " + Q(file->title) +
            ", file will removed from database.");
        deleteItem(file);
        (void)save();
        schedule(&GDSqlDatabase::processNewUploads);
        return;
    }
    std::string mime;
    GDEntryKind kind = GDEntryKind::kFile;
    // A kGDFileOther document brings its own MIME type and is sent as a plain file; for the other
    // types uploadKind sets type and kind from the extension of the cached copy.
    if (file->type == kGDFileOther) {
        mime = file->mime;
    } else {
        uploadKind(Extension(*path), &mime, &kind);
    }
    if (mime.empty()) {
        // Nothing tells the service what the data is: tried again at the next run.
        log("File " + Q(file->title) + " has no MIME type; it is left for the next sync");
        // Without this entry the next pass would pick the same file again and the run would not
        // get past it.
        m_run.passedOver.push_back(file);
        schedule(&GDSqlDatabase::processNewUploads);
        return;
    }
    bool cached = false;
    auto svc = service(*m_run.account, false, &cached);
    m_run.request = svc;
    const uint64_t run = m_runNumber;
    const std::string title = file->title;
    GDDatabaseDelegate* delegate = m_run.delegate;
    svc->SetUploadProgress([this, run, title, delegate](uint64_t sent, uint64_t total) {
        if (run != m_runNumber || delegate == nullptr || total == 0) {
            return;
        }
        int percent = int(sent * 100 / total);
        delegate->databaseSyncProgressUpdate(
            *this, percent > 99 ? "Sending " + Q(title) + ", processing server response..."
                                : "Sending " + Q(title) + "...(" + std::to_string(percent) + "%)");
    });
    svc->InsertEntry(url, kind, *data, mime, file->title,
                     [this, run, file](const StoreErrorPtr& error, const GDEntry& entry) {
                         fileUploaded(run, file, error, entry);
                     });
    log("Uploading file data for new file " + Q(file->title) + " to feed URL (" + url + ")");
}

// Turns a record made on the device into a synced one: the cached copy goes to the folder of the
// server's content id, and the record takes over the id, address and date. A refused upload skips
// all this and goes to the save at the end.
void GDSqlDatabase::fileUploaded(uint64_t run, const GDFileRecordRef& file,
                                 const StoreErrorPtr& error, const GDEntry& entry) {
    if (run != m_runNumber || !m_run.account) {
        return;
    }
    m_run.request = nullptr;
    if (error) {
        if (!refusedSend(file, error, true)) {
            ConsoleLog("%s Error uploaing file \"%s\": %s", kLogFailureTag, file->title.c_str(),
                       error->description.c_str());
            syncFinished(error);
            return;
        }
    } else {
        // The copy gets a second name in its new folder before the record names it, and
        // loses the old one only after the save: a crash in between leaves a readable copy
        // wherever the record points.
        std::optional<std::string> old = cachedCopyPath(*file);
        std::string oldPath = old.value_or("");
        std::string folder = contentFolder(*m_run.account, entry.resourceId);
        std::error_code ec;
        fs::create_directories(folder, ec);
        bool moved = false;
        if (old && !ec) {
            std::string target = folder + "/" + fs::path(*old).filename().string();
            // When both paths are the same, the removal below would delete the only copy.
            if (target == *old) {
                moved = false;
            } else {
                // A leftover under the target name would make create_hard_link fail, so it goes
                // first. Where linking fails, as on a file system without hard links, the file is
                // copied instead. If that fails too, the record keeps the old path and moved stays
                // false, so the old copy is not removed.
                fs::remove(target, ec);
                fs::create_hard_link(*old, target, ec);
                if (ec) {
                    ec.clear();
                    fs::copy_file(*old, target, fs::copy_options::overwrite_existing, ec);
                }
                if (!ec) {
                    file->localFilePath = m_services.files->RelativePathFromAbsolutePath(target);
                    moved = true;
                }
            }
        }
        file->contentId = entry.resourceId;
        file->contentURI = entry.contentSrc;
        file->neverBeenSynced = false;
        file->hasEdits = false;
        if (entry.updated) {
            file->modifiedDate = *entry.updated;
        }
        // An entry of any kind but kFile is marked for download, and the pending downloads that
        // follow the uploads can fetch it in the same run.
        file->downloadPending = entry.kind != GDEntryKind::kFile;
        if (StoreErrorPtr saveError = save()) {
            syncFinished(saveError);
            return;
        }
        if (moved) {
            fs::remove(oldPath, ec);
            std::string oldFolder = fs::path(oldPath).parent_path().string();
            // The old copy may lie directly in the account's folder, which must stay.
            if (oldFolder != accountFolder(*m_run.account)) {
                fs::remove(oldFolder, ec); // only when empty
            }
        }
        schedule(&GDSqlDatabase::processNewUploads);
        return;
    }
    // Reached only after a refusal: it stores the cannotBeSynced mark that refusedSend may have
    // set before the next file is taken.
    if (StoreErrorPtr saveError = save()) {
        syncFinished(saveError);
        return;
    }
    schedule(&GDSqlDatabase::processNewUploads);
}
