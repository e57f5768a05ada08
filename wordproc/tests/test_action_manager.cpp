// The action manager over a fake model and the first cut of the view: which requests the
// edit mode and a held press allow, which failures keep the document and which drop it, the
// broadcasting bracket around Undo, Redo and ReplaceAll, and which model each format gets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/vfile.h"
#include "fake-model.h"
#include "recognition-fixture.h"
#include "testsupport/compound.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/action-manager.h"
#include "wordproc/layout/app-state.h"
#include "wordproc/layout/pgw-view.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/pgw-locale.h"
#include "wordproc/store/platform-extender.h"

// Raises the press flag by hand. A real MouseDown cannot do it in these tests, because the view
// refuses a press that comes without a pagination.
struct DActionManagerProbe {
    static void HoldPress(DActionManager& am) { am.m_pointerDown = true; }
};

namespace {

// Platform services with no platform behind them: no working files, but a real listener manager
// and application state held by value. The action manager keeps using both, so the fixture
// declares the extender before it and thereby destroys it after.
class FakeExtender : public IPlatformExtender {
public:
    DAppState appState;
    DListenerManager listeners;
    // Codes the platform will accept as a full disk. The list starts empty, so no code counts as
    // one unless a test adds it.
    std::vector<ResultCode> diskOverflowCodes;

    ResultCode InitWorkingFile(VFile*, const char*) override { return kErrPlatformNotProvided; }
    bool DoReuseWorkingFiles() override { return false; }
    DListenerManager* GetListenerManager() override { return &listeners; }
    DAppState* GetAppState() override { return &appState; }
    bool IsDiskOverflowError(ResultCode code) override {
        for (ResultCode c : diskOverflowCodes)
            if (c == code)
                return true;
        return false;
    }
};

/// The list commands only check that a manager is given; nothing calls it.
class NullListManager : public IListManager {
public:
    // Success is reported without touching the output arguments, here and in the other methods.
    ResultCode GetUniqueListCount(uint32_t, uint32_t*) override { return 0; }
    ResultCode GetUniqueListFormat(uint32_t, uint32_t, IListFormat**) override { return 0; }
    ResultCode GetDefaultListFormat(uint32_t, IListFormat**) override { return 0; }
    ResultCode CreateListFormat(IListFormat**) override { return 0; }
    ResultCode CreateNumberedList(IListFormat*, uint32_t) override { return 0; }
    ResultCode CreateBulletedList(IListFormat*, uint32_t) override { return 0; }
    ResultCode CreateOutlineNumberedList(IListFormat*, uint32_t) override { return 0; }
    ResultCode LoadExistingListFormat(IListFormat*, uint32_t) override { return 0; }
};

/// A selection changer that remembers the last selection it was given.
class RecordingChanger : public ISelectionChanger {
public:
    // Borrowed, and may stay null: selections are then accepted and forgotten.
    FakeModel* model = nullptr;
    ResultCode SetSelection(DomainType domain, unsigned count, DSelection* selections,
                            SelectionSourceType, uint32_t, uint32_t) override {
        // Copies the selection into the fake model, which does not move its own caret, so that a
        // test can read there what the action manager selected. Anything but a single selection is
        // ignored and still reported as success.
        if (count == 1 && model) {
            model->selectionDomain = domain;
            model->selection = selections[0];
        }
        return 0;
    }
};

/// An action manager with a fake model and the view open, in edit mode 3.
class ActionManagerTest : public ::testing::Test {
protected:
    // The order matters: Init supplies the extender and locale, and InitView refuses to run until
    // a model is in place.
    void SetUp() override {
        ext.appState.SetAppEditMode(DAppState::kEditing);
        ASSERT_EQ(am.Init(&ext, &locale), 0u);
        // The action manager takes ownership with AdoptModel, so nothing in the fixture deletes
        // this object.
        model = new FakeModel;
        model->deleted = &modelDeleted;
        ASSERT_EQ(am.AdoptModel(model, DActionManager::kBinaryModel), 0u);
        ASSERT_EQ(am.InitView(), 0u);
        ASSERT_NE(am.GetView(), nullptr);
    }

    /// Model and view still there, the model not deleted.
    bool DocumentKept() {
        bool open = false;
        EXPECT_EQ(am.IsFileOpen(&open), 0u);
        // All three must agree: the manager reports an open file, the fake was not destroyed and
        // the kind is still the one given in SetUp. A drop carried out only in part fails at least
        // one of them.
        return open && !modelDeleted && am.GetModelKind() == DActionManager::kBinaryModel;
    }

    /// A closed clipboard file object in the test's folder.
    void InitClipboardFile(VFile* file) {
        // The file exists on disk, but the object is only given its path and not opened, since
        // Copy, Cut and Paste refuse a clipboard file that is open.
        testsupport::WriteAll<std::string>(dir / "clip.txt", "x");
        ASSERT_EQ(file->Init((dir / "clip.txt").c_str()), 0u);
    }

