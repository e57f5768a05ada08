// The local folder's data source on folders the tests build: the listing, the orders, names
// and icons, deletion with its index row, and the indexing walk against python3's walk of the
// same tree and the sqlite3 tool's reading of the index.
#include "appbase/file-utils.h"
#include "appbase/home.h"
#include "appbase/local-file-source.h"
#include "appbase/preferences.h"
#include "appbase/search-database.h"
#include "appbase/user-defaults.h"
#include "appbase/viewer-lists.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace local_file_source_test {

namespace fs = std::filesystem;

// An mtime of 0 leaves the time of writing in place. The stream is a temporary that closes at the
// end of its statement, so utimes runs after the last write, which would otherwise replace the
// time set here.
void MakeFile(const std::string& path, size_t size = 0, long mtime = 0) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    if (mtime != 0) {
        struct timeval times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimes(path.c_str(), times);
    }
}

// Keeps the order of the source, so comparing the result with a vector checks the sorting as well
// as the contents.
std::vector<std::string> Names(const LocalFileSystemDataSource& source) {
    std::vector<std::string> names;
    for (const std::string& child : source.children())
        names.push_back(fs::path(child).filename().string());
    return names;
}

/// A home of its own: folders, settings, preferences.
struct Home {
    // The order of these members matters: folders is built from dir, files from folders, and
    // preferences from defaults and files. Members are initialized in the order of declaration and
    // destroyed in reverse, so the directory outlives the rest.
    testsupport::ScopedDir dir;
    AppFolders folders = AppFolders::FromLocalFiles(dir / "Documents");
    FileUtils files{folders};
    MemoryUserDefaults defaults;
    Preferences preferences{defaults, files};

    Home() { fs::create_directories(folders.localFiles); }
    // The services point into this Home, which therefore has to outlive each source built from
    // them. Without an index, searchIndex stays unset; with one, the lambda shares its ownership.
    LocalFileServices Services(std::shared_ptr<SearchDatabase> index = nullptr) {
        LocalFileServices services;
        services.files = &files;
        services.defaults = &defaults;
        services.preferences = &preferences;
        if (index)
            services.searchIndex = [index] { return index; };
        return services;
    }
    std::string Local(const std::string& name) const { return folders.localFiles + "/" + name; }
};

TEST(LocalFileSource, ListsFoldersAndSupportedFilesOnlyByNameWithoutCase) {
    Home home;
    MakeFile(home.Local("a.doc"));
    MakeFile(home.Local("B.pdf"));
    MakeFile(home.Local("c.xyz"));
    MakeFile(home.Local(".hidden/inside.doc"));
    MakeFile(home.Local("Zeta/deep.doc"));
    // A link into nothing is no item.
    fs::create_symlink(home.Local("gone.doc"), home.Local("dangling.doc"));
    // The trailing slash is deliberate: path() is expected to return the folder without it.
    LocalFileSystemDataSource source(home.folders.localFiles + "/", home.Services());
    EXPECT_EQ(source.itemCount(), 0); // nothing before the first listing
    source.loadFolderContents();
    // A plain byte comparison would put "B.pdf" before "a.doc". The unsupported c.xyz, the hidden
    // folder and the dangling link are absent.
    EXPECT_EQ(Names(source), (std::vector<std::string>{"a.doc", "B.pdf", "Zeta"}));
    EXPECT_EQ(source.path(), home.folders.localFiles);
    EXPECT_EQ(source.itemTypeAtIndex(2), kFileItemFolder);
    EXPECT_EQ(source.itemTypeAtIndex(0), kFileItemFile);
    EXPECT_EQ(source.itemIconAtIndex(2), "folder.png");
    EXPECT_EQ(source.itemIconAtIndex(0), home.files.FileTypeIconForFilename("a.doc"));
    EXPECT_TRUE(source.itemEditableAtIndex(0));

    // Folders only: the files go at the next listing, not at the setting.
    source.setFoldersOnly(true);
    EXPECT_EQ(source.itemCount(), 3);
    source.loadFolderContents();
    EXPECT_EQ(Names(source), (std::vector<std::string>{"Zeta"}));
}

struct OrderCase {
    int method;
    std::vector<std::string> order;
};

