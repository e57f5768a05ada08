// Windows metafiles: header and record framing, the object table, the mapping, text, the
// stepwise protocol, and every metafile of the corpus drawn through the canvas and `ostx`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "graphics/picture-wmf-imp.h"
#include "graphics/picture-wmf.h"
#include "metafile-fixture.h"

namespace test_wmf {

using mftest::Bytes;
using mftest::Le16;
using mftest::Le32;
using mftest::Target;

namespace {

constexpr uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kBlue = 0x0000FF, kGreen = 0x00FF00;

/// A metafile built record by record.
struct Wmf {
    Bytes records;
    uint32_t maxWords = 3;
    int objects = 8;
    int headerWords = 9;

    Wmf& Rec(int function, std::initializer_list<int> words) {
        uint32_t size = 3 + uint32_t(words.size());
        Le32(records, size);
        Le16(records, function);
        for (int w : words)
            Le16(records, w);
        maxWords = std::max(maxWords, size);
        return *this;
    }
    Wmf& Colour(int function, uint32_t rgb) { // a COLORREF as two words
        uint32_t ref = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
        return Rec(function, {int(ref & 0xFFFF), int(ref >> 16)});
    }
    Wmf& Brush(uint32_t rgb) {
        uint32_t ref = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
        return Rec(0x02FC, {0, int(ref & 0xFFFF), int(ref >> 16), 0});
    }
    Wmf& NullPen() { return Rec(0x02FA, {5, 0, 0, 0, 0}); }
    Wmf& Window(int ext) { return Rec(0x020B, {0, 0}).Rec(0x020C, {ext, ext}); }
    Wmf& Rect(int l, int t, int r, int b) { return Rec(0x041B, {b, r, t, l}); }

