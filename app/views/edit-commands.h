// A document screen's edit commands as the keys, the text-entry view and the edit menu reach
// them: copy, cut, paste, select the word at the caret, select everything, and which of them
// the menu offers. Each screen's clipboard side implements them (the word screen's in
// app/wordproc/edit-menu.h).
#pragma once

namespace pagewell {

/// The commands, in the order the edit menu lists them.
enum class EditAction { kCut, kCopy, kPaste, kSelect, kSelectAll };

class IEditCommands {
public:
    virtual ~IEditCommands() = default;
    /// Each reports its own failure (the screen's error report) and leaves the system
    /// clipboard as it was when the engine refused.
    virtual void copy() = 0;
    virtual void cut() = 0;
    virtual void paste() = 0;
    virtual void select() = 0;
    virtual void selectAll() = 0;
    /// Cut and Copy with a selection, Select and Select All with a caret, Paste always.
    virtual bool canPerformAction(EditAction action) const = 0;
};

} // namespace pagewell
