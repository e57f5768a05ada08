// The header strips without widgets: column letters and the position search; a header cell's
// capacity and its refusal of indexes out of range; which headers a cell draws; the strip's
// layout (a cell leaving the bounds reused, a scroll under a cell asks nothing, a failed cell
// ending the pass) and its live stretch along the axis during a zoom; and the screen's label
// caches over a faked engine (the 10,000-pixel window, cells of ten headers, the resolution,
// failures, selection backgrounds) and over a real workbook with hidden rows and columns.
#include "appbase/console-log.h"
#include "app/sheet/grid/header-helper.h"
#include "app/sheet/grid/header-label-source.h"
#include "app/sheet/grid/header-label.h"
#include "app/sheet/grid/header-scroll-view.h"
#include "app/sheet/grid/header-strip.h"
#include "app/ui/no-draw-image.h"
#include "gridwell-driver.h"
#include "qt-test-env.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace sheet_headers_test {

namespace fs = std::filesystem;

// --- HeaderHelper ------------------------------------------------------------------------------

TEST(SheetHeaders, ColumnLabels) {
    const struct {
        int index;
        const char* label;
    } cases[] = {{0, "A"},       {25, "Z"},       {26, "AA"},  {51, "AZ"},   {52, "BA"},
                 {255, "IV"},    {675, "YZ"},     {701, "ZZ"}, {702, "AAA"}, {728, "ABA"},
                 {18277, "ZZZ"}, {18278, "AAAA"}, {-1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(HeaderHelper::columnLabel(c.index), c.label) << c.index;
}

// The fixed table and the digit-by-digit form agree at the seam and throughout: each label is
// the one before it counted up by one in bijective base 26.
TEST(SheetHeaders, LabelsCountUpWithoutGaps) {
    const auto next = [](std::string s) {
        int i = int(s.size()) - 1;
        while (i >= 0 && s[size_t(i)] == 'Z')
            s[size_t(i--)] = 'A';
        if (i < 0)
            return "A" + s;
        ++s[size_t(i)];
        return s;
    };
    std::string expected = "A";
    for (int i = 0; i < 800; ++i) {
        ASSERT_EQ(HeaderHelper::columnLabel(i), expected) << i;
        expected = next(expected);
    }
}

TEST(SheetHeaders, SearchGivesIndexOrInsertionPoint) {
    const gdw_label_info records[] = {{0, 0}, {20, 1}, {40, 2}};
    const struct {
        int location;
        int result;
    } cases[] = {{20, 1}, {25, -3}, {-5, -1}, {100, -4}, {0, 0}, {40, 2}, {1, -2}, {39, -3}};
    for (const auto& c : cases)
        EXPECT_EQ(HeaderHelper::headingInfoSearch(records, 3, c.location), c.result) << c.location;
    EXPECT_EQ(HeaderHelper::headingInfoSearch(records, 0, 20), -1);
    EXPECT_EQ(HeaderHelper::headingInfoSearch(nullptr, 3, 20), -1);
    const gdw_label_info one[] = {{7, 0}};
    EXPECT_EQ(HeaderHelper::headingInfoSearch(one, 1, 7), 0);
    EXPECT_EQ(HeaderHelper::headingInfoSearch(one, 1, 8), -2);
}

// --- HeaderLabel -------------------------------------------------------------------------------

TEST(SheetHeaders, IndexesPastTheHeldHeadersAreRefused) {
    HeaderLabel cell;
    cell.setMaxNumHeaders(3);
    const QImage mark(1, 1, QImage::Format_ARGB32);
    EXPECT_TRUE(cell.addHeaderWithIndex(4, 20, kNoDrawImage()));
    EXPECT_TRUE(cell.addHeaderWithIndex(5, 30, &mark));
    int index = -7;
    float size = -7;
    const QImage* background = nullptr;
    for (int bad : {2, 3, -1, 1000}) {
        EXPECT_FALSE(cell.getHeaderAt(bad, &index, &size, &background)) << bad;
        EXPECT_FALSE(cell.setBackgroundImageAtIndex(bad, &mark)) << bad;
    }
    EXPECT_EQ(index, -7);
    EXPECT_EQ(size, -7);
    EXPECT_EQ(background, nullptr);
    ASSERT_TRUE(cell.getHeaderAt(1, &index, &size, &background));
    EXPECT_EQ(index, 5);
    EXPECT_EQ(size, 30);
    EXPECT_EQ(background, &mark);
    ASSERT_TRUE(cell.getHeaderAt(0, nullptr, nullptr, &background));
    EXPECT_EQ(background, kNoDrawImage());

    // Full: the fourth header is refused rather than written past the arrays.
    EXPECT_TRUE(cell.addHeaderWithIndex(6, 10, kNoDrawImage()));
    EXPECT_FALSE(cell.addHeaderWithIndex(7, 10, kNoDrawImage()));
    EXPECT_EQ(cell.numHeaders(), 3);

    // After a reset nothing can be read until headers are added again.
    cell.resetHeaders();
    EXPECT_EQ(cell.numHeaders(), 0);
    EXPECT_FALSE(cell.getHeaderAt(0, &index, nullptr, nullptr));
    // The same capacity keeps the arrays; a smaller one drops what no longer fits.
    cell.addHeaderWithIndex(1, 1, kNoDrawImage());
    cell.addHeaderWithIndex(2, 2, kNoDrawImage());
    cell.setMaxNumHeaders(3);
    EXPECT_EQ(cell.numHeaders(), 2);
    cell.setMaxNumHeaders(1);
    EXPECT_EQ(cell.numHeaders(), 1);
    EXPECT_FALSE(cell.getHeaderAt(1, &index, nullptr, nullptr));
}

// A cell draws only the headers its dirty rectangle meets.
TEST(SheetHeaders, DrawsOnlyTheHeadersTheDirtyPartMeets) {
    app_test::EnsureQtApp();
    HeaderLabel cell(QRectF(0, 0, 300, 25));
    cell.setType(HeaderLabel::kColumnHeaders);
    cell.setMaxNumHeaders(10);
    for (int i = 0; i < 5; ++i)
        cell.addHeaderWithIndex(i, 60, kNoDrawImage());
    QImage image(300, 25, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const struct {
        QRectF dirty;
        std::vector<int> drawn;
    } cases[] = {
        {QRectF(0, 0, 300, 25), {0, 1, 2, 3, 4}},
        {QRectF(130, 0, 60, 25), {2, 3}},
        {QRectF(125, 0, 10, 25), {2}},
        {QRectF(400, 0, 10, 25), {}},
    };
    for (const auto& c : cases) {
        cell.drawRect(painter, c.dirty);
        EXPECT_EQ(cell.lastDrawnHeaders(), c.drawn) << c.dirty.x();
    }
    cell.setType(HeaderLabel::kRowHeaders);
    cell.setFrame(QRectF(0, 0, 35, 300));
    cell.drawRect(painter, QRectF(0, 61, 35, 1));
    EXPECT_EQ(cell.lastDrawnHeaders(), std::vector<int>{1});
}

// A row number wider than its header (65536 in a narrow strip) is drawn in a smaller font that
// fits, centred; a kNoDrawImage background draws nothing, an image fills the header.
TEST(SheetHeaders, TextShrinksToFitAndBackgroundsOnlyWhenGiven) {
    app_test::EnsureQtApp();
    const QImage red = [] {
        QImage i(4, 4, QImage::Format_ARGB32);
        i.fill(QColor(255, 0, 0));
        return i;
    }();
    for (const QImage* background : {kNoDrawImage(), &red}) {
        HeaderLabel cell(QRectF(0, 0, 20, 34));
        cell.setType(HeaderLabel::kRowHeaders);
        QFont font;
        font.setPointSizeF(12);
        cell.setFont(font);
        cell.setMaxNumHeaders(10);
        cell.addHeaderWithIndex(65535, 17, background);
        cell.addHeaderWithIndex(65534, 17, kNoDrawImage());
        QImage image(60, 34, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            EXPECT_EQ(cell.drawRect(painter, QRectF(0, 0, 20, 34)), 2);
        }
        int inside = 0, outside = 0;
        int left = 60, right = -1;
        for (int y = 1; y < 16; ++y) {
            for (int x = 0; x < 60; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Black text over nothing or red; the grey separators are not ink.
                const bool ink = c.alpha() > 40 && c.red() < 120;
                if (!ink)
                    continue;
                (x < 20 ? inside : outside) += 1;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        EXPECT_GT(inside, 5) << "the number is drawn";
        EXPECT_EQ(outside, 0) << "and fits its header";
        EXPECT_LE(std::abs((left + right) / 2 - 9), 2) << "centred";
        const QColor corner = image.pixelColor(1, 1);
        if (background == kNoDrawImage())
            EXPECT_EQ(corner.alpha(), 0);
        else
            EXPECT_EQ(corner, QColor(255, 0, 0));
        EXPECT_EQ(image.pixelColor(1, 18).alpha(), 0) << "the second header has no background";
    }
}

// --- HeaderStrip --------------------------------------------------------------------------------

/// Cells of 100 points starting at multiples of 100, or a failure past `failFrom`.
struct GridSource : HeaderScrollViewDataSource {
    std::vector<float> asked;
    std::vector<HeaderLabel*> refreshed;
    double failFrom = 1e30;
    HeaderLabelPtr cellForPixelLocation(HeaderStrip& strip, float location) override {
        asked.push_back(location);
        HeaderLabelPtr cell = strip.dequeReusableCell();
        if (!cell)
            cell = std::make_shared<HeaderLabel>();
        if (location >= failFrom) {
            cell->setFrame(QRectF(0, 0, FLT_MAX, FLT_MAX));
            return cell;
        }
        const double start = std::floor(location / 100) * 100;
        cell->setFrame(strip.horizontal() ? QRectF(start, 0, 100, 0) : QRectF(0, start, 0, 100));
        return cell;
    }
    void refreshCell(HeaderStrip&, HeaderLabel& cell) override { refreshed.push_back(&cell); }
};

std::vector<double> Starts(const HeaderStrip& strip) {
    std::vector<double> out;
    for (const HeaderLabelPtr& c : strip.cells())
        out.push_back(strip.horizontal() ? c->frame().x() : c->frame().y());
    std::sort(out.begin(), out.end());
    return out;
}

// Both axes: the first pass fills the bounds; a scroll by less than a cell asks for nothing;
// a scroll that moves a cell out of the bounds recycles it and the next cell comes from the
// reuse set; cells get the strip's thickness; the content's end stops the walk.
TEST(SheetHeaders, LayoutAsksOnlyForUncoveredSpans) {
    for (bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal ? "columns" : "rows");
        GridSource source;
        HeaderStrip strip(horizontal);
        strip.setDataSource(&source);
        const auto at = [&](double v) { return horizontal ? QPointF(v, 0) : QPointF(0, v); };
        strip.setContentSize(horizontal ? QSizeF(1000, 25) : QSizeF(35, 1000));
        strip.setBoundsSize(horizontal ? QSizeF(250, 25) : QSizeF(35, 250));
        EXPECT_TRUE(strip.layoutPending());

        EXPECT_EQ(strip.layoutSubviews(), 3);
        EXPECT_EQ(source.asked, (std::vector<float>{0, 101, 201}));
        EXPECT_EQ(Starts(strip), (std::vector<double>{0, 100, 200}));
        const QRectF f = strip.cells()[0]->frame();
        EXPECT_EQ(horizontal ? f.height() : f.width(), horizontal ? 25 : 35);

        source.asked.clear();
        strip.setContentOffset(at(30));
        EXPECT_EQ(strip.layoutSubviews(), 0);
        EXPECT_TRUE(source.asked.empty());
        EXPECT_EQ(strip.reusableCellCount(), 0u);

        strip.setContentOffset(at(120));
        const HeaderLabel* leaving = strip.cells()[0].get();
        EXPECT_EQ(strip.layoutSubviews(), 1);
        EXPECT_EQ(source.asked, (std::vector<float>{301}));
        EXPECT_EQ(Starts(strip), (std::vector<double>{100, 200, 300}));
        // The cell that left was reused for the new one.
        EXPECT_EQ(strip.reusableCellCount(), 0u);
        bool reused = false;
        for (const HeaderLabelPtr& c : strip.cells())
            reused = reused || c.get() == leaving;
        EXPECT_TRUE(reused);

        // Near the content's end nothing past it is asked for.
        source.asked.clear();
        strip.setContentOffset(at(900));
        strip.layoutSubviews();
        EXPECT_EQ(source.asked, (std::vector<float>{900}));
        EXPECT_EQ(Starts(strip), (std::vector<double>{900}));
        // Three cells left; one of them came back for 900.
        EXPECT_EQ(strip.reusableCellCount(), 2u);
    }
}

// A cell framed to the largest float (no header information) ends the walk at once, and later
// passes see the strip covered until it reloads.
TEST(SheetHeaders, CellPastTheEndStopsThePass) {
    GridSource source;
    source.failFrom = 150;
    HeaderStrip strip(true);
    strip.setDataSource(&source);
    strip.setContentSize(QSizeF(5000, 25));
    strip.setBoundsSize(QSizeF(800, 25));
    EXPECT_EQ(strip.layoutSubviews(), 3);
    EXPECT_EQ(source.asked, (std::vector<float>{0, 101, 201}));
    strip.setContentOffset(QPointF(1000, 0));
    EXPECT_EQ(strip.layoutSubviews(), 0);
    source.failFrom = 1e30;
    strip.reloadData();
    EXPECT_EQ(strip.layoutSubviews(), 8);
}

// The widget's repaint area for a rectangle of the strip: the rectangle and a pixel round it,
// kept within a pixel of the widget, so that a cell framed to the largest float (at any scroll
// offset) never overflows an integer rectangle; nothing for a rectangle wholly outside.
TEST(SheetHeaders, RepaintAreaStaysWithinTheStrip) {
    const QSize bounds(800, 25);
    const struct {
        QRectF r;
        QRect want;
    } cases[] = {
        {QRectF(10.5, 2, 20, 5), QRect(9, 1, 23, 7)},
        {QRectF(0, 0, 100, 25), QRect(-1, -1, 102, 27)},
        {QRectF(0, 0, FLT_MAX, FLT_MAX), QRect(-1, -1, 803, 28)},
        {QRectF(-1000, -1000, FLT_MAX, FLT_MAX), QRect(-2, -2, 804, 29)},
        {QRectF(300, 0, 0, 25), QRect(299, -1, 2, 27)},
        {QRectF(-500, 0, 100, 25), QRect()},
        {QRectF(900, 0, FLT_MAX, 25), QRect()},
        {QRectF(qQNaN(), 0, 10, 25), QRect()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HeaderScrollView::repaintRect(c.r, bounds), c.want)
            << c.r.x() << " " << c.r.width();

    // Through the widget: a data source that fails at once hands back such a cell, which the
    // strip adopts and repaints; scrolled and zoomed so that the mapped frame is largest.
    app_test::EnsureQtApp();
    GridSource source;
    source.failFrom = 0;
    HeaderScrollView view(QRect(0, 0, 800, 25), true);
    view.setDataSource(&source);
    view.setMaximumZoomScale(4);
    view.setContentSize(QSizeF(5000, 25));
    view.setZoomScale(4);
    view.setContentOffset(QPointF(700, 0));
    view.layoutIfNeeded();
    EXPECT_EQ(source.asked.size(), 1u);
    view.setDataSource(nullptr);
}

TEST(SheetHeaders, RefreshReloadAndNewContentSize) {
    GridSource source;
    HeaderStrip strip(false);
    strip.setDataSource(&source);
    strip.setContentSize(QSizeF(35, 5000));
    strip.setBoundsSize(QSizeF(35, 400));
    strip.layoutSubviews();
    ASSERT_EQ(strip.cells().size(), 4u);

    // Only the cells whose span the rectangle meets along the axis hear of it: 150..260 meets
    // the cells at 100 and 200; the x extent does not matter.
    strip.refreshRect(QRectF(-500, 150, 10, 110));
    ASSERT_EQ(source.refreshed.size(), 2u);
    for (HeaderLabel* c : source.refreshed)
        EXPECT_TRUE(c->frame().y() == 100 || c->frame().y() == 200);
    source.refreshed.clear();
    strip.refreshRect(QRectF(0, 0, 35, 1000)); // covering every cell
    EXPECT_EQ(source.refreshed.size(), 4u);

    strip.setMinimumZoomScale(0.5);
    strip.setMaximumZoomScale(4);
    strip.setZoomScale(2);
    strip.reloadDataWithNewContentSize(QSizeF(35, 9000));
    EXPECT_EQ(strip.zoomScale(), 1.0);
    EXPECT_EQ(strip.minimumZoomScale(), 1.0);
    EXPECT_EQ(strip.maximumZoomScale(), 8.0);
    EXPECT_EQ(strip.contentSize(), QSizeF(35, 9000));
    EXPECT_TRUE(strip.cells().empty());
    EXPECT_EQ(strip.reusableCellCount(), 4u);
    source.asked.clear();
    strip.layoutSubviews();
    EXPECT_EQ(source.asked.size(), 4u);
    EXPECT_EQ(strip.reusableCellCount(), 0u);
}

// A live stretch runs along the strip's axis only, about the bounds' start: the layout pass
// fills the span the stretched bounds show (more cells below 1, fewer above), a cell's frame
// lands at (start x zoom - offset) x stretch along the axis and untouched across it, and a
// point of the widget maps back to the same container point.
TEST(SheetHeaders, ALiveStretchRunsAlongTheAxisOnly) {
    const struct {
        double zoom, stretch, offset;
        std::vector<double> starts;   // cells laid out
        double viewStart, viewLength; // the cell at 100 on the widget, along the axis
    } cases[] = {
        {1, 1, 30, {0, 100, 200}, 70, 100},
        {1, 0.5, 30, {0, 100, 200, 300, 400, 500}, 35, 50},
        {1, 2, 30, {0, 100}, 140, 200},
        {2, 1.5, 60, {0, 100}, 210, 300},
    };
    for (bool horizontal : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(horizontal ? "columns" : "rows") + " zoom " +
                         std::to_string(c.zoom) + " stretch " + std::to_string(c.stretch));
            GridSource source;
            HeaderStrip strip(horizontal);
            strip.setDataSource(&source);
            const auto at = [&](double along, double across) {
                return horizontal ? QPointF(along, across) : QPointF(across, along);
            };
            strip.setMaximumZoomScale(4);
            strip.setContentSize(horizontal ? QSizeF(1000, 25) : QSizeF(35, 1000));
            strip.setZoomScale(c.zoom);
            strip.setBoundsSize(horizontal ? QSizeF(250, 25) : QSizeF(35, 250));
            strip.setContentOffset(at(c.offset, 0));
            strip.layoutSubviews();
            strip.setStretch(c.stretch);
            EXPECT_EQ(strip.stretch(), c.stretch);
            if (c.stretch != 1)
                EXPECT_TRUE(strip.layoutPending());
            strip.layoutSubviews();
            EXPECT_EQ(Starts(strip), c.starts);

            const QRectF cell = horizontal ? QRectF(100, 0, 100, 25) : QRectF(0, 100, 35, 100);
            const QRectF view = strip.mapRectToView(cell);
            const QRectF want = horizontal ? QRectF(c.viewStart, 0, c.viewLength, 25 * c.zoom)
                                           : QRectF(0, c.viewStart, 35 * c.zoom, c.viewLength);
            EXPECT_NEAR(view.x(), want.x(), 1e-9);
            EXPECT_NEAR(view.y(), want.y(), 1e-9);
            EXPECT_NEAR(view.width(), want.width(), 1e-9);
            EXPECT_NEAR(view.height(), want.height(), 1e-9);
            const QPointF back = strip.mapViewToContainer(view.topLeft() + at(0, 5 * c.zoom));
            EXPECT_NEAR(back.x(), horizontal ? 100 : 5, 1e-9);
            EXPECT_NEAR(back.y(), horizontal ? 5 : 100, 1e-9);
        }
    }
    // Nothing but a positive finite stretch is taken.
    HeaderStrip strip(true);
    for (double bad : {0.0, -2.0, qQNaN(), qInf()}) {
        strip.setStretch(bad);
        EXPECT_EQ(strip.stretch(), 1.0);
    }
}

// The widget paints what the strip maps: a column strip's separator at content x 50, stretched
// by 2, is drawn at x 100 and no longer at 50 (row 1, above the letters).
TEST(SheetHeaders, TheWidgetPaintsTheStretch) {
    app_test::EnsureQtApp();
    struct Source : HeaderScrollViewDataSource {
        HeaderLabelPtr cellForPixelLocation(HeaderStrip& strip, float) override {
            HeaderLabelPtr cell = strip.dequeReusableCell();
            if (!cell)
                cell = std::make_shared<HeaderLabel>();
            cell->setType(HeaderLabel::kColumnHeaders);
            cell->setMaxNumHeaders(10);
            cell->resetHeaders();
            for (int i = 0; i < 10; ++i)
                cell->addHeaderWithIndex(i, 50, kNoDrawImage());
            cell->setFrame(QRectF(0, 0, 500, 25));
            return cell;
        }
        void refreshCell(HeaderStrip&, HeaderLabel&) override {}
    } source;
    HeaderScrollView view(QRect(0, 0, 400, 25), true);
    view.setDataSource(&source);
    view.setContentSize(QSizeF(500, 25));
    // Whether a separator's grey lies within a pixel of x.
    const auto line = [&](double stretch, int x) {
        view.setStretch(stretch);
        QImage image(400, 25, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        view.render(&image);
        bool dark = false;
        for (int i = x - 1; i <= x + 1; ++i)
            dark = dark || qGray(image.pixel(i, 1)) < 200;
        return dark;
    };
    EXPECT_TRUE(line(1, 50));
    EXPECT_FALSE(line(1, 75));
    EXPECT_TRUE(line(2, 100));
    EXPECT_TRUE(line(2, 200));
    EXPECT_FALSE(line(2, 50));
    EXPECT_FALSE(line(2, 150));
    EXPECT_TRUE(line(0.5, 25));
    EXPECT_TRUE(line(0.5, 225));
    EXPECT_FALSE(line(0.5, 40));
    view.setDataSource(nullptr);
}

// --- HeaderLabelSource over a faked engine ---------------------------------------------------

/// An engine whose sheet is `extent` pixels long on both axes with a header every `step`
/// pixels, leaving out the indexes in `hidden`; it records what it was asked.
struct FakeEngine {
    int64_t extent = 1000000;
    int step = 20;
    std::vector<int> hidden;
    ResultCode dimensionsResult = 0;
    ResultCode labelResult = 0;
    std::vector<int32_t> dpis;
    std::vector<std::pair<int32_t, int32_t>> rowAsks, columnAsks;
    int releases = 0;
    int live = 0;
};
FakeEngine* g_engine = nullptr;

ResultCode FakeSetDpi(gdw_file*, int32_t dpi) {
    g_engine->dpis.push_back(dpi);
    return 0;
}
ResultCode FakeDimensions(gdw_file*, int32_t, gdw_cell_reference*, gdw_cell_reference* largest) {
    if (largest != nullptr)
        *largest = {255, 65535};
    return g_engine->dimensionsResult;
}
ResultCode FakeBounds(gdw_file*, int32_t, const gdw_cell_reference*, int32_t* x, int32_t* y,
                      int32_t* w, int32_t* h) {
    *x = int32_t(g_engine->extent - 30);
    *y = int32_t(g_engine->extent - 10);
    *w = 30;
    *h = 10;
    return 0;
}
ResultCode FakeLabels(std::vector<std::pair<int32_t, int32_t>>& asks, int32_t first, int32_t last,
                      uint32_t* count, gdw_label_info** list) {
    asks.emplace_back(first, last);
    *count = 0;
    *list = nullptr;
    if (g_engine->labelResult != 0)
        return g_engine->labelResult;
    std::vector<gdw_label_info> out;
    const int step = g_engine->step;
    int index = first / step;
    int hiddenBefore = 0;
    for (int h : g_engine->hidden)
        hiddenBefore += h < index ? 1 : 0;
    // Hidden headers take no pixels: the header at `index` starts at (index - hidden) * step.
    for (;; ++index) {
        const bool isHidden = std::find(g_engine->hidden.begin(), g_engine->hidden.end(), index) !=
                              g_engine->hidden.end();
        if (isHidden) {
            ++hiddenBefore;
            continue;
        }
        const int pos = (index - hiddenBefore) * step;
        if (pos > last) {
            out.push_back({pos, index});
            break;
        }
        if (pos + step > first || out.empty())
            out.push_back({pos, index});
    }
    *count = uint32_t(out.size());
    *list = new gdw_label_info[out.size()];
    std::copy(out.begin(), out.end(), *list);
    ++g_engine->live;
    return 0;
}
ResultCode FakeRowLabels(gdw_file*, int32_t, int32_t first, int32_t last, uint32_t* count,
                         gdw_label_info** list) {
    return FakeLabels(g_engine->rowAsks, first, last, count, list);
}
ResultCode FakeColumnLabels(gdw_file*, int32_t, int32_t first, int32_t last, uint32_t* count,
                            gdw_label_info** list) {
    return FakeLabels(g_engine->columnAsks, first, last, count, list);
}
ResultCode FakeRelease(gdw_file*, gdw_label_info** list) {
    ++g_engine->releases;
    --g_engine->live;
    delete[] * list;
    *list = nullptr;
    return 0;
}

struct FakeHost : IHeaderLabelHost {
    int locks = 0, depth = 0, maxDepth = 0;
    double zoom = 1.0;
    int sheet = 0;
    QRectF selection;
    void lockFile() override {
        ++locks;
        maxDepth = std::max(maxDepth, ++depth);
    }
    void unlockFile() override { --depth; }
    bool open = true;
    gdw_file* engineHandle() override { return open ? reinterpret_cast<gdw_file*>(this) : nullptr; }
    int sheetNumber() const override { return sheet; }
    double zoomScale() const override { return zoom; }
    QRectF selectionRect() const override { return selection; }
};

class SheetHeaderSource : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        g_engine = &engine;
        calls.setDpi = &FakeSetDpi;
        calls.getSheetDimensions = &FakeDimensions;
        calls.getCellBounds = &FakeBounds;
        calls.getRowLabelInfo = &FakeRowLabels;
        calls.getColumnLabelInfo = &FakeColumnLabels;
        calls.releaseLabelInfo = &FakeRelease;
    }
    void TearDown() override {
        EXPECT_EQ(host.depth, 0) << "every lock given back";
        g_engine = nullptr;
    }
    FakeEngine engine;
    FakeHost host;
    HeaderEngineCalls calls;
};

// The window: 10,000 pixels centred on the request where the sheet allows, from 0 near the
// start, ending one pixel before the extent near the end.
TEST_F(SheetHeaderSource, WindowAroundTheRequest) {
    HeaderLabelSource source(host, 1.0, &calls);
    const int64_t e = engine.extent;
    const struct {
        int location;
        int start;
        int end;
    } cases[] = {{12000, 7000, 17000},
                 {3000, 0, 10000},
                 {5000, 0, 10000},
                 {int(e - 100), int(e - 10001), int(e - 1)},
                 {int(e - 5000), int(e - 10001), int(e - 1)},
                 {int(e - 5001), int(e - 10001), int(e - 1)},
                 {int(e - 5002), int(e - 10002), int(e - 2)}};
    for (const auto& c : cases) {
        for (bool column : {false, true}) {
            EXPECT_EQ(source.recenterLabelInfoAt(c.location, column), 0);
            EXPECT_EQ(source.lastWindowStart(column), c.start) << c.location;
            EXPECT_EQ(source.lastWindowEnd(column), c.end) << c.location;
        }
    }
    EXPECT_EQ(engine.rowAsks.back(), std::make_pair(int32_t(e - 10002), int32_t(e - 2)));
    // Rows use the bottom edge, columns the right edge.
    engine.extent = 8000;
    EXPECT_EQ(source.recenterLabelInfoAt(4000, false), 0);
    EXPECT_EQ(engine.rowAsks.back(), std::make_pair(0, 7999));
    EXPECT_EQ(source.recenterLabelInfoAt(4000, true), 0);
    EXPECT_EQ(engine.columnAsks.back(), std::make_pair(0, 7999));
}

// No label request for an empty window or without a workbook: no workbook open (or resumed),
// no sheet shown yet, an extent the engine cannot read, an empty extent. Each fails with its
// reason, leaves the cache empty (a filled one is released) and ends the strip's pass.
TEST_F(SheetHeaderSource, NoRequestWithoutAWindow) {
    const struct {
        const char* what;
        bool open;
        int sheet;
        ResultCode dimensions;
        int64_t extent;
        ResultCode want;
    } cases[] = {
        {"no workbook", false, 0, 0, 1000000, kErrNoWorkbook},
        {"no sheet shown", true, -1, 0, 1000000, kErrNoWorkbook},
        {"unreadable extent", true, 0, 0x07370004, 1000000, 0x07370004},
        {"empty extent", true, 0, 0, 0, kErrIndexPastEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine = FakeEngine{};
        host.open = true;
        host.sheet = 0;
        HeaderLabelSource source(host, 1.0, &calls);
        for (bool column : {false, true})
            ASSERT_EQ(source.recenterLabelInfoAt(100, column), 0);
        host.open = c.open;
        host.sheet = c.sheet;
        engine.dimensionsResult = c.dimensions;
        engine.extent = c.extent;
        for (bool column : {false, true}) {
            EXPECT_EQ(source.recenterLabelInfoAt(4000, column), c.want);
            EXPECT_EQ(source.cachedInfoCount(column), 0);
            EXPECT_EQ(source.cachedInfo(column), nullptr);
        }
        EXPECT_EQ(engine.rowAsks.size(), 1u);
        EXPECT_EQ(engine.columnAsks.size(), 1u);
        EXPECT_EQ(engine.live, 0) << "the earlier lists are released";

        HeaderStrip strip(false);
        strip.setDataSource(&source);
        strip.setContentSize(QSizeF(35, 100000));
        strip.setBoundsSize(QSizeF(35, 600));
        EXPECT_EQ(strip.layoutSubviews(), 1);
        EXPECT_EQ(engine.rowAsks.size(), 1u);
        host.open = true;
    }
}

// A request at 12,000 pixels through a strip: at pixel scale 2 that is 6,000 points; the cache
// fills for 7,000 to 17,000 and the cell holds the ten headers of its group of ten, counted from
// the cache's start.
TEST_F(SheetHeaderSource, CellsOfTenFromTheCache) {
    HeaderLabelSource source(host, 2.0, &calls);
    HeaderStrip strip(false);
    HeaderLabelPtr cell = source.cellForPixelLocation(strip, 6000);
    EXPECT_EQ(engine.rowAsks, (std::vector<std::pair<int32_t, int32_t>>{{7000, 17000}}));
    ASSERT_GT(source.cachedInfoCount(false), 0);
    EXPECT_EQ(source.cachedInfo(false)[0].position, 7000);
    // 12,000 is record 250 of the cache: the cell shows records 250..259, rows 600..609, each
    // 10 points high.
    ASSERT_EQ(cell->numHeaders(), 10);
    for (int i = 0; i < 10; ++i) {
        int index = 0;
        float size = 0;
        ASSERT_TRUE(cell->getHeaderAt(i, &index, &size, nullptr));
        EXPECT_EQ(index, 600 + i);
        EXPECT_EQ(size, 10);
    }
    EXPECT_EQ(cell->frame().y(), 6000);
    EXPECT_EQ(cell->frame().height(), 100);
    EXPECT_EQ(cell->type(), HeaderLabel::kRowHeaders);
    EXPECT_EQ(cell->maxNumHeaders(), 10);

    // 12,130 lies in record 256: the same group. Within the cache, no engine call.
    cell = source.cellForPixelLocation(strip, 6065);
    EXPECT_EQ(cell->frame().y(), 6000);
    source.cellForPixelLocation(strip, 4000);
    EXPECT_EQ(engine.rowAsks.size(), 1u);
    // Past the cache's last record: a refill around the new place.
    source.cellForPixelLocation(strip, 9000);
    EXPECT_EQ(engine.rowAsks.back(), std::make_pair(13000, 23000));
    // The resolution: zoom x 96 x pixel scale, truncated.
    host.zoom = 1.3;
    source.clearLabelInfoCaches();
    source.cellForPixelLocation(strip, 100);
    EXPECT_EQ(engine.dpis.back(), 249); // 1.3 x 96 x 2 = 249.6
    EXPECT_EQ(engine.rowAsks.back(), std::make_pair(0, 10000));
    EXPECT_EQ(source.refillCount(true), 0) << "the column cache is never asked by a row strip";
    EXPECT_EQ(host.maxDepth, 1);
}

// The sheet's last headers: a cell never reads past the cache; a location before the first
// record maps to the cell at the first record; past the last header the pass ends.
TEST_F(SheetHeaderSource, LastHeadersAndPastTheEnd) {
    engine.extent = 205; // headers 0..10 start at 0..200; the closing record is 220
    HeaderLabelSource source(host, 1.0, &calls);
    HeaderStrip strip(true);
    for (float location : {205.0f, 500.0f}) {
        HeaderLabelPtr cell = source.cellForPixelLocation(strip, location);
        ASSERT_EQ(source.cachedInfoCount(true), 12);
        ASSERT_EQ(cell->numHeaders(), 1) << location; // records 10..min(19, 10)
        int index = 0;
        ASSERT_TRUE(cell->getHeaderAt(0, &index, nullptr, nullptr));
        EXPECT_EQ(index, 10);
        EXPECT_EQ(cell->frame(), QRectF(200, 0, 20, 0));
    }
    HeaderLabelPtr cell = source.cellForPixelLocation(strip, -3);
    EXPECT_EQ(cell->frame().x(), 0);
    EXPECT_EQ(cell->numHeaders(), 10);

    // Ten headers and the closing record: a location past it has no group left to show.
    engine.extent = 185;
    source.clearLabelInfoCaches();
    cell = source.cellForPixelLocation(strip, 500);
    ASSERT_EQ(source.cachedInfoCount(true), 11);
    EXPECT_EQ(cell->frame().width(), FLT_MAX);
    EXPECT_EQ(cell->numHeaders(), 0);
}

// A failed refill is logged with its window and code; the cell reaches past any content and
// ends the strip's layout pass after one request.
TEST_F(SheetHeaderSource, FailedRefillEndsTheStripsPass) {
    engine.labelResult = 0x07370003;
    HeaderLabelSource source(host, 1.0, &calls);
    HeaderStrip strip(false);
    strip.setDataSource(&source);
    strip.setContentSize(QSizeF(35, 100000));
    strip.setBoundsSize(QSizeF(35, 600));
    strip.setContentOffset(QPointF(0, 12000));
    ConsoleCapture capture;
    EXPECT_EQ(strip.layoutSubviews(), 1);
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "GDW:error getting Row heading info (7000, 17000): 0x7370003");
    EXPECT_EQ(lines[1], "Error getting heading info! 0x7370003");
    EXPECT_EQ(source.cachedInfoCount(false), 0);
}

// Scrolling a strip down 60,000 pixels in steps refills the cache at most once per 10,000
// pixels, and every list the engine gave is released when the caches are cleared.
TEST_F(SheetHeaderSource, RefillsAtMostOncePerWindowAndReleaseEverything) {
    {
        HeaderLabelSource source(host, 1.0, &calls);
        HeaderStrip strip(false);
        strip.setDataSource(&source);
        strip.setContentSize(QSizeF(35, 1000000));
        strip.setBoundsSize(QSizeF(35, 700));
        for (int y = 0; y <= 60000; y += 350) {
            strip.setContentOffset(QPointF(0, y));
            strip.layoutSubviews();
        }
        EXPECT_LE(source.refillCount(false), 60000 / 5000 + 1);
        EXPECT_GE(source.refillCount(false), 60000 / 10000);
        // The strip holds only the cells on screen.
        EXPECT_LE(strip.cells().size(), 5u);
        source.clearLabelInfoCaches();
        EXPECT_EQ(engine.live, 0);
        EXPECT_EQ(source.cachedInfoCount(false), 0);
        source.cellForPixelLocation(strip, 30);
    }
    EXPECT_EQ(engine.live, 0) << "the source releases its caches when it goes";
}

// Hidden headers give no header: the neighbours touch.
TEST_F(SheetHeaderSource, HiddenHeadersLeaveNoGap) {
    engine.hidden = {2, 3};
    HeaderLabelSource source(host, 1.0, &calls);
    HeaderStrip strip(true);
    HeaderLabelPtr cell = source.cellForPixelLocation(strip, 0);
    std::vector<int> indexes;
    for (int i = 0; i < cell->numHeaders(); ++i) {
        int index = 0;
        ASSERT_TRUE(cell->getHeaderAt(i, &index, nullptr, nullptr));
        indexes.push_back(index);
    }
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(cell->frame(), QRectF(0, 0, 200, 0));
}

std::vector<bool> SelectedFlags(const HeaderLabel& cell, bool column) {
    std::vector<bool> out;
    for (int i = 0; i < cell.numHeaders(); ++i) {
        const QImage* background = nullptr;
        cell.getHeaderAt(i, nullptr, nullptr, &background);
        out.push_back(background == HeaderLabelSource::selectedImage(column));
        if (background != HeaderLabelSource::selectedImage(column))
            EXPECT_EQ(background, kNoDrawImage());
    }
    return out;
}

// C2:E5 selected: column headers C, D and E get the selected background, the others none, and
// a refresh after the selection moved changes and redraws only the headers that changed.
TEST_F(SheetHeaderSource, SelectionBackgroundsAndRefresh) {
    engine.step = 64; // columns 64 points wide
    HeaderLabelSource source(host, 1.0, &calls);
    HeaderStrip strip(true);
    host.selection = QRectF(2 * 64, 20, 3 * 64, 4 * 20); // C2:E5
    HeaderLabelPtr cell = source.cellForPixelLocation(strip, 10);
    EXPECT_EQ(SelectedFlags(*cell, true), (std::vector<bool>{false, false, true, true, true, false,
                                                             false, false, false, false}));
    EXPECT_FALSE(HeaderLabelSource::selectedImage(true)->isNull());
    EXPECT_FALSE(HeaderLabelSource::selectedImage(false)->isNull());

    // The selection moves to D:F: C loses its background, F gains one; the redraw covers C to F.
    std::vector<QRectF> redraws;
    cell->clearNeedsDisplay();
    cell->displayRequested = [&](HeaderLabel&, const QRectF& r) { redraws.push_back(r); };
    cell->setFrame(QRectF(0, 0, 640, 25));
    cell->clearNeedsDisplay();
    redraws.clear();
    host.selection = QRectF(3 * 64, 0, 3 * 64, 20);
    source.refreshCell(strip, *cell);
    EXPECT_EQ(SelectedFlags(*cell, true), (std::vector<bool>{false, false, false, true, true, true,
                                                             false, false, false, false}));
    ASSERT_EQ(redraws.size(), 1u);
    EXPECT_EQ(redraws[0], QRectF(128, 0, 4 * 64, 25));
    // Nothing changed: nothing redrawn.
    redraws.clear();
    source.refreshCell(strip, *cell);
    EXPECT_TRUE(redraws.empty());

    // A whole row: every column header selected.
    host.selection = QRectF(0, 40, 256 * 64, 20);
    source.refreshCell(strip, *cell);
    EXPECT_EQ(SelectedFlags(*cell, true), std::vector<bool>(10, true));
    // The row strip: rows 2 to 5 of C2:E5.
    engine.step = 20;
    host.selection = QRectF(2 * 64, 20, 3 * 64, 4 * 20);
    HeaderStrip rows(false);
    HeaderLabelPtr rowCell = source.cellForPixelLocation(rows, 0);
    EXPECT_EQ(
        SelectedFlags(*rowCell, false),
        (std::vector<bool>{false, true, true, true, true, false, false, false, false, false}));
}

TEST(SheetHeaders, StartInSpanTruncated) {
    const struct {
        double start, spanStart, length;
        bool selected;
    } cases[] = {{100, 100, 50, true}, {149.9, 100, 50, true},     {150, 100, 50, false},
                 {99, 100, 50, false}, {100.7, 100.2, 0.9, false}, {0, 0, 3.4e38, true},
                 {5, 0, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(HeaderLabelSource::headerSelected(c.start, c.spanStart, c.length), c.selected)
            << c.start << " " << c.spanStart << " " << c.length;
}

// --- Over a real workbook ------------------------------------------------------------------------

struct FileHost : IHeaderLabelHost {
    std::shared_ptr<GridwellFile> file;
    double zoom = 1.0;
    void lockFile() override { file->lock(); }
    void unlockFile() override { file->unlock(); }
    gdw_file* engineHandle() override { return file->file(); }
    int sheetNumber() const override { return 0; }
    double zoomScale() const override { return zoom; }
    QRectF selectionRect() const override { return {}; }
};

// The engine leaves hidden rows and columns out; the cells' headers touch across them, and a
// zoom (after the caches are cleared) gives the positions at the new resolution.
TEST(SheetHeaders, EngineHidesRowsAndColumnsAndZooms) {
    app_test::EnsureQtApp();
    const fs::path dir = fs::temp_directory_path() / ("sheet-headers-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "sample.xls").string();
    ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
    ResultCode rc = 0;
    FileHost host;
    host.file = gridwell_driver::OpenWorkbook(path, &rc);
    ASSERT_TRUE(host.file);
    ASSERT_EQ(rc, kResultOk);
    {
        std::lock_guard<GridwellFile> lock(*host.file);
        ASSERT_EQ(gdw_set_active_sheet(host.file->file(), 0), 0);
        ASSERT_EQ(gdw_hide_rows(host.file->file(), 2, 3), 0);
        ASSERT_EQ(gdw_hide_columns(host.file->file(), 1, 1), 0);
    }
    {
        HeaderLabelSource source(host, 1.0);
        for (bool column : {false, true}) {
            HeaderStrip strip(column);
            HeaderLabelPtr cell = source.cellForPixelLocation(strip, 0);
            ASSERT_EQ(cell->numHeaders(), 10);
            std::vector<int> indexes;
            double sum = 0;
            for (int i = 0; i < 10; ++i) {
                int index = 0;
                float size = 0;
                ASSERT_TRUE(cell->getHeaderAt(i, &index, &size, nullptr));
                EXPECT_GT(size, 0) << i;
                indexes.push_back(index);
                sum += size;
            }
            const std::vector<int> expected =
                column ? std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10}
                       : std::vector<int>{0, 1, 4, 5, 6, 7, 8, 9, 10, 11};
            EXPECT_EQ(indexes, expected) << column;
            EXPECT_NEAR(sum, column ? cell->frame().width() : cell->frame().height(), 0.01);

            // At zoom 2 the same headers are twice as long.
            const double oneX = column ? cell->frame().width() : cell->frame().height();
            host.zoom = 2.0;
            source.clearLabelInfoCaches();
            HeaderLabelPtr zoomed = source.cellForPixelLocation(strip, 0);
            const double twoX = column ? zoomed->frame().width() : zoomed->frame().height();
            EXPECT_NEAR(twoX, 2 * oneX, 10 * 1.0) << column;
            host.zoom = 1.0;
            source.clearLabelInfoCaches();
        }
    }
    (void)host.file->closeFile();
    host.file.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

} // namespace sheet_headers_test
