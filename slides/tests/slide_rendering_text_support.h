// A model that serves font names as both presentation models do (cut to the caller's buffer
// with 0x07372CFC), a font manager that notes the names asked for, and a recording canvas with
// the project's fonts that a slide renderer draws a fake slide's text into: what the slide
// renderer's text tests draw through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vstring.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slide_rendering_text_fakes.h"
#include "slides/engine/slide-rendering.h"
#include "test_model_base_fake.h"
#include "testsupport/graphics/recording-canvas.h"

namespace slide_text_support {

using testsupport::CanvasCall;

/// Font names as the models serve them: cut to the buffer, terminated, 0x07372CFC when cut.
class FontModel : public slides_fake::FakeModel {
public:
    std::vector<std::u16string> fonts{u"Arial"};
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
        slide->blocks.push_back(TextBlock{
            text, {Para(uint32_t(text.size()))}, {Chars(uint32_t(text.size()), points)}, {}});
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
                 const char16_t* face = u"Arial") {
        VString name;
        EXPECT_EQ(kResultOk,
                  name.SetString(reinterpret_cast<const uint16_t*>(face),
                                 unsigned(std::u16string(face).size()), VString::kEncodeUTF16LE));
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
