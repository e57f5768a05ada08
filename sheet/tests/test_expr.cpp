// Packed expression trees: building through dynamic expressions, copying and freeing what nodes
// own, shared formulas, positions, and the walks into other expressions.
#include "sheet/core/base/func-table.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/formats/xls-workbook.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace test_expr {

namespace {

// Widens the characters one by one into a malloc'ed UTF-16 buffer. The caller hands the result to
// a node, value or expression that frees it, so the tests do not free it themselves. Meant for
// ASCII: where char is signed, a byte above 127 would be sign-extended.
uint16_t* Text(const char* s) {
    size_t n = std::strlen(s);
    auto* t = static_cast<uint16_t*>(std::malloc((n + 1) * sizeof(uint16_t)));
    // Runs to n inclusive so that the terminating zero is copied too: "p0" fills 3 units.
    for (size_t i = 0; i <= n; ++i)
        t[i] = uint16_t(s[i]);
    return t;
}

// Hands back an index, not a pointer, because operands refer to their nodes by index;
// expr_d_from_idx turns it into a node. The check is EXPECT since ASSERT cannot be used in a
// function that returns a value.
uint16_t Add(dynamic_expr_t& d, xls_expr_op_t op) {
    uint16_t index = 0;
    EXPECT_EQ(expr_d_create(&d, op, &index), kResultOk);
    return index;
}

// The sheet stays null from the zero initialisation, which the position tests below rely on for
// "no sheet given". `rel` marks row and column together, turning them into offsets from a base
// cell.
xls_cell_ref_t Ref(int32_t row, int32_t col, bool rel = false) {
    xls_cell_ref_t r{};
    r.row = row;
    r.col = col;
    r.row_rel = rel;
    r.col_rel = rel;
    return r;
}

// A call of `number` over n string constants "p0".."p(n-1)", packed.
xls_packed_expr_t CallOverStrings(int32_t number, int n) {
    // Parameters are created first and the call last, which makes the call the root. With n = 2
    // the strings are nodes 0 and 1 and the call is node 2, so the packed count is n + 1.
    dynamic_expr_t d;
    expr_d_init(&d);
    std::vector<uint16_t> params;
    for (int i = 0; i < n; ++i) {
        uint16_t at = Add(d, XLS_OP_CONSTANT);
        std::string s = "p" + std::to_string(i);
        expr_set_ptg_string(expr_d_from_idx(&d, at), Text(s.c_str()));
        params.push_back(at);
    }
    uint16_t call = Add(d, XLS_OP_FUNC);
    // At least one element is requested, because malloc(0) may return null and the pointer is
    // passed on even without parameters.
    auto* array = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * (n ? n : 1)));
    // With n = 0 the vector's data() may be null, which memcpy must not be given even for zero
    // bytes.
    if (n)
        std::memcpy(array, params.data(), sizeof(uint16_t) * n);
    EXPECT_EQ(expr_set_func_family(expr_d_from_idx(&d, call), number, &array, n), kResultOk);
    std::free(array); // null when the node took it over
    xls_packed_expr_t packed{};
    EXPECT_EQ(expr_d_to_packed_expr(&packed, &d), kResultOk);
    return packed;
}

// A null string reads as empty, so a lost text shows up as a failed comparison and not as a crash.
std::u16string Str(const xls_value_t* v) {
    const uint16_t* s = v->basic.string;
    return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string();
}

TEST(PackedExpr, CallsOf12And13ParametersCopyAndFree) {
    for (int n : {0, 1, 12, 13, 30}) {
        SCOPED_TRACE(n);
        xls_packed_expr_t src = CallOverStrings(4, n);
        const xls_expr_t* call = expr_root_expr(&src);
        ASSERT_NE(call, nullptr);
        ASSERT_EQ(expr_func_param_count(call), n);
        xls_packed_expr_t copy{};
        ASSERT_EQ(expr_copy(&copy, &src), kResultOk);
        const xls_expr_t* copied = expr_root_expr(&copy);
        // Above this limit the parameter list sits behind a pointer. Equal pointers in copy and
        // source would mean one list freed twice.
        if (n > kXlsExprInlineParams) {
            EXPECT_NE(copied->u.func.params, call->u.func.params);
        }
        // The source goes first: the copy must own everything it answers.
        expr_free(&src, 1);
        EXPECT_EQ(src.nodes, nullptr);
        for (int i = 0; i < n; ++i) {
            const xls_expr_t* p = expr_func_param(&copy, copied, i);
            ASSERT_NE(p, nullptr);
            std::string want = "p" + std::to_string(i);
            EXPECT_EQ(Str(expr_constant(p)), std::u16string(want.begin(), want.end()));
        }
        // One past the last parameter must answer null; for n = 0 that is already index 0.
        EXPECT_EQ(expr_func_param(&copy, copied, n), nullptr);
        expr_free(&copy, 1);
    }
}

