// Windows metafiles: header and record framing, the object table, the mapping, text, the
// stepwise protocol, and every metafile of the corpus drawn through the canvas and `ostx`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "graphics/picture-wmf.h"
#include "metafile-fixture.h"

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
