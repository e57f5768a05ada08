// The word screen's file object: kinds by name, codes on a closed document, which engine
// answers count as open, scratch folders of their own, and (with the engine on sample
// documents) open, edit, suspend and resume, passwords and the recent documents.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/user-defaults.h"
#include "app/wordproc/pagewell-file.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace test_pagewell_file {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// A stand-in engine: counts calls and answers with what the test sets.
struct FakeState {
    int instances = 0;
    int releases = 0;
    int opens = 0;
    int closes = 0;
    int saves = 0;
    int suspends = 0;
    int resumes = 0;
    // Kept apart from `answer`, so that a test can start the engine with success and then have a
    // later call fail, or the other way round.
    ResultCode instanceAnswer = 0;
    // Shared by open, save, save as, suspend and the three ways back from a suspend. Closing
    // ignores it and answers 0.
    ResultCode answer = 0;
    // Given out by open and resume even when they answer with an error. Both halves differ from 0,
    // so a test can tell this signature from a cleared one.
    pgw_file_signature written{0x11223344, 0x55667788};
};
FakeState g_fake;
char g_engineToken;

pgw_file* Token() {
    return reinterpret_cast<pgw_file*>(&g_engineToken);
}
// Handle and code agree: a token with 0, or null with an error. A test of the failing start can
// thus check both `file()` and `instanceResult()`.
ResultCode FakeInstance(const uint16_t*, const uint16_t*, pgw_file** out) {
    ++g_fake.instances;
    *out = g_fake.instanceAnswer == 0 ? Token() : nullptr;
    return g_fake.instanceAnswer;
}
void FakeRelease(pgw_file** file) {
    ++g_fake.releases;
    *file = nullptr;
}
// The signature is written before the answer is known to be good or bad. With 0x07370302 as the
// answer the caller still receives 0x11223344, and the tests then expect the file object to report
// 0 instead.
ResultCode FakeOpen(pgw_file*, const uint16_t*, const uint16_t*, pgw_file_signature* sig,
                    pgw_file_format_type*) {
    ++g_fake.opens;
    *sig = g_fake.written;
    return g_fake.answer;
}
ResultCode FakeClose(pgw_file*) {
    ++g_fake.closes;
    return 0;
}
// Save and save as add to the same count, so one check for 0 covers both. Neither fills in the
// signature it is handed.
ResultCode FakeSave(pgw_file*, pgw_file_signature*) {
    ++g_fake.saves;
    return g_fake.answer;
}
ResultCode FakeSaveAs(pgw_file*, const uint16_t*, bool, bool, pgw_file_format_type,
                      pgw_file_signature*) {
    ++g_fake.saves;
    return g_fake.answer;
}
ResultCode FakeSuspend(pgw_file*) {
    ++g_fake.suspends;
    return g_fake.answer;
}
// Has the shape of the unsuspend, recover and abandon calls alike, so it stands in for all three.
ResultCode FakeResume(pgw_file*, const uint16_t*, const uint16_t*, pgw_file_signature* sig) {
    ++g_fake.resumes;
    *sig = g_fake.written;
    return g_fake.answer;
}

// The last three entries share one function. The count of resumes cannot tell them apart; a test
// sees the difference in which answers the file object takes as open.
PagewellEngineCalls FakeEngine() {
    PagewellEngineCalls calls;
    calls.getFileInstance = FakeInstance;
    calls.releaseFileInstance = FakeRelease;
    calls.openFile = FakeOpen;
    calls.closeFile = FakeClose;
    calls.saveFile = FakeSave;
    calls.saveFileAs = FakeSaveAs;
    calls.suspendFile = FakeSuspend;
    calls.unsuspendFile = FakeResume;
    calls.recoverSuspendedEdits = FakeResume;
    calls.abandonSuspendedEdits = FakeResume;
    return calls;
}

// Points the scratch code at a folder of the test's own and puts null back at the end. Declare it
// after the ScopedDir it lies in: destruction runs in reverse, so the root is given up before the
// directory goes.
class ScratchRoot {
public:
    explicit ScratchRoot(const std::string& root) { ScratchSetRoot(root.c_str()); }
    ~ScratchRoot() { ScratchSetRoot(nullptr); }
};

