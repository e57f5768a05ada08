/*
 * Keeps bookmarks in step with edits to the text, using a plex of start CPs, a plex of end CPs and
 * a table of names. A start and its name share one index; ends are sorted by their own CPs, so a
 * start's record names its end through ibkl. DBkmkMgr drops bookmarks swallowed by a removal, then
 * both plexes collapse and shift the remaining points. Each DBkmk tracks points moved during a
 * change and patches their final CPs into the change file when it ends. Load must come first, and
 * edits belong between StartChange and EndChange.
 */
#include "wordproc/store/bookmarks.h"

#include <algorithm>
#include <new>

#include "core/vfile.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/model-providers.h"
#include "wordproc/store/sttbf.h"

static_assert(sizeof(wdFBKF) == 4, "wdFBKF is the start plexes' memory form");

namespace {

/// The size of an offset-change entry in a plex's change file (type, index, old CP, new CP,
/// type) and where its new CP lies.
constexpr unsigned kOffsetEntrySize = 14;
// Skips the type byte, the 4-byte index and the 4-byte old CP: 1 + 4 + 4. WriteTrackedOffsets
// patches the four bytes found there, so both constants must follow the entry layout.
constexpr unsigned kOffsetEntryNewCp = 9;

} // namespace

// ---- DBkmk ----

bool DBkmk::IsCommentPlex() const {
    // Decides the boundary rules: whether a point exactly at an insertion moves, where a shift is
    // undone from, and which text length the final CP is checked against.
    const unsigned id = GetStructure();
    return id == IFib::kPlcfAtnBkf || id == IFib::kPlcfAtnBkl || id == 106 || id == 107;
}

ResultCode DBkmk::AddText(unsigned cp, int count) {
    if (!HasCps() || count == 0)
        return kResultOk;
    if (IsCommentPlex()) {
        // Unlike a bookmark point, a comment point exactly at cp moves with the inserted text, and
        // so do tracked offsets resting there.
        StoreShiftAtCp(LowerBound(cp, false), count);
        if (count > 0)
            UpdateTrackedOffsets(cp, unsigned(count));
        return kResultOk;
    }
    // A bookmark point at the CP stays: text typed at a start falls inside, at an end outside.
    StoreShiftAtCp(LowerBound(cp, true), count);
    return kResultOk;
}

ResultCode DBkmk::RemoveText(unsigned start, unsigned end) {
    if (!HasCps() || end <= start)
        return kResultOk;
    // Collapsing has to precede the shift. Removing 10 to 20 first puts points at 15 and 20 on 10,
    // then moves a point at 25 to 15. Shifting first would bring 25 down to 15, inside the range,
    // and the collapse would then wrongly pull it to 10.
    OSTX_TRY(RemoveSurroundingText(start, end));
    StoreShiftAtCp(LowerBound(end, false), int(start) - int(end));
    return kResultOk;
}

ResultCode DBkmk::InsertAt(unsigned index, unsigned cp, void* record) {
    // Adds the bookmark flag to those already set, so other kinds of change noted in the same
    // record survive.
    if (m_dataChange)
        m_dataChange->SetFlags(m_dataChange->GetFlags() | kFlagBookmarks);
    return DPointPlex::InsertAt(index, cp, record);
}

ResultCode DBkmk::DeleteAt(unsigned index) {
    if (m_dataChange)
        m_dataChange->SetFlags(m_dataChange->GetFlags() | kFlagBookmarks);
    return DPointPlex::DeleteAt(index);
}

ResultCode DBkmk::UndoShift(unsigned cp, int delta) {
    // Mirrors AddText, where text inserted at cp leaves a bookmark point at cp alone: with cp 10
    // and a positive delta the shift applies from 11.
    if (!IsCommentPlex() && delta > 0)
        ++cp;
    return DPointPlex::UndoShift(cp, delta);
}

