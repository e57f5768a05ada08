/*
 * Computes COUNTIF, SUMIF, COUNTBLANK and the database functions such as DSUM and DGET. The first
 * three walk the used part of a range sheet by sheet, pinning cells as they go and testing each
 * value. The database functions start with Prepare, which checks the arguments, finds the field's
 * column and parses the criteria. xls_func_database then gathers the matching values into an array
 * for a reducer, while DGET searches the records itself. AddAmount, FieldArgument and Prepare
 * return false with the error value in *result, which the caller returns.
 */
#include "sheet/engine/func-database.h"

#include "sheet/core/base/xls-array.h"
#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/text/db-criteria.h"
#include "sheet/core/text/func-criteria.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/func-helpers.h"
#include "sheet/engine/func-args.h"
#include "sheet/engine/func-stat-reduce.h"
#include "sheet/engine/func-stat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace funcdatabase {

/// A parsed criterion, its operand freed with the holder.
struct Criterion {
    // Parsing fills both members: the test to call and the operand it compares with. The operand
    // is freed by the destructor, which is why copying is deleted: a copy would free it twice.
    xls_criteria_fn test = nullptr;
    xls_value_t operand{};
    Criterion(const xls_value_t* value, const xls_locale* locale) {
        xls_parse_criteria(value, &test, &operand, locale, true, false);
    }
    ~Criterion() { xls_free_value(&operand); }
    Criterion(const Criterion&) = delete;
    Criterion& operator=(const Criterion&) = delete;
    bool Holds(const xls_value_t* x) const { return test(x, &operand) != 0; }
};

/// The part of a range's rectangle that lies in a sheet's used area (empty when none).
bool UsedPart(xls_sheet_t* sheet, const cell_rect_t& rect, cell_rect_t* out) {
    cell_rect_t used{};
    if (!sheet || xls_used_rect(sheet, &used) != kResultOk)
        return false;
    *out = rect;
    // Only the far edges are cut, so the first row and column, from which offsets are counted,
    // stay as given. With a used area ending at row index 9, rows 0 to 65535 shrink to 0 to 9; a
    // range starting at row 20 becomes 20 to 9, which a loop runs zero times.
    out->last_row = std::min(rect.last_row, used.last_row);
    out->last_col = std::min(rect.last_col, used.last_col);
    return true;
}

/// A number result, #NUM! when it is not finite.
xls_value_t Finite(double d) {
    return std::isfinite(d) ? funcargs::Double(d) : funcargs::Error(BIFF_ERR_NUM);
}

/// Adds the number a matching cell or value stands for: empty, text and booleans add nothing,
/// an error ends SUMIF with it. False with the error in *result.
bool AddAmount(const xls_value_t* value, double* sum, xls_value_t* result) {
    const xls_basic_value_t* b = funcargs::First(value);
    if (!b || b->kind == XLS_BASIC_EMPTY || b->kind == XLS_BASIC_STRING ||
        b->kind == XLS_BASIC_BOOL)
        return true;
    double d = 0;
    if (xls_basic_value_todouble(b, result, &d, XLS_CVT_PROPAGATE_ERROR) != kResultOk)
        return false;
    *sum += d;
    return true;
}

