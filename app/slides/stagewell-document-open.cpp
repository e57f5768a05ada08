// Deciding how the presentation screen opens its document, the two workers that open and
// resume it off the main thread, and what their results do on the main thread.
#include "app/slides/stagewell-document-view-controller.h"

#include <thread>

#include "appbase/console-log.h"
#include "appbase/sync-services.h"
#include "app/ui/screen-factory.h"
#include "core/scratch.h"

// The screen may appear again later; opening starts only from State::kCreated, which StartWorker
// leaves, so a second appearance just announces the document.
void StagewellDocumentViewController::viewDidAppear() {
    announceDocumentShowing(m_services);
    if (m_state == State::kCreated && !m_file->fileOpen())
        openDocument();
}

// Decides from the stored records whether to open afresh, to ask the user or to resume.
// ReopenRecorded and DropRecordAndOpen come back here after changing the file, flags or records,
// so the decision is made anew each time.
void StagewellDocumentViewController::openDocument() {
    if (m_state == State::kClosed)
        return;
    // A record another live owner holds is not ours to use.
    const OpenDecision decision = decideOpen(Records().All());
    m_record.reset();
    // The record is fetched again by its folder and may be missing. Both the asking and the
    // resuming branch then fall back to opening afresh.
    if (decision.record)
        m_record = Records().ForFolder(decision.record->folder);
    switch (decision.step) {
    case OpenDecision::Step::kOpenAfresh:
        StartWorker(Worker::kOpen, std::nullopt);
        return;
    case OpenDecision::Step::kAsk:
        if (!m_record) {
            StartWorker(Worker::kOpen, std::nullopt);
            return;
        }
        m_state = State::kAsking;
        ShowAlert(StagewellAlerts::unsavedChanges());
        return;
    case OpenDecision::Step::kResume:
        break;
    }
    if (!m_record) {
        StartWorker(Worker::kOpen, std::nullopt);
        return;
    }
    // A resume works in the record's folder, so a file object made for another folder is replaced
    // before the worker starts.
    if (m_record->base.folder != m_file->folder())
        ReplaceFile(m_record->base.path, m_record->base.folder);
    StartWorker(Worker::kResume, m_record);
}

// Puts a new file object for the path and folder in place of m_file. If none can be made, m_file
// stays as it was, so callers still have an object to work with.
void StagewellDocumentViewController::ReplaceFile(const std::string& path,
                                                  const std::string& folder) {
    StagewellFile::Options options;
    options.recents = m_services.preferences;
    options.engine = m_services.engine;
    options.folder = folder;
    std::shared_ptr<StagewellFile> replaced = StagewellFile::initWithFile(path, options);
    if (replaced == nullptr)
        return;
    // The object that never opened lets its engine and its new folder go.
    if (m_file != nullptr && !m_file->fileOpen())
        (void)m_file->closeFile();
    m_file = std::move(replaced);
}

// Switches the screen to the recorded document and goes through openDocument again, this time with
// the resume flag set. Without a record it is a plain openDocument.
void StagewellDocumentViewController::ReopenRecorded() {
    if (!m_record) {
        openDocument();
        return;
    }
    const StagewellRecord record = *m_record;
    ReplaceFile(record.base.path, record.base.folder);
    // The recorded document comes with its own flags (new, handed over, read-only), not with
    // the ones of the document this screen was made for.
    m_flags = static_cast<uint32_t>(record.base.flags) | kDocumentOpenResume;
    SetTitleFromPath();
    openDocument();
}

// Gives up the recorded session and opens the saved file. The resume flag is cleared before
// openDocument, so the new decision is made without it.
void StagewellDocumentViewController::DropRecordAndOpen() {
    if (m_record) {
        const std::string folder = m_record->base.folder;
        // The record goes before its folder, so no record is left naming a folder that has been
        // removed.
        Records().Remove(folder);
        // Two cases: the folder the current object works in goes together with that object, while
        // another folder is removed only if nobody holds it and it passes as a record folder under
        // the records' root. In other cases it stays on disk.
        if (folder == m_file->folder()) {
            // The object works in the dropped folder: it goes with it, and a fresh one opens
            // the saved file.
            const std::string path = filePath();
            m_file->discardFolder();
            ReplaceFile(path, "");
        } else if (!ScratchFolderIsHeld(folder.c_str()) &&
                   DocumentRecords::IsRecordFolder(folder, Records().Common().Root(),
                                                   kStagewellScratchPrefix)) {
            (void)ScratchMarkKept(folder.c_str(), false);
            (void)ScratchRemoveFolder(folder.c_str());
        }
        m_record.reset();
    } else {
        resetSuspensionPrefs();
    }
    m_flags &= ~uint32_t(kDocumentOpenResume);
    openDocument();
}

