// The word screen's find mode and its word count: entering and leaving the mode (bars, panel,
// zoom held at 1), the engine session set up again after every change of the texts or the
// switches, the three commands each run on a thread of its own behind the busy overlay, their
// finished handlers with the continue dialogs, and the word-count screen.
#include "app/wordproc/pagewell-document-view-controller.h"

#include "app/ui/device-profile.h"
#include "app/ui/navigator.h"
#include "app/wordproc/pagewell-file.h"
#include "app/wordproc/word-count-view-controller.h"

#include <memory>
#include <mutex>

using pagewellfind::FindDialog;
using pagewellfind::FindOutcome;
using pagewellfind::FindStep;
using pagewellfind::FindStepResult;

void PagewellDocumentViewController::connectFindCommands() {
    searchToolSelected = [this](int tag) {
        if (tag == wordscreen::kFindReplaceItem)
            toggleFindMode();
        else if (tag == wordscreen::kWordCountItem)
            (void)showWordCount(wordCountAnchor ? wordCountAnchor() : RectF{});
    };
    findChoiceSelected = [this](int tag) {
        switch (tag) {
        case wordscreen::kFindNextItem:
            findNext();
            return;
        case wordscreen::kReplaceItem:
            replace();
            return;
        case wordscreen::kReplaceAllItem:
            replaceAll();
            return;
        default:
            return;
        }
    };
}

void PagewellDocumentViewController::restoreZoomLimits() {
    if (m_view != nullptr)
        m_view->SetZoomLimits(wordscreen::kPagewellMinimumDpi / m_dpi,
                              wordscreen::kPagewellMaximumDpi / m_dpi);
}

void PagewellDocumentViewController::toggleFindMode() {
    // A step still running finishes in the mode it started in; its handler shows its result.
    if (m_findStepRunning)
        return;
    if (!m_inFindMode) {
        m_inFindMode = true;
        if (m_view != nullptr)
            m_view->SetZoomLimits(1, 1);
        if (m_findChrome != nullptr) {
            m_findChrome->SetFindBars(true);
            m_findChrome->SetFindOptionsViewShown(true, true);
            m_findChrome->SetFindFieldFocused(true);
            // The field keeps its text from the last visit; the session that went with it
            // ended on leaving, so a new one starts for what the field shows.
            if (!m_findChrome->FindText().empty())
                setupFind();
        }
        return;
    }
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        (void)pgw_file_end_find_replace(m_file->file());
    }
    m_replaceAllPending = false;
    restoreZoomLimits();
    // Cleared first: the screen answers its bar items by the mode when the bars are redone.
    m_inFindMode = false;
    if (m_findChrome != nullptr) {
        m_findChrome->SetFindOptionsViewShown(false, true);
        m_findChrome->SetFindBars(false);
        m_findChrome->SetFindFieldFocused(false);
    }
}

void PagewellDocumentViewController::didPressDoneButton() {
    if (m_inFindMode)
        toggleFindMode();
}

void PagewellDocumentViewController::toggleFindOptionsView() {
    if (m_findChrome == nullptr)
        return;
    m_findChrome->SetFindOptionsViewOpen(!m_findChrome->FindOptionsViewOpen(), true);
}

void PagewellDocumentViewController::setupFind() {
    m_findFound = false;
    if (m_findChrome == nullptr)
        return;
    const ResultCode rc = pagewellfind::SetupFindSession(
        *m_file, m_findChrome->FindText(), m_findChrome->ReplaceText(),
        m_findChrome->CaseSensitive(), m_findChrome->WholeWords());
    // The old session ended first, and a replace-all waiting in it with it.
    m_replaceAllPending = false;
    if (rc != kResultOk)
        handleError(rc);
}

void PagewellDocumentViewController::findNext() {
    StartFindCommand(FindStep::kFindNext);
}

void PagewellDocumentViewController::replace() {
    StartFindCommand(FindStep::kReplace);
}

void PagewellDocumentViewController::replaceAll() {
    StartFindCommand(FindStep::kReplaceAll);
}

void PagewellDocumentViewController::StartFindCommand(FindStep step) {
    // One step at a time: the next press counts once the running step's handler is through.
    if (m_findStepRunning || m_findChrome == nullptr)
        return;
    if (m_findChrome->FindText().empty()) {
        m_alerts->showFindFieldEmptyAlert();
        return;
    }
    m_findStepRunning = true;
    if (step == FindStep::kReplaceAll)
        m_replaceAllPending = true;
    // Find Next and Replace are usually quick: their overlay waits, so a short step never
    // flashes it. Replace All shows it at once.
    m_findChrome->SetSpinnerViewShown(true, true, step != FindStep::kReplaceAll);
    std::weak_ptr<bool> alive = m_alive;
    std::shared_ptr<PagewellFile> file = m_file;
    pagewellfind::StartFindStep(m_workers, file, step, m_services.postToMain,
                                [this, alive, file, step](FindStepResult result) {
                                    if (alive.expired() || file != m_file)
                                        return;
                                    FindStepFinished(step, result);
                                });
}

void PagewellDocumentViewController::FindStepFinished(FindStep step, const FindStepResult& result) {
    switch (step) {
    case FindStep::kFindNext:
        findFinished(result);
        return;
    case FindStep::kReplace:
        replaceFinished(result);
        return;
    case FindStep::kReplaceAll:
        replaceAllFinished(result);
        return;
    }
}

