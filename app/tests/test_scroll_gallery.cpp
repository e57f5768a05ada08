// The scroll view's gallery against its golden picture: the page flung down from the top of the
// document and held part of the way along the flick, the tiled background above it and the bar
// out, offscreen; test_galleries_on_x.cpp takes the same picture on a real X server.
#include "gallery-golden.h"
#include "qt-test-env.h"
#include "scroll-gallery.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QPropertyAnimation>

#include <gtest/gtest.h>

namespace scroll_gallery_test {

using app_test::ScrollGallery;

TEST(AppScrollGallery, HeldMidFlickMatchesItsGolden) {
    app_test::EnsureQtApp();
    std::vector<std::string> log;
    ScrollGallery gallery([&log](const std::string& line) { log.push_back(line); });
    gallery.show();
    QCoreApplication::sendPostedEvents();
    gallery.FlingDownAndHold();
    BmScrollView& view = gallery.scrollView();
    // A downward flick at the top travels at most 100 points: 1000 t - 1500 t^2 passes 100
    // after t = 0.12, so the path has seven points 20 ms apart played over 140 ms, and 70 ms
    // in shows the fourth, 54.6 points down.
    ASSERT_TRUE(view.animationInFlight());
    EXPECT_EQ(view.flickAnimation()->duration(), 140);
    EXPECT_NEAR(view.containerFrame().y(), 98.4, 0.01);
    EXPECT_EQ(view.getScrollContainer()->pos().y(), 55);
    EXPECT_FALSE(view.getVerticalScrollBar()->isHidden());
    const QImage picture = gallery.grab().toImage();
    ASSERT_EQ(picture.size(), QSize(ScrollGallery::kWidth, ScrollGallery::kHeight));
    app_test::ExpectGalleryGolden(picture, "scroll-mid-flick", 0);
    // Settling ends the flick where its path ends, quietly, and puts the page back.
    gallery.Settle();
    EXPECT_FALSE(view.animationInFlight());
    EXPECT_FALSE(view.flickScrollInProgress());
    EXPECT_EQ(view.getScrollContainer()->pos().y(), 0);
    EXPECT_TRUE(view.getVerticalScrollBar()->isHidden());
    EXPECT_TRUE(log.empty());
}

} // namespace scroll_gallery_test
