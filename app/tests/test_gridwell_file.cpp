// The spreadsheet file object over the engine: each operation's engine calls, made under the
// object's lock, and the state it leaves when any call fails; the texts handed to the engine;
// the scratch folder of each object through open, suspension, resumption, discard and close.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/user-defaults.h"
#include "app/sheet/gridwell-file.h"
#include "core/scratch.h"
#include "gridwell-driver.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace test_gridwell_file {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

/// The engine calls made through the table, the calls to fail, and the calls made while another
/// thread could take the file object's lock (none may be).
class Faults {
public:
    static Faults& Get() {
        static Faults faults;
        return faults;
    }
    std::optional<ResultCode> Check(const char* name) {
        GridwellFile* probe = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_calls.push_back(name);
            probe = m_probe;
        }
        if (probe != nullptr) {
            // Another thread must find the lock taken while the engine runs.
            const bool free = std::async(std::launch::async, [probe] {
                                  const bool got = probe->try_lock();
                                  if (got)
                                      probe->unlock();
                                  return got;
                              }).get();
            if (free) {
                std::lock_guard<std::mutex> hold(m_mutex);
                m_unlocked.push_back(name);
            }
        }
        std::lock_guard<std::mutex> hold(m_mutex);
        auto it = m_fail.find(name);
        if (it == m_fail.end())
            return std::nullopt;
        return it->second;
    }
    void Fail(const std::string& name, ResultCode code) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_fail[name] = code;
    }
    void Probe(GridwellFile* file) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_probe = file;
    }
    void Reset() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_fail.clear();
        m_calls.clear();
        m_unlocked.clear();
        m_probe = nullptr;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_calls.clear();
    }
    Strings Calls() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_calls;
    }
    Strings Unlocked() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_unlocked;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, ResultCode> m_fail;
    Strings m_calls;
    Strings m_unlocked;
    GridwellFile* m_probe = nullptr;
};

template <const char* Name, auto Real> struct Wrap;
template <const char* Name, typename R, typename... A, R (*Real)(A...)> struct Wrap<Name, Real> {
    static R Call(A... args) {
        const std::optional<ResultCode> fail = Faults::Get().Check(Name);
        if constexpr (std::is_void_v<R>) {
            Real(args...);
        } else {
            if (fail)
                return *fail;
            return Real(args...);
        }
    }
};

/// What the last unsuspend handed the engine.
struct UnsuspendSeen {
    bool passwordNull = false;
    uint32_t passwordLength = 0;
    std::u16string path;
    uint32_t pathLength = 0;
};
UnsuspendSeen g_unsuspendSeen;

#define GDW_CALL_NAME(field) inline constexpr char k_##field[] = #field;
GDW_CALL_NAME(getFileInstance)
GDW_CALL_NAME(releaseFileInstance)
GDW_CALL_NAME(openFile)
GDW_CALL_NAME(closeFile)
GDW_CALL_NAME(saveFile)
GDW_CALL_NAME(saveFileAs)
GDW_CALL_NAME(saveFileAsReplacing)
GDW_CALL_NAME(suspendFile)
GDW_CALL_NAME(unsuspendFile)
GDW_CALL_NAME(discardSuspended)
#undef GDW_CALL_NAME

ResultCode SeeUnsuspend(gdw_file* handle, const uint16_t* path, uint32_t pathLength,
                        const uint16_t* password, uint32_t passwordLength,
                        gdw_file_signature* signature) {
    g_unsuspendSeen.passwordNull = password == nullptr;
    g_unsuspendSeen.passwordLength = passwordLength;
    g_unsuspendSeen.path.assign(reinterpret_cast<const char16_t*>(path), pathLength);
    g_unsuspendSeen.pathLength = pathLength;
    return Wrap<k_unsuspendFile, &gdw_file_unsuspend_file>::Call(handle, path, pathLength, password,
                                                                 passwordLength, signature);
}

