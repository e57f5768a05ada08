// The presentation engine's platform binding: working files in each document's own folder,
// free space from the file system (a faked statvfs, and a real small tmpfs where this process
// may mount one), the low-storage alert reaching the owner's handler, the message table, the
// stream factories and the failure tables.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/scratch.h"
#include "core/stream-file.h"
#include "core/stream-ole.h"
#include "core/stream-zlib.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "slides/binary/resource-manager.h"
#include "slides/engine/platform-services.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace platform_binding_test {

namespace bos = Brommel_Ostrane_Stagewell;

/// statvfs answered from the test, remembering the folder asked.
struct FakeStatFs : VFileIo {
    // Reported as both f_frsize and f_bsize, so the expected byte count is `available` times this,
    // whichever of the two sizes is multiplied.
    unsigned long blockSize = 4096;
    fsblkcnt_t available = 0;
    bool fail = false;
    std::string asked;
    int StatFs(const char* path, struct statvfs* st) override {
        // Recorded before the failure is looked at, so a failing query leaves its path here too.
        asked = path;
        if (fail) {
            errno = EIO;
            return -1;
        }
        *st = {};
        st->f_frsize = blockSize;
        st->f_bsize = blockSize;
        st->f_bavail = available;
        // With 4096-byte blocks, counting f_bfree instead of f_bavail would add 204,800 bytes to
        // each answer, and a full volume would no longer read as 0.
        st->f_bfree = available + 50; // blocks kept for the superuser do not count
        return 0;
    }
};

/// What the models do before they copy a document: warn when little space is left.
ResultCode LowStorageCheck(bos::IPlatformExtender* platform, bool* warned) {
    *warned = false;
    // A null file asks about the binding's own folder, the one given to Init.
    uint32_t free = 0;
    OSTX_TRY(platform->GetFreeDiskSpace(nullptr, &free));
    if (free >= bos::kPptLowStorageBytes)
        return kResultOk;
    *warned = true;
    // The message has an OK button only, so there is no decision to read back and the answer
    // pointer is null. `warned` is set first, so it holds even when the display fails.
    return platform->GetResourceManager()->DisplayMessage(bos::kPptMsgLowStorage, nullptr);
}

// The extender exists only after Init, and Init succeeds once: a second call is refused even
// though it names another folder.
TEST(PptPlatformBinding, ServicesAndFactories) {
    bos::DPresPlatformServices services;
    EXPECT_EQ(services.GetExtender(), nullptr);
    ASSERT_EQ(services.Init("/scratch/doc"), kResultOk);
    EXPECT_EQ(services.Init("/scratch/other"), kErrAlreadyPresent);
    bos::IPlatformExtender* ext = services.GetExtender();
    EXPECT_EQ(ext->GetListenerManager(), &services.GetListenerManager());
    EXPECT_EQ(ext->GetResourceManager(), &services.GetResourceManager());
    EXPECT_EQ(ext->GetTimerManager(), &services.GetTimerManager());
    EXPECT_EQ(ext->GetAppState(), nullptr);
    EXPECT_EQ(ext->GetScrollbarManager(), nullptr);
    EXPECT_EQ(ext->GetClassFactory(), nullptr);
    // The extender is its own free-space checker. The cast turns it into the base pointer that the
    // getter answers, so the two can be compared.
    EXPECT_EQ(ext->GetFreeSpaceChecker(), static_cast<IFreeSpaceChecker*>(services.GetExtender()));
    EXPECT_FALSE(ext->DoReuseWorkingFiles());
    // A model keeps the binding alive with its own reference.
    EXPECT_EQ(ext->AddRef(), 2);
    // The services hold the first reference, so the model's is the second, and giving it back must
    // leave the count at 1 while `services` still uses the extender.
    EXPECT_EQ(ext->Release(), 1);

    EXPECT_EQ(ext->CreateVFileStream(nullptr), 0x07372802u);
    EXPECT_EQ(ext->CreateVZLibStream(nullptr), 0x07372802u);
    EXPECT_EQ(ext->CreateOleStreamStream(nullptr), 0x07372802u);
    VFileStream* file = nullptr;
    VZlibStream* zlib = nullptr;
    IZuvOleStreamStream* ole = nullptr;
    ASSERT_EQ(ext->CreateVFileStream(&file), kResultOk);
    ASSERT_EQ(ext->CreateVZLibStream(&zlib), kResultOk);
    ASSERT_EQ(ext->CreateOleStreamStream(&ole), kResultOk);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(zlib, nullptr);
    ASSERT_NE(ole, nullptr);
    // The caller owns each stream a factory made and gives it back through ReleaseStream.
    file->ReleaseStream();
    zlib->ReleaseStream();
    ole->ReleaseStream();
}

