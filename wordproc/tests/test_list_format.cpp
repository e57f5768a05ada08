// List formats and the list manager: previews, every preset written as a new list and read back
// equal, undone until no list blocks remain, and the document-list cache merging equal lists.
#include <gtest/gtest.h>

#include "core/byte-order.h"
#include "sprm-fixture.h"
#include "table-fixture.h"
#include "wordproc/store/auto-number.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/list-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/small-props.h"

namespace test_list_format {

using storetest::Put16;
using storetest::Put32;
using storetest::TableStore;

namespace {

/// The model's conversions between level grpprls and formats, over a font list.
class TestListInfo : public IListInfoProvider {
public:
    // The properties start from the defaults of wdSmallPAP and the grpprl is applied over them, so
    // a null or empty grpprl gives the default paragraph format.
    ResultCode CreateParaFormat(char* grpprl, uint16_t length, DParaFormat* format) override {
        wdSmallPAP pap;
        if (grpprl && length)
            OSTX_TRY(ApplyGrpprl(&sprms, reinterpret_cast<uint8_t*>(grpprl), length, &pap, nullptr,
                                 nullptr, nullptr));
        ConvertPapToParaFormat(&pap, format, false, nullptr);
        return kResultOk;
    }
    // Works as CreateParaFormat does, but passes the character properties to ApplyGrpprl and
    // leaves the paragraph ones null.
    ResultCode CreateCharFormat(char* grpprl, uint16_t length, DCharFormat* format) override {
        wdSmallCHP chp;
        if (grpprl && length)
            OSTX_TRY(ApplyGrpprl(&sprms, reinterpret_cast<uint8_t*>(grpprl), length, nullptr, &chp,
                                 nullptr, nullptr));
        ConvertChpToCharFormat(&chp, format, false, nullptr);
        // The properties hold a font as an index into the list, and the format holds its name. An
        // index past the end of the list skips the copy, so a test that needs names must fill
        // `fonts` first.
        if (chp.ftcAscii < sprms.fonts.size())
            OSTX_TRY(format->m_fontName.Copy(sprms.fonts[chp.ftcAscii].c_str(),
                                             VString::kEncodeWindows1252));
        return kResultOk;
    }
    ResultCode CreateChpx(DCharFormat* format, char* buffer, uint16_t* length) override {
        *length = 0;
        // The same provider, and so the same font list, serves here and in CreateCharFormat, which
        // lets a font survive the way out and back.
        return ComputeGrpprl(format, &sprms, reinterpret_cast<uint8_t*>(buffer), length, 255,
                             nullptr, nullptr);
    }
    ResultCode CreatePapx(DParaFormat* format, char* buffer, uint16_t* length) override {
        *length = 0;
        return ComputeGrpprl(format, reinterpret_cast<uint8_t*>(buffer), length, 488, nullptr,
                             nullptr);
    }
    sprmtest::FakeSprmProvider sprms;
};

// Only code units below 0x80 are copied; any other is spelled as its decimal number, so 0xB7
// becomes "<183>" and a failed comparison stays readable.
std::string Utf8(const VString& v) {
    std::string s;
    for (unsigned i = 0; i < v.GetNumChars(); ++i) {
        const uint16_t u = v.GetUCharAt(i);
        s += u < 0x80 ? std::string(1, static_cast<char>(u)) : "<" + std::to_string(u) + ">";
    }
    return s;
}

struct ListDoc : IListTables {
    /// `bytes` with the list pairs and the paragraph cache at the given places (0: none).
    ListDoc(const std::vector<uint8_t>& bytes, uint32_t lst, uint32_t lstLcb, uint32_t lfo,
            uint32_t lfoLcb, uint32_t lvcAt = 0, uint32_t lvcLcb = 0) {
        EXPECT_EQ(s.Open(bytes), 0u);
        // Only the lists and overrides get a pair. The levels have none: their records follow the
        // list table directly and lie outside its length.
        s.fib.SetDataPos(IFib::kPlfLst, lst);
        s.fib.SetDataLength(IFib::kPlfLst, lstLcb);
        s.fib.SetDataPos(IFib::kPlfLfo, lfo);
        s.fib.SetDataLength(IFib::kPlfLfo, lfoLcb);
        // The slots hold plain pointers to members of this object, so they are valid only as long
        // as it lives.
        s.Put(DataSlot::kListTable, &lstObj);
        s.Put(DataSlot::kListLevels, &lvl);
        s.Put(DataSlot::kListOverrides, &lfoObj);
        EXPECT_EQ(lfoObj.Load(&s.params), 0u);
        EXPECT_EQ(lstObj.Load(&s.params), 0u);
        EXPECT_EQ(lvl.Load(&s.params), 0u);
        // Without a stored paragraph cache the object is neither loaded nor put in its slot, and
        // the manager is given null in its place.
        if (lvcLcb) {
            s.fib.SetDataPos(IFib::kParaListCache, lvcAt);
            s.fib.SetDataLength(IFib::kParaListCache, lvcLcb);
            EXPECT_EQ(lvc.Load(&s.params, IFib::kParaListCache), 0u);
            s.Put(DataSlot::kListCache, &lvc);
        }
        manager.Init(&lfoObj, &lstObj, &lvl, lvcLcb ? &lvc : nullptr, &info);
    }
    DLst* GetListTable() override { return &lstObj; }
    DLvl* GetListLevels() override { return &lvl; }
    DLfo* GetListOverrides() override { return &lfoObj; }
    // Writes lists, levels and overrides in that order and stops at the first failure.
    ResultCode Flush() {
        OSTX_TRY(lstObj.Flush());
        OSTX_TRY(lvl.Flush());
        return lfoObj.Flush();
    }

