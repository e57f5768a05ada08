// What the package-part tests and fuzz targets share: a platform binding over a test folder, a
// temp-file manager that keeps one change file per working stream, a selection provider, a
// shift stream in memory, and a writer and reader of small packages.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/stream-file.h"
#include "core/stream-zlib.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/saved-state.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-data-object.h"

namespace pptx_test_support {

namespace bos = Brommel_Ostrane_Stagewell;

/// The platform binding of one test: working files in `folder`.
class FakePlatform : public bos::IPlatformExtender {
public:
    // `folder` is given without a trailing slash, since InitWorkingFile puts one between it and
    // the file name.
    explicit FakePlatform(std::string folder) : m_folder(std::move(folder)) {}
    ~FakePlatform() override = default;

    int32_t AddRef() override { return ++m_refs; }
    // Only counts: reaching 0 deletes nothing, so the binding can be a plain member or a local,
    // and its lifetime is its owner's affair.
    int32_t Release() override { return --m_refs; }
    DListenerManager* GetListenerManager() override { return &m_listeners; }
    bos::DResourceManager* GetResourceManager() override { return nullptr; }
    ITimerManager* GetTimerManager() override { return nullptr; }
    bos::DAppState* GetAppState() override { return nullptr; }
    IFreeSpaceChecker* GetFreeSpaceChecker() override { return nullptr; }
    // The stream comes from a bare `new` and is not kept here, so letting go of it is up to the
    // caller.
    ResultCode CreateVFileStream(VFileStream** out) override {
        *out = new VFileStream;
        return kResultOk;
    }
    ResultCode CreateVZLibStream(VZlibStream** out) override {
        *out = new VZlibStream;
        return kResultOk;
    }
    ResultCode CreateOleStreamStream(IZuvOleStreamStream**) override { return kErrNotImplemented; }
    // With folder "/tmp/a" and name "42xmltmp3.chg" the file is bound to "/tmp/a/42xmltmp3.chg".
    // FakeTempFileManager::PathOf builds the same path on its own, so the two must change
    // together.
    ResultCode InitWorkingFile(VFile* file, const char* name) override {
        return file->Init((m_folder + "/" + name).c_str());
    }
    bool DoReuseWorkingFiles() override { return reuse; }
    // Reports a constant 268435455 bytes, whatever the file or the real disk.
    ResultCode GetFreeDiskSpace(VFile*, uint32_t* bytes) override {
        *bytes = 0x0FFFFFFF;
        return kResultOk;
    }
    bool IsHeapOverflowError(ResultCode) override { return false; }
    bool IsDiskOverflowError(ResultCode) override { return false; }
    bos::IScrollbarManager* GetScrollbarManager() override { return nullptr; }
    bos::IZuvClassFactory* GetClassFactory() override { return nullptr; }
    ResultCode IsEnoughSpace(uint64_t, bool* enough) override {
        *enough = true;
        return kResultOk;
    }

    const std::string& folder() const { return m_folder; }
    // What DoReuseWorkingFiles answers; a test may switch it at any time, as it is read on each
    // call.
    bool reuse = false;

private:
    std::string m_folder;
    int32_t m_refs = 1;
    DListenerManager m_listeners;
};

/// Keeps one change file per working stream ("<prefix>xmltmp<id>.chg"), recording each id as
/// recoverable in the saved state, as the working-file manager does.
class FakeTempFileManager : public bos::IXmlTempFileManager {
public:
    // `platform` and `state` are borrowed: both must stay alive for as long as change files are
    // created or paths asked for.
    FakeTempFileManager(FakePlatform* platform, bos::DPowerPointState* state, std::string prefix)
        : m_platform(platform), m_state(state), m_prefix(std::move(prefix)) {}
    // Closes the files but neither deletes them nor takes their ids out of the saved state, so a
    // later manager can take a file over through Manage.
    ~FakeTempFileManager() override {
        for (auto& entry : m_files) {
            if (entry.second)
                (void)entry.second->Close();
        }
    }