    // Declared first and so destroyed last, after clipFile, whose file lies in this folder.
    testsupport::ScopedDir dir;
    FakeExtender ext;
    PGWLocale locale;
    bool modelDeleted = false; // outlives the action manager, which deletes the model
    DActionManager am;
    // Borrowed from the action manager. It dangles as soon as a failure drops the document, so
    // check modelDeleted or DocumentKept before using it after a call that may fail.
    FakeModel* model = nullptr;
    VFile clipFile;
    DCharFormat charFormat;
    DParaFormat paraFormat;
    NullListManager listManager;
    VString text;
};

/// A command of the action manager and the model operation it reaches.
struct Command {
    const char* name;
    // The lambdas capture locals of the test by reference, so a table of commands must not outlive
    // the test body.
    std::function<ResultCode(DActionManager&)> run;
    // The name under which the fake model records the call, as looked up by Called. Several
    // commands may share one.
    const char* modelOp;
};

// Outside kEditing an edit is refused silently: the command returns 0 and the model is simply not
// called. Undo in kReading, for example, gives 0 with no "Undo" recorded, so the result code alone
// would not show the refusal.
TEST_F(ActionManagerTest, EditsRunOnlyInEditModeThree) {
    // Every command gets usable arguments, so that the mode is the only thing that can keep a call
    // from the model.
    ASSERT_EQ(text.SetString("a", 1, VString::kEncodeWindows1252), 0u);
    InitClipboardFile(&clipFile);
    CoreClipboard clip{0, &clipFile};
    DVector<CoreClipboard> clips;
    ASSERT_EQ(clips.AddItem(clip), 0u);
    // The six typing and deleting commands all reach the model as SetText; the others each have an
    // operation of their own name.
    const std::vector<Command> edits = {
        {"EnterText", [&](DActionManager& a) { return a.EnterText(&text); }, "SetText"},
        {"EnterBackspace", [](DActionManager& a) { return a.EnterBackspace(); }, "SetText"},
        {"EnterForwardDelete", [](DActionManager& a) { return a.EnterForwardDelete(); }, "SetText"},
        {"EnterReturn", [](DActionManager& a) { return a.EnterReturn(); }, "SetText"},
        {"EnterSoftReturn", [](DActionManager& a) { return a.EnterSoftReturn(); }, "SetText"},
        {"EnterPageBreak", [](DActionManager& a) { return a.EnterPageBreak(); }, "SetText"},
        {"SetCharacterFormat", [&](DActionManager& a) { return a.SetCharacterFormat(&charFormat); },
         "SetCharacterFormat"},
        {"SetParagraphFormat", [&](DActionManager& a) { return a.SetParagraphFormat(&paraFormat); },
         "SetParagraphFormat"},
        {"SetAutoNumberFormat",
         [&](DActionManager& a) { return a.SetAutoNumberFormat(nullptr, &listManager, false); },
         "SetAutoNumberFormat"},
        {"IncreaseIndent", [](DActionManager& a) { return a.IncreaseIndent(); }, "IncreaseIndent"},
        {"DecreaseIndent", [](DActionManager& a) { return a.DecreaseIndent(); }, "DecreaseIndent"},
        {"Undo", [](DActionManager& a) { return a.Undo(); }, "Undo"},
        {"Redo", [](DActionManager& a) { return a.Redo(); }, "Redo"},
        {"Cut", [&](DActionManager& a) { return a.Cut(&clips); }, "Cut"},
        {"Paste", [&](DActionManager& a) { return a.Paste(&clip); }, "Paste"},
    };
    // kEditing belongs in the list as the counter-check: there the same commands must reach the
    // model, which shows that the missing calls in the other modes are due to the mode.
    const DAppState::AppEditMode modes[] = {DAppState::kSelectByCharacter, DAppState::kReading,
                                            DAppState::kReviewing, DAppState::kLocked,
                                            DAppState::kEditing};
    for (DAppState::AppEditMode mode : modes) {
        ext.appState.SetAppEditMode(mode);
        for (const Command& c : edits) {
            // Needed before each command, because a SetText left over from the previous one would
            // count for the next.
            model->calls.clear();
            EXPECT_EQ(c.run(am), 0u) << c.name << " in mode " << mode;
            EXPECT_EQ(model->Called(c.modelOp), mode == DAppState::kEditing)
                << c.name << " in mode " << mode;
        }
    }
    EXPECT_TRUE(DocumentKept());
    clips.Reset();
}

// Checks what the typing commands turn into. The fake keeps the last text and flags it was given,
// and these are compared with the expected pair for each key.
TEST_F(ActionManagerTest, TypedCharactersAndFlagsReachTheModel) {
    struct Case {
        const char* name;
        std::function<ResultCode(DActionManager&)> run;
        std::u16string text;
        uint32_t flags;
    };
    // Both deletions send an empty text, so only the flag tells them apart: 0 for backspace, 1 for
    // forward delete. The two smart tabs likewise send the same tab character and differ in 0x20
    // against 0x40.
    const Case cases[] = {
        {"backspace", [](DActionManager& a) { return a.EnterBackspace(); }, u"", 0},
        {"forward delete", [](DActionManager& a) { return a.EnterForwardDelete(); }, u"", 1},
        {"return", [](DActionManager& a) { return a.EnterReturn(); }, u"\r", 0},
        {"soft return", [](DActionManager& a) { return a.EnterSoftReturn(); }, u"\v", 0},
        {"page break", [](DActionManager& a) { return a.EnterPageBreak(); }, u"\f", 0},
        {"smart tab", [](DActionManager& a) { return a.EnterSmartTab(false); }, u"\t", 0x20},
        {"smart shift-tab", [](DActionManager& a) { return a.EnterSmartTab(true); }, u"\t", 0x40},
    };
    for (const Case& c : cases) {
        // A value that no command sends. Without it, a deletion that never reached the model could
        // pass on an empty text left from before.
        model->lastText = u"unset";
        ASSERT_EQ(c.run(am), 0u) << c.name;
        EXPECT_EQ(model->lastText, c.text) << c.name;
        EXPECT_EQ(model->lastTextFlags, c.flags) << c.name;
    }
    // The smart tab is no edit-mode command: it runs in any mode.
    ext.appState.SetAppEditMode(DAppState::kReading);
    // The loop above has already recorded SetText, so the list must be emptied for the check below
    // to mean anything.
    model->calls.clear();
    ASSERT_EQ(am.EnterSmartTab(false), 0u);
    EXPECT_TRUE(model->Called("SetText"));
}

// A held press refuses with an error, unlike a wrong edit mode, which refuses with 0. It also
// covers requests that are no edits, such as Copy, the saves and the find steps. The error must
// not cost the user the document.
TEST_F(ActionManagerTest, HeldPressRefusesEditsSavesAndFindsKeepingTheDocument) {
    ASSERT_EQ(text.SetString("a", 1, VString::kEncodeWindows1252), 0u);
    InitClipboardFile(&clipFile);
    CoreClipboard clip{0, &clipFile};
    DVector<CoreClipboard> clips;
    ASSERT_EQ(clips.AddItem(clip), 0u);
    // Only names the file. SaveFileAs is refused before it could write there.
    VFile target;
    ASSERT_EQ(target.Init((dir / "copy.doc").c_str()), 0u);
    pgw_find_status status{};
    uint32_t count = 0;
    const std::vector<Command> refused = {
        {"EnterText", [&](DActionManager& a) { return a.EnterText(&text); }, "SetText"},
        {"EnterBackspace", [](DActionManager& a) { return a.EnterBackspace(); }, "SetText"},
        {"EnterSmartTab", [](DActionManager& a) { return a.EnterSmartTab(false); }, "SetText"},
        {"SetCharacterFormat", [&](DActionManager& a) { return a.SetCharacterFormat(&charFormat); },
         "SetCharacterFormat"},
        {"IncreaseIndent", [](DActionManager& a) { return a.IncreaseIndent(); }, "IncreaseIndent"},
        {"Undo", [](DActionManager& a) { return a.Undo(); }, "Undo"},
        {"Redo", [](DActionManager& a) { return a.Redo(); }, "Redo"},
        {"Cut", [&](DActionManager& a) { return a.Cut(&clips); }, "Cut"},
        {"Copy", [&](DActionManager& a) { return a.Copy(&clips); }, "Copy"},
        {"Paste", [&](DActionManager& a) { return a.Paste(&clip); }, "Paste"},
        {"SaveFile", [](DActionManager& a) { return a.SaveFile(nullptr); }, "SaveFile"},
        {"SaveFileAs",
         [&](DActionManager& a) { return a.SaveFileAs(&target, nullptr, false, kPgwFormatWord97); },
         "SaveFileAs"},
        {"InitializeFindReplace", [](DActionManager& a) { return a.InitializeFindReplace(3, 0); },
         "InitializeFindReplace"},
        {"SetFindReplaceParameters",
         [&](DActionManager& a) { return a.SetFindReplaceParameters(&text, nullptr, 0); },
         "SetFindReplaceParameters"},
        {"FindNext", [&](DActionManager& a) { return a.FindNext(&status); }, "FindNext"},
        {"Replace", [&](DActionManager& a) { return a.Replace(&status); }, "Replace"},
        {"ReplaceAll", [&](DActionManager& a) { return a.ReplaceAll(&status, &count); },
         "ReplaceAll"},
        {"EndFindReplace", [](DActionManager& a) { return a.EndFindReplace(); }, "EndFindReplace"},
    };
    // Raised once for the whole loop: a refused command must leave the press held, or the next one
    // would go through.
    DActionManagerProbe::HoldPress(am);
    for (const Command& c : refused) {
        model->calls.clear();
        EXPECT_EQ(c.run(am), kErrRefusedInState) << c.name;
        EXPECT_FALSE(model->Called(c.modelOp)) << c.name;
        // An assertion that stops the test, because the next round writes to model, which would
        // dangle if the document had been dropped.
        ASSERT_TRUE(DocumentKept()) << c.name;
    }
    // Undo, Redo and ReplaceAll switch the view's broadcasting off around the model call. The
    // press check has to come before that, or a refused request would leave the view silent.
    EXPECT_TRUE(am.GetView()->GetBroadcastChanges()) << "a refused Undo never switches it off";
    clips.Reset();
}

// Walks through the checks of pointer input one at a time. Since MouseDown gets the same arguments
// each time, the code it returns shows which check answered first.
TEST_F(ActionManagerTest, PointerInputChecks) {
    bool changed = false;
    // Move and release without a press are refused; the view refuses a press without a
    // pagination with a view code; none of these drops the document.
    EXPECT_EQ(am.MouseMove(nullptr, {1, 2}, &changed), kErrRefusedInState);
    EXPECT_EQ(am.MouseUp(nullptr, {1, 2}, &changed), kErrRefusedInState);
    // The edit mode allows pointer input and no press is held, so the request gets as far as the
    // view.
    EXPECT_EQ(am.MouseDown(nullptr, kPgwViewMain, 0, 1, 0, {1, 2}, &changed),
              kErrPgwBadLayoutArgument);
    // A press the view refused must not count as held; otherwise every later edit would be refused
    // while waiting for a release.
    EXPECT_FALSE(am.IsPointerDown());
    // Mode 4 refuses pointer input before the view is asked.
    ext.appState.SetAppEditMode(DAppState::kLocked);
    // The missing pagination would still be an error here, so kErrNotInViewMode shows that the
    // mode is checked first.
    EXPECT_EQ(am.MouseDown(nullptr, kPgwViewMain, 0, 1, 0, {1, 2}, &changed), kErrNotInViewMode);
    EXPECT_FALSE(am.IsPointerDown());
    // A second press while one is held.
    ext.appState.SetAppEditMode(DAppState::kEditing);
    DActionManagerProbe::HoldPress(am);
    // kErrRefusedInState instead of the layout code shows that the held press, too, is checked
    // before the view is asked.
    EXPECT_EQ(am.MouseDown(nullptr, kPgwViewMain, 0, 1, 0, {1, 2}, &changed), kErrRefusedInState);
    EXPECT_TRUE(DocumentKept());
}

// The find steps need InitializeFindReplace to have run. Without it they fail with a code of their
// own, the model's step is not called and the document stays.
TEST_F(ActionManagerTest, FindStepsBeforeInitialisationAreRefused) {
    // The fake starts out with a find set up, which is what lets ReplaceAll run in the bracket
    // test; here it is taken away.
    model->findInitialized = false;
    pgw_find_status status{};
    uint32_t count = 0;
    const std::vector<Command> steps = {
        {"FindNext", [&](DActionManager& a) { return a.FindNext(&status); }, "FindNext"},
        {"Replace", [&](DActionManager& a) { return a.Replace(&status); }, "Replace"},
        {"ReplaceAll", [&](DActionManager& a) { return a.ReplaceAll(&status, &count); },
         "ReplaceAll"},
    };
    for (const Command& c : steps) {
        model->calls.clear();
        EXPECT_EQ(c.run(am), kErrNotInitialised) << c.name;
        EXPECT_FALSE(model->Called(c.modelOp)) << c.name;
        EXPECT_TRUE(DocumentKept()) << c.name;
    }
    // The check comes before the press check.
    DActionManagerProbe::HoldPress(am);
    // Both reasons to refuse now hold, so the code returned tells which one is checked first.
    EXPECT_EQ(am.FindNext(&status), kErrNotInitialised);
}

// Plants each code as the result of the model's SetText and sends it through EnterBackspace. The
// code must come back unchanged, and it alone decides whether the model survives. Each case builds
// its own manager, because a drop ends the document for good.
TEST(ActionManagerErrors, KeepOrDropTheDocument) {
    struct Case {
        ResultCode code;
        bool kept;
    };
    // The last three codes have group bytes 0x1F, 0x19 and 0x0B. Each of them ANDed with the
    // view's 0x09 gives 0x09 again, so the group has to be compared as a whole; a bit test would
    // keep the document by mistake.
    const Case cases[] = {
        {kErrRefusedInState, true}, // a press in progress
        {0x07370902, true},         // view: bad argument or range
        {0x07370906, true},         // view: index out of range
        {0x0737090C, true},         // view: pagination complete
        {kErrViewNotBuilt, true},   // view: the request cannot be served
        {kErrViewNoMemory, false},  // the one view code that drops
        {0x07370301, false},        // model: not a supported document
        {kErrNotImplemented, true}, // an edit the model does not provide changed nothing
        {0x073703FD, false},        // model: out of memory
        {0x07370001, false},        // out of memory
        {kErrActionClipboardOpen, false},
        {0x07370104, false}, // file: end of file
        // Codes of other layers whose bits happen to include the view group's: not the view's.
        {0x07371F01, false}, // stream: size unknown
        {0x07371901, false}, // locale table
        {0x07370B02, false},
    };
    for (const Case& c : cases) {
        FakeExtender ext;
        ext.appState.SetAppEditMode(DAppState::kEditing);
        PGWLocale locale;
        // Declared before the action manager, which deletes a kept model only when it goes out of
        // scope itself and so still sets this flag then.
        bool deleted = false;
        DActionManager am;
        ASSERT_EQ(am.Init(&ext, &locale), 0u);
        auto* model = new FakeModel;
        model->deleted = &deleted;
        model->results["SetText"] = c.code;
        ASSERT_EQ(am.AdoptModel(model, DActionManager::kBinaryModel), 0u);
        ASSERT_EQ(am.InitView(), 0u);

        EXPECT_EQ(am.EnterBackspace(), c.code) << std::hex << c.code;
        // The static rule and what the manager really did are checked separately, so that the two
        // cannot drift apart.
        EXPECT_EQ(DActionManager::IsRecoverable(c.code), c.kept) << std::hex << c.code;
        bool open = false;
        ASSERT_EQ(am.IsFileOpen(&open), 0u);
        EXPECT_EQ(open, c.kept) << std::hex << c.code;
        // Closing is not enough: a dropped model must be destroyed at once, not when the manager
        // goes.
        EXPECT_EQ(deleted, !c.kept) << std::hex << c.code;
        if (!c.kept) {
            // Requests that need a document now find none.
            EXPECT_EQ(am.GetModelKind(), DActionManager::kNoModel);
            EXPECT_EQ(am.EnterBackspace(), kErrActionNoDocument);
            EXPECT_EQ(am.Undo(), kErrActionNoDocument);
            EXPECT_EQ(am.SetRenderSelections(true), kErrActionNoDocument);
            uint32_t start = 0, end = 0;
            // The one request in this group that answers kErrBadArgument rather than
            // kErrActionNoDocument; its buffer and length are null here.
            EXPECT_EQ(am.GetPredictiveText(kPgwViewMain, 0, 1, nullptr, nullptr), kErrBadArgument);
            EXPECT_EQ(am.GetShownSelection(nullptr, &start, &end), kErrActionNoDocument);
        }
    }
}

// Here the codes come from the real view and are not planted in the fake. None of the three
// requests has a pagination, and each failure must pass through without dropping the document.
TEST_F(ActionManagerTest, ViewCodesFromTheViewKeepTheDocument) {
    ost_rect rect{};
    uint32_t count = 0;
    pgw_click_info info{};
    // A range past the story's end (the fake story is empty) is a view code too.
    EXPECT_EQ(am.LocateCharacterRange(nullptr, kPgwViewMain, 0, 1, &rect, &count), kErrViewIndex);
    EXPECT_EQ(am.GetClickInfo(nullptr, kPgwViewMain, 0, 0, &info), kErrPgwBadLayoutArgument);
    pgw_click_region region{};
    EXPECT_EQ(am.GetCurrentClickRegion(nullptr, kPgwViewMain, 0, 0, &region),
              kErrPgwBadLayoutArgument);
    // Checked once at the end: a drop by any of the three requests would still show.
    EXPECT_TRUE(DocumentKept());
}

// kErrActionClipboardOpen is a fatal code when the model returns it, as KeepOrDropTheDocument
// shows. Here the action manager finds the open file itself, before any model call, so it returns
// the code and keeps the document.
TEST_F(ActionManagerTest, RefusalsThatChangeNothingKeepTheDocument) {
    // A clipboard file still open.
    InitClipboardFile(&clipFile);
    // This open file is what makes the three clipboard requests fail.
    ASSERT_EQ(clipFile.Open(VFile::kRead), 0u);
    VFile closedFile;
    testsupport::WriteAll<std::string>(dir / "other.txt", "y");
    ASSERT_EQ(closedFile.Init((dir / "other.txt").c_str()), 0u);
    CoreClipboard open{0, &clipFile};
    DVector<CoreClipboard> clips;
    ASSERT_EQ(clips.AddItem({1, &closedFile}), 0u); // a closed one first: every entry counts
    ASSERT_EQ(clips.AddItem(open), 0u);

    EXPECT_EQ(am.Copy(&clips), kErrActionClipboardOpen);
    ASSERT_TRUE(DocumentKept());
    EXPECT_EQ(am.Cut(&clips), kErrActionClipboardOpen);
    ASSERT_TRUE(DocumentKept());
    EXPECT_EQ(am.Paste(&open), kErrActionClipboardOpen);
    ASSERT_TRUE(DocumentKept());
    // The refusal has to come before the model is asked: a Cut that got through would already have
    // changed the text.
    EXPECT_FALSE(model->Called("Copy") || model->Called("Cut") || model->Called("Paste"));

    // The list-format query without its format pointer.
    bool mixed = false, local = false;
    // A document is open here, so in this place kErrActionNoDocument reports the null argument and
    // not a missing document.
    EXPECT_EQ(am.GetAutoNumberFormat(nullptr, &mixed, &local), kErrActionNoDocument);
    ASSERT_TRUE(DocumentKept());
    EXPECT_FALSE(model->Called("GetAutoNumberFormat"));

    // Disk full while copying is returned without dropping the document too.
    ASSERT_EQ(clipFile.Close(), 0u);
    // With the clipboard file closed again, Copy passes the check and reaches the model, whose
    // planted code comes back unchanged.
    model->results["Copy"] = kErrModelDiskFullCopying;
    EXPECT_EQ(am.Copy(&clips), kErrModelDiskFullCopying);
    EXPECT_TRUE(DocumentKept());
    clips.Reset();
}

// While Undo, Redo or ReplaceAll runs in the model, the view must not broadcast changes. Three
// commands with three outcomes each show the state during the call and after it.
TEST(ActionManagerBracket, BroadcastingIsOffAroundTheModelCall) {
    struct Case {
        const char* name;
        ResultCode modelResult;
        // Whether the view still exists afterwards and can be asked for its state.
        bool keptAfter;
    };
    const Case results[] = {
        {"success", 0, true},
        {"recoverable failure", 0x07370902, true},
        {"fatal failure", 0x07370301, false},
    };
    // The names serve twice: as the key under which the fake looks up its planted result and to
    // choose the command to run.
    const char* ops[] = {"Undo", "Redo", "ReplaceAll"};
    for (const char* op : ops) {
        for (const Case& r : results) {
            FakeExtender ext;
            ext.appState.SetAppEditMode(DAppState::kEditing);
            PGWLocale locale;
            DActionManager am;
            ASSERT_EQ(am.Init(&ext, &locale), 0u);
            auto* model = new FakeModel;
            ASSERT_EQ(am.AdoptModel(model, DActionManager::kBinaryModel), 0u);
            ASSERT_EQ(am.InitView(), 0u);
            model->results[op] = r.modelResult;
            // -1 means the model was never called, so expecting 0 below proves both that the call
            // took place and that broadcasting was off during it.
            int broadcastingDuringCall = -1;
            // The fake runs this hook from within the operation, the only moment at which the
            // switched-off state can be seen.
            model->duringBracketedCall = [&] {
                broadcastingDuringCall = am.GetView()->GetBroadcastChanges() ? 1 : 0;
            };
            pgw_find_status status{};
            uint32_t count = 0;
            const std::string name = op;
            const ResultCode rc = name == "Undo"   ? am.Undo()
                                  : name == "Redo" ? am.Redo()
                                                   : am.ReplaceAll(&status, &count);
            const std::string where = name + ", " + r.name;
            EXPECT_EQ(rc, r.modelResult) << where;
            EXPECT_EQ(broadcastingDuringCall, 0) << where;
            if (!r.keptAfter) {
                // A fatal failure takes the view along with the model, so there is no broadcasting
                // state left to check.
                EXPECT_EQ(am.GetView(), nullptr) << where;
                continue;
            }
            ASSERT_NE(am.GetView(), nullptr) << where;
            // On again after success; after a failure it stays off.
            EXPECT_EQ(am.GetView()->GetBroadcastChanges(), r.modelResult == 0) << where;
        }
    }
}

// Tries every format number from -1 to 13 and checks the code, the presence of a model, its kind
// and its class. A refused format must leave no model behind. The second half shows that an
// existing model is never replaced.
TEST(ActionManagerModels, InitModelServesOrRefusesEachFormat) {
    struct Case {
        int format;
        ResultCode code;
    };
    // Open XML (1, and 12 encrypted) gets the package model; RTF has its own refusal; the rest
    // are no word-processing documents. Binary (2) and text (7 to 10, edited through a
    // temporary binary document) get the binary model.
    const Case cases[] = {
        {0, kErrWordNotRecognized},
        {1, kResultOk},
        {2, kResultOk},
        {3, kErrWordNotRecognized},
        {4, kErrWordNotRecognized},
        {5, kErrModelRtfNotSupported},
        {6, kErrWordNotRecognized},
        {7, kResultOk},
        {8, kResultOk},
        {9, kResultOk},
        {10, kResultOk},
        {11, kErrWordNotRecognized},
        {12, kResultOk},
        {13, kErrWordNotRecognized},
        {-1, kErrWordNotRecognized},
    };
    for (const Case& c : cases) {
        // A new manager for each format, since InitModel does nothing once a model is there. It is
        // not given Init, which making a model does not need.
        DActionManager am;
        EXPECT_EQ(am.InitModel(static_cast<pgw_file_format_type>(c.format)), c.code) << c.format;
        // Worked out from the format number alone, so a wrong entry in the table above shows up as
        // a contradiction with the code it expects.
        const bool binary = c.format == 2 || (c.format >= 7 && c.format <= 10);
        const bool package = c.format == 1 || c.format == 12;
        EXPECT_EQ(am.GetModel() != nullptr, binary || package) << c.format;
        EXPECT_EQ(am.GetModelKind(), binary    ? DActionManager::kBinaryModel
                                     : package ? DActionManager::kXmlModel
                                               : DActionManager::kNoModel)
            << c.format;
        // The kind is only a label kept by the manager; the cast checks the class of the object
        // itself.
        EXPECT_EQ(dynamic_cast<DXmlWordModel*>(am.GetModel()) != nullptr, package) << c.format;
    }
    // With a model in place nothing changes, whatever the format.
    DActionManager am;
    auto* model = new FakeModel;
    // The kind is taken from the caller: the fake is no DXmlWordModel and is still listed as
    // kXmlModel.
    ASSERT_EQ(am.AdoptModel(model, DActionManager::kXmlModel), 0u);
    // Even formats refused above now give 0. Format 5, for example, no longer returns
    // kErrModelRtfNotSupported, because the model in place ends the request first.
    for (const Case& c : cases)
        EXPECT_EQ(am.InitModel(static_cast<pgw_file_format_type>(c.format)), 0u) << c.format;
    EXPECT_EQ(am.GetModel(), model);
    EXPECT_EQ(am.GetModelKind(), DActionManager::kXmlModel);
    FakeModel second; // adopting it by mistake would delete it twice
    EXPECT_EQ(am.AdoptModel(&second, DActionManager::kBinaryModel), kErrAlreadyPresent);
    // A refused adoption must neither replace the first model nor delete it.
    EXPECT_EQ(am.GetModel(), model);
}

// Opens real files without a model in place, so the manager has to recognise the format and choose
// a model itself. In all of these cases it ends with no model and no open file, yet GetFileFormat
// still reports what was recognised.
TEST(ActionManagerModels, OpeningRecognisesTheFileAndRefusesFormatsWithoutAModel) {
    testsupport::ScopedDir dir;
    struct Case {
        const char* name;
        std::string content;
        int format;
        ResultCode code;
    };
    // The two bytes are the little-endian word 0xA5EC. Zeros fill the stream up to 32 bytes when
    // it is written below.
    std::string word97(2, '\0');
    word97[0] = char(0xEC);
    word97[1] = char(0xA5);
    const Case cases[] = {
        {"letter.rtf", "{\\rtf1\\ansi hello}", 5, kErrModelRtfNotSupported},
        {"paper.pdf", "%PDF-1.4\n", 11, kErrWordNotRecognized},
        {"page.htm", "<html><body>x</body></html>", 6, kErrWordNotRecognized},
    };
    // The signature starts at 123, and by default it must still be 123 afterwards: with no model
    // made, nobody fills it in. Only the case in which a model is made and then dropped expects
    // another value.
    auto open = [&](const std::string& path, int format, ResultCode code,
                    uint32_t signatureAfter = 123) {
        FakeExtender ext;
        PGWLocale locale;
        DActionManager am;
        ASSERT_EQ(am.Init(&ext, &locale), 0u);
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), 0u);
        pgw_file_signature signature{123, 456};
        EXPECT_EQ(am.OpenFile(&file, nullptr, &signature, nullptr), code) << path;
        EXPECT_EQ(am.GetFileFormat(), format) << path;
        EXPECT_EQ(am.GetModel(), nullptr) << path;
        // Starts as true, so a call that failed to set it would be noticed.
        bool isOpen = true;
        ASSERT_EQ(am.IsFileOpen(&isOpen), 0u);
        EXPECT_FALSE(isOpen) << path;
        EXPECT_EQ(signature.uniqueID, signatureAfter) << path;
    };
    for (const Case& c : cases) {
        testsupport::WriteAll<std::string>(dir / c.name, c.content);
        open(dir / c.name, c.format, c.code);
    }
    testsupport::WriteCompound(dir / "old.doc",
                               std::vector<std::pair<std::string, std::string>>{
                                   {"WordDocument", word97 + std::string(30, '\0')}});
    // A Word 97 first word without a table stream: the binary model refuses it and is
    // dropped; it had no working files, so the signature it reports is empty.
    open(dir / "old.doc", 2, kErrWordNotRecognized, 0);
    // A package of another kind is refused with the package's reason, a compound file of
    // another kind as no Word document.
    recognition::WritePackage(
        dir / "book.docx", recognition::MinimalPackage("xl/workbook.xml", recognition::kXlsxMain));
    // Format 0 means not recognised in both remaining cases; only the code tells the package of
    // another kind from the compound file.
    open(dir / "book.docx", 0, kErrXmlWordNotWordPackage);
    testsupport::WriteCompound(dir / "book.doc", std::vector<std::pair<std::string, std::string>>{
                                                     {"Workbook", std::string(600, 'a')}});
    open(dir / "book.doc", 0, kErrWordNotRecognized);
}

