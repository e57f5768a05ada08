/*
 * Shows a dimmed, cancellable progress layer and drives it through the stages of a desktop sync.
 * Sync events reach DesktopSyncOverlay, which makes or reuses one SyncProgressView, starts it,
 * sets its message and keeps at most one time-out pending. The Cancel button runs back through the
 * view's stored action into cancelSync, which resets the server and ends in syncStopped, as the
 * time-out does. Starting the view clears its message, so a message has to be set after the start.
 */
#include "app/controls/sync-progress-view.h"

#include "app/controls/activity-indicator.h"
#include "app/ui/localized.h"
#include "app/ui/rounded-corner-button.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

#include <cmath>
#include <mutex>

namespace controls {

namespace sync_progress_view {

// The toolkit's label font size.
constexpr int kLabelFontSize = 17;

QLabel* MakeLabel(const QRect& frame, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setGeometry(frame);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QFont font = label->font();
    font.setPixelSize(kLabelFontSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

} // namespace sync_progress_view

// Everything hangs off the centred button. For bounds of 320x480, a 20x20 spinner and a 100x40
// button, the button lands at (110, 220), the spinner at (150, 185) and the message at y = 275.
// The title may then use 185 pixels and the message 205; shorter text shrinks its box, taller text
// is limited to it. The max calls keep heights from going negative in small bounds.
SyncProgressLayout SyncProgressLayout::Compute(QSize bounds, QSize spinner, QSize button,
                                               int titleText, int messageText) {
    SyncProgressLayout l;
    const int bx = int(std::floor(bounds.width() / 2.0 - button.width() / 2.0));
    const int by = int(std::floor(bounds.height() / 2.0 - button.height() / 2.0));
    l.cancelButton = QRect(QPoint(bx, by), button);
    const int sx = int(std::floor(bx + button.width() / 2.0 - spinner.width() / 2.0));
    const int sy = by - spinner.height() - SyncProgressView::kGap;
    l.spinner = QRect(QPoint(sx, sy), spinner);
    l.title = QRect(0, 0, bounds.width(), std::max(0, sy));
    if (titleText < l.title.height())
        l.title.setHeight(titleText);
    const int messageTop = by + button.height() + SyncProgressView::kGap;
    l.message = QRect(0, messageTop, bounds.width(), std::max(0, bounds.height() - messageTop));
    if (messageText < l.message.height())
        l.message.setHeight(messageText);
    return l;
}

SyncProgressView::SyncProgressView(const QRect& frame, IScheduler& scheduler, IScreenAwake& awake,
                                   QWidget* parent)
    : QWidget(parent), m_awake(awake), m_fade(scheduler) {
    setGeometry(frame);
    setAlpha(0);
    m_spinner = new ActivityIndicator(ActivityIndicator::Style::White, scheduler, this);
    // The full-frame rectangles given to the labels and the button are placeholders until
    // layoutSubviews places them.
    m_label = sync_progress_view::MakeLabel(QRect(QPoint(), frame.size()), this);
    m_titleLabel = sync_progress_view::MakeLabel(QRect(QPoint(), frame.size()), this);
    m_cancelButton = new RecessedRoundedButton(QRect(QPoint(), frame.size()), this);
    m_cancelButton->setNormalStartColor(
        RecessedRoundedButton::styleColors(RecessedRoundedButton::Style::Delete, false)[0]);
    m_cancelButton->setNormalEndColor(
        RecessedRoundedButton::styleColors(RecessedRoundedButton::Style::Delete, false)[1]);
    m_cancelButton->setTitleForState(QString::fromStdString(Localized("Cancel")), 0);
    m_cancelButton->setTitleColorForState(Qt::white, 0);
    QObject::connect(m_cancelButton, &QAbstractButton::clicked, this, [this] { buttonPress(); });
}

SyncProgressView::~SyncProgressView() {
    // A view that goes while shown must not keep the screen on.
    if (spinnerTurning())
        m_awake.SetKeepAwake(false);
}

void SyncProgressView::setAlpha(double alpha) {
    m_alpha = alpha;
    SetWidgetAlpha(this, alpha);
    // Fully faded, the overlay lets the interface under it have its clicks again.
    setAttribute(Qt::WA_TransparentForMouseEvents, alpha <= 0);
}

void SyncProgressView::setTitleText(const QString& text) {
    m_titleLabel->setText(text);
    SetNeedsLayout(this);
}

QString SyncProgressView::getTitleText() const {
    return m_titleLabel->text();
}

void SyncProgressView::setDisplayText(const QString& text) {
    m_label->setText(text);
    SetNeedsLayout(this);
    update();
}

QString SyncProgressView::getDisplayText() const {
    return m_label->text();
}

bool SyncProgressView::spinnerTurning() const {
    return m_spinner->isAnimating();
}

void SyncProgressView::startSpinner() {
    m_awake.SetKeepAwake(true);
    // Fading from the current opacity lets a restart during a fade-out carry on from, say, 0.4
    // without a jump to zero.
    const double from = m_alpha;
    m_fade.Start({from, 1.0}, kFadeMs, 0, [this](double a) { setAlpha(a); });
    setDisplayText(QString());
    m_spinner->startAnimating();
    SetNeedsLayout(this);
    m_cancelButton->setEnabled(true);
}

void SyncProgressView::stopSpinner(bool animated) {
    m_awake.SetKeepAwake(false);
    m_spinner->stopAnimating();
    if (animated) {
        const double from = m_alpha;
        m_fade.Start({from, 0.0}, kFadeMs, 0, [this](double a) { setAlpha(a); });
    } else {
        // The fade is stopped before the opacity is set, or a running one could write its own
        // value over the zero.
        m_fade.Stop();
        setAlpha(0);
    }
}

void SyncProgressView::setFrame(const QRect& frame) {
    setGeometry(frame);
    SetNeedsLayout(this);
}

void SyncProgressView::buttonPress() {
    if (!m_cancelButton->isEnabled())
        return;
    if (m_cancelTarget != nullptr && m_cancelAction) {
        // The action may stop (or even restart) the overlay: take a copy first.
        const std::function<void()> action = m_cancelAction;
        // Disabled before the action runs, not after: an action that restarts the overlay enables
        // the button again through startSpinner, and disabling it afterwards would leave that new
        // run without a Cancel.
        m_cancelButton->setEnabled(false);
        action();
        return;
    }
    m_cancelButton->setEnabled(false);
}

int SyncProgressView::TextHeight(const QLabel* label) const {
    if (label->text().isEmpty())
        return 0;
    const QFontMetrics metrics(label->font());
    // The rectangle is about a million pixels tall, so only the width limits the text. The width
    // is at least 1 because an overlay that has no size yet would give the wrapping nothing to
    // work with.
    return metrics
        .boundingRect(QRect(0, 0, std::max(1, width()), 1 << 20),
                      Qt::TextWordWrap | Qt::AlignHCenter, label->text())
        .height();
}

void SyncProgressView::layoutSubviews() {
    // The mutex is recursive, so a layout entered again on the same thread does not block itself.
    std::lock_guard<QRecursiveMutex> hold(m_layoutLock);
    // Both parts take their fitting size first, because Compute places everything from those
    // sizes.
    m_spinner->sizeToFit();
    m_cancelButton->sizeToFit();
    const SyncProgressLayout l =
        SyncProgressLayout::Compute(size(), m_spinner->size(), m_cancelButton->size(),
                                    TextHeight(m_titleLabel), TextHeight(m_label));
    m_cancelButton->setGeometry(l.cancelButton);
    m_spinner->setGeometry(l.spinner);
    m_titleLabel->setGeometry(l.title);
    m_label->setGeometry(l.message);
}

bool SyncProgressView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutSubviews();
        return true;
    }
    return QWidget::event(event);
}

void SyncProgressView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The wrapped text heights depend on the width, so a new size needs a full layout and not just
    // a move.
    SetNeedsLayout(this);
}

