// The paragraph cache's bounds, list starts and edits.
#include "wordproc/store/paragraph-cache.h"

#include "wordproc/store/domain-manager.h"

#include <algorithm>

namespace {
/// The index argument that asks for the range holding a CP.
constexpr unsigned kIndexFromCp = 0x7FFF7FFF;
} // namespace

unsigned DLvc::ReportedEnd(unsigned index) const {
    const unsigned end = Cp(index + 1);
    if (index + 1 == m_count && m_structure == IFib::kParaListCache && end >= 2)
        return end - 2;
    return end;
}

ResultCode DLvc::GetRangeByIndex(unsigned index, unsigned* start, unsigned* end, void* record) {
    OSTX_TRY(DRangePlex::GetRangeByIndex(index, start, nullptr, record));
    if (end)
        *end = ReportedEnd(index);
    return kResultOk;
}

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

ResultCode DLvc::SetNewListStart(uint32_t lsid, unsigned index, bool record, bool afterShift) {
    for (unsigned i = index; i < m_count; ++i) {
        LvcEntry e = Entry(i);
        if (!e.InList() || e.lsid != lsid)
            continue;
        if (e.ListStart())
            break;
        const LvcEntry old = e;
        e.flags |= LvcEntry::kListStart;
        WriteRecord(i, &e);
        ClearCache();
        if (record)
            OSTX_TRY(AddDataChange(i, &old, &e, afterShift));
        break;
    }
    ClearCache();
    return kResultOk;
}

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

ResultCode DLvc::EditRangeData(unsigned index, unsigned cp, void* record, bool afterShift) {
    if (index == kIndexFromCp && cp == kIndexFromCp)
        return kResultOk;
    if (index == kIndexFromCp)
        OSTX_TRY(GetRangeIndex(cp, &index));
    if (index >= m_count || !record)
        return kErrPlexIndex;
    const LvcEntry old = Entry(index);
    const LvcEntry* now = static_cast<const LvcEntry*>(record);
    if (old.ilfo != now->ilfo) {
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
    const LvcEntry old = Entry(index);
    OSTX_TRY(DRangePlex::CreateNewRange(cp));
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

ResultCode DLvc::RemoveText(unsigned cp, unsigned end) {
    if (m_count == 0 || end <= cp)
        return DRangePlex::RemoveText(cp, end);
    ApplyShiftNow();
    const unsigned last = Cp(m_count);
    unsigned i0 = 0;
    unsigned i1 = 0;
    if (cp < last && GetRangeIndex(cp, &i0) == kResultOk &&
        GetRangeIndex(std::min(end, last), &i1) == kResultOk) {
        // The ranges i0 .. i1 - 1 go; a list start among them hands its flag on first.
        for (unsigned f = i0; f < i1; ++f) {
            const LvcEntry e = Entry(f);
            if (e.InList() && e.ListStart())
                OSTX_TRY(SetNewListStart(e.lsid, i1, true, false));
        }
    }
    return DRangePlex::RemoveText(cp, end);
}

// ---- The change report ----

DataChange* DLvc::LastChange() const {
    if (!m_dataChange || !m_domains)
        return nullptr;
    DataChange* change = nullptr;
    if (m_dataChange->GetLastDataChangeForDomain(m_domains->GetCurrentDomain(), &change) !=
        kResultOk)
        return nullptr;
    return change;
}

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

ResultCode DLvc::DeleteAt(unsigned index) {
    if (DataChange* change = LastChange();
        change && index >= 1 && index - 1 < m_count && Entry(index - 1).InList())
        change->flags |= DataChange::kListCacheChanged;
    return DRangePlex::DeleteAt(index);
}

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
