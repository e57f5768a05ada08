// Suspension records: what is stored and read back, which groups are refused, newest first,
// and the open decision, with folders held by live engines left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/user-defaults.h"
#include "app/shell/document-records.h"
#include "app/ui/screen-factory.h"
#include "app/wordproc/pagewell-file.h"
#include "core/scratch.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace test_document_records {

namespace fs = std::filesystem;

// Just text to these tests: the fixture's records are checked by their names, and no such folder
// is created.
constexpr char kRoot[] = "/cache/ostrane";

struct Records : ::testing::Test {
    AppFolders folders = AppFolders::FromLocalFiles("/home/u/Documents");
    FileUtils files{folders};
    MemoryUserDefaults defaults;
    // The clock the records read. The lambda below looks at this member at each call, so a test
    // sets the time by assigning to it.
    double now = 1000;
    DocumentRecords records{defaults, files, kWordRecordKeys, [this] { return now; }, kRoot};

    // Builds a record that can be stored, whose folder is the root plus the kind's prefix and the
    // given ending. The date is left alone, since saving stamps it from the clock.
    DocumentRecord Make(const std::string& path, const std::string& unique) {
        DocumentRecord record;
        record.path = path;
        record.folder = std::string(kRoot) + "/pgw_temp-" + unique;
        record.signature = {1, 2, 3, 4, 5, 6, 7, 8};
        record.flags = 4;
        record.topLeftCharacter = 120;
        return record;
    }
};

