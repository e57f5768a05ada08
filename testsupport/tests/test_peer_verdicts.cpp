// Kept answers of outside readers: asked once, taken after, asked again when what the peer
// reads changes, and refused when a kept file was edited.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/peer-verdicts.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace {

namespace fs = std::filesystem;

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* was = ::getenv(name);
        had_ = was != nullptr;
        if (had_)
            was_ = was;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_, was_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    bool had_ = false;
    std::string was_;
};

struct World {
    testsupport::ScopedDir dir;
    std::string store = dir / "store";
    std::string input = dir / "input.txt";
    std::string runs = dir / "runs";
    ScopedEnv storeEnv{"OSTX_PEER_VERDICTS", store};
    ScopedEnv modeEnv{"OSTX_PEERS", "cached"};
    ScopedEnv rootEnv{"OSTX_PEER_KEPT_ROOT", dir.str()};

    World() { Write(input, "first\n"); }

    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    // A peer that counts its runs and answers with its input, upper-cased, and a line on
    // standard error.
    testsupport::PeerQuestion Question() const {
        testsupport::PeerQuestion q;
        q.name = "upper";
        q.argv = {"sh", "-c", "echo run >> \"$0\"; tr a-z A-Z < \"$1\"; echo said >&2", runs,
                  input};
        q.inputs = {input};
        q.packages = {"coreutils"};
        q.args = {"upper"};
        return q;
    }

    int Runs() const {
        std::ifstream in(runs);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    }

    std::vector<fs::path> Kept() const {
        std::vector<fs::path> files;
        if (fs::exists(store))
            for (const auto& e : fs::recursive_directory_iterator(store))
                if (e.is_regular_file() && e.path().extension() == ".json")
                    files.push_back(e.path());
        return files;
    }
};

TEST(PeerVerdicts, AskedOnceThenTakenAndAskedAgainForANewInput) {
    World w;
    const auto first = testsupport::AskPeer(w.Question());
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, "FIRST\n");
    EXPECT_EQ(first.err, "said\n");
    EXPECT_EQ(w.Runs(), 1);
    ASSERT_EQ(w.Kept().size(), 1u);

    const auto again = testsupport::AskPeer(w.Question());
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "FIRST\n");
    EXPECT_EQ(again.err, "said\n");
    EXPECT_EQ(w.Runs(), 1) << "the kept answer was not taken";

    // The same name with other contents is another question.
    World::Write(w.input, "second\n");
    EXPECT_EQ(testsupport::AskPeer(w.Question()).out, "SECOND\n");
    EXPECT_EQ(w.Runs(), 2);
    EXPECT_EQ(w.Kept().size(), 2u);

    // The full run asks every peer again.
    ScopedEnv refresh("OSTX_PEERS", "refresh");
    EXPECT_EQ(testsupport::AskPeer(w.Question()).out, "SECOND\n");
    EXPECT_EQ(w.Runs(), 3);
}

// A file outside the corpus and the source tree (a check's own save, which mostly differs
// from run to run) asks the peer every time and is not kept.
TEST(PeerVerdicts, AFileACheckMadeIsNotKept) {
    World w;
    ::unsetenv("OSTX_PEER_KEPT_ROOT");
    testsupport::AskPeer(w.Question());
    EXPECT_EQ(testsupport::AskPeer(w.Question()).out, "FIRST\n");
    EXPECT_EQ(w.Runs(), 2);
    EXPECT_TRUE(w.Kept().empty());
}

// A check's copy of a corpus file (copied to a name of its own) is the corpus file: kept.
TEST(PeerVerdicts, ACopyOfACorpusFileIsKept) {
    World w;
    ::unsetenv("OSTX_PEER_KEPT_ROOT");
    std::filesystem::copy_file(testsupport::CorpusPath("poi/document/53379.doc"), w.input,
                               std::filesystem::copy_options::overwrite_existing);
    testsupport::PeerQuestion q = w.Question();
    q.argv = {"sh", "-c", "echo run >> \"$0\"; wc -c < \"$1\"", w.runs, w.input};
    const std::string first = testsupport::AskPeer(q).out;
    EXPECT_EQ(testsupport::AskPeer(q).out, first);
    EXPECT_EQ(w.Runs(), 1);
    EXPECT_EQ(w.Kept().size(), 1u);
}

