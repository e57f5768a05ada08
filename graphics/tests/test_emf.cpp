// Enhanced metafiles: header and record framing, the page mapping with 32-bit coordinates,
// the object table and stock objects, UTF-16 text, and the damaged files of the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "graphics/picture-emf-imp.h"
#include "graphics/picture-emf.h"
#include "metafile-fixture.h"

namespace test_emf {

using mftest::Bytes;
using mftest::Le16;
using mftest::Le32;
using mftest::Target;

namespace {

constexpr uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kBlue = 0x0000FF, kBlack = 0;

uint32_t Ref(uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

/// An enhanced metafile built record by record. The reference device is 100 x 100 pixels of
/// 1 mm, the frame 100 mm square: one logical unit is one destination unit on a 100 x 100
/// canvas.
struct Emf {
    Bytes records;
    int count = 0;
    int handles = 8;
    int frameRight = 10000;
    std::string description;
    int64_t extraBytes = 0; // added to nBytes
    int extraRecords = 0;   // added to nRecords

    Emf& Rec(int type, std::initializer_list<int64_t> values) {
        Le32(records, type);
        Le32(records, 8 + 4 * int64_t(values.size()));
        for (int64_t v : values)
            Le32(records, v);
        ++count;
        return *this;
    }
    Emf& Raw(int type, const Bytes& params) {
        Le32(records, type);
        Le32(records, 8 + int64_t(params.size()));
        records.insert(records.end(), params.begin(), params.end());
        ++count;
        return *this;
    }
    Emf& Brush(int index, uint32_t rgb) { return Rec(39, {index, 0, Ref(rgb), 0}); }
    Emf& Select(int64_t index) { return Rec(37, {index}); }
    Emf& NullPen() { return Select(0x80000008); }
    Emf& Rect(int64_t l, int64_t t, int64_t r, int64_t b) { return Rec(43, {l, t, r, b}); }

    Bytes Build(bool eof = true) const {
        Bytes body = records;
        int n = count + 1;
        if (eof) {
            for (int v : {14, 20, 0, 16, 20})
                Le32(body, v);
            ++n;
        }
        Bytes desc;
        for (char c : description)
            Le16(desc, c);
        Bytes out;
        Le32(out, 1);
        Le32(out, int64_t(88 + desc.size()));
        for (int v : {0, 0, 100, 100, 0, 0, frameRight, 10000})
            Le32(out, v);
        Le32(out, 0x464D4520);
        Le32(out, 0x10000);
        Le32(out, int64_t(88 + desc.size() + body.size()) + extraBytes);
        Le32(out, n + extraRecords);
        Le16(out, handles);
        Le16(out, 0);
        Le32(out, int64_t(description.size()));
        Le32(out, description.empty() ? 0 : 88);
        Le32(out, 0);
        for (int v : {100, 100, 100, 100})
            Le32(out, v);
        out.insert(out.end(), desc.begin(), desc.end());
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

Emf RedRectangle() {
    Emf e;
    e.NullPen().Brush(1, kRed).Rect(10, 20, 50, 60);
    return e;
}

} // namespace

TEST(EmfPlay, MapsDeviceUnitsThroughTheFrame) {
    Target t(100, 100);
    ASSERT_EQ(t.Render(RedRectangle().Build(), kGraphicEMF), 0u);
    EXPECT_EQ(t.At(30, 40), kRed);
    EXPECT_EQ(t.At(5, 5), kWhite);
    EXPECT_EQ(t.At(70, 70), kWhite);
    auto expected = t.Pixels();

    struct Case {
        const char* name;
        Emf emf;
    } cases[] = {
        // Logical x beyond 16 bits, brought back by the window origin.
        {"32-bit coordinates", Emf()
                                   .Rec(10, {100000, -70000})
                                   .NullPen()
                                   .Brush(1, kRed)
                                   .Rect(100010, -69980, 100050, -69940)},
        {"identity world transform", Emf()
                                         .Rec(35, {0x3F800000, 0, 0, 0x3F800000, 0, 0})
                                         .NullPen()
                                         .Brush(1, kRed)
                                         .Rect(10, 20, 50, 60)},
        // Anisotropic: a 1000-unit window onto a 100-pixel viewport.
        {"window and viewport", Emf()
                                    .Rec(17, {8})
                                    .Rec(9, {1000, 1000})
                                    .Rec(11, {100, 100})
                                    .NullPen()
                                    .Brush(1, kRed)
                                    .Rect(100, 200, 500, 600)},
        // Header with a description: the first record follows the whole header.
        {"long header",
         [] {
             Emf e = RedRectangle();
             e.description = "picture\0name";
             return e;
         }()},
        // Zero extents are ignored.
        {"zero extents", Emf()
                             .Rec(17, {8})
                             .Rec(9, {0, 0})
                             .Rec(11, {0, 5})
                             .NullPen()
                             .Brush(1, kRed)
                             .Rect(10, 20, 50, 60)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.Clear();
        ASSERT_EQ(t.Render(c.emf.Build(), kGraphicEMF), 0u);
        EXPECT_EQ(t.Pixels(), expected);
    }
}

TEST(EmfPlay, ObjectsAndStockObjects) {
    struct Case {
        const char* name;
        Emf emf;
        uint32_t colour;
    } cases[] = {
        {"created at its index",
         Emf().NullPen().Brush(3, kRed).Brush(5, kBlue).Select(3).Rect(10, 20, 50, 60), kRed},
        {"stock black brush",
         Emf().NullPen().Brush(1, kRed).Select(0x80000004).Rect(10, 20, 50, 60), kBlack},
        // A pattern brush is an object: selecting it replaces the red brush (hollow here).
        {"pattern brush",
         Emf().NullPen().Brush(1, kRed).Rec(94, {2, 0, 0, 0, 0, 0}).Select(2).Rect(10, 20, 50, 60),
         kWhite},
        // A palette takes its slot but is not a brush: the selection stays.
        {"palette",
         Emf().NullPen().Brush(1, kRed).Rec(49, {2, 0x300}).Select(2).Rect(10, 20, 50, 60), kRed},
        {"deleted slot",
         Emf().NullPen().Brush(1, kRed).Brush(2, kBlue).Rec(40, {1}).Select(1).Rect(10, 20, 50, 60),
         kBlue},
    };
    Target t(100, 100);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.Clear();
        ASSERT_EQ(t.Render(c.emf.Build(), kGraphicEMF), 0u);
        EXPECT_EQ(t.At(30, 40), c.colour);
    }
}

TEST(EmfPlay, LargeRecordsGrowTheBuffer) {
    // A polygon of 2,000 points (16,000 bytes) tracing the rectangle's edges.
    Bytes params;
    for (int v : {10, 20, 50, 60})
        Le32(params, v);
    Le32(params, 2000);
    for (int i = 0; i < 2000; ++i) {
        int k = i % 500, side = i / 500;
        int x = side == 0 ? 10 + k * 40 / 500 : side == 1 ? 50 : side == 2 ? 50 - k * 40 / 500 : 10;
        int y = side == 0 ? 20 : side == 1 ? 20 + k * 40 / 500 : side == 2 ? 60 : 60 - k * 40 / 500;
        Le32(params, x);
        Le32(params, y);
    }
    Emf e;
    e.NullPen().Brush(1, kRed).Raw(3, params);
    Target t(100, 100);
    ASSERT_EQ(t.Render(e.Build(), kGraphicEMF), 0u);
    EXPECT_EQ(t.At(30, 40), kRed);
    EXPECT_EQ(t.At(70, 70), kWhite);
}

TEST(EmfPlay, WideTextKeepsEveryCharacter) {
    const std::u16string text = u"A\u00E9\u4E2D\U0001D11E";
    Bytes params;
    for (int v : {0, 0, 100, 100, 1, 0, 0, 10, 10}) // bounds, mode, scales, reference point
        Le32(params, v);
    Le32(params, int64_t(text.size()));
    Le32(params, 8 + 68);            // the string right after the fixed part
    for (int v : {0, 0, 0, 0, 0, 0}) // options, rectangle, spacing offset
        Le32(params, v);
    for (char16_t c : text)
        Le16(params, c);
    Emf e;
    e.Raw(84, params);
    Target t(100, 100);
    ASSERT_EQ(t.Render(e.Build(), kGraphicEMF), 0u);
    ASSERT_EQ(t.canvas->texts.size(), 1u);
    EXPECT_EQ(t.canvas->texts[0], text);

    // The same record claiming more characters than it holds is damaged.
    Bytes damaged = params;
    damaged[36] = 40;
    Emf bad;
    bad.Raw(84, damaged);
    EXPECT_EQ(t.Render(bad.Build(), kGraphicEMF), kErrPictureMalformed);
}

TEST(EmfPlay, DamagedMetafilesAreRefusedCleanly) {
    auto pastEnd = RedRectangle();
    pastEnd.Rec(43, {0, 0, 1, 1});
    pastEnd.records[pastEnd.records.size() - 20] = 0xFF; // size 0x...FF past the stream
    auto tiny = RedRectangle();
    Le32(tiny.records, 43);
    Le32(tiny.records, 4); // below its own 8-byte header
    auto shortRect = RedRectangle().Rec(43, {1, 2});
    auto selection = RedRectangle().Select(8); // 8 handles: 0 to 7
    auto creation = RedRectangle().Brush(9, kBlue);
    auto unknown = RedRectangle().Rec(200, {0});
    auto lostTail = RedRectangle();
    lostTail.extraRecords = 5;
    auto cut = RedRectangle();
    cut.extraBytes = 100;
    auto zeroFrame = RedRectangle();
    zeroFrame.frameRight = 0;
    Bytes unsigned_ = RedRectangle().Build();
    unsigned_[40] = 'X';
    struct Case {
        const char* name;
        Bytes bytes;
        ResultCode expected;
    } cases[] = {
        {"record past the stream", pastEnd.Build(), kErrPictureMalformed},
        {"record below 8 bytes", tiny.Build(), kErrPictureMalformed},
        {"record shorter than its fields", shortRect.Build(), kErrPictureMalformed},
        {"selection past the table", selection.Build(), kErrPictureMalformed},
        {"object past the table", creation.Build(), kErrPictureMalformed},
        {"unknown record type", unknown.Build(), kErrPictureMalformed},
        {"fewer records than counted", lostTail.Build(), kErrPictureMalformed},
        {"more bytes counted than present", cut.Build(), kErrPictureMalformed},
        {"frame without width", zeroFrame.Build(), kErrPictureMalformed},
        {"no signature", unsigned_, kErrNotImplemented},
        {"no end record, all counted records present", RedRectangle().Build(false), kResultOk},
    };
    Target t(100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.Render(c.bytes, kGraphicEMF), c.expected);
        EXPECT_EQ(t.canvas->depth, 0);
    }
}

TEST(EmfCorpus, CorruptedFilesFailOrDrawWithoutHarm) {
    namespace fs = std::filesystem;
    // Files whose damage shows in the framing, the header's counts or a record's own fields
    // fail; the others are damaged only in values that a player may draw.
    const std::set<std::string> detectable = {
        "bad_corrupted_2014-12-02-215338.emf", "bad_corrupted_2014-12-02-215339.emf",
        "bad_corrupted_2014-12-02-215358.emf", "bad_corrupted_2014-12-02-215425.emf",
        "bad_corrupted_2014-12-07-160856.emf", "bad_corrupted_2014-12-07-235709.emf",
        "bad_corrupted_2014-12-13-105759.emf", "bad_corrupted_2014-12-13-132605.emf",
        "bad_corrupted_2016-02-02-220639.emf", "bad_corrupted_2016-02-02-225639.emf",
        "bad_corrupted_2017-05-12-074000.emf"};
    Target t(64, 48);
    int files = 0;
    for (const auto& entry :
         fs::directory_iterator(fs::path(OSTX_CORPUS_DIR) / "emf" / "emf-corrupted")) {
        if (entry.path().extension() != ".emf")
            continue;
        ++files;
        std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ResultCode rc = t.Render(picturetest::ReadFile(entry.path().string()), kGraphicEMF);
        if (detectable.count(name) != 0) {
            EXPECT_EQ(rc, kErrPictureMalformed);
        }
        EXPECT_EQ(t.canvas->depth, 0);
    }
    EXPECT_EQ(files, 17);
}

TEST(EmfPlay, PathsAreFilledWithTheirHoles) {
    Emf e;
    e.NullPen().Brush(1, kRed).Rec(59, {});
    // Outer square (10, 10)-(90, 90), inner square (40, 40)-(60, 60) as a hole.
    e.Rec(27, {10, 10}).Rec(54, {90, 10}).Rec(54, {90, 90}).Rec(54, {10, 90}).Rec(61, {});
    e.Rec(27, {40, 40}).Rec(6, {0, 0, 0, 0, 3, 60, 40, 60, 60, 40, 60}).Rec(61, {});
    e.Rec(60, {}).Rec(62, {0, 0, 100, 100});
    Target t(100, 100);
    ASSERT_EQ(t.Render(e.Build(), kGraphicEMF), 0u);
    EXPECT_EQ(t.At(20, 20), kRed);
    EXPECT_EQ(t.At(80, 50), kRed);
    EXPECT_EQ(t.At(50, 50), kWhite); // the hole
    EXPECT_EQ(t.At(5, 50), kWhite);

    // A Bezier curve outside a path is stroked from the current position.
    Emf curve;
    curve.Select(0x80000007).Rec(27, {10, 50});
    Bytes params;
    for (int v : {0, 0, 100, 100, 3, 40, 10, 60, 90, 90, 50})
        Le32(params, v);
    params.resize(20); // the 16-bit form: bounds and count as 32-bit, points as 16-bit
    for (int v : {40, 10, 60, 90, 90, 50})
        Le16(params, v);
    curve.Raw(88, params);
    t.Clear();
    ASSERT_EQ(t.Render(curve.Build(), kGraphicEMF), 0u);
    int inked = 0;
    for (uint32_t p : t.Pixels())
        inked += p != kWhite;
    EXPECT_GT(inked, 60);
    EXPECT_EQ(t.At(10, 90), kWhite);
}

TEST(EmfPlayer, InitAgainFreesWhatTheFirstInitHeld) {
    // Run under the leak checker: a second Init must not leave the first record buffer,
    // parser or object table behind.
    Bytes bytes = RedRectangle().Build();
    picturetest::MemoryStream first(bytes), second(bytes);
    DEMFPlayer player;
    ASSERT_EQ(player.Init(first.stream, nullptr, nullptr), 0u);
    ASSERT_EQ(player.Init(second.stream, nullptr, nullptr), 0u);
    EXPECT_EQ(player.objects.GetCount(), 8u); // the header's 8 handles, once
}

} // namespace test_emf
