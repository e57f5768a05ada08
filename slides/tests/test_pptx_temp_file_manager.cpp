// The working-file manager over a small package: streams handed out and taken back,
// compression into "archive.zuv" and back, direct streams, the dirty walk and its names, new
// part paths, saves, change files, the created-part log, suspend and recovery, and failures of
// the file layer at every call of the operations that move the only copy of an edit.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/byte-order.h"
#include "core/stream-file.h"
#include "core/stream-zlib.h"
#include "pptx_temp_files_support.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-data-object.h"
#include "slides/ooxml/xml-generic-change.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace pptx_temp_file_manager_test {

namespace bos = Brommel_Ostrane_Stagewell;
using bos::DXmlTempFileManager;
using pptx_temp_files_support::ArchiveEntry;
using pptx_temp_files_support::ReadArchive;
using pptx_temp_files_support::ReadOnward;
using pptx_temp_files_support::ReadStream;
using pptx_temp_files_support::Scratch;

// Both names are spelled exactly as in the package. Archive entries and created names are compared
// with these strings, so a change of spelling here has to be followed in the literal paths of the
// name and recovery tests.
const char kSlide1[] = "ppt/slides/slide1.xml";
const char kSlide2[] = "ppt/slides/slide2.xml";

// The text depends only on `n`, so a test can build the expected content again instead of keeping
// a copy. With a one-digit `n` it is 12264 bytes: 46 of opening tags, 28 of closing tags and 300
// shapes of 39, 40 or 41 bytes, depending on the digits of `i`.
std::string SlideXml(int n) {
    std::string xml = "<?xml version=\"1.0\"?><p:sld><p:cSld><p:spTree>";
    for (int i = 0; i < 300; ++i)
        xml += "<p:sp><a:t>Slide " + std::to_string(n) + " shape " + std::to_string(i) +
               "</a:t></p:sp>";
    return xml + "</p:spTree></p:cSld></p:sld>";
}

/// A test folder with a package (slide 1 deflated, slide 2 stored, plus `extra`) and a
/// scratch folder beside it.
struct Deck {
    // Declared before `s`, so the Scratch working inside this folder is destroyed first and the
    // folder object outlives it.
    testsupport::ScopedDir dir;
    std::unique_ptr<Scratch> s;

    // Failures are recorded with EXPECT because ASSERT cannot be used in a constructor. A Deck
    // whose package could not be written or opened is therefore still built, and the test body
    // goes on with it.
    explicit Deck(std::vector<pptx_test_support::ZipEntrySpec> extra = {}) {
        std::filesystem::create_directory(dir.path() / "scratch");
        std::vector<pptx_test_support::ZipEntrySpec> entries = {
            {"[Content_Types].xml", "<Types/>", 8},
            {kSlide1, SlideXml(1), 8},
            {kSlide2, SlideXml(2), 0},
        };
        // Extras follow the three fixed entries and are added before the package is opened, so the
        // manager sees them as ordinary parts. Tests use them to occupy names that the manager
        // would otherwise pick.
        entries.insert(entries.end(), extra.begin(), extra.end());
        EXPECT_TRUE(pptx_test_support::WriteZip(dir / "deck.pptx", entries));
        s = std::make_unique<Scratch>(dir / "scratch", dir / "deck.pptx");
        EXPECT_TRUE(s->Open());
    }
    DXmlTempFileManager& m() { return *s->manager; }
    // Names a file in the scratch folder. A file beside the package is reached through `deck.dir /
    // name` instead.
    std::string operator/(const std::string& name) const { return *s / name; }
    bool Exists(const std::string& name) const { return std::filesystem::exists(*s / name); }
    // The result of ReadArchive is dropped, so an empty list does not tell an empty archive from
    // one that could not be read. Where the difference matters, tests also look at the file size
    // or call ReadArchive themselves.
    std::vector<ArchiveEntry> Archive(const char* name = bos::kXmlArchiveName) const {
        std::vector<ArchiveEntry> entries;
        ReadArchive(*s / name, &entries);
        return entries;
    }
    /// Slide 1 edited (a prefix inserted) and released.
    bos::DXmlStream* EditSlide1(const std::string& insert = "EDIT") {
        bos::DXmlStream* stream = nullptr;
        EXPECT_EQ(m().GetTempFile(kSlide1, 1, &stream), kResultOk);
        // EXPECT lets the function run on after a failed request, so the null stream is handed
        // back here rather than dereferenced below.
        if (!stream)
            return nullptr;
        EXPECT_EQ(stream->Seek(0, IZuvStream::kFromStart), kResultOk);
        EXPECT_EQ(stream->Insert(unsigned(insert.size()), insert.data()), kResultOk);
        // The stream is still in use when it is returned. The caller passes it to ReleaseFile when
        // the test needs the entry released, and Compress leaves the entry alone until then.
        return stream;
    }
};

// Keeps the order of the entries, so comparing the result with a list checks the order inside the
// archive as well as the names.
std::vector<std::string> Names(const std::vector<ArchiveEntry>& entries) {
    std::vector<std::string> names;
    for (const ArchiveEntry& e : entries)
        names.push_back(e.name);
    return names;
}

// ---- streams and compression ----

TEST(PptxTempFileManager, EditedCopyIsArchivedAndComesBackIdentical) {
    // Follows one edited part through a full round: package, working file, archive, and back to a
    // working file. The text read before the release is the reference for both later comparisons.
    Deck deck;
    bos::DXmlStream* stream = deck.EditSlide1();
    ASSERT_NE(stream, nullptr);
    const std::string edited = ReadStream(stream);
    ASSERT_EQ(edited, "EDIT" + SlideXml(1));
    // The first id the state hands out in a new scratch folder is 200, and the working file is
    // named after it.
    EXPECT_TRUE(deck.Exists("xmltmp200.zuv"));
    ASSERT_EQ(deck.m().ReleaseFile(stream), kResultOk);
    ASSERT_EQ(deck.m().Compress(), kResultOk);

    // Compress moves the edit instead of copying it: the entry keeps its slot, but its stream and
    // working file are gone, and the archive holds the only copy.
    EXPECT_EQ(deck.m().GetEntry(0)->state, DXmlTempFileManager::kArchived);
    EXPECT_EQ(deck.m().GetEntry(0)->stream, nullptr);
    EXPECT_FALSE(deck.Exists("xmltmp200.zuv"));
    const std::vector<ArchiveEntry> archived = deck.Archive();
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_EQ(archived[0].name, kSlide1);
    EXPECT_EQ(archived[0].data, edited);

    bos::DXmlStream* back = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide1, 1, &back), kResultOk);
    EXPECT_EQ(ReadStream(back), edited);
    // The edited mark has to survive the trip. Without it the next Compress would treat the part
    // as unedited and free the entry, and the edit would be lost.
    EXPECT_TRUE(back->GetIsEdited());
    EXPECT_EQ(deck.m().GetEntry(0)->state, DXmlTempFileManager::kInUse);
    // The entry kept its id while archived, so the copy returns under the same working file name.
    EXPECT_EQ(deck.m().GetEntry(0)->tempFileId, 200u);
    // The archive let go of the copy: an empty file again.
    EXPECT_TRUE(deck.Archive().empty());
    EXPECT_EQ(std::filesystem::file_size(deck / bos::kXmlArchiveName), 0u);
}

TEST(PptxTempFileManager, UneditedCopyIsFreedAndItsSlotReused) {
    // An unedited copy can be dropped because the package still holds the same text. Slide 1 takes
    // id 200 in slot 0 and slide 2 id 201 in slot 1; when slide 1 is asked for again it gets id
    // 202 but goes back into slot 0.
    Deck deck;
    bos::DXmlStream* first = nullptr;
    bos::DXmlStream* second = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide1, 1, &first), kResultOk);
    ASSERT_EQ(deck.m().GetTempFile(kSlide2, 0, &second), kResultOk);
    EXPECT_EQ(ReadStream(second), SlideXml(2));
    ASSERT_EQ(deck.m().ReleaseFile(first), kResultOk);
    ASSERT_EQ(deck.m().Compress(), kResultOk);
    // Freeing clears the path too, so a later lookup of slide 1 cannot find the emptied slot.
    EXPECT_EQ(deck.m().GetEntry(0)->state, DXmlTempFileManager::kFree);
    EXPECT_EQ(deck.m().GetEntry(0)->path, nullptr);
    EXPECT_FALSE(deck.Exists("xmltmp200.zuv"));
    EXPECT_TRUE(deck.Archive().empty());

    bos::DXmlStream* again = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide1, 1, &again), kResultOk);
    EXPECT_EQ(deck.m().GetEntry(0)->tempFileId, 202u); // new id, first free slot
    EXPECT_EQ(deck.m().GetEntry(0)->stream, again);
    EXPECT_FALSE(again->GetIsEdited());
    EXPECT_EQ(ReadStream(again), SlideXml(1));
    // Slide 2 is still in use in slot 1, and slot 0 was filled again, so the table did not grow.
    EXPECT_EQ(deck.m().GetEntryCount(), 2u);
}

