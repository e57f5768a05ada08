// The spreadsheet screen's undo manager: one notification per undo or redo with the engine's
// code (refusals too), posted with the file lock free; answers without waiting while a workbook
// opens; undo and redo of typed cells through the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appbase/notifications.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-undo-manager.h"
#include "core/scratch.h"
#include "gridwell-driver.h"
#include "testsupport/scoped-dir.h"

namespace test_gridwell_undo_manager {

class ScratchRoot {
public:
    explicit ScratchRoot(const std::string& root) { ScratchSetRoot(root.c_str()); }
    ~ScratchRoot() { ScratchSetRoot(nullptr); }
};

struct Posted {
    std::string name;
    bool lockFree = false;
    std::optional<int64_t> code;
};

// Every notification the manager sends, and whether another thread could take the file's lock
// at that moment.
struct Recorder {
    Recorder(NotificationCenter& center, GridwellUndoManager& manager) : center(center) {
        id = center.AddObserver("", &manager, [this, &manager](const Notification& n) {
            Posted p;
            p.name = n.name;
            if (auto file = manager.file())
                p.lockFree = std::async(std::launch::async, [file] {
                                 if (!file->try_lock())
                                     return false;
                                 file->unlock();
                                 return true;
                             }).get();
            auto code = n.userInfo.find(kUndoRedoErrorKey);
            if (code != n.userInfo.end())
                p.code = code->second.AsInt();
            posted.push_back(p);
        });
    }
    ~Recorder() { center.RemoveObserver(id); }
    NotificationCenter& center;
    NotificationCenter::ObserverId id;
    std::vector<Posted> posted;
};

std::string Value(GridwellFile& file, const char* cell) {
    std::string text;
    const ResultCode rc = gridwell_driver::CellValue(file, cell, &text);
    return rc == kResultOk ? text : "error " + std::to_string(rc);
}

struct GridwellUndoTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
        ResultCode rc = 0;
        file = gridwell_driver::OpenWorkbook(path, &rc);
        ASSERT_EQ(kResultOk, rc);
    }
    testsupport::ScopedDir dir;
    ScratchRoot root{dir / "scratch"};
    std::string path = dir / "book.xls";
    std::shared_ptr<GridwellFile> file;
    NotificationCenter center;
};

// Typed cells go back and forth; each call posts exactly one notification, its own, with the
// engine's code and the lock free, whether the engine did the step or refused it.
TEST_F(GridwellUndoTest, EachStepPostsOneNotificationWithTheEnginesCode) {
    GridwellUndoManager manager(center, file);
    Recorder recorder(center, manager);
    const std::string original = Value(*file, "K40");
    const std::string originalL41 = Value(*file, "L41");
    ASSERT_NE(original, "42");
    ASSERT_NE(originalL41, "84");
    EXPECT_FALSE(manager.canUndo());
    EXPECT_FALSE(manager.canRedo());

    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "K40", "42"));
    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "L41", "=K40*2"));
    EXPECT_TRUE(manager.canUndo());
    EXPECT_FALSE(manager.canRedo());

    const struct {
        bool redo;
        bool engineDoes; // false: nothing left that way, the engine refuses
        const char* k40; // null: as the workbook came
        const char* l41;
        bool canUndo;
        bool canRedo;
    } steps[] = {
        {false, true, "42", nullptr, true, true},      {false, true, nullptr, nullptr, false, true},
        {false, false, nullptr, nullptr, false, true}, {true, true, "42", nullptr, true, true},
        {true, true, "42", "84", true, false},         {true, false, "42", "84", true, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        recorder.posted.clear();
        if (s.redo)
            manager.redo();
        else
            manager.undo();
        ASSERT_EQ(recorder.posted.size(), 1u);
        const Posted& p = recorder.posted[0];
        EXPECT_EQ(p.name, s.redo ? kUndoManagerDidRedoChangeNotification
                                 : kUndoManagerDidUndoChangeNotification);
        ASSERT_TRUE(p.code);
        if (s.engineDoes)
            EXPECT_EQ(*p.code, 0);
        else
            EXPECT_NE(*p.code, 0);
        EXPECT_TRUE(p.lockFree);
        EXPECT_EQ(Value(*file, "K40"), s.k40 != nullptr ? s.k40 : original);
        EXPECT_EQ(Value(*file, "L41"), s.l41 != nullptr ? s.l41 : originalL41);
        EXPECT_EQ(manager.canUndo(), s.canUndo);
        EXPECT_EQ(manager.canRedo(), s.canRedo);
        EXPECT_FALSE(manager.isUndoing());
        EXPECT_FALSE(manager.isRedoing());
    }
    // A new edit after an undo ends what could be redone.
    manager.undo();
    EXPECT_TRUE(manager.canRedo());
    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "M42", "1"));
    EXPECT_FALSE(manager.canRedo());
}

// Without a file object, and with its workbook closed: no step is possible, and a press still
// posts its one notification with a failure code.
TEST_F(GridwellUndoTest, NothingToDoStillPostsItsNotification) {
    GridwellUndoManager none(center, nullptr);
    GridwellUndoManager closed(center, file);
    ASSERT_EQ(kResultOk, file->closeFile());
    for (GridwellUndoManager* manager : {&none, &closed}) {
        Recorder recorder(center, *manager);
        EXPECT_FALSE(manager->canUndo());
        EXPECT_FALSE(manager->canRedo());
        manager->undo();
        manager->redo();
        ASSERT_EQ(recorder.posted.size(), 2u);
        EXPECT_EQ(recorder.posted[0].name, kUndoManagerDidUndoChangeNotification);
        EXPECT_EQ(recorder.posted[1].name, kUndoManagerDidRedoChangeNotification);
        for (const Posted& p : recorder.posted) {
            ASSERT_TRUE(p.code);
            EXPECT_NE(*p.code, 0);
        }
    }
}

// While a worker holds the lock for a whole open, the buttons' questions answer at once.
TEST(GridwellUndoManager, NoWaitWhileTheWorkbookOpens) {
    testsupport::ScopedDir dir;
    ScratchRoot root(dir / "scratch");
    NotificationCenter center;
    auto file = GridwellFile::initWithFile(dir / "book.xls");
    GridwellUndoManager manager(center, file);
    std::promise<void> taken;
    std::promise<void> release;
    std::thread worker([&] {
        std::lock_guard<GridwellFile> guard(*file);
        taken.set_value();
        release.get_future().wait();
    });
    taken.get_future().wait();
    auto answers = std::async(std::launch::async,
                              [&] { return std::make_pair(manager.canUndo(), manager.canRedo()); });
    const bool answered = answers.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    release.set_value();
    worker.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answers.get(), std::make_pair(false, false));
}

} // namespace test_gridwell_undo_manager