    Bytes Build(bool placeable = false, bool eof = true) const {
        Bytes out;
        if (placeable) {
            Le32(out, 0x9AC6CDD7);
            Le16(out, 0);
            for (int v : {0, 0, 100, 100})
                Le16(out, v);
            Le16(out, 1440);
            Le32(out, 0);
            Le16(out, 0);
        }
        Bytes body = records;
        if (eof) {
            Le32(body, 3);
            Le16(body, 0);
        }
        Le16(out, 1);
        Le16(out, headerWords);
        Le16(out, 0x0300);
        Le32(out, int64_t(9 + body.size() / 2));
        Le16(out, objects);
        Le32(out, maxWords);
        Le16(out, 0);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

/// A red rectangle (10, 20)-(50, 60) in a 100 x 100 window.
Wmf RedRectangle() {
    Wmf w;
    w.Window(100).NullPen().Brush(kRed).Rect(10, 20, 50, 60);
    return w;
}

} // namespace

TEST(WmfPlay, MapsTheWindowOntoTheDestinationWithOrWithoutPlaceableHeader) {
    Target t(100, 100);
    ASSERT_EQ(t.Render(RedRectangle().Build(false), kGraphicWMF), 0u);
    EXPECT_EQ(t.At(30, 40), kRed);
    EXPECT_EQ(t.At(5, 5), kWhite);
    EXPECT_EQ(t.At(70, 70), kWhite);
    auto plain = t.Pixels();
    t.Clear();
    ASSERT_EQ(t.Render(RedRectangle().Build(true), kGraphicWMF), 0u);
    EXPECT_EQ(t.Pixels(), plain);

    // Into the right half at half scale, and a destination reaching past the canvas is cut
    // to it first.
    t.Clear();
    DRect half{50, 0, 50, 100};
    ASSERT_EQ(t.Render(RedRectangle().Build(), kGraphicWMF, &half), 0u);
    EXPECT_EQ(t.At(65, 40), kRed);
    EXPECT_EQ(t.At(30, 40), kWhite);
    t.Clear();
    DRect past{50, 0, 100, 100};
    ASSERT_EQ(t.Render(RedRectangle().Build(), kGraphicWMF, &past), 0u);
    EXPECT_EQ(t.At(65, 40), kRed);
}

TEST(WmfPlay, DamagedMetafilesAreRefusedCleanly) {
    auto tooShort = RedRectangle();
    Le32(tooShort.records, 2); // a record of 2 words cannot hold its own header
    Le16(tooShort.records, 0x0201);
    auto pastEnd = RedRectangle();
    Le32(pastEnd.records, 5000);
    Le16(pastEnd.records, 0x041B);
    auto larger = RedRectangle();
    larger.Rec(0x0325, {2, 0, 0, 10, 10}); // polyline
    larger.maxWords = 5;
    auto header = RedRectangle();
    header.headerWords = 8;
    auto selection = RedRectangle();
    selection.Rec(0x012D, {8}); // the header allows 8 objects: 0 to 7
    auto table = RedRectangle();
    table.objects = 1; // a pen and a brush do not fit
    struct Case {
        const char* name;
        Bytes bytes;
        ResultCode expected;
    } cases[] = {
        {"record below 3 words", tooShort.Build(), kErrPictureMalformed},
        {"record past the stream", pastEnd.Build(), kErrPictureMalformed},
        {"record larger than the largest in the header", larger.Build(), kErrNoRoom},
        {"header size other than 9", header.Build(), kErrNotImplemented},
        {"selection past the table", selection.Build(), kErrPictureMalformed},
        {"more objects than the header counts", table.Build(), kErrPictureMalformed},
        {"no end record", RedRectangle().Build(false, false), kResultOk},
        {"header only", Bytes{1, 0, 9, 0, 0, 3}, kErrPictureMalformed},
    };
    Target t(100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.Render(c.bytes, kGraphicWMF), c.expected);
        EXPECT_EQ(t.canvas->depth, 0);
    }
}

TEST(WmfPlay, ObjectsTakeTheirSlotsEvenWhenNotDrawn) {
    struct Case {
        const char* name;
        Wmf wmf;
        uint32_t colour;
    } cases[] = {
        // Palette in slot 0, red in 1, blue in 2: selecting 1 picks red.
        {"palette",
         Wmf()
             .Window(100)
             .NullPen()
             .Rec(0x00F7, {0x300, 0})
             .Brush(kRed)
             .Brush(kBlue)
             .Rec(0x012D, {2})
             .Rec(0x012D, {3})
             .Rect(10, 20, 50, 60),
         kBlue},
        {"region and palette",
         Wmf()
             .Window(100)
             .Rec(0x06FF, {0, 0})
             .NullPen()
             .Brush(kRed)
             .Brush(kBlue)
             .Rec(0x012D, {2})
             .Rect(10, 20, 50, 60),
         kRed},
        // A freed slot is used again by the next object.
        {"reuse",
         Wmf()
             .Window(100)
             .NullPen()
             .Brush(kRed)
             .Brush(kBlue)
             .Rec(0x01F0, {1})
             .Brush(kGreen)
             .Rec(0x012D, {2})
             .Rec(0x012D, {1})
             .Rect(10, 20, 50, 60),
         kGreen},
        // Selecting a deleted object leaves the selection as it was.
        {"deleted",
         Wmf()
             .Window(100)
             .NullPen()
             .Brush(kRed)
             .Brush(kBlue)
             .Rec(0x01F0, {1})
             .Rec(0x012D, {1})
             .Rect(10, 20, 50, 60),
         kBlue},
    };
    Target t(100, 100);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.Clear();
        ASSERT_EQ(t.Render(c.wmf.Build(), kGraphicWMF), 0u);
        EXPECT_EQ(t.At(30, 40), c.colour);
    }
}

TEST(WmfPlay, ZeroExtentsAndUnbalancedRestoresDoNotBreakTheMapping) {
    Target t(100, 100);
    ASSERT_EQ(t.Render(RedRectangle().Build(), kGraphicWMF), 0u);
    auto expected = t.Pixels();
    Wmf w;
    w.Window(100)
        .Rec(0x0127, {-1})         // RESTOREDC with nothing saved
        .Rec(0x020C, {0, 0})       // SETWINDOWEXT 0 x 0
        .Rec(0x0412, {0, 1, 0, 1}) // SCALEVIEWPORTEXT with zero denominators
        .NullPen()
        .Brush(kRed)
        .Rect(10, 20, 50, 60);
    t.Clear();
    ASSERT_EQ(t.Render(w.Build(), kGraphicWMF), 0u);
    EXPECT_EQ(t.Pixels(), expected);
}

TEST(WmfPlay, TextReachesTheCanvasAsWindowsCodePageCharacters) {
    Wmf w;
    w.Window(100)
        .Rec(0x0521, {4, 'c' | ('a' << 8), 'f' | (0xE9 << 8), 10, 10})    // TEXTOUT "café"
        .Rec(0x0A32, {30, 10, 3, 4, 0, 0, 50, 50, 0x80 << 8 | 'x', 'y'}); // EXTTEXTOUT
    Target t(100, 100);
    ASSERT_EQ(t.Render(w.Build(), kGraphicWMF), 0u);
    ASSERT_EQ(t.canvas->texts.size(), 2u);
    EXPECT_EQ(t.canvas->texts[0], u"caf\u00E9");
    EXPECT_EQ(t.canvas->texts[1], u"x\u20ACy");
}

TEST(WmfPlay, StepwiseDrawingPlaysOneRecordPerCallAndStops) {
    Bytes bytes = RedRectangle().Build();
    const int records = 6; // window org, window ext, pen, brush, rectangle, end
    Target t(100, 100);
    {
        picturetest::MemoryStream memory(bytes);
        DRect all{0, 0, 100, 100};
        DGraphicParams params(kGraphicWMF, memory.stream, &all, nullptr, nullptr, kRenderScaled,
                              false, true);
        int calls = 0;
        while (params.percentDone < 100 && calls < 100) {
            ASSERT_EQ(t.canvas->RenderGraphic(&params), 0u);
            ++calls;
            if (params.percentDone < 100) {
                EXPECT_EQ(params.percentDone, 0u);
                EXPECT_TRUE(params.playerHeld);
            }
        }
        EXPECT_EQ(calls, records);
        EXPECT_FALSE(params.playerHeld);
        EXPECT_EQ(params.player, nullptr);
        EXPECT_EQ(t.At(30, 40), kRed);
        EXPECT_EQ(t.canvas->depth, 0);
    }
    t.Clear();
    picturetest::MemoryStream memory(bytes);
    DRect all{0, 0, 100, 100};
    DGraphicParams params(kGraphicWMF, memory.stream, &all, nullptr, nullptr, kRenderScaled, false,
                          true);
    ASSERT_EQ(t.canvas->RenderGraphic(&params), 0u);
    ASSERT_EQ(t.canvas->RenderGraphic(&params), 0u);
    EXPECT_EQ(t.canvas->depth, 1); // the player holds the canvas state
    params.stop = true;
    ASSERT_EQ(t.canvas->RenderGraphic(&params), 0u);
    EXPECT_EQ(params.percentDone, 100u);
    EXPECT_EQ(params.player, nullptr);
    EXPECT_EQ(t.canvas->depth, 0);
    EXPECT_EQ(t.At(30, 40), kWhite); // stopped before the rectangle
}

TEST(WmfPlay, GraphicInfoIsFixed) {
    picturetest::MemoryStream memory(RedRectangle().Build(true));
    unsigned w = 0, h = 0, third = 0;
    ASSERT_EQ(GetWMFGraphicInfo(memory.stream, &w, &h, &third), 0u);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(third, 8u);
}

namespace {

namespace fs = std::filesystem;

/// Metafiles of the corpus that are damaged (a record runs past the end of the file).
bool KnownDamaged(const std::string& name) {
    return name == "61338.wmf" || name == "61294.emf";
}

std::vector<fs::path> CorpusMetafiles(const std::vector<std::string>& folders) {
    std::vector<fs::path> files;
    const fs::path root = OSTX_CORPUS_DIR;
    for (const std::string& folder : folders) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            std::string ext = entry.path().extension().string();
            for (char& c : ext)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (entry.is_regular_file() && (ext == ".wmf" || ext == ".emf"))
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

/// Metafiles that draw nothing visible (other renderers show them blank too): white shapes on
/// white, or only object selections.
bool DrawsNothingVisible(const std::string& name) {
    return name == "empty-polygon-close.wmf" || name == "test-030.emf";
}

} // namespace

TEST(WmfCorpus, EveryMetafileDrawsSomething) {
    auto files = CorpusMetafiles({"wmf", "emf/emf", "emf/emf-ea", "poi"});
    ASSERT_GT(files.size(), 150u);
    Target t(160, 120);
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        t.Clear();
        Bytes bytes = picturetest::ReadFile(path.string());
        picturetest::MemoryStream memory(bytes);
        GraphicsType type = DetectGraphicType(memory.stream);
        ASSERT_TRUE(type == kGraphicWMF || type == kGraphicEMF);
        ResultCode rc = t.Render(bytes, type);
        if (KnownDamaged(path.filename().string())) {
            EXPECT_EQ(rc, kErrPictureMalformed);
            continue;
        }
        EXPECT_EQ(rc, 0u);
        EXPECT_EQ(t.canvas->depth, 0);
        if (DrawsNothingVisible(path.filename().string()))
            continue;
        auto pixels = t.Pixels();
        EXPECT_NE(std::count(pixels.begin(), pixels.end(), kWhite), long(pixels.size()));
    }
}


namespace {

/// The box around every pixel that is not white; empty (min > max) when there is none.
struct Ink {
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
    bool any() const { return maxX >= 0; }
};

Ink InkOf(Target& t) {
    Ink ink;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            if (t.At(x, y) != kWhite) {
                ink.minX = std::min(ink.minX, x);
                ink.maxX = std::max(ink.maxX, x);
                ink.minY = std::min(ink.minY, y);
                ink.maxY = std::max(ink.maxY, y);
            }
    return ink;
}

/// Words of a byte string, padded to a whole word, for a record's parameters.
std::vector<int> Words(const Bytes& bytes) {
    std::vector<int> words;
    for (size_t i = 0; i < bytes.size(); i += 2)
        words.push_back(bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0));
    return words;
}

/// A 1 x 1 device-independent bitmap (info header and one 24-bit pixel) of `rgb`.
Bytes OnePixelDib(uint32_t rgb) {
    Bytes b;
    for (int64_t v : {40, 1, 1})
        Le32(b, v);
    Le16(b, 1);
    Le16(b, 24);
    for (int i = 0; i < 6; ++i)
        Le32(b, i == 1 ? 4 : 0); // compression, image size, resolutions, colours
    b.push_back(uint8_t(rgb));
    b.push_back(uint8_t(rgb >> 8));
    b.push_back(uint8_t(rgb >> 16));
    b.push_back(0);
    return b;
}

Wmf& Record(Wmf& w, int function, const std::vector<int>& words) {
    uint32_t size = 3 + uint32_t(words.size());
    Le32(w.records, size);
    Le16(w.records, function);
    for (int v : words)
        Le16(w.records, v);
    w.maxWords = std::max(w.maxWords, size);
    return w;
}

/// A solid pen of `width` logical units in `rgb`.
Wmf& Pen(Wmf& w, int width, uint32_t rgb) {
    uint32_t ref = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    return w.Rec(0x02FA, {0, width, 0, int(ref & 0xFFFF), int(ref >> 16)});
}

/// An Arial font `height` logical units high.
Wmf& Font(Wmf& w, int height) {
    return w.Rec(0x02FB,
                 {height, 0, 0, 0, 400, 0, 0, 0, 0, 'A' | ('r' << 8), 'i' | ('a' << 8), 'l'});
}

/// Red pixels down the column x, from the top.
int RedRun(Target& t, int x) {
    int n = 0;
    for (int y = 0; y < t.height; ++y)
        n += t.At(x, y) == kRed;
    return n;
}

} // namespace

