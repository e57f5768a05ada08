// ostx slides new, edit and resume: presentations made, edited, saved, suspended and resumed
// through the engine's module interface, one engine call a script line.
//
// Script lines (from --script PATH, else standard input; "#" starts a comment):
//   select VIEW START END        VIEW outline|notes; offsets in the view's flattened text
//   type TEXT                    "\r" a return, "\v" a line break, "\\" a backslash
//   key backspace|delete|return|soft-return|tab|shift-tab
//   promote | demote | undo | redo
//   clip PATH TEXT               writes a clipboard file as the screen does (UTF-16LE text)
//   copy PATH... | cut PATH... | paste PATH
//   possible cut|copy|undo|redo|delete-slide|promote|demote|N
//   insert-slide I | duplicate-slide I | delete-slide I | order I,J,...
//   find TEXT | replace TEXT | replace-all FIND REPLACE (the rest of the line, decoded)
//   save | save-as PATH [remove-old] | copy-as PATH | single-slide N PATH | suspend
//   press X Y [1|2|3] | drag X Y | release X Y | move up|down|left|right [word] [extend]
//   scroll up|down PIXELS | region | caret   on the view of the last select (see
//                                            cmd_slides_view.cpp)
// Each line answers one line on standard output, flushed at once ("N: ok", or what it found),
// so that a caller driving standard input knows what the engine has acknowledged. A failing
// line is reported on standard error and ends the run with status 1.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cmd_slides.h"
#include "commands.h"
#include "core/result-names.h"
#include "core/vfile.h"
#include "slides/engine/action-manager.h"
#include "slides/engine/sgw-alerts.h"
#include "slides/engine/sgw-engine.h"

