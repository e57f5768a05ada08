// The word screen's lifecycle as tables: the engine's answers to open, resume, recovery,
// abandonment and save are chosen by the test (the engine instance itself is real, with
// nothing open in it), and what the screen shows and does next is checked.
#include "app/wordproc/document-open-results.h"
#include "app/wordproc/pagewell-undo-manager.h"
#include "testsupport/files.h"
#include "word-screen-driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace word_screen_lifecycle_test {

namespace fs = std::filesystem;
using word_screen_driver::ScreenDriver;
using word_screen_driver::World;
using State = PagewellDocumentViewController::State;

/// The engine's answers, chosen per test. Each list gives the answers of successive calls; the
/// last one repeats.
struct Answers {
    std::mutex mutex;
    std::deque<ResultCode> open{0}, unsuspend{0}, recover{0}, abandon{0}, save{0}, saveAs{0};
    int openCalls = 0, unsuspendCalls = 0, recoverCalls = 0, abandonCalls = 0, saveCalls = 0,
        saveAsCalls = 0;
    std::string lastPassword;
    bool sawPassword = false;
    std::thread::id openThread;
    /// While set, an open waits until it is cleared.
    std::atomic<bool> holdOpen{false};

    void Reset() {
        std::lock_guard<std::mutex> hold(mutex);
        open = unsuspend = recover = abandon = save = saveAs = {0};
        openCalls = unsuspendCalls = recoverCalls = abandonCalls = saveCalls = saveAsCalls = 0;
        lastPassword.clear();
        sawPassword = false;
        holdOpen = false;
    }
};

Answers& Engine() {
    static Answers answers;
    return answers;
}

ResultCode Next(std::deque<ResultCode>& list) {
    const ResultCode code = list.front();
    if (list.size() > 1)
        list.pop_front();
    return code;
}

void NotePassword(const uint16_t* password) {
    Answers& e = Engine();
    e.sawPassword = password != nullptr;
    e.lastPassword.clear();
    for (const uint16_t* p = password; p != nullptr && *p != 0; ++p)
        e.lastPassword.push_back(char(*p));
}

ResultCode FakeOpen(pgw_file*, const uint16_t*, const uint16_t* password,
                    pgw_file_signature* signature, pgw_file_format_type*) {
    while (Engine().holdOpen)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> hold(Engine().mutex);
    Engine().openCalls++;
    Engine().openThread = std::this_thread::get_id();
    NotePassword(password);
    *signature = {7, 9};
    return Next(Engine().open);
}

ResultCode FakeSave(pgw_file*, pgw_file_signature*) {
    std::lock_guard<std::mutex> hold(Engine().mutex);
    Engine().saveCalls++;
    return Next(Engine().save);
}

ResultCode FakeSaveAs(pgw_file*, const uint16_t*, bool, bool, pgw_file_format_type,
                      pgw_file_signature*) {
    std::lock_guard<std::mutex> hold(Engine().mutex);
    Engine().saveAsCalls++;
    return Next(Engine().saveAs);
}

ResultCode FakeSuspend(pgw_file*) {
    return kResultOk;
}

ResultCode FakeResume(std::deque<ResultCode>& list, int& calls, const uint16_t* password,
                      pgw_file_signature* signature) {
    std::lock_guard<std::mutex> hold(Engine().mutex);
    calls++;
    NotePassword(password);
    signature->uniqueID += 1;
    return Next(list);
}

ResultCode FakeUnsuspend(pgw_file*, const uint16_t*, const uint16_t* password,
                         pgw_file_signature* signature) {
    return FakeResume(Engine().unsuspend, Engine().unsuspendCalls, password, signature);
}
ResultCode FakeRecover(pgw_file*, const uint16_t*, const uint16_t* password,
                       pgw_file_signature* signature) {
    return FakeResume(Engine().recover, Engine().recoverCalls, password, signature);
}
ResultCode FakeAbandon(pgw_file*, const uint16_t*, const uint16_t* password,
                       pgw_file_signature* signature) {
    return FakeResume(Engine().abandon, Engine().abandonCalls, password, signature);
}

