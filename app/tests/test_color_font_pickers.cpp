// The colour picker's palette geometry and picking, the colour swatch's starting colours, the
// font sheet's rows and its Done reported only after the slide-out, and Escape closing either
// without a choice; animations run on a manual clock.
#include "app/views/color-button-view.h"
#include "app/views/color-picker-view.h"
#include "app/views/font-picker-view.h"
#include "qt-test-env.h"

#include <QCoreApplication>
#include <QEvent>
#include <QListWidget>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace color_font_pickers_test {

struct ColourDelegate : ColorPickerViewDelegate {
    void colorPickerViewSetColor(ColorPickerView* picker, const QColor& colour) override {
        picks.push_back(colour);
        tag = picker->tag();
    }
    std::vector<QColor> picks;
    int tag = 0;
};

class ColorPicker : public ::testing::Test {
protected:
    void SetUp() override { app_test::EnsureQtApp(); }
    ManualScheduler scheduler;
};

TEST_F(ColorPicker, PaletteKeepsItsSizeAndSwatchGridCentredInAnyOverlay) {
    for (const QSize overlay : {QSize(320, 480), QSize(1024, 768), QSize(200, 150)}) {
        SCOPED_TRACE(overlay.width());
        QWidget window;
        window.resize(overlay);
        auto* picker = new ColorPickerView(QRect(QPoint(), overlay), scheduler, &window);
        ColorPickerPalletteView* palette = picker->palletteView();
        EXPECT_EQ(palette->size(), QSize(225, 225));
        // Centred to within half a point (an odd difference cannot split evenly).
        const QPointF off =
            QRectF(palette->geometry()).center() - QRectF(QPoint(), overlay).center();
        EXPECT_LE(std::abs(off.x()), 0.5);
        EXPECT_LE(std::abs(off.y()), 0.5);
        ASSERT_EQ(palette->colorViewArray().size(), 16u);
        const int starts[4] = {12, 63, 114, 165};
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(palette->colorViewArray()[i]->geometry(),
                      QRect(starts[i % 4], starts[i / 4], 45, 45))
                << i;
    }
    // A palette asked for another frame is still 225 points at the origin.
    ColorPickerPalletteView alone(QRect(40, 40, 500, 90));
    EXPECT_EQ(alone.geometry(), QRect(0, 0, 225, 225));
}

