// ostx slides view: one view of a presentation drawn through the engine's module interface, as
// the screen draws it: a bitmap canvas attached to the view, the resolution set, the slide's
// start selected with the slide's first line at the top, the script's lines run, the view
// repainted and the canvas written as a PNG (or its pixels' CRC-32 printed).
//
// Also the script lines that act on a view, shared with ostx slides edit:
//   press X Y [1|2|3]            a pointer press with one, two or three taps
//   drag X Y | release X Y
//   move up|down|left|right [word] [extend]
//   scroll up|down PIXELS        answers "scrolled N"
//   region                       answers "region" and the selection's rectangles X,Y,W,H
//   caret                        answers "caret VIEW X,Y,W,H"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmd_slides.h"
#include "commands.h"
#include "pixel-crc.h"
#include "core/safe-save.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/engine/action-manager.h"
#include "slides/engine/app-state.h"
#include "slides/engine/sgw-engine.h"

namespace ostx_slides {

namespace bos = Brommel_Ostrane_Stagewell;

namespace slides_view_cmd {

struct ViewOptions {
    sgw_view_mode view = bos::kSgwViewOutline;
    // Counts from 0, unlike the slide number of slides render and slides shapes.
    int slide = 0;
    int width = kViewWidth;
    int height = kViewHeight;
    int dpi = 72;
    std::string script;
    std::string out; // empty with --no-write
};

// True only when the whole word is a decimal number that fits an int: "-5" passes, while "+5",
// "12px" and an empty word fail. For "12px" the value has already been set to 12, so callers must
// not use it after a false result.
bool ReadInt(const std::string& word, int* value) {
    const auto r = std::from_chars(word.data(), word.data() + word.size(), *value);
    return r.ec == std::errc() && r.ptr == word.data() + word.size();
}

// Takes the next two words of the line. The first coordinate may already be stored when the second
// one fails, and words after the two are left in the stream for the caller.
bool ReadPoint(std::istringstream& in, int* x, int* y) {
    std::string a, b;
    return (in >> a >> b) && ReadInt(a, x) && ReadInt(b, y);
}

/// The canvas a view draws into, released on every way out (after the engine let go of it).
struct OwnCanvas {
    DFontManagerQuartz* fonts = nullptr;
    DCanvasQuartzBitmap* canvas = nullptr;
    // The canvas goes before the font manager it was initialised with. Either pointer can still be
    // null here, since ViewOne may return before creating them.
    ~OwnCanvas() {
        if (canvas)
            (void)canvas->ReleaseCanvas();
        if (fonts)
            (void)fonts->ReleaseFontManager();
    }
};

} // namespace slides_view_cmd

// Runs one line if its verb is a view verb. An unknown verb gives kErrBadArgument with `known`
// false, and bad arguments to a known verb give the same code with `known` true, so a caller must
// look at `known` to tell them apart. The reply is written only by verbs that have an answer; move
// leaves it as it was.
ResultCode RunViewLine(sgw_file* f, sgw_view_mode view, const std::string& line, std::string* reply,
                       bool* known) {
    using slides_view_cmd::ReadInt;
    using slides_view_cmd::ReadPoint;
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    *known = true;
    if (verb == "press" || verb == "drag" || verb == "release") {
        int x = 0, y = 0;
        if (!ReadPoint(in, &x, &y))
            return kErrBadArgument;
        bool handled = false;
        if (verb == "press") {
            std::string word;
            int taps = 1;
            // The tap count is optional: "press 10 20" is a single tap and "press 10 20 3" a
            // triple one. A word that is there but is not 1, 2 or 3 refuses the line before the
            // engine sees the press.
            if ((in >> word) && (!ReadInt(word, &taps) || taps < 1 || taps > 3))
                return kErrBadArgument;
            const sgw_mouse_flags flags = taps == 3   ? kSgwMouseTripleTap
                                          : taps == 2 ? kSgwMouseDoubleTap
                                                      : kSgwMouseSingleTap;
            OSTX_TRY(sgw_file_mouse_down(f, view, flags, x, y, &handled));
        } else if (verb == "drag") {
            OSTX_TRY(sgw_file_mouse_move(f, view, x, y, &handled));
        } else {
            OSTX_TRY(sgw_file_mouse_up(f, view, x, y, &handled));
        }
        *reply = handled ? "handled" : "not handled";
        return kResultOk;
    }
    if (verb == "move") {
        std::string word;
        if (!(in >> word))
            return kErrBadArgument;
        // Left is the starting value, so the chain below needs no branch to set it; its last test
        // only turns away words that are no direction.
        sgw_move_direction_type direction = kSgwMoveLeft;
        if (word == "up")
            direction = kSgwMoveUp;
        else if (word == "down")
            direction = kSgwMoveDown;
        else if (word == "right")
            direction = kSgwMoveRight;
        else if (word != "left")
            return kErrBadArgument;
        uint32_t flags = 0;
        // The modifiers may come in either order, and repeating one changes nothing because the
        // bits are or-ed. One unknown word refuses the whole line before the caret moves.
        while (in >> word) {
            if (word == "word")
                flags |= kSgwNavigateWord;
            else if (word == "extend")
                flags |= kSgwNavigateExtend;
            else
                return kErrBadArgument;
        }
        // The call takes no view, so the view handed to RunViewLine plays no part in this verb.
        return sgw_file_move_insertion_point(f, direction, sgw_navigation_flags(flags));
    }
    if (verb == "scroll") {
        std::string word, amount;
        int pixels = 0;
        // The direction comes from the word alone, which is why a negative amount is refused
        // rather than scrolling the other way. Zero is accepted.
        if (!(in >> word >> amount) || !ReadInt(amount, &pixels) || pixels < 0 ||
            (word != "up" && word != "down"))
            return kErrBadArgument;
        int scrolled = 0;
        OSTX_TRY(word == "up" ? sgw_file_scroll_up(f, view, pixels, &scrolled)
                              : sgw_file_scroll_down(f, view, pixels, &scrolled));
        *reply = "scrolled " + std::to_string(scrolled);
        return kResultOk;
    }
    if (verb == "region") {
        ost_rect rects[16] = {};
        // Goes in as the room in the array and is replaced by the engine's count. The loop below
        // also stops at 16, so a larger count cannot read past the array.
        uint32_t count = 16;
        OSTX_TRY(sgw_file_get_selection_region(f, rects, &count));
        *reply = "region";
        // Each rectangle adds a space and four numbers, as in "region 10,20,300,18 10,38,120,18".
        // With none the reply is the bare word "region".
        for (uint32_t i = 0; i < count && i < 16; ++i) {
            char box[64];
            std::snprintf(box, sizeof box, " %d,%d,%d,%d", int(rects[i].x), int(rects[i].y),
                          int(rects[i].width), int(rects[i].height));
            reply->append(box);
        }
        return kResultOk;
    }
    if (verb == "caret") {
        // Passed by address, so the engine can change it. The reply names the view left here,
        // which need not be the one asked about, and anything other than notes is called outline.
        sgw_view_mode mode = view;
        ost_rect caret{};
        OSTX_TRY(sgw_file_get_cursor_location(f, &mode, &caret));
        *reply = std::string("caret ") + (mode == bos::kSgwViewNotes ? "notes " : "outline ") +
                 std::to_string(caret.x) + "," + std::to_string(caret.y) + "," +
                 std::to_string(caret.width) + "," + std::to_string(caret.height);
        return kResultOk;
    }
    *known = false;
    return kErrBadArgument;
}

// The row length comes from the canvas, so rows need not be packed. Width and height must be those
// the canvas was initialised with, as they set how much memory is read. The sum is made by the
// same RgbPixelCrc as in slides render.
uint32_t CanvasPixelCrc(DCanvasQuartzBitmap* canvas, int width, int height) {
    int rowBytes = 0;
    const void* data = canvas->GetPixels32(&rowBytes);
    return RgbPixelCrc(data, rowBytes, width, height);
}

// Returns an exit status, not a result code. Commit is reached only when the picture was written
// in full, and a failure at any of the three steps is reported under the output path.
int WriteCanvasPng(DCanvasQuartzBitmap* canvas, const std::string& path) {
    SafeSave save;
    ResultCode rc = save.Begin(path.c_str());
    if (rc == kResultOk)
        rc = canvas->WritePNG(save.File());
    if (rc == kResultOk)
        rc = save.Commit();
    return rc == kResultOk ? 0 : FailCode(path, rc, nullptr, "cannot write");
}

namespace slides_view_cmd {

// Draws one presentation from opening to output. A null script means none was given, and `out` is
// used only when there is no PNG path. Each failing step returns at once, so no picture or
// checksum comes from a half-prepared view.
int ViewOne(const std::string& path, const ViewOptions& o, std::istream* script, ByteSink* out) {
    OwnCanvas own; // declared first: released after the engine has let go of it
    SlidesEngine engine;
    if (int status = engine.Create())
        return status;
    if (int status = engine.Open(path))
        return status;
    sgw_file* f = engine.Handle();
    // Stored in `own` before Init, so that a failed Init still has it released; the canvas below
    // is handled the same way.
    own.fonts = new DFontManagerQuartz;
    if (ResultCode rc = own.fonts->Init())
        return FailCode(path, rc, nullptr, "fonts");
    own.canvas = new DCanvasQuartzBitmap;
    DRect rect{0, 0, o.width, o.height};
    if (ResultCode rc = own.canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, own.fonts))
        return FailCode(path, rc, nullptr, "canvas");
    // The view gets the same width and height as the bitmap's rectangle, and the later repaint
    // covers that same area.
    if (ResultCode rc = sgw_file_set_canvas_buffer(f, o.view, own.canvas, o.width, o.height))
        return FailCode(path, rc, nullptr, "view");
    if (ResultCode rc = sgw_file_set_dpi(f, o.view, o.dpi))
        return FailCode(path, rc, nullptr, "resolution");
    int count = 0;
    if (ResultCode rc = sgw_get_slide_count(f, &count))
        return FailCode(path, rc, nullptr, "slides");
    // Indexes run from 0, so with 3 slides index 2 is the last and 3 is refused. A presentation
    // without slides passes this test whatever the index, skips the selection below and is still
    // repainted.
    if (o.slide >= count && count > 0)
        return Fail(path, "no slide " + std::to_string(o.slide) + " (" + std::to_string(count) +
                              " slides)");
    bos::DActionManager* actions = SgwEngineOf(f)->GetActionManager();
    if (count > 0 && actions) {
        // The slide's first line at the top, the caret at its start.
        if (ResultCode rc = actions->GoToSlide(uint32_t(o.view), uint16_t(o.slide)))
            return FailCode(path, rc, nullptr, "slide");
        // Only the start is used: giving it as both ends of the selection makes a caret instead of
        // selecting the slide's text.
        uint32_t start = 0, end = 0;
        ResultCode rc = sgw_file_get_slide_character_range(f, o.view, o.slide, &start, &end);
        if (rc == kResultOk)
            rc = sgw_file_set_selection(f, o.view, start, start);
        if (rc != kResultOk)
            return FailCode(path, rc, nullptr, "selection");
    }
    if (script) {
        // Done only when there is a script; a plain view is drawn in whatever mode the engine is
        // already in.
        SgwEngineOf(f)->GetAppState()->SetAppEditMode(bos::kAppEditModeEdit);
        std::string line;
        unsigned number = 0;
        while (std::getline(*script, line)) {
            // Counted before blank lines and # lines are skipped, so the number in an error is the
            // line's place in the script file.
            ++number;
            const size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#')
                continue;
            std::string reply;
            // A fresh copy for each line: a line that changes the view affects neither the next
            // line nor the repaint, which keeps to o.view. The reply is dropped too, as this
            // command prints only the checksum.
            sgw_view_mode view = o.view;
            if (ResultCode rc = RunSlidesScriptLine(f, &view, line.substr(first), &reply))
                return FailCode(path, rc, nullptr, ("line " + std::to_string(number)).c_str());
        }
    }
    // Comes after the selection and the script, so that the canvas shows the state they leave
    // behind.
    if (ResultCode rc = sgw_update_view(f, o.view, 0, 0, o.width, o.height))
        return FailCode(path, rc, nullptr, "repaint");
    if (!o.out.empty())
        return WriteCanvasPng(own.canvas, o.out);
    // Eight hex digits, the newline and the ending null take 10 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "%08x\n", CanvasPixelCrc(own.canvas, o.width, o.height));
    return out->Write(text) ? 0 : FailStdout(out->Error());
}

} // namespace slides_view_cmd

