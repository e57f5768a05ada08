// The presentation's stream buffer against a plain model: random positioning, reads,
// insertions and removals with flushes between agree byte for byte with a string.
#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "pptx_test_support.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"

namespace pptx_stream_buffer_test {

namespace bos = Brommel_Ostrane_Stagewell;
using bos::DStreamBuffer;
using pptx_test_support::MemShiftStream;

// Takes one draw from the generator per character, so a changed length or an extra draw shifts
// every later choice for that seed. The bytes are lowercase letters, which keeps them apart from
// the uppercase head and tail around the region.
std::string RandomBytes(std::mt19937* rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s)
        c = char('a' + (*rng)() % 26);
    return s;
}

/// Everything the buffer reads from its position to the region's end.
std::string ReadRest(DStreamBuffer* buffer) {
    std::string out;
    // The size divides neither 512 nor 40960, so successive reads end at varying offsets within a
    // window of either capacity.
    char chunk[777];
    for (;;) {
        // The count goes in as the bytes wanted and comes back as the bytes delivered, so it is
        // set anew for each call.
        unsigned n = sizeof chunk;
        // ASSERT_EQ returns without a value and cannot stand in a function that returns a string,
        // hence EXPECT_EQ.
        EXPECT_EQ(buffer->ReadData(chunk, &n), kResultOk);
        if (n == 0)
            return out;
        out.append(chunk, n);
    }
}

// One run of the model test: the capacity and fill percentage handed to Load, and the seed, whose
// parity also decides whether the region is bounded.
struct ModelCase {
    unsigned capacity;
    unsigned percent;
    unsigned seed;
};

class StreamBufferModel : public ::testing::TestWithParam<ModelCase> {};

