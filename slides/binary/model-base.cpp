/*
 * Searches and replaces text across a presentation's blocks and notes, and answers character
 * counts and ranges through the outline and notes flatteners. InitializeFindReplace sets the
 * origin, position and range end and must run before FindNext can search. FindNext passes one
 * range through FindTextInSearchRange, SearchSlide and SearchText, then
 * UpdateFindReplaceParamsAfterSearch chooses the next range from m_findState: first pass, rest of
 * the document, or second pass back to the origin. DoReplace changes the match left in
 * m_findResult before searching on, and DoReplaceAll repeats it.
 */
#include "slides/binary/model-base.h"

#include <new>
#include <utility>

#include "core/vstring.h"
#include "slides/binary/flattener.h"
#include "slides/binary/slide-interface.h"

namespace Brommel_Ostrane_Stagewell {

namespace model_base {

/// Releases a slide when the search leaves it, however it leaves.
struct SlideRef {
    ISlide* slide = nullptr;
    ~SlideRef() {
        if (slide)
            slide->Release();
    }
};

/// Text the slide allocated for us.
struct SlideText {
    uint16_t* text = nullptr;
    uint32_t length = 0;
    // The slide must allocate the text with new[]; a pointer still null is harmless to delete[].
    ~SlideText() { delete[] text; }
};

/// A slide's note counts as absent when the slide says it cannot be edited.
constexpr ResultCode kErrSlideNoteRefused = 0x07372C1B;

// Folding works on single units, so a match has as many units as the search text, and the match
// length can be taken from the search text alone.
bool SameUnit(uint16_t a, uint16_t b, bool matchCase) {
    return a == b || (!matchCase && VString::FoldUnit(a) == VString::FoldUnit(b));
}

/// Takes a search text as UTF-16 units.
ResultCode WideCopy(const VString& text, VString* wide, const uint16_t** units, uint32_t* count) {
    // The units returned point into the wide string, which the caller must keep alive and
    // unchanged while using them. The count is in units: 6 bytes give 3.
    OSTX_TRY(wide->Copy(text));
    if (wide->GetEncoding() != VString::kEncodeUTF16LE)
        OSTX_TRY(wide->Convert(VString::kEncodeUTF16LE));
    *units = wide->GetWideStringPointer();
    *count = wide->GetNumBytes() / 2;
    return kResultOk;
}

} // namespace model_base

int32_t DPresFindResult::Release() {
    // The count is kept in a local because the member is gone once the object deletes itself.
    const int32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

// Clears the match but not the reference count, so the record can be reused while others hold it.
void DPresFindResult::Reset() {
    kind = kSgwFindNone;
    slide = 0;
    block = 0;
    offset = 0;
    length = 0;
    extra[0] = extra[1] = extra[2] = 0;
    extraFlag = false;
    m_found = false;
}

DSGWModelBase::DSGWModelBase() = default;

DSGWModelBase::~DSGWModelBase() {
    if (m_findResult)
        m_findResult->Release();
    // Passing two nulls releases both flatteners and stores nothing in their place.
    SetFlatteners(nullptr, nullptr);
}

// Takes over the caller's reference to each flattener without adding one, and drops the references
// held so far. Handing in a flattener that is already set therefore needs a further reference for
// it.
void DSGWModelBase::SetFlatteners(DPowerPointFlattener* outline, DPowerPointFlattener* notes) {
    if (m_outlineFlattener)
        m_outlineFlattener->Release();
    if (m_notesFlattener)
        m_notesFlattener->Release();
    m_outlineFlattener = outline;
    m_notesFlattener = notes;
}

ResultCode DSGWModelBase::SetPredictiveTextMode(bool on) {
    m_predictiveText = on;
    return kResultOk;
}

ResultCode DSGWModelBase::SetReplaceAllMode(bool on) {
    m_replaceAll = on;
    return kResultOk;
}

// Goes from index to slide id to slide, and clears the answer first so that a failure on the way
// reads as no note. A lookup that succeeds but yields no slide is answered as a bad argument.
ResultCode DSGWModelBase::SlideHasNote(uint16_t index, bool* has) {
    if (!has)
        return kErrBadArgument;
    *has = false;
    uint32_t id = 0;
    OSTX_TRY(GetSlideID(index, &id, false));
    model_base::SlideRef ref;
    OSTX_TRY(GetSlide(id, &ref.slide));
    return ref.slide ? ref.slide->HasNote(has) : kErrBadArgument;
}

// Fails with a bad argument until SetFlatteners has supplied a notes flattener, as the outline
// count does without an outline flattener.
ResultCode DSGWModelBase::GetNoteCharacterCount(uint32_t* count) {
    if (!count || !m_notesFlattener)
        return kErrBadArgument;
    return m_notesFlattener->GetEndCharOffset(count);
}

ResultCode DSGWModelBase::GetOutlineCharacterCount(uint32_t* count) {
    if (!count || !m_outlineFlattener)
        return kErrBadArgument;
    return m_outlineFlattener->GetEndCharOffset(count);
}

// Ranges exist only for the two flattened views, so the slide view is refused. A view outside the
// three listed returns success and leaves start and end as they were.
ResultCode DSGWModelBase::GetSlideCharacterRange(sgw_view_mode view, int32_t slide, uint32_t* start,
                                                 uint32_t* end) {
    DPowerPointFlattener* flattener = nullptr;
    switch (view) {
    case kSgwViewSlide:
        return kErrPptFlattenerWrongView;
    case kSgwViewOutline:
        flattener = m_outlineFlattener;
        break;
    case kSgwViewNotes:
        flattener = m_notesFlattener;
        break;
    default:
        return kResultOk;
    }
    if (!flattener || !start || !end)
        return kErrBadArgument;
    return flattener->MapSlideIdToCharOffset(static_cast<uint32_t>(slide), start, end);
}

// Tells whether a unit belongs to a word and, separately, whether it merely joins words. For
// 0x002D the answer is true with joiner set, for 0x0041 true without it, and for 0x0020 false.
bool DSGWModelBase::IsValidWordCharacter(uint16_t ch, bool* joiner) {
    struct Range {
        uint16_t first, last;
        bool joiner;
    };
    // Both ends of a range are included. The list is not in ascending order (0x02BC follows
    // 0x2019), so the scan must go through it and cannot stop early or become a binary search.
    static constexpr Range kRanges[] = {
        {0x0027, 0x0027, true},  {0x002D, 0x002E, true},  {0x0030, 0x0039, false},
        {0x0041, 0x005A, false}, {0x0061, 0x007A, false}, {0x00AD, 0x00AD, true},
        {0x00C0, 0x00D6, false}, {0x00D8, 0x00F6, false}, {0x00F8, 0x00FF, false},
        {0x0100, 0x0241, false}, {0x1E00, 0x1EFF, false}, {0x2010, 0x2014, true},
        {0x2019, 0x2019, true},  {0x02BC, 0x02BC, true},  {0x275C, 0x275C, true},
        {0x3400, 0x4DBF, false}, {0x4E00, 0x9FBF, false}, {0xF900, 0xFAFF, false},
    };
    // Cleared before the scan so that a caller can use one variable for several calls.
    if (joiner)
        *joiner = false;
    for (const Range& r : kRanges) {
        if (ch >= r.first && ch <= r.last) {
            if (joiner)
                *joiner = r.joiner;
            return true;
        }
    }
    return false;
}

// Starts a search from a slide or from the selection. The match record is created once and reused
// until EndFindReplace. The view, flags, position and state must all be set before
// InitializeFindReplaceParams, which derives the range end from them.
ResultCode DSGWModelBase::InitializeFindReplace(sgw_view_mode view, int32_t slide,
                                                uint32_t procedureFlags) {
    if (!m_findResult) {
        m_findResult = new (std::nothrow) DPresFindResult();
        if (!m_findResult)
            return kErrNoMemory;
    }
    PptSelection selection;
    OSTX_TRY(GetSelection(&selection));
    m_procedureFlags = procedureFlags;
    m_findView = view;
    m_startSlide = slide;
    // A given slide is searched from its first block: 3 gives the origin {3, 0, 0}, and a negative
    // number other than the selection marker gives slide 0. From a selection, the search begins at
    // its start.
    if (slide != kPptFindFromSelection)
        m_findOrigin = {static_cast<uint16_t>(slide < 0 ? 0 : slide), 0, 0};
    else if (IsValidSelection(selection))
        m_findOrigin = selection.start;
    else
        // Without a selection the search covers the document from its start.
        m_findOrigin = {0, 0, 0};
    m_findPosition = m_findOrigin;
    m_findResult->Reset();
    m_findState = kFindFirstPass;
    return InitializeFindReplaceParams();
}

// Works out where the current range ends. With 5 slides the document end is {5, 0, 0}, one slide
// past the last, so the last slide is searched in full. The second pass ends at the origin
// instead.
ResultCode DSGWModelBase::InitializeFindReplaceParams() {
    uint16_t count = 0;
    OSTX_TRY(GetSlideCount(&count, true));
    const PptOffset documentEnd = {count, 0, 0};
    m_findEnd = m_findState == kFindSecondPass ? m_findOrigin : documentEnd;
    if (m_procedureFlags & kSgwFindStopAtSelectionEnd) {
        if (m_findState == kFindRestOfDocument) {
            m_findEnd = documentEnd;
        } else if (m_findState == kFindSecondPass) {
            m_findEnd = m_findOrigin;
        } else if (m_findState == kFindFirstPass) {
            PptSelection selection;
            OSTX_TRY(GetSelection(&selection));
            // An insertion point has no extent to search in, so it does not narrow the range.
            if (IsValidSelection(selection) && !IsSelectionInsertionPoint(selection))
                m_findEnd = selection.end;
        }
    }
    // The slide's end is expressed as the start of the next slide, which keeps the whole slide and
    // its note inside. From slide 2 with the end {5, 0, 0} the range becomes {3, 0, 0}; an end
    // already on slide 2 or 3 stays, as it is at least as near.
    if ((m_procedureFlags & kSgwFindStopAtSlideEnd) &&
        uint32_t(m_findPosition.slide) + 1 < m_findEnd.slide)
        m_findEnd = {static_cast<uint16_t>(m_findPosition.slide + 1), 0, 0};
    return kResultOk;
}

ResultCode DSGWModelBase::SetFindReplaceParameters(const VString* find, const VString* replace,
                                                   uint32_t findFlags) {
    if (!find || !replace)
        return kErrBadArgument;
    // Both texts are copied before either member changes, so a failed copy leaves the previous
    // parameters whole.
    VString findCopy;
    VString replaceCopy;
    OSTX_TRY(findCopy.Copy(*find));
    OSTX_TRY(replaceCopy.Copy(*replace));
    m_findParams.find = std::move(findCopy);
    m_findParams.replace = std::move(replaceCopy);
    m_findParams.flags = findFlags;
    // Drops the current match, so that DoReplace does not put the new replacement over text found
    // with the old search.
    if (m_findResult)
        m_findResult->Reset();
    return kResultOk;
}

// Notes and other text count only in the slide view, and each can be switched off by a flag.
// Unassigned text is searched in each view unless its flag is set, and a type not listed here is
// passed over.
bool DSGWModelBase::IsSearchedBlockType(uint32_t type) const {
    switch (type) {
    case kPptTextTitle:
    case kPptTextBody:
    case kPptTextCenterBody:
    case kPptTextCenterTitle:
    case kPptTextHalfBody:
    case kPptTextQuarterBody:
        return true;
    case kPptTextNotes:
        return m_findView == kSgwViewSlide && !(m_procedureFlags & kSgwFindSkipNotes);
    case kPptTextUnassigned:
        return !(m_procedureFlags & kSgwFindSkipType3);
    case kPptTextOther:
        return m_findView == kSgwViewSlide && !(m_procedureFlags & kSgwFindSkipTextBoxes);
    default:
        return false;
    }
}

// The slide count is tested besides the range end, because the end was fixed earlier while the
// count is read anew for each search.
bool DSGWModelBase::ReachedEndofSearchRange(const PptOffset& position, uint16_t slideCount) const {
    return PptOffsetGreaterThanOrEqual(&position, &m_findEnd) || position.slide >= slideCount;
}

// Looks for the first match and leaves the record untouched when there is none, so the caller must
// have cleared it. The limit bounds where a match may start, not where it ends: in "abcdef" with
// limit 3, "cd" is found at 2 although it runs to 4.
void DSGWModelBase::DoFindInBuffer(const uint16_t* text, uint32_t textLength, uint32_t limit,
                                   const uint16_t* find, uint32_t findLength,
                                   DPresFindResult* match) const {
    if (!text || !find || findLength == 0 || findLength > textLength)
        return;
    const bool matchCase = (m_findParams.flags & kSgwFindMatchCase) != 0;
    const bool wholeWord = (m_findParams.flags & kSgwFindWholeWord) != 0;
    if (limit > textLength)
        limit = textLength;
    // The subtraction cannot wrap, as a search text longer than the buffer has already returned.
    for (uint32_t at = 0; at < limit && at <= textLength - findLength; ++at) {
        uint32_t i = 0;
        while (i < findLength && model_base::SameUnit(text[at + i], find[i], matchCase))
            ++i;
        if (i < findLength)
            continue;
        // A neighbouring word character rejects the match unless it is a joiner: "cat" is refused
        // in "concat" but accepted in "re-cat". At either end of the buffer there is no neighbour
        // to test on that side.
        if (wholeWord) {
            bool joiner = false;
            if (at > 0 && IsValidWordCharacter(text[at - 1], &joiner) && !joiner)
                continue;
            const uint32_t after = at + findLength;
            if (after < textLength && IsValidWordCharacter(text[after], &joiner) && !joiner)
                continue;
        }
        match->SetFound(true);
        match->offset = static_cast<uint16_t>(at);
        return;
    }
}

// Searches a block from the working offset on and turns the result back into a block offset:
// starting at 10, a hit at 4 in the remaining text becomes 14. Callers keep the limit within the
// length, so the subtractions hold.
ResultCode DSGWModelBase::SearchText(const uint16_t* text, uint32_t length, uint32_t limit,
                                     const PptOffset& working, const uint16_t* find,
                                     uint32_t findLength, DPresFindResult* match) const {
    if (working.offset >= limit)
        return kResultOk;
    DoFindInBuffer(text + working.offset, length - working.offset, limit - working.offset, find,
                   findLength, match);
    if (match->IsFound()) {
        const uint32_t offset = uint32_t(match->offset) + working.offset;
        // The match record keeps 16-bit offsets: a match beyond them cannot be reported.
        if (offset > 0xFFFF) {
            match->SetFound(false);
            return kResultOk;
        }
        match->offset = static_cast<uint16_t>(offset);
        match->slide = working.slide;
        match->block = working.block;
    }
    return kResultOk;
}

// Searches one slide from the working position: its blocks in order, then in the slide view its
// note. The working position is advanced in place, so that after a failure the caller knows where
// the search stood.
ResultCode DSGWModelBase::SearchSlide(ISlide* slide, PptOffset* working, const uint16_t* find,
                                      uint32_t findLength, DPresFindResult* match,
                                      bool* endReached) {
    // Text boxes must be added before the blocks are counted, or the loop would not reach them.
    if (!(m_procedureFlags & kSgwFindSkipTextBoxes))
        OSTX_TRY(slide->AddTextboxesAsTextBlocks());
    uint32_t blocks = 0;
    OSTX_TRY(slide->GetTextBlockCount(&blocks));
    // Block numbers from 0x4000 on are markers (no block, the note), never blocks.
    if (blocks > kPptNoBlockLine)
        blocks = kPptNoBlockLine;
    // True when the range ends within this slide. An end such as {5, 0, 0} in a document of 5
    // slides matches none of them, and the search stops by running off the document.
    const bool lastSlide = working->slide == m_findEnd.slide;
    for (uint32_t block = working->block; block < blocks && !match->IsFound(); ++block) {
        // Past the end of the range on its last slide nothing more is searched.
        if (lastSlide && block > m_findEnd.block) {
            *endReached = true;
            break;
        }
        working->block = static_cast<uint16_t>(block);
        uint32_t type = 0;
        OSTX_TRY(slide->GetTextBlockType(block, &type));
        if (IsSearchedBlockType(type)) {
            model_base::SlideText text;
            OSTX_TRY(slide->GetTextBlockText(block, &text.text, &text.length));
            if (text.length != 0 && text.text) {
                uint32_t limit = text.length;
                // In the block where the range ends, matches must start before its end offset.
                if (lastSlide && block == m_findEnd.block && m_findEnd.offset < limit)
                    limit = m_findEnd.offset;
                OSTX_TRY(
                    SearchText(text.text, text.length, limit, *working, find, findLength, match));
                if (match->IsFound())
                    match->kind =
                        type == kPptTextNotes ? int32_t(kSgwFindInNotes) : int32_t(m_findView);
            }
        }
        // The end block closes the range even when its type is not searched or its text is empty.
        if (lastSlide && block >= m_findEnd.block)
            *endReached = true;
        // The starting offset applies to the first block alone; later blocks are read from their
        // beginning.
        working->offset = 0;
        if (*endReached)
            break;
    }
    if (match->IsFound() || m_findView != kSgwViewSlide || (m_procedureFlags & kSgwFindSkipNotes))
        return kResultOk;
    // The note comes after every block: on the range's last slide it is searched only when
    // the range ends inside it, and then only up to that end.
    if (lastSlide && m_findEnd.block != kPptNoteBlock) {
        *endReached = true;
        return kResultOk;
    }
    // A search resumed inside the note keeps its offset, while one arriving from the blocks starts
    // the note at 0. When resuming, the block loop above is skipped because the note's number lies
    // beyond the block count.
    if (working->block != kPptNoteBlock)
        working->offset = 0;
    working->block = kPptNoteBlock;
    bool has = false;
    const ResultCode rc = slide->HasNote(&has);
    if (rc != kResultOk && rc != model_base::kErrSlideNoteRefused)
        return rc;
    if (rc == kResultOk && has) {
        model_base::SlideText note;
        OSTX_TRY(slide->GetNote(&note.text, &note.length));
        uint32_t limit = note.length;
        if (lastSlide && m_findEnd.offset < limit)
            limit = m_findEnd.offset;
        if (note.text)
            OSTX_TRY(SearchText(note.text, note.length, limit, *working, find, findLength, match));
        if (match->IsFound())
            match->kind = kSgwFindInNotes;
    }
    // Reaching this point on the last slide means that the range ended inside the note, which has
    // now been searched.
    if (lastSlide)
        *endReached = true;
    return kResultOk;
}

// Runs from the current position to the range end, slide by slide, until a match or the end.
// Afterwards the position is the end of the match, or the range end if there was none: a match of
// length 3 at offset 7 leaves offset 10.
ResultCode DSGWModelBase::FindTextInSearchRange(const VString& find, DPresFindResult* match) {
    match->SetFound(false);
    VString wide;
    const uint16_t* units = nullptr;
    uint32_t units_count = 0;
    OSTX_TRY(model_base::WideCopy(find, &wide, &units, &units_count));
    // Set before searching, since the match is as long as the search text; SearchText fills in
    // only where it lies.
    match->length = static_cast<uint16_t>(units_count > 0xFFFF ? 0xFFFF : units_count);
    uint16_t slideCount = 0;
    OSTX_TRY(GetSlideCount(&slideCount, true));
    PptOffset working = m_findPosition;
    bool endReached = false;
    while (!match->IsFound() && !endReached) {
        if (ReachedEndofSearchRange(working, slideCount))
            break;
        uint32_t id = 0;
        OSTX_TRY(GetSlideID(working.slide, &id, true));
        // Declared inside the loop so that each slide is released before the next one is fetched.
        model_base::SlideRef slide;
        OSTX_TRY(GetSlide(id, &slide.slide));
        if (!slide.slide)
            return kErrMissingObject;
        const ResultCode rc =
            SearchSlide(slide.slide, &working, units, units_count, match, &endReached);
        if (rc != kResultOk) {
            // The position stays where the slide failed, not at the start of the range.
            m_findPosition = working;
            return rc;
        }
        if (!match->IsFound())
            working = {static_cast<uint16_t>(working.slide + 1), 0, 0};
    }
    if (match->IsFound())
        m_findPosition = {static_cast<uint16_t>(match->slide), static_cast<uint16_t>(match->block),
                          uint32_t(match->offset) + match->length};
    else
        m_findPosition = m_findEnd;
    return kResultOk;
}

// Steps one character on, then to the next block, then to the next slide, and from past the last
// slide back to {0, 0, 0} with wrapped set. The result may be the place just after a slide's last
// block, from which the next step goes to the next slide.
ResultCode DSGWModelBase::MoveToNextPosition(PptOffset* position, bool* wrapped) {
    *wrapped = false;
    uint16_t count = 0;
    OSTX_TRY(GetSlideCount(&count, true));
    if (position->slide >= count) {
        *position = {0, 0, 0};
        *wrapped = true;
        return kResultOk;
    }
    uint32_t id = 0;
    OSTX_TRY(GetSlideID(position->slide, &id, true));
    model_base::SlideRef slide;
    OSTX_TRY(GetSlide(id, &slide.slide));
    if (!slide.slide)
        return kErrMissingObject;
    uint32_t blocks = 0;
    OSTX_TRY(slide.slide->GetTextBlockCount(&blocks));
    if (blocks > kPptNoBlockLine)
        blocks = kPptNoBlockLine;
    const PptOffset nextSlide = {static_cast<uint16_t>(position->slide + 1), 0, 0};
    if (position->block >= blocks && position->block != kPptNoteBlock) {
        *position = nextSlide;
    } else {
        uint32_t length = 0;
        // Called with a null text pointer, since the step needs the length alone.
        if (position->block == kPptNoteBlock)
            OSTX_TRY(slide.slide->GetNote(nullptr, &length));
        else
            OSTX_TRY(slide.slide->GetTextBlockText(position->block, nullptr, &length));
        // In a block of 5 characters offset 3 moves to 4, and 4 moves on to the next block. The
        // test for 0 comes first because length - 1 would wrap for an empty block.
        if (length != 0 && position->offset < length - 1) {
            ++position->offset;
        } else {
            position->offset = 0;
            if (position->block >= blocks)
                *position = nextSlide;
            else
                ++position->block;
        }
    }
    if (position->slide >= count) {
        *position = {0, 0, 0};
        *wrapped = true;
    }
    return kResultOk;
}

// Chooses the next range once a search has ended and says whether FindNext should search again at
// once. It needs the position that FindTextInSearchRange has just stored.
ResultCode DSGWModelBase::UpdateFindReplaceParamsAfterSearch(int32_t entryState, bool* repeat) {
    *repeat = false;
    uint16_t count = 0;
    OSTX_TRY(GetSlideCount(&count, true));
    const bool found = m_findResult->IsFound();
    // After a match the next search starts at its end, so that adjacent matches are all found;
    // without one the position is the end of the range, which no search has looked at yet,
    // so it only moves when it has run off the document.
    bool wrapped = false;
    if (!found && m_findPosition.slide >= count)
        OSTX_TRY(MoveToNextPosition(&m_findPosition, &wrapped));
    const PptOffset start = {0, 0, 0};
    if (m_findState == kFindFirstPass || m_findState == kFindRestOfDocument) {
        // With 5 slides and the origin {2, 0, 0}, running off the end moves the position to {0, 0,
        // 0} and sets the range end to {2, 0, 0}. If the origin is the document's start, the first
        // pass covered everything and the search is done.
        if (wrapped) {
            if (!PptOffsetEqual(m_findOrigin, start)) {
                m_findState = kFindSecondPass;
                m_findEnd = m_findOrigin;
            } else {
                wrapped = false;
                m_findState = kFindDone;
            }
        } else if (PptOffsetGreaterThanOrEqual(&m_findPosition, &m_findEnd)) {
            // A range cut short by a selection or slide end has been used up, so the next call
            // goes on from there to the end of the document.
            m_findState = kFindRestOfDocument;
            m_findEnd = {count, 0, 0};
        }
    } else if (m_findState == kFindSecondPass) {
        // Coming back to the origin ends the search, with or without a match, so text from the
        // first pass is not searched a second time.
        if (PptOffsetGreaterThanOrEqual(&m_findPosition, &m_findOrigin))
            m_findState = kFindDone;
    }
    *repeat = wrapped && !found &&
              (!(m_procedureFlags & kSgwFindAskAtDocumentEnd) || entryState == kFindSecondPass);
    return kResultOk;
}

// Selects the match and describes it in the terms of the view. For the flattened texts, block
// offsets become offsets in the whole run: a block starting at 120 with a match of length 3 at 7
// gives 127 to 130.
ResultCode DSGWModelBase::FillResult(sgw_find_result* result) {
    const DPresFindResult& match = *m_findResult;
    PptSelection selection;
    selection.start = {static_cast<uint16_t>(match.slide), static_cast<uint16_t>(match.block),
                       match.offset};
    selection.end = selection.start;
    selection.end.offset += match.length;
    // The screen shows the match whether or not the views take the selection.
    (void)SetSelection(&selection);
    DPowerPointFlattener* flattener = nullptr;
    if (m_findView == kSgwViewOutline) {
        result->kind = kSgwFindInOutline;
        flattener = m_outlineFlattener;
    } else if (m_findView == kSgwViewNotes ||
               (m_findView == kSgwViewSlide && match.kind == kSgwFindInNotes)) {
        // A note found from the slide view is reported through the notes text, because its offsets
        // have no place in the slide itself.
        result->kind = kSgwFindInNotes;
        flattener = m_notesFlattener;
    } else {
        result->kind = kSgwFindInSlide;
    }
    result->slide = match.slide;
    // In the slide view the kind and slide number are the whole answer; start and end are not
    // written.
    if (result->kind == kSgwFindInSlide)
        return kResultOk;
    if (!flattener)
        return kErrBadArgument;
    uint32_t blockStart = 0;
    uint32_t blockEnd = 0;
    OSTX_TRY(flattener->MapSlideIdToCharOffset(match.slide, match.block, &blockStart, &blockEnd));
    result->start = blockStart + match.offset;
    result->end = result->start + match.length;
    return kResultOk;
}

// Finds the next match and otherwise reports why the search paused or ended. The result is
// optional, and its position is filled in only for a match.
ResultCode DSGWModelBase::FindNext(sgw_find_status* status, sgw_find_result* result) {
    if (!status)
        return kErrBadArgument;
    if (m_findParams.find.IsEmpty()) {
        *status = kSgwFindNotFound;
        if (result)
            result->kind = kSgwFindNone;
        return kResultOk;
    }
    if (!m_findResult)
        return kErrNotInitialised;
    // A search that came back to its origin stays finished until it is started again.
    if (m_findState == kFindDone) {
        // Clearing the match keeps a later DoReplace from replacing the last one again.
        m_findResult->SetFound(false);
        *status = kSgwFindFinished;
        return kResultOk;
    }
    // Kept from before the search, so that the status below can tell a pass entered during this
    // call from one already under way.
    const int32_t entryState = m_findState;
    bool repeat = false;
    OSTX_TRY(FindTextInSearchRange(m_findParams.find, m_findResult));
    OSTX_TRY(UpdateFindReplaceParamsAfterSearch(entryState, &repeat));
    // One repeat is enough: it covers the stretch from the document's start to the origin, after
    // which the search is done.
    if (repeat) {
        OSTX_TRY(FindTextInSearchRange(m_findParams.find, m_findResult));
        OSTX_TRY(UpdateFindReplaceParamsAfterSearch(entryState, &repeat));
    }
    if (m_findResult->IsFound()) {
        *status = kSgwFindFound;
        return result ? FillResult(result) : kResultOk;
    }
    *status = kSgwFindNotFound;
    const uint32_t flags = m_procedureFlags;
    auto afterFirstPass = [&]() {
        if (flags & kSgwFindStopAtSlideEnd)
            *status = kSgwFindEndOfSlide;
    };
    switch (m_findState) {
    case kFindFirstPass:
        afterFirstPass();
        break;
    case kFindRestOfDocument:
        // The first pass has just run out, and the flags say which boundary stopped it. The
        // selection is tested first, so it is the one reported when both flags are set.
        if (entryState == kFindFirstPass) {
            if (flags & kSgwFindStopAtSelectionEnd)
                *status = kSgwFindEndOfSelection;
            else if (flags & kSgwFindStopAtSlideEnd)
                *status = kSgwFindEndOfSlide;
        } else {
            afterFirstPass();
        }
        break;
    case kFindSecondPass:
        // The caller asked to be told before the search wraps. The state is already the second
        // pass, so calling FindNext again continues from the start of the document.
        if (entryState != kFindSecondPass && (flags & kSgwFindAskAtDocumentEnd))
            *status = kSgwFindEndOfDocument;
        break;
    case kFindDone:
        *status = kSgwFindFinished;
        break;
    default:
        break;
    }
    return kResultOk;
}

// Replaces the current match, if there is one, and then looks for the next. A first call without a
// match changes nothing and only searches.
ResultCode DSGWModelBase::DoReplace(sgw_find_status* status, sgw_find_result* result,
                                    bool* replaced) {
    if (!status || !replaced)
        return kErrBadArgument;
    if (m_findParams.find.IsEmpty()) {
        *status = kSgwFindNotFound;
        if (result)
            result->kind = kSgwFindNone;
        return kResultOk;
    }
    *replaced = false;
    if (m_findResult && m_findResult->IsFound()) {
        DPresFindResult& match = *m_findResult;
        PptSelection selection;
        selection.start = {static_cast<uint16_t>(match.slide), static_cast<uint16_t>(match.block),
                           match.offset};
        selection.end = selection.start;
        selection.end.offset += match.length;
        // Replace receives the new text but no position, so the match must be selected first and a
        // failure here stops the replacement.
        ResultCode rc = SetSelection(&selection);
        if (rc == kResultOk)
            rc = Replace(&m_findParams.replace);
        if (rc == kResultOk) {
            *replaced = true;
            // Offsets after the match in its block move with the text: the position, and the
            // origin and range end that a search started inside this block must come back to.
            VString wide;
            const uint16_t* units = nullptr;
            uint32_t replaceLength = 0;
            rc = model_base::WideCopy(m_findParams.replace, &wide, &units, &replaceLength);
            if (rc == kResultOk) {
                const uint32_t matchEnd = uint32_t(match.offset) + match.length;
                // Replacing 3 characters at offset 7 with 5 moves a position of 10 to 12. The
                // search thus resumes after the inserted text, and replacing "cat" by "cats" does
                // not find its own result again. Offsets before the match's end stay, and the
                // subtraction cannot wrap because the offset is at least the match length.
                auto shift = [&](PptOffset* at) {
                    if (at->slide == match.slide && at->block == match.block &&
                        at->offset >= matchEnd)
                        at->offset = at->offset - match.length + replaceLength;
                };
                shift(&m_findPosition);
                shift(&m_findOrigin);
                shift(&m_findEnd);
            }
        }
        // A failure returns before the next search; replaced may already be true if the text was
        // changed.
        OSTX_TRY(rc);
    }
    return FindNext(status, result);
}

// Calls DoReplace until it reports something other than a match. With three matches and none
// current, the first call only finds, the next three replace, and the count is 3. A pause at a
// slide, selection or document end also stops the loop and is handed back as the status.
ResultCode DSGWModelBase::DoReplaceAll(sgw_find_status* status, uint32_t* count) {
    if (!status || !count)
        return kErrBadArgument;
    if (m_findParams.find.IsEmpty()) {
        *status = kSgwFindNotFound;
        return kResultOk;
    }
    m_replaceAll = true;
    uint32_t done = 0;
    sgw_find_status last = kSgwFindFound;
    while (last == kSgwFindFound) {
        bool replaced = false;
        const ResultCode rc = DoReplace(&last, nullptr, &replaced);
        if (rc != kResultOk) {
            // The mode is switched off on this way out too, and neither status nor count is
            // written after a failure.
            m_replaceAll = false;
            return rc;
        }
        if (replaced)
            ++done;
    }
    m_replaceAll = false;
    *status = last;
    *count = done;
    return kResultOk;
}

// Returns the search to its unstarted state and gives up the match record, so
// InitializeFindReplace must run again before the next search. Until a new search text is set,
// FindNext answers that nothing was found.
ResultCode DSGWModelBase::EndFindReplace() {
    m_findParams.find.Clear();
    m_findParams.replace.Clear();
    m_findParams.flags = 0;
    m_procedureFlags = 0;
    m_startSlide = 0;
    m_findOrigin = {0, 0, 0};
    m_findPosition = {0, 0, 0};
    m_findEnd = {0, 0, 0};
    m_findState = kFindFirstPass;
    if (m_findResult) {
        m_findResult->Release();
        m_findResult = nullptr;
    }
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
