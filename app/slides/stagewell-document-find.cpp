// Find and replace over the outline: the search prepared from the caret whenever the find text,
// the replace text or an option changes, the three commands run on workers under the file's
// lock, and their outcome reported on the main thread.
#include "appbase/console-log.h"
#include "appbase/scheduler.h"
#include "app/slides/stagewell-document-view-controller.h"
#include "app/slides/stagewell-toolbar.h"

#include <mutex>
#include <new>
#include <vector>

namespace {

/// Start at the current selection rather than at a given slide.
constexpr uint32_t kFindFromSelection = 0x7FFFFFFF;
/// Report reaching the end of the selection the search started in and the end of the outline.
constexpr uint32_t kFindProcedureFlags = 0x30;

} // namespace

// Changes one option's bits and leaves the others: flags 1 with 2 switched on become 3, and
// switching 1 off then leaves 2. The engine gets the flags in setupFind, so the search is prepared
// again at once.
void StagewellDocumentViewController::setFindFlag(int flag, bool on) {
    if (on)
        m_findFlags |= flag;
    else
        m_findFlags &= ~flag;
    setupFind();
}

// The setup runs through Later rather than inside the text field's change signal. It reads
// m_findText when it runs, so it uses the text set last.
void StagewellDocumentViewController::findTextChanging() {
    Later([this] { setupFind(); });
}

// Handles Return in either field. An empty find text gives an alert and false; otherwise the
// search is prepared now, so that it has the current texts before the deferred startFindNext runs.
bool StagewellDocumentViewController::findFieldShouldReturn() {
    if (m_findText.empty()) {
        ShowAlert(StagewellAlerts::findFieldEmpty());
        return false;
    }
    setupFind();
    Later([this] { startFindNext(); });
    return true;
}

// Ends the search under way, if there is one, and starts a new one from the selection. Clearing
// m_findFound means that a later end of search is judged by the hits made since this call.
void StagewellDocumentViewController::setupFind() {
    m_findFound = false;
    if (m_file == nullptr || !m_file->fileOpen())
        return;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*m_file);
        const StagewellEngineCalls& engine = m_file->engine();
        (void)engine.endFindReplace(m_file->file());
        rc = engine.initializeOutlineFindReplace(m_file->file(), kFindFromSelection,
                                                 kFindProcedureFlags);
        // Without a find text the engine's search is initialized but gets no texts or flags.
        if (rc == kResultOk && !m_findText.empty()) {
            std::vector<uint16_t> find, replace;
            try {
                // The engine is given no lengths, so each copy is closed with a zero: a text of
                // two units goes over as three, and an empty replacement as the zero alone.
                find.assign(m_findText.begin(), m_findText.end());
                find.push_back(0);
                replace.assign(m_replaceText.begin(), m_replaceText.end());
                replace.push_back(0);
            } catch (const std::bad_alloc&) {
                // Running out of memory becomes a result code, so it reaches handleError below
                // like an engine failure instead of leaving as an exception.
                rc = kErrNoMemory;
            }
            if (rc == kResultOk)
                rc = engine.setFindReplaceParameters(m_file->file(), find.data(), replace.data(),
                                                     uint32_t(m_findFlags));
        }
    }
    if (rc != kResultOk)
        handleError(rc);
}

void StagewellDocumentViewController::enterFindMode() {
    m_inFindMode = true;
    setupFind();
}

// Find mode ends whatever the engine answers and also when no file is open; an error is reported
// once m_inFindMode is already false.
void StagewellDocumentViewController::endFindMode() {
    ResultCode rc = kResultOk;
    if (m_file != nullptr && m_file->fileOpen()) {
        std::lock_guard<StagewellFile> hold(*m_file);
        rc = m_file->engine().endFindReplace(m_file->file());
    }
    m_inFindMode = false;
    if (rc != kResultOk)
        handleError(rc);
}

void StagewellDocumentViewController::findChoiceSelected(int id) {
    switch (id) {
    case kStagewellItemFindNext:
        startFindNext();
        return;
    case kStagewellItemReplace:
        startReplace();
        return;
    case kStagewellItemReplaceAll:
        startReplaceAll();
        return;
    default:
        return;
    }
}

void StagewellDocumentViewController::startFindNext() {
    StartFindWorker(FindWork::kFindNext);
}

void StagewellDocumentViewController::startReplace() {
    StartFindWorker(FindWork::kReplace);
}

