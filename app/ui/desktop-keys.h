// The keyboard form of the screens' touch commands: a key that runs a screen's command while
// the keyboard is inside the screen, the keys that count as Redo, and Escape closing a popup.
// The commands themselves stay where the toolbars call them; these only route keys to them.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QShortcut;
class QWidget;

namespace desktop_keys {

/// A key on `screen` that runs `action` while the focus is the screen or one of its children
/// (a hidden screen, or one beneath another in a stack, hears nothing). Owned by `screen`.
QShortcut* AddScreenKey(QWidget* screen, const QKeySequence& keys, std::function<void()> action);

/// Redo as a desktop user presses it: the platform's Redo (Ctrl+Shift+Z) or Ctrl+Y.
bool IsRedo(const QKeyEvent* event);
/// Both forms, for screens that make one shortcut per form.
inline QKeySequence RedoKeys(int form) {
    return form == 0 ? QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)
                     : QKeySequence(Qt::CTRL | Qt::Key_Y);
}

/// An edit menu pops up over a word just selected and takes the keyboard while it shows; a
/// desktop user who then types, deletes or presses Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+A, Ctrl+Z or
/// Redo means the selected text. Those keys close the menu and go to `target` (the widget that
/// had the keyboard when it opened); the menu keeps its own (arrows, Return, Escape). Install
/// on the menu: `menu->installEventFilter(forwarder)`.
class MenuKeysForward : public QObject {
public:
    explicit MenuKeysForward(QWidget* menu, QObject* parent = nullptr);
    QPointer<QWidget> target;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_menu;
};

/// Escape closes `popup` while it is shown: the key is taken from whatever has the focus in the
/// popup's window (before any shortcut of that window sees it) and `close` runs. Of several
/// popups shown at once, the one made last closes first. Lives as long as `popup` (its child).
class EscapeCloses : public QObject {
public:
    EscapeCloses(QWidget* popup, std::function<void()> close);
    /// A mode rather than a widget (find mode, whose field may stand outside the screen):
    /// Escape in `screen`'s window runs `close` while `screen` shows and `active` holds.
    EscapeCloses(QWidget* screen, std::function<bool()> active, std::function<void()> close);
    ~EscapeCloses() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_popup;
    std::function<bool()> m_active;
    std::function<void()> m_close;
};

} // namespace desktop_keys
