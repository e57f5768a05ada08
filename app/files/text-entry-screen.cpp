/*
 * Shows a prompt over one text field and reports the outcome to a delegate. Done and Cancel report
 * at once, while the return key schedules an accept for a little later. The pending task's id
 * links these paths: Done, Cancel and destruction each cancel a waiting accept, so it cannot
 * follow an answer already given.
 */
#include "app/files/text-entry-screen.h"

#include "appbase/scheduler.h"
#include "app/ui/localized.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>

namespace text_entry_screen {
constexpr int kInset = 10;
constexpr int kHeaderHeight = 30;
constexpr int kRowHeight = 44;
} // namespace text_entry_screen

TextEntryViewController::TextEntryViewController(IScheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler),
      m_prompt(Localized("You are supposed to set a prompt!")) {
    using namespace text_entry_screen;
    setAutoFillBackground(true);
    m_promptLabel = new QLabel(QString::fromStdString(m_prompt), this);
    m_promptLabel->setWordWrap(true);
    m_textField = new QLineEdit(this);
    m_textField->setPlaceholderText(QString());
    connect(m_textField, &QLineEdit::returnPressed, this, [this] { returnPressed(); });
    // Starting layout for a width of 320: 10 + 300 + 10. resizeEvent recomputes it.
    m_promptLabel->setGeometry(kInset, 0, 300, kHeaderHeight);
    m_textField->setGeometry(kInset, kHeaderHeight, 300, kRowHeight);
}

TextEntryViewController::~TextEntryViewController() {
    // A return pressed just before the prompt went away must not reach a dead screen.
    m_scheduler.Cancel(m_pendingAccept);
}

void TextEntryViewController::setPrompt(const std::string& prompt) {
    m_prompt = prompt;
    m_promptLabel->setText(QString::fromStdString(prompt));
}

void TextEntryViewController::ok() {
    // Without this, return followed by Done within the delay would accept twice.
    m_scheduler.Cancel(m_pendingAccept);
    m_pendingAccept = IScheduler::kNoTask;
    if (m_delegate != nullptr)
        m_delegate->textEntryViewDidAccept(this);
}

void TextEntryViewController::cancel() {
    m_scheduler.Cancel(m_pendingAccept);
    m_pendingAccept = IScheduler::kNoTask;
    if (m_delegate != nullptr)
        m_delegate->textEntryViewDidCancel(this);
}

void TextEntryViewController::returnPressed() {
    // A second return while an accept is waiting is dropped and does not restart the delay.
    if (m_delegate == nullptr || m_pendingAccept != IScheduler::kNoTask)
        return;
    m_pendingAccept = m_scheduler.After(kReturnAcceptDelayMs, [this] {
        // Cleared before the call, since the delegate may dismiss the prompt during it and nothing
        // here touches the prompt afterwards. The delegate is tested again because it can be unset
        // during the wait.
        m_pendingAccept = IScheduler::kNoTask;
        if (m_delegate != nullptr)
            m_delegate->textEntryViewDidAccept(this);
    });
}

std::vector<BarItem> TextEntryViewController::LeftBarItems() const {
    // The override is const but cancel is not. The item holds a bare pointer, so it must not be
    // triggered once the screen is gone.
    auto* self = const_cast<TextEntryViewController*>(this);
    return {BarItem::Button(Localized("Cancel"), [self] { self->cancel(); })};
}

std::vector<BarItem> TextEntryViewController::RightBarItems() const {
    auto* self = const_cast<TextEntryViewController*>(this);
    return {BarItem::Button(Localized("Done"), [self] { self->ok(); })};
}

void TextEntryViewController::DidAppear() {
    m_textField->setFocus();
}

void TextEntryViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        // Skipping the base handler leaves the event accepted, so Escape does not travel on to the
        // parent widget.
        return;
    }
    QWidget::keyPressEvent(event);
}

void TextEntryViewController::resizeEvent(QResizeEvent* event) {
    using namespace text_entry_screen;
    QWidget::resizeEvent(event);
    // A widget narrower than both insets would give a negative width: 12 - 20 = -8 becomes 0.
    const int width = std::max(0, this->width() - 2 * kInset);
    m_promptLabel->setGeometry(kInset, 0, width, kHeaderHeight);
    m_textField->setGeometry(kInset, kHeaderHeight, width, kRowHeight);
}
