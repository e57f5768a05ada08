/*
 * Builds, queries and edits a plex whose adjoining ranges are tracked (author index 0 or more) or
 * untracked (negative). After CreateBinaryPlex, paired HandleStart and HandleEnd calls append
 * ranges in CP order. The queries find a range by CP or index, and the revision ones widen it over
 * neighbours of the same author. AddText and RemoveText adjust ranges around the base class's
 * edit, and ShiftOffsets records the pending shift so that UndoSubclass and RedoSubclass can
 * replay it.
 */
#include "wordproc/store/track-changes.h"

#include "core/stream.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/stream.h"

static_assert(sizeof(wdTrackData) == 8, "wdTrackData is the tracked-change plexes' memory form");

ResultCode DTrackChangePlex::CreateBinaryPlex() {
    // Create asks the table stream for the 8 bytes of an empty plex and tells the FIB where
    // they are; the ranges are then appended from the character runs.
    OSTX_TRY(Create());
    m_cps.clear();
    m_records.clear();
    m_count = 0;
    m_dirty = true;
    ClearCache();
    return kResultOk;
}

void DTrackChangePlex::HandleStart(unsigned cp, int32_t author, uint32_t date) {
    if (m_nesting++ == 0) {
        m_openCp = cp;
        m_openAuthor = author;
        m_openDate = date;
    }
}

ResultCode DTrackChangePlex::HandleEnd(unsigned cp) {
    if (m_nesting == 0)
        return kResultOk; // an end without a start
    // An inner end only lowers the nesting, and an empty stretch adds no range.
    if (--m_nesting != 0 || m_openCp >= cp)
        return kResultOk;
    const wdTrackData tracked{m_openAuthor, m_openDate};
    unsigned lastEnd = 0;
    if (GetCount() > 0)
        OSTX_TRY(GetRawCp(GetCount(), &lastEnd));
    if (GetCount() > 0 && lastEnd > m_openCp)
        return kResultOk; // overlaps what is already there: runs come in CP order
    // Ranges must tile the text without holes, so a gap gets an untracked range. On an empty plex
    // lastEnd stays 0: a run [5, 9) appends CPs 0, 5, 9 with untracked and tracked data, and a run
    // [9, 12) after it appends just 9, 12.
    const bool gap = GetCount() > 0 ? lastEnd < m_openCp : m_openCp != 0;
    if (gap) {
        const unsigned cps[3] = {lastEnd, m_openCp, cp};
        const wdTrackData data[2] = {kUntracked, tracked};
        return AppendRawData(2, cps, data);
    }
    const unsigned cps[2] = {m_openCp, cp};
    return AppendRawData(1, cps, &tracked);
}

ResultCode DTrackChangePlex::DataAt(unsigned index, wdTrackData* data) {
    return GetRangeByIndex(index, nullptr, nullptr, data);
}

ResultCode DTrackChangePlex::IsTracked(unsigned index, bool* tracked) {
    if (!tracked)
        return kErrBadArgument;
    wdTrackData d{};
    OSTX_TRY(DataAt(index, &d));
    *tracked = d.author >= 0;
    return kResultOk;
}

ResultCode DTrackChangePlex::HasTrackedChange(bool* has) {
    if (!has)
        return kErrBadArgument;
    *has = false;
    unsigned found = 0;
    // Finding nothing is a normal answer here, so that one code becomes false with success, while
    // other failures go to the caller.
    const ResultCode rc = FindNextTracked(0, &found);
    if (rc == kErrNoTrackedChange)
        return kResultOk;
    OSTX_TRY(rc);
    *has = true;
    return kResultOk;
}

ResultCode DTrackChangePlex::FindNextTracked(unsigned index, unsigned* found) {
    if (!found)
        return kErrBadArgument;
    for (unsigned i = index; i + 1 < GetCount(); ++i) {
        bool tracked = false;
        OSTX_TRY(IsTracked(i, &tracked));
        if (tracked) {
            *found = i;
            return kResultOk;
        }
    }
    return kErrNoTrackedChange;
}

ResultCode DTrackChangePlex::FindPreviousTracked(unsigned index, unsigned* found) {
    if (!found)
        return kErrBadArgument;
    if (GetCount() == 0)
        return kErrNoTrackedChange;
    // i stays one above the range examined, which lets the unsigned countdown reach range 0
    // without wrapping. The range at index is itself examined, and an index past the end starts at
    // the last range.
    for (unsigned i = index < GetCount() ? index + 1 : GetCount(); i > 0; --i) {
        bool tracked = false;
        OSTX_TRY(IsTracked(i - 1, &tracked));
        if (tracked) {
            *found = i - 1;
            return kResultOk;
        }
    }
    return kErrNoTrackedChange;
}

