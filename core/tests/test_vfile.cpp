/*
 * Runs VFile against real files in a scratch directory and checks its result codes, its position
 * and size, and the bytes that end up on disk. The parameterised tests repeat the same edits with
 * windows of 0, 16, 64 and 4096 bytes, starting from OpenWith; the later ones set up their own
 * files. Expected bytes come from Iota or from a plain byte vector edited alongside, and are often
 * compared twice: through the object with Contents, then with ReadAll after Close. Failures come
 * from FaultyIo and small overrides of it, installed process-wide by an IoScope or for one object
 * by UseIo. The listing test at the end calls the native layer directly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/vfile.h"
#include "core/vstring.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace test_vfile {

namespace {

using namespace testsupport;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The test data: a byte pattern that depends only on the index, so a byte that lands at the wrong
// offset shows up in a comparison.
Bytes Iota(size_t n) {
    Bytes b(n);
    // The factor 7 alone would repeat after 256 bytes; the i / 251 term shifts later stretches.
    // Byte 0 is 0, while byte 256 is 1792 + 1, which is 1 modulo 256, so a slip by a whole 256
    // bytes is noticed too.
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + i / 251);
    return b;
}

// Reads the whole file through the VFile and puts the position back.
Bytes Contents(VFile& f) {
    // EXPECT is used throughout because the function returns a value, and gtest's ASSERT macros
    // work only in functions returning void.
    unsigned size = 0, pos = 0;
    EXPECT_EQ(f.GetFileSize(&size), 0u);
    EXPECT_EQ(f.Tell(&pos), 0u);
    Bytes b(size);
    unsigned got = 0;
    EXPECT_EQ(f.Seek(0u), 0u);
    // An empty file skips the read; got then keeps its 0 and still matches size below.
    if (size > 0) {
        EXPECT_EQ(f.Read(size, b.data(), &got), 0u);
    }
    EXPECT_EQ(got, size);
    EXPECT_EQ(f.Seek(pos), 0u);
    return b;
}

// ---------------------------------------------------------------------------------------------
// The documented edits and boundaries, each run unbuffered and with windows smaller and larger
// than the data.

class VFileWindow : public ::testing::TestWithParam<unsigned> {
protected:
    // path is built from dir, so dir has to stay declared before it. Members are destroyed in
    // reverse order, which also keeps the directory until path is gone.
    ScopedDir dir;
    std::string path = dir / "f.bin";

    // Writes data to disk first and only then opens it, so f starts with a known file, position 0
    // and a window of GetParam() bytes. The window is set before Open here; other tests set it on
    // an open file, and both orders have to work.
    void OpenWith(VFile& f, const Bytes& data, VFile::OpenMode mode = VFile::kReadWrite) {
        WriteAll(path, data);
        ASSERT_EQ(f.Init(path.c_str()), 0u);
        ASSERT_EQ(f.SetBufferSize(GetParam()), 0u);
        ASSERT_EQ(f.Open(mode), 0u);
    }
};

// One row of the edit table: seek to position in a file holding initial, run edit, then compare
// the bytes and where the position ends up.
struct EditCase {
    const char* name;
    Bytes initial;
    unsigned position;
    std::function<ResultCode(VFile&)> edit;
    Bytes expected;
    unsigned expectedPosition;
};

// Runs each row on a fresh file and object, so no row depends on what the one before it left
// behind.
TEST_P(VFileWindow, EditsInTheMiddle) {
    const uint8_t five[] = {'A', 'B', 'C', 'D', 'E'};
    const uint8_t ab[] = {'a', 'b'};
    const uint8_t xyz[] = {'x', 'y', 'z'};
    const Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Insert, InsertOver and Write leave the position after the new bytes: 5 bytes inserted at 3
    // end at 8, and 2 bytes over 3 old ones at 1 end at 3. Remove and MoveData leave it alone.
    // "move +3 overlapping" takes bytes 2 to 5 to offsets 5 to 8, so the old 2, 3, 4 stay where
    // they were. A move from 8 by 4 lands at 12, and offsets 10 and 11 become zeros.
    const std::vector<EditCase> table = {
        {"insert 5 at 3",
         ten,
         3,
         [&](VFile& f) { return f.Insert(five, 5); },
         {0, 1, 2, 'A', 'B', 'C', 'D', 'E', 3, 4, 5, 6, 7, 8, 9},
         8},
        {"insert at end",
         ten,
         10,
         [&](VFile& f) { return f.Insert(ab, 2); },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 'a', 'b'},
         12},
        {"remove 4 at 2", ten, 2, [](VFile& f) { return f.Remove(4); }, {0, 1, 6, 7, 8, 9}, 2},
        {"remove to end", ten, 7, [](VFile& f) { return f.Remove(3); }, {0, 1, 2, 3, 4, 5, 6}, 7},
        {"insert-over shrinks",
         {0, 1, 2, 3, 4, 5, 6},
         1,
         [&](VFile& f) { return f.InsertOver(3, ab, 2); },
         {0, 'a', 'b', 4, 5, 6},
         3},
        {"insert-over grows",
         {0, 1, 2, 3},
         0,
         [&](VFile& f) { return f.InsertOver(1, xyz, 3); },
         {'x', 'y', 'z', 1, 2, 3},
         3},
        {"insert-over same size",
         {0, 1, 2, 3},
         2,
         [&](VFile& f) { return f.InsertOver(2, ab, 2); },
         {0, 1, 'a', 'b'},
         4},
        {"move +3 overlapping",
         ten,
         2,
         [](VFile& f) { return f.MoveData(3, 4); },
         {0, 1, 2, 3, 4, 2, 3, 4, 5, 9},
         2},
        {"move -2 overlapping",
         ten,
         4,
         [](VFile& f) { return f.MoveData(-2, 4); },
         {0, 1, 4, 5, 6, 7, 6, 7, 8, 9},
         4},
        {"move past the end grows",
         ten,
         8,
         [](VFile& f) { return f.MoveData(4, kVFileToEnd); },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 8, 9},
         8},
        {"seek 10 past the end",
         {1, 2, 3},
         0,
         [](VFile& f) { return f.Seek(VFile::kFromEnd, 10); },
         {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         13},
        {"shrink below position",
         ten,
         8,
         [](VFile& f) { return f.SetFileSize(5); },
         {0, 1, 2, 3, 4},
         5},
        {"write across the end",
         ten,
         8,
         [&](VFile& f) { return f.Write(3, xyz); },
         {0, 1, 2, 3, 4, 5, 6, 7, 'x', 'y', 'z'},
         11},
    };
    for (const EditCase& c : table) {
        SCOPED_TRACE(c.name);
        VFile f;
        OpenWith(f, c.initial);
        ASSERT_EQ(f.Seek(c.position), 0u);
        ASSERT_EQ(c.edit(f), 0u);
        // Position and size are taken before Contents, which seeks about in the file itself.
        unsigned pos = 0, size = 0;
        EXPECT_EQ(f.Tell(&pos), 0u);
        EXPECT_EQ(f.GetFileSize(&size), 0u);
        EXPECT_EQ(pos, c.expectedPosition);
        EXPECT_EQ(size, c.expected.size());
        EXPECT_EQ(Contents(f), c.expected);
        // A window may still hold changed bytes, so the disk is compared only after Close has
        // written them out.
        ASSERT_EQ(f.Close(), 0u);
        EXPECT_EQ(ReadAll(path), c.expected);
    }
}

// One row of the refusal table: op runs at position in a file of size Iota bytes and must return
// expected.
struct FailCase {
    const char* name;
    unsigned size;
    unsigned position;
    std::function<ResultCode(VFile&)> op;
    ResultCode expected;
};

// A refused call must leave position, content and the file on disk as they were, so the arguments
// have to be checked before anything is moved or written.
TEST_P(VFileWindow, RefusedEditsChangeNothing) {
    uint8_t data[8] = {};
    // The huge counts catch sums done in 32 bits. Removing 0xFFFFFFFF at position 5 would wrap to
    // 4, which looks like a place inside the file; inserting 0xFFFFFFF8 into 10 bytes would wrap
    // to a size of 2. They also exceed the 8 bytes of data by far, so refusal must come before
    // data is read. INT_MIN is there because its negation does not fit an int.
    const std::vector<FailCase> table = {
        {"remove past the end", 10, 8, [](VFile& f) { return f.Remove(3); }, kErrFileEnd},
        {"remove count wraps", 10, 5, [](VFile& f) { return f.Remove(0xFFFFFFFFu); }, kErrFileEnd},
        {"insert-over past the end", 10, 8, [&](VFile& f) { return f.InsertOver(3, data, 1); },
         kErrFileEnd},
        {"insert-over old count wraps", 10, 8,
         [&](VFile& f) { return f.InsertOver(0xFFFFFFFFu, data, 1); }, kErrFileEnd},
        {"move source past the end", 10, 4, [](VFile& f) { return f.MoveData(1, 7); }, kErrFileEnd},
        {"move target before 0", 10, 4, [](VFile& f) { return f.MoveData(-5, 2); }, kErrFileEnd},
        {"move count wraps", 10, 4, [](VFile& f) { return f.MoveData(INT_MAX, 0xFFFFFFF0u); },
         kErrFileEnd},
        {"seek before 0", 10, 4, [](VFile& f) { return f.Seek(VFile::kFromCurrent, -5); },
         kErrFileEnd},
        {"seek by INT_MIN", 10, 4, [](VFile& f) { return f.Seek(VFile::kFromCurrent, INT_MIN); },
         kErrFileEnd},
        {"bad seek mode", 10, 4, [](VFile& f) { return f.Seek(VFile::SeekMode(3), 0); },
         kErrFileBadSeekMode},
        {"write count wraps", 10, 4, [&](VFile& f) { return f.Write(0xFFFFFFFFu, data); },
         kErrBadArgument},
        {"insert count wraps", 10, 4, [&](VFile& f) { return f.Insert(data, 0xFFFFFFF8u); },
         kErrBadArgument},
        {"null data", 10, 4, [](VFile& f) { return f.Write(4, nullptr); }, kErrMissingObject},
    };
    for (const FailCase& c : table) {
        SCOPED_TRACE(c.name);
        VFile f;
        const Bytes initial = Iota(c.size);
        OpenWith(f, initial);
        ASSERT_EQ(f.Seek(c.position), 0u);
        // EXPECT rather than ASSERT, so a wrong code does not stop the checks that nothing
        // changed.
        EXPECT_EQ(c.op(f), c.expected);
        unsigned pos = 0;
        EXPECT_EQ(f.Tell(&pos), 0u);
        EXPECT_EQ(pos, c.position);
        EXPECT_EQ(Contents(f), initial);
        ASSERT_EQ(f.Close(), 0u);
        EXPECT_EQ(ReadAll(path), initial);
    }
}

// A short read is both an error code and a delivery: 100 bytes asked for at 270 of 300 give
// kErrFileEnd together with 30 valid bytes, and the position moves by those 30.
TEST_P(VFileWindow, ReadPastTheEndDeliversWhatIsThere) {
    VFile f;
    const Bytes data = Iota(300);
    OpenWith(f, data, VFile::kRead);
    ASSERT_EQ(f.Seek(270u), 0u);
    Bytes buf(100);
    unsigned got = 0;
    EXPECT_EQ(f.Read(100, buf.data(), &got), kErrFileEnd);
    EXPECT_EQ(got, 30u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 30, data.begin() + 270));
    unsigned pos = 0;
    EXPECT_EQ(f.Tell(&pos), 0u);
    EXPECT_EQ(pos, 300u);
    // At the end itself nothing is left. got still holds 30 from the read before, so the call must
    // set it to 0 and not merely leave it alone.
    EXPECT_EQ(f.Read(1, buf.data(), &got), kErrFileEnd);
    EXPECT_EQ(got, 0u);
}

TEST_P(VFileWindow, ReadOnlyFileRefusesGrowthAndWrites) {
    VFile f;
    OpenWith(f, Iota(20), VFile::kRead);
    ASSERT_EQ(f.Seek(5u), 0u);
    // On a writable file this seek would grow the file to 30 bytes; a read-only one has to refuse
    // it and keep the position at 5.
    EXPECT_EQ(f.Seek(VFile::kFromEnd, 10), kErrFileEnd);
    unsigned pos = 0;
    EXPECT_EQ(f.Tell(&pos), 0u);
    EXPECT_EQ(pos, 5u);
    const uint8_t b = 1;
    EXPECT_EQ(f.Write(1, &b), kErrFileReadOnly);
    EXPECT_EQ(f.SetFileSize(3), kErrFileReadOnly);
    EXPECT_EQ(f.Insert(&b, 1), kErrFileReadOnly);
    EXPECT_EQ(f.Remove(1), kErrFileReadOnly);
    ASSERT_EQ(f.Close(), 0u);
    // The content is compared on disk after Close, so a refused write that still sat in a window
    // would be caught here.
    EXPECT_EQ(ReadAll(path), Iota(20));
}

// Writes 1 + 2 + 4 + 8 = 15 bytes and checks them both by reading typed values back and as raw
// bytes on disk. The raw comparison is what pins the byte order; reading back alone would also
// pass with the order reversed on both sides.
TEST_P(VFileWindow, TypedValuesAreLittleEndian) {
    VFile f;
    OpenWith(f, {});
    ASSERT_EQ(f.WriteUInt8(0xA1), 0u);
    ASSERT_EQ(f.WriteInt16(-2), 0u);
    ASSERT_EQ(f.WriteUInt32(0x01020304u), 0u);
    ASSERT_EQ(f.WriteUInt64(0x1122334455667788ull), 0u);
    ASSERT_EQ(f.Seek(0u), 0u);
    uint8_t u8 = 0;
    int16_t i16 = 0;
    uint32_t u32 = 0;
    EXPECT_EQ(f.ReadUInt8(&u8), 0u);
    EXPECT_EQ(f.ReadInt16(&i16), 0u);
    EXPECT_EQ(f.ReadUInt32(&u32), 0u);
    EXPECT_EQ(u8, 0xA1);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(u32, 0x01020304u);
    // One byte before the end, at offset 14, so a four-byte read cannot be filled.
    ASSERT_EQ(f.Seek(VFile::kFromEnd, -1), 0u);
    EXPECT_EQ(f.ReadUInt32(&u32), kErrFileEnd); // one byte short: the value is left alone
    EXPECT_EQ(u32, 0x01020304u);
    ASSERT_EQ(f.Close(), 0u);
    // -2 as a 16-bit value is 0xFFFE and is stored as FE FF. The 64-bit value is checked only
    // here, since it is not read back above.
    EXPECT_EQ(ReadAll(path), (Bytes{0xA1, 0xFE, 0xFF, 4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44,
                                    0x33, 0x22, 0x11}));
}

// 10,000 random edits against a plain byte vector.
TEST_P(VFileWindow, RandomEditsMatchAModel) {
    VFile f;
    OpenWith(f, Iota(500));
    // model and pos mirror the file. Each case applies the same edit to both sides and keeps pos
    // at or below model.size(), which the unsigned differences size - pos below depend on.
    Bytes model = Iota(500);
    unsigned pos = 0;
    // The seed is fixed, so a failing step number can be reached again with the same build.
    std::mt19937 rng(20240611u);
    // Both ends are included: pick(0, 8) can give any of the nine cases.
    auto pick = [&](unsigned lo, unsigned hi) {
        return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
    };
    auto randomBytes = [&](unsigned n) {
        Bytes b(n);
        for (auto& x : b)
            x = uint8_t(rng());
        return b;
    };
    for (int step = 1; step <= 10000; ++step) {
        // The size before this step's edit. The cases use it to choose arguments that the call
        // must accept.
        const unsigned size = unsigned(model.size());
        switch (pick(0, 8)) {
        case 0: { // insert
            Bytes b = randomBytes(pick(1, 150));
            ASSERT_EQ(f.Insert(b.data(), unsigned(b.size())), 0u) << step;
            model.insert(model.begin() + pos, b.begin(), b.end());
            pos += unsigned(b.size());
            break;
        }
        case 1: { // remove
            // n stops at the bytes left after pos, so Remove never has a reason to refuse. A count
            // of 0 occurs too and must succeed.
            unsigned n = pick(0, std::min(200u, size - pos));
            ASSERT_EQ(f.Remove(n), 0u) << step;
            model.erase(model.begin() + pos, model.begin() + pos + n);
            break;
        }
        case 2: { // insert over
            // Either side may be 0: no old bytes makes this a plain insertion, no new bytes a
            // plain removal. An empty vector's data() may be null, so a null pointer with a count
            // of 0 has to be accepted.
            unsigned old = pick(0, std::min(100u, size - pos));
            Bytes b = randomBytes(pick(0, 100));
            ASSERT_EQ(f.InsertOver(old, b.data(), unsigned(b.size())), 0u) << step;
            model.erase(model.begin() + pos, model.begin() + pos + old);
            model.insert(model.begin() + pos, b.begin(), b.end());
            pos += unsigned(b.size());
            break;
        }
        case 3: { // move
            unsigned count = pick(0, std::min(300u, size - pos));
            // The lowest distance is -min(pos, 150), so the target never starts before 0. With pos
            // 40 the range is -40 to 260, with pos 500 it is -150 to 150. Positive distances may
            // reach past the end and grow the file.
            int distance = int(pick(0, 300)) - int(std::min(pos, 150u));
            ASSERT_EQ(f.MoveData(distance, count), 0u) << step;
            // A move of nothing, or by nothing, changes nothing. Without this test an empty move
            // at the end of the file would still lengthen the model.
            if (distance != 0 && count != 0) {
                // The bytes are copied aside first: source and target may overlap, and the resize
                // below may reallocate the model.
                Bytes moved(model.begin() + pos, model.begin() + pos + count);
                size_t to = size_t(int64_t(pos) + distance);
                if (to + count > model.size())
                    model.resize(to + count, 0);
                std::copy(moved.begin(), moved.end(), model.begin() + to);
            }
            break;
        }
        case 4: { // overwrite
            Bytes b = randomBytes(pick(1, 120));
            ASSERT_EQ(f.Write(unsigned(b.size()), b.data()), 0u) << step;
            // A write that runs past the end lengthens the file; the part before the old end is
            // overwritten in place.
            if (pos + b.size() > model.size())
                model.resize(pos + b.size());
            std::copy(b.begin(), b.end(), model.begin() + pos);
            pos += unsigned(b.size());
            break;
        }
        // Two of the nine values lead to a seek, so the edits are spread over the file more often
        // than one case would do.
        case 5:
        case 6: { // seek, now and then past the end
            // On every tenth step the target may lie up to 40 bytes past the end. On this writable
            // file such a seek grows it with zeros, and the model follows.
            unsigned to = pick(0, size + (step % 10 == 0 ? 40 : 0));
            ASSERT_EQ(f.Seek(to), 0u) << step;
            if (to > model.size())
                model.resize(to, 0);
            pos = to;
            break;
        }
        case 7: { // read
            unsigned n = pick(0, 200);
            Bytes b(n);
            unsigned got = 0;
            ResultCode rc = f.Read(n, b.data(), &got);
            // What is really there from pos on. The result is kErrFileEnd only when more was asked
            // for; a read of 0 bytes at the very end succeeds.
            unsigned expected = std::min(n, size - pos);
            ASSERT_EQ(rc, n > expected ? kErrFileEnd : 0u) << step;
            ASSERT_EQ(got, expected) << step;
            ASSERT_TRUE(std::equal(b.begin(), b.begin() + got, model.begin() + pos)) << step;
            pos += got;
            break;
        }
        case 8: { // keep the file from growing without bound
            // Does nothing up to 6000 bytes. Above that it cuts to between 1000 and 3000, and a
            // position beyond the cut falls back to the new end.
            if (size > 6000) {
                unsigned to = pick(1000, 3000);
                ASSERT_EQ(f.SetFileSize(to), 0u) << step;
                model.resize(to);
                pos = std::min(pos, to);
            }
            break;
        }
        }
        // The position is compared after each step, the content only every 250 steps. Contents
        // reads the whole file, and long runs without it let the window go through states that a
        // full read in between could disturb.
        unsigned at = 0;
        EXPECT_EQ(f.Tell(&at), 0u);
        ASSERT_EQ(at, pos) << step;
        if (step % 250 == 0) {
            unsigned fileSize = 0;
            EXPECT_EQ(f.GetFileSize(&fileSize), 0u);
            ASSERT_EQ(fileSize, model.size()) << step;
            ASSERT_EQ(Contents(f), model) << step;
        }
    }
    // The last edits may still be in the window, so the final comparison with the disk needs Close
    // first.
    ASSERT_EQ(f.Close(), 0u);
    EXPECT_EQ(ReadAll(path), model);
}

// The write fails at different calls depending on the window: at Write itself without one, at the
// flush when 4096 bytes can hold all 100.
TEST_P(VFileWindow, FullDiskIsReported) {
    FaultyIo io;
    // Writes through this layer fail from the first one on; with no errno chosen, the failure is a
    // full disk.
    io.failWritesAfter = 0;
    // Declared before f, so the layer is still installed when f is destroyed.
    IoScope scope(&io);
    VFile f;
    OpenWith(f, Iota(10));
    const Bytes data = Iota(100);
    ResultCode rc = f.Write(100, data.data());
    if (rc == 0) // a window took the data: the failure shows when it goes to disk
        rc = f.FlushBuffer();
    EXPECT_EQ(rc, kErrFileDiskFull);
    (void)f.Close(); // may meet the failure again; the bytes are what counts
    EXPECT_EQ(ReadAll(path), Iota(10));
}

// An error other than a full disk must not be reported as one. Here Close is the call that pushes
// out a window that took the data, where the test above uses FlushBuffer.
TEST_P(VFileWindow, OtherWriteFailuresAreNative) {
    FaultyIo io;
    io.failWritesAfter = 0;
    io.writeErrno = EIO;
    IoScope scope(&io);
    VFile f;
    OpenWith(f, Iota(10));
    const Bytes data = Iota(100);
    ResultCode rc = f.Write(100, data.data());
    if (rc == 0)
        rc = f.Close();
    EXPECT_EQ(rc, kErrFileNative);
}

// A window of 0 means unbuffered. The generator names the runs w0, w16 and so on; without it gtest
// would number them 0 to 3 and a failure would not show the window size.
INSTANTIATE_TEST_SUITE_P(Windows, VFileWindow, ::testing::Values(0u, 16u, 64u, 4096u),
                         [](const auto& info) { return "w" + std::to_string(info.param); });

// ---------------------------------------------------------------------------------------------

class VFileTest : public ::testing::Test {
protected:
    ScopedDir dir;
};

// Meets the failure from the kernel itself: on Linux each write to /dev/full fails with ENOSPC. No
// window is set, so the Write call has to report it.
TEST_F(VFileTest, DevFullIsAFullDisk) {
    ASSERT_EQ(::access("/dev/full", W_OK), 0) << "no writable /dev/full";
    VFile f;
    ASSERT_EQ(f.Init("/dev/full"), 0u);
    ASSERT_EQ(f.Open(VFile::kReadWrite), 0u);
    const Bytes data = Iota(10);
    EXPECT_EQ(f.Write(10, data.data()), kErrFileDiskFull);
    (void)f.Close(); // the write above already reported the full disk
}

// ReadFrom and WriteTo mixed with the stream's own calls, with and without a window: each step
// sees every byte written before it, whichever call wrote it (a write by position after a stdio
// read must not leave the stream's read-ahead stale), and the size and position follow.
TEST_F(VFileTest, TransfersByPositionAndByStreamSeeEachOther) {
    // The same steps with the stream's own buffering and with VFile's window, since either can
    // hold bytes that the file on disk does not have yet or no longer has.
    for (const unsigned window : {0u, 4096u}) {
        SCOPED_TRACE(window);
        const std::string path = dir / ("mixed" + std::to_string(window) + ".bin");
        Bytes model = Iota(10000);
        WriteAll(path, model);
        VFile f;
        ASSERT_EQ(f.Init(path.c_str()), 0u);
        ASSERT_EQ(f.Open(VFile::kReadWrite), 0u);
        if (window)
            ASSERT_EQ(f.SetBufferSize(window), 0u);
        Bytes back(64);
        // Set by each transfer by position to the number of bytes it moved.
        unsigned done = 0;
        // The stream reads ahead of these bytes; the write by position goes under it.
        ASSERT_EQ(f.Seek(100u), 0u);
        ASSERT_EQ(f.Read(8, back.data()), 0u);
        // The five bytes go to 120 to 124, just beyond the 100 to 107 read above, where the
        // read-ahead has very likely been already. Reading 116 to 131 afterwards must show them.
        const uint8_t patch[5] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
        ASSERT_EQ(f.WriteTo(120, 5, patch, &done), 0u);
        EXPECT_EQ(done, 5u);
        std::copy(patch, patch + 5, model.begin() + 120);
        ASSERT_EQ(f.Seek(116u), 0u);
        ASSERT_EQ(f.Read(16, back.data()), 0u);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + 16),
                  Bytes(model.begin() + 116, model.begin() + 132));
        // A stream write is seen by a read by position.
        ASSERT_EQ(f.Seek(3000u), 0u);
        ASSERT_EQ(f.Write(5, patch), 0u);
        std::copy(patch, patch + 5, model.begin() + 3000);
        // Covers 2998 to 3006, so the five bytes written at 3000 are seen with old bytes on both
        // sides.
        ASSERT_EQ(f.ReadFrom(2998, 9, back.data(), &done), 0u);
        EXPECT_EQ(done, 9u);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + 9),
                  Bytes(model.begin() + 2998, model.begin() + 3007));
        unsigned pos = 0;
        // ReadFrom moves the stream's position to the end of what it read: 2998 + 9 = 3007, not
        // the 3005 that the Write left.
        ASSERT_EQ(f.Tell(&pos), 0u);
        EXPECT_EQ(pos, 3007u);
        // Appending by position grows the size the stream calls go by.
        ASSERT_EQ(f.WriteTo(10000, 5, patch, &done), 0u);
        model.insert(model.end(), patch, patch + 5);
        unsigned size = 0;
        ASSERT_EQ(f.GetFileSize(&size), 0u);
        EXPECT_EQ(size, 10005u);
        ASSERT_EQ(f.Seek(VFile::kFromEnd, -5), 0u);
        ASSERT_EQ(f.Read(5, back.data()), 0u);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + 5), Bytes(patch, patch + 5));
        // Past the end: a read delivers what there is, a write leaves zeros between.
        EXPECT_EQ(f.ReadFrom(10000, 10, back.data(), &done), kErrFileEnd);
        EXPECT_EQ(done, 5u);
        // The file ends at 10005, so offsets 10005 to 10009 have to read as zeros and the size
        // becomes 10012.
        ASSERT_EQ(f.WriteTo(10010, 2, patch, &done), 0u);
        model.resize(10010, 0);
        model.insert(model.end(), patch, patch + 2);
        ASSERT_EQ(f.Close(), 0u);
        EXPECT_EQ(ReadAll(path), model);
    }
}

// Transfers by position: a write past the end grows the file with zeros between, a read past
// the end delivers what there is with kErrFileEnd, and the native layer's failures come through
// as for the stream's calls (a full disk, another error, a failed read).
TEST_F(VFileTest, PositionalTransfers) {
    const std::string path = dir / "at.bin";
    VFile f;
    ASSERT_EQ(f.Init(path.c_str()), 0u);
    // CreateExclusive leaves the file open for reading and writing, so no Open is needed.
    ASSERT_EQ(f.CreateExclusive(), 0u);
    const Bytes data = Iota(300);
    unsigned done = 0;
    // The file is empty, so writing 300 bytes at 100 gives 400 bytes, the first 100 of them zeros.
    // The second write then fills 0 to 9.
    ASSERT_EQ(f.WriteAt(100, 300, data.data(), &done), 0u);
    EXPECT_EQ(done, 300u);
    ASSERT_EQ(f.WriteAt(0, 10, data.data() + 50, &done), 0u);
    Bytes want(400, 0);
    std::copy(data.begin(), data.end(), want.begin() + 100);
    std::copy(data.begin() + 50, data.begin() + 60, want.begin());
    // Compared on disk while f is still open: writes by position are expected to be there without
    // a flush.
    EXPECT_EQ(ReadAll(path), want);
    Bytes back(50, 0xEE);
    // Only 20 of the 50 bytes exist between 380 and the end at 400.
    EXPECT_EQ(f.ReadAt(380, 50, back.data(), &done), kErrFileEnd);
    EXPECT_EQ(done, 20u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 20), Bytes(want.begin() + 380, want.end()));
    // Straddles the edge at 100: five zeros from the gap, then the first five bytes of data.
    ASSERT_EQ(f.ReadAt(95, 10, back.data(), &done), 0u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 10), Bytes(want.begin() + 95, want.begin() + 105));

    // One injected failure: the errno, whether it strikes a read or a write, and the code the
    // caller must get. ENOSPC and EDQUOT both count as a full disk.
    struct Fault {
        int writeErrno;
        bool read;
        ResultCode want;
    };
    for (const Fault& fault :
         {Fault{ENOSPC, false, kErrFileDiskFull}, Fault{EDQUOT, false, kErrFileDiskFull},
          Fault{EIO, false, kErrFileNative}, Fault{EIO, true, kErrFileNative}}) {
        FaultyIo io;
        io.writeErrno = fault.writeErrno;
        // The first native call fails, which is the transfer itself because f is already open.
        io.failAt = 1;
        f.UseIo(&io);
        ResultCode rc =
            fault.read ? f.ReadAt(0, 10, back.data(), &done) : f.WriteAt(0, 10, data.data(), &done);
        EXPECT_EQ(rc, fault.want) << fault.writeErrno << " " << fault.read;
        // done still holds a count from an earlier transfer, so the failing call has to set it to
        // 0.
        EXPECT_EQ(done, 0u);
        // Shows that the failure really was injected and the code did not come from somewhere
        // else.
        EXPECT_TRUE(io.injected);
        // io lives only for this turn of the loop, so it is taken off f before it is destroyed.
        f.UseIo(nullptr);
    }
    // None of the failed writes may have left a byte behind.
    EXPECT_EQ(ReadAll(path), want);
    (void)f.Destroy();
}

// A reader opened on another file's descriptor opens nothing, and its reads and the other
// file's, interleaved in any order, each see the bytes at their own positions; it keeps reading
// the file it was opened on after that file is closed and another is renamed over its name.
TEST_F(VFileTest, SharedReaderReadsByPositionBesideTheFileItSharesWith) {
    // Without a window the file reads through its stream's buffer, with one through its own.
    for (const auto& [fileWindow, window] : {std::pair{0u, 0u}, {0u, 512u}, {4096u, 0u}}) {
        SCOPED_TRACE(std::to_string(fileWindow) + " " + std::to_string(window));
        const std::string path = dir / "shared.bin";
        const Bytes model = Iota(20000);
        WriteAll(path, model);
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), 0u);
        ASSERT_EQ(file.Open(VFile::kRead), 0u);
        ASSERT_EQ(file.SetBufferSize(fileWindow), 0u);
        // Installed after file is open, so opens counts only what the reader does.
        OpenCountingIo io;
        IoScope scope(&io);
        VFile reader;
        ASSERT_EQ(reader.OpenShared(file), 0u);
        EXPECT_EQ(io.opens, 0);
        // A reader that is already open refuses a second OpenShared, even on the same file.
        EXPECT_EQ(reader.OpenShared(file), kErrFileAlreadyOpen);
        ASSERT_EQ(reader.SetBufferSize(window), 0u);
        EXPECT_STREQ(reader.GetPath(), path.c_str());
        EXPECT_EQ(reader.GetOpenMode(), VFile::kRead);
        unsigned size = 0;
        ASSERT_EQ(reader.GetFileSize(&size), 0u);
        EXPECT_EQ(size, model.size());

        std::mt19937 rng(7);
        // Each object has its own expected position. The two share one open file underneath, so a
        // read that relied on the system's shared offset would return bytes from the other one's
        // place.
        unsigned filePos = 0, readerPos = 0;
        ASSERT_EQ(file.Seek(0u), 0u);
        for (int step = 0; step < 400; ++step) {
            const bool byReader = rng() % 2 == 0;
            VFile& f = byReader ? reader : file;
            unsigned& pos = byReader ? readerPos : filePos;
            // About one step in four seeks first; the others carry on from the object's last
            // position, which must have survived the reads of the other object.
            if (rng() % 4 == 0) {
                pos = unsigned(rng() % model.size());
                ASSERT_EQ(f.Seek(pos), 0u);
            }
            // Half the reads take up to 40 bytes and can be met from a buffer, the others up to
            // 3000, which is more than the reader's window of 512.
            const unsigned most = rng() % 2 == 0 ? 40 : 3000;
            // Cut at the end of the data, so the read always succeeds. At the very end want is 0,
            // and a read of nothing must return 0 as well.
            const unsigned want =
                std::min<unsigned>(1 + rng() % most, unsigned(model.size()) - pos);
            Bytes got(want);
            unsigned n = 0;
            ASSERT_EQ(f.Read(want, got.data(), &n), 0u) << step;
            ASSERT_EQ(n, want);
            ASSERT_EQ(got, Bytes(model.begin() + pos, model.begin() + pos + want)) << step;
            pos += want;
        }
        EXPECT_EQ(reader.Write(1, "x"), kErrFileReadOnly);

        // The file goes, and a save renames a new file over the name: the reader reads on.
        ASSERT_EQ(file.Close(), 0u);
        // The reader's own state is what refuses here: it is still open although file no longer
        // is.
        EXPECT_EQ(reader.OpenShared(file), kErrFileAlreadyOpen);
        WriteAll(path + ".new", Iota(30));
        // The rename replaces the name only. The old content stays readable as long as the reader
        // holds its descriptor.
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
        Bytes back(16);
        unsigned n = 0;
        // Ten bytes remain from 19990 to the end at 20000. The new file under the name has only 30
        // bytes, so these can come only from the old one.
        ASSERT_EQ(reader.ReadFrom(19990, 16, back.data(), &n), kErrFileEnd);
        EXPECT_EQ(n, 10u);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + 10),
                  Bytes(model.begin() + 19990, model.end()));
        ASSERT_EQ(reader.Close(), 0u);
        EXPECT_EQ(io.opens, 0);
    }
}

TEST_F(VFileTest, SharedReaderNeedsAnOpenFile) {
    const std::string path = dir / "closed.bin";
    WriteAll(path, Iota(10));
    VFile file, reader;
    ASSERT_EQ(file.Init(path.c_str()), 0u);
    // file has a path but is not open, so there is no descriptor to share.
    EXPECT_EQ(reader.OpenShared(file), kErrNotInitialised);
    EXPECT_EQ(reader.GetOpenMode(), VFile::kClosed);
    ASSERT_EQ(file.Open(VFile::kRead), 0u);
    // Sharing with itself is refused because the object is already open.
    EXPECT_EQ(file.OpenShared(file), kErrFileAlreadyOpen);
    // A failed duplicate is reported and leaves the reader closed.
    FaultyIo io;
    // The first native call after this point fails. failedOp below confirms that this call was the
    // duplication of the descriptor and nothing before it.
    io.failAt = 1;
    IoScope scope(&io);
    EXPECT_NE(reader.OpenShared(file), 0u);
    EXPECT_EQ(io.failedOp, "dup");
    EXPECT_EQ(reader.GetOpenMode(), VFile::kClosed);
}

// Checks that a forward move copies the last chunk first. Starting at the front, the first 60000
// bytes would land on 10 to 60009 and destroy 60000 to 60009 before they were read.
TEST_F(VFileTest, MoveInChunksFromTheEnd) {
    const std::string path = dir / "big.bin";
    const Bytes data = Iota(150000);
    WriteAll(path, data);
    FaultyIo io;
    IoScope scope(&io);
    VFile f;
    ASSERT_EQ(f.Init(path.c_str()), 0u);
    ASSERT_EQ(f.Open(VFile::kReadWrite), 0u);
    // Drops whatever was read while opening, so the list holds only the move's own reads.
    io.readSizes.clear();
    ASSERT_EQ(f.MoveData(10, 150000), 0u);
    // 150000 bytes go in pieces of at most 60000. The sizes show the chunking; the bytes compared
    // at the end show that the order was right.
    EXPECT_EQ(io.readSizes, (std::vector<size_t>{60000, 60000, 30000}));
    unsigned pos = 99;
    EXPECT_EQ(f.Tell(&pos), 0u);
    EXPECT_EQ(pos, 0u);
    ASSERT_EQ(f.Close(), 0u);
    // The first 10 bytes keep their old values, since the move writes only from offset 10 on.
    Bytes expected = data;
    expected.resize(150010);
    std::copy(data.begin(), data.end(), expected.begin() + 10);
    EXPECT_EQ(ReadAll(path), expected);
}

TEST_F(VFileTest, OpenModes) {
    const std::string path = dir / "a.bin";
    WriteAll(path, Iota(5));
    VFile f;
    ASSERT_EQ(f.Init(path.c_str()), 0u);
    // An unknown mode is refused and leaves f closed, so the valid Open that follows succeeds.
    EXPECT_EQ(f.Open(VFile::OpenMode(3)), kErrFileBadMode);
    EXPECT_EQ(f.Open(VFile::kRead), 0u);
    EXPECT_EQ(f.Open(VFile::kRead), kErrFileAlreadyOpen);
    unsigned size = 0;
    EXPECT_EQ(f.GetFileSize(&size), 0u);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(f.Close(), 0u);

    VFile missing;
    ASSERT_EQ(missing.Init((dir / "none.bin").c_str()), 0u);
    EXPECT_EQ(missing.Open(VFile::kRead), kErrFileCannotOpen);
    // Opening for writing does not create a missing file; that is left to Create.
    EXPECT_EQ(missing.Open(VFile::kReadWrite), kErrFileCannotOpen);

    // A file that can be read but not written.
    FaultyIo io;
    io.refuseReadWriteOpen = true;
    IoScope scope(&io);
    // f was made before the layer was installed and still meets it, so the process-wide layer is
    // looked up at the call and not when the object is constructed. The refusal gives
    // kErrFileBadMode, which sets it apart from a file that cannot be opened at all.
    EXPECT_EQ(f.Open(VFile::kReadWrite), kErrFileBadMode);
    bool open = true;
    EXPECT_EQ(f.IsOpen(&open), 0u);
    EXPECT_FALSE(open);
    EXPECT_EQ(f.Create(), kErrFileCannotCreate);
}

TEST_F(VFileTest, TemporaryFileIsPrivateAndGoesAway) {
    VFile f;
    ASSERT_EQ(f.OpenTemp(), 0u);
    const std::string path = f.GetPath();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner can read or write the file, and only the owner can enter the folder it is in.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // rfind with a start of 0 can match only at the beginning, so this tests for a prefix.
    EXPECT_EQ(std::string(f.GetName()).rfind("$BM", 0), 0u);
    ASSERT_EQ(f.WriteUInt32(7), 0u);

    VFile other;
    ASSERT_EQ(other.Init(), 0u);
    EXPECT_NE(std::string(other.GetPath()), path); // never the same name twice

    // UnInit closes the temporary file and also deletes it.
    ASSERT_EQ(f.UnInit(), 0u);
    EXPECT_FALSE(fs::exists(path));
}

// Init on an object that holds a temporary file must delete that file and also forget that its
// file is to be deleted; otherwise UnInit would remove keep.bin.
TEST_F(VFileTest, ReInitDoesNotDeleteTheNewFile) {
    const std::string path = dir / "keep.bin";
    WriteAll(path, Iota(3));
    VFile f;
    ASSERT_EQ(f.OpenTemp(), 0u);
    const std::string temp = f.GetPath();
    ASSERT_EQ(f.Init(path.c_str()), 0u);
    EXPECT_FALSE(fs::exists(temp));
    ASSERT_EQ(f.UnInit(), 0u);
    EXPECT_TRUE(fs::exists(path));
}

// The cut falls among bytes that have not been written yet: 40 bytes wait in a window of 64 and
// the new size is 25. The first 25 must reach the disk and the other 15 must not, and the position
// falls from 40 to 25.
TEST_F(VFileTest, SetFileSizeInsideADirtyWindowKeepsTheHead) {
    const std::string path = dir / "w.bin";
    WriteAll(path, {});
    VFile f;
    ASSERT_EQ(f.Init(path.c_str()), 0u);
    ASSERT_EQ(f.SetBufferSize(64), 0u);
    ASSERT_EQ(f.Open(VFile::kReadWrite), 0u);
    const Bytes data = Iota(40);
    ASSERT_EQ(f.Write(40, data.data()), 0u);
    EXPECT_EQ(ReadAll(path).size(), 0u); // still in the window
    ASSERT_EQ(f.SetFileSize(25), 0u);
    EXPECT_EQ(ReadAll(path), Bytes(data.begin(), data.begin() + 25)); // flushed, cut
    unsigned pos = 0;
    EXPECT_EQ(f.Tell(&pos), 0u);
    EXPECT_EQ(pos, 25u);
    EXPECT_EQ(f.Close(), 0u);
}

TEST_F(VFileTest, SameLocation) {
    const std::string a = dir / "a.bin", b = dir / "b.bin", link = dir / "link.bin";
    WriteAll(a, Iota(4));
    WriteAll(b, Iota(4));
    // A hard link gives one file two names, so comparing paths would not be enough to find them
    // equal.
    ASSERT_EQ(::link(a.c_str(), link.c_str()), 0);
    // Two paths, the answer and the result code. A missing file is an error even when both paths
    // are the same, since there is no file to compare.
    struct Case {
        std::string left, right;
        bool equal;
        ResultCode rc;
    } cases[] = {
        {a, a, true, 0},
        {a, link, true, 0},
        {a, b, false, 0},
        {a, dir / "missing.bin", false, kErrFileNative},
        {dir / "missing.bin", dir / "missing.bin", false, kErrFileNative},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left + " ~ " + c.right);
        VFile l, r;
        EXPECT_EQ(l.Init(c.left.c_str()), 0u);
        EXPECT_EQ(r.Init(c.right.c_str()), 0u);
        // Starts as the opposite of the right answer, so the call has to set it, also when it
        // fails.
        bool equal = !c.equal;
        EXPECT_EQ(l.IsFileLocationEqual(&r, &equal), c.rc);
        EXPECT_EQ(equal, c.equal);
    }
    VFile l;
    EXPECT_EQ(l.Init(a.c_str()), 0u);
    bool equal = true;
    EXPECT_EQ(l.IsFileLocationEqual(nullptr, &equal), kErrBadArgument);
    EXPECT_FALSE(equal);
}

// The target is open for reading only and holds 7 bytes. The copy has to write to it all the same,
// replace its content and give it back in the mode it had.
TEST_F(VFileTest, CopyToCopiesAndRestoresOpenStates) {
    const std::string from = dir / "from.bin", to = dir / "to.bin";
    const Bytes data = Iota(130000);
    WriteAll(from, data);
    WriteAll(to, Iota(7));
    VFile source, target;
    EXPECT_EQ(source.Init(from.c_str()), 0u);
    EXPECT_EQ(target.Init(to.c_str()), 0u);
    ASSERT_EQ(target.Open(VFile::kRead), 0u);
    ASSERT_EQ(source.CopyTo(&target), 0u);
    bool open = true;
    EXPECT_EQ(source.IsOpen(&open), 0u);
    EXPECT_FALSE(open); // closed before, closed after
    EXPECT_EQ(target.GetOpenMode(), VFile::kRead);
    EXPECT_EQ(Contents(target), data);
    EXPECT_EQ(ReadAll(to), data);
}

// Copying a file onto itself could empty the source before it was read, so it is refused before
// anything is touched, also when the target is a second name for the same file.
TEST_F(VFileTest, CopyToItselfIsRefused) {
    const std::string path = dir / "self.bin", link = dir / "self-link.bin";
    WriteAll(path, Iota(1000));
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    for (const std::string& other : {path, link}) {
        VFile source, target;
        EXPECT_EQ(source.Init(path.c_str()), 0u);
        EXPECT_EQ(target.Init(other.c_str()), 0u);
        EXPECT_EQ(source.CopyTo(&target), kErrBadArgument);
        EXPECT_EQ(ReadAll(path), Iota(1000));
    }
    VFile source;
    EXPECT_EQ(source.Init(path.c_str()), 0u);
    // Also refused when source and target are one and the same object.
    EXPECT_EQ(source.CopyTo(&source), kErrBadArgument);
}

TEST_F(VFileTest, FailedCopyLeavesAnUntouchedTarget) {
    const std::string to = dir / "to.bin";
    WriteAll(to, Iota(9));
    VFile source, target;
    EXPECT_EQ(source.Init((dir / "missing.bin").c_str()), 0u);
    EXPECT_EQ(target.Init(to.c_str()), 0u);
    EXPECT_EQ(source.CopyTo(&target), kErrFileCannotOpen);
    EXPECT_EQ(ReadAll(to), Iota(9)); // the source never opened: the target is not touched

    const std::string from = dir / "from.bin";
    WriteAll(from, Iota(600000)); // three of the copy's pieces: the second write fails
    FaultyIo io;
    // One write goes through and the next fails, so the copy stops with part of the data in the
    // target.
    io.failWritesAfter = 1;
    IoScope scope(&io);
    VFile good;
    EXPECT_EQ(good.Init(from.c_str()), 0u);
    // Once copying has begun, a failure removes the target, although it held 9 bytes of its own
    // before. The missing source above is different, because it fails before the target is
    // touched.
    EXPECT_EQ(good.CopyTo(&target), kErrFileDiskFull);
    EXPECT_FALSE(fs::exists(to)); // a half copy is not left behind
}

// The kernel copy moves what it will and the copy through memory carries on from there,
// whether the kernel refuses at once, stops part way with a failure, or stops part way short
// (reporting the source's end before the size seen at the start).
TEST_F(VFileTest, CopyToFinishesThroughMemoryWhereTheKernelCopyStops) {
    // Lets a set number of kernel copies through and stops the rest, either with an errno or by
    // reporting the end.
    struct KernelCopyIo : FaultyIo {
        int piecesAllowed = 0; ///< kernel copies that move bytes before the stop
        int stopErrno = 0;     ///< errno of the stop; 0: the kernel reports the end (0 bytes)
        long CopyRange(FILE* from, long fromOffset, FILE* to, long toOffset,
                       size_t count) override {
            if (copyRanges >= piecesAllowed) {
                // A stopped call counts itself here, because it does not reach the base call that
                // counts the others.
                ++copyRanges;
                if (stopErrno == 0)
                    return 0;
                errno = stopErrno;
                return -1;
            }
            return FaultyIo::CopyRange(from, fromOffset, to, toOffset, count);
        }
    };
    struct Case {
        const char* name;
        int piecesAllowed;
        int stopErrno;
        bool throughMemory; // whether any byte is left to the copy through memory
    };
    // With pieces of 262144 bytes, one piece leaves 437857 of the 700001 bytes to the copy through
    // memory, and two leave 175713. The 1000 pieces of the first row are more than the file needs,
    // so there the kernel is never stopped.
    const Case cases[] = {
        {"kernel copies all", 1000, 0, false},
        {"refused at once (other file system)", 0, EXDEV, true},
        {"no such call", 0, ENOSYS, true},
        {"one piece, then refused", 1, EINVAL, true},
        {"two pieces, then the end reported early", 2, 0, true},
    };
    const std::string from = dir / "from.bin", to = dir / "to.bin";
    const Bytes data = Iota(700001); // three 256 KiB pieces, the last one short
    WriteAll(from, data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(to, Iota(5000)); // old content, longer than nothing and shorter than data
        KernelCopyIo io;
        io.piecesAllowed = c.piecesAllowed;
        io.stopErrno = c.stopErrno;
        IoScope scope(&io);
        VFile source, target;
        ASSERT_EQ(source.Init(from.c_str()), 0u);
        ASSERT_EQ(target.Init(to.c_str()), 0u);
        ASSERT_EQ(target.Open(VFile::kReadWrite), 0u);
        ASSERT_EQ(source.CopyTo(&target), 0u);
        // The kernel copy must at least have been tried, also where it is refused at once.
        EXPECT_GE(io.copyRanges, 1);
        // Bytes read through memory: none when the kernel moved everything, else the rest.
        size_t readThroughMemory = 0;
        // Added up before Contents below, whose own reads would otherwise count as part of the
        // copy.
        for (size_t n : io.readSizes)
            readThroughMemory += n;
        // The allowance can exceed the file, so the product is limited to the file's size.
        const size_t byKernel = std::min<size_t>(size_t(c.piecesAllowed) * io.copyRangePiece,
                                                 data.size());
        EXPECT_EQ(readThroughMemory > 0, c.throughMemory);
        EXPECT_EQ(readThroughMemory, data.size() - byKernel);
        // The target object follows what the kernel wrote: its size, and the bytes read back
        // through it and from disk.
        unsigned size = 0;
        EXPECT_EQ(target.GetFileSize(&size), 0u);
        EXPECT_EQ(size, data.size());
        EXPECT_EQ(Contents(target), data);
        ASSERT_EQ(target.Close(), 0u);
        EXPECT_EQ(ReadAll(to), data);
    }
}

// A copy that leaves stretches out: the target has the source's size, its bytes everywhere
// else and zeros in the stretches, whose bytes are neither copied by the kernel nor read; so
// whether the kernel copies or refuses, and whatever the stretches' order, overlaps and ends.
TEST_F(VFileTest, CopyToLeavesOutTheStretchesItIsGiven) {
    // Counts the bytes the kernel really moved, or refuses each kernel copy so that the copy
    // through memory does the work.
    struct CountingCopyIo : FaultyIo {
        bool refuse = false;
        size_t kernelBytes = 0;
        long CopyRange(FILE* from, long fromOffset, FILE* to, long toOffset,
                       size_t count) override {
            if (refuse) {
                ++copyRanges;
                errno = EXDEV;
                return -1;
            }
            const long n = FaultyIo::CopyRange(from, fromOffset, to, toOffset, count);
            if (n > 0)
                kernelBytes += size_t(n);
            return n;
        }
    };
    struct Case {
        const char* name;
        std::vector<VFileStretch> leaveOut;
    };
    constexpr unsigned kSize = 700001;
    // Overlapping stretches count once: 10 to 29 with 15 to 114 leave out 105 bytes, and 499000 to
    // 500499 with 500000 to 500999 leave out 2000. The stretch at 690000 reaches past the end, so
    // it leaves out only the last 10001 bytes.
    const Case cases[] = {
        {"nothing", {}},
        {"one inside", {{1000, 300000}}},
        {"at the start", {{0, 4096}}},
        {"at the end", {{600000, kSize - 600000}}},
        {"out of order and overlapping", {{500000, 1000}, {10, 20}, {15, 100}, {499000, 1500}}},
        {"reaching past the end", {{690000, 50000}}},
        {"everything", {{0, kSize}}},
        {"empty and touching", {{100, 0}, {200, 50}, {250, 50}}},
    };
    const std::string from = dir / "from.bin", to = dir / "to.bin";
    const Bytes data = Iota(kSize);
    WriteAll(from, data);
    for (const Case& c : cases) {
        for (bool refuse : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (refuse ? ", through memory" : ", in the kernel"));
            // The old bytes are not zero and reach beyond the copy. The stretches must therefore
            // really become zeros rather than keep what was there, and the tail must be cut off.
            WriteAll(to, Bytes(800000, 0xEE)); // old content, longer than the copy
            CountingCopyIo io;
            io.refuse = refuse;
            IoScope scope(&io);
            VFile source, target;
            ASSERT_EQ(source.Init(from.c_str()), 0u);
            ASSERT_EQ(target.Init(to.c_str()), 0u);
            ASSERT_EQ(target.Open(VFile::kReadWrite), 0u);
            ASSERT_EQ(source.CopyTo(&target, c.leaveOut.data(), c.leaveOut.size()), 0u);
            Bytes expected = data;
            // The expected bytes are the source with zeros in the stretches; the loop also stops
            // at the end of the data for a stretch that reaches past it.
            for (const VFileStretch& s : c.leaveOut)
                for (size_t i = s.offset; i < size_t(s.offset) + s.length && i < expected.size();
                     ++i)
                    expected[i] = 0;
            // Counts byte by byte what lies in no stretch. Adding up lengths would count overlaps
            // twice and include what lies past the end.
            size_t kept = 0;
            for (size_t i = 0; i < data.size(); ++i) {
                bool out = false;
                for (const VFileStretch& s : c.leaveOut)
                    out = out || (i >= s.offset && i < size_t(s.offset) + s.length);
                kept += !out;
            }
            size_t readThroughMemory = 0;
            for (size_t n : io.readSizes)
                readThroughMemory += n;
            // The bytes moved by the kernel and those read through memory together are exactly the
            // kept ones, so nothing was copied twice and nothing in a stretch was read.
            EXPECT_EQ(io.kernelBytes + readThroughMemory, kept);
            // Memory is used only when the kernel refuses, and not even then when everything is
            // left out.
            EXPECT_EQ(readThroughMemory > 0, refuse && kept > 0);
            unsigned size = 0;
            EXPECT_EQ(target.GetFileSize(&size), 0u);
            EXPECT_EQ(size, kSize);
            EXPECT_EQ(Contents(target), expected);
            ASSERT_EQ(target.Close(), 0u);
            EXPECT_EQ(ReadAll(to), expected);
        }
    }
}

// A kernel copy that fails the way a copy through memory would fail too (a full disk, an I/O
// error) is the copy's failure, not a reason to start again through memory.
TEST_F(VFileTest, CopyToReportsAKernelCopyFailureThatMemoryWouldMeetToo) {
    // Lets the first kernel copy through and fails those after it, so the failure comes when the
    // target already has part of the data.
    struct FailingCopyIo : FaultyIo {
        int failErrno = 0;
        long CopyRange(FILE* from, long fromOffset, FILE* to, long toOffset,
                       size_t count) override {
            if (copyRanges >= 1) {
                ++copyRanges;
                errno = failErrno;
                return -1;
            }
            return FaultyIo::CopyRange(from, fromOffset, to, toOffset, count);
        }
    };
    const std::string from = dir / "from.bin", to = dir / "to.bin";
    WriteAll(from, Iota(700001));
    for (int err : {ENOSPC, EIO}) {
        SCOPED_TRACE(strerror(err));
        FailingCopyIo io;
        io.failErrno = err;
        IoScope scope(&io);
        VFile source, target;
        ASSERT_EQ(source.Init(from.c_str()), 0u);
        ASSERT_EQ(target.Init(to.c_str()), 0u);
        const ResultCode rc = source.CopyTo(&target);
        // A full disk has its own code. For EIO only the group is checked, so the exact file error
        // is left open.
        if (err == ENOSPC)
            EXPECT_EQ(rc, kErrFileDiskFull);
        else
            EXPECT_EQ(ResultGroup(rc), ResultGroups::kFile) << std::hex << rc;
        // One piece that moved and one that failed: the kernel copy was not tried again.
        EXPECT_EQ(io.copyRanges, 2);
        EXPECT_TRUE(io.readSizes.empty()); // nothing went through memory
        EXPECT_FALSE(fs::exists(to));      // a half copy is not left behind
    }
}

TEST_F(VFileTest, DestroyAndExists) {
    const std::string path = dir / "d.bin";
    WriteAll(path, Iota(3));
    VFile f;
    EXPECT_EQ(f.Init(path.c_str()), 0u);
    bool exists = false;
    {
        // Asking opens nothing: a document's file is opened by what reads it.
        OpenCountingIo io;
        IoScope scope(&io);
        EXPECT_EQ(f.Exists(&exists), 0u);
        EXPECT_EQ(io.opens, 0);
    }
    EXPECT_TRUE(exists);
    // Destroy has to work on an open file as well: it closes the object and removes the name.
    ASSERT_EQ(f.Open(VFile::kReadWrite), 0u);
    EXPECT_EQ(f.Destroy(), 0u);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(f.Exists(&exists), 0u);
    EXPECT_FALSE(exists);
    EXPECT_EQ(f.Destroy(), 0u); // already gone: forgiven
    EXPECT_EQ(f.Exists(nullptr), kErrBadArgument);
}

TEST_F(VFileTest, Names) {
    VFile f;
    // The folder need not exist: Init only takes the path, and the name is taken from it without
    // touching the disk.
    ASSERT_EQ(f.Init("/some/folder/name.doc"), 0u);
    EXPECT_STREQ(f.GetName(), "name.doc");
    char path[64], name[16], tiny[8];
    EXPECT_EQ(f.GetFileInfo(path, sizeof path, name, sizeof name), 0u);
    EXPECT_STREQ(path, "/some/folder/name.doc");
    EXPECT_STREQ(name, "name.doc");
    // The path has 21 characters and needs 22 bytes with its end, so 8 are too few. The null name
    // with size 0 says that the name is not wanted.
    EXPECT_EQ(f.GetFileInfo(tiny, sizeof tiny, nullptr, 0), kErrNoRoom);
    VFile bare;
    EXPECT_EQ(bare.Init("plain"), 0u);
    EXPECT_STREQ(bare.GetName(), "plain");

    unsigned out = 0;
    // The size asked for is returned up to a limit of 60000, the same size as the largest chunk in
    // the move test above.
    EXPECT_EQ(VFile::GetIdealCopyBufferSize(&out, 100), 0u);
    EXPECT_EQ(out, 100u);
    EXPECT_EQ(VFile::GetIdealCopyBufferSize(&out, 1000000), 0u);
    EXPECT_EQ(out, 60000u);
    EXPECT_EQ(VFile::GetIdealCopyBufferSize(nullptr, 1), kErrBadArgument);
}

TEST_F(VFileTest, NamesThroughStrings) {
    // "Grüße.txt" in UTF-16: the path reaches the file system as UTF-8.
    const uint16_t wide[] = {'G', 'r', 0xFC, 0xDF, 'e', '.', 't', 'x', 't', 0};
    VString leafName;
    ASSERT_EQ(leafName.Copy(wide, VString::kEncodeUTF16LE), 0u);
    VString path;
    // Joining dir with an empty name leaves a separator at the end. It is needed because Concat
    // only appends the leaf name.
    ASSERT_EQ(path.Copy((dir / "").c_str(), VString::kEncodeUTF8), 0u);
    ASSERT_EQ(path.Concat(leafName), 0u);
    VFile f;
    ASSERT_EQ(f.Init(path), 0u);
    ASSERT_EQ(f.Create(), 0u);
    // The literal is split because e is a hexadecimal digit: written in one piece, the escape for
    // 9F would take it in as well.
    EXPECT_TRUE(fs::exists(dir / "Gr\xC3\xBC\xC3\x9F"
                                 "e.txt"));

    VString name;
    // name starts with other text in UTF-16, to show that GetFileName replaces the text but
    // converts to the encoding the string already has.
    const uint16_t before[] = {'o', 'l', 'd', 0};
    ASSERT_EQ(name.Copy(before, VString::kEncodeUTF16LE), 0u);
    ASSERT_EQ(f.GetFileName(&name), 0u);
    EXPECT_EQ(name.GetEncoding(), VString::kEncodeUTF16LE); // kept the string's encoding
    EXPECT_TRUE(name.IsEqual(leafName, true));
    EXPECT_EQ(f.GetFileName(nullptr), kErrBadArgument);
}

// ---------------------------------------------------------------------------------------------
// Creating files.

TEST_F(VFileTest, CreateExclusiveNeverTakesAnExistingFile) {
    const std::string taken = dir / "taken.bin";
    WriteAll(taken, Iota(5));
    struct Case {
        const char* name;
        std::string path;
        ResultCode expected;
    } cases[] = {
        {"new name", dir / "new.bin", 0},
        {"existing file", taken, kErrFileExists},
        {"missing folder", dir / "no/such.bin", kErrFileNoFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VFile f;
        ASSERT_EQ(f.Init(c.path.c_str()), 0u);
        EXPECT_EQ(f.CreateExclusive(), c.expected);
        bool open = false;
        EXPECT_EQ(f.IsOpen(&open), 0u);
        // The object is open exactly when the call succeeded; a refusal leaves it closed.
        EXPECT_EQ(open, c.expected == 0);
        if (c.expected != 0)
            continue;
        EXPECT_EQ(f.GetOpenMode(), VFile::kReadWrite);
        struct stat st {};
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(f.Write(3, "abc"), 0u);
        // While the object is open, that is what is reported, although the file exists by now too.
        // After Close the same call gives kErrFileExists.
        EXPECT_EQ(f.CreateExclusive(), kErrFileAlreadyOpen);
        ASSERT_EQ(f.Close(), 0u);
        EXPECT_EQ(ReadAll(c.path), (Bytes{'a', 'b', 'c'}));
        EXPECT_EQ(f.CreateExclusive(), kErrFileExists); // now it is there
    }
    EXPECT_EQ(ReadAll(taken), Iota(5));
    VFile unnamed;
    // Without Init there is no path to create.
    EXPECT_EQ(unnamed.CreateExclusive(), kErrFileCannotCreate);
}

// Creating a file on a full disk says so, rather than "cannot create".
TEST_F(VFileTest, CreateOnAFullDiskIsAFullDisk) {
    FaultyIo io;
    io.failAt = 1; // the open, which fails with ENOSPC for a new file
    VFile f;
    f.UseIo(&io);
    ASSERT_EQ(f.Init((dir / "x.bin").c_str()), 0u);
    EXPECT_EQ(f.Create(), kErrFileDiskFull);
    // Starts the count of calls again, so the open made by CreateExclusive is once more the first
    // call and fails in the same way.
    io.Reset();
    EXPECT_EQ(f.CreateExclusive(), kErrFileDiskFull);
    EXPECT_FALSE(fs::exists(dir / "x.bin"));
}

TEST_F(VFileTest, TemporaryFileInANamedFolder) {
    const std::string folder = dir / "doc-folder";
    fs::create_directory(folder);
    VFile f;
    ASSERT_EQ(f.OpenTemp(folder.c_str(), "~swap"), 0u);
    const std::string path = f.GetPath();
    EXPECT_EQ(fs::path(path).parent_path().string(), folder);
    EXPECT_EQ(std::string(f.GetName()).rfind("~swap", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(f.WriteUInt32(9), 0u);
    VFile other;
    ASSERT_EQ(other.InitTemp(folder.c_str(), "~swap"), 0u);
    // Two objects with the same folder and prefix must not get the same name while the first file
    // exists.
    EXPECT_NE(std::string(other.GetPath()), path);
    ASSERT_EQ(f.UnInit(), 0u);
    ASSERT_EQ(other.UnInit(), 0u);
    EXPECT_TRUE(ListTree(folder).empty());

    // A null folder or prefix is refused, and so is a prefix with a slash, which would point into
    // another folder.
    for (auto [folderArg, prefix] : {std::pair<const char*, const char*>{nullptr, "p"},
                                     {folder.c_str(), "a/b"},
                                     {folder.c_str(), nullptr}}) {
        EXPECT_EQ(other.InitTemp(folderArg, prefix), kErrBadArgument);
    }
    EXPECT_EQ(other.InitTemp((dir / "missing").c_str()), kErrFileNoFolder);
}

// An unnamed file never shows in its folder, with O_TMPFILE and with the mkstemp + unlink
// fallback, and behaves as an ordinary open file until it is closed.
TEST_F(VFileTest, AnonymousFileHasNoNameOnDisk) {
    for (bool refuseUnnamed : {false, true}) {
        SCOPED_TRACE(refuseUnnamed ? "fallback" : "O_TMPFILE");
        // Each way gets its own folder, because out.bin stays behind in the first one and would
        // spoil the check for an empty folder.
        const std::string folder = dir / (refuseUnnamed ? "b" : "a");
        fs::create_directory(folder);
        // Declared before f, which keeps a pointer to it until it is destroyed.
        FaultyIo io;
        io.refuseUnnamed = refuseUnnamed;
        VFile f;
        f.UseIo(&io);
        ASSERT_EQ(f.OpenAnonymous(folder.c_str()), 0u);
        EXPECT_TRUE(f.IsAnonymous());
        EXPECT_EQ(f.GetPath(), nullptr);
        EXPECT_STREQ(f.GetName(), "");
        ASSERT_EQ(f.SetBufferSize(64), 0u);
        const Bytes data = Iota(1000);
        ASSERT_EQ(f.Write(unsigned(data.size()), data.data()), 0u);
        ASSERT_EQ(f.Seek(10u), 0u);
        ASSERT_EQ(f.Insert("QQ", 2), 0u);
        ASSERT_EQ(f.Seek(500u), 0u);
        ASSERT_EQ(f.Remove(100), 0u);
        ASSERT_EQ(f.Sync(), 0u);
        // The model is edited in the same order as the file: the two inserted bytes come first, so
        // the 100 removed at 500 are counted in the longer content. 1000 + 2 - 100 leaves 902
        // bytes.
        Bytes expected = data;
        expected.insert(expected.begin() + 10, {'Q', 'Q'});
        expected.erase(expected.begin() + 500, expected.begin() + 600);
        EXPECT_EQ(Contents(f), expected);
        EXPECT_TRUE(ListTree(folder).empty()) << "the content has a name on disk";

        // A copy out of it works; calls that go by name are refused.
        VFile named;
        ASSERT_EQ(named.Init((folder + "/out.bin").c_str()), 0u);
        ASSERT_EQ(f.CopyTo(&named), 0u);
        EXPECT_EQ(ReadAll(folder + "/out.bin"), expected);
        char path[64];
        EXPECT_EQ(f.GetFileInfo(path, sizeof path, nullptr, 0), kErrBadArgument);
        // Refused because the file is still open. After Close the same object answers
        // kErrFileCannotOpen, since there is no name left to open.
        EXPECT_EQ(f.Open(VFile::kRead), kErrFileAlreadyOpen);

        ASSERT_EQ(f.Close(), 0u);
        bool open = true;
        EXPECT_EQ(f.IsOpen(&open), 0u);
        EXPECT_FALSE(open);
        EXPECT_FALSE(f.IsAnonymous());
        EXPECT_EQ(f.Open(VFile::kReadWrite), kErrFileCannotOpen); // gone for good
        EXPECT_EQ(f.Create(), kErrFileCannotCreate);
        EXPECT_EQ(ListTree(folder), std::vector<std::string>{"out.bin"});
        ASSERT_EQ(f.OpenAnonymous(folder.c_str()), 0u);
        // With no name to remove, Destroy just closes the file, and its content goes with it.
        EXPECT_EQ(f.Destroy(), 0u); // ends it too
        EXPECT_FALSE(f.IsAnonymous());
    }
    VFile f;
    EXPECT_EQ(f.OpenAnonymous(nullptr), kErrBadArgument);
    EXPECT_EQ(f.OpenAnonymous((dir / "missing").c_str()), kErrFileNoFolder);
}

// Whichever call of making an unnamed file fails, nothing named is left in the folder.
TEST_F(VFileTest, FailedAnonymousFileLeavesNothing) {
    const std::string folder = dir / "doc";
    fs::create_directory(folder);
    for (bool refuseUnnamed : {false, true}) {
        SCOPED_TRACE(refuseUnnamed ? "fallback" : "O_TMPFILE");
        FailEachCallOptions options;
        options.configure = [&](FaultyIo& io) { io.refuseUnnamed = refuseUnnamed; };
        FailEachCall(
            nullptr,
            [&]() -> ResultCode {
                // f is local to the run, so when a step fails and returns early, its destructor
                // has finished before the folder is checked.
                VFile f;
                OSTX_TRY(f.OpenAnonymous(folder.c_str()));
                OSTX_TRY(f.Write(4, "data"));
                return f.Close();
            },
            [&](int, ResultCode) { EXPECT_TRUE(ListTree(folder).empty()); }, options);
    }
}

// One object's native layer is its own: another VFile keeps the process-wide one.
TEST_F(VFileTest, OwnIoLayerAppliesToThatObjectOnly) {
    FaultyIo io;
    io.failWritesAfter = 0;
    VFile failing, plain;
    failing.UseIo(&io);
    ASSERT_EQ(failing.Init((dir / "a.bin").c_str()), 0u);
    ASSERT_EQ(plain.Init((dir / "b.bin").c_str()), 0u);
    // Create leaves the object closed, unlike CreateExclusive, so both files are opened separately
    // below.
    ASSERT_EQ(failing.Create(), 0u);
    ASSERT_EQ(plain.Create(), 0u);
    ASSERT_EQ(failing.Open(VFile::kReadWrite), 0u);
    ASSERT_EQ(plain.Open(VFile::kReadWrite), 0u);
    EXPECT_EQ(failing.Write(3, "abc"), kErrFileDiskFull);
    EXPECT_EQ(plain.Write(3, "abc"), 0u);
    EXPECT_GT(io.calls, 0);
    // The layer can be changed while the file is open, and the failed write before it does not
    // keep the next one from succeeding.
    failing.UseIo(nullptr); // back to the process-wide layer
    EXPECT_EQ(failing.Write(3, "abc"), 0u);
}

// ---------------------------------------------------------------------------------------------
// The first failure's cause is what the caller sees, at the call that meets it and at every
// later call that meets it again.

TEST_F(VFileTest, FullDiskIsReportedThroughEveryPath) {
    using Step = std::function<ResultCode(VFile&)>;
    const Bytes data = Iota(300);
    const Step write = [&](VFile& f) { return f.Write(unsigned(data.size()), data.data()); };
    const Step small = [&](VFile& f) { return f.Write(10, data.data()); };
    const Step flush = [](VFile& f) { return f.FlushBuffer(); };
    const Step sync = [](VFile& f) { return f.Sync(); };
    const Step close = [](VFile& f) { return f.Close(); };
    const Step grow = [](VFile& f) { return f.SetFileSize(5000); };
    const Step insert = [](VFile& f) { return f.Insert("ab", 2); };
    const Step uninit = [](VFile& f) { return f.UnInit(); };
    // A window size, a named or unnamed file, and calls to make in order with the code each must
    // return. Where a small write returns 0, its 10 bytes went into the window and the full disk
    // shows only at the next call. Flushing twice must fail twice: the bytes are still waiting, so
    // the second call may not report success.
    struct Case {
        const char* name;
        unsigned window;
        bool anonymous;
        std::vector<std::pair<Step, ResultCode>> steps;
    } cases[] = {
        {"direct writes", 0, false, {{write, kErrFileDiskFull}, {write, kErrFileDiskFull}}},
        {"window flush",
         4096,
         false,
         {{small, 0},
          {flush, kErrFileDiskFull},
          {flush, kErrFileDiskFull},
          {close, kErrFileDiskFull}}},
        {"window sync",
         4096,
         false,
         {{small, 0}, {sync, kErrFileDiskFull}, {sync, kErrFileDiskFull}}},
        {"window close", 64, false, {{small, 0}, {close, kErrFileDiskFull}}},
        {"window uninit", 64, false, {{small, 0}, {uninit, kErrFileDiskFull}}},
        {"window overflow", 16, false, {{small, 0}, {write, kErrFileDiskFull}}},
        {"growth", 0, false, {{grow, kErrFileDiskFull}}},
        {"insert", 0, false, {{insert, kErrFileDiskFull}, {insert, kErrFileDiskFull}}},
        {"unnamed file", 64, true, {{small, 0}, {close, kErrFileDiskFull}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "full.bin";
        WriteAll(path, Iota(100));
        FaultyIo io;
        // Set before the file is opened, so the first write that reaches the native layer already
        // fails.
        io.failWritesAfter = 0;
        VFile f;
        f.UseIo(&io);
        if (c.anonymous) {
            ASSERT_EQ(f.OpenAnonymous(dir.str().c_str()), 0u);
        } else {
            ASSERT_EQ(f.Init(path.c_str()), 0u);
            ASSERT_EQ(f.Open(VFile::kReadWrite), 0u);
        }
        ASSERT_EQ(f.SetBufferSize(c.window), 0u);
        int step = 0;
        for (const auto& [run, expected] : c.steps) {
            EXPECT_EQ(run(f), expected) << "step " << step;
            ++step;
        }
    }
}

// A later call that fails for another reason does not hide the full disk.
TEST_F(VFileTest, FullDiskIsNotHiddenByALaterFailure) {
    // Really closes the stream, so nothing stays open, and then reports a failure with EIO, a
    // different cause from the full disk that came before it.
    struct CloseFailsIo : FaultyIo {
        int Close(FILE* f) override {
            VFileIo::Close(f);
            errno = EIO;
            return EOF;
        }
    } io;
    io.failWritesAfter = 0;
    const std::string path = dir / "f.bin";
    WriteAll(path, Iota(10));
    VFile f;
    f.UseIo(&io);
    ASSERT_EQ(f.Init(path.c_str()), 0u);
    ASSERT_EQ(f.SetBufferSize(64), 0u);
    ASSERT_EQ(f.Open(VFile::kReadWrite), 0u);
    ASSERT_EQ(f.Write(5, "abcde"), 0u);
    // Close first writes out the five waiting bytes, which meets the full disk, and then closes
    // the stream, which fails with EIO. The first cause is the one returned.
    EXPECT_EQ(f.Close(), kErrFileDiskFull);
    EXPECT_EQ(ReadAll(path), Iota(10));
}

// A seek that fails natively is a native failure, not an end of file that callers would take
// for a short file.
TEST_F(VFileTest, FailedSeekIsNotTheEndOfTheFile) {
    struct SeekFailsIo : FaultyIo {
        int Seek(FILE*, long, int) override {
            errno = EIO;
            return -1;
        }
    } io;
    const std::string path = dir / "f.bin";
    WriteAll(path, Iota(10));
    VFile f;
    ASSERT_EQ(f.Init(path.c_str()), 0u);
    ASSERT_EQ(f.Open(VFile::kRead), 0u);
    // The failing layer goes in only after Open, so the seek that fails is the one made for the
    // read.
    f.UseIo(&io);
    uint8_t b[4];
    EXPECT_EQ(f.Read(4, b), kErrFileNative);
}

// Insert and Remove with each native call failing in turn: a failure is reported, and a run
// that reports success left exactly the expected bytes.
TEST_F(VFileTest, EditsUnderEachFailingCall) {
    const std::string path = dir / "e.bin";
    const Bytes original = Iota(70000); // more than one move chunk
    // The same two edits in the order of the run: after the insertion the content is 70005 bytes
    // long, and the removal at 30000 counts from that state.
    Bytes expected = original;
    expected.insert(expected.begin() + 1000, {'1', '2', '3', '4', '5'});
    expected.erase(expected.begin() + 30000, expected.begin() + 30500);
    for (unsigned window : {0u, 64u, 4096u}) {
        SCOPED_TRACE("window " + std::to_string(window));
        int tried = FailEachCall([&] { WriteAll(path, original); },
                                 [&]() -> ResultCode {
                                     VFile f;
                                     OSTX_TRY(f.Init(path.c_str()));
                                     OSTX_TRY(f.SetBufferSize(window));
                                     OSTX_TRY(f.Open(VFile::kReadWrite));
                                     OSTX_TRY(f.Seek(1000u));
                                     OSTX_TRY(f.Insert("12345", 5));
                                     OSTX_TRY(f.Seek(30000u));
                                     OSTX_TRY(f.Remove(500));
                                     return f.Close();
                                 },
                                 [&](int call, ResultCode rc) {
                                     // For call 0 the bytes are checked whatever rc says. For the
                                     // others only a reported success has to have produced the
                                     // right content; a failed run may leave something else.
                                     if (call == 0 || rc == 0) {
                                         EXPECT_TRUE(ReadAll(path) == expected)
                                             << "success with the wrong bytes";
                                     }
                                 });
        // Guards the test itself: if hardly any native calls were reached, the loop would pass
        // without having tried much.
        EXPECT_GT(tried, 10);
    }
}

// A failed insertion puts back what it moved: read through the same file afterwards (once the
// disk works again), the bytes are the old ones, or the new ones when it reported success.
TEST_F(VFileTest, FailedInsertionLeavesTheOldBytes) {
    const std::string path = dir / "i.bin";
    const Bytes original = Iota(150000); // several move chunks
    Bytes inserted = original;
    const Bytes gap(3000, 'G');
    inserted.insert(inserted.begin() + 7000, gap.begin(), gap.end());
    for (unsigned window : {0u, 64u, 4096u}) {
        SCOPED_TRACE("window " + std::to_string(window));
        // Lives outside the three steps, because the check has to read through the very object
        // whose insertion failed.
        std::unique_ptr<VFile> f;
        // Gives an empty vector when a call fails, which matches neither expected content, so the
        // check then reports the loss.
        auto contents = [&] {
            unsigned size = 0;
            Bytes bytes;
            if (f->GetFileSize(&size) != 0 || f->Seek(0u) != 0)
                return bytes;
            bytes.resize(size);
            if (size != 0 && f->Read(size, bytes.data()) != 0)
                bytes.clear();
            return bytes;
        };
        int tried = FailEachCall(
            [&] {
                // The object of the round before is closed and destroyed before the file is
                // rewritten, so nothing it still holds can land on the fresh data.
                f.reset();
                WriteAll(path, original);
                f = std::make_unique<VFile>();
                ASSERT_EQ(f->Init(path.c_str()), 0u);
                ASSERT_EQ(f->SetBufferSize(window), 0u);
                ASSERT_EQ(f->Open(VFile::kReadWrite), 0u);
            },
            [&]() -> ResultCode {
                // Only the seek and the insertion are under test here; the file was opened in the
                // step before. The insertion moves the old byte 7000 to 10000, and a failure has
                // to bring that tail back.
                OSTX_TRY(f->Seek(7000u));
                return f->Insert(gap.data(), unsigned(gap.size()));
            },
            [&](int, ResultCode rc) {
                EXPECT_TRUE(contents() == (rc == 0 ? inserted : original))
                    << "bytes lost after rc " << std::hex << rc;
                // The object must also close without error, and the disk must agree with it: bytes
                // put back only in a window would not be enough.
                EXPECT_EQ(f->Close(), 0u);
                const Bytes disk = ReadAll(path);
                const Bytes& want = rc == 0 ? inserted : original;
                // Finds the first differing byte for the message, which says more than the sizes
                // when both are equal.
                size_t at = 0;
                while (at < disk.size() && at < want.size() && disk[at] == want[at])
                    ++at;
                EXPECT_TRUE(disk == want) << "disk has " << disk.size() << " bytes, first "
                                          << "difference at " << at;
            });
        EXPECT_GT(tried, 10);
    }
}

} // namespace

} // namespace test_vfile

namespace vfile_listing_test {

// The callback for ListDir. context must point to a vector of strings; push_back makes its own
// copy of the name, so the pointer is not kept after the call.
void Collect(const char* name, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(name);
}

TEST(VFileIoListing, ListsEntriesButNotDotsAndFailsWithErrno) {
    testsupport::ScopedDir dir;
    testsupport::WriteAll(dir / "a.doc", std::vector<uint8_t>{1});
    std::filesystem::create_directory(dir / ".hidden");
    std::filesystem::create_directory(dir / "Sub");
    std::vector<std::string> names;
    VFileIo io;
    ASSERT_EQ(io.ListDir(dir.str().c_str(), Collect, &names), 0);
    // A directory is listed in no set order, so the names are sorted first. In byte order the dot
    // comes before capitals and capitals before small letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "Sub", "a.doc"}));

    struct Case {
        std::string path;
        int err;
    } cases[] = {{dir / "missing", ENOENT}, {dir / "a.doc", ENOTDIR}};
    for (const auto& c : cases) {
        names.clear();
        // Cleared so that the errno checked below must come from this call.
        errno = 0;
        EXPECT_EQ(io.ListDir(c.path.c_str(), Collect, &names), -1) << c.path;
        EXPECT_EQ(errno, c.err) << c.path;
        EXPECT_TRUE(names.empty());
    }

    // A folder goes only when empty.
    EXPECT_EQ(io.RemoveDir(dir.str().c_str()), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_EQ(io.RemoveDir((dir / "Sub").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "Sub"));

    // The fault layer fails the listing like any other call.
    testsupport::FaultyIo faulty;
    faulty.failAt = 1;
    names.clear();
    // Called on the object itself, so no IoScope is needed. The failure must come before the first
    // entry is handed to Collect.
    EXPECT_EQ(faulty.ListDir(dir.str().c_str(), Collect, &names), -1);
    EXPECT_EQ(faulty.failedOp, "listdir");
    EXPECT_TRUE(names.empty());
}

} // namespace vfile_listing_test
