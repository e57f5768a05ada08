// ostx ppt edit: scripts of model calls on presentations the tests make, what they print, the
// file they save, and how a failing line ends the run; and the script line's words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../slides/tests/ppt_test_deck.h"
#include "../cmd_ppt_edit.h"
#include "ostx-run.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace ppt_edit_command_test {

using namespace ppt_test_deck;
using ostxtest::Ostx;
using testsupport::ScopedDir;

// Drives the ppt edit command with small script files over a two-slide presentation built in a
// temporary folder, and checks exit status, output, error text and the saved file. Text goes into
// the deck as UTF-16 units wrapped in atoms; deck and script are written into the same ScopedDir,
// and their paths become the command's arguments. The suspend test also carries state from one run
// to the next, through a signature and a scratch folder. The last test runs no command and calls
// the word splitter directly.
Bytes Chars(const std::u16string& text) {
    Bytes data;
    for (char16_t c : text)
        data += U16(uint16_t(c));
    return Atom(4000, data);
}

/// Two slides: a title and a body, then a title alone.
std::string MakeDeck(const ScopedDir& dir) {
    Deck deck;
    // One listText entry per slide. The 3999 atom holds 0 before a title and 1 before the body,
    // and the \r in the body ends a paragraph, so "one" sits at offsets 0 to 3 and "two" at 4 to
    // 7. The scripts in the tests below count on these offsets.
    deck.listText = {Atom(3999, U32(0)) + Chars(u"Title") + Atom(3999, U32(1)) + Chars(u"one\rtwo"),
                     Atom(3999, U32(0)) + Chars(u"Second")};
    WriteDeck(dir / "deck.ppt", Build(deck));
    return dir / "deck.ppt";
}

// The file name is fixed, so a second call with the same folder takes the place of the first
// script. Run one script before writing the next.
std::string Script(const ScopedDir& dir, const std::string& lines) {
    testsupport::WriteAll(dir / "script.txt", lines);
    return dir / "script.txt";
}

