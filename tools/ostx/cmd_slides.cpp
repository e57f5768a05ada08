// ostx slides: presentations of both formats through the engine's module interface, the door
// the screen uses. The reading verbs take several files a run, each file's output after a
// "==> FILE <==" line (tools/ostx/tests/ostx_batches.py cuts them apart).
//
//   info FILE...              format, signature, slide count, per slide its title, size and
//                             whether it has notes, then the document properties
//   outline FILE...           every slide's outline tree, two spaces an indent level
//   notes FILE...             every slide's notes
//   text FILE... [--view outline|notes]   the flattened text of a view
#include "cmd_slides.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/result-names.h"
#include "core/vstring.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/engine/sgw-engine.h"

// Opens presentations through the engine's module interface and prints their properties, outlines,
// notes or flattened view text. SlidesEngine owns the engine's file handle and, once views are
// attached, the canvases and their font manager; Create has to come before Open, and both before a
// reading. Each reading function builds a SlidesEngine of its own per file, gathers its text in a
// string and passes it to the shared ByteSink only when the whole file has been read, so a failing
// file leaves no partial text. RunReading and RunSlidesText parse the arguments, run that function
// for the files and check the sink at the end.
int RunSlidesScratch(Args& args); // cmd_slides_scratch.cpp

namespace ostx_slides {

// Declared inside ostx_slides, unlike the function above, which is global. The verb table finds
// both by their plain names, because lookup goes from the inner namespace outwards; moving a
// declaration without its definition would break the link.
int RunSlidesBlocks(Args& args); // cmd_slides_blocks.cpp

namespace bos = Brommel_Ostrane_Stagewell;

namespace slides_cmd {

// Everything AttachViews builds, kept as one object behind the first slot of m_canvases so that
// the destructor can find it.
struct ViewCanvases {
    DFontManagerQuartz* fonts = nullptr;
    // Index 0 is the outline canvas and index 1 the notes canvas; AttachViews and ViewCanvas both
    // rely on this order.
    DCanvasQuartzBitmap* canvases[2] = {};
};

} // namespace slides_cmd

// The file goes first, because AttachViews gave it pointers to the canvases. The canvases follow
// and the font manager comes last, since the canvases were initialised with it. Both halves are
// skipped when their part was never made, so an engine that failed in Create can be destroyed as
// well.
SlidesEngine::~SlidesEngine() {
    if (m_file != nullptr) {
        sgw_file_close_file(m_file);
        sgw_close_file(&m_file);
        sgw_release_file_instance(&m_file);
    }
    auto* views = static_cast<slides_cmd::ViewCanvases*>(m_canvases[0]);
    if (views != nullptr) {
        // Entries may be null when AttachViews stopped early, hence the test on each one.
        for (DCanvasQuartzBitmap* canvas : views->canvases)
            if (canvas != nullptr)
                (void)canvas->ReleaseCanvas(); // the last reference
        if (views->fonts != nullptr)
            (void)views->fonts->ReleaseFontManager();
        delete views;
    }
}

// An empty folder is passed to the engine as null, and a failure is then reported under the name
// "scratch folder", as there is no path to show. The result is an exit status, 0 for success.
int SlidesEngine::Create(const std::string& folder) {
    std::u16string wide = ToUtf16(folder);
    ResultCode rc = sgw_get_file_instance(
        nullptr, folder.empty() ? nullptr : reinterpret_cast<const uint16_t*>(wide.c_str()),
        &m_file);
    if (rc != kResultOk)
        return FailCode(folder.empty() ? std::string("scratch folder") : folder, rc);
    return 0;
}

// Needs the handle from Create. The path is checked first, so a bad path is reported before the
// engine is called. When format is given, the engine fills it with the kind of file it found.
int SlidesEngine::Open(const std::string& path, sgw_file_format_type* format) {
    if (int status = CheckInputFile(path))
        return status;
    // Held in a named variable because the engine gets a bare pointer into it, which must stay
    // valid until the call returns.
    std::u16string wide = ToUtf16(path);
    ResultCode rc = sgw_file_open_file(m_file, reinterpret_cast<const uint16_t*>(wide.c_str()),
                                       nullptr, nullptr, format);
    if (rc != kResultOk)
        return FailCode(path, rc);
    return 0;
}

// Create and Open in one, but it returns the engine's result code where those report through
// FailCode, so the caller decides what a failure means. An existing handle is used again; a new
// one is made only when there is none.
ResultCode SlidesEngine::CreateAndOpenQuietly(const std::string& path) {
    if (m_file == nullptr)
        OSTX_TRY(sgw_get_file_instance(nullptr, nullptr, &m_file));
    std::u16string wide = ToUtf16(path);
    return sgw_file_open_file(m_file, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                              nullptr, nullptr);
}

// Builds the canvases on the first call and only hands them to the engine again on later ones. The
// handle must exist by then, as both canvases are registered with it.
ResultCode SlidesEngine::AttachViews() {
    auto* views = static_cast<slides_cmd::ViewCanvases*>(m_canvases[0]);
    if (views == nullptr) {
        views = new slides_cmd::ViewCanvases;
        // Stored before anything is initialised, so that when a later step fails and the function
        // returns, the destructor still reaches the parts already made.
        m_canvases[0] = views;
        views->fonts = new DFontManagerQuartz;
        OSTX_TRY(views->fonts->Init());
        // The loop variable is a reference to the pointer, so each new canvas lands in the array
        // itself; a plain copy would leave the array null and lose the canvas.
        for (DCanvasQuartzBitmap*& canvas : views->canvases) {
            canvas = new DCanvasQuartzBitmap;
            DRect rect{0, 0, kViewWidth, kViewHeight};
            OSTX_TRY(canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, views->fonts));
        }
    }
    OSTX_TRY(sgw_file_set_canvas_buffer(m_file, bos::kSgwViewNotes, views->canvases[1], kViewWidth,
                                        kViewHeight));
    return sgw_file_set_canvas_buffer(m_file, bos::kSgwViewOutline, views->canvases[0], kViewWidth,
                                      kViewHeight);
}

