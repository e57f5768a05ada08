/*
 * Turns what the user does to the notes into requests that the screen can answer. Undo, redo and,
 * with a handler set, the clipboard keys leave as callbacks; typed characters, input method
 * commits and pasted text become a range and its replacement, and replaceRange lets
 * shouldChangeText refuse them before anything is applied. The placeholder sits in the same
 * document as a real note, so m_hasPlaceholderText tells the two apart, while m_settingText mutes
 * the change signals as the program writes. The focus handlers swap the placeholder out and in.
 */
#include "app/slides/notes-view.h"

#include "app/ui/desktop-keys.h"
#include "app/ui/localized.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>

#include <algorithm>
#include <memory>

namespace {

// Works on a copy of the palette and changes one role, so the view's other colours stay as they
// were.
void SetTextColour(QPlainTextEdit* view, const QColor& colour) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::Text, colour);
    view->setPalette(palette);
}

} // namespace

NotesView::NotesView(QWidget* parent) : QPlainTextEdit(parent) {
    // The engine's undo history is the notes' one: the view keeps none of its own.
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (QFontDatabase::families().contains(QString::fromLatin1(kNotesFontFamily)))
        font.setFamily(QString::fromLatin1(kNotesFontFamily));
    setFont(font);
    // textChanged is emitted for the program's own changes as well, so the two flags filter those
    // out. An edit accepted in replaceRange sets neither flag and is reported from here, as is one
    // that the base class applied by itself.
    QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText && !m_hasPlaceholderText && textChangedByUser)
            textChangedByUser();
    });
    QObject::connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (m_settingText || m_hasPlaceholderText || !selectionChanged)
            return;
        // The two ends become a start and a length: a selection from 3 to 8 is reported as (3, 5),
        // a bare caret at 3 as (3, 0).
        const QTextCursor cursor = textCursor();
        selectionChanged(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
    });
}

// The placeholder goes first, since the offsets would otherwise count into its text. Start is
// clamped before length because the length's limit depends on it: in a text of 10 characters, (8,
// 5) becomes (8, 2). shouldChangeText is asked about the clamped range.
bool NotesView::replaceRange(int start, int length, const QString& text) {
    if (m_hasPlaceholderText)
        RemovePlaceholder();
    const int size = int(toPlainText().size());
    start = std::clamp(start, 0, size);
    length = std::clamp(length, 0, size - start);
    if (shouldChangeText && !shouldChangeText(start, length, text))
        return false;
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    // Inserting over a selection replaces it, so an empty text is a plain deletion. A line feed in
    // the text starts a new paragraph.
    cursor.insertText(text);
    setTextCursor(cursor);
    return true;
}

void NotesView::ShowPlaceholder() {
    m_hasPlaceholderText = true;
    SetTextColour(this, Qt::lightGray);
    m_settingText = true;
    setPlainText(QString::fromStdString(Localized("Tap here to insert a note.")));
    m_settingText = false;
}

// Without the early return a real note would be wiped whenever the view takes the focus. The flag
// is down before the text is cleared, so m_settingText alone keeps the clearing from being
// reported as the user's edit.
void NotesView::RemovePlaceholder() {
    if (!m_hasPlaceholderText)
        return;
    m_hasPlaceholderText = false;
    SetTextColour(this, Qt::black);
    m_settingText = true;
    setPlainText(QString());
    m_settingText = false;
}

void NotesView::setText(const QString& text) {
    if (text.isEmpty() && !hasFocus()) {
        ShowPlaceholder();
        return;
    }
    m_hasPlaceholderText = false;
    SetTextColour(this, Qt::black);
    // setPlainText would send the caret back to the start, so an equal text is left alone.
    if (toPlainText() != text) {
        m_settingText = true;
        setPlainText(text);
        m_settingText = false;
    }
}

QString NotesView::text() const {
    return m_hasPlaceholderText ? QString() : toPlainText();
}

void NotesView::focusInEvent(QFocusEvent* event) {
    // Typing replaces the placeholder rather than adding to it.
    RemovePlaceholder();
    QPlainTextEdit::focusInEvent(event);
}

void NotesView::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (toPlainText().isEmpty())
        setText(QString());
}

