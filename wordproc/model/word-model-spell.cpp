// Spell checking: the words of the document from the selection onward, in passes (the
// selection, on to the document's end, then from its start back to where the check began),
// either judged by a caller's callback or handed out one at a time for the caller to select or
// correct. There is no dictionary here: the caller gives every verdict.
#include <algorithm>
#include <new>
#include <string>

#include "wordproc/model/word-model-base.h"
#include "wordproc/model/word-model-search-imp.h"
#include "wordproc/model/word-model-text.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/store-messages.h"

namespace {

/// Words are read this many characters at a time.
constexpr uint32_t kSpellReadChunk = 511;
constexpr char16_t kFullStop = u'.';

bool IsWordUnit(char16_t c, bool* joiner) {
    *joiner = false;
    return IsValidWordCharacter(uint16_t(c), joiner);
}

} // namespace

// ---- Finding words ----

ResultCode DWordModelBase::GetNextSpellCheckWord(VString* word, uint32_t from, uint32_t* start,
                                                 uint32_t* last, bool* found, uint32_t* goOn) {
    // Walks the one story that holds from, run by run, until a unit that is no word character
    // follows a word. Positions come in and go out as document positions, and *last is the word's
    // last character, not the one after it. Without a word *found stays false and *goOn tells
    // where to try next, usually the end of this story.
    if (!word || !start || !last || !found || !goOn)
        return kErrBadArgument;
    *found = false;
    word->Clear();
    const DomainType domain = m_domainManager->GetDomain(from);
    SetDataDomain(domain);
    uint32_t storyStart = 0;
    m_domainManager->DomainCP2DocumentCP(0, &storyStart);
    const uint32_t storyLength = m_domainManager->GetCurrentDomainSize();
    const uint32_t storyEnd = storyStart + storyLength;
    // Never stand still: a position the story does not hold moves on by one.
    *goOn = std::max(storyEnd, from + 1);
    // A from before the story's start would make the unsigned from - storyStart below wrap round.
    if (!DDomainManager::IsDisplayableDomain(domain) || from < storyStart)
        return kResultOk;

    std::u16string units;
    std::u16string letters;
    VString piece;
    bool inWord = false;
    bool ended = false;
    uint32_t first = 0, lastCp = 0;
    for (uint32_t cp = from - storyStart; cp < storyLength && !ended;) {
        uint32_t runStart = 0, runEnd = 0;
        uint8_t editable = 0;
        OSTX_TRY(GetEditableRange(domain, cp, &runStart, &runEnd, &editable));
        // A run that claims to end at or before cp still counts as one character, so the walk
        // moves on, and no run is followed past the story's end.
        const uint32_t runLimit = std::min(storyLength, std::max(runEnd, cp + 1));
        if (editable) {
            for (uint32_t at = cp; at < runLimit && !ended;) {
                // A run of 1200 characters is read as 511, 511 and 178. A word cut by the edge of
                // a piece goes on in the next one, because inWord, letters and lastCp outlive the
                // read.
                const uint32_t n = std::min(kSpellReadChunk, runLimit - at);
                OSTX_TRY(GetText(domain, at, n, &piece));
                OSTX_TRY(searchimp::ToUnits(piece, &units));
                for (uint32_t i = 0; i < units.size(); ++i) {
                    bool joiner = false;
                    if (!IsWordUnit(units[i], &joiner)) {
                        if (inWord) {
                            ended = true;
                            break;
                        }
                        continue;
                    }
                    if (!inWord) {
                        if (joiner)
                            continue; // a joiner continues a word but never begins one
                        inWord = true;
                        first = at + i;
                    }
                    letters.push_back(units[i]);
                    lastCp = at + i;
                }
                at += n;
            }
        } else {
            // Shown text that cannot be edited (a field's result) ends a word; hidden text
            // inside a word leaves it whole.
            for (uint32_t at = cp; at < runLimit && !ended;) {
                // One uneditable run may mix shown and hidden stretches, so each is asked about in
                // turn. Before a word has begun a shown stretch ends nothing and is simply passed
                // over.
                uint32_t shownStart = 0, shownEnd = 0, reasons = 0;
                uint8_t displayable = 1;
                OSTX_TRY(GetDisplayableRange(domain, at, &shownStart, &shownEnd, &displayable,
                                             &reasons));
                if (displayable && inWord)
                    ended = true;
                at = std::min(runLimit, std::max(shownEnd, at + 1));
            }
        }
        cp = runLimit;
    }
    if (!inWord)
        return kResultOk;
    // One full stop at the end is taken as the sentence's and not the word's: "end." at 10 to 13
    // becomes "end" with its last character at 12. The size test keeps the word from becoming
    // empty.
    if (letters.size() > 1 && letters.back() == kFullStop) {
        letters.pop_back();
        --lastCp;
    }
    OSTX_TRY(searchimp::FromUnits(letters, word));
    *start = storyStart + first;
    *last = storyStart + lastCp;
    *goOn = *last + 1;
    *found = true;
    return kResultOk;
}