// Null until AttachViews has run. Every view other than notes gets the outline canvas. The canvas
// still belongs to this object, so callers must not release it.
DCanvasQuartzBitmap* SlidesEngine::ViewCanvas(sgw_view_mode view) {
    auto* views = static_cast<slides_cmd::ViewCanvases*>(m_canvases[0]);
    if (views == nullptr)
        return nullptr;
    return views->canvases[view == bos::kSgwViewNotes ? 1 : 0];
}

// Both a failed conversion and an empty text give an empty string. The reinterpret_casts here and
// at the callers are needed because the engine's units are uint16_t while std::u16string holds
// char16_t.
std::u16string ToUtf16(const std::string& text) {
    VString value;
    std::u16string out;
    if (value.Copy(text.c_str(), VString::kEncodeUTF8) != 0 ||
        value.Convert(VString::kEncodeUTF16LE) != 0)
        return out;
    const uint16_t* units = value.GetWideStringPointer();
    // GetNumBytes counts bytes and assign wants units of two bytes each, hence the division.
    if (units != nullptr)
        out.assign(reinterpret_cast<const char16_t*>(units), value.GetNumBytes() / 2);
    return out;
}

// Takes an explicit length and does not stop at a zero unit, so callers have to leave the
// terminator out.
std::string ToUtf8(const uint16_t* text, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Joins a surrogate pair into one code point and skips its second half. D83D DE00
            // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A half without its partner falls into the
            // next branch and becomes U+FFFD.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        char bytes[4];
        const unsigned n = VString::EncodeUTF8Char(code, bytes);
        out.append(bytes, n);
    }
    return out;
}

std::string Printable(const std::string& utf8) {
    return EscapeName(utf8);
}

// Replaces the contents of out with the text of a view as UTF-8, paragraph marks as line feeds.
// The pieces are joined as 16-bit units and converted only at the end, so a surrogate pair split
// between two pieces still comes out as one character.
ResultCode ViewText(sgw_file* file, sgw_view_mode view, std::string* out) {
    out->clear();
    uint32_t count = 0;
    OSTX_TRY(sgw_file_get_character_count(file, view, &count));
    // The view hands its text out a piece at a time; each call goes on where the last ended.
    std::vector<uint16_t> units;
    std::vector<uint16_t> buffer(4096, 0);
    // The number of units gathered so far is also the next start position. With 5000 characters
    // the first call can bring 4096 and the second, from 4096, the remaining 904.
    while (units.size() < count) {
        uint32_t copied = 0;
        OSTX_TRY(sgw_file_get_plain_text(file, view, uint32_t(units.size()), buffer.data(),
                                         uint32_t(buffer.size()), &copied));
        // The reported number is limited twice: to the buffer, so that the insert below stays
        // inside it, and to what is still missing, so that units never grows beyond count.
        copied = std::min<uint32_t>(copied, uint32_t(buffer.size()));
        copied = std::min<uint32_t>(copied, count - uint32_t(units.size()));
        // A call that brings nothing would repeat for ever with the same start position, so the
        // text ends here even if count promised more.
        if (copied == 0)
            break;
        units.insert(units.end(), buffer.begin(), buffer.begin() + copied);
    }
    // Working byte by byte is fine after the conversion, because bytes below 0x80 never occur
    // inside a multi-byte UTF-8 sequence. A vertical tab is written as a backslash and a v, which
    // keeps it visible and apart from the end of a paragraph.
    for (const char c : ToUtf8(units.data(), units.size())) {
        if (c == '\r')
            *out += '\n';
        else if (c == '\v')
            *out += "\\v";
        else
            *out += c;
    }
    // Closes the last line when the view's text does not, so that what follows starts on a new
    // line. An empty text stays empty.
    if (!out->empty() && out->back() != '\n')
        *out += '\n';
    return kResultOk;
}