ResultCode DTrackChangePlex::GetRevisionStartCp(unsigned cp, unsigned* start) {
    if (!start)
        return kErrBadArgument;
    unsigned index = 0;
    OSTX_TRY(GetRangeIndex(cp, &index));
    wdTrackData d{};
    OSTX_TRY(DataAt(index, &d));
    // Only author indexes are compared, so a CP in untracked text also gets an answer: the start
    // of its untracked run.
    while (index > 0) {
        wdTrackData prev{};
        OSTX_TRY(DataAt(index - 1, &prev));
        if (prev.author != d.author)
            break;
        --index;
    }
    return DRangePlex::GetRangeByIndex(index, start, nullptr, nullptr);
}

ResultCode DTrackChangePlex::GetRevisionEndCp(unsigned cp, unsigned* end) {
    if (!end)
        return kErrBadArgument;
    unsigned index = 0;
    OSTX_TRY(GetRangeIndex(cp, &index));
    wdTrackData d{};
    OSTX_TRY(DataAt(index, &d));
    unsigned i = index + 1;
    // Because the ranges adjoin, the start of the first later range with another author is the end
    // of this revision.
    for (; i + 1 < GetCount(); ++i) {
        wdTrackData next{};
        OSTX_TRY(DataAt(i, &next));
        if (next.author != d.author)
            break;
    }
    if (i >= GetCount())
        i = GetCount() - 1; // the start of the last range
    return DRangePlex::GetRangeByIndex(i, end, nullptr, nullptr);
}

ResultCode DTrackChangePlex::GetRevision(unsigned cp, TrackedRevision* revision) {
    if (!revision)
        return kErrBadArgument;
    unsigned index = 0;
    OSTX_TRY(GetRangeIndex(cp, &index));
    wdTrackData d{};
    OSTX_TRY(DataAt(index, &d));
    unsigned start = 0, end = 0;
    OSTX_TRY(GetRevisionStartCp(cp, &start));
    OSTX_TRY(GetRevisionEndCp(cp, &end));
    revision->author = d.author;
    revision->start = start;
    revision->length = end > start ? end - start : 0;
    // From the low bit up, the DTTM holds 6 bits of minute, 5 of hour, 5 of day, 4 of month and 9
    // of years since 1900, so a year field of 124 gives 2024. The weekday in the top three bits is
    // not reported. A zero date comes out as day 0 of month 0, 1900.
    revision->minute = d.dttm & 0x3F;
    revision->hour = (d.dttm >> 6) & 0x1F;
    revision->day = (d.dttm >> 11) & 0x1F;
    revision->month = (d.dttm >> 16) & 0xF;
    revision->year = ((d.dttm >> 20) & 0x1FF) + 1900;
    return kResultOk;
}

ResultCode DTrackChangePlex::GetNextTracked(unsigned cp, unsigned* next) {
    if (!next)
        return kErrBadArgument;
    unsigned index = 0;
    if (GetRangeIndex(cp, &index) != kResultOk)
        return kErrNoTrackedChange;
    bool tracked = false;
    OSTX_TRY(IsTracked(index, &tracked));
    unsigned from = index;
    if (tracked) {
        unsigned start = 0;
        OSTX_TRY(GetRevisionStartCp(cp, &start));
        // A CP at the very start of a revision is its own answer, so a caller stepping through
        // revisions must pass a CP beyond the last one returned.
        if (start >= cp) {
            *next = start;
            return kResultOk;
        }
        unsigned end = 0;
        OSTX_TRY(GetRevisionEndCp(cp, &end));
        unsigned at = 0;
        if (GetRangeIndex(end, &at) != kResultOk)
            return kErrNoTrackedChange;
        bool endTracked = false;
        OSTX_TRY(IsTracked(at, &endTracked));
        // The range at end can be another author's revision directly adjoining this one; the
        // search from at + 1 would skip it.
        if (endTracked && at + 1 < GetCount()) {
            *next = end;
            return kResultOk;
        }
        from = at + 1;
    }
    unsigned found = 0;
    OSTX_TRY(FindNextTracked(from, &found));
    return DRangePlex::GetRangeByIndex(found, next, nullptr, nullptr);
}

ResultCode DTrackChangePlex::GetPreviousTracked(unsigned cp, unsigned* previous) {
    if (!previous)
        return kErrBadArgument;
    unsigned index = 0;
    if (GetRangeIndex(cp, &index) != kResultOk)
        return kErrNoTrackedChange;
    unsigned found = 0;
    // The search includes the range holding cp, so a CP inside a revision yields that revision's
    // own start. The range found may be the last of several by one author, hence the walk back at
    // the end.
    OSTX_TRY(FindPreviousTracked(index, &found));
    unsigned start = 0;
    OSTX_TRY(DRangePlex::GetRangeByIndex(found, &start, nullptr, nullptr));
    return GetRevisionStartCp(start, previous);
}

