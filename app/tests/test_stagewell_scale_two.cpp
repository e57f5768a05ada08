// The presentation screen on a display of two device pixels a point (QT_SCALE_FACTOR=2, in a
// process of its own, since Qt takes the scale once): the toolbar's buttons carry the drawings
// made at 48 pixels for 24 points; in the outline the engine draws at 236 dots per inch into a
// canvas of the view's size in device pixels, and the caret on it is two device pixels wide.
#include "app/controls/popup-toolbar.h"
#include "app/slides/outline-view.h"
#include "app/slides/stagewell-artwork.h"
#include "app/slides/stagewell-document-pane.h"
#include "app/slides/stagewell-toolbar.h"
#include "app/slides/stagewell-view.h"
#include "app/ui/device-profile.h"
#include "qt-test-env.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace stagewell_scale_two_test {

namespace fs = std::filesystem;
using stagewell_driver::World;

// Run by the test below in a process at scale 2.
TEST(StagewellScaleTwoCorpus, DISABLED_ChildAtScaleTwo) {
    app_test::EnsureQtApp();
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "run at QT_SCALE_FACTOR=2";
    World world;
    FixedDeviceProfile device;
    device.SetPixelRatio(2);
    const std::string path = world.home + "/Documents/deck.ppt";
    fs::copy_file(testsupport::CorpusPath("poi/slideshow/37625.ppt"), path);
    StagewellScreenWidgetServices services;
    services.controller = world.services;
    services.makeDocumentView =
        StagewellDocumentPane::Maker(world.scheduler, device, world.defaults);
    std::unique_ptr<StagewellScreen> screen = StagewellScreen::Make(path, 0, services);
    ASSERT_NE(screen, nullptr);
    screen->SetNavigator(&world.navigator);
    screen->resize(320, 460);
    screen->show();
    screen->DidAppear();
    StagewellDocumentViewController& controller = screen->controller();
    ASSERT_TRUE(world.PumpUntil(
        [&] { return controller.state() == StagewellDocumentViewController::State::kOpen; }));
    auto* pane = dynamic_cast<StagewellDocumentPane*>(screen->documentWidget());
    ASSERT_NE(pane, nullptr);
    StagewellView* view = pane->presentationView();
    view->animations().FinishAll();

    // Every image on the bar is a 2x drawing: 48 device pixels for 24 points, and the very
    // pixels of the drawing made for two (engraved from it), not the small one scaled up.
    controls::BMPopupToolbar* bar = pane->toolbarHost()->toolbar();
    int images = 0;
    for (const controls::PopupToolbarItemPtr& item : bar->items()) {
        if (item->image().isNull())
            continue;
        SCOPED_TRACE(item->tag());
        ++images;
        EXPECT_EQ(item->image().devicePixelRatio(), 2.0);
        EXPECT_EQ(item->image().size(), QSize(48, 48));
        EXPECT_EQ(item->image().deviceIndependentSize(), QSizeF(24, 24));
    }
    EXPECT_GE(images, 3);
    int buttons = 0;
    for (const controls::BMPopupToolbar::BarEntry& entry : bar->barEntries()) {
        const auto* button = dynamic_cast<const controls::PopupToolbarButton*>(entry.view);
        if (button == nullptr || button->image().isNull())
            continue;
        ++buttons;
        EXPECT_EQ(button->image().devicePixelRatio(), 2.0) << entry.tag;
        EXPECT_EQ(button->image().width(), 48) << entry.tag;
    }
    EXPECT_EQ(buttons, images);

    // The outline: 236 dots per inch, the canvas in device pixels, the caret two of them.
    pane->actions().gotoChoiceSelected(kStagewellItemOutlineView);
    view->animations().FinishAll();
    ASSERT_TRUE(pane->inOutline());
    OutlineView* outline = view->outlineView();
    EXPECT_EQ(outline->contentsScale(), 2.0);
    const QImage shown = outline->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(outline->engineDpi(), 236);
    const QImage canvas = outline->canvasImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(canvas.size(), outline->size() * 2);
    ASSERT_EQ(shown.size(), canvas.size());
    ASSERT_TRUE(outline->cursor()->isShown());
    // What the view shows over the engine's canvas is the caret alone (a caret selection has
    // no pins): the columns it covers.
    std::set<int> columns;
    int rows = 0;
    for (int y = 0; y < shown.height(); ++y) {
        bool inRow = false;
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != canvas.pixel(x, y)) {
                columns.insert(x);
                inRow = true;
            }
        rows += inRow;
    }
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(*columns.rbegin(), *columns.begin() + 1);
    EXPECT_EQ(rows, int(std::lround(outline->cursor()->height() * 2.0)));
}

TEST(StagewellScaleTwoCorpus, ToolbarOutlineAndCaretAtScaleTwo) {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const auto run = testsupport::Run(
        {"/usr/bin/env", "OSTX_TEST_SCALE_FACTOR=2", "QT_QPA_PLATFORM=offscreen",
         std::string(self, size_t(n)), "--gtest_also_run_disabled_tests",
         "--gtest_filter=StagewellScaleTwoCorpus.DISABLED_ChildAtScaleTwo"},
        300);
    EXPECT_EQ(run.status, 0) << run.out.substr(run.out.size() > 4000 ? run.out.size() - 4000 : 0)
                             << run.err.substr(0, 2000);
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

} // namespace stagewell_scale_two_test
