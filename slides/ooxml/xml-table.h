// DrawingML tables of a slide ("a:tbl" in a graphic frame): the grid, the table flags and style,
// and one record per cell that carries everything drawing the cell needs (its rectangle on the
// grid, borders, fill and the text colour and weight a table style gives it). A table style is
// applied once, by copying its colours into the cells.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "slides/ooxml/xml-color-data.h"

namespace Brommel_Ostrane_Stagewell {

class DXmlCommonPart;
class DXmlShape;
class DXmlTableStylePart;
struct ShapeRenderData;

/// An offset of a cell that was not read.
constexpr uint32_t kXmlCellNoOffset = 0x7FFE7FFE;

/// The parts of a table that a style dresses, in the order of their values.
enum TableCellType : uint32_t {
    kTableBand1H = 0,
    kTableBand1V = 1,
    kTableBand2H = 2,
    kTableBand2V = 3,
    kTableFirstCol = 4,
    kTableFirstRow = 5,
    kTableLastCol = 6,
    kTableLastRow = 7,
    kTableNECell = 8,
    kTableNWCell = 9,
    kTableSECell = 10,
    kTableSWCell = 11,
    kTableWholeTbl = 12,
};
constexpr unsigned kTableCellTypeCount = 13;
/// The element of a cell type ("a:band1H" ...), or null.
const char* TableCellTypeElement(uint32_t type);

/// Width a border taken from a table style gets, in EMU (4 pt).
constexpr uint32_t kXmlStyleBorderWidth = 50800;
/// Length of a style id or table style GUID ("{8-4-4-4-12}").
constexpr unsigned kXmlStyleIdLength = 38;

struct XmlTableBorder {
    uint8_t present;
    uint32_t width; ///< EMU
    XmlColorData color;
};

struct XmlTableFill {
    uint8_t present;
    XmlColorData color;
};

struct PowerPointTableCell {
    uint32_t rowSpan = 1;
    uint32_t columnSpan = 1;
    uint32_t startOffset = kXmlCellNoOffset;    ///< of its "a:tc" in the part
    uint32_t textBodyOffset = kXmlCellNoOffset; ///< of its "a:txBody"
    uint32_t row = 0;
    /// Index of the "a:tc" in its row, merged continuations counted.
    uint32_t column = 0;
    /// Height the cell's text needs (master units), set when rows are fitted.
    uint32_t textHeight = 0;
    int32_t top = 0, left = 0, bottom = 0, right = 0; ///< master units
    uint8_t textColorPresent = 0;
    XmlColorData textColor{};
    uint8_t bold = 0;
    uint8_t italic = 0;
    /// The cell has "a:tcPr".
    uint8_t hasProperties = 0;
    XmlTableBorder leftBorder{};
    XmlTableBorder rightBorder{};
    XmlTableBorder topBorder{};
    XmlTableBorder bottomBorder{};
    XmlTableFill fill{};
    /// The cell's text shape in the slide part's shape list (not owned).
    DXmlShape* shape = nullptr;
};

/// One cell style of a table style: text weight, then fill, text colour and the four borders.
/// A colour whose kind is 0 is absent.
struct XmlTableCellStyle {
    uint8_t bold;
    uint8_t italic;
    XmlColorData fill;
    XmlColorData text;
    XmlColorData left;
    XmlColorData right;
    XmlColorData top;
    XmlColorData bottom;

    bool HasData() const;
};

struct XmlTableStyle {
    /// Storage order of the cell styles.
    enum Slot : unsigned {
        kNE = 0,
        kSE,
        kNW,
        kSW,
        kFirstCol,
        kLastCol,
        kFirstRow,
        kLastRow,
        kBand1H,
        kBand2H,
        kBand1V,
        kBand2V,
        kWholeTbl,
    };
    char styleId[kXmlStyleIdLength + 1];
    XmlTableCellStyle cells[kTableCellTypeCount];
    XmlColorData background;

    /// The cell style of a TableCellType (null for a value outside them).
    XmlTableCellStyle* CellStyle(uint32_t type);
    const XmlTableCellStyle* CellStyle(uint32_t type) const;

    int HasNEStyleData() const { return cells[kNE].HasData() ? 1 : 0; }
    int HasNWStyleData() const { return cells[kNW].HasData() ? 1 : 0; }
    int HasSWStyleData() const { return cells[kSW].HasData() ? 1 : 0; }
    int HasFirstColStyleData() const { return cells[kFirstCol].HasData() ? 1 : 0; }
    int HasLastColStyleData() const { return cells[kLastCol].HasData() ? 1 : 0; }
    int HasFirstRowStyleData() const { return cells[kFirstRow].HasData() ? 1 : 0; }
    int HasLastRowStyleData() const { return cells[kLastRow].HasData() ? 1 : 0; }
    int HasBand1HStyleData() const { return cells[kBand1H].HasData() ? 1 : 0; }
    int HasBand2HStyleData() const { return cells[kBand2H].HasData() ? 1 : 0; }
    int HasBand1VStyleData() const { return cells[kBand1V].HasData() ? 1 : 0; }
    int HasBand2VStyleData() const { return cells[kBand2V].HasData() ? 1 : 0; }
    int HasWholeTblStyleData() const { return cells[kWholeTbl].HasData() ? 1 : 0; }
};

/// One table of a slide part. The grid is as large as the table's own "a:gridCol" and "a:tr"
/// elements (so bounded by the part); spans and indexes beyond it reach no further than its
/// edge when cells are laid out.
class DXmlTable {
public:
    /// Cells are allocated for this many at first.
    static constexpr uint32_t kCellStep = 10;

