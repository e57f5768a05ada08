// The working-file stream and the stream buffers over it: space handed out and taken back,
// edits inside and outside the window, the notices that keep other positions right, and many
// random edits through several buffers checked byte for byte against a plain model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/vfile.h"
#include "testsupport/faulty-io.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/data-object.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/stream.h"

namespace test_stream {

namespace {

// The same size and seed give the same bytes, so a test can build its file and its model
// separately or compare a slice of the original later.
std::string Pattern(size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    std::mt19937 rng(seed);
    for (auto& c : s)
        c = char(rng());
    return s;
}

/// Equal byte strings; otherwise where they first differ (a dump of megabytes helps nobody).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    // Used instead of a plain string comparison for whole files; on failure it gives the two sizes
    // and one offset. When one string is a prefix of the other, the offset is the shorter one's
    // size.
    if (actual == expected)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                         << ", first difference at " << at;
}

/// A DStream over a working file in a temporary folder, filled with `content`.
class StreamFile {
public:
    // Adopt takes over the reference the new stream starts with, so the count is 1 and a buffer
    // that loads the stream makes it 2. After construction the file position is behind the
    // content, so tests seek before they read.
    explicit StreamFile(const std::string& content = {}) {
        m_stream = Ref<DStream>::Adopt(new DStream);
        VFile* f = m_stream->GetFile();
        EXPECT_EQ(f->Init((m_dir / "Table.zuv").c_str()), 0u);
        EXPECT_EQ(f->Create(), 0u);
        EXPECT_EQ(f->Open(VFile::kReadWrite), 0u);
        if (!content.empty()) {
            EXPECT_EQ(f->Write(unsigned(content.size()), content.data()), 0u);
        }
    }
    DStream* get() const { return m_stream.get(); }
    DStream* operator->() const { return m_stream.get(); }
    /// The whole stream as it is on its file.
    std::string Contents() const {
        // Reads through the stream itself, so edits still held in a DStreamBuffer do not show, and
        // the file position is left at the end of what was read.
        unsigned size = 0;
        EXPECT_EQ(m_stream->GetSize(&size), 0u);
        std::string s(size, '\0');
        unsigned got = 0;
        EXPECT_EQ(m_stream->Seek(0, IZuvStream::kFromStart), 0u);
        EXPECT_EQ(m_stream->Read(size, s.data(), &got), 0u);
        // A short read makes the string shorter, and the comparison with the model then fails on
        // the size.
        s.resize(got);
        return s;
    }
    unsigned Size() const {
        unsigned size = 0;
        EXPECT_EQ(m_stream->GetSize(&size), 0u);
        return size;
    }

private:
    // Declared before the stream so that it is destroyed after it: the stream's reference is
    // released before the folder goes away.
    testsupport::ScopedDir m_dir;
    Ref<DStream> m_stream;
};

/// One notice as a listener on the stream channel saw it, with the stream's size at that time
/// (which tells whether the bytes had moved yet).
struct Notice {
    uint32_t type;
    // The origin of the structure that changed, not the place of the edit inside it.
    uint32_t position;
    int32_t delta;
    // The structure number given to Load; a size notice uses it to find the pair whose length
    // changes.
    uint32_t structure;
    unsigned streamSize;
    bool operator==(const Notice&) const = default;
};

// Lets a failed comparison of notices print readable text. A type other than kSize is printed as a
// shift.
std::ostream& operator<<(std::ostream& os, const Notice& n) {
    return os << (n.type == WordMessage::kSize ? "size" : "shift") << "(" << n.position << ", "
              << n.delta << ", #" << n.structure << ", stream " << n.streamSize << ")";
}

/// Stands for the FIB on the stream channel: keeps (fc, lcb) pairs by structure number; a size
/// notice corrects the named pair's lcb, a shift notice moves every fc after the position.
class NoticeLog : public IListener {
public:
    ResultCode HandleMessage(unsigned channel, IMessage* message) override {
        EXPECT_EQ(channel, WordChannel::kStreamNotify);
        // The cast rests on the channel checked above: this listener is registered for the stream
        // channel, whose messages are of this type.
        auto* m = static_cast<DStreamNotifyMessage*>(message);
        unsigned size = 0;
        EXPECT_EQ(m->GetStream()->GetSize(&size), 0u);
        notices.push_back({m->GetType(), m->GetPosition(), m->GetDelta(), m->GetStructure(), size});
        if (m->GetType() == WordMessage::kSize) {
            // A structure without a pair is passed over, as for the last region of the random
            // test, which runs to the stream's end and has no stored length.
            auto it = pairs.find(m->GetStructure());
            if (it != pairs.end())
                it->second.lcb = unsigned(int64_t(it->second.lcb) + m->GetDelta());
        } else {
            // The comparison is strict, so a structure starting at the same offset as the changed
            // one stays where it is, the changed one included.
            for (auto& [id, pair] : pairs)
                if (pair.fc > m->GetPosition())
                    pair.fc = unsigned(int64_t(pair.fc) + m->GetDelta());
        }
        // The result is given only after the notice has been logged and the pairs corrected, so a
        // failure set by a test does not undo what this listener did.
        return failWith;
    }
    struct Pair {
        unsigned fc;
        unsigned lcb;
        bool operator==(const Pair&) const = default;
    };
    std::map<unsigned, Pair> pairs;
    std::vector<Notice> notices;
    ResultCode failWith = 0;
};

/// A data object that owns one window over a stream, as plexes and tables do.
class BufferObject : public DDataObject {
public:
    ResultCode Flush() override { return buffer.Flush(); }
    ResultCode ShiftDataPosition(unsigned position, int delta,
                                 const IZuvShiftStream* stream) override {
        // A notice concerns one stream; the same offset in another stream means something else, so
        // only a buffer over the named stream is told.
        if (stream == buffer.GetStream())
            buffer.UpdateLocation(position, delta);
        return kResultOk;
    }
    DStreamBuffer buffer;
};

/// The model's side of the stream channel: the FIB stand-in first, then the data messenger over
/// the buffer objects.
struct Listeners {
    explicit Listeners(const std::vector<BufferObject*>& objects)
        : slots(objects.begin(), objects.end()) {
        // The messenger is given the array inside `slots`. Adding an element can move that array,
        // so whoever extends `slots` calls Init again.
        messenger.Init(slots.data(), unsigned(slots.size()));
        EXPECT_EQ(manager.RegisterListener(WordChannel::kStreamNotify, &fib), 0u);
        EXPECT_EQ(manager.RegisterListener(WordChannel::kStreamNotify, &messenger), 0u);
    }
    std::vector<DDataObject*> slots;
    DListenerManager manager;
    NoticeLog fib;
    DDataMessenger messenger;
};

// ---------------------------------------------------------------------------------------------
// DStream

TEST(WordStream, ReadsShortAtTheEndAndSeeksByMode) {
    // With 100 bytes in the file, a read of 64 from 80 yields 20 and still succeeds; the next read
    // yields 0, also with success. Callers must look at the count, not the result code, to notice
    // the end.
    StreamFile s(Pattern(100));
    char buf[64];
    unsigned got = 0;
    ASSERT_EQ(s->Seek(80, IZuvStream::kFromStart), 0u);
    EXPECT_EQ(s->Read(64, buf, &got), 0u) << "running into the end only shortens the read";
    EXPECT_EQ(got, 20u);
    EXPECT_EQ(s->Read(8, buf, &got), 0u);
    EXPECT_EQ(got, 0u);

    struct Case {
        unsigned from;
        int offset;
        uint32_t mode;
        unsigned expect;
    } cases[] = {
        {50, 10, IZuvStream::kFromCurrent, 60}, {50, -10, IZuvStream::kFromCurrent, 40},
        {50, -10, IZuvStream::kFromEnd, 90},    {50, 0, IZuvStream::kFromEnd, 100},
        {50, 30, IZuvStream::kFromStart, 30},   {50, 7, 9 /* unknown: from the start */, 7},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(s->Seek(c.from, IZuvStream::kFromStart), 0u);
        // Seek takes an unsigned offset, so a negative one is passed as its 32-bit wrap and the
        // addition brings it back: 50 with -10 gives 40.
        ASSERT_EQ(s->Seek(unsigned(c.offset), IZuvStream::SeekMode(c.mode)), 0u);
        unsigned at = 0;
        ASSERT_EQ(s->Tell(&at), 0u);
        EXPECT_EQ(at, c.expect) << "mode " << c.mode << " offset " << c.offset;
    }
    EXPECT_EQ(s->Copy(nullptr), kErrNotImplemented);
}

TEST(WordStream, InsertAndDeleteAtThePosition) {
    const std::string base = Pattern(300);
    StreamFile s(base);
    ASSERT_EQ(s->Seek(100, IZuvStream::kFromStart), 0u);
    ASSERT_EQ(s->Insert(5, "ABCDE"), 0u);
    // The insertion moved the position, so the removal seeks first. It takes bytes 10 to 29,
    // before the inserted text, and the model makes its two edits in the same order.
    ASSERT_EQ(s->Seek(10, IZuvStream::kFromStart), 0u);
    ASSERT_EQ(s->Delete(20), 0u);
    std::string model = base;
    model.insert(100, "ABCDE");
    model.erase(10, 20);
    EXPECT_TRUE(SameBytes(s.Contents(), model));
    ASSERT_EQ(s->Seek(280, IZuvStream::kFromStart), 0u);
    // The file now has 300 + 5 - 20 = 285 bytes, so only 5 follow offset 280. The removal is
    // refused as a whole, and the comparison after it shows that those 5 were not removed either.
    EXPECT_NE(s->Delete(10), 0u) << "a removal past the end";
    EXPECT_TRUE(SameBytes(s.Contents(), model));
}

TEST(WordStream, SharedReferencesKeepItAlive) {
    auto* raw = new DStream;
    {
        Ref<DStream> a = Ref<DStream>::Adopt(raw);
        Ref<DStream> b = a;
        // Adopt did not add a reference and copying did: one for `a` and one for `b`.
        EXPECT_EQ(raw->GetRefCount(), 2);
        a.reset();
        EXPECT_EQ(raw->GetRefCount(), 1); // still alive: ASan reports a use after free if not
    }
}

TEST(WordStream, RequestSpaceReusesFreeRangesByTheRules) {
    // File of 1000 bytes of 0xAB; free ranges as given; one request; where it lands, the size
    // afterwards, and which entries were used up.
    struct Case {
        const char* name;
        // Half-open ranges, start and end, in the order in which they are freed; the first
        // suitable one in this order wins, whatever its offset.
        std::vector<DStream::FreeRange> free;
        unsigned size;
        bool aligned;
        bool atEnd;
        // An aligned request takes only a range that starts at a multiple of 512, so {100, 700} is
        // passed over although it is long enough. With no other range the 1000-byte file is padded
        // to 1024 and the space ends at 1536.
        unsigned position;
        unsigned fileSize;
    } cases[] = {
        {"an unaligned range is skipped for a page; the file is padded",
         {{100, 700}},
         512,
         true,
         false,
         1024,
         1536},
        {"an aligned range is taken", {{100, 700}, {0, 512}}, 512, true, false, 0, 1000},
        {"the first range long enough",
         {{10, 20}, {30, 90}, {200, 400}},
         50,
         false,
         false,
         30,
         1000},
        {"a longer range is taken whole", {{200, 900}}, 10, false, false, 200, 1000},
        {"at the end ignores free ranges", {{0, 900}}, 10, false, true, 1000, 1010},
        {"nothing fits: appended unpadded", {{0, 5}}, 10, false, false, 1000, 1010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamFile s(std::string(1000, '\xAB'));
        // FreeSpace wants a length, so the end is turned into one here.
        for (const auto& r : c.free)
            ASSERT_EQ(s->FreeSpace(r.start, r.end - r.start), 0u);
        unsigned position = 0;
        ASSERT_EQ(s->RequestSpace(c.size, c.aligned, c.atEnd, &position), 0u);
        EXPECT_EQ(position, c.position);
        unsigned at = 0;
        ASSERT_EQ(s->Tell(&at), 0u);
        EXPECT_EQ(at, c.position) << "the file is left at the space";
        const std::string bytes = s.Contents();
        ASSERT_EQ(bytes.size(), c.fileSize);
        // The space is handed out zeroed, including space taken from a freed range, which held
        // 0xAB until then.
        EXPECT_EQ(bytes.substr(c.position, c.size), std::string(c.size, '\0'));
        if (c.position + c.size < 1000) {
            // Checked where the space ends inside the original file: of the range 200 to 900 only
            // ten bytes are zeroed, and byte 210 keeps its old value.
            EXPECT_EQ(bytes[c.position + c.size], '\xAB') << "only the size asked is zeroed";
        }
        if (c.position >= 1000) {
            // Everything behind the original 1000 bytes is zero, the padding up to the page
            // included.
            EXPECT_EQ(bytes.find_first_not_of('\0', 1000), std::string::npos);
        }
        // A range taken is used up, even when it was longer than the request.
        unsigned position2 = 0;
        // The same request again must land elsewhere, otherwise two structures would be given the
        // same bytes.
        ASSERT_EQ(s->RequestSpace(c.size, c.aligned, false, &position2), 0u);
        EXPECT_NE(position2, c.position);
    }
}

TEST(WordStream, ReclaimTakesBackOnlyTheExactRange) {
    StreamFile s(std::string(2048, '\x11'));
    // FreeSpace takes the position first and the size second; ReclaimSpace below takes the size
    // first.
    ASSERT_EQ(s->FreeSpace(512, 512), 0u);
    ASSERT_EQ(s->FreeSpace(1536, 512), 0u);
    ASSERT_EQ(s->ReclaimSpace(511, 512), 0u); // no such range: nothing happens
    // A length of 512 at 1024 lies between the two freed ranges and matches neither, so nothing is
    // zeroed.
    ASSERT_EQ(s->ReclaimSpace(512, 1024), 0u);
    EXPECT_EQ(s.Contents(), std::string(2048, '\x11'));

    ASSERT_EQ(s->ReclaimSpace(512, 1536), 0u);
    unsigned at = 0;
    ASSERT_EQ(s->Tell(&at), 0u);
    EXPECT_EQ(at, 1536u);
    // Only the reclaimed range is cleared; the one at 512 keeps its old bytes as long as it is
    // merely free.
    EXPECT_EQ(s.Contents(), std::string(1536, '\x11') + std::string(512, '\0'));
    // Taken back: a page request now finds only the range at 512.
    unsigned position = 0;
    ASSERT_EQ(s->RequestSpace(512, true, false, &position), 0u);
    EXPECT_EQ(position, 512u);
    // Both ranges are used up now, so the page goes to the end, which at 2048 is already a
    // multiple of 512 and needs no padding.
    ASSERT_EQ(s->RequestSpace(512, true, false, &position), 0u);
    EXPECT_EQ(position, 2048u);
}

TEST(WordStream, FreeSpaceRefusesRangesOutsideTheFileAndPadRoundsUp) {
    StreamFile s(std::string(1000, 'x'));
    // 900 + 101 is one byte past the end of the file.
    EXPECT_EQ(s->FreeSpace(900, 101), kErrBadArgument);
    // The sum wraps to 0x100 in 32 bits, which would look like an end inside the file if the check
    // added the two values without care.
    EXPECT_EQ(s->FreeSpace(0xFFFFFF00u, 0x200), kErrBadArgument);
    // An empty range is accepted but not kept, so it cannot be handed out later.
    EXPECT_EQ(s->FreeSpace(10, 0), 0u);
    EXPECT_EQ(s->GetFreeCount(), 0u);

    // Rounds the size up to a multiple of the argument: 1000 is 125 * 8 and stays, while 512 gives
    // 1024. An argument of 0 leaves the size alone. The file is carried over from one step to the
    // next, so 3000 starts from 1024.
    for (auto [n, size] : std::vector<std::pair<unsigned, unsigned>>{
             {0, 1000}, {1, 1000}, {8, 1000}, {512, 1024}, {1024, 1024}, {3000, 3000}}) {
        ASSERT_EQ(s->Pad(n), 0u);
        EXPECT_EQ(s.Size(), size) << "Pad(" << n << ")";
    }
    EXPECT_EQ(s.Contents().substr(1000), std::string(2000, '\0'));
}

// ---------------------------------------------------------------------------------------------
// DStreamBuffer: loading

TEST(WordStreamBuffer, LoadChecksTheRegionAgainstTheStream) {
    // A region may be empty and may begin exactly at the stream's end, but neither its start nor
    // its end may lie beyond it. The last two cases catch sums that wrap.
    struct Case {
        unsigned origin;
        unsigned length;
        ResultCode rc;
    } cases[] = {
        {0, 1000, 0},
        {1000, 0, 0},
        {999, 1, 0},
        {1000, DStreamBuffer::kToStreamEnd, 0},
        {1001, 0, kErrWordStoreOutOfStream},
        {500, 501, kErrWordStoreOutOfStream},
        {1001, DStreamBuffer::kToStreamEnd, kErrWordStoreOutOfStream},
        {0xFFFFFF00u, 0x200, kErrWordStoreOutOfStream}, // wraps around 32 bits
        {0x200, 0xFFFFFF00u, kErrWordStoreOutOfStream},
    };
    StreamFile s(Pattern(1000));
    for (const Case& c : cases) {
        DStreamBuffer b;
        EXPECT_EQ(b.Load(s.get(), nullptr, 3, c.origin, c.length), c.rc)
            << c.origin << "+" << c.length;
    }
    DStreamBuffer b;
    EXPECT_EQ(b.Load(nullptr, nullptr, 3, 0, 0), kErrBadArgument);
    ASSERT_EQ(b.Load(s.get(), nullptr, 3, 0, 10), 0u);
    EXPECT_EQ(b.Load(s.get(), nullptr, 3, 0, 10), kErrBadArgument) << "a second load";
    // One reference belongs to the StreamFile and one to `b`. The buffers of the loop are gone,
    // and neither they nor the refused second load left a reference behind.
    EXPECT_EQ(s->GetRefCount(), 2) << "the buffer holds a reference to its stream";
}

TEST(WordStreamBuffer, BufferSizeAndReadWindowFromTheLoadArguments) {
    struct Case {
        // The share of the buffer that a refill reads; what remains is room for insertions before
        // the window has to be written out.
        unsigned maxBuffer;
        unsigned percent;
        unsigned size;
        unsigned readWindow;
    } cases[] = {
        {DStreamBuffer::kToStreamEnd, 90, 40960, 36864},
        {100, 50, 512, 256},
        {4096, 75, 4096, 3072},
        {100000, 100, 40960, 40960},
        {4096, 250, 4096, 4096}, // the percentage is capped at 100
        {4096, 0, 4096, 1},      // a read window that could not make progress is one byte
    };
    StreamFile s(Pattern(100));
    // The size is kept between 512 and 40960 bytes and the percentage is applied to the result:
    // 40960 * 90 / 100 = 36864, and a request for 100 bytes becomes 512, half of which is 256.
    for (const Case& c : cases) {
        DStreamBuffer b;
        ASSERT_EQ(b.Load(s.get(), nullptr, 3, 0, 100, c.maxBuffer, c.percent), 0u);
        EXPECT_EQ(b.GetBufferSize(), c.size) << c.maxBuffer;
        EXPECT_EQ(b.GetReadWindowSize(), c.readWindow) << c.maxBuffer << " " << c.percent;
        char buf[100];
        // With a read window of one byte this takes many refills, and the result must be the same
        // as with one.
        ASSERT_EQ(b.ReadData(buf, 100u), 0u) << "reads whatever the window size";
    }
}

// ---------------------------------------------------------------------------------------------
// DStreamBuffer: reading and positioning

TEST(WordStreamBuffer, ReadsStopAtTheRegionEnd) {
    const std::string base = Pattern(1000);
    StreamFile s(base);
    DStreamBuffer b;
    ASSERT_EQ(b.Load(s.get(), nullptr, 3, 100, 50, 512, 100), 0u);
    char buf[80];
    unsigned count = 80;
    // With a pointer the count goes in as the number wanted and comes back as the number read: 80
    // wanted, 50 left in the region. The stream has 850 more bytes there, which belong to others.
    ASSERT_EQ(b.ReadData(buf, &count), 0u);
    EXPECT_EQ(count, 50u);
    EXPECT_EQ(std::string(buf, 50), base.substr(100, 50));
    count = 80;
    ASSERT_EQ(b.ReadData(buf, &count), 0u);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(b.SetPosition(DStreamBuffer::kFromRegionStart, 48), 0u);
    uint32_t value = 0;
    // The fixed-size reads cannot report a shorter count, so they fail instead of returning a
    // value made of two bytes.
    EXPECT_EQ(b.ReadLong(&value), kErrWordStoreOutOfStream) << "a fixed read of 4 with 2 left";

    ASSERT_EQ(b.SetPosition(DStreamBuffer::kFromRegionStart, 4), 0u);
    ASSERT_EQ(b.ReadLong(&value), 0u);
    uint16_t word = 0;
    uint8_t byte = 0;
    ASSERT_EQ(b.ReadWord(&word), 0u);
    ASSERT_EQ(b.ReadByte(&byte), 0u);
    // Region origin 100 plus position 4. The expected values are put together from single bytes,
    // low byte first, so the check does not depend on the machine's byte order.
    const auto* p = reinterpret_cast<const uint8_t*>(base.data()) + 104;
    EXPECT_EQ(value, uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24));
    EXPECT_EQ(word, uint16_t(p[4] | p[5] << 8));
    EXPECT_EQ(byte, p[6]);

    // An unbounded region reads to the stream's end.
    DStreamBuffer tail;
    ASSERT_EQ(tail.Load(s.get(), nullptr, 3, 900, DStreamBuffer::kToStreamEnd, 512), 0u);
    char big[300];
    count = 300;
    // From 900 the stream has 100 bytes left, so a request for 300 is cut to 100 by the stream's
    // end, there being no region end.
    ASSERT_EQ(tail.ReadData(big, &count), 0u);
    EXPECT_EQ(std::string(big, count), base.substr(900));
}

TEST(WordStreamBuffer, PositionsOutsideTheStreamAreRefused) {
    StreamFile s(Pattern(1000));
    DStreamBuffer b;
    // Positions count from the region's origin at 200, and the limit is the stream and not the
    // region: 800 is stream offset 1000, although the region is only 100 bytes long.
    ASSERT_EQ(b.Load(s.get(), nullptr, 3, 200, 100, 512), 0u);
    struct Case {
        DStreamBuffer::DataOrigin from;
        int offset;
        ResultCode rc;
        unsigned position; // afterwards, when it succeeds
    } cases[] = {
        {DStreamBuffer::kFromRegionStart, 800, 0, 800}, // the stream's end: allowed
        {DStreamBuffer::kFromRegionStart, 801, kErrWordStoreOutOfStream, 0},
        {DStreamBuffer::kFromRegionStart, -1, kErrWordStoreOutOfStream, 0},
        {DStreamBuffer::kFromCurrent, 0, 0, 30},
        {DStreamBuffer::kFromCurrent, 30, 0, 60},
        {DStreamBuffer::kFromCurrent, -31, kErrWordStoreOutOfStream, 0},
        {DStreamBuffer::kFromRegionStart, 0x7FFFFFFF, kErrWordStoreOutOfStream, 0},
    };
    for (const Case& c : cases) {
        // Relative moves start from 30, so -31 would be one byte before the region. It is refused
        // although the stream has a byte there.
        if (c.from == DStreamBuffer::kFromCurrent) {
            ASSERT_EQ(b.SetPosition(DStreamBuffer::kFromRegionStart, 30), 0u);
        }
        EXPECT_EQ(b.SetPosition(c.from, c.offset), c.rc) << c.from << " " << c.offset;
        if (c.rc == 0) {
            EXPECT_EQ(b.GetPosition(), c.position);
        }
    }
}

/// Counts the reads that reach the stream.
class CountingStream : public IZuvShiftStream {
public:
    explicit CountingStream(IZuvShiftStream* inner) : m_inner(inner) {}
    // The object lives on the test's stack, so the count is not kept: releasing a reference must
    // not delete it.
    int AddRefStream() override { return 0; }
    int ReleaseStream() override { return 0; }
    ResultCode Read(unsigned count, void* buffer, unsigned* read) override {
        ++reads;
        return m_inner->Read(count, buffer, read);
    }
    ResultCode Write(unsigned count, const void* data, unsigned* written) override {
        return m_inner->Write(count, data, written);
    }
    ResultCode Seek(unsigned position, SeekMode mode) override {
        return m_inner->Seek(position, mode);
    }
    ResultCode Tell(unsigned* position) override { return m_inner->Tell(position); }
    ResultCode GetSize(unsigned* size) override { return m_inner->GetSize(size); }
    ResultCode SetSize(unsigned size) override { return m_inner->SetSize(size); }
    ResultCode Copy(IZuvStream* target) override { return m_inner->Copy(target); }
    ResultCode Insert(unsigned count, const void* data) override {
        return m_inner->Insert(count, data);
    }
    ResultCode Delete(unsigned count) override { return m_inner->Delete(count); }
    int reads = 0;

private:
    // Not owned; the StreamFile that holds the real stream has to outlive this wrapper.
    IZuvShiftStream* m_inner;
};

TEST(WordStreamBuffer, ReadingBackwardsDoesNotRefillAtEveryRecord) {
    const std::string base = Pattern(20000);
    StreamFile s(base);
    // Declared before the buffer and therefore destroyed after it, because the buffer keeps using
    // it until it is gone.
    CountingStream counting(s.get());
    DStreamBuffer b;
    ASSERT_EQ(b.Load(&counting, nullptr, 3, 0, 20000, 4096, 100), 0u);
    // Eight-byte records from the last to the first, as an undo walks a change file.
    for (int at = 20000 - 8; at >= 0; at -= 8) {
        // A window that began at each requested record would hold nothing of the record before it,
        // and the stream would be read 2500 times for 20000 bytes.
        ASSERT_EQ(b.SetPosition(DStreamBuffer::kFromRegionStart, at), 0u);
        char rec[8];
        ASSERT_EQ(b.ReadData(rec, 8u), 0u);
        ASSERT_EQ(std::string(rec, 8), base.substr(size_t(at), 8)) << at;
    }
    // Each refill backs up half a window (2048 bytes): about ten reads, not 2500.
    EXPECT_LE(counting.reads, 12);
}

// ---------------------------------------------------------------------------------------------
// DStreamBuffer: edits and their notices

TEST(WordStreamBuffer, InsertInsideTheWindowMovesTheStreamOnceAtFlush) {
    const std::string base = Pattern(10000);
    StreamFile s(base);
    BufferObject obj;
    Listeners l({&obj});
    // Pair 7 is the buffer's own structure, 8 lies behind it and 9 before it, one for each way a
    // notice can affect a pair.
    l.fib.pairs = {{7, {1000, 4000}}, {8, {5000, 100}}, {9, {500, 500}}};
    ASSERT_EQ(obj.buffer.Load(s.get(), &l.manager, 7, 1000, 4000, 4096, 100), 0u);
    char first;
    ASSERT_EQ(obj.buffer.ReadData(&first, 1u), 0u); // the window now holds the 4000 bytes
    ASSERT_EQ(obj.buffer.SetPosition(DStreamBuffer::kFromRegionStart, 2000), 0u);
    // The region becomes 4008 bytes, which still fits the 4096-byte buffer, so the stream need not
    // be touched yet.
    ASSERT_EQ(obj.buffer.InsertData(8, "12345678"), 0u);
    EXPECT_EQ(obj.buffer.GetPosition(), 2008u);
    EXPECT_EQ(obj.buffer.GetLength(), 4008u);
    EXPECT_TRUE(SameBytes(s.Contents(), base)) << "the insertion stays in the buffer";
    EXPECT_TRUE(l.fib.notices.empty());

    ASSERT_EQ(obj.buffer.Flush(), 0u);
    std::string model = base;
    // Region origin 1000 plus position 2000.
    model.insert(3000, "12345678");
    EXPECT_TRUE(SameBytes(s.Contents(), model));
    const std::vector<Notice> expected = {
        {WordMessage::kSize, 1000, 8, 7, 10000},  // before the move
        {WordMessage::kShift, 1000, 8, 7, 10008}, // after it
    };
    EXPECT_EQ(l.fib.notices, expected);
    // The edited structure keeps its start and gains 8 bytes in length, the one behind it moves by
    // 8 and keeps its length, and the one before it is unchanged.
    const std::map<unsigned, NoticeLog::Pair> pairs = {
        {7, {1000, 4008}}, {8, {5008, 100}}, {9, {500, 500}}};
    EXPECT_EQ(l.fib.pairs, pairs);
    EXPECT_EQ(obj.buffer.GetOrigin(), 1000u) << "its own notice does not move the buffer";
}

TEST(WordStreamBuffer, OtherBuffersAfterTheOriginMoveWithTheNotice) {
    // A and "same" start at 100; B starts after them. A grows by 16 through a flush and
    // shrinks by 4 through a removal in the stream.
    const std::string base = Pattern(2000);
    StreamFile s(base);
    BufferObject a, same, b;
    Listeners l({&a, &same, &b});
    ASSERT_EQ(a.buffer.Load(s.get(), &l.manager, 1, 100, 300, 512, 50), 0u);
    // An empty region at the origin of A. Nothing tells from the offset whether it lies before or
    // after A's bytes, and the rule is that an equal origin stays.
    ASSERT_EQ(same.buffer.Load(s.get(), &l.manager, 2, 100, 0, 512), 0u);
    ASSERT_EQ(b.buffer.Load(s.get(), &l.manager, 3, 400, 600, 512), 0u);
    // Same content and same origin as B, so the stream is the only thing that can keep this buffer
    // from moving.
    StreamFile other(base); // a buffer over another stream never moves
    BufferObject elsewhere;
    l.slots.push_back(&elsewhere);
    // The array may have moved when the new slot was added, and its length has changed, so the
    // messenger is set up again.
    l.messenger.Init(l.slots.data(), unsigned(l.slots.size()));
    ASSERT_EQ(elsewhere.buffer.Load(other.get(), &l.manager, 4, 400, 600, 512), 0u);

    ASSERT_EQ(a.buffer.SetPosition(DStreamBuffer::kFromRegionStart, 10), 0u);
    ASSERT_EQ(a.buffer.InsertData(16, "ABCDEFGHIJKLMNOP"), 0u);
    ASSERT_EQ(a.buffer.Flush(), 0u);
    // B began at 400 and A grew by 16.
    EXPECT_EQ(b.buffer.GetOrigin(), 416u);
    EXPECT_EQ(same.buffer.GetOrigin(), 100u);
    EXPECT_EQ(elsewhere.buffer.GetOrigin(), 400u);

    ASSERT_EQ(a.buffer.SetPosition(DStreamBuffer::kFromRegionStart, 290), 0u);
    // Position 290 is stream offset 390. A's length goes from 316 to 312 and B's origin from 416
    // to 412 without a flush.
    ASSERT_EQ(a.buffer.RemoveData(4), 0u); // outside the (empty) window: straight to the stream
    EXPECT_EQ(b.buffer.GetOrigin(), 412u);
    EXPECT_EQ(a.buffer.GetLength(), 312u);
    std::string model = base;
    model.insert(110, "ABCDEFGHIJKLMNOP");
    model.erase(390, 4);
    EXPECT_TRUE(SameBytes(s.Contents(), model));
    // B still reads its own bytes.
    char buf[600];
    ASSERT_EQ(b.buffer.ReadData(buf, 600u), 0u);
    // B's 600 bytes were loaded from 400 and lie at 412 now. Had its origin not followed, the read
    // would return bytes shifted by 12.
    EXPECT_EQ(std::string(buf, 600), base.substr(400, 600));
}

TEST(WordStreamBuffer, ShiftDataBackwardsShortensTheStream) {
    // Inside the window (the flush shortens it) and outside it (shortened at once): the stream
    // ends 4 bytes earlier and holds no stale copy of its last bytes.
    for (bool inside : {true, false}) {
        SCOPED_TRACE(inside ? "inside the window" : "outside the window");
        const std::string base = Pattern(3000);
        StreamFile s(base);
        BufferObject obj;
        Listeners l({&obj});
        ASSERT_EQ(obj.buffer.Load(s.get(), &l.manager, 5, 1000, 1000, 4096, 90), 0u);
        if (inside) {
            // Any read fills the window. 90 per cent of 4096 is 3686 bytes, enough for the whole
            // region of 1000, so the edit at 500 falls inside it.
            char c;
            ASSERT_EQ(obj.buffer.ReadData(&c, 1u), 0u);
        }
        ASSERT_EQ(obj.buffer.SetPosition(DStreamBuffer::kFromRegionStart, 500), 0u);
        // Closes up the four bytes before the position, region offsets 496 to 499, which are 1496
        // to 1499 in the stream. The position stays 500 and now names the byte that was at 504.
        ASSERT_EQ(obj.buffer.ShiftData(-4), 0u);
        EXPECT_EQ(obj.buffer.GetPosition(), 500u) << "the position keeps its offset";
        EXPECT_EQ(obj.buffer.GetLength(), 996u);
        ASSERT_EQ(obj.buffer.Flush(), 0u);
        std::string model = base;
        model.erase(1496, 4);
        EXPECT_TRUE(SameBytes(s.Contents(), model));
        ASSERT_EQ(l.fib.notices.size(), 2u);
        EXPECT_EQ(l.fib.notices[0].delta, -4);
        EXPECT_EQ(l.fib.notices[0].type, WordMessage::kSize);
        EXPECT_EQ(l.fib.notices[1].type, WordMessage::kShift);
        // The shift notice is sent after the bytes have moved, so the stream already has 3000 - 4
        // bytes.
        EXPECT_EQ(l.fib.notices[1].streamSize, 2996u);
    }
}

TEST(WordStreamBuffer, ShiftDataForwardsOpensAGapAtThePosition) {
    for (unsigned bufferSize : {512u, 4096u}) { // the gap does not fit / fits in the window
        SCOPED_TRACE(bufferSize);
        const std::string base = Pattern(3000);
        StreamFile s(base);
        DStreamBuffer b;
        ASSERT_EQ(b.Load(s.get(), nullptr, 5, 1000, 1000, bufferSize, 50), 0u);
        char c;
        ASSERT_EQ(b.ReadData(&c, 1u), 0u);
        ASSERT_EQ(b.SetPosition(DStreamBuffer::kFromRegionStart, 100), 0u);
        // Moves everything from position 100 on by 600 and leaves the position at the start of the
        // gap. With the 512-byte buffer the gap alone is larger than the window.
        ASSERT_EQ(b.ShiftData(600), 0u);
        EXPECT_EQ(b.GetPosition(), 100u);
        EXPECT_EQ(b.GetLength(), 1600u);
        // The test fills the whole gap before comparing, so nothing is expected of the bytes a
        // fresh gap contains. The write lies inside the lengthened region and does not lengthen it
        // again.
        ASSERT_EQ(b.WriteData(std::string(600, 'g').data(), 600u), 0u);
        ASSERT_EQ(b.Flush(), 0u);
        std::string model = base;
        model.insert(1100, std::string(600, 'g'));
        EXPECT_TRUE(SameBytes(s.Contents(), model));
    }
}

TEST(WordStreamBuffer, WritesAppendAtTheRegionEndOnly) {
    const std::string base = Pattern(1000);
    StreamFile s(base);
    BufferObject obj;
    Listeners l({&obj});
    // Structure 6 begins exactly where structure 5 ends, so a write that ran on past the end would
    // destroy its first bytes.
    l.fib.pairs = {{5, {100, 100}}, {6, {200, 50}}};
    ASSERT_EQ(obj.buffer.Load(s.get(), &l.manager, 5, 100, 100, 512), 0u);
    ASSERT_EQ(obj.buffer.SetPosition(DStreamBuffer::kFromRegionStart, 95), 0u);
    // Five bytes overwrite the region's last bytes, five more lengthen it.
    ASSERT_EQ(obj.buffer.WriteData("0123456789", 10u), 0u);
    EXPECT_EQ(obj.buffer.GetLength(), 105u);
    ASSERT_EQ(obj.buffer.Flush(), 0u);
    std::string model = base;
    // Position 95 is stream offset 195: "01234" replaces the last five bytes, and "56789" is
    // inserted at 200, in front of the next structure.
    model.replace(195, 5, "01234");
    model.insert(200, "56789");
    EXPECT_TRUE(SameBytes(s.Contents(), model));
    const std::map<unsigned, NoticeLog::Pair> pairs = {{5, {100, 105}}, {6, {205, 50}}};
    EXPECT_EQ(l.fib.pairs, pairs);

    // Past the region's end nothing is written: it would overwrite the next structure.
    ASSERT_EQ(obj.buffer.SetPosition(DStreamBuffer::kFromRegionStart, 110), 0u);
    // The position 110 itself was accepted because the stream reaches that far, but the region
    // ends at 105, so the edit is refused.
    EXPECT_EQ(obj.buffer.WriteData("x", 1u), kErrWordStoreOutOfStream);
    EXPECT_EQ(obj.buffer.InsertData(1, "x"), kErrWordStoreOutOfStream);
    ASSERT_EQ(obj.buffer.SetPosition(DStreamBuffer::kFromRegionStart, 100), 0u);
    // From 100 only five bytes are left in the region. Removing or copying six fails on the
    // source, and copying one byte by 5 fails on the target, which would begin at the region's
    // end.
    EXPECT_EQ(obj.buffer.RemoveData(6), kErrWordStoreOutOfStream);
    EXPECT_EQ(obj.buffer.CopyData(-1, 6), kErrWordStoreOutOfStream);
    EXPECT_EQ(obj.buffer.CopyData(5, 1), kErrWordStoreOutOfStream);
    ASSERT_EQ(obj.buffer.SetPosition(DStreamBuffer::kFromRegionStart, 3), 0u);
    // Only three bytes lie before the position, so four cannot be closed up without reaching in
    // front of the region.
    EXPECT_EQ(obj.buffer.ShiftData(-4), kErrWordStoreOutOfStream);
    ASSERT_EQ(obj.buffer.Flush(), 0u);
    // The refused calls must not have left half an edit in the window; the flush writes the same
    // stream as before.
    EXPECT_TRUE(SameBytes(s.Contents(), model));
    EXPECT_EQ(obj.buffer.GetLength(), 105u);
}

TEST(WordStreamBuffer, CopyDataHandlesOverlapInBothDirections) {
    struct Case {
        unsigned position;
        int distance;
        unsigned count;
    } cases[] = {
        {1000, 100, 10000},  // overlapping towards the end: the last chunk must go first
        {1100, -100, 10000}, // overlapping towards the start: the first chunk first
        {0, 15000, 5000},    // apart
        {5000, 1, 4096},     // exactly one chunk
    };
    // The distance is added to the source position. In the third case 15000 + 5000 = 20000, so the
    // copy ends exactly at the region's end.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " by " + std::to_string(c.distance));
        const std::string base = Pattern(20000);
        StreamFile s(base);
        DStreamBuffer b;
        ASSERT_EQ(b.Load(s.get(), nullptr, 3, 0, 20000, 4096, 90), 0u);
        ASSERT_EQ(b.SetPosition(DStreamBuffer::kFromRegionStart, int(c.position)), 0u);
        ASSERT_EQ(b.CopyData(c.distance, c.count), 0u);
        EXPECT_EQ(b.GetPosition(), c.position);
        ASSERT_EQ(b.Flush(), 0u);
        std::string model = base;
        // Copies from the untouched original and not from the model, so the expected bytes are
        // right even when source and target overlap.
        std::memmove(model.data() + c.position + c.distance, base.data() + c.position, c.count);
        EXPECT_TRUE(SameBytes(s.Contents(), model));
    }
}

