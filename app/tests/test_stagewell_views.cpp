// The presentation screen's views: the notes tab's image probed by pixel in both orientations
// and at two pixel ratios; the go-to items' states and the navigation commands over a fake
// screen; the outline's scroll view (animated moves locked, drags and wheel steps reported);
// the notes view's placeholder; the slide view's loads reported in order, a newer load or a
// stop ending the pending one as a failure.
#include "appbase/scheduler.h"
#include "app/slides/lockable-scroll-view.h"
#include "app/slides/notes-view.h"
#include "app/slides/outline-view.h"
#include "app/views/find-options-view.h"
#include "app/slides/slide-file-renderer.h"
#include "app/slides/stagewell-artwork.h"
#include "app/slides/stagewell-toolbar.h"
#include "app/slides/stagewell-view.h"
#include "qt-test-env.h"
#include "slides/engine/new-presentation.h"
#include "testsupport/scoped-dir.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace stagewell_views_test {

bool IsTabColour(QRgb pixel) {
    const QColor want = StagewellView::NotesTabColor();
    return qAlpha(pixel) == 255 && std::abs(qRed(pixel) - want.red()) <= 1 &&
           std::abs(qGreen(pixel) - want.green()) <= 1 &&
           std::abs(qBlue(pixel) - want.blue()) <= 1;
}

/// How many dark (text) pixels lie in the rectangle.
int DarkPixels(const QImage& image, const QRect& area) {
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 200 && qGray(image.pixel(x, y)) < 100)
                ++dark;
    return dark;
}

