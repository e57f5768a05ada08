/*
 * Reads a slide, layout, notes or master part in one forward pass and keeps mostly byte offsets: a
 * shape's text body, the text styles and the timing are remembered by where their start tags lie,
 * not by content. The nested readers share one tokenizer, and each consumes its element up to and
 * including the end tag, so the caller goes on with the next sibling. Shapes, grouped ones too,
 * end up in one flat list with the placeholders in front, which the placeholder lookup relies on.
 * Since offsets go stale when bytes move, edits, undo and redo must shift them before the next
 * read.
 */
#include "slides/ooxml/xml-slide-part.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "core/zip.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-chart.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-relationship-part.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_slide_part {

// Indexed by the XmlPhType value, so the order must follow that enumeration and "title" must stay
// last: the loop in SetPlaceholderType and the range check in XmlPhTypeName both end at kPhTitle.
constexpr const char* kPhTypeNames[] = {
    "body",  "chart", "clipArt", "ctrTitle", "dgm",    "dt",       "ftr", "hdr",
    "media", "obj",   "pic",     "sldImg",   "sldNum", "subTitle", "tbl", "title",
};

// Indexed by the layout type value. The array has a fixed size, so a name too few would still
// compile and leave a null pointer at the end, which XmlLayoutTypeFromName would hand to strcmp.
constexpr const char* kLayoutTypeNames[kLayoutTypeCount] = {
    "blank",        "chart",       "chartAndTx",   "clipArtAndTx",   "clipArtAndVertTx",
    "cust",         "dgm",         "fourObj",      "mediaAndTx",     "obj",
    "objAndTwoObj", "objAndTx",    "objOnly",      "objOverTx",      "objTx",
    "picTx",        "secHead",     "tbl",          "title",          "titleOnly",
    "twoColTx",     "twoObj",      "twoObjAndObj", "twoObjAndTx",    "twoObjOverTx",
    "twoTxTwoObj",  "tx",          "txAndChart",   "txAndClipArt",   "txAndMedia",
    "txAndObj",     "txAndTwoObj", "txOverObj",    "vertTitleAndTx", "vertTitleAndTxOverChart",
    "vertTx",
};

bool Is(const DXMLTokenizerItem& item, DXMLTokenizerItemType type, const char* name) {
    return item.type == type && std::strcmp(item.name, name) == 0;
}
bool IsStart(const DXMLTokenizerItem& item, const char* name) {
    return Is(item, XMLItemStartTag, name);
}
bool IsEnd(const DXMLTokenizerItem& item, const char* name) {
    return Is(item, XMLItemEndTag, name);
}
/// A start or an empty-element tag of that name.
bool IsTag(const DXMLTokenizerItem& item, const char* name) {
    return (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) &&
           std::strcmp(item.name, name) == 0;
}

/// xsd:boolean; anything else is `fallback`.
bool BooleanAttr(const DXMLTokenizerItem& item, const char* name, bool fallback) {
    // A missing attribute leaves value at the fallback, and text that does not parse returns the
    // fallback as well, so callers can pass the current setting to keep it.
    const char* text = item.GetXMLAttrValue(name);
    bool value = fallback;
    if (text && !XMLParseBoolean(text, std::strlen(text), &value))
        return fallback;
    return value;
}

char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

} // namespace xml_slide_part

const char* XmlLayoutTypeName(XmlLayoutType type) {
    // The range check also catches a type that was never set, which gives null instead of a read
    // behind the table.
    return type < kLayoutTypeCount ? xml_slide_part::kLayoutTypeNames[type] : nullptr;
}

// The match is exact, case included. On false *type stays untouched, and callers depend on that:
// SetLayoutType keeps the type it had, and FindTitleContentLayout still sees its kXmlUnset for a
// layout with no known type.
bool XmlLayoutTypeFromName(const char* name, XmlLayoutType* type) {
    if (!name)
        return false;
    for (unsigned i = 0; i < kLayoutTypeCount; ++i) {
        if (std::strcmp(name, xml_slide_part::kLayoutTypeNames[i]) == 0) {
            *type = i;
            return true;
        }
    }
    return false;
}

const char* XmlPhTypeName(XmlPhType type) {
    return type <= kPhTitle ? xml_slide_part::kPhTypeNames[type] : nullptr;
}

// Case is ignored here, unlike for layout types. Unknown or missing text changes nothing, so
// ParseNonVisual sets the default type before it calls this.
void DXmlShape::SetPlaceholderType(const char* text) {
    if (!text)
        return;
    for (unsigned i = 0; i <= kPhTitle; ++i) {
        if (strcasecmp(text, xml_slide_part::kPhTypeNames[i]) == 0) {
            placeholderType = XmlPhType(i);
            return;
        }
    }
}

