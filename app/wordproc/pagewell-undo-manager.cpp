#include "app/wordproc/pagewell-undo-manager.h"

#include <mutex>

#include "appbase/notifications.h"
#include "app/wordproc/pagewell-file.h"

std::shared_ptr<PagewellFile> PagewellUndoManager::file() const {
    return m_file;
}

void PagewellUndoManager::setFile(std::shared_ptr<PagewellFile> file) {
    m_file = std::move(file);
}

void PagewellUndoManager::undo() {
    step(false);
}

void PagewellUndoManager::redo() {
    step(true);
}

void PagewellUndoManager::step(bool redo) {
    // Observers run outside the lock: they may ask the engine for the selection themselves,
    // and the render thread must not wait behind them.
    m_center.Post(redo ? kUndoManagerWillRedoChangeNotification
                       : kUndoManagerWillUndoChangeNotification,
                  this);
    ResultCode rc = kErrMissingObject;
    if (const std::shared_ptr<PagewellFile> file = m_file) {
        std::lock_guard<PagewellFile> guard(*file);
        rc = redo ? pgw_file_redo(file->file()) : pgw_file_undo(file->file());
    }
    PropertyValue::Dict info;
    info[kPagewellUndoRedoErrorKey] = static_cast<int64_t>(rc);
    m_center.Post(redo ? kUndoManagerDidRedoChangeNotification
                       : kUndoManagerDidUndoChangeNotification,
                  this, std::move(info));
}

bool PagewellUndoManager::possible(bool redo) {
    const std::shared_ptr<PagewellFile> file = m_file;
    // Asked first without the lock: a worker holds it for the whole of an open, and the
    // buttons must not wait for that (nor is there anything to undo yet).
    if (!file || !file->fileOpen())
        return false;
    std::lock_guard<PagewellFile> guard(*file);
    if (!file->fileOpen())
        return false;
    bool answer = false;
    if (pgw_file_is_edit_type_possible(file->file(), redo ? kPgwEditRedo : kPgwEditUndo, &answer) !=
        kResultOk)
        return false;
    return answer;
}

bool PagewellUndoManager::canUndo() {
    return possible(false);
}

bool PagewellUndoManager::canRedo() {
    return possible(true);
}
