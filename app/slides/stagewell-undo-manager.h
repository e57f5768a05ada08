// StagewellUndoManager: the presentation screen's undo and redo, answered by the engine's own
// history under the file object's lock. It posts the undo manager's will- and did-notifications
// (sender: the manager); the did-notifications carry the engine's result under
// kSGWUndoRedoErrorKey, 0 for success.
#pragma once

#include "app/shell/undo-manager.h"

#include <memory>

class NotificationCenter;
class StagewellFile;

inline constexpr char kSGWUndoRedoErrorKey[] = "kSGWUndoRedoErrorKey";

class StagewellUndoManager : public IUndoManager {
public:
    /// `center` (not owned, null: nothing posted) outlives the manager.
    StagewellUndoManager(std::shared_ptr<StagewellFile> file, NotificationCenter* center)
        : m_file(std::move(file)), m_center(center) {}

    const std::shared_ptr<StagewellFile>& file() const { return m_file; }

    void undo() override;
    void redo() override;
    /// False while the document is not open (without waiting for an opening worker's lock)
    /// and when the engine cannot answer.
    bool canUndo() override;
    bool canRedo() override;

private:
    void step(bool redo);
    bool possible(bool redo);

    std::shared_ptr<StagewellFile> m_file;
    NotificationCenter* m_center;
};
