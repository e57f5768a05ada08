// The binary model's references, shapes, bookmarks, headers, sections, fields and tracked
// changes: loading them in the document's order and linking each to the plex it refers to,
// the linked text box check, and building the tracked-change plexes from the character runs.
#include <new>

#include "wordproc/model/word-model.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/headers.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/references.h"
#include "wordproc/store/sections.h"
#include "wordproc/store/shape-manager.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/track-changes.h"
#include "wordproc/store/word-state.h"

namespace {

// Allocates without throwing and puts the object in its slot before the caller loads it, so a plex
// whose load then fails still sits in the slot. Both pointers refer to the one object: the slot as
// the base type, `made` as the real type for the calls that follow.
template <class T> ResultCode MakeSlot(DDataObject** slot, T** made) {
    *made = new (std::nothrow) T();
    if (!*made)
        return kErrModelNoMemory;
    *slot = *made;
    return kResultOk;
}

// Ties a story to the slot that holds its fields and to the FIB entry they load from. LoadFields
// and GetFields both work from this table, so a new row serves loading and lookup alike.
struct FieldSlot {
    unsigned slot;
    IFib::FcLcbDefined id;
    DomainType domain;
};
constexpr FieldSlot kFieldSlots[] = {
    {DataSlot::kFieldsMain, IFib::kPlcfFldMom, kDomainMain},
    {DataSlot::kFieldsHeaders, IFib::kPlcfFldHdr, kDomainHeaders},
    {DataSlot::kFieldsFootnotes, IFib::kPlcfFldFtn, kDomainFootnotes},
    {DataSlot::kFieldsComments, IFib::kPlcfFldAtn, kDomainComments},
    {DataSlot::kFieldsEndnotes, IFib::kPlcfFldEdn, kDomainEndnotes},
    {DataSlot::kFieldsTextBoxes, IFib::kPlcfFldTxbx, kDomainTextBoxes},
    {DataSlot::kFieldsHeaderTextBoxes, IFib::kPlcffldHdrTxbx, kDomainHeaderTextBoxes},
};

} // namespace

// Asks the model for the shape manager on each call instead of keeping a pointer, so it follows
// whatever the shapes slot holds at that moment.
ResultCode DWordModelTextBoxHelper::GetTextboxRangeByOffset(DomainType domain, unsigned cp,
                                                            unsigned* start, unsigned* end) {
    DShapeMgr* shapes = m_model ? m_model->GetShapeManager() : nullptr;
    if (!shapes)
        return kErrNotInitialised;
    return shapes->GetTextboxRangeByOffset(domain, cp, start, end);
}

// The slots hold base pointers and these accessors cast without a check, so a slot must hold the
// type its loader makes.
DShapeMgr* DWordModel::GetShapeManager() const {
    return static_cast<DShapeMgr*>(m_objects[DataSlot::kShapes]);
}
DBkmkMgr* DWordModel::GetBookmarkManagerPointer() const {
    return static_cast<DBkmkMgr*>(m_objects[DataSlot::kBookmarks]);
}
DHdd* DWordModel::GetHeaders() const {
    return static_cast<DHdd*>(m_objects[DataSlot::kHeaders]);
}
DSed* DWordModel::GetSections() const {
    return static_cast<DSed*>(m_objects[DataSlot::kSections]);
}
// A domain without a row in the table gives null, so callers must test the result.
DFld* DWordModel::GetFields(DomainType domain) const {
    for (const FieldSlot& f : kFieldSlots)
        if (f.domain == domain)
            return static_cast<DFld*>(m_objects[f.slot]);
    return nullptr;
}
DFndRef* DWordModel::GetNoteReferences(bool endnotes) const {
    return static_cast<DFndRef*>(
        m_objects[endnotes ? DataSlot::kEndnoteRefs : DataSlot::kFootnoteRefs]);
}
DTrackChangePlex* DWordModel::GetTrackChanges(bool deletions) const {
    return static_cast<DTrackChangePlex*>(
        m_objects[deletions ? DataSlot::kTrackedDeletions : DataSlot::kTrackedInsertions]);
}

// The story plexes are taken from their slots as they stand, so the footnote, endnote and comment
// texts have to be in place before this runs.
ResultCode DWordModel::LoadNoteReferences() {
    const struct {
        unsigned slot, storySlot;
        IFib::FcLcbDefined id;
    } refs[] = {{DataSlot::kFootnoteRefs, DataSlot::kFootnoteText, IFib::kPlcffndRef},
                {DataSlot::kEndnoteRefs, DataSlot::kEndnoteText, IFib::kPlcfendRef}};
    for (const auto& r : refs) {
        DFndRef* plex = nullptr;
        OSTX_TRY(MakeSlot(&m_objects[r.slot], &plex));
        OSTX_TRY(plex->Load(&m_loadParams, r.id));
        plex->SetStoryPlex(static_cast<DRangePlex*>(m_objects[r.storySlot]));
    }
    DAndRef* comments = nullptr;
    OSTX_TRY(MakeSlot(&m_objects[DataSlot::kCommentRefs], &comments));
    OSTX_TRY(comments->Load(&m_loadParams));
    comments->SetStoryPlex(static_cast<DRangePlex*>(m_objects[DataSlot::kCommentText]));
    return kResultOk;
}

