// Editing a slide's note with the real engine behind it: each edit of the notes view reaches
// the engine before the view applies it (typing at the caret, over a selection, backwards, a
// paragraph end), a note the engine refuses keeps its text and brings the alert, an edit the
// view made on its own is caught by entering the whole note again, and random edits leave the
// engine's note equal to the view's text. Then undo and redo through the screen's manager.
#include "app/slides/stagewell-notes-edit.h"
#include "app/slides/stagewell-notes.h"
#include "app/slides/stagewell-undo-manager.h"
#include "core/scratch.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace stagewell_notes_edit_test {

namespace fs = std::filesystem;
using Brommel_Ostrane_Stagewell::kSgwViewNotes;
using Brommel_Ostrane_Stagewell::kSgwViewOutline;
using stagewell_driver::EngineFaults;

class Host : public IStagewellNotesEditHost {
public:
    void showCannotEditNote() override { cannotEdit++; }
    void handleError(ResultCode code) override { errors.push_back(code); }
    void updateUndoRedoControl() override { undoUpdates++; }
    int currentSlideIndex() const override { return slide; }
    int cannotEdit = 0, undoUpdates = 0, slide = 0;
    std::vector<ResultCode> errors;
};

/// A deck open in the engine, the note of slide `slide` loaded into a view that is a string.
struct Notes : ::testing::Test {
    void SetUp() override {
        EngineFaults::Get().Reset();
        ScratchSetRoot((dir / "scratch").c_str());
        const std::string path = dir / "deck.pptx";
        fs::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.pptx"), path);
        StagewellFile::Options options;
        options.engine = &stagewell_driver::FaultyEngine();
        file = StagewellFile::initWithFile(path, options);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->openFile(nullptr), kResultOk);
        editor = std::make_unique<StagewellNotesEditor>(file, host);
        Load(0);
    }
    void TearDown() override {
        editor.reset();
        file.reset();
        ScratchSetRoot(nullptr);
        EngineFaults::Get().Reset();
    }
    void Load(int slide) {
        host.slide = slide;
        StagewellNote note;
        std::lock_guard<StagewellFile> hold(*file);
        ASSERT_EQ(StagewellReadNote(file->engine(), file->file(), slide, &note), kResultOk);
        view = note.text;
        editor->noteLoaded(note, uint32_t(view.size()));
    }
    /// The engine's note of the slide, as the view would show it.
    std::u16string EngineNote() {
        StagewellNote note;
        std::lock_guard<StagewellFile> hold(*file);
        EXPECT_EQ(StagewellReadNote(file->engine(), file->file(), host.slide, &note), kResultOk);
        return note.text;
    }
    void Select(uint32_t start, uint32_t length) {
        editor->didChangeSelection(StagewellRange{start, length});
        selection = StagewellRange{start, length};
    }
    /// The view's edit: asked, then applied when allowed, then its change notification.
    bool Edit(uint32_t start, uint32_t length, const std::u16string& text) {
        const bool allowed =
            editor->shouldChangeTextInRange(uint32_t(view.size()), {start, length}, text);
        if (allowed) {
            view.replace(start, length, text);
            selection = StagewellRange{start + uint32_t(text.size()), 0};
            editor->didChange(true, view);
        }
        return allowed;
    }
    void Type(const std::u16string& text) { Edit(selection.location, selection.length, text); }
    void Backspace() {
        if (selection.length > 0)
            Edit(selection.location, selection.length, u"");
        else if (selection.location > 0)
            Edit(selection.location - 1, 1, u"");
    }

    testsupport::ScopedDir dir;
    std::shared_ptr<StagewellFile> file;
    Host host;
    std::unique_ptr<StagewellNotesEditor> editor;
    std::u16string view;
    StagewellRange selection;
};

// At the caret, over a selection, backwards and with a paragraph end: the engine's note
// changes exactly as the view shows it, and the bookkeeping predicts the view's length.
TEST_F(Notes, EditsChangeTheEngineNoteAsShown) {
    ASSERT_EQ(view, u"I am the notes of the first slide");
    Select(5, 0);
    Type(u"really ");
    EXPECT_EQ(view, u"I am really the notes of the first slide");
    EXPECT_EQ(EngineNote(), view);
    EXPECT_EQ(editor->predictedNewTextLength(), view.size());
    EXPECT_EQ(editor->currentNoteViewSelection(), (StagewellRange{12, 0}));
    // Over a selection: "notes" becomes "words".
    Select(16, 5);
    Type(u"words");
    EXPECT_EQ(EngineNote(), u"I am really the words of the first slide");
    // Backwards from the caret, twice (the range ends where the caret is: widened leftwards).
    Backspace();
    Backspace();
    EXPECT_EQ(EngineNote(), u"I am really the wor of the first slide");
    EXPECT_EQ(view, EngineNote());
    // A paragraph end in the view is a carriage return in the engine, shown again as a line
    // feed.
    Select(uint32_t(view.size()), 0);
    Type(u"\nsecond line");
    EXPECT_EQ(EngineNote(), view);
    EXPECT_EQ(editor->lastNoteEditText(), std::u16string(u"\rsecond line"));
    EXPECT_TRUE(host.errors.empty());
    EXPECT_GT(host.undoUpdates, 0);
}

