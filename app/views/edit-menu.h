// The edit menu as the toolkit's popup menu, which the document screens share: one item a
// command in the menu's order, then whatever a screen adds; typing while it shows goes on to
// the widget that had the keyboard.
#pragma once

#include "app/controls/control-geometry.h"
#include "app/views/edit-commands.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QObject;
class QWidget;

namespace pagewell {

/// The menu's titles.
const char* EditActionTitle(EditAction action);

/// An item a screen adds after the commands: its (localized) title and what it does.
struct EditMenuItem {
    std::string title;
    std::function<void()> run;
};

/// The edit menu as a popup menu of the toolkit: one item a command, shown at the bottom edge
/// of the target rectangle of `anchor`.
class QtEditMenu {
public:
    QtEditMenu(QWidget* anchor, IEditCommands& commands);
    ~QtEditMenu();
    QtEditMenu(const QtEditMenu&) = delete;
    QtEditMenu& operator=(const QtEditMenu&) = delete;
    /// `target` in `anchor`'s coordinates; `extra` follows the commands. Nothing shows when
    /// both are empty.
    void present(RectF target, const std::vector<EditAction>& actions,
                 const std::vector<EditMenuItem>& extra = {});
    void hide();
    QMenu* menu() const { return m_menu.get(); }

private:
    QWidget* m_anchor;
    IEditCommands& m_commands;
    std::unique_ptr<QMenu> m_menu;
    /// Typing while the menu shows goes on to the widget that had the keyboard.
    std::unique_ptr<QObject> m_keys;
};

} // namespace pagewell
