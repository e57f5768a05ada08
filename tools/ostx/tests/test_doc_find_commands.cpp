// ostx doc edit's find, replace and word-count lines, and ostx doc count, on the search fixture
// (wordproc/tests/fixtures/search.doc: "Hello, world." / "spelling and e.g. don't -dash" with
// hidden letters / "see " a link "text here" / "note" a footnote mark " end"; the footnote
// " footword").
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ostx-run.h"
#include "testsupport/scoped-dir.h"

namespace test_doc_find_commands {

namespace {

using ostxtest::Ostx;

const std::string kDoc = std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/search.doc";
// The main text as printed after a script that leaves it unchanged. Hidden letters, the link's
// code and the footnote are absent, so an index into this string is not a document position: the o
// of "don't" is at 33 here but is found at 35.
const char kText[] = "Hello, world.\nspelling and e.g. don't -dash\nsee linktext here\nnote end\n";

// Each line's result is printed as the script runs, and the document text follows once at the end.
// Without --all-stories the search stays in the main text: its four o's are hit, the fifth find
// prints 2 and the sixth 4, both without a range.
TEST(DocFindCommands, ScriptLinesPrintWhatTheyFound) {
    const struct {
        const char* name;
        const char* script;
        std::string out;
    } cases[] = {
        {"find to the end, then the wrap", "select 0 0\nfind o\nfind\nfind\nfind\nfind\nfind\n",
         "find\t0\t4\t5\nfind\t0\t8\t9\nfind\t0\t35\t36\nfind\t0\t99\t100\nfind\t2\nfind\t4\n" +
             std::string(kText)},
        {"whole words and the footnote",
         // A new find text starts a new search.
         "select 0 0\nfind --whole --all-stories foot\nfind --all-stories footword\n",
         "find\t2\nfind\t0\t2\t10\n" + std::string(kText)},
        {"replace-all in steps, undone in one",
         "select 20 20\nreplace-all e => E\nword-count\nundo\n",
         "replace-all\t2\t8\nreplace-all\t4\t10\nword-count\t12\t60\t68\t4\n" + std::string(kText)},
        {"replace the hit, then the next",
         "select 0 0\nreplace world => there\nreplace\nend-find\n",
         "replace\t0\t7\t12\nreplace\t2\n"
         "Hello, there.\nspelling and e.g. don't -dash\nsee linktext here\nnote end\n"},
        {"multi-find", "multi-find 0 13 l\n", "multi-find\t0\t13\t2\t3\t10\n" + std::string(kText)},
    };
    // The replace-all case starts at 20, so 8 e's are replaced from there to the end; the second
    // step wraps round for the 2 before it and prints the running total, 10. One undo must restore
    // both steps. In multi-find the range 0 to 13 gives the l's at 2, 3 and 10 and leaves out
    // those of "spelling".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedDir dir;
        const std::string script = dir / "script.txt";
        std::ofstream(script) << c.script;
        const auto r = Ostx({"doc", "edit", kDoc, "--script", script});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// The two character counts differ by the spaces, 68 - 60 = 8 in the main text and 10 - 9 = 1 in
// the footnote. A story the document has no text for counts as zeros with status 0, whereas a
// story name the command does not take is a usage error, status 2.
TEST(DocFindCommands, CountPrintsTheFourCounters) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{kDoc}, 0, "words\t12\ncharacters\t60\ncharacters-with-spaces\t68\nparagraphs\t4\n"},
        {{kDoc, "--story", "footnotes"},
         0,
         "words\t1\ncharacters\t9\ncharacters-with-spaces\t10\nparagraphs\t1\n"},
        {{kDoc, "--story", "comments"},
         0,
         "words\t0\ncharacters\t0\ncharacters-with-spaces\t0\nparagraphs\t0\n"},
        {{kDoc, "--story", "headers"}, 2, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"doc", "count"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    // Only a failure that names the file is required here, not a particular status.
    const auto missing = Ostx({"doc", "count", "/nonexistent/x.doc"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("x.doc"), std::string::npos);
}

} // namespace

} // namespace test_doc_find_commands