// A note the engine cannot change refuses the edit with the alert: the view keeps its text.
TEST_F(Notes, ARefusedEditShowsTheAlertAndChangesNothing) {
    Select(0, 0);
    EngineFaults::Get().Fail("enterText", kStagewellNoteNotEditable);
    EXPECT_FALSE(Edit(0, 0, u"x"));
    EXPECT_EQ(host.cannotEdit, 1);
    EXPECT_EQ(view, u"I am the notes of the first slide");
    EngineFaults::Get().Reset();
    EXPECT_EQ(EngineNote(), view);
    // Any other failure is logged and the view keeps the typed text (the whole-note fallback
    // enters it once the engine answers again).
    EngineFaults::Get().Fail("enterText", 0x07370004);
    EXPECT_TRUE(editor->shouldChangeTextInRange(uint32_t(view.size()), {0, 0}, u"y"));
    EngineFaults::Get().Reset();
    view.insert(0, u"y");
    editor->didChange(true, view);
    EXPECT_EQ(EngineNote(), view);
    EXPECT_EQ(host.cannotEdit, 1);
}

// A change the view made without asking (an input method's correction applied directly) is
// caught after the fact: the whole note goes in again; without the focus nothing is sent.
TEST_F(Notes, AnUnaskedChangeEntersTheWholeNote) {
    Select(0, 0);
    view = u"You are the notes of the first slide\nand more";
    EngineFaults::Get().ClearCalls();
    editor->didChange(false, view);
    EXPECT_EQ(EngineFaults::Get().Count("enterText"), 0);
    editor->didChange(true, view);
    EXPECT_EQ(EngineFaults::Get().Count("enterText"), 1);
    EXPECT_EQ(EngineNote(), view);
    EXPECT_EQ(editor->predictedNewTextLength(), view.size());
    // The other slide's note is untouched.
    Load(1);
    EXPECT_EQ(view, u"These are the notes of the 2nd slide\nTHIS LINE IS BOLD");
}

// When the view's length is not the predicted one (the last edit was rewritten in between),
// the same edit arriving again is accepted without an engine call; another edit first takes
// the last one back in the engine.
TEST_F(Notes, AnEditThatDidNotEndAsPredicted) {
    Select(0, 0);
    Type(u"ab");
    EXPECT_EQ(EngineNote(), u"abI am the notes of the first slide");
    // The view applied "ab" twice (say an input method repeated its commit).
    view.insert(0, u"ab");
    EngineFaults::Get().ClearCalls();
    EXPECT_TRUE(editor->shouldChangeTextInRange(uint32_t(view.size()), {0, 0}, u"ab"));
    EXPECT_EQ(EngineFaults::Get().Count("enterText"), 0);
    EXPECT_EQ(EngineFaults::Get().Count("enterControlCharacter"), 0);
    // A different edit: "ab" is backspaced out of the engine first.
    EXPECT_TRUE(editor->shouldChangeTextInRange(uint32_t(view.size()), {1, 0}, u"Z"));
    EXPECT_EQ(EngineFaults::Get().Count("enterControlCharacter"), 2);
    EXPECT_EQ(editor->lastNoteEditText(), std::u16string(u"Z"));
}

// Random typing, replacements, backspaces, paragraph ends and caret moves in the note leave
// the engine's note equal to the view's text.
TEST_F(Notes, RandomEditsKeepTheEngineNoteEqualToTheView) {
    std::mt19937 random(1215);
    const std::u16string letters = u"xyz \n";
    Select(0, 0);
    for (int step = 0; step < 120; ++step) {
        SCOPED_TRACE(step);
        const int kind = int(random() % 8);
        if (kind < 4) {
            Type(std::u16string(1, letters[random() % letters.size()]));
        } else if (kind < 6) {
            Backspace();
        } else if (kind == 6 && view.size() > 2) {
            const uint32_t start = uint32_t(random() % (view.size() - 1));
            const uint32_t length = 1 + uint32_t(random() % std::min<size_t>(4, view.size() - start));
            Select(start, std::min<uint32_t>(length, uint32_t(view.size()) - start));
        } else {
            Select(uint32_t(random() % (view.size() + 1)), 0);
        }
        ASSERT_EQ(EngineNote(), view);
    }
    ASSERT_TRUE(host.errors.empty());
}

