// The popup formatting toolbar with a recording delegate: the bar it builds, its buttons'
// kinds and states, the list a group item opens (the delegate's begin, update and end calls
// around it), the open and close rules, anchors by tag, the engraved image and the container's
// layouts.
#include "appbase/console-log.h"
#include "app/controls/popup-toolbar.h"
#include "app/ui/rounded-corner-button.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace popup_toolbar_test {

using namespace controls;

/// A small opaque square: an alpha image of `size` pixels at `ratio` pixels a point.
QImage Glyph(int size = 16, double ratio = 1) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The square covers the middle half: for 16 pixels it is rows and columns 4 to 11, with a
    // clear border of 4 around it. The engraving test computes its sample rows from these
    // fractions.
    p.fillRect(QRect(size / 4, size / 4, size / 2, size / 2), Qt::black);
    p.end();
    // Set only after painting. A painter on an image with ratio 2 scales its coordinates, and the
    // rectangle above is counted in pixels.
    image.setDevicePixelRatio(ratio);
    return image;
}

// The tag is what the recorder logs and looks up in the states, so items in one test need
// different tags. A null action is allowed for items that are only looked at.
PopupToolbarItemPtr Plain(const QString& title, QObject* target, BMPopupToolbarItem::Action action,
                          int tag) {
    auto item = std::make_shared<BMPopupToolbarItem>(title, QImage(), target, std::move(action));
    item->setTag(tag);
    return item;
}

// The fixture puts a toolbar view in a phone-sized window and gives the toolbar a recording
// delegate. A test fills the bar from Plain and Group items, presses buttons with Tap and reads
// the log, where delegate calls and item actions share one sequence, so their order can be
// compared. What the delegate answers is set through the states map, and list fades wait for the
// clock.
class PopupToolbarTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        window.resize(320, 480);
        view = new BMPopupToolbarView(QRect(0, 0, 320, 480), clock, phone, &window);
        toolbar = view->toolbar();
        view->setView(new QWidget());
        window.show();
        // Layout requests are posted, not run at once. Delivering them here gives the tests
        // settled geometry to start from.
        QCoreApplication::sendPostedEvents();

        // The begin call hands out a context through its pointer argument, and the update and end
        // calls should bring the same address back. The log writes "ctx" when they do, and for
        // updates "null" when no begin came before.
        recorder.beginUpdateOfGroupItem = [this](BMPopupToolbar*, BMPopupToolbarGroupItem* g,
                                                 void** context) {
            *context = &contextValue;
            log.push_back("begin " + std::to_string(g->tag()));
        };
        recorder.updateStateForItem = [this](BMPopupToolbar*, BMPopupToolbarItem* item,
                                             void* context) {
            log.push_back("update " + std::to_string(item->tag()) +
                          (context == &contextValue ? " ctx"
                           : context == nullptr     ? " null"
                                                    : " ?"));
            // Items whose tag is not in the map keep their state, so a test names only the tags it
            // wants to change.
            const auto it = states.find(item->tag());
            if (it != states.end())
                item->setState(it->second);
        };
        recorder.endUpdateOfGroupItem = [this](BMPopupToolbar*, BMPopupToolbarGroupItem* g,
                                               void* context) {
            log.push_back("end " + std::to_string(g->tag()) +
                          (context == &contextValue ? " ctx" : " ?"));
        };
        toolbar->setDelegate(&recorder);
    }

    /// A group item of `count` sub-items tagged tag*10 + k, each logging its action.
    std::shared_ptr<BMPopupToolbarGroupItem> Group(int tag, int count) {
        auto group = std::make_shared<BMPopupToolbarGroupItem>();
        group->setTag(tag);
        group->setImage(Glyph());
        std::vector<PopupToolbarItemPtr> subs;
        for (int k = 0; k < count; ++k)
            subs.push_back(Plain(
                "Sub " + QString::number(k), &target,
                [this](BMPopupToolbarItem* item) {
                    // Whether the toolbar still has its list is recorded while the action runs.
                    // That is the only moment at which the order of action and close can be seen.
                    log.push_back("action " + std::to_string(item->tag()) +
                                  (toolbar->popupList() != nullptr ? " open" : " closed"));
                },
                tag * 10 + k));
        group->setItems(subs);
        return group;
    }

    // The index counts items and leaves out the spaces between them, so index 1 is the second
    // item, found at bar entry 3. The press goes through click(), which does nothing on a disabled
    // button and sends no mouse event the list could take. A failed assertion leaves only this
    // helper, and the test goes on.
    void Tap(int index) {
        auto* button = qobject_cast<QAbstractButton*>(toolbar->barButton(index));
        ASSERT_NE(button, nullptr);
        button->click();
    }

    QApplication* app = app_test::EnsureQtApp(); // before any widget
    // The clock and the device profile are handed to the view, so they stand above the window and
    // outlive the widgets it owns.
    ManualScheduler clock;
    FixedDeviceProfile phone;
    QWidget window;
    BMPopupToolbarView* view = nullptr;
    BMPopupToolbar* toolbar = nullptr;
    BMPopupToolbarDelegate recorder;
    QObject target;
    // Only the address matters, as a mark the delegate calls can be recognized by.
    int contextValue = 0;
    std::map<int, int> states;
    std::vector<std::string> log;
};

