// The presentation view's animations on a fake clock: the runner (one run per name, a new run
// ending the old one at its end values, a cancelled run stopping where it is, a delayed run that
// never begins when cancelled, FinishAll settling everything, nothing left on the scheduler), and
// the view's runs: each ends in the frames and alphas the layout gives for the state it was
// told, and a run interrupted by the next command (a second toggle, a turn of the view, a hide
// before the delayed show, the view going) ends as cleanly as one left alone.
#include "appbase/scheduler.h"
#include "app/controls/activity-indicator.h"
#include "app/controls/fade.h"
#include "app/slides/lockable-scroll-view.h"
#include "app/slides/outline-view.h"
#include "app/views/find-options-view.h"
#include "app/slides/stagewell-animations.h"
#include "app/slides/stagewell-view.h"
#include "qt-test-env.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stagewell_animations_test {

namespace anim = StagewellAnimation;
using Curve = StagewellAnimations::Curve;

/// What a run reported, in order: "step 0.5", "stop finished", ...
struct Log {
    std::vector<std::string> lines;
    StagewellAnimations::Step Step(const std::string& who) {
        return [this, who](double p) { lines.push_back(who + " step " + Format(p)); };
    }
    StagewellAnimations::Stop Stop(const std::string& who) {
        return [this, who](bool finished) {
            lines.push_back(who + (finished ? " finished" : " interrupted"));
        };
    }
    std::string Last() const { return lines.empty() ? "" : lines.back(); }
    static std::string Format(double p) {
        char text[16];
        std::snprintf(text, sizeof text, "%g", p);
        return text;
    }
};

TEST(StagewellAnimations, RunsEndAtTheirEndAndLeaveNothingBehind) {
    ManualScheduler clock;
    StagewellAnimations runner(clock);
    Log log;
    runner.Run("a", 100, Curve::kLinear, log.Step("a"), log.Stop("a"));
    EXPECT_EQ(log.Last(), "a step 0");
    EXPECT_TRUE(runner.Running("a"));
    clock.Advance(48);
    EXPECT_EQ(log.Last(), "a step 0.48");
    clock.Advance(64);
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[log.lines.size() - 2], "a step 1");
    EXPECT_EQ(log.Last(), "a finished");
    EXPECT_FALSE(runner.AnyRunning());
    EXPECT_EQ(clock.Pending(), 0u) << "no ticker once nothing runs";

    // A run of no length ends inside Run.
    log.lines.clear();
    runner.Run("b", 0, Curve::kEaseInOut, log.Step("b"), log.Stop("b"));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"b step 1", "b finished"}));
    EXPECT_EQ(clock.Pending(), 0u);

    // The curves reach their ends and stay between them.
    for (Curve curve : {Curve::kLinear, Curve::kEaseIn, Curve::kEaseOut, Curve::kEaseInOut}) {
        EXPECT_EQ(StagewellAnimations::Eased(curve, 0), 0);
        EXPECT_EQ(StagewellAnimations::Eased(curve, 1), 1);
        EXPECT_EQ(StagewellAnimations::Eased(curve, 2), 1);
        double before = 0;
        for (double t = 0.05; t < 1; t += 0.05) {
            const double v = StagewellAnimations::Eased(curve, t);
            EXPECT_GE(v, before);
            before = v;
        }
    }
    EXPECT_LT(StagewellAnimations::Eased(Curve::kEaseIn, 0.5), 0.5);
    EXPECT_GT(StagewellAnimations::Eased(Curve::kEaseOut, 0.5), 0.5);
}

