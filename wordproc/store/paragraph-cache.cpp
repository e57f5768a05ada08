// The paragraph cache's bounds, list starts and edits.
#include "wordproc/store/paragraph-cache.h"

#include "core/stream.h"
#include "core/vfile.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/working-file.h"

#include <memory>
#include <new>

#include <algorithm>

namespace {
/// The index argument that asks for the range holding a CP.
constexpr unsigned kCacheIndexFromCp = 0x7FFF7FFF;
} // namespace

// The last range of a kParaListCache structure is reported 2 CPs short of its stored end: a stored
// 102 is given as 100. Ends below 2 are left alone so that the subtraction cannot wrap.
unsigned DLvc::ReportedEnd(unsigned index) const {
    const unsigned end = Cp(index + 1);
    if (index + 1 == m_count && m_structure == IFib::kParaListCache && end >= 2)
        return end - 2;
    return end;
}

ResultCode DLvc::GetRangeByIndex(unsigned index, unsigned* start, unsigned* end, void* record) {
    // The base call checks the index and fills the rest; the end is left out there because its
    // stored value may need ReportedEnd's correction.
    OSTX_TRY(DRangePlex::GetRangeByIndex(index, start, nullptr, record));
    if (end)
        *end = ReportedEnd(index);
    return kResultOk;
}

// Turns CP limits into the first and last range a search may reach. `upper` is exclusive, hence
// the lookup of upper - 1: with ranges starting at 0, 10 and 20, limits 10 and 20 give range 1 for
// both. Equal limits are taken as the one range holding `lower`, not the range before it. The
// cache must not be empty, or m_count - 1 wraps.
ResultCode DLvc::Limits(unsigned lower, unsigned upper, unsigned* low, unsigned* high) {
    *low = 0;
    *high = m_count - 1;
    if (lower != kNoLimit)
        OSTX_TRY(GetRangeIndex(lower, low));
    if (upper != kNoLimit) {
        if (upper == lower)
            *high = *low;
        else if (upper > 0)
            OSTX_TRY(GetRangeIndex(upper - 1, high));
    }
    return kResultOk;
}

// Grows from the paragraph at `cp` over neighbours at least `depth` deep, so nested tables are
// included: with depths 0, 1, 2, 1, 0, starting at range 1 with depth 1 gives ranges 1 to 3. The
// starting paragraph's own depth is not tested, so the caller must pass a depth that it has.
ResultCode DLvc::GetTableBounds(unsigned cp, unsigned depth, unsigned lower, unsigned upper,
                                unsigned* start, unsigned* end) {
    if (m_count == 0)
        return kErrPlexIndex;
    unsigned at = 0;
    unsigned low = 0;
    unsigned high = 0;
    OSTX_TRY(GetRangeIndex(cp, &at));
    OSTX_TRY(Limits(lower, upper, &low, &high));
    unsigned first = at;
    while (first > low && Entry(first - 1).depth >= depth)
        --first;
    unsigned last = at;
    while (last < high && Entry(last + 1).depth >= depth)
        ++last;
    if (start)
        *start = Cp(first);
    if (end)
        *end = ReportedEnd(last);
    return kResultOk;
}

// Unlike GetTableBounds, stops at any change of depth, deeper or shallower: with depths 0, 1, 2,
// 1, 0, starting at range 1 gives range 1 alone.
ResultCode DLvc::GetTextBounds(unsigned cp, unsigned lower, unsigned upper, unsigned* start,
                               unsigned* end) {
    if (m_count == 0)
        return kErrPlexIndex;
    unsigned at = 0;
    unsigned low = 0;
    unsigned high = 0;
    OSTX_TRY(GetRangeIndex(cp, &at));
    OSTX_TRY(Limits(lower, upper, &low, &high));
    const uint8_t depth = Entry(at).depth;
    unsigned first = at;
    while (first > low && Entry(first - 1).depth == depth)
        --first;
    unsigned last = at;
    while (last < high && Entry(last + 1).depth == depth)
        ++last;
    if (start)
        *start = Cp(first);
    if (end)
        *end = ReportedEnd(last);
    return kResultOk;
}

