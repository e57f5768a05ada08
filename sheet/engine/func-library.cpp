/*
 * Ties worksheet functions to their function numbers in a table built at compile time, and hands
 * that table to the core. Make fills the slots one by one, kXlsFuncLibrary holds the finished
 * constant, and xls_func_library_install passes on its address. Nothing runs at start-up to build
 * the table, so code in other static initialisers can't see it half filled. A further function
 * needs its header included above and one assignment in Make.
 */
#include "sheet/engine/func-library.h"

#include "sheet/engine/func-database.h"
#include "sheet/engine/func-datetime.h"
#include "sheet/engine/func-fin.h"
#include "sheet/engine/func-logic.h"
#include "sheet/engine/func-lookup.h"
#include "sheet/engine/func-math.h"
#include "sheet/engine/func-stat.h"
#include "sheet/engine/func-text.h"

namespace funclibrary {

// Being consteval, this runs only in the compiler, where a write past the end of by_number is an
// error instead of a stray write at run time. The handlers share one signature, so a handler
// stored under the wrong number still compiles; the number alone decides which function a formula
// gets.
consteval xls_func_impls_t Make() {
    // The empty braces null the slots first, and null is what marks a number without an
    // implementation. Numbers skipped below, such as 9, 13 and 14, stay that way.
    xls_func_impls_t t{};
    // Lookups, criteria and database functions, text, logic and information.
    t.by_number[1] = xls_func_if;
    t.by_number[2] = xls_func_isna;
    t.by_number[3] = xls_func_iserror;
    t.by_number[10] = xls_func_na;
    t.by_number[29] = xls_func_index;
    t.by_number[30] = xls_func_rept;
    t.by_number[31] = xls_func_mid;
    t.by_number[32] = xls_func_len;
    t.by_number[33] = xls_func_value;
    t.by_number[34] = xls_func_true;
    t.by_number[35] = xls_func_false;
    t.by_number[36] = xls_func_and;
    t.by_number[37] = xls_func_or;
    t.by_number[38] = xls_func_not;
    t.by_number[40] = xls_func_dcount;
    t.by_number[41] = xls_func_dsum;
    t.by_number[42] = xls_func_daverage;
    t.by_number[43] = xls_func_dmin;
    t.by_number[44] = xls_func_dmax;
    t.by_number[45] = xls_func_dstdev;
    t.by_number[47] = xls_func_dvar;
    t.by_number[64] = xls_func_match;
    t.by_number[76] = xls_func_rows;
    t.by_number[77] = xls_func_columns;
    t.by_number[100] = xls_func_choose;
    t.by_number[101] = xls_func_hlookup;
    t.by_number[102] = xls_func_vlookup;
    t.by_number[112] = xls_func_lower;
    t.by_number[113] = xls_func_upper;
    t.by_number[114] = xls_func_proper;
    t.by_number[115] = xls_func_left;
    t.by_number[116] = xls_func_right;
    t.by_number[117] = xls_func_exact;
    t.by_number[118] = xls_func_trim;
    t.by_number[119] = xls_func_replace;
    t.by_number[120] = xls_func_substitute;
    t.by_number[124] = xls_func_find;
    t.by_number[126] = xls_func_iserr;
    t.by_number[127] = xls_func_istext;
    t.by_number[128] = xls_func_isnumber;
    t.by_number[129] = xls_func_isblank;
    t.by_number[130] = xls_func_t;
    t.by_number[131] = xls_func_n;
    t.by_number[189] = xls_func_dproduct;
    t.by_number[190] = xls_func_isnontext;
    t.by_number[195] = xls_func_dstdevp;
    t.by_number[196] = xls_func_dvarp;
    t.by_number[198] = xls_func_islogical;
    t.by_number[199] = xls_func_dcounta;
    t.by_number[235] = xls_func_dget;
    t.by_number[261] = xls_func_error_type;
    t.by_number[336] = xls_func_concatenate;
    t.by_number[345] = xls_func_sumif;
    t.by_number[346] = xls_func_countif;
    t.by_number[347] = xls_func_countblank;
    // The numbers start again from low values here. The order of the assignments has no effect, as
    // no number is assigned twice; a repeated one would silently replace the earlier handler.
    t.by_number[4] = xls_func_sum;
    t.by_number[8] = xls_func_row;
    t.by_number[65] = xls_func_date;
    t.by_number[66] = xls_func_time;
    t.by_number[74] = xls_func_now;
    // Slot 0 holds a real function, so a function number of 0 can't be taken to mean "none"; only
    // a null slot says that.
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
    // NPER comes before PMT by number, the reverse of their order in func-fin.h.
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

// A constexpr variable has internal linkage by default. The extern declaration in func-library.h,
// included above, gives this one external linkage; without it, other sources naming the table
// would not link.
constexpr xls_func_impls_t kXlsFuncLibrary = funclibrary::Make();

// Only the address is handed over. The table has static storage, so the pointer stays valid for
// the life of the program.
void xls_func_library_install() {
    (void)xls_func_set_implementations(&kXlsFuncLibrary);
}
