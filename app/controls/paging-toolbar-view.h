// A container of a child view and a paging toolbar with its full-screen button: the child fills
// the container above the bar, or all of it while the bar is hidden. Hiding slides the bar away
// and leaves the full-screen button; showing slides it back and shrinks the child only after
// twice the bar duration, so that the child stays whole under the incoming bar.
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/paging-toolbar.h"

#include <QWidget>

class IDeviceProfile;

namespace controls {

class PagingToolbarView : public QWidget {
public:
    /// `scheduler` and `device` must outlive the view.
    PagingToolbarView(const QRect& frame, IScheduler& scheduler, const IDeviceProfile& device,
                      QWidget* parent = nullptr);
    ~PagingToolbarView() override;

    PagingToolbar* toolbar() const { return m_toolbar; }
    QWidget* childView() const { return m_child; }
    /// Takes ownership; the old child is deleted.
    void setChildView(QWidget* child);

    bool toolbarHidden() const { return m_toolbarHidden; }
    void setToolbarHidden(bool hidden) { setToolbarHidden(hidden, false); }
    void setToolbarHidden(bool hidden, bool animated);
    void shrinkChildView();
    void layoutSubviews();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    IScheduler& m_scheduler;
    PagingToolbar* m_toolbar = nullptr;
    QWidget* m_child = nullptr;
    bool m_toolbarHidden = false;
    IScheduler::TaskId m_pending = IScheduler::kNoTask;
};

} // namespace controls
