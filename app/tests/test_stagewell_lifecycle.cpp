// The presentation screen's lifecycle over the engine on corpus decks, with chosen engine calls
// failed: every open and resume code to its alert and tag, the record as the settings file
// holds it after an open, a restore and a reset, suspending and restoring (slide, view, outline
// position, selection, edits) in one process and in two, recovery after the process is killed,
// the dialogs, and the screen's own scratch folders.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appbase/sync-services.h"
#include "app/ui/device-profile.h"
#include "app/ui/qsettings-user-defaults.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/faulty-io.h"

namespace test_stagewell_lifecycle {

namespace fs = std::filesystem;
using stagewell_driver::EngineFaults;
using stagewell_driver::World;
using State = StagewellDocumentViewController::State;
namespace bos = Brommel_Ostrane_Stagewell;

std::string CopyDeck(const std::string& relative, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(testsupport::CorpusPath(relative), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
}

const AlertRequest* LastTagged(World& w, int tag) {
    for (auto it = w.alerts.Alerts().rbegin(); it != w.alerts.Alerts().rend(); ++it)
        if (it->request.tag == tag && it->open)
            return &it->request;
    return nullptr;
}

StagewellRange EngineSelection(StagewellFile& file) {
    std::lock_guard<StagewellFile> hold(file);
    uint32_t start = 0, end = 0;
    EXPECT_EQ(sgw_file_get_selection(file.file(), nullptr, nullptr, &start, &end), 0u);
    return {start, end - start};
}

/// Opens `deck` in a screen, types an edit, moves to slide 1 in the outline with a selection,
/// and suspends it as the shell does when the application leaves.
void OpenEditSuspend(World& w, const std::string& deck, bool kill = false) {
    auto c = w.Make(deck);
    ASSERT_TRUE(w.Open(*c));
    ASSERT_EQ(c->state(), State::kOpen);
    ASSERT_EQ(stagewell_driver::TypeInOutline(*c->file(), 0, u"Edited "), 0u);
    {
        std::lock_guard<StagewellFile> hold(*c->file());
        ASSERT_EQ(sgw_file_set_selection(c->file()->file(), bos::kSgwViewOutline, 2, 5), 0u);
    }
    w.view.outline = true;
    w.view.topLeft = 3;
    c->setCurrentSlideIndex(1);
    if (kill) {
        // The record as the open left it, with the state the user had reached.
        c->saveSuspensionPrefs();
        ::kill(::getpid(), SIGKILL);
    }
    ASSERT_EQ(c->suspendDocument(), 0u);
}

struct StagewellLifecycleCorpus : ::testing::Test {
    World w;
    std::string pptx = CopyDeck("poi/slideshow/SampleShow.pptx", w.home + "/Documents/Show.pptx");
    std::string ppt = CopyDeck("poi/slideshow/SampleShow.ppt", w.home + "/Documents/Show.ppt");
};

// Every open result gives its alert (tag 1000, the right words), whose OK closes the screen
// with no record and no scratch folder left.
TEST_F(StagewellLifecycleCorpus, OpenResultsTable) {
    const struct {
        ResultCode code;
        const char* title; // null: opens
        const char* message;
    } cases[] = {
        {0, nullptr, nullptr},
        {0x07372C15, "Password Protection", "doesn't support password protected PowerPoint"},
        {0x07372C34, "Password Protection", "doesn't support password protected PowerPoint"},
        {0x07372C01, "Invalid File", "it is damaged or is not a PowerPoint presentation."},
        {0x07370201, "Corrupt File", "appears to be corrupt."},
        {0x07370204, "Corrupt File", "appears to be corrupt."},
        {0x07372C0C, "Corrupt File", "appears to be corrupt."},
        {0x07372C3C, "Corrupt File", "appears to be corrupt."},
        {0x07372C41, "Corrupt File", "appears to be corrupt."},
        {0x07372CFD, "Corrupt File", "appears to be corrupt."},
        {0x07370003, "Unexpected Error",
         "The presentation could not be opened: a needed object is missing."},
        {0x07372C16, "Unexpected Error", "The presentation could not be opened: the disk is full."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        World world;
        const std::string deck =
            CopyDeck("poi/slideshow/SampleShow.pptx", world.home + "/Documents/Show.pptx");
        if (c.code != 0)
            EngineFaults::Get().Fail("openFile", c.code);
        auto screen = world.Make(deck);
        ASSERT_TRUE(world.Open(*screen));
        if (c.title == nullptr) {
            EXPECT_EQ(screen->state(), State::kOpen);
            EXPECT_EQ(world.view.shown, 1);
            EXPECT_EQ(world.view.loaded, std::vector<int>{0});
            EXPECT_EQ(world.Records().size(), 1u);
            continue;
        }
        const AlertRequest* alert = LastTagged(world, 1000);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title, c.title);
        EXPECT_NE(alert->message.find(c.message), std::string::npos) << alert->message;
        ASSERT_TRUE(world.Answer(1000, 0));
        EXPECT_EQ(screen->state(), State::kClosed);
        EXPECT_EQ(world.navigator.pops, 1);
        EXPECT_TRUE(world.Records().empty());
        EXPECT_TRUE(stagewell_driver::ScratchFolders(world.scratch).empty());
    }
}

// Real encrypted decks reach the password-protection alert through the engine.
TEST_F(StagewellLifecycleCorpus, EncryptedDecksGiveThePasswordAlert) {
    for (const auto& [relative, name] :
         {std::pair{"crypto/inputs/rc4cryptoapi_password.ppt", "Secret.ppt"},
          std::pair{"poi/slideshow/Password_Protected-hello.ppt", "Hello.ppt"},
          std::pair{"crypto/inputs/ecma376standard_password.docx", "Secret.pptx"}}) {
        SCOPED_TRACE(name);
        const std::string deck = CopyDeck(relative, w.home + "/Documents/" + name);
        auto c = w.Make(deck);
        ASSERT_TRUE(w.Open(*c));
        const AlertRequest* alert = LastTagged(w, 1000);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title, "Password Protection");
        EXPECT_TRUE(w.prompt.shown.empty()); // no password is asked for
        ASSERT_TRUE(w.Answer(1000, 0));
    }
}

// Every resume result: the conflict, recovery and bad-temp-files alerts, the password prompt,
// and the error alert for anything else.
TEST_F(StagewellLifecycleCorpus, ResumeResultsTable) {
    const struct {
        ResultCode code;
        int tag; // 1: the password prompt
        const char* title;
    } cases[] = {
        {0x07372C32, 5, "Cannot Unsuspend"},
        {0x07372C33, 8, "Attempt Data Recovery?"},
        {0x07372C37, 6, "Cannot Unsuspend"},
        {0x07372C38, 6, "Cannot Unsuspend"},
        {0x07372CF6, 6, "Cannot Unsuspend"},
        {0x07371732, 1, nullptr},
        {0x07370003, 3, "Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        World world;
        const std::string deck =
            CopyDeck("poi/slideshow/SampleShow.pptx", world.home + "/Documents/Show.pptx");
        OpenEditSuspend(world, deck);
        EngineFaults::Get().Fail("unsuspendFile", c.code);
        auto screen = world.Make(deck, kDocumentOpenResume);
        ASSERT_TRUE(world.Open(*screen));
        if (c.tag == 1) {
            ASSERT_EQ(world.prompt.shown.size(), 1u);
            EXPECT_EQ(world.prompt.shown[0].tag, 1);
            EXPECT_TRUE(world.prompt.shown[0].secure);
            EXPECT_EQ(world.prompt.shown[0].title, "Enter Password");
            EXPECT_NE(screen->flags() & kDocumentOpenResume, 0u);
            // Cancelling closes the screen; the record stays for a later try.
            ASSERT_TRUE(world.prompt.CancelIt());
            EXPECT_EQ(world.navigator.pops, 1);
            EXPECT_EQ(world.Records().size(), 1u);
            continue;
        }
        const AlertRequest* alert = LastTagged(world, c.tag);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title, c.title);
        EXPECT_EQ(screen->flags() & kDocumentOpenResume, 0u);
    }
}

// The record as the settings file holds it: after an open, after a restore (another state
// written and read back by a new screen) and after a reset (the close).
TEST_F(StagewellLifecycleCorpus, RecordReadBackFromTheSettingsFile) {
    const std::string ini = w.home + "/prefs.ini";
    {
        QSettingsUserDefaults store(ini);
        World world(w.home, &store);
        auto c = world.Make(pptx);
        ASSERT_TRUE(world.Open(*c));
        const sgw_file_signature signature = c->file()->fileSignature();
        const std::string folder = c->file()->folder();
        QSettingsUserDefaults fresh(ini);
        const std::string group =
            std::string("kOSTXSuspendedSlides.") + fs::path(folder).filename().string();
        const PropertyValue value = fresh.Get(group);
        ASSERT_TRUE(value.IsDict()) << group;
        EXPECT_EQ(value.Find(kSlideshowSuspendedFilePath).AsString(),
                  world.files.RelativePathFromAbsolutePath(pptx));
        const std::array<uint8_t, 8> bytes = StagewellSignatureToBytes(signature);
        EXPECT_EQ(value.Find(kSlideshowSuspendedFileSignature).AsData(),
                  std::string(reinterpret_cast<const char*>(bytes.data()), 8));
        EXPECT_EQ(value.Find(kSlideshowSuspendedFileFlags).AsInt(), 0);
        EXPECT_EQ(value.Find(kSlideshowSuspendedFileCurrentSlideIndex).AsInt(), 0);
        EXPECT_EQ(value.Find(kSlideshowSuspendedFileCurrentView).AsInt(), 0);
        EXPECT_EQ(value.Find(kSlideshowSuspendedFileOutlineViewPosition).AsInt(), 0);
        EXPECT_EQ(value.Find(kSlideshowSuspendedFileOutlineSelection).AsString(), "{0, 0}");
        EXPECT_EQ(value.Find(kSuspendedFolderKey).AsString(), folder);

        // Another state, suspended, then restored by a new screen and written back.
        world.view.outline = true;
        world.view.topLeft = 4;
        ASSERT_GE(c->numSlides(), 2);
        c->setCurrentSlideIndex(1);
        {
            std::lock_guard<StagewellFile> hold(*c->file());
            ASSERT_EQ(sgw_file_set_selection(c->file()->file(), bos::kSgwViewOutline, 6, 1), 0u);
        }
        ASSERT_EQ(c->suspendDocument(), 0u);
        c.reset();
        world.view = stagewell_driver::FakeDocumentView{};
        auto restored = world.Make(pptx, kDocumentOpenResume);
        ASSERT_TRUE(world.Open(*restored));
        ASSERT_EQ(restored->state(), State::kOpen);
        EXPECT_EQ(restored->file()->folder(), folder);
        QSettingsUserDefaults again(ini);
        const PropertyValue after = again.Get(group);
        EXPECT_EQ(after.Find(kSlideshowSuspendedFileCurrentSlideIndex).AsInt(), 1);
        EXPECT_EQ(after.Find(kSlideshowSuspendedFileCurrentView).AsInt(), 1);
        EXPECT_EQ(after.Find(kSlideshowSuspendedFileOutlineViewPosition).AsInt(), 4);
        // The moving end before the anchor is kept as the range it covers.
        EXPECT_EQ(after.Find(kSlideshowSuspendedFileOutlineSelection).AsString(), "{1, 5}");

        // With no valid selection the key goes.
        EngineFaults::Get().Fail("getSelection", 0x07372B05);
        restored->saveSuspensionPrefs();
        EXPECT_TRUE(QSettingsUserDefaults(ini)
                        .Get(group)
                        .Find(kSlideshowSuspendedFileOutlineSelection)
                        .IsNull());
        EngineFaults::Get().Reset();

        restored->forceCloseDocument();
        EXPECT_TRUE(QSettingsUserDefaults(ini).Get(group).IsNull());
        EXPECT_FALSE(fs::exists(folder));
    }
}

// Suspend, then a new screen with flag 4 in the same process: slide, view, outline position,
// selection and the edit come back.
TEST_F(StagewellLifecycleCorpus, SuspendAndRestoreInOneProcess) {
    for (const std::string& deck : {pptx, ppt}) {
        SCOPED_TRACE(deck);
        World world;
        const std::string copy = CopyDeck(
            deck == pptx ? "poi/slideshow/SampleShow.pptx" : "poi/slideshow/SampleShow.ppt",
            world.home + "/Documents/" + fs::path(deck).filename().string());
        OpenEditSuspend(world, copy);
        world.view = stagewell_driver::FakeDocumentView{};
        auto c = world.Make(copy, kDocumentOpenResume);
        ASSERT_TRUE(world.Open(*c));
        ASSERT_EQ(c->state(), State::kOpen);
        EXPECT_EQ(c->currentSlideIndex(), 1);
        EXPECT_TRUE(world.view.outline);
        EXPECT_EQ(world.view.topLeft, 3u);
        EXPECT_EQ(world.view.refreshed, 1);
        EXPECT_TRUE(world.view.loaded.empty()); // the outline shows, not a slide
        EXPECT_EQ(EngineSelection(*c->file()), (StagewellRange{2, 3}));
        EXPECT_EQ(stagewell_driver::OutlineText(*c->file()).rfind(u"Edited ", 0), 0u);
        EXPECT_EQ(c->flags() & kDocumentOpenResume, 0u);
    }
}

// The child half of the two-process tests: run by the parent with the home to use.
TEST_F(StagewellLifecycleCorpus, DISABLED_ChildOpensEditsAndLeaves) {
    const char* home = std::getenv("STAGEWELL_CHILD_HOME");
    const char* mode = std::getenv("STAGEWELL_CHILD_MODE");
    ASSERT_NE(home, nullptr);
    QSettingsUserDefaults store(std::string(home) + "/prefs.ini");
    World world(home, &store);
    OpenEditSuspend(world, std::string(home) + "/Documents/Show.pptx",
                    mode != nullptr && std::string(mode) == "kill");
}

int RunChild(const std::string& home, const char* mode) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("STAGEWELL_CHILD_HOME", home.c_str(), 1);
        ::setenv("STAGEWELL_CHILD_MODE", mode, 1);
        ::execl("/proc/self/exe", "child", "--gtest_also_run_disabled_tests",
                "--gtest_filter=StagewellLifecycleCorpus.DISABLED_ChildOpensEditsAndLeaves",
                nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// A process suspends and ends; the next one restores everything.
TEST_F(StagewellLifecycleCorpus, SuspendAndRestoreInTwoProcesses) {
    const int status = RunChild(w.home, "suspend");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    QSettingsUserDefaults store(w.home + "/prefs.ini");
    World world(w.home, &store);
    auto c = world.Make(pptx, kDocumentOpenResume);
    ASSERT_TRUE(world.Open(*c));
    ASSERT_EQ(c->state(), State::kOpen);
    EXPECT_EQ(c->currentSlideIndex(), 1);
    EXPECT_TRUE(world.view.outline);
    EXPECT_EQ(world.view.topLeft, 3u);
    EXPECT_EQ(EngineSelection(*c->file()), (StagewellRange{2, 3}));
    EXPECT_EQ(stagewell_driver::OutlineText(*c->file()).rfind(u"Edited ", 0), 0u);
}

// A process killed while editing: the next open of the deck asks to reopen it, then whether to
// recover, and "Yes" to both brings the edit back.
TEST_F(StagewellLifecycleCorpus, RecoveryAfterTheProcessWasKilled) {
    const int status = RunChild(w.home, "kill");
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    QSettingsUserDefaults store(w.home + "/prefs.ini");
    World world(w.home, &store);
    auto c = world.Make(pptx);
    ASSERT_TRUE(world.Open(*c));
    const AlertRequest* ask = LastTagged(world, 7);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->message, "A presentation was not closed properly the last time.  Reopen that "
                            "file?");
    ASSERT_TRUE(world.Answer(7, 1));
    ASSERT_TRUE(world.PumpUntil([&] {
        return c->state() == State::kOpen || LastTagged(world, 8) != nullptr ||
               LastTagged(world, 3) != nullptr || LastTagged(world, 6) != nullptr;
    }));
    if (c->state() != State::kOpen) {
        ASSERT_NE(LastTagged(world, 8), nullptr);
        ASSERT_TRUE(world.Answer(8, 1));
        ASSERT_TRUE(world.PumpUntil([&] { return c->state() == State::kOpen; }));
    }
    EXPECT_EQ(stagewell_driver::OutlineText(*c->file()).rfind(u"Edited ", 0), 0u);
}

// One scratch folder per document: a second deck opened while the first is open works in a
// folder of its own, and closing it leaves the first one's working files to suspend and
// restore.
TEST_F(StagewellLifecycleCorpus, ASecondDeckLeavesTheFirstOnesWorkingFiles) {
    auto first = w.Make(pptx);
    ASSERT_TRUE(w.Open(*first));
    ASSERT_EQ(stagewell_driver::TypeInOutline(*first->file(), 0, u"Edited "), 0u);
    auto second = w.Make(ppt);
    ASSERT_TRUE(w.Open(*second));
    ASSERT_EQ(second->state(), State::kOpen); // no question: the first one is open, not lost
    EXPECT_NE(first->file()->folder(), second->file()->folder());
    EXPECT_EQ(stagewell_driver::ScratchFolders(w.scratch).size(), 2u);
    second->forceCloseDocument();
    EXPECT_EQ(stagewell_driver::ScratchFolders(w.scratch).size(), 1u);
    ASSERT_EQ(first->suspendDocument(), 0u);
    first.reset();
    auto again = w.Make(pptx, kDocumentOpenResume);
    ASSERT_TRUE(w.Open(*again));
    ASSERT_EQ(again->state(), State::kOpen);
    EXPECT_EQ(stagewell_driver::OutlineText(*again->file()).rfind(u"Edited ", 0), 0u);
}

// "Yes" to the reopen question gives the screen the recorded document's flags: a screen made
// read-only must not make the recorded deck read-only, and a recorded handed-over deck stays
// handed over. A screen made for a new document is not asked at all.
TEST_F(StagewellLifecycleCorpus, ReopenTakesTheRecordedFlags) {
    for (const int64_t stored : {int64_t{0}, int64_t{kDocumentOpenHandedOver}}) {
        SCOPED_TRACE(stored);
        World world;
        const std::string deck =
            CopyDeck("poi/slideshow/SampleShow.pptx", world.home + "/Documents/Show.pptx");
        const std::string blank =
            CopyDeck("poi/slideshow/SampleShow.ppt", world.home + "/Documents/Untitled.ppt");
        {
            auto c = world.Make(deck, uint32_t(stored));
            ASSERT_TRUE(world.Open(*c));
            ASSERT_EQ(c->suspendDocument(), 0u);
        }
        {
            const std::string made =
                CopyDeck("poi/slideshow/SampleShow.ppt", world.home + "/Documents/New.ppt");
            auto fresh = world.Make(made, kDocumentOpenNew);
            ASSERT_TRUE(world.Open(*fresh));
            ASSERT_TRUE(world.PumpUntil([&] { return fresh->state() == State::kOpen; }));
            EXPECT_EQ(fresh->filePath(), made);
            fresh->forceCloseDocument();
        }
        auto screen = world.Make(blank, kDocumentOpenReadOnly);
        ASSERT_TRUE(world.Open(*screen));
        ASSERT_TRUE(world.Answer(7, 1));
        ASSERT_TRUE(world.PumpUntil([&] { return screen->state() == State::kOpen; }));
        EXPECT_EQ(screen->filePath(), deck);
        EXPECT_EQ(screen->title(), "Show");
        EXPECT_EQ(screen->flags(), uint32_t(stored));
        EXPECT_FALSE(screen->newDocument());
        screen->forceCloseDocument();
        EXPECT_EQ(fs::exists(deck), stored == 0);
        EXPECT_TRUE(fs::exists(blank));
    }
}

// "No" to the reopen question drops the other deck's record with its working files, then
// opens this deck; a recovery that fails closes the screen and leaves no record or folder.
TEST_F(StagewellLifecycleCorpus, DroppedRecordsTakeTheirFolders) {
    OpenEditSuspend(w, pptx);
    const std::string otherFolder = w.Records().at(0).base.folder;
    ASSERT_TRUE(fs::exists(otherFolder));
    auto c = w.Make(ppt);
    ASSERT_TRUE(w.Open(*c));
    ASSERT_TRUE(w.Answer(7, 0));
    ASSERT_TRUE(w.PumpUntil([&] { return c->state() == State::kOpen; }));
    EXPECT_FALSE(fs::exists(otherFolder));
    ASSERT_EQ(w.Records().size(), 1u);
    EXPECT_EQ(w.Records()[0].base.path, ppt);
    c->forceCloseDocument();

    OpenEditSuspend(w, pptx);
    const std::string folder = w.Records().at(0).base.folder;
    EngineFaults::Get().Fail("unsuspendFile", 0x07372C33);
    EngineFaults::Get().Fail("recoverSuspendedEdits", 0x07372C37);
    auto r = w.Make(pptx, kDocumentOpenResume);
    ASSERT_TRUE(w.Open(*r));
    ASSERT_TRUE(w.Answer(8, 1));
    const AlertRequest* failed = LastTagged(w, 9);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "Cannot unsuspend document Show.pptx.");
    EXPECT_EQ(r->state(), State::kClosed);
    EXPECT_TRUE(w.Records().empty());
    EXPECT_FALSE(fs::exists(folder));
}

