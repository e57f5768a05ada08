// The model's styles, fonts and lists as the store's objects reach them: the adapters answer
// from the loaded style sheet, font table and overrides, and the model's load renames built-in
// styles to the engine's names.
#include <gtest/gtest.h>

#include "core/byte-order.h"
#include "model-fixture.h"
#include "sprm-fixture.h"
#include "testsupport/corpus.h"
#include "wordproc/layout/set-up-locale.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/list-tables.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/pgw-locale.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/stsh.h"
#include "wordproc/store/sttbf.h"

namespace test_model_styles {

using namespace sprmtest;

namespace {

// Narrows each character to one char, so the result compares correctly with a literal only while
// the text stays in the single-byte range.
std::string Ascii(const VString& v) {
    std::string s;
    for (unsigned i = 0; i < v.GetNumChars(); ++i)
        s += static_cast<char>(v.GetUCharAt(i));
    return s;
}

// Members are destroyed in reverse order, so the locale, whose address is handed to the model,
// outlives the document that holds that model.
struct Opened {
    explicit Opened(const char* corpus, bool withLocale = true)
        : doc(testsupport::CorpusPath(corpus)) {
        EXPECT_EQ(SetUpLocale(&locale), kResultOk);
        if (withLocale) {
            // The locale has to reach the model before Open, because the load itself does the
            // renaming.
            EXPECT_EQ(doc.model.SetPGWLocale(&locale), kResultOk);
        }
        // ASSERT macros cannot be used in a constructor, so the result is kept for the tests to
        // assert and for the destructor to check.
        loaded = doc.Open();
    }
    ~Opened() {
        if (loaded == kResultOk) {
            EXPECT_EQ(doc.model.CloseFile(), kResultOk);
        }
    }
    PGWLocale locale;
    OpenDoc doc;
    ResultCode loaded = 0;
};

TEST(ModelStylesCorpus, AdaptersAnswerFromTheLoadedTables) {
    Opened o("poi/document/Bug51890.doc");
    ASSERT_EQ(o.loaded, kResultOk);
    DWordModel& m = o.doc.model;
    ISprmInfoProvider* sprms = m.GetSprmInfoProvider();
    uint32_t cstd = 0;
    ASSERT_EQ(m.GetStyleSheet()->GetStyleCount(&cstd), kResultOk);
    EXPECT_EQ(sprms->GetMaxStyleIndex(), cstd);
    EXPECT_EQ(sprms->GetMaxILfo(), m.GetListOverrides()->GetCount());
    EXPECT_GT(sprms->GetMaxILfo(), 0u);

    // A font the table lacks is added under its own name, and found again.
    const unsigned fonts = m.GetFontTable()->GetCount();
    VString name;
    ASSERT_EQ(name.Copy("Garamond", VString::kEncodeWindows1252), kResultOk);
    unsigned index = 0;
    ASSERT_EQ(sprms->FindFont(&name, &index), kResultOk);
    // Indexes count from zero, so an appended font gets the old count as its index.
    EXPECT_EQ(index, fonts);
    wdSmallFFN ffn;
    ASSERT_EQ(m.GetFontTable()->GetFont(index, &ffn), kResultOk);
    EXPECT_EQ(Ascii(ffn.name), "Garamond");
    // The second lookup has to reuse the entry: the count stays at fonts + 1 instead of rising to
    // fonts + 2.
    ASSERT_EQ(sprms->FindFont(&name, &index), kResultOk);
    EXPECT_EQ(m.GetFontTable()->GetCount(), fonts + 1);

    // Style indexes and istds both ways.
    IStyleInfoProvider* styles = m.GetStyleInfoProvider();
    for (unsigned i = 0; i < m.GetStyleSheet()->GetStyleListCount(); ++i) {
        const unsigned istd = styles->GetIstdFromStyleIndex(i);
        // An index without an istd has nothing to map back.
        if (istd == DStsh::kNoSlot)
            continue;
        unsigned back = 99;
        ASSERT_TRUE(styles->GetStyleIndexFromIstd(istd, &back)) << i;
        // Comparing istds, not `back` with `i`, lets the check hold even if two style indexes lead
        // to the same istd.
        EXPECT_EQ(styles->GetIstdFromStyleIndex(back), istd);
    }
    EXPECT_EQ(sprms->GetIstdFromStyleIndex(DStsh::kIndexNormal), 0u);

    // Formats from grpprls and back: the font by its index, named from the font table.
    IListInfoProvider* lists = m.GetListInfoProvider();
    // The font operand is the index FindFont returned, so the name expected below is that of the
    // entry added above.
    const Bytes chpx = G({{Sprm::kCRgFtc0, W(uint16_t(index))}, {Sprm::kCFBold, {1}}});
    DCharFormat chr;
    ASSERT_EQ(lists->CreateCharFormat(reinterpret_cast<char*>(const_cast<uint8_t*>(chpx.data())),
                                      uint16_t(chpx.size()), &chr),
              kResultOk);
    EXPECT_EQ(chr.m_bold, 1);
    EXPECT_EQ(Ascii(chr.m_fontName), "Garamond");
    DParaFormat para;
    // A null grpprl of length zero is valid input and still yields a usable format.
    ASSERT_EQ(lists->CreateParaFormat(nullptr, 0, &para), kResultOk);
    para.m_leftIndent = 1440;
    // Marks the indent as a changed attribute, alongside the value itself, before the format is
    // turned into sprms.
    para.SetAttributeChange(DParaFormat::kLeftIndent, true);
    char papx[488];
    uint16_t length = 0;
    // No capacity is passed, so the buffer must be large enough beforehand; `length` then bounds
    // the search by FindSprm.
    ASSERT_EQ(lists->CreatePapx(&para, papx, &length), kResultOk);
    uint16_t position = 0, operand = 0;
    ASSERT_EQ(FindSprm(Sprm::kPDxaLeft, reinterpret_cast<uint8_t*>(papx), length, false, &position,
                       &operand),
              kResultOk);
    // FindSprm gives the offset of the sprm, and its two-byte code comes before the operand.
    EXPECT_EQ(get_le16(papx + position + 2), 1440);
}

// Loads the same German document with and without a locale, so a difference in the name of style 0
// can come only from the locale.
TEST(ModelStylesCorpus, BuiltInStylesTakeTheEngineNamesOnlyWithALocale) {
    struct Case {
        const char* file;
        bool locale;
        const char* name0;
    };
    const Case cases[] = {
        {"poi/hpsf/TestGermanWord90.doc", true, "Normal"},
        {"poi/hpsf/TestGermanWord90.doc", false, "Standard"},
    };
    for (const Case& c : cases) {
        Opened o(c.file, c.locale);
        ASSERT_EQ(o.loaded, kResultOk);
        StyleDefinition def;
        bool empty = true;
        ASSERT_EQ(o.doc.model.GetStyleSheet()->GetStyleDefinition(0, &def, &empty), kResultOk);
        EXPECT_EQ(std::string(def.name.begin(), def.name.end()), c.name0) << c.locale;
    }
}

} // namespace

} // namespace test_model_styles
