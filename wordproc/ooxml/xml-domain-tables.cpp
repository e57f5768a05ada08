// Tables of a story part: the row format the layout needs (justification, cell boundaries and
// vertical-merge flags) built from w:tbl, w:tblPr, w:tblGrid, w:tr, w:trPr, w:tc and w:tcPr, the
// table descriptions cache, and where a cell keeps its properties. Widths are twips in 16 bits
// (ECMA-376 Part 1, 17.4).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/small-props.h"

namespace {

// The tokenizer reports a start tag and an empty element as different types, so "<w:tc/>" does not
// match here; a caller that takes both forms has to ask IsEmptyOf as well.
bool IsStartOf(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemStartTag && Is(item, name);
}

bool IsEmptyOf(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemEmptyTag && Is(item, name);
}

bool IsEndOf(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemEndTag && Is(item, name);
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give a negative
// width.
int16_t ClampTwips(int64_t value) {
    return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

/// Grid columns and cells a row format holds.
constexpr uint32_t kMaxColumns = DXmlDomainPart::kMaxTableColumns;

/// The properties of one cell while its row is read.
struct CellRead {
    // These defaults stand for a cell without a w:tcPr: 1440 twips wide, one grid column, no merge
    // flags. ReadRowCells puts them back at each w:tc, so nothing carries over from the cell
    // before.
    int16_t width = 1440;
    int16_t flags = 0;
    uint32_t span = 1;
    XmlBorderSides borders;
};

} // namespace

// The table readers wait for a particular end tag or offset, so running out of input inside their
// loops means the XML is cut short and is reported as corrupt.
ResultCode DXmlDomainPart::NextTableItem(DXMLTokenizerItem* item) {
    const ResultCode rc = NextItem(item);
    return rc == kXMLEndOfInput ? kErrXmlDomainCorrupt : rc;
}

// Must be called right after a start tag was read; the tokenizer then stands behind the matching
// end tag and the caller's loop goes on from there. Tokenizer codes are turned into the part's own
// result codes here.
ResultCode DXmlDomainPart::SkipTableElement() {
    const unsigned rc = m_tokenizer.SkipElement(nullptr, nullptr);
    if (rc == kXMLOk)
        return kResultOk;
    if (rc == kXMLEndOfInput || rc == kXMLBadAttribute)
        return kErrXmlDomainCorrupt;
    return rc == kXMLOutOfMemory ? kErrXmlDomainNoMemory : ResultCode(rc);
}

// Reads with the part's own tokenizer, so the position moves on with it. Callers pass the name of
// the element whose start tag they have just read.
ResultCode DXmlDomainPart::ReadBorders(const char* endName, XmlBorderSides* sides) {
    return ParseBorderSides(&m_tokenizer, endName, sides);
}

// A missing w:w and the type "auto" both give 0 with a good result, so callers can't tell them
// from a stated zero. ParseCellProperties replaces such a width by 1440, while an indent or a grid
// column keeps the 0.
ResultCode DXmlDomainPart::GetTableWidth(const DXMLTokenizerItem& item, int16_t* width) {
    if (!width)
        return kErrBadArgument;
    *width = 0;
    const char* w = item.GetXMLAttrValue("w:w");
    const char* type = item.GetXMLAttrValue("w:type");
    if (!w)
        return kResultOk;
    if (type && std::strcmp(type, "auto") == 0)
        return kResultOk;
    // A percentage is in fiftieths of a percent ("2500"), or written with its sign ("50%").
    const bool percentSign = std::strchr(w, '%') != nullptr;
    // Both notations end in fiftieths: "2500" with type pct is 2500, and "50%" is 50 * 50 = 2500.
    // Divided by 5000, either is half of kPercentReferenceWidth. The sign decides even when w:type
    // says something else or is absent.
    if ((type && std::strcmp(type, "pct") == 0) || percentSign) {
        int64_t fiftieths = 0;
        if (percentSign) {
            const double percent = std::strtod(w, nullptr);
            // Converting an infinite, NaN or huge double to an integer is undefined, so the value
            // is tested and bounded before the cast.
            fiftieths = std::isfinite(percent) ? int64_t(std::clamp(percent, -1e6, 1e6) * 50.0) : 0;
        } else {
            fiftieths = ParseXmlInteger(w, -1000000, 1000000);
        }
        *width = ClampTwips(fiftieths * kPercentReferenceWidth / 5000);
        return kResultOk;
    }
    *width = ClampTwips(ParseXmlInteger(w, INT16_MIN, INT16_MAX));
    return kResultOk;
}

// Expects the tokenizer just behind the w:trPr start tag and reads through its end tag. An output
// may be null when the caller has no use for it; the others get their defaults first, so a
// property that is absent reads as 0 or false.
ResultCode DXmlDomainPart::ParseRowProperties(uint32_t* gridBefore, int16_t* justification,
                                              bool* deleted, bool* hidden) {
    if (gridBefore)
        *gridBefore = 0;
    if (justification)
        *justification = 0;
    if (deleted)
        *deleted = false;
    if (hidden)
        *hidden = false;
    DXMLTokenizerItem item{};
    for (;;) {
        OSTX_TRY(NextTableItem(&item));
        if (IsEndOf(item, "w:trPr"))
            return kResultOk;
        if (item.type == XMLItemStartTag) {
            // An element with content is passed over whole, so that names nested in it are not
            // taken for properties of the row.
            OSTX_TRY(SkipTableElement());
            continue;
        }
        if (item.type != XMLItemEmptyTag)
            continue;
        // One attribute serves several properties, each with its own rule for its absence: w:jc
        // and w:gridBefore are ignored without it, w:hidden counts as on, and w:del counts by its
        // presence whatever the value.
        const char* val = item.GetXMLAttrValue("w:val");
        if (Is(item, "w:jc") && justification && val) {
            // The transitional names and the strict ones (start, end).
            if (std::strcmp(val, "left") == 0 || std::strcmp(val, "start") == 0)
                *justification = 0;
            else if (std::strcmp(val, "center") == 0)
                *justification = 1;
            else if (std::strcmp(val, "right") == 0 || std::strcmp(val, "end") == 0)
                *justification = 2;
        } else if (Is(item, "w:gridBefore") && gridBefore && val) {
            *gridBefore = uint32_t(ParseXmlInteger(val, 0, kMaxColumns));
        } else if (Is(item, "w:del") && deleted) {
            *deleted = true;
        } else if (Is(item, "w:hidden") && hidden) {
            *hidden = !val || ParseOnOffValue(val);
        }
    }
}

// Expects the tokenizer just behind the w:tcPr start tag. Width, flags and span are gathered in
// locals and handed over at the end, so an error leaves the caller's values alone; borders is
// filled while reading.
ResultCode DXmlDomainPart::ParseCellProperties(int16_t* width, int16_t* flags, uint32_t* span,
                                               XmlBorderSides* borders) {
    int16_t w = 0;
    int16_t f = 0;
    uint32_t s = 1;
    DXMLTokenizerItem item{};
    for (;;) {
        OSTX_TRY(NextTableItem(&item));
        if (IsEndOf(item, "w:tcPr"))
            break;
        // Has to come before the general skip of start tags, which would otherwise swallow the
        // borders. With a null borders argument the element is skipped like the rest.
        if (borders && IsStartOf(item, "w:tcBorders")) {
            OSTX_TRY(ReadBorders("w:tcBorders", borders));
            continue;
        }
        if (item.type == XMLItemStartTag) {
            OSTX_TRY(SkipTableElement());
            continue;
        }
        if (item.type != XMLItemEmptyTag)
            continue;
        if (Is(item, "w:tcW")) {
            OSTX_TRY(GetTableWidth(item, &w));
        } else if (Is(item, "w:vMerge")) {
            const char* val = item.GetXMLAttrValue("w:val");
            // A w:vMerge without a value continues the merge from above and gives 0x20; "restart"
            // begins a merged group and gives 0x20 | 0x40 = 0x60.
            f = int16_t(0x20 | (val && std::strcmp(val, "restart") == 0 ? 0x40 : 0));
        } else if (Is(item, "w:gridSpan")) {
            const char* val = item.GetXMLAttrValue("w:val");
            s = val ? uint32_t(ParseXmlInteger(val, 1, kMaxColumns)) : 1;
        }
    }
    // A width of zero or less, which also covers an absent w:tcW and "auto", falls back to the
    // same 1440 that a cell without properties gets.
    if (width)
        *width = w > 0 ? w : 1440;
    if (flags)
        *flags = f;
    if (span)
        *span = s;
    return kResultOk;
}

// Reads from the w:tbl start tag to the first row, or to the table's end if it has no rows, and
// leaves the tokenizer there. The grid must have room for kMaxColumns entries; unused ones stay 0,
// which is how GetRowFormat finds the number of columns.
ResultCode DXmlDomainPart::ParseTableProperties(uint32_t tableStartOffset, int16_t* indent,
                                                int16_t* grid, XmlBorderSides* borders) {
    if (!indent || !grid)
        return kErrBadArgument;
    *indent = 0;
    std::fill(grid, grid + kMaxColumns, int16_t(0));
    OSTX_TRY(RestartTokenizer(tableStartOffset));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextTableItem(&item));
    if (!IsStartOf(item, "w:tbl"))
        return kErrXmlDomainCorrupt;
    // Start tags are entered here rather than skipped, so these two flags tell whether an indent,
    // a style or a column belongs to the element it is expected in.
    bool inTablePr = false;
    bool inGrid = false;
    uint32_t columns = 0;
    // A table without a style of its own takes the default table style (ECMA-376 Part 1,
    // 17.7.6); a style id the part does not hold gives it no style's borders.
    uint32_t style = m_styles ? m_styles->GetDefaultTableStyle() : ~0u;
    XmlBorderSides own;
    for (;;) {
        OSTX_TRY(NextTableItem(&item));
        if (IsStartOf(item, "w:tr") || IsEndOf(item, "w:tbl")) {
            // Style and own borders are combined only now, when w:tblPr has been read, so the
            // order of w:tblStyle and w:tblBorders inside it does not matter. The style's sides go
            // in first and the table's own are laid over them.
            if (borders) {
                *borders = XmlBorderSides{};
                if (m_styles)
                    OSTX_TRY(m_styles->GetTableStyleBorders(style, borders));
                borders->Apply(own);
            }
            return kResultOk;
        }
        if (inTablePr && IsEmptyOf(item, "w:tblStyle")) {
            if (!m_styles || !m_styles->FindStyleIndex(item.GetXMLAttrValue("w:val"), &style))
                style = ~0u;
            continue;
        }
        if (inTablePr && IsStartOf(item, "w:tblBorders")) {
            OSTX_TRY(ReadBorders("w:tblBorders", &own));
            continue;
        }
        if (item.type == XMLItemStartTag || item.type == XMLItemEndTag) {
            const bool start = item.type == XMLItemStartTag;
            if (Is(item, "w:tblPr"))
                inTablePr = start;
            else if (Is(item, "w:tblGrid"))
                inGrid = start;
            continue;
        }
        if (item.type != XMLItemEmptyTag)
            continue;
        if (inTablePr && Is(item, "w:tblInd")) {
            OSTX_TRY(GetTableWidth(item, indent));
        } else if (inGrid && Is(item, "w:gridCol") && columns < kMaxColumns) {
            // Columns past the last one a row can hold are read and dropped.
            OSTX_TRY(GetTableWidth(item, &grid[columns]));
            ++columns;
        }
    }
}

// Gives the index along with the depth because the byte cache uses the same index for the
// paragraph's offset. Depth 0 means outside any table. The paragraph plex must exist; it is not
// tested here.
ResultCode DXmlDomainPart::ParagraphDepth(uint32_t cp, uint32_t* index, uint8_t* depth) {
    OSTX_TRY(m_paragraphPlex->GetRangeIndex(cp, index));
    unsigned s = 0;
    unsigned e = 0;
    LvcEntry entry;
    OSTX_TRY(m_paragraphPlex->GetRangeByIndex(*index, &s, &e, &entry));
    *depth = entry.depth;
    return kResultOk;
}

// The tables keep no offset for w:tbl itself. It is found by reading forward from an earlier
// paragraph and remembering the latest w:tbl start tag until the first row's w:tr is reached. The
// depth picks the row when the first cell opens with a nested table: the row of the outer table is
// then the one looked up.
ResultCode DXmlDomainPart::FindTableStart(uint32_t first, uint8_t depth, uint32_t* offset) {
    // The first row's w:tr start tag is where its row mark's bytes begin.
    unsigned rowStart = 0;
    unsigned rowEnd = 0;
    OSTX_TRY(m_paragraphPlex->GetRowBounds(first, depth, &rowStart, &rowEnd));
    if (rowEnd == 0)
        return kErrXmlDomainCorrupt;
    unsigned markIndex = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeIndex(rowEnd - 1, &markIndex));
    unsigned rowOffset = 0;
    OSTX_TRY(m_byteCache->GetEntry(markIndex, &rowOffset));
    // Scan from the nearest paragraph before the table that is not a row mark, in the same
    // story; from the start of the part when there is none.
    unsigned firstIndex = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeIndex(first, &firstIndex));
    unsigned scanFrom = 0;
    // Row marks are passed over because their entry points back to their w:tr, which lies before
    // the paragraphs of that row; a paragraph gives a later start and a shorter scan.
    for (unsigned i = firstIndex; i > 0; --i) {
        unsigned s = 0;
        unsigned e = 0;
        LvcEntry entry;
        OSTX_TRY(m_paragraphPlex->GetRangeByIndex(i - 1, &s, &e, &entry));
        if (entry.flags & LvcEntry::kRowEnd)
            continue;
        // A paragraph of another story ends the search as well, but its offset is not used:
        // scanFrom stays 0 and the part is read from its start.
        if (!m_domainManager || m_domainManager->GetDomain(s) == m_domainManager->GetDomain(first))
            OSTX_TRY(m_byteCache->GetEntry(i - 1, &scanFrom));
        break;
    }
    if (scanFrom > rowOffset)
        return kErrXmlDomainCorrupt;
    OSTX_TRY(RestartTokenizer(scanFrom));
    bool found = false;
    DXMLTokenizerItem item{};
    for (;;) {
        OSTX_TRY(NextTableItem(&item));
        const uint32_t at = m_tokenizerBase + item.start;
        // The scan went past the row's offset without an element starting there, so the byte cache
        // and the XML disagree.
        if (at > rowOffset)
            return kErrXmlDomainCorrupt;
        if (IsStartOf(item, "w:tbl")) {
            *offset = at;
            // A later w:tbl replaces an earlier one. With w:tbl at 500 and the row's w:tr at 620,
            // the answer is 500 even if an empty table was met at 430.
            found = true;
        } else if (at == rowOffset) {
            return found && IsStartOf(item, "w:tr") ? kResultOk : kErrXmlDomainCorrupt;
        }
    }
}

