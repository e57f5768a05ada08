// ostx docx styles and ostx docx numbering: the style list, resolved styles and resolved list
// levels of corpus packages, the password, and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_docx_styles_commands {

namespace {

using ostxtest::Lines;
using ostxtest::Ostx;

// Checks tab-separated listings by two means: a complete line must be present, or lines with a
// given prefix are counted. The style test runs the command without and with --resolve and
// compares the two outputs, and the numbering test checks list levels of the same document. The
// last test sends both verbs through the password and refusal paths. Whole-line matches fix each
// column of the rows they name, while other rows stay free to change.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind with position 0 can match only at the start of the line, so it is a starts-with test.
// Callers end the prefix with a tab so that a longer first word is not counted: "num\t" counts
// "num\t1\t12" but not a line starting with "number".
size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

TEST(OstxDocxStylesCorpus, StyleListAndResolvedStyles) {
    const std::string file = testsupport::CorpusPath("poi/document/NumberingWOverrides.docx");
    const auto plain = Ostx({"docx", "styles", file});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto lines = Lines(plain.out);
    // The document's Normal, present at index 0, and the engine's entries it lacks.
    EXPECT_TRUE(Has(lines, "style\tNormal\tNormal\tparagraph\t0\tpresent\t0\t0")) << plain.out;
    // A style the document lacks ends in a dash, where Normal above ends in its index 0.
    EXPECT_TRUE(Has(lines, "style\tHeading 1\tHeading1\tlinked\t0\tabsent\t1\t-")) << plain.out;
    // Built-in styles by their binary-format identifiers: the names agree with the ids, and
    // those beyond the engine's table of names keep their English ones.
    EXPECT_TRUE(Has(lines, "style\tNo Spacing\tNoSpacing\tparagraph\t1\tabsent\t157\t-"))
        << plain.out;
    EXPECT_TRUE(Has(lines, "style\tBook Title\tBookTitle\tcharacter\t33\tabsent\t264\t-"))
        << plain.out;
    EXPECT_TRUE(Has(lines, "style\tList Paragraph\tListParagraph\tparagraph\t34\tabsent\t179\t-"))
        << plain.out;
    // The plain run has no resolved rows, so the ones counted further down come from --resolve.
    EXPECT_EQ(CountPrefix(lines, "resolved\t"), 0u);

    const auto resolved = Ostx({"docx", "styles", file, "--resolve"});
    ASSERT_EQ(resolved.status, 0) << resolved.err;
    const auto all = Lines(resolved.out);
    // With --resolve the plain listing must come first and unchanged, the resolved rows following
    // it.
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + long(lines.size())), lines);
    EXPECT_GE(CountPrefix(all, "resolved\t"), 4u);
    // The tab after the name keeps out longer names that merely begin with Normal.
    const auto normal = std::find_if(all.begin(), all.end(), [](const std::string& l) {
        return l.rfind("resolved\t0\tNormal\t", 0) == 0;
    });
    // This has to stop the test, since the next check dereferences the iterator.
    ASSERT_NE(normal, all.end());
    // The tabs on both sides make this match the whole field: size=240 would not pass.
    EXPECT_NE(normal->find("\tsize=24\t"), std::string::npos) << *normal;
}

TEST(OstxDocxStylesCorpus, ListsWithTheirLevels) {
    const auto run = Ostx(
        {"docx", "numbering", testsupport::CorpusPath("poi/document/NumberingWOverrides.docx")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    EXPECT_TRUE(Has(lines, "num\t1\t12")) << run.out;
    // Each list prints nine levels, so two num rows require 18 level rows. The num row found above
    // rules out a pass by zero on both sides.
    EXPECT_EQ(CountPrefix(lines, "level\t"), 9 * CountPrefix(lines, "num\t"));
    // Level 1 joins two numbers in its text and level 2 joins three. The negative first-line
    // indent cancels the left one, 576 - 576 = 0, so the first line starts at the margin and the
    // following lines hang.
    EXPECT_TRUE(Has(lines, "level\t1\t1\tstart=1\tformat=0\tjc=0\tfollow=0\trestart=1\t"
                           "text=%1.%2\tleft=576\tfirstline=-576"))
        << run.out;
    EXPECT_TRUE(Has(lines, "level\t1\t2\tstart=1\tformat=0\tjc=0\tfollow=0\trestart=2\t"
                           "text=%1.%2.%3someText\tleft=720\tfirstline=-720"))
        << run.out;
}

TEST(OstxDocxStylesCorpus, PasswordsAndRefusals) {
    testsupport::ScopedDir dir;
    const std::string encrypted =
        testsupport::CorpusPath("crypto/inputs/ecma376standard_password.docx");
    const std::string plain =
        testsupport::CorpusPath("crypto/outputs/ecma376standard_password_plain.docx");
    for (const char* verb : {"styles", "numbering"}) {
        const auto opened = Ostx({"docx", verb, encrypted, "--password", "Password1234_"});
        ASSERT_EQ(opened.status, 0) << opened.err;
        EXPECT_EQ(opened.out, Ostx({"docx", verb, plain}).out);
    }
    testsupport::WriteAll(dir / "text.docx", std::string("not a package"));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string words;
    } cases[] = {
        {{"docx", "styles", encrypted}, 1, "(0x07370302)"},
        {{"docx", "numbering", encrypted, "--password", "wrong"}, 1, "(0x07370302)"},
        {{"docx", "styles", dir / "text.docx"}, 1, "(0x07370301)"},
        {{"docx", "numbering", dir / "missing.docx"}, 1, "missing.docx"},
        {{"docx", "styles"}, 2, "give one file"},
        {{"docx", "numbering", plain, "--resolve"}, 2, "--resolve"},
    };
    for (const auto& c : cases) {
        const auto run = Ostx(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back();
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

} // namespace

} // namespace test_docx_styles_commands
