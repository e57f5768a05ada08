/*
 * Runs a single text dialog at a time over the host's navigator and a centred busy indicator. Show
 * builds the prompt, stores its callbacks and gives the screen to the navigator; the prompt then
 * reports back through the delegate methods. m_prompt is the key to that state: non-null while a
 * dialog counts as showing, and cleared by Close before the dismissal.
 */
#include "app/files/document-screen-host.h"

#include "appbase/scheduler.h"
#include "app/ui/first-paint.h"
#include "app/ui/navigator.h"

#include <QLineEdit>

void OneFieldPrompt::Show(const OneFieldRequest& request, Accept accept, Cancel cancel) {
    // Drops the earlier dialog and its callbacks without running its cancel.
    Close(false);
    INavigator* navigator = m_host.Navigator();
    // On either condition neither callback is stored or run from here.
    if (navigator == nullptr || TakeUnattendedQuestion(request.title, request.prompt))
        return;
    auto prompt = std::make_unique<TextEntryViewController>(m_scheduler);
    prompt->setTitle(request.title);
    prompt->setPrompt(request.prompt);
    prompt->setTag(request.tag);
    prompt->setDelegate(this);
    QLineEdit* field = prompt->textField();
    field->setPlaceholderText(QString::fromStdString(request.placeholder));
    field->setClearButtonEnabled(true);
    Qt::InputMethodHints hints = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    if (request.secure) {
        field->setEchoMode(QLineEdit::Password);
        hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData;
    }
    if (request.numberPad)
        hints |= Qt::ImhDigitsOnly;
    if (request.allCaps) {
        hints &= ~Qt::ImhNoAutoUppercase;
        hints |= Qt::ImhUppercaseOnly;
        // textEdited fires for the user's edits only, so the setText below does not call this
        // again. setText moves the cursor to the end, hence the restore: typing "b" inside "A1"
        // keeps the cursor after the new "B".
        QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
            const QString upper = text.toUpper();
            if (upper == text)
                return;
            const int cursor = field->cursorPosition();
            field->setText(upper);
            field->setCursorPosition(cursor);
        });
    }
    field->setInputMethodHints(hints);
    m_accept = std::move(accept);
    m_cancel = std::move(cancel);
    // The navigator takes ownership below, so this plain pointer has to be taken before the move.
    m_prompt = prompt.get();
    m_popover = request.popover;
    if (request.popover)
        navigator->PresentPopover(std::move(prompt), request.anchor);
    else
        navigator->PresentModalWithStyle(std::move(prompt), request.modalStyle, true);
}

void OneFieldPrompt::Close(bool animated) {
    if (m_prompt == nullptr)
        return;
    INavigator* navigator = m_host.Navigator();
    m_prompt->textField()->clear();
    Screen* prompt = m_prompt;
    // State is cleared before the dismissal, so a nested Close returns at once and late delegate
    // calls are ignored.
    m_prompt = nullptr;
    m_accept = nullptr;
    m_cancel = nullptr;
    if (navigator == nullptr)
        return;
    // Dismisses only if the navigator still shows this prompt, so that another screen in its place
    // stays up.
    if (m_popover && navigator->Popover() == prompt)
        navigator->DismissPopover();
    else if (!m_popover && navigator->Modal() == prompt)
        navigator->DismissModal(animated);
}

void OneFieldPrompt::textEntryViewDidAccept(TextEntryViewController* prompt) {
    if (prompt != m_prompt || !m_accept)
        return;
    // The answer may close the prompt (and so empty m_accept) while it runs.
    Accept accept = m_accept;
    accept(prompt->textField()->text().toStdString());
}

void OneFieldPrompt::textEntryViewDidCancel(TextEntryViewController* prompt) {
    if (prompt != m_prompt || !m_cancel)
        return;
    Cancel cancel = m_cancel;
    cancel();
}

LoadingSpinner::LoadingSpinner(controls::ActivityIndicator::Style style, IScheduler& scheduler,
                               QWidget* parent)
    : m_indicator(new controls::ActivityIndicator(style, scheduler, parent)) {
    m_indicator->sizeToFit();
    m_indicator->startAnimating();
    center();
}

LoadingSpinner::~LoadingSpinner() {
    remove();
}

void LoadingSpinner::center() {
    if (m_indicator == nullptr)
        return;
    const QWidget* parent = m_indicator->parentWidget();
    // Whole-number halves: a parent 320 wide and an indicator 37 wide give x = 141.
    if (parent != nullptr)
        m_indicator->move((parent->width() - m_indicator->width()) / 2,
                          (parent->height() - m_indicator->height()) / 2);
}

void LoadingSpinner::remove() {
    if (m_indicator == nullptr)
        return;
    m_indicator->stopAnimating();
    // The parent may have deleted its child already; QPointer then reads null and the check above
    // prevents a second delete.
    delete m_indicator.data();
    m_indicator = nullptr;
}
