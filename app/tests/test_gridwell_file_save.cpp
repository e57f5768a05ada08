// Saving through the spreadsheet file object: in place, as onto itself, under a new name, onto an
// existing file refused or (confirmed) replaced; and every failing native call of a save leaving
// the target byte-identical, no stray file, the path kept and the workbook usable.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/sheet/gridwell-file.h"
#include "core/scratch.h"
#include "gridwell-driver.h"
#include "testsupport/faulty-io.h"
#include "testsupport/scoped-dir.h"

namespace test_gridwell_file_save {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

class ScratchRoot {
public:
    explicit ScratchRoot(const std::string& root) { ScratchSetRoot(root.c_str()); }
    ~ScratchRoot() { ScratchSetRoot(nullptr); }
};

Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// K40 of the workbook at the path, read through a new file object.
std::string SavedK40(const std::string& path) {
    ResultCode rc = 0;
    auto file = gridwell_driver::OpenWorkbook(path, &rc);
    if (rc != kResultOk)
        return "open failed " + std::to_string(rc);
    std::string text;
    rc = gridwell_driver::CellValue(*file, "K40", &text);
    return rc == kResultOk ? text : "read failed " + std::to_string(rc);
}

struct GridwellSaveTest : ::testing::Test {
    void SetUp() override {
        fs::create_directories(docs);
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(book));
        original = Read(book);
        ASSERT_FALSE(original.empty());
    }
    /// Opened and given 42 in K40.
    std::shared_ptr<GridwellFile> Edited() {
        ResultCode rc = 0;
        auto file = gridwell_driver::OpenWorkbook(book, &rc);
        EXPECT_EQ(kResultOk, rc);
        EXPECT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "K40", "42"));
        return file;
    }
    /// Another workbook at the path: the sample with 7 in K40, saved.
    Bytes OtherWorkbook(const std::string& path) {
        const std::string seed = dir / "seed.xls";
        EXPECT_TRUE(gridwell_driver::WriteSampleWorkbook(seed));
        ResultCode rc = 0;
        {
            auto file = gridwell_driver::OpenWorkbook(seed, &rc);
            EXPECT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "K40", "7"));
            EXPECT_EQ(kResultOk, file->saveFileAs(path));
        }
        fs::remove(seed);
        return Read(path);
    }

    testsupport::ScopedDir dir;
    ScratchRoot root{dir / "scratch"};
    std::string docs = dir / "Documents";
    std::string book = dir / "Documents/Sales.xls";
    Bytes original;
};

// Each way of saving: the code, where the object goes on, what each file holds afterwards, and
// nothing else left in the folder.
TEST_F(GridwellSaveTest, SaveAndSaveAsTable) {
    const std::string other = dir / "Documents/Other.xls";
    enum class Op { kSave, kSaveAs, kReplace };
    const struct {
        const char* name;
        Op op;
        const char* target; // relative to Documents; null: the workbook itself
        bool targetExists;  // another workbook (K40 7) is there first
        ResultCode code;
        const char* targetK40; // what the target holds afterwards
        bool movesToTarget;
    } cases[] = {
        {"in place", Op::kSave, nullptr, false, kResultOk, "42", false},
        {"as onto itself, confirmed", Op::kReplace, nullptr, false, kResultOk, "42", true},
        {"as onto itself, unconfirmed", Op::kSaveAs, nullptr, false, kGridwellTargetExists, nullptr,
         false},
        {"as a new name", Op::kSaveAs, "Other.xls", false, kResultOk, "42", true},
        {"as a new name, confirmed", Op::kReplace, "Other.xls", false, kResultOk, "42", true},
        {"onto an existing file, unconfirmed", Op::kSaveAs, "Other.xls", true,
         kGridwellTargetExists, "7", false},
        {"onto an existing file, confirmed", Op::kReplace, "Other.xls", true, kResultOk, "42",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(other);
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(book));
        const std::string target = c.target != nullptr ? docs + "/" + c.target : book;
        Bytes before;
        if (c.targetExists)
            before = OtherWorkbook(target);
        const std::vector<std::string> entries = Entries(docs);
        auto file = Edited();
        ResultCode rc = 0;
        switch (c.op) {
        case Op::kSave:
            rc = file->saveFile();
            break;
        case Op::kSaveAs:
            rc = file->saveFileAs(target);
            break;
        case Op::kReplace:
            rc = file->saveFileAs(target, GridwellSaveAs::kReplaceExisting);
            break;
        }
        EXPECT_EQ(rc, c.code);
        EXPECT_EQ(file->filePath(), c.movesToTarget ? target : book);
        if (c.code != kResultOk && c.targetExists)
            EXPECT_TRUE(Read(target) == before) << "a refused target changed";
        if (target != book && c.code == kResultOk)
            EXPECT_TRUE(Read(book) == original) << "the old file changed";
        if (c.targetK40 != nullptr)
            EXPECT_EQ(SavedK40(target), c.targetK40);
        else
            EXPECT_TRUE(Read(book) == original);
        // The object goes on on the file it saved: a later save in place reaches it.
        ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "K40", "43"));
        EXPECT_EQ(kResultOk, file->saveFile());
        EXPECT_EQ(SavedK40(file->filePath()), "43");
        std::vector<std::string> expected = entries;
        if (c.op != Op::kSave && c.code == kResultOk && !c.targetExists && target != book)
            expected.push_back(c.target);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(docs), expected);
    }
}