/// SUMIF over a range: each matching cell adds itself or the cell at its offset in the sum
/// range.
xls_value_t SumOverRange(xls_recalc_env* env, const Criterion& criterion,
                         const xls_range_ref_t* range, const xls_value_t* sumArg) {
    funcargs::RangeBox box;
    if (!funcargs::Box(range, env, &box))
        return funcargs::Error(BIFF_ERR_REF);
    funcargs::RangeBox sumBox;
    const bool sumIsRange = sumArg && sumArg->kind == XLS_VALUE_RANGE;
    if (sumIsRange && !funcargs::Box(sumArg->range, env, &sumBox))
        return funcargs::Error(BIFF_ERR_REF);
    xls_value_t result;
    xls_value_empty(&result);
    double sum = 0;
    if (sumArg && !sumIsRange) {
        // A single value to add: only the range's first cell is tested.
        funcargs::PinnedCell cell;
        if (cell.Fetch(xls_sheet_at(box.wb, box.firstSheet), box.rect.first_col,
                       box.rect.first_row) != kResultOk)
            return funcargs::Error(XLS_ERR_INTERNAL);
        if (cell.value() && criterion.Holds(cell.value()) && !AddAmount(sumArg, &sum, &result))
            return result;
        return funcdatabase::Finite(sum);
    }
    // Sheets are paired by their distance from the first: with the range on positions 1 to 3 and
    // the sum range on 4 to 5, sheet 1 pairs with 4, sheet 2 with 5, and sheet 3 with 5 again,
    // since the last sum sheet is the limit.
    for (int32_t s = box.firstSheet; s <= box.lastSheet; ++s) {
        xls_sheet_t* sheet = xls_sheet_at(box.wb, s);
        cell_rect_t part{};
        if (!UsedPart(sheet, box.rect, &part))
            return funcargs::Error(XLS_ERR_INTERNAL);
        // The sum range's sheet keeps the matching cell's distance from the range's first sheet.
        xls_sheet_t* sumSheet =
            sumIsRange ? xls_sheet_at(sumBox.wb, std::min(sumBox.firstSheet + s - box.firstSheet,
                                                          sumBox.lastSheet))
                       : nullptr;
        for (int32_t r = part.first_row; r <= part.last_row; ++r)
            for (int32_t c = part.first_col; c <= part.last_col; ++c) {
                funcargs::PinnedCell cell;
                if (cell.Fetch(sheet, c, r) != kResultOk)
                    return funcargs::Error(XLS_ERR_INTERNAL);
                if (!cell.value() || !criterion.Holds(cell.value()))
                    continue;
                if (!sumIsRange) {
                    if (!AddAmount(cell.value(), &sum, &result))
                        return result;
                    continue;
                }
                funcargs::PinnedCell beside;
                // Within a sheet only the sum range's top left corner counts, not its size: for
                // A2:A10 and a sum range starting at C5, a match in A4 lies two rows down and adds
                // C7.
                if (beside.Fetch(sumSheet, sumBox.rect.first_col + (c - box.rect.first_col),
                                 sumBox.rect.first_row + (r - box.rect.first_row)) != kResultOk)
                    return funcargs::Error(XLS_ERR_INTERNAL);
                if (beside.value() && !AddAmount(beside.value(), &sum, &result))
                    return result;
            }
    }
    return funcdatabase::Finite(sum);
}

/// The field argument of the database functions: false with the error in *result. *empty is
/// set for an empty field (the database's only column).
bool FieldArgument(const xls_value_t* field, bool allowEmpty, bool* empty, xls_value_t* result) {
    *empty = false;
    if (field->kind == XLS_VALUE_RANGE) {
        *result = funcargs::Error(BIFF_ERR_VALUE);
        return false;
    }
    const xls_basic_value_t* b =
        field->kind == XLS_VALUE_FORMULA ? &field->formula.cached : &field->basic;
    switch (b->kind) {
    case XLS_BASIC_ARRAY:
        *result = funcargs::Error(BIFF_ERR_VALUE);
        return false;
    // An error in a plain value is passed on as it is, but an error that is the cached result of a
    // formula becomes #VALUE!.
    case XLS_BASIC_ERROR:
        *result = funcargs::Error(field->kind == XLS_VALUE_FORMULA ? BIFF_ERR_VALUE
                                                                   : biff_error_t(b->error));
        return false;
    case XLS_BASIC_EMPTY:
        if (!allowEmpty) {
            *result = funcargs::Error(BIFF_ERR_VALUE);
            return false;
        }
        *empty = true;
        return true;
    default:
        return true;
    }
}