TEST_F(Records, StoredAsAGroupNamedByTheFolder) {
    const std::string doc = folders.localFiles + "/Reports/a.doc";
    ASSERT_TRUE(records.Save(Make(doc, "AbC123")));
    // The group's key is the kind's prefix followed by the last part of the folder, so one folder
    // can have no more than one record.
    const PropertyValue group = defaults.Get("kOSTXSuspendedWord.pgw_temp-AbC123");
    ASSERT_TRUE(group.IsDict());
    // The path is stored in a relative form, and reading it back must give the full path again, as
    // checked further down.
    EXPECT_EQ(group.Find("kWordSuspendedFilePath").AsString(), "../Reports/a.doc");
    EXPECT_EQ(group.Find("kWordSuspendedFileSignature").AsData(),
              std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    EXPECT_EQ(group.Find("kWordSuspendedFileFlags").AsInt(), 4);
    EXPECT_EQ(group.Find("kWordSuspendedFileTopLeftCharacter").AsInt(), 120);
    EXPECT_EQ(group.Find(kSuspendedFolderKey).AsString(), std::string(kRoot) + "/pgw_temp-AbC123");
    // Saving has to write the defaults through, so that the record outlasts the process. More than
    // one write is allowed.
    EXPECT_GE(defaults.SyncCount(), 1);

    const auto back = records.ForPath(doc);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, doc);
    EXPECT_EQ(back->signature, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(back->topLeftCharacter, 120);
    // The fixture's clock stood at 1000 when the record was saved.
    EXPECT_EQ(back->date, 1000);

    // Removal goes by folder, not by document, because one document may have several records.
    records.Remove(back->folder);
    EXPECT_FALSE(defaults.Has("kOSTXSuspendedWord.pgw_temp-AbC123"));
    EXPECT_FALSE(records.ForPath(doc));
}

TEST_F(Records, OnlyFoldersOfTheKindDirectlyUnderTheRoot) {
    // A usable folder is exactly the root, one slash, the prefix and a non-empty ending without
    // slashes, dots, blanks or line breaks. "/cache/ostrane2/pgw_temp-a" shows that the root is
    // compared as a whole name, not just as leading text.
    const struct {
        const char* folder;
        bool usable;
    } cases[] = {
        {"/cache/ostrane/pgw_temp-x1Y2z3", true},
        {"/cache/ostrane/pgw_temp-a_b-c", true},
        {"/cache/ostrane/pgw_temp-", false},
        {"/cache/ostrane/pgw_temp-a/inner", false},
        {"/cache/ostrane/sub/pgw_temp-a", false},
        {"/cache/ostrane/pgw_temp-..", false},
        {"/cache/ostrane/pgw_temp-a/..", false},
        {"/cache/ostrane/../pgw_temp-a", false},
        {"/cache/ostrane/pgw-abc", false},
        {"/cache/ostrane", false},
        {"/cache/ostrane/", false},
        {"/cache/ostrane2/pgw_temp-a", false},
        {"/cache/pgw_temp-a", false},
        {"cache/ostrane/pgw_temp-a", false},
        {"/cache/ostrane/pgw_temp-a b", false},
        {"/cache/ostrane/pgw_temp-a\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(DocumentRecords::IsRecordFolder(c.folder, kRoot, "pgw_temp-"), c.usable);
        // The record is otherwise in order, so a refusal can only be due to the folder. Saving has
        // to agree with the direct check.
        DocumentRecord record = Make("/home/u/Documents/a.doc", "ok");
        record.folder = c.folder;
        EXPECT_EQ(records.Save(record), c.usable);
    }
    // A slash at the end of the root makes no difference, but a root that is not absolute admits
    // no folder.
    EXPECT_TRUE(DocumentRecords::IsRecordFolder("/r/pgw_temp-a", "/r/", "pgw_temp-"));
    EXPECT_FALSE(DocumentRecords::IsRecordFolder("/r/pgw_temp-a", "relative", "pgw_temp-"));
}

TEST_F(Records, DamagedGroupsAreNotRecords) {
    const std::string group = "kOSTXSuspendedWord.pgw_temp-abc";
    const PropertyValue good =
        DocumentRecords::ToValue(Make("/home/u/Documents/a.doc", "abc"), files, kWordRecordKeys);
    // The undamaged group has to be accepted first; otherwise the refusals below would prove
    // nothing about the damage.
    ASSERT_TRUE(DocumentRecords::Parse(group, good, files, kWordRecordKeys, kRoot));

    // Each case changes one entry of the good group, and an empty value stands for removing it. A
    // wrong type, a wrong length or a value out of range is enough to refuse the whole group. The
    // folder must also match the group's name: "pgw_temp-other" is a proper folder, yet not the
    // one of "pgw_temp-abc".
    const struct {
        const char* what;
        const char* key;
        PropertyValue value;
    } cases[] = {
        {"path missing", "kWordSuspendedFilePath", PropertyValue()},
        {"path not text", "kWordSuspendedFilePath", PropertyValue(int64_t{5})},
        {"path of slashes alone", "kWordSuspendedFilePath", PropertyValue("/////////")},
        {"signature of 7 bytes", "kWordSuspendedFileSignature", PropertyValue::Data("1234567")},
        {"signature as text", "kWordSuspendedFileSignature", PropertyValue("12345678")},
        {"flags negative", "kWordSuspendedFileFlags", PropertyValue(int64_t{-1})},
        {"flags as text", "kWordSuspendedFileFlags", PropertyValue("4")},
        {"top left negative", "kWordSuspendedFileTopLeftCharacter", PropertyValue(int64_t{-3})},
        {"top left too large", "kWordSuspendedFileTopLeftCharacter",
         PropertyValue(int64_t{1} << 40)},
        {"folder of another record", kSuspendedFolderKey,
         PropertyValue("/cache/ostrane/pgw_temp-other")},
        {"folder outside the root", kSuspendedFolderKey, PropertyValue("/tmp/pgw_temp-abc")},
        {"folder missing", kSuspendedFolderKey, PropertyValue()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so the damage does not add up.
        PropertyValue damaged = good;
        if (c.value.IsNull())
            damaged.MutableDict().erase(c.key);
        else
            damaged.MutableDict()[c.key] = c.value;
        EXPECT_FALSE(DocumentRecords::Parse(group, damaged, files, kWordRecordKeys, kRoot));
        defaults.Set(group, damaged);
        // Listing passes over the damaged group instead of failing. Each case overwrites the same
        // key, so it is the one group stored.
        EXPECT_TRUE(records.All().empty());
    }
    EXPECT_FALSE(
        DocumentRecords::Parse(group, PropertyValue("text"), files, kWordRecordKeys, kRoot));
    // A date of the wrong kind only loses its place in the order.
    PropertyValue undated = good;
    // The date serves the ordering alone, so a text here reads as 0 and the record stays usable,
    // behind those with a later date.
    undated.MutableDict()[kSuspendedDateKey] = PropertyValue("yesterday");
    const auto record = DocumentRecords::Parse(group, undated, files, kWordRecordKeys, kRoot);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->date, 0);
}

TEST_F(Records, NewestFirstAndTheNewestOfAPath) {
    const std::string a = "/home/u/Documents/a.doc";
    const std::string b = "/home/u/Documents/b.doc";
    // The saves happen in the order 10, 30, 20, which is neither the expected order nor its
    // reverse. A list in order of insertion could not pass.
    now = 10;
    records.Save(Make(a, "old"));
    now = 30;
    records.Save(Make(b, "newest"));
    now = 20;
    records.Save(Make(a, "middle"));
    const auto all = records.All();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].folder, std::string(kRoot) + "/pgw_temp-newest");
    EXPECT_EQ(all[1].folder, std::string(kRoot) + "/pgw_temp-middle");
    EXPECT_EQ(all[2].folder, std::string(kRoot) + "/pgw_temp-old");
    // The record at 30 belongs to the other document, so the newest for this path is the one at
    // 20, ahead of the one at 10.
    EXPECT_EQ(records.ForPath(a)->folder, std::string(kRoot) + "/pgw_temp-middle");
    // Rewriting a folder's record replaces it.
    now = 40;
    // The same folder gives the same key, so the count stays at 3. The new date of 40 puts it
    // ahead of the one at 20.
    records.Save(Make(a, "old"));
    EXPECT_EQ(records.All().size(), 3u);
    EXPECT_EQ(records.ForPath(a)->folder, std::string(kRoot) + "/pgw_temp-old");
}

