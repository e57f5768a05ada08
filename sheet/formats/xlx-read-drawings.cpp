// Chart anchors of SpreadsheetML drawings (xdr:wsDr, ECMA-376 Part 1, 20.5.2): the drawings of
// worksheets and chart sheets, each graphic frame holding a chart found with its position, and
// the chart records the sheet driver hands the workbook model at open.
#include "sheet/formats/xlx-read-chart.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/utf8.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

const char kDrawingRel[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";

/// The frame's name keeps at most this many bytes.
constexpr size_t kFrameNameMax = 31;

/// One chart anchor of a drawing.
struct Anchor {
    uint32_t placement[9];
    std::string name; ///< decoded UTF-8
    std::string rel_id;
};

int32_t Clamp(int64_t v) {
    return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

/// The folder of a part name with its "/" ("xl/drawings/drawing1.xml" gives "xl/drawings/").
std::string FolderOf(const char* part) {
    const char* slash = std::strrchr(part, '/');
    return slash ? std::string(part, size_t(slash - part + 1)) : std::string();
}

/// The decimal text of the element the walk stands on.
ResultCode ElementInt(XlxWalk& w, int32_t* value) {
    *value = 0;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    std::string text;
    for (;;) {
        OSTX_TRY(w.Next());
        if (w.item.type == XMLItemEndTag && w.item.depth <= depth)
            break;
        if (w.item.type == XMLItemText)
            text.append(w.item.name, w.item.length);
    }
    int64_t v = 0;
    if (gdw_xlx_parse_int(text.data(), text.size(), &v))
        *value = Clamp(v);
    return kResultOk;
}

/// xdr:from or xdr:to into four values from `at`.
ResultCode ReadCorner(XlxWalk& w, uint32_t* values) {
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        int slot = w.Is("xdr:col")      ? 0
                   : w.Is("xdr:colOff") ? 1
                   : w.Is("xdr:row")    ? 2
                   : w.Is("xdr:rowOff") ? 3
                                        : -1;
        if (slot < 0)
            continue;
        int32_t v = 0;
        OSTX_TRY(ElementInt(w, &v));
        values[slot] = uint32_t(v);
    }
}

/// The graphic frame the walk stands on: its name, and the chart's relationship id when it holds
/// a chart (*chart set).
ResultCode ReadFrame(XlxWalk& w, Anchor* anchor, bool* chart) {
    *chart = false;
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (w.Is("xdr:nvGraphicFramePr") && w.IsStart()) {
            const int32_t d = w.item.depth;
            for (bool inPr = true;;) {
                OSTX_TRY(w.Child(d, &inPr));
                if (!inPr)
                    break;
                if (!w.Is("xdr:cNvPr"))
                    continue;
                const char* name = w.Attr("name");
                std::string text = name ? name : "";
                text.resize(gdw_xlx_decode_entities(text.data(), text.size(), text.data(),
                                                    GDW_XLX_LF_TO_SPACE));
                if (text.size() > kFrameNameMax) {
                    // Cut on a character's first byte.
                    size_t n = kFrameNameMax;
                    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80)
                        --n;
                    text.resize(n);
                }
                anchor->name = text;
            }
        } else if (w.Is("a:graphic") && w.IsStart()) {
            const int32_t d = w.item.depth;
            for (bool inGraphic = true;;) {
                OSTX_TRY(w.Child(d, &inGraphic));
                if (!inGraphic)
                    break;
                if (!w.Is("a:graphicData") || !w.IsStart())
                    continue;
                const int32_t dd = w.item.depth;
                for (bool inData = true;;) {
                    OSTX_TRY(w.Child(dd, &inData));
                    if (!inData)
                        break;
                    if (!w.Is("c:chart"))
                        continue;
                    const char* id = w.Attr("r:id");
                    if (!id)
                        return kErrFailed;
                    anchor->rel_id = id;
                    *chart = true;
                }
            }
        }
    }
}

