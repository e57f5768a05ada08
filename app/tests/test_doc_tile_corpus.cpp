// Tiles of corpus documents (tables, pictures, long text) drawn by the render job into canvases
// the cache recycles -- resized, still holding another place and the drawing state of an earlier
// render -- come out pixel for pixel as a fresh canvas draws the same place.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/wordproc/canvas-cache.h"
#include "app/wordproc/doc-tile-render-operation.h"
#include "app/wordproc/pagewell-file.h"
#include "core/scratch.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/pgw.h"

namespace test_doc_tile_corpus {

namespace fs = std::filesystem;

/// Whether the canvas shows anything but white.
bool HasInk(TileCanvas* canvas) {
    DRect size{};
    int rowBytes = 0;
    // GetPixels32 also sets rowBytes, the length of one row in bytes. Rows are stepped by it
    // rather than by width * 4, so padding at the end of a row does no harm.
    const auto* p = static_cast<const uint8_t*>(canvas->GetPixels32(&rowBytes));
    if (p == nullptr || canvas->GetCanvasSize(&size) != 0)
        return false;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            uint32_t v = 0;
            // With 640 bytes to a row, pixel (3, 2) is read at 2 * 640 + 3 * 4 = 1292.
            std::memcpy(&v, p + size_t(y) * size_t(rowBytes) + size_t(x) * 4, 4);
            // The mask drops the top byte, so 0x00FFFFFF and 0xFFFFFFFF both count as white.
            if ((v & 0xFFFFFF) != 0xFFFFFF)
                return true;
        }
    return false;
}

/// Whether two canvases hold the same pixels.
bool SamePixels(TileCanvas* a, TileCanvas* b, std::string* where) {
    DRect sa{}, sb{};
    // The loop below walks both buffers by sa's size, so unequal sizes must stop here or the
    // smaller buffer would be read past its end. A failed size query is reported in the same
    // words.
    if (a->GetCanvasSize(&sa) != 0 || b->GetCanvasSize(&sb) != 0 || sa.width != sb.width ||
        sa.height != sb.height) {
        *where = "sizes differ";
        return false;
    }
    int ra = 0, rb = 0;
    const auto* pa = static_cast<const uint8_t*>(a->GetPixels32(&ra));
    const auto* pb = static_cast<const uint8_t*>(b->GetPixels32(&rb));
    for (int y = 0; y < sa.height; ++y)
        for (int x = 0; x < sa.width; ++x) {
            uint32_t va = 0, vb = 0;
            std::memcpy(&va, pa + size_t(y) * size_t(ra) + size_t(x) * 4, 4);
            std::memcpy(&vb, pb + size_t(y) * size_t(rb) + size_t(x) * 4, 4);
            if ((va & 0xFFFFFF) != (vb & 0xFFFFFF)) {
                *where = "pixel " + std::to_string(x) + "," + std::to_string(y);
                return false;
            }
        }
    return true;
}

