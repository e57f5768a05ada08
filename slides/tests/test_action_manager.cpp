// The presentation engine's action manager over a fake model and fake views: the error policy
// and the refusals that keep a document open, saving, typing only in edit mode, the selection
// in flattened offsets, slide order, and the slide-view find results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "action_manager_fakes.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "slides/binary/view-messages.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace action_manager_test {

using namespace action_manager_fakes;

// Each test starts with a three-slide document open in edit mode, with the outline view (1) and
// the notes view (2) active. Tests steer the fakes through result codes set on model and views,
// then check what the manager returned and whether the document is still open.
class PptActionManager : public ::testing::Test {
protected:
    void SetUp() override {
        slides_fake::FakeSlideData first;
        first.blocks = {{bos::kPptTextTitle, u"Title"}, {bos::kPptTextBody, u"one\rtwo"}};
        first.hasNote = true;
        first.note = u"note0";
        slides_fake::FakeSlideData second;
        second.blocks = {{bos::kPptTextCenterTitle, u"Mid"}};
        slides_fake::FakeSlideData third;
        third.blocks = {{bos::kPptTextBody, u"x"}};
        model.slides = {first, second, third};
        // Done after the slides are assigned, so that the flattened offsets used by the selection
        // tests are those of these three slides.
        model.Reflatten();
        ASSERT_EQ(am.Init(&platform), kResultOk);
        // Both factories are in place before Reopen, which opens the document and activates views
        // through them.
        am.SetModelFactory(GiveModel, &model);
        am.SetEngineViewFactory(MakeFakeView, &views);
        Reopen();
    }
    // Also used in the middle of a test, after a failure that closed the document. The slide view
    // (0) is left inactive, so exactly two views are alive afterwards.
    void Reopen() {
        ASSERT_EQ(am.OpenFile(nullptr, nullptr, bos::kSgwViewOutline, nullptr,
                              bos::kPptFormatBinary, nullptr),
                  kResultOk);
        ASSERT_EQ(am.ActivateView(1, nullptr, {0, 0, 320, 480}), kResultOk);
        ASSERT_EQ(am.ActivateView(2, nullptr, {0, 0, 320, 200}), kResultOk);
        // Editing commands do nothing in the other modes, so a test that wants those switches away
        // itself.
        platform.appState.SetAppEditMode(bos::kAppEditModeEdit);
    }
    bool IsOpen() {
        bool open = false;
        EXPECT_EQ(am.IsFileOpen(&open), kResultOk);
        return open;
    }
    // Writes the model's selection directly and skips the checks of SetSelection, so any slide,
    // block or offset can be set up. Both ends lie in one block; tests that need a selection
    // across blocks set the ends themselves.
    void Select(uint16_t slide, uint16_t block, uint32_t start, uint32_t end) {
        model.selection.start = {slide, block, start};
        model.selection.end = {slide, block, end};
    }

    // The manager is given pointers to the three objects declared before it. Members are destroyed
    // in reverse order, so it goes first while they still exist; keep it last.
    ViewLog views;
    ActFakeModel model;
    ActPlatform platform{"/nonexistent"};
    bos::DActionManager am;
};

