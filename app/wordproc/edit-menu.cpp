// The word screen's clipboard commands and the menu's offer and placement.
#include "app/wordproc/edit-menu.h"

#include "app/wordproc/pagewell-file.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace pagewell {

namespace {

// Rectangles that are apart or only touch give a zero size, never a negative one: spans 0 to 10
// and 20 to 30 give start 20, end 10, size 0.
RectF Intersection(const RectF& a, const RectF& b) {
    const double x0 = std::max(a.x, b.x);
    const double y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width);
    const double y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

} // namespace

EditCommands::EditCommands(std::shared_ptr<PagewellFile> file, ClipboardFiles& clips,
                           IClipboard* system, IEditHost& host, const EditEngineCalls& engine)
    : EditCommands([file] { return file; }, clips, system, host, engine) {}

// `file` is called anew for every command, so the commands follow a change of document. Its result
// is dereferenced unchecked and must not be null.
EditCommands::EditCommands(std::function<std::shared_ptr<PagewellFile>()> file,
                           ClipboardFiles& clips, IClipboard* system, IEditHost& host,
                           const EditEngineCalls& engine)
    : m_file(std::move(file)), m_clips(clips), m_system(system), m_host(host), m_engine(engine) {}

void EditCommands::copyOrCut(bool cut) {
    ResultCode rc = kResultOk;
    // A null staging skips the engine call, and the code left in rc is what gets reported. The
    // commit relies on rc being a failure in that case.
    std::unique_ptr<ClipboardFiles::Staging> staging = m_clips.stage(&rc);
    if (cut) {
        m_host.selectionWillChange();
        m_host.textWillChange();
    }
    if (staging) {
        // The local pointer keeps the file alive until the lock, declared after it and so
        // destroyed first, has been released.
        const std::shared_ptr<PagewellFile> file = m_file();
        std::lock_guard<PagewellFile> hold(*file);
        rc = (cut ? m_engine.cut : m_engine.copy)(file->file(), 2, staging->records());
    }
    // Runs after a failure too, so each "will change" the host was given gets its "did change",
    // and outside the file's lock.
    if (cut) {
        m_host.selectionDidChange();
        m_host.textDidChange();
        m_host.textChangedOutside();
    }
    if (rc == kResultOk)
        rc = staging->commit();
    if (rc != kResultOk) {
        // The clips and the system clipboard keep what they held: a refused copy must not
        // hand other programs a clip this one did not write.
        m_host.handleError(rc);
        return;
    }
    (void)m_clips.flushToSystemClipboard(m_system);
}

void EditCommands::copy() {
    copyOrCut(false);
}

void EditCommands::cut() {
    copyOrCut(true);
}

// The system clipboard is synced before pasteRecord() is read. A failed sync does not stop the
// paste, which then uses what the clips hold.
void EditCommands::paste() {
    (void)m_clips.syncWithSystemClipboard(m_system);
    m_host.selectionWillChange();
    m_host.textWillChange();
    ResultCode rc;
    {
        const std::shared_ptr<PagewellFile> file = m_file();
        std::lock_guard<PagewellFile> hold(*file);
        rc = m_engine.paste(file->file(), &m_clips.pasteRecord());
    }
    m_host.selectionDidChange();
    m_host.textDidChange();
    m_host.textChangedOutside();
    if (rc != kResultOk) {
        m_host.handleError(rc);
        return;
    }
    m_host.showSelection();
}

// Selects the word at the caret's middle, in screen pixels cut to whole numbers: at scale 2, a
// caret at x 10.6, y 20, height 15 gives the point 21, 55. The caret is read before the host is
// told of the change.
void EditCommands::select() {
    const RectF caret = m_host.caretFrame();
    const double scale = m_host.screenScale();
    const auto x = int32_t(std::trunc(caret.x * scale));
    const auto y = int32_t(std::trunc((caret.y + caret.height / 2) * scale));
    m_host.selectionWillChange();
    ResultCode rc;
    {
        const std::shared_ptr<PagewellFile> file = m_file();
        std::lock_guard<PagewellFile> hold(*file);
        rc = m_engine.selectWord(m_host.activePagination(), kPgwViewMain, x, y);
    }
    m_host.selectionDidChange();
    if (rc != kResultOk)
        m_host.handleError(rc);
}

void EditCommands::selectAll() {
    m_host.selectionWillChange();
    ResultCode rc;
    {
        const std::shared_ptr<PagewellFile> file = m_file();
        std::lock_guard<PagewellFile> hold(*file);
        rc = m_engine.selectAll(file->file());
    }
    m_host.selectionDidChange();
    if (rc != kResultOk) {
        m_host.handleError(rc);
        return;
    }
    // The selection is usually no longer empty here, so the menu now offers cut and copy in place
    // of the select commands.
    showMenuController();
}

// Equal start and end mean a bare caret: nothing to cut or copy, but something to select. Paste is
// offered without looking at the clipboard.
bool EditCommands::canPerformAction(EditAction action) const {
    const bool empty = m_host.selectionStart() == m_host.selectionEnd();
    switch (action) {
    case EditAction::kCut:
    case EditAction::kCopy:
        return !empty;
    case EditAction::kPaste:
        return true;
    case EditAction::kSelect:
    case EditAction::kSelectAll:
        return empty;
    }
    return false;
}

// With the keyboard up, a bare caret offers paste alone; with it down, also select and select all.
// The keyboard rule applies only here, not in canPerformAction.
std::vector<EditAction> EditCommands::menuActions() const {
    std::vector<EditAction> actions;
    const bool keyboard = m_host.keyboardUp();
    for (EditAction a : {EditAction::kCut, EditAction::kCopy, EditAction::kPaste,
                         EditAction::kSelect, EditAction::kSelectAll})
        if (canPerformAction(a) &&
            !(keyboard && (a == EditAction::kSelect || a == EditAction::kSelectAll)))
            actions.push_back(a);
    return actions;
}

void EditCommands::showMenuController() {
    const bool caret = m_host.selectionStart() == m_host.selectionEnd();
    const RectF target =
        Intersection(caret ? m_host.caretFrame() : m_host.selectionFrame(), m_host.visibleBounds());
    // Hidden before the visibility test, so a menu already up also goes away when its target has
    // scrolled out of sight.
    m_host.hideMenu();
    // A caret or selection out of sight shows no menu.
    if (target.height > 0)
        m_host.presentMenu(target, menuActions());
}

} // namespace pagewell
