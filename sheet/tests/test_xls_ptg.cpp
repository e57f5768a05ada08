// BIFF8 formula tokens: decoding Excel's own token streams (IF and CHOOSE with their tAttr
// jumps, tAttrSum, shared-formula offsets, 3-D references, array constants with their extra
// data), tokens that do not fit their formula, the work buffer, and encoding (parentheses, array
// extra data, sheet references without an EXTERNSHEET entry), with the short-string codec.
#include "formula-fixture.h"
#include "sheet/core/base/xls-string.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/xls-ptg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace test_xls_ptg {

namespace {

using namespace formulatest;
using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

std::string ToHex(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", p[i]);
        s += b;
    }
    return s;
}

/// Arrays shown element by element, everything else as the fixture dumps it.
std::string DumpAll(const xls_packed_expr_t* packed) {
    std::string s;
    for (uint16_t i = 0; i < packed->count; ++i) {
        const xls_expr_t& n = packed->nodes[i];
        if (n.op == XLS_OP_CONSTANT && n.u.value.kind == XLS_VALUE_PLAIN &&
            n.u.value.basic.kind == XLS_BASIC_ARRAY) {
            const auto& a = n.u.value.basic.array;
            s += "{" + std::to_string(a.rows) + "x" + std::to_string(a.columns);
            for (int32_t k = 0; k < a.rows * a.columns; ++k) {
                const xls_basic_value_t& e = a.elements[k];
                s += " ";
                switch (e.kind) {
                case XLS_BASIC_DOUBLE:
                    s += Number(e.number);
                    break;
                case XLS_BASIC_STRING:
                    s += "\"" + N(S(e.string)) + "\"";
                    break;
                case XLS_BASIC_BOOL:
                    s += e.boolean ? "TRUE" : "FALSE";
                    break;
                case XLS_BASIC_ERROR:
                    s += "err" + std::to_string(e.error);
                    break;
                default:
                    s += "nil";
                }
            }
            s += "}";
        }
    }
    return s.empty() ? Dump(packed) : Dump(packed) + " " + s;
}

/// A workbook for token tests: three sheets, two names, EXTERNSHEET entries 0 = Sheet2,
/// 1 = Sheet1:Sheet3, 2 = the workbook (for external names) and 3 = another workbook's.
struct TokenBook : Book {
    TokenBook() : Book({u"Sheet1", u"Sheet2", u"Sheet3"}, {u"Rate", u"Total"}) {
        EXPECT_EQ(0u, xls_externsheet_addref(wb, sheet(1), sheet(1)));
        EXPECT_EQ(0u, xls_externsheet_addref(wb, sheet(0), sheet(2)));
        EXPECT_EQ(0u, xls_externsheet_addref(wb, XLS_SHEET_WORKBOOK, XLS_SHEET_WORKBOOK));
        xls_externsheet_entry foreign{};
        foreign.supbook = 1;
        wb->supbook_count = 2;
        EXPECT_EQ(0u, xls_externsheet_append(wb, &foreign));
    }
};

struct Decoded {
    ResultCode rc = 0;
    std::string dump;
    bool notComputable = false;
};

Decoded Decode(TokenBook& book, const Bytes& tokens, size_t tokenLength, cell_t cell = {0, 0},
               bool shared = false, xls_sheet_t* sheet = nullptr) {
    dynamic_expr_t work{};
    xls_ptg_source src{tokens.data(), uint32_t(tokenLength), uint32_t(tokens.size() - tokenLength),
                       cell, shared};
    xls_packed_expr_t out{};
    Decoded d;
    d.rc = expr_read_formula(book.wb, sheet ? sheet : book.sheet(0), &src, &work, &out,
                             &d.notComputable);
    if (d.rc == 0)
        d.dump = DumpAll(&out);
    expr_free(&out, 1);
    expr_read_formula_done(&work);
    return d;
}

Decoded Decode(TokenBook& book, const std::string& hex, cell_t cell = {0, 0}) {
    const Bytes b = Hex(hex);
    return Decode(book, b, b.size(), cell);
}