// Codes from 0x07372A00 to 0x07372AFF are answered by a redraw, and the redraw's own result
// decides what is returned and whether the document stays. The missing-selection code 0x07372B05
// is handed back with the document open, and the other codes in the table close it.
TEST_F(PptActionManager, ErrorPolicyRedrawsForViewFailuresAndClosesForOthers) {
    struct Case {
        ResultCode code;
        ResultCode drawResult;
        ResultCode expected;
        bool open;
    };
    const Case cases[] = {
        {0x07372A03, kResultOk, kResultOk, true},    // a view failure a redraw answers
        {0x07372A03, 0x07372A09, 0x07372A09, false}, // the redraw fails too
        {0x07372AFF, kResultOk, kResultOk, true},
        {0x07372B05, kResultOk, 0x07372B05, true}, // no selection: handed back as it is
        {0x07372C40, kResultOk, 0x07372C40, false},
        {0x07372B00, kResultOk, 0x07372B00, false}, // just below the views' group
        {0x07370001, kResultOk, 0x07370001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A row that closed the document leaves nothing for the next one to work on, so it is
        // opened again first.
        if (!IsOpen())
            Reopen();
        views.drawResult = c.drawResult;
        // The counter runs on over all rows and reopenings, so only its difference across
        // HandleError counts.
        const int drawsBefore = views.draws;
        EXPECT_EQ(am.HandleError(c.code), c.expected);
        EXPECT_EQ(IsOpen(), c.open);
        const bool redraws = c.code >= 0x07372A00 && c.code <= 0x07372AFF;
        // Two draws for the two active views, expected also in the row where drawing fails: the
        // first failure does not stop the second draw.
        EXPECT_EQ(views.draws - drawsBefore, redraws ? 2 : 0);
        if (!c.open) {
            // Closing has to drop the views as well as the model.
            EXPECT_EQ(views.alive, 0);
            EXPECT_EQ(am.GetModel(), nullptr);
            // Later commands find no document.
            EXPECT_EQ(am.SaveFile(nullptr), bos::kErrPptActionNoDocument);
            EXPECT_EQ(am.EnterBackspace(), bos::kErrPptActionNoDocument);
        }
        // Put back so that the next row's reopening starts with views that draw successfully.
        views.drawResult = kResultOk;
    }
}

// Of the four failures, the read-only one is translated to 0x07372B03 and the others come back
// unchanged. Only 0x07372C44 closes the document; after the rest the user can still save elsewhere
// or go on editing.
TEST_F(PptActionManager, SaveMapsReadOnlyAndKeepsTheDocumentForItsOwnRefusals) {
    struct Case {
        ResultCode model;
        ResultCode expected;
        bool open;
    };
    const Case cases[] = {
        {kResultOk, kResultOk, true},
        {0x07370105, 0x07372B03, true}, // the file opened only for reading
        {0x07372C16, 0x07372C16, true},
        {0x07372C30, 0x07372C30, true},
        {0x07372C44, 0x07372C44, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        if (!IsOpen())
            Reopen();
        model.saveResult = c.model;
        // Starts at zero so that the 7 and 9 below must have been written during this call, even
        // in the row where the save closes the document.
        bos::FileSignature signature{0, 0};
        EXPECT_EQ(am.SaveFile(&signature), c.expected);
        EXPECT_EQ(IsOpen(), c.open);
        EXPECT_EQ(signature.uniqueId, 7u); // filled whatever the save did
        EXPECT_EQ(signature.checksum, 9u);
    }
}

// The commands in the table reject bad arguments and leave the document open. The end of the test
// sets a failing model operation against them, which does close it, and so has to come last.
TEST_F(PptActionManager, RefusalsKeepTheDocumentAndItsEdits) {
    Select(0, 1, 0, 0);
    model.selection.end.offset = 0;
    struct Case {
        const char* what;
        // Held as a callable so that each command runs inside the loop, under its own trace, and
        // not while the table is built.
        std::function<ResultCode()> run;
        ResultCode expected;
    };
    // The model has three slides, so index 3 is the first one past the end. The lambdas use the
    // fixture's manager at the time they run.
    const std::vector<Case> cases = {
        {"go to slide = count", [&] { return am.GoToSlide(1, 3); }, bos::kErrPptActionNoDocument},
        {"go to slide far", [&] { return am.GoToSlide(2, 0xFFFF); }, bos::kErrPptActionNoDocument},
        {"go without drawing", [&] { return am.GoToSlideWithoutDrawing(1, 3); },
         bos::kErrPptActionNoDocument},
        {"zero width",
         [&] {
             return am.SetScreenLocation(1, {0, 0, 0, 100});
         },
         bos::kErrPptActionNoDocument},
        {"zero height",
         [&] {
             return am.SetScreenLocation(2, {5, 5, 100, 0});
         },
         bos::kErrPptActionNoDocument},
        {"negative width",
         [&] {
             return am.SetScreenLocation(1, {0, 0, -4, 100});
         },
         bos::kErrPptActionNoDocument},
        {"order repeats a slide",
         [&] {
             // SetSlideOrder takes no length, so the array must hold one entry per slide, here
             // three. Index 0 appears twice and 2 is missing, which is not a permutation.
             const uint32_t order[] = {0, 0, 1};
             return am.SetSlideOrder(order);
         },
         kErrBadArgument},
        {"order names no slide",
         [&] {
             // Three different indexes, but 3 is out of range for slides 0 to 2.
             const uint32_t order[] = {0, 1, 3};
             return am.SetSlideOrder(order);
         },
         kErrBadArgument},
        {"view mode 3", [&] { return am.RedrawView(3); }, bos::kErrPptViewBadMode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(), c.expected);
        EXPECT_TRUE(IsOpen());
    }
    // The order reaches the fake model only when a reordering is carried out, so an empty one
    // shows that both bad orders were stopped before it.
    EXPECT_TRUE(model.order.empty()); // nothing reordered

    // Duplicate and delete without a selection refuse and keep the document.
    bos::InvalidateSelection(&model.selection);
    EXPECT_EQ(am.DuplicateSlide(), bos::kErrPptActionNoDocument);
    EXPECT_EQ(am.DeleteSlide(), bos::kErrPptActionNoDocument);
    // Neither counter goes below zero, so a sum of 0 means that neither operation reached the
    // model.
    EXPECT_EQ(model.duplicates + model.deletes, 0);
    EXPECT_TRUE(IsOpen());

    // A failure of the model's own slide operation is not one of these: it closes.
    model.opResult = 0x07372C07;
    EXPECT_EQ(am.InsertSlideAtIndex(9), 0x07372C07u);
    EXPECT_FALSE(IsOpen());
}

// InitModel looks at the format only when there is no model yet. With one in place, even the
// encrypted and unknown formats succeed and leave the same pointer.
TEST_F(PptActionManager, AnExistingModelIsKeptWhateverTheFormat) {
    for (auto format :
         {bos::kPptFormatOpenXml, bos::kPptFormatEncryptedPackage, bos::kPptFormatUnknown}) {
        EXPECT_EQ(am.InitModel(format), kResultOk);
        EXPECT_EQ(am.GetModel(), &model);
    }
    // The model has to go before the format is examined. From here on each unsupported format
    // gives its own error and creates nothing.
    EXPECT_EQ(am.CloseFile(), kResultOk);
    EXPECT_EQ(am.InitModel(bos::kPptFormatEncryptedPackage), bos::kErrPptEncryptedPackage);
    EXPECT_EQ(am.InitModel(bos::kPptFormatUnknown), bos::kErrPptFormatNotRecognized);
    EXPECT_EQ(am.GetModel(), nullptr);
}

TEST_F(PptActionManager, SlideOrderIsHandedOnAsSlideIds) {
    const uint32_t order[] = {2, 0, 1};
    EXPECT_EQ(am.SetSlideOrder(order), kResultOk);
    // The fake's slide ids are 256 plus the index, so the order {2, 0, 1} arrives as {258, 256,
    // 257}.
    EXPECT_EQ(model.order, (std::vector<uint32_t>{258, 256, 257}));
    // A null order gets the same code as a missing document, although the document is still open
    // afterwards.
    EXPECT_EQ(am.SetSlideOrder(nullptr), bos::kErrPptActionNoDocument);
    EXPECT_TRUE(IsOpen());
}

// Outside edit mode the commands succeed without touching the model. The caller learns that text
// was dropped from the accepted flag, not from the result code.
TEST_F(PptActionManager, EditingCommandsDoNothingOutsideEditMode) {
    Select(0, 1, 1, 2);
    VString text;
    ASSERT_EQ(text.Copy("ab", VString::kEncodeUTF8), kResultOk);
    for (auto mode : {bos::kAppEditModeView, bos::kAppEditModeSelect}) {
        platform.appState.SetAppEditMode(mode);
        // Starts as true, so the false expected below has to be written by EnterText.
        bool accepted = true;
        EXPECT_EQ(am.EnterText(&text, &accepted), kResultOk);
        EXPECT_FALSE(accepted);
        EXPECT_EQ(am.EnterReturn(), kResultOk);
        EXPECT_EQ(am.EnterBackspace(), kResultOk);
        EXPECT_EQ(am.Undo(), kResultOk);
        EXPECT_EQ(am.EnterTab(false), kResultOk);
        EXPECT_EQ(model.typed.size(), 0u);
        // A plain tab ends in a promotion, so the promote counter covers EnterTab and the other
        // one Undo.
        EXPECT_EQ(model.undos + model.promotes, 0);
    }
    platform.appState.SetAppEditMode(bos::kAppEditModeEdit);
    bool accepted = false;
    EXPECT_EQ(am.EnterText(&text, &accepted), kResultOk);
    EXPECT_TRUE(accepted);
    ASSERT_EQ(model.typed.size(), 1u);
    EXPECT_EQ(model.typed[0], u"ab");
    // Kind 0 is inserted text; the deletions in the next test arrive as kinds 1 and 2.
    EXPECT_EQ(model.kinds[0], 0u);

    // The model refusing the edit: nothing typed, nothing accepted.
    model.canEdit = false;
    EXPECT_EQ(am.EnterText(&text, &accepted), kResultOk);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(model.typed.size(), 1u);

    // No selection: handed back, document open.
    bos::InvalidateSelection(&model.selection);
    EXPECT_EQ(am.EnterText(&text, &accepted), bos::kErrPptActionNoSelection);
    EXPECT_TRUE(IsOpen());
}

// Return reaches the model as a line break '\v' in either kind of title and as a paragraph mark
// '\r' in body text and notes. The block's type decides, not its index: block 0 is a title on the
// first two slides.
TEST_F(PptActionManager, ReturnBreaksTheLineInTitlesOnly) {
    struct Case {
        uint16_t slide, block;
        char16_t expected;
    };
    const Case cases[] = {
        {0, 0, u'\v'},                  // title
        {0, 1, u'\r'},                  // body
        {1, 0, u'\v'},                  // centre title
        {0, bos::kPptNoteBlock, u'\r'}, // notes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        // The fake appends every edit, so the list is emptied to make the size check below count
        // this row alone.
        model.typed.clear();
        Select(c.slide, c.block, 0, 0);
        EXPECT_EQ(am.EnterReturn(), kResultOk);
        ASSERT_EQ(model.typed.size(), 1u);
        EXPECT_EQ(model.typed[0], std::u16string(1, c.expected));
    }
    model.typed.clear();
    model.kinds.clear();
    // An empty selection, a caret at offset 2. Both deletions are sent on as empty text, and the
    // kind alone tells them apart: 2 for backspace, 1 for forward delete.
    Select(0, 1, 2, 2);
    EXPECT_EQ(am.EnterSoftReturn(), kResultOk);
    EXPECT_EQ(am.EnterBackspace(), kResultOk);
    EXPECT_EQ(am.EnterForwardDelete(), kResultOk);
    EXPECT_EQ(model.typed, (std::vector<std::u16string>{u"\v", u"", u""}));
    EXPECT_EQ(model.kinds, (std::vector<uint32_t>{0, 2, 1}));
}

TEST_F(PptActionManager, TextEditFailuresFollowThePolicy) {
    // The code that keeps the document is tried first, since the second one closes it and leaves
    // nothing to edit.
    Select(0, 1, 0, 0);
    model.setTextResult = 0x07372C1B; // the model's refusal: handed back, document kept
    EXPECT_EQ(am.EnterBackspace(), 0x07372C1Bu);
    EXPECT_TRUE(IsOpen());
    model.setTextResult = 0x07372C50;
    EXPECT_EQ(am.EnterBackspace(), 0x07372C50u);
    EXPECT_FALSE(IsOpen());
}

TEST_F(PptActionManager, EditKindsAskTheirOwnActionBit) {
    // Indexed by edit type. Types 0 and 1 share a bit; type 5, 0x10000000, is the one PromoteItem
    // depends on further down.
    const uint32_t bits[] = {0x04000000, 0x04000000, 0x80000000, 0x40000000,
                             0x20000000, 0x10000000, 0x08000000};
    for (uint32_t type = 0; type < 7; ++type) {
        SCOPED_TRACE(type);
        bool possible = false;
        // Each type is tried with its own bit alone and then with all the others. Passing both
        // shows that the answer depends on that bit and no other.
        model.allowedActions = bits[type];
        EXPECT_EQ(am.IsEditTypePossible(type, &possible), kResultOk);
        EXPECT_TRUE(possible);
        EXPECT_EQ(model.lastAsked, bits[type]);
        model.allowedActions = ~bits[type];
        EXPECT_EQ(am.IsEditTypePossible(type, &possible), kResultOk);
        EXPECT_FALSE(possible);
    }
    model.lastAsked = 0;
    // With everything allowed, the refusal of type 7 can only come from its being past the last
    // type, 6.
    model.allowedActions = 0xFFFFFFFF;
    bool possible = true;
    EXPECT_EQ(am.IsEditTypePossible(7, &possible), kResultOk);
    EXPECT_FALSE(possible);
    EXPECT_EQ(model.lastAsked, 0u); // never asked
    EXPECT_EQ(am.IsEditTypePossible(0, nullptr), bos::kErrPptActionNoDocument);

    // Promote is not run when the model says it is not possible.
    Select(0, 1, 0, 0);
    // A command that is not possible returns kResultOk and is silently skipped, so the counter is
    // what shows that it did not run.
    model.allowedActions = 0;
    EXPECT_EQ(am.PromoteItem(), kResultOk);
    EXPECT_EQ(model.promotes, 0);
    model.allowedActions = 0x10000000;
    // Goes the same way as PromoteItem and is therefore bound to the same action bit.
    EXPECT_EQ(am.EnterTab(false), kResultOk);
    EXPECT_EQ(model.promotes, 1);
}

TEST_F(PptActionManager, CopyAcrossBlocksCopiesNothingAndEmptiesTheClipboard) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "clip";
    // The file starts with 13 bytes, so the size of 0 found later proves that Copy emptied it.
    testsupport::WriteAll(path, std::string("old clipboard"));
    VFile clip;
    ASSERT_EQ(clip.Init(path.c_str()), kResultOk);
    ASSERT_EQ(clip.Open(VFile::kReadWrite), kResultOk);
    // Runs from the title into the body of the same slide, which Copy does not support. It still
    // returns kResultOk and does not ask the model to copy.
    model.selection.start = {0, 0, 1};
    model.selection.end = {0, 1, 2};
    EXPECT_EQ(am.Copy(&clip), kResultOk);
    unsigned size = 1;
    EXPECT_EQ(clip.GetFileSize(&size), kResultOk);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(model.copies, 0);
    Select(0, 1, 1, 1); // empty: nothing either
    EXPECT_EQ(am.Copy(&clip), kResultOk);
    EXPECT_EQ(model.copies, 0);
    // Two characters inside one block: the first selection here that reaches the model.
    Select(0, 1, 1, 3);
    EXPECT_EQ(am.Copy(&clip), kResultOk);
    EXPECT_EQ(model.copies, 1);
    platform.appState.SetAppEditMode(bos::kAppEditModeView);
    EXPECT_EQ(am.Cut(&clip), kResultOk); // not in edit mode: nothing cut
    EXPECT_EQ(model.cuts, 0);
    EXPECT_EQ(clip.Close(), kResultOk);
}

// Outline offsets: "Title" [0,6) "one\rtwo" [6,14) | "Mid" [14,18) | "x" [18,20).
TEST_F(PptActionManager, SelectionStaysInsideOneBlock) {
    // Offsets in start and end are flat; startOffset and endOffset count within the block. In
    // refused rows the last four values are not looked at.
    struct Case {
        uint32_t start, end;
        ResultCode expected;
        uint16_t slide, block;
        uint32_t startOffset, endOffset;
    };
    // An end on the start of the next block is pulled back to this block's last position. For 8 to
    // 14 the body starts at 6, so the offsets are 2 and 8, and 8 is cut to the text's length of 7.
    // One further, 15, lies inside another block and is refused.
    const Case cases[] = {
        {1, 3, kResultOk, 0, 0, 1, 3},
        {2, 6, kResultOk, 0, 0, 2, 5}, // the next block's start: clamped to this block
        {2, 7, kErrBadArgument, 0, 0, 0, 0},
        {8, 14, kResultOk, 0, 1, 2, 7}, // up to the next slide's start
        {8, 15, kErrBadArgument, 0, 0, 0, 0},
        {19, 20, kResultOk, 2, 0, 1, 1}, // the end of the whole text
        {14, 18, kResultOk, 1, 0, 0, 3},
        {3, 1, kResultOk, 0, 0, 1, 3}, // made backwards
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end));
        // Cleared for each row, so that a refused call can be seen to have left the selection
        // alone.
        bos::InvalidateSelection(&model.selection);
        EXPECT_EQ(am.SetSelection(1, c.start, c.end), c.expected);
        if (c.expected != kResultOk) {
            EXPECT_FALSE(bos::IsValidSelection(model.selection)); // unchanged
            continue;
        }
        EXPECT_EQ(model.selection.start.slide, c.slide);
        EXPECT_EQ(model.selection.start.block, c.block);
        EXPECT_EQ(model.selection.end.block, c.block);
        EXPECT_EQ(model.selection.start.offset, c.startOffset);
        EXPECT_EQ(model.selection.end.offset, c.endOffset);
    }
    // Mode 0, the slide view, has no flattened text for the offsets to refer to.
    EXPECT_EQ(am.SetSelection(0, 1, 2), kErrBadArgument);
    EXPECT_TRUE(IsOpen());
}

