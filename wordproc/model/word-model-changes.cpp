// Change grouping, undo and redo: which change records one Undo takes back together (a linked
// change), the start and end notices the data objects record by, the walk over the change log
// and the selection each step leaves behind.
#include <algorithm>
#include <new>

#include "wordproc/model/word-model-base.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/word-state.h"

namespace {

// Passed to StartTimer as the timer's length. StartLinkedChange leaves a running timer alone, so a
// run that begins while one is ticking can be closed sooner than this.
constexpr unsigned kAutoSaveInterval = 180000;

// Takes over the caller's reference and releases it whether or not the broadcast works. The null
// check lets callers pass the result of a nothrow new straight in.
ResultCode BroadcastPlain(DListenerManager* listeners, DMessage* message) {
    if (!message)
        return kErrModelNoMemory;
    const ResultCode rc =
        listeners ? listeners->BroadcastMessage(WordChannel::kChangeNotify, message) : kResultOk;
    message->Release();
    return rc;
}

} // namespace

// ---- Linked changes ----

bool DWordModelBase::IsLinkedChangeOpen() const {
    return m_genericChange && m_genericChange->IsRunOpen();
}

void DWordModelBase::SetDataDomain(DomainType domain) {
    bool changed = false;
    if (m_domainManager)
        m_domainManager->SetCurrentDomain(domain, &changed);
}

// Without a timer manager this succeeds and m_timerId stays kNoTimer, so runs then stay open until
// other code ends them.
ResultCode DWordModelBase::CreateAutoSaveTimer() {
    if (!m_timers)
        return kResultOk;
    if (m_timerId != kNoTimer) {
        OSTX_TRY(m_timers->StopTimer(m_timerId));
        // Forgotten before the new timer is asked for, so the id of a stopped timer is not kept if
        // StartTimer fails.
        m_timerId = kNoTimer;
    }
    return m_timers->StartTimer(kAutoSaveInterval, m_timerCallback.get(), nullptr, &m_timerId);
}

void DWordModelBase::TimerCallback(unsigned id, void* /*data*/) {
    // A call for a timer that has since been replaced must not close the run that is open now.
    if (id != m_timerId || id == kNoTimer)
        return;
    (void)ConditionallyEndLinkedChange(); // a timer has nobody to report to
    // With the id cleared, the next StartLinkedChange starts a new timer.
    m_timerId = kNoTimer;
}

// With a run already open, forceNew closes it and goes on to open another, the same kind simply
// joins the open record, and a different kind becomes a new record of the same run through
// LinkChange.
ResultCode DWordModelBase::StartLinkedChange(uint32_t type, bool forceNew) {
    if (!m_genericChange)
        return kErrBadArgument;
    if (m_timerId == kNoTimer)
        OSTX_TRY(CreateAutoSaveTimer());
    if (IsLinkedChangeOpen()) {
        if (forceNew)
            OSTX_TRY(EndLinkedChange());
        else if (m_genericChange->GetKind() == type)
            return kResultOk;
        else
            return LinkChange(type);
    }
    // A new change drops whatever could have been redone.
    DWordState* state = GetWordStatePointer();
    // The two numbers differ after an undo: with 5 changes made and 2 taken back, current is 3 and
    // last is 5. The log has to be cut before BeginChangeRun adds to it.
    if (state && state->GetCurrentChangeNumber() != state->GetLastChangeNumber())
        OSTX_TRY(m_genericChange->TruncateChangeFile());
    if (m_selectionChange)
        OSTX_TRY(m_selectionChange->ValidateChangeFile());
    if (m_redoSelectionChange)
        OSTX_TRY(m_redoSelectionChange->ValidateChangeFile());
    // The selection before the change, for Undo to put back.
    m_runStartNumber = state ? state->GetCurrentChangeNumber() : 0;
    // Filed under the number current before the run. If the run takes the number from 7 to 9, Undo
    // walks back to 7 and looks this entry up by 7.
    if (m_selectionChange)
        OSTX_TRY(m_selectionChange->Store(m_runStartNumber));
    m_genericChange->BeginChangeRun();
    m_genericChange->SetKind(type);
    if (m_selections && m_selections->GetCount() > 1)
        m_genericChange->SetFlag(DGenericChange::kMultiSelection, true);
    // Sent last, when the new record already has its kind and flag, so listeners that look at the
    // open change find it set up.
    return BroadcastPlain(m_listeners, new (std::nothrow) DStartChangeNotifyMessage());
}

