// The entry change file shared by the table objects, and its undo and redo walks.
#include "wordproc/store/list-object.h"

#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "wordproc/store/change-replay.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/working-file.h"

namespace {

// Pairs a structure number with its change file's name. A structure missing from the table gets an
// empty name, LoadChangeFile then leaves m_hasName false, and recording and replay both do nothing
// for it.
struct NamedStructure {
    unsigned structure;
    const char* name;
};

constexpr NamedStructure kChangeFileNames[] = {
    {1, "stsh.zuv"},
    {15, "sttbfffn.zuv"},
    {21, "sttbfbkmk.zuv"},
    {37, "sttbfAtnbkmk.zuv"},
    {73, "plcfLst.zuv"},
    {74, "plcfLfo.zuv"},
    {91, "sttbfListNames.zuv"},
    {94, "customLvl.zuv"},
    {112, "xmlCommentStrTbl.zuv"},
    {113, "xmlBookmarkStrTbl.zuv"},
    {120, "authors.zuv"},
};

/// Reads exactly `count` bytes at the file's position; a short read is damage.
ResultCode ReadExact(VFile* file, unsigned count, void* out) {
    unsigned read = 0;
    const ResultCode rc = file->Read(count, out, &read);
    if (rc != kResultOk && rc != kErrFileEnd)
        return rc;
    return read == count ? kResultOk : kErrListObjectChangeDamaged;
}

} // namespace

DListObject::DListObject() = default;
DListObject::~DListObject() = default;

void DListObject::GetChangeFileName(unsigned structure, char* name) {
    name[0] = '\0';
    for (const NamedStructure& n : kChangeFileNames)
        if (n.structure == structure) {
            // Callers pass 32-byte arrays, so a new name may have at most 31 characters. The
            // longest now, xmlBookmarkStrTbl.zuv, takes 22 bytes with its terminator.
            std::strcpy(name, n.name);
            return;
        }
}

ResultCode DListObject::Load(DataLoadParams* params, unsigned structure) {
    if (!params)
        return kErrBadArgument;
    // The pointers are kept and used later, the prefix as late as the first recorded entry, so
    // what they point to must outlive this object's use of its change file.
    m_extender = params->platformExtender;
    m_prefix = params->namePrefix;
    m_genericChange = params->genericChange;
    m_structure = structure;
    return kResultOk;
}

unsigned DListObject::CurrentChangeNumber() const {
    return m_genericChange ? m_genericChange->GetCurrentChangeNumber() : 0;
}

ResultCode DListObject::OpenFile(bool create) {
    char name[32];
    GetChangeFileName(m_structure, name);
    if (!m_file) {
        m_file.reset(new (std::nothrow) VFile());
        if (!m_file)
            return kErrWordStoreNoMemory;
    }
    OSTX_TRY(OpenWorkingFile(m_extender, m_file.get(), name, m_prefix ? m_prefix : "", create));
    bool open = false;
    // Success does not mean that there is a file: without create it may be missing. Callers
    // therefore look at m_open, and UpdateActiveChange turns a file that is still closed into
    // kErrFileCannotOpen.
    OSTX_TRY(m_file->IsOpen(&open));
    if (open) {
        OSTX_TRY(m_file->SetBufferSize(kChangeFileBuffer));
        m_open = true;
    }
    return kResultOk;
}

ResultCode DListObject::LoadChangeFile(unsigned changeNumber) {
    char name[32];
    GetChangeFileName(m_structure, name);
    if (name[0] == '\0')
        return kResultOk;
    m_hasName = true;
    if (!m_extender)
        return kResultOk; // nowhere to keep one: the object records nothing
    OSTX_TRY(OpenFile(false));
    if (m_open)
        OSTX_TRY(SeekToChange(changeNumber));
    return kResultOk;
}

