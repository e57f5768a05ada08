// The shared undo and redo walk over a framed change-file record.
#include "wordproc/store/change-replay.h"

#include <algorithm>
#include <new>
#include <utility>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "wordproc/store/store-result.h"

// The floor of 2 also keeps Open's division by minEntrySize away from zero, and lets Run take
// front() and back() of an entry it has read.
DChangeReplay::DChangeReplay(VFile* file, ReplayDirection direction, const Rules& rules,
                             Measure measure)
    : m_file(file), m_direction(direction), m_rules(rules), m_measure(std::move(measure)) {
    // Every entry has its two type bytes.
    m_rules.minEntrySize = std::max(2u, m_rules.minEntrySize);
}

// Too few bytes count as a damaged record, whether or not the file reports its end, so kErrFileEnd
// never leaves here. The file's position moves with each call; the callers seek again before they
// hand control on.
ResultCode DChangeReplay::ReadAt(unsigned position, unsigned size, uint8_t* out) {
    OSTX_TRY(m_file->Seek(position));
    unsigned got = 0;
    const ResultCode rc = m_file->Read(size, out, &got);
    if (rc != kResultOk && rc != kErrFileEnd)
        return rc;
    return got == size ? kResultOk : m_rules.damaged;
}

ResultCode DChangeReplay::Open(uint32_t number, bool* found) {
    *found = false;
    // Stays false until every check has passed, so Run and Close refuse to work after an Open that
    // failed or found nothing.
    m_open = false;
    m_count = m_remaining = 0;
    const bool backward = m_direction == ReplayDirection::kBackward;
    unsigned pos = 0;
    unsigned size = 0;
    OSTX_TRY(m_file->Tell(&pos));
    OSTX_TRY(m_file->GetFileSize(&size));
    // The change number sits next to the position: the closing marker's last field, the
    // opening marker's first.
    if (backward ? pos < 4 : (pos > size || size - pos < 4))
        return kResultOk;
    uint8_t marker[kMarkerSize];
    OSTX_TRY(ReadAt(backward ? pos - 4 : pos, 4, marker));
    // Another number is not an error: this file has no record for the change. The seek undoes the
    // move made by reading the marker.
    if (get_ule32(marker) != number)
        return m_file->Seek(pos);
    // Both markers and the entries between them must lie inside the file.
    const unsigned held = backward ? pos : size - pos;
    if (held < 2 * kMarkerSize)
        return m_rules.damaged;
    const unsigned markerAt = backward ? pos - kMarkerSize : pos;
    OSTX_TRY(ReadAt(markerAt, kMarkerSize, marker));
    m_number = number;
    m_count = get_ule32(backward ? marker : marker + 4);
    // Dividing the space, instead of multiplying the count, cannot overflow on a huge count. With
    // 40 bytes held and a minimum of 2, at most (40 - 16) / 2 = 12 entries are accepted.
    if (m_count > (held - 2 * kMarkerSize) / m_rules.minEntrySize)
        return m_rules.damaged;
    m_remaining = m_count;
    m_boundary = backward ? markerAt : markerAt + kMarkerSize;
    OSTX_TRY(m_file->Seek(m_boundary));
    m_open = true;
    *found = true;
    return kResultOk;
}

ResultCode DChangeReplay::Run(const Apply& apply, const StopBefore& stopBefore) {
    if (!m_open)
        return kErrBadArgument;
    const bool backward = m_direction == ReplayDirection::kBackward;
    while (m_remaining > 0) {
        // The bytes an entry may take: up to the record's other marker, which Open and every
        // step before kept room for (m_boundary >= kMarkerSize when walking backward).
        unsigned room = m_boundary - kMarkerSize;
        // Walking forward, the limit comes from the file's end: a boundary of 100 in a file of 130
        // bytes leaves 130 - 100 - 8 = 22 bytes for the entry.
        if (!backward) {
            unsigned size = 0;
            OSTX_TRY(m_file->GetFileSize(&size));
            if (m_boundary > size || size - m_boundary < kMarkerSize)
                return m_rules.damaged;
            room = size - m_boundary - kMarkerSize;
        }
        if (room < m_rules.minEntrySize)
            return m_rules.damaged;
        uint8_t type = 0;
        OSTX_TRY(ReadAt(backward ? m_boundary - 1 : m_boundary, 1, &type));
        // Nothing has been consumed yet: m_boundary and m_remaining still describe this entry, so
        // the next Run meets it again. Reading the type moved the file, hence the seek.
        if (stopBefore && stopBefore(type))
            return m_file->Seek(m_boundary);
        unsigned size = 0;
        OSTX_TRY(m_measure(m_direction, type, m_boundary, &size));
        // Must come before the start is computed, since a size beyond the boundary would wrap the
        // unsigned subtraction when walking backward.
        if (size < m_rules.minEntrySize || size > room)
            return m_rules.damaged;
        const unsigned start = backward ? m_boundary - size : m_boundary;
        try {
            m_entry.resize(size);
        } catch (const std::bad_alloc&) {
            return kErrWordStoreNoMemory;
        }
        OSTX_TRY(ReadAt(start, size, m_entry.data()));
        if (m_entry.front() != type || m_entry.back() != type)
            return m_rules.damaged;
        // The walk advances before the entry is applied, so an entry whose apply fails already
        // counts as replayed. Later steps seek from m_boundary, which leaves apply free to move
        // the file.
        m_boundary = backward ? start : start + size;
        --m_remaining;
        OSTX_TRY(m_file->Seek(m_boundary));
        DChangeEntry entry;
        entry.type = type;
        entry.bytes = m_entry.data();
        entry.size = size;
        entry.start = start;
        OSTX_TRY(apply(entry));
    }
    return kResultOk;
}

ResultCode DChangeReplay::Close() {
    if (!m_open || m_remaining != 0)
        return kErrBadArgument;
    const bool backward = m_direction == ReplayDirection::kBackward;
    unsigned size = 0;
    OSTX_TRY(m_file->GetFileSize(&size));
    // Backward this cannot wrap: Open demanded two markers' space and Run kept each entry out of
    // the first 8 bytes.
    const unsigned markerAt = backward ? m_boundary - kMarkerSize : m_boundary;
    if (markerAt > size || size - markerAt < kMarkerSize)
        return m_rules.damaged;
    if (m_rules.closing != ClosingCheck::kNone) {
        uint8_t marker[kMarkerSize];
        OSTX_TRY(ReadAt(markerAt, kMarkerSize, marker));
        // The opening marker is number then count, the closing one count then number.
        const uint32_t number = get_ule32(backward ? marker : marker + 4);
        const uint32_t count = get_ule32(backward ? marker + 4 : marker);
        if (count != m_count ||
            (m_rules.closing == ClosingCheck::kCountAndNumber && number != m_number))
            return m_rules.damaged;
    }
    // Cleared only after the checks, so a record is closed once; a second Close gets
    // kErrBadArgument.
    m_open = false;
    return m_file->Seek(backward ? markerAt : markerAt + kMarkerSize);
}
