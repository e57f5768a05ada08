/*
 * Keeps the comment references in step with the ranges of text they comment on. A reference's lTag
 * is looked up in the bookmark table; the index of the entry found is also the index of the
 * range's start, and the ibkl of that start is the index of its end. Starts and table entries must
 * therefore be added and removed in pairs. Load creates the three owned objects, after which the
 * change and undo calls pass through the base plex first and then through them. For a package, the
 * raw append calls build the ranges and SetLastOffset closes them.
 */
#include "wordproc/store/comment-refs.h"

#include <new>

#include "core/messages.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/sttbf.h"

// The fields take 30 bytes and the alignment of lTag adds two, so packing the struct stops the
// build. Another uint16_t placed in that gap would go unnoticed.
static_assert(sizeof(wdATRD) == 32, "wdATRD is the comment references' memory form");

// Defined here, where DSttbfAtnbkmk is a complete type; the header just declares it, and
// unique_ptr needs the full type to delete it.
DAndRef::DAndRef() = default;
DAndRef::~DAndRef() = default;

// Visits starts, ends and table in that order, skipping those not yet created. The first failure
// ends the walk, so the objects after it are not called.
template <class Op> ResultCode DAndRef::ForEachOwned(Op op) {
    if (m_starts)
        OSTX_TRY(op(static_cast<DDataObject*>(m_starts.get())));
    if (m_ends)
        OSTX_TRY(op(static_cast<DDataObject*>(m_ends.get())));
    if (m_table)
        OSTX_TRY(op(static_cast<DDataObject*>(m_table.get())));
    return kResultOk;
}

ResultCode DAndRef::Load(DataLoadParams* params, bool openXml) {
    // All three objects are created before anything is read. The null checks in the other methods
    // thus tell whether Load got this far, not whether its reads succeeded.
    m_starts.reset(new (std::nothrow) DBkmk);
    m_ends.reset(new (std::nothrow) DBkmk);
    m_table.reset(new (std::nothrow) DSttbfAtnbkmk);
    if (!m_starts || !m_ends || !m_table)
        return kErrWordStoreNoMemory;
    OSTX_TRY(DPointPlex::Load(params, openXml ? 104u : unsigned(IFib::kPlcfandRef)));
    m_starts->SetEntriesCarryIndex(true);
    m_ends->SetEntriesCarryIndex(true);
    OSTX_TRY(m_starts->Load(params, openXml ? 106u : unsigned(IFib::kPlcfAtnBkf)));
    OSTX_TRY(m_ends->Load(params, openXml ? 107u : unsigned(IFib::kPlcfAtnBkl)));
    return m_table->Load(params, openXml ? 112u : unsigned(IFib::kSttbfAtnBkmk));
}

ResultCode DAndRef::AppendRawCommentStart(unsigned cp) {
    if (!m_starts || !m_table)
        return kErrNotInitialised;
    if (m_table->GetCount() == 0 && !m_table->HasData())
        OSTX_TRY(m_table->Create(true));
    // Taken before the insert, so the tag equals the entry's index: the fourth start gets index 3
    // and tag 3.
    const unsigned index = m_table->GetCount();
    const wdFBKF f{-1, 0};
    OSTX_TRY(m_starts->AppendRawPoint(cp, &f));
    // bmc 1, the tag (the entry's own index), then the low word of the old tag.
    const char entry[8] = {
        1, 0, char(index), char(index >> 8), char(index >> 16), char(index >> 24), char(0xFF), 0};
    // If the table refuses the entry, the start just appended is taken back, or the later starts
    // would no longer match their entries.
    const ResultCode rc = m_table->InsertEntry(index, sizeof entry, entry, false);
    if (rc != kResultOk)
        m_starts->RemoveRawPoint(m_starts->GetCount() - 1);
    return rc;
}

