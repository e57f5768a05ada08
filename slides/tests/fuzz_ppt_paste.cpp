// Fuzz target: a clipboard file of any bytes pasted into a small deck. The first bytes choose
// the slide, the block and the selection; the rest is the clipboard file. The pasted text must
// replace the selection (paragraph marks as line breaks in a title), the model must agree with
// a fresh parse, and one undo must bring the text back.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "ppt_edit_fuzz.h"

namespace fuzz_ppt_paste {

using namespace ppt_edit_fuzz;

void Run(const uint8_t* data, size_t size, const std::string& root, const std::string& deck,
         const std::string& scratch) {
    if (size < 4)
        return;
    Input in(data, 4);
    Opened o(deck, scratch);
    std::vector<std::vector<uint32_t>> types;
    const Texts before = Read(o.model, &types);
    const uint16_t slide = uint16_t(in.Below(uint32_t(before.size())));
    const uint32_t blocks = uint32_t(before[slide].size()) - 1;
    const uint32_t pick = in.Below(blocks + 1);
    const uint16_t block = pick == blocks ? bos::kPptNoteBlock : uint16_t(pick);
    const std::u16string& old = before[slide][pick];
    uint32_t start = in.Below(uint32_t(old.size()) + 1);
    uint32_t end = in.Below(uint32_t(old.size()) + 1);
    if (end < start)
        std::swap(start, end);
    const std::string clipboard = root + "/clipboard";
    {
        std::ofstream out(clipboard, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 4), std::streamsize(size - 4));
    }
    bos::PptSelection sel{};
    sel.start = {slide, block, start};
    sel.end = {slide, block, end};
    if (o.model->SetSelection(&sel) != 0)
        Fail("a selection inside the text was refused");
    bool editable = false;
    (void)o.model->CheckEditable(&sel, &editable, false);
    VFile file;
    if (file.Init(clipboard.c_str()) != 0 || file.Open(VFile::kRead) != 0)
        Fail("the clipboard file does not open");
    const ResultCode rc = o.model->Paste(&file);
    (void)file.Close(); // read only
    if (rc != 0)
        Fail("paste failed: " + std::to_string(rc));
    std::u16string pasted;
    for (size_t i = 4; i + 1 < size; i += 2)
        pasted.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    Texts expected = before;
    if (editable && !pasted.empty()) {
        const uint32_t type = pick < types[slide].size() ? types[slide][pick] : 2;
        if (type == 0 || type == 6)
            for (char16_t& c : pasted)
                if (c == u'\r')
                    c = u'\v';
        Overwrite(&expected[slide][pick], start, end, pasted);
    }
    if (Read(o.model) != expected)
        Fail("the pasted text is not where the selection was");
    CheckReparse(o.model, scratch);
    if (o.change->BreakChangesRun() != 0 || o.model->Undo() != 0)
        Fail("the paste cannot be undone");
    if (Read(o.model) != before)
        Fail("undo did not bring the text back");
    CheckReparse(o.model, scratch);
}

} // namespace fuzz_ppt_paste

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ppt_fuzz::Place place;
    static const bool written = (ppt_edit_fuzz::WriteDeck(place.file), true);
    (void)written;
    fuzz_ppt_paste::Run(data, size, place.root, place.file, place.scratch);
    return 0;
}
