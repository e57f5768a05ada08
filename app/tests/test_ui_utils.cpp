// The shared alerts, sheets, metrics, bitmaps, dates and named colours.
#include "app/ui/localized.h"
#include "app/ui/shared-colours.h"
#include "app/ui/ui-utils.h"
#include "qt-test-env.h"

#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace ui_utils_test {

// Answers with whatever availability a test sets. Compose drops the message and never calls back,
// so nothing may wait for a result from it.
class FakeMailer : public IMailer {
public:
    MailAvailability availability = MailAvailability::Available;
    MailAvailability Availability() const override { return availability; }
    void Compose(const MailMessage&, std::function<void(MailResult, const std::string&)>) override {
    }
};

// The flag tells whether the document is new; a new one has no Save button. The three indexes
// point into the button list, so they have to move with it: the extra Save shifts Cancel from 2 to
// 3, while the default stays at 1 but means a different button.
TEST(UIUtilsSheets, UnsavedChangesButtonsInPlatformOrder) {
    const AlertRequest fresh = UIUtils::newUnsavedChangesSheet(true);
    EXPECT_EQ(fresh.style, AlertRequest::Style::kActionSheet);
    EXPECT_EQ(fresh.tag, 3000);
    EXPECT_EQ(fresh.title, "This is a new document.\n  What would you like to do?");
    EXPECT_EQ(fresh.buttons, (std::vector<std::string>{"Discard Changes", "Save As", "Cancel"}));
    EXPECT_EQ(fresh.destructiveIndex, 0);
    EXPECT_EQ(fresh.cancelIndex, 2);
    EXPECT_EQ(fresh.defaultIndex, 1); // Return keeps the work: Save As

    const AlertRequest saved = UIUtils::newUnsavedChangesSheet(false);
    EXPECT_EQ(saved.title, "There are unsaved changes to this document.");
    EXPECT_EQ(saved.buttons,
              (std::vector<std::string>{"Discard Changes", "Save", "Save As", "Cancel"}));
    EXPECT_EQ(saved.destructiveIndex, 0);
    EXPECT_EQ(saved.cancelIndex, 3);
    EXPECT_EQ(saved.defaultIndex, 1); // Save
}

TEST(UIUtilsAlerts, SharedWarningsTextsAndTags) {
    struct Case {
        AlertRequest alert;
        const char* title;
        const char* message;
        int tag;
    };
    // Texts are compared byte for byte, including the doubled spaces. The bytes C2 A0 in the last
    // message are a no-break space in UTF-8, followed by an ordinary one. The tags tell the alerts
    // apart for whoever handles the answer, and 0 marks the one without its own.
    const Case cases[] = {
        {UIUtils::saveBeforeSendWarning(), "Save Document",
         "This document contains unsaved changes.  Please save the document before sending.", 0},
        {UIUtils::sendAttachmentNoMFMailComposerAvailableWarning(), "Cannot Send Email",
         "No mail program is set up.  Install one, or set one up for email links, and try again.",
         4018},
        {UIUtils::sendAttachmentNoMailAccountSetupWarning(), "No Email Setup",
         "There is no email account setup for use on this device.\xC2\xA0 Please setup the Mail "
         "application and try again.",
         4017},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.alert.title, c.title);
        EXPECT_EQ(c.alert.message, c.message);
        EXPECT_EQ(c.alert.tag, c.tag) << c.title;
        EXPECT_EQ(c.alert.buttons, std::vector<std::string>{"OK"});
        EXPECT_EQ(c.alert.style, AlertRequest::Style::kAlert);
    }
}