ResultCode DAndRef::AppendRawCommentEnd(unsigned cp, unsigned startIndex) {
    if (!m_starts || !m_ends)
        return kErrNotInitialised;
    if (startIndex >= m_starts->GetCount())
        return kErrPlexIndex;
    wdFBKF f{};
    unsigned at = 0;
    OSTX_TRY(m_starts->GetPointByIndex(startIndex, &at, &f));
    // An ibkl of -1 marks a start that is still open. The index is a signed 16-bit value, so the
    // count is checked before the append, which keeps the cast below from overflowing.
    if (f.ibkl != -1 || m_ends->GetCount() >= 0x7FFF)
        return kErrPlexIndex;
    OSTX_TRY(m_ends->AppendRawPoint(cp, nullptr));
    // Ends are numbered in the order they arrive, not in the order of the starts. With range 1
    // nested in range 0, end 1 comes first, so start 1 gets ibkl 0 and start 0 gets ibkl 1.
    f.ibkl = static_cast<int16_t>(m_ends->GetCount() - 1);
    return m_starts->SetPointByIndex(startIndex, nullptr, &f);
}

ResultCode DAndRef::SetLastOffset(unsigned cp) {
    if (!m_starts || !m_ends || !m_table)
        return kErrNotInitialised;
    // Goes from last to first, so a removal does not move the starts still to be visited. Tags are
    // not renumbered: if start 1 of three is dropped, the entry with tag 2 moves to index 1
    // together with its start, and a search by tag still pairs them.
    for (unsigned i = m_starts->GetCount(); i-- > 0;) {
        wdFBKF f{};
        unsigned at = 0;
        OSTX_TRY(m_starts->GetPointByIndex(i, &at, &f));
        if (f.ibkl != -1)
            continue;
        m_starts->RemoveRawPoint(i);
        if (i < m_table->GetCount())
            OSTX_TRY(m_table->RemoveEntry(i, false));
    }
    OSTX_TRY(DPointPlex::SetLastOffset(cp));
    OSTX_TRY(m_starts->SetLastOffset(cp));
    return m_ends->SetLastOffset(cp);
}

bool DAndRef::BookmarksInUse(bool evenEmpty) const {
    if (!m_starts || !m_ends)
        return false;
    // Undo and redo count even cleared plexes: they may have to come back.
    if (!evenEmpty && (!m_starts->HasCps() || !m_ends->HasCps() || m_starts->GetCount() == 0))
        return false;
    // The ranges lie in the main text, so an edit in another domain must not shift them. Without a
    // domain manager the main text is assumed.
    return !m_domains || m_domains->GetCurrentDomain() == kDomainMain;
}

ResultCode DAndRef::FindBookmark(int32_t tag, bool* found, unsigned* index) {
    *found = false;
    // A tag of -1 means the reference has no bookmark, so it is not compared with the entries. For
    // other tags the first match wins, and the index is set on a match alone.
    if (tag == -1 || !m_table)
        return kResultOk;
    for (unsigned i = 0; i < m_table->GetCount(); ++i) {
        wdATNBKMK entry;
        OSTX_TRY(m_table->GetAtnbkmk(i, &entry));
        if (int32_t(entry.lTag) == tag) {
            *found = true;
            *index = i;
            return kResultOk;
        }
    }
    return kResultOk;
}

ResultCode DAndRef::GetCommentRange(unsigned index, bool* found, unsigned* start, unsigned* end) {
    if (!found || !start || !end)
        return kErrBadArgument;
    *found = false;
    if (index >= GetCount())
        return kErrPlexIndex;
    unsigned cp = 0;
    wdATRD atrd{};
    OSTX_TRY(GetPointByIndex(index, &cp, &atrd));
    unsigned entry = 0;
    bool has = false;
    OSTX_TRY(FindBookmark(atrd.lTag, &has, &entry));
    // The table entry and the start's ibkl come from the file: both must name existing points.
    if (!has || entry >= m_starts->GetCount())
        return kResultOk;
    wdFBKF f{};
    OSTX_TRY(m_starts->GetPointByIndex(entry, start, &f));
    // A missing bookmark is a normal result, but a start without a valid end is an error. The
    // start output is already written by then, so callers should read the outputs only when found
    // is true.
    if (f.ibkl < 0 || unsigned(f.ibkl) >= m_ends->GetCount())
        return kErrPlexIndex;
    OSTX_TRY(m_ends->GetPointByIndex(unsigned(f.ibkl), end, nullptr));
    *found = true;
    return kResultOk;
}

