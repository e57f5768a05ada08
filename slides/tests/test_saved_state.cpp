// The saved-state file: its header, counters, recoverable-file list and view state as bytes on
// disk, damaged files, and the check of a restored view state against a model held in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "slides/binary/saved-state.h"
#include "slides/engine/platform-services.h"
#include "test_model_base_fake.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace saved_state_test {

namespace bos = Brommel_Ostrane_Stagewell;
using Bytes = std::vector<uint8_t>;
using slides_fake::FakeBlock;
using slides_fake::FakeModel;
using slides_fake::FakeSlideData;

// Expected bytes are built by shifting, lowest byte first, so they don't depend on the byte order
// of the machine running the test: 0x11223344 becomes 44 33 22 11.
Bytes Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
Bytes Le16(uint16_t v) {
    return {uint8_t(v), uint8_t(v >> 8)};
}
// Joins the parts in the order given with no padding, so a field's offset is the sum of the sizes
// before it. An empty part adds nothing, which lets a case leave a field out.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Googletest builds a new fixture for every test, so each one starts with its own directory and no
// state file. Tests either let DPowerPointState write the file and compare it through Contents, or
// plant bytes with Store and see what Init and the readers make of them.
class SavedState : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(services.Init(dir.str()), kResultOk); }
    bos::IPlatformExtender* Platform() { return services.GetExtender(); }
    // The "17" must match the name the tests pass to Init, which puts it in front of the fixed
    // file name. If the two differed, Store and Contents would work on a file the state never
    // opens.
    std::string Path() const { return dir / "17PptSavedState.zuv"; }
    Bytes Contents() const { return testsupport::ReadAll(Path()); }
    void Store(const Bytes& b) const { testsupport::WriteAll(Path(), b); }
    /// A header of version 2 with every field set, as a file that a model wrote.
    static Bytes Header(uint32_t version = 2) {
        // The fields take 4 + 2 + 4 + 4 + 4 = 18 bytes, so whatever a test appends starts at
        // offset 18. The 7 is the stored form of kPptStateSuspended, as the first test shows by
        // setting that state and comparing with this header.
        return Cat({Le32(version), Le16(7), Le32(0x11223344), Le32(0x55667788), Le32(0x99AABBCC)});
    }

    // Declared before the services so that it is destroyed after them: members go in reverse
    // order, and the directory outlives the object initialised with its path.
    testsupport::ScopedDir dir;
    bos::DPresPlatformServices services;
};

TEST_F(SavedState, ANewFileHoldsTheHeader) {
    bos::DPowerPointState state;
    ASSERT_EQ(state.Init(Platform(), "17", true, true), kResultOk);
    // Read while the state is still open, so this passes only if Init has already brought the
    // whole header to the file. The next slide id starts at 0x7FFE7FFE, the other fields after the
    // version at zero.
    EXPECT_EQ(Contents(), Cat({Le32(2), Le16(0), Le32(0), Le32(0), Le32(0x7FFE7FFE)}));
    // Only the owner may read or write the file.
    EXPECT_EQ(testsupport::ModeOf(Path()), 0600u);

    ASSERT_EQ(state.SetState(bos::kPptStateSuspended), kResultOk);
    ASSERT_EQ(state.SetEditOffset(0x11223344), kResultOk);
    ASSERT_EQ(state.SetEditGuid(0x55667788), kResultOk);
    ASSERT_EQ(state.SetNextSlideId(0x99AABBCC), kResultOk);
    // False closes the file and keeps it, so that the second object below can open it; true is the
    // discarding close.
    ASSERT_EQ(state.UnInit(false), kResultOk);
    EXPECT_EQ(Contents(), Header());

    // Opened again, the header is read back.
    bos::DPowerPointState again;
    ASSERT_EQ(again.Init(Platform(), "17", false, false), kResultOk);
    EXPECT_EQ(again.GetState(), bos::kPptStateSuspended);
    EXPECT_EQ(again.GetEditOffset(), 0x11223344u);
    EXPECT_EQ(again.GetEditGuid(), 0x55667788u);
    EXPECT_EQ(again.GetNextSlideId(), 0x99AABBCCu);
    // Closing with discard removes the file.
    ASSERT_EQ(again.UnInit(true), kResultOk);
    // ModeOf yields 0xFFFF here because there is no file left to take a mode from.
    EXPECT_EQ(testsupport::ModeOf(Path()), 0xFFFFu);
}

