// GIF pictures: the decoder's placing of the first picture on its logical screen (interlaced
// rows, transparent colour, local and missing colour tables), its answers for damaged and
// oversized files, and GIFs drawn through the canvas. The files are written here by a small
// encoder (GIF89a specification: LZW codes least significant bit first, in sub-blocks).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "canvas-fixture.h"
#include "graphics/picture.h"
#include "picture-fixture.h"
#include "platform/image-gif.h"

namespace test_gif {

using picturetest::Bytes;
using picturetest::MemoryStream;

namespace {

struct Rgb {
    uint8_t r, g, b;
};

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<Rgb> localColours; // none: the global table
    int transparent = -1;          // a Graphic Control Extension naming this index
    std::vector<uint8_t> indices;  // rows top to bottom, as displayed
};

struct Gif {
    int width = 0, height = 0;
    std::vector<Rgb> globalColours; // none: no global table
    std::vector<Frame> frames;
};

void Put16(Bytes* out, int v) {
    out->push_back(uint8_t(v & 0xFF));
    out->push_back(uint8_t((v >> 8) & 0xFF));
}

/// A colour table's size field: 2^(n+1) entries hold `count` colours (padded with black).
int TableBits(size_t count) {
    int n = 0;
    while ((size_t(2) << n) < count)
        ++n;
    return n;
}

void PutTable(Bytes* out, const std::vector<Rgb>& colours) {
    const size_t entries = size_t(2) << TableBits(colours.size());
    for (size_t i = 0; i < entries; ++i) {
        const Rgb c = i < colours.size() ? colours[i] : Rgb{0, 0, 0};
        out->insert(out->end(), {c.r, c.g, c.b});
    }
}

/// LZW data that never lets the code table grow past the first code width: a clear code comes
/// before every run of 2^m - 2 indices, so every decoder reads codes of m + 1 bits throughout.
void PutPixels(Bytes* out, const std::vector<uint8_t>& indices) {
    const int m = 8;
    const int clear = 1 << m, end = clear + 1, width = m + 1;
    Bytes packed;
    uint32_t acc = 0;
    int bits = 0;
    auto code = [&](int c) {
        acc |= uint32_t(c) << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(uint8_t(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % size_t(clear - 2) == 0)
            code(clear);
        code(indices[i]);
    }
    code(end);
    if (bits > 0)
        packed.push_back(uint8_t(acc & 0xFF));
    out->push_back(uint8_t(m));
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - at);
        out->push_back(uint8_t(n));
        out->insert(out->end(), packed.begin() + long(at), packed.begin() + long(at + n));
    }
    out->push_back(0);
}

Bytes Encode(const Gif& gif) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(&out, gif.width);
    Put16(&out, gif.height);
    const bool global = !gif.globalColours.empty();
    out.push_back(
        uint8_t((global ? 0x80 : 0) | 0x70 | (global ? TableBits(gif.globalColours.size()) : 0)));
    out.push_back(0); // background colour
    out.push_back(0); // aspect ratio
    if (global)
        PutTable(&out, gif.globalColours);
    for (const Frame& f : gif.frames) {
        if (f.transparent >= 0)
            out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(f.transparent), 0});
        out.push_back(0x2C);
        Put16(&out, f.left);
        Put16(&out, f.top);
        Put16(&out, f.width);
        Put16(&out, f.height);
        const bool local = !f.localColours.empty();
        out.push_back(uint8_t((local ? 0x80 | TableBits(f.localColours.size()) : 0) |
                              (f.interlaced ? 0x40 : 0)));
        if (local)
            PutTable(&out, f.localColours);
        // Interlaced rows are stored in pass order: every 8th from 0, every 8th from 4, every
        // 4th from 2, every 2nd from 1.
        std::vector<uint8_t> stored;
        auto row = [&](int y) {
            stored.insert(stored.end(), f.indices.begin() + long(y) * f.width,
                          f.indices.begin() + long(y + 1) * f.width);
        };
        if (f.interlaced) {
            for (int start : {0, 4, 2, 1}) {
                const int step = start == 0 || start == 4 ? 8 : start == 2 ? 4 : 2;
                for (int y = start; y < f.height; y += step)
                    row(y);
            }
        } else {
            stored = f.indices;
        }
        PutPixels(&out, stored);
    }
    out.push_back(0x3B);
    return out;
}

// Decoding straight from bytes through the platform's provider interface.
struct ByteSource {
    const Bytes* bytes;
    size_t at = 0;
};

size_t SourceRead(void* info, void* buffer, size_t count) {
    auto* s = static_cast<ByteSource*>(info);
    const size_t n = std::min(count, s->bytes->size() - s->at);
    if (n > 0) // an empty vector's data() may be null
        std::memcpy(buffer, s->bytes->data() + s->at, n);
    s->at += n;
    return n;
}

const pf::SequentialDataProviderCallbacks kSource = {0, &SourceRead, nullptr, nullptr, nullptr};

