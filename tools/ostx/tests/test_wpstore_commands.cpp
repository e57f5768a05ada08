// ostx wpstore fib: a binary Word document opened through the document model prints its FIB;
// documents the model refuses give their reason and code; nothing is left in the scratch root.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace {

using ostxtest::Lines;
using ostxtest::Ostx;
using testsupport::CorpusPath;

TEST(OstxWpStore, PrintsTheFibOrTheReasonAndLeavesNothing) {
    testsupport::ScopedDir dir;
    const std::string cache = dir / "cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    struct Case {
        const char* file;
        int status;
        const char* expect; // a line of the output, or the end of the message
    } cases[] = {
        {"poi/document/simple.doc", 0, "wIdent\t42476"},
        {"poi/document/simple.doc", 0, "ccpText\t48"},
        {"poi/document/simple.doc", 0, "story\tfootnotes\t48"},
        {"poi/document/Word6.doc", 1, "(or an older Word version) (0x07370301)"},
        {"poi/document/word2.doc", 1, "(0x07370301)"},
        {"poi/document/PasswordProtected.doc", 1, "password-protected (0x07370302)"},
        {"crypto/inputs/rc4cryptoapi_password.doc", 1, "not supported (0x07370331)"},
        {"poi/document/52449.docx", 1, "(0x07370301)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto run = Ostx({"wpstore", "fib", CorpusPath(c.file)});
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            const auto lines = Lines(run.out);
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.expect), lines.end());
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("pair\t", 0) == 0; }),
                      93);
        } else {
            EXPECT_NE(run.err.find(c.expect), std::string::npos) << run.err;
            EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        }
    }
    ::unsetenv("XDG_CACHE_HOME");
    // Every run removed its scratch folder; only the root (and no process folder) remains.
    EXPECT_EQ(testsupport::ListFolder(cache + "/ostrane"), std::vector<std::string>{});
    EXPECT_EQ(Ostx({"wpstore", "fib"}).status, 2);
}

// A refused file is described by what opening a document goes through: a damaged compound
// file is said as such, without the meaning its code has to the document-properties reader.
TEST(OstxWpStore, RefusalWordsFitOpeningADocument) {
    testsupport::ScopedDir dir;
    const std::string headerOnly = dir / "header-only.doc";
    testsupport::WriteAll(headerOnly, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) +
                                          std::string(504, '\0'));
    const std::string damaged = CorpusPath(
        "poi/spreadsheet/clusterfuzz-testcase-minimized-POIHSSFFuzzer-6137883240824832.xls");
    for (const std::string& file : {headerOnly, damaged}) {
        for (const char* view : {"fib", "text"}) {
            const auto run = Ostx({"wpstore", view, file});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "ostx: " + file +
                                   ": compound file: not a compound file, or a damaged one "
                                   "(0x07370201)\n");
        }
    }
}

} // namespace
