// The run decoders of binary slides and the master's styles, on records the tests write, and
// the auto-number texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/vstring.h"
#include "ppt_test_deck.h"
#include "slides/binary/auto-number.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/text-runs.h"

namespace ppt_runs_test {

using namespace ppt_test_deck;

// The decoders take unsigned bytes. The pointer borrows from `b` and is valid as long as that
// string lives unchanged.
const uint8_t* Data(const Bytes& b) {
    return reinterpret_cast<const uint8_t*>(b.data());
}

TEST(PptRuns, ParagraphRunTakesWhatItsMaskAnnounces) {
    // Left margin (bit 8) and line spacing (bit 12): the spacing is kept, the margin read and
    // left to the ruler or the master.
    const Bytes run = U32(5) + U16(2) + U32(0x1100) + U16(0xFFEC) + U16(80) + U32(1);
    // The bytes are count 5, level 2, mask 0x1100, spacing and margin, 4 + 2 + 4 + 2 + 2 = 14. The
    // spacing comes before the margin although its bit is the higher one. The last four bytes
    // belong to whatever follows and must not be counted in `used`.
    bos::PowerPointParaFormat format{};
    uint32_t count = 0, used = 0;
    uint16_t level = 0;
    ASSERT_EQ(bos::ParseStyleTextPropAtomParaAtts(Data(run), uint32_t(run.size()), 1, &count,
                                                  &level, &format, &used),
              0u);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(level, 2u);
    EXPECT_EQ(used, 14u);
    // The margin was read to get past it, but neither its value nor its bit reaches the format, so
    // later code sees it as not given.
    EXPECT_EQ(format.mask, bos::kPptParaLineSpacing);
    // The spacing is signed: 0xFFEC is -20.
    EXPECT_EQ(format.lineSpacing, -20);
    EXPECT_EQ(format.leftMargin, 0);
    // Every truncation of a run is refused, none is read past.
    for (size_t cut = 0; cut < 14; ++cut) {
        // Clearing the format keeps values from an earlier parse out of the next one.
        format = {};
        EXPECT_EQ(bos::ParseStyleTextPropAtomParaAtts(Data(run), uint32_t(cut), 1, &count, &level,
                                                      &format, &used),
                  bos::kErrPptDamaged)
            << cut;
    }
    // Tab stops that claim more than the record holds.
    const Bytes tabs = U32(1) + U16(0) + U32(0x100000) + U16(500) + U32(0);
    EXPECT_EQ(bos::ParseStyleTextPropAtomParaAtts(Data(tabs), uint32_t(tabs.size()), 1, &count,
                                                  &level, &format, &used),
              bos::kErrPptDamaged);
}

TEST(PptRuns, CharacterRunMergesStyleBitsOverTheMaster) {
    // Bold given as set, italic given as clear; underline not given keeps the master's.
    const Bytes run = U32(3) + U32(0x00060003 | (2u << 10)) + U16(0x0001 | (2u << 10)) + U16(24) +
                      U32(0x05000000);
    bos::PowerPointCharFormat format{};
    // The format is both input and output: the caller fills it with the master's values and the
    // run changes what its mask names. Here 0x6 gains bold (0x1), loses italic (0x2) and keeps
    // underline (0x4), which gives 0x5.
    format.style = 0x0006; // italic and underline from the master
    uint32_t count = 0, used = 0;
    ASSERT_EQ(bos::ParseStyleTextPropAtomCharAtts(Data(run), uint32_t(run.size()), &count, &format,
                                                  &used),
              0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(used, run.size());
    EXPECT_EQ(format.style, 0x0005);
    EXPECT_EQ(format.size, 24u);
    EXPECT_EQ(format.colour, 0x05000000u);
    // Bits 10 and up of the style word are not style bits but an index: 0x0801 >> 10 is 2. It goes
    // to its own field, which is why the style above is a plain 0x5.
    EXPECT_EQ(format.extParaIndex, 2u);
    // The mask comes back as 0x7 although the run names just 0x3, so the underline kept from the
    // master is marked too.
    EXPECT_EQ(format.mask & 0x7u, 0x7u);
    EXPECT_EQ(format.mask & bos::kPptCharStyleHighBits, 0x0800u);
}

TEST(PptRuns, SpecialInformationRefusesUnknownBits) {
    // Three mask bits bring two bytes each: 4 + 4 + 6 = 14.
    const Bytes known = U32(4) + U32(0x7) + U16(1) + U16(2) + U16(3);
    uint32_t count = 0, used = 0;
    ASSERT_EQ(bos::ParseTextSpecInfoAtomAtts(Data(known), uint32_t(known.size()), &count, &used),
              0u);
    EXPECT_EQ(used, 14u);
    // Bit 0x20 is refused with a code of its own, not as damage. Without knowing how many bytes
    // such a bit brings, the start of the next run could not be found.
    const Bytes unknown = U32(4) + U32(0x20) + U32(0);
    EXPECT_EQ(
        bos::ParseTextSpecInfoAtomAtts(Data(unknown), uint32_t(unknown.size()), &count, &used),
        bos::kErrPptSpecInfoMask);
}

TEST(PptRuns, RulerKeeps32TabsAndReadsTheLevelsAfterThem) {
    // The values do not follow the order of the mask bits: level count, default tab and tab stops
    // come first, then margin and indent level by level.
    Bytes ruler = U32(0x1 | 0x2 | 0x4 | 0x8 | 0x100 | 0x10) + U16(3) + U16(720) + U16(40);
    for (uint32_t i = 0; i < 40; ++i)
        ruler += U32(i);
    ruler += U16(100) + U16(200) + U16(300); // level 1 margin, level 1 indent, level 2 margin
    bos::PowerPointRuler decoded{};
    ASSERT_EQ(bos::ParseTextRulerAtom(Data(ruler), uint32_t(ruler.size()), &decoded), 0u);
    EXPECT_EQ(decoded.levels, 3u);
    EXPECT_EQ(decoded.defaultTab, 720u);
    // Eight of the 40 stops are dropped, yet their bytes must still be stepped over. Otherwise the
    // first margin would be read from stop 32 instead of the 100 behind the last stop.
    EXPECT_EQ(decoded.tabCount, 32u);
    EXPECT_EQ(decoded.tabStops[31], 31u);
    EXPECT_EQ(decoded.leftMargin[0], 100);
    EXPECT_EQ(decoded.indent[0], 200);
    EXPECT_EQ(decoded.leftMargin[1], 300);
    // One byte less cuts the last margin in half, and the whole atom is refused.
    EXPECT_EQ(bos::ParseTextRulerAtom(Data(ruler), uint32_t(ruler.size() - 1), &decoded),
              bos::kErrPptDamaged);
}

TEST(PptRuns, ExtendedEntryWithStartZeroHasNoPictureBullet) {
    struct Case {
        Bytes entry;
        uint32_t mask;
        int16_t picture;
        uint16_t start;
    };
    // Numbering without a picture yields picture -1 with the picture bit set, which states that
    // there is none. A start number of 0 clears the mask and drops picture 2 from the same entry.
    // Without a start number, picture 2 is kept.
    const Case cases[] = {
        {U32(0x1000000 | 0x2000000) + U32(0x00030001) + U16(4) + Zeros(8),
         bos::kPptExtBulletPicture | bos::kPptExtNumbering | bos::kPptExtStartNumber, -1, 4},
        {U32(0x800000 | 0x2000000) + U16(2) + U16(0) + Zeros(8), 0, 0, 0},
        {U32(0x800000) + U16(2) + Zeros(8), bos::kPptExtBulletPicture, 2, 0},
    };
    for (const Case& c : cases) {
        bos::PowerPointExtendedParaFormat f{};
        uint32_t used = 0;
        ASSERT_EQ(
            bos::ParseStyleTextExtendedParaAtts(Data(c.entry), uint32_t(c.entry.size()), &f, &used),
            0u);
        EXPECT_EQ(f.mask, c.mask);
        EXPECT_EQ(f.pictureBullet, c.picture);
        EXPECT_EQ(f.startNumber, c.start);
        // The eight zero bytes at the end of an entry count as part of it; the next entry would
        // start behind them.
        EXPECT_EQ(used, c.entry.size());
    }
    bos::PowerPointExtendedParaFormat empty{};
    uint32_t used = 1;
    // No data at all is valid: the call succeeds, consumes nothing and must not touch the null
    // pointer. `used` starts at 1 so that the 0 has to be written.
    ASSERT_EQ(bos::ParseStyleTextExtendedParaAtts(nullptr, 0, &empty, &used), 0u);
    EXPECT_EQ(empty.mask, 0u);
    EXPECT_EQ(used, 0u);
}

/// One master level: a paragraph part and a character part.
Bytes Level(const Bytes& para, const Bytes& chars) {
    return para + chars;
}

TEST(PptRuns, MasterLevelsStartFromTheLevelAbove) {
    // Level 0 sets alignment and size, level 1 the bullet character only.
    const Bytes data = U16(2) + Level(U32(0x800) + U16(2), U32(0x20000) + U16(40)) +
                       Level(U32(0x80) + U16(0x2022), U32(0));
    bos::PowerPointParaFormat para[5] = {};
    bos::PowerPointCharFormat chars[5] = {};
    // Level 1 is filled from level 0 before its own data is applied, so alignment 2 and size 40
    // appear there without being stored. Nothing flows back, and level 0 has no bullet character.
    ASSERT_EQ(bos::ParseTxMasterStyleData(Data(data), uint32_t(data.size()), 1, para, chars), 0u);
    EXPECT_EQ(para[1].alignment, 2u);
    EXPECT_EQ(para[1].bulletChar, 0x2022u);
    EXPECT_EQ(chars[1].size, 40u);
    EXPECT_EQ(para[0].bulletChar, 0u);
    // Half bodies (type 7) do not copy the level above; types above 4 carry a level number.
    bos::PowerPointParaFormat half[5] = {};
    bos::PowerPointCharFormat halfChars[5] = {};
    // Each level is preceded by its number here, 0 and then 1. Decoded without them, the number
    // would be taken for the start of the mask.
    const Bytes typed = U16(2) + U16(0) + Level(U32(0x800) + U16(2), U32(0)) + U16(1) +
                        Level(U32(0x80) + U16(0x2022), U32(0));
    ASSERT_EQ(bos::ParseTxMasterStyleData(Data(typed), uint32_t(typed.size()), 7, half, halfChars),
              0u);
    EXPECT_EQ(half[1].alignment, 0u);
    EXPECT_EQ(half[1].bulletChar, 0x2022u);
    // A level with 40 tab stops keeps 32 and ends the atom.
    Bytes tabs = U16(2) + U32(0x100000) + U16(40);
    for (uint32_t i = 0; i < 40; ++i)
        tabs += U32(i);
    // The level behind the long tab list would set alignment 1. It stays 0 since decoding stops
    // there with success, unlike the ruler, which steps over the surplus stops and goes on.
    tabs += U32(0) + Level(U32(0x800) + U16(1), U32(0));
    bos::PowerPointParaFormat tabbed[5] = {};
    bos::PowerPointCharFormat tabbedChars[5] = {};
    ASSERT_EQ(
        bos::ParseTxMasterStyleData(Data(tabs), uint32_t(tabs.size()), 1, tabbed, tabbedChars), 0u);
    EXPECT_EQ(tabbed[0].tabCount, 32u);
    EXPECT_EQ(tabbed[1].alignment, 0u);
    // Extended levels: a count of 6 leaves every level as it was.
    bos::PowerPointExtendedParaFormat ext[5] = {};
    // Six levels do not fit the array of five. The data starts with a numbering entry that would
    // set the mask if it were decoded, yet the call reports success.
    const Bytes six = U16(6) + U32(0x1000000) + U32(0x00030001) + U32(0);
    ASSERT_EQ(bos::ParseExtendedParagraphMasterData(Data(six), uint32_t(six.size()), ext), 0u);
    EXPECT_EQ(ext[0].mask, 0u);
    const Bytes one = U16(1) + U32(0x1000000 | 0x2000000) + U32(0x00030001) + U16(3) + U32(0);
    ASSERT_EQ(bos::ParseExtendedParagraphMasterData(Data(one), uint32_t(one.size()), ext), 0u);
    // In master data numbering does not add the picture bit, unlike the entries of a text's own
    // paragraphs.
    EXPECT_EQ(ext[0].mask, bos::kPptExtNumbering | bos::kPptExtStartNumber);
    EXPECT_EQ(ext[0].startNumber, 3u);
}

// Seeding the text with `before` shows that the number is appended and not written over what is
// there. Failures use EXPECT because ASSERT cannot be used in a function that returns a value.
std::string Number(unsigned n, unsigned scheme, const char* before = "") {
    VString text;
    EXPECT_EQ(text.Copy(before, VString::kEncodeWindows1252), 0u);
    EXPECT_EQ(bos::DAutoNumberUtils::ConcatOneAutoNumber(n, scheme, &text), 0u);
    return std::string(text.GetNarrowStringPointer(), text.GetNumBytes());
}

TEST(PptRuns, AutoNumbersInEachScheme) {
    // The index is the scheme, so the order of this table is the expected mapping.
    const char* ones[] = {"a.",  "A.", "1)",  "1.", "(i)", "i)", "i.",  "I.",
                          "(a)", "a)", "(A)", "A)", "(1)", "1",  "(I)", "I)"};
    for (unsigned scheme = 0; scheme < 16; ++scheme)
        EXPECT_EQ(Number(1, scheme), ones[scheme]) << scheme;
    struct Case {
        unsigned n, scheme;
        const char* want;
    };
    // Schemes from 16 up are written like scheme 3, digits and a period. Zero has no Roman
    // numeral, so just the brackets remain, while in letters it reads like 1. Letters repeat
    // instead of counting in base 26: 27 is AA, 52 is zz and 53 starts the third round with aaa.
    // Roman numbers go on past 3999 by adding another M.
    const Case cases[] = {
        {7, 16, "7."},      {7, 0x7FFF7FFF, "7."}, {0, 4, "()"},    {0, 5, ")"},
        {0, 0, "a."},       {0, 3, "0."},          {27, 1, "AA."},  {3999, 7, "MMMCMXCIX."},
        {4000, 7, "MMMM."}, {52, 0, "zz."},        {53, 0, "aaa."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Number(c.n, c.scheme), c.want) << c.n << " " << c.scheme;
    EXPECT_EQ(Number(4, 12, "x "), "x (4)");
}

} // namespace ppt_runs_test
