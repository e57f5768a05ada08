// BIFF8 formula tokens against Apache POI over the corpus: PoiFormulaDump.java (run by java with
// libapache-poi-java) lists each .xls file's sheets, SUPBOOK and EXTERNSHEET tables and names,
// and every formula cell's tokens with POI's text. Loaded into a binary workbook here, every
// formula that both sides support decodes to the same expression as this parser makes of POI's
// text (numbers by value); the others decode to kErrXlsUnsupported or fail to parse, never worse.
#include "formula-fixture.h"
#include "poi-dump.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/xls-ptg.h"

#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace test_ptg_corpus {

namespace {

using namespace formulatest;
using namespace poidump;

struct Tally {
    int formulas = 0, same = 0, unsupported = 0, unparsed = 0;
    std::vector<std::string> problems;
};

/// What the file's tokens and the text's parse say alike in two ways: a one-cell area and that
/// cell (the parser makes A1:A1 a cell), a negative number stored as such and the negation of
/// the number that the text shows.
std::string Normal(std::string dump) {
    static const std::regex oneCell(R"(([#@0-9!]*[cC]-?\d+[rR]-?\d+):\1(?![0-9]))");
    static const std::regex negated(R"(\(neg (\d+(\.\d+)?(e[-+]?\d+)?)\))");
    // A deleted reference (tRefErr, tAreaErr) reads back from its text as the #REF! value.
    static const std::regex deleted(R"(<op28>)");
    dump = std::regex_replace(dump, oneCell, "$1");
    dump = std::regex_replace(dump, deleted, "err23");
    return std::regex_replace(dump, negated, "-$1");
}

void CheckFormula(PoiBook& pb, const std::vector<std::string>& f, Tally* tally,
                  const std::string& file) {
    ++tally->formulas;
    const int si = std::stoi(f[1]);
    const int row = std::stoi(f[2]);
    const int col = std::stoi(f[3]);
    const Bytes tokens = FromHex(f[4]);
    Bytes all = tokens;
    const Bytes extra = FromHex(f[5]);
    all.insert(all.end(), extra.begin(), extra.end());
    xls_sheet_t* sheet = pb.book->sheet(si);
    xls_ptg_source src{
        all.data(), uint32_t(tokens.size()), uint32_t(extra.size()), {row, col}, false};
    dynamic_expr_t work{};
    xls_packed_expr_t decoded{};
    const ResultCode rc = expr_read_formula(pb.book->wb, sheet, &src, &work, &decoded, nullptr);
    expr_read_formula_done(&work);
    std::vector<uint16_t> text = U(Wide(f[6]));
    xls_parser_error_t err{};
    xls_packed_expr_t parsed{};
    const ResultCode prc = xls_parser(text.data(), nullptr, sheet, col, row, &err, &parsed);
    const std::string where = file + " sheet " + f[1] + " R" + std::to_string(row + 1) + "C" +
                              std::to_string(col + 1) + " =" + f[6] + " [" + f[4] + "]";
    if (rc != 0 && rc != kErrXlsUnsupported)
        tally->problems.push_back("decode failed with " + std::to_string(rc) + ": " + where);
    if (rc == kErrXlsUnsupported)
        ++tally->unsupported;
    if (prc != 0 || err.code != 0)
        ++tally->unparsed;
    if (rc == 0 && prc == 0 && err.code == 0) {
        // An external name on this workbook's own entry is the defined name of that number.
        for (uint16_t i = 0; i < decoded.count; ++i) {
            xls_expr_t& n = decoded.nodes[i];
            if (n.op == XLS_OP_EXTERN_NAME) {
                const uint16_t index = n.u.extern_name.name_index;
                n.op = XLS_OP_NAME;
                n.u.name.index = index;
            }
        }
        std::string a = Normal(Dump(&decoded));
        const std::string b = Normal(Dump(&parsed));
        // An empty text reads back as no text, which is the same value.
        for (size_t at; (at = a.find("\"<null>\"")) != std::string::npos;)
            a.replace(at, 8, "\"\"");
        if (a == b)
            ++tally->same;
        else
            tally->problems.push_back("tokens " + a + " text " + b + ": " + where);
    }
    expr_free(&decoded, 1);
    expr_free(&parsed, 1);
}

TEST(PtgCorpusPeer, DecodedTokensAgreeWithPoiText) {
    std::vector<std::string> files;
    const std::regex fuzzerUnit("^[0-9a-f]{40}$");
    for (const auto& e : std::filesystem::recursive_directory_iterator(testsupport::CorpusDir())) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && e.path().extension() == ".xls" &&
            !std::regex_match(name, fuzzerUnit))
            files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 50u);
    std::vector<std::string> argv = {
        "/usr/bin/timeout", "-k", "5", "900", OSTX_JAVA, "-cp", PoiClassPath(), "PoiFormulaDump"};
    argv.insert(argv.end(), files.begin(), files.end());
    const auto run = testsupport::Run(argv);
    ASSERT_EQ(run.status, 0) << "java with Apache POI (default-jdk-headless, libapache-poi-java) "
                                "is needed: "
                             << run.err.substr(0, 2000);

    Tally tally;
    PoiBook pb;
    std::string file;
    std::istringstream in(run.out);
    int workbooks = 0;
    for (std::string line; std::getline(in, line);) {
        const auto f = Fields(line);
        const std::string& kind = f[0];
        if (kind == "W") {
            pb = PoiBook{};
            pb.book = std::make_unique<Book>(std::initializer_list<std::u16string>{});
            file = std::filesystem::path(f[1]).filename().string();
            ++workbooks;
        } else if (kind == "F" && f.size() == 7) {
            CheckFormula(pb, f, &tally, file);
        } else {
            LayOut(pb, f);
        }
    }
    std::string report;
    for (size_t i = 0; i < tally.problems.size() && i < 40; ++i)
        report += tally.problems[i] + "\n";
    EXPECT_TRUE(tally.problems.empty()) << tally.problems.size() << " problems:\n" << report;
    EXPECT_GT(workbooks, 50);
    // Most of the corpus's formulas are within what both sides support.
    EXPECT_GT(tally.same, tally.formulas / 2)
        << tally.formulas << " formulas, " << tally.same << " the same, " << tally.unsupported
        << " unsupported, " << tally.unparsed << " POI texts not parsed";
    std::printf("%d workbooks, %d formulas: %d the same, %d unsupported tokens, %d POI texts not "
                "parsed\n",
                workbooks, tally.formulas, tally.same, tally.unsupported, tally.unparsed);
}

} // namespace

