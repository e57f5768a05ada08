/*
 * Keeps a sorted array of positions in step with text edits and reverts such edits entry by entry.
 * Lookups rest on LowerBound, a binary search over the CPs as Cp reads them, pending shift
 * included, so a stored shift need not be applied before searching. AddText and RemoveText turn an
 * edit into deletions and one shift of the tail; the Undo methods restore points, CPs and records
 * from recorded values. The CPs must stay in ascending order, the final one included, because the
 * search depends on it.
 */
#include "wordproc/store/point-plex.h"

// The final CP is searched too, so the result is n + 1 when every CP lies before `cp`; callers
// clamp or test for that. With CPs 3, 8, 8 and final 10, `cp` 8 gives 1, or 3 with `strict`.
unsigned DPointPlex::LowerBound(unsigned cp, bool strict) const {
    unsigned lo = 0;
    unsigned hi = static_cast<unsigned>(m_cps.size());
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (strict ? Cp(mid) <= cp : Cp(mid) < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

ResultCode DPointPlex::GetPointIndex(unsigned cp, bool* found, unsigned* index) {
    bool hit = false;
    unsigned at = 0;
    if (m_count > 0) {
        unsigned lb = LowerBound(cp, false);
        if (lb > m_count)
            lb = m_count;
        if (lb < m_count && Cp(lb) == cp) {
            hit = true;
            at = lb;
        } else {
            // A miss reports the preceding point: with points 3 and 8 and final CP 10, `cp` 5
            // gives index 0 and 9 gives 1. A `cp` before the first point gives 0 as well. From 10
            // on the lookup fails and leaves both outputs untouched.
            at = lb == 0 ? 0 : lb - 1;
            if (at == m_count - 1 && Cp(at) < cp && cp >= Cp(m_count))
                return kErrPlexIndex;
        }
    }
    if (found)
        *found = hit;
    if (index)
        *index = at;
    return kResultOk;
}

ResultCode DPointPlex::GetPointByIndex(unsigned index, unsigned* cp, void* record) {
    if (!HasCps() || index > m_count)
        return kErrPlexIndex;
    if (cp)
        *cp = Cp(index);
    if (record && index < m_count)
        ReadRecord(index, record);
    return kResultOk;
}

// The exact-hit flag is dropped, so a caller that needs a point at `cp` itself has to compare
// `cpOut` with it.
ResultCode DPointPlex::GetPointByOffset(unsigned cp, unsigned* cpOut, void* record) {
    unsigned index = 0;
    OSTX_TRY(GetPointIndex(cp, nullptr, &index));
    return GetPointByIndex(index, cpOut, record);
}

ResultCode DPointPlex::SetPointByIndex(unsigned index, unsigned* cp, void* record) {
    if (!HasCps() || index > m_count)
        return kErrPlexIndex;
    // The new CP is not checked against its neighbours; the caller must keep the order.
    if (cp)
        WriteCp(index, *cp);
    if (record && index < m_count)
        WriteRecord(index, record);
    return kResultOk;
}

ResultCode DPointPlex::SetLastOffset(unsigned cp) {
    if (m_count == 0)
        return kResultOk;
    WriteCp(m_count, cp);
    return kResultOk;
}

ResultCode DPointPlex::StoreShift(unsigned index, int delta) {
    StoreShiftAtCp(index, delta);
    return kResultOk;
}

ResultCode DPointPlex::GetShift(unsigned* index, int* delta) {
    if (index)
        *index = m_shiftIndex;
    if (delta)
        *delta = m_shiftDelta;
    return kResultOk;
}

ResultCode DPointPlex::GetInsertionIndex(unsigned cp, unsigned* index, bool* found) {
    unsigned at = 0;
    bool hit = false;
    if (m_count > 0) {
        at = LowerBound(cp, true);
        if (at > m_count)
            at = m_count;
        hit = at > 0 && Cp(at - 1) == cp;
    }
    if (index)
        *index = at;
    if (found)
        *found = hit;
    return kResultOk;
}

ResultCode DPointPlex::FindNextPointForward(unsigned cp, bool* found, unsigned* index) {
    const unsigned at = m_count == 0 ? 0 : LowerBound(cp, false);
    const bool hit = m_count > 0 && at < m_count;
    if (found)
        *found = hit;
    // A miss also gives index 0, so `found` has to be tested before the index is used.
    if (index)
        *index = hit ? at : 0;
    return kResultOk;
}

ResultCode DPointPlex::FindNextPointBackward(unsigned cp, bool* found, unsigned* index) {
    unsigned at = m_count == 0 ? 0 : LowerBound(cp, false);
    if (at > m_count)
        at = m_count;
    const bool hit = m_count > 0 && at > 0;
    if (found)
        *found = hit;
    if (index)
        *index = hit ? at - 1 : 0;
    return kResultOk;
}

ResultCode DPointPlex::AddText(unsigned cp, int count) {
    if (!HasCps() || count == 0)
        return kResultOk;
    // Text inserted at a point's CP goes before it: the point moves, and so does the final CP.
    const unsigned from = LowerBound(cp, false);
    // An index of n + 1 means the text went in past the final CP and nothing moves. With CPs 3, 8
    // and final 10, 4 characters at 8 give 3, 12 and 14.
    if (from <= m_count)
        StoreShiftAtCp(from, count);
    return kResultOk;
}

ResultCode DPointPlex::RemoveText(unsigned cp, unsigned end) {
    if (!HasCps() || end <= cp)
        return kResultOk;
    const unsigned before = m_count;
    // Points cp .. end - 1 go, from the last one before `end` backwards.
    unsigned i = LowerBound(end, false);
    if (i > m_count)
        i = m_count;
    // Going backwards keeps the lower indexes valid as entries vanish. For points 2, 5, 7 and
    // final CP 12, removing 4 to 8 deletes 7, then 5, and stops at 2 with i = 1.
    while (i > 0) {
        const unsigned index = i - 1;
        const unsigned at = Cp(index);
        if (at < cp)
            break;
        uint8_t record[kMaxRecordSize] = {};
        // The record is copied first because the change entry needs it after DeleteAt has removed
        // it.
        ReadRecord(index, record);
        // Through the virtual DeleteAt: anchors and references queue their stories' deletion.
        OSTX_TRY(DeleteAt(index));
        OSTX_TRY(AddDeleteChange(index, at, record));
        --i;
    }
    // Clearing requires that this call deleted something, so a plex already at its minimum
    // survives an edit that hits no point. Once cleared there are no CPs left to shift.
    if (m_count < before && m_count <= m_minCount)
        return Clear();
    // i is now the first entry behind the removed points. The unsigned difference wraps to a
    // negative delta: 4 - 8 becomes -4, which takes the final CP from 12 to 8.
    StoreShiftAtCp(i, static_cast<int>(cp - end));
    return kResultOk;
}

ResultCode DPointPlex::InsertAt(unsigned index, unsigned cp, void* record) {
    if (!HasCps() || index > m_count)
        return kErrPlexIndex;
    InsertEntry(index, cp, index, record);
    return kResultOk;
}

ResultCode DPointPlex::DeleteAt(unsigned index) {
    if (index >= m_count)
        return kErrPlexIndex;
    RemoveEntry(index, index);
    return kResultOk;
}

ResultCode DPointPlex::UndoInsert(unsigned index, unsigned cp) {
    // Without a recorded index the point is looked up by CP and must match exactly; the final CP
    // does not count as a point.
    if (index == kUnset) {
        index = LowerBound(cp, false);
        if (index >= m_count || Cp(index) != cp)
            return kErrPlexIndex;
    }
    OSTX_TRY(DeleteAt(index));
    if (m_count <= m_minCount)
        return Clear();
    return kResultOk;
}

ResultCode DPointPlex::UndoDelete(unsigned index, unsigned cp, void* record) {
    // Undoing the deletion that cleared the plex needs its CP array back before anything can be
    // inserted.
    if (!HasCps())
        OSTX_TRY(UnClear());
    if (!HasCps())
        return kErrPlexIndex;
    if (index == kUnset) {
        index = LowerBound(cp, false);
        if (index > m_count)
            index = m_count;
    }
    return InsertAt(index, cp, record);
}

ResultCode DPointPlex::UndoShift(unsigned cp, int delta) {
    if (!HasCps() || delta == 0)
        return kResultOk;
    const unsigned from = LowerBound(cp, false);
    if (from > m_count)
        return kResultOk;
    StoreShiftAtCp(from, delta);
    // Applied at once, so the replayed shift does not stay pending.
    ApplyShiftNow();
    return kResultOk;
}

ResultCode DPointPlex::UndoData(unsigned index, void* record) {
    if (index >= m_count)
        return kErrPlexIndex;
    WriteRecord(index, record);
    return kResultOk;
}

ResultCode DPointPlex::UndoOffset(unsigned index, unsigned cp) {
    if (!HasCps() || index > m_count)
        return kErrPlexIndex;
    WriteCp(index, cp);
    return kResultOk;
}