// Gives bare folder names and leaves out the scratch code's own records entry, so an empty result
// means that no document folder is left.
std::vector<std::string> FoldersUnder(const std::string& root) {
    std::vector<std::string> names;
    // A root that was never created counts as empty, since iterating over a missing directory
    // would throw.
    if (!fs::exists(root))
        return names;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.is_directory() && entry.path().filename() != kScratchRecordsName)
            names.push_back(entry.path().filename().string());
    }
    return names;
}

// The order of the members matters: `root` is built from `dir`, so `dir` comes first. `engine` is
// a member because the options take its address, and a member outlives the file objects made in a
// test's body.
struct PagewellFileEngineAnswers : ::testing::Test {
    void SetUp() override { g_fake = FakeState{}; }
    testsupport::ScopedDir dir;
    ScratchRoot root{dir / "scratch"};
    PagewellEngineCalls engine = FakeEngine();
    // No recents and no folder are set here, so the object picks its own scratch folder.
    std::shared_ptr<PagewellFile> Make(std::string path = "/docs/a.doc") {
        PagewellFile::Options options;
        options.engine = &engine;
        return PagewellFile::initWithFile(path, options);
    }
};

// ---------------------------------------------------------------------------------------------
TEST(PagewellFile, KindFromTheExtensionWithoutRegardToCase) {
    // The last extension of the last path component decides, and whatever is not txt or docx falls
    // to Word 97. So "a.txt.doc" is Word 97, and "x.txt/inner" is too, because its "txt" belongs
    // to a directory. "/d/.txt" counts as text, although std::filesystem would see a name without
    // an extension there.
    const struct {
        const char* path;
        PagewellFileType type;
    } cases[] = {
        {"/d/report.txt", kPagewellFileText},    {"/d/REPORT.TXT", kPagewellFileText},
        {"/d/a.docx", kPagewellFileOpenXml},     {"/d/A.DOCX", kPagewellFileOpenXml},
        {"/d/a.doc", kPagewellFileWord97},       {"/d/a.docm", kPagewellFileWord97},
        {"/d/noextension", kPagewellFileWord97}, {"/d/x.txt/inner", kPagewellFileWord97},
        {"/d/a.txt.doc", kPagewellFileWord97},   {"/d/.txt", kPagewellFileText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PagewellFile::fileTypeForPath(c.path), c.type);
    }
}

TEST(PagewellFile, SignatureBytesAreTwoLittleEndianWords) {
    // Each byte has a different value, so a swap within a word or between the two words would
    // show. 0x04030201 has 01 as its lowest byte and comes out as 1, 2, 3, 4; the checksum follows
    // as 5 to 8.
    const pgw_file_signature signature{0x04030201u, 0x08070605u};
    const std::array<uint8_t, 8> bytes = PagewellSignatureToBytes(signature);
    EXPECT_EQ(bytes, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    const pgw_file_signature back = PagewellSignatureFromBytes(bytes);
    EXPECT_EQ(back.uniqueID, signature.uniqueID);
    EXPECT_EQ(back.checksum, signature.checksum);
}

TEST_F(PagewellFileEngineAnswers, ClosedDocumentRefusesWithoutCallingTheEngine) {
    auto file = Make();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->saveFile(), kErrNotInitialised);
    EXPECT_EQ(file->saveFileAs("/docs/b.doc"), kErrNotInitialised);
    EXPECT_EQ(file->closeFile(), kErrNotInitialised);
    // The codes alone could have come from the engine; the counts of 0 show that the calls stopped
    // in the file object.
    EXPECT_EQ(g_fake.saves, 0);
    EXPECT_EQ(g_fake.closes, 0);
    EXPECT_FALSE(file->fileOpen());
    EXPECT_EQ(file->filePath(), "/docs/a.doc");
}

