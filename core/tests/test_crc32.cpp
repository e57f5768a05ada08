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

} // namespace
} // namespace test_crc32