// Closes the current record and opens the next one inside the same run, so a single Undo takes
// both back. With no run open it has nothing to link to and starts one.
ResultCode DWordModelBase::LinkChange(uint32_t type) {
    if (!IsLinkedChangeOpen())
        return StartLinkedChange(type, true);
    // Both flags are read while the old record is still current and set again on the new one. The
    // other flags, such as the redraw ones, are not carried over.
    const bool multi = m_genericChange->GetFlag(DGenericChange::kMultiSelection);
    const bool separate = m_genericChange->GetFlag(DGenericChange::kSeparateRegion);
    // EndChange closes just the record. EndChangeRun here would split the step in two for Undo.
    OSTX_TRY(m_genericChange->EndChange());
    OSTX_TRY(BroadcastPlain(m_listeners, new (std::nothrow) DEndChangeNotifyMessage()));
    m_genericChange->BeginChange();
    m_genericChange->SetKind(type);
    m_genericChange->SetFlag(DGenericChange::kMultiSelection, multi);
    m_genericChange->SetFlag(DGenericChange::kSeparateRegion, separate);
    return BroadcastPlain(m_listeners, new (std::nothrow) DStartChangeNotifyMessage());
}

// Expects an open run; callers that are not sure of one go through ConditionallyEndLinkedChange.
// An error at any step returns at once, leaving the later steps, the flush among them, undone.
ResultCode DWordModelBase::EndLinkedChange() {
    if (!m_genericChange)
        return kErrBadArgument;
    OSTX_TRY(m_genericChange->EndChangeRun());
    OSTX_TRY(BroadcastPlain(m_listeners, new (std::nothrow) DEndChangeNotifyMessage()));
    // The selection after the change, for Redo to put back.
    if (m_redoSelectionChange)
        OSTX_TRY(m_redoSelectionChange->Store(m_runStartNumber));
    return FlushChangeFiles();
}

ResultCode DWordModelBase::ConditionallyEndLinkedChange() {
    return IsLinkedChangeOpen() ? EndLinkedChange() : kResultOk;
}

ResultCode DWordModelBase::EditText(DSelection* /*doc*/, DSelection* /*dom*/,
                                    const VString* /*text*/, DDataChangeMessage* /*message*/,
                                    uint32_t /*flags*/) {
    return kErrNotImplemented; // a format without text edits
}

// ---- Change files ----

ResultCode DWordModelBase::FlushChangeFiles() {
    // The model's own logs are flushed before the data objects are told to flush theirs. The first
    // failure stops the sequence, and a log that does not exist is skipped.
    if (m_genericChange)
        OSTX_TRY(m_genericChange->FlushChangeFile());
    if (m_selectionChange)
        OSTX_TRY(m_selectionChange->FlushChangeFile());
    if (m_redoSelectionChange)
        OSTX_TRY(m_redoSelectionChange->FlushChangeFile());
    DDataMessenger* messenger = GetChangeMessenger();
    return messenger ? messenger->SendFlushChangeFileNotification() : kResultOk;
}

ResultCode DWordModelBase::TruncateChangeFiles() {
    // Keeps the order of FlushChangeFiles: own logs first, then the notice to the data objects,
    // stopping at the first error.
    if (m_genericChange)
        OSTX_TRY(m_genericChange->TruncateChangeFile());
    if (m_selectionChange)
        OSTX_TRY(m_selectionChange->TruncateChangeFile());
    if (m_redoSelectionChange)
        OSTX_TRY(m_redoSelectionChange->TruncateChangeFile());
    DDataMessenger* messenger = GetChangeMessenger();
    return messenger ? messenger->SendTruncateChangeFileNotification() : kResultOk;
}

// ---- The data-change message ----

void DWordModelBase::SetRedrawRangeUpParagraphExtension(bool on, DGenericChange* change,
                                                        DDataChangeMessage* message) {
    // The setting is kept twice: on the record, from which Describe raises it again during undo
    // and redo, and on the message for the broadcast of the present edit. Either argument may be
    // null.
    if (change)
        change->SetFlag(DGenericChange::kRedrawUpParagraph, on);
    if (message)
        message->SetFlags(on ? message->GetFlags() | kMessageUp
                             : message->GetFlags() & ~kMessageUp);
}

// The same pairing for the downward extension, with kRedrawDownParagraph on the record and
// kMessageDown on the message.
void DWordModelBase::SetRedrawRangeDownParagraphExtension(bool on, DGenericChange* change,
                                                          DDataChangeMessage* message) {
    if (change)
        change->SetFlag(DGenericChange::kRedrawDownParagraph, on);
    if (message)
        message->SetFlags(on ? message->GetFlags() | kMessageDown
                             : message->GetFlags() & ~kMessageDown);
}

