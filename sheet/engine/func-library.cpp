#include "sheet/engine/func-library.h"

#include "sheet/engine/func-datetime.h"
#include "sheet/engine/func-lookup.h"
#include "sheet/engine/func-stat.h"

namespace funclibrary {

consteval xls_func_impls_t Make() {
    xls_func_impls_t t{};
    t.by_number[4] = xls_func_sum;
    t.by_number[8] = xls_func_row;
    t.by_number[65] = xls_func_date;
    t.by_number[66] = xls_func_time;
    t.by_number[74] = xls_func_now;
    return t;
}

} // namespace funclibrary

constexpr xls_func_impls_t kXlsFuncLibrary = funclibrary::Make();

void xls_func_library_install() {
    (void)xls_func_set_implementations(&kXlsFuncLibrary);
}
