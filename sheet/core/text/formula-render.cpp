/*
 * Turns a packed expression back into the formula text a user would type, for a given cell and
 * locale. The input-string functions write the leading '=' and, for array formulas, the braces,
 * then hand the root to a recursive renderer that dispatches on each node's operator. The text
 * builder, the cell position and the packed expression that child nodes are looked up in are
 * passed down through the calls. Each operand also receives a level, which decides on parentheses,
 * and a depth, which bounds the recursion. Once an operand is written, its text may still be
 * wrapped in place so that it reads back correctly.
 */
#include "sheet/core/text/formula-render.h"

#include "sheet/core/base/func-table.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/core/workbook/xls-value.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

// Named rather than anonymous: the library is built as unity sources.
namespace frender {

// Fallback for when the locale supplies no text for the reference error; see LocaleRefText.
const uint16_t kRefText[] = {'#', 'R', 'E', 'F', '!', 0};
// Written for a function number outside the table. The call's arguments are not rendered in that
// case.
const uint16_t kUnknownFunction[] = {'?', '(', ')', 0};

// The append call takes terminated text, so the single unit is given a terminator on the stack.
ResultCode AppendUnit(ucs2_str_builder* b, uint16_t unit) {
    uint16_t s[2] = {unit, 0};
    return ucs2_str_builder_append(b, s);
}

// quote, text with each quote doubled, quote: the workbook formats' quoting.
ResultCode AppendQuoted(ucs2_str_builder* b, const uint16_t* text, uint16_t quote) {
    OSTX_TRY(AppendUnit(b, quote));
    if (text) {
        // Whole runs are copied rather than single units. For it's with an apostrophe as the
        // quote, the first run is it' and the next starts again at that same apostrophe, giving
        // 'it''s'. Null text gives just the two quotes.
        const uint16_t* run = text;
        for (const uint16_t* p = text; *p; ++p) {
            if (*p == quote) {
                OSTX_TRY(ucs2_str_builder_append_n(b, run, size_t(p - run) + 1));
                run = p; // the quote is written again as the start of the next run
            }
        }
        OSTX_TRY(ucs2_str_builder_append(b, run));
    }
    return AppendUnit(b, quote);
}

// Returns the locale's reference error text, or the built-in one when that is null or empty, so
// the result can be appended without a further check.
const uint16_t* LocaleRefText(const xls_locale* locale) {
    const uint16_t* text = xls_error_str(BIFF_ERR_REF, locale);
    return text && text[0] ? text : kRefText;
}

// Rows are held from 0 and written from 1: row 4, absolute, becomes $5.
ResultCode AppendRow(ucs2_str_builder* b, uint32_t row, bool absolute) {
    if (absolute)
        OSTX_TRY(AppendUnit(b, '$'));
    return ucs2_str_builder_append_int(b, int(row) + 1);
}

ResultCode AppendCol(ucs2_str_builder* b, uint32_t col, bool absolute) {
    if (absolute)
        OSTX_TRY(AppendUnit(b, '$'));
    return xls_expr_render_colname(b, col);
}

// The sheet prefix of one sheet: nothing for none, #REF! for the deleted sheet, else the quoted
// name and '!' (only '!' for a sheet without a name).
ResultCode AppendSheet(ucs2_str_builder* b, xls_sheet_t* sheet, const xls_locale* locale) {
    if (!sheet)
        return kResultOk;
    // No separator is added here, because the built-in error text already ends in '!': a reference
    // to A1 on a deleted sheet reads #REF!A1. The marker values are compared before any sheet name
    // is asked for.
    if (sheet == XLS_SHEET_DELETED)
        return ucs2_str_builder_append(b, LocaleRefText(locale));
    const uint16_t* name = sheet == XLS_SHEET_WORKBOOK ? nullptr : xls_sheet_name(sheet);
    if (name)
        OSTX_TRY(AppendQuoted(b, name, '\''));
    return AppendUnit(b, '!');
}

ResultCode AppendRangeSheets(ucs2_str_builder* b, const xls_range_ref_t* range,
                             const xls_locale* locale) {
    xls_sheet_t* first = range->first.sheet;
    xls_sheet_t* last = range->last.sheet;
    if (!first)
        return kResultOk;
    if (first == XLS_SHEET_DELETED)
        return ucs2_str_builder_append(b, LocaleRefText(locale));
    // Only two different, existing sheets take the joined form. If either of them has no name, the
    // prefix shrinks to a bare '!'. A last sheet that is null, deleted or the same as the first
    // falls through to the prefix of the first sheet alone.
    if (last && last != first && last != XLS_SHEET_DELETED) {
        const uint16_t* a = first == XLS_SHEET_WORKBOOK ? nullptr : xls_sheet_name(first);
        const uint16_t* z = last == XLS_SHEET_WORKBOOK ? nullptr : xls_sheet_name(last);
        if (a && z) {
            // One quoted stretch holds both names: 'Jan:Mar'!, apostrophes doubled inside.
            OSTX_TRY(AppendUnit(b, '\''));
            for (const uint16_t* name : {a, z}) {
                for (const uint16_t* p = name; *p; ++p) {
                    OSTX_TRY(AppendUnit(b, *p));
                    if (*p == '\'')
                        OSTX_TRY(AppendUnit(b, '\''));
                }
                if (name == a)
                    OSTX_TRY(AppendUnit(b, ':'));
            }
            OSTX_TRY(AppendUnit(b, '\''));
        }
        return AppendUnit(b, '!');
    }
    return AppendSheet(b, first, locale);
}

ResultCode AppendRange(ucs2_str_builder* b, const xls_range_ref_t* range, int32_t row, int32_t col,
                       const xls_locale* locale) {
    OSTX_TRY(AppendRangeSheets(b, range, locale));
    cell_t base{row, col};
    cell_t p1{}, p2{};
    // Relative parts are offsets from the formula's cell, so both corners are made absolute before
    // they are compared or written.
    expr_abs_pos(&p1, &range->first, &base);
    expr_abs_pos(&p2, &range->last, &base);
    bool r1 = range->first.row_rel, c1 = range->first.col_rel;
    bool r2 = range->last.row_rel, c2 = range->last.col_rel;
    // Offsets can put the corners in reverse order once resolved. Rows and columns are swapped
    // separately, and each relative flag moves with its coordinate: B$5:D2 becomes B2:D$5, with
    // the '$' still on row 5.
    if (p1.row > p2.row) {
        std::swap(p1.row, p2.row);
        std::swap(r1, r2);
    }
    if (p1.col > p2.col) {
        std::swap(p1.col, p2.col);
        std::swap(c1, c2);
    }
    // A range over the full width is written as rows only, such as 3:5, and its column flags do
    // not appear. This test comes before the one for full columns, so a range covering the whole
    // sheet is written as rows.
    if (p1.col == 0 && p2.col == kXlsMaxCol) {
        OSTX_TRY(AppendRow(b, uint32_t(p1.row), !r1));
        OSTX_TRY(AppendUnit(b, ':'));
        return AppendRow(b, uint32_t(p2.row), !r2);
    }
    if (p1.row == 0 && p2.row == kXlsMaxRow) {
        OSTX_TRY(AppendCol(b, uint32_t(p1.col), !c1));
        OSTX_TRY(AppendUnit(b, ':'));
        return AppendCol(b, uint32_t(p2.col), !c2);
    }
    OSTX_TRY(AppendCol(b, uint32_t(p1.col), !c1));
    OSTX_TRY(AppendRow(b, uint32_t(p1.row), !r1));
    // Both corners must agree in their flags as well as their position to collapse into one cell.
    // A1:$A$1 stays a range, since a single reference could not hold both sets of flags.
    if (p1.row == p2.row && p1.col == p2.col && r1 == r2 && c1 == c2)
        return kResultOk;
    OSTX_TRY(AppendUnit(b, ':'));
    OSTX_TRY(AppendCol(b, uint32_t(p2.col), !c2));
    return AppendRow(b, uint32_t(p2.row), !r2);
}

ResultCode AppendCellRef(ucs2_str_builder* b, const xls_cell_ref_t* ref, int32_t row, int32_t col,
                         const xls_locale* locale) {
    OSTX_TRY(AppendSheet(b, ref->sheet, locale));
    cell_t base{row, col};
    cell_t p{};
    expr_abs_pos(&p, ref, &base);
    OSTX_TRY(AppendCol(b, uint32_t(p.col), !ref->col_rel));
    return AppendRow(b, uint32_t(p.row), !ref->row_rel);
}

// Writes a value as it would be typed: text in double quotes with inner quotes doubled, errors and
// booleans in the locale's words, and an empty value as nothing. Kinds not handled here fail the
// rendering.
ResultCode AppendPlain(ucs2_str_builder* b, const xls_basic_value_t* v, const xls_locale* locale) {
    switch (v->kind) {
    case XLS_BASIC_EMPTY:
        return kResultOk;
    case XLS_BASIC_INTEGER:
        return xls_append_number_text(b, double(v->integer), locale);
    case XLS_BASIC_DOUBLE:
        return xls_append_number_text(b, v->number, locale);
    case XLS_BASIC_STRING:
        return AppendQuoted(b, v->string, '"');
    case XLS_BASIC_ERROR:
        return ucs2_str_builder_append(b, xls_error_str(biff_error_t(v->error), locale));
    case XLS_BASIC_BOOL:
        return ucs2_str_builder_append(
            b, xls_bool_str(v->boolean ? BIFF_BOOL_TRUE : BIFF_BOOL_FALSE, locale));
    case XLS_BASIC_ARRAY: {
        OSTX_TRY(AppendUnit(b, '{'));
        const int32_t rows = v->array.rows;
        const int32_t cols = v->array.columns;
        for (int32_t r = 0; r < rows; ++r) {
            if (r)
                OSTX_TRY(AppendUnit(b, ';'));
            for (int32_t c = 0; c < cols; ++c) {
                if (c)
                    OSTX_TRY(AppendUnit(b, ','));
                // Elements lie row by row: in an array of 2 rows and 3 columns, row 1, column 2 is
                // element 5. An empty element, or a missing element block, leaves its place blank
                // but keeps the separators, as in {1,,3}. Skipping nested arrays also limits this
                // recursion to one level.
                const xls_basic_value_t* e =
                    v->array.elements ? &v->array.elements[size_t(r) * size_t(cols) + c] : nullptr;
                // Arrays hold plain values only; a nested array is shown empty.
                if (e && e->kind != XLS_BASIC_ARRAY)
                    OSTX_TRY(AppendPlain(b, e, locale));
            }
        }
        return AppendUnit(b, '}');
    }
    default:
        return kErrFailed;
    }
}

// A formula value is shown by its cached result, not its own text. The cell position matters only
// for a range, whose relative corners are resolved against it.
ResultCode AppendConstant(ucs2_str_builder* b, const xls_value_t* v, int32_t row, int32_t col,
                          const xls_locale* locale) {
    switch (v->kind) {
    case XLS_VALUE_PLAIN:
        return AppendPlain(b, &v->basic, locale);
    case XLS_VALUE_FORMULA:
        return AppendPlain(b, &v->formula.cached, locale);
    case XLS_VALUE_RANGE:
        if (!v->range)
            return kErrFailed;
        return AppendRange(b, v->range, row, col, locale);
    default:
        return kErrFailed;
    }
}

// Declared ahead because RenderRoot and RenderBinary call Render, which in turn calls them.
ResultCode Render(ucs2_str_builder* b, xls_sheet_t* sheet, int32_t row, int32_t col,
                  const xls_packed_expr_t* packed, const xls_expr_t* node, int32_t level,
                  const xls_locale* locale, int32_t depth);

// The lexer reads a space as the intersection only when what follows is not a quote, '#' or
// another operator character; a right operand written from such a unit ('My Sheet'!A1,
// #REF!A1, a text) is put in parentheses so that the space keeps its meaning.
/// Puts what was rendered from `start` on in parentheses.
ResultCode ParenthesizeFrom(ucs2_str_builder* b, uint32_t start) {
    // Room is reserved before the buffer pointer is used, since growing may move the buffer. The
    // tail then shifts up by one unit to free the place for the opening parenthesis; memmove is
    // needed because the two stretches overlap.
    OSTX_TRY(ucs2_str_builder_reserve_min(b, 2));
    std::memmove(b->buffer + start + 1, b->buffer + start, sizeof(uint16_t) * (b->length - start));
    b->buffer[start] = '(';
    b->length = uint16_t(b->length + 1);
    return AppendUnit(b, ')');
}

// Checks the first unit of the right operand just rendered. With #REF!A1 on the right, the '#'
// matches and the operand becomes (#REF!A1), while B1 is left alone. An operand that wrote nothing
// is left as it is.
ResultCode KeepIntersection(ucs2_str_builder* b, uint32_t start) {
    if (start >= b->length)
        return kResultOk;
    const uint16_t first = b->buffer[start];
    const bool ambiguous = first == '\'' || first == '"' || first == '#' || first == '-' ||
                           first == '+' || first == '%' || first == '&' || first == '*' ||
                           first == '/' || first == '<' || first == '=' || first == '>' ||
                           first == '^' || first == ',' || first == ';' || first == ')';
    if (!ambiguous)
        return kResultOk;
    return ParenthesizeFrom(b, start);
}

/// The left operand of an intersection, rendered from `start`: one ending in a text or a
/// percent sign is not followed by the space operator when read back ("a" B1), so it goes in
/// parentheses.
ResultCode KeepIntersectionLeft(ucs2_str_builder* b, uint32_t start) {
    if (start >= b->length)
        return kResultOk;
    const uint16_t last = b->buffer[b->length - 1];
    if (last != '"' && last != '%')
        return kResultOk;
    return ParenthesizeFrom(b, start);
}

// Starts a packed expression at its root with level 0. The depth is passed in rather than reset,
// so array and shared expressions nested in one another still count towards the one limit.
ResultCode RenderRoot(ucs2_str_builder* b, xls_sheet_t* sheet, int32_t row, int32_t col,
                      const xls_packed_expr_t* packed, const xls_locale* locale, int32_t depth) {
    const xls_expr_t* root = expr_root_expr(packed);
    if (!root)
        return kErrMissingObject;
    return Render(b, sheet, row, col, packed, root, 0, locale, depth);
}

// RenderBinary applies this to left operands that have not yet passed through Render's checks, so
// the operator's range is tested here before it indexes the table.
bool IsBinaryNode(const xls_expr_t* node) {
    return node && node->op != XLS_OP_NONE && node->op <= XLS_OP_BAD_AREA &&
           xls_expr_op_table[node->op].op_class == XLS_OP_CLASS_BINARY;
}

// A binary operator and the operators down its left operands (a long sum is such a chain, as
// deep as it is long) in one loop: the opening parentheses top down, the leftmost operand, then
// each operator with its right operand bottom up. The chain costs no depth, each right operand
// one level.
ResultCode RenderBinary(ucs2_str_builder* b, xls_sheet_t* sheet, int32_t row, int32_t col,
                        const xls_packed_expr_t* packed, const xls_expr_t* node, int32_t level,
                        const xls_locale* locale, int32_t depth) {
    struct Link {
        const xls_expr_t* node;
        bool parens;
    };
    std::vector<Link> chain;
    // Where each link's own parenthesis goes (or would go): the left operand of a link starts
    // where the next link down the chain starts, the lowest one's at the leaf.
    std::vector<uint32_t> starts;
    const xls_expr_t* leaf = node;
    int32_t leafLevel = level;
    // A malformed left index that does not lie below its node leaves the loop and meets the
    // depth limit in the recursion instead.
    while (IsBinaryNode(leaf) && (leaf == node || leaf < chain.back().node)) {
        const xls_expr_op_row_t& info = xls_expr_op_table[leaf->op];
        // The level is the binding strength demanded by the surroundings, and an operator that
        // does not exceed it needs parentheses. With a precedence of 5 and a left adjustment of 1,
        // the left operand gets level 4, so another operator of precedence 5 stays bare there.
        // With a right adjustment of 0, the right operand gets level 5, and the same operator is
        // parenthesized.
        const bool parens = leafLevel >= info.precedence;
        starts.push_back(b->length);
        if (parens)
            OSTX_TRY(AppendUnit(b, '('));
        chain.push_back({leaf, parens});
        leafLevel = info.precedence - info.left_adjust;
        leaf = expr_binary_left(packed, leaf);
    }
    // This last entry gives starts one element more than chain, so starts[i + 1] exists for every
    // link and marks the beginning of its left operand.
    starts.push_back(b->length);
    const int32_t next = depth + 1;
    OSTX_TRY(Render(b, sheet, row, col, packed, leaf, leafLevel, locale, next));
    // For a+b+c the chain holds the outer sum, then the inner one, and the leaf is a. Walking it
    // backwards appends +b for the inner sum and then +c for the outer.
    for (size_t i = chain.size(); i-- > 0;) {
        const xls_expr_t* link = chain[i].node;
        const xls_expr_op_row_t& info = xls_expr_op_table[link->op];
        // Wrapping the left operand shifts the text from starts[i + 1] onwards. The loop
        // afterwards uses only entries of lower index, which lie at or before that point, so they
        // stay valid. The wrapping has to happen before the operator is appended, because it
        // closes at the current end of the text.
        if (link->op == XLS_OP_ISECT)
            OSTX_TRY(KeepIntersectionLeft(b, starts[i + 1]));
        OSTX_TRY(ucs2_str_builder_append(b, info.text));
        // Taken after the operator text, so that a wrap encloses the right operand alone.
        const uint32_t start = b->length;
        OSTX_TRY(Render(b, sheet, row, col, packed, expr_binary_right(packed, link),
                        info.precedence - info.right_adjust, locale, next));
        if (link->op == XLS_OP_ISECT)
            OSTX_TRY(KeepIntersection(b, start));
        if (chain[i].parens)
            OSTX_TRY(AppendUnit(b, ')'));
    }
    return kResultOk;
}

// Appends the text of one node and everything below it. Children are looked up in packed, which
// must be the expression that node belongs to. On failure, the text already appended stays in the
// builder; xls_expr_append_input_str is where it is taken back.
ResultCode Render(ucs2_str_builder* b, xls_sheet_t* sheet, int32_t row, int32_t col,
                  const xls_packed_expr_t* packed, const xls_expr_t* node, int32_t level,
                  const xls_locale* locale, int32_t depth) {
    if (!node)
        return kErrMissingObject;
    // Bounds the stack on deeply nested or malformed expressions. Long chains of left operands do
    // not use up this limit, because RenderBinary walks them in a loop.
    if (depth > kXlsRenderMaxDepth)
        return kErrFailed;
    const uint32_t op = node->op;
    // The operator indexes the table just below, so values outside it must be turned away first.
    if (op == XLS_OP_NONE || op > XLS_OP_BAD_AREA)
        return kErrFailed;
    const xls_expr_op_row_t& row_info = xls_expr_op_table[op];
    const int32_t next = depth + 1;
    if (row_info.op_class == XLS_OP_CLASS_BINARY)
        return RenderBinary(b, sheet, row, col, packed, node, level, locale, depth);
    if (row_info.op_class == XLS_OP_CLASS_UNARY) {
        const int32_t prec = row_info.precedence;
        // The operand is rendered at the operator's own precedence, so an operand that binds
        // equally or less tightly gets its own parentheses. The operator text goes before or after
        // the operand according to the table's prefix flag.
        const bool parens = level >= prec;
        if (parens)
            OSTX_TRY(AppendUnit(b, '('));
        if (row_info.prefix)
            OSTX_TRY(ucs2_str_builder_append(b, row_info.text));
        OSTX_TRY(Render(b, sheet, row, col, packed, expr_unary(packed, node), prec, locale, next));
        if (!row_info.prefix)
            OSTX_TRY(ucs2_str_builder_append(b, row_info.text));
        return parens ? AppendUnit(b, ')') : kResultOk;
    }
    switch (op) {
    case XLS_OP_FUNC: {
        const int32_t number = node->u.func.number;
        if (number < 0 || number >= xls_func_table_count)
            return ucs2_str_builder_append(b, kUnknownFunction);
        const uint16_t* name = nullptr;
        // The locale's list covers only the first kXlsLocaleFunctionCount numbers and may have
        // gaps; in both cases the name comes from the general table.
        if (locale && number < kXlsLocaleFunctionCount)
            name = locale->function_names[number];
        if (!name)
            name = xls_func_table[number].name;
        OSTX_TRY(ucs2_str_builder_append(b, name));
        OSTX_TRY(AppendUnit(b, '('));
        // The list separator follows the decimal character. Where that is a comma, arguments are
        // split by ';', so that 1,5 inside a call still reads as one number. Without a locale, or
        // with no decimal character set, the separator is a comma.
        const bool semicolon = locale && locale->decimal_char && locale->decimal_char != '.';
        for (int32_t i = 0; i < node->u.func.count; ++i) {
            if (i)
                OSTX_TRY(AppendUnit(b, semicolon ? ';' : ','));
            OSTX_TRY(Render(b, sheet, row, col, packed, expr_func_param(packed, node, i), 0, locale,
                            next));
        }
        return AppendUnit(b, ')');
    }
    case XLS_OP_NAME: {
        const xls_name_entry* entry = node->u.name.record;
        // A name without a record or text is shown as the locale's name error, and rendering
        // carries on with the rest of the formula.
        if (!entry || !entry->text)
            return ucs2_str_builder_append(b, xls_error_str(BIFF_ERR_NAME, locale));
        return ucs2_str_builder_append(b, entry->text);
    }
    case XLS_OP_EXTERN_NAME: {
        const xls_name_entry* entry = node->u.extern_name.record;
        if (!entry || !entry->text)
            return ucs2_str_builder_append(b, xls_error_str(BIFF_ERR_NAME, locale));
        // The sheet a name belonged to may be gone (the marker is no sheet to ask for a name).
        if (entry->kind == XLS_NAME_PARSED && entry->sheet == XLS_SHEET_DELETED)
            return ucs2_str_builder_append(b, LocaleRefText(locale));
        if (entry->kind == XLS_NAME_PARSED && entry->sheet &&
            entry->sheet != XLS_SHEET_WORKBOOK && xls_sheet_name(entry->sheet)) {
            OSTX_TRY(ucs2_str_builder_append(b, xls_sheet_name(entry->sheet)));
            OSTX_TRY(AppendUnit(b, '!'));
        }
        return ucs2_str_builder_append(b, entry->text);
    }
    case XLS_OP_CONSTANT:
        return AppendConstant(b, &node->u.value, row, col, locale);
    case XLS_OP_CELLREF:
        return AppendCellRef(b, &node->u.cellref, row, col, locale);
    // The nested expression has its own nodes and root, so it replaces packed for everything
    // below. The row and column stay those of the current cell, which keeps relative references
    // resolved against it.
    case XLS_OP_ARRAY: {
        const xls_packed_expr_t* nested = expr_array(node);
        if (!nested)
            return kErrFailed;
        return RenderRoot(b, sheet, row, col, nested, locale, next);
    }
    // Reached for shared formulas, whose relative references thus come out differently for each
    // cell that uses them. An array formula at the root is unwrapped earlier, in
    // xls_expr_append_input_str, and rendered from its first cell.
    case XLS_OP_SHARED: {
        const xls_packed_expr_t* shared = expr_shared_expr(node);
        if (!shared)
            return kErrFailed;
        return RenderRoot(b, sheet, row, col, shared, locale, next);
    }
    case XLS_OP_BAD_REF3D:
        return ucs2_str_builder_append(b, xls_error_str(BIFF_ERR_REF, locale));
    case XLS_OP_BAD_AREA3D:
    case XLS_OP_BAD_AREA:
        return ucs2_str_builder_append(b, LocaleRefText(locale));
    // Writes nothing, but the call's separators still mark the place: a missing second argument of
    // three leaves two separators side by side.
    case XLS_OP_MISSING_ARG:
        return kResultOk;
    default:
        return kErrFailed;
    }
}

} // namespace frender

