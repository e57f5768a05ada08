// ostx doc fields, doc bookmarks and doc revisions, and doc edit's link, unlink, bookmark,
// revision and show-deletions lines, run as a person runs them on corpus documents.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace test_doc_links_commands {

namespace {

using ostxtest::Lines;
using ostxtest::Ostx;

std::string Doc(const char* name) {
    return testsupport::CorpusPath(std::string("poi/document/") + name);
}

// Compares only as many leading lines as a case lists, so a document may hold more revisions than
// the three named here. In a field's line the first two numbers are its range and the third is
// where its shown text starts.
TEST(DocLinksCommandsCorpus, ListingsOfFieldsBookmarksAndRevisions) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> first; // the first lines of the output
    } cases[] = {
        {{"doc", "fields", Doc("hyperlink.doc")},
         {"main\t13\t63\t48\t0\t88\tlink\thttp://testuri.org/"}},
        {{"doc", "fields", Doc("pageref.doc")}, {"main\t0\t25\t23\t0\t37\tpage-ref\t#userref"}},
        {{"doc", "bookmarks", Doc("pageref.doc")}, {"0\tuserref\tmain\t27\t38\t0"}},
        {{"doc", "revisions", Doc("MarkAuthorsTable.doc")},
         {"deleted\tmain\t90\t144\tBSanders\t2010-03-08T15:57",
          "inserted\tmain\t189\t190\t \t2010-05-26T09:51",
          "inserted\tmain\t207\t217\tRyan Lauck\t2010-05-26T09:14"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const auto r = Ostx(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = Lines(r.out);
        // Guards the range below: begin() + c.first.size() would run past the end of a shorter
        // listing.
        ASSERT_GE(lines.size(), c.first.size()) << r.out;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.first.size()), c.first);
    }
    // Not a document: the file's name and the reason, status 1.
    const auto bad = Ostx({"doc", "bookmarks", Doc("Word6.doc")});
    // Word6.doc is refused when opened, so the message has to carry its name.
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("Word6.doc"), std::string::npos) << bad.err;
}

// Each script ends by saving to a new file, and a second run lists that file, so a case passes
// only if the change survives saving. The corpus document itself is not written.
TEST(DocLinksCommandsCorpus, ScriptLinesChangeWhatTheListingsShow) {
    const struct {
        const char* name;
        std::string file;
        const char* script;
        const char* listing;
        std::vector<std::string> expected;
    } cases[] = {
        {"a link over a word, its scheme added",
         Doc("simple.doc"),
         "select 10 16\nlink x.example\n",
         "fields",
         {"main\t10\t59\t42\t0\t88\tlink\thttp://x.example"}},
        {"a link made and removed again",
         Doc("simple.doc"),
         "select 10 16\nlink http://x.example/ simple\nunlink\n",
         "fields",
         {}},
        {"a bookmark on the second revision",
         Doc("MarkAuthorsTable.doc"),
         "select 0 0\nrevision next\nrevision next\nbookmark add second\n",
         "bookmarks",
         {"0\tsecond\tmain\t189\t190\t0"}},
        {"a bookmark renamed, another one deleted",
         Doc("pageref.doc"),
         "select 1 3\nbookmark add early\nbookmark rename 1 renamed\nbookmark delete 0\n",
         "bookmarks",
         {"0\trenamed\tmain\t27\t38\t0"}},
        {"stepping back past the first revision keeps the selection",
         Doc("MarkAuthorsTable.doc"),
         "select 0 0\nrevision previous\nbookmark add start\n",
         "bookmarks",
         {"0\tstart\tmain\t0\t0\t0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedDir dir;
        const std::string script = dir / "script.txt", out = dir / "out.doc";
        std::ofstream(script) << c.script << "save-as " << out << "\n";
        // "--print none" keeps the document text out of the output, as only the saved file matters
        // here.
        const auto edit = Ostx({"doc", "edit", c.file, "--script", script, "--print", "none"});
        ASSERT_EQ(edit.status, 0) << edit.err;
        const auto listed = Ostx({"doc", c.listing, out});
        ASSERT_EQ(listed.status, 0) << listed.err;
        // The whole listing is compared, so the removed link must leave no field behind.
        EXPECT_EQ(Lines(listed.out), c.expected);
    }
}

// The same document is printed under both settings. The text must be found in the first output, or
// its absence from the second would prove nothing.
TEST(DocLinksCommandsCorpus, ShowDeletionsHidesDeletedText) {
    testsupport::ScopedDir dir;
    const std::string on = dir / "on.txt", off = dir / "off.txt";
    std::ofstream(on) << "show-deletions on\n";
    std::ofstream(off) << "show-deletions off\n";
    const auto shown = Ostx({"doc", "edit", Doc("MarkAuthorsTable.doc"), "--script", on});
    const auto hidden = Ostx({"doc", "edit", Doc("MarkAuthorsTable.doc"), "--script", off});
    ASSERT_EQ(shown.status, 0) << shown.err;
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    // The three escapes are an en dash in UTF-8. The space after them also ends the last escape,
    // which would otherwise take in any hex digit that followed.
    const std::string deleted = "Project Workflow \xE2\x80\x93 inserted from";
    EXPECT_NE(shown.out.find(deleted), std::string::npos);
    EXPECT_EQ(hidden.out.find(deleted), std::string::npos);
    EXPECT_LT(hidden.out.size(), shown.out.size());
    // A bookmark index that does not exist is a failure with its code.
    std::ofstream(off) << "bookmark rename 5 x\n";
    // Opening off.txt again has emptied it, so it now holds only the bookmark line. pageref.doc
    // has one bookmark, index 0, so 5 does not exist.
    const auto bad = Ostx({"doc", "edit", Doc("pageref.doc"), "--script", off});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("0x0737030E"), std::string::npos) << bad.err;
}

} // namespace

} // namespace test_doc_links_commands
