// The presentation screen's document view: the slide (drawn from its one-slide file), the notes
// panel (a shadowed container with the notes text and a tab-shaped button that opens and closes
// it), the outline in its scroll view, a spinner overlay, the full-screen exit button, on the
// phone a button that lowers the outline keyboard, and the find panel's place. Every frame comes
// from StagewellViewRect (stagewell-view-layout.h); a resize that turns the view across the
// diagonal is the device's rotation. It calls nothing in the engine.
#pragma once

#include "app/slides/stagewell-animations.h"
#include "app/slides/stagewell-view-layout.h"

#include <QFont>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

class FindOptionsView;
class IDeviceProfile;
class IScheduler;
class LockableScrollView;
class NotesView;
class OutlineView;
class QAbstractButton;
class QPushButton;
class ShadowView;
class SlideImageView;
namespace controls {
class ActivityIndicator;
}

/// The slide on show: its picture fitted and centred on the view's grey.
class SlideImageView : public QWidget {
public:
    explicit SlideImageView(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    /// The view's size changed: the slide is to be drawn again for it.
    std::function<void()> resized;
    /// A paint that showed a slide's picture ended.
    std::function<void()> paintedSlide;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage m_image;
};

class StagewellView : public QWidget {
public:
    /// The tab's fill (a pale yellow) and its corner radius in points.
    static QColor NotesTabColor() { return QColor::fromRgbF(1.0f, 0.9686f, 0.698f); }
    static constexpr double kNotesTabCornerRadius = 5;

    /// `scheduler` (the outline's caret and taps, the scroll view's wheel end) must outlive the
    /// view; `tablet` chooses the layout and the lower-keyboard button (phone only); `device`,
    /// when given, the find panel's bar colour (the phone's otherwise).
    StagewellView(const QRect& frame, bool tablet, IScheduler& scheduler,
                  QWidget* parent = nullptr, const IDeviceProfile* device = nullptr);
    ~StagewellView() override;

    /// The frame of a subview for the current state (StagewellViewRect).
    RectF viewRect(int view) const;
    StagewellLayoutState layoutState() const;
    /// Applies every frame that changed.
    void layoutSubviews();

    bool inOutlineView() const { return m_inOutlineView; }
    /// Switches between the slide (with the notes) and the outline. The views are swapped at
    /// once; on screen the container flips over from the left for half a second whatever
    /// `animated` says.
    void setInOutlineView(bool inOutline, bool animated);
    bool noteShown() const { return m_noteShown; }
    /// Opens or closes the notes panel. Opening animated, the slide view keeps its size until
    /// the panel has arrived; otherwise it takes its new size at once.
    void setNoteShown(bool shown, bool animated);
    void setNoteShown(bool shown) { setNoteShown(shown, false); }
    bool toolbarHidden() const { return m_toolbarHidden; }
    void setExitFullScreenButtonHidden(bool hidden, bool animated);
    void setLowerKeyboardButtonHidden(bool hidden, bool animated);
    /// Shows or hides the spinner overlay (a pending delayed show is dropped first).
    void setSpinnerViewShown(bool shown, bool animated);
    /// Shown and delayed: the overlay shows after half a second unless hidden before.
    void setSpinnerViewShown(bool shown, bool animated, bool delayed);
    void delayedShowSpinnerView(bool animated);
    /// The overlay is up or coming (its fade aside); false while a delayed show still waits.
    bool spinnerViewShown() const { return m_spinnerShown; }
    controls::ActivityIndicator* spinner() const { return m_spinner; }
    /// The keyboard shows (with its height in the view's coordinates) or goes; the views move
    /// with it over `durationMs` (the keyboard's own), at once when 0.
    void adjustForKeyboardChange(bool shown, double height, int64_t durationMs = 0);
    bool keyboardShown() const { return m_keyboardShown; }
    void setFindOptionsViewShown(bool shown, bool animated);
    void setFindOptionsViewOpen(bool open, bool animated);

    /// The notes tab drawn for an orientation at `scale` device pixels a point: "Notes" in
    /// `font` on a pale yellow tab with rounded top corners, on its side in landscape (the
    /// rounded corners to the left). The image carries the scale as its pixel ratio.
    static QImage notesButtonImage(bool portrait, const QFont& font, double scale);

    SlideImageView* slideView() const { return m_slideView; }
    NotesView* notesView() const { return m_notesView; }
    ShadowView* notesPanel() const { return m_notesPanel; }
    QPushButton* notesButton() const { return m_notesButton; }
    QPushButton* lowerKeyboardButton() const { return m_lowerKeyboardButton; }
    QPushButton* exitFullScreenButton() const { return m_exitFullScreenButton; }
    LockableScrollView* outlineScrollView() const { return m_outlineScrollView; }
    OutlineView* outlineView() const { return m_outlineView; }
    QWidget* spinnerContainer() const { return m_spinnerContainer; }
    /// The find panel: above every other view, out of sight above the top edge until shown.
    FindOptionsView* findOptionsView() const { return m_findOptionsView; }
    QWidget* mainViewContainer() const { return m_mainViewContainer; }
    const QImage& portraitNotesButton() const { return m_portraitTab; }
    /// The flip's picture over the container while the views switch (hidden otherwise).
    QWidget* flipView() const { return m_flipView; }
    /// The view's animations; FinishAll settles the view at once.
    StagewellAnimations& animations() { return *m_animations; }
    const QImage& landscapeNotesButton() const { return m_landscapeTab; }

    /// The view's size turned across the diagonal (portrait to landscape or back).
    std::function<void()> didRotate;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static void SetFrame(QWidget* widget, const RectF& frame);
    /// Moves each widget from where it is to its frame for the state of each step (so that a
    /// turn of the view during the move still ends where the layout says).
    void AnimateFrames(const char* name, int64_t durationMs, StagewellAnimations::Curve curve,
                       std::vector<std::pair<QWidget*, int>> views,
                       StagewellAnimations::Stop stop = {});
    void FadeWidget(const char* name, QWidget* widget, double target, bool animated,
                    int64_t durationMs, bool visibleAtEnd);

    IScheduler& m_scheduler;
    std::unique_ptr<StagewellAnimations> m_animations;
    bool m_tablet;
    bool m_inOutlineView = false;
    bool m_noteShown = true;
    bool m_toolbarHidden = false;
    bool m_keyboardShown = false;
    double m_keyboardHeight = 0;
    bool m_findShown = false;
    bool m_findOpen = false;
    bool m_spinnerShown = false;
    bool m_wasLandscape = false;
    QImage m_portraitTab;
    QImage m_landscapeTab;
    QWidget* m_mainViewContainer = nullptr;
    SlideImageView* m_slideView = nullptr;
    QWidget* m_spinnerContainer = nullptr;
    controls::ActivityIndicator* m_spinner = nullptr;
    QWidget* m_flipView = nullptr;
    ShadowView* m_notesPanel = nullptr;
    NotesView* m_notesView = nullptr;
    QPushButton* m_notesButton = nullptr;
    QPushButton* m_lowerKeyboardButton = nullptr;
    QPushButton* m_exitFullScreenButton = nullptr;
    LockableScrollView* m_outlineScrollView = nullptr;
    OutlineView* m_outlineView = nullptr;
    FindOptionsView* m_findOptionsView = nullptr;
};
