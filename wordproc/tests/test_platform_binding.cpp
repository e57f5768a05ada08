// The engine's platform binding: working files in the document's folder, renames that never
// replace a file (with renameat2 and with the link fallback), free space from the file system
// (a faked statvfs), the factories and defaults, and the application state it owns.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/stream-file.h"
#include "core/stream-zlib.h"
#include "core/vfile.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/app-state.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"

namespace test_platform_binding {

namespace {

using testsupport::ReadAll;
using testsupport::WriteAll;

/// A folder of mode 0700 inside a test's temporary folder, as the scratch layer makes them.
std::string MakeFolder(const testsupport::ScopedDir& dir) {
    const std::string folder = dir / "doc";
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
    return folder;
}

TEST(PlatformBinding, InitMakesTheStateAndAnswersTheDefaults) {
    DPlatformExtenderCocoaTouch ext("/nonexistent");
    EXPECT_EQ(ext.GetAppState(), nullptr);
    DTimerManagerCocoaTouch timers("t");
    ASSERT_EQ(ext.Init(&timers), kResultOk);
    ASSERT_NE(ext.GetAppState(), nullptr);
    EXPECT_EQ(ext.GetAppState()->appEditMode, DAppState::kReading);
    EXPECT_FALSE(ext.GetAppState()->engineStarted);
    EXPECT_NE(ext.GetListenerManager(), nullptr);
    EXPECT_EQ(ext.GetTimerManager(), &timers);
    EXPECT_EQ(ext.GetFreeSpaceChecker(), static_cast<IFreeSpaceChecker*>(&ext));
    // A second Init keeps the objects that callers already hold.
    DAppState* state = ext.GetAppState();
    ASSERT_EQ(ext.Init(&timers), kResultOk);
    EXPECT_EQ(ext.GetAppState(), state);

    IPlatformExtender& binding = ext;
    EXPECT_EQ(binding.GetDefaultTextFormat(), 8u);
    EXPECT_EQ(binding.GetDefaultLineEnding(), 3u);
    EXPECT_EQ(binding.GetDefaultNarrowEncodingTypeForTextFile(), 3u); // Windows-1252
    bool cancel = true;
    binding.PasteProgressStart(true);
    binding.PasteProgressDialogUpdate(10, &cancel);
    binding.PasteProgressEnd();
    EXPECT_TRUE(cancel);

    EXPECT_EQ(binding.CreateVFileStream(nullptr), kErrPlatformBadArgument);
    EXPECT_EQ(binding.CreateVZLibStream(nullptr), kErrPlatformBadArgument);
    VFileStream* fileStream = nullptr;
    VZlibStream* zlibStream = nullptr;
    ASSERT_EQ(binding.CreateVFileStream(&fileStream), kResultOk);
    ASSERT_EQ(binding.CreateVZLibStream(&zlibStream), kResultOk);
    EXPECT_EQ(fileStream->ReleaseStream(), 0);
    EXPECT_EQ(zlibStream->ReleaseStream(), 0);
}

TEST(PlatformBinding, WorkingFilesLandInTheFolderPrivate) {
    testsupport::ScopedDir dir;
    const std::string folder = MakeFolder(dir);
    DPlatformExtenderCocoaTouch ext(folder);
    VFile file;
    ASSERT_EQ(ext.InitWorkingFile(&file, "7WdDoc.zuv"), kResultOk);
    EXPECT_EQ(std::string(file.GetPath()), folder + "/7WdDoc.zuv");
    EXPECT_EQ(file.GetOpenMode(), VFile::kClosed);
    bool inUse = true;
    ASSERT_EQ(ext.WorkingFileInUse(&file, &inUse), kResultOk);
    EXPECT_FALSE(inUse);
    ASSERT_EQ(file.Create(), kResultOk);
    ASSERT_EQ(ext.WorkingFileInUse(&file, &inUse), kResultOk);
    EXPECT_TRUE(inUse);
    EXPECT_EQ(testsupport::ModeOf(folder + "/7WdDoc.zuv"), 0600u);
    EXPECT_EQ(testsupport::ModeOf(folder), 0700u);
}

/// A file system without renameat2: the no-replace rename goes through the link fallback.
struct NoRenameAt2Io : VFileIo {
    int calls = 0;
    int RenameNoReplace(const char* from, const char* to) override {
        ++calls;
        return RenameByLink(from, to);
    }
};

// A working file may hold the only copy of unsaved edits: a rename onto it is refused and
// both files stay as they were, whichever way the file system renames.
TEST(PlatformBinding, RenameNeverReplacesAFile) {
    NoRenameAt2Io fallback;
    for (VFileIo* io : {static_cast<VFileIo*>(nullptr), static_cast<VFileIo*>(&fallback)}) {
        SCOPED_TRACE(io ? "link fallback" : "renameat2");
        testsupport::IoScope scope(io);
        testsupport::ScopedDir dir;
        const std::string folder = MakeFolder(dir);
        DPlatformExtenderCocoaTouch ext(folder);
        WriteAll(folder + "/1A.zuv", std::string("edits"));
        WriteAll(folder + "/1B.zuv", std::string("other"));

        testing::internal::CaptureStderr();
        EXPECT_EQ(ext.RenameWorkingFile("1A.zuv", "1B.zuv"), kErrFileCannotCreate);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadAll<std::string>(folder + "/1A.zuv"), "edits");
        EXPECT_EQ(ReadAll<std::string>(folder + "/1B.zuv"), "other");
        EXPECT_EQ(log, "Error renaming working file: Description(\"" +
                           std::string(std::strerror(EEXIST)) +
                           "\") Reason(\"a file of the new name exists\")\n");

        EXPECT_EQ(ext.RenameWorkingFile("1A.zuv", "1C.zuv"), kResultOk);
        EXPECT_EQ(ReadAll<std::string>(folder + "/1C.zuv"), "edits");
        EXPECT_EQ(testsupport::ModeOf(folder + "/1A.zuv"), 0xFFFFu);

        testing::internal::CaptureStderr();
        EXPECT_EQ(ext.RenameWorkingFile("1A.zuv", "1D.zuv"), kErrFileCannotCreate); // gone
        EXPECT_NE(testing::internal::GetCapturedStderr().find("does not exist"), std::string::npos);
        // The same name twice touches nothing, even for a file that does not exist.
        EXPECT_EQ(ext.RenameWorkingFile("1Z.zuv", "1Z.zuv"), kResultOk);
        EXPECT_EQ(ext.RenameWorkingFile("1A.zuv", "../1A.zuv"), kErrWorkingFileName);
        EXPECT_EQ(ext.RenameWorkingFile("", "1E.zuv"), kErrWorkingFileName);
        EXPECT_EQ(testsupport::ListFolder(folder), (std::vector<std::string>{"1B.zuv", "1C.zuv"}));
    }
    EXPECT_EQ(fallback.calls, 3);
}

TEST(PlatformBinding, LinkFallbackRenamesOnlyOntoAFreeName) {
    testsupport::ScopedDir dir;
    WriteAll(dir / "a", std::string("a"));
    WriteAll(dir / "b", std::string("b"));
    errno = 0;
    EXPECT_EQ(VFileIo::RenameByLink((dir / "a").c_str(), (dir / "b").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadAll<std::string>(dir / "a"), "a");
    EXPECT_EQ(ReadAll<std::string>(dir / "b"), "b");
    EXPECT_EQ(VFileIo::RenameByLink((dir / "a").c_str(), (dir / "c").c_str()), 0);
    EXPECT_EQ(testsupport::ListFolder(dir.str()), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(VFileIo::RenameByLink((dir / "a").c_str(), (dir / "d").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

/// statvfs answered from the test: `available` blocks of `blockSize` bytes, or a failure.
struct FakeStatFs : VFileIo {
    unsigned long blockSize = 4096;
    unsigned long available = 0;
    bool fail = false;
    std::string asked;
    int StatFs(const char* path, struct statvfs* st) override {
        asked = path;
        if (fail) {
            errno = EIO;
            return -1;
        }
        *st = {};
        st->f_frsize = blockSize;
        st->f_bsize = blockSize;
        st->f_bavail = available;
        st->f_bfree = available + 100; // blocks kept for the superuser do not count
        return 0;
    }
};

TEST(PlatformBinding, FreeSpaceComesFromTheFileSystem) {
    FakeStatFs io;
    testsupport::IoScope scope(&io);
    DPlatformExtenderCocoaTouch ext("/scratch/doc");
    struct Case {
        unsigned long blockSize;
        unsigned long available;
        bool fail;
        ResultCode rc;
        uint32_t bytes;
        uint64_t ask;
        bool enough;
    } cases[] = {
        {4096, 10, false, kResultOk, 40960, 40960, true},
        {4096, 10, false, kResultOk, 40960, 40961, false},
        {512, 0, false, kResultOk, 0, 1, false},
        {512, 0, false, kResultOk, 0, 0, true},
        // Past 4 GiB the 32-bit answer stays at its largest; the 64-bit check still counts.
        {4096, 1ul << 22, false, kResultOk, 0xFFFFFFFFu, 16ull << 30, true},
        {4096, 1ul << 22, false, kResultOk, 0xFFFFFFFFu, (16ull << 30) + 1, false},
        {4096, ~0ul, false, kResultOk, 0xFFFFFFFFu, 1ull << 40, true},
        {4096, 10, true, kErrFileNative, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.available) + " blocks, asking " + std::to_string(c.ask));
        io.blockSize = c.blockSize;
        io.available = c.available;
        io.fail = c.fail;
        uint32_t bytes = 1;
        EXPECT_EQ(ext.GetFreeDiskSpace(nullptr, &bytes), c.rc);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(io.asked, "/scratch/doc");
        bool enough = !c.enough;
        EXPECT_EQ(ext.GetFreeSpaceChecker()->IsEnoughSpace(c.ask, &enough), c.rc);
        EXPECT_EQ(enough, c.enough);
    }
    // A file is asked about through its own folder (it may not exist yet).
    io.fail = false;
    VFile file;
    ASSERT_EQ(file.Init("/documents/letters/a.doc"), kResultOk);
    uint32_t bytes = 0;
    EXPECT_EQ(ext.GetFreeDiskSpace(&file, &bytes), kResultOk);
    EXPECT_EQ(io.asked, "/documents/letters");
    EXPECT_EQ(ext.GetFreeDiskSpace(&file, nullptr), kErrBadArgument);
}

TEST(AppState, OptionsAndDrawBlockers) {
    DAppState state;
    EXPECT_EQ(state.appEditMode, DAppState::kReading);
    EXPECT_FALSE(state.showTrackedChanges);
    EXPECT_EQ(state.GetTrackChangeOptions(nullptr), kErrBadArgument);
    DTrackChangeOptions out;
    out.SetInsertionType(kTrackDisplayBold);
    state.options.SetDeletionColorByAuthor(false);
    ASSERT_EQ(state.GetTrackChangeOptions(&out), kResultOk);
    EXPECT_EQ(out.GetFlags(), state.options.GetFlags());
    EXPECT_EQ(out.GetInsertionType(), DTrackChangeOptions().GetInsertionType());
    state.SetAppEditMode(DAppState::AppEditMode(7)); // stored as given
    EXPECT_EQ(state.appEditMode, 7);
    // The list's nodes are freed with the state (the leak check of the sanitizer build).
    ASSERT_EQ(state.drawBlockers.AddItem(DAppState::kDrawBlockerNone), kResultOk);
    ASSERT_EQ(state.drawBlockers.AddItem(DAppState::kDrawBlockerNone), kResultOk);
}

} // namespace

} // namespace test_platform_binding
