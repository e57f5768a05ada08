// Drawing a package slide through the renderer's callback: the background inherited along slide,
// layout and master, the layout's and master's shapes (kept as one image per parent and canvas
// size in the background cache), the slide's own shapes in drawing order with placeholders
// completed from the placeholder chain, groups, table cells and charts.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "core/stream.h"
#include "graphics/canvas.h"
#include "slides/binary/rendering-cache.h"
#include "slides/binary/shape-render-data.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-table.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_powerpoint_slide_draw {

// Text frame defaults of DrawingML (ECMA-376 a:bodyPr): 0.1 inch left and right, 0.05 inch
// top and bottom, text at the top.
constexpr uint32_t kDefaultInsetLeftRight = 91440;
constexpr uint32_t kDefaultInsetTopBottom = 45720;
constexpr unsigned kSlotInsetLeft = 31;
constexpr unsigned kSlotInsetTop = 32;
constexpr unsigned kSlotInsetRight = 33;
constexpr unsigned kSlotInsetBottom = 34;
constexpr unsigned kSlotTextAnchor = 35;
constexpr unsigned kSlotCellRightBorder = 41;
constexpr uint32_t kShapeFlagTableCell = 0x10000000;

int16_t Clamp16(int32_t v) {
    return int16_t(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                       std::numeric_limits<int16_t>::max()));
}

/// The records keep the picture table's index (from 0); the renderer takes picture ids as
/// [MS-ODRAW] numbers them, from 1 with 0 for none, and asks the model for id - 1. Without the
/// shift the package's first picture would never be drawn.
void ToRendererPictureIds(ShapeRenderData* record) {
    for (unsigned slot : {kPptSlotPib, kPptSlotFillBlip}) {
        PptShapeProperty& p = record->props[slot];
        if ((p.flags & kPptPropSet) && p.value < 0xFFFFFFFFu)
            ++p.value;
    }
}

/// Chart parts are read whole into memory; beyond this a part is taken as damaged.
constexpr unsigned kMaxChartPartBytes = 32u << 20;

/// PowerPoint's placeholder ids for the placeholder types a slide shows text in.
uint8_t PowerPointPlaceholderId(XmlPhType type) {
    switch (type) {
    case kPhBody:
        return 14;
    case kPhCtrTitle:
        return 15;
    case kPhSubTitle:
        return 16;
    case kPhTitle:
        return 13;
    default:
        return 0;
    }
}

void SetDefault(PptShapeProperty* prop, uint32_t value) {
    if (prop->flags & kPptPropSet)
        return;
    prop->flags = kPptPropSet;
    prop->value = value;
    prop->mask = 0xFFFF0000;
}

/// The gradient reader stamps what it fills as the slide's background shape; a shape of the
/// tree keeps its own id and is never the background (it would be drawn over the whole slide).
void KeepShapeIdentity(const DXmlShape* shape, ShapeRenderData* data) {
    data->shapeId = shape->id;
    data->shapeFlags &= ~kPptShapeFlagBackground;
}

void EmptyRecord(ShapeRenderData* data) {
    std::memset(data, 0, sizeof *data);
    InitializePropSet(data->props);
}

/// Maps `v` of a group's child space [from0, from1] into its place [to0, to1].
int64_t MapThrough(int64_t v, int64_t from0, int64_t from1, int64_t to0, int64_t to1) {
    if (from1 == from0)
        return to0 + (v - from0);
    return to0 + (v - from0) * (to1 - to0) / (from1 - from0);
}

/// Releases the chart part's streams on every way out.
struct ChartStreams {
    DXmlPowerPointFile* file = nullptr;
    IZuvShiftStream* part = nullptr;
    ~ChartStreams() {
        if (file && part)
            file->ReleaseTempFiles(&part, nullptr);
    }
};