void SyncProgressView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.7f));
}

// --- The desktop sync's overlay ----------------------------------------------------------------

DesktopSyncOverlay::DesktopSyncOverlay(QWidget* root, IScheduler& scheduler, IAlerts& alerts,
                                       IScreenAwake& awake)
    : m_root(root), m_scheduler(scheduler), m_alerts(alerts), m_awake(awake) {}

DesktopSyncOverlay::~DesktopSyncOverlay() {
    // The pending task captures this object, so it must be cancelled before the object goes.
    CancelTimer();
    // The QPointer is null if the root has already deleted the view, which makes this delete
    // harmless in that case.
    delete m_view.data();
}

void DesktopSyncOverlay::initSyncProgressView() {
    // True on first use, and again if the view was destroyed along with its parent; a new view
    // needs its cancel hook set again.
    if (m_view == nullptr) {
        m_view = new SyncProgressView(QRect(), m_scheduler, m_awake, m_root);
        m_view->setCancelTarget(this);
        m_view->setCancelAction([this] { cancelSync(); });
    }
    m_view->setParent(m_root);
    m_view->setFrame(m_root != nullptr ? m_root->rect() : QRect());
    // A child added to a visible parent stays hidden until shown, and raise puts it above siblings
    // added since the last sync.
    m_view->show();
    m_view->raise();
    m_view->startSpinner();
}

