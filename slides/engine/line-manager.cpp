/*
 * Holds a run of text lines in a ring buffer, each entry keeping only a start offset and a height.
 * A line's end is the next line's start, and m_endOffset closes the last one. Lines are added at
 * the back, inserted, or merged in at the front from another manager; each of these first makes
 * room by growing the buffer up to m_maximum or by shedding lines. Shedding at the front renumbers
 * the remaining lines, so indexes held by a caller go stale.
 */
#include "slides/engine/line-manager.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Brommel_Ostrane_Stagewell {

DLineManager::~DLineManager() {
    delete[] m_buffer;
}

ResultCode DLineManager::Init() {
    delete[] m_buffer;
    m_buffer = new (std::nothrow) Entry[m_capacity]();
    if (!m_buffer)
        return kErrSlideViewNoMemory;
    Empty();
    return kResultOk;
}

// Starts a tenth of the way in, at slot 10 of 100, which leaves free slots before the first line.
void DLineManager::Empty() {
    m_count = 0;
    m_front = m_back = m_capacity / 10;
    m_firstOnScreen = m_lastOnScreen = kViewUnknown;
}

// With front 95 and capacity 100, index 7 gives 2. One subtraction is enough for indexes below the
// capacity.
uint32_t DLineManager::GetBufferPosFromIdx(uint32_t index) const {
    const uint64_t pos = uint64_t(m_front) + index;
    return pos < m_capacity ? uint32_t(pos) : uint32_t(pos - m_capacity);
}

// In an empty ring m_back marks a free slot, so the first line goes there instead of one further
// on.
uint32_t DLineManager::CalcNextBackPos(uint32_t pos) const {
    if (m_count == 0)
        return pos;
    return pos + 1 == m_capacity ? 0 : pos + 1;
}

uint32_t DLineManager::CalcNextFrontPos(uint32_t pos) const {
    if (m_count == 0)
        return pos;
    return pos == 0 ? m_capacity - 1 : pos - 1;
}

// True when n more lines do not fit: at capacity 100 with 98 lines, 2 fit and 3 do not.
// Subtracting instead of adding avoids overflow.
bool DLineManager::IsFull(uint32_t n) const {
    return m_capacity < n || m_capacity - n < m_count;
}

ResultCode DLineManager::CheckBufferCapacity(bool atFront, uint32_t keep, uint32_t n) {
    if (!IsFull(n))
        return kResultOk;
    if (n <= m_maximum && m_maximum - n >= m_capacity)
        return ExpandBuffer(n);
    CleanBuffer(atFront, keep, n);
    return kResultOk;
}

ResultCode DLineManager::ExpandBuffer(uint32_t n) {
    // Doubles, or takes m_maximum where doubling would pass it: 100 becomes 200, or 150 under a
    // maximum of 150.
    uint32_t capacity = m_maximum - m_capacity < m_capacity ? m_maximum : 2 * m_capacity;
    capacity = std::max(capacity, m_capacity + n);
    Entry* grown = new (std::nothrow) Entry[capacity]();
    if (!grown)
        return kErrSlideViewNoMemory;
    if (m_buffer)
        std::memcpy(grown, m_buffer, sizeof(Entry) * m_capacity);
    if (IsWrapped()) {
        // The part from the front to the old end moves to the new end, so the ring stays whole.
        const uint32_t tail = m_capacity - m_front;
        // Growing from 100 to 200 with front 90 moves slots 90 to 99 to 190 to 199. Both ranges
        // can overlap when the growth is small.
        std::memmove(grown + capacity - tail, grown + m_front, sizeof(Entry) * tail);
        m_front = capacity - tail;
    }
    delete[] m_buffer;
    m_buffer = grown;
    m_capacity = capacity;
    if (m_count == 0)
        m_front = m_back = m_capacity / 10;
    return kResultOk;
}

// Drops at least n lines, and more where there is slack: half of those before the first visible
// line, or half of those from the last visible line on. With 40 lines above the screen, 20 go from
// the front.
void DLineManager::CleanBuffer(bool atFront, uint32_t keep, uint32_t n) {
    if (keep == kViewUnknown)
        keep = m_count / 2;
    if (atFront) {
        PopFront(std::max(keep / 2, n));
    } else {
        const uint32_t surplus = keep < m_count ? (m_count - keep) / 2 : 0;
        PopBack(std::max(surplus, n), kViewUnknown);
    }
}