TEST(WmfShapes, PiesChordsAndArcsRunCounterClockwiseFromStartToEnd) {
    // The box (10, 10)-(90, 90); start at the right (90, 50), end at the top (50, 10): the
    // upper right quarter. Parameters: end y, x, start y, x, then bottom, right, top, left.
    const std::initializer_list<int> quarter = {10, 50, 50, 90, 90, 90, 10, 10};
    struct Case {
        const char* name;
        int function;
        std::vector<std::pair<int, int>> red, white;
    } cases[] = {
        {"pie", 0x081A, {{65, 35}, {52, 48}, {80, 45}}, {{35, 65}, {35, 35}, {65, 65}}},
        // The chord is cut by the line from start to end: inside the pie, off the chord.
        {"chord", 0x0830, {{75, 25}, {80, 30}}, {{60, 40}, {35, 65}, {65, 65}}},
    };
    Target t(100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wmf w;
        w.Window(100).NullPen().Brush(kRed).Rec(c.function, quarter);
        t.Clear();
        ASSERT_EQ(t.Render(w.Build(), kGraphicWMF), 0u);
        for (auto [x, y] : c.red)
            EXPECT_EQ(t.At(x, y), kRed) << x << "," << y;
        for (auto [x, y] : c.white)
            EXPECT_EQ(t.At(x, y), kWhite) << x << "," << y;
    }
    // The arc is only the curve, in the pen: ink at 45 degrees, none at 225 or inside.
    Wmf arc;
    arc.Window(100);
    Pen(arc, 3, kRed).Rec(0x0817, quarter);
    t.Clear();
    ASSERT_EQ(t.Render(arc.Build(), kGraphicWMF), 0u);
    Ink ink = InkOf(t);
    ASSERT_TRUE(ink.any());
    EXPECT_GE(ink.minX, 47);
    EXPECT_LE(ink.maxY, 53);
    EXPECT_EQ(t.At(65, 35), kWhite);
    bool onCurve = false;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            onCurve = onCurve || t.At(78 + dx, 22 + dy) == kRed;
    EXPECT_TRUE(onCurve);
}

