// The presentation screen with its real document view (offscreen, the scheduler's fake clock)
// on a copy of a corpus deck, for the tests that drive its widgets with QTest events.
#pragma once

#include "app/slides/outline-view.h"
#include "app/slides/stagewell-document-pane.h"
#include "app/slides/stagewell-screen.h"
#include "app/slides/stagewell-view.h"
#include "app/ui/clipboard.h"
#include "app/ui/device-profile.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace stagewell_driver {

/// A presentation screen with its real document view on a copy of a corpus deck, open and in
/// the outline; `clipboard` is the system clipboard its clip follows (null: none).
class PaneSession {
public:
    explicit PaneSession(const char* deck, IClipboard* clipboard = nullptr) {
        const std::string path =
            world.home + "/Documents/deck" + std::filesystem::path(deck).extension().string();
        std::filesystem::copy_file(testsupport::CorpusPath(deck), path);
        world.services.clipboard = clipboard;
        StagewellScreenWidgetServices services;
        services.controller = world.services;
        services.makeDocumentView =
            StagewellDocumentPane::Maker(world.scheduler, device, world.defaults);
        screen = StagewellScreen::Make(path, 0, services);
        if (screen == nullptr)
            return;
        screen->SetNavigator(&world.navigator);
        screen->resize(320, 460);
        screen->show();
        screen->activateWindow();
        (void)QTest::qWaitForWindowActive(screen.get());
        screen->DidAppear();
        if (!world.PumpUntil([&] {
                return screen->controller().state() ==
                       StagewellDocumentViewController::State::kOpen;
            }))
            return;
        pane = dynamic_cast<StagewellDocumentPane*>(screen->documentWidget());
        if (pane == nullptr)
            return;
        pane->actions().gotoChoiceSelected(kStagewellItemOutlineView);
        outline = pane->presentationView()->outlineView();
        outline->updateCanvas();
    }
    ~PaneSession() {
        if (pane != nullptr)
            (void)world.PumpUntil([&] { return !pane->renderer().isLoading(); });
    }
    StagewellDocumentViewController& controller() { return screen->controller(); }
    StagewellFile& file() { return *controller().file(); }
    std::pair<uint32_t, uint32_t> Selection() {
        std::lock_guard<StagewellFile> hold(file());
        sgw_view_mode mode = Brommel_Ostrane_Stagewell::kSgwViewOutline;
        int slide = 0;
        uint32_t start = 0, end = 0;
        EXPECT_EQ(file().engine().getSelection(file().file(), &mode, &slide, &start, &end),
                  kResultOk);
        return {start, end};
    }
    /// Just inside the left half of the character at `offset`, in the outline view's points.
    QPoint Before(uint32_t offset) {
        std::lock_guard<StagewellFile> hold(file());
        ost_rect rects[8] = {};
        uint32_t count = 8;
        EXPECT_EQ(file().engine().getCharacterRangeRegion(
                      file().file(), Brommel_Ostrane_Stagewell::kSgwViewOutline, offset, offset + 1,
                      rects, &count),
                  kResultOk);
        const double scale = outline->contentsScale();
        return QPoint(int((rects[0].x + 1) / scale),
                      int((rects[0].y + rects[0].height / 2) / scale));
    }

    World world;
    FixedDeviceProfile device;
    std::unique_ptr<StagewellScreen> screen;
    StagewellDocumentPane* pane = nullptr;
    OutlineView* outline = nullptr;
};

} // namespace stagewell_driver