const GridwellEngineCalls& FaultyEngine() {
    static const GridwellEngineCalls calls = [] {
        GridwellEngineCalls c;
        c.getFileInstance = &Wrap<k_getFileInstance, &gdw_get_file_instance>::Call;
        c.releaseFileInstance = &Wrap<k_releaseFileInstance, &gdw_release_file_instance>::Call;
        c.openFile = &Wrap<k_openFile, &gdw_open_file>::Call;
        c.closeFile = &Wrap<k_closeFile, &gdw_close_file>::Call;
        c.saveFile = &Wrap<k_saveFile, &gdw_save_file>::Call;
        c.saveFileAs = &Wrap<k_saveFileAs, &gdw_save_file_as>::Call;
        c.saveFileAsReplacing = &Wrap<k_saveFileAsReplacing, &gdw_save_file_as_replacing>::Call;
        c.suspendFile = &Wrap<k_suspendFile, &gdw_file_suspend_file>::Call;
        c.unsuspendFile = &SeeUnsuspend;
        c.discardSuspended = &Wrap<k_discardSuspended, &gdw_file_discard_suspended>::Call;
        return c;
    }();
    return calls;
}

class ScratchRoot {
public:
    explicit ScratchRoot(const std::string& root) { ScratchSetRoot(root.c_str()); }
    ~ScratchRoot() { ScratchSetRoot(nullptr); }
};

/// The entries directly under a folder, by name.
Strings Entries(const std::string& folder) {
    Strings names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Value(GridwellFile& file, const char* cell) {
    std::string text;
    const ResultCode rc = gridwell_driver::CellValue(file, cell, &text);
    return rc == kResultOk ? text : "error " + std::to_string(rc);
}

struct GridwellFileTest : ::testing::Test {
    void SetUp() override {
        Faults::Get().Reset();
        fs::create_directories(dir / "Documents");
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(book));
    }
    void TearDown() override { Faults::Get().Reset(); }

    std::shared_ptr<GridwellFile> Make(const std::string& path, std::string folder = {}) {
        GridwellFile::Options options;
        options.engine = &FaultyEngine();
        options.recents = &preferences;
        options.folder = std::move(folder);
        return GridwellFile::initWithFile(path, options);
    }
    /// Made, opened and given 42 in K40.
    std::shared_ptr<GridwellFile> Edited(const std::string& path) {
        auto file = Make(path);
        EXPECT_EQ(kResultOk, file->openFile(nullptr));
        EXPECT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "K40", "42"));
        return file;
    }
    Strings Calls() { return Faults::Get().Calls(); }
    std::string Recents() { return defaults.Get(kPrefRecentDocuments).ToJson(); }
    std::string ScratchDir() const { return dir / "scratch"; }

    testsupport::ScopedDir dir;
    ScratchRoot root{dir / "scratch"};
    FileUtils files{AppFolders::FromLocalFiles(dir / "Documents")};
    MemoryUserDefaults defaults;
    Preferences preferences{defaults, files};
    std::string book = dir / "Documents/Sales.xls";
};

// The whole life of a workbook through the object: each operation's engine calls, the path, the
// signature and the recent documents.
TEST_F(GridwellFileTest, OperationsMakeTheirCallsInOrder) {
    auto file = Make(book);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->file(), nullptr);
    EXPECT_EQ(Calls(), Strings{"getFileInstance"});
    EXPECT_FALSE(file->fileOpen());
    EXPECT_EQ(GridwellFile::maxRows, 65536);
    EXPECT_EQ(GridwellFile::maxColumns, 256);

    Faults::Get().ClearCalls();
    ASSERT_EQ(kResultOk, file->openFile(nullptr));
    EXPECT_EQ(Calls(), Strings{"openFile"});
    EXPECT_TRUE(file->fileOpen());
    const gdw_file_signature opened = file->fileSignature();
    EXPECT_NE(opened.uniqueID, 0u);
    EXPECT_NE(opened.checksum, 0u);
    EXPECT_NE(Recents().find("Sales.xls"), std::string::npos) << Recents();

    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "K40", "42"));
    Faults::Get().ClearCalls();
    ASSERT_EQ(kResultOk, file->saveFile());
    EXPECT_EQ(Calls(), Strings{"saveFile"});
    // The journal goes on; the checksum is the saved file's.
    EXPECT_EQ(file->fileSignature().uniqueID, opened.uniqueID);
    EXPECT_NE(file->fileSignature().checksum, opened.checksum);

    const std::string copy = dir / "Documents/Copy.xls";
    Faults::Get().ClearCalls();
    ASSERT_EQ(kResultOk, file->saveFileAs(copy));
    EXPECT_EQ(Calls(), Strings{"saveFileAs"});
    EXPECT_EQ(file->filePath(), copy);
    EXPECT_NE(Recents().find("Copy.xls"), std::string::npos) << Recents();

    Faults::Get().ClearCalls();
    EXPECT_EQ(kResultOk, file->closeFile());
    EXPECT_EQ(Calls(), (Strings{"closeFile", "releaseFileInstance"}));
    EXPECT_FALSE(file->fileOpen());
    EXPECT_EQ(file->file(), nullptr);
    // Closing again, saving and saving as while closed reach no engine.
    Faults::Get().ClearCalls();
    EXPECT_EQ(kErrNotInitialised, file->closeFile());
    EXPECT_EQ(kErrNotInitialised, file->saveFile());
    EXPECT_EQ(kErrNotInitialised, file->saveFileAs(dir / "Documents/Other.xls"));
    EXPECT_EQ(Calls(), Strings{});
    EXPECT_FALSE(fs::exists(dir / "Documents/Other.xls"));
}