/// The decoded picture as straight R, G, B, A words (0xRRGGBBAA); empty when refused.
struct Decoded {
    int width = 0, height = 0;
    bool opaque = false;
    std::vector<uint32_t> rgba;
    uint32_t At(int x, int y) const { return rgba[size_t(y) * size_t(width) + size_t(x)]; }
};

Decoded Decode(const Bytes& bytes) {
    ByteSource source{&bytes};
    Decoded d;
    pf::Image* image = pf::CreateImageFromGIF(&kSource, &source);
    if (image == nullptr)
        return d;
    pf::GetImageSize(image, &d.width, &d.height);
    d.opaque = pf::IsImageOpaque(image);
    std::vector<uint8_t> bytesOut(size_t(d.width) * size_t(d.height) * 4);
    EXPECT_TRUE(pf::CopyImageRGBA(image, bytesOut.data()));
    for (size_t i = 0; i < bytesOut.size(); i += 4)
        d.rgba.push_back(uint32_t(bytesOut[i]) << 24 | uint32_t(bytesOut[i + 1]) << 16 |
                         uint32_t(bytesOut[i + 2]) << 8 | bytesOut[i + 3]);
    pf::ReleaseImage(image);
    return d;
}

const std::vector<Rgb> kFour = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0x00FF00FF, kBlue = 0x0000FFFF, kDark = 0x0A141EFF,
                   kClear = 0;

Frame Whole(int w, int h, std::vector<uint8_t> indices) {
    Frame f;
    f.width = w;
    f.height = h;
    f.indices = std::move(indices);
    return f;
}

} // namespace

