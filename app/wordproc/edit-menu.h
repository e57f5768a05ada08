// The word screen's clipboard commands and edit menu. Copy and cut go through the shared
// clipboard files and then onto the system clipboard; paste first takes in whatever another
// program put on the system clipboard, then pastes the RTF clip when it holds anything (a copy
// made in a word screen, formatting and all) and the plain clip otherwise. The edit menu
// offers Cut and Copy with a selection, Select and Select All with a caret, Paste always, and
// shows over the caret or the selection while any of it is in sight.
//
// A copy or cut the engine refuses is reported and leaves the system clipboard and the clips
// as they were.
#pragma once

#include "app/controls/control-geometry.h"
#include "app/ui/device-profile.h"
#include "app/views/clipboard-files.h"
#include "app/views/edit-commands.h"
#include "app/views/edit-menu.h"
#include "core/result.h"
#include "wordproc/layout/pgw.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IClipboard;
class PagewellFile;

namespace pagewell {

/// The engine calls of the commands; tests replace them to fail on demand.
struct EditEngineCalls {
    decltype(&pgw_file_copy) copy = &pgw_file_copy;
    decltype(&pgw_file_cut) cut = &pgw_file_cut;
    decltype(&pgw_file_paste) paste = &pgw_file_paste;
    decltype(&pgw_pagination_select_word) selectWord = &pgw_pagination_select_word;
    decltype(&pgw_file_select_all) selectAll = &pgw_file_select_all;
};

/// What the commands ask of the screen (tile-container points).
class IEditHost {
public:
    virtual ~IEditHost() = default;
    virtual uint32_t selectionStart() const = 0;
    virtual uint32_t selectionEnd() const = 0;
    virtual double screenScale() const = 0;
    virtual pgw_pagination* activePagination() const = 0;
    virtual RectF caretFrame() const = 0;
    virtual RectF selectionFrame() const = 0;
    /// The part of the document in sight.
    virtual RectF visibleBounds() const = 0;
    /// While the keyboard is up the text-entry view answers for the menu: Cut, Copy and Paste.
    virtual bool keyboardUp() const { return false; }
    virtual void selectionWillChange() {}
    virtual void selectionDidChange() {}
    virtual void textWillChange() {}
    virtual void textDidChange() {}
    /// The text changed by other means than typing: the input method's cached text goes.
    virtual void textChangedOutside() {}
    virtual void handleError(ResultCode code) { (void)code; }
    /// Scrolls the selection's end into view.
    virtual void showSelection() {}
    /// The edit menu at `target` with `actions`; hides it when `actions` is empty.
    virtual void presentMenu(RectF target, const std::vector<EditAction>& actions) = 0;
    virtual void hideMenu() = 0;
};

class EditCommands : public IEditCommands {
public:
    /// Everything given must outlive the commands; `system` may be null (no system clipboard).
    EditCommands(std::shared_ptr<PagewellFile> file, ClipboardFiles& clips, IClipboard* system,
                 IEditHost& host, const EditEngineCalls& engine = EditEngineCalls());
    /// The file object `file` names at each command (a save under a new name replaces it).
    EditCommands(std::function<std::shared_ptr<PagewellFile>()> file, ClipboardFiles& clips,
                 IClipboard* system, IEditHost& host,
                 const EditEngineCalls& engine = EditEngineCalls());

    void copy() override;
    void cut() override;
    void paste() override;
    void select() override;
    void selectAll() override;
    bool canPerformAction(EditAction action) const override;
    /// What the menu offers now, in its order.
    std::vector<EditAction> menuActions() const;
    /// The menu over the caret or the selection, when any of it is in sight.
    void showMenuController();

private:
    /// Copy or cut through fresh clip files; the system clipboard follows only on success.
    void copyOrCut(bool cut);

    std::function<std::shared_ptr<PagewellFile>()> m_file;
    ClipboardFiles& m_clips;
    IClipboard* m_system;
    IEditHost& m_host;
    EditEngineCalls m_engine;
};

} // namespace pagewell