/// What the database functions share before they read records.
struct Database {
    const xls_range_ref_t* range = nullptr;
    funcargs::RangeBox box;
    // An absolute column of the sheet, not an offset in the database; -1 until Prepare has found
    // it.
    int32_t column = -1;
    xls_database_criteria_t* criteria = nullptr;
    // The number of criteria rows, needed again to free criteria; 0 means there are no conditions
    // to test.
    uint32_t rows = 0;
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() { xls_free_database_criteria(criteria, rows); }
};

/// Steps shared by every database function; false with the error in *result.
bool Prepare(xls_recalc_env* env, xls_value_t* args, bool allowEmptyField, Database* db,
             xls_value_t* result) {
    if (args[0].kind != XLS_VALUE_RANGE) {
        *result = funcargs::Error(BIFF_ERR_VALUE);
        return false;
    }
    bool emptyField = false;
    if (!FieldArgument(&args[1], allowEmptyField, &emptyField, result))
        return false;
    if (args[2].kind != XLS_VALUE_RANGE) {
        *result = funcargs::Error(BIFF_ERR_VALUE);
        return false;
    }
    db->range = args[0].range;
    funcargs::RangeBox criteriaBox;
    if (!funcargs::Box(db->range, env, &db->box) ||
        !funcargs::Box(args[2].range, env, &criteriaBox)) {
        *result = funcargs::Error(BIFF_ERR_REF);
        return false;
    }
    // The first row holds the column names, so a second one is needed for a record or a condition.
    // An empty field names no column, which is clear only when the database has just one.
    if (db->box.rows() < 2 || criteriaBox.rows() < 2 || (emptyField && db->box.cols() != 1)) {
        *result = funcargs::Error(BIFF_ERR_VALUE);
        return false;
    }
    if (emptyField) {
        db->column = db->box.rect.first_col;
    } else {
        const ResultCode rc = xls_find_col_of_field(db->range, &args[1], &db->column, env);
        if (rc != kResultOk) {
            *result = funcargs::Error(xls_func_error_from_code(rc));
            return false;
        }
    }
    // The bound is the rectangle's last column, so the column must be absolute: a database in
    // D1:F20 ends at column index 5, not 2.
    if (db->column < 0 || db->column > db->box.rect.last_col) {
        *result = funcargs::Error(BIFF_ERR_VALUE);
        return false;
    }
    // The criteria come last, once the column is known. What is parsed belongs to db and is freed
    // by its destructor, so a failure needs no cleanup here.
    const ResultCode rc =
        xls_parse_database_criteria(db->range, args[2].range, &db->criteria, &db->rows, env);
    if (rc != kResultOk) {
        *result = funcargs::Error(xls_func_error_from_code(rc));
        return false;
    }
    return true;
}

/// Numbers only: empty, text, booleans and errors skipped.
constexpr uint16_t kCountWord =
    XLS_CVT_SKIP_TEXT | XLS_CVT_SKIP_BOOL | XLS_CVT_SKIP_ERROR | XLS_CVT_SKIP_EMPTY;
/// Everything but empty cells, texts and errors as 0.
constexpr uint16_t kCountAllWord = XLS_CVT_TEXT_ZERO | XLS_CVT_ERROR_ZERO | XLS_CVT_SKIP_EMPTY;
/// Numbers only, an error failing the function.
constexpr uint16_t kNumbersWord =
    XLS_CVT_SKIP_TEXT | XLS_CVT_SKIP_BOOL | XLS_CVT_PROPAGATE_ERROR | XLS_CVT_SKIP_EMPTY;
// These masks steer the conversion while values are gathered, so a changed flag value stops the
// build here. kCountWord and kNumbersWord differ in two bits: 0x0040 skips an error, 0x0100 lets
// it fail the function.
static_assert(kCountWord == 0x0249 && kCountAllWord == 0x0282 && kNumbersWord == 0x0309);

} // namespace funcdatabase