// A row begins after the previous row end of the same depth, or where the depth falls below it,
// and runs through its own row-end paragraph. Row ends of nested tables are deeper and are passed
// over. The row must hold its row-end paragraph, since the forward walk stops only there or at the
// last range.
ResultCode DLvc::GetRowBounds(unsigned cp, unsigned depth, unsigned* start, unsigned* end) {
    if (m_count == 0)
        return kErrPlexIndex;
    unsigned at = 0;
    OSTX_TRY(GetRangeIndex(cp, &at));
    unsigned first = at;
    while (first > 0) {
        const LvcEntry e = Entry(first - 1);
        if (e.depth < depth || (e.depth == depth && (e.flags & LvcEntry::kRowEnd)))
            break;
        --first;
    }
    unsigned last = at;
    while (last + 1 < m_count) {
        // The paragraph at hand is tested before moving on, so a `cp` on the row end stays in its
        // own row.
        const LvcEntry e = Entry(last);
        if (e.depth == depth && (e.flags & LvcEntry::kRowEnd))
            break;
        ++last;
    }
    if (start)
        *start = Cp(first);
    if (end)
        *end = ReportedEnd(last);
    return kResultOk;
}

ResultCode DLvc::SearchBackwardForListStart(uint32_t lsid, unsigned index, bool startsOnly,
                                            unsigned* found) {
    *found = kNotFound;
    if (m_count == 0)
        return kResultOk;
    // Counting from one above lets the unsigned loop test range 0 and still end. An index past the
    // cache starts at the last range.
    for (unsigned i = std::min(index, m_count - 1) + 1; i-- > 0;) {
        const LvcEntry e = Entry(i);
        if (e.InList() && e.lsid == lsid && (!startsOnly || e.ListStart())) {
            *found = i;
            break;
        }
    }
    return kResultOk;
}

ResultCode DLvc::SearchForwardForListStart(uint32_t lsid, unsigned index, unsigned* found) {
    *found = kNotFound;
    for (unsigned i = index; i < m_count; ++i) {
        const LvcEntry e = Entry(i);
        if (e.InList() && e.lsid == lsid && e.ListStart()) {
            *found = i;
            break;
        }
    }
    return kResultOk;
}

// Hands the list start on to the first paragraph of the list at or after `index`. If that one is
// already a start, or there is none, nothing changes. `indexBase` is subtracted from the recorded
// index only; the record itself is written at its present place.
ResultCode DLvc::SetNewListStart(uint32_t lsid, unsigned index, bool record, bool afterShift,
                                 unsigned indexBase) {
    for (unsigned i = index; i < m_count; ++i) {
        LvcEntry e = Entry(i);
        if (!e.InList() || e.lsid != lsid)
            continue;
        if (e.ListStart())
            break;
        const LvcEntry old = e;
        e.flags |= LvcEntry::kListStart;
        WriteRecord(i, &e);
        // Cleared here as well as at the end, because a failing AddDataChange returns early.
        ClearCache();
        if (record)
            OSTX_TRY(AddDataChange(i - indexBase, &old, &e, afterShift));
        break;
    }
    ClearCache();
    return kResultOk;
}

// Gives the ilfos in ascending order without duplicates, leaving out 0: paragraphs with 3, 3, 0,
// 1, 3 give 1, 3. Remembering the previous ilfo merely saves the search for neighbours in the same
// list.
ResultCode DLvc::CountUniqueLfoEntries(std::vector<uint16_t>* ilfos) {
    ilfos->clear();
    uint16_t previous = 0;
    for (unsigned i = 0; i < m_count; ++i) {
        const uint16_t ilfo = Entry(i).ilfo;
        if (ilfo != 0 && ilfo != previous) {
            const auto at = std::lower_bound(ilfos->begin(), ilfos->end(), ilfo);
            if (at == ilfos->end() || *at != ilfo)
                ilfos->insert(at, ilfo);
        }
        previous = ilfo;
    }
    return kResultOk;
}

// Besides writing the record, keeps one start per list when a paragraph changes its ilfo: a start
// that leaves passes the mark on, and a start that arrives takes it from the next one. Edits that
// keep the ilfo go straight to the range plex.
ResultCode DLvc::EditRangeData(unsigned index, unsigned cp, void* record, bool afterShift) {
    if (index == kCacheIndexFromCp && cp == kCacheIndexFromCp)
        return kResultOk;
    if (index == kCacheIndexFromCp)
        OSTX_TRY(GetRangeIndex(cp, &index));
    if (index >= m_count || !record)
        return kErrPlexIndex;
    const LvcEntry old = Entry(index);
    const LvcEntry* now = static_cast<const LvcEntry*>(record);
    if (old.ilfo != now->ilfo) {
        // When both records have the same lsid, this may mark a follower that the next step clears
        // again, leaving this paragraph as the start.
        if (old.InList() && old.ListStart())
            OSTX_TRY(SetNewListStart(old.lsid, index + 1, true, afterShift));
        if (now->InList() && now->ListStart()) {
            unsigned later = kNotFound;
            OSTX_TRY(SearchForwardForListStart(now->lsid, index + 1, &later));
            if (later != kNotFound) {
                LvcEntry e = Entry(later);
                e.flags &= ~LvcEntry::kListStart;
                OSTX_TRY(DRangePlex::EditRangeData(later, 0, &e, afterShift));
            }
        }
    }
    return DRangePlex::EditRangeData(index, 0, record, afterShift);
}