ResultCode DTrackChangePlex::ShiftOffsets() {
    const unsigned index = GetPendingIndex();
    const int delta = GetPendingDelta();
    if (index == kUnset || delta == 0)
        return DRangePlex::ShiftOffsets();
    // The signed delta travels as its unsigned bit pattern: -3 is recorded as 0xFFFFFFFD, and undo
    // and redo cast it back.
    OSTX_TRY(AddSubclassChange(index, uint32_t(delta)));
    return DRangePlex::ShiftOffsets();
}

ResultCode DTrackChangePlex::ApplyRecordedShift(unsigned index, int delta) {
    if (index == 0 || index > GetCount())
        return kErrWordChangeFileDamaged;
    // The base ShiftOffsets is named explicitly because the override would record the replay as a
    // new change. The first call settles any shift still pending before StoreShift sets this one;
    // the second applies it.
    OSTX_TRY(DRangePlex::ShiftOffsets());
    OSTX_TRY(StoreShift(index - 1, delta));
    OSTX_TRY(DRangePlex::ShiftOffsets());
    ClearCache();
    return kResultOk;
}

ResultCode DTrackChangePlex::UndoSubclass(uint32_t index, uint32_t delta) {
    return ApplyRecordedShift(index, -int32_t(delta));
}

ResultCode DTrackChangePlex::RedoSubclass(uint32_t index, uint32_t delta) {
    return ApplyRecordedShift(index, int32_t(delta));
}

ResultCode DTrackChangePlex::AddText(unsigned cp, int count) {
    if (GetCount() == 0 || count <= 0)
        return DRangePlex::AddText(cp, count);
    unsigned index = 0;
    if (!FindHolding(cp, &index))
        return DRangePlex::AddText(cp, count);
    wdTrackData d{};
    OSTX_TRY(DataAt(index, &d));
    unsigned at = cp;
    // At the boundary between untracked and tracked text, the insertion is moved back one CP so
    // that the untracked range grows and no split is needed. Between two tracked ranges, at stays
    // at cp and the new text is cut out below.
    if (d.author >= 0 && cp != 0) {
        unsigned before = 0;
        wdTrackData prev{};
        if (FindHolding(cp - 1, &before) && before != index) {
            OSTX_TRY(DataAt(before, &prev));
            if (prev.author < 0) {
                at = cp - 1;
                index = before;
                d = prev;
            }
        }
    }
    OSTX_TRY(DRangePlex::AddText(at, count));
    OSTX_TRY(ShiftOffsets());
    if (d.author < 0)
        return kResultOk;
    // New text inside a tracked range: split it off as untracked.
    unsigned start = 0, end = 0;
    // With a tracked range [10, 20) and 3 characters added at 14, the range is now [10, 23). Cuts
    // at 17 and 14 isolate [14, 17), which is then made untracked. A cut that would fall on an
    // existing boundary is skipped, as it would leave an empty range.
    OSTX_TRY(DRangePlex::GetRangeByIndex(index, &start, &end, nullptr));
    if (cp + unsigned(count) < end)
        OSTX_TRY(CreateNewRange(cp + unsigned(count)));
    if (cp != start)
        OSTX_TRY(CreateNewRange(cp));
    wdTrackData untracked = kUntracked;
    return EditRangeData(0x7FFF7FFF, cp, &untracked, true); // the range holding cp
}

ResultCode DTrackChangePlex::RemoveText(unsigned start, unsigned end) {
    if (GetCount() > 0 && end > start) {
        unsigned index = 0;
        if (FindHolding(start, &index)) {
            unsigned from = 0, to = 0;
            OSTX_TRY(DRangePlex::GetRangeByIndex(index, &from, &to, nullptr));
            // The removal begins inside this range and reaches its end or beyond, so the boundary
            // is moved before the text goes: with ranges [0, 10) and [10, 20), removing [6, 14)
            // first turns the 10 into 6.
            if (start > from && end >= to && index + 1 < GetCount()) {
                // The next range starts where the removal does.
                OSTX_TRY(DRangePlex::ShiftOffsets());
                WriteCp(index + 1, start);
                // WriteCp changes the boundary directly, so its old and new values are logged as
                // an offset change here.
                OSTX_TRY(AddOffsetChange(kOffsetBefore, index + 1, to, start));
                ClearCache();
            }
        }
    }
    OSTX_TRY(DRangePlex::RemoveText(start, end));
    return ShiftOffsets();
}
