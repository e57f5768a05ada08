// Find, replace, replace-all and multi-find. A search walks the stories in document order over
// the editable text, a chunk at a time, from where the selection stands: first inside a selected
// range, then on to the document's end, then from the document's start back to where it began.
// Every replacement of a replace-all, across all its steps, is one linked change: one Undo.
#include <algorithm>
#include <new>
#include <string>
#include <string_view>

#include "wordproc/model/word-model-base.h"
#include "wordproc/model/word-model-search-imp.h"
#include "wordproc/model/word-model-text.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/store-messages.h"

namespace {

/// Characters read per chunk of a pass.
constexpr uint32_t kFindChunk = 10240;
/// A replace-all's first chunk after each replacement; each chunk without a hit doubles it up
/// to kFindChunk. Hits close together then cost what lies between them, not a whole chunk
/// each: every edit empties the story's text cache, and a chunk that reaches into the next
/// paragraphs parses them again after each replacement. A windowed search keeps 256, as its
/// window's end follows from the chunks read.
constexpr uint32_t kReplaceAllFirstChunk = 32;
constexpr uint32_t kWindowedReplaceAllFirstChunk = 256;
/// A selection longer than this is never taken as a find text.
constexpr uint32_t kDefaultFindMaximum = 512;
/// Source type of multi-find's selection messages.
constexpr uint32_t kMultiFindSource = 4;

// The first two flags make a search return to its caller at the end of the selection or of the
// document; without them InternalFind goes straight on with the next phase. The third makes it
// pause after a window of text.
constexpr uint32_t kProcStopAtSelectionEnd = 1;
constexpr uint32_t kProcStopAtDocumentEnd = 2;
constexpr uint32_t kProcWindowed = 4;
constexpr uint32_t kFindMatchCase = 1;
constexpr uint32_t kFindWholeWords = 2;
constexpr uint32_t kFindReplaceAll = 4;
constexpr uint32_t kFindMulti = 8;
constexpr uint32_t kFindMainTextOnly = 16;

// Turns the codes used below into the enum: 0 a hit is selected, 1 the selection's end was
// reached, 2 the document's end, 3 still running or paused at a window, 4 the whole search is
// done, 5 the callback cancelled.
constexpr pgw_find_status Status(int value) {
    return pgw_find_status(value);
}

/// Whether `c` stops a whole-word match: a word character that is not a joiner.
bool BreaksWholeWord(char16_t c) {
    bool joiner = false;
    return IsValidWordCharacter(uint16_t(c), &joiner) && !joiner;
}

/// Orders multi-find hits by view (signed), then start.
int DMultiFindCompareStartOffsets(const pgw_find_result& a, const pgw_find_result& b) {
    // Ends are not compared, so two hits with the same view and start count as equal. A lookup key
    // can therefore carry any end, and a hit found twice is recognised as a duplicate.
    if (int32_t(a.view) != int32_t(b.view))
        return int32_t(a.view) < int32_t(b.view) ? -1 : 1;
    if (a.start != b.start)
        return a.start < b.start ? -1 : 1;
    return 0;
}

/// The document CP of buffer offset `offset` (the end of the last piece for the text's end);
/// the offsets asked here all lie in the text.
uint32_t BufferToDocument(DList<DRange>& ranges, uint32_t offset) {
    // A failed conversion yields 0, which is also a valid CP, so callers must pass offsets that
    // lie in the text.
    unsigned cp = 0;
    return DWordModelBase::EditableBufferCP2DocumentCP(offset, &ranges, &cp) == kResultOk ? cp : 0;
}

/// The story that comes after `domain` for multi-find's covered range, and the one before.
DomainType FollowingStory(DomainType domain) {
    // Stories follow one another by number except after the footnotes, where one number is passed
    // over. Nothing is checked here: the caller must not ask for the story after the last one.
    return domain == kDomainFootnotes ? kDomainComments : DomainType(uint32_t(domain) + 1);
}
// Mirrors FollowingStory, so going forward and back again gives the same story. It must not be
// asked for the main story, which has none before it.
DomainType PrecedingStory(DomainType domain) {
    return domain == kDomainComments ? kDomainFootnotes : DomainType(uint32_t(domain) - 1);
}

/// The buffer's piece list, emptied when it goes (the list does not free its nodes itself).
struct Pieces {
    DList<DRange> list;
    ~Pieces() { list.Clear(); }
};

} // namespace

// ---- Setting a search up ----

ResultCode DWordModelBase::SetParametersForInitialFind(VString* defaultText) {
    // Sets the search's limits from the first selection: a caret or a selected word searches from
    // its start to the document's end, a longer selection is searched by itself first. With
    // `defaultText` given, it also returns the text to offer: the selected word, or else the last
    // find text.
    if (!m_open || !m_selections || !m_domainManager)
        return kErrBadArgument;
    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    DSelection selection{};
    if (m_selections->GetCount() > 0)
        OSTX_TRY(m_selections->GetAt(0, &selection, true));
    std::u16string selected;
    bool isWord = false;
    // A selection over the maximum is not even read; `isWord` stays false and the selection
    // becomes a range to search in.
    if (selection.end > selection.start && selection.end - selection.start <= kDefaultFindMaximum) {
        VString text;
        OSTX_TRY(GetDisplayableSelectedText(&text));
        OSTX_TRY(searchimp::ToUnits(text, &selected));
        const size_t first = selected.find_first_not_of(u' ');
        if (first == std::u16string::npos) {
            selected.clear();
        } else {
            // Spaces around the text are cut: for "  ab " the first other character is at 2 and
            // the last at 3, so two characters are kept from 2.
            selected = selected.substr(first, selected.find_last_not_of(u' ') - first + 1);
        }
        // One character below 0x21, such as a space, tab or paragraph mark, makes it a range
        // instead of a word: "foo " is a word, "foo bar" is not. The empty case needs its own test
        // because all_of is true for no characters.
        isWord = !selected.empty() && std::all_of(selected.begin(), selected.end(),
                                                  [](char16_t c) { return c >= 0x21; });
        // The CP conversions below work on the current story, so it is set again after the
        // selected text has been read.
        SetDataDomain(domain);
    }
    const uint32_t total = GetFibPointer()->GetTotalTextCount();
    uint32_t docStart = 0;
    m_domainManager->DomainCP2DocumentCP(selection.start, &docStart);
    // `startPoint` remembers where the search began; the wrapped pass uses it to know where to
    // stop.
    m_find.position = m_find.startPoint = docStart;
    if (selection.start == selection.end || isWord) {
        // A selected word is the default find text, not a range to search in.
        m_find.end = total;
        m_find.state = kFindPhaseToEnd;
    } else {
        m_domainManager->DomainCP2DocumentCP(selection.end, &m_find.end);
        m_find.state = kFindPhaseSelection;
    }
    if (!defaultText)
        return kResultOk;
    if (isWord)
        return searchimp::FromUnits(selected, defaultText);
    return defaultText->Copy(m_find.findText);
}

