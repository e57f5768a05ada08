// The word screen's gestures over scripted mouse and touch sequences on the manual clock,
// against a record of the engine calls they make: click counts, holds with their loupes and
// menu, the item probe around a tap, the keyboard's delayed request, pin drags and autoscroll.
#include "app/wordproc/gesture-events.h"
#include "app/wordproc/gestures.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "word-screen-driver.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace word_gestures_test {

using pagewell::Gestures;
using pagewell::PinHandle;
using pagewell::PointF;
using pagewell::PressState;
using pagewell::Recognizer;

std::string Pt(double x, double y) {
    std::ostringstream out;
    out << x << "," << y;
    return out.str();
}

/// Records every engine call; every one must come under the lock.
class RecordingEngine : public pagewell::IPointerEngine {
public:
    void lock() override { depth++; }
    void unlock() override { depth--; }
    ResultCode mouseDown(int32_t flags, int32_t x, int32_t y) override {
        Log("down " + std::to_string(flags) + " " + Pt(x, y));
        if (onDown)
            onDown(x, y);
        return kResultOk;
    }
    ResultCode mouseMove(int32_t x, int32_t y) override {
        Log("move " + Pt(x, y));
        return kResultOk;
    }
    ResultCode mouseUp(int32_t x, int32_t y) override {
        Log("up " + Pt(x, y));
        return kResultOk;
    }
    ResultCode clickInfo(int32_t x, int32_t y, const pgw_click_info** info) override {
        probes.push_back(Pt(x, y));
        if (depth <= 0)
            unlocked++;
        if (failAt == std::make_pair(x, y))
            return kErrFailed;
        const auto it = items.find({x, y});
        current = {};
        current.kind = it == items.end() ? 0 : it->second;
        *info = &current;
        return kResultOk;
    }
    void Log(const std::string& s) {
        if (depth <= 0)
            unlocked++;
        calls.push_back(s);
    }

    int depth = 0;
    int unlocked = 0;
    std::vector<std::string> calls;
    std::vector<std::string> probes;
    std::map<std::pair<int32_t, int32_t>, int32_t> items;
    std::pair<int32_t, int32_t> failAt{-1, -1};
    std::function<void(int32_t, int32_t)> onDown;
    pgw_click_info current{};
};

/// The screen as the gestures see it: a 320 x 480 scroll view at the root's origin, scale 2.
class FakeHost : public pagewell::IGestureHost {
public:
    double screenScale() const override { return scale; }
    uint32_t selectionStart() const override { return start; }
    uint32_t selectionEnd() const override { return end; }
    bool textEntryIsFirstResponder() const override { return firstResponder; }
    bool inFindMode() const override { return findMode; }
    void becomeFirstResponder() override {
        Log("keyboard");
        firstResponder = true;
    }
    void selectionWillChange() override { will++; }
    void selectionDidChange() override { did++; }
    void addLoupeView() override { Log("loupe+"); }
    void removeLoupeView() override { Log("loupe-"); }
    void moveLoupeViewToPoint(PointF p) override { loupeAt.push_back(Pt(p.x, p.y)); }
    void addSelectionLoupeView() override { Log("selloupe+"); }
    void removeSelectionLoupeView() override { Log("selloupe-"); }
    void captureTopLeftCharacter() override { Log("topleft"); }
    void showMenuController() override { Log("menu"); }
    void handleClickedOnDocumentItem(const pgw_click_info& info, PointF px) override {
        Log("item " + std::to_string(info.kind) + " " + Pt(px.x, px.y));
    }
    RectF scrollViewFrame() const override { return frame; }
    PointF contentOffset() const override { return offset; }
    SizeF contentSize() const override { return content; }
    void setContentOffset(PointF o) override { offset = o; }
    void setCanCancelContentTouches(bool on) override { cancelsTouches = on; }
    PointF tileContainerToRoot(PointF p) const override { return {p.x - offset.x, p.y - offset.y}; }
    PointF rootToTileContainer(PointF p) const override { return {p.x + offset.x, p.y + offset.y}; }
    bool isStartPin(PinHandle pin) const override { return pin == &startPin; }
    PointF selectionTopLeft() const override { return topLeft; }
    PointF selectionBottomRightInclusive() const override { return bottomRight; }

    void Log(const std::string& s) { calls.push_back(s); }

