// Fuzz target: small decks opened through the engine's module interface with both text views
// on bitmap canvases, then driven by the input: typing, returns, backspaces, indents, undo,
// redo, taps, drags, arrow keys and scrolls on the outline or the notes view. Any crash, hang,
// leak or undefined behaviour is a finding; results of refused edits are not.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/scratch.h"
#include "graphics/font-manager-quartz.h"
#include "views_script_support.h"

namespace fuzz_slides_views {

struct Place {
    std::string root;
    std::string decks[2];
    DFontManagerQuartz* fonts = nullptr;
    Place() {
        char pattern[] = "/tmp/ostx-fuzz-views-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        ScratchSetRoot((root + "/scratch").c_str());
        const char* names[2] = {"bullets.ppt", "54332a.ppt"};
        for (int i = 0; i < 2; ++i) {
            decks[i] = root + "/" + names[i];
            std::filesystem::copy_file(std::string(OSTX_CORPUS_DIR) + "/poi/slideshow/" + names[i],
                                       decks[i]);
        }
        fonts = new DFontManagerQuartz;
        if (fonts->Init() != kResultOk)
            std::abort();
    }
    ~Place() {
        (void)fonts->ReleaseFontManager();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

/// Four input bytes per draw; zeros once the input runs out.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t operator()() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | (m_at < m_size ? m_data[m_at++] : 0);
        return v;
    }
    bool Done() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace fuzz_slides_views

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace bos = Brommel_Ostrane_Stagewell;
    static fuzz_slides_views::Place place;
    if (size < 1)
        return 0;
    const uint8_t head = data[0];
    fuzz_slides_views::Bytes bytes(data + 1, size - 1);
    views_script::Session session(place.fonts, 240 + (head & 0x30) * 4, 120 + (head & 0xC0));
    if (session.Open(place.decks[head & 1]) != kResultOk)
        return 0;
    session.SetStepView((head & 2) ? bos::kSgwViewNotes : bos::kSgwViewOutline);
    std::string what;
    for (int step = 0; step < 48 && !bytes.Done(); ++step)
        (void)session.Step(bytes, &what);
    return 0;
}
