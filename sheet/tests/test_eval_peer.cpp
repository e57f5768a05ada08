// Operator formulas computed here and by LibreOffice: python3-openpyxl writes a workbook with
// the same cells and formulas, soffice computes it into CSV, and every formula's value must
// agree. Texts against booleans stay out: LibreOffice holds booleans as numbers.
#include "eval-fixture.h"

#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace test_eval_peer {

using namespace evaltest;
using valuetest::Int;
using valuetest::Num;
using valuetest::Str;

namespace {

/// One formula and the row of column E it sits in (its implicit intersection row).
struct PeerCase {
    const char* formula;
};

// Rows 1-5 of column A hold 1..5, B1 the text "3", B2 "abc", B3 nothing, C1 0.5, D1 =1/0.
const PeerCase kCases[] = {
    {"=A1+B3"}, // an empty cell in arithmetic is 0
    {"=B3-B3"},
    {"=A1+B1"}, // a numeric text in a cell counts
    {"=B1*2"},
    {"=B2+1"},  // a text that is no number
    {"=2^3^2"}, // chained powers go left to right
    {"=A2^A3^A1"},
    {"=-2^2"},
    {"=A3-A1*A2/A4"},
    {"=A1<A2"},
    {"=\"abc\"<\"abd\""},
    {"=\"B\"=\"b\""},
    {"=\"apple\"<\"Banana\""},
    {"=1<\"a\""}, // numbers sort before texts
    {"=B1=3"},    // a text and a number are never equal
    {"=B1>100"},
    {"=\"10\"<9"},
    {"=\"a\"&A1&C1"},
    {"=A1&B3"},
    {"=50%"},
    {"=A2%"},
    {"=B1%"},
    {"=-B1"},
    {"=-A2"},
    {"=-B2"},
    {"=1/0"},
    {"=D1+1"}, // an error operand is the result
    {"=D1=1"},
    {"=D1&\"x\""},
    {"=SUM(A1:A5)"},
    {"=SUM(A1:C5)"}, // texts in cells are skipped
    {"=SUM(A1:A5,B1)"},
    {"=SUM(A1:A3 A2:A5)"}, // intersection
    {"=SUM(0.1,0.2,0.3)=0.6"},
    {"=SUM(A1:A5)/SUM(A1:A2)"},
    {"=DATE(A1:A5,1,1)"}, // implicit intersection with the formula's row (row 36)
    {"=TIME(A1:A5,30,0)"},
    {"=SUM(D1:D2)"},
};

std::string OurText(const std::string& described) {
    if (described.rfind("int ", 0) == 0)
        return described.substr(4);
    if (described.size() >= 2 && described.front() == '"')
        return described.substr(1, described.size() - 2);
    if (described.rfind("error ", 0) == 0) {
        switch (std::stoi(described.substr(6))) {
        case BIFF_ERR_NULL:
            return "#NULL!";
        case BIFF_ERR_DIV0:
            return "#DIV/0!";
        case BIFF_ERR_VALUE:
            return "#VALUE!";
        case BIFF_ERR_REF:
            return "#REF!";
        case BIFF_ERR_NAME:
            return "#NAME?";
        case BIFF_ERR_NUM:
            return "#NUM!";
        case BIFF_ERR_NA:
            return "#N/A";
        default:
            return described;
        }
    }
    return described;
}

/// Ours against LibreOffice's shown text (which gives a percent result a percent format).
bool SameNumber(const std::string& a, const std::string& b) {
    char* endA = nullptr;
    char* endB = nullptr;
    const double x = std::strtod(a.c_str(), &endA);
    double y = std::strtod(b.c_str(), &endB);
    if (*endB == '%' && endB[1] == 0) {
        y /= 100;
        ++endB;
    }
    if (a.empty() || b.empty() || *endA || *endB)
        return false;
    return std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(y));
}

const char kWriter[] = R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sheet1"
for r in range(1, 6):
    ws.cell(row=r, column=1, value=r)
ws["B1"] = "3"
ws["B2"] = "abc"
ws["C1"] = 0.5
ws["D1"] = "=1/0"
lines = open(sys.argv[1]).read().split("\n")
for i, f in enumerate(x for x in lines if x):
    ws.cell(row=i + 1, column=5, value=f)
wb.save(sys.argv[2])
)";

} // namespace

TEST(EvalPeer, OperatorFormulasAgreeWithLibreOffice) {
    EvalBook book;
    for (int r = 1; r <= 5; ++r)
        book.Set("A" + std::to_string(r), Int(r));
    book.Set("B1", Str(u"3"));
    book.Set("B2", Str(u"abc"));
    book.Set("C1", Num(0.5));
    book.Formula("D1", u"1/0");
    int row = 1;
    std::string list;
    for (const PeerCase& c : kCases) {
        const std::string text = c.formula + 1;
        book.Formula("E" + std::to_string(row++), std::u16string(text.begin(), text.end()));
        list += std::string(c.formula) + "\n";
    }
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));

    testsupport::ScopedDir dir;
    testsupport::WriteAll(dir / "cases.txt", std::vector<uint8_t>(list.begin(), list.end()));
    testsupport::WriteAll(dir / "write.py",
                          std::vector<uint8_t>(std::begin(kWriter), std::end(kWriter) - 1));
    auto run = testsupport::Run(
        {"/usr/bin/python3", dir / "write.py", dir / "cases.txt", dir / "cases.xlsx"});
    ASSERT_EQ(0, run.status) << "python3-openpyxl is needed: " << run.err;
    run = testsupport::SofficeConvert(dir.str(), "csv", dir.str(), {dir / "cases.xlsx"});
    ASSERT_EQ(0, run.status) << "soffice is needed: " << run.err;
    const auto csv = testsupport::ReadAll<std::string>(dir / "cases.csv");
    std::istringstream in(csv);
    std::vector<std::string> theirs;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Column E: the fifth field (no field here holds a comma).
        std::vector<std::string> fields;
        std::string field;
        bool quoted = false;
        for (char ch : line) {
            if (ch == '"')
                quoted = !quoted;
            else if (ch == ',' && !quoted) {
                fields.push_back(field);
                field.clear();
            } else
                field += ch;
        }
        fields.push_back(field);
        theirs.push_back(fields.size() > 4 ? fields[4] : "");
    }
    ASSERT_GE(theirs.size(), std::size(kCases)) << csv;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const std::string ours = OurText(book.Get("E" + std::to_string(i + 1)));
        const std::string& lo = theirs[i];
        EXPECT_TRUE(ours == lo || SameNumber(ours, lo))
            << kCases[i].formula << ": ours " << ours << ", LibreOffice " << lo;
    }
}

} // namespace test_eval_peer