TEST(PtgRead, ExcelTokenStreams) {
    TokenBook book;
    struct Case {
        const char* what;
        const char* hex;
        cell_t cell;
        const char* dump;
    } cases[] = {
        {"IF with tAttrIf and tAttrSkip",
         "24 00 00 00 C0 19 02 07 00 1E 01 00 19 08 0A 00 1E 02 00 19 08 03 00 42 03 01 00",
         {0, 1},
         "f1(c-1r0 1 2)"},
        {"IF without a false branch",
         "24 00 00 00 C0 19 02 07 00 1E 01 00 19 08 03 00 42 02 01 00",
         {0, 0},
         "f1(c0r0 1)"},
        {"CHOOSE with its jump table",
         "1E 02 00 19 04 03 00 08 00 0F 00 16 00 1D 00 17 01 00 61 19 08 12 00 17 01 00 62 "
         "19 08 0B 00 17 01 00 63 19 08 03 00 42 04 64 00",
         {0, 0},
         "f100(2 \"a\" \"b\" \"c\")"},
        {"tAttrSum over a range",
         "25 00 00 02 00 00 C0 00 C0 19 10 00 00",
         {0, 0},
         "f4(c0r0:c0r2)"},
        {"volatile and space attributes", "19 01 00 00 19 40 00 01 41 4A 00", {0, 0}, "f74()"},
        {"tRef to the row above from row 10", "24 09 00 00 C0", {10, 0}, "c0r-1"},
        {"absolute tRef", "24 09 00 03 00", {10, 4}, "C3R9"},
        {"(1+2)*3", "1E 01 00 1E 02 00 03 15 1E 03 00 05", {0, 0}, "(* (+ 1 2) 3)"},
        {"unary, percent, power", "1E 02 00 13 1E 03 00 14 07", {0, 0}, "(^ (neg 2) (pct 3))"},
        {"number, text, bool, error",
         "1F 00 00 00 00 00 00 F8 3F 17 02 01 01 04 02 04 08 1D 01 08 1C 07 08",
         {0, 0},
         "(& (& (& 1.5 \"\xD0\x81\xD0\x82\") TRUE) err7)"},
        {"names", "23 01 00 00 00 43 02 00 00 00 03", {0, 0}, "(+ name1 name2)"},
        {"external name on the workbook", "39 02 00 01 00 00 00", {0, 0}, "<op24>"},
        {"tRef3d on one sheet", "3A 00 00 04 00 01 00", {0, 0}, "1!C1R4"},
        {"tRef3d over Sheet1:Sheet3", "3A 01 00 04 00 01 00", {0, 0}, "0!C1R4:2!C1R4"},
        {"tRef3d whose entry is missing", "3A 09 00 04 00 01 00", {0, 0}, "<op23>"},
        {"tArea3d whose entry is missing", "3B 09 00 00 00 01 00 00 00 01 00", {0, 0}, "<op23>"},
        {"tRefErr and tAreaErr",
         "2A 00 00 00 00 2B 00 00 00 00 00 00 00 00 0F",
         {0, 0},
         "(isect <op28> <op28>)"},
        {"tRefErr3d", "3C 00 00 00 00 00 00", {0, 0}, "<op27>"},
        {"tMemFunc's tokens in line", "29 05 00 24 00 00 00 00", {0, 0}, "C0R0"},
        {"a token byte above 0x7F ends the formula", "1E 05 00 80 13", {0, 0}, "5"},
        {"missing argument", "16 1E 01 00 42 02 01 00", {0, 0}, "f1(_ 1)"},
    };
    for (const auto& c : cases) {
        Decoded d = Decode(book, c.hex, c.cell);
        EXPECT_EQ(d.rc, 0u) << c.what;
        EXPECT_EQ(d.dump, c.dump) << c.what;
    }
}

TEST(PtgRead, SharedFormulaOffsets) {
    TokenBook book;
    // tRefN with row -1 (0xFFFF) and column +2 (0x02 with both relative bits).
    const Bytes refN = Hex("2C FF FF 02 C0");
    EXPECT_EQ(Decode(book, refN, refN.size(), {10, 3}).dump, "c2r-1");
    // A tRef read in shared mode is an offset too.
    const Bytes ref = Hex("24 FF FF FE C0");
    EXPECT_EQ(Decode(book, ref, ref.size(), {10, 3}, true).dump, "c-2r-1");
    const Bytes areaN = Hex("2D 00 00 01 00 00 C0 FF C0");
    EXPECT_EQ(Decode(book, areaN, areaN.size(), {5, 5}).dump, "c0r0:c-1r1");
}

TEST(PtgRead, ArrayConstantsReadTheirExtraDataInTokenOrder) {
    TokenBook book;
    // {1,"ab";TRUE,#N/A} then {nil}, two tArray tokens and their extra data after the tokens.
    const Bytes tokens = Hex("40 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 03"
                             " 01 01 00"
                             " 01 00 00 00 00 00 00 F0 3F"
                             " 02 02 00 00 61 62"
                             " 04 01 00 00 00 00 00 00 00"
                             " 10 2A 00 00 00 00 00 00 00"
                             " 00 00 00"
                             " 00 00 00 00 00 00 00 00 00");
    Decoded d = Decode(book, tokens, 17);
    EXPECT_EQ(d.rc, 0u);
    EXPECT_EQ(d.dump, "(+ <value> <value>) {2x2 1 \"ab\" TRUE err42}{1x1 nil}");
    // Extra data that ends early, or claims more elements than it could hold.
    EXPECT_EQ(Decode(book, tokens, 17).rc, 0u);
    Bytes cut(tokens.begin(), tokens.end() - 5);
    EXPECT_EQ(Decode(book, cut, 17).rc, kErrXlsUnsupported);
    Bytes huge = Hex("40 00 00 00 00 00 00 00 FF FF FF 00");
    EXPECT_EQ(Decode(book, huge, 8).rc, kErrXlsUnsupported);
    Bytes badType = Hex("40 00 00 00 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 00");
    EXPECT_EQ(Decode(book, badType, 8).rc, kErrXlsUnsupported);
}

