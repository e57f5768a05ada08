// The interface operations not built yet: each answers kErrNotImplemented (0x073700FE) until
// its own file implements it and its stub goes from here.
#include "wordproc/model/word-model.h"

// model

ResultCode DWordModel::GetBookmarkRange(uint32_t /*index*/, DomainType* /*domain*/,
                                        uint32_t* /*start*/, uint32_t* /*end*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::GetAutoNumberFormat(IListFormat** /*format*/, bool* /*mixed*/,
                                               bool* /*listStart*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::GetSelectedListLevels(bool* /*levels*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::GetNumBookmarks(uint32_t* /*count*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::GetBookmarkName(uint32_t /*index*/, VString* /*name*/,
                                           uint32_t* /*flags*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::SelectBookmark(uint32_t /*index*/) {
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

ResultCode DWordModelBase::IsValidBookmarkName(const VString* /*name*/, bool* /*valid*/,
                                               bool* /*exists*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::AddBookmark(const VString* /*name*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::RenameBookmark(uint32_t /*index*/, const VString* /*name*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::DeleteBookmark(uint32_t /*index*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::GetHyperlink(VString* /*target*/, VString* /*displayText*/,
                                        uint32_t* /*status*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::SetHyperlink(const VString* /*target*/, const VString* /*displayText*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::RemoveHyperlink() {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::GetNextRevision(Revision* /*revision*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::GetPreviousRevision(Revision* /*revision*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::SetCurrentRevision(const Revision& /*revision*/) {
    return kErrNotImplemented;
}