// The grid pointer leads into the table cache, not to a copy. It holds until another description
// is read, since that shifts or drops entries; a caller that needs it longer has to copy the
// columns, as GetRowFormat does.
ResultCode DXmlDomainPart::GetTableProperties(uint32_t cp, int16_t* indent, const int16_t** grid) {
    if (!indent || !grid)
        return kErrBadArgument;
    const TableEntry* entry = nullptr;
    OSTX_TRY(GetTableEntry(cp, &entry));
    *indent = entry->indent;
    *grid = entry->grid;
    return kResultOk;
}

// A description is found again by the first and end positions of its table at the depth of cp.
// Nothing here compares it with the XML, so an edit that changes tables has to empty the cache, as
// RemoveEmptyTables does by setting m_tableCacheCount to 0. The returned pointer is good until the
// next description is read.
ResultCode DXmlDomainPart::GetTableEntry(uint32_t cp, const TableEntry** found) {
    if (!m_paragraphPlex || !m_byteCache || !found)
        return kErrBadArgument;
    uint32_t index = 0;
    uint8_t depth = 0;
    OSTX_TRY(ParagraphDepth(cp, &index, &depth));
    if (depth == 0)
        return kErrBadArgument; // not inside a table
    unsigned first = 0;
    unsigned end = 0;
    OSTX_TRY(
        m_paragraphPlex->GetTableBounds(cp, depth, DLvc::kNoLimit, DLvc::kNoLimit, &first, &end));
    for (uint32_t i = 0; i < m_tableCacheCount; ++i)
        if (m_tables[i].first == first && m_tables[i].end == end) {
            *found = &m_tables[i];
            return kResultOk;
        }
    uint32_t start = 0;
    // Done before the cache is touched, so a table that can't be located costs no cached entry.
    OSTX_TRY(FindTableStart(first, depth, &start));
    // The newest description goes in front; the oldest of a full cache is dropped.
    const uint32_t kept = std::min<uint32_t>(m_tableCacheCount, kTableCacheSize - 1);
    // The ranges overlap and move up by one, so the copy runs from the back. In a full cache of N,
    // kept is N - 1: slots 0 to N - 2 move to 1 to N - 1 and slot 0 is free.
    std::move_backward(m_tables, m_tables + kept, m_tables + kept + 1);
    m_tableCacheCount = kept + 1;
    TableEntry& entry = m_tables[0];
    entry.first = first;
    entry.end = end;
    const ResultCode rc = ParseTableProperties(start, &entry.indent, entry.grid, &entry.borders);
    // The result is tested by hand rather than with OSTX_TRY, because the shift has to be undone
    // before returning. An entry dropped to make room is not brought back.
    if (rc != kResultOk) {
        // A description half read is not kept.
        std::move(m_tables + 1, m_tables + m_tableCacheCount, m_tables);
        --m_tableCacheCount;
        return rc;
    }
    *found = &entry;
    return kResultOk;
}

