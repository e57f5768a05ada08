// The word screen's layout side over the real engine, without widgets: the layouts' settings,
// the chunk loop and its progress, a failing step, rotation, resize and zoom keeping the
// top-left character, update commands from the main thread and from a worker, and no use of a
// released layout while laying out again.
#include "appbase/user-defaults.h"
#include "word-screen-driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace word_screen_layout_test {

using word_screen_driver::ScreenDriver;
using word_screen_driver::World;
using State = PagewellDocumentViewController::State;

/// The document view as a record of what the controller asked of it.
class FakeView : public IPagewellDocumentView {
public:
    explicit FakeView(PagewellDocumentViewController& c) : controller(c) {}

    RectF VisibleBounds() const override { return {offsetX, offsetY, size.width, size.height}; }
    SizeF ContentSize() const override { return content; }
    void SetContentSize(SizeF s) override {
        Touch();
        content = s;
    }
    void SetContentOffset(double x, double y) override {
        Touch();
        offsetX = x;
        offsetY = y;
    }
    void SetTileSize(SizeF s) override {
        Touch();
        tile = s;
    }
    void ReloadTiles() override {
        Touch();
        reloads++;
    }
    void SetZoomLimits(double minimum, double maximum) override {
        Touch();
        minZoom = minimum;
        maxZoom = maximum;
    }
    std::vector<PagewellVisibleTile> VisibleTiles() const override {
        std::vector<PagewellVisibleTile> tiles;
        if (controller.activePagination() == nullptr || tile.height <= 0)
            return tiles;
        const int first = int(offsetY / tile.height);
        const int last = int((offsetY + size.height - 1) / tile.height);
        for (int row = first; row <= last; ++row)
            tiles.push_back({controller.activePagination(),
                             {0, row * tile.height, tile.width, tile.height},
                             reinterpret_cast<void*>(intptr_t(row + 1))});
        return tiles;
    }
    void RefreshTile(const PagewellVisibleTile& t, RectF region) override {
        Touch();
        refreshed.push_back({t.frame, region});
    }
    void InvalidateCanvases() override {
        Touch();
        invalidations++;
    }
    void DropCanvases(pgw_pagination* pagination, RectF region) override {
        Touch();
        drops.push_back({pagination, region});
    }
    void ShowProgressOverlay(float progress, bool fade) override {
        Touch();
        overlay = true;
        fades += fade ? 1 : 0;
        progressSeen.push_back(progress);
    }
    void SetProgress(float progress) override {
        Touch();
        progressSeen.push_back(progress);
    }
    void RemoveProgressOverlay() override {
        Touch();
        overlay = false;
    }

    void Touch() {
        if (std::this_thread::get_id() != mainThread)
            offMainThread++;
    }

    PagewellDocumentViewController& controller;
    std::thread::id mainThread = std::this_thread::get_id();
    SizeF size{320, 480};
    SizeF content;
    SizeF tile;
    double offsetX = 0, offsetY = 0;
    double minZoom = 0, maxZoom = 0;
    int reloads = 0, invalidations = 0, fades = 0, offMainThread = 0;
    bool overlay = false;
    std::vector<float> progressSeen;
    std::vector<std::pair<RectF, RectF>> refreshed;
    std::vector<std::pair<pgw_pagination*, RectF>> drops;
};

/// Counts layout steps, records which layout each one stepped, and fails the chosen one.
struct StepSeam {
    static inline int steps = 0;
    static inline int failAt = -1;
    static inline ResultCode failWith = 0;
    static inline std::vector<pgw_pagination*> stepped;
    static ResultCode Step(pgw_pagination* p, uint32_t* percent) {
        stepped.push_back(p);
        const int n = steps++;
        if (n == failAt)
            return failWith;
        return pgw_pagination_process_chunk(p, percent);
    }
    static void Reset() {
        stepped.clear();
        steps = 0;
        failAt = -1;
        failWith = 0;
    }
};

/// A plain-text document of `paragraphs` numbered paragraphs.
std::string LongText(World& world, int paragraphs, const char* name = "Long.txt") {
    const std::string path = world.dir / (std::string("Documents/") + name);
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < paragraphs; ++i)
        out << "Paragraph " << i
            << " of a long document, with enough words in it to wrap over a few lines of a "
               "phone's narrow screen.\r\n";
    return path;
}