// Prepares the phase that the last InternalFind left in `continuation`, and uses it up by setting
// it back to idle. It must run before the next InternalFind, which clears the `windowReached` flag
// read here.
ResultCode DWordModelBase::SetParametersForContinuedFind() {
    m_find.state = m_find.continuation;
    m_find.continuation = kFindPhaseIdle;
    if (!m_selections || !m_domainManager)
        return kErrBadArgument;
    DSelection selection{};
    if (m_selections->GetCount() > 0)
        OSTX_TRY(m_selections->GetAt(0, &selection, true));
    SetDataDomain(m_selections->GetDomain());
    const uint32_t length = m_find.findText.GetNumChars();
    const uint32_t total = GetFibPointer()->GetTotalTextCount();
    // After a window the search resumes a whole find text before the point reached, so that a
    // match across the window's end is seen: with a last end of 100 and 5 characters, at 95. The
    // test keeps the unsigned subtraction from wrapping.
    const uint32_t backFromLastEnd = m_find.lastEnd > length ? m_find.lastEnd - length : 0;
    switch (m_find.state) {
    case kFindPhaseToEnd:
        if (m_find.windowReached) {
            m_find.position = backFromLastEnd;
        } else {
            // Goes back length - 1 characters from the selection's end. With an end of 20 and 5
            // characters it starts at 16, where a match would run to 21: the first one that does
            // not lie wholly inside the selection.
            const uint32_t from = selection.end + 1 > length ? selection.end + 1 - length : 0;
            m_domainManager->DomainCP2DocumentCP(from, &m_find.position);
            m_find.end = total;
        }
        break;
    case kFindPhaseWrapped:
        if (m_find.windowReached) {
            m_find.position = backFromLastEnd;
        } else {
            m_find.position = 0;
            // The wrapped pass reads length - 1 characters beyond the start point, so that a match
            // beginning just before it still counts: for a start point of 100 and 5 characters the
            // end is 104, which lets in a match from 99 to 104.
            m_find.end = std::min(m_find.startPoint + (length > 0 ? length - 1 : 0), total);
        }
        break;
    case kFindPhaseSelection:
        if (m_find.windowReached)
            m_find.position = backFromLastEnd;
        break;
    default:
        break;
    }
    return kResultOk;
}

// `start` and `end` are CPs of the current story, so the caller must have set the hit's story.
// Replace-all and multi-find take the internal path, as their hits are steps of a loop that
// restores the user's selection afterwards.
ResultCode DWordModelBase::SelectFound(uint32_t start, uint32_t end, bool internal) {
    const DSelection hit{start, end};
    if (internal)
        return SetSelectionInternal(1, &hit, false);
    return SetSelection(m_domainManager->GetCurrentDomain(), 1, &hit, kSelectionByModel, true);
}

// ---- A pass ----