void DesktopSyncOverlay::ShowMessage(const std::string& english) {
    if (m_view != nullptr)
        m_view->setDisplayText(QString::fromStdString(Localized(english)));
}

void DesktopSyncOverlay::CancelTimer() {
    if (m_timer != IScheduler::kNoTask) {
        m_scheduler.Cancel(m_timer);
        m_timer = IScheduler::kNoTask;
    }
}

void DesktopSyncOverlay::syncFromDeviceStarted() {
    initSyncProgressView();
    // An earlier wait is dropped first, so a repeated request restarts the ten seconds and leaves
    // no second time-out behind.
    CancelTimer();
    m_timer = m_scheduler.After(kSyncFromDeviceTimeoutMs, [this] {
        // The task has already fired, so its id is forgotten before syncStopped calls CancelTimer,
        // which would otherwise cancel a finished task.
        m_timer = IScheduler::kNoTask;
        syncFromDeviceTimedOut();
    });
    ShowMessage("Searching for Desktop...");
}

void DesktopSyncOverlay::syncStarted() {
    initSyncProgressView();
    CancelTimer();
    ShowMessage("Syncing...");
}

// The common end of a stop, an interruption, a time-out and a Cancel. It copes with a view that
// was never made and with being called twice, since CancelTimer does nothing without a pending
// task.
void DesktopSyncOverlay::syncStopped() {
    if (m_view != nullptr) {
        m_view->stopSpinner(true);
        m_view->hide(); // kept for the next sync
    }
    CancelTimer();
    if (m_server != nullptr)
        m_server->InvalidateIncomingDataTimer();
}

std::string DesktopSyncOverlay::TimedOutMessage() {
    return Localized("Synchronization timed out. Please ensure that Ostrane is open on your "
                     "desktop and that the desktop is connected to the same WiFi network as "
                     "your iPhone.");
}

std::string DesktopSyncOverlay::CannotSyncMessage(bool desktopIsNewer) {
    return desktopIsNewer
               ? Localized("Unable to sync with a newer version of the desktop software.  Please "
                           "check for an updated version of Ostrane for iPhone.")
               : Localized("Unable to sync with an older version of the desktop software.  Please "
                           "use \"Check for Updates\" in Ostrane Desktop to get the latest "
                           "version.");
}

void DesktopSyncOverlay::syncFromDeviceTimedOut() {
    if (m_server != nullptr)
        m_server->ReinitServer(std::string());
    // The overlay is taken down before the alert goes up, so it does not stay in front of the
    // interface behind the message.
    syncStopped();
    AlertRequest request;
    request.message = TimedOutMessage();
    request.buttons = {Localized("OK")};
    request.cancelIndex = 0;
    m_alerts.Show(request, {});
}

void DesktopSyncOverlay::cancelSync() {
    if (m_server != nullptr)
        m_server->CancelSync();
    if (m_server != nullptr)
        m_server->ReinitServer(std::string());
    syncStopped();
}

// This only raises the alert; the overlay and the time-out are left as they are until syncStopped
// runs.
void DesktopSyncOverlay::cannotSync(bool desktopIsNewer) {
    AlertRequest request;
    request.message = CannotSyncMessage(desktopIsNewer);
    request.buttons = {Localized("OK")};
    request.cancelIndex = 0;
    m_alerts.Show(request, {});
}

} // namespace controls