namespace slides_cmd {

const char* FormatName(sgw_file_format_type format) {
    switch (format) {
    case kSgwFormatBinary:
        return "ppt";
    case kSgwFormatOpenXml:
        return "pptx";
    default:
        return "unknown";
    }
}

// Asks for the size first and then for the text. The size counts the terminator, so 1 or less
// means no title, and "Plan" needs 5 units, of which the last is cut off again. The caller has to
// look at rc, since an empty result can mean either no title or a failure.
std::string SlideTitle(sgw_file* file, int slide, ResultCode* rc) {
    int needed = 0;
    *rc = sgw_get_slide_title(file, slide, nullptr, 0, &needed);
    if (*rc != kResultOk || needed <= 1)
        return std::string();
    std::vector<uint16_t> buffer(static_cast<size_t>(needed));
    *rc = sgw_get_slide_title(file, slide, buffer.data(), needed, &needed);
    return ToUtf8(buffer.data(), buffer.size() - 1);
}

// Gets one property by number: 0 is the name, 1 the author, anything else the description. Info
// depends on this order for its labels. As with SlideTitle, a first call finds the size and a
// second one fetches the text.
std::string DocumentString(bos::DSGWEngineBase* engine, int which, ResultCode* rc) {
    uint16_t probe[1];
    int32_t needed = 0;
    // Puts three getters of the same shape behind one call, so that the probe and the real read
    // cannot pick different ones. Both calls write needed through the captured reference; the
    // length goes in by value.
    auto get = [&](uint16_t* buffer, int32_t length) {
        switch (which) {
        case 0:
            return engine->GetDocumentName(buffer, length, &needed);
        case 1:
            return engine->GetDocumentAuthor(buffer, length, &needed);
        default:
            return engine->GetDocumentDescription(buffer, length, &needed);
        }
    };
    *rc = get(probe, 1);
    if (*rc != kResultOk || needed <= 1)
        return std::string();
    std::vector<uint16_t> buffer(static_cast<size_t>(needed));
    *rc = get(buffer.data(), needed);
    return ToUtf8(buffer.data(), buffer.size() - 1);
}

// A failure in the slide count or in a slide's title, size or notes flag ends the file with an
// error and no output. The document properties are treated more mildly, as each has its own way of
// showing that it is missing.
int Info(const std::string& path, ByteSink* out) {
    SlidesEngine engine;
    sgw_file_format_type format = kSgwFormatUnknown;
    if (int status = engine.Create())
        return status;
    if (int status = engine.Open(path, &format))
        return status;
    sgw_file* file = engine.Handle();
    bos::DSGWEngineBase* base = SgwEngineOf(file);
    int count = 0;
    if (ResultCode rc = sgw_get_slide_count(file, &count))
        return FailCode(path, rc, nullptr, "slide count");
    const bos::FileSignature& sig = base->GetSignature();
    std::string text = std::string("format: ") + FormatName(format) + "\n" +
                       "signature: " + std::to_string(sig.uniqueId) + ":" +
                       std::to_string(sig.checksum) + "\n" + "slides: " + std::to_string(count) +
                       "\n";
    for (int i = 0; i < count; ++i) {
        ResultCode rc = 0;
        const std::string title = SlideTitle(file, i, &rc);
        if (rc != kResultOk)
            return FailCode(path, rc, nullptr, ("title of slide " + std::to_string(i)).c_str());
        uint32_t width = 0, height = 0;
        // The assignment inside the condition is meant: a result other than 0 counts as a failure
        // and stays in rc for the message.
        if ((rc = base->GetSlideDimensions(static_cast<uint32_t>(i), &width, &height)))
            return FailCode(path, rc, nullptr, ("size of slide " + std::to_string(i)).c_str());
        bool notes = false;
        if ((rc = base->SlideHasNote(static_cast<uint32_t>(i), &notes)))
            return FailCode(path, rc, nullptr, ("notes of slide " + std::to_string(i)).c_str());
        text += "slide " + std::to_string(i) + ": " + std::to_string(width) + "x" +
                std::to_string(height) + (notes ? " notes" : "") + " title \"" + Printable(title) +
                "\"\n";
    }
    // The position in this array is the number DocumentString takes, so the two have to change
    // together.
    static const char* const kNames[] = {"title", "author", "description"};
    for (int which = 0; which < 3; ++which) {
        ResultCode rc = 0;
        const std::string value = DocumentString(base, which, &rc);
        text += std::string(kNames[which]) + ": ";
        // A property that cannot be read shows its result code in brackets in place of the value.
        // The line is still there, and an empty property, which has no brackets, can be told from
        // a failed one.
        if (rc == kResultOk) {
            text += Printable(value);
        } else {
            text += '(';
            text += ResultCodeHex(rc);
            text += ')';
        }
        text += "\n";
    }
    int64_t created = 0, modified = 0;
    // The two dates are printed together or not at all, as the numbers the engine returns; a
    // failure here is not an error of the file.
    if (base->GetDocumentCreationDate(&created) == kResultOk &&
        base->GetDocumentLastSavedDate(&modified) == kResultOk)
        text += "created: " + std::to_string(created) + "\nmodified: " + std::to_string(modified) +
                "\n";
    // The result is not looked at here because the sink remembers a failure; the callers ask
    // Failed once all files are done.
    out->Write(text);
    return 0;
}

// Writes a node before its children, each level two spaces further in. Outline starts at depth 1,
// which sets the entries off from the "slide N" line.
void PutOutline(const sgw_outline_element* elements, int depth, std::string* text) {
    // The elements form an array that ends with an entry whose text is null. A null array is
    // accepted as well, which is how the recursion stops at an entry without children.
    for (const sgw_outline_element* e = elements; e != nullptr && e->text != nullptr; ++e) {
        size_t length = 0;
        while (e->text[length] != 0)
            ++length;
        *text += std::string(static_cast<size_t>(depth) * 2, ' ') +
                 Printable(ToUtf8(e->text, length)) + "\n";
        PutOutline(e->children, depth + 1, text);
    }
}

int Outline(const std::string& path, ByteSink* out) {
    SlidesEngine engine;
    if (int status = engine.Create())
        return status;
    if (int status = engine.Open(path))
        return status;
    sgw_file* file = engine.Handle();
    int count = 0;
    if (ResultCode rc = sgw_get_slide_count(file, &count))
        return FailCode(path, rc, nullptr, "slide count");
    std::string text;
    for (int i = 0; i < count; ++i) {
        sgw_outline_element* outline = nullptr;
        ResultCode rc = SgwEngineOf(file)->GetSlideOutline(static_cast<uint32_t>(i), &outline);
        if (rc != kResultOk)
            return FailCode(path, rc, nullptr, ("outline of slide " + std::to_string(i)).c_str());
        text += "slide " + std::to_string(i) + "\n";
        // The text is copied into the string before the tree is given back to the engine on the
        // next line; the tree must not be used after that.
        PutOutline(outline, 1, &text);
        (void)SgwEngineOf(file)->FreeSlideOutline(&outline);
    }
    out->Write(text);
    return 0;
}

// Every slide gets a line, with empty quotes when it has no notes, so the lines match the slide
// numbers one to one.
int Notes(const std::string& path, ByteSink* out) {
    SlidesEngine engine;
    if (int status = engine.Create())
        return status;
    if (int status = engine.Open(path))
        return status;
    sgw_file* file = engine.Handle();
    bos::DSGWEngineBase* base = SgwEngineOf(file);
    int count = 0;
    if (ResultCode rc = sgw_get_slide_count(file, &count))
        return FailCode(path, rc, nullptr, "slide count");
    std::string text;
    for (int i = 0; i < count; ++i) {
        bool has = false;
        ResultCode rc = base->SlideHasNote(static_cast<uint32_t>(i), &has);
        uint32_t needed = 0;
        std::vector<uint16_t> buffer;
        // The first call has no buffer and only finds the size, terminator included. The real read
        // is left out when the slide has no notes or the size is 1 or less; the buffer then stays
        // empty and so does the text.
        if (rc == kResultOk && has)
            rc = base->GetSlideNote(static_cast<uint32_t>(i), nullptr, 0, 0, &needed);
        if (rc == kResultOk && has && needed > 1) {
            buffer.assign(needed, 0);
            rc = base->GetSlideNote(static_cast<uint32_t>(i), buffer.data(), needed, 0, nullptr);
        }
        if (rc != kResultOk)
            return FailCode(path, rc, nullptr, ("notes of slide " + std::to_string(i)).c_str());
        // The end is found by looking for the terminator and not taken from needed, and the search
        // is also held by the size of the buffer, which is 0 for a slide without notes.
        size_t length = 0;
        while (length < buffer.size() && buffer[length] != 0)
            ++length;
        // The note ends with the paragraph mark the engine adds; it is not part of the text.
        if (length > 0 && buffer[length - 1] == 13)
            --length;
        text += "slide " + std::to_string(i) + ": \"" + Printable(ToUtf8(buffer.data(), length)) +
                "\"\n";
    }
    out->Write(text);
    return 0;
}

int Text(const std::string& path, sgw_view_mode view, ByteSink* out) {
    SlidesEngine engine;
    if (int status = engine.Create())
        return status;
    if (int status = engine.Open(path))
        return status;
    // The canvases are given to the engine before ViewText asks for the characters of a view. The
    // other reading functions go by slide and not by view, and do without them.
    if (ResultCode rc = engine.AttachViews())
        return FailCode(path, rc, nullptr, "views");
    std::string text;
    if (ResultCode rc = ViewText(engine.Handle(), view, &text))
        return FailCode(path, rc, nullptr, "text");
    out->Write(text);
    return 0;
}

// The shared frame of the verbs without options. one handles a single file, reports its own errors
// and returns a status; words is the verb's name for usage messages.
int RunReading(Args& args, const char* words, int (*one)(const std::string&, ByteSink*)) {
    Options options;
    std::string error;
    // The empty list means that no option is known here, so what remains in args are the files.
    if (!options.Parse(args, {}, &error))
        return FailUsage(words, error);
    if (args.empty())
        return FailUsage(words, "no file given");
    ByteSink out;
    int status = ForEachFile(args, &out, [&](const std::string& path) { return one(path, &out); });
    // Checked after all files, and before status is returned: a failed output counts for more than
    // the result of the files.
    if (out.Failed())
        return FailStdout(out.Error());
    return status;
}

} // namespace slides_cmd

