// The list of cells whose formulas use functions the engine does not support, free of the
// toolkit: one section per sheet in the order of each sheet's first entry in the engine's list,
// the explanation with the first sheet's name in the first header, one row per cell showing its
// reference (B7).
#pragma once

#include "app/ui/table-source.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GridwellFile;
struct GridwellDialogCalls;

struct SheetCellInfo {
    int32_t row = 0;
    int32_t column = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::string display;
};

struct SheetFormulaList {
    int32_t sheetNumber = 0;
    std::string sheetName;
    std::vector<SheetCellInfo> cellList;
};

class UnsupportedFormulaCells {
public:
    /// The longest sheet name shown, in UTF-16 units.
    static constexpr uint32_t kMaxSheetNameUnits = 32;
    static constexpr char kExplanation[] =
        "This file contains unsupported functions, and therefore is read-only. Below is a list "
        "of the cells that contain unsupported functions.";

    /// Builds the list under the file lock; `calls` null: the engine's own.
    explicit UnsupportedFormulaCells(std::shared_ptr<GridwellFile> file,
                                     const GridwellDialogCalls* calls = nullptr);

    const std::vector<SheetFormulaList>& sheetInfo() const { return m_sheets; }
    const SheetFormulaList* getListForSheet(int32_t sheet) const;
    bool sheetExistsInList(int32_t sheet) const { return getListForSheet(sheet) != nullptr; }

    int sectionCount() const { return int(m_sheets.size()); }
    int rowCount(int section) const;
    std::string sectionTitle(int section) const;
    TableCell cell(const TableIndex& index) const;
    /// The sheet, row and column a row reports; false outside the list.
    bool choice(const TableIndex& index, int32_t* sheet, int32_t* row, int32_t* column) const;

    /// A cell's reference from a row and column counted from 0 ("AB10").
    static std::string cellReference(int32_t row, int32_t column);

private:
    void initializeList(const GridwellDialogCalls& calls);

    std::shared_ptr<GridwellFile> m_file;
    std::vector<SheetFormulaList> m_sheets;
};
