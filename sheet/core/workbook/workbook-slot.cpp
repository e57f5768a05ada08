#include "sheet/core/workbook/workbook-slot.h"

#include "sheet/core/workbook/wb-forms.h"

namespace {
// Per thread: each thread drives its own document, and a workbook made current on one thread
// must never be seen by a call on another.
thread_local xls_file* t_currentWb = nullptr;
} // namespace

void gdw_set_current_wb(xls_file* wb) {
    t_currentWb = wb;
}

xls_file* gdw_get_current_wb() {
    return t_currentWb;
}

bool gdw_value_is_sst_str(const uint16_t* text) {
    xls_file* wb = t_currentWb;
    return wb && text && xls_is_sst_str(wb, text);
}