ResultCode DListObject::SeekToChange(unsigned n) {
    if (!m_open)
        return kResultOk;
    unsigned size = 0;
    OSTX_TRY(m_file->GetFileSize(&size));
    unsigned pos = 0;
    // Every record is at least 16 bytes, so the walk ends within size / 16 steps.
    while (pos + 16 <= size) {
        OSTX_TRY(m_file->Seek(pos));
        uint8_t header[8];
        OSTX_TRY(ReadExact(m_file.get(), 8, header));
        const uint32_t number = get_ule32(header);
        const uint32_t count = get_ule32(header + 4);
        // A record left open has 0x7FFE7FFE as its number, so for smaller n the walk stops in
        // front of it and its count is not used.
        if (number >= n)
            break;
        unsigned at = pos + 8;
        if (count > (size - at) / kEntryOverhead)
            return kErrListObjectChangeDamaged;
        for (uint32_t i = 0; i < count; ++i) {
            if (at + 7 > size)
                return kErrListObjectChangeDamaged;
            OSTX_TRY(m_file->Seek(at + 1));
            uint8_t sizeField[2];
            OSTX_TRY(ReadExact(m_file.get(), 2, sizeField));
            const unsigned entrySize = get_ule16(sizeField);
            // The size field covers the offset and the payload. A payload of 5 bytes gives 9, and
            // the entry spans 9 + 6 = 15 bytes, the 6 being both type bytes and both size fields.
            if (entrySize < 4 || uint64_t(at) + entrySize + 6 > size)
                return kErrListObjectChangeDamaged;
            at += entrySize + 6;
        }
        if (at + 8 > size)
            return kErrListObjectChangeDamaged;
        pos = at + 8;
    }
    // The next record is written from here, because UpdateActiveChange takes its header position
    // from Tell.
    return m_file->Seek(pos < size ? pos : size);
}

ResultCode DListObject::UpdateActiveChange(ChangeType type, unsigned offset, unsigned length,
                                           const char* bytes) {
    if (!m_hasName || !m_recording)
        return kResultOk;
    if (length > kMaxEntryLength || (length != 0 && !bytes))
        return kErrBadArgument;
    if (!m_open) {
        OSTX_TRY(OpenFile(true));
        if (!m_open)
            return kErrFileCannotOpen;
    }
    // The header waits for the first entry, so a change that leaves this object alone adds no
    // record. Number and count are known only at the end, when FinishActiveChange returns to
    // m_headerPosition to fill them in.
    if (m_entriesWritten == 0) {
        OSTX_TRY(m_file->Tell(&m_headerPosition));
        OSTX_TRY(m_file->WriteUInt32(kOpenMarker));
        OSTX_TRY(m_file->WriteUInt32(kOpenMarker));
    }
    // The same value before and after the payload lets MeasureEntry size the entry from either
    // end. kMaxEntryLength keeps length + 4 at or below 0xFFFF, so the cast loses nothing.
    const uint16_t sizeField = static_cast<uint16_t>(length + 4);
    OSTX_TRY(m_file->WriteUInt8(type));
    OSTX_TRY(m_file->WriteUInt16(sizeField));
    OSTX_TRY(m_file->WriteUInt32(offset));
    if (length != 0)
        OSTX_TRY(m_file->Write(length, bytes));
    OSTX_TRY(m_file->WriteUInt16(sizeField));
    OSTX_TRY(m_file->WriteUInt8(type));
    ++m_entriesWritten;
    return kResultOk;
}

ResultCode DListObject::FinishActiveChange() {
    const uint32_t number = CurrentChangeNumber();
    unsigned end = 0;
    OSTX_TRY(m_file->Tell(&end));
    OSTX_TRY(m_file->Seek(m_headerPosition));
    OSTX_TRY(m_file->WriteUInt32(number));
    OSTX_TRY(m_file->WriteUInt32(m_entriesWritten));
    // Without this step back behind the last entry, the trailer would overwrite the first one.
    OSTX_TRY(m_file->Seek(end));
    OSTX_TRY(m_file->WriteUInt32(m_entriesWritten));
    return m_file->WriteUInt32(number);
}

ResultCode DListObject::StartChange() {
    if (!m_open || !m_genericChange)
        return kResultOk;
    // The numbers differ when recorded changes lie beyond the current one, as after an undo. A new
    // change takes their place, so their records have to go before it writes its own.
    if (m_genericChange->GetCurrentChangeNumber() != m_genericChange->GetNumberOfChangesRecorded())
        return TruncateFile(m_file.get());
    return kResultOk;
}

ResultCode DListObject::EndChange() {
    ResultCode rc = kResultOk;
    if (m_entriesWritten != 0 && m_hasName && m_open)
        rc = FinishActiveChange();
    // Reset even after a failure, or the next change would add its entries without a header of its
    // own.
    m_entriesWritten = 0;
    return rc;
}

