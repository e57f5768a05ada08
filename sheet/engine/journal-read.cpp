// Reading a journal line back into a command record.
#include "sheet/engine/journal.h"

ResultCode xls_read_log(xls_log*, uint32_t, log_cmd*, uint32_t*) {
    return kErrNotImplemented;
}
ResultCode xls_parse_log_line(const zuv_mem*, const uint16_t*, uint32_t, log_cmd*, uint32_t*) {
    return kErrNotImplemented;
}
void xls_log_free_cmd(xls_log*, log_cmd*) {}
void xls_log_free_cmd_mem(const zuv_mem*, log_cmd*) {}