ResultCode DWordModelBase::InternalFind(IFindCallback* callback, pgw_find_status* status) {
    // Searches from `position` to `end` for the phase held in `state`. A hit is selected and ends
    // the call; a phase that runs out notes its successor in `continuation` and, unless the
    // procedure flags stop it there, the method prepares that phase and calls itself.
    m_find.windowReached = false;
    if (m_find.state == kFindPhaseIdle)
        OSTX_TRY(SetParametersForInitialFind(nullptr));
    // The phase is held locally while `state` says running; it is put back after the loop, and may
    // have changed from selection to document end by then.
    int phase = m_find.state;
    m_find.state = kFindPhaseRunning;
    *status = Status(3);

    const bool matchCase = (m_find.findFlags & kFindMatchCase) != 0;
    // `units` is a working buffer: it holds the find text here, and the text of one chunk after
    // another in the loop. The pattern has to be built before the first chunk overwrites it.
    OSTX_TRY(searchimp::ToUnits(m_find.findText, &m_find.units));
    m_find.pattern = searchimp::SearchPattern(m_find.units, matchCase);
    const uint32_t length = uint32_t(m_find.pattern.size());
    uint32_t position = m_find.position;
    uint32_t end = m_find.end;
    VString buffer;
    Pieces pieces;
    DList<DRange>& ranges = pieces.list;
    ResultCode rc = kResultOk;
    bool accepted = false;

    // A character of the document next to a match but outside the buffer (0: none).
    auto documentChar = [&](DomainType domain, uint32_t docCp, char16_t* c) -> ResultCode {
        *c = 0;
        uint32_t storyCp = 0;
        m_domainManager->DocumentCP2DomainCP(docCp, &storyCp, false);
        // A position at or past the story's end has no neighbour, so `c` stays 0 and a match at
        // the very end is not held back by the next story's text.
        if (storyCp >= m_domainManager->GetCurrentDomainSize())
            return kResultOk;
        VString one;
        OSTX_TRY(GetText(domain, storyCp, 1, &one));
        std::u16string unit;
        OSTX_TRY(searchimp::ToUnits(one, &unit));
        *c = unit.empty() ? 0 : unit[0];
        return kResultOk;
    };

    uint32_t chunkSize = kFindChunk;
    if (m_find.findFlags & kFindReplaceAll)
        chunkSize = (m_find.procedureFlags & kProcWindowed) ? kWindowedReplaceAllFirstChunk
                                                            : kReplaceAllFirstChunk;
    // `position < end` is tested before the subtraction, which would otherwise wrap. The loop also
    // stops when fewer characters remain than the find text has.
    while (rc == kResultOk && !accepted && position < end && length <= end - position) {
        // A chunk is never shorter than the find text, or a match could not fit in it.
        uint32_t chunk = std::min(end - position, std::max(chunkSize, length));
        // In a replace-all without a window the sizes run 32, 64, 128 and so on to 8192, then stay
        // at 10240. A plain search starts at the limit and remains there.
        chunkSize = std::min(kFindChunk, chunkSize * 2);
        // The window is compared with the single chunk, not with the sum read so far. With 5
        // characters to find and a window of 100, a chunk of 10240 is cut to 105 and the local
        // `end` moves to match, which makes this chunk the last.
        if ((m_find.procedureFlags & kProcWindowed) && chunk > length + m_find.window) {
            m_find.windowReached = true;
            chunk = length + m_find.window;
            end = position + chunk;
        }
        rc = FillEditableTextBuffer(position, chunk, &buffer, &ranges);
        if (rc != kResultOk)
            break;
        const DomainType domain = m_domainManager->GetDomain(position);
        if (buffer.IsEmpty() || !DDomainManager::IsDisplayableDomain(domain) ||
            (domain != kDomainMain && (m_find.findFlags & kFindMainTextOnly))) {
            // Goes to the next story's start, but at least one character on, so that the loop
            // cannot stand still.
            position = std::max(m_domainManager->GetNextDomainOffset(domain), position + 1);
            continue;
        }
        SetDataDomain(domain);
        uint32_t storyStart = 0;
        // The document CP of the story's first character: it marks where no character precedes a
        // match, and serves below to tell whether the story has text left.
        m_domainManager->DomainCP2DocumentCP(0, &storyStart);
        const uint32_t storyLength = m_domainManager->GetCurrentDomainSize();
        rc = searchimp::ToUnits(buffer, &m_find.units);
        if (rc != kResultOk)
            break;
        const std::u16string_view text(m_find.units);
        bool matched = false;
        uint32_t hitEndDoc = 0;
        for (size_t from = 0;;) {
            const size_t m = searchimp::FindUnits(text, m_find.pattern, matchCase, from);
            if (m == std::u16string_view::npos)
                break;
            const uint32_t hitStartDoc = BufferToDocument(ranges, uint32_t(m));
            // The last character is converted, not the position after it, because text left out
            // right behind the match would count as part of it: a match on 10 to 14 ends at 15,
            // even if the next editable character is at 35.
            const uint32_t lastDoc = BufferToDocument(ranges, uint32_t(m + length - 1));
            // The buffer leaves out what cannot be edited (a field's marks and instruction), so
            // a match can join text from both sides of such a piece: it is no hit, for no edit
            // could replace it whole.
            if (lastDoc - hitStartDoc + 1 != length) {
                // Moves on by one character only, since a proper match may begin inside the one
                // just refused.
                from = m + 1;
                continue;
            }
            // The neighbours come from the buffer where it has them. At its edges they are read
            // from the document, because a chunk can begin or end in the middle of a word.
            if (m_find.findFlags & kFindWholeWords) {
                char16_t before = 0, after = 0;
                if (m > 0)
                    before = text[m - 1];
                else if (hitStartDoc > storyStart)
                    rc = documentChar(domain, hitStartDoc - 1, &before);
                if (m + length < text.size())
                    after = text[m + length];
                else if (rc == kResultOk)
                    rc = documentChar(domain, lastDoc + 1, &after);
                // Reading a neighbour goes through GetText, so the story is set again before the
                // conversions that depend on it.
                SetDataDomain(domain);
                if (rc != kResultOk)
                    break;
                if (BreaksWholeWord(before) || BreaksWholeWord(after)) {
                    from = m + length;
                    continue;
                }
            }
            matched = true;
            hitEndDoc = lastDoc + 1;
            DSelection hit{};
            m_domainManager->DocumentCP2DomainCP(hitStartDoc, &hit.start, true);
            m_domainManager->DocumentCP2DomainCP(hitEndDoc, &hit.end, true);
            DSelection current{};
            bool isSelection = false;
            if (m_selections->GetDomain() == domain && m_selections->GetCount() > 0 &&
                m_selections->GetAt(0, &current, true) == kResultOk)
                isSelection = current.start == hit.start && current.end == hit.end;
            uint32_t selectionEndDoc = 0;
            m_domainManager->DomainCP2DocumentCP(current.end, &selectionEndDoc);
            // This lets a lone occurrence be found again. With "foo" selected at 10 to 13 and a
            // start point of 10, it is passed over and the start point becomes 13. When the
            // wrapped pass meets it again the selection's end equals the start point, and it is
            // accepted.
            if (isSelection && selectionEndDoc != m_find.startPoint) {
                // The hit is what is selected already: go past it.
                if (phase == kFindPhaseSelection) {
                    // The searched selection is itself the hit, so nothing is left inside it; the
                    // same pass simply runs on to the document's end.
                    end = m_find.end = GetFibPointer()->GetTotalTextCount();
                    phase = kFindPhaseToEnd;
                }
                m_find.startPoint = hitEndDoc;
                break;
            }
            rc = SelectFound(hit.start, hit.end,
                             (m_find.findFlags & (kFindReplaceAll | kFindMulti)) != 0);
            if (rc != kResultOk)
                break;
            *status = Status(0);
            // The next search starts one character into this hit, so overlapping hits are found:
            // "aa" in "aaa" is met at 0 and then at 1. InternalReplace sets a different position
            // after an edit.
            m_find.position = hitStartDoc + 1;
            accepted = true;
            break;
        }
        if (rc != kResultOk || accepted)
            break;
        // On from the hit's end, or from the end of the text read; a match that straddles
        // two chunks, or overlaps the one before, is found from there.
        const uint32_t stoodAt =
            matched ? hitEndDoc : BufferToDocument(ranges, uint32_t(text.size()));
        // While the story has text left, the next chunk starts length - 1 characters before the
        // point reached: after reading up to 32 with 5 to find, at 28. Otherwise the search moves
        // to the next story. The floor of `position + 1` guarantees progress.
        if (stoodAt - storyStart < storyLength && length < storyLength)
            position = std::max(stoodAt + 1 > length ? stoodAt + 1 - length : 0, position + 1);
        else
            position = std::max(m_domainManager->GetNextDomainOffset(domain), position + 1);
        if (callback) {
            bool cancel = false;
            rc = callback->Progress(end > 0 ? float(position) / float(end) : 1.0f, &cancel);
            if (rc == kResultOk && cancel) {
                *status = Status(5);
                break;
            }
        }
    }
    // The window's end is the pass's own: the search as a whole keeps its end.
    m_find.lastEnd = end;
    // With the phase restored, the next call after a hit goes on in it from the saved position.
    m_find.state = phase;
    // A cancelled pass keeps the position it started from, so repeating the search reads the same
    // text again. After a hit the position has been set already.
    if (!accepted && *status != Status(5))
        m_find.position = position;
    if (*status == Status(0) || *status == Status(5))
        return rc;

    // After an error the phase is still closed in the switch below, but no further phase is
    // started, and the error is returned after it.
    const bool failed = rc != kResultOk;
    bool again = false;
    switch (phase) {
    case kFindPhaseMulti:
        // A multi-find covers just the range it was given, so its phase ends the search; without
        // that flag the phase leads on to the wrapped pass.
        if (m_find.findFlags & kFindMulti) {
            if (m_find.windowReached) {
                m_find.continuation = kFindPhaseMulti;
            } else {
                m_find.state = m_find.continuation = kFindPhaseIdle;
                *status = Status(4);
            }
        } else {
            m_find.continuation = kFindPhaseWrapped;
            again = !failed;
        }
        break;
    case kFindPhaseSelection:
        if (m_find.windowReached) {
            m_find.continuation = kFindPhaseSelection;
        } else {
            // `state` goes idle while `continuation` names what follows. A caller that gets status
            // 1 can thus show it to the user, and its next call picks up at the document's
            // remaining text.
            m_find.state = kFindPhaseIdle;
            m_find.continuation = kFindPhaseToEnd;
            *status = Status(1);
            again = !(m_find.procedureFlags & kProcStopAtSelectionEnd) && !failed;
        }
        break;
    case kFindPhaseToEnd:
        if (m_find.windowReached) {
            m_find.continuation = kFindPhaseToEnd;
        } else {
            m_find.state = kFindPhaseIdle;
            m_find.continuation = kFindPhaseWrapped;
            *status = Status(2);
            // Works as for the selection: with the stop flag the caller gets status 2 and decides
            // whether to wrap, without it the wrapped pass follows at once.
            again = !(m_find.procedureFlags & kProcStopAtDocumentEnd) && !failed;
        }
        break;
    case kFindPhaseWrapped:
        if (m_find.windowReached) {
            m_find.continuation = kFindPhaseWrapped;
        } else {
            // Both fields go idle, so a later search starts afresh from the selection.
            m_find.state = m_find.continuation = kFindPhaseIdle;
            *status = Status(4);
        }
        break;
    default:
        break;
    }
    OSTX_TRY(rc);
    if (!again)
        return kResultOk;
    // The phases only move forward, from selection to document end to wrapped, so the calls nest
    // at most two deep. The nested call sets the status anew, which hides the 1 or 2 noted above.
    OSTX_TRY(SetParametersForContinuedFind());
    return InternalFind(callback, status);
}

