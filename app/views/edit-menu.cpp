// The edit menu's titles and the toolkit's popup menu.
#include "app/views/edit-menu.h"

#include "app/ui/localized.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace pagewell {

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
