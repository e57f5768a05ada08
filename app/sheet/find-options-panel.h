// The spreadsheet find mode's options panel. It hangs just above the top edge of the grid view
// while hidden and slides down over the grid's top (0.25 s, linear) to show three options: a
// case-sensitive switch, a search-entire-cell switch and the scope ("Workbook" or "Sheet").
// Each change is stored in GDWFindPreferences first and then reported to the delegate. The
// panel lays itself out over its parent's width; a show or hide takes effect, animated, at the
// next layout pass, any other pass places it at once.
#pragma once

#include "app/views/find-options-view.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class IDeviceProfile;
class IScheduler;
class IUserDefaults;
class QButtonGroup;
class QLabel;
class QPushButton;
class QVariantAnimation;

namespace controls {
class ScheduledAnimation;
}

/// Told after an option changed and its new value was stored.
class GDWFindOptionsDelegate {
public:
    virtual ~GDWFindOptionsDelegate() = default;
    virtual void optionsChanged() = 0;
};

/// The panel's content: labels at the left edge, the controls at the right, each control
/// top-aligned with its label.
class GDWFindOptionsContainerView : public QWidget {
public:
    /// Space between the rows and below the last one.
    static constexpr int kRowGap = 5;
    static constexpr int kBottomGap = 15;

    GDWFindOptionsContainerView(IUserDefaults& store, const IDeviceProfile* device,
                                QWidget* parent = nullptr);

    void setDelegate(GDWFindOptionsDelegate* delegate) { m_delegate = delegate; }
    GDWFindOptionsDelegate* delegate() const { return m_delegate; }
    /// The given width; the rows' height.
    QSize sizeThatFits(const QSize& size) const;
    void layoutSubviews();

    QCheckBox* caseSensitiveSwitch() const { return m_caseSwitch; }
    QCheckBox* searchEntireCellSwitch() const { return m_entireCellSwitch; }
    /// 0 "Workbook", 1 "Sheet".
    QPushButton* searchWhereSegment(int index) const { return m_segments[index]; }
    int searchWhereSelectedSegment() const;
    QWidget* searchWhereControl() const { return m_searchWhere; }
    QLabel* caseSensitiveLabel() const { return m_caseLabel; }
    QLabel* searchEntireCellLabel() const { return m_entireCellLabel; }
    QLabel* searchWhereLabel() const { return m_searchWhereLabel; }

    void caseSensitiveSwitchToggled();
    void searchEntireCellSwitchToggled();
    void searchWhereChanged(int segment);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    IUserDefaults& m_store;
    GDWFindOptionsDelegate* m_delegate = nullptr;
    QCheckBox* m_caseSwitch = nullptr;
    QLabel* m_caseLabel = nullptr;
    QCheckBox* m_entireCellSwitch = nullptr;
    QLabel* m_entireCellLabel = nullptr;
    QWidget* m_searchWhere = nullptr;
    QPushButton* m_segments[2] = {nullptr, nullptr};
    QButtonGroup* m_group = nullptr;
    QLabel* m_searchWhereLabel = nullptr;
};

class GDWFindOptionsView : public QWidget {
public:
    static constexpr int64_t kSlideMs = 250;

    /// Made hidden (above its parent's top edge, content transparent). `scheduler` and `store`
    /// must outlive it.
    GDWFindOptionsView(IUserDefaults& store, IScheduler& scheduler, const IDeviceProfile* device,
                       QWidget* parent = nullptr);
    ~GDWFindOptionsView() override;

    void setDelegate(GDWFindOptionsDelegate* delegate);
    GDWFindOptionsDelegate* delegate() const { return m_delegate; }
    bool isShowing() const { return m_isShowing; }
    void setIsShowing(bool showing) { m_isShowing = showing; }

    void show();
    void hide();
    /// Hides when showing, else shows, then lays out (animated).
    void toggleDetails();
    /// Places the panel over its parent's width: at y 0 when showing, at minus its height when
    /// hidden; animated only after show or hide.
    void layoutSubviews();
    /// The slide is under way.
    bool sliding() const;

    GDWFindOptionsContainerView* containerView() const { return m_containerView; }
    QPushButton* drawerHandle() const { return m_drawerHandle; }

protected:
    bool event(QEvent* event) override;

private:
    void SetHandleImage(bool up);

    GDWFindOptionsDelegate* m_delegate = nullptr;
    bool m_isShowing = false;
    bool m_animateLayoutChanges = false;
    QPushButton* m_drawerHandle = nullptr;
    GDWFindOptionsContainerView* m_containerView = nullptr;
    std::unique_ptr<controls::ScheduledAnimation> m_slide;
};

/// The horizontal offsets, in points, of an alert sliding in sideways: evenly spaced over
/// kSlideInBySlidingSeconds, the last where it rests.
inline const std::vector<double>& SlidingInOffsets() {
    static const std::vector<double> offsets{320, 160, -160, 60, -30, 0};
    return offsets;
}
inline constexpr double kSlideInBySlidingSeconds = 0.65;
/// Shows `alert` and slides it in sideways (the animation, named "transform", belongs to it).
QVariantAnimation* showBySlidingIn(QWidget* alert);
