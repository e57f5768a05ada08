// The sort dialog's logic, free of the toolkit: the selection to sort, read when the dialog is
// made; the header-row guess from the top row's formatting; the range text; one column entry
// per column of the range, from the top row's texts or the column letters; one to three sort
// levels; and the sort itself through gdw_sort_selection, which sorts the engine's current
// selection. Probing the top row moves the engine's selection, so on every path, failures
// included, the saved range is selected again before the file lock is released.
#pragma once

#include "app/ui/table-source.h"
#include "core/result.h"
#include "sheet/engine/gdw.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GridwellFile;
struct GridwellDialogCalls;

class CellSorting {
public:
    static constexpr int kMaxLevels = 3;
    /// How a row of the table edits: none, the delete control ("Then By"), the insert control
    /// ("Add Level").
    enum class EditStyle { kNone, kDelete, kInsert };

    /// Reads the selection and builds everything; `calls` null: the engine's own.
    CellSorting(std::shared_ptr<GridwellFile> file, const GridwellDialogCalls* calls = nullptr);

    gdw_cell_reference savedStartCell() const { return m_start; }
    gdw_cell_reference savedEndCell() const { return m_end; }
    /// The result of reading the selection (the other steps then ran on a zero range).
    ResultCode selectionResult() const { return m_selectionResult; }

    /// The header guess: the top row shows bold, underline or a fill other than white that the
    /// top two rows together do not.
    bool checkHasHeaderRow();
    /// The range as shown: "A:C", "3:7" or "A2:C10", the header row left out when it is on.
    std::string getRangeText();
    /// The column entries, read from the range's top row.
    void setupSortByLists();

    bool hasHeaderRow() const { return m_header; }
    void hasHeaderRowSwitchFlipped(bool on);
    const std::string& sortRange() const { return m_range; }
    const std::vector<std::string>& mainEntries() const { return m_main; }
    const std::vector<std::string>& secondaryEntries() const { return m_secondary; }
    /// The entries the levels show now (main with the header row, else secondary).
    const std::vector<std::string>& activeEntries() const { return m_header ? m_main : m_secondary; }
    /// The number of columns of the range.
    int span() const;

    int sortByLevel() const { return m_levels; }
    /// Level 0 to 2: its column (counted from the range's first) and order.
    int levelIndex(int level) const { return m_index[level]; }
    bool levelAscending(int level) const { return m_ascending[level]; }
    void setLevelIndex(int level, int index);
    void setLevelAscending(int level, bool ascending);
    /// The level's entry of the active set, or "" beyond the entries read.
    std::string levelEntry(int level) const;

    // The table: section 0 range and switch, section 1 the levels and "Add Level".
    static int sectionCount() { return 2; }
    int rowCount(int section) const;
    TableCell cell(const TableIndex& index) const;
    EditStyle editingStyle(const TableIndex& index) const;
    bool canEditRow(const TableIndex& index) const;
    /// The level a row of section 1 shows, or -1 for "Add Level" and other rows.
    int levelForRow(const TableIndex& index) const;

    /// Adds a level; false at three.
    bool insertRows();
    /// Deletes the level of a "Then By" row, moving the later level's settings up; false for
    /// any other row or with one level.
    bool deleteLevel(int row);

    /// The keys (absolute columns, -1 for none) and orders passed to the engine.
    std::array<int16_t, 3> keys() const;
    /// Sorts the engine's selection under the file lock; the engine's code.
    ResultCode sort();

private:
    std::shared_ptr<GridwellFile> m_file;
    const GridwellDialogCalls* m_calls;
    gdw_cell_reference m_start{0, 0};
    gdw_cell_reference m_end{0, 0};
    ResultCode m_selectionResult = 0;
    /// The last restore of the saved selection after a probe.
    ResultCode m_restoreResult = 0;
    bool m_header = false;
    std::string m_range;
    std::vector<std::string> m_main;
    std::vector<std::string> m_secondary;
    int m_levels = 1;
    std::array<int, 3> m_index{0, 0, 0};
    std::array<bool, 3> m_ascending{true, true, true};
};
