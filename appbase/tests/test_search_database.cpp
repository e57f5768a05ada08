// The file-name index against the sqlite3 command-line tool: the template, rows, the search's
// pattern and limit, pruning, the saved-file observer, the rebuild of a fresh home, and a
// template copy that fails at each native call.
#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/search-database.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace search_database_test {

namespace fs = std::filesystem;

/// A home whose local files folder and user-documents folder exist.
struct Home {
    testsupport::ScopedDir dir;
    FileUtils files{AppFolders::FromLocalFiles(dir / "Documents")};

    // The database file goes into the user-documents folder, so that folder has to exist before
    // the index is opened.
    Home() { fs::create_directories(files.Folders().userDocuments); }
    std::string Local(const std::string& rest) const { return files.LocalFilesPath() + "/" + rest; }
    std::string Db() const { return files.UserDocumentsPath() + "/search.db"; }
};

// Creates missing parent folders first, then writes the given number of bytes. An existing file is
// replaced by the new content.
void Touch(const std::string& path, size_t size = 0) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << std::string(size, 'x');
}

/// The sqlite3 tool's output for one statement (or dot-command) on the file.
std::string Sql(const std::string& db, const std::string& statement) {
    // The tool runs as a separate process on the same file, so it sees what the index has
    // committed and not what the index holds in memory.
    const auto r = testsupport::Run({"/usr/bin/sqlite3", db, statement}, 30);
    EXPECT_EQ(r.status, 0) << "sqlite3 " << statement << ": " << r.err;
    return r.out;
}

// Sorts the names so that callers compare which files were found and not the order of rows. The
// order is by byte, so capitals come before small letters.
std::vector<std::string> Names(const std::vector<FileSearchResult>& results) {
    std::vector<std::string> names;
    for (const FileSearchResult& r : results)
        names.push_back(r.name);
    std::sort(names.begin(), names.end());
    return names;
}

// A newline at the end does not produce an extra empty line: "a\nb\n" gives two entries, and so
// does "a\nb".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // The last line may lack a newline. Without this exit, adding 1 to npos would wrap to 0
        // and the loop would start over from the beginning of the text.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

TEST(SearchDatabasePeer, TemplateHoldsTheTableAndAPathHasOneRow) {
    Home home;
    auto index = SearchDatabase::Open(home.files, nullptr);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->DatabasePath(), home.Db());
    EXPECT_EQ(Sql(home.Db(), ".schema"),
              "CREATE TABLE file_list (file_name TEXT, file_path TEXT UNIQUE);\n");
    // Adding the same path twice must leave one row, as the UNIQUE column demands, and the second
    // call must not fail. The file name column is filled from the last part of the path.
    index->addFile("../Work/a.doc");
    index->addFile("../Work/a.doc");
    // Local documents are stored with a leading "..", while files under a desktop account are
    // stored from a leading slash. A caller has to pass the same form to remove the row again.
    index->addFile("/Desktop Accounts/D1/b.xls");
    EXPECT_EQ(Sql(home.Db(), "SELECT file_name, file_path FROM file_list ORDER BY file_path"),
              "a.doc|../Work/a.doc\nb.xls|/Desktop Accounts/D1/b.xls\n");
    index->removeFile("../Work/a.doc");
    EXPECT_EQ(Sql(home.Db(), "SELECT file_path FROM file_list"), "/Desktop Accounts/D1/b.xls\n");
}

TEST(SearchDatabase, PatternIsTheTextBetweenTwoWildcards) {
    Home home;
    auto index = SearchDatabase::Open(home.files, nullptr);
    ASSERT_NE(index, nullptr);
    for (const char* name : {"Lab Report.doc", "ABSTRACT.xls", "Zebra.ppt", "100% done.docx",
                             "a_b.txt", "\xC3\xA9t\xC3\xA9.doc"}) {
        // The files have to exist on disk, because a search drops rows whose file is missing.
        Touch(home.Local(name));
        index->addFile(std::string("../") + name);
    }
    struct Case {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"ab", {"ABSTRACT.xls", "Lab Report.doc"}},
        {"AB", {"ABSTRACT.xls", "Lab Report.doc"}},
        // The user's wildcards stay wildcards: "_" any one character, "%" any run.
        {"l_b", {"Lab Report.doc"}},
        {"a%t", {"ABSTRACT.xls", "Lab Report.doc", "Zebra.ppt", "a_b.txt"}},
        {"0%", {"100% done.docx"}},
        {"_b", {"ABSTRACT.xls", "Lab Report.doc", "Zebra.ppt", "a_b.txt"}},
        // Case is ignored for ASCII letters only.
        {"\xC3\x89T\xC3\x89", {}},
        {"\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9.doc"}},
        // Quotes are bound, never pasted into the statement.
        {"'; DROP TABLE file_list; --", {}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto results = index->filesLike(c.text, false);
        EXPECT_EQ(Names(results), c.names);
        // The count and the list come from separate calls and must agree here. They can differ
        // only when there are more matches than the list returns, and six files are well below
        // that.
        EXPECT_EQ(index->numberOfFilesLike(c.text), c.names.size());
    }
    const auto hits = index->filesLike("lab", true);
    ASSERT_EQ(hits.size(), 1u);
    // The row holds "../Lab Report.doc", but the result gives the absolute path, resolved against
    // the local files folder.
    EXPECT_EQ(hits[0].path, home.Local("Lab Report.doc"));
    EXPECT_TRUE(hits[0].isDownloaded);
    // Empty text leaves only the two wildcards, which match any name, so all six rows are counted.
    EXPECT_EQ(index->numberOfFilesLike(""), 6u);
}

