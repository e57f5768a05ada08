// ostx docx tables: the position tables of a package after the model opened it: paragraphs
// follow each other up to the final mark, the editable and tracked-change ranges end there too,
// and a refused package names its code.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_docx_tables_command {

namespace {

using ostxtest::Lines;
using ostxtest::Ostx;

// Splits the command's tab-separated rows into fields and checks that the numbers agree with one
// another rather than with fixed values. The first row gives the character counts whose sum is the
// expected length, and the rows after it give ranges that must end one past that sum. The same
// checks therefore serve two different documents. A second test covers packages that are refused.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '\t');)
        out.push_back(f);
    return out;
}

// Reads the number after the equals sign, so "name=12" gives 12. Without an equals sign npos + 1
// wraps to 0 and the whole field is parsed. Text that does not start with a number makes stoul
// throw.
unsigned Count(const std::string& field) {
    return unsigned(std::stoul(field.substr(field.find('=') + 1)));
}

TEST(OstxDocxTablesCorpus, TablesReachTheFinalMark) {
    for (const char* name : {"poi/document/SampleDoc.docx", "poi/document/TestDocument.docx"}) {
        SCOPED_TRACE(name);
        const auto run = Ostx({"docx", "tables", testsupport::CorpusPath(name)});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_FALSE(lines.empty());
        const std::vector<std::string> counts = Fields(lines[0]);
        // The label and five counts; the loop below starts at 1 to skip the label.
        ASSERT_EQ(counts.size(), 6u) << lines[0];
        ASSERT_EQ(counts[0], "counts");
        unsigned total = 0;
        for (size_t i = 1; i < counts.size(); ++i)
            total += Count(counts[i]);
        std::map<std::string, unsigned> lastEnd;
        // The first paragraph must start at 0 and each later one where the one before it ended:
        // after "para 0 5" the next row has to start at 5.
        unsigned expectedFirst = 0;
        for (const std::string& line : lines) {
            const std::vector<std::string> f = Fields(line);
            if (f[0] == "para") {
                ASSERT_GE(f.size(), 3u);
                EXPECT_EQ(unsigned(std::stoul(f[1])), expectedFirst) << line;
                expectedFirst = unsigned(std::stoul(f[2]));
            }
            // Later rows overwrite earlier ones, leaving the end of the last range of each table.
            if (f[0] == "para" || f[0] == "editable" || f[0] == "insertion" || f[0] == "deletion")
                lastEnd[f[0]] = unsigned(std::stoul(f[2]));
        }
        // If the counts add up to 100, each table must end at 101. A table without rows reads as 0
        // from the map and fails here.
        for (const char* table : {"para", "editable", "insertion", "deletion"})
            EXPECT_EQ(lastEnd[table], total + 1) << table;
        EXPECT_NE(run.out.find("author\t0\tUnknown\n"), std::string::npos);
    }
}

TEST(OstxDocxTablesCorpus, RefusalsNameTheirCode) {
    testsupport::ScopedDir dir;
    testsupport::WriteAll(dir / "text.docx", std::string("not a package"));
    const auto plain = Ostx({"docx", "tables", dir / "text.docx"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("(0x07370301)"), std::string::npos) << plain.err;
    const auto encrypted = Ostx(
        {"docx", "tables", testsupport::CorpusPath("crypto/inputs/ecma376standard_password.docx")});
    EXPECT_EQ(encrypted.status, 1);
    EXPECT_NE(encrypted.err.find("(0x07370302)"), std::string::npos) << encrypted.err;
    EXPECT_TRUE(Ostx({"docx", "tables"}).status != 0);
}

} // namespace

} // namespace test_docx_tables_command