// Builds five nodes: string 0, 2x2 array 1, range 2, a concatenation 3 of nodes 0 and 1, and an
// intersection 4 of nodes 3 and 2. The first three hold data outside the node, which a plain byte
// copy would share.
TEST(PackedExpr, ConstantsAndArraysAreCopiedDeeply) {
    dynamic_expr_t d;
    expr_d_init(&d);
    uint16_t s = Add(d, XLS_OP_CONSTANT);
    expr_set_ptg_string(expr_d_from_idx(&d, s), Text("text"));
    uint16_t a = Add(d, XLS_OP_CONSTANT);
    xls_expr_t* arrayNode = expr_d_from_idx(&d, a);
    ASSERT_EQ(xls_value_array(&arrayNode->u.value, 2, 2), kResultOk);
    xls_value_t elem;
    xls_value_string(&elem, Text("cell"));
    // The element is freed right after this call, so the array must not depend on `elem` any
    // longer.
    ASSERT_EQ(xls_value_array_set(&arrayNode->u.value, 1, 1, &elem), kResultOk);
    xls_free_value(&elem);
    uint16_t r = Add(d, XLS_OP_CONSTANT);
    xls_range_ref_t range{Ref(0, 0), Ref(4, 1)};
    ASSERT_EQ(expr_set_area_family(expr_d_from_idx(&d, r), &range), kResultOk);
    uint16_t cat = Add(d, XLS_OP_CONCAT);
    expr_set_ptg_binary_family(expr_d_from_idx(&d, cat), XLS_OP_CONCAT, s, a);
    uint16_t top = Add(d, XLS_OP_ISECT);
    expr_set_ptg_binary_family(expr_d_from_idx(&d, top), XLS_OP_ISECT, cat, r);
    xls_packed_expr_t src{};
    ASSERT_EQ(expr_d_to_packed_expr(&src, &d), kResultOk);
    ASSERT_EQ(src.count, 5);

    xls_packed_expr_t copy{};
    ASSERT_EQ(expr_copy(&copy, &src), kResultOk);
    // The values hold pointers to what they own. Identical bytes would therefore mean that copy
    // and source point at the same data, which the free below would pull from under the copy.
    for (uint16_t i = 0; i < 3; ++i)
        EXPECT_NE(std::memcmp(&copy.nodes[i].u.value, &src.nodes[i].u.value, sizeof(xls_value_t)),
                  0)
            << "node " << i << " shares its value with the source";
    expr_free(&src, 1);
    EXPECT_EQ(Str(expr_constant(expr_from_idx(&copy, 0))), u"text");
    const xls_value_t* arr = expr_constant(expr_from_idx(&copy, 1));
    // Elements are stored row by row: row 1, column 1 of a 2x2 array is element 1 * 2 + 1 = 3.
    EXPECT_EQ(arr->basic.array.elements[3].kind, uint32_t(XLS_BASIC_STRING));
    xls_range_ref_t back{};
    // Borrows node 2 of the copy as a one-node expression, so it must not be freed itself; freeing
    // `copy` covers the node.
    xls_packed_expr_t rangeOnly{0, {1}, &copy.nodes[2]};
    ASSERT_EQ(packed_expr_to_range(&rangeOnly, &back), kResultOk);
    EXPECT_EQ(back.last.row, 4);
    // The root here is the intersection, not a range constant. Its range is not worked out, and
    // the error differs from the kErrFailed given for an expression without nodes.
    EXPECT_EQ(packed_expr_to_range(&copy, &back), kErrNotImplemented);
    expr_free(&copy, 1);
}