TEST_F(SavedState, TemporaryFileIdsCountFrom200) {
    struct Case {
        Bytes counter; // the bytes from 18 on
        uint32_t id;
    } cases[] = {
        {{}, 200},
        {Le32(0), 200},
        {Le32(199), 200},
        {Le32(200), 201},
        {Le32(4711), 4712},
        // At the end of the id space it starts again instead of wrapping to 0.
        {Le32(0xFFFFFFFF), 200},
    };
    // The file stores the last id handed out, and the next is that plus one, raised to 200 when
    // lower. So 199 gives 200 and 200 gives 201, while 0xFFFFFFFF plus one wraps to 0 and is
    // raised to 200 as well.
    for (const Case& c : cases) {
        Store(Cat({Header(), c.counter}));
        bos::DPowerPointState state;
        ASSERT_EQ(state.Init(Platform(), "17", false, false), kResultOk);
        uint32_t id = 0;
        ASSERT_EQ(state.GetNextTempFileID(&id), kResultOk);
        EXPECT_EQ(id, c.id);
        const Bytes after = Contents();
        // 18 header bytes and the 4-byte counter. In the first case the file had no counter at
        // all, so the call has to extend it.
        ASSERT_EQ(after.size(), 22u);
        EXPECT_EQ(get_ule32(after.data() + 18), c.id);
        // The second call must carry on from the id just stored, not hand out the same one twice.
        ASSERT_EQ(state.GetNextTempFileID(&id), kResultOk);
        EXPECT_EQ(id, c.id + 1);
    }
}

TEST_F(SavedState, RecoverableFilesAndTheViewStateAfterThem) {
    bos::DPowerPointState state;
    ASSERT_EQ(state.Init(Platform(), "17", true, true), kResultOk);
    // Starts at a wrong value so that the zero below can only come from the call.
    uint32_t count = 9;
    ASSERT_EQ(state.GetRecoverableFileCount(&count), kResultOk);
    EXPECT_EQ(count, 0u);
    // 18 header bytes, 4 for the temporary id counter and 4 for the number of recoverable files:
    // the length is 26 even with an empty list.
    EXPECT_EQ(state.GetDataLength(), 26u);
    for (uint32_t id : {200u, 201u, 205u})
        ASSERT_EQ(state.AddRecoverableFile(id), kResultOk);
    ASSERT_EQ(state.GetRecoverableFileCount(&count), kResultOk);
    EXPECT_EQ(count, 3u);
    uint32_t id = 0;
    ASSERT_EQ(state.GetRecoverableIDatIndex(2, &id), kResultOk);
    EXPECT_EQ(id, 205u);
    // Indexes run from 0 to count - 1, so with three entries index 3 is already refused.
    EXPECT_EQ(state.GetRecoverableIDatIndex(3, &id), bos::kErrPptSavedStateDamaged);
    // Three ids of 4 bytes on top of 26. This is also where the view state begins, so its offset
    // depends on the list, and the ids are added before the view state is written.
    EXPECT_EQ(state.GetDataLength(), 38u);

    bos::DPresViewState view;
    view.viewType = bos::DPresViewState::kOutline;
    view.slideIndex = 4;
    view.SetPanLocation({-12, 34});
    view.outline = {100, -3, 72};
    view.notes = {5, 6, 7};
    view.SetSelection({{2, 1, 10}, {2, 1, 15}});
    ASSERT_EQ(state.WriteViewState(view), kResultOk);
    EXPECT_EQ(Contents().size(), 38u + 56u);
    const Bytes all = Contents();
    const Bytes stored(all.begin() + 38, all.end());
    // The order on disk differs from the order in memory: a selection end is initialised as slide,
    // block, offset but stored as offset, block, slide. Thus {2, 1, 10} becomes Le32(10), Le16(1),
    // Le16(2). Negative values are stored in two's complement.
    EXPECT_EQ(stored, Cat({Le32(1), Le32(4), Le32(uint32_t(-12)), Le32(34), Le32(100),
                           Le32(uint32_t(-3)), Le32(72), Le32(5), Le32(6), Le32(7), Le32(10),
                           Le16(1), Le16(2), Le32(15), Le16(1), Le16(2)}));

    bos::DPresViewState read;
    ASSERT_EQ(state.ReadViewState(&read), kResultOk);
    EXPECT_EQ(read.viewType, 1u);
    EXPECT_EQ(read.slideIndex, 4u);
    DPoint pan{};
    ASSERT_EQ(read.GetPanLocation(&pan), kResultOk);
    EXPECT_EQ(pan.x, -12);
    EXPECT_EQ(pan.y, 34);
    EXPECT_EQ(read.outline.lineOffset, -3);
    EXPECT_EQ(read.notes.viewValue, 7u);
    bos::PptSelection sel{};
    ASSERT_EQ(read.GetSelection(&sel), kResultOk);
    EXPECT_EQ(sel.start.slide, 2);
    EXPECT_EQ(sel.end.offset, 15u);

    // A stored state is used once: the second reading finds the defaults.
    bos::DPresViewState second;
    ASSERT_EQ(state.ReadViewState(&second), kResultOk);
    EXPECT_EQ(second.viewType, 3u);
    EXPECT_EQ(second.slideIndex, 0x7FFF7FFFu);
    EXPECT_EQ(second.outline.charOffset, 0x7FFF7FFFu);
    ASSERT_EQ(second.GetSelection(&sel), kResultOk);
    EXPECT_EQ(sel.start.slide, 0x7FFF);
    EXPECT_EQ(sel.end.block, 0x7FFF);
    ASSERT_EQ(second.GetPanLocation(&pan), kResultOk);
    // The pan location's default is a plain zero, unlike the 0x7FFF7FFF and 0x7FFF markers of the
    // other fields.
    EXPECT_EQ(pan.x, 0);

    // Clearing the list leaves 26 bytes, and no view state.
    ASSERT_EQ(state.ClearRecoverableFileCount(), kResultOk);
    // The file shrinks from 38 + 56 = 94 bytes: the ids and the view state behind them go
    // together, so a view state that is still wanted has to be written again after clearing.
    EXPECT_EQ(Contents().size(), 26u);
    EXPECT_EQ(state.ReadViewState(&second), bos::kErrPptSavedStateDamaged);
}