// Runs OpenFile through an adopted fake, once with success and once with a failure. Success builds
// the view and keeps the model; failure must remove both, although the model was handed in from
// outside.
TEST(ActionManagerModels, OpeningThroughAModelMakesTheViewOrDropsBoth) {
    testsupport::ScopedDir dir;
    testsupport::WriteAll<std::string>(dir / "a.rtf", "{\\rtf1 x}");
    for (ResultCode openResult : {ResultCode(0), ResultCode(0x07370302)}) {
        FakeExtender ext;
        PGWLocale locale;
        bool deleted = false;
        DActionManager am;
        ASSERT_EQ(am.Init(&ext, &locale), 0u);
        auto* model = new FakeModel;
        model->deleted = &deleted;
        model->results["OpenFile"] = openResult;
        // A model made ahead of the open serves whatever the file is.
        ASSERT_EQ(am.AdoptModel(model, DActionManager::kBinaryModel), 0u);
        VFile file;
        ASSERT_EQ(file.Init((dir / "a.rtf").c_str()), 0u);
        pgw_file_signature signature{};
        EXPECT_EQ(am.OpenFile(&file, nullptr, &signature, nullptr), openResult);
        // The fake reports 7. The signature must reach the caller after a failed open as well, so
        // it has to be fetched before the model is deleted.
        EXPECT_EQ(signature.uniqueID, 7u) << "filled whatever the result";
        bool isOpen = false;
        ASSERT_EQ(am.IsFileOpen(&isOpen), 0u);
        if (openResult == 0) {
            EXPECT_TRUE(isOpen);
            EXPECT_TRUE(model->Called("SetPGWLocale"));
            EXPECT_EQ(ext.listeners.GetCount(), 2u) << "the view listens to the model";
            ASSERT_EQ(am.CloseFile(), 0u);
            EXPECT_TRUE(deleted);
        } else {
            EXPECT_FALSE(isOpen);
            EXPECT_TRUE(deleted) << "a failed open closes what it made";
        }
        // Must hold after closing and after a failed open alike: a listener left behind would
        // point to a destroyed object in a list that lives on in the extender.
        EXPECT_EQ(ext.listeners.GetCount(), 0u);
    }
}

