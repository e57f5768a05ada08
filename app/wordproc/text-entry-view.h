// The word screen's text-entry view: the tile container of the document's scroll view, and the
// widget that takes the keyboard and the input method. Input-method events and queries, keys
// and the edit shortcuts go to the text-input bridge (text-input-bridge.h); Copy, Cut, Paste
// and Select All go to the screen's edit commands (edit-commands.h).
//
// It takes the keyboard focus (becomeFirstResponder) when the screen appears and when the
// document is tapped; while it has the focus the on-screen keyboard counts as shown.
#pragma once

#include "app/views/tiled-scroll-view.h"
#include "app/wordproc/text-input-bridge.h"
#include "app/wordproc/text-input-tokenizer.h"

#include <functional>
#include <memory>

namespace pagewell {
class IEditCommands;
}

class TextEntryView : public grid::TileContainer, public ITextInputObserver {
public:
    explicit TextEntryView(QWidget* parent = nullptr);
    ~TextEntryView() override;

    TextInputBridge& bridge() { return m_bridge; }
    PagewellTextInputTokenizer& tokenizer() { return m_tokenizer; }

    /// Where Copy, Cut, Paste and Select All go (not owned; null: nowhere).
    void setEditCommands(pagewell::IEditCommands* commands) { m_commands = commands; }

    /// Empties the text cache: every change of the text that the bridge did not make itself
    /// (cut, paste, undo, redo, replace, formatting) calls this or textChangedOutside().
    void invalidateTextCache() { m_bridge.invalidateTextCache(); }
    /// As invalidateTextCache(), and marked text ends with the input method reset.
    void textChangedOutside() { m_bridge.textChangedOutside(); }

    /// Takes the keyboard focus (the keyboard shows); resigning gives it back to the screen
    /// 0.3 s later (resignFirstResponder's `handBack`, set by the screen).
    void becomeFirstResponder();
    void resignFirstResponder();
    bool isFirstResponder() const;
    std::function<void()> handBack;
    /// Called whenever the focus comes or goes (the keyboard's shown state follows).
    std::function<void(bool focused)> firstResponderChanged;

    // ITextInputObserver: forwarded to the application's input method.
    void selectionDidChange() override;
    void textDidChange() override;
    void resetInputMethod() override;

    /// Called before every input-method event, query and key: the screen brings the bridge's
    /// file object, layout and scale up to date there.
    std::function<void(TextInputBridge&)> prepare;

    /// Draws above the tiles (the caret and the selection), in content coordinates; the
    /// painters run in the order added.
    void addOverlayPainter(std::function<void(QPainter&, const QRectF&)> painter);

    // The input method's side; public so tests drive them directly.
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintOverlay(QPainter& painter, const QRectF& exposed) override;

private:
    QVariant query(Qt::InputMethodQuery query);
    void Prepare();

    TextInputBridge m_bridge;
    PagewellTextInputTokenizer m_tokenizer;
    pagewell::IEditCommands* m_commands = nullptr;
    std::vector<std::function<void(QPainter&, const QRectF&)>> m_painters;
};
