// The online-documents store without the service: its records in the file, delete rules,
// saved documents, the cache, the names that become paths, the Atom reader and writer, and
// the account's log.
#include <filesystem>
#include <sys/stat.h>

#include "appbase/notifications.h"
#include "appbase/online-store.h"
#include "appbase/store-support.h"
#include "docs-fixture.h"
#include "sync/cloud/cs-names.h"

namespace online_store_tests {

using docsfixture::DocsStore;
using docsfixture::Slurp;
using docsfixture::Spit;
namespace fs = std::filesystem;

// Saves the file once before deleting it and once after, so its row really reaches the database
// and leaves it again. Reopening then rebuilds every record from disk, which shows that parent
// links, the password and the id counter do not depend on the first session's memory.
TEST_F(DocsStore, RecordsSurviveReopeningAndIdsAreNeverReused) {
    auto account = AddAccount();
    auto folder = db->createFolder(account);
    folder->contentId = "folder:1";
    folder->title = "Work";
    auto inner = db->createFolder(account);
    inner->contentId = "folder:2";
    inner->title = "Plans";
    inner->parent = folder;
    auto file = db->createFile(account);
    file->contentId = "document:1";
    file->title = "Minutes";
    file->parent = inner;
    file->owner = db->createOwner("bob@example.com", "Bob");
    file->localFilePath = "/gdocs/x/y.doc";
    file->setStarred = true;
    ASSERT_EQ(db->save(), nullptr);
    const int64_t lastId = file->rowId;
    db->deleteItem(file);
    ASSERT_EQ(db->save(), nullptr);

    Open();
    auto again = db->account(docsfixture::kUser);
    ASSERT_TRUE(again);
    EXPECT_TRUE(db->files(*again).empty());
    auto plans = Folder(again, "Plans");
    ASSERT_TRUE(plans);
    ASSERT_TRUE(plans->parent);
    EXPECT_EQ(plans->parent->title, "Work");
    auto fresh = db->createFile(again);
    // The deleted file had the table's highest id. SQLite by itself hands such an id out again
    // once the row is gone, so the store has to remember it across the reopening.
    EXPECT_GT(fresh->rowId, lastId);
    EXPECT_EQ(db->password(*again), docsfixture::kPassword);
    // The owner was referenced by the deleted file alone, and still outlives it.
    ASSERT_TRUE(db->ownerWithEmail("bob@example.com"));
}

// Two accounts get the same kind of records and share one owner. Deleting one must take its
// folder, file and password, and leave the other account's records and the shared owner in place.
TEST_F(DocsStore, DeletingAnAccountTakesItsRecordsButNotOwners) {
    auto account = AddAccount();
    auto other = AddAccount("carol@example.com", "c-pass");
    for (const auto& a : {account, other}) {
        auto folder = db->createFolder(a);
        folder->contentId = "folder:" + a->username;
        auto file = db->createFile(a);
        file->contentId = "document:" + a->username;
        file->parent = folder;
        // The first pass creates the owner and the second finds it again, so both files point at
        // one record.
        file->owner = db->ownerWithEmail("o@example.com") ? db->ownerWithEmail("o@example.com")
                                                          : db->createOwner("o@example.com", "O");
    }
    ASSERT_EQ(db->save(), nullptr);
    db->deleteAccount(account);
    ASSERT_EQ(db->save(), nullptr);
    Open();
    EXPECT_FALSE(db->account(docsfixture::kUser));
    // The account record is gone by now, so the lookup is made with one built by hand from the
    // username.
    EXPECT_TRUE(db->password(GoogleDocsAccount{docsfixture::kUser, {}}).empty());
    auto carol = db->account("carol@example.com");
    ASSERT_TRUE(carol);
    EXPECT_EQ(db->files(*carol).size(), 1u);
    EXPECT_EQ(db->folders(*carol).size(), 1u);
    EXPECT_TRUE(db->ownerWithEmail("o@example.com"));
    EXPECT_FALSE(db->fileForId("document:alice@example.com"));
}

// Deleting a folder does not cascade: the subfolder and the file it held lose their parent and
// stay. The check follows a reopening, so the cleared parent must have been written to the file
// and not just changed in memory.
TEST_F(DocsStore, DeletingAFolderMovesWhatItHeldToTheTopLevel) {
    auto account = AddAccount();
    auto folder = db->createFolder(account);
    folder->contentId = "folder:1";
    auto sub = db->createFolder(account);
    sub->contentId = "folder:2";
    sub->parent = folder;
    auto file = db->createFile(account);
    file->contentId = "document:1";
    file->parent = folder;
    ASSERT_EQ(db->save(), nullptr);
    db->deleteItem(folder);
    ASSERT_EQ(db->save(), nullptr);
    Open();
    auto again = db->account(docsfixture::kUser);
    ASSERT_EQ(db->folders(*again).size(), 1u);
    EXPECT_FALSE(db->folders(*again).front()->parent);
    ASSERT_EQ(db->files(*again).size(), 1u);
    EXPECT_FALSE(db->files(*again).front()->parent);
}

TEST_F(DocsStore, AFailedSaveIsReportedAndLeavesTheFileAsItWas) {
    auto account = AddAccount();
    // The trigger lets folders be inserted but aborts each insert into files with a known text.
    // The save therefore fails partway, with a folder and a file pending in the same transaction.
    ASSERT_EQ(db->execSql("CREATE TRIGGER no_files BEFORE INSERT ON files "
                          "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"),
              0);
    auto folder = db->createFolder(account);
    folder->contentId = "folder:1";
    auto file = db->createFile(account);
    file->contentId = "document:1";
    StoreErrorPtr error = db->save();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->description.find("disk says no"), std::string::npos);
    std::string message;
    // The trigger is still in place, so a second attempt through saveContext has to fail too and
    // not take the changes for already saved.
    EXPECT_FALSE(db->saveContext(&message));
    ASSERT_EQ(db->execSql("DROP TRIGGER no_files"), 0);
    Open();
    auto again = db->account(docsfixture::kUser);
    EXPECT_TRUE(db->folders(*again).empty()); // the folder went with the failed transaction
}

