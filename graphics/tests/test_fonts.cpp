// Font manager, substitution, fonts and character maps.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "canvas-fixture.h"
#include "graphics/font-substitution.h"
#include "platform/font.h"
#include "testsupport/files.h"

namespace test_fonts {

using testutil::Fonts;
using testutil::Spec;
using testutil::Text;

namespace {

// One row of the mapping table. The expected index is checked in two halves: for Verdana the low
// 16 bits must be the position of Arial and the high 16 bits must be 57, the place of Verdana in a
// substitution list. A high half of 0 means that no list entry was used.
struct MapCase {
    const char* name; // null: no face name
    // Decides the target when the name is unknown: in the rows for "No Such Face", 1 leads to
    // Courier New, 2 to Times New Roman, and 0 and 4 to Arial.
    int32_t family;
    const char* target;    // family the index points at
    unsigned listPosition; // high half of the index
    // True also where another face serves the family under its own name, as for Calibri, and for
    // aliases such as "Symbol MT". False for list substitutes and for the fallback by family.
    bool exact;
};

class FontMapping : public testing::TestWithParam<MapCase> {};

TEST_P(FontMapping, MapsToTargetAndPosition) {
    const MapCase& c = GetParam();
    Fonts fonts;
    VString name = Text(c.name != nullptr ? c.name : "");
    // A null name in the row becomes a null pointer in the request, not an empty string. The name
    // string must outlive the request, which gets its address.
    DFontSpec request = Spec(c.name != nullptr ? &name : nullptr, 12, false, false, c.family);
    unsigned index = kNoFontIndex;
    // Starts as the opposite of the expected value, so a MapFont that leaves the flag unwritten
    // fails the comparison below.
    bool exact = !c.exact;
    ASSERT_EQ(fonts.manager->MapFont(request, &index, &exact), 0u);
    EXPECT_EQ(index & 0xFFFF, fonts.Position(c.target));
    EXPECT_EQ(index >> 16, c.listPosition);
    EXPECT_EQ(exact, c.exact);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FontMapping,
    testing::Values(MapCase{"Arial", 0, "Arial", 0, true},
                    MapCase{"Times New Roman", 3, "Times New Roman", 0, true},
                    MapCase{"Calibri", 0, "Calibri", 0, true}, // served by Carlito
                    MapCase{"Verdana", 0, "Arial", 57, false},
                    MapCase{"Georgia", 3, "Times New Roman", 33, false},
                    MapCase{"Consolas", 0, "Courier New", 1, false},
                    MapCase{"Wingdings", 0, "Wingdings", 0, true},
                    MapCase{"Webdings", 0, "Webdings", 0, true},
                    MapCase{"Wingdings 3", 0, "Wingdings 3", 0, true},
                    MapCase{"Symbol", 0, "Symbol", 0, true},
                    MapCase{"Symbol MT", 0, "Symbol", 0, true},
                    MapCase{"Monotype Sorts", 0, "Zapf Dingbats", 0, true},
                    MapCase{"ZapfDingbats", 0, "Zapf Dingbats", 0, true},
                    MapCase{"arial", 2, "Times New Roman", 0, false}, // names are case-sensitive
                    MapCase{"No Such Face", 1, "Courier New", 0, false},
                    MapCase{"No Such Face", 2, "Times New Roman", 0, false},
                    MapCase{"No Such Face", 0, "Arial", 0, false},
                    MapCase{"No Such Face", 4, "Arial", 0, false},
                    MapCase{nullptr, 2, "Times New Roman", 0, false}),
    [](const testing::TestParamInfo<MapCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and requires them
        // to be unique. Other characters become underscores and the row index keeps equal names
        // apart: "Wingdings 3" in row 8 becomes "Wingdings_3_0_8".
        std::string name = info.param.name != nullptr ? info.param.name : "NoName";
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name + "_" + std::to_string(info.param.family) + "_" + std::to_string(info.index);
    });

// Asks the same manager twice for the same name, so that the second answer may come from its memo.
// Verdana covers a substituted family, where exact is false, and Arial a family that is found,
// where it is true.
TEST(FontManager, MemoAnswersExactOnlyForFamiliesFound) {
    Fonts fonts;
    for (const char* family : {"Verdana", "Arial"}) {
        VString name = Text(family);
        unsigned first = 0, second = 0;
        bool exact1 = false, exact2 = false;
        ASSERT_EQ(fonts.manager->MapFont(Spec(&name, 10), &first, &exact1), 0u);
        ASSERT_EQ(fonts.manager->MapFont(Spec(&name, 10), &second, &exact2), 0u);
        EXPECT_EQ(first, second) << family;
        EXPECT_EQ(exact1, exact2) << family << ": a memorised answer must not change exact";
    }
}

// LoadFontFamily receives just the index, not the requested name. The scaling factors must
// therefore be found through the list position in its high half: Verdana and Arial load the same
// family but differ in their factors.
TEST(FontManager, SubstituteCarriesFactorsOfItsListPosition) {
    Fonts fonts;
    struct Case {
        const char* family;
        double h, v;
    } cases[] = {{"Verdana", 1.15225, 1.05960},
                 {"Georgia", 1.10116, 1.05143},
                 {"Consolas", 0.91618, 1.08952},
                 {"Arial Narrow", 0.82076, 1.00223}};
    for (const Case& c : cases) {
        VString name = Text(c.family);
        unsigned index = 0;
        bool exact = true;
        ASSERT_EQ(fonts.manager->MapFont(Spec(&name, 10), &index, &exact), 0u);
        IZuvFont* font = nullptr;
        ASSERT_EQ(fonts.manager->LoadFontFamily(index, &font), 0u);
        auto* q = static_cast<DFontQuartz*>(font);
        // The comparison allows a difference of a few units in the last place of a double, so
        // factors that had passed through a float would fail here.
        EXPECT_DOUBLE_EQ(q->GetHorizontalFactor(), c.h) << c.family;
        EXPECT_DOUBLE_EQ(q->GetVerticalFactor(), c.v) << c.family;
        // The caller owns a reference to the font it loaded and must give it back, apart from
        // whatever the cache holds.
        font->ReleaseFont();
    }
}

// Positions count from 1, which leaves 0 free to mean "no substitute" in the high half of an
// index. The serif list ends at 84, so both 0 and 85 give null. Adding or removing an entry shifts
// the positions, and with them the factors that belong to each name.
TEST(FontManager, SubstitutionListsMatchTheirSizes) {
    EXPECT_EQ(fontsub::Find(fontsub::kSansSerif, "Vrinda"), 58u);
    EXPECT_EQ(fontsub::Find(fontsub::kSerif, "Vladimir Script"), 84u);
    EXPECT_EQ(fontsub::Find(fontsub::kFixedPitch, "Bitstream Vera Sans Mono"), 8u);
    EXPECT_EQ(fontsub::Find(fontsub::kSymbol, "Wingdings 3"), 3u);
    EXPECT_EQ(fontsub::At(fontsub::kSerif, 85), nullptr);
    EXPECT_EQ(fontsub::At(fontsub::kSerif, 0), nullptr);
}

// The cache is keyed by the whole index, so one family with eleven different high halves makes
// eleven entries. GetCachedIndices lists them from the least to the most recently used.
TEST(FontManager, CacheKeepsTenMostRecentlyUsed) {
    Fonts fonts;
    const unsigned arial = fonts.Position("Arial");
    std::vector<unsigned> loaded;
    for (unsigned k = 1; k <= 11; ++k) {
        IZuvFont* font = nullptr;
        ASSERT_EQ(fonts.manager->LoadFontFamily(arial | (k << 16), &font), 0u);
        font->ReleaseFont();
        loaded.push_back(arial | (k << 16));
    }
    std::vector<unsigned> cached = fonts.manager->GetCachedIndices();
    // The eleventh load pushes out the entry for k = 1, which leaves k = 2 to 11 in the order of
    // loading.
    EXPECT_EQ(cached, std::vector<unsigned>(loaded.begin() + 1, loaded.end()));

    // A hit on k = 4 moves that entry to the back without adding one, so the count stays at ten.
    // The reference is kept this time, for the check after the entry has been evicted.
    IZuvFont* again = nullptr;
    ASSERT_EQ(fonts.manager->LoadFontFamily(loaded[3], &again), 0u);
    cached = fonts.manager->GetCachedIndices();
    ASSERT_EQ(cached.size(), 10u);
    EXPECT_EQ(cached.back(), loaded[3]);
    // A font stays usable after the cache has dropped it.
    for (unsigned k = 20; k < 31; ++k) {
        // The eleven new keys, 20 to 30, displace everything cached before, including the entry
        // behind the font still held. From then on the reference held here keeps that font alive.
        IZuvFont* other = nullptr;
        ASSERT_EQ(fonts.manager->LoadFontFamily(arial | (k << 16), &other), 0u);
        other->ReleaseFont();
    }
    unsigned short height = 0;
    EXPECT_EQ(again->SetSize(10), 0u);
    EXPECT_EQ(again->GetAdvanceVert(&height), 0u);
    EXPECT_GT(height, 0);
    again->ReleaseFont();
}

TEST(FontManager, LoadingFromAStreamIsNotImplemented) {
    Fonts fonts;
    IZuvFont* font = nullptr;
    // The cast names the stream overload. Even a null stream gets the "not implemented" code, not
    // the code for a null argument.
    EXPECT_EQ(fonts.manager->LoadFontFamily(static_cast<IZuvStream*>(nullptr), &font), 0x07371EFEu);
}

// Several rows lie in the less common blocks of a script: 0x31F0 is a small Katakana extension,
// 0x1100 a Hangul Jamo, and 0xD7FF the last code before the surrogates. Han characters depend on
// the locale and have their own test.
TEST(FontManager, CharacterSets) {
    Fonts fonts;
    struct Case {
        unsigned short ch;
        IZuvFontManager::CharacterSet set;
    } cases[] = {{'A', IZuvFontManager::kWestern},     {0x05D0, IZuvFontManager::kHebrew},
                 {0x0627, IZuvFontManager::kArabic},   {0x0E01, IZuvFontManager::kThai},
                 {0x3042, IZuvFontManager::kJapanese}, {0x31F0, IZuvFontManager::kJapanese},
                 {0xAC00, IZuvFontManager::kKorean},   {0x1100, IZuvFontManager::kKorean},
                 {0xD7FF, IZuvFontManager::kKorean},   {0x00E9, IZuvFontManager::kWestern}};
    for (const Case& c : cases)
        EXPECT_EQ(fonts.manager->GetCharacterSet(c.ch), c.set) << std::hex << c.ch;
}

// One manager serves all the rows and must see each change of LC_ALL, so it may not keep the
// locale from its first call. A locale that names no Chinese, Japanese or Korean language still
// gives Simplified Chinese, except "C", which gives Western.
TEST(FontManager, HanCharactersFollowTheLocale) {
    Fonts fonts;
    const char* saved = std::getenv("LC_ALL");
    // A copy is needed because the setenv calls below may invalidate the pointer that getenv
    // returned. The pointer itself then serves just to tell an unset variable from an empty one
    // when the environment is restored.
    std::string keep = saved != nullptr ? saved : "";
    struct Case {
        const char* locale;
        IZuvFontManager::CharacterSet set;
    } cases[] = {{"zh_TW.UTF-8", IZuvFontManager::kTraditionalChinese},
                 {"zh_CN", IZuvFontManager::kSimplifiedChinese},
                 {"ja_JP.UTF-8", IZuvFontManager::kJapanese},
                 {"ko_KR", IZuvFontManager::kKorean},
                 {"en_US.UTF-8", IZuvFontManager::kSimplifiedChinese},
                 {"C", IZuvFontManager::kWestern}};
    for (const Case& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(fonts.manager->GetCharacterSet(0x4E00), c.set) << c.locale;
    }
    if (saved != nullptr)
        setenv("LC_ALL", keep.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// The name returned is that of the face really used, after substitution and the choice of style:
// Verdana in italics gives the italic face of Liberation Sans.
TEST(FontManager, MapFontDefinitionNamesTheFaceShown) {
    Fonts fonts;
    struct Case {
        const char* family;
        bool bold, italic;
        const char* postScript;
    } cases[] = {{"Times New Roman", false, false, "LiberationSerif"},
                 {"Times New Roman", true, true, "LiberationSerif-BoldItalic"},
                 {"Arial", true, false, "LiberationSans-Bold"},
                 {"Verdana", false, true, "LiberationSans-Italic"},
                 {"Cambria", false, false, "Caladea-Regular"},
                 {"Wingdings", true, false, "OpenSymbol"}}; // no bold face: regular
    for (const Case& c : cases) {
        std::string name;
        ASSERT_EQ(fonts.manager->MapFontDefinition(c.family, 12, 3, c.bold, c.italic, &name), 0u);
        EXPECT_EQ(name, c.postScript) << c.family;
    }
}

// --- Fonts -------------------------------------------------------------------------------------

struct LoadedFont {
    // The destructor body runs before the members are destroyed, so the font is released while its
    // manager still exists.
    Fonts fonts;
    IZuvFont* font = nullptr;
    explicit LoadedFont(const char* family) {
        VString name = Text(family);
        unsigned index = 0;
        bool exact = false;
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow. A failed load may thus leave the font null, and the destructor checks
        // for that.
        EXPECT_EQ(fonts.manager->MapFont(Spec(&name, 10), &index, &exact), 0u);
        EXPECT_EQ(fonts.manager->LoadFontFamily(index, &font), 0u);
    }
    ~LoadedFont() {
        if (font != nullptr)
            font->ReleaseFont();
    }
    DFontQuartz* q() { return static_cast<DFontQuartz*>(font); }
};

TEST(Font, MetricsScaleWithSizeAndRoundUp) {
    // Arial's stand-in has ascent 9.05 and descent 2.12 at 10 points, 2048 units per em.
    LoadedFont f("Arial");
    ASSERT_EQ(f.font->SetSize(20), 0u);
    unsigned short ascent = 0, descent = 0, height = 0;
    ASSERT_EQ(f.font->GetAscent(&ascent), 0u);
    ASSERT_EQ(f.font->GetDescent(&descent), 0u);
    ASSERT_EQ(f.font->GetAdvanceVert(&height), 0u);
    // At 20 points the ascent is 18.1 and the descent 4.24, rounded up to 19 and 5. The height is
    // the sum of the rounded values, 24; rounding the sum of 22.34 would give 23.
    EXPECT_EQ(ascent, 19);
    EXPECT_EQ(descent, 5);
    EXPECT_EQ(height, 24);
}

// A point is 20 twips, and half a point rounds up: 249 is 12.45 points and gives 12, while 250 is
// 12.5 and gives 13. The size is kept in whole points, so 249 twips read back as 240.
TEST(Font, TwipsRoundToTheNearestPoint) {
    LoadedFont f("Arial");
    struct Case {
        int twips;
        short points;
    } cases[] = {{249, 12}, {250, 13}, {240, 12}, {259, 13}, {0, 0}, {19, 1}, {9, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(f.font->SetSizeInTwips(c.twips), 0u);
        short points = -1;
        EXPECT_EQ(f.font->GetSize(&points), 0u);
        EXPECT_EQ(points, c.points) << c.twips;
        int back = 0;
        EXPECT_EQ(f.font->GetSizeInTwips(&back), 0u);
        EXPECT_EQ(back, c.points * 20);
    }
}

TEST(Font, AdvancesAreTruncatedAfterScaling) {
    // Liberation Sans advances: 'a' 1139, 'W' 1933, 'M' 1706 of 2048 units.
    struct Case {
        const char* family;
        unsigned short ch;
        short size;
        unsigned width;
    } cases[] = {{"Arial", 'a', 10, 5},       {"Arial", 'W', 10, 9},   {"Arial", 'M', 20, 16},
                 {"Arial", 'M', 40, 33},      {"Verdana", 'a', 10, 6}, // 5.56 x 1.15225
                 {"Arial Narrow", 'a', 10, 4}};                        // 5.56 x 0.82076
    for (const Case& c : cases) {
        LoadedFont f(c.family);
        EXPECT_EQ(f.font->SetSize(c.size), 0u);
        unsigned width = 0;
        ASSERT_EQ(f.q()->GetHorizontalAdvanceForChar(c.ch, &width), 0u);
        EXPECT_EQ(width, c.width) << c.family << " " << char(c.ch) << " " << c.size;
    }
}

TEST(Font, BoldAndItalicChooseTheirFacesWhenPresent) {
    LoadedFont times("Times New Roman");
    struct Case {
        bool bold, italic;
        const char* postScript;
    } cases[] = {{false, false, "LiberationSerif"},
                 {true, false, "LiberationSerif-Bold"},
                 {false, true, "LiberationSerif-Italic"},
                 {true, true, "LiberationSerif-BoldItalic"}};
    for (const Case& c : cases) {
        // Both flags are set for every row because the font keeps its style from the row before.
        EXPECT_EQ(times.font->SetBold(c.bold), 0u);
        EXPECT_EQ(times.font->SetItalics(c.italic), 0u);
        EXPECT_EQ(times.q()->GetCurrentPostScriptName(), c.postScript);
    }
    // The tests' symbol font has only a regular face: bold falls back to it.
    testutil::AddTestFonts();
    // The constructor maps and loads the family at once, so the test fonts have to be registered
    // before this line.
    LoadedFont symbol("RazizUruvUrivada");
    EXPECT_EQ(symbol.font->SetBold(true), 0u);
    EXPECT_EQ(symbol.q()->GetCurrentPostScriptName(), "RazizUruvUrivada");
}

/// Whether this process has mapped a font file whose name contains `file`.
bool Mapped(const char* file) {
    // Reads the Linux list of the process's mappings, which includes file paths. The match is a
    // plain substring: "Caladea-Bold" would also find "Caladea-BoldItalic", hence the trailing dot
    // in some of the calls below.
    return testsupport::ReadAll<std::string>("/proc/self/maps").find(file) != std::string::npos;
}

// A style's face file is opened when text in that style is first measured or drawn, not with
// the family. Caladea serves no other test of this suite.
TEST(Font, AStylesFaceIsOpenedWhenFirstAskedFor) {
    // The steps depend on their order, since a file mapped by one step would spoil a later check
    // that it is absent. Each style is set, then measured, and then the mappings are read.
    LoadedFont cambria("Cambria");
    ASSERT_EQ(cambria.font->SetSize(40), 0u);
    unsigned regular = 0, bold = 0, both = 0;
    ASSERT_EQ(cambria.q()->GetHorizontalAdvanceForChar('W', &regular), 0u);
    EXPECT_EQ(cambria.q()->GetCurrentPostScriptName(), "Caladea-Regular");
    EXPECT_TRUE(Mapped("Caladea-Regular"));
    for (const char* other : {"Caladea-Bold.", "Caladea-Italic", "Caladea-BoldItalic"})
        EXPECT_FALSE(Mapped(other)) << other;
    ASSERT_EQ(cambria.font->SetBold(true), 0u);
    ASSERT_EQ(cambria.q()->GetHorizontalAdvanceForChar('W', &bold), 0u);
    EXPECT_EQ(cambria.q()->GetCurrentPostScriptName(), "Caladea-Bold");
    EXPECT_TRUE(Mapped("Caladea-Bold."));
    EXPECT_FALSE(Mapped("Caladea-Italic"));
    ASSERT_EQ(cambria.font->SetItalics(true), 0u);
    ASSERT_EQ(cambria.q()->GetHorizontalAdvanceForChar('W', &both), 0u);
    EXPECT_EQ(cambria.q()->GetCurrentPostScriptName(), "Caladea-BoldItalic");
    // Going from bold to bold italic opens that face directly; the plain italic face is not
    // touched on the way.
    EXPECT_FALSE(Mapped("Caladea-Italic."));
    // Different widths show that the bold text was measured with the bold face and not with the
    // regular one.
    EXPECT_NE(regular, bold);
}

TEST(Font, MissingCharactersComeFromAFallbackFace) {
    LoadedFont f("Arial");
    EXPECT_EQ(f.font->SetSize(20), 0u);
    // U+2603 (snowman) is not in Liberation Sans but in DejaVu Sans.
    unsigned short glyph = 0;
    // Receives a reference that the caller must release, even though the face was picked by the
    // fallback and not by this font's family.
    pf::Font* face = nullptr;
    ASSERT_EQ(f.q()->GetGlyphAndFontFromChar(0x2603, &glyph, &face), 0u);
    EXPECT_NE(glyph, 0);
    EXPECT_EQ(pf::GetFontFamilyName(face), "DejaVu Sans");
    pf::ReleaseFont(face);
    unsigned w1 = 0, w2 = 0;
    // Measured twice, because a repeated lookup of a fallback character must give the same width
    // as the first.
    ASSERT_EQ(f.q()->GetHorizontalAdvanceForChar(0x2603, &w1), 0u);
    ASSERT_EQ(f.q()->GetHorizontalAdvanceForChar(0x2603, &w2), 0u);
    EXPECT_GT(w1, 0u);
    EXPECT_EQ(w1, w2);
}

TEST(Font, AnchorAdvances) {
    LoadedFont f("Arial");
    EXPECT_EQ(f.font->SetSize(20), 0u); // ascent 19, descent 5, leading 0
    struct Case {
        CanvasTextAnchorPoint anchor;
        float advance;
    } cases[] = {{kAnchorTop, 19}, {kAnchorMiddle, 7}, {kAnchorBaseline, 0}, {kAnchorBottom, -5}};
    // The advance leads from the anchor to the baseline: the full ascent for the top, (19 - 5) / 2
    // = 7 for the middle, and minus the descent for the bottom. The start value of 99 shows up a
    // call that writes nothing, which a 0 would hide for the baseline.
    for (const Case& c : cases) {
        float advance = 99;
        ASSERT_EQ(f.q()->GetVerticalAdvanceForAlignment(c.anchor, &advance), 0u);
        EXPECT_FLOAT_EQ(advance, c.advance) << c.anchor;
    }
}

// Two failures with different codes: a null result pointer on a font that has a face, and a valid
// pointer on a font that has none.
TEST(Font, NullArgumentsAndNoFace) {
    LoadedFont f("Arial");
    EXPECT_EQ(f.font->GetAscent(nullptr), 0x07370004u);
    EXPECT_EQ(f.font->GetSize(nullptr), 0x07370004u);
    EXPECT_EQ(f.font->GetName(nullptr), 0x07370004u);
    DFontQuartz empty; // never initialised: no face
    unsigned short v = 0;
    EXPECT_EQ(empty.GetAscent(&v), 0x07371202u);
    unsigned w = 0;
    EXPECT_EQ(empty.GetHorizontalAdvanceForChar('a', &w), 0x07371202u);
}

// --- Character maps ----------------------------------------------------------------------------

/// Builds a 'cmap' table with one encoding record and the given subtables in sequence.
struct CmapBuilder {
    std::vector<uint8_t> bytes;
    // Font tables are big-endian, so the high byte goes first whatever the byte order of the host.
    void u16(unsigned v) {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    void u32(unsigned v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    // Writes 4 bytes of header and one 8-byte encoding record, whose offset of 12 points just
    // behind itself, at the first subtable. The table count can be larger than the one record
    // written; further subtables simply follow the first.
    CmapBuilder(unsigned numTables) {
        u16(0);
        u16(numTables);
        u16(3);
        u16(1);
        u32(12);
    }
    struct Segment {
        unsigned start, end, delta, rangeOffset;
    };
    // The length is 14 bytes of header, 2 of padding between the end and start codes, 8 per
    // segment and 2 per glyph: three segments and three glyphs give 46. Segments must be passed in
    // ascending order and end with the one for 0xFFFF.
    void Format4(const std::vector<Segment>& segs, const std::vector<unsigned>& glyphs) {
        const unsigned n = unsigned(segs.size());
        u16(4);
        u16(16 + 8 * n + 2 * unsigned(glyphs.size()));
        u16(0);
        u16(2 * n);
        // The three search hints of the format stay zero, so a reader has to work from the segment
        // count alone.
        u16(0);
        u16(0);
        u16(0);
        for (auto& s : segs)
            u16(s.end);
        u16(0);
        for (auto& s : segs)
            u16(s.start);
        for (auto& s : segs)
            u16(s.delta);
        for (auto& s : segs)
            u16(s.rangeOffset);
        for (unsigned g : glyphs)
            u16(g);
    }
    // The length is a 16-byte header plus 12 bytes per group, 40 for two groups. The groups are
    // written in the order given, which lets a test pass them unsorted.
    void Format12(const std::vector<DQuartzCMap::Group>& groups) {
        u16(12);
        u16(0);
        u32(16 + 12 * unsigned(groups.size()));
        u32(0);
        u32(unsigned(groups.size()));
        for (auto& g : groups) {
            u32(g.startChar);
            u32(g.endChar);
            u32(g.startGlyph);
        }
    }
};

TEST(CharacterMap, Format4DeltaAndRangeOffsetSegments) {
    CmapBuilder b(1);
    // Segment 0: 'A'..'Z' by delta (A -> 3). Segment 1: 0x100..0x102 through the glyph array
    // (rangeOffset = 2 entries to the array start = 4 bytes) plus delta 10. End segment.
    b.Format4({{'A', 'Z', (3u - 'A') & 0xFFFF, 0}, {0x100, 0x102, 10, 4}, {0xFFFF, 0xFFFF, 1, 0}},
              {50, 0, 52});
    DQuartzCMap map;
    ASSERT_EQ(map.InitFromTable(b.bytes), 0u);
    // Deltas are added modulo 65536: 3 - 65 is stored as 0xFFC2, and 65 + 0xFFC2 wraps round to 3.
    // In the same way 'Z' gives 90 - 62 = 28.
    EXPECT_EQ(map.MapUnicodeChar('A'), 3);
    EXPECT_EQ(map.MapUnicodeChar('Z'), 28);
    EXPECT_EQ(map.MapUnicodeChar('a'), 0);
    // The offset counts from the segment's own slot in the offset array, so 4 bytes reach the
    // first glyph, 50, and the delta of 10 makes it 60.
    EXPECT_EQ(map.MapUnicodeChar(0x100), 60);
    EXPECT_EQ(map.MapUnicodeChar(0x101), 0); // a zero in the array stays no glyph
    EXPECT_EQ(map.MapUnicodeChar(0x102), 62);
    EXPECT_EQ(map.MapUnicodeChar(0xFF21), 3); // full-width 'A' as 'A'
    EXPECT_EQ(map.MapUnicodeChar(0xFF41), 0); // full-width 'a': 'a' has none either
}

TEST(CharacterMap, Format12GroupsAfterFormat4) {
    CmapBuilder b(2);
    // Holds nothing but the end segment, where 0xFFFF + 1 wraps to glyph 0. The glyphs expected
    // below can therefore come only from the format 12 subtable that follows.
    b.Format4({{0xFFFF, 0xFFFF, 1, 0}}, {});
    // The groups are not in ascending order, and characters from both must still be found.
    b.Format12({{0x3000, 0x3010, 100}, {0x20, 0x7E, 1}});
    DQuartzCMap map;
    ASSERT_EQ(map.InitFromTable(b.bytes), 0u);
    EXPECT_EQ(map.MapUnicodeChar(0x20), 1);
    EXPECT_EQ(map.MapUnicodeChar('A'), 0x41 - 0x20 + 1);
    EXPECT_EQ(map.MapUnicodeChar(0x3002), 102);
    EXPECT_EQ(map.MapUnicodeChar(0xFF61), 102); // half-width full stop as U+3002
    EXPECT_EQ(map.MapUnicodeChar(0x3011), 0);
}

// Damage is not reported as an error: InitFromTable still returns 0, and what cannot be read maps
// to glyph 0.
TEST(CharacterMap, DamagedTablesMapNothingAndDoNotOverrun) {
    std::vector<std::vector<uint8_t>> tables;
    tables.push_back({});
    tables.push_back({0, 0, 0, 1});
    {
        CmapBuilder b(1); // encoding offset beyond the table
        // Byte 8 is the top byte of the record's 32-bit offset, which turns 12 into 0x7F00000C.
        b.bytes[8] = 0x7F;
        tables.push_back(b.bytes);
    }
    {
        CmapBuilder b(1); // a group count far beyond the table
        b.u16(12);
        b.u16(0);
        b.u32(28);
        b.u32(0);
        // At 12 bytes a group this count would need 3 GiB, while 4 bytes follow. The count has to
        // be checked against the bytes present before it is used for reading or allocating.
        b.u32(0x10000000);
        b.u32(0x41);
        tables.push_back(b.bytes);
    }
    {
        CmapBuilder b(1); // segCountX2 of 0xFFFE with almost nothing behind it
        b.u16(4);
        b.u16(0xFFFF);
        b.u16(0);
        b.u16(0xFFFE);
        tables.push_back(b.bytes);
    }
    {
        CmapBuilder b(1); // range offsets pointing far outside the glyph array
        // An offset of 0x7FFE leads almost 32 KB past the segment's slot, while the glyph array
        // holds a single entry.
        b.Format4({{'A', 'Z', 0, 0x7FFE}, {0xFFFF, 0xFFFF, 1, 0}}, {7});
        tables.push_back(b.bytes);
    }
    {
        CmapBuilder b(3); // truncated in the middle of the second subtable
        b.Format4({{'A', 'B', 1, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {});
        // The second subtable ends after its format word. The first one is complete, so 'A' and
        // 'B' may still map, and the check below uses 'C' instead.
        b.u16(4);
        tables.push_back(b.bytes);
    }
    for (size_t i = 0; i < tables.size(); ++i) {
        DQuartzCMap map;
        EXPECT_EQ(map.InitFromTable(tables[i]), 0u) << i;
        // 0xFF21 takes the path that folds full-width letters, and 0xFFFF reaches the end segment
        // where a table has one.
        for (unsigned short ch : {0x41, 0x42, 0xFF21, 0xFFFF})
            (void)map.MapUnicodeChar(ch); // must not read outside what was parsed
        EXPECT_EQ(map.MapUnicodeChar('C'), 0) << i;
    }
}

TEST(CharacterMap, SymbolFontMapsItsPrivateUseBlock) {
    // The tests' symbol font: U+F020..U+F0FF are glyphs 1..224.
    testutil::AddTestFonts();
    pf::Font* font = pf::CreateFont("RazizUruvUrivada", true, false, false, 10);
    ASSERT_NE(font, nullptr);
    DQuartzCMap map;
    ASSERT_EQ(map.Init(font), 0u);
    // The glyph is the code minus 0xF020 plus 1, so 0xF0FF gives 224. The map does not carry plain
    // codes over into the private block: 0x0061 has no glyph although 0xF061 has one.
    EXPECT_EQ(map.MapUnicodeChar(0xF020), 1);
    EXPECT_EQ(map.MapUnicodeChar(0xF061), 0x61 - 0x20 + 1);
    EXPECT_EQ(map.MapUnicodeChar(0xF0FF), 224);
    EXPECT_EQ(map.MapUnicodeChar(0x0061), 0);
    pf::ReleaseFont(font);
}

} // namespace

} // namespace test_fonts