int RunSlidesInfo(Args& args) {
    return slides_cmd::RunReading(args, "slides info", slides_cmd::Info);
}

int RunSlidesOutline(Args& args) {
    return slides_cmd::RunReading(args, "slides outline", slides_cmd::Outline);
}

int RunSlidesNotes(Args& args) {
    return slides_cmd::RunReading(args, "slides notes", slides_cmd::Notes);
}

int RunSlidesText(Args& args) {
    Options options;
    std::string error;
    if (!options.Parse(args, {{"--view", true}}, &error))
        return FailUsage("slides text", error);
    // The outline is the default. "--view outline" is accepted and changes nothing, while any
    // other word than the two names is a usage error.
    sgw_view_mode view = bos::kSgwViewOutline;
    if (options.Has("--view")) {
        if (options.Value("--view") == "notes")
            view = bos::kSgwViewNotes;
        else if (options.Value("--view") != "outline")
            return FailUsage("slides text", "--view takes outline or notes");
    }
    if (args.empty())
        return FailUsage("slides text", "no file given");
    ByteSink out;
    // Does not go through RunReading because the handler needs the view as well; the lambda
    // carries it along. The check of the sink afterwards is the same.
    int status = ForEachFile(
        args, &out, [&](const std::string& path) { return slides_cmd::Text(path, view, &out); });
    if (out.Failed())
        return FailStdout(out.Error());
    return status;
}

