#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/data-folder.h"
#include "testsupport/scoped-dir.h"

namespace {

namespace fs = std::filesystem;

// The data folder is found from the program's own path, as the install rules lay the tree
// out: <prefix>/bin/PROGRAM and <prefix>/share/ostrane.
TEST(DataFolder, FoundBesideTheProgramsFolderOnly) {
    testsupport::ScopedDir dir;
    fs::create_directories(dir.path() / "prefix/bin");
    fs::create_directories(dir.path() / "prefix/share/ostrane/fonts");
    fs::create_directories(dir.path() / "bare/bin");
    fs::create_directories(dir.path() / "plain/bin");
    fs::create_directories(dir.path() / "plain/share");
    std::ofstream(dir.path() / "plain/share/ostrane") << "a file, not a folder";
    const std::string installed = (dir.path() / "prefix/share/ostrane").string();

    struct Case {
        std::string program;
        std::string folder;
    } cases[] = {
        {dir / "prefix/bin/ostx", installed},
        // A path with dots or doubled separators gives the same folder, written plainly.
        {dir / "prefix/bin/../bin//ostrane", installed},
        // A build tree's program: no share/ostrane beside it.
        {dir / "bare/bin/ostx", ""},
        // A file in the folder's place is no data folder.
        {dir / "plain/bin/ostx", ""},
        {"", ""},
        {"ostx", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(DataFolderBeside(c.program), c.folder);
    }
}

// The test program runs from the build tree: it reads the folders the build recorded.
TEST(DataFolder, BuildTreeProgramUsesTheBuiltPaths) {
    ASSERT_EQ(InstalledDataFolder(), "");
    EXPECT_EQ(DataPath("fonts/fonts.conf", "/src/platform/fonts/fonts.conf"),
              "/src/platform/fonts/fonts.conf");
    EXPECT_EQ(DataPath("fonts", nullptr), "");
}

} // namespace
