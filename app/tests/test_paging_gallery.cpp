// The paging toolbars' gallery against golden pictures (two pages, an open panel, a tooltip),
// offscreen; test_galleries_on_x.cpp takes the same pictures on a real X server.
#include "gallery-golden.h"
#include "paging-gallery.h"
#include "qt-test-env.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace paging_gallery_test {

using app_test::PagingGallery;

TEST(AppPagingGallery, OffscreenRegionsMatchTheirGoldens) {
    app_test::EnsureQtApp();
    ManualScheduler clock;
    std::vector<std::string> log;
    PagingGallery gallery(clock, [&log](const std::string& line) { log.push_back(line); });
    gallery.show();
    QCoreApplication::sendPostedEvents();
    gallery.OpenPanelAndHoldTooltip();
    clock.Advance(2000); // the tooltip's delay and reveal, the panel's zoom
    QCoreApplication::sendPostedEvents();
    const QImage picture = gallery.grab().toImage();
    ASSERT_EQ(picture.size(), QSize(PagingGallery::kWidth, PagingGallery::kHeight));
    for (const PagingGallery::Region& region : PagingGallery::Regions())
        app_test::ExpectGalleryGolden(picture.copy(region.rect),
                                      std::string("paging-") + region.name, 0);
    gallery.Release();
    clock.Advance(1000);
    EXPECT_TRUE(log.empty());
}

} // namespace paging_gallery_test
