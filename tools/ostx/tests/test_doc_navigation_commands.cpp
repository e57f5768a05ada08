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

namespace {

using ostxtest::Ostx;

std::string Script(const testsupport::ScopedDir& dir, const std::string& text) {
    const std::string path = dir / "script.txt";
    std::ofstream(path) << text;
    return path;
}

} // namespace

TEST(DocNavigationCommandsCorpus, CaretAndPointerLinesPlaceTheTyping) {
    // The document's one line, laid out at 1024 pixels: x 40 lies in "a", x 100 in "file".
    const std::string doc = testsupport::CorpusPath("poi/document/simple.doc");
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
    testsupport::ScopedDir dir;
    for (const char* bad : {"move sideways\n", "move left twice\n", "press 1\n", "press 1 2 4\n",
                            "drag x 2\n"}) {
        SCOPED_TRACE(bad);
        const auto r = Ostx({"doc", "edit", doc, "--script", Script(dir, bad)});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("line 1"), std::string::npos) << r.err;
    }
}

TEST(DocNavigationCommandsCorpus, ClickPrintsTheLinkAndItsRegion) {
    const std::string doc = testsupport::CorpusPath("poi/document/hyperlink.doc");
    const auto link = Ostx({"doc", "click", doc, "130", "8"});
    EXPECT_EQ(link.status, 0) << link.err;
    EXPECT_EQ(link.out.rfind("kind\t6\naddress\thttp://testuri.org/\nregion\t6\t1\nrect\t", 0), 0u)
        << link.out;
    const auto plain = Ostx({"doc", "click", doc, "20", "8"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "kind\t0\nregion\t0\t0\n");
    for (const auto& args : {std::vector<std::string>{"doc", "click", doc, "1"},
                             std::vector<std::string>{"doc", "click", doc, "a", "2"},
                             std::vector<std::string>{"doc", "click", doc, "1", "2", "--view",
                                                      "7"}}) {
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, 2) << r.err;
    }
}
