// The strace log reader that counts a file's openings: every spelling of the file's path counts,
// other files (one whose name only begins like it among them) and other calls do not.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/file-opens.h"
#include "testsupport/scoped-dir.h"

namespace file_opens_test {

// Feeds hand-written strace text to OpensOfFile and OpenedPath and checks their answers, so no
// strace has to run. The first test makes real files in a temporary folder and builds a log naming
// them, then counts the openings of each file separately. The second gives OpenedPath single lines
// and checks both its result and the path it hands back.
TEST(FileOpensLog, CountsEveryOpeningOfTheFileByAnySpelling) {
    testsupport::ScopedDir dir;
    // The folder has to exist first, because an ofstream creates a file but not its parent
    // folders.
    std::filesystem::create_directories(dir / "sub");
    const std::string doc = dir / "a.doc";
    std::ofstream(doc) << "x";
    std::ofstream(dir / "a.docx") << "y";
    const std::string other = dir / "sub/a.doc"; // the same name, another file
    std::ofstream(other) << "z";
    const std::string log =
        "12 openat(AT_FDCWD, \"" + doc + "\", O_RDONLY|O_CLOEXEC) = 3\n" +
        "12 openat(AT_FDCWD, \"" + dir.str() + "/a.docx\", O_RDONLY) = 4\n" +
        "13 openat(AT_FDCWD, \"" + dir.str() + "/sub/../a.doc\", O_RDWR) = 5\n" +
        "13 openat(AT_FDCWD, \"" + dir.str() + "//a.doc\", O_RDONLY) = -1 EACCES (Permission)\n" +
        "13 openat(AT_FDCWD, \"" + other + "\", O_RDONLY) = 6\n" + "13 newfstatat(AT_FDCWD, \"" +
        doc + "\", {st_mode=S_IFREG|0644, ...}, 0) = 0\n" + "14 openat(AT_FDCWD, \"" + dir.str() +
        "/missing/a.doc\", O_RDONLY) = -1 ENOENT\n";
    // The three are the plain path, the one through sub/.. and the one with a doubled slash. The
    // last counts although it failed with EACCES, so attempts count, not just successes. The
    // newfstatat line and the a.doc under the absent folder add nothing.
    EXPECT_EQ(testsupport::OpensOfFile(log, doc), 3);
    EXPECT_EQ(testsupport::OpensOfFile(log, dir / "a.docx"), 1);
    EXPECT_EQ(testsupport::OpensOfFile(log, other), 1);
}

TEST(FileOpensLog, ReadsQuotedPathsWithTheirEscapes) {
    // A path with octal escapes (\303\251) is refused, while one that strace cut short, marked by
    // dots after the closing quote, is read as far as it goes. Without a closing quote there is no
    // path.
    const struct {
        const char* line;
        bool read;
        const char* path;
    } cases[] = {
        {"1 openat(AT_FDCWD, \"/d/x\\\"y\", O_RDONLY) = 3", true, "/d/x\"y"},
        {"1 openat(AT_FDCWD, \"/d/back\\\\slash\", O_RDONLY) = 3", true, "/d/back\\slash"},
        {"1 openat(AT_FDCWD, \"/d/\\303\\251\", O_RDONLY) = 3", false, ""},
        {"1 openat(AT_FDCWD, \"/d/cut\"..., O_RDONLY) = 3", true, "/d/cut"},
        {"1 openat(AT_FDCWD, \"/d/never-clos", false, ""},
        {"1 stat(\"/d/x\", {...}) = 0", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string path;
        EXPECT_EQ(testsupport::OpenedPath(c.line, &path), c.read);
        if (c.read)
            EXPECT_EQ(path, c.path);
    }
}

} // namespace file_opens_test
