// The sheet tabs' widgets: SheetIndexTabView shows a SheetIndexTabs strip (scrolled by the
// wheel, tabs made only for what shows and reused), SheetTabView draws one tab hanging from
// the strip's top edge with its name field. A click presses a tab, a press held for the
// desktop's press-and-hold interval (or a right click) opens its menu, a double click edits
// its name; a name the delegate refuses keeps the field editing.
#pragma once

#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>

#include "app/sheet/sheet-tabs-model.h"

class SheetTabView : public QWidget {
public:
    /// A sheet's tab (with a name field), or the add tab (without).
    SheetTabView(bool addTab, QWidget* parent);
    QLineEdit* sheetName() const { return m_name; }
    void setTabColor(const QColor& colour);
    QColor tabColor() const { return m_colour; }
    std::function<void()> pressed;
    std::function<void()> longPressed;
    std::function<void()> doubleClicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool m_addTab;
    QColor m_colour;
    QLineEdit* m_name = nullptr;
    QTimer m_hold;
    bool m_held = false;
};

class SheetIndexTabView : public QWidget {
public:
    SheetIndexTabView(IScheduler* scheduler, QWidget* parent = nullptr);
    ~SheetIndexTabView() override;

    SheetIndexTabs& tabs() { return *m_tabs; }
    /// The widget of tab `index`, or null.
    SheetTabView* tabAtIndex(int index) const;
    SheetTabView* addTab() const { return m_addTab; }
    double contentOffset() const { return m_offset; }
    void setContentOffset(double x);
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout();
    std::unique_ptr<SheetIndexTabs> m_tabs;
    SheetTabView* m_addTab = nullptr;
    std::map<int, SheetTabView*> m_views;
    double m_offset = 0;
    bool m_syncing = false;
};
