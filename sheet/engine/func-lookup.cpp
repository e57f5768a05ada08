/*
 * Answers worksheet lookups by reducing each table to a one-dimensional line of entries and
 * walking it from the start. MATCH, VLOOKUP and HLOOKUP first settle the key, then build a line
 * over array elements or sheet cells, and then run the one search template, whose ordering comes
 * from the compare function. Cells of a range are read in place, and only the value returned is
 * copied. INDEX splits by whether its first argument is a reference, while ROW, ROWS and COLUMNS
 * work from the reference's geometry without reading cells. Arguments are checked in a fixed
 * order, which decides the error shown when several are bad.
 */
#include "sheet/engine/func-lookup.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/xls-eval.h"
#include "sheet/engine/func-args.h"

#include <algorithm>
#include <cstdlib>

namespace funclookup {

int Order(double element, double key) {
    if (element == key)
        return XLS_LOOKUP_EQUAL;
    return element < key ? XLS_LOOKUP_BEFORE : XLS_LOOKUP_AFTER;
}

// Walks both texts unit by unit until they differ or both end. The terminating 0 takes part in the
// comparison, so a text that is a prefix of the other sorts first: "ab" against "ABC" differs at 0
// against C and gives BEFORE. A null string counts as the empty text.
int TextOrder(const uint16_t* element, const uint16_t* key) {
    static const uint16_t kEmpty[] = {0};
    const uint16_t* a = element ? element : kEmpty;
    const uint16_t* b = key ? key : kEmpty;
    for (;; ++a, ++b) {
        const uint16_t x = ucs2_toupper(*a);
        const uint16_t y = ucs2_toupper(*b);
        if (x != y)
            return x < y ? XLS_LOOKUP_BEFORE : XLS_LOOKUP_AFTER;
        if (!x)
            return XLS_LOOKUP_EQUAL;
    }
}

/// Where the entries of a search lie: the elements of an array (entry i at i x step), or the
/// cells of one row (across) or one column of a range, read in place.
struct Line {
    // Set for an array and null for a range; SearchLine chooses its way of reading by this
    // pointer.
    const xls_basic_value_t* values = nullptr;
    // Distance between neighbouring entries in elements; used for arrays only.
    int32_t step = 1;
    xls_sheet_t* sheet = nullptr;
    // Zero-based position of entry 0 on the sheet; entry i lies i columns to the right when across
    // is set, else i rows down.
    int32_t col = 0;
    int32_t row = 0;
    bool across = false;
    int32_t count = 0;
};

/// The line of one row (across) or column of a range from its first cell: up to `length`
/// cells, those beyond the sheet's used area left out (they have no record and never match).
bool RangeLine(const funcargs::RangeBox& box, bool across, int32_t length, Line* line,
               xls_value_t* error) {
    xls_sheet_t* sheet = xls_sheet_at(box.wb, box.firstSheet);
    cell_rect_t used{};
    if (!sheet || xls_used_rect(sheet, &used) != kResultOk) {
        *error = funcargs::Error(XLS_ERR_INTERNAL);
        return false;
    }
    const int32_t start = across ? box.rect.first_col : box.rect.first_row;
    // Only the used area's limit in the direction of the walk matters here.
    const int32_t end = across ? used.last_col : used.last_row;
    *line = Line{};
    line->sheet = sheet;
    line->col = box.rect.first_col;
    line->row = box.rect.first_row;
    line->across = across;
    // A whole-column range thus costs no more than the used rows. With start 4, end 9 and length
    // 65532 the count is 6. A range that starts past the used area would give a negative number,
    // which becomes 0, an empty line.
    line->count = std::max(0, std::min(length, end - start + 1));
    return true;
}

/// The line of an array's first column (down) or first row.
Line ArrayLine(const xls_basic_value_t* array, bool down) {
    Line line;
    line.values = array->array.elements;
    line.count = down ? array->array.rows : array->array.columns;
    // Elements are stored row by row, so going down a column skips a full row each time: in an
    // array 4 columns wide the first column is at elements 0, 4, 8.
    line.step = down ? array->array.columns : 1;
    return line;
}

/// The search rule of xls_lookup_search over entries whose order against the key orderAt(i)
/// gives.
template <typename OrderAt> int32_t Search(OrderAt orderAt, int32_t count, int type) {
    // With descending data the roles of "before" and "after" change places.
    const int towardKey = type < 0 ? XLS_LOOKUP_AFTER : XLS_LOOKUP_BEFORE;
    // Stays -1 until some entry lies on the near side of the key. With type 1, key 4 and entries
    // 1, 3, 5, 7, the result moves to 0, then 1, and the 5 ends the walk with 1.
    int32_t result = -1;
    for (int32_t i = 0; i < count; ++i) {
        const int order = orderAt(i);
        // An entry that cannot be compared neither becomes the result nor ends the walk, so blanks
        // and errors inside a table are stepped over.
        if (order == XLS_LOOKUP_NONE)
            continue;
        // An equal entry ends the search for every match type, so among duplicates the first one
        // is found.
        if (order == XLS_LOOKUP_EQUAL)
            return i;
        if (type == 0)
            continue;
        // An entry on the far side ends the walk only once there is a result. For key 5 in 9, 2, 4
        // with type 1, the leading 9 is passed over and the answer is index 2.
        if (order == towardKey)
            result = i;
        else if (result >= 0)
            break;
    }
    return result;
}

/// The key a search compares with: an empty key is the number 0.
const xls_basic_value_t* SearchKey(const xls_basic_value_t* key, xls_basic_value_t* zero) {
    // The caller supplies the storage for the zero, which must live as long as the returned
    // pointer is used. A key that is not empty is returned as it is.
    if (key->kind != XLS_BASIC_EMPTY)
        return key;
    *zero = xls_basic_value_t{};
    zero->kind = XLS_BASIC_INTEGER;
    return zero;
}

/// Searches a line; false with the error when a cell cannot be read.
bool SearchLine(const Line& line, const xls_basic_value_t* key, int type, int32_t* found,
                xls_value_t* error) {
    // An empty line from a range has null values too. It can go this way because a count of 0
    // means the vector is never touched, and the index found is -1.
    if (line.values || line.count == 0) {
        *found = xls_lookup_search(line.values, key, line.count, type, line.step);
        return true;
    }
    xls_basic_value_t zero;
    // The cell walk below does not go through xls_lookup_search, so the empty key has to be
    // replaced here as well.
    key = SearchKey(key, &zero);
    // The callback can only answer with an order, so a failed read is remembered here. From then
    // on each remaining entry answers NONE without being fetched, and the index found is dropped
    // in favour of the error.
    bool failed = false;
    // Each cell is compared where it lies, pinned only while it is compared: a table of any
    // size costs no copy.
    *found = Search(
        [&](int32_t i) {
            funcargs::PinnedCell cell;
            if (failed || cell.Fetch(line.sheet, line.across ? line.col + i : line.col,
                                     line.across ? line.row : line.row + i) != kResultOk) {
                failed = true;
                return int(XLS_LOOKUP_NONE);
            }
            return xls_lookup_compare(funcargs::First(cell.value()), key);
        },
        line.count, type);
    if (failed)
        *error = funcargs::Error(XLS_ERR_INTERNAL);
    return !failed;
}

/// The array an argument holds (a plain array or a formula's cached one), or null.
const xls_basic_value_t* ArrayOf(const xls_value_t* value) {
    const xls_basic_value_t* b = nullptr;
    // Arrays without elements, rows or columns are refused, so callers may read element 0 without
    // a further check.
    if (xls_basic_value(value, &b) != kResultOk || !b || b->kind != XLS_BASIC_ARRAY ||
        !b->array.elements || b->array.rows <= 0 || b->array.columns == 0)
        return nullptr;
    return b;
}

/// The error a table argument that is neither a range nor an array stands for.
xls_value_t NotATable(const xls_value_t* value) {
    // An error given as the table is passed on unchanged, so its cause stays visible; any other
    // value becomes #VALUE!.
    const xls_basic_value_t* b = funcargs::First(value);
    if (b && b->kind == XLS_BASIC_ERROR)
        return funcargs::Error(biff_error_t(b->error));
    return funcargs::Error(BIFF_ERR_VALUE);
}

/// The key of MATCH and the lookups: false with the result set for a range or an error.
bool Key(const xls_value_t* value, const xls_basic_value_t** key, xls_value_t* result) {
    if (value->kind == XLS_VALUE_RANGE) {
        *result = funcargs::Error(BIFF_ERR_VALUE);
        return false;
    }
    // Static because the pointer handed out is used after this function has returned.
    static const xls_basic_value_t kEmpty{};
    const xls_basic_value_t* b = funcargs::First(value);
    *key = b ? b : &kEmpty;
    if ((*key)->kind == XLS_BASIC_ERROR) {
        *result = funcargs::Error(biff_error_t((*key)->error));
        return false;
    }
    return true;
}

/// VLOOKUP (down = true) and HLOOKUP.
xls_value_t Lookup(xls_recalc_env* env, xls_value_t* args, int count, bool down) {
    // Key, table, line number and match mode are checked in this order, and only then is the table
    // searched. Each failure returns at once.
    xls_value_t result;
    xls_value_empty(&result);
    const xls_basic_value_t* key = nullptr;
    if (!Key(&args[0], &key, &result))
        return result;
    // Unlike MATCH, which goes on to look for 0, these two answer #N/A for an empty key.
    if (key->kind == XLS_BASIC_EMPTY)
        return funcargs::Error(BIFF_ERR_NA);

    Line entries;
    // Kept apart from the entries' count because it bounds the line number, which runs at right
    // angles to the search.
    int32_t extent = 0; // columns (VLOOKUP) or rows (HLOOKUP) of the table
    funcargs::RangeBox box;
    const xls_basic_value_t* array = nullptr;
    if (args[1].kind == XLS_VALUE_RANGE) {
        if (!funcargs::Box(args[1].range, env, &box))
            return funcargs::Error(BIFF_ERR_REF);
        extent = down ? box.cols() : box.rows();
        // VLOOKUP searches down the first column and HLOOKUP across the first row, hence the
        // negated flag.
        if (!RangeLine(box, !down, down ? box.rows() : box.cols(), &entries, &result))
            return result;
    } else if ((array = ArrayOf(&args[1])) != nullptr) {
        entries = ArrayLine(array, down);
        extent = down ? array->array.columns : array->array.rows;
    } else {
        return NotATable(&args[1]);
    }

    int32_t line = 0;
    if (xls_value_tolong(&args[2], &result, &line, env,
                         XLS_CVT_PROPAGATE_ERROR | XLS_CVT_EMPTY_ERROR) != kResultOk)
        return result;
    // A number below 1 is refused before the search, but one beyond the table only after it. A
    // missing key therefore gives #N/A even when the line number is too large as well.
    if (line < 1)
        return funcargs::Error(BIFF_ERR_VALUE);
    // Without a fourth argument the match is approximate; any number other than 0 means the same,
    // and only 0 asks for an exact match.
    int32_t approximate = 1;
    if (count > 3 && xls_value_tolong(&args[3], &result, &approximate, env,
                                      XLS_CVT_PROPAGATE_ERROR) != kResultOk)
        return result;

    int32_t found = -1;
    if (!SearchLine(entries, key, approximate ? 1 : 0, &found, &result))
        return result;
    if (found < 0 || found >= entries.count)
        return funcargs::Error(BIFF_ERR_NA);
    if (line > extent)
        return funcargs::Error(BIFF_ERR_REF);

    if (array) {
        const int32_t row = down ? found : line - 1;
        const int32_t col = down ? line - 1 : found;
        return funcargs::CopyOf(&array->array.elements[size_t(row) * array->array.columns + col]);
    }
    auto_value_t cell;
    // The column offset is passed before the row offset, whatever the function's name suggests:
    // VLOOKUP passes line - 1 as the column and found as the row.
    if (xls_get_value_from_range_by_row_col(&cell, args[1].range, down ? line - 1 : found,
                                            down ? found : line - 1, env) != kResultOk)
        return funcargs::Error(BIFF_ERR_VALUE);
    // The result must be a copy, since the local cell value goes out of scope on return.
    return funcargs::CopyOf(funcargs::First(cell.value()));
}

} // namespace funclookup

