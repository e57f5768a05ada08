// The saved state: writing and reading "SavedState.zuv", and the change counters.
#include "wordproc/store/word-state.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "wordproc/store/domain-map.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/model-providers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/view-suspender.h"
#include "wordproc/store/working-file.h"

namespace {

// Keeps a document's save state, change counters, selections and plex positions in one
// little-endian file, and lets the view append its own state. Load opens the file, then either
// writes it out through Flush or reads it through ReadFile. Edits move the counters in memory
// alone, so they reach the file at the next Flush. The length of the model's data is worked out
// from the selection count stored in the file, and the view's state starts right there; a Flush
// that changes the count therefore cuts the view's state off. The static functions patch or read
// the save state through a file object of their own.
constexpr unsigned kStateFlagsOffset = 4;
constexpr unsigned kStateCountOffset = 14;

/// Reads exactly `count` bytes at `position`; a short read is damage.
ResultCode ReadAt(VFile* file, unsigned position, unsigned count, void* out) {
    OSTX_TRY(file->Seek(position));
    unsigned read = 0;
    const ResultCode rc = file->Read(count, out, &read);
    // The end of the file is let through here, so that the byte count below reports a short file
    // as damage rather than as kErrFileEnd.
    if (rc != kResultOk && rc != kErrFileEnd)
        return rc;
    return read == count ? kResultOk : kErrWordChangeFileDamaged;
}

/// The selection count at offset 14, checked against what the file holds.
ResultCode ReadSelectionCount(VFile* file, uint32_t* count) {
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    // 18 + 16 = 34 bytes is the size with no selections, so passing this also means that the count
    // at offset 14 can be read.
    if (size < DWordState::kHeaderSize + DWordState::kPlexBlockSize)
        return kErrWordChangeFileDamaged;
    uint8_t bytes[4];
    OSTX_TRY(ReadAt(file, kStateCountOffset, sizeof bytes, bytes));
    const uint32_t n = get_ule32(bytes);
    // Widened before multiplying: a stored count of 0x20000000 times 8 would wrap to 0 in 32 bits
    // and pass for a 34-byte file.
    const uint64_t length = DWordState::kHeaderSize + DWordState::kPlexBlockSize + uint64_t(n) * 8;
    if (n > DSelectionManager::kMaxSelections || length > size)
        return kErrWordChangeFileDamaged;
    *count = n;
    return kResultOk;
}

} // namespace

// Defined here because the header only declares VFile, and the unique_ptr needs the complete type
// to destroy it.
DWordState::DWordState() = default;
DWordState::~DWordState() = default;

// The manager, provider, domain map and extender are kept as plain pointers and used again by
// Flush and UnLoad, so they must outlive the loaded state.
ResultCode DWordState::Load(const DataLoadParams& params, DSelectionManager* selections,
                            INonWordFibInfoProvider* provider, IDomainMap* domains) {
    m_extender = params.platformExtender;
    m_selections = selections;
    m_provider = provider;
    m_domains = domains;
    m_file.reset(new (std::nothrow) VFile());
    if (!m_file)
        return kErrWordStoreNoMemory;
    OSTX_TRY(OpenWorkingFile(m_extender, m_file.get(), kSavedStateFileName, params.namePrefix,
                             params.createFiles));
    // OpenWorkingFile returns success for a missing file and leaves it closed; only this question
    // tells the two apart.
    bool open = false;
    OSTX_TRY(m_file->IsOpen(&open));
    if (!open)
        return kErrFileCannotOpen;
    if (params.createFiles)
        return Flush();
    return ReadFile();
}