TEST(LocalFileSource, EachOrderAndItsReverseBreakTiesByAscendingName) {
    Home home;
    MakeFile(home.Local("b.doc"), 300, 2000000000);
    MakeFile(home.Local("A.xls"), 100, 2000003000);
    MakeFile(home.Local("c.doc"), 100, 1000000000);
    MakeFile(home.Local("d.pdf"), 300, 1000000000);
    // Each reversed method is its base plus 7. Reversing turns the key around but not the
    // tie-break, so it is no mirror image: by size, method 2 gives A.xls and c.doc (100 bytes),
    // then b.doc and d.pdf (300), while method 9 gives b.doc, d.pdf, A.xls, c.doc.
    const OrderCase cases[] = {
        {0, {"A.xls", "b.doc", "c.doc", "d.pdf"}},
        {7, {"d.pdf", "c.doc", "b.doc", "A.xls"}},
        {1, {"b.doc", "c.doc", "d.pdf", "A.xls"}},
        {8, {"A.xls", "d.pdf", "b.doc", "c.doc"}},
        {2, {"A.xls", "c.doc", "b.doc", "d.pdf"}},
        {9, {"b.doc", "d.pdf", "A.xls", "c.doc"}},
        {3, {"c.doc", "d.pdf", "b.doc", "A.xls"}},
        {10, {"A.xls", "b.doc", "c.doc", "d.pdf"}},
        // Starred and the reserved methods order nothing: ties go by ascending name.
        {4, {"A.xls", "b.doc", "c.doc", "d.pdf"}},
        {11, {"A.xls", "b.doc", "c.doc", "d.pdf"}},
        {6, {"A.xls", "b.doc", "c.doc", "d.pdf"}},
    };
    for (const OrderCase& c : cases) {
        LocalFileSystemDataSource source(home.folders.localFiles, home.Services());
        // Set before the listing, so loadFolderContents has to apply the order itself. The calls
        // after it test sorting a list that is already loaded.
        source.setSortMethod(c.method);
        source.loadFolderContents();
        EXPECT_EQ(Names(source), c.order) << "method " << c.method;
        // Sorting again in place gives the same list.
        source.setSortMethod(kSortByName);
        // Going through name order first means that the second sort starts from a different
        // arrangement and still has to end in the same one.
        source.setSortMethod(c.method);
        EXPECT_EQ(Names(source), c.order) << "method " << c.method << " re-sorted";
    }
}

TEST(LocalFileSource, FoldersComeFirstByTypeAndLastReversed) {
    Home home;
    MakeFile(home.Local("z.doc"));
    MakeFile(home.Local("a.xls"));
    fs::create_directories(home.Local("Mid"));
    // If the dot counted, this folder would have the type "5" and could be sorted apart from Mid.
    fs::create_directories(home.Local("v1.5")); // a folder has no extension, dots or not
    LocalFileSystemDataSource source(home.folders.localFiles, home.Services());
    source.setSortMethod(kSortByType);
    source.loadFolderContents();
    EXPECT_EQ(Names(source), (std::vector<std::string>{"Mid", "v1.5", "z.doc", "a.xls"}));
    // No new listing is needed, since setting the method sorts the loaded items. The folders move
    // to the end as a group, but Mid still precedes v1.5 because ties stay ascending.
    source.setSortMethod(kSortByType + kSortReversed);
    EXPECT_EQ(Names(source), (std::vector<std::string>{"a.xls", "z.doc", "Mid", "v1.5"}));
}

