// Every formula of the corpus's .xlsx files (listed by openpyxl with each file's sheets and
// defined names) parsed in a binary workbook made in memory with those sheets and names: it
// fails with one of the parser's codes, or its rendering parses back to the same tree. Every
// formula's stored forms (the nodes in their order, the BIFF tokens written for the cell and as a
// shared formula, the nodes read back from those tokens) add up to one digest that must not move
// when the parser or the token code is reworked.
#include "formula-fixture.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "xlsx-listing.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace test_formula_corpus {

using namespace formulatest;
using xlsxlisting::Split;
using xlsxlisting::Wide;

namespace {

constexpr uint64_t kStoredFormsDigest = 0xcce69f065a6a783dull;

struct Tally {
    int parsed = 0;
    int refused = 0;
    int mismatched = 0;
    std::map<uint32_t, int> codes;
    /// FNV-1a over every formula's stored-form line.
    uint64_t digest = 0xCBF29CE484222325ull;
    /// OSTX_FORMULA_FORMS=path writes the lines there, to compare two builds line by line.
    FILE* forms = nullptr;
};

void Hex(std::string* out, const void* data, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        *out += kDigits[p[i] >> 4];
        *out += kDigits[p[i] & 15];
    }
}

void BasicForm(std::string* out, const xls_basic_value_t& b) {
    *out += "k" + std::to_string(b.kind) + ":";
    switch (b.kind) {
    case XLS_BASIC_INTEGER:
        *out += std::to_string(b.integer);
        break;
    case XLS_BASIC_DOUBLE:
        Hex(out, &b.number, sizeof b.number);
        break;
    case XLS_BASIC_STRING:
        if (b.string)
            Hex(out, b.string, ucs2_len(b.string) * 2);
        else
            *out += "null";
        break;
    case XLS_BASIC_ERROR:
        *out += std::to_string(b.error);
        break;
    case XLS_BASIC_BOOL:
        *out += std::to_string(b.boolean);
        break;
    case XLS_BASIC_ARRAY:
        *out += std::to_string(b.array.rows) + "x" + std::to_string(b.array.columns) + "[";
        for (int32_t i = 0; b.array.elements && i < b.array.rows * b.array.columns; ++i)
            BasicForm(out, b.array.elements[i]), *out += ",";
        *out += "]";
        break;
    default:
        break;
    }
}

/// Every node in array order with every field; pointers stand for what they point at.
std::string NodeForms(const xls_packed_expr_t* packed) {
    std::string out = "n" + std::to_string(packed->count) + "f" + std::to_string(packed->flags);
    for (uint32_t i = 0; i < packed->count; ++i) {
        const xls_expr_t& node = packed->nodes[i];
        out += " " + std::to_string(node.op) + "{";
        switch (node.op) {
        case XLS_OP_FUNC: {
            out += std::to_string(node.u.func.number) + "/" + std::to_string(node.u.func.count);
            const uint16_t* params = node.u.func.count > kXlsExprInlineParams
                                         ? node.u.func.params
                                         : node.u.func.inline_params;
            for (int32_t k = 0; k < node.u.func.count; ++k)
                out += "," + std::to_string(params[k]);
            break;
        }
        case XLS_OP_NAME:
            out += std::to_string(node.u.name.index) + (node.u.name.record ? "r" : "-");
            break;
        case XLS_OP_CONSTANT:
        case XLS_OP_ARRAY:
            out += "v" + std::to_string(node.u.value.kind) + ":";
            if (node.u.value.kind == XLS_VALUE_RANGE)
                out += CellTag(node.u.value.range->first) + ":" + CellTag(node.u.value.range->last);
            else if (node.u.value.kind == XLS_VALUE_PLAIN)
                BasicForm(&out, node.u.value.basic);
            break;
        case XLS_OP_CELLREF:
            out += CellTag(node.u.cellref);
            break;
        default:
            // Operators and the other kinds hold no pointers: their bytes as they stand.
            Hex(&out, &node.u, sizeof node.u);
            break;
        }
        out += "}";
    }
    return out;
}

/// The tokens written for the cell in a write context, and the nodes read back from them.
std::string TokenForms(xls_sheet_t* sheet, int32_t row, int32_t col,
                       const xls_packed_expr_t* packed, xls_write_context_t context) {
    xls_file* wb = xls_wb_from_sheet(sheet);
    std::vector<uint8_t> buffer(1 << 16);
    uint32_t tokens = 0, total = 0;
    ResultCode rc = expr_write_formula(wb, buffer.data(), uint32_t(buffer.size()), &tokens, &total,
                                       sheet, row, col, packed, context, XLS_ADAPTOR_NONE);
    std::string out = " w" + std::to_string(context) + "=" + std::to_string(rc) + ":";
    if (rc != kResultOk)
        return out;
    Hex(&out, buffer.data(), total);
    xls_ptg_source source{};
    source.tokens = buffer.data();
    source.token_length = tokens;
    source.extra_length = total - tokens;
    source.cell = cell_t{row, col};
    source.shared = context == kXlsWriteShared;
    dynamic_expr_t work{};
    xls_packed_expr_t back{};
    bool notComputable = false;
    rc = expr_read_formula(wb, sheet, &source, &work, &back, &notComputable);
    out += " r=" + std::to_string(rc) + (notComputable ? "x " : " ");
    if (rc == kResultOk)
        out += NodeForms(&back);
    expr_free(&back, 1);
    expr_read_formula_done(&work);
    return out;
}