const PagewellEngineCalls& FakeCalls() {
    static const PagewellEngineCalls calls = [] {
        PagewellEngineCalls c;
        c.openFile = &FakeOpen;
        c.saveFile = &FakeSave;
        c.saveFileAs = &FakeSaveAs;
        c.suspendFile = &FakeSuspend;
        c.unsuspendFile = &FakeUnsuspend;
        c.recoverSuspendedEdits = &FakeRecover;
        c.abandonSuspendedEdits = &FakeAbandon;
        return c;
    }();
    return calls;
}

class WordScreenLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        Engine().Reset();
        world.services.engine = &FakeCalls();
        doc = world.dir / "Documents/Report.doc";
        other = world.dir / "Documents/Other.doc";
        testsupport::WriteAll(doc, std::vector<uint8_t>{'d', 'o', 'c'});
        testsupport::WriteAll(other, std::vector<uint8_t>{'o', 't', 'h'});
    }
    void TearDown() override { Engine().holdOpen = false; }

    /// A record of `path`, as a screen that suspended it left it, in an unheld folder.
    DocumentRecord Recorded(const std::string& path, int64_t flags, const char* folderName) {
        DocumentRecord record;
        record.path = path;
        record.signature = PagewellSignatureToBytes(pgw_file_signature{41, 42});
        record.flags = flags;
        record.topLeftCharacter = 17;
        record.folder = world.scratch + "/" + folderName;
        fs::create_directories(record.folder);
        EXPECT_EQ(ScratchMarkKept(record.folder.c_str(), true), 0u);
        DocumentRecords records(world.defaults, world.files);
        EXPECT_TRUE(records.Save(record));
        return record;
    }
    size_t RecordCount() { return DocumentRecords(world.defaults, world.files).All().size(); }

    World world;
    std::string doc, other;
};

// Every open result of the table gives its alert (or the prompt, or the layout), and the alerts
// that end the screen end it, whichever button closes them.
TEST_F(WordScreenLifecycle, OpenResultsTable) {
    struct Case {
        ResultCode code;
        int tag; // 0: no alert
        bool prompt;
        bool open;
        const char* message; // part of the message, or null
    };
    const Case cases[] = {
        {0, 0, false, true, nullptr},
        {0x07370302, 0, true, false, nullptr},
        {0x07370303, 18, false, false, "corrupted"},
        {0x07370305, 18, false, false, nullptr},
        {0x07370306, 18, false, false, nullptr},
        {0x07370308, 18, false, false, nullptr},
        {0x07370309, 18, false, false, nullptr},
        {0x07370310, 18, false, false, nullptr},
        {0x07370318, 18, false, false, nullptr},
        {0x0737031E, 18, false, false, nullptr},
        {0x0737032A, 18, false, false, nullptr},
        {0x0737032C, 18, false, false, nullptr},
        {0x07370334, 18, false, false, nullptr},
        {0x073703FC, 18, false, false, nullptr},
        {0x07370331, 1000, false, false, "protected by a password"},
        {0x07370338, 1000, false, false, nullptr},
        {0x07370341, 19, false, false, "rich text file"},
        {0x07370307, 1000, false, false,
         "could not be opened: a fast-saved piece names formatting the document does not hold."},
        {0x07370103, 1000, false, false, "could not be opened: cannot open the file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        Engine().Reset();
        Engine().open = {c.code};
        world.alerts.Clear();
        const int promptsBefore = world.prompt.asked;
        ScreenDriver s(world, doc, 0);
        ASSERT_NE(s.controller, nullptr);
        ASSERT_TRUE(s.Open());
        EXPECT_EQ(world.prompt.asked - promptsBefore, c.prompt ? 1 : 0);
        EXPECT_EQ(s.OpenTag(), c.tag);
        if (c.message != nullptr) {
            ASSERT_NE(world.alerts.Last(), nullptr);
            EXPECT_NE(world.alerts.Last()->message.find(c.message), std::string::npos)
                << world.alerts.Last()->message;
        }
        if (c.open) {
            EXPECT_EQ(s.controller->state(), State::kOpen);
            EXPECT_EQ(RecordCount(), 1u) << "an open document has its record";
            EXPECT_FLOAT_EQ(s.controller->progress(), 1.0f);
        } else if (c.tag != 0) {
            // Closing the alert without a button ends the screen as a button does.
            ASSERT_TRUE(s.Press(c.tag, c.tag == 19 ? 1 : 0));
            EXPECT_EQ(s.controller->state(), State::kClosed);
            EXPECT_EQ(s.navigator.pops, 1);
            EXPECT_EQ(RecordCount(), 0u);
        } else {
            world.prompt.Respond(std::nullopt);
        }
    }
}

// The open runs on a thread of its own while the main thread goes on serving; a screen that
// goes waits for its worker (which must not outlive it holding the file object), and the result
// the worker posted is dropped.
TEST_F(WordScreenLifecycle, OpenRunsOffTheMainThreadAndLateResultsAreDropped) {
    Engine().holdOpen = true;
    std::thread release;
    {
        ScreenDriver s(world, doc, 0);
        s.controller->viewDidAppear();
        EXPECT_EQ(s.controller->state(), State::kOpening);
        // The main thread serves other work meanwhile.
        bool ran = false;
        world.scheduler.After(0, [&] { ran = true; });
        world.scheduler.Advance(20);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(s.controller->undoManager()->canUndo()) << "no engine call while opening";
        release = std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            Engine().holdOpen = false;
        });
    } // the screen goes while its worker still waits in the engine
    {
        std::lock_guard<std::mutex> hold(Engine().mutex);
        EXPECT_EQ(Engine().openCalls, 1) << "the screen went before its worker was through";
    }
    release.join();
    ASSERT_TRUE(world.queue.RunNext(10000));
    EXPECT_NE(Engine().openThread, std::this_thread::get_id());
    EXPECT_EQ(world.alerts.Alerts().size(), 0u);
}

