// QuickDraw pictures: pictures that ImageMagick writes from PNG files draw as their source,
// with or without the file prefix; shapes map from the frame; damaged pictures are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "graphics/picture-pict-imp.h"
#include "metafile-fixture.h"
#include "testsupport/scoped-dir.h"

namespace test_pict {

using mftest::Be16;
using mftest::Be32;
using mftest::Bytes;
using mftest::Target;

namespace {

namespace fs = std::filesystem;

// Colours here are 0xRRGGBB, as Target::At returns them. White is also what a cleared target
// shows, so a white pixel means nothing was drawn there.
constexpr uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF;

/// A version-2 picture without file prefix: frame, version, header, then `ops`.
Bytes Picture(int top, int left, int bottom, int right, const Bytes& ops, bool end = true) {
    Bytes b;
    Be16(b, 0);
    for (int v : {top, left, bottom, right})
        Be16(b, v);
    // Version opcode 0x0011 with its word 0x02FF, then header opcode 0x0C00. The -1 already
    // belongs to the header's 24 bytes of data.
    for (int v : {0x0011, 0x02FF, 0x0C00, -1})
        Be16(b, v);
    // The remaining 22 header bytes. With the -1 above they make 24; any other count would shift
    // the first opcode of `ops`.
    b.insert(b.end(), 22, 0);
    b.insert(b.end(), ops.begin(), ops.end());
    // Without the end opcode the data stops right after `ops`, which lets a test check how a
    // picture that simply runs out is played.
    if (end)
        Be16(b, 0x00FF);
    return b;
}

/// RGBFgCol red, then paintRect (10, 20)-(50, 60).
Bytes RedRectOps() {
    Bytes ops;
    // QuickDraw stores rectangles as top, left, bottom, right, so y comes before x: 20, 10, 60, 50
    // is the rectangle from x 10 to 50 and y 20 to 60.
    for (int v : {0x001A, 0xFFFF, 0, 0, 0x0031, 20, 10, 60, 50})
        Be16(ops, v);
    return ops;
}

// Gives the command's exit status, or -1 when it did not exit normally, for example when a signal
// ended it. Callers compare with 0, so both kinds of failure stop the test.
int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Makes a PNG, converts it to PICT, draws that at its own size and compares each pixel with the
// decoded PNG.
TEST(PictPlayPeer, ImageMagickPicturesDrawAsTheirSource) {
    testsupport::ScopedDir dir;
    // QuickDraw writes the packed length of a row as a word when a row has more than 250 bytes,
    // otherwise as a byte. The widths choose the branch: 300 indexed pixels are 300 bytes (word),
    // 40 are 40 (byte); 120 direct pixels pass the limit and 50 do not.
    struct Case {
        const char* name;
        const char* source; // ImageMagick arguments that make the PNG
        const char* format; // output format prefix
    } cases[] = {
        {"direct pixels, word row lengths", "-size 120x40 gradient:red-blue", "PNG24:"},
        {"direct pixels, byte row lengths", "-seed 3 -size 50x30 plasma:", "PNG24:"},
        {"indexed pixels, word row lengths",
         "-size 300x20 xc:red -fill blue -draw 'rectangle 2,2 200,15'", "PNG8:"},
        {"indexed pixels, byte row lengths",
         "-size 40x30 xc:yellow -fill green -draw 'circle 20,15 20,5'", "PNG8:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string png = dir / "in.png", pict = dir / "in.pict";
        std::string make = "/usr/bin/convert " + std::string(c.source) + " " + c.format + png;
        ASSERT_EQ(Shell(make + " 2>/dev/null"), 0) << make;
        ASSERT_EQ(Shell("/usr/bin/convert " + png + " " + pict + " 2>/dev/null"), 0);
        picturetest::Rgba reference = picturetest::DecodeReference(png);
        ASSERT_TRUE(reference.ok);
        Bytes bytes = picturetest::ReadFile(pict);
        // The prefix is 512 bytes and is cut off below with begin() + 512, so the file must be
        // longer than that before going on.
        ASSERT_GT(bytes.size(), 512u);

        // The target has the size of the source, so picture pixels and target pixels match one to
        // one and can be compared without resampling.
        Target t(reference.width, reference.height);
        {
            picturetest::MemoryStream memory(bytes);
            EXPECT_EQ(DetectGraphicType(memory.stream), kGraphicPICT);
        }
        ASSERT_EQ(t.Render(bytes, kGraphicPICT), 0u);
        // Keeps the largest difference of any channel over the whole picture, so a bad decode
        // gives one failure with its size instead of one per pixel.
        int worst = 0;
        for (int y = 0; y < t.height; ++y) {
            for (int x = 0; x < t.width; ++x) {
                uint32_t got = t.At(x, y);
                // The reference has four bytes a pixel, row after row: with width 120, pixel (2,
                // 1) starts at byte (120 + 2) * 4 = 488. The fourth byte is not compared.
                const uint8_t* want = &reference.pixels[(size_t(y) * t.width + x) * 4];
                worst = std::max({worst, std::abs(int(got >> 16) - want[0]),
                                  std::abs(int((got >> 8) & 0xFF) - want[1]),
                                  std::abs(int(got & 0xFF) - want[2])});
            }
        }
        EXPECT_LE(worst, 1);

        // The same picture without its file prefix draws the same.
        auto withPrefix = t.Pixels();
        // Without clearing, a second drawing that did nothing would leave the first one's pixels
        // in place and pass the comparison.
        t.Clear();
        ASSERT_EQ(t.Render(Bytes(bytes.begin() + 512, bytes.end()), kGraphicPICT), 0u);
        EXPECT_EQ(t.Pixels(), withPrefix);
    }
}

TEST(PictPlayCorpus, CowFromTheCorpusDraws) {
    Bytes bytes = picturetest::ReadFile(std::string(OSTX_CORPUS_DIR) + "/poi/slideshow/cow.pict");
    picturetest::MemoryStream memory(bytes);
    // `third` starts at 1 so that the 0 expected below has to come from the call.
    unsigned w = 0, h = 0, third = 1;
    ASSERT_EQ(GetPICTGraphicInfo(memory.stream, &w, &h, &third), 0u);
    EXPECT_EQ(w, 787u);
    EXPECT_EQ(h, 547u);
    EXPECT_EQ(third, 0u);
    // About a quarter of the picture's 787 x 547, so this also draws a real picture scaled down.
    Target t(197, 137);
    ASSERT_EQ(t.Render(bytes, kGraphicPICT), 0u);
    size_t dark = 0, other = 0;
    // Sorts pixels by the sum of their channels, 0 to 765. 0x202020 sums to 96 and counts as dark;
    // 0x303030 sums to 144 and counts as other. Pure white, the untouched background, counts as
    // neither.
    for (uint32_t p : t.Pixels()) {
        int sum = int(p >> 16) + int((p >> 8) & 0xFF) + int(p & 0xFF);
        if (sum < 120)
            ++dark;
        else if (p != kWhite)
            ++other;
    }
    // 197 * 137 is 26989 pixels, so more than 5397 must be dark and more than 1349 coloured or
    // grey.
    size_t all = size_t(t.width) * t.height;
    EXPECT_GT(dark, all / 5);   // the black of the hide and its outlines
    EXPECT_GT(other, all / 20); // the cream patches and the grass
    EXPECT_EQ(t.canvas->depth, 0);
}

TEST(PictPlay, ShapesMapFromTheFrame) {
    Target t(200, 50);
    // The 100 x 100 frame fills a 200 x 50 target, so the rectangle lands on x 20 to 100 and y 10
    // to 30.
    ASSERT_EQ(t.Render(Picture(0, 0, 100, 100, RedRectOps()), kGraphicPICT), 0u);
    // Horizontal coordinates double, vertical ones halve.
    EXPECT_EQ(t.At(60, 20), kRed);
    EXPECT_EQ(t.At(22, 12), kRed);
    // These two points lie inside the rectangle if one axis is left unscaled: x 10 is its left
    // edge before doubling, and y 40 is within its height before halving.
    EXPECT_EQ(t.At(10, 20), kWhite);
    EXPECT_EQ(t.At(60, 40), kWhite);
    // A frame not at the origin moves the picture with it.
    t.Clear();
    ASSERT_EQ(t.Render(Picture(100, 200, 200, 300,
                               [] {
                                   Bytes ops;
                                   // Less the frame's origin (left 200, top 100) this is the
                                   // rectangle of RedRectOps, so the same target pixel must turn
                                   // red.
                                   for (int v : {0x001A, 0xFFFF, 0, 0, 0x0031, 120, 210, 160, 250})
                                       Be16(ops, v);
                                   return ops;
                               }()),
                       kGraphicPICT),
              0u);
    EXPECT_EQ(t.At(60, 20), kRed);
}

// Plays pictures that end early, break off or cannot be read, and checks both the result code and
// what had been drawn by then. A failure after the rectangle keeps the rectangle on the target.
TEST(PictPlay, EndsAndFailures) {
    Bytes unknown = RedRectOps();
    Be16(unknown, 0x0201);
    // The length is close to 2^32, so adding it to a position in 32 bits would wrap round to a
    // small value. The skip has to be reported as an error instead.
    Bytes hugeSkip = RedRectOps();
    Be16(hugeSkip, 0x00D0); // a reserved opcode claiming 4 GB of data
    Be32(hugeSkip, 0xFFFFFFF0);
    // Version 1 has one-byte opcodes: the size word and the frame, 0x11 0x01 for the version, then
    // 0x31 with its rectangle. No colour is set and no 0xFF end opcode follows.
    Bytes version1 = {0,    0,    0, 0,  0, 0,  0, 100, 0, 100, 0x11,
                      0x01, 0x31, 0, 20, 0, 10, 0, 60,  0, 50};
    struct Case {
        const char* name;
        Bytes bytes;
        ResultCode expected;
        uint32_t colour; // at (30, 40) afterwards
    } cases[] = {
        {"end opcode", Picture(0, 0, 100, 100, RedRectOps()), kResultOk, kRed},
        {"no end opcode", Picture(0, 0, 100, 100, RedRectOps(), false), kResultOk, kRed},
        {"version 1 without end", version1, kResultOk, 0}, // black: the default colour
        {"unknown opcode", Picture(0, 0, 100, 100, unknown), kErrPictureUnknownOpcode, kRed},
        {"skip past the end", Picture(0, 0, 100, 100, hugeSkip, false), kErrCannotHandle, kRed},
        {"frame without area", Picture(0, 0, 100, 0, RedRectOps()), kErrPictureMalformed, kWhite},
        {"truncated header", Bytes{0, 0, 0, 0}, kErrCannotHandle, kWhite},
    };
    // The target is as large as the frame, so coordinates are not scaled and (30, 40) lies inside
    // the rectangle.
    Target t(100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.Clear();
        EXPECT_EQ(t.Render(c.bytes, kGraphicPICT), c.expected);
        EXPECT_EQ(t.At(30, 40), c.colour);
        // Checked for the failing pictures too: leaving early must not leave the depth raised.
        EXPECT_EQ(t.canvas->depth, 0);
    }
}

TEST(PictPlay, StepwiseReachesTheEnd) {
    Bytes bytes = Picture(0, 0, 100, 100, RedRectOps());
    picturetest::MemoryStream memory(bytes);
    Target t(100, 100);
    DRect all{0, 0, 100, 100};
    DGraphicParams params(kGraphicPICT, memory.stream, &all, nullptr, nullptr, kRenderScaled, false,
                          true);
    int calls = 0;
    // The limit of 50 calls ends the test if percentDone should never reach 100.
    while (params.percentDone < 100 && calls < 50) {
        ASSERT_EQ(t.canvas->RenderGraphic(&params), 0u);
        ++calls;
    }
    // The version opcode is not a step of its own; four calls cover the rest of the picture.
    EXPECT_EQ(calls, 4); // header op, colour, rectangle, end
    EXPECT_EQ(t.At(30, 40), kRed);
    EXPECT_EQ(params.player, nullptr);
}

// PatternBrush returns the brush and writes hatch and pen style through its pointers. For pens,
// cases on both sides of 16, 32, 48 and 56 set bits pin down where the answer changes.
TEST(PictPatterns, HatchTableAndSetBitCounts) {
    struct Case {
        // The pattern's eight rows of eight pixels, one byte a row, top row in the highest byte of
        // `first`. 0x80808080 twice sets the leftmost pixel of each row, a vertical line.
        uint32_t first, second;
        bool pen;
        uint16_t brush, hatch, penStyle;
    } cases[] = {
        {0xFFFFFFFF, 0xFFFFFFFF, true, 1, 0, 1},
        {0xFF000000, 0x00000000, false, 2, 0, 3},
        {0x80808080, 0x80808080, false, 2, 1, 3},
        {0x80402010, 0x08040201, false, 2, 2, 3},
        {0x01020408, 0x10204080, false, 2, 3, 3},
        {0xFF808080, 0x80808080, true, 2, 4, 3}, // 15 bits
        {0x01824428, 0x10284482, false, 2, 5, 3},
        {0x00000000, 0x00000000, false, 1, 0, 0}, // any other fill pattern: solid
        {0x00000000, 0x00000000, true, 1, 0, 0},  // an empty pen pattern: no pen
        {0x0000FFFF, 0x00000000, true, 1, 0, 3},  // 16 bits: dotted
        {0x0001FFFF, 0x00000000, true, 1, 0, 4},  // 17 bits: dash-dot
        {0xFFFFFFFF, 0x00000000, true, 1, 0, 4},  // 32 bits
        {0xFFFFFFFF, 0x00000001, true, 1, 0, 2},  // 33 bits: dashed
        {0xFFFFFFFF, 0x0000FFFF, true, 1, 0, 2},  // 48 bits
        {0xFFFFFFFF, 0x0001FFFF, true, 1, 0, 1},  // 49 bits: solid
        {0xFFFFFFFF, 0x00FFFFFF, true, 1, 0, 1},  // 56 bits: still a solid paint brush
        {0xFFFFFFFF, 0x01FFFFFF, true, 0, 0, 1},  // 57 bits: a hollow one
        {0xFFFFFFFF, 0x7FFFFFFF, true, 0, 0, 1},  // 63 bits
        {0xFFFFFFFF, 0x7FFFFFFF, false, 1, 0, 1}, // as a fill pattern: solid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.first << " " << c.second << " pen " << c.pen);
        Bytes b;
        Be32(b, c.first);
        Be32(b, c.second);
        // 99 is not an expected value in the table, so both outputs must be written in each case,
        // even where the answer is 0.
        uint16_t hatch = 99, style = 99;
        EXPECT_EQ(DPictPlayer::PatternBrush(b.data(), c.pen, &hatch, &style), c.brush);
        EXPECT_EQ(hatch, c.hatch);
        EXPECT_EQ(style, c.penStyle);
    }
}

TEST(PictPatterns, OldStyleColours) {
    struct Case {
        // The eight classic QuickDraw colour numbers, then numbers that are none of them and give
        // the grey 192. 31 stands next to 30, white, to show that the match is exact.
        uint32_t value;
        uint8_t red, green, blue;
    } cases[] = {
        {30, 255, 255, 255},
        {33, 0, 0, 0},
        {69, 255, 255, 0},
        {137, 255, 0, 255},
        {205, 255, 0, 0},
        {273, 0, 255, 255},
        {341, 0, 255, 0},
        {409, 0, 0, 255},
        {0, 192, 192, 192},
        {31, 192, 192, 192},
        {0x80000000, 192, 192, 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        DRGBValue v = DPictPlayer::OldStyleColor(c.value);
        EXPECT_EQ(v.extra, 0);
        EXPECT_EQ(v.red, c.red);
        EXPECT_EQ(v.green, c.green);
        EXPECT_EQ(v.blue, c.blue);
    }
}

namespace {

/// The operands of a bits opcode (pixel map, optional colour table, rectangles, mode) for an
/// image of one row, followed by `rowData`.
Bytes PixelOperands(uint16_t rowBytes, int width, uint16_t packType, uint16_t pixelSize,
                    const std::vector<pictColorEntry_t>& table, const Bytes& rowData) {
    Bytes b;
    // The high bit of the row length marks a pixel map rather than a one-bit bitmap.
    Be16(b, 0x8000 | rowBytes);
    for (int v : {0, 0, 1, width}) // bounds: top, left, bottom, right
        Be16(b, v);
    Be16(b, 0); // version
    Be16(b, packType);
    Be32(b, 0);                               // pack size
    Be32(b, 0x00480000);                      // horizontal resolution
    Be32(b, 0x00480000);                      // vertical resolution
    Be16(b, pixelSize == 16 ? 16 : 0);        // pixel type
    Be16(b, pixelSize);                       // pixel size
    Be16(b, pixelSize == 16 ? 3 : 1);         // components
    Be16(b, pixelSize == 16 ? 5 : pixelSize); // component size
    Be32(b, 0);                               // plane bytes
    b.insert(b.end(), 8, 0);                  // colour-table handle, reserved
    // Direct 16-bit pixels carry no table. The test also keeps size() - 1 below from wrapping on
    // an empty one.
    if (!table.empty()) {
        Be32(b, 0);
        Be16(b, 0);
        // The table stores its last index, not its count: two entries are written as 1.
        Be16(b, uint16_t(table.size() - 1));
        for (const pictColorEntry_t& e : table)
            for (int v : {e.value, e.red, e.green, e.blue})
                Be16(b, v);
    }
    for (int i = 0; i < 2; ++i) // source and destination rectangles
        for (int v : {0, 0, 1, width})
            Be16(b, v);
    Be16(b, 0); // transfer mode
    // The tests keep rows under 8 bytes, which QuickDraw stores unpacked and without a length, so
    // `rowData` is the plain row.
    b.insert(b.end(), rowData.begin(), rowData.end());
    return b;
}

// `pixels` stays empty when decoding failed or no row came back, so tests check `rc` and the size
// before indexing.
struct DecodedRow {
    ResultCode rc = kResultOk;
    std::vector<DRGBValue> pixels;
};

DecodedRow DecodeOneRow(const Bytes& operands, bool withColorTable) {
    picturetest::MemoryStream memory(operands);
    DPictParser parser;
    parser.stream = memory.stream;
    // The stream now has two holders, `memory` and the parser, so the second one gets a reference
    // of its own.
    memory.stream->AddRefStream();
    parser.version = 2;
    DecodedRow out;
    auto* data = new DPictGraphicData;
    out.rc = data->Init(false, withColorTable, true, false, &parser, false);
    unsigned width = 0;
    // Asked even when Init failed: the size must be available either way.
    EXPECT_EQ(data->GetSize(nullptr, &width, nullptr), kResultOk);
    if (out.rc == kResultOk) {
        DRGBValue* row = nullptr;
        out.rc = data->GetNextRow(&row, nullptr);
        // The row is the caller's to free, so its pixels are copied out first; free accepts the
        // null of a failed call.
        if (row != nullptr)
            out.pixels.assign(row, row + width);
        std::free(row);
    }
    data->Release();
    return out;
}

} // namespace

TEST(PictPixels, IndexedRowsLookUpTheColourTableByPosition) {
    // Entry values are not consulted; the components' high bytes are the colour.
    std::vector<pictColorEntry_t> table = {
        {7, 0xFF00, 0x0000, 0x0000}, // red, whose low bytes are all 0
        {7, 0x0000, 0x00FF, 0x8000}, // a low byte of 0xFF is no green
    };
    // Three pixels in a four-byte row: indices 0, 1 and 5, then a padding byte. 5 is past the
    // two-entry table.
    DecodedRow eight = DecodeOneRow(PixelOperands(4, 3, 0, 8, table, {0, 1, 5, 0}), true);
    ASSERT_EQ(eight.rc, kResultOk);
    ASSERT_EQ(eight.pixels.size(), 3u);
    EXPECT_EQ(eight.pixels[0].red, 255);
    EXPECT_EQ(eight.pixels[0].green, 0);
    EXPECT_EQ(eight.pixels[1].red, 0);
    EXPECT_EQ(eight.pixels[1].green, 0);
    EXPECT_EQ(eight.pixels[1].blue, 128);
    // An index past the table is black.
    EXPECT_EQ(eight.pixels[2].red, 0);
    EXPECT_EQ(eight.pixels[2].green, 0);
    EXPECT_EQ(eight.pixels[2].blue, 0);

    // 4-bit pixels, width 3: the last byte's low nibble is dropped.
    DecodedRow four = DecodeOneRow(PixelOperands(2, 3, 0, 4, table, {0x10, 0x01}), true);
    ASSERT_EQ(four.rc, kResultOk);
    ASSERT_EQ(four.pixels.size(), 3u);
    EXPECT_EQ(four.pixels[0].blue, 128);
    EXPECT_EQ(four.pixels[1].red, 255);
    EXPECT_EQ(four.pixels[2].red, 255);
    EXPECT_EQ(four.pixels[2].blue, 0);
}

TEST(PictPixels, SixteenBitPixels) {
    // Pixels are 0RRRRRGGGGGBBBBB. The expected values are the eight bits from the top of each
    // component, so red and green run on into the next component's bits: 0x7FFF gives FF, FF, F8.
    // In 0x7C00 red is followed by zeros and stays 31 * 8 = F8.
    DecodedRow row = DecodeOneRow(PixelOperands(4, 2, 0, 16, {}, {0x7F, 0xFF, 0x7C, 0x00}), false);
    ASSERT_EQ(row.rc, kResultOk);
    ASSERT_EQ(row.pixels.size(), 2u);
    EXPECT_EQ(row.pixels[0].red, 0xFF);
    EXPECT_EQ(row.pixels[0].green, 0xFF);
    EXPECT_EQ(row.pixels[0].blue, 0xF8);
    EXPECT_EQ(row.pixels[1].red, 0xF8);
    EXPECT_EQ(row.pixels[1].green, 0);
    EXPECT_EQ(row.pixels[1].blue, 0);
}

} // namespace test_pict