TEST(PackedExpr, UnparsedTextsAreOwnedUnlessArray) {
    xls_packed_expr_t owned{};
    owned.flags = XLS_EXPR_UNPARSED | XLS_EXPR_SHARED;
    owned.text = Text("A1+1");
    xls_packed_expr_t copy{};
    ASSERT_EQ(expr_copy(&copy, &owned), kResultOk);
    // Both expressions are freed below, so a shared text pointer would be a double free.
    EXPECT_NE(copy.text, owned.text);
    EXPECT_EQ(copy.flags, owned.flags);
    expr_free(&owned, 1);
    expr_free(&copy, 1);

    // The text of an array formula belongs to someone else (here: the stack, so a free of it
    // would be reported by the sanitizer).
    uint16_t text[] = {'B', '2', 0};
    xls_packed_expr_t borrowed{};
    borrowed.flags = XLS_EXPR_UNPARSED | XLS_EXPR_ARRAY;
    borrowed.text = text;
    ASSERT_EQ(expr_copy(&copy, &borrowed), kResultOk);
    expr_free(&copy, 1);
    expr_free(&borrowed, 1);
    xls_range_ref_t range;
    // Set again so that the query does not depend on what the free left in this field. There are
    // no nodes to read a range from.
    borrowed.text = text;
    EXPECT_EQ(packed_expr_to_range(&borrowed, &range), kErrFailed);
}

// A shared record holding `expr`, and a one-node expression pointing at it.
struct Shared {
    // `ref` points at `node` and `node` at `record`, all within one object. A copied or moved
    // Shared would keep pointing into the old one, so vectors of it are created at full size and
    // not grown.
    xls_shared_expr record{};
    xls_expr_t node{};
    xls_packed_expr_t ref{};
    Shared() {
        node.op = XLS_OP_SHARED;
        node.u.shared = &record;
        ref.count = 1;
        ref.nodes = &node;
    }
};

TEST(PackedExpr, SharedFormulasCopyAsTheirRecordsExpression) {
    Shared sh;
    sh.record.expr = CallOverStrings(4, 13);
    xls_packed_expr_t copy{};
    ASSERT_EQ(expr_copy(&copy, &sh.ref), kResultOk);
    // The lone shared node is replaced by what its record holds: 13 strings and the call make 14
    // nodes, not 1.
    ASSERT_EQ(copy.count, 14);
    EXPECT_NE(copy.nodes, sh.record.expr.nodes);
    expr_free(&copy, 1);

    // The explicit way to the same result: `copy` receives an independent expression while the
    // record keeps its own.
    ASSERT_EQ(expr_break_shared_formula(&sh.ref, &copy), kResultOk);
    EXPECT_EQ(copy.count, 14);
    expr_free(&copy, 1);

    // Only the kind changes, and the same reference is now refused. The second call is refused for
    // another reason: its root is a function call, not a shared node.
    sh.record.kind = XLS_SHARED_IS_ARRAY;
    EXPECT_EQ(expr_break_shared_formula(&sh.ref, &copy), kErrFailed);
    EXPECT_EQ(expr_break_shared_formula(&sh.record.expr, &copy), kErrFailed);

    // A shared node among others cannot stand alone.
    xls_expr_t nodes[3] = {};
    nodes[0] = sh.node;
    nodes[1].op = XLS_OP_CONSTANT;
    xls_value_long(&nodes[1].u.value, 1);
    expr_set_ptg_binary_family(&nodes[2], XLS_OP_ADD, 0, 1);
    // The initialiser gives flags, count and nodes. The nodes live on the stack, so this
    // expression must not go to expr_free.
    xls_packed_expr_t mixed{0, {3}, nodes};
    copy.count = 7; // stale content must be cleared
    EXPECT_EQ(expr_copy(&copy, &mixed), kErrFailed);
    // A failed copy leaves an empty expression behind, so the caller has nothing to free.
    EXPECT_EQ(copy.count, 0);
    EXPECT_EQ(copy.nodes, nullptr);
    expr_free(&sh.record.expr, 1);
}

