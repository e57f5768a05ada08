/*
 * Keeps the model's undo and redo history as a file of fixed-size records, with one change at a
 * time held in the members. SetupChange opens a change, and EndChange writes it at the cursor,
 * cuts off what lay behind it and moves the cursor on. LoadPreviousChange and LoadNextChange bring
 * a record back into the same members and mark a replay by a non-zero m_direction;
 * ClearLoadedChange ends that step. Init must come first, since the cursor is checked against the
 * edit offset kept in the saved state, which later steps keep up to date.
 */
#include "slides/ooxml/xml-generic-change.h"

#include <string>

#include "core/byte-order.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/saved-state.h"
#include "slides/ooxml/pptx-result.h"

namespace Brommel_Ostrane_Stagewell {

namespace generic_change_imp {

// Writes 12 bytes: slide at 0, block at 2, start offset at 4 and end offset at 8. The end's slide
// and block are not stored, so a selection that spans blocks would not come back as it was.
void PutSelection(uint8_t* at, const PptSelection& s) {
    put_le16(s.start.slide, at);
    put_le16(s.start.block, at + 2);
    put_le32(s.start.offset, at + 4);
    put_le32(s.end.offset, at + 8);
}

PptSelection GetSelection(ByteReader* r) {
    PptSelection s;
    s.start.slide = r->U16LE();
    s.start.block = r->U16LE();
    s.start.offset = r->U32LE();
    s.end.offset = r->U32LE();
    // A stored selection keeps one slide and block.
    s.end.slide = s.start.slide;
    s.end.block = s.start.block;
    return s;
}

} // namespace generic_change_imp

DXmlGenericChange::~DXmlGenericChange() {
    (void)m_file.Close(); // a destructor cannot report; the model closes the log with UnInit
}

ResultCode DXmlGenericChange::LogSize(unsigned* size) {
    return m_file.GetFileSize(size);
}

// The selection provider may be null: changes are then logged without asking for selections. A
// null prefix counts as an empty one.
ResultCode DXmlGenericChange::Init(DPowerPointState* state, IPlatformExtender* platform,
                                   ISelectionProvider* selection, const char* prefix, bool create) {
    if (!state || !platform)
        return kErrBadArgument;
    m_state = state;
    m_platform = platform;
    m_selection = selection;
    m_initialised = 1;
    const std::string name = std::string(prefix ? prefix : "") + kPptxGenericChangeName;
    OSTX_TRY(platform->InitWorkingFile(&m_file, name.c_str()));
    bool exists = false;
    OSTX_TRY(m_file.Exists(&exists));
    if (create || !exists)
        OSTX_TRY(m_file.Create());
    OSTX_TRY(m_file.Open(VFile::kReadWrite));
    m_cursor = 0;
    // A log just created is empty, so the saved edit offset is not consulted and the cursor stays
    // 0.
    if (create || !exists)
        return kResultOk;
    unsigned size = 0;
    OSTX_TRY(LogSize(&size));
    const uint32_t edit = state->GetEditOffset();
    // The offset comes from the saved-state file: it must name a record boundary of this log.
    if (edit > size || edit % kRecordSize != 0)
        return kErrPptxMalformedChanges;
    if (state->GetState() == kPptStateRecovering) {
        // Records past the saved offset go first, so that the replay stops there. With an edit
        // offset of 58 two records stay, and LoadNextChange can run twice from cursor 0.
        OSTX_TRY(m_file.SetFileSize(edit));
        m_cursor = 0;
    } else {
        m_cursor = edit;
    }
    return kResultOk;
}

ResultCode DXmlGenericChange::UnInit(bool discard) {
    m_initialised = 0;
    bool open = false;
    ResultCode rc = m_file.IsOpen(&open);
    if (!discard)
        return open ? m_file.Close() : rc;
    // Emptying needs an open file, so a closed log is opened again first. The file is closed even
    // if that fails, and the earlier failure is the one returned.
    if (m_platform && m_platform->DoReuseWorkingFiles()) {
        if (!open)
            rc = m_file.Open(VFile::kReadWrite);
        if (rc == kResultOk)
            rc = m_file.SetFileSize(0);
        const ResultCode closed = m_file.Close();
        return rc != kResultOk ? rc : closed;
    }
    if (open)
        rc = m_file.Close();
    const ResultCode removed = m_file.Destroy();
    return rc != kResultOk ? rc : removed;
}

// Lays the record out as type at 0, GUID at 1, selection before at 5 and selection after at 17,
// which ends at 29. ReadRecord must take the fields in the same order. A short write counts as a
// full disk.
ResultCode DXmlGenericChange::WriteRecord(unsigned offset) {
    uint8_t record[kRecordSize];
    record[0] = m_type;
    put_le32(m_guid, record + 1);
    generic_change_imp::PutSelection(record + 5, m_before);
    generic_change_imp::PutSelection(record + 17, m_after);
    OSTX_TRY(m_file.Seek(offset));
    unsigned written = 0;
    OSTX_TRY(m_file.Write(kRecordSize, record, &written));
    return written == kRecordSize ? kResultOk : kErrFileDiskFull;
}

ResultCode DXmlGenericChange::ReadRecord(unsigned offset) {
    unsigned size = 0;
    OSTX_TRY(LogSize(&size));
    // The sum is made in 64 bits so that a large offset cannot wrap round and pass the check.
    if (uint64_t(offset) + kRecordSize > size)
        return kErrPptxMalformedChanges;
    uint8_t record[kRecordSize];
    OSTX_TRY(m_file.Seek(offset));
    unsigned got = 0;
    OSTX_TRY(m_file.Read(kRecordSize, record, &got));
    if (got != kRecordSize)
        return kErrPptxMalformedChanges;
    ByteReader r(record, sizeof record);
    m_type = r.U8();
    m_guid = r.U32LE();
    m_before = generic_change_imp::GetSelection(&r);
    m_after = generic_change_imp::GetSelection(&r);
    return kResultOk;
}

ResultCode DXmlGenericChange::AdvanceEditGuid() {
    return m_state ? m_state->SetEditGuid(m_state->GetEditGuid() + 1) : kErrNotInitialised;
}

// A change opened while another is open continues its run; otherwise it starts one. The open
// change is flushed before its members are reused.
ResultCode DXmlGenericChange::SetupChange(uint8_t type) {
    if (!m_state)
        return kErrNotInitialised;
    uint8_t run = kRunStart;
    if (IsChangeOpen()) {
        // The open change must reach the log before another takes its place.
        OSTX_TRY(EndChange());
        OSTX_TRY(Flush());
        run = 0;
    }
    if (type == kNone)
        return kResultOk;
    // The low six bits keep the type clear of the run flags. A first text edit gives 0x81, and one
    // that follows an open change gives 0x01.
    m_type = uint8_t((type & 0x3F) | run);
    // Read only now because EndChange above moves the GUID on, and each change needs its own.
    m_guid = m_state->GetEditGuid();
    if (!m_selection)
        return kResultOk;
    return m_selection->GetSelection(&m_before);
}

ResultCode DXmlGenericChange::EndChange() {
    if (!m_state)
        return kErrNotInitialised;
    // With nothing open, or during a replay, no record is written; the cursor is still saved and
    // the GUID still advances.
    if (!IsChangeOpen()) {
        OSTX_TRY(ClearLoadedChange());
        return AdvanceEditGuid();
    }
    if (m_selection)
        OSTX_TRY(m_selection->GetSelection(&m_after));
    OSTX_TRY(WriteRecord(m_cursor));
    // Undone changes behind it can no longer be redone.
    OSTX_TRY(m_file.SetFileSize(m_cursor + kRecordSize));
    m_cursor += kRecordSize;
    OSTX_TRY(ClearLoadedChange());
    return AdvanceEditGuid();
}

ResultCode DXmlGenericChange::BreakChangesRun() {
    if (!IsChangeOpen())
        return kResultOk;
    // The flag goes in before EndChange, which writes the type byte to the log.
    m_type |= kRunEnd;
    return EndChange();
}

bool DXmlGenericChange::CheckRedo() {
    unsigned size = 0;
    return LogSize(&size) == kResultOk && uint64_t(m_cursor) + kRecordSize <= size;
}

ResultCode DXmlGenericChange::LoadPreviousChange() {
    if (m_cursor < kRecordSize || IsChangeOpen())
        return kErrRefusedInState;
    OSTX_TRY(ReadRecord(m_cursor - kRecordSize));
    m_cursor -= kRecordSize;
    // GetActiveChangeId adds this to the record count: undoing change 3 moves the cursor from 87
    // to 58, and 2 + 1 gives 3 again. Redo uses -1, so redoing change 3 gives 2.
    m_direction = 1;
    return kResultOk;
}

ResultCode DXmlGenericChange::LoadNextChange() {
    if (!CheckRedo() || IsChangeOpen())
        return kErrRefusedInState;
    OSTX_TRY(ReadRecord(m_cursor));
    m_cursor += kRecordSize;
    m_direction = -1;
    return kResultOk;
}

ResultCode DXmlGenericChange::ClearLoadedChange() {
    m_type = 0;
    m_guid = 0;
    m_direction = 0;
    return m_state ? m_state->SetEditOffset(m_cursor) : kErrNotInitialised;
}

ResultCode DXmlGenericChange::GetExistingChangeGuid(unsigned id, uint32_t* guid) {
    if (!guid)
        return kErrBadArgument;
    if (id == 0)
        return kResultOk;
    unsigned size = 0;
    OSTX_TRY(LogSize(&size));
    // Skips the earlier records and the type byte of this one: for id 2 it is 58 - 28 = 30, one
    // byte into the record at 29.
    const uint64_t at = uint64_t(id) * kRecordSize - (kRecordSize - 1);
    if (at + 4 > size) {
        *guid = kNoGuid;
        return kResultOk;
    }
    uint8_t bytes[4];
    OSTX_TRY(m_file.Seek(unsigned(at)));
    unsigned got = 0;
    OSTX_TRY(m_file.Read(4, bytes, &got));
    *guid = got == 4 ? get_ule32(bytes) : kNoGuid;
    return kResultOk;
}

ResultCode DXmlGenericChange::GetRecoveryChangeOffset(uint32_t* offset) {
    if (!m_state || m_initialised == 0)
        return kErrNotInitialised;
    if (!offset)
        return kErrMissingObject;
    unsigned size = 0;
    OSTX_TRY(LogSize(&size));
    unsigned at = m_state->GetEditOffset();
    // A saved offset beyond the file falls back to the last whole record: a size of 100 gives 87.
    // The loop then reads type bytes backwards, starting with the record at 58.
    if (at > size)
        at = size - size % kRecordSize;
    at -= at % kRecordSize;
    *offset = kNoRecoveryOffset;
    while (at >= kRecordSize) {
        at -= kRecordSize;
        uint8_t type = 0;
        OSTX_TRY(m_file.Seek(at));
        OSTX_TRY(m_file.ReadUInt8(&type));
        if (type & kRunEnd) {
            *offset = at;
            break;
        }
    }
    return kResultOk;
}

ResultCode DXmlGenericChange::Truncate() {
    if (m_cursor % kRecordSize != 0)
        return kResultOk;
    OSTX_TRY(m_file.SetFileSize(m_cursor));
    return AdvanceEditGuid();
}

ResultCode DXmlGenericChange::Reset() {
    // The file, the members and the saved offset and GUID all restart together; a cursor left
    // behind would point into records that are gone.
    OSTX_TRY(m_file.SetFileSize(0));
    m_cursor = 0;
    m_type = 0;
    m_guid = 0;
    m_direction = 0;
    m_before = m_after = PptSelection{{0, 0, 0}, {0, 0, 0}};
    if (!m_state)
        return kErrNotInitialised;
    OSTX_TRY(m_state->SetEditOffset(0));
    return m_state->SetEditGuid(0);
}

ResultCode DXmlGenericChange::Flush() {
    return m_file.FlushBuffer();
}

} // namespace Brommel_Ostrane_Stagewell