ResultCode DAndRef::UnLoad(bool deleteFiles) {
    OSTX_TRY(DPointPlex::UnLoad(deleteFiles));
    return ForEachOwned([&](DDataObject* o) { return o->UnLoad(deleteFiles); });
}
ResultCode DAndRef::Flush() {
    OSTX_TRY(DPointPlex::Flush());
    return ForEachOwned([](DDataObject* o) { return o->Flush(); });
}
ResultCode DAndRef::CheckData() {
    OSTX_TRY(DPointPlex::CheckData());
    return ForEachOwned([](DDataObject* o) { return o->CheckData(); });
}
ResultCode DAndRef::StartChange() {
    OSTX_TRY(DPointPlex::StartChange());
    return ForEachOwned([](DDataObject* o) { return o->StartChange(); });
}
ResultCode DAndRef::EndChange() {
    OSTX_TRY(DPointPlex::EndChange());
    return ForEachOwned([](DDataObject* o) { return o->EndChange(); });
}
ResultCode DAndRef::Undo() {
    OSTX_TRY(DPointPlex::Undo());
    // RemoveCommentBookmark clears the plexes along with the last range, so passing false here
    // would keep that range from being restored.
    if (!BookmarksInUse(true))
        return kResultOk;
    return ForEachOwned([](DDataObject* o) { return o->Undo(); });
}
ResultCode DAndRef::Redo() {
    OSTX_TRY(DPointPlex::Redo());
    if (!BookmarksInUse(true))
        return kResultOk;
    return ForEachOwned([](DDataObject* o) { return o->Redo(); });
}
ResultCode DAndRef::FlushChangeFile() {
    OSTX_TRY(DPointPlex::FlushChangeFile());
    return ForEachOwned([](DDataObject* o) { return o->FlushChangeFile(); });
}
ResultCode DAndRef::ResetChangeFile() {
    OSTX_TRY(DPointPlex::ResetChangeFile());
    return ForEachOwned([](DDataObject* o) { return o->ResetChangeFile(); });
}
ResultCode DAndRef::TruncateChangeFile() {
    OSTX_TRY(DPointPlex::TruncateChangeFile());
    return ForEachOwned([](DDataObject* o) { return o->TruncateChangeFile(); });
}
ResultCode DAndRef::ShiftDataPosition(unsigned position, int delta, const IZuvShiftStream* stream) {
    OSTX_TRY(DPointPlex::ShiftDataPosition(position, delta, stream));
    return ForEachOwned(
        [&](DDataObject* o) { return o->ShiftDataPosition(position, delta, stream); });
}

ResultCode DAndRef::AddText(unsigned cp, int count) {
    OSTX_TRY(DPointPlex::AddText(cp, count));
    if (!BookmarksInUse(false))
        return kResultOk;
    // Checked before the starts shift, while cp still refers to their old positions.
    OSTX_TRY(m_starts->CheckExactOffset(cp));
    OSTX_TRY(m_starts->AddText(cp, count));
    return m_ends->AddText(cp, count);
}

ResultCode DAndRef::DeleteAt(unsigned index) {
    if (index >= GetCount())
        return kErrPlexIndex;
    if (m_stories && m_listeners) {
        // Stories and references share one index, so a reference without a story is an error.
        // Nothing has been deleted at this point.
        if (index >= m_stories->GetCount())
            return kErrPlexIndex;
        unsigned start = 0, end = 0;
        OSTX_TRY(m_stories->GetRangeByIndex(index, &start, &end, nullptr));
        auto* message = new (std::nothrow) DDeleteMessage;
        if (!message)
            return kErrWordStoreNoMemory;
        message->SetDomain(kDomainComments);
        message->SetStartCp(start);
        message->SetEndCp(end);
        // The result is held until the message is released, so a failed broadcast does not leak
        // it. The failure then returns before the reference is deleted.
        const ResultCode rc = m_listeners->BroadcastMessage(WordChannel::kDelete, message);
        message->Release();
        OSTX_TRY(rc);
    }
    return DPointPlex::DeleteAt(index);
}