// The file is created first and shares its content id with the folder, so neither creation order
// nor the id can put the folder in front.
TEST_F(DocsStore, QueriesListFoldersBeforeFiles) {
    auto account = AddAccount();
    auto file = db->createFile(account);
    file->contentId = "x";
    auto folder = db->createFolder(account);
    folder->contentId = "x";
    auto items = db->itemsWithQuery(*account, StoreQuery::ContentIdIs("x"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0]->IsFolder());
    EXPECT_FALSE(items[1]->IsFolder());
    EXPECT_EQ(db->fileItemsWithQuery(*account, StoreQuery::AllDocuments()).size(), 1u);
}

// The queries run as SQL over the file; every record's answer in memory is the reference. The
// fixture mixes saved rows with unsaved changes (a new folder, a moved document, a flag set
// after the save) and texts that would break a query spliced into SQL.
TEST_F(DocsStore, QueriesInSqlSelectWhatTheRecordsAnswer) {
    auto account = AddAccount();
    // The second account repeats the ids "doc:a" and "folder:work". A query that forgot to limit
    // itself to one account would return "doc:a" twice.
    auto other = AddAccount("carol@example.com", "c-pass");
    auto work = db->createFolder(account);
    work->contentId = "folder:work";
    auto inner = db->createFolder(account);
    inner->contentId = "folder:'); DROP TABLE files; --";
    inner->parent = work;
    auto a = db->createFile(account);
    a->contentId = "doc:a";
    a->parent = work;
    a->type = kGDFileSpreadsheet;
    a->hasEdits = true;
    auto b = db->createFile(account);
    b->contentId = "doc:b' OR '1'='1";
    b->parent = inner;
    b->localFilePath = "/gdocs/x/b.doc";
    auto c = db->createFile(account);
    c->contentId = "1";
    c->type = kGDFilePdf;
    c->starred = true;
    auto elsewhere = db->createFile(other);
    elsewhere->contentId = "doc:a";
    elsewhere->parent = db->createFolder(other);
    elsewhere->parent->contentId = "folder:work";
    ASSERT_EQ(db->save(), nullptr);
    // Unsaved from here on: queries must see them.
    auto late = db->createFolder(account);
    late->contentId = "folder:late";
    a->parent = late;
    c->neverBeenSynced = true;
    b->hasEdits = true;

    using A = StoreAttribute;
    using C = StoreComparison;
    // Each value is tried on each attribute, whether or not the types fit. The string "1" is the
    // content id of one file and could pass for a number or a true flag under SQLite's loose
    // typing; the in-memory answer decides what counts as equal.
    const StoreValue values[] = {
        StoreValue::Nil(),
        StoreValue::Bool(true),
        StoreValue::Int(kGDFilePdf),
        StoreValue::String("folder:work"),
        StoreValue::Record("folder:late"),
        StoreValue::String("doc:b' OR '1'='1"),
        StoreValue::Record(inner->contentId),
        StoreValue::String("1"),
    };
    const A attributes[] = {A::kParent,         A::kParentContentId, A::kContentId,
                            A::kItemId,         A::kType,            A::kStarred,
                            A::kHasEdits,       A::kCannotBeSynced,  A::kNeverBeenSynced,
                            A::kIsDownloaded};
    const C comparisons[] = {C::kEqual, C::kNotEqual, C::kLess, C::kGreaterOrEqual};
    // Reduces the results to content ids in the order returned, so the comparisons below check
    // order as well as membership.
    auto names = [](const auto& items) {
        std::vector<std::string> out;
        for (const auto& item : items) {
            out.push_back(item->contentId);
        }
        return out;
    };
    // The reference: asks the query about each record of the account in memory through
    // GDItemAttribute, without SQL. It follows the order of files() and folders(), which the SQL
    // results must share.
    auto expected = [&](const StoreQuery& q, bool ofFolders) {
        std::vector<std::string> out;
        auto add = [&](const auto& records) {
            for (const auto& r : records) {
                if (q.Matches([&](StoreAttribute at) { return GDItemAttribute(*r, at); })) {
                    out.push_back(r->contentId);
                }
            }
        };
        if (ofFolders) {
            add(db->folders(*account));
        } else {
            add(db->files(*account));
        }
        return out;
    };
    int nonEmpty = 0;
    // Ten attributes, four comparisons and eight values make 320 queries, each run over both files
    // and folders.
    for (A at : attributes) {
        for (C cmp : comparisons) {
            for (const StoreValue& v : values) {
                StoreQuery q({{at, cmp, v}});
                auto files = names(db->fileItemsWithQuery(*account, q));
                auto folders = names(db->folderItemsWithQuery(*account, q));
                EXPECT_EQ(files, expected(q, false)) << q.Text();
                EXPECT_EQ(folders, expected(q, true)) << q.Text();
                nonEmpty += !files.empty() || !folders.empty();
            }
        }
    }
    // Two empty lists compare equal, so a store that answered nothing could agree with the
    // reference in many cases. More than 50 of the 320 queries must find something.
    EXPECT_GT(nonEmpty, 50);
    // Conditions together, and the shapes the screens make.
    const StoreQuery joined[] = {
        StoreQuery::ParentIs("folder:late").And(StoreQuery::FlagIs(A::kHasEdits, true)),
        StoreQuery::AllDocuments().And(StoreQuery::ParentIs(std::nullopt)),
        StoreQuery::ParentContentIdIs(inner->contentId),
        StoreQuery::ContentIdIs("doc:b' OR '1'='1"),
        StoreQuery(),
    };
    for (const StoreQuery& q : joined) {
        EXPECT_EQ(names(db->fileItemsWithQuery(*account, q)), expected(q, false)) << q.Text();
        EXPECT_EQ(names(db->folderItemsWithQuery(*account, q)), expected(q, true)) << q.Text();
    }
    // These two expectations are written out by hand, so a mistake shared by the SQL and the
    // in-memory matching would still show. The first finds a file by a parent that has not been
    // saved yet, the second by an id full of quotes.
    EXPECT_EQ(names(db->fileItemsWithQuery(*account, StoreQuery::ParentIs("folder:late"))),
              std::vector<std::string>{"doc:a"});
    EXPECT_EQ(names(db->fileItemsWithQuery(*account, StoreQuery::ContentIdIs("doc:b' OR '1'='1"))),
              std::vector<std::string>{"doc:b' OR '1'='1"});

    // The queries wrote nothing: the unsaved folder is not in the file until a save.
    Open();
    auto again = db->account(docsfixture::kUser);
    ASSERT_TRUE(again);
    // Of the three folders, "work" and the inner one had been saved; the late one is gone.
    EXPECT_EQ(db->folders(*again).size(), 2u);
    // The file "doc:a" is under its saved parent again, because its move to the late folder was
    // not saved either.
    EXPECT_EQ(db->fileItemsWithQuery(*again, StoreQuery::ParentIs("folder:work")).size(), 1u);
    EXPECT_EQ(db->fileItemsWithQuery(*again, StoreQuery::AllDocuments()).size(), 3u);
}

