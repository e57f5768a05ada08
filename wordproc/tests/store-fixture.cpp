// The store's shared test fixtures.
#include "store-fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/byte-order.h"

namespace storetest {

std::vector<std::string> FakePlatformExtender::Files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

ResultCode FakeViewSuspender::SerializeOut(VFile* file, unsigned offset) {
    outOffsets.push_back(offset);
    if (failWith != 0)
        return failWith;
    if (!file)
        return kErrBadArgument;
    OSTX_TRY(file->Seek(offset));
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
    const ResultCode closed = target.Close();
    return rc != kResultOk ? rc : closed;
}

} // namespace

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
        const char* table = (get_ule16(flags) & 0x0200) ? "1Table" : "0Table";
        if (rc == kResultOk)
            rc = CopyStream(storage, extender, prefix, table, kTableFileName);
    }
    if (rc == kResultOk) {
        _oledir entry{};
        if (OleFindStream(storage, "Data", &entry) == kResultOk)
            rc = CopyStream(storage, extender, prefix, "Data", kDataFileName);
    }
    const ResultCode closed = OleCloseStorage(storage);
    return rc != kResultOk ? rc : closed;
}

ResultCode ChangeLogPort::BeginRun(uint32_t kind) {
    records.resize(current); // a new change drops the redo tail
    records.push_back({kind, true, false});
    return kResultOk;
}

ResultCode ChangeLogPort::BeginLinkedRecord(uint32_t kind) {
    records.push_back({kind, false, false});
    return kResultOk;
}

ResultCode ChangeLogPort::EndRecord() {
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
        --current;
        *opensRun = records[current].opensRun;
    }
    return kResultOk;
}

ResultCode ChangeLogPort::LoadNextChange(bool* found, bool* closesRun) {
    *found = current < records.size();
    if (*found) {
        *closesRun = records[current].closesRun;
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
    message->Release();
    return rc;
}

ResultCode ChangeDriver::EndRecord() {
    OSTX_TRY(m_log->EndRecord());
    return Broadcast(WordMessage::kEndChange);
}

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
    m_open = false;
    OSTX_TRY(EndRecord());
    OSTX_TRY(m_log->FlushRun());
    return m_messenger->SendFlushChangeFileNotification();
}

ResultCode ChangeDriver::Undo() {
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
        if (opensRun)
            return m_log->RestoreSelection(true);
    }
}

ResultCode ChangeDriver::Redo() {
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
        if (closesRun)
            return m_log->RestoreSelection(false);
    }
}

} // namespace storetest

// ---- GenericChangePort ----

#include "wordproc/store/generic-change.h"
#include "wordproc/store/selection.h"

