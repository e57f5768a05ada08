// The outline's touch handling on the presentation screen's widgets: the outline view's taps and
// drags and its pins' drags reach StagewellOutlineTouch, whose answers move the two loupes (kept
// on top of the screen's container), the pins, the caret's blink, the edit menu and the hidden
// text field's focus.
#pragma once

#include "app/controls/caret-views.h"
#include "app/views/outline-loupe-view.h"
#include "app/views/pin-view.h"
#include "app/slides/stagewell-outline-touch.h"

#include <QPointer>

#include <functional>
#include <memory>

class StagewellView;
class QWidget;

/// What the bridge needs of the screen beyond the widgets.
struct StagewellOutlineTouchHooks {
    std::function<std::shared_ptr<StagewellFile>()> file;
    std::function<void(ResultCode)> handleError;
    std::function<void()> updateUndoRedoControl;
    /// The edit menu over the outline's selection; empty: none.
    std::function<void()> showMenu;
    std::function<void()> hideMenu;
};

class StagewellOutlineTouchView : public IStagewellOutlineTouchView, public PinViewDelegate {
public:
    /// `presentation` holds the outline; the loupes are made as children of `container`,
    /// above everything in it. Both must outlive the bridge.
    StagewellOutlineTouchView(StagewellView& presentation, QWidget& container,
                              IScheduler& scheduler, StagewellOutlineTouchHooks hooks);
    ~StagewellOutlineTouchView() override;

    StagewellOutlineTouch& touch() { return *m_touch; }
    OutlineLoupeView* loupe() const { return m_loupe; }
    OutlineSelectionLoupeView* selectionLoupe() const { return m_selectionLoupe; }
    /// Whether the outline's scroll view takes a moving finger as a scroll.
    bool scrollCancelsTouches() const { return m_scrollCancels; }

    // IStagewellOutlineTouchView
    std::shared_ptr<StagewellFile> touchFile() const override;
    double viewScale() const override;
    void handleError(ResultCode code) override;
    void invalidateOutlineView() override;
    void showOutlineSelectionMenu() override;
    void hideOutlineSelectionMenu() override;
    bool outlineFieldHasFocus() const override;
    void toggleOutlineKeyboard() override;
    void flipPinsAnimated(bool animated) override;
    void setOutlineScrollCancelsTouches(bool cancels) override;
    void setCaretBlinking(bool blinking) override;
    void updateUndoRedoControl() override;
    RectF outlineScrollFrame() const override;
    controls::PointF outlineToPresentation(controls::PointF point) const override;
    controls::PointF outlineToContainer(controls::PointF point) const override;
    double outlineWidth() const override;
    SizeF containerSize() const override;
    SizeF loupeSize() const override;
    bool loupeVisible() const override;
    void showLoupe(controls::PointF focal, const RectF& frame, bool reveal) override;
    void hideLoupe() override;
    void redrawLoupe() override;
    SizeF selectionLoupeSize() const override;
    void showSelectionLoupe(double focalX, const RectF& focalLine, const RectF& frame) override;
    void hideSelectionLoupe(bool animated) override;

    // PinViewDelegate
    void pinViewDidBeginDragging(PinView* pin) override;
    void pinViewDidDragToPoint(PinView* pin, QPointF point) override;
    void pinViewDidEndDragging(PinView* pin) override;

private:
    StagewellView& m_presentation;
    QWidget& m_container;
    StagewellOutlineTouchHooks m_hooks;
    std::unique_ptr<StagewellOutlineTouch> m_touch;
    controls::TouchDetectingViewDelegate m_delegate;
    QPointer<OutlineLoupeView> m_loupe;
    QPointer<OutlineSelectionLoupeView> m_selectionLoupe;
    bool m_scrollCancels = true;
};