TEST(WmfShapes, RoundRectanglesAndPolyPolygonsFillTheirArea) {
    Wmf round;
    round.Window(100).NullPen().Brush(kRed).Rec(0x061C, {8, 8, 60, 50, 20, 10});
    Wmf poly;
    poly.Window(100).NullPen().Brush(kRed);
    poly.Rec(0x0538, {2, 4, 4, 10, 10, 40, 10, 40, 40, 10, 40, 60, 60, 90, 60, 90, 90, 60, 90});
    struct Case {
        const char* name;
        Wmf wmf;
        std::vector<std::pair<int, int>> red, white;
    } cases[] = {
        // The corner sizes come before the box: read as the box they would move it.
        {"round rectangle", round, {{30, 40}, {12, 22}, {48, 58}}, {{55, 40}, {30, 65}, {5, 5}}},
        {"two polygons", poly, {{25, 25}, {75, 75}}, {{50, 50}, {25, 75}, {75, 25}}},
    };
    Target t(100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.Clear();
        ASSERT_EQ(t.Render(c.wmf.Build(), kGraphicWMF), 0u);
        for (auto [x, y] : c.red)
            EXPECT_EQ(t.At(x, y), kRed) << x << "," << y;
        for (auto [x, y] : c.white)
            EXPECT_EQ(t.At(x, y), kWhite) << x << "," << y;
    }
    // A count larger than the points the record holds is damage.
    Wmf damaged;
    damaged.Window(100).Rec(0x0538, {1, 50, 10, 10, 40, 10, 40, 40});
    EXPECT_EQ(t.Render(damaged.Build(), kGraphicWMF), kErrPictureMalformed);
}

