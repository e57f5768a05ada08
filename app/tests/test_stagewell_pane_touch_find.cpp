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
#include "app/views/find-options-view.h"
#include "app/views/outline-loupe-view.h"
#include "app/views/pin-view.h"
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
#include <QLineF>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

class TextClipboard : public IClipboard {
public:
    void SetText(const std::string& utf8) override { text = utf8; }
    std::string Text() const override { return text; }
    bool HasText() const override { return !text.empty(); }
    void SetData(const std::string&, const std::vector<uint8_t>&) override {}
    std::vector<uint8_t> Data(const std::string&) const override { return {}; }
    std::string text;
};

// A word selected by a double click brings up the edit menu, which takes the keyboard: Ctrl+C
// and Ctrl+X still copy and cut that word, and a typed letter replaces it, each closing the
// menu (keys typed as the keyboard would: to the popup while one is up).
TEST(StagewellPaneTouchCorpus, KeysOverTheEditMenuActOnTheDoubleClickedWord) {
    app_test::EnsureQtApp();
    TextClipboard clipboard;
    PaneSession s("poi/slideshow/SampleShow.pptx", &clipboard);
    ASSERT_NE(s.pane, nullptr);
    const auto selectWord = [&s](const std::u16string& word) {
        s.world.scheduler.Advance(1000);
        const std::u16string text = OutlineText(s.file());
        const size_t at = text.find(u" " + word + u" ");
        EXPECT_NE(at, std::u16string::npos);
        const QPoint inWord = s.Before(uint32_t(at + 2));
        QTest::mouseClick(s.outline, Qt::LeftButton, {}, inWord);
        QTest::mouseClick(s.outline, Qt::LeftButton, {}, inWord);
        s.world.scheduler.Advance(200);
        EXPECT_NE(s.pane->outlineMenu(), nullptr);
        return s.Selection();
    };
    const auto menuGone = [] {
        QApplication::processEvents();
        return QApplication::activePopupWidget() == nullptr;
    };
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool copies;
        const char16_t* replacement; ///< null: the text stays
    };
    const Case cases[] = {
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, true, nullptr},
        {"typing", Qt::Key_Q, Qt::NoModifier, false, u"q"},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, true, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard.text.clear();
        const std::u16string before = OutlineText(s.file());
        const auto [start, end] = selectWord(u"bit");
        ASSERT_LT(start, end);
        const std::u16string word = before.substr(start, end - start);
        ASSERT_NE(QApplication::activePopupWidget(), nullptr);
        QTest::keyClick(static_cast<QWidget*>(nullptr), c.key, c.mods);
        EXPECT_TRUE(menuGone());
        if (c.copies)
            EXPECT_EQ(QString::fromStdString(clipboard.text).toStdU16String(), word);
        else
            EXPECT_TRUE(clipboard.text.empty());
        const std::u16string expected =
            c.replacement == nullptr ? before
                                     : before.substr(0, start) + c.replacement + before.substr(end);
        EXPECT_EQ(OutlineText(s.file()), expected);
        if (c.replacement != nullptr && *c.replacement != 0) {
            // Put the word back for the next row.
            s.controller().undoRedoPress(0);
            ASSERT_EQ(OutlineText(s.file()), before);
        }
    }
}

/// Where the character at `offset` starts, in the outline view's points: its left edge, its
/// line's top and height (the engine's rectangle for one character runs on to its line's end, so
/// its width says nothing).
QRectF CharacterStart(PaneSession& s, uint32_t offset) {
    std::lock_guard<StagewellFile> hold(s.file());
    ost_rect rects[8] = {};
    uint32_t count = 8;
    EXPECT_EQ(s.file().engine().getCharacterRangeRegion(s.file().file(), kSgwViewOutline, offset,
                                                        offset + 1, rects, &count),
              kResultOk);
    if (count == 0)
        return QRectF();
    const double scale = s.outline->contentsScale();
    return QRectF(rects[0].x / scale, rects[0].y / scale, 0, rects[0].height / scale);
}