TEST(PtgRead, TokensThatDoNotFitAreUnsupported) {
    TokenBook book;
    const char* cases[] = {
        "26 00 00 00 00 00 00",             // tMemArea
        "24 00 00 00 C0 24 01 00 00 C0 10", // tUnion
        "02 00 00 00 00",                   // tTbl
        "18 00",                            // extension tokens
        "00",                               // undefined 0x00
        "30",                               // undefined 0x30
        "24 00 00",                         // tRef cut short
        "1F 00 00 00",                      // tNum cut short
        "17 05 00 61 62",                   // tStr longer than the formula
        "17 02 01 61",                      // wide tStr cut short
        "1E 01 00 19 02 20 00 1E 02 00",    // tAttrIf past the end
        "1E 01 00 19 04 09 00 00 00",       // CHOOSE jump table past the end
        "1E 01 00 19 08 01 00 1E 02 00",    // tAttrSkip into its own token
        "19 00 00 00",                      // tAttr without a flag
        "19 20 00 00",                      // tAttr with an unknown flag
        "23 09 00 00 00",                   // unknown name
        "39 03 00 01 00 00 00",             // external name of another workbook
        "39 00 00 01 00 00 00",             // external name on a sheet entry
        "21 FF 00",                         // the add-in slot
        "22 01 7C 01",                      // function 380
        "01 00 00 00 00",                   // tExp without a shared formula
        "19 02 03 00 19 08 03 00",          // an empty true branch
        "1E 01 00 1E 02 00",                // two operands and no operator
        "1E 01 00 42 03 01 00",             // IF with more arguments than operands
        "1E 01 00 1E 02 00 42 02 18 00",    // ABS with two arguments
    };
    for (const char* hex : cases)
        EXPECT_EQ(Decode(book, hex).rc, kErrXlsUnsupported) << hex;
    // An operator without operands underflows the stack.
    EXPECT_EQ(Decode(book, "03").rc, kErrFailed);
}

TEST(PtgRead, NestedIfBranchesAreBoundedInDepth) {
    TokenBook book;
    // IF(1, IF(1, ... 1 ...)) nested n deep: each level wraps the one inside its true branch.
    auto nested = [](int n) {
        Bytes t = Hex("1E 01 00");
        for (int i = 0; i < n; ++i) {
            Bytes outer = Hex("1E 01 00 19 02 00 00");
            Bytes branch = t;
            Bytes skip = Hex("19 08 03 00");
            branch.insert(branch.end(), skip.begin(), skip.end());
            outer[5] = uint8_t(branch.size() & 0xFF);
            outer[6] = uint8_t(branch.size() >> 8);
            outer.insert(outer.end(), branch.begin(), branch.end());
            Bytes call = Hex("42 02 01 00");
            outer.insert(outer.end(), call.begin(), call.end());
            t = outer;
        }
        return t;
    };
    const Bytes shallow = nested(10);
    Decoded d = Decode(book, shallow, shallow.size());
    EXPECT_EQ(d.rc, 0u);
    EXPECT_EQ(d.dump.substr(0, 11), "f1(1 f1(1 f");
    const Bytes deep = nested(200);
    EXPECT_EQ(Decode(book, deep, deep.size()).rc, kErrXlsUnsupported);
}

TEST(PtgRead, SharedAndArrayFormulasThroughTExp) {
    TokenBook book;
    xls_sheet_t* s = book.sheet(0);
    xls_shared_expr shared{};
    shared.first_row = 4;
    shared.first_col = 1;
    shared.last_row = 9;
    shared.last_col = 1;
    shared.host_row = 4;
    shared.host_col = 1;
    xls_shared_expr* stored = nullptr;
    ASSERT_EQ(xls_sheet_add_shared_expr(s, &shared, &stored), 0u);
    Decoded d = Decode(book, "01 04 00 01 00 1E 01 00");
    EXPECT_EQ(d.rc, 0u);
    EXPECT_EQ(d.dump, "<op26>");
    EXPECT_FALSE(d.notComputable);
    xls_shared_expr array = shared;
    array.kind = XLS_SHARED_IS_ARRAY;
    array.first_row = array.host_row = 20;
    ASSERT_EQ(xls_sheet_add_shared_expr(s, &array, &stored), 0u);
    d = Decode(book, "01 14 00 01 00");
    EXPECT_EQ(d.rc, 0u);
    EXPECT_TRUE(d.notComputable);
    // The encoder writes tExp with the host cell (shared) or the first cell (array).
    xls_packed_expr_t packed{};
    dynamic_expr_t work{};
    const Bytes t = Hex("01 04 00 01 00");
    xls_ptg_source src{t.data(), uint32_t(t.size()), 0, {6, 1}, false};
    ASSERT_EQ(expr_read_formula(book.wb, s, &src, &work, &packed, nullptr), 0u);
    uint8_t out[16];
    uint32_t tokens = 0, total = 0;
    ASSERT_EQ(expr_write_formula(book.wb, out, sizeof out, &tokens, &total, s, 6, 1, &packed, 0,
                                 XLS_ADAPTOR_NONE),
              0u);
    EXPECT_EQ(ToHex(out, total), "01 04 00 01 00");
    expr_free(&packed, 1);
    expr_read_formula_done(&work);
}

