// The PDF screen's main view: in full-page mode a zooming scroll view of one page, in thumbnail
// mode the list of page thumbnails. The scroll view's content is virtual (the page is painted
// at the zoom into the viewport, as the tiled views do), bounces vertically so that a pull past
// the page's top or bottom reveals a hint that turns the page, and zooms by pinch, Ctrl+wheel,
// the zoom items and animated zooms to a rectangle. Over the page float a page label and three
// buttons (previous, go to page, next) that fade out 2.5 s after they were shown, and in
// full-screen mode a button that leaves it. The arithmetic is pdf-view-layout.h's.
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/fade.h"
#include "app/slides/pdf/pdf-transitions.h"
#include "app/slides/pdf/pdf-view-layout.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPainter;
class QPushButton;
class ThumbnailView;

class PDFView;

/// The screen: told when a pull ended with a hint wholly in view.
class PDFViewDelegate {
public:
    virtual ~PDFViewDelegate() = default;
    virtual void pdfViewDidEndScrollingWithNextPageVisible(PDFView& view) = 0;
    virtual void pdfViewDidEndScrollingWithPrevPageVisible(PDFView& view) = 0;
    /// Taps on the page (viewport coordinates of the page at the current zoom).
    virtual void pdfViewPageGotSingleTap(PDFView& view, QPointF at) = 0;
    virtual void pdfViewPageGotDoubleTap(PDFView& view, QPointF at) = 0;
    /// A key or the wheel asks for the next page (`next`) or the previous one, the page having
    /// no more to show in that direction.
    virtual void pdfViewWantsPageTurn(PDFView& view, bool next) {
        (void)view;
        (void)next;
    }
};

class PDFView : public QAbstractScrollArea {
public:
    /// Paints the page into `target` (the whole page at the current zoom, in viewport
    /// coordinates); `exposed` is the part of the viewport to repaint.
    using PagePainter = std::function<void(QPainter& painter, const QRectF& target,
                                           const QRectF& exposed, double zoom)>;

    /// The pause after the last Ctrl+wheel step that ends a wheel zoom.
    static constexpr int64_t kWheelZoomEndMs = 300;
    static constexpr double kWheelZoomNotch = 1.1;
    static constexpr double kWheelNotch = 60.0;
    /// After the wheel turned a page, the pause before it may turn another (a touchpad's flick
    /// sends many small steps).
    static constexpr int64_t kWheelTurnPauseMs = 400;
    /// How far past an edge a drag may pull, as a share of the view's height, and how long the
    /// page takes to settle back.
    static constexpr double kBounceLimit = 0.5;
    static constexpr int64_t kBounceBackMs = 250;

    /// `scheduler` times the fades, zooms and the controls' hiding; it must outlive the view.
    explicit PDFView(IScheduler& scheduler, QWidget* parent = nullptr);
    ~PDFView() override;

    ThumbnailView* thumbView() const { return m_thumbView; }
    QLabel* pageLabel() const { return m_pageLabel; }
    QPushButton* gotoPrevButton() const { return m_prevButton; }
    QPushButton* gotoNextButton() const { return m_nextButton; }
    QPushButton* gotoPageButton() const { return m_pageButton; }
    QPushButton* pdfExitFullScreenButton() const { return m_exitButton; }
    PDFViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(PDFViewDelegate* delegate) { m_delegate = delegate; }

    /// The page's painter (the full-page content view).
    void setFullPageContentPainter(PagePainter painter);

    // The zoom.
    int zoomState() const { return m_zoom.zoomState(); }
    double minScale() const { return m_zoom.minScale(); }
    double maxScale() const { return m_zoom.maxScale(); }
    /// The zoom shown now (during an animation, the step's).
    double zoomScale() const { return m_shownZoom; }
    QSizeF fullPageNativeSize() const;
    void setFullPageNativeSize(const QSizeF& size);
    void bestFit();
    void fitToWidth();
    void actualSize();
    bool canZoomMore() const { return m_zoom.canZoomMore(); }
    /// Zooms, animated, so that `pageRect` (page coordinates at zoom 1) fills the view.
    void zoomToRect(const QRectF& pageRect, bool animated);
    /// The double tap's zoom: half the view around `at` (viewport coordinates).
    void zoomAroundPoint(QPointF at);
    /// A live zoom step (pinch, Ctrl+wheel) keeping `anchor` (viewport coordinates) in place.
    void zoomLive(double scale, QPointF anchor);
    /// The end of a pinch or wheel zoom.
    void didEndZooming();
    bool zoomAnimating() const { return m_zoomAnimation.Running(); }

    // Scrolling.
    QPointF contentOffset() const { return m_offset; }
    /// Within the page's range.
    void setContentOffset(QPointF offset);
    QSizeF contentSize() const;
    /// The visible area in content coordinates (origin the offset, the viewport's size).
    QRectF visibleBounds() const;
    void scrollToPageTop();
    void scrollToPageBottom();
    /// A drag by `delta` (viewport points; the finger's motion) while the button is down: may
    /// pull past the top and bottom edges by up to kBounceLimit of the height.
    void dragBy(QPointF delta);
    /// The drag ended: a hint wholly in view is reported, then the page settles back.
    void endDrag();