ResultCode DWordModelBase::StoreDataChangeSelection(const DSelection* selection, int textboxId,
                                                    DDataChangeMessage* message) {
    // Nothing to store into, or nothing to store, counts as success.
    if (!message || !selection)
        return kResultOk;
    const DomainType domain = m_domainManager->GetCurrentDomain();
    DataChange* change = nullptr;
    if (domain == kDomainTextBoxes)
        OSTX_TRY(message->GetLastDataChangeForTextboxId(textboxId, domain, &change));
    else
        OSTX_TRY(message->GetLastDataChangeForDomain(domain, &change));
    // A range already described is kept, so the first caller wins. Before and after get the same
    // values because no text has moved yet, and min and max put a selection made backwards in
    // order.
    if (change->preStart == kUnsetCp) {
        const uint32_t s = std::min(selection->start, selection->end);
        const uint32_t e = std::max(selection->start, selection->end);
        change->preStart = change->postStart = s;
        change->preEnd = change->postEnd = e;
    }
    return kResultOk;
}

ResultCode DWordModelBase::BroadcastDataChange() {
    if (!m_dataChange)
        return kErrModelNoMemory;
    // Remembered because a listener may switch the current domain while it handles the message.
    const DomainType domain = m_domainManager->GetCurrentDomain();
    m_dataChange->SortChangesForBroadcast();
    ResultCode rc = kResultOk;
    if (m_listeners) {
        // The extra reference keeps the message alive through the broadcast even if a listener
        // causes the model's own to be dropped.
        m_dataChange->AddRef();
        rc = m_listeners->BroadcastMessage(WordChannel::kDataChange, m_dataChange);
        m_dataChange->Release();
    }
    if (m_domainManager->GetCurrentDomain() != domain)
        SetDataDomain(domain);
    // Checked after the domain is put back, so a failed broadcast still restores it. The collected
    // changes are then left in the message; they are emptied on success alone.
    OSTX_TRY(rc);
    m_dataChange->InitDataChanges();
    return kResultOk;
}

// ---- Maintained selections ----

ResultCode DWordModelBase::CreateMaintainedSelection(DSelection** out, unsigned* count,
                                                     DomainType* domain) {
    // On success the caller owns the array: it passes it to UpdateMaintainedSelection as text
    // changes and finally to DestroyMaintainedSelection.
    if (!out || !count || !domain || !m_selections)
        return kErrBadArgument;
    *out = nullptr;
    if (m_selections->GetCopy(out, count) != kResultOk || !*out)
        return kErrModelNoMemory;
    *domain = m_selections->GetDomain();
    return kResultOk;
}

void DWordModelBase::UpdateMaintainedSelection(DSelection* array, unsigned count,
                                               DomainType arrayDomain, unsigned cp,
                                               DomainType changeDomain, int delta) {
    if (!array || arrayDomain != changeDomain)
        return;
    // Positions at or after cp move and earlier ones stay. With cp 10 and delta 5, a range 8 to 12
    // becomes 8 to 17 and a caret at 10 moves to 15. The sum is made in 64 bits because delta is
    // signed and positions are not.
    for (unsigned i = 0; i < count; ++i) {
        if (array[i].start >= cp)
            array[i].start = uint32_t(int64_t(array[i].start) + delta);
        if (array[i].end >= cp)
            array[i].end = uint32_t(int64_t(array[i].end) + delta);
    }
}

void DWordModelBase::DestroyMaintainedSelection(DSelection* array) {
    delete[] array;
}

// ---- Selections ----

ResultCode DWordModelBase::SetSelectionInternal(unsigned count, const DSelection* ranges,
                                                bool userMove) {
    if (!m_selections)
        return kErrBadArgument;
    if (userMove) {
        // A caret the user moves ends the typing run; predictive text keeps it open.
        if (m_predictiveText && IsLinkedChangeOpen())
            OSTX_TRY(LinkChange(kChangeText));
        else
            OSTX_TRY(ConditionallyEndLinkedChange());
    }
    // A new selection leaves the revision the user stepped to.
    if (m_currentRevision)
        m_currentRevision->kind = 0;
    m_selections->ClearAll();
    // The domain comes from the domain manager, so callers must make the target domain current
    // first, as SetSelection and RestoreUndoRedoSelection do.
    m_selections->SetDomain(m_domainManager->GetCurrentDomain());
    // Ranges past kMaxSelections are dropped without an error. With a count of 0 the array is not
    // read, so it may be null.
    for (unsigned i = 0; i < std::min(count, kMaxSelections); ++i)
        OSTX_TRY(m_selections->Add(ranges[i].start, ranges[i].end));
    // Formatting set at a caret is for what is typed there, not wherever the caret goes next.
    return ClearInsertionPointFormatting(false);
}

