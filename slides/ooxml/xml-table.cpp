/*
 * Holds one table and turns its grid, spans and style into cell rectangles and formatting. AddCell
 * stores cells and tracks the last row and column, which ApplyStyle uses to find edge cells.
 * ProcessParsedTableData computes rectangles from the row heights and column widths, so both lists
 * must be filled first. ApplyStyle lays the sections of a style over the cells in a fixed order of
 * precedence, ending with the table background. UpdateOffsets moves stored positions when text
 * before them grows or shrinks. A counter kept per thread hands out text block ids.
 */
#include "slides/ooxml/xml-table.h"

#include <cmath>
#include <cstring>
#include <new>

#include "slides/ooxml/xml-common-part.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_table {

// Indexed by TableCellType, as is kSlotOfType below. The two lists must keep the same order, or a
// section read under one name would be stored as another.
constexpr const char* kCellTypeElements[kTableCellTypeCount] = {
    "a:band1H",  "a:band1V", "a:band2H", "a:band2V", "a:firstCol", "a:firstRow", "a:lastCol",
    "a:lastRow", "a:neCell", "a:nwCell", "a:seCell", "a:swCell",   "a:wholeTbl",
};

/// Storage slot of each TableCellType.
constexpr unsigned kSlotOfType[kTableCellTypeCount] = {
    XmlTableStyle::kBand1H,   XmlTableStyle::kBand1V,   XmlTableStyle::kBand2H,
    XmlTableStyle::kBand2V,   XmlTableStyle::kFirstCol, XmlTableStyle::kFirstRow,
    XmlTableStyle::kLastCol,  XmlTableStyle::kLastRow,  XmlTableStyle::kNE,
    XmlTableStyle::kNW,       XmlTableStyle::kSE,       XmlTableStyle::kSW,
    XmlTableStyle::kWholeTbl,
};

/// Sums of the first i entries, i = 0 .. n.
std::vector<int64_t> PrefixSums(const std::vector<uint32_t>& values) {
    // Has one entry more than the input, so it is not empty even for an empty grid. Heights 10,
    // 20, 30 give 0, 10, 30, 60. The sums are 64-bit, so adding large sizes does not wrap.
    std::vector<int64_t> sums(values.size() + 1, 0);
    for (size_t i = 0; i < values.size(); ++i)
        sums[i + 1] = sums[i] + values[i];
    return sums;
}

/// The prefix sum up to index `i`, held at the grid's far edge.
int64_t SumBefore(const std::vector<int64_t>& sums, uint64_t i) {
    // With sums 0, 10, 30, 60, index 2 gives 30 and index 7 gives 60.
    return sums[i < sums.size() ? size_t(i) : sums.size() - 1];
}

int32_t ClampInt32(int64_t v) {
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return int32_t(v);
}

// Sets one border from a style colour. Kind 0 means the style has nothing for this side. A border
// already present is kept unless a corner style is being applied.
void StyleBorder(const XmlColorData& colour, bool corner, XmlTableBorder* border) {
    if (colour.kind == 0 || (!corner && border->present))
        return;
    border->present = 1;
    border->width = kXmlStyleBorderWidth;
    border->color = colour;
}

// Moves one stored offset after a change of `delta` bytes at `position`. Offsets at or before the
// position and the no-offset marker stay. One that would land before the position is held there:
// with position 100 and delta -30, 150 becomes 120, and 110 becomes 100 and not 80.
void ShiftCellOffset(uint32_t* stored, uint32_t position, int32_t delta) {
    if (*stored == kXmlCellNoOffset || *stored <= position)
        return;
    const int64_t moved = int64_t(*stored) + delta;
    *stored = moved < int64_t(position) ? position : uint32_t(moved);
}

} // namespace xml_table

const char* TableCellTypeElement(uint32_t type) {
    return type < kTableCellTypeCount ? xml_table::kCellTypeElements[type] : nullptr;
}

bool XmlTableCellStyle::HasData() const {
    return bold || italic || fill.kind || text.kind || left.kind || right.kind || top.kind ||
           bottom.kind;
}

// Goes from the type number to the storage slot; `cells` must not be indexed by type directly.
// Gives null for a type out of range.
XmlTableCellStyle* XmlTableStyle::CellStyle(uint32_t type) {
    return type < kTableCellTypeCount ? &cells[xml_table::kSlotOfType[type]] : nullptr;
}

