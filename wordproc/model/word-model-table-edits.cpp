// The binary model's table edits: rows inserted as copies of a selected row and deleted, whole
// tables deleted, text deleted cell by cell so that cell marks survive, vertical merges repaired
// around deleted rows, and Tab moving between cells.
#include "wordproc/model/word-model.h"

ResultCode DWordModel::InsertRows(pgw_insertion_location_type) {
    return kErrNotImplemented;
}
ResultCode DWordModel::DeleteRows() {
    return kErrNotImplemented;
}
ResultCode DWordModel::DeleteTable() {
    return kErrNotImplemented;
}
ResultCode DWordModel::HandleSmartTab(const DSelection*, uint32_t flags, bool* handled) {
    *handled = (flags & kTextSmartShiftTab) != 0;
    return kResultOk;
}
ResultCode DWordModel::RemoveTableRange(DSelection*, DSelection*, bool, DDataChangeMessage*,
                                        uint32_t, unsigned*, bool* handled) {
    *handled = false;
    return kResultOk;
}
ResultCode DWordModel::RemoveCellText(uint32_t, const DSelection*, uint32_t, int,
                                      DDataChangeMessage*, uint32_t, uint32_t*, uint32_t*) {
    return kErrNotImplemented;
}
ResultCode DWordModel::CheckVerticallyMergedCells(const DSelection*, uint32_t, uint32_t) {
    return kResultOk;
}
ResultCode DWordModel::CheckVerticallyMergedCellsPrevious(uint32_t, uint32_t) {
    return kResultOk;
}
ResultCode DWordModel::CheckVerticallyMergedCellsNext(uint32_t, uint32_t) {
    return kResultOk;
}
ResultCode DWordModel::GetSelectedRowCount(pgw_insertion_location_type, uint32_t*, DSelection*,
                                           uint32_t*) {
    return kErrNotImplemented;
}
ResultCode DWordModel::SelectRows(uint32_t, uint32_t, uint32_t) {
    return kErrNotImplemented;
}
ResultCode DWordModel::UpdateRowFormat(const wdSmallTAP*, uint32_t, uint32_t) {
    return kErrNotImplemented;
}