// A double click on a word in the middle of a line or at its paragraph's end: the start pin
// stands at the word's left edge and the end pin at its right edge (not at the line's end),
// both as tall as the line, and the edit menu opens beside the selected word, not somewhere else
// on the screen.
TEST(StagewellPaneTouchCorpus, DoubleClickPinsBracketTheWordAndTheMenuIsBesideIt) {
    app_test::EnsureQtApp();
    PaneSession s("poi/slideshow/SampleShow.pptx");
    ASSERT_NE(s.pane, nullptr);
    const std::u16string text = OutlineText(s.file());
    // Words inside their lines, one on each slide's text, and the last word of a paragraph.
    for (const char16_t* wordText : {u"bit", u"bullet", u"green"}) {
        SCOPED_TRACE(std::string(QString::fromStdU16String(wordText).toStdString()));
        const std::u16string word(wordText);
        const size_t at = text.find(u" " + word);
        ASSERT_NE(at, std::u16string::npos);
        const uint32_t start = uint32_t(at + 1), end = uint32_t(at + 1 + word.size());
        s.world.scheduler.Advance(1000);
        const QPoint inWord = s.Before(start + 1);
        QTest::mouseClick(s.outline, Qt::LeftButton, {}, inWord);
        QTest::mouseClick(s.outline, Qt::LeftButton, {}, inWord);
        s.world.scheduler.Advance(200);
        // The word, with the space after it where the engine takes that too.
        const auto [selStart, selEnd] = s.Selection();
        ASSERT_EQ(selStart, start);
        ASSERT_TRUE(selEnd == end || selEnd == end + 1) << selEnd;
        s.outline->updateCanvas();
        // The word's box: from its first character to the one after the selection, on one line.
        const QRectF first = CharacterStart(s, start), after = CharacterStart(s, selEnd);
        ASSERT_GT(first.height(), 0);
        ASSERT_EQ(after.top(), first.top());
        const QRectF box(first.topLeft(), QPointF(after.left(), first.bottom()));
        ASSERT_GT(box.width(), 2 * first.height() / 3); // more than the width of a space
        PinView* startPin = s.outline->startPin();
        PinView* endPin = s.outline->endPin();
        ASSERT_TRUE(OutlineView::PinShown(startPin));
        ASSERT_TRUE(OutlineView::PinShown(endPin));
        EXPECT_NEAR(startPin->frame().left(), box.left(), 1.0);
        EXPECT_NEAR(endPin->frame().left(), box.right(), 1.0);
        for (PinView* pin : {startPin, endPin}) {
            EXPECT_NEAR(pin->frame().top(), box.top(), 1.0);
            EXPECT_NEAR(pin->frame().bottom(), box.bottom(), 1.0);
            // The widget drawn is where the frame says, in the outline's own coordinates.
            EXPECT_TRUE(pin->geometry().contains(pin->frame().center().toPoint()));
        }

        // The menu: its top left corner within a line of the word's bottom left corner, in the
        // screen's coordinates.
        QMenu* menu = s.pane->outlineMenu();
        ASSERT_NE(menu, nullptr);
        const QPointF word0 = s.outline->mapToGlobal(box.bottomLeft());
        const QPoint menuAt = menu->geometry().topLeft();
        EXPECT_LE(std::abs(menuAt.x() - word0.x()), box.height()) << menuAt.x() << " " << word0.x();
        EXPECT_LE(std::abs(menuAt.y() - word0.y()), box.height()) << menuAt.y() << " " << word0.y();
        menu->close();
    }
}

/// How many of the loupe's pixels within `radius` of its centre differ (grey level by more than
/// 96) from the outline's pixels under them when the lens maps the outline's `focal` to its
/// centre, `magnification` times enlarged.
int LensDifferences(const QImage& loupe, const QImage& outline, QPointF focal, double magnification,
                    int radius) {
    const QPointF centre(loupe.width() / 2.0, loupe.height() / 2.0);
    int differ = 0;
    for (int v = int(centre.y()) - radius; v < int(centre.y()) + radius; ++v)
        for (int u = int(centre.x()) - radius; u < int(centre.x()) + radius; ++u) {
            if (QLineF(centre, QPointF(u + 0.5, v + 0.5)).length() > radius)
                continue;
            const QPointF p = focal + (QPointF(u + 0.5, v + 0.5) - centre) / magnification;
            const QPoint at(int(std::floor(p.x())), int(std::floor(p.y())));
            const int want = outline.rect().contains(at) ? qGray(outline.pixel(at)) : 255;
            if (std::abs(qGray(loupe.pixel(u, v)) - want) > 96)
                ++differ;
        }
    return differ;
}