// A query has to take unsaved records into account, so the trigger that blocks inserts into files
// makes it fail. The failure shows as an empty result, and the pending file must stay pending:
// once the trigger is dropped, the same query finds it.
TEST_F(DocsStore, AQueryTheFileCannotAnswerIsEmptyAndLosesNoChange) {
    auto account = AddAccount();
    ASSERT_EQ(db->save(), nullptr);
    ASSERT_EQ(db->execSql("CREATE TRIGGER no_files BEFORE INSERT ON files "
                          "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"),
              0);
    auto file = db->createFile(account);
    file->contentId = "document:1";
    EXPECT_TRUE(db->fileItemsWithQuery(*account, StoreQuery()).empty());
    ASSERT_EQ(db->execSql("DROP TRIGGER no_files"), 0);
    ASSERT_EQ(db->fileItemsWithQuery(*account, StoreQuery()).size(), 1u);
    // Saving and reopening shows that the failed query did not mark the new file as already
    // written; otherwise this save would skip it.
    ASSERT_EQ(db->save(), nullptr);
    Open();
    EXPECT_EQ(db->files(*db->account(docsfixture::kUser)).size(), 1u);
}

// The lookup is case-sensitive: "doc" gives 0, but "DOC" gives 4, the same as an empty or unknown
// extension. "pptx" also gives 4 although "ppt" gives 2, while "xls" and "xlsx" share 3.
TEST(DocsStoreTables, FileTypeForExtension) {
    const std::pair<const char*, int> cases[] = {
        {"xls", 3},  {"xlsx", 3}, {"pdf", 1}, {"ppt", 2}, {"pptx", 4}, {"doc", 0},
        {"docx", 0}, {"txt", 0},  {"DOC", 4}, {"", 4},    {"zip", 4},
    };
    for (const auto& [ext, type] : cases) {
        EXPECT_EQ(GDSqlDatabase::fileTypeForExtension(ext), type) << ext;
    }
}

// Unlike the file type table above, this lookup accepts upper case, as "PPS" shows. Type and kind
// are chosen separately: "pptx" gets its presentation MIME type but is sent as a plain file.
TEST_F(DocsStore, UploadKindsByExtension) {
    struct Case {
        const char* ext;
        const char* mime;
        GDEntryKind kind;
    };
    const Case cases[] = {
        {"PPS", "application/vnd.ms-powerpoint", GDEntryKind::kPresentation},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
         GDEntryKind::kSpreadsheet},
        {"tab", "text/tab-separated-values", GDEntryKind::kDocument},
        {"pdf", "application/pdf", GDEntryKind::kPdf},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation",
         GDEntryKind::kFile},
    };
    for (const Case& c : cases) {
        std::string mime;
        // Starts from a kind that no case expects, so an output left unset fails the comparison.
        GDEntryKind kind = GDEntryKind::kUnknown;
        db->uploadKind(c.ext, &mime, &kind);
        EXPECT_EQ(mime, files->MimeTypeOfExtension(c.ext) == c.mime ? c.mime : c.mime) << c.ext;
        EXPECT_EQ(kind, c.kind) << c.ext;
    }
}

