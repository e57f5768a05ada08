#include "slides/ooxml/xml-common-part.h"

#include <cstring>

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-theme-part.h"

namespace Brommel_Ostrane_Stagewell {

DXmlCommonPart::DXmlCommonPart() = default;
DXmlCommonPart::~DXmlCommonPart() = default;

ResultCode DXmlCommonPart::Flush() {
    return m_streamBuffer ? m_streamBuffer->Flush() : kResultOk;
}

ResultCode DXmlCommonPart::Load(XmlDataLoadParams* params, DXmlFontTable* fonts,
                                DXmlPicTable* pictures) {
    m_fontTable = fonts;
    m_picTable = pictures;
    return DXmlDataObject::Load(params);
}

void DXmlCommonPart::SetColorMapEntry(int32_t type, int32_t mappedTo) {
    if (type >= 0 && type < int32_t(kXmlColorMapSize))
        m_colorMap[type] = mappedTo;
}

void DXmlCommonPart::ClearColorMap() {
    for (int32_t& entry : m_colorMap)
        entry = 0;
}

ResultCode DXmlCommonPart::CheckTokenizer(const DXMLTokenizerItem*, unsigned) {
    return kResultOk;
}

ResultCode DXmlCommonPart::ParseColorData(DXMLTokenizerItem*, XmlColorData*) { return kErrNotImplemented; }
ResultCode DXmlCommonPart::ParseColorAtom(DXMLTokenizerItem*, XmlColorData*) { return kErrNotImplemented; }
ResultCode DXmlCommonPart::ParseColorChildElements(DXMLTokenizerItem*, XmlColorModifications*) { return kErrNotImplemented; }
ResultCode DXmlCommonPart::ParseColorDataToInt(DXMLTokenizerItem*, uint32_t*) { return kErrNotImplemented; }
void DXmlCommonPart::ProcessColorModifications(XmlColorData*, bool) {}
ResultCode DXmlCommonPart::GetProcessedColorFromXmlColorData(XmlColorData*, uint32_t*) { return kErrNotImplemented; }
ResultCode DXmlCommonPart::ParseSolidFill(DXMLTokenizerItem*, ShapeRenderData*, XmlColorData*) { return kErrNotImplemented; }
void DXmlCommonPart::FillSolidFillShapeData(ShapeRenderData*, uint32_t) {}
ResultCode DXmlCommonPart::ParseGradientFill(DXMLTokenizerItem*, ShapeRenderData*, XmlColorData*, XmlColorData*) { return kErrNotImplemented; }
ResultCode DXmlCommonPart::ParseLine(DXMLTokenizerItem*, ShapeRenderData*) { return kErrNotImplemented; }
void DXmlCommonPart::SetLineArrow(const DXMLTokenizerItem*, bool, ShapeRenderData*) {}
void DXmlCommonPart::SetLineArrowType(const char*, unsigned, ShapeRenderData*) {}
void DXmlCommonPart::SetLineArrowWidth(const char*, unsigned, ShapeRenderData*) {}
void DXmlCommonPart::SetLineArrowLength(const char*, unsigned, ShapeRenderData*) {}
ResultCode DXmlCommonPart::ParseFont(const DXMLTokenizerItem*, uint32_t*) { return kErrNotImplemented; }
ResultCode DXmlCommonPart::ParseCharacterProperties(DXMLTokenizerItem*, const char*, PowerPointCharFormat*) { return kErrNotImplemented; }
ResultCode DXmlCommonPart::ParseParagraphProperties(DXMLTokenizerItem*, const char*, PowerPointParaFormat*, PowerPointCharFormat*) { return kErrNotImplemented; }
ResultCode DXmlCommonPart::ParseStyleSheet(unsigned, unsigned, const char*, PowerPointParaFormat*, PowerPointCharFormat*) { return kErrNotImplemented; }
void DXmlCommonPart::SetTextIndents(PowerPointParaFormat*, int32_t, int32_t) {}
ResultCode DXmlCommonPart::SetSpacing(DXMLTokenizerItem*, const char*, uint32_t, uint32_t*, int32_t*) { return kErrNotImplemented; }
void DXmlCommonPart::SetAlignment(PowerPointParaFormat*, const char*) {}
void DXmlCommonPart::SetDefaultTab(PowerPointParaFormat*, const char*) {}
void DXmlCommonPart::SetBullets(PowerPointParaFormat*, bool, uint16_t) {}
void DXmlCommonPart::SetBulletFont(PowerPointParaFormat*, uint32_t) {}
void DXmlCommonPart::SetBulletSize(PowerPointParaFormat*, const DXMLTokenizerItem*) {}
void DXmlCommonPart::SetNumbers(PowerPointParaFormat*, bool) {}
void DXmlCommonPart::SetNumberType(PowerPointParaFormat*, const char*) {}
void DXmlCommonPart::SetNumberStart(PowerPointParaFormat*, uint32_t) {}
const char* DXmlCommonPart::GetNumberType(const PowerPointParaFormat*) { return "arabicPeriod"; }
ResultCode DXmlCommonPart::NextItem(DXMLTokenizerItem*) { return kErrNotImplemented; }
ResultCode DXmlCommonPart::SkipCurrent() { return kErrNotImplemented; }
ResultCode DXmlCommonPart::RestartTokenizerAt(unsigned) { return kErrNotImplemented; }

bool XmlBooleanTrue(const char* text) {
    bool value = false;
    return text && XMLParseBoolean(text, std::strlen(text), &value) && value;
}

} // namespace Brommel_Ostrane_Stagewell