// Applies each random edit to both the buffer and a plain string, with pos as the expected
// position. Position and result codes are compared at every step, but the stream only after a
// flush, since edits may still sit in the buffer until then.
TEST_P(StreamBufferModel, AgreesWithAStringThroughRandomEdits) {
    const ModelCase c = GetParam();
    std::mt19937 rng(c.seed);
    MemShiftStream stream;
    // The region sits between a head and a tail that must never change.
    const std::string head = "HEAD-HEAD-";
    const std::string tail = "-TAIL-TAIL";
    // Three capacities plus up to 999 bytes, for 512 that is 1536 to 2535, so the region cannot
    // fit into one window.
    std::string model = RandomBytes(&rng, c.capacity * 3 + rng() % 1000);
    stream.bytes = head + model + tail;
    // Even seeds give Load the region's length; odd seeds let the region run to the stream's end.
    const bool bounded = c.seed % 2 == 0;
    DStreamBuffer buffer;
    ASSERT_EQ(buffer.Load(&stream, nullptr, DStreamBuffer::kNoOwner, unsigned(head.size()),
                          bounded ? unsigned(model.size()) : DStreamBuffer::kToStreamEnd,
                          c.capacity, c.percent),
              kResultOk);
    if (!bounded)
        stream.bytes = head + model; // an unbounded region runs to the stream's end
    // Counted from the region's start, not the stream's: position 0 is stream offset 10, just
    // behind the head.
    size_t pos = 0;
    const std::string trailer = bounded ? tail : std::string();
    const auto message = [&](int step) {
        return "seed " + std::to_string(c.seed) + " step " + std::to_string(step);
    };
    for (int step = 0; step < 1500; ++step) {
        // Out of 100: 20 move the position, 25 read, 25 insert, 22 remove and 8 flush.
        const unsigned op = rng() % 100;
        // Bounds the size of one step. With capacity 512 it is usually 65, well inside a window,
        // and about one time in eight 1024, which no window can hold.
        const size_t big = rng() % 8 == 0 ? c.capacity * 2 : c.capacity / 8 + 1;
        if (op < 20) {
            // The added 1 lets the target be the region's end itself, which is a valid position.
            const size_t target = rng() % (model.size() + 1);
            if (rng() % 2) {
                ASSERT_EQ(buffer.SetPosition(DStreamBuffer::kFromRegionStart, int(target)),
                          kResultOk)
                    << message(step);
            } else {
                // Both values become signed before the subtraction so that a backward move is
                // negative: from 10 to 3 gives -7, where size_t would wrap.
                ASSERT_EQ(buffer.SetPosition(DStreamBuffer::kFromCurrent, int(target) - int(pos)),
                          kResultOk)
                    << message(step);
            }
            pos = target;
        } else if (op < 45) {
            const unsigned want = unsigned(rng() % big);
            std::string got(want, '\0');
            unsigned n = want;
            ASSERT_EQ(buffer.ReadData(got.data(), &n), kResultOk) << message(step);
            // A read reaching past the end is cut short and still succeeds. The subtraction cannot
            // wrap because pos never passes the model's size.
            const size_t expected = std::min<size_t>(want, model.size() - pos);
            ASSERT_EQ(n, expected) << message(step);
            ASSERT_EQ(got.substr(0, n), model.substr(pos, n)) << message(step);
            pos += n;
        } else if (op < 70) {
            const std::string bytes = RandomBytes(&rng, rng() % big + 1);
            ASSERT_EQ(buffer.InsertData(unsigned(bytes.size()), bytes.data()), kResultOk)
                << message(step);
            model.insert(pos, bytes);
            // An insertion leaves the position behind the new bytes, while a removal leaves it in
            // place and the following bytes slide up to it.
            pos += bytes.size();
        } else if (op < 92) {
            const size_t count = rng() % big + 1;
            // A removal reaching past the end is refused whole: neither model nor pos changes
            // here, and the checks below confirm that the buffer did not move either.
            if (pos + count > model.size()) {
                ASSERT_EQ(buffer.RemoveData(unsigned(count)), bos::kErrStreamBufferOutOfStream)
                    << message(step);
            } else {
                ASSERT_EQ(buffer.RemoveData(unsigned(count)), kResultOk) << message(step);
                model.erase(pos, count);
            }
        } else {
            ASSERT_EQ(buffer.Flush(), kResultOk) << message(step);
            ASSERT_EQ(stream.bytes, head + model + trailer) << message(step);
        }
        ASSERT_EQ(buffer.GetPosition(), pos) << message(step);
        if (bounded) {
            ASSERT_EQ(buffer.GetRegionLength(), model.size()) << message(step);
        }
    }
    // The last step may have been an edit, so the stream is comparable only after one more flush.
    // Reading everything back then checks the buffer's own view as well.
    ASSERT_EQ(buffer.Flush(), kResultOk);
    EXPECT_EQ(stream.bytes, head + model + trailer);
    ASSERT_EQ(buffer.SetPosition(DStreamBuffer::kFromRegionStart, 0), kResultOk);
    EXPECT_EQ(ReadRest(&buffer), model);
}