// The array of cells must hold at least as many entries as the row has cells, counted by itcMac.
// The result is one set of bits for each cell.
void DXmlDomainPart::ResolveCellBorders(const XmlBorderSides& table, const XmlBorderSides* cells,
                                        bool firstRow, bool lastRow, wdSmallTAP* tap) {
    const uint32_t n = uint32_t(std::clamp<int16_t>(tap->itcMac, 0, int16_t(kMaxColumns)));
    for (uint32_t c = 0; c < n; ++c) {
        // The table's side at each side of the cell: outer at the table's edges, inside between.
        XmlBorderSides sides;
        // The four outer sides count as stated from the start, so a side without a line in the
        // table is a definite "no line" rather than an unknown one.
        sides.stated = 0xF;
        auto from = [&](uint8_t cellSide, uint8_t tableSide) {
            if (table.HasLine(tableSide))
                sides.lines = uint8_t(sides.lines | cellSide);
        };
        from(XmlBorderSides::kTop, firstRow ? XmlBorderSides::kTop : XmlBorderSides::kInsideH);
        from(XmlBorderSides::kBottom,
             lastRow ? XmlBorderSides::kBottom : XmlBorderSides::kInsideH);
        // In a row of three cells, the first takes the table's left side and its inside vertical
        // line, the middle one the inside line twice, the last the inside line and the table's
        // right side. A single cell is both first and last and takes both outer sides.
        from(XmlBorderSides::kLeft, c == 0 ? XmlBorderSides::kLeft : XmlBorderSides::kInsideV);
        from(XmlBorderSides::kRight,
             c + 1 == n ? XmlBorderSides::kRight : XmlBorderSides::kInsideV);
        XmlBorderSides own = cells[c];
        own.stated &= 0xF; // a cell's inside sides matter only to a table of its own
        sides.Apply(own);
        uint8_t bits = 0;
        if (sides.HasLine(XmlBorderSides::kTop))
            bits |= kCellBorderTop;
        if (sides.HasLine(XmlBorderSides::kLeft))
            bits |= kCellBorderLeft;
        if (sides.HasLine(XmlBorderSides::kBottom))
            bits |= kCellBorderBottom;
        if (sides.HasLine(XmlBorderSides::kRight))
            bits |= kCellBorderRight;
        tap->cellBorders[c] = bits;
    }
    tap->bordersResolved = true;
}

