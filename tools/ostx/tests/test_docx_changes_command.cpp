// ostx docx changes: the listing of a part's change file and of the byte-offset cache's file,
// and what a damaged file gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ostx/commands.h"
#include "core/byte-order.h"
#include "core/vfile.h"
#include "testsupport/scoped-dir.h"

namespace {

// Both file formats are built by hand from these four-byte little-endian fields, so offsets in the
// expected listings can be counted from the bytes.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    put_le32(v, s.data());
    return s;
}

struct Listing {
    int status;
    std::string out;
};

// Writes the bytes under the given name in a scratch folder, runs the command on that path and
// returns its status with what it printed. Empty bytes skip the write and leave an empty file.
Listing ListChanges(const std::string& name, const std::string& bytes) {
    testsupport::ScopedDir dir;
    const std::string path = dir / name;
    VFile f;
    EXPECT_EQ(f.Init(path.c_str()), 0u);
    EXPECT_EQ(f.Create(), 0u);
    EXPECT_EQ(f.Open(VFile::kReadWrite), 0u);
    if (!bytes.empty())
        EXPECT_EQ(f.Write(unsigned(bytes.size()), bytes.data()), 0u);
    // Closed first, since the command opens the file again by its path.
    EXPECT_EQ(f.Close(), 0u);
    Args args = {path};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = RunDocxChanges(args);
    std::fflush(stdout);
    Listing l{status, testing::internal::GetCapturedStdout()};
    (void)testing::internal::GetCapturedStderr();
    return l;
}

// The file starts with the offset of the current change, and each record carries the offsets of
// the next and the previous one, 0 for none. The first record is 31 bytes long and starts at 4, so
// the second starts at 35. The tab in the removed text counts as one byte but is listed as \x09.
TEST(DocxChangesCommand, ListsPartRecordsAndByteCacheBlocks) {
    // Two changes of a main part: "ab" inserted at 100, then "x\ty" removed at 10.
    const std::string first = Le32(0x424D4C43) + Le32(1) + Le32(35) + Le32(0) + "I" + Le32(100) +
                              Le32(2) + "ab" + Le32(0x454E4443);
    const std::string second = Le32(0x424D4C43) + Le32(2) + Le32(0) + Le32(4) + "D" + Le32(10) +
                               Le32(3) + "x\ty" + Le32(0x454E4443);
    const Listing part = ListChanges("77xmlMainDocPart.zuv", Le32(35) + first + second);
    EXPECT_EQ(part.status, 0);
    EXPECT_EQ(part.out, "current\t35\n"
                        "change\t1\t4\t35\t0\n"
                        "\tI\t100\t2\tab\n"
                        "change\t2\t35\t0\t4\n"
                        "\tD\t10\t3\tx\\x09y\n");

    // Each entry has its kind byte at both ends, 2 for an update and 3 for a shift, and the block
    // repeats its two header fields after the entries. The -10 is stored as its unsigned bit
    // pattern and must be listed signed.
    const std::string entries = std::string(1, '\2') + Le32(1) + Le32(1995) + Le32(1995) + '\2' +
                                '\3' + Le32(2) + Le32(3) + Le32(2000) + Le32(uint32_t(-10)) + '\3';
    const std::string block = Le32(4) + Le32(2) + entries + Le32(4) + Le32(2);
    const Listing cache = ListChanges("77xmlByteCache.zuv", block);
    EXPECT_EQ(cache.status, 0);
    EXPECT_EQ(cache.out, "block\t0\t4\t2\n"
                         "\tupdate\t1\t1995\t1995\n"
                         "\tshift\t2\t3\t2000\t-10\n");
}

// Headers read before the damage are still listed, but the damaged entry is not, and the status is
// 1.
TEST(DocxChangesCommand, DamagedFilesShowWhatCouldBeReadAndFail) {
    struct Case {
        const char* name;
        std::string file;
        std::string out;
    };
    const std::string head = Le32(4) + Le32(0x424D4C43) + Le32(1) + Le32(0) + Le32(0);
    const std::vector<Case> cases = {
        {"xmlMainDocPart.zuv", head + "I" + Le32(0) + Le32(5000) + "ab",
         "current\t4\nchange\t1\t4\t0\t0\n"},
        {"xmlMainDocPart.zuv", head + "Q" + Le32(0) + Le32(0) + Le32(0x454E4443),
         "current\t4\nchange\t1\t4\t0\t0\n"},
        {"xmlMainDocPart.zuv", Le32(4) + "junk", "current\t4\n"},
        {"xmlByteCache.zuv", Le32(1) + Le32(0x7FFE7FFE) + std::string(1, '\2'),
         "block\t0\t1\t2147385342\n"},
        {"xmlByteCache.zuv", Le32(1) + Le32(1) + std::string(1, '\7') + Le32(0),
         "block\t0\t1\t1\n"},
    };
    for (const Case& c : cases) {
        // Names repeat among the cases, but the file sizes all differ, so the size tells which one
        // failed.
        SCOPED_TRACE(c.file.size());
        const Listing l = ListChanges(c.name, c.file);
        EXPECT_EQ(l.status, 1);
        EXPECT_EQ(l.out, c.out);
    }
}

} // namespace