// Resume results: each gives its alert and next step.
TEST_F(WordScreenLifecycle, ResumeResultsTable) {
    struct Case {
        ResultCode code;
        int tag;
        bool prompt;
        State state;
        bool recordKept; // after the screen's end
    };
    const Case cases[] = {
        {0, 0, false, State::kOpen, true},
        {0x07370104, 17, false, State::kAsking, true},
        {0x0737032E, 17, false, State::kAsking, true},
        {0x0737032F, 5, false, State::kAsking, true},
        {0x07370302, 0, true, State::kAsking, true},
        {0x0737031F, 6, false, State::kOpen, true},
        {0x07370340, 6, false, State::kOpen, true},
        {0x07370A05, 6, false, State::kAsking, true},
        {0x07370103, 1000, false, State::kAsking, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        Engine().Reset();
        Engine().unsuspend = {c.code};
        world.alerts.Clear();
        const DocumentRecord record = Recorded(doc, kDocumentOpenResume, "pgw_temp-resume");
        const int promptsBefore = world.prompt.asked;
        {
            ScreenDriver s(world, doc, kDocumentOpenResume);
            ASSERT_NE(s.controller, nullptr);
            EXPECT_EQ(s.controller->file()->folder(), record.folder);
            ASSERT_TRUE(s.Open());
            EXPECT_EQ(Engine().unsuspendCalls, 1);
            EXPECT_EQ(Engine().openCalls, 0);
            EXPECT_EQ(s.OpenTag(), c.tag);
            EXPECT_EQ(world.prompt.asked - promptsBefore, c.prompt ? 1 : 0);
            EXPECT_EQ(s.controller->state(), c.state);
            if (c.code == 0x07370A05) {
                // After the alert the file opens afresh, in a new folder.
                ASSERT_TRUE(s.Press(6, 0));
                EXPECT_EQ(Engine().openCalls, 1);
                EXPECT_EQ(s.controller->state(), State::kOpen);
                EXPECT_NE(s.controller->file()->folder(), record.folder);
            }
            if (c.tag == 1000) {
                ASSERT_TRUE(s.Press(1000, 0));
                EXPECT_EQ(s.controller->state(), State::kClosed);
                // An unexpected failure keeps the edits for a later try.
                EXPECT_TRUE(fs::exists(record.folder));
                EXPECT_TRUE(DocumentRecords(world.defaults, world.files)
                                .ForFolder(record.folder)
                                .has_value());
            }
            if (c.prompt)
                world.prompt.Close();
            if (s.controller->state() == State::kOpen) {
                EXPECT_EQ(s.controller->topLeftCharacter(), 0u) << "laid out from the top";
                EXPECT_TRUE(DocumentRecords(world.defaults, world.files)
                                .ForFolder(s.controller->file()->folder())
                                .has_value());
            }
        }
        // Clean slate for the next case.
        for (const DocumentRecord& r : DocumentRecords(world.defaults, world.files).All())
            DocumentRecords(world.defaults, world.files).Remove(r.folder);
        std::error_code ec;
        fs::remove_all(record.folder, ec);
    }
}

// A plain resume takes the stored flags; a save under a new name then clears bits 1, 2 and 8,
// keeps 4, removes the old file of a new document and says the file was new.
TEST_F(WordScreenLifecycle, PlainResumeTakesStoredFlagsAndSaveAsClearsThem) {
    const uint32_t stored =
        kDocumentOpenReadOnly | kDocumentOpenNew | kDocumentOpenResume | kDocumentOpenHandedOver;
    Recorded(doc, stored, "pgw_temp-flags");
    ScreenDriver s(world, doc, kDocumentOpenResume);
    ASSERT_TRUE(s.Open());
    ASSERT_EQ(s.controller->state(), State::kOpen);
    EXPECT_EQ(s.controller->flags(), stored);

    std::vector<PropertyValue::Dict> saved;
    world.center.AddObserver(kBrommelFileWasSavedNotification, nullptr,
                             [&](const Notification& n) { saved.push_back(n.userInfo); });
    const std::string target = world.dir / "Documents/Kept.doc";
    s.controller->saveDocumentAs();
    ASSERT_EQ(world.saveAsShown.size(), 1u);
    world.saveAsHandler->saveAsViewDismissed(target, false);
    EXPECT_EQ(s.controller->flags(), uint32_t(kDocumentOpenResume));
    EXPECT_FALSE(fs::exists(doc)) << "a new document's old file goes";
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0][kBrommelFileWasSavedFilePathKey].AsString(), target);
    EXPECT_TRUE(saved[0][kBrommelFileWasSavedNewFileKey].AsBool());
    EXPECT_EQ(s.controller->filePath(), target);
    EXPECT_EQ(s.controller->title(), "Kept");
}

