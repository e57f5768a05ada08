// The PDF screen's widgets offscreen on a hand-driven clock: the thumbnail list (items only for
// what is in sight, pooled, tags, labels, the selection mark, coalesced reloads, taps) and the
// full-page view (zoom states through resizes, pinch and Ctrl+wheel, the floating controls'
// 2.5 s, the pull hints and the turn they report).
#include "appbase/scheduler.h"
#include "app/slides/pdf/pdf-artwork.h"
#include "app/slides/pdf/pdf-view-controller.h"
#include "app/slides/pdf/pdf-view.h"
#include "app/slides/pdf/thumbnail-view.h"
#include "app/ui/ui-images.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <set>

namespace pdf_views_test {

class CountingItem : public ThumbnailItem {
public:
    void paint(QPainter&, const QRectF&, const QRectF&) override { ++paints; }
    void resetForReuse() override { ++resets; }
    int paints = 0;
    int resets = 0;
};

class Source : public ThumbnailViewDataSource, public ThumbnailViewDelegate {
public:
    int thumbnailViewNumberOfItems(ThumbnailView&) override {
        ++countCalls;
        return int(sizes.size());
    }
    SizeF thumbnailViewSizeOfItemAtIndex(ThumbnailView&, int i) override {
        return sizes[size_t(i)];
    }
    ThumbnailItemPtr thumbnailViewViewForItemAtIndex(ThumbnailView& view, int) override {
        ThumbnailItemPtr item = view.dequeReusableView();
        if (item)
            ++reused;
        else {
            item = std::make_shared<CountingItem>();
            ++made;
        }
        return item;
    }
    QString thumbnailViewTitleForItemAtIndex(ThumbnailView&, int i) override {
        return QString::number(i + 1);
    }
    void thumbnailViewItemTappedAtIndex(ThumbnailView&, int i) override { tapped.push_back(i); }

    std::vector<SizeF> sizes;
    int countCalls = 0;
    int made = 0;
    int reused = 0;
    std::vector<int> tapped;
};

class PdfViews : public ::testing::Test {
protected:
    void SetUp() override { app_test::EnsureQtApp(); }
    static void Show(QWidget& w, int width, int height) {
        w.resize(width, height);
        w.show();
        QApplication::processEvents();
    }
    ManualScheduler clock;
};

TEST_F(PdfViews, ThumbnailsOnlyInSightPooledAndTagged) {
    Source source;
    source.sizes.assign(40, SizeF{612, 792});
    ThumbnailView view(clock);
    Show(view, 320, 480);
    view.setThumbGap(0);
    view.setThumbDelegate(&source);
    view.setDataSource(&source);
    view.setDataSource(&source);
    view.setLeftRightPadding(10);
    // Three setters, one reload 0.01 s later.
    EXPECT_EQ(source.countCalls, 0);
    clock.Advance(thumbs::kDelayedReloadMs);
    EXPECT_EQ(source.countCalls, 1);
    ASSERT_EQ(view.itemRects().size(), 40u);

    // Only the visible items (and their labels and shadows) exist.
    const size_t first = view.itemViews().size();
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, 5u);
    EXPECT_EQ(view.labels().size(), first);
    EXPECT_EQ(view.shadows().size(), first);
    EXPECT_TRUE(view.hasViewWithTag(thumbs::ItemTag(0)));
    EXPECT_TRUE(view.hasViewWithTag(thumbs::LabelTag(0)));
    EXPECT_TRUE(view.hasViewWithTag(thumbs::ShadowTag(0)));
    EXPECT_EQ(view.labels()[0].text, "1");

    // Scrolling far down pools what left and takes pooled items for what came in.
    view.setContentOffset(QPointF(0, view.itemRects()[20].y));
    EXPECT_FALSE(view.hasViewWithTag(thumbs::ItemTag(0)));
    EXPECT_FALSE(view.hasViewWithTag(thumbs::LabelTag(0)));
    EXPECT_TRUE(view.hasViewWithTag(thumbs::ItemTag(20)));
    EXPECT_GT(source.reused, 0);
    EXPECT_LE(size_t(source.made), first + 4);
    for (const ThumbnailItemPtr& item : view.itemViews()) {
        const QRectF f = item->frame();
        EXPECT_TRUE(f.intersects(view.visibleBounds())) << thumbs::IndexOfItemTag(item->tag());
    }

