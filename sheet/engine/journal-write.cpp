// Writing a command record as its journal line.
#include "sheet/engine/journal.h"

std::u16string xls_log_line(const log_cmd*) {
    return {};
}

ResultCode xls_write_log(xls_log* log, uint32_t, const log_cmd*) {
    return log ? kErrNotImplemented : 0;
}
