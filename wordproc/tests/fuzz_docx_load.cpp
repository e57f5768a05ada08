// Fuzz target: arbitrary bytes opened as a .docx package through the model (recognised,
// unpacked, its parts loaded and every story passed over once), then every story's text read
// back in 1,000-character requests, as a view reads it (the first 10 requests of each). A run must
// never crash or hang, and must leave no working file once the document is closed or its open has
// failed.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/ooxml/xml-word-model.h"

namespace {

struct Place {
    std::string root, document, scratch;
    Place() {
        char pattern[] = "/tmp/ostx-fuzz-docx-load-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        document = root + "/doc.docx";
        scratch = root + "/scratch";
        std::filesystem::create_directory(scratch);
    }
    ~Place() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

bool ScratchIsEmpty(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string()[0] != '.')
            return false;
    return true;
}

/// Reads [first, first + count) of a story through its part in window-sized requests, at most
/// the first kMaxRequests of them: a seed with a long story must stay within the per-input time
/// limit under sanitizers; what the fuzzer makes of a package is short anyway.
constexpr uint32_t kMaxRequests = 10;

void ReadStory(DXmlDomainPart* part, uint32_t first, uint32_t count) {
    if (!part)
        return;
    if (count > kMaxRequests * 1000)
        count = kMaxRequests * 1000;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < 1000 ? count - done : 1000;
        VString text;
        if (part->GetText(first + done, n, &text) != kResultOk)
            return; // a failure is an answer; only a crash or a hang is a finding
        done += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place place;
    FILE* f = std::fopen(place.document.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();
    DPlatformExtenderCocoaTouch extender(place.scratch);
    if (extender.Init(nullptr) != kResultOk)
        std::abort();
    VFile file;
    if (file.Init(place.document.c_str()) != kResultOk)
        std::abort();
    {
        DXmlWordModel model;
        uint32_t flags = 0;
        if (model.OpenFile(&file, &extender, nullptr, nullptr, nullptr, &flags) == kResultOk) {
            DXmlFib* fib = model.GetXmlFib();
            // Document positions run main, footnotes, headers, comments, endnotes, text boxes.
            const uint32_t main = fib->GetMainTextCount();
            const uint32_t footnotes = fib->GetFootnoteTextCount();
            const uint32_t headers = fib->GetHeaderTextCount();
            const uint32_t comments = fib->GetCommentTextCount();
            const uint32_t endnotes = fib->GetEndnoteTextCount();
            const uint32_t textboxes = fib->GetTextboxTextCount();
            uint32_t at = 0;
            ReadStory(model.GetDomainPart(kDomainMain), at, main);
            at += main;
            ReadStory(model.GetDomainPart(kDomainFootnotes), at, footnotes);
            at += footnotes + headers;
            ReadStory(model.GetDomainPart(kDomainComments), at, comments);
            at += comments;
            ReadStory(model.GetDomainPart(kDomainEndnotes), at, endnotes);
            at += endnotes;
            ReadStory(model.GetDomainPart(kDomainTextBoxes), at, textboxes);
            if (model.CloseFile() != kResultOk)
                std::abort();
        }
        if (!ScratchIsEmpty(place.scratch))
            std::abort();
    }
    return 0;
}