TEST(PptPlatformBinding, WorkingFileNames) {
    testsupport::ScopedDir dir;
    const std::string folder = dir / "doc";
    bos::DPresPlatformServices services;
    ASSERT_EQ(services.Init(folder), kResultOk);
    bos::IPlatformExtender* ext = services.GetExtender();
    VFile file;
    // A working file's name must be a single path component. The empty name, the two dot entries
    // and names with a slash are refused, so the file ends up directly in the document's folder.
    for (const char* bad : {"", ".", "..", "a/b", "/etc/passwd", "../x"})
        EXPECT_EQ(ext->InitWorkingFile(&file, bad), bos::kErrPptWorkingFileName) << bad;
    // 5000 characters is longer than Linux allows for a path (4096) or for one name in it (255).
    EXPECT_EQ(ext->InitWorkingFile(&file, std::string(5000, 'n').c_str()),
              bos::kErrPptWorkingFileName);
    EXPECT_EQ(ext->InitWorkingFile(nullptr, "x"), kErrBadArgument);

    // The folder is made again (private) when it has gone; the file is named, not opened.
    ASSERT_EQ(ext->InitWorkingFile(&file, "12PptStream.zuv"), kResultOk);
    EXPECT_EQ(std::string(file.GetPath()), folder + "/12PptStream.zuv");
    EXPECT_EQ(testsupport::ModeOf(folder), 0700u);
    // Starts as true, so the false checked below must have been written by IsOpen.
    bool open = true;
    ASSERT_EQ(file.IsOpen(&open), kResultOk);
    EXPECT_FALSE(open);
    // InitWorkingFile only names the file, so nothing is at the path until Create makes it below,
    // readable and writable by its owner alone.
    EXPECT_EQ(testsupport::ModeOf(file.GetPath()), 0xFFFFu);
    ASSERT_EQ(file.Create(), kResultOk);
    EXPECT_EQ(testsupport::ModeOf(file.GetPath()), 0600u);
}

TEST(PptPlatformBinding, TwoDocumentsNeverShareAFolder) {
    testsupport::ScopedDir dir;
    // The scratch root is shared by the whole process. The test points it into its own directory
    // and clears it again at the end, before `dir` goes out of scope.
    ScratchSetRoot((dir / "root").c_str());
    std::string first, second;
    ASSERT_EQ(ScratchCreateUniqueFolder("ppt", &first), kResultOk);
    ASSERT_EQ(ScratchCreateUniqueFolder("ppt", &second), kResultOk);
    EXPECT_NE(first, second);
    // A folder has one holder: a second document cannot be given the first one's.
    std::string again;
    EXPECT_EQ(ScratchCreateFolderAt(first.c_str(), &again), kErrFileAlreadyOpen);

    bos::DPresPlatformServices a, b;
    ASSERT_EQ(a.Init(first), kResultOk);
    ASSERT_EQ(b.Init(second), kResultOk);
    VFile fa, fb;
    // Both documents use the same file name on purpose: only their folders can keep the two paths
    // apart.
    ASSERT_EQ(a.GetExtender()->InitWorkingFile(&fa, "1PptSavedState.zuv"), kResultOk);
    ASSERT_EQ(b.GetExtender()->InitWorkingFile(&fb, "1PptSavedState.zuv"), kResultOk);
    ASSERT_EQ(fa.Create(), kResultOk);
    ASSERT_EQ(fb.Create(), kResultOk);
    EXPECT_NE(std::string(fa.GetPath()), std::string(fb.GetPath()));
    for (const std::string& f : {first, second}) {
        EXPECT_EQ(testsupport::ModeOf(f), 0700u);
        EXPECT_EQ(testsupport::ModeOf(f + "/1PptSavedState.zuv"), 0600u);
    }
    // The folders' notices do not cross either: each binding has its own listener manager.
    EXPECT_NE(a.GetExtender()->GetListenerManager(), b.GetExtender()->GetListenerManager());
    EXPECT_EQ(ScratchRemoveFolder(first.c_str()), kResultOk);
    EXPECT_EQ(ScratchRemoveFolder(second.c_str()), kResultOk);
    ScratchSetRoot(nullptr);
}

