// IUndoManager: what a document screen's undo and redo buttons and keys ask of a document's
// undo history. The engines keep the history themselves, so a manager records nothing: it asks
// the engine and tells observers before and after each step through the notification centre
// (sender: the manager).
#pragma once

/// Posted before an undo or a redo touches the engine; no user information.
inline constexpr char kUndoManagerWillUndoChangeNotification[] =
    "NSUndoManagerWillUndoChangeNotification";
inline constexpr char kUndoManagerWillRedoChangeNotification[] =
    "NSUndoManagerWillRedoChangeNotification";
/// Posted after the step, whether it succeeded or not. A manager may add its engine's result
/// code to the user information (the word screen's under kPagewellUndoRedoErrorKey).
inline constexpr char kUndoManagerDidUndoChangeNotification[] =
    "NSUndoManagerDidUndoChangeNotification";
inline constexpr char kUndoManagerDidRedoChangeNotification[] =
    "NSUndoManagerDidRedoChangeNotification";

class IUndoManager {
public:
    virtual ~IUndoManager() = default;
    virtual void undo() = 0;
    virtual void redo() = 0;
    /// Whether a step is possible now; false while no document is open and when the engine
    /// cannot answer. Never waits for an engine that another thread is using to open a file.
    virtual bool canUndo() = 0;
    virtual bool canRedo() = 0;
    /// The engine runs a step inside undo()/redo(), so these stay false.
    virtual bool isUndoing() const { return false; }
    virtual bool isRedoing() const { return false; }
    /// Groups are the engine's: nothing to close here.
    virtual void undoNestedGroup() {}
};
