#include "app/slides/notes-view.h"

#include "app/ui/localized.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>

#include <memory>

namespace {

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
}

void NotesView::ShowPlaceholder() {
    m_hasPlaceholderText = true;
    SetTextColour(this, Qt::lightGray);
    setPlainText(QString::fromStdString(Localized("Tap here to insert a note.")));
}

void NotesView::RemovePlaceholder() {
    if (!m_hasPlaceholderText)
        return;
    m_hasPlaceholderText = false;
    SetTextColour(this, Qt::black);
    setPlainText(QString());
}

void NotesView::setText(const QString& text) {
    if (text.isEmpty() && !hasFocus()) {
        ShowPlaceholder();
        return;
    }
    m_hasPlaceholderText = false;
    SetTextColour(this, Qt::black);
    if (toPlainText() != text)
        setPlainText(text);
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

void NotesView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Undo)) {
        if (undoRequested)
            undoRequested();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        if (redoRequested)
            redoRequested();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NotesView::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    // The menu's own undo and redo would act on the view's (empty) history: they go to the
    // screen as the keys do.
    for (QAction* action : menu->actions()) {
        const QString name = action->objectName();
        if (name == QLatin1String("edit-undo")) {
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
