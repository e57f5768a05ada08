// Handed-over files: the framing of path messages on the local socket, what is refused, and
// the copy into the temporary folder under a free name.
#include "appbase/hand-over.h"
#include "core/vfile.h"
#include "testsupport/scoped-dir.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace hand_over_test {

namespace fs = std::filesystem;

// Puts the length in front as four bytes, highest first, so Frame(5, body) starts with 00 00 00
// 05. The length is not checked against the body, which lets the tests announce more bytes than
// they send.
std::string Frame(uint32_t length, const std::string& body) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((length >> shift) & 0xFF);
    return out + body;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(HandOverMessage, PathsComeOutWhateverTheChunking) {
    const std::vector<std::string> paths = {"/a.png", "/home/u/R&D report (1).docx",
                                            "/t/\xC3\xA9t\xC3\xA9.txt",
                                            "/" + std::string(kHandOverMaxPathBytes - 1, 'x')};
    std::string stream;
    for (const std::string& p : paths)
        stream += EncodeHandOverMessage(p);
    // A chunk of 1 splits every length prefix and every two-byte é, 3 puts the cuts at shifting
    // places, and stream.size() delivers all four messages in one Feed.
    for (const size_t chunk : {size_t{1}, size_t{3}, size_t{4096}, stream.size()}) {
        SCOPED_TRACE(chunk);
        HandOverMessageReader reader;
        std::vector<std::string> got;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            reader.Feed(stream.data() + at, std::min(chunk, stream.size() - at));
            std::string path;
            // One Feed may complete several messages, so the reader is drained before the next
            // chunk. The loop also ends on a refusal, which would then show as missing paths.
            while (reader.Next(&path) == HandOverMessageReader::Status::kPath)
                got.push_back(path);
        }
        EXPECT_EQ(got, paths);
        // kNeedMore here shows that no half message is left over and that nothing was refused. The
        // output pointer may be null.
        EXPECT_EQ(reader.Next(nullptr), HandOverMessageReader::Status::kNeedMore);
    }
}

