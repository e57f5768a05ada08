// The word screen's find and replace, free of the toolkit: the engine session set up from the
// two texts and the switches, one step (find next, replace, replace all) run on a thread of its
// own under the file lock, and what the screen does with each step's outcome. The screen
// (pagewell-document-find.cpp) wires these to its fields, dialogs and busy overlay.
#pragma once

#include "app/wordproc/worker-threads.h"
#include "core/result.h"
#include "wordproc/layout/pgw.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class PagewellFile;

namespace pagewellfind {

/// The procedure of every session: stop at the end of the selection and of the document.
inline constexpr uint32_t kFindProcedure = kPgwFindStopAtSelectionEnd | kPgwFindStopAtDocumentEnd;
/// The screen's delay between a change of a field and the new session, and between a
/// continue dialog's "Yes" and its step.
inline constexpr int64_t kFindDelayMs = 10;

/// The session's options: 1 for case, 2 for whole words, and always the main text only.
uint32_t FindReplaceFlags(bool caseSensitive, bool wholeWords);

/// Ends any session and starts a new one with procedure 3; with a non-empty `find`, sets the
/// texts and the options. Takes the file lock. The first failure's code.
ResultCode SetupFindSession(PagewellFile& file, const std::u16string& find,
                            const std::u16string& replace, bool caseSensitive, bool wholeWords);

enum class FindStep { kFindNext, kReplace, kReplaceAll };

/// What one step reported: the engine's code, the status and (replace all) the running count.
struct FindStepResult {
    ResultCode code = kResultOk;
    uint32_t status = 0;
    uint32_t count = 0;
};

/// Runs one step on the calling thread, under the file lock.
FindStepResult RunFindStep(PagewellFile& file, FindStep step);

/// Runs `step` on a new thread of `workers` (holding its own reference to the file) and hands
/// the result to `finished` through `post`, without waiting for the main thread.
void StartFindStep(WorkerThreads& workers, std::shared_ptr<PagewellFile> file, FindStep step,
                   std::function<void(std::function<void()>)> post,
                   std::function<void(FindStepResult)> finished);

/// What the screen shows after a step.
enum class FindDialog {
    kNone,
    kPastEndOfSelection,
    kPastEndOfDocument,
    kFinished,
    kNotFound,
    kReplaceAllFinished,
};

struct FindOutcome {
    /// A failed step: the code goes to handleError and nothing else is shown.
    bool reportError = false;
    /// The step found a hit (the session's found mark is set).
    bool found = false;
    /// The selection's start is scrolled into view.
    bool showSelection = false;
    FindDialog dialog = FindDialog::kNone;
};

/// The screen's answer to a finished step; `foundBefore` is whether the session found
/// anything before it.
FindOutcome OutcomeOf(FindStep step, const FindStepResult& result, bool foundBefore);

} // namespace pagewellfind