    /// The stream becomes one of the manager's; `existingId` names a change file of an
    /// earlier run that it takes over (0: none yet).
    void Manage(IZuvShiftStream* stream, uint32_t existingId = 0) {
        // Indexing alone inserts a null entry for a new stream and leaves a known one as it is.
        // The null entry is what marks a stream as managed but without a change file.
        m_files[stream];
        if (existingId != 0) {
            auto file = std::make_unique<VFile>();
            // If the earlier file cannot be opened, no error is reported: a new stream simply
            // stays managed without a change file, and IdOf tells the difference.
            if (file->Init(PathOf(existingId).c_str()) == kResultOk &&
                file->Open(VFile::kReadWrite) == kResultOk) {
                m_files[stream] = std::move(file);
                m_ids[stream] = existingId;
            }
        }
    }
    /// Closes the change file of `stream` (as a suspend would) and forgets the stream.
    void Forget(IZuvShiftStream* stream) {
        // Only the `m_files` entry goes. The id stays in `m_ids`, so IdOf still answers afterwards
        // and a test can pass that id to Manage for a new stream.
        auto it = m_files.find(stream);
        if (it == m_files.end())
            return;
        if (it->second)
            (void)it->second->Close();
        m_files.erase(it);
    }
    // 0 stands for "no change file", the same convention as `existingId` in Manage.
    uint32_t IdOf(IZuvShiftStream* stream) const {
        auto it = m_ids.find(stream);
        return it == m_ids.end() ? 0 : it->second;
    }
    std::string PathOf(uint32_t id) const {
        return m_platform->folder() + "/" + m_prefix + "xmltmp" + std::to_string(id) + ".chg";
    }

    // Two failures are kept apart: a stream that was not given to Manage, and a managed one that
    // has no file yet, for which CreateChangeFile can be called. The VFile handed out stays the
    // manager's and is valid until Forget or destruction.
    ResultCode GetChangeFile(IZuvShiftStream* stream, VFile** file) override {
        auto it = m_files.find(stream);
        if (it == m_files.end())
            return bos::kErrPptxNotManaged;
        if (!it->second)
            return bos::kErrPptxNoChangeFile;
        *file = it->second.get();
        return kResultOk;
    }
    ResultCode CreateChangeFile(IZuvShiftStream* stream, VFile** file) override {
        auto it = m_files.find(stream);
        if (it == m_files.end())
            return bos::kErrPptxNotManaged;
        // A stream has at most one change file, so a second call is refused rather than replacing
        // a file that may hold changes.
        if (it->second)
            return bos::kErrPptxChangeFileExists;
        uint32_t id = 0;
        // The id comes first because the file name is made from it.
        OSTX_TRY(m_state->GetNextTempFileID(&id));
        auto created = std::make_unique<VFile>();
        const std::string name = m_prefix + "xmltmp" + std::to_string(id) + ".chg";
        OSTX_TRY(m_platform->InitWorkingFile(created.get(), name.c_str()));
        OSTX_TRY(created->Create());
        OSTX_TRY(created->Open(VFile::kReadWrite));
        // The id is recorded only once the file exists and is open. A failure up to here leaves
        // the stream's entry null, so it still counts as having no change file.
        OSTX_TRY(m_state->AddRecoverableFile(id));
        *file = created.get();
        // Moving the unique_ptr does not move the VFile, so the pointer already handed out remains
        // good.
        it->second = std::move(created);
        m_ids[stream] = id;
        return kResultOk;
    }

private:
    FakePlatform* m_platform;
    bos::DPowerPointState* m_state;
    std::string m_prefix;
    // No key: not managed. Null value: managed, no change file yet. Otherwise the open change
    // file, owned here.
    std::map<IZuvShiftStream*, std::unique_ptr<VFile>> m_files;
    std::map<IZuvShiftStream*, uint32_t> m_ids;
};

/// The model's selection, as the tests set it.
class FakeSelection : public bos::ISelectionProvider {
public:
    // Copies the selection, so the caller's struct need not outlive the call; `s` must not be
    // null.
    ResultCode SetSelection(const bos::PptSelection* s) override {
        selection = *s;
        return kResultOk;
    }
    ResultCode GetSelection(bos::PptSelection* s) override {
        *s = selection;
        return kResultOk;
    }
    bos::PptSelection selection = {{0, 0, 0}, {0, 0, 0}};
};

/// A shift stream over bytes in memory (the tests own it on the stack: never released to 0).
class MemShiftStream : public IZuvShiftStream {
public:
    std::string bytes;
    // May lie past the end after SetSize shrinks `bytes`; Read then gives 0 bytes and Insert
    // refuses.
    unsigned position = 0;