TEST(LocalFileSource, UnreadableAttributesComeFirstAscendingAndLastReversed) {
    Home home;
    MakeFile(home.Local("b.doc"), 10, 1500000000);
    MakeFile(home.Local("c.doc"), 20, 1600000000);
    MakeFile(home.Local("target.bin"), 5, 1400000000);
    // The link is listed for its own .doc name, although its target has an extension that keeps
    // target.bin out of the list.
    fs::create_symlink(home.Local("target.bin"), home.Local("z.doc"));
    LocalFileSystemDataSource source(home.folders.localFiles, home.Services());
    source.loadFolderContents();
    ASSERT_EQ(Names(source), (std::vector<std::string>{"b.doc", "c.doc", "z.doc"}));
    // Through the link the item reads as its target until the target goes.
    EXPECT_EQ(source.itemSizeAtIndex(2), 5u);
    // The item stays in the loaded list when its target goes. The calls below then give size 0 and
    // no date, so attributes are read when asked for and not kept from the listing.
    fs::remove(home.Local("target.bin"));
    EXPECT_EQ(source.itemTypeAtIndex(2), kFileItemFile);
    EXPECT_EQ(source.itemSizeAtIndex(2), 0u);
    EXPECT_FALSE(source.itemModifiedDateAtIndex(2).has_value());
    // b.doc is both smaller and older than c.doc, so one expected order serves both keys. z.doc,
    // with nothing readable, ranks below every real value: first ascending, last reversed.
    for (int method : {kSortBySize, kSortByDate}) {
        source.setSortMethod(method);
        EXPECT_EQ(Names(source), (std::vector<std::string>{"z.doc", "b.doc", "c.doc"})) << method;
        source.setSortMethod(method + kSortReversed);
        EXPECT_EQ(Names(source), (std::vector<std::string>{"c.doc", "b.doc", "z.doc"})) << method;
    }
}

TEST(LocalFileSource, SortSettingIsStoredAndWrittenOnlyWhenItChanges) {
    Home home;
    LocalFileSystemDataSource source(home.folders.localFiles, home.Services());
    // Method 0 is already in effect with empty defaults, so setting it must neither create the key
    // nor cause a sync.
    source.setSortMethod(0);
    EXPECT_EQ(home.defaults.SyncCount(), 0);
    EXPECT_FALSE(home.defaults.Has(kLocalFileSystemDataSourceSortType));
    source.setSortMethod(9);
    // The number is stored as given, with the reversal included: 9 and not 2 plus a flag.
    EXPECT_EQ(home.defaults.GetInt(kLocalFileSystemDataSourceSortType), 9);
    EXPECT_EQ(home.defaults.SyncCount(), 1);
    source.setSortMethod(9);
    EXPECT_EQ(home.defaults.SyncCount(), 1);
}

TEST(LocalFileSource, DesktopsShowByNameAndArchivesWithoutZip) {
    Home home;
    // A paired desktop takes two entries: its name in the account list and a dictionary under that
    // name holding the name to show. D3 has neither, so it appears as an ordinary folder.
    home.preferences.AddDTAccountName("D2");
    home.defaults.Set(
        "D2", PropertyValue::Dict{{kPrefDesktopName, "Office PC"}, {kPrefDesktopIdentifier, "D2"}});
    fs::create_directories(home.Local("D2"));
    fs::create_directories(home.Local("D3")); // not paired
    MakeFile(home.Local("Photos.zip"));
    MakeFile(home.Local("Plan.pages.zip"));
    MakeFile(home.Local("Upper.ZIP"));
    LocalFileSystemDataSource source(home.folders.localFiles, home.Services());
    source.loadFolderContents();
    // Sorting goes by the real file name. D2 comes first although it is shown as "Office PC",
    // which would otherwise sort after D3.
    ASSERT_EQ(Names(source),
              (std::vector<std::string>{"D2", "D3", "Photos.zip", "Plan.pages.zip", "Upper.ZIP"}));
    // Only a lower-case ".zip" at the end is dropped from the shown name: "Plan.pages.zip" becomes
    // "Plan.pages", while "Upper.ZIP" stays whole. The icon still follows the full file name.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Office PC", "computer.png"},
        {"D3", "folder.png"},
        {"Photos", home.files.FileTypeIconForFilename("Photos.zip")},
        {"Plan.pages", home.files.FileTypeIconForFilename("Plan.pages.zip")},
        {"Upper.ZIP", home.files.FileTypeIconForFilename("Upper.ZIP")},
    };
    for (int i = 0; i < source.itemCount(); ++i) {
        EXPECT_EQ(source.itemDisplayNameAtIndex(i), want[size_t(i)].first) << i;
        EXPECT_EQ(source.itemIconAtIndex(i), want[size_t(i)].second) << i;
    }
}

