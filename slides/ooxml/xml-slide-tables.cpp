// Tables and charts in the graphic frames of a slide part: read with the shape tree, finished
// (styles, one text shape per cell, rows fitted to their text) when the slide is prepared.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-chart.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-table-style-part.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_slide_tables {

/// Cells one part may hold in all its tables. A cell record (and the text shape each cell
/// becomes) is some hundreds of bytes where "<a:tc/>" is seven, so the count is held rather
/// than left to the part's size; a 300 x 300 table still fits.
constexpr size_t kMaxCellsPerPart = 100000;

bool Named(const DXMLTokenizerItem& item, const char* name) {
    return std::strcmp(item.name, name) == 0;
}
bool IsStart(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemStartTag && Named(item, name);
}
// Like the other loops over tokens, the readers below skip nested elements whole, so the first end
// tag with the name closes the element being read.
bool IsEnd(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemEndTag && Named(item, name);
}
bool IsTag(const DXMLTokenizerItem& item, const char* name) {
    return (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) && Named(item, name);
}

// The length test comes first because text + n - m would otherwise point before the start of a
// short text.
bool EndsWith(const char* text, const char* tail) {
    const size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

/// The graphic data of a table or a chart, told by the path after the schema host (the
/// transitional and the strict form).
bool IsTableUri(const char* uri) {
    // A missing uri attribute arrives as null and counts as no table, so the caller need not test
    // it.
    return uri && (EndsWith(uri, "drawingml/2006/table") || EndsWith(uri, "drawingml/table"));
}
bool IsChartUri(const char* uri) {
    return uri && (EndsWith(uri, "drawingml/2006/chart") || EndsWith(uri, "drawingml/chart"));
}

/// EMU as an unsigned decimal (a length of the grid) in master units.
uint32_t GridLength(const char* text) {
    // One master unit is 1587.5 EMU, hence the factor 10 over 15875: 914400 EMU, an inch, gives
    // 576. The product is made in 64 bits so it cannot wrap, and fractions are dropped, so 370840
    // gives 233.
    return uint32_t(uint64_t(atoui(text)) * 10 / 15875);
}

// Chart rectangles are kept in 32 bits, so values beyond that stop at the limit instead of
// changing sign.
int32_t ClampEmu(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// The text must not be null. The copy comes from new[] and is null when memory runs out, which
// callers have to test; paths from the relationship part are released with free instead, so the
// two must not be mixed.
char* CopyOf(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = new (std::nothrow) char[n + 1];
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

// Moves the stored offsets of a cell after the bytes behind position have grown or shrunk by
// delta. With position 500 and delta -30, an offset of 600 becomes 570, one of 510 is held at 500,
// and one of 500 or less stays.
void ShiftCell(PowerPointTableCell* cell, unsigned position, int delta) {
    for (uint32_t* stored : {&cell->startOffset, &cell->textBodyOffset}) {
        // The marker for "no offset" is a value of its own and must not be shifted, or a cell
        // without a text body would seem to have one.
        if (*stored == kXmlCellNoOffset || *stored <= position)
            continue;
        const int64_t moved = int64_t(*stored) + delta;
        *stored = moved < int64_t(position) ? uint32_t(position) : uint32_t(moved);
    }
}

} // namespace xml_slide_tables

// Expects to be inside a:graphic and picks the reader by the uri of a:graphicData. The table and
// chart readers consume that element up to its end tag, just as Skip does for the rest, so the
// loop goes on at the same level.
ResultCode DXmlSlidePart::ParseGraphicFrameData(DXMLTokenizerItem* item, DXmlShape* frame) {
    using namespace xml_slide_tables;
    for (;;) {
        OSTX_TRY(Next(item));
        if (IsEnd(*item, "a:graphic"))
            return kResultOk;
        if (item->type != XMLItemStartTag)
            continue;
        const char* uri = Named(*item, "a:graphicData") ? item->GetXMLAttrValue("uri") : nullptr;
        if (IsTableUri(uri))
            OSTX_TRY(ParseTable(item, frame));
        else if (IsChartUri(uri))
            OSTX_TRY(ParseChart(item, frame));
        else
            OSTX_TRY(Skip());
    }
}

// Reads the tables of one graphic frame. The frame's rectangle must be known already, because the
// position and height of the table are taken from it.
ResultCode DXmlSlidePart::ParseTable(DXMLTokenizerItem* item, DXmlShape* frame) {
    using namespace xml_slide_tables;
    if (!item || !frame || !IsStart(*item, "a:graphicData"))
        return kErrBadArgument;
    DXmlTable table;
    table.SetStartPosition(XmlEmuToMaster(frame->frameRect.left),
                           XmlEmuToMaster(frame->frameRect.top));
    // The edges are converted separately and then subtracted, so the height agrees with the
    // converted top. A frame turned upside down gives 0.
    const int64_t height =
        int64_t(XmlEmuToMaster(frame->frameRect.bottom)) - XmlEmuToMaster(frame->frameRect.top);
    table.SetTableHeight(height > 0 ? uint32_t(height) : 0);
    // This is the position of a:graphicData, not of the a:tbl inside it.
    table.SetStartByte(m_base + item->start);
    bool inTable = false;
    for (;;) {
        OSTX_TRY(Next(item));
        if (IsEnd(*item, "a:graphicData"))
            return kResultOk;
        if (!inTable) {
            if (IsStart(*item, "a:tbl"))
                inTable = true;
            else if (item->type == XMLItemStartTag)
                OSTX_TRY(Skip());
            continue;
        }
        if (IsEnd(*item, "a:tbl")) {
            // Growing the vector can throw, while this code reports failures as result codes, so
            // the exception ends here.
            try {
                m_tables.push_back(std::move(table));
            } catch (const std::bad_alloc&) {
                return kErrPptxNoMemory;
            }
            // The table has just been moved from; Init gives it a defined state before the loop
            // can use it again.
            table.Init();
            inTable = false;
            continue;
        }
        // Empty tags are accepted for these three: the flags of a:tblPr are attributes, and an
        // empty row still takes its place in the table.
        if (IsTag(*item, "a:tblPr"))
            OSTX_TRY(ParseTableProperties(item, &table));
        else if (IsTag(*item, "a:tblGrid"))
            OSTX_TRY(ParseTableGrid(item, &table));
        else if (IsTag(*item, "a:tr"))
            OSTX_TRY(ParseTableRow(item, &table));
        else if (item->type == XMLItemStartTag)
            OSTX_TRY(Skip());
    }
}

// The six flags are written as 0 or 1 whether or not the attribute is there. The style id is only
// stored here; ProcessTableData looks it up once the table styles are at hand.
ResultCode DXmlSlidePart::ParseTableProperties(DXMLTokenizerItem* item, DXmlTable* table) {
    using namespace xml_slide_tables;
    // xsd:boolean; read from an empty "a:tblPr" as well, its usual form without a style.
    table->firstRow = XmlBooleanTrue(item->GetXMLAttrValue("firstRow")) ? 1 : 0;
    table->firstCol = XmlBooleanTrue(item->GetXMLAttrValue("firstCol")) ? 1 : 0;
    table->bandRow = XmlBooleanTrue(item->GetXMLAttrValue("bandRow")) ? 1 : 0;
    table->bandCol = XmlBooleanTrue(item->GetXMLAttrValue("bandCol")) ? 1 : 0;
    table->lastRow = XmlBooleanTrue(item->GetXMLAttrValue("lastRow")) ? 1 : 0;
    table->lastCol = XmlBooleanTrue(item->GetXMLAttrValue("lastCol")) ? 1 : 0;
    if (item->type == XMLItemEmptyTag)
        return kResultOk;
    for (;;) {
        OSTX_TRY(Next(item));
        if (IsEnd(*item, "a:tblPr"))
            return kResultOk;
        if (IsStart(*item, "a:tableStyleId")) {
            // The id is the text inside the element, and a text item carries its text in name. An
            // id element without text falls through to the loop below, which ends at once on its
            // end tag.
            OSTX_TRY(Next(item));
            if (item->type == XMLItemText) {
                // White space around the id (a part written with indentation) is no part of it.
                std::string id = item->name;
                const size_t first = id.find_first_not_of(" \t\r\n");
                const size_t last = id.find_last_not_of(" \t\r\n");
                // An id of nothing but white space becomes an empty string; without the test,
                // substr would be called with npos as its start and throw.
                id =
                    first == std::string::npos ? std::string() : id.substr(first, last - first + 1);
                table->SetStyleGuid(id.c_str());
                OSTX_TRY(Next(item));
            }
            // Anything but the end tag inside the id is passed over up to it.
            while (!IsEnd(*item, "a:tableStyleId")) {
                if (item->type == XMLItemStartTag)
                    OSTX_TRY(Skip());
                OSTX_TRY(Next(item));
            }
        } else if (item->type == XMLItemStartTag) {
            OSTX_TRY(Skip());
        }
    }
}

// Collects the column widths in the order of the grid. Cells refer to columns by their number, so
// each a:gridCol has to add exactly one entry.
ResultCode DXmlSlidePart::ParseTableGrid(DXMLTokenizerItem* item, DXmlTable* table) {
    using namespace xml_slide_tables;
    if (item->type == XMLItemEmptyTag)
        return kResultOk;
    for (;;) {
        OSTX_TRY(Next(item));
        if (IsEnd(*item, "a:tblGrid"))
            return kResultOk;
        if (IsTag(*item, "a:gridCol")) {
            // A column without its width still takes its place in the grid.
            table->AppendColumnWidth(GridLength(item->GetXMLAttrValue("w")));
            if (item->type == XMLItemStartTag)
                OSTX_TRY(Skip());
        } else if (item->type == XMLItemStartTag) {
            OSTX_TRY(Skip());
        }
    }
}

// Reads one row and adds its cells to the table. Cells covered by a merge are counted but not
// stored, so that the cells after them keep their right column.
ResultCode DXmlSlidePart::ParseTableRow(DXMLTokenizerItem* item, DXmlTable* table) {
    using namespace xml_slide_tables;
    // Every row takes its place, with or without its height, so later rows keep their index.
    table->AppendRowHeight(GridLength(item->GetXMLAttrValue("h")));
    const uint32_t row = table->GetRowCount() - 1;
    if (item->type == XMLItemEmptyTag)
        return kResultOk;
    uint32_t column = 0;
    for (;;) {
        OSTX_TRY(Next(item));
        if (IsEnd(*item, "a:tr"))
            return kResultOk;
        if (!IsTag(*item, "a:tc")) {
            if (item->type == XMLItemStartTag)
                OSTX_TRY(Skip());
            continue;
        }
        // Counted before the merge test. In a row with a cell of gridSpan 2, its hMerge partner
        // and a further cell, the stored cells get columns 0 and 2.
        ++column;
        // hMerge and vMerge are xsd:boolean: "0" or "false" is an ordinary cell.
        if (XmlBooleanTrue(item->GetXMLAttrValue("hMerge")) ||
            XmlBooleanTrue(item->GetXMLAttrValue("vMerge"))) {
            if (item->type == XMLItemStartTag)
                OSTX_TRY(Skip());
            continue;
        }
        // The count runs over all tables of the part, not just this one, and is checked before the
        // cell is built.
        if (m_tableCellCount >= kMaxCellsPerPart)
            return kErrPptxMalformedXml;
        PowerPointTableCell cell;
        // A span of 0 is read as 1, so the cell still covers the place it stands in.
        // VerifyTableFormat compares with 1 to find cells of a single row.
        if (const char* span = item->GetXMLAttrValue("rowSpan"))
            cell.rowSpan = atoui(span) ? atoui(span) : 1;
        if (const char* span = item->GetXMLAttrValue("gridSpan"))
            cell.columnSpan = atoui(span) ? atoui(span) : 1;
        // GetShapeProperties later starts reading at this position, through the text shape that
        // ProcessTableData makes for the cell.
        cell.startOffset = m_base + item->start;
        cell.row = row;
        // The counter is already past this cell, while stored columns count from 0.
        cell.column = column - 1;
        if (item->type == XMLItemStartTag)
            OSTX_TRY(ParseTableCell(item, table, &cell));
        OSTX_TRY(table->AddCell(cell));
        ++m_tableCellCount;
    }
}

// Notes where the text body begins instead of reading it; the text is left for the shape made from
// the cell. A cell without a:txBody keeps the offset it was created with.
ResultCode DXmlSlidePart::ParseTableCell(DXMLTokenizerItem* item, DXmlTable*,
                                         PowerPointTableCell* cell) {
    using namespace xml_slide_tables;
    for (;;) {
        OSTX_TRY(Next(item));
        if (IsEnd(*item, "a:tc"))
            return kResultOk;
        if (IsStart(*item, "a:txBody")) {
            cell->textBodyOffset = m_base + item->start;
            OSTX_TRY(Skip());
        } else if (IsTag(*item, "a:tcPr")) {
            // Set for an empty a:tcPr too, so it says that the element is there and not that it
            // holds anything.
            cell->hasProperties = 1;
            if (item->type == XMLItemStartTag)
                OSTX_TRY(ParseTableCellProperties(item, cell));
        } else if (item->type == XMLItemStartTag) {
            OSTX_TRY(Skip());
        }
    }
}

// Reads the four side borders and the fill. Other children, such as diagonal lines, match none of
// the names and are skipped.
ResultCode DXmlSlidePart::ParseTableCellProperties(DXMLTokenizerItem* item,
                                                   PowerPointTableCell* cell) {
    using namespace xml_slide_tables;
    for (;;) {
        OSTX_TRY(Next(item));
        if (IsEnd(*item, "a:tcPr"))
            return kResultOk;
        if (item->type != XMLItemStartTag && item->type != XMLItemEmptyTag)
            continue;
        XmlTableBorder* border = Named(*item, "a:lnL")   ? &cell->leftBorder
                                 : Named(*item, "a:lnR") ? &cell->rightBorder
                                 : Named(*item, "a:lnT") ? &cell->topBorder
                                 : Named(*item, "a:lnB") ? &cell->bottomBorder
                                                         : nullptr;
        if (border) {
            const uint32_t width = atoui(item->GetXMLAttrValue("w"));
            // Two cases end early. A width of 0, or none, is no border at all, and its children
            // are skipped; an empty tag with a width is a border without a colour of its own.
            if (width == 0 || item->type == XMLItemEmptyTag) {
                if (width != 0) {
                    border->present = 1;
                    border->width = width;
                }
                if (item->type == XMLItemStartTag)
                    OSTX_TRY(Skip());
                continue;
            }
            border->present = 1;
            border->width = width;
            const std::string endName = item->name;
            for (;;) {
                OSTX_TRY(Next(item));
                if (item->type == XMLItemEndTag && endName == item->name)
                    break;
                // The null argument says that there is no shape to write to; just the colour is
                // wanted.
                if (IsTag(*item, "a:solidFill"))
                    OSTX_TRY(ParseSolidFill(item, nullptr, &border->color));
                else if (item->type == XMLItemStartTag)
                    OSTX_TRY(Skip());
            }
        } else if (IsTag(*item, "a:solidFill")) {
            XmlColorData colour{};
            OSTX_TRY(ParseSolidFill(item, nullptr, &colour));
            cell->fill.present = 1;
            cell->fill.color = colour;
        } else if (IsStart(*item, "a:gradFill")) {
            XmlColorData first{};
            // A cell has room for one fill colour, so a gradient is reduced to the first colour
            // that the reader hands back, and the second is not asked for.
            OSTX_TRY(ParseGradientFill(item, nullptr, &first, nullptr));
            cell->fill.present = 1;
            cell->fill.color = first;
        } else if (item->type == XMLItemStartTag) {
            OSTX_TRY(Skip());
        }
    }
}

// Builds a chart from the frame's rectangle and the relationship id in c:chart. Unlike tables,
// charts keep their rectangle in EMU. The chart is owned locally until the end, so an early return
// frees it.
ResultCode DXmlSlidePart::ParseChart(DXMLTokenizerItem* item, DXmlShape* frame) {
    using namespace xml_slide_tables;
    if (!item || !frame || !IsStart(*item, "a:graphicData"))
        return kErrBadArgument;
    std::unique_ptr<DXmlChart> chart(new (std::nothrow) DXmlChart);
    if (!chart)
        return kErrPptxNoMemory;
    chart->left = ClampEmu(frame->frameRect.left);
    chart->top = ClampEmu(frame->frameRect.top);
    chart->width = ClampEmu(frame->frameRect.right - frame->frameRect.left);
    chart->height = ClampEmu(frame->frameRect.bottom - frame->frameRect.top);
    // A chart outside a group keeps the group value it was created with.
    if (frame->parentGroup != kXmlUnset)
        chart->group = int32_t(frame->parentGroup);
    chart->shapeId = frame->id;
    for (;;) {
        OSTX_TRY(Next(item));
        if (IsEnd(*item, "a:graphicData"))
            break;
        if (IsTag(*item, "c:chart")) {
            if (const char* id = item->GetXMLAttrValue("r:id")) {
                // A copy is needed because the attribute belongs to the item, which the next read
                // fills anew.
                chart->relationshipId.reset(CopyOf(id));
                if (!chart->relationshipId)
                    return kErrPptxNoMemory;
            }
        }
        if (item->type == XMLItemStartTag)
            OSTX_TRY(Skip());
    }
    // Without an id there is nothing to load, so the chart is dropped and the slide is still read.
    if (!chart->relationshipId)
        return kResultOk;
    if (m_relationships) {
        char* path = nullptr;
        OSTX_TRY(m_relationships->GetRelationshipPath(chart->relationshipId.get(), &path, true));
        if (path) {
            // The target is copied into memory of the kind its owner releases, and the original
            // path is freed before the copy is tested, so it is not lost when memory runs out.
            chart->target.reset(CopyOf(path));
            std::free(path);
            if (!chart->target)
                return kErrPptxNoMemory;
        }
    }
    try {
        m_charts.push_back(std::move(chart));
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    return kResultOk;
}

// The chart stays owned by the part, and the pointer is good until FreeTablesAndCharts. A null
// chart argument may be used to test whether the index exists.
ResultCode DXmlSlidePart::GetChart(uint32_t index, DXmlChart** chart) {
    if (index >= m_charts.size())
        return kErrIndexPastEnd;
    if (chart)
        *chart = m_charts[index].get();
    return kResultOk;
}

// Finishes the tables once for the part: works out the parsed data, applies the style and makes a
// text shape for each cell. Later calls return at once, which prevents a second set of shapes.
ResultCode DXmlSlidePart::ProcessTableData(IXmlPowerPointParentFile* file) {
    if (m_tablesProcessed)
        return kResultOk;
    DXmlTableStylePart* styles = nullptr;
    if (file)
        OSTX_TRY(file->GetTableStyle(nullptr, &styles));
    for (DXmlTable& table : m_tables) {
        // Comes before the style and before the shapes, because the cells copied into the shapes
        // below must hold the finished values.
        table.ProcessParsedTableData();
        const char* guid = nullptr;
        const XmlTableStyle* style = nullptr;
        // A table without a style id, or with one that the style part does not know, simply goes
        // without a style.
        if (styles && table.GetStyleGuid(&guid) && styles->GetStyleFromGuid(guid, &style))
            OSTX_TRY(table.ApplyStyle(*style, this));
        for (uint32_t i = 0; i < table.GetCellCount(); ++i) {
            PowerPointTableCell* cell = nullptr;
            OSTX_TRY(table.GetCell(i, &cell));
            std::unique_ptr<DXmlShape> shape(new (std::nothrow) DXmlShape);
            if (!shape)
                return kErrPptxNoMemory;
            // The shape owns a copy of the cell, separate from the one in the table. Whoever
            // changes one later has to change the other, as VerifyTableFormat and
            // ShiftTableOffsets do.
            shape->tableCell.reset(new (std::nothrow) PowerPointTableCell(*cell));
            if (!shape->tableCell)
                return kErrPptxNoMemory;
            shape->kind = kXmlShapeTableCell;
            shape->startOffset = cell->startOffset;
            shape->textBodyOffset = cell->textBodyOffset;
            shape->parentGroup = kXmlUnset;
            shape->id = NextTableTextblockId();
            shape->flags = kXmlShapeTextBox;
            DXmlShape* added = nullptr;
            OSTX_TRY(AddShape(std::move(shape), &added));
            // Table cell and copy both point to the added shape; VerifyTableFormat needs the first
            // link to measure the text.
            cell->shape = added;
            added->tableCell->shape = added;
        }
    }
    m_tablesProcessed = true;
    return kResultOk;
}

// Fits the rows to their text in three steps: measure each cell, share the table's extra padding
// among the rows that are short of space, then move and stretch the cells. ProcessTableData must
// have run before, since a cell without a shape ends the call with an error.
ResultCode DXmlSlidePart::VerifyTableFormat(IXmlTableCellMeasurer* measurer) {
    if (!measurer)
        return kErrBadArgument;
    for (DXmlTable& table : m_tables) {
        const uint32_t rows = table.GetRowCount();
        std::vector<uint32_t> current(rows, 0), needed(rows, 0);
        ResultCode rc = kResultOk;
        for (uint32_t i = 0; i < table.GetCellCount() && rc == kResultOk; ++i) {
            PowerPointTableCell* cell = nullptr;
            rc = table.GetCell(i, &cell);
            if (rc != kResultOk)
                break;
            if (!cell->shape) {
                rc = kErrNoMemory;
                break;
            }
            ShapeRenderData data{};
            uint32_t height = 0;
            rc = measurer->FillOutShapeDataForPreRender(cell->shape, &data);
            if (rc == kResultOk)
                rc = measurer->PreRenderTextblock(&data, &height);
            if (rc != kResultOk)
                break;
            cell->textHeight = height;
            // Cells over several rows are left out, because their height says nothing about one
            // row alone. For the others the tallest text decides what the row needs.
            if (cell->rowSpan == 1 && cell->row < rows) {
                const int64_t own = int64_t(cell->bottom) - cell->top;
                current[cell->row] = own > 0 ? uint32_t(own) : 0;
                if (height > needed[cell->row])
                    needed[cell->row] = height;
            }
        }
        // Asked for after the loop, when the cells have their measured text heights.
        const uint32_t padding = table.CalcExtraPadding();
        if (rc != kResultOk)
            return rc;
        if (rows == 0)
            continue;
        uint64_t sum = 0;
        for (uint32_t r = 0; r < rows; ++r) {
            // From here on needed holds the shortfall of the row. The comparison keeps the
            // unsigned subtraction from wrapping when the row is already high enough.
            needed[r] = needed[r] > current[r] ? needed[r] - current[r] : 0;
            sum += needed[r];
        }
        // Extra height per row, as sums over the rows before each index.
        std::vector<int64_t> before(rows + 1, 0);
        // Shortfalls of 30 and 10 with a padding of 20 give extras of 15 and 5, so before becomes
        // 0, 15, 20. If no row is short, the padding is split evenly; rows cannot be 0 here
        // because of the test above.
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t extra =
                sum != 0 ? uint32_t(double(needed[r]) / double(sum) * padding) : padding / rows;
            before[r + 1] = before[r] + extra;
        }
        for (uint32_t i = 0; i < table.GetCellCount(); ++i) {
            PowerPointTableCell* cell = nullptr;
            OSTX_TRY(table.GetCell(i, &cell));
            // Row numbers are held at the number of rows, and the end is summed in 64 bits, so a
            // span that reaches past the table cannot index beyond before.
            const uint64_t first = cell->row < rows ? cell->row : rows;
            const uint64_t end = std::min<uint64_t>(uint64_t(cell->row) + cell->rowSpan, rows);
            // In the example above, a cell in the second row moves down by 15 and grows by 5,
            // while one spanning both rows stays in place and grows by 20.
            const int64_t down = before[first];
            const int64_t grown = end > first ? before[end] - before[first] : 0;
            cell->top = int32_t(std::min<int64_t>(int64_t(cell->top) + down, INT32_MAX));
            cell->bottom =
                int32_t(std::min<int64_t>(int64_t(cell->bottom) + down + grown, INT32_MAX));
            if (cell->shape && cell->shape->tableCell) {
                // The shape's copy gets the same edges and text height, or the text would be drawn
                // at the old place.
                PowerPointTableCell* copy = cell->shape->tableCell.get();
                copy->top = cell->top;
                copy->bottom = cell->bottom;
                copy->textHeight = cell->textHeight;
            }
        }
    }
    return kResultOk;
}

// Keeps stored positions right after bytes of the part were inserted or removed. The cells in the
// tables and the copies in the shapes hold their offsets separately, so both have to be shifted.
void DXmlSlidePart::ShiftTableOffsets(unsigned position, int delta) {
    for (DXmlTable& table : m_tables)
        (void)table.UpdateOffsets(position, delta);
    for (const auto& shape : m_shapes) {
        if (shape->tableCell)
            xml_slide_tables::ShiftCell(shape->tableCell.get(), position, delta);
    }
}

// Also resets the processed flag and the cell count. Otherwise tables read afterwards would not be
// finished by ProcessTableData, and the old cells would still count towards the limit.
void DXmlSlidePart::FreeTablesAndCharts() {
    m_tables.clear();
    m_charts.clear();
    m_tablesProcessed = false;
    m_tableCellCount = 0;
}

} // namespace Brommel_Ostrane_Stagewell