TEST(StagewellNotesTab, ImageProbedByPixel) {
    app_test::EnsureQtApp();
    QFont font = QApplication::font();
    font.setPixelSize(14);
    const QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(QStringLiteral("Notes")) + 12;
    const double h = metrics.height() + 10;
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage portrait =
            StagewellView::notesButtonImage(true, font, scale).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(portrait.size(), QSize(int(scale * w), int(scale * h)));
        EXPECT_EQ(portrait.devicePixelRatio(), scale);
        const int pw = portrait.width(), ph = portrait.height();
        // Rounded top corners, square bottom ones.
        EXPECT_EQ(qAlpha(portrait.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(portrait.pixel(pw - 1, 0)), 0);
        EXPECT_TRUE(IsTabColour(portrait.pixel(0, ph - 1)));
        EXPECT_TRUE(IsTabColour(portrait.pixel(pw - 1, ph - 1)));
        EXPECT_TRUE(IsTabColour(portrait.pixel(pw / 2, 1)));
        // The text starts 6 points in and 5 down: nothing dark left of it or above it.
        EXPECT_EQ(DarkPixels(portrait, QRect(0, 0, int(5 * scale), ph)), 0);
        EXPECT_EQ(DarkPixels(portrait, QRect(0, 0, pw, int(4 * scale))), 0);
        EXPECT_GT(DarkPixels(portrait, portrait.rect()), 0);

        // On its side: the rounded corners to the left, the flat bottom to the right, the text
        // reading upwards (its start at the bottom).
        const QImage landscape = StagewellView::notesButtonImage(false, font, scale)
                                     .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(landscape.size(), QSize(int(scale * h), int(scale * w)));
        const int lw = landscape.width(), lh = landscape.height();
        EXPECT_EQ(qAlpha(landscape.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(landscape.pixel(0, lh - 1)), 0);
        EXPECT_TRUE(IsTabColour(landscape.pixel(lw - 1, 0)));
        EXPECT_TRUE(IsTabColour(landscape.pixel(lw - 1, lh - 1)));
        EXPECT_EQ(DarkPixels(landscape, QRect(0, lh - int(5 * scale), lw, int(5 * scale))), 0);
        EXPECT_EQ(DarkPixels(landscape, QRect(0, 0, int(4 * scale), lh)), 0);
        EXPECT_GT(DarkPixels(landscape, landscape.rect()), 0);
    }
}

/// A screen with `slides` slides, recording what the commands do.
class FakeHost : public StagewellActionsHost {
public:
    int slides = 5;
    int current = 0;
    bool outline = false;
    bool notesFocus = false;
    bool notes = true;
    ResultCode selectionResult = kResultOk;
    int selection = 3;
    std::vector<std::string> log;

    int numSlides() const override { return slides; }
    int currentSlideIndex() const override { return current; }
    void setCurrentSlideIndex(int index) override { current = index; }
    void loadSlide(int index) override { log.push_back("load " + std::to_string(index)); }
    bool inOutline() const override { return outline; }
    void setInOutline(bool on) override {
        outline = on;
        log.push_back(on ? "outline" : "slides");
    }
    ResultCode ensureOutlineSelectionInView() override {
        log.push_back("ensure");
        return kResultOk;
    }
    ResultCode scrollOutlineSelectionOnscreenAndBringToTop(bool top) override {
        log.push_back(top ? "to top" : "into view");
        return kResultOk;
    }
    void showGoToSlideDialog() override { log.push_back("dialog"); }
    ResultCode selectionSlide(int* slide) override {
        if (selectionResult == kResultOk)
            *slide = selection;
        return selectionResult;
    }
    bool notesHaveFocus() const override { return notesFocus; }
    void resignNotesFocus() override { log.push_back("notes resign"); }
    void resignOutlineFieldFocus() override { log.push_back("field resign"); }
    bool noteShown() const override { return notes; }
    void setNoteShown(bool shown, bool animated) override {
        notes = shown;
        log.push_back(std::string(shown ? "open" : "close") + (animated ? " animated" : ""));
    }
    void storeNotesPreference(bool shown) override {
        log.push_back(std::string("store ") + (shown ? "YES" : "NO"));
    }
    void handleError(ResultCode code) override { log.push_back("error " + std::to_string(code)); }
};

std::string Joined(const std::vector<std::string>& log) {
    std::string out;
    for (const std::string& line : log)
        out += (out.empty() ? "" : ", ") + line;
    return out;
}

TEST(StagewellActions, GoToItemsStatesAndCommands) {
    struct Case {
        const char* name;
        int slides, current;
        int first, last, number; // states of items 13, 14, 15
        bool previous, next;
    };
    const Case cases[] = {
        {"first of five", 5, 0, 2, 0, 0, false, true},
        {"middle", 5, 2, 0, 0, 0, true, true},
        {"last of five", 5, 4, 0, 2, 0, true, false},
        {"only slide", 1, 0, 2, 2, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.slides = c.slides;
        host.current = c.current;
        StagewellActions actions(host);
        EXPECT_EQ(actions.stateForItem(kStagewellItemFirstSlide), c.first);
        EXPECT_EQ(actions.stateForItem(kStagewellItemLastSlide), c.last);
        EXPECT_EQ(actions.stateForItem(kStagewellItemGoToSlide), c.number);
        EXPECT_EQ(actions.stateForItem(kStagewellItemSave), kStagewellItemNormal);
        EXPECT_EQ(actions.previousEnabled(), c.previous);
        EXPECT_EQ(actions.nextEnabled(), c.next);
        // A disabled command does nothing when invoked all the same.
        actions.gotoChoiceSelected(kStagewellItemFirstSlide);
        actions.gotoChoiceSelected(kStagewellItemLastSlide);
        std::vector<std::string> want;
        if (c.current != 0)
            want.push_back("load 0");
        if (c.slides > 1)
            want.push_back("load " + std::to_string(c.slides - 1));
        EXPECT_EQ(host.log, want);
        EXPECT_EQ(host.current, c.slides - 1);
    }
}

TEST(StagewellActions, NextPreviousDoneAndNotes) {
    FakeHost host;
    StagewellActions actions(host);
    actions.nextPreviousPress(0); // on the first slide: nothing
    actions.nextPreviousPress(1);
    actions.nextPreviousPress(1);
    actions.nextPreviousPress(0);
    EXPECT_EQ(Joined(host.log), "load 1, load 2, load 1");
    EXPECT_EQ(host.current, 1);

    // Outline View: into the outline, the selection scrolled to the top.
    host.log.clear();
    actions.gotoChoiceSelected(kStagewellItemOutlineView);
    actions.gotoChoiceSelected(kStagewellItemGoToSlide);
    EXPECT_EQ(Joined(host.log), "outline, ensure, to top, dialog");

    // Done in the outline goes to the slide of the selection.
    host.log.clear();
    actions.didPressDoneButton();
    EXPECT_EQ(Joined(host.log), "field resign, slides, load 3");
    EXPECT_EQ(host.current, 3);
    // Neither notes nor outline: nothing.
    host.log.clear();
    actions.didPressDoneButton();
    EXPECT_TRUE(host.log.empty());
    // The notes hold the focus: they give it up, nothing else.
    host.notesFocus = true;
    host.outline = true;
    actions.didPressDoneButton();
    EXPECT_EQ(Joined(host.log), "notes resign");
    // An engine failure leaves the outline and is reported; no slide is loaded.
    host.notesFocus = false;
    host.log.clear();
    host.selectionResult = 0x07372B01;
    actions.didPressDoneButton();
    EXPECT_EQ(Joined(host.log), "field resign, slides, error " + std::to_string(0x07372B01));
    // A selection slide past the last is not loaded.
    host.outline = true;
    host.selectionResult = kResultOk;
    host.selection = 9;
    host.log.clear();
    actions.didPressDoneButton();
    EXPECT_EQ(Joined(host.log), "field resign, slides");

    host.log.clear();
    actions.toggleNotesView();
    actions.toggleNotesView();
    EXPECT_EQ(Joined(host.log), "close animated, store NO, open animated, store YES");
}

// Every group and every item of the three sets that names an image has it: a 24-point glyph the
// toolbar can draw through its alpha (not a blank square), so no group falls back to words. At
// two device pixels a point it is the drawing made at 48 pixels: the same shapes (averaged back
// down it is the small drawing) with edges of its own (not the small one's pixels doubled).
TEST(StagewellActions, EveryNamedToolbarImageIsAGlyph) {
    const StagewellToolbarSets sets = StagewellInitializeToolbarItems();
    std::vector<std::string> names;
    for (const auto* set : {&sets.normal, &sets.outline})
        for (const StagewellToolbarGroupSpec& group : *set) {
            names.push_back(group.image);
            for (int id : group.items)
                names.push_back(StagewellToolbarItemForId(id).image);
        }
    for (const StagewellToolbarItemSpec& item : sets.find)
        names.push_back(item.image);
    int named = 0;
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        ++named;
        SCOPED_TRACE(name);
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(scale);
            const QImage image = StagewellArtwork(name, scale);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), QSize(24 * scale, 24 * scale));
            EXPECT_EQ(image.devicePixelRatio(), double(scale));
            EXPECT_EQ(image.deviceIndependentSize(), QSizeF(24, 24));
            int opaque = 0, clear = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const int alpha = qAlpha(image.pixel(x, y));
                    opaque += alpha > 100;
                    clear += alpha == 0;
                }
            EXPECT_GT(opaque, 20 * scale * scale);
            EXPECT_GT(clear, 200 * scale * scale);
        }
        const QImage small = StagewellArtwork(name, 1);
        const QImage large = StagewellArtwork(name, 2);
        int worst = 0, ownEdges = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const int a = qAlpha(large.pixel(2 * x + dx, 2 * y + dy));
                        sum += a;
                        ownEdges += std::abs(a - qAlpha(small.pixel(x, y))) > 64;
                    }
                worst = std::max(worst, std::abs(sum / 4 - qAlpha(small.pixel(x, y))));
            }
        EXPECT_LE(worst, 48) << "the same drawing";
        // Pixels doubled would differ nowhere; shapes on whole points differ least.
        EXPECT_GE(ownEdges, 8) << "not the small drawing's pixels doubled";
    }
    EXPECT_GE(named, 20);
    EXPECT_TRUE(StagewellArtwork("").isNull());
}