// Undo and redo are consumed even with no handler set, so that the base class does not see them.
// The clipboard keys do fall through to it while clipboardCommand is empty.
void NotesView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Undo)) {
        if (undoRequested)
            undoRequested();
        event->accept();
        return;
    }
    if (desktop_keys::IsRedo(event)) {
        if (redoRequested)
            redoRequested();
        event->accept();
        return;
    }
    if (clipboardCommand) {
        const struct {
            QKeySequence::StandardKey key;
            ClipCommand command;
        } clips[] = {{QKeySequence::Cut, ClipCommand::kCut},
                     {QKeySequence::Copy, ClipCommand::kCopy},
                     {QKeySequence::Paste, ClipCommand::kPaste}};
        for (const auto& c : clips) {
            if (event->matches(c.key)) {
                clipboardCommand(c.command);
                event->accept();
                return;
            }
        }
    }
    if (shouldChangeText && !isReadOnly()) {
        // Edits become a range and its replacement before they are applied, so that the
        // engine can refuse them; what they cannot describe (word deletions and the like) is
        // applied by the view and caught afterwards.
        const QTextCursor cursor = textCursor();
        const int start = cursor.selectionStart();
        const int length = cursor.selectionEnd() - start;
        // Shift and the keypad flag are masked out so that capitals and keypad digits count as
        // plain typing; combinations with Ctrl, Alt or Meta go on to the base class.
        const Qt::KeyboardModifiers modifiers =
            event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if (modifiers == Qt::NoModifier) {
            switch (event->key()) {
            case Qt::Key_Backspace:
                // With a bare caret at 5 this removes the range (4, 1). At the very start there is
                // nothing to remove, yet the key is still consumed.
                if (length > 0)
                    replaceRange(start, length, QString());
                else if (start > 0)
                    replaceRange(start - 1, 1, QString());
                event->accept();
                return;
            case Qt::Key_Delete:
                if (length > 0)
                    replaceRange(start, length, QString());
                else if (start < int(toPlainText().size()))
                    replaceRange(start, 1, QString());
                event->accept();
                return;
            // Shift+Return arrives here too, because Shift was masked out, and makes an ordinary
            // paragraph end.
            case Qt::Key_Return:
            case Qt::Key_Enter:
                replaceRange(start, length, QStringLiteral("\n"));
                event->accept();
                return;
            default:
                break;
            }
            const QString typed = event->text();
            // Arrow keys carry no text, and Tab or Escape carry a control character; these are
            // left to the base class.
            if (!typed.isEmpty() && typed.at(0).isPrint()) {
                replaceRange(start, length, typed);
                event->accept();
                return;
            }
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NotesView::inputMethodEvent(QInputMethodEvent* event) {
    if (!shouldChangeText || event->commitString().isEmpty() || !event->preeditString().isEmpty()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // A commit, with the characters it replaces around the caret (a correction).
    const QTextCursor cursor = textCursor();
    int start = cursor.selectionStart();
    int length = cursor.selectionEnd() - start;
    // The replacement start counts from the caret and takes the place of the selection: with the
    // caret at 10, a start of -4 and a length of 4 replace characters 6 to 10.
    if (event->replacementLength() > 0 || event->replacementStart() != 0) {
        start = cursor.position() + event->replacementStart();
        length = event->replacementLength();
    }
    replaceRange(start, length, event->commitString());
    event->accept();
}

void NotesView::insertFromMimeData(const QMimeData* source) {
    if (!shouldChangeText || source == nullptr || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    // Pairs are converted before single carriage returns; the other way round, one Windows line
    // end would become two line feeds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QTextCursor cursor = textCursor();
    replaceRange(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), text);
}

void NotesView::contextMenuEvent(QContextMenuEvent* event) {
    // The caller owns the menu Qt creates. exec blocks until it closes, so the pointer can free it
    // on return.
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    // The menu's own undo and redo would act on the view's (empty) history: they go to the
    // screen as the keys do.
    for (QAction* action : menu->actions()) {
        const QString name = action->objectName();
        if (name == QLatin1String("edit-undo")) {
            // With the view's history off Qt greys this entry out, so its state follows the
            // handler instead.
            action->setEnabled(static_cast<bool>(undoRequested));
            QObject::connect(action, &QAction::triggered, this, [this] {
                if (undoRequested)
                    undoRequested();
            });
        } else if (name == QLatin1String("edit-redo")) {
            action->setEnabled(static_cast<bool>(redoRequested));
            QObject::connect(action, &QAction::triggered, this, [this] {
                if (redoRequested)
                    redoRequested();
            });
        }
    }
    menu->exec(event->globalPos());
}
