#include "app/slides/pdf/pdf-view-layout.h"

#include "app/slides/pdf/pdf-geometry.h"

#include <algorithm>
#include <cmath>

namespace pdfview {

bool SameScale(double a, double b) {
    return std::fabs(a - b) <= 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

namespace {

bool UsableSize(SizeF s) {
    return std::isfinite(s.width) && std::isfinite(s.height) && s.width > 0 && s.height > 0;
}

} // namespace

double ZoomModel::fitWidthScale() const {
    if (!UsableSize(m_native) || !UsableSize(m_view))
        return m_min;
    return m_view.width / m_native.width;
}

void ZoomModel::Recompute() {
    if (!UsableSize(m_native) || !UsableSize(m_view)) {
        // Nothing to fit yet (no page, or a view not laid out): zoom 1, no room to move.
        m_min = 1;
        m_max = UsableSize(m_native) ? kMaxScale : 1;
        m_zoom = 1;
        return;
    }
    m_min = std::min(m_view.width / m_native.width, m_view.height / m_native.height);
    // A page so small that even 8 times does not fill the view may still be seen at its best
    // fit: the limits never cross.
    m_max = std::max(kMaxScale, m_min);
    switch (m_state) {
    case kZoomBestFit:
        m_zoom = m_min;
        break;
    case kZoomFitWidth:
        m_zoom = std::clamp(fitWidthScale(), std::min(m_min, m_max), m_max);
        break;
    default:
        // Actual size stays the page's own size, below the best fit too (a window larger than
        // the page); another zoom stays within the limits.
        m_zoom =
            m_actual ? std::min(1.0, m_max) : std::clamp(m_zoom, std::min(m_min, m_max), m_max);
        break;
    }
}

bool ZoomModel::setFullPageNativeSize(SizeF size) {
    if (size == m_native)
        return false;
    m_native = size;
    Recompute();
    return true;
}

void ZoomModel::setViewSize(SizeF size) {
    if (size == m_view)
        return;
    m_view = size;
    Recompute();
}

double ZoomModel::bestFit() {
    m_actual = false;
    m_state = kZoomBestFit;
    m_zoom = m_min;
    return m_zoom;
}

double ZoomModel::fitToWidth() {
    m_actual = false;
    m_state = kZoomFitWidth;
    // The scroll view keeps a zoom within its limits: a page whose width fits only below the
    // best fit (or above 8) zooms to the limit.
    m_zoom = std::clamp(fitWidthScale(), std::min(m_min, m_max), m_max);
    return m_zoom;
}

double ZoomModel::actualSize() {
    // One point of the page to one of the screen, whatever the best fit: on a screen larger than
    // the page that is below it, and the page shows smaller, centred.
    m_state = kZoomOther;
    m_actual = true;
    m_zoom = std::min(1.0, m_max);
    return m_zoom;
}

void ZoomModel::setZoomScale(double scale) {
    if (!std::isfinite(scale))
        return;
    m_actual = false;
    m_zoom = std::clamp(scale, std::min(m_min, m_max), m_max);
}

void ZoomModel::didEndZooming(double scale) {
    // The end of the animation to actual size keeps it.
    if (m_actual && SameScale(scale, m_zoom))
        return;
    setZoomScale(scale);
    if (SameScale(m_zoom, m_min))
        m_state = kZoomBestFit;
    else if (SameScale(m_zoom, fitWidthScale()))
        m_state = kZoomFitWidth;
    else
        m_state = kZoomOther;
}

PointF PageOrigin(SizeF view, SizeF scaledPage, PointF offset) {
    PointF origin;
    origin.x = scaledPage.width <= view.width ? (view.width - scaledPage.width) / 2 : -offset.x;
    origin.y = scaledPage.height <= view.height ? (view.height - scaledPage.height) / 2 : -offset.y;
    return origin;
}

PointF MaxOffset(SizeF view, SizeF scaledPage) {
    return {std::max(0.0, scaledPage.width - view.width),
            std::max(0.0, scaledPage.height - view.height)};
}

std::array<RectF, 3> FloatingButtonFrames(RectF visiblePage, SizeF prev, SizeF gotoPage,
                                          SizeF next) {
    const pdf::FloatingButtonFrames f =
        pdf::FloatingButtonLayout(visiblePage, prev, gotoPage, next);
    return {f.previous, f.gotoPage, f.next};
}

RectF PageLabelFrame(SizeF view, SizeF fittedText) {
    return pdf::PageLabelFrame({0, 0, view.width, view.height}, fittedText).frame;
}

HintFrames LayOutHints(RectF visible, double contentHeight, SizeF arrow, double prevLabelWidth,
                       double nextLabelWidth) {
    // A view narrower than its margins gives the labels no width rather than a negative one.
    const pdf::PullHintFrames next =
        pdf::NextPullHint(visible, arrow, std::max(0.0, nextLabelWidth), contentHeight);
    const pdf::PullHintFrames prev =
        pdf::PreviousPullHint(visible, arrow, std::max(0.0, prevLabelWidth));
    HintFrames frames{prev.label, prev.arrow, next.label, next.arrow};
    frames.nextLabel.width = std::max(0.0, frames.nextLabel.width);
    frames.prevLabel.width = std::max(0.0, frames.prevLabel.width);
    return frames;
}

bool RectContainsRect(RectF outer, RectF inner) {
    return pdf::PullHintOnScreen(outer, inner);
}

HintLook HintAppearance(bool pageExists, RectF label, RectF visible) {
    HintLook look;
    if (!pageExists)
        return look;
    look.labelAlpha = 1;
    if (RectContainsRect(visible, label)) {
        look.arrowAlpha = 1;
        look.textBlack = true;
    } else {
        look.arrowAlpha = 0.5;
    }
    return look;
}

RectF DoubleTapZoomRect(PointF tap, SizeF view, double zoom) {
    const RectF inView{tap.x - view.width / 4, tap.y - view.height / 4, view.width / 2,
                       view.height / 2};
    if (!(zoom > 0))
        return inView;
    return {inView.x / zoom, inView.y / zoom, inView.width / zoom, inView.height / zoom};
}

ZoomTarget ZoomToRect(RectF rect, SizeF view, SizeF nativePage, double minZoom, double maxZoom) {
    ZoomTarget target;
    if (!(rect.width > 0) || !(rect.height > 0) || !UsableSize(view)) {
        target.zoom = minZoom;
        return target;
    }
    double zoom = std::min(view.width / rect.width, view.height / rect.height);
    zoom = std::clamp(zoom, std::min(minZoom, maxZoom), maxZoom);
    target.zoom = zoom;
    const SizeF scaled{nativePage.width * zoom, nativePage.height * zoom};
    const PointF limit = MaxOffset(view, scaled);
    const double cx = (rect.x + rect.width / 2) * zoom;
    const double cy = (rect.y + rect.height / 2) * zoom;
    target.offset = {std::clamp(cx - view.width / 2, 0.0, limit.x),
                     std::clamp(cy - view.height / 2, 0.0, limit.y)};
    return target;
}

} // namespace pdfview
