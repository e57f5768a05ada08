// How often the commands that read a document open the document's own file, counted from the
// system calls strace sees: recognition, the encryption check, the checksum kept for a resume
// and the reading of the package or compound file share their openings, so that each command
// opens its input at most twice (a presentation package still more often, see below).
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
    // `most` is 2 but for a presentation package: each of its parts stored without compression
    // is read through a read-only copy of its own, which opens the package again (ten parts in
    // this deck) - those readers do not share the model's opening yet.
    const struct {
        std::vector<std::string> words;
        const char* file;
        int most;
    } cases[] = {
        {{"doc", "text"}, "crypto/inputs/plain.doc", 2},
        {{"doc", "text"}, "crypto/outputs/example.docx", 2},
        {{"sheet", "cells"}, "crypto/inputs/plain.xls", 2},
        {{"sheet", "cells"}, "crypto/outputs/example.xlsx", 2},
        {{"slides", "text"}, "crypto/inputs/plain.ppt", 2},
        {{"slides", "text"}, "poi/slideshow/61515.pptx", 2 + 10},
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
        EXPECT_LE(opens, c.most);
    }
}

} // namespace input_opens_test