// The same code can mean different things for different calls. 0x0737031F leaves the document open
// after a recover but closed after a resume or an abandon, and 0x07370340 leaves it open after a
// resume or a recover but not after an abandon.
TEST_F(PagewellFileEngineAnswers, WhichAnswersLeaveTheDocumentOpen) {
    enum Op { kOpen, kResume, kRecover, kAbandon };
    const struct {
        Op op;
        ResultCode answer;
        bool open;
    } cases[] = {
        {kOpen, 0, true},
        {kOpen, 0x07370302, false},
        {kResume, 0, true},
        {kResume, 0x07370340, true},
        {kResume, 0x0737031F, false},
        {kResume, 0x07370A05, false},
        {kRecover, 0, true},
        {kRecover, 0x0737031F, true},
        {kRecover, 0x07370340, true},
        {kRecover, 0x0737032E, false},
        {kAbandon, 0, true},
        {kAbandon, 0x07370340, false},
        {kAbandon, 0x0737031F, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.op << " answering 0x" << std::hex << c.answer);
        // May be set before the object is made, because starting the instance looks at
        // `instanceAnswer`, which stays 0 here.
        g_fake.answer = c.answer;
        auto file = Make();
        const pgw_file_signature recorded{1, 2};
        const std::string password = "secret";
        ResultCode rc = 0;
        switch (c.op) {
        case kOpen:
            rc = file->openFile(&password);
            break;
        case kResume:
            rc = file->unsuspendFile(recorded, nullptr);
            break;
        case kRecover:
            rc = file->recoverUnsuspendedFile(recorded, &password);
            break;
        case kAbandon:
            rc = file->closeSuspendedFile(recorded, nullptr);
            break;
        }
        // The code reaches the caller unchanged even when the document counts as open, so a caller
        // has to ask `fileOpen()` and not judge by 0 alone.
        EXPECT_EQ(rc, c.answer);
        EXPECT_EQ(file->fileOpen(), c.open);
        const pgw_file_signature now = file->fileSignature();
        EXPECT_EQ(now.uniqueID, c.open ? g_fake.written.uniqueID : 0u);
        EXPECT_EQ(now.checksum, c.open ? g_fake.written.checksum : 0u);
    }
}

TEST_F(PagewellFileEngineAnswers, SuspendThatFailsStillLeavesTheDocumentClosed) {
    auto file = Make();
    ASSERT_EQ(file->openFile(nullptr), 0u);
    // Set only after the open, which takes its answer from the same field and would otherwise fail
    // too.
    g_fake.answer = 0x07370103;
    EXPECT_EQ(file->suspendFile(), 0x07370103u);
    EXPECT_FALSE(file->fileOpen());
    // With the answer still set to an error, the code tells who refused: kErrNotInitialised comes
    // from the file object, 0x07370103 would have come from the engine.
    EXPECT_EQ(file->saveFile(), kErrNotInitialised);
}

TEST_F(PagewellFileEngineAnswers, SaveAsMovesThePathButNotTheKind) {
    auto file = Make("/docs/a.txt");
    ASSERT_EQ(file->openFile(nullptr), 0u);
    ASSERT_EQ(file->saveFileAs("/docs/b.docx"), 0u);
    EXPECT_EQ(file->filePath(), "/docs/b.docx");
    // The kind was settled from "a.txt" when the object was made. Saving to a .docx path changes
    // `filePath()` only, so the two may disagree from then on.
    EXPECT_EQ(file->fileType(), kPagewellFileText);
    g_fake.answer = 0x0737010C;
    EXPECT_EQ(file->saveFileAs("/docs/c.doc"), 0x0737010Cu);
    EXPECT_EQ(file->filePath(), "/docs/b.docx"); // a failed save keeps the path
}

TEST_F(PagewellFileEngineAnswers, EngineThatCannotStartLeavesNoFolderAndNullHandle) {
    // Has to be set before `Make()`, which is where the instance is asked for.
    g_fake.instanceAnswer = 0x07370001;
    auto file = Make();
    // A failed start still gives an object, not null. Callers learn of the failure from
    // `instanceResult()` or the null handle.
    ASSERT_TRUE(file);
    EXPECT_EQ(file->file(), nullptr);
    EXPECT_EQ(file->instanceResult(), 0x07370001u);
    EXPECT_TRUE(file->folder().empty());
    EXPECT_TRUE(FoldersUnder(dir / "scratch").empty());
}

