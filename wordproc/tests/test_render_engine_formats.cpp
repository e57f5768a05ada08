// Character formats of the render engine: Word's underline codes, colour indexes, highlight
// and shading, emboss on white, tracked-change styling, and the font each format applies on the
// canvas manager (fixed-metric canvas, in-memory document).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixed-canvas.h"
#include "memory-provider.h"
#include "wordproc/layout/app-state.h"
#include "wordproc/layout/canvas-manager.h"
#include "wordproc/layout/render-engine.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/track-change-options.h"

namespace test_render_engine_formats {

namespace {

using CharFormat = DRenderEngine::CharFormat;

// Compares the three colour channels and leaves DRGBValue's first member out: DRGBValue{0, 1, 2,
// 3} matches 1, 2, 3.
bool Rgb(const DRGBValue& c, int r, int g, int b) {
    return c.red == r && c.green == g && c.blue == b;
}

// Rgb yields a bare bool, so the tests append this "red,green,blue" text to a failed expectation
// to show the colour they got.
std::string Describe(const DRGBValue& c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

// Fonts by index (family and name), symbols by CP, revisions by CP; other indexes are absent.
class FormatDocument : public MemoryProvider {
public:
    struct Font {
        uint8_t family;
        std::u16string name;
    };
    // A font's position here is its index in the document: 4 is Symbol, and 6 is the first absent
    // index. The six family codes 0 to 5 differ, so FontsByFamilyAtTheirSize can tell how each one
    // is mapped.
    std::vector<Font> fonts{{1, u"Times New Roman"}, {2, u"Arial"}, {3, u"Courier New"},
                            {4, u"Script"},          {5, u"Symbol"}, {0, u"Odd"}};
    std::map<uint32_t, std::pair<char16_t, uint32_t>> symbols; // CP -> character, font
    std::map<uint32_t, Revision> revisions;
    // Counted before the range check in GetFont, so a failed lookup counts too.
    int fontReads = 0;

    ResultCode GetFont(uint32_t index, wdSmallFFN* font) override {
        ++fontReads;
        // An absent index fails before anything is written to *font; a CP without a symbol fails
        // with the same code in GetSymbolInfo.
        if (index >= fonts.size())
            return 0x07370906;
        font->family = fonts[index].family;
        // The length is given in UTF-16 units, not bytes.
        return font->name.SetString(reinterpret_cast<const uint16_t*>(fonts[index].name.data()),
                                    unsigned(fonts[index].name.size()), VString::kEncodeUTF16LE);
    }
    ResultCode GetSymbolInfo(DomainType, uint32_t cp, VString* symbol,
                             uint32_t* fontIndex) override {
        // find is used because operator[] would insert an entry for each CP asked about, and from
        // then on that CP would count as a symbol.
        auto it = symbols.find(cp);
        if (it == symbols.end())
            return 0x07370906;
        *fontIndex = it->second.second;
        const uint16_t ch = it->second.first;
        return symbol->SetString(&ch, 1, VString::kEncodeUTF16LE);
    }
    ResultCode GetCharacterFormat(DomainType d, uint32_t cp, uint32_t* runStart,
                                  uint32_t* runEnd, wdSmallCHP* chp) override {
        // The range is half-open: 6 and 16 make positions 6 to 15 fail. With both bounds at their
        // initial 0 no position qualifies and the base class answers.
        if (cp >= uncoveredStart && cp < uncoveredEnd)
            return 0x0737030E; // no run holds the position
        return MemoryProvider::GetCharacterFormat(d, cp, runStart, runEnd, chp);
    }
    uint32_t uncoveredStart = 0, uncoveredEnd = 0;

    ResultCode GetRevision(DomainType, uint32_t cp, Revision* revision) override {
        // Matches the exact CP, not a range, so a longer insertion needs an entry for every CP the
        // engine may ask about. A CP without an entry still succeeds and yields a default
        // Revision.
        auto it = revisions.find(cp);
        *revision = it == revisions.end() ? Revision{} : it->second;
        return 0;
    }
};

class StateExtender : public LayoutExtender {
public:
    // GetAppState hands out the address of this member, so a test can change an option after
    // engine.Init and the engine sees it on its next read through that pointer.
    DAppState state;
    DAppState* GetAppState() override { return &state; }
};

class FormatTest : public ::testing::Test {
protected:
    // The manager must have come up before the engine is given it. A fatal failure here makes
    // gtest skip the test body, so the tests can rely on a working engine.
    void SetUp() override {
        ASSERT_EQ(setup.initResult, 0u);
        ASSERT_EQ(engine.Init(&doc, &extender), 0u);
        ASSERT_EQ(engine.SetCanvasManager(setup.manager), 0u);
    }

    CharFormat Map(const wdSmallCHP& chp) {
        CharFormat f{};
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void. On failure the caller still gets f, zeroed apart from whatever the engine wrote.
        EXPECT_EQ(engine.MapCharFormat(chp, &f), 0u);
        return f;
    }
    // Isolates the underline field of the attribute word and shifts it down to a plain number, so
    // 4u << kUnderlineShift reads back as 4 whatever other bits are set.
    static uint32_t UnderlineKind(const CharFormat& f) {
        return (f.attributes & DRenderEngine::kUnderlineMask) >> DRenderEngine::kUnderlineShift;
    }

    // Members are destroyed in reverse order, so the engine goes first, while the manager,
    // document and extender it was given still exist. Keep engine declared last.
    fixedcanvas::ManagerSetup setup;
    FormatDocument doc;
    StateExtender extender;
    DRenderEngine engine;
};

TEST_F(FormatTest, UnderlineCodesGiveKindsAndDepths) {
    struct Case {
        uint16_t kul;
        uint32_t kind;
        int32_t depth;
    };
    // The kinds run without gaps from 1 to 17 although the codes do not: 4 gives kind 4, but 6
    // gives kind 5 because code 5 has none. Depth follows the kind, not the code, and several
    // kinds share one.
    const Case cases[] = {
        {1, 1, 2},   {2, 2, 2},   {3, 3, 3},   {4, 4, 2},   {6, 5, 3},   {7, 6, 2},
        {9, 7, 2},   {10, 8, 2},  {11, 9, 4},  {20, 10, 3}, {23, 11, 3}, {25, 12, 3},
        {26, 13, 3}, {27, 14, 5}, {39, 15, 2}, {43, 16, 6}, {55, 17, 3},
        // Codes without a kind draw no underline.
        {0, 0, 0},   {5, 0, 0},   {8, 0, 0},   {12, 0, 0},  {56, 0, 0},  {0xFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kul);
        wdSmallCHP chp{};
        chp.kul = c.kul;
        const CharFormat f = Map(chp);
        EXPECT_EQ(UnderlineKind(f), c.kind);
        // The depth is looked up from the mapped kind: code 43 becomes kind 16, whose depth is 6.
        EXPECT_EQ(DRenderEngine::UnderlineDepth(UnderlineKind(f)), c.depth);
        // An underline code must not spill into neighbouring attribute bits.
        EXPECT_EQ(f.attributes & ~DRenderEngine::kUnderlineMask, 0u);
    }
    // 18 is the first value past the last kind; it gives no depth instead of failing.
    EXPECT_EQ(DRenderEngine::UnderlineDepth(18), 0);
}

TEST_F(FormatTest, ColourIndexesAndAutomaticBeyondSixteen) {
    // The row number is the colour index. Index 0 reads as white when asked for directly, yet as a
    // text colour it means automatic and comes out black, as the "text 0 automatic" case below
    // shows.
    const int expected[17][3] = {
        {255, 255, 255}, {0, 0, 0},     {0, 0, 255},     {0, 255, 255},   {0, 255, 0},
        {255, 0, 255},   {255, 0, 0},   {255, 255, 0},   {255, 255, 255}, {0, 0, 128},
        {0, 128, 128},   {0, 128, 0},   {128, 0, 128},   {128, 0, 0},     {128, 128, 0},
        {128, 128, 128}, {192, 192, 192},
    };
    for (uint32_t i = 0; i <= 16; ++i) {
        SCOPED_TRACE(i);
        DRGBValue c{};
        ASSERT_EQ(engine.MapColorIndexToRGB(&c, i), 0u);
        EXPECT_TRUE(Rgb(c, expected[i][0], expected[i][1], expected[i][2])) << Describe(c);
    }
    DRGBValue c{};
    // The two failures have different codes: kErrLayoutBadArgument for an index past 16,
    // kErrBadArgument for a null output.
    EXPECT_EQ(engine.MapColorIndexToRGB(&c, 17), kErrLayoutBadArgument);
    EXPECT_EQ(engine.MapColorIndexToRGB(nullptr, 1), kErrBadArgument);

    // In a character format, an index beyond the table is automatic, wherever it is used.
    struct Case {
        const char* name;
        // ico is the plain index, shifted into place below. highlight carries its on bit, 0x20,
        // above a five-bit index, so 0x20 | 7 is yellow while 7 alone draws nothing.
        unsigned ico, highlight;
        // The old shading word packs the foreground index in bits 0 to 4, the background index in
        // bits 5 to 9 and the pattern above them. 20 << 5 is background 20 with pattern 0; 1 << 10
        // | 18 is pattern 1 with foreground 18.
        int16_t shd80;
        int text[3], back[3];
    };
    const Case cases[] = {
        {"text 17", 17, 0, 0, {0, 0, 0}, {255, 255, 255}},
        {"text 31", 31, 0, 0, {0, 0, 0}, {255, 255, 255}},
        {"highlight 17", 0, 0x20 | 17, 0, {0, 0, 0}, {255, 255, 255}},
        {"old shading back 20", 0, 0, int16_t(20 << 5), {0, 0, 0}, {255, 255, 255}},
        {"old solid shading fore 18", 0, 0, int16_t(1 << 10 | 18), {0, 0, 0}, {255, 255, 255}},
        {"text 6 red", 6, 0, 0, {255, 0, 0}, {255, 255, 255}},
        {"text 0 automatic", 0, 0, 0, {0, 0, 0}, {255, 255, 255}},
        {"highlight 7 yellow", 0, 0x20 | 7, 0, {0, 0, 0}, {255, 255, 0}},
        {"highlight 0 none", 0, 0x20, 0, {0, 0, 0}, {255, 255, 255}},
        {"highlight bit off", 0, 7, 0, {0, 0, 0}, {255, 255, 255}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        wdSmallCHP chp{};
        // The text colour index sits in the high byte: 6 << 8 gives red. The low byte, which
        // carries superscript and subscript, stays 0.
        chp.issIco = uint16_t(k.ico << 8);
        chp.highlight = uint16_t(k.highlight);
        chp.shd80 = k.shd80;
        const CharFormat f = Map(chp);
        EXPECT_TRUE(Rgb(f.textColor, k.text[0], k.text[1], k.text[2])) << Describe(f.textColor);
        EXPECT_TRUE(Rgb(f.backColor, k.back[0], k.back[1], k.back[2])) << Describe(f.backColor);
    }
}

TEST_F(FormatTest, TextColourAndBackgroundPrecedence) {
    wdSmallCHP chp{};
    // Stored as red, green, blue from the high byte down: 0x123456 splits into 0x12, 0x34 and
    // 0x56.
    chp.cv = 0x00123456;
    chp.issIco = 6 << 8; // red index loses to the RGB colour
    CharFormat f = Map(chp);
    EXPECT_TRUE(Rgb(f.textColor, 0x12, 0x34, 0x56));

    // Highlight wins over both shadings; RGB shading over the old word.
    chp = wdSmallCHP{};
    // Three sources compete, each with its own colour, so the result names the winner: highlight 4
    // is green, cvFore is red, and foreground 2 in the old word is blue.
    chp.highlight = 0x20 | 4;
    chp.cvFore = 0x00FF0000;
    chp.ipat = 1;
    chp.shd80 = int16_t(1 << 10 | 2);
    EXPECT_TRUE(Rgb(Map(chp).backColor, 0, 255, 0));
    chp.highlight = 0;
    EXPECT_TRUE(Rgb(Map(chp).backColor, 255, 0, 0));
    // ipat is still 1 here, so a pattern without either RGB colour does not count as RGB shading
    // and the old word, blue, takes over.
    chp.cvFore = chp.cvBack = 0;
    EXPECT_TRUE(Rgb(Map(chp).backColor, 0, 0, 255));
}

TEST_F(FormatTest, ShadingPatternsPickForegroundOrBackground) {
    struct Case {
        unsigned pattern;
        bool foreground;
    };
    // A fill is one flat colour, so each pattern resolves to either its foreground or its
    // background. The cases sit on both sides of the changes: 8 and 9, 13 and 14, 47 and 48, 62
    // and 63.
    const Case cases[] = {{0, false},  {1, true},   {2, false},  {8, false}, {9, true},
                          {13, true},  {14, false}, {47, false}, {48, true}, {62, true},
                          {63, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        wdSmallCHP rgb{};
        // The RGB form keeps pattern and colours in separate fields; here the foreground is blue
        // and the background green.
        rgb.ipat = uint16_t(c.pattern);
        rgb.cvFore = 0x000000FF;
        rgb.cvBack = 0x0000FF00;
        EXPECT_TRUE(c.foreground ? Rgb(Map(rgb).backColor, 0, 0, 255)
                                 : Rgb(Map(rgb).backColor, 0, 255, 0));
        wdSmallCHP old{};
        // Patterns from 32 up reach the sign bit: pattern 48 gives 49346, which is -16190 as
        // int16_t. The pattern must therefore be taken from the word as unsigned bits, or it would
        // come out negative.
        old.shd80 = int16_t(c.pattern << 10 | 6 << 5 | 2); // fore blue, back red
        EXPECT_TRUE(c.foreground ? Rgb(Map(old).backColor, 0, 0, 255)
                                 : Rgb(Map(old).backColor, 255, 0, 0));
    }
}

TEST_F(FormatTest, AttributeBitsAndEmbossOnWhite) {
    struct Case {
        const char* name;
        uint16_t flags, flags2, issIco;
        uint32_t attributes;
    };
    using F = DRenderEngine;
    // Where several flags exclude each other, one wins and the rest must be absent, since the
    // whole attribute word is compared: outline, shadow and emboss set together leave just
    // kAttrOutline.
    const Case cases[] = {
        {"bold italic", ChpFlags::kBold | ChpFlags::kItalic, 0, 0, F::kAttrBold | F::kAttrItalic},
        {"caps over small caps", ChpFlags::kCaps | ChpFlags::kSmallCaps, 0, 0, F::kAttrAllCaps},
        {"small caps", ChpFlags::kSmallCaps, 0, 0, F::kAttrSmallCaps},
        {"strike over double", ChpFlags::kStrike, ChpFlags::kDStrike, 0, F::kAttrStrike},
        {"double strike", 0, ChpFlags::kDStrike, 0, F::kAttrDoubleStrike},
        {"superscript", 0, 0, 1, F::kAttrSuperscript},
        {"subscript", 0, 0, 2, F::kAttrSubscript},
        {"outline first", ChpFlags::kOutline | ChpFlags::kShadow, ChpFlags::kEmboss, 0,
         F::kAttrOutline},
        {"shadow", ChpFlags::kShadow, ChpFlags::kEmboss, 0, F::kAttrShadow},
        {"emboss over imprint", 0, ChpFlags::kEmboss | ChpFlags::kImprint, 0, F::kAttrEmboss},
        {"imprint", 0, ChpFlags::kImprint, 0, F::kAttrImprint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wdSmallCHP chp{};
        chp.flags = c.flags;
        chp.flags2 = c.flags2;
        chp.issIco = c.issIco;
        // Sizes are stored in half-points, and an odd one is cut down to whole points: 23 gives
        // 11, not 12.
        chp.hps = 23;
        const CharFormat f = Map(chp);
        EXPECT_EQ(f.attributes, c.attributes);
        EXPECT_EQ(f.pointSize, 11);
    }
    // White embossed text on no background would vanish: it is drawn black.
    wdSmallCHP chp{};
    chp.cv = 0x00FFFFFF;
    chp.flags2 = ChpFlags::kEmboss;
    EXPECT_TRUE(Rgb(Map(chp).textColor, 0, 0, 0));
    chp.flags2 = ChpFlags::kImprint;
    EXPECT_TRUE(Rgb(Map(chp).textColor, 0, 0, 0));
    // With index 2 as background the white letters have something to stand out from, so the change
    // to black must not happen.
    chp.highlight = 0x20 | 2; // on blue it shows
    EXPECT_TRUE(Rgb(Map(chp).textColor, 255, 255, 255));
    chp = wdSmallCHP{};
    chp.cv = 0x00FFFFFF; // plain white text is left white
    EXPECT_TRUE(Rgb(Map(chp).textColor, 255, 255, 255));
}

TEST_F(FormatTest, TrackFormattingStyles) {
    struct Case {
        uint32_t style;
        uint32_t added; // attribute bits besides the underline
        uint32_t underline;
    };
    // Each case starts from underline kind 4. Styles 4 and 5 overwrite it with kinds 1 and 3; 2,
    // 3, 6 and 8 add an attribute and keep it; 0 and 7 change nothing.
    const Case cases[] = {
        {0, 0, 4},
        {2, DRenderEngine::kAttrBold, 4},
        {3, DRenderEngine::kAttrItalic, 4},
        {4, 0, 1}, // replaces the dotted underline
        {5, 0, 3},
        {6, DRenderEngine::kAttrStrike, 4},
        {7, 0, 4},
        {8, DRenderEngine::kAttrDoubleStrike, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        CharFormat f{};
        // Set directly instead of through MapCharFormat, so the dotted underline is the one bit
        // pattern present before the style is applied.
        f.attributes = 4u << DRenderEngine::kUnderlineShift;
        ASSERT_EQ(engine.SetTrackFormatting(c.style, &f), 0u);
        EXPECT_EQ(f.attributes & ~DRenderEngine::kUnderlineMask, c.added);
        EXPECT_EQ(UnderlineKind(f), c.underline);
    }
    EXPECT_EQ(engine.SetTrackFormatting(4, nullptr), kErrBadArgument);
}

TEST_F(FormatTest, RevisionColoursByAuthorOrFixed) {
    // A reference to the options inside the extender's state, so SetInsertionColorByAuthor below
    // affects the engine without another Init.
    DTrackChangeOptions& o = extender.state.options;
    DRGBValue author3{}, commentTint3{}, insertion{}, formatting{};
    // The expected colours are read from the options rather than written out, so the test checks
    // which colour is chosen, not what the palette holds.
    DTrackChangeOptions::GetAuthorColor(3, &author3);
    DTrackChangeOptions::GetCommentAuthorColor(3, &commentTint3);
    ASSERT_EQ(o.GetInsertionColor(&insertion), 0u);
    ASSERT_EQ(o.GetFormattingColor(&formatting), 0u);

    DRGBValue c{};
    // The second argument is the revision kind: 2 is an insertion, 5 takes the comment tint and 4
    // is a formatting change.
    ASSERT_EQ(engine.GetRevisionColor(3, 2, &c), 0u); // insertions coloured by author
    EXPECT_TRUE(Rgb(c, author3.red, author3.green, author3.blue));
    ASSERT_EQ(engine.GetRevisionColor(3, 5, &c), 0u);
    EXPECT_TRUE(Rgb(c, commentTint3.red, commentTint3.green, commentTint3.blue));
    ASSERT_EQ(engine.GetRevisionColor(3, 4, &c), 0u); // formatting: the fixed colour
    EXPECT_TRUE(Rgb(c, formatting.red, formatting.green, formatting.blue));
    o.SetInsertionColorByAuthor(false);
    ASSERT_EQ(engine.GetRevisionColor(3, 2, &c), 0u);
    EXPECT_TRUE(Rgb(c, insertion.red, insertion.green, insertion.blue));
    // Three different values, so an untouched result can be told from one that was cleared or
    // overwritten.
    c = DRGBValue{0, 1, 2, 3};
    ASSERT_EQ(engine.GetRevisionColor(3, 9, &c), 0u); // no such kind: unchanged
    EXPECT_TRUE(Rgb(c, 1, 2, 3));
    EXPECT_EQ(engine.GetRevisionColor(3, 2, nullptr), kErrBadArgument);
}

TEST_F(FormatTest, StoredFormatsSymbolsAndTrackedInsertions) {
    // Positions: a and b at 0 and 1, the symbol at 2, c and d at 3 and 4, the paragraph mark at 5.
    // The dotted run {3, 5} thus covers "cd".
    doc.text = u"ab\uF0B7cd\r";
    wdSmallCHP dotted{};
    dotted.kul = 4;
    dotted.hps = 20;
    doc.formats = {{3, 5, dotted}};
    doc.symbols[2] = {0xF0B7, 4};

    uint32_t end = 0;
    bool changed = false;
    // end is exclusive. As ctNormal, the run starting at 0 passes over the symbol at 2, because
    // the stored formats do not change until 3.
    ASSERT_EQ(engine.StoreCharFormat(0, &end, IDataProvider::ctNormal, IZuvFontManager::kWestern,
                                     &changed),
              0u);
    EXPECT_TRUE(changed);
    EXPECT_EQ(end, 3u); // the run reaches the dotted one
    // The same format again is not stored twice.
    ASSERT_EQ(engine.StoreCharFormat(1, &end, IDataProvider::ctNormal, IZuvFontManager::kWestern,
                                     &changed),
              0u);
    EXPECT_FALSE(changed);
    EXPECT_EQ(engine.CharFormats().size(), 1u);
    // A symbol opens a format of its own, in the symbol's font, one character long.
    ASSERT_EQ(engine.StoreCharFormat(2, &end, IDataProvider::ctSymbol, IZuvFontManager::kWestern,
                                     &changed),
              0u);
    EXPECT_TRUE(changed);
    EXPECT_EQ(end, 3u);
    EXPECT_EQ(engine.CharFormats().back().fontIndex, 4);

    // Shown tracked insertions, underlined: the dotted underline becomes single, in colour.
    extender.state.showTrackedChanges = true;
    extender.state.options.SetInsertionType(kTrackDisplayUnderline);
    extender.state.options.SetInsertionColorByAuthor(false);
    Revision inserted;
    inserted.kind = 2;
    inserted.authorIndex = 1;
    doc.revisions[3] = inserted;
    ASSERT_EQ(engine.StoreCharFormat(3, &end, IDataProvider::ctNormal, IZuvFontManager::kWestern,
                                     &changed),
              0u);
    // f refers into the engine's own list, so it is read before the next StoreCharFormat call can
    // add to that list.
    const CharFormat& f = engine.CharFormats().back();
    EXPECT_EQ(UnderlineKind(f), 1u);
    DRGBValue insertion{};
    ASSERT_EQ(extender.state.options.GetInsertionColor(&insertion), 0u);
    EXPECT_TRUE(Rgb(f.textColor, insertion.red, insertion.green, insertion.blue));
    // Not shown: the run keeps its own underline and colour.
    extender.state.showTrackedChanges = false;
    ASSERT_EQ(engine.StoreCharFormat(4, &end, IDataProvider::ctNormal, IZuvFontManager::kWestern,
                                     &changed),
              0u);
    EXPECT_EQ(UnderlineKind(engine.CharFormats().back()), 4u);
    EXPECT_TRUE(Rgb(engine.CharFormats().back().textColor, 0, 0, 0));
}

TEST_F(FormatTest, FontsByFamilyAtTheirSize) {
    fixedcanvas::FixedCanvas* canvas = setup.canvas;
    struct Case {
        const char* name;
        uint16_t index, size;
        uint32_t attributes;
        const char* face;
        int32_t kind;
        uint32_t shown; // point size set on the canvas
    };
    // The kind set on the canvas is not the family number: 1 becomes 2, 2 and 4 both become 3, 3
    // becomes 1, 5 becomes 4 and 0 stays 0. Superscript and subscript shrink to two thirds, cut to
    // whole points: 11 gives 7 and 12 gives 8.
    const Case cases[] = {
        {"roman", 0, 12, 0, "Times New Roman", 2, 12},
        {"swiss", 1, 12, 0, "Arial", 3, 12},
        {"modern", 2, 12, 0, "Courier New", 1, 12},
        {"script", 3, 12, 0, "Script", 3, 12},
        {"decorative", 4, 12, 0, "Symbol", 4, 12},
        {"other family", 5, 12, 0, "Odd", 0, 12},
        {"fallback", 0xFFFF, 12, 0, "Arial", 3, 12},
        {"superscript 11 at two thirds", 0, 11, DRenderEngine::kAttrSuperscript, "Times New Roman", 2, 7},
        {"subscript 12", 0, 12, DRenderEngine::kAttrSubscript, "Times New Roman", 2, 8},
        // A font the document's table does not hold is drawn in the fallback font.
        {"absent index", 77, 10, 0, "Arial", 3, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharFormat f{};
        f.fontIndex = c.index;
        f.pointSize = c.size;
        // Bold, small capitals and strikethrough are added to every case, so the checks on them
        // below hold for each font and size.
        f.attributes = c.attributes | DRenderEngine::kAttrBold | DRenderEngine::kAttrSmallCaps |
                       DRenderEngine::kAttrStrike;
        f.charSet = IZuvFontManager::kWestern;
        // f starts zeroed, so the horizontal scale has to be set to 1 or the font would be applied
        // with scale 0.
        f.hScale = 1.0f;
        ASSERT_EQ(engine.ApplyFontInfo(f, false), 0u);
        EXPECT_EQ(canvas->fontName, c.face);
        EXPECT_EQ(canvas->font.family, c.kind);
        EXPECT_EQ(canvas->font.size, c.shown);
        EXPECT_TRUE(canvas->font.bold);
        // Small capitals reached the manager; strikethrough is drawn by the engine, not set.
        EXPECT_TRUE(setup.manager->IsCapitalsMode());
    }
}

TEST_F(FormatTest, FontIsLookedUpOnlyWhenTheIndexChanges) {
    CharFormat f{};
    f.pointSize = 10;
    f.charSet = IZuvFontManager::kWestern;
    f.hScale = 1.0f;
    ASSERT_EQ(engine.ApplyFontInfo(f, false), 0u);
    ASSERT_EQ(engine.ApplyFontInfo(f, false), 0u);
    f.pointSize = 14;
    // Taken after two applications, so the difference checked below comes from the third one,
    // which changes the size but not the index.
    const int setBefore = setup.canvas->setFontCalls;
    ASSERT_EQ(engine.ApplyFontInfo(f, false), 0u);
    EXPECT_EQ(doc.fontReads, 1);
    EXPECT_EQ(setup.canvas->setFontCalls, setBefore + 1); // but every application sets it
    // A new index is what triggers the second read; the size change before it did not.
    f.fontIndex = 1;
    ASSERT_EQ(engine.ApplyFontInfo(f, false), 0u);
    EXPECT_EQ(doc.fontReads, 2);
}

// A run whose colour index lies beyond the table is drawn in automatic colour, and the line and
// the rest of the document are laid out past it.
TEST_F(FormatTest, ColourIndexBeyondTheTableDoesNotStopTheLayout) {
    doc.text = u"one two three four five six seven\r";
    wdSmallCHP bad{};
    // Both indexes, 17 for the text and 25 for the highlight, lie past 16, so text and background
    // each have to fall back to automatic.
    bad.issIco = 17 << 8;
    bad.highlight = 0x20 | 25;
    // Positions 4 to 12 are "two three", so the bad run has good text on both sides and the layout
    // must get through it.
    doc.formats = {{4, 13, bad}};
    uint32_t cp = 0;
    int lines = 0;
    // The limit of 100 lines ends the loop if the layout creeps forward too slowly; the check of
    // cp after the loop then reports it.
    while (cp < doc.Size() && lines < 100) {
        uint32_t next = 0;
        int32_t height = 0;
        ASSERT_EQ(engine.RenderLineOfText({kDomainMain, cp, doc.Size(), 100, 0, 0}, &next,
                                          &height, nullptr),
                  0u)
            << "at " << cp;
        // Each line must consume at least one character, otherwise the same line would be laid out
        // again and again.
        ASSERT_GT(next, cp);
        for (const CharFormat& f : engine.CharFormats()) {
            EXPECT_TRUE(Rgb(f.textColor, 0, 0, 0));
            EXPECT_TRUE(Rgb(f.backColor, 255, 255, 255));
        }
        cp = next;
        ++lines;
    }
    EXPECT_EQ(cp, doc.Size());
    EXPECT_GT(lines, 1);
}

// Characters that no run covers (a damaged document) take the default format, one at a time,
// and the layout reaches the end; other failures of the model still stop it.
TEST_F(FormatTest, CharactersWithoutARunTakeTheDefaultFormat) {
    doc.text = u"alpha beta gamma delta epsilon\r";
    wdSmallCHP bold{};
    bold.flags = ChpFlags::kBold;
    // The document's own default is bold, so the attributes of 0 expected below show that the
    // uncovered character took the engine's default format instead.
    doc.defaultChp = bold;
    // Positions 6 to 15 are "beta gamma"; the words around them still have a run.
    doc.uncoveredStart = 6;
    doc.uncoveredEnd = 16;
    uint32_t end = 0;
    bool changed = false;
    ASSERT_EQ(engine.StoreCharFormat(7, &end, IDataProvider::ctNormal, IZuvFontManager::kWestern,
                                     &changed),
              0u);
    // One past the position asked for: the format is good for a single character, so the engine
    // asks again at 8 and can pick up a real run as soon as one begins.
    EXPECT_EQ(end, 8u);
    EXPECT_EQ(engine.CharFormats().back().attributes, 0u);
    EXPECT_EQ(engine.CharFormats().back().pointSize, 10);

    uint32_t cp = 0;
    int lines = 0;
    while (cp < doc.Size() && lines < 100) {
        uint32_t next = 0;
        int32_t height = 0;
        ASSERT_EQ(engine.RenderLineOfText({kDomainMain, cp, doc.Size(), 120, 0, 0}, &next,
                                          &height, nullptr),
                  0u)
            << "at " << cp;
        ASSERT_GT(next, cp);
        cp = next;
        ++lines;
    }
    EXPECT_EQ(cp, doc.Size());
}

} // namespace

} // namespace test_render_engine_formats