TEST(WordStreamBuffer, SetMaxBufferSizeKeepsPendingEditsAndThePosition) {
    const std::string base = Pattern(5000);
    StreamFile s(base);
    DStreamBuffer b;
    ASSERT_EQ(b.Load(s.get(), nullptr, 3, 0, 5000, 4096, 90), 0u);
    ASSERT_EQ(b.SetPosition(DStreamBuffer::kFromRegionStart, 300), 0u);
    ASSERT_EQ(b.InsertData(3, "abc"), 0u);
    // The smaller buffer cannot simply replace the old one, because the insertion is still waiting
    // in it. The final comparison shows that "abc" was kept.
    ASSERT_EQ(b.SetMaxBufferSize(1024), 0u);
    EXPECT_EQ(b.GetBufferSize(), 1024u);
    // The percentage from Load is applied to the new size: 1024 * 90 / 100, rounded down.
    EXPECT_EQ(b.GetReadWindowSize(), 921u);
    EXPECT_EQ(b.GetPosition(), 303u);
    ASSERT_EQ(b.SetMaxBufferSize(1u << 20), 0u);
    EXPECT_EQ(b.GetBufferSize(), unsigned(DStreamBuffer::kMaxBufferSize));
    // The position is still 303, directly behind "abc", so the two insertions join to "abcde" at
    // 300.
    ASSERT_EQ(b.InsertData(2, "de"), 0u);
    ASSERT_EQ(b.Flush(), 0u);
    std::string model = base;
    model.insert(300, "abcde");
    EXPECT_TRUE(SameBytes(s.Contents(), model));
}

