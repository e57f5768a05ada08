// A presentation package suspended and resumed across processes through `ostx slides edit` and
// `ostx slides resume`: the edits and undo history come back whatever the preference when the
// package is unchanged; a replaced package is refused or opened afresh; an editing process
// killed outright is refused, recovered or reopened afresh; a saved state of a later version
// is refused; and the scratch folder keeps nothing of the document once it is closed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pptx_deck_fixture.h"
#include "pptx_save_support.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_resume_command_test {

// Runs the real binary under timeout: after 60 seconds it gets a terminate signal and 5 seconds
// later a kill, so a hang turns into a non-zero status instead of blocking the tests.
testsupport::RunResult Slides(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", "60", OSTX_OSTX_PATH, "slides"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv);
}

// Each test gets its own folder holding a three-slide deck and an empty scratch folder. Editing
// and resuming run as separate processes, so the package, the scratch folder and the signature are
// all that the helpers carry from one to the other.
class PptxResumeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        deck = dir.str() + "/deck.pptx";
        scratch = dir.str() + "/scratch";
        std::filesystem::create_directories(scratch);
        ASSERT_TRUE(pptx_save_support::WriteStoredDeck(deck, pptx_save_support::Deck(3)));
    }
    /// `slides edit` with the script, ending in a suspend; the signature it printed.
    std::string EditAndSuspend(const std::string& script) {
        // The suspend command is glued straight onto the script, so a non-empty script must end in
        // a newline or its last command would run into it.
        testsupport::WriteAll(dir.str() + "/script.txt", script + "suspend\n");
        const testsupport::RunResult run =
            Slides({"edit", deck, "--scratch", scratch, "--script", dir.str() + "/script.txt"});
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. A
        // failure therefore comes back as an empty signature, which callers can test for.
        EXPECT_EQ(run.status, 0) << run.err;
        const size_t at = run.out.find("suspended ");
        EXPECT_NE(at, std::string::npos) << run.out;
        // The marker is 10 characters long. With it at 0 and the newline at 30, this takes 20
        // characters from position 10.
        return at == std::string::npos ? std::string()
                                       : run.out.substr(at + 10, run.out.find('\n', at) - at - 10);
    }
    testsupport::RunResult Resume(const std::string& signature,
                                  const std::vector<std::string>& extra,
                                  const std::string& script = "") {
        std::vector<std::string> args = {"resume", deck,      signature, "--scratch",
                                         scratch,  "--print", "titles"};
        if (!script.empty()) {
            testsupport::WriteAll(dir.str() + "/again.txt", script);
            args.push_back("--script");
            args.push_back(dir.str() + "/again.txt");
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return Slides(args);
    }
    /// The scratch folder's files of the document `signature` names.
    std::vector<std::string> FilesOf(const std::string& signature) {
        // The part of the signature before the colon is the prefix of the document's file names in
        // the scratch folder.
        const std::string id = signature.substr(0, signature.find(':'));
        std::vector<std::string> out;
        // The character after the prefix must not be a digit: for id 12, "12PptSavedState.zuv"
        // counts and yields "PptSavedState.zuv", while "123PptSavedState.zuv" belongs to document
        // 123.
        for (const std::string& name : pptx_save_support::ListFolder(scratch))
            if (name.rfind(id, 0) == 0 && name.size() > id.size() && !std::isdigit(name[id.size()]))
                out.push_back(name.substr(id.size()));
        return out;
    }
    /// An edit process that types and closes its run, then is killed (SIGKILL); its signature.
    std::string EditAndKill(const std::string& script) {
        // The child reads commands from `in` and answers on `out`. The parent keeps in[1] open
        // until the child is dead, since end of input could let the editor finish normally.
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        // The binary is started directly, not through Slides: the pid to kill must be the editor's
        // own, not that of a timeout wrapper.
        const pid_t child = ::fork();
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
        // The stream takes over out[0], so the fclose below closes the descriptor too.
        FILE* reply = ::fdopen(out[0], "r");
        // Blocks until a whole line arrives and keeps its newline; gives an empty string once the
        // child has closed its output.
        auto line = [&] {
            char buffer[256] = {};
            return std::fgets(buffer, sizeof buffer, reply) ? std::string(buffer) : std::string();
        };
        const std::string opened = line();
        EXPECT_EQ(opened.rfind("opened ", 0), 0u) << opened;
        EXPECT_EQ(::write(in[1], script.data(), script.size()), ssize_t(script.size()));
        // One reply is expected for each newline-ended command.
        size_t lines = 0;
        for (char c : script)
            lines += c == '\n';
        // Waiting for every reply makes sure the kill lands after the last command has been
        // handled, not at a random point within the script.
        for (size_t i = 1; i <= lines; ++i) {
            EXPECT_EQ(line(), std::to_string(i) + ": ok\n");
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(in[1]);
        std::fclose(reply);
        // Death by signal proves the editor was still running when killed and had no chance to
        // clean up.
        EXPECT_TRUE(WIFSIGNALED(status));
        // Cuts the 7 characters of "opened " and the final newline: a 12-character line leaves 4
        // characters from position 7.
        return opened.size() > 8 ? opened.substr(7, opened.size() - 8) : std::string();
    }

    testsupport::ScopedDir dir;
    std::string deck;
    std::string scratch;
};

TEST_F(PptxResumeCommand, SuspendedEditsComeBackForEveryPreference) {
    // With the package unchanged, even --abandon must bring the edits back. Each round makes its
    // own suspend, because the resume before it used up the saved files.
    const std::vector<std::vector<std::string>> preferences = {{}, {"--recover"}, {"--abandon"}};
    for (const std::vector<std::string>& preference : preferences) {
        SCOPED_TRACE(preference.empty() ? "report" : preference[0]);
        const std::string signature = EditAndSuspend("select outline 0 0\ntype Z\n");
        ASSERT_FALSE(signature.empty());
        // Undo is possible after the resume: the history came back with the edit.
        const testsupport::RunResult run = Resume(signature, preference, "possible undo\n");
        ASSERT_EQ(run.status, 0) << run.err << run.out;
        EXPECT_NE(run.out.find("1: possible yes"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("0: ZTitle 1\n"), std::string::npos) << run.out;
        // The resumed process ended without a suspend: its document's files are gone.
        EXPECT_TRUE(FilesOf(signature).empty());
        // The package itself was never written: the next round starts from it again.
        EXPECT_EQ(
            pptx_save_support::Find(pptx_save_support::StoredEntries(deck), "ppt/slides/slide1.xml")
                ->data.find("ZTitle"),
            std::string::npos);
    }
}

TEST_F(PptxResumeCommand, AReplacedPackageIsRefusedOrOpenedAfresh) {
    // The same-size round shows that a replacement is noticed even when the file's length gives no
    // hint.
    for (bool sameSize : {false, true}) {
        SCOPED_TRACE(sameSize ? "same size" : "other size");
        const std::string original = pptx_save_support::ReadFile(deck);
        const std::string signature = EditAndSuspend("select outline 0 0\ntype Z\n");
        const std::string title = sameSize ? "Title X" : "Title XYZ";
        const std::string other = pptx_save_support::ReplacementDeck(dir.str(), title);
        ASSERT_EQ(other.size() == original.size(), sameSize);
        pptx_save_support::WriteFile(deck, other);

        testsupport::RunResult run = Resume(signature, {});
        EXPECT_NE(run.status, 0);
        EXPECT_NE((run.out + run.err).find("0x07372C32"), std::string::npos) << run.err;
        EXPECT_FALSE(FilesOf(signature).empty()); // kept for another try
        // The same signature works again because the refusal kept the files. The title expected
        // has no Z: the suspended edit is dropped and the replacement's own text shown.
        run = Resume(signature, {"--abandon"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("0: " + title + "\n"), std::string::npos) << run.out;
        EXPECT_TRUE(FilesOf(signature).empty());
        // Puts the first deck back so that the next round compares sizes against it.
        pptx_save_support::WriteFile(deck, original);
    }
}

TEST_F(PptxResumeCommand, AKilledEditIsRefusedThenRecovered) {
    // The second select ends the typing run, so the K is a finished edit before the kill.
    const std::string signature = EditAndKill("select outline 0 0\ntype K\nselect outline 20 20\n");
    ASSERT_FALSE(signature.empty());
    testsupport::RunResult run = Resume(signature, {});
    EXPECT_NE(run.status, 0);
    EXPECT_NE((run.out + run.err).find("0x07372C33"), std::string::npos) << run.err << run.out;
    // Undo is asked about before the save, since saving ends the undo history.
    run = Resume(signature, {"--recover"}, "possible undo\nsave\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("1: possible yes"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("0: KTitle 1\n"), std::string::npos) << run.out;
    EXPECT_NE(
        pptx_save_support::Find(pptx_save_support::StoredEntries(deck), "ppt/slides/slide1.xml")
            ->data.find("KTitle 1"),
        std::string::npos);
    // Nothing of the killed session nor of the recovered one is left.
    EXPECT_TRUE(FilesOf(signature).empty()) << testing::PrintToString(FilesOf(signature));
}

TEST_F(PptxResumeCommand, AProcessKilledBeforeAnyEditReopensAfresh) {
    // Only a selection is made, so there is nothing to recover and a resume without any preference
    // succeeds, unlike after a killed edit.
    const std::string signature = EditAndKill("select outline 0 0\n");
    ASSERT_FALSE(signature.empty());
    const testsupport::RunResult run = Resume(signature, {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("0: Title 1\n"), std::string::npos) << run.out;
    EXPECT_TRUE(FilesOf(signature).empty());
}

TEST_F(PptxResumeCommand, ALaterSavedStateVersionIsRefused) {
    const std::string signature = EditAndSuspend("select outline 0 0\ntype Z\n");
    const std::string state =
        scratch + "/" + signature.substr(0, signature.find(':')) + "PptSavedState.zuv";
    std::string bytes = pptx_save_support::ReadFile(state);
    // Guards the write to the first byte below against an empty or cut-off file.
    ASSERT_GE(bytes.size(), 22u);
    bytes[0] = 3;
    pptx_save_support::WriteFile(state, bytes);
    // Even --recover does not get past the version check.
    const testsupport::RunResult run = Resume(signature, {"--recover"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE((run.out + run.err).find("0x07372C17"), std::string::npos) << run.err;
    // The refused state must stay exactly as it was altered here, neither deleted nor rewritten.
    EXPECT_EQ(pptx_save_support::ReadFile(state), bytes);
}

} // namespace pptx_resume_command_test