// Selects from start up to but not including end, which is why callers pass last + 1. The story is
// taken from start alone, so both positions must lie in the same one.
ResultCode DWordModelBase::SelectDocumentRange(uint32_t start, uint32_t end) {
    const DomainType domain = m_domainManager->GetDomain(start);
    SetDataDomain(domain);
    DSelection range{};
    m_domainManager->DocumentCP2DomainCP(start, &range.start, true);
    m_domainManager->DocumentCP2DomainCP(end, &range.end, true);
    return SetSelection(domain, 1, &range, kSelectionByModel, true);
}

// ---- Setting up and ending passes ----

ResultCode DWordModelBase::SetInitialSpellCheckParameters() {
    // Widens the selection to whole words, selects the result and sets up the first pass. In "one
    // two" a selection of 5 to 6 becomes 4 to 7, while a caret at 5 moves to 4. Only pass is set
    // here and not nextPass, so the step by step callers copy it themselves.
    if (!m_open || !m_selections || !m_domainManager)
        return kErrBadArgument;
    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    m_spell.wordStart = m_spell.wordEnd = 0;
    m_spell.word.Clear();
    DSelection selection{};
    if (m_selections->GetCount() > 0)
        OSTX_TRY(m_selections->GetAt(0, &selection, true));
    const uint32_t size = m_domainManager->GetCurrentDomainSize();
    uint32_t s = std::min(selection.start, size);
    uint32_t e = std::min(selection.end, size);
    // Decided before the widening, since moving s back would make a caret look like a range.
    const bool caret = s == e;
    VString one;
    std::u16string units;
    auto wordAt = [&](uint32_t cp, bool* isWord) -> ResultCode {
        *isWord = false;
        if (cp >= size)
            return kResultOk;
        // The joiner answer is dropped on purpose: inside a word a joiner belongs to it, so the
        // widening must not stop there.
        OSTX_TRY(GetText(domain, cp, 1, &one));
        OSTX_TRY(searchimp::ToUnits(one, &units));
        bool joiner = false;
        *isWord = !units.empty() && IsWordUnit(units[0], &joiner);
        return kResultOk;
    };
    // Back to the start of the word the selection begins in.
    for (bool isWord = true; s > 0;) {
        OSTX_TRY(wordAt(s - 1, &isWord));
        if (!isWord)
            break;
        --s;
    }
    if (caret) {
        e = s;
    } else {
        for (bool isWord = true; e < size;) {
            OSTX_TRY(wordAt(e, &isWord));
            if (!isWord)
                break;
            ++e;
        }
    }
    uint32_t docStart = 0, docEnd = 0;
    m_domainManager->DomainCP2DocumentCP(s, &docStart);
    m_domainManager->DomainCP2DocumentCP(e, &docEnd);
    // checkStart remembers where the check began, because the wrapped pass has to stop there;
    // nextPosition moves on with the search.
    m_spell.checkStart = m_spell.nextPosition = docStart;
    const DSelection widened{s, e};
    OSTX_TRY(SetSelection(domain, 1, &widened, kSelectionByModel, true));
    const uint32_t total = GetFibPointer()->GetTotalTextCount();
    // A selection that reaches the end of the text leaves nothing for a second pass up to that
    // end, so the check starts in that pass at once, as it does for a caret.
    if (caret || docEnd >= total) {
        m_spell.passEnd = total;
        m_spell.pass = kSpellPassToEnd;
    } else {
        m_spell.passEnd = docEnd;
        m_spell.pass = kSpellPassSelection;
    }
    return kResultOk;
}

