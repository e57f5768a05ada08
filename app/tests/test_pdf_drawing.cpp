// The PDF viewer's tiles against poppler's own pdftoppm: every page of the mixed fixture at
// whole rotations 0 to 270 and zooms 1/4, 1, 2 and 8 must match pdftoppm's picture of a copy that
// qpdf turned by the same amount beyond the page's own rotation. One pdftoppm run per rotation
// and zoom covers all pages (its -cropbox: the viewer shows the crop box); one ImageMagick
// compare covers all pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/slides/pdf/pdf-file.h"
#include "app/slides/pdf/pdf-tiles.h"
#include "pdf-fixtures.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace pdf_drawing_test {

using namespace pdf;

// Pixels whose channels differ by more than this count as different; anti-aliased edges of the
// same drawing differ by a few levels at most.
constexpr int kChannelTolerance = 24;

// `skipRight` and `skipBottom` leave out the last column and row: where a page ends inside a
// pixel, pdftoppm blends what lies under that half pixel while poppler's Qt interface leaves it
// white, so the two differ there by design.
int DifferentPixels(const QImage& a, const QImage& b, bool skipRight = false,
                    bool skipBottom = false) {
    int n = 0;
    for (int y = 0; y < a.height() - (skipBottom ? 1 : 0); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width() - (skipRight ? 1 : 0); ++x) {
            if (std::abs(qRed(p[x]) - qRed(q[x])) > kChannelTolerance ||
                std::abs(qGreen(p[x]) - qGreen(q[x])) > kChannelTolerance ||
                std::abs(qBlue(p[x]) - qBlue(q[x])) > kChannelTolerance)
                ++n;
        }
    }
    return n;
}

