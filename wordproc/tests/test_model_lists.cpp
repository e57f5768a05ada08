// The numbers the model gives list items: a small document (fixtures/lists.doc, LibreOffice's
// .doc of fixtures/lists.html) with a numbered list whose second level restarts after each
// first-level item, a second list that starts at 5, and a bulleted item; and the same answers
// whether the walk over a list resumes from the previous item or starts afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/cfb.h"
#include "model-fixture.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/store/list-format.h"
#include "wordproc/store/list-tables.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

namespace test_model_lists {

namespace {

const std::string kListsDoc = std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/lists.doc";

std::string Narrow(const VString& s) {
    char buffer[256] = {};
    EXPECT_EQ(s.GetString(buffer, sizeof buffer, VString::kEncodeUTF8), kResultOk);
    return buffer;
}

struct Paragraph {
    std::string text;
    std::string number;
};

/// Each paragraph's text (without its mark) and number, in order.
std::vector<Paragraph> Numbers(DWordModel& model, bool afresh) {
    std::vector<Paragraph> out;
    DLvc* lvc = model.GetLvcPointer();
    for (unsigned i = 0; i < lvc->GetCount(); ++i) {
        unsigned start = 0, end = 0;
        LvcEntry entry;
        EXPECT_EQ(lvc->GetRangeByIndex(i, &start, &end, &entry), kResultOk);
        if (end <= start)
            continue;
        if (afresh)
            model.ClearDataCaches(0);
        Paragraph p;
        VString text, number;
        EXPECT_EQ(model.GetText(kDomainMain, start, end - start - 1, &text), kResultOk);
        EXPECT_EQ(
            model.GetAutoNumber(kDomainMain, start, &number, nullptr, nullptr, nullptr, nullptr),
            kResultOk);
        p.text = Narrow(text);
        p.number = Narrow(number);
        out.push_back(p);
    }
    return out;
}

TEST(ModelLists, NumbersRestartByLevelAndStartAtTheListsValue) {
    OpenDoc doc(kListsDoc);
    ASSERT_EQ(doc.Open(), kResultOk);
    const std::vector<Paragraph> got = Numbers(doc.model, false);
    ASSERT_GE(got.size(), 13u);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Intro", ""}, {"A", "1."},  {"B", "2."}, {"C", "3."},     {"C1", "1."}, {"C2", "2."},
        {"D", "4."},   {"D1", "1."}, {"E", "5."}, {"Between", ""}, {"X", "5."},  {"Y", "6."},
    };
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].first);
        EXPECT_EQ(got[i].text, want[i].first);
        EXPECT_EQ(got[i].number, want[i].second);
    }
    EXPECT_EQ(got[12].text, "Bullet");
    EXPECT_FALSE(got[12].number.empty());
}

TEST(ModelLists, ResumedWalksGiveTheAnswersOfFullWalks) {
    OpenDoc doc(kListsDoc);
    ASSERT_EQ(doc.Open(), kResultOk);
    const std::vector<Paragraph> resumed = Numbers(doc.model, false);
    const std::vector<Paragraph> afresh = Numbers(doc.model, true);
    ASSERT_EQ(resumed.size(), afresh.size());
    for (size_t i = 0; i < resumed.size(); ++i)
        EXPECT_EQ(resumed[i].number, afresh[i].number) << resumed[i].text;
    // Asked backwards, no earlier item has been walked yet: still the same numbers.
    for (size_t i = resumed.size(); i-- > 0;) {
        DLvc* lvc = doc.model.GetLvcPointer();
        unsigned start = 0;
        ASSERT_EQ(lvc->GetRangeByIndex(unsigned(i), &start, nullptr, nullptr), kResultOk);
        VString number;
        ASSERT_EQ(doc.model.GetAutoNumber(kDomainMain, start, &number, nullptr, nullptr, nullptr,
                                          nullptr),
                  kResultOk);
        EXPECT_EQ(Narrow(number), resumed[i].number) << resumed[i].text;
    }
}