TEST(PptPlatformBinding, FreeSpaceComesFromTheFileSystem) {
    FakeStatFs io;
    testsupport::IoScope scope(&io);
    bos::DPresPlatformServices services;
    ASSERT_EQ(services.Init("/scratch/doc"), kResultOk);
    bos::IPlatformExtender* ext = services.GetExtender();
    // Each row describes a volume, the 32-bit byte count expected for it, and a question for
    // IsEnoughSpace. Six blocks of 4096 are 24,576 bytes: asking for exactly that is enough, one
    // byte more is not. 0x0FFFFFFF / 512 rounds down to 0x7FFFF blocks, which gives 0x0FFFFE00
    // bytes. 0x200000 blocks of 4096 are 8 GiB, whose low 32 bits are 0, so a count that was cut
    // off instead of held at the maximum would report a full volume.
    struct Case {
        unsigned long blockSize;
        fsblkcnt_t available;
        uint32_t bytes;
        uint64_t ask;
        bool enough;
    } cases[] = {
        {4096, 0, 0, 1, false},
        {4096, 6, 24576, 24576, true},
        {4096, 6, 24576, 24577, false},
        {512, 0x0FFFFFFF / 512, 0x0FFFFE00, 0x0FFFFE00, true},
        // Above 4 GiB the 32-bit count saturates; the 64-bit question does not.
        {4096, 0x200000, 0xFFFFFFFF, 0x200000000ull, true},
        {4096, 0x200000, 0xFFFFFFFF, 0x200000001ull, false},
    };
    for (const Case& c : cases) {
        io.blockSize = c.blockSize;
        io.available = c.available;
        // No row expects 1, so a match shows that the call wrote the value.
        uint32_t bytes = 1;
        ASSERT_EQ(ext->GetFreeDiskSpace(nullptr, &bytes), kResultOk);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(io.asked, "/scratch/doc");
        // Starts as the opposite of the expected answer, so a call that leaves it alone fails the
        // check.
        bool enough = !c.enough;
        ASSERT_EQ(ext->IsEnoughSpace(c.ask, &enough), kResultOk);
        EXPECT_EQ(enough, c.enough) << c.ask;
    }
    // A file is asked about on its own folder's volume.
    VFile elsewhere;
    // The path need not exist, because the fake answers for it. What counts is that `asked`
    // changes from the document's folder to this file's parent.
    ASSERT_EQ(elsewhere.Init("/media/card/deck.ppt"), kResultOk);
    uint32_t bytes = 0;
    ASSERT_EQ(ext->GetFreeDiskSpace(&elsewhere, &bytes), kResultOk);
    EXPECT_EQ(io.asked, "/media/card");

    EXPECT_EQ(ext->IsEnoughSpace(1, nullptr), kErrBadArgument);
    EXPECT_EQ(ext->GetFreeDiskSpace(nullptr, nullptr), kErrBadArgument);
    // When the file system cannot answer, both calls return the error and also overwrite their
    // results, 7 becoming 0 and true becoming false, so the values left behind read as no space.
    io.fail = true;
    bytes = 7;
    EXPECT_EQ(ext->GetFreeDiskSpace(nullptr, &bytes), kErrFileNative);
    EXPECT_EQ(bytes, 0u);
    bool enough = true;
    EXPECT_EQ(ext->IsEnoughSpace(1, &enough), kErrFileNative);
    EXPECT_FALSE(enough);
}

