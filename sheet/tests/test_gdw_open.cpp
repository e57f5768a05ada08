// The handle's open of a workbook made in memory and its close: journal and swap files, the
// kept mark of the scratch folder, the journal numbers, undo and redo state, the replay of a
// journal onto a fresh copy, and one platform shutdown with handles on several threads.
#include "gdw-book.h"
#include "graphics/font-manager-quartz.h"
#include "sheet/core/base/gdw-os.h"
#include "sheet/formats/xls-open.h"
#include "testsupport/files.h"

#include "core/scratch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace test_gdw_open {

namespace {

using namespace gdwtest;

// Opens and closes workbooks through GdwBook and compares what the handle reports with the journal
// and swap files found in the book's folder. A book made with false starts unopened, so a test can
// first put a journal in place or change how numbers are drawn. Opening with no number makes a new
// journal; opening with a number replays the journal of that number. The replay tests copy one
// book's journal into another's folder and compare snapshots of the two workbooks. The last test
// uses state shared by the whole process, the font manager factory and the count of live handles,
// and so starts with a shutdown.
mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
    return st.st_mode & 0777;
}

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

TEST(GdwOpen, OpenMakesPrivateFilesAndCloseRemovesThem) {
    GdwBook b;
    ASSERT_NE(nullptr, b.h->workbook);
    // Kept because the paths of both files are needed again after the close.
    const uint32_t n = b.signature.uniqueID;
    ASSERT_NE(0u, n);
    // A number is in the range 1 to 0x7FFFFFFE; 0 is what a handle without a journal holds.
    EXPECT_LE(n, 0x7FFFFFFEu);
    EXPECT_EQ(kDocChecksum, b.signature.checksum);
    // Only the owner may read or write the two files.
    EXPECT_EQ(0600u, Mode(b.Path("journal", n)));
    EXPECT_EQ(0600u, Mode(b.Path("swap_file", n)));
    const std::string folder(b.folder.begin(), b.folder.end());
    EXPECT_TRUE(ScratchIsKept(folder.c_str()));
    // Starts as true so that the answer false has to be written.
    bool flag = true;
    ASSERT_EQ(kResultOk, gdw_more_to_undo(b.h, &flag));
    EXPECT_FALSE(flag);
    ASSERT_EQ(kResultOk, gdw_file_is_file_changed(b.h, &flag));
    EXPECT_FALSE(flag);
    // A second open on the same handle is refused.
    EXPECT_EQ(kErrFailed, b.Open());

    // A single edit turns on both undo and the changed mark, while redo stays empty because
    // nothing has been undone.
    ASSERT_EQ(kResultOk, gdw_hide_columns(b.h, 2, 3));
    ASSERT_EQ(kResultOk, gdw_more_to_undo(b.h, &flag));
    EXPECT_TRUE(flag);
    ASSERT_EQ(kResultOk, gdw_more_to_redo(b.h, &flag));
    EXPECT_FALSE(flag);
    ASSERT_EQ(kResultOk, gdw_file_is_file_changed(b.h, &flag));
    EXPECT_TRUE(flag);

    gdw_close_file(b.h);
    EXPECT_EQ(nullptr, b.h->workbook);
    EXPECT_FALSE(Exists(b.Path("journal", n)));
    EXPECT_FALSE(Exists(b.Path("swap_file", n)));
    EXPECT_FALSE(ScratchIsKept(folder.c_str()));
    // The handle outlives its workbook, and the two questions refuse with different codes once it
    // is closed.
    EXPECT_EQ(kErrNoWorkbook, gdw_more_to_undo(b.h, &flag));
    EXPECT_EQ(kErrMissingObject, gdw_file_is_file_changed(b.h, &flag));
    // The handle takes another document.
    ASSERT_EQ(kResultOk, b.Open());
}

// The draws of the test's generator: the first names a journal that exists already.
std::atomic<int> g_draw{0};
// A journal number is the draw plus one. The counter goes up with each call, so the test can tell
// that exactly two draws were made.
uint32_t TakenThenFree() {
    return g_draw++ == 0 ? 41 : 99; // the numbers 42 and 100
}

TEST(GdwOpen, TakenJournalNumberIsDrawnAgain) {
    // Left unopened so that the file for number 42 exists before the first draw.
    GdwBook b(false);
    testsupport::WriteAll(b.Path("journal", 42), std::string("someone else's"));
    g_draw = 0;
    gdw_set_journal_number_source(TakenThenFree);
    const ResultCode rc = b.Open();
    // Taken away before the first ASSERT, which would leave the function on failure and keep this
    // source for later tests.
    gdw_set_journal_number_source(nullptr);
    ASSERT_EQ(kResultOk, rc);
    EXPECT_EQ(100u, b.signature.uniqueID);
    EXPECT_EQ(2, g_draw.load());
    EXPECT_EQ("someone else's", testsupport::ReadAll<std::string>(b.Path("journal", 42)));
    gdw_close_file(b.h);
    // Closing removes the handle's own journal, number 100, and not the one that was there before.
    EXPECT_TRUE(Exists(b.Path("journal", 42)));
}