// Appends the row's cells to tap, starting from the left edge the caller has put in
// rgdxaCenter[0]; n cells make n + 1 boundaries. Widths come from the grid, or from the cells when
// ownWidths is set. If a cell reaches past the grid, needOwnWidths is set and the caller has to
// read the row again.
ResultCode DXmlDomainPart::ReadRowCells(uint32_t rowOffset, const int16_t* grid, uint32_t columns,
                                        bool ownWidths, wdSmallTAP* tap, bool* needOwnWidths,
                                        XmlBorderSides* cellSides) {
    OSTX_TRY(RestartTokenizer(rowOffset));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextTableItem(&item));
    if (!IsStartOf(item, "w:tr"))
        return kErrXmlDomainCorrupt;
    uint32_t gridPos = 0;
    CellRead cell;
    bool inCell = false;
    for (;;) {
        OSTX_TRY(NextTableItem(&item));
        if (IsEndOf(item, "w:tr"))
            return kResultOk;
        // Cell content is skipped whole, so that the cells and row ends of a nested table are not
        // taken for this row's. Other elements are entered, so a cell inside a wrapping element is
        // still found.
        if (IsStartOf(item, "w:p") || IsStartOf(item, "w:tbl")) {
            OSTX_TRY(SkipTableElement());
            continue;
        }
        if (IsStartOf(item, "w:trPr")) {
            uint32_t before = 0;
            OSTX_TRY(ParseRowProperties(&before, &tap->jc, nullptr, nullptr));
            // Columns left out before the first cell push the row's left edge: with an indent of
            // 100, a grid of 1000 and 2000 and a w:gridBefore of 1, the row begins at 1100.
            // Columns beyond the grid add nothing.
            if (!ownWidths) {
                int32_t left = tap->rgdxaCenter[0];
                for (uint32_t c = gridPos; c < std::min(gridPos + before, columns); ++c)
                    left += grid[c];
                tap->rgdxaCenter[0] = ClampTwips(left);
            }
            gridPos += before;
            continue;
        }
        if (IsStartOf(item, "w:tc") || IsEmptyOf(item, "w:tc")) {
            cell = CellRead{};
            inCell = item.type == XMLItemStartTag;
            // A start tag waits for its properties and end tag. An empty w:tc has neither and
            // falls through to be closed at once with the defaults.
            if (inCell)
                continue;
        } else if (IsStartOf(item, "w:tcPr")) {
            OSTX_TRY(ParseCellProperties(&cell.width, &cell.flags, &cell.span, &cell.borders));
            continue;
        } else if (!IsEndOf(item, "w:tc") || !inCell) {
            continue;
        }
        // A cell ends (its end tag, or an empty w:tc): its boundary and flags.
        inCell = false;
        const uint32_t n = uint32_t(tap->itcMac);
        if (n >= kMaxColumns)
            continue; // cells past the last a row holds are read and dropped
        int32_t width = cell.width;
        if (!ownWidths) {
            // In a grid of 1000, 2000 and 1500, a cell that begins at column 1 and spans two is
            // 3500 wide, whatever its w:tcW says. With an empty grid each cell already uses its
            // own width, so no second reading is asked for.
            if (gridPos + cell.span <= columns) {
                width = 0;
                for (uint32_t c = gridPos; c < gridPos + cell.span; ++c)
                    width += grid[c];
            } else if (columns > 0) {
                *needOwnWidths = true;
            }
        }
        // Added in 32 bits and then clamped: a very wide row stops at the 16-bit limit instead of
        // wrapping to the left.
        tap->rgdxaCenter[n + 1] = ClampTwips(int32_t(tap->rgdxaCenter[n]) + width);
        tap->rgtc[n][0] = uint16_t(cell.flags);
        if (cellSides)
            cellSides[n] = cell.borders;
        gridPos += cell.span;
        tap->itcMac = int16_t(n + 1);
    }
}