namespace slides_cmd {

// One row per verb; other issues add theirs here.
const Verb kSlidesVerbs[] = {
    {"info", "FILE...",
     "format, signature and slide count of presentations, each slide's size, notes flag and "
     "title, and the document properties, as the engine's interface reports them",
     RunSlidesInfo, nullptr},
    {"outline", "FILE...", "every slide's outline tree, two spaces an indent level",
     RunSlidesOutline, nullptr},
    {"notes", "FILE...", "every slide's notes", RunSlidesNotes, nullptr},
    {"text", "FILE... [--view outline|notes]",
     "the flattened text of the outline (default) or notes view, paragraph marks as line feeds",
     RunSlidesText, nullptr},
    {"new", "PATH [--format ppt|pptx]",
     "a new presentation from the engine's built-in template (one empty title slide)", RunSlidesNew,
     nullptr},
    {"edit",
     "FILE [--script PATH] [--scratch DIR] [--answer M=B[,...]] "
     "[--print text|titles|selection|none] [--times] [--render OUT.png [--view outline|notes]]",
     "runs a script (from PATH or standard input), one engine call a line: select VIEW START END, "
     "type TEXT, key NAME, promote, demote, clip PATH TEXT, copy|cut PATH..., paste PATH, undo, "
     "redo, possible KIND, insert-slide|duplicate-slide|delete-slide I, order I,J,..., find TEXT, "
     "replace TEXT, replace-all FIND REPLACE, save, save-as PATH [remove-old], copy-as PATH, "
     "single-slide N PATH, suspend, and on the view of the last select (--view at first): press X "
     "Y [1|2|3], drag X Y, release X Y (answered handled or not handled), move "
     "up|down|left|right [word] [extend], scroll up|down PIXELS (answered with the pixels "
     "scrolled), region (the selection's rectangles), caret (the caret's view and rectangle); "
     "each line answered on its own output line; --render then repaints that view and writes "
     "its 1024x768 canvas as a PNG",
     RunSlidesEdit, nullptr},
    {"resume",
     "FILE ID:CHECKSUM --scratch DIR [--recover|--abandon] [--script PATH] [--answer M=B] "
     "[--print text|titles|selection|none]",
     "a presentation suspended into DIR taken up again (or its interrupted edits recovered, or "
     "the suspended edits abandoned), the script's lines run on it, then its state printed",
     RunSlidesResume, nullptr},
    {"scratch", "DIR",
     "a scratch folder's package working files per document prefix: saved state, the suspended "
     "entry table, the entries of archive.zuv, insertArchive.zuv and changeArchive.zuv, and each "
     "change file's part path and change records (ID, GUID, diffs with kind, offset and length)",
     RunSlidesScratch, nullptr},
    {"lines", "FILE... [--view outline|notes] [--slide N] [--width PX] [--dpi N]",
     "the view's lines as its layout composes them, without drawing: start, end and height, the "
     "slide number, bullet and block marker of a paragraph's first line, and the line's text",
     RunSlidesLines, nullptr},
    {"blocks", "FILE... [--slide N] [--notes]",
     "each slide's text blocks through the slide interface: index, type, flags and text; per "
     "paragraph its level, alignment, spacing, indents and bullet or number; per run its font, "
     "size, bold, italic, underline and colour; with --notes the notes likewise",
     RunSlidesBlocks, nullptr},
    {"render", "FILE... (OUT.png | --all DIR | --no-write) [--slide N] [--width W]",
     "slides drawn by the engine's renderer W pixels wide (1024 unless given), the height from "
     "the slide's proportions: slide N (1 unless given) as a PNG, every slide as "
     "DIR/slide-001.png ..., or with --no-write each slide's number, size and pixel CRC-32",
     RunSlidesRender, nullptr},
    {"shapes", "FILE [--slide N]",
     "the shape records each slide (or slide N) hands the renderer, one per call as ppt shapes "
     "prints them with where each comes from (slide, layout or master), then its charts' frames "
     "in master units and where they were drawn",
     RunSlidesShapes, nullptr},
    {"view",
     "FILE (OUT.png | --no-write) [--view outline|notes] [--slide N] [--size WxH] [--dpi N] "
     "[--script PATH]",
     "draws the view through the engine's interface into a canvas of WxH (default 1024x768) at "
     "N dots per inch (default 72), from slide N's first line with the caret at its start, "
     "after running the script's lines as slides edit runs them (editing allowed); writes the "
     "canvas as a PNG, or with --no-write prints the CRC-32 of its pixels (red, green, blue "
     "bytes, row by row) for each of several files",
     RunSlidesView, nullptr},
};

} // namespace slides_cmd

} // namespace ostx_slides

std::span<const Verb> SlidesVerbs() {
    // The span refers to a table with static storage, so it can be kept for the whole run.
    return ostx_slides::slides_cmd::kSlidesVerbs;
}
