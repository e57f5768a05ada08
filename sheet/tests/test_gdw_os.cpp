// The platform layer: the shared font manager's life across documents and threads, the bitmap
// canvas, temporary-file names and moves that never replace a file.
#include "core/scratch.h"
#include "core/vfile.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "sheet/core/base/gdw-os.h"
#include "sheet/core/base/utf8.h"

#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace test_gdw_os {

namespace {

// Atomic because the factory runs on whichever of the racing threads comes to make the manager.
std::atomic<int> g_made{0};
std::atomic<int> g_released{0};
std::atomic<bool> g_failInit{false};

// Passes through to the real manager, with two hooks: Init can be made to fail on demand, and
// releases are counted. MakeCounting is what puts it in the shared slot.
class CountingFontManager : public DFontManagerQuartz {
public:
    ResultCode Init() override {
        // Returns before the base Init runs, so the slot's code gets a manager that was made but
        // not initialised. The tests expect this same code to come out of gdw_os_get_font_mgr and
        // gdw_os_get_canvas.
        if (g_failInit)
            return 0x07371E01;
        return DFontManagerQuartz::Init();
    }
    ResultCode ReleaseFontManager() override {
        // Counts calls, not destructions: an expected count of 1 means that one reference was
        // dropped on the manager in all.
        ++g_released;
        return DFontManagerQuartz::ReleaseFontManager();
    }
};

DFontManagerQuartz* MakeCounting() {
    ++g_made;
    return new CountingFontManager();
}

struct FontSlot : ::testing::Test {
    void SetUp() override {
        // Must come before the counters are zeroed: a manager left in the process-wide slot by an
        // earlier test would otherwise be released later and counted here.
        gdw_os_shutdown();
        g_made = 0;
        g_released = 0;
        g_failInit = false;
        gdw_os_set_font_mgr_factory(MakeCounting);
    }
    void TearDown() override {
        // Empties the slot first, so that no counting manager stays in it for later tests once the
        // factory is withdrawn.
        gdw_os_shutdown();
        gdw_os_set_font_mgr_factory(nullptr);
    }
};

TEST_F(FontSlot, TwoDocumentsShareOneManagerReleasedOnce) {
    IZuvFontManager* first = nullptr;
    IZuvFontManager* second = nullptr;
    // The pointers handed out are borrowed: the test releases neither, and the one release counted
    // below comes from the shutdown.
    ASSERT_EQ(gdw_os_get_font_mgr(nullptr, &first), 0u);
    ASSERT_EQ(gdw_os_get_font_mgr(nullptr, &second), 0u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(g_made, 1);
    gdw_os_shutdown();
    // The slot is already empty here, so a repeated shutdown must not release a second time.
    gdw_os_shutdown();
    EXPECT_EQ(g_released, 1);
    // After shutdown the next document gets a fresh manager.
    ASSERT_EQ(gdw_os_get_font_mgr(nullptr, &first), 0u);
    EXPECT_EQ(g_made, 2);
}

TEST_F(FontSlot, ThreadsRacingForTheManagerGetTheSameOne) {
    constexpr int kThreads = 8;
    // Sized before the threads start, and each thread writes only its own element, so the vector
    // needs no lock. Growing it while they run would break that.
    std::vector<IZuvFontManager*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&seen, i] {
            IZuvFontManager* m = nullptr;
            if (gdw_os_get_font_mgr(nullptr, &m) == 0)
                seen[i] = m;
        });
    for (auto& t : threads)
        t.join();
    for (auto* m : seen)
        EXPECT_EQ(m, seen[0]);
    // Needed besides the comparison above, which would also hold if every thread had failed and
    // left a null.
    EXPECT_NE(seen[0], nullptr);
    // A thread that loses the race may not make a manager and throw it away either: the factory
    // itself runs once.
    EXPECT_EQ(g_made, 1);
    // The slot belongs to the process and not to a thread: a shutdown on another thread empties
    // it, and the one after it on this thread finds nothing to release.
    std::thread closer([] { gdw_os_shutdown(); });
    closer.join();
    gdw_os_shutdown();
    EXPECT_EQ(g_released, 1);
}