TEST(PackedExpr, SelfReferringSharedFormulasEndTheCopy) {
    // A points at itself; B and C point at each other; a long chain of distinct records.
    Shared a;
    // A plain struct copy that aliases `a.node`. Nothing in these loops is heap-owned, so none of
    // the records needs a free.
    a.record.expr = a.ref;
    Shared b, c;
    b.record.expr = c.ref;
    c.record.expr = b.ref;
    // No record repeats in this chain, so looking for a repeated record would not end the descent;
    // it needs a limit on depth.
    std::vector<Shared> chain(kXlsExprMaxNesting + 5);
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        chain[i].record.expr = chain[i + 1].ref;
    xls_packed_expr_t copy{};
    EXPECT_EQ(expr_copy(&copy, &a.ref), kErrFailed);
    EXPECT_EQ(expr_copy(&copy, &b.ref), kErrFailed);
    EXPECT_EQ(expr_copy(&copy, &chain[0].ref), kErrFailed);
    EXPECT_EQ(copy.nodes, nullptr);
    // A short chain ending in a real formula still copies.
    chain[3].record.expr = CallOverStrings(4, 2);
    ASSERT_EQ(expr_copy(&copy, &chain[0].ref), kResultOk);
    EXPECT_EQ(copy.count, 3);
    expr_free(&copy, 1);
    expr_free(&chain[3].record.expr, 1);
}

TEST(PackedExpr, DynamicToPackedDropsPlaceholdersAndKeepsIndices) {
    // A function-name placeholder first, then an argument (A1 B2):C3 and a 13-parameter call
    // whose parameters all follow a second placeholder in the middle.
    dynamic_expr_t d;
    expr_d_init(&d);
    uint16_t ph = Add(d, XLS_OP_FUNC);
    expr_d_replace_to_unknown(&d, ph);
    uint16_t a1 = Add(d, XLS_OP_CELLREF);
    xls_cell_ref_t r = Ref(0, 0);
    expr_set_ref_family(expr_d_from_idx(&d, a1), &r);
    uint16_t b2 = Add(d, XLS_OP_CELLREF);
    r = Ref(1, 1);
    expr_set_ref_family(expr_d_from_idx(&d, b2), &r);
    uint16_t isect = Add(d, XLS_OP_ISECT);
    expr_set_ptg_binary_family(expr_d_from_idx(&d, isect), XLS_OP_ISECT, a1, b2);
    uint16_t ph2 = Add(d, XLS_OP_CONSTANT);
    // This node owns a string when it becomes a placeholder, unlike the first one, so the
    // conversion also has a text to dispose of.
    expr_set_ptg_string(expr_d_from_idx(&d, ph2), Text("gone"));
    expr_d_replace_to_unknown(&d, ph2);
    uint16_t c3 = Add(d, XLS_OP_CELLREF);
    r = Ref(2, 2);
    expr_set_ref_family(expr_d_from_idx(&d, c3), &r);
    uint16_t range = Add(d, XLS_OP_RANGE);
    expr_set_ptg_binary_family(expr_d_from_idx(&d, range), XLS_OP_RANGE, isect, c3);
    // Alternates c3 (node 5) at even positions and the range (node 6) at odd ones. Both lie behind
    // two placeholders, so packing must rewrite the list entries to 3 and 4.
    auto* params = static_cast<uint16_t*>(std::malloc(13 * sizeof(uint16_t)));
    for (int i = 0; i < 13; ++i)
        params[i] = i % 2 ? range : c3;
    uint16_t neg = Add(d, XLS_OP_UMINUS);
    expr_set_ptg_unary_family(expr_d_from_idx(&d, neg), XLS_OP_UMINUS, range);
    uint16_t call = Add(d, XLS_OP_FUNC);
    ASSERT_EQ(expr_set_func_family(expr_d_from_idx(&d, call), 4, &params, 13), kResultOk);
    // Null shows that the node took the list over; freeing it here as well would be a double free.
    EXPECT_EQ(params, nullptr);

    xls_packed_expr_t p{};
    ASSERT_EQ(expr_d_to_packed_expr(&p, &d), kResultOk);
    // Successful packing moves the contents out and leaves the dynamic expression empty, which is
    // why no expr_d_destroy follows.
    EXPECT_EQ(d.nodes, nullptr);
    EXPECT_EQ(d.info.count, 0u);
    // Nine nodes less two placeholders. The survivors keep their order: a1 0, b2 1, isect 2, c3 3,
    // range 4, neg 5, call 6. Operands before the second placeholder shift by one, later ones by
    // two.
    ASSERT_EQ(p.count, 7);
    const xls_expr_t* is = expr_from_idx(&p, 2);
    ASSERT_EQ(expr_op(is), XLS_OP_ISECT);
    EXPECT_EQ(expr_cellref(expr_binary_left(&p, is))->row, 0);
    EXPECT_EQ(expr_cellref(expr_binary_right(&p, is))->row, 1);
    const xls_expr_t* rg = expr_from_idx(&p, 4);
    ASSERT_EQ(expr_op(rg), XLS_OP_RANGE);
    EXPECT_EQ(expr_binary_left(&p, rg), is);
    EXPECT_EQ(expr_cellref(expr_binary_right(&p, rg))->row, 2);
    // The call does not use the minus node, yet it is packed: nodes out of the root's reach are
    // kept.
    EXPECT_EQ(expr_unary(&p, expr_from_idx(&p, 5)), rg);
    const xls_expr_t* root = expr_root_expr(&p);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(expr_func_param(&p, root, i), i % 2 ? rg : expr_from_idx(&p, 3)) << i;
    expr_free(&p, 1);
}

