// What the editing fuzz targets share: a small deck opened in a private folder, the texts of
// its blocks and notes, selections taken from the input, and the checks that end the run with
// a crash report when the model and a fresh parse, or the model and the expected texts, differ.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ppt_fuzz_common.h"
#include "ppt_reparse_check.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-change.h"
#include "slides/binary/selection.h"

namespace ppt_edit_fuzz {

namespace bos = Brommel_Ostrane_Stagewell;

/// Each slide's block texts then its note ("" when none), in slide order.
using Texts = std::vector<std::vector<std::u16string>>;

/// The deck every input edits: three slides with titles and bodies (one stored as bytes, one
/// beside other text) and a note on the first, written once at `path`.
inline void WriteDeck(const std::string& path) {
    using namespace ppt_test_deck;
    auto chars = [](const std::u16string& text) {
        Bytes data;
        for (char16_t c : text)
            data += U16(uint16_t(c));
        return Atom(4000, data);
    };
    auto header = [](uint32_t type) { return Atom(3999, U32(type)); };
    Deck deck;
    deck.slides = 3;
    deck.notes = true;
    deck.listText = {
        header(0) + chars(u"First") + header(1) + chars(u"one\rtwo") +
            Atom(4001, U32(4) + U16(0) + U32(0) + U32(4) + U16(1) + U32(0) + U32(8) + U32(0)),
        header(0) + Atom(4008, "Second") + header(1) + Atom(4008, "body"),
        header(0) + chars(u"Third") + header(4) + chars(u"other")};
    const Bytes shape = Box(
        0xF004, {Atom(0xF00A, U32(3000) + U32(0xA00)), Box(0xF00D, {header(2), chars(u"note")})});
    deck.notesContainer = Box(
        1008, {Atom(1009, U32(256) + U32(0)),
               Box(1036, {Box(0xF002, {Atom(0xF008, U32(1) + U32(3000)), Box(0xF003, {shape})})}),
               Atom(2032, Zeros(32))});
    ppt_test_deck::WriteDeck(path, Build(deck));
}

/// Reads bytes off the input; past its end every read is 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : Byte() % n; }
    std::u16string Text(size_t most) {
        const size_t n = Byte() % (most + 1);
        static const char16_t kUnits[] = {u'a',   u' ',   u'\r', u'\v', u'Z',  u'\u00E9',
                                          0xD83D, 0xDE00, u'\'', u'.',  u'\t', 0x2019};
        std::u16string out;
        for (size_t i = 0; i < n; ++i)
            out.push_back(kUnits[Byte() % (sizeof kUnits / sizeof kUnits[0])]);
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "edit fuzz: %s\n", what.c_str());
    std::abort();
}

inline std::u16string BlockText(bos::DPowerPointSlide* slide, uint32_t block) {
    uint16_t* text = nullptr;
    uint32_t length = 0;
    const ResultCode rc = block == bos::kPptNoteBlock
                              ? slide->GetNote(&text, &length)
                              : slide->GetTextBlockText(block, &text, &length);
    std::u16string out;
    if (rc == 0 && text)
        out.assign(reinterpret_cast<const char16_t*>(text), length);
    delete[] text;
    return out;
}

inline Texts Read(bos::DPowerPointFile* model,
                  std::vector<std::vector<uint32_t>>* types = nullptr) {
    Texts texts;
    if (types)
        types->clear();
    uint16_t count = 0;
    if (model->GetSlideCount(&count, false) != 0)
        Fail("no slide count");
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        bos::DPowerPointSlide* slide = nullptr;
        if (model->GetSlideID(i, &id, false) != 0 || model->GetSlideFromParent(id, &slide) != 0)
            Fail("a slide cannot be read");
        uint32_t blocks = 0;
        (void)slide->GetTextBlockCount(&blocks);
        std::vector<std::u16string> slideTexts;
        std::vector<uint32_t> slideTypes;
        for (uint32_t b = 0; b < blocks; ++b) {
            slideTexts.push_back(BlockText(slide, b));
            uint32_t type = 0;
            (void)slide->GetTextBlockType(b, &type);
            slideTypes.push_back(type);
        }
        bool has = false;
        (void)slide->HasNote(&has);
        slideTexts.push_back(has ? BlockText(slide, bos::kPptNoteBlock) : u"");
        slide->Release();
        texts.push_back(slideTexts);
        if (types)
            types->push_back(slideTypes);
    }
    return texts;
}

inline void CheckReparse(bos::DPowerPointFile* model, const std::string& folder) {
    const std::string difference = ppt_reparse::ReparseAndCompare(model, folder);
    if (!difference.empty())
        Fail(difference);
}

/// A model of the deck opened in the place's scratch folder; null when the deck is missing.
struct Opened {
    ppt_test_deck::TestPlatform platform;
    bos::DPowerPointFile* model = nullptr;
    bos::DPowerPointChange* change = nullptr;
    Opened(const std::string& deck, const std::string& scratch) : platform(scratch) {
        model = new bos::DPowerPointFile();
        VFile file;
        if (file.Init(deck.c_str()) != 0 ||
            model->OpenFile(&file, &platform, nullptr, nullptr) != 0 ||
            model->GetPowerPointChangeEngine(&change) != 0)
            Fail("the small deck does not open");
    }
    ~Opened() {
        (void)model->CloseFile();
        model->Release();
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
};

/// The overwrite rule: the paragraph mark at a replaced range's end survives.
inline void Overwrite(std::u16string* text, uint32_t start, uint32_t end,
                      const std::u16string& typed) {
    if (!typed.empty() && end > start && (*text)[end - 1] == u'\r' &&
        (end - start == 1 || (*text)[end - 2] != u'\r'))
        --end;
    text->replace(start, end - start, typed);
}

} // namespace ppt_edit_fuzz