int xls_lookup_compare(const xls_basic_value_t* element, const xls_basic_value_t* key) {
    using namespace funclookup;
    if (!element || !key)
        return XLS_LOOKUP_NONE;
    // The key's kind selects the rules, and an element of another kind is ranked by kind alone.
    // For a text key the number 5 is BEFORE and TRUE is AFTER. An empty key matches nothing here,
    // so searches replace it by 0 first.
    switch (key->kind) {
    case XLS_BASIC_STRING:
        if (funcargs::IsNumber(element))
            return XLS_LOOKUP_BEFORE;
        if (element->kind == XLS_BASIC_STRING)
            return TextOrder(element->string, key->string);
        return element->kind == XLS_BASIC_BOOL ? XLS_LOOKUP_AFTER : XLS_LOOKUP_NONE;
    case XLS_BASIC_INTEGER:
    case XLS_BASIC_DOUBLE:
        if (funcargs::IsNumber(element))
            return Order(funcargs::Number(element), funcargs::Number(key));
        if (element->kind == XLS_BASIC_STRING || element->kind == XLS_BASIC_BOOL)
            return XLS_LOOKUP_AFTER;
        return XLS_LOOKUP_NONE;
    case XLS_BASIC_BOOL:
        if (funcargs::IsNumber(element))
            return XLS_LOOKUP_BEFORE;
        // FALSE and TRUE are ordered as 0 and 1.
        if (element->kind == XLS_BASIC_BOOL)
            return Order(element->boolean ? 1 : 0, key->boolean ? 1 : 0);
        return XLS_LOOKUP_NONE;
    default:
        return XLS_LOOKUP_NONE;
    }
}