// Unless forced, a line starting before the stored end counts as already held and is skipped with
// success.
ResultCode DLineManager::PushBack(const DLineInfo& info, uint32_t endOffset, bool force) {
    if (!m_buffer)
        return kErrSlideViewNoMemory;
    if (m_count > 0 && !force && info.start < m_endOffset)
        return kResultOk;
    OSTX_TRY(CheckBufferCapacity(true, m_firstOnScreen, 1));
    const uint32_t pos = CalcNextBackPos(m_back);
    m_buffer[pos] = Entry{info.start, info.height};
    if (m_count == 0)
        m_front = pos;
    m_back = pos;
    m_endOffset = endOffset;
    ++m_count;
    return kResultOk;
}

ResultCode DLineManager::InsertLine(const DLineInfo& info) {
    if (!m_buffer)
        return kErrSlideViewNoMemory;
    if (info.index > m_count)
        return kErrSlideViewNoSuchLine;
    const uint32_t before = m_count;
    OSTX_TRY(CheckBufferCapacity(true, m_firstOnScreen, 1));
    // Lines shed at the front to make room move the insertion point with them.
    const uint32_t dropped = before - m_count;
    if (info.index < dropped)
        return kErrSlideViewNoSuchLine;
    const uint32_t index = info.index - dropped;
    OSTX_TRY(Normalize(kViewUnknown));
    if (m_count == 0) {
        m_buffer[m_front] = Entry{info.start, info.height};
        m_back = m_front;
    } else if (m_back + 1 < m_capacity) {
        std::memmove(m_buffer + m_front + index + 1, m_buffer + m_front + index,
                     sizeof(Entry) * (m_count - index));
        m_buffer[m_front + index] = Entry{info.start, info.height};
        ++m_back;
    } else {
        // The lines end at the buffer's end: open the gap by moving the head forward instead.
        std::memmove(m_buffer + m_front - 1, m_buffer + m_front, sizeof(Entry) * index);
        // A free slot is sure to exist here, since the capacity check left one and the lines end
        // at the last slot. With front 97 and index 1, slot 97 moves to 96 and the new line takes
        // 97.
        --m_front;
        m_buffer[m_front + index] = Entry{info.start, info.height};
    }
    ++m_count;
    if (index == m_count - 1)
        m_endOffset = info.end;
    return kResultOk;
}

ResultCode DLineManager::SetLineInfo(const DLineInfo& info) {
    if (info.index == m_count)
        return PushBack(info, info.end, true);
    if (info.index > m_count)
        return kErrSlideViewNoSuchLine;
    m_buffer[GetBufferPosFromIdx(info.index)] = Entry{info.start, info.height};
    // Only the last line's end is stored; for other lines info.end is ignored in favour of the
    // next start.
    if (info.index == m_count - 1)
        m_endOffset = info.end;
    return kResultOk;
}

void DLineManager::PopFront(uint32_t n) {
    if (n < m_count) {
        m_front = GetBufferPosFromIdx(n);
        m_count -= n;
    } else {
        const uint32_t first = m_firstOnScreen;
        Empty();
        m_firstOnScreen = first;
    }
    if (m_firstOnScreen == kViewUnknown || m_firstOnScreen < n) {
        m_firstOnScreen = m_lastOnScreen = kViewUnknown;
    } else {
        m_firstOnScreen -= n;
        if (m_lastOnScreen != kViewUnknown)
            m_lastOnScreen -= n;
    }
}

void DLineManager::PopBack(uint32_t n, uint32_t endOffset) {
    if (n == 0)
        return;
    const uint32_t firstRemoved = n < m_count ? m_count - n : 0;
    // Read before the lines go, because it becomes the new m_endOffset when the caller gives none.
    const uint32_t removedStart =
        m_count > 0 ? m_buffer[GetBufferPosFromIdx(firstRemoved)].start : m_endOffset;
    const uint32_t first = m_firstOnScreen, last = m_lastOnScreen;
    if (n < m_count) {
        m_back = GetBufferPosFromIdx(m_count - n - 1);
        m_count -= n;
    } else {
        Empty();
    }
    m_endOffset = endOffset == kViewUnknown ? removedStart : endOffset;
    if (first == kViewUnknown || first >= m_count) {
        m_firstOnScreen = m_lastOnScreen = kViewUnknown;
    } else {
        m_firstOnScreen = first;
        m_lastOnScreen = last == kViewUnknown ? last : std::min(last, m_count - 1);
    }
}

