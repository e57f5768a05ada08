// A program about to end waits for a document screen's close prompt (IDocumentScreen::
// AskBeforeQuit): the screen closes a password-protected document at the end instead of
// suspending it, so its unsaved edits are asked about first. Every document screen that does so
// keeps one of these and hands the answer over from each way its prompt can end: the document
// closed (saved, or its edits given up), or it stays open (Cancel, a failed or cancelled save,
// the screen gone).
#pragma once

#include <functional>
#include <utility>

class QuitAnswer {
public:
    using Done = std::function<void(bool closed)>;

    QuitAnswer() = default;
    QuitAnswer(const QuitAnswer&) = delete;
    QuitAnswer& operator=(const QuitAnswer&) = delete;
    /// A program still waiting is not left waiting: the document stayed.
    ~QuitAnswer() { Give(false); }

    /// The program asks: `prompt` shows the screen's close prompt. Asked again while the prompt
    /// is up, the new caller waits for the same answer, without a second prompt.
    void Ask(Done done, const std::function<void()>& prompt) {
        const bool prompting = Waiting();
        m_done = std::move(done);
        if (!prompting)
            prompt();
    }
    /// Hands the answer over, once; nothing when no quit waits.
    void Give(bool closed) {
        if (!m_done)
            return;
        Done done = std::move(m_done);
        m_done = nullptr;
        done(closed);
    }
    bool Waiting() const { return static_cast<bool>(m_done); }

private:
    Done m_done;
};