// An error in a cell is tested like other values and does not end the count. A position without a
// record is not counted.
xls_value_t xls_func_countif(xls_recalc_env* env, xls_value_t* args, int) {
    if (args[0].kind != XLS_VALUE_RANGE)
        return funcargs::Error(BIFF_ERR_VALUE);
    funcargs::RangeBox box;
    if (!funcargs::Box(args[0].range, env, &box))
        return funcargs::Error(BIFF_ERR_REF);
    const funcdatabase::Criterion criterion(&args[1], env->locale);
    int32_t counted = 0;
    for (int32_t s = box.firstSheet; s <= box.lastSheet; ++s) {
        xls_sheet_t* sheet = xls_sheet_at(box.wb, s);
        cell_rect_t part{};
        if (!funcdatabase::UsedPart(sheet, box.rect, &part))
            return funcargs::Error(XLS_ERR_INTERNAL);
        for (int32_t r = part.first_row; r <= part.last_row; ++r)
            for (int32_t c = part.first_col; c <= part.last_col; ++c) {
                funcargs::PinnedCell cell;
                if (cell.Fetch(sheet, c, r) != kResultOk)
                    return funcargs::Error(XLS_ERR_INTERNAL);
                if (cell.value() && criterion.Holds(cell.value()))
                    ++counted;
            }
    }
    return funcargs::Long(counted);
}

// The first argument decides the path: a range goes to SumOverRange, a plain array is refused, and
// a single value is tested itself below. Without a third argument the tested value is also the
// amount.
xls_value_t xls_func_sumif(xls_recalc_env* env, xls_value_t* args, int count) {
    const funcdatabase::Criterion criterion(&args[1], env->locale);
    const xls_value_t* sumArg = count > 2 ? &args[2] : nullptr;
    if (sumArg && sumArg->kind == XLS_VALUE_PLAIN && sumArg->basic.kind == XLS_BASIC_ARRAY)
        return funcargs::Error(BIFF_ERR_VALUE);
    if (args[0].kind == XLS_VALUE_RANGE)
        return funcdatabase::SumOverRange(env, criterion, args[0].range, sumArg);
    if (args[0].kind == XLS_VALUE_PLAIN && args[0].basic.kind == XLS_BASIC_ARRAY)
        return funcargs::Error(BIFF_ERR_VALUE);
    // A single value is tested itself.
    xls_value_t result;
    xls_value_empty(&result);
    double sum = 0;
    // No match answers 0 at once, so an error in the amount shows up only when the value matches.
    if (!criterion.Holds(&args[0]))
        return funcargs::Double(0);
    if (!sumArg) {
        if (!funcdatabase::AddAmount(&args[0], &sum, &result))
            return result;
        return funcdatabase::Finite(sum);
    }
    if (sumArg->kind != XLS_VALUE_RANGE) {
        if (!funcdatabase::AddAmount(sumArg, &sum, &result))
            return result;
        return funcdatabase::Finite(sum);
    }
    // A single value has no offset, so a sum range gives just its top left cell: for C1:C9 only C1
    // is added.
    funcargs::RangeBox sumBox;
    if (!funcargs::Box(sumArg->range, env, &sumBox))
        return funcargs::Error(BIFF_ERR_REF);
    funcargs::PinnedCell cell;
    if (cell.Fetch(xls_sheet_at(sumBox.wb, sumBox.firstSheet), sumBox.rect.first_col,
                   sumBox.rect.first_row) != kResultOk)
        return funcargs::Error(XLS_ERR_INTERNAL);
    if (cell.value() && !funcdatabase::AddAmount(cell.value(), &sum, &result))
        return result;
    return funcdatabase::Finite(sum);
}