namespace ostx_slides {

namespace bos = Brommel_Ostrane_Stagewell;

namespace slides_edit {

// The pointer borrows the string's own storage, so it lives only as long as `text`. Passing a
// temporary, as in W(ToUtf16(x)) inside a call, works because the temporary lasts until the full
// call expression ends. A pointer kept past that statement needs a named string behind it.
const uint16_t* W(const std::u16string& text) {
    return reinterpret_cast<const uint16_t*>(text.c_str());
}

/// The rest of the line after its first word, with "\r", "\v" and "\\" decoded.
std::string RestOf(const std::string& line, size_t words) {
    // Each pass steps over blanks and then over one word, leaving `at` on the blank that ends the
    // word. A line that ends with its last counted word has no such blank and gives an empty
    // string, so "type" alone enters empty text.
    size_t at = 0;
    for (size_t i = 0; i < words; ++i) {
        at = line.find_first_not_of(" \t", at);
        at = at == std::string::npos ? at : line.find_first_of(" \t", at);
        if (at == std::string::npos)
            return std::string();
    }
    // Just one separator is dropped, so further blanks belong to the text. With words = 2, "clip
    // a.txt  Hi" leaves `at` at 10 and yields " Hi" with its leading space.
    std::string raw = line.substr(at + 1);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // A backslash that is the last character has nothing to escape and is copied as it stands.
        // Before any letter other than r, v or n the backslash is dropped and the letter kept,
        // which is also how "\\" becomes one backslash.
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            out += next == 'r' ? '\r' : next == 'v' ? '\v' : next == 'n' ? '\n' : next;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// `*view` is written only on a match, so a caller's default survives a refused word.
bool ParseViewName(const std::string& word, sgw_view_mode* view) {
    if (word == "outline")
        *view = bos::kSgwViewOutline;
    else if (word == "notes")
        *view = bos::kSgwViewNotes;
    else
        return false;
    return true;
}

// Reads the form SignatureText writes: "12:34" gives uniqueID 12 and checksum 34. `out` is touched
// only once both halves have passed.
bool ParseSignature(const std::string& text, sgw_file_signature* out) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    char* end = nullptr;
    const unsigned long id = std::strtoul(text.c_str(), &end, 10);
    // strtoul stops at the first character that is no digit; it must have stopped exactly at the
    // colon, so "12x:34" is refused.
    if (end != text.c_str() + colon)
        return false;
    const unsigned long sum = std::strtoul(text.c_str() + colon + 1, &end, 10);
    // The second number must run to the end of the string. The size test is needed as well,
    // because for "12:" strtoul converts nothing and still leaves `end` on the terminator.
    if (*end != 0 || colon + 1 == text.size())
        return false;
    out->uniqueID = static_cast<uint32_t>(id);
    out->checksum = static_cast<uint32_t>(sum);
    return true;
}

// This text is what the save, suspend, new and resume outputs carry, and ParseSignature must be
// able to read it back: the ID:CHECKSUM argument of "slides resume" has the same form.
std::string SignatureText(const sgw_file_signature& sig) {
    return std::to_string(sig.uniqueID) + ":" + std::to_string(sig.checksum);
}

/// Writes `text` as a clipboard file: its UTF-16 units, little-endian, nothing else.
ResultCode WriteClip(const std::string& path, const std::string& text) {
    // The units are split by hand, low byte first, so the file does not depend on the machine's
    // byte order: "H" (0x0048) becomes the bytes 48 00.
    const std::u16string wide = ToUtf16(text);
    std::string bytes;
    for (char16_t unit : wide) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    VFile file;
    OSTX_TRY(file.Init(path.c_str()));
    OSTX_TRY(file.Create());
    OSTX_TRY(file.Open(VFile::kReadWrite));
    unsigned written = 0;
    ResultCode rc = file.Write(static_cast<unsigned>(bytes.size()), bytes.data(), &written);
    // The file is closed even after a failed write, and the close result is kept apart. The
    // write's error wins over it; a close error is returned only when the write itself went well.
    ResultCode closed = file.Close();
    // A write that reports success but moved fewer bytes than asked is turned into a disk-full
    // error, so a truncated clipboard file never counts as written.
    if (rc == kResultOk && written != bytes.size())
        rc = kErrFileDiskFull;
    return rc != kResultOk ? rc : closed;
}

// What one script line leaves behind for the next. The handle is borrowed: nothing here closes it,
// so the engine object that gave it must outlive the session. `path` serves error reports and
// follows save-as; `suspended` ends the script and keeps callers from printing or rendering
// afterwards.
struct Session {
    sgw_file* file = nullptr;
    std::string path;
    bool suspended = false;
    /// The view the pointer, caret and scroll lines act on.
    sgw_view_mode view = bos::kSgwViewOutline;
};

/// Runs one script line; `reply` gets what it found (empty: "ok").
ResultCode RunLine(Session& s, const std::string& line, std::string* reply) {
    // The stream hands out blank-separated words, which suits numbers, names and paths, so a path
    // cannot contain a blank. Verbs that take free text go back to `line` through RestOf, since
    // reading by words would lose the spacing and leave the escapes undecoded.
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    sgw_file* f = s.file;
    if (verb == "select") {
        std::string view;
        uint32_t start = 0, end = 0;
        sgw_view_mode mode = bos::kSgwViewOutline;
        if (!(in >> view >> start >> end) || !ParseViewName(view, &mode))
            return kErrBadArgument;
        // The view is remembered before the engine judges the offsets, so it changes even when the
        // selection itself is refused.
        s.view = mode;
        return sgw_file_set_selection(f, mode, start, end);
    }
    if (verb == "type")
        return sgw_file_enter_text(f, W(ToUtf16(RestOf(line, 1))));
    if (verb == "key") {
        std::string name;
        in >> name;
        // The flag beside each character is the shift state: tab and shift-tab send the same
        // control character and differ only in it.
        static const std::map<std::string, std::pair<sgw_control_char, bool>> kKeys = {
            {"backspace", {kSgwCharBackspace, false}},
            {"delete", {kSgwCharForwardDelete, false}},
            {"return", {kSgwCharReturn, false}},
            {"soft-return", {kSgwCharSoftReturn, false}},
            {"tab", {kSgwCharTab, false}},
            {"shift-tab", {kSgwCharTab, true}},
        };
        auto it = kKeys.find(name);
        if (it == kKeys.end())
            return kErrBadArgument;
        return sgw_file_enter_control_character(f, it->second.first, it->second.second);
    }
    if (verb == "promote")
        return sgw_file_promote(f);
    if (verb == "demote")
        return sgw_file_demote(f);
    if (verb == "undo")
        return sgw_file_undo(f);
    if (verb == "redo")
        return sgw_file_redo(f);
    if (verb == "clip") {
        std::string path;
        if (!(in >> path))
            return kErrBadArgument;
        // Two words are skipped, the verb and the path, so the text starts right after the path
        // and keeps its inner spacing.
        return WriteClip(path, RestOf(line, 2));
    }
    if (verb == "copy" || verb == "cut") {
        // One entry is built for each path on the line, in the order given. `names` must be
        // complete before any pointer is taken from it: a growing vector moves its strings, and a
        // short string holds its characters inside itself, so earlier pointers would dangle.
        std::vector<std::u16string> names;
        std::string path;
        while (in >> path)
            names.push_back(ToUtf16(path));
        if (names.empty())
            return kErrBadArgument;
        std::vector<sgw_clipboard> entries;
        for (const std::u16string& name : names)
            entries.push_back(sgw_clipboard{0, W(name)});
        const int count = static_cast<int>(entries.size());
        return verb == "copy" ? sgw_file_copy(f, count, entries.data())
                              : sgw_file_cut(f, count, entries.data());
    }
    if (verb == "paste") {
        std::string path;
        if (!(in >> path))
            return kErrBadArgument;
        // The string needs a name here because `entry` stores only a pointer into it, and the
        // engine reads that pointer in a later statement.
        const std::u16string name = ToUtf16(path);
        const sgw_clipboard entry{0, W(name)};
        return sgw_file_paste(f, &entry);
    }
    if (verb == "possible") {
        std::string kind;
        in >> kind;
        static const std::map<std::string, int> kKinds = {
            {"cut", 0},          {"copy", 1},    {"undo", 2},   {"redo", 3},
            {"delete-slide", 4}, {"promote", 5}, {"demote", 6},
        };
        auto it = kKinds.find(kind);
        // A kind may also be given as its number, passed to the engine as is: "possible 5" asks
        // the same as "possible promote".
        const int type = it != kKinds.end() ? it->second : std::atoi(kind.c_str());
        bool possible = false;
        OSTX_TRY(sgw_file_is_edit_type_possible(f, static_cast<sgw_conditional_edit_type>(type),
                                                &possible));
        *reply = std::string("possible ") + (possible ? "yes" : "no");
        return kResultOk;
    }
    if (verb == "insert-slide" || verb == "duplicate-slide" || verb == "delete-slide") {
        // The three verbs share the index parsing. The number goes to the engine unchanged, so the
        // index rules are the engine's own.
        int index = 0;
        if (!(in >> index))
            return kErrBadArgument;
        if (verb == "insert-slide")
            return sgw_file_insert_slide(f, index);
        if (verb == "duplicate-slide")
            return sgw_file_duplicate_slide(f, index);
        return sgw_file_delete_slide(f, index);
    }
    if (verb == "order") {
        std::string list;
        in >> list;
        std::vector<uint32_t> order;
        // The list is read as one word and split at commas, so it must hold no blanks. For three
        // slides "order 2,0,1" gives {2, 0, 1}, while "order 2, 0, 1" reads only "2," and is
        // refused by the count check below.
        std::istringstream items(list);
        std::string item;
        while (std::getline(items, item, ','))
            order.push_back(static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 10)));
        int count = 0;
        OSTX_TRY(sgw_get_slide_count(f, &count));
        // The engine reads one entry per slide: a short list is refused here, not overread.
        if (order.size() != static_cast<size_t>(count))
            return kErrBadArgument;
        return sgw_file_set_slide_order(f, order.data());
    }
    if (verb == "find" || verb == "replace") {
        const std::string text = RestOf(line, 1);
        // Each find line initialises the search and sets its parameters again. A replace line does
        // neither and works with the state an earlier find left in the engine, so a script has to
        // run find first.
        if (verb == "find") {
            OSTX_TRY(sgw_file_initialize_outline_find_replace(f, 0x7FFFFFFF, 0));
            OSTX_TRY(sgw_file_set_find_replace_parameters(f, W(ToUtf16(text)), W(ToUtf16("")), 0));
        } else {
            // The find text stays the last one given; only the replacement changes.
            (void)text;
        }
        // Both verbs fill the same two structures and answer in one layout: verb, status, kind,
        // start, end, slide. Callers split the reply by position, so the order of the fields is
        // part of the interface.
        sgw_find_status status = bos::kSgwFindFinished;
        sgw_find_result result{};
        OSTX_TRY(verb == "find" ? sgw_file_find_next(f, &status, &result)
                                : sgw_file_replace(f, &status, &result));
        *reply = verb + " " + std::to_string(status) + " " + std::to_string(result.kind) + " " +
                 std::to_string(result.start) + " " + std::to_string(result.end) + " " +
                 std::to_string(result.slide);
        return kResultOk;
    }
    if (verb == "replace-all") {
        std::string find, replace;
        // The search text is a single word taken as typed, without escape decoding. If nothing
        // follows it, the replacement is the empty string.
        if (!(in >> find))
            return kErrBadArgument;
        // The replacement is the rest of the line, escapes decoded: "\r" a paragraph break.
        replace = RestOf(line, 2);
        // The four engine calls depend on their order: initialise, set both texts, run, then end
        // the find. The count must be collected before the last step, and it is reported only if
        // that step succeeds too.
        OSTX_TRY(sgw_file_initialize_outline_find_replace(f, 0, 0));
        OSTX_TRY(sgw_file_set_find_replace_parameters(f, W(ToUtf16(find)), W(ToUtf16(replace)), 0));
        sgw_find_status status = bos::kSgwFindFinished;
        uint32_t count = 0;
        OSTX_TRY(sgw_file_do_replace_all(f, &status, &count));
        OSTX_TRY(sgw_file_end_find_replace(f));
        *reply = "replaced " + std::to_string(count);
        return kResultOk;
    }
    if (verb == "save") {
        sgw_file_signature sig{};
        OSTX_TRY(sgw_file_save_file(f, &sig));
        *reply = "saved " + SignatureText(sig);
        return kResultOk;
    }
    if (verb == "save-as") {
        std::string path, flag;
        if (!(in >> path))
            return kErrBadArgument;
        in >> flag;
        sgw_file_signature sig{};
        OSTX_TRY(sgw_file_save_file_as(f, W(ToUtf16(path)), flag == "remove-old", &sig));
        // Changed only after the save succeeded, so the report of a later failing line names the
        // file now being edited, and a failed save-as is still reported under the old path.
        s.path = path;
        *reply = "saved " + SignatureText(sig);
        return kResultOk;
    }
    if (verb == "copy-as") {
        std::string path;
        if (!(in >> path))
            return kErrBadArgument;
        // `s.path` stays as it is, unlike after save-as: later failures are still reported under
        // the document's own path.
        return SgwEngineOf(f)->FileCopyFileAs(W(ToUtf16(path)));
    }
    if (verb == "single-slide") {
        int slide = 0;
        std::string path;
        if (!(in >> slide >> path))
            return kErrBadArgument;
        return sgw_file_create_single_slide_file(f, slide, W(ToUtf16(path)));
    }
    if (verb == "suspend") {
        // Copied by value and before the call, so the reply shows the signature the document had
        // while it was still open. That is the text to keep for "slides resume".
        const bos::FileSignature before = SgwEngineOf(f)->GetSignature();
        OSTX_TRY(sgw_file_suspend_file(f));
        // Set only on success. RunScript tests it before reading the next line, so whatever
        // follows a successful suspend in the script is not run.
        s.suspended = true;
        *reply = "suspended " + SignatureText(sgw_file_signature{before.uniqueId, before.checksum});
        return kResultOk;
    }
    // Verbs not matched above are handed on with the view of the last select. `known` only
    // satisfies the signature; the returned code alone decides whether the line failed.
    bool known = false;
    return RunViewLine(f, s.view, line, reply, &known);
}