    int AddRefStream() override { return 2; }
    int ReleaseStream() override { return 1; }
    // The end is reported as a short or zero count with kResultOk, not as an error, so a reading
    // loop must stop on 0. With 10 bytes and position 8, asking for 5 gives 2 and moves to 10.
    // Unlike in Write, the count pointer is required.
    ResultCode Read(unsigned count, void* buffer, unsigned* read) override {
        const unsigned n = position >= bytes.size()
                               ? 0
                               : std::min<unsigned>(count, unsigned(bytes.size()) - position);
        if (n)
            std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        *read = n;
        return kResultOk;
    }
    // Overwrites in place and grows only by what passes the end: 4 bytes written at position 8 of
    // 10 make the size 12.
    ResultCode Write(unsigned count, const void* data, unsigned* written) override {
        if (position + count > bytes.size())
            bytes.resize(position + count);
        std::memcpy(&bytes[position], data, count);
        position += count;
        if (written)
            *written = count;
        return kResultOk;
    }
    ResultCode Seek(unsigned target, SeekMode mode) override {
        const int64_t base = mode == kFromStart     ? 0
                             : mode == kFromCurrent ? position
                                                    : bytes.size();
        // From the current position or the end, `target` is a signed distance carried in an
        // unsigned: 0xFFFFFFFC from the end of 10 bytes leads to 6. From the start it is taken as
        // it is.
        const int64_t to = base + (mode == kFromStart ? int64_t(target) : int32_t(target));
        if (to < 0)
            return kErrBadArgument;
        if (to > int64_t(bytes.size()))
            bytes.resize(size_t(to)); // a writable stream grows to the target
        position = unsigned(to);
        return kResultOk;
    }
    ResultCode Tell(unsigned* at) override {
        *at = position;
        return kResultOk;
    }
    ResultCode GetSize(unsigned* size) override {
        *size = unsigned(bytes.size());
        return kResultOk;
    }
    // The position is left alone, even when it ends up past the new end; added bytes are zero.
    ResultCode SetSize(unsigned size) override {
        bytes.resize(size);
        return kResultOk;
    }
    ResultCode Copy(IZuvStream*) override { return kErrNotImplemented; }
    // Pushes the following bytes back and, unlike Write, leaves the position at the start of the
    // new data: "XY" inserted at 1 in "abcd" gives "aXYbcd" with the position still 1.
    ResultCode Insert(unsigned count, const void* data) override {
        if (position > bytes.size())
            return kErrBadArgument;
        bytes.insert(position, static_cast<const char*>(data), count);
        return kResultOk;
    }
    ResultCode Delete(unsigned count) override {
        // The range must lie wholly inside the stream, or nothing is removed: 3 bytes at position
        // 2 of 4 are refused. The sum is made in 64 bits so that a huge count cannot wrap round.
        if (position + uint64_t(count) > bytes.size())
            return kErrBadArgument;
        bytes.erase(position, count);
        return kResultOk;
    }
};

struct ZipEntrySpec {
    std::string name;
    std::string data;
    int method = 8; ///< 0 stored, 8 deflated
};

/// Writes a package holding `entries`; false on any failure.
inline bool WriteZip(const std::string& path, const std::vector<ZipEntrySpec>& entries) {
    ZipArchive* z = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, nullptr);
    if (!z)
        return false;
    // Once false it stays false and the && chains skip the remaining entries, but the loop still
    // falls through to zipClose.
    bool ok = true;
    for (const ZipEntrySpec& e : entries) {
        ZipFileInfo info{};
        // A fixed date keeps the clock out of the archive.
        info.dosDate = 0x5A210000;
        ok = ok && zipOpenNewFileInZip(z, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       e.method, e.method ? 6 : 0) == ZipOk;
        ok = ok && zipWriteInFileInZip(z, e.data.data(), uint32_t(e.data.size())) == ZipOk;
        ok = ok && zipCloseFileInZip(z) == ZipOk;
    }
    // zipClose stands first in the condition so that it runs, and frees the handle, even after a
    // failed entry.
    return zipClose(z, nullptr) == ZipOk && ok;
}

/// A package opened for reading through the VFile back end.
struct OpenPackage {
    VFile file;
    // Points at `file` in this same object, as the archive's callbacks in turn depend on this
    // context.
    ZipVFileContext context{&file, 0};
    ZipIoCallbacks callbacks{};
    UnzipArchive* archive = nullptr;

    // A constructor cannot return a failure, so users test `archive`, which stays null when the
    // file or the archive could not be opened.
    explicit OpenPackage(const std::string& path) {
        // The archive opens (and closes) the file through the back end.
        if (file.Init(path.c_str()) != kResultOk)
            return;
        fill_vfile_filefunc(&callbacks, &context);
        archive = unzOpen2(kZipVFileName, &callbacks);
    }
    // The body runs before the members are destroyed, so `file` and `context` still exist while
    // unzClose closes the file through them.
    ~OpenPackage() {
        if (archive)
            unzClose(archive);
    }
    // A copy would hold a context pointing at the other object's file, and both destructors would
    // close the same archive.
    OpenPackage(const OpenPackage&) = delete;
    OpenPackage& operator=(const OpenPackage&) = delete;
};

} // namespace pptx_test_support
