// The sprm toolkit: decoding and measuring sprms, walking grpprls, and the find, remove,
// replace and merge edits, with buffers that know their capacity and grpprls that lie.
#include <gtest/gtest.h>

#include <cstring>

#include "core/byte-order.h"
#include "sprm-fixture.h"
#include "wordproc/store/sprm.h"

namespace test_sprm {

using namespace sprmtest;

namespace {

// The 16-bit code is split into bit fields: ispmd is the low nine bits, fSpec the next bit, sgc
// the next three and spra the top three. 0x4A43 gives 0x43, true, 2 and 2, and spra 2 means a
// two-byte operand. A size of 0 marks spra 6, where the length has to be read from the operand
// itself.
TEST(SprmDecode, FieldsAndOperandSizeForEverySpra) {
    struct Case {
        uint16_t code;
        uint16_t ispmd;
        bool fSpec;
        uint8_t sgc, spra, size;
    };
    const Case cases[] = {
        {0x0835, 0x35, false, 2, 0, 1}, // sprmCFBold: toggle byte
        {0x2403, 0x03, false, 1, 1, 1}, // sprmPJc80
        {0x4A43, 0x43, true, 2, 2, 2},  // sprmCHps
        {0x6A03, 0x03, true, 2, 3, 4},  // sprmCPicLocation, fSpec
        {0x840F, 0x0F, false, 1, 4, 2}, // sprmPDxaLeft80
        {0xA413, 0x13, false, 1, 5, 2}, // sprmPDyaBefore
        {0xD608, 0x08, true, 5, 6, 0},  // sprmTDefTable: variable
        {0xE634, 0x34, true, 1, 7, 3},  // spra 7: three bytes
        {0xB01F, 0x1F, false, 4, 5, 2}, // sprmSXaPage
    };
    for (const Case& c : cases) {
        uint16_t ispmd = 0xFFFF;
        // Every output starts at a value the row does not expect, so a field that GetSprmValues
        // leaves unwritten fails the test. A bool has no spare value, hence the negation.
        bool fSpec = !c.fSpec;
        uint8_t sgc = 0xFF, spra = 0xFF, size = 0xFF;
        GetSprmValues(c.code, &ispmd, &fSpec, &sgc, &spra, &size);
        EXPECT_EQ(ispmd, c.ispmd) << std::hex << c.code;
        EXPECT_EQ(fSpec, c.fSpec) << std::hex << c.code;
        EXPECT_EQ(sgc, c.sgc) << std::hex << c.code;
        EXPECT_EQ(spra, c.spra) << std::hex << c.code;
        EXPECT_EQ(size, c.size) << std::hex << c.code;
    }
}

// The length covers the operand with its count bytes but not the two-byte code. A plain count byte
// of 10 gives 11. The table definitions hold a 16-bit cb that is one more than the bytes after it,
// so cb 6 means 2 + 5 = 7. For the 255 rule the sum is 1 for cb, 1 for cDel, 8, 1 for cAdd and 3,
// which makes 14.
TEST(SprmDecode, OperandLengths) {
    struct Case {
        const char* what;
        uint16_t code;
        Bytes operand;
        ResultCode rc;
        uint16_t length;
    };
    const Case cases[] = {
        {"fixed 1", 0x0835, {0x81}, 0, 1},
        {"fixed 3", 0xE634, {1, 2, 3}, 0, 3},
        {"count byte", 0xCA71, {10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 11},
        {"TDefTable 16-bit cb", 0xD608, Cat({W(6), Bytes(5, 0)}), 0, 7},
        {"TDefTable10 16-bit cb", 0xD606, Cat({W(4), Bytes(3, 0)}), 0, 5},
        // cb 255: cDel 2 (8 bytes of positions and close widths), cAdd 1 (3 bytes).
        {"ChgTabs 255 rule", 0xC615, Cat({{255, 2}, Bytes(8, 0), {1}, Bytes(3, 0)}), 0, 14},
        {"ChgTabs small cb", 0xC615, {3, 0, 1, 0}, 0, 4},
        {"operand past the end", 0xCA71, {10, 1, 2}, kErrSprmMalformed, 11},
        {"no count byte", 0xCA71, {}, kErrSprmMalformed, 0},
        {"ChgTabs 255 with cAdd missing", 0xC615, {255, 2, 0, 0, 0, 0}, kErrSprmMalformed, 0},
        {"fixed past the end", 0x6A03, {1, 2}, kErrSprmMalformed, 4},
    };
    for (const Case& c : cases) {
        uint16_t len = 0xBEEF;
        EXPECT_EQ(GetSprmLength(c.code, c.operand.data(), c.operand.size(), &len), c.rc) << c.what;
        // An operand that is cut short can still have a known length: a count of 10 reports 11 and
        // a fixed four-byte operand reports 4, both with the error code. Failing rows with length
        // 0 are those where the length could not be worked out, and there the output is left
        // unchecked.
        if (c.rc == 0 || c.length != 0) {
            EXPECT_EQ(len, c.length) << c.what;
        }
    }
}

// The cb of a table definition covers 4 + 2 * columns bytes before the 20-byte descriptors. With
// three columns that is 10, so cb 70 leaves 60 bytes and three descriptors, while cb 68 leaves 58
// and only two whole ones. A cb of 2 is smaller than the 10 and must give 0 rather than wrap
// around as an unsigned value.
TEST(SprmDecode, DescriptorCountUsesIntegerDivisionAndNeverGoesNegative) {
    EXPECT_EQ(GetTableDefDescriptorCount(2 * 3 + 4 + 60, 3), 3u);
    EXPECT_EQ(GetTableDefDescriptorCount(2 * 3 + 3 + 59, 3), 2u);
    EXPECT_EQ(GetTableDefDescriptorCount(2, 3), 0u);
}

// Positions count from the start of the buffer, istd included, and point at the code, not at the
// operand. Here the istd takes bytes 0-1, sprmPJc80 bytes 2-4 and sprmCFBold bytes 5-7, so the
// expected position is 5.
TEST(SprmWalk, FindSkipsTheIstdAndIgnoresATrailingByte) {
    // An istd whose bytes look like sprmCFBold, then sprmPJc80, then a stray byte.
    Bytes g = Cat({{0x35, 0x08}, G({{0x2403, {1}}, {0x0835, {1}}}), {0x35}});
    uint16_t pos = 0, len = 0;
    ASSERT_EQ(FindSprm(0x0835, g.data(), uint16_t(g.size()), true, &pos, &len), 0u);
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(len, 1u);
    // Read from byte 0, the nine bytes split into the codes 0x0835, 0x0124 and 0x0108, each with
    // one operand byte. The walk ends exactly at the end of the buffer, so it succeeds without
    // ever meeting 0x2403. A wrong istd flag therefore gives a wrong answer, not an error.
    ASSERT_EQ(FindSprm(0x2403, g.data(), uint16_t(g.size()), false, &pos, &len), 0u);
    EXPECT_EQ(pos, kSprmNotFound); // from byte 0 the istd was read as a code and the walk differs
    // A sprm that is absent is no failure: the call returns 0, and the result is told by the
    // position and a length of 0.
    ASSERT_EQ(FindSprm(0x4A43, g.data(), uint16_t(g.size()), true, &pos, &len), 0u);
    EXPECT_EQ(pos, kSprmNotFound);
    EXPECT_EQ(len, 0u);
}

// Damage must be reported by every operation that walks a grpprl, whichever input it is in, and a
// failed edit must leave the length and the bytes as they were.
TEST(SprmWalk, DamagedGrpprlsGiveTheMalformedCode) {
    const Bytes damaged[] = {
        G({{0x0835, {1}}, {0xCA71, {10, 0}}}),        // count runs past the end
        G({{0x0835, {1}}, {0x6A03, {1}}}),            // fixed operand cut short
        G({{0xD608, Cat({W(200), {1, 0, 0, 0, 0}})}}) // cb beyond the grpprl
    };
    for (const Bytes& g : damaged) {
        Bytes b = g;
        uint16_t n = uint16_t(b.size()), pos = 0;
        // None of the damaged grpprls holds 0x4A43, so the search cannot stop early and has to
        // reach the broken sprm. The length output is optional here and passed as null.
        EXPECT_EQ(FindSprm(0x4A43, b.data(), n, false, &pos, nullptr), kErrSprmMalformed);
        EXPECT_EQ(RemoveSprm(0x4A43, b.data(), &n, false, true), kErrSprmMalformed);
        EXPECT_EQ(n, g.size());
        uint8_t out[64];
        uint16_t outLen = 0;
        // The damaged grpprl is the base in this call and the added one in the next. The array
        // behind the initializer list lives until the end of the full expression, so the pointer
        // to it is valid for the whole call.
        EXPECT_EQ(MergeGrpprl(g.data(), uint16_t(g.size()), nullptr, 0, out, &outLen, 64,
                              std::initializer_list<uint16_t>{0x0835}.begin(), 1),
                  kErrSprmMalformed);
        EXPECT_EQ(
            MergeGrpprl(nullptr, 0, g.data(), uint16_t(g.size()), out, &outLen, 64, nullptr, 0),
            kErrSprmMalformed);
        EXPECT_EQ(b, g);
    }
}

// Removal closes the gap in place and lowers the length: the 13 bytes become 10 when only the
// first bold sprm goes and 7 when both go. The neighbouring code 0x0836 has to stay, as codes are
// compared whole.
TEST(SprmEdit, RemoveFirstOrAll) {
    const Bytes g = G({{0x0835, {1}}, {0x4A43, W(24)}, {0x0835, {0}}, {0x0836, {1}}});
    struct Case {
        bool all;
        Bytes expected;
    };
    const Case cases[] = {
        {false, G({{0x4A43, W(24)}, {0x0835, {0}}, {0x0836, {1}}})},
        {true, G({{0x4A43, W(24)}, {0x0836, {1}}})},
    };
    for (const Case& c : cases) {
        Bytes b = g;
        uint16_t n = uint16_t(b.size());
        ASSERT_EQ(RemoveSprm(0x0835, b.data(), &n, false, c.all), 0u);
        b.resize(n);
        EXPECT_EQ(Hex(b), Hex(c.expected)) << c.all;
    }
}

// The base is 10 bytes long: 2 of istd, 5 for the first sprm and 3 for the second. Growing the
// first operand from 3 to 5 bytes needs 12, and appending a four-byte sprm needs 14, so capacities
// of 11 and 13 each fall one byte short. On kErrNoRoom both length and contents must stay those of
// the base.
TEST(SprmEdit, ReplaceGrowsShrinksOrAppendsWithinCapacity) {
    const Bytes base = Cat({W(7), G({{0xCA71, {2, 9, 9}}, {0x0835, {1}}})}); // istd first
    struct Case {
        const char* what;
        uint16_t code;
        Bytes operand;
        uint16_t capacity;
        ResultCode rc;
        Bytes expected;
    };
    const Case cases[] = {
        {"grow in place",
         0xCA71,
         {4, 1, 2, 3, 4},
         64,
         0,
         Cat({W(7), G({{0xCA71, {4, 1, 2, 3, 4}}, {0x0835, {1}}})})},
        {"shrink in place", 0xCA71, {0}, 64, 0, Cat({W(7), G({{0xCA71, {0}}, {0x0835, {1}}})})},
        {"append", 0x4A43, W(40), 64, 0,
         Cat({W(7), G({{0xCA71, {2, 9, 9}}, {0x0835, {1}}, {0x4A43, W(40)}})})},
        {"append exactly fills", 0x4A43, W(40), uint16_t(base.size() + 4), 0,
         Cat({W(7), G({{0xCA71, {2, 9, 9}}, {0x0835, {1}}, {0x4A43, W(40)}})})},
        {"append one byte short", 0x4A43, W(40), uint16_t(base.size() + 3), kErrNoRoom, base},
        {"grow one byte short",
         0xCA71,
         {4, 1, 2, 3, 4},
         uint16_t(base.size() + 1),
         kErrNoRoom,
         base},
    };
    for (const Case& c : cases) {
        Bytes b = base;
        // The buffer really has 64 bytes whatever capacity is passed, so a write past the stated
        // capacity lands in the 0xEE filler, where the loop below finds it.
        b.resize(64, 0xEE);
        uint16_t n = uint16_t(base.size());
        EXPECT_EQ(ReplaceSprm(c.code, c.operand.data(), uint16_t(c.operand.size()), b.data(), &n,
                              c.capacity, true),
                  c.rc)
            << c.what;
        EXPECT_EQ(Hex(b.data(), n), Hex(c.expected)) << c.what;
        // Nothing was written past the capacity.
        for (size_t i = c.capacity; i < b.size(); ++i)
            ASSERT_EQ(b[i], 0xEE) << c.what << " byte " << i;
    }
}

// The result is the base, less the sprms on the remove list and those that are also in the added
// grpprl, followed by the added grpprl. A huge reference counts only if it would survive into that
// result. The last two rows mark the capacity limit: 4 + 3 bytes fit in 7 but not in 6.
TEST(SprmEdit, MergeRules) {
    const Bytes bold1 = G({{0x0835, {1}}});
    struct Case {
        const char* what;
        Bytes base, added;
        std::vector<uint16_t> remove;
        uint16_t capacity;
        ResultCode rc;
        Bytes expected;
    };
    const Case cases[] = {
        {"added sprm twice in base: both go, added at the end",
         G({{0x0835, {0}}, {0x4A43, W(20)}, {0x0835, {0x81}}}),
         bold1,
         {},
         64,
         0,
         G({{0x4A43, W(20)}, {0x0835, {1}}})},
        {"remove list drops every occurrence",
         G({{0x2A0C, {3}}, {0x4A43, W(20)}, {0x2A0C, {4}}}),
         bold1,
         {0x2A0C},
         64,
         0,
         G({{0x4A43, W(20)}, {0x0835, {1}}})},
        {"trailing fragment of the base is cut",
         Cat({G({{0x4A43, W(20)}}), {0x77}}),
         bold1,
         {},
         64,
         0,
         G({{0x4A43, W(20)}, {0x0835, {1}}})},
        {"huge reference that stays fails",
         G({{0x6646, D(0x100)}}),
         bold1,
         {},
         64,
         kErrGrpprlHugePapxInMerge,
         {}},
        {"huge reference that is removed is fine",
         G({{0x6646, D(0x100)}}),
         bold1,
         {0x6646},
         64,
         0,
         bold1},
        {"too small for the result", G({{0x4A43, W(20)}}), bold1, {}, 6, kErrNoRoom, {}},
        {"exactly fits",
         G({{0x4A43, W(20)}}),
         bold1,
         {},
         7,
         0,
         G({{0x4A43, W(20)}, {0x0835, {1}}})},
    };
    for (const Case& c : cases) {
        uint8_t out[64];
        std::memset(out, 0xEE, sizeof out);
        uint16_t n = 0xBEEF;
        EXPECT_EQ(MergeGrpprl(c.base.data(), uint16_t(c.base.size()), c.added.data(),
                              uint16_t(c.added.size()), out, &n, c.capacity, c.remove.data(),
                              uint16_t(c.remove.size())),
                  c.rc)
            << c.what;
        // After a failure the output and its length have no promised contents, so they are
        // compared only on success. The bytes beyond the capacity must stay untouched in both
        // cases.
        if (c.rc == 0) {
            EXPECT_EQ(Hex(out, n), Hex(c.expected)) << c.what;
        }
        for (size_t i = c.capacity; i < sizeof out; ++i)
            ASSERT_EQ(out[i], 0xEE) << c.what;
    }
}

// The paragraph search starts after the two-byte istd. With a style sprm it gives that sprm's
// position, 2 + 3 = 5; without one it gives 2, where the sprms begin, and still returns 0.
TEST(SprmRead, StyleSearches) {
    uint16_t pos = 0;
    const Bytes withStyle = Cat({W(3), G({{0x2403, {1}}, {0x4600, W(5)}})});
    ASSERT_EQ(FindParaStyleSprm(withStyle.data(), uint16_t(withStyle.size()), &pos), 0u);
    EXPECT_EQ(pos, 5u);
    const Bytes noStyle = Cat({W(3), G({{0x2403, {1}}})});
    ASSERT_EQ(FindParaStyleSprm(noStyle.data(), uint16_t(noStyle.size()), &pos), 0u);
    EXPECT_EQ(pos, 2u);

    // The character search also compares the operand. Style 12 is found at 4 + 3 = 7, past the
    // sprm that names style 11. Style 13 is named nowhere, which gives position 0 and a success
    // code.
    const Bytes chars = G({{0x4A30, W(11)}, {0x0835, {1}}, {0x4A30, W(12)}});
    ASSERT_EQ(FindCharStyleSprm(chars.data(), uint16_t(chars.size()), 12, &pos), 0u);
    EXPECT_EQ(pos, 7u); // the second sprmCIstd, behind the first match attempt
    ASSERT_EQ(FindCharStyleSprm(chars.data(), uint16_t(chars.size()), 13, &pos), 0u);
    EXPECT_EQ(pos, 0u);
}

// An ilfo outside the provider's range clears the level too, so 6 against a count of 5 gives 0 and
// 0. When there is no ilfo sprm at all, the level that was read is kept: the last row gives 0 and
// 2.
TEST(SprmRead, AutoList) {
    FakeSprmProvider provider(16, 5);
    struct Case {
        Bytes g;
        uint16_t ilfo;
        uint8_t ilvl;
    };
    const Case cases[] = {
        {G({{0x460B, W(3)}, {0x260A, {2}}}), 3, 2},
        {G({{0x460B, W(3)}, {0x260A, {2}}, {0x460B, W(4)}, {0x260A, {1}}}), 4, 1}, // last wins
        {G({{0x460B, W(2047)}, {0x260A, {2}}}), 0, 0},
        {G({{0x460B, W(6)}, {0x260A, {2}}}), 0, 0}, // above the override count
        {G({{0x260A, {2}}}), 0, 2},
    };
    for (const Case& c : cases) {
        uint16_t ilfo = 99;
        uint8_t ilvl = 99;
        ASSERT_EQ(GetAutoListSprm(&provider, c.g.data(), uint16_t(c.g.size()), &ilfo, &ilvl), 0u);
        EXPECT_EQ(ilfo, c.ilfo) << Hex(c.g);
        EXPECT_EQ(ilvl, c.ilvl) << Hex(c.g);
    }
}

// An author is reported only if the matching mark sprm is set, 0x0801 for inserts and 0x0800 for
// deletes. Byte 2 of the property operand is counted with the count byte as byte 0, so {6, 1, 5,
// 0, ...} gives author 5.
TEST(SprmRead, RevisionScan) {
    struct Case {
        const char* what;
        Bytes g;
        uint32_t ins, del, prop, insDate, delDate;
    };
    const uint32_t none = kNoRevisionAuthor;
    const Case cases[] = {
        {"insert author without the insert mark", G({{0x4804, W(3)}}), none, none, none, 0, 0},
        {"marked insert", G({{0x0801, {1}}, {0x4804, W(3)}, {0x6805, D(0x1234)}}), 3, none, none,
         0x1234, 0},
        {"marked delete, last author wins",
         G({{0x4863, W(1)}, {0x0800, {1}}, {0x4863, W(2)}, {0x6864, D(9)}}), none, 2, none, 0, 9},
        {"property author at operand byte 2", G({{0xCA57, {6, 1, 5, 0, 0, 0, 0}}}), none, none, 5,
         0, 0},
    };
    for (const Case& c : cases) {
        // Starting at 1 shows that the scan writes all five outputs, including a 0 for a date that
        // is absent.
        uint32_t ins = 1, del = 1, prop = 1, insDate = 1, delDate = 1;
        ASSERT_EQ(ScanChpxGrpprlForRevisions(c.g.data(), uint16_t(c.g.size()), &ins, &del, &prop,
                                             &insDate, &delDate),
                  0u)
            << c.what;
        EXPECT_EQ(ins, c.ins) << c.what;
        EXPECT_EQ(del, c.del) << c.what;
        EXPECT_EQ(prop, c.prop) << c.what;
        EXPECT_EQ(insDate, c.insDate) << c.what;
        EXPECT_EQ(delDate, c.delDate) << c.what;
    }
}

// Whether 0x0802 and 0x0855 are kept depends on 0x6A03, which may come after them as in the second
// row, so the decision needs the whole grpprl. After the wall the usual selection applies again:
// 0x4A43 is dropped and 0x0800 kept.
TEST(SprmRead, PictureAndRevisionExtraction) {
    struct Case {
        const char* what;
        Bytes g, expected;
    };
    const Case cases[] = {
        {"picture sprms only with a picture location",
         G({{0x0835, {1}}, {0x0802, {1}}, {0x0801, {1}}, {0x0855, {1}}}), G({{0x0801, {1}}})},
        {"with the picture location",
         G({{0x0835, {1}}, {0x0802, {1}}, {0x0855, {1}}, {0x6A03, D(0x40)}}),
         G({{0x0802, {1}}, {0x0855, {1}}, {0x6A03, D(0x40)}})},
        {"a wall keeps everything before it",
         G({{0x0835, {1}}, {0x2A83, {0}}, {0x4A43, W(20)}, {0x0800, {1}}}),
         G({{0x0835, {1}}, {0x2A83, {0}}, {0x0800, {1}}})},
    };
    for (const Case& c : cases) {
        uint8_t out[64];
        uint16_t n = 0;
        ASSERT_EQ(
            ExtractPicAndTrackChangesSprms(c.g.data(), uint16_t(c.g.size()), out, &n, sizeof out),
            0u)
            << c.what;
        EXPECT_EQ(Hex(out, n), Hex(c.expected)) << c.what;
    }
    // Too small an output fails instead of writing past it.
    const Bytes g = G({{0x0801, {1}}, {0x4804, W(3)}});
    // The two sprms need 3 + 4 = 7 bytes. With a capacity of 4 the first would fit and the second
    // would not, and the spare half of the array shows any write beyond the limit.
    uint8_t small[8];
    std::memset(small, 0xEE, sizeof small);
    uint16_t n = 0;
    EXPECT_EQ(ExtractPicAndTrackChangesSprms(g.data(), uint16_t(g.size()), small, &n, 4),
              kErrNoRoom);
    for (size_t i = 4; i < sizeof small; ++i)
        EXPECT_EQ(small[i], 0xEE);
}

// With the flag false, the table sprms are copied as they are and the others, such as 0x2403, left
// out. With it true the result describes one nesting level further out: the depth in 0x6649 drops
// from 3 to 2 and 0x244B is omitted.
TEST(SprmRead, TableMembershipExtraction) {
    const Bytes g = G({{0x2403, {1}}, {0x2416, {1}}, {0x6649, D(3)}, {0x244B, {1}}});
    uint8_t out[64];
    uint16_t n = 0;
    ASSERT_EQ(ExtractTableSprms(g.data(), uint16_t(g.size()), false, out, &n, sizeof out), 0u);
    EXPECT_EQ(Hex(out, n), Hex(G({{0x2416, {1}}, {0x6649, D(3)}, {0x244B, {1}}})));
    ASSERT_EQ(ExtractTableSprms(g.data(), uint16_t(g.size()), true, out, &n, sizeof out), 0u);
    EXPECT_EQ(Hex(out, n), Hex(G({{0x2416, {1}}, {0x6649, D(2)}})));
    const Bytes outer = G({{0x2416, {1}}, {0x6649, D(1)}});
    ASSERT_EQ(ExtractTableSprms(outer.data(), uint16_t(outer.size()), true, out, &n, sizeof out),
              0u);
    EXPECT_EQ(Hex(out, n), Hex(outer)); // depth 1 stays 1
}

// An added sprm replaces the one with the same code, so size 20 becomes 28, and new ones go to the
// end. 0x2A32 and 0xCA47 are skipped even though they share sgc 2 with the sprms that are merged.
TEST(SprmFastSave, CharacterMergeSkipsProtectedSprms) {
    const Bytes base = G({{0x0835, {1}}, {0x4A43, W(20)}});
    const Bytes added = G({{0x4A43, W(28)}, {0x2A32, {0}}, {0x0836, {1}}, {0xCA47, {0}}});
    uint8_t out[64];
    uint16_t n = 0;
    ASSERT_EQ(MergeFastSaveChpx(uint16_t(base.size()), base.data(), uint16_t(added.size()),
                                added.data(), &n, out, sizeof out),
              0u);
    EXPECT_EQ(Hex(out, n), Hex(G({{0x0835, {1}}, {0x4A43, W(28)}, {0x0836, {1}}})));
    // The second argument is the sgc of the code: 0xD608 has 5, 0xB01F has 4, 0xCE01 has 3 and
    // 0x0835 has 2.
    EXPECT_TRUE(IsProtectedFastSaveSprm(0xD608, 5));
    EXPECT_FALSE(IsProtectedFastSaveSprm(0xB01F, 4));
    EXPECT_TRUE(IsProtectedFastSaveSprm(0xCE01, 3));
    EXPECT_FALSE(IsProtectedFastSaveSprm(0x0835, 2));
}

// A table edit is not copied to the output. It is applied to the 0xD608 operand already in the
// base, which keeps its place and its length, while an ordinary sprm is appended.
TEST(SprmFastSave, ParagraphMergeAppliesTableEditsAndKeepsTheIstd) {
    // A two-column row: boundaries 0, 1000, 2000, two TC80s.
    const Bytes def = Cat({W(2 * 2 + 4 + 40), {2}, W(0), W(1000), W(2000), Bytes(40, 0)});
    const Bytes base = Cat({W(9), G({{0x2416, {1}}, {0xD608, def}})});
    // Merge cells 0-1, set justification, and a protected paragraph sprm that is dropped.
    const Bytes added = G({{0x5624, {0, 2}}, {0x2403, {2}}, {0x2602, {1}}});
    // The operand {0, 2} of 0x5624 names the first cell and the one after the last, so it covers
    // cells 0 and 1.
    uint8_t out[128];
    uint16_t n = 0;
    ASSERT_EQ(MergeFastSavePapx(uint16_t(base.size()), base.data(), uint16_t(added.size()),
                                added.data(), &n, out, sizeof out),
              0u);
    // In the operand, cb takes bytes 0-1, the column count byte 2 and the three boundaries bytes
    // 3-8. The first descriptor therefore starts at 9 and the second, 20 bytes on, at 29.
    Bytes merged = def;
    merged[9] = 0x01;  // fFirstMerged
    merged[29] = 0x02; // fMerged
    EXPECT_EQ(Hex(out, n), Hex(Cat({W(9), G({{0x2416, {1}}, {0xD608, merged}, {0x2403, {2}}})})));
}

} // namespace

} // namespace test_sprm