    double scale = 2;
    uint32_t start = 5, end = 5;
    bool firstResponder = false, findMode = false, cancelsTouches = true;
    int will = 0, did = 0;
    RectF frame{0, 0, 320, 480};
    PointF offset{0, 0};
    SizeF content{320, 5000};
    PointF topLeft{20, 100}, bottomRight{200, 140};
    int startPin = 0, endPin = 0;
    std::vector<std::string> calls;
    std::vector<std::string> loupeAt;
};

std::string Host_(const FakeHost& host) {
    std::string out;
    for (const auto& c : host.calls)
        out += (out.empty() ? "" : "; ") + c;
    return out;
}

class WordGestures : public testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        widget = std::make_unique<QWidget>();
        widget->resize(320, 480);
        widget->show();
        gestures = std::make_unique<Gestures>(engine, host, clock);
        filter = std::make_unique<pagewell::GestureEventFilter>(widget.get(), *gestures);
        // Fixed timing, whatever the desktop's settings.
        gestures->setTiming({400, 5, 10, 10});
        device.reset(QTest::createTouchDevice());
    }
    void TearDown() override {
        filter.reset();
        gestures.reset();
    }

    /// Runs a script of steps: "p x,y" press, "m x,y" move, "r x,y" release, "+ms" the clock.
    void Run(const std::string& script, bool touch) {
        std::istringstream in(script);
        std::string step;
        while (in >> step) {
            if (step[0] == '+') {
                clock.Advance(std::stoll(step.substr(1)));
                continue;
            }
            const size_t comma = step.find(',');
            const QPoint p(std::stoi(step.substr(1, comma - 1)), std::stoi(step.substr(comma + 1)));
            if (touch) {
                auto seq = QTest::touchEvent(widget.get(), device.get());
                if (step[0] == 'p')
                    seq.press(0, p);
                else if (step[0] == 'm')
                    seq.move(0, p);
                else
                    seq.release(0, p);
                seq.commit();
            } else if (step[0] == 'p') {
                QTest::mousePress(widget.get(), Qt::LeftButton, {}, p);
            } else if (step[0] == 'm') {
                QTest::mouseMove(widget.get(), p);
            } else {
                QTest::mouseRelease(widget.get(), Qt::LeftButton, {}, p);
            }
        }
    }
    /// The engine's mouse calls (probes left out) joined by "; ".
    std::string Mouse() const {
        std::string out;
        for (const auto& c : engine.calls)
            out += (out.empty() ? "" : "; ") + c;
        return out;
    }
    std::string Host() const {
        std::string out;
        for (const auto& c : host.calls)
            out += (out.empty() ? "" : "; ") + c;
        return out;
    }

    ManualScheduler clock;
    RecordingEngine engine;
    FakeHost host;
    std::unique_ptr<QWidget> widget;
    std::unique_ptr<Gestures> gestures;
    std::unique_ptr<pagewell::GestureEventFilter> filter;
    std::unique_ptr<QPointingDevice> device;
};

TEST_F(WordGestures, ScriptedSequencesSendTheirClicks) {
    struct Case {
        const char* name;
        const char* script;
        const char* engine;
        const char* host;
    };
    // Points at scale 2: the engine sees twice the coordinates, truncated.
    const Case cases[] = {
        {"single tap", "p100,50 +50 r100,50 +500", "down 1 200,100; up 200,100", "keyboard"},
        {"double tap", "p100,50 +50 r100,50 +100 p101,50 +50 r101,50 +500",
         "down 1 200,100; up 200,100; down 2 202,100; up 202,100", "menu"},
        {"triple tap", "p100,50 +50 r100,50 +100 p100,50 +50 r100,50 +100 p100,50 +50 r100,50",
         "down 1 200,100; up 200,100; down 2 200,100; up 200,100; down 4 200,100; up 200,100",
         "menu; menu"},
        {"a fourth tap starts again",
         "p10,10 +20 r10,10 +20 p10,10 +20 r10,10 +20 p10,10 +20 "
         "r10,10 +20 p10,10 +20 r10,10",
         "down 1 20,20; up 20,20; down 2 20,20; up 20,20; down 4 20,20; up 20,20; down 1 20,20; "
         "up 20,20",
         "menu; menu"},
        {"second tap too late", "p100,50 +50 r100,50 +450 p100,50 +50 r100,50",
         "down 1 200,100; up 200,100; down 1 200,100; up 200,100", "keyboard; menu"},
        {"second tap too far", "p100,50 +50 r100,50 +100 p120,50 +50 r120,50",
         "down 1 200,100; up 200,100; down 1 240,100; up 240,100", ""},
        {"a drag is no tap", "p100,50 +20 m100,80 +20 m100,120 +20 r100,120 +500", "", ""},
        {"press and hold moves the caret", "p100,50 +300 m110,60 +50 r110,60",
         "down 1 200,100; up 200,100; down 1 220,120; up 220,120; down 1 220,120; up 220,120",
         "loupe+; loupe-; topleft; menu"},
        {"tap then hold selects words", "p100,50 +50 r100,50 +100 p100,50 +200 m150,50 +50 r150,50",
         "down 1 200,100; up 200,100; down 2 200,100; move 300,100; up 300,100",
         "selloupe+; selloupe-; topleft; menu"},
        {"two taps then hold selects paragraphs",
         "p100,50 +50 r100,50 +100 p100,50 +50 r100,50 +100 p100,50 +100 r100,50",
         "down 1 200,100; up 200,100; down 2 200,100; up 200,100; down 4 200,100; "
         "up 200,100",
         "menu; selloupe+; selloupe-; topleft; menu"},
    };
    for (bool touch : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (touch ? " (touch)" : " (mouse)"));
            clock.Advance(2000); // no tap of the previous case continues
            engine.calls.clear();
            host.calls.clear();
            host.firstResponder = false;
            Run(c.script, touch);
            EXPECT_EQ(Mouse(), c.engine);
            EXPECT_EQ(Host(), c.host);
            EXPECT_EQ(engine.unlocked, 0) << "every engine call under the file lock";
            EXPECT_EQ(host.will, host.did) << "the input method's will and did stay paired";
        }
    }
}