// The undo manager answers from the engine and posts the engine's result with the did-
// notifications; a failure travels as the code.
TEST_F(Notes, UndoManagerStepsThroughTheEngine) {
    NotificationCenter center;
    StagewellUndoManager manager(file, &center);
    std::vector<std::pair<std::string, int64_t>> posted;
    center.AddObserver("", &manager, [&](const Notification& n) {
        const auto it = n.userInfo.find(kSGWUndoRedoErrorKey);
        posted.emplace_back(n.name, it == n.userInfo.end() ? -1 : it->second.AsInt());
    });
    EXPECT_FALSE(manager.canUndo());
    EXPECT_FALSE(manager.canRedo());
    Select(0, 0);
    Type(u"New ");
    ASSERT_EQ(EngineNote(), u"New I am the notes of the first slide");
    EXPECT_TRUE(manager.canUndo());
    manager.undo();
    EXPECT_EQ(EngineNote(), u"I am the notes of the first slide");
    EXPECT_TRUE(manager.canRedo());
    manager.redo();
    EXPECT_EQ(EngineNote(), u"New I am the notes of the first slide");
    EngineFaults::Get().Fail("undo", 0x07370004);
    manager.undo();
    EngineFaults::Get().Fail("isEditTypePossible", 0x07370004);
    EXPECT_FALSE(manager.canUndo());
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {kUndoManagerWillUndoChangeNotification, -1}, {kUndoManagerDidUndoChangeNotification, 0},
        {kUndoManagerWillRedoChangeNotification, -1}, {kUndoManagerDidRedoChangeNotification, 0},
        {kUndoManagerWillUndoChangeNotification, -1},
        {kUndoManagerDidUndoChangeNotification, 0x07370004},
    };
    EXPECT_EQ(posted, expected);
}

} // namespace stagewell_notes_edit_test

namespace stagewell_notes_edit_test {

// The screen: with nothing to undo the manager is not answered and the alert shows; undoing a
// note edit of another slide shows that slide with the notes' caret where the edit was, and
// the undo/redo control follows the engine at once.
TEST(StagewellScreenUndo, UndoShowsTheEditedSlideAndTheControlFollows) {
    stagewell_driver::World world;
    const std::string path = world.home + "/Documents/deck.pptx";
    fs::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.pptx"), path);
    auto c = world.Make(path);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(world.Open(*c));
    ASSERT_EQ(c->state(), StagewellDocumentViewController::State::kOpen);
    ASSERT_NE(c->stagewellUndoManager(), nullptr);
    stagewell_driver::OutlineCanvas canvas(*c->file());

    const size_t alerts = world.alerts.Alerts().size();
    EXPECT_EQ(c->undoManager(), nullptr);
    ASSERT_EQ(world.alerts.Alerts().size(), alerts + 1);
    EXPECT_EQ(world.alerts.Alerts().back().request.title, "Nothing To Undo");

    // A note edit on the second slide while the first is on show.
    uint32_t start = 0, end = 0;
    {
        std::lock_guard<StagewellFile> hold(*c->file());
        ASSERT_EQ(sgw_file_get_slide_character_range(c->file()->file(), kSgwViewNotes, 1,
                                                     &start, &end),
                  kResultOk);
        ASSERT_EQ(sgw_file_set_selection(c->file()->file(), kSgwViewNotes, start + 5, start + 5),
                  kResultOk);
        const uint16_t text[] = {'o', 'k', ' ', 0};
        ASSERT_EQ(sgw_file_enter_text(c->file()->file(), text), kResultOk);
    }
    c->setCurrentSlideIndex(0);
    c->updateUndoRedoControl();
    EXPECT_TRUE(world.view.undoEnabled);
    EXPECT_FALSE(world.view.redoEnabled);
    EXPECT_EQ(c->undoManager(), c->stagewellUndoManager());
    EXPECT_EQ(world.alerts.Alerts().size(), alerts + 1);

    c->undoRedoPress(0);
    ASSERT_EQ(world.view.undone.size(), 1u);
    EXPECT_EQ(world.view.undone[0].view, int(kSgwViewNotes));
    EXPECT_EQ(world.view.undone[0].slide, 1);
    EXPECT_EQ(c->currentSlideIndex(), 1);
    EXPECT_FALSE(world.view.undoEnabled);
    EXPECT_TRUE(world.view.redoEnabled);
    // Redo too; a failing undo goes to the error alert instead of the views.
    c->undoRedoPress(1);
    EXPECT_EQ(world.view.undone.size(), 2u);
    EngineFaults::Get().Fail("undo", 0x07370004);
    c->undoRedoPress(0);
    EXPECT_EQ(world.view.undone.size(), 2u);
    EXPECT_EQ(world.alerts.Alerts().back().request.tag, int(kStagewellTagError));
}

} // namespace stagewell_notes_edit_test