TEST_F(SavedState, StoredViewNames) {
    struct Case {
        uint32_t stored;
        uint32_t type;
    } cases[] = {
        {0, 0},          {1, 1},          {2, 2},          {3, 3},          {0x6F75746C, 1},
        {0x736C6964, 0}, {0x6E6F7465, 2}, {0x6E6F7466, 3}, {0xFFFFFFFF, 3},
    };
    // Types 0 to 2 are accepted both as small numbers and as one longer code each. Anything else
    // reads as 3 without an error, even 0x6E6F7466, which is one above an accepted code.
    for (const Case& c : cases) {
        Bytes view(56, 0);
        put_le32(c.stored, view.data());
        // The two zero words are the id counter and an empty list, which puts the view state at
        // offset 26.
        Store(Cat({Header(), Le32(0), Le32(0), view}));
        bos::DPowerPointState state;
        ASSERT_EQ(state.Init(Platform(), "17", false, false), kResultOk);
        bos::DPresViewState read;
        ASSERT_EQ(state.ReadViewState(&read), kResultOk);
        EXPECT_EQ(read.viewType, c.type) << std::hex << c.stored;
    }
}

TEST_F(SavedState, DamagedFilesGiveACode) {
    const Bytes view(56, 1);
    struct Case {
        const char* what;
        Bytes file;
        ResultCode init;
        ResultCode count;
        ResultCode viewRead;
    } cases[] = {
        {"empty", {}, bos::kErrPptSavedStateVersion, 0, 0},
        {"short version", {2, 0, 0}, bos::kErrPptSavedStateVersion, 0, 0},
        {"version 3", Header(3), bos::kErrPptSavedStateVersion, 0, 0},
        {"version 1", Header(1), bos::kErrPptSavedStateVersion, 0, 0},
        {"short header", Cat({Le32(2), Le16(1), Le32(5)}), bos::kErrPptSavedStateDamaged, 0, 0},
        {"header only", Header(), kResultOk, kResultOk, bos::kErrPptSavedStateDamaged},
        {"count past the file", Cat({Header(), Le32(0), Le32(0xFFFFFFFF), view}), kResultOk,
         bos::kErrPptSavedStateDamaged, bos::kErrPptSavedStateDamaged},
        {"count one too many", Cat({Header(), Le32(0), Le32(2), Le32(200)}), kResultOk,
         bos::kErrPptSavedStateDamaged, bos::kErrPptSavedStateDamaged},
        {"view state cut", Cat({Header(), Le32(0), Le32(0), Bytes(view.begin(), view.end() - 1)}),
         kResultOk, kResultOk, bos::kErrPptSavedStateDamaged},
    };
    // Each row damages one thing. A count of 2 needs 26 + 8 = 34 bytes where the file has 30. A
    // count of 0xFFFFFFFF times 4 wraps to 0xFFFFFFFC in 32 bits, and adding 26 gives 22, which
    // would seem to lie inside the file. The cut view state has 55 bytes of 56, so the count
    // before it can still be read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.file);
        bos::DPowerPointState state;
        ASSERT_EQ(state.Init(Platform(), "17", false, false), c.init);
        // After a failed Init there is nothing to query; the two remaining codes in such rows are
        // placeholders and are not compared.
        if (c.init != kResultOk)
            continue;
        uint32_t count = 77;
        EXPECT_EQ(state.GetRecoverableFileCount(&count), c.count);
        uint32_t id = 77;
        // This index has the same trap: times 4 plus 26 it wraps to 22 in 32 bits, so it must be
        // refused by comparing it with the count, not by its offset.
        EXPECT_NE(state.GetRecoverableIDatIndex(0x3FFFFFFF, &id), kResultOk);
        bos::DPresViewState read;
        // A marker that a failed read must leave alone.
        read.slideIndex = 12345;
        EXPECT_EQ(state.ReadViewState(&read), c.viewRead);
        if (c.viewRead != kResultOk) {
            EXPECT_EQ(read.slideIndex, 12345u); // nothing half read
        }
    }
    // A missing file is no saved state either.
    ::unlink(Path().c_str());
    // Opening without creating gives the same code for a missing file as for an empty one, so a
    // caller can't tell the two apart by it.
    bos::DPowerPointState state;
    EXPECT_EQ(state.Init(Platform(), "17", false, false), bos::kErrPptSavedStateVersion);
}

