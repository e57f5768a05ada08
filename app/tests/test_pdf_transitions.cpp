// The PDF view's changes as they are drawn, frame by frame on a hand-driven clock: the curl of a
// page turn moves its fold across the page in its direction, the fade is half way at half its
// time, the flip stands edge-on half way, the page turning into a new orientation starts from
// the frame it had, and every one of them ends on exactly the settled view.
#include "appbase/scheduler.h"
#include "app/slides/pdf/pdf-transitions.h"
#include "app/slides/pdf/pdf-view.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

namespace pdf_transitions_test {

using pdftransition::Kind;

const QColor kOld(255, 0, 0);
const QColor kNew(0, 0, 255);

/// A full-page view whose page is one colour, with a mark in its own top left corner turned
/// with the page, so that its orientation shows.
class ColourPage {
public:
    explicit ColourPage(IScheduler& clock) : view(clock) {
        view.setFullPageContentPainter(
            [this](QPainter& painter, const QRectF& target, const QRectF&, double) {
                painter.fillRect(target, colour);
                if (!mark)
                    return;
                const QSizeF quarter(target.width() / 4, target.height() / 4);
                QPointF at = target.topLeft();
                if (rotation == 90)
                    at.rx() = target.right() - quarter.width();
                painter.fillRect(QRectF(at, quarter), Qt::black);
            });
    }
    QImage Frame() {
        QApplication::processEvents();
        return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    PDFView view;
    QColor colour = kOld;
    bool mark = false;
    int rotation = 0;
};

class PdfTransitions : public ::testing::Test {
protected:
    void SetUp() override { app_test::EnsureQtApp(); }
    static void Show(QWidget& w, int width, int height) {
        w.resize(width, height);
        w.show();
        QApplication::processEvents();
    }
    static bool Near(QColor a, QColor b, int tolerance = 3) {
        return std::abs(a.red() - b.red()) <= tolerance &&
               std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }
    /// The frame of a view that showed `colour` from the start, for the end frames.
    QImage Settled(QColor colour, int width, int height, QSizeF native, bool thumbnails = false) {
        ColourPage page(clock);
        page.colour = colour;
        Show(page.view, width, height);
        page.view.setFullPageNativeSize(native);
        if (thumbnails)
            page.view.setFullPageMode(false, false);
        return page.Frame();
    }
    ManualScheduler clock;
};

/// Where, walking up the page's middle column from its bottom, the new page stops showing.
int NewPageReach(const QImage& frame, const QRect& page) {
    const int x = page.center().x();
    for (int y = page.bottom() - 2; y > page.top(); --y)
        if (QColor(frame.pixel(x, y)) != kNew)
            return y;
    return page.top();
}

TEST_F(PdfTransitions, CurlsMoveTheirFoldAcrossThePageAndEndOnTheSettledPage) {
    struct Case {
        Kind kind;
        bool up;
    };
    for (const Case c : {Case{Kind::kCurlUp, true}, Case{Kind::kCurlDown, false}}) {
        ColourPage page(clock);
        Show(page.view, 200, 250);
        page.view.setFullPageNativeSize(QSizeF(150, 200));
        const QRect frameRect = page.view.pageFrameInViewport().toAlignedRect();
        page.view.beginPageTransition(c.kind);
        page.colour = kNew;
        page.view.viewport()->update();
        ASSERT_TRUE(page.view.transitionRunning());

        // At its start the old page still lies whole.
        QImage frame = page.Frame();
        EXPECT_EQ(QColor(frame.pixel(frameRect.center())), kOld);
        EXPECT_EQ(QColor(frame.pixel(frameRect.bottomRight() - QPoint(3, 3))), kOld);

        // Up: the new page shows from the bottom and the fold climbs. Down: the new page covers
        // from the top left, so what is left of the old page shrinks towards the bottom.
        int last = c.up ? frameRect.bottom() + 1 : frameRect.top() - 1;
        bool paper = false;
        for (int64_t ms : {100, 100, 100, 100}) {
            clock.Advance(ms);
            frame = page.Frame();
            const QColor corner(frame.pixel(frameRect.bottomRight() - QPoint(3, 3)));
            const QColor topLeft(frame.pixel(frameRect.topLeft() + QPoint(3, 3)));
            if (c.up) {
                EXPECT_EQ(corner, kNew) << clock.NowMs();
                const int reach = NewPageReach(frame, frameRect);
                EXPECT_LT(reach, last) << clock.NowMs();
                last = reach;
            } else {
                // The top left is covered: by the new page or by its back still rolled over.
                // (The old page's corner darkens in the shadow of the fold coming near.)
                EXPECT_TRUE(corner.red() > 150 && corner.blue() == 0) << clock.NowMs();
                EXPECT_NE(topLeft, kOld) << clock.NowMs();
                // The first old-coloured pixel down the middle column.
                int y = frameRect.top() + 1;
                while (y < frameRect.bottom() &&
                       QColor(frame.pixel(frameRect.center().x(), y)) != kOld)
                    ++y;
                EXPECT_GT(y, last) << clock.NowMs();
                last = y;
            }
            // The folded-over paper (neither page's colour, light) lies across the column.
            for (int y = frameRect.top(); y <= frameRect.bottom(); ++y) {
                const QColor p(frame.pixel(frameRect.center().x(), y));
                paper = paper || (p.red() > 150 && p.green() > 150 && p.blue() > 150);
            }
        }
        EXPECT_TRUE(paper);

        clock.Advance(100);
        EXPECT_FALSE(page.view.transitionRunning());
        EXPECT_EQ(page.Frame(), Settled(kNew, 200, 250, QSizeF(150, 200)));
    }
}

TEST_F(PdfTransitions, FadeIsHalfWayAtHalfItsTime) {
    ColourPage page(clock);
    Show(page.view, 300, 300);
    page.view.setFullPageNativeSize(QSizeF(200, 200));
    const QPoint middle = page.view.pageFrameInViewport().center().toPoint();
    page.view.beginPageTransition(Kind::kFade);
    page.colour = kNew;
    page.view.viewport()->update();
    const struct {
        int64_t at;
        QColor want;
    } steps[] = {{0, kOld}, {50, QColor(191, 0, 64)}, {100, QColor(128, 0, 128)}};
    for (const auto& s : steps) {
        clock.Advance(s.at - clock.NowMs());
        const QColor got(page.Frame().pixel(middle));
        EXPECT_TRUE(Near(got, s.want)) << s.at << " ms: " << got.red() << "," << got.blue();
    }
    clock.Advance(pdftransition::kFadeMs - clock.NowMs());
    EXPECT_FALSE(page.view.transitionRunning());
    EXPECT_EQ(page.Frame(), Settled(kNew, 300, 300, QSizeF(200, 200)));
}

TEST_F(PdfTransitions, ModeFlipStandsEdgeOnHalfWay) {
    ColourPage page(clock);
    Show(page.view, 320, 400);
    page.view.setFullPageNativeSize(QSizeF(300, 400));
    const QImage before = page.Frame();
    page.view.setFullPageMode(false, true);
    EXPECT_FALSE(page.view.fullPageMode());
    ASSERT_TRUE(page.view.transitionRunning());
    EXPECT_EQ(page.Frame(), before);

    clock.Advance(pdftransition::kFlipMs / 2);
    QImage frame = page.Frame();
    // Edge-on: only a sliver in the middle, black beside it.
    EXPECT_EQ(QColor(frame.pixel(80, 200)), QColor(Qt::black));
    EXPECT_EQ(QColor(frame.pixel(240, 200)), QColor(Qt::black));

    // A quarter turn before the end the old side is gone: the red page shows nowhere.
    clock.Advance(pdftransition::kFlipMs / 4);
    frame = page.Frame();
    EXPECT_NE(QColor(frame.pixel(160, 200)), kOld);

    clock.Advance(pdftransition::kFlipMs / 4);
    EXPECT_FALSE(page.view.transitionRunning());
    EXPECT_EQ(page.Frame(), Settled(kOld, 320, 400, QSizeF(300, 400), true));

    // Not animated: no flip.
    page.view.setFullPageMode(true, false);
    EXPECT_FALSE(page.view.transitionRunning());
}

TEST_F(PdfTransitions, RotationStartsFromTheOldFrameAndEndsOnTheTurnedPage) {
    ColourPage page(clock);
    page.colour = Qt::white;
    page.mark = true;
    Show(page.view, 600, 600);
    page.view.setFullPageNativeSize(QSizeF(300, 400));
    const QRectF before = page.view.pageFrameInViewport();
    const QImage beforeFrame = page.Frame();
    // Turned right: the page is now landscape and its own top left corner at the top right.
    page.rotation = 90;
    page.view.setFullPageNativeSize(QSizeF(400, 300));
    const QRectF after = page.view.pageFrameInViewport();
    ASSERT_GT(after.width(), after.height());
    page.view.animateRotation(90, before);

    // At the start it looks as it did: the mark at the top left of the old, upright frame.
    const QPoint markBefore =
        (before.topLeft() + QPointF(before.width() / 8, before.height() / 8)).toPoint();
    const QPoint outsideOld(int(after.left()) + 5, int(after.center().y()));
    const QPoint outsideNew(int(before.center().x()), int(before.top()) + 5);
    QImage frame = page.Frame();
    EXPECT_EQ(QColor(frame.pixel(markBefore)), QColor(Qt::black));
    EXPECT_EQ(QColor(frame.pixel(outsideOld)), QColor(beforeFrame.pixel(outsideOld)));
    EXPECT_EQ(QColor(frame.pixel(outsideNew)), QColor(Qt::white));

    // Half way the page stands turned by 45 degrees: the old frame's corner is uncovered.
    const QPoint oldCorner = (before.topLeft() + QPointF(3, 3)).toPoint();
    EXPECT_EQ(QColor(frame.pixel(oldCorner)), QColor(Qt::black));
    clock.Advance(pdftransition::kRotateMs / 2);
    frame = page.Frame();
    EXPECT_EQ(QColor(frame.pixel(oldCorner)), QColor(beforeFrame.pixel(outsideOld)));
    EXPECT_EQ(QColor(frame.pixel(after.center().toPoint())), QColor(Qt::white));
    EXPECT_TRUE(page.view.rotationRunning());

    clock.Advance(pdftransition::kRotateMs / 2);
    EXPECT_FALSE(page.view.rotationRunning());
    frame = page.Frame();
    EXPECT_EQ(QColor(frame.pixel(outsideOld)), QColor(Qt::white));
    const QPoint markAfter =
        (after.topRight() + QPointF(-after.width() / 8, after.height() / 8)).toPoint();
    EXPECT_EQ(QColor(frame.pixel(markAfter)), QColor(Qt::black));
}

} // namespace pdf_transitions_test