    TableStore s;
    TestListInfo info;
    DLst lstObj;
    // The levels and the overrides reach the other tables through this object's IListTables
    // methods.
    DLvl lvl{this};
    DLfo lfoObj{this};
    DLvc lvc;
    DListManagerWord manager;
};

using FormatRef = Ref<IListFormat>;

TEST(ListFormat, PreviewsShowEachPlaceholderInItsLevelsFormat) {
    // Both pairs are empty: the presets come from the manager and need no stored list.
    ListDoc d({0, 0}, 0, 0, 0, 0);
    d.info.sprms.fonts = {"Times New Roman", "Symbol", "Wingdings", "Courier New"};
    struct Case {
        uint32_t type, preset, level, number;
        const char* preview;
    };
    // One number fills every placeholder of the level's text, so level 2 with number 3 shows
    // "3.3.3.". Letters start again doubled after Z, so 27 gives "AA.", and a bullet ignores the
    // number.
    const Case cases[] = {
        {kListNumbered, 2, 0, 4, "IV."},        {kListOutlineNumbered, 2, 2, 3, "3.3.3."},
        {kListNumbered, 0, 1, 2, "b."},         {kListOutlineNumbered, 4, 6, 3, "(iii)"},
        {kListNumbered, 3, 0, 27, "AA."},       {kListBulleted, 1, 0, 9, "o"},
        {kListOutlineNumbered, 1, 3, 1, "(1)"},
    };
    for (const Case& c : cases) {
        IListFormat* f = nullptr;
        ASSERT_EQ(d.manager.GetUniqueListFormat(c.type, c.preset, &f), 0u);
        FormatRef format = FormatRef::Adopt(f);
        VString text;
        ASSERT_EQ(format->GetPreviewString(c.level, c.number, &text), 0u);
        EXPECT_EQ(Utf8(text), c.preview) << c.type << "/" << c.preset << "/" << c.level;
    }
    // A bullet stored in the symbol area previews as its low byte.
    LevelRecord bullet;
    bullet.lvlf.nfc = kNfcBullet;
    bullet.text = {0xF0B7};
    std::vector<LevelRecord> levels(9, bullet);
    VString text;
    ASSERT_EQ(PreviewString(levels, 0, 1, &text), 0u);
    EXPECT_EQ(text.GetUCharAt(0), 0xB7);
    EXPECT_EQ(PreviewString(levels, 0, 1, nullptr), kErrBadArgument);

    uint32_t count = 0;
    ASSERT_EQ(d.manager.GetUniqueListCount(kListBulleted, &count), 0u);
    EXPECT_EQ(count, 5u);
    // Starts as a non-null value to prove that the call itself writes null. With five presets,
    // index 5 is the first past the end, which is reported as success with no format.
    IListFormat* none = reinterpret_cast<IListFormat*>(1);
    ASSERT_EQ(d.manager.GetUniqueListFormat(kListOutlineNumbered, 5, &none), 0u);
    EXPECT_EQ(none, nullptr);
}

TEST(ListFormat, EveryPresetWrittenAsANewListReadsBackEqualAndUndoesAway) {
    // Bytes unrelated to lists, which must be all that is left in the table stream at the end.
    const std::vector<uint8_t> original = {9, 9, 9};
    ListDoc d(original, 0, 0, 0, 0);
    d.info.sprms.fonts = {"Times New Roman", "Symbol", "Wingdings", "Courier New"};
    uint16_t expected = 0;
    for (uint32_t type : {kListBulleted, kListNumbered, kListOutlineNumbered})
        for (uint32_t preset = 0; preset < 5; ++preset) {
            SCOPED_TRACE(testing::Message() << type << "/" << preset);
            IListFormat* f = nullptr;
            ASSERT_EQ(d.manager.GetUniqueListFormat(type, preset, &f), 0u);
            FormatRef made = FormatRef::Adopt(f);
            uint16_t ilfo = 0;
            // Each list is written as one change, which is why fifteen undos take all of them away
            // again. Override numbers count from 1.
            ASSERT_EQ(d.s.Change([&] { return d.manager.WriteNewList(made.get(), &ilfo); }), 0u);
            EXPECT_EQ(ilfo, ++expected);
            IListFormat* r = nullptr;
            ASSERT_EQ(d.manager.CreateListFormat(&r), 0u);
            FormatRef back = FormatRef::Adopt(r);
            // Fills the empty format from the stored override, so the comparison below covers the
            // way through the tables and not just the object in memory.
            ASSERT_EQ(d.manager.LoadExistingListFormat(back.get(), ilfo), 0u);
            EXPECT_TRUE(*back == *made);
            // A list read from the document is custom, whichever preset type it was made from.
            EXPECT_EQ(back->GetListFormatType(), kListCustom);
            // The levels' formats are made again from the grpprls written.
            DParaFormat* para = nullptr;
            ASSERT_EQ(back->GetParaFormat(0, &para), 0u);
            DParaFormat* want = nullptr;
            ASSERT_EQ(made->GetParaFormat(0, &want), 0u);
            // The read-back form counts a hanging first line out of the left indent.
            EXPECT_EQ(para->m_leftIndent + para->m_hangingIndent, want->m_leftIndent);
        }
    EXPECT_EQ(d.lfoObj.GetCount(), 15u);
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(d.s.changes.driver->Undo(), 0u);
    // The undone state has to be flushed before the pair lengths and the stream's bytes can be
    // compared.
    ASSERT_EQ(d.Flush(), 0u);
    for (IFib::FcLcbDefined id : {IFib::kPlfLst, IFib::kPlfLfo})
        EXPECT_EQ(d.s.fib.GetDataLength(id), 0u);
    EXPECT_EQ(d.s.Table(), original);
}

TEST(ListFormat, LevelsSurviveSerializationWithTheirFlags) {
    DListLevelWord level(3, kNfcLowerRoman, 2, 1, true, 7);
    // The 0 in the middle is a placeholder for the number of level 0, not a terminator, so the
    // length is passed along with the text.
    const uint16_t text[] = {'(', 0, ')'};
    level.SetLevelText(text, 3);
    level.m_papx = {1, 2, 3};
    const LevelRecord r = level.SerializeOut();
    EXPECT_EQ(r.lvlf.dxaIndentSav, 360);
    EXPECT_EQ(r.lvlf.flags, 2 | 0x08 | 0x10);
    // Placeholder positions are counted from 1: the one at index 1 of "(", 0, ")" is stored as 2.
    // The 0 in the next entry says there are no more.
    EXPECT_EQ(r.lvlf.rgbxchNums[0], 2);
    EXPECT_EQ(r.lvlf.rgbxchNums[1], 0);
    DListLevelWord back;
    back.SerializeIn(r);
    EXPECT_TRUE(back == level);
    // Checked on its own as well, so the flag is covered even if the comparison of levels should
    // pass over it.
    EXPECT_TRUE(back.m_noRestart);
}

TEST(ListFormat, DocumentListsWithEqualLevelsShareOneCacheEntry) {
    // Lists 5 and 6 with the same default levels, list 8 with other ones; overrides 1 -> 5,
    // 2 -> 6, 3 -> 8; paragraphs in overrides 2, 1, 3, 2.
    std::vector<uint8_t> v = {0, 0};
    // An offset of 0 means no table here, so two bytes are put in front of the lists.
    const uint32_t lst = 2;
    Put16(v, 3);
    // Each list record takes 4 + 4 + 18 + 2 = 28 bytes; with the 16-bit count in front, three of
    // them make 86.
    for (uint32_t lsid : {5u, 6u, 8u}) {
        Put32(v, lsid);
        Put32(v, 0);
        for (int i = 0; i < 9; ++i)
            Put16(v, 0x0FFF);
        v.push_back(0);
        v.push_back(0);
    }
    // Measured before the levels are appended, since their bytes must not count in the list
    // table's length.
    const uint32_t lstLcb = static_cast<uint32_t>(v.size()) - lst;
    std::vector<uint8_t> levels;
    EXPECT_EQ(DLvl::GetDefaultLVLF(0, 9, &levels), 0u);
    v.insert(v.end(), levels.begin(), levels.end());
    v.insert(v.end(), levels.begin(), levels.end());
    // Changed only after the two unmodified copies went in, so lists 5 and 6 stay equal and just
    // the third set differs.
    levels[4] = kNfcUpperRoman; // level 0 of the third list differs
    v.insert(v.end(), levels.begin(), levels.end());
    const uint32_t lfo = static_cast<uint32_t>(v.size());
    Put32(v, 3);
    for (uint32_t lsid : {5u, 6u, 8u}) {
        Put32(v, lsid);
        Put32(v, 0);
        Put32(v, 0);
        Put32(v, 0);
    }
    // One more 32-bit value for each override follows the three 16-byte records, so the length
    // comes to 4 + 48 + 12 = 64.
    for (int i = 0; i < 3; ++i)
        Put32(v, 0xFFFFFFFF);
    const uint32_t lfoLcb = static_cast<uint32_t>(v.size()) - lfo;
    const uint32_t lvcAt = static_cast<uint32_t>(v.size());
    const uint16_t ilfos[] = {2, 1, 3, 2};
    // Five boundaries for four paragraphs: [0, 10), [10, 20), [20, 30) and [30, 42). Each entry
    // after them takes 8 bytes.
    for (uint32_t cp : {0u, 10u, 20u, 30u, 42u})
        Put32(v, cp);
    for (uint16_t ilfo : ilfos) {
        const uint32_t lsid = ilfo == 1 ? 5 : ilfo == 2 ? 6 : 8;
        v.push_back(0);
        v.push_back(0);
        Put32(v, lsid);
        Put16(v, ilfo);
    }
    ListDoc d(v, lst, lstLcb, lfo, lfoLcb, lvcAt, static_cast<uint32_t>(v.size()) - lvcAt);
    uint32_t count = 0;
    ASSERT_EQ(d.manager.GetUniqueListCount(kListCustom, &count), 0u);
    // The paragraphs lead to lists 6, 5, 8 and 6. Lists 6 and 5 have equal levels and share entry
    // 0, list 8 gets entry 1, and the last paragraph adds nothing.
    EXPECT_EQ(count, 2u);
    IListFormat* f = nullptr;
    ASSERT_EQ(d.manager.GetUniqueListFormat(kListCustom, 1, &f), 0u);
    FormatRef second = FormatRef::Adopt(f);
    uint32_t nfc = 0;
    ASSERT_EQ(second->GetNumberFormatType(0, &nfc), 0u);
    // The upper Roman format exists only in list 8, so this shows which list the second entry
    // stands for.
    EXPECT_EQ(nfc, kNfcUpperRoman);
    ASSERT_EQ(d.manager.GetUniqueListFormat(kListCustom, 2, &f), 0u);
    EXPECT_EQ(f, nullptr);
}

} // namespace

} // namespace test_list_format