namespace {

/// The current selection is exactly one insertion point.
bool SingleCaret(const DSelectionManager* selections, uint32_t* cp) {
    // cp is written just when the result is true; callers give it a starting value.
    if (selections->GetCount() != 1)
        return false;
    const DSelection* all = nullptr;
    selections->GetAll(&all);
    if (all[0].start != all[0].end)
        return false;
    *cp = all[0].start;
    return true;
}

// Announces a caret at cp in the given domain as shown or no longer shown. SetSelection sends the
// second form when a range takes a caret's place.
ResultCode SendCursor(DListenerManager* listeners, DomainType domain, uint32_t cp, bool shown,
                      uint32_t source) {
    auto* message = new (std::nothrow) DCursorChangeMessage();
    if (!message)
        return kErrModelNoMemory;
    message->Set(domain, cp, shown, source);
    const ResultCode rc =
        listeners ? listeners->BroadcastMessage(WordChannel::kSelection, message) : kResultOk;
    message->Release();
    return rc;
}

} // namespace

// Works out what changes on screen, stores the new selection through SetSelectionInternal and then
// tells the listeners. Highlighted ranges and carets travel in separate messages.
ResultCode DWordModelBase::SetSelection(DomainType domain, unsigned count, const DSelection* ranges,
                                        uint32_t source, bool userMove, unsigned visibleStart,
                                        unsigned visibleEnd) {
    if (!m_selections || (count && !ranges))
        return kErrBadArgument;
    // The same limit SetSelectionInternal applies, so the messages describe just the ranges that
    // are stored.
    count = std::min(count, kMaxSelections);
    uint32_t caret = 0;
    const bool wasCaret = SingleCaret(m_selections.get(), &caret);
    const bool newCaret = count == 1 && ranges[0].start == ranges[0].end;
    // A caret set again where it already stands sends no message. The pass below still runs, so a
    // user move ends the typing run even then.
    const bool stationary =
        wasCaret && newCaret && domain == m_selections->GetDomain() && ranges[0].start == caret;
    // Has to come before the passes, while the manager still holds the old domain. When one caret
    // replaces another, this is skipped and the new position alone is announced at the end.
    if (!stationary && !newCaret && wasCaret)
        OSTX_TRY(SendCursor(m_listeners, m_selections->GetDomain(), caret, false, source));

    struct Pass {
        DomainType domain;
        unsigned count;
        const DSelection* ranges;
    };
    Pass passes[2] = {{domain, count, ranges}, {domain, count, ranges}};
    unsigned passCount = 1;
    // Moving to another domain takes two passes: the first empties the selection in the old domain
    // and reports its ranges as changed, the second sets the new ranges against an empty old
    // selection.
    if (domain != m_selections->GetDomain()) {
        passes[0] = {m_selections->GetDomain(), 0, nullptr};
        passCount = 2;
    }
    for (unsigned p = 0; p < passCount; ++p) {
        const Pass& pass = passes[p];
        auto* message = new (std::nothrow) DSelectionChangeMessage();
        if (!message)
            return kErrModelNoMemory;
        message->SetDomain(pass.domain);
        message->SetSource(source);
        // The ranges whose highlight changes: old and new side by side.
        const DSelection* old = nullptr;
        m_selections->GetAll(&old);
        const unsigned oldCount = m_selections->GetCount();
        ResultCode rc = kResultOk;
        // Old and new ranges are paired by index up to the longer list. With three old ranges and
        // one new, the first pair is compared and the other two old ranges are reported whole.
        for (unsigned i = 0; rc == kResultOk && i < std::max(oldCount, pass.count); ++i) {
            const bool hasOld = i < oldCount && old[i].start != old[i].end;
            const bool hasNew = i < pass.count && pass.ranges[i].start != pass.ranges[i].end;
            uint32_t s = 0, e = 0;
            if (hasOld && hasNew) {
                const uint32_t os = std::min(old[i].start, old[i].end);
                const uint32_t oe = std::max(old[i].start, old[i].end);
                const uint32_t ns = std::min(pass.ranges[i].start, pass.ranges[i].end);
                const uint32_t ne = std::max(pass.ranges[i].start, pass.ranges[i].end);
                if (os == ns && oe == ne)
                    continue;
                // With a shared start just the tail changes: 10 to 20 growing to 10 to 25 reports
                // 20 to 25. Otherwise the span of both is reported, so 10 to 20 becoming 15 to 30
                // gives 10 to 30.
                if (os == ns) {
                    s = std::min(oe, ne);
                    e = std::max(oe, ne);
                } else {
                    s = std::min(os, ns);
                    e = std::max(oe, ne);
                }
            } else if (hasOld || hasNew) {
                const DSelection& r = hasOld ? old[i] : pass.ranges[i];
                s = std::min(r.start, r.end);
                e = std::max(r.start, r.end);
            } else {
                continue;
            }
            if (s == kNoVisible)
                continue;
            // Limits the notice, not the selection. With 100 to 200 visible, a range 50 to 99 is
            // left out and 50 to 100 is kept, since it touches the edge. kNoVisible as
            // visibleStart turns the test off.
            if (visibleStart != kNoVisible && (e < visibleStart || s > visibleEnd))
                continue;
            rc = message->AddRange(s, e);
        }
        if (rc == kResultOk) {
            // Must come first, as SetSelectionInternal files the ranges under the current domain.
            // The comparison above had to be finished by now, because that call clears the old
            // ranges.
            SetDataDomain(pass.domain);
            rc = SetSelectionInternal(pass.count, pass.ranges, userMove);
        }
        // Sent after the selection is stored, so a listener that asks the model for it gets the
        // new one. A message without ranges is not sent.
        if (rc == kResultOk && message->GetNumRanges() > 0 && m_listeners)
            rc = m_listeners->BroadcastMessage(WordChannel::kSelection, message);
        message->Release();
        OSTX_TRY(rc);
    }
    // ranges[0] exists here, since newCaret requires a count of 1.
    if (!stationary && newCaret)
        OSTX_TRY(SendCursor(m_listeners, domain, ranges[0].start, true, source));
    return kResultOk;
}