TEST(GifDecode, PlacesTheFirstPictureOnItsScreen) {
    struct Case {
        const char* name;
        Gif gif;
        int width, height;
        bool opaque;
        std::vector<uint32_t> pixels; // row by row
    };
    Frame interlaced = Whole(1, 10, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1});
    interlaced.interlaced = true;
    Frame transparent = Whole(3, 1, {0, 1, 2});
    transparent.transparent = 1;
    Frame inset = Whole(2, 2, {0, 1, 2, 3});
    inset.left = 1;
    inset.top = 1;
    Frame local = Whole(2, 1, {0, 1});
    local.localColours = {{0, 0, 255}, {255, 0, 0}};
    Frame beyond = Whole(2, 1, {1, 0});
    beyond.left = 2; // past the 3 x 1 screen: the screen widens
    const Case cases[] = {
        {"plain rows",
         {3, 2, kFour, {Whole(3, 2, {0, 1, 2, 3, 2, 1})}},
         3,
         2,
         true,
         {kRed, kGreen, kBlue, kDark, kBlue, kGreen}},
        {"interlaced rows land in display order",
         {1, 10, kFour, {interlaced}},
         1,
         10,
         true,
         {kRed, kGreen, kBlue, kDark, kRed, kGreen, kBlue, kDark, kRed, kGreen}},
        {"the transparent index is clear",
         {3, 1, kFour, {transparent}},
         3,
         1,
         false,
         {kRed, kClear, kBlue}},
        {"a picture inside a larger screen",
         {4, 3, kFour, {inset}},
         4,
         3,
         false,
         {kClear, kClear, kClear, kClear, kClear, kRed, kGreen, kClear, kClear, kBlue, kDark,
          kClear}},
        {"a local table wins over the global one",
         {2, 1, kFour, {local}},
         2,
         1,
         true,
         {kBlue, kRed}},
        {"no colour table: a grey ramp",
         {2, 1, {}, {Whole(2, 1, {0, 255})}},
         2,
         1,
         true,
         {0x000000FF, 0xFFFFFFFF}},
        {"an index past the table is black",
         {2, 1, {{255, 0, 0}, {0, 255, 0}}, {Whole(2, 1, {1, 200})}},
         2,
         1,
         true,
         {kGreen, 0x000000FF}},
        {"an animation shows its first frame",
         {2, 1, kFour, {Whole(2, 1, {0, 0}), Whole(2, 1, {2, 2})}},
         2,
         1,
         true,
         {kRed, kRed}},
        {"a picture reaching past the screen widens it",
         {3, 1, kFour, {beyond}},
         4,
         1,
         false,
         {kClear, kClear, kGreen, kRed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(Encode(c.gif));
        ASSERT_EQ(d.width, c.width);
        ASSERT_EQ(d.height, c.height);
        EXPECT_EQ(d.opaque, c.opaque);
        ASSERT_EQ(d.rgba.size(), c.pixels.size());
        for (size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_EQ(d.rgba[i], c.pixels[i]) << "pixel " << i;
    }
}

TEST(GifDecode, DamagedAndOversizedFilesAreRefusedOrCutShort) {
    std::vector<uint8_t> stripes;
    for (int y = 0; y < 64; ++y)
        stripes.insert(stripes.end(), 64, uint8_t(y % 4));
    const Bytes whole = Encode({64, 64, kFour, {Whole(64, 64, stripes)}});

    // Cut inside the pixel data: the rows read are shown, the rest left clear.
    const Bytes cut(whole.begin(), whole.begin() + long(whole.size() / 2));
    const Decoded part = Decode(cut);
    ASSERT_EQ(part.width, 64);
    EXPECT_EQ(part.At(5, 0), kRed);
    EXPECT_EQ(part.At(5, 1), kGreen);
    EXPECT_EQ(part.At(5, 63), kClear);

    struct Refused {
        const char* name;
        Bytes bytes;
    };
    Bytes noPicture = Encode({4, 4, kFour, {}});
    Bytes tableOnly(whole.begin(), whole.begin() + 13 + 12);
    Bytes descriptorOnly(whole.begin(), whole.begin() + 13 + 12 + 10 + 1); // and the code size
    Bytes wide = Encode({2, 1, kFour, {Whole(2, 1, {0, 1})}});
    wide[6] = 0xFF; // screen width 65535
    wide[7] = 0xFF;
    Bytes huge = Encode({2, 1, kFour, {Whole(2, 1, {0, 1})}});
    // The picture's descriptor claims 30000 x 30000 (past the pixel limit) with two pixels of
    // data: refused before anything of that size is made.
    const size_t desc = 13 + 12 + 1;
    huge[desc + 4] = 0x30, huge[desc + 5] = 0x75, huge[desc + 6] = 0x30, huge[desc + 7] = 0x75;
    Bytes empty = Encode({2, 1, kFour, {Whole(2, 1, {0, 1})}});
    empty[desc + 4] = 0, empty[desc + 5] = 0; // a picture 0 pixels wide
    const Refused refused[] = {
        {"nothing", {}},
        {"not a GIF", {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0}},
        {"no picture, only the trailer", noPicture},
        {"cut after the colour table", tableOnly},
        {"a screen wider than the limit", wide},
        {"a picture past the pixel limit", huge},
        {"a picture of no width", empty},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Decode(r.bytes).width, 0);
        ByteSource source{&r.bytes};
        int w = -1, h = -1, bits = -1;
        EXPECT_FALSE(pf::GetGIFInfo(&kSource, &source, &w, &h, &bits));
    }
    // Cut after the picture's descriptor and first byte: its size is known, its pixels are not.
    EXPECT_EQ(Decode(descriptorOnly).width, 0);
    ByteSource source{&descriptorOnly};
    int w = 0, h = 0, bits = 0;
    EXPECT_TRUE(pf::GetGIFInfo(&kSource, &source, &w, &h, &bits));
    EXPECT_EQ(w, 64);
}

TEST(GifDecode, InfoGivesTheDrawnSizeAndTableDepth) {
    Frame beyond = Whole(2, 3, {0, 1, 2, 3, 0, 1});
    beyond.left = 5;
    const Bytes bytes = Encode({6, 2, kFour, {beyond}});
    ByteSource source{&bytes};
    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(pf::GetGIFInfo(&kSource, &source, &w, &h, &bits));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(bits, 2);
}

TEST(GifCanvas, DetectedDrawnAndMeasuredThroughTheCanvas) {
    testutil::Fonts fonts;
    // 2 x 2: red, green / blue, transparent; scaled into 8 x 8 at (1, 1) of a 10 x 10 bitmap.
    Frame f = Whole(2, 2, {0, 1, 2, 3});
    f.transparent = 3;
    MemoryStream memory(Encode({2, 2, kFour, {f}}));
    EXPECT_EQ(DetectGraphicType(memory.stream), kGraphicGIF);

    testutil::Bitmap target(10, 10, fonts.manager);
    target.Paint(0, 0, 0);
    unsigned w = 0, h = 0, bits = 0;
    ASSERT_EQ(target.canvas->GetGraphicInfo(kGraphicGIF, memory.stream, &w, &h, &bits), 0u);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
    DRect dest{1, 1, 8, 8};
    DGraphicParams p(kGraphicUnknown, memory.stream, &dest, nullptr, nullptr, kRenderScaled, false,
                     false);
    ASSERT_EQ(target.canvas->RenderGraphic(&p), 0u);
    EXPECT_EQ(p.type, kGraphicGIF);
    EXPECT_EQ(target.At(2, 2), 0xFF0000u);
    EXPECT_EQ(target.At(7, 2), 0x00FF00u);
    EXPECT_EQ(target.At(2, 7), 0x0000FFu);
    EXPECT_EQ(target.At(7, 7), 0xFFFFFFu); // clear: the white the destination is painted first
    EXPECT_EQ(target.At(0, 0), 0u);

    // A damaged GIF is an answer, not a crash: the canvas says it cannot draw it.
    MemoryStream damaged(Bytes{'G', 'I', 'F', '8', '9', 'a', 2, 0});
    DGraphicParams q(kGraphicUnknown, damaged.stream, &dest, nullptr, nullptr, kRenderScaled, false,
                     false);
    EXPECT_EQ(target.canvas->RenderGraphic(&q), kErrCanvasPlatform);
    EXPECT_NE(target.canvas->GetGraphicInfo(kGraphicGIF, damaged.stream, &w, &h, &bits), 0u);
}

} // namespace test_gif