// A deck changed outside the program since its suspension: the conflict alert (tag 5), whose
// answer drops the record and its folder and opens the saved file.
TEST_F(StagewellLifecycleCorpus, AChangedDeckAsksThenOpensTheSavedFile) {
    OpenEditSuspend(w, pptx);
    const std::vector<StagewellRecord> before = w.Records();
    ASSERT_EQ(before.size(), 1u);
    const std::string oldFolder = before[0].base.folder;
    // Saved elsewhere meanwhile: the same deck, written again.
    CopyDeck("poi/slideshow/SampleShow.pptx", pptx);
    { std::ofstream(pptx, std::ios::app | std::ios::binary) << ' '; }
    w.view = stagewell_driver::FakeDocumentView{};
    auto c = w.Make(pptx, kDocumentOpenResume);
    ASSERT_TRUE(w.Open(*c));
    const AlertRequest* conflict = LastTagged(w, 5);
    ASSERT_NE(conflict, nullptr);
    EXPECT_NE(conflict->message.find("changed by another program"), std::string::npos);
    EXPECT_NE(c->state(), State::kOpen);
    ASSERT_TRUE(w.Answer(5, 0));
    ASSERT_TRUE(w.PumpUntil([&] { return c->state() == State::kOpen; }));
    EXPECT_FALSE(fs::exists(oldFolder));
    EXPECT_EQ(stagewell_driver::OutlineText(*c->file()).find(u"Edited "), std::u16string::npos);
    const std::vector<StagewellRecord> after = w.Records();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].base.folder, oldFolder);
    EXPECT_EQ(after[0].currentSlideIndex, 0);
}