// The whole view at `level` put together from its tiles, as the page view paints it.
QImage AssembleTiles(PDFFile& file, int page, int rotation, SizeF bounds, int level,
                     TileSpan span) {
    const TileConfig config = FullPageTileConfig(true, 1);
    PixelRect first = TilePixelRect(config, bounds, level, 1, span.firstColumn, span.firstRow);
    PixelRect last = TilePixelRect(config, bounds, level, 1, span.lastColumn, span.lastRow);
    QImage out(last.x + last.width - first.x, last.y + last.height - first.y, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter painter(&out);
    LevelSize size = LevelPixelSize(bounds, level, 1);
    for (int32_t r = span.firstRow; r <= span.lastRow; ++r)
        for (int32_t c = span.firstColumn; c <= span.lastColumn; ++c) {
            TileRequest request{
                {page, rotation, level, c, r, size.width, size.height}, config, bounds, 1};
            PixelRect at = TilePixelRect(config, bounds, level, 1, c, r);
            painter.drawImage(at.x - first.x, at.y - first.y, RenderTile(&file, request));
        }
    return out;
}

TEST(PdfDrawingPeer, TilesEqualPdftoppmAtEveryRotationAndZoom) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    const std::string mixed = dir / "mixed.pdf";
    std::string error;
    const std::vector<pdftest::FixturePage> pages = pdftest::MixedPages();
    ASSERT_TRUE(pdftest::WriteFixture(mixed, pages, &error)) << error;
    PDFFile file(mixed);
    ASSERT_EQ(file.openWithPassword(std::nullopt), 0);
    ASSERT_EQ(file.pageCount(), static_cast<int>(pages.size()));

    const TileConfig config = FullPageTileConfig(true, 1);
    std::vector<QImage> ours, theirs;
    // One copy holding the fixture four times, its k-th set of pages showing 90 x k degrees in
    // all: each page turned by what its own rotation lacks. One pdftoppm run per zoom then
    // draws every page at every rotation.
    const int count = file.pageCount();
    const int rotations[] = {0, 90, 180, 270};
    const std::string turned = dir / "turned.pdf";
    {
        std::vector<std::string> argv{"qpdf", "--empty", "--pages"};
        for (size_t r = 0; r < 4; ++r)
            argv.push_back(mixed);
        argv.insert(argv.end(), {"--", turned});
        for (size_t r = 0; r < 4; ++r)
            for (int page = 1; page <= count; ++page) {
                int turn = (rotations[r] - pages[size_t(page - 1)].rotate + 360) % 360;
                if (turn != 0)
                    argv.push_back("--rotate=+" + std::to_string(turn) + ":" +
                                   std::to_string(int(r) * count + page));
            }
        testsupport::RunResult run = testsupport::Run(argv, 120);
        ASSERT_EQ(run.status, 0) << run.err << run.out;
    }
    for (double zoom : {0.25, 1.0, 2.0, 8.0}) {
        const int level = LevelForZoom(config, zoom);
        const int dpi = static_cast<int>(72 * LevelPixelsPerPoint(level, 1));
        const std::string prefix = dir / ("ref-" + std::to_string(dpi));
        std::vector<std::string> argv{"pdftoppm", "-cropbox", "-r", std::to_string(dpi)};
        // At zoom 2 the first tile of each page, at zoom 8 the one in the second column and
        // row; smaller zooms whole pages.
        const bool oneTile = zoom >= 2.0;
        const int32_t tile = zoom == 8.0 ? 1 : 0;
        if (oneTile) {
            const std::string origin = std::to_string(512 * tile);
            argv.insert(argv.end(), {"-x", origin, "-y", origin, "-W", "512", "-H", "512"});
        }
        argv.insert(argv.end(), {turned, prefix});
        testsupport::RunResult run = testsupport::Run(argv, 120);
        ASSERT_EQ(run.status, 0) << run.err;
        for (size_t r = 0; r < 4; ++r) {
            const int rotation = rotations[r];
            for (int page = 1; page <= count; ++page) {
                SCOPED_TRACE(testing::Message()
                             << "page " << page << " rotation " << rotation << " zoom " << zoom);
                // pdftoppm pads page numbers to the width of the last one.
                std::string number = std::to_string(int(r) * count + page);
                number.insert(0, std::to_string(4 * count).size() - number.size(), '0');
                QImage reference(QString::fromStdString(prefix + "-" + number + ".ppm"));
                ASSERT_FALSE(reference.isNull());
                SizeF bounds = NativeSize(file.pageBox(page), rotation);
                TileGrid grid = TileGridFor(config, bounds, level, 1);
                TileSpan span = oneTile ? TileSpan{tile, tile, tile, tile}
                                        : TileSpan{0, grid.columns - 1, 0, grid.rows - 1};
                QImage mine = AssembleTiles(file, page, rotation, bounds, level, span);
                ASSERT_EQ(mine.size(), reference.size());
                reference = reference.convertToFormat(QImage::Format_RGB32);
                const double k = LevelPixelsPerPoint(level, 1);
                const bool partial = !oneTile;
                int differ = DifferentPixels(
                    mine, reference, partial && std::floor(bounds.width * k) != bounds.width * k,
                    partial && std::floor(bounds.height * k) != bounds.height * k);
                EXPECT_LE(differ, mine.width() * mine.height() / 200) << differ << " pixels";
                if (const char* keep = std::getenv("OSTX_PDF_DRAWING_KEEP")) {
                    std::string stem = std::string(keep) + "/" + std::to_string(page) + "-" +
                                       std::to_string(rotation) + "-" + std::to_string(dpi);
                    mine.save(QString::fromStdString(stem + "-ours.png"));
                    reference.save(QString::fromStdString(stem + "-pdftoppm.png"));
                }
                if (!oneTile) { // the whole pages also go through ImageMagick (below)
                    ours.push_back(mine);
                    theirs.push_back(reference);
                }
            }
        }
    }

    // The whole pages (zooms 1/4 and 1) again through ImageMagick's compare, in one run; the
    // 512-pixel tiles of zooms 2 and 8 would make that run cost seconds more for no new fault.
    // Rows of pictures at most 4096 pixels wide (ImageMagick's policy caps a side at 16K).
    std::vector<QPoint> at;
    int width = 0, height = 0, x = 0, y = 0, rowHeight = 0;
    for (const QImage& image : ours) {
        if (x > 0 && x + image.width() > 4096) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        at.push_back(QPoint(x, y));
        x += image.width();
        rowHeight = std::max(rowHeight, image.height());
        width = std::max(width, x);
    }
    height = y + rowHeight;
    QImage left(width, height, QImage::Format_RGB32), right(width, height, QImage::Format_RGB32);
    left.fill(Qt::white);
    right.fill(Qt::white);
    {
        QPainter a(&left), b(&right);
        for (size_t i = 0; i < ours.size(); ++i) {
            a.drawImage(at[i], ours[i]);
            b.drawImage(at[i], theirs[i]);
        }
    }
    ASSERT_TRUE(left.save(QString::fromStdString(dir / "ours.ppm")));
    ASSERT_TRUE(right.save(QString::fromStdString(dir / "theirs.ppm")));
    testsupport::RunResult compare = testsupport::Run(
        {"compare", "-metric", "AE", "-fuzz", "10%", dir / "ours.ppm", dir / "theirs.ppm", "null:"},
        120);
    ASSERT_TRUE(compare.status == 0 || compare.status == 1) << compare.status << compare.err;
    double differing = std::atof(compare.err.c_str());
    EXPECT_LE(differing, static_cast<double>(width) * height / 500) << compare.err;
}