TEST(SearchDatabasePeer, ManyMatchesGiveTheFirstHundredRows) {
    Home home;
    auto index = SearchDatabase::Open(home.files, nullptr);
    ASSERT_NE(index, nullptr);
    // Added out of name order, so that storage order is not name order.
    for (int i = 0; i < 250; ++i) {
        // 37 and 250 share no factor, so the product modulo 250 visits each number from 0 to 249
        // once: 0, 37, 74 and so on, with the eighth being 9. That gives 250 distinct names in a
        // scattered order.
        const std::string name = "match-" + std::to_string((i * 37) % 250) + ".doc";
        Touch(home.Local(name), size_t(i));
        index->addFile("../" + name);
    }
    index->addFile("../other.doc");
    // The count is not limited, so it reports all 250, while the list stops at 100. The text is in
    // capitals and the names are not, which also checks that case is ignored.
    EXPECT_EQ(index->numberOfFilesLike("MATCH"), 250u);
    const auto results = index->filesLike("MATCH", false);
    ASSERT_EQ(results.size(), 100u);
    // The expected rows come from the sqlite3 tool running the same pattern and limit without any
    // ORDER BY. Sorting the results by name in the index would therefore break the comparison
    // below.
    const std::vector<std::string> rows = SplitLines(
        Sql(home.Db(), "SELECT file_name FROM file_list WHERE file_name LIKE '%MATCH%' LIMIT 100"));
    ASSERT_EQ(rows.size(), 100u);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(results[i].name, rows[i]) << i;
    // Sizes and dates come from the file.
    EXPECT_EQ(results[1].size, fs::file_size(home.Local(results[1].name)));
    EXPECT_NE(results[1].modifiedDate.time_since_epoch().count(), 0);
    // A page from the middle and one past the end.
    const auto page = index->getFilesLike("match", 240, 20);
    // The page starts at row 240 of 250 and asks for 20, so only the last 10 rows are left. A
    // start past the end gives an empty list and no error.
    EXPECT_EQ(page.size(), 10u);
    EXPECT_TRUE(index->getFilesLike("match", 300, 20).empty());
}

TEST(SearchDatabasePeer, AFileDeletedOutsideIsDroppedByTheNextSearch) {
    Home home;
    auto index = SearchDatabase::Open(home.files, nullptr);
    ASSERT_NE(index, nullptr);
    for (const char* name : {"plan a.doc", "plan b.doc", "plan c.doc"}) {
        Touch(home.Local(name));
        index->addFile(std::string("../") + name);
    }
    fs::remove(home.Local("plan b.doc"));
    // Deleting the file does not touch the index: all three rows are still there until a search
    // meets the missing file.
    EXPECT_EQ(Sql(home.Db(), "SELECT COUNT(*) FROM file_list"), "3\n");
    EXPECT_EQ(Names(index->filesLike("plan", false)),
              (std::vector<std::string>{"plan a.doc", "plan c.doc"}));
    // The search did more than hide the missing file from its results; it deleted the row as well.
    EXPECT_EQ(Sql(home.Db(), "SELECT file_name FROM file_list ORDER BY file_name"),
              "plan a.doc\nplan c.doc\n");
}