const XmlTableCellStyle* XmlTableStyle::CellStyle(uint32_t type) const {
    return type < kTableCellTypeCount ? &cells[xml_table::kSlotOfType[type]] : nullptr;
}

DXmlTable::DXmlTable() {
    Init();
}

// Returns the table to its empty state, so that one object can take another table. Clearing
// m_paddingKnown matters as much as clearing the sizes: otherwise CalcExtraPadding would return
// the last table's value.
void DXmlTable::Init() {
    m_columnWidths.clear();
    m_rowHeights.clear();
    bandCol = bandRow = firstCol = firstRow = lastCol = lastRow = 0;
    m_tableHeight = 0;
    m_startByte = 0;
    m_top = m_left = 0;
    m_extraPadding = 0;
    m_paddingKnown = 0;
    m_lastRow = m_lastColumn = 0;
    m_cells.clear();
    // Asks for a large table's storage to be given back before the small first block is reserved.
    m_cells.shrink_to_fit();
    try {
        m_cells.reserve(kCellStep);
    } catch (const std::bad_alloc&) {
        // AddCell reports it when a cell cannot be kept.
    }
    std::memset(m_styleGuid, 0, sizeof m_styleGuid);
}

void DXmlTable::SetStyleGuid(const char* text) {
    // Zeroing first keeps the text terminated, since strncpy adds no terminator when it fills the
    // whole length. A null text leaves the id empty, which GetStyleGuid reports as 0.
    std::memset(m_styleGuid, 0, sizeof m_styleGuid);
    if (text)
        std::strncpy(m_styleGuid, text, kXmlStyleIdLength);
}

// The pointer refers to the table's own buffer, so a later SetStyleGuid or Init changes the text
// behind it.
int DXmlTable::GetStyleGuid(const char** text) const {
    if (m_styleGuid[0] == 0)
        return 0;
    if (text)
        *text = m_styleGuid;
    return 1;
}

// Appends a copy of the cell. Growth can move the array, so pointers got earlier from GetCell must
// not be kept across this call.
ResultCode DXmlTable::AddCell(const PowerPointTableCell& cell) {
    ResultCode rc = kResultOk;
    try {
        const size_t count = m_cells.size();
        // Ten at first, then in proportion to what the table holds: steps of ten alone would
        // copy a large table over again for every ten cells.
        if (count == m_cells.capacity())
            m_cells.reserve(count < kCellStep ? kCellStep : count * 2);
        m_cells.push_back(cell);
    } catch (const std::bad_alloc&) {
        rc = kErrNoMemory;
    }
    // The greatest starting row and column, spans not counted. They are updated even when the cell
    // could not be stored.
    if (cell.row > m_lastRow)
        m_lastRow = cell.row;
    if (cell.column > m_lastColumn)
        m_lastColumn = cell.column;
    return rc;
}

ResultCode DXmlTable::GetCell(uint32_t index, PowerPointTableCell** cell) {
    if (index >= m_cells.size())
        return kErrIndexPastEnd;
    if (cell)
        *cell = &m_cells[index];
    return kResultOk;
}

// Drops the cells and the bounds derived from them; the row heights, column widths, style id and
// flags stay.
void DXmlTable::FreeMemory() {
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_lastRow = m_lastColumn = 0;
}

ResultCode DXmlTable::UpdateOffsets(uint32_t position, int32_t delta) {
    using xml_table::ShiftCellOffset;
    ShiftCellOffset(&m_startByte, position, delta);
    for (PowerPointTableCell& cell : m_cells) {
        ShiftCellOffset(&cell.startOffset, position, delta);
        ShiftCellOffset(&cell.textBodyOffset, position, delta);
    }
    return kResultOk;
}

// Gives the table height left over by the rows: height 500 with rows of 100 and 150 gives 250, and
// rows that fill or exceed the height give 0. The result is cached, so the height and the rows
// must be final before the first call; Init drops it.
uint32_t DXmlTable::CalcExtraPadding() {
    if (m_paddingKnown)
        return m_extraPadding;
    uint64_t sum = 0;
    for (uint32_t h : m_rowHeights)
        sum += h;
    m_extraPadding = m_tableHeight > sum ? uint32_t(m_tableHeight - sum) : 0;
    m_paddingKnown = 1;
    return m_extraPadding;
}

