// A slide of text blocks held in memory (text, paragraph and character runs, bullets), a model
// that serves font names as both presentation models do (cut to the caller's buffer with
// 0x07372CFC), and a recording canvas with the project's fonts: what the slide renderer's text
// tests draw through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vstring.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/binary/ppt-formats.h"
#include "slides/binary/slide-interface.h"
#include "slides/engine/slide-rendering.h"
#include "test_model_base_fake.h"
#include "testsupport/graphics/recording-canvas.h"

namespace slide_text_support {

namespace bos = Brommel_Ostrane_Stagewell;
using testsupport::CanvasCall;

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
    std::vector<CharRun> chars;
    /// Handed out for a bulleted paragraph instead of its bullet character.
    std::u16string autoNumber;
};

/// A character run of `length` characters at `points`, in font `font`.
inline CharRun Chars(uint32_t length, uint16_t points, uint16_t font = 0, uint16_t style = 0) {
    bos::PowerPointCharFormat f{};
    f.mask = bos::kPptCharSize | bos::kPptCharFont | bos::kPptCharStyle;
    f.size = points;
    f.font = font;
    f.style = style;
    return CharRun{length, f};
}

inline ParaRun Para(uint32_t length) {
    return ParaRun{length, bos::PowerPointParaFormat{}};
}

class TextSlide : public bos::ISlide {
public:
    std::vector<TextBlock> blocks;
    uint32_t id = 300;
    uint32_t titleBlock = 0xFFFFFFFFu;
    uint32_t layout = 0;
    /// The layout's placeholder type for each index.
    std::vector<uint32_t> layoutTypes;

