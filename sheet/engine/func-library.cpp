#include "sheet/engine/func-library.h"

#include "sheet/engine/func-database.h"
#include "sheet/engine/func-datetime.h"
#include "sheet/engine/func-logic.h"
#include "sheet/engine/func-lookup.h"
#include "sheet/engine/func-stat.h"
#include "sheet/engine/func-text.h"

namespace funclibrary {

consteval xls_func_impls_t Make() {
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