TEST_F(WordGestures, KeyboardRequestAfterSingleTap) {
    // A single tap with the keyboard down raises it 0.4 s later...
    gestures->tapGestureRecognized(1, {10, 10});
    EXPECT_TRUE(gestures->keyboardRequestPending());
    clock.Advance(399);
    EXPECT_FALSE(host.firstResponder);
    clock.Advance(1);
    EXPECT_TRUE(host.firstResponder);
    EXPECT_EQ(Host(), "keyboard");

    // ...but a double tap inside that time cancels it and shows the menu.
    host.firstResponder = false;
    host.calls.clear();
    gestures->tapGestureRecognized(1, {10, 10});
    gestures->tapGestureRecognized(2, {10, 10});
    clock.Advance(1000);
    EXPECT_FALSE(host.firstResponder);
    EXPECT_EQ(Host(), "menu");

    // A hold cancels it too, and in find mode a tap asks for nothing.
    host.calls.clear();
    gestures->tapGestureRecognized(1, {10, 10});
    gestures->tapLongPress(0, PressState::kBegan, {10, 10});
    gestures->tapLongPress(0, PressState::kCancelled, {10, 10});
    host.findMode = true;
    gestures->tapGestureRecognized(1, {10, 10});
    EXPECT_FALSE(gestures->keyboardRequestPending());
    clock.Advance(1000);
    EXPECT_FALSE(host.firstResponder);
}

TEST_F(WordGestures, TapWithKeyboardUpShowsMenuOnlyOnTheCaretsSpot) {
    host.firstResponder = true;
    gestures->tapGestureRecognized(1, {10, 10});
    EXPECT_EQ(Host(), "menu") << "the selection stayed where it was";
    host.calls.clear();
    engine.onDown = [this](int32_t, int32_t) { host.start = host.end = 42; };
    gestures->tapGestureRecognized(1, {10, 10});
    EXPECT_EQ(Host(), "") << "the caret moved: no menu";
    EXPECT_FALSE(gestures->keyboardRequestPending());
}