TEST(GdwOpen, ReopenMissingJournalFailsAndLeavesNothing) {
    GdwBook b(false);
    // The folder has no journal 77, and asking for it by number must not create one.
    EXPECT_EQ(kErrFileCannotOpen, b.Open(77));
    EXPECT_EQ(nullptr, b.h->workbook);
    EXPECT_EQ(nullptr, b.h->journal);
    EXPECT_FALSE(Exists(b.Path("swap_file", 77)));
    // The number goes back to 0, so the handle does not look as if it owned journal 77.
    EXPECT_EQ(0u, b.h->journal_number);
}

// Takes the place of the workbook reader and fails without producing a workbook.
ResultCode FailingReader(void*, gdw_file*, xls_file**) {
    return kErrXlsNotWorkbook;
}

TEST(GdwOpen, FailedFreshOpenDeletesItsJournal) {
    GdwBook b(false);
    EXPECT_EQ(kErrXlsNotWorkbook, b.Open(0, FailingReader));
    EXPECT_EQ(nullptr, b.h->workbook);
    // An empty folder rules out a leftover swap file as well as a journal.
    EXPECT_TRUE(std::filesystem::is_empty(std::string(b.folder.begin(), b.folder.end())));
}

TEST(GdwOpen, JournalReplayedOntoFreshCopyGivesSameWorkbook) {
    GdwBook b;
    ASSERT_EQ(kResultOk, gdw_insert_sheet(b.h, 0));
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(b.h, 0));
    ASSERT_EQ(kResultOk, gdw_hide_columns(b.h, 1, 2));
    ASSERT_EQ(kResultOk, gdw_hide_rows(b.h, 4, 6));
    ASSERT_EQ(kResultOk, gdw_resize_row(b.h, 9, 20));
    // The sheet inserted at 0 moved the first one to index 1, so this renames the original sheet.
    ASSERT_EQ(kResultOk, gdw_rename_sheet(b.h, 1, reinterpret_cast<const uint16_t*>(u"Costs")));
    ASSERT_EQ(kResultOk, gdw_unhide_rows(b.h, 5, 5));
    // Takes back the unhiding of row 5. The undo has to be in the journal too, or the copy would
    // show that row and have nothing to redo.
    ASSERT_EQ(kResultOk, xls_undo(b.h->command));
    const std::string expected = cmdtest::Snapshot(b.h->workbook);
    // Read while the book is still open, since closing deletes the file. Every edit must therefore
    // have reached the disk by now.
    const std::string journal =
        testsupport::ReadAll<std::string>(b.Path("journal", b.signature.uniqueID));

    GdwBook copy(false);
    // The copy uses number 5 whatever the first book drew, so the contents must not depend on the
    // number.
    testsupport::WriteAll(copy.Path("journal", 5), journal);
    ASSERT_EQ(kResultOk, copy.Open(5));
    EXPECT_EQ(expected, cmdtest::Snapshot(copy.h->workbook));
    bool more = false;
    ASSERT_EQ(kResultOk, gdw_more_to_redo(copy.h, &more));
    EXPECT_TRUE(more);
}

