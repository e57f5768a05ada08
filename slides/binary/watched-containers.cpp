/*
 * Keeps a table of container records in a presentation file, with offset and body length, so that
 * edits can adjust the lengths in memory before they are written back. AddNotesOrSlideContainer
 * fills the table by walking a record tree through WatchTree. Update then moves and resizes
 * entries as bytes are inserted or removed, and Flush writes the lengths to the record headers.
 * Between those two steps the file's headers can be out of date, so ReadRecordInRange lets a
 * length from the table replace the one in the file.
 */
#include "slides/binary/watched-containers.h"

#include <new>

#include "core/vfile.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode ReadRecordInRange(VFile* file, const DWatchedContainers* watched, uint32_t offset,
                             uint32_t end, PptRecordHeader* header) {
    if (!file || !header)
        return kErrBadArgument;
    // The first test keeps the subtraction from wrapping, and the second guarantees that the
    // length check below cannot wrap either.
    if (offset > end || end - offset < kPptHeaderSize)
        return kErrPptDamaged;
    OSTX_TRY(ReadRecordFlagsIdLen(file, offset, &header->flags, &header->type, &header->length));
    if (watched) {
        bool found = false;
        // Find leaves the length alone when the offset is not watched, so the file's value then
        // stands.
        watched->Find(offset, &header->length, &found);
    }
    if (header->length > end - offset - kPptHeaderSize)
        return kErrPptDamaged;
    return kResultOk;
}

void DWatchedContainers::Find(uint32_t offset, uint32_t* length, bool* found) const {
    if (found)
        *found = false;
    const PrvWatchedContainer* items = m_entries.GetData();
    for (unsigned i = 0; i < m_entries.GetCount(); ++i) {
        if (items[i].offset == offset) {
            if (found)
                *found = true;
            if (length)
                *length = items[i].length;
        }
    }
}

// An offset already present keeps its entry, so walking a tree again does not overwrite a length
// that Update has changed.
ResultCode DWatchedContainers::Add(uint16_t type, uint32_t offset, uint32_t length) {
    bool found = false;
    Find(offset, nullptr, &found);
    if (found)
        return kResultOk;
    const ResultCode rc = m_entries.AddItem(PrvWatchedContainer{type, offset, length});
    return rc == kResultOk ? rc : kErrPptNoMemory;
}

// Finds the outermost watched container around an entry, not the nearest one. The entry meets the
// test too, so one with nothing around it gets itself.
ResultCode DWatchedContainers::GetParent(unsigned index, uint32_t* offset, uint32_t* end,
                                         uint16_t* type) const {
    if (index >= m_entries.GetCount())
        return kErrBadArgument;
    const PrvWatchedContainer* items = m_entries.GetData();
    // Ends are computed in 64 bits because offset, header and length together can exceed 32 bits.
    const uint64_t childStart = items[index].offset;
    const uint64_t childEnd = childStart + kPptHeaderSize + items[index].length;
    int best = -1;
    for (unsigned i = 0; i < m_entries.GetCount(); ++i) {
        const uint64_t start = items[i].offset;
        const uint64_t stop = start + kPptHeaderSize + items[i].length;
        if (start <= childStart && stop >= childEnd && (best < 0 || start < items[best].offset))
            best = static_cast<int>(i);
    }
    if (best < 0)
        return kErrPptBadStoreEntry;
    if (offset)
        *offset = items[best].offset;
    if (end)
        *end = static_cast<uint32_t>(uint64_t(items[best].offset) + kPptHeaderSize +
                                     items[best].length);
    if (type)
        *type = static_cast<uint16_t>(items[best].type);
    return kResultOk;
}

// Adjusts the table for shift bytes added at offset, or removed when negative. With 8-byte
// headers, offset 200 and shift 10, a container at 100 of length 300 grows to 310 and a record at
// 250 moves to 260.
ResultCode DWatchedContainers::Update(uint32_t offset, int32_t shift) {
    const unsigned count = m_entries.GetCount();
    if (count == 0)
        return kResultOk;
    PrvWatchedContainer* items = m_entries.GetData();
    // Every decision is taken on the lengths before the change; the changes are made after.
    bool* grows = new (std::nothrow) bool[count];
    if (!grows)
        return kErrPptNoMemory;
    for (unsigned i = 0; i < count; ++i) {
        bool grow = false;
        const uint64_t end = uint64_t(items[i].offset) + kPptHeaderSize + items[i].length;
        if (items[i].offset >= offset)
            grow = false;
        else if (end > offset)
            grow = true;
        else if (end == offset) {
            // Bytes added exactly at a container's end normally belong to it. If the outermost
            // container is a slide, notes page or document ending there too, they come after that
            // whole record, so nothing inside it grows.
            uint32_t parentEnd = 0;
            uint16_t parentType = 0;
            grow = true;
            if (GetParent(i, nullptr, &parentEnd, &parentType) == kResultOk &&
                parentEnd == offset &&
                (parentType == kRtNotes || parentType == kRtDocument || parentType == kRtSlide))
                grow = false;
        }
        grows[i] = grow;
    }
    // An entry either grows or moves, never both, since only those starting before offset are
    // marked to grow.
    for (unsigned i = 0; i < count; ++i) {
        if (grows[i])
            items[i].length = static_cast<uint32_t>(int64_t(items[i].length) + shift);
        if (items[i].offset >= offset)
            items[i].offset = static_cast<uint32_t>(int64_t(items[i].offset) + shift);
    }
    delete[] grows;
    return kResultOk;
}

