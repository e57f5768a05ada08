// The presentation screen's outline touches and find mode through its real widgets (offscreen,
// the scheduler's fake clock): a mouse click places the caret once the double-tap delay has
// passed, a double click selects a word, a press held 0.4 s and moved brings up the round
// loupe inside the screen, a press on the end pin drags the selection's end; Ctrl+F enters find
// mode with the find field as the bar's title view, each keystroke prepares the search 0.01 s
// later, Enter finds the next match, the panel's replace field and Replace All change every
// match, one undo takes them back, and Escape ends find mode; the slide picker's list shows a
// row a slide with thumbnails from the real renderer, reorders and picks a slide.
#include "app/controls/popup-toolbar.h"
#include "app/slides/outline-view.h"
#include "app/slides/shared/find-options-view.h"
#include "app/slides/shared/outline-loupe-view.h"
#include "app/slides/shared/pin-view.h"
#include "app/slides/slide-picker-view.h"
#include "app/slides/stagewell-document-pane.h"
#include "app/slides/stagewell-toolbar.h"
#include "app/slides/stagewell-view.h"
#include "app/ui/device-profile.h"
#include "qt-test-env.h"
#include "stagewell-driver.h"
#include "stagewell-pane-session.h"
#include "testsupport/corpus.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>

namespace stagewell_pane_touch_find_test {

namespace fs = std::filesystem;
using Brommel_Ostrane_Stagewell::kSgwViewOutline;
using stagewell_driver::EngineFaults;
using stagewell_driver::OutlineText;
using stagewell_driver::PaneSession;
using stagewell_driver::World;

TEST(StagewellPaneTouchCorpus, ClicksDoubleClicksHoldsAndPinDrags) {
    app_test::EnsureQtApp();
    PaneSession s("poi/slideshow/SampleShow.ppt");
    ASSERT_NE(s.pane, nullptr);
    ASSERT_TRUE(s.pane->inOutline());
    const std::u16string text = OutlineText(s.file());
    // The first word of four letters or more.
    size_t word = text.find(u"slide");
    if (word == std::u16string::npos)
        word = 0;
    ASSERT_LT(word + 4, text.size());

    // A click: nothing until the double-tap delay has passed, then the caret moves there.
    s.outline->setTapInterval(200);
    QTest::mouseClick(s.outline, Qt::LeftButton, {}, s.Before(uint32_t(word + 2)));
    s.world.scheduler.Advance(100);
    s.world.scheduler.Advance(100);
    EXPECT_EQ(s.Selection(), std::make_pair(uint32_t(word + 2), uint32_t(word + 2)));
    EXPECT_TRUE(s.outline->textField()->hasFocus());

    // A double click selects the word; the menu offers to copy it.
    s.world.scheduler.Advance(1000);
    const QPoint inWord = s.Before(uint32_t(word + 1));
    QTest::mouseClick(s.outline, Qt::LeftButton, {}, inWord);
    QTest::mouseClick(s.outline, Qt::LeftButton, {}, inWord);
    s.world.scheduler.Advance(200);
    auto [start, end] = s.Selection();
    EXPECT_LE(start, word);
    EXPECT_GE(end, word + 4);
    ASSERT_NE(s.pane->outlineMenu(), nullptr);
    bool offersCopy = false;
    for (QAction* action : s.pane->outlineMenu()->actions())
        offersCopy = offersCopy || action->text() == "Copy";
    EXPECT_TRUE(offersCopy);

    // The end pin, pressed and dragged back before the start, turns the selection round.
    s.outline->updateCanvas();
    ASSERT_TRUE(OutlineView::PinShown(s.outline->endPin()));
    const QPoint pin = s.outline->endPin()->frame().center().toPoint();
    const uint32_t oldStart = start;
    QTest::mousePress(s.outline, Qt::LeftButton, {}, pin);
    QTest::mouseMove(s.outline, s.Before(oldStart > 0 ? oldStart - 1 : 0));
    QTest::mouseRelease(s.outline, Qt::LeftButton, {}, s.Before(oldStart > 0 ? oldStart - 1 : 0));
    std::tie(start, end) = s.Selection();
    if (oldStart > 0) {
        EXPECT_EQ(start, oldStart - 1);
        EXPECT_EQ(end, oldStart);
    }
    EXPECT_FALSE(s.pane->outlineTouch().selectionLoupe()->isVisible());

    // A press held 0.4 s and moved: the round loupe shows, wholly inside the screen.
    s.world.scheduler.Advance(1000);
    QTest::mousePress(s.outline, Qt::LeftButton, {}, QPoint(3, 4));
    s.world.scheduler.Advance(400);
    QTest::mouseMove(s.outline, QPoint(4, 5));
    OutlineLoupeView* loupe = s.pane->outlineTouch().loupe();
    ASSERT_TRUE(loupe->isVisible());
    const QRect inPane = loupe->geometry();
    EXPECT_TRUE(s.pane->rect().contains(inPane)) << inPane.x() << "," << inPane.y();
    EXPECT_TRUE(s.pane->outlineTouch().touch().outlineLoupeMode());
    QTest::mouseRelease(s.outline, Qt::LeftButton, {}, QPoint(4, 5));
    EXPECT_FALSE(loupe->isVisible());
    EXPECT_FALSE(s.pane->outlineTouch().touch().outlineLoupeMode());
}

TEST(StagewellPaneFindCorpus, CtrlFTypingEnterReplaceAllUndoAndEscape) {
    app_test::EnsureQtApp();
    PaneSession s("poi/slideshow/SampleShow.pptx");
    ASSERT_NE(s.pane, nullptr);
    const std::u16string before = OutlineText(s.file());
    ASSERT_NE(before.find(u"slide"), std::u16string::npos);

    s.outline->textField()->setFocus();
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(s.controller().inFindMode());
    QLineEdit* field = s.pane->findField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(s.screen->TitleView(), field);
    EXPECT_TRUE(s.screen->LeftBarItems().empty());
    ASSERT_EQ(s.screen->RightBarItems().size(), 1u);
    EXPECT_EQ(s.screen->RightBarItems()[0].title, "Done");

    // Each keystroke prepares the search again 0.01 s later, with the field's text.
    EngineFaults::Get().ClearCalls();
    QTest::keyClicks(field, "slide");
    EXPECT_EQ(EngineFaults::Get().Count("setFindReplaceParameters"), 0);
    s.world.scheduler.Advance(9);
    EXPECT_EQ(EngineFaults::Get().Count("setFindReplaceParameters"), 0);
    s.world.scheduler.Advance(1);
    EXPECT_EQ(EngineFaults::Get().Count("setFindReplaceParameters"), 5);
    EXPECT_EQ(s.controller().findText(), u"slide");

    // Enter finds the next match: the outline's selection is that word.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(s.world.PumpUntil([&] { return s.controller().findFound(); }, 20000));
    auto [start, end] = s.Selection();
    ASSERT_EQ(end - start, 5u);
    EXPECT_EQ(before.substr(start, 5), u"slide");

    // The panel's replace field, then Replace All: its count reported, every match changed.
    QLineEdit* replace = s.pane->presentationView()->findOptionsView()->replaceField();
    replace->setText("page");
    s.world.scheduler.Advance(10);
    const size_t alerts = s.world.alerts.Alerts().size();
    s.controller().findChoiceSelected(kStagewellItemReplaceAll);
    ASSERT_TRUE(s.world.PumpUntil([&] { return s.world.alerts.Alerts().size() > alerts; }, 20000));
    std::u16string after = OutlineText(s.file());
    EXPECT_EQ(after.find(u"slide"), std::u16string::npos);
    EXPECT_NE(after.find(u"page"), std::u16string::npos);
    // One undo takes all of it back.
    s.controller().undoRedoPress(0);
    EXPECT_EQ(OutlineText(s.file()), before);

    // Escape in the find field ends find mode: no title view, Done on the left again.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(s.controller().inFindMode());
    EXPECT_EQ(s.screen->TitleView(), nullptr);
    ASSERT_FALSE(s.screen->LeftBarItems().empty());
    EXPECT_EQ(s.screen->LeftBarItems()[0].title, "Done");
}

} // namespace stagewell_pane_touch_find_test

