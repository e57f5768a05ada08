// The presentation file object over the engine: names and kinds, each operation's sequence of
// engine calls and the state it leaves (with any call failed on demand), its own scratch
// folder, resuming what a suspension kept, the rectangle calls' growing arrays, and the codes
// of encrypted decks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/user-defaults.h"
#include "app/slides/stagewell-file.h"
#include "core/scratch.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace test_stagewell_file {

namespace fs = std::filesystem;
using stagewell_driver::EngineFaults;
using Strings = std::vector<std::string>;

class ScratchRoot {
public:
    explicit ScratchRoot(const std::string& root) { ScratchSetRoot(root.c_str()); }
    ~ScratchRoot() { ScratchSetRoot(nullptr); }
};

/// A writable copy of a corpus deck.
std::string CopyDeck(const std::string& relative, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(testsupport::CorpusPath(relative), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
}

struct StagewellFileCorpus : ::testing::Test {
    void SetUp() override { EngineFaults::Get().Reset(); }
    void TearDown() override { EngineFaults::Get().Reset(); }
    std::shared_ptr<StagewellFile> Make(const std::string& path, std::string folder = {}) {
        StagewellFile::Options options;
        options.engine = &stagewell_driver::FaultyEngine();
        options.recents = &preferences;
        options.folder = std::move(folder);
        return StagewellFile::initWithFile(path, options);
    }
    Strings Calls() { return EngineFaults::Get().Calls(); }
    /// The recent documents as stored (relative names in JSON).
    std::string Recents() { return defaults.Get(kPrefRecentDocuments).ToJson(); }

    testsupport::ScopedDir dir;
    ScratchRoot root{dir / "scratch"};
    FileUtils files{AppFolders::FromLocalFiles(dir / "Documents")};
    MemoryUserDefaults defaults;
    Preferences preferences{defaults, files};
    std::string ppt = CopyDeck("poi/slideshow/SampleShow.ppt", dir / "Documents/Show.ppt");
    std::string pptx = CopyDeck("poi/slideshow/SampleShow.pptx", dir / "Documents/Show.pptx");
};

TEST(StagewellFileKind, OnlyPptxInAnyCaseIsOne) {
    const struct {
        const char* path;
        int32_t type;
    } cases[] = {
        {"/d/a.pptx", 1},     {"/d/A.PPTX", 1}, {"/d/a.PpTx", 1},  {"/d/a.ppt", 0},
        {"/d/a.ppsx", 0},     {"/d/a.pps", 0},  {"/d/pptx", 0},    {"/d/x.pptx/deck", 0},
        {"/d/a.pptx.ppt", 0}, {"/d/.pptx", 1},  {"/d/a.pptxx", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StagewellFile::fileTypeForPath(c.path), c.type) << c.path;
}

TEST(StagewellSignature, EightLittleEndianBytesRoundTrip) {
    const sgw_file_signature signature{0x11223344, 0xA1B2C3D4};
    const std::array<uint8_t, 8> bytes = StagewellSignatureToBytes(signature);
    const std::array<uint8_t, 8> expected{0x44, 0x33, 0x22, 0x11, 0xD4, 0xC3, 0xB2, 0xA1};
    EXPECT_EQ(bytes, expected);
    const sgw_file_signature back = StagewellSignatureFromBytes(bytes);
    EXPECT_EQ(back.uniqueID, signature.uniqueID);
    EXPECT_EQ(back.checksum, signature.checksum);
}

// Open, save, save as and close, each as its sequence of engine calls, on both formats.
TEST_F(StagewellFileCorpus, OperationsMakeTheirCallsInOrder) {
    for (const std::string& path : {ppt, pptx}) {
        SCOPED_TRACE(path);
        EngineFaults::Get().Reset();
        auto file = Make(path);
        ASSERT_NE(file, nullptr);
        ASSERT_NE(file->file(), nullptr);
        EXPECT_EQ(Calls(), Strings{"getFileInstance"});
        EngineFaults::Get().ClearCalls();
        ASSERT_EQ(file->openFile(nullptr), 0u);
        EXPECT_EQ(Calls(), (Strings{"openFile", "setCanvasBuffer", "setSelection"}));
        EXPECT_TRUE(file->fileOpen());
        EXPECT_NE(file->fileSignature().uniqueID, 0u);

        EngineFaults::Get().ClearCalls();
        EXPECT_EQ(file->saveFile(), 0u);
        EXPECT_EQ(Calls(), Strings{"saveFile"});

        const std::string copy = path + ".copy" + (file->fileType() == 1 ? ".pptx" : ".ppt");
        EngineFaults::Get().ClearCalls();
        EXPECT_EQ(file->saveFileAs(copy), 0u);
        EXPECT_EQ(Calls(), Strings{"saveFileAs"});
        EXPECT_EQ(file->filePath(), copy);
        EXPECT_TRUE(fs::exists(copy));
        // Both names are in the recent documents.
        const std::string recents = Recents();
        EXPECT_NE(recents.find(fs::path(path).filename().string() + "\""), std::string::npos)
            << recents;
        EXPECT_NE(recents.find(fs::path(copy).filename().string()), std::string::npos) << recents;

        EngineFaults::Get().ClearCalls();
        EXPECT_EQ(file->closeFile(), 0u);
        EXPECT_EQ(Calls(), (Strings{"closeFile", "releaseFileInstance"}));
        EXPECT_FALSE(file->fileOpen());
        EXPECT_EQ(file->file(), nullptr);
    }
}

// A digitally signed package (an origin part and a signature part beside the presentation)
// opens as the presentation it holds, and saves.
TEST_F(StagewellFileCorpus, SignedDeckOpensAndSaves) {
    const std::string deck =
        CopyDeck("poi/xmldsign/hello-world-signed.pptx", dir / "Documents/Signed.pptx");
    auto file = Make(deck);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->openFile(nullptr), 0u);
    EXPECT_TRUE(file->fileOpen());
    EXPECT_EQ(file->saveFile(), 0u);
    EXPECT_EQ(file->closeFile(), 0u);
}

// Any of open's three calls failing leaves nothing open, and then save, save as and close
// answer 0x07370009 without reaching the engine (close still lets the instance go).
TEST_F(StagewellFileCorpus, AFailedOpenLeavesNothingOpen) {
    const struct {
        const char* call;
        ResultCode code;
    } cases[] = {
        {"openFile", 0x07372C01},
        {"setCanvasBuffer", 0x07372A01},
        {"setSelection", 0x07372B01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EngineFaults::Get().Reset();
        EngineFaults::Get().Fail(c.call, c.code);
        auto file = Make(pptx);
        EXPECT_EQ(file->openFile(nullptr), c.code);
        EXPECT_FALSE(file->fileOpen());
        EXPECT_EQ(Recents().find("Show"), std::string::npos);
        EngineFaults::Get().ClearCalls();
        EXPECT_EQ(file->saveFile(), 0x07370009u);
        EXPECT_EQ(file->saveFileAs(dir / "Documents/x.pptx"), 0x07370009u);
        EXPECT_TRUE(Calls().empty());
        EXPECT_EQ(file->closeFile(), 0x07370009u);
        EXPECT_EQ(Calls(), Strings{"releaseFileInstance"});
        EXPECT_FALSE(fs::exists(dir / "Documents/x.pptx"));
    }
}

// Each object works in a folder of its own directly under the scratch root: opening one
// document leaves another document's suspended working files alone; a close, or an object that
// never opened, takes its folder with it.
TEST_F(StagewellFileCorpus, OneScratchFolderPerDocument) {
    auto first = Make(ppt);
    auto second = Make(pptx);
    ASSERT_FALSE(first->folder().empty());
    ASSERT_NE(first->folder(), second->folder());
    for (const auto& file : {first, second}) {
        EXPECT_EQ(fs::path(file->folder()).parent_path(), fs::path(ScratchGetRoot()));
        EXPECT_EQ(fs::path(file->folder()).filename().string().rfind("sgw_temp-", 0), 0u);
    }
    ASSERT_EQ(first->openFile(nullptr), 0u);
    ASSERT_EQ(first->suspendFile(), 0u);
    const std::string kept = first->folder();
    size_t keptFiles = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(kept))
        ++keptFiles;
    first.reset();
    ASSERT_TRUE(fs::exists(kept));

    ASSERT_EQ(second->openFile(nullptr), 0u);
    size_t after = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(kept))
        ++after;
    EXPECT_EQ(after, keptFiles);
    const std::string secondFolder = second->folder();
    EXPECT_EQ(second->closeFile(), 0u);
    EXPECT_FALSE(fs::exists(secondFolder));

    std::string never;
    {
        auto unused = Make(pptx);
        never = unused->folder();
        EXPECT_TRUE(fs::exists(never));
    }
    EXPECT_FALSE(fs::exists(never));
    EXPECT_TRUE(fs::exists(kept));

    // A folder that is not ours is refused before the engine is asked.
    EngineFaults::Get().ClearCalls();
    auto stray = Make(pptx, dir / "elsewhere/sgw_temp-x");
    EXPECT_EQ(stray->file(), nullptr);
    EXPECT_EQ(stray->instanceResult(), kErrBadArgument);
    EXPECT_TRUE(Calls().empty());
}

