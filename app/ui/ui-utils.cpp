/*
 * Builds the alerts, metrics, bitmaps, dates and slide-in animation that screens share, as static
 * functions that keep no state between calls. Each alert is first made as an AlertRequest value
 * and only then passed to IAlerts by a separate show function, so its wording and tag can be had
 * without showing anything. Version tests, window metrics and the tablet form of icons all depend
 * on the IDeviceProfile passed in, not on a global. The mail check and the mail result handler
 * share the same no-account alert.
 */
#include "app/ui/ui-utils.h"

#include "app/ui/localized.h"
#include "app/ui/shared-colours.h"
#include "app/ui/ui-images.h"

#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWidget>

#include <charconv>

namespace ui_utils {

// The title is a string-table key and is looked up here, while the message is shown as given, so
// callers localize it first. An empty title skips the lookup and stays empty.
AlertRequest OkAlert(const std::string& title, const std::string& message, int tag) {
    AlertRequest alert;
    alert.title = title.empty() ? std::string() : Localized(title);
    alert.message = message;
    alert.buttons = {Localized("OK")};
    // The single button is also the cancel button, so dismissing the alert and pressing OK come to
    // the same index, 0.
    alert.cancelIndex = 0;
    alert.tag = tag;
    return alert;
}

/// The system version read as a number, as far as it reads ("3.1.3" is 3.1).
double VersionNumber(const IDeviceProfile& device) {
    const std::string text = device.SystemVersion();
    // Text that doesn't start with a number leaves this at 0, which makes every version test below
    // answer false.
    double value = 0;
    // from_chars stops at the second dot and ignores the locale, so a decimal comma in the user's
    // settings can't change the result.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace ui_utils

AlertRequest UIUtils::saveBeforeSendWarning() {
    return ui_utils::OkAlert(
        "Save Document",
        Localized("This document contains unsaved changes.  Please save the document before "
                  "sending."),
        0);
}

AlertRequest UIUtils::sendAttachmentNoMFMailComposerAvailableWarning() {
    // On a desktop the composer is a mail program (xdg-email and what it starts).
    return ui_utils::OkAlert("Cannot Send Email",
                             Localized("No mail program is set up.  Install one, or set one up "
                                       "for email links, and try again."),
                             kTagNoMailComposer);
}

AlertRequest UIUtils::sendAttachmentNoMailAccountSetupWarning() {
    // After "device." a no-break space, then a space.
    return ui_utils::OkAlert("No Email Setup",
                             Localized("There is no email account setup for use on this "
                                       "device.\u00A0 Please setup the Mail application and try "
                                       "again."),
                             kTagNoMailAccount);
}

// The error text is appended untranslated after a localized prefix, and only for failed and
// unknown results.
std::optional<AlertRequest> UIUtils::mailComposerResultAlert(MailResult result,
                                                             const std::string& error) {
    switch (result) {
    case MailResult::Cancelled:
    case MailResult::Sent:
        return std::nullopt;
    case MailResult::Saved:
        return ui_utils::OkAlert("", Localized("Email saved to drafts folder"), kTagMailResult);
    case MailResult::Failed:
        return ui_utils::OkAlert("", Localized("Failed sending email: ") + error, kTagMailResult);
    case MailResult::NoAccount:
        // This alert carries kTagNoMailAccount, not kTagMailResult, so code that tells alerts
        // apart by tag must expect both from a mail result.
        return sendAttachmentNoMailAccountSetupWarning();
    }
    // Reached only by a value outside the cases above. The switch has no default, which lets a
    // compiler warn when a new MailResult is added.
    return ui_utils::OkAlert("", Localized("Unknown error occurred when sending email: ") + error,
                             kTagMailResult);
}

// Button positions depend on the flag: index 1 is Save As for a new document but Save otherwise,
// and index 2 is Cancel or Save As. Whoever handles the choice needs to know which form was shown.
AlertRequest UIUtils::newUnsavedChangesSheet(bool isNewDocument) {
    AlertRequest sheet;
    sheet.style = AlertRequest::Style::kActionSheet;
    sheet.tag = kTagUnsavedChangesSheet;
    if (isNewDocument) {
        sheet.title = Localized("This is a new document.\n  What would you like to do?");
        sheet.buttons = {Localized("Discard Changes"), Localized("Save As"), Localized("Cancel")};
    } else {
        sheet.title = Localized("There are unsaved changes to this document.");
        sheet.buttons = {Localized("Discard Changes"), Localized("Save"), Localized("Save As"),
                         Localized("Cancel")};
    }
    sheet.destructiveIndex = 0;
    // Taken from the count, as the two forms differ in length: 2 with three buttons, 3 with four.
    sheet.cancelIndex = int(sheet.buttons.size()) - 1;
    // Return keeps the work: Save, or Save As for a document that has no file yet.
    sheet.defaultIndex = 1;
    return sheet;
}

void UIUtils::showSaveBeforeSendWarning(IAlerts& alerts) {
    alerts.Show(saveBeforeSendWarning(), nullptr);
}

void UIUtils::showSendAttachmentNoMFMailComposerAvailableWarning(IAlerts& alerts) {
    alerts.Show(sendAttachmentNoMFMailComposerAvailableWarning(), nullptr);
}

void UIUtils::showSendAttachmentNoMailAccountSetupWarning(IAlerts& alerts) {
    alerts.Show(sendAttachmentNoMailAccountSetupWarning(), nullptr);
}

void UIUtils::handleResultsFromMFMailComposer(IAlerts& alerts, MailResult result,
                                              const std::string& error) {
    if (const auto alert = mailComposerResultAlert(result, error))
        alerts.Show(*alert, nullptr);
}

bool UIUtils::canSendMailUsingMFMailComposer(const IMailer& mailer, IAlerts& alerts) {
    switch (mailer.Availability()) {
    case MailAvailability::Available:
        return true;
    case MailAvailability::NoAccount:
        showSendAttachmentNoMailAccountSetupWarning(alerts);
        return false;
    case MailAvailability::NoComposer:
        break;
    }
    // Shared by NoComposer and any value not listed, so an unknown availability counts as unable
    // to send.
    showSendAttachmentNoMFMailComposerAvailableWarning(alerts);
    return false;
}

bool UIUtils::deviceIsOS3OrAbove(const IDeviceProfile& device) {
    return ui_utils::VersionNumber(device) >= 3.0;
}

bool UIUtils::deviceIsOS32rAbove(const IDeviceProfile& device) {
    // "3.2" and "3.2.1" both read as the same double as the literal 3.2, so the comparison holds
    // at the boundary; "3.1.3" reads as 3.1 and fails.
    return ui_utils::VersionNumber(device) >= 3.2;
}

bool UIUtils::deviceIsOS4OrAbove(const IDeviceProfile& device) {
    return ui_utils::VersionNumber(device) >= 4.0;
}

SizeF UIUtils::shadowOffsetWithSize(const IDeviceProfile& device, SizeF size) {
    if (deviceIsOS32rAbove(device))
        return size;
    // On 3.1.3 a wanted offset of (2, 3) becomes (2, -3).
    return SizeF{size.width, -size.height};
}

double UIUtils::screenWidth(const IDeviceProfile& device) {
    return device.ScreenSize().width;
}

double UIUtils::screenHeight(const IDeviceProfile& device) {
    return device.ScreenSize().height;
}

double UIUtils::windowWidth(const IDeviceProfile& device) {
    return device.ApplicationFrame().width;
}

double UIUtils::windowHeight(const IDeviceProfile& device) {
    return device.ApplicationFrame().height;
}

// With a 320 x 460 frame at y 20, a 44-high bar in portrait gives y 64 and 320 x 416; a 32-high
// bar in landscape gives y 52 and 460 x 288. A hidden bar leaves the frame as it is, unturned.
RectF UIUtils::windowFrame(const IDeviceProfile& device, const NavigationBarInfo& bar) {
    const RectF frame = device.ApplicationFrame();
    if (bar.hidden)
        return frame;
    RectF result;
    result.x = bar.x;
    result.y = frame.y + bar.height;
    if (IsPortrait(device.Orientation())) {
        result.width = frame.width;
        result.height = frame.height - bar.height;
    } else {
        // The application frame is given in portrait terms: turned, its sides swap.
        result.width = frame.height;
        result.height = frame.width - bar.height;
    }
    return result;
}

QImage UIUtils::newBitmapContext(int width, int height) {
    if (width <= 0 || height <= 0)
        return QImage();
    // On a little-endian machine the native 0xAARRGGBB word is stored B, G, R, A.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // QImage doesn't clear its memory, so the fill is needed; the image is null if the allocation
    // failed.
    if (!image.isNull())
        image.fill(0);
    return image;
}

QImage UIUtils::newOpaqueBitmapContext(int width, int height) {
    if (width <= 0 || height <= 0)
        return QImage();
    QImage image(width, height, QImage::Format_RGB32);
    // Opaque black: RGB32 expects the unused top byte to be 0xFF.
    if (!image.isNull())
        image.fill(0xFF000000u);
    return image;
}

QPixmap UIUtils::controlIconNamed(const std::string& name, const IDeviceProfile& device) {
    const QImage image = UiImage(name);
    if (!device.IsTablet() || image.isNull())
        return QPixmap::fromImage(image);
    // The tablet's bar icons are one colour: the image serves as a mask only.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    // The same size and also 32 bits a pixel, so both images can be walked row by row as QRgb.
    QImage tinted = newBitmapContext(source.width(), source.height());
    if (tinted.isNull())
        return QPixmap();
    const QColor colour = OSTSharedColors::iPadDefaultBarItemButtonColor();
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            // Only alpha is read, so an icon without transparency turns into a solid rectangle.
            const int a = qAlpha(in[x]);
            // Colours are scaled by alpha because the target is premultiplied: a channel of 200 at
            // alpha 128 is stored as 100. Rounding down keeps each channel no larger than alpha,
            // as that format requires.
            out[x] =
                qRgba(colour.red() * a / 255, colour.green() * a / 255, colour.blue() * a / 255, a);
        }
    }
    return QPixmap::fromImage(tinted);
}