    // The bottom of the list: up to the last item.
    view.setContentOffset(QPointF(0, 1e9));
    EXPECT_TRUE(view.hasViewWithTag(thumbs::ItemTag(39)));

    // A reload keeps the item that was at the top at the top.
    view.setContentOffset(QPointF(0, view.itemRects()[12].y));
    view.resize(480, 320);
    QApplication::processEvents();
    ASSERT_EQ(view.itemRects().size(), 40u);
    EXPECT_DOUBLE_EQ(view.contentOffset().y(), view.itemRects()[12].y);
}

// The wheel scrolls the thumbnail list: the offset, the scrollbar and the items in sight follow;
// a wheel back up stops at the top.
TEST_F(PdfViews, ThumbnailListScrollsByTheWheel) {
    Source source;
    source.sizes.assign(40, SizeF{612, 792});
    ThumbnailView view(clock);
    Show(view, 320, 480);
    view.setThumbDelegate(&source);
    view.setDataSource(&source);
    clock.Advance(thumbs::kDelayedReloadMs);
    ASSERT_EQ(view.itemRects().size(), 40u);
    const auto wheel = [&](int delta) {
        const QPointF at(100, 100);
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    };
    for (int i = 0; i < 30; ++i)
        wheel(-120);
    EXPECT_GT(view.contentOffset().y(), view.itemRects()[3].y);
    EXPECT_EQ(view.verticalScrollBar()->value(), int(view.contentOffset().y()));
    EXPECT_FALSE(view.hasViewWithTag(thumbs::ItemTag(0)));
    for (int i = 0; i < 60; ++i)
        wheel(120);
    EXPECT_EQ(view.contentOffset().y(), 0);
    EXPECT_TRUE(view.hasViewWithTag(thumbs::ItemTag(0)));
}

TEST_F(PdfViews, ThumbnailSelectionAndTaps) {
    Source source;
    source.sizes = {{612, 792}, {792, 612}, {612, 792}, {612, 792}, {612, 792}, {612, 792}};
    ThumbnailView view(clock);
    Show(view, 320, 480);
    view.setThumbDelegate(&source);
    view.setDataSource(&source);
    view.reloadData();
    // Off screen: selected and scrolled into view with its label.
    view.setSelectedItem(5, true, false);
    const RectF r = view.itemRects()[5];
    EXPECT_EQ(view.selectionAlpha(), 1);
    EXPECT_EQ(view.selectionFrame(), QRectF(r.x - 4, r.y - 4, r.width + 8, r.height + 8));
    EXPECT_GE(view.visibleBounds().bottom(), r.y + r.height + view.labelFontHeight());
    view.setSelectedItem(-1, true, false);
    EXPECT_EQ(view.selectionAlpha(), 0);

    // Taps on an item report it; taps on a gap, label or margin do not.
    view.gotSingleTapAtPoint(QPointF(r.x + 5, r.y + 5));
    const RectF r0 = view.itemRects()[0];
    view.gotSingleTapAtPoint(QPointF(r0.x + 5, r0.y + r0.height + 3)); // its label
    view.gotSingleTapAtPoint(QPointF(2, r0.y + 5));                    // the margin
    EXPECT_EQ(source.tapped, (std::vector<int>{5}));

    // No items: content is the padding, nothing added.
    Source empty;
    ThumbnailView none(clock);
    Show(none, 320, 480);
    none.setDataSource(&empty);
    none.reloadData();
    EXPECT_EQ(none.contentSize().height(), 10);
    EXPECT_TRUE(none.itemViews().empty());
}

class Delegate : public PDFViewDelegate {
public:
    void pdfViewDidEndScrollingWithNextPageVisible(PDFView&) override { events.push_back("next"); }
    void pdfViewDidEndScrollingWithPrevPageVisible(PDFView&) override { events.push_back("prev"); }
    void pdfViewPageGotSingleTap(PDFView&, QPointF) override { events.push_back("tap"); }
    void pdfViewPageGotDoubleTap(PDFView&, QPointF) override { events.push_back("double"); }
    void pdfViewWantsPageTurn(PDFView&, bool next) override {
        events.push_back(next ? "turn next" : "turn prev");
    }
    std::vector<std::string> events;
};