TEST(ModelLists, NumberDetailsComeFromTheLevel) {
    OpenDoc doc(kListsDoc);
    ASSERT_EQ(doc.Open(), kResultOk);
    DLvc* lvc = doc.model.GetLvcPointer();
    unsigned start = 0;
    ASSERT_EQ(lvc->GetRangeByIndex(1, &start, nullptr, nullptr), kResultOk);
    VString number, levelText;
    uint32_t alignment = 9, follow = 9;
    int8_t style = -2;
    ASSERT_EQ(doc.model.GetAutoNumber(kDomainMain, start, &number, &alignment, &follow, &style,
                                      &levelText),
              kResultOk);
    EXPECT_EQ(style, 0); // arabic
    EXPECT_EQ(alignment, 0u);
    EXPECT_LE(follow, 2u);
    // The level text keeps its placeholder (level 0) where the number has "1".
    const uint16_t* wide = nullptr;
    const char* narrow = nullptr;
    levelText.GetStringPointer(&narrow, &wide);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], 0u);
    EXPECT_EQ(Narrow(number), "1.");
}

/// Selects main-text paragraphs `first` to `last` (indexes of the paragraph cache), whole.
void SelectParagraphs(DWordModel& model, unsigned first, unsigned last, bool caret = false) {
    DLvc* lvc = model.GetLvcPointer();
    unsigned start = 0, end = 0, ignored = 0;
    ASSERT_EQ(lvc->GetRangeByIndex(first, &start, &ignored, nullptr), kResultOk);
    ASSERT_EQ(lvc->GetRangeByIndex(last, &ignored, &end, nullptr), kResultOk);
    DSelectionManager* m = model.GetSelectionManager();
    m->ClearAll();
    m->SetDomain(kDomainMain);
    ASSERT_EQ(caret ? m->Add(start, start) : m->Add(start, end), kResultOk);
}