// The error alert's exit suspends the open document: the next open offers it back.
TEST_F(StagewellLifecycleCorpus, TheErrorExitSuspends) {
    auto c = w.Make(pptx);
    ASSERT_TRUE(w.Open(*c));
    ASSERT_EQ(stagewell_driver::TypeInOutline(*c->file(), 0, u"Edited "), 0u);
    c->handleError(0x07372B05);
    const AlertRequest* error = LastTagged(w, 3);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message,
              "An unexpected error occurred: nothing valid is selected. The presentation will now "
              "close; your changes are kept for the next time you open it.");
    ASSERT_TRUE(w.Answer(3, 0));
    EXPECT_EQ(w.navigator.pops, 1);
    c.reset();
    auto again = w.Make(pptx, kDocumentOpenResume);
    ASSERT_TRUE(w.Open(*again));
    ASSERT_EQ(again->state(), State::kOpen);
    EXPECT_EQ(stagewell_driver::OutlineText(*again->file()).rfind(u"Edited ", 0), 0u);
}

// Save on a full disk keeps the deck open with its edits and says the disk is full, in words;
// once there is room again, the next Save writes the edit. Every write fails, the scratch
// folder's too, as when both lie on the full disk; the binary deck's save works in its scratch
// folder (the streams it writes back) as well as beside the file. A file that may only be read
// offers Save As.
TEST_F(StagewellLifecycleCorpus, AFullDiskKeepsTheDeckAndALaterSaveWritesIt) {
    for (const auto& [relative, name] : {std::pair{"poi/slideshow/SampleShow.pptx", "Show.pptx"},
                                         std::pair{"poi/slideshow/SampleShow.ppt", "Show.ppt"}}) {
        SCOPED_TRACE(name);
        World world;
        const std::string deck = CopyDeck(relative, world.home + "/Documents/" + name);
        auto c = world.Make(deck);
        ASSERT_TRUE(world.Open(*c));
        ASSERT_EQ(c->state(), State::kOpen);
        ASSERT_EQ(stagewell_driver::TypeInOutline(*c->file(), 0, u"Edited "), 0u);
        const auto before = testsupport::ReadAll(deck);
        const size_t shown = world.alerts.Alerts().size();
        {
            testsupport::FaultyIo full;
            full.failWritesAfter = 0;
            full.writeErrno = ENOSPC;
            testsupport::IoScope scope(&full);
            c->fileManagementChoiceSelected(8); // Save
        }
        ASSERT_EQ(world.alerts.Alerts().size(), shown + 1);
        EXPECT_EQ(world.alerts.Last()->title, "Disk Full");
        EXPECT_EQ(world.alerts.Last()->message.find("0x"), std::string::npos);
        EXPECT_NE(world.alerts.Last()->message.find("disk is full"), std::string::npos);
        EXPECT_EQ(world.alerts.Last()->tag, 0); // only informs: nothing closes the deck
        EXPECT_EQ(world.navigator.pops, 0);
        EXPECT_EQ(c->state(), State::kOpen);
        EXPECT_TRUE(c->hasUnsavedChanges());
        EXPECT_EQ(testsupport::ReadAll(deck), before);
        EXPECT_EQ(stagewell_driver::OutlineText(*c->file()).rfind(u"Edited ", 0), 0u);

        c->fileManagementChoiceSelected(8);
        EXPECT_EQ(world.alerts.Alerts().size(), shown + 1);
        EXPECT_FALSE(c->hasUnsavedChanges());
        c->closeDocument();
        EXPECT_EQ(world.navigator.pops, 1);
        c.reset();
        auto again = world.Make(deck);
        ASSERT_TRUE(world.Open(*again));
        ASSERT_EQ(again->state(), State::kOpen);
        EXPECT_EQ(stagewell_driver::OutlineText(*again->file()).rfind(u"Edited ", 0), 0u);

        // The engine's refusal of a read-only file asks for another file.
        again->handleError(0x07370108);
        EXPECT_NE(LastTagged(world, kStagewellTagReadOnly), nullptr);
        EXPECT_EQ(again->state(), State::kOpen);
    }
}

