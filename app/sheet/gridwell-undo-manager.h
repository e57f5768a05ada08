// GridwellUndoManager: undo and redo of the spreadsheet screen, answered by the engine's own
// history (its edit journal) under the file object's lock. It records nothing and never groups.
// Each undo() and redo() posts exactly one notification after the step, whatever the engine
// answered (refusals too), with the engine's result under kUndoRedoErrorKey; the lock is given
// up before the post, so observers may take it again.
#pragma once

#include <memory>

#include "app/shell/undo-manager.h"

class NotificationCenter;
class GridwellFile;

/// The did-undo and did-redo notifications' user-information key: the engine's result code.
inline constexpr char kUndoRedoErrorKey[] = "kUndoRedoErrorKey";

class GridwellUndoManager : public IUndoManager {
public:
    /// `center` (not owned) outlives the manager; the manager shares the file object.
    GridwellUndoManager(NotificationCenter& center, std::shared_ptr<GridwellFile> file);

    const std::shared_ptr<GridwellFile>& file() const { return m_file; }

    /// NSUndoManagerDidUndoChangeNotification / ...DidRedo... (sender: this manager) with
    /// { kUndoRedoErrorKey: code }; 0x07370003 without a file object.
    void undo() override;
    void redo() override;
    /// Whether the engine has a step to undo (redo); false while no workbook is open (asked
    /// without waiting for the lock that an open holds) and when the engine cannot answer.
    bool canUndo() override;
    bool canRedo() override;

private:
    void step(bool redo);
    bool possible(bool redo);

    NotificationCenter& m_center;
    std::shared_ptr<GridwellFile> m_file;
};
