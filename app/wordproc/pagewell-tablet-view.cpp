/*
 * Keeps one adopted child view stretched over this widget's whole area, fitting it again when it
 * is handed in and after each resize.
 */
#include "app/wordproc/pagewell-tablet-view.h"

#include "app/wordproc/pagewell-view.h"

#include <QResizeEvent>

PagewellTabletView::PagewellTabletView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
}

void PagewellTabletView::setPagewellView(PagewellView* view) {
    m_pagewellView = view;
    if (view == nullptr)
        return;
    view->setParent(this);
    view->show();
    layoutSubviews();
}

void PagewellTabletView::layoutSubviews() {
    if (m_pagewellView == nullptr)
        return;
    const QRect bounds(0, 0, width(), height());
    if (m_pagewellView->geometry() != bounds)
        m_pagewellView->setGeometry(bounds);
    // Runs even when the geometry already matched, because no resize event would then make the
    // child lay out.
    m_pagewellView->layoutSubviews();
}

void PagewellTabletView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}