TEST(PtgRead, LargeFormulasTakeTheWorkBufferOver) {
    TokenBook book;
    // 1+1+...+1 with 150 terms: 299 nodes; with 151: 301 nodes.
    for (int terms : {150, 151}) {
        Bytes t = Hex("1E 01 00");
        for (int i = 1; i < terms; ++i) {
            Bytes more = Hex("1E 01 00 03");
            t.insert(t.end(), more.begin(), more.end());
        }
        dynamic_expr_t work{};
        xls_ptg_source src{t.data(), uint32_t(t.size()), 0, {0, 0}, false};
        xls_packed_expr_t out{};
        ASSERT_EQ(expr_read_formula(book.wb, book.sheet(0), &src, &work, &out, nullptr), 0u);
        EXPECT_EQ(out.count, 2 * terms - 1);
        if (terms == 150) {
            EXPECT_NE(work.nodes, nullptr); // kept for the next formula
            EXPECT_NE(work.nodes, out.nodes);
        } else {
            EXPECT_EQ(work.nodes, nullptr); // handed to the result
            EXPECT_EQ(work.info.capacity, 0u);
            // The next read makes a new buffer.
            xls_packed_expr_t next{};
            const Bytes one = Hex("1E 07 00");
            xls_ptg_source s1{one.data(), 3, 0, {0, 0}, false};
            ASSERT_EQ(expr_read_formula(book.wb, book.sheet(0), &s1, &work, &next, nullptr), 0u);
            EXPECT_NE(work.nodes, nullptr);
            expr_free(&next, 1);
        }
        expr_free(&out, 1);
        expr_read_formula_done(&work);
    }
}

TEST(PtgRead, OperandsPiledDeepComeOffTheStackInOrder) {
    TokenBook book;
    const auto integer = [](Bytes& t, int v) {
        t.push_back(0x1E); // tInt
        t.push_back(uint8_t(v));
        t.push_back(uint8_t(v >> 8));
    };
    // 1, 2, ..., n pushed before any operator, then n-1 tSub: all n operands wait on the stack
    // at once, and each subtraction takes the two last pushed.
    for (int n : {2, 31, 32, 33, 64, 65, 150}) {
        Bytes t;
        std::string want;
        for (int i = 1; i <= n; ++i)
            integer(t, i);
        for (int i = 1; i < n; ++i) {
            t.push_back(0x04);
            want += "(- " + std::to_string(i) + " ";
        }
        want += std::to_string(n) + std::string(size_t(n - 1), ')');
        const Decoded d = Decode(book, t, t.size());
        EXPECT_EQ(d.rc, 0u) << n;
        EXPECT_EQ(d.dump, want) << n;
    }
    // A call's 30 arguments on top of 20 pending operands: SUM takes its own, in order, and the
    // additions take the rest.
    Bytes t;
    std::string want;
    for (int i = 1; i <= 20; ++i) {
        integer(t, 100 + i);
        want += "(+ " + std::to_string(100 + i) + " ";
    }
    want += "f4(";
    for (int i = 1; i <= 30; ++i) {
        integer(t, i);
        want += (i > 1 ? " " : "") + std::to_string(i);
    }
    want += ")" + std::string(20, ')');
    const Bytes call = Hex("42 1E 04 00"); // tFuncVar: 30 arguments, SUM
    t.insert(t.end(), call.begin(), call.end());
    for (int i = 0; i < 20; ++i)
        t.push_back(0x03);
    const Decoded d = Decode(book, t, t.size());
    EXPECT_EQ(d.rc, 0u);
    EXPECT_EQ(d.dump, want);
    // One operand too few for the operators, past the first room: refused, not read.
    Bytes shortOne;
    for (int i = 1; i <= 40; ++i)
        integer(shortOne, i);
    for (int i = 1; i <= 40; ++i)
        shortOne.push_back(0x04);
    EXPECT_NE(Decode(book, shortOne, shortOne.size()).rc, 0u);
}

/// Parses text at (row, col) of the sheet and encodes it.
struct Encoded {
    ResultCode rc = 0;
    std::string tokens;
    std::string extra;
};

Encoded Encode(TokenBook& book, const std::u16string& text, int32_t row = 0, int32_t col = 0,
               int context = kXlsWriteCell, xls_sheet_t* sheet = nullptr) {
    Encoded e;
    sheet = sheet ? sheet : book.sheet(0);
    xls_parser_error_t err{};
    xls_packed_expr_t packed{};
    std::vector<uint16_t> units = U(text);
    EXPECT_EQ(xls_parser(units.data(), nullptr, sheet, col, row, &err, &packed), 0u);
    EXPECT_EQ(err.code, 0u) << N(text);
    uint8_t out[1024];
    uint32_t tokens = 0, total = 0;
    e.rc = expr_write_formula(book.wb, out, sizeof out, &tokens, &total, sheet, row, col, &packed,
                              context, XLS_ADAPTOR_NONE);
    if (e.rc == 0) {
        e.tokens = ToHex(out, tokens);
        e.extra = ToHex(out + tokens, total - tokens);
    }
    expr_free(&packed, 1);
    return e;
}

