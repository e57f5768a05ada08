#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/freespace.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace {

using namespace testsupport;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0xFFFF;
    return st.st_mode & 07777;
}

// Sets (or unsets, with nullopt) an environment variable for one scope.
class EnvScope {
public:
    EnvScope(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvScope() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class RootScope {
public:
    explicit RootScope(const std::string& root) { ScratchSetRoot(root.c_str()); }
    ~RootScope() { ScratchSetRoot(nullptr); }
};

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------------------------------------

TEST(ScratchRoot, DefaultFollowsTheCacheFolder) {
    struct Case {
        std::optional<std::string> xdg, home;
        std::string expected;
    } cases[] = {
        {"/x/cache", "/home/u", "/x/cache/ostrane"},
        {std::nullopt, "/home/u", "/home/u/.cache/ostrane"},
        {"", "/home/u", "/home/u/.cache/ostrane"},
        {"relative/cache", "/home/u", "/home/u/.cache/ostrane"}, // only absolute paths count
    };
    for (const Case& c : cases) {
        EnvScope xdg("XDG_CACHE_HOME", c.xdg);
        EnvScope home("HOME", c.home);
        EXPECT_EQ(ScratchGetRoot(), c.expected);
    }
    EnvScope xdg("XDG_CACHE_HOME", "/x/cache");
    {
        RootScope root("/elsewhere/root/");
        EXPECT_EQ(ScratchGetRoot(), "/elsewhere/root");
    }
    EXPECT_EQ(ScratchGetRoot(), "/x/cache/ostrane"); // cleared: the default again
}

TEST(ScratchFolder, CreatedPrivateAndReused) {
    ScopedDir dir;
    RootScope root(dir / "deep/er/root");
    std::string path;
    ASSERT_EQ(ScratchCreateFolder("doc-1", &path), 0u);
    EXPECT_EQ(path, dir / "deep/er/root/doc-1");
    EXPECT_EQ(ModeOf(path), 0700u);
    EXPECT_EQ(ModeOf(dir / "deep/er/root"), 0700u);
    EXPECT_EQ(ModeOf(dir / "deep"), 0700u);

    // A suspended document's folder is found again with its files.
    WriteAll(path + "/WdDoc.zuv", {1, 2, 3});
    ::chmod(path.c_str(), 0755);
    std::string again;
    ASSERT_EQ(ScratchCreateFolder("doc-1", &again), 0u);
    EXPECT_EQ(again, path);
    EXPECT_EQ(ReadAll(path + "/WdDoc.zuv"), (Bytes{1, 2, 3}));
    EXPECT_EQ(ModeOf(path), 0700u);

    std::string a, b;
    ASSERT_EQ(ScratchCreateUniqueFolder("doc-", &a), 0u);
    ASSERT_EQ(ScratchCreateUniqueFolder("doc-", &b), 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(ModeOf(a), 0700u);
    EXPECT_EQ(fs::path(a).parent_path().string(), dir / "deep/er/root");
}

TEST(ScratchFolder, RefusesBadNamesAndForeignEntries) {
    ScopedDir dir;
    RootScope root(dir.str());
    std::string path;
    for (const char* name : {static_cast<const char*>(nullptr), "", ".", "..", "a/b", "/abs"}) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(ScratchCreateFolder(name, &path), kErrBadArgument);
    }
    EXPECT_EQ(ScratchCreateFolder("ok", nullptr), kErrBadArgument);

    WriteAll(dir / "plain", {1});
    EXPECT_EQ(ScratchCreateFolder("plain", &path), kErrFileCannotCreate);
    fs::create_directory(dir / "target");
    fs::create_directory_symlink(dir / "target", dir / "linked");
    EXPECT_EQ(ScratchCreateFolder("linked", &path), kErrFileCannotCreate);
}

TEST(ScratchFolder, RemovedWithItsFilesButNotThroughLinks) {
    ScopedDir dir;
    RootScope root(dir / "root");
    std::string path;
    ASSERT_EQ(ScratchCreateFolder("doc", &path), 0u);
    WriteAll(path + "/Table.zuv", {1});
    fs::create_directory(path + "/sub");
    WriteAll(path + "/sub/GChange.zuv", {2});
    fs::create_directory(dir / "outside");
    WriteAll(dir / "outside/precious", {3});
    fs::create_directory_symlink(dir / "outside", path + "/link");

    EXPECT_EQ(ScratchRemoveFolder(path.c_str()), 0u);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(ReadAll(dir / "outside/precious"), Bytes{3});
    EXPECT_EQ(ScratchRemoveFolder(path.c_str()), 0u); // already gone
    EXPECT_EQ(ScratchRemoveFolder("/"), kErrBadArgument);
    EXPECT_EQ(ScratchRemoveFolder(""), kErrBadArgument);
    EXPECT_EQ(ScratchRemoveFolder((dir / "outside/precious").c_str()), kErrBadArgument);
}

TEST(ScratchTemp, ProcessFolderAndFilesArePrivate) {
    std::string folder, again;
    ASSERT_EQ(ScratchGetProcessTempFolder(&folder), 0u);
    ASSERT_EQ(ScratchGetProcessTempFolder(&again), 0u);
    EXPECT_EQ(folder, again);
    EXPECT_EQ(ModeOf(folder), 0700u);
    std::string a, b;
    ASSERT_EQ(ScratchMakeTempFile("$BM", &a), 0u);
    ASSERT_EQ(ScratchMakeTempFile("$BM", &b), 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(ModeOf(a), 0600u);
    EXPECT_EQ(fs::path(a).parent_path().string(), folder);
    EXPECT_EQ(ScratchMakeTempFile("a/b", &a), kErrBadArgument);
    fs::remove(a);
    fs::remove(b);
}

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------

TEST(FreeSpace, AsksTheFolder) {
    ScopedDir dir;
    DFolderFreeSpaceChecker checker(dir.str());
    bool enough = false;
    EXPECT_EQ(checker.IsEnoughSpace(0, &enough), 0u);
    EXPECT_TRUE(enough);
    EXPECT_EQ(checker.IsEnoughSpace(1, nullptr), kErrBadArgument);

    DFolderFreeSpaceChecker missing(dir / "no/such/folder");
    enough = true;
    EXPECT_EQ(missing.IsEnoughSpace(1, &enough), kErrFileNative);
    EXPECT_FALSE(enough);
}

} // namespace