// One line per slide, numbered from 0. A slide whose title is missing or cannot be read still gets
// its line, with nothing after the colon, so line positions keep matching slide indexes.
std::string TitlesText(sgw_file* f) {
    int count = 0;
    if (sgw_get_slide_count(f, &count) != kResultOk)
        return std::string();
    std::string text;
    for (int i = 0; i < count; ++i) {
        int needed = 0;
        std::vector<uint16_t> buffer;
        // The first call has no buffer and asks only for the size, the second fills a buffer of
        // that size. If the second fails, the buffer shrinks to one zero unit, which counts as an
        // empty title.
        if (sgw_get_slide_title(f, i, nullptr, 0, &needed) == kResultOk && needed > 0) {
            buffer.assign(static_cast<size_t>(needed), 0);
            if (sgw_get_slide_title(f, i, buffer.data(), needed, &needed) != kResultOk)
                buffer.assign(1, 0);
        }
        // The size includes the terminating zero, which must not reach the output: a title of five
        // units needs 6, and 5 are converted.
        const size_t length = buffer.empty() ? 0 : buffer.size() - 1;
        text += std::to_string(i) + ": " + Printable(ToUtf8(buffer.data(), length)) + "\n";
    }
    return text;
}

// A `what` that matches no branch, or a selection the engine cannot give, prints nothing and still
// returns 0.
int PrintState(sgw_file* f, const std::string& what) {
    std::string text;
    if (what == "titles") {
        text = TitlesText(f);
    } else if (what == "selection") {
        sgw_view_mode mode = bos::kSgwViewOutline;
        int slide = 0;
        uint32_t start = 0, end = 0;
        if (sgw_file_get_selection(f, &mode, &slide, &start, &end) == kResultOk)
            text = "selection " + std::to_string(mode) + " " + std::to_string(slide) + " " +
                   std::to_string(start) + " " + std::to_string(end) + "\n";
    } else if (what == "text") {
        // The results are dropped on purpose of the layout: both headings are printed whatever
        // ViewText returns, so a reader can rely on finding them.
        std::string outline, notes;
        (void)ViewText(f, bos::kSgwViewOutline, &outline);
        (void)ViewText(f, bos::kSgwViewNotes, &notes);
        text = "== outline\n" + outline + "== notes\n" + notes;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

// "12=1,30=2" fills the map with 12 to 1 and 30 to 2. A message given twice keeps its last button.
// On false the map may already hold the items before the bad one, so the caller must not use it.
bool ParseAnswers(const std::string& text, std::map<uint32_t, uint32_t>* answers) {
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == item.size())
            return false;
        char* end = nullptr;
        const unsigned long message = std::strtoul(item.c_str(), &end, 10);
        // The message number must end exactly at the equals sign and the button number at the end
        // of the item, so "12a=1" and "12=1b" are both refused.
        if (end != item.c_str() + equals)
            return false;
        const unsigned long button = std::strtoul(item.c_str() + equals + 1, &end, 10);
        if (*end != 0)
            return false;
        (*answers)[static_cast<uint32_t>(message)] = static_cast<uint32_t>(button);
    }
    return true;
}

