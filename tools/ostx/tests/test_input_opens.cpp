// How often the commands that read a document open the document's own file, counted from the
// system calls strace sees: recognition, the encryption check, the checksum kept for a resume
// and the reading of the package or compound file share their openings, so that each command
// opens its input at most twice. Each part of a presentation package that is read through a
// part stream of its own (slide layouts, pictures) reads on the package's descriptor, so a deck
// of many parts is opened no more often than a small one.
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/file-opens.h"
#include "testsupport/scoped-dir.h"

namespace input_opens_test {

TEST(InputOpensCorpus, EachReadingCommandOpensItsDocumentOnceOrTwice) {
    // tools/setup.sh installs strace with the rest; without it the check cannot be made.
    ASSERT_TRUE(testsupport::HaveStrace())
        << "strace (Debian package strace) is not installed: the openings of the input file "
           "cannot be counted";
    testsupport::ScopedDir dir;
    // The last deck has nine slide masters with ninety-nine layouts, and pictures.
    const struct {
        std::vector<std::string> words;
        const char* file;
    } cases[] = {
        {{"doc", "text"}, "crypto/inputs/plain.doc"},
        {{"doc", "text"}, "crypto/outputs/example.docx"},
        {{"sheet", "cells"}, "crypto/inputs/plain.xls"},
        {{"sheet", "cells"}, "crypto/outputs/example.xlsx"},
        {{"slides", "text"}, "crypto/inputs/plain.ppt"},
        {{"slides", "text"}, "poi/slideshow/61515.pptx"},
        {{"slides", "text"}, "poi/slideshow/aascu.org_hbcu_leadershipsummit_cooper_.pptx"},
    };
    for (const auto& c : cases) {
        const std::string path = testsupport::CorpusPath(c.file);
        SCOPED_TRACE(c.words[0] + " " + c.words[1] + " " + path);
        const std::string log = dir / "strace.log";
        std::vector<std::string> argv = c.words;
        argv.insert(argv.begin(), OSTX_OSTX_PATH);
        argv.push_back(path);
        argv = testsupport::UnderStrace(argv, log);
        argv.insert(argv.begin(),
                    {"/usr/bin/timeout", "-k", "5", std::to_string(ostxtest::kTimeLimit)});
        const auto run = testsupport::Run(argv);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(run.out.empty());
        const int opens = testsupport::OpensOfFile(testsupport::ReadLog(log), path);
        EXPECT_GE(opens, 1) << "the log shows no opening of the input at all";
        EXPECT_LE(opens, 2);
    }
}

} // namespace input_opens_test
