/*
 * Shows a drawn page in a scroll view and drives it with made-up touches. FlingDownAndHold flicks
 * the page and freezes the animation part of the way; Settle finishes that flick unheard and
 * returns the page to its start, ready for real drags. Both steer the view through the delegate's
 * two flags as well as by direct calls, and the delegate reports finished movements to the log.
 */
#include "scroll-gallery.h"

#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

namespace app_test {

namespace scroll_gallery {

constexpr int kPageHeight = 2000;

/// A page of grey text lines under a coloured heading every 200 points; no text, so that
/// every platform draws it alike.
class Page : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const QColor headings[] = {QColor(70, 110, 160), QColor(90, 140, 90), QColor(150, 90, 90)};
        for (int top = 0; top < height(); top += 200) {
            painter.fillRect(QRect(16, top + 16, width() / 2, 14), headings[(top / 200) % 3]);
            for (int line = 0; line < 8; ++line) {
                const int length = width() - 32 - ((line * 37 + top / 10) % 60);
                painter.fillRect(QRect(16, top + 44 + line * 18, length, 8), QColor(190, 190, 190));
            }
        }
    }
};

} // namespace scroll_gallery

struct ScrollGallery::Delegate : BmScrollViewDelegate {
    bool atTopOfDoc() override { return top; }
    std::optional<Thumb> scrollViewGetVerticalScrollBarPosition(BmScrollView& view) override {
        // The content offset is negative once the page has moved up, and a page pulled below its
        // top counts as 0. An offset of -500 gives position 250 and length 160, both in
        // thousandths of the page height.
        const double offset = std::max(0.0, -double(view.getContentOffset()));
        return Thumb{int(offset * 1000 / scroll_gallery::kPageHeight),
                     kViewRect.height() * 1000 / scroll_gallery::kPageHeight};
    }
    void scrollViewDidEndFlickScroll(BmScrollView& view, float pixels) override {
        Note("flicked", pixels, view);
    }
    void scrollViewDidEndDragging(BmScrollView& view, float pixels, bool) override {
        Note("dragged", pixels, view);
    }
    void Note(const char* what, float pixels, BmScrollView& view) {
        if (!quiet && log)
            log(std::string(what) + " " + std::to_string(std::lround(pixels)) + " to " +
                std::to_string(std::lround(view.getContentOffset())));
    }
    bool top = false;
    bool quiet = false;
    std::function<void(const std::string&)> log;
};

ScrollGallery::ScrollGallery(std::function<void(const std::string&)> log)
    : m_delegate(std::make_unique<Delegate>()) {
    m_delegate->log = std::move(log);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    setPalette(palette);
    m_view = new BmScrollView(kViewRect, this);
    m_view->setDelegate(m_delegate.get());
    m_view->setupScrollbars();
    m_view->setShowsHorizontalScrollIndicator(false); // the page does not move sideways
    auto* page = new scroll_gallery::Page;
    page->setGeometry(0, 0, kViewRect.width(), scroll_gallery::kPageHeight);
    m_view->setContentView(page);
}

ScrollGallery::~ScrollGallery() = default;

void ScrollGallery::FlingDownAndHold() {
    m_delegate->top = true;
    m_view->setContentOffset(0);
    // Ten moves 1/64 s apart at 1000 points per second: the page stays at the top while the
    // finger moves, and the release flicks it down by at most the bounded travel.
    double y = 60;
    double time = 1.0;
    const BmTouch down{0, QPointF(120, y), time};
    m_view->touchesBegan({down}, {down});
    for (int i = 0; i < 10; ++i) {
        y += 1000.0 / 64;
        time += 1.0 / 64;
        const BmTouch move{0, QPointF(120, y), time};
        m_view->touchesMoved({move}, {move});
    }
    // Lifts at the place and time of the last move, so no pause slows the release. By then y has
    // gone from 60 to 216.25.
    const BmTouch up{0, QPointF(120, y), time};
    m_view->touchesEnded({up}, {up});
    if (QPropertyAnimation* flick = m_view->flickAnimation()) {
        // Paused before the time is set, so the timer cannot carry the flick past the chosen
        // frame, however late the picture is taken.
        flick->pause();
        flick->setCurrentTime(kHeldAtMs);
    }
}

void ScrollGallery::Settle() {
    // Jumping to the end of the animation finishes it, which can reach the delegate; `quiet` keeps
    // that out of the log. The offset is reset afterwards, or the flick's last value would replace
    // it.
    m_delegate->quiet = true;
    if (QPropertyAnimation* flick = m_view->flickAnimation();
        flick != nullptr && m_view->animationInFlight())
        flick->setCurrentTime(flick->duration());
    m_delegate->quiet = false;
    m_delegate->top = false;
    m_view->setContentOffset(0);
}

// Three quarters of the way down the view, at (130, 250) in the window, which leaves 240 points of
// the view above for an upward drag.
QPoint ScrollGallery::DragStartPoint() const {
    return m_view->mapTo(this, QPoint(kViewRect.width() / 2, kViewRect.height() * 3 / 4));
}

} // namespace app_test
