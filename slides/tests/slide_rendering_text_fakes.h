// A slide of text blocks held in memory: text, paragraph and character runs, bullets and
// auto-numbers, layout and title block. Free of the test framework, so that the fuzz target of
// the slide renderer's text can use it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/vstring.h"
#include "slides/binary/ppt-formats.h"
#include "slides/binary/slide-interface.h"

namespace slide_text_support {

namespace bos = Brommel_Ostrane_Stagewell;

// The array comes from new[] and passes to whoever receives it, who has to release it with
// delete[]. It holds one unit more than the text for the terminating 0, so "Mid" takes four units.
inline uint16_t* CopyText(const std::u16string& s) {
    auto* out = new uint16_t[s.size() + 1];
    std::copy(s.begin(), s.end(), out);
    out[s.size()] = 0;
    return out;
}

// A run stores its length and no start: it begins where the lengths of the runs before it add up
// to. Nothing checks that the lengths cover the block's text.
struct ParaRun {
    uint32_t length;
    bos::PowerPointParaFormat format;
};

struct CharRun {
    uint32_t length;
    bos::PowerPointCharFormat format;
};

struct TextBlock {
    std::u16string text;
    std::vector<ParaRun> paras; // none: every run lookup fails
    // Looked up by run number, separately from the paragraph runs, so the two lists may split the
    // text at different places.
    std::vector<CharRun> chars;
    /// Handed out for a bulleted paragraph instead of its bullet character.
    std::u16string autoNumber;
};

/// A character run of `length` characters at `points`, in font `font`.
inline CharRun Chars(uint32_t length, uint16_t points, uint16_t font = 0, uint16_t style = 0) {
    bos::PowerPointCharFormat f{};
    // The mask names the three fields filled below; a further field set here needs its own bit as
    // well.
    f.mask = bos::kPptCharSize | bos::kPptCharFont | bos::kPptCharStyle;
    f.size = points;
    f.font = font;
    f.style = style;
    return CharRun{length, f};
}

// The format is value-initialised. A test that wants a bullet sets bit 0 of bulletFlags and a
// non-zero bulletChar on the run, since GetTextBlockAutoNumber asks for both.
inline ParaRun Para(uint32_t length) {
    return ParaRun{length, bos::PowerPointParaFormat{}};
}

// Each getter answers from the public fields at the time of the call, so a test can change them
// between two draws. The private destructor forces the slide onto the heap, where the last Release
// deletes it.
class TextSlide : public bos::ISlide {
public:
    std::vector<TextBlock> blocks;
    uint32_t id = 300;
    // 0xFFFFFFFF stands for a slide without a title: GetTitleTextBlock still writes it out but
    // returns kErrIndexPastEnd.
    uint32_t titleBlock = 0xFFFFFFFFu;
    uint32_t layout = 0;
    /// The layout's placeholder type for each index.
    std::vector<uint32_t> layoutTypes;
    /// The text types the runs were asked for under.
    std::vector<uint32_t> typesAsked;