// The position must be that of a row mark, because its byte entry is read as the offset of the
// row's w:tr. On an error tap is left in its default state, never half filled.
ResultCode DXmlDomainPart::GetRowFormat(uint32_t rowMarkCp, wdSmallTAP* tap) {
    if (!tap)
        return kErrBadArgument;
    *tap = wdSmallTAP{};
    const TableEntry* table = nullptr;
    OSTX_TRY(GetTableEntry(rowMarkCp, &table));
    // Copied: reading the row may read another table into the cache.
    const int16_t indent = table->indent;
    const XmlBorderSides tableBorders = table->borders;
    const uint32_t tableFirst = table->first;
    const uint32_t tableEnd = table->end;
    int16_t grid[kMaxColumns];
    std::copy(table->grid, table->grid + kMaxColumns, grid);
    uint32_t columns = 0;
    // The first column of zero width ends the grid: 1000, 2000, 0, 500 counts as two columns.
    while (columns < kMaxColumns && grid[columns] != 0)
        ++columns;
    uint32_t index = 0;
    uint8_t depth = 0;
    OSTX_TRY(ParagraphDepth(rowMarkCp, &index, &depth));
    unsigned rowStart = 0;
    unsigned rowEnd = 0;
    OSTX_TRY(m_paragraphPlex->GetRowBounds(rowMarkCp, depth, &rowStart, &rowEnd));
    unsigned rowOffset = 0;
    OSTX_TRY(m_byteCache->GetEntry(index, &rowOffset));
    tap->rgdxaCenter[0] = indent;
    bool needOwnWidths = false;
    XmlBorderSides cellSides[kMaxColumns];
    ResultCode rc = ReadRowCells(rowOffset, grid, columns, false, tap, &needOwnWidths, cellSides);
    // The reading appends to tap, so the second one needs a fresh tap with the indent set again;
    // otherwise the cells would be counted twice.
    if (rc == kResultOk && needOwnWidths) {
        // Cells that need more columns than the grid has: every width from the cells.
        *tap = wdSmallTAP{};
        tap->rgdxaCenter[0] = indent;
        rc = ReadRowCells(rowOffset, grid, columns, true, tap, &needOwnWidths, cellSides);
    }
    if (rc != kResultOk) {
        *tap = wdSmallTAP{};
        return rc;
    }
    // For a table at 10 to 50, the row at 10 to 25 takes the table's top side, but the inside
    // horizontal line at its bottom.
    ResolveCellBorders(tableBorders, cellSides, rowStart <= tableFirst, rowEnd >= tableEnd, tap);
    return kResultOk;
}

