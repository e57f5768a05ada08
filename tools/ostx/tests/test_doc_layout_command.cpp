// ostx doc layout: per view its line count and height, then the times and the peak memory; its
// options and failures.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"

namespace test_doc_layout_command {

namespace {

using ostxtest::Ostx;

// The output has to match the pattern from first to last character, so an extra, missing or
// reordered line fails. The main text must have at least one line and a height above zero; the
// other views may be empty and still get their line. Times and memory vary between runs, so only
// their form is checked.
TEST(OstxDocLayoutCorpus, ReportsEveryViewThenTimesAndMemory) {
    const std::string doc = testsupport::CorpusPath("poi/document/hyperlink.doc");
    const auto run = Ostx({"doc", "layout", doc, "--chunk", "100"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::regex shape("main\tlines [1-9][0-9]*\theight [1-9][0-9]*\n"
                           "footnotes\tlines [0-9]+\theight [0-9]+\n"
                           "comments\tlines [0-9]+\theight [0-9]+\n"
                           "endnotes\tlines [0-9]+\theight [0-9]+\n"
                           "textboxes\tlines [0-9]+\theight [0-9]+\n"
                           "open ms\t[0-9]+\\.[0-9]\n"
                           "layout ms\t[0-9]+\\.[0-9]\n"
                           "peak KiB\t[1-9][0-9]*\n");
    EXPECT_TRUE(std::regex_match(run.out, shape)) << run.out;
    // A narrower layout needs at least as many main-text lines.
    const auto narrow = Ostx({"doc", "layout", doc, "--width", "200"});
    ASSERT_EQ(narrow.status, 0) << narrow.err;
    // Takes the first "lines " in the output, which is the main view's because that view is
    // printed first. The 6 skips the word and its space, and stoul stops at the tab after the
    // number.
    const auto lines = [](const std::string& out) {
        return std::stoul(out.substr(out.find("lines ") + 6));
    };
    EXPECT_GE(lines(narrow.out), lines(run.out));
}

// Each refusal must leave standard output empty and put its reason in the error text. The option
// cases use a real document, so the option is the only thing wrong; --view is refused because this
// command reports all its views at once.
TEST(OstxDocLayout, OptionsAndFailures) {
    const std::string doc = testsupport::CorpusPath("poi/document/hyperlink.doc");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err; // a part of the message
    } cases[] = {
        {{}, 2, "give one file"},
        {{doc, "--width", "0"}, 2, "--width is a number of pixels"},
        {{doc, "--dpi", "x"}, 2, "--dpi is a number"},
        {{doc, "--chunk", "0"}, 2, "--chunk is a number of characters"},
        {{doc, "--view", "1"}, 2, "--view"},
        {{"/nonexistent/x.doc"}, 1, "/nonexistent/x.doc"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"doc", "layout"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = Ostx(args);
        // Labels the failure with the last argument; back() must not be called on the empty list
        // of the first case.
        const std::string what = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(run.status, c.status) << what << run.err;
        EXPECT_EQ(run.out, "") << what;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << what << ": " << run.err;
    }
}

} // namespace

} // namespace test_doc_layout_command
