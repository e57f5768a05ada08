// DXmlTableStylePart: the package's table styles part ("a:tblStyleLst"), read once into an
// array of table styles with the built-in default style in front.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "slides/ooxml/xml-common-part.h"
#include "slides/ooxml/xml-table.h"

namespace Brommel_Ostrane_Stagewell {

/// Id of the built-in default style (ECMA-376's "No Style, Table Grid" style id).
constexpr const char kXmlDefaultTableStyleId[] = "{5940675A-B579-460E-94D1-54222C63F5DA}";

class DXmlTableStylePart : public DXmlCommonPart {
public:
    DXmlTableStylePart();
    ~DXmlTableStylePart() override;

    using DXmlCommonPart::Load;
    /// Puts the default style in front, then loads the part.
    OSTX_NODISCARD ResultCode Load(XmlDataLoadParams* params, DXmlFontTable* fonts,
                                   DXmlPicTable* pictures) override;
    /// Reads every "a:tblStyle" whose id is new. kErrPptxMissingElement without
    /// "a:tblStyleLst"; a failure part way keeps the styles read before it.
    OSTX_NODISCARD ResultCode Parse();
    /// The style of that id: 1. Otherwise, with `style` given and a style in the array, the
    /// default style (1); else 0.
    int GetStyleFromGuid(const char* guid, const XmlTableStyle** style) const;

    uint32_t GetStyleCount() const { return uint32_t(m_styles.size()); }
    const XmlTableStyle* GetStyle(uint32_t index) const {
        return index < m_styles.size() ? &m_styles[index] : nullptr;
    }
    /// The built-in default style (wholeTbl: text tx1, borders dk1).
    static XmlTableStyle DefaultStyle();

private:
    OSTX_NODISCARD ResultCode ParseStyle(DXMLTokenizerItem* item, XmlTableStyle* style);
    OSTX_NODISCARD ResultCode ParseCellStyle(DXMLTokenizerItem* item, uint32_t type,
                                             XmlTableStyle* style);
    OSTX_NODISCARD ResultCode ParseTextStyle(DXMLTokenizerItem* item, uint32_t type,
                                             XmlTableStyle* style);
    OSTX_NODISCARD ResultCode ParseBorders(DXMLTokenizerItem* item, XmlColorData borders[4]);
    OSTX_NODISCARD ResultCode AppendStyle(const XmlTableStyle& style);

    std::vector<XmlTableStyle> m_styles;
    /// Ids already in the array, for the duplicate test of each style read.
    std::unordered_map<std::string, uint32_t> m_index;
};

} // namespace Brommel_Ostrane_Stagewell
