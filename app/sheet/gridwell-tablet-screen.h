// The tablet form of the spreadsheet screen: the phone screen (GridwellScreen) made the same
// way, with its grid wrapped in a frame of its own: a toolbar at the top (back, undo and redo,
// sort, the document's title) and a strip of sheet tabs under the grid, through which sheets
// are switched (with a curl), added, renamed, inserted and deleted. Sort opens in a popover
// anchored to its button, which also closes it. The shell never makes this screen (every
// spreadsheet opens in the phone screen); it stands ready, and tests make it under the tablet
// idiom.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "app/sheet/gridwell-screen.h"
#include "app/sheet/gridwell-tablet-sheets.h"

class SheetIndexTabView;

namespace controls {
class ToolbarView;
}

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

    /// The sort button: opens the sort popover (320 x 320) or closes it.
    void sortSelection();
    /// The sort popover's screen; empty: a plain placeholder screen titled "Sort".
    std::function<std::unique_ptr<Screen>()> makeSortDialog;
    /// The undo and redo segments' enabled states.
    bool undoEnabled() const;
    bool redoEnabled() const;

private:
    explicit GridwellDocumentViewControllerTablet(GridwellScreen& screen);
    QWidget* Wrap(GridwellView* grid, const QRect& frame);
    void Built();
    void RefreshToolbar();

    GridwellScreen& m_screen;
    controls::ToolbarView* m_toolbarView = nullptr;
    GridwellTabletView* m_tabletView = nullptr;
    std::unique_ptr<GridwellTabletSheets> m_sheets;
    std::vector<QAction*> m_undoRedo;
};