// Each way a run can be ended before its time, and what it reports.
TEST(StagewellAnimations, EndedEarlyByNameCancelOrFinish) {
    struct Case {
        const char* what;
        std::function<void(StagewellAnimations&, Log&)> end;
        std::vector<std::string> expected; // after the first run's steps 0 and 0.16
        bool nameRuns = false;             // a run of the name is still on (the first or a new one)
        bool firstLives = false;           // the first run goes on
    };
    const Case cases[] = {
        {"a new run of the name",
         [](StagewellAnimations& r, Log& log) {
             r.Run("a", 100, Curve::kLinear, log.Step("next"), log.Stop("next"));
         },
         {"a step 1", "a interrupted", "next step 0"},
         true},
        {"cancel", [](StagewellAnimations& r, Log&) { r.Cancel("a"); }, {"a interrupted"}},
        {"finish", [](StagewellAnimations& r, Log&) { r.Finish("a"); }, {"a step 1", "a finished"}},
        {"finish all",
         [](StagewellAnimations& r, Log&) { r.FinishAll(); },
         {"a step 1", "a finished"}},
        {"another name leaves it running",
         [](StagewellAnimations& r, Log& log) { r.Run("b", 0, Curve::kLinear, log.Step("b")); },
         {"b step 1"},
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualScheduler clock;
        StagewellAnimations runner(clock);
        Log log;
        runner.Run("a", 100, Curve::kLinear, log.Step("a"), log.Stop("a"));
        clock.Advance(25);
        // One step every 16 ms.
        ASSERT_EQ(log.lines, (std::vector<std::string>{"a step 0", "a step 0.16"}));
        log.lines.clear();
        c.end(runner, log);
        EXPECT_EQ(log.lines, c.expected);
        EXPECT_EQ(runner.Running("a"), c.nameRuns);
        if (c.firstLives)
            continue;
        // Nothing more of the first run afterwards, whatever the clock does.
        log.lines.clear();
        runner.FinishAll();
        clock.Advance(500);
        for (const std::string& line : log.lines)
            EXPECT_EQ(line.rfind("a ", 0), std::string::npos) << line;
    }
}

TEST(StagewellAnimations, DelayedRunsBeginLateOrNever) {
    ManualScheduler clock;
    StagewellAnimations runner(clock);
    Log log;
    int begun = 0;
    runner.Run("d", 100, Curve::kLinear, log.Step("d"), log.Stop("d"), 500, [&] { ++begun; });
    clock.Advance(496);
    EXPECT_EQ(begun, 0);
    EXPECT_TRUE(log.lines.empty()) << "no step while waiting";
    clock.Advance(16);
    EXPECT_EQ(begun, 1);
    EXPECT_FALSE(log.lines.empty());
    clock.Advance(200);
    EXPECT_EQ(log.Last(), "d finished");

    // Cancelled while waiting: it never begins.
    log.lines.clear();
    begun = 0;
    runner.Run("d", 100, Curve::kLinear, log.Step("d"), log.Stop("d"), 500, [&] { ++begun; });
    clock.Advance(300);
    runner.Cancel("d");
    clock.Advance(1000);
    EXPECT_EQ(begun, 0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"d interrupted"}));
    EXPECT_EQ(clock.Pending(), 0u);

    // Finished while waiting: it begins, and what its beginning starts finishes too.
    log.lines.clear();
    runner.Run("d", 0, Curve::kLinear, {}, {}, 500,
               [&] { runner.Run("d", 300, Curve::kLinear, log.Step("fade"), log.Stop("fade")); });
    runner.FinishAll();
    EXPECT_FALSE(runner.AnyRunning());
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.Last(), "fade finished");
    EXPECT_EQ(clock.Pending(), 0u);

    // A run whose end starts a run of its own name: the new one is not ended by the old tick.
    log.lines.clear();
    runner.Run("e", 32, Curve::kLinear, {}, [&](bool) {
        runner.Run("e", 100, Curve::kLinear, log.Step("again"), log.Stop("again"));
    });
    clock.Advance(32);
    EXPECT_TRUE(runner.Running("e"));
    clock.Advance(112);
    EXPECT_EQ(log.Last(), "again finished");

    // A runner that goes takes its ticker with it, running nothing of its runs.
    {
        StagewellAnimations gone(clock);
        gone.Run("g", 100, Curve::kLinear, log.Step("g"), log.Stop("g"));
    }
    log.lines.clear();
    EXPECT_EQ(clock.Pending(), 0u);
    clock.Advance(200);
    EXPECT_TRUE(log.lines.empty());
}

QRect Rect(const RectF& r) {
    return QRect(int(std::floor(r.x)), int(std::floor(r.y)), int(std::lround(r.width)),
                 int(std::lround(r.height)));
}

/// A phone's view in portrait, on screen (offscreen), on a fake clock.
struct Fixture {
    ManualScheduler clock;
    std::unique_ptr<StagewellView> view;
    explicit Fixture(QSize size = QSize(320, 416), bool tablet = false) {
        app_test::EnsureQtApp();
        view = std::make_unique<StagewellView>(QRect(QPoint(0, 0), size), tablet, clock);
        view->show();
    }
    QRect Frame(int tag) const { return Rect(view->viewRect(tag)); }
    StagewellAnimations& Runs() { return view->animations(); }
    /// Back to the state the view starts in, settled (one view serves a table of cases: a
    /// view takes a tenth of a second to make under the sanitizers).
    void Reset() {
        view->resize(320, 416);
        view->setInOutlineView(false, false);
        view->setNoteShown(true, false);
        view->setSpinnerViewShown(false, false);
        view->setExitFullScreenButtonHidden(true, false);
        view->setFindOptionsViewShown(false, false);
        view->adjustForKeyboardChange(false, 0);
        Runs().FinishAll();
    }
};