// There are three good outcomes: hasTcPr with the offset of w:tcPr, no hasTcPr with the offset of
// the w:tc, or offset 0 when the row has no such cell or no w:tr stands at the row's offset. The
// caller has to test the offset even after kResultOk. cellIndex counts from 0.
ResultCode DXmlDomainPart::FindTcpr(uint32_t rowMarkCp, uint32_t cellIndex, uint32_t* offset,
                                    bool* hasTcPr) {
    if (!offset || !hasTcPr || !m_paragraphPlex || !m_byteCache)
        return kErrBadArgument;
    *offset = 0;
    *hasTcPr = false;
    unsigned index = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeIndex(rowMarkCp, &index));
    unsigned rowOffset = 0;
    OSTX_TRY(m_byteCache->GetEntry(index, &rowOffset));
    OSTX_TRY(RestartTokenizer(rowOffset));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextTableItem(&item));
    if (!IsStartOf(item, "w:tr"))
        return kResultOk;
    uint32_t cells = 0;
    bool inTarget = false;
    for (;;) {
        OSTX_TRY(NextTableItem(&item));
        const uint32_t at = m_tokenizerBase + item.start;
        if (IsEndOf(item, "w:tr"))
            return kResultOk;
        if (IsStartOf(item, "w:p") || IsStartOf(item, "w:tbl")) {
            // Keeps the cells of nested tables out of the count, so that cellIndex means the same
            // cell as in ReadRowCells.
            OSTX_TRY(SkipTableElement());
            continue;
        }
        if (!inTarget) {
            if (IsStartOf(item, "w:tc") || IsEmptyOf(item, "w:tc")) {
                if (cells++ == cellIndex) {
                    *offset = at;
                    // An empty w:tc has no inside to search. The offset then points to an empty
                    // element, which the caller must open before it can put properties in.
                    if (item.type == XMLItemEmptyTag)
                        return kResultOk;
                    inTarget = true;
                }
            }
            continue;
        }
        if (IsStartOf(item, "w:tcPr") || IsEmptyOf(item, "w:tcPr")) {
            *hasTcPr = true;
            *offset = at;
            return kResultOk;
        }
        // The cell ended without properties, so the offset still names its w:tc start tag.
        if (IsEndOf(item, "w:tc"))
            return kResultOk;
    }
}