ResultCode DLvc::CreateNewRange(unsigned cp) {
    unsigned index = 0;
    OSTX_TRY(GetRangeIndex(cp, &index));
    // Copied before the split, since both halves are derived from the record as it was.
    const LvcEntry old = Entry(index);
    OSTX_TRY(DRangePlex::CreateNewRange(cp));
    // The list start and section break stay with the first half; otherwise the split would make a
    // second one of each. kModelFlag goes the other way and stays with the second half.
    if (old.flags & (LvcEntry::kListStart | LvcEntry::kSectionBreak)) {
        LvcEntry second = old;
        second.flags &= ~(LvcEntry::kListStart | LvcEntry::kSectionBreak);
        OSTX_TRY(DRangePlex::EditRangeData(index + 1, 0, &second, true));
    }
    if (old.flags & LvcEntry::kModelFlag) {
        LvcEntry first = old;
        first.flags &= ~LvcEntry::kModelFlag;
        OSTX_TRY(DRangePlex::EditRangeData(index, 0, &first, true));
    }
    return kResultOk;
}

// The range holding `end` survives and absorbs what is left of the one holding `cp`. With CPs 0,
// 10, 20, 30, removing [5, 15) drops the first record and the CP 10, and the shift of -10 makes
// the rest 0, 10, 20.
ResultCode DLvc::RemoveText(unsigned cp, unsigned end) {
    if (m_count == 0 || end <= cp)
        return DRangePlex::RemoveText(cp, end);
    // CPs must hold their real values before they are compared, recorded and erased.
    ApplyShiftNow();
    const unsigned last = Cp(m_count);
    if (cp >= last)
        return kResultOk;
    end = std::min(end, last);
    unsigned i0 = 0;
    unsigned i1 = 0;
    if (!FindHolding(cp, &i0) || !FindHolding(end, &i1)) {
        ClearCache();
        return kErrPlexIndex;
    }
    DataChange* change = LastChange();
    const unsigned before = m_count;
    // The ranges i1 - 1 down to i0 go (each with the CP that ends it). Records are written in
    // the order the range plex writes them, so that undo re-inserts from the lowest up; a list
    // start's hand-over is recorded at the index its paragraph has when that record replays
    // (the ranges after the one at hand are still missing then).
    for (unsigned f = i1; f > i0; --f) {
        LvcEntry e = Entry(f - 1);
        bool removed = false;
        // A paragraph inserted as the last step of the open change has its insertion taken back
        // instead of a deletion added.
        OSTX_TRY(RemovePendingInsertChange(Cp(f), &removed));
        // The mark goes to a range from i1 on, as those before it are being removed. With i1 = 5
        // and f = 4, a heir at 7 is recorded as 6. If the insertion was taken back, the hand-over
        // is not recorded either.
        if (e.InList() && e.ListStart())
            OSTX_TRY(SetNewListStart(e.lsid, i1, !removed, false, i1 - f));
        if (change && e.InList())
            change->flags |= DataChange::kListCacheChanged;
        if (!removed)
            OSTX_TRY(AddDeleteChange(f, Cp(f), &e));
    }
    // Deleted only now, because the loop still reads the records and CPs by their old indexes.
    ResultCode rc = DeleteEntries(i0, i1);
    if (rc == kResultOk) {
        // A cache shrunk to its minimum count is emptied. A removal inside one range deletes no
        // entry and only shifts.
        if (m_count < before && m_count <= m_minCount)
            rc = Clear();
        else
            rc = StoreShift(i0, static_cast<int>(cp - end));
    }
    ClearCache();
    return rc;
}