TEST(PackedExpr, DynamicToPackedRefusesBrokenIndices) {
    struct Case {
        const char* what;
        bool refersToPlaceholder;
    };
    for (Case c : {Case{"placeholder still used", true}, Case{"index past the end", false}}) {
        SCOPED_TRACE(c.what);
        dynamic_expr_t d;
        expr_d_init(&d);
        uint16_t ph = Add(d, XLS_OP_CONSTANT);
        expr_d_replace_to_unknown(&d, ph);
        uint16_t k = Add(d, XLS_OP_CONSTANT);
        expr_set_ptg_string(expr_d_from_idx(&d, k), Text("kept"));
        uint16_t neg = Add(d, XLS_OP_UMINUS);
        // The expression has nodes 0 to 2, so 9 is past the end, while `ph` is node 0, which
        // packing would drop.
        expr_set_ptg_unary_family(expr_d_from_idx(&d, neg), XLS_OP_UMINUS,
                                  c.refersToPlaceholder ? ph : uint16_t(9));
        xls_packed_expr_t p{};
        EXPECT_EQ(expr_d_to_packed_expr(&p, &d), kErrFailed);
        EXPECT_EQ(p.nodes, nullptr);
        // Unlike success, failure leaves the nodes with the dynamic expression, and the caller
        // must still destroy it.
        EXPECT_NE(d.nodes, nullptr);
        expr_d_destroy(&d); // frees the string the failed packing left behind
    }
}

