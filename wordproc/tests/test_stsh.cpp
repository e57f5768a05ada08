// The style sheet: the default sheet, the style list and its hidden rules, load-time renames,
// custom styles in the built-in slots, AddStyle in both base sizes with undo and redo, GetUpx
// (8-bit names, bounded copies), damaged sheets, and the engine's built-in style names.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "core/byte-order.h"
#include "table-fixture.h"
#include "wordproc/layout/set-up-locale.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/stsh.h"

namespace test_stsh {

using storetest::Put16;
using storetest::TableStore;

namespace {

// Tests fill this with positional braces, so the order of the fields matters: sti, stk, base,
// next, grfstd, istdLink, name, upx. With stk, 1 is a paragraph style, 2 a character style and 3 a
// table style; sti 4094 marks a custom style.
struct Std {
    uint16_t sti = 4094;
    uint16_t stk = 1;
    // Shares a 16-bit word with stk, as next does with the UPX count, so both must fit in 12 bits.
    // 4095 means that the style has no base.
    uint16_t base = 0;
    uint16_t next = 0;
    uint16_t grfstd = 0;
    // Reaches the bytes only with an 18-byte base; MakeStd drops it for a 10-byte one.
    uint16_t istdLink = 0;
    std::u16string name;
    std::vector<std::vector<uint8_t>> upx;
    /// Writes the name with an 8-bit count (as old writers did).
    bool byteName = false;
};

/// An LPStd for a base of `cbBase` bytes.
std::vector<uint8_t> MakeStd(const Std& s, uint16_t cbBase) {
    std::vector<uint8_t> v;
    Put16(v, s.sti);
    // The low 4 bits hold stk and the upper 12 the base. A style with stk 1 and base 4095 gives
    // 0xFFF1.
    Put16(v, static_cast<uint16_t>(s.stk | (s.base << 4)));
    Put16(v, static_cast<uint16_t>(s.upx.size() | (s.next << 4)));
    // Holds the place of bchUpe, which is known only once the name and the UPXs are written; it is
    // filled in at the end.
    Put16(v, 0);
    Put16(v, s.grfstd);
    if (cbBase == 18) {
        Put16(v, s.istdLink);
        v.resize(18, 0);
    }
    if (s.byteName) {
        v.push_back(static_cast<uint8_t>(s.name.size()));
        for (char16_t c : s.name)
            v.push_back(static_cast<uint8_t>(c));
        // The terminator follows the name but is not part of its count.
        v.push_back(0);
    } else {
        Put16(v, static_cast<uint16_t>(s.name.size()));
        for (char16_t c : s.name)
            Put16(v, c);
        Put16(v, 0);
    }
    // UPXs start on even offsets. With a 10-byte base and the 8-bit name "Old", the size is 10 + 1
    // + 3 + 1 = 15, so one pad byte brings it to 16.
    if (v.size() % 2)
        v.push_back(0);
    for (const auto& u : s.upx) {
        // The count leaves out the pad byte, so a reader must round an odd length up to find the
        // next UPX. A 3-byte UPX takes 2 + 3 + 1 = 6 bytes here.
        Put16(v, static_cast<uint16_t>(u.size()));
        v.insert(v.end(), u.begin(), u.end());
        if (u.size() % 2)
            v.push_back(0);
    }
    // Offset 6 is the bchUpe word, counted from the start of the STD. In a slot read back with its
    // leading length word the same field is at offset 8, which is where the tests look for it.
    put_le16(static_cast<uint16_t>(v.size()), v.data() + 6);
    std::vector<uint8_t> lp;
    Put16(lp, static_cast<uint16_t>(v.size()));
    lp.insert(lp.end(), v.begin(), v.end());
    return lp;
}

/// A sheet: an 18-byte Stshif header and the slots (an empty optional is an empty slot).
std::vector<uint8_t> MakeSheet(uint16_t cbBase, const std::vector<std::optional<Std>>& slots) {
    std::vector<uint8_t> v;
    Put16(v, 18);
    Put16(v, static_cast<uint16_t>(slots.size()));
    Put16(v, cbBase);
    // Two bytes of length plus the 18-byte header make 20, so the first slot starts at offset 20.
    // The slot count is at offset 2 and the base size at offset 4; the damage cases below write to
    // these offsets.
    v.resize(20, 0);
    put_le16(7, v.data() + 14); // ftcAsci
    for (const auto& s : slots) {
        if (!s) {
            // An empty slot is just a zero length word. It still takes 2 bytes, so filling it
            // moves the later slots by the size of the new definition less 2.
            Put16(v, 0);
            continue;
        }
        const auto lp = MakeStd(*s, cbBase);
        v.insert(v.end(), lp.begin(), lp.end());
    }
    return v;
}

std::u16string Text(const VString& v) {
    std::u16string s;
    for (unsigned i = 0; i < v.GetNumChars(); ++i)
        s.push_back(static_cast<char16_t>(v.GetUCharAt(i)));
    return s;
}

// One row of the style list in plain values, so that a whole list can be compared in one
// expectation. exists is 0 for a built-in style that is offered in the list but has no definition
// in the sheet yet.
struct Listed {
    std::u16string name;
    uint16_t sti;
    int exists;
    int type;
    uint16_t istd;
    bool operator==(const Listed&) const = default;
};

// Lets gtest print a row when a comparison fails. Characters are narrowed one by one, which is
// enough for the ASCII names used in the expected lists.
std::ostream& operator<<(std::ostream& o, const Listed& l) {
    return o << std::string(l.name.begin(), l.name.end()) << " sti " << l.sti << " exists "
             << l.exists << " type " << l.type << " istd " << l.istd;
}

// Keeps the locale, the store and the style sheet together, because the store's parameters point
// at the locale and the store is given a pointer to the sheet. The result of Load is kept in
// loaded, as a constructor cannot use ASSERT; tests check it before they go on.
struct SheetStore {
    /// Loads `sheet` (empty: the document has none) with the engine's names.
    explicit SheetStore(const std::vector<uint8_t>& sheet, bool withLocale = true) {
        EXPECT_EQ(SetUpLocale(&locale), 0u);
        EXPECT_EQ(s.Open(sheet), 0u);
        // The length must be in the FIB before Load runs. A length of 0 is how a document without
        // a style sheet is set up.
        s.fib.SetDataLength(IFib::kStshf, static_cast<uint32_t>(sheet.size()));
        if (withLocale)
            s.params.styleDefaults = &locale;
        loaded = stsh.Load(&s.params);
        s.Put(DataSlot::kStyleSheet, &stsh);
    }
    std::vector<Listed> List() {
        std::vector<Listed> out;
        for (unsigned i = 0; i < stsh.GetStyleListCount(); ++i) {
            DStyleInfoBinary e;
            EXPECT_EQ(stsh.GetStyleEntry(i, &e), 0u);
            out.push_back({Text(*e.name), e.sti, e.exists, int(e.type), e.istd});
        }
        return out;
    }
    // A missing sti records a failure and gives back 0, which is also a valid row, so results
    // after such a failure mean nothing.
    uint32_t IndexOfSti(uint16_t sti) {
        uint32_t index = 0;
        EXPECT_TRUE(stsh.GetStyleIndexFromSti(sti, &index)) << sti;
        return index;
    }
    std::vector<uint8_t> Sheet() { return s.Pair(IFib::kStshf, &stsh); }
    // Reads the name from the definition in the slot, which can differ from the one in the list: a
    // stored "heading 2" is listed as "Heading 2".
    std::u16string StoredName(uint16_t istd) {
        StyleDefinition d;
        bool empty = true;
        EXPECT_EQ(stsh.GetStyleDefinition(istd, &d, &empty), 0u);
        return std::u16string(d.name.begin(), d.name.end());
    }

