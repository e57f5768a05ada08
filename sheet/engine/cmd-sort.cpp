// Sorting rows (placeholder while the sort is built).
#include "sheet/engine/cmd.h"

#include "sheet/engine/cmd-imp.h"

namespace cmd_exec {

ResultCode ApplySort(xls_cmd* cmd, const log_cmd_sort_t& c) {
    return FindSheet(cmd, c.sheet) ? kErrNotImplemented : kErrFailed;
}

ResultCode UndoSort(xls_cmd* cmd, const log_cmd_sort_t& c) {
    return FindSheet(cmd, c.sheet) ? kErrNotImplemented : kErrFailed;
}

} // namespace cmd_exec
