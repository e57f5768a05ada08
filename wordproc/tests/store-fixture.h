// Shared fixtures of the store's tests: a platform binding that puts working files in a test's
// own temporary folder, a view that records its suspension calls, data objects that record
// the calls they get, working copies of a corpus document's streams, and a change driver that
// brackets changes and walks undo and redo the way the document model does.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "core/cfb.h"
#include "core/handle.h"
#include "core/messages.h"
#include "core/vfile.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/data-object.h"
#include "wordproc/store/delete-queue.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/view-suspender.h"
#include "wordproc/store/working-file.h"

namespace storetest {

/// Working files go to `<temporary folder>/scratch`, made with mode 0700 on first use.
class FakePlatformExtender : public IPlatformExtender {
public:
    explicit FakePlatformExtender(bool reuse = false) : m_reuse(reuse) {}

    ResultCode InitWorkingFile(VFile* file, const char* name) override {
        ++initCalls;
        if (failInit != 0)
            return failInit;
        if (!file || !name || !*name)
            return kErrWorkingFileName;
        const std::string folder = Folder();
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 && ::mkdir(folder.c_str(), 0700) != 0)
            return kErrWorkingFileName;
        return file->Init((folder + "/" + name).c_str());
    }
    bool DoReuseWorkingFiles() override { return m_reuse; }

    std::string Folder() const { return m_dir / "scratch"; }
    /// The path of a working file by its joined name.
    std::string PathOf(const std::string& joinedName) const { return Folder() + "/" + joinedName; }
    /// The names in the scratch folder, sorted.
    std::vector<std::string> Files() const;

    unsigned initCalls = 0;
    /// When not 0, InitWorkingFile fails with it.
    ResultCode failInit = 0;

private:
    testsupport::ScopedDir m_dir;
    bool m_reuse;
};

/// Writes a fixed 16-byte state and records what it reads back.
class FakeViewSuspender : public IViewSuspender {
public:
    static constexpr unsigned kStateSize = 16;

    ResultCode SerializeOut(VFile* file, unsigned offset) override;
    ResultCode SerializeIn(VFile* file, unsigned offset) override;

    std::vector<unsigned> outOffsets;
    std::vector<unsigned> inOffsets;
    /// What the last SerializeIn read.
    std::string stateRead;
    ResultCode failWith = 0;
};

/// One call a RecordingDataObject got.
struct RecordedCall {
    int object;
    std::string op;
    bool operator==(const RecordedCall&) const = default;
};

/// A data object that appends every call to a shared log; `failOn` names an operation
/// ("Undo", "StartChange", ...) that answers `failWith` instead.
class RecordingDataObject : public DDataObject {
public:
    RecordingDataObject(int id, std::vector<RecordedCall>* log) : m_id(id), m_log(log) {}
    ~RecordingDataObject() override {
        if (destroyed)
            *destroyed += 1;
    }

    ResultCode UnLoad(bool deleteFiles) override {
        return Record(deleteFiles ? "UnLoad(delete)" : "UnLoad");
    }
    ResultCode Flush() override { return Record("Flush"); }
    ResultCode CheckData() override { return Record("CheckData"); }
    ResultCode StartChange() override { return Record("StartChange"); }
    ResultCode EndChange() override { return Record("EndChange"); }
    ResultCode Undo() override { return Record("Undo"); }
    ResultCode Redo() override { return Record("Redo"); }
    ResultCode FlushChangeFile() override { return Record("FlushChangeFile"); }
    ResultCode ResetChangeFile() override { return Record("ResetChangeFile"); }
    ResultCode TruncateChangeFile() override { return Record("TruncateChangeFile"); }
    ResultCode ShiftDataPosition(unsigned position, int delta,
                                 const IZuvShiftStream* stream) override {
        lastShift = {position, delta, stream};
        return Record("ShiftDataPosition");
    }
    void Verify() override { (void)Record("Verify"); } // Verify has no result to hand back