TEST(StagewellViewAnimations, NotesSlideInAndTheSlideMakesRoomAfterwards) {
    Fixture f;
    StagewellView& v = *f.view;
    const QRect full(0, 0, 320, 416);
    ASSERT_TRUE(v.noteShown());
    const QRect open = f.Frame(1006);
    const QRect smaller = f.Frame(1000);
    ASSERT_NE(smaller, full);

    // Closing: the slide takes the whole view at once, the panel slides down for 0.4 s.
    v.setNoteShown(false, true);
    EXPECT_EQ(v.slideView()->geometry(), full);
    EXPECT_TRUE(f.Runs().Running(anim::kShowHideNotes));
    const QRect closed = f.Frame(1006);
    f.clock.Advance(200);
    const int y = v.notesPanel()->geometry().y();
    EXPECT_GT(y, open.y());
    EXPECT_LT(y, closed.y());
    f.clock.Advance(200);
    EXPECT_EQ(v.notesPanel()->geometry(), closed);
    EXPECT_FALSE(f.Runs().AnyRunning());

    // Opening: the slide keeps the whole view until the panel has arrived.
    v.setNoteShown(true, true);
    f.clock.Advance(200);
    EXPECT_EQ(v.slideView()->geometry(), full);
    EXPECT_LT(v.notesPanel()->geometry().y(), closed.y());
    EXPECT_GT(v.notesPanel()->geometry().y(), open.y());
    f.clock.Advance(184);
    EXPECT_EQ(v.slideView()->geometry(), full);
    EXPECT_TRUE(f.Runs().Running(anim::kShowHideNotes));
    f.clock.Advance(16);
    EXPECT_EQ(v.notesPanel()->geometry(), open);
    EXPECT_EQ(v.slideView()->geometry(), smaller);

    // Not animated: both at once, nothing left running.
    v.setNoteShown(false, false);
    EXPECT_EQ(v.notesPanel()->geometry(), closed);
    EXPECT_EQ(v.slideView()->geometry(), full);
    EXPECT_FALSE(f.Runs().AnyRunning());
}

// The runs with an end state of their own: the fades, the find panel, the keyboard's move, the
// flip; each mid-way differs from its end, and its end is the layout's.
TEST(StagewellViewAnimations, EachRunEndsInTheLayoutsState) {
    struct Case {
        const char* name;
        int64_t ms;
        std::function<void(StagewellView&)> command;
        std::function<void(Fixture&)> checkEnd;
    };
    const Case cases[] = {
        {anim::kShowHideSpinner, anim::kDefaultMs,
         [](StagewellView& v) { v.setSpinnerViewShown(true, true); },
         [](Fixture& f) {
             EXPECT_TRUE(f.view->spinnerContainer()->isVisible());
             EXPECT_EQ(controls::WidgetAlpha(f.view->spinnerContainer()), 1.0);
             EXPECT_EQ(f.view->spinnerContainer()->graphicsEffect(), nullptr);
             EXPECT_TRUE(f.view->spinner()->isAnimating());
             EXPECT_EQ(f.view->spinnerContainer()->geometry(), f.Frame(1004));
             // Centred in the overlay.
             EXPECT_EQ(f.view->spinner()->geometry().center().x(), 160 - 1);
         }},
        {anim::kShowHideExitFullscreenButton, anim::kDefaultMs,
         [](StagewellView& v) { v.setExitFullScreenButtonHidden(false, true); },
         [](Fixture& f) {
             EXPECT_TRUE(f.view->exitFullScreenButton()->isVisible());
             EXPECT_EQ(controls::WidgetAlpha(f.view->exitFullScreenButton()), 1.0);
             EXPECT_TRUE(f.view->toolbarHidden());
         }},
        {anim::kShowHideFindOptions, anim::kShowHideFindOptionsMs,
         [](StagewellView& v) { v.setFindOptionsViewShown(true, true); },
         [](Fixture& f) { EXPECT_EQ(f.view->findOptionsView()->geometry(), f.Frame(1010)); }},
        {anim::kKeyboardShowHide, 250,
         [](StagewellView& v) { v.adjustForKeyboardChange(true, 216, 250); },
         [](Fixture& f) {
             EXPECT_EQ(f.view->notesPanel()->geometry(), f.Frame(1006));
             EXPECT_EQ(f.view->notesPanel()->geometry(), QRect(0, 0, 320, 416 - 216));
             EXPECT_EQ(f.view->notesButton()->geometry(), f.Frame(1007));
             EXPECT_EQ(f.view->spinnerContainer()->geometry(), f.Frame(1004));
         }},
        {anim::kSwitchViewMode, anim::kSwitchViewModeMs,
         [](StagewellView& v) { v.setInOutlineView(true, false); },
         [](Fixture& f) {
             EXPECT_FALSE(f.view->flipView()->isVisible());
             EXPECT_TRUE(f.view->outlineScrollView()->isVisible());
             EXPECT_FALSE(f.view->slideView()->isVisible());
             EXPECT_FALSE(f.view->notesPanel()->isVisible());
         }},
    };
    Fixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool settleAtOnce : {false, true}) {
            f.Reset();
            c.command(*f.view);
            ASSERT_EQ(f.Runs().RunningNames(), std::vector<std::string>{c.name});
            if (settleAtOnce) {
                f.Runs().FinishAll();
            } else {
                f.clock.Advance(c.ms - 16);
                ASSERT_TRUE(f.Runs().Running(c.name)) << "runs its whole length";
                f.clock.Advance(32); // to the next step at or past the end
            }
            EXPECT_FALSE(f.Runs().AnyRunning());
            c.checkEnd(f);
        }
    }
}