DAndRef* DWordModel::GetCommentReferences() const {
    return static_cast<DAndRef*>(m_objects[DataSlot::kCommentRefs]);
}

// Shapes load first: the bookmarks' load is given the text box helper, which answers from the
// shape manager and returns kErrNotInitialised without one.
ResultCode DWordModel::LoadShapesAndBookmarks() {
    DShapeMgr* shapes = nullptr;
    OSTX_TRY(MakeSlot(&m_objects[DataSlot::kShapes], &shapes));
    OSTX_TRY(shapes->Load(&m_loadParams));
    // A helper from an earlier call is kept; it holds only the model and so does not go stale when
    // the shapes are replaced.
    if (!m_textBoxHelper) {
        m_textBoxHelper.reset(new (std::nothrow) DWordModelTextBoxHelper(this));
        if (!m_textBoxHelper)
            return kErrModelNoMemory;
    }
    DBkmkMgr* bookmarks = nullptr;
    OSTX_TRY(MakeSlot(&m_objects[DataSlot::kBookmarks], &bookmarks));
    return bookmarks->Load(&m_loadParams, m_textBoxHelper.get());
}

ResultCode DWordModel::LoadHeadersAndSections() {
    DHdd* headers = nullptr;
    OSTX_TRY(MakeSlot(&m_objects[DataSlot::kHeaders], &headers));
    // Set ahead of Load so that it is in force while the entries are read; the section count below
    // needs the loaded entries.
    headers->SetEntriesCarryIndex(true);
    OSTX_TRY(headers->Load(&m_loadParams, IFib::kPlcfHdd));
    headers->SetModeWord(2);
    headers->ComputeNumSections();
    DSed* sections = nullptr;
    OSTX_TRY(MakeSlot(&m_objects[DataSlot::kSections], &sections));
    OSTX_TRY(sections->Load(&m_loadParams, m_wdDoc));
    // The reason the headers are loaded before the sections: they are handed over complete.
    sections->SetHeaders(headers);
    return kResultOk;
}

ResultCode DWordModel::LoadFields() {
    // One field plex per story.
    for (const FieldSlot& f : kFieldSlots) {
        DFld* plex = nullptr;
        OSTX_TRY(MakeSlot(&m_objects[f.slot], &plex));
        OSTX_TRY(plex->Load(&m_loadParams, f.id));
    }
    return kResultOk;
}

ResultCode DWordModel::LoadTrackChangePlexes() {
    DTrackInsertPlex* insertions = nullptr;
    OSTX_TRY(MakeSlot(&m_objects[DataSlot::kTrackedInsertions], &insertions));
    OSTX_TRY(insertions->Load(&m_loadParams, IFib::kTrackedInsertions));
    DTrackDeletePlex* deletions = nullptr;
    OSTX_TRY(MakeSlot(&m_objects[DataSlot::kTrackedDeletions], &deletions));
    return deletions->Load(&m_loadParams, IFib::kTrackedDeletions);
}

// A model without a shape manager passes, since there is nothing to link; a failed search is
// reported as its own error, not as linked text boxes.
ResultCode DWordModel::ValidateTextboxes() {
    DShapeMgr* shapes = GetShapeManager();
    if (!shapes)
        return kResultOk;
    bool linked = false;
    OSTX_TRY(shapes->SearchForTextboxLinks(&linked));
    return linked ? kErrWordLinkedTextboxes : kResultOk;
}

// The plexes are built only when the FIB lacks at least one of them. With insertions at position 0
// and deletions at 5000, both are built again from the runs.
ResultCode DWordModel::ConcludeTrackChanges() {
    if (!m_fib || (m_fib->GetDataPos(IFib::kTrackedInsertions) != 0 &&
                   m_fib->GetDataPos(IFib::kTrackedDeletions) != 0))
        return kResultOk;
    OSTX_TRY(LoadTrackChangesData());
    return m_wordState ? m_wordState->Flush() : kResultOk;
}