TEST_F(SavedState, ViewStateNeedsAnOpenFile) {
    bos::DPresViewState view;
    EXPECT_EQ(view.SerializeOut(nullptr, 0), kErrBadArgument);
    EXPECT_EQ(view.SerializeIn(nullptr, 0), kErrBadArgument);
    // Init only gives the file its path here; it is never opened, so both directions must fail
    // with a mode error.
    VFile closed;
    ASSERT_EQ(closed.Init(Path().c_str()), kResultOk);
    EXPECT_EQ(view.SerializeOut(&closed, 0), kErrFileBadMode);
    EXPECT_EQ(view.SerializeIn(&closed, 0), kErrFileBadMode);
    EXPECT_EQ(bos::DPresViewState::SerializeOutDefaults(&closed, 0), kErrFileBadMode);
    EXPECT_EQ(view.GetSelection(nullptr), kErrBadArgument);
    EXPECT_EQ(view.GetPanLocation(nullptr), kErrBadArgument);
}

// A suspend's writes with each native call failing in turn: a run that reports success has
// written every byte, and the value set is kept in memory either way.
TEST_F(SavedState, EveryFailedWriteIsReported) {
    bos::DPresViewState view;
    view.viewType = bos::DPresViewState::kNotes;
    view.SetSelection({{1, bos::kPptNoteBlock, 3}, {1, bos::kPptNoteBlock, 3}});
    Bytes expected;
    {
        // An undisturbed run supplies the reference bytes. It makes the same calls in the same
        // order as the suspend lambda, and the two must be changed together.
        bos::DPowerPointState state;
        ASSERT_EQ(state.Init(Platform(), "17", true, true), kResultOk);
        ASSERT_EQ(state.SetState(bos::kPptStateSuspended), kResultOk);
        ASSERT_EQ(state.AddRecoverableFile(201), kResultOk);
        ASSERT_EQ(state.WriteViewState(view), kResultOk);
        ASSERT_EQ(state.UnInit(false), kResultOk);
        expected = Contents();
    }
    // 26 bytes, one 4-byte id and the 56-byte view state.
    ASSERT_EQ(expected.size(), 30u + 56u);
    // These two live outside the lambdas because the state object is gone by the time verify runs;
    // suspend leaves its findings here.
    bos::PptSaveState kept = bos::kPptStateNone;
    bool setCalled = false;
    // Wipes the file and both findings, so that no run can pass on what an earlier one left
    // behind.
    auto setup = [&] {
        ::unlink(Path().c_str());
        kept = bos::kPptStateNone;
        setCalled = false;
    };
    auto suspend = [&] {
        bos::DPowerPointState state;
        ResultCode rc = state.Init(Platform(), "17", true, true);
        if (rc == kResultOk) {
            setCalled = true;
            rc = state.SetState(bos::kPptStateSuspended);
            // Taken before the result is looked at, because the value must be kept in memory even
            // when writing it failed.
            kept = state.GetState();
        }
        if (rc == kResultOk)
            rc = state.AddRecoverableFile(201);
        if (rc == kResultOk)
            rc = state.WriteViewState(view);
        // Closes on every path, also after a failure. The first error wins; a failure in closing
        // counts only if all went well before, since otherwise a run could report success with
        // bytes missing.
        const ResultCode closed = state.UnInit(false);
        return rc != kResultOk ? rc : closed;
    };
    // A success must mean a complete file even if a native call failed on the way. When Init
    // failed, SetState was never reached and there is no kept value to check.
    auto verify = [&](int call, ResultCode rc) {
        if (rc == kResultOk) {
            EXPECT_EQ(Contents(), expected) << "call " << call;
        }
        if (setCalled) {
            EXPECT_EQ(kept, bos::kPptStateSuspended) << "call " << call;
        }
    };
    const int points = testsupport::FailEachCall(setup, suspend, verify);
    // Guards against a run in which hardly any call was made to fail, where verify would prove
    // little.
    EXPECT_GT(points, 5);
}