// The recovery alert and the conflict alert: "Yes" recovers, "No" abandons; a password asked
// for afterwards keeps the answer.
TEST_F(WordScreenLifecycle, RecoveryAnswersChooseTheWorker) {
    struct Case {
        ResultCode first;
        int tag;
        int button;
        bool recover;
    };
    const Case cases[] = {{0x0737032E, 17, 1, true},
                          {0x0737032E, 17, 0, false},
                          {0x0737032F, 5, 1, true},
                          {0x07370104, 17, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " button " << c.button);
        Engine().Reset();
        Engine().unsuspend = {c.first};
        Engine().recover = {0x07370302, 0};
        Engine().abandon = {0x07370302, 0};
        const DocumentRecord record = Recorded(doc, kDocumentOpenResume, "pgw_temp-recover");
        {
            ScreenDriver s(world, doc, kDocumentOpenResume);
            ASSERT_TRUE(s.Open());
            ASSERT_EQ(s.OpenTag(), c.tag);
            ASSERT_TRUE(s.Press(c.tag, c.button));
            // The worker asked for a password; the typed one goes to the same worker.
            ASSERT_TRUE(world.prompt.Open());
            ASSERT_TRUE(s.Password(std::string("secret")));
            EXPECT_EQ(s.controller->state(), State::kOpen);
            EXPECT_EQ(Engine().recoverCalls, c.recover ? 2 : 0);
            EXPECT_EQ(Engine().abandonCalls, c.recover ? 0 : 2);
            EXPECT_EQ(Engine().unsuspendCalls, 1);
            EXPECT_EQ(Engine().lastPassword, "secret");
            EXPECT_EQ(s.controller->performRecovery(), c.recover);
            EXPECT_EQ(s.controller->abandonChanges(), !c.recover);
            s.controller->forceCloseDocument();
        }
        EXPECT_EQ(RecordCount(), 0u);
        std::error_code ec;
        fs::remove_all(record.folder, ec);
    }
}