// Walks the pieces in text order and, inside each, the character runs by file offset, turning
// every run's revision marks into a span of character positions in one or both plexes. The plexes,
// piece table, run pages and FIB must all be present beforehand.
ResultCode DWordModel::LoadTrackChangesData() {
    DTrackChangePlex* insertions = GetTrackChanges(false);
    DTrackChangePlex* deletions = GetTrackChanges(true);
    DPieceTable* pieces = GetPieceTable();
    DChpx* runs = GetCharPages();
    if (!insertions || !deletions || !pieces || !runs || !m_fib)
        return kErrNotInitialised;
    OSTX_TRY(insertions->CreateBinaryPlex());
    OSTX_TRY(deletions->CreateBinaryPlex());
    const unsigned total = m_fib->GetTotalTextCount();
    uint8_t grpprl[DPx::kMaxGrpprl];
    for (unsigned p = 0; p < pieces->GetPieceCount(); ++p) {
        unsigned cpStart = 0, cpEnd = 0, fcStart = 0, fcEnd = 0;
        wdPCD pcd;
        OSTX_TRY(pieces->GetPieceByIndex(p, &cpStart, &cpEnd, &fcStart, &fcEnd, &pcd));
        if (cpStart >= total)
            break;
        // This bit of the piece's fc marks text stored at one byte per character; otherwise a
        // character takes two. A run of 40 bytes is thus 40 or 20 characters.
        const unsigned width = (pcd.fc & 0x40000000u) ? 1 : 2;
        unsigned cp = cpStart, fc = fcStart;
        // `cp` and `fc` name the same place, as character position and as file offset, and must
        // advance together.
        while (cp < cpEnd && cp < total && fc < fcEnd) {
            unsigned index = 0;
            uint32_t first = 0, last = 0;
            uint16_t length = 0;
            // Ends this piece only; the walk goes on with the next one.
            if (runs->SwitchFkpsByOffset(fc) != kResultOk ||
                runs->FindNextApplicableFkpEntry(fc, &index, &first, &last) != kResultOk)
                break; // text without runs carries no revision marks
            OSTX_TRY(runs->GetFkpEntryByIndex(index, &first, &last, nullptr, &length, grpprl));
            // A run may reach past the piece in the file, where the bytes belong to other text.
            // With fc 2048, fcEnd 2148 and a run ending at 2200, the run is cut at 2148, which is
            // 50 two-byte characters.
            const unsigned runEndFc = last < fcEnd ? last : fcEnd;
            if (runEndFc <= fc)
                break; // a run that does not move on would never end
            const unsigned runEnd = cp + (runEndFc - fc) / width;
            // Reset for each run, so no author carries over from the one before.
            uint32_t ins = kNoRevisionAuthor, del = kNoRevisionAuthor, prop = kNoRevisionAuthor;
            uint32_t insDate = 0, delDate = 0;
            const ResultCode scanned =
                ScanChpxGrpprlForRevisions(grpprl, length, &ins, &del, &prop, &insDate, &delDate);
            // A damaged property list shows no revision; the text itself stays readable.
            if (scanned == kErrSprmMalformed)
                ins = del = kNoRevisionAuthor;
            else
                OSTX_TRY(scanned);
            // Insertion and deletion are tested separately: a run carrying both marks goes into
            // both plexes.
            if (ins != kNoRevisionAuthor) {
                insertions->HandleStart(cp, int32_t(ins), insDate);
                OSTX_TRY(insertions->HandleEnd(runEnd));
            }
            if (del != kNoRevisionAuthor) {
                deletions->HandleStart(cp, int32_t(del), delDate);
                OSTX_TRY(deletions->HandleEnd(runEnd));
            }
            cp = runEnd;
            fc = runEndFc;
        }
    }
    // Both plexes end with untracked text up to the total and one more character.
    for (DTrackChangePlex* plex : {insertions, deletions}) {
        unsigned end = 0;
        // A plex of n entries has n + 1 positions, so index n is where the last entry ends. An
        // empty plex keeps 0 and is filled from the start of the text.
        if (plex->GetCount() > 0)
            OSTX_TRY(plex->GetRawCp(plex->GetCount(), &end));
        if (end >= total + 1)
            continue;
        const wdTrackData untracked[2] = {DTrackChangePlex::kUntracked,
                                          DTrackChangePlex::kUntracked};
        // With a total of 100 and a plex ending at 60, the positions 60, 100, 101 add two
        // untracked entries, 60 to 100 and 100 to 101.
        if (end < total) {
            const unsigned cps[3] = {end, total, total + 1};
            OSTX_TRY(plex->AppendRawData(2, cps, untracked));
        } else {
            // Here the plex ends exactly at the total, so only the closing character is added:
            // 100, 101. A first entry from 100 to 100 would be empty.
            const unsigned cps[2] = {end, total + 1};
            OSTX_TRY(plex->AppendRawData(1, cps, untracked));
        }
    }
    return kResultOk;
}