TEST(ModelLists, TheSelectionsListFormatAndLevels) {
    OpenDoc doc(kListsDoc);
    ASSERT_EQ(doc.Open(), kResultOk);
    // Paragraphs: 0 Intro, 1 A, 2 B, 3 C, 4 C1, 5 C2, 6 D, 7 D1, 8 E, 9 Between, 10 X, 11 Y.
    struct Case {
        const char* what;
        unsigned first, last;
        bool caret;
        bool hasFormat, mixed, listStart;
        std::vector<unsigned> levels;
    };
    const Case cases[] = {
        {"the first item", 1, 1, true, true, false, true, {0}},
        {"a later item", 2, 2, true, true, false, false, {0}},
        {"items of two levels", 3, 5, false, true, false, false, {0, 1}},
        {"a plain paragraph and an item", 0, 1, false, false, true, false, {0}},
        {"a plain paragraph", 9, 9, true, false, false, false, {}},
        {"items of two lists", 8, 10, false, false, true, false, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SelectParagraphs(doc.model, c.first, c.last, c.caret);
        IListFormat* format = nullptr;
        bool mixed = false, listStart = false;
        ASSERT_EQ(doc.model.GetAutoNumberFormat(&format, &mixed, &listStart), kResultOk);
        EXPECT_EQ(format != nullptr, c.hasFormat);
        EXPECT_EQ(mixed, c.mixed);
        EXPECT_EQ(listStart, c.listStart);
        if (format)
            format->Release();
        bool levels[9] = {};
        ASSERT_EQ(doc.model.GetSelectedListLevels(levels), kResultOk);
        std::vector<unsigned> marked;
        for (unsigned l = 0; l < 9; ++l)
            if (levels[l])
                marked.push_back(l);
        EXPECT_EQ(marked, c.levels);
    }
}

/// The number of paragraph `index` of the main text.
std::string NumberOf(DWordModel& model, unsigned index) {
    unsigned start = 0;
    EXPECT_EQ(model.GetLvcPointer()->GetRangeByIndex(index, &start, nullptr, nullptr), kResultOk);
    VString number;
    EXPECT_EQ(model.GetAutoNumber(kDomainMain, start, &number, nullptr, nullptr, nullptr, nullptr),
              kResultOk);
    return Narrow(number);
}

LvcEntry EntryOf(DWordModel& model, unsigned index) {
    LvcEntry entry;
    EXPECT_EQ(model.GetLvcPointer()->GetRangeByIndex(index, nullptr, nullptr, &entry), kResultOk);
    return entry;
}

TEST(ModelLists, IndentMovesItemsALevelAndPlainParagraphsBy720) {
    OpenDoc doc(kListsDoc);
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    SelectParagraphs(m, 4, 4, true); // C1, level 1
    ASSERT_EQ(m.IncreaseIndent(), kResultOk);
    EXPECT_EQ(EntryOf(m, 4).Level(), 2);
    ASSERT_EQ(m.DecreaseIndent(), kResultOk);
    EXPECT_EQ(EntryOf(m, 4).Level(), 1);
    EXPECT_EQ(NumberOf(m, 4), "1.");
    // Up to level 8; one more changes nothing.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(m.IncreaseIndent(), kResultOk);
    EXPECT_EQ(EntryOf(m, 4).Level(), 8);
    // Level 0 cannot go lower either.
    SelectParagraphs(m, 1, 1, true);
    ASSERT_EQ(m.DecreaseIndent(), kResultOk);
    EXPECT_EQ(EntryOf(m, 1).Level(), 0);
    EXPECT_EQ(NumberOf(m, 1), "1.");
    // A plain paragraph moves its left indent.
    SelectParagraphs(m, 0, 0, true);
    ASSERT_EQ(m.IncreaseIndent(), kResultOk);
    uint32_t s = 0, e = 0;
    wdSmallPAP pap;
    ASSERT_EQ(m.GetParagraphFormat(kDomainMain, 0, &s, &e, &pap), kResultOk);
    EXPECT_EQ(pap.dxaLeft, 720);
    ASSERT_EQ(m.Undo(), kResultOk);
    ASSERT_EQ(m.GetParagraphFormat(kDomainMain, 0, &s, &e, &pap), kResultOk);
    EXPECT_EQ(pap.dxaLeft, 0);
}

TEST(ModelLists, RemovingContinuingAndStartingLists) {
    OpenDoc doc(kListsDoc);
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    IListManager* manager = nullptr;
    ASSERT_EQ(m.GetListManager(&manager), kResultOk);
    std::unique_ptr<IListManager> owned(manager);

    // Removing B from the list: C takes its number.
    SelectParagraphs(m, 2, 2, true);
    ASSERT_EQ(m.SetAutoNumberFormat(nullptr, manager, false), kResultOk);
    EXPECT_FALSE(EntryOf(m, 2).InList());
    EXPECT_EQ(NumberOf(m, 2), "");
    EXPECT_EQ(NumberOf(m, 3), "2.");
    ASSERT_EQ(m.Undo(), kResultOk);
    EXPECT_EQ(NumberOf(m, 2), "2.");
    EXPECT_EQ(NumberOf(m, 3), "3.");

    // "Between" continuing the list above it (the format of "A"'s list) takes the next number.
    IListFormat* format = nullptr;
    ASSERT_EQ(manager->CreateListFormat(&format), kResultOk);
    ASSERT_EQ(manager->LoadExistingListFormat(format, EntryOf(m, 1).ilfo), kResultOk);
    SelectParagraphs(m, 9, 9, true);
    ASSERT_EQ(m.SetAutoNumberFormat(format, manager, true), kResultOk);
    EXPECT_EQ(EntryOf(m, 9).ilfo, EntryOf(m, 1).ilfo);
    EXPECT_EQ(NumberOf(m, 9), "6.");
    ASSERT_EQ(m.Undo(), kResultOk);
    EXPECT_FALSE(EntryOf(m, 9).InList());

    // Without continuing, the same format starts a list of its own there.
    ASSERT_EQ(m.SetAutoNumberFormat(format, manager, false), kResultOk);
    EXPECT_TRUE(EntryOf(m, 9).InList());
    EXPECT_NE(EntryOf(m, 9).lsid, EntryOf(m, 1).lsid);
    EXPECT_EQ(NumberOf(m, 9), "1.");
    EXPECT_EQ(NumberOf(m, 10), "5."); // the next list keeps its own start
    format->Release();
}

/// A whole stream of the compound file at `path`.
ResultCode ReadStream(const std::string& path, const char* name, std::vector<uint8_t>* bytes) {
    VFile file, stream;
    OSTX_TRY(file.Init(path.c_str()));
    DHandleStruct* storage = nullptr;
    OSTX_TRY(OleOpenDocFile(&file, kOleModeReadWrite, &storage));
    char buffer[4096];
    unsigned size = 0;
    ResultCode rc = stream.Init();
    if (rc == kResultOk)
        rc = stream.Open(VFile::kReadWrite);
    if (rc == kResultOk)
        rc = OleFlattenStream(storage, &stream, name, buffer, sizeof buffer);
    if (rc == kResultOk)
        rc = stream.GetFileSize(&size);
    if (rc == kResultOk)
        rc = stream.Seek(0u);
    bytes->assign(size, 0);
    if (rc == kResultOk && size > 0)
        rc = stream.Read(size, bytes->data());
    const ResultCode closed = OleCloseStorage(storage);
    return rc != kResultOk ? rc : closed;
}

ResultCode WriteStream(const std::string& path, const char* name,
                       const std::vector<uint8_t>& bytes) {
    VFile file, stream;
    OSTX_TRY(file.Init(path.c_str()));
    DHandleStruct* storage = nullptr;
    OSTX_TRY(OleOpenDocFile(&file, kOleModeReadWrite, &storage));
    ResultCode rc = stream.Init();
    if (rc == kResultOk)
        rc = stream.Open(VFile::kReadWrite);
    if (rc == kResultOk)
        rc = stream.Write(unsigned(bytes.size()), bytes.data());
    if (rc == kResultOk)
        rc = stream.Seek(0u);
    if (rc == kResultOk)
        rc = OleDeleteStream(storage, name);
    if (rc == kResultOk)
        rc = OleCreateStream(storage, name, &stream);
    const ResultCode closed = OleCloseStorage(storage);
    return rc != kResultOk ? rc : closed;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
void PutLe32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(ModelLists, AnOverridesStartValueTakesEffectFromItsFirstItem) {
    // The fixture with its second list's override (the one "X" and "Y" use) given a level-0
    // start-at override of 10: the override table ([MS-DOC] PlfLfo) rewritten at the end of the
    // table stream and the FIB pointed at it.
    testsupport::ScopedDir dir;
    const std::string path = dir / "override.doc";
    std::filesystem::copy_file(kListsDoc, path);
    std::vector<uint8_t> main, table;
    ASSERT_EQ(ReadStream(path, "WordDocument", &main), kResultOk);
    const char* tableName = (main[0x0B] & 0x02) ? "1Table" : "0Table";
    ASSERT_EQ(ReadStream(path, tableName, &table), kResultOk);
    constexpr size_t kFcPlfLfo = 0x2EA;
    const uint32_t fc = Le32(main, kFcPlfLfo), lcb = Le32(main, kFcPlfLfo + 4);
    ASSERT_LE(size_t(fc) + lcb, table.size());
    std::vector<uint8_t> plf(table.begin() + fc, table.begin() + fc + lcb);
    const uint32_t count = Le32(plf, 0);
    ASSERT_GE(count, 2u);
    // Each LFO: lsid, two unused words, clfolvl, ibstFltAutoNum, grfhic, unused.
    constexpr size_t kLfo = 16;
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(plf[4 + kLfo * i + 12], 0) << "the fixture has level overrides already";
    plf[4 + kLfo * 1 + 12] = 1;
    // LFODATA of the second override: its cp, then one LFOLVL (iStartAt 10; iLvl 0, fStartAt).
    const size_t data = 4 + kLfo * count + 4 * 1 + 4;
    ASSERT_LE(data, plf.size());
    const std::vector<uint8_t> lfolvl = {10, 0, 0, 0, 0x10, 0, 0, 0};
    plf.insert(plf.begin() + long(data), lfolvl.begin(), lfolvl.end());
    std::vector<uint8_t> fib(8);
    PutLe32(&fib, 0, uint32_t(table.size()));
    PutLe32(&fib, 4, uint32_t(plf.size()));
    table.insert(table.end(), plf.begin(), plf.end());
    ASSERT_EQ(WriteStream(path, tableName, table), kResultOk);
    ASSERT_EQ(PatchWordDocument(path, kFcPlfLfo, fib), kResultOk);

    OpenDoc doc(path);
    ASSERT_EQ(doc.Open(), kResultOk);
    const std::vector<Paragraph> got = Numbers(doc.model, false);
    ASSERT_GE(got.size(), 12u);
    EXPECT_EQ(got[1].number, "1."); // the first list is not touched
    EXPECT_EQ(got[8].number, "5.");
    EXPECT_EQ(got[10].text, "X");
    EXPECT_EQ(got[10].number, "10.");
    EXPECT_EQ(got[11].number, "11.");
}

TEST(ModelLists, ALevelThatDoesNotRestartKeepsCounting) {
    OpenDoc doc(kListsDoc);
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    IListManager* manager = nullptr;
    ASSERT_EQ(m.GetListManager(&manager), kResultOk);
    std::unique_ptr<IListManager> owned(manager);
    IListFormat* loaded = nullptr;
    ASSERT_EQ(manager->CreateListFormat(&loaded), kResultOk);
    Ref<IListFormat> format = Ref<IListFormat>::Adopt(loaded);
    ASSERT_EQ(manager->LoadExistingListFormat(format.get(), EntryOf(m, 1).ilfo), kResultOk);
    // Level 1 made not to restart after level 0 items (restart limit 0).
    auto* word = dynamic_cast<DListFormatWord*>(format.get());
    ASSERT_NE(word, nullptr);
    std::vector<LevelRecord> levels = word->Records();
    ASSERT_EQ(levels.size(), 9u);
    levels[1].lvlf.flags |= 0x08;
    levels[1].lvlf.restartAndGrfhic &= 0xFF00;
    ASSERT_EQ(word->SerializeIn(levels), kResultOk);

    // B to E re-pointed to a list of that format; every item keeps its level.
    SelectParagraphs(m, 2, 8);
    ASSERT_EQ(m.SetAutoNumberFormat(format.get(), manager, false), kResultOk);
    EXPECT_NE(EntryOf(m, 2).lsid, EntryOf(m, 1).lsid);
    EXPECT_EQ(EntryOf(m, 4).Level(), 1);
    const std::vector<std::pair<unsigned, std::string>> want = {
        {1, "1."}, {2, "1."}, {3, "2."}, {4, "1."},
        {5, "2."}, {6, "3."}, {7, "3."}, // D1 goes on from C2
        {8, "4."},
    };
    for (const auto& [index, number] : want)
        EXPECT_EQ(NumberOf(m, index), number) << index;
    ASSERT_EQ(m.Undo(), kResultOk);
    EXPECT_EQ(NumberOf(m, 7), "1.");
    EXPECT_EQ(NumberOf(m, 8), "5.");
}

} // namespace

} // namespace test_model_lists