    PGWLocale locale;
    TableStore s;
    DStsh stsh;
    ResultCode loaded = 0;
};

TEST(Stsh, DocumentWithoutStyleSheetGetsThe932ByteDefault) {
    SheetStore d({});
    ASSERT_EQ(d.loaded, 0u);
    for (IFib::FcLcbDefined id : {IFib::kStshfOrig, IFib::kStshf}) {
        EXPECT_EQ(d.s.fib.GetDataPos(id), 0u);
        EXPECT_EQ(d.s.fib.GetDataLength(id), 932u);
    }
    EXPECT_EQ(d.Sheet(), DStsh::DefaultStshfData());
    uint32_t count = 0;
    ASSERT_EQ(d.stsh.GetStyleCount(&count), 0u);
    EXPECT_EQ(count, 15u);
    EXPECT_EQ(d.stsh.GetStdBaseSize(), 18u);
    // Rows come in name order, not in istd order. The three headings are listed although their
    // slots are empty (exists 0). Default Paragraph Font and Table Normal have definitions but no
    // row.
    EXPECT_EQ(d.List(), (std::vector<Listed>{{u"Heading 1", 1, 0, 1, 1},
                                             {u"Heading 2", 2, 0, 1, 2},
                                             {u"Heading 3", 3, 0, 1, 3},
                                             {u"Normal", 0, 1, 1, 0}}));
    EXPECT_TRUE(d.stsh.DoesStyleExists(DStsh::kIndexNormal));
    EXPECT_TRUE(d.stsh.DoesStyleExists(DStsh::kIndexDefaultParagraphFont));
    EXPECT_EQ(d.stsh.GetIstdFromStyleIndex(DStsh::kIndexNormal), 0u);
    // Default Paragraph Font is reached through its own index constant, since none of the four
    // rows leads to istd 10.
    EXPECT_EQ(d.stsh.GetIstdFromStyleIndex(DStsh::kIndexDefaultParagraphFont), 10u);
    // Table Normal (a table style) gives its paragraph and character UPXs, never the table's.
    char papx[512];
    char chpx[512];
    // The lengths start at 9 so that the zeros expected below prove that GetUpx wrote them.
    uint16_t pl = 9, cl = 9, tl = 9;
    ASSERT_EQ(d.stsh.GetUpx(11, &pl, papx, &cl, chpx, &tl, nullptr), 0u);
    EXPECT_EQ(pl, 2u);
    // A paragraph UPX begins with the istd of its style, and here those 2 bytes are all it holds.
    EXPECT_EQ(get_ule16(papx), 11u);
    EXPECT_EQ(cl, 0u);
    EXPECT_EQ(tl, 0u);
    uint16_t base = 0, next = 0;
    ASSERT_EQ(d.stsh.GetBaseStyle(11, &base), 0u);
    ASSERT_EQ(d.stsh.GetFollowStyle(11, &next), 0u);
    EXPECT_EQ(base, 4095u);
    EXPECT_EQ(next, 11u);
    // Beyond the count and empty slots: no error.
    ASSERT_EQ(d.stsh.GetBaseStyle(40, &base), 0u);
    EXPECT_EQ(base, 4095u);
    // Slot 5 is empty, and a style without a definition is followed by itself. The 11 left from
    // the call above would show if nothing had been written.
    ASSERT_EQ(d.stsh.GetFollowStyle(5, &next), 0u);
    EXPECT_EQ(next, 5u);
    VString name;
    // The list has rows 0 to 3, so 4 is the first index past its end.
    EXPECT_EQ(d.stsh.GetStyleInformation(4, &name, nullptr), kErrIndexPastEnd);
}

TEST(Stsh, AddStyleWritesEachBuiltInDefinitionInBothBaseSizesAndUndoEmptiesTheSlot) {
    struct Case {
        uint16_t sti;
        uint16_t cbBase;
        size_t size;
    };
    // Sizes include the leading length word. They are spelled out because the two bases differ by
    // more than the 8 extra bytes: Normal grows by 28, Heading 1 by 18.
    const Case cases[] = {{0, 10, 38}, {0, 18, 66}, {1, 10, 74}, {1, 18, 92},
                          {2, 10, 72}, {2, 18, 94}, {3, 10, 66}, {3, 18, 88}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sti " << c.sti << " base " << c.cbBase);
        Std mine;
        mine.name = u"Mine";
        // The paragraph UPX names 5 although the style sits in slot 4, a marker that shows below
        // that the right bytes were read.
        mine.upx = {{5, 0}, {}};
        const auto sheet =
            MakeSheet(c.cbBase, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, mine});
        SheetStore d(sheet);
        ASSERT_EQ(d.loaded, 0u);
        const uint32_t index = d.IndexOfSti(c.sti);
        EXPECT_FALSE(d.stsh.DoesStyleExists(index));
        const unsigned mineOffset = d.stsh.GetSlotOffset(4);
        // The edit runs inside Change so that the driver has a step to undo and redo.
        ASSERT_EQ(d.s.Change([&] { return d.stsh.AddStyle(index); }), 0u);
        const auto def = DStsh::BuiltInDefinition(c.sti, c.cbBase);
        EXPECT_EQ(def.size(), c.size);
        std::vector<uint8_t> slot;
        ASSERT_EQ(d.stsh.ReadSlot(c.sti, &slot), 0u);
        EXPECT_EQ(slot, def);
        // The empty slot already took 2 bytes. Normal with an 18-byte base is 66 bytes long, so
        // slot 4 moves by 64.
        EXPECT_EQ(d.stsh.GetSlotOffset(4), mineOffset + c.size - 2);
        EXPECT_TRUE(d.stsh.DoesStyleExists(index));
        EXPECT_EQ(d.stsh.GetIstdFromStyleIndex(index), c.sti);
        // The custom style behind it still reads right.
        char papx[512];
        uint16_t pl = 0;
        ASSERT_EQ(d.stsh.GetUpx(4, &pl, papx, nullptr, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(pl, 2u);
        EXPECT_EQ(papx[0], 5);
        const auto added = d.Sheet();

        ASSERT_EQ(d.s.changes.driver->Undo(), 0u);
        // Undo has to restore more than the bytes: the list entry, its istd and the slot offsets
        // are checked as well, since a stale offset would make later reads land in the wrong
        // place.
        EXPECT_EQ(d.Sheet(), sheet);
        EXPECT_FALSE(d.stsh.DoesStyleExists(index));
        EXPECT_EQ(d.stsh.GetIstdFromStyleIndex(index), DStsh::kNoSlot);
        EXPECT_EQ(d.stsh.GetSlotOffset(4), mineOffset);
        ASSERT_EQ(d.s.changes.driver->Redo(), 0u);
        EXPECT_EQ(d.Sheet(), added);
        EXPECT_TRUE(d.stsh.DoesStyleExists(index));
    }
}

TEST(Stsh, AddStyleUsesTheLocaleNameAndMovesLaterOffsets) {
    // Built by hand rather than with SheetStore, whose constructor loads the sheet at once; the
    // name has to be changed before Load.
    PGWLocale l;
    ASSERT_EQ(SetUpLocale(&l), 0u);
    ASSERT_EQ(l.SetStyleName(3, "Third Level Heading"), 0u); // 19 characters, not 9
    TableStore s;
    ASSERT_EQ(s.Open({}), 0u);
    s.params.styleDefaults = &l;
    DStsh stsh;
    ASSERT_EQ(stsh.Load(&s.params), 0u);
    s.Put(DataSlot::kStyleSheet, &stsh);
    uint32_t index = 0;
    ASSERT_TRUE(stsh.GetStyleIndexFromSti(3, &index));
    const unsigned dpf = stsh.GetSlotOffset(10);
    ASSERT_EQ(s.Change([&] { return stsh.AddStyle(index); }), 0u);
    std::vector<uint8_t> slot;
    ASSERT_EQ(stsh.ReadSlot(3, &slot), 0u);
    // The name is 10 characters longer than "Heading 3", which is 20 bytes in UTF-16, so the
    // 88-byte definition becomes 108.
    EXPECT_EQ(slot.size(), 88u + 20u);
    EXPECT_EQ(get_ule16(slot.data() + 8), slot.size() - 2); // bchUpe follows cbStd
    // Slot 3 grows from its 2-byte empty form to 108 bytes, a move of 106, or 86 + 20.
    EXPECT_EQ(stsh.GetSlotOffset(10), dpf + 86 + 20);
    StyleDefinition def;
    bool empty = true;
    ASSERT_EQ(stsh.GetStyleDefinition(3, &def, &empty), 0u);
    EXPECT_EQ(std::u16string(def.name.begin(), def.name.end()), u"Third Level Heading");
    // The UPXs followed whole: the heading's paragraph UPX names istd 3.
    char papx[512];
    uint16_t pl = 0;
    ASSERT_EQ(stsh.GetUpx(3, &pl, papx, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(pl, 16u);
    EXPECT_EQ(get_ule16(papx), 3u);
}

TEST(Stsh, BuiltInStylesTakeTheLocaleNamesAtLoadAndLaterSlotsMove) {
    Std standard{0, 1, 4095, 0, 0, 0, u"Standard", {{0, 0}, {}}};
    // The stored name carries aliases after commas. The whole string of 25 characters gives way to
    // the 9 of "Heading 1".
    Std heading1{1, 1, 0, 0, 0, 0, u"\u00DCberschrift 1,Heading1,H1", {{1, 0}, {0x35, 0x08, 1}}};
    Std heading2{2, 1, 0, 0, 0, 0, u"heading 2", {{2, 0}, {}}}; // case only: kept
    Std h3{3, 1, 0, 0, 0, 0, u"H3", {{3, 0}, {}}};              // grows
    Std mine{4094, 1, 0, 0, 0, 0, u"Mine", {{4, 0}, {}}};
    const auto sheet = MakeSheet(18, {standard, heading1, heading2, h3, mine});
    SheetStore d(sheet);
    ASSERT_EQ(d.loaded, 0u);
    EXPECT_EQ(d.StoredName(0), u"Normal");
    EXPECT_EQ(d.StoredName(1), u"Heading 1");
    EXPECT_EQ(d.StoredName(2), u"heading 2");
    EXPECT_EQ(d.StoredName(3), u"Heading 3");
    EXPECT_EQ(d.StoredName(4), u"Mine");
    // Change in bytes for slots 0 to 3, at 2 bytes a character: "Standard" to "Normal" is -4, the
    // long heading name -32, the kept name 0, and "H3" to "Heading 3" +14.
    const int deltas[] = {2 * (6 - 8), 2 * (9 - 25), 0, 2 * (9 - 2)};
    unsigned expected = 0;
    for (unsigned istd = 0; istd < 5; ++istd) {
        EXPECT_EQ(d.stsh.GetSlotOffset(static_cast<uint16_t>(istd)), expected) << istd;
        std::vector<uint8_t> slot;
        ASSERT_EQ(d.stsh.ReadSlot(static_cast<uint16_t>(istd), &slot), 0u);
        EXPECT_EQ(get_ule16(slot.data() + 8), slot.size() - 2) << "bchUpe of " << istd;
        // Adding up the real slot sizes gives the offset the next slot must have, so a shift
        // missed in one rename shows in the slots after it.
        expected += static_cast<unsigned>(slot.size());
        if (istd < 4) {
            // A negative delta wraps when it is converted to size_t, and the sum wraps back to the
            // right size.
            EXPECT_EQ(slot.size(),
                      MakeStd(std::vector<Std>{standard, heading1, heading2, h3}[istd], 18).size() +
                          deltas[istd]);
        }
    }
    // The character UPX of Heading 1 still reads after its name shrank.
    char chpx[512];
    uint16_t cl = 0;
    ASSERT_EQ(d.stsh.GetUpx(1, nullptr, nullptr, &cl, chpx, nullptr, nullptr), 0u);
    ASSERT_EQ(cl, 3u);
    EXPECT_EQ(static_cast<uint8_t>(chpx[0]), 0x35);
    EXPECT_EQ(d.List(), (std::vector<Listed>{{u"Heading 1", 1, 1, 1, 1},
                                             {u"Heading 2", 2, 1, 1, 2},
                                             {u"Heading 3", 3, 1, 1, 3},
                                             {u"Mine", 4094, 1, 1, 4},
                                             {u"Normal", 0, 1, 1, 0}}));
    // Renames are not edits: nothing to undo.
    ASSERT_EQ(d.s.changes.driver->Undo(), 0u);
    EXPECT_EQ(d.StoredName(0), u"Normal");
}

// Each case puts its style in slot 4, behind empty built-in slots, and asks whether istd 4 has a
// row. In grfstd, 0x0002 hides a style with either base shown to carry it, while 0x0100 counts
// only with the 18-byte base.
TEST(Stsh, HiddenSemiHiddenAndLinkedStylesFollowTheListRules) {
    struct Case {
        const char* what;
        uint16_t cbBase;
        Std style;
        bool listed;
        int type;
    };
    const Case cases[] = {
        {"hidden custom", 18, {4094, 1, 0, 0, 0x0002, 0, u"Secret", {{4, 0}}}, false, 0},
        {"semi-hidden custom", 18, {4094, 1, 0, 0, 0x0100, 0, u"Half", {{4, 0}}}, false, 0},
        {"semi-hidden bit ignored with a 10-byte base",
         10,
         {4094, 1, 0, 0, 0x0100, 0, u"Half", {{4, 0}}},
         true,
         1},
        {"paragraph style linked", 18, {4094, 1, 0, 0, 0, 7, u"Linked", {{4, 0}}}, true, 5},
        {"character style linked", 18, {4094, 2, 0, 0, 0, 7, u"CharLinked", {{}}}, false, 0},
        {"character style", 18, {4094, 2, 0, 0, 0, 0, u"Char", {{}}}, true, 2},
        {"table style", 18, {4094, 3, 0, 0, 0, 0, u"Grid", {{}, {4, 0}, {}}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SheetStore d(
            MakeSheet(c.cbBase, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, c.style}));
        ASSERT_EQ(d.loaded, 0u);
        uint32_t index = 0;
        EXPECT_EQ(d.stsh.GetStyleIndexFromIstd(4, &index), c.listed);
        if (c.listed) {
            pgw_style_type type{};
            ASSERT_EQ(d.stsh.GetStyleInformation(index, nullptr, &type), 0u);
            EXPECT_EQ(int(type), c.type);
        }
    }
    // A hidden built-in style removes the listed default of that name.
    Std hidden1{1, 1, 0, 0, 0x0002, 0, u"Heading 1", {{1, 0}}};
    SheetStore d(MakeSheet(18, {std::nullopt, hidden1}));
    uint32_t index = 0;
    EXPECT_FALSE(d.stsh.GetStyleIndexFromSti(1, &index));
    // The default list has four rows; without Heading 1, three remain. The other built-in styles
    // stay listed although this sheet has no definitions for them.
    EXPECT_EQ(d.stsh.GetStyleListCount(), 3u);
}

TEST(Stsh, CustomStyleInAHeadingSlotGivesWayToTheBuiltInDefinition) {
    for (uint16_t cbBase : {10, 18}) {
        SCOPED_TRACE(cbBase);
        Std custom{4094, 1, 0, 0, 0, 0, u"Custom", {{2, 0}, {}}};
        SheetStore d(MakeSheet(cbBase, {std::nullopt, std::nullopt, custom, std::nullopt}));
        ASSERT_EQ(d.loaded, 0u);
        std::vector<uint8_t> slot;
        ASSERT_EQ(d.stsh.ReadSlot(2, &slot), 0u);
        // No AddStyle is called: Load itself has put the built-in definition in place of the
        // custom one, in the base size of the sheet.
        EXPECT_EQ(slot, DStsh::BuiltInDefinition(2, cbBase));
        EXPECT_TRUE(d.stsh.DoesStyleExists(d.IndexOfSti(2)));
        uint32_t index = 0;
        EXPECT_EQ(d.stsh.GetStyleIndexFromIstd(2, &index), true);
        // Looking up by istd and by sti must lead to the same row, so the custom style has left no
        // second entry.
        EXPECT_EQ(index, d.IndexOfSti(2));
    }
}

TEST(Stsh, GetUpxStepsOverByteNamesAndNeverWritesPastTheBuffer) {
    // Read as a 16-bit count, the first two name bytes, 3 and 'O' (0x4F), would give 0x4F03, or
    // 20227 characters. The 5-byte paragraph UPX is odd on purpose: the character UPX is found
    // only if the pad byte is stepped over.
    Std old{4094, 1, 0, 0, 0, 0, u"Old", {{4, 0, 0x35, 0x08, 1}, {0x36, 0x08, 1}}};
    old.byteName = true;
    std::vector<uint8_t> big(300, 0x11);
    big[0] = 5;
    big[1] = 0;
    Std large{4094, 1, 0, 0, 0, 0, u"Large", {big, {}}};
    SheetStore d(
        MakeSheet(10, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, old, large}));
    ASSERT_EQ(d.loaded, 0u);
    char papx[512];
    char chpx[512];
    uint16_t pl = 0, cl = 0;
    ASSERT_EQ(d.stsh.GetUpx(4, &pl, papx, &cl, chpx, nullptr, nullptr), 0u);
    EXPECT_EQ(pl, 5u);
    EXPECT_EQ(static_cast<uint8_t>(papx[2]), 0x35);
    EXPECT_EQ(cl, 3u);
    EXPECT_EQ(static_cast<uint8_t>(chpx[0]), 0x36);
    // A 300-byte UPX and a 64-byte buffer inside a guarded block.
    std::vector<char> guarded(64 + 16, 'G');
    // The last argument is the room in the buffer. A UPX that does not fit is not cut short:
    // nothing is copied, the call fails, and the length still reports the 300 bytes needed.
    ASSERT_EQ(d.stsh.GetUpx(5, &pl, guarded.data(), nullptr, nullptr, nullptr, nullptr, 64),
              kErrStshUpxTooLong);
    EXPECT_EQ(pl, 300u);
    EXPECT_EQ(std::string(guarded.begin(), guarded.end()), std::string(80, 'G'));
}

TEST(Stsh, StyleCacheKeepsCopiesPerIstdAndForgetsAnEmptiedSlot) {
    SheetStore d({});
    const uint8_t pap[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(d.stsh.CacheStyle(3, DStsh::kCachePap, pap, sizeof pap), 0u);
    // The default sheet has 15 slots, so istd 99 is outside it. The call succeeds but stores
    // nothing.
    ASSERT_EQ(d.stsh.CacheStyle(99, DStsh::kCachePap, pap, sizeof pap), 0u); // ignored
    uint8_t out[6] = {};
    EXPECT_TRUE(d.stsh.CheckCacheForStyle(3, DStsh::kCachePap, out, sizeof out));
    EXPECT_EQ(out[5], 6);
    // Paragraph and character properties are cached apart, so the entry stored for istd 3 does not
    // answer for the other kind.
    EXPECT_FALSE(d.stsh.CheckCacheForStyle(3, DStsh::kCacheChp, nullptr, sizeof out));
    wdSmallCHP chp;
    chp.hps = 31;
    ASSERT_EQ(d.stsh.CacheStyle(3, &chp), 0u);
    wdSmallCHP back;
    ASSERT_TRUE(d.stsh.CheckCacheForStyle(3, &back));
    EXPECT_EQ(back.hps, 31);
    wdSmallPAP pap2;
    EXPECT_FALSE(d.stsh.CheckCacheForStyle(4, &pap2));
    ASSERT_EQ(d.s.Change([&] { return d.stsh.AddStyle(d.IndexOfSti(3)); }), 0u);
    // Filling the slot keeps what was cached; a null buffer just asks whether an entry is there.
    // Undo then empties the slot, and both kinds of entry for istd 3 must go.
    EXPECT_TRUE(d.stsh.CheckCacheForStyle(3, DStsh::kCachePap, nullptr, sizeof out));
    ASSERT_EQ(d.s.changes.driver->Undo(), 0u);
    EXPECT_FALSE(d.stsh.CheckCacheForStyle(3, DStsh::kCachePap, nullptr, sizeof out));
    EXPECT_FALSE(d.stsh.CheckCacheForStyle(3, &back));
}

TEST(Stsh, DamagedSheetsGiveTheMalformedCode) {
    Std one{0, 1, 4095, 0, 0, 0, u"Normal", {{0, 0}}};
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The undamaged sheet is 60 bytes: 20 of header and a 40-byte slot. The first three cases
    // write a length or count far beyond that, and the last a base too small for the five words an
    // STD begins with.
    const Case cases[] = {
        {"cbStshi beyond the sheet", [](auto& v) { put_le16(5000, v.data()); }},
        {"cstd beyond the definitions", [](auto& v) { put_le16(9000, v.data() + 2); }},
        {"an STD running past the sheet", [](auto& v) { put_le16(4000, v.data() + 20); }},
        {"base size below 10", [](auto& v) { put_le16(4, v.data() + 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sheet = MakeSheet(18, {one});
        c.damage(sheet);
        SheetStore d(sheet);
        EXPECT_EQ(d.loaded, kErrStshMalformed);
    }
}

TEST(Stsh, EveryBuiltInStyleHasItsOwnStandardName) {
    PGWLocale locale;
    ASSERT_EQ(SetUpLocale(&locale), 0u);
    std::set<std::u16string> seen;
    for (unsigned sti = 0; sti < PGWLocale::kStyleCount; ++sti) {
        const uint16_t* n = locale.GetStyleName(sti);
        // Stops the test before the loop below reads through a null pointer.
        ASSERT_NE(n, nullptr) << sti;
        std::u16string s;
        for (; *n; ++n)
            s.push_back(static_cast<char16_t>(*n));
        EXPECT_FALSE(s.empty()) << sti;
        // insert reports false for a name already in the set, so a name shared by two styles fails
        // at the second sti.
        EXPECT_TRUE(seen.insert(s).second) << "repeated name at sti " << sti;
    }
    const std::pair<unsigned, std::u16string> known[] = {
        {0, u"Normal"},         {1, u"Heading 1"}, {9, u"Heading 9"},
        {10, u"Index 1"},       {19, u"TOC 1"},    {65, u"Default Paragraph Font"},
        {105, u"Table Normal"}, {107, u"No List"}, {153, u"Balloon Text"}};
    for (const auto& [sti, name] : known) {
        const uint16_t* n = locale.GetStyleName(sti);
        EXPECT_EQ(std::u16string(n, n + name.size()), name) << sti;
    }
    EXPECT_EQ(locale.GetStyleName(168), nullptr);
}

} // namespace

} // namespace test_stsh