int32_t xls_lookup_search(const xls_basic_value_t* vector, const xls_basic_value_t* key,
                          int32_t count, int type, int32_t step) {
    xls_basic_value_t zero;
    key = funclookup::SearchKey(key, &zero);
    // A step below 1 is taken as 1, so the walk always moves forward. The index is multiplied as
    // size_t to keep large offsets out of 32-bit arithmetic.
    const size_t stride = step < 1 ? 1 : size_t(step);
    return funclookup::Search(
        [&](int32_t i) { return xls_lookup_compare(&vector[size_t(i) * stride], key); }, count,
        type);
}

xls_value_t xls_func_match(xls_recalc_env* env, xls_value_t* args, int count) {
    using namespace funclookup;
    xls_value_t result;
    xls_value_empty(&result);
    const xls_basic_value_t* key = nullptr;
    if (!Key(&args[0], &key, &result))
        return result;

    Line entries;
    const xls_basic_value_t* array = nullptr;
    if (args[1].kind == XLS_VALUE_RANGE) {
        funcargs::RangeBox box;
        if (!funcargs::Box(args[1].range, env, &box))
            return funcargs::Error(BIFF_ERR_REF);
        // A block of several rows and columns has no single position to report, so it gives #N/A.
        if (box.rows() != 1 && box.cols() != 1)
            return funcargs::Error(BIFF_ERR_NA);
        // A single cell counts as a row of one; either direction would give the same line.
        const bool across = box.rows() == 1;
        if (!RangeLine(box, across, across ? box.cols() : box.rows(), &entries, &result))
            return result;
    } else if ((array = ArrayOf(&args[1])) != nullptr) {
        if (array->array.rows != 1 && array->array.columns != 1)
            return funcargs::Error(BIFF_ERR_NA);
        entries = ArrayLine(array, array->array.rows != 1);
    } else {
        return NotATable(&args[1]);
    }

    // Without a third argument the data is taken as ascending.
    int32_t type = 1;
    if (count > 2 &&
        xls_value_tolong(&args[2], &result, &type, env, XLS_CVT_PROPAGATE_ERROR) != kResultOk)
        return result;
    int32_t found = -1;
    // Only the sign of the type counts, so 7 acts as 1 and -3 as -1.
    if (!SearchLine(entries, key, type > 0 ? 1 : (type < 0 ? -1 : 0), &found, &result))
        return result;
    if (found < 0)
        return funcargs::Error(BIFF_ERR_NA);
    // The search counts from 0, the worksheet from 1.
    return funcargs::Long(found + 1);
}

