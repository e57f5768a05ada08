// A model, flatteners and views for the action manager's tests: the model keeps slides in
// memory and records what the action manager asks of it; each operation's result can be set.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ppt_test_deck.h"
#include "slides/binary/flatteners.h"
#include "slides/engine/action-manager.h"
#include "slides/engine/app-state.h"
#include "test_model_base_fake.h"

namespace action_manager_fakes {

namespace bos = Brommel_Ostrane_Stagewell;

class ActFakeModel;

/// The outline (every block of every slide) or the notes (one block per slide) laid end to
/// end, each block one character longer than its text, as the model's own flatteners lay them.
class ActFlattener : public bos::DCharacterBlockFlattener {
public:
    ActFlattener(uint32_t kind, slides_fake::FakeModel* model)
        : bos::DCharacterBlockFlattener(kind), m_model(model) {}
    // The provider is ignored: blocks come from the model given to the constructor, whichever way
    // the flattener is started.
    ResultCode Initialize(bos::IDataProvider*) override { return Rebuild(); }
    ResultCode InitializeBruteForce(bos::IDataProvider*) override { return Rebuild(); }
    ResultCode MapCharOffsetToParaStartOffset(uint32_t, uint32_t*) override {
        return kErrNotImplemented;
    }
    // Drops the old blocks and lays them out again from the model's slides. The list holds text
    // lengths as they are now, so it goes stale when a test changes a slide.
    ResultCode Rebuild() {
        m_blocks.Reset();
        for (uint16_t s = 0; s < m_model->slides.size(); ++s) {
            const slides_fake::FakeSlideData& slide = m_model->slides[s];
            if (GetKind() == bos::kPptNotesFlattener) {
                // A slide gets its note block even when the note is empty, with length 0. The
                // first argument differs by slide: slide 2 passes 258.
                OSTX_TRY(
                    AddToList(256u + s, s, bos::kPptNoteBlock, 0, uint32_t(slide.note.size())));
                continue;
            }
            for (uint16_t b = 0; b < slide.blocks.size(); ++b)
                OSTX_TRY(AddToList(256u + s, s, b, 0, uint32_t(slide.blocks[b].text.size())));
        }
        return kResultOk;
    }

private:
    slides_fake::FakeModel* m_model;
};

class ActFakeModel : public slides_fake::FakeModel {
public:
    ActFakeModel() {
        outline = new ActFlattener(bos::kPptOutlineFlattener, this);
        notes = new ActFlattener(bos::kPptNotesFlattener, this);
        SetFlatteners(outline, notes);
    }
    // Call this after changing slides or their texts in a test, or the flatteners keep the old
    // lengths. A failed rebuild is reported as a test failure without ending the test.
    void Reflatten() {
        EXPECT_EQ(outline->Rebuild(), kResultOk);
        EXPECT_EQ(notes->Rebuild(), kResultOk);
    }