TEST(StagewellActions, EveryGroupItemHasATitledCommand) {
    const StagewellToolbarSets sets = StagewellInitializeToolbarItems();
    ASSERT_EQ(sets.normal.size(), 4u);
    ASSERT_EQ(sets.outline.size(), 4u);
    ASSERT_EQ(sets.find.size(), 3u);
    for (const auto* set : {&sets.normal, &sets.outline}) {
        for (const StagewellToolbarGroupSpec& group : *set) {
            SCOPED_TRACE(group.id);
            EXPECT_FALSE(group.image.empty());
            for (int id : group.items) {
                const StagewellToolbarItemSpec item = StagewellToolbarItemForId(id);
                EXPECT_NE(item.action, StagewellItemAction::kNone) << id;
                // Only the undo/redo control is an item without a title.
                EXPECT_EQ(item.title.has_value(), id != kStagewellItemUndoRedo) << id;
            }
        }
    }
    EXPECT_FALSE(StagewellToolbarGroupForId(8).has_value());
    const StagewellToolbarItemSpec unknown = StagewellToolbarItemForId(30);
    EXPECT_FALSE(unknown.title.has_value());
    EXPECT_EQ(unknown.action, StagewellItemAction::kNone);
}

TEST(LockableScrollView, AnimatedMovesAreLockedDragsAndWheelReport) {
    app_test::EnsureQtApp();
    ManualScheduler scheduler;
    LockableScrollView view(scheduler);
    view.resize(200, 300);
    view.setContentSize(QSizeF(200, 2000000));
    view.setContentOffset(QPointF(0, 1000000));
    auto* content = new QWidget;
    view.setContentView(content);
    view.setContentViewFrame(QRectF(0, 1000000, 200, 600));
    EXPECT_EQ(content->geometry(), QRect(0, 0, 200, 600));
    std::vector<std::string> log;
    LockableScrollViewDelegate delegate;
    delegate.willBeginDragging = [&](LockableScrollView*) { log.push_back("begin"); };
    delegate.didEndDragging = [&](LockableScrollView*, bool decelerate) {
        log.push_back(decelerate ? "end decelerating" : "end");
    };
    delegate.didEndScrollingAnimation = [&](LockableScrollView*) { log.push_back("animation"); };
    view.setDelegate(delegate);

    // Animated moves are dropped unless the screen allows them around its own.
    view.setContentOffset(QPointF(0, 5), true);
    EXPECT_EQ(view.contentOffset(), QPointF(0, 1000000));
    view.scrollRectToVisible(QRectF(0, 10, 10, 10), true);
    EXPECT_EQ(view.contentOffset(), QPointF(0, 1000000));
    view.setAllowSetContentOffset(true);
    view.setContentOffset(QPointF(0, 999000), true);
    view.setAllowSetContentOffset(false);
    EXPECT_EQ(view.contentOffset(), QPointF(0, 999000));
    EXPECT_TRUE(log.empty());
    scheduler.RunDue();
    EXPECT_EQ(log, std::vector<std::string>{"animation"});
    // The content view follows the offset.
    EXPECT_EQ(content->geometry().top(), 1000);

    // A drag up moves the content down the page.
    log.clear();
    view.show();
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(100, 200));
    QTest::mouseMove(view.viewport(), QPoint(100, 150));
    QTest::mouseMove(view.viewport(), QPoint(100, 120));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(100, 120));
    EXPECT_EQ(view.contentOffset(), QPointF(0, 999080));
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "end"}));

    // Wheel steps end after a quiet interval, not at each step.
    log.clear();
    for (int i = 0; i < 3; ++i) {
        QWheelEvent wheel(QPointF(100, 100), view.mapToGlobal(QPointF(100, 100)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(view.viewport(), &wheel);
        scheduler.Advance(LockableScrollView::kWheelScrollEndMs - 1);
    }
    EXPECT_EQ(view.contentOffset(), QPointF(0, 999080 + 3 * LockableScrollView::kWheelStep));
    EXPECT_EQ(log, std::vector<std::string>{"begin"});
    scheduler.Advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "animation"}));
}

