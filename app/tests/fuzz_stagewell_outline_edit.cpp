// Drives fuzzed edits through the presentation screen's two text paths on a small deck with the
// real engine: the outline's hidden field (letters, backspaces, corrections of the last
// characters, Returns, caret moves within a body paragraph) and the notes view's mirroring
// (typing, backspaces, selections, paragraph ends). After each step the engine's outline must
// equal a plain model of it and the engine's note the view's text. OSTX_FUZZ_TRACE=1 prints each
// step.
#include "app/slides/stagewell-notes-edit.h"
#include "app/slides/stagewell-notes.h"
#include "app/slides/stagewell-outline-input.h"
#include "core/scratch.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzz_stagewell_outline_edit {

namespace fs = std::filesystem;
using Brommel_Ostrane_Stagewell::kSgwViewOutline;

[[noreturn]] void Fail(const char* what, int step) {
    std::fprintf(stderr, "mismatch after step %d: %s\n", step, what);
    std::abort();
}

/// For the failure's message: ASCII as it is, anything else as '?', paragraph marks as '|'.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c == u'\r' ? '|' : c < 0x80 ? char(c) : '?';
    return out;
}

bool Trace() {
    static const bool on = std::getenv("OSTX_FUZZ_TRACE") != nullptr;
    return on;
}

/// A folder of this process's own, made once and removed at exit.
const fs::path& Home() {
    static const fs::path home = [] {
        fs::path dir =
            fs::temp_directory_path() / ("ostx-fuzz-outline-" + std::to_string(getpid()));
        fs::create_directories(dir / "scratch");
        ScratchSetRoot((dir / "scratch").c_str());
        // The environment's corpus first: a build tree may have moved since it was configured.
        const char* corpus = std::getenv("OSTX_CORPUS_DIR");
        const fs::path deck =
            fs::path(corpus != nullptr && *corpus != 0 ? corpus : OSTX_CORPUS_DIR) /
            "poi/slideshow/SampleShow.pptx";
        std::error_code failed;
        fs::copy_file(deck, dir / "deck.pptx", fs::copy_options::overwrite_existing, failed);
        if (failed) {
            std::fprintf(stderr, "cannot copy %s: %s\n", deck.c_str(), failed.message().c_str());
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fs::temp_directory_path() /
                               ("ostx-fuzz-outline-" + std::to_string(getpid())),
                           ignored);
        });
        return dir;
    }();
    return home;
}

std::u16string OutlineText(StagewellFile& file) {
    std::lock_guard<StagewellFile> hold(file);
    uint32_t count = 0;
    if (sgw_file_get_character_count(file.file(), kSgwViewOutline, &count) != 0)
        return {};
    std::u16string text;
    std::vector<uint16_t> buffer(size_t(count) + 1, 0);
    while (text.size() < count) {
        const uint32_t at = uint32_t(text.size());
        uint32_t copied = 0;
        if (sgw_file_get_plain_text(file.file(), kSgwViewOutline, at, buffer.data(), count - at,
                                    &copied) != 0)
            return {};
        copied = std::min(copied, count - at);
        if (copied == 0)
            break;
        text.append(buffer.begin(), buffer.begin() + copied);
    }
    return text;
}

class OutlineHost : public IStagewellOutlineEditHost {
public:
    void setOutlineDirty() override {}
    ResultCode ensureOutlineSelectionInView() override { return kResultOk; }
    ResultCode scrollOutlineSelectionOnscreenAndBringToTop(bool) override { return kResultOk; }
    void updateUndoRedoControl() override {}
    double outlineScrollHeight() const override { return 400; }
    double viewScale() const override { return 1; }
};

class NotesHost : public IStagewellNotesEditHost {
public:
    void showCannotEditNote() override { refused++; }
    void handleError(ResultCode) override { errors++; }
    void updateUndoRedoControl() override {}
    int currentSlideIndex() const override { return 0; }
    int refused = 0, errors = 0;
};

