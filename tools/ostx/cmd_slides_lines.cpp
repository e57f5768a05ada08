// ostx slides lines: the outline's or the notes' lines as the views compose them over the
// model's flattened text, without drawing. One output line per composed line:
//
//   START END HEIGHT [slide N] [bullet "TEXT"] [marker N] "LINE TEXT"
//
// with the slide box's number, the bullet and the block marker on the first line of the
// paragraphs that have them; paragraph marks and line breaks in the text show as \r and \v.
#include <string>
#include <vector>

#include "cmd_slides.h"
#include "commands.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/model-interface.h"
#include "slides/engine/action-manager.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/line-manager.h"
#include "slides/engine/render-canvas-manager.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "slides/engine/sgw-engine.h"
#include "slides/engine/view-lines.h"

namespace ostx_slides {

namespace bos = Brommel_Ostrane_Stagewell;

namespace slides_lines_cmd {

// The defaults hold for each option not given. A `slide` of -1 means no filter, which works
// because the option itself accepts only 0 and up.
struct LinesOptions {
    sgw_view_mode view = bos::kSgwViewOutline;
    int slide = -1;
    int width = kViewWidth;
    int dpi = 72;
};

// A canvas and its font manager for measuring, released on every way out.
struct MeasuringCanvas {
    DFontManagerQuartz* fonts = nullptr;
    DCanvasQuartzBitmap* canvas = nullptr;
    // The canvas goes first because it was initialised with the font manager and may still use it.
    // Both pointers start as null, so an early return between the two allocations releases only
    // what exists.
    ~MeasuringCanvas() {
        if (canvas)
            (void)canvas->ReleaseCanvas();
        if (fonts)
            (void)fonts->ReleaseFontManager();
    }
};

// Keeps each composed line on one output line and its quotes unambiguous: quotes and backslashes
// get a backslash, and other control characters become two hex digits, so a line feed shows as
// \x0a.
std::string Escaped(const uint16_t* text, size_t length) {
    std::string out;
    for (const std::string& piece : {ToUtf8(text, length)}) {
        for (char c : piece) {
            if (c == '\r')
                out += "\\r";
            else if (c == '\v')
                out += "\\v";
            else if (c == '\t')
                out += "\\t";
            else if (c == '"' || c == '\\')
                out += std::string("\\") + c;
            else if (static_cast<unsigned char>(c) < 0x20)
                out += "\\x" + std::string(1, "0123456789abcdef"[(c >> 4) & 15]) +
                       "0123456789abcdef"[c & 15];
            else
                out += c;
        }
    }
    return out;
}

// Text is collected for the whole file and written only at the end, so a file that fails midway
// contributes no partial lines.
int Lines(const std::string& path, const LinesOptions& options, ByteSink* out) {
    SlidesEngine engine;
    if (int status = engine.Create())
        return status;
    if (int status = engine.Open(path))
        return status;
    bos::DSGWEngineBase* base = SgwEngineOf(engine.Handle());
    bos::IDataProvider* model =
        base && base->GetActionManager() ? base->GetActionManager()->GetModel() : nullptr;
    if (!model)
        return Fail(path, "the presentation has no model");
    bos::DPowerPointFlattener* flat = options.view == bos::kSgwViewNotes
                                          ? model->GetNotesViewFlattener()
                                          : model->GetOutlineViewFlattener();
    // The render domain below needs this particular flattener type. The cast also gives null for a
    // null `flat`, so one test covers both a missing and an unsuitable flattener.
    auto* flattener = dynamic_cast<bos::DCharacterBlockFlattener*>(flat);
    if (!flattener)
        return Fail(path, "the view's text is not flattened");

    // Declared ahead of the canvas manager that uses it, so it is destroyed after it. `lines` also
    // stands outside the inner block, since the composed lines are read once the manager is gone.
    MeasuringCanvas measuring;
    measuring.fonts = new DFontManagerQuartz;
    if (ResultCode rc = measuring.fonts->Init())
        return FailCode(path, rc, nullptr, "fonts");
    measuring.canvas = new DCanvasQuartzBitmap;
    DRect rect{0, 0, options.width, kViewHeight};
    if (ResultCode rc =
            measuring.canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, measuring.fonts))
        return FailCode(path, rc, nullptr, "canvas");
    bos::DResourceManagerCocoaTouch resources;
    std::vector<bos::ComposedLine> lines;
    bos::FlattenerRenderDomain domain(model, flattener);
    {
        bos::DCanvasManagerCocoaTouch manager;
        ResultCode rc = manager.Init(&resources, measuring.canvas, measuring.fonts, rect, rect);
        // Each step runs only if the one before succeeded, and the order counts: the resolution
        // and the display options are in place before GetMetrics supplies the margin used for
        // composing.
        if (rc == kResultOk)
            rc = manager.SetDpi(uint32_t(options.dpi));
        if (rc == kResultOk)
            rc = manager.LoadDisplayOptions(options.width, kViewHeight);
        if (rc != kResultOk)
            return FailCode(path, rc, nullptr, "canvas manager");
        bos::DCanvasRenderCanvas canvas(&manager);
        rc = bos::ComposeViewLines(&domain, &canvas, options.width, manager.GetMetrics().margin,
                                   &lines);
        if (rc != kResultOk)
            return FailCode(path, rc, nullptr, "lines");
    }
    std::string text;
    std::vector<uint16_t> chars;
    for (const bos::ComposedLine& line : lines) {
        // The block at the line's first character tells which slide the line belongs to. The
        // filter compares that index, counted from 0, and not the slide number printed further
        // down.
        bos::RenderBlock block{};
        if (ResultCode rc = domain.GetBlock(line.start, &block))
            return FailCode(path, rc, nullptr, "lines");
        if (options.slide >= 0 && block.slide != options.slide)
            continue;
        // `end` is exclusive: a line from 10 to 15 has 5 units. The buffer is resized for each
        // line, and its size is then the length passed to Escaped.
        chars.assign(line.end - line.start, 0);
        if (ResultCode rc = domain.GetText(line.start, line.end - line.start, chars.data()))
            return FailCode(path, rc, nullptr, "line text");
        text += std::to_string(line.start) + " " + std::to_string(line.end) + " " +
                std::to_string(line.height);
        // The three optional parts have their own "none" values: 0 for the slide number, an empty
        // bullet and kViewUnknown for the marker. A part is left out then, so a reader must go by
        // the keywords and not by column.
        if (line.slideNumber)
            text += " slide " + std::to_string(line.slideNumber);
        if (!line.bullet.empty())
            text +=
                " bullet \"" +
                Escaped(reinterpret_cast<const uint16_t*>(line.bullet.data()), line.bullet.size()) +
                "\"";
        if (line.marker != bos::kViewUnknown)
            text += " marker " + std::to_string(line.marker);
        text += " \"" + Escaped(chars.data(), chars.size()) + "\"\n";
    }
    out->Write(text);
    return 0;
}

} // namespace slides_lines_cmd

