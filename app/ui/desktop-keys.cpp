/*
 * Routes key presses to commands that live elsewhere, through a shortcut bound to one screen and
 * through two event filters. One filter sits on a menu and passes editing keys on to a target
 * widget; the other sits on the whole application and picks out Escape for its popup's window.
 * Either filter may be deleted by the call it makes, so each copies what it needs beforehand and
 * touches no member afterwards.
 */
#include "app/ui/desktop-keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>

namespace desktop_keys {

QShortcut* AddScreenKey(QWidget* screen, const QKeySequence& keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(keys, screen);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, screen, std::move(action));
    return shortcut;
}

bool IsRedo(const QKeyEvent* event) {
    if (event == nullptr)
        return false;
    if (event->matches(QKeySequence::Redo))
        return true;
    // The keypad bit is dropped before the comparison. The rest must be Ctrl alone, so
    // Ctrl+Shift+Y is not taken by this test.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return event->key() == Qt::Key_Y && mods == Qt::ControlModifier;
}

MenuKeysForward::MenuKeysForward(QWidget* menu, QObject* parent)
    : QObject(parent), m_menu(menu) {}

bool MenuKeysForward::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_menu || event->type() != QEvent::KeyPress || target == nullptr)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool deletes = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
    // Return and Escape carry control characters, which are not printable, so they stay with the
    // menu.
    const bool text = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                      !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    bool command = IsRedo(key);
    for (const auto standard : {QKeySequence::Cut, QKeySequence::Copy, QKeySequence::Paste,
                                QKeySequence::SelectAll, QKeySequence::Undo})
        command = command || key->matches(standard);
    if (!deletes && !text && !command)
        return false;
    QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                   ushort(key->count()));
    // Becomes null by itself if hiding the menu also destroys the target.
    QPointer<QWidget> to = target;
    // Hiding may delete the menu (and this filter with it).
    m_menu->hide();
    if (to != nullptr)
        QCoreApplication::sendEvent(to, &copy);
    return true;
}

EscapeCloses::EscapeCloses(QWidget* popup, std::function<void()> close)
    : QObject(popup), m_popup(popup), m_close(std::move(close)) {
    // Qt asks the filter installed last first, which gives the newest popup the key.
    qApp->installEventFilter(this);
}

EscapeCloses::EscapeCloses(QWidget* screen, std::function<bool()> active,
                           std::function<void()> close)
    : QObject(screen), m_popup(screen), m_active(std::move(active)), m_close(std::move(close)) {
    qApp->installEventFilter(this);
}

EscapeCloses::~EscapeCloses() {
    qApp->removeEventFilter(this);
}

bool EscapeCloses::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* target = qobject_cast<QWidget*>(watched);
    // An empty m_active sets no condition, as with the popup constructor.
    if (key->key() != Qt::Key_Escape || target == nullptr || m_popup == nullptr ||
        !m_popup->isVisible() || target->window() != m_popup->window() ||
        (m_active && !m_active()))
        return QObject::eventFilter(watched, event);
    // Once the override is accepted, Qt sends the same key as an ordinary KeyPress, and that
    // second event reaches the close below.
    if (type == QEvent::ShortcutOverride) {
        // Claimed here, so that no window shortcut on Escape takes it from the popup.
        event->accept();
        return true;
    }
    if (m_close) {
        // The closing may delete the popup and this filter with it.
        std::function<void()> close = m_close;
        close();
    }
    return true;
}

} // namespace desktop_keys