// Resuming what a suspension kept: the edits come back, the notes canvas is handed over at
// 100 x 30, and the kept folder is the object's. A deck changed on disk since is not silently
// opened as saved: the resume answers 0x07372C32 and abandons nothing.
TEST_F(StagewellFileCorpus, ResumeAndAChangedDeck) {
    auto file = Make(pptx);
    ASSERT_EQ(file->openFile(nullptr), 0u);
    ASSERT_EQ(stagewell_driver::TypeInOutline(*file, 0, u"Edited "), 0u);
    const std::u16string edited = stagewell_driver::OutlineText(*file);
    ASSERT_EQ(edited.rfind(u"Edited ", 0), 0u);
    ASSERT_EQ(file->suspendFile(), 0u);
    const sgw_file_signature signature = file->fileSignature();
    const std::string folder = file->folder();
    file.reset();

    EngineFaults::Get().Reset();
    auto resumed = Make(pptx, folder);
    ASSERT_NE(resumed->file(), nullptr);
    EXPECT_EQ(resumed->unsuspendFile(signature, nullptr), 0u);
    EXPECT_EQ(EngineFaults::Get().Calls(),
              (Strings{"getFileInstance", "unsuspendFile", "setCanvasBuffer"}));
    EXPECT_TRUE(resumed->fileOpen());
    // The edit came back (typed here with no outline laid out, the block map behind `edited`
    // is not kept in step past the title's old end: the test below reads the whole outline).
    const std::u16string back = stagewell_driver::OutlineText(*resumed);
    EXPECT_EQ(back.substr(0, 25), edited.substr(0, 25));
    ASSERT_EQ(resumed->suspendFile(), 0u);
    const sgw_file_signature again = resumed->fileSignature();
    resumed.reset();

    // Someone else writes the deck meanwhile.
    {
        std::ofstream out(pptx, std::ios::binary | std::ios::app);
        out << "changed";
    }
    EngineFaults::Get().Reset();
    auto conflict = Make(pptx, folder);
    EXPECT_EQ(conflict->unsuspendFile(again, nullptr), 0x07372C32u);
    EXPECT_FALSE(conflict->fileOpen());
    EXPECT_EQ(EngineFaults::Get().Count("abandonSuspendedEdits"), 0);
}