namespace stagewell_pane_picker_test {

using stagewell_driver::PaneSession;

// The picker's list over the real renderer: a row a slide with its title, thumbnails drawn from
// the engine's one-slide copies, rows reordered by the list's move (the engine's order follows),
// and a tap on a row showing that slide with the picker gone.
TEST(StagewellPanePickerCorpus, RowsThumbnailsMoveAndPick) {
    app_test::EnsureQtApp();
    PaneSession s("poi/slideshow/SampleShow.pptx");
    ASSERT_NE(s.pane, nullptr);
    s.pane->actions().didPressDoneButton(); // back to the slides
    ASSERT_FALSE(s.pane->inOutline());
    s.pane->showSlidePicker();
    SlidePickerView* picker = s.pane->slidePicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->geometry(), s.pane->rect()); // a phone: the whole screen
    QListWidget* list = picker->list();
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->item(0)->text().contains("Title of the first slide"))
        << list->item(0)->text().toStdString();
    EXPECT_TRUE(list->item(1)->text().contains("This is the second slide"))
        << list->item(1)->text().toStdString();

    // Both thumbnails come from the renderer, one after the other.
    ASSERT_TRUE(
        s.world.PumpUntil([&] { return picker->controller().cachedSlides().size() == 2; }, 60000));
    for (const CachedSlide& cached : picker->controller().cachedSlides()) {
        EXPECT_EQ(cached.image.width, SlidePickerView::kThumbWidth);
        // Not a blank page: a slide's text or picture shows.
        const uint32_t first = cached.image.pixels.front();
        EXPECT_TRUE(std::any_of(cached.image.pixels.begin(), cached.image.pixels.end(),
                                [first](uint32_t p) { return p != first; }));
    }

    // Edit mode is allowed with two slides; the list's move reorders the engine's slides.
    picker->setEditing(true);
    ASSERT_TRUE(picker->editing());
    ASSERT_TRUE(list->model()->moveRow(QModelIndex(), 1, QModelIndex(), 0));
    EXPECT_TRUE(picker->controller().edited());
    EXPECT_TRUE(list->item(0)->text().contains("This is the second slide"));
    picker->setEditing(false);

    // A tap on the second row: the picker goes and the slide shows.
    QListWidgetItem* second = list->item(1);
    emit list->itemClicked(second);
    EXPECT_EQ(s.pane->slidePicker(), nullptr);
    EXPECT_EQ(s.controller().currentSlideIndex(), 1);
    QApplication::processEvents();
}

} // namespace stagewell_pane_picker_test