ResultCode DWordState::ReadFile() {
    uint32_t n = 0;
    OSTX_TRY(ReadSelectionCount(m_file.get(), &n));
    // Cannot wrap: ReadSelectionCount has already held the same sum against the file's size.
    const unsigned length = kHeaderSize + 8 * n + kPlexBlockSize;
    std::vector<uint8_t> bytes(length);
    OSTX_TRY(ReadAt(m_file.get(), 0, length, bytes.data()));
    ByteReader reader(bytes.data(), bytes.size());
    reader.Skip(4); // the version: only the model's direct readers refuse later ones
    const uint16_t state = reader.U16LE();
    const uint32_t current = reader.U32LE();
    const uint32_t last = reader.U32LE();
    reader.Skip(4); // n, checked above
    // Tested before the members are assigned, so a damaged header leaves the counters as they
    // were.
    if (!reader.ok() || current > last)
        return kErrWordChangeFileDamaged;
    m_state = state;
    m_current = current;
    m_last = last;

    if (m_state == kStateRecovering) {
        // The edits are replayed from the logs: start over at change 0 with a caret at CP 0.
        if (m_selections) {
            m_selections->ClearAll();
            m_selections->SetDomain(kDomainMain);
            OSTX_TRY(m_selections->Add(0, 0));
        }
        // Flushed before the counters move: with 5 and 8 stored, the file keeps 5 and 8 and state
        // 4, while memory goes on with current 0 and last 5, the five changes up to the stored
        // position.
        OSTX_TRY(Flush());
        m_last = m_current;
        m_current = 0;
        return kResultOk;
    }

    ByteReader selections = reader.Sub(8 * size_t(n));
    const uint32_t insertionsPos = reader.U32LE();
    const uint32_t insertionsLength = reader.U32LE();
    const uint32_t deletionsPos = reader.U32LE();
    const uint32_t deletionsLength = reader.U32LE();
    if (!reader.ok())
        return kErrWordChangeFileDamaged;

    if (n > 0 && m_selections) {
        m_selections->ClearAll();
        // The first pair is only peeked at to find the domain, hence the Seek back to 0. A
        // selection may be stored end first: for (120, 100) the domain is looked up at 100. All
        // the selections are then converted in that one domain.
        uint32_t firstStart = selections.U32LE();
        uint32_t firstEnd = selections.U32LE();
        selections.Seek(0);
        const DomainType domain =
            m_domains ? m_domains->GetDomain(firstStart < firstEnd ? firstStart : firstEnd)
                      : kDomainMain;
        m_selections->SetDomain(domain);
        const DomainType previous = m_domains ? m_domains->GetCurrentDomain() : kDomainMain;
        if (m_domains)
            m_domains->SetCurrentDomain(domain, nullptr);
        // A failing Add ends the loop instead of returning, so that the caller's current domain is
        // put back before the failure is reported.
        ResultCode rc = kResultOk;
        for (uint32_t i = 0; i < n && rc == kResultOk; ++i) {
            uint32_t start = selections.U32LE();
            uint32_t end = selections.U32LE();
            if (m_domains) {
                start = m_domains->DocumentCP2DomainCP(start, true);
                end = m_domains->DocumentCP2DomainCP(end, true);
            }
            rc = m_selections->Add(start, end);
        }
        if (m_domains)
            m_domains->SetCurrentDomain(previous, nullptr);
        OSTX_TRY(rc);
        if (!selections.ok())
            return kErrWordChangeFileDamaged;
    }
    if (m_provider) {
        m_provider->SetDataPos(INonWordFibInfoProvider::kTrackedInsertions, insertionsPos);
        m_provider->SetDataLength(INonWordFibInfoProvider::kTrackedInsertions, insertionsLength);
        m_provider->SetDataPos(INonWordFibInfoProvider::kTrackedDeletions, deletionsPos);
        m_provider->SetDataLength(INonWordFibInfoProvider::kTrackedDeletions, deletionsLength);
    }
    return kResultOk;
}

// Writes nothing itself: counters or selections changed since the last Flush are lost unless the
// caller flushes first.
ResultCode DWordState::UnLoad(bool deleteFiles) {
    if (!m_file)
        return kResultOk;
    return CloseWorkingFile(m_extender, m_file.get(), deleteFiles);
}