// There is one more CP than there are records, so each record goes with the CP that ends it and
// the start of `first` stays. Deleting [1, 2) from CPs 0, 10, 20, 30 leaves 0, 10, 30.
ResultCode DLvc::DeleteEntries(unsigned first, unsigned last) {
    if (first > last || last > m_count)
        return kErrPlexIndex;
    if (first == last)
        return kResultOk;
    ApplyShiftNow();
    m_cps.erase(m_cps.begin() + first + 1, m_cps.begin() + last + 1);
    m_records.erase(m_records.begin() + size_t(first) * m_cbData,
                    m_records.begin() + size_t(last) * m_cbData);
    m_count -= last - first;
    m_dirty = true;
    ClearCache();
    return kResultOk;
}

// Reads the change file backwards from its end to see whether the latest entry, apart from one
// data change, is the insertion at `cp`, and if so cuts both off. `*removed` stays false when the
// entries do not match, and the file is then left as it was.
ResultCode DLvc::RemovePendingInsertChange(unsigned cp, bool* removed) {
    *removed = false;
    if (!m_changeOpen || m_entriesInChange == 0)
        return kResultOk;
    unsigned at = 0;
    OSTX_TRY(m_changeFile->Tell(&at));
    // An entry has its type byte at both ends. A data change holds an index and two records
    // between them; an insertion holds an optional index, a CP and one record.
    const unsigned dataSize = 4 + 2 * m_cbData + 2;
    const unsigned insertSize = (m_carryIndex ? 4 : 0) + 4 + m_cbData + 2;
    // The entry ending at `end`: its type (both type bytes must agree) and where it starts.
    auto entryBefore = [&](unsigned end, unsigned size, uint8_t* type) -> ResultCode {
        *type = 0xFF;
        // The 8 bytes at m_headerPos are the change's opening marker and must not be read as an
        // entry; 0xFF reports that none was found.
        if (end < m_headerPos + 8 + size)
            return kResultOk;
        uint8_t head = 0, tail = 0;
        OSTX_TRY(m_changeFile->Seek(end - size));
        OSTX_TRY(m_changeFile->ReadUInt8(&head));
        OSTX_TRY(m_changeFile->Seek(end - 1));
        OSTX_TRY(m_changeFile->ReadUInt8(&tail));
        if (head == tail)
            *type = head;
        return kResultOk;
    };
    auto u32At = [&](unsigned position, uint32_t* value) -> ResultCode {
        OSTX_TRY(m_changeFile->Seek(position));
        return m_changeFile->ReadUInt32(value);
    };
    ResultCode rc = kResultOk;
    unsigned cut = at;
    unsigned entries = 0;
    uint8_t type = 0xFF;
    do {
        // A data change of the inserted paragraph or of the one it was split from is stepped
        // over; any other record means the insertion is not the last thing this plex did.
        rc = entryBefore(cut, dataSize, &type);
        if (rc != kResultOk)
            break;
        if ((type == kDataBefore || type == kDataAfter) && entries == 0) {
            uint32_t index = 0;
            rc = u32At(cut - dataSize + 1, &index);
            if (rc != kResultOk)
                break;
            unsigned holding = 0;
            if (!FindHolding(cp, &holding) || (index != holding && index + 1 != holding))
                break;
            cut -= dataSize;
            ++entries;
        }
        // The insertion must belong to the open change too, not just the data change stepped over.
        if (m_entriesInChange < entries + 1)
            break;
        rc = entryBefore(cut, insertSize, &type);
        if (rc != kResultOk || type != kInserted)
            break;
        uint32_t inserted = 0;
        rc = u32At(cut - insertSize + 1 + (m_carryIndex ? 4 : 0), &inserted);
        if (rc != kResultOk || inserted != cp)
            break;
        cut -= insertSize;
        ++entries;
        *removed = true;
    } while (false);
    if (rc != kResultOk || !*removed) {
        // Reading has moved the file position, and the next entry must go where the last one
        // ended. A read error takes precedence over one from this seek.
        const ResultCode seek = m_changeFile->Seek(at);
        return rc != kResultOk ? rc : seek;
    }
    m_entriesInChange -= entries;
    // A change left without entries loses its opening marker too: the next entry writes one.
    if (m_entriesInChange == 0)
        cut = m_headerPos;
    // The seek must come first, since the file is cut at its current position.
    OSTX_TRY(m_changeFile->Seek(cut));
    return TruncateFile(m_changeFile.get());
}