TEST(WmfShapes, NegativeWindowExtentsKeepPenAndFontSizes) {
    // y upwards: the window's origin at the top left, its extent -100 high. A pen 10 units
    // wide and a font 40 units high keep their size; only the direction of y changes.
    struct Case {
        const char* name;
        int extX, extY;
    } cases[] = {{"y up", 100, -100}, {"x left", -100, 100}, {"both", -100, -100}};
    Target t(100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int orgX = c.extX < 0 ? 100 : 0, orgY = c.extY < 0 ? 100 : 0;
        Wmf w;
        w.Rec(0x020B, {orgY, orgX}).Rec(0x020C, {c.extY, c.extX});
        Pen(w, 10, kRed).Rec(0x0214, {30, 20}).Rec(0x0213, {30, 80}); // y = 30 from the edge
        t.Clear();
        ASSERT_EQ(t.Render(w.Build(), kGraphicWMF), 0u);
        int column = RedRun(t, 50);
        EXPECT_GE(column, 9);
        EXPECT_LE(column, 11);
        int y = c.extY < 0 ? 70 : 30;
        EXPECT_EQ(t.At(50, y), kRed);

        Wmf text;
        text.Rec(0x020B, {orgY, orgX}).Rec(0x020C, {c.extY, c.extX});
        Font(text, 40).Rec(0x0521, {2, 'H' | ('H' << 8), 50, 50});
        t.Clear();
        ASSERT_EQ(t.Render(text.Build(), kGraphicWMF), 0u);
        Ink ink = InkOf(t);
        ASSERT_TRUE(ink.any());
        EXPECT_GE(ink.maxY - ink.minY, 20); // capitals of a 40-unit font
    }
}