int RunSlidesLines(Args& args) {
    const char* words = "slides lines";
    Options options;
    std::string error;
    if (!options.Parse(args,
                       {{"--view", true}, {"--slide", true}, {"--width", true}, {"--dpi", true}},
                       &error))
        return FailUsage(words, error);
    slides_lines_cmd::LinesOptions lines;
    if (options.Has("--view")) {
        if (options.Value("--view") == "notes")
            lines.view = bos::kSgwViewNotes;
        else if (options.Value("--view") != "outline")
            return FailUsage(words, "--view takes outline or notes");
    }
    // Parses the whole option text and enforces the range in one step. It is called only for
    // options that were given, so the others keep the defaults from LinesOptions.
    const auto number = [&](const char* name, int min, int max, int* value) {
        const std::string v = options.Value(name);
        return ParseNumber(v.data(), v.data() + v.size(), min, max, value);
    };
    if (options.Has("--slide") && !number("--slide", 0, 65535, &lines.slide))
        return FailUsage(words, "--slide takes a slide index from 0");
    // The layout's metrics take the view width for six inches: it must stay within 8,640.
    if (options.Has("--width") && !number("--width", 16, 8640, &lines.width))
        return FailUsage(words, "--width takes 16 to 8640 pixels");
    if (options.Has("--dpi") && !number("--dpi", 36, 1200, &lines.dpi))
        return FailUsage(words, "--dpi takes 36 to 1200");
    if (args.empty())
        return FailUsage(words, "no file given");
    ByteSink out;
    int status = ForEachFile(args, &out, [&](const std::string& path) {
        return slides_lines_cmd::Lines(path, lines, &out);
    });
    // Checked after all files are done. A failed write to standard output takes precedence over
    // the status collected from the files.
    if (out.Failed())
        return FailStdout(out.Error());
    return status;
}

} // namespace ostx_slides
