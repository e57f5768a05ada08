// List tables: one-level lists made nine-level, short level blocks replaced by defaults, the
// override cases, index and lsid checks, new lists written, undone and redone, and the numbering
// texts and presets.
#include <gtest/gtest.h>

#include "core/byte-order.h"
#include "table-fixture.h"
#include "wordproc/store/auto-number.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/list-tables.h"
#include "wordproc/store/stream-buffer.h"

namespace test_list_tables {

using storetest::Put16;
using storetest::Put32;
using storetest::TableStore;

namespace {

// Keeps the low byte of each character, which is enough for the ASCII texts compared here.
std::string Narrow(const VString& v) {
    std::string s;
    for (unsigned i = 0; i < v.GetNumChars(); ++i)
        s.push_back(static_cast<char>(v.GetUCharAt(i)));
    return s;
}

TEST(AutoNumber, NumbersRenderInEachFormat) {
    struct Case {
        uint32_t n;
        int8_t nfc;
        std::string text;
    };
    // Letters repeat once more after every 26 numbers: 27 is "aa" and 53 is "aaa". Zero gives no
    // Roman text but the letter "a". Ordinals ending in 11, 12 or 13 take "th" in spite of their
    // last digit, so 111 is "111th" while 101 is "101st". 49999 is still Roman, 49 times M for
    // 49000 and CMXCIX for 999.
    const Case cases[] = {
        {1999, kNfcUpperRoman, "MCMXCIX"},
        {4000, kNfcUpperRoman, "MMMM"},
        {0, kNfcUpperRoman, ""},
        {14, kNfcLowerRoman, "xiv"},
        {26, kNfcLowerLetter, "z"},
        {27, kNfcLowerLetter, "aa"},
        {52, kNfcLowerLetter, "zz"},
        {53, kNfcLowerLetter, "aaa"},
        {0, kNfcLowerLetter, "a"},
        {28, kNfcUpperLetter, "BB"},
        {1, kNfcOrdinal, "1st"},
        {2, kNfcOrdinal, "2nd"},
        {3, kNfcOrdinal, "3rd"},
        {4, kNfcOrdinal, "4th"},
        {11, kNfcOrdinal, "11th"},
        {12, kNfcOrdinal, "12th"},
        {13, kNfcOrdinal, "13th"},
        {21, kNfcOrdinal, "21st"},
        {22, kNfcOrdinal, "22nd"},
        {23, kNfcOrdinal, "23rd"},
        {101, kNfcOrdinal, "101st"},
        {111, kNfcOrdinal, "111th"},
        {112, kNfcOrdinal, "112th"},
        {7, kNfcNone, ""},
        {7, 22, "7"},
        {7, kNfcBullet, "7"},
        // Start numbers from a file cannot make huge texts: past the bounds, digits.
        {4000000000u, kNfcUpperRoman, "4000000000"},
        {49999, kNfcUpperRoman, std::string(49, 'M') + "CMXCIX"},
        {1000000, kNfcLowerLetter, "1000000"},
    };
    for (const Case& c : cases) {
        VString text;
        // The text starts with "#" to show that the number is appended and that what was there
        // stays, even when the number renders as nothing.
        ASSERT_EQ(text.Copy("#", VString::kEncodeWindows1252), 0u);
        ASSERT_EQ(DAutoNumberUtils::ConcatOneAutoNumber(c.n, c.nfc, &text), 0u);
        EXPECT_EQ(Narrow(text), "#" + c.text) << c.n << " nfc " << int(c.nfc);
    }
    // The largest number still written in letters gives the longest run of them, so this one call
    // bounds the length of every letter text.
    VString longest;
    ASSERT_EQ(DAutoNumberUtils::ConcatOneAutoNumber(DAutoNumberUtils::kMaxLetter, kNfcLowerLetter,
                                                    &longest),
              0u);
    EXPECT_LE(longest.GetNumChars(), 64u);
}

TEST(AutoNumber, PresetLevelsCarryTheirFormatsTextsAndIndents) {
    struct Case {
        int kind; // 1 numbered, 2 outline
        uint32_t preset, level;
        uint8_t nfc, jc;
        std::vector<uint16_t> text;
        int32_t left, firstLine;
    };
    // In the texts a value from 0 to 8 is the place of that level's number, and the rest are
    // characters: {0, '.', 1, '.'} shows as "1.1." on the second level. In the numbered rows the
    // left indent is 720 x (level + 1), so level 5 has 4320. The right-aligned Roman levels, jc 2,
    // hang by 180 and the others by 360.
    const Case cases[] = {
        {1, 2, 0, kNfcUpperRoman, 2, {0, '.'}, 720, -180},
        {1, 2, 1, kNfcLowerLetter, 0, {1, '.'}, 1440, -360},
        {1, 4, 0, kNfcLowerLetter, 0, {0, ')'}, 720, -360},
        {1, 0, 5, kNfcLowerRoman, 2, {5, '.'}, 4320, -180},
        {2, 4, 6, kNfcLowerRoman, 0, {'(', 6, ')'}, 4320, 0},
        {2, 1, 4, kNfcLowerLetter, 0, {'(', 4, ')'}, 1800, -360},
        {2, 2, 2, kNfcArabic, 0, {0, '.', 1, '.', 2, '.'}, 1224, -504},
        {2,
         2,
         8,
         kNfcArabic,
         0,
         {0, '.', 1, '.', 2, '.', 3, '.', 4, '.', 5, '.', 6, '.', 7, '.', 8, '.'},
         4320,
         -1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.preset << "/" << c.level);
        uint8_t nfc = 0, jc = 0;
        uint16_t text[DAutoNumberUtils::kMaxPresetText];
        uint16_t length = 0;
        ListLevelFormatting f;
        if (c.kind == 1) {
            ASSERT_EQ(
                DAutoNumberUtils::GetNumberedListText(c.preset, c.level, &nfc, &jc, text, &length),
                0u);
            ASSERT_EQ(DAutoNumberUtils::GetNumberedListFormatting(c.preset, c.level, &f), 0u);
        } else {
            ASSERT_EQ(
                DAutoNumberUtils::GetOutlineListText(c.preset, c.level, &nfc, &jc, text, &length),
                0u);
            ASSERT_EQ(DAutoNumberUtils::GetOutlineListFormatting(c.preset, c.level, &f), 0u);
        }
        EXPECT_EQ(nfc, c.nfc);
        EXPECT_EQ(jc, c.jc);
        // Only the first length units are compared; the buffer behind them was never initialised.
        EXPECT_EQ(std::vector<uint16_t>(text, text + length), c.text);
        EXPECT_EQ(f.left, c.left);
        EXPECT_EQ(f.firstLine, c.firstLine);
    }
    uint16_t text[DAutoNumberUtils::kMaxPresetText];
    uint16_t length = 0;
    // Levels run from 0 to 8, so 9 is refused, as is bullet preset 5.
    EXPECT_EQ(DAutoNumberUtils::GetBulletedListText(5, 0, text, &length), kErrBadArgument);
    EXPECT_EQ(DAutoNumberUtils::GetBulletedListText(0, 9, text, &length), kErrBadArgument);
}

// ---- Documents' list tables ----

/// One LVL: start, nfc, flags, the text, with an optional paragraph grpprl.
std::vector<uint8_t> Lvl(int32_t start, uint8_t nfc, uint8_t flags, std::vector<uint16_t> text,
                         std::vector<uint8_t> papx = {}) {
    LevelRecord r;
    r.lvlf.iStartAt = start;
    r.lvlf.nfc = nfc;
    r.lvlf.flags = flags;
    r.papx = std::move(papx);
    r.text = std::move(text);
    return r.Serialize();
}

// One LSTF of 28 bytes: lsid 4, a zero field 4, nine style indexes 18, flags 1 and a last byte 1.
// Only level 0 gets a style; 0x0FFF in the other eight means no linked style. Bit 0x01 of the
// flags marks a one-level list.
std::vector<uint8_t> Lstf(uint32_t lsid, uint16_t istd0, uint8_t flags) {
    std::vector<uint8_t> v;
    Put32(v, lsid);
    Put32(v, 0);
    Put16(v, istd0);
    for (int i = 1; i < 9; ++i)
        Put16(v, 0x0FFF);
    v.push_back(flags);
    v.push_back(0);
    return v;
}

// A table stream with the position and length of its LST and LFO blocks. A pair left at 0 means
// that the document has no such table.
struct Layout {
    std::vector<uint8_t> bytes;
    uint32_t lstFc = 0, lstLcb = 0, lfoFc = 0, lfoLcb = 0;
};

/// LST (two lists: 0x1234 with nine levels, 0x99 one-level), the levels, and four overrides:
/// plain; fStartAt alone on level 0; fFormatting alone on level 1; both on level 2.
Layout Document() {
    Layout d;
    auto& v = d.bytes;
    v = {0xEE, 0xEE}; // something before, so that no position is 0
    d.lstFc = static_cast<uint32_t>(v.size());
    Put16(v, 2);
    auto a = Lstf(0x1234, 20, 0);
    auto b = Lstf(0x99, 21, 0x01);
    v.insert(v.end(), a.begin(), a.end());
    v.insert(v.end(), b.begin(), b.end());
    // Measured before the levels go in: 2 + 2 x 28 = 58. The levels follow the LST directly, and
    // its length does not count them.
    d.lstLcb = static_cast<uint32_t>(v.size()) - d.lstFc;
    for (uint16_t level = 0; level < 9; ++level) {
        auto l = Lvl(1, kNfcArabic, 0, {level, '.'});
        v.insert(v.end(), l.begin(), l.end());
    }
    // The one-level list stores a single LVL, right after the nine of the first list, since levels
    // lie in the order of the lists.
    auto one = Lvl(3, kNfcUpperRoman, 0, {0, ')'});
    v.insert(v.end(), one.begin(), one.end());
    d.lfoFc = static_cast<uint32_t>(v.size());
    Put32(v, 4);
    // How many LFOLVLs each override has. All four LFOs of 16 bytes come first, and their level
    // data follows in the same order.
    const uint8_t counts[4] = {0, 1, 1, 1};
    for (uint8_t c : counts) {
        Put32(v, 0x1234);
        Put32(v, 0);
        Put32(v, 0);
        v.push_back(c);
        v.push_back(0);
        v.push_back(0);
        v.push_back(0);
    }
    Put32(v, 0xFFFFFFFF); // override 1: no LFOLVLs
    Put32(v, 0xFFFFFFFF); // override 2: start 5 on level 0
    Put32(v, 5);
    // The low four bits are the level, 0x10 is fStartAt and 0x20 is fFormatting. So 0x10 is a
    // start on level 0, 0x21 formatting on level 1 and 0x32 both on level 2.
    v.insert(v.end(), {0x10, 0, 0, 0});
    Put32(v, 0xFFFFFFFF); // override 3: formatting on level 1
    // This start must not be used, as fStartAt is not set. Neither may the 7 in the LVL below:
    // level 1 keeps its own start, 1.
    Put32(v, 40);
    v.insert(v.end(), {0x21, 0, 0, 0});
    auto f1 = Lvl(7, kNfcUpperLetter, 0, {'[', 1, ']'});
    v.insert(v.end(), f1.begin(), f1.end());
    Put32(v, 0xFFFFFFFF); // override 4: both on level 2
    // Also to be ignored: with both flags set the start comes from the LVL that follows, which
    // says 9.
    Put32(v, 50);
    v.insert(v.end(), {0x32, 0, 0, 0});
    auto f2 = Lvl(9, kNfcLowerRoman, 2, {2});
    v.insert(v.end(), f2.begin(), f2.end());
    d.lfoLcb = static_cast<uint32_t>(v.size()) - d.lfoFc;
    return d;
}

// Loads the three tables from a Layout and hands them to each other through IListTables. The
// constructor does not fail the test on a load error but leaves the code in loaded, so tests of
// damaged input can check it. Each test that needs the tables must look at loaded first.
struct ListStore : IListTables {
    explicit ListStore(const Layout& d) {
        EXPECT_EQ(s.Open(d.bytes), 0u);
        // The positions and lengths have to be in the FIB before any table loads, because the
        // bytes alone do not tell where the blocks are.
        s.fib.SetDataPos(IFib::kPlfLst, d.lstFc);
        s.fib.SetDataLength(IFib::kPlfLst, d.lstLcb);
        s.fib.SetDataPos(IFib::kPlfLfo, d.lfoFc);
        s.fib.SetDataLength(IFib::kPlfLfo, d.lfoLcb);
        s.Put(DataSlot::kListTable, &lst);
        s.Put(DataSlot::kListLevels, &lvl);
        s.Put(DataSlot::kListOverrides, &lfo);
        loaded = lfo.Load(&s.params);
        if (loaded == 0)
            loaded = lst.Load(&s.params);
        if (loaded == 0)
            loaded = lvl.Load(&s.params);
    }
    DLst* GetListTable() override { return &lst; }
    DLvl* GetListLevels() override { return &lvl; }
    DLfo* GetListOverrides() override { return &lfo; }
    // Writes in the order in which the blocks lie in the stream: the levels follow the LST, and
    // the overrides follow the levels.
    ResultCode Flush() {
        OSTX_TRY(lst.Flush());
        OSTX_TRY(lvl.Flush());
        return lfo.Flush();
    }
    LevelRecord Level(uint16_t ilfo, uint8_t level, bool* overridden = nullptr) {
        LevelRecord r;
        EXPECT_EQ(lvl.GetFullLevelData(ilfo, level, &r, overridden), 0u);
        return r;
    }

