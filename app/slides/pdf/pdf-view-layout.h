// The full-page view's arithmetic, free of the toolkit: the zoom limits and zoom states of one
// page in one view size, where the page sits when it is smaller than the view, where the
// floating buttons and the two pull hints go, and how the hints look. PDFView (pdf-view.h)
// applies these to its widgets; tests check them as tables.
#pragma once

#include "app/controls/control-geometry.h"
#include "app/ui/device-profile.h"

#include <array>
#include <cstdint>

namespace pdfview {

using controls::PointF;

/// The zoom states: best fit, fit to width, any other zoom.
enum ZoomState : int { kZoomBestFit = 0, kZoomFitWidth = 1, kZoomOther = 2 };

inline constexpr double kMaxScale = 8.0;
/// The floating controls fade out this long after they were last shown.
inline constexpr int64_t kFloatingControlsHideMs = 2500;
inline constexpr int64_t kFloatingFadeInMs = 200;
inline constexpr int64_t kFloatingFadeOutMs = 300;
inline constexpr int64_t kModeSwitchMs = 400;
/// Length of the animated zooms (best fit, fit to width, actual size, double tap).
inline constexpr int64_t kZoomAnimationMs = 300;
/// The pull hints: label height, distance from the page, side margin.
inline constexpr double kHintLabelHeight = 44;
inline constexpr double kHintGap = 25;
inline constexpr double kHintMargin = 10;

/// Two scales closer than this count as equal (an animated zoom ends on rounded values).
bool SameScale(double a, double b);

/// The zoom of one page in one view. All sizes in points; the page's size is at zoom 1 and
/// already turned by its rotation.
class ZoomModel {
public:
    SizeF viewSize() const { return m_view; }
    SizeF nativeSize() const { return m_native; }
    double minScale() const { return m_min; }
    /// 8, or the best fit where that is larger.
    double maxScale() const { return m_max; }
    int zoomState() const { return m_state; }
    /// The zoom the view shows, or is animating to.
    double zoomScale() const { return m_zoom; }

    /// A page of another size: the limits are computed again and the zoom state applied (best
    /// fit and fit to width for the new page, another zoom kept within the new limits). False
    /// and nothing changed when the size is the one stored.
    bool setFullPageNativeSize(SizeF size);
    /// The view changed size: the limits and the zoom follow, as for a new page.
    void setViewSize(SizeF size);

    /// The zoom items; each returns the zoom to animate to.
    double bestFit();
    double fitToWidth();
    double actualSize();
    /// A pinch (or an animated zoom) ended at `scale`: the state follows from it.
    void didEndZooming(double scale);
    /// The zoom moved live to `scale` (clamped to the limits); the state is kept until the
    /// gesture ends.
    void setZoomScale(double scale);
    bool canZoomMore() const { return !SameScale(m_zoom, m_max); }
    /// The fit-to-width scale of the current page in the current view.
    double fitWidthScale() const;

private:
    void Recompute();

    SizeF m_view;
    SizeF m_native;
    double m_min = 1;
    double m_max = 1;
    double m_zoom = 1;
    int m_state = kZoomBestFit;
    /// Actual size was chosen and no zoom since: kept at 1 through resizes and new pages.
    bool m_actual = false;
};

/// Where the page's top-left corner lands in the view for the content offset `offset`: a page
/// narrower (shorter) than the view is centred across (down) it and does not scroll that way;
/// a larger one starts at the content origin and moves with the offset.
PointF PageOrigin(SizeF view, SizeF scaledPage, PointF offset);

/// The largest content offset (zero where the page fits the view).
PointF MaxOffset(SizeF view, SizeF scaledPage);

/// The three floating buttons (previous, go to page, next), each of its own size, along the
/// bottom edge of `visiblePage` (the part of the page on screen, in view coordinates).
std::array<RectF, 3> FloatingButtonFrames(RectF visiblePage, SizeF prev, SizeF gotoPage,
                                          SizeF next);

/// The floating page label: its fitted text size, placed at the view's top right.
RectF PageLabelFrame(SizeF view, SizeF fittedText);

/// The two pull hints in content coordinates (the visible area `visible` with the content
/// offset as origin, the content height at the current zoom).
struct HintFrames {
    RectF prevLabel, prevArrow, nextLabel, nextArrow;
};
HintFrames LayOutHints(RectF visible, double contentHeight, SizeF arrow, double prevLabelWidth,
                       double nextLabelWidth);

/// How one hint looks: hidden when there is no such page; fully shown (black text, opaque
/// arrow) once the label is wholly inside the visible area.
struct HintLook {
    double labelAlpha = 0;
    double arrowAlpha = 0;
    bool textBlack = false;
};
HintLook HintAppearance(bool pageExists, RectF label, RectF visible);

/// Whether `inner` lies entirely inside `outer`.
bool RectContainsRect(RectF outer, RectF inner);

/// The rectangle a double tap at `tap` (content coordinates at the current zoom) zooms to, in
/// the page's own coordinates: half the view's size around the tap, so each tap doubles.
RectF DoubleTapZoomRect(PointF tap, SizeF view, double zoom);

/// The zoom and content offset that show `rect` (page coordinates at zoom 1) as large as
/// the limits allow, centred.
struct ZoomTarget {
    double zoom = 1;
    PointF offset;
};
ZoomTarget ZoomToRect(RectF rect, SizeF view, SizeF nativePage, double minZoom, double maxZoom);

} // namespace pdfview