xls_value_t xls_func_vlookup(xls_recalc_env* env, xls_value_t* args, int count) {
    return funclookup::Lookup(env, args, count, true);
}

xls_value_t xls_func_hlookup(xls_recalc_env* env, xls_value_t* args, int count) {
    return funclookup::Lookup(env, args, count, false);
}

namespace funclookup {

/// The integer argument i (absent: fallback) of INDEX; false with the error in *result.
bool IndexNumber(xls_recalc_env* env, xls_value_t* args, int count, int i, int32_t fallback,
                 int32_t* out, xls_value_t* result) {
    *out = fallback;
    if (i >= count)
        return true;
    // Converted into a local first, so that a failed conversion leaves the fallback in *out.
    int32_t n = 0;
    if (xls_value_tolong(&args[i], result, &n, env, XLS_CVT_PROPAGATE_ERROR) != kResultOk)
        return false;
    *out = n;
    return true;
}

// INDEX over a range. Row and column are converted and checked one after the other, then compared
// with the range's size. The answer is a narrowed reference when either is 0, else the value of
// one cell.
xls_value_t IndexReference(xls_recalc_env* env, xls_value_t* args, int count) {
    const xls_range_ref_t* range = args[0].range;
    funcargs::RangeBox box;
    if (!funcargs::Box(range, env, &box))
        return funcargs::Error(BIFF_ERR_REF);
    // Only a range on one sheet can be indexed; an unset last sheet is accepted as the same sheet.
    if (range->last.sheet && range->last.sheet != range->first.sheet)
        return funcargs::Error(BIFF_ERR_VALUE);
    xls_value_t result;
    xls_value_empty(&result);
    // A missing column means the first one here, whereas IndexArray starts from 0 and returns the
    // whole row.
    int32_t row = 0, col = 1, area = 1;
    if (!IndexNumber(env, args, count, 1, 0, &row, &result))
        return result;
    if (row < 0)
        return funcargs::Error(BIFF_ERR_VALUE);
    if (!IndexNumber(env, args, count, 2, 1, &col, &result))
        return result;
    if (col < 0)
        return funcargs::Error(BIFF_ERR_VALUE);
    if (!IndexNumber(env, args, count, 3, 1, &area, &result))
        return result;
    if (area < 1)
        return funcargs::Error(BIFF_ERR_VALUE);
    // The argument is a single range, so area 1 is the only one that exists.
    if (area > 1 || row > box.rows() || col > box.cols())
        return funcargs::Error(BIFF_ERR_REF);

    if (row == 0 || col == 0) {
        // A whole column (row 0) or row (column 0) of the range, or all of it: a reference.
        xls_range_ref_t part = *range;
        // Both ends are set to the same resolved row, and their relative flags are cleared so that
        // the row is not taken again as an offset from the formula's cell. The column block does
        // likewise: B3:D10 with row 0 and column 2 gives first_col 1 + 2 - 1 = 2, which is C3:C10.
        if (row != 0) {
            part.first.row = part.last.row = box.rect.first_row + row - 1;
            part.first.row_rel = part.last.row_rel = 0;
        }
        if (col != 0) {
            part.first.col = part.last.col = box.rect.first_col + col - 1;
            part.first.col_rel = part.last.col_rel = 0;
        }
        if (xls_value_range(&result, &part) != kResultOk)
            return funcargs::Error(XLS_ERR_NO_MEMORY);
        return result;
    }
    xls_sheet_t* sheet = xls_sheet_at(box.wb, box.firstSheet);
    funcargs::PinnedCell cell;
    if (!sheet ||
        cell.Fetch(sheet, box.rect.first_col + col - 1, box.rect.first_row + row - 1) != kResultOk)
        return funcargs::Error(BIFF_ERR_VALUE);
    const xls_basic_value_t* b = funcargs::First(cell.value());
    // A reference to an empty cell shows as 0, so INDEX returns the number 0 and not an empty
    // value.
    if (!b || b->kind == XLS_BASIC_EMPTY)
        return funcargs::Long(0);
    // Copied because the cell is pinned only for the life of the local object.
    return funcargs::CopyOf(b);
}

xls_value_t IndexArray(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    const xls_basic_value_t* array = ArrayOf(&args[0]);
    int32_t row = 0, col = 0, area = 1;
    if (!IndexNumber(env, args, count, 1, 0, &row, &result))
        return result;
    if (row < 0)
        return funcargs::Error(BIFF_ERR_VALUE);
    // A single value is treated as a 1 x 1 array: 0 and 1 are both accepted as row or column, and
    // anything larger is #REF!.
    if (!array) {
        if (row > 1)
            return funcargs::Error(BIFF_ERR_REF);
        if (!IndexNumber(env, args, count, 2, 0, &col, &result))
            return result;
        if (col < 0)
            return funcargs::Error(BIFF_ERR_VALUE);
        if (col > 1)
            return funcargs::Error(BIFF_ERR_REF);
        if (!IndexNumber(env, args, count, 3, 1, &area, &result))
            return result;
        if (area < 1)
            return funcargs::Error(BIFF_ERR_VALUE);
        if (area > 1)
            return funcargs::Error(BIFF_ERR_REF);
        if (xls_value_copy(&result, &args[0]) != kResultOk)
            return funcargs::Error(XLS_ERR_NO_MEMORY);
        return result;
    }
    const int32_t rows = array->array.rows;
    const int32_t cols = array->array.columns;
    // The row is compared with the height before the column is converted, so a row out of range
    // wins over an error in the column argument.
    if (row > rows)
        return funcargs::Error(BIFF_ERR_REF);
    if (!IndexNumber(env, args, count, 2, 0, &col, &result))
        return result;
    if (col < 0)
        return funcargs::Error(BIFF_ERR_VALUE);
    if (col > cols)
        return funcargs::Error(BIFF_ERR_REF);
    const xls_basic_value_t* e = array->array.elements;
    // With a single element, indexes 0 and 1 mean the same, and the element is returned as a plain
    // value, not as a 1 x 1 array.
    if (rows == 1 && cols == 1)
        return funcargs::CopyOf(&e[0]);
    if (row != 0 && col != 0)
        return funcargs::CopyOf(&e[size_t(row - 1) * cols + (col - 1)]);
    if (row == 0 && col == 0)
        return funcargs::CopyOf(array);
    // One column (row 0) as rows x 1, or one row (column 0) as 1 x columns.
    const int32_t outRows = row == 0 ? rows : 1;
    const int32_t outCols = row == 0 ? 1 : cols;
    if (xls_value_array(&result, outRows, uint16_t(outCols)) != kResultOk) {
        xls_free_value(&result);
        return funcargs::Error(XLS_ERR_NO_MEMORY);
    }
    for (int32_t i = 0; i < outRows * outCols; ++i) {
        // For an array 4 columns wide, column 2 with row 0 reads elements 1, 5, 9 and so on; row 2
        // with column 0 reads elements 4 to 7.
        const size_t from =
            row == 0 ? size_t(i) * cols + size_t(col - 1) : size_t(row - 1) * cols + size_t(i);
        if (xls_copy_basic_value(&result.basic.array.elements[i], &e[from]) != kResultOk) {
            // The slot whose copy failed is blanked first, so that freeing the array meets no
            // half-made value there; the elements copied before it are released with the array.
            result.basic.array.elements[i] = xls_basic_value_t{};
            xls_free_value(&result);
            return funcargs::Error(XLS_ERR_NO_MEMORY);
        }
    }
    return result;
}

} // namespace funclookup

