// ostx wpstore fib: a binary Word document opened through the document model prints its FIB;
// documents the model refuses give their reason and code; nothing is left in the scratch root.
// With --batch, one run shows a view of many files, each in a record of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_wpstore_commands {

namespace {

using ostxtest::Lines;
using ostxtest::Ostx;
using testsupport::CorpusPath;

TEST(OstxWpStoreCorpus, PrintsTheFibOrTheReasonAndLeavesNothing) {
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

/// One file's record of a --batch run.
struct Record {
    std::string path;
    int status = -1;
    std::string view;
};

/// The records of a --batch run's output; `whole` is false when bytes are left that do not
/// form a record.
std::vector<Record> Records(const std::string& out, bool* whole) {
    std::vector<Record> records;
    size_t at = 0;
    *whole = false;
    while (at < out.size()) {
        const size_t headEnd = out.find('\n', at);
        if (headEnd == std::string::npos || out.compare(at, 5, "file\t") != 0)
            return records;
        Record r;
        r.path = out.substr(at + 5, headEnd - at - 5);
        const size_t statusEnd = out.find('\n', headEnd + 1);
        unsigned long size = 0;
        if (statusEnd == std::string::npos ||
            std::sscanf(out.c_str() + headEnd + 1, "status\t%d\t%lu\n", &r.status, &size) != 2 ||
            statusEnd + 1 + size > out.size())
            return records;
        r.view = out.substr(statusEnd + 1, size);
        records.push_back(r);
        at = statusEnd + 1 + size;
    }
    *whole = true;
    return records;
}

// --batch: one record per file in the order given, each file's view as a run of it alone
// prints it; a refused file gets its usual message and the run goes on to the next.
TEST(OstxWpStoreCorpus, BatchShowsEachFileAndGoesOnPastARefusedOne) {
    testsupport::ScopedDir dir;
    const std::string cache = dir / "cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::string simple = CorpusPath("poi/document/simple.doc");
    const std::string word6 = CorpusPath("poi/document/Word6.doc");
    const std::string notes = CorpusPath("poi/document/footnote.doc");
    const std::string missing = dir / "missing.doc";

    const auto run = Ostx({"wpstore", "fib", "--batch", simple, word6, notes, missing});
    EXPECT_EQ(run.status, 1) << run.err;
    bool whole = false;
    const auto records = Records(run.out, &whole);
    EXPECT_TRUE(whole) << run.out;
    ASSERT_EQ(records.size(), 4u) << run.out;
    const std::string paths[] = {simple, word6, notes, missing};
    const int statuses[] = {0, 1, 0, 1};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(records[i].path, paths[i]);
        EXPECT_EQ(records[i].status, statuses[i]);
        const auto alone = Ostx({"wpstore", "fib", paths[i]});
        EXPECT_EQ(alone.status, statuses[i]);
        EXPECT_EQ(records[i].view, alone.out);
        EXPECT_EQ(records[i].view.empty(), statuses[i] != 0);
    }
    // One message for each refused file, naming it, as a run of that file alone gives it.
    const auto messages = Lines(run.err);
    ASSERT_EQ(messages.size(), 2u) << run.err;
    EXPECT_EQ(messages[0], Lines(Ostx({"wpstore", "fib", word6}).err).at(0));
    EXPECT_NE(messages[0].find(word6), std::string::npos);
    EXPECT_NE(messages[0].find("(0x07370301)"), std::string::npos);
    EXPECT_NE(messages[1].find(missing), std::string::npos);

    // All read: status 0. --story reaches every file.
    const auto text = Ostx({"wpstore", "text", "--batch", "--story", "main", simple, notes});
    EXPECT_EQ(text.status, 0) << text.err;
    const auto texts = Records(text.out, &whole);
    EXPECT_TRUE(whole);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].view, "This is a simple file created with Word 97-SR2.\r");
    EXPECT_EQ(texts[1].view, Ostx({"wpstore", "text", notes, "--story", "main"}).out);
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(testsupport::ListFolder(cache + "/ostrane"), std::vector<std::string>{});

    // A view with arguments of its own, or no file: usage errors, before any file is read.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"wpstore", "plex", "--batch", simple, "55"},
          std::vector<std::string>{"wpstore", "fib", "--batch"}}) {
        const auto bad = Ostx(args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.out, "");
    }
}

// A refused file is described by what opening a document goes through: a damaged compound
// file is said as such, without the meaning its code has to the document-properties reader.
TEST(OstxWpStoreCorpus, RefusalWordsFitOpeningADocument) {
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

} // namespace test_wpstore_commands