TEST(StagewellViewAnimations, TheFlipShowsTheOldPictureThenTheNew) {
    Fixture f;
    StagewellView& v = *f.view;
    v.slideView()->setImage([] {
        QImage red(320, 240, QImage::Format_RGB32);
        red.fill(Qt::red);
        return red;
    }());
    v.setInOutlineView(true, true);
    ASSERT_TRUE(v.flipView()->isVisible());
    EXPECT_EQ(v.flipView()->geometry(), v.mainViewContainer()->geometry());
    // A quarter through, the old picture (the red slide) turns away; three quarters through,
    // the outline's picture turns in (no red left).
    auto reds = [&] {
        const QImage shot = v.flipView()->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                n += shot.pixelColor(x, y) == QColor(Qt::red);
        return n;
    };
    f.clock.Advance(128);
    EXPECT_GT(reds(), 100);
    f.clock.Advance(256);
    EXPECT_EQ(reds(), 0);
    f.clock.Advance(128);
    EXPECT_FALSE(v.flipView()->isVisible());
}

// The next command arrives while a run is under way: the view ends as it would have without
// the first run, and nothing of the first run happens afterwards.
TEST(StagewellViewAnimations, InterruptedByTheNextCommandEndsCleanly) {
    struct Case {
        const char* what;
        std::function<void(StagewellView&)> first, next;
        std::function<void(Fixture&)> check;
    };
    const QRect full(0, 0, 320, 416);
    const Case cases[] = {
        {"notes opening, then closed",
         [](StagewellView& v) {
             v.setNoteShown(false, false);
             v.setNoteShown(true, true);
         },
         [](StagewellView& v) { v.setNoteShown(false, true); },
         [full](Fixture& f) {
             EXPECT_FALSE(f.view->noteShown());
             EXPECT_EQ(f.view->notesPanel()->geometry(), f.Frame(1006));
             EXPECT_EQ(f.view->slideView()->geometry(), full);
         }},
        {"notes opening, then the view turns",
         [](StagewellView& v) {
             v.setNoteShown(false, false);
             v.setNoteShown(true, true);
         },
         [](StagewellView& v) { v.resize(480, 268); },
         [](Fixture& f) {
             EXPECT_EQ(f.view->notesPanel()->geometry(), f.Frame(1006));
             EXPECT_EQ(f.view->slideView()->geometry(), f.Frame(1000));
             EXPECT_LT(f.view->slideView()->width(), 480);
         }},
        {"notes closing, then opened without animation",
         [](StagewellView& v) { v.setNoteShown(false, true); },
         [](StagewellView& v) { v.setNoteShown(true, false); },
         [](Fixture& f) {
             EXPECT_EQ(f.view->notesPanel()->geometry(), f.Frame(1006));
             EXPECT_EQ(f.view->slideView()->geometry(), f.Frame(1000));
         }},
        {"flip to the outline, then back", [](StagewellView& v) { v.setInOutlineView(true, true); },
         [](StagewellView& v) { v.setInOutlineView(false, true); },
         [](Fixture& f) {
             EXPECT_FALSE(f.view->inOutlineView());
             EXPECT_FALSE(f.view->flipView()->isVisible());
             EXPECT_TRUE(f.view->slideView()->isVisible());
             EXPECT_TRUE(f.view->notesPanel()->isVisible());
             EXPECT_FALSE(f.view->outlineScrollView()->isVisible());
         }},
        {"delayed spinner, hidden before it shows",
         [](StagewellView& v) { v.setSpinnerViewShown(true, true, true); },
         [](StagewellView& v) { v.setSpinnerViewShown(false, false); },
         [](Fixture& f) {
             EXPECT_FALSE(f.view->spinnerViewShown());
             EXPECT_FALSE(f.view->spinnerContainer()->isVisible());
             EXPECT_FALSE(f.view->spinner()->isAnimating());
         }},
        {"spinner fading in, then hidden at once",
         [](StagewellView& v) { v.setSpinnerViewShown(true, true); },
         [](StagewellView& v) { v.setSpinnerViewShown(false, false); },
         [](Fixture& f) {
             EXPECT_FALSE(f.view->spinnerContainer()->isVisible());
             EXPECT_EQ(controls::WidgetAlpha(f.view->spinnerContainer()), 0.0);
             EXPECT_FALSE(f.view->spinner()->isAnimating());
         }},
        {"spinner fading out, then shown again",
         [](StagewellView& v) {
             v.setSpinnerViewShown(true, false);
             v.setSpinnerViewShown(false, true);
         },
         [](StagewellView& v) { v.setSpinnerViewShown(true, true); },
         [](Fixture& f) {
             EXPECT_TRUE(f.view->spinnerContainer()->isVisible());
             EXPECT_EQ(controls::WidgetAlpha(f.view->spinnerContainer()), 1.0);
             EXPECT_TRUE(f.view->spinner()->isAnimating());
         }},
        {"exit button fading in, then hidden",
         [](StagewellView& v) { v.setExitFullScreenButtonHidden(false, true); },
         [](StagewellView& v) { v.setExitFullScreenButtonHidden(true, true); },
         [](Fixture& f) {
             EXPECT_FALSE(f.view->exitFullScreenButton()->isVisible());
             EXPECT_FALSE(f.view->toolbarHidden());
         }},
        {"find panel coming down, then taken up",
         [](StagewellView& v) { v.setFindOptionsViewShown(true, true); },
         [](StagewellView& v) { v.setFindOptionsViewShown(false, true); },
         [](Fixture& f) {
             EXPECT_EQ(f.view->findOptionsView()->geometry(), f.Frame(1010));
             EXPECT_LT(f.view->findOptionsView()->geometry().bottom(), 0);
         }},
    };
    Fixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int64_t after : {0, 100}) {
            SCOPED_TRACE(after);
            f.Reset();
            c.first(*f.view);
            f.clock.Advance(after);
            c.next(*f.view);
            // Left to run out, or settled at once: the same end.
            f.clock.Advance(1000);
            EXPECT_FALSE(f.Runs().AnyRunning());
            c.check(f);
        }
        f.Reset();
        c.first(*f.view);
        f.clock.Advance(100);
        c.next(*f.view);
        f.Runs().FinishAll();
        c.check(f);
    }
}