TEST(WordStreamBuffer, SetFileOffsetAndEndCheckTheStream) {
    const std::string base = Pattern(1000);
    StreamFile s(base);
    DStreamBuffer b;
    ASSERT_EQ(b.Load(s.get(), nullptr, 3, 0, 100, 512), 0u);
    // The region keeps its length of 100 when it moves, so 901 would end at 1001, one byte past
    // the stream, and 900 just fits.
    EXPECT_EQ(b.SetFileOffset(901), kErrWordStoreOutOfStream);
    ASSERT_EQ(b.SetFileOffset(900), 0u);
    char buf[100];
    ASSERT_EQ(b.ReadData(buf, 100u), 0u);
    EXPECT_EQ(std::string(buf, 100), base.substr(900));
    // An end before the origin of 900 would give a negative length.
    EXPECT_EQ(b.SetEndFileOffset(899), kErrWordStoreOutOfStream);
    EXPECT_EQ(b.SetEndFileOffset(1001), kErrWordStoreOutOfStream);
    ASSERT_EQ(b.SetEndFileOffset(950), 0u);
    EXPECT_EQ(b.GetLength(), 50u);
    unsigned count = 100;
    ASSERT_EQ(b.ReadData(buf, &count), 0u);
    EXPECT_EQ(count, 50u) << "the new end bounds the reads; the window restarted at the origin";
    // The marker is stored as the length and not turned into a number, so the region keeps
    // following the stream's end.
    ASSERT_EQ(b.SetEndFileOffset(DStreamBuffer::kToStreamEnd), 0u);
    EXPECT_EQ(b.GetLength(), unsigned(DStreamBuffer::kToStreamEnd));
}