// The reading keys on a page that fits: PageDown, Space, Down and Right turn to the next page,
// PageUp, Shift+Space, Backspace, Up and Left back. On a page taller than the view they move
// over it first, and turn once its end is in view.
TEST_F(PdfViews, ReadingKeysTurnThePageOnceItsEndIsInView) {
    PDFView view(clock);
    Delegate delegate;
    view.setDelegate(&delegate);
    Show(view, 320, 480);
    view.setFullPageNativeSize(QSizeF(612, 792));
    ASSERT_EQ(view.zoomState(), 0); // the whole page in view
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* event;
    };
    const Key keys[] = {
        {Qt::Key_PageDown, {}, "turn next"}, {Qt::Key_Space, {}, "turn next"},
        {Qt::Key_Down, {}, "turn next"},     {Qt::Key_Right, {}, "turn next"},
        {Qt::Key_PageUp, {}, "turn prev"},   {Qt::Key_Space, Qt::ShiftModifier, "turn prev"},
        {Qt::Key_Backspace, {}, "turn prev"}, {Qt::Key_Up, {}, "turn prev"},
        {Qt::Key_Left, {}, "turn prev"},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.event + std::string(" by ") + QKeySequence(k.key).toString().toStdString());
        delegate.events.clear();
        QTest::keyClick(&view, k.key, k.mods);
        EXPECT_EQ(delegate.events, std::vector<std::string>{k.event});
    }

    // Zoomed to twice its size the page is taller than the view: Down moves over it, PageDown
    // a screenful, and only at the bottom does a key turn the page.
    view.zoomLive(2, QPointF(0, 0));
    view.didEndZooming();
    view.scrollToPageTop();
    delegate.events.clear();
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.contentOffset().y(), 40);
    EXPECT_TRUE(delegate.events.empty());
    for (int i = 0; i < 20 && delegate.events.empty(); ++i)
        QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_EQ(delegate.events, std::vector<std::string>{"turn next"});
    EXPECT_GT(view.contentOffset().y(), 40);
}

// The wheel over a page that fits turns it, a notch at a time (half notches add up), and a
// touchpad's burst of steps turns it once per pause; over a taller page it scrolls first.
TEST_F(PdfViews, WheelTurnsAPageThatFits) {
    PDFView view(clock);
    Delegate delegate;
    view.setDelegate(&delegate);
    Show(view, 320, 480);
    view.setFullPageNativeSize(QSizeF(612, 792));
    const auto wheel = [&](int delta) {
        const QPointF at(100, 100);
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    };
    wheel(-120);
    EXPECT_EQ(delegate.events, std::vector<std::string>{"turn next"});
    for (int i = 0; i < 10; ++i)
        wheel(-120); // the same flick
    EXPECT_EQ(delegate.events.size(), 1u);
    clock.Advance(PDFView::kWheelTurnPauseMs);
    wheel(-60);
    EXPECT_EQ(delegate.events.size(), 1u) << "half a notch";
    wheel(-60);
    EXPECT_EQ(delegate.events.back(), "turn next");
    clock.Advance(PDFView::kWheelTurnPauseMs);
    wheel(120);
    EXPECT_EQ(delegate.events.back(), "turn prev");
    EXPECT_EQ(delegate.events.size(), 3u);

    view.zoomLive(2, QPointF(0, 0));
    view.didEndZooming();
    view.scrollToPageTop();
    clock.Advance(PDFView::kWheelTurnPauseMs);
    delegate.events.clear();
    wheel(-120);
    EXPECT_GT(view.contentOffset().y(), 0);
    EXPECT_TRUE(delegate.events.empty());
}

