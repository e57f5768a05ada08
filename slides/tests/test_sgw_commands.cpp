// ostx slides edit and resume: edits through the engine's interface in a separate process, what
// they leave in the saved file, clipboard files, undo of a replace-all, and suspend, resume and
// recovery across processes (one of them killed).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ppt_edit_fuzz.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace sgw_commands_test {

testsupport::RunResult Slides(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", "60", OSTX_OSTX_PATH, "slides"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv);
}

class SgwCommands : public ::testing::Test {
protected:
    void SetUp() override {
        deck = dir / "deck.ppt";
        ppt_edit_fuzz::WriteDeck(deck);
    }
    /// Runs `slides edit` on the deck with the script; its standard output.
    std::string Edit(const std::string& script, const std::vector<std::string>& extra = {},
                     int status = 0) {
        testsupport::WriteAll(dir / "script.txt", script);
        std::vector<std::string> args = {"edit", deck, "--script", dir / "script.txt"};
        args.insert(args.end(), extra.begin(), extra.end());
        const testsupport::RunResult run = Slides(args);
        EXPECT_EQ(run.status, status) << run.err;
        return run.out;
    }
    std::string Info() {
        const testsupport::RunResult run = Slides({"info", deck});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
    /// The titles as `slides info` prints them.
    std::vector<std::string> Titles() {
        std::vector<std::string> out;
        const std::string info = Info();
        size_t at = 0;
        while ((at = info.find(" title \"", at)) != std::string::npos) {
            at += 8;
            out.push_back(info.substr(at, info.find("\"\n", at) - at));
        }
        return out;
    }
    std::string Text(const std::string& view = "outline") {
        const testsupport::RunResult run = Slides({"text", deck, "--view", view});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    std::string Notes() {
        const testsupport::RunResult run = Slides({"notes", deck});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    testsupport::ScopedDir dir;
    std::string deck;
};

// The fixture as the interface shows it: the offsets the scripts below select.
TEST_F(SgwCommands, ReadingVerbs) {
    // The text box of slide 3 is not outline text.
    EXPECT_EQ(Text(), "First\none\ntwo\nSecond\nbody\nThird\n");
    EXPECT_EQ(Notes(), "slide 0: \"note\"\nslide 1: \"\"\nslide 2: \"\"\n");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"First", "Second", "Third"}));
}

// Typing into a title, a body and the notes; return in a title is a line break; all saved.
TEST_F(SgwCommands, TypingSavedIntoTheFile) {
    // The views keep the flattened text in step: after the "!" the body starts at 7.
    Edit("select outline 5 5\ntype !\nselect outline 7 7\ntype Body \n"
         "select outline 0 0\ntype A\nkey return\nselect notes 0 0\ntype N:\nsave\n");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"A\\x0BFirst!", "Second", "Third"}));
    EXPECT_EQ(Notes().substr(0, 17), "slide 0: \"N:note\"");
    EXPECT_EQ(Text(), "A\\vFirst!\nBody one\ntwo\nSecond\nbody\nThird\n");
}

std::string Utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

// A cut to three clipboard files writes the selection into each and removes it once; a
// paragraph mark pasted into a title becomes a line break.
TEST_F(SgwCommands, ClipboardFiles) {
    const std::string c1 = dir / "c1", c2 = dir / "c2", c3 = dir / "c3", c4 = dir / "c4";
    Edit("select outline 0 3\ncut " + c1 + " " + c2 + " " + c3 + "\nsave\n");
    for (const std::string& clip : {c1, c2, c3})
        EXPECT_EQ(testsupport::ReadAll<std::string>(clip), Utf16le("Fir")) << clip;
    EXPECT_EQ(Titles(), (std::vector<std::string>{"st", "Second", "Third"}));
    Edit("clip " + c4 + " a\\rb\nselect outline 0 0\npaste " + c4 + "\nsave\n");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"a\\x0Bbst", "Second", "Third"}));
    // Pasting a file that is not there is refused and changes nothing.
    const std::string out = Edit("select outline 0 0\npaste " + (dir / "none") + "\nsave\n", {}, 1);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"a\\x0Bbst", "Second", "Third"}));
}

// A replace-all is one step of undo.
TEST_F(SgwCommands, ReplaceAllIsUndoneInOneStep) {
    const std::string before = Text();
    const std::string out = Edit("select outline 0 0\nreplace-all o 0\nundo\nsave\n");
    EXPECT_NE(out.find("2: replaced "), std::string::npos) << out;
    EXPECT_EQ(out.find("2: replaced 0\n"), std::string::npos) << out;
    EXPECT_EQ(Text(), before);
    Edit("select outline 0 0\nreplace-all o 0\nsave\n");
    EXPECT_EQ(Text(), "First\n0ne\ntw0\nSec0nd\nb0dy\nThird\n");
}