TEST(StagewellViewAnimations, AViewThatGoesMidRunLeavesNothingToRun) {
    Fixture f;
    f.view->setNoteShown(false, true);
    f.view->setInOutlineView(true, true);
    f.view->setSpinnerViewShown(true, true, true);
    f.view->setExitFullScreenButtonHidden(false, true);
    f.clock.Advance(100);
    ASSERT_TRUE(f.view->animations().AnyRunning());
    f.view.reset();
    // The spinner stopped with its view and no run steps a view that is gone (ASan would say).
    EXPECT_EQ(f.clock.Pending(), 0u);
    f.clock.Advance(2000);
}

// A view not on screen takes every state at once: there is nothing to watch.
TEST(StagewellViewAnimations, HiddenViewTakesItsStatesAtOnce) {
    app_test::EnsureQtApp();
    ManualScheduler clock;
    StagewellView view(QRect(0, 0, 320, 416), false, clock);
    view.setNoteShown(false, true);
    view.setInOutlineView(true, true);
    view.setSpinnerViewShown(true, true);
    EXPECT_FALSE(view.animations().AnyRunning());
    EXPECT_EQ(view.notesPanel()->geometry(), Rect(view.viewRect(1006)));
    EXPECT_FALSE(view.flipView()->isVisibleTo(&view));
}

} // namespace stagewell_animations_test