// Every engine call of every operation is made while the object's lock is held, and a caller
// holding the lock may call the operations (the lock is recursive).
TEST_F(GridwellFileTest, EngineCallsAreMadeUnderTheLock) {
    auto file = Make(book);
    Faults::Get().Probe(file.get());
    ASSERT_EQ(kResultOk, file->openFile(nullptr));
    {
        std::lock_guard<GridwellFile> outer(*file);
        ASSERT_EQ(kResultOk, file->saveFile());
    }
    ASSERT_EQ(kResultOk, file->saveFileAs(dir / "Documents/Copy.xls"));
    ASSERT_EQ(kResultOk, file->saveFileAs(book, GridwellSaveAs::kReplaceExisting));
    const gdw_file_signature signature = file->fileSignature();
    const std::string folder = file->folder();
    ASSERT_EQ(kResultOk, file->suspendFile());
    Faults::Get().Probe(nullptr);
    file.reset();

    auto resumed = Make(book, folder);
    Faults::Get().Probe(resumed.get());
    ASSERT_EQ(kResultOk, resumed->unsuspendFile(signature, nullptr));
    ASSERT_EQ(kResultOk, resumed->closeFile());
    EXPECT_EQ(Faults::Get().Unlocked(), Strings{});
    EXPECT_EQ(Calls(),
              (Strings{"getFileInstance", "openFile", "saveFile", "saveFileAs",
                       "saveFileAsReplacing", "suspendFile", "releaseFileInstance",
                       "getFileInstance", "unsuspendFile", "closeFile", "releaseFileInstance"}));

    // An operation waits for another thread's hold on the lock.
    auto waiting = Make(book);
    ASSERT_EQ(kResultOk, waiting->openFile(nullptr));
    std::future<ResultCode> save;
    {
        std::lock_guard<GridwellFile> held(*waiting);
        save = std::async(std::launch::async, [&] { return waiting->saveFile(); });
        EXPECT_EQ(save.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    }
    EXPECT_EQ(save.get(), kResultOk);
}

// A failed engine call: its code comes back unchanged and the object stays as it was (a failed
// open can be tried again; a failed save keeps the path and the signature).
TEST_F(GridwellFileTest, AFailedEngineCallLeavesTheObjectAsItWas) {
    const std::string target = dir / "Documents/Target.xls";
    const struct {
        const char* call;
        ResultCode code;
    } cases[] = {
        {"openFile", 0x07371732},
        {"openFile", 0x07371752},
        {"saveFile", 0x07370108},
        {"saveFileAs", 0x0737010C},
        {"saveFileAsReplacing", 0x07370108},
        {"suspendFile", 0x07370107},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.code));
        Faults::Get().Reset();
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(book));
        auto file = Make(book);
        Faults::Get().Fail(c.call, c.code);
        const std::string recents = Recents();
        const ResultCode opened = file->openFile(nullptr);
        if (std::string(c.call) == "openFile") {
            EXPECT_EQ(opened, c.code);
            EXPECT_FALSE(file->fileOpen());
            EXPECT_EQ(Recents(), recents);
            Faults::Get().ClearCalls();
            EXPECT_EQ(kErrNotInitialised, file->saveFile());
            EXPECT_EQ(kErrNotInitialised, file->saveFileAs(target));
            EXPECT_EQ(kErrNotInitialised, file->closeFile());
            EXPECT_EQ(Calls(), Strings{});
            // The object may open again (with a password, say).
            Faults::Get().Reset();
            EXPECT_EQ(kResultOk, file->openFile(nullptr));
            EXPECT_TRUE(file->fileOpen());
            continue;
        }
        ASSERT_EQ(kResultOk, opened);
        const gdw_file_signature before = file->fileSignature();
        ResultCode rc = 0;
        const std::string call = c.call;
        if (call == "saveFile")
            rc = file->saveFile();
        else if (call == "saveFileAs")
            rc = file->saveFileAs(target);
        else if (call == "saveFileAsReplacing")
            rc = file->saveFileAs(target, GridwellSaveAs::kReplaceExisting);
        else
            rc = file->suspendFile();
        EXPECT_EQ(rc, c.code);
        EXPECT_EQ(file->filePath(), book);
        EXPECT_EQ(file->fileSignature().uniqueID, before.uniqueID);
        EXPECT_EQ(file->fileSignature().checksum, before.checksum);
        EXPECT_TRUE(file->fileOpen());
        EXPECT_FALSE(file->suspended());
        EXPECT_TRUE(ScratchFolderIsHeld(file->folder().c_str()));
        EXPECT_FALSE(fs::exists(target));
        // The workbook goes on.
        Faults::Get().Reset();
        EXPECT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "K40", "7"));
        EXPECT_EQ(kResultOk, file->saveFile());
    }
}

