#include "slides/ooxml/xml-theme-part.h"

#include "slides/ooxml/pptx-result.h"

namespace Brommel_Ostrane_Stagewell {

const char* const kXmlThemeColorNames[kXmlThemeColors] = {
    "dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6",
    "hlink", "folHlink"};

DXmlThemePart::DXmlThemePart() = default;
DXmlThemePart::~DXmlThemePart() = default;

ResultCode DXmlThemePart::Load(XmlDataLoadParams* params, DXmlFontTable* fonts,
                               DXmlPicTable* pictures) {
    return DXmlCommonPart::Load(params, fonts, pictures);
}

ResultCode DXmlThemePart::Parse() { return kErrNotImplemented; }
uint32_t DXmlThemePart::GetSchemeColor(int32_t) const { return kXmlDefaultSchemeColor; }
ResultCode DXmlThemePart::ProcessLineRef(unsigned, ShapeRenderData*) { return kErrNotImplemented; }
ResultCode DXmlThemePart::ParseThemeElements(DXMLTokenizerItem*) { return kErrNotImplemented; }
ResultCode DXmlThemePart::ParseColorScheme(DXMLTokenizerItem*) { return kErrNotImplemented; }
ResultCode DXmlThemePart::ParseFontScheme(DXMLTokenizerItem*) { return kErrNotImplemented; }
ResultCode DXmlThemePart::ParseFormatScheme(DXMLTokenizerItem*) { return kErrNotImplemented; }

} // namespace Brommel_Ostrane_Stagewell