TEST(PtgWrite, TokenBytes) {
    TokenBook book;
    struct Case {
        const char16_t* text;
        int context;
        const char* tokens;
    } cases[] = {
        {u"(1+2)*3", kXlsWriteCell, "1E 01 00 1E 02 00 03 15 1E 03 00 05"},
        {u"(2^3)^2", kXlsWriteCell, "1E 02 00 1E 03 00 07 1E 02 00 07"},
        {u"2^3^2", kXlsWriteCell, "1E 02 00 1E 03 00 07 1E 02 00 07"},
        {u"2^(3^2)", kXlsWriteCell, "1E 02 00 1E 03 00 1E 02 00 07 15 07"},
        {u"1-(2-3)", kXlsWriteCell, "1E 01 00 1E 02 00 1E 03 00 04 15 04"},
        {u"-(1+2)", kXlsWriteCell, "1E 01 00 1E 02 00 03 15 13"},
        {u"70000+1.5", kXlsWriteCell, "1F 00 00 00 00 00 17 F1 40 1F 00 00 00 00 00 00 F8 3F 03"},
        {u"B2", kXlsWriteCell, "44 01 00 01 C0"},
        {u"B2", kXlsWriteShared, "4C 00 00 00 C0"},
        {u"B2+C3", kXlsWriteShared, "4C 00 00 00 C0 4C 01 00 01 C0 03"},
        {u"$B$2:C3", kXlsWriteCell, "45 01 00 02 00 01 00 02 C0"},
        {u"Sheet2!A1", kXlsWriteCell, "5A 00 00 00 00 00 C0"},
        {u"Sheet1:Sheet3!A1:B2", kXlsWriteCell, "5B 01 00 00 00 01 00 00 C0 01 C0"},
        {u"SUM(A1:A3)", kXlsWriteCell, "25 00 00 02 00 00 C0 00 C0 42 01 04 00"},
        {u"ABS(-1)", kXlsWriteCell, "1E 01 00 13 41 18 00"},
        {u"\"\u0100x\"&TRUE", kXlsWriteCell, "17 02 01 00 01 78 00 1D 01 08"},
        {u"#N/A", kXlsWriteCell, "1C 2A"},
        {u"Rate*2", kXlsWriteCell, "43 01 00 00 00 1E 02 00 05"},
        // #REF! where an operand goes is a deleted reference (a formula pasted through its
        // text): tRefErr, which other programs read where a reference belongs, not tErr.
        {u"#REF!+1", kXlsWriteCell, "4A 00 00 00 00 1E 01 00 03"},
        {u"SUM(#REF!)", kXlsWriteCell, "2A 00 00 00 00 42 01 04 00"},
    };
    for (const auto& c : cases) {
        Encoded e = Encode(book, c.text, 1, 1, c.context);
        EXPECT_EQ(e.rc, 0u) << N(c.text);
        EXPECT_EQ(e.tokens, c.tokens) << N(c.text);
    }
}

// References into another workbook cannot be computed here; they are written back word for word
// (a constant #REF! in their place would lose them in every reader), and they tell the
// recalculation whether the formula also holds a deleted reference.
TEST(PtgWrite, OtherWorkbookReferencesWriteBackAsRead) {
    TokenBook book;
    const struct {
        const char* tokens;
        bool deleted;
    } cases[] = {
        {"5A 03 00 05 00 02 C0", false},                               // [x]S!C6
        {"3B 03 00 01 00 04 00 00 C0 02 C0 42 01 04 00", false},       // SUM([x]S!A2:C5)
        {"5B 03 00 00 00 FF FF 00 00 FF 00 44 00 00 00 C0 03", false}, // [x]S!A:IV+A1
        {"5A 03 00 05 00 02 C0 5A 00 00 00 00 00 C0 03", false},       // [x]S!C6+Sheet2!A1
        {"5A 03 00 05 00 02 C0 4A 00 00 00 00 03", true},              // [x]S!C6+#REF!
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tokens);
        const Bytes t = Hex(c.tokens);
        xls_ptg_source src{t.data(), uint32_t(t.size()), 0, {0, 0}, false};
        xls_packed_expr_t packed{};
        dynamic_expr_t work{};
        ASSERT_EQ(expr_read_formula(book.wb, book.sheet(0), &src, &work, &packed, nullptr), 0u);
        bool other = false, deleted = false;
        expr_other_workbook_refs(&packed, &other, &deleted);
        EXPECT_TRUE(other);
        EXPECT_EQ(c.deleted, deleted);
        uint8_t out[64];
        uint32_t tokens = 0, total = 0;
        EXPECT_EQ(expr_write_formula(book.wb, out, sizeof out, &tokens, &total, book.sheet(0), 0, 0,
                                     &packed, 0, XLS_ADAPTOR_NONE),
                  0u);
        EXPECT_EQ(ToHex(out, total), c.tokens);
        expr_free(&packed, 1);
        expr_read_formula_done(&work);
    }
}