TEST(UIUtilsAlerts, MailComposerResults) {
    struct Case {
        MailResult result;
        std::optional<std::string> message;
    };
    // Cancelled and Sent stay silent. The error text is appended to the failure messages only, so
    // Saved must not show it even though it is passed in. The value 7 lies outside the listed
    // results and reaches the fallback message.
    const Case cases[] = {
        {MailResult::Cancelled, std::nullopt},
        {MailResult::Sent, std::nullopt},
        {MailResult::Saved, "Email saved to drafts folder"},
        {MailResult::Failed, "Failed sending email: disk full"},
        {static_cast<MailResult>(7), "Unknown error occurred when sending email: disk full"},
    };
    for (const Case& c : cases) {
        // A new recorder for each case keeps the count of alerts to this result alone.
        RecordingAlerts alerts;
        UIUtils::handleResultsFromMFMailComposer(alerts, c.result, "disk full");
        if (!c.message) {
            EXPECT_EQ(alerts.Alerts().size(), 0u) << int(c.result);
            continue;
        }
        // Must be an ASSERT: with no alert recorded, Last() gives null and the lines below would
        // dereference it.
        ASSERT_EQ(alerts.Alerts().size(), 1u) << int(c.result);
        EXPECT_EQ(alerts.Last()->title, "");
        EXPECT_EQ(alerts.Last()->message, *c.message);
        EXPECT_EQ(alerts.Last()->tag, 4019);
    }
}

TEST(UIUtilsAlerts, CanSendMailShowsWhyNot) {
    struct Case {
        MailAvailability availability;
        bool can;
        int tag; // of the alert shown, 0 for none
    };
    const Case cases[] = {{MailAvailability::Available, true, 0},
                          {MailAvailability::NoAccount, false, 4017},
                          {MailAvailability::NoComposer, false, 4018}};
    for (const Case& c : cases) {
        FakeMailer mailer;
        mailer.availability = c.availability;
        RecordingAlerts alerts;
        // One call both answers the question and shows the reason for a no, so a caller need not
        // add an alert of its own. The tags are those of the two warnings checked above.
        EXPECT_EQ(UIUtils::canSendMailUsingMFMailComposer(mailer, alerts), c.can);
        EXPECT_EQ(alerts.Last() != nullptr ? alerts.Last()->tag : 0, c.tag);
    }
}

TEST(UIUtilsAlerts, TextsGoThroughTheStringTable) {
    // The table is shared by the whole process. It is emptied again before the checks so that
    // other tests see the plain texts; the alert keeps its translation because the lookup took
    // place when it was built.
    SetLocalizedTable({{"Save Document", "Dokument sichern"}, {"OK", "Gut"}});
    const AlertRequest alert = UIUtils::saveBeforeSendWarning();
    SetLocalizedTable({});
    EXPECT_EQ(alert.title, "Dokument sichern");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"Gut"});
    // A text without an entry comes back unchanged, so the English text serves as both key and
    // fallback.
    EXPECT_EQ(Localized("Save Document"), "Save Document");
}

TEST(UIUtilsSystem, VersionTestsAndShadowOffset) {
    struct Case {
        const char* version;
        bool os3, os32, os4;
        double shadowHeight; // for a wanted (2, 3)
    };
    // The limits are 3, 3.2 and 4, each included. Below 3.2 the shadow's height changes sign, so a
    // wanted (2, 3) becomes (2, -3), while the width is left alone. An empty version counts as
    // older than all of them.
    const Case cases[] = {{"2.2.1", false, false, false, -3},
                          {"3.1", true, false, false, -3},
                          {"3.2", true, true, false, 3},
                          {"4.0", true, true, true, 3},
                          {"", false, false, false, -3}};
    for (const Case& c : cases) {
        FixedDeviceProfile device;
        device.SetSystemVersion(c.version);
        EXPECT_EQ(UIUtils::deviceIsOS3OrAbove(device), c.os3) << c.version;
        EXPECT_EQ(UIUtils::deviceIsOS32rAbove(device), c.os32) << c.version;
        EXPECT_EQ(UIUtils::deviceIsOS4OrAbove(device), c.os4) << c.version;
        EXPECT_EQ(UIUtils::shadowOffsetWithSize(device, SizeF{2, 3}), (SizeF{2, c.shadowHeight}));
    }
}

