/*
 * Checks small helpers that do not depend on each other: rectangle arithmetic, byte-order access,
 * lockable memory handles, integer-to-text conversion and UTC time. Most tests run a table of
 * inputs against fixed results, with cases picked at the limits where such code tends to break:
 * the ends of the integer ranges, unaligned addresses, null arguments and leap years.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "core/byte-order.h"
#include "core/handle.h"
#include "core/itoa.h"
#include "core/rect.h"
#include "core/utc-time.h"

namespace {

bool SameRect(const DRect& r, int x, int y, int w, int h) {
    return r.x == x && r.y == y && r.width == w && r.height == h;
}

} // namespace

TEST(Records, UnionAndIntersection) {
    const DRect a{0, 0, 10, 10}, b{20, 5, 5, 10};
    DRect out{};
    // The union spans the outermost edges: the right is 20 + 5 = 25 and the bottom is 5 + 10 = 15.
    DRectGetUnion(a, b, &out);
    EXPECT_TRUE(SameRect(out, 0, 0, 25, 15));
    // Each axis is clamped by itself. Horizontally the overlap would run from 20 to 10 and becomes
    // 0, while vertically 5 to 10 remains as a height of 5.
    DRectGetIntersection(a, b, &out);
    EXPECT_TRUE(SameRect(out, 20, 5, 0, 5)); // disjoint: width clamped to 0, not -10

    // Left is 4 and right is 10, giving 6; top is 0 and bottom is -3 + 5 = 2, giving 2.
    DRectGetIntersection(DRect{0, 0, 10, 10}, DRect{4, -3, 10, 5}, &out);
    EXPECT_TRUE(SameRect(out, 4, 0, 6, 2));

    // An empty rectangle takes part in a union like any other.
    DRectGetUnion(DRect{0, 0, 0, 0}, DRect{5, 5, 1, 1}, &out);
    EXPECT_TRUE(SameRect(out, 0, 0, 6, 6));

    ost_rect o{};
    // The edges are -5 and 2 across, 1 and 5 down, hence 7 by 4.
    OstRectGetUnion(ost_rect{-5, 2, 3, 3}, ost_rect{1, 1, 1, 1}, &o);
    EXPECT_EQ(o.x, -5);
    EXPECT_EQ(o.y, 1);
    EXPECT_EQ(o.width, 7);
    EXPECT_EQ(o.height, 4);
}

TEST(Records, PointInRectangleIsHalfOpen) {
    // The left and top edges belong to the rectangle, the right and bottom ones do not, so a width
    // of 10 covers 0 to 9.
    const DRect r{0, 0, 10, 10};
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{0, 0, true}, {9, 9, true}, {10, 5, false}, {5, 10, false}, {-1, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(DRectPointInRectangle(c.x, c.y, r), c.inside) << c.x << "," << c.y;
    // Edges near the top of the 32-bit range do not overflow.
    EXPECT_TRUE(DRectPointInRectangle(INT_MAX - 1, 0, DRect{INT_MAX - 10, 0, 20, 1}));
}

TEST(Records, ByteOrderHelpers) {
    const char fe[] = {char(0xFE), char(0xFF)};
    // Read low byte first, FE FF is 0xFFFE: -2 as a signed value and 65534 as an unsigned one.
    EXPECT_EQ(get_le16(fe), -2);
    EXPECT_EQ(get_ule16(fe), 65534);
    const char seq[] = {1, 2, 3, 4, 5, 6, 7, char(0x88)};
    EXPECT_EQ(get_be32(seq), 16909060);
    EXPECT_EQ(get_le32(seq), 0x04030201);
    EXPECT_EQ(get_be16(seq + 1), 0x0203);

    // Unaligned stores write exactly their bytes in their order.
    char buf[11] = {};
    // Starting at buf + 1 or buf + 3 keeps the address off the natural alignment. Eight bytes from
    // buf + 3 end exactly at the buffer's 11.
    put_le32(int(0x89ABCDEF), buf + 1);
    EXPECT_EQ(std::string(buf + 1, 4), std::string("\xEF\xCD\xAB\x89", 4));
    put_be32(int(0x89ABCDEF), buf + 1);
    EXPECT_EQ(std::string(buf + 1, 4), std::string("\x89\xAB\xCD\xEF", 4));
    put_le16(short(-2), buf + 3);
    EXPECT_EQ(get_le16(buf + 3), -2);
    put_be16(short(0x1234), buf + 3);
    EXPECT_EQ(std::string(buf + 3, 2), std::string("\x12\x34", 2));
    put_le_int64(0x0102030405060708LL, buf + 1);
    EXPECT_EQ(std::string(buf + 1, 8), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
    put_be_int64(0x0102030405060708LL, buf + 1);
    EXPECT_EQ(std::string(buf + 1, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));

    // A double is its IEEE 754 bits: 1.0 is 3FF0000000000000.
    put_le_float64(1.0, buf + 3);
    EXPECT_EQ(std::string(buf + 3, 8), std::string("\0\0\0\0\0\0\xF0\x3F", 8));
    // The round trip has to keep every bit, down to 5e-324, the smallest positive double.
    for (double v : {0.0, -2.5, 1e300, 5e-324}) {
        put_le_float64(v, buf + 1);
        EXPECT_EQ(get_le_float64(buf + 1), v);
    }
}

TEST(Records, HandlesRefuseToMoveWhileLocked) {
    EXPECT_EQ(ZuvImplHandleNew(0), nullptr);
    EXPECT_EQ(ZuvImplHandleNew(-5), nullptr);
    DHandleStruct* h = ZuvImplHandleNew(16);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZuvImplHandleSize(h), 16u);
    auto* p = static_cast<char*>(ZuvImplHandleLock(h));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "0123456789abcdef", 16);
    // Resize returns 0 whether it worked, was refused or got a null handle, so only the size
    // afterwards shows what happened.
    EXPECT_EQ(ZuvImplHandleResize(h, 4096), 0);
    EXPECT_EQ(ZuvImplHandleSize(h), 16u); // locked: unchanged
    ZuvImplHandleUnlock(h);
    EXPECT_EQ(ZuvImplHandleResize(h, 4096), 0);
    EXPECT_EQ(ZuvImplHandleSize(h), 4096u);
    // The contents must survive the growth. The lock taken inside this check is undone by the
    // first unlock below.
    EXPECT_EQ(std::memcmp(ZuvImplHandleLock(h), "0123456789abcdef", 16), 0);
    ZuvImplHandleUnlock(h);
    ZuvImplHandleUnlock(h); // an extra unlock does not go below 0
    EXPECT_EQ(h->lockCount, 0);
    // A size of 0 is refused: the handle keeps its block and still has to be freed.
    EXPECT_EQ(ZuvImplHandleResize(h, 0), 0);
    EXPECT_EQ(ZuvImplHandleSize(h), 4096u);
    ZuvImplHandleFree(h);

    EXPECT_EQ(ZuvImplHandleLock(nullptr), nullptr);
    EXPECT_EQ(ZuvImplHandleSize(nullptr), 0u);
    EXPECT_EQ(ZuvImplHandleResize(nullptr, 10), 0);
    ZuvImplHandleFree(nullptr);
}

TEST(Records, IntegerToText) {
    // Radix 16 shows the two's complement bits, so -1 is "ffffffff", while radix 8 writes a sign
    // and the magnitude, so -8 is "-10".
    struct Case {
        int value, radix;
        const char* text;
    } cases[] = {
        {-42, 10, "-42"},
        {255, 16, "ff"},
        {-1, 16, "ffffffff"},
        {0, 10, "0"},
        {0, 16, "0"},
        {INT_MIN, 10, "-2147483648"},
        {INT_MAX, 10, "2147483647"},
        {5, 2, "101"},
        {-8, 8, "-10"},
        {INT_MAX, 2, "1111111111111111111111111111111"},
        {35, 36, "z"},
    };
    for (const auto& c : cases) {
        char buf[40];
        // Filling the buffer first makes a missing terminating zero show up in the comparison.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(ZuvImplIToA(c.value, buf, c.radix), buf);
        EXPECT_STREQ(buf, c.text) << c.value << " radix " << c.radix;
    }
    EXPECT_EQ(ZuvImplIToA(1, nullptr, 10), nullptr);

    struct Case64 {
        // The lowest value is written as a subtraction in the table because 9223372036854775808
        // does not fit in a long long before the minus sign is applied.
        long long value;
        int radix;
        const char* text;
    } cases64[] = {
        {9000000000LL, 10, "9000000000"},
        {-9223372036854775807LL - 1, 10, "-9223372036854775808"},
        {-1, 16, "ffffffffffffffff"},
        {0x123456789AB, 16, "123456789ab"},
    };
    for (const auto& c : cases64) {
        char buf[72];
        EXPECT_STREQ(ZuvImplI64ToA(c.value, buf, c.radix), c.text);
    }
}

TEST(Records, UtcTimeCoversTheWholeRange) {
    struct Case {
        // Months count from 0 as in struct tm, while the year is the full one and has 1900 taken
        // off below.
        int year, mon, mday, hour, min, sec;
        long long seconds;
    } cases[] = {
        {1970, 0, 1, 0, 0, 0, 0},
        {2000, 2, 1, 0, 0, 0, 951868800},
        {2000, 1, 29, 23, 59, 59, 951868799}, // leap day of a 400-year century
        {2030, 0, 1, 0, 0, 0, 1893456000},    // past the old 2029 limit
        {2100, 2, 1, 0, 0, 0, 4107542400},    // 2100 is not a leap year
        {1969, 11, 31, 23, 59, 59, -1},
        {1900, 0, 1, 0, 0, 0, -2208988800},
        {1601, 0, 1, 0, 0, 0, -11644473600}, // the FILETIME epoch
        {2038, 0, 19, 3, 14, 8, 2147483648}, // beyond 32 bits
    };
    for (const auto& c : cases) {
        struct tm t = {};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.mon;
        t.tm_mday = c.mday;
        t.tm_hour = c.hour;
        t.tm_min = c.min;
        t.tm_sec = c.sec;
        EXPECT_EQ(static_cast<long long>(mktime_from_utc(&t)), c.seconds) << c.year;
    }
    // Year and day are valid, so only the month can cause the refusal. Months outside 0 to 11 are
    // not carried into the next or previous year. The error value -1 is also the correct result
    // for the last second of 1969, so the result alone does not prove a failure.
    struct tm bad = {};
    bad.tm_year = 100;
    bad.tm_mday = 1;
    bad.tm_mon = 12;
    EXPECT_EQ(mktime_from_utc(&bad), time_t(-1));
    bad.tm_mon = -1;
    EXPECT_EQ(mktime_from_utc(&bad), time_t(-1));
    EXPECT_EQ(mktime_from_utc(nullptr), time_t(-1));
}