TEST_F(Records, OpenDecision) {
    const std::string mine = "/home/u/Documents/mine.doc";
    const std::string other = "/home/u/Documents/other.doc";
    const DocumentRecord own = Make(mine, "own");
    const DocumentRecord newer = Make(other, "newer");
    const DocumentRecord older = Make(other, "older");
    using S = OpenDecision::Step;
    // Held records are left out before anything else is decided. A record of the document itself
    // then wins over a newer one of another document, and the resume flag takes it up without a
    // question. Another document's record leads to a question at most, even with that flag, and a
    // new document ignores it. With nothing left, the document opens afresh.
    const struct {
        const char* what;
        std::vector<DocumentRecord> records;
        int64_t flags;
        std::vector<std::string> held;
        S step;
        const char* folder;
    } cases[] = {
        {"nothing recorded", {}, 0, {}, S::kOpenAfresh, nullptr},
        {"own record, reopening", {newer, own}, kDocumentOpenResume, {}, S::kResume, "own"},
        {"own record, not reopening", {newer, own}, 0, {}, S::kAsk, "own"},
        {"own record, other flags",
         {own},
         kDocumentOpenNew | kDocumentOpenReadOnly,
         {},
         S::kAsk,
         "own"},
        {"another document's, newest first",
         {newer, older},
         kDocumentOpenResume,
         {},
         S::kAsk,
         "newer"},
        {"held records skipped", {newer, older}, 0, {"newer"}, S::kAsk, "older"},
        // A new document is not where another one's edits come back.
        {"another document's, new document",
         {newer, older},
         kDocumentOpenNew,
         {},
         S::kOpenAfresh,
         nullptr},
        {"own record held elsewhere", {own}, kDocumentOpenResume, {"own"}, S::kOpenAfresh, nullptr},
        {"all held", {own, newer}, 0, {"own", "newer"}, S::kOpenAfresh, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stands in for the check on live engines: a folder counts as held when its ending is in
        // the case's list.
        const auto held = [&](const std::string& folder) {
            for (const std::string& h : c.held) {
                if (folder == std::string(kRoot) + "/pgw_temp-" + h)
                    return true;
            }
            return false;
        };
        const OpenDecision decision = DecideOpen(mine, c.flags, c.records, held);
        EXPECT_EQ(decision.step, c.step);
        // A decision to open afresh must not carry a record, so a caller cannot pick up a folder
        // by mistake.
        if (c.folder == nullptr) {
            EXPECT_FALSE(decision.record);
        } else {
            ASSERT_TRUE(decision.record);
            EXPECT_EQ(decision.record->folder, std::string(kRoot) + "/pgw_temp-" + c.folder);
        }
    }
}

// With nobody to answer (a run that quits by itself after its first paint) nothing is asked:
// the document's own edits come back, another document's wait for a later run.
TEST_F(Records, UnattendedOpenAsksNothing) {
    const std::string mine = "/home/u/Documents/mine.doc";
    const DocumentRecord own = Make(mine, "own");
    const DocumentRecord other = Make("/home/u/Documents/other.doc", "other");
    const auto none = [](const std::string&) { return false; };
    // The switch applies to the whole process. It is set back before the first check, so a failed
    // assertion cannot leave it on for later tests.
    SetDocumentOpenUnattended(true);
    // The document's own record comes second in the list and no resume flag is given, yet it is
    // resumed, where an attended run would ask.
    const OpenDecision resumed = DecideOpen(mine, 0, {other, own}, none);
    const OpenDecision afresh = DecideOpen(mine, 0, {other}, none);
    SetDocumentOpenUnattended(false);
    EXPECT_EQ(resumed.step, OpenDecision::Step::kResume);
    ASSERT_TRUE(resumed.record);
    EXPECT_EQ(resumed.record->folder, own.folder);
    EXPECT_EQ(afresh.step, OpenDecision::Step::kOpenAfresh);
    EXPECT_FALSE(afresh.record);
    // The same call as for the second decision, now with the switch off: the question returns, so
    // the switch made the difference.
    EXPECT_EQ(DecideOpen(mine, 0, {other}, none).step, OpenDecision::Step::kAsk);
}

class ScratchRoot {
public:
    // Points the process-wide scratch root at a folder of this test. The destructor clears it
    // before the directory declared ahead of it is removed.
    explicit ScratchRoot(const std::string& root) { ScratchSetRoot(root.c_str()); }
    ~ScratchRoot() { ScratchSetRoot(nullptr); }
};

// A record naming the folder of a document open in a live engine is never offered, whatever
// the flags; once the document is suspended (its engine gone) it is.
TEST(DocumentRecordsCorpus, ARecordWhoseFolderALiveEngineHoldsIsNeverOffered) {
    testsupport::ScopedDir dir;
    ScratchRoot root(dir / "scratch");
    AppFolders folders = AppFolders::FromLocalFiles(dir / "Documents");
    FileUtils files{folders};
    MemoryUserDefaults defaults;
    // No root is passed here, so the scratch root is set beforehand; the engine's folder has to
    // lie under the root the records accept.
    DocumentRecords records(defaults, files);
    fs::create_directories(folders.localFiles);
    const std::string path = folders.localFiles + "/plain.doc";
    fs::copy_file(testsupport::CorpusPath("crypto/inputs/plain.doc"), path);

    // A real engine this time, because the hold on the folder comes from a document that is
    // actually open.
    auto file = PagewellFile::initWithFile(path);
    ASSERT_EQ(file->openFile(nullptr), 0u);
    DocumentRecord record;
    record.path = path;
    record.folder = file->folder();
    // Records keep the signature as eight raw bytes, so it is converted here and turned back when
    // the suspended document is closed.
    record.signature = PagewellSignatureToBytes(file->fileSignature());
    record.flags = kDocumentOpenResume;
    ASSERT_TRUE(records.Save(record));
    ASSERT_EQ(records.All().size(), 1u);
    // The record is stored and listed, but the filtered list leaves it out while the engine has
    // the folder.
    EXPECT_TRUE(records.Unheld().empty());
    const auto isHeld = [](const std::string& folder) {
        return ScratchFolderIsHeld(folder.c_str());
    };
    // Even the document's own record with the resume flag is passed over: two engines on one
    // folder would work on the same files.
    EXPECT_EQ(DecideOpen(path, kDocumentOpenResume, records.All(), isHeld).step,
              OpenDecision::Step::kOpenAfresh);

    // The order matters. Suspending first leaves the working files in place, and destroying the
    // object then gives up its hold on the folder.
    ASSERT_EQ(file->suspendFile(), 0u);
    file.reset();
    ASSERT_EQ(records.Unheld().size(), 1u);
    const OpenDecision decision = DecideOpen(path, kDocumentOpenResume, records.All(), isHeld);
    EXPECT_EQ(decision.step, OpenDecision::Step::kResume);
    ASSERT_TRUE(decision.record);
    EXPECT_EQ(decision.record->folder, record.folder);
    // Abandoned through an object on the folder: the edits and the folder go.
    auto resumed = PagewellFile::initWithFile(path, {nullptr, record.folder, nullptr});
    // The signature from the record identifies the suspended document to the engine.
    ASSERT_EQ(resumed->closeSuspendedFile(PagewellSignatureFromBytes(decision.record->signature),
                                          nullptr),
              0u);
    EXPECT_EQ(resumed->closeFile(), 0u);
    // After both closes nothing is left on disk to resume from.
    EXPECT_FALSE(fs::exists(record.folder));
}

} // namespace test_document_records
