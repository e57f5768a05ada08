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
    /// Asked before an edit (a key, an input method's commit, a paste or a drop) replaces
    /// `length` characters from `start` with `text` (line feeds for paragraph ends); false
    /// refuses it and nothing changes. Empty: every edit is applied.
    std::function<bool(int start, int length, const QString& text)> shouldChangeText;
    /// After the text changed by the user's hand (asked or not), and after the selection moved.
    std::function<void()> textChangedByUser;
    std::function<void(int start, int length)> selectionChanged;
    /// Cut, copy and paste (keys and the context menu) go through the engine's clip when set.
    enum class ClipCommand { kCut, kCopy, kPaste };
    std::function<void(ClipCommand command)> clipboardCommand;

    /// Applies an edit as the user's hand would (asking first); whether it was applied.
    bool replaceRange(int start, int length, const QString& text);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void ShowPlaceholder();
    void RemovePlaceholder();

    bool m_hasPlaceholderText = false;
    /// Set while the program, not the user, changes the text.
    bool m_settingText = false;
};
