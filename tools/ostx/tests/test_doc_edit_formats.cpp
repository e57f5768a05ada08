// ostx doc edit's format, style and list lines on a small fixture
// (wordproc/tests/fixtures/styles.doc: a table, a heading, a body paragraph with a bold word
// and a hyperlink, a two-item numbered list, a last paragraph): the runs and paragraphs each
// script leaves, and the lines that fail.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace test_doc_edit_formats {

namespace {

using ostxtest::Ostx;

const std::string kDoc = std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/styles.doc";

std::string Script(const testsupport::ScopedDir& dir, const std::string& text) {
    const std::string path = dir / "script.txt";
    std::ofstream(path) << text;
    return path;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line)
            return true;
    return false;
}

// Columns: para start end istd jc dxaLeft dxaRight dxaLeft1 before after line multiple itap
// ilfo ilvl; run start end font half-points bold italic underline colour.
TEST(DocEditFormats, LinesChangeTheRunsAndParagraphsTheyName) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> want; // lines the runs print must hold
        std::vector<std::string> gone; // lines of the original that must be gone
    };
    const std::string body = "para\t18\t74\t18\t0\t0\t0\t0\t0\t140\t276\t1\t0\t0\t0";
    const Case cases[] = {
        {"bold over a word",
         "select 30 34\nchar bold on\n",
         {"run\t29\t30\t3\t24\t0\t0\t0\t0", "run\t30\t34\t3\t24\t1\t0\t0\t0"},
         {"run\t29\t61\t3\t24\t0\t0\t0\t0"}},
        {"italic at a caret reaches only what is typed there",
         "select 30 30\nchar italic on\ntype xy\n",
         {"run\t30\t32\t3\t24\t0\t1\t0\t0", "run\t32\t63\t3\t24\t0\t0\t0\t0"},
         {}},
        {"size and underline over a range",
         "select 18 22\nchar size 40\nchar underline 1\n",
         {"run\t18\t22\t3\t40\t0\t0\t1\t0"},
         {}},
        {"alignment covers the whole paragraph",
         "select 20 21\npara alignment center\n",
         {"para\t18\t74\t18\t1\t0\t0\t0\t0\t140\t276\t1\t0\t0\t0"},
         {body}},
        {"indents",
         "select 20 20\npara left-indent 720\npara first-line-indent 360\n",
         {"para\t18\t74\t18\t0\t720\t0\t360\t0\t140\t276\t1\t0\t0\t0"},
         {body}},
        {"multiple line spacing",
         "select 20 20\nline-spacing 360\n",
         {"para\t18\t74\t18\t0\t0\t0\t0\t0\t140\t360\t1\t0\t0\t0"},
         {body}},
        {"exact line spacing",
         "select 20 20\nline-spacing 400 exact\n",
         {"para\t18\t74\t18\t0\t0\t0\t0\t0\t140\t-400\t0\t0\t0\t0"},
         {body}},
        {"a style by its name",
         "select 20 20\nstyle Heading 1\n",
         {"para\t18\t74\t1\t0\t0\t0\t0\t240\t120\t240\t1\t0\t0\t0"},
         {body}},
        {"clearing the styles of a paragraph",
         "select 20 20\nclear-styles\n",
         {"para\t18\t74\t0\t0\t0\t0\t0\t0\t0\t240\t1\t0\t0\t0"},
         {body}},
        {"a numbered list on a plain paragraph",
         "select 83 83\nlist number\n",
         {"para\t82\t86\t18\t0\t720\t0\t-360\t0\t140\t276\t1\t0\t3\t0"},
         {}},
        {"a bulleted one",
         "select 83 83\nlist bullet\n",
         {"para\t82\t86\t18\t0\t720\t0\t-360\t0\t140\t276\t1\t0\t3\t0"},
         {}},
        {"no list: the item leaves its list and its indents",
         "select 79 79\nlist none\n",
         {"para\t78\t82\t18\t0\t0\t0\t0\t0\t140\t276\t1\t0\t0\t0"},
         {}},
        {"indent moves a list item a level down",
         "select 79 79\nindent\n",
         {"para\t78\t82\t18\t0\t709\t0\t-283\t0\t140\t276\t1\t0\t1\t1"},
         {}},
    };
    testsupport::ScopedDir dir;
    const auto original = Ostx({"doc", "runs", kDoc});
    ASSERT_EQ(original.status, 0) << original.err;
    ASSERT_TRUE(Has(Lines(original.out), body));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r =
            Ostx({"doc", "edit", kDoc, "--script", Script(dir, c.script), "--print", "runs"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = Lines(r.out);
        for (const auto& want : c.want)
            EXPECT_TRUE(Has(lines, want)) << want << "\n" << r.out;
        for (const auto& gone : c.gone)
            EXPECT_FALSE(Has(lines, gone)) << gone;
        // Each line's change is one undo step.
        const auto undone =
            Ostx({"doc", "edit", kDoc, "--script",
                  Script(dir, std::string(c.script) + "undo\nundo\n"), "--print", "runs"});
        ASSERT_EQ(undone.status, 0) << undone.err;
        EXPECT_EQ(undone.out, original.out);
    }
}

TEST(DocEditFormats, BadArgumentsEndTheRun) {
    const char* scripts[] = {
        "select 20 20\nchar bold maybe\n",
        "char colour FF0000\n",
        "select 20 22\nchar color 12345\n",
        "para alignment middle\n",
        "para left-indent x\n",
        "line-spacing 240 double\n",
        "list square\n",
        "list number again\n",
        "style Nope\n",
    };
    testsupport::ScopedDir dir;
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        const auto r = Ostx({"doc", "edit", kDoc, "--script", Script(dir, script)});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("bad argument"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// Bug48075.doc's character pages begin at its text's 1,024th character, and its bin table
// names other positions than its pages do: the text before is read with no properties, and bold
// over it takes, saves and reads back.
TEST(DocEditFormatsCorpus, BoldOverTextNoCharacterPageCovered) {
    const std::string doc = testsupport::CorpusPath("poi/document/Bug48075.doc");
    testsupport::ScopedDir dir;
    const std::string saved = dir / "bold.doc";
    const auto original = Ostx({"doc", "runs", doc});
    ASSERT_EQ(original.status, 0) << original.err;
    const auto r = Ostx({"doc", "edit", doc, "--script",
                         Script(dir, "select 0 10\nchar bold on\nsave-as " + saved + "\n"),
                         "--print", "runs"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto again = Ostx({"doc", "runs", saved});
    ASSERT_EQ(again.status, 0) << again.err;
    for (const auto& out : {r.out, again.out}) {
        const auto lines = Lines(out);
        EXPECT_TRUE(Has(lines, "run\t0\t10\t0\t24\t1\t0\t0\t0")) << out;
        EXPECT_TRUE(Has(lines, "run\t10\t1024\t0\t24\t0\t0\t0\t0")) << out;
    }
    const auto undone = Ostx({"doc", "edit", doc, "--script",
                              Script(dir, "select 0 10\nchar bold on\nundo\n"), "--print", "runs"});
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(undone.out, original.out);
}

} // namespace

} // namespace test_doc_edit_formats