/// Runs the script's lines on an open document; 0, or 1 after reporting the failing line.
int RunScript(Session& s, std::istream& script, bool times) {
    std::string line;
    unsigned number = 0;
    while (!s.suspended && std::getline(script, line)) {
        // Blank and comment lines are counted before they are skipped, so the number in a reply or
        // an error is the line's position in the script.
        ++number;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::string reply;
        // The clock covers RunLine alone, not the reading of the line or the printing and flushing
        // of the reply.
        const auto began = std::chrono::steady_clock::now();
        const ResultCode rc = RunLine(s, line.substr(first), &reply);
        const auto took = std::chrono::steady_clock::now() - began;
        if (rc != kResultOk)
            return FailCode(s.path, rc, nullptr, ("line " + std::to_string(number)).c_str());
        const std::string out =
            std::to_string(number) + ": " + (reply.empty() ? std::string("ok") : reply) + "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        // Timings go to standard error, leaving one reply per executed line on standard output for
        // a program that reads it.
        if (times)
            std::fprintf(stderr, "line %u: %lld us\n", number,
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    }
    return 0;
}

// Must run before the document is opened or resumed, as both callers do, so that alerts raised
// during that step already reach the handler. Returns 0 or an exit status already reported.
int SetAnswers(sgw_file* file, const Options& options, const char* words) {
    std::map<uint32_t, uint32_t> answers;
    if (options.Has("--answer") && !ParseAnswers(options.Value("--answer"), &answers))
        return FailUsage(words, "--answer takes MESSAGE=BUTTON[,...]");
    // The handler takes its own copy of the map, because the engine may call it long after this
    // function and its locals are gone.
    ResultCode rc = SgwSetAlertHandler(file, [answers](const bos::DPptAlert& alert,
                                                       bos::ButtonID* button) {
        // An alert without an id is looked up by its tag instead. When no answer was given for it,
        // `*button` is left as the engine passed it in; the alert's text is printed either way.
        auto it = answers.find(alert.id != 0 ? alert.id : alert.tag);
        if (it != answers.end() && button != nullptr)
            *button = it->second;
        std::fprintf(stderr, "alert %u: %s\n", static_cast<unsigned>(alert.id), alert.text.c_str());
    });
    return rc == kResultOk ? 0 : FailCode("alerts", rc);
}

} // namespace slides_edit

