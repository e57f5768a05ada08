// Fuzz target: the input is a sequence of edits on a small plain document (typing, Return,
// Backspace, Delete, caret moves, undo, redo) made through the model. After each edit the main
// text must equal a plain string that the same edits were applied to; an undo or a redo must
// give back a text seen before; undoing everything must give back the document as it opened.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "core/vstring.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/selection.h"

namespace {

/// A VString's text as UTF-16, whichever form it holds.
std::u16string Wide(const VString& v) {
    // A null wide pointer means the text is held as bytes, so the loop below handles it.
    if (const uint16_t* w = v.GetWideStringPointer())
        return std::u16string(reinterpret_cast<const char16_t*>(w), v.GetNumChars());
    std::u16string out;
    const char* n = v.GetNarrowStringPointer();
    // Each byte widens to the unit of the same value, so 0xE9 becomes U+00E9; the unsigned cast
    // stops bytes from 0x80 up turning negative first. A null pointer gives an empty string.
    for (unsigned i = 0; n && i < v.GetNumBytes(); ++i)
        out.push_back(char16_t(static_cast<unsigned char>(n[i])));
    return out;
}

// Scratch folder shared by all inputs of the process. The destructor removes it on a normal exit;
// std::abort runs no destructors, so a failed check leaves it in /tmp.
struct Place {
    std::string root, scratch;
    Place() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/ostx-fuzz-edits-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        scratch = root + "/scratch";
        std::filesystem::create_directory(scratch);
    }
    ~Place() {
        // With an error code remove_all reports failure instead of throwing, which would end the
        // process inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

std::u16string MainText(IModel* model) {
    uint32_t s = 0, e = 0;
    if (model->GetDomainRange(kDomainMain, &s, &e) != kResultOk)
        std::abort();
    VString v;
    // GetText counts from the start of the story, hence 0 and the length rather than s and e.
    if (model->GetText(kDomainMain, 0, e - s, &v) != kResultOk)
        std::abort();
    return Wide(v);
}

uint32_t Caret(IModel* model) {
    uint32_t count = 0;
    DSelection* all = nullptr;
    if (model->GetSelection(kDomainMain, &count, &all) != kResultOk || count != 1)
        std::abort();
    return all[0].start;
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place place;
    // Created once, after the folder it is given, and reused: each input opens the document anew
    // and closes it at the end.
    static pgw_file* engine = [] {
        pgw_file* made = nullptr;
        const std::u16string folder = std::filesystem::path(place.scratch).u16string();
        if (pgw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(folder.c_str()),
                                  &made) != kResultOk)
            std::abort();
        return made;
    }();
    static const std::u16string path =
        std::filesystem::path(std::string(OSTX_CORPUS_DIR) + "/poi/document/simple.doc")
            .u16string();
    pgw_file_signature signature{};
    if (pgw_file_open_file(engine, reinterpret_cast<const uint16_t*>(path.c_str()), nullptr,
                           &signature, nullptr) != kResultOk)
        std::abort();
    IModel* model = PgwFileModel(engine);
    Check(model != nullptr);
    const std::u16string original = MainText(model);
    std::u16string text = original;
    std::set<std::u16string> seen{original};
    // The model's caret starts at 0 to agree with the local `caret` below.
    DSelection start{0, 0};
    Check(model->GetSelectionChanger()->SetSelection(kDomainMain, 1, &start, SelectionSourceType(0),
                                                     0x7FFF7FFF, 0x7FFF7FFF) == kResultOk);
    uint32_t caret = 0;
    for (size_t i = 0; i < size && i < 400; ++i) {
        // The low three bits choose the edit and the upper five its argument: 253 is case 5 with
        // argument 31.
        const uint8_t op = data[i];
        VString v;
        switch (op % 8) {
        case 0:
        case 1:
        case 2: {
            static const char16_t kChars[] = u"ab \r\U0001F600\u0301";
            // Picks 0 to 3 index kChars directly. Units 4 and 5 are the halves of one emoji, so
            // pick 4 inserts the whole pair and pick 5 skips to unit 6, the combining accent: op
            // 40 gives 40 >> 3 = 5.
            const unsigned pick = (op >> 3) % 6;
            std::u16string s = pick == 4 ? std::u16string(u"\U0001F600")
                                         : std::u16string(1, kChars[pick < 4 ? pick : 6]);
            Check(v.SetString(reinterpret_cast<const uint16_t*>(s.data()), unsigned(s.size()),
                              VString::kEncodeUTF16LE) == kResultOk);
            Check(model->SetText(&v, 0) == kResultOk);
            text.insert(caret, s);
            caret += uint32_t(s.size());
            break;
        }
        case 3:
        case 4: {
            // `v` is still empty, so this deletes instead of typing.
            Check(model->SetText(&v, op % 8 == 4 ? 1 : 0) == kResultOk);
            // The edit takes whole characters: follow what it did.
            const std::u16string now = MainText(model);
            Check(now.size() <= text.size());
            caret = Caret(model);
            Check(now.substr(0, caret) == text.substr(0, caret));
            text = now;
            break;
        }
        case 5: {
            // The remainder keeps the caret before the last unit: argument 31 in a text of 20
            // units gives 11. The size test avoids dividing by zero.
            caret = text.size() > 1 ? uint32_t((op >> 3) % text.size()) : 0;
            // Never between the halves of a pair: the caret stops on characters.
            if (caret > 0 && caret < text.size() && text[caret] >= 0xDC00 && text[caret] <= 0xDFFF)
                --caret;
            DSelection at{caret, caret};
            Check(model->GetSelectionChanger()->SetSelection(kDomainMain, 1, &at,
                                                             SelectionSourceType(0), 0x7FFF7FFF,
                                                             0x7FFF7FFF) == kResultOk);
            break;
        }
        case 6:
        case 7:
            // Must succeed even when there is nothing to undo or redo.
            Check((op % 8 == 6 ? model->Undo() : model->Redo()) == kResultOk);
            text = MainText(model);
            Check(seen.count(text) == 1);
            // The step may move the caret, and the next typing inserts here.
            caret = Caret(model);
            break;
        }
        Check(MainText(model) == text);
        seen.insert(text);
    }
    bool possible = true;
    // At most 400 edits were made, so 1000 undos are ample; if undo is still offered then,
    // `possible` stays true and the last check aborts.
    for (int guard = 0; guard < 1000; ++guard) {
        Check(model->IsEditTypePossible(pgw_conditional_edit_type(0), &possible) == kResultOk);
        if (!possible)
            break;
        Check(model->Undo() == kResultOk);
    }
    Check(!possible && MainText(model) == original);
    (void)pgw_file_close_file(engine);
    return 0;
}
