/*
 * Drives the memory, file window and inflating streams through their interfaces and compares every
 * result with bytes built in the test. Data mostly starts as generated bytes; for the inflater it
 * is packed by zlib, put behind a memory or file stream, and read back through VZlibStream.
 * Streams are reference counted, so the tests also check what each release returns and who closes
 * the file. Other tests pin the placeholder storage's answers and, on x86, the order of the
 * interfaces' virtual functions.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/storage-ole.h"
#include "core/stream-file.h"
#include "core/stream-pointer.h"
#include "core/stream-zlib.h"
#include "core/vfile.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace test_streams {

namespace {

using namespace testsupport;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Neighbouring bytes differ by 13, and the i / 256 term shifts each block of 256 by one more, so a
// read from a slightly wrong offset, or one that is off by a whole block, shows up. Index 0 gives
// 0, while index 256 gives 3329, which is 1 as a byte. The pattern repeats only after 65536 bytes,
// far beyond the sizes used here.
Bytes Iota(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 13 + i / 256);
    return b;
}

// Text-like data: compresses well but not trivially.
Bytes Text(size_t n, uint32_t seed = 1) {
    static const char* const words[] = {"the ",  "quick ", "brown ", "fox ",  "jumps ",
                                        "over ", "lazy ",  "dogs; ", "0123 ", "\n"};
    // The standard fixes the output of mt19937, so a seed yields the same text on each run and
    // platform, and a failing case can be repeated.
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
        // The modulus has to equal the number of entries in the word table; change both together.
        const char* w = words[rng() % 10];
        // The size is tested per character, so the last word is cut short and the result has
        // exactly n bytes. With n of 0 the outer loop never runs and the result is empty.
        for (; *w && out.size() < n; ++w)
            out.push_back(uint8_t(*w));
        if (rng() % 17 == 0 && out.size() < n)
            out.push_back(uint8_t(rng())); // a few bytes that break the patterns
    }
    return out;
}

// Compressed by zlib itself: zlib-wrapped, or raw deflate (window bits -15).
Bytes Deflate(const Bytes& data, bool wrapped) {
    // Packs the whole input with a single deflate call and returns only the bytes produced.
    // Failures are reported with EXPECT, since a function that returns a value cannot use ASSERT.
    z_stream z{};
    EXPECT_EQ(
        deflateInit2(&z, 6, Z_DEFLATED, wrapped ? MAX_WBITS : -MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
        Z_OK);
    // deflateBound gives an upper limit for packing the input in one call, which is why Z_FINISH
    // can be expected to return Z_STREAM_END at once. Empty input still yields a few bytes of
    // output.
    Bytes out(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A heap stream over a copy of the bytes, released by the scope.
struct MemorySource {
    // The stream is given a pointer into this vector. The destructor body runs before members are
    // destroyed, so the stream is released while the bytes still exist. Declare a MemorySource
    // before the inflater that reads from it, so that the inflater goes first.
    Bytes bytes;
    DPointerStream* stream = new DPointerStream;
    explicit MemorySource(Bytes b) : bytes(std::move(b)) {
        // An empty vector may return a null data pointer, and Init refuses null. The static byte
        // supplies a valid address for a stream of length 0, which the empty inflate cases need.
        static uint8_t empty;
        EXPECT_EQ(stream->Init(bytes.empty() ? &empty : bytes.data(), unsigned(bytes.size())), 0u);
    }
    ~MemorySource() { stream->ReleaseStream(); }
};

// ---------------------------------------------------------------------------------------------
// Memory stream

TEST(PointerStream, ReadsToTheEndAndSeeks) {
    Bytes data = Iota(10);
    DPointerStream s;
    ASSERT_EQ(s.Init(data.data(), 10), 0u);
    uint8_t buf[4];
    unsigned got = 0, pos = 0;
    // Ten bytes read four at a time come back as 4, 4, 2 and 0. A short read and a read at the end
    // both succeed, so a caller recognises the end only by the count.
    for (unsigned expected : {4u, 4u, 2u, 0u}) {
        EXPECT_EQ(s.Read(4, buf, &got), 0u);
        EXPECT_EQ(got, expected);
    }
    ASSERT_EQ(s.Tell(&pos), 0u);
    EXPECT_EQ(pos, 10u);

    // The cases run in order on one stream, each starting where the one before left it. Offsets
    // are unsigned, so a backward move is a wrapped negative. From the end this stream counts
    // backwards: 2 from the end of 10 bytes is 8, and then -3 from the current position is 5. A
    // refused seek leaves the position alone.
    struct Case {
        unsigned position;
        IZuvStream::SeekMode mode;
        ResultCode rc;
        unsigned after;
    } cases[] = {
        {2, IZuvStream::kFromEnd, 0, 8},
        {unsigned(-3), IZuvStream::kFromCurrent, 0, 5},
        {10, IZuvStream::kFromStart, 0, 10},
        {11, IZuvStream::kFromStart, kErrBadArgument, 10}, // past the end: does not move
        {0, IZuvStream::kFromStart, 0, 0},
        {unsigned(-1), IZuvStream::kFromCurrent, kErrBadArgument, 0},
        {11, IZuvStream::kFromEnd, kErrBadArgument, 0},
        {0xFFFFFFFFu, IZuvStream::kFromStart, kErrBadArgument, 0},
        {3, IZuvStream::kFromCurrent, 0, 3},
        {1, IZuvStream::SeekMode(7), kErrBadArgument, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " mode " << c.mode);
        EXPECT_EQ(s.Seek(c.position, c.mode), c.rc);
        ASSERT_EQ(s.Tell(&pos), 0u);
        EXPECT_EQ(pos, c.after);
    }
    EXPECT_EQ(s.Read(4, buf, &got), 0u);
    EXPECT_EQ(Bytes(buf, buf + 4), Bytes(data.begin() + 3, data.begin() + 7));
}

TEST(PointerStream, ArgumentsAndUnsupportedOperations) {
    Bytes data = Iota(4);
    DPointerStream s;
    EXPECT_EQ(s.Init(nullptr, 4), kErrBadArgument);
    ASSERT_EQ(s.Init(data.data(), 4), 0u);
    unsigned n = 0;
    EXPECT_EQ(s.Read(1, nullptr, &n), kErrBadArgument);
    // Arguments are checked before support: a null buffer or a null count gives kErrBadArgument,
    // and only a well-formed write gets as far as kErrNotImplemented.
    EXPECT_EQ(s.Write(1, nullptr, &n), kErrBadArgument);
    EXPECT_EQ(s.Write(1, data.data(), nullptr), kErrBadArgument);
    EXPECT_EQ(s.Write(1, data.data(), &n), kErrNotImplemented);
    EXPECT_EQ(s.SetSize(1), kErrNotImplemented);
    EXPECT_EQ(s.Copy(&s), kErrNotImplemented);
    EXPECT_EQ(s.Tell(nullptr), kErrBadArgument);
    EXPECT_EQ(s.GetSize(nullptr), kErrBadArgument);
    EXPECT_EQ(s.GetSize(&n), 0u);
    EXPECT_EQ(n, 4u);

    auto* heap = new DPointerStream;
    // A new stream already holds one reference, so the first AddRefStream returns 2. Each release
    // returns the number left, and the object deletes itself at 0, after which the pointer must
    // not be used.
    EXPECT_EQ(heap->AddRefStream(), 2);
    EXPECT_EQ(heap->ReleaseStream(), 1);
    EXPECT_EQ(heap->ReleaseStream(), 0); // deleted here
}

// ---------------------------------------------------------------------------------------------
// File window stream

class FileStreamTest : public ::testing::Test {
protected:
    // Each test gets its own fixture object and so an empty folder of its own. The folder has to
    // be declared before the path, because members are initialised in order and the path is built
    // from it.
    ScopedDir dir;
    std::string path = dir / "s.bin";
};

TEST_F(FileStreamTest, ReadOnlyWindowStopsAtItsEnd) {
    const Bytes data = Iota(300);
    WriteAll(path, data);
    VFile file;
    EXPECT_EQ(file.Init(path.c_str()), 0u);
    auto* s = new VFileStream;
    // The offsets are file positions and the end is exclusive: 100 to 200 gives a stream of 100
    // bytes whose position 0 is byte 100 of the file. The file was only given its path, so this
    // call also opens it.
    ASSERT_EQ(s->InitReadOnly(&file, 100, 200, false), 0u);
    unsigned size = 0, pos = 1;
    ASSERT_EQ(s->GetSize(&size), 0u);
    ASSERT_EQ(s->Tell(&pos), 0u);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(pos, 0u);

    Bytes buf(150);
    unsigned got = 0;
    // The file has another 100 bytes after the window, so a count of 100 proves that the window
    // stops the read, not the end of the file.
    EXPECT_EQ(s->Read(150, buf.data(), &got), 0u);
    EXPECT_EQ(got, 100u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 100, data.begin() + 100));
    EXPECT_EQ(s->Read(10, buf.data(), &got), 0u); // at the end: nothing, and no failure
    EXPECT_EQ(got, 0u);

    // Here an offset from the end is added to the size, so going back takes a wrapped negative:
    // 100 - 10 is 90. The memory stream subtracts the offset instead, and callers cannot swap one
    // for the other without changing the value.
    EXPECT_EQ(s->Seek(unsigned(-10), IZuvStream::kFromEnd), 0u);
    EXPECT_EQ(s->Read(50, buf.data(), &got), 0u);
    EXPECT_EQ(got, 10u);
    // The position is 100 after the last read, so this would land at -50. The seek is refused and
    // the position stays.
    EXPECT_EQ(s->Seek(unsigned(-150), IZuvStream::kFromCurrent), kErrBadArgument);
    ASSERT_EQ(s->Tell(&pos), 0u);
    EXPECT_EQ(pos, 100u);

    const uint8_t b = 1;
    EXPECT_EQ(s->Write(1, &b, &got), kErrStreamReadOnly);
    EXPECT_EQ(s->SetSize(5), kErrStreamReadOnly);
    EXPECT_EQ(s->Insert(1, &b), kErrStreamReadOnly);
    EXPECT_EQ(s->Delete(1), kErrStreamReadOnly);
    EXPECT_EQ(s->Copy(s), kErrNotImplemented);

    // Moving the window also rewinds: the position was 100, yet the next read starts at byte 10 of
    // the file and stops after 10 bytes.
    ASSERT_EQ(s->SetOffsets(10, 20), 0u);
    EXPECT_EQ(s->Read(50, buf.data(), &got), 0u);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + got), Bytes(data.begin() + 10, data.begin() + 20));
    EXPECT_EQ(s->SetOffsets(30, 20), kErrBadArgument);

    VFile copy;
    ASSERT_EQ(s->GetVFileCopy(&copy), 0u);
    EXPECT_STREQ(copy.GetPath(), path.c_str());

    EXPECT_EQ(s->ReleaseStream(), 0);
    // The flag starts with the opposite of the expected value, so the check fails if IsOpen does
    // not store an answer. Other tests here preset their outputs in the same way.
    bool open = true;
    EXPECT_EQ(file.IsOpen(&open), 0u);
    EXPECT_FALSE(open); // the stream opened it, the stream closed it
    EXPECT_EQ(ReadAll(path), data);
}

TEST_F(FileStreamTest, WritableStreamFollowsTheFile) {
    WriteAll(path, Iota(50));
    VFile file;
    EXPECT_EQ(file.Init(path.c_str()), 0u);
    ASSERT_EQ(file.Open(VFile::kReadWrite), 0u);
    auto* s = new VFileStream;
    ASSERT_EQ(s->InitWritable(&file, false), 0u);
    const Bytes ins(10, 0xEE);
    ASSERT_EQ(s->Seek(20, IZuvStream::kFromStart), 0u);
    // An insert moves the tail up and leaves the position behind the new bytes: 50 + 10 is 60, and
    // the position goes from 20 to 30. The Delete that follows removes bytes 30 to 34 and brings
    // the size to 55.
    ASSERT_EQ(s->Insert(10, ins.data()), 0u);
    unsigned size = 0, fileSize = 0, pos = 0;
    ASSERT_EQ(s->GetSize(&size), 0u);
    EXPECT_EQ(file.GetFileSize(&fileSize), 0u);
    ASSERT_EQ(s->Tell(&pos), 0u);
    EXPECT_EQ(size, 60u);
    EXPECT_EQ(fileSize, 60u);
    EXPECT_EQ(pos, 30u);
    ASSERT_EQ(s->Delete(5), 0u);
    ASSERT_EQ(s->GetSize(&size), 0u);
    EXPECT_EQ(size, 55u);
    ASSERT_EQ(s->Seek(4, IZuvStream::kFromEnd), 0u); // past the end: the file grows
    ASSERT_EQ(s->GetSize(&size), 0u);
    EXPECT_EQ(size, 59u);
    unsigned put = 0;
    // The seek moved the end from 55 to 59, and three bytes written there make 62. The cut to 40
    // then drops both the gap and these bytes.
    ASSERT_EQ(s->Write(3, "xyz", &put), 0u);
    EXPECT_EQ(put, 3u);
    ASSERT_EQ(s->GetSize(&size), 0u);
    EXPECT_EQ(size, 62u);
    ASSERT_EQ(s->SetSize(40), 0u);
    ASSERT_EQ(s->GetSize(&size), 0u);
    EXPECT_EQ(size, 40u);
    // A writable stream covers the whole file and follows its size, so it cannot be narrowed to a
    // window.
    EXPECT_EQ(s->SetOffsets(0, 10), kErrStreamOffsets);
    EXPECT_EQ(s->ReleaseStream(), 0);

    bool open = false;
    EXPECT_EQ(file.IsOpen(&open), 0u);
    EXPECT_TRUE(open); // handed an open file: left open
    ASSERT_EQ(file.Close(), 0u);
    // Repeats the same edits on a vector: ten bytes in at 20, five out at 30, then a cut to 40.
    // The growth and the three written bytes lay past 40, so they need no counterpart here.
    Bytes expected = Iota(50);
    expected.insert(expected.begin() + 20, ins.begin(), ins.end());
    expected.erase(expected.begin() + 30, expected.begin() + 35);
    expected.resize(40);
    EXPECT_EQ(ReadAll(path), expected);
}

TEST_F(FileStreamTest, PrivateCopyLeavesTheCallersFileAlone) {
    const Bytes data = Iota(64);
    WriteAll(path, data);
    VFile file;
    EXPECT_EQ(file.Init(path.c_str()), 0u);
    auto* s = new VFileStream;
    // The end value 0xFFFFFFFF means up to the end of the file. With the last argument true the
    // stream reads through an opening of its own, so the caller's VFile still reports closed while
    // the stream is in use.
    ASSERT_EQ(s->InitReadOnly(&file, 0, 0xFFFFFFFFu, true), 0u);
    bool open = true;
    EXPECT_EQ(file.IsOpen(&open), 0u);
    EXPECT_FALSE(open);
    Bytes buf(64);
    unsigned got = 0;
    EXPECT_EQ(s->Read(64, buf.data(), &got), 0u);
    EXPECT_EQ(buf, data);
    s->ReleaseStream();
}

// Streams over windows of one open file share its descriptor: none opens the file again, and
// reads through them and through the file, interleaved, each see their own window's bytes; the
// streams read on after the file is closed. A closed file is opened on its name instead.
TEST_F(FileStreamTest, SharedReadersInterleaveOnTheFilesOneOpening) {
    const Bytes data = Iota(20000);
    WriteAll(path, data);
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), 0u);
    ASSERT_EQ(file.Open(VFile::kRead), 0u);
    ASSERT_EQ(file.SetBufferSize(4096), 0u);
    // The counter is installed after the file was opened, so that opening is not counted and the
    // later check for 0 opens concerns the streams alone.
    OpenCountingIo io;
    IoScope scope(&io);
    // The windows overlap on purpose, and the last one runs to the end of the file. If the readers
    // shared one position, a read through one would move another and the byte comparison would
    // fail.
    const struct {
        unsigned start, end;
    } windows[] = {{100, 4100}, {8000, 20000}, {0, 0xFFFFFFFFu}};
    std::vector<VFileStream*> streams;
    for (const auto& w : windows) {
        auto* s = new VFileStream;
        ASSERT_EQ(s->InitReadOnlyShared(&file, w.start, w.end), 0u);
        streams.push_back(s);
    }
    unsigned size = 0;
    ASSERT_EQ(streams[2]->GetSize(&size), 0u);
    EXPECT_EQ(size, data.size());
    std::vector<unsigned> at(streams.size(), 0);
    unsigned fileAt = 0;
    // Twelve rounds of 700 bytes exhaust the first window and not the second. The first holds 4000
    // bytes: five full reads, then one of 500, then reads of 0, which must still succeed. The file
    // itself advances 333 bytes a round and ends at 3996.
    for (int round = 0; round < 12; ++round) {
        for (size_t i = 0; i < streams.size(); ++i) {
            Bytes buf(700);
            unsigned got = 0;
            ASSERT_EQ(streams[i]->Read(700, buf.data(), &got), 0u);
            const unsigned start = windows[i].start + at[i];
            // Turns the open end 0xFFFFFFFF into the real size of 20000, so that the expected
            // count can be worked out for all three windows alike.
            const unsigned end = std::min<unsigned>(windows[i].end, unsigned(data.size()));
            ASSERT_EQ(got, std::min(700u, end - start)) << i << " " << round;
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + got),
                      Bytes(data.begin() + start, data.begin() + start + got))
                << i << " " << round;
            at[i] += got;
        }
        Bytes buf(333);
        ASSERT_EQ(file.Read(333, buf.data()), 0u);
        EXPECT_EQ(buf, Bytes(data.begin() + fileAt, data.begin() + fileAt + 333)) << round;
        fileAt += 333;
    }
    ASSERT_EQ(file.Close(), 0u);
    Bytes tail(4);
    unsigned got = 0;
    // The second window is 12000 bytes long, so 4 bytes are left at 11996. The read asks for 10
    // but stores just those 4, which is all that the buffer holds.
    ASSERT_EQ(streams[1]->Seek(11996, IZuvStream::kFromStart), 0u);
    ASSERT_EQ(streams[1]->Read(10, tail.data(), &got), 0u);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(tail, Bytes(data.end() - 4, data.end()));
    for (VFileStream* s : streams)
        EXPECT_EQ(s->ReleaseStream(), 0);
    EXPECT_EQ(io.opens, 0);

    // A closed file: the stream opens it on its name and leaves it closed.
    auto* s = new VFileStream;
    ASSERT_EQ(s->InitReadOnlyShared(&file, 10, 20), 0u);
    Bytes buf(10);
    ASSERT_EQ(s->Read(10, buf.data(), &got), 0u);
    EXPECT_EQ(buf, Bytes(data.begin() + 10, data.begin() + 20));
    bool open = true;
    EXPECT_EQ(file.IsOpen(&open), 0u);
    EXPECT_FALSE(open);
    s->ReleaseStream();
    EXPECT_EQ(io.opens, 1);
}

TEST_F(FileStreamTest, InitFailures) {
    VFile file;
    EXPECT_EQ(file.Init((dir / "missing.bin").c_str()), 0u);
    VFileStream s;
    EXPECT_EQ(s.InitReadOnly(nullptr, 0, 1, false), kErrBadArgument);
    // Init on a VFile only records the path and succeeds for a missing file; the failure appears
    // when the stream tries to open it.
    EXPECT_EQ(s.InitReadOnly(&file, 0, 1, false), kErrFileCannotOpen);
    WriteAll(path, Iota(10));
    VFile good;
    EXPECT_EQ(good.Init(path.c_str()), 0u);
    EXPECT_EQ(s.InitReadOnly(&good, 8, 4, false), kErrBadArgument);
    EXPECT_EQ(s.InitReadOnly(&good, 20, 30, false), kErrFileEnd); // starts past the file
    unsigned n = 0;
    uint8_t b;
    EXPECT_EQ(s.Read(1, &b, &n), kErrBadArgument); // no file after a failed init
    // The last init had to open the file to learn that offset 20 lies beyond its 10 bytes. A
    // failed init must close what it opened.
    bool open = true;
    EXPECT_EQ(good.IsOpen(&open), 0u);
    EXPECT_FALSE(open);
}

// ---------------------------------------------------------------------------------------------
// Storage placeholder

TEST(OleStorage, NothingIsImplemented) {
    auto* storage = new DOleStorage;
    // The returned values are not the reference count: AddRefStorage gives 0 although a second
    // reference now exists, and it takes two releases to delete the object.
    EXPECT_EQ(storage->AddRefStorage(), 0);
    bool flag = false;
    unsigned count = 0;
    // A non-null pointer that is never followed. It is there to show that OpenStream sets its
    // output to null even when it fails.
    IZuvStream* stream = reinterpret_cast<IZuvStream*>(&flag);
    EXPECT_EQ(storage->Exists(nullptr, &flag), kErrNotImplemented);
    EXPECT_EQ(storage->GetChildCount(&count), kErrNotImplemented);
    EXPECT_EQ(storage->OpenStream(nullptr, IZuvStorage::kRead, &stream), kErrNotImplemented);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(storage->CreateTempStream(), kErrNotImplemented);
    EXPECT_EQ(storage->ReleaseStorage(), 0);
    EXPECT_EQ(storage->ReleaseStorage(), 0); // deleted here

    IZuvStorage* out = storage;
    EXPECT_EQ(OpenOleFile(nullptr, IZuvStorage::kRead, &out), kErrNotImplemented);
    EXPECT_EQ(out, nullptr);
    out = storage;
    EXPECT_EQ(CreateOleFile(nullptr, &out), kErrNotImplemented);
    EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Inflating stream

enum class ReadPattern { kWhole, kByteByByte, kRandomSeeks };

struct InflateParam {
    size_t size;
    bool wrapped;
    ReadPattern pattern;
};

class Inflate : public ::testing::TestWithParam<InflateParam> {};

TEST_P(Inflate, ReadsBackWhatZlibCompressed) {
    const InflateParam p = GetParam();
    const Bytes plain = Text(p.size, uint32_t(p.size));
    MemorySource source(Deflate(plain, p.wrapped));
    auto* z = new VZlibStream;
    ASSERT_EQ(p.wrapped ? z->Init(source.stream) : z->InitNoHeader(source.stream), 0u);
    unsigned size = 0;
    // The size is not known until inflation has reached the end of the data, unless the caller
    // gave it at Init.
    EXPECT_EQ(z->GetSize(&size), kErrStreamSizeUnknown);

    unsigned got = 0;
    switch (p.pattern) {
    case ReadPattern::kWhole: {
        // The 100 spare bytes make the request run past the end, so the count shows where the
        // stream really stopped.
        Bytes out(plain.size() + 100);
        ASSERT_EQ(z->Read(unsigned(out.size()), out.data(), &got), 0u);
        ASSERT_EQ(got, plain.size());
        out.resize(got);
        EXPECT_EQ(out, plain);
        break;
    }
    case ReadPattern::kByteByByte: {
        Bytes out;
        uint8_t b = 0;
        for (;;) {
            ASSERT_EQ(z->Read(1, &b, &got), 0u);
            if (got == 0)
                break;
            out.push_back(b);
            // Stops the loop if the stream keeps delivering bytes and never reports its end.
            ASSERT_LE(out.size(), plain.size());
        }
        EXPECT_EQ(out, plain);
        break;
    }
    case ReadPattern::kRandomSeeks: {
        std::mt19937 rng(7);
        const unsigned n = unsigned(plain.size());
        for (int i = 0; i < 40; ++i) {
            // Positions go up to 9 past the end. Unlike the memory stream, the inflater accepts
            // such a seek; the read then returns 0 bytes and the position stays where the seek put
            // it.
            unsigned at = n ? unsigned(rng() % (n + 10)) : 0;
            unsigned len = unsigned(rng() % 3000);
            unsigned now = 0;
            ASSERT_EQ(z->Tell(&now), 0u);
            if (i % 2 == 1) // relative moves, forwards and backwards
                ASSERT_EQ(z->Seek(unsigned(int(at) - int(now)), IZuvStream::kFromCurrent), 0u);
            else
                ASSERT_EQ(z->Seek(at, IZuvStream::kFromStart), 0u);
            Bytes out(len);
            ASSERT_EQ(z->Read(len, out.data(), &got), 0u) << "at " << at;
            unsigned expected = at < n ? std::min(len, n - at) : 0;
            ASSERT_EQ(got, expected) << "at " << at;
            ASSERT_TRUE(std::equal(out.begin(), out.begin() + got, plain.begin() + at));
            unsigned pos = 0;
            ASSERT_EQ(z->Tell(&pos), 0u);
            EXPECT_EQ(pos, at + got);
        }
        break;
    }
    }
    // Reading whole or byte by byte reaches the end, so the size is known by now. Random seeks in
    // a large input may never touch the end, so for them the size is checked only below 3000
    // bytes.
    if (p.pattern != ReadPattern::kRandomSeeks || plain.size() < 3000) {
        ASSERT_EQ(z->GetSize(&size), 0u);
        EXPECT_EQ(size, plain.size());
    }
    EXPECT_EQ(z->ReleaseStream(), 0);
}

std::vector<InflateParam> InflateCases() {
    // Sizes just below, at and just above 1024 and 65536 catch errors at block edges. Eleven
    // sizes, two formats and three patterns make 66 cases.
    std::vector<InflateParam> cases;
    for (size_t size : {0, 1, 1023, 1024, 1025, 5000, 65535, 65536, 65537, 100000, 300000})
        for (bool wrapped : {true, false})
            for (ReadPattern pattern :
                 {ReadPattern::kWhole, ReadPattern::kByteByByte, ReadPattern::kRandomSeeks})
                cases.push_back({size, wrapped, pattern});
    return cases;
}

std::string InflateCaseName(const ::testing::TestParamInfo<InflateParam>& info) {
    // The names follow the order of ReadPattern, whose value is the index. Test names must be
    // unique and free of punctuation: 1024 wrapped bytes read with seeks become "Zlib1024Seeks".
    static const char* const names[] = {"Whole", "Bytes", "Seeks"};
    const InflateParam& p = info.param;
    return std::string(p.wrapped ? "Zlib" : "Raw") + std::to_string(p.size) + names[int(p.pattern)];
}

INSTANTIATE_TEST_SUITE_P(Sizes, Inflate, ::testing::ValuesIn(InflateCases()), InflateCaseName);

TEST(InflateStream, KnownSizeAndRestarts) {
    const Bytes plain = Text(5000);
    MemorySource source(Deflate(plain, false));
    auto* z = new VZlibStream;
    // The data inflates to 5000 bytes but the stream is told 3000, so a stop at 3000 can come only
    // from the given size.
    ASSERT_EQ(z->InitNoHeader(source.stream, 3000), 0u);
    unsigned size = 0, got = 0;
    ASSERT_EQ(z->GetSize(&size), 0u);
    EXPECT_EQ(size, 3000u); // at once
    Bytes out(5000);
    ASSERT_EQ(z->Read(5000, out.data(), &got), 0u);
    EXPECT_EQ(got, 3000u); // reads stop at the given size
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 3000, plain.begin()));

    // Seeking beyond the given size succeeds, and the read there returns nothing even though the
    // compressed data goes on to 5000.
    ASSERT_EQ(z->Seek(4000, IZuvStream::kFromStart), 0u);
    EXPECT_EQ(z->Read(10, out.data(), &got), 0u);
    EXPECT_EQ(got, 0u);
    z->ReleaseStream();

    // A read far ahead, then one behind the window: inflation starts over.
    auto* w = new VZlibStream;
    MemorySource wrapped(Deflate(plain, true));
    ASSERT_EQ(w->Init(wrapped.stream), 0u);
    ASSERT_EQ(w->Seek(4000, IZuvStream::kFromStart), 0u);
    ASSERT_EQ(w->Read(10, out.data(), &got), 0u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10),
              Bytes(plain.begin() + 4000, plain.begin() + 4010));
    ASSERT_EQ(w->Seek(100, IZuvStream::kFromStart), 0u);
    ASSERT_EQ(w->Read(10, out.data(), &got), 0u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10),
              Bytes(plain.begin() + 100, plain.begin() + 110));
    // The last read ended at 110, so -50 leads to 60. From there -61 would be -1, which is refused
    // without moving.
    ASSERT_EQ(w->Seek(unsigned(-50), IZuvStream::kFromCurrent), 0u);
    unsigned pos = 0;
    ASSERT_EQ(w->Tell(&pos), 0u);
    EXPECT_EQ(pos, 60u);
    EXPECT_EQ(w->Seek(unsigned(-61), IZuvStream::kFromCurrent), kErrBadArgument);
    EXPECT_EQ(w->Seek(0, IZuvStream::kFromEnd), kErrInflateUnsupported);
    EXPECT_EQ(w->Seek(5, IZuvStream::SeekMode(9)), 0u); // ignored
    ASSERT_EQ(w->Tell(&pos), 0u);
    EXPECT_EQ(pos, 60u);
    w->ReleaseStream();
}

// Forwards to another stream and counts the calls that reach it; lives on the test's stack.
class CountingStream : public IZuvStream {
public:
    explicit CountingStream(IZuvStream* inner) : m_inner(inner) {}
    int reads = 0;
    int seeks = 0;
    // The fixed answers mean that references are not tracked and nothing is deleted. An inflater
    // may therefore add and release as it likes, but the counter has to be declared before the
    // inflater and outlive it.
    int AddRefStream() override { return 1; }
    int ReleaseStream() override { return 1; }
    ResultCode Read(unsigned count, void* buffer, unsigned* read) override {
        // Counted before forwarding, so failed calls count too. Tell and GetSize are passed on
        // uncounted, because the tests limit only reads and seeks.
        ++reads;
        return m_inner->Read(count, buffer, read);
    }
    ResultCode Write(unsigned, const void*, unsigned*) override { return kErrNotImplemented; }
    ResultCode Seek(unsigned position, SeekMode mode) override {
        ++seeks;
        return m_inner->Seek(position, mode);
    }
    ResultCode Tell(unsigned* position) override { return m_inner->Tell(position); }
    ResultCode GetSize(unsigned* size) override { return m_inner->GetSize(size); }
    ResultCode SetSize(unsigned) override { return kErrNotImplemented; }
    ResultCode Copy(IZuvStream*) override { return kErrNotImplemented; }

private:
    IZuvStream* m_inner;
};

TEST(InflateStream, RefillsTakeBigBlocksWithoutSeekingTheSource) {
    const Bytes plain = Text(1u << 20);
    const Bytes packed = Deflate(plain, true);
    MemorySource source(packed);
    CountingStream counted(source.stream);
    VZlibStream z;
    ASSERT_EQ(z.Init(&counted), 0u);
    Bytes out(plain.size());
    // Takes 1 MiB in 256 small reads; the check for progress keeps a stalled stream from looping
    // forever. If the packed data were 400,000 bytes, the limit on source reads below would be 12
    // + 16 + 2 = 30, so small reads must be served from output that is already inflated.
    for (size_t at = 0; at < out.size();) {
        unsigned got = 0;
        ASSERT_EQ(z.Read(4096, out.data() + at, &got), 0u);
        ASSERT_GT(got, 0u);
        at += got;
    }
    EXPECT_EQ(out, plain);
    // A source read per 32 KiB of compressed data or per 64 KiB of output, whichever comes
    // first, and no seek beyond the two that put the source at its start.
    EXPECT_LE(counted.reads, int(packed.size() / (32 * 1024) + plain.size() / (64 * 1024)) + 2);
    EXPECT_LE(counted.seeks, 2);

    // A source moved by someone else between reads is put back where the inflater was.
    VZlibStream again;
    ASSERT_EQ(again.Init(&counted), 0u);
    Bytes part(200000);
    unsigned got = 0;
    ASSERT_EQ(again.Read(100000, part.data(), &got), 0u);
    // Moves the inner stream directly, without the inflater taking part. If the inflater simply
    // read on, it would be fed the start of the packed data again and the second half would not
    // match.
    ASSERT_EQ(source.stream->Seek(0, IZuvStream::kFromStart), 0u);
    ASSERT_EQ(again.Read(100000, part.data() + 100000, &got), 0u);
    ASSERT_EQ(got, 100000u);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), plain.begin()));
}

TEST(InflateStream, BackwardSeekInsideTheWindowDoesNotInflateAgain) {
    const Bytes plain = Text(200000);
    MemorySource source(Deflate(plain, false));
    CountingStream counted(source.stream);
    VZlibStream z;
    ASSERT_EQ(z.InitNoHeader(&counted), 0u);
    Bytes out(3000);
    unsigned got = 0;
    ASSERT_EQ(z.Seek(20000, IZuvStream::kFromStart), 0u);
    ASSERT_EQ(z.Read(3000, out.data(), &got), 0u);
    // Snapshots taken once 23000 bytes have been delivered. The two reads that follow must leave
    // both counts unchanged.
    const int reads = counted.reads;
    const int seeks = counted.seeks;
    // Back to 100, then on to 22,990: both still inside the output window.
    for (unsigned target : {100u, 22990u}) {
        // The second target ends at 23990, beyond the 23000 already delivered, so the data for it
        // must have been taken from the source ahead of need.
        ASSERT_EQ(z.Seek(target, IZuvStream::kFromStart), 0u);
        ASSERT_EQ(z.Read(1000, out.data(), &got), 0u);
        ASSERT_EQ(got, 1000u);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1000, plain.begin() + target)) << target;
    }
    EXPECT_EQ(counted.reads, reads);
    EXPECT_EQ(counted.seeks, seeks);
}

TEST(InflateStream, DamagedDataFailsCleanly) {
    const Bytes plain = Text(20000);
    for (bool wrapped : {true, false}) {
        const Bytes good = Deflate(plain, wrapped);
        struct Case {
            std::string name;
            Bytes data;
        };
        // The shortened inputs are prefixes of good data, so they fail for lack of input. In the
        // raw run 0x07 sets the last-block bit and block type 3, which deflate reserves; in the
        // wrapped run the same bytes are taken for a zlib header and refused.
        std::vector<Case> cases = {
            {"empty", {}},
            {"one byte", Bytes(good.begin(), good.begin() + 1)},
            {"half", Bytes(good.begin(), good.begin() + good.size() / 2)},
            {"one byte short", Bytes(good.begin(), good.end() - 1)},
            {"reserved block type", {0x07, 0x00, 0x00}},
        };
        if (wrapped) {
            // The low four bits of the first header byte name the method, and zlib knows only 8.
            // Raw data has neither header nor checksum, so these two cases exist for wrapped data
            // alone.
            Bytes badHeader = good;
            badHeader[0] = 0x79; // not deflate
            cases.push_back({"bad header", badHeader});
            Bytes badCheck = good;
            // Damages the Adler-32 checksum at the end of the data. All the content inflates
            // correctly, and the error can be seen only when the trailer is compared.
            badCheck.back() ^= 0xFF;
            cases.push_back({"bad checksum", badCheck});
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (wrapped ? " zlib" : " raw"));
            MemorySource source(c.data);
            VZlibStream z;
            // Init succeeds even for empty or damaged data; the fault is reported by the first
            // Read.
            ASSERT_EQ(wrapped ? z.Init(source.stream) : z.InitNoHeader(source.stream), 0u);
            Bytes out(plain.size() + 10);
            unsigned got = 0;
            EXPECT_EQ(z.Read(unsigned(out.size()), out.data(), &got), kErrInflateCorrupt);
            // On failure the count still tells how many bytes were delivered, and those must be a
            // correct start of the plain text.
            EXPECT_LE(got, plain.size());
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, plain.begin()));
        }
    }
}

TEST(InflateStream, RandomGarbageNeverHangsOrCrashes) {
    std::mt19937 rng(99);
    for (int i = 0; i < 300; ++i) {
        Bytes junk(rng() % 3000);
        for (auto& b : junk)
            b = uint8_t(rng());
        if (i % 2 == 0 && junk.size() > 2) { // a valid zlib header in front
            junk[0] = 0x78;
            junk[1] = 0x9C;
        }
        MemorySource source(junk);
        VZlibStream z;
        // Every third input is read as raw deflate, the rest as zlib data. When i is a multiple of
        // 6, the header bytes placed above are themselves read as deflate data.
        ASSERT_EQ(i % 3 ? z.Init(source.stream) : z.InitNoHeader(source.stream), 0u);
        Bytes out(4096);
        unsigned got = 0;
        ResultCode rc = 0;
        // A successful read of 0 bytes or an error ends the loop; the cap bounds it if neither
        // comes. Random bytes may happen to form valid data, so success is accepted as well as the
        // two inflate errors.
        for (int reads = 0; reads < 100000 && rc == 0; ++reads) {
            rc = z.Read(unsigned(out.size()), out.data(), &got);
            if (rc == 0 && got == 0)
                break;
        }
        EXPECT_TRUE(rc == 0 || rc == kErrInflateCorrupt || rc == kErrInflateFailed) << rc;
    }
}

TEST(InflateStream, PresetDictionaryIsRefused) {
    const Bytes plain = Text(2000);
    const Bytes dict = Text(300, 5);
    z_stream d{};
    ASSERT_EQ(deflateInit(&d, 6), Z_OK);
    // Setting a dictionary makes zlib mark the header as needing it, and inflation cannot go on
    // without it. The data is sound, so the result is kErrInflateFailed and not
    // kErrInflateCorrupt.
    ASSERT_EQ(deflateSetDictionary(&d, dict.data(), uInt(dict.size())), Z_OK);
    Bytes packed(deflateBound(&d, uLong(plain.size())) + 64);
    d.next_in = const_cast<Bytef*>(plain.data());
    d.avail_in = uInt(plain.size());
    d.next_out = packed.data();
    d.avail_out = uInt(packed.size());
    ASSERT_EQ(deflate(&d, Z_FINISH), Z_STREAM_END);
    packed.resize(d.total_out);
    deflateEnd(&d);
    MemorySource source(packed);
    VZlibStream z;
    ASSERT_EQ(z.Init(source.stream), 0u);
    Bytes out(100);
    unsigned got = 0;
    EXPECT_EQ(z.Read(100, out.data(), &got), kErrInflateFailed);
}

TEST(InflateStream, ThroughAFileWindowAndReferences) {
    ScopedDir dir;
    const std::string path = dir / "embedded.bin";
    const Bytes plain = Text(30000);
    const Bytes packed = Deflate(plain, false);
    Bytes file = Iota(100);
    file.insert(file.end(), packed.begin(), packed.end());
    const Bytes tail = Iota(500);
    file.insert(file.end(), tail.begin(), tail.end()); // bytes that are not the entry's
    WriteAll(path, file);

    VFile vf;
    EXPECT_EQ(vf.Init(path.c_str()), 0u);
    auto* window = new VFileStream;
    ASSERT_EQ(window->InitReadOnly(&vf, 100, 100 + unsigned(packed.size()), false), 0u);
    auto* z = new VZlibStream;
    ASSERT_EQ(z->InitNoHeader(window), 0u);
    // AddRefStream is called here only to read the count, and the release on the next line takes
    // that reference back. Once the inflater is released, the test's own reference is the last
    // one, so the final release returns 0.
    EXPECT_EQ(window->AddRefStream(), 3); // ours, the inflater's, this one
    window->ReleaseStream();

    Bytes out(plain.size());
    unsigned got = 0;
    ASSERT_EQ(z->Read(unsigned(out.size()), out.data(), &got), 0u);
    EXPECT_EQ(got, plain.size());
    EXPECT_EQ(out, plain);
    EXPECT_EQ(z->ReleaseStream(), 0); // gives back its reference to the window
    EXPECT_EQ(window->ReleaseStream(), 0);

    VZlibStream bare;
    uint8_t b;
    EXPECT_EQ(bare.Init(nullptr), kErrBadArgument);
    // Without a source a read gives kErrBadArgument. The writing operations answer
    // kErrInflateUnsupported whether or not a source was set.
    EXPECT_EQ(bare.Read(1, &b, &got), kErrBadArgument);
    EXPECT_EQ(bare.Read(1, nullptr, &got), kErrBadArgument);
    EXPECT_EQ(bare.Read(1, &b, nullptr), kErrBadArgument);
    EXPECT_EQ(bare.Write(1, &b, &got), kErrInflateUnsupported);
    EXPECT_EQ(bare.SetSize(1), kErrInflateUnsupported);
    EXPECT_EQ(bare.Insert(1, &b), kErrInflateUnsupported);
    EXPECT_EQ(bare.Delete(1), kErrInflateUnsupported);
    EXPECT_EQ(bare.Copy(&bare), kErrInflateUnsupported);
}

// ---------------------------------------------------------------------------------------------
// Interface layout: the stream and storage interfaces are implemented outside this library (the
// engines' own streams) and their operations are called through fixed virtual slots.

#if defined(__x86_64__) || defined(__i386__)
// Under the Itanium C++ ABI a pointer to a virtual member function holds 1 + the byte offset of
// its slot in the virtual table.
template <typename M> long VirtualSlot(M member) {
    // Copies the member pointer's raw bytes into two words, as C++ offers no cast from it to an
    // integer. With 8-byte pointers a first word of 33 means byte offset 32 and so slot 4, which
    // is where Read belongs. Some other processors keep the virtual flag in the second word, hence
    // the x86 condition.
    struct Rep {
        uintptr_t ptr;
        ptrdiff_t adj;
    } rep;
    static_assert(sizeof(M) == sizeof(Rep));
    std::memcpy(&rep, &member, sizeof rep);
    EXPECT_EQ(rep.ptr & 1, 1u) << "not a virtual function";
    return long((rep.ptr - 1) / sizeof(void*));
}

TEST(StreamInterfaces, VirtualSlotsAreInTheirFixedOrder) {
    // IZuvStream opens with its two destructor slots; IZuvStorage ends with them.
    struct Case {
        // A derived interface goes on numbering after its base: Copy is 10, so Insert is 11 and an
        // Init that follows Delete is 13. A virtual function added or moved in IZuvStream shifts
        // all slots behind it, derived interfaces included, and callers built with the old order
        // would reach the wrong function. Destructors have no row because their address cannot be
        // taken.
        const char* name;
        long slot, expected;
    } cases[] = {
        {"AddRefStream", VirtualSlot(&IZuvStream::AddRefStream), 2},
        {"ReleaseStream", VirtualSlot(&IZuvStream::ReleaseStream), 3},
        {"Read", VirtualSlot(&IZuvStream::Read), 4},
        {"Write", VirtualSlot(&IZuvStream::Write), 5},
        {"Seek", VirtualSlot(&IZuvStream::Seek), 6},
        {"Tell", VirtualSlot(&IZuvStream::Tell), 7},
        {"GetSize", VirtualSlot(&IZuvStream::GetSize), 8},
        {"SetSize", VirtualSlot(&IZuvStream::SetSize), 9},
        {"Copy", VirtualSlot(&IZuvStream::Copy), 10},
        {"Insert", VirtualSlot(&IZuvShiftStream::Insert), 11},
        {"Delete", VirtualSlot(&IZuvShiftStream::Delete), 12},
        {"StreamStream::Init", VirtualSlot(&IZuvStreamStream::Init), 13},
        {"StreamStream::Reset", VirtualSlot(&IZuvStreamStream::Reset), 14},
        {"InitWritable", VirtualSlot(&IZuvFileStream::InitWritable), 13},
        {"InitReadOnly", VirtualSlot(&IZuvFileStream::InitReadOnly), 14},
        {"SetOffsets", VirtualSlot(&IZuvFileStream::SetOffsets), 15},
        {"GetVFileCopy", VirtualSlot(&IZuvFileStream::GetVFileCopy), 16},
        {"OleStreamStream::Init", VirtualSlot(&IZuvOleStreamStream::Init), 11},
        {"AddRefStorage", VirtualSlot(&IZuvStorage::AddRefStorage), 0},
        {"ReleaseStorage", VirtualSlot(&IZuvStorage::ReleaseStorage), 1},
        {"Exists", VirtualSlot(&IZuvStorage::Exists), 2},
        {"IsValidName", VirtualSlot(&IZuvStorage::IsValidName), 3},
        {"MakeValidName", VirtualSlot(&IZuvStorage::MakeValidName), 4},
        {"MakeUniqueName", VirtualSlot(&IZuvStorage::MakeUniqueName), 5},
        {"GetChildCount", VirtualSlot(&IZuvStorage::GetChildCount), 6},
        {"GetChildInfo", VirtualSlot(&IZuvStorage::GetChildInfo), 7},
        {"CreateStorage", VirtualSlot(&IZuvStorage::CreateStorage), 8},
        {"DeleteStorage", VirtualSlot(&IZuvStorage::DeleteStorage), 9},
        {"CreateTempStream", VirtualSlot(&IZuvStorage::CreateTempStream), 10},
        {"CreateStream", VirtualSlot(&IZuvStorage::CreateStream), 11},
        {"OpenStream", VirtualSlot(&IZuvStorage::OpenStream), 12},
        {"CloseStream", VirtualSlot(&IZuvStorage::CloseStream), 13},
        {"DeleteStream", VirtualSlot(&IZuvStorage::DeleteStream), 14},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.slot, c.expected) << c.name;
}
#endif

} // namespace

} // namespace test_streams