TEST_F(PdfViews, FullPageZoomStatesThroughResizeAndGestures) {
    PDFView view(clock);
    Show(view, 768, 960);
    view.setFullPageNativeSize(QSizeF(612, 792));
    const double best = std::min(768.0 / 612, 960.0 / 792);
    EXPECT_EQ(view.zoomState(), 0);
    EXPECT_DOUBLE_EQ(view.zoomScale(), best);
    // The page is centred.
    const QRectF page = view.pageFrameInViewport();
    EXPECT_NEAR(page.center().x(), view.viewport()->width() / 2.0, 0.5);
    EXPECT_NEAR(page.center().y(), view.viewport()->height() / 2.0, 0.5);

    view.fitToWidth();
    clock.Advance(pdfview::kZoomAnimationMs);
    EXPECT_EQ(view.zoomState(), 1);
    view.resize(1024, 704);
    QApplication::processEvents();
    EXPECT_EQ(view.zoomState(), 1);
    EXPECT_NEAR(view.zoomScale(), view.viewport()->width() / 612.0, 1e-9);

    // A pinch to 3 is zoom state 2, kept within the limits across a resize.
    view.zoomLive(3, QPointF(100, 100));
    view.didEndZooming();
    EXPECT_EQ(view.zoomState(), 2);
    view.resize(800, 600);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(view.zoomScale(), 3);
    // Ctrl+wheel steps up to 8; the zoom ends 0.3 s after the last step.
    for (int i = 0; i < 30; ++i) {
        QWheelEvent wheel(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(view.viewport(), &wheel);
    }
    EXPECT_DOUBLE_EQ(view.zoomScale(), 8);
    clock.Advance(PDFView::kWheelZoomEndMs);
    EXPECT_FALSE(view.canZoomMore());
    view.bestFit();
    clock.Advance(pdfview::kZoomAnimationMs);
    EXPECT_EQ(view.zoomState(), 0);
    EXPECT_NEAR(view.zoomScale(), view.minScale(), 1e-9);
}

// Actual Size in a view larger than the page: the page at its own size, centred, and so through
// a resize; Zoom to fit brings the best fit back.
TEST_F(PdfViews, ActualSizeInAViewLargerThanThePage) {
    PDFView view(clock);
    Show(view, 1200, 1000);
    view.setFullPageNativeSize(QSizeF(612, 792));
    ASSERT_GT(view.zoomScale(), 1);
    view.actualSize();
    clock.Advance(pdfview::kZoomAnimationMs + 20);
    EXPECT_EQ(view.zoomState(), 2);
    EXPECT_DOUBLE_EQ(view.zoomScale(), 1);
    const QRectF page = view.pageFrameInViewport();
    EXPECT_NEAR(page.width(), 612, 0.5);
    EXPECT_NEAR(page.height(), 792, 0.5);
    EXPECT_NEAR(page.center().x(), view.viewport()->width() / 2.0, 0.5);
    view.resize(1300, 1100);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(view.zoomScale(), 1);
    view.bestFit();
    clock.Advance(pdfview::kZoomAnimationMs + 20);
    EXPECT_NEAR(view.zoomScale(), view.minScale(), 1e-9);
    EXPECT_GT(view.zoomScale(), 1);
}

TEST_F(PdfViews, FloatingControlsAndPullHints) {
    PDFView view(clock);
    Delegate delegate;
    view.setDelegate(&delegate);
    Show(view, 320, 480);
    view.setFullPageNativeSize(QSizeF(612, 792));
    view.setPageLabelText(" 2 of 3 ");
    view.setPageButtonsEnabled(true, true);

    // Shown by a page change; gone 2.5 s later. Outside full screen only the label.
    view.showFloatingControlsAnimated(true);
    EXPECT_TRUE(view.floatingControlsShowing());
    EXPECT_EQ(view.floatingButtonsAlpha(), 0);
    clock.Advance(pdfview::kFloatingControlsHideMs - 1);
    EXPECT_TRUE(view.floatingControlsShowing());
    clock.Advance(1);
    EXPECT_FALSE(view.floatingControlsShowing());
    clock.Advance(pdfview::kFloatingFadeOutMs);
    // In full screen the buttons come with the label; a new show restarts the 2.5 s.
    view.setToolbarHidden(true);
    view.showFloatingControlsAnimated(false);
    EXPECT_EQ(view.floatingButtonsAlpha(), 1);
    clock.Advance(2000);
    view.showFloatingControlsAnimated(false);
    clock.Advance(2000);
    EXPECT_TRUE(view.floatingControlsShowing());
    clock.Advance(500);
    EXPECT_FALSE(view.floatingControlsShowing());

    // The buttons sit on the bottom edge of the page.
    const QRectF page = view.pageFrameInViewport().translated(view.viewport()->pos());
    EXPECT_EQ(view.gotoNextButton()->geometry().bottom() + 1, int(std::floor(page.bottom())));

    // Hints: half-shown out of view; a pull far enough reveals one and reports it.
    EXPECT_EQ(view.nextHintLook().labelAlpha, 1);
    EXPECT_EQ(view.nextHintLook().arrowAlpha, 0.5);
    EXPECT_FALSE(view.gotoNextLabelOnscreen());
    view.dragBy(QPointF(0, -60)); // not far enough
    view.endDrag();
    EXPECT_TRUE(delegate.events.empty());
    clock.Advance(PDFView::kBounceBackMs);
    EXPECT_EQ(view.contentOffset(), QPointF(0, 0));
    for (int i = 0; i < 10; ++i)
        view.dragBy(QPointF(0, -40));
    EXPECT_TRUE(view.gotoNextLabelOnscreen());
    EXPECT_EQ(view.nextHintLook().arrowAlpha, 1);
    EXPECT_TRUE(view.nextHintLook().textBlack);
    view.endDrag();
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"next"}));
    clock.Advance(PDFView::kBounceBackMs);
    EXPECT_EQ(view.contentOffset(), QPointF(0, 0));
    for (int i = 0; i < 10; ++i)
        view.dragBy(QPointF(0, 40));
    view.endDrag();
    EXPECT_EQ(delegate.events.back(), "prev");

    // No next page: the hint is invisible (a pull still reports; the screen ignores it).
    view.setPageButtonsEnabled(true, false);
    EXPECT_EQ(view.nextHintLook().labelAlpha, 0);
    EXPECT_EQ(view.nextHintLook().arrowAlpha, 0);
}