    struct Shift {
        unsigned position = 0;
        int delta = 0;
        const IZuvShiftStream* stream = nullptr;
    } lastShift;
    std::string failOn;
    ResultCode failWith = 0x073703FF;
    /// Counts deletions when set.
    int* destroyed = nullptr;

private:
    ResultCode Record(const char* op) {
        m_log->push_back({m_id, op});
        return failOn == op ? failWith : kResultOk;
    }

    int m_id;
    std::vector<RecordedCall>* m_log;
};

/// Copies the WordDocument, table and Data streams of a compound file into "WdDoc.zuv",
/// "Table.zuv" and "Data.zuv" under `prefix` with OleFlattenStream. The table stream is the one
/// the FIB names (fWhichTblStm, [MS-DOC] 2.5.2); a document without a Data stream gets none.
ResultCode MakeWorkingCopies(const std::string& document, IPlatformExtender* extender,
                             const char* prefix);

/// What the change driver asks of the change log (and, through it, of the selection stores).
/// The default keeps a list of record kinds with run boundaries in memory, which is enough to
/// drive recording objects; the change-log tests supply one over the real log.
class ChangeLogPort {
public:
    virtual ~ChangeLogPort() = default;
    /// A run's first record of `kind` (the selection stores drop their redo tails here).
    virtual ResultCode BeginRun(uint32_t kind);
    /// A further record of the open run.
    virtual ResultCode BeginLinkedRecord(uint32_t kind);
    /// Writes the open record.
    virtual ResultCode EndRecord();
    /// The end of a run: the change log, then both selection stores, are flushed.
    virtual ResultCode FlushRun();
    /// Loads the record before the current one: found false at the start of the log;
    /// opensRun true for the first record of its run.
    virtual ResultCode LoadPreviousChange(bool* found, bool* opensRun);
    /// Loads the record after the current one: closesRun true for the last of its run.
    virtual ResultCode LoadNextChange(bool* found, bool* closesRun);
    /// Restores the selection after an undo (redo) walk.
    virtual ResultCode RestoreSelection(bool /*undo*/) { return kResultOk; }

    struct Record {
        uint32_t kind;
        bool opensRun;
        bool closesRun;
    };
    /// Records as written; `current` of them are applied.
    std::vector<Record> records;
    size_t current = 0;
};

/// Drives changes, undo and redo through the listener manager and the data messenger as the
/// document model does: start/end notices on WordChannel::kChangeNotify, the undo and redo
/// notices straight to the messenger, delete requests queued during undo and redo discarded.
class ChangeDriver {
public:
    ChangeDriver(DListenerManager* listeners, DDataMessenger* messenger, ChangeLogPort* log,
                 DDeleteQueue* deleteQueue = nullptr)
        : m_listeners(listeners), m_messenger(messenger), m_log(log), m_deleteQueue(deleteQueue) {}

    /// Starts a change of `kind`: opens a run when none is open; inside a run a different kind
    /// ends the open record and links a new one, the same kind continues the record.
    ResultCode Start(uint32_t kind);
    /// Ends the run: the open record is written, the end notice goes out, then the change files
    /// are flushed (change log and selection stores first, then every object).
    ResultCode End();
    /// One run of linked records, newest first. Nothing to undo is not a failure.
    ResultCode Undo();
    /// One run forwards. Nothing to redo is not a failure.
    ResultCode Redo();
    bool InRun() const { return m_open; }

    /// Called for each record of an undo (redo) walk after the objects handled it, with the
    /// record's kind: where a test corrects domain counts or describes the change.
    std::function<ResultCode(uint32_t kind, bool undo)> afterRecord;

private:
    ResultCode Broadcast(uint32_t type);
    ResultCode EndRecord();

    DListenerManager* m_listeners;
    DDataMessenger* m_messenger;
    ChangeLogPort* m_log;
    DDeleteQueue* m_deleteQueue;
    bool m_open = false;
    uint32_t m_kind = 0;
};

} // namespace storetest