TEST_F(ColorPicker, TapsReportTheSwatchOnlyAfterTheFadeAndNothingBesideTheSwatches) {
    struct Tap {
        const char* what;
        QPointF inPalette; // palette coordinates
        std::optional<std::array<int, 3>> bytes;
    };
    const Tap taps[] = {
        {"swatch 14", {63 + 22, 165 + 22}, std::array<int, 3>{153, 102, 51}},
        {"swatch 1's corner", {12, 12}, std::array<int, 3>{0, 0, 0}},
        {"swatch 12", {165 + 44, 114 + 10}, std::array<int, 3>{255, 128, 0}},
        {"between swatches", {60, 30}, std::nullopt},
        {"palette margin", {5, 100}, std::nullopt},
        {"dimmed area", {-40, -40}, std::nullopt},
    };
    for (const Tap& tap : taps) {
        SCOPED_TRACE(tap.what);
        QWidget window;
        window.resize(400, 600);
        QPointer<ColorPickerView> picker =
            new ColorPickerView(QRect(0, 0, 400, 600), scheduler, &window);
        ColourDelegate delegate;
        picker->setDelegate(&delegate);
        picker->setTag(100);
        // The pop: larger first, its own size at the end.
        EXPECT_DOUBLE_EQ(picker->paletteScale(), 1.5);
        scheduler.Advance(ColorPickerView::kPopDurationMs + 20);
        EXPECT_DOUBLE_EQ(picker->paletteScale(), 1.0);
        picker->touchAt(QPointF(picker->palletteView()->pos()) + tap.inPalette);
        EXPECT_TRUE(delegate.picks.empty());
        scheduler.Advance(ColorPickerView::kFadeDurationMs + 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(picker.isNull());
        if (!tap.bytes) {
            EXPECT_TRUE(delegate.picks.empty());
            continue;
        }
        ASSERT_EQ(delegate.picks.size(), 1u);
        EXPECT_EQ(delegate.tag, 100);
        const QColor c = delegate.picks[0];
        // Bytes as the word screen makes them: times 255, truncated.
        EXPECT_EQ(int(float(c.redF()) * 255.0f + 1e-4f), (*tap.bytes)[0]);
        EXPECT_EQ(int(float(c.greenF()) * 255.0f + 1e-4f), (*tap.bytes)[1]);
        EXPECT_EQ(int(float(c.blueF()) * 255.0f + 1e-4f), (*tap.bytes)[2]);
    }
    const QColor brown = ColorPickerPaletteColors()[13];
    EXPECT_NEAR(brown.redF(), 0.6, 1e-4);
    EXPECT_NEAR(brown.greenF(), 0.4, 1e-4);
    EXPECT_NEAR(brown.blueF(), 0.2, 1e-4);
}

TEST_F(ColorPicker, SecondTouchDuringTheFadeChangesNothing) {
    QWidget window;
    window.resize(400, 600);
    auto* picker = new ColorPickerView(QRect(0, 0, 400, 600), scheduler, &window);
    ColourDelegate delegate;
    picker->setDelegate(&delegate);
    const QPointF palette = picker->palletteView()->pos();
    picker->touchAt(palette + QPointF(20, 20));   // black
    picker->touchAt(palette + QPointF(180, 180)); // ignored: already fading
    scheduler.Advance(ColorPickerView::kFadeDurationMs + 20);
    ASSERT_EQ(delegate.picks.size(), 1u);
    EXPECT_EQ(delegate.picks[0], QColor(Qt::black));
}

// Escape from what has the keys in the picker's window closes the palette as a touch beside the
// swatches does: no colour reported, the overlay gone after its fade.
TEST_F(ColorPicker, EscapeClosesThePaletteWithoutAPick) {
    QWidget window;
    window.resize(400, 600);
    auto* under = new QWidget(&window);
    under->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    under->setFocus();
    QPointer<ColorPickerView> picker =
        new ColorPickerView(QRect(0, 0, 400, 600), scheduler, &window);
    ColourDelegate delegate;
    picker->setDelegate(&delegate);
    picker->show();
    scheduler.Advance(ColorPickerView::kPopDurationMs + 20);
    QTest::keyClick(under, Qt::Key_Escape);
    scheduler.Advance(ColorPickerView::kFadeDurationMs + 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(picker.isNull());
    EXPECT_TRUE(delegate.picks.empty());
}

TEST(ColorButton, StandaloneSwatchIsBlackAndAPaletteSwatchHasNoFillUntilSet) {
    app_test::EnsureQtApp();
    ColorButtonView standalone(QRect(0, 0, 40, 40));
    ASSERT_TRUE(standalone.buttonColor().has_value());
    EXPECT_EQ(*standalone.buttonColor(), QColor(Qt::black));
    EXPECT_EQ(standalone.outlineColor(), QColor(Qt::white));
    auto gradient = std::make_shared<ColorButtonGradient>();
    ColorButtonView shared(QRect(0, 0, 40, 40), gradient);
    EXPECT_FALSE(shared.buttonColor().has_value());
    EXPECT_EQ(shared.gradient(), gradient);
    shared.setButtonColor(Qt::red);
    EXPECT_EQ(*shared.buttonColor(), QColor(Qt::red));
    // Drawn: the fill shows in the middle, the outline at the edge.
    const QImage image = shared.grab().toImage();
    EXPECT_EQ(image.pixelColor(20, 30).red(), 255);
    EXPECT_EQ(image.pixelColor(20, 30).green(), 0);
}

struct FontDelegate : FontPickerViewDelegate {
    void fontPickerDone(FontPickerView* picker) override {
        done++;
        name = picker->selectedNameIndex();
        size = picker->selectedSizeIndex();
        turned = {picker->nameTurned(), picker->sizeTurned()};
        stillSliding = picker->sliding();
    }
    void fontPickerCancelled(FontPickerView*) override { cancelled++; }
    std::optional<QFont> fontPickerFontForRow(FontPickerView*, int row) override {
        if (row != 1)
            return std::nullopt;
        QFont f(QStringLiteral("DejaVu Serif"));
        f.setPointSize(21);
        return f;
    }
    int done = 0, cancelled = 0, name = -1, size = -1;
    std::pair<bool, bool> turned;
    bool stillSliding = true;
};

class FontPicker : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        window = std::make_unique<QWidget>();
        window->resize(320, 480);
        picker = new FontPickerView(QRect(0, 0, 320, 480), scheduler, window.get());
        picker->setDelegate(&delegate);
        picker->setFontNameArray({"Arial", "Times New Roman", "Courier New"});
        picker->setFontSizeArray({"8", "9", "10", "11", "12"});
        picker->setSelectedNameIndex(2);
        picker->setSelectedSizeIndex(4);
    }
    ManualScheduler scheduler;
    std::unique_ptr<QWidget> window;
    QPointer<FontPickerView> picker;
    FontDelegate delegate;
};