// A peer that names its input in its answer is answered with the input's path of the asking
// checkout, not the one of the run that kept the answer.
TEST(PeerVerdicts, AnInputNamedInTheAnswerIsNamedByItsPathHere) {
    World w;
    testsupport::PeerQuestion q = w.Question();
    q.argv = {"sh", "-c", "echo run >> \"$0\"; echo \"file $1\"; echo \"$1 said\" >&2", w.runs,
              w.input};
    EXPECT_EQ(testsupport::AskPeer(q).out, "file " + w.input + "\n");
    const std::string moved = w.dir / "moved.txt";
    std::filesystem::copy_file(w.input, moved);
    q.inputs = {moved};
    const auto r = testsupport::AskPeer(q);
    EXPECT_EQ(w.Runs(), 1);
    EXPECT_EQ(r.out, "file " + moved + "\n");
    EXPECT_EQ(r.err, moved + " said\n");
}

TEST(PeerVerdicts, AnswersThatAreNotTextAndOutputFilesAreKept) {
    World w;
    testsupport::PeerQuestion q = w.Question();
    const std::string written = w.dir / "written.bin";
    q.argv = {"sh", "-c", "echo run >> \"$0\"; printf '\\377\\000x'; printf 'made' > \"$1\"", w.runs,
              written};
    q.outputs = {{"written", written}};
    const auto first = testsupport::AskPeer(q);
    ASSERT_EQ(first.out, std::string("\xFF\0x", 3));
    fs::remove(written);
    const auto again = testsupport::AskPeer(q);
    EXPECT_EQ(w.Runs(), 1);
    EXPECT_EQ(again.out, std::string("\xFF\0x", 3));
    EXPECT_EQ(testsupport::ReadAll<std::string>(written), "made");
}

// Each edit a hand could make to a kept answer is found: the answer, the version or inputs it
// claims, its key, or the file's whole form.
TEST(PeerVerdicts, AnEditedAnswerIsRefusedWithWords) {
    struct Edit {
        const char* what;
        std::string (*apply)(const std::string&);
    };
    const Edit edits[] = {
        {"answer", [](const std::string& t) {
             return std::regex_replace(t, std::regex("\"size\": 6"), "\"size\": 9");
         }},
        {"version", [](const std::string& t) {
             return std::regex_replace(t, std::regex("\"coreutils=[^\"]*\""), "\"coreutils=0\"");
         }},
        {"inputs", [](const std::string& t) {
             // The first digit of the input's hash.
             std::string out = t;
             const size_t at = out.find('"', out.find('[', out.find("\"inputs\"")));
             out[at + 1] = out[at + 1] == '0' ? '1' : '0';
             return out;
         }},
        {"form", [](const std::string& t) { return t.substr(0, t.size() / 2); }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        World w;
        ASSERT_EQ(testsupport::AskPeer(w.Question()).status, 0);
        ASSERT_EQ(w.Kept().size(), 1u);
        const fs::path kept = w.Kept()[0];
        const std::string text = testsupport::ReadAll<std::string>(kept.string());
        const std::string edited = e.apply(text);
        ASSERT_NE(edited, text) << "the edit did not apply";
        World::Write(kept.string(), edited);
        const auto r = testsupport::AskPeer(w.Question());
        EXPECT_EQ(r.status, -2);
        EXPECT_NE(r.err.find(kept.string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("tools/test.sh --full"), std::string::npos) << r.err;
        EXPECT_EQ(w.Runs(), 1);
    }
}

// Python's side of the store reads and checks what this side keeps, and the other way round:
// one format, one seal.
TEST(PeerVerdicts, PythonChecksTheSealsThisSideWritesAndTheOtherWayRound) {
    World w;
    ASSERT_EQ(testsupport::AskPeer(w.Question()).status, 0);
    const std::string script =
        "import sys; sys.path.insert(0, sys.argv[1]); import peer_verdicts as p\n"
        "a = p.run('upper', ['sh', '-c', 'exit 3'], [sys.argv[2]], ['coreutils'], args=['upper'])\n"
        "assert (a.returncode, a.stdout, a.stderr) == (0, b'FIRST\\n', b'said\\n'), vars(a)\n"
        "b = p.run('upper', ['sh', '-c', 'echo py'], [sys.argv[2]], ['coreutils'], args=['py'])\n"
        "assert b.stdout == b'py\\n'\n";
    const auto r = testsupport::Run({"/usr/bin/python3", "-c", script,
                                     std::string(OSTX_SOURCE_DIR) + "/testsupport", w.input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(w.Runs(), 1);
    // The answer python kept is taken here.
    testsupport::PeerQuestion q = w.Question();
    q.argv = {"sh", "-c", "exit 3"};
    q.args = {"py"};
    const auto taken = testsupport::AskPeer(q);
    EXPECT_EQ(taken.status, 0);
    EXPECT_EQ(taken.out, "py\n");
}

} // namespace
