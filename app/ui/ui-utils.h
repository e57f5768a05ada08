// What every screen shares of the interface: the alerts and action sheets all document screens
// show in the same words, the system-version tests, window metrics, bitmap contexts, the tablet
// form of toolbar icons, the date format of file lists, and the slide-in of an alert.
#pragma once

#include "appbase/alerts.h"
#include "app/ui/device-profile.h"
#include "app/ui/mailer.h"
#include "app/ui/navigator.h"

#include <string>
#include <vector>

class QDateTime;
class QImage;
class QLocale;
class QPixmap;
class QScrollBar;
class QString;
class QVariantAnimation;
class QWidget;

/// Tags of the shared alerts and sheets.
enum UIUtilsTag {
    kTagNoMailAccount = 4017,
    kTagNoMailComposer = 4018,
    kTagMailResult = 4019,
    kTagUnsavedChangesSheet = 3000,
};

class UIUtils {
public:
    UIUtils() = delete;

    // --- Alerts and sheets (texts looked up in the string table) ---
    static AlertRequest saveBeforeSendWarning();
    static AlertRequest sendAttachmentNoMFMailComposerAvailableWarning();
    static AlertRequest sendAttachmentNoMailAccountSetupWarning();
    /// The alert reporting a mail composer's result; none for cancelled and sent.
    static std::optional<AlertRequest> mailComposerResultAlert(MailResult result,
                                                               const std::string& error);
    /// The unsaved-changes sheet: destructive button first, cancel last.
    static AlertRequest newUnsavedChangesSheet(bool isNewDocument);

    static void showSaveBeforeSendWarning(IAlerts& alerts);
    static void showSendAttachmentNoMFMailComposerAvailableWarning(IAlerts& alerts);
    static void showSendAttachmentNoMailAccountSetupWarning(IAlerts& alerts);
    static void handleResultsFromMFMailComposer(IAlerts& alerts, MailResult result,
                                                const std::string& error);
    /// True when mail can be sent; otherwise shows why not and answers false.
    static bool canSendMailUsingMFMailComposer(const IMailer& mailer, IAlerts& alerts);

    // --- System ---
    static bool deviceIsOS3OrAbove(const IDeviceProfile& device);
    static bool deviceIsOS32rAbove(const IDeviceProfile& device);
    static bool deviceIsOS4OrAbove(const IDeviceProfile& device);
    /// Popovers and the clipboard always exist here.
    static bool tabletClassesAvailable() { return true; }
    static bool doesCutCopyPasteAPIExist() { return true; }

    // --- Metrics ---
    /// The offset to draw a shadow with for a wanted offset: before system 3.2 the height is
    /// turned over.
    static SizeF shadowOffsetWithSize(const IDeviceProfile& device, SizeF size);
    static double screenWidth(const IDeviceProfile& device);
    static double screenHeight(const IDeviceProfile& device);
    static double windowWidth(const IDeviceProfile& device);
    static double windowHeight(const IDeviceProfile& device);
    /// The rectangle a screen's content gets under the navigation bar.
    static RectF windowFrame(const IDeviceProfile& device, const NavigationBarInfo& bar);

    // --- Bitmaps and images ---
    /// A cleared bitmap of `width` x `height` pixels, 4 bytes a pixel, rows of width x 4 bytes:
    /// little-endian 32-bit words with premultiplied alpha first (bytes B, G, R, A), or for the
    /// opaque form with the alpha byte skipped (B, G, R, then 0xFF). Null for an empty or
    /// impossible size.
    static QImage newBitmapContext(int width, int height);
    static QImage newOpaqueBitmapContext(int width, int height);
    /// A resource image; on a tablet redrawn in the bar-item colour through its alpha.
    static QPixmap controlIconNamed(const std::string& name, const IDeviceProfile& device);

    // --- Dates ---
    /// Medium date and short time in the locale, as the file lists show dates.
    static QString formatDate(const QDateTime& when, const QLocale& locale);

    // --- Alert slide-in ---
    /// Horizontal offsets, in points, of the shake an alert slides in with, evenly spaced in
    /// time over `kSlideInSeconds`.
    static std::vector<double> slideInOffsets() { return {180, -140, 60, -30, 0}; }
    static constexpr double kSlideInSeconds = 0.65;
    /// Starts the slide-in of a shown alert window (named "UIAlertViewSlideIn"); the animation
    /// belongs to the window.
    /// The scrollbar of a list: a dark rounded thumb on the rows' background, no arrows.
    /// The platform style's light thumb in a darker groove reads the wrong way round: a list at
    /// its top seemed to have its thumb at the bottom.
    static void styleListScrollBar(QScrollBar* bar);
    static QVariantAnimation* showAlertSlidingIn(QWidget* alert);
    /// The same slide with other offsets (points, evenly spaced in time over `seconds`, the
    /// last where the alert rests) under the animation name `name`.
    static QVariantAnimation* showAlertSlidingIn(QWidget* alert, const std::vector<double>& offsets,
                                                 double seconds, const QString& name);
};
