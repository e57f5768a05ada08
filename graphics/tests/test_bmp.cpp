// The BMP and DIB decoder: row conversion, header checks, and the BMP suite drawn through the
// canvas against its reference renderings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include "canvas-fixture.h"
#include "graphics/picture-bmp.h"
#include "picture-fixture.h"

namespace test_bmp {

using picturetest::Bytes;
using picturetest::MemoryStream;

namespace {

const std::string kSuite = std::string(OSTX_CORPUS_DIR) + "/bmpsuite/";

void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

/// A bitmap to build: header fields, masks, palette (0xRRGGBB) and raw pixel bytes.
struct Bmp {
    uint32_t headerSize = 40;
    int32_t width = 1;
    int32_t height = 1;
    uint16_t planes = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t density = 2835;
    uint32_t clrUsed = 0;
    std::vector<uint32_t> masks; // after a 40-byte header, or inside a larger one
    std::vector<uint32_t> palette;
    Bytes pixels;

    Bytes Dib() const {
        Bytes b;
        Put32(b, headerSize);
        Put32(b, uint32_t(width));
        Put32(b, uint32_t(height));
        Put16(b, planes);
        Put16(b, bits);
        Put32(b, compression);
        Put32(b, sizeImage);
        Put32(b, uint32_t(density));
        Put32(b, uint32_t(density));
        Put32(b, clrUsed);
        Put32(b, 0);
        for (uint32_t m : masks)
            Put32(b, m);
        b.resize(
            std::max<size_t>(b.size(), headerSize + (headerSize == 40 ? 4 * masks.size() : 0)));
        for (uint32_t c : palette)
            Put32(b, c & 0xFFFFFF); // blue, green, red, reserved
        b.insert(b.end(), pixels.begin(), pixels.end());
        return b;
    }
    Bytes File() const {
        Bytes dib = Dib();
        Bytes b = {'B', 'M'};
        Put32(b, uint32_t(dib.size() + 14));
        Put32(b, 0);
        Put32(b, uint32_t(dib.size() - pixels.size() + 14));
        b.insert(b.end(), dib.begin(), dib.end());
        return b;
    }
};

/// Opens a decoder on the bytes (keeping the file's palette).
struct Decoder {
    MemoryStream memory;
    DBMPGraphicData* bmp = new DBMPGraphicData;
    ResultCode rc;
    Decoder(Bytes bytes, bool fileHeader) : memory(std::move(bytes)) {
        rc = bmp->InitHeader(memory.stream, fileHeader);
        if (rc == 0)
            rc = bmp->InitColorMapFromFile();
    }
    ~Decoder() { bmp->Release(); }
    std::vector<DRGBValue> Row(ResultCode* result = nullptr, DRGBValue* key = nullptr) {
        DRGBValue* row = nullptr;
        ResultCode r = bmp->GetNextRow(&row, key);
        if (result != nullptr)
            *result = r;
        unsigned w = 0;
        EXPECT_EQ(bmp->GetSize(nullptr, &w, nullptr), 0u);
        std::vector<DRGBValue> out;
        if (row != nullptr)
            out.assign(row, row + w);
        std::free(row);
        return out;
    }
};

DRGBValue Px(uint8_t r, uint8_t g, uint8_t b, uint8_t t = 0) {
    return DRGBValue{t, r, g, b};
}

std::string Show(const std::vector<DRGBValue>& row) {
    std::string s;
    char buf[32];
    for (const DRGBValue& p : row) {
        std::snprintf(buf, sizeof buf, "(%u %u %u t%u)", p.red, p.green, p.blue, p.extra);
        s += buf;
    }
    return s;
}

struct RowCase {
    const char* name;
    Bmp bmp;
    std::vector<DRGBValue> firstRow; // as delivered: the file row's last pixel first
};

std::vector<RowCase> RowCases() {
    std::vector<RowCase> cases;
    {
        // Width 10: four bytes a row; the first byte's eight bits, then the top two of the
        // second.
        Bmp b;
        b.width = 10;
        b.bits = 1;
        b.palette = {0x000000, 0xFFFFFF};
        b.pixels = {0xB2, 0xC0, 0x00, 0x00};
        const DRGBValue k = Px(0, 0, 0), w = Px(255, 255, 255);
        cases.push_back({"1-bit", b, {w, w, k, w, k, k, w, w, k, w}});
    }
    {
        Bmp b;
        b.width = 3;
        b.bits = 4;
        b.palette = {0x000000, 0xFF0000, 0x00FF00};
        b.clrUsed = 3;
        b.pixels = {0x12, 0x00, 0x00, 0x00};
        cases.push_back(
            {"4-bit high nibble first", b, {Px(0, 0, 0), Px(0, 255, 0), Px(255, 0, 0)}});
    }
    {
        Bmp b;
        b.width = 3;
        b.bits = 24;
        b.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
        cases.push_back({"24-bit", b, {Px(9, 8, 7), Px(6, 5, 4), Px(3, 2, 1)}});
    }
    {
        Bmp b;
        b.width = 2;
        b.bits = 16;
        b.pixels = {0x00, 0x7C, 0x1F, 0x00};
        cases.push_back({"16-bit 5-5-5", b, {Px(0, 0, 255), Px(255, 0, 0)}});
    }
    {
        Bmp b;
        b.width = 3;
        b.bits = 16;
        b.compression = 3;
        b.masks = {0xF800, 0x07E0, 0x001F};
        b.pixels = {0x00, 0xF8, 0xE0, 0x07, 0x10, 0x84, 0, 0};
        // 0x8410: red 16 -> 132, green 32 -> 130, blue 16 -> 132.
        cases.push_back(
            {"16-bit 5-6-5 bit fields", b, {Px(132, 130, 132), Px(0, 255, 0), Px(255, 0, 0)}});
    }
    {
        // The fourth byte of BI_RGB is reserved: the pixel stays opaque.
        Bmp b;
        b.width = 1;
        b.bits = 32;
        b.pixels = {10, 20, 30, 0x80};
        cases.push_back({"32-bit reserved byte", b, {Px(30, 20, 10)}});
    }
    {
        // A V5 header with an alpha mask: alpha 0x40 is transparency 255 - 64.
        Bmp b;
        b.headerSize = 124;
        b.width = 1;
        b.bits = 32;
        b.compression = 3;
        b.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        b.pixels = {10, 20, 30, 0x40};
        cases.push_back({"32-bit alpha mask", b, {Px(30, 20, 10, 191)}});
    }
    {
        // 03 05 | 00 03 01 02 03 00 | 00 00: indices 5 5 5 1 2 3, end of line.
        Bmp b;
        b.width = 6;
        b.bits = 8;
        b.compression = 1;
        b.palette = {0, 0x010101, 0x020202, 0x030303, 0x040404, 0x050505};
        b.clrUsed = 6;
        b.pixels = {0x03, 0x05, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
        auto g = [](uint8_t v) { return Px(v, v, v); };
        cases.push_back({"RLE8 runs", b, {g(3), g(2), g(1), g(5), g(5), g(5)}});
    }
    {
        // RLE4: a run alternates the high and low nibble; an absolute run of 3 reads 2 bytes.
        Bmp b;
        b.width = 6;
        b.bits = 4;
        b.compression = 2;
        b.palette = {0, 0x010101, 0x020202, 0x030303, 0x040404, 0x050505};
        b.clrUsed = 6;
        b.pixels = {0x03, 0x12, 0x00, 0x03, 0x34, 0x50, 0x00, 0x00, 0x00, 0x01};
        auto g = [](uint8_t v) { return Px(v, v, v); };
        cases.push_back({"RLE4 runs", b, {g(5), g(4), g(3), g(1), g(2), g(1)}});
    }
    return cases;
}

TEST(BmpDecode, ConvertsRowsOfEachPixelFormat) {
    for (const RowCase& c : RowCases()) {
        SCOPED_TRACE(c.name);
        Decoder d(c.bmp.File(), true);
        ASSERT_EQ(d.rc, 0u);
        ResultCode rc = 1;
        std::vector<DRGBValue> row = d.Row(&rc);
        EXPECT_EQ(rc, 0u);
        ASSERT_EQ(row.size(), c.firstRow.size());
        EXPECT_EQ(Show(row), Show(c.firstRow));
        // The same bitmap without its file header decodes alike.
        Decoder dib(c.bmp.Dib(), false);
        ASSERT_EQ(dib.rc, 0u);
        EXPECT_EQ(Show(dib.Row()), Show(c.firstRow));
    }
}

TEST(BmpDecode, TransparentColourMarksMatchingPixels) {
    Bmp b;
    b.width = 4;
    b.bits = 8;
    b.palette = {0x000000, 0x102030, 0x405060};
    b.pixels = {2, 1, 2, 0};
    Decoder d(b.File(), true);
    ASSERT_EQ(d.rc, 0u);
    DRGBValue key = Px(0x40, 0x50, 0x60);
    std::vector<DRGBValue> row = d.Row(nullptr, &key);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[0].extra, 0); // index 0 (reversed order)
    EXPECT_EQ(row[1].extra, 255);
    EXPECT_EQ(row[2].extra, 0);
    EXPECT_EQ(row[3].extra, 255);
}

TEST(BmpDecode, RowsComeBottomUpAlsoFromTopDownFiles) {
    for (int32_t height : {2, -2}) {
        SCOPED_TRACE(height);
        Bmp b;
        b.width = 1;
        b.height = height;
        b.bits = 24;
        // File rows: (1,1,1) then (2,2,2).
        b.pixels = {1, 1, 1, 0, 2, 2, 2, 0};
        Decoder d(b.File(), true);
        ASSERT_EQ(d.rc, 0u);
        unsigned h = 0;
        EXPECT_EQ(d.bmp->GetSize(&h, nullptr, nullptr), 0u);
        EXPECT_EQ(h, 2u);
        // Bottom-up files store the bottom row first; top-down files store it last.
        uint8_t bottom = height > 0 ? 1 : 2;
        EXPECT_EQ(d.Row()[0].red, bottom);
        EXPECT_EQ(d.Row()[0].red, 3 - bottom);
    }
}

TEST(BmpDecode, RleMoveSkipsPixelsAndLines) {
    // Row 0: one pixel of 1 then a move by (2, 2); row 2 continues at column 3 with a 2.
    Bmp b;
    b.width = 4;
    b.height = 3;
    b.bits = 8;
    b.compression = 1;
    b.palette = {0x000000, 0x010101, 0x020202};
    b.pixels = {0x01, 0x01, 0x00, 0x02, 0x02, 0x02, 0x01, 0x02, 0x00, 0x01};
    Decoder d(b.File(), true);
    ASSERT_EQ(d.rc, 0u);
    auto indices = [](const std::vector<DRGBValue>& row) {
        std::string s;
        for (auto it = row.rbegin(); it != row.rend(); ++it)
            s += char('0' + it->red);
        return s;
    };
    EXPECT_EQ(indices(d.Row()), "1000");
    EXPECT_EQ(indices(d.Row()), "0000");
    EXPECT_EQ(indices(d.Row()), "0002");
}

TEST(BmpDecode, MonochromeBitmapTakesTheCanvasColours) {
    testutil::Fonts fonts;
    testutil::Bitmap bitmap(4, 4, fonts.manager);
    struct Case {
        DRGBValue fg, bg, entry0, entry1;
    } cases[] = {
        {Px(255, 255, 255), Px(255, 255, 255), Px(0, 0, 0), Px(255, 255, 255)},
        {Px(255, 0, 0), Px(0, 0, 255), Px(255, 0, 0), Px(0, 0, 255)},
    };
    for (const Case& c : cases) {
        DRGBValue fg = c.fg, bg = c.bg;
        EXPECT_EQ(bitmap.canvas->SetForegroundColor(&fg), 0u);
        EXPECT_EQ(bitmap.canvas->SetBackgroundColor(&bg), 0u);
        Bmp b;
        b.width = 2;
        b.bits = 1;
        b.palette = {0x123456, 0x654321};
        b.pixels = {0x80, 0, 0, 0}; // index 1, then 0
        MemoryStream memory(b.File());
        auto* bmp = new DBMPGraphicData;
        ASSERT_EQ(bmp->InitHeader(memory.stream, true), 0u);
        ASSERT_EQ(bmp->InitColorMap(bitmap.canvas), 0u);
        DRGBValue* row = nullptr;
        ASSERT_EQ(bmp->GetNextRow(&row, nullptr), 0u);
        EXPECT_EQ(Show({row[0], row[1]}), Show({c.entry0, c.entry1}));
        std::free(row);
        bmp->Release();
    }
}

struct RefusalCase {
    const char* name;
    Bmp bmp;
    ResultCode initCode; // from the header and colour map, or 0 when a row fails instead
};

std::vector<RefusalCase> RefusalCases() {
    Bmp ok;
    ok.width = 2;
    ok.height = 2;
    ok.bits = 8;
    ok.palette = {0, 0xFFFFFF};
    ok.pixels = Bytes(8, 0);
    std::vector<RefusalCase> cases;
    auto add = [&](const char* name, auto change, ResultCode code = kErrPictureMalformed) {
        Bmp b = ok;
        change(b);
        cases.push_back({name, b, code});
    };
    add("planes", [](Bmp& b) { b.planes = 2; });
    add("bit count", [](Bmp& b) { b.bits = 7; });
    add("zero width", [](Bmp& b) { b.width = 0; });
    add("negative width", [](Bmp& b) { b.width = -2; });
    add("zero height", [](Bmp& b) { b.height = 0; });
    add("too wide", [](Bmp& b) { b.width = 70000; });
    add("too many pixels", [](Bmp& b) {
        b.width = 60000;
        b.height = 60000;
    });
    add("header size", [](Bmp& b) { b.headerSize = 66; });
    add("density", [](Bmp& b) { b.density = 30000000; });
    add("colours used", [](Bmp& b) { b.clrUsed = 0x12341234; });
    add("compression", [](Bmp& b) { b.compression = 9; });
    add("RLE8 at 4 bits", [](Bmp& b) {
        b.bits = 4;
        b.compression = 1;
    });
    add("top-down RLE", [](Bmp& b) {
        b.height = -2;
        b.compression = 1;
    });
    add(
        "embedded JPEG", [](Bmp& b) { b.compression = 4; }, kErrPictureUnsupported);
    add(
        "64-bit pixels", [](Bmp& b) { b.bits = 64; }, kErrPictureUnsupported);
    add("truncated pixels", [](Bmp& b) { b.pixels.resize(5); });
    add("image size beyond the data", [](Bmp& b) { b.sizeImage = 0x7EEEEEEE; });
    auto fields = [](uint32_t r, uint32_t g, uint32_t bl) {
        return [=](Bmp& b) {
            b.bits = 16;
            b.compression = 3;
            b.palette.clear();
            b.masks = {r, g, bl};
        };
    };
    add("zero blue mask", fields(0xFF00, 0x00FF, 0));
    add("overlapping masks", fields(0xF800, 0x0FE0, 0x001F));
    add("gap in a mask", fields(0xF400, 0x07E0, 0x001F));
    add("mask beyond the pixel", fields(0x1F0000, 0x07E0, 0x001F));
    // Decoded, but a row reports the damage.
    add(
        "palette index beyond the palette", [](Bmp& b) { b.pixels[0] = 7; }, 0);
    add(
        "RLE run past the row",
        [](Bmp& b) {
            b.compression = 1;
            b.pixels = {0x09, 0x01, 0x00, 0x01};
        },
        0);
    return cases;
}

TEST(BmpDecode, RefusesImplausibleHeadersAndData) {
    for (const RefusalCase& c : RefusalCases()) {
        SCOPED_TRACE(c.name);
        Decoder d(c.bmp.File(), true);
        if (c.initCode != 0) {
            EXPECT_EQ(d.rc, c.initCode);
            continue;
        }
        ASSERT_EQ(d.rc, 0u);
        ResultCode first = 0, second = 0;
        d.Row(&first);
        d.Row(&second);
        EXPECT_TRUE(first == kErrPictureMalformed || second == kErrPictureMalformed)
            << std::hex << first << " " << second;
    }
}

TEST(BmpDecode, FileHeaderClaimsAreChecked) {
    Bmp b;
    b.width = 1;
    b.bits = 24;
    b.pixels = {1, 2, 3, 0};
    Bytes longer = b.File();
    longer[2] = 0xFF; // bfSize beyond the file
    longer[5] = 0x7F;
    Decoder d1(longer, true);
    EXPECT_EQ(d1.rc, kErrPictureMalformed);
    Bytes offset = b.File();
    offset[10] = 0xF0; // pixel data beyond the file
    offset[11] = 0x7F;
    Decoder d2(offset, true);
    EXPECT_EQ(d2.rc, kErrPictureMalformed);
    Bytes icon = b.File();
    icon[0] = 'C';
    icon[1] = 'I';
    Decoder d3(icon, true);
    EXPECT_EQ(d3.rc, kErrPictureUnsupported);
}

TEST(BmpDib, FileHeaderOffsetCountsHeaderMasksAndPalette) {
    struct Case {
        const char* name;
        uint32_t headerSize;
        uint16_t bits;
        uint32_t compression;
        uint32_t clrUsed;
        uint32_t offset;
    } cases[] = {
        {"8-bit, all colours", 40, 8, 0, 0, 1078},
        {"8-bit, 16 colours", 40, 8, 0, 16, 14 + 40 + 64},
        {"4-bit RLE", 40, 4, 2, 0, 14 + 40 + 64},
        {"V5 8-bit", 124, 8, 0, 0, 14 + 124 + 1024},
        {"V4 24-bit", 108, 24, 0, 0, 14 + 108},
        {"bit fields after the header", 40, 16, 3, 0, 14 + 40 + 12},
        {"bit fields in a V5 header", 124, 32, 3, 0, 14 + 124},
        {"24-bit", 40, 24, 0, 0, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bmp b;
        b.headerSize = c.headerSize;
        b.width = 1;
        b.bits = c.bits;
        b.compression = c.compression;
        b.clrUsed = c.clrUsed;
        if (c.compression == 3)
            b.masks = {0xF800, 0x07E0, 0x001F};
        MemoryStream memory(b.Dib());
        auto* bmp = new DBMPGraphicData;
        ASSERT_EQ(bmp->InitHeader(memory.stream, false), 0u);
        uint8_t header[14];
        MakeBmpFileHeader(1000, bmp->DibDataOffset(), header);
        bmp->Release();
        EXPECT_EQ(header[0], 'B');
        EXPECT_EQ(header[1], 'M');
        EXPECT_EQ(uint32_t(header[2] | header[3] << 8 | header[4] << 16), 1014u);
        EXPECT_EQ(uint32_t(header[10] | header[11] << 8 | header[12] << 16), c.offset);
    }
}

// --- The BMP suite through the canvas ------------------------------------------------------------

/// Draws the picture through RenderGraphic into a white bitmap canvas of its own size.
ResultCode Render(const Bytes& bytes, GraphicsType type, testutil::Bitmap& target) {
    MemoryStream memory(bytes);
    DRect dest = {0, 0, target.width, target.height};
    DGraphicParams params(type, memory.stream, &dest, nullptr, nullptr, kRenderScaled, false,
                          false);
    return target.canvas->RenderGraphic(&params);
}

/// Pixels of the canvas that differ from the reference picture.
int CountDifferences(testutil::Bitmap& canvas, const picturetest::Rgba& ref) {
    int differences = 0;
    for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
            const uint8_t* p = &ref.pixels[(size_t(y) * ref.width + x) * 4];
            if (canvas.At(x, y) != picturetest::Rgb(p[0], p[1], p[2]))
                ++differences;
        }
    }
    return differences;
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".bmp")
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BmpSuiteCorpus, GoodFilesDrawLikeTheirReference) {
    // Each good file and the reference picture of what it shows.
    const std::pair<const char*, const char*> files[] = {
        {"pal1", "pal1"},           {"pal1bg", "pal1bg"},
        {"pal1wb", "pal1"},         {"pal4", "pal4"},
        {"pal4gs", "pal4gs"},       {"pal4rle", "pal4"},
        {"pal8-0", "pal8"},         {"pal8", "pal8"},
        {"pal8gs", "pal8gs"},       {"pal8nonsquare", "pal8nonsquare-e"},
        {"pal8os2", "pal8"},        {"pal8rle", "pal8"},
        {"pal8topdown", "pal8"},    {"pal8v4", "pal8"},
        {"pal8v5", "pal8"},         {"pal8w124", "pal8w124"},
        {"pal8w125", "pal8w125"},   {"pal8w126", "pal8w126"},
        {"rgb16-565", "rgb16-565"}, {"rgb16-565pal", "rgb16-565"},
        {"rgb16", "rgb16"},         {"rgb16bfdef", "rgb16"},
        {"rgb24", "rgb24"},         {"rgb24pal", "rgb24"},
        {"rgb32", "rgb24"},         {"rgb32bf", "rgb24"},
        {"rgb32bfdef", "rgb24"},
    };
    testutil::Fonts fonts;
    EXPECT_EQ(ListDir(kSuite + "g").size(), std::size(files)) << "a good file is not listed";
    for (const auto& [file, reference] : files) {
        SCOPED_TRACE(file);
        Bytes bytes = picturetest::ReadFile(kSuite + "g/" + file + ".bmp");
        picturetest::Rgba ref =
            picturetest::DecodeReference(kSuite + "reference/" + reference + ".png");
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(ref.ok);
        testutil::Bitmap target(ref.width, ref.height, fonts.manager);
        ASSERT_EQ(Render(bytes, kGraphicUnknown, target), 0u);
        EXPECT_EQ(CountDifferences(target, ref), 0);

        // The same bitmap handed over without its file header draws the same.
        testutil::Bitmap dib(ref.width, ref.height, fonts.manager);
        ASSERT_EQ(Render(Bytes(bytes.begin() + 14, bytes.end()), kGraphicDIB, dib), 0u);
        EXPECT_EQ(CountDifferences(dib, ref), 0);
    }
}