namespace storetest {

ResultCode GenericChangePort::WritePending() {
    if (!m_pending)
        return kResultOk;
    m_pending = false;
    return m_log->EndChange();
}

ResultCode GenericChangePort::BeginRun(uint32_t kind) {
    OSTX_TRY(WritePending());
    if (m_log->GetCurrentChangeNumber() != m_log->GetNumberOfChangesRecorded())
        OSTX_TRY(m_log->TruncateChangeFile());
    OSTX_TRY(m_undoStore->ValidateChangeFile());
    OSTX_TRY(m_redoStore->ValidateChangeFile());
    m_runStart = m_log->GetCurrentChangeNumber();
    OSTX_TRY(m_undoStore->Store(m_runStart));
    m_log->BeginChangeRun();
    m_log->SetKind(kind);
    unsigned position = 0;
    OSTX_TRY(m_log->Tell(&position));
    current = position / DGenericChange::kRecordSize;
    return ChangeLogPort::BeginRun(kind);
}

ResultCode GenericChangePort::BeginLinkedRecord(uint32_t kind) {
    // The multi-selection flags belong to the whole run: they pass to the linked record.
    const bool multi = m_log->GetFlag(DGenericChange::kMultiSelection);
    const bool separate = m_log->GetFlag(DGenericChange::kSeparateRegion);
    OSTX_TRY(WritePending());
    m_log->BeginChange();
    m_log->SetKind(kind);
    m_log->SetFlag(DGenericChange::kMultiSelection, multi);
    m_log->SetFlag(DGenericChange::kSeparateRegion, separate);
    return ChangeLogPort::BeginLinkedRecord(kind);
}

ResultCode GenericChangePort::EndRecord() {
    // Written when the next record links or the run is flushed: only then is it known
    // whether it is the run's last.
    m_pending = true;
    return ChangeLogPort::EndRecord();
}

ResultCode GenericChangePort::FlushRun() {
    if (m_pending) {
        m_pending = false;
        OSTX_TRY(m_log->EndChangeRun());
    }
    OSTX_TRY(m_log->FlushChangeFile());
    OSTX_TRY(m_redoStore->Store(m_runStart));
    OSTX_TRY(m_undoStore->FlushChangeFile());
    OSTX_TRY(m_redoStore->FlushChangeFile());
    return ChangeLogPort::FlushRun();
}

ResultCode GenericChangePort::Mirror(unsigned index) {
    if (records.size() <= index)
        records.resize(index + 1, Record{0, false, false});
    records[index] = {m_log->GetKind(), m_log->GetFlag(DGenericChange::kFirstOfRun),
                      m_log->GetFlag(DGenericChange::kLastOfRun)};
    return kResultOk;
}

ResultCode GenericChangePort::LoadPreviousChange(bool* found, bool* opensRun) {
    bool loaded = false;
    const ResultCode rc = m_log->LoadPreviousChange(&loaded);
    *found = rc == kResultOk && loaded;
    if (!*found)
        m_log->ClearLoadedChange();
    OSTX_TRY(rc);
    // Changes applied but no record behind the position: the log lost what they wrote.
    if (!loaded)
        return m_log->GetCurrentChangeNumber() > 0 ? kErrWordChangeFileDamaged : kResultOk;
    ++m_walked;
    *opensRun = m_log->GetFlag(DGenericChange::kFirstOfRun);
    unsigned position = 0;
    OSTX_TRY(m_log->Tell(&position));
    current = position / DGenericChange::kRecordSize;
    return Mirror(static_cast<unsigned>(current));
}

ResultCode GenericChangePort::LoadNextChange(bool* found, bool* closesRun) {
    *found = false;
    // Nothing was undone: the records after the position (if any) are not to be redone.
    if (m_log->GetCurrentChangeNumber() >= m_log->GetNumberOfChangesRecorded())
        return kResultOk;
    bool loaded = false;
    const ResultCode rc = m_log->LoadNextChange(&loaded);
    if (rc != kResultOk || !loaded)
        m_log->ClearLoadedChange();
    OSTX_TRY(rc);
    // The counters promise a change to redo that the log does not hold.
    if (!loaded)
        return kErrWordChangeFileDamaged;
    *found = true;
    ++m_walked;
    *closesRun = m_log->GetFlag(DGenericChange::kLastOfRun);
    unsigned position = 0;
    OSTX_TRY(m_log->Tell(&position));
    current = position / DGenericChange::kRecordSize;
    return Mirror(static_cast<unsigned>(current - 1));
}

ResultCode GenericChangePort::RestoreSelection(bool undo) {
    // The stores hold each run under the change number it started at.
    const unsigned number = m_log->GetCurrentChangeNumber() - (undo ? 0 : m_walked);
    m_walked = 0;
    m_log->ClearLoadedChange();
    bool foundUndo = false;
    bool foundRedo = false;
    OSTX_TRY(m_undoStore->CheckSelectionStorage(undo, number, &foundUndo));
    OSTX_TRY(m_redoStore->CheckSelectionStorage(undo, number, &foundRedo));
    if (foundUndo)
        OSTX_TRY(m_undoStore->ReadStoredSelection(undo));
    if (foundRedo)
        OSTX_TRY(m_redoStore->ReadStoredSelection(undo));
    DSelectionChange* source = undo ? m_undoStore : m_redoStore;
    if (!(undo ? foundUndo : foundRedo) || !m_selections)
        return kResultOk;
    unsigned count = 0;
    DSelection* stored = nullptr;
    OSTX_TRY(source->GetStoredSelection(&count, &stored));
    m_selections->ClearAll();
    for (unsigned i = 0; i < count; ++i)
        OSTX_TRY(m_selections->Add(stored[i].start, stored[i].end));
    return kResultOk;
}

} // namespace storetest
