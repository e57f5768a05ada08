/*
 * Maps persist ids to stream offsets by walking a presentation's chain of user edits from the
 * newest back to the oldest and collecting the directory of each. Entries from the whole chain
 * share one array in that order, so a search from the front meets the newest offset of an id
 * first. The record kept for each edit notes which slice of the array it contributed, and adding
 * or removing an entry adjusts those slices. The chain has to be read before an entry can be
 * added, since an addition goes in front of an existing entry that is not current.
 */
#include "slides/binary/persist-directory.h"

#include <unordered_set>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "slides/binary/ppt-records.h"

namespace Brommel_Ostrane_Stagewell {

// Appends the entries of one directory record, giving them the same current flag. If a run turns
// out bad, the array is cut back to its former length.
ResultCode DPersistDirectory::ReadDirectory(VFile* stream, uint32_t offset, bool current) {
    uint16_t type = 0;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(stream, offset, nullptr, &type, &length));
    if (type != kRtPersistDirectoryAtom)
        return kErrPptDamaged;
    uint8_t* data = nullptr;
    OSTX_TRY(ReadRecordData(stream, offset, &data, &length));
    const unsigned before = m_entries.GetCount();
    ResultCode rc = kResultOk;
    uint32_t at = 0;
    while (rc == kResultOk && length - at >= 4) {
        const uint32_t run = get_ule32(data + at);
        at += 4;
        // The low 20 bits hold the first id and the high 12 the count: 0x00300005 means three
        // offsets follow, for ids 5, 6 and 7.
        const uint32_t first = run & 0xFFFFF;
        const uint32_t count = run >> 20;
        // Keeps `at` from passing `length`, which the unsigned subtraction in the loop condition
        // relies on.
        if (count > (length - at) / 4) {
            rc = kErrPptDamaged;
            break;
        }
        for (uint32_t i = 0; i < count && rc == kResultOk; ++i) {
            const PrvPersistEntry entry{first + i, get_ule32(data + at + 4 * i), current ? 1u : 0u};
            rc = m_entries.AddItem(entry);
            if (rc != kResultOk)
                rc = kErrPptNoMemory;
            else if (entry.persistId > m_highest)
                m_highest = entry.persistId;
        }
        at += 4 * count;
    }
    // Bytes left over that cannot hold a run mean the record is not what it claims.
    if (rc == kResultOk && at != length)
        rc = kErrPptDamaged;
    // Failures in the loops set rc instead of returning, so that the buffer is freed here in
    // either case.
    delete[] data;
    if (rc != kResultOk) {
        while (m_entries.GetCount() > before)
            (void)m_entries.DeleteItem(m_entries.GetCount() - 1); // shrinking cannot fail
    }
    return rc;
}

// An offset of 0 ends the chain; starting with 0 succeeds and leaves `newest` unwritten. `newest`
// may be null.
ResultCode DPersistDirectory::ReadEditChain(VFile* stream, uint32_t offset, bool recovering,
                                            PSR_UserEditAtom* newest) {
    if (!stream)
        return kErrBadArgument;
    unsigned size = 0;
    OSTX_TRY(stream->GetFileSize(&size));
    std::unordered_set<uint32_t> seen;
    bool first = true;
    while (offset != 0) {
        // An offset met twice would keep the walk going round forever, so it counts as damage.
        if (offset >= size || !seen.insert(offset).second)
            return kErrPptDamaged;
        uint16_t type = 0;
        uint32_t length = 0;
        OSTX_TRY(ReadRecordFlagsIdLen(stream, offset, nullptr, &type, &length));
        if (type != kRtUserEditAtom || length < kPptUserEditSize)
            return kErrPptDamaged;
        uint8_t raw[kPptUserEditSize];
        const ResultCode read = ReadRecordPrefix(stream, offset, raw, sizeof raw);
        OSTX_TRY(read == kErrFileEnd ? kErrPptDamaged : read);
        PSR_UserEditAtom edit;
        edit.lastSlideIdRef = get_ule32(raw);
        edit.version = get_ule32(raw + 4);
        edit.offsetLastEdit = get_ule32(raw + 8);
        edit.offsetPersistDirectory = get_ule32(raw + 12);
        edit.docPersistIdRef = get_ule32(raw + 16);
        edit.persistIdSeed = get_ule32(raw + 20);
        edit.lastView = get_ule16(raw + 24);
        edit.unused = get_ule16(raw + 26);
        const uint32_t previous = edit.offsetLastEdit;
        if (first && newest) {
            *newest = edit;
            // Outside recovery the caller's copy links to this edit itself, while the one stored
            // in m_edits keeps the link read from the stream.
            if (!recovering)
                newest->offsetLastEdit = offset;
        }
        PrvUserEditInfo info{offset, edit, m_entries.GetCount(), 0};
        if (edit.offsetPersistDirectory >= size)
            return kErrPptDamaged;
        OSTX_TRY(ReadDirectory(stream, edit.offsetPersistDirectory, first && recovering));
        info.entryCount = m_entries.GetCount() - info.firstEntry;
        if (m_edits.AddItem(info) != kResultOk)
            return kErrPptNoMemory;
        first = false;
        offset = previous;
    }
    return kResultOk;
}