// The resumed outline reads back as it was written before the suspension. The typing goes in
// with the outline laid out, as on the screen: the outline's view keeps the engine's map of its
// text blocks in step with each edit.
TEST_F(StagewellFileCorpus, AResumedOutlineReadsBackWhole) {
    auto file = Make(pptx);
    ASSERT_EQ(file->openFile(nullptr), 0u);
    std::u16string edited;
    {
        stagewell_driver::OutlineCanvas canvas(*file);
        ASSERT_EQ(stagewell_driver::TypeInOutline(*file, 0, u"Edited "), 0u);
        edited = stagewell_driver::OutlineText(*file);
    }
    ASSERT_EQ(edited.substr(0, 32), u"Edited Title of the first slide\r");
    ASSERT_EQ(file->suspendFile(), 0u);
    const sgw_file_signature signature = file->fileSignature();
    const std::string folder = file->folder();
    file.reset();
    auto resumed = Make(pptx, folder);
    ASSERT_EQ(resumed->unsuspendFile(signature, nullptr), 0u);
    EXPECT_EQ(stagewell_driver::OutlineText(*resumed), edited);
}

// A stand-in for the rectangle calls that has `g_have` rectangles and says so when the array
// is short.
uint32_t g_have = 0;
int g_asked = 0;
ResultCode ManyRects(sgw_file*, sgw_view_mode, uint32_t, uint32_t, ost_rect* rects,
                     uint32_t* count) {
    ++g_asked;
    if (*count < g_have) {
        *count = g_have;
        return kErrBadArgument;
    }
    for (uint32_t i = 0; i < g_have; ++i)
        rects[i] = ost_rect{int32_t(i), 0, 1, 1};
    *count = g_have;
    return 0;
}

