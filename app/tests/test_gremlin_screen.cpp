// The stress-run screen: which files a run takes, that each opens as a word screen with no
// flags from a copy in the run's own scratch folder, one after another as the screen comes
// back, and that the end of the run removes that folder and nothing else.
#include "app/files/gremlin-screen.h"
#include "app/ui/screen-factory.h"
#include "browser-fakes.h"
#include "qt-test-env.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace gremlin_test {

namespace fs = std::filesystem;
using browser_fakes::FakeNavigator;
using browser_fakes::FakeScreen;

struct Gremlins : ::testing::Test {
    Gremlins() {
        app_test::EnsureQtApp();
        root = fs::temp_directory_path() /
               ("gremlin-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "in" / "sub");
        factory.Add(ScreenKinds::kWordViewer, [this](const ScreenArgs& args) {
            opened.push_back(args);
            // The copy is in place when the screen is made.
            EXPECT_TRUE(fs::exists(args.path)) << args.path;
            return std::unique_ptr<Screen>(std::make_unique<FakeScreen>("word", args));
        });
    }
    ~Gremlins() override { fs::remove_all(root); }
    void Write(const fs::path& path, const std::string& text = "x") {
        std::ofstream(path) << text;
    }
    std::unique_ptr<GremlinViewController> Make(const fs::path& source) {
        auto screen = std::make_unique<GremlinViewController>(source.string(), factory);
        screen->SetNavigator(&navigator);
        screen->setLogSink([this](const std::string& line) { log.push_back(line); });
        return screen;
    }
    fs::path root;
    ScreenFactory factory;
    FakeNavigator navigator;
    std::vector<ScreenArgs> opened;
    std::vector<std::string> log;
};

TEST_F(Gremlins, RunsEverySupportedFileAsAWordDocumentThenRemovesItsFolder) {
    Write(root / "in" / "b.doc", "word");
    Write(root / "in" / "sub" / "a.XLS", "sheet");
    Write(root / "in" / "notes.zzz");
    Write(root / "in" / "noextension");
    // What a user keeps in a documents folder's "Local Files/Temp" is not the run's to remove.
    fs::create_directories(root / "Documents" / "Local Files" / "Temp");
    Write(root / "Documents" / "Local Files" / "Temp" / "kept.doc", "mine");
    auto screen = Make(root / "in");
    QTest::mouseClick(screen->runButton(), Qt::LeftButton);
    ASSERT_EQ(screen->listOfGremlinPaths().size(), 2u);
    EXPECT_TRUE(screen->runningGremlins());
    const fs::path folder = screen->gremlinFolderPath();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::is_directory(folder));
    // A private folder of its own, not under the documents the user keeps.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].flags, 0u);
    EXPECT_EQ(fs::path(opened[0].path).parent_path(), folder);
    EXPECT_EQ(navigator.pushed.size(), 1u);
    EXPECT_EQ(log.front(), "----------- STARTING GREMLIN RUN -----------");
    EXPECT_EQ(log[2], "Seeds: 1");
    EXPECT_EQ(log[3], "Events: 1000");
    // Coming back opens the next file, the spreadsheet too in the word screen.
    screen->DidAppear();
    ASSERT_EQ(opened.size(), 2u);
    std::vector<std::string> names;
    for (const ScreenArgs& args : opened)
        names.push_back(fs::path(args.path).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.XLS", "b.doc"}));
    // The last return ends the run: the folder goes, the sources stay.
    screen->DidAppear();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(root / "in" / "b.doc"));
    EXPECT_TRUE(fs::exists(root / "in" / "sub" / "a.XLS"));
    EXPECT_TRUE(fs::exists(root / "Documents" / "Local Files" / "Temp" / "kept.doc"));
    EXPECT_EQ(log.back(), "----------- ENDING GREMLIN RUN ------------");
    // The flag stays set: a later return finds no file and logs the end again.
    const size_t lines = log.size();
    screen->DidAppear();
    EXPECT_EQ(log.size(), lines + 1);
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(Gremlins, StartCases) {
    Write(root / "one.docx");
    Write(root / "in" / "skip.zzz");
    struct Case {
        const char* name;
        fs::path source;
        const char* seed;
        const char* events;
        size_t opened;
        bool started;
    };
    const Case cases[] = {
        {"empty seed", root / "one.docx", "", "5", 0, false},
        {"empty events", root / "one.docx", "3", "", 0, false},
        {"one file", root / "one.docx", "3", "5", 1, true},
        {"no supported file", root / "in", "1", "1", 0, true},
        {"missing source", root / "gone", "1", "1", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        log.clear();
        navigator.pushed.clear();
        auto screen = Make(c.source);
        screen->seedField()->setText(c.seed);
        screen->eventsField()->setText(c.events);
        screen->startGremlinRun();
        EXPECT_EQ(opened.size(), c.opened);
        EXPECT_EQ(navigator.pushed.size(), c.opened);
        EXPECT_EQ(!log.empty(), c.started);
        // With nothing to run, the next file is past the end.
        if (c.started && c.opened == 0)
            EXPECT_EQ(screen->runNextGremlinFile(), 0x07370005u);
        if (c.started && c.opened == 0) {
            // An empty list ends the run at once and leaves no folder behind.
            EXPECT_EQ(log.back(), "----------- ENDING GREMLIN RUN ------------");
            EXPECT_TRUE(screen->gremlinFolderPath().empty());
        }
        if (!c.started)
            EXPECT_FALSE(screen->runningGremlins());
        screen->cleanupGremlinRun();
    }
}

} // namespace gremlin_test