TEST(PptxTempFileManager, RequestsWhileInUseAndForeignReleases) {
    // A part has one holder at a time. Asking again while it is in use fails in either mode, and
    // only ReleaseFile makes it available.
    Deck deck;
    bos::DXmlStream* stream = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide1, 1, &stream), kResultOk);
    bos::DXmlStream* twice = nullptr;
    EXPECT_EQ(deck.m().GetTempFile(kSlide1, 1, &twice), bos::kErrPptxPartInUse);
    EXPECT_EQ(deck.m().GetTempFile(kSlide1, 0, &twice), bos::kErrPptxPartInUse);
    // A stream the manager does not hold changes nothing.
    pptx_test_support::MemShiftStream foreign;
    EXPECT_EQ(deck.m().ReleaseFile(&foreign), kResultOk);
    EXPECT_EQ(deck.m().ReleaseFile(nullptr), kResultOk);
    EXPECT_EQ(deck.m().GetEntry(0)->state, DXmlTempFileManager::kInUse);
    // A released part comes back as it was loaded, whatever mode is asked.
    ASSERT_EQ(deck.m().ReleaseFile(stream), kResultOk);
    bos::DXmlStream* back = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide1, 0, &back), kResultOk);
    // The same stream object comes back because nothing was compressed between release and
    // request. The requested mode 0 does not replace the copy that was loaded with mode 1.
    EXPECT_EQ(back, stream);
    // A missing part gives the ZIP library's code and leaves no entry behind.
    EXPECT_EQ(deck.m().GetTempFile("ppt/slides/none.xml", 1, &back), kErrZipEndOfList);
    EXPECT_EQ(deck.m().GetEntryCount(), 1u);
}

TEST(PptxTempFileManager, DisabledCompressionMovesNothingUntilEnabled) {
    // While compression is disabled, Compress reports success and does nothing, so callers need
    // not test for it.
    Deck deck;
    bos::DXmlStream* stream = deck.EditSlide1();
    ASSERT_EQ(deck.m().ReleaseFile(stream), kResultOk);
    deck.m().DisableCompression();
    ASSERT_EQ(deck.m().Compress(), kResultOk);
    EXPECT_EQ(deck.m().GetEntry(0)->state, DXmlTempFileManager::kReleased);
    EXPECT_TRUE(deck.Exists("xmltmp200.zuv"));
    EXPECT_TRUE(deck.Archive().empty());
    // No call of Compress follows: EnableCompression catches up by itself and moves the released
    // edit into the archive.
    ASSERT_EQ(deck.m().EnableCompression(), kResultOk);
    EXPECT_EQ(deck.m().GetEntry(0)->state, DXmlTempFileManager::kArchived);
    EXPECT_EQ(Names(deck.Archive()), std::vector<std::string>{kSlide1});
}

TEST(PptxTempFileManager, ForceCompressArchivesEditsInUseAndKeepsThemOpen) {
    // ForceCompress differs from Compress in that it also takes parts still in use, and leaves
    // their stream and working file in place. The entry then reads kArchived although it has a
    // stream, so the state alone does not tell whether a part is open.
    Deck deck;
    bos::DXmlStream* stream = deck.EditSlide1();
    // An offset that is neither the start nor the end, so that a stream rewound or left at its end
    // by the copying would be noticed below.
    ASSERT_EQ(stream->Seek(7, IZuvStream::kFromStart), kResultOk);
    ASSERT_EQ(deck.m().ForceCompress(), kResultOk);
    EXPECT_EQ(deck.m().GetEntry(0)->state, DXmlTempFileManager::kArchived);
    EXPECT_EQ(deck.m().GetEntry(0)->stream, stream);
    EXPECT_TRUE(deck.Exists("xmltmp200.zuv"));
    // The data object's stream stands where it stood.
    unsigned at = 0;
    ASSERT_EQ(stream->Tell(&at), kResultOk);
    EXPECT_EQ(at, 7u);
    EXPECT_EQ(Names(deck.Archive()), std::vector<std::string>{kSlide1});
    // Compressing again replaces the entry rather than adding a second.
    ASSERT_EQ(deck.m().ForceCompress(), kResultOk);
    EXPECT_EQ(deck.Archive().size(), 1u);
}

// ---- direct streams and existence ----

TEST(PptxTempFileManager, DirectStreams) {
    // Goes through the places a direct stream can come from: the package, a held working copy and
    // the archive. The steps build on each other, since slide 1 moves from one place to the next.
    Deck deck;
    // Straight from the package: a stored entry is read in place, a deflated one inflated.
    IZuvStream* direct = nullptr;
    ASSERT_EQ(deck.m().GetDirectStreamAccess(kSlide2, &direct), kResultOk);
    EXPECT_NE(dynamic_cast<VFileStream*>(direct), nullptr);
    EXPECT_EQ(ReadOnward(direct), SlideXml(2));
    direct->ReleaseStream();
    ASSERT_EQ(deck.m().GetDirectStreamAccess(kSlide1, &direct), kResultOk);
    EXPECT_NE(dynamic_cast<VZlibStream*>(direct), nullptr);
    EXPECT_EQ(ReadOnward(direct), SlideXml(1));
    direct->ReleaseStream();

    // An empty archive: access without a reader, and archived entries give nothing.
    bos::DXmlStream* stream = deck.EditSlide1();
    // Released and then kept out of the archive by DisableCompression, slide 1 stays a held
    // working copy while the archive is still empty.
    ASSERT_EQ(deck.m().ReleaseFile(stream), kResultOk);
    deck.m().DisableCompression();
    ASSERT_EQ(deck.m().EnableDirectArchiveAccess(), kResultOk);
    // Enabling succeeds on an empty archive but there is nothing to read from, so a caller that
    // needs archived parts has to ask HasDirectArchiveAccess and not rely on the result code.
    EXPECT_FALSE(deck.m().HasDirectArchiveAccess());
    // A held stream comes with a reference of the caller's.
    ASSERT_EQ(deck.m().GetDirectStreamAccess(kSlide1, &direct), kResultOk);
    EXPECT_EQ(direct, stream);
    direct->ReleaseStream();

    // This moves slide 1 into the archive. The access enabled earlier had no reader, so the part
    // cannot be reached until EnableDirectArchiveAccess is called again below.
    ASSERT_EQ(deck.m().EnableCompression(), kResultOk);
    EXPECT_EQ(deck.m().GetDirectStreamAccess(kSlide1, &direct), bos::kErrPptxNotManaged);
    ASSERT_EQ(deck.m().EnableDirectArchiveAccess(), kResultOk);
    EXPECT_TRUE(deck.m().HasDirectArchiveAccess());
    ASSERT_EQ(deck.m().GetDirectStreamAccess(kSlide1, &direct), kResultOk);
    EXPECT_EQ(ReadOnward(direct), "EDIT" + SlideXml(1));
    direct->ReleaseStream();
    deck.m().DisableDirectArchiveAccess();
    // An archived edit without a reader gives an error rather than the package's text, which would
    // be the part as it was before the edit. Only a path that has no entry in the table is looked
    // up in the package, as the next check shows.
    EXPECT_EQ(deck.m().GetDirectStreamAccess(kSlide1, &direct), bos::kErrPptxNotManaged);
    EXPECT_EQ(deck.m().GetDirectStreamAccess("ppt/none.xml", &direct), kErrZipEndOfList);
}

TEST(PptxTempFileManager, DamagedArchiveRefusesDirectAccessAndIsNotReplaced) {
    // An archive that cannot be read must not be taken for an empty one. Direct access is refused,
    // and a later Compress fails without writing over the file, whose bytes may be all that is
    // left of earlier edits.
    Deck deck;
    bos::DXmlStream* stream = deck.EditSlide1();
    ASSERT_EQ(deck.m().ReleaseFile(stream), kResultOk);
    ASSERT_EQ(deck.m().Compress(), kResultOk);
    // Replaces the valid archive, which held slide 1's edit, with 17 bytes that are no ZIP file.
    testsupport::WriteAll(deck / bos::kXmlArchiveName, std::string("not a zip archive"));
    EXPECT_EQ(deck.m().EnableDirectArchiveAccess(), kErrFileCannotOpen);
    bos::DXmlStream* other = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide2, 1, &other), kResultOk);
    ASSERT_EQ(other->Insert(1, "x"), kResultOk);
    ASSERT_EQ(deck.m().ReleaseFile(other), kResultOk);
    // Any error will do here; what counts is that a failed compression is reported and leaves both
    // the working copy and the archive as they were.
    EXPECT_NE(deck.m().Compress(), kResultOk);
    // The working copy stays, and so do the archive's bytes.
    EXPECT_EQ(deck.m().GetEntry(1)->state, DXmlTempFileManager::kReleased);
    EXPECT_EQ(testsupport::ReadAll<std::string>(deck / bos::kXmlArchiveName), "not a zip archive");
}

