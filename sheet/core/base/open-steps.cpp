#include "sheet/core/base/open-steps.h"

namespace {

// Per thread: the engines may run one document per thread.
thread_local xls_open_step_fn t_observer = nullptr;
thread_local void* t_context = nullptr;

} // namespace

void xls_set_open_step_observer(xls_open_step_fn observer, void* context) {
    t_observer = observer;
    t_context = context;
}

void xls_open_step_done(const char* step) {
    if (t_observer)
        t_observer(t_context, step);
}
