// The word screen's document view. From back to front: the tiled scroll view of the pages, the
// vertical scrollbar along the right edge, the button that lowers the keyboard, the find-options
// panel that slides down from the top edge, the busy overlay (a translucent sheet with a dark
// rounded box and a spinner) and the button that leaves full-screen mode. It keeps the scroll
// view clear of the strip the keyboard covers and knows nothing of the document.
//
// While the busy overlay shows, the application takes no input at all (mouse, keys, wheel,
// touch): an application-wide filter swallows it. A delayed show waits 0.5 s on the scheduler
// and is cancelled by a hide, so a short operation never shows the overlay.
#pragma once

#include "appbase/scheduler.h"

#include <QRect>
#include <QWidget>

#include <memory>

class FindOptionsView;
class IDeviceProfile;
class QPushButton;
class ScrollbarView;
namespace controls {
class ActivityIndicator;
class ScheduledAnimation;
} // namespace controls
namespace grid {
class TiledScrollView;
}

class PagewellView : public QWidget {
public:
    /// Rectangle tags of viewRect.
    static constexpr int kFindOptionsViewTag = 1000;
    static constexpr int kSpinnerViewTag = 1002;
    /// A delayed show of the overlay waits this long.
    static constexpr int64_t kSpinnerDelayMs = 500;
    /// The panel's slide and the delayed overlay's fade.
    static constexpr int64_t kPanelAnimationMs = 300;
    /// The toolkit's default animation length.
    static constexpr int64_t kDefaultAnimationMs = 200;

    /// `scheduler` (the delayed overlay, animations, wheel gestures) must outlive the view;
    /// `device` may be null (a phone).
    PagewellView(const QRect& frame, IScheduler& scheduler, const IDeviceProfile* device = nullptr,
                 QWidget* parent = nullptr);
    ~PagewellView() override;

    grid::TiledScrollView* docScrollView() const { return m_scroll; }
    ScrollbarView* verticalScrollbarView() const { return m_scrollbar; }
    QPushButton* lowerKeyboardButton() const { return m_lowerKeyboard; }
    QPushButton* exitFullScreenButton() const { return m_exitFullScreen; }
    FindOptionsView* findOptionsView() const { return m_findOptions; }
    QWidget* spinnerContainer() const { return m_spinnerContainer; }
    controls::ActivityIndicator* spinner() const { return m_spinner; }

    float keyboardHeight() const { return m_keyboardHeight; }
    /// Stores the height and lays out at once; `animated` changes nothing.
    void setKeyboardHeight(float height, bool animated);
    bool findOptionsViewShown() const { return m_findShown; }
    bool findOptionsViewOpen() const { return m_findOpen; }
    void setFindOptionsViewShown(bool shown, bool animated);
    void setFindOptionsViewOpen(bool open, bool animated);
    void setLowerKeyboardButtonHidden(bool hidden, bool animated);
    void setExitFullScreenButtonHidden(bool hidden, bool animated);
    void setSpinnerViewShown(bool shown, bool animated);
    void setSpinnerViewShown(bool shown, bool animated, bool delayed);
    void delayedShowSpinnerView(bool animated);
    /// The overlay is up (its show has begun, whatever its fade).
    bool spinnerViewShown() const;
    /// Whether the application ignores input now (the overlay's doing).
    static bool applicationIgnoringInput();

    /// The rectangle for a tag (see the constants), or an empty one.
    QRect viewRect(int tag) const;
    /// Places every part for the current size.
    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void moveFindOptions(bool animated);

    IScheduler& m_scheduler;
    grid::TiledScrollView* m_scroll = nullptr;
    ScrollbarView* m_scrollbar = nullptr;
    QPushButton* m_lowerKeyboard = nullptr;
    FindOptionsView* m_findOptions = nullptr;
    QWidget* m_spinnerContainer = nullptr;
    controls::ActivityIndicator* m_spinner = nullptr;
    QPushButton* m_exitFullScreen = nullptr;
    float m_keyboardHeight = 0;
    bool m_findShown = false, m_findOpen = false;
    IScheduler::TaskId m_delayedShow = IScheduler::kNoTask;
    bool m_blocking = false;
    std::unique_ptr<controls::ScheduledAnimation> m_panelAnimation, m_spinnerAnimation,
        m_lowerKeyboardAnimation, m_exitAnimation;
};