// Makes the lines contiguous for block moves, with at least minimumFront free slots before them if
// asked. A wrapped ring is copied to the end of a new buffer: 10 lines from front 95 of 100 land
// at 90 to 99.
ResultCode DLineManager::Normalize(uint32_t minimumFront) {
    if (IsWrapped()) {
        Entry* copy = new (std::nothrow) Entry[m_capacity]();
        if (!copy)
            return kErrSlideViewNoMemory;
        const uint32_t front = m_capacity - m_count;
        for (uint32_t i = 0; i < m_count; ++i)
            copy[front + i] = m_buffer[GetBufferPosFromIdx(i)];
        delete[] m_buffer;
        m_buffer = copy;
        m_front = front;
        m_back = m_capacity - 1;
    }
    if (minimumFront != kViewUnknown && m_front < minimumFront) {
        if (uint64_t(minimumFront) + m_count > m_capacity)
            return kErrSlideViewBadArgument;
        if (m_count > 0)
            std::memmove(m_buffer + minimumFront, m_buffer + m_front, sizeof(Entry) * m_count);
        m_front = minimumFront;
        m_back = m_count > 0 ? m_front + m_count - 1 : m_front;
    }
    return kResultOk;
}

// The caller must pass lines that directly precede these. The other manager may lose its first
// lines, those furthest from the join.
ResultCode DLineManager::MergeLinesFront(DLineManager* other) {
    if (!other || other == this)
        return kErrSlideViewBadArgument;
    const uint32_t limit = m_maximum / 2;
    if (other->m_count > limit)
        other->PopFront(other->m_count - limit);
    const uint32_t n = other->m_count;
    if (n == 0)
        return kResultOk;
    // Making room comes first, because Normalize(n) fails unless the count plus n fits. Shedding
    // happens at the back, away from the join, and may empty the list, so wasEmpty is read
    // afterwards.
    OSTX_TRY(CheckBufferCapacity(false, m_lastOnScreen, n));
    OSTX_TRY(other->Normalize(kViewUnknown));
    OSTX_TRY(Normalize(n));
    const bool wasEmpty = m_count == 0;
    std::memcpy(m_buffer + m_front - n, other->m_buffer + other->m_front, sizeof(Entry) * n);
    m_front -= n;
    m_count += n;
    if (wasEmpty) {
        m_back = m_front + n - 1;
        m_endOffset = other->m_endOffset;
    }
    if (m_firstOnScreen != kViewUnknown)
        m_firstOnScreen += n;
    if (m_lastOnScreen != kViewUnknown)
        m_lastOnScreen += n;
    return kResultOk;
}

void DLineManager::AdjustCharIndexForLinesBelow(uint32_t index, int32_t delta) {
    if (delta == 0 || index >= m_count)
        return;
    // The line at index moves too. A negative delta works through unsigned wrap-around: -3 turns
    // 10 into 7.
    for (uint32_t i = index; i < m_count; ++i)
        m_buffer[GetBufferPosFromIdx(i)].start += uint32_t(delta);
    m_endOffset += uint32_t(delta);
}

uint32_t DLineManager::GetLineIdxOfChar(uint32_t offset) const {
    if (m_count == 0 || offset >= m_endOffset || offset < m_buffer[m_front].start)
        return kViewUnknown;
    // Settling the last line here gives the search a strict upper bound. With starts 0, 10, 25, 40
    // and end 60, offset 30 moves lo to 1, then to 2, which is returned.
    if (offset >= m_buffer[m_back].start)
        return m_count - 1;
    uint32_t lo = 0, hi = m_count - 1; // start(lo) <= offset < start(hi)
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m_buffer[GetBufferPosFromIdx(mid)].start <= offset)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

ResultCode DLineManager::GetLineInfo(uint32_t index, DLineInfo* info) const {
    if (index == kViewUnknown || index >= m_count)
        return kErrSlideViewNoSuchLine;
    if (!info)
        return kErrSlideViewBadArgument;
    const Entry& e = m_buffer[GetBufferPosFromIdx(index)];
    info->start = e.start;
    info->height = e.height;
    info->index = index;
    info->end = index + 1 < m_count ? m_buffer[GetBufferPosFromIdx(index + 1)].start : m_endOffset;
    return kResultOk;
}

ResultCode DLineManager::GetPrevLineInfo(DLineInfo* info) const {
    if (!info)
        return kErrSlideViewBadArgument;
    if (info->index == 0 || info->index == kViewUnknown)
        return kErrSlideViewNoSuchLine;
    return GetLineInfo(info->index - 1, info);
}

ResultCode DLineManager::GetNextLineInfo(DLineInfo* info) const {
    if (!info)
        return kErrSlideViewBadArgument;
    if (info->index == kViewUnknown)
        return kErrSlideViewNoSuchLine;
    return GetLineInfo(info->index + 1, info);
}

} // namespace Brommel_Ostrane_Stagewell
