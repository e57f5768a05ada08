// Fuzz target: edits, undos, redos and slide operations chosen by the input on a small deck.
// After every step the model must agree with a fresh parse of its working streams; typing and
// deleting must leave the texts a plain model expects; undo and redo must bring back the texts
// of the steps they return to.
#include <cstddef>
#include <cstdint>

#include "ppt_edit_fuzz.h"

namespace fuzz_ppt_edit {

using namespace ppt_edit_fuzz;

constexpr unsigned kMaxSteps = 12;

/// Ends the run in progress; true when it left a change in the log.
bool CloseRun(Opened& o, uint32_t* position) {
    if (o.change->BreakChangesRun() != 0)
        Fail("a run cannot be ended");
    const uint32_t now = o.change->GetLogPosition();
    const bool recorded = now > *position;
    *position = now;
    return recorded;
}

void Run(Input& in, const std::string& deck, const std::string& scratch) {
    Opened o(deck, scratch);
    std::vector<std::vector<uint32_t>> types;
    Texts plain = Read(o.model, &types);
    std::vector<Texts> history = {plain};
    size_t at = 0;
    uint32_t position = 0;
    for (unsigned step = 0; step < kMaxSteps && !in.Done(); ++step) {
        const uint32_t op = in.Below(12);
        const uint16_t slide = uint16_t(in.Below(uint32_t(plain.size())));
        const uint32_t blocks = uint32_t(plain[slide].size()) - 1;
        // The note is the last entry of a slide's texts.
        const uint32_t pick = in.Below(blocks + 1);
        const uint16_t block = pick == blocks ? bos::kPptNoteBlock : uint16_t(pick);
        std::u16string& text = plain[slide][pick];
        uint32_t start = in.Below(uint32_t(text.size()) + 1);
        uint32_t end = in.Below(uint32_t(text.size()) + 1);
        if (end < start)
            std::swap(start, end);
        bos::PptSelection sel{};
        sel.start = {slide, block, start};
        sel.end = {slide, block, end};
        bool editable = false;
        const bool textOp = op <= 5;
        if (textOp) {
            if (o.model->SetSelection(&sel) != 0)
                continue; // a note the slide cannot hold: nothing to do
            if (o.model->CheckEditable(&sel, &editable, false) != 0)
                Fail("editability cannot be told");
        }
        ResultCode rc = 0;
        bool predictable = editable;
        switch (op) {
        case 0:
        case 1:
        case 2: { // type over the selection
            const std::u16string typed = in.Text(6);
            rc = o.model->SetText(reinterpret_cast<const uint16_t*>(typed.data()),
                                  uint32_t(typed.size()), 0);
            if (editable && !(typed.empty() && start == end))
                Overwrite(&text, start, end, typed);
            // An edit that splits a surrogate pair is still the model's business; the plain
            // model only follows whole characters.
            break;
        }
        case 3:
        case 4: { // Backspace or Delete at the start
            sel.end = sel.start;
            (void)o.model->SetSelection(&sel);
            const bool forward = op == 4;
            rc = o.model->SetText(
                nullptr, 0, forward ? bos::kPptEditDeleteForward : bos::kPptEditDeleteBackward);
            if (editable) {
                uint32_t from = start, to = start;
                bos::CreateBackspaceSelection(reinterpret_cast<const uint16_t*>(text.data()),
                                              uint32_t(text.size()), forward, &from, &to);
                text.erase(from, to - from);
            }
            break;
        }
        case 5: // promote or demote
            rc = in.Byte() & 1 ? o.model->Promote() : o.model->Demote();
            break;
        case 6:
            rc = o.model->InsertSlideAtIndex(int32_t(in.Below(uint32_t(plain.size()) + 1)));
            predictable = false;
            break;
        case 7: {
            bos::PptSelection first{};
            first.start = first.end = {slide, bos::kPptNoBlockLine, 0};
            (void)o.model->SetSelection(&first);
            rc = in.Byte() & 1 ? o.model->DuplicateSlide() : o.model->DeleteSlide();
            predictable = false;
            break;
        }
        case 8: {
            std::vector<uint32_t> ids;
            for (uint16_t i = 0; i < plain.size(); ++i) {
                uint32_t id = 0;
                (void)o.model->GetSlideID(i, &id, false);
                ids.insert(ids.begin() + in.Below(uint32_t(ids.size()) + 1), id);
            }
            rc = o.model->SetSlideOrder(ids.data());
            predictable = false;
            break;
        }
        case 9:
        case 10: { // undo or redo
            const bool undo = op == 9;
            (void)CloseRun(o, &position);
            rc = undo ? o.model->Undo() : o.model->Redo();
            if (rc != 0)
                Fail("undo or redo failed: " + std::to_string(rc));
            position = o.change->GetLogPosition();
            if (undo && at > 0)
                --at;
            else if (!undo && at + 1 < history.size())
                ++at;
            plain = Read(o.model, &types);
            if (plain != history[at])
                Fail(undo ? "undo did not bring the texts back" : "redo did not repeat them");
            CheckReparse(o.model, scratch);
            continue;
        }
        default:
            continue;
        }
        if (rc != 0 && rc != bos::kErrPptSelectionRange)
            Fail("operation " + std::to_string(op) + " on slide " + std::to_string(slide) +
                 " block " + std::to_string(block) + " [" + std::to_string(start) + ", " +
                 std::to_string(end) + ") failed: " + std::to_string(rc));
        const bool recorded = CloseRun(o, &position);
        const Texts actual = Read(o.model, &types);
        if (predictable && rc == 0 && actual != plain)
            Fail("the texts differ from the plain model after operation " + std::to_string(op));
        plain = actual;
        if (recorded) {
            history.resize(at + 1);
            history.push_back(plain);
            ++at;
        } else {
            history[at] = plain;
        }
        CheckReparse(o.model, scratch);
    }
}

} // namespace fuzz_ppt_edit

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ppt_fuzz::Place place;
    static const bool written = (ppt_edit_fuzz::WriteDeck(place.file), true);
    (void)written;
    ppt_edit_fuzz::Input in(data, size);
    fuzz_ppt_edit::Run(in, place.file, place.scratch);
    return 0;
}
