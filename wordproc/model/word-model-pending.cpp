// The interface operations not built yet: each answers kErrNotImplemented (0x073700FE) until
// its own file implements it and its stub goes from here.
#include "wordproc/model/word-model.h"

ResultCode DWordModelBase::GetAutoNumberFormat(IListFormat** /*format*/, bool* /*mixed*/,
                                               bool* /*listStart*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::GetSelectedListLevels(bool* /*levels*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::InsertTable(uint32_t /*rows*/, uint32_t /*columns*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::DeleteTable() {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::InsertRows(pgw_insertion_location_type /*where*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::DeleteRows() {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::InsertColumns(pgw_insertion_location_type /*where*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::DeleteColumns() {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::SetAutoNumberFormat(IListFormat* /*format*/, IListManager* /*manager*/,
                                               bool /*continueList*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::IncreaseIndent() {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::DecreaseIndent() {
    return kErrNotImplemented;
}