ResultCode RunSlidesScriptLine(sgw_file* file, sgw_view_mode* view, const std::string& line,
                               std::string* reply) {
    // The session lasts for this one line. Only the view is copied back, even on failure, so a
    // select carries over to the next call. A new path from save-as and the suspended flag are
    // lost, and a caller that sends suspend must keep track of that itself.
    slides_edit::Session session{file, std::string(), false, *view};
    const ResultCode rc = slides_edit::RunLine(session, line, reply);
    *view = session.view;
    return rc;
}

int RunSlidesNew(Args& args) {
    Options options;
    std::string error;
    if (!options.Parse(args, {{"--format", true}}, &error))
        return FailUsage("slides new", error);
    if (args.size() != 1)
        return FailUsage("slides new", "one PATH expected");
    const std::string format = options.Has("--format") ? options.Value("--format") : "ppt";
    if (format != "ppt" && format != "pptx")
        return FailUsage("slides new", "--format takes ppt or pptx");
    // The output path is checked before an engine is created, so a refused path costs nothing and
    // leaves no engine work to undo.
    if (int status = CheckOutputFile(args[0], {}))
        return status;
    SlidesEngine engine;
    if (int status = engine.Create())
        return status;
    sgw_file_signature sig{};
    const std::u16string path = ToUtf16(args[0]);
    ResultCode rc =
        SgwEngineOf(engine.Handle())
            ->CreateFile(slides_edit::W(path),
                         format == "ppt" ? kSgwFormatBinary : kSgwFormatCreateOpenXml, &sig);
    // Packages are written but not opened yet: the package model opens no documents so far.
    if (rc == bos::kErrPptFormatNotRecognized && format == "pptx") {
        std::printf("created pptx\n");
        return 0;
    }
    if (rc != kResultOk)
        return FailCode(args[0], rc);
    std::printf("created %s %s\n", format.c_str(), slides_edit::SignatureText(sig).c_str());
    return 0;
}

