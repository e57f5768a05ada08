// Paths a desktop names, made plain and resolved beneath its folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sync/desktop/desktop-folder.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_desktop_folder {

namespace {

namespace fs = std::filesystem;
using testsupport::ListTree;
using testsupport::ReadAll;
using testsupport::ScopedDir;
using testsupport::WriteAll;

// Slashes at the start, at the end or doubled leave no part behind, so "/a//b/" becomes "a/b" and
// "/" becomes the empty path. Only a part that is exactly "." or ".." is refused, and it is
// refused, not resolved; ".hidden" and "..." are ordinary names. The last row gives its length, 3,
// so that the NUL reaches the function.
TEST(DesktopPath, NormaliseCollapsesEmptyPartsAndRefusesDots) {
    struct Case {
        std::string in;
        bool ok;
        const char* plain;
    } cases[] = {
        {"a/b.doc", true, "a/b.doc"},
        {"/a//b/", true, "a/b"},
        {"/", true, ""},
        {"", true, ""},
        {"a/.hidden", true, "a/.hidden"},
        {"...", true, "..."},
        {"a b/c:d", true, "a b/c:d"},
        {"../x", false, ""},
        {"a/../../x", false, ""},
        {"/..", false, ""},
        {"./a", false, ""},
        {"a/.", false, ""},
        {"..", false, ""},
        {std::string("a\0b", 3), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // Starts as junk so that a success has to overwrite it, even when the plain path is empty.
        // What a refusal leaves here is not checked.
        std::string plain = "junk";
        EXPECT_EQ(NormaliseDesktopPath(c.in, &plain), c.ok);
        if (c.ok)
            EXPECT_EQ(plain, c.plain);
    }
}

class DesktopFolderTest : public ::testing::Test {
protected:
    // Must stay first: desk and outside are built from it, and folder is destroyed before it.
    ScopedDir dir;
    std::string desk = dir / "desk";
    std::string outside = dir / "outside";
    DesktopFolder folder;

    void SetUp() override {
        fs::create_directories(desk + "/In/Deep");
        fs::create_directories(outside);
        WriteAll<std::string>(desk + "/In/Deep/f.txt", "inside");
        WriteAll<std::string>(outside + "/secret.txt", "secret");
        ASSERT_EQ(::symlink(outside.c_str(), (desk + "/abs").c_str()), 0);
        // A relative target counts from the folder that holds the link, so this one leaves desk by
        // climbing, without naming an absolute path.
        ASSERT_EQ(::symlink("../outside", (desk + "/rel").c_str()), 0);
        // The one link that stays inside; it shows that links are followed as long as they do not
        // lead out.
        ASSERT_EQ(::symlink("In/Deep", (desk + "/short").c_str()), 0);
        ASSERT_TRUE(folder.Open(desk));
    }
};

TEST_F(DesktopFolderTest, LinksStayInsideOrAreRefused) {
    struct Case {
        const char* path;
        int err; // 0: opens
    } cases[] = {
        {"In/Deep/f.txt", 0},    {"short/f.txt", 0},       {"abs/secret.txt", EXDEV},
        {"rel/secret.txt", EXDEV}, {"abs", EXDEV},          {"In/missing", ENOENT},
        {"In/Deep/f.txt/x", ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const int fd = folder.OpenBeneath(c.path, O_RDONLY);
        if (c.err == 0) {
            EXPECT_GE(fd, 0);
        } else {
            EXPECT_EQ(fd, -1);
            // EXDEV in the table stands for whatever errno IsEscape accepts; the other errors must
            // match exactly.
            EXPECT_TRUE(c.err == EXDEV ? DesktopFolder::IsEscape(errno) : errno == c.err)
                << errno;
        }
        // Outside both branches, so a descriptor that opens against expectation is closed too.
        if (fd >= 0)
            ::close(fd);
    }
}

TEST_F(DesktopFolderTest, MakeRemoveAndStatNeverFollowALinkOut) {
    EXPECT_EQ(folder.MakeFolders("New/A/B"), 0);
    EXPECT_TRUE(fs::is_directory(desk + "/New/A/B"));
    EXPECT_EQ(folder.MakeFolders("New/A/B"), 0); // already there
    EXPECT_EQ(folder.MakeFolders("abs/made"), -1);
    EXPECT_FALSE(fs::exists(outside + "/made"));

    struct stat st {};
    // The last part of a path is not followed, so a link that leads out can still be examined. The
    // next call has to pass through the same link and fails.
    ASSERT_EQ(folder.StatBeneath("abs", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)); // the link itself
    EXPECT_EQ(folder.StatBeneath("abs/secret.txt", &st), -1);

    // Removing a folder that holds a link removes the link, not what it names.
    ASSERT_EQ(::symlink(outside.c_str(), (desk + "/In/Deep/back").c_str()), 0);
    // Removal is recursive: In still holds Deep, f.txt and the new link. The checks on outside
    // below show that it did not go through that link.
    EXPECT_EQ(folder.RemoveBeneath("In"), 0);
    EXPECT_FALSE(fs::exists(desk + "/In"));
    EXPECT_EQ(folder.RemoveBeneath("abs"), 0);
    EXPECT_EQ(ReadAll<std::string>(outside + "/secret.txt"), "secret");
    // Compares the whole listing, so an entry added outside would fail as well as one removed.
    EXPECT_EQ(ListTree(outside), std::vector<std::string>{"secret.txt"});
}

} // namespace

} // namespace test_desktop_folder
