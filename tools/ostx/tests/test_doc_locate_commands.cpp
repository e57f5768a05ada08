// ostx doc hit and ostx doc region: their options and failures, and the two agreeing on a
// document with a table.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"

namespace test_doc_locate_commands {

namespace {

using ostxtest::Ostx;

TEST(OstxDocLocate, OptionsAndFailures) {
    const std::string doc = testsupport::CorpusPath("poi/document/hyperlink.doc");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err; // a part of the message
    } cases[] = {
        {{"hit"}, 2, "give a file and the point's X and Y"},
        {{"hit", doc, "1"}, 2, "give a file and the point's X and Y"},
        {{"hit", doc, "1", "2y"}, 2, "X and Y are whole numbers"},
        {{"hit", doc, "1", "2", "--view", "7"}, 2, "--view is 0 (main)"},
        {{"hit", doc, "1", "2", "--width", "0"}, 2, "--width is a number of pixels"},
        {{"hit", "/nonexistent/x.doc", "1", "2"}, 1, "/nonexistent/x.doc"},
        {{"region", doc, "5"}, 2, "give a file and the range's START and END"},
        {{"region", doc, "-1", "5"}, 2, "START and END are character positions"},
        {{"region", doc, "0", "5", "--dpi", "0"}, 2, "--dpi is a number"},
        // Footnotes are not in this document: an empty view.
        {{"region", doc, "0", "5", "--view", "1"}, 1, "0x0737090F"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"doc"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = Ostx(args);
        const std::string what = c.args.back();
        EXPECT_EQ(run.status, c.status) << what << run.err;
        EXPECT_EQ(run.out, "") << what;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << what << ": " << run.err;
    }
}

TEST(OstxDocLocateCorpus, HitInsideARangesRectangleGivesItsStart) {
    // A document whose text runs into a table: the rectangle of each one-character range, hit
    // just inside its left edge, gives that character back.
    const std::string doc = testsupport::CorpusPath("poi/document/Bug44292.doc");
    int checked = 0;
    for (uint32_t cp : {0u, 5u, 21u, 40u, 66u, 70u}) {
        SCOPED_TRACE(cp);
        const auto region =
            Ostx({"doc", "region", doc, std::to_string(cp), std::to_string(cp + 1)});
        ASSERT_EQ(region.status, 0) << region.err;
        std::istringstream rects(region.out);
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(rects >> x >> y >> width >> height) << region.out;
        EXPECT_GT(width, 0);
        EXPECT_GT(height, 0);
        const auto hit =
            Ostx({"doc", "hit", doc, std::to_string(x + 1), std::to_string(y + height / 2)});
        ASSERT_EQ(hit.status, 0) << hit.err;
        EXPECT_EQ(hit.out.substr(0, hit.out.find('\t')), std::to_string(cp)) << hit.out;
        ++checked;
    }
    EXPECT_EQ(checked, 6);
    // Below everything: the last line's character under x, never a failure.
    const auto below = Ostx({"doc", "hit", doc, "3", "1000000"});
    EXPECT_EQ(below.status, 0) << below.err;
}

} // namespace

} // namespace test_doc_locate_commands
