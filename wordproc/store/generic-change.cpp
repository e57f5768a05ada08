// The change log: recording records, walking them and counting the whole runs for recovery.
#include "wordproc/store/generic-change.h"

#include <new>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "wordproc/store/domain-map.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/word-state.h"
#include "wordproc/store/working-file.h"

namespace {

constexpr unsigned kChangeFileBufferSize = 2048;

} // namespace

DGenericChange::DGenericChange() = default;
DGenericChange::~DGenericChange() = default;

// A null `create` result is tolerated: the open may succeed and still leave the file closed, which
// is accepted only for change number 0, since any higher number claims records that no file holds.
// The current record is cleared before positioning so that no flags from earlier use mix with the
// first record loaded.
ResultCode DGenericChange::Load(IDomainMap* domains, IPlatformExtender* extender, char* prefix,
                                unsigned changeNumber, bool create) {
    m_domains = domains;
    m_extender = extender;
    m_file.reset(new (std::nothrow) VFile());
    if (!m_file)
        return kErrWordStoreNoMemory;
    OSTX_TRY(OpenWorkingFile(extender, m_file.get(), kGenericChangeFileName, prefix, create));
    bool open = false;
    OSTX_TRY(m_file->IsOpen(&open));
    if (!open) // no log yet and none asked for: a later Load with `create` makes it
        return changeNumber == 0 ? kResultOk : kErrWordChangeFileDamaged;
    OSTX_TRY(m_file->SetBufferSize(kChangeFileBufferSize));
    ClearCurrentChange();
    return SeekToChange(changeNumber);
}

// The file object is kept after closing, so a non-null `m_file` does not mean an open file; the
// reset, flush and truncate methods therefore ask IsOpen as well.
ResultCode DGenericChange::UnLoad(bool deleteFile) {
    if (!m_file)
        return kResultOk;
    return CloseWorkingFile(m_extender, m_file.get(), deleteFile);
}

unsigned DGenericChange::GetCurrentChangeNumber() const {
    return m_wordState ? m_wordState->GetCurrentChangeNumber() : 0;
}

unsigned DGenericChange::GetNumberOfChangesRecorded() const {
    return m_wordState ? m_wordState->GetLastChangeNumber() : 0;
}

DomainType DGenericChange::CurrentDomain() const {
    return m_domains ? m_domains->GetCurrentDomain() : kDomainMain;
}

// Neither begin method resets the counts or the first CP. They rely on the record having been
// cleared beforehand, which EndChange does after each write and ClearLoadedChange does after a
// record was loaded.
void DGenericChange::BeginChangeRun() {
    m_runOpen = true;
    m_recordOpen = true;
    m_flags[FlagIndex(kFirstOfRun)] = true;
    m_domain = CurrentDomain();
}

void DGenericChange::BeginChange() {
    m_recordOpen = true;
    m_domain = CurrentDomain();
}

// Only the first call fixes the position; later calls just add to the count. Adding 3 characters
// at CP 10 and then 2 at CP 13 gives first CP 10 and 5 added.
void DGenericChange::AddText(int textbox, unsigned cp, unsigned count) {
    if (m_firstCp == kNoFirstCp) {
        m_firstCp = cp;
        m_textbox = textbox;
    }
    m_added += count;
}

// With 5 characters typed at CP 10, removing [8, 15) covers 7: 5 are taken back, leaving 0 added
// and 2 removed, and GetCpAfterChange gives 10 + 0 - 2 = 8. An empty range still sets the first CP
// if there was none.
void DGenericChange::RemoveText(int textbox, unsigned cp, unsigned end) {
    if (m_firstCp == kNoFirstCp) {
        m_firstCp = end;
        m_textbox = textbox;
    }
    if (end <= cp)
        return;
    // Text typed in this record is taken back first; only the rest counts as removed.
    const unsigned count = end - cp;
    const unsigned takenBack = count < m_added ? count : m_added;
    m_added -= takenBack;
    m_removed += count - takenBack;
}

// The kind must be set first, or the call does nothing. The removed field carries the end CP here,
// not a count, and each call replaces the previous range.
void DGenericChange::FormatText(int textbox, unsigned cp, unsigned end) {
    if (!IsFormattingKind(m_kind))
        return;
    m_firstCp = cp;
    m_removed = end;
    m_added = 0;
    m_textbox = textbox;
}

// Turns the flag's bit into its place in `m_flags`: kLastOfRun, 0x0200, becomes 2 after the shift
// and needs one halving, so its index is 1.
unsigned DGenericChange::FlagIndex(Flag flag) const {
    unsigned index = 0;
    for (unsigned bits = flag >> 8; bits > 1; bits >>= 1)
        ++index;
    return index;
}