TEST(HandOverMessage, BadMessagesAreRefusedForGood) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The two oversized cases carry only 10 and 2 bytes of body, so the refusal has to come from
    // the prefix alone, without waiting for the rest. The NUL case passes its length of 5
    // explicitly, because a plain literal would end at the NUL and leave a body of 2 bytes.
    const Case cases[] = {
        {"zero length", Frame(0, "")},
        {"over the bound", Frame(kHandOverMaxPathBytes + 1, std::string(10, 'a'))},
        {"huge length", Frame(0xFFFFFFFF, "/a")},
        {"NUL inside", Frame(5, std::string("/a\0bc", 5))},
        {"invalid UTF-8", Frame(4, "/a\xFF\xFE")},
        {"truncated UTF-8", Frame(3, "/a\xC3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandOverMessageReader reader;
        reader.Feed(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(reader.Next(nullptr), HandOverMessageReader::Status::kRefused);
        // A good message after a bad one is not read.
        const std::string good = EncodeHandOverMessage("/b.png");
        reader.Feed(good.data(), good.size());
        EXPECT_EQ(reader.Next(nullptr), HandOverMessageReader::Status::kRefused);
    }
    // The encoder returns an empty string for a path that the reader would refuse by its length,
    // so nothing goes out on the socket.
    EXPECT_TRUE(EncodeHandOverMessage("").empty());
    EXPECT_TRUE(EncodeHandOverMessage(std::string(kHandOverMaxPathBytes + 1, 'a')).empty());
}

TEST(HandOverMessage, ConnectionCarriesABoundedNumberOfPaths) {
    HandOverMessageReader reader;
    const std::string one = EncodeHandOverMessage("/a");
    size_t taken = 0;
    // The loop runs kHandOverMaxPaths + 1 times. The last message is well formed too, and is
    // refused only because of its position.
    for (size_t i = 0; i <= kHandOverMaxPaths; ++i) {
        reader.Feed(one.data(), one.size());
        if (reader.Next(nullptr) == HandOverMessageReader::Status::kPath)
            ++taken;
    }
    EXPECT_EQ(taken, kHandOverMaxPaths);
    EXPECT_TRUE(reader.Refused());
    // A peer that sends without the reader taking anything is cut off, not buffered.
    HandOverMessageReader flooded;
    // The prefix announces the largest allowed body, so the length itself is acceptable. Ten feeds
    // of 1004 bytes follow without a call to Next, so the refusal has to arise in Feed.
    const std::string partial = Frame(kHandOverMaxPathBytes, std::string(1000, 'a'));
    for (int i = 0; i < 10; ++i)
        flooded.Feed(partial.data(), partial.size());
    EXPECT_TRUE(flooded.Refused());
}

TEST(HandOverFile, OnlyAbsoluteRegularFilesAreTaken) {
    testsupport::ScopedDir dir;
    std::ofstream(dir / "a.png") << "x";
    fs::create_directories(dir / "folder");
    // Opening a FIFO for reading normally blocks until a writer appears, so a check that simply
    // opened the path could hang here.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "a.png", dir / "link.png");
    EXPECT_EQ(CheckHandedOverFile(dir / "a.png"), kResultOk);
    EXPECT_EQ(CheckHandedOverFile(dir / "link.png"), kResultOk);
    // A relative or empty path is a bad argument. An absolute path that is missing or leads to
    // something other than a regular file gives kErrFileCannotOpen instead.
    EXPECT_EQ(CheckHandedOverFile("a.png"), kErrBadArgument);
    EXPECT_EQ(CheckHandedOverFile(""), kErrBadArgument);
    EXPECT_EQ(CheckHandedOverFile(dir / "folder"), kErrFileCannotOpen);
    EXPECT_EQ(CheckHandedOverFile(dir / "fifo"), kErrFileCannotOpen);
    EXPECT_EQ(CheckHandedOverFile(dir / "missing"), kErrFileCannotOpen);
    EXPECT_EQ(CheckHandedOverFile("/dev/null"), kErrFileCannotOpen);
}

TEST(HandOverFile, CopyTakesTheNextFreeNameAndLeavesTheSource) {
    testsupport::ScopedDir dir;
    // The inner dot shows that the number goes before the last extension only: "Report.final
    // (1).docx".
    const std::string source = dir / "in/Report.final.docx";
    fs::create_directories(dir / "in");
    std::ofstream(source) << "mine";
    const std::string temp = dir / "hidden/Temp"; // made on the way
    std::string target;
    ASSERT_EQ(CopyHandedOverFile(source, temp, &target), kResultOk);
    EXPECT_EQ(target, temp + "/Report.final.docx");
    ASSERT_EQ(CopyHandedOverFile(source, temp, &target), kResultOk);
    EXPECT_EQ(target, temp + "/Report.final (1).docx");
    // This name is taken by a file that no copy made, so the next free number must come from
    // looking into the folder. Counting earlier copies would give (2) and overwrite it.
    std::ofstream(temp + "/Report.final (2).docx") << "someone else's";
    ASSERT_EQ(CopyHandedOverFile(source, temp, &target), kResultOk);
    EXPECT_EQ(target, temp + "/Report.final (3).docx");
    EXPECT_EQ(ReadAll(target), "mine");
    EXPECT_EQ(ReadAll(temp + "/Report.final (2).docx"), "someone else's");
    EXPECT_EQ(ReadAll(source), "mine");
    // A name without an extension is numbered at its end.
    std::ofstream(dir / "in/README") << "r";
    ASSERT_EQ(CopyHandedOverFile(dir / "in/README", temp, &target), kResultOk);
    ASSERT_EQ(CopyHandedOverFile(dir / "in/README", temp, &target), kResultOk);
    EXPECT_EQ(target, temp + "/README (1)");
    // A folder in the way of the temporary folder fails, leaving nothing.
    std::ofstream(dir / "blocked") << "file";
    // "blocked" is a regular file, so no folder can be created below it. Any error code will do
    // here.
    EXPECT_NE(CopyHandedOverFile(source, dir / "blocked/Temp", &target), kResultOk);
}

} // namespace hand_over_test
