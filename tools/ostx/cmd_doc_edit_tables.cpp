// ostx doc edit: the table lines.
#include "cmd_doc_edit.h"

namespace doccmd {
namespace {

// table ROWS COLUMNS: both numbers must be there. The model's own result is returned unchanged.
ResultCode InsertTableLine(EditSession& s, std::istringstream& in, const std::string&) {
    uint32_t rows = 0, columns = 0;
    if (!(in >> rows >> columns))
        return kErrBadArgument;
    return s.model->InsertTable(rows, columns);
}

// rows above|below: inserts rows on the named side.
ResultCode InsertRowsLine(EditSession& s, std::istringstream& in, const std::string&) {
    std::string where;
    in >> where;
    if (where != "above" && where != "below")
        return kErrBadArgument;
    // The location is passed as a number: 0 for above, 1 for below.
    return s.model->InsertRows(pgw_insertion_location_type(where == "below" ? 1 : 0));
}

// delete-rows: takes no count, and words after it are not read.
ResultCode DeleteRowsLine(EditSession& s, std::istringstream&, const std::string&) {
    return s.model->DeleteRows();
}

// delete-table: also without arguments.
ResultCode DeleteTableLine(EditSession& s, std::istringstream&, const std::string&) {
    return s.model->DeleteTable();
}

// The table lines by first word, handed out through EditTableLines.
const EditLine kTableLines[] = {
    {"table", InsertTableLine},
    {"rows", InsertRowsLine},
    {"delete-rows", DeleteRowsLine},
    {"delete-table", DeleteTableLine},
};

} // namespace

// Refers to the static array above, so nothing is copied.
std::span<const EditLine> EditTableLines() {
    return kTableLines;
}

} // namespace doccmd
