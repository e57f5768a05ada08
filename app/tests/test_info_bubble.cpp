// The info bubble on its layer: where it opens and which way its arrow points, the touches that
// close it, the action reaching the delegate, and the animations' end states on the fake clock.
#include "app/controls/info-bubble.h"
#include "app/controls/popup-toolbar.h"
#include "qt-test-env.h"

#include <QApplication>

#include <QLabel>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace info_bubble_test {

using namespace controls;

// It only counts calls and never closes the bubble, so a test can tell what the layer does by
// itself from what a delegate would have to do.
struct Recorder : InfoBubbleDelegate {
    int actions = 0;
    void actionSelected() override { ++actions; }
};

class InfoBubbleTest : public ::testing::Test {
protected:
    // The layer covers the whole window from (0, 0), so points given to displayLabelWithTitle and
    // points clicked on the layer share one coordinate system. It is created before window.show(),
    // because a Qt child made earlier becomes visible along with its parent.
    void SetUp() override {
        app_test::EnsureQtApp();
        window.resize(320, 480);
        layer = new InfoBubbleLayerView(QRect(0, 0, 320, 480), clock, &window);
        layer->setDelegate(&recorder);
        window.show();
    }
    void Show(QPointF at, const QString& message = "A comment sits here.") {
        layer->displayLabelWithTitle("Comment", message, "OK", at);
    }

    QApplication* app = app_test::EnsureQtApp(); // before any widget
    // Declared before window so that it is destroyed after it: the layer lives as a child of
    // window and holds on to this clock.
    ManualScheduler clock;
    QWidget window;
    InfoBubbleLayerView* layer = nullptr;
    Recorder recorder;
};

// A bubble goes above its spot when there is room, as at y 300 and 200, and its bottom edge then
// lands on the spot. At y 20 there is none, so it flips: its top edge is at 20 and the arrow
// points up.
TEST_F(InfoBubbleTest, ArrowAndPlaceFollowTheSpot) {
    InfoBubbleView* bubble = layer->bubbleView();
    struct Case {
        QPointF at;
        bool up;
    };
    for (const Case& c :
         {Case{{100, 300}, false}, Case{{100, 200}, false}, Case{{100, 20}, true}}) {
        Show(c.at);
        clock.Advance(1000);
        EXPECT_EQ(bubble->isArrowUp(), c.up) << c.at.y();
        EXPECT_EQ(bubble->x(), 5);
        if (c.up)
            EXPECT_EQ(bubble->y(), int(c.at.y())) << "below the spot";
        else
            EXPECT_EQ(bubble->y() + bubble->height(), int(c.at.y())) << "above the spot";
        // The bubble starts at x 5, yet the arrow is compared with the spot's own 100, not with
        // 95.
        EXPECT_EQ(bubble->arrowOriginX(), c.at.x());
        layer->dismissBubble();
        clock.Advance(1000);
    }
}

TEST_F(InfoBubbleTest, ArrowUpMovesTheContentDown) {
    InfoBubbleView* bubble = layer->bubbleView();
    Show({100, 300});
    const int titleDown = bubble->titleLabel()->y();
    layer->dismissBubble();
    // No clock step is needed before reading the label, since the layout is already settled when
    // displayLabelWithTitle returns.
    Show({100, 20});
    EXPECT_EQ(bubble->titleLabel()->y(), titleDown + 10);
}

TEST_F(InfoBubbleTest, ALongMessageScrolls) {
    InfoBubbleView* bubble = layer->bubbleView();
    Show({100, 300});
    EXPECT_FALSE(bubble->messageLabel()->isHidden());
    EXPECT_TRUE(bubble->messageTextView()->isHidden());
    layer->dismissBubble();
    QString longText;
    for (int i = 0; i < 80; ++i)
        longText += "This feature is shown as an icon only. ";
    Show({100, 300}, longText);
    EXPECT_TRUE(bubble->messageLabel()->isHidden());
    EXPECT_FALSE(bubble->messageTextView()->isHidden());
    // The 80 repeats make 3120 characters, far more than fits. The limit is half of the 480 layer
    // height, plus 15.
    EXPECT_LE(bubble->height(), 240 + 15) << "within half the view";
}

TEST_F(InfoBubbleTest, OutsideClickClosesButNotWhileAppearing) {
    Show({100, 300});
    EXPECT_TRUE(layer->isShowingBubble());
    EXPECT_TRUE(layer->animating());
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(300, 450));
    EXPECT_TRUE(layer->isShowingBubble()) << "the appearing animation runs";
    clock.Advance(InfoBubbleLayerView::kFadeInMs);
    EXPECT_FALSE(layer->animating());
    // Inside the bubble nothing closes.
    InfoBubbleView* bubble = layer->bubbleView();
    QTest::mouseClick(layer, Qt::LeftButton, {}, bubble->geometry().center());
    EXPECT_TRUE(layer->isShowingBubble());
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(300, 450));
    // The showing state drops at the click itself, while the zoom-out still has to run for
    // kZoomOutMs.
    EXPECT_FALSE(layer->isShowingBubble());
    clock.Advance(InfoBubbleLayerView::kZoomOutMs);
    EXPECT_EQ(WidgetAlpha(bubble), 0.0);
    EXPECT_NEAR(bubble->scale(), 0.01, 1e-9);
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents)) << "touches pass again";
    // An animation that left a task behind would show up here.
    EXPECT_EQ(clock.Pending(), 0u);
}

TEST_F(InfoBubbleTest, TheLayerFollowsItsParentsSize) {
    window.resize(480, 320);
    EXPECT_EQ(layer->geometry(), QRect(0, 0, 480, 320));
    // A spot in the lower half of the new size gets the bubble above it.
    Show({100, 200});
    EXPECT_FALSE(layer->bubbleView()->isArrowUp());
    // The width comes from the resized layer, 475, not from the 320 it was built with.
    EXPECT_EQ(layer->bubbleView()->width(), 480 - 5);
}

TEST_F(InfoBubbleTest, TheActionTellsTheDelegate) {
    Show({100, 300});
    clock.Advance(1000);
    EXPECT_EQ(WidgetAlpha(layer->bubbleView()), 1.0);
    EXPECT_EQ(layer->bubbleView()->scale(), 1.0);
    layer->bubbleView()->actionButton()->click();
    EXPECT_EQ(recorder.actions, 1);
    EXPECT_TRUE(layer->isShowingBubble()) << "closing is the delegate's business";
}

} // namespace info_bubble_test
