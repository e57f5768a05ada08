// ostx doc edit: a script of engine calls on a corpus document, the text it leaves, and the
// failing line that ends the run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace {

using ostxtest::Ostx;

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
    const auto usage = Ostx({"doc", "edit", doc, "--print", "pixels"});
    EXPECT_EQ(usage.status, 2);
}

} // namespace