ResultCode DWordModelSelectionChanger::SetSelection(DomainType domain, unsigned count,
                                                    DSelection* selections,
                                                    SelectionSourceType source, uint32_t extra1,
                                                    uint32_t extra2) {
    // Passes userMove as true, so a selection set this way ends an open linked change, or links a
    // new record to it under predictive text. The two extra values are the visible range.
    return m_model->SetSelection(domain, count, selections, uint32_t(source), true, extra1, extra2);
}

void DWordModelTimerManagerCallback::TimerCallback(unsigned timerId, void* context) {
    m_model->TimerCallback(timerId, context);
}

// ---- Undo and redo ----

namespace {

/// Widens the domain's last data change by what one record undid (redid).
ResultCode Describe(DDataChangeMessage* message, DDomainManager* domains, DGenericChange* log,
                    bool undo) {
    const uint32_t first = log->GetFirstCp();
    // A record without a position adds nothing to the description; WalkChanges still sends it to
    // the data objects.
    if (first == DGenericChange::kNoFirstCp)
        return kResultOk;
    const DomainType domain = log->GetDomain();
    DataChange* change = nullptr;
    if (domain == kDomainTextBoxes)
        OSTX_TRY(message->GetLastDataChangeForTextboxId(log->GetTextBox(), domain, &change));
    else
        OSTX_TRY(message->GetLastDataChangeForDomain(domain, &change));
    uint32_t p = 0;
    domains->DocumentCP2DomainCP(first, &p, false);
    const uint32_t a = log->GetAddedCount();
    const uint32_t r = log->GetRemovedCount();
    uint32_t preStart, preEnd, postStart, postEnd;
    // In a formatting record the removed count holds a document position, the other end of the
    // formatted range. The two ends may come in either order, and before and after are equal
    // because no text moves.
    if (DGenericChange::IsFormattingKind(log->GetKind())) {
        uint32_t e = 0;
        domains->DocumentCP2DomainCP(r, &e, false);
        preStart = postStart = std::min(p, e);
        preEnd = postEnd = std::max(p, e);
        // 255 is the placeholder WalkChanges sets, so formatting names the kind when nothing else
        // has yet. A text record overwrites the kind regardless.
        if (message->GetKind() == 255)
            message->SetKind(log->GetKind());
    } else {
        message->SetKind(log->GetKind());
        // A record over a range apart from the one described so far (cells emptied one by
        // one) gets a data change of its own.
        if (log->GetFlag(DGenericChange::kSeparateRegion) && log->GetKind() != 3 &&
            change->preStart != kUnsetCp) {
            // The record continues the region when its range ends where the region starts or
            // starts where the region ends. Undo compares with the region before the step, redo
            // with the region after it.
            const uint32_t pr = p >= r ? p - r : 0;
            const bool continues = undo ? (pr + a == change->preStart || pr == change->preEnd)
                                        : (p == change->postStart || pr == change->postEnd);
            if (!continues) {
                OSTX_TRY(message->AddDataChangeForDomain(domain, &change));
                change->textBox = domain == kDomainTextBoxes ? int32_t(log->GetTextBox())
                                                             : kNoTextBox;
            }
        }
        // The record's position is the end of the removed text. With position 50, 5 removed and 8
        // added, s is 45: redo turns 45 to 50 into 45 to 53, and undo turns 45 to 53 back into 45
        // to 50.
        const uint32_t s = p >= r ? p - r : 0;
        preStart = postStart = s;
        preEnd = undo ? s + a : p;
        postEnd = undo ? p : s + a;
        // Taken before this record's share is added, because back() must remove the shift of the
        // earlier records alone.
        const int32_t before = change->delta;
        change->delta += undo ? int32_t(r) - int32_t(a) : int32_t(a) - int32_t(r);
        if (change->preStart != kUnsetCp && change->postStart != kUnsetCp &&
            change->preEnd != kUnsetCp && change->postEnd != kUnsetCp) {
            // The records of one step are replayed one after the other: this one's range lies
            // in the text the earlier ones left. The region so far moves through this record
            // (text after it shifts), and this record's range maps back to the text before
            // the step, so that both ends stay where the layout finds them.
            const int64_t shift = int64_t(postEnd) - int64_t(preEnd);
            // Carries a position across this record. For 3 characters inserted at 10, position 20
            // becomes 23; a region's end at 10 moves to 13 while a start at 10 stays, so the
            // region grows around the insertion. Positions inside replaced text snap to its new
            // edges.
            auto through = [&](uint32_t x, bool end) -> uint32_t {
                if (x < preStart || (x == preStart && !end))
                    return x;
                if (x >= preEnd && !(x == preEnd && x == preStart && !end))
                    return uint32_t(std::max<int64_t>(0, int64_t(x) + shift));
                return end ? postEnd : postStart;
            };
            // Carries a position back to the text before the step. With a region that went from 10
            // to 10 into 10 to 13, position 20 maps to 17, and one inside the region snaps to its
            // old edge, 10.
            auto back = [&](uint32_t x, bool end) -> uint32_t {
                if (x < change->postStart || (x == change->postStart && !end))
                    return x;
                if (x >= change->postEnd)
                    return uint32_t(std::max<int64_t>(0, int64_t(x) - before));
                return end ? change->preEnd : change->preStart;
            };
            // All four are computed before anything is assigned, since both lambdas read the live
            // values. Redoing 3 characters at 10 and then 2 at 13 gives a moved region of 10 to 15
            // and an original range of 10 to 10.
            const uint32_t movedStart = through(change->postStart, false);
            const uint32_t movedEnd = through(change->postEnd, true);
            const uint32_t originalStart = back(preStart, false);
            const uint32_t originalEnd = back(preEnd, true);
            change->postStart = movedStart;
            change->postEnd = movedEnd;
            preStart = originalStart;
            preEnd = std::max(originalStart, originalEnd);
            postEnd = std::max(postStart, postEnd);
        }
    }
    // An unset bound is replaced outright, so kUnsetCp never takes part in the min or max.
    auto widenLow = [](uint32_t* f, uint32_t v) { *f = *f == kUnsetCp ? v : std::min(*f, v); };
    auto widenHigh = [](uint32_t* f, uint32_t v) { *f = *f == kUnsetCp ? v : std::max(*f, v); };
    widenLow(&change->preStart, preStart);
    widenHigh(&change->preEnd, preEnd);
    widenLow(&change->postStart, postStart);
    widenHigh(&change->postEnd, postEnd);
    // Flags add up over the records of a step: one record that asks for a wider redraw is enough,
    // and nothing here clears a flag again.
    uint32_t flags = message->GetFlags();
    if (log->GetFlag(DGenericChange::kRedrawUpParagraph))
        flags |= DWordModelBase::kMessageUp;
    if (log->GetFlag(DGenericChange::kRedrawDownParagraph))
        flags |= DWordModelBase::kMessageDown;
    if (log->GetFlag(DGenericChange::kPropagated))
        flags |= DWordModelBase::kMessagePropagated;
    if (log->GetFlag(DGenericChange::kCharFormatSingleSelection))
        flags |= DWordModelBase::kMessageHidden;
    message->SetFlags(flags);
    return kResultOk;
}

} // namespace

