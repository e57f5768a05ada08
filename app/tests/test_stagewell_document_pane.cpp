// A scripted session on the presentation screen with its real document view (offscreen): a
// corpus .pptx and .ppt open, each shows its first slide from the one-slide file with its
// notes, the navigation control pages, the notes close and their state is kept, the outline
// shows its canvas and recentres after a scroll, Done returns to the slide of the outline's
// selection, and a title edited through the engine is in the deck saved under a new name.
#include "app/controls/popup-toolbar.h"
#include "app/slides/lockable-scroll-view.h"
#include "app/slides/notes-view.h"
#include "app/slides/outline-view.h"
#include "app/slides/stagewell-document-pane.h"
#include "app/slides/stagewell-view.h"
#include "app/ui/device-profile.h"
#include "qt-test-env.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace stagewell_document_pane_test {

namespace fs = std::filesystem;
using stagewell_driver::World;

struct Session {
    const char* deck;
    const char* firstNote;
    const char* secondNote;
};

TEST(StagewellDocumentPaneCorpusPeer, PagesNotesOutlineAndSaveAs) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir kept; // the saved decks outlive their sessions for the peer
    std::vector<std::string> saved;
    const Session sessions[] = {
        {"poi/slideshow/SampleShow.pptx", "I am the notes of the first slide",
         "These are the notes of the 2nd slide\nTHIS LINE IS BOLD"},
        {"poi/slideshow/SampleShow.ppt", "I am the notes of the first slide",
         "These are the notes of the 2nd slide\nTHIS LINE IS BOLD"},
    };
    for (const Session& s : sessions) {
        SCOPED_TRACE(s.deck);
        World world;
        FixedDeviceProfile device;
        const std::string extension = fs::path(s.deck).extension().string();
        const std::string path = world.home + "/Documents/deck" + extension;
        fs::copy_file(testsupport::CorpusPath(s.deck), path);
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
        ASSERT_TRUE(world.PumpUntil([&] { return pane->renderer().finishedLoads() == 1; }));
        StagewellView* view = pane->presentationView();
        EXPECT_FALSE(view->slideView()->image().isNull());
        EXPECT_EQ(view->notesView()->text().toStdString(), s.firstNote);
        // The one-slide file lies in the document's own scratch folder.
        EXPECT_EQ(fs::path(pane->oneSlidePath()).parent_path(), fs::path(controller.file()->folder()));
        EXPECT_TRUE(fs::exists(pane->oneSlidePath()));

        // Paging with the navigation control: next, then nothing past the last.
        EXPECT_FALSE(pane->rightBarItems().front().enabled);
        pane->actions().nextPreviousPress(1);
        pane->actions().nextPreviousPress(1);
        EXPECT_EQ(controller.currentSlideIndex(), 1);
        ASSERT_TRUE(world.PumpUntil([&] { return pane->renderer().finishedLoads() == 2; }));
        EXPECT_EQ(view->notesView()->text().toStdString(), s.secondNote);
        EXPECT_FALSE(pane->rightBarItems().back().enabled);

        // Go to a slide from the toolbar's dialog: a number past the last is refused with its
        // alert and nothing moves; "1" shows the first slide with its note, the previous arrow
        // off and the next one on again.
        pane->actions().gotoChoiceSelected(kStagewellItemGoToSlide);
        ASSERT_FALSE(world.prompt.shown.empty());
        EXPECT_EQ(world.prompt.shown.back().tag, kStagewellTagGoToSlide);
        EXPECT_EQ(world.prompt.shown.back().prompt, "Enter a slide number between 1 and 2");
        const size_t alertsBefore = world.alerts.Alerts().size();
        ASSERT_TRUE(world.prompt.Accept("3"));
        ASSERT_EQ(world.alerts.Alerts().size(), alertsBefore + 1);
        EXPECT_EQ(controller.currentSlideIndex(), 1);
        EXPECT_TRUE(world.prompt.Showing());
        ASSERT_TRUE(world.prompt.Accept("1"));
        EXPECT_FALSE(world.prompt.Showing());
        ASSERT_TRUE(world.PumpUntil([&] { return pane->renderer().finishedLoads() == 3; }));
        EXPECT_EQ(controller.currentSlideIndex(), 0);
        EXPECT_EQ(view->notesView()->text().toStdString(), s.firstNote);
        EXPECT_FALSE(pane->rightBarItems().front().enabled);
        EXPECT_TRUE(pane->rightBarItems().back().enabled);
        pane->actions().nextPreviousPress(1);
        ASSERT_TRUE(world.PumpUntil([&] { return pane->renderer().finishedLoads() == 4; }));
        EXPECT_EQ(controller.currentSlideIndex(), 1);

        // The notes close and their state is stored.
        pane->actions().toggleNotesView();
        EXPECT_FALSE(view->noteShown());
        EXPECT_EQ(world.defaults->Get(kSlideshowNotesViewPreference).AsString(), "NO");

        // The outline: drawn, and after a scroll the engine follows and the view moves along.
        pane->actions().gotoChoiceSelected(kStagewellItemOutlineView);
        ASSERT_TRUE(pane->inOutline());
        OutlineView* outline = view->outlineView();
        outline->setContentsScale(1);
        outline->updateCanvas();
        EXPECT_EQ(outline->engineDpi(), 118);
        EXPECT_FALSE(outline->canvasImage().isNull());
        LockableScrollView* scroll = view->outlineScrollView();
        const QPointF before = scroll->contentOffset();
        scroll->setContentOffset(before + QPointF(0, 40));
        pane->recenterOutlineView();
        // The outline is short: the engine scrolls what it can and the rest is pulled back.
        EXPECT_EQ(scroll->contentViewFrame().top(), pane->outlineViewOffset().y());
        EXPECT_LE(pane->outlineViewOffset().y(), before.y() + 40);

        // Done goes back to the slide of the outline's selection (the first slide's title).
        {
            std::lock_guard<StagewellFile> hold(*controller.file());
            ASSERT_EQ(sgw_file_set_selection(controller.file()->file(),
                                             Brommel_Ostrane_Stagewell::kSgwViewOutline, 0, 0),
                      kResultOk);
        }
        pane->actions().didPressDoneButton();
        EXPECT_FALSE(pane->inOutline());
        EXPECT_EQ(controller.currentSlideIndex(), 0);

        // A title edited through the engine, then Save As.
        ASSERT_EQ(stagewell_driver::TypeInOutline(*controller.file(), 0, u"Edited "), kResultOk);
        controller.fileManagementChoiceSelected(kStagewellItemSaveAs);
        ASSERT_NE(world.saveAsHandler, nullptr);
        const std::string savedPath = world.home + "/Documents/saved" + extension;
        world.saveAsHandler->saveAsViewDismissed(savedPath, false);
        ASSERT_TRUE(fs::exists(savedPath));
        EXPECT_EQ(controller.filePath(), savedPath);
        const auto run = testsupport::Run({OSTX_OSTX, "slides", "outline", savedPath}, 120);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Edited "), std::string::npos) << run.out;
        screen.reset();
        saved.push_back(kept / ("saved-" + extension.substr(1) + extension));
        fs::copy_file(savedPath, saved.back());
    }
    // LibreOffice reads the edited title in both saved decks (one soffice run for the two).
    const std::string out = kept / "pdf";
    fs::create_directories(out);
    const auto converted = testsupport::SofficeConvert(kept.str(), "pdf", out, saved);
    ASSERT_EQ(converted.status, 0) << converted.err;
    for (const std::string& deck : saved) {
        SCOPED_TRACE(deck);
        const std::string pdf = out + "/" + fs::path(deck).stem().string() + ".pdf";
        const auto text = testsupport::Run({"pdftotext", pdf, "-"}, 60);
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("Edited Title of the first slide"), std::string::npos)
            << text.out;
    }
    // Apache POI's HSLF reads the edited title of the binary deck.
    const std::string classPath = std::string(OSTX_POI_CLASSES) +
                                  ":/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar:"
                                  "/usr/share/java/commons-io.jar:"
                                  "/usr/share/java/commons-collections4.jar:"
                                  "/usr/share/java/commons-math3.jar";
    const auto poi =
        testsupport::Run({OSTX_JAVA, "-cp", classPath, "PoiSlideTitles", saved.back()}, 120);
    ASSERT_EQ(poi.status, 0) << poi.err;
    EXPECT_NE(poi.out.find("slide\t0\tEdited Title of the first slide\t"), std::string::npos)
        << poi.out;
}

