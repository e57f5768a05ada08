// UCS-2 routines, numbers, builders and the UTF-8 conversions of the spreadsheet engine.
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/utf8.h"

#include "core/vstring.h"
#include "core/zip-package.h"
#include "core/zip.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace test_ucs2 {

namespace {

using U16 = std::u16string;

// UCS-2 text of an ASCII or UTF-16 literal, as the engine's units.
const uint16_t* W(const U16& s) {
    // The pointer borrows the string's own buffer. W(u"ab") on a temporary is therefore good only
    // until the end of the full expression, while W(c.s) on a table row gives the same address on
    // each call, which the end-pointer checks below rely on.
    return reinterpret_cast<const uint16_t*>(s.c_str());
}
// Reads up to the terminator, so anything after an embedded zero unit is lost. Null turns into an
// empty string, so tests that care about the difference check the pointer itself first.
U16 Str(const uint16_t* s) {
    return s ? U16(reinterpret_cast<const char16_t*>(s)) : U16();
}
// Reduces a comparison result to -1, 0 or 1, since the tests fix only the sign and not the
// magnitude.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// The engine's duplicates are released with free(), so unique_ptr's default delete would not match
// how they were allocated.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Owned = std::unique_ptr<T, FreeDeleter>;

} // namespace

// The two comparisons have opposite signs: for "b" against "a", ucs2_cmp gives 1 and ucs2_cmpi
// gives -1. Code that sorts with ucs2_cmpi must allow for that. Null compares equal to an empty
// text and before a non-empty one, again with the sign turned round in ucs2_cmpi.
TEST(Ucs2, CompareTable) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int cmp, cmpi;
    } cases[] = {
        {nullptr, u"", 0, 0},         {nullptr, u"a", -1, 1}, {u"b", u"a", 1, -1},
        {u"b", u"A", 1, -1},          {u"abc", u"ABC", 1, 0}, {u"ab", u"abc", -1, 1},
        {u"\u00e9", u"\u00c9", 1, 0}, // é and É: case folds beyond ASCII
        {u"\u0436", u"\u0416", 1, 0}, // Cyrillic zhe
        {u"\xffff", u"a", 1, -1},     // units compare unsigned
    };
    for (const Case& c : cases) {
        auto a = reinterpret_cast<const uint16_t*>(c.a);
        auto b = reinterpret_cast<const uint16_t*>(c.b);
        EXPECT_EQ(Sign(ucs2_cmp(a, b)), c.cmp);
        // The swapped call must give exactly the opposite sign, which covers null as the second
        // argument too.
        EXPECT_EQ(Sign(ucs2_cmp(b, a)), -c.cmp);
        EXPECT_EQ(Sign(ucs2_cmpi(a, b)), c.cmpi);
        EXPECT_EQ(Sign(ucs2_cmpi(b, a)), -c.cmpi);
    }
}

// With n = 3, "Bla]" and "Black" differ only in their fourth unit, and that unit decides. Plain,
// "]" (0x5D) is below "c" (0x63), giving -1. Folded to upper case, "]" is above "C" (0x43), and
// the reversed sign of the caseless form makes that -1 as well. Even n = 0 compares one unit, so
// "a" and "b" differ.
TEST(Ucs2, NCompareTakesOneUnitMore) {
    struct Case {
        U16 a, b;
        size_t n;
        int ncmp, ncmpi;
    } cases[] = {
        {u"Bla]", u"Black", 3, -1, -1}, // the unit after n counts; "]" sorts after "C"
        {u"undox", u"undo", 4, 0, 0},   // one text ends at n
        {u"undo", u"undox", 4, 0, 0},
        {u"abcX", u"abcX", 3, 0, 0}, // both go on with the same unit
        {u"abcX", u"abcx", 3, -1, 0},
        {u"ab", u"abc", 3, -1, 1}, // ends before n: an ordinary
                                   // difference
        {u"ABD", u"abc", 2, -1, -1},
        {u"", u"", 0, 0, 0},
        {u"a", u"b", 0, -1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(ucs2_ncmp(W(c.a), W(c.b), c.n)), c.ncmp)
            << std::string(c.a.begin(), c.a.end()) << " " << c.n;
        EXPECT_EQ(Sign(ucs2_ncmpi(W(c.a), W(c.b), c.n)), c.ncmpi)
            << std::string(c.a.begin(), c.a.end()) << " " << c.n;
    }
    // The narrow caseless comparison has the same reversed sign as ucs2_cmpi, and places null the
    // same way.
    EXPECT_EQ(Sign(zuv_cmpi("b", "A")), -1);
    EXPECT_EQ(Sign(zuv_cmpi("abc", "ABC")), 0);
    EXPECT_EQ(Sign(zuv_cmpi(nullptr, "a")), 1);
}

