// Fuzz target: the input is a clipboard file pasted into a small document. Its first byte picks
// the format (bit 0: RTF, else plain UTF-16LE text) and the selection the paste replaces (the
// other bits); the rest is the file. RTF input is also read as a document's plain text. A paste may
// refuse damaged input with a result code, but it never crashes or hangs, and undoing everything
// gives back the document as it opened.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/rtf-parser.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/selection.h"

namespace {

std::u16string Wide(const VString& v) {
    std::u16string out;
    for (unsigned i = 0; i < v.GetNumChars(); ++i)
        out.push_back(char16_t(v.GetUCharAt(i)));
    return out;
}

struct Place {
    std::string root, scratch, clip;
    Place() {
        char pattern[] = "/tmp/ostx-fuzz-paste-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        scratch = root + "/scratch";
        clip = root + "/clip";
        std::filesystem::create_directory(scratch);
    }
    ~Place() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

std::u16string MainText(IModel* model) {
    uint32_t s = 0, e = 0;
    if (model->GetDomainRange(kDomainMain, &s, &e) != kResultOk)
        std::abort();
    VString v;
    if (model->GetText(kDomainMain, 0, e - s, &v) != kResultOk)
        std::abort();
    return Wide(v);
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static Place place;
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
    FILE* out = std::fopen(place.clip.c_str(), "wb");
    Check(out != nullptr);
    Check(std::fwrite(data + 1, 1, size - 1, out) == size - 1);
    Check(std::fclose(out) == 0);

    pgw_file_signature signature{};
    if (pgw_file_open_file(engine, reinterpret_cast<const uint16_t*>(path.c_str()), nullptr,
                           &signature, nullptr) != kResultOk)
        std::abort();
    IModel* model = PgwFileModel(engine);
    Check(model != nullptr);
    const std::u16string original = MainText(model);
    const uint32_t length = uint32_t(original.size());
    const uint32_t a = (data[0] >> 1) % length, b = (data[0] >> 4) % length;
    DSelection selection{a, b};
    Check(model->GetSelectionChanger()->SetSelection(kDomainMain, 1, &selection,
                                                     SelectionSourceType(0), 0x7FFF7FFF,
                                                     0x7FFF7FFF) == kResultOk);
    VFile clip;
    Check(clip.Init(place.clip.c_str()) == kResultOk);
    if (data[0] & 1) {
        // The same bytes read as a document's plain text: any result code, never a crash.
        Check(clip.Open(VFile::kRead) == kResultOk);
        DRTFParser reader;
        std::string text;
        if (reader.Init(&clip) == kResultOk)
            (void)reader.ReadPlainText(&text);
        Check(text.size() <= 4 * (size - 1) + 4);
        Check(clip.Close() == kResultOk);
    }
    const CoreClipboard entry{
        (data[0] & 1) ? DWordModelBase::kClipboardRTF : DWordModelBase::kClipboardPlainText, &clip};
    (void)model->Paste(&entry); // damaged input may be refused; what matters is what follows
    bool possible = true;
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