// Stored as 0 for full, 1 for half and 2 for quarter; any other text leaves the size as it was.
void DXmlShape::SetPlaceholderSize(const char* text) {
    if (!text)
        return;
    if (strcasecmp(text, "full") == 0)
        placeholderSize = 0;
    else if (strcasecmp(text, "half") == 0)
        placeholderSize = 1;
    else if (strcasecmp(text, "quarter") == 0)
        placeholderSize = 2;
}

DXmlSlidePart::DXmlSlidePart() {
    // Drawing properties are read again from each shape's offset, backwards as often as not:
    // a window that holds a whole typical part keeps those reads off the part stream, which
    // can only go back by inflating again from the start.
    SetBufferSettings(DStreamBuffer::kMaxCapacity, kDefaultBufferPercent);
}
DXmlSlidePart::~DXmlSlidePart() = default;

ResultCode DXmlSlidePart::Load(XmlDataLoadParams* params, DXmlRelationshipPart* relationships,
                               DXmlFontTable* fonts, DXmlPicTable* pictures, uint32_t kind) {
    // The kind has to be set before Parse runs, because Parse picks the root element by it.
    // Without params there is no temp file manager, and DetermineChildLayoutType then answers
    // kErrMissingObject.
    m_relationships = relationships;
    m_tempFileManager = params ? params->tempFileManager : nullptr;
    m_kind = kind;
    return DXmlCommonPart::Load(params, fonts, pictures);
}

// For use inside an element, where the end of the input means that an end tag is absent and the
// part is malformed. Parse calls the tokenizer directly while it looks for the root, since running
// out there means a missing element instead.
ResultCode DXmlSlidePart::Next(DXMLTokenizerItem* item) {
    const unsigned code = m_tokenizer.ParseItem(item);
    if (code == kXMLEndOfInput)
        return kErrPptxMalformedXml;
    return XmlTokenizerResult(code);
}

// Passes over the rest of the element whose start tag was read last, its end tag included. An
// empty-element tag has no end tag to run to, which is why callers test for XMLItemStartTag first.
ResultCode DXmlSlidePart::Skip() {
    const unsigned code = m_tokenizer.SkipElement(nullptr, nullptr);
    if (code == kXMLEndOfInput)
        return kErrPptxMalformedXml;
    return XmlTokenizerResult(code);
}

// Restarts the tokenizer at a byte offset of the part. Item positions count from that restart, so
// m_base keeps the offset and m_base + item.start is the position in the part: a tag at 40 after a
// start at 1000 lies at 1040.
ResultCode DXmlSlidePart::StartAt(uint32_t offset) {
    if (!m_streamBuffer)
        return kErrNotInitialised;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(offset)));
    m_base = offset;
    return XmlTokenizerResult(m_tokenizer.Reset(StreamBufferXMLCallback, m_streamBuffer.get()));
}

void DXmlSlidePart::SetLayoutType(const char* text) {
    (void)XmlLayoutTypeFromName(text, &m_layoutType);
}