TEST(PptxTempFileManager, DoesFileExistAndLocate) {
    // A part exists when the package has it or when the manager created it. An absent or empty
    // path is an answer, not an error, so the result code is kResultOk in each case.
    Deck deck;
    struct Case {
        const char* path;
        bool exists;
    } cases[] = {
        {kSlide1, true},
        {"PPT/SLIDES/SLIDE2.XML", true}, // the package's names fold case
        {"ppt/slides/slide9.xml", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // Starts out as the wrong answer, so a call that succeeds without setting its output fails
        // the check.
        bool exists = !c.exists;
        EXPECT_EQ(deck.m().DoesFileExist(c.path, &exists), kResultOk) << c.path;
        EXPECT_EQ(exists, c.exists) << c.path;
    }
    bos::DXmlStream* created = nullptr;
    // With a null path the manager chooses the name and returns an allocated string, which the
    // caller frees with std::free.
    char* path = nullptr;
    ASSERT_EQ(deck.m().CreateTempFile(kSlide1, &created, &path), kResultOk);
    bool exists = false;
    EXPECT_EQ(deck.m().DoesFileExist(path, &exists), kResultOk);
    EXPECT_TRUE(exists);
    uint32_t index = 9;
    EXPECT_EQ(deck.m().FindFileByPath(path, &index), kResultOk);
    EXPECT_EQ(index, 0u);
    // Slide 1 only served as the pattern for the new part's folder and extension. A package part
    // gets no entry in the table until it is requested, although DoesFileExist knows it.
    EXPECT_EQ(deck.m().FindFileByPath(kSlide1, &index), bos::kErrPptxNotManaged);
    std::free(path);
    UnzipArchive* archive = nullptr;
    EXPECT_EQ(deck.m().LocateZipPartInSource(kSlide2, &archive), kResultOk);
    EXPECT_EQ(archive, deck.s->package->archive);
}

// ---- creating parts and names ----

TEST(PptxTempFileManager, NewFilePaths) {
    // A new path keeps the folder and extension of its pattern and replaces the base name by "new"
    // or "duplicate" and an id. Ids already used as names in the package are skipped.
    Deck deck({{"ppt/slides/new205.xml", "x", 8}});
    uint32_t id = 0;
    // After this loop the next id is 205. The first case tries "new205.xml", finds it in the
    // package and settles on 206; the later cases go on from 207, because both kinds of name draw
    // on the same counter. The case "ppt/a.b/file" shows that a dot in a folder name does not
    // start an extension.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(deck.s->state.GetNextTempFileID(&id), kResultOk); // 200 to 204 taken
    struct Case {
        const char* from;
        bool duplicate;
        const char* expected;
    } cases[] = {
        {"ppt/slides/slide3.xml", false, "ppt/slides/new206.xml"}, // 205 is in the package
        {"ppt/slides/slide3.xml", true, "ppt/slides/duplicate207.xml"},
        {"slide.xml", false, "new208.xml"},
        {"ppt/media/noextension", false, "ppt/media/new209"},
        {"ppt/a.b/file", false, "ppt/a.b/new210"},
        // An extension longer than any fixed buffer is carried whole.
        {"ppt/x/part.an-extension-much-longer-than-twenty-four-characters", true,
         "ppt/x/duplicate211.an-extension-much-longer-than-twenty-four-characters"},
    };
    for (const Case& c : cases) {
        char* path = nullptr;
        ASSERT_EQ(deck.m().GetNewFilePath(c.from, c.duplicate, &path), kResultOk) << c.from;
        EXPECT_STREQ(path, c.expected);
        std::free(path);
    }
}

TEST(PptxTempFileManager, CreateAndDuplicateParts) {
    // Duplicates the same part from each place its current text can be, and checks that the edit
    // is carried along and not the package's older text.
    Deck deck;
    deck.m().StartChange();
    bos::DXmlStream* created = nullptr;
    char* createdPath = nullptr;
    ASSERT_EQ(deck.m().CreateTempFile(kSlide1, &created, &createdPath), kResultOk);
    EXPECT_STREQ(createdPath, "ppt/slides/new200.xml");
    // A new part counts as edited even while it is empty. The package has no copy of it, so
    // treating it as unedited would let Compress drop it.
    EXPECT_TRUE(created->GetIsEdited());
    EXPECT_EQ(deck.m().GetEntry(0)->flags, DXmlTempFileManager::kFlagCreated);
    EXPECT_EQ(ReadStream(created), "");

    // From the package, from a held copy, and from the archive.
    bos::DXmlStream* edited = deck.EditSlide1("A");
    char* fromHeld = nullptr;
    bos::DXmlStream* copy = nullptr;
    ASSERT_EQ(deck.m().DuplicateTempFile(kSlide1, &copy, &fromHeld), kResultOk);
    EXPECT_EQ(ReadStream(copy), "A" + SlideXml(1));
    EXPECT_TRUE(copy->GetIsEdited());
    char* fromPackage = nullptr;
    ASSERT_EQ(deck.m().DuplicateTempFile(kSlide2, &copy, &fromPackage), kResultOk);
    EXPECT_EQ(ReadStream(copy), SlideXml(2));
    // Once released and compressed, slide 1 exists with its edit only in the archive, so the next
    // duplicate has to be read from there.
    ASSERT_EQ(deck.m().ReleaseFile(edited), kResultOk);
    ASSERT_EQ(deck.m().Compress(), kResultOk);
    char* fromArchive = nullptr;
    ASSERT_EQ(deck.m().DuplicateTempFile(kSlide1, &copy, &fromArchive), kResultOk);
    EXPECT_EQ(ReadStream(copy), "A" + SlideXml(1));
    // A caller's own path is used as given.
    char own[] = "ppt/slides/mine.xml";
    // A path that is not null on entry is an input. The manager neither replaces nor allocates it,
    // so the pointer is the same afterwards and `own` is left out of the strings freed below.
    char* ownPath = own;
    ASSERT_EQ(deck.m().DuplicateTempFile(kSlide2, &copy, &ownPath), kResultOk);
    EXPECT_EQ(ownPath, own);

    // Created and duplicated parts are logged in the order they were made, since StartChange. The
    // edited slide 1 is not in the list because it came from the package.
    EXPECT_EQ(deck.m().GetCreatedParts(),
              (std::vector<std::string>{createdPath, fromHeld, fromPackage, fromArchive, own}));
    for (char* p : {createdPath, fromHeld, fromPackage, fromArchive})
        std::free(p);
}

TEST(PptxTempFileManager, PathsLongerThanTheirSlotsAreRefused) {
    // The limit is 255 bytes plus a terminator: 11 bytes of folder and 244 of name pass, one more
    // is refused. Requests, created parts and the created-part log apply the same limit.
    Deck deck;
    const std::string longPath = "ppt/slides/" + std::string(245, 'x'); // 256 bytes
    const std::string fits = "ppt/slides/" + std::string(244, 'x');     // 255 bytes
    bos::DXmlStream* stream = nullptr;
    EXPECT_EQ(deck.m().GetTempFile(longPath.c_str(), 1, &stream), bos::kErrPptxPathTooLong);
    char* path = const_cast<char*>(longPath.c_str());
    EXPECT_EQ(deck.m().CreateTempFile(kSlide1, &stream, &path), bos::kErrPptxPathTooLong);
    EXPECT_EQ(deck.m().RecordCreatedFileChange(longPath.c_str()), bos::kErrPptxPathTooLong);
    EXPECT_EQ(deck.m().RecordCreatedFileChange(fits.c_str()), kResultOk);
    path = const_cast<char*>(fits.c_str());
    EXPECT_EQ(deck.m().CreateTempFile(kSlide1, &stream, &path), kResultOk);
    // Of all these calls only the accepted CreateTempFile leaves an entry. Refused paths take no
    // slot, and RecordCreatedFileChange adds to its own list and not to the table.
    EXPECT_EQ(deck.m().GetEntryCount(), 1u);
}

TEST(PptxTempFileManager, DirtyNames) {
    // "0____" and "1____" are package entries: a short path's name must avoid them.
    Deck deck({{"0____", "x", 8}, {"1____", "y", 0}});
    // A dirty name has exactly the length of the part path. "xmltmp205.zuv" has 13 characters, so
    // for the 21 of "ppt/slides/slide1.xml" it is padded with 8 underscores, and for the 13 of
    // "ppt/slide.xml" it fits as it is. Shorter paths get a counter padded with underscores,
    // raised until the package has no such entry: for "a.xml" 0 and 1 are taken, so it becomes
    // "2____".
    struct Case {
        const char* working;
        const char* path;
        const char* expected;
    } cases[] = {
        {"xmltmp205.zuv", "ppt/slides/slide1.xml", "xmltmp205.zuv________"},
        {"xmltmp205.zuv", "ppt/slide.xml", "xmltmp205.zuv"},
        {"xmltmp205.zuv", "a.xml", "2____"},
        {"xmltmp205.zuv", "ab", "0_"},
    };
    for (const Case& c : cases) {
        char* name = nullptr;
        ASSERT_EQ(deck.m().GetDirtyTempName(c.working, c.path, &name), kResultOk) << c.path;
        EXPECT_STREQ(name, c.expected);
        // Equal length is the rule that all cases share, checked apart from the expected text so
        // that a new case with a wrong expectation is noticed.
        EXPECT_EQ(std::strlen(name), std::strlen(c.path));
        std::free(name);
    }
    char* name = nullptr;
    // No name can have the length of an empty path, so the call is refused.
    EXPECT_EQ(deck.m().GetDirtyTempName("xmltmp205.zuv", "", &name), kErrBadArgument);
}

TEST(PptxTempFileManager, DirtyWalkVisitsEachDirtyEntryOnceInTableOrder) {
    // The entries are brought into four different conditions before the walk, and the clean one in
    // the middle must be passed over without ending it.
    Deck deck;
    // Entry 0 edited and archived, 1 unedited, 2 edited in use, 3 created and released.
    bos::DXmlStream* first = deck.EditSlide1("1");
    bos::DXmlStream* clean = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide2, 1, &clean), kResultOk);
    ASSERT_EQ(deck.m().ReleaseFile(first), kResultOk);
    ASSERT_EQ(deck.m().Compress(), kResultOk);
    bos::DXmlStream* inUse = nullptr;
    char* inUsePath = nullptr;
    ASSERT_EQ(deck.m().DuplicateTempFile(kSlide2, &inUse, &inUsePath), kResultOk);
    bos::DXmlStream* created = nullptr;
    char* createdPath = nullptr;
    ASSERT_EQ(deck.m().CreateTempFile(kSlide1, &created, &createdPath), kResultOk);
    ASSERT_EQ(created->Insert(3, "new"), kResultOk);
    ASSERT_EQ(deck.m().ReleaseFile(created), kResultOk);
    ASSERT_EQ(deck.m().PrepareForSave(), kResultOk);

    std::vector<uint32_t> found;
    std::vector<std::string> bytes;
    // Positions in the walk are the table index plus one, which leaves 0 free to mean the start.
    // Entries 0, 2 and 3 are therefore reported as 1, 3 and 4, and each result is passed back in
    // as the next starting point.
    uint32_t at = 0;
    // The bound ends the test if the walk ever failed to advance; a correct walk takes four
    // rounds, three finds and the closing kNoDirtyEntry.
    for (int guard = 0; guard < 10; ++guard) {
        uint32_t next = 0;
        IZuvStream* stream = nullptr;
        char* dirty = nullptr;
        const char* part = nullptr;
        bool isCreated = false;
        ASSERT_EQ(deck.m().GetNextDirtyTempFile(at, &next, &stream, &dirty, &part, &isCreated),
                  kResultOk);
        if (next == bos::kNoDirtyEntry)
            break;
        found.push_back(next);
        ASSERT_NE(stream, nullptr);
        // Position 1 is the entry that now lives in the archive and is read as a direct stream;
        // the others are working copies.
        bytes.push_back(next == 1 ? ReadOnward(stream) : ReadStream(stream));
        // Each find hands the caller a reference to the stream and an allocated dirty name, both
        // to be given back. The part path is only lent and must not be freed.
        stream->ReleaseStream();
        EXPECT_EQ(std::strlen(dirty), std::strlen(part));
        // Slide 1 is an edited package part. The duplicate and the new part do not exist in the
        // package, and a save has to know that in order to add them instead of replacing
        // something.
        EXPECT_EQ(isCreated, next != 1);
        std::free(dirty);
        at = next;
    }
    EXPECT_EQ(found, (std::vector<uint32_t>{1, 3, 4}));
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], "1" + SlideXml(1));
    EXPECT_EQ(bytes[1], SlideXml(2));
    EXPECT_EQ(bytes[2], "new");
    IZuvStream* one = nullptr;
    // Slide 2 is in the table but unedited, and for this call that is the same as not being
    // managed.
    EXPECT_EQ(deck.m().GetDirtyTempFile(kSlide2, &one), bos::kErrPptxNotManaged);
    EXPECT_EQ(deck.m().GetDirtyTempFile(kSlide1, &one), kResultOk);
    one->ReleaseStream();
    std::free(inUsePath);
    std::free(createdPath);
}

