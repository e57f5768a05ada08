// The word screen's find session and its steps (see pagewell-find-steps.h).
#include "app/wordproc/pagewell-find-steps.h"

#include "app/wordproc/pagewell-file.h"

#include <mutex>
#include <utility>

namespace pagewellfind {

uint32_t FindReplaceFlags(bool caseSensitive, bool wholeWords) {
    uint32_t flags = kPgwFindMainTextOnly;
    if (caseSensitive)
        flags |= kPgwFindMatchCase;
    if (wholeWords)
        flags |= kPgwFindWholeWords;
    return flags;
}

ResultCode SetupFindSession(PagewellFile& file, const std::u16string& find,
                            const std::u16string& replace, bool caseSensitive, bool wholeWords) {
    std::lock_guard<PagewellFile> hold(file);
    pgw_file* engine = file.file();
    ResultCode rc = pgw_file_end_find_replace(engine);
    if (rc == kResultOk)
        rc = pgw_file_initialize_find_replace(
            engine, static_cast<pgw_find_procedure_flags>(kFindProcedure), 0);
    // An empty search leaves the session without texts: the commands refuse to run then.
    if (rc != kResultOk || find.empty())
        return rc;
    // std::u16string keeps its text zero-terminated, as the engine reads it.
    return pgw_file_set_find_replace_parameters(
        engine, reinterpret_cast<const uint16_t*>(find.c_str()),
        reinterpret_cast<const uint16_t*>(replace.c_str()),
        static_cast<pgw_find_replace_flags>(FindReplaceFlags(caseSensitive, wholeWords)));
}

FindStepResult RunFindStep(PagewellFile& file, FindStep step) {
    FindStepResult result;
    pgw_find_status status = kPgwFindFound;
    std::lock_guard<PagewellFile> hold(file);
    pgw_file* engine = file.file();
    switch (step) {
    case FindStep::kFindNext:
        result.code = pgw_file_find_next(engine, &status);
        break;
    case FindStep::kReplace:
        result.code = pgw_file_replace(engine, &status);
        break;
    case FindStep::kReplaceAll:
        result.code = pgw_file_do_replace_all(engine, &status, &result.count);
        break;
    }
    result.status = static_cast<uint32_t>(status);
    return result;
}

void StartFindStep(WorkerThreads& workers, std::shared_ptr<PagewellFile> file, FindStep step,
                   std::function<void(std::function<void()>)> post,
                   std::function<void(FindStepResult)> finished) {
    workers.Start([file = std::move(file), step, post = std::move(post),
                   finished = std::move(finished)]() mutable {
        const FindStepResult result = RunFindStep(*file, step);
        // The lock is free again before the main thread hears of it: the update commands the
        // step posted are applied first, and the handler may call the engine at once.
        post([finished = std::move(finished), result] { finished(result); });
    });
}

FindOutcome OutcomeOf(FindStep step, const FindStepResult& result, bool foundBefore) {
    FindOutcome outcome;
    if (result.code != kResultOk) {
        outcome.reportError = true;
        return outcome;
    }
    switch (result.status) {
    case kPgwFindFound:
        outcome.found = true;
        outcome.showSelection = true;
        return outcome;
    case kPgwFindEndOfSelection:
        outcome.dialog = FindDialog::kPastEndOfSelection;
        return outcome;
    case kPgwFindEndOfDocument:
        outcome.dialog = FindDialog::kPastEndOfDocument;
        return outcome;
    default:
        break;
    }
    if (step == FindStep::kReplaceAll) {
        outcome.dialog = FindDialog::kReplaceAllFinished;
        outcome.showSelection = result.count != 0;
        return outcome;
    }
    outcome.dialog = foundBefore ? FindDialog::kFinished : FindDialog::kNotFound;
    return outcome;
}

} // namespace pagewellfind