TEST(PptPlatformBinding, LowStorageReachesTheHandlerWithAFakedVolume) {
    FakeStatFs io;
    testsupport::IoScope scope(&io);
    bos::DPresPlatformServices services;
    ASSERT_EQ(services.Init("/scratch/doc"), kResultOk);
    std::vector<bos::DPptAlert> seen;
    services.GetResourceManager().SetAlertHandler(
        [&](const bos::DPptAlert& alert, bos::ButtonID*) { seen.push_back(alert); });
    bool warned = false;
    io.available = 7; // 28,672 bytes: enough
    ASSERT_EQ(LowStorageCheck(services.GetExtender(), &warned), kResultOk);
    EXPECT_FALSE(warned);
    io.available = 6; // 24,576 bytes: below 25,000
    ASSERT_EQ(LowStorageCheck(services.GetExtender(), &warned), kResultOk);
    EXPECT_TRUE(warned);
    // `seen` is not cleared between the two checks, so a single entry also shows that the first
    // check raised no alert.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, bos::kPptMsgLowStorage);
    EXPECT_EQ(seen[0].type, bos::kPptMessageWarning);
    EXPECT_EQ(seen[0].buttons, bos::kPptButtonsOk);
    EXPECT_FALSE(seen[0].text.empty());
}

/// In a child with its own mount namespace: a 64 KiB tmpfs, filled until less than 25,000
/// bytes are left. Exit 0 when message 1 reached the handler then and not before, 2 when no
/// tmpfs could be mounted here, 1 on any other outcome.
int LowStorageOnTmpfs(const std::string& folder) {
    // Root gets a private mount namespace directly. Another user needs a new user namespace along
    // with it, in which the process may mount. The ids are read before that second unshare,
    // because until the maps are written the new namespace reports the overflow id instead.
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return 2;
        // The kernel lets an unprivileged process write gid_map only after setgroups is denied.
        // Each temporary stream closes at the end of its statement, so the three writes reach the
        // kernel in this order. The maps make the outer user and group id 0 inside.
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Mount changes may be shared between namespaces, so the whole tree is made private first.
    // Otherwise the tmpfs could also appear in the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        return 2;
    bos::DPresPlatformServices services;
    if (services.Init(folder) != kResultOk)
        return 1;
    // The expected message adds 1 and a different one adds 100, so a wrong alert cannot bring the
    // total to 1.
    int alerts = 0;
    services.GetResourceManager().SetAlertHandler([&](const bos::DPptAlert& alert, bos::ButtonID*) {
        alerts += alert.id == bos::kPptMsgLowStorage ? 1 : 100;
    });
    bool warned = false;
    // The empty volume has 65,536 bytes, well above the limit, so no alert may come yet.
    if (LowStorageCheck(services.GetExtender(), &warned) != kResultOk || warned || alerts != 0)
        return 1;
    VFile filler;
    // The order matters: InitWorkingFile only names the file, Create makes it, and Open readies it
    // for the writes.
    if (services.GetExtender()->InitWorkingFile(&filler, "1PptStream.zuv") != kResultOk ||
        filler.Create() != kResultOk || filler.Open(VFile::kReadWrite) != kResultOk)
        return 1;
    const std::vector<uint8_t> chunk(8192, 0x5A);
    // Five chunks of 8192 take 40,960 of the 65,536 bytes and leave 24,576, just under 25,000.
    // Four would leave 32,768 and raise no alert.
    for (int i = 0; i < 5; ++i)
        if (filler.Write(unsigned(chunk.size()), chunk.data()) != kResultOk)
            return 1;
    if (filler.Close() != kResultOk)
        return 1;
    if (LowStorageCheck(services.GetExtender(), &warned) != kResultOk || !warned || alerts != 1)
        return 1;
    return 0;
}