// Reports the finished pass in *status and prepares the next one. With 100 characters and a
// selection of 20 to 30 the passes cover 20 to 30 (status 1), 30 to 100 (status 2) and 0 to 20
// (status 3). A check that began at 0 has nothing to wrap to and goes from the second pass
// straight to 3. While passes remain, pass itself is left alone and the continuing call takes over
// nextPass.
void DWordModelBase::EndSpellCheckPass(uint32_t searchStood, uint32_t* status) {
    if (m_spell.pass == kSpellPassSelection) {
        *status = 1;
        m_spell.nextPass = kSpellPassToEnd;
        // The search may have stopped short of the pass's end, before a word that crosses it.
        // Going on from there lets the next pass find that word whole.
        m_spell.nextPosition = searchStood;
        m_spell.passEnd = GetFibPointer()->GetTotalTextCount();
    } else if (m_spell.pass == kSpellPassToEnd && m_spell.checkStart > 0) {
        *status = 2;
        m_spell.nextPass = kSpellPassWrapped;
        m_spell.nextPosition = 0;
        m_spell.passEnd = m_spell.checkStart;
    } else {
        *status = 3;
        m_spell.pass = m_spell.nextPass = kSpellPassNone;
        m_spell.checkStart = m_spell.nextPosition = m_spell.passEnd = 0;
    }
}

// ---- With a callback ----

ResultCode DWordModelBase::InternalSpellCheck(ISpellCheckCallback* callback,
                                              SpellCheckResult* result) {
    for (;;) {
        // Each turn handles one word or one story without words. The loop is left with status 0 at
        // a word the callback rejects, or with 1 to 3 from EndSpellCheckPass when a pass is over.
        const uint32_t position = m_spell.nextPosition;
        uint32_t first = 0, last = 0, goOn = 0;
        bool found = false;
        if (position < m_spell.passEnd)
            OSTX_TRY(GetNextSpellCheckWord(&m_spell.word, position, &first, &last, &found, &goOn));
        // A word that runs past the pass's end belongs to the next pass.
        if (position >= m_spell.passEnd || (found && last + 1 > m_spell.passEnd)) {
            EndSpellCheckPass(position, &result->status);
            return kResultOk;
        }
        if (!found) {
            // goOn lies beyond position even when the story is empty or not displayable, so the
            // loop cannot look at the same place twice.
            m_spell.nextPosition = goOn;
            continue;
        }
        // A callback that leaves the verdict untouched accepts the word. 0 selects it and stops, 1
        // replaces it, and other values pass on to the next word.
        uint32_t verdict = 2;
        OSTX_TRY(callback->CheckWord(&m_spell.word, &verdict));
        if (verdict == 0) {
            OSTX_TRY(SelectDocumentRange(first, last + 1));
            DMessage* show = new (std::nothrow) DShowSelectionMessage();
            if (!show)
                return kErrModelNoMemory;
            const ResultCode rc =
                m_listeners ? m_listeners->BroadcastMessage(WordChannel::kShowSelection, show)
                            : kResultOk;
            // The reference is given up before rc is looked at, so a failed broadcast does not
            // leak the message.
            show->Release();
            OSTX_TRY(rc);
            result->status = 0;
            // ContinueSpellCheck starts from nextPass, so it resumes this same pass just behind
            // the word shown.
            m_spell.nextPass = m_spell.pass;
            m_spell.nextPosition = last + 1;
            return kResultOk;
        }
        if (verdict == 1) {
            OSTX_TRY(SelectDocumentRange(first, last + 1));
            // While this is set ConditionallyResetSpellCheck asks for no restart, so the model's
            // own edit does not throw the check away. It is cleared before rc is tested, or a
            // failed edit would leave later restarts blocked.
            m_spell.correcting = true;
            // The callback was given this same string, so the text it left there is what replaces
            // the word.
            const ResultCode rc = SetText(&m_spell.word, 0);
            m_spell.correcting = false;
            OSTX_TRY(rc);
            // Go on after the new text; the positions past the word move with the text.
            DSelection caret{};
            OSTX_TRY(m_selections->GetAt(0, &caret, true));
            SetDataDomain(m_selections->GetDomain());
            uint32_t after = 0;
            m_domainManager->DomainCP2DocumentCP(caret.end, &after);
            // Signed, because a shorter text gives a negative shift. A word at 10 to 12 replaced
            // by five characters puts the caret at 15 instead of 13, so delta is 2 and a passEnd
            // of 30 becomes 32. checkStart moves only if the word lay before it, as in the wrapped
            // pass.
            const int64_t delta = int64_t(after) - int64_t(last + 1);
            m_spell.passEnd = uint32_t(std::max<int64_t>(0, int64_t(m_spell.passEnd) + delta));
            if (first < m_spell.checkStart)
                m_spell.checkStart =
                    uint32_t(std::max<int64_t>(0, int64_t(m_spell.checkStart) + delta));
            m_spell.nextPosition = after;
            continue;
        }
        m_spell.nextPosition = last + 1;
    }
}

