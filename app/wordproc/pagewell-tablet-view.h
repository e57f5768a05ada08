// A view that holds one document view and keeps it covering its bounds.
#pragma once

#include <QWidget>

class PagewellView;

class PagewellTabletView : public QWidget {
public:
    explicit PagewellTabletView(const QRect& frame, QWidget* parent = nullptr);

    PagewellView* pagewellView() const { return m_pagewellView; }
    /// Takes the view in (as a child) and lays out; an earlier view stays where it is.
    void setPagewellView(PagewellView* view);
    /// The held view covers the bounds, then lays out its own parts.
    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PagewellView* m_pagewellView = nullptr;
};
