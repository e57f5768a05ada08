#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/crc32.h"

namespace test_crc32 {
namespace {

uint32_t ZlibCrc(uint32_t crc, const uint8_t* p, size_t n) {
    return uint32_t(crc32(crc, p, uInt(n)));
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> b(n);
    for (uint8_t& c : b)
        c = uint8_t(gen());
    return b;
}

TEST(Crc32, GivesTheStandardCheckValue) {
    // The check value of the CRC-32 of ISO 3309 over the nine digits.
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
    EXPECT_EQ(Crc32(0x12345678u, nullptr, 0), 0x12345678u);
}

// Every length up to well past the folding's threshold, at every alignment of a 16-byte lane,
// from a zero and from a running CRC, against zlib: the four-lane and one-lane folds, the
// bytes left after the last lane and the hand-over between them each show up in some length.
TEST(Crc32, AgreesWithZlibAtEveryLengthAlignmentAndStart) {
    const std::vector<uint8_t> bytes = RandomBytes(1200 + 16, 71);
    const uint32_t starts[] = {0u, 0xFFFFFFFFu, 0x9E3779B9u};
    int mismatches = 0;
    for (size_t length = 0; length <= 1200; ++length)
        for (size_t offset = 0; offset < 16; ++offset)
            for (uint32_t start : starts) {
                const uint8_t* p = bytes.data() + offset;
                if (Crc32(start, p, length) != ZlibCrc(start, p, length) && ++mismatches < 8)
                    ADD_FAILURE() << "length " << length << " offset " << offset << " start "
                                  << start;
            }
    EXPECT_EQ(mismatches, 0);
}

// Long runs, whole and in pieces of uneven sizes chained through the running value, and runs
// whose lanes are all zeros or all ones (where a wrong factor can cancel out in random data no
// more often than elsewhere, but a wrong register hand-over shows at once).
TEST(Crc32, LongRunsWholeAndInPiecesAgreeWithZlib) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"random 5 MiB + 3", RandomBytes((5u << 20) + 3, 9)});
    cases.push_back({"zeros", std::vector<uint8_t>(100003, 0)});
    cases.push_back({"ones", std::vector<uint8_t>(100003, 0xFF)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t whole = ZlibCrc(0, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(Crc32(0, c.bytes.data(), c.bytes.size()), whole);
        std::mt19937 gen(3);
        uint32_t running = 0;
        for (size_t at = 0; at < c.bytes.size();) {
            const size_t piece = std::min<size_t>(c.bytes.size() - at, gen() % 70000);
            running = Crc32(running, c.bytes.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(running, whole);
    }
}


// ---- The CRC of a file as it is written ----

/// A file in memory, written and resized as the tracker is told.
struct ModelFile {
    std::vector<uint8_t> bytes;
    static uint32_t Read(void* ctx, void* buffer, uint32_t length, uint32_t offset,
                         ResultCode* error) {
        const auto& b = static_cast<ModelFile*>(ctx)->bytes;
        if (offset >= b.size()) {
            *error = 0x07370104; // the end
            return 0;
        }
        const uint32_t n = std::min<uint32_t>(length, uint32_t(b.size() - offset));
        std::memcpy(buffer, b.data() + offset, n);
        return n;
    }
};

struct Op {
    enum Kind { kWrite, kResize } kind;
    uint32_t at;     ///< write offset, or the new size
    uint32_t length; ///< of a write
};

Op Write(uint32_t at, uint32_t length) {
    return {Op::kWrite, at, length};
}
Op Resize(uint32_t size) {
    return {Op::kResize, size, 0};
}
/// Writes covering [from, to) front to back in pieces of `piece` bytes.
std::vector<Op> Pieces(uint32_t from, uint32_t to, uint32_t piece) {
    std::vector<Op> ops;
    for (uint32_t at = from; at < to; at += piece)
        ops.push_back(Write(at, std::min(piece, to - at)));
    return ops;
}
std::vector<Op> Cat(std::vector<std::vector<Op>> parts) {
    std::vector<Op> all;
    for (auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each pattern of writes and resizes is played on a file in memory and told to the tracker:
// its CRC is the file's, and it reads back exactly the stretches the writes did not give
// (-1: not judged, for the patterns whose point is only the value).
TEST(Crc32OfWrites, GivesTheFilesCrcReadingBackOnlyWhatWritesDidNotGive) {
    constexpr uint32_t K = Crc32OfWrites::kStretch;
    struct Case {
        const char* name;
        uint32_t initial; ///< bytes the file holds at the start (not known to the tracker)
        std::vector<Op> ops;
        int64_t readBack;
    };
    const Case cases[] = {
        {"empty", 0, {}, 0},
        {"written front to back in small pieces", 0, Pieces(0, 3 * K + 100, 1000), 0},
        {"an old file rewritten in pages after its header, the header last", 5 * K + 7,
         Cat({Pieces(512, 5 * K + 7, 32768), {Write(0, 512)}}), K},
        {"old content left but one stretch", 400000, {Write(2 * K, K)}, 400000 - K},
        {"a stretch done, then written again", 0,
         Cat({Pieces(0, 3 * K, 4096), {Write(K + 10, 20)}}), K},
        {"cut inside a stretch, grown with zeros, one stretch written", 0,
         Cat({Pieces(0, 200000, 8192), {Resize(100000), Resize(300000), Write(3 * K, K)}}),
         K + K + (300000 - 4 * K)},
        {"cut at a stretch's start, then written on", 0,
         Cat({Pieces(0, 2 * K, 8192), {Resize(K)}, Pieces(K, 100000, 5000)}), 0},
        {"a write past the end grows the file", 1000, {Write(500, 70000 - 500)}, K},
        {"written back to front", 0, [] {
             std::vector<Op> ops;
             for (uint32_t end = 250000; end > 0; end -= std::min<uint32_t>(end, 9999))
                 ops.push_back(Write(end - std::min<uint32_t>(end, 9999),
                                     std::min<uint32_t>(end, 9999)));
             return ops;
         }(), -1},
        {"pieces overlapping the last", 0, [] {
             std::vector<Op> ops;
             for (uint32_t at = 0; at < 300000; at += 3000)
                 ops.push_back(Write(at, 4000));
             return ops;
         }(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFile file;
        file.bytes = RandomBytes(c.initial, 11);
        Crc32OfWrites sums;
        sums.Reset(c.initial);
        std::mt19937 gen(17);
        for (const Op& op : c.ops) {
            if (op.kind == Op::kResize) {
                file.bytes.resize(op.at, 0);
                sums.Resized(op.at);
                continue;
            }
            std::vector<uint8_t> data(op.length);
            for (uint8_t& b : data)
                b = uint8_t(gen());
            if (file.bytes.size() < op.at + op.length)
                file.bytes.resize(op.at + op.length, 0);
            std::memcpy(file.bytes.data() + op.at, data.data(), op.length);
            sums.Wrote(op.at, data.data(), op.length);
        }
        ASSERT_EQ(sums.Size(), file.bytes.size());
        uint32_t crc = 0, readBack = 0;
        ASSERT_EQ(sums.Finish(ModelFile::Read, &file, &crc, &readBack), 0u);
        EXPECT_EQ(crc, ZlibCrc(0, file.bytes.data(), file.bytes.size()));
        if (c.readBack >= 0) {
            EXPECT_EQ(int64_t(readBack), c.readBack);
        }
    }
}

TEST(Crc32OfWrites, AFileShorterThanItsWritesSaidIsAnError) {
    ModelFile file;
    file.bytes = RandomBytes(1000, 3);
    Crc32OfWrites sums;
    sums.Reset(5000); // the file is shorter than the size it was said to have
    uint32_t crc = 0;
    EXPECT_EQ(sums.Finish(ModelFile::Read, &file, &crc), 0x07370104u);
}

} // namespace
} // namespace test_crc32
