// The popup list on a window: where it opens, the presses it takes and lets through, Escape, its
// fades on the fake clock, and when its delegate hears of a close.
#include "app/controls/popup-list.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>

#include <gtest/gtest.h>

namespace popup_list_test {

using namespace controls;

// Each test drives a list built by MakeList over a 320 by 480 window. Real mouse and key events go
// in through QTest, fades move only when the test advances the clock, and the delegate's calls end
// up as strings in the log. A close therefore shows up in two steps, "will" when it starts and
// "did" when the fade has run out, and the tests check the state between the two.
class PopupListTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        window.resize(320, 480);
        content = new QWidget(&window);
        content->setGeometry(0, 0, 320, 480);
        anchor = new QWidget(content);
        // The anchor ends at y 480 (436 + 44), the foot of the content widget, so there is no room
        // below it and a list allowed both up and down arrows has to open above.
        anchor->setGeometry(100, 436, 40, 44);
        passthrough = new QPushButton("Bold", content);
        passthrough->setGeometry(200, 440, 60, 30);
        QObject::connect(passthrough, &QPushButton::clicked, [this] { ++passthroughClicks; });
        window.show();
        // The log keeps the animated flag as well as the call, so a comparison with "will YES"
        // checks order, count and flag in one go.
        delegate.willDismissAnimated = [this](BMPopupList*, bool animated) {
            log.push_back(std::string("will ") + (animated ? "YES" : "NO"));
        };
        delegate.didDismissAnimated = [this](BMPopupList*, bool animated) {
            log.push_back(std::string("did ") + (animated ? "YES" : "NO"));
        };
    }

    // The entries and the list start without a parent, so the caller owns the result. Presenting
    // gives the list a parent inside the window, and a unique_ptr in the test body still works,
    // because it deletes the list before the fixture's window goes and a dying QObject takes
    // itself off its parent.
    BMPopupList* MakeList() {
        auto* a = new QPushButton("Left");
        a->resize(100, 30);
        auto* b = new QWidget();
        b->resize(60, 30);
        auto* list = new BMPopupList(clock, {a, b});
        list->setDelegate(&delegate);
        list->setPassthroughViews({passthrough});
        return list;
    }

    // Members are initialized in the order they are declared, so this has to stay above the
    // window: Qt aborts when a QWidget is constructed without an application.
    QApplication* app = app_test::EnsureQtApp(); // before any widget
    // Declared before the window and so destroyed after it. A list still parented in the window
    // when a test ends can rely on its scheduler until it is gone.
    ManualScheduler clock;
    QWidget window;
    QWidget* content = nullptr;
    QWidget* anchor = nullptr;
    QPushButton* passthrough = nullptr;
    int passthroughClicks = 0;
    BMPopupListDelegate delegate;
    std::vector<std::string> log;
};

TEST_F(PopupListTest, OpensInTheContentWidgetAboveTheAnchorAndFadesIn) {
    std::unique_ptr<BMPopupList> list(MakeList());
    list->setArrowDirection(kArrowUp | kArrowDown);
    list->presentPopupListFromRect(QRectF(anchor->rect()), anchor, false);
    EXPECT_EQ(list->parentWidget(), content);
    EXPECT_EQ(list->actualArrowDirection(), kArrowDown);
    // Width is the widest entry plus 5 on both sides, 100 + 10 = 110. The entries and their gaps
    // take 5 + 30 + 5 + 30 + 5 = 75 of the height, which leaves 10 for the arrow. The bottom edge,
    // 351 + 85 = 436, touches the anchor's top, and the middle, 65 + 55 = 120, is the anchor's
    // middle.
    EXPECT_EQ(list->geometry(), QRect(65, 351, 110, 85));
    EXPECT_EQ(list->targetRect(), QRectF(100, 436, 40, 44));
    // The arrow's tip, at the bottom of the outline, points at the anchor's middle.
    EXPECT_TRUE(list->shapePath().contains(QPointF(55, 84)));
    // Buttons at the left, other controls on the widest entry's middle.
    EXPECT_EQ(list->views()[0]->geometry(), QRect(5, 5, 100, 30));
    // The widest entry runs from 5 to 105, so its middle is 55 and a control 60 wide starts at 55
    // - 30 = 25.
    EXPECT_EQ(list->views()[1]->geometry(), QRect(25, 40, 60, 30));
    // The fade in runs even unanimated, on the scheduler.
    EXPECT_LT(WidgetAlpha(list.get()), 0.5);
    clock.Advance(BMPopupList::kFadeInMs);
    EXPECT_EQ(WidgetAlpha(list.get()), 1.0);
    // Nothing may stay scheduled once the fade has ended, or a finished list would go on being
    // called by the clock.
    EXPECT_EQ(clock.Pending(), 0u);
}