bool DGenericChange::GetFlag(Flag flag) const {
    return m_flags[FlagIndex(flag)];
}

void DGenericChange::SetFlag(Flag flag, bool on) {
    m_flags[FlagIndex(flag)] = on;
}

uint16_t DGenericChange::GetFlagWord() const {
    // Kind 4 in domain 0 gives 0x0020; with the first and last flags of a run raised, the word
    // becomes 0x0320. The masks keep each value out of its neighbour's bits.
    uint16_t word = static_cast<uint16_t>((m_domain & 0x7) | ((m_kind & 0x1F) << 3));
    for (unsigned i = 0; i < kFlagCount; ++i)
        if (m_flags[i])
            word |= static_cast<uint16_t>(0x0100u << i);
    return word;
}

unsigned DGenericChange::GetCpAfterChange() const {
    // A formatting record keeps its end CP in the removed field, so subtracting it would give a
    // meaningless position.
    if (IsFormattingKind(m_kind))
        return m_firstCp;
    return m_firstCp + m_added - m_removed;
}

// Field offsets must match the order in which LoadChange reads them. The write lands at the
// current file position, so after a walk backwards it overwrites the record there instead of
// appending.
ResultCode DGenericChange::EndChange() {
    uint8_t record[kRecordSize];
    put_le32(m_firstCp, record);
    put_le32(static_cast<uint32_t>(m_textbox), record + 4);
    put_le32(m_removed, record + 8);
    put_le32(m_added, record + 12);
    put_le16(GetFlagWord(), record + 16);
    ResultCode rc = m_file ? m_file->Write(kRecordSize, record) : kErrNotInitialised;
    ClearCurrentChange();
    m_recordOpen = false;
    return rc;
}

ResultCode DGenericChange::EndChangeRun() {
    // The flag has to be raised before EndChange, which writes the flag word and then clears it.
    // If the write fails, the run stays open although its record is already gone.
    SetFlag(kLastOfRun, true);
    OSTX_TRY(EndChange());
    m_runOpen = false;
    return kResultOk;
}

void DGenericChange::ClearCurrentChange() {
    m_firstCp = kNoFirstCp;
    m_textbox = kNoTextBox;
    m_added = 0;
    m_removed = 0;
    m_domain = static_cast<DomainType>(kDomainCount);
    m_kind = 0;
    // LoadChange only raises flags, so this is the one place that lowers them all between records.
    for (bool& flag : m_flags)
        flag = false;
}

void DGenericChange::ClearLoadedChange() {
    // An open record holds edits not yet written, which clearing would lose.
    if (!m_recordOpen)
        ClearCurrentChange();
}

ResultCode DGenericChange::GetRecordCount(unsigned* count) const {
    if (!count)
        return kErrBadArgument;
    *count = 0;
    if (!m_file)
        return kErrNotInitialised;
    unsigned size = 0;
    OSTX_TRY(m_file->GetFileSize(&size));
    *count = size / kRecordSize;
    return kResultOk;
}

ResultCode DGenericChange::Tell(unsigned* position) const {
    if (!position)
        return kErrBadArgument;
    *position = 0;
    return m_file ? m_file->Tell(position) : kErrNotInitialised;
}

// `n` equal to the record count is allowed and is the append position: with 3 records, 3 seeks to
// byte 54.
ResultCode DGenericChange::SeekToChange(unsigned n) {
    unsigned records = 0;
    OSTX_TRY(GetRecordCount(&records));
    // Seeking past the end would grow the log with zero records that were never written.
    if (n > records)
        return kErrWordChangeFileDamaged;
    return m_file->Seek(n * kRecordSize);
}

ResultCode DGenericChange::LoadChange() {
    if (!m_file)
        return kErrNotInitialised;
    uint8_t bytes[kRecordSize];
    unsigned read = 0;
    const ResultCode rc = m_file->Read(kRecordSize, bytes, &read);
    // End of file passes through here so that the byte count below decides, and a short read is
    // reported as damage.
    if (rc != kResultOk && rc != kErrFileEnd)
        return rc;
    if (read != kRecordSize)
        return kErrWordChangeFileDamaged;
    // Values go into locals first, so a failed read leaves the current record untouched.
    ByteReader reader(bytes, sizeof bytes);
    const uint32_t firstCp = reader.U32LE();
    const int32_t textbox = reader.I32LE();
    const uint32_t removed = reader.U32LE();
    const uint32_t added = reader.U32LE();
    const uint16_t flags = reader.U16LE();
    if (!reader.ok())
        return kErrWordChangeFileDamaged;
    m_firstCp = firstCp;
    m_textbox = textbox;
    m_removed = removed;
    m_added = added;
    m_domain = static_cast<DomainType>(flags & 0x7);
    m_kind = (flags >> 3) & 0x1F;
    for (unsigned i = 0; i < kFlagCount; ++i)
        if (flags & (0x0100u << i))
            m_flags[i] = true;
    return kResultOk;
}