ResultCode DWordModelBase::RestoreUndoRedoSelection(bool undo, unsigned changeNumber,
                                                    DomainType domain, bool hadText,
                                                    bool formatting) {
    bool foundUndo = false, foundRedo = false;
    if (m_selectionChange)
        OSTX_TRY(m_selectionChange->CheckSelectionStorage(undo, changeNumber, &foundUndo));
    if (m_redoSelectionChange)
        OSTX_TRY(m_redoSelectionChange->CheckSelectionStorage(undo, changeNumber, &foundRedo));
    if (foundUndo)
        OSTX_TRY(m_selectionChange->ReadStoredSelection(undo));
    if (foundRedo)
        OSTX_TRY(m_redoSelectionChange->ReadStoredSelection(undo));
    // Undo takes the selection stored before the change, Redo the one stored after it. If Redo
    // finds just the earlier one, it is used when the step was formatting or had no positions;
    // after a text edit its positions may no longer fit.
    DSelectionChange* source = nullptr;
    if (undo && foundUndo)
        source = m_selectionChange.get();
    else if (!undo && foundRedo)
        source = m_redoSelectionChange.get();
    else if (!undo && foundUndo && (formatting || !hadText))
        source = m_selectionChange.get();
    ResultCode rc = kResultOk;
    SetDataDomain(domain);
    if (source) {
        unsigned count = 0;
        DSelection* stored = nullptr;
        rc = source->GetStoredSelection(&count, &stored);
        if (rc == kResultOk && count > 0)
            rc = SetSelectionInternal(count, stored, false);
    } else if (hadText) {
        // No selection kept for this change: the caret goes where the change left the text.
        DataChange* change = nullptr;
        if (m_dataChange->GetLastDataChangeForDomain(domain, &change) == kResultOk &&
            change->postStart != kUnsetCp) {
            // With a range of 45 to 50 after the step, formatting selects all of it and a text
            // change puts a caret at 50. If no range was described, the selection is left as it
            // is.
            const DSelection caret{formatting ? change->postStart : change->postEnd,
                                   change->postEnd};
            rc = SetSelectionInternal(1, &caret, false);
        }
    }
    // Both are cleared whichever one was used, and after a failed restore too, so the next step
    // does not start with leftovers.
    if (m_selectionChange)
        m_selectionChange->ClearStoredSelection();
    if (m_redoSelectionChange)
        m_redoSelectionChange->ClearStoredSelection();
    return rc;
}