TEST_F(PptActionManager, SelectionRoundTripsThroughFlatOffsets) {
    // Flat 7 and 9 lie in the body that starts at 6, so the model holds 1 and 3, and GetSelection
    // has to add the 6 again.
    ASSERT_EQ(am.SetSelection(1, 7, 9), kResultOk);
    // Each output starts with a value the call must replace.
    bos::sgw_view_mode mode = bos::kSgwViewSlide;
    int32_t slide = -1;
    uint32_t start = 0, end = 0;
    EXPECT_EQ(am.GetSelection(&mode, &slide, &start, &end), kResultOk);
    EXPECT_EQ(mode, bos::kSgwViewOutline);
    EXPECT_EQ(slide, 0);
    EXPECT_EQ(start, 7u);
    EXPECT_EQ(end, 9u);

    // Notes: slide 0's note "note0" is [0,6), slide 1's empty note [6,7).
    ASSERT_EQ(am.SetSelection(2, 1, 3), kResultOk);
    // A note is addressed by a special block number rather than a place in the slide's list, and
    // that number makes GetSelection report the notes view.
    EXPECT_EQ(model.selection.start.block, bos::kPptNoteBlock);
    EXPECT_EQ(am.GetSelection(&mode, &slide, &start, &end), kResultOk);
    EXPECT_EQ(mode, bos::kSgwViewNotes);
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 3u);

    // A selection over two slides is none the screen can show.
    model.selection.start = {0, 1, 0};
    model.selection.end = {1, 0, 0};
    EXPECT_EQ(am.GetSelection(&mode, &slide, &start, &end), bos::kErrPptActionNoSelection);
    EXPECT_TRUE(IsOpen());
}