// The table picks mappings that a fixed offset would miss, such as 0xFF to 0x178, a three-way
// letter (0x1F3 and 0x1F1), and a surrogate and a digit that map to themselves.
TEST(Ucs2, CaseMappingCoversEveryUnit) {
    struct Case {
        uint16_t unit, upper, lower;
    } cases[] = {
        {'a', 'A', 'a'},          {'Z', 'Z', 'z'},          {0xE9, 0xC9, 0xE9},
        {0xFF, 0x178, 0xFF},      {0x178, 0x178, 0xFF},     {0x3B1, 0x391, 0x3B1},
        {0x416, 0x416, 0x436},    {0xFF41, 0xFF21, 0xFF41}, {0x1F3, 0x1F1, 0x1F3},
        {0xD83D, 0xD83D, 0xD83D}, {'1', '1', '1'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ucs2_toupper(c.unit), c.upper) << std::hex << c.unit;
        EXPECT_EQ(ucs2_tolower(c.unit), c.lower) << std::hex << c.unit;
    }
    // Every unit maps as core's case tables map it, the ASCII shortcut included.
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        // ASSERT ends the test at the first unit that differs, instead of reporting up to 65,536
        // failures. The counter is 32 bits wide because a 16-bit one would wrap at 0xFFFF and the
        // loop would not end.
        ASSERT_EQ(ucs2_toupper(uint16_t(u)), VString::ToUpperUnit(uint16_t(u))) << std::hex << u;
        ASSERT_EQ(ucs2_tolower(uint16_t(u)), VString::ToLowerUnit(uint16_t(u))) << std::hex << u;
    }
}

TEST(Ucs2, CopiesAndDuplicates) {
    uint16_t buf[32];
    ucs2_cpy(buf, W(u"ab"));
    ucs2_cat(buf, W(u"cd"));
    // The count limits the units taken from the source, not the size of the result: 2 of "efgh"
    // adds "ef". The later call with a limit of 5 stops at the end of "x".
    ucs2_ncat(buf, W(u"efgh"), 2);
    EXPECT_EQ(Str(buf), u"abcdef");
    ucs2_ncat(buf, W(u"x"), 5);
    EXPECT_EQ(Str(buf), u"abcdefx");
    EXPECT_EQ(ucs2_len(nullptr), 0u);
    EXPECT_EQ(ucs2_len(buf), 7u);

    const char16_t raw[] = u"ab\0cd";
    auto r = reinterpret_cast<const uint16_t*>(raw);
    Owned<uint16_t> dupl(ucs2_dupl(r, 5));
    // The 12 bytes are the 5 counted units plus the terminator, 6 units of 2 bytes. A string
    // comparison would stop at the embedded zero and miss "cd".
    EXPECT_EQ(std::memcmp(dupl.get(), raw, 12), 0); // embedded terminator copied, terminated
    struct Case {
        uint16_t* (*fn)(const uint16_t*, size_t);
        U16 s;
        size_t n;
        U16 want;
    } cases[] = {
        {ucs2_ndup, u"hello", 3, u"hel"}, {ucs2_ndup, u"hi", 9, u"hi"}, {ucs2_ndup, u"hi", 0, u""},
        {ucs2_rdup, u"hello", 3, u"llo"}, {ucs2_rdup, u"hi", 9, u"hi"}, {ucs2_rdup, u"hi", 0, u""},
    };
    for (const Case& c : cases) {
        // ucs2_ndup keeps units from the left and ucs2_rdup from the right, so 3 of "hello" is
        // "hel" or "llo". A count beyond the length gives the whole text, and 0 gives an allocated
        // empty text rather than null.
        Owned<uint16_t> got(c.fn(W(c.s), c.n));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(Str(got.get()), c.want);
    }
    EXPECT_EQ(ucs2_dup(nullptr), nullptr);
    EXPECT_EQ(ucs2_ndup(nullptr, 3), nullptr);
    EXPECT_EQ(ucs2_rdup(nullptr, 3), nullptr);
    Owned<uint16_t> d(ucs2_dup(W(u"x\u20acy")));
    EXPECT_EQ(Str(d.get()), u"x\u20acy");

    // h = (h * 33) ^ unit from 5381, in 32 bits.
    uint32_t h = 5381;
    // Multiplication binds tighter than ^, so the step is (h * 33) ^ c, and unsigned arithmetic
    // wraps at 32 bits as the hash needs.
    for (char16_t c : U16(u"Sheet1"))
        h = h * 33u ^ c;
    // The count of 6 keeps "xyz" out of the hash, so a name can be hashed in place inside a longer
    // text.
    EXPECT_EQ(ucs2_hash(W(u"Sheet1xyz"), 6), h);
    EXPECT_EQ(ucs2_hash(W(u"abc"), 0), 5381u);
}

