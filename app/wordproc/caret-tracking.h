// Where the user is in the text, shown on the word screen: the blinking caret placed from the
// engine's caret rectangle, the selection handed to the selection view with its pins, the
// round loupe that follows the finger while the caret is placed and the line loupe over a
// dragged pin, scrolling the selection into view, and what the keyboard covers.
//
// Points throughout are in the tile container (the caret, the selection) or in the navigation
// view (the loupes, the keyboard); the engine's rectangles are device pixels, divided by the
// screen scale. Every engine query is made under the file object's lock. Main thread only.
#pragma once

#include "app/views/outline-loupe-view.h"
#include "app/wordproc/caret-blink.h"
#include "app/wordproc/text-selection-view.h"
#include "core/result.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IDeviceProfile;
class IScheduler;
class PagewellDocumentViewController;
class PagewellView;
namespace grid {
class TiledScrollView;
}

/// The thin black caret. Its opacity follows a linear fade from 1 to 0 and back over one
/// second, restarted half-way down (opacity 0.5) at every caret move; it is drawn at the
/// fade's turning points only (CaretBlink), so blinking costs two redraws a second.
class CaretView : public QWidget {
public:
    static constexpr int64_t kFadeMs = CaretBlink::kFadeMs;
    /// The blink starts this far into its first fade.
    static constexpr int64_t kBlinkOffsetMs = CaretBlink::kBlinkOffsetMs;

    CaretView(IScheduler& scheduler, QWidget* parent = nullptr);
    ~CaretView() override;

    /// Restarts the blink at opacity 0.5 on its way down.
    void restartBlink();
    void stopBlink();
    bool blinking() const { return m_blink.Running(); }
    /// The opacity the blink's fade gives now (1 when not blinking).
    double opacity() const;
    /// The opacity the caret is drawn with now.
    double drawnOpacity() const { return m_blink.DrawnOpacity(); }
    /// The view's alpha (0 hides it whatever the blink).
    void setAlpha(double alpha);
    double alpha() const { return m_alpha; }

    /// The opacity `elapsedMs` after a restart.
    static double BlinkOpacity(int64_t elapsedMs);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CaretBlink m_blink;
    double m_alpha = 0;
};

namespace caret_tracking {

/// The union of up to three rectangles (empty ones skipped).
QRectF UnionOf(const std::vector<QRectF>& rects);

/// The line loupe's top-left corner in the navigation view. `line` is the focal line already
/// converted into the navigation view; `navigation` that view's bounds; `keyboardHeight` the
/// document view's (0: none).
QPointF SelectionLoupeOrigin(bool atStart, const QRectF& line, QSizeF loupe,
                             const QRectF& navigation, double keyboardHeight);
/// The round loupe's frame for a finger at `pointInNavigation` (the touch point raised by
/// 10 + half the loupe's height, already converted). The frame stays inside `navigation`
/// at the top, left and right; at the bottom it may overlap a keyboard by half its height.
QRectF RoundLoupeFrame(QPointF raisedPoint, QSizeF loupe, const QRectF& navigation,
                       double keyboardHeight);

} // namespace caret_tracking

/// What caret tracking works in: the widgets of the word screen it places its views into.
struct CaretTrackingViews {
    /// Holds the tiles; the caret and the selection view become its children.
    QWidget* tileContainer = nullptr;
    /// The view above everything else, where the loupes are shown.
    QWidget* navigationView = nullptr;
    /// The document view: keyboard height and buttons. May be null.
    PagewellView* documentView = nullptr;
    /// Scrolls the selection into view. May be null.
    grid::TiledScrollView* scrollView = nullptr;
};

class CaretTracking {
public:
    /// Room below the shown character when the selection is scrolled into view.
    static constexpr double kShowSelectionRoomBelow = 50;
    static constexpr int64_t kKeyboardShowSelectionDelayMs = 10;

    /// `controller`, `scheduler` and the views must outlive the tracking; `device` may be null
    /// (a phone without a keyboard rectangle).
    CaretTracking(PagewellDocumentViewController& controller, IScheduler& scheduler,
                  const CaretTrackingViews& views, const IDeviceProfile* device);
    ~CaretTracking();
    CaretTracking(const CaretTracking&) = delete;
    CaretTracking& operator=(const CaretTracking&) = delete;