TEST(UIUtilsMetrics, WindowFrameUnderTheBar) {
    FixedDeviceProfile device; // a 320 x 460 application frame at y 20
    const NavigationBarInfo bar{false, 0, 44};
    // The bar's 44 points are added to the top and taken from the height: 20 + 44 = 64 and 460 -
    // 44 = 416.
    EXPECT_EQ(UIUtils::windowFrame(device, bar), (RectF{0, 64, 320, 416}));
    device.SetOrientation(InterfaceOrientation::LandscapeLeft);
    // In landscape the frame's sides change places before the bar is taken off: 460 wide and 320 -
    // 44 = 276 high. The top remains 64.
    EXPECT_EQ(UIUtils::windowFrame(device, bar), (RectF{0, 64, 460, 276}));
    // The device is still in landscape here, yet with the bar's flag set the application frame
    // comes back as it is, with its sides not exchanged. The width and height below likewise keep
    // their portrait values.
    EXPECT_EQ(UIUtils::windowFrame(device, NavigationBarInfo{true, 0, 44}),
              (RectF{0, 20, 320, 460}));
    EXPECT_EQ(UIUtils::screenWidth(device), 320);
    EXPECT_EQ(UIUtils::windowHeight(device), 460);
}

TEST(UIUtilsBitmaps, PremultipliedAlphaFirstLittleEndian) {
    app_test::EnsureQtApp();
    QImage image = UIUtils::newBitmapContext(3, 2);
    ASSERT_FALSE(image.isNull());
    // Four bytes a pixel with no padding: 3 x 4 = 12. The offsets used below depend on it.
    EXPECT_EQ(image.bytesPerLine(), 12);
    EXPECT_EQ(image.depth(), 32);
    for (int i = 0; i < image.sizeInBytes(); ++i)
        ASSERT_EQ(image.constBits()[i], 0) << i; // starts cleared
    // Red at half alpha, premultiplied: bytes B, G, R, A.
    image.setPixelColor(1, 0, QColor(255, 0, 0, 128));
    // Pixel (1, 0) starts 4 bytes in. Premultiplying stores red as 255 x 128 / 255 = 128, not 255.
    const uchar* px = image.constBits() + 4;
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 128);
    EXPECT_EQ(px[3], 128);
    image.setPixelColor(2, 1, QColor(10, 20, 30, 255));
    // The third pixel of the second line, so 2 x 4 = 8 bytes into it. At full alpha the colours
    // are stored unchanged, only in reverse order.
    const uchar* last = image.constScanLine(1) + 8;
    EXPECT_EQ((std::vector<int>{last[0], last[1], last[2], last[3]}),
              (std::vector<int>{30, 20, 10, 255}));
}

TEST(UIUtilsBitmaps, OpaqueSkipsTheAlphaByte) {
    app_test::EnsureQtApp();
    QImage image = UIUtils::newOpaqueBitmapContext(2, 2);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.bytesPerLine(), 8);
    EXPECT_FALSE(image.hasAlphaChannel());
    // The fourth byte still exists and reads 255, whatever alpha was set; the colours are not
    // scaled by the 40 either.
    image.setPixelColor(0, 1, QColor(10, 20, 30, 40)); // alpha is dropped
    const uchar* px = image.constScanLine(1);
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{30, 20, 10, 255}));
    // A size of zero or less gives a null image, which callers can test for with isNull.
    EXPECT_TRUE(UIUtils::newBitmapContext(0, 5).isNull());
    EXPECT_TRUE(UIUtils::newOpaqueBitmapContext(4, -1).isNull());
}

TEST(UIUtilsImages, TabletIconsAreTintedThroughTheirAlpha) {
    // Icons are pixmaps, and Qt needs its application object before one can be made.
    app_test::EnsureQtApp();
    FixedDeviceProfile phone, tablet;
    tablet.SetIdiom(InterfaceIdiom::Tablet);
    const QImage plain = UIUtils::controlIconNamed("send_unselected.png", phone).toImage();
    const QImage tinted = UIUtils::controlIconNamed("send_unselected.png", tablet).toImage();
    ASSERT_FALSE(plain.isNull());
    // Both images are read with the same coordinates below, so a difference in size has to stop
    // the test here.
    ASSERT_EQ(plain.size(), tinted.size());
    const QColor tint = OSTSharedColors::iPadDefaultBarItemButtonColor();
    int opaque = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb p = plain.pixel(x, y), t = tinted.pixel(x, y);
            ASSERT_EQ(qAlpha(p), qAlpha(t));
            // Only fully opaque pixels are compared in colour. In half-transparent ones
            // premultiplied rounding may shift the channels, and the tint's rgb() carries alpha
            // 255 anyway.
            if (qAlpha(p) != 255)
                continue;
            ++opaque;
            EXPECT_EQ(t, tint.rgb());
        }
    }
    // Without this an icon with no opaque pixels would pass, since the colour check above would
    // never run.
    EXPECT_GT(opaque, 20);
    EXPECT_TRUE(UIUtils::controlIconNamed("no-such.png", tablet).isNull());
}