TEST_F(PdfViews, TapsFromTheMouse) {
    PDFView view(clock);
    Delegate delegate;
    view.setDelegate(&delegate);
    Show(view, 320, 480);
    view.setFullPageNativeSize(QSizeF(612, 792));
    const QPoint middle = view.viewport()->rect().center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, middle);
    clock.Advance(100);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, middle);
    clock.Advance(1000);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"tap", "double", "tap"}));
}

TEST_F(PdfViews, EveryNamedImageIsDrawn) {
    // Both toolbars' items and groups, as the screen makes them.
    std::vector<pdftoolbar::ItemSpec> specs = pdftoolbar::FullPageItems();
    for (const pdftoolbar::ItemSpec& item : pdftoolbar::ThumbnailItems())
        specs.push_back(item);
    std::set<std::string> names;
    for (const pdftoolbar::ItemSpec& spec : specs) {
        names.insert(spec.image);
        for (const pdftoolbar::ItemSpec& member : spec.items)
            names.insert(member.image);
    }
    EXPECT_EQ(names.size(), 18u);
    for (const std::string& name : names) {
        const QImage image = PdfArtwork(name);
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), QSize(24, 24)) << name;
    }
    // The navigation bar finds its page arrows through the application's images.
    RegisterPdfArtwork();
    for (const char* name : {"prevPage_unselected.png", "nextPage_unselected.png"})
        EXPECT_EQ(UiImage(name).size(), QSize(24, 24)) << name;
    // The floating buttons and the pull hints' arrows.
    for (const char* name : {"float_prevPage_unselected.png", "float_nextPage_unselected.png",
                             "float_gotoPage_unselected.png", "fullscreenExit.png"})
        EXPECT_EQ(PdfArtwork(name).size(), QSize(32, 32)) << name;
    PDFView view(clock);
    for (QPushButton* button : {view.gotoPrevButton(), view.gotoNextButton(), view.gotoPageButton(),
                                view.pdfExitFullScreenButton()}) {
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_TRUE(button->text().isEmpty());
    }
    EXPECT_TRUE(PdfArtwork("no_such_image.png").isNull());
}

} // namespace pdf_views_test
