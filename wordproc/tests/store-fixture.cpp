// The store's shared test fixtures.
#include "store-fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/byte-order.h"

namespace storetest {

// Uses the error-code form of the directory iterator, so a scratch folder that does not exist yet
// gives an empty list instead of an exception. Directory order is unspecified, hence the sort.
std::vector<std::string> FakePlatformExtender::Files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

ResultCode FakeViewSuspender::SerializeOut(VFile* file, unsigned offset) {
    // The offset is noted before any failure is returned, so a test also sees the calls that
    // failed.
    outOffsets.push_back(offset);
    if (failWith != 0)
        return failWith;
    if (!file)
        return kErrBadArgument;
    OSTX_TRY(file->Seek(offset));
    // The literal has exactly kStateSize (16) characters; its terminator is not written.
    return file->Write(kStateSize, "view-state-0123!");
}

ResultCode FakeViewSuspender::SerializeIn(VFile* file, unsigned offset) {
    inOffsets.push_back(offset);
    if (failWith != 0)
        return failWith;
    if (!file)
        return kErrBadArgument;
    OSTX_TRY(file->Seek(offset));
    char state[kStateSize];
    unsigned read = 0;
    OSTX_TRY(file->Read(kStateSize, state, &read));
    stateRead.assign(state, read);
    return kResultOk;
}

namespace {

ResultCode CopyStream(DHandleStruct* storage, IPlatformExtender* extender, const char* prefix,
                      const char* stream, const char* workingName) {
    VFile target;
    OSTX_TRY(CreateWorkingFile(extender, &target, workingName, prefix));
    OSTX_TRY(target.Open(VFile::kReadWrite));
    char buffer[4096];
    ResultCode rc = OleFlattenStream(storage, &target, stream, buffer, sizeof buffer);
    // The target is closed even after a failed copy, and the copy's error takes precedence over
    // the close's.
    const ResultCode closed = target.Close();
    return rc != kResultOk ? rc : closed;
}

} // namespace

// WordDocument has to be copied first, because the choice of table stream is read back from that
// working copy. After the first failure the remaining steps are skipped, but the storage is still
// closed.
ResultCode MakeWorkingCopies(const std::string& document, IPlatformExtender* extender,
                             const char* prefix) {
    VFile file;
    OSTX_TRY(file.Init(document.c_str()));
    OSTX_TRY(file.Open(VFile::kRead));
    DHandleStruct* storage = nullptr;
    OSTX_TRY(OleOpenDocFile(&file, kOleModeRead, &storage));
    ResultCode rc = CopyStream(storage, extender, prefix, "WordDocument", kWordDocumentFileName);
    if (rc == kResultOk) {
        // fWhichTblStm is bit 9 of the FIB's flag word at offset 0x0A.
        VFile copy;
        char joined[kWorkingFileNameSize];
        uint8_t flags[2] = {0, 0};
        rc = JoinWorkingFileName(joined, prefix, kWordDocumentFileName);
        if (rc == kResultOk)
            rc = extender->InitWorkingFile(&copy, joined);
        if (rc == kResultOk)
            rc = copy.Open(VFile::kRead);
        if (rc == kResultOk)
            rc = copy.Seek(0x0A);
        if (rc == kResultOk)
            rc = copy.Read(2, flags);
        // Bytes 00 02 read as 0x0200 and select "1Table"; 00 00 selects "0Table". After a failed
        // read the choice goes unused, since `rc` blocks the copy.
        const char* table = (get_ule16(flags) & 0x0200) ? "1Table" : "0Table";
        if (rc == kResultOk)
            rc = CopyStream(storage, extender, prefix, table, kTableFileName);
    }
    if (rc == kResultOk) {
        _oledir entry{};
        // A missing Data stream leaves `rc` at success, so only a failure while copying an
        // existing one is reported.
        if (OleFindStream(storage, "Data", &entry) == kResultOk)
            rc = CopyStream(storage, extender, prefix, "Data", kDataFileName);
    }
    const ResultCode closed = OleCloseStorage(storage);
    return rc != kResultOk ? rc : closed;
}

ResultCode ChangeLogPort::BeginRun(uint32_t kind) {
    // With five records and `current` at 3, the records at 3 and 4 go and the new one takes index
    // 3.
    records.resize(current); // a new change drops the redo tail
    records.push_back({kind, true, false});
    return kResultOk;
}

ResultCode ChangeLogPort::BeginLinkedRecord(uint32_t kind) {
    // Nothing is cut here: BeginRun already dropped the tail, and ending the previous record moved
    // `current` to the end of the list.
    records.push_back({kind, false, false});
    return kResultOk;
}

ResultCode ChangeLogPort::EndRecord() {
    // A record counts as applied only once it ends; the check keeps `current` from passing the end
    // of the list.
    if (current < records.size())
        ++current;
    return kResultOk;
}

ResultCode ChangeLogPort::FlushRun() {
    if (!records.empty())
        records.back().closesRun = true;
    return kResultOk;
}

ResultCode ChangeLogPort::LoadPreviousChange(bool* found, bool* opensRun) {
    *found = current > 0;
    if (*found) {
        // Stepping back first leaves `current` as the index of the record being undone, which Undo
        // relies on to find its kind.
        --current;
        *opensRun = records[current].opensRun;
    }
    return kResultOk;
}

ResultCode ChangeLogPort::LoadNextChange(bool* found, bool* closesRun) {
    *found = current < records.size();
    if (*found) {
        *closesRun = records[current].closesRun;
        // The step comes after the read, so the record being redone is at `current - 1`, where
        // Redo looks for it.
        ++current;
    }
    return kResultOk;
}

ResultCode ChangeDriver::Broadcast(uint32_t type) {
    IMessage* message = nullptr;
    if (type == WordMessage::kStartChange)
        message = new DStartChangeNotifyMessage();
    else
        message = new DEndChangeNotifyMessage();
    const ResultCode rc = m_listeners->BroadcastMessage(WordChannel::kChangeNotify, message);
    // Drops this function's own reference once the broadcast is over, whether or not it succeeded.
    message->Release();
    return rc;
}

ResultCode ChangeDriver::EndRecord() {
    OSTX_TRY(m_log->EndRecord());
    return Broadcast(WordMessage::kEndChange);
}

// Start(1), Start(1), Start(2), End() leaves two records: kind 1 opening the run and kind 2
// closing it. The listeners get a start and an end notice for each record, not for each call.
ResultCode ChangeDriver::Start(uint32_t kind) {
    if (!m_open) {
        OSTX_TRY(m_log->BeginRun(kind));
        m_open = true;
        m_kind = kind;
        return Broadcast(WordMessage::kStartChange);
    }
    if (kind == m_kind)
        return kResultOk;
    OSTX_TRY(EndRecord());
    OSTX_TRY(m_log->BeginLinkedRecord(kind));
    m_kind = kind;
    return Broadcast(WordMessage::kStartChange);
}

ResultCode ChangeDriver::End() {
    if (!m_open)
        return kResultOk;
    // Cleared before the steps that can fail, so after an error the run counts as closed and a
    // second End does nothing.
    m_open = false;
    OSTX_TRY(EndRecord());
    OSTX_TRY(m_log->FlushRun());
    return m_messenger->SendFlushChangeFileNotification();
}

ResultCode ChangeDriver::Undo() {
    // An open run is ended first, so its last record is written and becomes the first one undone.
    OSTX_TRY(End());
    for (;;) {
        bool found = false;
        bool opensRun = false;
        OSTX_TRY(m_log->LoadPreviousChange(&found, &opensRun));
        if (!found)
            return kResultOk;
        OSTX_TRY(m_messenger->SendUndoNotification());
        if (m_deleteQueue)
            m_deleteQueue->Clear();
        if (afterRecord)
            OSTX_TRY(afterRecord(m_log->records[m_log->current].kind, true));
        // The walk stops at the record that opened the run. For a run of A then B, Undo handles B
        // and then A, and the selection is restored once, after A.
        if (opensRun)
            return m_log->RestoreSelection(true);
    }
}

ResultCode ChangeDriver::Redo() {
    // If a run was open, its BeginRun has already dropped the redo tail in the default log, so the
    // walk then finds nothing.
    OSTX_TRY(End());
    for (;;) {
        bool found = false;
        bool closesRun = false;
        OSTX_TRY(m_log->LoadNextChange(&found, &closesRun));
        if (!found)
            return kResultOk;
        OSTX_TRY(m_messenger->SendRedoNotification());
        if (m_deleteQueue)
            m_deleteQueue->Clear();
        if (afterRecord)
            OSTX_TRY(afterRecord(m_log->records[m_log->current - 1].kind, false));
        // Mirrors Undo: the walk ends at the record FlushRun marked as the last of its run.
        if (closesRun)
            return m_log->RestoreSelection(false);
    }
}

} // namespace storetest
