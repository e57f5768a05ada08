// String tables: the default font table, finding and adding fonts, entries inserted and
// removed in each form with undo and redo through the change file, and damaged tables.
#include <gtest/gtest.h>

#include "core/byte-order.h"
#include "core/ref.h"
#include "table-fixture.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/sttbf.h"

namespace test_sttbf {

using storetest::Put16;
using storetest::PutWide;
using storetest::TableStore;

namespace {

// The vector carries a closing zero that the length passed to SetString leaves out. Even u""
// therefore hands over a pointer to real storage with length 0, which the tests for empty names
// depend on.
VString Wide(const std::u16string& s) {
    VString v;
    std::vector<uint16_t> units(s.begin(), s.end());
    units.push_back(0);
    EXPECT_EQ(v.SetString(units.data(), static_cast<unsigned>(s.size()), VString::kEncodeUTF16LE),
              0u);
    return v;
}

// Copies exactly GetNumChars() units and looks for no terminator, so a name read past its end
// shows up as extra characters in the comparison.
std::u16string Text(const VString& v) {
    std::u16string s;
    for (unsigned i = 0; i < v.GetNumChars(); ++i)
        s.push_back(static_cast<char16_t>(v.GetUCharAt(i)));
    return s;
}

/// An extended table of `names` with cbExtra bytes of `extra` after each.
std::vector<uint8_t> ExtendedTable(const std::vector<const char*>& names, uint16_t cbExtra = 0) {
    // The layout is a six-byte header (0xFFFF marker, entry count, cbExtra) followed by entries
    // that each start with a 16-bit character count. The first entry's count therefore sits at
    // offset 6, which the damaged-table test overwrites. Names are counted with strlen, so they
    // must be plain ASCII for the count to match the characters.
    std::vector<uint8_t> t;
    Put16(t, 0xFFFF);
    Put16(t, static_cast<uint16_t>(names.size()));
    Put16(t, cbExtra);
    for (const char* n : names) {
        Put16(t, static_cast<uint16_t>(strlen(n)));
        PutWide(t, n);
        for (unsigned i = 0; i < cbExtra; ++i)
            t.push_back(static_cast<uint8_t>(0xA0 + i));
    }
    return t;
}

// A font table loaded from an empty table stream and registered in its data slot, so that Change,
// Undo and Redo on the store reach it. The store is declared before the fonts and so outlives
// them, which matters because the fonts were loaded from its params.
struct FontStore {
    FontStore() {
        EXPECT_EQ(s.Open({}), 0u);
        EXPECT_EQ(fonts.Load(&s.params), 0u);
        s.Put(DataSlot::kFontTable, &fonts);
    }
    // Goes through GetFont for each index, so every entry has to decode and not merely be counted.
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> out;
        for (unsigned i = 0; i < fonts.GetCount(); ++i) {
            wdSmallFFN f;
            EXPECT_EQ(fonts.GetFont(i, &f), 0u);
            out.push_back(Text(f.name));
        }
        return out;
    }
    TableStore s;
    DSttbfffn fonts;
};

// The 238 bytes are the 4-byte header plus four entries of 2 * length + 42 bytes: 72 for Times New
// Roman, 54 for Symbol, 52 for Arial and 56 for Courier. The first entry starts at offset 4, which
// puts its weight, at entry offset 2, at byte 6 of the table.
TEST(Sttbf, DocumentWithoutFontTableGetsTheFourDefaultsAtTheEnd) {
    FontStore f;
    EXPECT_EQ(f.s.fib.GetDataPos(IFib::kSttbfFfn), 0u); // the table stream was empty
    EXPECT_EQ(f.s.fib.GetDataLength(IFib::kSttbfFfn), DSttbfffn::kDefaultTableSize);
    const auto bytes = f.s.Pair(IFib::kSttbfFfn, &f.fonts);
    ASSERT_EQ(bytes.size(), 238u);
    EXPECT_EQ(get_ule16(bytes.data()), 4u);
    // Times New Roman: cbFfnM1 = 2 * 15 + 41, wWeight 190.
    EXPECT_EQ(bytes[4], 71u);
    EXPECT_EQ(get_ule16(bytes.data() + 6), 190u);
    EXPECT_EQ(f.Names(),
              (std::vector<std::u16string>{u"Times New Roman", u"Symbol", u"Arial", u"Courier"}));
    // Index 4 equals the count, the first index out of range.
    wdSmallFFN font;
    EXPECT_EQ(f.fonts.GetFont(4, &font), kErrSttbfIndex);
}

// Each case runs in its own Change and depends on the ones before it: Wingdings takes index 4
// because four defaults precede it, Garamond then gets 5, and so on. Moving or adding a case
// shifts the expected indexes.
TEST(Sttbf, FindFontAddsEachMissingFontOnceUnderItsOwnNameAndUndoesToTheDefaults) {
    FontStore f;
    const auto before = f.s.Pair(IFib::kSttbfFfn, &f.fonts);
    struct Case {
        std::u16string name;
        unsigned index;
        // Zero marks a case whose font is already in the table, so the loop checks its index and
        // skips the entry bytes.
        uint8_t flags;
        uint8_t chs;
        uint8_t panose0;
    };
    const Case cases[] = {
        {u"Symbol", 1, 0, 0, 0},          // present: no entry added
        {u"Wingdings", 4, 0x06, 2, 5},    // the symbol entry
        {u"Garamond", 5, 0x06, 0, 0},     // unknown: kept under its own name, not as Courier
        {u"Courier", 3, 0, 0, 0},         // present
        {u"\u5B8B\u4F53", 6, 0x06, 0, 0}, // two non-Latin names stay apart
        {u"\u9ED1\u4F53", 7, 0x06, 0, 0}, {u"Wingdings", 4, 0, 0, 0}, // asked twice: one entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        // 99 matches no expected index, so a call that leaves the output untouched fails the check
        // below.
        unsigned index = 99;
        ASSERT_EQ(f.s.Change([&] { return f.fonts.FindFont(Wide(c.name), &index); }), 0u);
        EXPECT_EQ(index, c.index);
        if (c.flags == 0)
            continue;
        std::vector<uint8_t> entry;
        ASSERT_EQ(f.fonts.ReadEntry(index, &entry), 0u);
        // The first byte holds the entry's size less one. For Wingdings that is 2 * 9 + 41 = 59,
        // for an entry of 60 bytes: 40 fixed, 18 for the name and 2 for its zero.
        EXPECT_EQ(entry[0], 2 * c.name.size() + 41);
        EXPECT_EQ(entry[1], c.flags);
        EXPECT_EQ(get_ule16(entry.data() + 2), 400u);
        EXPECT_EQ(entry[4], c.chs);
        EXPECT_EQ(entry[6], c.panose0);
    }
    // Four defaults plus Wingdings, Garamond and the two non-Latin names; the other three requests
    // found an existing entry.
    EXPECT_EQ(f.Names().size(), 8u);
    // The Wingdings entry carries the symbol character set bits.
    std::vector<uint8_t> wing;
    ASSERT_EQ(f.fonts.ReadEntry(4, &wing), 0u);
    EXPECT_EQ(wing[16 + 7], 0x10);
    EXPECT_EQ(wing[16 + 19], 0x80);
    const auto after = f.s.Pair(IFib::kSttbfFfn, &f.fonts);

    // Seven undos match the seven Change calls, not the four fonts added: a Change that only found
    // a font still takes up one step. The loop counts must follow the number of cases.
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(f.s.changes.driver->Undo(), 0u);
    EXPECT_EQ(f.s.Pair(IFib::kSttbfFfn, &f.fonts), before);
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(f.s.changes.driver->Redo(), 0u);
    EXPECT_EQ(f.s.Pair(IFib::kSttbfFfn, &f.fonts), after);
}

// An empty name and one of 65 characters are both turned down before the table is touched, so the
// calls need no Change around them and the count stays at the four defaults.
TEST(Sttbf, FindFontRefusesNamesThatNoEntryCanHold) {
    FontStore f;
    unsigned index = 0;
    EXPECT_EQ(f.fonts.FindFont(Wide(u""), &index), kErrBadArgument);
    EXPECT_EQ(f.fonts.FindFont(Wide(std::u16string(65, u'x')), &index), kErrBadArgument);
    EXPECT_EQ(f.fonts.GetCount(), 4u);
}

TEST(Sttbf, FontNameWithoutTerminatorEndsWithItsEntry) {
    std::vector<uint8_t> t;
    Put16(t, 1);
    Put16(t, 0);
    std::vector<uint8_t> e(40, 0);
    // The size byte is the whole entry less one: 40 fixed bytes and 6 name bytes make 46, so 45 is
    // stored. With no zero after "Abc", the reader has to take the end of the name from this size.
    e[0] = 39 + 6; // three characters, no zero
    PutWide(e, "Abc");
    t.insert(t.end(), e.begin(), e.end());
    TableStore s;
    ASSERT_EQ(s.Open(t), 0u);
    s.fib.SetDataPos(IFib::kSttbfFfn, 0);
    s.fib.SetDataLength(IFib::kSttbfFfn, static_cast<uint32_t>(t.size()));
    DSttbfffn fonts;
    ASSERT_EQ(fonts.Load(&s.params), 0u);
    wdSmallFFN font;
    ASSERT_EQ(fonts.GetFont(0, &font), 0u);
    EXPECT_EQ(Text(font.name), u"Abc");
}

// Each case breaks one rule of the layout, and Load must report it instead of reading beyond the
// block.
TEST(Sttbf, DamagedTablesGiveTheMalformedCode) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"header cut short", {0xFF, 0xFF, 0x01}});
    auto tooMany = ExtendedTable({"a", "b"});
    // Offset 2 is the low byte of the count, just after the 0xFFFF marker.
    tooMany[2] = 3; // three entries announced, two there
    cases.push_back({"count beyond the entries", tooMany});
    auto longName = ExtendedTable({"ab"});
    // Forty wide characters need 80 bytes, while the whole table is 12 bytes long.
    longName[6] = 40; // the first count runs past the block
    cases.push_back({"entry beyond the block", longName});
    // 65535 entries are announced by a block that ends with its header.
    cases.push_back({"huge count", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableStore s;
        ASSERT_EQ(s.Open(c.bytes), 0u);
        s.fib.SetDataLength(IFib::kSttbfBkmk, static_cast<uint32_t>(c.bytes.size()));
        DSttbfBkmk names;
        EXPECT_EQ(names.Load(&s.params, IFib::kSttbfBkmk), kErrSttbfMalformed);
    }
    TableStore s;
    ASSERT_EQ(s.Open({0, 0, 0, 0}), 0u);
    // The four zero bytes form a valid empty table, so the length in the FIB is the one thing
    // wrong: 8 bytes claimed from a stream of 4. That is why the error names the FIB and not the
    // string table.
    s.fib.SetDataLength(IFib::kSttbfBkmk, 8); // past the stream
    DSttbfBkmk names;
    EXPECT_EQ(names.Load(&s.params, IFib::kSttbfBkmk), kErrFibMalformed);
}