// Slides inserted, duplicated, deleted and reordered, saved.
TEST_F(SgwCommands, SlideOperations) {
    const std::string out = Edit("select outline 0 0\nduplicate-slide 0\ndelete-slide 2\n"
                                 "order 2,0,1\ninsert-slide 3\norder 0,0,1,2\nsave\n",
                                 {}, 1);
    EXPECT_NE(out.find("5: ok"), std::string::npos) << out;
    // The refused order stopped the script before the save: nothing was written.
    EXPECT_EQ(Titles(), (std::vector<std::string>{"First", "Second", "Third"}));
    // The view moves to the slide named; the stand-in view does not move the selection, so the
    // script selects on it first, as a tap on the slide would.
    Edit("select outline 0 0\nduplicate-slide 0\nselect outline 28 28\ndelete-slide 2\n"
         "order 2,0,1\ninsert-slide 3\nsave\n");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Third", "First", "First", ""}));
}

// Suspended in one process, resumed in another: the text, and the undo history, come back.
// Recovery without interrupted edits and a resume without working files keep the document.
TEST_F(SgwCommands, SuspendAndResumeInTwoProcesses) {
    const std::string scratch = dir / "scratch";
    auto suspend = [&](const std::string& script) {
        const std::string out = Edit(script + "suspend\n", {"--scratch", scratch});
        const size_t at = out.find("suspended ");
        EXPECT_NE(at, std::string::npos) << out;
        return at == std::string::npos ? std::string()
                                       : out.substr(at + 10, out.find('\n', at) - at - 10);
    };
    const std::string sig = suspend("select outline 0 0\ntype Z\n");
    testsupport::WriteAll(dir / "again.txt", std::string("possible undo\nsuspend\n"));
    testsupport::RunResult run =
        Slides({"resume", deck, sig, "--scratch", scratch, "--script", dir / "again.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("1: possible yes"), std::string::npos) << run.out;
    const size_t at = run.out.find("suspended ");
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string sig2 = run.out.substr(at + 10, run.out.find('\n', at) - at - 10);
    run = Slides({"resume", deck, sig2, "--scratch", scratch, "--print", "titles"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("0: ZFirst\n"), std::string::npos) << run.out;

    // Nothing interrupted: recovery reports so, and the document is open.
    const std::string sig3 = suspend("");
    run = Slides({"resume", deck, sig3, "--scratch", scratch, "--recover", "--print", "titles"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(" 0x07372C37\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("0: First\n"), std::string::npos) << run.out;

    // The working files gone: opened as saved, said so.
    const std::string sig4 = suspend("select outline 0 0\ntype Y\n");
    for (const std::string& name : testsupport::ListFolder(scratch))
        if (name != ".lock" && name != ".kept")
            std::filesystem::remove_all(scratch + "/" + name);
    run = Slides({"resume", deck, sig4, "--scratch", scratch, "--print", "titles"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(" 0x07372C38\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("0: First\n"), std::string::npos) << run.out;
}

// An edit process killed after the engine acknowledged its edits: --recover brings them back.
TEST_F(SgwCommands, KilledEditRecovered) {
    const std::string scratch = dir / "scratch";
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        ::execl(OSTX_OSTX_PATH, OSTX_OSTX_PATH, "slides", "edit", deck.c_str(), "--scratch",
                scratch.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    FILE* reply = ::fdopen(out[0], "r");
    auto line = [&] {
        char buffer[256] = {};
        return std::fgets(buffer, sizeof buffer, reply) ? std::string(buffer) : std::string();
    };
    const std::string opened = line();
    ASSERT_EQ(opened.rfind("opened ", 0), 0u) << opened;
    const std::string sig = opened.substr(7, opened.size() - 8);
    // The typing run is closed by the next selection: from then on it is in the change log.
    const std::string script = "select outline 0 0\ntype K\nselect outline 15 15\n";
    ASSERT_EQ(::write(in[1], script.data(), script.size()), ssize_t(script.size()));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(line(), std::to_string(i) + ": ok\n");
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(in[1]);
    std::fclose(reply);
    ASSERT_TRUE(WIFSIGNALED(status));
    const testsupport::RunResult run =
        Slides({"resume", deck, sig, "--scratch", scratch, "--recover", "--print", "titles"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("0: KFirst\n"), std::string::npos) << run.out;
}

// Promote and demote stop at the outline's levels 0 and 4, and say so beforehand.
class SgwCommandsCorpus : public SgwCommands {};

TEST_F(SgwCommandsCorpus, PromoteAndDemoteAtTheirLimits) {
    std::filesystem::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.ppt"), deck,
                               std::filesystem::copy_options::overwrite_existing);
    // Offset 110: "It has bullet points on it", level 0 of slide 1's body.
    const std::string out =
        Edit("select outline 110 110\npossible demote\ndemote\npossible promote\npromote\n"
             "promote\npromote\npromote\npossible promote\npromote\nsave\n");
    EXPECT_NE(out.find("2: possible no\n"), std::string::npos) << out;
    EXPECT_NE(out.find("4: possible yes\n"), std::string::npos) << out;
    EXPECT_NE(out.find("9: possible no\n"), std::string::npos) << out;
    const testsupport::RunResult levels = testsupport::Run(
        {"/usr/bin/timeout", "60", OSTX_OSTX_PATH, "ppt", "text", deck, "--outline"});
    ASSERT_EQ(levels.status, 0) << levels.err;
    EXPECT_NE(levels.out.find("\n4\t-\tIt has bullet points on it\n"), std::string::npos)
        << levels.out;
    EXPECT_NE(levels.out.find("\n0\t-\tThey"), std::string::npos) << levels.out;
}

// What the engine saves and makes, read by others: POI's HSLF reads the edited text, notes and
// slide order; olefile lists the streams; LibreOffice draws the edits (pdftotext) and makes
// one page of each new presentation; unzip accepts the new package.
class SgwCommandsCorpusPeer : public SgwCommands {};

TEST_F(SgwCommandsCorpusPeer, SavedAndNewFilesReadByOthers) {
    std::filesystem::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.ppt"), deck,
                               std::filesystem::copy_options::overwrite_existing);
    // Later text first: the stand-in views keep no flattened text up to date after an edit.
    Edit("select outline 25 25\ntype Body \nselect outline 0 0\ntype Edited \n"
         "select notes 0 0\ntype Spoken \nselect outline 0 0\nduplicate-slide 0\n"
         "order 2,0,1\nsave\n");
    const std::string ppt = dir / "new.ppt", pptx = dir / "made.pptx";
    testsupport::RunResult run = Slides({"new", ppt, "--format", "ppt"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = Slides({"new", pptx, "--format", "pptx"});
    ASSERT_EQ(run.status, 0) << run.err;

    // POI, one JVM for both files.
    std::string poi;
    ASSERT_TRUE(testsupport::CommandOutput(
        std::string(OSTX_JAVA) + " -cp " + OSTX_POI_CLASSES +
            ":/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar:"
            "/usr/share/java/commons-collections4.jar:/usr/share/java/commons-io.jar:"
            "/usr/share/java/commons-math3.jar:/usr/share/java/commons-codec.jar "
            "PoiSlideTitles '" +
            deck + "' '" + ppt + "'",
        &poi));
    EXPECT_NE(poi.find("file\t" + deck +
                       "\ncount\t3\n"
                       "slide\t0\tThis is the second slide\t"),
              std::string::npos)
        << poi;
    EXPECT_NE(poi.find("slide\t1\tEdited Title of the first slide\t"
                       "Spoken I am the notes of the first slide\n"),
              std::string::npos)
        << poi;
    EXPECT_NE(poi.find("slide\t2\tEdited Title of the first slide\t"), std::string::npos) << poi;
    EXPECT_NE(poi.find("file\t" + ppt + "\ncount\t1\n"), std::string::npos) << poi;

    // The streams, by olefile.
    std::string streams;
    ASSERT_TRUE(testsupport::CommandOutput(
        "/usr/bin/python3 -c \"import olefile,sys\nfor f in sys.argv[1:]: "
        "print(sorted('/'.join(e) for e in olefile.OleFileIO(f).listdir()))\" '" +
            deck + "' '" + ppt + "'",
        &streams));
    const std::vector<std::string> lists = [&] {
        std::vector<std::string> out;
        std::istringstream in(streams);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }();
    ASSERT_EQ(lists.size(), 2u) << streams;
    EXPECT_NE(lists[0].find("'Current User', 'PowerPoint Document'"), std::string::npos) << streams;
    EXPECT_EQ(lists[1], "['\\x05DocumentSummaryInformation', '\\x05SummaryInformation', "
                        "'Current User', 'PowerPoint Document']");
    std::string unzip;
    EXPECT_TRUE(testsupport::CommandOutput("/usr/bin/unzip -t '" + pptx + "'", &unzip));
    EXPECT_NE(unzip.find("No errors detected"), std::string::npos) << unzip;

    // LibreOffice, one process for the three files.
    const std::string pdfs = dir / "pdf";
    std::filesystem::create_directory(pdfs);
    run = testsupport::SofficeConvert(dir.str(), "pdf", pdfs, {deck, ppt, pptx});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string text;
    ASSERT_TRUE(testsupport::CommandOutput("/usr/bin/pdftotext '" + pdfs + "/deck.pdf' -", &text));
    for (const char* edit : {"Edited Title of the first slide", "Body Subtitle"})
        EXPECT_NE(text.find(edit), std::string::npos) << edit << " not drawn: " << text;
    EXPECT_LT(text.find("This is the second slide"), text.find("Edited Title")) << text;
    for (const char* made : {"new.pdf", "made.pdf"}) {
        std::string info;
        ASSERT_TRUE(
            testsupport::CommandOutput("/usr/bin/pdfinfo '" + pdfs + "/" + made + "'", &info));
        const size_t pages = info.find("Pages:");
        ASSERT_NE(pages, std::string::npos) << made << info;
        EXPECT_EQ(info.substr(pages, info.find('\n', pages) - pages).back(), '1') << made << info;
        EXPECT_EQ(info.find("Pages:", pages + 1), std::string::npos);
    }
}

} // namespace sgw_commands_test