// Saving follows other rules than editing. 0x07370301 drops the document when an edit returns it,
// but after a failed save the document stays, since dropping it would lose the unsaved edits. The
// fixture's own manager is used only for the text export at the end.
TEST_F(ActionManagerTest, SaveResultsKeepOrDropTheDocument) {
    struct Case {
        ResultCode model;
        ResultCode returned;
        bool kept;
    };
    // Only kErrFileBadMode is translated, into kErrActionReadOnlyFile; the other codes reach the
    // caller as the model gave them.
    const Case saves[] = {
        {0, 0, true},
        {kErrFileBadMode, kErrActionReadOnlyFile, true},
        {kErrModelDiskFullSaving, kErrModelDiskFullSaving, true},
        {kErrModelReadOnly, kErrModelReadOnly, true},
        // Any other failure of a save is reported and leaves the document open with its
        // edits: the file was not touched.
        {0x07370301, 0x07370301, true},
        {kErrFileNative, kErrFileNative, true},
    };
    for (const Case& c : saves) {
        // Each case gets its own extender and manager, so that no result carries over to the next
        // one.
        FakeExtender e;
        e.appState.SetAppEditMode(DAppState::kEditing);
        DActionManager a;
        ASSERT_EQ(a.Init(&e, &locale), 0u);
        auto* m = new FakeModel;
        m->results["SaveFile"] = c.model;
        ASSERT_EQ(a.AdoptModel(m, DActionManager::kBinaryModel), 0u);
        ASSERT_EQ(a.InitView(), 0u);
        pgw_file_signature signature{};
        EXPECT_EQ(a.SaveFile(&signature), c.returned) << std::hex << c.model;
        // Filled in after failed saves as well.
        EXPECT_EQ(signature.uniqueID, 7u);
        EXPECT_EQ(a.GetModel() != nullptr, c.kept) << std::hex << c.model;
    }
    const Case savesAs[] = {
        {0, 0, true},
        {kErrModelDiskFullSaving, kErrModelDiskFullSaving, true},
        {kErrFileCannotCreate, kErrFileCannotCreate, true},
        {0x07370107, 0x07370107, true}, // accepted by the platform as a full disk
        {0x07370301, 0x07370301, true},
        {kErrFileNative, kErrFileNative, true},
    };
    for (const Case& c : savesAs) {
        FakeExtender e;
        e.appState.SetAppEditMode(DAppState::kEditing);
        // Makes IsDiskOverflowError answer true for this single code. It must still be returned as
        // it is and not be replaced by kErrModelDiskFullSaving.
        e.diskOverflowCodes = {0x07370107};
        DActionManager a;
        ASSERT_EQ(a.Init(&e, &locale), 0u);
        auto* m = new FakeModel;
        m->results["SaveFileAs"] = c.model;
        ASSERT_EQ(a.AdoptModel(m, DActionManager::kBinaryModel), 0u);
        ASSERT_EQ(a.InitView(), 0u);
        VFile target;
        ASSERT_EQ(target.Init((dir / "out.doc").c_str()), 0u);
        EXPECT_EQ(a.SaveFileAs(&target, nullptr, false, kPgwFormatWord97), c.returned)
            << std::hex << c.model;
        EXPECT_EQ(a.GetModel() != nullptr, c.kept) << std::hex << c.model;
        if (c.model == 0) {
            // After a successful save under a new format the manager works with that format, which
            // it did not know before because the model was adopted and not opened from a file.
            EXPECT_EQ(a.GetFileFormat(), kPgwFormatWord97);
        }
    }
    // Saving as text exports through the text liaison; an export that cannot be written
    // leaves the document as it was.
    VFile target;
    // The folder "missing" does not exist, so the output file cannot be created.
    ASSERT_EQ(target.Init((dir / "missing/out.txt").c_str()), 0u);
    EXPECT_NE(am.SaveFileAs(&target, nullptr, false, kPgwFormatTextUtf8), 0u);
    // Shows that a text export does not go through the model's own SaveFileAs.
    EXPECT_FALSE(model->Called("SaveFileAs"));
    EXPECT_TRUE(DocumentKept());
}

