/*
 * Finds, resizes, splits and merges adjoining text ranges kept as one more CP than records, so
 * that CP i + 1 ends range i and starts the next. A text edit goes through AddText or RemoveText
 * to FindHolding, which picks the range, and then to StoreShift, which moves the CPs behind it as
 * one pending delta. Splits and merges insert or remove a CP together with the record before it.
 * The bounds of the last range read are cached, so code that changes entries has to clear or
 * correct that cache.
 */
#include "wordproc/store/range-plex.h"

#include <cstring>

namespace {
constexpr unsigned kRangeIndexFromCp = 0x7FFF7FFF;
} // namespace

ResultCode DRangePlex::Load(DataLoadParams* params, unsigned structure) {
    ClearCache();
    m_cacheEnabled = true;
    m_frontIndex = kUnset;
    m_backIndex = kUnset;
    m_dataCursor = 0;
    return DPlex::Load(params, structure);
}

bool DRangePlex::FindHolding(unsigned cp, unsigned* index) const {
    if (m_count == 0)
        return false;
    if (cp == Cp(m_count)) {
        *index = m_count - 1;
        return true;
    }
    // The last CP at or before `cp`: ranges are in CP order, so a binary search finds the same
    // range as a scan would.
    unsigned lo = 0;
    // The search covers m_count + 1 CPs and ends on the first one above `cp`. With CPs 0, 5, 5, 9
    // and `cp` 5, lo ends at 3 and the index is 2, so the empty range is passed over.
    unsigned hi = m_count + 1;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (Cp(mid) <= cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0 || lo > m_count)
        return false;
    *index = lo - 1;
    return cp < Cp(lo);
}

// A cache hit needs `cp` strictly before the cached end, so the final CP goes on to FindHolding,
// which gives it to the last range. Neither path moves the reading cursors.
ResultCode DRangePlex::GetRangeIndex(unsigned cp, unsigned* index) {
    if (m_cacheIndex != kUnset && m_cacheStart != kUnset && m_cacheEnd != kUnset &&
        m_cacheStart <= cp && cp < m_cacheEnd) {
        *index = m_cacheIndex;
        return kResultOk;
    }
    unsigned i = 0;
    if (!FindHolding(cp, &i))
        return kErrPlexIndex;
    *index = i;
    return kResultOk;
}

void DRangePlex::AdjustEntryByShift(unsigned index, unsigned* start, unsigned* end) const {
    if (m_shiftIndex == kUnset)
        return;
    // The range just before the shift keeps its start while its end moves: with m_shiftIndex 3 and
    // delta 2, range 2 grows by 2 and range 3 moves whole. A negative delta works through unsigned
    // wraparound.
    if (start && index >= m_shiftIndex)
        *start += static_cast<unsigned>(m_shiftDelta);
    if (end && index + 1 >= m_shiftIndex)
        *end += static_cast<unsigned>(m_shiftDelta);
}

ResultCode DRangePlex::GetRangeByIndex(unsigned index, unsigned* start, unsigned* end,
                                       void* record) {
    if (index >= m_count)
        return kErrPlexIndex;
    if (m_cacheIndex != index)
        ClearCache();
    m_cacheIndex = index;
    m_cacheStart = Cp(index);
    m_cacheEnd = Cp(index + 1);
    if (start)
        *start = m_cacheStart;
    if (end)
        *end = m_cacheEnd;
    ReadRecord(index, record);
    // Both range cursors are placed here, so GetRangeFront goes on with index + 1 and GetRangeBack
    // with index - 1. The data cursor stays where it was.
    m_frontIndex = index;
    m_backIndex = index;
    if (!m_cacheEnabled)
        ClearCache();
    return kResultOk;
}

ResultCode DRangePlex::SetRangeByIndex(unsigned index, unsigned* start, unsigned* end,
                                       void* record) {
    if (index >= m_count)
        return kErrPlexIndex;
    // Writing a bound resizes the neighbour too, because CP `index` also ends the range before and
    // CP index + 1 starts the range after.
    if (start)
        WriteCp(index, *start);
    if (end)
        WriteCp(index + 1, *end);
    if (record)
        WriteRecord(index, record);
    ClearCache();
    return kResultOk;
}

ResultCode DRangePlex::GetRangeByOffset(unsigned cp, unsigned* start, unsigned* end, void* record) {
    unsigned index = 0;
    OSTX_TRY(GetRangeIndex(cp, &index));
    return GetRangeByIndex(index, start, end, record);
}

ResultCode DRangePlex::SetRangeByOffset(unsigned cp, unsigned* start, unsigned* end, void* record) {
    unsigned index = 0;
    OSTX_TRY(GetRangeIndex(cp, &index));
    return SetRangeByIndex(index, start, end, record);
}

ResultCode DRangePlex::GetRangeFront(unsigned* start, unsigned* end) {
    const unsigned index = m_frontIndex == kUnset ? 0 : m_frontIndex + 1;
    if (index >= m_count)
        return kErrPlexIndex;
    m_frontIndex = index;
    m_cacheIndex = index;
    m_cacheStart = Cp(index);
    m_cacheEnd = Cp(index + 1);
    if (start)
        *start = m_cacheStart;
    if (end)
        *end = m_cacheEnd;
    return kResultOk;
}