TEST(WordStreamBuffer, MoveFileBytesRefusesToMoveBeforeTheStart) {
    StreamFile s(Pattern(100));
    DStreamBuffer b;
    ASSERT_EQ(b.Load(s.get(), nullptr, 3, 0, 100, 512), 0u);
    // MoveFileBytes works from the stream's own position and not the buffer's, so the stream
    // itself is positioned here.
    ASSERT_EQ(s->Seek(10, IZuvStream::kFromStart), 0u);
    // From 10, a move by -11 would put the first byte at -1; -10 puts it at 0 and is the largest
    // move allowed.
    EXPECT_EQ(b.MoveFileBytes(-11), kErrWordStoreOutOfStream);
    ASSERT_EQ(b.MoveFileBytes(-10), 0u);
    unsigned at = 0;
    ASSERT_EQ(s->Tell(&at), 0u);
    EXPECT_EQ(at, 10u) << "left at the starting position";
}

TEST(WordStreamBuffer, AFailedNoticeIsReturnedAndARetryDoesNotMoveTwice) {
    const std::string base = Pattern(3000);
    StreamFile s(base);
    BufferObject obj;
    Listeners l({&obj});
    ASSERT_EQ(obj.buffer.Load(s.get(), &l.manager, 5, 1000, 1000, 4096, 90), 0u);
    ASSERT_EQ(obj.buffer.SetPosition(DStreamBuffer::kFromRegionStart, 10), 0u);
    ASSERT_EQ(obj.buffer.InsertData(4, "WXYZ"), 0u);
    l.fib.failWith = 0x073703FF;
    // The listener's code must come back unchanged. The log has already recorded the notice by
    // then, because it answers after doing its work.
    EXPECT_EQ(obj.buffer.Flush(), 0x073703FFu);
    l.fib.failWith = 0;
    ASSERT_EQ(obj.buffer.Flush(), 0u);
    std::string model = base;
    model.insert(1010, "WXYZ");
    // "WXYZ" appears once at 1000 + 10 and the bytes behind it have moved by 4. A retry that
    // started over would move them by 8.
    EXPECT_TRUE(SameBytes(s.Contents(), model));
}