// Starts the open or the resume off the main thread and routes its result to openDidFinish or
// unsuspendDidFinish. The state becomes kLoading first, so viewDidAppear does not start a second
// one meanwhile.
void StagewellDocumentViewController::StartWorker(Worker worker,
                                                  const std::optional<StagewellRecord>& record) {
    m_state = State::kLoading;
    std::shared_ptr<StagewellFile> file = m_file;
    // Taken out of the record by value, so the worker does not read m_record, which the main
    // thread may reset while it runs.
    const sgw_file_signature signature =
        record ? StagewellSignatureFromBytes(record->base.signature) : sgw_file_signature{};
    m_workers.emplace_back(documentWorker(
        file, m_services.postToMain,
        [worker, file, signature](const std::string* typed) {
            return worker == Worker::kOpen ? file->openFile(typed)
                                           : file->unsuspendFile(signature, typed);
        },
        [this, worker](ResultCode result) {
            if (worker == Worker::kOpen)
                openDidFinish(result);
            else
                unsuspendDidFinish(result);
        }));
}

// Finishes both ways of opening, as unsuspendDidFinish calls it after a resume that worked. A
// screen closed while the worker ran ignores the result.
void StagewellDocumentViewController::openDidFinish(ResultCode result) {
    if (m_state == State::kClosed)
        return;
    if (result != kResultOk) {
        ConsoleLog("OSTX: %s  ($%08lX)", "Opening the presentation failed",
                   static_cast<unsigned long>(result));
        ShowOpenFailure(StagewellOpenAlertFor(result), result);
        return;
    }
    if (!m_file->fileOpen())
        return;
    m_state = State::kOpen;
    // The slide count is read before the view is shown, because showDocumentView already loads a
    // slide and refreshes the bar's controls.
    refreshSlideCount();
    if (m_view != nullptr)
        m_view->showDocumentView();
    // Restoring follows showDocumentView, which gives the views their file. The slide is loaded
    // once more below, for the index that holds after restoring.
    restoreSuspendedState();
    saveSuspensionPrefs();
    if (m_view != nullptr && !m_view->inOutline())
        m_view->loadSlide(m_currentSlideIndex);
    SetTitleFromPath();
    MakeUndoManager();
}

// Sorts out the result of a resume: a password still needed, success, or one of the failures with
// an alert of its own.
void StagewellDocumentViewController::unsuspendDidFinish(ResultCode result) {
    if (m_state == State::kClosed)
        return;
    // No password so far means that one has to be asked for; with one already given, the same
    // result means that it was wrong.
    if (result == kStagewellUnsuspendPassword) {
        // Flag 4 stays, so that the next openDocument resumes again with the password.
        if (!m_currentPassword)
            showPasswordDialog();
        else
            ShowAlert(StagewellAlerts::invalidPassword());
        return;
    }
    // With a result other than the password one this attempt is over, so the flag goes before the
    // switch and covers every case in it.
    m_flags &= ~uint32_t(kDocumentOpenResume);
    switch (result) {
    case kResultOk: {
        if (m_record)
            m_flags = static_cast<uint32_t>(m_record->base.flags) & ~uint32_t(kDocumentOpenResume);
        openDidFinish(kResultOk);
        // In the outline openDidFinish skips its last loadSlide, so the outline's text field is
        // refreshed here instead.
        if (m_view != nullptr && m_view->inOutline())
            m_view->refreshOutlineText();
        return;
    }
    case kStagewellChangedSinceSuspend:
        ShowAlert(StagewellAlerts::unsuspensionConflict());
        return;
    case kStagewellNeedsRecovery:
        ShowAlert(StagewellAlerts::needsDataRecovery());
        return;
    case kStagewellTempFilesMissing:
    case kStagewellTempFilesLost:
    case kStagewellTempFilesDamaged:
        ShowAlert(StagewellAlerts::badTempFiles());
        return;
    default:
        handleError(result);
        return;
    }
}

// Tries to recover the suspended file with the record's signature and the password, if there is
// one. Success continues as a resume that worked; failure shows an alert and closes the document.
void StagewellDocumentViewController::attemptDataRecovery() {
    const sgw_file_signature signature =
        m_record ? StagewellSignatureFromBytes(m_record->base.signature) : sgw_file_signature{};
    const std::string* password = m_currentPassword ? &*m_currentPassword : nullptr;
    if (m_file->recoverUnsuspendedFile(signature, password)) {
        // The success is posted rather than handled inside this call, so the screen may have
        // closed or changed its file before it arrives; both are checked first.
        std::weak_ptr<bool> alive = m_alive;
        std::shared_ptr<StagewellFile> file = m_file;
        m_services.postToMain([this, alive, file] {
            if (!alive.expired() && file == m_file)
                unsuspendDidFinish(kResultOk);
        });
        return;
    }
    std::string name = filePath();
    // The alert names the file without its folders: /a/b/talk.ppt gives talk.ppt, and a path
    // without a slash is used whole.
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    ShowAlert(StagewellAlerts::dataRecoveryFailed(name));
    forceCloseDocument();
}

// Closes the suspended file with the same signature and password a recovery would use. The result
// is ignored, because the document is closed in either case.
void StagewellDocumentViewController::abortDataRecovery() {
    const sgw_file_signature signature =
        m_record ? StagewellSignatureFromBytes(m_record->base.signature) : sgw_file_signature{};
    const std::string* password = m_currentPassword ? &*m_currentPassword : nullptr;
    (void)m_file->closeSuspendedFile(signature, password);
    forceCloseDocument();
}