// A folder is accepted only when it lies directly under the scratch root and its name has the
// right prefix. The second case begins well but climbs out with "..", and "/x/pgw_temp-abc" has
// the right name one level too deep.
TEST_F(PagewellFileEngineAnswers, OnlyOwnKindOfFolderIsHandedToTheEngine) {
    const std::string root = dir / "scratch";
    const struct {
        std::string folder;
        bool handed;
    } cases[] = {
        {root + "/pgw_temp-abc123", true}, {root + "/pgw_temp-abc/../../elsewhere", false},
        {root + "/other-abc", false},      {root + "/x/pgw_temp-abc", false},
        {dir / "pgw_temp-abc", false},     {"/tmp/pgw_temp-abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Cleared in each round, so that `instances` is 1 or 0 for this folder alone and does not
        // add up over the cases.
        g_fake = FakeState{};
        PagewellFile::Options options;
        options.engine = &engine;
        options.folder = c.folder;
        auto file = PagewellFile::initWithFile("/docs/a.doc", options);
        EXPECT_EQ(g_fake.instances, c.handed ? 1 : 0);
        // A refused folder gives kErrBadArgument and is not replaced by a fresh one: the engine is
        // not started and `folder()` stays empty.
        EXPECT_EQ(file->instanceResult(), c.handed ? 0u : kErrBadArgument);
        EXPECT_EQ(file->folder(), c.handed ? c.folder : std::string());
    }
}

TEST_F(PagewellFileEngineAnswers, PathsThatAreNotUtf8AreRefused) {
    // The byte 0xFF never occurs in UTF-8. The object can still be made on such a path; the
    // refusal comes at the open, before the engine sees it.
    auto file = Make(std::string("/docs/bad\xff.doc"));
    EXPECT_EQ(file->openFile(nullptr), kErrBadArgument);
    EXPECT_EQ(g_fake.opens, 0);
}

// Two objects on the same path must not share a folder, since each keeps the working files of its
// own engine instance there.
TEST_F(PagewellFileEngineAnswers, EachObjectGetsItsOwnPrivateFolderDirectlyUnderTheRoot) {
    auto a = Make();
    auto b = Make();
    ASSERT_FALSE(a->folder().empty());
    ASSERT_NE(a->folder(), b->folder());
    for (const auto& file : {a, b}) {
        const fs::path folder(file->folder());
        EXPECT_EQ(folder.parent_path(), fs::path(dir / "scratch"));
        // `rfind` with position 0 can match only at the very start, so this asks whether the name
        // begins with the prefix.
        EXPECT_EQ(folder.filename().string().rfind(kPagewellScratchPrefix, 0), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // The mask leaves the permission bits and drops the file type. 0700 means that only the
        // owner can list, enter or change the folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// ---------------------------------------------------------------------------------------------
// With the engine.

std::u16string Utf16(const std::string& text) {
    // Widens byte by byte, which is right for ASCII only. Text with other characters would need a
    // real conversion from UTF-8.
    return std::u16string(text.begin(), text.end());
}

// The main text as the engine gives it (control characters as spaces).
std::string MainText(PagewellFile& file) {
    // The calls below go straight to the engine, past the file object's methods, so the lock is
    // taken here. The tests end the scope of their own guard before they call this.
    std::lock_guard<PagewellFile> guard(file);
    uint32_t start = 0;
    uint32_t end = 0;
    if (pgw_file_get_character_count(file.file(), kPgwViewMain, &start, &end) != 0)
        return "<no count>";
    // One unit more than the text needs, so the buffer is never empty, even for a document without
    // text. For a range of 0 to 5 it holds 6.
    std::vector<uint16_t> buffer(end - start + 1);
    // Goes in as the room in the buffer and comes back as the length of the text, which is why the
    // loop below checks against both.
    int32_t length = static_cast<int32_t>(buffer.size());
    if (pgw_file_get_predictive_text(file.file(), kPgwViewMain, start,
                                     static_cast<int32_t>(end - start), buffer.data(),
                                     &length) != 0)
        return "<no text>";
    std::string text;
    for (int32_t i = 0; i < length && i < static_cast<int32_t>(buffer.size()); ++i)
        text.push_back(buffer[i] < 0x80 ? static_cast<char>(buffer[i]) : '?');
    return text;
}

// The empty selection at 0 puts the text at the very start of the document, so the tests can look
// for it as a prefix.
ResultCode Type(PagewellFile& file, const std::string& text) {
    std::lock_guard<PagewellFile> guard(file);
    const std::u16string wide = Utf16(text);
    OSTX_TRY(pgw_file_set_selection(file.file(), kPgwViewMain, 0, 0));
    // No length is passed, so the zero that `c_str()` puts at the end is what ends the text.
    return pgw_file_enter_text(file.file(), reinterpret_cast<const uint16_t*>(wide.c_str()));
}

// The members build on each other in the order they stand: the folders need `dir`, `files` needs
// the folders, and `preferences` needs `defaults` and `files`. Moving one up would hand an unbuilt
// object to another.
struct PagewellFileCorpus : ::testing::Test {
    testsupport::ScopedDir dir;
    ScratchRoot root{dir / "scratch"};
    AppFolders folders = AppFolders::FromLocalFiles(dir / "Documents");
    FileUtils files{folders};
    MemoryUserDefaults defaults;
    Preferences preferences{defaults, files};

    // A copy in the documents folder, so that nothing touches the corpus.
    std::string Copy(const std::string& relative) {
        fs::create_directories(folders.localFiles);
        // Only the file name is kept, so two samples of the same name from different corpus
        // folders would land on one target, the later over the earlier.
        const std::string target =
            folders.localFiles + "/" + fs::path(relative).filename().string();
        fs::copy_file(testsupport::CorpusPath(relative), target,
                      fs::copy_options::overwrite_existing);
        return target;
    }
    std::string TextFile() {
        fs::create_directories(folders.localFiles);
        const std::string target = folders.localFiles + "/notes.TXT";
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before the path is returned.
        std::ofstream(target) << "First line of plain text.\nSecond line.\n";
        return target;
    }
    std::shared_ptr<PagewellFile> Make(const std::string& path, std::string folder = {}) {
        // No engine is set, so these objects run on the real one. An empty `folder` asks for a new
        // scratch folder; a name takes up a suspended one.
        PagewellFile::Options options;
        options.recents = &preferences;
        options.folder = std::move(folder);
        return PagewellFile::initWithFile(path, options);
    }
};

TEST_F(PagewellFileCorpus, SuspendedEditsComeBackOnAnObjectMadeOnTheFolder) {
    const std::vector<std::string> paths = {Copy("crypto/inputs/plain.doc"),
                                            Copy("crypto/outputs/example.docx"), TextFile()};
    const std::string other = Copy("poi/document/PngPicture.doc");
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        auto file = Make(path);
        ASSERT_EQ(file->instanceResult(), 0u);
        ASSERT_EQ(file->openFile(nullptr), 0u);
        const std::string original = MainText(*file);
        ASSERT_EQ(Type(*file, "Edited "), 0u);
        const std::string edited = MainText(*file);
        ASSERT_EQ(edited.rfind("Edited ", 0), 0u) << edited;
        const std::string folder = file->folder();
        ASSERT_EQ(file->suspendFile(), 0u);
        // Has to be read before the object goes: the resume below needs it together with the
        // folder, and nothing else in the test keeps it.
        const pgw_file_signature signature = file->fileSignature();
        file.reset();
        ASSERT_TRUE(fs::exists(folder));

        // Another document opened and closed, then the start-up sweep: the folder stays.
        auto second = Make(other);
        ASSERT_EQ(second->openFile(nullptr), 0u);
        const std::string secondFolder = second->folder();
        EXPECT_EQ(second->closeFile(), 0u);
        EXPECT_FALSE(fs::exists(secondFolder));
        second.reset();
        // The suspended folder has no live object now, yet the sweep must not take it for an
        // abandoned one, or the edits would be lost at the next start.
        ASSERT_EQ(ScratchRemoveAbandonedFolders(), 0u);
        ASSERT_TRUE(fs::exists(folder));

        auto resumed = Make(path, folder);
        ASSERT_EQ(resumed->instanceResult(), 0u);
        EXPECT_EQ(resumed->folder(), folder);
        ASSERT_EQ(resumed->unsuspendFile(signature, nullptr), 0u);
        EXPECT_TRUE(resumed->fileOpen());
        EXPECT_EQ(MainText(*resumed), edited);
        {
            std::lock_guard<PagewellFile> guard(*resumed);
            // Checks that the undo history came through the suspend and not just the text. One
            // step takes back the whole of "Edited ".
            EXPECT_EQ(pgw_file_undo(resumed->file()), 0u);
        }
        EXPECT_EQ(MainText(*resumed), original);
        EXPECT_EQ(resumed->closeFile(), 0u);
        EXPECT_FALSE(fs::exists(folder)); // a close removes the folder
    }
    EXPECT_TRUE(FoldersUnder(dir / "scratch").empty());
}

TEST_F(PagewellFileCorpus, AFolderALiveEngineHoldsIsOpenElsewhere) {
    const std::string path = Copy("crypto/inputs/plain.doc");
    auto first = Make(path);
    ASSERT_EQ(first->openFile(nullptr), 0u);
    EXPECT_TRUE(ScratchFolderIsHeld(first->folder().c_str()));
    // Two engines working in one folder would spoil each other's files, so the second object is
    // refused while the first lives.
    auto second = Make(path, first->folder());
    EXPECT_EQ(second->instanceResult(), kErrFileAlreadyOpen);
    EXPECT_EQ(second->file(), nullptr);
    // There is no engine handle at all here, hence kErrMissingObject. A closed document with a
    // working handle answers kErrNotInitialised to a save instead.
    EXPECT_EQ(second->openFile(nullptr), kErrMissingObject);
    // Destroyed before the checks, so that a destructor which removed or released the folder would
    // be caught.
    second.reset();
    // The refused object took nothing from the holder.
    EXPECT_TRUE(fs::exists(first->folder()));
    EXPECT_TRUE(first->fileOpen());
    EXPECT_EQ(first->saveFile(), 0u);
}

TEST_F(PagewellFileCorpus, PasswordsAskedAgainUntilRight) {
    const std::string tika = Copy("poi/document/password_tika_binaryrc4.doc");
    auto file = Make(tika);
    EXPECT_EQ(file->openFile(nullptr), 0x07370302u);
    const std::string wrong = "tiki";
    // A wrong password gets the same code as a missing one. The object stays usable, so the caller
    // can ask again and retry on it without making a new one.
    EXPECT_EQ(file->openFile(&wrong), 0x07370302u);
    EXPECT_FALSE(file->fileOpen());
    const std::string right = "tika";
    ASSERT_EQ(file->openFile(&right), 0u);
    EXPECT_NE(MainText(*file).find("This is an encrypted Word 2007 File"), std::string::npos);
    EXPECT_EQ(file->closeFile(), 0u);

    auto docx = Make(Copy("crypto/inputs/ecma376standard_password.docx"));
    EXPECT_EQ(docx->openFile(nullptr), 0x07370302u);
    const std::string password = "Password1234_";
    EXPECT_EQ(docx->openFile(&password), 0u);

    // Protection the engine cannot open is not a password question.
    auto rc4 = Make(Copy("crypto/inputs/rc4cryptoapi_password.doc"));
    const ResultCode rc = rc4->openFile(&password);
    // Either code will do. What matters is that it is not 0x07370302, on which a caller would go
    // on asking for passwords in vain.
    EXPECT_TRUE(rc == 0x07370331u || rc == 0x07370338u) << std::hex << rc;
}

TEST_F(PagewellFileCorpus, OpenAndSaveAsGoToTheRecentDocuments) {
    const std::string path = Copy("crypto/inputs/plain.doc");
    // Read in binary before the document is opened, to be compared byte for byte once the edit has
    // been saved elsewhere.
    const std::string before = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    auto file = Make(path);
    ASSERT_EQ(file->openFile(nullptr), 0u);
    const PropertyValue recents = preferences.GetRecentDocumentList();
    // The list is keyed by the path relative to the app's folders, so the absolute path has to be
    // converted before the lookup.
    EXPECT_FALSE(recents.Find(files.RelativePathFromAbsolutePath(path)).IsNull());
    ASSERT_EQ(Type(*file, "More "), 0u);
    const std::string copy = folders.localFiles + "/copy.doc";
    ASSERT_EQ(file->saveFileAs(copy), 0u);
    EXPECT_EQ(file->filePath(), copy);
    EXPECT_FALSE(preferences.GetRecentDocumentList()
                     .Find(files.RelativePathFromAbsolutePath(copy))
                     .IsNull());
    // The old file is left as it was.
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    // The first object still has the copy open. The second works in a scratch folder of its own,
    // so opening the same document again is no conflict.
    auto reopened = Make(copy);
    ASSERT_EQ(reopened->openFile(nullptr), 0u);
    EXPECT_EQ(MainText(*reopened).rfind("More ", 0), 0u);
}

} // namespace test_pagewell_file