TEST_F(PopupToolbarTest, AnEmptyItemListGivesOneFlexibleSpace) {
    toolbar->setItems({});
    ASSERT_EQ(toolbar->barEntries().size(), 1u);
    EXPECT_TRUE(toolbar->barEntries()[0].flexibleSpace);
    EXPECT_EQ(toolbar->toolbarView()->actions().size(), 1);
}

// Six items cover the cases: custom view, image, bordered image, title, bordered title and nothing
// at all. A border selects the recessed button class, and the others get the plain popup button.
TEST_F(PopupToolbarTest, ButtonKindsAndSpacesBetweenThem) {
    auto custom = std::make_shared<BMPopupToolbarItem>(new QLabel("custom"));
    auto image = std::make_shared<BMPopupToolbarItem>(QString("Both"), Glyph(), nullptr, nullptr);
    auto borderedImage =
        std::make_shared<BMPopupToolbarItem>(std::nullopt, Glyph(), nullptr, nullptr);
    borderedImage->setBordered(true);
    auto title = std::make_shared<BMPopupToolbarItem>(QString("Title"), QImage(), nullptr, nullptr);
    auto borderedTitle =
        std::make_shared<BMPopupToolbarItem>(QString("Done"), QImage(), nullptr, nullptr);
    borderedTitle->setBordered(true);
    auto empty = std::make_shared<BMPopupToolbarItem>(std::nullopt, QImage(), nullptr, nullptr);
    toolbar->setItems({custom, image, borderedImage, title, borderedTitle, empty});

    // space, item, space, item, ..., space
    ASSERT_EQ(toolbar->barEntries().size(), 13u);
    // With a space at both ends and between neighbours, 6 items give 7 spaces and 13 entries.
    // Spaces sit at the even places and item i at 2i + 1.
    for (size_t i = 0; i < 13; ++i)
        EXPECT_EQ(toolbar->barEntries()[i].flexibleSpace, i % 2 == 0) << i;

    EXPECT_EQ(toolbar->barButton(0), nullptr) << "a custom view is shown as it is";
    EXPECT_TRUE(toolbar->barEntries()[1].view->isAncestorOf(custom->customView()));

    auto* imageButton = dynamic_cast<PopupToolbarButton*>(toolbar->barButton(1));
    ASSERT_NE(imageButton, nullptr);
    EXPECT_FALSE(imageButton->image().isNull());
    EXPECT_TRUE(imageButton->text().isEmpty()) << "the image wins over the title";
    // QMargins takes left, top, right, bottom, so an image button has 20 at its sides, against 5
    // for the title button below.
    EXPECT_EQ(imageButton->contentInsets(), QMargins(20, 0, 20, 0));

    auto* recessedImage = dynamic_cast<RecessedRoundedButton*>(toolbar->barButton(2));
    ASSERT_NE(recessedImage, nullptr);
    EXPECT_TRUE(recessedImage->imageForState(0).has_value());
    EXPECT_TRUE(recessedImage->adjustsImageWhenDisabled());

    auto* titleButton = dynamic_cast<PopupToolbarButton*>(toolbar->barButton(3));
    ASSERT_NE(titleButton, nullptr);
    EXPECT_EQ(titleButton->text(), "Title");
    EXPECT_TRUE(titleButton->font().bold());
    EXPECT_EQ(titleButton->contentInsets(), QMargins(5, 0, 5, 0));

    auto* recessedTitle = dynamic_cast<RecessedRoundedButton*>(toolbar->barButton(4));
    ASSERT_NE(recessedTitle, nullptr);
    EXPECT_EQ(recessedTitle->titleForState(0), QString("Done"));

    auto* emptyButton = dynamic_cast<PopupToolbarButton*>(toolbar->barButton(5));
    ASSERT_NE(emptyButton, nullptr);
    EXPECT_TRUE(emptyButton->text().isEmpty());
    EXPECT_TRUE(emptyButton->image().isNull());

    // Setting the items again gives the custom view back rather than deleting it.
    QPointer<QWidget> kept = custom->customView();
    // The test still holds the item through its own pointer, and the item still needs its view.
    // Had the bar deleted the view along with its entries, the QPointer would be null.
    toolbar->setItems({});
    EXPECT_NE(kept, nullptr);
}