TEST(DocTileCorpus, RecycledCanvasesDrawWhatAFreshCanvasDraws) {
    testsupport::ScopedDir dir;
    ScratchSetRoot((dir / "scratch").c_str());
    for (const char* name : {"poi/document/table-merges.doc", "poi/document/PngPicture.doc",
                             "poi/document/IllustrativeCases.docx"}) {
        SCOPED_TRACE(name);
        const std::string copy = dir / fs::path(name).filename().string();
        fs::copy_file(testsupport::CorpusPath(name), copy, fs::copy_options::overwrite_existing);
        auto file = PagewellFile::initWithFile(copy);
        ASSERT_EQ(file->openFile(nullptr), 0);
        pgw_pagination* pagination = nullptr;
        int32_t height = 0;
        {
            // The file is its own lock for pagination calls. This scope releases it before the
            // tiles are drawn, because a render job takes the same lock.
            std::lock_guard<PagewellFile> hold(*file);
            pgw_pagination_settings settings{};
            settings.table_width = 300;
            settings.view_mask = 1;
            settings.view_height = 400;
            settings.wrap_width = 300;
            settings.margin = 5;
            settings.resolution = 96;
            settings.picture_cache_limit = 100000;
            ASSERT_EQ(pgw_file_initialize_word_wrap_pagination(file->file(), &settings, 5000,
                                                               &pagination),
                      0);
            ResultCode rc = 0;
            // A chunk answers 0 while work remains, so the loop ends on a nonzero code, and the
            // one that means success is kErrPgwPaginationComplete. The cap turns a pagination that
            // never finishes into a failed check (rc still 0) instead of a hang.
            for (int chunks = 0; chunks < 10000 && rc == 0; ++chunks) {
                uint32_t percent = 0;
                rc = pgw_pagination_process_chunk(pagination, &percent);
            }
            ASSERT_EQ(rc, kErrPgwPaginationComplete);
            ASSERT_EQ(pgw_pagination_get_view_height(pagination, kPgwViewMain, &height), 0);
        }
        auto cache = std::make_shared<CanvasCache>();
        const uint64_t layout = NewDocLayoutId();
        // Tile widths that change from tile to tile, so that the canvases the cache recycles
        // (six tiles later) are resized too.
        const int32_t widths[] = {160, 140, 150, 130};
        int tiles = 0, inked = 0;
        // Rows are one tile height apart. The limit is tested once per row of two tiles, so a tall
        // document stops after 8 rows, the last at y = 168.
        for (int32_t y = 0; y < height && tiles < 16; y += 24) {
            for (int column = 0; column < 2; ++column, ++tiles) {
                // Column 0 gets the even tiles, 160 or 150 wide, and column 1 the odd ones, 140 or
                // 130. Tiles therefore never overlap, and the widest in column 1 ends at 160 + 140
                // = 300, the wrap width.
                const int32_t x = column * 160;
                DocTileRenderOperation::Params p;
                p.file = file;
                p.canvasCache = cache;
                p.pagination = pagination;
                p.offset = {double(x), double(y)};
                p.canvasSize = {double(widths[tiles % 4]), 24};
                p.key = DocTileKey(layout, 0, p.offset, p.canvasSize);
                DocTileRenderOperation job(std::move(p));
                ASSERT_TRUE(job.main());
                EXPECT_EQ(job.renderResult(), 0);
                auto canvas = job.takeCanvas();
                ASSERT_NE(canvas, nullptr);

                // The fresh canvas shares the cache's font manager, so a difference in pixels
                // points to the canvas and not to the fonts.
                TileCanvas* fresh = NewTileCanvas(widths[tiles % 4], 24, cache->pFontManager());
                ASSERT_NE(fresh, nullptr);
                {
                    std::lock_guard<PagewellFile> hold(*file);
                    EXPECT_EQ(pgw_pagination_render(pagination, kPgwViewMain, x, y,
                                                    static_cast<ICanvas*>(fresh), widths[tiles % 4],
                                                    24, nullptr),
                              0);
                }
                std::string where;
                EXPECT_TRUE(SamePixels(canvas->pCanvas(), fresh, &where))
                    << "tile at " << x << "," << y << ": " << where;
                // Ink is counted on the fresh canvas, so pixels left over in a recycled one cannot
                // raise the count.
                inked += HasInk(fresh) ? 1 : 0;
                (void)fresh->ReleaseCanvas();
                // Handing the canvas back is what gives later jobs something to recycle. It comes
                // last because the move empties the pointer the comparison needs.
                cache->setCanvas(std::move(canvas), job.key());
            }
        }
        // Enough tiles that the cache recycles, and text or pictures on some of them.
        EXPECT_GT(tiles, 6);
        // Two blank canvases compare equal, so without this check a document that draws nothing
        // would pass.
        EXPECT_GT(inked, 2);
        // Teardown runs backwards: canvases first, then the pagination under the file's lock, then
        // the file it was made from.
        cache.reset();
        {
            std::lock_guard<PagewellFile> hold(*file);
            (void)pgw_release_pagination(&pagination);
        }
        EXPECT_EQ(file->closeFile(), 0);
    }
    ScratchSetRoot(nullptr);
}

} // namespace test_doc_tile_corpus