TEST(WmfShapes, PenWidthsFollowTheMapModeAndTheViewportScale) {
    // A horizontal line at y = 50 in a 100-unit window on 100 pixels: its thickness down
    // the column x = 50 is the pen's width in pixels.
    struct Case {
        const char* name;
        int mapMode, width;
        std::vector<int> scale; // SCALEVIEWPORTEXT: y denominator, numerator, x ...
        int pixels;
    } cases[] = {
        {"text", 1, 10, {}, 10},
        {"twips: 1/20 point", 6, 200, {}, 10},
        {"low english: 0.72 point", 4, 14, {}, 10},
        {"low metric: 0.28 point", 2, 36, {}, 10},
        {"high metric", 3, 360, {}, 10},
        {"viewport scaled twice", 1, 5, {1, 2, 1, 2}, 10},
        {"viewport scaled a half", 1, 20, {2, 1, 2, 1}, 10},
    };
    Target t(100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wmf w;
        w.Window(100).Rec(0x0103, {c.mapMode});
        if (!c.scale.empty())
            Record(w, 0x0412, c.scale);
        Pen(w, c.width, kRed).Rec(0x0214, {50, 10}).Rec(0x0213, {50, 90});
        t.Clear();
        ASSERT_EQ(t.Render(w.Build(), kGraphicWMF), 0u);
        int column = RedRun(t, 50);
        EXPECT_GE(column, c.pixels - 1);
        EXPECT_LE(column, c.pixels + 1);
    }
}

TEST(WmfText, AlignmentMovesTheTextAroundItsReferencePoint) {
    // "HH" at (50, 50); TA_RIGHT 2, TA_CENTER 6, TA_BOTTOM 8, TA_BASELINE 24. Capitals have
    // no descent: at the baseline and the bottom they stand above the point.
    struct Case {
        const char* name;
        int align;
        bool left, right, above, below; // whether ink lies on that side of the point
    } cases[] = {
        {"left top", 0, false, true, false, true},
        {"right", 2, true, false, false, true},
        {"centre", 6, true, true, false, true},
        {"bottom", 8, false, true, true, false},
        {"baseline", 24, false, true, true, false},
        {"centre baseline", 30, true, true, true, false},
    };
    Target t(100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wmf w;
        w.Window(100).Rec(0x012E, {c.align});
        Font(w, 20).Rec(0x0521, {2, 'H' | ('H' << 8), 50, 50});
        t.Clear();
        ASSERT_EQ(t.Render(w.Build(), kGraphicWMF), 0u);
        Ink ink = InkOf(t);
        ASSERT_TRUE(ink.any());
        EXPECT_EQ(ink.minX < 49, c.left) << ink.minX;
        EXPECT_EQ(ink.maxX > 51, c.right) << ink.maxX;
        EXPECT_EQ(ink.minY < 49, c.above) << ink.minY;
        EXPECT_EQ(ink.maxY > 51, c.below) << ink.maxY;
    }
}