class WordScreenLayout : public testing::Test {
protected:
    void SetUp() override {
        StepSeam::Reset();
        calls.processChunk = &StepSeam::Step;
        world.services.engine = &calls;
        world.services.device = &device;
    }
    /// A screen on the long document with the fake view, opened and laid out.
    std::unique_ptr<ScreenDriver> OpenLong(int paragraphs = 400) {
        auto s = std::make_unique<ScreenDriver>(world, LongText(world, paragraphs), 0);
        EXPECT_NE(s->controller, nullptr);
        view = std::make_unique<FakeView>(*s->controller);
        s->controller->setDocumentView(view.get());
        EXPECT_TRUE(s->Open());
        EXPECT_EQ(s->controller->state(), State::kOpen);
        return s;
    }
    /// The top of the character `cp` in the active layout, in points.
    double TopOf(ScreenDriver& s, uint32_t cp) {
        std::lock_guard<PagewellFile> hold(*s.controller->file());
        ost_rect rects[3]{};
        uint32_t count = 0;
        EXPECT_EQ(pgw_pagination_locate_character_range(s.controller->activePagination(),
                                                        kPgwViewMain, cp, cp, rects, &count),
                  0u);
        return double(rects[0].y) / device.PixelRatio();
    }
    /// Scrolls the fake view to `y` and ends the scroll as the scroll view does.
    void ScrollTo(ScreenDriver& s, double y) {
        view->offsetY = y;
        s.controller->tiledScrollViewDidScroll();
        s.controller->tiledScrollViewDidEndScrolling();
    }

    World world;
    FixedDeviceProfile device;
    PagewellEngineCalls calls;
    std::unique_ptr<FakeView> view;
};

// The eight words for the phone and the tablet at scales 1 and 2, in either window orientation.
TEST(WordScreenLayoutSettings, WordsForPhoneAndTablet) {
    struct Case {
        SizeF screen;
        double scale;
        bool tablet;
        bool portrait;
        int32_t table, height, wrap, dpi;
    };
    const Case cases[] = {
        {{320, 480}, 1, false, true, 480, 480, 320, 112},
        {{320, 480}, 1, false, false, 720, 320, 480, 112},
        {{480, 320}, 1, false, true, 480, 480, 320, 112}, // a landscape window: same layouts
        {{320, 480}, 2, false, true, 960, 960, 640, 224},
        {{320, 480}, 2, false, false, 1440, 640, 960, 224},
        {{768, 1024}, 1, true, true, 768, 1024, 768, 112},
        {{768, 1024}, 1, true, false, 1024, 768, 1024, 112},
        {{768, 1024}, 2, true, true, 1536, 2048, 1536, 224},
        {{768, 1024}, 2, true, false, 2048, 1536, 2048, 224},
        {{320.6, 480.6}, 1.5, false, true, 720, 720, 480, 168}, // truncated at each step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.width << "x" << c.screen.height << " @"
                                        << c.scale << (c.tablet ? " tablet" : " phone")
                                        << (c.portrait ? " portrait" : " landscape"));
        const pgw_pagination_settings s =
            wordscreen::PaginationSettingsFor(c.screen, c.scale, c.tablet, 112, c.portrait);
        EXPECT_EQ(s.kind, 0);
        EXPECT_EQ(s.table_width, c.table);
        EXPECT_EQ(s.view_mask, 1);
        EXPECT_EQ(s.view_height, c.height);
        EXPECT_EQ(s.wrap_width, c.wrap);
        EXPECT_EQ(s.margin, 5);
        EXPECT_EQ(s.resolution, c.dpi);
        EXPECT_EQ(s.picture_cache_limit, 100000);
    }
}