// The first unit sets the closing quote, and a backslash makes the next unit literal. The returned
// position counts quotes and backslashes: 'it\'s' takes 7 units to give the 4 of "it's". A missing
// closing quote, a backslash at the end and an empty source all fail with null.
TEST(Ucs2, Unescape) {
    struct Case {
        U16 src;
        bool ok;
        U16 text;
        size_t after; // units consumed
    } cases[] = {
        {u"\"abc\"rest", true, u"abc", 5},
        {u"'it\\'s'x", true, u"it's", 7},
        {u"\"a\\\\b\"", true, u"a\\b", 6},
        {u"\"\"", true, u"", 2},
        {u"\"open", false, u"", 0},
        {u"\"trailing\\", false, u"", 0},
        {u"", false, u"", 0},
    };
    for (const Case& c : cases) {
        // A non-null dummy, so that the check on failure proves the routine itself set the output
        // to null.
        uint16_t* out = reinterpret_cast<uint16_t*>(1);
        const uint16_t* after = ucs2_cpy_unescape(&out, W(c.src));
        // Without an output the routine only finds the end, and that end must match the copying
        // call, on failure too.
        const uint16_t* probe = ucs2_cpy_unescape(nullptr, W(c.src));
        EXPECT_EQ(after, probe);
        if (!c.ok) {
            EXPECT_EQ(after, nullptr);
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        // On success the caller owns the text and must free it, as the end of this loop does.
        EXPECT_EQ(after, W(c.src) + c.after);
        EXPECT_EQ(Str(out), c.text);
        std::free(out);
    }
}

// Each formatted byte becomes one unit of the same value, with no UTF-8 decoding: byte 0xE9 gives
// U+00E9. The size counts units with the terminator, so 4 leaves room for "abc", and cutting still
// returns 0.
TEST(Ucs2, SprintfWidensEveryByte) {
    uint16_t buf[16];
    EXPECT_EQ(ucs2_sprintf(buf, 16, "%d-%s", 42, "\xE9"), 0);
    EXPECT_EQ(Str(buf), U16(u"42-\u00e9"));
    EXPECT_EQ(ucs2_sprintf(buf, 4, "%s", "abcdef"), 0); // cut to the buffer
    EXPECT_EQ(Str(buf), u"abc");
}

// Text without digits is a success with value 0, so only the end position tells "abc" from a real
// zero. A lone sign still moves the end by one. Values outside the 32-bit range fail instead of
// being clamped.
TEST(Ucs2Numbers, Tol) {
    struct Case {
        U16 s;
        ResultCode rc;
        int32_t value;
        size_t end;
    } cases[] = {
        {u" -2147483648x", kResultOk, INT32_MIN, 12},
        {u"2147483647", kResultOk, INT32_MAX, 10},
        {u"2147483648", kErrFailed, 0, 0},
        {u"-2147483649", kErrFailed, 0, 0},
        {u"abc", kResultOk, 0, 0},
        {u"  +17 ", kResultOk, 17, 5},
        {u"\t5", kResultOk, 0, 0},  // only U+0020 is skipped
        {u"0x1A", kResultOk, 0, 1}, // decimal only
        {u"12e3", kResultOk, 12, 2},
        {u"\uff11", kResultOk, 0, 0}, // a fullwidth digit is no digit
        {u"-", kResultOk, 0, 1},
    };
    for (const Case& c : cases) {
        // -77 appears in no row, so finding it after a failure proves that the output was left
        // untouched.
        int32_t value = -77;
        const uint16_t* end = nullptr;
        EXPECT_EQ(ucs2_tol(W(c.s), &end, &value), c.rc) << std::string(c.s.begin(), c.s.end());
        if (c.rc != kResultOk) {
            EXPECT_EQ(value, -77);
            EXPECT_EQ(end, nullptr);
            continue;
        }
        EXPECT_EQ(value, c.value) << std::string(c.s.begin(), c.s.end());
        EXPECT_EQ(end, W(c.s) + c.end) << std::string(c.s.begin(), c.s.end());
    }
    EXPECT_EQ(ucs2_tol(nullptr, nullptr, nullptr), kErrFailed);
}

// kUcs2NoDigits is for text with no digit in it at all. "a1" has one but does not start with a
// number, so it succeeds with 0 and its end at the start. An exponent without digits is left
// unread: "1e+" stops after "1". Overflow gives an infinite value with kResultOk, and unlike
// ucs2_tol a leading line feed is skipped.
TEST(Ucs2Numbers, TogAgreesWithDecimalStrtod) {
    struct Case {
        U16 s;
        bool comma;
        ResultCode rc;
        double value;
        size_t end;
    } cases[] = {
        {u"1,5", true, kResultOk, 1.5, 3},
        {u"1.5", true, kResultOk, 1, 1},
        {u"abc", false, kUcs2NoDigits, 0, 0},
        {u"", false, kUcs2NoDigits, 0, 0},
        {u"1.5", false, kResultOk, 1.5, 3},
        {u"  -12.5e3x", false, kResultOk, -12500, 9},
        {u"+.5", false, kResultOk, 0.5, 3},
        {u"5.", false, kResultOk, 5, 2},
        {u"1e", false, kResultOk, 1, 1},
        {u"1e+", false, kResultOk, 1, 1},
        {u"2E-2", false, kResultOk, 0.02, 4},
        {u"0x10", false, kResultOk, 0, 1}, // no hexadecimal
        {u"inf1", false, kResultOk, 0, 0}, // no infinity: nothing converted
        {u"nan1", false, kResultOk, 0, 0},
        {u"a1", false, kResultOk, 0, 0},
        {u"\u01311", false, kResultOk, 0, 0},  // U+0131's low byte is '1': not a digit
        {u"1\u022e5", false, kResultOk, 1, 1}, // U+022E's low byte is '.'
        {u"1e400", false, kResultOk, HUGE_VAL, 5},
        {u"-1e400", false, kResultOk, -HUGE_VAL, 6},
        {u"1e-400", false, kResultOk, 0, 6},
        {u"0.1", false, kResultOk, 0.1, 3},
        {u"123456789012345678901234567890", false, kResultOk, 1.2345678901234568e29, 30},
        {u"\n7", false, kResultOk, 7, 2},
    };
    for (const Case& c : cases) {
        // Each unit is narrowed to one byte, which is exact only for ASCII. Other rows use the
        // label just for messages and do not reach the strtod comparison.
        std::string label(c.s.begin(), c.s.end());
        double value = -77;
        const uint16_t* end = nullptr;
        EXPECT_EQ(ucs2_tog(W(c.s), &end, &value, c.comma), c.rc) << label;
        if (c.rc != kResultOk) {
            EXPECT_EQ(value, -77) << label;
            continue;
        }
        // Compared exactly, not within a tolerance, so rounding must come out the same to the last
        // bit, as for 0.1 and the 30-digit row.
        EXPECT_EQ(value, c.value) << label;
        EXPECT_EQ(end, W(c.s) + c.end) << label;
        // Wherever the text is plain ASCII without a comma, strtod in the C locale (which the
        // process never leaves) agrees except on what decimal-only parsing refuses.
        bool ascii = std::all_of(c.s.begin(), c.s.end(), [](char16_t u) { return u < 0x80; });
        // The excluded letters mark hexadecimal, "nan" and "inf", which strtod accepts and this
        // routine does not.
        if (ascii && !c.comma && label.find_first_of("xXnNiI") == std::string::npos) {
            char* stop = nullptr;
            double expected = std::strtod(label.c_str(), &stop);
            EXPECT_EQ(value, expected) << label;
            // One end points into 16-bit units and the other into bytes, so offsets from the start
            // are compared.
            EXPECT_EQ(size_t(end - W(c.s)), size_t(stop - label.c_str())) << label;
        }
    }
}

// This is a looser test than a parse. "1.2.3" passes, ".5" does not, and spaces may stand at
// either end but not between digits. With the comma flag set the point is refused, so "1.5" fails
// where "1,5" passes.
TEST(Ucs2Numbers, IsNumber) {
    struct Case {
        U16 s;
        bool comma, number;
    } cases[] = {
        {u"12.5e3", false, true}, {u"+7", false, true},    {u"1.2.3", false, true},
        {u"5  ", false, true},    {u"  5", false, true},   {u"", false, false},
        {u" ", false, false},     {u"1 2", false, false},  {u"1,5", false, false},
        {u"1,5", true, true},     {u"1.5", true, false},   {u"-", false, false},
        {u"+e", false, false},    {u"0x10", false, false}, {u"inf", false, false},
        {u"nan", false, false},   {u".5", false, false},   {u"\uff15", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ucs2_is_number(W(c.s), c.comma), c.number)
            << std::string(c.s.begin(), c.s.end()) << " comma " << c.comma;
    EXPECT_FALSE(ucs2_is_number(nullptr, false));
}

TEST(Ucs2Numbers, PrintingAndStrtoul) {
    struct {
        uint32_t value;
        U16 text;
    } uints[] = {{0, u"0"}, {7, u"7"}, {4294967295u, u"4294967295"}, {1000, u"1000"}};
    for (auto& c : uints) {
        uint16_t buf[16];
        // The returned length leaves out the terminator. The longest value has 10 digits, so 11 of
        // the 16 units are used.
        EXPECT_EQ(uni_printf_uint32(buf, c.value), c.text.size());
        EXPECT_EQ(Str(buf), c.text);
    }
    struct {
        int64_t value;
        const char* text;
    } ints[] = {{0, "0"}, {42, "42"}, {INT64_MAX, "9223372036854775807"}, {-5, "-5"}};
    for (auto& c : ints) {
        char buf[24];
        EXPECT_EQ(zuv_printf_int64(buf, c.value), std::strlen(c.text));
        EXPECT_STREQ(buf, c.text);
    }
    // zuv_strtoul keeps the C library's rules, bases and prefix included.
    const char* texts[] = {
        "  42xyz", "0x1F", "0X1f", "017", "0x", "-1", "+9", "zz", "99999999999999999999999",
        "\t\n 12", "0xg",  "10"};
    for (const char* t : texts)
        for (int base : {0, 8, 10, 16, 36}) {
            char* stdEnd = nullptr;
            const char* end = nullptr;
            // The C library supplies the expected values, so each text is tried in each base
            // without a hand-written table. Base 0 takes the base from the prefix, "-1" wraps to
            // the largest value, the long run of nines saturates, and "zz" is a number only in
            // base 36 (35 * 36 + 35 = 1295).
            unsigned long expected = std::strtoul(t, &stdEnd, base);
            EXPECT_EQ(zuv_strtoul(t, &end, base), expected) << t << " base " << base;
            EXPECT_EQ(end, stdEnd) << t << " base " << base;
        }
}

TEST(Ucs2Builder, GrowthAndHandOver) {
    ucs2_str_builder b{};
    ASSERT_EQ(ucs2_str_builder_init(&b), kResultOk);
    EXPECT_EQ(b.capacity, 512);
    U16 big(600, u'x');
    ASSERT_EQ(ucs2_str_builder_append(&b, W(big)), kResultOk);
    // 600 units do not fit in 512 and are longer than a step, so the capacity grows by 600 + 512 =
    // 1112, to 1624.
    EXPECT_EQ(b.capacity, 512 + 1112);
    EXPECT_EQ(b.length, 600);
    ASSERT_EQ(ucs2_str_builder_append_n(&b, W(u"abcdef"), 3), kResultOk);
    // Appending null succeeds and adds nothing, as the final text shows.
    ASSERT_EQ(ucs2_str_builder_append(&b, nullptr), kResultOk);
    ASSERT_EQ(ucs2_str_builder_append_int(&b, -42), kResultOk);
    // The length is 600 + 3 + 3 = 606 and the capacity 1624, so the text comes back as a separate
    // copy that outlives the builder.
    Owned<uint16_t> text(ucs2_str_builder_str(&b));
    EXPECT_EQ(Str(text.get()), big + u"abc-42");
    EXPECT_NE(b.buffer, nullptr); // a copy: the builder keeps its buffer
    ucs2_str_builder_destroy(&b);
    EXPECT_EQ(b.length, 0);
    ucs2_str_builder_destroy(nullptr);

    // Capacity exactly length + 1: the buffer itself is handed over.
    ASSERT_EQ(ucs2_str_builder_init(&b), kResultOk);
    // 511 units and a terminator fill the first 512 exactly, so no growth happens before the
    // hand-over.
    U16 fill(511, u'y');
    ASSERT_EQ(ucs2_str_builder_append(&b, W(fill)), kResultOk);
    // Saved beforehand, because the hand-over clears the builder's own pointer. From then on the
    // caller is the only owner, and freeing the text does not clash with destroying the builder.
    uint16_t* own = b.buffer;
    Owned<uint16_t> handed(ucs2_str_builder_str(&b));
    EXPECT_EQ(handed.get(), own);
    EXPECT_EQ(Str(handed.get()), fill);
    EXPECT_EQ(b.buffer, nullptr);
    ASSERT_EQ(ucs2_str_builder_append(&b, W(u"again")), kResultOk); // usable afterwards
    Owned<uint16_t> again(ucs2_str_builder_str(&b));
    EXPECT_EQ(Str(again.get()), u"again");
    ucs2_str_builder_destroy(&b);
}

TEST(Ucs2Builder, AppendsAtTheEdgesOfTheRoomGrowAsDocumented) {
    // One builder through a sequence: each append's text, limit, and the length and capacity
    // after it (growth by a step of 512 for an append of up to 512 units that does not fit,
    // by the append's units and a step for a longer one, whether it fits or not).
    ucs2_str_builder b{};
    ASSERT_EQ(ucs2_str_builder_init(&b), kResultOk);
    U16 want;
    const struct {
        U16 text;
        size_t limit;
        uint16_t length, capacity;
    } steps[] = {
        {U16(500, u'a'), SIZE_MAX, 500, 512},
        {U16(12, u'b'), SIZE_MAX, 512, 512}, // fills the room exactly
        {u"", SIZE_MAX, 512, 512},
        {u"c", SIZE_MAX, 513, 1024},       // one past
        {u"defgh", 3, 516, 1024},          // cut by the limit
        {U16(508, u'i'), 508, 1024, 1024}, // to the room's end, the limit there too
        {U16(513, u'j'), 600, 1537, 1024 + 1025},
        {U16(513, u'k'), SIZE_MAX, 2050, 2049 + 1025},
        {U16(600, u'l'), SIZE_MAX, 2650, 3074 + 1112}, // fits, but longer than a step
        {U16(512, u'm'), SIZE_MAX, 3162, 4186},        // fits: no growth
        {U16(600, u'n'), 0, 3162, 4186},
    };
    // The steps depend on one another, since each starts from the length and capacity the previous
    // one left. For example, 513 units at capacity 1024 add 513 + 512 = 1025, giving 2049, and the
    // next 513 give 3074. The last row's limit of 0 takes nothing, so its 600 units cause no
    // growth.
    for (const auto& st : steps) {
        ASSERT_EQ(ucs2_str_builder_append_n(&b, W(st.text), st.limit), kResultOk);
        // Builds the expected text on its own, with the same cut at the limit. SIZE_MAX stands for
        // no limit.
        want += st.text.substr(0, std::min(st.limit, st.text.size()));
        EXPECT_EQ(b.length, st.length) << st.text.size();
        EXPECT_EQ(b.capacity, st.capacity) << st.text.size();
    }
    Owned<uint16_t> text(ucs2_str_builder_str(&b));
    EXPECT_EQ(Str(text.get()), want);
    ucs2_str_builder_destroy(&b);
}

// The quote decides the style: a single quote inside the text is doubled, while a double quote
// gets a backslash, and so does a backslash in double-quoted text. The enclosing quotes count
// towards the length.
TEST(Ucs2Builder, Escaped) {
    struct Case {
        U16 s;
        char16_t quote;
        U16 want;
    } cases[] = {
        {u"a'b", u'\'', u"'a''b'"},
        {u"x\"", u'"', u"\"x\\\"\""},
        {u"a\\b", u'"', u"\"a\\\\b\""},
        {u"", u'"', u"\"\""},
    };
    for (const Case& c : cases) {
        ucs2_str_builder b{};
        ASSERT_EQ(ucs2_str_builder_init(&b), kResultOk);
        ASSERT_EQ(ucs2_str_builder_append_escaped(&b, W(c.s), c.quote), kResultOk);
        EXPECT_EQ(b.length, c.want.size());
        Owned<uint16_t> text(ucs2_str_builder_str(&b));
        EXPECT_EQ(Str(text.get()), c.want);
        ucs2_str_builder_destroy(&b);
    }
}

TEST(Ucs2Builder, NeverPassesTheUnitLimit) {
    ucs2_str_builder b{};
    ASSERT_EQ(ucs2_str_builder_init(&b), kResultOk);
    U16 chunk(1000, u'z');
    // The sum is computed as int, so it does not wrap at 16 bits. The loop makes 65 appends and
    // stops at 65,000 units, because another 1000 would pass 65,535.
    while (b.length + 1000 <= 65535)
        ASSERT_EQ(ucs2_str_builder_append(&b, W(chunk)), kResultOk);
    uint16_t length = b.length, capacity = b.capacity;
    uint16_t* buffer = b.buffer;
    // The calls run in order while this table is built, so the checks below see the builder after
    // the last of them. The escaped row is the tight one: 65,000 + 535 would just fit, but the two
    // quotes bring it to 65,537.
    struct {
        const char* what;
        ResultCode rc;
    } attempts[] = {
        {"append", ucs2_str_builder_append(&b, W(chunk))},
        {"append_n", ucs2_str_builder_append_n(&b, W(chunk), 600)},
        {"escaped", ucs2_str_builder_append_escaped(&b, W(U16(535, u'q')), u'"')},
        {"reserve", ucs2_str_builder_reserve_min(&b, 1000)},
    };
    for (auto& a : attempts) {
        EXPECT_EQ(a.rc, kErrFailed) << a.what;
        EXPECT_EQ(b.length, length) << a.what;
        EXPECT_EQ(b.capacity, capacity) << a.what;
        EXPECT_EQ(b.buffer, buffer) << a.what;
    }
    // Up to exactly 65,535 units is fine.
    ASSERT_EQ(ucs2_str_builder_append_n(&b, W(chunk), 65535 - length), kResultOk);
    EXPECT_EQ(b.length, 65535);
    EXPECT_EQ(ucs2_str_builder_append(&b, W(u"a")), kErrFailed);
    Owned<uint16_t> text(ucs2_str_builder_str(&b));
    EXPECT_EQ(ucs2_len(text.get()), 65535u);
    ucs2_str_builder_destroy(&b);
}

TEST(NarrowStrings, BuilderCountedAndInline) {
    // A zeroed builder needs no init call; its first append allocates the 1024 bytes.
    string_builder_t sb{};
    ASSERT_EQ(sb_add(&sb, 'a'), kResultOk);
    EXPECT_EQ(sb.capacity, 1024u);
    EXPECT_EQ(sb.length, 1u);
    ASSERT_EQ(sb_add(&sb, "bc"), kResultOk);
    EXPECT_STREQ(sb.data, "abc");
    std::string big(3000, 'k');
    ASSERT_EQ(sb_add(&sb, big.data(), 3000), kResultOk);
    EXPECT_EQ(sb.length, 3003u);
    EXPECT_EQ(std::string(sb.data), "abc" + big);
    sb_free(&sb);

    zuv_str8_t* s = str8_dup("text");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->text, "text");
    // A second user is added by hand. The first str8_unuse then leaves the pointer alone, and the
    // one that drops the last use sets it to null, after which another call does nothing.
    ++s->use_count;
    str8_unuse(&s);
    EXPECT_NE(s, nullptr);
    str8_unuse(&s);
    EXPECT_EQ(s, nullptr);
    str8_unuse(&s);
    EXPECT_EQ(str8_dup(nullptr), nullptr);

    // Both limits come to 256 bytes with the terminator: 255 + 1 narrow, or (127 + 1) * 2 wide.
    // One character more moves the text out of the object.
    struct {
        uint32_t size;
        bool narrow, inlined;
    } sizes[] = {{255, true, true}, {256, true, false}, {127, false, true}, {128, false, false}};
    for (auto c : sizes) {
        zuv_stack_str_t z;
        zuv_stack_init(&z);
        ASSERT_EQ(zuv_stack_create(&z, c.size, c.narrow), kResultOk);
        const void* text = c.narrow ? static_cast<const void*>(zuv_stack_utf8(&z))
                                    : static_cast<const void*>(zuv_stack_ucs2(&z));
        // Inline text is recognised by its address lying within the object itself. Such an object
        // must not be copied or moved while a pointer to its text is in use.
        bool inside =
            text >= static_cast<const void*>(&z) && text < static_cast<const void*>(&z + 1);
        EXPECT_EQ(inside, c.inlined) << c.size;
        // The accessor of the other width returns null rather than converting the text.
        EXPECT_EQ(c.narrow ? zuv_stack_ucs2(&z) != nullptr : zuv_stack_utf8(&z) != nullptr, false);
        zuv_stack_free(&z);
        EXPECT_EQ(z.kind, kZuvStackNarrow);
        EXPECT_EQ(z.size, 0u);
    }
    zuv_stack_str_t z;
    zuv_stack_init(&z);
    ASSERT_EQ(zuv_stack_create_from_utf8(&z, "\xE2\x82\xAC\xF0\x9F\x98\x80", false), kResultOk);
    EXPECT_EQ(Str(zuv_stack_ucs2(&z)), u"\u20ac\U0001F600");
    // z still holds the previous text here. Each create call replaces the content and may change
    // the width, without a free in between.
    ASSERT_EQ(zuv_stack_create_from_ucs2(&z, W(u"\u20ac\U0001F600"), true), kResultOk);
    EXPECT_STREQ(zuv_stack_utf8(&z), "\xE2\x82\xAC\xF0\x9F\x98\x80");
    ASSERT_EQ(zuv_stack_create_from_ucs2(&z, W(U16(100, u'\u20ac')), true), kResultOk);
    // The size is what was reserved, 100 * 4 bytes, and not what is used: a euro sign takes 3
    // bytes, hence the 300 below.
    EXPECT_EQ(z.size, 400u); // on the heap: four bytes a unit
    EXPECT_EQ(std::strlen(zuv_stack_utf8(&z)), 300u);
    ASSERT_EQ(zuv_stack_create_from_utf8(&z, nullptr, false), kResultOk);
    EXPECT_EQ(Str(zuv_stack_ucs2(&z)), u"");
    zuv_stack_free(&z);
}

// ---- UTF-8 ----

TEST(Utf8, CharacterRoutines) {
    // The size comes from the lead byte alone. Continuation bytes, 0xFE and 0xFF give 0, while the
    // old five- and six-byte leads still report their length. The terminator counts as one
    // character.
    struct {
        uint8_t lead;
        int size;
    } sizes[] = {{0x41, 1}, {0xC3, 2}, {0xE2, 3}, {0x80, 0}, {0xBF, 0}, {0xF0, 4},
                 {0xF8, 5}, {0xFC, 6}, {0xFE, 0}, {0xFF, 0}, {0x00, 1}};
    for (auto c : sizes) {
        char p[2] = {char(c.lead), 0};
        EXPECT_EQ(get_utf8_char_size(p), c.size) << std::hex << int(c.lead);
    }
    // One unit cannot hold U+1F600, so even that valid sequence decodes to '_', as do cut,
    // overlong and surrogate sequences.
    struct {
        const char* p;
        uint16_t unit;
    } decodes[] = {{"A", 'A'},
                   {"\xC3\xA9", 0xE9},
                   {"\xE2\x82\xAC", 0x20AC},
                   {"\xF0\x9F\x98\x80", '_'},
                   {"\xE2\x82", '_'},
                   {"\xE2", '_'},
                   {"\x80", '_'},
                   {"\xC0\x80", '_'},
                   {"\xED\xA0\x80", '_'}};
    for (auto c : decodes)
        EXPECT_EQ(decode_utf8_char(c.p), c.unit) << c.p;
    struct {
        uint16_t unit;
        const char* bytes;
    } encodes[] = {{0x7F, "\x7F"},           {0x80, "\xC2\x80"}, {0x20AC, "\xE2\x82\xAC"},
                   {0xFFFF, "\xEF\xBF\xBF"}, {0xD800, "_"},      {0xDFFF, "_"}};
    for (auto c : encodes) {
        // Filled with ones, so that the zeros checked below must have been written by the encoder.
        // One unit takes at most 3 bytes, which leaves at least one zero as terminator.
        char out[4] = {1, 1, 1, 1};
        unsigned n = encode_utf8_char(c.unit, out);
        EXPECT_EQ(std::string(out, n), c.bytes) << std::hex << c.unit;
        for (unsigned i = n; i < 4; ++i)
            EXPECT_EQ(out[i], 0);
    }
}

// Invalid and truncated UTF-8 reads exactly as VString reads it, and never past the text.
TEST(Utf8, InvalidInputReadsAsVStringReadsIt) {
    const char* inputs[] = {
        "\xE2\x82",
        "\xE2",
        "a\xF0\x9F\x98",
        "\xF0\x9F",
        "\x80\x80x",
        "\xC0\xAF",
        "\xED\xA0\x80\xED\xB0\x80", // encoded surrogates
        "\xF4\x90\x80\x80",
        "\xFE\xFF",
        "\xC3(",
        "\xF8\x88\x80\x80\x80",
        "ok\xE2\x82\xACok",
        "\xF0\x9F\x98\x80\xF0",
    };
    for (const char* in : inputs) {
        size_t bytes = std::strlen(in);
        // A heap copy of exactly the text, so that AddressSanitizer sees any read past it.
        Owned<char> exact(static_cast<char*>(std::malloc(bytes + 1)));
        std::memcpy(exact.get(), in, bytes + 1);
        Owned<uint16_t> ours(dup2ucs2(exact.get()));
        ASSERT_NE(ours, nullptr);

        // VString is given an explicit byte count and serves as the reference, so the expected
        // text is built from its byte length rather than up to a terminator.
        VString v;
        ASSERT_EQ(v.SetString(in, unsigned(bytes), VString::kEncodeUTF8), kResultOk);
        ASSERT_EQ(v.Convert(VString::kEncodeUTF16LE), kResultOk);
        U16 expected(reinterpret_cast<const char16_t*>(v.GetWideStringPointer()),
                     v.GetNumBytes() / 2);
        EXPECT_EQ(Str(ours.get()), expected) << in;
        // Starting at each byte also puts the decoder in the middle of sequences and just before
        // the terminator. Only the reads matter here, so the results are dropped.
        for (size_t i = 0; i < bytes; ++i)
            (void)decode_utf8_char(exact.get() + i); // every suffix, under ASan
    }
    // A lone surrogate writes '_', as VString writes it; a pair writes one sequence.
    const char16_t lone[] = {u'a', 0xD83D, u'b', 0xDE00, 0xD83D, 0};
    char out[32];
    // The last two units are a low surrogate followed by a high one. In that order they form no
    // pair, so each becomes its own '_'.
    ucs2_to_utf8(out, reinterpret_cast<const uint16_t*>(lone));
    EXPECT_STREQ(out, "a_b__");
    Owned<char> pair(dup2utf8(W(u"\U0001F600")));
    EXPECT_STREQ(pair.get(), "\xF0\x9F\x98\x80");
    char cut[16];
    ucs2n_to_utf8(cut, W(u"x\U0001F600"), 2); // the pair cut in half
    EXPECT_STREQ(cut, "x_");
    EXPECT_EQ(dup2utf8(nullptr), nullptr);
    EXPECT_EQ(dup2ucs2(nullptr), nullptr);
    Owned<char> d(dup("abc"));
    EXPECT_STREQ(d.get(), "abc");
}

// Text of every plane agrees with Python's codecs in both directions.
TEST(Utf8Peer, EveryPlaneAgreesWithPython) {
    std::vector<uint32_t> points;
    // These points lie on both sides of each change in encoded length and next to the surrogate
    // range. Zero is left out because it would end the text early.
    for (uint32_t cp : {0x1u, 0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0x20ACu, 0xD7FFu, 0xE000u,
                        0xFFFDu, 0xFFFEu, 0xFFFFu})
        points.push_back(cp);
    // Six points in each of 16 planes, 96 in all, every one of which needs a surrogate pair in
    // UTF-16 and four bytes in UTF-8.
    for (uint32_t plane = 1; plane <= 16; ++plane)
        for (uint32_t low : {0x0000u, 0x0001u, 0x1234u, 0xF600u, 0xFFFDu, 0xFFFFu})
            points.push_back((plane << 16) | low);
    std::string list;
    for (uint32_t cp : points)
        list += std::to_string(cp) + " ";

    testsupport::ScopedDir dir;
    std::string script = (dir.path() / "codecs.py").string();
    testsupport::WriteAll(script,
                          std::string("import sys\n"
                                      "cps = [int(x) for x in sys.argv[1].split()]\n"
                                      "text = ''.join(chr(c) for c in cps)\n"
                                      "open(sys.argv[2], 'wb').write(text.encode('utf-8'))\n"
                                      "open(sys.argv[3], 'wb').write(text.encode('utf-16-le'))\n"));
    std::string utf8Path = (dir.path() / "u8").string(), utf16Path = (dir.path() / "u16").string();
    auto run = testsupport::Run({"/usr/bin/python3", script, list, utf8Path, utf16Path});
    ASSERT_EQ(run.status, 0) << run.err;
    auto utf8 = testsupport::ReadAll<std::string>(utf8Path);
    auto utf16 = testsupport::ReadAll<std::string>(utf16Path);
    ASSERT_FALSE(utf8.empty());
    // The utf-16-le codec writes no byte order mark, so the first unit is already text. Reading
    // the bytes directly as units relies on a little-endian machine.
    U16 units(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size() / 2);

    Owned<char> encoded(dup2utf8(W(units)));
    EXPECT_EQ(std::string(encoded.get()), utf8);
    Owned<uint16_t> decoded(dup2ucs2(utf8.c_str()));
    EXPECT_EQ(Str(decoded.get()), units);
    // Character by character too, so that a failure names the character.
    for (uint32_t cp : points) {
        std::u32string one(1, char32_t(cp));
        U16 u;
        if (cp > 0xFFFF) {
            // For U+1F600 the offset is 0xF600: its upper bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00.
            u += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            u += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            u += char16_t(cp);
        }
        Owned<char> e(dup2utf8(W(u)));
        Owned<uint16_t> back(dup2ucs2(e.get()));
        EXPECT_EQ(Str(back.get()), u) << std::hex << cp;
        EXPECT_EQ(std::strlen(e.get()), cp < 0x80      ? 1u
                                        : cp < 0x800   ? 2u
                                        : cp < 0x10000 ? 3u
                                                       : 4u)
            << std::hex << cp;
    }
}

// The shared strings of the corpus's workbooks go through UCS-2 and back byte for byte.
TEST(Utf8Corpus, CorpusSharedStringsRoundTrip) {
    int parts = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir())) {
        if (entry.path().extension() != ".xlsx")
            continue;
        ZipPackage pkg;
        if (pkg.Open(entry.path().string()) != kResultOk)
            continue; // encrypted or damaged packages hold no readable part
        // A workbook may have no shared strings part, so its absence is not a failure.
        if (pkg.OpenEntry("xl/sharedStrings.xml") != kResultOk)
            continue;
        std::string xml;
        char buf[65536];
        int n;
        // The call returns the bytes read, 0 at the end of the entry and a negative value on an
        // error, so n still tells the two endings apart after the loop.
        while ((n = unzReadCurrentFile(pkg.archive, buf, sizeof(buf))) > 0)
            xml.append(buf, size_t(n));
        // A part read only partly proves nothing, and a zero byte would cut the text at c_str()
        // below.
        if (n < 0 || xml.find('\0') != std::string::npos)
            continue;
        Owned<uint16_t> units(dup2ucs2(xml.c_str()));
        ASSERT_NE(units, nullptr);
        Owned<char> back(dup2utf8(units.get()));
        ASSERT_NE(back, nullptr);
        // Compared inside EXPECT_TRUE so that a failure names the workbook instead of printing the
        // whole part twice.
        EXPECT_TRUE(std::string(back.get()) == xml) << entry.path();
        ++parts;
    }
    // The skips above could leave nothing tested, so this requires at least 21 parts to have made
    // the round trip.
    EXPECT_GT(parts, 20);
}

} // namespace test_ucs2