ResultCode DXmlSlidePart::Parse() {
    using namespace xml_slide_part;
    // Results of an earlier pass go first; otherwise a second Parse would list every shape and
    // layout twice.
    FreeFlattenedShapes();
    FreeTablesAndCharts();
    m_layouts.clear();
    const char* root = m_kind == kLayout   ? "p:sldLayout"
                       : m_kind == kNotes  ? "p:notes"
                       : m_kind == kMaster ? "p:sldMaster"
                                           : "p:sld";
    OSTX_TRY(StartAt(0));
    DXMLTokenizerItem item{};
    for (;;) {
        // Whatever comes before the root, such as the XML declaration, is passed over. A part of
        // another kind never matches the root name and ends as kErrPptxMissingElement.
        const unsigned code = m_tokenizer.ParseItem(&item);
        if (code == kXMLEndOfInput)
            return kErrPptxMissingElement;
        OSTX_TRY(XmlTokenizerResult(code));
        if (IsTag(item, root))
            break;
    }
    if (const char* type = item.GetXMLAttrValue("type"))
        SetLayoutType(type);
    // xsd:boolean; a value that is none keeps the master's shapes shown.
    m_showMasterShapes = BooleanAttr(item, "showMasterSp", m_showMasterShapes != 0) ? 1 : 0;
    // An empty root has no end tag, so the loop below would run to the end of the input and report
    // a malformed part.
    if (item.type == XMLItemEmptyTag)
        return kResultOk;

    for (;;) {
        OSTX_TRY(Next(&item));
        if (IsEnd(item, root))
            break;
        // Elements that carry only attributes are dealt with here, since there is nothing to skip
        // after them. A transition with content comes as a start tag and has its own branch below;
        // both forms read advTm, and without it the old advance time stays.
        if (item.type == XMLItemEmptyTag) {
            if (std::strcmp(item.name, "p:clrMap") == 0)
                OSTX_TRY(ParseColorMapAttributes(&item));
            else if (std::strcmp(item.name, "p:transition") == 0)
                m_advanceTime = item.GetXMLAttrValue("advTm") ? atoui(item.GetXMLAttrValue("advTm"))
                                                              : m_advanceTime;
            continue;
        }
        if (item.type != XMLItemStartTag)
            continue;
        if (std::strcmp(item.name, "p:sldLayoutIdLst") == 0) {
            if (m_kind == kMaster)
                OSTX_TRY(ParseSlideLayoutReferences(&item));
            else
                OSTX_TRY(Skip());
        } else if (std::strcmp(item.name, "p:txStyles") == 0) {
            OSTX_TRY(ParseTextStyles());
        } else if (std::strcmp(item.name, "p:cSld") == 0) {
            OSTX_TRY(ParseCommonSlideData());
        } else if (std::strcmp(item.name, "p:clrMapOvr") == 0) {
            // Only the first child counts; the rest of the element is passed over.
            OSTX_TRY(Next(&item));
            if (IsTag(item, "a:overrideClrMapping"))
                OSTX_TRY(ParseColorMapAttributes(&item));
            else if (IsTag(item, "a:masterClrMapping"))
                m_useMasterColorMap = true;
            // The item may already be the end tag if the element had no child. A child that came
            // as a start tag still has its content ahead, so it is skipped before the next item is
            // read.
            while (!IsEnd(item, "p:clrMapOvr")) {
                if (item.type == XMLItemStartTag)
                    OSTX_TRY(Skip());
                OSTX_TRY(Next(&item));
            }
        } else if (std::strcmp(item.name, "p:timing") == 0) {
            // Only a slide notes where its timing starts. The content is skipped here and left to
            // ParseAnimations at the end of the pass.
            if (m_kind == kSlide)
                m_timingOffset = m_base + item.start;
            OSTX_TRY(Skip());
        } else if (std::strcmp(item.name, "p:transition") == 0) {
            if (const char* advance = item.GetXMLAttrValue("advTm"))
                m_advanceTime = atoui(advance);
            OSTX_TRY(Skip());
        } else {
            OSTX_TRY(Skip());
        }
    }
    // Both steps wait until the root is closed, when the shape list is complete and the timing
    // offset is known.
    for (const auto& shape : m_shapes)
        OSTX_TRY(CheckForAutoshapeText(shape.get()));
    return ParseAnimations();
}

// Notes the start tag of each of the three styles and skips the content. A style that is absent or
// written as an empty element leaves its offset as it was. UpdateShapeFileOffsets later moves
// these offsets together with the shapes'.
ResultCode DXmlSlidePart::ParseTextStyles() {
    using namespace xml_slide_part;
    DXMLTokenizerItem item{};
    for (;;) {
        OSTX_TRY(Next(&item));
        if (IsEnd(item, "p:txStyles"))
            return kResultOk;
        if (item.type != XMLItemStartTag)
            continue;
        if (std::strcmp(item.name, "p:titleStyle") == 0)
            m_titleStyleOffset = m_base + item.start;
        else if (std::strcmp(item.name, "p:bodyStyle") == 0)
            m_bodyStyleOffset = m_base + item.start;
        else if (std::strcmp(item.name, "p:otherStyle") == 0)
            m_otherStyleOffset = m_base + item.start;
        OSTX_TRY(Skip());
    }
}

// Serves both the master's p:clrMap and an override. The attribute name is the entry and its value
// the colour it maps to, so bg1="lt1" sets the entry for bg1 to the type of lt1.
ResultCode DXmlSlidePart::ParseColorMapAttributes(const DXMLTokenizerItem* item) {
    for (uint32_t i = 0; i < item->attributeCount; ++i) {
        const DXMLTokenizerAttribute& a = item->attributes[i];
        // Namespace declarations carry no mapping.
        if (std::strncmp(a.name, "xmlns", 5) == 0)
            continue;
        // Only the twelve mapped names index the map: the entry of any other type is ignored.
        SetColorMapEntry(GetSchemeColorType(a.name), GetSchemeColorType(a.value));
    }
    return kResultOk;
}