TEST(PptxTempFileManager, FinishedSave) {
    // Sets up everything a save has to clear: an archived edit, an edit in use with a change file,
    // and a created-part log. A failed save must leave all of it, a successful one must leave
    // none.
    Deck deck;
    bos::DXmlStream* archived = deck.EditSlide1();
    ASSERT_EQ(deck.m().ReleaseFile(archived), kResultOk);
    ASSERT_EQ(deck.m().Compress(), kResultOk);
    bos::DXmlStream* held = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide2, 1, &held), kResultOk);
    ASSERT_EQ(held->Insert(1, "h"), kResultOk);
    VFile* change = nullptr;
    ASSERT_EQ(deck.m().CreateChangeFile(held, &change), kResultOk);
    ASSERT_EQ(change->Write(4, "abcd"), kResultOk);
    deck.m().StartChange();
    ASSERT_EQ(deck.m().RecordCreatedFileChange(kSlide2), kResultOk);
    ASSERT_EQ(deck.m().EndChange(), kResultOk);
    ASSERT_TRUE(deck.Exists(bos::kXmlInsertArchiveName));

    ASSERT_EQ(deck.m().PrepareForSave(), kResultOk);
    // With false the save did not succeed: only the archive reader is closed, and the edits stay
    // dirty for another attempt.
    ASSERT_EQ(deck.m().FinishedSave(false), kResultOk);
    EXPECT_FALSE(deck.m().HasDirectArchiveAccess());
    EXPECT_EQ(deck.m().GetEntry(0)->state, DXmlTempFileManager::kArchived);
    EXPECT_TRUE(held->GetIsEdited());

    // With true the edits are in the saved package, so the manager may forget them. Calling this
    // after a save that failed would discard the only copies.
    ASSERT_EQ(deck.m().FinishedSave(true), kResultOk);
    uint32_t found = 0;
    // The outputs other than the position may be null when the caller only wants to know whether
    // anything is dirty.
    ASSERT_EQ(deck.m().GetNextDirtyTempFile(0, &found, nullptr, nullptr, nullptr, nullptr),
              kResultOk);
    EXPECT_EQ(found, bos::kNoDirtyEntry);
    EXPECT_EQ(deck.m().GetEntry(0)->state, DXmlTempFileManager::kFree);
    EXPECT_EQ(std::filesystem::file_size(deck / bos::kXmlArchiveName), 0u);
    EXPECT_FALSE(deck.Exists(bos::kXmlInsertArchiveName));
    unsigned size = 1;
    // The change file of the part in use is emptied but not closed, so the pointer obtained before
    // the save still works.
    ASSERT_EQ(change->GetFileSize(&size), kResultOk);
    EXPECT_EQ(size, 0u);
    uint32_t count = 1;
    ASSERT_EQ(deck.s->state.GetRecoverableFileCount(&count), kResultOk);
    // The id listed when the change file was created is gone as well; otherwise a later recovery
    // would look for changes that have already been saved.
    EXPECT_EQ(count, 0u);
}

TEST(PptxTempFileManager, UpdateSourceZipRepointsReadOnlyStreams) {
    // A part opened with mode 0 reads from the source package itself and not from a copy, so it
    // has to follow when the package is replaced.
    Deck deck;
    bos::DXmlStream* readOnly = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide2, 0, &readOnly), kResultOk);
    // Between letting go of the old package and receiving the new one, the stream reads as empty
    // instead of using a closed file.
    ASSERT_EQ(deck.m().UpdateSourceZip(nullptr, nullptr), kResultOk);
    EXPECT_EQ(ReadStream(readOnly), "");
    // The new package stores the part with another method and another length than the old one, so
    // nothing remembered about the old entry would give the right text.
    ASSERT_TRUE(pptx_test_support::WriteZip(deck.dir / "saved.pptx", {{kSlide2, "saved", 8}}));
    pptx_test_support::OpenPackage saved(deck.dir / "saved.pptx");
    ASSERT_EQ(deck.m().UpdateSourceZip(&saved.file, saved.archive), kResultOk);
    EXPECT_EQ(ReadStream(readOnly), "saved");
    // `saved` is declared after `deck` and is destroyed first. Detaching here keeps the manager
    // from pointing at a package that is already gone.
    ASSERT_EQ(deck.m().UpdateSourceZip(nullptr, nullptr), kResultOk);
}

TEST(PptxTempFileManager, NameHelpers) {
    // The ids are printed as unsigned decimals, up to the largest 32-bit value. The form with a
    // size counts the terminator: of 6 bytes 5 hold characters, which cuts "17xmltmp201.chg" to
    // "17xml".
    char buffer[64];
    EXPECT_STREQ(bos::GenerateXmlTempFileName(buffer, 205), "xmltmp205.zuv");
    EXPECT_STREQ(bos::GenerateXmlChangeFileName(buffer, 0), "xmltmp0.chg");
    EXPECT_STREQ(bos::GenerateXmlChangeFileName(buffer, 0xFFFFFFFFu), "xmltmp4294967295.chg");
    EXPECT_STREQ(bos::GenerateXmlChangeFileName(buffer, sizeof buffer, "17", 201),
                 "17xmltmp201.chg");
    EXPECT_STREQ(bos::GenerateXmlChangeFileName(buffer, 6, "17", 201), "17xml"); // cut to fit
}

// ---- change files and the created-part log ----