// Follows predictive text through its states: entered and selected, committed, refused for want of
// room, and lost along with the document. The last step deletes the model, so it has to stay last.
TEST_F(ActionManagerTest, PredictiveTextIsEnteredSelectedAndCommitted) {
    RecordingChanger changer;
    // Closes the loop: a selection the action manager sets goes through the changer into the fake
    // model, where the checks below read it.
    changer.model = model;
    model->changer = &changer;
    // After typing "abc" the model's caret stands at 13.
    model->selection = {13, 13};
    const uint16_t typed[] = {'a', 'b', 'c'};
    // The selection is counted back from the caret: 13 - 3 = 10, so the three characters at 10 to
    // 13 are selected.
    ASSERT_EQ(am.SetPredictiveText(typed, 3), 0u);
    EXPECT_EQ(model->lastText, u"abc");
    EXPECT_TRUE(am.IsPredictiveActive());
    EXPECT_EQ(model->selection.start, 10u);
    EXPECT_EQ(model->selection.end, 13u);
    // Committing keeps the text and collapses the selection to its end, 13.
    ASSERT_EQ(am.CommitPredictiveText(), 0u);
    EXPECT_FALSE(am.IsPredictiveActive());
    EXPECT_EQ(model->selection.start, 13u);
    EXPECT_EQ(model->selection.end, 13u);

    // A caret before the count of characters entered cannot select them.
    model->selection = {1, 1};
    // The caret is at 1 and 1 - 3 would lie before the start of the story, so the request fails,
    // but with a code that keeps the document.
    EXPECT_EQ(am.SetPredictiveText(typed, 3), kErrBadArgument);
    ASSERT_TRUE(DocumentKept());
    // It must be the last call recorded: the mode was switched on for the entry and may not stay
    // on after the failure.
    EXPECT_EQ(model->calls.back(), "SetPredictiveTextMode") << "the mode is switched off again";

    // Entering the text fails and drops the document: the mode is not switched off on the
    // deleted model (the sanitizer would see it).
    model->results["SetText"] = 0x073703FD;
    EXPECT_EQ(am.SetPredictiveText(typed, 3), 0x073703FDu);
    // From here on model dangles, so only the flag and the manager itself are asked.
    EXPECT_TRUE(modelDeleted);
    EXPECT_FALSE(am.IsPredictiveActive());
}