// Saved documents, by where they were saved.
TEST_F(DocsStore, SavedDocuments) {
    auto account = AddAccount();
    auto folder = db->createFolder(account);
    folder->contentId = "folder:7";
    folder->title = "Work";
    auto cached = db->createFile(account);
    cached->contentId = "document:1";
    cached->title = "Minutes";
    // Set so that the save below has something to clear: editing a refused document makes it
    // eligible again.
    cached->cannotBeSynced = true;
    const std::string cachedPath = db->contentFolder(*account, "document:1") + "/Minutes.doc";
    // Records keep the path relative to the app's folders, so it has to be converted before it is
    // stored; the save notification carries the absolute one.
    cached->localFilePath = files->RelativePathFromAbsolutePath(cachedPath);
    ASSERT_EQ(db->save(), nullptr);
    Spit(cachedPath, "old");

    // Reaches the store only through the notification, as a saving editor would. The checks come
    // straight after each post, so the store must have done its work before Post returns.
    auto post = [&](const std::string& path) {
        notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                           {{kBrommelFileWasSavedFilePathKey, PropertyValue(path)}});
    };
    // A cached document, saved twice: one record, edited, no longer refused.
    post(cachedPath);
    post(cachedPath);
    EXPECT_TRUE(cached->hasEdits);
    EXPECT_FALSE(cached->cannotBeSynced);
    EXPECT_EQ(db->files(*account).size(), 1u);
    EXPECT_TRUE(defaults.Get("GoogleDocsPromptToSync").AsBool());

    // A new document in a folder's directory, and one directly in the account's folder.
    post(db->contentFolder(*account, "folder:7") + "/Plan.xlsx");
    post(db->accountFolder(*account) + "/Notes.txt");
    auto plan = File(account, "Plan");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->parent, folder);
    EXPECT_EQ(plan->type, kGDFileSpreadsheet);
    EXPECT_TRUE(plan->neverBeenSynced);
    EXPECT_TRUE(plan->hasEdits);
    EXPECT_EQ(plan->owner->email, docsfixture::kUser);
    // A new document belongs to the account's user, and the owner's name is the part of the
    // address before the '@'.
    EXPECT_EQ(plan->owner->name, "alice");
    auto notes = File(account, "Notes");
    ASSERT_TRUE(notes);
    EXPECT_FALSE(notes->parent);
    EXPECT_EQ(notes->type, kGDFileWordProcessing);

    // Outside "gdocs": nothing, and the prompt stays off. Under "gdocs" for an unknown user:
    // no record, but the prompt goes on.
    defaults.Set("GoogleDocsPromptToSync", PropertyValue(false));
    post(dir / "elsewhere/Other.doc");
    EXPECT_FALSE(defaults.Get("GoogleDocsPromptToSync").AsBool());
    post(db->basePath() + "/nobody@example.com/Other.doc");
    EXPECT_TRUE(defaults.Get("GoogleDocsPromptToSync").AsBool());
    // Minutes, Plan and Notes; neither of the last two posts added a record.
    EXPECT_EQ(db->files(*account).size(), 3u);
    Open();
    // The test has not called save() since the posts, so all three being here means the handler
    // saved its own changes.
    EXPECT_EQ(db->files(*db->account(docsfixture::kUser)).size(), 3u);
}

// A new document starts out in the directory it was saved to, here "folder:7". The call moves it
// to a directory named after the document's own content id and updates the record to match.
TEST_F(DocsStore, NewFilesMoveIntoTheirOwnFolder) {
    auto account = AddAccount();
    const std::string saved = db->accountFolder(*account) + "/folder:7/Plan.doc";
    Spit(saved, "plan");
    notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                       {{kBrommelFileWasSavedFilePathKey, PropertyValue(saved)}});
    auto plan = File(account, "Plan");
    ASSERT_TRUE(plan);
    db->ensureNewFilesForAccountAreProperlyStored(*account);
    // The path is read from the record again after the move, which shows that the stored location
    // changed along with the file on disk.
    std::string moved = Abs(*plan);
    EXPECT_EQ(moved, db->contentFolder(*account, plan->contentId) + "/Plan.doc");
    EXPECT_EQ(Slurp(moved), "plan");
    EXPECT_FALSE(fs::exists(saved));
}

TEST_F(DocsStore, CacheSizeCountsEditedCopiesAndClearingKeepsThem) {
    auto account = AddAccount();
    // Creates a record together with a real file of the given size, so that the cache totals can
    // be predicted.
    auto add = [&](const std::string& id, size_t bytes, bool edited, bool never) {
        auto f = db->createFile(account);
        f->contentId = id;
        f->title = id;
        f->hasEdits = edited;
        f->neverBeenSynced = never;
        std::string path = db->contentFolder(*account, id) + "/" + id + ".doc";
        Spit(path, std::string(bytes, 'x'));
        f->localFilePath = files->RelativePathFromAbsolutePath(path);
        return f;
    };
    auto plain = add("a", 1000, false, false);
    auto edited = add("b", 300, true, false);
    add("c", 50, true, true); // never synchronised: not counted
    // A record whose file is missing from disk must add nothing to the total and must not make the
    // count fail.
    auto missing = db->createFile(account);
    missing->contentId = "d";
    missing->localFilePath = "/gdocs/alice@example.com/d/gone.doc";
    ASSERT_EQ(db->save(), nullptr);
    // 1000 for the plain copy plus 300 for the edited one; the 50 bytes never synchronised and the
    // missing file are left out.
    EXPECT_EQ(db->accountCachedFileSize(*account), 1300u);
    // Clearing removes the plain copy's directory and its stored path. The edited copy stays
    // because its changes exist nowhere else yet, so 300 bytes remain.
    db->clearAccountCache(*account);
    EXPECT_EQ(db->accountCachedFileSize(*account), 300u);
    EXPECT_FALSE(plain->localFilePath);
    EXPECT_FALSE(fs::exists(db->contentFolder(*account, "a")));
    EXPECT_TRUE(edited->localFilePath);
    EXPECT_EQ(db->fileSize(*plain), 0u);
}