// No engine instance: the object is still made (logged), and every engine call then fails with
// the engine's code.
TEST_F(GridwellFileTest, WithoutAnEngineInstanceEveryCallFails) {
    ConsoleCapture log;
    Faults::Get().Fail("getFileInstance", 0x07370001);
    auto file = Make(book);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->file(), nullptr);
    EXPECT_EQ(file->instanceResult(), 0x07370001u);
    const Strings lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Error getting gdw_file instance: 0x7370001"), std::string::npos)
        << lines.back();
    EXPECT_EQ(file->openFile(nullptr), kErrMissingObject);
    EXPECT_FALSE(file->fileOpen());
    const std::string folder = file->folder();
    file.reset();
    EXPECT_FALSE(fs::exists(folder));
}

// Paths and passwords reach the engine as UTF-16 of exactly their units; an empty password is a
// password of no units, not none; a password given is refused without reaching the engine when
// it is not UTF-8.
TEST_F(GridwellFileTest, ResumeTextsReachTheEngineCounted) {
    const std::string named = dir / "Documents/Ventas año.xls";
    fs::copy_file(book, named);
    auto file = Make(named);
    ASSERT_EQ(kResultOk, file->openFile(nullptr));
    const gdw_file_signature signature = file->fileSignature();
    const std::string folder = file->folder();
    ASSERT_EQ(kResultOk, file->suspendFile());
    file.reset();

    const struct {
        std::optional<std::string> password;
        bool passwordNull;
        uint32_t passwordLength;
    } cases[] = {
        {std::nullopt, true, 0}, {std::string(), false, 0}, {std::string("pässwort"), false, 8}};
    auto resumed = Make(named, folder);
    for (const auto& c : cases) {
        g_unsuspendSeen = {};
        // The sample is not encrypted: a password is not asked for, and the first resume opens it.
        (void)resumed->unsuspendFile(signature, c.password ? &*c.password : nullptr);
        EXPECT_EQ(g_unsuspendSeen.passwordNull, c.passwordNull);
        EXPECT_EQ(g_unsuspendSeen.passwordLength, c.passwordLength);
        EXPECT_EQ(g_unsuspendSeen.path, fs::path(named).u16string());
        EXPECT_EQ(g_unsuspendSeen.pathLength, fs::path(named).u16string().size());
    }
    Faults::Get().ClearCalls();
    const std::string notUtf8("\xff\xfe");
    EXPECT_EQ(kErrBadArgument, resumed->unsuspendFile(signature, &notUtf8));
    EXPECT_EQ(Calls(), Strings{});
}

