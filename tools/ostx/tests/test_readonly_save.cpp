// A save over a file its user may not write: every engine refuses it in words and leaves the
// file's bytes as they were, though the folder would let a new file be renamed over it. Run as
// an ordinary user: under root (which may write anything) the program runs as "nobody".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_readonly_save {

namespace {

namespace fs = std::filesystem;

TEST(OstxReadOnlySaveCorpus, EveryEngineRefusesAndTheFileStays) {
    struct Case {
        const char* corpus;
        const char* name;
        std::vector<std::string> command; // before the file
        std::vector<std::string> steps;   // after the file (sheet) ...
        const char* script;               // ... or a script (slides, doc)
    };
    const Case cases[] = {
        {"poi/spreadsheet/SampleSS.xls",
         "a.xls",
         {"sheet", "edit"},
         {"select", "A1", "type", "x", "save"},
         nullptr},
        {"poi/spreadsheet/SampleSS.xlsx",
         "a.xlsx",
         {"sheet", "edit"},
         {"select", "A1", "type", "x", "save"},
         nullptr},
        {"poi/slideshow/SampleShow.ppt",
         "a.ppt",
         {"slides", "edit"},
         {},
         "select outline 0 0\ntype x\nsave\n"},
        {"poi/slideshow/SampleShow.pptx",
         "a.pptx",
         {"slides", "edit"},
         {},
         "select outline 0 0\ntype x\nsave\n"},
        {"poi/document/simple.doc", "a.doc", {"doc", "edit"}, {}, "select 0 0\ntype x\nsave\n"},
        {"poi/document/sample.docx", "a.docx", {"doc", "edit"}, {}, "select 0 0\ntype x\nsave\n"},
    };
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedDir dir;
        // The folder is open to everyone, so that only the file's own bits can stop the save.
        fs::permissions(dir.path(), fs::perms::all);
        const std::string file = dir / c.name;
        fs::copy_file(testsupport::CorpusPath(c.corpus), file);
        fs::permissions(file,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const auto before = testsupport::ReadAll(file);
        std::vector<std::string> args = c.command;
        args.push_back(file);
        args.push_back("--scratch");
        args.push_back(dir / "scratch");
        if (c.script != nullptr) {
            testsupport::WriteAll(dir / "script.txt", std::string(c.script));
            fs::permissions(dir / "script.txt", fs::perms::all);
            args.push_back("--script");
            args.push_back(dir / "script.txt");
        }
        args.insert(args.end(), c.steps.begin(), c.steps.end());

        testsupport::RunResult run;
        if (root) {
            // ostx itself is run by setpriv as "nobody", with no supplementary groups.
            std::vector<std::string> argv = {"/usr/bin/timeout",
                                             "-k",
                                             "5",
                                             std::to_string(ostxtest::kTimeLimit),
                                             "/usr/bin/setpriv",
                                             "--reuid=65534",
                                             "--regid=65534",
                                             "--clear-groups",
                                             OSTX_OSTX_PATH};
            argv.insert(argv.end(), args.begin(), args.end());
            run = testsupport::Run(argv);
        } else {
            run = ostxtest::Ostx(args);
        }
        EXPECT_NE(run.status, 0) << run.out;
        EXPECT_NE(run.err.find("read"), std::string::npos) << run.err; // "read-only" in words
        EXPECT_EQ(testsupport::ReadAll(file), before);
        // Nothing of the refused save (a hidden new file) is left beside the file.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}

} // namespace

} // namespace test_readonly_save
