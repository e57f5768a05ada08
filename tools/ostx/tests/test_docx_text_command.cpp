// ostx docx text: the stories' characters as UTF-8, one story or all in domain order, and a
// refused package or an unknown story named.
#include <gtest/gtest.h>

#include <string>

#include "ostx-run.h"
#include "testsupport/corpus.h"

namespace test_docx_text_command {

namespace {

using ostxtest::Ostx;

TEST(OstxDocxTextCorpus, StoriesAsTheModelHoldsThem) {
    const std::string path = testsupport::CorpusPath("poi/document/TestTableCellAlign.docx");
    const auto main = Ostx({"docx", "text", path, "--story", "main"});
    ASSERT_EQ(main.status, 0) << main.err;
    // Cell ends and row marks are kept as the engine's characters.
    EXPECT_EQ(main.out.substr(0, 12), std::string("Top\rBottom\r\a"));
    const auto all = Ostx({"docx", "text", path});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out.substr(0, main.out.size()), main.out); // the main story comes first
    const auto bad = Ostx({"docx", "text", path, "--story", "headers"});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("--story"), std::string::npos) << bad.err;
    const auto refused = Ostx(
        {"docx", "text", testsupport::CorpusPath("crypto/inputs/ecma376standard_password.docx")});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("0x07370302"), std::string::npos) << refused.err;
}

} // namespace

} // namespace test_docx_text_command