// The database is read by a separate process while the index object is still open, so the tool is
// told to wait up to 10 seconds for a lock instead of failing at once. A failed run is reported,
// but its output is still returned.
std::string Sqlite(const std::string& db, const std::string& sql) {
    const auto run = testsupport::Run({"sqlite3", "-cmd", ".timeout 10000", db, sql}, 30);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// The set makes the comparison independent of row order, but it also hides duplicates, so a test
// that cares about those has to count the rows itself.
std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

TEST(LocalFileSourcePeer, DeletionTakesTheIndexRowWithIt) {
    Home home;
    MakeFile(home.Local("Keep.doc"));
    MakeFile(home.Local("Gone.doc"));
    MakeFile(home.Local("Tree/inner.doc"));
    auto index = SearchDatabase::Open(home.files, nullptr);
    ASSERT_TRUE(index);
    index->recreateDatabase(false);
    LocalFileSystemDataSource source(home.folders.localFiles, home.Services(index));
    source.loadFolderContents();
    source.addFolderContentsToSearchDatabase(source.path(), std::stop_token());
    const std::string db = home.folders.userDocuments + "/search.db";
    // Rows hold the path inside the local folder with "../" in front, not an absolute path. The
    // listing above shows only the top level, while the walk also reaches Tree/inner.doc.
    ASSERT_EQ(Lines(Sqlite(db, "SELECT file_path FROM file_list;")),
              (std::set<std::string>{"../Gone.doc", "../Keep.doc", "../Tree/inner.doc"}));
    ASSERT_EQ(Names(source), (std::vector<std::string>{"Gone.doc", "Keep.doc", "Tree"}));
    EXPECT_TRUE(source.deleteItemAtIndex(0));
    // Deletion also removes the item from the loaded list without a new listing, which moves Tree
    // from index 2 to 1 for the next deletion.
    EXPECT_EQ(Names(source), (std::vector<std::string>{"Keep.doc", "Tree"}));
    EXPECT_FALSE(fs::exists(home.Local("Gone.doc")));
    // A folder goes whole; its files keep their rows until the index drops vanished files.
    EXPECT_TRUE(source.deleteItemAtIndex(1));
    EXPECT_FALSE(fs::exists(home.Local("Tree")));
    EXPECT_EQ(Lines(Sqlite(db, "SELECT file_path FROM file_list;")),
              (std::set<std::string>{"../Keep.doc", "../Tree/inner.doc"}));
    // Only Keep.doc is left, so index 5 is out of range. The call returns false.
    EXPECT_FALSE(source.deleteItemAtIndex(5));
}

/// A tree with everything the walk must get right: nested folders, hidden items at the top and
/// deeper, unsupported names, a link to a file, a dangling link, links into folders that make
/// a cycle.
void BuildTree(const std::string& root) {
    MakeFile(root + "/top.doc");
    MakeFile(root + "/Upper.XLSX");
    MakeFile(root + "/notes.xyz");
    MakeFile(root + "/.hidden.doc");
    MakeFile(root + "/.secret/inside.doc");
    // Makes 6 x 5 = 30 files with distinct names, all with supported extensions: i = 3, j = 2
    // gives f3/g2/r32.pptx.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j)
            MakeFile(root + "/f" + std::to_string(i) + "/g" + std::to_string(j) + "/r" +
                     std::to_string(i * 10 + j) + (j % 2 == 0 ? ".pptx" : ".pdf"));
    // Hidden below the top level, this file is indexed, unlike .secret/inside.doc at the top.
    MakeFile(root + "/f1/.git/config.txt");
    MakeFile(root + "/f2/plain");
    fs::create_symlink(root + "/top.doc", root + "/f3/linked.doc");
    fs::create_symlink(root + "/nothing.doc", root + "/f3/dangling.doc");
    // This link leads back to the root and the next one from f4/g0 to f4. A walk that followed
    // either would go round in circles and find the same files under ever longer paths.
    fs::create_symlink(root, root + "/f4/loop");
    fs::create_symlink("..", root + "/f4/g0/up");
}

TEST(LocalFileSourcePeer, IndexingAddsWhatAPythonWalkFinds) {
    Home home;
    // Opened first: a new index indexes what is already there.
    auto index = SearchDatabase::Open(home.files, nullptr);
    ASSERT_TRUE(index);
    BuildTree(home.folders.localFiles);
    LocalFileSystemDataSource source(home.folders.localFiles, home.Services(index));
    source.addFolderContentsToSearchDatabase(source.path(), std::stop_token());
    // Twice: a second run adds no duplicates.
    source.addFolderContentsToSearchDatabase(source.path(), std::stop_token());

    testsupport::ScopedDir scratch;
    const std::string script = scratch / "walk.py";
    // os.walk names links to folders but does not enter them, and isfile follows links, so
    // linked.doc counts while the dangling link and both loops drop out. The test on rel looks at
    // the start of the whole relative path, which excludes items hidden at the top but keeps
    // f1/.git/config.txt.
    std::ofstream(script) << R"(import os, sys
root, exts = sys.argv[1], set(sys.argv[2].split(','))
for d, dirs, files in os.walk(root, followlinks=False):
    for n in dirs + files:
        full = os.path.join(d, n)
        rel = os.path.relpath(full, root)
        if rel.startswith('.') or not os.path.isfile(full):
            continue
        ext = os.path.splitext(n)[1][1:].lower()
        if ext in exts:
            print('../' + rel)
)";
    std::string exts;
    // The extensions come from the application's own list, so the script checks the walk and the
    // filtering, not which formats are supported.
    for (const std::string& e : DocumentViewerLists::AllSupportedExtensions())
        exts += (exts.empty() ? "" : ",") + e;
    const auto walk =
        testsupport::Run({"/usr/bin/python3", script, home.folders.localFiles, exts}, 60);
    ASSERT_EQ(walk.status, 0) << walk.err;
    const std::set<std::string> expected = Lines(walk.out);
    // 30 in the folders, 2 at the top, the link to a file, a file in a hidden folder deeper down.
    EXPECT_EQ(expected.size(), 34u);
    const std::string db = home.folders.userDocuments + "/search.db";
    EXPECT_EQ(Lines(Sqlite(db, "SELECT file_path FROM file_list;")), expected);
    // The count catches duplicate rows from the second run, which the set comparison above cannot
    // see. The newline is part of the tool's output.
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM file_list;"),
              std::to_string(expected.size()) + "\n");
}