TEST(WordStreamBuffer, EveryFailingCallOfAFlushIsReported) {
    const std::string base = Pattern(50000);
    std::unique_ptr<StreamFile> s;
    std::unique_ptr<DStreamBuffer> b;
    testsupport::FailEachCall(
        [&] {
            // The buffer holds a reference to the stream of the previous round, so it is dropped
            // before that stream's file and folder are replaced.
            b.reset();
            s = std::make_unique<StreamFile>(base);
            b = std::make_unique<DStreamBuffer>();
            ASSERT_EQ(b->Load(s->get(), nullptr, 5, 100, 1000, 4096, 90), 0u);
            ASSERT_EQ(b->SetPosition(DStreamBuffer::kFromRegionStart, 10), 0u);
            ASSERT_EQ(b->InsertData(3, "abc"), 0u);
            ASSERT_EQ(b->SetPosition(DStreamBuffer::kFromRegionStart, 500), 0u);
            // Two separate insertions are pending, so the flush has bytes to move as well as bytes
            // to write.
            ASSERT_EQ(b->InsertData(3, "def"), 0u);
        },
        [&] { return b->Flush(); },
        [&](int call, ResultCode rc) {
            // Call 0 is the one round for which no error is demanded. In the others one call was
            // made to fail, and Flush must not return success.
            if (call != 0) {
                EXPECT_NE(rc, 0u);
            }
        });
    b.reset();
}

