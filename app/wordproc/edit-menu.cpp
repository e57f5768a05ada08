// The clipboard commands, the menu's offer and placement, and the toolkit's popup menu.
#include "app/wordproc/edit-menu.h"

#include "app/ui/localized.h"
#include "app/wordproc/pagewell-file.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace pagewell {

namespace {

RectF Intersection(const RectF& a, const RectF& b) {
    const double x0 = std::max(a.x, b.x);
    const double y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width);
    const double y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

} // namespace

const char* EditActionTitle(EditAction action) {
    switch (action) {
    case EditAction::kCut:
        return "Cut";
    case EditAction::kCopy:
        return "Copy";
    case EditAction::kPaste:
        return "Paste";
    case EditAction::kSelect:
        return "Select";
    case EditAction::kSelectAll:
        return "Select All";
    }
    return "";
}

EditCommands::EditCommands(std::shared_ptr<PagewellFile> file, ClipboardFiles& clips,
                           IClipboard* system, IEditHost& host, const EditEngineCalls& engine)
    : EditCommands([file] { return file; }, clips, system, host, engine) {}

EditCommands::EditCommands(std::function<std::shared_ptr<PagewellFile>()> file,
                           ClipboardFiles& clips, IClipboard* system, IEditHost& host,
                           const EditEngineCalls& engine)
    : m_file(std::move(file)), m_clips(clips), m_system(system), m_host(host), m_engine(engine) {}

void EditCommands::copyOrCut(bool cut) {
    ResultCode rc = kResultOk;
    std::unique_ptr<ClipboardFiles::Staging> staging = m_clips.stage(&rc);
    if (cut) {
        m_host.selectionWillChange();
        m_host.textWillChange();
    }
    if (staging) {
        const std::shared_ptr<PagewellFile> file = m_file();
        std::lock_guard<PagewellFile> hold(*file);
        rc = (cut ? m_engine.cut : m_engine.copy)(file->file(), 2, staging->records());
    }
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
    showMenuController();
}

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
    m_host.hideMenu();
    // A caret or selection out of sight shows no menu.
    if (target.height > 0)
        m_host.presentMenu(target, menuActions());
}

// --- The toolkit's menu ---

namespace {

/// A popup menu takes the keyboard while it shows; a desktop user who double-clicks a word and
/// types expects the typing to replace it. Text and the two delete keys close the menu and go
/// to the widget that had the keyboard; the menu keeps its own keys (arrows, Return, Escape).
class MenuKeyForwarder : public QObject {
public:
    explicit MenuKeyForwarder(QMenu& menu) : m_menu(menu) {}
    /// The widget the keys go to: the one with the keyboard when the menu opened.
    QPointer<QWidget> target;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_menu || event->type() != QEvent::KeyPress || target == nullptr)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool deletes = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
        const bool text = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                          !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (!deletes && !text)
            return false;
        QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text(),
                       key->isAutoRepeat(), ushort(key->count()));
        QPointer<QWidget> to = target;
        m_menu.hide();
        if (to != nullptr)
            QCoreApplication::sendEvent(to, &copy);
        return true;
    }

private:
    QMenu& m_menu;
};

} // namespace

QtEditMenu::QtEditMenu(QWidget* anchor, IEditCommands& commands)
    : m_anchor(anchor), m_commands(commands), m_menu(std::make_unique<QMenu>(anchor)),
      m_keys(std::make_unique<MenuKeyForwarder>(*m_menu)) {
    m_menu->installEventFilter(m_keys.get());
}

QtEditMenu::~QtEditMenu() = default;

void QtEditMenu::present(RectF target, const std::vector<EditAction>& actions,
                         const std::vector<EditMenuItem>& extra) {
    m_menu->hide();
    m_menu->clear();
    if (actions.empty() && extra.empty())
        return;
    for (EditAction a : actions) {
        QAction* item = m_menu->addAction(QString::fromStdString(Localized(EditActionTitle(a))));
        QObject::connect(item, &QAction::triggered, m_menu.get(), [this, a] {
            switch (a) {
            case EditAction::kCut:
                m_commands.cut();
                break;
            case EditAction::kCopy:
                m_commands.copy();
                break;
            case EditAction::kPaste:
                m_commands.paste();
                break;
            case EditAction::kSelect:
                m_commands.select();
                break;
            case EditAction::kSelectAll:
                m_commands.selectAll();
                break;
            }
        });
    }
    for (const EditMenuItem& e : extra) {
        QAction* item = m_menu->addAction(QString::fromStdString(e.title));
        QObject::connect(item, &QAction::triggered, m_menu.get(), [run = e.run] {
            if (run)
                run();
        });
    }
    const QPoint at(int(std::lround(target.x + target.width / 2)),
                    int(std::lround(target.y + target.height)));
    QWidget* keyboard = QApplication::focusWidget();
    if (keyboard == nullptr && m_anchor != nullptr)
        keyboard = m_anchor->window()->focusWidget();
    static_cast<MenuKeyForwarder*>(m_keys.get())->target = keyboard;
    m_menu->popup(m_anchor != nullptr ? m_anchor->mapToGlobal(at) : at);
}

void QtEditMenu::hide() {
    m_menu->hide();
}

} // namespace pagewell