TEST(PtgWrite, ArrayConstantsAppendExtraDataInTokenOrder) {
    TokenBook book;
    // Arrays come from files only (typed formulas cannot hold them): decode two, write them back.
    // The tArray tokens' own 7 bytes hold the size too, as this writer puts it there.
    const Bytes tokens = Hex("40 01 00 00 00 00 00 00 40 00 02 00 00 00 00 00 03"
                             " 01 00 00"
                             " 01 00 00 00 00 00 00 F0 3F 02 01 00 01 61 00"
                             " 00 02 00"
                             " 04 01 00 00 00 00 00 00 00"
                             " 10 07 00 00 00 00 00 00 00"
                             " 00 00 00 00 00 00 00 00 00");
    dynamic_expr_t work{};
    xls_ptg_source src{tokens.data(), 17, uint32_t(tokens.size() - 17), {0, 0}, false};
    xls_packed_expr_t packed{};
    ASSERT_EQ(expr_read_formula(book.wb, book.sheet(0), &src, &work, &packed, nullptr), 0u);
    EXPECT_EQ(DumpAll(&packed), "(+ <value> <value>) {1x2 1 \"a\"}{3x1 TRUE err7 nil}");
    uint8_t out[256];
    uint32_t tokenLength = 0, total = 0;
    ASSERT_EQ(expr_write_formula(book.wb, out, sizeof out, &tokenLength, &total, book.sheet(0), 0,
                                 0, &packed, kXlsWriteCell, XLS_ADAPTOR_NONE),
              0u);
    EXPECT_EQ(tokenLength, 17u);
    EXPECT_EQ(ToHex(out, total), ToHex(tokens.data(), tokens.size()));
    expr_free(&packed, 1);
    expr_read_formula_done(&work);
}

/// A hand-made expression, its nodes in the order a token reader makes them (operands first).
struct HandExpr {
    dynamic_expr_t d{};
    HandExpr() { expr_d_init(&d); }
    ~HandExpr() { expr_d_destroy(&d); }
    xls_expr_t* Add(uint16_t* index) {
        EXPECT_EQ(expr_d_create(&d, XLS_OP_UNKNOWN, index), 0u);
        return expr_d_from_idx(&d, *index);
    }
    uint16_t Int(int32_t v) {
        uint16_t i = 0;
        expr_set_ptg_int(Add(&i), v);
        return i;
    }
    uint16_t Binary(xls_expr_op_t op, uint16_t l, uint16_t r) {
        uint16_t i = 0;
        expr_set_ptg_binary_family(Add(&i), op, l, r);
        return i;
    }
    uint16_t Unary(xls_expr_op_t op, uint16_t operand) {
        uint16_t i = 0;
        expr_set_ptg_unary_family(Add(&i), op, operand);
        return i;
    }
    uint16_t Call(int32_t number, uint16_t arg) {
        uint16_t i = 0;
        uint16_t* params = &arg;
        EXPECT_EQ(expr_set_func_family(Add(&i), number, &params, 1), 0u);
        return i;
    }
    xls_packed_expr_t Pack() {
        xls_packed_expr_t out{};
        EXPECT_EQ(expr_d_to_packed_expr(&out, &d), 0u);
        return out;
    }
};

/// Node kinds, operand indices and integer values, node by node, without walking the tree.
std::string FlatForm(const xls_packed_expr_t* packed) {
    std::string s;
    for (uint32_t i = 0; i < packed->count; ++i) {
        const xls_expr_t& n = packed->nodes[i];
        s += std::to_string(n.op);
        if (n.op == XLS_OP_CONSTANT)
            s += "=" + std::to_string(n.u.value.basic.integer);
        else if (n.op == XLS_OP_FUNC)
            s += "f" + std::to_string(n.u.func.number) + "(" +
                 std::to_string(n.u.func.inline_params[0]) + ")";
        else if (n.op == XLS_OP_UMINUS)
            s += "(" + std::to_string(n.u.unary.operand) + ")";
        else
            s += "(" + std::to_string(n.u.binary.left) + "," + std::to_string(n.u.binary.right) +
                 ")";
        s += " ";
    }
    return s;
}

std::string Repeat(const std::string& hex, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (out.empty() ? "" : " ") + hex;
    return out;
}

