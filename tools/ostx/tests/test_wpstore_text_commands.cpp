// ostx wpstore text, pieces and plex: what they print for a small document, the --story option,
// and the usage errors of their arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"

namespace test_wpstore_text_commands {

namespace {

using ostxtest::Lines;
using ostxtest::Ostx;
using testsupport::CorpusPath;

// Rows with status 2 are refused as usage errors, while rows with status 1 reach a view that
// refuses the value itself: "sidebar" is no story name and "x1" is no number.
TEST(OstxWpStoreTextCorpus, TextStoriesPiecesAndPlexes) {
    const std::string simple = CorpusPath("poi/document/simple.doc");
    const std::string notes = CorpusPath("poi/document/footnote.doc");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* expect; // the whole output, a line of it, or the end of the message
        bool whole;
    } cases[] = {
        {{"text", simple}, 0, "This is a simple file created with Word 97-SR2.\r", true},
        {{"text", simple, "--story", "main"},
         0,
         "This is a simple file created with Word 97-SR2.\r",
         true},
        {{"text", simple, "--story", "footnotes"}, 0, "", true},
        {{"pieces", simple}, 0, "piece\t0\t48\t1024\t8\t0\n", true},
        {{"plex", simple, "55"}, 0, "cp\t3\t50", false},
        {{"plex", simple, "55"}, 0, "record\t1\t0400", false},
        {{"plex", notes, "3"}, 0, "count\t2", false},
        {{"text", simple, "--story", "sidebar"}, 1, "(0x07370004)", false},
        {{"pieces", simple, "--story", "main"}, 2, "", false},
        {{"plex", simple}, 2, "", false},
        {{"plex", simple, "x1"}, 1, "(0x07370004)", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"wpstore"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The trace names the view and its option or plex number, such as "plex 55". The size
        // check is needed because {"wpstore", "text", file} has no args[3].
        SCOPED_TRACE(args[1] + " " + (args.size() > 3 ? args[3] : ""));
        const auto run = Ostx(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status != 0) {
            // An empty expect is found at position 0 of whatever was printed, so the status 2 rows
            // check the status and nothing about the message.
            EXPECT_NE(run.err.find(c.expect), std::string::npos) << run.err;
        } else if (c.whole) {
            // Exact comparison gives the "footnotes" row its meaning: an empty story must print
            // nothing at all, not even a newline.
            EXPECT_EQ(run.out, c.expect);
        } else {
            // Whole lines are compared, so "count\t2" is not satisfied by "count\t20".
            const auto lines = Lines(run.out);
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.expect), lines.end()) << run.out;
        }
    }
}

} // namespace

} // namespace test_wpstore_text_commands