TEST_F(PopupListTest, AnAnchorBesideTheContentWidgetIsMappedThroughTheWindow) {
    // A bar after the content widget, over its foot: neither holds the other.
    auto* bar = new QWidget(&window);
    bar->setGeometry(0, 420, 320, 60);
    auto* barAnchor = new QWidget(bar);
    // In window coordinates this is y 420 + 16 = 436, the same spot as the fixture's anchor, so
    // the expected target and geometry are the numbers of the test above.
    barAnchor->setGeometry(100, 16, 40, 44);
    auto* barButton = new QPushButton("Italic", bar);
    barButton->setGeometry(200, 20, 60, 30);
    int barClicks = 0;
    QObject::connect(barButton, &QPushButton::clicked, [&] { ++barClicks; });
    bar->show();
    // The host is the content widget even though the anchor is not inside it. Coordinates cannot
    // be mapped by walking up from the anchor to the host, they have to pass through the window
    // both share.
    ASSERT_EQ(BMPopupList::HostFor(barAnchor), content);

    std::unique_ptr<BMPopupList> list(MakeList());
    list->setPassthroughViews({barButton});
    list->setArrowDirection(kArrowUp | kArrowDown);
    list->presentPopupListFromRect(QRectF(barAnchor->rect()), barAnchor, false);
    EXPECT_EQ(list->parentWidget(), content);
    EXPECT_EQ(list->targetRect(), QRectF(100, 436, 40, 44));
    EXPECT_EQ(list->geometry(), QRect(65, 351, 110, 85)) << "as for the same spot in the content";
    // The passthrough view outside the host keeps its press and the list stays.
    clock.Advance(BMPopupList::kFadeInMs);
    QTest::mouseClick(barButton, Qt::LeftButton);
    EXPECT_EQ(barClicks, 1);
    EXPECT_TRUE(list->isShown());
    // A press on the content outside the list still closes it.
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(list->isClosing());
}

TEST_F(PopupListTest, APassthroughViewGetsItsPressAndTheListStays) {
    std::unique_ptr<BMPopupList> list(MakeList());
    list->presentPopupListFromRect(QRectF(anchor->rect()), anchor, true);
    clock.Advance(BMPopupList::kFadeInMs);
    QTest::mouseClick(passthrough, Qt::LeftButton);
    EXPECT_EQ(passthroughClicks, 1);
    EXPECT_TRUE(list->isShown());
    // An empty log shows that the press did not even start a close, which isShown alone could not
    // tell, since a list that is fading out still counts as shown.
    EXPECT_TRUE(log.empty());
}

TEST_F(PopupListTest, APressOutsideClosesItWithAFadeAndTellsTheDelegate) {
    auto* elsewhere = new QPushButton("Under", content);
    elsewhere->setGeometry(10, 10, 80, 30);
    int underClicks = 0;
    QObject::connect(elsewhere, &QPushButton::clicked, [&] { ++underClicks; });
    std::unique_ptr<BMPopupList> list(MakeList());
    list->presentPopupListFromRect(QRectF(anchor->rect()), anchor, true);
    clock.Advance(BMPopupList::kFadeInMs);

    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_EQ(underClicks, 0) << "the list takes the press";
    EXPECT_EQ(log, (std::vector<std::string>{"will YES"}));
    EXPECT_TRUE(list->isShown()) << "still fading out";
    // The two steps add up to exactly kFadeOutMs, so the list must still be there 20 ms before the
    // end and be gone at the end itself.
    clock.Advance(BMPopupList::kFadeOutMs - 20);
    EXPECT_TRUE(list->isShown());
    clock.Advance(20);
    EXPECT_FALSE(list->isShown());
    EXPECT_EQ(log, (std::vector<std::string>{"will YES", "did YES"}));
    // Gone: presses reach the content again.
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_EQ(underClicks, 1);
}