/// Fitting rows of the part's tables to their text, measured by the renderer.
class TableMeasurer final : public IXmlTableCellMeasurer {
public:
    TableMeasurer(DXmlPowerPointSlide* slide, IPowerPointModelDrawCallback* callback)
        : m_slide(slide), m_callback(callback) {}
    ResultCode FillOutShapeDataForPreRender(DXmlShape* shape, ShapeRenderData* data) override {
        return m_slide->FillOutShapeDataForPreRender(shape, data);
    }
    ResultCode PreRenderTextblock(ShapeRenderData* data, uint32_t* height) override {
        return m_callback->MeasureTextblock(m_slide, data, data->textBlock, height);
    }

private:
    DXmlPowerPointSlide* m_slide;
    IPowerPointModelDrawCallback* m_callback;
};

} // namespace xml_powerpoint_slide_draw

uint32_t DXmlPowerPointSlide::GetTextBlockIndexOf(const DXmlShape* shape) const {
    if (!m_part || !shape || !IsTextBearing(shape))
        return kXmlUnset;
    uint32_t seen = 0;
    for (uint32_t i = 0; i < m_part->GetShapeCount(); ++i) {
        const DXmlShape* s = m_part->GetShape(i);
        if (s == shape)
            return seen;
        if (IsTextBearing(s))
            ++seen;
    }
    return kXmlUnset;
}