TEST(PptPlatformBinding, LowStorageReachesTheHandlerOnASmallTmpfs) {
    testsupport::ScopedDir dir;
    const std::string folder = dir / "doc";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The child inherits copies of the stdio buffers. Flushing them before the fork keeps pending
    // output from being written twice.
    std::fflush(nullptr);
    // The namespaces and the mount belong to the process that makes them, so a child does this
    // work and the test process keeps its own view of the file system.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code alone. _exit ends it without running destructors or
    // exit handlers, so `dir` and the test framework's state are left to the parent.
    if (child == 0)
        ::_exit(LowStorageOnTmpfs(folder));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to read, so that case fails here.
    ASSERT_TRUE(WIFEXITED(status));
    // The suite runs as root (tools/test.sh, CI), where a private mount namespace is allowed:
    // a tmpfs that cannot be mounted is a failure of the check, not a reason to pass it by.
    ASSERT_NE(WEXITSTATUS(status), 2) << "no tmpfs could be mounted in a private namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PptPlatformBinding, FailureTables) {
    bos::DPresPlatformServices services;
    ASSERT_EQ(services.Init("/scratch/doc"), kResultOk);
    bos::IPlatformExtender* ext = services.GetExtender();
    const ResultCode heap[] = {0x07370001, 0x07370102, 0x07370208, 0x07370601,
                               0x07371301, 0x07371401, 0x07371501, 0x07372801,
                               0x07372901, 0x07372A01, 0x07372CFE};
    // The two tables do not overlap for these codes: a heap failure is not a disk failure as well.
    for (ResultCode c : heap) {
        EXPECT_TRUE(ext->IsHeapOverflowError(c)) << std::hex << c;
        EXPECT_FALSE(ext->IsDiskOverflowError(c)) << std::hex << c;
    }
    // Several of these sit right beside a listed code, such as 0x07372CFF after 0x07372CFE and
    // 0x07370002 after 0x07370001, so a match on a wider range would show up.
    for (ResultCode c : {0u, 0x07372CFFu, 0x07370002u, 0x07370107u, 0x07372C16u, 0x07371A01u,
                         0x07370901u, 0x073703FDu})
        EXPECT_FALSE(ext->IsHeapOverflowError(c)) << std::hex << c;
    // The disk code is matched exactly: its neighbour 0x07370108 is refused below.
    EXPECT_TRUE(ext->IsDiskOverflowError(0x07370107));
    for (ResultCode c : {0u, 0x07370108u, 0x07372C16u, 0x07370324u})
        EXPECT_FALSE(ext->IsDiskOverflowError(c)) << std::hex << c;
}

