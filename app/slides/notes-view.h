// The speaker notes of the slide on show: a plain text view that shows a grey placeholder for an
// empty note until it takes the focus, and hands every undo and redo request, whichever part of
// the view raises it, to the screen (the engine keeps the notes' undo history, not the view).
#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <functional>

class NotesView : public QPlainTextEdit {
public:
    /// The notes' font where it is installed; else the system font.
    static constexpr const char* kNotesFontFamily = "AmericanTypewriter";

    explicit NotesView(QWidget* parent = nullptr);

    /// An empty text while the view has no focus shows the placeholder.
    void setText(const QString& text);
    /// The note shown ("" while the placeholder shows).
    QString text() const;
    bool hasPlaceholderText() const { return m_hasPlaceholderText; }

    /// Undo and redo requests (the keys, the context menu); empty: ignored.
    std::function<void()> undoRequested;
    std::function<void()> redoRequested;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ShowPlaceholder();
    void RemovePlaceholder();

    bool m_hasPlaceholderText = false;
};
