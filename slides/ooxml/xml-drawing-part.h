// Two small parts of a presentation package: the core properties (docProps/core.xml), which
// answer the model's document-properties query, and a slide's legacy VML drawing, which gives
// an embedded object on the slide the preview picture it is drawn with.
#pragma once

#include <cstdint>

#include "core/docprops.h"
#include "core/result.h"
#include "slides/ooxml/xml-common-part.h"

namespace Brommel_Ostrane_Stagewell {

class DXmlRelationshipPart;

class DXmlDocPropsPart : public DXmlCommonPart {
public:
    DXmlDocPropsPart();
    ~DXmlDocPropsPart() override;

    /// Loads the part and reads the properties. Only the load's own failure is returned: a
    /// part whose properties cannot be read still loads, and GetProperties reports why.
    OSTX_NODISCARD ResultCode Load(XmlDataLoadParams* params, DXmlFontTable* fonts,
                                   DXmlPicTable* pictures) override;
    using DXmlCommonPart::Load;
    /// Copies title, author, description and the two times into `props`; the reading's
    /// failure when the part could not be read (`props` untouched).
    OSTX_NODISCARD ResultCode GetProperties(doc_props_t* props) const;
    ResultCode GetLoadResult() const { return m_loadResult; }

private:
    OSTX_NODISCARD ResultCode ReadProperties();

    doc_props_t m_props;
    ResultCode m_loadResult = kResultOk;
};

class DXmlDrawingPart : public DXmlCommonPart {
public:
    DXmlDrawingPart() = default;
    ~DXmlDrawingPart() override = default;

    /// Keeps the drawing's relationships (borrowed) and loads the part.
    OSTX_NODISCARD ResultCode Load(XmlDataLoadParams* params, DXmlRelationshipPart* relationships,
                                   DXmlFontTable* fonts, DXmlPicTable* pictures);
    using DXmlCommonPart::Load;
    /// Adds the picture of the v:shape whose id is `shapeId` (its v:imagedata's o:relid
    /// through the drawing's relationships) to the picture table and gives its index. Every
    /// v:shape with that id is looked at; the index is that of the last picture added and is
    /// left alone when none is. The result is the last failure of a resolution or an
    /// addition, else 0; a shape the drawing does not hold is no failure.
    OSTX_NODISCARD ResultCode FindShapeImage(const char* shapeId, unsigned* index);

private:
    DXmlRelationshipPart* m_relationships = nullptr;
};

} // namespace Brommel_Ostrane_Stagewell