/// A wheel event as a mouse's notches (`eighths` of a degree, negative down) over `widget`.
void Wheel(QWidget* widget, int eighths) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, eighths), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Desktop habits on the real window's paths: keys go to whatever has the focus (the pane once
// the deck shows, still the pane after a toolbar button was clicked), the notes' text keeps its
// own arrows and the outline its own, and the wheel turns the slides notch by notch.
TEST(StagewellDocumentPaneCorpus, KeysAndWheelTurnTheSlides) {
    app_test::EnsureQtApp();
    World world;
    FixedDeviceProfile device;
    const std::string path = world.home + "/Documents/deck.ppt";
    fs::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.ppt"), path);
    StagewellScreenWidgetServices services;
    services.controller = world.services;
    services.makeDocumentView =
        StagewellDocumentPane::Maker(world.scheduler, device, world.defaults);
    std::unique_ptr<StagewellScreen> screen = StagewellScreen::Make(path, 0, services);
    ASSERT_NE(screen, nullptr);
    screen->SetNavigator(&world.navigator);
    screen->resize(320, 460);
    screen->show();
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    screen->DidAppear();
    StagewellDocumentViewController& controller = screen->controller();
    ASSERT_TRUE(world.PumpUntil(
        [&] { return controller.state() == StagewellDocumentViewController::State::kOpen; }));
    auto* pane = dynamic_cast<StagewellDocumentPane*>(screen->documentWidget());
    ASSERT_NE(pane, nullptr);
    ASSERT_GE(controller.numSlides(), 2);
    const int last = controller.numSlides() - 1;
    ASSERT_EQ(QApplication::focusWidget(), pane);

    struct Step {
        Qt::Key key;
        int slide; // after the key
    };
    const Step steps[] = {{Qt::Key_Right, 1},    {Qt::Key_Left, 0},  {Qt::Key_Left, 0},
                          {Qt::Key_PageDown, 1}, {Qt::Key_PageUp, 0}, {Qt::Key_Down, 1},
                          {Qt::Key_Up, 0},       {Qt::Key_End, last}, {Qt::Key_Right, last},
                          {Qt::Key_Home, 0}};
    for (const Step& step : steps) {
        QTest::keyClick(static_cast<QWidget*>(nullptr), step.key); // to the focus widget
        EXPECT_EQ(controller.currentSlideIndex(), step.slide) << step.key;
    }
    // The slide shown follows (the one-slide file of the new slide is drawn).
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Right);
    ASSERT_TRUE(world.PumpUntil([&] { return !pane->renderer().isLoading(); }));
    EXPECT_EQ(controller.currentSlideIndex(), 1);
    EXPECT_EQ(pane->presentationView()->notesView()->text().toStdString(),
              "These are the notes of the 2nd slide\nTHIS LINE IS BOLD");

    // A click on a toolbar group leaves the keys with the slides: no bar button takes the
    // focus on a click (the popup list's own placing needs the shell's window around it).
    controls::BMPopupToolbar* bar = pane->toolbarHost()->toolbar();
    for (const controls::BMPopupToolbar::BarEntry& entry : bar->barEntries())
        if (!entry.flexibleSpace)
            EXPECT_FALSE(entry.view->focusPolicy() & Qt::ClickFocus) << entry.tag;

    // A click on the notes tab leaves the keys with the slides.
    StagewellView* view = pane->presentationView();
    QTest::mouseClick(view->notesButton(), Qt::LeftButton);
    EXPECT_FALSE(view->noteShown());
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Left);
    EXPECT_EQ(controller.currentSlideIndex(), 0);
    QTest::mouseClick(view->notesButton(), Qt::LeftButton);
    ASSERT_TRUE(view->noteShown());

    // In the notes' text the arrows move the caret, not the slide; a click on the slide
    // gives them back.
    view->notesView()->setFocus();
    ASSERT_TRUE(view->notesView()->hasFocus());
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Right);
    EXPECT_EQ(controller.currentSlideIndex(), 0);
    QTest::mouseClick(view->slideView(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(QApplication::focusWidget(), pane);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Right);
    EXPECT_EQ(controller.currentSlideIndex(), 1);

    // The wheel: a notch down is the next slide, up the one before; touchpad steps add up.
    Wheel(pane, 120);
    EXPECT_EQ(controller.currentSlideIndex(), 0);
    Wheel(pane, -60);
    EXPECT_EQ(controller.currentSlideIndex(), 0);
    Wheel(pane, -60);
    EXPECT_EQ(controller.currentSlideIndex(), 1);

    // In the outline the keys and the wheel are the outline's.
    pane->actions().gotoChoiceSelected(kStagewellItemOutlineView);
    ASSERT_TRUE(pane->inOutline());
    const int before = controller.currentSlideIndex();
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_PageDown, Qt::Key_Left, Qt::Key_Home}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(pane, &press);
    }
    Wheel(pane, -240);
    EXPECT_EQ(controller.currentSlideIndex(), before);

    // Done, where Back stood, leads back to the slides, and the keys turn them again.
    const std::vector<BarItem> left = screen->LeftBarItems();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].title, "Done");
    left[0].action();
    EXPECT_FALSE(pane->inOutline());
    EXPECT_EQ(screen->LeftBarItems().at(0).title, "Back");
    EXPECT_EQ(QApplication::focusWidget(), pane);
    const int shown = controller.currentSlideIndex();
    QTest::keyClick(static_cast<QWidget*>(nullptr), shown == 0 ? Qt::Key_Right : Qt::Key_Left);
    EXPECT_NE(controller.currentSlideIndex(), shown);
    ASSERT_TRUE(world.PumpUntil([&] { return !pane->renderer().isLoading(); }));
}