ResultCode DWordModelBase::BeginSpellCheck(ISpellCheckCallback* callback,
                                           SpellCheckResult* result) {
    if (!callback || !result)
        return kErrBadArgument;
    OSTX_TRY(SetInitialSpellCheckParameters());
    return InternalSpellCheck(callback, result);
}

ResultCode DWordModelBase::ContinueSpellCheck(ISpellCheckCallback* callback,
                                              SpellCheckResult* result) {
    if (!callback || !result)
        return kErrBadArgument;
    // No pass is left after status 3 or after EndSpellCheck; a new check has to begin first.
    if (m_spell.nextPass == kSpellPassNone)
        return kErrSpellCheckFinished;
    m_spell.pass = m_spell.nextPass;
    return InternalSpellCheck(callback, result);
}

// ---- Step by step ----

ResultCode DWordModelBase::BeginSpellCheck() {
    OSTX_TRY(SetInitialSpellCheckParameters());
    // Read after the set-up, so the selection kept for EndSpellCheck is the one already widened to
    // whole words.
    OSTX_TRY(m_selections->GetAt(0, &m_spell.savedSelection, false));
    m_spell.savedDomain = m_selections->GetDomain();
    // SpellCheckGetNextWord starts from nextPass, which the set-up leaves alone; without this line
    // the first call would see the value of an earlier check.
    m_spell.nextPass = m_spell.pass;
    m_spell.resetRequested = false;
    return kResultOk;
}

ResultCode DWordModelBase::ResetSpellCheck() {
    DSelection selection{};
    if (m_selections->GetCount() > 0)
        OSTX_TRY(m_selections->GetAt(0, &selection, true));
    // At the start of a story there is no character to go back to, and start - 1 would wrap.
    if (selection.start > 0) {
        // Back onto the last character typed, so that its word is checked again.
        const DSelection back{selection.start - 1, selection.end - 1};
        SetDataDomain(m_selections->GetDomain());
        OSTX_TRY(SetSelectionInternal(1, &back, false));
    }
    OSTX_TRY(SetInitialSpellCheckParameters());
    m_spell.nextPass = m_spell.pass;
    // The restart gives up the remembered selection, so EndSpellCheck will leave the current one
    // in place.
    m_spell.savedSelection = {DSpellCheckState::kNoCp, DSpellCheckState::kNoCp};
    m_spell.savedDomain = DomainType(7);
    m_spell.resetRequested = false;
    return kResultOk;
}

ResultCode DWordModelBase::SpellCheckGetNextWord(pgw_spell_check_result* status, VString** word,
                                                 pgw_find_result* location) {
    if (!status || !word || !location)
        return kErrBadArgument;
    *word = nullptr;
    // An edit between two steps only raised the flag. The restart has to come before the pass is
    // chosen, since it sets nextPass and nextPosition anew.
    if (m_spell.resetRequested)
        OSTX_TRY(ResetSpellCheck());
    if (m_spell.nextPass == kSpellPassNone)
        return kErrSpellCheckFinished;
    m_spell.pass = m_spell.nextPass;
    *status = pgw_spell_check_result(0);
    uint32_t position = m_spell.nextPosition;
    uint32_t first = 0, last = 0;
    bool found = false;
    while (position < m_spell.passEnd) {
        uint32_t goOn = 0;
        OSTX_TRY(GetNextSpellCheckWord(&m_spell.word, position, &first, &last, &found, &goOn));
        if (found) {
            // A word that crosses the pass's end counts as not found. position stays before it,
            // and EndSpellCheckPass hands that position on after the selection pass.
            found = last + 1 <= m_spell.passEnd;
            break;
        }
        position = goOn;
        // Stored on the way, so that if a later read fails the next call does not walk the same
        // stretch again.
        m_spell.nextPosition = position;
    }
    // Once the check has left the selection, that selection is no longer put back at the end. A
    // check begun at a caret gets here on its first step.
    if (m_spell.pass != kSpellPassSelection) {
        m_spell.savedSelection = {DSpellCheckState::kNoCp, DSpellCheckState::kNoCp};
        m_spell.savedDomain = DomainType(7);
    }
    if (!found) {
        // An empty word marks that there is nothing to select or correct, and makes
        // SpellCheckSelectWord and CorrectWord answer kErrSpellCheckNoWord.
        m_spell.word.Clear();
        uint32_t ended = 0;
        EndSpellCheckPass(position, &ended);
        *status = pgw_spell_check_result(ended);
        return kResultOk;
    }
    const DomainType domain = m_domainManager->GetDomain(first);
    SetDataDomain(domain);
    // Kept for SpellCheckSelectWord and CorrectWord in document positions with an exclusive end,
    // while location gets positions within the story. The caller's *word points at the model's own
    // string, which the next step overwrites.
    m_spell.wordStart = first;
    m_spell.wordEnd = last + 1;
    *word = &m_spell.word;
    location->view = MapDomainToViewMode(domain);
    m_domainManager->DocumentCP2DomainCP(first, &location->start, true);
    m_domainManager->DocumentCP2DomainCP(last + 1, &location->end, true);
    m_spell.nextPosition = last + 1;
    m_spell.nextPass = m_spell.pass;
    return kResultOk;
}