TEST(PptxTempFileManager, ChangeFilesOfEntries) {
    // Two errors are kept apart: kErrPptxNoChangeFile for a stream the manager holds that has no
    // change file yet, and kErrPptxNotManaged for a stream it does not hold.
    Deck deck;
    bos::DXmlStream* stream = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide1, 1, &stream), kResultOk);
    VFile* file = nullptr;
    EXPECT_EQ(deck.m().GetChangeFile(stream, &file), bos::kErrPptxNoChangeFile);
    pptx_test_support::MemShiftStream foreign;
    EXPECT_EQ(deck.m().GetChangeFile(&foreign, &file), bos::kErrPptxNotManaged);
    EXPECT_EQ(deck.m().CreateChangeFile(&foreign, &file), bos::kErrPptxNotManaged);
    ASSERT_EQ(deck.m().CreateChangeFile(stream, &file), kResultOk);
    EXPECT_TRUE(deck.Exists("xmltmp200.chg"));
    VFile* again = nullptr;
    // A second creation is refused rather than emptying the existing file, whose records are
    // needed to undo earlier edits.
    EXPECT_EQ(deck.m().CreateChangeFile(stream, &again), bos::kErrPptxChangeFileExists);
    EXPECT_EQ(deck.m().GetChangeFile(stream, &again), kResultOk);
    EXPECT_EQ(again, file);
    // Creating the change file also enters its id in the list of recoverable files, and that list
    // is how a later session learns which files to look for.
    uint32_t count = 0, id = 0;
    ASSERT_EQ(deck.s->state.GetRecoverableFileCount(&count), kResultOk);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(deck.s->state.GetRecoverableIDatIndex(0, &id), kResultOk);
    EXPECT_EQ(id, 200u);
}

/// A part with nothing of its own, tracked through the manager as the model tracks its parts.
class TrackedPart : public bos::DXmlDataObject {
public:
    // All edits pass through the stream buffer, so without one there is nothing to write.
    ResultCode Flush() override { return m_streamBuffer ? m_streamBuffer->Flush() : kResultOk; }
};

// Joins a part, its change log and the manager as an editor would. The order is Load, then any
// number of Edit or Undo calls, then Unload; Load may follow again and continues with the same
// log.
struct TrackedModel {
    pptx_test_support::FakeSelection selection;
    bos::DXmlGenericChange log;
    std::unique_ptr<TrackedPart> part;
    bos::DXmlStream* stream = nullptr;
    Deck& deck;

    explicit TrackedModel(Deck& d) : deck(d) {
        EXPECT_EQ(log.Init(&deck.s->state, &deck.s->platform, &selection, "42", true), kResultOk);
    }
    ~TrackedModel() {
        // The part was loaded with a pointer to `log`, so it has to go before the log is shut
        // down.
        part.reset();
        (void)log.UnInit(false);
    }
    ResultCode Load() {
        // The stream belongs to the manager and is only borrowed by the part. It is kept in a
        // member so that Unload can hand it back.
        OSTX_TRY(deck.m().GetTempFile(kSlide1, 1, &stream));
        part = std::make_unique<TrackedPart>();
        bos::XmlDataLoadParams params;
        params.base.platform = &deck.s->platform;
        params.base.stream = stream;
        params.base.changeId = log.GetActiveChangeId();
        params.genericChange = &log;
        params.tempFileManager = &deck.m();
        params.partName = kSlide1;
        params.trackChanges = true;
        return part->Load(&params);
    }
    ResultCode Unload() {
        // Buffered edits must reach the stream before the part is destroyed, and the part must be
        // gone before the stream is released, because Compress may then delete the working file.
        OSTX_TRY(part->Flush());
        part.reset();
        return deck.m().ReleaseFile(stream);
    }
    ResultCode Edit(unsigned at, const std::string& text) {
        // The log is told of the change first, then the part, and only after both may text be
        // inserted; otherwise the insertion would have no change to be recorded under.
        OSTX_TRY(log.SetupChange(bos::DXmlGenericChange::kTextEdit));
        OSTX_TRY(part->StartChange());
        OSTX_TRY(
            part->GetStreamBuffer()->SetPosition(bos::DStreamBuffer::kFromRegionStart, int(at)));
        OSTX_TRY(part->InsertAndTrack(text.data(), unsigned(text.size())));
        OSTX_TRY(part->EndChange());
        // Ends the run, so that two edits in a row stay two steps. Without it they could be
        // joined, and one Undo might take back both.
        return log.BreakChangesRun();
    }
    ResultCode Undo() {
        // Undo works on the change the log has loaded, so the previous one is loaded first and
        // cleared afterwards to leave the log ready for the next step.
        OSTX_TRY(log.LoadPreviousChange());
        bool changed = false;
        OSTX_TRY(part->Undo(&changed));
        return log.ClearLoadedChange();
    }
};

TEST(PptxTempFileManager, TrackedEditsSurviveCompressionAndUndoAfterwards) {
    Deck deck;
    TrackedModel model(deck);
    ASSERT_EQ(model.Load(), kResultOk);
    ASSERT_EQ(model.Edit(0, "<!--one-->"), kResultOk);
    // The tracker made the change file with its header naming the part.
    const std::string header = testsupport::ReadAll<std::string>(deck / "xmltmp200.chg");
    // The header is 260 bytes: 4 bytes, then a slot of 256 for the part path, ended by a zero.
    // Recovery reads the path from this slot to find out which part the records belong to.
    ASSERT_GE(header.size(), 260u);
    EXPECT_EQ(header.substr(4, std::strlen(kSlide1)), kSlide1);
    EXPECT_EQ(header[4 + std::strlen(kSlide1)], '\0');
    ASSERT_EQ(model.Edit(0, "<!--two-->"), kResultOk);

    ASSERT_EQ(model.Unload(), kResultOk);
    ASSERT_EQ(deck.m().Compress(), kResultOk);
    EXPECT_FALSE(deck.Exists("xmltmp200.chg"));
    // The copy and its change file go into the archive together, because the offsets in the
    // records only fit the text they were made for.
    EXPECT_EQ(Names(deck.Archive()), (std::vector<std::string>{kSlide1, "xmltmp200.chg"}));

    // Back from the archive, the part undoes its second edit from its old change file.
    ASSERT_EQ(model.Load(), kResultOk);
    EXPECT_TRUE(deck.Exists("xmltmp200.chg"));
    EXPECT_TRUE(deck.Archive().empty());
    ASSERT_EQ(model.Undo(), kResultOk);
    ASSERT_EQ(model.part->Flush(), kResultOk);
    // Only the second comment is taken back. The first edit is still in the text, which shows that
    // the records line up with the restored copy.
    EXPECT_EQ(ReadStream(model.stream), "<!--one-->" + SlideXml(1));
}

TEST(PptxTempFileManager, CreatedPartsGoToTheInsertArchiveInOrder) {
    // At the end of a change the parts created in it are written with their current content to a
    // second archive, from which recovery can restore them. Both parts are still in use at that
    // point.
    Deck deck;
    deck.m().StartChange();
    bos::DXmlStream* a = nullptr;
    bos::DXmlStream* b = nullptr;
    char* pathA = nullptr;
    char* pathB = nullptr;
    ASSERT_EQ(deck.m().CreateTempFile(kSlide1, &a, &pathA), kResultOk);
    ASSERT_EQ(a->Insert(5, "first"), kResultOk);
    ASSERT_EQ(deck.m().DuplicateTempFile(kSlide2, &b, &pathB), kResultOk);
    ASSERT_EQ(deck.m().EndChange(), kResultOk);
    // The list covers one change only; what EndChange has written is not written again by the next
    // one.
    EXPECT_TRUE(deck.m().GetCreatedParts().empty());
    const std::vector<ArchiveEntry> log = deck.Archive(bos::kXmlInsertArchiveName);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].name, pathA);
    EXPECT_EQ(log[0].data, "first");
    EXPECT_EQ(log[1].name, pathB);
    EXPECT_EQ(log[1].data, SlideXml(2));
    // A change without created parts leaves the log alone; one whose part is gone fails and
    // still empties the list.
    deck.m().StartChange();
    ASSERT_EQ(deck.m().EndChange(), kResultOk);
    ASSERT_EQ(deck.m().RecordCreatedFileChange("ppt/slides/gone.xml"), kResultOk);
    // The path was recorded, but the manager has no such part to read. The list is still cleared,
    // so one bad entry does not make every later change fail too.
    EXPECT_EQ(deck.m().EndChange(), bos::kErrPptxNotManaged);
    EXPECT_TRUE(deck.m().GetCreatedParts().empty());
    EXPECT_EQ(deck.Archive(bos::kXmlInsertArchiveName).size(), 2u);
    std::free(pathA);
    std::free(pathB);
}

// ---- suspend and unsuspend ----