QString UIUtils::formatDate(const QDateTime& when, const QLocale& locale) {
    // Qt has long and short date formats; the medium one is the long one with the weekday
    // dropped and the month name abbreviated ("Jan 5, 2026", "5. Jan. 2026").
    QString date = locale.dateFormat(QLocale::LongFormat);
    // Longest forms first, so the separator goes with the weekday: "dddd, MMMM d, yyyy" becomes
    // "MMMM d, yyyy". Removing the bare "dddd" first would leave a stray comma.
    for (const char* weekday : {"dddd, ", "dddd ", ", dddd", "dddd"})
        date.remove(QString::fromLatin1(weekday));
    date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const QString time = locale.timeFormat(QLocale::ShortFormat);
    return locale.toString(when, date.trimmed() + QLatin1Char(' ') + time);
}

QVariantAnimation* UIUtils::showAlertSlidingIn(QWidget* alert) {
    return showAlertSlidingIn(alert, slideInOffsets(), kSlideInSeconds,
                              QStringLiteral("UIAlertViewSlideIn"));
}

// The alert must be at its resting place when this is called, since its position then is what the
// offsets are measured from.
QVariantAnimation* UIUtils::showAlertSlidingIn(QWidget* alert, const std::vector<double>& offsets,
                                               double seconds, const QString& name) {
    auto* animation = new QVariantAnimation(alert);
    animation->setObjectName(name);
    animation->setDuration(int(seconds * 1000));
    // The divisor that spreads the offsets over 0 to 1: five of them land at 0, 0.25, 0.5, 0.75
    // and 1. It is at least 1, so a single offset doesn't divide by zero.
    const size_t last = offsets.size() > 1 ? offsets.size() - 1 : 1;
    for (size_t i = 0; i < offsets.size(); ++i)
        animation->setKeyValueAt(double(i) / double(last), offsets[i]);
    const QPoint home = alert->pos();
    // With the alert as context, the connection ends when the alert is destroyed, so the captured
    // pointer isn't used after that.
    QObject::connect(animation, &QVariantAnimation::valueChanged, alert,
                     [alert, home](const QVariant& value) {
                         alert->move(home + QPoint(int(value.toDouble()), 0));
                     });
    // Moved to the first offset before showing, otherwise the alert could flash at its resting
    // place.
    alert->move(home + QPoint(offsets.empty() ? 0 : int(offsets.front()), 0));
    alert->show();
    // Kept after it finishes, so the returned pointer stays valid until the alert, its parent, is
    // deleted.
    animation->start(QAbstractAnimation::KeepWhenStopped);
    return animation;
}

void UIUtils::styleListScrollBar(QScrollBar* bar) {
    if (bar == nullptr)
        return;
    // Replaces any style sheet set on the bar itself. The rules cover vertical bars only; the
    // minimum height keeps the thumb large enough to grab in very long lists.
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: palette(base); border: none; width: 10px; margin: 2px "
        "1px; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 115); border-radius: 4px;"
        " min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none;"
        " background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}