ResultCode DBkmk::CheckData() {
    if (m_fib && GetCount() > 0) {
        // The final CP lies two past the text the plex covers: the main text for comments, the
        // whole text for bookmarks. A differing value is corrected before the base class checks
        // the plex; an empty plex is left alone.
        const unsigned expected =
            IsCommentPlex() ? m_fib->GetMainTextCount() + 2 : m_fib->GetTotalTextCount() + 2;
        if (Cp(GetCount()) != expected)
            OSTX_TRY(SetLastOffset(expected));
    }
    return DPointPlex::CheckData();
}

ResultCode DBkmk::StartChange() {
    // Tracked entries hold positions in the change file that belong to one change, so none may
    // carry over into the next.
    m_tracked.clear();
    return DPointPlex::StartChange();
}

ResultCode DBkmk::EndChange() {
    // The patches go in while the change is still open, before the base class ends it.
    OSTX_TRY(WriteTrackedOffsets());
    return DPointPlex::EndChange();
}

// Renumbers the links when an end is inserted at or removed from index. Inserting at 2 leaves ibkl
// 1 alone and turns 2 into 3. A negative ibkl links to no end and is skipped. Each altered record
// is logged with its old and new value.
ResultCode DBkmk::UpdateLimitIndices(unsigned index, bool removing) {
    for (unsigned i = 0; i < GetCount(); ++i) {
        wdFBKF old{};
        unsigned cp = 0;
        OSTX_TRY(GetPointByIndex(i, &cp, &old));
        if (old.ibkl < 0 || unsigned(old.ibkl) < index)
            continue;
        wdFBKF now = old;
        now.ibkl = int16_t(removing ? old.ibkl - 1 : old.ibkl + 1);
        OSTX_TRY(SetPointByIndex(i, nullptr, &now));
        OSTX_TRY(AddDataChange(i, &old, &now, false));
    }
    return kResultOk;
}

ResultCode DBkmk::CheckExactOffset(unsigned cp) {
    // Points are sorted by CP, so those at cp are adjacent and the loop can stop at the first
    // different one. Each is tracked with an unchanged position.
    for (unsigned i = LowerBound(cp, false); i < GetCount() && Cp(i) == cp; ++i)
        OSTX_TRY(AddTrackedOffset(cp, i, cp, cp));
    return kResultOk;
}

ResultCode DBkmk::RemoveSurroundingText(unsigned start, unsigned end) {
    // Covers both ends of the range. A point exactly at end must collapse here, otherwise the
    // shift that follows in RemoveText would be the one to move it. Points already at start are
    // tracked too, although their CP does not change.
    for (unsigned i = LowerBound(start, false); i < GetCount(); ++i) {
        const unsigned cp = Cp(i);
        if (cp > end)
            break;
        if (cp > start)
            WriteCp(i, start);
        else if (IsCommentPlex())
            WriteCp(i, start);
        OSTX_TRY(AddTrackedOffset(cp, i, start, end));
    }
    return kResultOk;
}

ResultCode DBkmk::AddTrackedOffset(unsigned original, unsigned index, unsigned cp, unsigned limit) {
    if (limit < original)
        return kResultOk;
    // A point has one entry per change. If its tracked CP is the end of the newly removed range,
    // it follows to the new CP: tracked 20 becomes 10 when 10 to 20 goes.
    for (Tracked& t : m_tracked) {
        if (t.index == index) {
            if (t.tracked == limit)
                t.tracked = cp;
            return kResultOk;
        }
    }
    // Writes the entry with a provisional new CP. The file position just after it, less the entry
    // size, tells where the entry starts, so nothing else may be written in between.
    OSTX_TRY(AddOffsetChange(kOffsetBefore, index, original, cp));
    unsigned pos = 0;
    if (m_changeFile)
        OSTX_TRY(m_changeFile->Tell(&pos));
    // A smaller position cannot follow a whole entry, and the subtraction below would wrap around.
    if (pos < kOffsetEntrySize)
        return kErrWordChangeFileDamaged;
    // The limit is only ever raised here, to the first CP held by the change log when that lies
    // further on.
    if (m_log && m_log->GetFirstCp() != DGenericChange::kNoFirstCp && m_log->GetFirstCp() > limit)
        limit = m_log->GetFirstCp();
    try {
        m_tracked.push_back({pos - kOffsetEntrySize, index, limit, original, cp});
    } catch (const std::bad_alloc&) {
        return kErrWordStoreNoMemory;
    }
    return kResultOk;
}

