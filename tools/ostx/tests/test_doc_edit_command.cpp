// ostx doc edit: a script of engine calls on a corpus document, the text it leaves, and the
// failing line that ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace test_doc_edit_command {

namespace {

using ostxtest::Ostx;

// Runs the doc edit and doc type subcommands on one binary corpus document and judges them by exit
// status, output and error text. Edit scripts go through a file: the text is written to the test's
// own folder and the path is handed to the command. No script here saves, so the corpus document
// is opened in place. The script file has one fixed name per folder, so a second script replaces
// the first and each must be run before the next is written.
std::string Script(const testsupport::ScopedDir& dir, const std::string& text) {
    const std::string path = dir / "script.txt";
    std::ofstream(path) << text;
    return path;
}

struct EditCase {
    const char* name;
    const char* script;
    const char* text; // what the main story reads afterwards (doc text form)
};

TEST(DocEditCommandCorpus, ScriptsLeaveTheTextTheirCallsMake) {
    const std::string doc = testsupport::CorpusPath("poi/document/simple.doc");
    // Positions count characters from zero. In the Backspace case the caret at 4 stands after
    // "This": Backspace takes the s and leaves the caret at 3, then Delete takes the space, which
    // gives "Thiis". In the undo case a single undo must remove both typed letters, so they form
    // one step.
    const EditCase cases[] = {
        {"typing at the start", "select 0 0\ntype Hi \n",
         "Hi This is a simple file created with Word 97-SR2.\n"},
        {"Return splits the paragraph", "select 4 4\nkey return\n",
         "This\n is a simple file created with Word 97-SR2.\n"},
        {"Backspace and Delete", "select 4 4\nkey backspace\nkey delete\n",
         "Thiis a simple file created with Word 97-SR2.\n"},
        {"undo takes the typing back, redo repeats it", "select 0 0\ntype ab\nundo\nredo\nundo\n",
         "This is a simple file created with Word 97-SR2.\n"},
        {"comments and empty lines are skipped", "# nothing\n\nselect 0 0\ntype x\n",
         "xThis is a simple file created with Word 97-SR2.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedDir dir;
        const auto r = Ostx({"doc", "edit", doc, "--script", Script(dir, c.script)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.text);
    }
}

TEST(DocEditCommandCorpus, AFailingLineEndsTheRunWithItsCode) {
    const std::string doc = testsupport::CorpusPath("poi/document/simple.doc");
    testsupport::ScopedDir dir;
    const auto unknown = Ostx({"doc", "edit", doc, "--script", Script(dir, "frobnicate\n")});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("line 1"), std::string::npos) << unknown.err;
    EXPECT_TRUE(unknown.out.empty());
    const auto bad = Ostx({"doc", "edit", doc, "--script", Script(dir, "select 0 0\nkey f1\n")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("line 2"), std::string::npos) << bad.err;
    // An unknown --print value is refused as a usage error with 2, where a script line that fails
    // gives 1.
    const auto usage = Ostx({"doc", "edit", doc, "--print", "pixels"});
    EXPECT_EQ(usage.status, 2);
}

TEST(DocEditCommandCorpus, PredictiveTextIsTypedSelectedAndCommitted) {
    const std::string doc = testsupport::CorpusPath("poi/document/simple.doc");
    testsupport::ScopedDir dir;
    // The typed q tells whether commit drops the selection over the predicted text. With the caret
    // after xyz the result is "Thisxyzq"; were xyz still selected, q would replace it.
    const auto r = Ostx(
        {"doc", "edit", doc, "--script", Script(dir, "select 4 4\npredict xyz\ncommit\ntype q\n")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Thisxyzq is a simple file created with Word 97-SR2.\n");
}

TEST(DocEditCommandCorpus, CommandsArePrintedPerLineAndAnUndoArrivesAsOneList) {
    const std::string doc = testsupport::CorpusPath("poi/document/simple.doc");
    testsupport::ScopedDir dir;
    const auto r = Ostx({"doc", "edit", doc, "--print", "commands", "--script",
                         Script(dir, "select 4 4\ntype xy\nkey return\nundo\nredo\n")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    // When the last line has no newline, end is npos: substr then stops at the end of the text and
    // at moves to the size, which ends the loop.
    for (size_t at = 0; at < r.out.size();) {
        const size_t end = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, end - at));
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    // Gives the line below the first match of a header. A missing header gives "(missing)" and a
    // header on the last line gives an empty string, so both fail the redraw checks without
    // reading past the vector.
    auto after = [&](const std::string& header) {
        const auto it = std::find(lines.begin(), lines.end(), header);
        return it == lines.end()       ? std::string("(missing)")
               : it + 1 == lines.end() ? ""
                                       : *(it + 1);
    };
    EXPECT_NE(std::find(lines.begin(), lines.end(), "> select 4 4 (0 lists)"), lines.end())
        << r.out;
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    EXPECT_EQ(after("> type xy (1 list)").rfind("redraw ", 0), 0u) << r.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "> undo (1 list)"), lines.end()) << r.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "> redo (1 list)"), lines.end()) << r.out;
    EXPECT_EQ(after("> undo (1 list)").rfind("redraw ", 0), 0u) << r.out;
}

TEST(DocEditCommandCorpus, RenderWritesThePictureOfTheEditedDocument) {
    const std::string doc = testsupport::CorpusPath("poi/document/simple.doc");
    testsupport::ScopedDir dir;
    const std::string png = dir / "out.png";
    const auto r = Ostx(
        {"doc", "edit", doc, "--render", png, "--script", Script(dir, "select 0 0\ntype Hello\n")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(png, std::ios::binary);
    // Zeroed so that a missing or short file fails the comparison instead of reading uninitialised
    // bytes. A PNG file starts with one non-ASCII byte and then the letters PNG, hence the offset
    // of 1.
    char magic[8] = {};
    in.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    const auto bad = Ostx({"doc", "edit", doc, "--render", "", "--script", Script(dir, "")});
    EXPECT_EQ(bad.status, 2);
}

TEST(DocTypeCommandCorpus, TypingReportsItsTimesAndRefusesBadArguments) {
    const std::string doc = testsupport::CorpusPath("poi/document/simple.doc");
    const auto r = Ostx({"doc", "type", doc, "30", "--text", "ab"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* field : {"keystrokes 30\n", "median_ms ", "p99_ms ", "max_ms ", "peak_kb "})
        EXPECT_NE(r.out.find(field), std::string::npos) << field << " in " << r.out;
    // The text has 47 characters and a paragraph mark, 48 in all, so 47 is the last place to type
    // and 48 lies behind the final mark.
    EXPECT_EQ(Ostx({"doc", "type", doc, "5", "--at", "48"}).status, 1) << "past the text's end";
    EXPECT_EQ(Ostx({"doc", "type", doc, "5", "--at", "0"}).status, 0);
    EXPECT_EQ(Ostx({"doc", "type", doc, "many"}).status, 2);
    EXPECT_EQ(Ostx({"doc", "type", doc, "5", "--text", ""}).status, 2);
}

} // namespace

} // namespace test_doc_edit_command