// A press held and moved on a line of text: the round loupe's lens shows the outline around the
// finger enlarged 1.2 times (what the outline shows there, scaled), not the outline unscaled.
TEST(StagewellPaneTouchCorpus, HeldPressLoupeShowsTheTextUnderTheFingerEnlarged) {
    app_test::EnsureQtApp();
    PaneSession s("poi/slideshow/SampleShow.pptx");
    ASSERT_NE(s.pane, nullptr);
    const std::u16string text = OutlineText(s.file());
    const size_t bullet = text.find(u"bullet");
    ASSERT_NE(bullet, std::u16string::npos);
    s.world.scheduler.Advance(1000);
    const QPoint at = s.Before(uint32_t(bullet + 3));
    QTest::mousePress(s.outline, Qt::LeftButton, {}, at);
    s.world.scheduler.Advance(400);
    QTest::mouseMove(s.outline, at + QPoint(1, 0));
    OutlineLoupeView* loupe = s.pane->outlineTouch().loupe();
    ASSERT_TRUE(loupe->isVisible());
    ASSERT_EQ(loupe->view(), s.outline);
    s.outline->updateCanvas();
    const QImage lens = loupe->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage under = s.outline->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QTest::mouseRelease(s.outline, Qt::LeftButton, {}, at + QPoint(1, 0));
    ASSERT_EQ(lens.devicePixelRatio(), 1.0);
    const QPointF focal = loupe->focalPoint();
    EXPECT_NEAR(focal.x(), at.x() + 1, 1.0);
    EXPECT_NEAR(focal.y(), at.y(), 1.0);
    constexpr int kRadius = 40;
    const int disc = int(3.14159 * kRadius * kRadius);
    const int enlarged = LensDifferences(lens, under, focal, loupe->magnification(), kRadius);
    const int unscaled = LensDifferences(lens, under, focal, 1.0, kRadius);
    // Text shows in the lens (the check below is not met by a blank lens).
    int dark = 0;
    for (int y = 0; y < lens.height(); ++y)
        for (int x = 0; x < lens.width(); ++x)
            dark += qGray(lens.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(dark, disc / 50);
    EXPECT_LT(enlarged, disc / 25) << enlarged << " of " << disc << " pixels differ";
    EXPECT_GT(unscaled, 2 * enlarged) << unscaled << " vs " << enlarged;
}

// Find mode entered while the outline's edit menu is up (a double click just selected a word):
// the menu goes, so the keys typed next reach the find field and a click on the panel's
// chevron opens the options with the field's text kept. On the phone's bar the three find
// buttons are shown whole.
TEST(StagewellPaneFindCorpus, FindModeOverTheEditMenuChevronOpensOptionsAndButtonsFit) {
    app_test::EnsureQtApp();
    PaneSession s("poi/slideshow/SampleShow.pptx");
    ASSERT_NE(s.pane, nullptr);
    s.world.scheduler.Advance(1000);
    const std::u16string text = OutlineText(s.file());
    const size_t bit = text.find(u" bit ");
    ASSERT_NE(bit, std::u16string::npos);
    const QPoint inWord = s.Before(uint32_t(bit + 2));
    QTest::mouseClick(s.outline, Qt::LeftButton, {}, inWord);
    QTest::mouseClick(s.outline, Qt::LeftButton, {}, inWord);
    s.world.scheduler.Advance(200);
    ASSERT_NE(s.pane->outlineMenu(), nullptr);

    QPointer<QMenu> menu = s.pane->outlineMenu();
    ASSERT_TRUE(menu->isVisible());

    s.pane->enterFindMode();
    ASSERT_TRUE(s.controller().inFindMode());
    EXPECT_TRUE(menu == nullptr || !menu->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QLineEdit* field = s.pane->findField();
    ASSERT_NE(field, nullptr);
    // Typed as the keyboard would, once the menu's closing has been handled: to the popup when
    // one is up, else to the focused widget.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(static_cast<QWidget*>(nullptr), "bit");
    EXPECT_EQ(field->text(), "bit");

    StagewellView* view = s.pane->presentationView();
    FindOptionsView* panel = view->findOptionsView();
    s.world.scheduler.Advance(1000); // the panel's slide in
    QApplication::processEvents();
    QPushButton* chevron = panel->showHideButton();
    ASSERT_TRUE(chevron->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    const QRect closed = panel->geometry();
    QTest::mouseClick(chevron, Qt::LeftButton);
    s.world.scheduler.Advance(1000);
    QApplication::processEvents();
    EXPECT_TRUE(chevron->isChecked());
    EXPECT_GT(panel->geometry().top(), closed.top()); // slid down, open
    EXPECT_GE(panel->geometry().top(), 0);
    EXPECT_EQ(field->text(), "bit");
    EXPECT_EQ(s.controller().findText(), u"bit");

    // Every find button of the bar shows whole, inside the bar.
    controls::BMPopupToolbar* bar = s.pane->toolbarHost()->toolbar();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QWidget* button = bar->barButton(i);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        EXPECT_GE(button->width(), button->sizeHint().width());
        const QRect inBar(button->mapTo(bar, QPoint(0, 0)), button->size());
        EXPECT_TRUE(bar->rect().contains(inBar))
            << inBar.x() << "," << inBar.y() << " " << inBar.width() << "x" << inBar.height();
    }
    s.pane->exitFindMode();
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