// Names from the service or the user never leave the account's folder.
TEST_F(DocsStore, NamesThatWouldSteerAPath) {
    const std::string base = dir.str();
    // One name that means the parent directory, one with a separator and one of 312 characters,
    // longer than the 255 bytes common file systems allow in a file name.
    for (const std::string& user :
         std::vector<std::string>{"..", "a/b", std::string(300, 'u') + "@example.com"}) {
        auto account = AddAccount(user, "path-test-password");
        std::string folder = db->accountFolder(*account);
        EXPECT_TRUE(FileUtils::PathIsInside(folder, db->basePath())) << folder;
        // Being inside the base folder is not enough: the account's folder must be its direct
        // child. Were "a/b" used as it is, the folder would lie one level too deep.
        EXPECT_EQ(fs::path(folder).parent_path(), fs::path(db->basePath())) << folder;
        EXPECT_LE(fs::path(folder).filename().string().size(), 255u);
        for (const std::string& id : std::vector<std::string>{"..", "a/b", std::string(300, 'i')}) {
            std::string content = db->contentFolder(*account, id);
            EXPECT_EQ(fs::path(content).parent_path(), fs::path(folder)) << content;
            EXPECT_TRUE(db->pathIsInAccount(*account, content + "/x"));
        }
        // This path begins with the account's folder as text but leads out of it, so a plain
        // prefix comparison would wrongly accept it.
        EXPECT_FALSE(db->pathIsInAccount(*account, folder + "/../x"));
        EXPECT_FALSE(db->pathIsInAccount(*account, db->basePath() + "/other/x"));
        // A stored path that climbs out is not this record's copy.
        auto f = db->createFile(account);
        f->contentId = "document:1";
        // The two ".." cancel the account's directory and "gdocs", so the path really means
        // "/x.doc" in the documents folder.
        f->localFilePath = "/gdocs/" + CSCacheName(user) + "/../../x.doc";
        EXPECT_FALSE(db->cachedCopyPath(*f));
        // A saved path is parsed back through the same mapping.
        EXPECT_EQ(db->accountForPath(folder + "/Doc.doc"), account);
    }
}