// "Save" on the unsaved-changes sheet with a save the full disk refuses: the deck stays open,
// and the close that save was for is over, so that a later Save As of the user's own leaves
// the deck open too.
TEST_F(StagewellLifecycleCorpus, AFailedSaveFromTheCloseSheetEndsTheClose) {
    auto c = w.Make(pptx);
    ASSERT_TRUE(w.Open(*c));
    ASSERT_EQ(stagewell_driver::TypeInOutline(*c->file(), 0, u"Edited "), 0u);
    c->closeDocument();
    ASSERT_NE(LastTagged(w, 3000), nullptr);
    {
        testsupport::FaultyIo full;
        full.failWritesAfter = 0;
        full.writeErrno = ENOSPC;
        testsupport::IoScope scope(&full);
        ASSERT_TRUE(w.Answer(3000, 1)); // Save
    }
    EXPECT_EQ(w.alerts.Last()->title, "Disk Full");
    EXPECT_EQ(c->state(), State::kOpen);
    EXPECT_FALSE(c->closeAfterSave());

    const std::string copy = w.home + "/Documents/Copy.pptx";
    c->saveAsViewDismissed(copy, false);
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(c->state(), State::kOpen);
    EXPECT_EQ(w.navigator.pops, 0);
}

// The go-to-slide dialog keeps itself open for numbers outside 1 .. numSlides.
TEST_F(StagewellLifecycleCorpus, GoToSlideDialog) {
    auto c = w.Make(pptx);
    ASSERT_TRUE(w.Open(*c));
    ASSERT_GE(c->numSlides(), 2);
    const std::string above = std::to_string(c->numSlides() + 1);
    for (const std::string& text :
         {std::string("0"), std::string("-1"), std::string("abc"), std::string(""), above}) {
        SCOPED_TRACE(text);
        c->showGoToSlideDialog();
        const size_t before = w.alerts.Alerts().size();
        ASSERT_TRUE(w.prompt.Accept(text));
        ASSERT_EQ(w.alerts.Alerts().size(), before + 1);
        EXPECT_EQ(w.alerts.Last()->title, "Invalid Slide Number");
        EXPECT_EQ(w.alerts.Last()->message,
                  "You must enter a slide number between 1 and " + std::to_string(c->numSlides()));
        EXPECT_TRUE(w.prompt.Showing());
        w.prompt.Close(false);
    }
    c->showGoToSlideDialog();
    EXPECT_EQ(w.prompt.shown.back().tag, 10);
    EXPECT_TRUE(w.prompt.shown.back().numberPad);
    EXPECT_FALSE(w.prompt.shown.back().popover);
    ASSERT_TRUE(w.prompt.Accept(" 2"));
    EXPECT_FALSE(w.prompt.Showing());
    EXPECT_EQ(c->currentSlideIndex(), 1);
    EXPECT_EQ(w.view.loaded.back(), 1);
}

