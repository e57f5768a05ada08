// The "Sort" dialog: a grouped table kept in editing mode, with the range and the "Has Header
// Row" switch, then one to three sort levels ("Sort By", "Then By") each naming a column and an
// order, and "Add Level" while fewer than three are in use. Cancel and Sort report to the
// delegate, which closes the dialog. The logic is CellSorting's.
#pragma once

#include "app/controls/control-cells.h"
#include "app/sheet/gridwell-dialog-table.h"
#include "app/sheet/gridwell-sort-dialog.h"
#include "app/ui/table-screen.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class IScheduler;
class QCheckBox;
namespace controls {
class SegmentedControl;
}

class CellSortingViewController : private gridwell_dialog_table::Source, public TableScreen {
public:
    static constexpr double kPopoverWidth = 320;
    static constexpr double kPopoverHeight = 480;
    /// What the popover's reported height adds to the table's.
    static constexpr double kPopoverBarHeight = 37;
    /// The size is reported this long after a level change.
    static constexpr int64_t kResizeDelayMs = 400;

    /// `scheduler` (may be null: no delayed size reports) runs the size report; `calls` null:
    /// the engine's own.
    CellSortingViewController(std::shared_ptr<GridwellFile> file, IScheduler* scheduler,
                              const GridwellDialogCalls* calls = nullptr,
                              QWidget* parent = nullptr);
    ~CellSortingViewController() override;

    std::function<void(CellSortingViewController&)> cellSortingCancelled;
    std::function<void(CellSortingViewController&, ResultCode)> cellSortingFinished;
    /// setPopoverSize:animated: (optional): the wanted popover size.
    std::function<void(double width, double height, bool animated)> setPopoverSizeAnimated;

    CellSorting& model() { return *m_model; }
    QCheckBox* hasHeaderRowSwitch() const { return m_switch; }
    controls::SegmentedControl* sortTypeControl(int level) const { return m_order[level]; }

    void cancel();
    void sort();
    void hasHeaderRowSwitchFlipped(bool on);
    void insertRows();
    /// The delete control's confirmation on a "Then By" row.
    void deleteLevelAtRow(int row);
    /// A tap on a row: a level row pushes its column list, "Add Level" adds one.
    void didSelectRow(const TableIndex& index);
    /// Reports the wanted size: the table's content height when none is given.
    void setPopoverSize(std::optional<std::pair<double, double>> size);
    std::pair<double, double> popoverSize() const { return m_popoverSize; }
    /// Lays the dialog out at `size` (its width and the height under its bar) instead of its
    /// own 320 x 480, for a popover of a fixed size; the size reports then name it too. None:
    /// its own size again.
    void setContentSizeOverride(std::optional<std::pair<double, double>> size);
    std::optional<std::pair<double, double>> contentSizeOverride() const { return m_sizeOverride; }

    std::string ScreenTitle() const override;
    std::vector<BarItem> LeftBarItems() const override;
    std::vector<BarItem> RightBarItems() const override;
    std::pair<double, double> PopoverContentSize() const override {
        return m_sizeOverride.value_or(std::pair<double, double>{kPopoverWidth, kPopoverHeight});
    }
    void DidAppear() override;

private:
    void Relayout();
    void PlaceHosted();
    void ScheduleSizeReport();
    void PushList(int level);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:

    std::unique_ptr<CellSorting> m_model;
    IScheduler* m_scheduler;
    std::shared_ptr<bool> m_alive;
    QCheckBox* m_switch = nullptr;
    controls::SegmentedControl* m_order[3] = {nullptr, nullptr, nullptr};
    QWidget* m_addButton = nullptr;
    controls::SelectionListDelegate m_listDelegate;
    int m_listLevel = -1;
    std::pair<double, double> m_popoverSize{kPopoverWidth, kPopoverHeight};
    std::optional<std::pair<double, double>> m_sizeOverride;
};