// Fills m_layouts in document order, which matters because FindTitleContentLayout falls back to
// the second entry.
ResultCode DXmlSlidePart::ParseSlideLayoutReferences(DXMLTokenizerItem* item) {
    using namespace xml_slide_part;
    for (;;) {
        OSTX_TRY(Next(item));
        if (IsEnd(*item, "p:sldLayoutIdLst"))
            return kResultOk;
        if (!IsTag(*item, "p:sldLayoutId")) {
            if (item->type == XMLItemStartTag)
                OSTX_TRY(Skip());
            continue;
        }
        uint32_t id;
        // A reference without an id takes the next one from m_nextLayoutId. Either way the id must
        // be at least 0x80000000, that is 2147483648: "2147483649" is accepted, while "256" fails
        // the whole parse with kErrPptxBadReference, as does a missing or empty r:id.
        if (const char* text = item->GetXMLAttrValue("id"))
            id = atoui(text);
        else
            id = m_nextLayoutId++;
        const char* rid = item->GetXMLAttrValue("r:id");
        if (id < 0x80000000u || !rid || !*rid)
            return kErrPptxBadReference;
        XmlLayoutReference reference;
        reference.id = id;
        const size_t n = std::strlen(rid);
        reference.relationshipId.reset(new (std::nothrow) char[n + 1]);
        if (!reference.relationshipId)
            return kErrPptxNoMemory;
        // The reference needs its own copy, terminator included, because the item is filled anew
        // by the next read.
        std::memcpy(reference.relationshipId.get(), rid, n + 1);
        m_layouts.push_back(std::move(reference));
        if (item->type == XMLItemStartTag)
            OSTX_TRY(Skip());
    }
}

ResultCode DXmlSlidePart::ParseCommonSlideData() {
    using namespace xml_slide_part;
    DXMLTokenizerItem item{};
    for (;;) {
        OSTX_TRY(Next(&item));
        if (IsEnd(item, "p:cSld"))
            return kResultOk;
        if (item.type != XMLItemStartTag)
            continue;
        if (std::strcmp(item.name, "p:bg") == 0)
            OSTX_TRY(ParseBackground(&item));
        else if (std::strcmp(item.name, "p:spTree") == 0)
            OSTX_TRY(ParseShapeTree());
        else
            OSTX_TRY(Skip());
    }
}

namespace xml_slide_part {

/// The kind of a shape element of a shape tree; 0 for anything else.
uint32_t ShapeKindOf(const char* name) {
    // The result 0 sends the element to Skip in ParseShapeTree and ParseGroup, so no kind may have
    // that value.
    if (std::strcmp(name, "p:sp") == 0)
        return kXmlShapeSp;
    if (std::strcmp(name, "p:cxnSp") == 0)
        return kXmlShapeCxnSp;
    if (std::strcmp(name, "p:pic") == 0)
        return kXmlShapePic;
    if (std::strcmp(name, "p:graphicFrame") == 0)
        return kXmlShapeFrame;
    if (std::strcmp(name, "p:grpSp") == 0)
        return kXmlShapeGroup;
    return 0;
}

} // namespace xml_slide_part

ResultCode DXmlSlidePart::ParseShapeTree() {
    using namespace xml_slide_part;
    DXMLTokenizerItem item{};
    for (;;) {
        OSTX_TRY(Next(&item));
        if (IsEnd(item, "p:spTree"))
            return kResultOk;
        if (item.type != XMLItemStartTag)
            continue;
        // The tree's own properties have no shape kind and are skipped like any unknown element.
        // Shapes found here get kXmlUnset as their parent, which marks them as belonging to no
        // group.
        const uint32_t kind = ShapeKindOf(item.name);
        if (kind == kXmlShapeGroup) {
            OSTX_TRY(ParseGroup(&item, kXmlUnset, 0));
        } else if (kind != 0) {
            bool added = false;
            OSTX_TRY(ParseShape(&item, kind, kXmlUnset, &added));
        } else {
            OSTX_TRY(Skip());
        }
    }
}

// Takes ownership and keeps all placeholders ahead of the other shapes, each part in document
// order. The order field keeps the original position: a plain shape A followed by placeholders B
// and C gives the list B, C, A with orders 1, 2, 0.
ResultCode DXmlSlidePart::AddShape(std::unique_ptr<DXmlShape> shape, DXmlShape** added) {
    const bool placeholder = (shape->flags & kXmlShapePlaceholder) != 0;
    shape->order = uint32_t(m_shapes.size());
    // Taken before the move empties the unique_ptr. It stays valid when later insertions shift the
    // list, since only the owning pointers move and not the shapes.
    DXmlShape* raw = shape.get();
    if (placeholder) {
        m_shapes.insert(m_shapes.begin() + long(m_placeholderCount), std::move(shape));
        ++m_placeholderCount;
    } else {
        m_shapes.push_back(std::move(shape));
    }
    if (added)
        *added = raw;
    return kResultOk;
}