int RunSlidesEdit(Args& args) {
    Options options;
    std::string error;
    if (!options.Parse(args,
                       {{"--script", true},
                        {"--scratch", true},
                        {"--answer", true},
                        {"--print", true},
                        {"--times", false},
                        {"--render", true},
                        {"--view", true}},
                       &error))
        return FailUsage("slides edit", error);
    // Used twice: it is the view drawn by --render, and the view that pointer, caret and scroll
    // lines act on until the script's first select.
    sgw_view_mode renderView = bos::kSgwViewOutline;
    if (options.Has("--view") && !slides_edit::ParseViewName(options.Value("--view"), &renderView))
        return FailUsage("slides edit", "--view takes outline or notes");
    if (args.size() != 1)
        return FailUsage("slides edit", "one FILE expected");
    const std::string print = options.Has("--print") ? options.Value("--print") : "text";
    if (print != "text" && print != "titles" && print != "selection" && print != "none")
        return FailUsage("slides edit", "--print takes text, titles, selection or none");
    // The script is opened before the engine starts, so an unreadable script ends the command
    // before the document is touched.
    std::ifstream scriptFile;
    if (options.Has("--script")) {
        scriptFile.open(options.Value("--script"));
        if (!scriptFile)
            return Fail(options.Value("--script"), "cannot read the script");
    }
    SlidesEngine engine;
    if (int status = engine.Create(options.Value("--scratch")))
        return status;
    if (int status = slides_edit::SetAnswers(engine.Handle(), options, "slides edit"))
        return status;
    if (int status = engine.Open(args[0]))
        return status;
    // The views are attached once the document is open and before the first script line, since
    // view lines and --render work on them.
    if (ResultCode rc = engine.AttachViews())
        return FailCode(args[0], rc, nullptr, "views");
    slides_edit::Session session{engine.Handle(), args[0], false, renderView};
    const bos::FileSignature& opened = SgwEngineOf(engine.Handle())->GetSignature();
    std::printf("opened %u:%u\n", opened.uniqueId, opened.checksum);
    // Flushed before the first line is read, so a caller driving standard input sees that the
    // document is open and can start sending.
    std::fflush(stdout);
    std::istream& script =
        options.Has("--script") ? static_cast<std::istream&>(scriptFile) : std::cin;
    if (int status = slides_edit::RunScript(session, script, options.Has("--times")))
        return status;
    // After a suspend neither the picture nor the state is produced, because both would ask the
    // engine about a document it has put away.
    if (options.Has("--render") && !session.suspended) {
        // The view as it stands after the script, repainted from the engine's own state.
        ResultCode rc = sgw_update_view(engine.Handle(), renderView, 0, 0, kViewWidth, kViewHeight);
        if (rc != kResultOk)
            return FailCode(args[0], rc, nullptr, "repaint");
        if (int status = WriteCanvasPng(engine.ViewCanvas(renderView), options.Value("--render")))
            return status;
    }
    if (!session.suspended && print != "none")
        return slides_edit::PrintState(engine.Handle(), print);
    return 0;
}