// Far deeper than any recursion could be allowed to go: every shape writes, its tokens are
// the short shapes' tokens repeated, and they read back to the same nodes.
TEST(PtgWrite, DeepFormulasWriteWithoutRecursion) {
    TokenBook book;
    constexpr int n = 20000;
    struct Case {
        const char* name;
        xls_packed_expr_t packed;
        std::string tokens;
    };
    std::vector<Case> cases;
    {
        std::u16string text = u"1";
        for (int i = 1; i < n; ++i)
            text += u"+1";
        xls_parser_error_t err{};
        xls_packed_expr_t packed{};
        ASSERT_EQ(xls_parser(U(text).data(), nullptr, book.sheet(0), 0, 0, &err, &packed), 0u);
        ASSERT_EQ(err.code, 0u);
        cases.push_back({"1+1+...+1", packed, "1E 01 00 " + Repeat("1E 01 00 03", n - 1)});
    }
    {
        HandExpr h; // 1+(1+(...+(1+1)))
        std::vector<uint16_t> ones;
        for (int i = 0; i < n; ++i)
            ones.push_back(h.Int(1));
        uint16_t right = ones[n - 1];
        for (int i = n - 2; i >= 0; --i)
            right = h.Binary(XLS_OP_ADD, ones[size_t(i)], right);
        cases.push_back({"1+(1+(...))", h.Pack(),
                         Repeat("1E 01 00", n) + " " + Repeat("03 15", n - 2) + " 03"});
    }
    {
        HandExpr h; // -(-(...-(1)))
        uint16_t node = h.Int(1);
        for (int i = 0; i < n; ++i)
            node = h.Unary(XLS_OP_UMINUS, node);
        cases.push_back({"-(-(...))", h.Pack(), "1E 01 00 " + Repeat("13 15", n - 1) + " 13"});
    }
    {
        HandExpr h; // ABS(ABS(...ABS(1)))
        uint16_t node = h.Int(1);
        for (int i = 0; i < n; ++i)
            node = h.Call(24, node);
        cases.push_back({"ABS(ABS(...))", h.Pack(), "1E 01 00 " + Repeat("41 18 00", n)});
    }
    std::vector<uint8_t> out(1 << 20);
    for (Case& c : cases) {
        uint32_t tokens = 0, total = 0;
        ASSERT_EQ(expr_write_formula(book.wb, out.data(), uint32_t(out.size()), &tokens, &total,
                                     book.sheet(0), 0, 0, &c.packed, kXlsWriteCell,
                                     XLS_ADAPTOR_NONE),
                  0u)
            << c.name;
        EXPECT_EQ(ToHex(out.data(), tokens), c.tokens) << c.name;

        dynamic_expr_t work{};
        xls_ptg_source src{out.data(), tokens, 0, {0, 0}, false};
        xls_packed_expr_t back{};
        bool notComputable = false;
        ASSERT_EQ(expr_read_formula(book.wb, book.sheet(0), &src, &work, &back, &notComputable), 0u)
            << c.name;
        EXPECT_EQ(FlatForm(&back), FlatForm(&c.packed)) << c.name;
        expr_free(&back, 1);
        expr_read_formula_done(&work);
        expr_free(&c.packed, 1);
    }
}

// Operands that lead back to their own operator (a damaged expression) fail; the writer does
// not go round for ever.
TEST(PtgWrite, OperandsThatLeadBackFail) {
    TokenBook book;
    HandExpr h;
    const uint16_t one = h.Int(1);
    const uint16_t sum = h.Binary(XLS_OP_ADD, one, 0);
    expr_d_from_idx(&h.d, sum)->u.binary.right = sum;
    xls_packed_expr_t packed = h.Pack();
    uint8_t out[256];
    uint32_t tokens = 0, total = 0;
    EXPECT_EQ(expr_write_formula(book.wb, out, sizeof out, &tokens, &total, book.sheet(0), 0, 0,
                                 &packed, kXlsWriteCell, XLS_ADAPTOR_NONE),
              kErrFailed);
    expr_free(&packed, 1);
}

TEST(PtgWrite, SheetReferenceWithoutAnEntryFails) {
    Book book({u"Sheet1", u"Sheet2"});
    // =Sheet2!A1, made by hand: no EXTERNSHEET entry of this workbook names Sheet2.
    dynamic_expr_t d{};
    expr_d_init(&d);
    uint16_t index = 0;
    ASSERT_EQ(expr_d_create(&d, XLS_OP_CELLREF, &index), 0u);
    xls_cell_ref_t ref{book.sheet(1), 0, 0, 1, 1};
    expr_set_ref_family(expr_d_from_idx(&d, index), &ref);
    xls_packed_expr_t packed{};
    ASSERT_EQ(expr_d_to_packed_expr(&packed, &d), 0u);
    uint8_t out[64];
    uint32_t tokens = 0, total = 0;
    // Never written as entry 0, which may be another workbook's.
    EXPECT_EQ(expr_write_formula(book.wb, out, sizeof out, &tokens, &total, book.sheet(0), 0, 0,
                                 &packed, 0, XLS_ADAPTOR_NONE),
              kErrFailed);
    // Once registered, it is written with its own entry.
    ASSERT_EQ(xls_externsheet_addref(book.wb, book.sheet(0), book.sheet(0)), 0u);
    ASSERT_EQ(xls_externsheet_addref(book.wb, book.sheet(1), book.sheet(1)), 0u);
    ASSERT_EQ(expr_write_formula(book.wb, out, sizeof out, &tokens, &total, book.sheet(0), 0, 0,
                                 &packed, 0, XLS_ADAPTOR_NONE),
              0u);
    EXPECT_EQ(ToHex(out, tokens), "5A 01 00 00 00 00 C0");
    // A buffer too small is refused, not overrun.
    EXPECT_EQ(expr_write_formula(book.wb, out, 5, &tokens, &total, book.sheet(0), 0, 0, &packed, 0,
                                 XLS_ADAPTOR_NONE),
              kErrXlsFormulaTooLong);
    expr_free(&packed, 1);
}