TEST_F(FontPicker, SlidesInFromBelowAndDoneReportsOnlyOnceSlidOut) {
    // Starts below the window; shown, the sheet's foot is the window's.
    EXPECT_GE(picker->sheet()->geometry().top(), 480);
    scheduler.Advance(FontPickerView::kSlideDurationMs + 20);
    EXPECT_EQ(picker->sheet()->geometry().bottom() + 1, 480);
    EXPECT_EQ(picker->nameWheel()->currentRow() - 2, 2);
    picker->pickerViewDidSelectRow(1, 0);
    picker->done();
    scheduler.Advance(FontPickerView::kSlideDurationMs / 2);
    EXPECT_EQ(delegate.done, 0);
    scheduler.Advance(FontPickerView::kSlideDurationMs);
    EXPECT_EQ(delegate.done, 1);
    EXPECT_EQ(delegate.cancelled, 0);
    EXPECT_FALSE(delegate.stillSliding);
    EXPECT_EQ(delegate.name, 1);
    EXPECT_EQ(delegate.size, 4); // as set before showing: not turned
    EXPECT_EQ(delegate.turned, std::make_pair(true, false));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(picker.isNull());
}

TEST_F(FontPicker, CancelReportsCancelledAndAPressDuringTheSlideOutIsIgnored) {
    scheduler.Advance(FontPickerView::kSlideDurationMs + 20);
    picker->cancel();
    picker->done(); // too late: the sheet is already going
    scheduler.Advance(FontPickerView::kSlideDurationMs + 20);
    EXPECT_EQ(delegate.cancelled, 1);
    EXPECT_EQ(delegate.done, 0);
}

// Escape is the sheet's Cancel, whichever of its wheels has the keys; a second Escape while it
// slides out reports nothing more.
TEST_F(FontPicker, EscapeCancels) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    scheduler.Advance(FontPickerView::kSlideDurationMs + 20);
    picker->sizeWheel()->setFocus();
    QTest::keyClick(picker->sizeWheel(), Qt::Key_Escape);
    QTest::keyClick(picker->sizeWheel(), Qt::Key_Escape);
    scheduler.Advance(FontPickerView::kSlideDurationMs + 20);
    EXPECT_EQ(delegate.cancelled, 1);
    EXPECT_EQ(delegate.done, 0);
}

TEST_F(FontPicker, NameRowsTakeTheDelegatesFont) {
    // Rows of the wheel follow two blank rows that let the first stand under the band.
    const QListWidget* names = picker->nameWheel();
    ASSERT_EQ(names->count(), 3 + 4);
    EXPECT_EQ(names->item(2 + 1)->font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_NE(names->item(2 + 0)->font().pointSize(), 21);
    EXPECT_EQ(picker->sizeWheel()->item(2 + 4)->text(), QStringLiteral("12"));
}

} // namespace color_font_pickers_test