ResultCode DXmlSlidePart::ParseNonVisual(DXMLTokenizerItem* item, DXmlShape* shape) {
    using namespace xml_slide_part;
    // Copied because the item is overwritten by each read. The caller may be at the non-visual
    // element of a shape, picture, connector or frame, so the closing name is not fixed.
    const std::string endName = item->name;
    for (;;) {
        OSTX_TRY(Next(item));
        if (item->type == XMLItemEndTag && endName == item->name)
            return kResultOk;
        if (item->type != XMLItemStartTag && item->type != XMLItemEmptyTag)
            continue;
        if (std::strcmp(item->name, "p:cNvPr") == 0) {
            shape->id = atoui(item->GetXMLAttrValue("id"));
        } else if (std::strcmp(item->name, "p:cNvSpPr") == 0) {
            if (BooleanAttr(*item, "txBox", false))
                shape->flags |= kXmlShapeTextBox;
        } else if (IsStart(*item, "p:nvPr")) {
            // This element is entered instead of skipped because p:ph sits inside it.
            for (;;) {
                OSTX_TRY(Next(item));
                if (IsEnd(*item, "p:nvPr"))
                    break;
                if (IsTag(*item, "p:ph")) {
                    // AddShape places the shape by this flag, so it has to be set before the shape
                    // enters the list.
                    shape->flags |= kXmlShapePlaceholder;
                    // The default for a p:ph without a type, or with one that is not in the table.
                    shape->placeholderType = kPhBody;
                    shape->SetPlaceholderType(item->GetXMLAttrValue("type"));
                    shape->SetPlaceholderSize(item->GetXMLAttrValue("sz"));
                    if (const char* idx = item->GetXMLAttrValue("idx"))
                        shape->placeholderIndex = atoui(idx);
                }
                if (item->type == XMLItemStartTag)
                    OSTX_TRY(Skip());
            }
            continue;
        }
        if (item->type == XMLItemStartTag)
            OSTX_TRY(Skip());
    }
}

// Turns position and size into edges: an offset of 100, 200 with an extent of 300, 50 gives left
// 100, top 200, right 400 and bottom 250. A missing a:off or a:ext counts as zeros.
ResultCode DXmlSlidePart::ParseFrameTransform(DXMLTokenizerItem* item, DXmlShape* shape) {
    using namespace xml_slide_part;
    int64_t x = 0, y = 0, cx = 0, cy = 0;
    for (;;) {
        OSTX_TRY(Next(item));
        if (IsEnd(*item, "p:xfrm"))
            break;
        if (Is(*item, XMLItemEmptyTag, "a:off")) {
            x = XmlCoordinate(item->GetXMLAttrValue("x"));
            y = XmlCoordinate(item->GetXMLAttrValue("y"));
        } else if (Is(*item, XMLItemEmptyTag, "a:ext")) {
            cx = XmlCoordinate(item->GetXMLAttrValue("cx"));
            cy = XmlCoordinate(item->GetXMLAttrValue("cy"));
        } else if (item->type == XMLItemStartTag) {
            OSTX_TRY(Skip());
        }
    }
    shape->frameRect.top = y;
    shape->frameRect.left = x;
    shape->frameRect.bottom = y + cy;
    shape->frameRect.right = x + cx;
    return kResultOk;
}

ResultCode DXmlSlidePart::ParseShape(DXMLTokenizerItem* item, uint32_t kind, uint32_t parent,
                                     bool* added) {
    using namespace xml_slide_part;
    *added = false;
    // Owned locally until AddShape takes it, so a failure on the way frees the half-read shape and
    // leaves the list unchanged.
    std::unique_ptr<DXmlShape> shape(new (std::nothrow) DXmlShape);
    if (!shape)
        return kErrPptxNoMemory;
    shape->startOffset = m_base + item->start;
    shape->kind = kind;
    shape->parentGroup = parent;
    const std::string endName = item->name;
    for (;;) {
        OSTX_TRY(Next(item));
        if (item->type == XMLItemEndTag && endName == item->name)
            break;
        if (item->type != XMLItemStartTag)
            continue;
        const char* name = item->name;
        if (std::strcmp(name, "p:nvSpPr") == 0 || std::strcmp(name, "p:nvPicPr") == 0 ||
            std::strcmp(name, "p:nvCxnSpPr") == 0 || std::strcmp(name, "p:nvGraphicFramePr") == 0) {
            OSTX_TRY(ParseNonVisual(item, shape.get()));
        } else if (std::strcmp(name, "p:xfrm") == 0) {
            OSTX_TRY(ParseFrameTransform(item, shape.get()));
        } else if (std::strcmp(name, "p:txBody") == 0) {
            // Only the position of the text is kept; the body itself is skipped.
            shape->textBodyOffset = m_base + item->start;
            OSTX_TRY(Skip());
        } else if (kind == kXmlShapeFrame && std::strcmp(name, "a:graphic") == 0) {
            OSTX_TRY(ParseGraphicFrameData(item, shape.get()));
        } else {
            // p:spPr is read on demand; a frame's table or chart waits for its own reader.
            OSTX_TRY(Skip());
        }
    }
    // Added last, because the placeholder flag that decides its place is known only after the
    // non-visual properties have been read.
    OSTX_TRY(AddShape(std::move(shape), nullptr));
    *added = true;
    return kResultOk;
}