// Real documents: LibreOffice's PDF export of a few corpus decks and documents (one soffice
// run), their first pages drawn in tiles at zoom 1 against pdftoppm (one run per file).
TEST(PdfDrawingCorpusPeer, LibreOfficeExportsDrawLikePdftoppm) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    const std::string corpus = testsupport::CorpusPath("poi/");
    const std::vector<std::string> sources{corpus + "slideshow/themes.pptx",
                                           corpus + "slideshow/incorrect_slide_order.ppt",
                                           corpus + "document/SampleDoc.docx"};
    for (const std::string& source : sources)
        ASSERT_TRUE(std::filesystem::exists(source)) << source;
    testsupport::RunResult convert =
        testsupport::SofficeConvert(dir.str(), "pdf", dir.str(), sources);
    ASSERT_EQ(convert.status, 0) << convert.err;
    const TileConfig config = FullPageTileConfig(true, 1);
    for (const std::string& source : sources) {
        const std::string stem = std::filesystem::path(source).stem().string();
        const std::string pdfPath = dir / (stem + ".pdf");
        SCOPED_TRACE(pdfPath);
        PDFFile file(pdfPath);
        ASSERT_EQ(file.openWithPassword(std::nullopt), 0);
        const int pages = std::min(file.pageCount(), 2);
        ASSERT_GT(pages, 0);
        testsupport::RunResult run =
            testsupport::Run({"pdftoppm", "-cropbox", "-r", "72", "-f", "1", "-l",
                              std::to_string(pages), pdfPath, dir / stem},
                             120);
        ASSERT_EQ(run.status, 0) << run.err;
        for (int page = 1; page <= pages; ++page) {
            // pdftoppm pads page numbers to the width of the document's last page number.
            std::string number = std::to_string(page);
            number.insert(0, std::to_string(file.pageCount()).size() - number.size(), '0');
            QImage reference(QString::fromStdString(dir / (stem + "-" + number + ".ppm")));
            ASSERT_FALSE(reference.isNull()) << number;
            SizeF bounds = NativeSize(file.pageBox(page), file.pageBox(page).ownRotation);
            TileGrid grid = TileGridFor(config, bounds, 0, 1);
            QImage mine = AssembleTiles(file, page, file.pageBox(page).ownRotation, bounds, 0,
                                        TileSpan{0, grid.columns - 1, 0, grid.rows - 1});
            ASSERT_EQ(mine.size(), reference.size());
            int differ = DifferentPixels(mine, reference.convertToFormat(QImage::Format_RGB32));
            EXPECT_LE(differ, mine.width() * mine.height() / 200) << "page " << page;
        }
    }
}

} // namespace pdf_drawing_test