TEST_F(PopupToolbarTest, AGroupWithACustomViewIsLoggedAndShownPlain) {
    auto group = Group(1, 2);
    group->setCustomView(new QLabel("odd"));
    ConsoleCapture capture;
    toolbar->setItems({group});
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                   "Unsupported use of custom view in group popup toolbar item!"}));
    EXPECT_EQ(toolbar->barButton(0), nullptr);
    EXPECT_TRUE(toolbar->barEntries()[1].view->isAncestorOf(group->customView()));
    toolbar->refreshItemsState();
    EXPECT_TRUE(log.empty()) << "items with custom views are not asked";
}

TEST_F(PopupToolbarTest, BarButtonStatesAfterRefresh) {
    auto a = Plain("A", &target, nullptr, 1);
    auto b = Plain("B", &target, nullptr, 2);
    auto c = Plain("C", &target, nullptr, 3);
    // Set before the bar is built, to show that a new button takes over the item's state without a
    // refresh.
    c->setState(2);
    toolbar->setItems({a, b, c});
    EXPECT_FALSE(toolbar->barButton(2)->isEnabled()) << "state 2 at building";
    states = {{1, 0}, {2, 1}, {3, 2}};
    toolbar->refreshItemsState();
    // A refresh of the bar has no begin or end around it, so the updates arrive with a null
    // context.
    EXPECT_EQ(log, (std::vector<std::string>{"update 1 null", "update 2 null", "update 3 null"}));
    const auto* b0 = dynamic_cast<PopupToolbarButton*>(toolbar->barButton(0));
    const auto* b1 = dynamic_cast<PopupToolbarButton*>(toolbar->barButton(1));
    const auto* b2 = dynamic_cast<PopupToolbarButton*>(toolbar->barButton(2));
    EXPECT_TRUE(b0->isEnabled());
    EXPECT_FALSE(b0->isSelected());
    EXPECT_TRUE(b1->isEnabled()) << "in effect stays enabled";
    EXPECT_TRUE(b1->isSelected());
    EXPECT_FALSE(b2->isEnabled());

    // A delegate that answers no update leaves the bar as it stands.
    BMPopupToolbarDelegate silent;
    toolbar->setDelegate(&silent);
    // The item is now in state 0 while its button still shows state 2. A refresh carries a state
    // to the button only when the delegate answers the update.
    c->setState(0);
    toolbar->refreshItemsState();
    EXPECT_FALSE(b2->isEnabled());
}