void AddForms(Tally* tally, const std::string& line) {
    for (unsigned char c : line) {
        tally->digest ^= c;
        tally->digest *= 0x100000001B3ull;
    }
    tally->digest ^= '\n';
    tally->digest *= 0x100000001B3ull;
    if (tally->forms)
        std::fprintf(tally->forms, "%s\n", line.c_str());
}

void CheckFormula(xls_sheet_t* sheet, int32_t row, int32_t col, const std::u16string& text,
                  Tally* tally, const std::string& where) {
    xls_parser_error_t error{};
    xls_packed_expr_t first{};
    ASSERT_EQ(kResultOk, xls_parser(U(text).data(), nullptr, sheet, col, row, &error, &first))
        << where;
    if (error.code != 0) {
        EXPECT_TRUE((error.code >= 1 && error.code <= 8) || (error.code >= 10 && error.code <= 13))
            << where << " code " << error.code;
        EXPECT_LE(error.start, error.end) << where;
        EXPECT_LE(size_t(error.end), text.size() + 1) << where;
        AddForms(tally, "e" + std::to_string(error.code) + " " + std::to_string(error.start) + " " +
                            std::to_string(error.end));
        ++tally->refused;
        ++tally->codes[error.code];
        // OSTX_SHOW_REFUSED=1 lists what was refused and where.
        if (std::getenv("OSTX_SHOW_REFUSED"))
            std::printf("refused %u [%d,%d) %s\n", error.code, error.start, error.end,
                        N(text).c_str());
        return;
    }
    ++tally->parsed;
    AddForms(tally, NodeForms(&first) + TokenForms(sheet, row, col, &first, kXlsWriteCell) +
                        TokenForms(sheet, row, col, &first, kXlsWriteShared));
    uint16_t* rendered = nullptr;
    ResultCode rc = xls_expr_to_input_str(sheet, row, col, &first, &rendered, nullptr);
    std::string before = Dump(&first);
    expr_free(&first, 1);
    ASSERT_EQ(kResultOk, rc) << where;
    std::u16string again = S(rendered);
    std::free(rendered);
    ASSERT_FALSE(again.empty());
    ASSERT_EQ(u'=', again[0]);
    xls_packed_expr_t second{};
    ASSERT_EQ(kResultOk,
              xls_parser(U(again.substr(1)).data(), nullptr, sheet, col, row, &error, &second));
    std::string after = error.code ? "error " + std::to_string(error.code) : Dump(&second);
    expr_free(&second, 1);
    if (after != before) {
        if (++tally->mismatched <= 20)
            ADD_FAILURE() << where << ": " << N(text) << " rendered " << N(again) << "\n  "
                          << before << "\n  " << after;
    }
}

TEST(FormulaCorpusPeer, XlsxFormulasRoundTrip) {
    std::string listing;
    ASSERT_TRUE(xlsxlisting::ListXlsx({testsupport::CorpusDir()}, false, &listing));
    ASSERT_NE(listing.find("\nF\t"), std::string::npos)
        << "python3-openpyxl is needed to list the corpus's formulas";

    Tally tally;
    if (const char* path = std::getenv("OSTX_FORMULA_FORMS"))
        tally.forms = std::fopen(path, "w");
    std::unique_ptr<Book> book;
    std::set<std::u16string> names;
    std::string file;
    int workbooks = 0;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = Split(line);
        if (f.empty())
            continue;
        if (f[0] == "B" && f.size() >= 2) {
            book = std::make_unique<Book>(std::initializer_list<std::u16string>{});
            names.clear();
            file = f[1];
            ++workbooks;
        } else if (f[0] == "S" && f.size() >= 2 && book) {
            book->AddSheet(Wide(f[1]));
        } else if (f[0] == "N" && f.size() >= 2 && book) {
            std::u16string name = Wide(f[1]);
            std::u16string folded;
            for (char16_t c : name)
                folded += char16_t(ucs2_toupper(c));
            if (names.insert(folded).second)
                book->AddName(name);
        } else if (f[0] == "F" && f.size() >= 5 && book) {
            int sheetIndex = std::atoi(f[1].c_str());
            std::string where = file + " sheet " + f[1] + " R" + f[2] + "C" + f[3];
            CheckFormula(book->sheet(sheetIndex), std::atoi(f[2].c_str()), std::atoi(f[3].c_str()),
                         Wide(f[4]), &tally, where);
        }
    }
    if (tally.forms)
        std::fclose(tally.forms);
    EXPECT_EQ(0, tally.mismatched);
    // Made by the parser and token code as they stood before their speed work, then again once
    // every worksheet function computed (only the marks of formulas that cannot be computed
    // changed), and once #REF! operands were kept as deleted references (tRefErr and tAreaErr
    // in place of tErr); a change here is a change of stored forms (OSTX_FORMULA_FORMS lists them
    // to find which).
    EXPECT_EQ(kStoredFormsDigest, tally.digest) << std::hex << tally.digest;
    EXPECT_GT(workbooks, 100);
    EXPECT_GT(tally.parsed, 10000);
    std::string codes;
    for (auto [code, count] : tally.codes)
        codes += " " + std::to_string(code) + ":" + std::to_string(count);
    std::printf("%d workbooks, %d formulas parsed and round-tripped, %d refused (codes%s)\n",
                workbooks, tally.parsed, tally.refused, codes.c_str());
}

} // namespace

} // namespace test_formula_corpus
