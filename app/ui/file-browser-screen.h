// The Qt list of a file browser: rows of FileCells (a few cells, reused as the list scrolls),
// the edit mode's marks, deletion by swipe, the Delete key or the row's menu, and the detail
// button. What it shows and what a touch does is the controller's (FileBrowserViewController).
#pragma once

#include "app/ui/file-browser.h"
#include "app/ui/screen.h"
#include "app/ui/swipe-to-delete.h"

#include <QAbstractScrollArea>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class FileCell;
class RecessedRoundedButton;

class FileBrowserScreen : public QAbstractScrollArea, public Screen, public IFileBrowserView {
public:
    explicit FileBrowserScreen(std::unique_ptr<FileBrowserViewController> controller,
                               QWidget* parent = nullptr);
    ~FileBrowserScreen() override;

    FileBrowserViewController& Controller() const { return *m_controller; }

    // Screen
    std::string ScreenTitle() const override { return m_controller->title(); }
    std::vector<BarItem> RightBarItems() const override { return m_controller->rightBarItems(); }
    std::vector<BarItem> ToolbarItems() const override { return m_controller->toolbarItems(); }
    bool WantsToolbar() const override { return m_controller->wantsToolbar(); }
    void WillAppear() override { m_controller->viewWillAppear(); }
    void DidAppear() override { m_controller->viewDidAppear(); }
    void WillDisappear() override { m_controller->viewWillDisappear(); }

    // IFileBrowserView
    void ReloadRows() override;
    void DeleteRows(const std::vector<int>& rows, bool slideLeft) override;
    void ReplaceRows(const std::vector<int>& rows) override;
    std::vector<int> VisibleRows() const override;
    std::string ShownTitle(int row) const override;
    void ShowMark(int row, bool marked) override;
    void ClearVisibleMarks() override;
    void DeselectRow(int row, bool animated) override;
    void EditingChanged(bool editing, bool animated) override;
    void BarsChanged(bool animated) override;
    INavigator* Navigator() const override { return Screen::Navigator(); }

    static constexpr int kRowHeight = 44;
    /// The cell showing a row, or none when it is out of sight.
    FileCell* CellForRow(int row) const;
    QRect RowRect(int row) const;
    int RowCount() const { return m_rowCount; }
    std::optional<int> SelectedRow() const { return m_selected; }
    void SelectRow(std::optional<int> row);
    /// One step of the deletion on a row: reveals its Delete button, or confirms it.
    void StepDelete(int row);
    std::optional<int> RevealedRow() const;
    RecessedRoundedButton* ConfirmButton() const { return m_confirm; }
    QStringList MenuEntries(int row) const;
    void ChooseMenuEntry(int row, const QString& entry);
    /// A tap at a point of the viewport, as a click does it.
    void TapAt(const QPoint& viewportPoint);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void LayoutCells(bool reconfigureAll);
    void Configure(FileCell* cell, int row);
    int StateMaskFor(int row) const;
    void EndSwipe();
    void PlaceConfirmButton();
    std::optional<int> RowAtPoint(const QPoint& point) const;

    std::unique_ptr<FileBrowserViewController> m_controller;
    int m_rowCount = 0;
    bool m_editing = false;
    std::optional<int> m_selected;
    SwipeToDelete m_swipe;
    std::map<int, FileCell*> m_visible;
    std::vector<FileCell*> m_pool;
    RecessedRoundedButton* m_confirm = nullptr;
    std::optional<QPoint> m_pressAt;
    bool m_swiped = false;
    bool m_barsPending = false;
};