ResultCode DRangePlex::GetRangeBack(unsigned* start, unsigned* end) {
    if (m_backIndex == kUnset || m_backIndex == 0 || m_backIndex > m_count)
        return kErrPlexIndex;
    const unsigned index = m_backIndex - 1;
    m_backIndex = index;
    m_cacheIndex = index;
    m_cacheStart = Cp(index);
    m_cacheEnd = Cp(index + 1);
    if (start)
        *start = m_cacheStart;
    if (end)
        *end = m_cacheEnd;
    return kResultOk;
}

ResultCode DRangePlex::GetDataFront(void* record) {
    if (m_dataCursor >= m_count)
        return kErrPlexIndex;
    ReadRecord(m_dataCursor++, record);
    return kResultOk;
}

// The cursor moves only after the read, and after record 0 it becomes kUnset rather than 0.
ResultCode DRangePlex::GetDataBack(void* record) {
    if (m_dataCursor >= m_count)
        return kErrPlexIndex;
    ReadRecord(m_dataCursor, record);
    // The cursor stays on record 0 once it is reached; a further call reads it again.
    if (m_dataCursor > 0)
        --m_dataCursor;
    else
        m_dataCursor = kUnset;
    return kResultOk;
}

ResultCode DRangePlex::EditRangeData(unsigned index, unsigned cp, void* record, bool afterShift) {
    if (index == kRangeIndexFromCp && cp == kRangeIndexFromCp)
        return kResultOk;
    if (index == kRangeIndexFromCp)
        OSTX_TRY(GetRangeIndex(cp, &index));
    if (index >= m_count)
        return kErrPlexIndex;
    uint8_t old[kMaxRecordSize] = {};
    ReadRecord(index, old);
    // An equal record returns before AddDataChange, so an edit without effect records nothing.
    if (!record || std::memcmp(old, record, m_memSize) == 0)
        return kResultOk;
    WriteRecord(index, record);
    ClearCache();
    return AddDataChange(index, old, record, afterShift);
}

// With CPs 0, 10 and `cp` 4, CP 4 goes in at index 1 with a copy of record 0 before it, giving 0,
// 4, 10 and two equal records.
ResultCode DRangePlex::CreateNewRange(unsigned cp) {
    ApplyShiftNow();
    unsigned index = 0;
    ResultCode rc = GetRangeIndex(cp, &index);
    if (rc == kResultOk) {
        uint8_t record[kMaxRecordSize] = {};
        ReadRecord(index, record);
        InsertEntry(index + 1, cp, index, record);
        rc = AddInsertChange(index + 1, cp, record);
    }
    ClearCache();
    return rc;
}

ResultCode DRangePlex::StoreShift(unsigned index, int delta) {
    StoreShiftAtCp(index + 1, delta);
    return kResultOk;
}

ResultCode DRangePlex::AddText(unsigned cp, int count) {
    if (m_count == 0 || count == 0)
        return kResultOk;
    unsigned index = 0;
    if (!FindHolding(cp, &index))
        return cp > Cp(m_count) ? kResultOk : kErrPlexIndex;
    // This is tested against the bounds from before the shift. The shift begins at the end of
    // range `index`, so the cached start stays valid and only the end must follow: with CPs 0, 5,
    // 9, adding 2 at CP 5 gives 0, 5, 11, and a cached range 1 becomes 5 to 11.
    const bool keep =
        m_cacheIndex == index && m_cacheStart != kUnset && m_cacheStart <= cp && cp <= m_cacheEnd;
    OSTX_TRY(StoreShift(index, count));
    if (keep)
        m_cacheEnd += static_cast<unsigned>(count);
    else
        ClearCache();
    return kResultOk;
}

ResultCode DRangePlex::RemoveText(unsigned cp, unsigned end) {
    ResultCode rc = kResultOk;
    if (m_count == 0 || end <= cp)
        return kResultOk;
    const unsigned last = Cp(m_count);
    if (cp >= last)
        return kResultOk;
    // Text past the final CP belongs to no range: only what lies inside moves.
    if (end > last)
        end = last;
    unsigned i0 = 0;
    unsigned i1 = 0;
    if (!FindHolding(cp, &i0) || !FindHolding(end, &i1)) {
        ClearCache();
        return kErrPlexIndex;
    }
    const unsigned before = m_count;
    // Removing 3 to 10 from CPs 0, 5, 9, 12 gives i0 = 0 and i1 = 2: CP 9 goes with record 1, then
    // CP 5 with record 0. That leaves 0, 12 with the old record 2, and the shift of -7 makes it 0,
    // 5. Going downwards keeps the lower indices valid, and CP and record are read first because
    // DeleteAt removes them.
    for (unsigned f = i1; rc == kResultOk && f > i0; --f) {
        uint8_t record[kMaxRecordSize] = {};
        const unsigned at = Cp(f);
        ReadRecord(f - 1, record);
        // Through the virtual DeleteAt: sections queue their headers' deletion.
        rc = DeleteAt(f);
        if (rc == kResultOk)
            rc = AddDeleteChange(f, at, record);
    }
    if (rc == kResultOk) {
        if (m_count < before && m_count <= m_minCount)
            rc = Clear();
        else
            rc = StoreShift(i0, static_cast<int>(cp - end));
    }
    ClearCache();
    return rc;
}

