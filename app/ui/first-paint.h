// The first paint of a document screen, for a run that measures its start and quits
// (`ostrane --exit-after-first-paint`): the spreadsheet screen and the PDF viewer report it
// through the hook set here once their first view is drawn and nothing is left to draw.
#pragma once

#include <functional>
#include <string>

class QObject;

/// The hook the spreadsheet and PDF screens call once, on their first settled paint; empty (the
/// default): they watch nothing.
void SetDocumentScreenFirstPaintHook(std::function<void()> hook);
const std::function<void()>& DocumentScreenFirstPaintHook();

/// With a hook set: polls `settled` on the event loop (every 20 ms) while `owner` lives, and once
/// it holds on two polls in a row (a view just shown has asked for its tiles by the second)
/// calls the hook and stops. Without a hook: nothing.
void WatchFirstPaint(QObject* owner, std::function<bool()> settled);

/// For the same run, which nobody watches: set, a question a screen would ask (an alert, a
/// password prompt) goes to the hook with its words and is never shown, so that the run ends
/// instead of waiting; empty (the default): questions show.
void SetUnattendedQuestionHook(std::function<void(const std::string& words)> hook);
/// What a screen calls before asking: true when the hook took the question (the caller then
/// shows nothing and no answer comes).
bool TakeUnattendedQuestion(const std::string& title, const std::string& message);