class StateServer : public IDesktopSyncServer {
public:
    void SetupServer() override {}
    void ShutDownServer() override {}
    void ReinitServer(const std::string&) override {}
    void UpdateServerState(ServerState state) override { states.push_back(int(state)); }
    void CancelSync() override {}
    void InvalidateIncomingDataTimer() override {}
    uint16_t GetPort() const override { return 0; }
    std::string GetIPAddress() const override { return {}; }
    std::vector<int> states;
};

// On the tablet the go-to-slide dialog is a 320 x 300 popover at the toolbar item; the sync
// server hears that a document shows each time the screen appears.
TEST_F(StagewellLifecycleCorpus, TabletPopoverAndServerState) {
    FixedDeviceProfile tablet;
    tablet.SetIdiom(InterfaceIdiom::Tablet);
    StateServer server;
    w.services.device = &tablet;
    w.services.server = [&server] { return &server; };
    auto c = w.Make(pptx);
    ASSERT_TRUE(w.Open(*c));
    EXPECT_EQ(server.states, std::vector<int>{1});
    c->showGoToSlideDialog();
    ASSERT_FALSE(w.prompt.shown.empty());
    EXPECT_TRUE(w.prompt.shown.back().popover);
    EXPECT_EQ(w.prompt.shown.back().popoverSize.width, 320);
    EXPECT_EQ(w.prompt.shown.back().popoverSize.height, 300);
    c->viewDidAppear();
    EXPECT_EQ(server.states, (std::vector<int>{1, 1}));
}

