// Pictures of the .docx model read in place from the package: a stored entry through a window
// on the file, a deflated one through a raw-deflate stream; the bytes are the entry's data as
// another ZIP reader (Python's zipfile) gives them, and the picture decoders read them. An entry
// whose data lies outside the file gives a code and no stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "core/ref.h"
#include "core/result.h"
#include "core/stream.h"
#include "core/vfile.h"
#include "docx-package-fixture.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "graphics/picture.h"
#include "testsupport/run.h"
#include "wordproc/layout/pgw-engine.h"

namespace test_xml_word_graphic {

namespace {

using namespace docxfixture;

void PutBE32(std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(char((v >> shift) & 0xFF));
}

void Chunk(std::string* png, const char* type, const std::string& data) {
    PutBE32(png, uint32_t(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png->append(typed);
    PutBE32(png,
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

/// A PNG (ISO/IEC 15948) of `width` by `height` pixels of one RGB colour.
std::string MakePng(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBE32(&header, width);
    PutBE32(&header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    Chunk(&png, "IHDR", header);
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0'); // filter: none
        for (uint32_t x = 0; x < width; ++x) {
            raw.push_back(char(r));
            raw.push_back(char(g));
            raw.push_back(char(b));
        }
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                       reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size())),
              Z_OK);
    packed.resize(size);
    Chunk(&png, "IDAT", packed);
    Chunk(&png, "IEND", "");
    return png;
}

/// A DrawingML picture of 1000 by 500 twips that embeds relationship `id`.
std::string Drawing(const std::string& id) {
    return "<w:r><w:drawing><wp:inline><wp:extent cx=\"635000\" cy=\"317500\"/><a:graphic>"
           "<a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" +
           id +
           "\"/></pic:blipFill><pic:spPr><a:xfrm><a:ext cx=\"635000\" cy=\"317500\"/></a:xfrm>"
           "</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

std::string ReadAll(IZuvStream* stream) {
    std::string out;
    char buffer[4096];
    for (;;) {
        unsigned got = 0;
        EXPECT_EQ(stream->Read(sizeof buffer, buffer, &got), kResultOk);
        if (got == 0)
            break;
        out.append(buffer, got);
    }
    return out;
}

struct Picture {
    const char* entry;
    bool stored;
    std::string bytes;
};

class XmlWordGraphic : public DocxPackageTest {
protected:
    /// Pictures at CPs 0 (stored), 1 (deflated), 2 (a relationship to a missing entry) and 3
    /// (the stored entry named in other capitals).
    void OpenPictures() {
        pictures = {{"word/media/image1.png", true, MakePng(3, 2, 255, 0, 0)},
                    {"word/media/image2.png", false, MakePng(4, 5, 0, 0, 255)}};
        Parts parts;
        parts.body = P(Drawing("rId20") + Drawing("rId21") + Drawing("rId22") + Drawing("rId23"));
        parts.relationships =
            Rel("rId20", "image", "media/image1.png") + Rel("rId21", "image", "media/image2.png") +
            Rel("rId22", "image", "media/missing.png") + Rel("rId23", "image", "media/IMAGE1.png");
        for (const Picture& p : pictures)
            parts.entries.push_back({p.entry, p.bytes, p.stored});
        ASSERT_EQ(Open(parts), kResultOk);
        ASSERT_EQ(Text(kDomainMain), u"\x01\x01\x01\x01\r");
    }
    std::vector<Picture> pictures;
};

TEST_F(XmlWordGraphic, StoredAndDeflatedEntriesGiveTheirBytes) {
    OpenPictures();
    Ref<DFontManagerQuartz> fonts = Ref<DFontManagerQuartz>::Adopt(new DFontManagerQuartz);
    ASSERT_EQ(fonts->Init(), 0u);
    const struct {
        uint32_t width, height;
        uint32_t pixel; // 0xRRGGBB
    } expected[] = {{3, 2, 0xFF0000}, {4, 5, 0x0000FF}};
    for (unsigned i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].entry);
        GraphicType graphic{};
        ASSERT_EQ(model.GetGraphic(kDomainMain, i, false, &graphic), kResultOk);
        ASSERT_NE(graphic.dataStream, nullptr);
        EXPECT_EQ(graphic.graphicKind, 8u);
        EXPECT_EQ(graphic.width, 1000);
        EXPECT_EQ(graphic.height, 500);
        EXPECT_EQ(ReadAll(graphic.dataStream), pictures[i].bytes);

        // The decoders read the stream as it is handed out, from its start.
        ASSERT_EQ(graphic.dataStream->Seek(0, IZuvStream::kFromStart), kResultOk);
        EXPECT_EQ(DetectGraphicType(graphic.dataStream), kGraphicPNG);
        ASSERT_EQ(graphic.dataStream->Seek(0, IZuvStream::kFromStart), kResultOk);
        auto* canvas = new DCanvasQuartzBitmap;
        DRect rect{0, 0, int(expected[i].width), int(expected[i].height)};
        ASSERT_EQ(canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, fonts.get()), 0u);
        unsigned w = 0, h = 0;
        ASSERT_EQ(canvas->GetGraphicInfo(kGraphicPNG, graphic.dataStream, &w, &h, nullptr), 0u);
        EXPECT_EQ(w, expected[i].width);
        EXPECT_EQ(h, expected[i].height);
        ASSERT_EQ(graphic.dataStream->Seek(0, IZuvStream::kFromStart), kResultOk);
        DGraphicParams params(kGraphicUnknown, graphic.dataStream, &rect, nullptr, nullptr,
                              kRenderScaled, false, false);
        ASSERT_EQ(canvas->RenderGraphic(&params), 0u);
        int rowBytes = 0;
        const auto* pixels = static_cast<const uint32_t*>(canvas->GetPixels32(&rowBytes));
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels[rowBytes / 4 + 1] & 0xFFFFFF, expected[i].pixel);
        (void)canvas->ReleaseCanvas();
        (void)graphic.dataStream->ReleaseStream();
    }
}

TEST_F(XmlWordGraphic, MissingEntriesAndNamesInOtherCapitals) {
    OpenPictures();
    GraphicType graphic{};
    ASSERT_EQ(model.GetGraphic(kDomainMain, 2, false, &graphic), kResultOk);
    EXPECT_EQ(graphic.dataStream, nullptr);
    EXPECT_EQ(graphic.width, 1000);
    // Part names compare without regard to ASCII case.
    ASSERT_EQ(model.GetGraphic(kDomainMain, 3, false, &graphic), kResultOk);
    ASSERT_NE(graphic.dataStream, nullptr);
    EXPECT_EQ(ReadAll(graphic.dataStream), pictures[0].bytes);
    (void)graphic.dataStream->ReleaseStream();
    // A paragraph mark is no picture.
    ASSERT_EQ(model.GetGraphic(kDomainMain, 4, false, &graphic), kResultOk);
    EXPECT_EQ(graphic.dataStream, nullptr);
}

TEST_F(XmlWordGraphic, EntryDataOutsideThePackageIsRefused) {
    OpenPictures();
    // Damage the directory after the open: the stored picture now claims more bytes than the
    // file holds. No stream may be laid over them.
    std::string zip;
    {
        VFile file;
        ASSERT_EQ(file.Init(PackagePath().c_str()), kResultOk);
        ASSERT_EQ(file.Open(VFile::kRead), kResultOk);
        unsigned size = 0;
        ASSERT_EQ(file.GetFileSize(&size), kResultOk);
        zip.resize(size);
        unsigned got = 0;
        ASSERT_EQ(file.Read(size, zip.data(), &got), kResultOk);
        ASSERT_EQ(file.Close(), kResultOk);
    }
    const std::string name = "word/media/image1.png";
    size_t central = zip.find("PK\x01\x02");
    while (central != std::string::npos && zip.compare(central + 46, name.size(), name) != 0)
        central = zip.find("PK\x01\x02", central + 4);
    ASSERT_NE(central, std::string::npos);
    const uint32_t huge = 0x7FFFFFF0;
    for (unsigned field : {20u, 24u}) // compressed and uncompressed size
        std::memcpy(&zip[central + field], &huge, 4);
    {
        VFile file;
        ASSERT_EQ(file.Init(PackagePath().c_str()), kResultOk);
        ASSERT_EQ(file.Open(VFile::kReadWrite), kResultOk);
        unsigned written = 0;
        ASSERT_EQ(file.Write(unsigned(zip.size()), zip.data(), &written), kResultOk);
        ASSERT_EQ(file.Close(), kResultOk);
    }
    GraphicType graphic{};
    EXPECT_NE(model.GetGraphic(kDomainMain, 0, false, &graphic), kResultOk);
    EXPECT_EQ(graphic.dataStream, nullptr);
    // The undamaged picture still reads.
    ASSERT_EQ(model.GetGraphic(kDomainMain, 1, false, &graphic), kResultOk);
    ASSERT_NE(graphic.dataStream, nullptr);
    EXPECT_EQ(ReadAll(graphic.dataStream), pictures[1].bytes);
    (void)graphic.dataStream->ReleaseStream();
}

class XmlWordGraphicPeer : public XmlWordGraphic {};

/// Python's zipfile reads the same bytes from the package as the model's streams give.
TEST_F(XmlWordGraphicPeer, BytesAsZipfileReadsThem) {
    OpenPictures();
    const char* script = "import sys, zipfile\n"
                         "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))";
    for (unsigned i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].entry);
        const auto peer =
            testsupport::Run({"/usr/bin/python3", "-c", script, PackagePath(), pictures[i].entry});
        ASSERT_EQ(peer.status, 0) << peer.err;
        GraphicType graphic{};
        ASSERT_EQ(model.GetGraphic(kDomainMain, i, false, &graphic), kResultOk);
        ASSERT_NE(graphic.dataStream, nullptr);
        EXPECT_EQ(ReadAll(graphic.dataStream), peer.out);
        (void)graphic.dataStream->ReleaseStream();
    }
}

} // namespace

} // namespace test_xml_word_graphic
