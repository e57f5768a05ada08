// A window holding the container-moving scroll view over a long drawn page: flung down from the
// top of the document and held part of the way along its flick, so that the tiled background
// shows above the page and the bar is out. The gallery test photographs it offscreen and on a
// real X server, and there a drag sent to the display scrolls the page.
#pragma once

#include "app/controls/bm-scroll-view.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace app_test {

class ScrollGallery : public QWidget {
public:
    /// `log` hears how every finished movement ended ("dragged P to Y", "flicked P to Y": the
    /// points moved and the content's offset after it).
    explicit ScrollGallery(std::function<void(const std::string&)> log);
    ~ScrollGallery() override;

    static constexpr int kWidth = 260;
    static constexpr int kHeight = 340;
    static constexpr QRect kViewRect{10, 10, 240, 320};
    /// Where the flick is held, in milliseconds of its animation.
    static constexpr int kHeldAtMs = 70;

    /// Drags the page down from the top of the document with touch records on a clock of their
    /// own and lets go fast enough to flick; the flick's animation is paused `kHeldAtMs` in.
    void FlingDownAndHold();
    /// Ends the held flick, puts the page back at the top and forgets the top of the document,
    /// so that a drag goes where it will.
    void Settle();
    /// Where a drag starts (in the window): the view's middle.
    QPoint DragStartPoint() const;

    BmScrollView& scrollView() const { return *m_view; }

private:
    struct Delegate;
    std::unique_ptr<Delegate> m_delegate;
    BmScrollView* m_view = nullptr;
};

} // namespace app_test
