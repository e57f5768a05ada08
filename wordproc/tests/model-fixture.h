// Documents opened through the model for tests: a copy of a corpus file in a folder of its own,
// the write-back that turns the model's working copies into a .doc again, and Apache POI's dump
// of a file (tools/ostx/tests/PoiDump.java) for comparison.
#pragma once

#include <string>
#include <vector>

#include "core/timer.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "store-fixture.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/generic-change.h"

/// One document: a copy of a corpus file, a scratch folder and the document's own binding.
struct OpenDoc {
    explicit OpenDoc(const std::string& corpusPath);
    ResultCode Open() { return model.OpenFile(&file, &ext, password, nullptr, nullptr, &flags); }

    testsupport::ScopedDir dir;
    DTimerManagerCocoaTouch timers{"test"};
    DPlatformExtenderCocoaTouch ext;
    std::string copy;
    VFile file;
    DWordModel model;
    uint32_t flags = 0;
    /// Handed to the open when set (an encrypted document's).
    VString* password = nullptr;
};

/// The tests' write-back: a copy of `original` whose WordDocument, table and Data streams are
/// replaced by the model's working copies (the copy keeps every other stream and storage).
ResultCode WriteBack(DWordModel& model, const std::string& original, const std::string& out);

/// Replaces `bytes` at `offset` of the WordDocument stream of the compound file at `path`.
ResultCode PatchWordDocument(const std::string& path, unsigned offset,
                             const std::vector<uint8_t>& bytes);

/// POI's dump of one file in `mode` (PoiDump.java), as its lines, the "file<TAB>PATH" line
/// first.
std::vector<std::string> PoiDump(const std::string& mode, const std::string& path);
/// The same for several files in one JVM: one dump per path, in order (empty for a file POI
/// never reached).
std::vector<std::vector<std::string>> PoiDumps(const std::string& mode,
                                               const std::vector<std::string>& paths);

/// The change log of the open document as the change driver walks it: records are written when
/// the next links or the run ends, and the record's domain is made current before the objects
/// undo or redo it.
class ModelLogPort : public storetest::ChangeLogPort {
public:
    ModelLogPort(DGenericChange* log, DDomainManager* domains) : m_log(log), m_domains(domains) {}

    ResultCode BeginRun(uint32_t kind) override {
        if (m_log->GetCurrentChangeNumber() != m_log->GetNumberOfChangesRecorded())
            OSTX_TRY(m_log->TruncateChangeFile());
        m_log->BeginChangeRun();
        m_log->SetKind(kind);
        return ChangeLogPort::BeginRun(kind);
    }
    ResultCode BeginLinkedRecord(uint32_t kind) override {
        OSTX_TRY(WritePending());
        m_log->BeginChange();
        m_log->SetKind(kind);
        return ChangeLogPort::BeginLinkedRecord(kind);
    }
    ResultCode EndRecord() override {
        m_pending = true;
        return ChangeLogPort::EndRecord();
    }
    ResultCode FlushRun() override {
        if (m_pending) {
            m_pending = false;
            OSTX_TRY(m_log->EndChangeRun());
        }
        OSTX_TRY(m_log->FlushChangeFile());
        return ChangeLogPort::FlushRun();
    }
    ResultCode LoadPreviousChange(bool* found, bool* opensRun) override {
        bool loaded = false;
        OSTX_TRY(m_log->LoadPreviousChange(&loaded));
        *found = loaded;
        if (!loaded)
            return kResultOk;
        *opensRun = m_log->GetFlag(DGenericChange::kFirstOfRun);
        return Mirror(true);
    }
    ResultCode LoadNextChange(bool* found, bool* closesRun) override {
        *found = false;
        if (m_log->GetCurrentChangeNumber() >= m_log->GetNumberOfChangesRecorded())
            return kResultOk;
        bool loaded = false;
        OSTX_TRY(m_log->LoadNextChange(&loaded));
        *found = loaded;
        if (!loaded)
            return kErrWordChangeFileDamaged;
        *closesRun = m_log->GetFlag(DGenericChange::kLastOfRun);
        return Mirror(false);
    }
    ResultCode RestoreSelection(bool) override {
        m_log->ClearLoadedChange();
        return kResultOk;
    }

private:
    ResultCode WritePending() {
        if (!m_pending)
            return kResultOk;
        m_pending = false;
        return m_log->EndChange();
    }
    /// The driver names the record it walked by `current`; its domain becomes current.
    ResultCode Mirror(bool undo) {
        unsigned position = 0;
        OSTX_TRY(m_log->Tell(&position));
        const size_t index = position / DGenericChange::kRecordSize - (undo ? 0 : 1);
        if (records.size() <= index)
            records.resize(index + 1, Record{0, false, false});
        records[index] = {m_log->GetKind(), false, false};
        current = undo ? index : index + 1;
        bool changed = false;
        m_domains->SetCurrentDomain(m_log->GetDomain(), &changed);
        return kResultOk;
    }

    DGenericChange* m_log;
    DDomainManager* m_domains;
    bool m_pending = false;
};