    // No file is touched and the slides stay as the test set them; only the result can be chosen.
    ResultCode OpenFile(VFile*, bos::IPlatformExtender*, VString*, VString*) override {
        return openResult;
    }
    ResultCode CloseFile() override { return kResultOk; }
    ResultCode SuspendFile(bos::DPresViewState*) override {
        ++suspends;
        return kResultOk;
    }
    // The signature is fixed, so the file looks unchanged from one call to the next.
    ResultCode GetFileSignature(bos::FileSignature* signature) override {
        *signature = {7, 9};
        return kResultOk;
    }
    ResultCode SaveFile() override { return saveResult; }
    ResultCode SaveFileAs(VFile*, bool) override { return saveResult; }
    ResultCode CopyFileAs(VFile*) override { return saveResult; }
    // Stays true even after a save, because nothing here tracks edits.
    ResultCode GetFileEdited(bool* edited) override {
        *edited = true;
        return kResultOk;
    }
    // Answers with the asked actions that are also allowed: with the default mask, asking
    // 0x84000001 gives 0x84000000. The full request is kept in lastAsked.
    ResultCode GetOptionalDataActions(uint32_t asked, uint32_t* answer) override {
        lastAsked = asked;
        *answer = allowedActions & asked;
        return kResultOk;
    }
    // Records the call and leaves the slides' texts alone. Entries at the same index of typed and
    // kinds belong to one call, and failing calls are recorded too. A null text is stored as an
    // empty string whatever length came with it.
    ResultCode SetText(const uint16_t* text, uint32_t length, uint32_t kind) override {
        typed.push_back(std::u16string(text ? reinterpret_cast<const char16_t*>(text) : u"",
                                       text ? length : 0));
        kinds.push_back(kind);
        return setTextResult;
    }
    ResultCode CheckCanEditInSelection(bool* editable, bool) override {
        *editable = canEdit;
        return kResultOk;
    }
    ResultCode InsertSlideAtIndex(int32_t) override { return opResult; }
    // Counted before the result is returned, so a call set to fail still counts; the slides
    // themselves do not change. The other counted operations below work the same way.
    ResultCode DuplicateSlide() override {
        ++duplicates;
        return opResult;
    }
    ResultCode DeleteSlide() override {
        ++deletes;
        return opResult;
    }
    // Copies one id for each slide, so the caller's array must hold at least that many; with three
    // slides, three ids are read. The slides are not reordered.
    ResultCode SetSlideOrder(const uint32_t* ids) override {
        order.assign(ids, ids + slides.size());
        return opResult;
    }
    ResultCode Promote() override {
        ++promotes;
        return opResult;
    }
    ResultCode Demote() override {
        ++demotes;
        return opResult;
    }
    ResultCode Undo() override {
        ++undos;
        return opResult;
    }
    ResultCode Redo() override { return opResult; }
    ResultCode Copy(VFile*) override {
        ++copies;
        return opResult;
    }
    ResultCode Cut(VFile*) override {
        ++cuts;
        return opResult;
    }

    // The call itself succeeds, and the outcome of the search lies in the status. Nothing advances
    // between calls, so a test that wants a different second answer must change nextStatus or
    // nextResult.
    ResultCode FindNext(bos::sgw_find_status* status, bos::sgw_find_result* result) override {
        *status = nextStatus;
        *result = nextResult;
        return kResultOk;
    }
    ResultCode DoReplaceAll(bos::sgw_find_status* status, uint32_t* count) override {
        *status = bos::kSgwFindFinished;
        *count = replaceAllCount;
        return kResultOk;
    }
    bos::DPresFindResult* GetFindResult() override { return found; }
    VString* GetSearchString() override { return &search; }