TEST_F(PopupToolbarTest, OpeningAListAsksTheDelegateInOrderWithOneContext) {
    toolbar->setItems({Group(1, 3)});
    states = {{10, 0}, {11, 1}, {12, 2}};
    Tap(0);
    // One begin, then an update per sub-item in list order, then one end. The new states have to
    // be in before the entries are built, as the enabled flags below show.
    EXPECT_EQ(log, (std::vector<std::string>{"begin 1", "update 10 ctx", "update 11 ctx",
                                             "update 12 ctx", "end 1 ctx"}));
    BMPopupList* list = toolbar->popupList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isShown());
    EXPECT_EQ(toolbar->popupItemIndex(), 0);
    // The first value is what the toolbar allows, the second what the list chose from it for this
    // anchor.
    EXPECT_EQ(list->arrowDirection(), kArrowUp | kArrowDown);
    EXPECT_EQ(list->actualArrowDirection(), kArrowDown) << "above the bar";
    ASSERT_EQ(list->views().size(), 3u);
    // Entries are enabled only in state 0; an entry shows image and title after two spaces.
    EXPECT_TRUE(list->views()[0]->isEnabled());
    // State 1 means something else here than on the bar: a bar button in state 1 stays enabled and
    // is drawn selected, while a list entry in state 1 cannot be pressed.
    EXPECT_FALSE(list->views()[1]->isEnabled());
    EXPECT_FALSE(list->views()[2]->isEnabled());
    auto* entry = dynamic_cast<PopupToolbarButton*>(list->views()[0]);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "  Sub 0");
    EXPECT_EQ(entry->contentInsets(), QMargins(0, 5, 0, 5));
    // The bar button still takes presses while the list is shown.
    EXPECT_EQ(list->passthroughViews(), (std::vector<QWidget*>{toolbar}));
}

TEST_F(PopupToolbarTest, ADelegateAnsweringNothingLeavesTheStates) {
    BMPopupToolbarDelegate silent;
    toolbar->setDelegate(&silent);
    auto group = Group(1, 2);
    // Set by hand before opening. With no delegate to overwrite it, this state decides whether the
    // entry is enabled.
    group->items()[1]->setState(2);
    toolbar->setItems({group});
    Tap(0);
    ASSERT_NE(toolbar->popupList(), nullptr);
    EXPECT_TRUE(toolbar->popupList()->views()[0]->isEnabled());
    EXPECT_FALSE(toolbar->popupList()->views()[1]->isEnabled());
}

TEST_F(PopupToolbarTest, SecondTapClosesThirdOpensAFreshList) {
    toolbar->setItems({Group(1, 2)});
    Tap(0);
    QPointer<BMPopupList> first = toolbar->popupList();
    ASSERT_NE(first, nullptr);
    Tap(0);
    // The toolbar lets go of the list as soon as the close starts, while the list itself lives on
    // until its fade ends. Code that asks popupList() sees the first, the QPointer the second.
    EXPECT_EQ(toolbar->popupList(), nullptr);
    EXPECT_EQ(toolbar->popupItemIndex(), -1);
    EXPECT_TRUE(first->isClosing()) << "a second tap closes with the fade";
    clock.Advance(BMPopupList::kFadeOutMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(first, nullptr);
    // Cleared so that the front of the log can only come from the third tap.
    log.clear();
    Tap(0);
    ASSERT_NE(toolbar->popupList(), nullptr);
    EXPECT_EQ(log.front(), "begin 1") << "the states are asked again";
}

TEST_F(PopupToolbarTest, AnotherGroupReplacesTheListWithoutAnimation) {
    toolbar->setItems({Group(1, 2), Group(2, 2)});
    Tap(0);
    QPointer<BMPopupList> first = toolbar->popupList();
    Tap(1);
    ASSERT_NE(toolbar->popupList(), nullptr);
    EXPECT_NE(toolbar->popupList(), first.data());
    EXPECT_EQ(toolbar->popupItemIndex(), 1);
    // Either outcome is right: the old list may already be deleted, or hidden and waiting for its
    // deferred delete.
    EXPECT_TRUE(first == nullptr || !first->isShown()) << "the old list vanishes at once";
}

TEST_F(PopupToolbarTest, APlainItemRunsItsActionAndKeepsTheList) {
    auto plain = Plain(
        "Undo", &target, [this](BMPopupToolbarItem*) { log.push_back("undo"); }, 5);
    // The action is there but the target is null, and both are needed for the action to run.
    auto noTarget = Plain(
        "Redo", nullptr, [this](BMPopupToolbarItem*) { log.push_back("redo"); }, 6);
    toolbar->setItems({Group(1, 2), plain, noTarget});
    Tap(0);
    log.clear();
    Tap(1);
    Tap(2);
    EXPECT_EQ(log, (std::vector<std::string>{"undo"})) << "no target, no action";
    EXPECT_NE(toolbar->popupList(), nullptr);
    EXPECT_EQ(toolbar->popupItemIndex(), 0);
}

TEST_F(PopupToolbarTest, AnEntrysActionRunsBeforeTheListGoes) {
    toolbar->setItems({Group(1, 2)});
    Tap(0);
    QPointer<BMPopupList> list = toolbar->popupList();
    log.clear();
    static_cast<QAbstractButton*>(list->views()[1])->click();
    // Entry 1 of group 1 has tag 1 * 10 + 1 = 11, and "open" shows that the toolbar still had its
    // list during the action.
    EXPECT_EQ(log, (std::vector<std::string>{"action 11 open"}));
    EXPECT_EQ(toolbar->popupList(), nullptr);
    EXPECT_EQ(toolbar->popupItemIndex(), -1);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isClosing());
}