TEST(WmfBitmaps, StretchRecordsDrawTheBitmapIntoTheMappedArea) {
    std::vector<int> dib = Words(OnePixelDib(kBlue));
    auto dibStretch = [&](Wmf& w, int x, int y, int width, int height) {
        // Raster operation SRCCOPY, the source rectangle, the destination, the bitmap.
        std::vector<int> p = {0x0020, 0x00CC, 1, 1, 0, 0, height, width, y, x};
        p.insert(p.end(), dib.begin(), dib.end());
        return Record(w, 0x0B41, p);
    };
    auto stretchDib = [&](Wmf& w, int x, int y, int width, int height) {
        // Raster operation, colour usage, source, destination, bitmap.
        std::vector<int> p = {0x0020, 0x00CC, 0, 1, 1, 0, 0, height, width, y, x};
        p.insert(p.end(), dib.begin(), dib.end());
        return Record(w, 0x0F43, p);
    };
    Target t(100, 100);
    struct Box {
        int l, t, r, b;
    };
    auto expectBox = [&](Box box) {
        Ink ink = InkOf(t);
        ASSERT_TRUE(ink.any());
        EXPECT_EQ(t.At((box.l + box.r) / 2, (box.t + box.b) / 2), kBlue);
        EXPECT_NEAR(ink.minX, box.l, 1);
        EXPECT_NEAR(ink.maxX, box.r - 1, 1);
        EXPECT_NEAR(ink.minY, box.t, 1);
        EXPECT_NEAR(ink.maxY, box.b - 1, 1);
    };
    {
        SCOPED_TRACE("DIBSTRETCHBLT");
        Wmf w;
        w.Window(100);
        dibStretch(w, 20, 30, 40, 30);
        ASSERT_EQ(t.Render(w.Build(), kGraphicWMF), 0u);
        expectBox({20, 30, 60, 60});
    }
    {
        // y upwards: the bitmap reaches up from its corner, into the same area unmirrored.
        SCOPED_TRACE("DIBSTRETCHBLT, y up");
        Wmf w;
        w.Rec(0x020B, {100, 0}).Rec(0x020C, {-100, 100});
        dibStretch(w, 20, 40, 40, 30);
        t.Clear();
        ASSERT_EQ(t.Render(w.Build(), kGraphicWMF), 0u);
        expectBox({20, 30, 60, 60});
    }
    {
        SCOPED_TRACE("STRETCHDIB, y up");
        Wmf w;
        w.Rec(0x020B, {100, 0}).Rec(0x020C, {-100, 100});
        stretchDib(w, 20, 40, 40, 30);
        t.Clear();
        ASSERT_EQ(t.Render(w.Build(), kGraphicWMF), 0u);
        expectBox({20, 30, 60, 60});
    }
    {
        // Strips of a bitmap at a third of a pixel per unit: the second strip starts at
        // 66.67 and is 33.33 high; cut to whole pixels it would stop a row short of the first
        // strip's neighbour at the bottom edge (row 99).
        SCOPED_TRACE("STRETCHDIB strips");
        Wmf w;
        w.Window(300);
        stretchDib(w, 0, 0, 300, 200);
        stretchDib(w, 0, 200, 300, 100);
        t.Clear();
        ASSERT_EQ(t.Render(w.Build(), kGraphicWMF), 0u);
        for (int y : {0, 65, 66, 67, 98, 99})
            EXPECT_EQ(t.At(50, y), kBlue) << y;
    }
}

TEST(WmfPlayer, InitAgainFreesWhatTheFirstInitHeld) {
    // Run under the leak checker: a second Init must not leave the first record buffer or
    // parser behind.
    Bytes bytes = RedRectangle().Build();
    picturetest::MemoryStream first(bytes), second(bytes);
    DWMFPlayer player;
    ASSERT_EQ(player.Init(first.stream, nullptr, nullptr), 0u);
    ASSERT_EQ(player.Init(second.stream, nullptr, nullptr), 0u);
    unsigned w = 0;
    EXPECT_EQ(player.GetInfo(&w, nullptr, nullptr), 0u);
    EXPECT_EQ(w, 1u);
}

} // namespace test_wmf