// Random sequences of edits, undos and redos through the interface: replaying the journal onto a
// fresh copy gives the same workbook.
TEST(GdwOpen, RandomInterfaceEditsReplayToTheSameWorkbook) {
    const char16_t* const texts[] = {u"1", u"2.5", u"word", u"=A1+B2", u"=SUM(A1:C4)", u"x"};
    std::string untouched;
    {
        // Lives in its own scope, so this book is gone before the edited ones are made.
        GdwBook fresh;
        untouched = cmdtest::Snapshot(fresh.h->workbook);
    }
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        GdwBook b;
        // Fixed seeds make a failure repeatable, and the seed is printed with it. The unsigned
        // arithmetic wraps by definition.
        uint32_t state = seed * 2654435761u;
        auto next = [&state](uint32_t range) {
            state = state * 1103515245u + 12345u;
            // The low bits of such a generator repeat after a short period, so the lowest eight
            // are dropped.
            return (state >> 8) % range;
        };
        for (int step = 0; step < 40; ++step) {
            // Values in braces are evaluated from left to right, so the column is drawn before the
            // row and a seed gives the same edits with every compiler.
            const gdw_cell_reference a{int32_t(next(6)), int32_t(next(12))};
            const gdw_cell_reference c{int32_t(next(6)), int32_t(next(12))};
            ResultCode rc = kResultOk;
            switch (next(10)) {
            case 0:
            case 1: {
                const std::u16string text = texts[next(6)];
                rc = gdw_select_cell(b.h, &a);
                if (rc == kResultOk)
                    rc = gdw_set_cell_contents(b.h, W(text), int32_t(text.size()), nullptr);
                break;
            }
            case 2:
                // The two rows are drawn separately and may come in reverse order.
                rc = gdw_hide_rows(b.h, a.row, c.row);
                break;
            case 3:
                rc = gdw_unhide_rows(b.h, a.row, c.row);
                break;
            case 4:
                // Sizes run from -10 to 29, so zero and negative ones are tried too.
                rc = gdw_resize_column(b.h, a.column, int32_t(next(40)) - 10);
                break;
            case 5:
                rc = gdw_select_area(b.h, &a, &c);
                if (rc == kResultOk)
                    rc = gdw_clear_cells(b.h);
                break;
            case 6:
                rc = gdw_insert_rows(b.h, a.row, 1 + int32_t(next(2)));
                break;
            case 7:
                rc = gdw_undo(b.h);
                break;
            case 8:
                rc = gdw_redo(b.h);
                break;
            default:
                rc = gdw_delete_cols(b.h, a.column, 1);
                break;
            }
            // Refusals (nothing to undo, a formula error) are part of the sequence.
            (void)rc;
        }
        const std::string expected = cmdtest::Snapshot(b.h->workbook);
        // Guards against a sequence in which everything was refused, where an empty replay would
        // match as well.
        EXPECT_NE(untouched, expected) << seed;
        const std::string journal =
            testsupport::ReadAll<std::string>(b.Path("journal", b.signature.uniqueID));
        GdwBook copy(false);
        testsupport::WriteAll(copy.Path("journal", 9), journal);
        ASSERT_EQ(kResultOk, copy.Open(9)) << seed;
        EXPECT_EQ(expected, cmdtest::Snapshot(copy.h->workbook)) << seed;
    }
}

std::atomic<int> g_made{0};
std::atomic<int> g_released{0};

// Counts the release and then passes it on, so the real manager is still released.
class CountingFonts : public DFontManagerQuartz {
public:
    ResultCode ReleaseFontManager() override {
        ++g_released;
        return DFontManagerQuartz::ReleaseFontManager();
    }
};

DFontManagerQuartz* MakeCountingFonts() {
    ++g_made;
    return new CountingFonts();
}

TEST(GdwOpen, HandlesOnSeveralThreadsShareOneFontManager) {
    // Drops a manager left by an earlier test; otherwise the counting factory might not be asked
    // for one.
    gdw_os_shutdown();
    gdw_os_set_font_mgr_factory(MakeCountingFonts);
    g_made = 0;
    g_released = 0;
    ASSERT_EQ(0u, gdw_live_file_instances());
    // Held across all the threads so that none of their releases is the last one.
    gdw_file* keeper = nullptr;
    ASSERT_EQ(kResultOk, gdw_get_file_instance(nullptr, nullptr, &keeper));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&failures] {
            for (int i = 0; i < 25; ++i) {
                gdw_file* h = nullptr;
                IZuvFontManager* fonts = nullptr;
                // Failures are counted in an atomic and checked after the threads are joined.
                if (gdw_get_file_instance(nullptr, nullptr, &h) != kResultOk ||
                    gdw_os_get_font_mgr(nullptr, &fonts) != kResultOk || !fonts)
                    ++failures;
                gdw_release_file_instance(&h);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(0, failures.load());
    // The kept handle holds the manager: made once, never released under it.
    EXPECT_EQ(1, g_made.load());
    EXPECT_EQ(0, g_released.load());
    gdw_release_file_instance(&keeper);
    EXPECT_EQ(1, g_released.load());
    EXPECT_EQ(0u, gdw_live_file_instances());
    // Without a keeper, each last release shuts down exactly what was made.
    g_made = 0;
    g_released = 0;
    // Joined threads stay in the vector, and joining them a second time would throw.
    threads.clear();
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 25; ++i) {
                gdw_file* h = nullptr;
                IZuvFontManager* fonts = nullptr;
                if (gdw_get_file_instance(nullptr, nullptr, &h) == kResultOk)
                    (void)gdw_os_get_font_mgr(nullptr, &fonts); // counted by the factory
                gdw_release_file_instance(&h);
            }
        });
    for (std::thread& t : threads)
        t.join();
    // How often the last handle goes away depends on timing, so the number made varies between
    // runs and only the balance can be checked.
    EXPECT_EQ(g_made.load(), g_released.load());
    // Removes the counting factory so that later tests do not get its managers.
    gdw_os_set_font_mgr_factory(nullptr);
}

} // namespace

} // namespace test_gdw_open