ResultCode DWordState::Flush() {
    if (!m_file)
        return kErrNotInitialised;
    const unsigned n = m_selections ? m_selections->GetCount() : 0;
    // The vector starts zeroed, so without a provider the plex block is stored as four zeros.
    std::vector<uint8_t> bytes(kHeaderSize + 8 * size_t(n) + kPlexBlockSize);
    uint8_t* p = bytes.data();
    put_le32(kVersion, p);
    put_le16(m_state, p + 4);
    put_le32(m_current, p + 6);
    put_le32(m_last, p + 10);
    put_le32(n, p + 14);
    p += kHeaderSize;
    if (n > 0) {
        // Stored as document CPs, so that reading can find the domain again.
        const DomainType domain = m_selections->GetDomain();
        // The conversion to document CPs works in the current domain, so the selections' domain is
        // made current for the loop and the former one restored after it.
        const DomainType previous = m_domains ? m_domains->GetCurrentDomain() : kDomainMain;
        if (m_domains)
            m_domains->SetCurrentDomain(domain, nullptr);
        const DSelection* all = nullptr;
        m_selections->GetAll(&all);
        for (unsigned i = 0; i < n; ++i, p += 8) {
            uint32_t start = all[i].start;
            uint32_t end = all[i].end;
            if (m_domains) {
                start = m_domains->DomainCP2DocumentCP(start);
                end = m_domains->DomainCP2DocumentCP(end);
            }
            put_le32(start, p);
            put_le32(end, p + 4);
        }
        if (m_domains)
            m_domains->SetCurrentDomain(previous, nullptr);
    }
    if (m_provider) {
        put_le32(m_provider->GetDataPos(INonWordFibInfoProvider::kTrackedInsertions), p);
        put_le32(m_provider->GetDataLength(INonWordFibInfoProvider::kTrackedInsertions), p + 4);
        put_le32(m_provider->GetDataPos(INonWordFibInfoProvider::kTrackedDeletions), p + 8);
        put_le32(m_provider->GetDataLength(INonWordFibInfoProvider::kTrackedDeletions), p + 12);
    }
    // What follows the model's data is the view's state, written at the old data length: when
    // the length changes it no longer lies where GetDataLength says, so it is dropped rather
    // than read back as garbage.
    unsigned oldLength = 0;
    // Must be asked before the write, since it reads the count still in the file. Going from one
    // selection to two, the old length is 42 and the new one 50, so the file is cut to 50 bytes;
    // with the count unchanged, the bytes after the model's data stay. A new, empty file fails the
    // question and has its size set as well.
    const bool hadData = GetDataLength(&oldLength) == kResultOk;
    // Reading the count has moved the file position, so it goes back to the start.
    OSTX_TRY(m_file->Seek(0u));
    OSTX_TRY(m_file->Write(static_cast<unsigned>(bytes.size()), bytes.data()));
    if (!hadData || oldLength != bytes.size())
        OSTX_TRY(m_file->SetFileSize(static_cast<unsigned>(bytes.size())));
    return m_file->FlushBuffer();
}

// With current 3 and last 5 after two undos, a new change gives 4 and 4: the two undone changes
// can no longer be redone.
ResultCode DWordState::EndChange() {
    ++m_current;
    m_last = m_current;
    return kResultOk;
}

// Stops at 0 and still succeeds, so the counter cannot wrap below the first change.
ResultCode DWordState::Undo() {
    if (m_current > 0)
        --m_current;
    return kResultOk;
}

// Stops at the last change and still succeeds, which keeps current at or below last, as ReadFile
// demands.
ResultCode DWordState::Redo() {
    if (m_current < m_last)
        ++m_current;
    return kResultOk;
}

// The member is set before the file is looked at, so the state is kept even when
// kErrNotInitialised comes back. Only two bytes are patched: the counters in the file remain those
// of the last Flush.
ResultCode DWordState::SetState(WordSaveState state) {
    m_state = state;
    if (!m_file)
        return kErrNotInitialised;
    OSTX_TRY(m_file->Seek(kStateFlagsOffset));
    OSTX_TRY(m_file->WriteUInt16(state));
    return m_file->FlushBuffer();
}

ResultCode DWordState::GetDataLength(unsigned* length) {
    if (!length)
        return kErrBadArgument;
    *length = 0;
    if (!m_file)
        return kErrNotInitialised;
    uint32_t n = 0;
    // The count comes from the file, not from the selection manager, so selections added since the
    // last Flush do not shift the length.
    OSTX_TRY(ReadSelectionCount(m_file.get(), &n));
    *length = kHeaderSize + kPlexBlockSize + 8 * n;
    return kResultOk;
}

