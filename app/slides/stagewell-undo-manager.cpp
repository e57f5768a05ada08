/*
 * Carries the presentation screen's undo and redo to the engine and tells observers around each
 * step. Both directions share one path, chosen by a flag: a will-notification, the engine call
 * under the file's lock, then a did-notification with the result code. The can-queries share a
 * second path, which refuses early while the document is not open.
 */
#include "app/slides/stagewell-undo-manager.h"

#include "appbase/notifications.h"
#include "app/slides/stagewell-file.h"

#include <mutex>

void StagewellUndoManager::undo() {
    step(false);
}

void StagewellUndoManager::redo() {
    step(true);
}

void StagewellUndoManager::step(bool redo) {
    // Observers run outside the lock: they read the engine again to bring the views in line.
    if (m_center != nullptr)
        m_center->Post(redo ? kUndoManagerWillRedoChangeNotification
                            : kUndoManagerWillUndoChangeNotification,
                       this);
    // Stands when there is no file: the did-notification is still posted, with this code, so a
    // will-notification is not left without its counterpart.
    ResultCode rc = kErrMissingObject;
    // The local copy keeps the file alive until its lock has been released.
    if (const std::shared_ptr<StagewellFile> file = m_file) {
        std::lock_guard<StagewellFile> hold(*file);
        rc = redo ? file->engine().redo(file->file()) : file->engine().undo(file->file());
    }
    PropertyValue::Dict info;
    info[kSGWUndoRedoErrorKey] = static_cast<int64_t>(rc);
    if (m_center != nullptr)
        m_center->Post(redo ? kUndoManagerDidRedoChangeNotification
                            : kUndoManagerDidUndoChangeNotification,
                       this, std::move(info));
}

bool StagewellUndoManager::possible(bool redo) {
    const std::shared_ptr<StagewellFile> file = m_file;
    // Asked without the lock first: an opening worker holds it for the whole open.
    if (!file || !file->fileOpen())
        return false;
    std::lock_guard<StagewellFile> hold(*file);
    bool answer = false;
    if (file->engine().isEditTypePossible(file->file(), redo ? kSgwEditRedo : kSgwEditUndo,
                                          &answer) != kResultOk)
        return false;
    return answer;
}

bool StagewellUndoManager::canUndo() {
    return possible(false);
}

bool StagewellUndoManager::canRedo() {
    return possible(true);
}
