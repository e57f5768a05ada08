// PagewellUndoManager: undo and redo of the word screen, answered by the engine's own history
// under the file object's lock. It posts the undo manager's will- and did-notifications (sender:
// the manager); the did-notifications carry the engine's result under
// kPagewellUndoRedoErrorKey, 0 for success.
#pragma once

#include <memory>

#include "app/shell/undo-manager.h"

class NotificationCenter;
class PagewellFile;

inline constexpr char kPagewellUndoRedoErrorKey[] = "kPagewellUndoRedoErrorKey";

class PagewellUndoManager : public IUndoManager {
public:
    /// `center` (not owned) outlives the manager.
    explicit PagewellUndoManager(NotificationCenter& center) : m_center(center) {}

    std::shared_ptr<PagewellFile> file() const;
    void setFile(std::shared_ptr<PagewellFile> file);

    void undo() override;
    void redo() override;
    /// False without a file object, while the document is not open (without touching the
    /// engine or waiting for its lock), and when the engine cannot answer.
    bool canUndo() override;
    bool canRedo() override;

private:
    void step(bool redo);
    bool possible(bool redo);

    NotificationCenter& m_center;
    std::shared_ptr<PagewellFile> m_file;
};