TEST(PptxTempFileManager, SuspendAndUnsuspend) {
    // Suspend writes edits to the archive and the table to a cache file. The edited part is still
    // in use and goes along without being released, while the unedited one leaves only an empty
    // record.
    Deck deck;
    bos::DXmlStream* edited = deck.EditSlide1();
    VFile* change = nullptr;
    ASSERT_EQ(deck.m().CreateChangeFile(edited, &change), kResultOk);
    ASSERT_EQ(change->Write(8, "changes!"), kResultOk);
    bos::DXmlStream* clean = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide2, 1, &clean), kResultOk);
    ASSERT_EQ(deck.m().ReleaseFile(clean), kResultOk);
    ASSERT_EQ(deck.m().Suspend(), kResultOk);

    const std::vector<ArchiveEntry> archive = deck.Archive();
    ASSERT_EQ(Names(archive), (std::vector<std::string>{kSlide1, "xmltmp200.chg"}));
    EXPECT_EQ(archive[0].data, "EDIT" + SlideXml(1));
    EXPECT_EQ(archive[1].data, "changes!");
    // A record has 10 bytes: state at 0, flags at 2, id at 4 and path length at 8, all
    // little-endian, followed by the path without a terminator. Slide 1 takes 10 + 21 bytes, and
    // the freed entry 1 is ten zero bytes, so the file has 41 bytes.
    std::string expected(10, '\0');
    put_le16(1, &expected[0]);
    put_le32(200, &expected[4]);
    put_le16(uint16_t(std::strlen(kSlide1)), &expected[8]);
    expected += kSlide1;
    expected += std::string(10, '\0');
    EXPECT_EQ(testsupport::ReadAll<std::string>(deck / bos::kXmlTempFileCacheName), expected);

    // The new manager takes the table over and removes the cache file, so the same table cannot be
    // taken up a second time after the archive has changed.
    ASSERT_TRUE(deck.s->Reopen());
    EXPECT_FALSE(deck.Exists(bos::kXmlTempFileCacheName));
    EXPECT_FALSE(deck.Exists("xmltmp200.zuv"));
    // The free entry is restored too, which keeps every later entry at its old index.
    ASSERT_EQ(deck.m().GetEntryCount(), 2u);
    EXPECT_EQ(deck.m().GetEntry(0)->state, DXmlTempFileManager::kArchived);
    EXPECT_EQ(deck.m().GetEntry(1)->state, DXmlTempFileManager::kFree);
    bos::DXmlStream* back = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide1, 1, &back), kResultOk);
    EXPECT_EQ(ReadStream(back), "EDIT" + SlideXml(1));
    VFile* backChange = nullptr;
    ASSERT_EQ(deck.m().GetChangeFile(back, &backChange), kResultOk);
    EXPECT_EQ(testsupport::ReadAll<std::string>(deck / "xmltmp200.chg"), "changes!");
}

TEST(PptxTempFileManager, UnsuspendWithoutArchiveMakesOneWhenNeeded) {
    // The manager starts once with an archive and once after the file was removed. The second
    // start must succeed, and the first Compress has to create the file.
    Deck deck;
    ASSERT_TRUE(deck.s->Reopen());
    std::filesystem::remove(deck / bos::kXmlArchiveName);
    ASSERT_TRUE(deck.s->Reopen());
    bos::DXmlStream* stream = deck.EditSlide1();
    ASSERT_EQ(deck.m().ReleaseFile(stream), kResultOk);
    ASSERT_EQ(deck.m().Compress(), kResultOk);
    EXPECT_EQ(Names(deck.Archive()), std::vector<std::string>{kSlide1});
}

TEST(PptxTempFileManager, SuspendFileRecords) {
    // The length is passed apart from the path, so that a case can claim more bytes than follow.
    auto record = [](uint16_t state, uint16_t flags, uint32_t id, uint16_t length,
                     const std::string& path) {
        std::string r(10, '\0');
        put_le16(state, &r[0]);
        put_le16(flags, &r[2]);
        put_le32(id, &r[4]);
        put_le16(length, &r[8]);
        return r + path;
    };
    // Paths of 255 bytes are the longest accepted. The cases lie on both sides of that limit, and
    // further ones give states that have no place in a suspended table: only free and archived
    // entries can outlive their process.
    const std::string p255(255, 'p');
    struct Case {
        const char* what;
        std::string bytes;
        ResultCode rc;
        uint32_t entries;
    } cases[] = {
        {"empty", "", kResultOk, 0},
        {"archived and free", record(1, 1, 7, 5, "a.xml") + record(0, 0, 0, 0, ""), kResultOk, 2},
        {"longest path", record(1, 0, 7, 255, p255), kResultOk, 1},
        {"path of 256", record(1, 0, 7, 256, p255 + "q"), bos::kErrPptxMalformedScratch, 0},
        {"path past the end", record(1, 0, 7, 9, "a.xml"), bos::kErrPptxMalformedScratch, 0},
        {"short record", record(1, 0, 7, 5, "a.xml") + "\1\0\0", bos::kErrPptxMalformedScratch, 0},
        {"released", record(2, 0, 7, 5, "a.xml"), bos::kErrPptxMalformedScratch, 0},
        {"in use", record(3, 0, 7, 5, "a.xml"), bos::kErrPptxMalformedScratch, 0},
        {"archived without path", record(1, 0, 7, 0, ""), bos::kErrPptxMalformedScratch, 0},
        {"zero in path", record(1, 0, 7, 3, std::string("a\0b", 3)), bos::kErrPptxMalformedScratch,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        // Closes the deck's own manager first, so that the one under test is alone in the scratch
        // folder.
        ASSERT_EQ(deck.m().Close(true, false), kResultOk);
        testsupport::WriteAll(deck / bos::kXmlTempFileCacheName, c.bytes);
        bos::DXmlTempFileManager manager;
        EXPECT_EQ(manager.Unsuspend(&deck.s->platform, &deck.s->package->file,
                                    deck.s->package->archive, &deck.s->state, "42"),
                  c.rc);
        // A refused file leaves no entries at all, even when its first record is sound as in
        // "short record". A half-restored table would hide the parts behind the bad record.
        EXPECT_EQ(manager.GetEntryCount(), c.entries);
        // A file that was read is gone; one that was refused stays for another look.
        EXPECT_EQ(deck.Exists(bos::kXmlTempFileCacheName), c.rc != kResultOk);
    }
}

// ---- recovery ----

std::string ChangeFileBytes(const std::string& path, const std::string& records) {
    // Replaces as many zero bytes as the path is long, so the header stays at 260 bytes and the
    // rest of the slot ends the path. For "a.xml" the path fills bytes 4 to 8 and byte 9 is zero.
    std::string header(260, '\0');
    header.replace(4, path.size(), path);
    return header + records;
}

TEST(PptxTempFileManager, RecoveryHandsPartsTheirOldChangeFiles) {
    // Recovery only prepares: it notes which change file belongs to which part and restores
    // created parts. An old change file is attached when its part is first requested.
    Deck deck;
    const std::string oldChange = ChangeFileBytes(kSlide1, "CLMB and the rest of the records");
    ASSERT_TRUE(pptx_test_support::WriteZip(deck / bos::kXmlChangeArchiveName,
                                            {{kSlide2, "an archived copy", 8},
                                             {"xmltmp201.chg", oldChange, 8},
                                             {"readme.txt", "not a change file", 8},
                                             {".chg", "too short a name", 8}}));
    // Created parts come back from the created-part log, edited and released.
    ASSERT_TRUE(pptx_test_support::WriteZip(deck / bos::kXmlInsertArchiveName,
                                            {{"ppt/slides/new300.xml", "created", 8}}));
    VFile changeArchive;
    ASSERT_EQ(changeArchive.Init((deck / bos::kXmlChangeArchiveName).c_str()), kResultOk);
    ASSERT_EQ(deck.m().StartRecovery(&changeArchive), kResultOk);
    // Of the four archive entries only one has a usable change file name, so the others are passed
    // over without an error.
    ASSERT_EQ(deck.m().GetRecoveryRecords().size(), 1u);
    EXPECT_EQ(deck.m().GetRecoveryRecords()[0].entryName, "xmltmp201.chg");
    EXPECT_EQ(deck.m().GetRecoveryRecords()[0].partPath, kSlide1);
    // The one entry is the created part. Slide 1 has a record but takes no slot before it is
    // requested.
    ASSERT_EQ(deck.m().GetEntryCount(), 1u);
    EXPECT_EQ(deck.m().GetEntry(0)->flags, DXmlTempFileManager::kFlagCreated);
    EXPECT_EQ(deck.m().GetEntry(0)->state, DXmlTempFileManager::kArchived); // compressed at the end

    bos::DXmlStream* stream = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide1, 1, &stream), kResultOk);
    // The part counts as edited as soon as it gets its old change file, which keeps Compress from
    // freeing it as an unedited copy.
    EXPECT_TRUE(stream->GetIsEdited());
    // The change file is written under the id of the new entry and not under its name in the
    // archive, so the test asks for the id instead of assuming it.
    const uint32_t id = deck.m().GetEntry(1)->tempFileId;
    EXPECT_EQ(testsupport::ReadAll<std::string>(deck / ("xmltmp" + std::to_string(id) + ".chg")),
              oldChange);
    VFile* change = nullptr;
    EXPECT_EQ(deck.m().GetChangeFile(stream, &change), kResultOk);
    uint32_t count = 0, recoverable = 0;
    ASSERT_EQ(deck.s->state.GetRecoverableFileCount(&count), kResultOk);
    ASSERT_EQ(deck.s->state.GetRecoverableIDatIndex(count - 1, &recoverable), kResultOk);
    EXPECT_EQ(recoverable, id);

    bos::DXmlStream* plain = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide2, 1, &plain), kResultOk);
    // A copy of slide 2 in the change archive is no change file and makes no record, so the part
    // opens as an unedited one.
    EXPECT_FALSE(plain->GetIsEdited());
    EXPECT_EQ(deck.m().GetChangeFile(plain, &change), bos::kErrPptxNoChangeFile);
    deck.m().FinishRecovery();
    EXPECT_TRUE(deck.m().GetRecoveryRecords().empty());
}