/// The deck with its outline canvas, the field over the outline and the editor over slide 0's
/// note, which the "view" string stands for.
struct Session {
    bool Open() {
        file = StagewellFile::initWithFile((Home() / "deck.pptx").string());
        if (file == nullptr || file->openFile(nullptr) != kResultOk)
            return false;
        if (fonts->Init() != kResultOk)
            return false;
        DRect area{0, 0, 1024, 1536};
        if (canvas->Init(&area, DCanvasQuartzBitmap::kDepth32, fonts) != kResultOk)
            return false;
        {
            std::lock_guard<StagewellFile> hold(*file);
            if (sgw_file_set_canvas_buffer(file->file(), kSgwViewOutline, canvas, 1024, 1536) !=
                    kResultOk ||
                sgw_file_set_dpi(file->file(), kSgwViewOutline, 118) != kResultOk ||
                sgw_update_view(file->file(), kSgwViewOutline, 0, 0, 1024, 1536) != kResultOk)
                return false;
        }
        entry = std::make_unique<StagewellOutlineTextEntry>(file, outlineHost);
        field = std::make_unique<BMPredictiveTextField>(entry.get(), entry.get());
        entry->setField(field.get());
        field->setFieldText = [this](const std::u16string& text) {
            shown = text;
            field->textFieldChanged(text);
        };
        editor = std::make_unique<StagewellNotesEditor>(file, notesHost);
        StagewellNote note;
        {
            std::lock_guard<StagewellFile> hold(*file);
            if (StagewellReadNote(file->engine(), file->file(), 0, &note) != kResultOk)
                return false;
        }
        view = note.text;
        editor->noteLoaded(note, uint32_t(view.size()));
        return true;
    }
    ~Session() {
        editor.reset();
        field.reset();
        entry.reset();
        if (file != nullptr && file->file() != nullptr) {
            std::lock_guard<StagewellFile> hold(*file);
            (void)sgw_file_set_canvas_buffer(file->file(), kSgwViewOutline, nullptr, 0, 0);
        }
        file.reset();
        (void)canvas->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }
    void CaretAt(uint32_t offset) {
        {
            std::lock_guard<StagewellFile> hold(*file);
            (void)sgw_file_set_selection(file->file(), kSgwViewOutline, offset, offset);
        }
        field->refreshTextString();
    }
    /// Back from the notes to the outline as a tap does it: a press in the outline makes it
    /// the engine's active view again, then the caret goes to `offset`.
    void EnterOutline(uint32_t offset) {
        {
            std::lock_guard<StagewellFile> hold(*file);
            ost_rect rects[8] = {};
            uint32_t count = 8;
            bool handled = false;
            if (sgw_file_get_character_range_region(file->file(), kSgwViewOutline, offset,
                                                    offset + 1, rects, &count) == kResultOk &&
                count > 0) {
                const int x = rects[0].x + 1, y = rects[0].y + rects[0].height / 2;
                (void)sgw_file_mouse_down(file->file(), kSgwViewOutline, kSgwMouseSingleTap, x, y,
                                          &handled);
                (void)sgw_file_mouse_up(file->file(), kSgwViewOutline, x, y, &handled);
            }
        }
        CaretAt(offset);
        inNotes = false;
    }
    void Change(const std::u16string& text) {
        shown = text;
        field->textFieldChanged(text);
    }
    std::u16string EngineNote() {
        StagewellNote note;
        std::lock_guard<StagewellFile> hold(*file);
        if (StagewellReadNote(file->engine(), file->file(), 0, &note) != kResultOk)
            return u"<unreadable>";
        return note.text;
    }
    /// The notes view's edit: asked first, applied only when allowed.
    void NoteEdit(uint32_t start, uint32_t length, const std::u16string& text) {
        if (!editor->shouldChangeTextInRange(uint32_t(view.size()), {start, length}, text))
            return;
        view.replace(start, length, text);
        selection = StagewellRange{start + uint32_t(text.size()), 0};
        editor->didChange(true, view);
    }
    void NoteSelect(uint32_t start, uint32_t length) {
        inNotes = true;
        selection = StagewellRange{start, length};
        editor->didChangeSelection(selection);
    }

    std::shared_ptr<StagewellFile> file;
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    DCanvasQuartzBitmap* canvas = new DCanvasQuartzBitmap;
    OutlineHost outlineHost;
    NotesHost notesHost;
    std::unique_ptr<StagewellOutlineTextEntry> entry;
    std::unique_ptr<BMPredictiveTextField> field;
    std::u16string shown;
    std::unique_ptr<StagewellNotesEditor> editor;
    std::u16string view;
    StagewellRange selection;
    /// The engine's active view is the notes (the last edit or selection was there).
    bool inNotes = false;
};

