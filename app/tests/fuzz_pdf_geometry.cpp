// Drives the PDF viewer's geometry with fuzzed page boxes, own and whole rotations, page counts,
// view sizes, zooms and pixel ratios: every scale, size and resolution that comes out must be
// finite, every tile grid bounded, every tile inside its view, and the thumbnails' lookup must
// agree with their rectangles. Inputs whose first byte is odd also become a small PDF whose
// pages carry the fuzzed boxes and /Rotate values, opened by PDFFile and drawn as thumbnail
// tiles, so hostile boxes reach the renderer the way a damaged file would bring them.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/slides/pdf/pdf-file.h"
#include "app/slides/pdf/pdf-geometry.h"
#include "app/slides/pdf/pdf-tiles.h"
#include "pdf-fixtures.h"

namespace fuzz_pdf_geometry {

using namespace pdf;

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t int32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return static_cast<int32_t>(v);
    }
    // Mostly ordinary sizes, sometimes any bit pattern (NaN, infinities, denormals, negatives).
    double size() {
        uint8_t kind = byte();
        if (kind < 200)
            return (kind + 1) * (1 + byte()) / 4.0;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | byte();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    int rotation() {
        uint8_t kind = byte();
        return kind < 240 ? 90 * (kind % 9) - 360 : int32();
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void Fail(int line) {
    std::fprintf(stderr, "fuzz_pdf_geometry: check at line %d failed\n", line);
    std::abort();
}
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond))                                                                               \
            Fail(__LINE__);                                                                        \
    } while (0)

bool Finite(double v) {
    return std::isfinite(v);
}

void Geometry(Input& in) {
    PageBox box = PageBoxFromDisplayed(in.size(), in.size(), in.rotation());
    CHECK(Finite(box.width) && box.width > 0 && Finite(box.height) && box.height > 0);
    int whole = in.rotation();
    CHECK(RenderRotation(whole, box.ownRotation) >= 0 &&
          RenderRotation(whole, box.ownRotation) < 360);
    SizeF native = NativeSize(box, whole);
    SizeF view{in.size(), in.size()};
    ZoomLimits limits = ZoomLimitsFor(view, native);
    CHECK(Finite(limits.minScale) && limits.minScale > 0 && limits.maxScale >= limits.minScale);
    double zoom = ZoomForState(static_cast<ZoomState>(in.byte() % 3), in.size(), view, native);
    CHECK(Finite(zoom));

    const double ratio = 1 + in.byte() % 3;
    const TileConfig configs[] = {FullPageTileConfig(in.byte() & 1, ratio), ThumbnailTileConfig()};
    for (const TileConfig& config : configs) {
        int level = LevelForZoom(config, in.size());
        CHECK(level >= LowestLevel(config) && level <= HighestLevel(config));
        TileGrid grid = TileGridFor(config, native, level, ratio);
        CHECK(grid.columns >= 0 && grid.columns <= kMaxLevelPixels / 64 + 1);
        CHECK(grid.rows >= 0 && grid.rows <= kMaxLevelPixels / 64 + 1);
        LevelSize size = LevelPixelSize(native, level, ratio);
        RectF area{in.size() - 100, in.size() - 100, in.size(), in.size()};
        TileSpan span = TilesMeeting(config, native, level, ratio, area);
        if (!span.empty()) {
            CHECK(span.firstColumn >= 0 && span.lastColumn < grid.columns);
            CHECK(span.firstRow >= 0 && span.lastRow < grid.rows);
            PixelRect t =
                TilePixelRect(config, native, level, ratio, span.lastColumn, span.lastRow);
            CHECK(!t.empty() && t.x + t.width <= size.width && t.y + t.height <= size.height);
            CHECK(t.width <= config.tilePixels && t.height <= config.tilePixels);
        }
        RenderResolution res = RenderResolutionFor(box, whole, native, level, ratio);
        CHECK(Finite(res.x) && Finite(res.y) && res.x > 0 && res.y > 0);
    }

    // Thumbnails of a fuzzed page list.
    std::vector<SizeF> items(in.byte() % 40);
    for (SizeF& item : items)
        item = {in.size(), in.size()};
    double scale = ThumbnailCommonScale(items, view, 10);
    CHECK(Finite(scale) && scale >= 0 && scale <= 1);
    RectF bounds{0, 0, Finite(view.width) ? view.width : 0, 0};
    ThumbnailLayout layout = ThumbnailItemLayout(items, scale, bounds, 10, 25, 18);
    CHECK(layout.itemRects.size() == items.size());
    double y = in.size() - 50;
    int index = ItemIndexForYPosition(layout.itemRects, y);
    if (index >= 0) {
        const RectF& r = layout.itemRects[static_cast<size_t>(index)];
        CHECK(r.y <= y && y <= r.y + r.height);
    } else {
        CHECK(~index >= 0 && static_cast<size_t>(~index) <= items.size());
    }
    ItemRange range = VisibleItemRange(layout.itemRects, y, y + in.size());
    CHECK(range.last < static_cast<int>(items.size()));
}

void Document(Input& in) {
    std::vector<pdftest::FixturePage> pages(1 + in.byte() % 3);
    for (pdftest::FixturePage& page : pages) {
        page.mediaWidth = in.size();
        page.mediaHeight = in.size();
        if (in.byte() & 1)
            page.cropBox = std::vector<double>{in.size(), in.size(), in.size(), in.size()};
        page.rotate = in.rotation();
        page.label = "X";
    }
    char path[] = "/tmp/fuzz-pdf-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0)
        return;
    ::close(fd);
    pdftest::WriteBytes(path, pdftest::PdfText(pages));
    {
        PDFFile file(path);
        if (file.openWithPassword(std::nullopt) == 0) {
            for (int page = 1; page <= file.pageCount() && page <= 3; ++page) {
                PageBox box = file.pageBox(page);
                CHECK(Finite(box.width) && box.width > 0);
                int whole = in.rotation();
                // A thumbnail of at most 64 points: small renders, whatever the box says.
                SizeF native = NativeSize(box, whole);
                double f = ThumbnailCommonScale({native}, {84, 97}, 10);
                SizeF item{std::floor(native.width * f), std::floor(native.height * f)};
                LevelSize size = LevelPixelSize(item, 0, 1);
                TileRequest request{{page, whole, 0, 0, 0, size.width, size.height},
                                    ThumbnailTileConfig(),
                                    item,
                                    1};
                QImage tile = RenderTile(&file, request);
                CHECK(tile.isNull() == (size.width == 0 || size.height == 0));
            }
        }
    }
    ::unlink(path);
}

} // namespace fuzz_pdf_geometry

// The font library's process-wide set-up happens on the first text drawn and lives to the end;
// done here, before the first input, so that the leak check of each input does not take it for
// a leak.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char path[] = "/tmp/fuzz-pdf-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0)
        return 0;
    ::close(fd);
    pdftest::WriteBytes(path, pdftest::PdfText(pdftest::MixedPages()));
    {
        PDFFile file(path);
        if (file.openWithPassword(std::nullopt) == 0) {
            pdf::TileRequest request{
                {1, 0, 0, 0, 0, 0, 0}, pdf::ThumbnailTileConfig(), {200, 300}, 1};
            (void)pdf::RenderTile(&file, request);
        }
    }
    ::unlink(path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_pdf_geometry::Input in(data, size);
    bool document = in.byte() & 1;
    fuzz_pdf_geometry::Geometry(in);
    if (document)
        fuzz_pdf_geometry::Document(in);
    return 0;
}
