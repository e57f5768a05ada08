// ostx doc edit's file lines (save, save-as, copy-as, suspend) and its options, and the
// suspend-resume round between two processes, including one killed after its edits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/vstring.h"
#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"

namespace test_doc_edit_files_command {

namespace {

namespace fs = std::filesystem;
using ostxtest::Lines;
using ostxtest::Ostx;

constexpr const char kSimple[] = "This is a simple file created with Word 97-SR2.\n";

/// A copy of simple.doc in a folder of its own, with a scratch folder beside it.
struct Copy {
    Copy() {
        fs::copy_file(testsupport::CorpusPath("poi/document/simple.doc"), doc);
        fs::create_directory(scratch);
    }
    std::string Script(const std::string& text) const {
        std::ofstream(dir / "script.txt") << text;
        return dir / "script.txt";
    }
    std::string Bytes(const std::string& path) const {
        return testsupport::ReadAll<std::string>(path);
    }
    testsupport::ScopedDir dir;
    std::string doc = dir / "doc.doc";
    std::string scratch = dir / "scratch";
};

std::string TextOf(const std::string& path) {
    const auto r = Ostx({"doc", "text", path});
    EXPECT_EQ(r.status, 0) << path << ": " << r.err;
    return r.out;
}

/// "ID:CHECKSUM" from the first "signature" line of a run's output.
std::string SignatureIn(const std::string& out) {
    for (const std::string& line : Lines(out))
        if (line.rfind("signature\t", 0) == 0)
            return line.substr(10);
    return {};
}

TEST(DocEditFilesCommandCorpus, SavesWriteWhatTheScriptMade) {
    const struct {
        const char* name;
        const char* script;  // {dir} stands for the test's folder
        const char* written; // the file to read afterwards, in the folder
        std::string text;
        bool originalKept; // doc.doc byte for byte as it was
        bool originalExists;
    } cases[] = {
        {"save in place", "select 0 0\ntype Saved \nsave\n", "doc.doc",
         std::string("Saved ") + kSimple, false, true},
        {"unedited save", "save\n", "doc.doc", kSimple, true, true},
        {"save as", "select 0 0\ntype As \nsave-as {dir}/as.doc\n", "as.doc",
         std::string("As ") + kSimple, true, true},
        {"save as, moving", "select 0 0\ntype Moved \nsave-as {dir}/as.doc 2 move\n", "as.doc",
         std::string("Moved ") + kSimple, false, false},
        {"save a copy", "select 0 0\ntype Copied \ncopy-as {dir}/copy.doc\n", "copy.doc",
         std::string("Copied ") + kSimple, true, true},
        {"save as, then typing and saving there",
         "save-as {dir}/as.doc\nselect 0 0\ntype Two \nsave\n", "as.doc",
         std::string("Two ") + kSimple, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Copy copy;
        const std::string before = copy.Bytes(copy.doc);
        std::string script = c.script;
        if (const size_t at = script.find("{dir}"); at != std::string::npos)
            script.replace(at, 5, copy.dir.str());
        const auto r = Ostx({"doc", "edit", copy.doc, "--script", copy.Script(script)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(TextOf(copy.dir / c.written), c.text);
        EXPECT_EQ(fs::exists(copy.doc), c.originalExists);
        if (c.originalKept) {
            EXPECT_EQ(copy.Bytes(copy.doc), before);
        }
        EXPECT_TRUE(r.out.ends_with(c.text)) << r.out;
        // Nothing is left beside the files the script named.
        for (const auto& entry : fs::directory_iterator(copy.dir.path())) {
            const std::string name = entry.path().filename();
            EXPECT_TRUE(name == "doc.doc" || name == "as.doc" || name == "copy.doc" ||
                        name == "script.txt" || name == "scratch")
                << name;
        }
    }
}

// A save gives the document the saved file's checksum; a copy leaves the document tied to its
// own file, so its signature keeps the checksum it had.
TEST(DocEditFilesCommandCorpus, SignaturesFollowSavesNotCopies) {
    Copy copy;
    const auto copied =
        Ostx({"doc", "edit", copy.doc, "--scratch", copy.scratch, "--script",
              copy.Script("select 0 0\ntype x\ncopy-as " + (copy.dir / "c.doc") + "\nsuspend\n")});
    ASSERT_EQ(copied.status, 0) << copied.err;
    const auto info = Ostx({"doc", "info", copy.doc});
    ASSERT_EQ(info.status, 0) << info.err;
    const std::string original = SignatureIn(info.out.substr(0, 0) + copied.out);
    // doc info prints "signature<TAB>ID CHECKSUM"; the document's file is unchanged.
    std::string opened;
    for (const std::string& line : Lines(info.out))
        if (line.rfind("signature\t", 0) == 0)
            opened = line.substr(line.find(' ') + 1);
    ASSERT_FALSE(opened.empty()) << info.out;
    EXPECT_EQ(original.substr(original.find(':') + 1), opened) << "a copy keeps the checksum";
    EXPECT_EQ(TextOf(copy.dir / "c.doc"), std::string("x") + kSimple);

    const auto r = Ostx(
        {"doc", "edit", copy.doc, "--script",
         copy.Script("select 0 0\ntype x\nsave\ntype y\nsave-as " + (copy.dir / "b.doc") + "\n")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u);
    ASSERT_EQ(lines[0].rfind("signature\t", 0), 0u) << r.out;
    ASSERT_EQ(lines[1].rfind("signature\t", 0), 0u) << r.out;
    const std::string saved = lines[0].substr(10), savedAs = lines[1].substr(10);
    const auto checksum = [](const std::string& s) { return s.substr(s.find(':') + 1); };
    // The same document, so the same identifier; different contents, different checksums.
    EXPECT_EQ(saved.substr(0, saved.find(':')), savedAs.substr(0, savedAs.find(':')));
    EXPECT_NE(checksum(saved), opened);
    EXPECT_NE(checksum(saved), checksum(savedAs));
    EXPECT_EQ(TextOf(copy.doc), std::string("x") + kSimple);
    EXPECT_EQ(TextOf(copy.dir / "b.doc"), std::string("xy") + kSimple);
}

TEST(DocEditFilesCommandCorpus, RefusedFileLinesEndTheRunAndLeaveTheFiles) {
    const struct {
        const char* name;
        std::string script;
        const char* words; // in the error
    } cases[] = {
        {"save as onto an existing file", "select 0 0\ntype x\nsave-as {dir}/taken.doc\n",
         "0x0737010C"},
        {"save as without a path", "save-as\n", "line 1"},
        {"save as with an unknown word", "save-as {dir}/n.doc sideways\n", "line 1"},
        {"copy as without a path", "copy-as\n", "line 1"},
        {"a line after a suspend", "suspend\nsave\n", "suspend"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Copy copy;
        testsupport::WriteAll(copy.dir / "taken.doc", std::string("mine"));
        const std::string before = copy.Bytes(copy.doc);
        std::string script = c.script;
        if (const size_t at = script.find("{dir}"); at != std::string::npos)
            script.replace(at, 5, copy.dir.str());
        const auto r = Ostx(
            {"doc", "edit", copy.doc, "--scratch", copy.scratch, "--script", copy.Script(script)});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_EQ(copy.Bytes(copy.dir / "taken.doc"), "mine");
        EXPECT_EQ(copy.Bytes(copy.doc), before);
        EXPECT_FALSE(fs::exists(copy.dir / "n.doc"));
    }
    // With "overwrite" the same save-as replaces the file.
    Copy copy;
    testsupport::WriteAll(copy.dir / "taken.doc", std::string("mine"));
    const auto r = Ostx({"doc", "edit", copy.doc, "--script",
                         copy.Script("save-as " + (copy.dir / "taken.doc") + " 2 overwrite\n")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TextOf(copy.dir / "taken.doc"), kSimple);
}

// Packages, plain and encrypted, are saved as packages of their own kind: save-as and copy-as
// without edits give the package as it is, doc convert keeps the format unless told another,
// and a binary format asked of a package is refused (no conversion between them) before any
// file is made.
TEST(DocEditFilesCommandCorpus, PackagesSaveAsPackages) {
    const struct {
        const char* corpus;
        const char* password;
    } documents[] = {{"poi/document/60329.docx", nullptr},
                     {"crypto/inputs/ecma376standard_password.docx", "Password1234_"}};
    for (const auto& d : documents) {
        SCOPED_TRACE(d.corpus);
        testsupport::ScopedDir dir;
        const std::string doc = dir / "doc.docx";
        fs::copy_file(testsupport::CorpusPath(d.corpus), doc);
        const std::string original = testsupport::ReadAll<std::string>(doc);
        std::ofstream(dir / "script.txt")
            << "save\nsave-as " << (dir / "as.docx") << "\ncopy-as " << (dir / "copy.docx") << "\n";
        std::vector<std::string> argv = {"doc", "edit", doc, "--script", dir / "script.txt"};
        if (d.password)
            argv.insert(argv.end(), {"--password", d.password});
        const auto r = Ostx(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Lines(r.out)[0].rfind("signature\t", 0), 0u) << r.out;
        for (const char* name : {"doc.docx", "as.docx", "copy.docx"})
            EXPECT_EQ(testsupport::ReadAll<std::string>(dir / name), original) << name;

        std::vector<std::string> convert = {"doc", "convert", doc, dir / "converted.docx"};
        if (d.password)
            convert.insert(convert.end(), {"--password", d.password});
        const auto c = Ostx(convert);
        ASSERT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(testsupport::ReadAll<std::string>(dir / "converted.docx"), original);

        std::ofstream(dir / "binary.txt") << "save-as " << (dir / "b.doc") << " 2\n";
        argv[4] = dir / "binary.txt";
        const auto refused = Ostx(argv);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("0x073700FE"), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(dir / "b.doc"));
    }
}

TEST(DocEditFilesCommandCorpus, TimesReportEachStepAndThePeakMemory) {
    Copy copy;
    const auto r = Ostx({"doc", "edit", copy.doc, "--times", "--print", "none", "--script",
                         copy.Script("select 0 0\ntype x\nsave\n")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> steps;
    for (const std::string& line : Lines(r.err)) {
        const auto fields = line.find('\t');
        ASSERT_NE(fields, std::string::npos) << line;
        if (line.rfind("time\t", 0) == 0) {
            const std::string rest = line.substr(5);
            steps.push_back(rest.substr(0, rest.find('\t')));
            EXPECT_GE(std::stod(rest.substr(rest.find('\t') + 1)), 0.0) << line;
        } else {
            EXPECT_EQ(line.substr(0, fields), "peak-rss-kib");
            EXPECT_GT(std::stol(line.substr(fields + 1)), 0);
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"open", "script", "save", "close"}));
    EXPECT_EQ(r.out, "signature\t" + SignatureIn(r.out) + "\n") << "--print none: no text";
    EXPECT_EQ(TextOf(copy.doc), std::string("x") + kSimple);
}

// Suspended by one process, resumed by another: the edits come back (a character typed last,
// whose change was still open, too), and undo in the resuming process reaches the edits made
// before the suspend.
TEST(DocEditFilesCommandCorpus, SuspendedEditsComeBackInAnotherProcess) {
    Copy copy;
    const std::string before = copy.Bytes(copy.doc);
    const auto suspended = Ostx({"doc", "edit", copy.doc, "--scratch", copy.scratch, "--script",
                                 copy.Script("select 0 0\ntype Kept \ntype !\nsuspend\n")});
    ASSERT_EQ(suspended.status, 0) << suspended.err;
    const std::string signature = SignatureIn(suspended.out);
    ASSERT_FALSE(signature.empty()) << suspended.out;
    EXPECT_EQ(suspended.out, "signature\t" + signature + "\n") << "no text after a suspend";
    EXPECT_EQ(copy.Bytes(copy.doc), before) << "a suspend writes no user file";

    const auto resumed = Ostx({"doc", "resume", copy.doc, signature, "--scratch", copy.scratch});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_TRUE(resumed.out.ends_with(std::string("Kept !") + kSimple)) << resumed.out;

    const auto undone = Ostx({"doc", "resume", copy.doc, signature, "--scratch", copy.scratch,
                              "--script", copy.Script("undo\nundo\n")});
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_TRUE(undone.out.ends_with(kSimple)) << undone.out;
    EXPECT_EQ(undone.out.find("Kept"), std::string::npos) << undone.out;

    // The undo was kept through the next suspend; redo brings the edit back and a save in the
    // resumed document writes it.
    const auto saved = Ostx({"doc", "resume", copy.doc, signature, "--scratch", copy.scratch,
                             "--script", copy.Script("redo\nredo\nsave\n")});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(TextOf(copy.doc), std::string("Kept !") + kSimple);
}

/// A child process that opens `doc` in the engine with `scratch` as its folder, types each of
/// `texts` in turn at the start, writes the signature to `signatureFile` and kills itself with
/// SIGKILL.
void TypeAndDie(const std::string& doc, const std::string& scratch,
                const std::vector<std::u16string>& texts, const std::string& signatureFile) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::u16string folder = fs::path(scratch).u16string();
        const std::u16string path = fs::path(doc).u16string();
        pgw_file* engine = nullptr;
        pgw_file_signature signature{};
        if (pgw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(folder.c_str()),
                                  &engine) != kResultOk ||
            pgw_file_open_file(engine, reinterpret_cast<const uint16_t*>(path.c_str()), nullptr,
                               &signature, nullptr) != kResultOk)
            _exit(3);
        IModel* model = PgwFileModel(engine);
        for (const std::u16string& text : texts) {
            VString v;
            if (model == nullptr ||
                v.SetString(reinterpret_cast<const uint16_t*>(text.data()), unsigned(text.size()),
                            VString::kEncodeUTF16LE) != kResultOk ||
                model->SetText(&v, 0) != kResultOk)
                _exit(4);
        }
        std::ofstream(signatureFile)
            << std::to_string(signature.uniqueID) + ":" + std::to_string(signature.checksum);
        raise(SIGKILL);
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// A process killed after acknowledged edits: a plain resume asks for a choice (and changes
// nothing), recover brings every edit back (the last one too), abandon opens the file as saved.
TEST(DocEditFilesCommandCorpus, EditsOfAKilledProcessAreRecoveredOrAbandoned) {
    const struct {
        const char* choice;
        std::string text;
    } cases[] = {
        {"--recover", std::string("Lost? More ") + kSimple},
        {"--abandon", kSimple},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        Copy copy;
        const std::string before = copy.Bytes(copy.doc);
        TypeAndDie(copy.doc, copy.scratch, {u"Lost? ", u"More "}, copy.dir / "signature");
        const std::string signature = copy.Bytes(copy.dir / "signature");
        ASSERT_FALSE(signature.empty());
        std::vector<std::pair<std::string, std::string>> folder;
        for (const auto& entry : fs::directory_iterator(copy.scratch))
            folder.emplace_back(entry.path(), copy.Bytes(entry.path()));
        std::sort(folder.begin(), folder.end());

        const auto asked = Ostx({"doc", "resume", copy.doc, signature, "--scratch", copy.scratch});
        EXPECT_EQ(asked.status, 1);
        EXPECT_NE(asked.err.find("0x0737032E"), std::string::npos) << asked.err;
        std::vector<std::pair<std::string, std::string>> after;
        for (const auto& entry : fs::directory_iterator(copy.scratch))
            after.emplace_back(entry.path(), copy.Bytes(entry.path()));
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, folder) << "asking changes nothing";

        const auto chosen =
            Ostx({"doc", "resume", copy.doc, signature, "--scratch", copy.scratch, c.choice});
        ASSERT_EQ(chosen.status, 0) << chosen.err;
        EXPECT_TRUE(chosen.out.ends_with(c.text)) << chosen.out;
        EXPECT_EQ(copy.Bytes(copy.doc), before);
        // The choice made, the next resume takes the document as it was left.
        const std::string now = SignatureIn(chosen.out);
        const auto again = Ostx({"doc", "resume", copy.doc, now, "--scratch", copy.scratch});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(again.out.ends_with(c.text)) << again.out;
    }
}

} // namespace

} // namespace test_doc_edit_files_command