    DXmlTable();
    /// Zeroes grid, flags, counters and padding; room for kCellStep cells and an empty GUID.
    void Init();

    void SetStartPosition(int32_t left, int32_t top) {
        m_left = left;
        m_top = top;
    }
    void SetTableHeight(uint32_t height) { m_tableHeight = height; }
    void SetStartByte(uint32_t offset) { m_startByte = offset; }
    /// At most kXmlStyleIdLength characters of `text`.
    void SetStyleGuid(const char* text);
    /// The GUID when there is one (not empty): 1, else 0.
    int GetStyleGuid(const char** text) const;

    /// Appends a copy of `cell`; the last row and column follow it even when there was no room.
    /// kErrNoMemory.
    OSTX_NODISCARD ResultCode AddCell(const PowerPointTableCell& cell);
    /// kErrIndexPastEnd for an index not below the count.
    OSTX_NODISCARD ResultCode GetCell(uint32_t index, PowerPointTableCell** cell);
    uint32_t GetCellCount() const { return uint32_t(m_cells.size()); }
    uint32_t GetCellCapacity() const { return uint32_t(m_cells.capacity()); }
    /// Frees the cells and zeroes the cell count, last row and last column.
    void FreeMemory();

    /// After bytes of the part moved at `position`: offsets after it move by `delta`.
    OSTX_NODISCARD ResultCode UpdateOffsets(uint32_t position, int32_t delta);
    /// Height of the frame beyond the rows' own (computed once).
    uint32_t CalcExtraPadding();
    /// Lays the cells out on the grid.
    void ProcessParsedTableData();
    /// Copies the style's colours and text flags into the cells; colours are resolved through
    /// `part` (the table's slide part). The style record is not changed.
    OSTX_NODISCARD ResultCode ApplyStyle(const XmlTableStyle& style, DXmlCommonPart* part);
    /// Per byte of two 0x00BBGGRR colours: c1 + p (c2 - c1) / 100.
    static ResultCode BlendColorByPercentage(uint32_t colour1, uint32_t colour2, double percent,
                                             uint32_t* out);

    void AppendColumnWidth(uint32_t width) { m_columnWidths.push_back(width); }
    void AppendRowHeight(uint32_t height) { m_rowHeights.push_back(height); }
    uint32_t GetColumnCount() const { return uint32_t(m_columnWidths.size()); }
    uint32_t GetRowCount() const { return uint32_t(m_rowHeights.size()); }
    uint32_t GetColumnWidth(uint32_t i) const {
        return i < m_columnWidths.size() ? m_columnWidths[i] : 0;
    }
    uint32_t GetRowHeight(uint32_t i) const {
        return i < m_rowHeights.size() ? m_rowHeights[i] : 0;
    }

    uint32_t GetStartByte() const { return m_startByte; }
    int32_t GetTop() const { return m_top; }
    int32_t GetLeft() const { return m_left; }
    uint32_t GetTableHeight() const { return m_tableHeight; }
    uint32_t GetLastRow() const { return m_lastRow; }
    uint32_t GetLastColumn() const { return m_lastColumn; }

    uint8_t bandCol = 0, bandRow = 0, firstCol = 0, firstRow = 0, lastCol = 0, lastRow = 0;

private:
    void ApplyCellStyle(const XmlTableCellStyle& style, PowerPointTableCell* cell, bool corner);

    std::vector<uint32_t> m_columnWidths;
    std::vector<uint32_t> m_rowHeights;
    uint32_t m_tableHeight = 0;
    uint32_t m_startByte = 0;
    int32_t m_top = 0;
    int32_t m_left = 0;
    uint32_t m_extraPadding = 0;
    uint32_t m_paddingKnown = 0;
    uint32_t m_lastRow = 0;
    uint32_t m_lastColumn = 0;
    std::vector<PowerPointTableCell> m_cells;
    char m_styleGuid[kXmlStyleIdLength + 1] = {};
};

/// What the part objects ask of their package model.
class IXmlPowerPointParentFile {
public:
    /// The package's table styles part, read on the first request and kept; `*part` null when
    /// the package has none.
    OSTX_NODISCARD virtual ResultCode GetTableStyle(const char* name,
                                                    DXmlTableStylePart** part) = 0;
    virtual ~IXmlPowerPointParentFile() = default;
};

/// What fitting rows to their text asks of the slide object and its renderer: the render
/// record of a cell's text shape, and the height its text needs laid out in it.
class IXmlTableCellMeasurer {
public:
    OSTX_NODISCARD virtual ResultCode FillOutShapeDataForPreRender(DXmlShape* shape,
                                                                   ShapeRenderData* data) = 0;
    /// Height in master units.
    OSTX_NODISCARD virtual ResultCode PreRenderTextblock(ShapeRenderData* data,
                                                         uint32_t* height) = 0;
    virtual ~IXmlTableCellMeasurer() = default;
};

/// The running id of table-cell text shapes. Kept per thread (documents may be open on several
/// threads, one each); a package model resets it when it is made.
void ResetTableTextblockId();
/// The current id, which then grows by 1.
uint32_t NextTableTextblockId();
/// The id the running number starts from.
constexpr uint32_t kFirstTableTextblockId = 250;

} // namespace Brommel_Ostrane_Stagewell
