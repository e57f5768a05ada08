// Every formula of the corpus's .xlsx files (listed by openpyxl with each file's sheets and
// defined names) parsed in a binary workbook made in memory with those sheets and names: it
// fails with one of the parser's codes, or its rendering parses back to the same tree.
#include "formula-fixture.h"
#include "sheet/core/formula-parser.h"
#include "sheet/core/formula-render.h"
#include "sheet/core/utf8.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "xlsx-listing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>

using namespace formulatest;
using xlsxlisting::Split;
using xlsxlisting::Wide;

namespace {

struct Tally {
    int parsed = 0;
    int refused = 0;
    int mismatched = 0;
    std::map<uint32_t, int> codes;
};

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
        ++tally->refused;
        ++tally->codes[error.code];
        // OSTX_SHOW_REFUSED=1 lists what was refused and where.
        if (std::getenv("OSTX_SHOW_REFUSED"))
            std::printf("refused %u [%d,%d) %s\n", error.code, error.start, error.end,
                        N(text).c_str());
        return;
    }
    ++tally->parsed;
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
    EXPECT_EQ(0, tally.mismatched);
    EXPECT_GT(workbooks, 100);
    EXPECT_GT(tally.parsed, 10000);
    std::string codes;
    for (auto [code, count] : tally.codes)
        codes += " " + std::to_string(code) + ":" + std::to_string(count);
    std::printf("%d workbooks, %d formulas parsed and round-tripped, %d refused (codes%s)\n",
                workbooks, tally.parsed, tally.refused, codes.c_str());
}

} // namespace