// Writes at the table's current offsets, so the file's bytes must already have been moved to
// match.
ResultCode DWatchedContainers::Flush(VFile* file) const {
    if (!file)
        return kErrBadArgument;
    const PrvWatchedContainer* items = m_entries.GetData();
    for (unsigned i = 0; i < m_entries.GetCount(); ++i)
        OSTX_TRY(WriteRecordFlagsIdLen(file, items[i].offset, nullptr, nullptr, &items[i].length));
    return kResultOk;
}

ResultCode DWatchedContainers::RemoveRange(VFile* file, uint32_t offset, uint32_t size) {
    // Lengths are written first because a dropped entry takes its in-memory length with it.
    OSTX_TRY(Flush(file));
    const uint64_t stop = uint64_t(offset) + size;
    // Runs from the back so that deleting an entry does not disturb the indexes still to be
    // visited.
    for (unsigned i = m_entries.GetCount(); i-- > 0;) {
        PrvWatchedContainer entry;
        OSTX_TRY(m_entries.GetItem(i, &entry));
        if (entry.offset >= offset && uint64_t(entry.offset) + entry.length <= stop)
            OSTX_TRY(m_entries.DeleteItem(i));
    }
    return kResultOk;
}

namespace watched_containers {

// Decides what enters the table, not what is walked: WatchTree still descends into containers of
// other kinds.
static bool IsWatchedKind(uint16_t type) {
    switch (type) {
    case kRtSlide:
    case kRtNotes:
    case kRtDrawing:
    case kOfficeArtDgContainer:
    case kOfficeArtSpgrContainer:
    case kOfficeArtSpContainer:
    case kOfficeArtClientTextbox:
    // A shape's extended paragraph styles lie in the tags of its client data; text edits
    // resize them.
    case kOfficeArtClientData:
    case kRtProgTags:
    case kRtProgBinaryTag:
    case kRtBinaryTagDataBlob:
        return true;
    default:
        return false;
    }
}

} // namespace watched_containers

// Adds a record before its children. Entries added before an error stay in the table, and the
// depth limit bounds the recursion on deeply nested data.
ResultCode DWatchedContainers::WatchTree(VFile* file, uint32_t offset, uint32_t end,
                                         unsigned depth) {
    if (depth > kPptMaxWalkDepth)
        return kErrPptDamaged;
    PptRecordHeader header;
    OSTX_TRY(ReadRecordInRange(file, this, offset, end, &header));
    if (watched_containers::IsWatchedKind(header.type))
        OSTX_TRY(Add(header.type, offset, header.length));
    if (!PptIsContainer(header.flags))
        return kResultOk;
    const uint32_t childEnd = offset + kPptHeaderSize + header.length;
    uint32_t at = offset + kPptHeaderSize;
    // Each child was checked to fit before childEnd and advances by at least a header, so the loop
    // ends even with empty children.
    while (at < childEnd) {
        if (childEnd - at < kPptHeaderSize)
            return kErrPptDamaged;
        PptRecordHeader child;
        OSTX_TRY(ReadRecordInRange(file, this, at, childEnd, &child));
        OSTX_TRY(WatchTree(file, at, childEnd, depth + 1));
        // A notes page's text lies in its drawing: what follows the drawing is not watched.
        if (header.type == kRtNotes && child.type == kRtDrawing)
            break;
        at += kPptHeaderSize + child.length;
    }
    return kResultOk;
}

ResultCode DWatchedContainers::AddNotesOrSlideContainer(VFile* file, uint32_t offset) {
    if (!file)
        return kErrBadArgument;
    uint16_t type = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(file, offset, nullptr, &type, nullptr));
    // A slide or notes page already in the table is not walked again; other kinds are, with Add
    // passing over known offsets.
    if (type == kRtSlide || type == kRtNotes) {
        bool found = false;
        Find(offset, nullptr, &found);
        if (found)
            return kResultOk;
    }
    // No enclosing record is known here, so the end of the file is the bound for the top record.
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    return WatchTree(file, offset, size, 0);
}

} // namespace Brommel_Ostrane_Stagewell