TEST_F(PopupToolbarTest, AnEntryWhoseActionClosesTheScreenLeavesNothingBehind) {
    // A second toolbar, made on the heap so that an entry's action can delete it in the middle of
    // its own click.
    auto* owned = new BMPopupToolbar(QRect(0, 0, 320, 44), clock, phone, view->view());
    auto group = std::make_shared<BMPopupToolbarGroupItem>();
    group->setImage(Glyph());
    // The local group keeps the sub-item alive, and with it the running closure, while the toolbar
    // is being deleted. After the action returns, nothing may touch the toolbar again, and the
    // test itself follows only the list.
    group->setItems({Plain(
        "Close", &target, [owned](BMPopupToolbarItem*) { delete owned; }, 1)});
    owned->setItems({group});
    static_cast<QAbstractButton*>(owned->barButton(0))->click();
    ASSERT_NE(owned->popupList(), nullptr);
    QPointer<BMPopupList> list = owned->popupList();
    static_cast<QAbstractButton*>(list->views()[0])->click();
    // Runs whatever is still scheduled, so a callback left behind for the deleted toolbar would
    // come up here and not after the test.
    clock.Advance(1000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list, nullptr);
}

TEST_F(PopupToolbarTest, AnOutsidePressClosesTheListThroughItsDelegate) {
    toolbar->setItems({Group(1, 2)});
    Tap(0);
    QPointer<BMPopupList> list = toolbar->popupList();
    QTest::mouseClick(view->view(), Qt::LeftButton, {}, QPoint(10, 10));
    // The toolbar did not start this close, so it has to learn of it from the list's delegate
    // calls before it can drop the pointer and reset the index to -1.
    clock.Advance(BMPopupList::kFadeOutMs);
    EXPECT_EQ(toolbar->popupList(), nullptr);
    EXPECT_EQ(toolbar->popupItemIndex(), -1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list, nullptr);
}

TEST_F(PopupToolbarTest, AGroupsListOpensInAScreenThatIsItsOwnWindow) {
    // The screen is the top-level widget: its content, lowered behind the bar, is its first
    // child, so the bar's button lies beside the list's host rather than inside it.
    BMPopupToolbarView screen(QRect(0, 0, 320, 480), clock, phone, nullptr);
    auto* content = new QWidget();
    screen.setView(content);
    // Tap and the group's actions go through the fixture's pointer, so pointing it at this
    // screen's bar makes them work here too.
    toolbar = screen.toolbar();
    toolbar->setDelegate(&recorder);
    toolbar->setItems({Plain("A", &target, nullptr, 3), Group(1, 2)});
    screen.show();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(BMPopupList::HostFor(toolbar->barButton(1)), content);

    Tap(1);
    QPointer<BMPopupList> list = toolbar->popupList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->parentWidget(), content);
    QWidget* button = toolbar->barButton(1);
    // The button and the content are siblings, so the position goes up from the button to the
    // screen and from there down into the content.
    const QPointF at = content->mapFrom(&screen, QPointF(button->mapTo(&screen, QPoint(0, 0))));
    EXPECT_EQ(list->targetRect(), QRectF(at, QSizeF(button->size())));
    EXPECT_GT(list->targetRect().y(), 400) << "the bar's button, at the bottom";
    EXPECT_EQ(list->actualArrowDirection(), kArrowDown);

    // A press on the bar (a passthrough view outside the host) reaches the button, which closes
    // the list; a press on the content outside the list closes it through its delegate.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(toolbar->popupList(), nullptr);
    clock.Advance(BMPopupList::kFadeOutMs);
    Tap(1);
    ASSERT_NE(toolbar->popupList(), nullptr);
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(10, 10));
    clock.Advance(BMPopupList::kFadeOutMs);
    EXPECT_EQ(toolbar->popupList(), nullptr);
    EXPECT_EQ(toolbar->popupItemIndex(), -1);
}