// A password: a wrong one is said to be wrong, and once that is answered the prompt asks
// again; the right one opens; Cancel ends the screen.
TEST_F(WordScreenLifecycle, PasswordPrompt) {
    Engine().open = {0x07370302, 0x07370302, 0};
    ScreenDriver s(world, doc, 0);
    ASSERT_TRUE(s.Open());
    EXPECT_FALSE(Engine().sawPassword);
    EXPECT_EQ(world.prompt.last.title, "Enter Password");
    EXPECT_EQ(world.alerts.OpenCount(), 0u) << "the first prompt says nothing is wrong";
    ASSERT_TRUE(s.Password(std::string("wrong")));
    ASSERT_NE(world.alerts.Last(), nullptr);
    EXPECT_EQ(world.alerts.Last()->title, "Wrong Password");
    EXPECT_NE(world.alerts.Last()->message.find("Wrong password"), std::string::npos);
    EXPECT_FALSE(world.prompt.Open()) << "the prompt waits for the alert";
    ASSERT_TRUE(world.alerts.Press(0));
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(world.prompt.Open()) << "asked again";
    ASSERT_TRUE(s.Password(std::string("tika")));
    EXPECT_EQ(s.controller->state(), State::kOpen);
    EXPECT_EQ(Engine().lastPassword, "tika");

    Engine().Reset();
    Engine().open = {0x07370302};
    ScreenDriver cancelled(world, other, 0);
    ASSERT_TRUE(cancelled.Open());
    ASSERT_TRUE(cancelled.Password(std::nullopt));
    EXPECT_EQ(cancelled.controller->state(), State::kClosed);
    EXPECT_EQ(cancelled.navigator.pops, 1);
}

// Tag 7: a record of another document is asked about. "Yes" reopens that document in place
// with the resume flag; "No" drops the record and its folder and opens the screen's own file. A
// record whose folder a live engine holds is never offered.
TEST_F(WordScreenLifecycle, RecordOfAnotherDocument) {
    {
        const DocumentRecord record = Recorded(other, kDocumentOpenNew, "pgw_temp-other");
        ScreenDriver s(world, doc, 0);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.OpenTag(), 7);
        EXPECT_EQ(Engine().openCalls, 0) << "nothing opens before the answer";
        ASSERT_TRUE(s.Press(7, 1));
        EXPECT_EQ(s.controller->filePath(), other);
        EXPECT_EQ(s.controller->title(), "Other");
        EXPECT_EQ(s.controller->file()->folder(), record.folder);
        EXPECT_EQ(Engine().unsuspendCalls, 1);
        // The plain resume puts back the flags the record kept.
        EXPECT_EQ(s.controller->flags(), uint32_t(kDocumentOpenNew));
        EXPECT_EQ(s.controller->state(), State::kOpen);
        s.controller->forceCloseDocument();
    }
    {
        Engine().Reset();
        const DocumentRecord record = Recorded(other, 0, "pgw_temp-dropped");
        ScreenDriver s(world, doc, 0);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.OpenTag(), 7);
        ASSERT_TRUE(s.Press(7, 0));
        EXPECT_EQ(Engine().openCalls, 1);
        EXPECT_EQ(Engine().unsuspendCalls, 0);
        EXPECT_EQ(s.controller->filePath(), doc);
        EXPECT_FALSE(fs::exists(record.folder)) << "the abandoned edits go";
        EXPECT_FALSE(DocumentRecords(world.defaults, world.files).ForFolder(record.folder));
        s.controller->forceCloseDocument();
    }
    {
        // The same document without the resume flag is asked about too.
        Engine().Reset();
        Recorded(doc, 0, "pgw_temp-same");
        ScreenDriver s(world, doc, 0);
        ASSERT_TRUE(s.Open());
        EXPECT_EQ(s.OpenTag(), 7);
        ASSERT_TRUE(s.Press(7, 1));
        EXPECT_EQ(Engine().unsuspendCalls, 1);
        s.controller->forceCloseDocument();
    }
    {
        // A folder held by a live engine belongs to a document open elsewhere.
        Engine().Reset();
        world.alerts.Clear();
        ScreenDriver first(world, other, 0);
        ASSERT_TRUE(first.Open());
        ASSERT_EQ(first.controller->state(), State::kOpen);
        ScreenDriver second(world, doc, 0);
        ASSERT_TRUE(second.Open());
        EXPECT_EQ(second.OpenTag(), 0);
        EXPECT_EQ(second.controller->state(), State::kOpen);
        EXPECT_NE(second.controller->file()->folder(), first.controller->file()->folder());
    }
}

