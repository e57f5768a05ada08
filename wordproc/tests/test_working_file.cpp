// Working and change files: names, folder, modes, create/open/close/truncate, bad files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "store-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"

namespace test_working_file {

using storetest::FakePlatformExtender;

namespace {

// Returns only the permission bits. A function with a return value cannot use ASSERT, so a failed
// stat is recorded and the zeroed struct gives mode 0.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(WorkingFile, JoinsPrefixAndName) {
    const std::string fits(53, 'n');
    const std::string tooLong(54, 'n');
    struct Case {
        const char* prefix;
        const char* name;
        ResultCode rc;
        const char* joined;
    };
    // A null in the last column stands for plain prefix plus name, since the long names are built
    // at run time. A slash is refused in either part, and so are an empty result and a bare "..".
    const Case cases[] = {
        {"1", "GChange.zuv", 0, "1GChange.zuv"},
        {"2147483646", "RSelChange.zuv", 0, "2147483646RSelChange.zuv"},
        // 63 characters fit the 64-byte buffer, 64 do not.
        {"1234567890", fits.c_str(), 0, nullptr},
        {"1234567890", tooLong.c_str(), kErrWorkingFileName, ""},
        {"1", "../escape.zuv", kErrWorkingFileName, ""},
        {"1/", "x.zuv", kErrWorkingFileName, ""},
        {"", "..", kErrWorkingFileName, ""},
        {"", "", kErrWorkingFileName, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + "|" + c.name);
        // Each refused join has to leave an empty string here, so a caller that overlooks the code
        // does not get a partial name.
        char out[kWorkingFileNameSize];
        EXPECT_EQ(JoinWorkingFileName(out, c.prefix, c.name), c.rc);
        const std::string expected = c.joined ? c.joined : std::string(c.prefix) + c.name;
        EXPECT_EQ(std::string(out), expected);
    }
}

TEST(WorkingFile, CreateOpenPlacesFilesInTheExtendersFolderWithPrivateModes) {
    FakePlatformExtender extender;
    VFile created;
    ASSERT_EQ(CreateWorkingFile(&extender, &created, kTableFileName, "77"), 0u);
    const std::string path = extender.PathOf("77Table.zuv");
    EXPECT_STREQ(created.GetPath(), path.c_str());
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ModeOf(extender.Folder()), 0700u);

    VFile opened;
    // The create flag is clear, so this has to find the file that CreateWorkingFile made above.
    ASSERT_EQ(OpenWorkingFile(&extender, &opened, kTableFileName, "77", false), 0u);
    EXPECT_EQ(opened.GetOpenMode(), VFile::kReadWrite);
    ASSERT_EQ(opened.Write(3, "abc"), 0u);
    ASSERT_EQ(CloseWorkingFile(&extender, &opened, false), 0u);
    // Read through the path after closing, which shows that the bytes reached the file itself.
    EXPECT_EQ(testsupport::ReadAll<std::string>(path), "abc");

    VFile fresh;
    ASSERT_EQ(OpenWorkingFile(&extender, &fresh, kGenericChangeFileName, "77", true), 0u);
    EXPECT_EQ(fresh.GetOpenMode(), VFile::kReadWrite);
    EXPECT_EQ(ModeOf(extender.PathOf("77GChange.zuv")), 0600u);
    ASSERT_EQ(CloseWorkingFile(&extender, &fresh, false), 0u);
    EXPECT_EQ(extender.Files(), (std::vector<std::string>{"77GChange.zuv", "77Table.zuv"}));
}

TEST(WorkingFile, MissingFileIsNoFailureButOtherOpenFailuresAre) {
    FakePlatformExtender extender;
    VFile missing;
    // Success does not mean that a file is open. A caller has to ask Exists or look at the open
    // mode, as the lines below do.
    ASSERT_EQ(OpenWorkingFile(&extender, &missing, kSavedStateFileName, "5", false), 0u);
    // Starts as true, so the check fails if the call leaves the value untouched.
    bool exists = true;
    ASSERT_EQ(missing.Exists(&exists), 0u);
    EXPECT_FALSE(exists);
    EXPECT_EQ(missing.GetOpenMode(), VFile::kClosed);
    // Closing a file that was never created does nothing.
    EXPECT_EQ(CloseWorkingFile(&extender, &missing, true), 0u);
    EXPECT_TRUE(extender.Files().empty());

    // A name taken by a folder is damage, not absence.
    std::filesystem::create_directories(extender.PathOf("5PTChange.zuv"));
    VFile blocked;
    EXPECT_NE(OpenWorkingFile(&extender, &blocked, kPieceTableChangeFileName, "5", false), 0u);

    // The platform's failure is handed up unchanged, and a bad name never reaches it.
    extender.failInit = 0x07371A02;
    VFile refused;
    EXPECT_EQ(OpenWorkingFile(&extender, &refused, kDataFileName, "5", true), 0x07371A02u);
    EXPECT_EQ(CreateWorkingFile(&extender, &refused, kDataFileName, "5"), 0x07371A02u);
    // The platform is still set to fail. The name's own error code and the unchanged call count
    // together show that the name is checked before the platform is asked.
    const unsigned calls = extender.initCalls;
    EXPECT_EQ(CreateWorkingFile(&extender, &refused, "../Data.zuv", "5"), kErrWorkingFileName);
    EXPECT_EQ(extender.initCalls, calls);
}