TEST_F(FontSlot, ManagerWhoseInitFailedIsNotKept) {
    g_failInit = true;
    IZuvFontManager* m = nullptr;
    EXPECT_EQ(gdw_os_get_font_mgr(nullptr, &m), 0x07371E01u);
    EXPECT_EQ(m, nullptr);
    // The failed manager was released before the call returned, without waiting for a shutdown.
    EXPECT_EQ(g_released, 1);
    g_failInit = false;
    ASSERT_EQ(gdw_os_get_font_mgr(nullptr, &m), 0u);
    EXPECT_NE(m, nullptr);
    EXPECT_EQ(g_made, 2);
    // The canvas fails the same way while Init fails, and hands out nothing.
    gdw_os_shutdown();
    // Init runs only when a manager is made, so the flag has an effect here because the shutdown
    // just before emptied the slot.
    g_failInit = true;
    // A non-null start value that is never dereferenced, so that a null afterwards proves the
    // failing call wrote to it.
    ICanvas* canvas = reinterpret_cast<ICanvas*>(1);
    DRect rect{0, 0, 4, 4};
    EXPECT_EQ(gdw_os_get_canvas(&rect, 16, &canvas), 0x07371E01u);
    EXPECT_EQ(canvas, nullptr);
}

TEST_F(FontSlot, CanvasIsFourBytesPerPixelWhateverTheDepth) {
    for (int32_t depth : {0, 16, 32}) {
        DRect rect{0, 0, 13, 7};
        ICanvas* canvas = nullptr;
        ASSERT_EQ(gdw_os_get_canvas(&rect, depth, &canvas), 0u);
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        ASSERT_EQ(gdw_os_get_canvas_data(canvas, &pixels, &rowBytes), 0u);
        EXPECT_NE(pixels, nullptr);
        // 13 pixels of 4 bytes give rows of 52 bytes, for depth 0 and 16 as well as for 32.
        EXPECT_EQ(rowBytes, 13u * 4) << depth;
        CanvasTextAnchorPoint anchor = kAnchorTop;
        ASSERT_EQ(canvas->GetTextAnchorPoint(&anchor), 0u);
        EXPECT_EQ(anchor, kAnchorBaseline);
        // Black fill: a filled pixel reads back as black with its colour bytes zero.
        DRect box{0, 0, 13, 7};
        ASSERT_EQ(canvas->FillRect(&box, 0), 0u);
        ASSERT_EQ(gdw_os_get_canvas_data(canvas, &pixels, &rowBytes), 0u);
        // The pixel in column 5 of row 3: 3 * 52 + 5 * 4 = 176 bytes into the buffer.
        const auto* p = static_cast<const uint8_t*>(pixels) + 3 * rowBytes + 5 * 4;
        // The fourth byte is left out of the check: only the three colour bytes have to be zero.
        EXPECT_EQ(p[0] | p[1] | p[2], 0);
        ASSERT_EQ(canvas->ReleaseCanvas(), 0u);
    }
    // The three canvases of the loop drew on one shared manager.
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(gdw_os_get_canvas_data(nullptr, nullptr, nullptr), kErrMissingObject);
}

TEST(GdwOs, CopyRectIsNotProvided) {
    EXPECT_EQ(gdw_os_copy_rect(nullptr, nullptr, nullptr, nullptr), 0x073700FEu);
}

// Widens byte by byte without decoding, so it suits ASCII text only.
std::u16string U(const char* s) {
    std::u16string out;
    while (*s)
        out += char16_t(*s++);
    return out;
}

TEST(GdwOs, TempFileNames) {
    std::string processFolder;
    ASSERT_EQ(ScratchGetProcessTempFolder(&processFolder), 0u);
    // The expected name is the folder, a slash unless the folder already ends in one, the prefix,
    // and the number in decimal. 4294967295 is the largest uint32_t, so printing the number as
    // signed would show.
    struct Case {
        const char* folder; // null: the process's folder
        uint32_t number;
        const char* prefix;
        std::string expected;
    } cases[] = {
        {nullptr, 3, "swap_file", processFolder + "/swap_file3"},
        {"/tmp/doc", 0, "noenc0000.tmp", "/tmp/doc/noenc0000.tmp0"},
        {"/tmp/doc/", 4294967295u, "x", "/tmp/doc/x4294967295"},
    };
    for (const auto& c : cases) {
        // Both strings must live until the call below has returned, as it gets pointers into them.
        // A null folder is passed on as null and not as an empty string.
        std::u16string folder = c.folder ? U(c.folder) : u"";
        std::u16string prefix = U(c.prefix);
        VFile file;
        ASSERT_EQ(gdw_os_name_temp_file(
                      c.folder ? reinterpret_cast<const uint16_t*>(folder.c_str()) : nullptr,
                      c.number, reinterpret_cast<const uint16_t*>(prefix.c_str()), &file),
                  0u);
        EXPECT_EQ(std::string(file.GetPath()), c.expected);
    }
}

// Collects log lines while it is in scope. The sink holds this object's address, so it must not be
// copied or moved, and two of them cannot overlap: the first to go would remove the sink of the
// other.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        gdw_os_set_log_sink(
            [](void* ctx, const char* line) {
                static_cast<LogCapture*>(ctx)->lines.push_back(line);
            },
            this);
    }
    ~LogCapture() { gdw_os_set_log_sink(nullptr, nullptr); }
};