// Column 0 is A, 25 is Z and 26 is AA. For 701, taking off 26 leaves 675, which is below 676, so
// there are two letters: 675 % 26 and 675 / 26 are both 25, giving ZZ. For 702 the remainder is
// 676, which is taken off as well, giving AAA.
ResultCode xls_expr_render_colname(ucs2_str_builder* b, uint32_t col) {
    // Bijective base 26: subtract 26, 26^2, ... while the column reaches them.
    uint64_t rest = col;
    // Needs 64 bits: for the largest columns the span reaches 26^7, which is beyond the 32-bit
    // range. Seven letters are enough for every 32-bit column and, with the terminator, fill the
    // array of eight.
    uint64_t span = 26;
    int letters = 1;
    while (rest >= span && letters < 7) {
        rest -= span;
        span *= 26;
        ++letters;
    }
    uint16_t text[8];
    // The digits come out lowest first, so the letters are filled in from the right.
    for (int i = letters - 1; i >= 0; --i) {
        text[i] = uint16_t('A' + rest % 26);
        rest /= 26;
    }
    text[letters] = 0;
    return ucs2_str_builder_append(b, text);
}

// Renders a single node without '=' or braces. The caller chooses the level: 0 suits an expression
// standing alone, while a higher one asks for parentheses around operators that do not bind more
// tightly.
ResultCode expr_render_node(ucs2_str_builder* b, xls_sheet_t* sheet, int32_t row, int32_t col,
                            const xls_packed_expr_t* packed, const xls_expr_t* node, int32_t level,
                            const xls_locale* locale) {
    if (!b)
        return kErrMissingObject;
    return frender::Render(b, sheet, row, col, packed, node, level, locale, 0);
}