// ---------------------------------------------------------------------------------------------
// Random edits through several buffers against a plain model

struct ModelRegion {
    // Absolute in the stream, while `position` counts from it, as in the buffers.
    unsigned origin;
    unsigned length; // DStreamBuffer::kToStreamEnd for the last one
    unsigned position = 0;
};

// Applies the same random edit to a DStreamBuffer and to a plain string, and keeps the expected
// origins, lengths and FIB pairs beside it. Pending edits stay in the buffers for a while, so a
// wrong notice or a window written to an old place shows up at the next comparison.
class RandomEdits {
public:
    /// Every this many edits all buffers are flushed and everything is compared.
    static constexpr int kCheckEvery = 25;
    explicit RandomEdits(unsigned seed) : m_rng(seed) {}

    void Run(int steps) {
        // The content is the same for every seed; the seed changes only the edits, so a failing
        // seed can be run again by itself.
        m_model = Pattern(16000, 7);
        StreamFile s(m_model);
        m_stream = s.get();
        // Structures with unowned bytes between them, the last one running to the end.
        m_regions = {{100, 3000}, {3200, 5800}, {9000, 500}, {12000, DStreamBuffer::kToStreamEnd}};
        // Small and large windows are mixed, so the same operation sometimes fits in the window
        // and sometimes goes to the stream. One has a read window of 100 per cent and therefore no
        // room to spare after a full refill.
        const unsigned sizes[] = {512, 4096, 1024, 40960};
        const unsigned percents[] = {75, 50, 100, 90};
        m_objects.clear();
        for (size_t i = 0; i < m_regions.size(); ++i)
            m_objects.push_back(std::make_unique<BufferObject>());
        std::vector<BufferObject*> raw;
        for (auto& o : m_objects)
            raw.push_back(o.get());
        Listeners l(raw);
        // Pairs not under any buffer move too.
        l.fib.pairs = {{90, {3100, 100}}, {91, {9500, 2500}}, {92, {0, 100}}};
        // The index serves as the structure number, which ties a buffer's notices to its pair. The
        // last region gets no pair, since it has no fixed length to keep right.
        for (size_t i = 0; i < m_regions.size(); ++i) {
            ASSERT_EQ(Buf(i).Load(m_stream, &l.manager, unsigned(i), m_regions[i].origin,
                                  m_regions[i].length, sizes[i], percents[i]),
                      0u);
            if (m_regions[i].length != DStreamBuffer::kToStreamEnd)
                l.fib.pairs[unsigned(i)] = {m_regions[i].origin, m_regions[i].length};
        }
        // Taken after all pairs are in place; from here on Moved() changes this copy while the
        // notices change the real one.
        m_fibModel = l.fib.pairs;

        for (int step = 0; step < steps; ++step) {
            const size_t i = m_rng() % m_regions.size();
            Step(i);
            // Step() uses fatal assertions, which leave only Step() itself, so the failure is
            // looked for here and the edits that led to it are added.
            if (::testing::Test::HasFatalFailure())
                ADD_FAILURE() << "step " << step << " after" << m_ops;
            if (::testing::Test::HasFatalFailure())
                return;
            if (step % kCheckEvery == kCheckEvery - 1) {
                for (size_t j = 0; j < m_regions.size(); ++j) {
                    // Every buffer has to be flushed before the comparison, because an edit still
                    // waiting in any of them would make the file differ from the model.
                    ASSERT_EQ(Buf(j).Flush(), 0u);
                    m_regions[j].position = Buf(j).GetPosition(); // a flush moves past the window
                }
                ASSERT_TRUE(SameBytes(s.Contents(), m_model)) << "after" << m_ops;
                for (size_t j = 0; j < m_regions.size(); ++j) {
                    // Origins are compared as well as bytes: a buffer with a wrong origin could
                    // still match if it had not written since.
                    ASSERT_EQ(Buf(j).GetOrigin(), m_regions[j].origin) << "buffer " << j;
                    ASSERT_EQ(Buf(j).GetLength(), m_regions[j].length) << "buffer " << j;
                }
                ASSERT_EQ(l.fib.pairs, m_fibModel) << "after" << m_ops;
                m_ops.clear();
            }
        }
        // Every size notice came first and was followed by the shift notice of the same edit.
        ASSERT_EQ(l.fib.notices.size() % 2, 0u);
        // Notices come in pairs, so an edit's size notice and its shift notice must not have
        // another edit's notices between them.
        for (size_t k = 0; k < l.fib.notices.size(); k += 2) {
            const Notice& size = l.fib.notices[k];
            const Notice& shift = l.fib.notices[k + 1];
            EXPECT_EQ(size.type, WordMessage::kSize);
            EXPECT_EQ(shift.type, WordMessage::kShift);
            EXPECT_EQ(size.position, shift.position);
            EXPECT_EQ(size.delta, shift.delta);
            EXPECT_EQ(size.structure, shift.structure);
        }
        // The buffers were given the listener manager and the stream, both local to this function,
        // while the objects are members and would outlive them.
        m_objects.clear();
    }

private:
    DStreamBuffer& Buf(size_t i) { return m_objects[i]->buffer; }
    bool Bounded(size_t i) const { return m_regions[i].length != DStreamBuffer::kToStreamEnd; }
    // The unbounded region ends where the model ends, so its length follows from the model's
    // current size.
    unsigned Length(size_t i) const {
        return Bounded(i) ? m_regions[i].length : unsigned(m_model.size()) - m_regions[i].origin;
    }
    // A limit of 0 gives 0 and avoids a division by zero.
    unsigned Rand(unsigned n) { return n == 0 ? 0 : unsigned(m_rng() % n); }
    std::string Bytes(unsigned n) {
        std::string s(n, '\0');
        for (auto& c : s)
            c = char('a' + Rand(26));
        return s;
    }