    int32_t AddRef() override { return ++m_refs; }
    int32_t Release() override {
        // The new count is kept in a local because m_refs is gone once the object has deleted
        // itself.
        const int32_t n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    ResultCode GetSlideID(uint32_t* out) override {
        *out = id;
        return kResultOk;
    }
    ResultCode GetMasterSlideID(uint32_t* out) override {
        *out = 0;
        return kResultOk;
    }
    ResultCode GetTitleTextBlock(uint32_t* index) override {
        *index = titleBlock;
        return titleBlock == 0xFFFFFFFFu ? kErrIndexPastEnd : kResultOk;
    }
    ResultCode GetTextBlockCount(uint32_t* count) override {
        *count = uint32_t(blocks.size());
        return kResultOk;
    }
    ResultCode GetTextBlockType(uint32_t, uint32_t* type) override {
        *type = 4;
        return kResultOk;
    }
    // The length is written even when no text pointer is given, so a caller can ask for the size
    // alone. The text is a fresh copy from CopyText that the caller owns.
    ResultCode GetTextBlockText(uint32_t index, uint16_t** text, uint32_t* length) override {
        if (index >= blocks.size())
            return kErrIndexPastEnd;
        *length = uint32_t(blocks[index].text.size());
        if (text)
            *text = CopyText(blocks[index].text);
        return kResultOk;
    }
    ResultCode GetTextBlockParaFmtRun(uint32_t index, uint32_t type, uint16_t run, uint32_t* length,
                                      uint16_t* level, bos::PowerPointParaFormat* format) override {
        // Noted before the range check, so a lookup that fails is recorded too. The character
        // runs' getter records nothing.
        typesAsked.push_back(type);
        // The block index is tested first because the run test reads blocks[index]. A run number
        // equal to the number of runs already fails.
        if (index >= blocks.size() || run >= blocks[index].paras.size())
            return 0x07372C2A;
        *length = blocks[index].paras[run].length;
        *level = 0;
        *format = blocks[index].paras[run].format;
        return kResultOk;
    }
    ResultCode GetTextBlockCharFmtRun(uint32_t index, uint32_t, uint16_t run, uint32_t* length,
                                      bos::PowerPointCharFormat* format) override {
        if (index >= blocks.size() || run >= blocks[index].chars.size())
            return 0x07372C2A;
        *length = blocks[index].chars[run].length;
        *format = blocks[index].chars[run].format;
        return kResultOk;
    }
    ResultCode GetTextBlockAutoNumber(uint32_t index, uint32_t, uint32_t offset, VString* text,
                                      bool* isBullet) override {
        // Both outputs are set before any return, so an early exit leaves empty text and no
        // bullet.
        text->Clear();
        *isBullet = false;
        if (index >= blocks.size())
            return kErrIndexPastEnd;
        const TextBlock& b = blocks[index];
        uint32_t at = 0;
        for (const ParaRun& p : b.paras) {
            // With paragraphs of 4 and 3 characters, offset 5 fails 5 < 4, then matches 5 < 4 + 3
            // in the second. The address comparison lets the last paragraph take every offset at
            // or past the end.
            if (offset < at + p.length || &p == &b.paras.back()) {
                // A paragraph without a bullet is a success with empty text, not an error.
                if (!(p.format.bulletFlags & 1) || p.format.bulletChar == 0)
                    return kResultOk;
                // The number text wins over the bullet character, and isBullet stays false, which
                // is how the caller tells the two apart.
                if (!b.autoNumber.empty())
                    return text->SetString(reinterpret_cast<const uint16_t*>(b.autoNumber.data()),
                                           unsigned(b.autoNumber.size()), VString::kEncodeUTF16LE);
                *isBullet = true;
                return text->SetString(&p.format.bulletChar, 1, VString::kEncodeUTF16LE);
            }
            at += p.length;
        }
        // Reached only when the block has no paragraph runs, as the last run otherwise takes any
        // offset.
        return kResultOk;
    }
    ResultCode GetTextBlockFlags(uint32_t, uint32_t* flags) override {
        *flags = 0;
        return kResultOk;
    }
    ResultCode GetNoteBlockParagraphBounds(uint32_t, uint32_t, uint32_t*, uint32_t*) override {
        return kErrNotImplemented;
    }
    ResultCode GetSlideLayout(uint32_t* out) override {
        *out = layout;
        return kResultOk;
    }
    ResultCode GetLayoutPlaceholderType(uint32_t i, uint32_t* type) override {
        if (i >= layoutTypes.size())
            return kErrIndexPastEnd;
        *type = layoutTypes[i];
        return kResultOk;
    }
    ResultCode AddTextboxesAsTextBlocks() override { return kResultOk; }
    ResultCode HasNote(bool* has) override {
        *has = false;
        return kResultOk;
    }
    ResultCode GetNote(uint16_t**, uint32_t*) override { return kErrNotImplemented; }
    ResultCode GetNoteInParts(uint32_t, uint16_t*, uint32_t, uint32_t*) override {
        return kErrNotImplemented;
    }
    // TextRig's canvas and ratio rest on these numbers: 5760 / 8 = 720 and 4320 / 8 = 540 pixels.
    // Change them together.
    ResultCode GetDimensions(uint32_t* w, uint32_t* h) override {
        *w = 5760;
        *h = 4320;
        return kResultOk;
    }
    ResultCode UsesMasterSlideBackground(bool* uses) override {
        *uses = false;
        return kResultOk;
    }
    ResultCode LoadMasterTextStyles() override { return kResultOk; }
    ResultCode HasDrawing(bool* has) override {
        *has = true;
        return kResultOk;
    }
    /// Plain colours 0x00BBGGRR; anything else black.
    ResultCode GetRGB(uint32_t colour, uint8_t* flag, uint8_t* r, uint8_t* g, uint8_t* b) override {
        *flag = 0;
        *r = uint8_t(colour);
        *g = uint8_t(colour >> 8);
        *b = uint8_t(colour >> 16);
        return kResultOk;
    }
    // Background and objects report success without calling back, so nothing but the text under
    // test reaches the canvas through this slide.
    ResultCode RenderSlideBackground(bos::IPowerPointModelDrawCallback*) override {
        return kResultOk;
    }
    ResultCode RenderSlideObjects(bos::IPowerPointModelDrawCallback*, bool) override {
        return kResultOk;
    }
    ResultCode SetBackgroundRenderCache(bos::DPowerPointSlideRenderingCache*) override {
        return kResultOk;
    }
    ResultCode GetTextBlockParagraphBoundaries(uint32_t, uint32_t, uint32_t*, uint32_t*) override {
        return kErrNotImplemented;
    }

private:
    ~TextSlide() override = default;
    // Starts at 1 for the creator, whose single Release balances the new.
    int32_t m_refs = 1;
};

} // namespace slide_text_support