// Either output may be null. An empty array and an unknown id give different errors.
ResultCode DPersistDirectory::Lookup(uint32_t persistId, uint32_t* offset,
                                     uint32_t* current) const {
    if (m_entries.GetCount() == 0)
        return kErrPptNoList;
    const PrvPersistEntry* items = m_entries.GetData();
    for (unsigned i = 0; i < m_entries.GetCount(); ++i) {
        if (items[i].persistId == persistId) {
            if (offset)
                *offset = items[i].offset;
            if (current)
                *current = items[i].current;
            return kResultOk;
        }
    }
    return kErrPptPersistId;
}

// Inserting before the first entry that is not current keeps the new offset ahead of older ones
// for the same id.
ResultCode DPersistDirectory::AddEntry(uint32_t offset, uint32_t persistId) {
    const PrvPersistEntry* items = m_entries.GetData();
    for (unsigned i = 0; i < m_entries.GetCount(); ++i) {
        if (items[i].current == 0) {
            if (m_entries.InsertItem(i, PrvPersistEntry{persistId, offset, 1}) != kResultOk)
                return kErrPptNoMemory;
            // The edits' shares of the array stay where they were.
            PrvUserEditInfo* edits = m_edits.GetData();
            // With slices starting at 0 and 3, an insert at 3 moves only the second, to 4.
            for (unsigned e = 0; e < m_edits.GetCount(); ++e)
                if (edits[e].firstEntry >= i)
                    ++edits[e].firstEntry;
            if (persistId > m_highest)
                m_highest = persistId;
            return kResultOk;
        }
    }
    return kErrPptPersistId;
}

// Removes the first entry at this offset; finding none is success.
ResultCode DPersistDirectory::RemoveEntry(uint32_t offset) {
    const PrvPersistEntry* items = m_entries.GetData();
    for (unsigned i = 0; i < m_entries.GetCount(); ++i) {
        if (items[i].offset == offset) {
            OSTX_TRY(m_entries.DeleteItem(i));
            PrvUserEditInfo* edits = m_edits.GetData();
            for (unsigned e = 0; e < m_edits.GetCount(); ++e) {
                // With slices 0-2 and 3-4, removing entry 1 shrinks the first to two entries and
                // starts the second at 2.
                if (edits[e].firstEntry > i)
                    --edits[e].firstEntry;
                else if (i < edits[e].firstEntry + edits[e].entryCount)
                    --edits[e].entryCount;
            }
            // The removed id may have been the highest, so the maximum is taken afresh.
            m_highest = 0;
            items = m_entries.GetData();
            for (unsigned j = 0; j < m_entries.GetCount(); ++j)
                if (items[j].persistId > m_highest)
                    m_highest = items[j].persistId;
            return kResultOk;
        }
    }
    return kResultOk;
}

// Shift(1000, -200) turns 1500 into 1300 and leaves 900 alone.
void DPersistDirectory::Shift(uint32_t offset, int32_t shift) {
    PrvPersistEntry* items = m_entries.GetData();
    for (unsigned i = 0; i < m_entries.GetCount(); ++i)
        if (items[i].offset >= offset)
            items[i].offset = static_cast<uint32_t>(int64_t(items[i].offset) + shift);
}

} // namespace Brommel_Ostrane_Stagewell