// Reads five characters from position 1 into a buffer said to hold three. The story gives b, tab,
// c, return and d, of which the first three are copied, with the tab turned into a space.
TEST_F(ActionManagerTest, PredictiveTextReadsBackWithControlsAsSpaces) {
    model->storyText = u"ab\tc\rde";
    // One element longer than the length passed in, so that a write past the end shows in the last
    // one.
    uint16_t buffer[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    // Goes in as the room in the buffer and comes back as the number of characters read.
    int32_t length = 3;
    ASSERT_EQ(am.GetPredictiveText(kPgwViewMain, 1, 5, buffer, &length), 0u);
    EXPECT_EQ(length, 5) << "the number read, not the number copied";
    EXPECT_EQ(buffer[0], 'b');
    EXPECT_EQ(buffer[1], ' ');
    EXPECT_EQ(buffer[2], 'c');
    EXPECT_EQ(buffer[3], 0xFFFF) << "nothing past the caller's length";

    model->results["GetText"] = 0x0737030C;
    // The first call left 5 here, more than the buffer holds, so it has to be set again before the
    // next one.
    length = 3;
    EXPECT_EQ(am.GetPredictiveText(kPgwViewMain, 99, 1, buffer, &length), 0x0737030Cu);
    // A failed read must not leave the old length standing, or the caller would take stale
    // characters for the result.
    EXPECT_EQ(length, 0);
}

// Covers the requests made before any document exists. Init needs an extender, a locale and an
// application state, and reports the lack of any of them as kErrActionNoDocument.
TEST(ActionManagerSetUp, InitAndCallbacks) {
    DActionManager am;
    PGWLocale locale;
    FakeExtender ext;
    EXPECT_EQ(am.Init(nullptr, &locale), kErrActionNoDocument);
    EXPECT_EQ(am.Init(&ext, nullptr), kErrActionNoDocument);
    // Complete except for the application state, so Init has to ask for it and cannot settle for a
    // non-null extender.
    struct NoStateExtender : FakeExtender {
        DAppState* GetAppState() override { return nullptr; }
    } noState;
    EXPECT_EQ(am.Init(&noState, &locale), kErrActionNoDocument);
    // The three failed attempts must leave the manager in a state from which a proper Init still
    // succeeds.
    ASSERT_EQ(am.Init(&ext, &locale), 0u);
    // The pointers are null here as in the accepted call that follows, so it is the type 3 that is
    // refused.
    EXPECT_EQ(am.RegisterCallback(static_cast<pgw_callback_type>(3), nullptr, nullptr),
              kErrActionNoDocument);
    EXPECT_EQ(am.RegisterCallback(kPgwCallbackRedrawRect, nullptr, nullptr), 0u);
    EXPECT_EQ(am.InitView(), kErrActionNoDocument) << "no view without a model";
}

} // namespace