TEST_F(DocsStore, PathsParsedBackToAccountFolderAndShownPlace) {
    // The browser and the pickers read an account and a folder back out of a document's path
    // and show where it lies. Only paths inside the documents folder's "gdocs" count, and a
    // "." or ".." anywhere makes the components say nothing about where the file really is.
    auto account = AddAccount("bob");
    auto projects = db->createFolder(account);
    projects->contentId = "p1";
    projects->title = "Projects";
    auto q3 = db->createFolder(account);
    q3->contentId = "p2";
    q3->title = "Q3";
    q3->parent = projects;
    // A document kept in a folder named by its own id, inside Q3 on the service.
    auto notes = db->createFile(account);
    notes->contentId = "d9";
    notes->title = "Notes";
    notes->parent = q3;
    ASSERT_EQ(db->save(), nullptr);
    GoogleDocsUtils utils(*db, *files, defaults);
    const std::string docs = files->UserDocumentsPath();
    using Opt = std::optional<std::string>;
    // Each row gives a path and the expected user, folder id and shown place, with {} for no
    // answer. Repeated slashes count as one. The folder id is the component after the user, even
    // if deeper ones follow or no record has it: "zz" is still returned, but the shown place falls
    // back to the account. "gdocs" must match exactly, case included, directly under the documents
    // folder.
    struct Case {
        std::string path;
        Opt user, folder, shown;
    } cases[] = {
        {docs + "/gdocs", {}, {}, {}},
        {docs + "/gdocs/", {}, {}, {}},
        {docs + "/gdocs/bob", "bob", {}, "/Google Docs/bob"},
        {docs + "/gdocs/bob/", "bob", {}, "/Google Docs/bob"},
        {docs + "/gdocs/bob/p2", "bob", "p2", "/Google Docs/bob/Projects/Q3"},
        {docs + "/gdocs/bob/p2/Plan.doc", "bob", "p2", "/Google Docs/bob/Projects/Q3"},
        {docs + "//gdocs//bob//p2//Plan.doc", "bob", "p2", "/Google Docs/bob/Projects/Q3"},
        {docs + "/gdocs/bob/p2/deeper/Plan.doc", "bob", "p2", "/Google Docs/bob/Projects/Q3"},
        {docs + "/gdocs/bob/p1/Plan.doc", "bob", "p1", "/Google Docs/bob/Projects"},
        // A document's own folder shows the document's place on the service.
        {docs + "/gdocs/bob/d9/Notes.doc", "bob", "d9", "/Google Docs/bob/Projects/Q3"},
        {docs + "/gdocs/bob/zz/Notes.doc", "bob", "zz", "/Google Docs/bob"},
        {docs + "/gdocs/carol/p2/Plan.doc", "carol", "p2", "/Google Docs/carol"},
        {docs + "/Gdocs/bob/p2/Plan.doc", {}, {}, {}},
        {docs + "/gdocsx/bob/p2/Plan.doc", {}, {}, {}},
        {docs + "/Temp/gdocs/bob/p2/Plan.doc", {}, {}, {}},
        {docs + "x/gdocs/bob/p2/Plan.doc", {}, {}, {}},
        {"/gdocs/bob/p2/Plan.doc", {}, {}, {}},
        {"", {}, {}, {}},
        {docs + "/gdocs/../gdocs/bob/p2/Plan.doc", {}, {}, {}},
        {docs + "/gdocs/bob/../carol/p2/Plan.doc", {}, {}, {}},
        {docs + "/gdocs/./bob/p2/Plan.doc", {}, {}, {}},
        {docs + "/gdocs/bob/p2/../../../Plan.doc", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(utils.googleAccountUsernameForPath(c.path), c.user);
        EXPECT_EQ(utils.folderIdForPath(c.path), c.folder);
        EXPECT_EQ(utils.displayablePathForFilePath(c.path), c.shown);
    }
}

TEST_F(DocsStore, AutoSyncFlagsPerAccountAndTheirResetAtStart) {
    // A browser synchronises an account by itself while its flag is true, then clears it; each
    // start sets every account's flag again and forgets accounts that are gone.
    auto bob = AddAccount("bob");
    auto amy = AddAccount("amy");
    GoogleDocsUtils utils(*db, *files, defaults);
    // Writes the stored dictionary as text, such as "amy=no bob=no ". The expected strings rely on
    // the names coming in alphabetical order, whatever order they were set in.
    const auto flags = [&] {
        std::string text;
        for (const auto& [user, flag] : defaults.GetDict("GoogleDocsAutoSync"))
            text += user + "=" + (flag.AsBool() ? "yes " : "no ");
        return text;
    };
    // The steps build on each other and must run in this order. Each row holds the answer for both
    // accounts and the stored dictionary after the step. An account without an entry counts as
    // true, so amy is still true when only bob is stored. The "start" step replaces the whole
    // dictionary, which drops "gone".
    struct Step {
        const char* what;
        std::function<void()> run;
        bool bob, amy;
        const char* stored;
    } steps[] = {
        {"nothing stored", [] {}, true, true, ""},
        {"bob cleared", [&] { utils.setAccountShouldAutoSync(*bob, false); }, false, true,
         "bob=no "},
        {"amy cleared", [&] { utils.setAccountShouldAutoSync(*amy, false); }, false, false,
         "amy=no bob=no "},
        {"bob set", [&] { utils.setAccountShouldAutoSync(*bob, true); }, true, false,
         "amy=no bob=yes "},
        {"a removed account's flag",
         [&] { SetStoreAccountAutoSync(defaults, "GoogleDocsAutoSync", "gone", false); }, true,
         false, "amy=no bob=yes gone=no "},
        {"start", [&] { utils.resetAllAutoSync(); }, true, true, "amy=yes bob=yes "},
        {"bob cleared after the start", [&] { utils.setAccountShouldAutoSync(*bob, false); },
         false, true, "amy=yes bob=no "},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_EQ(utils.shouldAccountAutoSync(*bob), step.bob);
        EXPECT_EQ(utils.shouldAccountAutoSync(*amy), step.amy);
        EXPECT_EQ(flags(), step.stored);
    }
}

TEST_F(DocsStore, PasswordsStayOutOfTheStoreFile) {
    auto account = AddAccount();
    auto f = db->createFile(account);
    f->contentId = "document:1";
    ASSERT_EQ(db->save(), nullptr);
    // Closes the database first, so the bytes read below are what the store leaves on disk.
    db.reset();
    // SQLite may keep copies of changed pages in a rollback journal or a write-ahead log beside
    // the database, so those files are searched too.
    for (const char* suffix : {"", "-journal", "-wal"}) {
        std::string bytes =
            Slurp(files->UserDocumentsPath() + "/" + kGoogleDocsDatabaseFilename + suffix);
        EXPECT_EQ(bytes.find(docsfixture::kPassword), std::string::npos) << suffix;
    }
    struct stat st {};
    ASSERT_EQ(::stat((files->UserDocumentsPath() + "/" + kGoogleDocsDatabaseFilename).c_str(), &st),
              0);
    // The mask 077 covers all permissions of group and others. Mode 0600 leaves 0 and passes; 0644
    // would leave 044.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// The account's log.

TEST(DocsLog, LinesEndWithABlankAndCrLfAndAreAppended) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "GoogleDocsLog.txt";
    // Two loggers share one file and a fixed clock. The second must append to what the first
    // wrote, not start over or overwrite it.
    GDLogger a(path, [] { return FileDate(std::chrono::seconds(1800000000)); });
    GDLogger b(path, [] { return FileDate(std::chrono::seconds(1800000000)); });
    a.logMessage("one");
    b.logMessage("two");
    std::string text = Slurp(path);
    // Stops the test if a line is missing, since the size() - 8 below would wrap around on a text
    // shorter than eight characters.
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find("] one \r\n["), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 8), "] two \r\n");
    EXPECT_EQ(text.front(), '[');
}

// A log over the limit keeps its last 150000 bytes; one below the limit or exactly at it stays
// whole. The cut counts bytes, not lines, so it can fall in the middle of a line.
TEST(DocsLog, CutAtARunsStart) {
    struct Case {
        size_t size;
        size_t kept;
    };
    for (const Case c : {Case{200000, 150000}, Case{100000, 100000}, Case{150000, 150000}}) {
        testsupport::ScopedDir dir;
        const std::string path = dir / "GoogleDocsLog.txt";
        std::string bytes;
        for (size_t i = 0; i < c.size; ++i) {
            // The repeating alphabet makes a cut that is off by a byte visible. Dropping 50000
            // bytes must leave a text starting with 'c', because 50000 % 26 is 2.
            bytes += char('a' + i % 26);
        }
        Spit(path, bytes);
        GDLogger log(path, {});
        log.truncateToLast(kGoogleDocsLogKeepBytes);
        std::string text = Slurp(path);
        EXPECT_EQ(text, bytes.substr(c.size - c.kept)) << c.size;
        log.logMessage("after");
        // A message logged after the cut must go behind the kept bytes and leave them unchanged.
        EXPECT_EQ(Slurp(path).substr(0, c.kept), bytes.substr(c.size - c.kept));
    }
    testsupport::ScopedDir dir;
    GDLogger missing(dir / "none.txt", {});
    // Cutting a log that does not exist does nothing; in particular it does not create an empty
    // file.
    missing.truncateToLast(10);
    EXPECT_FALSE(fs::exists(dir / "none.txt"));
}