TEST(WordScreenLayoutSettings, BarRisesWithTheSlowerLayout) {
    struct Case {
        double ratio;
        uint32_t percent;
        double bar;
    };
    const Case cases[] = {{0.85, 0, 0.15}, {0.85, 50, 0.575}, {0.85, 100, 1.0},
                          {1.0, 0, 0.0},   {1.0, 37, 0.37},   {1.0, 100, 1.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(wordscreen::LayoutProgress(c.ratio, c.percent), c.bar);
}

// The open lays both layouts out in several steps on the main loop: the bar rises from 0.15 to
// 1 without going back, other work runs between steps, and the portrait layout ends active
// with the screen's own words.
TEST_F(WordScreenLayout, ChunkLoopServesTheLoopAndRaisesTheBar) {
    auto s = std::make_unique<ScreenDriver>(world, LongText(world, 400), 0);
    view = std::make_unique<FakeView>(*s->controller);
    s->controller->setDocumentView(view.get());
    EXPECT_TRUE(view->overlay) << "the overlay covers the screen from the start";
    s->controller->viewDidAppear();
    int servedWhileLaying = 0;
    std::function<void()> input = [&] {
        if (s->controller->state() == State::kLayingOut)
            servedWhileLaying++;
        if (s->controller->state() != State::kOpen)
            world.scheduler.After(1, input);
    };
    world.scheduler.After(1, input);
    ASSERT_TRUE(s->Settle());
    ASSERT_EQ(s->controller->state(), State::kOpen);
    EXPECT_GT(StepSeam::steps, 4) << "more than one step per layout";
    EXPECT_GE(servedWhileLaying, StepSeam::steps / 2 - 1) << "input served between steps";
    ASSERT_GE(view->progressSeen.size(), 3u);
    EXPECT_EQ(view->progressSeen[0], 0.0f) << "opening";
    EXPECT_FLOAT_EQ(view->progressSeen[1], 0.15f) << "opened";
    EXPECT_FLOAT_EQ(view->progressSeen.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(view->progressSeen.begin(), view->progressSeen.end()));
    EXPECT_FALSE(view->overlay);
    EXPECT_TRUE(s->controller->firstPaginationComplete());
    EXPECT_EQ(s->controller->activePagination(), s->controller->portraitPagination());
    EXPECT_EQ(view->tile.width, 320);
    EXPECT_EQ(view->tile.height, 200);
    EXPECT_GT(view->content.height, 480) << "the laid-out height, not the screen's";
    pgw_pagination_settings words{};
    {
        std::lock_guard<PagewellFile> hold(*s->controller->file());
        ASSERT_EQ(pgw_pagination_get_settings(s->controller->landscapePagination(), &words), 0u);
    }
    EXPECT_EQ(words.wrap_width, 480);
    EXPECT_EQ(words.table_width, 720);
}

// After an open the first screen shows as soon as its lines are laid out: the overlay goes and
// the shown layout becomes active while the rest is laid out behind it, the shown orientation
// to its end before the other begins; the bar is redrawn a few times, not at every step; and
// the end of the layout leaves the user where they scrolled to.
TEST_F(WordScreenLayout, FirstScreenShowsBeforeTheRestIsLaidOut) {
    auto s = std::make_unique<ScreenDriver>(world, LongText(world, 400), 0);
    view = std::make_unique<FakeView>(*s->controller);
    s->controller->setDocumentView(view.get());
    s->controller->viewDidAppear();
    // A millisecond at a time, so that the steps come one by one.
    for (int i = 0; i < 60000 && s->controller->activePagination() == nullptr; ++i) {
        if (!world.queue.RunNext(1))
            world.scheduler.Advance(1);
    }
    ASSERT_NE(s->controller->activePagination(), nullptr);
    EXPECT_EQ(s->controller->state(), State::kLayingOut);
    EXPECT_TRUE(s->controller->showingWhileLayingOut());
    EXPECT_EQ(StepSeam::steps, 1) << "one chunk holds the first screen's lines";
    EXPECT_FALSE(view->overlay);
    EXPECT_EQ(s->controller->activePagination(), s->controller->portraitPagination());
    EXPECT_EQ(view->tile.height, 200);
    const double firstHeight = view->content.height;
    EXPECT_GT(firstHeight, 480);
    ScrollTo(*s, 300);

    ASSERT_TRUE(s->Settle());
    ASSERT_EQ(s->controller->state(), State::kOpen);
    EXPECT_FALSE(s->controller->showingWhileLayingOut());
    EXPECT_GT(view->content.height, firstHeight) << "the content grew with the layout";
    // Canvases from the first screen's end down were dropped as the layout went past it.
    const double firstEnd = firstHeight - wordscreen::kSpaceBelowText;
    EXPECT_TRUE(std::any_of(view->drops.begin(), view->drops.end(), [&](const auto& drop) {
        return drop.first == s->controller->portraitPagination() && drop.second.y == firstEnd &&
               drop.second.height > 1e6;
    }));
    EXPECT_DOUBLE_EQ(view->offsetY, 300) << "the layout's end moved nobody";
    // Every portrait step before the first landscape one, each layout stepped once a turn.
    pgw_pagination* portrait = s->controller->portraitPagination();
    const auto firstLandscape = std::find(StepSeam::stepped.begin(), StepSeam::stepped.end(),
                                          s->controller->landscapePagination());
    ASSERT_NE(firstLandscape, StepSeam::stepped.end());
    EXPECT_GT(firstLandscape - StepSeam::stepped.begin(), 2);
    EXPECT_EQ(std::count(firstLandscape, StepSeam::stepped.end(), portrait), 0);
    // The bar: opening, opened, a few values, and the end; fewer than the steps.
    EXPECT_LT(view->progressSeen.size(), size_t(StepSeam::steps));
    EXPECT_FLOAT_EQ(view->progressSeen.back(), 1.0f);
    s->controller->setDocumentView(nullptr);
}

// Laid out and idle, the layout side leaves no task behind: no step, no progress, no poll;
// an edit schedules nothing that stays.
TEST_F(WordScreenLayout, LaidOutScreenLeavesNothingScheduled) {
    auto s = OpenLong();
    EXPECT_EQ(world.scheduler.Pending(), 0u);
    ASSERT_EQ(s->Type(u"Typed. "), 0u);
    world.scheduler.Advance(1000);
    EXPECT_EQ(world.scheduler.Pending(), 0u);
    s->controller->setDocumentView(nullptr);
}

// A failing step stops the loop: one report, the document suspended with its record, the
// screen gone; the next screen resumes it and lays it out.
TEST_F(WordScreenLayout, FailingStepIsReportedOnceAndTheDocumentComesBack) {
    const std::string path = LongText(world, 400);
    {
        ScreenDriver s(world, path, 0);
        FakeView v(*s.controller);
        s.controller->setDocumentView(&v);
        StepSeam::failAt = 3;
        StepSeam::failWith = 0x07370902;
        ASSERT_TRUE(s.Open());
        EXPECT_EQ(s.controller->state(), State::kClosed);
        EXPECT_EQ(s.navigator.pops, 1);
        const int stepsAtFailure = StepSeam::steps;
        world.scheduler.Advance(1000);
        EXPECT_EQ(StepSeam::steps, stepsAtFailure) << "no step after the failure";
        ASSERT_EQ(world.alerts.Alerts().size(), 1u);
        EXPECT_NE(world.alerts.Last()->message.find("bad layout settings or rectangle"),
                  std::string::npos)
            << world.alerts.Last()->message;
        EXPECT_EQ(s.controller->activePagination(), nullptr);
        EXPECT_EQ(DocumentRecords(world.defaults, world.files).All().size(), 1u);
        s.controller->setDocumentView(nullptr);
    }
    StepSeam::Reset();
    world.alerts.Clear();
    ScreenDriver again(world, path, kDocumentOpenResume);
    FakeView v(*again.controller);
    again.controller->setDocumentView(&v);
    ASSERT_TRUE(again.Open());
    EXPECT_EQ(again.controller->state(), State::kOpen) << again.OpenTag();
    EXPECT_NE(again.controller->activePagination(), nullptr);
    EXPECT_EQ(world.alerts.Alerts().size(), 0u);
    again.controller->setDocumentView(nullptr);
}

// A window turned across the diagonal shows the other layout at the same character, without a
// layout step; a turn within portrait changes nothing.
TEST_F(WordScreenLayout, RotationKeepsTheTopLeftCharacterWithoutLayoutWork) {
    auto s = OpenLong();
    ScrollTo(*s, 2000);
    const uint32_t cp = s->controller->topLeftCharacter();
    ASSERT_GT(cp, 0u);
    const int steps = StepSeam::steps;
    const int reloads = view->reloads;
    device.SetScreenSize({480, 320});
    device.SetOrientation(InterfaceOrientation::LandscapeLeft);
    view->size = {480, 320};
    s->controller->windowDidResize();
    EXPECT_EQ(s->controller->activePagination(), s->controller->landscapePagination());
    EXPECT_EQ(view->reloads, reloads + 1);
    EXPECT_EQ(view->tile.width, 480);
    EXPECT_DOUBLE_EQ(view->offsetY, TopOf(*s, cp));
    world.scheduler.Advance(1000); // the resize's end: same screen, no layout
    EXPECT_EQ(StepSeam::steps, steps);
    EXPECT_EQ(s->controller->state(), State::kOpen);
    // Upside down after portrait is no rotation.
    device.SetScreenSize({320, 480});
    device.SetOrientation(InterfaceOrientation::Portrait);
    view->size = {320, 480};
    s->controller->windowDidResize();
    const int portraitReloads = view->reloads;
    device.SetOrientation(InterfaceOrientation::PortraitUpsideDown);
    s->controller->didRotateFromInterfaceOrientation(InterfaceOrientation::Portrait);
    EXPECT_EQ(view->reloads, portraitReloads);
    EXPECT_EQ(s->controller->activePagination(), s->controller->portraitPagination());
    s->controller->setDocumentView(nullptr);
}

// A resize within portrait lays out again once it ends, through the zoom's path, at the same
// resolution, and comes back at the same character.
TEST_F(WordScreenLayout, ResizeWithinAnOrientationLaysOutAgainKeepingThePlace) {
    auto s = OpenLong();
    ScrollTo(*s, 3000);
    const uint32_t cp = s->controller->topLeftCharacter();
    const uint64_t before = s->controller->activeLayoutId();
    const int steps = StepSeam::steps;
    for (double w : {330.0, 350.0, 360.0}) {
        device.SetScreenSize({w, 560});
        view->size = {w, 560};
        s->controller->windowDidResize();
        world.scheduler.Advance(100); // still resizing
    }
    EXPECT_EQ(StepSeam::steps, steps) << "nothing laid out while the resize goes on";
    world.scheduler.Advance(wordscreen::kResizeQuietMs);
    EXPECT_EQ(s->controller->state(), State::kLayingOut);
    ASSERT_TRUE(s->Settle());
    ASSERT_EQ(s->controller->state(), State::kOpen);
    EXPECT_GT(StepSeam::steps, steps);
    EXPECT_NE(s->controller->activeLayoutId(), before);
    EXPECT_DOUBLE_EQ(s->controller->dpi(), 112);
    EXPECT_EQ(view->fades, 1);
    pgw_pagination_settings words{};
    {
        std::lock_guard<PagewellFile> hold(*s->controller->file());
        ASSERT_EQ(pgw_pagination_get_settings(s->controller->activePagination(), &words), 0u);
    }
    EXPECT_EQ(words.wrap_width, 360);
    EXPECT_EQ(s->controller->topLeftCharacter(), cp);
    EXPECT_DOUBLE_EQ(view->offsetY, TopOf(*s, cp));
    s->controller->setDocumentView(nullptr);
}

// Zoom ends: within 1 % nothing; 2 at 112 dpi reaches the maximum, stores 200 and leaves the
// limits 0.36 to 1.0.
TEST_F(WordScreenLayout, ZoomEndStoresTheResolutionWithinItsLimits) {
    auto s = OpenLong(60);
    EXPECT_DOUBLE_EQ(view->maxZoom, 200.0 / 112);
    EXPECT_DOUBLE_EQ(view->minZoom, 72.0 / 112);
    const int steps = StepSeam::steps;
    s->controller->tiledScrollViewDidEndZooming(1.005);
    world.scheduler.Advance(1000);
    EXPECT_EQ(StepSeam::steps, steps);
    EXPECT_DOUBLE_EQ(world.defaults.Get(wordscreen::kPagewellSavedDpi).AsReal(), 112);

    s->controller->tiledScrollViewDidEndZooming(2.0);
    EXPECT_EQ(s->controller->activePagination(), nullptr) << "no layout in use meanwhile";
    ASSERT_TRUE(s->Settle());
    ASSERT_EQ(s->controller->state(), State::kOpen);
    EXPECT_DOUBLE_EQ(s->controller->dpi(), 200);
    EXPECT_DOUBLE_EQ(world.defaults.Get(wordscreen::kPagewellSavedDpi).AsReal(), 200);
    EXPECT_DOUBLE_EQ(view->minZoom, 0.36);
    EXPECT_DOUBLE_EQ(view->maxZoom, 1.0);
    pgw_pagination_settings words{};
    {
        std::lock_guard<PagewellFile> hold(*s->controller->file());
        ASSERT_EQ(pgw_pagination_get_settings(s->controller->activePagination(), &words), 0u);
    }
    EXPECT_EQ(words.resolution, 200);
    s->controller->setDocumentView(nullptr);
}

// While laying out again, scrolls, zooms, content-size updates and update commands queued
// from a worker for the old layout reach nothing released (ASan watches).
TEST_F(WordScreenLayout, NothingReachesAReleasedLayoutWhileLayingOutAgain) {
    auto s = OpenLong();
    ScrollTo(*s, 1500);
    // An edit on a worker queues its commands for the old layout.
    std::thread worker([&] { EXPECT_EQ(s->Type(u"Typed on a worker. "), 0u); });
    worker.join();
    const int steps = StepSeam::steps;
    s->controller->repaginateWithInfo(1.0, s->controller->topLeftCharacter());
    ASSERT_TRUE(world.PumpUntil([&] { return StepSeam::steps > steps; }));
    for (int i = 0; i < 20 && s->controller->state() == State::kLayingOut; ++i) {
        ScrollTo(*s, 100.0 * i);
        s->controller->tiledScrollViewDidScrollToTop();
        s->controller->tiledScrollViewDidEndZooming(1.5);
        s->controller->updateScrollableWidthAndHeight();
        s->controller->scrollbarViewDraggedThumbToPosition(50.0 * i);
        EXPECT_EQ(s->controller->activePagination(), nullptr);
        world.queue.RunNext(1);
        world.scheduler.Advance(10);
    }
    ASSERT_TRUE(s->Settle());
    EXPECT_EQ(s->controller->state(), State::kOpen);
    EXPECT_EQ(view->offMainThread, 0);
    s->controller->setDocumentView(nullptr);
}

// Update commands: an edit on the main thread drops the canvases from the edit down and
// redraws the visible tiles it touches; one on a worker is applied on the main thread only
// after the engine call returned.
TEST_F(WordScreenLayout, UpdateCommandsDropCanvasesAndRedrawOnTheMainThread) {
    auto s = OpenLong();
    view->drops.clear();
    view->refreshed.clear();
    ASSERT_EQ(s->Type(u"A few words typed at the start push every line down. "), 0u);
    ASSERT_FALSE(view->drops.empty());
    pgw_pagination* active = s->controller->activePagination();
    bool fromTop = false;
    for (const auto& [p, r] : view->drops)
        fromTop = fromTop || (p == active && r.y < 480 && r.height > 1e6);
    EXPECT_TRUE(fromTop) << "the shift drops everything from the first line down";
    std::set<double> rows;
    for (const auto& [frame, region] : view->refreshed)
        rows.insert(frame.y);
    EXPECT_EQ(rows.size(), 3u) << "each of the three visible strips redrawn";

    view->drops.clear();
    view->refreshed.clear();
    std::thread worker([&] { EXPECT_EQ(s->Type(u"Worker. ", 10), 0u); });
    worker.join();
    EXPECT_TRUE(view->drops.empty()) << "nothing applied on the worker";
    EXPECT_EQ(view->offMainThread, 0);
    ASSERT_GE(world.queue.Size(), 1u);
    while (world.queue.RunNext(1)) {
    }
    EXPECT_FALSE(view->drops.empty());
    EXPECT_FALSE(view->refreshed.empty());
    EXPECT_EQ(view->offMainThread, 0);
    s->controller->setDocumentView(nullptr);
}

// A document suspended while laying out finishes its layout when resumed.
TEST_F(WordScreenLayout, ResumeOfADocumentSuspendedWhileLayingOutFinishesIt) {
    const std::string path = LongText(world, 400);
    {
        ScreenDriver s(world, path, 0);
        FakeView v(*s.controller);
        s.controller->setDocumentView(&v);
        s.controller->viewDidAppear();
        ASSERT_TRUE(world.PumpUntil([&] { return StepSeam::steps >= 4; }));
        ASSERT_EQ(s.controller->state(), State::kLayingOut);
        ASSERT_EQ(s.controller->suspendDocument(), 0u);
        s.controller->setDocumentView(nullptr);
    }
    StepSeam::Reset();
    ScreenDriver again(world, path, kDocumentOpenResume);
    FakeView v(*again.controller);
    again.controller->setDocumentView(&v);
    ASSERT_TRUE(again.Open());
    ASSERT_EQ(again.controller->state(), State::kOpen) << again.OpenTag();
    ASSERT_NE(again.controller->activePagination(), nullptr);
    uint32_t percent = 0;
    {
        std::lock_guard<PagewellFile> hold(*again.controller->file());
        EXPECT_EQ(pgw_pagination_process_chunk(again.controller->portraitPagination(), &percent),
                  0x0737090Cu);
    }
    EXPECT_EQ(percent, 100u);
    EXPECT_GT(v.content.height, 480);
    again.controller->setDocumentView(nullptr);
}

} // namespace word_screen_layout_test
