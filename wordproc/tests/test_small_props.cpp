// Resolving formatting: sprms applied to the reduced property records, grpprls computed from
// format records and applied back, the conversions to what views see, tab stops and colours.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "core/byte-order.h"
#include "sprm-fixture.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sprm-table.h"
#include "wordproc/store/sprm.h"

namespace test_small_props {

using namespace sprmtest;

namespace {

/// istds below `count` are styles, with index = istd.
class FakeStyles : public IStyleInfoProvider {
public:
    // istds from 0 to `count` - 1 resolve; an istd equal to `count` is already outside, so a test
    // that stores style 21 needs more than the default 16.
    explicit FakeStyles(unsigned count = 16) : m_count(count) {}
    bool GetStyleIndexFromIstd(unsigned istd, unsigned* index) override {
        // On failure `*index` is left as it was, so a caller has to test the result before using
        // it.
        if (istd >= m_count)
            return false;
        *index = istd;
        return true;
    }
    unsigned GetIstdFromStyleIndex(unsigned index) override { return index; }

private:
    unsigned m_count;
};

// Runs a grpprl against whichever records a test supplies. A null record means its kind of sprm
// has no target and is stepped over. The length is narrowed to 16 bits, so a grpprl built here has
// to stay below 65536 bytes.
ResultCode Apply(ISprmInfoProvider* p, const Bytes& g, wdSmallPAP* pap, wdSmallCHP* chp = nullptr,
                 wdSmallTAP* tap = nullptr, wdSmallSEP* sep = nullptr) {
    return ApplyGrpprl(p, g.data(), uint16_t(g.size()), pap, chp, tap, sep);
}

// A toggle operand is either absolute or relative to the bit already in the record: 0 clears and 1
// sets, while 0x80 keeps the present value and 0x81 inverts it. The 0x7F row shows that another
// nonzero operand below 0x80 counts as set.
TEST(ApplySprm, ToggleOperands) {
    struct Case {
        bool before;
        uint8_t operand;
        bool after;
    };
    const Case cases[] = {{false, 0, false},  {true, 0, false},     {false, 1, true},
                          {true, 1, true},    {true, 0x81, false},  {false, 0x81, true},
                          {true, 0x80, true}, {false, 0x80, false}, {true, 0x7F, true}};
    FakeSprmProvider provider;
    for (uint16_t code : {Sprm::kCFBold, Sprm::kCFItalic, Sprm::kCFStrike, Sprm::kCFCaps}) {
        for (const Case& c : cases) {
            wdSmallCHP chp;
            // The last arm serves kCFCaps, the only code in the list not named before it. A code
            // added to the loop needs its own arm, or it would be checked against the caps bit.
            uint16_t bit = code == Sprm::kCFBold     ? ChpFlags::kBold
                           : code == Sprm::kCFItalic ? ChpFlags::kItalic
                           : code == Sprm::kCFStrike ? ChpFlags::kStrike
                                                     : ChpFlags::kCaps;
            // Outline is set in both starting states, so an implementation that assigns the whole
            // flags word instead of changing one bit fails even where the tested bit comes out
            // right.
            chp.flags = c.before ? uint16_t(bit | ChpFlags::kOutline) : ChpFlags::kOutline;
            ASSERT_EQ(Apply(&provider, G({{code, {c.operand}}}), nullptr, &chp), 0u);
            EXPECT_EQ((chp.flags & bit) != 0, c.after) << std::hex << code << " " << +c.operand;
            EXPECT_TRUE(chp.flags & ChpFlags::kOutline); // other bits untouched
        }
    }
    // Double strike lives in flags2 and follows the same rule.
    wdSmallCHP chp;
    // The bit starts set and 0x81 inverts it, so the whole word has to come out as 0.
    chp.flags2 = ChpFlags::kDStrike;
    ASSERT_EQ(Apply(&provider, G({{Sprm::kCFDStrike, {0x81}}}), nullptr, &chp), 0u);
    EXPECT_EQ(chp.flags2, 0);
}

TEST(ApplySprm, ParagraphSprms) {
    // The two limits give the boundary cases below: with 16 styles, istd 15 is kept and 16 falls
    // back; with 5 overrides, an ilfo of 6 is ignored.
    FakeSprmProvider provider(/*styles*/ 16, /*overrides*/ 5);
    struct Case {
        const char* what;
        Bytes g;
        std::function<bool(const wdSmallPAP&)> check;
    };
    // Sprms act in order on the record as it stands. The permute covers istds 2 to 4, so an istd
    // of 3 takes entry 3 - 2 = 1, which is 8. With the permute first, the later istd 3 is left
    // alone. The nest case gives 300 - 500 = -200, which is raised to 0. The before-spacing of
    // 40000 would turn negative if it were read as a signed 16-bit value.
    const Case cases[] = {
        {"istd", G({{0x4600, W(15)}}), [](auto& p) { return p.istd == 15; }},
        {"istd at the style count becomes 0", G({{0x4600, W(16)}}),
         [](auto& p) { return p.istd == 0; }},
        {"both justifications", G({{0x2403, {2}}, {0x2461, {3}}}),
         [](auto& p) { return p.jc == 3; }},
        {"ilvl 9 ignored", G({{0x260A, {4}}, {0x260A, {9}}}), [](auto& p) { return p.ilvl == 4; }},
        {"ilfo 2047 ignored", G({{0x460B, W(2)}, {0x460B, W(2047)}}),
         [](auto& p) { return p.ilfo == 2; }},
        {"ilfo above the override count ignored", G({{0x460B, W(6)}}),
         [](auto& p) { return p.ilfo == 0; }},
        {"indents signed", G({{0x845E, W(uint16_t(-360))}, {0x845D, W(720)}, {0x8460, W(100)}}),
         [](auto& p) { return p.dxaLeft == -360 && p.dxaRight == 720 && p.dxaLeft1 == 100; }},
        {"nest adds, and stops at 0", G({{0x845E, W(300)}, {0x4610, W(uint16_t(-500))}}),
         [](auto& p) { return p.dxaLeft == 0; }},
        {"nest adds", G({{0x845E, W(300)}, {0x4610, W(200)}}),
         [](auto& p) { return p.dxaLeft == 500; }},
        {"line spacing", G({{0x6412, Cat({W(uint16_t(-300)), W(0)})}}),
         [](auto& p) { return p.dyaLine == -300 && p.fMultLinespace == 0; }},
        {"spacing unsigned", G({{0xA413, W(40000)}, {0xA414, W(12)}}),
         [](auto& p) { return p.dyaBefore == 40000u && p.dyaAfter == 12u; }},
        {"in table sets depth 1", G({{0x2416, {1}}}),
         [](auto& p) { return p.fInTable == 1 && p.itap == 1; }},
        {"depth kept", G({{0x6649, D(3)}, {0x2416, {1}}}), [](auto& p) { return p.itap == 3; }},
        {"permute", G({{0xC601, Cat({{10, 0, 0}, W(2), W(4), W(7), W(8)})}, {0x4600, W(3)}}),
         [](auto& p) { return p.istd == 3; }},
        {"istd then permute",
         G({{0x4600, W(3)}, {0xC601, Cat({{10, 0, 0}, W(2), W(4), W(7), W(8)})}}),
         [](auto& p) { return p.istd == 8; }},
        {"skipped: borders and frames", G({{0x6424, D(0xFFFFFFFF)}, {0xC615, {1, 0}}}),
         [](auto& p) { return p.dxaLeft == 0 && p.itbdMac == 0; }},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps one case's values from satisfying the next one's
        // check.
        wdSmallPAP pap;
        ASSERT_EQ(Apply(&provider, c.g, &pap), 0u) << c.what;
        EXPECT_TRUE(c.check(pap)) << c.what;
    }
}

TEST(ApplySprm, CharacterSprms) {
    FakeSprmProvider provider(16);
    struct Case {
        const char* what;
        Bytes g;
        std::function<bool(const wdSmallCHP&)> check;
    };
    // issIco packs two values: the iss in the low byte and the ico in the five bits from bit 8, so
    // iss 2 with ico 5 is 0x0502. An ico also zeroes cv, so the later of the two colour sprms
    // decides. A highlight is stored as 0x20 plus its index, so 7 gives 0x27, and index 0 clears
    // the field. The shd with count 9 is still consumed by its own length, which is why the size
    // after it applies.
    const Case cases[] = {
        {"istd at the style count becomes 10", G({{0x4A30, W(16)}}),
         [](auto& c) { return c.istd == 10; }},
        {"ico after cv takes the ico", G({{0x6870, {0x12, 0x34, 0x56, 0}}, {0x2A42, {6}}}),
         [](auto& c) { return c.cv == 0 && ((c.issIco >> 8) & 0x1F) == 6; }},
        {"cv swaps the byte order", G({{0x6870, {0x12, 0x34, 0x56, 0}}}),
         [](auto& c) { return c.cv == 0x123456u; }},
        {"shd with count 10", G({{0xCA71, {10, 1, 2, 3, 0, 4, 5, 6, 0, 9, 0}}}),
         [](auto& c) { return c.cvFore == 0x010203u && c.cvBack == 0x040506u && c.ipat == 9; }},
        {"shd with another count is skipped whole",
         G({{0xCA71, {9, 1, 2, 3, 0, 4, 5, 6, 0, 9}}, {0x4A43, W(30)}}),
         [](auto& c) { return c.cvFore == 0 && c.ipat == 0 && c.hps == 30; }},
        {"highlight", G({{0x2A0C, {7}}}), [](auto& c) { return c.highlight == 0x27; }},
        {"highlight 0 is none", G({{0x2A0C, {7}}, {0x2A0C, {0}}}),
         [](auto& c) { return c.highlight == 0; }},
        {"iss keeps the ico", G({{0x2A42, {5}}, {0x2A48, {2}}}),
         [](auto& c) { return c.issIco == 0x0502; }},
        {"default clears the ico, not the iss",
         G({{0x2A48, {1}}, {0x2A42, {5}}, {0x2A3E, {1}}, {0x0835, {1}}, {0x2A32, {0}}}),
         [](auto& c) { return c.issIco == 1 && c.kul == 0 && !(c.flags & ChpFlags::kBold); }},
        {"0xEA3F takes a nonzero low byte",
         G({{0x4A43, W(30)}, {0xEA3F, {0, 9, 9}}, {0xEA3F, {44, 0, 0}}}),
         [](auto& c) { return c.hps == 44; }},
        {"picture location sets fSpec", G({{0x6A03, D(0x80)}}),
         [](auto& c) { return c.fcPic == 0x80u && (c.flags & ChpFlags::kSpec); }},
        {"field vanish whatever the operand", G({{0x0802, {0}}}),
         [](auto& c) { return (c.flags & ChpFlags::kFldVanish) != 0; }},
        {"fonts", G({{0x4A4F, W(3)}, {0x4A50, W(4)}, {0x4A51, W(5)}}),
         [](auto& c) { return c.ftcAscii == 3 && c.ftcFE == 4 && c.ftcOther == 5; }},
        {"insert marks are not applied", G({{0x0801, {1}}, {0x4804, W(1)}}),
         [](auto& c) { return c.flags == 0; }},
    };
    for (const Case& c : cases) {
        wdSmallCHP chp;
        ASSERT_EQ(Apply(&provider, c.g, nullptr, &chp), 0u) << c.what;
        EXPECT_TRUE(c.check(chp)) << c.what;
    }
}

// Builds a table definition operand: a 16-bit cb, the column count, the column edges, then 20-byte
// descriptors. cb is one more than the number of bytes after it: TDef(3, 3) has cb 6 + 4 + 60 = 70
// and is 71 bytes long. `descriptors` may be smaller than `itcMac`.
Bytes TDef(unsigned itcMac, unsigned descriptors) {
    Bytes op = Cat({W(uint16_t(2 * itcMac + 4 + 20 * descriptors)), {uint8_t(itcMac)}});
    // The bound is inclusive because n columns have n + 1 edges: three columns give 0, 1000, 2000
    // and 3000.
    for (unsigned i = 0; i <= itcMac; ++i) {
        Bytes w = W(uint16_t(1000 * i));
        op.insert(op.end(), w.begin(), w.end());
    }
    for (unsigned i = 0; i < descriptors; ++i) {
        Bytes tc(20, 0);
        // The first byte numbers the descriptor from 1, so a test can tell which one landed in
        // which cell. The rest stay zero.
        tc[0] = uint8_t(i + 1);
        op.insert(op.end(), tc.begin(), tc.end());
    }
    return op;
}

TEST(ApplySprm, TableAndSectionSprms) {
    FakeSprmProvider provider;
    wdSmallTAP tap;
    // The row height follows the long variable operand, so it is reached only if the definition's
    // length was worked out correctly. Its negative value also shows that the field is signed.
    ASSERT_EQ(Apply(&provider, G({{0xD608, TDef(3, 3)}, {0x9407, W(uint16_t(-400))}}), nullptr,
                    nullptr, &tap),
              0u);
    EXPECT_EQ(tap.itcMac, 3);
    // Index 3 is the right edge of the last of three columns, so the extra edge was read too.
    EXPECT_EQ(tap.rgdxaCenter[3], 3000);
    EXPECT_EQ(tap.rgtc[2][0], 3);
    EXPECT_EQ(tap.dyaRowHeight, -400);

    // 65 columns: refused, the TAP keeps its cells, and the walk stops there.
    wdSmallTAP before = tap;
    // The operand is complete, with cb 2 * 65 + 4 = 134, so the refusal comes from the column
    // count and not from a short operand. The justification of 2 behind it must not reach the TAP.
    EXPECT_EQ(Apply(&provider, G({{0xD608, TDef(65, 0)}, {0x5400, W(2)}}), nullptr, nullptr, &tap),
              kErrTableTooManyColumns);
    EXPECT_EQ(std::memcmp(&tap, &before, sizeof tap), 0);

    // A column edit is consumed without touching the cells; the justification after it applies.
    ASSERT_EQ(
        Apply(&provider, G({{0x7621, {0, 1, 0x10, 0}}, {0x5400, W(1)}}), nullptr, nullptr, &tap),
        0u);
    EXPECT_EQ(tap.jc, 1);
    EXPECT_EQ(tap.itcMac, 3);

    // cb claims more descriptors than the operand holds: only the whole ones are read.
    Bytes lying = TDef(2, 1);
    // The new cb is 4 + 4 + 100 = 108, which stands for an operand of 109 bytes. TDef(2, 1)
    // supplied 29, so the walk would run past the end of the grpprl and reports it as malformed.
    put_le16(uint16_t(2 * 2 + 4 + 20 * 5), lying.data());
    lying.resize(lying.size()); // the operand length follows cb, so the grpprl is cut short
    EXPECT_EQ(Apply(&provider, G({{0xD608, lying}}), nullptr, nullptr, &tap), kErrSprmMalformed);

    wdSmallSEP sep;
    // Section sprms have a record of their own, and the other three can be null while it is
    // filled.
    ASSERT_EQ(Apply(&provider, G({{0xB01F, W(11906)}, {0xB020, W(16838)}, {0xB021, W(1)}}), nullptr,
                    nullptr, nullptr, &sep),
              0u);
    EXPECT_EQ(sep.xaPage, 11906);
    EXPECT_EQ(sep.yaPage, 16838);
}

TEST(ApplySprm, MissingRecordsSkipTheirSprmsWhole) {
    FakeSprmProvider provider;
    // Only a PAP is supplied, so the first three sprms have no record to change. Their lengths
    // must still be computed, or the walk would take operand bytes for the next sprm code.
    wdSmallPAP pap;
    // Character, table and section sprms with variable operands, then a paragraph sprm.
    ASSERT_EQ(Apply(&provider,
                    G({{0xCA71, {10, 1, 2, 3, 0, 4, 5, 6, 0, 9, 0}},
                       {0xD608, TDef(2, 2)},
                       {0xB01F, W(1)},
                       {0x2403, {1}}}),
                    &pap),
              0u);
    // Reaching this value shows that each skipped operand was measured exactly.
    EXPECT_EQ(pap.jc, 1);
}

TEST(ApplySprm, DamagedOperandsGiveTheMalformedCode) {
    FakeSprmProvider provider;
    // Each grpprl breaks a different length rule. The size sprm lacks its two-byte operand. The
    // permute covers 2 to 40 but carries no entries. The first tab sprm claims 3 bytes where 2
    // follow, and the second claims 9 added tabs with no bytes left for them.
    const Bytes damaged[] = {
        G({{0x2403, {1}}, {0x4A43, {}}}),                             // cut inside the operand
        G({{0xC601, Cat({{6, 0, 0}, W(2), W(40)})}, {0x4600, W(3)}}), // permute index past entries
        G({{0xC60D, {3, 1, 0}}}),                                     // tab counts past the operand
        G({{0xC60D, {2, 0, 9}}}),                                     // cAdd past the operand
    };
    for (const Bytes& g : damaged) {
        wdSmallPAP pap;
        // This puts the istd inside the permute's range of 2 to 40, so entry 3 - 2 = 1 is needed
        // and found to be absent.
        pap.istd = 3;
        wdSmallCHP chp;
        EXPECT_EQ(Apply(&provider, g, &pap, &chp), kErrSprmMalformed) << Hex(g);
    }
}

TEST(ApplySprm, HugePapxReadsTheDataStreamOnceAndNeverRecurses) {
    FakeSprmProvider provider;
    // At 0: a grpprl with sprmPJc80 2 and a reference to itself; at 12: sprmPJc80 3.
    const Bytes first = G({{0x2403, {2}}, {0x6646, D(0)}});
    // The first block takes 2 + 9 = 11 bytes, so one zero byte pads it to offset 12. The second
    // block is a count of 3 and its 3 bytes, which makes 17 bytes in all.
    const Bytes data = Cat({W(uint16_t(first.size())), first, Bytes(12 - 2 - first.size(), 0), W(3),
                            G({{0x2403, {3}}})});
    provider.SetData(data);
    wdSmallPAP pap;
    wdSmallCHP chp;
    // The block at 0 refers to itself. Following that inner reference would never end, so success
    // here with its justification applied shows that the nested one is passed over.
    ASSERT_EQ(Apply(&provider, G({{0x6646, D(0)}}), &pap, &chp), 0u);
    EXPECT_EQ(pap.jc, 2);
    ASSERT_EQ(Apply(&provider, G({{0x6646, D(12)}}), &pap, &chp), 0u);
    EXPECT_EQ(pap.jc, 3);
    // Only a TAP: the reference is still followed.
    wdSmallTAP tap;
    // The paragraph sprm in the block has no record to change, so following the reference succeeds
    // without an effect.
    EXPECT_EQ(Apply(&provider, G({{0x6646, D(12)}}), nullptr, nullptr, &tap), 0u);

    struct Case {
        const char* what;
        uint32_t offset;
    };
    // The first offset is 16, the last byte of 17, which leaves one byte for a two-byte count. The
    // second lies wholly outside the stream.
    const Case bad[] = {{"count past the end", uint32_t(data.size() - 1)},
                        {"offset past the end", 100000}};
    for (const Case& c : bad) {
        EXPECT_EQ(Apply(&provider, G({{0x6646, D(c.offset)}}), &pap), kErrHugePapxNoData) << c.what;
    }
    // The count can be read here but claims 50 bytes where 3 follow, so the block's end has to be
    // checked as well as its start.
    provider.SetData(Cat({W(50), G({{0x2403, {1}}})})); // count beyond the stream
    EXPECT_EQ(Apply(&provider, G({{0x6646, D(0)}}), &pap), kErrHugePapxNoData);
    FakeSprmProvider none;
    // A provider that supplies no data stream gives the same code as a bad offset.
    none.noData = true;
    EXPECT_EQ(Apply(&none, G({{0x6646, D(0)}}), &pap), kErrHugePapxNoData);
}

TEST(TabStops, SortedInsertReplaceRemoveAndTheLimit) {
    wdSmallPAP pap;
    // Inserting from the highest position down makes each new stop go to the front and shift all
    // earlier ones, which would expose a descriptor that failed to move with its position.
    for (int i = 63; i >= 0; --i)
        InsertTabStop(int16_t(100 * i + 50), int8_t(i), &pap);
    ASSERT_EQ(pap.itbdMac, 64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(pap.rgdxaTab[i], 100 * i + 50);
        EXPECT_EQ(pap.rgtbd[i], i);
    }
    const wdSmallPAP full = pap;
    // A full array drops a new position without an error, even though 7 would sort to the front.
    // The record must be unchanged, with no stop pushed off the end.
    InsertTabStop(7, 1, &pap); // a 65th
    EXPECT_EQ(std::memcmp(&pap, &full, sizeof pap), 0);
    // Replacing needs no free slot, so it works on a full array. Position 150 is at index 1.
    InsertTabStop(150, 9, &pap); // existing: only the descriptor
    EXPECT_EQ(pap.itbdMac, 64);
    EXPECT_EQ(pap.rgtbd[1], 9);

    // The odd starting value shows that FindTabStop writes the index. On a miss it gives the place
    // where the position would be inserted: 6351 gives 64, one past the last stop, and 120 gives
    // 1, between 50 and 150.
    unsigned index = 99;
    EXPECT_TRUE(FindTabStop(6350, &pap, &index));
    EXPECT_EQ(index, 63u);
    EXPECT_FALSE(FindTabStop(6351, &pap, &index));
    EXPECT_EQ(index, 64u);
    EXPECT_FALSE(FindTabStop(0, &pap, &index));
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(FindTabStop(120, &pap, &index));
    EXPECT_EQ(index, 1u);

    // Removing the first stop moves the others down, so 150 becomes index 0. Position 51 is not
    // present, and removing it changes nothing.
    RemoveTabStop(50, &pap);
    EXPECT_EQ(pap.itbdMac, 63);
    EXPECT_EQ(pap.rgdxaTab[0], 150);
    RemoveTabStop(51, &pap);
    EXPECT_EQ(pap.itbdMac, 63);

    wdSmallPAP empty;
    EXPECT_FALSE(FindTabStop(10, &empty, &index));
    EXPECT_EQ(index, 0u);

    // Through the sprm: delete 1450, add 75 and 9999.
    FakeSprmProvider provider;
    // Deletions have to come before additions. There are 63 stops, so removing one and adding two
    // gives exactly 64. With the additions first, the second would meet a full array and be
    // dropped.
    ASSERT_EQ(
        Apply(&provider, G({{0xC60D, Cat({{10, 1}, W(1450), {2}, W(75), W(9999), {3, 4}})}}), &pap),
        0u);
    EXPECT_EQ(pap.itbdMac, 64);
    EXPECT_FALSE(FindTabStop(1450, &pap, &index));
    EXPECT_TRUE(FindTabStop(75, &pap, &index));
    // The descriptors follow all the added positions in the operand, so 75 pairs with 3 and 9999
    // with 4.
    EXPECT_EQ(pap.rgtbd[index], 3);
    EXPECT_TRUE(FindTabStop(9999, &pap, &index));
    EXPECT_EQ(index, 63u);
}

TEST(Colors, NearestIndexAndTheWhiteRule) {
    struct Case {
        uint32_t rgb;
        unsigned index;
    };
    // Values are 0xRRGGBB: 0x0000FF is index 2 and 0xFF0000 is index 6. The index chosen is the
    // one with the smallest sum of channel differences, with an extra cost that keeps greys from
    // being drawn to white too easily.
    const Case cases[] = {
        {0x000000, 1},  {0x0000FF, 2},  {0xFF0000, 6},
        {0xFFFFFF, 8},  {0xF0F0F0, 8}, // every channel within 32 of white
        {0xD0D0D0, 16},                // white would cost 141 + 256
        {0xE0E0E0, 8},                 // 31 off on each channel: still white
        {0x0000F0, 2},  {0x7F7F7F, 15}, {0x010101, 1},
        {0x004040, 1}, // tie between black (128) and teal (128): the lower index
    };
    for (const Case& c : cases)
        EXPECT_EQ(RGB2WdColorIdx(c.rgb), c.index) << std::hex << c.rgb;
    // Each channel differs by 0xFF - 0xD0 = 47, and 3 * 47 = 141. The extra 256 applies only when
    // white is the second argument, so the function is not symmetric and the order of its
    // arguments matters.
    EXPECT_EQ(RGBdelta(0xD0D0D0, 0xFFFFFF), 141 + 256);
    EXPECT_EQ(RGBdelta(0xFFFFFF, 0xD0D0D0), 141);
}

TEST(ComputeGrpprl, CharacterBytes) {
    FakeSprmProvider provider;
    DCharFormat f;
    f.m_bold = 1;
    f.SetAttributeChange(DCharFormat::kBold, true);
    f.m_color = 0xFF0000;
    f.SetAttributeChange(DCharFormat::kColor, true);
    uint8_t out[72];
    uint16_t n = 0;
    // A colour is written twice, as the nearest index and as the full value. The index has to come
    // first, because applying an ico zeroes cv; in the other order the exact colour would be lost.
    ASSERT_EQ(ComputeGrpprl(&f, &provider, out, &n, sizeof out, nullptr, nullptr), 0u);
    EXPECT_EQ(Hex(out, n), Hex(G({{0x0835, {1}}, {0x2A42, {6}}, {0x6870, {0xFF, 0, 0, 0}}})));
    // One byte short of that: refused, nothing claimed.
    EXPECT_EQ(ComputeGrpprl(&f, &provider, out, &n, 11, nullptr, nullptr), kErrNoRoom);
    EXPECT_EQ(n, 0u);

    // A font name that the table lacks: the lookup's failure, the font not marked.
    DCharFormat g;
    ASSERT_EQ(g.m_fontName.Copy("Nowhere", VString::kEncodeWindows1252), 0u);
    g.SetAttributeChange(DCharFormat::kFontName, true);
    // The name has to be resolved to a font index before a sprm can be written. When that fails,
    // the record must not claim a font change with no valid index behind it.
    EXPECT_EQ(ComputeGrpprl(&g, &provider, out, &n, sizeof out, nullptr, nullptr),
              kErrMissingObject);
    EXPECT_FALSE(g.GetAttributeChange(DCharFormat::kFont));
    // The same record is tried again, since its font-name change is still marked. The name is now
    // second in the table, so index 1 is written to the ASCII and other fonts, and the output has
    // no sprm for the FE font.
    provider.fonts = {"Arial", "Nowhere"};
    g.m_allScripts = 1;
    ASSERT_EQ(ComputeGrpprl(&g, &provider, out, &n, sizeof out, nullptr, nullptr), 0u);
    EXPECT_EQ(Hex(out, n), Hex(G({{0x4A4F, W(1)}, {0x4A51, W(1)}, {0x286F, {0}}})));

    // No highlight: sprmCHighlight goes to the remove list.
    DCharFormat h;
    // A change to no background can't be expressed by a value alone, so the caller gets the code
    // of the sprm to take out. The remove list and its count are optional: other calls here pass
    // null for both.
    h.SetAttributeChange(DCharFormat::kBackground, true);
    uint16_t removes[2], removeCount = 0;
    ASSERT_EQ(ComputeGrpprl(&h, &provider, out, &n, sizeof out, removes, &removeCount), 0u);
    ASSERT_EQ(removeCount, 1u);
    EXPECT_EQ(removes[0], Sprm::kCHighlight);
}

TEST(ComputeGrpprl, ParagraphBytes) {
    struct Case {
        const char* what;
        std::function<void(DParaFormat&)> set;
        Bytes expected;
    };
    // Records store a left indent and a hanging indent, but the sprms hold the left edge and a
    // signed first line: 720 + 360 = 1080 and -360. That is why a hanging change alone also writes
    // the left indent. Exact spacing is marked by a negative value, and 1 is first raised to 2.
    // List levels count from 1 in the record and from 0 in the sprm.
    const Case cases[] = {
        {"hanging only: both pairs",
         [](DParaFormat& f) {
             f.m_leftIndent = 720;
             f.m_hangingIndent = 360;
             f.SetAttributeChange(DParaFormat::kHangingIndent, true);
         },
         G({{0x840F, W(1080)},
            {0x845E, W(1080)},
            {0x8411, W(uint16_t(-360))},
            {0x8460, W(uint16_t(-360))}})},
        {"exact spacing of 1 becomes -2",
         [](DParaFormat& f) {
             f.SetLineSpacing(1, true, false);
             f.SetAttributeChange(DParaFormat::kLineSpacing, true);
         },
         G({{0x6412, Cat({W(uint16_t(-2)), W(0)})}})},
        {"alignment above 4 emits nothing",
         [](DParaFormat& f) {
             f.m_alignment = 5;
             f.SetAttributeChange(DParaFormat::kAlignment, true);
         },
         {}},
        {"list level 0 becomes 1, indents clamp",
         [](DParaFormat& f) {
             f.m_listLevel = 0;
             f.SetAttributeChange(DParaFormat::kListLevel, true);
             f.m_rightIndent = 40000;
             f.SetAttributeChange(DParaFormat::kRightIndent, true);
         },
         G({{0x840E, W(31680)}, {0x845D, W(31680)}, {0x260A, {0}}})},
    };
    for (const Case& c : cases) {
        DParaFormat f;
        c.set(f);
        uint8_t out[51];
        uint16_t n = 0;
        ASSERT_EQ(ComputeGrpprl(&f, out, &n, sizeof out, nullptr, nullptr), 0u) << c.what;
        EXPECT_EQ(Hex(out, n), Hex(c.expected)) << c.what;
    }
}

// Every attribute of both records: computed into a grpprl, applied to default records, and
// converted back, each gives the value it started from.
TEST(ComputeGrpprl, RoundTripsEveryAttribute) {
    // The limits must admit the values below: with 16 styles, istd 21 would fall back to 10. Font
    // index 3 likewise needs four names in the table.
    FakeSprmProvider provider(32);
    provider.fonts = {"A", "B", "C", "D"};
    FakeStyles styles(32);
    struct CharCase {
        const char* what;
        std::function<void(DCharFormat&)> set;
    };
    using C = DCharFormat;
    // Each case marks one attribute, so a failure names the sprm or conversion at fault. Highlight
    // and shading share the kBackground change bit and differ only in the fields they fill.
    const CharCase chars[] = {
        {"bold",
         [](C& f) {
             f.m_bold = 1;
             f.SetAttributeChange(C::kBold, true);
         }},
        {"italic",
         [](C& f) {
             f.m_italic = 1;
             f.SetAttributeChange(C::kItalic, true);
         }},
        {"strike",
         [](C& f) {
             f.m_strike = 1;
             f.SetAttributeChange(C::kStrike, true);
         }},
        {"double strike",
         [](C& f) {
             f.m_doubleStrike = 1;
             f.SetAttributeChange(C::kDoubleStrike, true);
         }},
        {"small caps",
         [](C& f) {
             f.m_smallCaps = 1;
             f.SetAttributeChange(C::kSmallCaps, true);
         }},
        {"caps",
         [](C& f) {
             f.m_caps = 1;
             f.SetAttributeChange(C::kCaps, true);
         }},
        {"superscript",
         [](C& f) {
             f.m_verticalPosition = 1;
             f.SetAttributeChange(C::kSuperscript, true);
         }},
        {"subscript",
         [](C& f) {
             f.m_verticalPosition = 2;
             f.SetAttributeChange(C::kSubscript, true);
         }},
        {"colour",
         [](C& f) {
             // This colour is meant to survive exactly, which it can do only through the full
             // colour value, as the index holds just the nearest palette entry.
             f.m_color = 0x123456;
             f.SetAttributeChange(C::kColor, true);
         }},
        {"highlight",
         [](C& f) {
             // A highlight is stored as an index only, so a round trip is exact only for a palette
             // colour; this one is index 7.
             f.m_highlight = 0xFFFF00;
             f.SetAttributeChange(C::kBackground, true);
         }},
        {"shading",
         [](C& f) {
             f.m_shadingForeground = 0x102030;
             f.m_shadingBackground = 0x405060;
             f.m_shadingPattern = 12;
             f.SetAttributeChange(C::kBackground, true);
         }},
        {"font",
         [](C& f) {
             f.m_font = 3;
             f.SetAttributeChange(C::kFont, true);
         }},
        {"size",
         [](C& f) {
             f.m_size = 37;
             f.SetAttributeChange(C::kSize, true);
         }},
        {"underline",
         [](C& f) {
             f.m_underline = 3;
             f.SetAttributeChange(C::kUnderline, true);
         }},
        {"style",
         [](C& f) {
             f.m_style = 21;
             f.SetAttributeChange(C::kStyle, true);
         }},
    };
    for (const CharCase& c : chars) {
        DCharFormat want;
        c.set(want);
        // ComputeGrpprl works on a copy, so the values compared at the end are those the case set
        // and not ones it may have resolved or marked on the way.
        DCharFormat edit;
        ASSERT_EQ(edit.Copy(want), 0u);
        uint8_t out[72];
        uint16_t n = 0;
        ASSERT_EQ(ComputeGrpprl(&edit, &provider, out, &n, sizeof out, nullptr, nullptr), 0u)
            << c.what;
        wdSmallCHP chp;
        // Most cases write no size sprm, so the CHP has to start with a size for the conversion to
        // read back.
        chp.hps = 24;
        ASSERT_EQ(ApplyGrpprl(&provider, out, n, nullptr, &chp, nullptr, nullptr), 0u) << c.what;
        DCharFormat back;
        ConvertChpToCharFormat(&chp, &back, false, &styles);
        if (!want.GetAttributeChange(C::kStyle))
            back.m_style = C::kNoStyle; // the CHP's default istd 10 is a style of the fake
        // A record converted from a CHP describes formatting and not a pending edit, so the change
        // marks are dropped before the comparison.
        want.m_changed = 0;
        bool same = false;
        want.IsEqual(back, &same);
        EXPECT_TRUE(same) << c.what;
    }

    using P = DParaFormat;
    const std::function<void(P&)> paras[] = {
        [](P& f) {
            f.m_alignment = 2;
            f.SetAttributeChange(P::kAlignment, true);
        },
        [](P& f) {
            f.m_leftIndent = 1440;
            f.SetAttributeChange(P::kLeftIndent, true);
        },
        [](P& f) {
            f.m_rightIndent = -200;
            f.SetAttributeChange(P::kRightIndent, true);
        },
        [](P& f) {
            f.m_firstLineIndent = 360;
            f.SetAttributeChange(P::kFirstLineIndent, true);
        },
        [](P& f) {
            // Both halves of the sum are set: the PAP holds 720 + 720 = 1440 with a first line of
            // -720, and the conversion has to split it again.
            f.m_leftIndent = 720;
            f.m_hangingIndent = 720;
            f.SetAttributeChange(P::kHangingIndent, true);
            f.SetAttributeChange(P::kLeftIndent, true);
        },
        [](P& f) {
            f.m_spaceBefore = 120;
            f.SetAttributeChange(P::kSpaceBefore, true);
        },
        [](P& f) {
            f.m_spaceAfter = 240;
            f.SetAttributeChange(P::kSpaceAfter, true);
        },
        [](P& f) {
            // The three line-spacing cases cover the exact, at-least and neither forms. The sign
            // and the multiple flag have to keep them apart, or two forms would convert back to
            // the same one.
            f.SetLineSpacing(300, true, false);
            f.SetAttributeChange(P::kLineSpacing, true);
        },
        [](P& f) {
            f.SetLineSpacing(280, false, true);
            f.SetAttributeChange(P::kLineSpacing, true);
        },
        [](P& f) {
            f.SetLineSpacing(360, false, false);
            f.SetAttributeChange(P::kLineSpacing, true);
        },
        [](P& f) {
            // The level is written as 3 and has to come back as 4. The list number must not exceed
            // the provider's override count, or the sprm would be ignored.
            f.m_list = 3;
            f.m_listLevel = 4;
            f.SetAttributeChange(P::kList, true);
            f.SetAttributeChange(P::kListLevel, true);
        },
    };
    int i = 0;
    for (const auto& set : paras) {
        DParaFormat want;
        set(want);
        // As with characters, the edit is made on a copy, so `want` keeps the case's own values
        // for the comparison.
        DParaFormat edit = want;
        uint8_t out[51];
        uint16_t n = 0;
        ASSERT_EQ(ComputeGrpprl(&edit, out, &n, sizeof out, nullptr, nullptr), 0u) << i;
        wdSmallPAP pap;
        ASSERT_EQ(ApplyGrpprl(&provider, out, n, &pap, nullptr, nullptr, nullptr), 0u) << i;
        DParaFormat back;
        ConvertPapToParaFormat(&pap, &back, false, nullptr);
        want.m_changed = 0;
        bool same = false;
        want.IsEqual(back, &same);
        EXPECT_TRUE(same) << "paragraph case " << i;
        ++i;
    }
}

TEST(Conversions, ParagraphIndentsAndSpacing) {
    // This is the reverse of the indent sum: a negative first line of -720 is the hanging amount,
    // and the left indent is 1440 - 720 = 720. The first-line field stays 0, since one paragraph
    // has either a hanging or a first-line indent.
    wdSmallPAP pap;
    pap.dxaLeft = 1440;
    pap.dxaLeft1 = -720;
    pap.dyaLine = -300;
    pap.fMultLinespace = 0;
    DParaFormat f;
    ConvertPapToParaFormat(&pap, &f, false, nullptr);
    EXPECT_EQ(f.m_leftIndent, 720);
    EXPECT_EQ(f.m_hangingIndent, 720);
    EXPECT_EQ(f.m_firstLineIndent, 0);
    EXPECT_EQ(f.m_lineSpacing, 300u);
    EXPECT_TRUE(f.m_exact);
    EXPECT_EQ(f.m_changed, 0);

    // Merging a paragraph that differs only in its list and right indent.
    wdSmallPAP other = pap;
    other.dxaRight = 10;
    other.ilfo = 2;
    // With the merge flag set, the call compares with the record and does not overwrite it. A
    // different ilfo makes the level mixed too, though ilvl is the same, because a level has
    // meaning only within its list.
    ConvertPapToParaFormat(&other, &f, true, nullptr);
    EXPECT_TRUE(f.GetAttributeIndeterminate(DParaFormat::kRightIndent));
    EXPECT_TRUE(f.GetAttributeIndeterminate(DParaFormat::kList));
    EXPECT_TRUE(f.GetAttributeIndeterminate(DParaFormat::kListLevel));
    EXPECT_FALSE(f.GetAttributeIndeterminate(DParaFormat::kLeftIndent));
    // The first paragraph's value is kept even where the selection is mixed, so readers have to
    // check the indeterminate bit before relying on the field.
    EXPECT_EQ(f.m_rightIndent, 0); // values stay
}

TEST(Conversions, CharacterColoursAndBackgrounds) {
    struct Case {
        const char* what;
        std::function<void(wdSmallCHP&)> set;
        uint32_t color, highlight, fore, back;
        uint16_t pattern;
    };
    // 0xFFFFFF stands for no highlight and no background, so a white highlight can't be told from
    // none, while a black one gives 0. shd80 packs the foreground in bits 0 to 4, the background
    // in bits 5 to 9 and the pattern from bit 10: 2 | 6 << 5 | 5 << 10 gives indexes 2 and 6 with
    // pattern 5. An ico outside the palette, such as 20, gives 0.
    const Case cases[] = {
        {"ico 6", [](auto& c) { c.issIco = 6 << 8; }, 0xFF0000, 0xFFFFFF, 0, 0xFFFFFF, 0},
        {"ico 20", [](auto& c) { c.issIco = 20 << 8; }, 0, 0xFFFFFF, 0, 0xFFFFFF, 0},
        {"cv wins",
         [](auto& c) {
             c.issIco = 6 << 8;
             c.cv = 0x010203;
         },
         0x010203, 0xFFFFFF, 0, 0xFFFFFF, 0},
        {"highlight white is none", [](auto& c) { c.highlight = 0x20 | 8; }, 0, 0xFFFFFF, 0,
         0xFFFFFF, 0},
        {"highlight yellow", [](auto& c) { c.highlight = 0x20 | 7; }, 0, 0xFFFF00, 0, 0xFFFFFF, 0},
        {"highlight black gives 0", [](auto& c) { c.highlight = 0x20 | 1; }, 0, 0, 0, 0xFFFFFF, 0},
        {"shd80", [](auto& c) { c.shd80 = int16_t(2 | (6 << 5) | (5 << 10)); }, 0, 0xFFFFFF,
         0x0000FF, 0xFF0000, 5},
        {"shd80 foreground 1 gives 0", [](auto& c) { c.shd80 = int16_t(1 | (8 << 5)); }, 0,
         0xFFFFFF, 0, 0xFFFFFF, 0},
        {"full shading wins",
         [](auto& c) {
             c.shd80 = int16_t(2 | (6 << 5) | (5 << 10));
             c.cvFore = 7;
             c.cvBack = 9;
             c.ipat = 3;
         },
         0, 0xFFFFFF, 7, 9, 3},
    };
    for (const Case& c : cases) {
        wdSmallCHP chp;
        c.set(chp);
        DCharFormat f;
        ConvertChpToCharFormat(&chp, &f, false, nullptr);
        EXPECT_EQ(f.m_color, c.color) << c.what;
        EXPECT_EQ(f.m_highlight, c.highlight) << c.what;
        EXPECT_EQ(f.m_shadingForeground, c.fore) << c.what;
        EXPECT_EQ(f.m_shadingBackground, c.back) << c.what;
        EXPECT_EQ(f.m_shadingPattern, c.pattern) << c.what;
    }
    // Merging a bold CHP into a record that is not bold.
    DCharFormat f;
    wdSmallCHP plain;
    ConvertChpToCharFormat(&plain, &f, false, nullptr);
    wdSmallCHP bold;
    bold.flags = ChpFlags::kBold | ChpFlags::kItalic;
    // Italic is set by hand so that it agrees with the second CHP. Only bold then differs, which
    // shows that each flag is compared on its own.
    f.m_italic = 1;
    ConvertChpToCharFormat(&bold, &f, true, nullptr);
    EXPECT_TRUE(f.GetAttributeIndeterminate(DCharFormat::kBold));
    EXPECT_EQ(f.m_bold, 0);
    EXPECT_FALSE(f.GetAttributeIndeterminate(DCharFormat::kItalic));
    EXPECT_EQ(f.m_italic, 1);
}

TEST(FormatRecords, VerticalPositionBitsBackgroundsAndCopies) {
    // Superscript and subscript share one field but not their bits.
    DCharFormat f;
    // The bits are kept per attribute, so a mixed superscript and a changed subscript can stand
    // side by side without one clearing the other.
    f.SetAttributeIndeterminate(DCharFormat::kSuperscript, true);
    f.SetAttributeChange(DCharFormat::kSubscript, true);
    EXPECT_TRUE(f.GetAttributeIndeterminate(DCharFormat::kSuperscript));
    EXPECT_FALSE(f.GetAttributeChange(DCharFormat::kSuperscript));
    EXPECT_TRUE(f.GetAttributeChange(DCharFormat::kSubscript));
    EXPECT_FALSE(f.GetAttributeChange(15)); // no such attribute

    // Over a selection, only the positions its runs hold are mixed.
    const struct {
        unsigned first, second;
        bool superMixed, subMixed;
    } selections[] = {
        {0, 2, false, true}, {1, 0, true, false}, {1, 2, true, true}, {2, 2, false, false}};
    // The second run is merged into a record made from the first. Going from none to subscript
    // leaves superscript determinate, because neither run has it, while superscript against
    // subscript makes both mixed.
    for (const auto& c : selections) {
        wdSmallCHP a, b;
        // The iss is in the low part of issIco, so a bare 1 or 2 sets the position and leaves the
        // ico at 0.
        a.issIco = uint16_t(c.first);
        b.issIco = uint16_t(c.second);
        DCharFormat merged;
        ConvertChpToCharFormat(&a, &merged, false, nullptr);
        ConvertChpToCharFormat(&b, &merged, true, nullptr);
        EXPECT_EQ(merged.GetAttributeIndeterminate(DCharFormat::kSuperscript), c.superMixed)
            << c.first << c.second;
        EXPECT_EQ(merged.GetAttributeIndeterminate(DCharFormat::kSubscript), c.subMixed)
            << c.first << c.second;
    }
    // A change of either writes the position.
    for (unsigned attribute : {DCharFormat::kSuperscript, DCharFormat::kSubscript}) {
        DCharFormat to;
        to.m_verticalPosition = 0;
        DCharFormat from;
        from.m_verticalPosition = attribute == DCharFormat::kSuperscript ? 1 : 2;
        // `from` has no change bits set; the difference between the two values is what makes `to`
        // take the new position and mark it. The position 1 or 2 decides which of the two bits is
        // marked.
        ASSERT_EQ(to.ApplyChangedAttributes(from), kResultOk);
        EXPECT_TRUE(to.GetAttributeChange(attribute));
        EXPECT_EQ(to.m_verticalPosition, from.m_verticalPosition);
        DCharFormat merged;
        // Merging carries over the marked attributes, so the position has to arrive whichever of
        // the two bits stands for it.
        ASSERT_EQ(merged.MergeAttributes(to), kResultOk);
        EXPECT_EQ(merged.m_verticalPosition, from.m_verticalPosition);
        EXPECT_TRUE(merged.GetAttributeChange(attribute));
    }

    DCharFormat b;
    uint32_t none = 0xFFFFFF, fore = 0x0000FF, back = 0xFFFF00;
    uint16_t pattern = 1;
    // With no highlight, the simple background comes from the shading. Pattern 1 gives the
    // foreground, and pattern 2 here gives the background colour.
    b.SetAdvancedTextBackground(&none, &fore, &back, &pattern);
    EXPECT_EQ(b.GetSimpleTextBackground(), 0x0000FFu);
    pattern = 2;
    // A null pointer leaves that part as it was, so only the pattern changes and the two colours
    // from the earlier call stay in force.
    b.SetAdvancedTextBackground(nullptr, nullptr, nullptr, &pattern);
    EXPECT_EQ(b.GetSimpleTextBackground(), 0xFFFF00u);

    DCharFormat named, target;
    ASSERT_EQ(named.m_fontName.Copy("Arial", VString::kEncodeWindows1252), 0u);
    ASSERT_EQ(target.m_fontName.Copy("Times", VString::kEncodeWindows1252), 0u);
    // Copy takes the font name only when the source has marked it as changed. Otherwise the target
    // keeps its own name, even though the source holds a different one.
    ASSERT_EQ(target.Copy(named), 0u);
    char name[16] = {};
    ASSERT_EQ(target.m_fontName.GetString(name, sizeof name), 0u);
    EXPECT_STREQ(name, "Times"); // the font-name bit was clear
    named.SetAttributeChange(DCharFormat::kFontName, true);
    ASSERT_EQ(target.Copy(named), 0u);
    ASSERT_EQ(target.m_fontName.GetString(name, sizeof name), 0u);
    EXPECT_STREQ(name, "Arial");

    DParaFormat p;
    // Both flags are requested, but the two rules exclude each other: exact wins and at-least is
    // cleared.
    p.SetLineSpacing(360, true, true);
    EXPECT_EQ(p.m_lineSpacing, 360u);
    EXPECT_TRUE(p.m_exact);
    EXPECT_FALSE(p.m_atLeast);
    DParaFormat q;
    q.m_style = 4;
    // kNone means that no style is given, not that the style is to be removed, so applying it
    // keeps style 4 and marks no change.
    p.m_style = DParaFormat::kNone;
    q.ApplyChangedAttributes(p);
    EXPECT_EQ(q.m_style, 4u);
    EXPECT_FALSE(q.GetAttributeChange(DParaFormat::kStyle));
}

TEST(Marks, ParagraphAndCellMarks) {
    VString s;
    // The same string is reused throughout, so each call has to replace the contents. IsEop
    // compares the whole string: two carriage returns in a row are not a paragraph mark.
    ASSERT_EQ(GetEop(&s, false), 0u);
    EXPECT_TRUE(IsEop(&s));
    ASSERT_EQ(GetEop(&s, true), 0u);
    EXPECT_TRUE(IsEop(&s));
    ASSERT_EQ(GetEoc(&s, 1, false), 0u);
    EXPECT_FALSE(IsEop(&s));
    // A cell mark obtained with these arguments also passes as a paragraph mark, so IsEop alone
    // can't tell the two apart.
    ASSERT_EQ(GetEoc(&s, 2, true), 0u);
    EXPECT_TRUE(IsEop(&s));
    ASSERT_EQ(s.Copy("\r\r", VString::kEncodeWindows1252), 0u);
    EXPECT_FALSE(IsEop(&s));
    // A null destination is accepted here and reports success, unlike in the revision helpers
    // below.
    EXPECT_EQ(GetEop(nullptr, false), 0u);

    Revision r;
    r.authorIndex = 3;
    r.year = 2001;
    ASSERT_EQ(r.author.Copy("Ann", VString::kEncodeWindows1252), 0u);
    Revision copy;
    // The author name is a string whose copy can fail, so copying a revision returns a result code
    // that has to be checked.
    ASSERT_EQ(CopyRevision(r, &copy), 0u);
    EXPECT_EQ(copy.authorIndex, 3);
    EXPECT_EQ(copy.year, 2001);
    EXPECT_TRUE(copy.author.IsEqual(r.author, true));
    ASSERT_EQ(ClearRevision(&copy), 0u);
    // A cleared revision has author index -1, which keeps it distinct from index 0.
    EXPECT_EQ(copy.authorIndex, -1);
    EXPECT_TRUE(copy.author.IsEmpty());
    EXPECT_EQ(CopyRevision(r, nullptr), kErrBadArgument);
    EXPECT_EQ(ClearRevision(nullptr), kErrBadArgument);
}

} // namespace

} // namespace test_small_props