    /// The region i changed length by delta: later structures move, as the notices say.
    void Moved(size_t i, int delta) {
        // Uses the same rule as the listeners: strictly behind the origin. Ten bytes added to the
        // first region at 100 move 3200 to 3210 and pair 90 from 3100 to 3110, while pair 92 at 0
        // stays.
        const unsigned origin = m_regions[i].origin;
        // The unbounded region's length is a marker and not a number, so no delta may be added to
        // it.
        if (Bounded(i))
            m_regions[i].length = unsigned(int64_t(m_regions[i].length) + delta);
        for (auto& r : m_regions)
            if (r.origin > origin)
                r.origin = unsigned(int64_t(r.origin) + delta);
        for (auto& [id, pair] : m_fibModel) {
            if (id == i)
                pair.lcb = unsigned(int64_t(pair.lcb) + delta);
            if (pair.fc > origin)
                pair.fc = unsigned(int64_t(pair.fc) + delta);
        }
    }

    void Step(size_t i) {
        ModelRegion& r = m_regions[i];
        DStreamBuffer& b = Buf(i);
        // Mostly a fresh position; sometimes keep going where the last edit left off, so that
        // edits pile up inside one window.
        if (Rand(3) != 0 || r.position > Length(i)) {
            // One more than the length, so the region's end can be drawn too and appending is
            // tried. A fresh position is also needed when closing up bytes has left the old one
            // past the end.
            r.position = Rand(Length(i) + 1);
            ASSERT_EQ(b.SetPosition(DStreamBuffer::kFromRegionStart, int(r.position)), 0u);
        }
        ASSERT_EQ(b.GetPosition(), r.position);
        // Offset in the model; it and `len` are taken before the edit and describe the region as
        // it was.
        const unsigned at = r.origin + r.position;
        const unsigned len = Length(i);
        const unsigned op = Rand(8);
        static const char* const kNames[] = {"read", "write", "insert", "remove",
                                             "gap",  "close", "copy",   "flush"};
        // One word per edit, for instance " insert#1@40/5800": operation, buffer, position and the
        // region's length before it.
        m_ops += std::string(" ") + kNames[op] + "#" + std::to_string(i) + "@" +
                 std::to_string(r.position) + "/" + std::to_string(len);
        switch (op) {
        case 0: { // read
            const unsigned want = Rand(3000);
            unsigned n = want;
            std::string got(n, '\0');
            ASSERT_EQ(b.ReadData(got.data(), &n), 0u);
            // The count has to be cut to what the region still holds, even when the stream goes on
            // behind it.
            ASSERT_EQ(n, std::min(want, len - r.position));
            ASSERT_EQ(got.substr(0, n), m_model.substr(at, n)) << "read of buffer " << i;
            r.position += n;
            break;
        }
        case 1: { // overwrite, appending at the end of the region
            const std::string bytes = Bytes(Rand(2000) + 1);
            ASSERT_EQ(b.WriteData(bytes.data(), unsigned(bytes.size())), 0u);
            // The part that replaces existing bytes. With five bytes left and ten to write, five
            // replace and the other five lengthen the region.
            const unsigned over = std::min(unsigned(bytes.size()), len - r.position);
            m_model.replace(at, over, bytes.substr(0, over));
            if (over < bytes.size()) {
                // A bounded region has others behind it, which must be pushed along. The last one
                // ends with the stream, so its extra bytes are simply appended and no origin or
                // pair changes.
                if (Bounded(i)) {
                    m_model.insert(at + over, bytes.substr(over));
                    Moved(i, int(bytes.size() - over));
                } else {
                    m_model.append(bytes.substr(over));
                }
            }
            r.position += unsigned(bytes.size());
            break;
        }
        case 2: { // insert
            // Up to 6000 bytes, more than three of the four buffers can hold, so long insertions
            // that cannot wait in the window are covered as well.
            const std::string bytes = Bytes(Rand(6000) + 1);
            ASSERT_EQ(b.InsertData(unsigned(bytes.size()), bytes.data()), 0u);
            m_model.insert(at, bytes);
            Moved(i, int(bytes.size()));
            r.position += unsigned(bytes.size());
            break;
        }
        case 3: { // remove, keeping at least one byte in the region
            if (len - r.position <= 1 || len <= 1)
                break;
            // Between 1 and the smaller of the bytes left and len - 1. At position 0 of a 100-byte
            // region that is at most 99, so the region does not become empty.
            const unsigned n = Rand(std::min(len - r.position, len - 1)) + 1;
            if (n >= len)
                break;
            ASSERT_EQ(b.RemoveData(n), 0u);
            m_model.erase(at, n);
            Moved(i, -int(n));
            break;
        }
        case 4: { // open a gap and fill it
            const unsigned n = Rand(5000) + 1;
            ASSERT_EQ(b.ShiftData(int(n)), 0u);
            ASSERT_EQ(b.GetPosition(), r.position);
            const std::string bytes = Bytes(n);
            // The gap is filled at once, because the model has no expectation for its bytes until
            // then. The region grew in ShiftData, so Moved() is called once for both calls.
            ASSERT_EQ(b.WriteData(bytes.data(), n), 0u);
            m_model.insert(at, bytes);
            Moved(i, int(n));
            r.position += n;
            break;
        }
        case 5: { // close up the bytes before the position
            if (r.position == 0 || len <= 1)
                break;
            // At most the bytes before the position, and fewer than the whole region so that one
            // byte stays.
            const unsigned n = Rand(std::min(r.position, len - 1)) + 1;
            ASSERT_EQ(b.ShiftData(-int(n)), 0u);
            // The offset is kept although the bytes behind it moved down. Closing up at the
            // region's end therefore leaves the position past the new end, which Step() corrects
            // the next time this region is chosen.
            ASSERT_EQ(b.GetPosition(), r.position);
            m_model.erase(at - n, n);
            Moved(i, -int(n));
            break;
        }
        case 6: { // copy inside the region
            if (len < 2)
                break;
            // Can be 0, and can be more than two chunks of 4096 bytes, which makes the order of
            // the chunks matter when the ranges overlap.
            const unsigned count = Rand(std::min(len - r.position, 9000u) + 1);
            const unsigned roomAfter = len - r.position - count;
            // Forwards by at most the room behind the copied bytes, backwards by at most the
            // position, so the target stays in the region. A distance of 0 is possible and changes
            // nothing.
            const int distance = Rand(2) ? int(Rand(roomAfter + 1)) : -int(Rand(r.position + 1));
            ASSERT_EQ(b.CopyData(distance, count), 0u);
            ASSERT_EQ(b.GetPosition(), r.position);
            std::memmove(m_model.data() + at + distance, m_model.data() + at, count);
            break;
        }
        case 7:
            ASSERT_EQ(b.Flush(), 0u);
            // A flush may change the position, so the model takes over the buffer's value instead
            // of predicting it.
            r.position = b.GetPosition();
            break;
        }
    }

    std::mt19937 m_rng;
    std::string m_model;
    IZuvShiftStream* m_stream = nullptr;
    std::vector<ModelRegion> m_regions;
    std::vector<std::unique_ptr<BufferObject>> m_objects;
    std::map<unsigned, NoticeLog::Pair> m_fibModel;
    /// The edits since the last comparison, for the failure message.
    std::string m_ops;
};

TEST(WordStreamBuffer, RandomEditsThroughSeveralBuffersAgreeWithAModel) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // 400 is a multiple of kCheckEvery, so the last step ends with a flush and a comparison
        // and no edit goes unchecked: 16 comparisons for each seed.
        RandomEdits(seed).Run(400);
        // A fatal failure inside Run() returns only from there; stopping here keeps the later
        // seeds from burying the first failure.
        if (HasFatalFailure())
            return;
    }
}

} // namespace

} // namespace test_stream