TEST(PackedExpr, AbsolutePositionsWrap) {
    struct Case {
        int32_t baseRow, baseCol, row, col;
        bool rel;
        int32_t wantRow, wantCol;
    };
    // Relative sums wrap at 65536 rows and 256 columns: 65535 + 1 gives row 0, 10 - 11 gives row
    // 65535 and column 255, and 200 + 100 = 300 gives column 44. Absolute positions pass through
    // unwrapped, so column 300 stays 300.
    const Case cases[] = {
        {0, 0, 0, -1, true, 0, 255},        {65535, 3, 1, 0, true, 0, 3},
        {10, 10, -11, -11, true, 65535, 255}, {10, 10, 7, 300, false, 7, 300},
        {5, 200, 2, 100, true, 7, 44},
    };
    for (const Case& c : cases) {
        cell_t base{c.baseRow, c.baseCol};
        xls_cell_ref_t ref = Ref(c.row, c.col, c.rel);
        cell_t out{};
        expr_abs_pos(&out, &ref, &base);
        EXPECT_EQ(out.row, c.wantRow) << c.baseRow << "+" << c.row;
        EXPECT_EQ(out.col, c.wantCol) << c.baseCol << "+" << c.col;
        // The packed position has an 8-bit column and cannot hold the absolute 300, so it is
        // compared for relative references alone. This overload takes the result last.
        if (c.rel) {
            xls_apos packed{};
            expr_abs_pos(&ref, xls_apos{uint16_t(c.baseRow), uint8_t(c.baseCol)}, &packed);
            EXPECT_EQ(packed.row, uint16_t(c.wantRow));
            EXPECT_EQ(packed.col, uint8_t(c.wantCol));
        }
    }
    // B5:A1 written backwards, absolute.
    xls_range_ref_t range{Ref(4, 1), Ref(0, 0)};
    int32_t fr, lr, fc, lc;
    // The base 7,7 has no effect on absolute ends. Rows 4 and 0 come out as 0 to 4, columns 1 and
    // 0 as 0 to 1.
    expr_normalize_range(&range, 7, 7, &fr, &lr, &fc, &lc);
    EXPECT_EQ((std::vector<int32_t>{fr, lr, fc, lc}), (std::vector<int32_t>{0, 4, 0, 1}));
    // The evaluator's step: sheets default to the formula's, the last to the first.
    auto* sheetA = reinterpret_cast<xls_sheet_t*>(uintptr_t{0x1000});
    // Made-up addresses that stand for two distinct sheets. They may be passed on and compared,
    // but not dereferenced.
    auto* formulaSheet = reinterpret_cast<xls_sheet_t*>(uintptr_t{0x2000});
    cell_rect_t rect;
    xls_sheet_t* first = nullptr;
    xls_sheet_t* last = nullptr;
    cell_t base{7, 7};
    expr_range_to_rect(&range, &base, formulaSheet, &rect, &first, &last);
    EXPECT_EQ(first, formulaSheet);
    EXPECT_EQ(last, formulaSheet);
    // The last end still has no sheet, so it must follow the first end and not fall back to the
    // formula's sheet.
    range.first.sheet = sheetA;
    expr_range_to_rect(&range, &base, formulaSheet, &rect, &first, &last);
    EXPECT_EQ(first, sheetA);
    EXPECT_EQ(last, sheetA);
    xls_apos_sheet where{};
    xls_apos_sheet from{formulaSheet, {3, 3}};
    // An offset of -1 row and +2 columns from 3,3 gives 2,5. With no sheet of its own, the
    // reference takes that of `from`.
    xls_cell_ref_t rel = Ref(-1, 2, true);
    expr_aps_pos_sheet(&where, &rel, &from);
    EXPECT_EQ(where.sheet, formulaSheet);
    EXPECT_EQ(where.pos.row, 2);
    EXPECT_EQ(where.pos.col, 5);
}

// ---- The unsupported-function walk ----

// Named expressions for the walk, one node each unless said otherwise.
xls_packed_expr_t OneNode(xls_expr_t* node) {
    // Borrows the node: it must outlive the result, and the result must not be freed.
    return xls_packed_expr_t{0, {1}, node};
}

TEST(PackedExpr, UnsupportedFunctionsAreFound) {
    auto* known = xls_func_lookup(4);
    ASSERT_NE(known, nullptr);
    // For function 4 the expected answer is asked of the table at run time, so that case stays
    // right once an implementation is added.
    struct Case {
        int32_t number;
        bool want;
    };
    // Every row lacks an implementation for now; numbers past the table are unknown either way.
    for (Case c : {Case{9, true}, Case{4, xls_func_implementation(4) == nullptr}, Case{380, true},
                   Case{-1, true}}) {
        xls_packed_expr_t call = CallOverStrings(c.number, 2);
        EXPECT_EQ(xls_expr_contains_unsupported_function(&call, expr_root_expr(&call)), c.want)
            << c.number;
        // Under a unary minus, and inside an array node's expression.
        xls_expr_t around[2] = {};
        around[0].op = XLS_OP_ARRAY;
        // Shares the nodes of `call` without owning them; the single free at the end of the loop
        // body covers both uses.
        around[0].nested = call;
        expr_set_ptg_unary_family(&around[1], XLS_OP_UMINUS, 0);
        xls_packed_expr_t outer{0, {2}, around};
        EXPECT_EQ(xls_expr_contains_unsupported_function(&outer, &around[1]), c.want);
        expr_free(&call, 1);
    }
    // No call at all: A1 + 1.
    xls_expr_t plain[3] = {};
    plain[0].op = XLS_OP_CELLREF;
    plain[1].op = XLS_OP_CONSTANT;
    xls_value_long(&plain[1].u.value, 1);
    expr_set_ptg_binary_family(&plain[2], XLS_OP_ADD, 0, 1);
    xls_packed_expr_t sum{0, {3}, plain};
    EXPECT_FALSE(xls_expr_contains_unsupported_function(&sum, &plain[2]));
    // A child index at or above its parent's is damage: never evaluated.
    plain[2].u.binary.right = 2;
    EXPECT_TRUE(xls_expr_contains_unsupported_function(&sum, &plain[2]));
}

