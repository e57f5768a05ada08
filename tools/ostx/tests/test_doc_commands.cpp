// ostx doc identify: one line per file (path, format number, first line ending), only regular
// files opened, failures named with file, reason and code; over the whole corpus in one run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace test_doc_commands {

namespace {

namespace fs = std::filesystem;
using ostxtest::Lines;
using ostxtest::Ostx;

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(OstxDocIdentify, LinesForWrittenFilesAndFailuresNamed) {
    testsupport::ScopedDir dir;
    testsupport::WriteAll(dir / "crlf.dat", std::string("one\r\ntwo"));
    testsupport::WriteAll(dir / "utf16.dat", std::string("\xFF\xFEh\0\r\0", 6));
    testsupport::WriteAll(dir / "rtf.txt", std::string("{\\rtf1}\n"));
    testsupport::WriteAll(dir / "rtf.dat", std::string("{\\rtf1}\n"));
    testsupport::WriteAll(dir / "empty.dat", std::string());
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const auto run =
        Ostx({"doc", "identify", dir / "crlf.dat", dir / "utf16.dat", dir / "fifo", dir / "rtf.txt",
              dir / "missing", dir / "rtf.dat", dir.str(), dir / "empty.dat"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                  dir / "crlf.dat" + "\t7\t3",
                                  dir / "utf16.dat" + "\t9\t2",
                                  dir / "rtf.txt" + "\t7\t1",
                                  dir / "rtf.dat" + "\t5\t0",
                                  dir / "empty.dat" + "\t7\t0",
                              }));
    // The FIFO, the missing file and the folder each get one line of their own, naming them.
    const auto errors = Lines(run.err);
    ASSERT_EQ(errors.size(), 3u) << run.err;
    EXPECT_EQ(errors[0].rfind("ostx: " + dir / "fifo" + ": ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("ostx: " + dir / "missing" + ": ", 0), 0u) << errors[1];
    EXPECT_EQ(errors[2].rfind("ostx: " + dir.str() + ": ", 0), 0u) << errors[2];

    // Output that cannot be delivered is a failure, said once.
    const auto full = Ostx({"doc", "identify", dir / "crlf.dat"}, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("standard output"), std::string::npos) << full.err;

    EXPECT_EQ(Ostx({"doc", "identify"}).status, 2);
    EXPECT_EQ(Ostx({"doc", "identify", "--bogus", dir / "crlf.dat"}).status, 2);
}

/// The corpus's documents that pass `unzip -t`, found in one shell process.
std::set<std::string> PassUnzipTest(const std::vector<std::string>& files) {
    testsupport::ScopedDir dir;
    std::string list;
    for (const std::string& f : files)
        list += f + '\n';
    testsupport::WriteAll(dir / "list", list);
    const auto run =
        testsupport::Run({"/bin/sh", "-c",
                          "while IFS= read -r f; do /usr/bin/unzip -tqq \"$f\" >/dev/null 2>&1 && "
                          "printf '%s\\n' \"$f\"; done < \"$0\"",
                          dir / "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    return {lines.begin(), lines.end()};
}

TEST(OstxDocIdentifyCorpus, EveryFileInOneRun) {
    const std::string root = testsupport::CorpusDir();
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 1000u);

    std::vector<std::string> args = {"doc", "identify"};
    args.insert(args.end(), files.begin(), files.end());
    const auto run = Ostx(args);
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << run.err; // no crash, no hang

    // Each file has its line, or one message naming it and a code.
    std::map<std::string, int> format;
    std::map<std::string, std::string> failure; // file -> code
    for (const std::string& line : Lines(run.out)) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        format[line.substr(0, tab)] = std::stoi(line.substr(tab + 1));
    }
    for (const std::string& line : Lines(run.err)) {
        const size_t code = line.rfind("(0x");
        ASSERT_NE(code, std::string::npos) << line;
        for (const std::string& f : files)
            if (line.rfind("ostx: " + f + ": ", 0) == 0)
                failure[f] = line.substr(code + 1, 10);
    }
    EXPECT_EQ(format.size() + failure.size(), files.size());
    auto rel = [&](const std::string& f) { return f.substr(root.size() + 1); };

    // Binary Word documents by the identifier at the start of their WordDocument stream.
    const std::set<std::string> notWord = {"poi/document/word2.doc", "poi/document/Bug51944.doc",
                                           "poi/document/clusterfuzz-testcase-minimized-"
                                           "POIHWPFFuzzer-5074346559012864.doc"};
    std::map<int, int> docFormats;
    int docs = 0;
    for (const std::string& f : files) {
        if (!EndsWith(f, ".doc"))
            continue;
        ++docs;
        ASSERT_TRUE(format.count(f)) << f << " " << failure[f];
        ++docFormats[format[f]];
        if (notWord.count(rel(f))) {
            EXPECT_EQ(format[f], 0) << f;
        }
    }
    EXPECT_EQ(docs, 113);
    EXPECT_EQ(docFormats, (std::map<int, int>{{0, 3}, {2, 101}, {3, 9}}));

    // Encrypted packages; workbooks; packages of word-processing documents.
    for (const char* f :
         {"crypto/inputs/ecma376standard_password.docx", "crypto/inputs/example_password.docx"}) {
        EXPECT_EQ(format[root + "/" + f], 12) << f;
    }
    // A package without "_rels/.rels" is damaged, whatever it holds.
    EXPECT_EQ(failure[root + "/poi/spreadsheet/49609.xlsx"], "0x07370334");
    for (const std::string& f : files) {
        if (EndsWith(f, ".xls") || EndsWith(f, ".xlsx") || EndsWith(f, ".xlsm")) {
            if (format.count(f)) {
                // 12: a compound file holding an encrypted package, which the format cannot
                // tell from an encrypted word-processing one before it is decrypted.
                EXPECT_TRUE(format[f] == 0 || format[f] == 12) << f << " " << format[f];
            } else {
                // Only damage: a compound file that cannot be read, or a package whose
                // relationships cannot.
                EXPECT_TRUE(failure[f] == "0x07370201" || failure[f] == "0x07370334")
                    << f << " " << failure[f];
            }
        }
    }
    std::vector<std::string> packages;
    for (const std::string& f : files)
        if (EndsWith(f, ".docx") || EndsWith(f, ".docm"))
            packages.push_back(f);
    const std::set<std::string> sound = PassUnzipTest(packages);
    EXPECT_GT(sound.size(), 90u);
    // A main part that is no word-processing document: a theme package. (stress014.docx is a
    // template package, which opens as a document.)
    const std::set<std::string> notDocuments = {"poi/integration/stress025.docx"};
    for (const std::string& f : sound) {
        EXPECT_EQ(format[f], notDocuments.count(rel(f)) ? 0 : 1) << f << " " << failure[f];
    }
}

} // namespace

namespace {

// ostx doc runs: a paragraph line, then the runs that tile it, per story; bad stories refused.
TEST(OstxDocRunsCorpus, ParagraphsTiledByRunsPerStory) {
    const std::string path = testsupport::CorpusPath("poi/document/footnote.doc");
    for (const char* story : {"main", "footnotes"}) {
        SCOPED_TRACE(story);
        const auto run = Ostx({"doc", "runs", path, "--story", story});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto lines = Lines(run.out);
        ASSERT_FALSE(lines.empty());
        unsigned paraEnd = 0, next = 0, paragraphs = 0;
        for (const auto& line : lines) {
            std::vector<std::string> p;
            size_t start = 0;
            for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                p.push_back(line.substr(start, tab - start));
            p.push_back(line.substr(start));
            if (p[0] == "para") {
                ASSERT_EQ(p.size(), 15u) << line;
                EXPECT_EQ(std::stoul(p[1]), next) << line;
                paraEnd = unsigned(std::stoul(p[2]));
                ++paragraphs;
            } else {
                ASSERT_EQ(p[0], "run") << line;
                ASSERT_EQ(p.size(), 9u) << line;
                EXPECT_EQ(std::stoul(p[1]), next) << line;
                EXPECT_LE(std::stoul(p[2]), paraEnd) << line;
                next = unsigned(std::stoul(p[2]));
            }
        }
        EXPECT_EQ(next, paraEnd);
        EXPECT_GT(paragraphs, 0u);
    }
    // The main text of footnote.doc: one paragraph in Normal at 12 points.
    const auto run = Ostx({"doc", "runs", path});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.out).front(), "para\t0\t13\t0\t0\t0\t0\t0\t0\t0\t240\t1\t0\t0\t0");
    EXPECT_EQ(Lines(run.out)[1], "run\t0\t1\t3\t24\t0\t0\t0\t0");

    const auto bad = Ostx({"doc", "runs", path, "--story", "margins"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("unknown story margins"), std::string::npos);
}

} // namespace

} // namespace test_doc_commands