// Two capacities, four percentages and two seeds each make 16 cases. Seeds count up from 1, so
// each pair holds an odd, unbounded run and an even, bounded one; a single extra push in the inner
// loop would upset that pairing.
std::vector<ModelCase> ModelCases() {
    std::vector<ModelCase> cases;
    unsigned seed = 1;
    for (unsigned capacity : {512u, 40960u}) {
        for (unsigned percent : {1u, 50u, 90u, 100u}) {
            cases.push_back({capacity, percent, seed++});
            cases.push_back({capacity, percent, seed++});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CapacitiesAndFills, StreamBufferModel, ::testing::ValuesIn(ModelCases()),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                             // Test names must be unique and made of letters, digits and
                             // underscores, as in cap512_fill1_seed1.
                             return "cap" + std::to_string(info.param.capacity) + "_fill" +
                                    std::to_string(info.param.percent) + "_seed" +
                                    std::to_string(info.param.seed);
                         });

// Load brings the capacity into 512 to 40960 and caps the percentage at 100. The fill size is that
// share rounded down, 512 * 90 / 100 = 460, but at least 1, as the case with 0 percent shows.
TEST(StreamBuffer, LoadSettles) {
    const struct {
        unsigned capacity, percent;
        unsigned wantCapacity, wantPercent, wantFill;
    } cases[] = {
        {100, 90, 512, 90, 460},       {0x7FFF7FFF, 90, 40960, 90, 36864},
        {40960, 90, 40960, 90, 36864}, {50000, 90, 40960, 90, 36864},
        {4096, 150, 4096, 100, 4096},  {4096, 0, 4096, 0, 1},
    };
    for (const auto& c : cases) {
        MemShiftStream stream;
        DStreamBuffer buffer;
        ASSERT_EQ(buffer.Load(&stream, nullptr, 7, 0, 0, c.capacity, c.percent), kResultOk);
        EXPECT_EQ(buffer.GetCapacity(), c.wantCapacity) << c.capacity;
        EXPECT_EQ(buffer.GetPercent(), c.wantPercent) << c.capacity;
        EXPECT_EQ(buffer.GetFillSize(), c.wantFill) << c.capacity;
        EXPECT_EQ(buffer.GetOwner(), 7u);
    }
    DStreamBuffer unbound;
    EXPECT_EQ(unbound.Load(nullptr, nullptr, 0, 0, 0), kErrBadArgument);
}

TEST(StreamBuffer, EdgeCases) {
    // Reading at the region's end is success with nothing delivered.
    {
        MemShiftStream stream;
        stream.bytes = "abcdef";
        DStreamBuffer buffer;
        // The region is "cde", so its positions run from 0 to 3, and the "f" behind it must not be
        // delivered.
        ASSERT_EQ(buffer.Load(&stream, nullptr, 0, 2, 3), kResultOk);
        ASSERT_EQ(buffer.SetPosition(DStreamBuffer::kFromRegionStart, 3), kResultOk);
        char c[4];
        unsigned n = 4;
        EXPECT_EQ(buffer.ReadData(c, &n), kResultOk);
        EXPECT_EQ(n, 0u);
        // Given the count by value, the read wants all the bytes or fails, unlike the pointer form
        // above, which reports a short count.
        EXPECT_EQ(buffer.ReadData(c, 1u), bos::kErrStreamBufferOutOfStream);
        EXPECT_EQ(buffer.SetPosition(DStreamBuffer::kFromRegionStart, 4),
                  bos::kErrStreamBufferOutOfStream);
        EXPECT_EQ(buffer.SetPosition(DStreamBuffer::kFromCurrent, -4),
                  bos::kErrStreamBufferOutOfStream);
        // The refused moves, to 4 and to -1, left the position where it was.
        EXPECT_EQ(buffer.GetPosition(), 3u);
    }
    // An unbounded region follows the stream's size, also after bytes came by another path.
    {
        MemShiftStream stream;
        stream.bytes = "0123";
        DStreamBuffer buffer;
        ASSERT_EQ(buffer.Load(&stream, nullptr, 0, 0, DStreamBuffer::kToStreamEnd), kResultOk);
        EXPECT_EQ(ReadRest(&buffer), "0123");
        stream.bytes += "4567";
        EXPECT_EQ(ReadRest(&buffer), "4567");
    }
    // More than the window holds goes into the stream at once; the position ends behind it.
    {
        MemShiftStream stream;
        stream.bytes = std::string(1000, 'x');
        DStreamBuffer buffer;
        ASSERT_EQ(buffer.Load(&stream, nullptr, 0, 0, 1000, 512, 90), kResultOk);
        ASSERT_EQ(buffer.SetPosition(DStreamBuffer::kFromRegionStart, 10), kResultOk);
        const std::string big(600, 'y');
        ASSERT_EQ(buffer.InsertData(600, big.data()), kResultOk);
        EXPECT_EQ(buffer.GetPosition(), 610u);
        // Compared without a flush, because 600 bytes exceed the capacity of 512 and must already
        // be in the stream.
        EXPECT_EQ(stream.bytes, std::string(10, 'x') + big + std::string(990, 'x'));
    }
    // A removal past the window's bytes goes to the stream and leaves the position there.
    {
        MemShiftStream stream;
        stream.bytes = std::string(2000, 'x');
        stream.bytes[1500] = 'z';
        DStreamBuffer buffer;
        ASSERT_EQ(buffer.Load(&stream, nullptr, 0, 0, 2000, 512, 90), kResultOk);
        char c[8];
        ASSERT_EQ(buffer.ReadData(c, 8u), kResultOk);
        // From position 8, removing 1492 bytes brings the 'z' at 1500 down to 8 and leaves 2000 -
        // 1492 = 508 bytes.
        ASSERT_EQ(buffer.RemoveData(1492), kResultOk);
        EXPECT_EQ(buffer.GetPosition(), 8u);
        ASSERT_EQ(buffer.ReadData(c, 1u), kResultOk);
        EXPECT_EQ(c[0], 'z');
        ASSERT_EQ(buffer.Flush(), kResultOk);
        EXPECT_EQ(stream.bytes.size(), 508u);
    }
    // Growing a window by 10 bytes moves every later byte 10 further; shrinking moves them back
    // and cuts the stream.
    {
        MemShiftStream stream;
        stream.bytes = "0123456789ABCDEFGHIJ";
        DStreamBuffer buffer;
        ASSERT_EQ(buffer.Load(&stream, nullptr, 0, 0, 20, 512, 90), kResultOk);
        char c[5];
        ASSERT_EQ(buffer.ReadData(c, 5u), kResultOk);
        ASSERT_EQ(buffer.InsertData(10, "abcdefghij"), kResultOk);
        ASSERT_EQ(buffer.Flush(), kResultOk);
        EXPECT_EQ(stream.bytes, "01234abcdefghij56789ABCDEFGHIJ");
        // The insertion left the position at 15, so it must go back to 5 to remove the same ten
        // bytes.
        ASSERT_EQ(buffer.SetPosition(DStreamBuffer::kFromRegionStart, 5), kResultOk);
        ASSERT_EQ(buffer.RemoveData(10), kResultOk);
        ASSERT_EQ(buffer.Flush(), kResultOk);
        EXPECT_EQ(stream.bytes, "0123456789ABCDEFGHIJ");
    }
    // Moving back within the window changes no stream state; before it, the next read fills a
    // window reaching half a fill behind.
    {
        MemShiftStream stream;
        for (int i = 0; i < 3000; ++i)
            stream.bytes += char('a' + i % 26);
        DStreamBuffer buffer;
        ASSERT_EQ(buffer.Load(&stream, nullptr, 0, 0, 3000, 512, 100), kResultOk);
        ASSERT_EQ(buffer.SetPosition(DStreamBuffer::kFromRegionStart, 2000), kResultOk);
        char c[10];
        ASSERT_EQ(buffer.ReadData(c, 10u), kResultOk);
        // The stream's own position serves as a probe: if it stays the same, the buffer did not go
        // to the stream.
        const unsigned at = stream.position;
        ASSERT_EQ(buffer.SetPosition(DStreamBuffer::kFromCurrent, -5), kResultOk);
        EXPECT_EQ(stream.position, at);
        // At 100 percent the fill is 512 and half of it 256, so the read at 1000 fills a window
        // starting at 744, the very position tried below.
        ASSERT_EQ(buffer.SetPosition(DStreamBuffer::kFromRegionStart, 1000), kResultOk);
        ASSERT_EQ(buffer.ReadData(c, 1u), kResultOk);
        EXPECT_EQ(c[0], char('a' + 1000 % 26));
        // The window now starts 256 bytes earlier: stepping back there costs no read.
        const unsigned after = stream.position;
        ASSERT_EQ(buffer.SetPosition(DStreamBuffer::kFromRegionStart, 1000 - 256), kResultOk);
        ASSERT_EQ(buffer.ReadData(c, 1u), kResultOk);
        EXPECT_EQ(c[0], char('a' + (1000 - 256) % 26));
        EXPECT_EQ(stream.position, after);
    }
}

} // namespace pptx_stream_buffer_test
