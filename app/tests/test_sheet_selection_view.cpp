// The selection rectangle and the resize handle: the shade frames for each corner the active
// cell can take, a selection's pixels in a tile container (border, shade, the active cell left
// clear, nothing when hidden, above the tiles), a hidden rows' selection kept visible as a line,
// and the handle's arrows and line in both directions.
#include "app/sheet/grid/resize-view.h"
#include "app/sheet/grid/selection-view.h"
#include "app/views/tiled-scroll-view.h"
#include "qt-test-env.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace sheet_selection_view_test {

TEST(SheetSelectionView, FramesForEachShape) {
    const QRectF b(0, 0, 300, 100); // three columns of 100, five rows of 20
    const struct {
        const char* name;
        QRectF bounds;
        QRectF active;
        QRectF shade100;
        QRectF shade101;
    } cases[] = {
        {"single cell", QRectF(0, 0, 100, 20), QRectF(0, 0, 100, 20), {}, {}},
        {"one row, active at its right end",
         QRectF(0, 0, 300, 20),
         QRectF(200, 0, 100, 20),
         QRectF(0, 0, 200, 20),
         {}},
        {"one row, active at its left end",
         QRectF(0, 0, 300, 20),
         QRectF(0, 0, 100, 20),
         QRectF(100, 0, 200, 20),
         {}},
        {"block, active bottom-right", b, QRectF(200, 80, 100, 20), QRectF(0, 80, 200, 20),
         QRectF(0, 0, 300, 80)},
        {"block, active top-left", b, QRectF(0, 0, 100, 20), QRectF(100, 0, 200, 20),
         QRectF(0, 20, 300, 80)},
        {"block, active bottom-left", b, QRectF(0, 80, 100, 20), QRectF(100, 80, 200, 20),
         QRectF(0, 0, 300, 80)},
        {"one column, active at the top", QRectF(0, 0, 100, 100), QRectF(0, 0, 100, 20),
         QRectF(100, 0, 0, 20), QRectF(0, 20, 100, 80)},
    };
    for (const auto& c : cases) {
        const auto [s100, s101] = SelectionShadeFrames(c.bounds, c.active);
        EXPECT_EQ(s100, c.shade100) << c.name;
        EXPECT_EQ(s101, c.shade101) << c.name;
        // Shades never cover the active cell and together with it fill the range.
        EXPECT_FALSE(s100.intersects(c.active)) << c.name;
        EXPECT_FALSE(s101.intersects(c.active)) << c.name;
        const double area = s100.width() * s100.height() + s101.width() * s101.height() +
                            c.active.width() * c.active.height();
        EXPECT_DOUBLE_EQ(area, c.bounds.width() * c.bounds.height()) << c.name;
    }
}