ResultCode DAndRef::RemoveCommentBookmark(int32_t tag) {
    bool found = false;
    unsigned i = 0;
    OSTX_TRY(FindBookmark(tag, &found, &i));
    if (!found || i >= m_starts->GetCount())
        return kResultOk;
    unsigned s = 0, e = 0;
    wdFBKF f{};
    OSTX_TRY(m_starts->GetPointByIndex(i, &s, &f));
    // Checked before the first change, so a bad link leaves the starts, ends and table as they
    // were.
    if (f.ibkl < 0 || unsigned(f.ibkl) >= m_ends->GetCount())
        return kErrPlexIndex;
    const unsigned ibkl = unsigned(f.ibkl);
    OSTX_TRY(m_ends->GetPointByIndex(ibkl, &e, nullptr));
    // Deleting an end moves the later ends down by one, so starts that link to them need a new
    // ibkl. The copy in f was read earlier and keeps the old link for the delete record.
    OSTX_TRY(m_starts->UpdateLimitIndices(ibkl, true));
    OSTX_TRY(m_starts->DeleteAt(i));
    m_starts->DeleteTrackedOffset(i);
    OSTX_TRY(m_starts->AddDeleteChange(i, s, &f));
    OSTX_TRY(m_ends->DeleteAt(ibkl));
    m_ends->DeleteTrackedOffset(ibkl);
    OSTX_TRY(m_ends->AddDeleteChange(ibkl, e, nullptr));
    OSTX_TRY(m_table->RemoveEntry(i, true));
    if (m_starts->GetCount() != 0)
        return kResultOk;
    OSTX_TRY(m_starts->Clear());
    OSTX_TRY(m_ends->Clear());
    return m_table->Clear();
}

ResultCode DAndRef::RemoveText(unsigned start, unsigned end) {
    if (!HasCps() || end <= start)
        return kResultOk;
    // Read before the loop, because removing the last bookmark empties the starts and would change
    // the answer.
    const bool inUse = BookmarksInUse(false);
    const unsigned before = GetCount();
    unsigned i = LowerBound(end, false);
    if (i > GetCount())
        i = GetCount();
    // Runs downwards, so the indices still to be checked stay valid. With references at 10, 20 and
    // 30 and a removal of [15, 30), the one at 20 goes and the loop stops at 10.
    while (i > 0) {
        const unsigned index = i - 1;
        const unsigned cp = Cp(index);
        if (cp < start)
            break;
        // Copied before the deletion, since both the change record and the bookmark lookup need
        // it.
        wdATRD atrd{};
        OSTX_TRY(GetPointByIndex(index, nullptr, &atrd));
        OSTX_TRY(DeleteAt(index));
        OSTX_TRY(AddDeleteChange(index, cp, &atrd));
        if (inUse)
            OSTX_TRY(RemoveCommentBookmark(atrd.lTag));
        --i;
    }
    // The comparison with the earlier count keeps a call that removed no reference from clearing
    // the plex. Otherwise the references from i on move back: in the example above, 30 becomes 15.
    if (GetCount() < before && GetCount() <= GetMinimumCount())
        OSTX_TRY(Clear());
    else
        StoreShiftAtCp(i, int(start) - int(end));
    // The loop may have cleared the starts with their last range, so they are tested again.
    if (!inUse || !m_starts->HasCps())
        return kResultOk;
    // Both point plexes collapse what lay inside and move the rest back.
    OSTX_TRY(m_starts->RemoveText(start, end));
    return m_ends->RemoveText(start, end);
}