ResultCode DGenericChange::LoadNextChange(bool* loaded) {
    if (loaded)
        *loaded = false;
    if (!m_file)
        return kErrNotInitialised;
    unsigned position = 0;
    unsigned size = 0;
    OSTX_TRY(m_file->Tell(&position));
    OSTX_TRY(m_file->GetFileSize(&size));
    // The first test keeps the unsigned subtraction from wrapping. A tail shorter than a record
    // counts as the end of the log, not as damage.
    if (position > size || size - position < kRecordSize)
        return kResultOk;
    OSTX_TRY(LoadChange());
    if (loaded)
        *loaded = true;
    return kResultOk;
}

ResultCode DGenericChange::LoadPreviousChange(bool* loaded) {
    if (loaded)
        *loaded = false;
    if (!m_file)
        return kErrNotInitialised;
    unsigned position = 0;
    unsigned size = 0;
    OSTX_TRY(m_file->Tell(&position));
    OSTX_TRY(m_file->GetFileSize(&size));
    if (position < kRecordSize)
        return kResultOk;
    // A position past the end (the file was cut under the log) has no record behind it.
    if (position > size)
        return kErrWordChangeFileDamaged;
    const unsigned start = position - kRecordSize;
    // Reading moves the position forward again, hence the second seek. From byte 54 the record at
    // 36 is read and the position ends at 36, so repeated calls walk towards the start.
    OSTX_TRY(m_file->Seek(start));
    OSTX_TRY(LoadChange());
    OSTX_TRY(m_file->Seek(start));
    if (loaded)
        *loaded = true;
    return kResultOk;
}

// Scans backwards and stops at the first run end. If records 0 to 2 form a whole run and 3 and 4
// an unfinished one, a count of 5 yields 3. The current record is discarded, even an open one.
ResultCode DGenericChange::GetTotalNumberOfValidChangesOnRecovery(int count, int* valid) {
    if (!valid)
        return kErrBadArgument;
    *valid = 0;
    if (count < 0)
        return kErrBadArgument;
    if (count == 0)
        return kResultOk;
    unsigned records = 0;
    OSTX_TRY(GetRecordCount(&records));
    if (static_cast<unsigned>(count) > records)
        return kErrWordChangeFileDamaged;
    unsigned saved = 0;
    OSTX_TRY(m_file->Tell(&saved));
    ResultCode rc = kResultOk;
    // `count` comes from the saved state, which every flush writes after all change files
    // (its slot is the last): a change it counts has its objects' entries on disk. A record
    // written past it may lack them and is not counted. The last counted record that closes a
    // run bounds what can be replayed, so that no run is replayed in part.
    for (int i = count - 1; i >= 0; --i) {
        // Without this, a last-of-run flag left from earlier use would make the newest counted
        // record look like a run end.
        ClearCurrentChange();
        rc = m_file->Seek(static_cast<unsigned>(i) * kRecordSize);
        if (rc == kResultOk)
            rc = LoadChange();
        if (rc != kResultOk)
            break;
        if (GetFlag(kLastOfRun)) {
            *valid = i + 1;
            break;
        }
    }
    ClearCurrentChange();
    if (rc != kResultOk)
        return rc;
    // Puts the log back where the caller had it; this happens only when the scan succeeded.
    return m_file->Seek(saved);
}

ResultCode DGenericChange::ResetChangeFile() {
    if (!m_file)
        return kResultOk;
    bool open = false;
    OSTX_TRY(m_file->IsOpen(&open));
    if (!open)
        return kResultOk;
    OSTX_TRY(m_file->SetFileSize(0));
    // The position does not rest at the old offset, so the next record written becomes record 0.
    return m_file->Seek(0u);
}

ResultCode DGenericChange::FlushChangeFile() {
    if (!m_file)
        return kResultOk;
    bool open = false;
    OSTX_TRY(m_file->IsOpen(&open));
    return open ? m_file->FlushBuffer() : kResultOk;
}

// After LoadPreviousChange the position is the start of the record just loaded, so the cut drops
// that record and all that follow it.
ResultCode DGenericChange::TruncateChangeFile() {
    if (!m_file)
        return kResultOk;
    bool open = false;
    OSTX_TRY(m_file->IsOpen(&open));
    return open ? TruncateFile(m_file.get()) : kResultOk;
}
