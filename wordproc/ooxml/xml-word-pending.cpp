// The data provider and the model operations that later stages of the Open XML model build:
// each answers kErrNotImplemented meanwhile.
#include "core/vstring.h"
#include "wordproc/ooxml/xml-word-model.h"

ResultCode DXmlWordModel::GetDomainRange(DomainType /*domain*/, uint32_t* /*start*/,
                                         uint32_t* /*end*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetText(DomainType /*domain*/, uint32_t /*cp*/, uint32_t /*count*/,
                                  VString* /*text*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetCharacterFormat(DomainType /*domain*/, uint32_t /*cp*/,
                                             uint32_t* /*runStart*/, uint32_t* /*runEnd*/,
                                             wdSmallCHP* /*chp*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetParagraphFormat(DomainType /*domain*/, uint32_t /*cp*/,
                                             uint32_t* /*start*/, uint32_t* /*end*/,
                                             wdSmallPAP* /*pap*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetDisplayableRange(DomainType /*domain*/, uint32_t /*cp*/,
                                              uint32_t* /*start*/, uint32_t* /*end*/,
                                              uint8_t* /*displayable*/, uint32_t* /*reasons*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetEditableRange(DomainType /*domain*/, uint32_t /*cp*/,
                                           uint32_t* /*start*/, uint32_t* /*end*/,
                                           uint8_t* /*editable*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetCharType(DomainType /*domain*/, uint32_t /*cp*/, DCharType* /*type*/,
                                      uint32_t* /*breakClass*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetRowFormat(DomainType /*domain*/, uint32_t /*cp*/, uint32_t /*depth*/,
                                       uint32_t* /*rowStart*/, uint32_t* /*rowEnd*/,
                                       wdSmallTAP* /*tap*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetCellRange(DomainType /*domain*/, uint32_t /*cp*/, uint32_t /*depth*/,
                                       uint32_t* /*start*/, uint32_t* /*end*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetSectionProperties(DomainType /*domain*/, uint32_t /*cp*/,
                                               uint32_t* /*start*/, uint32_t* /*end*/,
                                               wdSmallSEP* /*sep*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetNumFonts(uint32_t* /*count*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetFont(uint32_t /*index*/, wdSmallFFN* /*font*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetFieldInformation(DomainType /*domain*/, uint32_t /*cp*/,
                                              DFieldInfo* /*info*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetShapeInformation(DomainType /*domain*/, uint32_t /*cp*/,
                                              DShapeType* /*type*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetTextboxRange(DomainType /*domain*/, uint32_t /*cp*/,
                                          uint32_t* /*start*/, uint32_t* /*end*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetTextboxRangeByOffset(DomainType /*domain*/, uint32_t /*cp*/,
                                                  uint32_t* /*start*/, uint32_t* /*end*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetTextboxIDByOffset(DomainType /*domain*/, uint32_t /*cp*/,
                                               uint32_t* /*id*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetTextboxRangeByID(DomainType /*domain*/, uint32_t /*id*/,
                                              uint32_t* /*start*/, uint32_t* /*end*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::DoesTextboxExist(DomainType /*domain*/, uint32_t /*id*/,
                                           bool* /*exists*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetMultiFindResults(DVector<pgw_find_result>** /*results*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetAutoNumberCharacterFormat(DomainType /*domain*/, uint32_t /*cp*/,
                                                       uint32_t /*list*/, uint32_t /*level*/,
                                                       wdSmallCHP* /*chp*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetListManager(IListManager** /*manager*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetFootnoteReferenceText(DomainType /*domain*/, uint32_t /*cp*/,
                                                   VString* /*text*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetFootnoteRange(DomainType /*domain*/, uint32_t /*cp*/,
                                           uint32_t* /*start*/, uint32_t* /*end*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetFootnoteReferenceOffset(DomainType /*domain*/, uint32_t /*cp*/,
                                                     uint32_t* /*referenceCp*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetEndnoteReferenceText(DomainType /*domain*/, uint32_t /*cp*/,
                                                  VString* /*text*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetEndnoteRange(DomainType /*domain*/, uint32_t /*cp*/,
                                          uint32_t* /*start*/, uint32_t* /*end*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetEndnoteReferenceOffset(DomainType /*domain*/, uint32_t /*cp*/,
                                                    uint32_t* /*referenceCp*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetAnnotationReferenceText(DomainType /*domain*/, uint32_t /*cp*/,
                                                     VString* /*text*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetAnnotationRange(DomainType /*domain*/, uint32_t /*cp*/,
                                             uint32_t* /*start*/, uint32_t* /*end*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetAnnotationReferenceOffset(DomainType /*domain*/, uint32_t /*cp*/,
                                                       uint32_t* /*referenceCp*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetSymbolInfo(DomainType /*domain*/, uint32_t /*cp*/, VString* /*symbol*/,
                                        uint32_t* /*fontIndex*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetAbsolutelyPositionedTabInfo(DomainType /*domain*/, uint32_t /*cp*/,
                                                         uint32_t* /*alignment*/,
                                                         uint32_t* /*leader*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetGraphic(DomainType /*domain*/, uint32_t /*cp*/, bool /*drawnObject*/,
                                     GraphicType* /*graphic*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetNumStyles(uint32_t* /*count*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetStyleInformation(uint32_t /*index*/, VString* /*name*/,
                                              pgw_style_type* /*type*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetStyleIndexFromLocaleStyleId(PGWLocale::PGWStyleId /*id*/,
                                                         uint32_t* /*index*/) {
    return kErrNotImplemented;
}