// A bookmark name table loaded from the given bytes, with a change message attached so that tests
// can see which flags an edit raises. The message is put into the params before Load is called
// with them.
struct BookmarkStore {
    explicit BookmarkStore(const std::vector<uint8_t>& bytes) {
        EXPECT_EQ(s.Open(bytes), 0u);
        s.fib.SetDataLength(IFib::kSttbfBkmk, static_cast<uint32_t>(bytes.size()));
        s.params.dataChangeMessage = message.get();
        EXPECT_EQ(names.Load(&s.params, IFib::kSttbfBkmk), 0u);
        s.Put(DataSlot::kBookmarks, &names);
    }
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> out;
        for (unsigned i = 0; i < names.GetCount(); ++i) {
            VString n;
            EXPECT_EQ(names.GetBookmarkName(i, &n), 0u);
            out.push_back(Text(n));
        }
        return out;
    }
    TableStore s;
    Ref<DDataChangeMessage> message = Ref<DDataChangeMessage>::Adopt(new DDataChangeMessage());
    DSttbfBkmk names;
};

// Every state is kept as raw bytes, so undo and redo have to restore the header and the counts as
// well as the names. The steps build on one another, each starting from the table the previous one
// left.
TEST(Sttbf, BookmarkNamesInsertedAndRemovedAreUndoneAndRedone) {
    const std::vector<uint8_t> start = ExtendedTable({"alpha", "beta"});
    using Names = std::vector<std::u16string>;
    struct Step {
        const char* what;
        std::function<ResultCode(DSttbfBkmk&)> edit;
        Names after;
    };
    // The second step inserts at 9 in a table of three names: an index past the end appends,
    // whereas RemoveEntry rejects such an index. The last step passes 50 characters and expects
    // the first 41 to be stored.
    const Step steps[] = {
        {"insert in the middle",
         [](DSttbfBkmk& t) { return t.InsertName(1, Wide(u"gamma"), true); },
         {u"alpha", u"gamma", u"beta"}},
        {"append a name of length 0",
         [](DSttbfBkmk& t) { return t.InsertName(9, Wide(u""), true); },
         {u"alpha", u"gamma", u"beta", u""}},
        {"remove the first",
         [](DSttbfBkmk& t) { return t.RemoveEntry(0, true); },
         {u"gamma", u"beta", u""}},
        {"a long name keeps 41 characters",
         [](DSttbfBkmk& t) { return t.InsertName(0, Wide(std::u16string(50, u'n')), true); },
         {std::u16string(41, u'n'), u"gamma", u"beta", u""}},
    };
    BookmarkStore b(start);
    std::vector<std::vector<uint8_t>> states{b.s.Pair(IFib::kSttbfBkmk, &b.names)};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        // Cleared before each edit, so a flag left by an earlier step cannot satisfy the check.
        b.message->SetFlags(0);
        ASSERT_EQ(b.s.Change([&] { return st.edit(b.names); }), 0u);
        EXPECT_EQ(b.Names(), st.after);
        EXPECT_NE(b.message->GetFlags() & DSttbfBkmk::kFlagBookmarkNames, 0u);
        states.push_back(b.s.Pair(IFib::kSttbfBkmk, &b.names));
    }
    // states[0] is the table before any edit and states[i] the table after step i, so undoing step
    // i must give states[i - 1]. Four edits make five states.
    for (size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_EQ(b.s.changes.driver->Undo(), 0u);
        EXPECT_EQ(b.s.Pair(IFib::kSttbfBkmk, &b.names), states[i - 1]) << "undo to " << i - 1;
    }
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_EQ(b.s.changes.driver->Redo(), 0u);
        EXPECT_EQ(b.s.Pair(IFib::kSttbfBkmk, &b.names), states[i]) << "redo to " << i;
    }
}