// The unsaved-changes sheet's buttons, and the read-only warning for a handed-over deck.
TEST_F(StagewellLifecycleCorpus, ClosingWithUnsavedChanges) {
    const struct {
        uint32_t flags;
        int sheetButton; // -1: no sheet expected (the read-only warning)
        bool closes;
        bool saved;
    } cases[] = {
        {0, 0, true, false},                      // Discard Changes
        {0, 1, true, true},                       // Save
        {0, 3, false, false},                     // Cancel
        {kDocumentOpenReadOnly, 1, false, false}, // Save on a read-only deck warns
        {kDocumentOpenHandedOver, -1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.sheetButton);
        World world;
        const std::string deck =
            CopyDeck("poi/slideshow/SampleShow.pptx", world.home + "/Documents/Show.pptx");
        const auto size = fs::file_size(deck);
        auto screen = world.Make(deck, c.flags);
        ASSERT_TRUE(world.Open(*screen));
        ASSERT_EQ(stagewell_driver::TypeInOutline(*screen->file(), 0, u"Edited "), 0u);
        screen->closeDocument();
        if (c.sheetButton < 0) {
            ASSERT_NE(LastTagged(world, 4), nullptr);
            continue;
        }
        ASSERT_NE(LastTagged(world, 3000), nullptr);
        ASSERT_TRUE(world.Answer(3000, c.sheetButton));
        if (c.flags == kDocumentOpenReadOnly)
            EXPECT_NE(LastTagged(world, 4), nullptr);
        EXPECT_EQ(screen->state() == State::kClosed, c.closes);
        EXPECT_EQ(world.navigator.pops, c.closes ? 1 : 0);
        EXPECT_EQ(fs::file_size(deck) != size, c.saved);
    }
}

} // namespace test_stagewell_lifecycle