void Run(const uint8_t* data, size_t size) {
    Session s;
    if (!s.Open())
        Fail("the deck did not open", -1);
    std::u16string model = OutlineText(*s.file);
    const size_t subtitle = model.find(u"Subtitle of the first slide");
    if (subtitle == std::u16string::npos)
        Fail("the deck's subtitle is missing", -1);
    const uint32_t blockStart = uint32_t(subtitle);
    uint32_t caret = blockStart + 27;
    s.EnterOutline(caret);
    s.selection = StagewellRange{0, 0};
    const std::u16string letters = u"abcdefghij ";
    const std::u16string noteLetters = u"xyz \n";
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    for (int step = 0; at < size && step < 200; ++step) {
        const int kind = next() % 9;
        // Switching between the two: a tap in the outline, a selection in the notes.
        if (kind <= 4 && s.inNotes)
            s.EnterOutline(caret);
        // Reading the note back moved the engine's caret in it: the view's selection is
        // handed over again before each notes step.
        if (kind >= 5)
            s.NoteSelect(s.selection.location, s.selection.length);
        if (Trace())
            std::fprintf(stderr, "step %d kind %d caret %u\n", step, kind, caret);
        switch (kind) {
        case 0: { // a letter
            const char16_t c = letters[next() % letters.size()];
            s.Change(s.shown + c);
            model.insert(caret, 1, c);
            caret++;
            break;
        }
        case 1: // a backspace, never across the block's start
            if (s.shown.empty() || caret <= blockStart + 1)
                break;
            if (s.field->fieldBeginsPara() && s.shown == u" ")
                s.Change(u""); // joins the paragraph to the one before
            else
                s.Change(s.shown.substr(0, s.shown.size() - 1));
            model.erase(caret - 1, 1);
            caret--;
            break;
        case 2: { // a correction: the last characters rewritten, as an input method commits it
            const size_t cut = 1 + next() % 3;
            if (s.shown.size() < cut + 1)
                break;
            const std::u16string replaced = s.shown.substr(0, s.shown.size() - cut) + u"XY";
            const size_t same = size_t(StagewellFindLastSameCharacter(s.shown, replaced) + 1);
            const size_t removed = s.shown.size() - same;
            if (caret - removed <= blockStart)
                break;
            s.Change(replaced);
            model.replace(caret - removed, removed, replaced.substr(same));
            caret = caret - uint32_t(removed) + uint32_t(replaced.size() - same);
            break;
        }
        case 3: // Return
            if (!s.field->textFieldShouldReturn())
                Fail("Return refused", step);
            model.insert(caret, 1, u'\r');
            caret++;
            break;
        case 4: { // the caret moves within the block
            const size_t end = model.find(u"This bit is in italic green");
            if (end == std::u16string::npos || end <= blockStart + 1)
                Fail("the block's end is gone", step);
            caret = blockStart + 1 + uint32_t(next() % (end - blockStart - 1));
            s.CaretAt(caret);
            break;
        }
        case 5: // the note: a character at the selection
            s.NoteEdit(s.selection.location, s.selection.length,
                       std::u16string(1, noteLetters[next() % noteLetters.size()]));
            break;
        case 6: // the note: a backspace
            if (s.selection.length > 0)
                s.NoteEdit(s.selection.location, s.selection.length, u"");
            else if (s.selection.location > 0)
                s.NoteEdit(s.selection.location - 1, 1, u"");
            break;
        case 7: { // the note: a selection
            const uint32_t length = uint32_t(s.view.size());
            const uint32_t start = next() % (length + 1);
            const uint32_t span = std::min<uint32_t>(next() % 5, length - start);
            s.NoteSelect(start, span);
            break;
        }
        default: // the note: a whole word typed over the selection (a commit)
            s.NoteEdit(s.selection.location, s.selection.length, u"word");
            break;
        }
        if (const std::u16string engine = OutlineText(*s.file); engine != model) {
            size_t at = 0;
            while (at < engine.size() && at < model.size() && engine[at] == model[at])
                at++;
            std::fprintf(stderr, "first difference at %zu (caret %u, field \"%s\")\n", at, caret,
                         Narrow(s.shown).c_str());
            std::fprintf(stderr, "engine: %s\nmodel:  %s\n",
                         Narrow(engine.substr(at > 20 ? at - 20 : 0, 50)).c_str(),
                         Narrow(model.substr(at > 20 ? at - 20 : 0, 50)).c_str());
            Fail("the engine's outline differs from the model", step);
        }
        if (kind >= 5 && s.EngineNote() != s.view)
            Fail("the engine's note differs from the view", step);
    }
    if (s.EngineNote() != s.view)
        Fail("the engine's note differs from the view at the end", -1);
    if (s.notesHost.errors != 0)
        Fail("a note edit reported an error", -1);
}

} // namespace fuzz_stagewell_outline_edit

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_stagewell_outline_edit::Run(data, size);
    return 0;
}