// The unsaved-changes sheet by index, for a new and an existing document. The engine has no
// document to answer for, so the screen counts it as changed and asks.
TEST_F(WordScreenLifecycle, UnsavedChangesSheet) {
    struct Case {
        uint32_t flags;
        int button;
        bool closed;
        int saveAsShown;
        int saves;
        bool fileRemoved;
    };
    const Case cases[] = {
        {kDocumentOpenNew, 0, true, 0, 0, true},
        {kDocumentOpenNew, 1, false, 1, 0, false},
        {kDocumentOpenNew, 2, false, 0, 0, false},
        {0, 0, true, 0, 0, false},
        {0, 1, true, 0, 1, false},
        {0, 2, false, 1, 0, false},
        {0, 3, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " button " << c.button);
        Engine().Reset();
        world.saveAsShown.clear();
        world.alerts.Clear();
        testsupport::WriteAll(doc, std::vector<uint8_t>{'d'});
        ScreenDriver s(world, doc, c.flags);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.controller->state(), State::kOpen);
        ASSERT_TRUE(s.controller->hasUnsavedChanges());
        s.controller->closeDocument();
        ASSERT_EQ(s.OpenTag(), 3000);
        const AlertRequest sheet = *world.alerts.Last();
        EXPECT_EQ(sheet.buttons.size(), c.flags & kDocumentOpenNew ? 3u : 4u);
        ASSERT_TRUE(world.alerts.PressTagged(3000, c.button));
        EXPECT_EQ(s.controller->state() == State::kClosed, c.closed);
        EXPECT_EQ(int(world.saveAsShown.size()), c.saveAsShown);
        EXPECT_EQ(Engine().saveCalls, c.saves);
        EXPECT_EQ(!fs::exists(doc), c.fileRemoved);
        if (c.saveAsShown > 0) {
            EXPECT_TRUE(s.controller->closeAfterSave());
        }
        s.controller->forceCloseDocument();
    }
}

// A failed save in place is reported and keeps the document, its edits and its screen; a
// document that cannot be saved in place goes to the save-as screen; a later save succeeds.
TEST_F(WordScreenLifecycle, SaveFailures) {
    Engine().save = {0x07370105, 0x07370323, 0};
    ScreenDriver s(world, doc, 0);
    ASSERT_TRUE(s.Open());
    int savedNotes = 0;
    world.center.AddObserver(kBrommelFileWasSavedNotification, nullptr,
                             [&](const Notification&) { savedNotes++; });
    EXPECT_EQ(s.controller->saveDocument(), 0x07370105u);
    EXPECT_EQ(world.alerts.OpenCount(), 1u);
    ASSERT_NE(world.alerts.Last(), nullptr);
    EXPECT_NE(world.alerts.Last()->message.find("the file is not open in the needed mode"),
              std::string::npos)
        << world.alerts.Last()->message;
    EXPECT_EQ(s.controller->state(), State::kOpen);
    EXPECT_TRUE(s.controller->file()->fileOpen());
    world.alerts.Press(0);

    EXPECT_EQ(s.controller->saveDocument(), 0x07370323u);
    EXPECT_EQ(world.saveAsShown.size(), 1u);
    EXPECT_EQ(savedNotes, 0);

    EXPECT_EQ(s.controller->saveDocument(), 0u);
    EXPECT_EQ(savedNotes, 1);

    // "Save" in the sheet with a failing save leaves the screen open, and ends the close it
    // was for: a later Save As of the user's own keeps the document open.
    Engine().save = {0x07370105};
    s.controller->closeDocument();
    ASSERT_TRUE(world.alerts.PressTagged(3000, 1));
    EXPECT_EQ(s.controller->state(), State::kOpen);
    EXPECT_FALSE(s.controller->closeAfterSave());
    s.controller->saveAsViewDismissed(world.dir / "Documents/Copy.doc", false);
    EXPECT_EQ(Engine().saveAsCalls, 1);
    EXPECT_EQ(s.controller->state(), State::kOpen);
}