TEST(SearchDatabasePeer, SavedFilesUnderTheLocalFilesFolderAreAdded) {
    Home home;
    NotificationCenter center;
    auto index = SearchDatabase::Open(home.files, &center);
    ASSERT_NE(index, nullptr);
    const std::string local = home.files.LocalFilesPath();
    // Eight paths are posted and five become rows. A path below ".hidden" loses that part, so
    // "/.hidden/Temp/scratch.xls" is stored as "/Temp/scratch.xls". Other local paths get "..",
    // and the folder itself is stored as just "..". The three that lie outside the folder are left
    // out.
    const std::string saved[] = {
        local + "/Work/report.doc",
        local + "/.hidden/Temp/scratch.xls",
        local + "/.hidden/Desktop Accounts/D1/deck.ppt",
        local + "/.hidden/CS/0 me/files/notes.bin", // the extension plays no part
        local + "2/elsewhere.doc",                  // a folder whose name merely begins alike
        home.dir / "outside.doc",
        local + "/../escape.doc", // its text begins with the folder, its place does not
        local,
    };
    for (const std::string& path : saved)
        center.Post(kBrommelFileWasSavedNotification, nullptr,
                    {{kBrommelFileWasSavedFilePathKey, PropertyValue(path)}});
    // A notification without the path, or with another type under it, adds nothing.
    center.Post(kBrommelFileWasSavedNotification, nullptr, {});
    // An observer that took the value for text without checking its kind would add a row or fail
    // here.
    center.Post(kBrommelFileWasSavedNotification, nullptr,
                {{kBrommelFileWasSavedFilePathKey, PropertyValue(int64_t(7))}});
    EXPECT_EQ(Sql(home.Db(), "SELECT file_path FROM file_list ORDER BY file_path"),
              "..\n../Work/report.doc\n/CS/0 me/files/notes.bin\n"
              "/Desktop Accounts/D1/deck.ppt\n/Temp/scratch.xls\n");
    // Dropping the index stops the observing and closes the database.
    index.reset();
    // The observer belongs to the index and has to leave the centre with it; otherwise the post
    // below would call into a destroyed object.
    EXPECT_EQ(center.ObserverCount(), 0u);
    center.Post(kBrommelFileWasSavedNotification, nullptr,
                {{kBrommelFileWasSavedFilePathKey, PropertyValue(local + "/late.doc")}});
    // SQLite deletes its write-ahead file when the last connection closes, so a leftover file
    // would mean that the database is still open.
    EXPECT_FALSE(fs::exists(home.Db() + "-wal"));
    EXPECT_EQ(Sql(home.Db(), "SELECT COUNT(*) FROM file_list"), "5\n");
}

TEST(SearchDatabasePeer, AFreshHomeIndexesEverySupportedDocumentAndAnExistingIndexNothing) {
    Home home;
    const std::string local = home.files.LocalFilesPath();
    // The first eight names count as documents and the last three are the edge cases. Extensions
    // match in any case, as with REPORT.DOCX and a.PNG, and only the last extension counts, as
    // with x.pages.zip.
    for (const char* name :
         {"top.doc", "Work/Deep/er/REPORT.DOCX", "Work/sheet.xlsx", ".secret/hidden.ppt",
          ".hidden/Temp/t.pdf", ".hidden/Desktop Accounts/D1/d.pptx", "pics/a.PNG", "x.pages.zip",
          // no extension, an unknown one; a folder named like a document is
          // no document, what it holds may be
          "README", "data.csv", "folder.doc/inside.txt"})
        Touch(local + "/" + name);
    // A link cycle and a link into a folder are not followed; a link to a file counts.
    fs::create_directory_symlink(local + "/Work", local + "/Work/Deep/loop");
    // A link to an existing file is indexed under the link's own name, while the dangling link on
    // the next line must not give a row.
    fs::create_symlink(local + "/top.doc", local + "/link.doc");
    fs::create_symlink(local + "/missing.doc", local + "/dangling.doc");

    auto index = SearchDatabase::Open(home.files, nullptr);
    ASSERT_NE(index, nullptr);
    // Ten rows are expected. Other hidden folders such as ".secret" are searched like normal ones
    // and keep the leading ".."; only ".hidden" is dropped from the stored path.
    EXPECT_EQ(Sql(home.Db(), "SELECT file_path FROM file_list ORDER BY file_path"),
              "../.secret/hidden.ppt\n../Work/Deep/er/REPORT.DOCX\n../Work/sheet.xlsx\n"
              "../folder.doc/inside.txt\n../link.doc\n../pics/a.PNG\n../top.doc\n"
              "../x.pages.zip\n/Desktop Accounts/D1/d.pptx\n/Temp/t.pdf\n");
    index.reset();

    // Once the file exists, opening adds nothing, even for a document that is new.
    Touch(local + "/new.doc");
    index = SearchDatabase::Open(home.files, nullptr);
    ASSERT_NE(index, nullptr);
    // The documents are collected only when the database file is first created. The file exists by
    // now, so the new document is missing and the count stays at 10.
    EXPECT_EQ(Sql(home.Db(), "SELECT COUNT(*) FROM file_list"), "10\n");
    // A rebuild without a rescan empties it; with one it finds the new document.
    index->recreateDatabase(false);
    EXPECT_EQ(index->numberOfFilesLike(""), 0u);
    index->recreateDatabase(true);
    // The rebuild empties the table before it scans, so the count is the ten earlier documents
    // plus the new one, with no duplicates.
    EXPECT_EQ(index->numberOfFilesLike(""), 11u);
}