void StagewellDocumentViewController::startReplaceAll() {
    StartFindWorker(FindWork::kReplaceAll);
}

// Runs one find command on a worker kept in m_workers and posts its outcome to the main thread.
// The worker holds the file object by shared pointer, so the object lasts until the engine call is
// over even if the controller has moved to another one.
void StagewellDocumentViewController::StartFindWorker(FindWork work) {
    if (m_file == nullptr || !m_file->fileOpen())
        return;
    // Find and Replace ask for the spinner with a delay, while Replace All shows it at once.
    if (m_view != nullptr)
        m_view->setSpinnerShown(true, work != FindWork::kReplaceAll);
    std::shared_ptr<StagewellFile> file = m_file;
    std::weak_ptr<bool> alive = m_alive;
    StagewellMainThreadPoster post = m_services.postToMain;
    // The worker uses its own copies of the file, the token and the poster and leaves the
    // controller's fields to the main thread.
    m_workers.emplace_back([this, work, file, alive, post] {
        ResultCode rc = kResultOk;
        sgw_find_status status{};
        sgw_find_result result{};
        uint32_t count = 0;
        {
            std::lock_guard<StagewellFile> hold(*file);
            const StagewellEngineCalls& engine = file->engine();
            switch (work) {
            case FindWork::kFindNext:
                rc = engine.findNext(file->file(), &status, &result);
                break;
            case FindWork::kReplace:
                rc = engine.replace(file->file(), &status, &result);
                break;
            case FindWork::kReplaceAll:
                rc = engine.doReplaceAll(file->file(), &status, &count);
                break;
            }
        }
        // Back on the main thread, alive is tested before m_file because m_file is reached through
        // this, which may be gone by then. A result for a file object that has been replaced is
        // dropped too.
        post([this, work, file, alive, rc, status, count] {
            if (alive.expired() || file != m_file)
                return;
            if (work == FindWork::kReplaceAll)
                replaceAllFinished(rc, count, int(status));
            else
                findFinished(rc, int(status), work == FindWork::kReplace);
        });
    });
}

// Turns the status of one Find or Replace into what the user sees: 0 is a hit to scroll to, 2 and
// 3 ask about going on past the selection or the outline, and other values end the search.
void StagewellDocumentViewController::findFinished(ResultCode code, int status, bool replacing) {
    if (code != kResultOk) {
        handleError(code);
    } else {
        if (m_view != nullptr)
            m_view->invalidateOutlineView();
        switch (status) {
        case 0:
            // Remembered until the next setupFind, so that a search which runs out after a hit is
            // reported as finished and not as finding nothing.
            m_findFound = true;
            if (m_view != nullptr)
                (void)m_view->scrollOutlineSelectionOnscreenAndBringToTop(false);
            break;
        case 2:
            ShowAlert(StagewellAlerts::continueFind(replacing
                                                        ? kStagewellTagReplacePastEndOfSelection
                                                        : kStagewellTagFindPastEndOfSelection));
            break;
        case 3:
            ShowAlert(StagewellAlerts::continueFind(replacing
                                                        ? kStagewellTagReplacePastEndOfDocument
                                                        : kStagewellTagFindPastEndOfDocument));
            break;
        default: {
            // Read before setupFind, which clears m_findFound.
            const bool found = m_findFound;
            ShowAlert(found ? StagewellAlerts::findFinished() : StagewellAlerts::findNotFound());
            setupFind();
            break;
        }
        }
        updateUndoRedoControl();
    }
    if (m_view != nullptr)
        m_view->setSpinnerShown(false, false);
}

// Reports how many replacements were made and prepares the search again for the next command. With
// status 4 the alert says 0 whatever count holds.
void StagewellDocumentViewController::replaceAllFinished(ResultCode code, uint32_t count,
                                                         int status) {
    if (code != kResultOk) {
        handleError(code);
    } else {
        ShowAlert(StagewellAlerts::replaceAllFinished(status == 4 ? 0 : int(count)));
        if (m_view != nullptr)
            m_view->invalidateOutlineView();
        setupFind();
        if (count != 0 && m_view != nullptr)
            (void)m_view->scrollOutlineSelectionOnscreenAndBringToTop(false);
        updateUndoRedoControl();
    }
    // Both the failing and the successful path come through here, so an error takes the spinner
    // down as well.
    if (m_view != nullptr)
        m_view->setSpinnerShown(false, false);
}