TEST(LocalFileSource, IndexingStopsAtItsNextEntryAndFoldersOnlyAddsNothing) {
    Home home;
    BuildTree(home.folders.localFiles);
    LocalFileSystemDataSource source(home.folders.localFiles, home.Services());
    std::stop_source stop;
    std::vector<std::string> added;
    // These services have no index, so the callback is what receives the paths. It asks for the
    // stop from inside the third call, and the walk has to notice before it adds a fourth.
    const size_t looked = source.addFolderContentsToSearchDatabase(source.path(), stop.get_token(),
                                                                   [&](const std::string& stored) {
                                                                       added.push_back(stored);
                                                                       if (added.size() == 3)
                                                                           stop.request_stop();
                                                                   });
    EXPECT_EQ(added.size(), 3u);
    std::vector<std::string> all;
    const size_t lookedAll = source.addFolderContentsToSearchDatabase(
        source.path(), std::stop_token(), [&](const std::string& s) { all.push_back(s); });
    // Only the relation is checked: directory order is not fixed, so the number of entries passed
    // before the third match can vary.
    EXPECT_LT(looked, lookedAll);
    EXPECT_EQ(all.size(), 34u);

    // The walk obeys this setting at once, even though the source has never been listed. Since
    // folders themselves are not added, nothing is left to report.
    source.setFoldersOnly(true);
    std::vector<std::string> none;
    source.addFolderContentsToSearchDatabase(source.path(), std::stop_token(),
                                             [&](const std::string& s) { none.push_back(s); });
    EXPECT_TRUE(none.empty());
}

TEST(LocalFileSource, CaseInsensitiveOrderOfTexts) {
    // The results are compared exactly, so the sign has to come out as -1, 0 or 1. By bytes "Zeta"
    // would precede "alpha"; ignoring case it follows. É and é show that folding goes beyond
    // ASCII, "a" before "ab" that a prefix comes first, and "\xff" that invalid UTF-8 still gets a
    // defined place, after "a".
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {{"abc", "ABD", -1}, {"Zeta", "alpha", 1}, {"É.doc", "é.doc", 0},
                 {"a", "A", 0},      {"a", "ab", -1},      {"\xff", "a", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(LocalFileSystemDataSource::CompareNoCase(c.a, c.b), c.order) << c.a << " " << c.b;
}

} // namespace local_file_source_test