TEST(SearchDatabasePeer, PruneDropsMissingFilesAndKeepsPathsThatAreNotText) {
    Home home;
    Touch(home.Local("kept.doc"));
    auto index = SearchDatabase::Open(home.files, nullptr);
    ASSERT_NE(index, nullptr);
    // The tool inserts these rows while the index is open, which creates path values that addFile
    // would not store. kept.doc needs no insert because opening a fresh home has already indexed
    // it.
    Sql(home.Db(), "INSERT INTO file_list VALUES('blob', X'2E2E2F676F6E652E646F63');"
                   "INSERT INTO file_list VALUES('nothing', NULL);"
                   "INSERT INTO file_list VALUES('gone.doc', '../gone.doc');");
    // Only rows whose path is text can be checked against the disk. The blob and the NULL
    // therefore stay, and the one row that goes is the text path whose file does not exist.
    index->removeNonExistantFiles();
    EXPECT_EQ(Sql(home.Db(), "SELECT file_name, typeof(file_path) FROM file_list ORDER BY 1"),
              "blob|blob\nkept.doc|text\nnothing|null\n");
}

TEST(SearchDatabase, AGarbageFileIsLoggedAndFindsNothing) {
    Home home;
    Touch(home.Local("kept.doc"));
    {
        std::ofstream garbage(home.Db());
        for (int i = 0; i < 256; ++i)
            garbage << "not a database at all ";
    }
    // The bytes are kept for the last check, which proves that none of the calls in between wrote
    // to the file, the rebuild included.
    const auto before = testsupport::ReadAll(home.Db());
    ConsoleCapture log;
    auto index = SearchDatabase::Open(home.files, nullptr);
    // Opening still succeeds because SQLite does not read the file's header until the first
    // statement. The errors appear only when the index is used, so each call below has to cope
    // with them.
    ASSERT_NE(index, nullptr);
    EXPECT_TRUE(index->filesLike("kept", false).empty());
    EXPECT_EQ(index->numberOfFilesLike("kept"), 0u);
    // None of these calls reports failure to its caller; the only sign is the line that each
    // operation leaves in the log.
    index->addFile("../kept.doc");
    index->removeFile("../kept.doc");
    index->removeNonExistantFiles();
    index->recreateDatabase(false);
    index.reset();
    const std::vector<std::string> lines = log.Lines();
    for (const char* expected :
         {"***OSTX: Error getting number of like files from search database: 26",
          "***OSTX: Error getting like files from search database: 26",
          "***OSTX: Error inserting row into search database: 26",
          "***OSTX: Error deleting row from search database: 26",
          "***OSTX: Error removing non-existant files: 26"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    // The file is left as it was: nothing rebuilds over the user's data.
    EXPECT_EQ(testsupport::ReadAll(home.Db()), before);
}

TEST(SearchDatabase, AFailedTemplateCopyLeavesNoFileAndTheNextStartSearches) {
    Home home;
    Touch(home.Local("sample report.doc"));
    const std::string folder = home.files.UserDocumentsPath();
    // The folder's listing before any attempt is the reference: after a failed start it must look
    // exactly like this.
    const std::vector<std::string> empty = testsupport::ListFolder(folder);
    int failed = 0;
    // The three functions are the setup, the attempt and the check. Each attempt is made to fail
    // at a different call, and the check receives that call's number and the attempt's result.
    const int tried = testsupport::FailEachCall(
        [&] {
            // The write-ahead and shared-memory files go together with the database. If they
            // stayed, the next attempt would not start from a fresh home.
            for (const char* suffix : {"", "-wal", "-shm"})
                fs::remove(home.Db() + suffix);
        },
        [&]() -> ResultCode {
            ConsoleCapture log;
            // The returned index is destroyed at the end of this statement, so the database is
            // closed again before the check opens it.
            const bool opened = SearchDatabase::Open(home.files, nullptr) != nullptr;
            return opened ? kResultOk : kErrFailed;
        },
        [&](int call, ResultCode rc) {
            if (rc == kResultOk) {
                // A failure after the copy (or none): the index is whole.
                auto index = SearchDatabase::Open(home.files, nullptr);
                ASSERT_NE(index, nullptr);
                // One hit means that the sample file was indexed, so the start was complete and
                // did not leave an empty table behind.
                EXPECT_EQ(index->filesLike("report", false).size(), 1u) << call;
                return;
            }
            ++failed;
            // A partly written file must not remain. The next start would take it for an existing
            // index, and then it would neither copy the template nor scan the documents.
            EXPECT_EQ(testsupport::ListFolder(folder), empty) << call;
            // The next start copies the template again and searches.
            auto index = SearchDatabase::Open(home.files, nullptr);
            ASSERT_NE(index, nullptr) << call;
            EXPECT_EQ(index->filesLike("report", false).size(), 1u) << call;
        });
    // Guards against an empty loop: if the copy made no calls that can fail, all the checks above
    // would pass without having tested anything.
    EXPECT_GT(tried, 2);
    EXPECT_GT(failed, 2);
}

TEST(SearchDatabase, OpeningLogsAFailedCopyAndWhyTheOpenFailed) {
    Home home;
    ConsoleCapture log;
    {
        testsupport::FaultyIo io;
        io.failAt = 1;
        io.persistent = true; // a disk that refuses every write
        // The faults apply only inside this block, so the log is read after normal file access has
        // returned.
        testsupport::IoScope scope(&io);
        EXPECT_EQ(SearchDatabase::Open(home.files, nullptr), nullptr);
    }
    const std::vector<std::string> lines = log.Lines();
    // The failed copy does not end the opening: the database is still tried, and that gives the
    // second line. A caller sees only the null result, so the log is the only place that tells
    // why.
    ASSERT_EQ(lines.size(), 2u);
    // Looking for the text at position 0 tests how the line begins. The rest of the line is left
    // open and shown if the check fails.
    EXPECT_EQ(lines[0].rfind("***OSTX: Error creating database file: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "***OSTX: Error opening search database: 14");
}

TEST(SearchDatabase, WritersOnSeveralThreadsAndARebuildShareTheIndex) {
    Home home;
    for (int i = 0; i < 40; ++i)
        Touch(home.Local("walk/w" + std::to_string(i) + ".doc"));
    auto index = SearchDatabase::Open(home.files, nullptr);
    ASSERT_NE(index, nullptr);
    // Five rebuilds, each emptying and refilling the table, run while the writers add rows and
    // search, so the calls on one shared index overlap in varying ways.
    std::thread rebuilder([&] {
        for (int i = 0; i < 5; ++i)
            index->recreateDatabase(true);
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. The index is shared by reference and has to outlive them all, which the joins below
        // ensure.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
                // The file is created before its row is added. In the other order, a search on
                // another thread could find the file missing and delete the new row.
                Touch(home.Local(name + ".xls"));
                index->addFile("../" + name + ".xls");
                (void)index->filesLike(name, false);
            }
        });
    }
    for (std::thread& w : writers)
        w.join();
    rebuilder.join();
    // Whatever the interleaving, a last rescan finds every file once.
    index->recreateDatabase(true);
    // 40 files from the start and 3 times 50 from the writers make 190. The rescan comes first
    // because the count before it depends on how the threads interleaved.
    EXPECT_EQ(index->numberOfFilesLike(""), 40u + 150u);
    EXPECT_EQ(index->numberOfFilesLike("w3"), 11u); // w3, w30 ... w39
}

TEST(SearchDatabase, AnswersAsASearchSource) {
    Home home;
    // The optional third argument translates text for the user. The angle brackets make it visible
    // that the source's name has passed through it.
    auto index = SearchDatabase::Open(home.files, nullptr, [](std::string_view english) {
        return "<" + std::string(english) + ">";
    });
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->dataSourceName(), "<Local & Desktop Files>");
    // The result is made by hand with only its path set, and the file does not exist, so the
    // request must be built from the path alone.
    FileSearchResult hit;
    hit.path = home.Local("a.doc");
    const FileDetailsRequest request = index->detailsViewForResult(hit);
    EXPECT_EQ(request.kind, kDocumentDetailsScreenKind);
    EXPECT_EQ(request.path, hit.path);
}

} // namespace search_database_test
