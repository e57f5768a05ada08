/*
 * Checks FileUtils and the application's home folder, partly through plain string lookups and
 * partly on real files in temporary folders. The type tests run tables of names, extensions and
 * MIME types through the lookups and their caches. The path tests convert between absolute and
 * stored forms, and the transition tests move an older folder layout into the present one, also
 * with calls made to fail. The last tests resolve and prepare a home; they change the process's
 * scratch root and environment, which are put back at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/home.h"
#include "appbase/user-defaults.h"
#include "core/scratch.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace file_utils_test {

namespace fs = std::filesystem;

// Named because the forward table, the reverse table and the check with an upper-case extension
// must expect exactly the same long type.
constexpr char kWordX[] = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

// One expected row. `name` goes to the lookups that take a file name, `key` to the MIME lookup,
// and `kind` is the middle part of both icon names: "xlsx" stands for "fileType_xlsx.png" and
// "fileType_xlsx_gray.png". Several extensions may share a kind, as "dotx" and "docm" share
// "docx".
struct TypeCase {
    const char* name;
    const char* key;
    const char* mime; // of the key; "" when the lookup answers nothing
    const char* description;
    const char* kind;
};

// Every extension of the table, the archive and the double extensions in both cases, no
// extension, and names whose shape could fool a lookup.
const TypeCase kTypes[] = {
    {"a.doc", "doc", "application/msword", "MS Word 97-2004, X, XP Document", "doc"},
    {"a.dot", "dot", "application/msword", "MS Word 97-2004, X, XP Document", "doc"},
    {"a.docx", "docx", kWordX, "MS Word 2007-2008 Document", "docx"},
    {"a.docm", "docm", "application/vnd.ms-word.document.macroEnabled.12",
     "MS Word 2007-2008 Document", "docx"},
    {"a.dotx", "dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template",
     "MS Word 2007-2008 Document", "docx"},
    {"a.xls", "xls", "application/vnd.ms-excel", "MS Excel 97-2004, X, XP Document", "xls"},
    {"a.xlsm", "xlsm", "application/vnd.ms-excel", "MS Excel 97-2004, X, XP Document", "xls"},
    {"a.xlt", "xlt", "application/vnd.ms-excel", "MS Excel 97-2004, X, XP Document", "xls"},
    {"Budget.XLSX", "xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
     "MS Excel 2007-2008 Document", "xlsx"},
    {"a.xltx", "xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template",
     "MS Excel 2007-2008 Document", "xlsx"},
    {"a.ppt", "ppt", "application/vnd.ms-powerpoint", "MS PowerPoint 97-2004, X, XP Document",
     "ppt"},
    {"a.pot", "pot", "application/vnd.ms-powerpoint", "MS PowerPoint 97-2004, X, XP Document",
     "ppt"},
    {"a.pps", "pps", "application/vnd.ms-powerpoint", "MS PowerPoint 97-2004, X, XP Document",
     "ppt"},
    {"a.pptx", "pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation",
     "MS PowerPoint 2007-2008 Document", "pptx"},
    {"a.potx", "potx", "application/vnd.openxmlformats-officedocument.presentationml.template",
     "MS PowerPoint 2007-2008 Document", "pptx"},
    {"a.ppsx", "ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
     "MS PowerPoint 2007-2008 Document", "pptx"},
    {"a.pptm", "pptm", "application/vnd.ms-powerpoint.presentation.macroEnabled.12",
     "MS PowerPoint 2007-2008 Document", "pptx"},
    {"a.potm", "potm", "application/vnd.ms-powerpoint.template.macroEnabled.12",
     "MS PowerPoint 2007-2008 Document", "pptx"},
    {"a.ppsm", "ppsm", "application/vnd.ms-powerpoint.slideshow.macroEnabled.12",
     "MS PowerPoint 2007-2008 Document", "pptx"},
    {"a.pdf", "pdf", "application/pdf", "Adobe PDF Document", "pdf"},
    {"a.txt", "txt", "text/plain", "Text Document", "txt"},
    {"a.rtf", "rtf", "application/rtf", "Rich Text Document", "rtf"},
    {"a.htm", "htm", "text/html", "HTML Document", "htm"},
    {"a.html", "html", "text/html", "HTML Document", "htm"},
    {"a.jpg", "jpg", "image/jpeg", "JPG Image", "jpg"},
    {"photo.jpeg", "jpeg", "image/jpeg", "JPEG Image", "jpg"},
    {"a.svg", "svg", "image/svg+xml", "SVG Image", "svg"},
    {"a.png", "png", "image/png", "PNG Image", "png"},
    {"a.bmp", "bmp", "image/bmp", "BMP Image", "bmp"},
    {"a.gif", "gif", "image/gif", "GIF Image", "gif"},
    {"scan.tif", "tif", "image/tiff", "TIF Image", "tif"},
    {"a.tiff", "tiff", "image/tiff", "TIFF Image", "tif"},
    {"a.pages", "pages", "application/x-iwork-pages-sffpages", "Apple iWork Pages 09 Document",
     "pgs"},
    {"a.numbers", "numbers", "application/x-iwork-numbers-sffnumbers",
     "Apple iWork Numbers 09 Document", "nbs"},
    {"a.key", "key", "application/x-iwork-keynote-sffkey", "Apple iWork Keynote 09 Document",
     "key"},
    {"a.zip", "zip", "application/octet-stream", "ZIP File", "doc"},
    {"/d/Plan.pages.zip", "pages.zip", "application/x-iwork-pages-sffpages",
     "Apple iWork Pages Document", "pgs"},
    {"Plan.numbers.zip", "numbers.zip", "application/x-iwork-numbers-sffnumbers",
     "Apple iWork Numbers Document", "nbs"},
    {"Plan.key.zip", "key.zip", "application/x-iwork-keynote-sffkey",
     "Apple iWork Keynote Document", "key"},
    // The double extension is tested as cased, and only as a whole extension.
    {"Plan.PAGES.ZIP", "zip", "application/octet-stream", "ZIP File", "doc"},
    {"Plan.Key.zip", "zip", "application/octet-stream", "ZIP File", "doc"},
    {"turkey.zip", "zip", "application/octet-stream", "ZIP File", "doc"},
    {"notes", "", "", "Unknown File Type", "doc"},
    {"/d/.profile", "", "", "Unknown File Type", "doc"},
    {"/d.x/notes", "", "", "Unknown File Type", "doc"},
    {"a.csv", "csv", "application/octet-stream", "CSV File", "doc"},
};

// Ties the lookups together: the key that TypeKey derives from a name is the same key the MIME
// lookup is asked with. "Budget.XLSX" must become "xlsx", whereas "Plan.PAGES.ZIP" falls back to
// plain "zip" because the double extension is matched with its case.
TEST(FileUtilsTypes, EveryNameGetsItsRow) {
    FileUtils files(AppFolders::FromLocalFiles("/h/Documents"));
    // Twice: the second round answers from the caches and must agree.
    for (int round = 0; round < 2; ++round) {
        // One FileUtils serves both rounds, so its caches are filled by the first and still full
        // in the second.
        for (const auto& c : kTypes) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(FileUtils::TypeKey(c.name), c.key);
            EXPECT_EQ(files.MimeTypeOfExtension(c.key), c.mime);
            EXPECT_EQ(files.DescriptionForFilename(c.name), c.description);
            EXPECT_EQ(files.FileTypeIconForFilename(c.name),
                      std::string("fileType_") + c.kind + ".png");
            EXPECT_EQ(files.GrayFileTypeIconForFilename(c.name),
                      std::string("fileType_") + c.kind + "_gray.png");
        }
    }
    // The extension lookup takes any case.
    EXPECT_EQ(files.MimeTypeOfExtension("DOCX"), kWordX);
}

// The first and last entries pin the ends of both tables, so an entry added or moved there shows
// up here. A listed extension must also have a type other than the generic one, which is why "zip"
// cannot be in the list.
TEST(FileUtilsTypes, TablesHoldTheirEntriesInOrder) {
    EXPECT_STREQ(FileUtils::kExtensions.front(), "doc");
    EXPECT_STREQ(FileUtils::kExtensions.back(), "key");
    EXPECT_STREQ(FileUtils::kMimeTypes.front(), "application/msword");
    EXPECT_STREQ(FileUtils::kMimeTypes.back(), "image/x-ms-bmp");
    std::set<std::string> seen;
    FileUtils files(AppFolders::FromLocalFiles("/h/Documents"));
    for (const char* e : FileUtils::kExtensions) {
        // The set's insert reports false for a text it already holds, so a repeated extension
        // fails and is named in the message.
        EXPECT_TRUE(seen.insert(e).second) << e;
        // Every listed extension has a row of its own, never the generic one.
        EXPECT_NE(files.MimeTypeOfExtension(e), "application/octet-stream") << e;
    }
}

// Several extensions can share a type, but the way back gives a single one: "application/msword"
// leads to "doc" and never to "dot", and "image/jpeg" to "jpeg" and not "jpg". Case matters here,
// unlike in the extension lookup, so "Application/MSWord" finds nothing.
TEST(FileUtilsTypes, ReverseTableComparesExactly) {
    FileUtils files(AppFolders::FromLocalFiles("/h/Documents"));
    const std::pair<const char*, const char*> cases[] = {
        {"application/msword", "doc"},
        {kWordX, "docx"},
        {"application/vnd.ms-word.document.macroEnabled.12", "docm"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.template", "dotx"},
        {"application/vnd.ms-excel", "xls"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.template", "xltx"},
        {"application/vnd.ms-powerpoint", "ppt"},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
        {"application/vnd.openxmlformats-officedocument.presentationml.template", "potx"},
        {"application/vnd.openxmlformats-officedocument.presentationml.slideshow", "ppsx"},
        {"application/vnd.ms-powerpoint.presentation.macroEnabled.12", "pptm"},
        {"application/vnd.ms-powerpoint.template.macroEnabled.12", "potm"},
        {"application/vnd.ms-powerpoint.slideshow.macroEnabled.12", "ppsm"},
        {"image/bmp", "bmp"},
        {"image/x-ms-bmp", "bmp"},
        {"image/gif", "gif"},
        {"image/jpeg", "jpeg"},
        {"image/png", "png"},
        {"image/svg+xml", "svg"},
        {"image/tiff", "tiff"},
        {"text/html", "html"},
        {"text/plain", "txt"},
        {"application/rtf", "rtf"},
        {"application/pdf", "pdf"},
        {"application/x-iwork-keynote-sffkey", "key"},
        {"application/x-iwork-pages-sffpages", "pages"},
        {"application/x-iwork-numbers-sffnumbers", "numbers"},
        {"application/octet-stream", ""},
        {"Application/MSWord", ""},
        {"", ""},
    };
    for (const auto& [mime, ext] : cases) {
        EXPECT_EQ(files.ExtensionForMimeType(mime), ext) << mime;
    }
    // Every type of the MIME table but the generic one leads back to an extension.
    for (const char* mime : FileUtils::kMimeTypes) {
        // Two booleans are compared: the answer must be empty exactly when the type is the generic
        // one. A type added to the table without a way back fails here.
        EXPECT_EQ(files.ExtensionForMimeType(mime).empty(),
                  std::string(mime) == "application/octet-stream")
            << mime;
    }
}

// Counts entries across the caches, so it depends on the exact calls made before each count.
// Adding a lookup above a count may change the expected number.
TEST(FileUtilsTypes, CachesKeepAnswersAndEmptyOnLowMemory) {
    FileUtils files(AppFolders::FromLocalFiles("/h/Documents"));
    EXPECT_EQ(files.MimeTypeOfExtension(""), "");
    EXPECT_EQ(files.ExtensionForMimeType("application/octet-stream"), "");
    EXPECT_EQ(files.CachedCount(), 0u); // empty answers are not stored
    files.DescriptionForFilename("a.doc");
    // "b.DOC" has the same type key as "a.doc", so it reuses the description entry. The six calls
    // from here and around therefore leave five entries: description, icon, gray icon, MIME type
    // and extension.
    files.DescriptionForFilename("b.DOC");
    files.FileTypeIconForFilename("a.doc");
    files.GrayFileTypeIconForFilename("a.doc");
    files.MimeTypeOfExtension("doc");
    files.ExtensionForMimeType("application/msword");
    EXPECT_EQ(files.CachedCount(), 5u); // one entry per cache, keyed by type
    files.LowMemory();
    EXPECT_EQ(files.CachedCount(), 0u);
    // An emptied cache must be filled again on demand and not answer with nothing.
    EXPECT_EQ(files.DescriptionForFilename("a.doc"), "MS Word 97-2004, X, XP Document");
}

// Shows which English pieces reach the localizer. Image descriptions pass the pattern "%@ Image"
// and put the upper-case extension in afterwards, generic ones append the translated " File" to
// it, and a fixed description is passed whole.
TEST(FileUtilsTypes, DescriptionsGoThroughTheLocalizer) {
    FileUtils files(AppFolders::FromLocalFiles("/h/Documents"), [](std::string_view english) {
        if (english == "%@ Image")
            return std::string("Bild %@");
        if (english == " File")
            return std::string("-Datei");
        // The angle brackets mark any other text that went through the localizer, so a description
        // that skipped it would be noticed.
        return "<" + std::string(english) + ">";
    });
    EXPECT_EQ(files.DescriptionForFilename("a.png"), "Bild PNG");
    EXPECT_EQ(files.DescriptionForFilename("a.zip"), "ZIP-Datei");
    EXPECT_EQ(files.DescriptionForFilename("a.rtf"), "<Rich Text Document>");
}

struct StoredCase {
    std::string absolute;
    std::string stored;
    bool roundTrip;
};

// The hidden folder lies inside the local files folder, so it has to be recognised first:
// "/h/Documents/.hidden/Temp/b.doc" is stored as "/Temp/b.doc" and not as "../.hidden/Temp/b.doc".
TEST(FileUtilsPaths, StoredFormsBothWays) {
    FileUtils files(AppFolders::FromLocalFiles("/h/Documents/"));
    // The trailing "/" given above is dropped; otherwise paths joined to the folder would carry a
    // double one.
    EXPECT_EQ(files.LocalFilesPath(), "/h/Documents");
    EXPECT_EQ(files.Folders().userDocuments, "/h/Documents/.hidden");
    EXPECT_EQ(files.TemporaryFolderPath(), "/h/Documents/.hidden/Temp");
    EXPECT_EQ(files.DesktopAccountsPath(), "/h/Documents/.hidden/Desktop Accounts");
    const StoredCase cases[] = {
        {"/h/Documents/a.doc", "../a.doc", true},
        {"/h/Documents/Reports/a.doc", "../Reports/a.doc", true},
        {"/h/Documents", "..", true},
        {"/h/Documents/.hidden/Temp/b.doc", "/Temp/b.doc", true},
        {"/h/Documents/.hidden/Desktop Accounts/D1/c.xls", "/Desktop Accounts/D1/c.xls", true},
        {"/h/Documents/.hidden", "", true},
        // Only the folder itself or what continues it after "/" lies inside it.
        {"/h/Documents/.hiddenX/a.doc", "../.hiddenX/a.doc", true},
        {"/h/Documents2/x.doc", "file:///h/Documents2/x.doc", true},
        {"/h/Documents.old/x.doc", "file:///h/Documents.old/x.doc", true},
        // The folder's text inside another path is not the folder.
        {"/mnt/h/Documents/x.doc", "file:///mnt/h/Documents/x.doc", true},
        {"/elsewhere/a.doc", "file:///elsewhere/a.doc", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.absolute);
        EXPECT_EQ(files.RelativePathFromAbsolutePath(c.absolute), c.stored);
        if (c.roundTrip) {
            // The way back must give the very same text, since a stored path that resolved
            // elsewhere would lose its file.
            EXPECT_EQ(files.AbsolutePathFromRelativePath(c.stored), c.absolute);
        }
    }
    // Joining collapses a doubled "/".
    EXPECT_EQ(files.AbsolutePathFromRelativePath("..//Reports/a.doc"),
              "/h/Documents/Reports/a.doc");
    // The leading "/" of a path in the hidden folder may be missing; both spellings resolve to the
    // same file.
    EXPECT_EQ(files.AbsolutePathFromRelativePath("Temp/b.doc"), "/h/Documents/.hidden/Temp/b.doc");
    // Only the mark followed by an absolute path reads as one outside the home.
    EXPECT_EQ(files.AbsolutePathFromRelativePath("file://x.doc"),
              "/h/Documents/.hidden/file:/x.doc");
}

// A common prefix is not enough, since the match must end at a component: "/d/AB" begins with
// "/d/A" but is not inside it. A trailing "/" on the folder changes nothing, "/" holds any
// absolute path tried here, and an empty folder holds nothing.
TEST(FileUtilsPaths, InsideMeansTheFolderOrBelowIt) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/d/A", "/d/A", true},      {"/d/A/x", "/d/A", true},    {"/d/AB", "/d/A", false},
        {"/d/A.x/y", "/d/A", false}, {"/e/d/A/x", "/d/A", false}, {"/d/A/x", "/d/A/", true},
        {"/d", "/d/A", false},       {"/x", "", false},           {"/x", "/", true},
    };
    for (const auto& [path, folder, inside] : cases) {
        EXPECT_EQ(FileUtils::PathIsInside(path, folder), inside) << path << " in " << folder;
    }
}

// Both kinds are decided from the path's text, as none of these files exist.
TEST(FileUtilsPaths, KindsOfPath) {
    const std::pair<const char*, bool> temporary[] = {
        {"/x/Temp/a.doc", true}, {"/Temp/a.doc", true},    {"Temp/a.doc", false},
        {"x/Temp/a.doc", true},  {"/x/temp/a.doc", false}, {"/x/Temp", false},
    };
    for (const auto& [path, expected] : temporary) {
        // "/Temp/" must appear with both slashes and in this case. "Temp/a.doc" lacks the first
        // slash and "/x/Temp" the second, so neither counts.
        EXPECT_EQ(FileUtils::FileAtPathIsTemporary(path), expected) << path;
    }
    const std::pair<const char*, bool> pictures[] = {
        {"a.PNG", true},  {"a.tif", true}, {"a.svg", true},     {"a.jpeg", true},
        {"a.pdf", false}, {"png", false},  {"/d.png/a", false},
    };
    for (const auto& [path, expected] : pictures) {
        // The extension of the last component decides, in any case. "png" has no dot, and in
        // "/d.png/a" the dot belongs to a folder.
        EXPECT_EQ(FileUtils::FileAtPathIsGraphic(path), expected) << path;
    }
    EXPECT_FALSE(FileUtils::FileAtPathIsAttachment("/x/a.doc"));
}

// Unlike TypeKey, this lookup asks the disk. A folder named like a document and a missing file
// both answer an empty text, while an existing file keeps its double extension whole.
TEST(FileUtilsPaths, FileExtensionNeedsAFile) {
    testsupport::ScopedDir dir;
    testsupport::WriteAll(dir / "Plan.key.zip", std::vector<uint8_t>{1});
    fs::create_directory(dir / "Folder.docx");
    EXPECT_EQ(FileUtils::FileExtension(dir / "Plan.key.zip"), "key.zip");
    EXPECT_EQ(FileUtils::FileExtension(dir / "Folder.docx"), "");
    EXPECT_EQ(FileUtils::FileExtension(dir / "missing.doc"), "");
}

// Asking for the path creates the folder, together with the "Documents" folder above it. Mode 0700
// gives access to the owner alone.
TEST(FileUtilsPaths, UserDocumentsFolderIsMadeWhenMissing) {
    testsupport::ScopedDir dir;
    FileUtils files(AppFolders::FromLocalFiles(dir / "Documents"));
    EXPECT_EQ(files.UserDocumentsPath(), dir / "Documents/.hidden");
    EXPECT_TRUE(fs::is_directory(dir / "Documents/.hidden"));
    EXPECT_EQ(testsupport::ModeOf(dir / "Documents/.hidden"), 0700u);
}

// Each byte that belongs to no valid sequence becomes one U+FFFD, written EF BF BD in UTF-8.
// "\xC3(" therefore shows one replacement and keeps its "(", while the three bytes of an overlong
// form or a surrogate show three.
TEST(FileUtilsNames, NamesThatAreNotUtf8ShowReplacementCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain.doc", "plain.doc"},
        {"caf\xC3\xA9.doc", "caf\xC3\xA9.doc"},
        {"a\xFF.doc", "a\xEF\xBF\xBD.doc"},
        {"\xC3(.doc", "\xEF\xBF\xBD(.doc"},
        {"\xE0\x80\x80.x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.x"}, // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},     // a surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(FileUtils::DisplayName(name), shown) << name;
        // The two functions must agree: in this table a name is valid exactly when it is displayed
        // unchanged.
        EXPECT_EQ(FileUtils::IsValidUtf8(name), name == shown) << name;
    }
}

// Checks the usual text form of a UUID: 32 hexadecimal digits and four dashes, 36 characters in
// all, with groups of 8, 4, 4, 4 and 12.
TEST(FileUtilsNames, UuidsAreFreshAndWellFormed) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string id = FileUtils::Uuid();
        // An assertion that stops the test, because the fixed position read further down needs the
        // full length.
        ASSERT_EQ(id.size(), 36u);
        for (size_t k = 0; k < id.size(); ++k) {
            bool dash = k == 8 || k == 13 || k == 18 || k == 23;
            EXPECT_EQ(id[k] == '-', dash) << id;
            if (!dash) {
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[k]))) << id;
            }
        }
        // The first digit of the third group is the version; 4 means a random UUID.
        EXPECT_EQ(id[14], '4');
        EXPECT_TRUE(seen.insert(id).second);
    }
}

// The older layout: the user's documents in "Local Files", the application's files beside it.
class FileUtilsTransition : public ::testing::Test {
protected:
    // The order of these members matters: `docs` is built from `dir` and `files` from `docs`, and
    // members are initialised in the order they are declared.
    testsupport::ScopedDir dir;
    std::string docs = dir / "Documents";
    FileUtils files{AppFolders::FromLocalFiles(docs)};
    MemoryUserDefaults defaults;

    // Takes a path relative to the documents folder and makes the folders above the file, so a
    // test can write "Local Files/Sub/b.doc" in one call.
    void Put(const std::string& relative, const std::string& text) {
        fs::create_directories(fs::path(docs + "/" + relative).parent_path());
        testsupport::WriteAll(docs + "/" + relative, text);
    }
    // Lists folders as well as files, relative to the documents folder, so a comparison also
    // notices a folder left behind or made needlessly.
    std::vector<std::string> Tree() { return testsupport::ListTree(docs); }
    // One application file and two user files, one of them in a subfolder. Each content is
    // different, so a test can tell the files apart after they have moved.
    void OldLayout() {
        Put("search.db", "index");
        Put("Local Files/a.doc", "A");
        Put("Local Files/Sub/b.doc", "B");
    }
};

// The application's "search.db" goes down into ".hidden" while what was in "Local Files" comes up
// one level, and the emptied "Local Files" disappears.
TEST_F(FileUtilsTransition, MovesBothLayersOnceAndSetsTheFlag) {
    OldLayout();
    EXPECT_EQ(files.TransitionLocalFilesIfNecessary(defaults), 3);
    EXPECT_EQ(Tree(), (std::vector<std::string>{".hidden", ".hidden/search.db", "Sub", "Sub/b.doc",
                                                "a.doc"}));
    EXPECT_EQ(defaults.Get(kDidTransitionLocalFilesKey), PropertyValue(true));
    // The flag must also have been written out and not just set in memory, or the next start would
    // run the transition again.
    EXPECT_GE(defaults.SyncCount(), 1);
}

// Sets up a collision at both steps: the hidden folder already has a "search.db", and the user
// owns another one. Three different texts show afterwards that no copy replaced another.
TEST_F(FileUtilsTransition, TakenNamesStayWhereTheyWere) {
    OldLayout();
    Put(".hidden/search.db", "newer index");
    Put("Local Files/search.db", "user's own file named like the index");
    files.TransitionLocalFilesIfNecessary(defaults);
    // The application's file could not move aside, so the user's file of that name stays in
    // the old folder, which therefore stays too.
    EXPECT_EQ(testsupport::ReadAll<std::string>(docs + "/.hidden/search.db"), "newer index");
    EXPECT_EQ(testsupport::ReadAll<std::string>(docs + "/search.db"), "index");
    EXPECT_EQ(testsupport::ReadAll<std::string>(docs + "/Local Files/search.db"),
              "user's own file named like the index");
    // A taken name holds back its own file alone; the other entries still move.
    EXPECT_TRUE(fs::exists(docs + "/a.doc"));
    EXPECT_TRUE(fs::exists(docs + "/Sub/b.doc"));
}

// The flag decides, not the look of the folders. Once it is set, a new "Local Files" is an
// ordinary user folder and a new file beside it is no longer taken for the application's.
TEST_F(FileUtilsTransition, SecondStartAndAFolderMadeAfterTheFlagMoveNothing) {
    OldLayout();
    files.TransitionLocalFilesIfNecessary(defaults);
    Put("Local Files/mine.doc", "user's new folder");
    Put("report.doc", "R");
    // Taken after the new files are written, so the comparison covers them as well as the files
    // moved earlier.
    const auto before = Tree();
    EXPECT_EQ(files.TransitionLocalFilesIfNecessary(defaults), 0);
    EXPECT_EQ(Tree(), before);
}

// Without a "Local Files" folder there is no old layout, so "report.doc" must not be mistaken for
// an application file and hidden.
TEST_F(FileUtilsTransition, FreshHomeOnlySetsTheFlag) {
    Put("report.doc", "R");
    EXPECT_EQ(files.TransitionLocalFilesIfNecessary(defaults), 0);
    // The exact list also shows that no ".hidden" folder was made.
    EXPECT_EQ(Tree(), (std::vector<std::string>{"report.doc"}));
    // Set although nothing moved. Without it, the folder made below would be taken for the old
    // layout at the next start.
    EXPECT_TRUE(defaults.GetBool(kDidTransitionLocalFilesKey));
    // A "Local Files" folder made afterwards is the user's.
    Put("Local Files/x.doc", "X");
    EXPECT_EQ(files.TransitionLocalFilesIfNecessary(defaults), 0);
    EXPECT_TRUE(fs::exists(docs + "/Local Files/x.doc"));
}

TEST_F(FileUtilsTransition, NoFailureLosesAFile) {
    // Whatever call fails, every file is still somewhere with its content.
    auto contents = [&] {
        // A multiset counts equal contents, so a file left in two places fails the check just as a
        // lost one does. Paths are ignored, because a failed move may leave a file at either end.
        std::multiset<std::string> all;
        for (const auto& p : fs::recursive_directory_iterator(docs)) {
            if (p.is_regular_file())
                all.insert(testsupport::ReadAll<std::string>(p.path()));
        }
        return all;
    };
    // The three functions prepare the files, run the transition and check the outcome, with a
    // different call failing from one run to the next.
    int tried = testsupport::FailEachCall(
        [&] {
            // Every run starts from the same old layout. The flag has to go too, or a run after a
            // completed one would move nothing and prove nothing.
            fs::remove_all(docs);
            OldLayout();
            defaults.Remove(kDidTransitionLocalFilesKey);
        },
        [&] {
            files.TransitionLocalFilesIfNecessary(defaults);
            // The transition's count is not judged here; the files found afterwards are the result
            // that matters.
            return kResultOk;
        },
        [&](int call, ResultCode) {
            EXPECT_EQ(contents(), (std::multiset<std::string>{"A", "B", "index"}))
                << "call " << call;
        });
    // Guards against an empty success: if hardly any call had been made to fail, the check above
    // would have shown little.
    EXPECT_GT(tried, 5);
}

// An explicitly given home wins over the environment. Its trailing "/" is dropped, the documents
// folder and the preferences file are derived from the root, and `named` records that the place
// was chosen.
TEST(AppHome, NamedHomeOrEnvironmentOrDefault) {
    AppHome home;
    ASSERT_EQ(ResolveAppHome("/tmp/x/home/", &home), kResultOk);
    EXPECT_EQ(home.root, "/tmp/x/home");
    EXPECT_EQ(home.documents, "/tmp/x/home/Documents");
    EXPECT_EQ(home.preferencesFile, "/tmp/x/home/preferences.ini");
    EXPECT_TRUE(home.named);
    EXPECT_EQ(AppFolders::FromHome(home).userDocuments, "/tmp/x/home/Documents/.hidden");
}

} // namespace file_utils_test

namespace file_utils_test {

// Resolving works out the paths and preparing makes the folders, so the two steps are checked one
// after the other.
TEST(AppHome, PreparedHomeHoldsItsFoldersAndTheScratchRoot) {
    testsupport::ScopedDir dir;
    // PrepareAppHome changes the scratch root for the whole process. The earlier one is kept so
    // that later tests do not use a folder inside this test's temporary directory.
    const std::string previous = ScratchGetRoot();
    AppHome home;
    ASSERT_EQ(ResolveAppHome((dir / "home").c_str(), &home), kResultOk);
    ASSERT_EQ(PrepareAppHome(home), kResultOk);
    EXPECT_TRUE(fs::is_directory(dir / "home/Documents"));
    EXPECT_EQ(testsupport::ModeOf(dir / "home"), 0700u);
    EXPECT_EQ(ScratchGetRoot(), dir / "home/scratch");
    ScratchSetRoot(previous == ScratchGetRoot() ? nullptr : previous.c_str());

    // Something in the way of a folder is reported, not taken over.
    testsupport::WriteAll(dir / "file", std::string("x"));
    // Resolving still succeeds with a regular file in the middle of the path; the obstacle is
    // reported when the folders are to be made.
    ASSERT_EQ(ResolveAppHome((dir / "file/home").c_str(), &home), kResultOk);
    EXPECT_EQ(PrepareAppHome(home), kErrFileCannotCreate);
}

// Walks down the order of sources by removing one at a time: the program's own variable, then
// XDG_DATA_HOME, then HOME, then failure.
TEST(AppHome, EnvironmentThenDataHomeThenHome) {
    // `set` is kept apart from `value` because an unset variable and an empty one both have an
    // empty text here, yet must be restored differently.
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    } saved[] = {{kHomeEnvironment, "", false}, {"XDG_DATA_HOME", "", false}, {"HOME", "", false}};
    for (auto& s : saved) {
        const char* v = std::getenv(s.name);
        s.set = v != nullptr;
        // Copied into a string, since the pointer from getenv may no longer be valid once setenv
        // or unsetenv has run.
        s.value = v ? v : "";
    }
    AppHome home;
    setenv(kHomeEnvironment, "/env/home", 1);
    setenv("XDG_DATA_HOME", "/xdg", 1);
    setenv("HOME", "/u", 1);
    ASSERT_EQ(ResolveAppHome(nullptr, &home), kResultOk);
    EXPECT_EQ(home.root, "/env/home");
    // A home from the program's own variable counts as named, just like one passed as an argument;
    // the places derived from XDG_DATA_HOME do not.
    EXPECT_TRUE(home.named);
    unsetenv(kHomeEnvironment);
    // An empty argument is treated like a null one, so the search goes on to the environment.
    ASSERT_EQ(ResolveAppHome("", &home), kResultOk);
    EXPECT_EQ(home.root, "/xdg/ostrane");
    EXPECT_FALSE(home.named);
    // An empty XDG_DATA_HOME counts as unset. Otherwise the root would begin at "/" and not under
    // the user's home, where ".local/share" is the standard default.
    setenv("XDG_DATA_HOME", "", 1);
    ASSERT_EQ(ResolveAppHome(nullptr, &home), kResultOk);
    EXPECT_EQ(home.root, "/u/.local/share/ostrane");
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    // With no source left the call fails and does not invent a folder.
    EXPECT_EQ(ResolveAppHome(nullptr, &home), kErrBadArgument);
    for (const auto& s : saved) {
        if (s.set) {
            setenv(s.name, s.value.c_str(), 1);
        } else {
            unsetenv(s.name);
        }
    }
}

} // namespace file_utils_test
