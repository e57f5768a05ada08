// A screen showing a table: sections with titles, rows of their own heights with text, detail,
// image and accessory, a selection, an edit mode, and deletion by swipe, the Delete key or the
// row's menu. Only the rows in sight are drawn, so tables of many thousands of rows scroll.
#pragma once

#include "app/ui/screen.h"
#include "app/ui/swipe-to-delete.h"
#include "app/ui/table-source.h"

#include <QAbstractScrollArea>

#include <optional>
#include <vector>

class RecessedRoundedButton;

class TableScreen : public QAbstractScrollArea, public Screen {
public:
    /// `source` is not owned and must outlive the screen. It is first read when the table is
    /// first asked for its rows or shown, not here: a subclass that is its own source is not
    /// built yet while this constructor runs.
    TableScreen(std::string title, ITableSource* source, QWidget* parent = nullptr);

    std::string ScreenTitle() const override { return m_title; }
    void SetTitle(std::string title);

    /// Reads every section and row height again from the source.
    void ReloadData();
    void SetEditing(bool editing);
    bool IsEditing() const { return m_editing; }

    std::optional<TableIndex> SelectedIndex() const { return m_selected; }
    void SelectRow(const std::optional<TableIndex>& index);
    /// Scrolls until the row is in sight.
    void ScrollToRow(const TableIndex& index);

    /// The row under a point of the viewport, or none.
    std::optional<TableIndex> RowAt(const QPoint& viewportPoint) const;
    /// A row's rectangle in the viewport.
    QRect RowRect(const TableIndex& index) const;
    int RowCount() const {
        EnsureLoaded();
        return int(m_rows.size());
    }
    /// The height of every row and section header together.
    int ContentHeight() const {
        EnsureLoaded();
        return m_contentHeight;
    }

    const SwipeToDelete& Swipe() const { return m_swipe; }
    /// One step of the deletion on a row (the Delete key and the menu entry take it).
    void StepDelete(const TableIndex& index);
    RecessedRoundedButton* DeleteButton() const { return m_deleteButton; }
    /// The row menu's entries for a row, as shown ("Delete", "Confirm Delete").
    QStringList MenuEntries(const TableIndex& index) const;
    /// Picks a menu entry for a row, as the menu does.
    void ChooseMenuEntry(const TableIndex& index, const QString& entry);

    static constexpr int kSectionHeaderHeight = 24;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Row {
        TableIndex index;
        int top; // in content coordinates
        int height;
    };
    struct Header {
        int section;
        int top;
        int height;
    };
    /// A header's height: one line's, or as many lines as its title needs wrapped at the
    /// table's width.
    int HeaderHeight(const std::string& title) const;
    /// Reads the source the first time the rows are needed.
    void EnsureLoaded() const;
    int RowSlot(const TableIndex& index) const;
    void UpdateScrollBar();
    void PlaceDeleteButton();
    void CommitDelete(const TableIndex& index);
    QRect EditControlRect(const QRect& row) const;

    std::string m_title;
    ITableSource* m_source;
    std::vector<Row> m_rows;
    std::vector<Header> m_headers;
    int m_contentHeight = 0;
    bool m_loaded = false;
    bool m_editing = false;
    std::optional<TableIndex> m_selected;
    SwipeToDelete m_swipe;
    RecessedRoundedButton* m_deleteButton = nullptr;
};