    ActFlattener* outline;
    ActFlattener* notes;
    // Set by the test and not deleted by this class; null until then.
    bos::DPresFindResult* found = nullptr;
    VString search;
    bos::sgw_find_status nextStatus = bos::kSgwFindFound;
    bos::sgw_find_result nextResult{bos::kSgwFindInSlide, 0, 0, 0};
    uint32_t replaceAllCount = 0;
    ResultCode openResult = kResultOk;
    ResultCode saveResult = kResultOk;
    // Shared by the slide, promote, demote, undo, redo and clipboard operations, so setting it
    // makes them all fail together. Typing has its own result.
    ResultCode opResult = kResultOk;
    ResultCode setTextResult = kResultOk;
    uint32_t allowedActions = 0xFC000000u;
    uint32_t lastAsked = 0;
    bool canEdit = true;
    std::vector<std::u16string> typed;
    std::vector<uint32_t> kinds;
    std::vector<uint32_t> order;
    int suspends = 0, duplicates = 0, deletes = 0, promotes = 0, demotes = 0, undos = 0, copies = 0,
        cuts = 0;
};

/// What the fake views share with the test: how many are alive, and what each draw answers.
struct ViewLog {
    // Goes up in the view's constructor and down in its destructor, so 0 at the end means no view
    // was left behind. The log must outlive the views, which write to it while being destroyed.
    int alive = 0;
    int draws = 0;
    int unsuspends = 0;
    ResultCode drawResult = kResultOk;
    ResultCode initResult = kResultOk;
    // Filled by MakeFakeView and not by the constructor, so a view made directly counts as alive
    // but leaves no mode here.
    std::vector<uint32_t> modesMade;
};

class ActFakeView : public bos::DEngineView {
public:
    explicit ActFakeView(ViewLog* log) : m_log(log) { ++m_log->alive; }
    ~ActFakeView() override { --m_log->alive; }
    ResultCode Init(bos::sgw_view_mode, bos::IDataProvider*, const DRect&, bos::IPlatformExtender*,
                    bos::DCanvasManager*, bos::DPowerPointSlideRenderingCache*,
                    bos::FindResultListMgr*, unsigned slide) override {
        // The slide is kept even when initResult is a failure.
        m_slide = slide;
        return m_log->initResult;
    }
    ResultCode Draw(unsigned) override {
        ++m_log->draws;
        return m_log->drawResult;
    }
    unsigned GetCurrentSlideIndex() override { return m_slide; }
    // Takes the slide as given, with no check against a slide count.
    ResultCode GoToSlide(uint16_t slide) override {
        m_slide = slide;
        return kResultOk;
    }
    // Only counts the call; the current slide is not restored from the state.
    ResultCode UnsuspendView(bos::DPresViewState*) override {
        ++m_log->unsuspends;
        return kResultOk;
    }
    // Everything else is accepted and does nothing, whatever the real view would do.
    ResultCode GoToSlideWithoutDrawing(uint16_t slide) override { return GoToSlide(slide); }
    ResultCode SetOnScreenLocation(const DRect&) override { return kResultOk; }
    ResultCode Update(DRect*) override { return kResultOk; }
    ResultCode PixelScroll(uint32_t, int32_t, uint32_t, int32_t* scrolled) override {
        if (scrolled)
            *scrolled = 0;
        return kResultOk;
    }
    // The mouse calls leave their bool output untouched, so the caller must have set it
    // beforehand.
    ResultCode MouseDown(uint32_t, uint32_t, uint32_t, const DPoint&, bool*) override {
        return kResultOk;
    }
    ResultCode MouseUp(uint32_t, uint32_t, uint32_t, const DPoint&, bool*) override {
        return kResultOk;
    }
    ResultCode MouseMove(uint32_t, uint32_t, uint32_t, const DPoint&, bool*) override {
        return kResultOk;
    }
    ResultCode MoveInsertionPoint(uint32_t, uint32_t) override { return kResultOk; }
    ResultCode GetViewCharacterRange(uint32_t* first, uint32_t* last) override {
        *first = 0;
        *last = 0;
        return kResultOk;
    }
    ResultCode ScrollToSelection(DRect** rects, unsigned* count) override {
        return GetSelectionRegion(rects, count);
    }
    ResultCode ScrollToCharOffsetSelection(bos::PptCharOffsetSelection, DRect** rects,
                                           unsigned* count) override {
        return GetSelectionRegion(rects, count);
    }
    // An empty region: no array for the caller to free. The scrolling and character offset
    // variants all come here, so they give the same answer.
    ResultCode GetSelectionRegion(DRect** rects, unsigned* count) override {
        *rects = nullptr;
        *count = 0;
        return kResultOk;
    }
    ResultCode GetCharOffsetSelectionRegion(bos::PptCharOffsetSelection, DRect** rects,
                                            unsigned* count) override {
        return GetSelectionRegion(rects, count);
    }
    ResultCode UpdateAfterCursorChange(bos::PptOffset) override { return kResultOk; }
    bos::IActiveCursor* GetCursor() override { return nullptr; }
    ResultCode SuspendView(bos::DPresViewState*) override { return kResultOk; }
    ResultCode HandleMessage(unsigned, IMessage*) override { return kResultOk; }

private:
    ViewLog* m_log;
    unsigned m_slide = 0;
};

// Has the form of a view factory: context must point to the test's ViewLog. The caller owns the
// new view and has to delete it before alive drops again.
inline bos::DEngineView* MakeFakeView(bos::sgw_view_mode mode, void* context) {
    auto* log = static_cast<ViewLog*>(context);
    log->modesMade.push_back(uint32_t(mode));
    return new ActFakeView(log);
}

// Hands back the same model on each call, whatever the format. The context must have been
// converted to IDataProvider* before it became void*, because the cast here cannot adjust a
// pointer to the derived model.
inline bos::IDataProvider* GiveModel(bos::FileFormatType, void* context) {
    return static_cast<bos::IDataProvider*>(context);
}

/// The test binding with an application state the test sets.
class ActPlatform : public ppt_test_deck::TestPlatform {
public:
    explicit ActPlatform(std::string folder) : TestPlatform(std::move(folder)) {}
    // Points to the platform's own member, so changes a test makes to appState are seen at once,
    // and the pointer lasts only as long as the platform.
    bos::DAppState* GetAppState() override { return &appState; }
    bos::DAppState appState;
};

} // namespace action_manager_fakes