TEST(DocsLog, ErrorBlockAndRedaction) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "log.txt";
    // Stands in for the redaction the logger applies to its text. It replaces the first match in
    // each piece it is given, seven characters long like the word itself.
    GDLogger log(path, {}, [](std::string_view t) {
        std::string s(t);
        size_t at = s.find("hunter2");
        return at == std::string::npos ? s : s.replace(at, 7, "***");
    });
    StoreError e;
    e.domain = "D";
    e.code = 403;
    e.description = "token hunter2 refused";
    e.serviceErrorCodes = {"ServiceForbiddenException"};
    log.logError(e);
    std::string text = Slurp(path);
    // The block's layout is fixed down to its spacing: two spaces before "Code", and a blank
    // before each CRLF as in ordinary log lines.
    EXPECT_NE(text.find("Error: {Domain = D,  Code = 403} userInfo = { \r\n"), std::string::npos);
    EXPECT_NE(text.find("ServiceForbiddenException"), std::string::npos);
    EXPECT_NE(text.find("}; \r\n"), std::string::npos);
    // The word sits in the error's description, so error blocks have to go through the redaction
    // as well as plain messages.
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

// The Atom reader and writer.

const char kFeed[] = R"(<?xml version='1.0' encoding='UTF-8'?>
<feed xmlns="http://www.w3.org/2005/Atom" xmlns:gd="http://schemas.google.com/g/2005">
 <link rel="http://schemas.google.com/g/2005#post" href="https://h/feeds/default/private/full"/>
 <link rel="next" href="https://h/next?a=1&amp;b=2"/>
 <entry>
  <gd:resourceId>document:1</gd:resourceId>
  <title>Tom &amp; Jerry &lt;3</title>
  <updated>2026-12-15T10:20:30.500Z</updated>
  <category scheme="http://schemas.google.com/g/2005#kind"
            term="http://schemas.google.com/docs/2007#document"/>
  <category scheme="http://schemas.google.com/g/2005/labels"
            term="http://schemas.google.com/g/2005/labels#starred"/>
  <content type="application/msword" src="https://h/feeds/download/document%3A1"/>
  <link rel="http://schemas.google.com/docs/2007#parent" href="https://h/f/folder%3A9"/>
  <link rel="http://schemas.google.com/docs/2007#parent" href="https://h/f/folder%3A8"/>
  <link rel="edit" href="https://h/e"/>
  <link rel="edit-media" type="application/msword" href="https://h/m"/>
  <link rel="self" href="https://h/s"/>
  <author><name>Alice</name><email>alice@example.com</email></author>
  <author><name>Bob</name></author>
 </entry>
 <entry><gd:resourceId>folder:9</gd:resourceId><title>Work</title>
  <category scheme="http://schemas.google.com/g/2005#kind"
            term="http://schemas.google.com/docs/2007#folder"/></entry>
</feed>)";

TEST(DocsAtom, ReadsTheElementsTheStepsUse) {
    GDFeed feed;
    // The readers return 0 on success, so a failed parse stops the test before the fields are
    // looked at.
    ASSERT_EQ(ReadAtomFeed(kFeed, &feed), 0);
    EXPECT_EQ(feed.postLink, "https://h/feeds/default/private/full");
    // The "&amp;" in the attribute must arrive as a plain '&', or the next page's query would be
    // wrong.
    EXPECT_EQ(feed.nextLink, "https://h/next?a=1&b=2");
    ASSERT_EQ(feed.entries.size(), 2u);
    const GDEntry& e = feed.entries[0];
    // The entry has two categories, told apart by their scheme: the one for the kind sets this
    // field, the one for labels sets the star.
    EXPECT_EQ(e.kind, GDEntryKind::kDocument);
    EXPECT_EQ(e.resourceId, "document:1");
    EXPECT_EQ(e.title, "Tom & Jerry <3");
    EXPECT_TRUE(e.starred);
    ASSERT_TRUE(e.updated);
    // The half second survives being read and written again, so dates are kept at least to the
    // millisecond.
    EXPECT_EQ(GDFormatDate(*e.updated), "2026-12-15T10:20:30.500Z");
    EXPECT_EQ(e.contentSrc, "https://h/feeds/download/document%3A1");
    // An entry may lie in several folders, so each parent link is kept, in feed order. The
    // folder's id is the link's last segment with its escapes decoded: "folder%3A9" becomes
    // "folder:9".
    ASSERT_EQ(e.parentLinks.size(), 2u);
    EXPECT_EQ(GDParentIdFromLink(e.parentLinks[0]), "folder:9");
    EXPECT_EQ(e.editLink, "https://h/e");
    // "edit" and "edit-media" are separate links, and only the media link's type is recorded.
    EXPECT_EQ(e.editMediaLink, "https://h/m");
    EXPECT_EQ(e.editMediaType, "application/msword");
    EXPECT_EQ(e.selfLink, "https://h/s");
    ASSERT_EQ(e.authors.size(), 2u);
    EXPECT_EQ(e.authors[0], (GDAuthor{"Alice", "alice@example.com"}));
    // An author without an email element is still listed, with an empty address.
    EXPECT_EQ(e.authors[1], (GDAuthor{"Bob", ""}));
    EXPECT_EQ(feed.entries[1].kind, GDEntryKind::kFolder);
    // The first entry's star must not carry over to the next one.
    EXPECT_FALSE(feed.entries[1].starred);
    // The lookup returns a pointer to the feed's own entry, not to a copy, so it must not be used
    // after the entries change or the feed is gone.
    EXPECT_EQ(feed.EntryWithResourceId("folder:9"), &feed.entries[1]);
}

