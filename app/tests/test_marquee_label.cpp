// The marquee: a text that fits never scrolls; a longer one moves 5 points every 0.1 s until
// its end has passed and comes to rest centred with the offset kept; a press while it scrolls
// stops it at once.
#include "app/controls/marquee-label.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace marquee_label_test {

using namespace controls;

class MarqueeLabelTest : public ::testing::Test {
protected:
    QApplication* app = app_test::EnsureQtApp();
    ManualScheduler clock;
    QWidget root;
    MarqueeLabel* label = new MarqueeLabel(QRect(0, 0, 100, 20), clock, &root);
};

TEST_F(MarqueeLabelTest, TextThatFitsDoesNotScroll) {
    label->setText("Hi");
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(label->labelState(), MarqueeLabel::kIdle);
    EXPECT_FALSE(label->hasTimer());
    EXPECT_EQ(label->contentOffsetX(), 0);
}

TEST_F(MarqueeLabelTest, LongTextScrollsInStepsToItsEndThenRests) {
    label->setText("A rather long file name that cannot fit in a hundred points.docx");
    label->touchDown();
    ASSERT_EQ(label->labelState(), MarqueeLabel::kScrolling);
    const double textWidth = label->textSize().width();
    ASSERT_GT(textWidth, 100);
    EXPECT_EQ(label->theLabel()->width(), int(std::ceil(100 + textWidth)));
    EXPECT_EQ(label->theLabel()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(label->contentOffsetX(), 5); // the first step comes at once
    clock.Advance(MarqueeLabel::kStepMs);
    EXPECT_EQ(label->contentOffsetX(), 10);
    clock.Advance(MarqueeLabel::kStepMs * 3);
    EXPECT_EQ(label->contentOffsetX(), 25);

    const int steps = int(std::ceil(textWidth / MarqueeLabel::kStepPoints));
    clock.Advance(MarqueeLabel::kStepMs * (steps + 2));
    EXPECT_EQ(label->labelState(), MarqueeLabel::kIdle);
    EXPECT_FALSE(label->hasTimer());
    EXPECT_EQ(label->contentOffsetX(), steps * MarqueeLabel::kStepPoints); // kept at rest
    EXPECT_EQ(label->theLabel()->width(), 100);
    EXPECT_EQ(label->theLabel()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(label->contentSize(), QSizeF(100, 20));
    EXPECT_EQ(clock.Pending(), 0u);
}

TEST_F(MarqueeLabelTest, APressWhileScrollingRestsAtOnce) {
    label->setText("A rather long file name that cannot fit in a hundred points.docx");
    QTest::mouseClick(label, Qt::LeftButton);
    clock.Advance(MarqueeLabel::kStepMs * 2);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(label->labelState(), MarqueeLabel::kIdle);
    EXPECT_FALSE(label->hasTimer());
    const double offset = label->contentOffsetX();
    clock.Advance(MarqueeLabel::kStepMs * 5);
    EXPECT_EQ(label->contentOffsetX(), offset);
    // At rest the label follows the frame; while scrolling it keeps its widened size.
    label->setFrame(QRect(0, 0, 150, 30));
    EXPECT_EQ(label->theLabel()->size(), QSize(150, 30));
}

} // namespace marquee_label_test