// Counts the other way round: cells that are not blank are subtracted from the number of
// positions. A range of 100 rows by one column with 6 filled cells gives 94, without visiting rows
// past the used area.
xls_value_t xls_func_countblank(xls_recalc_env* env, xls_value_t* args, int) {
    // Blank is wider than having no value: a text of length 0 counts too, also as the result of a
    // formula, and an array is judged by its first element.
    const auto blank = [](const xls_value_t* v) {
        const xls_basic_value_t* b = funcargs::First(v);
        return !b || b->kind == XLS_BASIC_EMPTY ||
               (b->kind == XLS_BASIC_STRING && (!b->string || !b->string[0]));
    };
    if (args[0].kind != XLS_VALUE_RANGE)
        return funcargs::Long(blank(&args[0]) ? 1 : 0);
    funcargs::RangeBox box;
    if (!funcargs::Box(args[0].range, env, &box))
        return funcargs::Error(BIFF_ERR_REF);
    // Positions outside the used area have no cell: they are blank without being looked at.
    int64_t filled = 0;
    // Worked out in 64 bits: 65,536 rows by 256 columns on 128 sheets are 2,147,483,648 positions,
    // one more than INT32_MAX.
    const int64_t positions =
        int64_t(box.rows()) * box.cols() * (int64_t(box.lastSheet) - box.firstSheet + 1);
    for (int32_t s = box.firstSheet; s <= box.lastSheet; ++s) {
        xls_sheet_t* sheet = xls_sheet_at(box.wb, s);
        cell_rect_t part{};
        if (!funcdatabase::UsedPart(sheet, box.rect, &part))
            return funcargs::Error(XLS_ERR_NO_MEMORY);
        for (int32_t r = part.first_row; r <= part.last_row; ++r)
            for (int32_t c = part.first_col; c <= part.last_col; ++c) {
                funcargs::PinnedCell cell;
                if (cell.Fetch(sheet, c, r) != kResultOk)
                    return funcargs::Error(XLS_ERR_NO_MEMORY);
                if (cell.value() && !blank(cell.value()))
                    ++filled;
            }
    }
    const int64_t blanks = positions - filled;
    // A count too large for an integer value is given as a double, which holds whole numbers of
    // this size exactly.
    if (blanks > INT32_MAX)
        return funcargs::Double(double(blanks));
    return funcargs::Long(int32_t(blanks));
}

// The shared body of the database functions except DGET: gather says how cells that are not
// numbers are treated on their way into the array, and reduce turns the array into one number. An
// empty field is allowed.
xls_value_t xls_func_database(xls_recalc_env* env, xls_value_t* args, xls_stat_reduce_fn reduce,
                              uint16_t gather) {
    xls_value_t result;
    xls_value_empty(&result);
    funcdatabase::Database db;
    if (!funcdatabase::Prepare(env, args, true, &db, &result))
        return result;
    double* numbers = nullptr;
    xls_array_info info{sizeof(double), 0, 0};
    ResultCode rc = kResultOk;
    if (db.rows > 0)
        rc = xls_database_find_values(db.range, db.column, db.criteria, db.rows, env, &numbers,
                                      &info, gather);
    double d = 0;
    if (rc == kResultOk)
        rc = reduce(numbers, int32_t(info.count), &d);
    // The array belongs to this function and is freed before rc is judged, so both outcomes
    // release it; freeing null does nothing.
    std::free(numbers);
    if (rc != kResultOk)
        return funcargs::Error(xls_func_error_from_code(rc));
    // Cells hold finite numbers only: a sum, product or variance that overflows is #NUM!.
    return funcdatabase::Finite(d);
}

