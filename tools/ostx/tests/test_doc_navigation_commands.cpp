// ostx doc edit's caret and pointer lines, and ostx doc click, on corpus documents: where the
// caret lands shows in the text typed there; a tap on a hyperlink gives its address with a
// scheme and the link's region, a tap on plain text nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace test_doc_navigation_commands {

namespace {

using ostxtest::Ostx;

// Writes over any earlier script in the folder, so one folder can serve several runs in turn. The
// folder must outlive the run that reads the returned path.
std::string Script(const testsupport::ScopedDir& dir, const std::string& text) {
    const std::string path = dir / "script.txt";
    std::ofstream(path) << text;
    return path;
}

} // namespace

// The caret's place is not printed, so each script types a letter or two and the text shows where
// it went and which characters the selection covered.
TEST(DocNavigationCommandsCorpus, CaretAndPointerLinesPlaceTheTyping) {
    // The document's one line, laid out at 1024 pixels: x 40 lies in "a", x 100 in "file".
    const std::string doc = testsupport::CorpusPath("poi/document/simple.doc");
    // "a" is at 8, "simple" at 10, "file" at 17 and "created" at 22. Extending left by a word from
    // 10 selects 8 to 10, so Z replaces "a ". The drag from "a" into the middle of "file" takes
    // whole words with their space, 8 to 22, leaving "This is Dcreated". After select-all the
    // final paragraph mark stays, hence "E\n".
    const struct {
        const char* name;
        const char* script;
        const char* text;
    } cases[] = {
        {"a word right", "select 0 0\nmove right word\ntype [A]\n",
         "This [A]is a simple file created with Word 97-SR2.\n"},
        {"end of line: before the paragraph mark", "select 0 0\nmove end\ntype [B]\n",
         "This is a simple file created with Word 97-SR2.[B]\n"},
        {"a word left, extending", "select 10 10\nmove left word extend\ntype Z\n",
         "This is Zsimple file created with Word 97-SR2.\n"},
        {"right, right, left", "select 0 0\nmove right\nmove right\nmove left\ntype x\n",
         "Txhis is a simple file created with Word 97-SR2.\n"},
        {"select-word takes the word and its space", "select-word 40 8\ntype W\n",
         "This is Wsimple file created with Word 97-SR2.\n"},
        {"a double press selects the word", "press 40 8 2\nrelease 40 8\ntype Q\n",
         "This is Qsimple file created with Word 97-SR2.\n"},
        {"press, drag, release", "press 40 8\ndrag 100 8\nrelease 100 8\ntype D\n",
         "This is Dcreated with Word 97-SR2.\n"},
        {"select-all", "select-all\ntype E\n", "E\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedDir dir;
        const auto r = Ostx({"doc", "edit", doc, "--script", Script(dir, c.script)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.text);
    }
    // One folder for all the bad scripts, since each run has finished before the next script
    // replaces its file.
    testsupport::ScopedDir dir;
    for (const char* bad :
         {"move sideways\n", "move left twice\n", "press 1\n", "press 1 2 4\n", "drag x 2\n"}) {
        // A bad script line gives status 1 and its line number, unlike a bad command line, which
        // gives 2. The press count is limited: 2 is accepted above, while 4 is refused.
        SCOPED_TRACE(bad);
        const auto r = Ostx({"doc", "edit", doc, "--script", Script(dir, bad)});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("line 1"), std::string::npos) << r.err;
    }
}

// A click on plain text is a success with kind 0, not a failure.
TEST(DocNavigationCommandsCorpus, ClickPrintsTheLinkAndItsRegion) {
    const std::string doc = testsupport::CorpusPath("poi/document/hyperlink.doc");
    const auto link = Ostx({"doc", "click", doc, "130", "8"});
    EXPECT_EQ(link.status, 0) << link.err;
    // Only the start of the output is compared, up to the rect line's tab, so the rectangle's
    // numbers are left open. The 1 on the region line goes with one rect line; where it is 0, as
    // on plain text, none follows.
    EXPECT_EQ(link.out.rfind("kind\t6\naddress\thttp://testuri.org/\nregion\t6\t1\nrect\t", 0), 0u)
        << link.out;
    const auto plain = Ostx({"doc", "click", doc, "20", "8"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "kind\t0\nregion\t0\t0\n");
    // Too few coordinates, one that is not a number, and a view out of range are all refused as
    // usage errors.
    for (const auto& args :
         {std::vector<std::string>{"doc", "click", doc, "1"},
          std::vector<std::string>{"doc", "click", doc, "a", "2"},
          std::vector<std::string>{"doc", "click", doc, "1", "2", "--view", "7"}}) {
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, 2) << r.err;
    }
}

// The clicks go both ways: from a reference in the main text to the note, and from the note's mark
// back to the reference. A target line starts with the view that holds the target and ends with
// its character range.
TEST(DocNavigationCommandsCorpus, ClickInformationOnNotesCommentsAndPageReferences) {
    // footnote.doc's main line: the comment reference drawn from x 5 to 86, "Test text", then
    // the footnote reference at x 139 and the endnote reference at x 148; each note's own view
    // starts with its mark.
    const std::string notes = testsupport::CorpusPath("poi/document/footnote.doc");
    const std::string pageref = testsupport::CorpusPath("poi/document/pageref.doc");
    // The comment reference is character 0 and "Test text" takes 1 to 9, so the footnote mark
    // leads back to 10 to 11 and the endnote mark to 11 to 12. A rect is x, y, width and height:
    // the footnote reference at 139, 9 wide, ends at 148, where the endnote reference starts, so x
    // 141 and 150 fall on different references.
    const struct {
        const char* name;
        const std::string& doc;
        const char* view;
        const char* x;
        const char* out;
    } cases[] = {
        {"comment reference from the main text", notes, "0", "10",
         "kind\t5\ntarget\t2\t-1\t0\t13\nregion\t5\t1\nrect\t5\t0\t81\t19\n"},
        {"footnote reference from the main text", notes, "0", "141",
         "kind\t4\ntarget\t1\t0\t0\t15\nregion\t4\t1\nrect\t139\t0\t9\t19\n"},
        {"endnote reference from the main text", notes, "0", "150",
         "kind\t3\ntarget\t3\t-1\t0\t14\nregion\t3\t1\nrect\t148\t0\t6\t19\n"},
        {"the footnote's mark leads back to its reference", notes, "1", "8",
         "kind\t4\ntarget\t0\t0\t10\t11\nregion\t4\t1\nrect\t5\t0\t12\t15\n"},
        {"the endnote's mark", notes, "3", "8",
         "kind\t3\ntarget\t0\t-1\t11\t12\nregion\t3\t1\nrect\t5\t0\t6\t15\n"},
        {"the comment's mark", notes, "2", "8",
         "kind\t5\ntarget\t0\t-1\t0\t1\nregion\t5\t1\nrect\t5\t0\t81\t19\n"},
        {"a page reference: its bookmark, and no region", pageref, "0", "8",
         "kind\t7\ntarget\t0\t0\t27\t38\nregion\t0\t0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // y is 8 in each case, inside the first line, whose rectangles start at 0 and are 15 or 19
        // high.
        const auto r = Ostx({"doc", "click", c.doc, c.x, "8", "--view", c.view});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

} // namespace test_doc_navigation_commands