TEST(OstxPptEdit, AScriptEditsSavesAndPrints) {
    ScopedDir dir;
    const std::string deck = MakeDeck(dir);
    // The title goes from "Title" to "Title " plus an emoji, and one backspace takes away the
    // emoji whole although it is two UTF-16 units; then "!" is typed. Cutting 4 to 7 leaves the
    // body as "one\r", and "two" is pasted before "Second". Replacing 0 to 3 gives "1\r2\r", which
    // undo takes back and redo restores. The quotes keep the leading space in the typed word, and
    // the doubled backslash leaves the escape for the command to decode.
    const std::string script = Script(dir, "# a comment\n"
                                           "select 1 0 5\n"
                                           "type \" \xF0\x9F\x98\x80\"\n"
                                           "key backspace\n"
                                           "type !\n"
                                           "select 1 1 4 7\n"
                                           "cut\n"
                                           "select 2 0 0\n"
                                           "paste\n"
                                           "select 1 1 0 3\n"
                                           "replace \"1\\r2\"\n"
                                           "undo\n"
                                           "redo\n"
                                           "save-as " +
                                               (dir / "out.ppt") + "\n");
    const auto r = Ostx({"ppt", "edit", deck, "--script", script, "--print", "text"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The empty line comes from the \r that the cut left at the end of the body: "1\r2\r" prints
    // as "1", "2" and an empty paragraph.
    EXPECT_EQ(r.out, "Title !\n1\n2\n\ntwoSecond\n");
    // The saved file reads back with the edits, the original stays as it was.
    const auto saved = Ostx({"ppt", "text", dir / "out.ppt"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(saved.out.find("Title !\n"), std::string::npos) << saved.out;
    EXPECT_NE(saved.out.find("twoSecond\n"), std::string::npos) << saved.out;
    const auto original = Ostx({"ppt", "text", deck});
    EXPECT_NE(original.out.find("one\ntwo\n"), std::string::npos) << original.out;
}

// A suspend in one process prints the signature the file had, which a second process gives
// to take the edits up again, with their history.
TEST(OstxPptEdit, ASuspendedEditResumesInAnotherProcess) {
    ScopedDir dir;
    const std::string deck = MakeDeck(dir);
    // The scratch folder lies inside dir, so it outlives the first process and is still there when
    // the second one resumes from it.
    const std::string scratch = dir / "scratch";
    const std::string script = Script(dir, "select 1 0 5\ntype !\nsuspend\n");
    const auto edit = Ostx({"ppt", "edit", deck, "--script", script, "--scratch", scratch});
    ASSERT_EQ(edit.status, 0) << edit.err;
    // The search starts from the word and its tab because the line is cut by position: the ten
    // characters "suspended" and tab are skipped, the signature runs to the next tab, and the
    // folder from there to the end of the line.
    const size_t at = edit.out.find("suspended\t");
    ASSERT_NE(at, std::string::npos) << edit.out;
    // "suspended", the signature, the folder the working files were kept in.
    const size_t from = at + 10, tab = edit.out.find('\t', from);
    const std::string signature = edit.out.substr(from, tab - from);
    const std::string kept = edit.out.substr(tab + 1, edit.out.find('\n', tab) - tab - 1);
    // The signature has to identify the deck file, so an all-zero pair would mean that nothing was
    // read from it.
    EXPECT_NE(signature, "0:0");
    const auto resumed = Ostx({"ppt", "resume", deck, signature, "--scratch", kept});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    // The "!" typed at offset 5 exists just in the suspended work, as the script saved nothing;
    // finding it here shows the edit was taken up again. The undo line shows that its history came
    // along.
    EXPECT_NE(resumed.out.find("Title!"), std::string::npos) << resumed.out;
    EXPECT_NE(resumed.out.find("can undo\t1"), std::string::npos) << resumed.out;
}

TEST(OstxPptEdit, MessagesToTheViewsArePrinted) {
    ScopedDir dir;
    const std::string deck = MakeDeck(dir);
    const std::string script = Script(dir, "select 1 1 0 0\ntype ab\nselect 1 1 0 2\n");
    const auto r = Ostx({"ppt", "edit", deck, "--script", script, "--print", "messages"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = ostxtest::Lines(r.out);
    // The script's slide 1 comes back as 0 in these messages, while the body is 1 in both. The
    // whole list is compared, so an extra, missing or reordered message fails the test.
    const std::vector<std::string> want = {
        "cursor\t1\t0\t1\t0",                          // the caret placed
        "change\t0\t1\t0\t0\t2\t2\t2\t0",              // "ab" typed at 0
        "cursor\t0\t0\t1\t2", "selection\t0\t1\t0\t2", // the caret becomes a range
    };
    EXPECT_EQ(lines, want) << r.out;
}

TEST(OstxPptEdit, AFailingLineEndsTheRunWithItsCode) {
    ScopedDir dir;
    const std::string deck = MakeDeck(dir);
    struct Case {
        const char* name;
        std::string script;
        int status;
        std::vector<std::string> said;
    } cases[] = {
        {"an offset past the text",
         "select 1 0 2\nselect 1 0 99\ntype x\n",
         1,
         {"line 2: ", "(0x07372C11)"}},
        {"a slide index past the end", "insert-slide 9\n", 1, {"line 1: ", "(0x07372C02)"}},
        {"an unknown line", "select 1 0 0\nfly away\n", 2, {"line 2: unknown line"}},
        {"a bad escape", "type \\q\n", 1, {"line 1: unknown escape"}},
        {"nothing after suspend", "suspend\ntype x\n", 1, {"line 2: nothing may follow"}},
    };
    ScopedDir scratch;
    for (const Case& c : cases) {
        const auto r = Ostx(
            {"ppt", "edit", deck, "--script", Script(dir, c.script), "--scratch", scratch.str()});
        // EXPECT rather than ASSERT lets the remaining cases run after one fails; the case name in
        // the message tells them apart.
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        for (const std::string& part : c.said)
            EXPECT_NE(r.err.find(part), std::string::npos) << c.name << ": " << r.err;
    }
    const auto usage = Ostx({"ppt", "edit", deck, "--answer", "7"});
    EXPECT_EQ(usage.status, 2);
    const auto print = Ostx({"ppt", "edit", deck, "--print", "pictures"});
    EXPECT_EQ(print.status, 2);
}

TEST(OstxPptEdit, ScriptLinesSplitIntoWords) {
    // The rows cover runs of spaces, quoted words, escapes inside and outside quotes, and UTF-8
    // turned into UTF-16. An empty pair of quotes gives an empty word, whereas a line of spaces
    // gives no words and still succeeds.
    struct Case {
        std::string line;
        std::vector<std::u16string> words;
    } cases[] = {
        {"type a  b", {u"type", u"a", u"b"}},
        {"replace-all \"one two\" \"\\r\"", {u"replace-all", u"one two", u"\r"}},
        {"type caf\xC3\xA9 \xF0\x9F\x98\x80", {u"type", u"caf\u00E9", u"\U0001F600"}},
        {"type \\\\\\v\\t\\\"", {u"type", u"\\\v\t\""}},
        {"type \"\"", {u"type", u""}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> words;
        std::string error;
        ASSERT_TRUE(ostx_ppt::SplitEditLine(c.line, &words, &error)) << c.line << ": " << error;
        EXPECT_EQ(words, c.words) << c.line;
    }
    // Four ways a line can be malformed: a quote left open, an unknown escape, a backslash with
    // nothing after it, and a UTF-8 lead byte without its continuation. Each must return false and
    // also fill in the error.
    for (const std::string bad : {"type \"open", "type \\x", "type end\\", "type \xC3"}) {
        std::vector<std::u16string> words;
        std::string error;
        EXPECT_FALSE(ostx_ppt::SplitEditLine(bad, &words, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

} // namespace ppt_edit_command_test