// Takes the cache's region out of the table stream and then zeroes its FIB position and length, so
// a failure on the way returns with the pair still set. With the structure reset, ReportedEnd no
// longer holds back 2 CPs.
ResultCode DLvc::PrepareForUpgrade(DataLoadParams* params, unsigned structure) {
    if (structure != IFib::kParaListCache)
        return kResultOk;
    if (params == nullptr || params->fib == nullptr || params->tableStream == nullptr)
        return kErrBadArgument;
    const auto id = static_cast<IFib::FcLcbDefined>(structure);
    uint32_t fc = 0;
    uint32_t lcb = 0;
    OSTX_TRY(GetCheckedDataRange(params->fib, id, params->tableStream, &fc, &lcb));
    if (lcb != 0) {
        std::unique_ptr<DStreamBuffer> buffer(new (std::nothrow) DStreamBuffer());
        if (!buffer)
            return kErrWordStoreNoMemory;
        OSTX_TRY(buffer->Load(params->tableStream, params->listenerManager, structure, fc, lcb));
        OSTX_TRY(buffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
        OSTX_TRY(buffer->RemoveData(lcb));
        OSTX_TRY(buffer->Flush());
    }
    params->fib->SetDataPos(id, 0);
    params->fib->SetDataLength(id, 0);
    m_structure = IFib::kNoStructure;
    return kResultOk;
}

// ---- The change report ----

DataChange* DLvc::LastChange() const {
    // Null covers a missing report, a missing domain manager and a failed lookup alike; callers
    // then skip the reporting but still make their edit.
    if (!m_dataChange || !m_domains)
        return nullptr;
    DataChange* change = nullptr;
    if (m_dataChange->GetLastDataChangeForDomain(m_domains->GetCurrentDomain(), &change) !=
        kResultOk)
        return nullptr;
    return change;
}

// Here `low` and `high` span table depths, with kUnsetCp as their empty value: 1 to 1 widened by 3
// becomes 1 to 3. `onlySet` leaves an empty span empty.
void DLvc::Widen(DataChange* change, uint8_t depth, bool onlySet) {
    if (change->low == kUnsetCp || change->high == kUnsetCp) {
        if (onlySet)
            return;
        change->low = depth;
        change->high = depth;
        return;
    }
    change->low = std::min<uint32_t>(change->low, depth);
    change->high = std::max<uint32_t>(change->high, depth);
}

ResultCode DLvc::InsertAt(unsigned index, unsigned cp, void* record) {
    // Done first, so that a failed insertion reports nothing.
    OSTX_TRY(DRangePlex::InsertAt(index, cp, record));
    if (DataChange* change = LastChange(); change && record) {
        const auto* e = static_cast<const LvcEntry*>(record);
        if (e->InList())
            change->flags |= DataChange::kListCacheChanged;
        Widen(change, e->depth, false);
    }
    return kResultOk;
}

ResultCode DLvc::SetRangeByIndex(unsigned index, unsigned* start, unsigned* end, void* record) {
    if (index >= m_count)
        return kErrPlexIndex;
    // Read before the write, because a paragraph that leaves a list counts as a list change as
    // much as one that joins.
    const LvcEntry old = Entry(index);
    OSTX_TRY(DRangePlex::SetRangeByIndex(index, start, end, record));
    if (DataChange* change = LastChange(); change && record) {
        const auto* e = static_cast<const LvcEntry*>(record);
        if (old.InList() || e->InList())
            change->flags |= DataChange::kListCacheChanged;
        if (old.depth != e->depth)
            Widen(change, e->depth, true);
    }
    return kResultOk;
}

// `index` is that of the CP ending the range, so its record is at index - 1: DeleteAt(3) looks at
// entry 2. The look must come before the base call deletes it.
ResultCode DLvc::DeleteAt(unsigned index) {
    if (DataChange* change = LastChange();
        change && index >= 1 && index - 1 < m_count && Entry(index - 1).InList())
        change->flags |= DataChange::kListCacheChanged;
    return DRangePlex::DeleteAt(index);
}

// Widens a depth span already set by the depth of the last paragraph in the changed text.
// `postEnd` is exclusive, so 50 looks up CP 49, converted from the domain's CPs to the document's;
// an unset or zero end looks up CP 0.
ResultCode DLvc::AdjustDataChangeForUndo() {
    DataChange* change = LastChange();
    if (!change || (change->low == kUnsetCp && change->high == kUnsetCp) || m_count == 0)
        return kResultOk;
    const uint32_t end = change->postEnd == kUnsetCp ? 0 : change->postEnd;
    uint32_t cp = end == 0 ? 0 : end - 1;
    m_domains->DomainCP2DocumentCP(cp, &cp);
    unsigned index = 0;
    if (GetRangeIndex(cp, &index) != kResultOk)
        return kResultOk; // a CP the cache does not hold widens nothing
    Widen(change, Entry(index).depth, true);
    return kResultOk;
}