/// The anchor element the walk stands on; *chart tells whether it anchors a chart.
ResultCode ReadAnchor(XlxWalk& w, uint32_t kind, Anchor* anchor, bool* chart) {
    *chart = false;
    std::memset(anchor->placement, 0, sizeof anchor->placement);
    anchor->placement[0] = kind;
    anchor->name.clear();
    anchor->rel_id.clear();
    if (!w.IsStart())
        return kResultOk;
    uint32_t* v = anchor->placement + 1;
    const int32_t depth = w.item.depth;
    for (bool more = true;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (w.Is("xdr:from") && kind != GDW_XLX_ANCHOR_ABSOLUTE) {
            OSTX_TRY(ReadCorner(w, v));
        } else if (w.Is("xdr:to") && kind == GDW_XLX_ANCHOR_TWO_CELL) {
            OSTX_TRY(ReadCorner(w, v + 4));
        } else if (w.Is("xdr:pos") && kind == GDW_XLX_ANCHOR_ABSOLUTE) {
            v[0] = uint32_t(Clamp(w.Int("x", 0)));
            v[1] = uint32_t(Clamp(w.Int("y", 0)));
        } else if (w.Is("xdr:ext") && kind != GDW_XLX_ANCHOR_TWO_CELL) {
            uint32_t* at = kind == GDW_XLX_ANCHOR_ABSOLUTE ? v + 2 : v + 4;
            at[0] = uint32_t(Clamp(w.Int("cx", 0)));
            at[1] = uint32_t(Clamp(w.Int("cy", 0)));
        } else if (w.Is("xdr:graphicFrame")) {
            OSTX_TRY(ReadFrame(w, anchor, chart));
        }
    }
}

/// The chart anchors of a drawing part, at most `limit` of them (a drawing without xdr:wsDr has
/// none).
ResultCode ReadAnchors(gdw_zfile_ident_t* package, const char* drawing, size_t limit,
                       std::vector<Anchor>* anchors) {
    gdw_xlx_part_source_t source{};
    XlxWalk w{};
    OSTX_TRY(xlx_walk_part(package, drawing, &source, &w));
    bool found = false;
    ResultCode rc = w.Root("xdr:wsDr", &found);
    if (rc == kErrCannotHandle || (rc == kResultOk && !found))
        return kResultOk;
    OSTX_TRY(rc);
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    for (bool more = true; anchors->size() < limit;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        uint32_t kind = 0;
        if (w.Is("xdr:absoluteAnchor"))
            kind = GDW_XLX_ANCHOR_ABSOLUTE;
        else if (w.Is("xdr:oneCellAnchor"))
            kind = GDW_XLX_ANCHOR_ONE_CELL;
        else if (w.Is("xdr:twoCellAnchor"))
            kind = GDW_XLX_ANCHOR_TWO_CELL;
        if (kind == 0)
            continue;
        Anchor anchor;
        bool chart = false;
        OSTX_TRY(ReadAnchor(w, kind, &anchor, &chart));
        if (chart)
            anchors->push_back(std::move(anchor));
    }
    return kResultOk;
}

/// The part a relationship of `part` names (by id, or by type when id is null); an empty text
/// when it does not resolve.
ResultCode Resolve(gdw_zfile_ident_t* package, const char* part, const char* id, const char* type,
                   std::string* target) {
    target->clear();
    gdw_xlx_rel_request_t request{};
    request.id = id;
    request.type = id ? nullptr : type;
    const std::string base = FolderOf(part);
    const ResultCode rc = gdw_xlx_read_rels(package, part, base.c_str(), &request, 1, nullptr);
    if (rc == kResultOk && request.target)
        *target = request.target;
    gdw_xlx_free_rel_requests(&request, 1);
    return rc;
}

void FreeRecord(gdw_cache_chart_t* record) {
    gdw_chart_free_text(&record->title);
    std::free(record->part_name);
    record->part_name = nullptr;
}