ResultCode DWordModelBase::BroadcastUndoRedoSelection() {
    uint32_t caret = 0;
    ResultCode rc = kResultOk;
    // Unlike SetSelection this does not compare with the old selection; it announces the caret or
    // every range as it now stands.
    if (SingleCaret(m_selections.get(), &caret)) {
        rc = SendCursor(m_listeners, m_selections->GetDomain(), caret, true, 0);
    } else {
        auto* message = new (std::nothrow) DSelectionChangeMessage();
        if (!message)
            return kErrModelNoMemory;
        message->SetDomain(m_selections->GetDomain());
        const DSelection* all = nullptr;
        m_selections->GetAll(&all);
        for (unsigned i = 0; rc == kResultOk && i < m_selections->GetCount(); ++i)
            rc = message->AddRange(std::min(all[i].start, all[i].end),
                                   std::max(all[i].start, all[i].end));
        if (rc == kResultOk && m_listeners)
            rc = m_listeners->BroadcastMessage(WordChannel::kSelection, message);
        message->Release();
    }
    // Needed for steps without positions, which get here without passing through
    // BroadcastDataChange; the next edit must start from an empty message.
    m_dataChange->InitDataChanges();
    return rc;
}

ResultCode DWordModelBase::WalkChanges(bool undo) {
    // An open typing run is closed first, so that Undo takes it back as a finished step.
    OSTX_TRY(ConditionallyEndLinkedChange());
    DWordState* state = GetWordStatePointer();
    DDataMessenger* messenger = GetChangeMessenger();
    if (!state || !messenger || !m_genericChange)
        return kResultOk;
    // Nothing left to undo or redo is a success, not an error.
    if (undo ? state->GetCurrentChangeNumber() == 0
             : state->GetCurrentChangeNumber() >= state->GetLastChangeNumber())
        return kResultOk;
    const unsigned startNumber = state->GetCurrentChangeNumber();
    m_dataChange->InitDataChanges();
    m_dataChange->SetKind(255);
    bool loaded = false;
    OSTX_TRY(undo ? m_genericChange->LoadPreviousChange(&loaded)
                  : m_genericChange->LoadNextChange(&loaded));
    // The change numbers promised a record, so one that cannot be loaded means the log is damaged.
    if (!loaded) {
        m_genericChange->ClearLoadedChange();
        return kErrWordChangeFileDamaged;
    }
    const DomainType firstDomain = m_genericChange->GetDomain();
    const uint32_t firstKind = m_genericChange->GetKind();
    bool hadText = false;
    for (;;) {
        const DomainType domain = m_genericChange->GetDomain();
        SetDataDomain(domain);
        const bool hasFirst = m_genericChange->GetFirstCp() != DGenericChange::kNoFirstCp;
        hadText = hadText || hasFirst;
        // Describe turns document positions into domain positions, so it runs before this record's
        // change to the domain size is applied below.
        ResultCode rc = Describe(m_dataChange, m_domainManager.get(), m_genericChange.get(), undo);
        if (rc == kResultOk)
            rc = undo ? messenger->SendUndoNotification() : messenger->SendRedoNotification();
        ClearPropogatedEdits();
        if (rc != kResultOk) {
            ClearCachesAfterUndo();
            m_genericChange->ClearLoadedChange();
            return rc;
        }
        if (hasFirst && !DGenericChange::IsFormattingKind(m_genericChange->GetKind())) {
            // With 8 added and 5 removed, redo grows the domain by 3 and undo shrinks it by 3.
            // Formatting records are left out because their removed count is a position, not a
            // length.
            const int delta =
                int(m_genericChange->GetAddedCount()) - int(m_genericChange->GetRemovedCount());
            m_domainManager->UpdateDomainSize(undo ? -delta : delta);
        }
        ClearCachesAfterUndo();
        if (hasFirst)
            OSTX_TRY(UpdateDomainDataChangeOnUndoRedo(domain));
        // Undo reads the run backwards and stops at its first record; Redo reads forwards and
        // stops at its last.
        const bool last = m_genericChange->GetFlag(undo ? DGenericChange::kFirstOfRun
                                                        : DGenericChange::kLastOfRun);
        if (last)
            break;
        loaded = false;
        rc = undo ? m_genericChange->LoadPreviousChange(&loaded)
                  : m_genericChange->LoadNextChange(&loaded);
        // Running out of records before the run's boundary also means a damaged log. The records
        // already replayed are not rolled back.
        if (rc == kResultOk && !loaded)
            rc = kErrWordChangeFileDamaged;
        if (rc != kResultOk) {
            m_genericChange->ClearLoadedChange();
            return rc;
        }
    }
    const DomainType lastDomain = m_genericChange->GetDomain();
    m_genericChange->ClearLoadedChange();
    // Either way this is the number from before the run, under which both selections were stored:
    // Undo has just walked back to it, and Redo began there.
    const unsigned number = undo ? state->GetCurrentChangeNumber() : startNumber;
    // Must run before BroadcastDataChange, which empties the data changes the fallback caret is
    // read from. The domain passed is that of the run's earliest record, which Undo loads last and
    // Redo first.
    OSTX_TRY(RestoreUndoRedoSelection(undo, number, undo ? lastDomain : firstDomain, hadText,
                                      DGenericChange::IsFormattingKind(firstKind)));
    if (!hadText)
        return BroadcastUndoRedoSelection();
    m_dataChange->SetFlags(m_dataChange->GetFlags() | kMessageUndoRedo);
    SetDataDomain(firstDomain);
    // The text change goes out before the selection, so listeners know the new text when they are
    // given positions in it.
    OSTX_TRY(BroadcastDataChange());
    return BroadcastUndoRedoSelection();
}