    int32_t AddRef() override { return ++m_refs; }
    int32_t Release() override {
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
    ResultCode GetTextBlockText(uint32_t index, uint16_t** text, uint32_t* length) override {
        if (index >= blocks.size())
            return kErrIndexPastEnd;
        *length = uint32_t(blocks[index].text.size());
        if (text)
            *text = slides_fake::CopyOut(blocks[index].text);
        return kResultOk;
    }
    ResultCode GetTextBlockParaFmtRun(uint32_t index, uint32_t, uint16_t run, uint32_t* length,
                                      uint16_t* level, bos::PowerPointParaFormat* format) override {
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
        text->Clear();
        *isBullet = false;
        if (index >= blocks.size())
            return kErrIndexPastEnd;
        const TextBlock& b = blocks[index];
        uint32_t at = 0;
        for (const ParaRun& p : b.paras) {
            if (offset < at + p.length || &p == &b.paras.back()) {
                if (!(p.format.bulletFlags & 1) || p.format.bulletChar == 0)
                    return kResultOk;
                if (!b.autoNumber.empty())
                    return text->SetString(reinterpret_cast<const uint16_t*>(b.autoNumber.data()),
                                           unsigned(b.autoNumber.size()), VString::kEncodeUTF16LE);
                *isBullet = true;
                return text->SetString(&p.format.bulletChar, 1, VString::kEncodeUTF16LE);
            }
            at += p.length;
        }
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
    int32_t m_refs = 1;
};

/// Font names as the models serve them: cut to the buffer, terminated, 0x07372CFC when cut.
class FontModel : public slides_fake::FakeModel {
public:
    std::vector<std::u16string> fonts{u"Liberation Sans"};
    std::vector<uint16_t> bufferSizes;

    ResultCode GetFontInfo(uint16_t font, uint16_t* charSet, uint16_t* pitch, uint16_t* family,
                           uint16_t* name, uint16_t nameBytes) override {
        if (font >= fonts.size())
            return 0x07372C03;
        if (charSet)
            *charSet = 0;
        if (pitch)
            *pitch = 0;
        if (family)
            *family = 2; // swiss
        if (!name)
            return kResultOk;
        bufferSizes.push_back(nameBytes);
        const size_t room = nameBytes / 2;
        if (room == 0)
            return 0x07372CFC;
        const size_t copied = std::min(fonts[font].size(), room - 1);
        for (size_t i = 0; i < copied; ++i)
            name[i] = fonts[font][i];
        name[copied] = 0;
        return copied < fonts[font].size() ? 0x07372CFC : kResultOk;
    }
};

/// The project's font manager, noting every name it is asked to map.
class NameNotingFonts : public IZuvFontManager {
public:
    explicit NameNotingFonts(IZuvFontManager* real) : m_real(real) {}
    std::vector<std::u16string> names;

    ResultCode Init() override { return kResultOk; }
    ResultCode AddRefFontManager() override { return kResultOk; }
    ResultCode ReleaseFontManager() override { return kResultOk; }
    ResultCode GetFamilyCount(unsigned* count) override { return m_real->GetFamilyCount(count); }
    ResultCode MapFont(const DFontSpec& request, unsigned* index, bool* exact) override {
        std::u16string name;
        for (unsigned i = 0; request.faceName && i < request.faceName->GetNumChars(); ++i)
            name.push_back(char16_t(request.faceName->GetUCharAt(i)));
        names.push_back(name);
        return m_real->MapFont(request, index, exact);
    }
    ResultCode LoadFontFamily(unsigned index, IZuvFont** font) override {
        return m_real->LoadFontFamily(index, font);
    }
    ResultCode LoadFontFamily(IZuvStream* stream, IZuvFont** font) override {
        return m_real->LoadFontFamily(stream, font);
    }
    CharacterSet GetCharacterSet(unsigned short ch) override { return m_real->GetCharacterSet(ch); }

private:
    IZuvFontManager* m_real;
};

/// A renderer drawing into a recording canvas of 720 x 540 pixels with the project's fonts;
/// the slide is 5760 master units wide, so the ratio is 1 : 8 and a point is a pixel.
struct TextRig {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    NameNotingFonts noting{fonts};
    testsupport::RecordingCanvas* canvas = new testsupport::RecordingCanvas;
    FontModel model;
    TextSlide* slide = new TextSlide;
    bos::DPowerPointSlideRendering* renderer = new bos::DPowerPointSlideRendering;
    bos::ShapeRenderData shape{};
    static constexpr DRatio kRatio{1, 8};

    explicit TextRig(bos::FindResultListMgr* findList = nullptr) {
        EXPECT_EQ(kResultOk, fonts->Init());
        DRect r{0, 0, 720, 540};
        EXPECT_EQ(kResultOk, canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts));
        EXPECT_EQ(kResultOk, canvas->Clear(DRGBValue{0, 255, 255, 255}));
        EXPECT_EQ(kResultOk,
                  renderer->Init(&noting, nullptr, nullptr, nullptr, &model, slide, findList));
        EXPECT_EQ(kResultOk, renderer->SetTarget(canvas, 720, 540));
        canvas->Forget();
        shape.shapeType = 202;
        shape.shapeId = 2;
        shape.placeholderPosition = 0xFFFFFFFFu;
        shape.recordFlags = bos::kPptShapeRecordRead | bos::kPptShapeAnchorRead;
        shape.anchor = bos::PptRect16{400, 400, 4400, 2400};
    }
    ~TextRig() {
        renderer->Release();
        slide->Release();
        (void)canvas->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }
    TextRig(const TextRig&) = delete;
    TextRig& operator=(const TextRig&) = delete;

    /// One block of `text` in one paragraph and one run of `points`.
    TextBlock& Block(const std::u16string& text, uint16_t points = 20) {
        slide->blocks.push_back(TextBlock{text, {Para(uint32_t(text.size()))},
                                          {Chars(uint32_t(text.size()), points)}, {}});
        return slide->blocks.back();
    }
    void SetProp(unsigned slot, uint32_t value) {
        shape.props[slot].flags = bos::kPptPropSet;
        shape.props[slot].value = value;
    }
    ResultCode Draw(uint32_t index = 0) {
        canvas->Forget();
        return renderer->DrawTextBlock(slide, index, &shape, kRatio);
    }
    std::vector<CanvasCall> Glyphs() const { return canvas->Calls(CanvasCall::Char); }
    /// The glyphs drawn of one character, in order.
    std::vector<CanvasCall> Glyphs(char16_t ch) const {
        std::vector<CanvasCall> out;
        for (const CanvasCall& c : Glyphs())
            if (c.text == std::u16string(1, ch))
                out.push_back(c);
        return out;
    }
    /// The text rectangle's left and top in pixels, with no insets.
    int32_t Left() const { return (shape.anchor.left + 72) / 8; }
    int32_t Top() const { return shape.anchor.top / 8; }
    int32_t Room() const { return (shape.anchor.right - shape.anchor.left - 72) / 8; }
    int32_t Avail() const { return (shape.anchor.bottom - shape.anchor.top) / 8; }
    /// The canvas's metrics for `points` in the default face.
    void Metrics(uint32_t points, unsigned short* ascent, unsigned short* height,
                 const char16_t* face = u"Liberation Sans") {
        VString name;
        EXPECT_EQ(kResultOk, name.SetString(reinterpret_cast<const uint16_t*>(face),
                                            unsigned(std::u16string(face).size()),
                                            VString::kEncodeUTF16LE));
        DFontSpec spec{&name, IZuvFontManager::kWestern, 0, points, false, false, 1.0f};
        bool exact = false;
        EXPECT_EQ(kResultOk, canvas->SetFont(spec, &exact));
        unsigned short descent = 0;
        EXPECT_EQ(kResultOk,
                  canvas->GetCurrentFontProperties(nullptr, ascent, &descent, height, nullptr));
    }
    unsigned Width(char16_t ch, uint32_t points) {
        unsigned short a = 0, h = 0;
        Metrics(points, &a, &h);
        unsigned w = 0;
        EXPECT_EQ(kResultOk, canvas->GetUCharPixWidth(ch, &w));
        return w;
    }
};

} // namespace slide_text_support