TEST(PtgWrite, TypedFormulasComeBackAsTheSameTree) {
    TokenBook book;
    const char16_t* formulas[] = {
        u"IF(A1>0,\"pos\",IF(A1<0,\"neg\",\"zero\"))",
        u"SUM(Sheet1:Sheet3!B2:C9)/COUNT(B:B)",
        u"VLOOKUP($A2,Sheet2!$A$1:$D$100,3,FALSE)",
        u"-A1^2%",
        u"(A1:B2 B2:C3)",
        u"CHOOSE(2,\"a\",\"b\",\"c\")&\"\"",
        u"AVERAGE(1,,3)",
        u"NOW()-TODAY()",
        u"Total+Rate*R5C5",
        u"1=1<>FALSE",
    };
    for (const char16_t* f : formulas) {
        for (int context : {kXlsWriteCell, kXlsWriteShared}) {
            xls_parser_error_t err{};
            xls_packed_expr_t packed{};
            std::vector<uint16_t> units = U(f);
            ASSERT_EQ(xls_parser(units.data(), nullptr, book.sheet(0), 3, 7, &err, &packed), 0u);
            if (err.code != 0)
                continue; // not a formula of this parser (R5C5 may be a name)
            uint8_t out[512];
            uint32_t tokens = 0, total = 0;
            ASSERT_EQ(expr_write_formula(book.wb, out, sizeof out, &tokens, &total, book.sheet(0),
                                         7, 3, &packed, context, XLS_ADAPTOR_NONE),
                      0u)
                << N(f);
            Bytes bytes(out, out + total);
            Decoded d = Decode(book, bytes, tokens, {7, 3}, context == kXlsWriteShared);
            EXPECT_EQ(d.rc, 0u) << N(f);
            // An empty text reads back as no text, which is the same value.
            for (size_t at; (at = d.dump.find("\"<null>\"")) != std::string::npos;)
                d.dump.replace(at, 8, "\"\"");
            EXPECT_EQ(d.dump, Dump(&packed)) << N(f) << " context " << context;
            expr_free(&packed, 1);
        }
    }
}

TEST(ShortString, WriteLengthAndDup) {
    struct Case {
        std::u16string text;
        bool len8;
        const char* bytes;
    } cases[] = {
        {u"", true, "00 00"},
        {u"", false, "00 00 00"},
        {u"ab", true, "02 00 61 62"},
        {u"\u00FF", false, "01 00 00 FF"},
        {u"a\u0100", true, "02 01 61 00 00 01"},
    };
    for (const auto& c : cases) {
        uint8_t buf[16];
        std::vector<uint16_t> u = U(c.text);
        const uint32_t n = xls_STRING_write(buf, c.len8, u.data(), uint32_t(c.text.size()));
        EXPECT_EQ(ToHex(buf, n), c.bytes);
        uint32_t size = 0;
        ASSERT_EQ(xls_STRING_len(buf, n, c.len8, &size), 0u);
        EXPECT_EQ(size, n);
        uint16_t* text = nullptr;
        ASSERT_EQ(xls_STRING_dup(nullptr, buf, n, c.len8, &text), 0u);
        EXPECT_EQ(text ? S(text) : std::u16string(), c.text);
        std::free(text);
        // One byte short is refused by both readers.
        EXPECT_EQ(xls_STRING_len(buf, n - 1, c.len8, &size), kErrFailed);
        EXPECT_EQ(xls_STRING_dup(nullptr, buf, n - 1, c.len8, &text), kErrFailed);
    }
    // 300 characters with an 8-bit length are cut to 255.
    std::vector<uint16_t> longText(300, 'x');
    std::vector<uint8_t> buf(xls_STRING_size_max(true, 300));
    EXPECT_EQ(xls_STRING_write(buf.data(), true, longText.data(), 300), 257u);
    EXPECT_EQ(buf[0], 255);
    // Runs and phonetic data count in the length and are skipped by dup.
    const Bytes rich = Hex("02 00 0C 01 00 03 00 00 00 41 42 01 00 02 00 AA BB CC");
    uint32_t size = 0;
    ASSERT_EQ(xls_STRING_len(rich.data(), uint32_t(rich.size()), false, &size), 0u);
    EXPECT_EQ(size, rich.size());
    uint16_t* text = nullptr;
    ASSERT_EQ(xls_STRING_dup(nullptr, rich.data(), uint32_t(rich.size()), false, &text), 0u);
    EXPECT_EQ(S(text), u"AB");
    std::free(text);
}

} // namespace

} // namespace test_xls_ptg
