/*
 * Holds two process-wide hooks and the code that fires them: WatchFirstPaint polls until a screen
 * has settled and calls the first, while TakeUnattendedQuestion hands a question's words to the
 * second.
 */
#include "app/ui/first-paint.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace first_paint {

std::function<void()>& Hook() {
    static std::function<void()> hook;
    return hook;
}

std::function<void(const std::string&)>& QuestionHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

} // namespace first_paint

void SetUnattendedQuestionHook(std::function<void(const std::string& words)> hook) {
    first_paint::QuestionHook() = std::move(hook);
}

bool TakeUnattendedQuestion(const std::string& title, const std::string& message) {
    if (!first_paint::QuestionHook())
        return false;
    // Title "Save" and message "Sure?" become "Save: Sure?"; when either is empty the separator is
    // left out.
    std::string words = title;
    if (!title.empty() && !message.empty())
        words += ": ";
    words += message;
    first_paint::QuestionHook()(words);
    return true;
}

void SetDocumentScreenFirstPaintHook(std::function<void()> hook) {
    first_paint::Hook() = std::move(hook);
}

const std::function<void()>& DocumentScreenFirstPaintHook() {
    return first_paint::Hook();
}

void WatchFirstPaint(QObject* owner, std::function<bool()> settled) {
    if (owner == nullptr || !first_paint::Hook())
        return;
    auto* timer = new QTimer(owner);
    timer->setInterval(20);
    // Counts true answers in a row: true, false, true, true gives 1, 0, 1, 2 and fires on the
    // fourth poll.
    auto polls = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, polls, settled = std::move(settled)] {
        *polls = settled() ? *polls + 1 : 0;
        if (*polls < 2)
            return;
        timer->stop();
        // The running lambda belongs to this timer's connection, so the timer must outlive the
        // call.
        timer->deleteLater();
        // The hook may have been emptied since the watch began, and calling an empty one throws.
        if (first_paint::Hook())
            first_paint::Hook()();
    });
    timer->start();
}