TEST_F(PptActionManager, PlainTextOfABlockFromAnOffset) {
    struct Case {
        uint32_t mode, offset, length;
        std::u16string expected;
    };
    // The text runs from the offset to the end of its block, without the separating mark unless
    // the offset is on it. Offset 8 is 2 into "one\rtwo", so three characters give "e\rt". An
    // empty note consists of its mark alone.
    const Case cases[] = {
        {1, 6, 20, u"one\rtwo"}, {1, 8, 3, u"e\rt"}, // cut to the buffer
        {1, 13, 20, u"\r"},                          // on the block's separating mark
        {1, 14, 20, u"Mid"},     {2, 2, 20, u"te0"}, {2, 6, 4, u"\r"}, // an empty note
        {1, 6, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        uint16_t buffer[32] = {};
        // Starts at 99, so that the row with a buffer length of 0 proves that the count is written
        // as 0.
        uint32_t copied = 99;
        EXPECT_EQ(am.GetPlainText(c.mode, c.offset, buffer, c.length, &copied), kResultOk);
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer), copied), c.expected);
    }
    uint16_t buffer[4];
    uint32_t copied = 0;
    EXPECT_EQ(am.GetPlainText(0, 0, buffer, 4, &copied), kErrBadArgument);
    EXPECT_EQ(am.GetPlainText(1, 0, nullptr, 4, &copied), kErrBadArgument);
    // Without a document these calls return kErrNotInitialised, whereas the editing commands
    // return kErrPptActionNoDocument.
    EXPECT_EQ(am.CloseFile(), kResultOk);
    EXPECT_EQ(am.GetPlainText(1, 0, buffer, 4, &copied), kErrNotInitialised);
    EXPECT_EQ(am.SetSelection(1, 0, 1), kErrNotInitialised);
    EXPECT_EQ(am.InitializeFindReplace(bos::kSgwViewOutline, 0, 0), kErrNotInitialised);
    EXPECT_EQ(am.GetSlideCharacterRange(1, 0, nullptr, nullptr), kErrNotInitialised);
}