// Options, script and output path are all dealt with before the first presentation is opened. With
// --no-write every remaining argument is a presentation; without it there must be exactly one,
// followed by the output file.
int RunSlidesView(Args& args) {
    const char* words = "slides view";
    Options options;
    std::string error;
    if (!options.Parse(args,
                       {{"--no-write", false},
                        {"--view", true},
                        {"--slide", true},
                        {"--size", true},
                        {"--dpi", true},
                        {"--script", true}},
                       &error))
        return FailUsage(words, error);
    slides_view_cmd::ViewOptions o;
    if (options.Has("--view")) {
        if (options.Value("--view") == "notes")
            o.view = bos::kSgwViewNotes;
        else if (options.Value("--view") != "outline")
            return FailUsage(words, "--view takes outline or notes");
    }
    const auto number = [&](const std::string& v, int min, int max, int* value) {
        return ParseNumber(v.data(), v.data() + v.size(), min, max, value);
    };
    if (options.Has("--slide") && !number(options.Value("--slide"), 0, 65535, &o.slide))
        return FailUsage(words, "--slide takes a slide index from 0");
    if (options.Has("--size")) {
        const std::string v = options.Value("--size");
        // Splits at the first x: "800x600" gives 800 for the width and 600 for the height. The
        // test for a missing x must stay first, because the two substr calls rely on a real
        // position.
        const size_t x = v.find('x');
        // The layout takes the view width for six inches: it stays within 8,640.
        if (x == std::string::npos || !number(v.substr(0, x), 16, 8640, &o.width) ||
            !number(v.substr(x + 1), 16, 8640, &o.height))
            return FailUsage(words, "--size takes WxH, each 16 to 8640");
    }
    if (options.Has("--dpi") && !number(options.Value("--dpi"), 36, 1200, &o.dpi))
        return FailUsage(words, "--dpi takes 36 to 1200");
    std::string scriptText;
    if (options.Has("--script")) {
        std::ifstream file(options.Value("--script"));
        if (!file)
            return Fail(options.Value("--script"), "cannot read the script");
        std::ostringstream all;
        // Read once into memory because the same script runs on every presentation given.
        all << file.rdbuf();
        scriptText = all.str();
    }
    // A copy, so that the output name can be taken off the end without changing the caller's
    // arguments.
    std::vector<std::string> files = args;
    if (!options.Has("--no-write")) {
        if (files.size() != 2)
            return FailUsage(words, "FILE and OUT.png expected (or --no-write and FILE...)");
        o.out = files[1];
        files.pop_back();
        // Comes after pop_back, so the output is checked against the input alone and not against
        // itself.
        if (int status = CheckOutputFile(o.out, files))
            return status;
    }
    // Only --no-write can get here with an empty list, since the other form has one file left.
    if (files.empty())
        return FailUsage(words, "no file given");
    ByteSink out;
    int status = ForEachFile(files, &out, [&](const std::string& path) {
        // A new stream for each presentation, as ViewOne reads it to the end. Whether a script is
        // passed depends on the option and not on the text, so an empty script file still switches
        // on edit mode.
        std::istringstream script(scriptText);
        return slides_view_cmd::ViewOne(path, o, options.Has("--script") ? &script : nullptr, &out);
    });
    // A failed write to standard output is reported in place of the status gathered from the
    // files.
    if (out.Failed())
        return FailStdout(out.Error());
    return status;
}

} // namespace ostx_slides
