// The data provider and the model operations that later stages of the Open XML model build:
// each answers kErrNotImplemented meanwhile.
#include "core/vstring.h"
#include "wordproc/ooxml/xml-word-model.h"

ResultCode DXmlWordModel::IsEditTypePossible(pgw_conditional_edit_type /*type*/,
                                             bool* /*possible*/) {
    return kErrNotImplemented;
}
