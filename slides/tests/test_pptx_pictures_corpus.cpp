// The pictures of a few corpus packages as the package model streams them straight from the
// package file (stored entries as they are, deflated ones inflated), against python3's zipfile
// reading of the same entries: one python run for every picture of every deck.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/vfile.h"
#include "pptx_test_fakes.h"
#include "slides/binary/shape-render-data.h"
#include "slides/binary/slide-interface.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-tables.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_pictures_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;

/// Reads the drawing properties of every shape of `slide` and of its layout and master, as
/// drawing does: the pictures they name enter the model's picture table.
void ReadPictures(bos::DXmlPowerPointSlide* slide) {
    for (bos::DXmlPowerPointSlide* s = slide; s; s = s->GetParent()) {
        bos::DXmlSlidePart* part = s->GetPart();
        for (uint32_t i = 0; part && i < part->GetShapeCount(); ++i) {
            bos::ShapeRenderData data{};
            bos::InitializePropSet(data.props);
            EXPECT_EQ(part->GetShapeProperties(part->GetShape(i), &data), kResultOk);
        }
    }
}

/// "size crc" of a stream's bytes, read to its end.
std::string Digest(IZuvStream* stream) {
    uLong crc = crc32(0, nullptr, 0);
    uint64_t size = 0;
    unsigned char buffer[16384];
    for (;;) {
        unsigned got = 0;
        if (stream->Read(sizeof buffer, buffer, &got) != kResultOk || got == 0)
            break;
        crc = crc32(crc, buffer, got);
        size += got;
    }
    return std::to_string(size) + " " + std::to_string(crc);
}

TEST(PptxPicturesCorpusPeer, StreamedBytesAreTheEntrysBytes) {
    const std::vector<std::string> decks = {"ececapstonespring2012.pptx", "45541_Header.pptx",
                                            "alterman_security.pptx", "2411-Performance_Up.pptx",
                                            "60810.pptx"};
    // deck, part path -> "size crc" as the model streams it.
    std::map<std::pair<std::string, std::string>, std::string> ours;
    std::string request;
    unsigned total = 0;
    for (const std::string& name : decks) {
        const std::string path = testsupport::CorpusDir() + "/poi/slideshow/" + name;
        SCOPED_TRACE(path);
        testsupport::ScopedDir scratch;
        pptx_test_support::FakePlatform platform(scratch.str());
        auto* model = new bos::DXmlPowerPointFile();
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), kResultOk);
        ASSERT_EQ(model->OpenFile(&file, &platform, nullptr, nullptr), kResultOk);
        // Reading the slides' shapes (with their layouts' and masters') fills the picture
        // table.
        uint16_t count = 0;
        EXPECT_EQ(model->GetSlideCount(&count, false), kResultOk);
        for (uint16_t i = 0; i < count; ++i) {
            uint32_t id = 0;
            bos::DXmlPowerPointSlide* slide = nullptr;
            ASSERT_EQ(model->GetSlideID(i, &id, false), kResultOk);
            ASSERT_EQ(model->GetXmlSlide(id, &slide), kResultOk);
            ReadPictures(slide);
            slide->Release();
        }
        const bos::DXmlPicTable* table = model->GetPicTable();
        // Picture numbers are the table's index.
        unsigned streamed = 0;
        for (unsigned index = 0; index < table->GetCount(); ++index) {
            const char* part = nullptr;
            ASSERT_EQ(table->GetPic(index, &part), kResultOk);
            IZuvStream* stream = nullptr;
            uint16_t kind = 0;
            ASSERT_EQ(model->GetPictureInfo(index, &kind, &stream), kResultOk) << part;
            if (!stream)
                continue; // named by a relationship, absent from the package
            ours[{path, part}] = Digest(stream);
            stream->ReleaseStream();
            request += path + "\t" + part + "\n";
            ++streamed;
        }
        total += streamed;
        IZuvStream* stream = nullptr;
        EXPECT_EQ(model->GetPictureInfo(table->GetCount(), nullptr, &stream),
                  bos::kErrPptxFontIndex);
        EXPECT_EQ(model->CloseFile(), kResultOk);
        model->Release();
    }

    testsupport::ScopedDir dir;
    const std::string list = dir.str() + "/pictures.txt";
    if (FILE* f = std::fopen(list.c_str(), "w")) {
        std::fputs(request.c_str(), f);
        std::fclose(f);
    }
    const char* script =
        "import sys, zipfile, zlib\n"
        "for line in open(sys.argv[1]):\n"
        "    deck, part = line.rstrip('\\n').split('\\t')\n"
        "    data = zipfile.ZipFile(deck).read(part)\n"
        "    print('%s\\t%s\\t%d %d' % (deck, part, len(data), zlib.crc32(data)))\n";
    const testsupport::RunResult python =
        testsupport::Run({"/usr/bin/python3", "-c", script, list}, 60);
    ASSERT_EQ(python.status, 0) << python.err;
    std::istringstream in(python.out);
    size_t compared = 0;
    for (std::string line; std::getline(in, line);) {
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        ASSERT_NE(b, std::string::npos) << line;
        const auto key = std::make_pair(line.substr(0, a), line.substr(a + 1, b - a - 1));
        EXPECT_EQ(ours[key], line.substr(b + 1)) << key.first << " " << key.second;
        ++compared;
    }
    EXPECT_EQ(compared, ours.size());
    EXPECT_GT(total, 10u);
}

} // namespace pptx_pictures_corpus_test