// ---- Replacing ----

ResultCode DWordModelBase::InternalReplace(IFindCallback* callback, pgw_find_status* status,
                                           ResultCode* broadcast) {
    *broadcast = kResultOk;
    // Replaces the first selection if it is exactly the find text, then looks for the next hit and
    // selects it. When the selection is something else, the call just finds, and the following
    // call replaces. A failed broadcast is returned through `broadcast`, apart from errors of the
    // edit or the search.
    m_find.replaced = false;
    DSelection selection{};
    if (m_selections->GetCount() > 0)
        OSTX_TRY(m_selections->GetAt(0, &selection, true));
    const DomainType domain = m_selections->GetDomain();
    // The limits must be known before the edit, because they are shifted by it further down.
    if (m_find.state == kFindPhaseIdle)
        OSTX_TRY(SetParametersForInitialFind(nullptr));
    SetDataDomain(domain);
    const uint32_t length = m_find.findText.GetNumChars();
    if (selection.start != selection.end && length > 0) {
        DSelection doc{};
        m_domainManager->DomainCP2DocumentCP(selection.start, &doc.start);
        m_domainManager->DomainCP2DocumentCP(selection.end, &doc.end);
        VString buffer;
        Pieces pieces;
        DList<DRange>& ranges = pieces.list;
        // Reads as many characters as the find text has, from the selection's start; the
        // comparison below also checks that they end where the selection ends.
        OSTX_TRY(FillEditableTextBuffer(doc.start, length, &buffer, &ranges));
        SetDataDomain(domain);
        OSTX_TRY(buffer.Convert(m_find.findText.GetEncoding()));
        // Only a selection that is exactly the find text is the current hit: a longer one
        // that merely begins with it is not replaced whole.
        const bool isHit =
            buffer.IsEqual(m_find.findText, (m_find.findFlags & kFindMatchCase) != 0) &&
            BufferToDocument(ranges, length - 1) + 1 == doc.end;
        if (isHit) {
            DSelection dom = selection;
            const VString* replacement =
                m_find.replaceText.IsEmpty() ? nullptr : &m_find.replaceText;
            const uint32_t replaceLength = m_find.replaceText.GetNumChars();
            if (!(m_find.findFlags & kFindReplaceAll)) {
                // A single replacement opens and closes its own linked change, which makes it one
                // Undo by itself. The replace-all branch joins the change that its callers keep
                // open and end.
                OSTX_TRY(StartLinkedChange(kChangeReplace, true));
                OSTX_TRY(EditText(&doc, &dom, replacement, m_dataChange, 0));
                const DSelection result{dom.start, dom.start + replaceLength};
                SetDataDomain(domain);
                OSTX_TRY(SetSelectionInternal(1, &result, false));
                OSTX_TRY(EndLinkedChange());
                *broadcast = BroadcastDataChange();
            } else {
                OSTX_TRY(LinkChange(kChangeReplace));
                // Each hit is a region of its own: undo and redo describe them one by one,
                // each in the positions the others leave.
                m_genericChange->SetFlag(DGenericChange::kSeparateRegion, true);
                OSTX_TRY(EditText(&doc, &dom, replacement, m_dataChange, 0));
                const DSelection result{dom.start, dom.start + replaceLength};
                SetDataDomain(domain);
                m_dataChange->SetKind(kChangeReplace);
                OSTX_TRY(SetSelectionInternal(0, nullptr, false));
                *broadcast = BroadcastDataChange();
                SetDataDomain(domain);
                OSTX_TRY(SetSelectionInternal(1, &result, false));
            }
            // The search's limits move with the text: a longer replacement would otherwise
            // push the last occurrences out of the search, a shorter one pull text after the
            // start point into the wrapped pass.
            const int64_t delta = int64_t(replaceLength) - int64_t(length);
            // Computed in 64 signed bits and held at 0, since a shorter replacement gives a
            // negative delta. Replacing "cat" by "horse" gives 2, so an end of 100 becomes 102.
            auto moved = [delta](uint32_t cp) {
                return uint32_t(std::max<int64_t>(0, int64_t(cp) + delta));
            };
            if (doc.start < m_find.end)
                m_find.end = moved(m_find.end);
            // An edit at or behind the start point leaves it where it is, as the text before it
            // has not changed.
            if (doc.start < m_find.startPoint)
                m_find.startPoint = moved(m_find.startPoint);
            ++m_find.replaceCount;
            m_find.replaced = true;
            m_find.replacedStart = dom.start;
            m_find.replacedDomain = domain;
            // The search resumes behind the inserted text. Replacing "a" by "aa" would otherwise
            // find its own result again without end.
            m_find.position = doc.start + replaceLength;
        }
    }
    OSTX_TRY(InternalFind(callback, status));
    return kResultOk;
}

