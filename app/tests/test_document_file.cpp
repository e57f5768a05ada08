// The word, sheet and slides screens' file objects over one document lifecycle: a failed save
// leaves each as it was, and a close after a suspension leaves each engine's working files for
// the resume. Stand-in engines count the calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/sheet/gridwell-file.h"
#include "app/slides/stagewell-file.h"
#include "app/wordproc/pagewell-file.h"
#include "core/scratch.h"
#include "testsupport/scoped-dir.h"

namespace test_document_file {

// ---------------------------------------------------------------------------------------------
// Stand-in engine calls, one template each, fitted to every engine's own signatures.
struct Counts {
    int opens = 0;
    int closes = 0;
    int saves = 0;
    int suspends = 0;
    int releases = 0;
    // Returned by both kinds of save. A test changes it between calls to let the same object fail
    // and then succeed.
    ResultCode saveAnswer = 0;
};
// Global because the engine calls are plain function pointers and have no object to keep counts
// in. The fixture's set-up clears it before each test.
Counts g_counts;
char g_token;

template <typename F> ResultCode Instance(const uint16_t*, const uint16_t*, F** out) {
    *out = reinterpret_cast<F*>(&g_token);
    return kResultOk;
}
// Also clears the caller's handle.
template <typename F> void Release(F** file) {
    ++g_counts.releases;
    *file = nullptr;
}
// The parameter pack absorbs whatever further arguments an engine's open call takes.
template <typename F, typename... Rest> ResultCode Open(F*, Rest...) {
    ++g_counts.opens;
    return kResultOk;
}
// R is deduced from the field it is assigned to: a result code comes back as zero, and a void
// close also compiles.
template <typename R, typename F> R Close(F*) {
    ++g_counts.closes;
    return R();
}
/// Writes a signature of its own, so that a kept one shows the engine's was not taken.
template <typename F, typename S> ResultCode Save(F*, S* signature) {
    // The signature is written even when the answer is a failure. A file object that copied it
    // before looking at the result would be caught.
    ++g_counts.saves;
    signature->uniqueID = 0xA1;
    signature->checksum = 0xB2;
    return g_counts.saveAnswer;
}
// Counted together with the plain saves, but leaves the signature alone.
template <typename F, typename... Rest> ResultCode SaveAs(F*, Rest...) {
    ++g_counts.saves;
    return g_counts.saveAnswer;
}
template <typename F> ResultCode Suspend(F*) {
    ++g_counts.suspends;
    return kResultOk;
}
template <typename F, typename... Rest> ResultCode Ok(F*, Rest...) {
    return kResultOk;
}

// Assigning a template's name lets the compiler pick the instance from the field's type. A field
// whose signature does not fit fails to compile rather than at run time.
template <typename Calls> void FillDocumentCalls(Calls* calls) {
    calls->getFileInstance = Instance;
    calls->releaseFileInstance = Release;
    calls->openFile = Open;
    calls->closeFile = Close;
    calls->saveFile = Save;
    calls->saveFileAs = SaveAs;
    calls->suspendFile = Suspend;
}

// One such type for each screen tells the shared tests which file class, engine calls and paths to
// use.
struct WordScreen {
    using File = PagewellFile;
    using Calls = PagewellEngineCalls;
    static constexpr char kPath[] = "/docs/letter.doc";
    static constexpr char kOtherPath[] = "/docs/copy.doc";
    static Calls Fake() {
        Calls calls;
        FillDocumentCalls(&calls);
        return calls;
    }
};
struct SheetScreen {
    using File = GridwellFile;
    using Calls = GridwellEngineCalls;
    static constexpr char kPath[] = "/docs/sales.xls";
    static constexpr char kOtherPath[] = "/docs/copy.xls";
    static Calls Fake() {
        Calls calls;
        FillDocumentCalls(&calls);
        // The sheet engine has a second way of saving under another name; it gets the same answer
        // and goes into the same count.
        calls.saveFileAsReplacing = SaveAs;
        calls.setDeferredOpen = Ok;
        return calls;
    }
};
struct SlidesScreen {
    using File = StagewellFile;
    using Calls = StagewellEngineCalls;
    static constexpr char kPath[] = "/docs/deck.ppt";
    static constexpr char kOtherPath[] = "/docs/copy.ppt";
    static Calls Fake() {
        Calls calls;
        FillDocumentCalls(&calls);
        // Counted as a release like the ordinary one, so a handle given up through both calls
        // would show as 2 where the tests expect 1.
        calls.closeFileHandle = Release;
        calls.setCanvasBuffer = Ok;
        calls.setSelection = Ok;
        return calls;
    }
};

class ScratchRoot {
public:
    // The scratch root is shared by the whole process, so the destructor takes it back and the
    // next test does not inherit a deleted folder.
    explicit ScratchRoot(const std::string& root) { ScratchSetRoot(root.c_str()); }
    ~ScratchRoot() { ScratchSetRoot(nullptr); }
};

template <typename Screen> struct DocumentFileOfEachScreen : ::testing::Test {
    void SetUp() override { g_counts = Counts{}; }
    // Null stands for either failure, creating or opening, so one assertion in the test covers
    // both. The options point at the fixture's calls, which outlive the file.
    std::shared_ptr<typename Screen::File> MakeOpen() {
        typename Screen::File::Options options;
        options.engine = &calls;
        auto file = Screen::File::initWithFile(Screen::kPath, options);
        if (file == nullptr || file->openFile(nullptr) != kResultOk)
            return nullptr;
        return file;
    }
    testsupport::ScopedDir dir;
    // Declared after the directory and so undone before the directory is removed.
    ScratchRoot root{dir / "scratch"};
    typename Screen::Calls calls = Screen::Fake();
};

using Screens = ::testing::Types<WordScreen, SheetScreen, SlidesScreen>;
// Runs each test below three times, once for each screen.
TYPED_TEST_SUITE(DocumentFileOfEachScreen, Screens);

// ---------------------------------------------------------------------------------------------
TYPED_TEST(DocumentFileOfEachScreen, FailedSaveKeepsPathSignatureAndTheOpenDocument) {
    // The disk full, memory refused, the file gone read-only under the screen.
    const ResultCode failures[] = {0x07370107, kErrNoMemory, 0x0737010C};
    for (const ResultCode code : failures) {
        SCOPED_TRACE(::testing::Message() << "answer 0x" << std::hex << code);
        auto file = this->MakeOpen();
        ASSERT_TRUE(file);
        // Taken after the open and before the failing saves, as the value both must leave in
        // place.
        const auto before = file->fileSignature();
        g_counts.saveAnswer = code;
        EXPECT_EQ(file->saveFile(), code);
        EXPECT_EQ(file->saveFileAs(TypeParam::kOtherPath), code);
        EXPECT_TRUE(file->fileOpen());
        // The failed save under the other name must not move the object to that path.
        EXPECT_EQ(file->filePath(), TypeParam::kPath);
        EXPECT_EQ(file->fileSignature().uniqueID, before.uniqueID);
        EXPECT_EQ(file->fileSignature().checksum, before.checksum);
        // Room again: the same object saves and takes the engine's signature.
        g_counts.saveAnswer = kResultOk;
        EXPECT_EQ(file->saveFile(), kResultOk);
        EXPECT_EQ(file->fileSignature().uniqueID, 0xA1u);
        EXPECT_EQ(file->fileSignature().checksum, 0xB2u);
    }
}

TYPED_TEST(DocumentFileOfEachScreen, CloseAfterSuspendLeavesTheWorkingFilesForTheResume) {
    auto file = this->MakeOpen();
    ASSERT_TRUE(file);
    ASSERT_EQ(file->suspendFile(), kResultOk);
    (void)file->closeFile();
    // A close would discard the working files the resume needs, so only the handle is released.
    EXPECT_EQ(g_counts.closes, 0);
    EXPECT_EQ(g_counts.releases, 1);
    EXPECT_EQ(file->file(), nullptr);
    // Nor does the object's end close the suspended document.
    file.reset();
    EXPECT_EQ(g_counts.closes, 0);
    EXPECT_EQ(g_counts.releases, 1);
}

TYPED_TEST(DocumentFileOfEachScreen, CloseOfAnOpenDocumentClosesItOnce) {
    auto file = this->MakeOpen();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->closeFile(), kResultOk);
    EXPECT_FALSE(file->fileOpen());
    // The destructor finds the document already closed and must not close or release it a second
    // time.
    file.reset();
    EXPECT_EQ(g_counts.closes, 1);
    EXPECT_EQ(g_counts.releases, 1);
}

} // namespace test_document_file