// Flush the model's data first: the view's state goes behind the selections as stored, and a later
// Flush with another count would cut it off.
ResultCode DWordState::WriteViewState(IViewSuspender* view) {
    if (!view)
        return kErrBadArgument;
    unsigned length = 0;
    OSTX_TRY(GetDataLength(&length));
    // The view writes its layouts value by value: through a window they reach the file in a
    // few large writes, and the state is made durable once, at the end.
    OSTX_TRY(m_file->SetBufferSize(kViewStateWindow));
    ResultCode rc = view->SerializeOut(m_file.get(), length);
    if (rc == kResultOk)
        rc = m_file->Sync();
    // The window is taken away after a failure too, and the view's or the sync's failure takes
    // precedence over this one.
    const ResultCode unbuffered = m_file->SetBufferSize(0);
    return rc != kResultOk ? rc : unbuffered;
}

ResultCode DWordState::ReadViewState(IViewSuspender* view) {
    if (!view)
        return kErrBadArgument;
    unsigned length = 0;
    OSTX_TRY(GetDataLength(&length));
    unsigned size = 0;
    OSTX_TRY(m_file->GetFileSize(&size));
    // No view state is stored: the view is not called and the result is success. It also keeps the
    // subtraction below from wrapping.
    if (size <= length)
        return kResultOk;
    // The view reads value by value: a window over what the file holds after the model's data
    // (no more than is there) reads it in one go.
    OSTX_TRY(m_file->SetBufferSize(std::min(size - length, kViewStateWindow)));
    const ResultCode rc = view->SerializeIn(m_file.get(), length);
    const ResultCode unbuffered = m_file->SetBufferSize(0);
    return rc != kResultOk ? rc : unbuffered;
}

namespace {

// On success the file is left open and the caller must close it; on a failed check it is closed
// here. The file is never created.
ResultCode OpenSaveState(IPlatformExtender* extender, const char* prefix, VFile* file) {
    OSTX_TRY(OpenWorkingFile(extender, file, kSavedStateFileName, prefix, false));
    bool open = false;
    OSTX_TRY(file->IsOpen(&open));
    if (!open)
        return kErrFileCannotOpen;
    // Six bytes take in both the version and the save state, so a file too short for the state is
    // refused before WriteSaveState could write to it.
    uint8_t head[6];
    ResultCode rc = ReadAt(file, 0, sizeof head, head);
    if (rc == kResultOk && get_ule32(head) >= 2)
        rc = kErrSavedStateVersion;
    if (rc != kResultOk)
        (void)file->Close(); // the read's failure is the one to report
    return rc;
}

} // namespace

// `state` is written only when the read succeeds, so the caller's value survives a missing,
// damaged or later file.
ResultCode DWordState::ReadSaveState(IPlatformExtender* extender, const char* prefix,
                                     WordSaveState* state) {
    if (!state)
        return kErrBadArgument;
    VFile file;
    OSTX_TRY(OpenSaveState(extender, prefix, &file));
    uint8_t bytes[2];
    ResultCode rc = ReadAt(&file, kStateFlagsOffset, sizeof bytes, bytes);
    if (rc == kResultOk)
        *state = static_cast<WordSaveState>(get_ule16(bytes));
    const ResultCode closed = file.Close();
    return rc != kResultOk ? rc : closed;
}

// Changes the file alone: a DWordState already loaded from it keeps its own state and writes that
// back at its next Flush. Use SetState when one is loaded.
ResultCode DWordState::WriteSaveState(IPlatformExtender* extender, const char* prefix,
                                      WordSaveState state) {
    VFile file;
    OSTX_TRY(OpenSaveState(extender, prefix, &file));
    ResultCode rc = file.Seek(kStateFlagsOffset);
    if (rc == kResultOk)
        rc = file.WriteUInt16(state);
    const ResultCode closed = file.Close();
    return rc != kResultOk ? rc : closed;
}
