// The one-field prompt: a text field under a prompt, with Done and Cancel. Document screens ask
// with it for a password or a place to go to, configuring the field themselves and reading its
// text when the prompt is accepted.
#pragma once

#include "app/ui/screen.h"

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class IScheduler;
class QLabel;
class QLineEdit;
class TextEntryViewController;

class TextEntryViewControllerDelegate {
public:
    virtual ~TextEntryViewControllerDelegate() = default;
    /// Done, or the return key; the delegate reads textField() and dismisses the prompt.
    virtual void textEntryViewDidAccept(TextEntryViewController* prompt) = 0;
    virtual void textEntryViewDidCancel(TextEntryViewController* prompt) = 0;
};

class TextEntryViewController : public QWidget, public Screen {
public:
    /// How long after the return key the prompt is accepted.
    static constexpr int64_t kReturnAcceptDelayMs = 100;
    static constexpr double kPopoverSide = 320;

    /// `scheduler` (not owned, outlives the screen) runs the return key's delayed accept.
    explicit TextEntryViewController(IScheduler& scheduler, QWidget* parent = nullptr);
    ~TextEntryViewController() override;

    const std::string& prompt() const { return m_prompt; }
    void setPrompt(const std::string& prompt);
    void setTitle(const std::string& title) { m_title = title; }
    QLineEdit* textField() const { return m_textField; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    TextEntryViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(TextEntryViewControllerDelegate* delegate) { m_delegate = delegate; }

    /// Done: accepts at once.
    void ok();
    void cancel();
    /// The return key: accepts kReturnAcceptDelayMs later.
    void returnPressed();

    // Screen
    std::string ScreenTitle() const override { return m_title; }
    std::vector<BarItem> LeftBarItems() const override;
    std::vector<BarItem> RightBarItems() const override;
    std::pair<double, double> PopoverContentSize() const override {
        return {kPopoverSide, kPopoverSide};
    }
    void DidAppear() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    IScheduler& m_scheduler;
    uint64_t m_pendingAccept = 0;
    std::string m_title;
    std::string m_prompt;
    int m_tag = 0;
    TextEntryViewControllerDelegate* m_delegate = nullptr;
    QLabel* m_promptLabel;
    QLineEdit* m_textField;
};