ResultCode DWordModelBase::ReplaceAllLoop(IFindCallback* callback, pgw_find_status* status,
                                          ResultCode* broadcast) {
    *broadcast = kResultOk;
    // Repeats InternalReplace while it reports a hit: one round selects a hit, the next replaces
    // it and selects another. The user's selection is held aside, shifted along with the edits,
    // and set again at the end.
    m_find.findFlags |= kFindReplaceAll;
    DSelection* kept = nullptr;
    unsigned keptCount = 0;
    DomainType keptDomain = kDomainMain;
    OSTX_TRY(CreateMaintainedSelection(&kept, &keptCount, &keptDomain));
    const int32_t delta =
        int32_t(m_find.replaceText.GetNumChars()) - int32_t(m_find.findText.GetNumChars());
    const uint32_t findLength = m_find.findText.GetNumChars();
    ResultCode rc = kResultOk;
    do {
        SetDataDomain(m_selections->GetDomain());
        ResultCode told = kResultOk;
        rc = InternalReplace(callback, status, &told);
        // The first broadcast failure is remembered but does not stop the loop.
        if (told != kResultOk && *broadcast == kResultOk)
            *broadcast = told;
        // The position passed is the old end of the replaced text: a hit at 10 with 3 characters
        // gives 13, and the kept selection is adjusted from there by delta. Replacements of equal
        // length move nothing.
        if (rc == kResultOk && m_find.replaced && delta != 0)
            UpdateMaintainedSelection(kept, keptCount, keptDomain,
                                      m_find.replacedStart + findLength, m_find.replacedDomain,
                                      delta);
    } while (rc == kResultOk && *status == Status(0));
    m_find.findFlags &= ~kFindReplaceAll;
    if (keptCount > 0) {
        SetDataDomain(keptDomain);
        // The selection is restored after a failed loop as well; the loop's own error takes
        // precedence over one from here.
        const ResultCode restored =
            SetSelection(keptDomain, keptCount, kept, kSelectionByModel, false);
        if (rc == kResultOk)
            rc = restored;
    }
    DestroyMaintainedSelection(kept);
    return rc;
}

ResultCode DWordModelBase::ReplaceAllStep(IFindCallback* callback, pgw_find_status* status) {
    // Runs the loop once and decides whether the linked change stays open. It does for status 1, 2
    // or 3, where more text is still to be searched; on 4, on a cancel or after a failed broadcast
    // it is closed.
    ResultCode broadcast = kResultOk;
    ResultCode rc = ReplaceAllLoop(callback, status, &broadcast);
    if (rc != kResultOk) {
        m_find.replaceAllRunning = false;
        return rc;
    }
    const int s = int(*status);
    if (broadcast == kResultOk && (s == 1 || s == 2 || s == 3)) {
        m_find.replaceAllRunning = true; // the linked change stays open for the next step
        return kResultOk;
    }
    m_find.replaceAllRunning = false;
    rc = ConditionallyEndLinkedChange();
    return broadcast != kResultOk ? broadcast : rc;
}

// ---- The interface family ----

ResultCode DWordModelBase::InitializeFindReplace(uint32_t procedureFlags, uint32_t window) {
    // Sets how far a search may run before it returns to the caller. The idle state makes the next
    // search start from the selection.
    m_find.procedureFlags = procedureFlags;
    m_find.window = window;
    m_find.windowReached = false;
    m_find.state = kFindPhaseIdle;
    return kResultOk;
}

ResultCode DWordModelBase::SetFindReplaceParameters(const VString* find, const VString* replace,
                                                    uint32_t findFlags) {
    if (!find)
        return kErrBadArgument;
    // Starts a new count of replacements. A null replacement stands for an empty one, while the
    // find text must be given.
    m_find.findFlags = findFlags;
    m_find.replaceCount = 0;
    OSTX_TRY(m_find.findText.Copy(*find));
    if (replace)
        return m_find.replaceText.Copy(*replace);
    m_find.replaceText.Clear();
    return kResultOk;
}

bool DWordModelBase::IsFindReplaceInitialized() {
    return !m_find.findText.IsEmpty();
}