ResultCode DXmlSlidePart::ParseGroup(DXMLTokenizerItem* item, uint32_t parent, unsigned depth) {
    using namespace xml_slide_part;
    // Groups nest by recursion, so the limit bounds the call stack. The outermost group has depth
    // 0, and the first one at kMaxGroupDepth makes the part malformed.
    if (depth >= kMaxGroupDepth)
        return kErrPptxMalformedXml;
    std::unique_ptr<DXmlShape> created(new (std::nothrow) DXmlShape);
    if (!created)
        return kErrPptxNoMemory;
    created->startOffset = m_base + item->start;
    created->kind = kXmlShapeGroup;
    created->parentGroup = parent;
    DXmlShape* group = nullptr;
    // The group enters the list before its children, so its order is lower than theirs.
    OSTX_TRY(AddShape(std::move(created), &group));
    for (;;) {
        OSTX_TRY(Next(item));
        // This is the group's own end tag, as each nested group consumes its own in the recursive
        // call.
        if (IsEnd(*item, "p:grpSp"))
            return kResultOk;
        if (item->type != XMLItemStartTag)
            continue;
        if (std::strcmp(item->name, "p:nvGrpSpPr") == 0) {
            for (;;) {
                OSTX_TRY(Next(item));
                if (IsEnd(*item, "p:nvGrpSpPr"))
                    break;
                // Children store this id as their parentGroup, so it must be read before the first
                // of them; p:nvGrpSpPr leads the group in the schema.
                if (IsTag(*item, "p:cNvPr"))
                    group->id = atoui(item->GetXMLAttrValue("id"));
                if (item->type == XMLItemStartTag)
                    OSTX_TRY(Skip());
            }
            continue;
        }
        const uint32_t kind = ShapeKindOf(item->name);
        if (kind == kXmlShapeGroup) {
            OSTX_TRY(ParseGroup(item, group->id, depth + 1));
        } else if (kind != 0) {
            bool added = false;
            OSTX_TRY(ParseShape(item, kind, group->id, &added));
        } else {
            OSTX_TRY(Skip());
        }
    }
}

// Adds a single p:sp to the list without a parent. The item must be the start tag the part's
// tokenizer has just delivered, since ParseShape reads on from there and takes the offset from
// m_base.
ResultCode DXmlSlidePart::FlattenShape(DXMLTokenizerItem* item) {
    if (!item || !xml_slide_part::IsStart(*item, "p:sp"))
        return kErrBadArgument;
    bool added = false;
    return ParseShape(item, kXmlShapeSp, kXmlUnset, &added);
}

void DXmlSlidePart::FreeFlattenedShapes() {
    m_shapes.clear();
    // Must be reset along with the list: AddShape uses the count as insertion position, and a
    // stale one would lie behind the end of the emptied list.
    m_placeholderCount = 0;
}

namespace xml_slide_part {

/// Placeholders that stand in for one another: titles, content (body, subtitle and the
/// object kinds), and each of the others alone.
uint32_t PlaceholderFamily(XmlPhType type) {
    // Date, footer, header, slide number and slide image fall to the default and match only their
    // own type.
    switch (type) {
    case kPhCtrTitle:
    case kPhTitle:
        return kPhTitle;
    case kPhBody:
    case kPhChart:
    case kPhClipArt:
    case kPhDgm:
    case kPhMedia:
    case kPhObj:
    case kPhPic:
    case kPhSubTitle:
    case kPhTbl:
        return kPhBody;
    default:
        return type;
    }
}

} // namespace xml_slide_part