// Read-only and handed-over documents: Save warns, and the warning's OK goes to Save As with the
// document staying open after the copy is written; Cancel keeps it as it is. Closing asks the
// sheet, whose Save warns the same way and then closes once the copy is written, and whose
// Discard closes. No answer leads back to the same warning.
TEST_F(WordScreenLifecycle, ReadOnlySaveGoesToSaveAs) {
    struct Case {
        const char* name;
        bool closing;    ///< through the close prompt's Save
        int button;      ///< on the read-only warning
        int saveAsShown; ///< save-as screens shown
        bool closed;     ///< after the save-as screen wrote its copy
    };
    const Case cases[] = {
        {"save, OK", false, 1, 1, false},
        {"save, Cancel", false, 0, 0, false},
        {"close, Save, OK", true, 1, 1, true},
        {"close, Save, Cancel", true, 0, 0, false},
    };
    for (uint32_t flags : {uint32_t(kDocumentOpenReadOnly), uint32_t(kDocumentOpenHandedOver)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << ": " << c.name);
            Engine().Reset();
            world.alerts.Clear();
            world.saveAsShown.clear();
            testsupport::WriteAll(doc, std::vector<uint8_t>{'d'});
            ScreenDriver s(world, doc, flags);
            ASSERT_TRUE(s.Open());
            if (c.closing) {
                s.controller->closeDocument();
                ASSERT_EQ(s.OpenTag(), 3000);
                ASSERT_TRUE(world.alerts.PressTagged(3000, 1));
            } else {
                EXPECT_EQ(s.controller->saveDocument(), 0u);
            }
            EXPECT_EQ(Engine().saveCalls, 0);
            ASSERT_EQ(s.OpenTag(), 4);
            ASSERT_TRUE(world.alerts.PressTagged(4, c.button));
            EXPECT_EQ(s.OpenTag(), 0) << "no prompt comes back";
            EXPECT_EQ(int(world.saveAsShown.size()), c.saveAsShown);
            EXPECT_EQ(s.controller->closeAfterSave(), c.closed);
            EXPECT_EQ(s.controller->state(), State::kOpen);
            if (c.saveAsShown > 0) {
                s.controller->saveAsViewDismissed(world.dir / "Documents/Copy.doc", false);
                EXPECT_EQ(Engine().saveAsCalls, 1);
                EXPECT_EQ(s.controller->state() == State::kClosed, c.closed);
            }
            s.controller->forceCloseDocument();
        }
        // Discard in the close prompt closes a read-only document without a copy.
        world.alerts.Clear();
        ScreenDriver s(world, doc, flags);
        ASSERT_TRUE(s.Open());
        s.controller->closeDocument();
        ASSERT_TRUE(world.alerts.PressTagged(3000, 0));
        EXPECT_EQ(s.controller->state(), State::kClosed);
    }
}

// The layout resolution as stored.
TEST_F(WordScreenLifecycle, SavedDpi) {
    struct Case {
        PropertyValue stored;
        double dpi;
    };
    const Case cases[] = {{PropertyValue(), 112},
                          {PropertyValue(150.5), 150.5},
                          {PropertyValue(0.0), 72},
                          {PropertyValue(int64_t(-5)), 72},
                          {PropertyValue(500.0), 200},
                          {PropertyValue("wide"), 112},
                          {PropertyValue(std::nan("")), 112}};
    for (const Case& c : cases) {
        MemoryUserDefaults defaults;
        if (!c.stored.IsNull())
            defaults.Set(wordscreen::kPagewellSavedDpi, c.stored);
        EXPECT_EQ(wordscreen::ReadSavedDpi(defaults), c.dpi);
        if (c.stored.IsNull())
            EXPECT_EQ(defaults.Get(wordscreen::kPagewellSavedDpi).AsReal(), 112.0);
        else
            EXPECT_EQ(defaults.Get(wordscreen::kPagewellSavedDpi).GetKind(), c.stored.GetKind())
                << "a stored value is not rewritten";
    }
    ScreenDriver s(world, doc, 0);
    EXPECT_EQ(s.controller->dpi(), 112);
    EXPECT_EQ(world.defaults.Get(wordscreen::kPagewellSavedDpi).AsReal(), 112.0);
}

} // namespace word_screen_lifecycle_test