// ---------------------------------------------------------------------------------------------

FakeModel& TwoSlides(FakeModel& model) {
    // The lengths and positions here decide the cases below. "Body text" is block 2 with 9
    // characters, and the title is block 1, the first one shown in the outline.
    FakeSlideData first;
    // The first block is a text box: the outline does not start there.
    first.blocks = {{bos::kPptTextOther, u"box", bos::kPptBlockShownAsOther},
                    {bos::kPptTextTitle, u"Title"},
                    {bos::kPptTextBody, u"Body text"}};
    // The note has 6 characters, so offset 6, just behind the last one, is still valid and 7 is
    // not. The second slide gets no note.
    first.hasNote = true;
    first.note = u"A note";
    FakeSlideData second;
    second.blocks = {{bos::kPptTextTitle, u"Two"}};
    model.slides = {first, second};
    return model;
}

// A view state that no longer fits the model is reset to a usable position, and the result stays
// 0; only a failing model gives an error code. The caller therefore sees a reset in the view's
// values, not in the result.
TEST(PptViewState, VerifyAgainstTheModel) {
    using VS = bos::DPresViewState;
    const uint16_t N = bos::kPptNoteBlock;
    struct Case {
        const char* what;
        uint32_t viewType;
        uint32_t slideIndex;
        bos::PptSelection selection;
        bool failCount;
        // Which slide fetch fails, counted from 1; 0 means none. With 1 the check itself fails,
        // yet the reset still finds block 1. When the slide count fails instead, the reset ends at
        // 0x4000.
        int failGetSlideAt;
        ResultCode result;
        bool reset;
        uint32_t typeAfter;
        uint16_t blockAfter;
    } cases[] = {
        {"slide view in range", VS::kSlide, 1, {{0, 0, 0}, {0, 0, 0}}, false, 0, 0, false, 0, 0},
        {"slide view past the end", VS::kSlide, 2, {{0, 0, 0}, {0, 0, 0}}, false, 0, 0, true, 0, 0},
        {"unknown view", 9, 1, {{0, 1, 2}, {0, 1, 2}}, false, 0, 0, true, 0, 0},
        {"outline in a block", VS::kOutline, 1, {{0, 2, 4}, {0, 2, 9}}, false, 0, 0, false, 1, 2},
        {"outline past the block's text",
         VS::kOutline,
         1,
         {{0, 2, 4}, {0, 2, 10}},
         false,
         0,
         0,
         true,
         1,
         1},
        {"outline over two slides",
         VS::kOutline,
         1,
         {{0, 2, 0}, {1, 0, 0}},
         false,
         0,
         0,
         true,
         1,
         1},
        {"outline on a slide past the end",
         VS::kOutline,
         1,
         {{2, 0, 0}, {2, 0, 0}},
         false,
         0,
         0,
         true,
         1,
         1},
        {"outline line without a block",
         VS::kOutline,
         1,
         {{1, 0x4000, 0}, {1, 0x4000, 0}},
         false,
         0,
         0,
         false,
         1,
         0x4000},
        {"notes in the note", VS::kNotes, 1, {{0, N, 0}, {0, N, 6}}, false, 0, 0, false, 2, N},
        {"notes past the note", VS::kNotes, 1, {{0, N, 7}, {0, N, 7}}, false, 0, 0, true, 2, N},
        {"notes on a slide without one",
         VS::kNotes,
         1,
         {{1, N, 1}, {1, N, 1}},
         false,
         0,
         0,
         true,
         2,
         N},
        {"slide count fails",
         VS::kOutline,
         1,
         {{0, 2, 4}, {0, 2, 4}},
         true,
         0,
         0x07372C98,
         true,
         1,
         0x4000},
        {"slide fails", VS::kOutline, 1, {{0, 2, 4}, {0, 2, 4}}, false, 1, 0x07372C97, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model for each case keeps one case's failure settings out of the next.
        FakeModel model;
        TwoSlides(model);
        model.failSlideCount = c.failCount;
        model.failGetSlideAt = c.failGetSlideAt;
        VS view;
        view.viewType = c.viewType;
        view.slideIndex = c.slideIndex;
        // Every value set here is non-zero, so that a reset to zero and a value left alone can be
        // told apart.
        view.SetPanLocation({10, 20});
        view.outline = {3, 4, 55};
        view.notes = {6, 7, 66};
        view.SetSelection(c.selection);
        EXPECT_EQ(view.VerifyViewState(&model), c.result);
        // The view type outlives a reset, except for an unknown one such as 9, which becomes the
        // slide view.
        EXPECT_EQ(view.viewType, c.typeAfter);
        bos::PptSelection sel{};
        ASSERT_EQ(view.GetSelection(&sel), kResultOk);
        DPoint pan{};
        ASSERT_EQ(view.GetPanLocation(&pan), kResultOk);
        if (c.reset) {
            EXPECT_EQ(view.slideIndex, 0u);
            EXPECT_EQ(pan.x, 0);
            EXPECT_EQ(view.outline.charOffset, 0u);
            EXPECT_EQ(view.notes.lineOffset, 0);
            EXPECT_EQ(sel.start.slide, 0);
            EXPECT_EQ(sel.end.offset, 0u);
            // Both ends collapse onto one block, with the offset at zero. In the outline that is
            // block 1, because block 0 of the first slide is a text box; in the notes view it is
            // the note block.
            EXPECT_EQ(sel.start.block, c.blockAfter);
            EXPECT_EQ(sel.end.block, c.blockAfter);
        } else {
            EXPECT_EQ(view.slideIndex, c.slideIndex);
            EXPECT_EQ(pan.y, 20);
            EXPECT_EQ(sel.end.offset, c.selection.end.offset);
            EXPECT_EQ(sel.start.block, c.blockAfter);
        }
        // The views' own values survive a reset.
        EXPECT_EQ(view.outline.viewValue, 55u);
        EXPECT_EQ(view.notes.viewValue, 66u);
    }
    VS view;
    view.viewType = VS::kOutline;
    // Without a model the call reports an error but still changes the view: the selection moves to
    // kPptNoBlockLine, as no block can be looked up.
    EXPECT_EQ(view.VerifyViewState(nullptr), 0x07372A02u);
    bos::PptSelection sel{};
    ASSERT_EQ(view.GetSelection(&sel), kResultOk);
    EXPECT_EQ(sel.start.block, bos::kPptNoBlockLine);
}

} // namespace saved_state_test