// The outline's first showing on a screen not yet drawn: the outline's canvas reaches the engine
// before the screen asks it where the caret is, so the switch ends in the outline and not in
// the engine's "no view" error alert (which closes the screen).
TEST(StagewellDocumentPaneCorpus, TheFirstSwitchToTheOutlineAsksNoViewTheEngineLacks) {
    app_test::EnsureQtApp();
    for (const char* corpus : {"poi/slideshow/SampleShow.ppt", "poi/slideshow/SampleShow.pptx"}) {
        SCOPED_TRACE(corpus);
        World world;
        FixedDeviceProfile device;
        const std::string path =
            world.home + "/Documents/deck" + fs::path(corpus).extension().string();
        fs::copy_file(testsupport::CorpusPath(corpus), path);
        StagewellScreenWidgetServices services;
        services.controller = world.services;
        services.makeDocumentView =
            StagewellDocumentPane::Maker(world.scheduler, device, world.defaults);
        std::unique_ptr<StagewellScreen> screen = StagewellScreen::Make(path, 0, services);
        ASSERT_NE(screen, nullptr);
        screen->SetNavigator(&world.navigator);
        screen->resize(320, 460); // never shown: nothing paints the outline first
        screen->DidAppear();
        StagewellDocumentViewController& controller = screen->controller();
        ASSERT_TRUE(world.PumpUntil(
            [&] { return controller.state() == StagewellDocumentViewController::State::kOpen; }));
        auto* pane = dynamic_cast<StagewellDocumentPane*>(screen->documentWidget());
        ASSERT_NE(pane, nullptr);
        stagewell_driver::EngineFaults::Get().ClearCalls();
        pane->actions().gotoChoiceSelected(kStagewellItemOutlineView);
        EXPECT_TRUE(pane->inOutline());
        EXPECT_GE(stagewell_driver::EngineFaults::Get().Count("getCharacterRangeRegion"), 1);
        ASSERT_TRUE(world.alerts.Alerts().empty())
            << world.alerts.Alerts().front().request.message;
        EXPECT_EQ(world.navigator.pops, 0);
        EXPECT_EQ(pane->presentationView()->outlineView()->engineDpi(), 118);
    }
}

} // namespace stagewell_document_pane_test