TEST_F(WordGestures, ItemProbeAroundASingleTap) {
    // A tap 3 points right of an item at scale 2 finds it 6 pixels left, after the nearer
    // probes in the order +x, -x, +y, -y.
    engine.items[{194, 100}] = 3;
    gestures->tapGestureRecognized(1, {100, 50});
    EXPECT_EQ(Host(), "item 3 194,100");
    ASSERT_EQ(engine.probes.size(), 1u + 4 * 5 + 2);
    EXPECT_EQ(engine.probes[0], "200,100");
    EXPECT_EQ(engine.probes[1], "201,100");
    EXPECT_EQ(engine.probes[2], "199,100");
    EXPECT_EQ(engine.probes[3], "200,101");
    EXPECT_EQ(engine.probes[4], "200,99");
    EXPECT_EQ(engine.probes.back(), "194,100");
    EXPECT_EQ(Mouse(), "down 1 200,100; up 200,100") << "the click goes first";
    EXPECT_FALSE(gestures->keyboardRequestPending()) << "an item raises no keyboard";

    // Nothing within 5 points: 4 probes a pixel out to 10 pixels, then the keyboard request.
    engine.items.clear();
    engine.probes.clear();
    host.calls.clear();
    gestures->tapGestureRecognized(1, {100, 50});
    EXPECT_EQ(engine.probes.size(), 1u + 4 * 10);
    EXPECT_EQ(engine.probes.back(), "200,90");
    EXPECT_TRUE(gestures->keyboardRequestPending());

    // A failed probe ends the search and counts as nothing; double taps probe nothing.
    engine.probes.clear();
    engine.failAt = {201, 100};
    engine.items[{194, 100}] = 3;
    gestures->tapGestureRecognized(1, {100, 50});
    EXPECT_EQ(engine.probes.size(), 2u);
    engine.probes.clear();
    gestures->tapGestureRecognized(2, {100, 50});
    EXPECT_TRUE(engine.probes.empty());
}

TEST_F(WordGestures, AutoscrollDistances) {
    struct Case {
        PointF at;
        bool keyboard;
        PointF step;
    };
    const Case cases[] = {
        {{160, 10}, true, {0, -1.25}},  // 10 below the top, zone 15, a quarter
        {{160, 10}, false, {0, -17.5}}, // zone 45, a half
        {{160, 475}, false, {0, 20}},   // 5 above the bottom
        {{160, 20}, true, {0, 0}},      // outside the keyboard's narrower zone
        {{5, 240}, false, {-20, 0}},
        {{300, 240}, true, {6.25, 0}}, // the horizontal zone stays 45, slower
        {{160, 240}, false, {0, 0}},
    };
    for (const Case& c : cases) {
        host.firstResponder = c.keyboard;
        gestures->autoScrollForTouch(c.at, 1);
        EXPECT_EQ(gestures->autoscrolling(), c.step.x != 0 || c.step.y != 0);
        if (gestures->autoscrolling()) {
            EXPECT_DOUBLE_EQ(gestures->autoscrollAmount().x, c.step.x) << c.at.x << "," << c.at.y;
            EXPECT_DOUBLE_EQ(gestures->autoscrollAmount().y, c.step.y) << c.at.x << "," << c.at.y;
        }
        gestures->cancelAutoScroll();
        EXPECT_EQ(clock.Pending(), 0u);
    }
}

TEST_F(WordGestures, AutoscrollStepsAndStopsAtTheTop) {
    host.offset = {0, 40};
    // A selecting hold 10 points below the top edge, keyboard down.
    gestures->tapLongPress(1, PressState::kBegan, {160, 50}); // root y = 10
    ASSERT_TRUE(gestures->autoscrolling());
    engine.calls.clear();
    std::vector<double> offsets;
    for (int tick = 0; tick < 6; ++tick) {
        clock.Advance(Gestures::kAutoscrollIntervalMs);
        offsets.push_back(host.offset.y);
    }
    EXPECT_EQ(offsets, (std::vector<double>{22.5, 5, 0, 0, 0, 0}));
    EXPECT_FALSE(gestures->autoscrolling()) << "the step legalised to nothing stops the timer";
    EXPECT_EQ(clock.Pending(), 0u);
    // Each tick moved the selection to the finger's place in the scrolled content.
    EXPECT_EQ(Mouse(), "move 320,65; move 320,30; move 320,20");
    EXPECT_EQ(engine.unlocked, 0);
    // At the top a new step starts and stops at its first tick; lifting the finger cancels a
    // running one.
    gestures->tapLongPress(1, PressState::kChanged, {160, 10});
    EXPECT_TRUE(gestures->autoscrolling());
    clock.Advance(Gestures::kAutoscrollIntervalMs);
    EXPECT_FALSE(gestures->autoscrolling());
    EXPECT_DOUBLE_EQ(host.offset.y, 0);
    host.offset = {0, 100};
    gestures->tapLongPress(1, PressState::kChanged, {160, 110});
    EXPECT_TRUE(gestures->autoscrolling());
    gestures->tapLongPress(1, PressState::kEnded, {160, 110});
    EXPECT_FALSE(gestures->autoscrolling());
}

