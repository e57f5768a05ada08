// The presentation screen's undo and redo: the manager made after every successful open, the
// undo/redo control, and the views brought in line with the engine's selection afterwards.
#include "app/slides/stagewell-document-view-controller.h"
#include "app/slides/stagewell-file.h"
#include "app/slides/stagewell-undo-manager.h"
#include "appbase/console-log.h"
#include "appbase/notifications.h"

#include <mutex>

using Brommel_Ostrane_Stagewell::kSgwViewNotes;
using Brommel_Ostrane_Stagewell::kSgwViewOutline;

void StagewellDocumentViewController::DropUndoManager() {
    if (m_services.center != nullptr)
        for (const uint64_t id : m_undoObservers)
            m_services.center->RemoveObserver(id);
    m_undoObservers.clear();
    m_undoManager.reset();
}

void StagewellDocumentViewController::MakeUndoManager() {
    DropUndoManager();
    m_undoManager = std::make_unique<StagewellUndoManager>(m_file, m_services.center);
    if (m_services.center == nullptr)
        return;
    std::weak_ptr<bool> alive = m_alive;
    auto done = [this, alive](const Notification& note) {
        if (alive.expired() || !*alive.lock())
            return;
        ResultCode rc = kResultOk;
        const auto found = note.userInfo.find(kSGWUndoRedoErrorKey);
        if (found != note.userInfo.end())
            rc = static_cast<ResultCode>(found->second.AsInt());
        updateAfterUndoRedo(rc);
    };
    // Only this manager's steps: another screen's undo says nothing about this document.
    for (const char* name :
         {kUndoManagerDidUndoChangeNotification, kUndoManagerDidRedoChangeNotification})
        m_undoObservers.push_back(m_services.center->AddObserver(name, m_undoManager.get(), done));
}

IUndoManager* StagewellDocumentViewController::undoManager() {
    if (m_undoManager && (m_undoManager->canUndo() || m_undoManager->canRedo()))
        return m_undoManager.get();
    ShowAlert(StagewellAlerts::nothingToUndo());
    return nullptr;
}

IdleEditKeeper::Outcome StagewellDocumentViewController::KeepEdits() {
    if (m_file == nullptr || !m_file->fileOpen() || m_file->suspended())
        return IdleEditKeeper::Outcome::kDone;
    // A worker (a find) holding the document: asked again shortly.
    std::unique_lock<StagewellFile> hold(*m_file, std::try_to_lock);
    if (!hold.owns_lock())
        return IdleEditKeeper::Outcome::kBusy;
    const ResultCode rc = m_file->engine().keepEdits(m_file->file());
    // A failure (a full disk) costs only the recovery of these edits after a crash; the save
    // reports it in words.
    if (rc != kResultOk)
        ConsoleLog("Could not keep the edits for recovery: 0x%x", rc);
    return IdleEditKeeper::Outcome::kDone;
}

void StagewellDocumentViewController::updateUndoRedoControl() {
    // Called after every edit: the edits are kept for recovery once they pause.
    if (m_state == State::kOpen && m_services.scheduler != nullptr)
        m_keeper.EditMade();
    if (m_view == nullptr)
        return;
    const bool canUndo = m_undoManager && m_undoManager->canUndo();
    const bool canRedo = m_undoManager && m_undoManager->canRedo();
    m_view->setUndoRedoEnabled(canUndo, canRedo);
}

void StagewellDocumentViewController::undoRedoPress(int segment) {
    if (!m_undoManager)
        return;
    if (segment == 0 && m_undoManager->canUndo())
        m_undoManager->undo();
    else if (segment == 1 && m_undoManager->canRedo())
        m_undoManager->redo();
}

void StagewellDocumentViewController::updateAfterUndoRedo(ResultCode result) {
    if (result != kResultOk) {
        handleError(result);
        return;
    }
    sgw_view_mode view = kSgwViewOutline;
    int slide = 0;
    uint32_t start = 0, end = 0;
    ResultCode rc = kResultOk;
    if (m_file != nullptr) {
        std::lock_guard<StagewellFile> hold(*m_file);
        rc = m_file->engine().getSelection(m_file->file(), &view, &slide, &start, &end);
    }
    if (rc != kResultOk) {
        handleError(rc);
        return;
    }
    // An undo may add or remove slides (a deleted slide back): the count follows.
    refreshSlideCount();
    if (view == kSgwViewOutline || view == kSgwViewNotes) {
        if (view == kSgwViewNotes)
            m_currentSlideIndex = slide;
        if (m_view != nullptr)
            m_view->showUndoneSelection(view, slide, end);
    } else {
        ConsoleLog("Unexpected view mode in undo/redo update! (%d)", int(view));
    }
    updateUndoRedoControl();
}