// Each object has its own locked folder under the scratch root; a proper close removes it, and
// so does the end of an object that never opened.
TEST_F(GridwellFileTest, EachObjectHasAFolderOfItsOwn) {
    auto a = Make(book);
    auto b = Make(book);
    ASSERT_EQ(kResultOk, a->instanceResult());
    ASSERT_EQ(kResultOk, b->instanceResult());
    EXPECT_NE(a->folder(), b->folder());
    for (const auto& file : {a, b}) {
        const fs::path folder(file->folder());
        EXPECT_EQ(folder.parent_path(), fs::path(ScratchDir()));
        EXPECT_EQ(folder.filename().string().rfind(kGridwellScratchPrefix, 0), 0u);
        struct stat st {};
        ASSERT_EQ(0, ::stat(folder.c_str(), &st));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(ScratchFolderIsHeld(folder.c_str()));
    }
    // Both open the same workbook at once, each with its own journal.
    ASSERT_EQ(kResultOk, a->openFile(nullptr));
    ASSERT_EQ(kResultOk, b->openFile(nullptr));
    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*a, "K40", "1"));
    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*b, "K40", "2"));
    EXPECT_EQ(Value(*a, "K40"), "1");
    EXPECT_EQ(Value(*b, "K40"), "2");

    const std::string aFolder = a->folder();
    const std::string bFolder = b->folder();
    EXPECT_EQ(kResultOk, a->closeFile());
    EXPECT_FALSE(fs::exists(aFolder));
    EXPECT_TRUE(fs::exists(bFolder));
    b.reset(); // still open: closed on the way out
    EXPECT_FALSE(fs::exists(bFolder));

    auto unopened = Make(book);
    const std::string folder = unopened->folder();
    unopened.reset();
    EXPECT_FALSE(fs::exists(folder));
}

// An ordinary open sweeps the folders of owners that died, and spares locked and kept ones.
TEST_F(GridwellFileTest, AnOpenSweepsAbandonedFoldersOnly) {
    auto live = Make(book);
    ASSERT_EQ(kResultOk, live->openFile(nullptr));
    auto suspended = Make(book);
    ASSERT_EQ(kResultOk, suspended->openFile(nullptr));
    ASSERT_EQ(kResultOk, suspended->suspendFile());
    const std::string dead = ScratchDir() + "/gdw_dead";
    fs::create_directories(dead);
    std::ofstream(dead + "/journal 7") << "left by a crash";

    auto file = Make(book);
    ASSERT_EQ(kResultOk, file->openFile(nullptr));
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live->folder()));
    EXPECT_TRUE(fs::exists(suspended->folder()));
    EXPECT_TRUE(fs::exists(file->folder()));
}

// Suspension gives the folder up, kept; an object made on that folder resumes the workbook with
// its edits, and a declined resumption removes the folder and its journal.
TEST_F(GridwellFileTest, ASuspendedFolderIsResumedOrDiscarded) {
    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "resume" : "discard");
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(book));
        auto file = Edited(book);
        const std::string folder = file->folder();
        ASSERT_EQ(kResultOk, file->suspendFile());
        const gdw_file_signature signature = file->fileSignature();
        EXPECT_TRUE(file->suspended());
        EXPECT_TRUE(file->fileOpen());
        EXPECT_FALSE(ScratchFolderIsHeld(folder.c_str()));
        EXPECT_TRUE(ScratchIsKept(folder.c_str()));
        file.reset();
        ASSERT_TRUE(fs::exists(folder));
        // The workbook on disk never got the edit.
        {
            auto fresh = Make(book);
            ASSERT_EQ(kResultOk, fresh->openFile(nullptr));
            EXPECT_NE(Value(*fresh, "K40"), "42");
        }
        ASSERT_TRUE(fs::exists(folder)); // the sweep of that open spared it

        // A live owner keeps the folder from a second object.
        auto again = Make(book, folder);
        ASSERT_EQ(kResultOk, again->instanceResult());
        EXPECT_TRUE(ScratchFolderIsHeld(folder.c_str()));
        auto twice = Make(book, folder);
        EXPECT_EQ(twice->instanceResult(), kErrFileAlreadyOpen);
        EXPECT_EQ(twice->file(), nullptr);
        twice.reset();
        ASSERT_TRUE(fs::exists(folder));

        if (resume) {
            ASSERT_EQ(kResultOk, again->unsuspendFile(signature, nullptr));
            EXPECT_TRUE(again->fileOpen());
            EXPECT_EQ(again->fileSignature().uniqueID, signature.uniqueID);
            EXPECT_EQ(Value(*again, "K40"), "42");
            ASSERT_EQ(kResultOk, again->closeFile());
            EXPECT_FALSE(fs::exists(folder));
        } else {
            Faults::Get().ClearCalls();
            ASSERT_EQ(kResultOk, again->discardSuspended(signature));
            EXPECT_EQ(Calls(), (Strings{"discardSuspended", "releaseFileInstance"}));
            EXPECT_FALSE(fs::exists(folder));
            EXPECT_EQ(again->file(), nullptr);
            EXPECT_FALSE(again->fileOpen());
        }
        again.reset();
        EXPECT_FALSE(fs::exists(folder));
    }
}