ResultCode DXmlSlidePart::GetPlaceholderShape(uint32_t idx, XmlPhType type, DXmlShape** out) {
    using xml_slide_part::PlaceholderFamily;
    if (!out)
        return kErrBadArgument;
    *out = nullptr;
    // Below the master a placeholder is found by its index, one of the wanted family first: a
    // body written "<p:ph/>" has the title's index 0. On a layout whose placeholder under that
    // index is of another family, the layout's first of the wanted family stands in.
    DXmlShape* sameIndex = nullptr;
    // Example for a layout with a title at index 0 and a body at index 1: asked for a body at
    // index 0, the loop finds the title as sameIndex and the body as sameFamily, and the body is
    // returned. On a slide the same request returns the title.
    DXmlShape* sameFamily = nullptr;
    for (const auto& shape : m_shapes) {
        if (!(shape->flags & kXmlShapePlaceholder))
            break; // placeholders lead the list
        // A master is searched by type alone; idx plays no part, and the first match in the list
        // wins.
        if (m_kind == kMaster) {
            if (IsMasterPlaceholder(type, shape->placeholderType)) {
                *out = shape.get();
                return kResultOk;
            }
            continue;
        }
        const bool family = PlaceholderFamily(shape->placeholderType) == PlaceholderFamily(type);
        if (shape->placeholderIndex == idx && family) {
            *out = shape.get();
            return kResultOk;
        }
        if (shape->placeholderIndex == idx && !sameIndex)
            sameIndex = shape.get();
        else if (family && !sameFamily)
            sameFamily = shape.get();
    }
    *out = m_kind == kLayout && sameIndex && sameFamily ? sameFamily : sameIndex;
    if (*out)
        return kResultOk;
    // On a master or layout a missing placeholder is no error, so callers must check the result
    // for null even after kResultOk. On a slide or notes part it is kErrPptxNoPlaceholder.
    return m_kind == kMaster || m_kind == kLayout ? kResultOk : kErrPptxNoPlaceholder;
}

// The test is one-sided: a master's body or subtitle serves every content kind, but not the other
// way round. A wanted table finds a body, while a wanted body does not accept a table. Unlike in
// PlaceholderFamily, the slide image counts as content here.
bool DXmlSlidePart::IsMasterPlaceholder(XmlPhType wanted, XmlPhType candidate) {
    if (candidate == kPhBody || candidate == kPhSubTitle) {
        switch (wanted) {
        case kPhBody:
        case kPhChart:
        case kPhClipArt:
        case kPhDgm:
        case kPhMedia:
        case kPhObj:
        case kPhPic:
        case kPhSldImg:
        case kPhSubTitle:
        case kPhTbl:
            return true;
        default:
            return false;
        }
    }
    if (candidate == kPhCtrTitle || candidate == kPhTitle)
        return wanted == kPhCtrTitle || wanted == kPhTitle;
    return wanted == candidate;
}

void DXmlSlidePart::SetColorMap(const int32_t* map) {
    if (!map)
        return;
    // Entries are numbered from 1, so map[0] is not read and the array must hold at least 13
    // values.
    for (int32_t i = 1; i <= 12; ++i)
        SetColorMapEntry(i, map[i]);
}

// Goes from path to relationship id and from there to the listed layout id. A layout that has a
// relationship but no entry in the master's list gives kErrPptxLayoutNotListed.
ResultCode DXmlSlidePart::GetLayoutId(const char* layoutPath, uint32_t* id) {
    if (!layoutPath || !id || !m_relationships)
        return kErrBadArgument;
    const char* rid = nullptr;
    OSTX_TRY(m_relationships->GetRelationshipIdByPath(layoutPath, &rid));
    for (const XmlLayoutReference& reference : m_layouts) {
        if (std::strcmp(reference.relationshipId.get(), rid) == 0) {
            *id = reference.id;
            return kResultOk;
        }
    }
    return kErrPptxLayoutNotListed;
}

