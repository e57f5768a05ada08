// ostx index: the application's file-name index from the command line, checked against the
// sqlite3 tool; and the sample documents of a first start, opened by the engines' commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/sample-documents.h"
#include "appbase/user-defaults.h"
#include "ostx-run.h"
#include "testsupport/scoped-dir.h"

namespace index_commands_test {

namespace fs = std::filesystem;
using ostxtest::Lines;
using ostxtest::Ostx;

// Builds a small home folder on disk, drives the index commands on it and reads the database back
// with the separate sqlite3 tool, so a result does not rest on the command's own account. The main
// test is one sequence: each count depends on the rows left by the steps before it, and the steps
// cannot be reordered. The other tests cover refusals that must leave the home untouched or report
// a database that cannot open, and sample documents copied by the library and then read through
// the commands.
void Touch(const std::string& path, size_t size) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << std::string(size, 'x');
}

// Returns the tool's output with one line per row, including the last newline. The check is an
// EXPECT because an ASSERT cannot be used in a function that returns a value.
std::string Sql(const std::string& db, const std::string& statement) {
    const auto r = testsupport::Run({"/usr/bin/sqlite3", db, statement}, 30);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(OstxIndexCommandPeer, RowsBySearchAddRemovePruneAndRebuild) {
    testsupport::ScopedDir home;
    const std::string docs = home / "Documents";
    Touch(docs + "/Lab Report.doc", 1200);
    Touch(docs + "/Work/ABSTRACT.xls", 30);
    Touch(docs + "/.hidden/Temp/notes.txt", 5);
    Touch(docs + "/skip.bin", 5);
    const std::string db = docs + "/.hidden/search.db";
    // The arguments are taken by value so that --home can be appended, which keeps each call on
    // this test's own index.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--home", home.str()});
        return Ostx(args);
    };

    // The first use makes the index and indexes the home.
    auto r = run({"index", "search", "ab"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    // The order of the results is not part of the check; after sorting, "ABSTRACT" comes before
    // "Lab".
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), "ABSTRACT.xls");
    EXPECT_EQ(lines[1].rfind("Lab Report.doc\t1200\t", 0), 0u) << lines[1];
    // The listing shows the absolute path although the table holds the stored one, "../Lab
    // Report.doc".
    EXPECT_NE(lines[1].find("Z\t" + docs + "/Lab Report.doc"), std::string::npos) << lines[1];
    // Three of the four files are indexed: skip.bin is left out, while the text file under .hidden
    // is taken in.
    EXPECT_EQ(Sql(db, "SELECT file_path FROM file_list ORDER BY file_path"),
              "../Lab Report.doc\n../Work/ABSTRACT.xls\n/Temp/notes.txt\n");

    // Rows by stored path; a row whose file is gone is counted until a search meets it.
    ASSERT_EQ(run({"index", "add", "../gone ab.doc", "/Desktop Accounts/D1/x.ppt"}).status, 0);
    // The two real matches plus "gone ab.doc" make 3. The other added row, x.ppt, does not contain
    // the text.
    r = run({"index", "search", "AB", "--count"});
    EXPECT_EQ(r.out, "3\n");
    // Listing the matches meets the missing file and drops its row, so the next count is 2.
    r = run({"index", "search", "ab"});
    EXPECT_EQ(Lines(r.out).size(), 2u);
    EXPECT_EQ(run({"index", "search", "ab", "--count"}).out, "2\n");
    // Three indexed files plus two added rows less the dropped one leave 4. The row for x.ppt
    // survives because no search has matched it, and prune then removes it, leaving 3.
    EXPECT_EQ(Sql(db, "SELECT COUNT(*) FROM file_list"), "4\n");
    ASSERT_EQ(run({"index", "prune"}).status, 0);
    EXPECT_EQ(Sql(db, "SELECT COUNT(*) FROM file_list"), "3\n");
    // Removes the row but not the file, which is why the rebuild can find it again.
    ASSERT_EQ(run({"index", "remove", "../Lab Report.doc"}).status, 0);
    EXPECT_EQ(run({"index", "search", "lab", "--count"}).out, "0\n");
    // The rebuild finds what is on disk again.
    Touch(docs + "/Later.pptx", 1);
    ASSERT_EQ(run({"index", "rebuild"}).status, 0);
    // The two rows left, the report found again and the new Later.pptx make 4.
    EXPECT_EQ(Sql(db, "SELECT COUNT(*) FROM file_list"), "4\n");
    // Typed wildcards stay wildcards; quotes are only text.
    EXPECT_EQ(run({"index", "search", "l_b", "--count"}).out, "1\n");
    // Taken as part of the statement, this text would match all four rows; as plain text it
    // matches none.
    EXPECT_EQ(run({"index", "search", "' OR 1=1 --", "--count"}).out, "0\n");
}

TEST(OstxIndexCommand, BadUsageAndAnIndexThatCannotOpen) {
    testsupport::ScopedDir home;
    const std::vector<std::string> bad[] = {
        {"index", "search"},
        {"index", "search", "a", "b"},
        {"index", "add"},
        {"index", "prune", "extra"},
        {"index", "rebuild", "--count"},
        {"index", "search", "a", "--home"},
        {"index", "remove", "x", "--home", ""},
    };
    for (const auto& args : bad) {
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_EQ(r.out, "");
    }
    // The command line is well formed here, so the name that is not UTF-8 gives status 1 rather
    // than 2, and the message shows the byte escaped.
    auto r = Ostx({"index", "add", "bad\xFF.doc", "--home", home.str()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad\\xFF.doc"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(home / "Documents")); // a refused command makes nothing
    // The database's place is taken by a folder.
    fs::create_directories(home / "Documents/.hidden/search.db");
    r = Ostx({"index", "search", "a", "--home", home.str()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("***OSTX: Error opening search database:"), std::string::npos) << r.err;
}

TEST(SampleDocumentsCommand, TheEnginesOpenTheirSamples) {
    testsupport::ScopedDir home;
    FileUtils files(AppFolders::FromLocalFiles(home / "Documents"));
    MemoryUserDefaults defaults;
    // The samples are placed by a direct library call; the commands below then get full paths and
    // need no --home.
    CopySampleDocumentsIfNeeded(files, defaults);
    const std::string docs = home / "Documents/";
    const std::vector<std::string> runs[] = {
        {"doc", "info", docs + "ACME Quote-Word 2003.doc"},
        {"doc", "info", docs + "ACME Quote-Word 2007.docx"},
        {"sheet", "info", docs + "ACME Sales Numbers.xls"},
        {"ppt", "info", docs + "ACME Slide Deck.ppt"},
    };
    for (const auto& args : runs) {
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, 0) << args[2] << "\n" << r.err;
        EXPECT_FALSE(r.out.empty()) << args[2];
    }
    // The workbook's numbers are those of its source.
    const auto cells = Ostx({"sheet", "cells", docs + "ACME Sales Numbers.xls"});
    EXPECT_EQ(cells.status, 0) << cells.err;
    // The message is cut to 2000 characters so that a failure does not print the whole sheet.
    EXPECT_NE(cells.out.find("763950"), std::string::npos) << cells.out.substr(0, 2000);
}

} // namespace index_commands_test