TEST(WorkingFile, CloseWithDeleteEmptiesOrDestroysByPlatform) {
    for (bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "reusing platform" : "deleting platform");
        FakePlatformExtender extender(reuse);
        // Deleting has to work for a file that is still open and for one the caller has already
        // closed.
        for (bool open : {true, false}) {
            VFile file;
            ASSERT_EQ(OpenWorkingFile(&extender, &file, kSelectionChangeFileName, "9", true), 0u);
            ASSERT_EQ(file.Write(4, "data"), 0u);
            if (!open) {
                ASSERT_EQ(file.Close(), 0u);
            }
            ASSERT_EQ(CloseWorkingFile(&extender, &file, true), 0u);
            EXPECT_EQ(file.GetOpenMode(), VFile::kClosed);
            const std::string path = extender.PathOf("9SelChange.zuv");
            // A reusing platform keeps the name in the folder but must leave no content behind; a
            // deleting one removes the file entirely.
            if (reuse) {
                EXPECT_TRUE(std::filesystem::exists(path));
                EXPECT_EQ(std::filesystem::file_size(path), 0u);
            } else {
                EXPECT_FALSE(std::filesystem::exists(path));
            }
        }
    }
}

TEST(WorkingFile, TruncateCutsAtThePosition) {
    FakePlatformExtender extender;
    struct Case {
        unsigned position;
        unsigned size;
    };
    // Position 10 is the end of the ten bytes, so nothing is cut there; 0 empties the file.
    const Case cases[] = {{10, 10}, {9, 9}, {0, 0}, {4, 4}};
    for (const Case& c : cases) {
        VFile file;
        // All rounds use the same name, so from the second on the file of the round before already
        // exists. The ten bytes written next give each round the same start.
        ASSERT_EQ(OpenWorkingFile(&extender, &file, "T.zuv", "3", true), 0u);
        ASSERT_EQ(file.Write(10, "0123456789"), 0u);
        ASSERT_EQ(file.Seek(c.position), 0u);
        ASSERT_EQ(TruncateFile(&file), 0u);
        unsigned size = 0;
        // The size is checked through the open file here and again on disk after closing, so both
        // views have to agree.
        ASSERT_EQ(file.GetFileSize(&size), 0u);
        EXPECT_EQ(size, c.size);
        ASSERT_EQ(CloseWorkingFile(&extender, &file, false), 0u);
        EXPECT_EQ(std::filesystem::file_size(extender.PathOf("3T.zuv")), c.size);
    }
    // A null file is accepted and reported as success.
    EXPECT_EQ(TruncateFile(nullptr), 0u);
}

TEST(WorkingFileCorpus, WorkingCopiesOfACorpusDocument) {
    FakePlatformExtender extender;
    const std::string doc = testsupport::CorpusPath("poi/document/simple.doc");
    ASSERT_TRUE(std::filesystem::exists(doc)) << doc;
    ASSERT_EQ(storetest::MakeWorkingCopies(doc, &extender, "42"), 0u);
    const std::string wd = testsupport::ReadAll<std::string>(extender.PathOf("42WdDoc.zuv"));
    // Stops the test before the two bytes below are indexed if the copy is too short.
    ASSERT_GT(wd.size(), 0x200u);
    // The FIB's wIdent of a Word 97 and later document.
    EXPECT_EQ(uint8_t(wd[0]) | uint8_t(wd[1]) << 8, 0xA5EC);
    EXPECT_GT(std::filesystem::file_size(extender.PathOf("42Table.zuv")), 0u);
    for (const std::string& name : extender.Files())
        EXPECT_EQ(ModeOf(extender.PathOf(name)), 0600u) << name;

    // A damaged or missing document gives a result code.
    testsupport::ScopedDir dir;
    testsupport::WriteAll(dir / "bad.doc", std::string(1024, 'x'));
    // The failing calls use prefixes of their own, apart from the copies made under 42. The first
    // document exists but is 1024 equal bytes and no compound file; the second does not exist.
    EXPECT_NE(storetest::MakeWorkingCopies(dir / "bad.doc", &extender, "43"), 0u);
    EXPECT_NE(storetest::MakeWorkingCopies(dir / "none.doc", &extender, "44"), 0u);
}

} // namespace

} // namespace test_working_file
