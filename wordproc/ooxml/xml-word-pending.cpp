// The data provider and the model operations that later stages of the Open XML model build:
// each answers kErrNotImplemented meanwhile.
#include "core/vstring.h"
#include "wordproc/ooxml/xml-word-model.h"

ResultCode DXmlWordModel::GetTotalNumChars(uint32_t* /*count*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetDomainRange(DomainType /*domain*/, uint32_t* /*start*/,
                                         uint32_t* /*end*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetDataRange(DomainType /*domain*/, uint32_t /*cp*/, uint32_t /*depth*/,
                                       uint32_t* /*start*/, uint32_t* /*end*/,
                                       DDataType* /*type*/) {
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

ResultCode DXmlWordModel::GetVisibleParagraphBounds(DomainType /*domain*/, uint32_t /*cp*/,
                                                    uint32_t* /*start*/, uint32_t* /*end*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetVisibleWordBounds(DomainType /*domain*/, uint32_t /*cp*/,
                                               bool /*takeTrailingSpaces*/, uint32_t* /*start*/,
                                               uint32_t* /*end*/) {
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

ResultCode DXmlWordModel::GetCellIndex(DomainType /*domain*/, uint32_t /*cp*/, uint32_t /*depth*/,
                                       uint32_t* /*index*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetCellRangeFromCellIndex(DomainType /*domain*/, uint32_t /*cellIndex*/,
                                                    uint32_t /*depth*/, uint32_t /*cp*/,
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

ResultCode DXmlWordModel::GetBookmarkRange(uint32_t /*index*/, DomainType* /*domain*/,
                                           uint32_t* /*start*/, uint32_t* /*end*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetFieldInformation(DomainType /*domain*/, uint32_t /*cp*/,
                                              DFieldInfo* /*info*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::ScanForFieldType(DomainType /*domain*/, uint32_t /*start*/,
                                           uint32_t /*end*/, DFieldInfo::FieldType /*type*/,
                                           uint32_t* /*cp*/) {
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

ResultCode DXmlWordModel::GetSelection(DomainType /*domain*/, uint32_t* /*count*/,
                                       DSelection** /*selections*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetSelectionDomain(DomainType* /*domain*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetMultiFindResults(DVector<pgw_find_result>** /*results*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetAutoNumber(DomainType /*domain*/, uint32_t /*cp*/, VString* /*number*/,
                                        uint32_t* /*alignment*/, uint32_t* /*follow*/,
                                        int8_t* /*numberStyle*/, VString* /*levelText*/) {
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

ResultCode DXmlWordModel::IsMatchingListAbove(const IListFormat* /*format*/,
                                              IListManager* /*manager*/, uint16_t* /*lfo*/) {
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

ResultCode DXmlWordModel::GetRevision(DomainType /*domain*/, uint32_t /*cp*/,
                                      Revision* /*revision*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetCurrentRevision(Revision* /*revision*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::HasTrackedChange(bool* /*has*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::GetDomainAndCharRangeOfRevision(const Revision& /*revision*/,
                                                          DomainType* /*domain*/,
                                                          uint32_t* /*start*/, uint32_t* /*end*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::ScanForTable(bool* /*hasTable*/) {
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

ResultCode DXmlWordModel::IsEditTypePossible(pgw_conditional_edit_type /*type*/,
                                             bool* /*possible*/) {
    return kErrNotImplemented;
}

ResultCode DXmlWordModel::VerifyData() {
    return kErrNotImplemented;
}