ResultCode DWordModelBase::SpellCheckSelectWord() {
    if (m_spell.word.IsEmpty())
        return kErrSpellCheckNoWord;
    return SelectDocumentRange(m_spell.wordStart, m_spell.wordEnd);
}

ResultCode DWordModelBase::CorrectWord(VString* replacement) {
    if (m_spell.word.IsEmpty())
        return kErrSpellCheckNoWord;
    // A call without a replacement also uses up the word, so a second try fails until another word
    // has been fetched.
    if (!replacement) {
        m_spell.word.Clear();
        return kErrBadArgument;
    }
    const uint32_t start = m_spell.wordStart;
    const uint32_t end = m_spell.wordEnd;
    ResultCode rc = ConditionallyEndLinkedChange();
    if (rc == kResultOk)
        rc = SelectDocumentRange(start, end);
    if (rc == kResultOk) {
        m_spell.correcting = true;
        rc = SetText(replacement, 0);
        m_spell.correcting = false;
    }
    // The correction is one undo step of its own.
    if (rc == kResultOk)
        rc = ConditionallyEndLinkedChange();
    // Cleared whether or not the edit worked: the stored positions may no longer fit the text, so
    // one fetched word allows one attempt.
    m_spell.word.Clear();
    OSTX_TRY(rc);
    // Replacing three characters at 10 to 12 by five gives 2: passEnd 30 becomes 32, while
    // nextPosition goes back to 10. Positions are held at 0 when a shift would take them below it.
    const int64_t delta = int64_t(replacement->GetNumChars()) - int64_t(end - start);
    auto moved = [delta](uint32_t cp) {
        return uint32_t(std::max<int64_t>(0, int64_t(cp) + delta));
    };
    // The corrected word is read again; what lies after it moves with the text.
    m_spell.nextPosition = start;
    m_spell.passEnd = moved(m_spell.passEnd);
    if (start < m_spell.checkStart)
        m_spell.checkStart = moved(m_spell.checkStart);
    // Only the end moves, because words corrected during the selection pass do not lie before the
    // selection's start.
    if (m_spell.savedSelection.start != DSpellCheckState::kNoCp &&
        m_spell.savedSelection.end != DSpellCheckState::kNoCp)
        m_spell.savedSelection.end = moved(m_spell.savedSelection.end);
    return kResultOk;
}

ResultCode DWordModelBase::EndSpellCheck() {
    m_spell.pass = m_spell.nextPass = kSpellPassNone;
    m_spell.checkStart = m_spell.nextPosition = m_spell.passEnd = 0;
    m_spell.wordStart = m_spell.wordEnd = 0;
    m_spell.word.Clear();
    // Copied out first, so that the check's state is already empty when SetSelection runs.
    const DSelection saved = m_spell.savedSelection;
    const DomainType domain = m_spell.savedDomain;
    m_spell.savedSelection = {DSpellCheckState::kNoCp, DSpellCheckState::kNoCp};
    m_spell.savedDomain = DomainType(7);
    m_spell.resetRequested = false;
    // Nothing is put back if the selection was given up, was only a caret, or has a domain above
    // 6, such as the 7 stored for none.
    if (saved.start == DSpellCheckState::kNoCp || saved.end == DSpellCheckState::kNoCp ||
        saved.start == saved.end || uint32_t(domain) > 6)
        return kResultOk;
    return SetSelection(domain, 1, &saved, kSelectionByModel, false);
}

ResultCode DWordModelBase::ConditionallyResetSpellCheck() {
    // Only a request is noted; SpellCheckGetNextWord acts on it at the next step. Without a
    // running check there is nothing to restart.
    if (!m_spell.correcting && m_spell.pass != kSpellPassNone)
        m_spell.resetRequested = true;
    return kResultOk;
}
