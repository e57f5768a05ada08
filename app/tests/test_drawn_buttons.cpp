// The drawn buttons as widgets: what they show per state, their sizes, and pixels probed from
// what they paint (outline, pill, gradients, the image's opacity).
#include "app/ui/device-profile.h"
#include "app/ui/rounded-corner-button.h"
#include "qt-test-env.h"
#include "testsupport/pixels.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace drawn_buttons_test {

using testsupport::Blue;
using testsupport::Green;
using testsupport::Red;

// Fills the image before a button is painted, so a pixel that still holds it was not painted at
// all. That is how the tests tell the area outside a rounded corner from the white fill. The value
// carries an alpha byte, which comparisons with At must mask off.
constexpr QRgb kBackdrop = 0xFF00FF00; // pure green: no button colour is

/// The button painted over the backdrop, one pixel per point.
QImage Paint(QWidget* button) {
    QImage image(button->size(), QImage::Format_RGB32);
    image.fill(kBackdrop);
    // Passing DrawChildren alone leaves out DrawWindowBackground, which would fill the whole
    // rectangle from the palette and hide the backdrop in the corners. The image view and the
    // title label are still painted.
    button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

uint32_t At(const QImage& image, int x, int y) {
    // RGB32 pixels read back with alpha 0xFF; dropping it lets results compare with plain 0xRRGGBB
    // values. The point must lie inside the image.
    return image.pixel(x, y) & 0xFFFFFF;
}

/// Whether a pixel is within `tolerance` of a colour given in components 0..1.
::testing::AssertionResult Near(uint32_t pixel, double r, double g, double b, int tolerance) {
    // Rounds to the nearest byte, so 0.5 becomes 128. The tolerance then applies to each channel
    // separately, not to their sum.
    const int er = int(r * 255 + 0.5), eg = int(g * 255 + 0.5), eb = int(b * 255 + 0.5);
    if (std::abs(Red(pixel) - er) <= tolerance && std::abs(Green(pixel) - eg) <= tolerance &&
        std::abs(Blue(pixel) - eb) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel " << int(Red(pixel)) << "," << int(Green(pixel)) << "," << int(Blue(pixel))
           << " is not near " << er << "," << eg << "," << eb;
}

QPixmap Solid(QColor colour, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(colour);
    return pixmap;
}

class DrawnButtons : public ::testing::Test {
protected:
    // Qt needs its application object before a widget or a pixmap is made. The fixture therefore
    // holds no widgets, and each test builds its own in the body.
    void SetUp() override { app_test::EnsureQtApp(); }
};

TEST_F(DrawnButtons, DefaultsOutlineBorderAndFill) {
    RoundedCornerButton button(QRect(0, 0, 100, 40), nullptr);
    EXPECT_EQ(button.borderThickness(), 2);
    EXPECT_EQ(button.cornerRadius(), 7);
    EXPECT_EQ(button.horizontalMargins(), 10);
    EXPECT_EQ(button.verticalMargins(), 5);
    EXPECT_TRUE(button.imageLeftAligned());
    EXPECT_TRUE(button.adjustsImageWhenDisabled());
    const QImage image = Paint(&button);
    EXPECT_EQ(At(image, 0, 0), kBackdrop & 0xFFFFFF);      // outside the rounded corner
    EXPECT_TRUE(Near(At(image, 50, 20), 1, 1, 1, 0));      // white gradient
    // A border 2 wide centred on x 2 runs from x 1 to x 3, so column 2 lies wholly inside it and
    // gets the full grey, not an antialiased mix. Row 2 works the same way along the top edge.
    EXPECT_TRUE(Near(At(image, 2, 20), 0.5, 0.5, 0.5, 2)); // the grey border, centred on x 2
    EXPECT_TRUE(Near(At(image, 50, 2), 0.5, 0.5, 0.5, 2));
}

TEST_F(DrawnButtons, HighlightedGradientRunsTopToBottom) {
    RoundedCornerButton button(QRect(0, 0, 100, 54), nullptr);
    button.setHighlighted(true);
    EXPECT_EQ(button.controlState(), 1u);
    const QImage image = Paint(&button);
    // Drawing space is inset by the border: rows 2..52 carry the gradient.
    const int h = 50;
    for (int row : {5, 15, 25, 35, 45}) {
        // Takes the gradient at the middle of the pixel, relative to the top of the inset. Row 25
        // gives t = 23.5 / 50 = 0.47, so green is 0.549 - 0.47 * 0.184 = 0.4625, or 118 as a byte.
        const double t = (row - 2 + 0.5) / h;
        EXPECT_TRUE(Near(At(image, 50, row), 0.02 + t * (0.004 - 0.02), 0.549 + t * (0.365 - 0.549),
                         0.961 + t * (0.902 - 0.961), 3))
            << "row " << row;
    }
    button.setHighlighted(false);
    EXPECT_TRUE(Near(At(Paint(&button), 50, 27), 1, 1, 1, 0));
}

TEST_F(DrawnButtons, PillWhenRadiusExceedsHalfTheHeight) {
    RoundedCornerButton rounded(QRect(0, 0, 120, 40), nullptr);
    RoundedCornerButton pill(QRect(0, 0, 120, 40), nullptr);
    pill.setCornerRadius(100); // reduced to half the height: half circles at both ends
    const QImage a = Paint(&rounded), b = Paint(&pill);
    // With the default radius of 7 this point is already well inside the fill, which shows that
    // only the large radius turns the shape into a pill.
    EXPECT_TRUE(Near(At(a, 6, 6), 1, 1, 1, 0));
    EXPECT_EQ(At(b, 3, 3), kBackdrop & 0xFFFFFF);
    // The corner probes mirror (3, 3) in a 120 by 40 image: 119 - 3 = 116 and 39 - 3 = 36.
    EXPECT_EQ(At(b, 116, 36), kBackdrop & 0xFFFFFF);
    EXPECT_EQ(At(b, 3, 36), kBackdrop & 0xFFFFFF);
    EXPECT_TRUE(Near(At(b, 5, 20), 1, 1, 1, 0)); // the left end's middle is inside
    EXPECT_TRUE(Near(At(b, 60, 20), 1, 1, 1, 0));
}

TEST_F(DrawnButtons, ImageAtHalfOpacityOnlyWhenExactlyDisabled) {
    struct Case {
        bool enabled, selected;
        double green; // of the red image drawn over white
    };
    // Only the disabled and unselected row fades the image: half red over white keeps red at full
    // and leaves green and blue at 0.5. Disabled together with selected is a mixed state and draws
    // at full strength.
    const Case cases[] = {{true, false, 0}, {false, false, 0.5}, {false, true, 0}, {true, true, 0}};
    for (const Case& c : cases) {
        RoundedCornerButton button(QRect(0, 0, 60, 40), nullptr);
        // The image is given for state 0 alone, so the other states in the table have to fall back
        // to it.
        button.setImageForState(Solid(Qt::red, 10), 0);
        button.setEnabledState(c.enabled);
        button.setSelected(c.selected);
        // Called directly because the button is never shown and no event loop runs here. The image
        // must be in place, covering x 25 to 35 and y 15 to 25, before the centre is probed.
        button.layoutSubviews();
        const QImage image = Paint(&button);
        EXPECT_TRUE(Near(At(image, 30, 20), 1, c.green, c.green, 2))
            << "enabled " << c.enabled << " selected " << c.selected;
    }
}

TEST_F(DrawnButtons, StateValuesFollowTheControlState) {
    RoundedCornerButton button(QRect(0, 0, 100, 40), nullptr);
    button.setTitleForState("Normal", 0);
    button.setTitleForState("Down", 1);
    button.setTitleColorForState(Qt::black, 0);
    button.setTitleColorForState(Qt::blue, 2);
    EXPECT_EQ(button.titleLabel()->text(), "Normal");
    button.setHighlighted(true);
    EXPECT_EQ(button.titleLabel()->text(), "Down");
    // State 1 has a title of its own but no colour, so each property falls back separately.
    EXPECT_EQ(button.titleLabel()->textColor(), QColor(Qt::black)); // falls back to normal's
    button.setHighlighted(false);
    EXPECT_EQ(button.titleLabel()->text(), "Normal");
    button.setEnabledState(false);
    EXPECT_EQ(button.lastState(), 2u);
    EXPECT_EQ(button.titleLabel()->textColor(), QColor(Qt::blue));
    EXPECT_EQ(button.titleLabel()->text(), "Normal");
    // A mixed state stores as normal.
    button.setTitleForState("Mixed", 6);
    // Reads the stored value, not the label: storing under 6 has overwritten the "Normal" title of
    // state 0.
    EXPECT_EQ(*button.titleForState(0), "Mixed");
}

TEST_F(DrawnButtons, WithoutATitleColourTheTitleIsWhite) {
    RoundedCornerButton button(QRect(0, 0, 100, 40), nullptr);
    button.setTitleForState("Go", 0);
    button.setSelected(true);
    EXPECT_EQ(button.titleLabel()->textColor(), QColor(Qt::white));
    EXPECT_EQ(button.titleLabel()->shadowColor().alpha(), 0);
}

TEST_F(DrawnButtons, SizeToFitAroundImageAndTitle) {
    RoundedCornerButton image(QRect(5, 7, 1, 1), nullptr);
    image.setImageForState(Solid(Qt::red, 16), 0);
    image.sizeToFit();
    // The extra 20 and 10 are the default margins on both sides, 2 * 10 across and 2 * 5 down.
    EXPECT_EQ(image.geometry(), QRect(5, 7, 16 + 20, 16 + 10)); // origin kept

    RoundedCornerButton both(QRect(0, 0, 1, 1), nullptr);
    both.setImageForState(Solid(Qt::red, 16), 0);
    both.setTitleForState("Send", 0);
    both.sizeToFit();
    // Measures with the label's own font, so the expected width holds whichever font the platform
    // supplies.
    const QFontMetrics metrics(both.titleLabel()->font());
    const int title = metrics.horizontalAdvance("Send");
    EXPECT_EQ(both.width(), 16 + title + 30); // one more margin between them
    EXPECT_EQ(both.height(), std::max(16, metrics.height()) + 10);
    // Laid out: image at the left margin, the title one margin after it.
    EXPECT_EQ(both.imageView()->x(), 10);
    EXPECT_EQ(both.titleLabel()->x(), 10 + 16 + 10);
    both.setImageLeftAligned(false);
    both.layoutSubviews();
    EXPECT_EQ(both.titleLabel()->x(), 10);
    EXPECT_EQ(both.imageView()->x(), 10 + title + 10);
}

TEST_F(DrawnButtons, ContentAlignment) {
    RoundedCornerButton button(QRect(0, 0, 100, 40), nullptr);
    button.setImageForState(Solid(Qt::red, 10), 0);
    struct Case {
        RoundedCornerButton::HorizontalAlignment h;
        RoundedCornerButton::VerticalAlignment v;
        QPoint at;
    };
    using H = RoundedCornerButton::HorizontalAlignment;
    using V = RoundedCornerButton::VerticalAlignment;
    // The positions follow from a 10 by 10 image in 100 by 40 with margins 10 and 5. Centred is
    // (100 - 10) / 2 = 45 and (40 - 10) / 2 = 15; right and bottom are 100 - 10 - 10 = 80 and 40 -
    // 5 - 10 = 25.
    const Case cases[] = {{H::Center, V::Center, {45, 15}},
                          {H::Left, V::Top, {10, 5}},
                          {H::Right, V::Bottom, {80, 25}}};
    for (const Case& c : cases) {
        button.setContentHorizontalAlignment(c.h);
        button.setContentVerticalAlignment(c.v);
        button.layoutSubviews();
        EXPECT_EQ(button.imageView()->pos(), c.at);
    }
}

TEST_F(DrawnButtons, RecessedStylesGradientRowsAndInnerShadow) {
    FixedDeviceProfile phone, tablet;
    tablet.SetIdiom(InterfaceIdiom::Tablet);
    using Style = RecessedRoundedButton::Style;
    struct Case {
        Style style;
        const IDeviceProfile* device;
        double start[3], end[3];
    };
    const Case cases[] = {
        {Style::DefaultBar, &tablet, {0.694, 0.71, 0.733}, {0.42, 0.451, 0.494}},
        {Style::DefaultBar, &phone, {0.537, 0.627, 0.745}, {0.278, 0.412, 0.6}},
        {Style::Black, &phone, {0.514, 0.514, 0.514}, {0.2, 0.2, 0.2}},
        {Style::Delete, &tablet, {0.773, 0.408, 0.455}, {0.647, 0, 0.094}},
    };
    // The gradient covers 0.656 of the height, here about 42 rows. The middle probe is row 20,
    // with t = 20.5 / 41.98 = 0.488, and row h - 8 = 56 lies well past the end.
    const int h = 64;
    for (const Case& c : cases) {
        std::unique_ptr<RecessedRoundedButton> button(
            RecessedRoundedButton::create(c.style, QRect(0, 0, 120, h), *c.device, nullptr));
        // With no border there is no inset, so the gradient is measured from row 0, unlike in the
        // plain highlighted button.
        EXPECT_EQ(button->borderThickness(), 0);
        EXPECT_TRUE(button->titleLabel()->font().bold());
        // The button has neither title nor image, so nothing covers the gradient in column 60.
        const QImage image = Paint(button.get());
        // Halfway down the short gradient, and below its end where the end colour extends.
        const int mid = int(0.656 * h / 2);
        const double t = (mid + 0.5) / (0.656 * h);
        auto lerp = [&](int i) { return c.start[i] + t * (c.end[i] - c.start[i]); };
        EXPECT_TRUE(Near(At(image, 60, mid), lerp(0), lerp(1), lerp(2), 3)) << int(c.style);
        EXPECT_TRUE(Near(At(image, 60, h - 8), c.end[0], c.end[1], c.end[2], 2)) << int(c.style);
        // The inner shadow darkens the top edge.
        EXPECT_LT(testsupport::Luminance(At(image, 60, 1)) + 20,
                  testsupport::Luminance(At(image, 60, 6)))
            << int(c.style);
        // Highlighted uses the highlighted pair.
        const auto colours = RecessedRoundedButton::styleColors(c.style, c.device->IsTablet());
        button->setHighlighted(true);
        // Entry 3 is the end of the highlighted pair. The expected colour comes from styleColors
        // itself, so this checks that the pair is used, not what its values are.
        const QColor end = colours[3];
        EXPECT_TRUE(
            Near(At(Paint(button.get()), 60, h - 8), end.redF(), end.greenF(), end.blueF(), 2));
    }
}

TEST_F(DrawnButtons, StyleTitleColoursAndShadow) {
    FixedDeviceProfile phone;
    std::unique_ptr<RecessedRoundedButton> bar(RecessedRoundedButton::create(
        RecessedRoundedButton::Style::DefaultBar, QRect(0, 0, 80, 30), phone, nullptr));
    EXPECT_EQ(*bar->titleColorForState(0), QColor(Qt::white));
    // QColor keeps alpha as an integer, so 0.5 does not come back exactly. The tolerance is still
    // tighter than a byte: 128 / 255 is 0.502 and would fail.
    EXPECT_NEAR(bar->titleColorForState(2)->alphaF(), 0.5, 1e-3);
    EXPECT_NEAR(bar->titleShadowColorForState(0)->alphaF(), 0.5, 1e-3);
    // A negative y puts the shadow one point above the text.
    EXPECT_EQ(bar->titleLabel()->shadowOffset(), QPointF(0, -1));
    std::unique_ptr<RecessedRoundedButton> del(RecessedRoundedButton::create(
        RecessedRoundedButton::Style::Delete, QRect(0, 0, 80, 30), phone, nullptr));
    EXPECT_FALSE(del->titleShadowColorForState(0).has_value());
}

TEST_F(DrawnButtons, ClickHighlightsWhileDown) {
    RoundedCornerButton button(QRect(0, 0, 100, 40), nullptr);
    button.setTitleForState("Up", 0);
    button.setTitleForState("Held", 1);
    button.show();
    // QTest delivers the press before returning, so the label can be read straight away. The title
    // of state 1 stands as evidence that the button is highlighted while held.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(button.titleLabel()->text(), "Held");
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(button.titleLabel()->text(), "Up");
}

} // namespace drawn_buttons_test
