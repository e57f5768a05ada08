// The first paint of a document screen, for a run that measures its start and quits
// (`ostrane --exit-after-first-paint`): the spreadsheet screen and the PDF viewer report it
// through the hook set here once their first view is drawn and nothing is left to draw.
#pragma once

#include <functional>

class QObject;

/// The hook the spreadsheet and PDF screens call once, on their first settled paint; empty (the
/// default): they watch nothing.
void SetDocumentScreenFirstPaintHook(std::function<void()> hook);
const std::function<void()>& DocumentScreenFirstPaintHook();

/// With a hook set: polls `settled` on the event loop (every 20 ms) while `owner` lives, and once
/// it holds on two polls in a row (a view just shown has asked for its tiles by the second)
/// calls the hook and stops. Without a hook: nothing.
void WatchFirstPaint(QObject* owner, std::function<bool()> settled);