ResultCode DWordModelBase::GetDefaultFindString(VString* text) {
    if (!text)
        return kErrBadArgument;
    // Besides returning the text, this sets the search's limits and phase from the current
    // selection.
    text->Clear();
    return SetParametersForInitialFind(text);
}

ResultCode DWordModelBase::FindNext(pgw_find_status* status) {
    if (!status)
        return kErrBadArgument;
    // A phase left in `continuation` means the last call stopped at a boundary or a window, and
    // has to be prepared first. Otherwise the search simply goes on from the saved position.
    if (m_find.continuation != kFindPhaseIdle)
        OSTX_TRY(SetParametersForContinuedFind());
    return InternalFind(nullptr, status);
}

ResultCode DWordModelBase::Replace(pgw_find_status* status) {
    if (!status)
        return kErrBadArgument;
    // With nothing to find the call succeeds and leaves `status` as the caller set it.
    if (m_find.findText.IsEmpty()) {
        m_find.replaceAllRunning = false;
        return kResultOk;
    }
    SetDataDomain(m_selections->GetDomain());
    ResultCode rc = kResultOk;
    // The limits are renewed before InternalReplace, which would otherwise search on with those of
    // the phase that has ended.
    if (m_find.continuation == kFindPhaseToEnd || m_find.continuation == kFindPhaseWrapped ||
        m_find.windowReached)
        rc = SetParametersForContinuedFind();
    ResultCode broadcast = kResultOk;
    if (rc == kResultOk)
        rc = InternalReplace(nullptr, status, &broadcast);
    m_find.replaceAllRunning = false;
    return rc != kResultOk ? rc : broadcast;
}

ResultCode DWordModelBase::ReplaceAll(pgw_find_status* status, uint32_t* count) {
    if (!status || !count)
        return kErrBadArgument;
    if (m_find.findText.IsEmpty()) {
        *count = m_find.replaceCount;
        return kResultOk;
    }
    SetDataDomain(m_selections->GetDomain());
    // A running replace-all is carried on inside its open linked change, so that its steps remain
    // one Undo.
    if (m_find.replaceAllRunning) {
        if (m_find.continuation == kFindPhaseToEnd || m_find.continuation == kFindPhaseWrapped ||
            m_find.windowReached)
            OSTX_TRY(SetParametersForContinuedFind());
        else
            OSTX_TRY(SetParametersForInitialFind(nullptr));
    } else {
        // A new replace-all first closes a linked change that may still be open, to keep its own
        // replacements apart from earlier edits.
        OSTX_TRY(ConditionallyEndLinkedChange());
        OSTX_TRY(SetParametersForInitialFind(nullptr));
    }
    const ResultCode rc = ReplaceAllStep(nullptr, status);
    *count = m_find.replaceCount;
    // The count adds up over the steps, and each call returns the total so far. It is cleared once
    // the last step is done.
    if (!m_find.replaceAllRunning)
        m_find.replaceCount = 0;
    return rc;
}

// Closes the linked change if a replace-all was left between two steps, then forgets texts, flags
// and count. The state is cleared even if closing fails, and that error is returned.
ResultCode DWordModelBase::EndFindReplace() {
    ResultCode rc = kResultOk;
    if (m_find.replaceAllRunning)
        rc = ConditionallyEndLinkedChange();
    m_find.state = m_find.continuation = kFindPhaseIdle;
    m_find.replaceAllRunning = false;
    m_find.findText.Clear();
    m_find.replaceText.Clear();
    m_find.procedureFlags = m_find.findFlags = 0;
    m_find.replaceCount = 0;
    return rc;
}

// ---- The callback family ----

ResultCode DWordModelBase::Find(const VString* text, uint32_t findFlags, IFindCallback* callback,
                                pgw_find_status* status) {
    if (!status)
        return kErrBadArgument;
    if (!text || text->IsEmpty())
        return kResultOk;
    SetDataDomain(m_selections->GetDomain());
    // This family stops at both boundaries: the caller gets status 1 or 2, and calling again
    // carries on with the next phase. No window is used, so a pass does not pause midway.
    m_find.procedureFlags = kProcStopAtSelectionEnd | kProcStopAtDocumentEnd;
    // FindNext passes the stored find text itself, which must not be copied onto itself.
    if (text != &m_find.findText)
        OSTX_TRY(m_find.findText.Copy(*text));
    m_find.findFlags = findFlags;
    ResultCode rc = kResultOk;
    if (m_find.continuation == kFindPhaseToEnd || m_find.continuation == kFindPhaseWrapped)
        rc = SetParametersForContinuedFind();
    if (rc == kResultOk)
        rc = InternalFind(callback, status);
    // In this family a finished search is reported as 3, so callers do not see 4.
    if (*status == Status(4))
        *status = Status(3);
    m_find.replaceAllRunning = false;
    return rc;
}

ResultCode DWordModelBase::FindNext(uint32_t findFlags, IFindCallback* callback,
                                    pgw_find_status* status) {
    // Repeats the search for the stored text; if that is empty, Find returns without touching
    // `status`.
    return Find(&m_find.findText, findFlags, callback, status);
}

ResultCode DWordModelBase::Replace(const VString* find, const VString* replace, uint32_t findFlags,
                                   IFindCallback* callback, pgw_find_status* status) {
    if (!status)
        return kErrBadArgument;
    // An empty find text also ends the running state of a replace-all, but neither changes the
    // stored texts nor sets `status`.
    if (!find || find->IsEmpty()) {
        m_find.replaceAllRunning = false;
        return kResultOk;
    }
    SetDataDomain(m_selections->GetDomain());
    m_find.findFlags = findFlags;
    m_find.procedureFlags = kProcStopAtSelectionEnd | kProcStopAtDocumentEnd;
    OSTX_TRY(m_find.findText.Copy(*find));
    if (replace)
        OSTX_TRY(m_find.replaceText.Copy(*replace));
    else
        m_find.replaceText.Clear();
    ResultCode rc = kResultOk;
    // As in Find, a phase that ended in an earlier call is followed by the next one before the
    // selection is looked at.
    if (m_find.continuation == kFindPhaseToEnd || m_find.continuation == kFindPhaseWrapped)
        rc = SetParametersForContinuedFind();
    ResultCode broadcast = kResultOk;
    if (rc == kResultOk)
        rc = InternalReplace(callback, status, &broadcast);
    if (*status == Status(4))
        *status = Status(3);
    m_find.replaceAllRunning = false;
    return rc != kResultOk ? rc : broadcast;
}