// Folders the object refuses to take: not a spreadsheet folder directly under the root. Nothing
// of them is touched.
TEST_F(GridwellFileTest, OnlyOwnFoldersAreTaken) {
    const Strings refused = {dir / "elsewhere/gdw_x", ScratchDir() + "/pgw_temp-x",
                             ScratchDir() + "/gdw_x/inner", "gdw_relative",
                             ScratchDir() + "/gdw_../x"};
    for (const std::string& folder : refused) {
        SCOPED_TRACE(folder);
        const bool existed = fs::exists(folder);
        auto file = Make(book, folder);
        EXPECT_EQ(file->instanceResult(), kErrBadArgument);
        EXPECT_EQ(file->file(), nullptr);
        EXPECT_EQ(file->folder(), "");
        file.reset();
        EXPECT_EQ(fs::exists(folder), existed);
    }
}

// What the engine answers a resumption that cannot replay: the journal missing, the workbook
// changed since; both leave the object closed, and its end removes the folder (nothing kept).
TEST_F(GridwellFileTest, AResumeThatCannotReplayLeavesNothingBehind) {
    const struct {
        const char* name;
        bool changeWorkbook;
        bool dropJournal;
        ResultCode code;
    } cases[] = {
        {"journal missing", false, true, kErrGdwJournalMissing},
        {"workbook changed", true, false, kErrGdwFileChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(book));
        auto file = Edited(book);
        const std::string folder = file->folder();
        ASSERT_EQ(kResultOk, file->suspendFile());
        const gdw_file_signature signature = file->fileSignature();
        file.reset();
        if (c.changeWorkbook) {
            auto other = Edited(book);
            ASSERT_EQ(kResultOk, other->saveFile());
        }
        if (c.dropJournal) {
            for (const std::string& name : Entries(folder))
                if (name.rfind("journal", 0) == 0)
                    fs::remove(fs::path(folder) / name);
        }
        auto resumed = Make(book, folder);
        EXPECT_EQ(resumed->unsuspendFile(signature, nullptr), c.code);
        EXPECT_FALSE(resumed->fileOpen());
        // The screen then opens the workbook fresh in the same object.
        ASSERT_EQ(kResultOk, resumed->openFile(nullptr));
        // The journal's edit is gone; the workbook shows what its file holds.
        if (c.changeWorkbook)
            EXPECT_EQ(Value(*resumed, "K40"), "42");
        else
            EXPECT_NE(Value(*resumed, "K40"), "42");
        resumed.reset();
        EXPECT_FALSE(fs::exists(folder));
    }
}

// A password workbook's resumption without its password is refused and keeps the folder for the
// next try, which the password then resumes.
using GridwellFileCorpus = GridwellFileTest;
TEST_F(GridwellFileCorpus, APasswordWorkbookResumesWithItsPassword) {
    const std::string locked = dir / "Documents/password.xls";
    fs::copy_file(testsupport::CorpusPath("poi/spreadsheet/password.xls"), locked);
    const std::string password = "password";
    auto file = Make(locked);
    EXPECT_EQ(file->openFile(nullptr), 0x07371732u);
    const std::string wrong = "wrong";
    EXPECT_EQ(file->openFile(&wrong), 0x07371732u);
    ASSERT_EQ(kResultOk, file->openFile(&password));
    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "K40", "42"));
    const std::string folder = file->folder();
    ASSERT_EQ(kResultOk, file->suspendFile());
    const gdw_file_signature signature = file->fileSignature();
    file.reset();

    auto first = Make(locked, folder);
    EXPECT_EQ(first->unsuspendFile(signature, nullptr), 0x07371732u);
    EXPECT_FALSE(first->fileOpen());
    first.reset(); // the user went away from the password dialog
    ASSERT_TRUE(fs::exists(folder));
    EXPECT_TRUE(ScratchIsKept(folder.c_str()));

    auto second = Make(locked, folder);
    ASSERT_EQ(kResultOk, second->unsuspendFile(signature, &password));
    EXPECT_EQ(Value(*second, "K40"), "42");
    // Open, an encrypted workbook's folder is not kept: a crash takes it.
    EXPECT_FALSE(ScratchIsKept(folder.c_str()));
    ASSERT_EQ(kResultOk, second->closeFile());
    EXPECT_FALSE(fs::exists(folder));
}

} // namespace test_gridwell_file