void DBkmk::UpdateTrackedOffsets(unsigned cp, unsigned count) {
    for (Tracked& t : m_tracked)
        if (t.index != kUnset && t.tracked == cp)
            t.tracked = std::min(cp + count, t.limit);
}

// Call it after each point deletion, so that the stored indexes keep matching the plex. The
// deleted point's entry is marked kUnset rather than erased, because its entry in the change file
// still has to receive its CP.
void DBkmk::DeleteTrackedOffset(unsigned index) {
    for (Tracked& t : m_tracked) {
        if (t.index == kUnset)
            continue;
        if (t.index == index)
            t.index = kUnset;
        else if (t.index > index)
            --t.index;
    }
}

ResultCode DBkmk::WriteTrackedOffsets() {
    if (m_tracked.empty() || !m_changeFile)
        return kResultOk;
    unsigned pos = 0;
    // Remembers the current position and returns to it afterwards, so that later entries are not
    // written over the patched ones.
    OSTX_TRY(m_changeFile->Tell(&pos));
    for (const Tracked& t : m_tracked) {
        // An entry starting at 100 is patched at 109; the rest of it stays as logged.
        OSTX_TRY(m_changeFile->Seek(t.changePos + kOffsetEntryNewCp));
        OSTX_TRY(m_changeFile->WriteUInt32(t.tracked));
    }
    m_tracked.clear();
    return m_changeFile->Seek(pos);
}

// ---- DBkmkMgr ----

DBkmkMgr::DBkmkMgr() = default;
DBkmkMgr::~DBkmkMgr() = default;

// Visits starts, ends and names in that order, skips those not created yet and stops at the first
// failure. Before Load it does nothing and reports success.
template <class Op> ResultCode DBkmkMgr::ForEach(Op op) {
    if (m_starts)
        OSTX_TRY(op(static_cast<DDataObject*>(m_starts.get())));
    if (m_ends)
        OSTX_TRY(op(static_cast<DDataObject*>(m_ends.get())));
    if (m_names)
        OSTX_TRY(op(static_cast<DDataObject*>(m_names.get())));
    return kResultOk;
}

ResultCode DBkmk::AppendRawPoint(unsigned cp, const void* record) {
    // While the plex is built its final CP trails the last point.
    const unsigned cps[2] = {cp, cp};
    // Equal CPs are accepted, since several bookmarks may start or end at one place.
    if (GetCount() > 0 && CpAt(GetCount() - 1) > cp)
        return kErrBadArgument; // points come in text order
    return AppendRawData(1, cps, record);
}

ResultCode DBkmkMgr::AppendRawBookmarkStart(unsigned cp, const VString& name) {
    if (!m_starts || !m_names)
        return kErrNotInitialised;
    if (m_names->GetCount() == 0 && !m_names->HasData())
        OSTX_TRY(m_names->Create(true));
    // An ibkl of -1 marks the bookmark as open until AppendRawBookmarkEnd links an end to it.
    const wdFBKF f{-1, 0};
    OSTX_TRY(m_starts->AppendRawPoint(cp, &f));
    const ResultCode rc = m_names->InsertName(m_names->GetCount(), name, false);
    if (rc != kResultOk)
        m_starts->RemoveRawPoint(m_starts->GetCount() - 1); // names and starts stay paired
    return rc;
}