// The replaced file's permission bits carry over; a target that is not a regular file is
// refused and left alone.
TEST_F(GridwellSaveTest, ReplacingKeepsTheTargetsModeAndRefusesAFolder) {
    const std::string other = dir / "Documents/Other.xls";
    OtherWorkbook(other);
    fs::permissions(other, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto file = Edited();
    ASSERT_EQ(kResultOk, file->saveFileAs(other, GridwellSaveAs::kReplaceExisting));
    struct stat st {};
    ASSERT_EQ(0, ::stat(other.c_str(), &st));
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    const std::string folder = dir / "Documents/Folder.xls";
    fs::create_directories(folder + "/inside");
    EXPECT_NE(kResultOk, file->saveFileAs(folder, GridwellSaveAs::kReplaceExisting));
    EXPECT_EQ(file->filePath(), other);
    EXPECT_TRUE(fs::is_directory(folder + "/inside"));
}

// A replacing save as that fails on the way (the disk full, the flush or the rename refused): the
// code comes back, the target stays byte-identical with nothing left beside it, the object keeps
// its path, and the workbook goes on with its edit to a save that succeeds.
TEST_F(GridwellSaveTest, AFailingReplaceLeavesTheTargetIntact) {
    const std::string other = dir / "Documents/Other.xls";
    const Bytes before = OtherWorkbook(other);
    const std::vector<std::string> entries = Entries(docs);
    auto file = Edited();
    const struct {
        const char* name;
        std::function<void(testsupport::FaultyIo&)> knob;
    } cases[] = {
        {"disk full", [](testsupport::FaultyIo& io) { io.failWritesAfter = 2; }},
        {"flush refused", [](testsupport::FaultyIo& io) { io.failSync = true; }},
        {"rename refused", [](testsupport::FaultyIo& io) { io.failRename = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FaultyIo io;
        c.knob(io);
        ResultCode rc = 0;
        {
            testsupport::IoScope scope(&io);
            rc = file->saveFileAs(other, GridwellSaveAs::kReplaceExisting);
        }
        EXPECT_NE(rc, kResultOk);
        EXPECT_TRUE(Read(other) == before);
        EXPECT_EQ(Entries(docs), entries);
        EXPECT_EQ(file->filePath(), book);
        EXPECT_EQ(gridwell_driver::TypeIntoCell(*file, "L41", "1"), kResultOk);
    }
    ASSERT_EQ(kResultOk, file->saveFileAs(other, GridwellSaveAs::kReplaceExisting));
    EXPECT_EQ(SavedK40(other), "42");
}

// Every native call of a save failing in turn: the target stays byte-identical, nothing is left
// beside it, the object keeps its path, and the workbook goes on with its edit and is saved
// again by the next run. Some 900 runs of a whole save each: only with OSTX_SAVE_FAILURES_ALL
// (the engine's own tests sweep the same saves on a smaller workbook in CI).
TEST_F(GridwellSaveTest, EachFailingCallLeavesTheTargetIntact) {
    if (std::getenv("OSTX_SAVE_FAILURES_ALL") == nullptr)
        GTEST_SKIP() << "set OSTX_SAVE_FAILURES_ALL to fail each call of the saves";
    const std::string other = dir / "Documents/Other.xls";
    OtherWorkbook(other);
    enum class Op { kSave, kReplace };
    for (const Op op : {Op::kSave, Op::kReplace}) {
        SCOPED_TRACE(op == Op::kSave ? "save in place" : "save as, replacing");
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(book));
        const std::string target = op == Op::kSave ? book : other;
        std::shared_ptr<GridwellFile> file;
        bool lastFailed = false;
        int failures = 0;
        testsupport::FailEachCallOptions options;
        options.configure = [&](testsupport::FaultyIo&) {
            // Before each run, with the real I/O: the last failure left a usable workbook, which
            // the next run saves again; after a success a new one is opened and typed into.
            if (file && lastFailed)
                EXPECT_EQ(gridwell_driver::TypeIntoCell(*file, "L41", "1"), kResultOk);
            if (!file)
                file = Edited();
        };
        auto run = [&]() -> ResultCode {
            const std::string before = file->filePath();
            const ResultCode rc = op == Op::kSave
                                      ? file->saveFile()
                                      : file->saveFileAs(target, GridwellSaveAs::kReplaceExisting);
            lastFailed = rc != kResultOk;
            if (lastFailed) {
                ++failures;
                EXPECT_EQ(file->filePath(), before);
            }
            return rc;
        };
        auto saved = [&] {
            // The object lets go of the saved file before the next run restores the target.
            const std::string path = file->filePath();
            file.reset();
            EXPECT_EQ(path, target);
            EXPECT_EQ(SavedK40(target), "42");
        };
        const int points =
            testsupport::ExpectFailuresLeaveFileIntact(target, run, {docs}, saved, options);
        file.reset();
        EXPECT_GT(points, 5);
        EXPECT_GT(failures, 0);
    }
}

} // namespace test_gridwell_file_save
