#include "app/sheet/gridwell-undo-manager.h"

#include <mutex>

#include "appbase/notifications.h"
#include "app/sheet/gridwell-file.h"

GridwellUndoManager::GridwellUndoManager(NotificationCenter& center,
                                         std::shared_ptr<GridwellFile> file)
    : m_center(center), m_file(std::move(file)) {}

void GridwellUndoManager::undo() {
    step(false);
}

void GridwellUndoManager::redo() {
    step(true);
}

void GridwellUndoManager::step(bool redo) {
    ResultCode rc = kErrMissingObject;
    if (m_file) {
        std::lock_guard<GridwellFile> guard(*m_file);
        const GridwellEngineCalls& engine = m_file->engineCalls();
        rc = redo ? engine.redo(m_file->file()) : engine.undo(m_file->file());
    }
    // Posted outside the lock, refusals too: the observer learns every outcome and may ask the
    // engine again.
    PropertyValue::Dict info;
    info[kUndoRedoErrorKey] = static_cast<int64_t>(rc);
    m_center.Post(redo ? kUndoManagerDidRedoChangeNotification
                       : kUndoManagerDidUndoChangeNotification,
                  this, std::move(info));
}

bool GridwellUndoManager::possible(bool redo) {
    // Asked first without the lock: an open or resume worker holds it throughout, and the
    // buttons must not wait for that (nor is there anything to undo yet).
    if (!m_file || !m_file->fileOpen())
        return false;
    std::lock_guard<GridwellFile> guard(*m_file);
    if (!m_file->fileOpen())
        return false;
    const GridwellEngineCalls& engine = m_file->engineCalls();
    bool answer = false;
    const ResultCode rc = redo ? engine.moreToRedo(m_file->file(), &answer)
                               : engine.moreToUndo(m_file->file(), &answer);
    return rc == kResultOk && answer;
}

bool GridwellUndoManager::canUndo() {
    return possible(false);
}

bool GridwellUndoManager::canRedo() {
    return possible(true);
}