xls_value_t xls_func_dcount(xls_recalc_env* env, xls_value_t* args, int) {
    return xls_func_database(env, args, xls_stat_count, funcdatabase::kCountWord);
}
// Texts and errors enter the array as 0 only so that they are counted; their value plays no part.
xls_value_t xls_func_dcounta(xls_recalc_env* env, xls_value_t* args, int) {
    return xls_func_database(env, args, xls_stat_count, funcdatabase::kCountAllWord);
}
// This and the functions down to xls_func_dstdevp share kNumbersWord: an error in the field of a
// matching record fails the function, while texts, booleans and empty cells are left out.
xls_value_t xls_func_dsum(xls_recalc_env* env, xls_value_t* args, int) {
    return xls_func_database(env, args, xls_stat_sum, funcdatabase::kNumbersWord);
}
xls_value_t xls_func_daverage(xls_recalc_env* env, xls_value_t* args, int) {
    return xls_func_database(env, args, xls_stat_average, funcdatabase::kNumbersWord);
}
xls_value_t xls_func_dmin(xls_recalc_env* env, xls_value_t* args, int) {
    return xls_func_database(env, args, xls_stat_min, funcdatabase::kNumbersWord);
}
xls_value_t xls_func_dmax(xls_recalc_env* env, xls_value_t* args, int) {
    return xls_func_database(env, args, xls_stat_max, funcdatabase::kNumbersWord);
}
xls_value_t xls_func_dproduct(xls_recalc_env* env, xls_value_t* args, int) {
    return xls_func_database(env, args, xls_stat_product, funcdatabase::kNumbersWord);
}
xls_value_t xls_func_dvar(xls_recalc_env* env, xls_value_t* args, int) {
    return xls_func_database(env, args, xls_stat_var, funcdatabase::kNumbersWord);
}
xls_value_t xls_func_dvarp(xls_recalc_env* env, xls_value_t* args, int) {
    return xls_func_database(env, args, xls_stat_varp, funcdatabase::kNumbersWord);
}
xls_value_t xls_func_dstdev(xls_recalc_env* env, xls_value_t* args, int) {
    return xls_func_database(env, args, xls_stat_stdev, funcdatabase::kNumbersWord);
}
xls_value_t xls_func_dstdevp(xls_recalc_env* env, xls_value_t* args, int) {
    return xls_func_database(env, args, xls_stat_stdevp, funcdatabase::kNumbersWord);
}

// With conditions, exactly one matching record may have a value in the field: none gives #VALUE!,
// a second gives #NUM!. Unlike the other database functions, this one refuses an empty field
// argument.
xls_value_t xls_func_dget(xls_recalc_env* env, xls_value_t* args, int) {
    xls_value_t result;
    xls_value_empty(&result);
    funcdatabase::Database db;
    if (!funcdatabase::Prepare(env, args, false, &db, &result))
        return result;
    const funcargs::RangeBox& box = db.box;
    if (db.rows == 0) {
        // Without conditions the database must hold exactly one record.
        if (box.rows() != 2)
            return funcargs::Error(BIFF_ERR_NUM);
        funcargs::PinnedCell cell;
        if (cell.Fetch(xls_sheet_at(box.wb, box.firstSheet), db.column, box.rect.first_row + 1) !=
            kResultOk)
            return funcargs::Error(XLS_ERR_INTERNAL);
        // A cell without a record gives null from First, which CopyOf turns into an empty value,
        // so an empty field is no error here.
        return funcargs::CopyOf(funcargs::First(cell.value()));
    }
    bool found = false;
    for (int32_t s = box.firstSheet; s <= box.lastSheet; ++s) {
        xls_sheet_t* sheet = xls_sheet_at(box.wb, s);
        cell_rect_t part{};
        if (!funcdatabase::UsedPart(sheet, box.rect, &part))
            return funcargs::Error(XLS_ERR_INTERNAL);
        for (int32_t r = box.rect.first_row + 1; r <= part.last_row; ++r) {
            if (!xls_database_match_criteria(sheet, r, db.criteria, db.rows))
                continue;
            funcargs::PinnedCell cell;
            if (cell.Fetch(sheet, db.column, r) != kResultOk) {
                // result may already hold a copy from an earlier match, so it is freed before an
                // error is returned in its place.
                xls_free_value(&result);
                return funcargs::Error(XLS_ERR_INTERNAL);
            }
            const xls_basic_value_t* b = funcargs::First(cell.value());
            // A matching record with an empty field is neither the answer nor a second match: of
            // two matches, one of them empty, the other's value is returned.
            if (!b || b->kind == XLS_BASIC_EMPTY)
                continue;
            if (found) {
                xls_free_value(&result);
                return funcargs::Error(BIFF_ERR_NUM);
            }
            // Copied because the pinned cell is given back at the end of this pass, while result
            // lives on. The search goes on, to find out whether there is a second match.
            result = funcargs::CopyOf(b);
            found = true;
        }
    }
    if (!found)
        return funcargs::Error(BIFF_ERR_VALUE);
    return result;
}
