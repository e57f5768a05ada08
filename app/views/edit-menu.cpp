// The edit menu's titles and the toolkit's popup menu.
#include "app/views/edit-menu.h"

#include "app/ui/desktop-keys.h"
#include "app/ui/localized.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace pagewell {

// The titles are English keys; present() puts them through Localized.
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
    // Reached only by a value outside the enum.
    return "";
}

// --- The toolkit's menu ---


QtEditMenu::QtEditMenu(QWidget* anchor, IEditCommands& commands)
    : m_anchor(anchor), m_commands(commands), m_menu(std::make_unique<QMenu>(anchor)),
      m_keys(std::make_unique<desktop_keys::MenuKeysForward>(m_menu.get())) {
    m_menu->installEventFilter(m_keys.get());
}

// Defined here because the unique_ptr needs the complete QMenu, which the header only declares.
QtEditMenu::~QtEditMenu() = default;

void QtEditMenu::present(RectF target, const std::vector<EditAction>& actions,
                         const std::vector<EditMenuItem>& extra) {
    m_menu->hide();
    // Clearing deletes the menu's old actions together with their connections, so no handler of an
    // earlier call remains.
    m_menu->clear();
    if (actions.empty() && extra.empty())
        return;
    for (EditAction a : actions) {
        QAction* item = m_menu->addAction(QString::fromStdString(Localized(EditActionTitle(a))));
        // With the menu as context, the connection ends when the menu does, so the captured `this`
        // is not used after that.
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
        // The function is copied because the caller's vector may be gone when the item is chosen.
        // An empty one does nothing.
        QObject::connect(item, &QAction::triggered, m_menu.get(), [run = e.run] {
            if (run)
                run();
        });
    }
    // The middle of the bottom edge: x 100, y 40, width 50, height 20 gives (125, 60).
    const QPoint at(int(std::lround(target.x + target.width / 2)),
                    int(std::lround(target.y + target.height)));
    // Looked up before the popup opens and takes the keys; without an application focus, the
    // anchor window's remembered focus widget serves.
    QWidget* keyboard = QApplication::focusWidget();
    if (keyboard == nullptr && m_anchor != nullptr)
        keyboard = m_anchor->window()->focusWidget();
    static_cast<desktop_keys::MenuKeysForward*>(m_keys.get())->target = keyboard;
    // popup() returns at once, so the commands run later from the event loop. Without an anchor
    // the point counts as a screen position.
    m_menu->popup(m_anchor != nullptr ? m_anchor->mapToGlobal(at) : at);
}

void QtEditMenu::hide() {
    m_menu->hide();
}

} // namespace pagewell
