// How often the program opens the document it is started with, counted from the system calls
// strace sees: from the start to the document's first painted screen (after which the program
// quits by itself), a document, workbook or presentation is opened at most twice. The
// presentation screen draws the slide it shows from a one-slide copy of the deck; that copy
// is written from the opening the engine already holds, and the parts of a package are read
// on it too, so the count does not grow with the slides drawn or the parts read.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/corpus.h"
#include "testsupport/file-opens.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace ostrane_input_opens_test {

namespace fs = std::filesystem;

TEST(OstraneInputOpensCorpus, OpensTheDocumentItShowsAtMostTwice) {
    // tools/setup.sh installs strace with the rest; without it the check cannot be made.
    ASSERT_TRUE(testsupport::HaveStrace())
        << "strace (Debian package strace) is not installed: the openings of the document "
           "cannot be counted";
    testsupport::ScopedDir dir;
    const std::string runtime = dir / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const char* const files[] = {
        "crypto/inputs/plain.doc",
        "crypto/outputs/example.docx",
        // Pictures on the first screen, read on the package's one opening.
        "poi/document/issue_51265_3.docx",
        "crypto/inputs/plain.xls",
        "crypto/outputs/example.xlsx",
        "crypto/inputs/plain.ppt",
        // Decks: the slide on show is drawn from a one-slide copy.
        "poi/slideshow/61515.pptx",
    };
    for (const char* file : files) {
        const fs::path source = testsupport::CorpusPath(file);
        const std::string copy = dir / ("shown" + source.extension().string());
        SCOPED_TRACE(file);
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
        const std::string log = dir / "strace.log";
        std::vector<std::string> argv = testsupport::UnderStrace(
            {OSTX_OSTRANE, "--home", dir / "home", "--exit-after-first-paint", copy}, log);
        argv.insert(argv.begin(),
                    {"env", "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime,
                     "HOME=" + dir.str(), "XDG_CONFIG_HOME=" + (dir / "config"),
                     "XDG_CACHE_HOME=" + (dir / "cache"), "timeout", "-k", "5", "90"});
        const auto run = testsupport::Run(argv, 120);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind("first-paint-ms ", 0), 0u) << run.out;
        const int opens = testsupport::OpensOfFile(testsupport::ReadLog(log), copy);
        EXPECT_GE(opens, 1) << "the log shows no opening of the document at all";
        EXPECT_LE(opens, 2);
    }
}

} // namespace ostrane_input_opens_test