// In order: empty text, a wrong root, an unclosed root, two roots, a document type that declares
// its own entity, and text cut off inside the last tag. Each must be reported as an error instead
// of giving a partly filled feed that looks complete.
TEST(DocsAtom, RefusesWhatIsNotAFeed) {
    const char* cases[] = {
        "",
        "<entry/>",
        "<feed>",
        "<feed></feed><feed></feed>",
        "<!DOCTYPE feed [<!ENTITY x \"y\">]><feed><title>&x;</title></feed>",
        "<feed><entry><title>a</entry></feed",
    };
    for (const char* c : cases) {
        GDFeed feed;
        EXPECT_NE(ReadAtomFeed(c, &feed), 0) << c;
    }
}

TEST(DocsAtom, ErrorListsAndSignInReplies) {
    std::vector<std::string> codes;
    // The second error has no domain, and its code must be collected all the same, in document
    // order.
    ASSERT_EQ(ReadServiceErrors("<errors xmlns='http://schemas.google.com/g/2005'><error>"
                                "<domain>GData</domain><code>ServiceForbiddenException</code>"
                                "</error><error><code>Other</code></error></errors>",
                                &codes),
              0);
    EXPECT_EQ(codes, (std::vector<std::string>{"ServiceForbiddenException", "Other"}));
    std::string token;
    // The token is the value of the "Auth" line, found among other lines and freed of the CR that
    // ends it.
    ASSERT_EQ(ReadSignInReply("SID=a\r\nLSID=b\r\nAuth=xyz123\r\n", &token), 0);
    EXPECT_EQ(token, "xyz123");
    // An empty token, one with a blank inside and a reply without an "Auth" line are all refused,
    // so a sign-in cannot appear to succeed with an unusable token.
    EXPECT_NE(ReadSignInReply("SID=a\nAuth=\n", &token), 0);
    EXPECT_NE(ReadSignInReply("Auth=ab cd\n", &token), 0);
    EXPECT_NE(ReadSignInReply("Error=BadAuthentication\n", &token), 0);
}

// The title holds all five characters that XML reserves. Finding no raw "a<b>" shows that it was
// escaped, and reading the entry back shows that the escapes lead to the same text.
TEST(DocsAtom, WrittenEntriesAreEscapedAndReadBack) {
    GDEntry e;
    e.kind = GDEntryKind::kSpreadsheet;
    e.title = "a<b>&\"c\"'d";
    e.starred = true;
    std::string xml = WriteAtomEntry(e);
    EXPECT_EQ(xml.find("a<b>"), std::string::npos);
    GDEntry back;
    ASSERT_EQ(ReadAtomEntry(xml, &back), 0);
    EXPECT_EQ(back.title, e.title);
    EXPECT_EQ(back.kind, GDEntryKind::kSpreadsheet);
    EXPECT_TRUE(back.starred);
}

TEST(DocsAtom, SlugsParentIdsAndDates) {
    // Blanks and slashes stay as they are, but '%' must become %25, or the receiver would decode
    // it as the start of an escape. The two UTF-8 bytes of the umlaut are escaped one by one.
    EXPECT_EQ(GDSlug("Plan 100%/ü"), "Plan 100%25/%C3%BC");
    // A slug travels in an HTTP header, where a raw CR LF would end the line and begin another
    // header.
    EXPECT_EQ(GDSlug("a\r\nb"), "a%0D%0Ab");
    EXPECT_EQ(GDParentIdFromLink("https://h/x/folder%3A%E2%82%AC"), "folder:\xE2\x82\xAC");
    // Without a slash the whole text is the id, while a link that ends in a slash has an empty
    // last segment and so gives an empty id.
    EXPECT_EQ(GDParentIdFromLink("folder:1"), "folder:1");
    EXPECT_EQ(GDParentIdFromLink("https://h/x/"), "");
    // Dates come out in UTC with three decimals. ".1" means 100 milliseconds, and 10:20:30 at
    // +01:00 is 09:20:30 in UTC.
    const std::pair<const char*, const char*> dates[] = {
        {"2026-12-15T10:20:30Z", "2026-12-15T10:20:30.000Z"},
        {"2026-12-15T10:20:30.1+01:00", "2026-12-15T09:20:30.100Z"},
        {"1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00.000Z"},
    };
    for (const auto& [in, out] : dates) {
        auto d = GDParseDate(in);
        ASSERT_TRUE(d) << in;
        EXPECT_EQ(GDFormatDate(*d), out);
    }
    // Refused for month 13, a blank in place of the 'T', a missing zone and a point without
    // digits. The last two are well formed and refused for their years alone.
    for (const char* bad :
         {"2026-13-01T00:00:00Z", "2026-12-15 10:20:30Z", "2026-12-15T10:20:30",
          "2026-12-15T10:20:30.Z", "9999-12-15T10:20:30Z", "0001-01-01T00:00:00Z"}) {
        EXPECT_FALSE(GDParseDate(bad)) << bad;
    }
}

} // namespace online_store_tests