void DXmlTable::ProcessParsedTableData() {
    using namespace xml_table;
    (void)CalcExtraPadding();
    const std::vector<int64_t> rows = PrefixSums(m_rowHeights);
    const std::vector<int64_t> columns = PrefixSums(m_columnWidths);
    for (PowerPointTableCell& cell : m_cells) {
        // Spans count from 1; one reaching past the grid stops at its edge.
        const uint64_t rowEnd = uint64_t(cell.row) + (cell.rowSpan ? cell.rowSpan : 1);
        // The addition is done in 64 bits so that a huge span cannot wrap to a small end index.
        const uint64_t columnEnd = uint64_t(cell.column) + (cell.columnSpan ? cell.columnSpan : 1);
        const int64_t top = int64_t(m_top) + SumBefore(rows, cell.row);
        const int64_t left = int64_t(m_left) + SumBefore(columns, cell.column);
        cell.top = ClampInt32(top);
        // With m_top 5 and heights 10, 20, 30, a cell in row 1 spanning 2 rows gets top 5 + 10 =
        // 15 and bottom 15 + 60 - 10 = 65. A cell that starts past the grid sits at its far edge
        // with no size.
        cell.bottom = ClampInt32(top + SumBefore(rows, rowEnd) - SumBefore(rows, cell.row));
        cell.left = ClampInt32(left);
        cell.right =
            ClampInt32(left + SumBefore(columns, columnEnd) - SumBefore(columns, cell.column));
    }
}

// Gives a cell what one style section offers. `corner` lets the fill and borders replace what is
// there, but not the text colour, which goes only to a cell without one. Bold and italic can be
// switched on here but not off.
void DXmlTable::ApplyCellStyle(const XmlTableCellStyle& style, PowerPointTableCell* cell,
                               bool corner) {
    using xml_table::StyleBorder;
    if (style.bold)
        cell->bold = 1;
    if (style.italic)
        cell->italic = 1;
    if (style.text.kind && !cell->textColorPresent) {
        cell->textColor = style.text;
        cell->textColorPresent = 1;
    }
    if (style.fill.kind && (corner || !cell->fill.present)) {
        cell->fill.present = 1;
        cell->fill.color = style.fill;
    }
    StyleBorder(style.left, corner, &cell->leftBorder);
    StyleBorder(style.right, corner, &cell->rightBorder);
    StyleBorder(style.top, corner, &cell->topBorder);
    StyleBorder(style.bottom, corner, &cell->bottomBorder);
}

