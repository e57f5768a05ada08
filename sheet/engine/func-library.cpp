#include "sheet/engine/func-library.h"

#include "sheet/engine/func-datetime.h"
#include "sheet/engine/func-fin.h"
#include "sheet/engine/func-lookup.h"
#include "sheet/engine/func-math.h"
#include "sheet/engine/func-stat.h"

namespace funclibrary {

consteval xls_func_impls_t Make() {
    xls_func_impls_t t{};
    t.by_number[4] = xls_func_sum;
    t.by_number[8] = xls_func_row;
    t.by_number[65] = xls_func_date;
    t.by_number[66] = xls_func_time;
    t.by_number[74] = xls_func_now;
    t.by_number[0] = xls_func_count;
    t.by_number[5] = xls_func_average;
    t.by_number[6] = xls_func_min;
    t.by_number[7] = xls_func_max;
    t.by_number[11] = xls_func_npv;
    t.by_number[12] = xls_func_stdev;
    t.by_number[15] = xls_func_sin;
    t.by_number[16] = xls_func_cos;
    t.by_number[17] = xls_func_tan;
    t.by_number[18] = xls_func_atan;
    t.by_number[19] = xls_func_pi;
    t.by_number[20] = xls_func_sqrt;
    t.by_number[21] = xls_func_exp;
    t.by_number[22] = xls_func_ln;
    t.by_number[23] = xls_func_log10;
    t.by_number[24] = xls_func_abs;
    t.by_number[25] = xls_func_int;
    t.by_number[27] = xls_func_round;
    t.by_number[39] = xls_func_mod;
    t.by_number[46] = xls_func_var;
    t.by_number[56] = xls_func_pv;
    t.by_number[57] = xls_func_fv;
    t.by_number[58] = xls_func_nper;
    t.by_number[59] = xls_func_pmt;
    t.by_number[60] = xls_func_rate;
    t.by_number[62] = xls_func_irr;
    t.by_number[67] = xls_func_day;
    t.by_number[68] = xls_func_month;
    t.by_number[69] = xls_func_year;
    t.by_number[70] = xls_func_weekday;
    t.by_number[71] = xls_func_hour;
    t.by_number[72] = xls_func_minute;
    t.by_number[73] = xls_func_second;
    t.by_number[97] = xls_func_atan2;
    t.by_number[98] = xls_func_asin;
    t.by_number[99] = xls_func_acos;
    t.by_number[109] = xls_func_log;
    t.by_number[142] = xls_func_sln;
    t.by_number[143] = xls_func_syd;
    t.by_number[144] = xls_func_ddb;
    t.by_number[169] = xls_func_counta;
    t.by_number[183] = xls_func_product;
    t.by_number[184] = xls_func_fact;
    t.by_number[193] = xls_func_stdevp;
    t.by_number[194] = xls_func_varp;
    t.by_number[197] = xls_func_trunc;
    t.by_number[221] = xls_func_today;
    t.by_number[279] = xls_func_even;
    t.by_number[298] = xls_func_odd;
    t.by_number[337] = xls_func_power;
    t.by_number[342] = xls_func_radians;
    t.by_number[343] = xls_func_degrees;
    return t;
}

} // namespace funclibrary

constexpr xls_func_impls_t kXlsFuncLibrary = funclibrary::Make();

void xls_func_library_install() {
    (void)xls_func_set_implementations(&kXlsFuncLibrary);
}