ResultCode DWordModelBase::ReplaceAll(const VString* find, const VString* replace,
                                      uint32_t findFlags, IFindCallback* callback,
                                      pgw_find_status* status, uint32_t* count) {
    if (!status || !count)
        return kErrBadArgument;
    // The count starts at zero on each call, so `count` covers this call alone, unlike the other
    // ReplaceAll, which adds up over its steps.
    m_find.replaceCount = 0;
    *count = 0;
    if (!find || find->IsEmpty())
        return kResultOk;
    SetDataDomain(m_selections->GetDomain());
    m_find.findFlags = findFlags;
    OSTX_TRY(m_find.findText.Copy(*find));
    if (replace)
        OSTX_TRY(m_find.replaceText.Copy(*replace));
    else
        m_find.replaceText.Clear();
    // Continues the open linked change only if the last call stopped at the end of the selection
    // or the document; otherwise a new replace-all begins from the selection.
    if (m_find.replaceAllRunning &&
        (m_find.continuation == kFindPhaseToEnd || m_find.continuation == kFindPhaseWrapped)) {
        OSTX_TRY(SetParametersForContinuedFind());
    } else {
        OSTX_TRY(ConditionallyEndLinkedChange());
        OSTX_TRY(SetParametersForInitialFind(nullptr));
    }
    ResultCode broadcast = kResultOk;
    const ResultCode rc = ReplaceAllLoop(callback, status, &broadcast);
    if (*status == Status(4))
        *status = Status(3);
    *count = m_find.replaceCount;
    if (rc != kResultOk) {
        m_find.replaceAllRunning = false;
        return rc;
    }
    // Status 4 has become 3 by now, so just 1 and 2 keep the linked change open for another call.
    // Finished and cancelled runs close it below.
    if (broadcast == kResultOk && (*status == Status(1) || *status == Status(2))) {
        m_find.replaceAllRunning = true;
        return kResultOk;
    }
    m_find.replaceAllRunning = false;
    const ResultCode ended = ConditionallyEndLinkedChange();
    return broadcast != kResultOk ? broadcast : ended;
}

// ---- Multi-find ----

ResultCode DWordModelBase::BroadcastMultiFindSelectionChange(const DVector<pgw_find_result>& list,
                                                             pgw_view_mode view, uint32_t start,
                                                             uint32_t end) {
    // Sends the hits of one view that start in [start, end) as a selection message. kNoCp for
    // `start` means from the view's first hit, for `end` without limit. The list must be in the
    // order of DMultiFindCompareStartOffsets.
    auto* message = new (std::nothrow) DSelectionChangeMessage();
    if (!message)
        return kErrModelNoMemory;
    message->SetDomain(MapViewModeToDomain(view));
    message->SetSource(kMultiFindSource);
    const pgw_find_result key{view, start == DFindState::kNoCp ? 0 : start, 0};
    unsigned index = 0;
    // The result is not needed: `index` is used as the place where the key is or would be
    // inserted, which is the first hit at or after `start`.
    list.BinarySearch(DMultiFindCompareStartOffsets, key, &index);
    ResultCode rc = kResultOk;
    for (unsigned i = index; rc == kResultOk && i < list.GetCount(); ++i) {
        const pgw_find_result& hit = list.GetData()[i];
        // As the list is sorted by view and then by start, the first hit outside the range ends
        // the run.
        if (hit.view != view || (end != DFindState::kNoCp && hit.start >= end))
            break;
        rc = message->AddRange(hit.start, hit.end);
    }
    if (rc != kResultOk)
        rc = kErrModelNoMemory;
    if (rc == kResultOk && message->GetNumRanges() > 0 && m_listeners)
        rc = m_listeners->BroadcastMessage(WordChannel::kSelection, message);
    // The reference from creating the message is given up on success and on failure alike.
    message->Release();
    return rc;
}