// Precedence comes from the order of the passes: corners, first row, last row, first column, last
// column, row bands, column bands, whole table, background. Moving a pass changes which colour
// wins.
ResultCode DXmlTable::ApplyStyle(const XmlTableStyle& style, DXmlCommonPart* part) {
    using S = XmlTableStyle;
    const size_t n = m_cells.size();
    // The three corners override what the cell has of its own.
    if (style.HasNWStyleData()) {
        for (PowerPointTableCell& cell : m_cells) {
            if (cell.row == 0 && cell.column == 0) {
                ApplyCellStyle(style.cells[S::kNW], &cell, true);
                break;
            }
        }
    }
    // The cell in row 0 with the greatest starting column is the corner, found by search because
    // cells may be stored in any order and a merged cell may start before the last column.
    if (style.HasNEStyleData()) {
        PowerPointTableCell* found = nullptr;
        for (PowerPointTableCell& cell : m_cells) {
            if (cell.row == 0 && (!found || cell.column > found->column))
                found = &cell;
        }
        if (found)
            ApplyCellStyle(style.cells[S::kNE], found, true);
    }
    if (style.HasSWStyleData()) {
        PowerPointTableCell* found = nullptr;
        for (PowerPointTableCell& cell : m_cells) {
            if (cell.column == 0 && (!found || cell.row > found->row))
                found = &cell;
        }
        if (found)
            ApplyCellStyle(style.cells[S::kSW], found, true);
    }
    // The rest give a cell only what it does not have yet: the first section to give wins.
    for (size_t i = 0; i < n; ++i) {
        PowerPointTableCell& cell = m_cells[i];
        // A merged cell counts by its last covered row: row 2 with a span of 3 ends at row 4, so
        // it takes the last row style when m_lastRow is 4. A span of 0 counts as 1.
        const uint64_t lastRowOfCell = uint64_t(cell.row) + (cell.rowSpan ? cell.rowSpan : 1) - 1;
        const uint64_t lastColumnOfCell =
            uint64_t(cell.column) + (cell.columnSpan ? cell.columnSpan : 1) - 1;
        if (firstRow && style.HasFirstRowStyleData() && cell.row == 0)
            ApplyCellStyle(style.cells[S::kFirstRow], &cell, false);
        if (lastRow && style.HasLastRowStyleData() && lastRowOfCell >= m_lastRow)
            ApplyCellStyle(style.cells[S::kLastRow], &cell, false);
        if (firstCol && style.HasFirstColStyleData() && cell.column == 0)
            ApplyCellStyle(style.cells[S::kFirstCol], &cell, false);
        if (lastCol && style.HasLastColStyleData() && lastColumnOfCell >= m_lastColumn)
            ApplyCellStyle(style.cells[S::kLastCol], &cell, false);
    }
    if (bandRow && (style.HasBand1HStyleData() || style.HasBand2HStyleData())) {
        // Rows are numbered from 0 over the whole table, header included, so row 1 takes band1H
        // and row 2 takes band2H. A band without data changes nothing.
        for (PowerPointTableCell& cell : m_cells)
            ApplyCellStyle(style.cells[(cell.row & 1) ? S::kBand1H : S::kBand2H], &cell, false);
    }
    if (bandCol && (style.HasBand1VStyleData() || style.HasBand2VStyleData())) {
        for (PowerPointTableCell& cell : m_cells)
            ApplyCellStyle(style.cells[(cell.column & 1) ? S::kBand1V : S::kBand2V], &cell, false);
    }
    if (style.HasWholeTblStyleData()) {
        for (PowerPointTableCell& cell : m_cells)
            ApplyCellStyle(style.cells[S::kWholeTbl], &cell, false);
    }
    // The table background is resolved for this table, through its own slide's colour map and
    // theme, on a copy: the style record is shared by every table of the package.
    if (style.background.kind == 0)
        return kResultOk;
    XmlColorData background = style.background;
    // Clears any resolved colour carried over in the copy, so the value used for blending comes
    // from this table's own part.
    background.processedColor = 0;
    bool backgroundResolved = false;
    for (PowerPointTableCell& cell : m_cells) {
        if (!cell.fill.present) {
            cell.fill.present = 1;
            cell.fill.color = background;
            continue;
        }
        XmlColorData& fill = cell.fill.color;
        // Only a fill with an alpha modification lets the background show through, and resolving
        // colours needs the part; other fills stay as they are.
        if (!(fill.modifications.present & kXmlModAlpha) || !part)
            continue;
        // The background is the same for all cells, so it is resolved once, when the first
        // translucent fill needs it.
        if (!backgroundResolved) {
            part->ProcessColorModifications(&background, true);
            backgroundResolved = true;
        }
        part->ProcessColorModifications(&fill, false);
        uint32_t blended = 0;
        (void)BlendColorByPercentage(background.processedColor, fill.processedColor,
                                     fill.modifications.Value(kXmlModAlpha), &blended);
        // The blended result takes the place of the resolved fill colour.
        fill.processedColor = blended;
    }
    return kResultOk;
}

// Mixes two colours channel by channel: 0 percent gives `colour1`, 100 gives `colour2`. For
// channels 200 and 100 at 25 percent the result is 200 + 25 * -100 / 100 = 175.
ResultCode DXmlTable::BlendColorByPercentage(uint32_t colour1, uint32_t colour2, double percent,
                                             uint32_t* out) {
    if (!out)
        return kErrBadArgument;
    uint32_t result = 0;
    for (unsigned shift = 0; shift <= 16; shift += 8) {
        const double a = double((colour1 >> shift) & 0xFF);
        const double b = double((colour2 >> shift) & 0xFF);
        double v = std::trunc(a + percent * (b - a) / 100.0);
        // A percentage outside 0 to 100 can push a channel out of range; without the clamp it
        // would spill into the neighbouring channel. The top byte of the result stays 0.
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        result |= uint32_t(v) << shift;
    }
    *out = result;
    return kResultOk;
}

namespace xml_table {
// Each thread has its own counter, so tables handled on different threads do not disturb each
// other's numbering, and the same id can occur on two threads.
thread_local uint32_t tTableTextblockId = kFirstTableTextblockId;
} // namespace xml_table

// Restarts the numbering for the calling thread alone.
void ResetTableTextblockId() {
    xml_table::tTableTextblockId = kFirstTableTextblockId;
}

// Returns the current id and then advances, so the first call after a reset gives
// kFirstTableTextblockId itself.
uint32_t NextTableTextblockId() {
    return xml_table::tTableTextblockId++;
}

} // namespace Brommel_Ostrane_Stagewell
