/*
 * Keeps a child view and a paging toolbar stacked in one container and moves between bar shown and
 * bar hidden. setToolbarHidden() drives the toolbar's full-screen calls and, when animated, leaves
 * the second half of the change to one scheduled task. layoutSubviews() derives the child's height
 * from m_toolbarHidden, so that flag has to agree with the stage the change has reached.
 */
#include "app/controls/paging-toolbar-view.h"

#include "app/controls/fade.h"
#include "app/controls/popup-toolbar.h"

#include <QEvent>

namespace controls {

PagingToolbarView::PagingToolbarView(const QRect& frame, IScheduler& scheduler,
                                     const IDeviceProfile& device, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler) {
    setGeometry(frame);
    m_toolbar = new PagingToolbar(QRect(QPoint(0, 0), frame.size()), scheduler, device, this);
    m_toolbar->setEnableHideToolbar(true);
}

// The pending task captures `this`.
PagingToolbarView::~PagingToolbarView() {
    if (m_pending != IScheduler::kNoTask)
        m_scheduler.Cancel(m_pending);
}

// The early return matters: setting the current child again would delete the widget just passed
// in. The toolbar is raised because a newly added child would lie on top of it.
void PagingToolbarView::setChildView(QWidget* child) {
    if (child == m_child)
        return;
    delete m_child;
    m_child = child;
    if (m_child != nullptr) {
        m_child->setParent(this);
        m_child->show();
    }
    m_toolbar->raise();
    SetNeedsLayout(this);
}

void PagingToolbarView::setToolbarHidden(bool hidden, bool animated) {
    if (hidden == m_toolbarHidden)
        return;
    m_toolbarHidden = hidden;
    const int barHeight = m_toolbar->getToolbarRect().height();
    // A task left from an earlier call would otherwise show the full-screen button after the bar
    // has come back.
    if (m_pending != IScheduler::kNoTask) {
        m_scheduler.Cancel(m_pending);
        m_pending = IScheduler::kNoTask;
    }
    if (hidden) {
        m_toolbar->enterFullscreenMode();
        if (!animated)
            m_toolbar->showFullscreenModeButtons();
        else
            m_pending = m_scheduler.After(kBarHideShowDurationMs, [this] {
                m_pending = IScheduler::kNoTask;
                m_toolbar->showFullscreenModeButtons();
            });
        if (m_child != nullptr)
            m_child->setGeometry(rect());
        return;
    }
    if (!animated) {
        // The order counts: the first call hides the full-screen button, and exitFullscreenMode()
        // shows it again as the bar's own button.
        m_toolbar->hideFullscreenModeButtons();
        m_toolbar->exitFullscreenMode();
        if (m_child != nullptr)
            m_child->setGeometry(QRect(0, 0, width(), height() - barHeight));
        return;
    }
    // The child stays whole under the incoming bar until it has slid in.
    m_toolbarHidden = true;
    // While the flag stays true, a layout in between keeps the child at full height;
    // shrinkChildView() clears it.
    m_toolbar->hideFullscreenModeButtons();
    m_toolbar->exitFullscreenMode();
    m_pending = m_scheduler.After(2 * kBarHideShowDurationMs, [this] {
        m_pending = IScheduler::kNoTask;
        shrinkChildView();
    });
}

// Takes the bar's height off the child's present height and flips the flag, so one call belongs to
// one delayed showing: a second would shrink the child again.
void PagingToolbarView::shrinkChildView() {
    if (m_child != nullptr) {
        const QRect r = m_child->geometry();
        m_child->setGeometry(
            QRect(r.x(), r.y(), r.width(), r.height() - m_toolbar->getToolbarRect().height()));
    }
    m_toolbarHidden = !m_toolbarHidden;
}

void PagingToolbarView::layoutSubviews() {
    if (m_toolbar->size() != size()) {
        m_toolbar->setGeometry(rect());
        m_toolbar->layoutSubviews();
    }
    const bool gone = m_toolbar->isHidden() || WidgetAlpha(m_toolbar) <= 0;
    const int h = int(
        PagingChildHeight(height(), m_toolbar->getToolbarRect().height(), m_toolbarHidden, gone));
    if (m_toolbar->geometry() != rect())
        m_toolbar->setGeometry(rect());
    const QRect child(0, 0, width(), h);
    if (m_child != nullptr && m_child->geometry() != child)
        m_child->setGeometry(child);
}

bool PagingToolbarView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutSubviews();
        return true;
    }
    return QWidget::event(event);
}

void PagingToolbarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

} // namespace controls