// Appends the complete input text to whatever the builder already holds: =A1+1 for an ordinary
// formula, {=A1+1} for an array formula.
ResultCode xls_expr_append_input_str(ucs2_str_builder* b, xls_sheet_t* sheet, int32_t row,
                                     int32_t col, const xls_packed_expr_t* packed,
                                     const xls_locale* locale) {
    const xls_expr_t* root = expr_root_expr(packed);
    if (!root || !b)
        return kErrMissingObject;
    bool array = false;
    const xls_packed_expr_t* body = packed;
    // An array formula belongs to a block of cells, so its relative references are resolved from
    // the block's first cell, whichever cell was asked for. The body is then the shared expression
    // itself, which skips the wrapping node.
    if (root->op == XLS_OP_SHARED && root->u.shared &&
        (root->u.shared->kind & XLS_SHARED_IS_ARRAY)) {
        array = true;
        row = root->u.shared->first_row;
        col = root->u.shared->first_col;
        body = &root->u.shared->expr;
    }
    // Remembered before the first unit is written, so that a failure at any later step can cut the
    // builder back to the caller's own text.
    const uint16_t length = b->length;
    ResultCode rc = array ? frender::AppendUnit(b, '{') : kResultOk;
    if (rc == kResultOk)
        rc = frender::AppendUnit(b, '=');
    if (rc == kResultOk)
        rc = frender::RenderRoot(b, sheet, row, col, body, locale, 0);
    if (rc == kResultOk && array)
        rc = frender::AppendUnit(b, '}');
    if (rc != kResultOk)
        b->length = length;
    return rc;
}

// Produces the input text as a separate string. *out is cleared first and stays null on failure,
// so the caller can test either it or the result code.
ResultCode xls_expr_to_input_str(xls_sheet_t* sheet, int32_t row, int32_t col,
                                 const xls_packed_expr_t* packed, uint16_t** out,
                                 const xls_locale* locale) {
    if (!out)
        return kErrMissingObject;
    *out = nullptr;
    if (!expr_root_expr(packed))
        return kErrMissingObject;
    ucs2_str_builder b{};
    OSTX_TRY(ucs2_str_builder_init(&b));
    ResultCode rc = xls_expr_append_input_str(&b, sheet, row, col, packed, locale);
    if (rc == kResultOk) {
        *out = ucs2_str_builder_str(&b);
        // Rendering has succeeded by this point, so a null string is reported as lack of memory.
        if (!*out)
            rc = kErrNoMemory;
    }
    // Reached on success and on failed rendering alike, so the builder is released on both paths.
    ucs2_str_builder_destroy(&b);
    return rc;
}