ResultCode DBkmkMgr::AppendRawBookmarkEnd(unsigned cp, unsigned startIndex) {
    if (!m_starts || !m_ends)
        return kErrNotInitialised;
    wdFBKF f{};
    unsigned at = 0;
    if (startIndex >= m_starts->GetCount())
        return kErrPlexIndex;
    OSTX_TRY(m_starts->GetPointByIndex(startIndex, &at, &f));
    // A start can be closed only once. The count limit keeps the new end's index within the
    // int16_t ibkl.
    if (f.ibkl != -1 || m_ends->GetCount() >= 0x7FFF)
        return kErrPlexIndex;
    OSTX_TRY(m_ends->AppendRawPoint(cp, nullptr));
    // The end was just appended, so its index is the last one.
    f.ibkl = static_cast<int16_t>(m_ends->GetCount() - 1);
    return m_starts->SetPointByIndex(startIndex, nullptr, &f);
}

ResultCode DBkmkMgr::SetLastOffset(unsigned cp) {
    if (!m_starts || !m_ends || !m_names)
        return kErrNotInitialised;
    // Finishes a raw build: starts that never received an end are dropped along with their names.
    // Going backwards keeps the indexes still to be visited valid, and the ends need no
    // renumbering because none is removed.
    for (unsigned i = m_starts->GetCount(); i-- > 0;) {
        wdFBKF f{};
        unsigned at = 0;
        OSTX_TRY(m_starts->GetPointByIndex(i, &at, &f));
        if (f.ibkl != -1)
            continue;
        m_starts->RemoveRawPoint(i);
        if (i < m_names->GetCount())
            OSTX_TRY(m_names->RemoveEntry(i, false));
    }
    OSTX_TRY(m_starts->SetLastOffset(cp));
    return m_ends->SetLastOffset(cp);
}

ResultCode DBkmkMgr::Load(DataLoadParams* params, ITextBoxBoundsHelper* helper, bool openXml) {
    if (!params)
        return kErrBadArgument;
    m_log = params->genericChange;
    m_domains = params->domainManager;
    m_helper = helper;
    m_starts.reset(new (std::nothrow) DBkmk);
    m_ends.reset(new (std::nothrow) DBkmk);
    m_names.reset(new (std::nothrow) DSttbfBkmk);
    if (!m_starts || !m_ends || !m_names)
        return kErrWordStoreNoMemory;
    // Change entries then include the point index, which the kOffsetEntrySize layout counts on.
    m_starts->SetEntriesCarryIndex(true);
    m_ends->SetEntriesCarryIndex(true);
    OSTX_TRY(m_starts->Load(params, openXml ? 110u : unsigned(IFib::kPlcfBkf)));
    OSTX_TRY(m_ends->Load(params, openXml ? 111u : unsigned(IFib::kPlcfBkl)));
    return m_names->Load(params, openXml ? 113u : unsigned(IFib::kSttbfBkmk));
}

unsigned DBkmkMgr::GetCount() const {
    return m_starts ? m_starts->GetCount() : 0;
}