xls_value_t xls_func_index(xls_recalc_env* env, xls_value_t* args, int count) {
    if (args[0].kind == XLS_VALUE_RANGE)
        return funclookup::IndexReference(env, args, count);
    return funclookup::IndexArray(env, args, count);
}

xls_value_t xls_func_choose(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    int32_t index = 0;
    if (xls_value_tolong(&args[0], &result, &index, env,
                         XLS_CVT_PROPAGATE_ERROR | XLS_CVT_EMPTY_ERROR | XLS_CVT_RANGE_ERROR) !=
        kResultOk)
        return result;
    // count includes the index argument itself, so with three choices it is 4 and the valid
    // indexes are 1 to 3. The choices start at args[1], which lets the index address them
    // directly.
    if (index < 1 || index > count - 1)
        return funcargs::Error(BIFF_ERR_VALUE);
    if (xls_value_copy(&result, &args[index]) != kResultOk)
        return funcargs::Error(XLS_ERR_NO_MEMORY);
    return result;
}

xls_value_t xls_func_row(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    const cell_t base = env ? env->cell : cell_t{0, 0};
    // ROW() is the formula's own row, as the authors of workbooks expect.
    if (count == 0)
        return funcargs::Long(int32_t((uint32_t(base.row) & 0xFFFF) + 1));
    if (count != 1 || args[0].kind != XLS_VALUE_RANGE || !args[0].range)
        return funcargs::Error(BIFF_ERR_VALUE);
    const xls_cell_ref_t& first = args[0].range->first;
    // A relative row is an offset from the formula's row and wraps within 65536 rows: offset -1
    // from row 0 gives 65535, reported as 65536. The unsigned addition keeps the wrap well
    // defined.
    const int32_t row =
        first.row_rel ? int32_t((uint32_t(base.row) + uint32_t(first.row)) & 0xFFFF) : first.row;
    const int32_t number = row + 1;
    const int32_t height = xls_value_area_getheight(&args[0], base);
    const int32_t width = xls_value_area_getwidth(&args[0], base);
    if (height == 1 && width == 1)
        return funcargs::Long(number);
    if (height <= 0 || width <= 0 || width > 0xFFFF ||
        int64_t(height) * width > kXlsEvalMaxArrayCells ||
        xls_value_array(&result, height, uint16_t(width)) != kResultOk) {
        xls_free_value(&result);
        return funcargs::Error(BIFF_ERR_NA);
    }
    // Every column of a row repeats that row's number, so A3:B4 gives 3, 3, 4, 4 in storage order.
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            xls_basic_value_t& e = result.basic.array.elements[size_t(r) * width + c];
            e.kind = XLS_BASIC_INTEGER;
            e.integer = number + r;
        }
    return result;
}