TEST(PackedExpr, UnsupportedWalkEntersNamesAndSharedFormulasOnce) {
    xls_packed_expr_t call = CallOverStrings(9, 1);

    // An external name whose expression calls COLUMN; one without a record answers false.
    xls_name_entry name{};
    name.kind = XLS_NAME_PARSED;
    // Another borrowed use of `call`, which is freed once at the end of the test.
    name.expr = call;
    xls_expr_t ext{};
    ext.op = XLS_OP_EXTERN_NAME;
    ext.u.extern_name.record = &name;
    xls_packed_expr_t viaName = OneNode(&ext);
    EXPECT_TRUE(xls_expr_contains_unsupported_function(&viaName, &ext));
    ext.u.extern_name.record = nullptr;
    EXPECT_FALSE(xls_expr_contains_unsupported_function(&viaName, &ext));

    // A defined name (kind 13) is a leaf for this walk.
    xls_expr_t defined{};
    expr_set_name(&defined, 1, &name);
    xls_packed_expr_t viaDefined = OneNode(&defined);
    // The same record answered true through the external name above, so false here shows that the
    // walk does not enter it.
    EXPECT_FALSE(xls_expr_contains_unsupported_function(&viaDefined, &defined));

    // A name that refers to itself and a pair of shared records that refer to each other end.
    xls_name_entry self{};
    self.kind = XLS_NAME_PARSED;
    xls_expr_t selfNode{};
    selfNode.op = XLS_OP_EXTERN_NAME;
    selfNode.u.extern_name.record = &self;
    self.expr = OneNode(&selfNode);
    // Coming back to a record already entered adds nothing and answers false, whereas expr_copy
    // fails on such a cycle.
    EXPECT_FALSE(xls_expr_contains_unsupported_function(&self.expr, &selfNode));
    Shared b, c;
    b.record.expr = c.ref;
    c.record.expr = b.ref;
    EXPECT_FALSE(xls_expr_contains_unsupported_function(&b.ref, &b.node));

    // Forty names each using the next one twice: walked once each, not 2^40 times.
    std::vector<xls_name_entry> names(40);
    // Sized in advance because the names keep pointers into these arrays; growing the vector would
    // leave them dangling.
    std::vector<std::array<xls_expr_t, 3>> bodies(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        auto& n = bodies[i];
        n = {};
        for (int k = 0; k < 2; ++k) {
            // Both operands lead to the next name, doubling the paths at each level. The last name
            // has null records, which end the walk with false.
            n[k].op = XLS_OP_EXTERN_NAME;
            n[k].u.extern_name.record = i + 1 < names.size() ? &names[i + 1] : nullptr;
        }
        expr_set_ptg_binary_family(&n[2], XLS_OP_ADD, 0, 1);
        names[i].kind = XLS_NAME_PARSED;
        names[i].expr = xls_packed_expr_t{0, {3}, n.data()};
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(xls_expr_contains_unsupported_function(&names[0].expr, &bodies[0][2]));
    // The time limit is the actual check: a walk that followed the paths separately would give the
    // same answer, but not within a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The last name calling COLUMN is found through all of them.
    bodies.back()[0].op = XLS_OP_SHARED;
    Shared last;
    last.record.expr = call;
    // Follows a walk over the same names that found nothing. Marks of visited records must not
    // outlive a walk, or this one would stop at once and miss the call.
    bodies.back()[0].u.shared = &last.record;
    EXPECT_TRUE(xls_expr_contains_unsupported_function(&names[0].expr, &bodies[0][2]));

    // A chain of distinct shared records deeper than any real formula: not evaluated.
    std::vector<Shared> chain(kXlsExprMaxNesting + 5);
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        chain[i].record.expr = chain[i + 1].ref;
    // True where the cycles above gave false: no record repeats here, so the walk runs into its
    // depth limit and reports the expression as one not to evaluate.
    EXPECT_TRUE(xls_expr_contains_unsupported_function(&chain[0].ref, &chain[0].node));
    expr_free(&call, 1);
}

TEST(PackedExpr, FormulaValueQueries) {
    Shared shared, array;
    array.record.kind = XLS_SHARED_IS_ARRAY;
    struct Case {
        const char* what;
        xls_packed_expr_t expr;
        bool shared, sharedOrArray, isArray;
        const xls_shared_expr* record;
    };
    uint16_t text[] = {'1', 0};
    // Parsed expressions get their answers from the record's kind, unparsed ones from the flags.
    // An unparsed text has no node and so no record, and an unparsed array counts for the
    // shared-or-array query but not for expr_is_array.
    const Case cases[] = {
        {"parsed shared", shared.ref, true, true, false, &shared.record},
        {"parsed array", array.ref, false, true, true, &array.record},
        {"unparsed shared", {XLS_EXPR_UNPARSED | XLS_EXPR_SHARED, {.text = text}, nullptr},
         true, true, false, nullptr},
        {"unparsed array", {XLS_EXPR_UNPARSED | XLS_EXPR_ARRAY, {.text = text}, nullptr}, false,
         true, false, nullptr},
        {"empty", {}, false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xls_value_t v{};
        v.kind = XLS_VALUE_FORMULA;
        v.formula.expr = c.expr;
        EXPECT_EQ(expr_is_shared_formula(&v), c.shared);
        EXPECT_EQ(expr_is_shared_formula_or_array(&v), c.sharedOrArray);
        EXPECT_EQ(expr_is_array(&v), c.isArray);
        EXPECT_EQ(expr_shared_expr_from_val(&v), c.record);
        // The expression stays in place and only the kind changes, so the query has to look at the
        // kind before it reads the formula.
        v.kind = XLS_VALUE_PLAIN;
        EXPECT_FALSE(expr_is_shared_formula_or_array(&v));
    }
}

TEST(PackedExpr, IgnoreForCircularFollowsTheTable) {
    xls_expr_t node{};
    EXPECT_TRUE(expr_func_ignore_for_circular(&node)); // kind word 0
    node.op = XLS_OP_FUNC;
    struct Case {
        int32_t number;
        bool want;
    };
    // Number 380, past the table, answers false here, while the unsupported-function walk answers
    // true for it.
    for (Case c : {Case{8, true}, Case{9, true}, Case{76, true}, Case{77, true}, Case{4, false},
                   Case{380, false}}) {
        node.u.func.number = c.number;
        EXPECT_EQ(expr_func_ignore_for_circular(&node), c.want) << c.number;
    }
    node.op = XLS_OP_CELLREF;
    EXPECT_FALSE(expr_func_ignore_for_circular(&node));
}

TEST(PackedExpr, OperatorTableBindsAsWritten) {
    // "^" binds to the left like every binary operator (2^3^2 is 64, as workbook files expect);
    // unary minus binds tighter than "%", which binds tighter than "^".
    EXPECT_EQ(xls_expr_op_table[XLS_OP_POW].right_adjust, 0);
    EXPECT_EQ(xls_expr_op_table[XLS_OP_POW].left_adjust, 1);
    // A higher number binds tighter. So -2^2 is (-2)^2 = 4, not -4.
    EXPECT_GT(xls_expr_op_table[XLS_OP_UMINUS].precedence,
              xls_expr_op_table[XLS_OP_PERCENT].precedence);
    EXPECT_GT(xls_expr_op_table[XLS_OP_PERCENT].precedence,
              xls_expr_op_table[XLS_OP_POW].precedence);
    EXPECT_EQ(xls_expr_op_table[XLS_OP_NE].text[1], u'>');
    EXPECT_EQ(xls_expr_op_table[XLS_OP_ISECT].text[0], u' ');
    EXPECT_EQ(xls_expr_op_table[XLS_OP_RANGE].precedence, 9);
    // Tells the two unary operators apart: the minus stands before its operand, the percent sign
    // after it.
    EXPECT_EQ(xls_expr_op_table[XLS_OP_UMINUS].prefix, 1);
    EXPECT_EQ(xls_expr_op_table[XLS_OP_PERCENT].prefix, 0);
    EXPECT_EQ(xls_expr_op_table[XLS_OP_CELLREF].op_class, uint32_t(XLS_OP_CLASS_LEAF));
}

} // namespace

} // namespace test_expr
