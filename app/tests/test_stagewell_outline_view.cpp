// The outline view over corpus decks opened through the screen's file object: the canvas in
// device pixels at 118 dots per inch a pixel ratio (236 and a one-point caret, two device
// pixels, at a ratio of 2); after a scroll and its recentring the canvas is what a fresh draw
// of the same position gives, pixel for pixel, and a scroll past the top is pulled back; the
// pins take touches within their widened areas only while shown.
#include "appbase/scheduler.h"
#include "app/slides/outline-scroll.h"
#include "app/slides/outline-view.h"
#include "app/views/pin-view.h"
#include "app/slides/stagewell-file.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"

#include <QImage>

#include <gtest/gtest.h>

#include <mutex>

namespace outline_view_test {

using Brommel_Ostrane_Stagewell::kSgwViewOutline;

const char* const kDeck = "poi/slideshow/37625.ppt"; // several screens of outline

std::shared_ptr<StagewellFile> OpenDeck(const char* relative) {
    auto file = StagewellFile::initWithFile(testsupport::CorpusPath(relative));
    EXPECT_NE(file, nullptr);
    if (file != nullptr)
        EXPECT_EQ(file->openFile(nullptr), kResultOk);
    return file;
}

TEST(OutlineViewCorpus, CanvasCaretPinsAndRecentring) {
    app_test::EnsureQtApp();
    ManualScheduler scheduler;
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        auto file = OpenDeck(kDeck);
        ASSERT_NE(file, nullptr);
        OutlineView view(QRect(0, 0, 300, 400), scheduler);
        ASSERT_TRUE(view.valid());
        view.setContentsScale(ratio);
        view.setFile(file);
        view.updateCanvas();
        EXPECT_EQ(view.engineDpi(), int(118 * ratio));
        EXPECT_EQ(view.canvasImage().size(), QSize(int(300 * ratio), int(400 * ratio)));
        // The caret at the outline's start: two device pixels wide.
        ASSERT_GT(view.cursor()->alpha(), 0);
        EXPECT_DOUBLE_EQ(view.cursor()->geometry().width() * ratio, 2.0);
        EXPECT_FALSE(OutlineView::PinShown(view.startPin()));
    }

    // The pins of a range selection and their areas.
    auto file = OpenDeck(kDeck);
    OutlineView view(QRect(0, 0, 300, 400), scheduler);
    view.setContentsScale(1);
    view.setFile(file);
    view.updateCanvas();
    {
        std::lock_guard<StagewellFile> lock(*file);
        ASSERT_EQ(file->engine().setSelection(file->file(), kSgwViewOutline, 2, 6), kResultOk);
    }
    view.setIsDirty();
    view.updateCanvas();
    ASSERT_TRUE(OutlineView::PinShown(view.startPin()));
    ASSERT_TRUE(OutlineView::PinShown(view.endPin()));
    EXPECT_FALSE(view.cursor()->isShown());
    const QRectF start = view.startPin()->frame();
    const QPointF middle = start.center();
    // The bar is 2 points wide: its middle is 1 point in, so 15 points out of the bar is 16 from it.
    EXPECT_EQ(view.hitTestPoint(middle + QPointF(-15.5, 0)), view.startPin());
    EXPECT_EQ(view.hitTestPoint(QPointF(middle.x(), start.bottom() + 9)), view.startPin());
    EXPECT_EQ(view.hitTestPoint(middle + QPointF(-16.5, 0)), &view);
    const QRectF end = view.endPin()->frame();
    EXPECT_EQ(view.hitTestPoint(end.center() + QPointF(15.5, 0)), view.endPin());
    EXPECT_EQ(view.hitTestPoint(end.center() + QPointF(16.5, 0)), &view);
    view.setUserInteractionEnabled(false);
    EXPECT_EQ(view.hitTestPoint(middle), &view);
    view.setUserInteractionEnabled(true);
    // A caret again: the pins hide and take nothing.
    {
        std::lock_guard<StagewellFile> lock(*file);
        ASSERT_EQ(file->engine().setSelection(file->file(), kSgwViewOutline, 0, 0), kResultOk);
    }
    view.setIsDirty();
    view.updateCanvas();
    EXPECT_FALSE(OutlineView::PinShown(view.startPin()));
    EXPECT_EQ(view.hitTestPoint(middle), &view);

    // A scroll of 250 points and its recentring draw what a fresh view of that position draws.
    double y = 0;
    ASSERT_EQ(StagewellScrollOutlineBy(*file, 1000000, 1000250, 400, 1, &y), kResultOk);
    EXPECT_EQ(y, 1000250);
    view.setIsDirty();
    view.updateCanvas();
    const QImage scrolled = view.canvasImage();
    auto fresh = OpenDeck(kDeck);
    OutlineView other(QRect(0, 0, 300, 400), scheduler);
    other.setContentsScale(1);
    other.setFile(fresh);
    other.updateCanvas();
    {
        std::lock_guard<StagewellFile> lock(*fresh);
        int moved = 0;
        ASSERT_EQ(fresh->engine().scrollDown(fresh->file(), kSgwViewOutline, 250, &moved),
                  kResultOk);
        ASSERT_EQ(moved, 250);
        ASSERT_EQ(fresh->engine().setSelection(fresh->file(), kSgwViewOutline, 0, 0), kResultOk);
    }
    other.setIsDirty();
    other.updateCanvas();
    EXPECT_EQ(scrolled, other.canvasImage());

    // Past the top: the engine scrolls back 250 and no more; the content is pulled back.
    ASSERT_EQ(StagewellScrollOutlineBy(*file, 1000250, 999000, 400, 1, &y), kResultOk);
    EXPECT_EQ(y, 1000000);
}

} // namespace outline_view_test