namespace {

void ShowDialog(DocumentAlerts& alerts, FindStep step, FindDialog dialog, uint32_t count) {
    switch (dialog) {
    case FindDialog::kNone:
        return;
    case FindDialog::kPastEndOfSelection:
        if (step == FindStep::kFindNext)
            alerts.showFindPastEndOfSelectionDialog();
        else if (step == FindStep::kReplace)
            alerts.showReplacePastEndOfSelectionDialog();
        else
            alerts.showReplaceAllPastEndOfSelectionDialog();
        return;
    case FindDialog::kPastEndOfDocument:
        if (step == FindStep::kFindNext)
            alerts.showFindPastEndOfDocumentDialog();
        else if (step == FindStep::kReplace)
            alerts.showReplacePastEndOfDocumentDialog();
        else
            alerts.showReplaceAllPastEndOfDocumentDialog();
        return;
    case FindDialog::kFinished:
        alerts.showFindFinishedDialog();
        return;
    case FindDialog::kNotFound:
        alerts.showFindNotFoundDialog();
        return;
    case FindDialog::kReplaceAllFinished:
        alerts.showReplaceAllFinished(int(count));
        return;
    }
}

} // namespace

void PagewellDocumentViewController::findFinished(const FindStepResult& result) {
    const FindOutcome outcome = pagewellfind::OutcomeOf(FindStep::kFindNext, result, m_findFound);
    m_findStepRunning = false;
    if (outcome.reportError)
        handleError(result.code);
    if (outcome.found)
        m_findFound = true;
    if (outcome.showSelection && m_findChrome != nullptr)
        m_findChrome->ShowSelection();
    ShowDialog(*m_alerts, FindStep::kFindNext, outcome.dialog, result.count);
    if (m_findChrome != nullptr)
        m_findChrome->SetSpinnerViewShown(false, true, false);
}

void PagewellDocumentViewController::replaceFinished(const FindStepResult& result) {
    const FindOutcome outcome = pagewellfind::OutcomeOf(FindStep::kReplace, result, m_findFound);
    m_findStepRunning = false;
    if (outcome.reportError)
        handleError(result.code);
    if (outcome.found)
        m_findFound = true;
    if (outcome.showSelection && m_findChrome != nullptr)
        m_findChrome->ShowSelection();
    ShowDialog(*m_alerts, FindStep::kReplace, outcome.dialog, result.count);
    if (m_findChrome != nullptr)
        m_findChrome->SetSpinnerViewShown(false, true, false);
    // The replaced text reaches the text-input side as any outside edit does.
    if (textChangedOutsideInput)
        textChangedOutsideInput();
}

void PagewellDocumentViewController::replaceAllFinished(const FindStepResult& result) {
    const FindOutcome outcome = pagewellfind::OutcomeOf(FindStep::kReplaceAll, result, m_findFound);
    m_findStepRunning = false;
    // A step stopped at the end of the selection or of the document keeps the engine's
    // replace-all open for the continue dialog; a failure or the whole text searched ends it.
    m_replaceAllPending =
        result.code == kResultOk && result.status != static_cast<uint32_t>(kPgwFindAllSearched);
    if (outcome.reportError)
        handleError(result.code);
    if (outcome.found)
        m_findFound = true;
    ShowDialog(*m_alerts, FindStep::kReplaceAll, outcome.dialog, result.count);
    if (outcome.showSelection && m_findChrome != nullptr)
        m_findChrome->ShowSelection();
    if (m_findChrome != nullptr)
        m_findChrome->SetSpinnerViewShown(false, true, false);
    if (textChangedOutsideInput)
        textChangedOutsideInput();
    updateUndoRedoSelector();
}

bool PagewellDocumentViewController::textFieldShouldBeginEditing(bool findOrReplaceField) const {
    return findOrReplaceField || !m_inFindMode;
}

void PagewellDocumentViewController::findTextDidChange() {
    // Later, so that the field holds the new text by then.
    LaterBy(pagewellfind::kFindDelayMs, [this] { setupFind(); });
}

bool PagewellDocumentViewController::textFieldShouldReturn() {
    if (m_findChrome == nullptr)
        return false;
    if (m_findChrome->FindText().empty()) {
        m_alerts->showFindFieldEmptyAlert();
        return false;
    }
    m_findChrome->SetFindFieldFocused(false);
    setupFind();
    LaterBy(pagewellfind::kFindDelayMs, [this] { findNext(); });
    return true;
}

ResultCode PagewellDocumentViewController::countWords(PagewellWordCounts& counts) {
    counts = PagewellWordCounts{};
    std::lock_guard<PagewellFile> hold(*m_file);
    const ResultCode rc =
        m_file->engineCalls().wordCount(m_file->file(), &counts.words, &counts.characters,
                                        &counts.charactersWithSpaces, &counts.paragraphs);
    if (rc != kResultOk) {
        counts = PagewellWordCounts{};
        return rc;
    }
    // The engine counts a selection that holds text instead of the document: say so.
    uint32_t start = 0, end = 0;
    counts.selection =
        pgw_file_get_selection(m_file->file(), nullptr, &start, &end, nullptr) == kResultOk &&
        start != end;
    return rc;
}

ResultCode PagewellDocumentViewController::showWordCount(const RectF& anchor) {
    PagewellWordCounts counts;
    const ResultCode rc = countWords(counts);
    // A count that failed says nothing true about the document: it is reported, and no screen
    // of zeros stands in for it.
    if (rc != kResultOk) {
        handleError(rc);
        return rc;
    }
    INavigator* navigator = m_host.Navigator();
    if (navigator == nullptr)
        return rc;
    auto screen = std::make_unique<PagewellWordCountViewController>(counts);
    if (m_services.device != nullptr && m_services.device->IsTablet()) {
        screen->onClose = [navigator] { navigator->DismissPopover(); };
        navigator->PresentPopover(std::move(screen), anchor);
    } else {
        screen->useDoneButton();
        screen->onClose = [navigator] { navigator->DismissModal(true); };
        navigator->PresentModal(std::move(screen), true);
    }
    return rc;
}