namespace funclookup {

// Measures a range by its corners, resolved against the formula's cell, and an array by its stored
// size. A range whose reference was deleted has no size left and gives #REF!.
xls_value_t Extent(xls_recalc_env* env, const xls_value_t* arg, bool rows) {
    if (arg->kind == XLS_VALUE_RANGE) {
        if (funcargs::IsDeleted(arg->range))
            return funcargs::Error(BIFF_ERR_REF);
        int32_t firstRow = 0, lastRow = 0, firstCol = 0, lastCol = 0;
        expr_normalize_range(arg->range, env->cell.col, env->cell.row, &firstRow, &lastRow,
                             &firstCol, &lastCol);
        return funcargs::Long(rows ? lastRow - firstRow + 1 : lastCol - firstCol + 1);
    }
    if (arg->kind == XLS_VALUE_PLAIN && arg->basic.kind == XLS_BASIC_ARRAY)
        return funcargs::Long(rows ? arg->basic.array.rows : arg->basic.array.columns);
    // Only COLUMNS refuses a text; ROWS of the same text goes on to answer 1.
    if (!rows && arg->kind == XLS_VALUE_PLAIN && arg->basic.kind == XLS_BASIC_STRING)
        return funcargs::Error(BIFF_ERR_VALUE);
    return funcargs::Long(1);
}

} // namespace funclookup

xls_value_t xls_func_rows(xls_recalc_env* env, xls_value_t* args, int) {
    return funclookup::Extent(env, &args[0], true);
}

xls_value_t xls_func_columns(xls_recalc_env* env, xls_value_t* args, int) {
    return funclookup::Extent(env, &args[0], false);
}
