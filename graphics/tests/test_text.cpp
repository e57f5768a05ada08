// Canvas text: font requests, measuring, drawing where the measurement says, anchors, and the
// render-text command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "canvas-fixture.h"
#include "core/byte-order.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_text {

using testutil::Bitmap;
using testutil::Fonts;
using testutil::Ink;
using testutil::Spec;
using testutil::Text;

namespace {

struct TextCanvas {
    Fonts fonts;
    Bitmap bitmap;
    TextCanvas(int w, int h) : bitmap(w, h, fonts.manager) {}
    DCanvasQuartzBitmap* operator->() { return bitmap.canvas; }
    void SetFont(const char* family, uint32_t size, bool bold = false) {
        VString name = Text(family);
        bool exact = false;
        ASSERT_EQ(bitmap.canvas->SetFont(Spec(&name, size, bold), &exact), 0u);
    }
    unsigned Width(const char* text, unsigned start = 0, unsigned count = 0x7FFFFFFF) {
        VString s = Text(text);
        unsigned w = 0;
        EXPECT_EQ(bitmap.canvas->GetTextCharsBounds(&s, start, count, &w), 0u);
        return w;
    }
};

TEST(CanvasText, SizesInPointsAndTwips) {
    TextCanvas c(10, 10);
    c.SetFont("Arial", 12);
    DFontSpec props = Spec(nullptr, 0);
    ASSERT_EQ(c->GetCurrentFontPropertiesInTwips(&props, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(props.size, 240u);
    ASSERT_EQ(c->GetCurrentFontProperties(&props, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(props.size, 12u);
    for (auto [twips, points] : {std::pair{249u, 12u}, std::pair{250u, 13u}}) {
        VString arial = Text("Arial");
        bool exact = false;
        ASSERT_EQ(c->SetFontInTwips(Spec(&arial, twips), &exact), 0u);
        ASSERT_EQ(c->GetCurrentFontProperties(&props, nullptr, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(props.size, points);
    }
}

TEST(CanvasText, RequestsReportTheFaceAsked) {
    struct Case {
        const char* family;
        bool exact;
        unsigned mWidth;                         // 'M' at 20 points
    } cases[] = {{"Arial", true, 16},            // Liberation Sans: 1706 / 2048 em
                 {"Tahoma", false, 16},          // Arial x 1.01601
                 {"Courier New", true, 12},      // Liberation Mono: 1229 / 2048 em
                 {"Times New Roman", true, 17}}; // Liberation Serif: 1821 / 2048 em
    for (const Case& k : cases) {
        TextCanvas c(10, 10);
        VString name = Text(k.family);
        bool exact = !k.exact;
        ASSERT_EQ(c->SetFont(Spec(&name, 20), &exact), 0u);
        EXPECT_EQ(exact, k.exact) << k.family;
        EXPECT_EQ(c.Width("M"), k.mWidth) << k.family;
        VString back;
        DFontSpec props = Spec(&back, 0);
        ASSERT_EQ(c->GetCurrentFontProperties(&props, nullptr, nullptr, nullptr, nullptr), 0u);
        EXPECT_TRUE(back.IsEqual(name, true)) << k.family;
    }
}

TEST(CanvasText, AnUnchangedRequestKeepsTheFont) {
    TextCanvas c(10, 10);
    VString name = Text("Times New Roman");
    bool exact = false;
    ASSERT_EQ(c->SetFontInTwips(Spec(&name, 240), &exact), 0u);
    // The unchanged path does not ask the font manager, so it needs no exact flag.
    EXPECT_EQ(c->SetFontInTwips(Spec(&name, 240), nullptr), 0u);
    EXPECT_EQ(c->SetFontInTwips(Spec(&name, 260), nullptr), 0x07370004u);
}

TEST(CanvasText, ScalingReachesTextOnceOnBothPaths) {
    struct Case {
        DRatio ratio;
        unsigned mWidth; // Arial 'M' at 20 points is 16
    } cases[] = {{{1, 1}, 16}, {{2, 1}, 33}, {{1, 2}, 8}, {{3, 2}, 24}};
    for (const Case& k : cases) {
        TextCanvas fresh(10, 10);
        EXPECT_EQ(fresh->SetScaling(k.ratio), 0u);
        fresh.SetFont("Arial", 20);
        EXPECT_EQ(fresh.Width("M"), k.mWidth) << k.ratio.numerator << "/" << k.ratio.denominator;

        // The same request again after the scaling changed: the font follows the scaling.
        TextCanvas again(10, 10);
        again.SetFont("Arial", 20);
        EXPECT_EQ(again->SetScaling(k.ratio), 0u);
        again.SetFont("Arial", 20);
        EXPECT_EQ(again.Width("M"), k.mWidth);
        DFontSpec props = Spec(nullptr, 0);
        EXPECT_EQ(
            again->GetCurrentFontPropertiesInTwips(&props, nullptr, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(props.size, 400u); // the state keeps the request as given
    }
}

TEST(CanvasText, HalfScaleDrawsHalfSizeGlyphs) {
    TextCanvas full(100, 60), half(100, 60);
    EXPECT_EQ(half->SetScaling({1, 2}), 0u);
    full.SetFont("Arial", 40);
    half.SetFont("Arial", 40);
    for (TextCanvas* c : {&full, &half}) {
        DPoint at{10, 5};
        ASSERT_EQ((*c)->DrawUCharAt('H', &at), 0u);
    }
    Ink f = testutil::FindInk(full.bitmap), h = testutil::FindInk(half.bitmap);
    ASSERT_TRUE(f.any);
    ASSERT_TRUE(h.any);
    EXPECT_NEAR(h.bottom - h.top, (f.bottom - f.top) / 2.0, 1.5);
    EXPECT_NEAR(h.Width(), f.Width() / 2.0, 1.5);
}

TEST(CanvasText, RunsAreDrawnWhereTheyAreMeasured) {
    struct Case {
        const char* family;
        uint32_t size;
        bool bold;
        const char* text;
    } cases[] = {{"Times New Roman", 24, false, "Hamburgefonstiv"},
                 {"Arial", 13, true, "Wave of AVA, fifty-five"},
                 {"Verdana", 17, false, "Substituted & stretched"},
                 {"Courier New", 11, false, "monospace 0123"}};
    for (const Case& k : cases) {
        TextCanvas run(400, 60), single(400, 60);
        run.SetFont(k.family, k.size, k.bold);
        single.SetFont(k.family, k.size, k.bold);
        VString text = Text(k.text);
        const unsigned n = text.GetNumChars();
        DPoint at{7, 10};
        ASSERT_EQ(run->DrawCharsAt(&text, 0, n, &at), 0u);
        for (unsigned i = 0; i < n; ++i) {
            DPoint p{7 + int(single.Width(k.text, 0, i)), 10};
            ASSERT_EQ(single->DrawUCharAt(text.GetUCharAt(i), &p), 0u);
        }
        EXPECT_EQ(std::memcmp(run.bitmap.Pixels(), single.bitmap.Pixels(), 400 * 60 * 4), 0)
            << k.family << ": a run must put each glyph at its measured offset";

        // The ink spans the measured width up to the side bearings of the end glyphs.
        const unsigned measured = run.Width(k.text);
        Ink ink = testutil::FindInk(run.bitmap);
        ASSERT_TRUE(ink.any);
        EXPECT_NEAR(ink.left, 7, k.size * 0.15) << k.family;
        EXPECT_NEAR(ink.right, 7 + int(measured), k.size * 0.2) << k.family;
    }
}

/// Draws `text` glyph by glyph at the offsets that DrawCharsAt uses (the ceiling of the sum of
/// the advances before each), as the canvas drew text before it drew runs.
void DrawGlyphByGlyph(DCanvasQuartzBitmap* canvas, VString& text, DPoint at) {
    double sum = at.x;
    int32_t x = at.x;
    for (unsigned i = 0; i < text.GetNumChars(); ++i) {
        DPoint p{x, at.y};
        unsigned w = 0;
        ASSERT_EQ(canvas->DrawGlyph(text.GetUCharAt(i), &p, &w), 0u);
        sum += w;
        x = int32_t(std::ceil(sum));
    }
}

TEST(CanvasText, RunsGivePixelsIdenticalToGlyphByGlyph) {
    // Overlapping ink (kerning pairs drawn unkerned, hooks of f and j, italics), characters that
    // only a fallback face has, and runs longer than one batch of glyphs.
    std::string longLine;
    while (longLine.size() < 700)
        longLine += "Wavy fjord AVA ffi ";
    struct Case {
        const char* family;
        uint32_t size;
        bool bold, italic;
        std::string utf8;
    } cases[] = {
        {"Times New Roman", 40, false, true, "AVAVA Wafer fjiffy"},
        {"Arial", 31, true, false, "LT-AV-Ty \xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"Courier New", 19, false, true, "ffffjjjj////\\\\\\\\"},
        {"Times New Roman", 22, false, false, "snow \xE2\x98\x83 and \xE4\xB8\xAD\xE6\x96\x87 x"},
        {"Verdana", 9, false, false, longLine},
    };
    for (const Case& k : cases) {
        Fonts fonts;
        Bitmap run(1200, 60, fonts.manager), single(1200, 60, fonts.manager);
        VString name = Text(k.family);
        bool exact = false;
        for (Bitmap* b : {&run, &single})
            ASSERT_EQ(b->canvas->SetFont(Spec(&name, k.size, k.bold, k.italic), &exact), 0u);
        VString text;
        ASSERT_EQ(text.SetString(k.utf8.c_str(), VString::kUncounted, VString::kEncodeUTF8), 0u);
        ASSERT_EQ(text.Convert(VString::kEncodeUTF16LE), 0u);
        DPoint at{3, 8};
        ASSERT_EQ(run.canvas->DrawCharsAt(&text, 0, text.GetNumChars(), &at), 0u);
        DrawGlyphByGlyph(single.canvas, text, at);
        int x = -1, y = -1;
        EXPECT_EQ(testsupport::CountDifferences(run.View(), single.View(), &x, &y), 0)
            << k.family << " \"" << k.utf8.substr(0, 30) << "\": first at " << x << "," << y;
        EXPECT_TRUE(testutil::FindInk(run).any) << k.family;
    }
}

TEST(CanvasText, RunsMatchGlyphByGlyphAtEverySize) {
    // Whether neighbouring glyphs' ink shares pixels changes with the size: sweep the sizes.
    const char* families[] = {"Times New Roman", "Arial", "Courier New", "Verdana"};
    Fonts fonts;
    for (const char* family : families) {
        for (uint32_t size = 5; size <= 48; ++size) {
            for (bool italic : {false, true}) {
                Bitmap run(500, 70, fonts.manager), single(500, 70, fonts.manager);
                VString name = Text(family);
                bool exact = false;
                for (Bitmap* b : {&run, &single})
                    ASSERT_EQ(b->canvas->SetFont(Spec(&name, size, italic, italic), &exact), 0u);
                VString text = Text("AVAW fjffi Ty\x93r\x94 LT/\\x");
                ASSERT_EQ(text.Convert(VString::kEncodeUTF16LE), 0u);
                DPoint at{2, 3};
                ASSERT_EQ(run.canvas->DrawCharsAt(&text, 0, text.GetNumChars(), &at), 0u);
                DrawGlyphByGlyph(single.canvas, text, at);
                int x = -1, y = -1;
                ASSERT_EQ(testsupport::CountDifferences(run.View(), single.View(), &x, &y), 0)
                    << family << " " << size << (italic ? " bold italic" : "") << ": first at " << x
                    << "," << y;
            }
        }
    }
}

TEST(CanvasText, MeasuredWidthsAreSumsOfTruncatedAdvances) {
    TextCanvas c(10, 10);
    c.SetFont("Times New Roman", 24);
    // Liberation Serif at 24 points: 17 10 18 12 12 7 12 10 7 12 12 9 6 6 12.
    EXPECT_EQ(c.Width("Hamburgefonstiv"), 162u);
    EXPECT_EQ(c.Width("Hamburgefonstiv", 3, 2), 24u);
    EXPECT_EQ(c.Width("ab", 2, 5), 0u); // nothing past the end
    c.SetFont("Times New Roman", 24, true);
    EXPECT_EQ(c.Width("Hamburgefonstiv"), 173u);
}

TEST(CanvasText, CharsInWidthCountsOnlyWhatStaysNarrower) {
    TextCanvas c(10, 10);
    c.SetFont("Arial", 10); // 'a', 'b', 'c' are 5 wide each
    VString abc = Text("abc");
    struct Case {
        unsigned start, width, count;
    } cases[] = {{0, 10, 1}, {0, 11, 2}, {0, 0, 0}, {0, 1000, 3},
                 {1, 11, 2}, {2, 6, 1},  {3, 50, 0}};
    for (const Case& k : cases) {
        unsigned count = 99;
        ASSERT_EQ(c->GetCharsInWidth(&abc, k.start, k.width, &count), 0u);
        EXPECT_EQ(count, k.count) << k.start << " " << k.width;
    }
}

TEST(CanvasText, AnchorsPutTheBaselineWhereTheySay) {
    // Arial at 20 points: ascent 19, descent 5, leading 0.
    struct Case {
        CanvasTextAnchorPoint anchor;
        int baseline; // for y = 40
    } cases[] = {{kAnchorTop, 59}, {kAnchorMiddle, 47}, {kAnchorBaseline, 40}, {kAnchorBottom, 35}};
    for (const Case& k : cases) {
        TextCanvas c(60, 90);
        c.SetFont("Arial", 20);
        ASSERT_EQ(c->SetTextAnchorPoint(k.anchor), 0u);
        DPoint at{5, 40};
        ASSERT_EQ(c->DrawUCharAt('H', &at), 0u);
        Ink ink = testutil::FindInk(c.bitmap);
        ASSERT_TRUE(ink.any);
        EXPECT_EQ(ink.bottom, k.baseline) << "anchor " << k.anchor; // 'H' stands on the baseline
        EXPECT_NEAR(ink.top, k.baseline - 14, 1) << "anchor " << k.anchor; // cap height 0.716 em
    }
}

TEST(CanvasText, SymbolFontDrawsThePrivateUseGlyphs) {
    // An installed font with a symbol character map answers 8-bit codes through U+F0xx. Each
    // glyph of the tests' symbol font shows the low byte of its character as bars: bit k is a
    // bar at x = 60 + 110 k (of 1000 units).
    testutil::AddTestFonts();
    struct Case {
        unsigned short ch;
        unsigned bits;
    } cases[] = {{'a', 0x61}, {0xB7, 0xB7}, {0xF041, 0x41}};
    for (const Case& k : cases) {
        TextCanvas c(120, 120);
        c.SetFont("RazizUruvUrivada", 100);
        DPoint at{0, 0};
        ASSERT_EQ(c->DrawUCharAt(k.ch, &at), 0u);
        unsigned seen = 0;
        const int y = 19 + 40; // ascent 80 - 40 units: in the bars, above the base line
        for (int bit = 0; bit < 8; ++bit) {
            const int x = 6 + 11 * bit + 4; // middle of the bar
            if ((c.bitmap.At(x, y) & 0xFF) < 128)
                seen |= 1u << bit;
        }
        EXPECT_EQ(seen, k.bits) << std::hex << k.ch;
    }
}

// The symbol and dingbat families show the Unicode character of each code, in the 8-bit form
// and in the private-use copy Word writes (Symbol U+F0B7 is its usual bullet): the code draws
// exactly what the character draws, with ink, from a Unicode face that has the character.
TEST(CanvasText, SymbolFamiliesDrawTheCharactersTheirCodesShow) {
    struct Case {
        const char* family;
        unsigned short code;
        char32_t shown; // beyond U+FFFF: no one UTF-16 unit to compare with, the glyph is checked
    } cases[] = {
        {"Symbol", 0xF0B7, 0x2022},      {"Symbol", 0xB7, 0x2022},
        {"Symbol", 'a', 0x03B1},         {"Symbol MT", 0xF0AE, 0x2192},
        {"Wingdings", 0xF0FC, 0x2713},   {"Wingdings", 0xF076, 0x2756},
        {"Wingdings", 0xF0D8, 0x27A2},   {"Wingdings", 'l', 0x25CF},
        {"Wingdings", 'n', 0x25A0},      {"Wingdings", 0xA7, 0x25AA},
        {"Wingdings", 0xF075, 0x25C6},   {"Wingdings", 0xF09F, 0x2022},
        {"Wingdings 2", 0xF09E, 0x29BF}, {"Wingdings 2", 0x50, 0x1F5F8},
        {"Wingdings 3", 0x70, 0x25B2},   {"Webdings", 0x61, 0x2714},
        {"Zapf Dingbats", 'l', 0x25CF},  {"Monotype Sorts", 0x76, 0x2756},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.family) + " " + std::to_string(k.code));
        TextCanvas code(60, 60), shown(60, 60);
        code.SetFont(k.family, 30);
        shown.SetFont(k.family, 30);
        DPoint at{5, 5};
        ASSERT_EQ(code->DrawUCharAt(k.code, &at), 0u);
        if (k.shown <= 0xFFFF) {
            ASSERT_EQ(shown->DrawUCharAt(static_cast<unsigned short>(k.shown), &at), 0u);
            EXPECT_EQ(std::memcmp(code.bitmap.Pixels(), shown.bitmap.Pixels(), 60 * 60 * 4), 0);
        }
        EXPECT_TRUE(testutil::FindInk(code.bitmap).any);

        VString name = Text(k.family);
        unsigned index = 0;
        bool exact = false;
        ASSERT_EQ(code.fonts.manager->MapFont(Spec(&name, 30), &index, &exact), 0u);
        EXPECT_TRUE(exact); // offered under its own name, never a stand-in text face
        IZuvFont* font = nullptr;
        ASSERT_EQ(code.fonts.manager->LoadFontFamily(index, &font), 0u);
        unsigned short glyph = 0;
        pf::Font* face = nullptr;
        ASSERT_EQ(static_cast<DFontQuartz*>(font)->GetGlyphAndFontFromChar(k.code, &glyph, &face),
                  0u);
        EXPECT_NE(glyph, 0);
        const std::string drawnWith = pf::GetFontFamilyName(face);
        EXPECT_TRUE(drawnWith == "OpenSymbol" || drawnWith.rfind("Noto Sans Symbols", 0) == 0 ||
                    drawnWith == "DejaVu Sans")
            << drawnWith;
        pf::ReleaseFont(face);
        font->ReleaseFont();
    }
}

TEST(CanvasText, FontWithoutTextIsHandled) {
    TextCanvas c(10, 10);
    unsigned w = 0;
    EXPECT_EQ(c->GetUCharPixWidth('a', &w), 0x07370004u); // no font set yet
    DPoint at{0, 0};
    EXPECT_EQ(c->DrawUCharAt('a', &at), 0x07370004u);
    c.SetFont("Arial", 10);
    EXPECT_EQ(c->DrawUCharAt('a', nullptr), 0x07370004u);
    EXPECT_EQ(c->GetTextCharsBounds(nullptr, 0, 1, &w), 0x07370004u);
    VString s = Text("abc");
    EXPECT_EQ(c->DrawCharsAt(&s, 2, 5, &at), 0x07370004u); // past the end of the text
}

TEST(CanvasText, SetFontAndAttributesUsesAnIndexDirectly) {
    TextCanvas c(10, 10);
    c.SetFont("Arial", 20);
    VString verdana = Text("Verdana");
    unsigned index = 0;
    bool exact = true;
    ASSERT_EQ(c.fonts.manager->MapFont(Spec(&verdana, 20), &index, &exact), 0u);
    ASSERT_EQ(c->SetFontAndAttributes(index, 0, true, false), 0u);
    IZuvFont* font = nullptr;
    EXPECT_EQ(c.fonts.manager->LoadFontFamily(index, &font), 0u);
    bool bold = false;
    EXPECT_EQ(font->GetBold(&bold), 0u);
    EXPECT_TRUE(bold);
    font->ReleaseFont();
}

TEST(CanvasText, CanvasesOnSeveralThreadsDrawAlike) {
    auto render = [](std::vector<uint32_t>* out) {
        TextCanvas c(300, 40);
        c.SetFont("Times New Roman", 18);
        VString text = Text("Threads \xE9t\xE9 \x80 Symbol");
        DPoint at{3, 5};
        EXPECT_EQ(c->DrawCharsAt(&text, 0, text.GetNumChars(), &at), 0u);
        const uint32_t* p = c.bitmap.Pixels();
        out->assign(p, p + 300 * 40);
        // A character the face lacks goes through the shared fallback search.
        unsigned w = 0;
        EXPECT_EQ(c->GetUCharPixWidth(0x2603, &w), 0u);
    };
    std::vector<uint32_t> reference;
    render(&reference);
    std::vector<std::vector<uint32_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back(render, &r);
    for (auto& t : threads)
        t.join();
    for (auto& r : results)
        EXPECT_TRUE(r == reference);
}

} // namespace

} // namespace test_text