namespace {

std::string Hex(const uint8_t* p, uint32_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint32_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

TEST(PtgPeer, EncodedTokensRenderInPoiAsTheSameFormula) {
    const std::string java = "/usr/bin/timeout -k 5 300 " + std::string(OSTX_JAVA) + " -cp " +
                             PoiClassPath() + " PoiTokenRender";
    // The sheets of PoiTokenRender.java's workbook, and its EXTERNSHEET entries in its order.
    std::string header;
    ASSERT_TRUE(testsupport::CommandOutput(java + " < /dev/null", &header));
    const auto f = Fields(header.substr(0, header.find('\n')));
    ASSERT_EQ(f.size(), 5u) << "java with Apache POI is needed: " << header;
    Book book({u"Sheet1", u"Sheet2", u"Sheet3"}, {u"Rate"});
    std::map<int, std::pair<xls_sheet_t*, xls_sheet_t*>> entries = {
        {std::stoi(f[1]), {book.sheet(0), book.sheet(0)}},
        {std::stoi(f[2]), {book.sheet(1), book.sheet(1)}},
        {std::stoi(f[3]), {book.sheet(2), book.sheet(2)}},
        {std::stoi(f[4]), {book.sheet(0), book.sheet(2)}}};
    ASSERT_EQ(entries.rbegin()->first, 3);
    for (const auto& [index, pair] : entries)
        ASSERT_EQ(xls_externsheet_addref(book.wb, pair.first, pair.second), 0u) << index;
    const char16_t* formulas[] = {
        u"(1+2)*3",
        u"2^3^2",
        u"2^(3^2)",
        u"1-(2-3)",
        u"-A1^2%",
        u"IF(A1>0,\"pos\",IF(A1<0,\"neg\",\"zero\"))",
        u"SUM(B2:C9)/COUNT(B:B)",
        u"VLOOKUP($A2,Sheet2!$A$1:$D$100,3,FALSE)",
        u"Sheet1:Sheet3!B2+Sheet2!C3",
        u"CHOOSE(2,\"a\",\"b\",\"c\")&\"x\"\"y\"",
        u"AVERAGE(1,,3)",
        u"NOW()-TODAY()+PI()",
        u"ROUND(1.5E+20/7,2)",
        u"#DIV/0!",
        u"A1:B2 B2:C3",
        u"SUM(A1:B2,C3)",
        u"TRUE<>FALSE",
        u"INDEX(A1:C3,2,2)",
        u"\"\u00e9t\u00e9 \u4e2d\"",
        u"MAX($A$1,A$1,$A1)",
    };
    std::string input;
    std::vector<std::string> expected;
    for (const char16_t* f : formulas) {
        std::vector<uint16_t> text = U(f);
        xls_parser_error_t err{};
        xls_packed_expr_t packed{};
        ASSERT_EQ(xls_parser(text.data(), nullptr, book.sheet(0), 3, 7, &err, &packed), 0u);
        ASSERT_EQ(err.code, 0u) << N(f);
        uint8_t out[512];
        uint32_t tokens = 0, total = 0;
        ASSERT_EQ(expr_write_formula(book.wb, out, sizeof out, &tokens, &total, book.sheet(0), 7, 3,
                                     &packed, kXlsWriteCell, XLS_ADAPTOR_NONE),
                  0u)
            << N(f);
        input += Hex(out, tokens) + "\t" + Hex(out + tokens, total - tokens) + "\n";
        expected.push_back(Normal(Dump(&packed)));
        expr_free(&packed, 1);
    }
    testsupport::ScopedDir dir;
    testsupport::WriteAll(dir / "tokens.txt", input);
    std::string out;
    ASSERT_TRUE(testsupport::CommandOutput(java + " < " + dir / "tokens.txt", &out));
    std::istringstream lines(out);
    size_t i = 0;
    std::string line;
    std::getline(lines, line); // the entries again
    for (; std::getline(lines, line); ++i) {
        ASSERT_LT(i, expected.size());
        ASSERT_FALSE(line.empty() || line[0] == '!') << N(formulas[i]) << ": " << line;
        std::vector<uint16_t> text = U(Wide(line));
        xls_parser_error_t err{};
        xls_packed_expr_t packed{};
        ASSERT_EQ(xls_parser(text.data(), nullptr, book.sheet(0), 3, 7, &err, &packed), 0u);
        EXPECT_EQ(err.code, 0u) << line;
        EXPECT_EQ(Normal(Dump(&packed)), expected[i]) << N(formulas[i]) << " POI: " << line;
        expr_free(&packed, 1);
    }
    EXPECT_EQ(i, expected.size()) << "java with Apache POI is needed";
}

} // namespace

} // namespace test_ptg_corpus