ResultCode DWordModelBase::UpdateDomainDataChangeOnUndoRedo(DomainType domain) {
    // A single data change has no neighbour to adjust to.
    const unsigned n = m_dataChange->GetNumChangesForDomain(domain);
    if (n < 2)
        return kResultOk;
    DataChange* last = nullptr;
    OSTX_TRY(m_dataChange->GetDataChangeForDomainAndIndex(domain, n - 1, &last));
    int32_t before = 0;
    for (unsigned i = 0; i + 1 < n; ++i) {
        DataChange* change = nullptr;
        OSTX_TRY(m_dataChange->GetDataChangeForDomainAndIndex(domain, i, &change));
        // The newest change moves the regions that lie after it. If it added 2 characters at 20,
        // an earlier region at 50 to 55 becomes 52 to 57.
        if (change->postStart != kUnsetCp && last->postStart != kUnsetCp &&
            change->postStart > last->postStart) {
            change->postStart = uint32_t(int64_t(change->postStart) + last->delta);
            if (change->postEnd != kUnsetCp)
                change->postEnd = uint32_t(int64_t(change->postEnd) + last->delta);
        } else {
            // Regions at or before the newest one have shifted it instead, so their deltas are
            // summed to be taken out of its original range.
            before += change->delta;
        }
    }
    // Restores positions in the text before the step: with 3 characters added earlier at 10, an
    // original range read as 33 to 35 becomes 30 to 32. The result is held at 0 or above.
    if (last->preStart != kUnsetCp)
        last->preStart = uint32_t(std::max<int64_t>(0, int64_t(last->preStart) - before));
    if (last->preEnd != kUnsetCp)
        last->preEnd = uint32_t(std::max<int64_t>(0, int64_t(last->preEnd) - before));
    return kResultOk;
}

ResultCode DWordModelBase::Undo() {
    return WalkChanges(true);
}

ResultCode DWordModelBase::Redo() {
    return WalkChanges(false);
}