TEST(SheetSelectionView, HiddenRowsStayVisibleAsALine) {
    const struct {
        QRectF rect;
        QRectF shown;
    } cases[] = {
        {QRectF(10, 40, 300, 0), QRectF(10, 40, 300, 2)}, // hidden rows
        {QRectF(10, 40, 0, 80), QRectF(10, 40, 2, 80)},   // hidden columns
        {QRectF(10, 40, 1.5, 1), QRectF(10, 40, 2, 2)},
        {QRectF(10, 40, 64, 20), QRectF(10, 40, 64, 20)}, // a visible cell as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(SelectionVisibleFrame(c.rect, SelectionView::kBorderWidth), c.shown)
            << c.rect.width() << "x" << c.rect.height();
}

/// A tile of one colour.
struct Plain : grid::Tile {
    QColor colour;
    void paint(QPainter& p, const QRectF&) override { p.fillRect(frame(), colour); }
};

QImage Grab(grid::TileContainer& container) {
    container.resize(400, 300);
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    container.render(&image);
    return image;
}

// In a tile container: a 2-point blue border inside the frame, the translucent shade over the
// range but not over the active cell, the tiles under it; hidden, it draws nothing; a tile
// added later goes behind it.
TEST(SheetSelectionView, PaintsAboveTheTilesInContentCoordinates) {
    app_test::EnsureQtApp();
    grid::TileContainer container;
    container.setPlacement(QPointF(50, 20), 1.0); // scrolled: content (50, 20) at the corner
    auto selection = std::make_shared<SelectionView>(QRectF(100, 60, 200, 60));
    selection->setActiveCell(QRectF(100, 40, 100, 20)); // bottom-right cell of a 2 x 3 block
    container.addTileAtBack(selection);
    auto tile = std::make_shared<Plain>();
    tile->colour = QColor(255, 255, 0);
    tile->setFrame(QRectF(0, 0, 384, 384));
    container.addTileAtBack(tile); // as the scroll view adds every new tile

    const QImage image = Grab(container);
    const auto at = [&](double cx, double cy) {
        return image.pixelColor(int(cx - 50), int(cy - 20));
    };
    EXPECT_EQ(at(100, 90), QColor(Qt::blue)); // left border
    EXPECT_EQ(at(101, 90), QColor(Qt::blue));
    EXPECT_EQ(at(299, 61), QColor(Qt::blue));     // top-right corner
    EXPECT_EQ(at(250, 110), QColor(255, 255, 0)); // the active cell: the tile shows through
    const QColor shaded = at(150, 110);           // left of the active cell
    EXPECT_NE(shaded, QColor(255, 255, 0));
    EXPECT_LT(shaded.red(), 230);
    EXPECT_GT(shaded.blue(), 0);
    EXPECT_EQ(at(200, 80), shaded);             // the row above, full width
    EXPECT_EQ(at(90, 90), QColor(255, 255, 0)); // outside

    selection->setHidden(true);
    const QImage hidden = Grab(container);
    EXPECT_EQ(hidden.pixelColor(int(100 - 50), int(90 - 20)), QColor(255, 255, 0));
    EXPECT_EQ(hidden.pixelColor(int(150 - 50), int(110 - 20)), QColor(255, 255, 0));

    // A red one as a formula's cell reference draws red.
    selection->setHidden(false);
    selection->setBorderColor(Qt::red);
    selection->setFrame(QRectF(60, 30, 64, 20));
    selection->setActiveCell(QRectF(0, 0, 64, 20));
    EXPECT_TRUE(selection->shadeFrame(SelectionView::kShadeTag1).isEmpty());
    EXPECT_TRUE(selection->shadeFrame(SelectionView::kShadeTag2).isEmpty());
    const QImage red = Grab(container);
    EXPECT_EQ(red.pixelColor(60 - 50, 40 - 20), QColor(Qt::red));
    EXPECT_EQ(red.pixelColor(90 - 50, 40 - 20), QColor(255, 255, 0)) << "no shade on one cell";
    EXPECT_EQ(red.pixelColor(150 - 50, 110 - 20), QColor(255, 255, 0)) << "old place repainted";
}

// --- ResizeView
// -----------------------------------------------------------------------------------

TEST(SheetSelectionView, ArrowsTwentyFivePointsFromEachEndOfTheBand) {
    const double t = ResizeView::preferredThickness();
    EXPECT_EQ(t, 120.0);
    const struct {
        QSizeF size;
        bool vertical;
        QPointF dec, inc;
        double rotation;
        QPointF from, to;
    } cases[] = {
        // A column edge: the band is 120 wide, the line upright in its middle.
        {QSizeF(t, 500), false, QPointF(25, 250), QPointF(95, 250), 0, QPointF(60, 0),
         QPointF(60, 500)},
        // A row edge: the band is 120 high, across the view; the arrows turned to point up
        // and down, the line level.
        {QSizeF(800, t), true, QPointF(400, 25), QPointF(400, 95), M_PI / 2, QPointF(0, 60),
         QPointF(800, 60)},
    };
    for (const auto& c : cases) {
        const ResizeHandleGeometry g = ResizeHandleLayout(c.size, c.vertical);
        EXPECT_EQ(g.decArrowCentre, c.dec) << c.vertical;
        EXPECT_EQ(g.incArrowCentre, c.inc) << c.vertical;
        EXPECT_NEAR(g.arrowRotation, c.rotation, 1e-6) << c.vertical;
        EXPECT_EQ(g.lineFrom, c.from) << c.vertical;
        EXPECT_EQ(g.lineTo, c.to) << c.vertical;
    }
    // The arrow shapes: the decrease arrow points left, the increase arrow is its mirror.
    const QPainterPath dec = ResizeView::decArrowPath();
    const QPainterPath inc = ResizeView::incArrowPath();
    EXPECT_EQ(dec.boundingRect(), QRectF(0, 0, 30, 30));
    EXPECT_EQ(inc.boundingRect(), QRectF(0, 0, 30, 30));
    EXPECT_TRUE(dec.contains(QPointF(28, 15)));
    EXPECT_FALSE(dec.contains(QPointF(2, 3)));
    EXPECT_TRUE(inc.contains(QPointF(2, 15)));
    EXPECT_FALSE(inc.contains(QPointF(28, 3)));
}

TEST(SheetSelectionView, SwitchingDirectionLaysOutOnceAndPaints) {
    app_test::EnsureQtApp();
    QWidget host;
    host.resize(800, 600);
    ResizeView handle(QRect(100, 0, 120, 500), &host);
    host.show();
    const int before = handle.layoutCount();
    handle.setVertical(false); // the same value: nothing
    EXPECT_EQ(handle.layoutCount(), before);
    handle.setGeometry(0, 100, 800, 120);
    const int resized = handle.layoutCount();
    handle.setVertical(true);
    EXPECT_EQ(handle.layoutCount(), resized + 1);
    EXPECT_EQ(handle.geometry().decArrowCentre, QPointF(400, 25));
    EXPECT_EQ(handle.geometry().lineFrom, QPointF(0, 60));
    EXPECT_TRUE(handle.dashAnimationRunning());
    handle.setVertical(true);
    EXPECT_EQ(handle.layoutCount(), resized + 1);

    QImage image(800, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    handle.render(&image);
    // The arrows' centres are black; the line runs across the middle; white beyond the arrows.
    EXPECT_EQ(image.pixelColor(400, 25), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(400, 95), QColor(Qt::black));
    int dark = 0;
    for (int x = 0; x < 300; ++x)
        dark += image.pixelColor(x, 60).value() < 100 ? 1 : 0;
    EXPECT_GT(dark, 100) << "dashes along the level line";
    EXPECT_LT(dark, 200) << "with gaps between them";
    EXPECT_EQ(image.pixelColor(400, 3).value(), 255) << "nothing above the arrow's tip";

    handle.setAlpha(0);
    EXPECT_FALSE(handle.dashAnimationRunning());
    image.fill(Qt::white);
    handle.render(&image);
    EXPECT_EQ(image.pixelColor(400, 25), QColor(Qt::white)) << "hidden at alpha 0";
}

} // namespace sheet_selection_view_test