// Covers two ways back from an empty table: one that still has its header, and one whose block is
// gone and must be built anew in the extended form.
TEST(Sttbf, RemovingTheLastNameAndUndoingItRecreatesTheExtendedHeader) {
    BookmarkStore b(ExtendedTable({"only"}));
    ASSERT_EQ(b.s.Change([&] { return b.names.RemoveEntry(0, true); }), 0u);
    EXPECT_EQ(b.names.GetCount(), 0u);
    ASSERT_EQ(b.s.changes.driver->Undo(), 0u); // the table keeps its header here; still fine
    EXPECT_EQ(b.Names(), (std::vector<std::u16string>{u"only"}));
    // A table that lost its block entirely: Clear, then an undone removal re-creates it.
    ASSERT_EQ(b.s.Change([&] {
        OSTX_TRY(b.names.RemoveEntry(0, true));
        return b.names.Clear();
    }),
              0u);
    // Flush brings the FIB up to date with the cleared table, which the length check on the next
    // line needs.
    ASSERT_EQ(b.names.Flush(), 0u);
    EXPECT_EQ(b.s.fib.GetDataLength(IFib::kSttbfBkmk), 0u);
    // Removal and Clear ran in one Change, so a single Undo has to bring the name back. The byte
    // comparison below also proves that the new header has the right marker, count and cbExtra.
    ASSERT_EQ(b.s.changes.driver->Undo(), 0u);
    EXPECT_TRUE(b.names.IsExtended());
    EXPECT_EQ(b.Names(), (std::vector<std::u16string>{u"only"}));
    EXPECT_EQ(b.s.Pair(IFib::kSttbfBkmk, &b.names), ExtendedTable({"only"}));
}

