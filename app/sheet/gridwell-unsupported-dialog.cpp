/*
 * Asks the engine once for the cells with unsupported formulas and copies them into one section
 * per sheet. The constructor does all the engine work under the file's lock; afterwards the row,
 * title and cell queries read only the copy, so they take no lock and do not follow later edits.
 * Section and row indexes are positions in that copy, and choice() turns them back into sheet, row
 * and column numbers.
 */
#include "app/sheet/gridwell-unsupported-dialog.h"

#include "app/sheet/grid/header-helper.h"
#include "app/sheet/gridwell-dialog-calls.h"
#include "app/sheet/gridwell-file.h"
#include "app/ui/localized.h"

#include <algorithm>
#include <mutex>

UnsupportedFormulaCells::UnsupportedFormulaCells(std::shared_ptr<GridwellFile> file,
                                                 const GridwellDialogCalls* calls)
    : m_file(std::move(file)) {
    initializeList(calls != nullptr ? *calls : GridwellEngineDialogCalls());
}

void UnsupportedFormulaCells::initializeList(const GridwellDialogCalls& calls) {
    // Held through both passes, as the entries are read through the engine's pointer and the
    // titles come from the engine too. The file pointer must not be null.
    std::lock_guard<GridwellFile> hold(*m_file);
    gdw_file* engine = m_file->file();
    uint32_t count = 0;
    const gdw_cell_info* entries = nullptr;
    // A failed call or a null array counts as no entries, which leaves the list without sections.
    if (calls.listOfUnsupportedFormulas(engine, &count, &entries) != kResultOk ||
        entries == nullptr)
        count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t sheet = entries[i].sheet;
        // The first pass adds a section when a sheet is first met, so entries on sheets 2, 0, 2
        // give two sections, 2 then 0.
        if (getListForSheet(sheet) != nullptr)
            continue;
        SheetFormulaList list;
        list.sheetNumber = sheet;
        list.cellList.reserve(100);
        uint16_t name[kMaxSheetNameUnits + 1] = {};
        uint32_t length = 0;
        // The length is treated as including a terminator: 7 gives a name of 6 units, and the
        // minimum keeps the read inside the buffer. If the title cannot be read, the section stays
        // with an empty name.
        if (gdw_get_sheet_title(engine, sheet, name, kMaxSheetNameUnits + 1, &length) ==
                kResultOk &&
            length > 0)
            list.sheetName =
                GridwellDialogUtf8(name, std::min<uint32_t>(length - 1, kMaxSheetNameUnits));
        m_sheets.push_back(std::move(list));
    }
    for (uint32_t i = 0; i < count; ++i) {
        const gdw_cell_info& entry = entries[i];
        // The second pass files each entry under its sheet, keeping the engine's order within a
        // section.
        auto it = std::find_if(m_sheets.begin(), m_sheets.end(), [&](const SheetFormulaList& s) {
            return s.sheetNumber == entry.sheet;
        });
        if (it == m_sheets.end())
            continue;
        SheetCellInfo cell;
        cell.row = entry.cell.row;
        cell.column = entry.cell.column;
        cell.width = entry.rect.width;
        cell.height = entry.rect.height;
        cell.display = cellReference(cell.row, cell.column);
        it->cellList.push_back(std::move(cell));
    }
}

const SheetFormulaList* UnsupportedFormulaCells::getListForSheet(int32_t sheet) const {
    for (const SheetFormulaList& list : m_sheets)
        if (list.sheetNumber == sheet)
            return &list;
    return nullptr;
}

int UnsupportedFormulaCells::rowCount(int section) const {
    if (section < 0 || size_t(section) >= m_sheets.size())
        return 0;
    return int(m_sheets[size_t(section)].cellList.size());
}

std::string UnsupportedFormulaCells::sectionTitle(int section) const {
    if (section < 0 || size_t(section) >= m_sheets.size())
        return {};
    const std::string& name = m_sheets[size_t(section)].sheetName;
    // The explanation is placed above the first sheet's name only, so it appears once at the top.
    if (section == 0)
        return Localized(kExplanation) + "\n\n" + name;
    return name;
}

TableCell UnsupportedFormulaCells::cell(const TableIndex& index) const {
    TableCell cell;
    // rowCount() gives 0 for a section out of range, so this test also guards the section index
    // used below.
    if (index.row < 0 || index.row >= rowCount(index.section))
        return cell;
    cell.text = m_sheets[size_t(index.section)].cellList[size_t(index.row)].display;
    return cell;
}

bool UnsupportedFormulaCells::choice(const TableIndex& index, int32_t* sheet, int32_t* row,
                                     int32_t* column) const {
    // On false the three outputs are left unwritten.
    if (index.row < 0 || index.row >= rowCount(index.section))
        return false;
    const SheetFormulaList& list = m_sheets[size_t(index.section)];
    *sheet = list.sheetNumber;
    *row = list.cellList[size_t(index.row)].row;
    *column = list.cellList[size_t(index.row)].column;
    return true;
}

std::string UnsupportedFormulaCells::cellReference(int32_t row, int32_t column) {
    // Rows are stored from zero but shown from one, so row 4 ends the reference with 5.
    return HeaderHelper::columnLabel(column) + std::to_string(row + 1);
}