// Follows the start's link, since start and end order can differ: with bookmarks 0 to 20 and 5 to
// 10 the ends are 10 and 20, so the first start has ibkl 1 and the second 0. Either output may be
// null.
ResultCode DBkmkMgr::GetBookmarkRange(unsigned index, unsigned* start, unsigned* end) {
    if (index >= GetCount())
        return kErrPlexIndex;
    wdFBKF f{};
    unsigned s = 0, e = 0;
    OSTX_TRY(m_starts->GetPointByIndex(index, &s, &f));
    // The ibkl comes from the file: it must name one of the end points.
    if (f.ibkl < 0 || unsigned(f.ibkl) >= m_ends->GetCount())
        return kErrPlexIndex;
    OSTX_TRY(m_ends->GetPointByIndex(unsigned(f.ibkl), &e, nullptr));
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

ResultCode DBkmkMgr::GetBookmarkName(unsigned index, VString* name) {
    if (index >= GetCount())
        return kErrPlexIndex;
    return m_names->GetBookmarkName(index, name);
}

ResultCode DBkmkMgr::GetBookmarkIndexByName(const VString& name, unsigned* index) {
    if (!m_names)
        return kErrBookmarkNameNotFound;
    return m_names->GetBookmarkIndexByName(name, index);
}

ResultCode DBkmkMgr::AddBookmark(unsigned start, unsigned end, const VString& name) {
    if (!m_starts || end < start)
        return kErrBadArgument;
    // The parts are created on demand, so the first bookmark can be added to a document that had
    // none.
    if (m_names->GetCount() == 0 || !m_starts->HasCps() || !m_ends->HasCps()) {
        if (m_names->GetCount() == 0)
            OSTX_TRY(m_names->Create(true));
        if (!m_starts->HasCps())
            OSTX_TRY(m_starts->Create());
        if (!m_ends->HasCps())
            OSTX_TRY(m_ends->Create());
    }
    unsigned iF = 0, iL = 0;
    bool found = false;
    OSTX_TRY(m_starts->GetInsertionIndex(start, &iF, &found));
    OSTX_TRY(m_ends->GetInsertionIndex(end, &iL, &found));
    // Runs before the new start is inserted; afterwards it would also raise the new record's own
    // link, which is already right.
    OSTX_TRY(m_starts->UpdateLimitIndices(iL, false));
    wdFBKF f{int16_t(iL), 0};
    OSTX_TRY(m_starts->InsertAt(iF, start, &f));
    OSTX_TRY(m_ends->InsertAt(iL, end, nullptr));
    // The name takes the start's index, the pairing that every lookup by index relies on.
    OSTX_TRY(m_names->InsertName(iF, name, true));
    OSTX_TRY(m_starts->AddInsertChange(iF, start, &f));
    return m_ends->AddInsertChange(iL, end, nullptr);
}

ResultCode DBkmkMgr::RemoveBookmark(unsigned index) {
    if (index >= GetCount())
        return kErrPlexIndex;
    wdFBKF f{};
    unsigned s = 0, e = 0;
    // Read before any renumbering: UpdateLimitIndices also lowers this start's own ibkl, while the
    // logged deletion needs the original value.
    OSTX_TRY(m_starts->GetPointByIndex(index, &s, &f));
    if (f.ibkl < 0 || unsigned(f.ibkl) >= m_ends->GetCount())
        return kErrPlexIndex;
    const unsigned ibkl = unsigned(f.ibkl);
    OSTX_TRY(m_ends->GetPointByIndex(ibkl, &e, nullptr));
    OSTX_TRY(m_starts->UpdateLimitIndices(ibkl, true));
    OSTX_TRY(m_starts->DeleteAt(index));
    OSTX_TRY(m_starts->AddDeleteChange(index, s, &f));
    m_starts->DeleteTrackedOffset(index);
    // An emptied plex is cleared; AddBookmark creates it again when it finds no CPs.
    if (m_starts->GetCount() == 0)
        OSTX_TRY(m_starts->Clear());
    OSTX_TRY(m_ends->DeleteAt(ibkl));
    OSTX_TRY(m_ends->AddDeleteChange(ibkl, e, nullptr));
    m_ends->DeleteTrackedOffset(ibkl);
    if (m_ends->GetCount() == 0)
        OSTX_TRY(m_ends->Clear());
    OSTX_TRY(m_names->RemoveEntry(index, true));
    if (m_names->GetCount() == 0)
        OSTX_TRY(m_names->Clear());
    return kResultOk;
}

ResultCode DBkmkMgr::RenameBookmark(unsigned index, const VString& name) {
    if (index >= GetCount() || index >= m_names->GetCount())
        return kErrPlexIndex;
    // Removing and reinserting at the same index keeps the name paired with its start, so the
    // bookmark's range is untouched.
    OSTX_TRY(m_names->RemoveEntry(index, true));
    return m_names->InsertName(index, name, true);
}

ResultCode DBkmkMgr::AddText(unsigned cp, int count) {
    if (!m_starts)
        return kResultOk;
    // For a bookmark 5 to 10, inserting 3 characters at 5 gives 5 to 13, while inserting them at
    // 10 leaves 5 to 10.
    OSTX_TRY(m_starts->AddText(cp, count));
    return m_ends->AddText(cp, count);
}

ResultCode DBkmkMgr::AtStoryStart(unsigned cp, bool* atStart) {
    *atStart = false;
    if (!m_domains)
        return kResultOk;
    const DomainType domain = m_domains->GetDomain(cp);
    // A domain starts where the previous one ends. The main text has no predecessor and starts at
    // 0.
    const unsigned domainStart =
        domain == kDomainMain ? 0 : m_domains->GetNextDomainOffset(DomainType(domain - 1));
    if (cp == domainStart) {
        *atStart = true;
        return kResultOk;
    }
    if ((domain == kDomainTextBoxes || domain == kDomainHeaderTextBoxes) && m_helper &&
        cp > domainStart) {
        // The helper works with CPs relative to the domain. If the lookup fails, the answer stays
        // false.
        const unsigned domainCp = cp - domainStart;
        unsigned storyStart = 0;
        if (m_helper->GetTextboxRangeByOffset(domain, domainCp, &storyStart, nullptr) == kResultOk)
            *atStart = storyStart == domainCp;
    }
    return kResultOk;
}

ResultCode DBkmkMgr::ClearAll() {
    OSTX_TRY(m_starts->Clear());
    OSTX_TRY(m_ends->Clear());
    return m_names->Clear();
}

ResultCode DBkmkMgr::RemoveText(unsigned start, unsigned end) {
    if (GetCount() == 0 || end <= start)
        return kResultOk;
    std::vector<unsigned> removed;
    std::vector<unsigned> removedEnds;
    try {
        // Only starts from start to end matter here; a bookmark that starts earlier always
        // survives, though its end may move.
        for (unsigned i = m_starts->FirstAtOrAfter(start); i < GetCount(); ++i) {
            const unsigned cp = m_starts->CpAt(i);
            if (cp > end)
                break;
            unsigned s = 0, e = 0;
            wdFBKF f{};
            OSTX_TRY(m_starts->GetPointByIndex(i, &s, &f));
            if (f.ibkl < 0 || unsigned(f.ibkl) >= m_ends->GetCount())
                return kErrPlexIndex;
            OSTX_TRY(m_ends->GetPointByIndex(unsigned(f.ibkl), &e, nullptr));
            // For a removal of 10 to 20, bookmarks 12 to 18 and 10 to 20 go, while 12 to 25 stays
            // and later becomes 10 to 15. An empty bookmark goes at 15, stays at 20, and at 10
            // goes only if a story starts there.
            bool goes = false;
            if (s != e)
                goes = e <= end;
            else if (s > start && s < end)
                goes = true;
            else if (s == start)
                OSTX_TRY(AtStoryStart(start, &goes));
            if (goes) {
                removed.push_back(i);
                removedEnds.push_back(unsigned(f.ibkl));
            }
        }
        // Sorted by themselves for the binary search below, so removedEnds[k] no longer need
        // belong to removed[k].
        std::sort(removedEnds.begin(), removedEnds.end());
    } catch (const std::bad_alloc&) {
        return kErrWordStoreNoMemory;
    }
    if (!removed.empty()) {
        // The remaining starts name their ends by index: count the removed ends before them.
        for (unsigned i = 0, r = 0; i < GetCount(); ++i) {
            if (r < removed.size() && removed[r] == i) {
                ++r;
                continue;
            }
            wdFBKF old{};
            unsigned cp = 0;
            OSTX_TRY(m_starts->GetPointByIndex(i, &cp, &old));
            // A surviving start's own end is not in the list, so this counts the removed ends
            // before it: with 1 and 3 removed, ibkl 4 becomes 2 and ibkl 2 becomes 1.
            const auto before = std::upper_bound(removedEnds.begin(), removedEnds.end(),
                                                 unsigned(std::max<int16_t>(old.ibkl, 0))) -
                                removedEnds.begin();
            if (before == 0)
                continue;
            wdFBKF now = old;
            now.ibkl = int16_t(old.ibkl - before);
            OSTX_TRY(m_starts->SetPointByIndex(i, nullptr, &now));
            // Logged under the index the start has before any deletion, which is why this loop
            // completes first.
            OSTX_TRY(m_starts->AddDataChange(i, &old, &now, false));
        }
        // Both lists ascend, so walking back keeps the smaller indexes valid. One pass may delete
        // the start of one bookmark and the end of another; only the complete loop leaves them
        // matched.
        for (size_t k = removed.size(); k > 0; --k) {
            const unsigned index = removed[k - 1];
            const unsigned ibkl = removedEnds[k - 1];
            unsigned s = 0, e = 0;
            wdFBKF f{};
            OSTX_TRY(m_starts->GetPointByIndex(index, &s, &f));
            OSTX_TRY(m_ends->GetPointByIndex(ibkl, &e, nullptr));
            OSTX_TRY(m_starts->DeleteAt(index));
            OSTX_TRY(m_starts->AddDeleteChange(index, s, &f));
            m_starts->DeleteTrackedOffset(index);
            OSTX_TRY(m_ends->DeleteAt(ibkl));
            OSTX_TRY(m_ends->AddDeleteChange(ibkl, e, nullptr));
            m_ends->DeleteTrackedOffset(ibkl);
            OSTX_TRY(m_names->RemoveEntry(index, true));
        }
    }
    if (GetCount() == 0)
        return ClearAll();
    // Comes last because the choice above compares CPs from before the removal; collapsed points
    // would make partly covered bookmarks look empty.
    OSTX_TRY(m_starts->RemoveText(start, end));
    return m_ends->RemoveText(start, end);
}

ResultCode DBkmkMgr::UnLoad(bool deleteFiles) {
    return ForEach([&](DDataObject* o) { return o->UnLoad(deleteFiles); });
}
ResultCode DBkmkMgr::Flush() {
    return ForEach([](DDataObject* o) { return o->Flush(); });
}
ResultCode DBkmkMgr::CheckData() {
    return ForEach([](DDataObject* o) { return o->CheckData(); });
}
ResultCode DBkmkMgr::StartChange() {
    return ForEach([](DDataObject* o) { return o->StartChange(); });
}
ResultCode DBkmkMgr::EndChange() {
    return ForEach([](DDataObject* o) { return o->EndChange(); });
}
// The parts are undone one after another, so the links between them hold again only once all three
// have succeeded. The same goes for Redo.
ResultCode DBkmkMgr::Undo() {
    return ForEach([](DDataObject* o) { return o->Undo(); });
}
ResultCode DBkmkMgr::Redo() {
    return ForEach([](DDataObject* o) { return o->Redo(); });
}
ResultCode DBkmkMgr::FlushChangeFile() {
    return ForEach([](DDataObject* o) { return o->FlushChangeFile(); });
}
ResultCode DBkmkMgr::ResetChangeFile() {
    return ForEach([](DDataObject* o) { return o->ResetChangeFile(); });
}
ResultCode DBkmkMgr::TruncateChangeFile() {
    return ForEach([](DDataObject* o) { return o->TruncateChangeFile(); });
}
ResultCode DBkmkMgr::ShiftDataPosition(unsigned position, int delta,
                                       const IZuvShiftStream* stream) {
    return ForEach([&](DDataObject* o) { return o->ShiftDataPosition(position, delta, stream); });
}