TEST(Sttbf, BookmarkLookupIsExactAndIndexesAreChecked) {
    // The temporary string behind c_str() lives until the end of this full expression, and
    // ExtendedTable has copied its characters by then.
    BookmarkStore b(ExtendedTable({"Intro", "intro", std::string(60, 'x').c_str()}));
    unsigned index = 9;
    EXPECT_EQ(b.names.GetBookmarkIndexByName(Wide(u"intro"), &index), 0u);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(b.names.GetBookmarkIndexByName(Wide(u"INTRO"), &index), kErrBookmarkNameNotFound);
    // "Intro" is in the table, so the missing output pointer alone causes the error.
    EXPECT_EQ(b.names.GetBookmarkIndexByName(Wide(u"Intro"), nullptr), kErrBadArgument);
    VString name;
    // A stored name longer than 41 characters is read whole, within its entry.
    ASSERT_EQ(b.names.GetBookmarkName(2, &name), 0u);
    EXPECT_EQ(name.GetNumChars(), 60u);
    EXPECT_EQ(b.names.GetBookmarkName(3, &name), kErrSttbfIndex);
    EXPECT_EQ(b.names.RemoveEntry(3, true), kErrSttbfIndex);
}

TEST(Sttbf, ListNamesTableOfSixBytesOrLessIsAbsentAndNarrowTablesTakeNarrowEntries) {
    {
        TableStore s;
        // An extended table without entries is exactly its six header bytes. Load treats it as
        // absent and sets the length in the FIB to 0.
        ASSERT_EQ(s.Open(ExtendedTable({})), 0u);
        s.fib.SetDataLength(IFib::kSttbListNames, 6);
        DSttbf names;
        ASSERT_EQ(names.Load(&s.params, IFib::kSttbListNames), 0u);
        EXPECT_EQ(s.fib.GetDataLength(IFib::kSttbListNames), 0u);
        EXPECT_EQ(names.GetCount(), 0u);
    }
    // The first word is 1 and not 0xFFFF, which makes the table narrow: each entry has a one-byte
    // count and one byte per character. At 8 bytes it is just over the six-byte limit and gets
    // loaded.
    std::vector<uint8_t> narrow;
    Put16(narrow, 1);
    Put16(narrow, 0);
    narrow.push_back(3);
    for (char c : std::string("abc"))
        narrow.push_back(static_cast<uint8_t>(c));
    TableStore s;
    ASSERT_EQ(s.Open(narrow), 0u);
    s.fib.SetDataLength(IFib::kSttbListNames, static_cast<uint32_t>(narrow.size()));
    DSttbf names;
    ASSERT_EQ(names.Load(&s.params, IFib::kSttbListNames), 0u);
    s.Put(DataSlot::kListNames, &names);
    ASSERT_EQ(s.Change([&] { return names.InsertEntry(0, 2, "xy", true); }), 0u);
    // The new entry goes in front of "abc" in the same narrow form, giving 4 + 3 + 4 = 11 bytes,
    // and the count rises to 2.
    std::vector<uint8_t> want;
    Put16(want, 2);
    Put16(want, 0);
    for (uint8_t b : std::vector<uint8_t>{2, 'x', 'y', 3, 'a', 'b', 'c'})
        want.push_back(b);
    EXPECT_EQ(s.Pair(IFib::kSttbListNames, &names), want);
    ASSERT_EQ(s.changes.driver->Undo(), 0u);
    EXPECT_EQ(s.Pair(IFib::kSttbListNames, &names), narrow);
}