TEST(PptResourceManager, MessageTable) {
    // The rows fix the numeric values of the whole table, ids 1 to 12. Row 8, for example, is a
    // question with title string 16, message string 15 and two buttons, the alert that the handler
    // test raises as kPptMsgRecoverEdits.
    struct Row {
        bos::MessageID id;
        uint32_t type, title, message, buttons;
    } rows[] = {
        {1, 2, 5, 6, 0},   {2, 2, 7, 8, 0},   {3, 2, 7, 9, 1},   {4, 2, 7, 10, 1},
        {5, 2, 7, 11, 1},  {6, 2, 7, 12, 1},  {7, 2, 14, 13, 0}, {8, 1, 16, 15, 1},
        {9, 1, 18, 17, 1}, {10, 0, 1, 19, 0}, {11, 0, 1, 20, 0}, {12, 2, 7, 24, 0},
    };
    for (const Row& r : rows) {
        bos::CustomMessageInfo info{};
        ASSERT_TRUE(bos::DResourceManager::GetCustomMessageIDs(r.id, &info)) << r.id;
        EXPECT_EQ(uint32_t(info.type), r.type);
        EXPECT_EQ(info.title, r.title);
        EXPECT_EQ(info.message, r.message);
        EXPECT_EQ(uint32_t(info.buttons), r.buttons);
    }
    // Filled with 99 so that a write would show: an id outside the table answers false and leaves
    // the caller's struct alone. 0 and 13 are the ids on either side of the table.
    bos::CustomMessageInfo untouched{bos::kPptMessageNote, 99, 99, bos::kPptButtonsOk};
    for (bos::MessageID id : {0u, 13u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(bos::DResourceManager::GetCustomMessageIDs(id, &untouched));
        EXPECT_EQ(untouched.title, 99u);
    }
}

TEST(PptResourceManager, AlertsGoToTheOwnersHandler) {
    bos::DResourceManagerCocoaTouch resources;
    // 77 is a marker that the handler below does not answer, so finding it again means that the
    // button was not written.
    bos::ButtonID button = 77;
    // Without a handler the alert is noted, nobody answers, the button is not written.
    ASSERT_EQ(resources.DisplayMessage(bos::kPptMsgRecoverEdits, &button), kResultOk);
    EXPECT_EQ(button, 77u);
    ASSERT_NE(resources.GetLastAlert(), nullptr);
    EXPECT_TRUE(resources.IsShowingAlert());
    EXPECT_EQ(resources.GetLastAlert()->tag, 8u);
    EXPECT_EQ(resources.GetLastAlert()->buttons, bos::kPptButtonsOkCancel);

    // A scripted handler answers the decision.
    std::vector<bos::DPptAlert> seen;
    // The answer pointer can be null when the caller wants no decision, as in the
    // DisplayCustomMessage call below, so it is tested before it is written.
    resources.SetAlertHandler([&](const bos::DPptAlert& alert, bos::ButtonID* answer) {
        seen.push_back(alert);
        if (answer && alert.id == bos::kPptMsgRecoverEdits)
            *answer = bos::kPptButtonSecond;
    });
    ASSERT_EQ(resources.DisplayMessage(bos::kPptMsgRecoverEdits, &button), kResultOk);
    EXPECT_EQ(button, bos::kPptButtonSecond);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, 8u);
    EXPECT_EQ(seen[0].type, bos::kPptMessageQuestion);
    EXPECT_EQ(seen[0].title, "Recover changes");
    EXPECT_FALSE(seen[0].text.empty());

    // An unknown message shows nothing; the last alert keeps its place and takes the tag.
    button = 77;
    // 13 is the first id past the table. The call still succeeds, so callers cannot tell from the
    // result that nothing was shown.
    ASSERT_EQ(resources.DisplayMessage(13, &button), kResultOk);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(button, 77u);
    EXPECT_EQ(resources.GetLastAlert()->tag, 13u);

    // A message without a title string (id 0) hands an empty title.
    bos::CustomMessageInfo info{bos::kPptMessageNote, 0, 19, static_cast<bos::ButtonOptions>(5)};
    // This alert comes from the caller's struct and not from the table, so its id is 0. Button
    // option 5 falls back to a plain OK.
    ASSERT_EQ(resources.DisplayCustomMessage(info, nullptr), kResultOk);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].id, 0u);
    EXPECT_TRUE(seen[1].title.empty());
    EXPECT_EQ(seen[1].buttons, bos::kPptButtonsOk);

    VString text;
    // An unknown string id is not an error: it gives an empty string. Only a missing output is
    // refused.
    ASSERT_EQ(resources.GetString(4242, &text), kResultOk);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(resources.GetString(1, nullptr), kErrBadArgument);
}

TEST(PptResourceManager, TheIconIsAPngOfOurOwn) {
    bos::DResourceManagerCocoaTouch resources;
    VString path;
    ASSERT_EQ(resources.GetIconResourcePath(bos::kPptNotesIcon, &path), kResultOk);
    // The path must be in UTF-8 before its narrow pointer and byte count are read. The string is
    // built from both, so it does not rely on a terminator.
    ASSERT_EQ(path.Convert(VString::kEncodeUTF8), kResultOk);
    const std::string file(path.GetNarrowStringPointer(), path.GetNumBytes());
    EXPECT_NE(file.find("notesIcon.png"), std::string::npos);
    const std::vector<uint8_t> png = testsupport::ReadAll(file);
    const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // An ASSERT, because std::equal below reads as many bytes from `png` as the signature has and
    // must not run past its end.
    ASSERT_GT(png.size(), signature.size());
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));

    // The folder is static, so the change reaches the object made before it. The path is only put
    // together here, and another icon id, 7, gives the same file name.
    bos::DResourceManagerCocoaTouch::SetResourceFolder("/opt/ostrane/slides");
    ASSERT_EQ(resources.GetIconResourcePath(7, &path), kResultOk);
    ASSERT_EQ(path.Convert(VString::kEncodeUTF8), kResultOk);
    EXPECT_EQ(std::string(path.GetNarrowStringPointer(), path.GetNumBytes()),
              "/opt/ostrane/slides/notesIcon.png");
    // Clears the folder set above, which would otherwise stay in force for later tests in this
    // process.
    bos::DResourceManagerCocoaTouch::SetResourceFolder(nullptr);
}

} // namespace platform_binding_test