TEST(NotesView, PlaceholderUntilFocused) {
    app_test::EnsureQtApp();
    QWidget window;
    NotesView notes(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    notes.clearFocus(); // the window gave it the focus, as its only field
    notes.setText(QString());
    EXPECT_TRUE(notes.hasPlaceholderText());
    EXPECT_EQ(notes.toPlainText(), QStringLiteral("Tap here to insert a note."));
    EXPECT_EQ(notes.text(), QString());
    EXPECT_EQ(notes.palette().color(QPalette::Text), QColor(Qt::lightGray));
    // Typing replaces the placeholder rather than adding to it.
    notes.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(notes.hasFocus());
    EXPECT_FALSE(notes.hasPlaceholderText());
    QTest::keyClicks(&notes, "Hi");
    EXPECT_EQ(notes.toPlainText(), QStringLiteral("Hi"));
    // Undo goes to the screen, not to the view's own history.
    int undos = 0;
    notes.undoRequested = [&] { ++undos; };
    QTest::keySequence(&notes, QKeySequence::Undo);
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(notes.toPlainText(), QStringLiteral("Hi"));
    notes.setText(QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(notes.text(), QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(notes.palette().color(QPalette::Text), QColor(Qt::black));
}

// The find panel hangs from the top edge over everything else: out of sight until shown, then
// only its show/hide button below the edge, all of it when open; it follows the orientation.
TEST(StagewellView, FindPanelHangsFromTheTopEdge) {
    app_test::EnsureQtApp();
    ManualScheduler scheduler;
    struct Case {
        QSize size;
        bool shown, open;
    };
    const Case cases[] = {{{320, 416}, false, false}, {{320, 416}, true, false},
                          {{320, 416}, true, true},   {{480, 268}, true, false},
                          {{480, 268}, true, true},   {{1024, 704}, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + (c.shown ? " shown" : "") +
                     (c.open ? " open" : ""));
        StagewellView view(QRect(QPoint(0, 0), c.size), false, scheduler);
        view.show();
        view.setFindOptionsViewOpen(c.open, false);
        view.setFindOptionsViewShown(c.shown, false);
        FindOptionsView* panel = view.findOptionsView();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->parentWidget(), &view);
        EXPECT_EQ(view.children().last(), panel); // over everything else
        EXPECT_EQ(panel->property("tag").toInt(), 1010);
        const QSize fits = panel->sizeThatFits(c.size);
        const int button = panel->showHideButton()->height();
        ASSERT_GT(button, 0);
        const int y = !c.shown ? -fits.height() : c.open ? 0 : button - fits.height();
        EXPECT_EQ(panel->geometry(), QRect(0, y, c.size.width(), fits.height()));
        const RectF r = view.viewRect(1010);
        EXPECT_EQ(panel->geometry(), QRect(int(r.x), int(r.y), int(r.width), int(r.height)));
        EXPECT_EQ(panel->landscape(), c.size.width() > c.size.height());
    }
    // A turn of the view moves and refits the open panel.
    StagewellView view(QRect(0, 0, 320, 416), false, scheduler);
    view.show();
    view.setFindOptionsViewShown(true, false);
    view.setFindOptionsViewOpen(true, false);
    view.resize(480, 268);
    EXPECT_TRUE(view.findOptionsView()->landscape());
    EXPECT_EQ(view.findOptionsView()->geometry(),
              QRect(QPoint(0, 0), view.findOptionsView()->sizeThatFits(QSize(480, 268))));
}

TEST(StagewellView, ResizeAcrossTheDiagonalIsARotation) {
    app_test::EnsureQtApp();
    ManualScheduler scheduler;
    StagewellView view(QRect(0, 0, 320, 416), false, scheduler);
    view.show();
    int rotations = 0;
    view.didRotate = [&] { ++rotations; };
    LockableScrollView* scroll = view.outlineScrollView();
    scroll->setContentOffset(QPointF(0, 1000500));
    view.resize(480, 268);
    EXPECT_EQ(rotations, 1);
    view.resize(470, 260);
    EXPECT_EQ(rotations, 1);
    // Every frame is the layout's; the outline is back in the middle of its content.
    for (int tag : {1000, 1005, 1006}) {
        const RectF r = view.viewRect(tag);
        QWidget* widget = tag == 1000 ? static_cast<QWidget*>(view.slideView())
                                      : tag == 1005 ? static_cast<QWidget*>(scroll)
                                                    : static_cast<QWidget*>(view.notesPanel());
        EXPECT_EQ(widget->geometry(), QRect(int(r.x), int(r.y), int(r.width), int(r.height)))
            << tag;
    }
    EXPECT_EQ(scroll->contentViewFrame(), QRectF(0, 1000000, 470, 520));
    EXPECT_EQ(scroll->contentOffset(), QPointF(0, 1000000));
    // The tab turned on its side with the orientation.
    EXPECT_GT(view.notesButton()->iconSize().height(), view.notesButton()->iconSize().width());
    view.resize(320, 416);
    EXPECT_EQ(rotations, 2);
    EXPECT_GT(view.notesButton()->iconSize().width(), view.notesButton()->iconSize().height());
}

/// Tasks posted to the main thread, run when the test says.
struct PostQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    SlideFileRenderer::Poster poster() {
        return [this](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.push_back(std::move(task));
        };
    }
    /// Runs what is queued until `done` or a few seconds have passed.
    bool RunUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            std::deque<std::function<void()>> now;
            {
                std::lock_guard<std::mutex> lock(mutex);
                now.swap(tasks);
            }
            for (auto& task : now)
                task();
            if (now.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
};

TEST(SlideFileRenderer, LoadsReportInOrderAndANewLoadEndsThePending) {
    testsupport::ScopedDir dir;
    const std::string deck = dir / "blank.pptx";
    ASSERT_EQ(Brommel_Ostrane_Stagewell::CreateNewPresentationFile(deck.c_str(), 1), kResultOk);
    const std::string text = dir / "notes.pptx";
    std::ofstream(text) << "not a presentation";
    PostQueue queue;
    std::vector<std::string> log;
    SlideFileRenderer renderer(queue.poster());
    SlideFileRenderer::Delegate delegate;
    delegate.didStartLoad = [&] { log.push_back("start"); };
    delegate.didFinishLoad = [&](const SlidePicture& p) {
        log.push_back("finish " + std::to_string(p.width) + "x" + std::to_string(p.height));
    };
    delegate.didFailLoad = [&](ResultCode code, bool cancelled) {
        log.push_back(cancelled ? "cancelled" : "fail " + std::to_string(code != kResultOk));
    };
    renderer.setDelegate(delegate);
    renderer.setViewSize(160, 200);

    // Nothing is reported inside the call.
    renderer.loadFile(deck);
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(queue.RunUntil([&] { return !renderer.isLoading(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"start", "finish 160x200"}));
    // The slide is fitted and centred: the margin above and below a 4:3 slide in a tall view.
    const SlidePicture& picture = renderer.picture();
    EXPECT_NE(picture.pixels.front(), picture.pixels[size_t(100) * 160 + 80]);

    // A second load while one is pending ends that one first; a missing file and a file the
    // engine refuses fail.
    log.clear();
    renderer.loadFile(deck);
    renderer.loadFile(dir / "missing.pptx");
    renderer.loadFile(text);
    ASSERT_TRUE(queue.RunUntil([&] { return !renderer.isLoading(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"start", "cancelled", "start", "cancelled", "start",
                                             "fail 1"}));
    // A stop ends the pending load once; its late result is dropped (the worker takes loads in
    // order, so it has come by the time the next load finishes).
    log.clear();
    renderer.loadFile(deck);
    renderer.stopLoading();
    renderer.stopLoading();
    renderer.loadFile(deck);
    ASSERT_TRUE(queue.RunUntil([&] { return !renderer.isLoading(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"start", "cancelled", "start", "finish 160x200"}));
    EXPECT_EQ(renderer.finishedLoads(), 2u);
}

} // namespace stagewell_views_test