TEST(GdwOs, MoveNeverReplacesAFile) {
    testsupport::ScopedDir dir;
    testsupport::WriteAll(dir / "a", std::string("source"));
    testsupport::WriteAll(dir / "b", std::string("destination"));
    VFile from, to;
    ASSERT_EQ(from.Init((dir / "a").c_str()), 0u);
    ASSERT_EQ(to.Init((dir / "b").c_str()), 0u);
    // Installed only after the setup, so that the single line counted below is the move's own.
    LogCapture log;
    EXPECT_EQ(gdw_os_move(&to, &from), 0x07370109u);
    EXPECT_EQ(testsupport::ReadAll<std::string>(dir / "a"), "source");
    EXPECT_EQ(testsupport::ReadAll<std::string>(dir / "b"), "destination");
    ASSERT_EQ(log.lines.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The size
    // check after it demands some text behind the prefix.
    EXPECT_EQ(log.lines[0].rfind("Error gdw_os_move: ", 0), 0u) << log.lines[0];
    EXPECT_GT(log.lines[0].size(), std::string("Error gdw_os_move: ").size());
}

TEST(GdwOs, MoveToAFreeName) {
    testsupport::ScopedDir dir;
    testsupport::WriteAll(dir / "a", std::string("payload"));
    VFile from, to;
    ASSERT_EQ(from.Init((dir / "a").c_str()), 0u);
    ASSERT_EQ(to.Init((dir / "c").c_str()), 0u);
    LogCapture log;
    ASSERT_EQ(gdw_os_move(&to, &from), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    EXPECT_EQ(testsupport::ReadAll<std::string>(dir / "c"), "payload");
    EXPECT_TRUE(log.lines.empty());
    // A missing source fails and is logged too.
    EXPECT_EQ(gdw_os_move(&to, &from), 0x07370109u);
    // The one line belongs to the second move, as the successful one logged nothing.
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(GdwOs, MoveAcrossFileSystemsCopiesAndNeverReplaces) {
    // /dev/shm is a memory file system on Linux, apart from the scratch folders' one.
    testsupport::ScopedDir dir;
    struct stat shm {
    }, here{};
    ASSERT_EQ(::stat("/dev/shm", &shm), 0);
    ASSERT_EQ(::stat(dir.str().c_str(), &here), 0);
    // A rename cannot cross file systems, so with two devices the move has to copy. On a single
    // device the test would pass without trying that path.
    ASSERT_NE(shm.st_dev, here.st_dev) << "needs two file systems";
    // The process id keeps test runs that go on at the same time from using one another's file.
    const std::string source = "/dev/shm/gdw-os-move-" + std::to_string(::getpid());
    testsupport::WriteAll(source, std::string("across"));
    VFile from, to;
    ASSERT_EQ(from.Init(source.c_str()), 0u);
    ASSERT_EQ(to.Init((dir / "b").c_str()), 0u);
    LogCapture log;
    // Onto an existing file: refused, both left as they were.
    testsupport::WriteAll(dir / "b", std::string("kept"));
    EXPECT_EQ(gdw_os_move(&to, &from), 0x07370109u);
    EXPECT_EQ(testsupport::ReadAll<std::string>(dir / "b"), "kept");
    EXPECT_EQ(testsupport::ReadAll<std::string>(source), "across");
    EXPECT_EQ(log.lines.size(), 1u);
    // Frees the destination name, so that the same pair of files can now be moved.
    std::filesystem::remove(dir / "b");
    ASSERT_EQ(gdw_os_move(&to, &from), 0u);
    // A copy alone would leave the source behind; a move must also remove it.
    EXPECT_FALSE(std::filesystem::exists(source));
    EXPECT_EQ(testsupport::ReadAll<std::string>(dir / "b"), "across");
    // Removing a path that is gone only returns false. The call matters when the expectation above
    // found the source still there.
    std::filesystem::remove(source);
}

TEST(GdwOs, Expm1IsTheDifference) {
    for (double x : {0.0, 1e-10, -1e-8, 0.5, 1.0, -3.0, 20.0}) {
        // Volatile makes the exponential a stored double before 1 is subtracted, so no wider
        // intermediate value can change the exact comparison below.
        volatile double e = std::exp(x);
        EXPECT_EQ(gdw::expm1(x), e - 1.0) << x;
    }
    // Near 0 it differs from the C library's precise function, as the worksheet functions expect.
    EXPECT_NE(gdw::expm1(1e-10), std::expm1(1e-10));
}

} // namespace

} // namespace test_gdw_os
