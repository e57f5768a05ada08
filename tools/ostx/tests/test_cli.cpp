// The helpers every command uses: the option reader, the escaped form of names, the UTF-8
// check, and the checks of input and output files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "tools/ostx/cli.h"

namespace test_cli {

namespace {

using testsupport::ScopedDir;
using testsupport::WriteAll;

// Each row is parsed against the same two options, --size with a value and --1904 as a bare flag,
// so a row's result depends only on its own words.
TEST(OstxOptions, ValuesFlagsAndPositionals) {
    const struct {
        Args args;
        bool ok;
        Args positional;
        // The dash marks absence because the empty string is a value of its own: the row with
        // "--size" and "" expects Has to be true and Value to be empty.
        std::string size;  // value of --size, "-" when absent
        bool flag;         // --1904 given
        std::string error; // start of the error when !ok
    } cases[] = {
        {{"a", "--size", "3x4", "b"}, true, {"a", "b"}, "3x4", false, ""},
        {{"--size=3x4", "a"}, true, {"a"}, "3x4", false, ""},
        {{"--1904", "a", "b"}, true, {"a", "b"}, "-", true, ""},
        {{"a", "--1904", "--size", "1x1"}, true, {"a"}, "1x1", true, ""},
        // A value that looks like an option is still the value.
        {{"--size", "--1904"}, true, {}, "--1904", false, ""},
        // An empty value is a value.
        {{"--size", ""}, true, {}, "", false, ""},
        // After "--" everything is positional.
        {{"--", "--size", "x"}, true, {"--size", "x"}, "-", false, ""},
        // A lone dash and short words are positional.
        {{"-", "-x"}, true, {"-", "-x"}, "-", false, ""},
        {{"--color", "red"}, false, {}, "-", false, "unknown option --color"},
        {{"a", "--size"}, false, {}, "-", false, "--size needs a value"},
        {{"--1904=yes"}, false, {}, "-", false, "--1904 takes no value"},
        {{"--size", "1x1", "--size", "2x2"}, false, {}, "-", false, "--size is given twice"},
    };
    for (const auto& c : cases) {
        // Parse works on the list in place and leaves the positional arguments in it, so it gets a
        // copy and the row stays whole for the trace below.
        Args args = c.args;
        Options options;
        std::string error;
        const bool ok = options.Parse(args, {{"--size", true}, {"--1904", false}}, &error);
        SCOPED_TRACE(testing::PrintToString(c.args));
        ASSERT_EQ(ok, c.ok) << error;
        if (!ok) {
            // The message is compared in full. What a failed Parse leaves in the list or the
            // options is not looked at.
            EXPECT_EQ(error, c.error);
            continue;
        }
        EXPECT_EQ(args, c.positional);
        EXPECT_EQ(options.Has("--size"), c.size != "-");
        if (c.size != "-") {
            EXPECT_EQ(options.Value("--size"), c.size);
        }
        EXPECT_EQ(options.Has("--1904"), c.flag);
    }
}

// Escaping and unescaping are checked as a pair, so a name shown to the user can be typed back and
// gives the same bytes.
TEST(OstxNames, EscapedFormRoundTrips) {
    // The \x01 literal is split from CompObj because a C++ hex escape takes every hex digit that
    // follows, and C is one.
    const struct {
        std::string raw;
        // Adds the slash to the characters that are escaped: a/b stays as it is with false and
        // becomes a\x2Fb with true.
        bool slash;
        std::string shown;
    } cases[] = {
        {"\x05SummaryInformation", false, "\\x05SummaryInformation"},
        {"\x01"
         "CompObj",
         true, "\\x01CompObj"},
        {"a/b", false, "a/b"},
        {"a/b", true, "a\\x2Fb"},
        {"back\\slash", false, "back\\\\slash"},
        {"tab\there\nline\x7F", false, "tab\\x09here\\x0Aline\\x7F"},
        {std::string("nul\0x", 5), false, "nul\\x00x"},
        // Valid UTF-8 stays; bytes outside it are shown one by one.
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", false, "caf\xc3\xa9 \xf0\x9f\x98\x80"},
        {"cp437 \x82t\xe9", false, "cp437 \\x82t\\xE9"},
        {"\xed\xa0\x80", false, "\\xED\\xA0\\x80"}, // a surrogate
        {"\xc0\xaf", false, "\\xC0\\xAF"},          // overlong "/"
        {"", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeName(c.raw, c.slash), c.shown);
        std::string back, error;
        // Unescaping is not told which slash setting was used. It needs no hint, since a plain
        // slash and \x2F both give a slash.
        ASSERT_TRUE(UnescapeName(c.shown, &back, &error)) << c.shown << ": " << error;
        EXPECT_EQ(back, c.raw) << c.shown;
    }
    // Lower-case hex is taken as well.
    std::string raw, error;
    ASSERT_TRUE(UnescapeName("\\x0a\\x2f", &raw, &error));
    EXPECT_EQ(raw, "\n/");
}

// Covers the appending form, whose output must add to a line already begun.
TEST(OstxNames, EscapesAppendAfterWhatCameBefore) {
    // Runs of plain text between escapes, at either end and alone, appended to a line.
    const struct {
        std::string raw;
        bool slash;
        // In the row x/y/z, DEL, slash, the three slashes become \x2F and DEL becomes \x7F, while
        // x, y and z between them are copied unchanged.
        std::string shown;
    } cases[] = {
        {"a long run of plain printable text", true, "a long run of plain printable text"},
        {"\\\\", false, "\\\\\\\\"},
        {"\\lead", false, "\\\\lead"},
        {"trail\t", false, "trail\\x09"},
        {"x/y/z\x7F/", true, "x\\x2Fy\\x2Fz\\x7F\\x2F"},
        {"\xc3\xa9t\xc3\xa9 \\ caf\xc3\xa9", false, "\xc3\xa9t\xc3\xa9 \\\\ caf\xc3\xa9"},
        {"end \xc3", false, "end \\xC3"}, // a sequence cut short at the end
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // The prefix holds tabs, which would turn into \x09 if the function escaped the whole line
        // and not just the name it adds.
        std::string line = "Sheet1\tA1\t";
        AppendEscapedName(&line, c.raw, c.slash);
        EXPECT_EQ(line, "Sheet1\tA1\t" + c.shown) << c.shown;
        EXPECT_EQ(EscapeName(c.raw, c.slash), c.shown);
    }
}

TEST(OstxNames, BadEscapesAreRefused) {
    // A backslash must be followed by another backslash or by x and two hex digits. The last text
    // is a, b, backslash, n: the C spelling of a line feed is refused, as that character is
    // written \x0A.
    for (const char* text : {"\\", "a\\", "\\q", "\\x", "\\x1", "\\xG0", "\\x0g", "ab\\n"}) {
        std::string raw, error;
        EXPECT_FALSE(UnescapeName(text, &raw, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// The refused rows sit at the edges of the encoding: C1 BF would decode to U+007F, which fits one
// byte, E0 80 AF to U+002F, ED BF BF to the last surrogate U+DFFF, and F4 90 80 80 to U+110000,
// one past the highest code point.
TEST(OstxText, Utf8Check) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"Password1234_", true},
        {"p\xc3\xa4ss \xe2\x82\xac \xf0\x9f\x94\x91", true},
        {"\xf4\x8f\xbf\xbf", true}, // U+10FFFF
        {"\xff", false},
        {"\xc3", false},             // cut short
        {"\xc3(", false},            // bad continuation
        {"\xc1\xbf", false},         // overlong
        {"\xe0\x80\xaf", false},     // overlong
        {"\xed\xbf\xbf", false},     // surrogate
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\x80", false},             // lone continuation
        {"ok\xe9", false},           // Windows-1252, not UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

// The checks run in this process: stderr is captured by gtest.
TEST(OstxFiles, InputChecks) {
    ScopedDir dir;
    WriteAll(dir / "file", std::string("12345"));
    // Nothing ever writes to this FIFO, so a check that opened it for reading in the ordinary
    // blocking way would hang the test.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        std::string path;
        // The limit is inclusive: the five-byte file passes with 5 and is refused with 4.
        uint64_t max;
        int status;
        // The path "file/below" runs through a regular file, for which the system reports a
        // different error than for a missing name, yet both rows expect "no such file".
        const char* words;
    } cases[] = {
        {dir / "file", UINT64_MAX, 0, ""},
        {dir / "file", 5, 0, ""},
        {dir / "file", 4, 1, "larger than the 4 bytes this command reads"},
        {dir / "missing", UINT64_MAX, 1, "no such file (0x07370103)"},
        {dir / "file/below", UINT64_MAX, 1, "no such file"},
        {dir.str(), UINT64_MAX, 1, "is a folder, not a file"},
        {dir / "fifo", UINT64_MAX, 1, "is a pipe (FIFO)"},
        {"/dev/zero", UINT64_MAX, 1, "is a device"},
    };
    for (const auto& c : cases) {
        // Capture starts and ends within each row, since gtest allows one capture of stderr at a
        // time and each message has to be judged alone.
        testing::internal::CaptureStderr();
        // Starting from zero shows that the 5 expected below was stored by the check.
        uint64_t size = 0;
        const int status = CheckInputFile(c.path, &size, c.max);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.path;
        if (c.status == 0) {
            EXPECT_EQ(size, 5u);
            EXPECT_EQ(err, "");
        } else {
            // Searching backwards from position 0 can match only at the start, so this requires
            // the message to open with the program name and the path as given.
            EXPECT_EQ(err.rfind("ostx: " + c.path + ": ", 0), 0u) << err;
            EXPECT_NE(err.find(c.words), std::string::npos) << err;
        }
    }
}

TEST(OstxFiles, OutputChecks) {
    ScopedDir dir;
    WriteAll(dir / "in", std::string("data"));
    // A hard link shares the inode but not the name, so comparing path strings would miss it and
    // writing there would destroy the input.
    ASSERT_EQ(link((dir / "in").c_str(), (dir / "in-link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    const struct {
        std::string path;
        // The row "sub/" expects "not a file name" although sub is an existing folder: with the
        // trailing slash, the form of the path decides the message, not what it leads to.
        const char* words; // "" when the output is fine
    } cases[] = {
        {dir / "new.png", ""},
        {dir / "in-copy", ""},
        {dir / "in", "is the input file"},
        {dir / "in-link", "is the input file"}, // another name of the same file
        {dir.str() + "/./in", "is the input file"},
        {dir / "missing/out.png", "folder does not exist"},
        {dir / "in/out.png", "folder path runs through a file"},
        {dir / "sub", "is a folder"},
        {dir / "fifo", "is a pipe"},
        {"/dev/full", "is a device"},
        {dir / "sub/", "not a file name"},
        {geteuid() == 0 ? std::string("/proc/self/out.png") : dir / "ro/out.png",
         "folder is not writable"},
    };
    // Mode 0500 lets the owner list and enter the folder but not create files in it. Root ignores
    // these bits, so the last row uses a path under /proc/self when the test runs as root. The
    // table holds only the path, so making the folder here, before the loop, is early enough.
    ASSERT_EQ(mkdir((dir / "ro").c_str(), 0500), 0);
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        // The second argument lists the inputs the output must not overwrite. The same list serves
        // each row, so "in-copy" also shows that a merely similar name is accepted.
        const int status = CheckOutputFile(c.path, {dir / "in"});
        const std::string err = testing::internal::GetCapturedStderr();
        if (*c.words == 0) {
            // An accepted path is judged by its status alone, and stderr is printed only to
            // explain a failure.
            EXPECT_EQ(status, 0) << c.path << ": " << err;
            continue;
        }
        EXPECT_EQ(status, 1) << c.path;
        EXPECT_NE(err.find(c.words), std::string::npos) << c.path << ": " << err;
    }
    // The probe leaves nothing behind.
    EXPECT_EQ(testsupport::ListTree(dir.str()),
              (std::vector<std::string>{"fifo", "in", "in-link", "ro", "sub"}));
}

} // namespace

} // namespace test_cli
