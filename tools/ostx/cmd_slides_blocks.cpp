// ostx slides blocks FILE... [--slide N] [--notes]: each slide's text blocks as the engine's
// views and renderer receive them through the slide interface, so .ppt and .pptx alike:
//
//   slide N id ID blocks COUNT [title B]
//   block B type T flags F length L "TEXT"
//   para P length L level V align A spacing S before B after A indent I bullet-indent J
//        [bullet "C"|number "TEXT"]
//   run R length L font "NAME" size S bold B italic I underline U colour RRGGBB[/FLAGS]
//
// A field the resolved format leaves unset prints as "-". With --notes the slide's notes follow
// its blocks as "notes length L "TEXT"" with their paragraphs and runs, or "notes none".
// Text is UTF-8 with paragraph marks as \r, line breaks as \v, tabs as \t, quotes and
// backslashes escaped.
#include <cstdio>
#include <string>
#include <vector>

#include "cmd_slides.h"
#include "commands.h"
#include "core/result-names.h"
#include "core/vstring.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/ppt-formats.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/selection.h"
#include "slides/binary/slide-interface.h"
#include "slides/engine/action-manager.h"
#include "slides/engine/sgw-engine.h"
#include "slides/ooxml/xml-slide-part.h"

namespace ostx_slides {

namespace bos = Brommel_Ostrane_Stagewell;

namespace slides_blocks_cmd {

constexpr const char kUsage[] = "slides blocks";

struct BlocksOptions {
    int slide = 0; ///< from 1; 0 for every slide
    bool notes = false;
};

/// A slide reference released on every way out.
struct HeldSlide {
    bos::ISlide* slide = nullptr;
    HeldSlide() = default;
    HeldSlide(const HeldSlide&) = delete;
    HeldSlide& operator=(const HeldSlide&) = delete;
    ~HeldSlide() {
        if (slide)
            slide->Release();
    }
};

/// A text the model allocated with new[].
struct HeldText {
    uint16_t* text = nullptr;
    HeldText() = default;
    HeldText(const HeldText&) = delete;
    HeldText& operator=(const HeldText&) = delete;
    ~HeldText() { delete[] text; }
};

std::string Quoted(const uint16_t* text, size_t length) {
    std::string out = "\"";
    for (const char c : ToUtf8(text, length)) {
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\v':
            out += "\\v";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string Quoted(const VString& text) {
    std::vector<uint16_t> units;
    for (unsigned i = 0; i < text.GetNumChars(); ++i)
        units.push_back(uint16_t(text.GetUCharAt(i)));
    return Quoted(units.data(), units.size());
}

std::string Field(bool present, long long value) {
    return present ? std::to_string(value) : std::string("-");
}

std::string FontName(bos::IDataProvider* model, uint16_t font) {
    uint16_t name[64] = {};
    // A name longer than the buffer still comes back cut and terminated.
    const ResultCode rc = model->GetFontInfo(font, nullptr, nullptr, nullptr, name, sizeof name);
    if (rc != kResultOk && name[0] == 0) {
        std::string unknown = "?"; // appended: g++ 12 warns falsely about "?" + to_string
        unknown += std::to_string(font);
        return unknown;
    }
    size_t length = 0;
    while (length + 1 < sizeof name / sizeof name[0] && name[length] != 0)
        ++length;
    return Quoted(name, length);
}

std::string Colour(bos::ISlide* slide, uint32_t colour) {
    uint8_t flag = 0, r = 0, g = 0, b = 0;
    if (slide->GetRGB(colour, &flag, &r, &g, &b) != kResultOk)
        return "?";
    char text[24];
    if (flag != 0)
        std::snprintf(text, sizeof text, "%02X%02X%02X/%02X", r, g, b, flag);
    else
        std::snprintf(text, sizeof text, "%02X%02X%02X", r, g, b);
    return text;
}

/// The codes with which either model says a run index lies past the block's last run.
bool PastLastRun(ResultCode rc) {
    return rc == bos::kErrPptNoSuchRun || rc == bos::kErrPptxParagraphIndex ||
           rc == bos::kErrPptxNoRun;
}

/// Walks the runs of a block: `get` fills one run's length (false past the last run). The
/// lengths cover the block's `chars` characters (the binary model counts the closing mark in
/// its last run); an empty last paragraph after them is shown too.
template <typename Get> ResultCode WalkRuns(uint32_t chars, Get get) {
    uint32_t sum = 0;
    for (uint32_t run = 0; run < 0xFFFF; ++run) {
        uint32_t length = 0;
        bool more = false;
        OSTX_TRY(get(uint16_t(run), sum, sum >= chars && run > 0, &length, &more));
        if (!more)
            break;
        sum += length;
        if (sum >= chars && run > 0 && length == 0)
            break;
    }
    return kResultOk;
}

ResultCode PutParagraphs(bos::ISlide* slide, uint32_t block, uint32_t chars, std::string* out) {
    return WalkRuns(
        chars,
        [&](uint16_t run, uint32_t start, bool onlyEmpty, uint32_t* length,
            bool* more) -> ResultCode {
            bos::PowerPointParaFormat p{};
            uint16_t level = 0;
            const ResultCode rc =
                slide->GetTextBlockParaFmtRun(block, 0xFFFFFFFF, run, length, &level, &p);
            if (PastLastRun(rc) && (run > 0 || chars == 0))
                return kResultOk;
            OSTX_TRY(rc);
            // Past the block's characters only an empty closing paragraph is shown.
            if (onlyEmpty && *length != 0)
                return kResultOk;
            *more = true;
            VString number;
            bool isChar = false;
            if (chars > 0)
                OSTX_TRY(slide->GetTextBlockAutoNumber(
                    block, 0xFFFFFFFF, start < chars ? start : chars - 1, &number, &isChar));
            const uint32_t m = p.mask;
            *out += "para " + std::to_string(run) + " length " + std::to_string(*length) +
                    " level " + std::to_string(level) + " align " +
                    Field(m & bos::kPptParaAlignment, p.alignment) + " spacing " +
                    Field(m & bos::kPptParaLineSpacing, p.lineSpacing) + " before " +
                    Field(m & bos::kPptParaSpaceBefore, p.spaceBefore) + " after " +
                    Field(m & bos::kPptParaSpaceAfter, p.spaceAfter) + " indent " +
                    Field(m & bos::kPptParaLeftMargin, p.leftMargin) + " bullet-indent " +
                    Field(m & bos::kPptParaIndent, p.indent);
            if (!number.IsEmpty())
                *out += std::string(isChar ? " bullet " : " number ") + Quoted(number);
            *out += '\n';
            return kResultOk;
        });
}

ResultCode PutRuns(bos::IDataProvider* model, bos::ISlide* slide, uint32_t block, uint32_t chars,
                   std::string* out) {
    return WalkRuns(
        chars,
        [&](uint16_t run, uint32_t, bool onlyEmpty, uint32_t* length, bool* more) -> ResultCode {
            bos::PowerPointCharFormat c{};
            const ResultCode rc = slide->GetTextBlockCharFmtRun(block, 0xFFFFFFFF, run, length, &c);
            if (PastLastRun(rc) && (run > 0 || chars == 0))
                return kResultOk;
            OSTX_TRY(rc);
            if (onlyEmpty && *length != 0)
                return kResultOk;
            *more = true;
            const bool styled = (c.mask & bos::kPptCharStyle) != 0;
            *out += "run " + std::to_string(run) + " length " + std::to_string(*length) + " font " +
                    ((c.mask & bos::kPptCharFont) ? FontName(model, c.font) : std::string("-")) +
                    " size " + Field(c.mask & bos::kPptCharSize, c.size) + " bold " +
                    Field(styled, c.style & 1) + " italic " + Field(styled, (c.style >> 1) & 1) +
                    " underline " + Field(styled, (c.style >> 2) & 1) + " colour " +
                    ((c.mask & bos::kPptCharColour) ? Colour(slide, c.colour) : std::string("-")) +
                    '\n';
            return kResultOk;
        });
}

ResultCode PutNotes(bos::IDataProvider* model, bos::ISlide* slide, std::string* out) {
    bool has = false;
    ResultCode rc = slide->HasNote(&has);
    if (rc == bos::kErrPptNotSupported) {
        *out += "notes not supported\n";
        return kResultOk;
    }
    OSTX_TRY(rc);
    if (!has) {
        *out += "notes none\n";
        return kResultOk;
    }
    HeldText text;
    uint32_t length = 0;
    OSTX_TRY(slide->GetNote(&text.text, &length));
    *out += "notes length " + std::to_string(length) + " " + Quoted(text.text, length) + "\n";
    // The formats of the notes body: a model that keeps none says so and the text stands alone.
    std::string formats;
    rc = PutParagraphs(slide, bos::kPptNoteBlock, length, &formats);
    if (rc == kResultOk)
        rc = PutRuns(model, slide, bos::kPptNoteBlock, length, &formats);
    if (rc == kResultOk)
        *out += formats;
    else
        *out += std::string("notes formats (") + ResultCodeHex(rc) + ")\n";
    return kResultOk;
}

ResultCode PutSlide(bos::IDataProvider* model, uint16_t index, const BlocksOptions& options,
                    std::string* out) {
    uint32_t id = 0;
    OSTX_TRY(model->GetSlideID(index, &id, false));
    HeldSlide held;
    OSTX_TRY(model->GetSlide(id, &held.slide));
    bos::ISlide* slide = held.slide;
    // Every text the slide shows: text boxes and table cells too, not only its placeholders.
    OSTX_TRY(slide->AddTextboxesAsTextBlocks());
    uint32_t count = 0;
    OSTX_TRY(slide->GetTextBlockCount(&count));
    uint32_t title = 0;
    const bool titled = slide->GetTitleTextBlock(&title) == kResultOk;
    *out += "slide " + std::to_string(index + 1) + " id " + std::to_string(id) + " blocks " +
            std::to_string(count) + (titled ? " title " + std::to_string(title) : "") + "\n";
    for (uint32_t block = 0; block < count; ++block) {
        uint32_t type = 0, flags = 0, length = 0;
        OSTX_TRY(slide->GetTextBlockType(block, &type));
        OSTX_TRY(slide->GetTextBlockFlags(block, &flags));
        HeldText text;
        OSTX_TRY(slide->GetTextBlockText(block, &text.text, &length));
        if (!text.text)
            length = 0;
        *out += "block " + std::to_string(block) + " type " + std::to_string(type) + " flags " +
                std::to_string(flags) + " length " + std::to_string(length) + " " +
                Quoted(text.text, length) + "\n";
        OSTX_TRY(PutParagraphs(slide, block, length, out));
        OSTX_TRY(PutRuns(model, slide, block, length, out));
    }
    if (options.notes)
        OSTX_TRY(PutNotes(model, slide, out));
    return kResultOk;
}

int Blocks(const std::string& path, const BlocksOptions& options, ByteSink* out) {
    SlidesEngine engine;
    if (int status = engine.Create())
        return status;
    if (int status = engine.Open(path))
        return status;
    bos::DSGWEngineBase* base = SgwEngineOf(engine.Handle());
    bos::IDataProvider* model =
        base && base->GetActionManager() ? base->GetActionManager()->GetModel() : nullptr;
    if (!model)
        return Fail(path, "no document model");
    uint16_t count = 0;
    if (ResultCode rc = model->GetSlideCount(&count, false))
        return FailCode(path, rc, nullptr, "slide count");
    if (options.slide > count)
        return Fail(path, "no slide " + std::to_string(options.slide) + " (the file has " +
                              std::to_string(count) + ")");
    std::string text;
    for (uint16_t i = 0; i < count; ++i) {
        if (options.slide != 0 && i + 1 != options.slide)
            continue;
        if (ResultCode rc = PutSlide(model, i, options, &text)) {
            out->Write(text);
            return FailCode(path, rc, nullptr, ("slide " + std::to_string(i + 1)).c_str());
        }
    }
    out->Write(text);
    return 0;
}

} // namespace slides_blocks_cmd

int RunSlidesBlocks(Args& args) {
    using namespace slides_blocks_cmd;
    Options options;
    std::string error;
    if (!options.Parse(args, {{"--slide", true}, {"--notes", false}}, &error))
        return FailUsage(kUsage, error);
    BlocksOptions chosen;
    chosen.notes = options.Has("--notes");
    if (options.Has("--slide")) {
        const std::string value = options.Value("--slide");
        if (!ParseNumber(value.data(), value.data() + value.size(), 1, 65535, &chosen.slide))
            return FailUsage(kUsage, "the slide is a number from 1");
    }
    if (args.empty())
        return FailUsage(kUsage, "no file given");
    ByteSink out;
    const int status = ForEachFile(
        args, &out, [&](const std::string& path) { return Blocks(path, chosen, &out); });
    if (out.Failed())
        return FailStdout(out.Error());
    return status;
}

} // namespace ostx_slides
