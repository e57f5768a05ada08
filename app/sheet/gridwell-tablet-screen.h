// The tablet form of the spreadsheet screen: the phone screen (GridwellScreen) made the same
// way, with its grid wrapped in a frame of its own: a toolbar at the top (back, undo and redo,
// sort, the document's title) and a strip of sheet tabs under the grid, through which sheets
// are switched (with a curl), added, renamed, inserted and deleted. Sort opens in a popover
// anchored to its button, which also closes it. The edit menu adds Format (the cell formatting
// dialog, as the phone's More... opens it) and Clear; the keyboard leaves the grid's size
// alone, and a rotation only hides the function popup, so an open popover stays. The shell
// never makes this screen (every spreadsheet opens in the phone screen); it stands ready, and
// tests make it under the tablet idiom.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "app/sheet/gridwell-screen.h"
#include "app/sheet/gridwell-tablet-sheets.h"

class SheetIndexTabView;

/// The sheet switch's transition over the grid: the old sheet's picture leaves over the new
/// sheet, upwards for a curl up and downwards for a curl down, while every press on the grid
/// lands on it and goes nowhere. The tabs stay live: another tab starts the next switch.
class SheetCurlOverlay : public QWidget {
public:
    SheetCurlOverlay(const QPixmap& picture, const QRect& area, bool down, QWidget* parent);
    bool down() const { return m_down; }
    double progress() const { return m_progress; }
    void setProgress(double t);
    /// Where the old picture's top edge is now, in the overlay.
    int pictureY() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
    QRect m_area;
    bool m_down;
    double m_progress = 0;
};

namespace controls {
class SegmentedControl;
class ToolbarView;
} // namespace controls

/// The grid above the 44-point strip of sheet tabs.
class GridwellTabletView : public QWidget {
public:
    GridwellTabletView(const QRect& frame, IScheduler* scheduler, QWidget* parent = nullptr);
    GridwellView* gridwellView() const { return m_grid; }
    /// Takes the grid view in (as a child) and lays out.
    void setGridwellView(GridwellView* view);
    SheetIndexTabView* indexTabView() const { return m_tabs; }
    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    GridwellView* m_grid = nullptr;
    SheetIndexTabView* m_tabs = nullptr;
};

class GridwellDocumentViewControllerTablet : public QObject {
public:
    /// The phone screen made with `services` (the device should answer the tablet idiom) and
    /// the tablet frame attached to it; the screen owns it.
    static std::unique_ptr<GridwellScreen> Make(const std::string& path, uint32_t flags,
                                                const GridwellScreenWidgetServices& services);
    /// The tablet part of a screen made by Make, or null.
    static GridwellDocumentViewControllerTablet* Of(const GridwellScreen& screen);

    GridwellScreen& screen() const { return m_screen; }
    /// Null until the workbook is open.
    GridwellTabletSheets* sheets() const { return m_sheets.get(); }
    SheetIndexTabView* indexTabView() const;
    controls::ToolbarView* tabletToolbarView() const { return m_toolbarView; }
    GridwellTabletView* tabletSheetView() const { return m_tabletView; }

    /// The sheet switch's curl while it runs, else null.
    SheetCurlOverlay* curlOverlay() const { return m_curl; }

    /// The sort button: opens the sort dialog in a popover (320 x 320) or closes it. The
    /// dialog's Sort sorts as on the phone and closes the popover; Cancel closes it.
    void sortSelection();
    /// The undo and redo segments' enabled states.
    bool undoEnabled() const;
    bool redoEnabled() const;
    /// The toolbar's undo (0) and redo (1) segments, momentary; null until the workbook is open.
    controls::SegmentedControl* undoRedoButtons() const { return m_undoRedo; }

    /// The edit menu's Format: the cell formatting dialog over the selection.
    void formatCells();
    /// The edit menu's Clear: empties the selected cells; a failure goes to handleError.
    void clearCells();
    /// A confirmation (the controller's delayed actions 3 to 6) as an action sheet pointing at
    /// `rect` of `view`; its answers go where the phone screen's go.
    void showDelayedActionAlert(int action, const QRect& rect, QWidget* view);

private:
    explicit GridwellDocumentViewControllerTablet(GridwellScreen& screen);
    QWidget* Wrap(GridwellView* grid, const QRect& frame);
    void Built();
    void RefreshToolbar();
    /// The confirmed deletion of a sheet (action 6) goes through the tabs.
    bool PerformDelayedAction(int action);
    /// Shows `sheet` under the curl's transition (kGridwellSwitchSheetMs).
    void CurlToSheet(int sheet, bool down);
    /// The sort popover goes (the dialog's Cancel, or after its Sort).
    void CloseSortPopover();
    /// The dialog's Sort ran with `code`.
    void SortFinished(ResultCode code);

    GridwellScreen& m_screen;
    controls::ToolbarView* m_toolbarView = nullptr;
    GridwellTabletView* m_tabletView = nullptr;
    std::unique_ptr<GridwellTabletSheets> m_sheets;
    controls::SegmentedControl* m_undoRedo = nullptr;
    QPointer<SheetCurlOverlay> m_curl;
};