int RunSlidesResume(Args& args) {
    Options options;
    std::string error;
    if (!options.Parse(args,
                       {{"--scratch", true},
                        {"--recover", false},
                        {"--abandon", false},
                        {"--script", true},
                        {"--answer", true},
                        {"--print", true}},
                       &error))
        return FailUsage("slides resume", error);
    if (args.size() != 2)
        return FailUsage("slides resume", "FILE and ID:CHECKSUM expected");
    if (!options.Has("--scratch"))
        return FailUsage("slides resume", "--scratch DIR is needed");
    if (options.Has("--recover") && options.Has("--abandon"))
        return FailUsage("slides resume", "--recover and --abandon exclude each other");
    sgw_file_signature sig{};
    if (!slides_edit::ParseSignature(args[1], &sig))
        return FailUsage("slides resume", "the signature is ID:CHECKSUM");
    const std::string print = options.Has("--print") ? options.Value("--print") : "text";
    // Unlike "slides edit", nothing is read from standard input when --script is missing: the
    // document is resumed, its state printed and the command ends.
    std::ifstream scriptFile;
    if (options.Has("--script")) {
        scriptFile.open(options.Value("--script"));
        if (!scriptFile)
            return Fail(options.Value("--script"), "cannot read the script");
    }
    if (int status = CheckInputFile(args[0]))
        return status;
    SlidesEngine engine;
    if (int status = engine.Create(options.Value("--scratch")))
        return status;
    if (int status = slides_edit::SetAnswers(engine.Handle(), options, "slides resume"))
        return status;
    const std::u16string path = ToUtf16(args[0]);
    sgw_file* f = engine.Handle();
    // The three ways in take the same arguments, and plain unsuspend is the default. `sig` goes in
    // as parsed from the command line and is printed from the same structure, so any change the
    // engine makes to it shows in the "resumed" line.
    ResultCode rc = options.Has("--recover")
                        ? sgw_file_recover_suspended_edits(f, slides_edit::W(path), nullptr, &sig)
                    : options.Has("--abandon")
                        ? sgw_file_abandon_suspended_edits(f, slides_edit::W(path), nullptr, &sig)
                        : sgw_file_unsuspend_file(f, slides_edit::W(path), nullptr, &sig);
    // The two outcome codes leave the document open: reported, then worked on.
    if (rc != kResultOk && rc != bos::kErrPptNothingToRecover && rc != bos::kErrPptNoWorkingFiles)
        return FailCode(args[0], rc, nullptr, "resume");
    // For the two tolerated outcomes the code follows the signature in hexadecimal, so a caller
    // can tell them from a plain resume although the command goes on in the same way.
    std::printf("resumed %s%s\n", slides_edit::SignatureText(sig).c_str(),
                rc == kResultOk ? "" : (" " + ResultCodeHex(rc)).c_str());
    if (ResultCode views = engine.AttachViews())
        return FailCode(args[0], views, nullptr, "views");
    std::fflush(stdout);
    // The view is left to its default, so view lines act on the outline until a select says
    // otherwise.
    slides_edit::Session session{f, args[0], false};
    if (options.Has("--script")) {
        if (int status = slides_edit::RunScript(session, scriptFile, false))
            return status;
    }
    if (!session.suspended && print != "none")
        return slides_edit::PrintState(f, print);
    return 0;
}

} // namespace ostx_slides