TEST(BmpSuiteCorpus, BadFilesAreRefused) {
    testutil::Fonts fonts;
    std::vector<std::string> names = ListDir(kSuite + "b");
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        testutil::Bitmap target(32, 32, fonts.manager);
        Bytes bytes = picturetest::ReadFile(kSuite + "b/" + name);
        EXPECT_NE(Render(bytes, kGraphicUnknown, target), 0u);
    }
}

TEST(BmpSuiteCorpus, QuestionableAndExtremeFilesDrawOrAreRefused) {
    testutil::Fonts fonts;
    for (const char* dir : {"q", "x"}) {
        for (const std::string& name : ListDir(kSuite + dir)) {
            SCOPED_TRACE(name);
            testutil::Bitmap target(40, 30, fonts.manager);
            Bytes bytes = picturetest::ReadFile(kSuite + dir + "/" + name);
            ResultCode rc = Render(bytes, kGraphicUnknown, target);
            EXPECT_TRUE(rc == 0 || rc == kErrCanvasPlatform) << std::hex << rc;
            // Decoding straight through the rows also ends, one way or the other.
            MemoryStream memory(bytes);
            auto* bmp = new DBMPGraphicData;
            if (bmp->InitHeader(memory.stream, true) == 0 && bmp->InitColorMapFromFile() == 0) {
                unsigned height = 0;
                EXPECT_EQ(bmp->GetSize(&height, nullptr, nullptr), 0u);
                for (unsigned i = 0; i < height; ++i) {
                    DRGBValue* row = nullptr;
                    EXPECT_EQ(bmp->GetNextRow(&row, nullptr), 0u);
                    std::free(row);
                }
            }
            bmp->Release();
        }
    }
}

} // namespace

} // namespace test_bmp