TEST(UIUtilsDates, MediumDateShortTimeInTheLocale) {
    app_test::EnsureQtApp();
    // The time is given in UTC and expected back as 14:07, so the machine's own time zone must not
    // enter into it.
    const QDateTime when(QDate(2026, 1, 5), QTime(14, 7), QTimeZone::utc());
    const QString english =
        UIUtils::formatDate(when, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(english.startsWith("Jan 5, 2026 2:07")) << english.toStdString();
    // Start and end are checked apart because the space before PM differs between versions of the
    // locale data: it may be an ordinary or a narrow no-break one.
    EXPECT_TRUE(english.endsWith("PM")) << english.toStdString();
    const QString german = UIUtils::formatDate(when, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(german.startsWith("5. Jan")) << german.toStdString();
    EXPECT_TRUE(german.endsWith("14:07")) << german.toStdString();
}

TEST(UIUtilsAlerts, SlideInShake) {
    // The offsets change sides and shrink until they reach 0, so the movement ends with the alert
    // at its proper place.
    EXPECT_EQ(UIUtils::slideInOffsets(), (std::vector<double>{180, -140, 60, -30, 0}));
    EXPECT_EQ(UIUtils::kSlideInSeconds, 0.65);
}

TEST(SharedColours, KeptColoursAreOneObjectWithTheirValues) {
    struct Case {
        // A pointer to a function returning a reference, so the loop can compare the addresses
        // from two calls. Equal addresses mean that the colour is kept and not built anew each
        // time.
        const QColor& (*colour)();
        int r, g, b;
        double alpha;
    };
    const Case cases[] = {
        {&OSTSharedColors::colorPalletBackgroundViewColor, 33, 33, 33, 1},
        {&OSTSharedColors::emailRectGrayStrokeColor, 204, 204, 204, 1},
        {&OSTSharedColors::scrollViewBarColor, 128, 128, 128, 0.9},
        {&OSTSharedColors::loupeViewSlightlyDarkerGrayColor, 0, 0, 0, 0.064},
        {&OSTSharedColors::loupeViewDarkGrayCircleFillColor, 0, 0, 255, 1},
        {&OSTSharedColors::selectionGrabPointViewBlueButtonColor, 36, 105, 222, 1},
        {&OSTSharedColors::selectionGrabPointViewBlueVerticalLineColor, 66, 106, 241, 1},
        {&OSTSharedColors::selectionLoupeViewDarkGrayRectFillColor, 239, 240, 242, 1},
    };
    for (const Case& c : cases) {
        const QColor& first = c.colour();
        EXPECT_EQ(&first, &c.colour());
        EXPECT_EQ(first.red(), c.r);
        EXPECT_EQ(first.green(), c.g);
        EXPECT_EQ(first.blue(), c.b);
        // The tolerance allows for the rounding of a stored alpha such as 0.064, yet is smaller
        // than one step of an 8-bit channel, about 0.004.
        EXPECT_NEAR(first.alphaF(), c.alpha, 0.002);
    }
    // The channel is 33 / 256 = 0.1289, not 33 / 255 = 0.1294. The integer check above gives 33
    // for both; only this narrow tolerance tells them apart.
    EXPECT_NEAR(OSTSharedColors::colorPalletBackgroundViewColor().redF(), 33.0 / 256, 1e-4);
}

TEST(SharedColours, BarColourByIdiom) {
    FixedDeviceProfile phone, tablet;
    tablet.SetIdiom(InterfaceIdiom::Tablet);
    // rgb() reports full opacity whatever the colour's alpha, so these lines compare the three
    // channels only.
    EXPECT_EQ(OSTSharedColors::defaultNavigationBarColor(tablet).rgb(), qRgb(168, 172, 185));
    EXPECT_EQ(OSTSharedColors::defaultNavigationBarColor(phone).rgb(), qRgb(109, 132, 162));
    EXPECT_EQ(OSTSharedColors::iPadDefaultBarItemButtonColor().rgb(), qRgb(108, 115, 122));
}

} // namespace ui_utils_test