    // The modes and the controls.
    bool fullPageMode() const { return m_fullPageMode; }
    void setFullPageMode(bool fullPage, bool animated);
    void showFloatingControlsAnimated(bool animated);
    void hideFloatingControlsAnimated(bool animated);
    bool floatingControlsShowing() const;
    /// The floating buttons' alpha once the running fade ends.
    double floatingButtonsAlpha() const { return m_buttonsAlpha; }
    void setExitFullScreenButtonHidden(bool hidden, bool animated);
    void setToolbarHidden(bool hidden) { m_toolbarHidden = hidden; }
    bool toolbarHidden() const { return m_toolbarHidden; }
    bool gotoNextLabelOnscreen() const;
    bool gotoPrevLabelOnscreen() const;
    /// Enables the floating buttons (and so the hints) as the pages before and after allow.
    void setPageButtonsEnabled(bool previous, bool next);
    /// Sets the page label's text.
    void setPageLabelText(const QString& text);

    /// The hints' frames (content coordinates) and looks, as last laid out.
    const pdfview::HintFrames& hintFrames() const { return m_hints; }
    pdfview::HintLook nextHintLook() const { return m_nextLook; }
    pdfview::HintLook prevHintLook() const { return m_prevLook; }
    /// The page's frame in viewport coordinates at the shown zoom.
    QRectF pageFrameInViewport() const;
    /// The layout pass (also run on every scroll and zoom step).
    void layOut();

    // How changes look: drawn over the view, timed by the scheduler's clock.
    /// Takes a picture of the page as it is now and draws `kind` (a curl or the fade) over the
    /// view's new content until its time is up: call it just before changing the page.
    void beginPageTransition(pdftransition::Kind kind);
    /// The page, already shown turned by `step` degrees, turns into its new orientation from
    /// how it looked in `frameBefore` (viewport coordinates).
    void animateRotation(int step, const QRectF& frameBefore);
    /// Whether a curl, fade or flip is being drawn.
    bool transitionRunning() const { return m_transition.Running(); }
    bool rotationRunning() const { return m_rotationAnimation.Running(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class TransitionOverlay;
    void paintViewport(QPainter& painter, const QRectF& exposed);
    void paintPage(QPainter& painter, const QRectF& page, const QRectF& exposed);
    /// The viewport's drawing as it stands, without what is drawn over it.
    QImage viewportPicture();
    /// The whole view (both modes' widgets) without the transition drawn over it.
    QImage viewPicture();
    void startTransition(pdftransition::Kind kind, QImage before, QImage after, const QRectF& page);
    void endTransition();
    void paintTransition(QPainter& painter);
    double elapsedFraction(int64_t startMs, int64_t durationMs) const;
    void applyZoom(double target, bool animated, std::function<void()> done = {});
    void animateTo(double zoom, QPointF offset, bool animated);
    QPointF clampOffset(QPointF offset) const;
    void syncBars();
    void updateHintLooks();
    void settleBack();
    void press(QPointF at);
    void move(QPointF at);
    void release(QPointF at);

    IScheduler& m_scheduler;
    PDFViewDelegate* m_delegate = nullptr;
    PagePainter m_painter;
    pdfview::ZoomModel m_zoom;
    double m_shownZoom = 1;
    QPointF m_offset;
    bool m_fullPageMode = true;
    bool m_toolbarHidden = false;
    bool m_syncingBars = false;
    bool m_liveZooming = false;
    /// The page label's and the floating buttons' alphas once the fades end.
    double m_labelAlpha = 0;
    double m_buttonsAlpha = 0;
    ThumbnailView* m_thumbView = nullptr;
    QLabel* m_pageLabel = nullptr;
    QPushButton* m_prevButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPushButton* m_pageButton = nullptr;
    QPushButton* m_exitButton = nullptr;
    QString m_prevHintText;
    QString m_nextHintText;
    pdfview::HintFrames m_hints;
    pdfview::HintLook m_nextLook;
    pdfview::HintLook m_prevLook;
    controls::ScheduledAnimation m_zoomAnimation;
    controls::ScheduledAnimation m_bounceAnimation;
    controls::ScheduledAnimation m_controlsFade;
    controls::ScheduledAnimation m_exitFade;
    // The running curl, fade or flip: the pictures it is drawn from and its start.
    TransitionOverlay* m_overlay = nullptr;
    controls::ScheduledAnimation m_transition;
    pdftransition::Kind m_transitionKind = pdftransition::Kind::kFade;
    QImage m_before;
    QImage m_after;
    bool m_afterRefreshed = false;
    QRectF m_transitionPage;
    int64_t m_transitionStart = 0;
    // The running rotation: the step and the frame the page had.
    controls::ScheduledAnimation m_rotationAnimation;
    int m_rotationStep = 0;
    QRectF m_rotationFrameBefore;
    int64_t m_rotationStart = 0;
    IScheduler::TaskId m_hideControls = IScheduler::kNoTask;
    IScheduler::TaskId m_wheelZoomEnd = IScheduler::kNoTask;
    /// Wheel steps against an edge, in eighths of a degree, toward a page turn.
    int m_wheelTurn = 0;
    int64_t m_lastWheelTurnMs = -kWheelTurnPauseMs;
    /// Moves the page by `delta`, or when it has nothing more to show that way, asks the
    /// delegate for the next page (a move down or right) or the previous one.
    void scrollOrTurn(QPointF delta);
    // The pointer: a press, whether it became a drag, the tap count.
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressAt;
    QPointF m_lastAt;
    int m_tapCount = 0;
    int64_t m_lastReleaseMs = -1000000;
    QPointF m_lastReleaseAt;
};
