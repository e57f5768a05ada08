// The stress-run screen: which files a run takes, that each opens as a word screen with no
// flags from a copy in the run's own scratch folder, one after another as the screen comes
// back, and that the end of the run removes that folder and nothing else. Over corpus documents
// with the real word screen in a navigation stack, each opens and closes in turn and no byte of
// them changes.
#include "app/files/gremlin-screen.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qt-scheduler.h"
#include "app/ui/screen-factory.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "browser-fakes.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "word-screen-driver.h"

#include <QElapsedTimer>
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

TEST_F(Gremlins, WithoutASinkTheRunWritesNothing) {
    // The run's lines go to the engines' log, which is silent.
    Write(root / "in" / "b.doc", "word");
    auto screen = std::make_unique<GremlinViewController>((root / "in").string(), factory);
    screen->SetNavigator(&navigator);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    screen->startGremlinRun();
    screen->DidAppear();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(screen->gremlinFolderPath().empty()); // the run went from start to end
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

TEST(GremlinsWordScreenCorpus, OpensEachDocumentInTurnAndLeavesEveryByte) {
    app_test::EnsureQtApp();
    word_screen_driver::World world;
    QtScheduler scheduler;
    FixedDeviceProfile device;
    world.services.scheduler = &scheduler;
    world.services.device = &device;
    world.services.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    };
    ScreenFactory factory;
    RegisterWordScreens(factory, world.services);

    const char* docs[] = {"PngPicture.doc", "simple-list.doc", "simple-table2.doc", "simple.doc",
                          "table-merges.doc"};
    const fs::path in = world.dir / "in";
    fs::create_directories(in);
    std::vector<std::vector<uint8_t>> originals;
    for (const char* name : docs) {
        const std::string corpus = testsupport::CorpusPath(std::string("poi/document/") + name);
        fs::copy_file(corpus, in / name);
        fs::permissions(in / name, fs::perms::owner_read | fs::perms::owner_write);
        originals.push_back(testsupport::ReadAll(corpus));
    }

    NavigationStack stack(device);
    stack.resize(320, 480);
    stack.show();
    auto owned = std::make_unique<GremlinViewController>(in.string(), factory);
    GremlinViewController* gremlins = owned.get();
    stack.Push(std::move(owned), false);
    std::vector<std::string> log;
    gremlins->setLogSink([&log](const std::string& line) { log.push_back(line); });
    gremlins->startGremlinRun();
    const fs::path folder = gremlins->gremlinFolderPath();
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(gremlins->listOfGremlinPaths().size(), 5u);

    // Each document opens in a word screen of its own on top of the run; its back button
    // closes it, and the run's screen, on top again, opens the next.
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(docs[i]);
        ASSERT_EQ(stack.Depth(), 2u);
        auto* word = dynamic_cast<PagewellDocumentScreen*>(stack.Top());
        ASSERT_NE(word, nullptr);
        EXPECT_EQ(word->FilePath(), (folder / docs[i]).string());
        using State = PagewellDocumentViewController::State;
        ASSERT_TRUE(WaitFor([&] {
            const State s = word->controller().state();
            return s == State::kOpen || s == State::kClosed;
        }));
        EXPECT_EQ(word->controller().state(), State::kOpen);
        EXPECT_EQ(world.alerts.Alerts().size(), 0u);
        EXPECT_EQ(testsupport::ReadAll((folder / docs[i]).string()), originals[i]);
        const std::vector<BarItem> left = word->LeftBarItems();
        ASSERT_FALSE(left.empty());
        left.front().action();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Closed without an edit: the copy it worked on is still the document as it was (the
        // last one goes with the run's folder).
        if (i + 1 < 5)
            EXPECT_EQ(testsupport::ReadAll((folder / docs[i]).string()), originals[i]);
    }
    EXPECT_EQ(stack.Depth(), 1u);
    EXPECT_EQ(stack.Top(), gremlins);
    EXPECT_EQ(log.back(), "----------- ENDING GREMLIN RUN ------------");
    EXPECT_FALSE(fs::exists(folder));
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(testsupport::ReadAll((in / docs[i]).string()), originals[i]) << docs[i];
    // Every document's own scratch folder went with its screen.
    EXPECT_TRUE(!fs::exists(world.scratch) || fs::is_empty(world.scratch)) << world.scratch;
}

} // namespace gremlin_test