TEST_F(PopupToolbarTest, AnchorRectangleByTag) {
    auto group = Group(7, 2);
    toolbar->setItems({Plain("A", &target, nullptr, 3), group});
    const QRectF rect = toolbar->popupToolbarItemRectInView(*group, &window);
    QWidget* button = toolbar->barButton(1);
    // The group is the bar's second item, so its rectangle must be that of button 1, in the
    // coordinates of the view passed in.
    EXPECT_EQ(rect, QRectF(QPointF(button->mapTo(&window, QPoint(0, 0))), QSizeF(button->size())));
    EXPECT_GT(rect.y(), 400);
    // A sub-item is not on the bar.
    EXPECT_EQ(toolbar->popupToolbarItemRectInView(*group->items()[0], &window), QRectF());
}

TEST_F(PopupToolbarTest, ContainerLayoutsAndHiding) {
    // The bar's height comes from the toolbar itself, and the content gets the rest: 480 - h
    // above, h below.
    const int h = toolbar->sizeThatFits(view->size()).height();
    EXPECT_EQ(view->view()->geometry(), QRect(0, 0, 320, 480 - h));
    EXPECT_EQ(toolbar->geometry(), QRect(0, 480 - h, 320, h));

    view->setToolbarHidden(true, true);
    EXPECT_EQ(view->runningAnimation(), "ShowHIdeTOolbar");
    // Hiding only asks for a layout, so the request has to be delivered before the content's new
    // size can be read.
    QCoreApplication::sendPostedEvents(view, QEvent::LayoutRequest);
    EXPECT_EQ(view->view()->geometry(), QRect(0, 0, 320, 480)) << "the content grows at once";
    EXPECT_GT(WidgetAlpha(toolbar), 0.5) << "while the toolbar fades";
    clock.Advance(kBarHideShowDurationMs);
    EXPECT_EQ(WidgetAlpha(toolbar), 0.0);

    view->setToolbarHidden(false, true);
    QCoreApplication::sendPostedEvents(view, QEvent::LayoutRequest);
    EXPECT_EQ(view->view()->geometry(), QRect(0, 0, 320, 480 - h));
    clock.Advance(kBarHideShowDurationMs);
    // Showing takes two durations: the toolbar stays clear for the first and fades in during the
    // second. Hiding starts its fade at once.
    EXPECT_EQ(WidgetAlpha(toolbar), 0.0) << "a show waits the bar duration";
    clock.Advance(kBarHideShowDurationMs);
    EXPECT_EQ(WidgetAlpha(toolbar), 1.0);
    EXPECT_TRUE(view->runningAnimation().isEmpty());
}

TEST_F(PopupToolbarTest, TheCurrentValueAsksForNoLayout) {
    struct Counter : QObject {
        int requests = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            // Counts and passes the event on, since returning true would keep the layout from the
            // view.
            if (event->type() == QEvent::LayoutRequest)
                ++requests;
            return false;
        }
    } counter;
    view->installEventFilter(&counter);
    // The toolbar is already shown, so asking for that again, animated or not, must change
    // nothing. The later call that really hides it proves that the filter does count.
    view->setToolbarHidden(false, true);
    view->setToolbarHidden(false);
    QCoreApplication::sendPostedEvents(view, QEvent::LayoutRequest);
    EXPECT_EQ(counter.requests, 0);
    EXPECT_TRUE(view->runningAnimation().isEmpty());
    view->setToolbarHidden(true);
    QCoreApplication::sendPostedEvents(view, QEvent::LayoutRequest);
    EXPECT_EQ(counter.requests, 1);
    view->removeEventFilter(&counter);
}