ResultCode DXmlSlidePart::DetermineChildLayoutType(const char* layoutPath, XmlLayoutType* type) {
    using namespace xml_slide_part;
    if (!layoutPath || !type)
        return kErrBadArgument;
    if (!m_tempFileManager)
        return kErrMissingObject;
    UnzipArchive* archive = nullptr;
    OSTX_TRY(m_tempFileManager->LocateZipPartInSource(layoutPath, &archive));
    if (!archive)
        return kErrMissingObject;
    OSTX_TRY(TranslateMiniZipErrToCoreErr(unzOpenCurrentFile(archive)));
    // Reads of a part are never nested: the part's own tokenizer serves, and the next read
    // restarts it on the part's stream.
    ResultCode rc = XmlTokenizerResult(m_tokenizer.Reset(ZipXMLCallback, archive));
    DXMLTokenizerItem item{};
    while (rc == kResultOk) {
        const unsigned code = m_tokenizer.ParseItem(&item);
        if (code == kXMLEndOfInput) {
            rc = kErrPptxMissingElement;
            break;
        }
        rc = XmlTokenizerResult(code);
        if (rc == kResultOk && IsTag(item, "p:sldLayout")) {
            (void)XmlLayoutTypeFromName(item.GetXMLAttrValue("type"), type);
            break;
        }
    }
    // The archive entry is closed whether or not the read succeeded, and an error from the read
    // takes precedence over one from closing.
    const ResultCode closed = TranslateMiniZipErrToCoreErr(unzCloseCurrentFile(archive));
    return rc != kResultOk ? rc : closed;
}

ResultCode DXmlSlidePart::FindTitleContentLayout(char** layoutPath) {
    if (!layoutPath || !m_relationships)
        return kErrBadArgument;
    *layoutPath = nullptr;
    if (m_layouts.empty())
        return kErrPptxNoLayouts;
    // Returns the first layout of type kLayoutObj. The path comes from malloc: those passed over
    // are freed here, and the returned one belongs to the caller, who releases it with free. An
    // unreadable layout ends the search with its error instead of being passed over.
    for (const XmlLayoutReference& reference : m_layouts) {
        char* path = nullptr;
        OSTX_TRY(m_relationships->GetRelationshipPath(reference.relationshipId.get(), &path, true));
        if (!path)
            continue; // a reference without its relationship names no layout
        XmlLayoutType type = kXmlUnset;
        const ResultCode rc = DetermineChildLayoutType(path, &type);
        if (rc != kResultOk) {
            std::free(path);
            return rc;
        }
        if (type == kLayoutObj) {
            *layoutPath = path;
            return kResultOk;
        }
        std::free(path);
    }
    // Without such a layout the second one listed is taken, or the first if it is the only one.
    // Its type is not considered.
    const XmlLayoutReference& fallback = m_layouts.size() >= 2 ? m_layouts[1] : m_layouts[0];
    OSTX_TRY(m_relationships->GetRelationshipPath(fallback.relationshipId.get(), layoutPath, true));
    return *layoutPath ? kResultOk : kErrPptxNotFound;
}

void DXmlSlidePart::FlagTextCaches() {
    for (const auto& shape : m_shapes)
        shape->FlagCacheForReparse();
}

// Text caches are flagged whenever something changed, even if the base class then failed, because
// the bytes below them have moved on. The animations are read again only once the whole step is
// done and succeeded, when ApplyUndoRedoShift asked for it; the request is cleared in either case
// so that it cannot reach the next step.
ResultCode DXmlSlidePart::Undo(bool* changed) {
    bool any = false;
    ResultCode rc = DXmlCommonPart::Undo(&any);
    if (any)
        FlagTextCaches();
    if (rc == kResultOk && m_timingReparse)
        rc = ParseAnimations();
    m_timingReparse = 0;
    if (changed)
        *changed = any;
    return rc;
}

// Follows the same order as Undo: caches first, then the animations, then the request cleared.
ResultCode DXmlSlidePart::Redo(bool* changed) {
    bool any = false;
    ResultCode rc = DXmlCommonPart::Redo(&any);
    if (any)
        FlagTextCaches();
    if (rc == kResultOk && m_timingReparse)
        rc = ParseAnimations();
    m_timingReparse = 0;
    if (changed)
        *changed = any;
    return rc;
}

// Moves an offset only if it lies strictly behind the edit: 20 bytes inserted at 300 turn 500 into
// 520, while an element starting at 300 keeps its offset. kXmlUnset marks an absent element and
// must not be shifted into a seemingly real position. The sum is formed in 64 bits because delta
// is negative for removals.
void DXmlSlidePart::ShiftOffset(uint32_t* stored, unsigned offset, int delta) const {
    if (*stored != kXmlUnset && *stored > offset)
        *stored = uint32_t(int64_t(*stored) + delta);
}

ResultCode DXmlSlidePart::ApplyUndoRedoShift(unsigned offset, int delta) {
    // An edit at or behind the start of the timing may have changed its content, so shifting is
    // not enough and Undo or Redo has to read it again. An edit before it only moves it.
    if (m_timingOffset != kXmlUnset && offset >= m_timingOffset)
        m_timingReparse = 1;
    // The null shape switches off the test that skips shapes starting before the edited one, so
    // every shape in the list is considered.
    UpdateShapeFileOffsets(nullptr, offset, delta);
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