TEST_F(PopupListTest, APressInsideDoesNotCloseIt) {
    std::unique_ptr<BMPopupList> list(MakeList());
    list->presentPopupListFromRect(QRectF(anchor->rect()), anchor, true);
    QTest::mouseClick(list->views()[0], Qt::LeftButton);
    // Where the arrow is below, as in the first test, this point is right of the second entry (x
    // 25 to 85) and below the first (y 5 to 35), so the press lands on the list's own surface and
    // not on an entry.
    QTest::mouseClick(list.get(), Qt::LeftButton, {}, QPoint(100, 70));
    clock.Advance(1000);
    EXPECT_TRUE(list->isShown());
    EXPECT_TRUE(log.empty());
}

TEST_F(PopupListTest, TheOwnersCloseTellsTheDelegateNothing) {
    // Both ways of closing must stay silent: the "will" and "did" calls report closes the user
    // made, and an owner that closes the list itself already knows.
    for (bool animated : {true, false}) {
        std::unique_ptr<BMPopupList> list(MakeList());
        list->presentPopupListFromRect(QRectF(anchor->rect()), anchor, true);
        list->dismissPopupListAnimated(animated);
        clock.Advance(1000);
        EXPECT_FALSE(list->isShown()) << animated;
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(PopupListTest, AListWithoutEntriesIsNeverShown) {
    BMPopupList list(clock, {});
    list.presentPopupListFromRect(QRectF(anchor->rect()), anchor, true);
    EXPECT_FALSE(list.isShown());
    // No fade may be scheduled for a list that was not put on screen.
    EXPECT_EQ(clock.Pending(), 0u);
}

TEST_F(PopupListTest, AReleasedListGoesWhenItsFadeEnds) {
    // After release the list sees to its own deletion, so a unique_ptr here would delete it a
    // second time. The QPointer owns nothing and turns null when the list is destroyed.
    QPointer<BMPopupList> list(MakeList());
    list->presentPopupListFromRect(QRectF(anchor->rect()), anchor, true);
    list->dismissPopupListAnimated(true);
    list->release();
    // Deferred deletes normally wait for the event loop, which a test body does not return to.
    // Sending them by hand here would expose a deletion posted too early, and the same call after
    // the fade carries out the real one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(list, nullptr) << "deleted while still fading";
    clock.Advance(BMPopupList::kFadeOutMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list, nullptr);
}

// Escape closes the list as a press outside does, from whatever has the keys in its window, and
// before the window's own shortcut on Escape; once the list is gone Escape is the window's again,
// and Escape in another window never reaches the list.
TEST_F(PopupListTest, EscapeClosesItBeforeTheWindowsShortcut) {
    auto* field = new QLineEdit(content);
    field->setGeometry(10, 10, 120, 30);
    int windowEscapes = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++windowEscapes; });
    window.activateWindow();
    // A shortcut with window context fires only while its window is active, so without this wait a
    // count of zero below would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    std::unique_ptr<BMPopupList> list(MakeList());
    list->presentPopupListFromRect(QRectF(anchor->rect()), anchor, true);
    clock.Advance(BMPopupList::kFadeInMs);

    {
        // Escape in another, active, window.
        QWidget other;
        auto* otherField = new QLineEdit(&other);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        otherField->setFocus();
        QTest::keyClick(otherField, Qt::Key_Escape);
        EXPECT_TRUE(log.empty()) << "another window's Escape";
        EXPECT_TRUE(list->isShown());
    }
    // The other window took the activation and has just been destroyed, so both the activation and
    // the focus must be restored before the key is sent again.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(windowEscapes, 0) << "the list takes the key first";
    EXPECT_EQ(log, (std::vector<std::string>{"will YES"}));
    clock.Advance(BMPopupList::kFadeOutMs);
    EXPECT_FALSE(list->isShown());
    EXPECT_EQ(log, (std::vector<std::string>{"will YES", "did YES"}));
    EXPECT_EQ(windowEscapes, 0);
    // The same key on the same field now reaches the shortcut, which shows that the earlier zero
    // came from the list taking the key and not from a shortcut that could not fire.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(windowEscapes, 1);
}

} // namespace popup_list_test