// The first author added to an empty stream creates the table, in the extended form. Undo succeeds
// but leaves both authors in place.
TEST(Sttbf, RevisionAuthorsAreCreatedExtendedAndTakeNoPartInUndo) {
    TableStore s;
    ASSERT_EQ(s.Open({}), 0u);
    DSttbfRMark authors;
    ASSERT_EQ(authors.Load(&s.params, IFib::kSttbfRMark), 0u);
    s.Put(DataSlot::kRevisionAuthors, &authors);
    unsigned index = 9;
    ASSERT_EQ(s.Change([&] { return authors.SetRMarkAuthor(Wide(u"Ana"), &index); }), 0u);
    EXPECT_EQ(index, 0u);
    ASSERT_EQ(s.Change([&] { return authors.SetRMarkAuthor(Wide(u"Bo"), &index); }), 0u);
    EXPECT_EQ(index, 1u);
    // Ana is already stored at index 0, so this call adds nothing and runs outside a Change.
    ASSERT_EQ(authors.SetRMarkAuthor(Wide(u"Ana"), &index), 0u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(s.Pair(IFib::kSttbfRMark, &authors), ExtendedTable({"Ana", "Bo"}));
    ASSERT_EQ(s.changes.driver->Undo(), 0u);
    EXPECT_EQ(authors.GetCount(), 2u);
}

// Both names have length 0, so each entry is a 2-byte count plus 10 extra bytes. Entry 1 thus
// starts at 6 + 12 = 18 and its data at 20. The tag 0x01020304 has four different bytes, so a
// wrong offset or byte order cannot go unnoticed.
TEST(Sttbf, CommentBookmarkExtraDataIsReadWithinTheEntry) {
    std::vector<uint8_t> t;
    Put16(t, 0xFFFF);
    Put16(t, 2);
    Put16(t, 10);
    for (uint32_t tag : {7u, 0x01020304u}) {
        Put16(t, 0);
        Put16(t, 0x55);
        storetest::Put32(t, tag);
        Put16(t, 0xBEEF);
        Put16(t, 0);
    }
    TableStore s;
    ASSERT_EQ(s.Open(t), 0u);
    s.fib.SetDataLength(IFib::kSttbfAtnBkmk, static_cast<uint32_t>(t.size()));
    DSttbfAtnbkmk atn;
    ASSERT_EQ(atn.Load(&s.params, IFib::kSttbfAtnBkmk), 0u);
    wdATNBKMK a;
    ASSERT_EQ(atn.GetAtnbkmk(1, &a), 0u);
    EXPECT_EQ(a.bmc, 0x55u);
    EXPECT_EQ(a.lTag, 0x01020304u);
    EXPECT_EQ(a.lTagOldLow, 0xBEEFu);
    EXPECT_EQ(atn.GetAtnbkmk(2, &a), kErrSttbfIndex);
}

} // namespace

} // namespace test_sttbf