TEST_F(PptActionManager, RectanglesGoIntoTheCallersArrayOrReportTheNeededCount) {
    // The array is made with malloc and handed over to PptCopyRectsOut; the test keeps no pointer
    // to free. Each x is its index, so the order can be checked after copying.
    auto make = [](uint32_t n) {
        // Asks for at least one element, since malloc may return null for a size of 0.
        auto* r = static_cast<DRect*>(std::malloc(sizeof(DRect) * (n ? n : 1)));
        for (uint32_t i = 0; i < n; ++i)
            r[i] = {int32_t(i), 0, 1, 1};
        return r;
    };
    DRect out[3] = {};
    // Goes in as the room in the caller's array and comes out as the number of rectangles, on the
    // refusal for lack of room too, so a caller can allocate and try again.
    uint32_t count = 3;
    EXPECT_EQ(bos::PptCopyRectsOut(make(2), 2, out, &count), kResultOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(out[1].x, 1);
    count = 1;
    out[0].x = 42;
    EXPECT_EQ(bos::PptCopyRectsOut(make(3), 3, out, &count), kErrBadArgument);
    EXPECT_EQ(count, 3u);    // the number needed
    EXPECT_EQ(out[0].x, 42); // nothing written
    // With no rectangles, null is accepted for both the source and the caller's array.
    count = 0;
    EXPECT_EQ(bos::PptCopyRectsOut(nullptr, 0, nullptr, &count), kResultOk);
    EXPECT_EQ(bos::PptCopyRectsOut(make(1), 1, out, nullptr), kErrBadArgument);
}

TEST_F(PptActionManager, ViewsComeAndGoWithTheDocument) {
    EXPECT_EQ(views.alive, 2);
    // Three different refusals: activating a mode that does not exist, deactivating one that does
    // not exist, and deactivating the slide view, which exists but is not active.
    EXPECT_EQ(am.ActivateView(5, nullptr, {0, 0, 10, 10}), kErrBadArgument);
    EXPECT_EQ(am.DeactivateView(3), bos::kErrPptViewBadMode);
    EXPECT_EQ(am.DeactivateView(0), bos::kErrPptActionNoDocument);
    // A view whose initialisation fails is not kept half made.
    views.initResult = 0x07372A01;
    EXPECT_EQ(am.ActivateView(0, nullptr, {0, 0, 0, 0}), 0x07372A01u);
    EXPECT_EQ(views.alive, 2);
    EXPECT_EQ(am.GetView(0), nullptr);
    views.initResult = kResultOk;
    // Widths 0 and beyond any screen are the view's to place; nothing divides here.
    EXPECT_EQ(am.ActivateView(0, nullptr, {0, 0, 0, 768}), kResultOk);
    EXPECT_EQ(am.SetScreenLocation(0, {0, 0, 9000, 768}), kResultOk);
    EXPECT_EQ(am.DeactivateView(1), kResultOk);
    // The slide view brought the number to three, and removing the outline view brings it back to
    // two.
    EXPECT_EQ(views.alive, 2);
    EXPECT_TRUE(IsOpen());
    // Suspending takes down the views and lets go of the model like closing, but the model is told
    // to suspend first.
    EXPECT_EQ(am.SuspendFile(), kResultOk);
    EXPECT_EQ(model.suspends, 1);
    EXPECT_EQ(views.alive, 0);
    EXPECT_EQ(am.GetModel(), nullptr);
}

TEST_F(PptActionManager, PointerPressesMoveTheActiveView) {
    bool handled = false;
    // A move without a press before it is refused with the code that keeps the document open.
    EXPECT_EQ(am.MouseMove(1, 0, 1, 4, {3, 3}, &handled), bos::kErrPptActionNoSelection);
    // The press makes its view the active one. The drag that follows is accepted only there, so
    // the move in view 2 is refused.
    EXPECT_EQ(am.MouseDown(1, 0, 1, 4, {1, 1}, &handled), kResultOk);
    EXPECT_EQ(am.GetActiveView(), 1u);
    // A drag in the notes view while the press was in the outline view.
    EXPECT_EQ(am.MouseMove(2, 0, 1, 4, {3, 3}, &handled), bos::kErrPptActionNoSelection);
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(am.MouseUp(1, 0, 1, 4, {2, 2}, &handled), kResultOk);
    // The same bad mode gives different codes: a release compares it with the active view, while a
    // press looks for the view itself.
    EXPECT_EQ(am.MouseUp(3, 0, 1, 4, {2, 2}, &handled), bos::kErrPptActionNoDocument);
    EXPECT_EQ(am.MouseDown(3, 0, 1, 4, {2, 2}, &handled), bos::kErrPptViewBadMode);
    // Removing the active view also clears the active mode, so no later move refers to a view that
    // is gone.
    EXPECT_EQ(am.DeactivateView(1), kResultOk);
    EXPECT_EQ(am.GetActiveView(), bos::kPptNoActiveView);
}

/// Counts the show-selection messages the views would get.
class ShowSelectionCounter : public IListener {
public:
    ResultCode HandleMessage(unsigned, IMessage* message) override {
        // The type is tested first because the cast is valid for that message alone. Messages with
        // a placement other than 2 are not counted.
        if (message->GetType() == bos::kPptMsgShowSelection &&
            static_cast<bos::DShowSelectionMessage*>(message)->placement == 2)
            ++count;
        return kResultOk;
    }
    int count = 0;
};

TEST_F(PptActionManager, FindsInSlideTextKeepOneResultAndOthersScrollTheView) {
    ShowSelectionCounter shown;
    // The listener lives on this test's stack, so it has to be unregistered before the test
    // returns.
    ASSERT_EQ(platform.listeners.RegisterListener(bos::kPptSelectionChannel, &shown), kResultOk);
    // Created with a reference that belongs to the test and is released at the end.
    model.found = new bos::DPresFindResult();
    model.found->SetFound(true);
    model.found->kind = bos::kSgwFindInSlide;
    ASSERT_EQ(model.search.Copy("wo", VString::kEncodeUTF8), kResultOk);
    bos::sgw_find_status status = bos::kSgwFindNotFound;
    bos::sgw_find_result result{};
    // Two matches in the same block of slide index 1, whose id is 257. A list that gathered
    // results would hold both, at 3 and 8.
    for (uint16_t offset : {3, 8}) {
        model.found->slide = 1;
        model.found->block = 0;
        model.found->offset = offset;
        EXPECT_EQ(am.FindNext(&status, &result), kResultOk);
    }
    EXPECT_EQ(status, bos::kSgwFindFound);
    ASSERT_EQ(am.GetFindResults().GetCount(), 1u); // the second find replaced the first
    bos::FindResultData kept{};
    ASSERT_EQ(am.GetFindResults().GetResult(0, &kept), kResultOk);
    EXPECT_EQ(kept.offset, 8);
    EXPECT_EQ(kept.slideId, 257u);
    // The length of the search string "wo", taken over together with the result.
    EXPECT_EQ(am.GetFindResults().GetSearchLength(), 2u);
    EXPECT_EQ(shown.count, 0); // the slide view shows its matches as it draws

    // A match in the outline asks the view to scroll to it.
    model.nextResult = {bos::kSgwFindInOutline, 3, 5, 0};
    EXPECT_EQ(am.FindNext(&status, &result), kResultOk);
    EXPECT_EQ(result.start, 3u);
    EXPECT_EQ(shown.count, 1);

    // Replacing everything with no match: a count of 0 and no message.
    uint32_t count = 99;
    EXPECT_EQ(am.ReplaceAll(&status, &count), kResultOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(shown.count, 1);
    model.replaceAllCount = 4;
    // Four replacements still send a single message, taking the counter from 1 to 2.
    EXPECT_EQ(am.ReplaceAll(&status, &count), kResultOk);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(shown.count, 2);

    ASSERT_EQ(platform.listeners.UnregisterListener(bos::kPptSelectionChannel, &shown), kResultOk);
    model.found->Release();
    model.found = nullptr;
}

TEST(PptFindResultList, KeepsResultsInOrderAndMergesTheirRectangles) {
    bos::FindResultListMgr list;
    VString search;
    ASSERT_EQ(search.Copy("abc", VString::kEncodeUTF8), kResultOk);
    ASSERT_EQ(list.SetSearchString(search), kResultOk);
    EXPECT_EQ(list.GetSearchLength(), 3u);
    struct In {
        int32_t kind;
        uint32_t slide, block;
        uint16_t offset;
    };
    // Added out of order on purpose, with two matches in one block and one of another kind on the
    // same slide.
    const In added[] = {{0, 1, 2, 5}, {2, 0, 0, 0}, {0, 0, 3, 1}, {0, 0, 1, 9}, {0, 0, 1, 2}};
    for (const In& in : added)
        ASSERT_EQ(list.AddFindResult(
                      {in.kind, in.slide, in.block, in.offset, 256 + in.slide, nullptr, 0}),
                  kResultOk);
    // Sorted by slide, then kind, then block, then offset. The kind comes before the block, as {2,
    // 0, 0, 0} stands after {0, 0, 3, 1} although its block number is lower.
    const In expected[] = {{0, 0, 1, 2}, {0, 0, 1, 9}, {0, 0, 3, 1}, {2, 0, 0, 0}, {0, 1, 2, 5}};
    ASSERT_EQ(list.GetCount(), 5u);
    for (unsigned i = 0; i < 5; ++i) {
        bos::FindResultData r{};
        ASSERT_EQ(list.GetResult(i, &r), kResultOk);
        EXPECT_EQ(r.kind, expected[i].kind) << i;
        EXPECT_EQ(r.slideIndex, expected[i].slide) << i;
        EXPECT_EQ(r.textBlock, expected[i].block) << i;
        EXPECT_EQ(r.offset, expected[i].offset) << i;
    }

    // The matches of one block, one after the other.
    bool found = false;
    uint16_t start = 0, end = 0;
    // The list remembers its place between calls: the same arguments give the match at 2, then the
    // one at 9, then none.
    ASSERT_EQ(list.GetNextFindResultInTextBlock(256, 1, &found, &start, &end), kResultOk);
    EXPECT_TRUE(found);
    EXPECT_EQ(start, 2);
    // The end is the last character of the match, not one past it: 2 + 3 - 1 = 4.
    EXPECT_EQ(end, 4);
    ASSERT_EQ(list.GetNextFindResultInTextBlock(256, 1, &found, &start, &end), kResultOk);
    EXPECT_TRUE(found);
    EXPECT_EQ(start, 9);
    ASSERT_EQ(list.GetNextFindResultInTextBlock(256, 1, &found, &start, &end), kResultOk);
    EXPECT_FALSE(found);
    ASSERT_EQ(list.GetNextFindResultInTextBlock(256, 7, &found, &start, &end), kResultOk);
    EXPECT_FALSE(found);

    // Rectangles land on the match whose range holds the offset; others are ignored.
    ASSERT_EQ(list.AddRect(256, 1, 3, {1, 1, 5, 5}), kResultOk);
    ASSERT_EQ(list.AddRect(256, 1, 4, {6, 1, 5, 5}), kResultOk);
    ASSERT_EQ(list.AddRect(256, 1, 5, {99, 99, 1, 1}), kResultOk); // between the matches
    ASSERT_EQ(list.AddRect(257, 2, 7, {2, 2, 2, 2}), kResultOk);
    bos::FindRegion* regions = nullptr;
    int32_t count = 0;
    ASSERT_EQ(list.GetFindResultRegions(&regions, &count), kResultOk);
    // Matches without a rectangle are left out, so five results give two regions.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(regions[0].count, 2u);
    EXPECT_EQ(regions[0].rects[1].x, 6);
    EXPECT_EQ(regions[1].count, 1u);
    EXPECT_EQ(regions[1].rects[0].x, 2);
    EXPECT_EQ(regions[1].rects, regions[0].rects + 2); // one block, rectangles contiguous
    bos::FindRegion* again = nullptr;
    ASSERT_EQ(list.GetFindResultRegions(&again, &count), kResultOk);
    // A second call with nothing added returns the same array. It belongs to the list, and the
    // test does not free it.
    EXPECT_EQ(again, regions);

    // Pointers from the earlier calls must not be used after this, so the regions are fetched
    // again.
    list.FreeRectangleArray();
    ASSERT_EQ(list.GetFindResultRegions(&regions, &count), kResultOk);
    EXPECT_EQ(count, 0);
    list.Reset();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_FALSE(list.HasResults());
    EXPECT_EQ(list.GetSearchLength(), 0u);
}

TEST(PptAppState, DrawBlockersAreAskedInOrder) {
    bos::DAppState state;
    EXPECT_TRUE(state.IsBackgroundDrawingEnabled());
    EXPECT_EQ(state.GetAppEditMode(), bos::kAppEditModeView);
    // Static so that the lambda below can count without a capture. It outlives a run of the test,
    // hence the separate reset for repeated runs in one process.
    static int asked = 0;
    asked = 0;
    // An entry without a callback is passed over and does not block drawing.
    ASSERT_EQ(state.GetDrawBlockers().AddItem({nullptr, nullptr}), kResultOk);
    ASSERT_EQ(state.GetDrawBlockers().AddItem({[] {
                                                   ++asked;
                                                   return true;
                                               },
                                               nullptr}),
              kResultOk);
    EXPECT_TRUE(state.IsBackgroundDrawingEnabled());
    // Drawing is allowed while every callback returns true; a single false is enough to stop it.
    ASSERT_EQ(state.GetDrawBlockers().AddItem({[] { return false; }, nullptr}), kResultOk);
    EXPECT_FALSE(state.IsBackgroundDrawingEnabled());
    // The counting callback was asked once in each of the two queries made since it was added. It
    // stands before the refusing one, so that one does not cut it off.
    EXPECT_EQ(asked, 2);
}

TEST(PptViewSizes, SlidesFitFourByThreeAndAnyViewWidthIsSafe) {
    struct Case {
        int32_t width, height, slideWidth, slideHeight;
    };
    // The largest 4:3 slide that fits. A width of 1000 gives 750 rows, which fit in 768; a width
    // of 1024 would need 768 rows, so the height of 700 decides and 700 * 4 / 3 is cut to 933.
    const Case cases[] = {
        {1024, 768, 1024, 768},
        {1000, 768, 1000, 750},
        {1024, 700, 933, 700},
        {0, 768, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t w = -1, h = -1;
        bos::DCanvasManagerCocoaTouch::CalcSlideSize({0, 0, c.width, c.height}, &w, &h);
        EXPECT_EQ(w, c.slideWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.slideHeight) << c.width << "x" << c.height;
    }

    // A view of no width, and one wider than the reference width in twips, lay out without
    // dividing by zero.
    auto* fonts = new DFontManagerQuartz; // one reference, released below
    ASSERT_EQ(fonts->Init(), kResultOk);
    auto* canvas = new DCanvasQuartz;
    ASSERT_EQ(canvas->InitAsOnscreenCanvas(DRect{0, 0, 16, 16}, fonts), kResultOk);
    bos::DResourceManagerCocoaTouch resources;
    {
        // Lives in an inner block so that it is destroyed before the canvas and fonts it was given
        // are released.
        bos::DCanvasManagerCocoaTouch manager;
        ASSERT_EQ(manager.Init(&resources, canvas, fonts, {0, 0, 16, 16}, {0, 0, 16, 16}),
                  kResultOk);
        // A width of 0 is refused and leaves the metrics marked as not loaded.
        EXPECT_NE(manager.LoadDisplayOptions(0, 768), kResultOk);
        EXPECT_FALSE(manager.AreMetricsLoaded());
        EXPECT_EQ(manager.LoadDisplayOptions(9000, 768), kResultOk);
        // A view this wide still gets one twip per pixel, the smallest whole number that can be
        // divided by.
        EXPECT_EQ(manager.GetMetrics().twipsPerPixel, 1);
        EXPECT_EQ(manager.GetMetrics().viewWidth, 9000);
    }
    (void)canvas->ReleaseCanvas();
    (void)fonts->ReleaseFontManager();
}

} // namespace action_manager_test