TEST_F(StagewellFileCorpus, RectangleArraysGrowUntilEverythingFits) {
    StagewellEngineCalls calls;
    calls.getCharacterRangeRegion = &ManyRects;
    StagewellFile::Options options;
    options.engine = &calls;
    auto file = StagewellFile::initWithFile(pptx, options);
    for (const uint32_t have : {0u, 1u, 16u, 17u, 1000u}) {
        SCOPED_TRACE(have);
        g_have = have;
        g_asked = 0;
        std::vector<ost_rect> rects;
        ASSERT_EQ(
            file->getCharacterRangeRegion(Brommel_Ostrane_Stagewell::kSgwViewOutline, 0, 5, &rects),
            0u);
        ASSERT_EQ(rects.size(), have);
        if (have > 0)
            EXPECT_EQ(rects.back().x, int32_t(have - 1));
        EXPECT_EQ(g_asked, have > 16 ? 2 : 1);
    }
    // A failure that is not a short array goes up as it is, with nothing in the array.
    EngineFaults::Get().Fail("getSelectionRegion", 0x07372B01);
    auto real = Make(pptx);
    ASSERT_EQ(real->openFile(nullptr), 0u);
    std::vector<ost_rect> rects(3);
    EXPECT_EQ(real->getSelectionRegion(&rects), 0x07372B01u);
    EXPECT_TRUE(rects.empty());
}

// Encrypted decks are refused with the engine's two password codes. The encrypted package is
// the same compound file whatever document it holds, so a corpus's encrypted package stands in
// for an encrypted .pptx.
TEST_F(StagewellFileCorpus, EncryptedDecksGiveThePasswordCodes) {
    const std::string encryptedPpt =
        CopyDeck("crypto/inputs/rc4cryptoapi_password.ppt", dir / "Documents/Secret.ppt");
    const std::string encryptedPptx =
        CopyDeck("crypto/inputs/ecma376standard_password.docx", dir / "Documents/Secret.pptx");
    auto a = Make(encryptedPpt);
    EXPECT_EQ(a->openFile(nullptr), 0x07372C34u);
    auto b = Make(encryptedPptx);
    EXPECT_EQ(b->openFile(nullptr), 0x07372C15u);
    EXPECT_FALSE(a->fileOpen() || b->fileOpen());
}

} // namespace test_stagewell_file