    // Declared before the tables, so it is destroyed after them and outlives the pointers put into
    // its slots.
    TableStore s;
    DLst lst;
    DLvl lvl{this};
    DLfo lfo{this};
    ResultCode loaded = 0;
};

TEST(ListTables, OneLevelListBecomesNineLevelAndOverridesApplyAsTheyShould) {
    ListStore l(Document());
    ASSERT_EQ(l.loaded, 0u);
    EXPECT_EQ(l.lst.GetCount(), 2u);
    EXPECT_EQ(l.lfo.GetCount(), 4u);
    wdLSTF b;
    ASSERT_EQ(l.lst.GetList(1, &b), 0u);
    // Loading clears the one-level flag and gives the style of level 0, 21, to all nine levels.
    EXPECT_EQ(b.flags & 0x01, 0);
    for (uint16_t istd : b.rgistdPara)
        EXPECT_EQ(istd, 21u);

    // Override 5 would name list 0x99; reach it through a new override.
    uint16_t ilfo = 0;
    ASSERT_EQ(l.s.Change([&] { return l.lfo.WriteNewLfo(0x99, &ilfo); }), 0u);
    // Override numbers count from 1, so the one added after four is 5.
    EXPECT_EQ(ilfo, 5u);
    LevelRecord first = l.Level(5, 0);
    EXPECT_EQ(first.lvlf.iStartAt, 3);
    EXPECT_EQ(first.text, (std::vector<uint16_t>{0, ')'}));
    std::vector<uint8_t> defaults;
    // The arguments are the first level and the number of levels, so this is the default for level
    // 2 alone. The list stored only level 0, and loading filled in the rest.
    ASSERT_EQ(DLvl::GetDefaultLVLF(2, 1, &defaults), 0u);
    LevelRecord two = l.Level(5, 2);
    EXPECT_EQ(two.Serialize(), defaults);
    EXPECT_EQ(two.lvlf.nfc, kNfcLowerRoman);
    EXPECT_EQ(two.lvlf.flags & 3, 2);
    EXPECT_EQ(two.text, (std::vector<uint16_t>{2, '.'}));
    EXPECT_EQ(get_le16(two.papx.data() + 10), 2160); // sprmPDxaLeft: 720 x 3

    struct Case {
        uint16_t ilfo;
        uint8_t level;
        int32_t start;
        // Tells whether the start number comes from the override. Formatting alone changes the
        // text and still gives false.
        bool overridden;
        std::vector<uint16_t> text;
    };
    const Case cases[] = {
        {1, 0, 1, false, {0, '.'}},      // no LFOLVL: as stored
        {2, 0, 5, true, {0, '.'}},       // fStartAt alone: the start only
        {3, 1, 1, false, {'[', 1, ']'}}, // fFormatting alone: the level, but its own start
        {4, 2, 9, true, {2}},            // both: the start of the override's LVL, not 50
        {2, 1, 1, false, {1, '.'}},      // another level of an override
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ilfo " << c.ilfo << " level " << int(c.level));
        // Set to the opposite of what is expected, so a call that leaves it unwritten fails the
        // test.
        bool overridden = !c.overridden;
        const LevelRecord r = l.Level(c.ilfo, c.level, &overridden);
        EXPECT_EQ(r.lvlf.iStartAt, c.start);
        EXPECT_EQ(overridden, c.overridden);
        EXPECT_EQ(r.text, c.text);
    }
}

TEST(ListTables, IndexesAndListsOutsideTheTablesGiveResultCodes) {
    ListStore l(Document());
    ASSERT_EQ(l.loaded, 0u);
    LevelRecord r;
    // Zero is no override number, 5 is past the four that exist, and level 9 is past the last
    // level, 8.
    EXPECT_EQ(l.lvl.GetFullLevelData(0, 0, &r, nullptr), kErrListIndex);
    EXPECT_EQ(l.lvl.GetFullLevelData(5, 0, &r, nullptr), kErrListIndex);
    EXPECT_EQ(l.lvl.GetFullLevelData(1, 9, &r, nullptr), kErrListIndex);
    uint16_t ilfo = 0;
    // An override for an unknown list is written without complaint; the missing lsid is reported
    // when its levels are asked for.
    ASSERT_EQ(l.s.Change([&] { return l.lfo.WriteNewLfo(0x5555, &ilfo); }), 0u);
    EXPECT_EQ(l.lvl.GetFullLevelData(ilfo, 0, &r, nullptr), kErrListNoLsid);
    uint16_t istd = 0;
    EXPECT_EQ(l.lst.GetLinkedStyle(0x5555, 0, &istd), kErrListNoLsid);
    ASSERT_EQ(l.lst.GetLinkedStyle(0x1234, 0, &istd), 0u);
    EXPECT_EQ(istd, 20u);
}

TEST(ListTables, ShortLevelBlockGivesEveryListTheDefaultLevels) {
    Layout d = Document();
    // Cut the last level of the one-level list in half: the block ends inside it.
    const uint32_t cut = 20;
    // The 20 bytes go from just before the overrides, so only their position has to move back; the
    // LST stays where it was.
    d.bytes.erase(d.bytes.begin() + d.lfoFc - cut, d.bytes.begin() + d.lfoFc);
    d.lfoFc -= cut;
    ListStore l(d);
    ASSERT_EQ(l.loaded, 0u);
    std::vector<uint8_t> defaults;
    ASSERT_EQ(DLvl::GetDefaultLVLF(0, 9, &defaults), 0u);
    ASSERT_EQ(l.Flush(), 0u);
    const std::vector<uint8_t> all = l.s.Table();
    const uint32_t start = l.s.fib.GetDataPos(IFib::kPlfLst) + l.s.fib.GetDataLength(IFib::kPlfLst);
    // Both lists now have nine default levels, even 0x1234, whose own levels were complete. The
    // overrides begin right behind the two sets.
    EXPECT_EQ(l.s.fib.GetDataPos(IFib::kPlfLfo), start + 2 * defaults.size());
    for (int list = 0; list < 2; ++list)
        EXPECT_TRUE(std::equal(defaults.begin(), defaults.end(),
                               all.begin() + start + list * defaults.size()))
            << list;
    // The overrides moved with the grown block and still read.
    uint32_t lsid = 0;
    ASSERT_EQ(l.lfo.GetLsid(2, &lsid), 0u);
    EXPECT_EQ(lsid, 0x1234u);
    EXPECT_EQ(l.Level(2, 0).lvlf.iStartAt, 5);
}

TEST(ListTables, ListLengthCoveringTheLevelsIsCutBackAndEmptyTablesAreAbsent) {
    Layout d = Document();
    const uint32_t lstLcb = d.lstLcb;
    d.lstLcb = d.lfoFc - d.lstFc; // the levels counted in
    {
        ListStore l(d);
        ASSERT_EQ(l.loaded, 0u);
        // The length is cut from the whole distance to the overrides back to the 58 bytes that two
        // LSTFs need, and the levels are read from there.
        EXPECT_EQ(l.s.fib.GetDataLength(IFib::kPlfLst), lstLcb);
        EXPECT_EQ(l.Level(1, 3).text, (std::vector<uint16_t>{3, '.'}));
    }
    Layout empty;
    empty.bytes = {0, 0, 0, 0, 0, 0, 0, 0};
    // Two bytes hold an LST count of 0, and the four from offset 2 an LFO count of 0. Such tables
    // lose both position and length on loading.
    empty.lstLcb = 2;
    empty.lfoFc = 2;
    empty.lfoLcb = 4;
    ListStore l(empty);
    ASSERT_EQ(l.loaded, 0u);
    for (IFib::FcLcbDefined id : {IFib::kPlfLst, IFib::kPlfLfo}) {
        EXPECT_EQ(l.s.fib.GetDataPos(id), 0u);
        EXPECT_EQ(l.s.fib.GetDataLength(id), 0u);
    }
    Layout damaged = Document();
    // Nine LSTFs need 2 + 9 x 28 = 254 bytes and the block has 58. A length that is too long is
    // cut back, but one that is too short is an error.
    put_le16(9, damaged.bytes.data() + damaged.lstFc); // nine LSTFs announced
    ListStore bad(damaged);
    EXPECT_EQ(bad.loaded, kErrListMalformed);
}

TEST(ListTables, RestartAfterLevel) {
    struct Case {
        uint8_t level, flags, limit, want;
    };
    // With flag 0x08 the limit counts if it is below the level, so level 4 with limit 2 gives 2;
    // limit 6, or level 0 with limit 2, gives 0. Without the flag the result is the level itself.
    const Case cases[] = {{4, 0x08, 2, 2}, {4, 0x08, 6, 0}, {4, 0x00, 2, 4}, {0, 0x08, 2, 0}};
    for (const Case& c : cases) {
        BasicAutoNumberData d;
        d.flags = c.flags;
        d.ilvlRestartLim = c.limit;
        EXPECT_EQ(DLvl::GetRestartAfterLevel(c.level, d), c.want);
    }
}

TEST(ListTables, NewListInADocumentWithoutListsIsWrittenReadBackAndUndoneAway) {
    Layout none;
    none.bytes = {1, 2, 3, 4};
    ListStore l(none);
    ASSERT_EQ(l.loaded, 0u);
    std::vector<uint8_t> levels;
    ASSERT_EQ(DLvl::GetDefaultLVLF(0, 9, &levels), 0u);
    // An LVL opens with its start number in little-endian order, so the first byte is the low one.
    levels[0] = 4; // level 0 starts at 4
    const uint16_t linked[9] = {1, 2, 3, 4095, 4095, 4095, 4095, 4095, 4095};
    uint32_t lsid = 0;
    uint16_t ilfo = 0;
    // The list comes first because the override needs the lsid it hands out. All three writes are
    // one change, so a single Undo later removes list, levels and override together.
    ASSERT_EQ(l.s.Change([&] {
        OSTX_TRY(l.lst.WriteNewLst(linked, &lsid));
        OSTX_TRY(l.lvl.WriteNewLvl(levels));
        return l.lfo.WriteNewLfo(lsid, &ilfo);
    }),
              0u);
    EXPECT_EQ(lsid, 1u);
    EXPECT_EQ(ilfo, 1u);
    // Run again after the redo, so it must hold for any state with just this list. It flushes
    // first, to compare the tables as they are once written. A failed ASSERT in here leaves the
    // lambda only, and the test goes on.
    auto check = [&] {
        ASSERT_EQ(l.Flush(), 0u);
        std::vector<uint8_t> read;
        for (uint8_t level = 0; level < 9; ++level) {
            const auto bytes = l.Level(1, level).Serialize();
            read.insert(read.end(), bytes.begin(), bytes.end());
        }
        EXPECT_EQ(read, levels);
        uint16_t istd = 0;
        ASSERT_EQ(l.lst.GetLinkedStyle(lsid, 2, &istd), 0u);
        EXPECT_EQ(istd, 3u);
        std::vector<uint8_t> lfo;
        Put32(lfo, 1);
        Put32(lfo, 1);
        // Count 4 and one LFO of 16, of which only the lsid is not zero. The 0xFFFFFFFF added next
        // is the level data of an override without LFOLVLs.
        lfo.resize(4 + 16, 0);
        Put32(lfo, 0xFFFFFFFF);
        EXPECT_EQ(l.s.Pair(IFib::kPlfLfo, &l.lfo), lfo);
        // The count of 2 bytes and one LSTF of 28.
        EXPECT_EQ(l.s.fib.GetDataLength(IFib::kPlfLst), 30u);
    };
    check();
    // The second list gets no levels and no override, as only its place in the list table is
    // looked at before it is undone.
    ASSERT_EQ(l.s.Change([&] {
        uint32_t second = 0;
        return l.lst.WriteNewLst(linked, &second);
    }),
              0u);
    wdLSTF two;
    ASSERT_EQ(l.lst.GetList(1, &two), 0u);
    EXPECT_EQ(two.lsid, 2u);
    // Lookups by lsid follow every change of the table, undo and redo included.
    unsigned offset = 0;
    ASSERT_EQ(l.lst.FindListByLsid(2, &offset), 0u);
    // Behind the count and the first LSTF: 2 + 28 = 30.
    EXPECT_EQ(offset, 2u + DLst::kLstfSize);

    ASSERT_EQ(l.s.changes.driver->Undo(), 0u);
    EXPECT_EQ(l.lst.FindListByLsid(2, nullptr), kErrListNoLsid);
    EXPECT_EQ(l.lst.FindListByLsid(1, nullptr), 0u);
    // Takes back the first change as a whole, after which the flush must leave neither table and
    // only the four bytes the document began with.
    ASSERT_EQ(l.s.changes.driver->Undo(), 0u);
    EXPECT_EQ(l.lst.FindListByLsid(1, nullptr), kErrListNoLsid);
    ASSERT_EQ(l.Flush(), 0u);
    for (IFib::FcLcbDefined id : {IFib::kPlfLst, IFib::kPlfLfo})
        EXPECT_EQ(l.s.fib.GetDataLength(id), 0u) << id;
    EXPECT_EQ(l.s.Table(), none.bytes);
    // One Redo brings back the first change only, so lsid 2 is still unknown at the end.
    ASSERT_EQ(l.s.changes.driver->Redo(), 0u);
    ASSERT_EQ(l.Flush(), 0u);
    check();
    EXPECT_EQ(l.lst.FindListByLsid(2, nullptr), kErrListNoLsid);
}

} // namespace

} // namespace test_list_tables