ResultCode DRangePlex::InsertAt(unsigned index, unsigned cp, void* record) {
    if (index == 0 || index > m_count)
        return kErrPlexIndex;
    InsertEntry(index, cp, index - 1, record);
    ClearCache();
    return kResultOk;
}

ResultCode DRangePlex::DeleteAt(unsigned index) {
    // The first and the final CP cannot be removed: a merge needs a range on both sides of the CP.
    if (index == 0 || index >= m_count)
        return kErrPlexIndex;
    RemoveEntry(index, index - 1);
    ClearCache();
    return kResultOk;
}

ResultCode DRangePlex::UndoInsert(unsigned index, unsigned cp) {
    if (index == kUnset) {
        // The last CP inside the array that equals `cp`: of an empty range split off before
        // a range starting at the same CP, the later CP is the inserted one.
        unsigned lo = 1;
        // The final CP is left out of the search, since DeleteAt refuses it. With CPs 0, 5, 5, 9
        // and `cp` 5, lo ends at 3 and CP 2 is removed.
        unsigned hi = m_count;
        while (lo < hi) {
            const unsigned mid = lo + (hi - lo) / 2;
            if (Cp(mid) <= cp)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo >= 2 && Cp(lo - 1) == cp)
            index = lo - 1;
        if (index == kUnset)
            return kErrPlexIndex;
    }
    OSTX_TRY(DeleteAt(index));
    if (m_count <= m_minCount)
        return Clear();
    return kResultOk;
}

ResultCode DRangePlex::UndoDelete(unsigned index, unsigned cp, void* record) {
    // A plex without CPs is brought back by UnClear, and the entry then goes in at index 1
    // whatever index was passed. Otherwise kUnset places it right after the start of the range
    // holding `cp`.
    if (!HasCps()) {
        OSTX_TRY(UnClear());
        index = 1;
    } else if (index == kUnset) {
        unsigned holding = 0;
        if (!FindHolding(cp, &holding))
            return kErrPlexIndex;
        index = holding + 1;
    }
    if (index == 0 || index > m_count)
        return kErrPlexIndex;
    InsertEntry(index, cp, index - 1, record);
    ClearCache();
    return kResultOk;
}

ResultCode DRangePlex::UndoShift(unsigned cp, int delta) {
    if (m_count == 0)
        return kResultOk;
    unsigned index = 0;
    if (!FindHolding(cp, &index))
        return cp > Cp(m_count) ? kResultOk : kErrPlexIndex;
    OSTX_TRY(StoreShift(index, delta));
    // AddText leaves its shift pending, whereas here it is applied at once.
    ApplyShiftNow();
    ClearCache();
    return kResultOk;
}

ResultCode DRangePlex::UndoData(unsigned index, void* record) {
    if (index >= m_count)
        return kErrPlexIndex;
    WriteRecord(index, record);
    ClearCache();
    return kResultOk;
}

ResultCode DRangePlex::UndoOffset(unsigned index, unsigned cp) {
    if (index > m_count || !HasCps())
        return kErrPlexIndex;
    WriteCp(index, cp);
    ClearCache();
    return kResultOk;
}

ResultCode DRangePlex::AppendRawData(unsigned count, const unsigned* cps, const void* records) {
    const ResultCode rc = DPlex::AppendRawData(count, cps, records);
    ClearCache();
    return rc;
}

ResultCode DRangePlex::CheckData() {
    ResultCode rc = kResultOk;
    switch (m_structure) {
    case IFib::kPlcfSpl:
    case IFib::kPlcfGram:
        if (HasCps() && (m_count == 0 || Cp(0) == Cp(1)))
            rc = Clear();
        break;
    case IFib::kPlcffndTxt:
    case IFib::kPlcfandTxt:
    case IFib::kPlcfendTxt:
        // For example, CPs 0, 8, 20 become 0, 8, 11.
        if (m_count > 0 && Cp(m_count) != Cp(m_count - 1) + 3)
            WriteCp(m_count, Cp(m_count - 1) + 3);
        break;
    default:
        break;
    }
    ClearCache();
    return rc;
}

ResultCode DRangePlex::Undo() {
    // The cache stays off while the changes are replayed, and it is switched on again even when
    // the replay fails.
    DisableCache();
    const ResultCode rc = DPlex::Undo();
    EnableCache();
    return rc;
}

ResultCode DRangePlex::Redo() {
    DisableCache();
    const ResultCode rc = DPlex::Redo();
    EnableCache();
    return rc;
}