TEST(PptxTempFileManager, RecoveryArchiveCases) {
    // Fills the whole path slot without a zero byte, so only the slot's size can stop the reading.
    const std::string noTerminator(256, 'z');
    struct Case {
        const char* what;
        std::string archiveBytes; // used when not empty, else `entries`
        std::vector<pptx_test_support::ZipEntrySpec> entries;
        ResultCode rc;
        size_t records;
        size_t pathLength;
    } cases[] = {
        {"no zip", "just bytes", {}, kResultOk, 0, 0},
        {"258-byte change file",
         "",
         {{"xmltmp9.chg", std::string(258, '\0'), 8}},
         bos::kErrPptxNoChangeFile,
         0,
         0},
        {"259 bytes",
         "",
         {{"xmltmp9.chg", ChangeFileBytes("a.xml", "").substr(0, 259), 0}},
         kResultOk,
         1,
         5},
        // A header without a terminator is read to the slot's end and no further.
        {"no terminator",
         "",
         {{"xmltmp9.chg", "\0\0\0\0" + noTerminator + "CLMB", 8}},
         kResultOk,
         1,
         256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        // Bytes that are no ZIP file count as an archive with nothing to recover, and the call
        // succeeds. A change file of 258 bytes is too short and fails, whereas 259 bytes are
        // enough.
        if (!c.archiveBytes.empty())
            testsupport::WriteAll(deck / bos::kXmlChangeArchiveName, c.archiveBytes);
        else
            ASSERT_TRUE(pptx_test_support::WriteZip(deck / bos::kXmlChangeArchiveName, c.entries));
        VFile changeArchive;
        ASSERT_EQ(changeArchive.Init((deck / bos::kXmlChangeArchiveName).c_str()), kResultOk);
        EXPECT_EQ(deck.m().StartRecovery(&changeArchive), c.rc);
        ASSERT_EQ(deck.m().GetRecoveryRecords().size(), c.records);
        if (c.records) {
            EXPECT_EQ(deck.m().GetRecoveryRecords()[0].partPath.size(), c.pathLength);
        }
        // Ends recovery while `changeArchive` is still open; it is declared after `deck` and would
        // be destroyed before it.
        deck.m().FinishRecovery();
    }
}

TEST(PptxTempFileManager, RecoveryCompressesAfterEveryFifthCreatedPart) {
    // Seven parts give one compression after the fifth and another for the remaining two, so the
    // second has to add to the archive the first one wrote.
    Deck deck;
    std::vector<pptx_test_support::ZipEntrySpec> created;
    for (int i = 0; i < 7; ++i)
        created.push_back({"ppt/slides/new" + std::to_string(300 + i) + ".xml", "part", 8});
    ASSERT_TRUE(pptx_test_support::WriteZip(deck / bos::kXmlInsertArchiveName, created));
    // This archive has no change file, but StartRecovery needs one to be opened; the parts come
    // from the other archive.
    ASSERT_TRUE(pptx_test_support::WriteZip(deck / bos::kXmlChangeArchiveName, {{"x", "y", 8}}));
    VFile changeArchive;
    ASSERT_EQ(changeArchive.Init((deck / bos::kXmlChangeArchiveName).c_str()), kResultOk);
    ASSERT_EQ(deck.m().StartRecovery(&changeArchive), kResultOk);
    ASSERT_EQ(deck.m().GetEntryCount(), 7u);
    // Order and completeness are checked together: a second compression that replaced the archive
    // would leave only the last two names.
    std::vector<std::string> names = Names(deck.Archive());
    ASSERT_EQ(names.size(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(names[size_t(i)], created[size_t(i)].name);
    bos::DXmlStream* back = nullptr;
    ASSERT_EQ(deck.m().GetTempFile("ppt/slides/new306.xml", 1, &back), kResultOk);
    EXPECT_EQ(ReadStream(back), "part");
    deck.m().FinishRecovery();
}

// ---- failures of the file layer ----

/// After a failed operation the edit must still be there: suspended (with the file layer
/// sound again) and taken up by a new manager, slide 1 comes back with its edit.
void ExpectEditSurvives(Deck& deck, const std::string& edited) {
    // "archive.zuv" is an archive or empty, never half-written.
    std::vector<ArchiveEntry> entries;
    // An unreadable file is accepted only when it is empty, which is how a new or cleared archive
    // looks.
    const bool opens = ReadArchive(deck / bos::kXmlArchiveName, &entries);
    EXPECT_TRUE(opens || std::filesystem::file_size(deck / bos::kXmlArchiveName) == 0);
    // Whatever the failure left in use is let go first, as the data objects would be.
    for (uint32_t i = 0; i < deck.m().GetEntryCount(); ++i) {
        if (deck.m().GetEntry(i)->state == DXmlTempFileManager::kInUse) {
            ASSERT_EQ(deck.m().ReleaseFile(deck.m().GetEntry(i)->stream), kResultOk);
        }
    }
    // Suspending and reopening drops everything held in memory, so the checks below see what the
    // files alone can bring back.
    ASSERT_EQ(deck.m().Suspend(), kResultOk);
    ASSERT_TRUE(deck.s->Reopen());
    bos::DXmlStream* back = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide1, 1, &back), kResultOk);
    // EXPECT_TRUE over a comparison keeps more than 12000 characters of slide text out of the
    // failure message.
    EXPECT_TRUE(ReadStream(back) == edited);
    VFile* change = nullptr;
    ASSERT_EQ(deck.m().GetChangeFile(back, &change), kResultOk);
    // The path is asked from the file because the working files may have another id after the
    // reopening.
    EXPECT_EQ(testsupport::ReadAll<std::string>(change->GetPath()), "the change file");
    // The part archived before the failing operation is still there too.
    bos::DXmlStream* other = nullptr;
    ASSERT_EQ(deck.m().GetTempFile(kSlide2, 1, &other), kResultOk);
    EXPECT_TRUE(ReadStream(other) == "o" + SlideXml(2));
}

/// Slide 1 edited with a change file and released; slide 2 edited and archived before.
struct EditedDeck {
    std::unique_ptr<Deck> deck;
    const std::string edited = "EDIT" + SlideXml(1);

    void Setup(bool archiveSlide1) {
        // The old deck is destroyed before the new one is built, so no two managers are alive at
        // once and each run starts from the same files.
        deck.reset();
        deck = std::make_unique<Deck>();
        bos::DXmlStream* other = nullptr;
        // Slide 2 comes first and takes entry 0 with id 200. Slide 1 therefore has entry 1 and the
        // files "xmltmp201.zuv" and "xmltmp201.chg", which the checks further down name directly.
        ASSERT_EQ(deck->m().GetTempFile(kSlide2, 1, &other), kResultOk);
        ASSERT_EQ(other->Insert(1, "o"), kResultOk);
        ASSERT_EQ(deck->m().ReleaseFile(other), kResultOk);
        ASSERT_EQ(deck->m().Compress(), kResultOk);
        bos::DXmlStream* stream = deck->EditSlide1();
        VFile* change = nullptr;
        ASSERT_EQ(deck->m().CreateChangeFile(stream, &change), kResultOk);
        ASSERT_EQ(change->Write(15, "the change file"), kResultOk);
        ASSERT_EQ(deck->m().ReleaseFile(stream), kResultOk);
        // Operations that bring a part back need slide 1 in the archive; those that move it there
        // need it released but still loose.
        if (archiveSlide1) {
            ASSERT_EQ(deck->m().Compress(), kResultOk);
        }
    }
    /// Every call of `op` failed in turn, once or for good: each edit must survive.
    /// Every call of `op` failed in turn, once or for good: each edit must survive, and a run
    /// that reports success must have done its work (`done`).
    void Run(bool archiveSlide1, const std::function<ResultCode(DXmlTempFileManager&)>& op,
             bool persistent, const std::function<void(Deck&)>& done) {
        testsupport::FailEachCallOptions options;
        // Once models a passing fault after which the clean-up calls work again; persistent makes
        // the clean-up fail too, so the operation cannot rely on it.
        options.persistent = persistent;
        testsupport::FailEachCall([&] { Setup(archiveSlide1); }, [&] { return op(deck->m()); },
                                  [&](int, ResultCode rc) {
                                      // An operation may get past a failed call and still succeed,
                                      // and then it must really have finished. The survival check
                                      // applies to both outcomes.
                                      if (rc == kResultOk)
                                          done(*deck);
                                      ExpectEditSurvives(*deck, edited);
                                  },
                                  options);
        deck.reset();
    }
};

// One type per operation gives each its own suite name. The parameter says whether an injected
// failure lasts.
class PptxTempFileCompressFailures : public ::testing::TestWithParam<bool> {};
class PptxTempFileBringBackFailures : public ::testing::TestWithParam<bool> {};
class PptxTempFileSuspendFailures : public ::testing::TestWithParam<bool> {};
class PptxTempFileRecoveryFailures : public ::testing::TestWithParam<bool> {};

// Looks entries up by name where their order does not matter. Indexing the result with an absent
// name gives an empty string, so a lost entry shows up as a failed comparison.
std::map<std::string, std::string> ArchivedOf(const Deck& deck) {
    std::map<std::string, std::string> archived;
    for (const ArchiveEntry& e : deck.Archive())
        archived[e.name] = e.data;
    return archived;
}

TEST_P(PptxTempFileCompressFailures, EveryEditSurvives) {
    EditedDeck().Run(
        false, [](DXmlTempFileManager& m) { return m.Compress(); }, GetParam(),
        [](Deck& deck) {
            // Entry 1 is slide 1. A reported success means that the entry is marked archived and
            // that both its files are in the archive.
            EXPECT_EQ(deck.m().GetEntry(1)->state, DXmlTempFileManager::kArchived);
            EXPECT_TRUE(ArchivedOf(deck)[kSlide1] == "EDIT" + SlideXml(1));
            EXPECT_EQ(ArchivedOf(deck)["xmltmp201.chg"], "the change file");
        });
}

TEST_P(PptxTempFileBringBackFailures, EveryEditSurvives) {
    EditedDeck().Run(
        true,
        [](DXmlTempFileManager& m) {
            bos::DXmlStream* back = nullptr;
            return m.GetTempFile(kSlide1, 1, &back);
        },
        GetParam(),
        [](Deck& deck) {
            // After success the working files are the current copies, so the archive must have
            // dropped both of its own; a copy left there would be out of date after the next edit.
            EXPECT_EQ(deck.m().GetEntry(1)->state, DXmlTempFileManager::kInUse);
            EXPECT_EQ(ArchivedOf(deck).count(kSlide1), 0u);
            EXPECT_EQ(ArchivedOf(deck).count("xmltmp201.chg"), 0u);
        });
}

TEST_P(PptxTempFileSuspendFailures, EveryEditSurvives) {
    EditedDeck().Run(
        false, [](DXmlTempFileManager& m) { return m.Suspend(); }, GetParam(),
        [](Deck& deck) { EXPECT_TRUE(deck.Exists(bos::kXmlTempFileCacheName)); });
}

TEST_P(PptxTempFileRecoveryFailures, SourcesStayAndASecondRunBringsEverythingBack) {
    std::unique_ptr<Deck> deck;
    std::unique_ptr<VFile> changeArchive;
    const std::string oldChange = ChangeFileBytes(kSlide1, "records");
    auto setup = [&] {
        // The file is closed before the deck whose folder contains it goes away, and both go
        // before the new ones are made.
        changeArchive.reset();
        deck.reset();
        deck = std::make_unique<Deck>();
        ASSERT_TRUE(pptx_test_support::WriteZip(*deck / bos::kXmlChangeArchiveName,
                                                {{"xmltmp201.chg", oldChange, 8}}));
        ASSERT_TRUE(pptx_test_support::WriteZip(*deck / bos::kXmlInsertArchiveName,
                                                {{"ppt/slides/new300.xml", "created", 8}}));
        changeArchive = std::make_unique<VFile>();
        ASSERT_EQ(changeArchive->Init((*deck / bos::kXmlChangeArchiveName).c_str()), kResultOk);
    };
    auto op = [&] {
        // Covers both halves of a recovery: restoring created parts, and attaching the old change
        // file when slide 1 is requested.
        OSTX_TRY(deck->m().StartRecovery(changeArchive.get()));
        bos::DXmlStream* stream = nullptr;
        return deck->m().GetTempFile(kSlide1, 1, &stream);
    };
    testsupport::FailEachCallOptions options;
    options.persistent = GetParam();
    testsupport::FailEachCall(
        setup, op,
        [&](int, ResultCode) {
            // The sources are untouched: a second recovery from them brings everything back.
            deck->m().FinishRecovery();
            (void)deck->m().Close(false, false);
            // A new Scratch over the same folders stands for the next session. It is opened only
            // after the created-part log has been written anew, while the change archive is the
            // one from the setup, still open in `changeArchive`.
            deck->s = std::make_unique<Scratch>(deck->dir / "scratch", deck->dir / "deck.pptx");
            ASSERT_TRUE(pptx_test_support::WriteZip(*deck / bos::kXmlInsertArchiveName,
                                                    {{"ppt/slides/new300.xml", "created", 8}}));
            ASSERT_TRUE(deck->s->Open());
            ASSERT_EQ(op(), kResultOk);
            bos::DXmlStream* created = nullptr;
            ASSERT_EQ(deck->m().GetTempFile("ppt/slides/new300.xml", 1, &created), kResultOk);
            EXPECT_EQ(ReadStream(created), "created");
            uint32_t index = 0;
            ASSERT_EQ(deck->m().FindFileByPath(kSlide1, &index), kResultOk);
            // The number of entries and ids used by the second run can differ, so the file name is
            // built from the entry that was found.
            const std::string name =
                "xmltmp" + std::to_string(deck->m().GetEntry(index)->tempFileId) + ".chg";
            EXPECT_EQ(testsupport::ReadAll<std::string>(*deck / name), oldChange);
        },
        options);
    changeArchive.reset();
    deck.reset();
}

/// What a process killed in the middle leaves on disk: "archive.zuv" whole (old or new), and
/// slide 1's copy and change file each in its working file or in the archive.
void ExpectEditOnDisk(const Deck& deck, const std::string& edited) {
    std::vector<ArchiveEntry> entries;
    const bool opens = ReadArchive(deck / bos::kXmlArchiveName, &entries);
    ASSERT_TRUE(opens || std::filesystem::file_size(deck / bos::kXmlArchiveName) == 0);
    std::map<std::string, std::string> archived;
    for (const ArchiveEntry& e : entries)
        archived[e.name] = e.data;
    // Either place will do, and both may hold the text if the process died between writing the new
    // place and removing the old one. Neither holding it would mean that the old one was removed
    // too early.
    const bool copyLoose = testsupport::ReadAll<std::string>(deck / "xmltmp201.zuv") == edited;
    EXPECT_TRUE(copyLoose || archived[kSlide1] == edited);
    const bool changeLoose =
        testsupport::ReadAll<std::string>(deck / "xmltmp201.chg") == "the change file";
    EXPECT_TRUE(changeLoose || archived["xmltmp201.chg"] == "the change file");
    // Slide 2 was archived before the operation and has no working file, so it is lost if the
    // archive is replaced by one without its earlier entries.
    EXPECT_TRUE(archived[kSlide2] == "o" + SlideXml(2));
}

/// Kills a child running `op` at each of its calls (on slide 1 edited, and archived first when
/// `archived`); what it leaves must hold every edit.
void KillEachCall(bool archived, const std::function<ResultCode(DXmlTempFileManager&)>& op) {
    EditedDeck d;
    auto setup = [&] {
        d.Setup(archived);
        // What the parent wrote must be on disk before the child starts.
        for (uint32_t i = 0; i < d.deck->m().GetEntryCount(); ++i) {
            const DXmlTempFileManager::CacheEntry* e = d.deck->m().GetEntry(i);
            // Archived entries have no stream and are passed over. The cast holds because the
            // setup opens its parts with mode 1, which gives edit streams.
            if (e->stream) {
                ASSERT_EQ(static_cast<bos::DXmlEditStream*>(e->stream)->Sync(), kResultOk);
            }
            if (e->changeFile) {
                ASSERT_EQ(e->changeFile->Sync(), kResultOk);
            }
        }
    };
    const int tried = testsupport::KillAtEachCall(
        setup, [&] { return op(d.deck->m()); }, [&](int) { ExpectEditOnDisk(*d.deck, d.edited); });
    // Without this a run in which no call was ever hit would pass without having checked anything.
    EXPECT_GT(tried, 10);
    d.deck.reset();
}

TEST(PptxTempFileCompressCrashes, NoEditIsLost) {
    KillEachCall(false, [](DXmlTempFileManager& m) { return m.Compress(); });
}

TEST(PptxTempFileBringBackCrashes, NoEditIsLost) {
    KillEachCall(true, [](DXmlTempFileManager& m) -> ResultCode {
        bos::DXmlStream* back = nullptr;
        OSTX_TRY(m.GetTempFile(kSlide1, 1, &back));
        // The Sync belongs to the operation under test, so the child is also killed while the
        // restored copy is being forced to disk.
        return static_cast<bos::DXmlEditStream*>(back)->Sync();
    });
}

// Bool() gives false and true, so each operation is run with failures that happen once and with
// failures that last.
INSTANTIATE_TEST_SUITE_P(OnceAndPersistent, PptxTempFileCompressFailures, ::testing::Bool());
INSTANTIATE_TEST_SUITE_P(OnceAndPersistent, PptxTempFileBringBackFailures, ::testing::Bool());
INSTANTIATE_TEST_SUITE_P(OnceAndPersistent, PptxTempFileSuspendFailures, ::testing::Bool());
INSTANTIATE_TEST_SUITE_P(OnceAndPersistent, PptxTempFileRecoveryFailures, ::testing::Bool());

} // namespace pptx_temp_file_manager_test