/// The record of one anchor: titled by its frame, pre-read, appended. A chart relationship that
/// does not resolve, or a part that holds no chart, adds nothing.
ResultCode AddAnchorChart(gdw_sheet_ident_t* ident, const char* drawing, const Anchor& anchor,
                          xls_array* charts) {
    gdw_zfile_ident_t* package = ident->package;
    std::string part;
    OSTX_TRY(Resolve(package, drawing, anchor.rel_id.c_str(), nullptr, &part));
    if (part.empty() || !gdw_xlx_has_part(package, part.c_str()))
        return kResultOk;
    gdw_cache_chart_t record{};
    std::memcpy(record.placement, anchor.placement, sizeof record.placement);
    if (!anchor.name.empty() && !(record.title.text = dup2ucs2(anchor.name.c_str())))
        return kErrNoMemory;
    ResultCode rc = gdw_xlx_preread_chart(package, ident->sheet, part.c_str(), &record);
    if (rc == kErrCannotHandle) {
        FreeRecord(&record);
        return kResultOk;
    }
    if (rc == kResultOk)
        rc = xls_array_insert(charts, charts->count, &record);
    if (rc != kResultOk)
        FreeRecord(&record);
    return rc;
}

ResultCode AppendZeroRecord(xls_array* charts) {
    gdw_cache_chart_t record{};
    return xls_array_insert(charts, charts->count, &record);
}

ResultCode SheetChart(gdw_sheet_ident_t* ident, xls_array* charts) {
    gdw_zfile_ident_t* package = ident->package;
    if (!ident->part_name || !gdw_xlx_has_part(package, ident->part_name))
        return AppendZeroRecord(charts);
    // "/chartsheet/drawing": its r:id must be there, but the drawing is found by type.
    gdw_xlx_part_source_t source{};
    XlxWalk w{};
    OSTX_TRY(xlx_walk_part(package, ident->part_name, &source, &w));
    bool found = false, drawingSeen = false;
    ResultCode rc = w.Root("chartsheet", &found);
    if (rc == kErrCannotHandle || (rc == kResultOk && !found))
        return AppendZeroRecord(charts);
    OSTX_TRY(rc);
    for (bool more = w.IsStart(); more;) {
        OSTX_TRY(w.Child(0, &more));
        if (!more || !w.Is("drawing"))
            continue;
        if (!w.Attr("r:id"))
            return kErrFailed;
        drawingSeen = true;
        break;
    }
    if (!drawingSeen)
        return AppendZeroRecord(charts);
    std::string drawing;
    OSTX_TRY(Resolve(package, ident->part_name, nullptr, kDrawingRel, &drawing));
    if (drawing.empty() || !gdw_xlx_has_part(package, drawing.c_str()))
        return AppendZeroRecord(charts);
    std::vector<Anchor> anchors;
    OSTX_TRY(ReadAnchors(package, drawing.c_str(), 1, &anchors));
    const uint32_t before = charts->count;
    if (!anchors.empty())
        OSTX_TRY(AddAnchorChart(ident, drawing.c_str(), anchors[0], charts));
    return charts->count == before ? AppendZeroRecord(charts) : kResultOk;
}

} // namespace

ResultCode gdw_xlx_get_embedded_charts(gdw_sheet_ident_t* ident, xls_array* charts) {
    if (!ident || !charts)
        return kErrMissingObject;
    if (!ident->package)
        return kResultOk;
    try {
        for (uint32_t i = 0; i < ident->drawings.count; i++) {
            const auto* entry =
                static_cast<const gdw_xlx_related_t*>(xls_array_access(&ident->drawings, i));
            // A drawing whose relationship did not resolve leaves no part to read.
            if (!entry->part_name || !gdw_xlx_has_part(ident->package, entry->part_name))
                continue;
            const std::string drawing = entry->part_name;
            std::vector<Anchor> anchors;
            OSTX_TRY(ReadAnchors(ident->package, drawing.c_str(), SIZE_MAX, &anchors));
            for (const Anchor& anchor : anchors)
                OSTX_TRY(AddAnchorChart(ident, drawing.c_str(), anchor, charts));
        }
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    return kResultOk;
}

ResultCode gdw_xlx_get_sheet_chart(gdw_sheet_ident_t* ident, xls_array* charts) {
    if (!ident || !charts)
        return kErrMissingObject;
    if (!ident->package)
        return AppendZeroRecord(charts);
    try {
        return SheetChart(ident, charts);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}
