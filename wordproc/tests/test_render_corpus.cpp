// Corpus documents drawn through the module interface: an area drawn as 256 x 256 tiles at their
// offsets equals, pixel for pixel, the same area drawn at once (lines, table borders and
// pictures cut at tile edges), the strips of a whole view show ink where its lines hold
// text, and two documents opened, laid out and drawn on two threads at once give the pixels
// each gives alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pixel-render.h"
#include "testsupport/corpus.h"
#include "wordproc/layout/line-manager.h"
#include "wordproc/layout/pagination.h"

namespace test_render_corpus {

namespace {

using pixelrender::Document;
using pixelrender::Picture;

// Pictures, tables (merged and nested cells), lists, page breaks and plain text.
const char* const kTiledDocs[] = {
    "poi/document/PngPicture.doc",    "poi/document/two_images.doc",
    "poi/document/simple-table2.doc", "poi/document/table-merges.doc",
    "poi/document/innertable.doc",    "poi/document/page-break.doc",
    "poi/document/simple-list.doc",   "poi/document/MarkAuthorsTable.doc",
};

/// Where the tile (tx, ty) of size w x h differs from the same part of `large`, or "".
std::string CompareTile(const Picture& large, const Picture& tile, int tx, int ty) {
    for (int y = 0; y < tile.height; ++y)
        for (int x = 0; x < tile.width; ++x)
            if (tile.At(x, y) != large.At(tx + x, ty + y))
                return "first difference at (" + std::to_string(tx + x) + ", " +
                       std::to_string(ty + y) + ")";
    return "";
}

TEST(RenderTilingCorpus, TilesPutTogetherAreTheLargeRender) {
    constexpr int kTile = 256, kTiles = 3;
    for (const char* name : kTiledDocs) {
        SCOPED_TRACE(name);
        Document doc;
        ASSERT_EQ(doc.Open(testsupport::CorpusPath(name), 700), 0u);
        ASSERT_EQ(doc.LayOutAll(), 0u);
        // An area that starts inside the view, so tiles cut lines, rows and pictures.
        for (const auto& [x0, y0] : {std::pair<int, int>{0, 0}, {37, 101}}) {
            const Picture large = doc.Render(x0, y0, kTile * kTiles, kTile * kTiles);
            ASSERT_EQ(large.width, kTile * kTiles);
            for (int j = 0; j < kTiles; ++j)
                for (int i = 0; i < kTiles; ++i) {
                    const Picture tile = doc.Render(x0 + i * kTile, y0 + j * kTile, kTile, kTile);
                    EXPECT_EQ(CompareTile(large, tile, i * kTile, j * kTile), "")
                        << "tile " << i << "," << j << " of the area at " << x0 << "," << y0;
                }
        }
    }
}

TEST(RenderStripsCorpus, LinesWithTextShowInk) {
    // Each stored line of the main view that holds a visible character has dark pixels in its
    // band of the strip that covers it.
    for (const char* name : {"poi/document/simple.doc", "poi/document/page-break.doc",
                             "poi/document/simple-list.doc", "poi/document/Bug47742.doc"}) {
        SCOPED_TRACE(name);
        Document doc;
        ASSERT_EQ(doc.Open(testsupport::CorpusPath(name)), 0u);
        ASSERT_EQ(doc.LayOutAll(), 0u);
        const int32_t height = doc.Height();
        ASSERT_GT(height, 0);
        const Picture all = doc.Render(0, 0, 1024, std::min(height, 4000));
        DLineManager* lines = doc.pagination->pagination->GetLineManager(pgw_view_mode(0));
        int32_t top = 0;
        int checked = 0;
        for (uint32_t i = 0; i < lines->GetNumLines() && top < all.height; ++i) {
            DLineInfo line{};
            ASSERT_EQ(lines->GetLineInfoByIdx(i, &line), 0u);
            // Lines outside tables only: the line store runs down the view for them.
            DViewBlockListManager* blocks =
                doc.pagination->pagination->GetViewBlockListManager(pgw_view_mode(0));
            uint32_t index = 0;
            ViewBlockType type = kViewBlockParagraph;
            if (blocks->GetIndexForCharOffset(0, line.start, &index, false) != 0 ||
                blocks->GetBlockInfoForIndex(0, index, nullptr, nullptr, nullptr, nullptr, &type) !=
                    0 ||
                type != kViewBlockParagraph)
                break;
            if (line.end - line.start > 2 && line.height > 4) {
                EXPECT_GT(pixelrender::InkIn(all, 0, top, all.width, top + line.height), 0)
                    << "line " << i << " at y " << top;
                ++checked;
            }
            top += line.height;
        }
        EXPECT_GT(checked, 0);
    }
}

TEST(RenderThreadsCorpus, TwoDocumentsOnTwoThreadsDrawAsAlone) {
    const std::string a = testsupport::CorpusPath("poi/document/table-merges.doc");
    const std::string b = testsupport::CorpusPath("poi/document/PngPicture.doc");
    auto draw = [](const std::string& path, Picture* out, ResultCode* rc) {
        Document doc;
        *rc = doc.Open(path);
        if (*rc == kResultOk)
            *rc = doc.LayOutAll();
        if (*rc == kResultOk)
            *out = doc.Render(0, 0, 600, 400);
    };
    Picture aloneA, aloneB;
    ResultCode ra = 0, rb = 0;
    draw(a, &aloneA, &ra);
    draw(b, &aloneB, &rb);
    ASSERT_EQ(ra, 0u);
    ASSERT_EQ(rb, 0u);
    for (int round = 0; round < 3; ++round) {
        Picture pa, pb;
        std::thread ta(draw, a, &pa, &ra);
        std::thread tb(draw, b, &pb, &rb);
        ta.join();
        tb.join();
        ASSERT_EQ(ra, 0u);
        ASSERT_EQ(rb, 0u);
        EXPECT_TRUE(pa == aloneA) << "round " << round;
        EXPECT_TRUE(pb == aloneB) << "round " << round;
    }
}

} // namespace

} // namespace test_render_corpus