ResultCode DWordModelBase::MultiFind(const VString* text, DomainType domain, uint32_t* start,
                                     uint32_t* end, pgw_find_result** hits, uint32_t* count) {
    // Searches one more stretch of a story and merges its hits into the list kept in `m_find`.
    // `start` and `end` are story CPs: the wanted range on entry, the range really searched on
    // return. `hits` points into that list, which the model owns, and covers earlier calls too.
    if (!start || !end || !hits || !count)
        return kErrBadArgument;
    *hits = nullptr;
    *count = 0;
    m_find.replaceAllRunning = false;
    // An empty text resets the find text and flags, but leaves the hits and the covered range for
    // EndMultiFind to clear.
    if (!text || text->IsEmpty()) {
        m_find.findFlags = m_find.procedureFlags = 0;
        m_find.findText.Clear();
        return kResultOk;
    }
    if (!m_open || !m_selections || !m_domainManager || uint32_t(domain) > 6)
        return kErrBadArgument;
    SetDataDomain(domain);
    uint32_t storyStart = 0;
    m_domainManager->DomainCP2DocumentCP(0, &storyStart);
    const uint32_t storyLength = m_domainManager->GetCurrentDomainSize();
    const uint32_t storyEnd = storyStart + storyLength;
    const uint32_t length = text->GetNumChars();
    uint32_t searchStart = storyStart + std::min(*start, storyLength);
    // Both limits are held inside the story, and an end before the start is raised to it, which
    // gives an empty range.
    uint32_t searchEnd = storyStart + std::min(std::max(*end, *start), storyLength);
    if (m_find.coveredStart != DFindState::kNoCp) {
        // New text must touch the range already covered, at its end or its start. Behind it, the
        // search goes back length - 1 characters for a match across the seam: with a covered end
        // of 100 and 5 characters to 96, but not out of the story.
        if (m_find.coveredEnd == searchStart) {
            const uint32_t back =
                m_find.coveredEnd + 1 > length ? m_find.coveredEnd + 1 - length : 0;
            searchStart = std::max(storyStart, back);
        } else if (searchEnd != m_find.coveredStart) {
            return kErrMultiFindNotAdjoining;
        } else {
            const DomainType before =
                m_domainManager->GetDomain(m_find.coveredStart > 0 ? m_find.coveredStart - 1 : 0);
            const uint32_t beforeEnd = m_domainManager->GetNextDomainOffset(before);
            // In front of the covered range the search runs length - 1 characters into it, for the
            // same reason. The story's end is the limit, so no match is sought across two stories.
            searchEnd = std::min(beforeEnd, m_find.coveredStart + (length > 0 ? length - 1 : 0));
        }
    }
    DSelection* saved = nullptr;
    unsigned savedCount = 0;
    DomainType savedDomain = kDomainMain;
    OSTX_TRY(CreateMaintainedSelection(&saved, &savedCount, &savedDomain));
    SetDataDomain(domain);
    m_find.end = searchEnd;
    m_find.position = m_find.startPoint = searchStart;
    m_find.state = kFindPhaseMulti;
    m_find.continuation = kFindPhaseIdle;
    DSelection caret{};
    m_domainManager->DocumentCP2DomainCP(searchStart, &caret.start, true);
    // An empty selection at the start cannot equal a hit, so InternalFind does not pass over the
    // first one as already selected.
    caret.end = caret.start;
    ResultCode rc = SetSelectionInternal(1, &caret, false);
    if (rc == kResultOk)
        rc = m_find.findText.Copy(*text);
    // No other flag is set, so multi-find ignores case and accepts matches inside words.
    m_find.findFlags = kFindMulti;
    m_find.procedureFlags = kProcStopAtSelectionEnd | kProcStopAtDocumentEnd;
    bool added = false;
    // InternalFind hands over a hit by selecting it, so it is read back from the selection. The
    // loop ends at the first status other than 0.
    while (rc == kResultOk) {
        pgw_find_status status = Status(3);
        rc = InternalFind(nullptr, &status);
        if (rc != kResultOk || status != Status(0))
            break;
        DSelection hit{};
        rc = m_selections->GetAt(0, &hit, true);
        if (rc != kResultOk)
            break;
        const pgw_find_result found{MapDomainToViewMode(m_selections->GetDomain()), hit.start,
                                    hit.end};
        unsigned index = 0;
        // The stretch searched twice at a seam can yield a known hit again; it is left out, and
        // `added` is set just for new ones.
        if (!m_find.hits.BinarySearch(DMultiFindCompareStartOffsets, found, &index)) {
            rc = m_find.hits.AddItem(found, DMultiFindCompareStartOffsets);
            added = added || rc == kResultOk;
        }
    }
    // The user's selection comes back as it was, without telling the views.
    SetDataDomain(savedDomain);
    // Restores the selection before looking at `rc`, so that a failed search does not leave it on
    // a hit.
    const ResultCode restored = SetSelectionInternal(savedCount, saved, false);
    DestroyMaintainedSelection(saved);
    OSTX_TRY(rc);
    OSTX_TRY(restored);

    // The covered range grows only after a successful search; a failed one can be asked for again.
    if (m_find.coveredStart == DFindState::kNoCp) {
        m_find.coveredStart = searchStart;
        m_find.coveredEnd = searchEnd;
    } else {
        m_find.coveredStart = std::min(m_find.coveredStart, searchStart);
        m_find.coveredEnd = std::max(m_find.coveredEnd, searchEnd);
    }
    SetDataDomain(domain);
    // Once the story's end is covered, the covered end moves to the next story's first character.
    // A following call that starts there then passes the adjoining test, even where a story is
    // left out between the two.
    if (m_find.coveredEnd >= storyEnd && uint32_t(domain) < 6) {
        SetDataDomain(FollowingStory(domain));
        m_domainManager->DomainCP2DocumentCP(0, &m_find.coveredEnd);
    }
    // Does the same in the other direction: the covered start moves to the end of the story
    // before, ready for a search that ends there.
    if (m_find.coveredStart <= storyStart && domain != kDomainMain) {
        SetDataDomain(PrecedingStory(domain));
        m_domainManager->DomainCP2DocumentCP(m_domainManager->GetCurrentDomainSize(),
                                             &m_find.coveredStart);
    }
    SetDataDomain(domain);
    *start = searchStart - storyStart;
    *end = searchEnd - storyStart;
    // The views are told when there is something new to show, and get the hits of the searched
    // range rather than the full list.
    if (added)
        OSTX_TRY(BroadcastMultiFindSelectionChange(m_find.hits, MapDomainToViewMode(domain), *start,
                                                   *end));
    *hits = m_find.hits.GetData();
    *count = m_find.hits.GetCount();
    return kResultOk;
}

ResultCode DWordModelBase::EndMultiFind() {
    DVector<pgw_find_result> copy;
    // The broadcasts below work from a copy, because the list is emptied first: a listener that
    // asks for the results meanwhile finds none.
    OSTX_TRY(m_find.hits.Duplicate(&copy));
    m_find.coveredStart = m_find.coveredEnd = DFindState::kNoCp;
    m_find.hits.Reset();
    m_find.replaceAllRunning = false;
    ResultCode rc = kResultOk;
    // Each view redraws the regions that lose their highlight.
    for (unsigned i = 0; rc == kResultOk && i < copy.GetCount();) {
        const pgw_view_mode view = copy.GetData()[i].view;
        rc = BroadcastMultiFindSelectionChange(copy, view, DFindState::kNoCp, DFindState::kNoCp);
        // Skips the rest of this view's hits, which the call above has sent together.
        while (i < copy.GetCount() && copy.GetData()[i].view == view)
            ++i;
    }
    copy.Reset();
    return rc;
}

// Hands out the live list, not a copy. It stays the model's own, and later calls of MultiFind and
// EndMultiFind change it.
ResultCode DWordModel::GetMultiFindResults(DVector<pgw_find_result>** results) {
    if (!results)
        return kErrBadArgument;
    *results = &m_find.hits;
    return kResultOk;
}
