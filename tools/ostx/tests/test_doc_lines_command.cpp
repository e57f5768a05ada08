// ostx doc lines: its options and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"

namespace test_doc_lines_command {

namespace {

using ostxtest::Ostx;

// A number option must be a number as a whole and in range: "12px" is refused for its ending and 0
// for its value. In "--dpi -3" the -3 is taken as the option's value, so the message is about
// --dpi and not about an unknown option. Mistakes on the command line give status 2, a file that
// cannot be opened 1.
TEST(OstxDocLines, OptionsAndFailures) {
    const std::string doc = testsupport::CorpusPath("poi/document/hyperlink.doc");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err; // a part of the message
    } cases[] = {
        {{}, 2, "give one file"},
        {{doc, doc}, 2, "give one file"},
        {{doc, "--width", "0"}, 2, "--width is a number of pixels"},
        {{doc, "--width", "12px"}, 2, "--width is a number of pixels"},
        {{doc, "--dpi", "-3"}, 2, "--dpi is a number"},
        {{doc, "--view", "5"}, 2, "--view is 0 (main)"},
        {{doc, "--story", "main"}, 2, "--story"},
        {{"/nonexistent/x.doc"}, 1, "/nonexistent/x.doc"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"doc", "lines"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = Ostx(args);
        // The first case has no arguments, and back() on an empty vector is undefined.
        const std::string what = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(run.status, c.status) << what << run.err;
        EXPECT_EQ(run.out, "") << what;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << what << ": " << run.err;
    }
}

} // namespace

} // namespace test_doc_lines_command