TEST_F(WordGestures, LegalisedAmountKeepsTheOffsetInRange) {
    host.offset = {0, 4500};
    // Content 5000 high in a 480-high frame: the offset ends at 4520.
    EXPECT_DOUBLE_EQ(gestures->legalizeAutoScrollAmount({0, 50}).y, 20);
    EXPECT_DOUBLE_EQ(gestures->legalizeAutoScrollAmount({0, -50}).y, -50);
    EXPECT_DOUBLE_EQ(gestures->legalizeAutoScrollAmount({-3, 0}).x, 0);
    host.content = {200, 300}; // smaller than the frame: nothing scrolls
    host.offset = {0, 0};
    EXPECT_DOUBLE_EQ(gestures->legalizeAutoScrollAmount({5, 5}).x, 0);
    EXPECT_DOUBLE_EQ(gestures->legalizeAutoScrollAmount({5, 5}).y, 0);
}

TEST_F(WordGestures, PinDragSelectsFromTheFixedEnd) {
    host.start = 10;
    host.end = 30;
    const PinHandle start = &host.startPin;
    const PinHandle end = &host.endPin;
    gestures->didBeginDraggingPin(start);
    EXPECT_FALSE(host.cancelsTouches);
    for (int r = 0; r < pagewell::kRecognizerCount; ++r)
        EXPECT_FALSE(gestures->recognizerEnabled(Recognizer(r)));
    EXPECT_TRUE(gestures->selectionLoupeAtStart());

    // The start pin dragged below the end: a press at the drag point, a move back to the fixed
    // end (the bottom-right corner), so the selection lies between the two.
    gestures->didDragSelectionPin(start, {100, 300});
    EXPECT_EQ(Mouse(), "down 1 200,600; move 400,280; up 400,280");
    engine.calls.clear();
    gestures->didDragSelectionPin(end, {150, 120});
    EXPECT_EQ(Mouse(), "down 1 40,200; move 300,240; up 300,240") << "the end pin: from top-left";
    EXPECT_FALSE(gestures->selectionLoupeAtStart());

    // Taps during the drag do nothing.
    engine.calls.clear();
    Run("p50,50 +50 r50,50", false);
    EXPECT_EQ(Mouse(), "");

    // Near the bottom edge the drag scrolls, and each tick drags the pin again.
    gestures->didDragSelectionPin(end, {150, 470});
    ASSERT_TRUE(gestures->autoscrolling());
    engine.calls.clear();
    clock.Advance(Gestures::kAutoscrollIntervalMs);
    EXPECT_DOUBLE_EQ(host.offset.y, 17.5);
    EXPECT_EQ(Mouse(), "down 1 40,200; move 300,975; up 300,975");

    gestures->didEndDraggingPin();
    EXPECT_FALSE(gestures->autoscrolling());
    EXPECT_TRUE(host.cancelsTouches);
    for (int r = 0; r < pagewell::kRecognizerCount; ++r)
        EXPECT_TRUE(gestures->recognizerEnabled(Recognizer(r)));
    EXPECT_EQ(host.calls.back(), "menu");
    EXPECT_EQ(host.will, host.did);

    // Released with an empty selection: no menu.
    host.calls.clear();
    host.end = host.start;
    gestures->didBeginDraggingPin(end);
    gestures->didEndDraggingPin();
    EXPECT_EQ(Host(), "selloupe+; selloupe-");
}

TEST_F(WordGestures, APinTakesItsFingerBeforeTheGestures) {
    // A press within 20 points of (200, 200) lands on a pin; the rest goes to the gestures.
    std::vector<std::string> pin;
    filter->pinPress = [&](PointF p) {
        const bool takes = std::abs(p.x - 200) < 20 && std::abs(p.y - 200) < 20;
        if (takes)
            pin.push_back("press " + Pt(p.x, p.y));
        return takes;
    };
    filter->pinMove = [&](PointF p) { pin.push_back("move " + Pt(p.x, p.y)); };
    filter->pinRelease = [&](PointF p) { pin.push_back("release " + Pt(p.x, p.y)); };
    for (bool touch : {false, true}) {
        pin.clear();
        engine.calls.clear();
        clock.Advance(2000);
        Run("p205,195 +500 m205,260 +20 r205,300 +500 p50,50 +20 r50,50", touch);
        EXPECT_EQ(pin,
                  (std::vector<std::string>{"press 205,195", "move 205,260", "release 205,300"}));
        EXPECT_EQ(Mouse(), "down 1 100,100; up 100,100") << "only the tap away from the pin";
    }
}

TEST_F(WordGestures, LongPressRecognisesWithTheContainersRecognizers) {
    EXPECT_TRUE(Gestures::shouldRecognizeSimultaneously(true, true));
    EXPECT_FALSE(Gestures::shouldRecognizeSimultaneously(true, false));
    EXPECT_FALSE(Gestures::shouldRecognizeSimultaneously(false, true));
}