ResultCode DXmlPowerPointSlide::GetShapeInformation(DXmlShape* shape, ShapeRenderData* data) {
    if (!m_part || !shape || !data)
        return kErrBadArgument;
    data->shapeId = shape->id;
    if (IsTextBearing(shape))
        data->recordFlags |= kPptShapeHasText;
    OSTX_TRY(m_part->GetShapeProperties(shape, data));
    xml_powerpoint_slide_draw::KeepShapeIdentity(shape, data);
    if (shape->kind == kXmlShapeTableCell && shape->tableCell)
        OSTX_TRY(FillTableCellRecord(*shape->tableCell, data));
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::FillTableCellRecord(PowerPointTableCell& cell,
                                                    ShapeRenderData* data) {
    using namespace xml_powerpoint_slide_draw;
    // The cell is drawn as a rectangle of its table's layout, its borders in the last four
    // slots: width in EMU as the value, colour as the second value.
    data->shapeType = kPptShapeRectangle;
    data->shapeFlags |= kShapeFlagTableCell;
    data->recordFlags |= kPptShapeRecordRead | kPptShapeAnchorRead | kPptShapePropertiesRead;
    data->anchor =
        PptRect16{Clamp16(cell.top), Clamp16(cell.left), Clamp16(cell.right), Clamp16(cell.bottom)};
    if (cell.fill.present) {
        uint32_t colour = 0xFFFFFF;
        OSTX_TRY(m_part->GetProcessedColorFromXmlColorData(&cell.fill.color, &colour));
        DXmlCommonPart::FillSolidFillShapeData(data, colour);
    }
    XmlTableBorder* borders[4] = {&cell.rightBorder, &cell.leftBorder, &cell.topBorder,
                                  &cell.bottomBorder};
    for (unsigned i = 0; i < 4; ++i) {
        if (!borders[i]->present)
            continue;
        uint32_t colour = 0;
        OSTX_TRY(m_part->GetProcessedColorFromXmlColorData(&borders[i]->color, &colour));
        data->props[kSlotCellRightBorder + i] =
            PptShapeProperty{kPptPropSet, borders[i]->width, colour};
    }
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::CheckShapeDefaults(ShapeRenderData* data) {
    using namespace xml_powerpoint_slide_draw;
    if (!data)
        return kErrBadArgument;
    if (!(data->recordFlags & kPptShapeRecordRead) || !(data->recordFlags & kPptShapeAnchorRead))
        return kErrPptxShapeIncomplete;
    if (data->recordFlags & kPptShapeHasText) {
        SetDefault(&data->props[kSlotInsetLeft], kDefaultInsetLeftRight);
        SetDefault(&data->props[kSlotInsetRight], kDefaultInsetLeftRight);
        SetDefault(&data->props[kSlotInsetTop], kDefaultInsetTopBottom);
        SetDefault(&data->props[kSlotInsetBottom], kDefaultInsetTopBottom);
        SetDefault(&data->props[kSlotTextAnchor], 0);
    }
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::GetPlaceholderInformation(uint32_t index, XmlPhType type,
                                                          ShapeRenderData* data) {
    using namespace xml_powerpoint_slide_draw;
    if (!m_part || !data)
        return kErrBadArgument;
    // The chain is short (slide, layout, master); a loop would be a damaged model.
    if (m_parent && m_parent != this && m_parent->m_parent != this)
        OSTX_TRY(m_parent->GetPlaceholderInformation(index, type, data));
    DXmlShape* shape = nullptr;
    OSTX_TRY(m_part->GetPlaceholderShape(index, type, &shape));
    if (!shape)
        return kResultOk;
    if (m_kind == kSlide) {
        data->recordFlags |= kPptShapePlaceholder;
        data->placeholderType = PowerPointPlaceholderId(type);
        if (shape->textBodyOffset != kXmlUnset && data->placeholderType != 0)
            data->recordFlags |= kPptShapeHasText;
        data->placeholderSize = uint8_t(shape->placeholderSize == 1 || shape->placeholderSize == 2
                                            ? shape->placeholderSize
                                            : 0);
        data->shapeId = shape->id;
    }
    const uint32_t id = data->shapeId;
    OSTX_TRY(m_part->GetShapeProperties(shape, data));
    data->shapeId = id;
    data->shapeFlags &= ~kPptShapeFlagBackground;
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::FillOutShapeDataForPreRender(DXmlShape* shape,
                                                             ShapeRenderData* data) {
    using namespace xml_powerpoint_slide_draw;
    if (!data)
        return kErrBadArgument;
    EmptyRecord(data);
    OSTX_TRY(GetShapeInformation(shape, data));
    OSTX_TRY(CheckShapeDefaults(data));
    const uint32_t block = GetTextBlockIndexOf(shape);
    if (block != kXmlUnset)
        data->textBlock = block;
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::StoreParentGroup(const ShapeRenderData& group,
                                                 ShapeRenderData** stored) {
    std::unique_ptr<ShapeRenderData> copy(new (std::nothrow) ShapeRenderData(group));
    if (!copy)
        return kErrPptxNoMemory;
    try {
        m_groupRecords.push_back(std::move(copy));
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    if (stored)
        *stored = m_groupRecords.back().get();
    return kResultOk;
}

ShapeRenderData* DXmlPowerPointSlide::GetParentGroup(uint32_t groupId) {
    for (auto& record : m_groupRecords)
        if (record->shapeId == groupId)
            return record.get();
    return nullptr;
}

ResultCode DXmlPowerPointSlide::GetNextShapeInDrawOrder(uint32_t number, DXmlShape** shape) {
    if (!shape)
        return kErrBadArgument;
    *shape = nullptr;
    if (!m_part)
        return kErrPptxNoShapeInOrder;
    for (uint32_t i = 0; i < m_part->GetShapeCount(); ++i) {
        DXmlShape* s = m_part->GetShape(i);
        if (s->order == number) {
            *shape = s;
            return kResultOk;
        }
    }
    return kErrPptxNoShapeInOrder;
}

uint32_t DXmlPowerPointSlide::GetValidShapeID() {
    for (;;) {
        const uint32_t id = NextTableTextblockId();
        if (id == 0)
            continue;
        bool used = false;
        for (uint32_t i = 0; m_part && i < m_part->GetShapeCount() && !used; ++i)
            used = m_part->GetShape(i)->id == id;
        if (!used)
            return id;
    }
}

ResultCode DXmlPowerPointSlide::FinalizeTableCells(IPowerPointModelDrawCallback* callback) {
    using namespace xml_powerpoint_slide_draw;
    if (m_tableCellsFinalized || !m_part || m_part->GetTableCount() == 0)
        return kResultOk;
    OSTX_TRY(m_part->ProcessTableData(m_file));
    for (uint32_t i = 0; i < m_part->GetShapeCount(); ++i) {
        DXmlShape* shape = m_part->GetShape(i);
        if (shape->kind == kXmlShapeTableCell)
            shape->id = GetValidShapeID();
    }
    m_tableCellsFinalized = true;
    if (!callback)
        return kResultOk;
    TableMeasurer measurer(this, callback);
    return m_part->VerifyTableFormat(&measurer);
}

ResultCode DXmlPowerPointSlide::RenderSlideBackground(IPowerPointModelDrawCallback* callback) {
    using namespace xml_powerpoint_slide_draw;
    if (!callback)
        return kErrBadArgument;
    if (!m_part)
        return kResultOk;
    ShapeRenderData background;
    EmptyRecord(&background);
    bool filled = false;
    OSTX_TRY(m_part->FillBackgroundShapeData(&background, filled));
    if (filled) {
        ToRendererPictureIds(&background);
        return callback->DrawShape(this, nullptr, &background);
    }
    if (!m_parent || m_parent == this)
        return kResultOk;
    if (m_backgroundCache) {
        if (ICanvas* canvas = callback->GetICanvas()) {
            DRect size{};
            if (canvas->GetCanvasSize(&size) == kResultOk && size.width > 0 && size.height > 0 &&
                size.width <= 0xFFFF && size.height <= 0xFFFF &&
                m_backgroundCache->FindRenderingIndexInCache(m_parent->m_id, uint16_t(size.width),
                                                             uint16_t(size.height)) >= 0)
                return kResultOk; // the parent's image comes with the objects
        }
    }
    return m_parent->RenderSlideBackground(callback);
}

ResultCode DXmlPowerPointSlide::RenderParentObjects(IPowerPointModelDrawCallback* callback) {
    bool ownBackground = false;
    if (m_part) {
        ShapeRenderData probe;
        std::memset(&probe, 0, sizeof probe);
        OSTX_TRY(m_part->FillBackgroundShapeData(&probe, ownBackground));
    }
    ICanvas* canvas = m_backgroundCache ? callback->GetICanvas() : nullptr;
    DRect size{};
    const bool cacheable = canvas && !ownBackground && canvas->GetCanvasSize(&size) == kResultOk &&
                           size.width > 0 && size.height > 0 && size.width <= 0xFFFF &&
                           size.height <= 0xFFFF;
    if (!cacheable)
        return m_parent->RenderSlideObjects(callback, false);
    const uint32_t key = m_parent->m_id;
    const auto width = uint16_t(size.width), height = uint16_t(size.height);
    if (m_backgroundCache->FindRenderingIndexInCache(key, width, height) >= 0 &&
        m_backgroundCache->LoadRendering(canvas, key, width, height) == kResultOk)
        return kResultOk;
    OSTX_TRY(m_parent->RenderSlideObjects(callback, false));
    // A canvas that cannot keep its pixels leaves the cache empty: the parent draws each time.
    (void)m_backgroundCache->SaveRendering(canvas, key, width, height,
                                           2u * uint32_t(width) * uint32_t(height));
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::DrawOneShape(IPowerPointModelDrawCallback* callback,
                                             DXmlShape* shape) {
    using namespace xml_powerpoint_slide_draw;
    const bool placeholder = (shape->flags & kXmlShapePlaceholder) != 0;
    if (placeholder && m_kind != kSlide)
        return kResultOk; // a layout's or master's prompt text is never shown
    ShapeRenderData record;
    EmptyRecord(&record);
    const uint32_t block = GetTextBlockIndexOf(shape);
    if (placeholder) {
        OSTX_TRY(
            GetPlaceholderInformation(shape->placeholderIndex, shape->placeholderType, &record));
        ResultCode rc = CheckShapeDefaults(&record);
        if (rc == kErrPptxShapeIncomplete)
            return kResultOk; // nowhere to draw it along the whole chain
        OSTX_TRY(rc);
        if (block != kXmlUnset) {
            record.textBlock = block;
            record.placeholderPosition = block;
            ToRendererPictureIds(&record);
            return callback->DrawContentForPlaceholder(this, nullptr, &record);
        }
        record.placeholderPosition = 0xFFFFFFFFu;
        ToRendererPictureIds(&record);
        return callback->DrawShape(this, nullptr, &record);
    }
    OSTX_TRY(GetShapeInformation(shape, &record));
    ShapeRenderData* group = nullptr;
    if (shape->parentGroup != kXmlUnset)
        group = GetParentGroup(shape->parentGroup);
    record.parent = group;
    record.placeholderPosition = 0xFFFFFFFFu;
    if (shape->kind == kXmlShapeGroup) {
        // Children find this record by the group's id; a group without its own geometry still
        // passes its parent's on.
        ShapeRenderData* stored = nullptr;
        OSTX_TRY(StoreParentGroup(record, &stored));
        if (!(record.recordFlags & kPptShapeAnchorRead))
            return kResultOk;
        return callback->DrawShape(this, group, stored);
    }
    const ResultCode rc = CheckShapeDefaults(&record);
    if (rc == kErrPptxShapeIncomplete)
        return kResultOk;
    OSTX_TRY(rc);
    if (block != kXmlUnset)
        record.textBlock = block;
    ToRendererPictureIds(&record);
    return callback->DrawShape(this, group, &record);
}

ResultCode DXmlPowerPointSlide::RenderSlideObjects(IPowerPointModelDrawCallback* callback,
                                                   bool quiet) {
    if (!callback)
        return kErrBadArgument;
    OSTX_TRY(FinalizeTableCells(callback));
    if (quiet || !m_part)
        return kResultOk;
    if (m_parent && m_parent != this && m_part->GetShowMasterShapes() != 0)
        OSTX_TRY(RenderParentObjects(callback));
    // Group records live for one walk: a redraw stores them again.
    m_groupRecords.clear();
    // Draw-order numbers are the shapes' places in the part; after edits they may have gaps,
    // so the shapes are taken in ascending number rather than by counting.
    std::vector<DXmlShape*> ordered;
    try {
        ordered.reserve(m_part->GetShapeCount());
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    for (uint32_t i = 0; i < m_part->GetShapeCount(); ++i)
        ordered.push_back(m_part->GetShape(i));
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const DXmlShape* a, const DXmlShape* b) { return a->order < b->order; });
    // A shape that cannot be drawn is left out, and with a group the shapes inside it (they
    // would land unmapped); the slide goes on without them.
    std::vector<uint32_t> groupsLeftOut;
    ResultCode rc = kResultOk;
    for (DXmlShape* shape : ordered) {
        const bool inGroupLeftOut =
            shape->parentGroup != kXmlUnset &&
            std::find(groupsLeftOut.begin(), groupsLeftOut.end(), shape->parentGroup) !=
                groupsLeftOut.end();
        if (!inGroupLeftOut) {
            rc = DrawOneShape(callback, shape);
            if (rc == kResultOk)
                continue;
            if (ShapeFailureEndsSlide(rc))
                break;
            callback->NoteShapeLeftOut(shape->id, rc);
            rc = kResultOk;
        }
        if (shape->kind == kXmlShapeGroup) {
            try {
                groupsLeftOut.push_back(shape->id);
            } catch (const std::bad_alloc&) {
                rc = kErrPptxNoMemory;
                break;
            }
        }
    }
    m_groupRecords.clear();
    OSTX_TRY(rc);
    return RenderChartObjects(callback);
}

ResultCode DXmlPowerPointSlide::RenderChartObjects(IPowerPointModelDrawCallback* callback) {
    using namespace xml_powerpoint_slide_draw;
    if (!callback || !m_part)
        return kErrBadArgument;
    for (uint32_t i = 0; i < m_part->GetChartCount(); ++i) {
        DXmlChart* chart = nullptr;
        OSTX_TRY(m_part->GetChart(i, &chart));
        // A chart that cannot be drawn is left out; the slide goes on with the next.
        const ResultCode rc = DrawChart(callback, chart);
        if (rc != kResultOk && ShapeFailureEndsSlide(rc))
            return rc;
        if (rc != kResultOk)
            callback->NoteShapeLeftOut(chart->shapeId, rc);
    }
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::DrawChart(IPowerPointModelDrawCallback* callback,
                                          DXmlChart* chart) {
    using namespace xml_powerpoint_slide_draw;
    auto* file = static_cast<DXmlPowerPointFile*>(m_file);
    if (!chart->converted) {
        // The frame in master units; inside a group, carried from the group's own space
        // to the slide like any member of the group.
        int64_t x0 = XmlEmuToMaster(chart->left), y0 = XmlEmuToMaster(chart->top);
        int64_t x1 = XmlEmuToMaster(int64_t(chart->left) + chart->width);
        int64_t y1 = XmlEmuToMaster(int64_t(chart->top) + chart->height);
        uint32_t groupId = chart->group > 0 ? uint32_t(chart->group) : kXmlUnset;
        for (unsigned depth = 0; groupId != kXmlUnset && depth < kMaxGroupDepth; ++depth) {
            DXmlShape* groupShape = nullptr;
            for (uint32_t s = 0; s < m_part->GetShapeCount() && !groupShape; ++s) {
                DXmlShape* candidate = m_part->GetShape(s);
                if (candidate->kind == kXmlShapeGroup && candidate->id == groupId)
                    groupShape = candidate;
            }
            if (!groupShape)
                break;
            ShapeRenderData g;
            EmptyRecord(&g);
            if (m_part->GetShapeProperties(groupShape, &g) != kResultOk ||
                !(g.recordFlags & kPptShapeAnchorRead))
                break;
            if (g.recordFlags & kPptShapeGroupRect) {
                x0 = MapThrough(x0, g.groupRect.left, g.groupRect.right, g.anchor.left,
                                g.anchor.right);
                x1 = MapThrough(x1, g.groupRect.left, g.groupRect.right, g.anchor.left,
                                g.anchor.right);
                y0 = MapThrough(y0, g.groupRect.top, g.groupRect.bottom, g.anchor.top,
                                g.anchor.bottom);
                y1 = MapThrough(y1, g.groupRect.top, g.groupRect.bottom, g.anchor.top,
                                g.anchor.bottom);
            }
            groupId = groupShape->parentGroup;
        }
        const auto clamp32 = [](int64_t v) {
            return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min() / 2,
                                               std::numeric_limits<int32_t>::max() / 2));
        };
        chart->left = clamp32(x0);
        chart->top = clamp32(y0);
        chart->width = clamp32(x1 - x0);
        chart->height = clamp32(y1 - y0);
        chart->converted = 1;
    }
    if (!chart->target && chart->relationshipId && m_relationships) {
        // The part may have been read before its relationships were at hand.
        char* path = nullptr;
        OSTX_TRY(
            m_relationships->GetRelationshipPath(chart->relationshipId.get(), &path, true));
        if (path) {
            const size_t length = std::strlen(path) + 1;
            chart->target.reset(new (std::nothrow) char[length]);
            if (chart->target)
                std::memcpy(chart->target.get(), path, length);
            std::free(path);
            if (!chart->target)
                return kErrPptxNoMemory;
        }
    }
    if (!chart->HasChartData() && chart->target && file) {
        ChartStreams streams;
        streams.file = file;
        OSTX_TRY(file->GetTempFiles(chart->target.get(), false, kXmlTempReadOnly, &streams.part,
                                    nullptr));
        unsigned size = 0;
        OSTX_TRY(streams.part->GetSize(&size));
        if (size > kMaxChartPartBytes)
            return kResultOk; // not a chart anyone drew: left out rather than read whole
        std::unique_ptr<char[]> bytes(new (std::nothrow) char[size_t(size) + 1]);
        if (!bytes)
            return kErrPptxNoMemory;
        unsigned read = 0;
        OSTX_TRY(streams.part->Seek(0, IZuvStream::kFromStart));
        OSTX_TRY(streams.part->Read(size, bytes.get(), &read));
        bytes[read] = 0;
        OSTX_TRY(chart->SetChartData(bytes.get(), read));
    }
    ICanvas* canvas = callback->GetICanvas();
    if (!canvas)
        return kResultOk;
    // The renderer draws at target width : slide width, the target being the canvas.
    DRatio ratio{1, 1};
    DRect size{};
    uint32_t slideWidth = 0, slideHeight = 0;
    if (callback->GetScaleRatio(&ratio) != kResultOk &&
        canvas->GetCanvasSize(&size) == kResultOk &&
        GetDimensions(&slideWidth, &slideHeight) == kResultOk && slideWidth != 0 &&
        slideWidth <= uint32_t(std::numeric_limits<int32_t>::max()))
        ratio = DRatio{size.width, int32_t(slideWidth)};
    OSTX_TRY(chart->Draw(this, canvas, callback->GetIZuvFontManager(), ratio));
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