ResultCode DListObject::MeasureEntry(ReplayDirection direction, unsigned boundary, unsigned* size) {
    // The size field (length + 4) sits beside the type byte at both ends of the entry.
    uint8_t bytes[3];
    const bool backward = direction == ReplayDirection::kBackward;
    if (backward && boundary < 3)
        return kErrListObjectChangeDamaged;
    OSTX_TRY(m_file->Seek(backward ? boundary - 3 : boundary));
    OSTX_TRY(ReadExact(m_file.get(), 3, bytes));
    const unsigned sizeField = get_ule16(backward ? bytes : bytes + 1);
    if (sizeField < 4)
        return kErrListObjectChangeDamaged;
    *size = sizeField + 6;
    return kResultOk;
}

ResultCode DListObject::ApplyEntry(const DChangeEntry& entry, bool undo) {
    // type, size field, offset, bytes, size field, type: both size fields must agree.
    const unsigned length = entry.size - kEntryOverhead;
    if (get_ule16(entry.bytes + 1) != length + 4 ||
        get_ule16(entry.bytes + entry.size - 3) != length + 4)
        return kErrListObjectChangeDamaged;
    const unsigned offset = get_ule32(entry.bytes + 3);
    const char* bytes = reinterpret_cast<const char*>(entry.bytes + 7);
    const bool removed = entry.type == kEntryRemoved || entry.type == kEntryRemovedExtended;
    const bool inserted = entry.type == kEntryInserted || entry.type == kEntryInsertedExtended;
    if (!removed && !inserted)
        return kResultOk; // types of later writers are stepped over
    // Undoing a removal and redoing an insertion put the bytes in; the other two cases take them
    // out. An empty table has no block, so one is made before an insertion and dropped after the
    // last removal.
    if (removed == undo) {
        // The entry goes (back) in.
        if (GetCount() == 0)
            OSTX_TRY(UnClear(static_cast<ChangeType>(entry.type)));
        return InsertEntryAtOffset(offset, static_cast<uint16_t>(length), bytes);
    }
    OSTX_TRY(RemoveEntryAtOffset(offset, static_cast<uint16_t>(length)));
    if (GetCount() == 0)
        OSTX_TRY(Clear());
    return kResultOk;
}

ResultCode DListObject::Replay(ReplayDirection direction) {
    if (!m_hasName || !m_open)
        return kResultOk;
    const bool undo = direction == ReplayDirection::kBackward;
    const uint32_t current = CurrentChangeNumber();
    if (undo && current == 0)
        return kResultOk;
    DChangeReplay::Rules rules;
    // ApplyEntry subtracts kEntryOverhead from the entry's size without a check of its own, so the
    // walk is given that figure as its lower limit.
    rules.minEntrySize = kEntryOverhead;
    rules.damaged = kErrListObjectChangeDamaged;
    DChangeReplay walk(m_file.get(), direction, rules,
                       [this](ReplayDirection d, uint8_t, unsigned boundary, unsigned* size) {
                           return MeasureEntry(d, boundary, size);
                       });
    bool found = false;
    // A record carries the number that was current when its change ended. With 5 as the current
    // number, undo looks for record 4 and redo for record 5; finding none means the change did not
    // touch this object.
    OSTX_TRY(walk.Open(undo ? current - 1 : current, &found));
    if (!found)
        return kResultOk;
    const bool wasRecording = m_recording;
    m_recording = false;
    const ResultCode rc =
        walk.Run([this, undo](const DChangeEntry& e) { return ApplyEntry(e, undo); });
    // Restored before rc is examined, so that a failed replay does not leave recording switched
    // off.
    m_recording = wasRecording;
    OSTX_TRY(rc);
    return walk.Close();
}

ResultCode DListObject::Undo() {
    return Replay(ReplayDirection::kBackward);
}

ResultCode DListObject::Redo() {
    return Replay(ReplayDirection::kForward);
}

ResultCode DListObject::FlushChangeFile() {
    return m_open ? m_file->FlushBuffer() : kResultOk;
}

ResultCode DListObject::ResetChangeFile() {
    if (!m_open)
        return kResultOk;
    OSTX_TRY(m_file->SetFileSize(0));
    return m_file->Seek(0u);
}

ResultCode DListObject::TruncateChangeFile() {
    return m_open ? TruncateFile(m_file.get()) : kResultOk;
}

ResultCode DListObject::UnLoad(bool deleteFiles) {
    if (!m_open)
        return kResultOk;
    // Cleared before closing, so the object treats the file as closed even when CloseWorkingFile
    // fails.
    m_open = false;
    return CloseWorkingFile(m_extender, m_file.get(), deleteFiles);
}