/// The document view as far as a layout needs one: a phone's portrait screen.
class LayoutOnlyView : public IPagewellDocumentView {
public:
    RectF VisibleBounds() const override { return {0, 0, 320, 480}; }
    SizeF ContentSize() const override { return content; }
    void SetContentSize(SizeF s) override { content = s; }
    void SetContentOffset(double, double) override {}
    void SetTileSize(SizeF) override {}
    void ReloadTiles() override {}
    void SetZoomLimits(double, double) override {}
    std::vector<PagewellVisibleTile> VisibleTiles() const override { return {}; }
    void RefreshTile(const PagewellVisibleTile&, RectF) override {}
    void InvalidateCanvases() override {}
    void DropCanvases(pgw_pagination*, RectF) override {}
    void ShowProgressOverlay(float, bool) override {}
    void SetProgress(float) override {}
    void RemoveProgressOverlay() override {}
    SizeF content;
};

// A single tap 3 points beside a note reference, at scale 2, on the real engine: the probe
// finds the reference 6 pixels back and hands it on, after the tap's own click. In
// footnote.doc the footnote's reference is followed at once by the endnote's, so the endnote's
// is tapped from its right and the footnote's from its left.
TEST(WordGesturesCorpus, TapBesideNoteReferenceFindsIt) {
    app_test::EnsureQtApp();
    word_screen_driver::World world;
    FixedDeviceProfile device;
    device.SetPixelRatio(2);
    world.services.device = &device;
    const std::string doc = world.dir / "Documents/footnote.doc";
    std::filesystem::copy_file(testsupport::CorpusPath("poi/document/footnote.doc"), doc);
    word_screen_driver::ScreenDriver screen(world, doc, 0);
    ASSERT_TRUE(screen.controller);
    LayoutOnlyView view;
    screen.controller->setDocumentView(&view);
    ASSERT_TRUE(screen.Open());
    ASSERT_NE(screen.controller->activePagination(), nullptr);

    // The note references, by what the engine reports at each character's middle: the
    // document's footnote reference is followed at once by its endnote reference.
    const std::u16string text = screen.Text(4000);
    std::map<int32_t, ost_rect> refs;
    {
        std::lock_guard<PagewellFile> hold(*screen.controller->file());
        pgw_pagination* p = screen.controller->activePagination();
        for (uint32_t cp = 0; cp < text.size(); ++cp) {
            ost_rect rects[3]{};
            uint32_t count = 0;
            if (pgw_pagination_locate_character_range(p, kPgwViewMain, cp, cp + 1, rects, &count) !=
                    kResultOk ||
                count == 0 || rects[0].width <= 0)
                continue;
            pgw_click_info* info = nullptr;
            if (pgw_pagination_get_click_info(p, kPgwViewMain, rects[0].x + rects[0].width / 2,
                                              rects[0].y + rects[0].height / 2,
                                              &info) == kResultOk &&
                info != nullptr &&
                (info->kind == kPgwClickFootnote || info->kind == kPgwClickEndnote))
                refs.emplace(info->kind, rects[0]);
        }
    }
    ASSERT_EQ(refs.count(kPgwClickFootnote), 1u);
    ASSERT_EQ(refs.count(kPgwClickEndnote), 1u);

    pagewell::FilePointerEngine engine([&] { return screen.controller->file(); },
                                       [&] { return screen.controller->activePagination(); });
    ManualScheduler clock;
    struct Case {
        int32_t kind;
        int32_t side; // -1: 3 points left of the mark, +1: right
    };
    for (const Case c : {Case{kPgwClickEndnote, +1}, Case{kPgwClickFootnote, -1}}) {
        const ost_rect& ref = refs[c.kind];
        // The mark's edge column, and the tap 6 pixels (3 points) beyond it.
        const int32_t edge = c.side > 0 ? ref.x + ref.width - 1 : ref.x;
        const int32_t y = ref.y + ref.height / 2;
        FakeHost host;
        Gestures gestures(engine, host, clock);
        gestures.tapGestureRecognized(1, {(edge + 6 * c.side) / 2.0, y / 2.0});
        EXPECT_EQ(Host_(host), "item " + std::to_string(c.kind) + " " + Pt(edge, y))
            << "found at the probe 6 pixels back";
        EXPECT_FALSE(gestures.keyboardRequestPending());
    }
}

} // namespace word_gestures_test