    /// Re-reads the selection and shows the caret (flag true, ends equal) or the selection.
    void cursorChange(bool flag);
    /// Scrolls the selection's end (bias) or start into view with room below.
    void showSelection(bool bottomBias, bool animated);
    /// A show-selection request: bias absent means the end, animated absent means not.
    void showSelectionRequest(std::optional<bool> bottomBias, std::optional<bool> animated);

    // The loupes, driven by the gestures.
    void addLoupeView();
    void removeLoupeView();
    /// `point` in the tile container: the round loupe floats 10 points above it.
    void moveLoupeViewToPoint(QPointF point);
    void addSelectionLoupeView();
    void removeSelectionLoupeView();
    void setSelectionLoupeAtStart(bool atStart) { m_selectionLoupeAtStart = atStart; }
    bool selectionLoupeAtStart() const { return m_selectionLoupeAtStart; }

    // The keyboard: it counts as shown while the text-entry view has the focus.
    /// `endFrame` in the navigation view's window; `accessoryHeight` taken off its top.
    void keyboardDidShow(const QRectF& endFrameInWindow, double accessoryHeight = 0);
    void keyboardWillHide();
    /// Follows `textEntry`'s focus: in shows the device's keyboard rectangle (none: nothing
    /// is covered), out hides it. Null stops following.
    void watchKeyboardFocus(QWidget* textEntry);
    bool keyboardUp() const { return m_keyboardUp; }
    QRectF keyboardFrame() const { return m_keyboardFrame; }
    void setInFindMode(bool on) { m_inFindMode = on; }
    bool inFindMode() const { return m_inFindMode; }

    uint32_t selectionStart() const { return m_selectionStart; }
    uint32_t selectionEnd() const { return m_selectionEnd; }
    CaretView* cursorView() const { return m_cursor; }
    TextSelectionView* selectionView() const { return m_selection; }
    OutlineLoupeView* loupeView() const { return m_loupe; }
    OutlineSelectionLoupeView* selectionLoupeView() const { return m_selectionLoupe; }
    /// The rectangles (points, tile container) the selection was last shown with.
    const std::vector<QRectF>& selectionRects() const { return m_rects; }

private:
    /// The root toolbar and the exit button go through the controller's commands view, the
    /// one path full screen takes too; without one (tests) only the document view's button.
    void SetToolbarHidden(bool hidden);
    void SetExitFullScreenButtonHidden(bool hidden);
    class FocusWatcher;
    class PlacementWatcher;
    double Scale() const;
    /// How far the tile container is scrolled: content point p shows at p - offset.
    QPointF ContentOffset() const;
    /// A content point in the navigation view.
    QPointF ContainerToNavigation(QPointF contentPoint) const;
    QRectF NavigationBounds() const;
    void PlaceSelectionLoupe();
    void PlaceCaret();
    void FollowScroll();
    void SetRoundLoupeShown();
    void KeyboardForFocus(bool focused);
    double KeyboardHeight() const;

    PagewellDocumentViewController& m_controller;
    IScheduler& m_scheduler;
    CaretTrackingViews m_views;
    const IDeviceProfile* m_device = nullptr;
    // Children of the screen's widgets: guarded, since a parent may go first.
    QPointer<CaretView> m_cursor;
    QPointer<TextSelectionView> m_selection;
    QPointer<OutlineLoupeView> m_loupe;
    QPointer<OutlineSelectionLoupeView> m_selectionLoupe;
    std::unique_ptr<FocusWatcher> m_focus;
    std::unique_ptr<PlacementWatcher> m_placement;
    /// The caret's frame in content points.
    QRectF m_caretFrame;
    QPointF m_placedOffset;
    bool m_loupeAdded = false;
    double m_loupeAlpha = 0;
    uint32_t m_selectionStart = 0;
    uint32_t m_selectionEnd = 0;
    std::vector<QRectF> m_rects;
    bool m_selectionLoupeAtStart = false;
    bool m_keyboardUp = false;
    QRectF m_keyboardFrame;
    bool m_inFindMode = false;
    uint64_t m_showTask = 0;
};