TEST(PopupToolbarEngraving, PhoneAndTabletPixels) {
    app_test::EnsureQtApp();
    struct Case {
        bool tablet;
        double ratio;
    };
    for (const Case& c : {Case{false, 1}, Case{true, 1}, Case{false, 2}, Case{true, 2}}) {
        const int px = int(16 * c.ratio);
        // One point in pixels, the distance between the two copies of the glyph. It also makes the
        // result one point taller than the source.
        const int step = int(c.ratio);
        const QImage out =
            BMPopupToolbar::engravedImageFromAlphaImage(Glyph(px, c.ratio), c.tablet);
        ASSERT_EQ(out.size(), QSize(px, px + step)) << c.tablet << c.ratio;
        EXPECT_EQ(out.devicePixelRatio(), c.ratio);
        const int mid = px / 2;
        const int top = px / 4, bottom = px / 4 + px / 2; // the glyph's rows [top, bottom)
        // At ratio 1 the upper copy fills rows 4 to 11 and the lower one rows 5 to 12. Row 6 lies
        // in both, row 4 only in the upper copy and row 12 only in the lower. At ratio 2 the rows
        // sampled are 11, 8 and 25.
        const QColor inside = out.pixelColor(mid, top + step + 1);
        const QColor above = out.pixelColor(mid, top);               // the upper copy's edge
        const QColor below = out.pixelColor(mid, bottom + step - 1); // the lower copy's edge
        EXPECT_EQ(out.pixelColor(mid, 0).alpha(), 0) << "clear outside the glyph";
        if (!c.tablet) {
            // Where the copies overlap the phone shows the white lower one, so the half-clear
            // black of the upper copy is left only as an edge along the top.
            EXPECT_EQ(inside, QColor(Qt::white)) << c.ratio;
            EXPECT_EQ(below, QColor(Qt::white)) << c.ratio;
            EXPECT_NEAR(above.alphaF(), 0.5, 0.01) << "a dark edge above";
            EXPECT_EQ(above.red(), 0);
        } else {
            // On the tablet the order is reversed: the grey upper copy covers the overlap, and the
            // white lower one shows only along the bottom.
            EXPECT_NEAR(inside.redF(), 0.424, 0.01) << c.ratio;
            EXPECT_NEAR(inside.blueF(), 0.478, 0.01) << c.ratio;
            EXPECT_EQ(below, QColor(Qt::white)) << "a white edge below";
            EXPECT_NEAR(above.redF(), 0.424, 0.01);
        }
    }
}

} // namespace popup_toolbar_test

namespace popup_toolbar_test {

// A custom view in a list that fades out goes back to its item at once: the item may delete it
// while the list still fades and lays itself out.
TEST_F(PopupToolbarTest, ACustomViewDeletedWhileItsListFadesIsNotReachedAgain) {
    auto group = std::make_shared<BMPopupToolbarGroupItem>();
    group->setImage(Glyph());
    auto custom = std::make_shared<BMPopupToolbarItem>(new QLabel(QStringLiteral("custom")));
    custom->setTag(7);
    group->setItems({custom, Plain("Sub", &target, nullptr, 8)});
    toolbar->setItems({group});
    Tap(0);
    QPointer<BMPopupList> list = toolbar->popupList();
    ASSERT_NE(list, nullptr);
    QPointer<QWidget> label = custom->customView();
    // The close is animated on purpose, so the list outlives the call and there is a time in which
    // it exists without the custom view.
    toolbar->dismissPopupAnimated(true);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isClosing());
    EXPECT_EQ(std::count(list->views().begin(), list->views().end(), label.data()), 0);
    // The item goes (its screen closes): the detached view goes with it.
    group->setItems({});
    toolbar->setItems({});
    // The last reference. The group and the toolbar had to drop the item first, or it would live
    // on here and keep its view.
    custom.reset();
    EXPECT_TRUE(label.isNull());
    // A change of size makes the fading list lay out its entries again. If it still held the
    // deleted label, this or the rest of the fade would reach it.
    list->resize(list->width() + 1, list->height());
    QCoreApplication::sendPostedEvents();
    clock.Advance(1000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace popup_toolbar_test
