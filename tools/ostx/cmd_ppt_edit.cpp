// ostx ppt edit: opens a binary presentation in a scratch folder and runs a script of model
// calls on it, one a line (selection, typing and keys, the clipboard through a file in the
// folder, replace, indent, slide operations, undo and redo, saving and suspending). A call that
// fails ends the run with its code. Afterwards the text, the blocks or the messages the views
// would have received are printed.
#include "cmd_ppt_edit.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "core/messages.h"
#include "core/result-names.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/saved-state.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/resource-manager-cocoa-touch.h"

namespace ostx_ppt {

namespace {

namespace bos = Brommel_Ostrane_Stagewell;

// Runs a script of editing calls against one presentation and prints the outcome. RunPptEdit fills
// a Session, which owns the scratch folder, the platform object, the model and the message log,
// and whose destructor takes them down in order. Each script line is cut into UTF-16 words by
// SplitEditLine and turned into model calls by RunLine; the first failure ends the run. Unless the
// script suspended the document, PrintDocument then writes the text, the blocks or the logged
// messages. Numbers, slides and blocks go through small parsers that refuse a bad word before the
// model is called.
constexpr char kPptEditUsage[] = "ppt edit";
constexpr char kClipboardName[] = "clipboard.utf16";
/// Matches one replace-all line visits at most.
constexpr unsigned kMaxFindSteps = 100000;

// Makes model text and script words printable. Besides encoding, it turns a carriage return, the
// paragraph mark, into a line feed, and a vertical tab into the two characters \v, the escape that
// SplitEditLine reads. The result is therefore not always an exact copy of the input.
std::string Utf8Of(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The extra step of i passes over the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner has no UTF-8 form, so the replacement character
            // takes its place.
            c = 0xFFFD;
        }
        if (c == 0x000D) {
            out += '\n';
            continue;
        }
        if (c == 0x000B) {
            out += "\\v";
            continue;
        }
        char seq[4];
        out.append(seq, VString::EncodeUTF8Char(c, seq));
    }
    return out;
}

/// The messages broadcast to the views, one line each.
class MessageLog : public IListener {
public:
    // Turns each message into one line of text and keeps it, since the message need not exist
    // after the call. The type value decides which class the pointer is cast to, so a new case
    // must pair the two correctly. A null message is accepted and leaves no line.
    ResultCode HandleMessage(unsigned channel, IMessage* message) override {
        if (!message)
            return kResultOk;
        // The longest line, a change, has a word of 6 characters, 8 tabs, seven numbers of up to
        // 10 digits and one signed number of up to 11 characters: 95 in all.
        char line[160];
        switch (message->GetType()) {
        case bos::kPptMsgDataChange: {
            auto* m = static_cast<bos::DPowerPointDataChangeMessage*>(message);
            std::snprintf(line, sizeof line,
                          "change\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32
                          "\t%" PRIu32 "\t%" PRId32 "\t%" PRIu32,
                          m->slide, m->block, m->oldStart, m->oldEnd, m->newStart, m->newEnd,
                          int32_t(m->lengthChange), m->flags);
            break;
        }
        case bos::kPptMsgRedraw:
            std::snprintf(line, sizeof line, "redraw");
            break;
        case bos::kPptMsgSelectionChange: {
            auto* m = static_cast<bos::DSelectionChangeMessage*>(message);
            std::snprintf(line, sizeof line, "selection\t%u\t%u\t%" PRIu32 "\t%" PRIu32,
                          unsigned(m->startSlide), unsigned(m->startBlock), m->startOffset,
                          m->endOffset);
            break;
        }
        case bos::kPptMsgCursorChange: {
            auto* m = static_cast<bos::DCursorChangeMessage*>(message);
            std::snprintf(line, sizeof line, "cursor\t%" PRIu32 "\t%u\t%u\t%" PRIu32, m->after,
                          unsigned(m->slide), unsigned(m->block), m->offset);
            break;
        }
        default:
            std::snprintf(line, sizeof line, "message\t%u\t%" PRIu32, channel, message->GetType());
        }
        lines.emplace_back(line);
        return kResultOk;
    }
    std::vector<std::string> lines;
};

/// Replace-all's search object over the model's own find: each call selects the next match.
class ModelFindEngine : public bos::IFindEngine {
public:
    explicit ModelFindEngine(bos::DPowerPointFile* model) : m_model(model) {}
    // Ignores the search text it is passed: the model already has it from
    // SetFindReplaceParameters, which must have been called before. noneLeft starts as true, so
    // the early return at the step limit also tells the caller to stop.
    ResultCode FindNextMatch(VString*, bool* noneLeft, bool) override {
        *noneLeft = true;
        // The first 100000 calls reach the model. The next one reports success with nothing left,
        // so a replacement that keeps producing new matches ends normally with the count reached.
        if (++m_steps > kMaxFindSteps)
            return kResultOk;
        bos::sgw_find_status status = bos::kSgwFindFinished;
        bos::sgw_find_result result{};
        OSTX_TRY(m_model->FindNext(&status, &result));
        *noneLeft = status != bos::kSgwFindFound;
        return kResultOk;
    }

private:
    // Borrowed from the session, which keeps the model alive for longer than the engine; it is not
    // released here.
    bos::DPowerPointFile* m_model;
    unsigned m_steps = 0;
};

// Holds what one run needs, so that any return from RunPptEdit cleans up through the destructor.
// The platform is given pointers to resources and listeners, and those members outlive it because
// the destructor's body runs before members are destroyed.
struct Session {
    std::string path;
    std::string folder;
    bool keepFolder = false; // given with --scratch, or holding a suspended document
    bool suspended = false;
    bool reported = false; // a step's failure was said already (CheckOutputFile's reason)
    DListenerManager listeners;
    bos::DResourceManagerCocoaTouch resources;
    bos::DPlatformExtenderCocoaTouch* platform = nullptr;
    bos::DPowerPointFile* model = nullptr;
    MessageLog log;
    // Alert id to the button to press, filled from --answer and read by the alert handler.
    std::map<uint32_t, uint32_t> answers;

    Session() = default;
    // A copy would release the model and the platform a second time and remove the folder under
    // the first session.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // The log is detached first, so closing the model adds nothing to it. The model goes before
    // the platform it was opened with, and the folder last, when nothing uses its files. Every
    // part is tested, because a run can end before the model, the platform or the folder was made.
    ~Session() {
        (void)listeners.UnregisterListener(bos::kPptDataChannel, &log); // going away
        (void)listeners.UnregisterListener(bos::kPptSelectionChannel, &log);
        if (model) {
            // A suspended document is not closed, because its working files must stay for a later
            // resume.
            if (!suspended)
                (void)model->CloseFile(); // the working files go with the run
            model->Release();
        }
        if (platform)
            platform->Release();
        if (!folder.empty()) {
            (void)ScratchRemoveOnSignal(folder.c_str(), false);
            if (!keepFolder)
                (void)ScratchRemoveFolder(folder.c_str());
        }
    }

    // A file in the scratch folder serves as the clipboard, so what one line cuts or copies a
    // later line can paste.
    std::string Clipboard() const { return folder + "/" + kClipboardName; }
};

bool ParseNumber(const std::u16string& word, uint32_t* value) {
    const std::string text = Utf8Of(word);
    const char* end = text.data() + text.size();
    // The whole word must be consumed: "12a", "-1" and an empty word are refused, and so is
    // 4294967296, which does not fit 32 bits.
    auto r = std::from_chars(text.data(), end, *value);
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

/// A slide number from 1 as the model's index.
bool ParseSlide(const std::u16string& word, uint16_t* index) {
    uint32_t n = 0;
    // Zero is refused because n - 1 would wrap; 1 becomes index 0, and 65535, the largest
    // accepted, becomes 65534.
    if (!ParseNumber(word, &n) || n == 0 || n > 0xFFFF)
        return false;
    *index = uint16_t(n - 1);
    return true;
}

bool ParseBlock(const std::u16string& word, uint16_t* block) {
    // Two blocks are named by a word and not by a number: the slide's note and the title line.
    if (word == u"note") {
        *block = bos::kPptNoteBlock;
        return true;
    }
    if (word == u"title-line") {
        *block = bos::kPptNoBlockLine;
        return true;
    }
    uint32_t n = 0;
    // The bound keeps a plain number from reaching kPptNoBlockLine, which only the word title-line
    // may select, and keeps the cast to 16 bits exact.
    if (!ParseNumber(word, &n) || n >= bos::kPptNoBlockLine)
        return false;
    *block = uint16_t(n);
    return true;
}

// Cut and copy ask for a fresh file: an earlier one is destroyed and a new one created, so no
// longer, older content can remain behind the new. Paste opens the existing file for reading only.
ResultCode ClipboardFile(Session& s, bool fresh, VFile* file) {
    OSTX_TRY(file->Init(s.Clipboard().c_str()));
    if (fresh) {
        bool exists = false;
        OSTX_TRY(file->Exists(&exists));
        if (exists)
            OSTX_TRY(file->Destroy());
        OSTX_TRY(file->Create());
    }
    return file->Open(fresh ? VFile::kReadWrite : VFile::kRead);
}

/// What a failing line was doing, for the words of its code: a line that edits text is refused
/// by the slide, never by the change log (whose code a refused block shares).
const char* PlaceOfLine(const std::string& verb) {
    // Verbs missing from this list give a null place. A new verb that edits text belongs here, or
    // its failure is worded without reference to the text edit.
    static const char* const kTextEdits[] = {"select",  "type",  "key",     "cut",
                                             "copy",    "paste", "replace", "replace-all",
                                             "promote", "demote"};
    for (const char* edit : kTextEdits)
        if (verb == edit)
            return ResultPlaces::kPresentationTextEdit;
    return nullptr;
}

/// Runs one script line; `usage` is set for a line the tool cannot read.
ResultCode RunLine(Session& s, const std::vector<std::u16string>& w, std::string* usage) {
    bos::DPowerPointFile* m = s.model;
    const std::string verb = Utf8Of(w[0]);
    // Counts the words after the verb; the caller makes sure there is at least one word. Most
    // tests below check the verb and this count together, so a known verb with the wrong number of
    // words falls through to the message at the end.
    const size_t n = w.size() - 1;
    // Rejoins words with one space each, so runs of blanks shrink unless quoted: type a   b enters
    // "a b", while type "a   b" keeps all three spaces.
    auto text = [&](size_t from) {
        std::u16string joined;
        for (size_t i = from; i < w.size(); ++i)
            joined += (i > from ? u" " : u"") + w[i];
        return joined;
    };
    if (verb == "select" && (n == 3 || n == 4)) {
        bos::PptSelection sel{};
        uint32_t start = 0, end = 0;
        if (!ParseSlide(w[1], &sel.start.slide) || !ParseBlock(w[2], &sel.start.block) ||
            !ParseNumber(w[3], &start) || (n == 4 && !ParseNumber(w[4], &end))) {
            *usage = "select SLIDE BLOCK START [END]: slide from 1, block from 0 or note";
            // A line that cannot be read returns success with usage filled in; the caller must
            // look at usage before it looks at the code.
            return kResultOk;
        }
        sel.start.offset = start;
        // Copying the start gives the end the same slide and block, so a script selection stays
        // within one block. Without END it is empty: select 2 0 5 puts both ends at offset 5 in
        // block 0 of the slide with index 1.
        sel.end = sel.start;
        sel.end.offset = n == 4 ? end : start;
        return m->SetSelection(&sel);
    }
    if (verb == "type" && n >= 1) {
        const std::u16string t = text(1);
        return m->SetText(reinterpret_cast<const uint16_t*>(t.data()), uint32_t(t.size()), 0);
    }
    if (verb == "key" && n == 1) {
        if (w[1] == u"return") {
            const uint16_t cr = 0x000D;
            return m->SetText(&cr, 1, 0);
        }
        // Deleting is a text edit with no text: a null pointer, length 0 and a flag for the
        // direction.
        if (w[1] == u"backspace")
            return m->SetText(nullptr, 0, bos::kPptEditDeleteBackward);
        if (w[1] == u"delete")
            return m->SetText(nullptr, 0, bos::kPptEditDeleteForward);
        *usage = "key return|backspace|delete";
        return kResultOk;
    }
    if ((verb == "cut" || verb == "copy" || verb == "paste") && n == 0) {
        VFile file;
        OSTX_TRY(ClipboardFile(s, verb != "paste", &file));
        ResultCode rc = verb == "cut"    ? m->Cut(&file)
                        : verb == "copy" ? m->Copy(&file)
                                         : m->Paste(&file);
        // The file is closed even when the call failed. The call's own code wins, and a failure to
        // close is returned only if the call succeeded.
        const ResultCode closed = file.Close();
        return rc != kResultOk ? rc : closed;
    }
    if (verb == "replace" && n >= 1) {
        VString t;
        const std::u16string u = text(1);
        OSTX_TRY(t.SetString(reinterpret_cast<const uint16_t*>(u.data()), unsigned(u.size()),
                             VString::kEncodeUTF16LE));
        return m->Replace(&t);
    }
    // Takes exactly two words, so a phrase with spaces must be quoted. The search always matches
    // case.
    if (verb == "replace-all" && n == 2) {
        VString find, replacement;
        OSTX_TRY(find.SetString(reinterpret_cast<const uint16_t*>(w[1].data()),
                                unsigned(w[1].size()), VString::kEncodeUTF16LE));
        OSTX_TRY(replacement.SetString(reinterpret_cast<const uint16_t*>(w[2].data()),
                                       unsigned(w[2].size()), VString::kEncodeUTF16LE));
        OSTX_TRY(m->InitializeFindReplace(bos::kSgwViewSlide, 0, 0));
        OSTX_TRY(m->SetFindReplaceParameters(&find, &replacement, bos::kSgwFindMatchCase));
        OSTX_TRY(m->SetReplaceAllMode(true));
        ModelFindEngine engine(m);
        uint16_t count = 0;
        ResultCode rc = m->ReplaceAll(&engine, &find, &replacement, &count);
        // Replace-all mode and the find are ended even when ReplaceAll failed, so neither is left
        // switched on in the model. The first code that is not success, in the order of the calls,
        // is the one returned.
        const ResultCode off = m->SetReplaceAllMode(false);
        const ResultCode ended = m->EndFindReplace();
        if (rc == kResultOk)
            std::printf("replaced\t%u\n", unsigned(count));
        return rc != kResultOk ? rc : off != kResultOk ? off : ended;
    }
    if (verb == "promote" && n == 0)
        return m->Promote();
    if (verb == "demote" && n == 0)
        return m->Demote();
    if (verb == "insert-slide" && n <= 1) {
        // Without a number the model chooses the place. With one, insert-slide 3 passes index 2,
        // so that the new slide becomes the third.
        if (n == 0)
            return m->InsertSlide();
        uint16_t index = 0;
        if (!ParseSlide(w[1], &index)) {
            *usage = "insert-slide [N]: the new slide's number from 1";
            return kResultOk;
        }
        return m->InsertSlideAtIndex(index);
    }
    if (verb == "duplicate-slide" && n == 0)
        return m->DuplicateSlide();
    if (verb == "delete-slide" && n == 0)
        return m->DeleteSlide();
    if (verb == "order" && n >= 1) {
        std::vector<uint32_t> ids(n);
        for (size_t i = 0; i < n; ++i) {
            if (!ParseNumber(w[i + 1], &ids[i])) {
                *usage = "order ID...: slide identifiers in their new order";
                return kResultOk;
            }
        }
        uint16_t count = 0;
        OSTX_TRY(m->GetSlideCount(&count, false));
        // SetSlideOrder receives a pointer and no length, so the list must have exactly as many
        // entries as there are slides; a shorter one would let the model read past its end.
        if (ids.size() != count) {
            *usage = "order ID...: give every slide's identifier once";
            return kResultOk;
        }
        return m->SetSlideOrder(ids.data());
    }
    if (verb == "undo" && n == 0)
        return m->Undo();
    if (verb == "redo" && n == 0)
        return m->Redo();
    if (verb == "save" && n == 0)
        return m->SaveFile();
    if ((verb == "save-as" || verb == "copy-as") && n == 1) {
        const std::string target = Utf8Of(w[1]);
        if (CheckOutputFile(target, {s.path}) != 0) {
            // CheckOutputFile has already printed the reason. The flag makes the caller exit
            // without a second message, and the code returned merely has to be nonzero.
            s.reported = true;
            return kErrBadArgument;
        }
        VFile file;
        OSTX_TRY(file.Init(target.c_str()));
        return verb == "save-as" ? m->SaveFileAs(&file, false) : m->CopyFileAs(&file);
    }
    if (verb == "one-slide" && n == 2) {
        uint16_t index = 0;
        if (!ParseSlide(w[1], &index)) {
            *usage = "one-slide N PATH: slide number from 1";
            return kResultOk;
        }
        const std::string target = Utf8Of(w[2]);
        if (CheckOutputFile(target, {s.path}) != 0) {
            s.reported = true;
            return kErrBadArgument;
        }
        VString path;
        OSTX_TRY(path.SetString(target.c_str(), unsigned(target.size()), VString::kEncodeUTF8));
        OSTX_TRY(path.Convert(VString::kEncodeUTF16LE));
        // The model takes the path as zero-ended UTF-16, so the converted units are copied and a
        // zero is added: "a.ppt" is 10 bytes, 5 units, and 6 with the terminator.
        std::u16string units(reinterpret_cast<const char16_t*>(path.GetWideStringPointer()),
                             path.GetNumBytes() / 2);
        units.push_back(0);
        return m->CreateSingleSlideFile(index, reinterpret_cast<const uint16_t*>(units.data()));
    }
    if (verb == "suspend" && n == 0) {
        bos::DPresViewState view;
        bos::PptSelection sel{};
        // The selection is read before suspending and travels in the view state, which is handed
        // to SuspendFile together with the outline view type.
        OSTX_TRY(m->GetSelection(&sel));
        view.SetSelection(sel);
        view.viewType = bos::DPresViewState::kOutline;
        // The signature the resume must give: suspending forgets the file's id and checksum.
        bos::FileSignature signature{};
        OSTX_TRY(m->GetFileSignature(&signature));
        OSTX_TRY(m->SuspendFile(&view));
        std::printf("suspended\t%" PRIu32 ":%" PRIu32 "\t%s\n", signature.uniqueId,
                    signature.checksum, s.folder.c_str());
        // Set only once the suspend has succeeded. From here the destructor neither closes the
        // model nor removes the folder, and the main loop refuses further commands.
        s.suspended = true;
        s.keepFolder = true;
        return kResultOk;
    }
    *usage = "unknown line or wrong number of words: " + verb;
    return kResultOk;
}

// Writes the result in one of three forms. The messages form reads only the log; the other two
// walk the slides, their blocks and their notes, and stop at the first slide that fails, after
// printing what came before it.
int PrintDocument(Session& s, const std::string& mode) {
    if (mode == "messages") {
        for (const std::string& line : s.log.lines)
            std::printf("%s\n", line.c_str());
        return 0;
    }
    bos::DPowerPointFile* m = s.model;
    uint16_t count = 0;
    if (ResultCode rc = m->GetSlideCount(&count, false))
        return FailCode(s.path, rc);
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        // Stays null when the id or the slide cannot be fetched, which is what the test before
        // Release relies on.
        bos::DPowerPointSlide* slide = nullptr;
        ResultCode rc = m->GetSlideID(i, &id, false);
        if (rc == 0)
            rc = m->GetSlideFromParent(id, &slide);
        uint32_t blocks = 0;
        if (rc == 0)
            rc = slide->GetTextBlockCount(&blocks);
        // Comes before the code is checked, so a slide that could not be fetched still shows its
        // line, with a block count of 0, ahead of the error.
        if (mode == "blocks")
            std::printf("slide\t%u\t%" PRIu32 "\t%" PRIu32 "\n", unsigned(i) + 1, id, blocks);
        for (uint32_t b = 0; rc == 0 && b < blocks; ++b) {
            uint16_t* text = nullptr;
            uint32_t length = 0, type = 0;
            rc = slide->GetTextBlockType(b, &type);
            if (rc == 0)
                rc = slide->GetTextBlockText(b, &text, &length);
            const std::u16string u =
                text ? std::u16string(reinterpret_cast<const char16_t*>(text), length)
                     : std::u16string();
            // The array belongs to the caller and is freed before the code is looked at, so a
            // failing call does not leak it; deleting null does nothing. The copy above uses the
            // length given and needs no closing zero.
            delete[] text;
            if (rc != 0)
                break;
            if (mode == "blocks")
                std::printf("block\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\n%s\n", b, type, length,
                            Utf8Of(u).c_str());
            else
                std::printf("%s\n", Utf8Of(u).c_str());
        }
        bool has = false;
        if (rc == 0)
            rc = slide->HasNote(&has);
        if (rc == 0 && has) {
            uint16_t* text = nullptr;
            uint32_t length = 0;
            rc = slide->GetNote(&text, &length);
            const std::u16string u =
                text ? std::u16string(reinterpret_cast<const char16_t*>(text), length)
                     : std::u16string();
            delete[] text;
            if (rc == 0)
                std::printf(mode == "blocks" ? "note\t%s\n" : "%s\n", Utf8Of(u).c_str());
        }
        // Released before the error return below, so that both outcomes pass through here once.
        if (slide)
            slide->Release();
        if (rc != 0)
            return FailCode(s.path, rc, nullptr, ("slide " + std::to_string(i + 1)).c_str());
    }
    return 0;
}

} // namespace

// Cuts a script line into words at blanks outside quotes and undoes its escapes. Quotes may open
// and close inside a word, so a"b c"d is the single word ab cd. On failure error is set and the
// words collected so far must not be used; an empty line succeeds with no words.
bool SplitEditLine(const std::string& line, std::vector<std::u16string>* words,
                   std::string* error) {
    words->clear();
    if (!IsValidUtf8(line)) {
        *error = "the line is not UTF-8";
        return false;
    }
    std::u16string word;
    // inWord is kept apart from the word's length so that a pair of quotes with nothing between
    // them counts as an empty word.
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words->push_back(word);
            word.clear();
            inWord = false;
            ++i;
            continue;
        }
        inWord = true;
        if (c == '"') {
            quoted = !quoted;
            ++i;
            continue;
        }
        // Escapes work inside and outside quotes alike, so a literal backslash, as in a file name,
        // must be doubled. An escaped quote does not open or close a quotation.
        if (c == '\\') {
            if (i + 1 >= line.size()) {
                *error = "a backslash ends the line";
                return false;
            }
            const char e = line[i + 1];
            const char16_t mapped = e == 'r'    ? u'\r'
                                    : e == 'v'  ? u'\v'
                                    : e == 't'  ? u'\t'
                                    : e == '"'  ? u'"'
                                    : e == '\\' ? u'\\'
                                                : 0;
            if (mapped == 0) {
                *error = std::string("unknown escape \\") + e;
                return false;
            }
            word.push_back(mapped);
            i += 2;
            continue;
        }
        uint32_t code = 0;
        const unsigned used =
            VString::DecodeUTF8Char(line.data() + i, unsigned(line.size() - i), &code);
        // A count of 0 has to end the loop, as i would otherwise stay where it is for ever.
        if (used == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
            *error = "the line is not UTF-8";
            return false;
        }
        if (code >= 0x10000) {
            // Splits a character beyond 16 bits into a surrogate pair: for 0x1F600 the remainder
            // is 0xF600, whose upper bits 0x3D give D83D and whose lower bits 0x200 give DE00.
            word.push_back(char16_t(0xD800 + ((code - 0x10000) >> 10)));
            word.push_back(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            word.push_back(char16_t(code));
        }
        i += used;
    }
    if (quoted) {
        *error = "a quote is left open";
        return false;
    }
    // The last word has no blank after it to push it, so it is added here.
    if (inWord)
        words->push_back(word);
    return true;
}

// Checks the arguments and reads the whole script before making the scratch folder, then opens the
// model, runs the lines and prints. The session is declared first, so each return after that
// cleans up through it.
int RunPptEdit(Args& args) {
    // --answer may be given several times: take those out before the other options.
    Session s;
    for (size_t i = 0; i < args.size();) {
        if (args[i] != "--answer") {
            ++i;
            continue;
        }
        if (i + 1 >= args.size())
            return FailUsage(kPptEditUsage, "--answer needs MESSAGE=BUTTON");
        // MESSAGE=BUTTON, or several of them separated by commas.
        std::istringstream list(args[i + 1]);
        for (std::string value; std::getline(list, value, ',');) {
            const size_t eq = value.find('=');
            uint32_t message = 0, button = 0;
            const char* end = value.data() + value.size();
            // Both numbers must fill their side of the sign, so "5=", "=1" and "5=1x" are refused,
            // as is an empty item between two commas.
            if (eq == std::string::npos || eq == 0 || eq + 1 == value.size() ||
                std::from_chars(value.data(), value.data() + eq, message).ptr !=
                    value.data() + eq ||
                std::from_chars(value.data() + eq + 1, end, button).ptr != end)
                return FailUsage(kPptEditUsage, "--answer takes MESSAGE=BUTTON, two numbers");
            // A later answer for the same message replaces the earlier one.
            s.answers[message] = button;
        }
        // Takes out the option and its value. i stays put, because the next argument has moved
        // into its place.
        args.erase(args.begin() + std::ptrdiff_t(i), args.begin() + std::ptrdiff_t(i) + 2);
    }
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--script", true}, {"--scratch", true}, {"--print", true}},
                       &problem))
        return FailUsage(kPptEditUsage, problem);
    if (args.size() != 1)
        return FailUsage(kPptEditUsage, "give one presentation");
    const std::string mode = options.Has("--print") ? options.Value("--print") : "blocks";
    if (mode != "text" && mode != "blocks" && mode != "messages")
        return FailUsage(kPptEditUsage, "--print takes text, blocks or messages");
    s.path = args[0];
    if (int status = CheckInputFile(s.path))
        return status;
    std::string script;
    if (options.Has("--script")) {
        std::vector<uint8_t> data;
        if (int status = ReadInputFile(options.Value("--script"), 64u << 20, &data))
            return status;
        script.assign(data.begin(), data.end());
    } else {
        script.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }

    ResultCode rc = 0;
    if (options.Has("--scratch")) {
        // A folder the user named is kept after the run; one made for this run alone is removed by
        // the destructor unless the document was suspended into it.
        s.keepFolder = true;
        rc = ScratchCreateFolderAt((options.Value("--scratch") + "/ppt-edit").c_str(), &s.folder);
    } else {
        rc = ScratchCreateUniqueFolder("ppt", &s.folder);
    }
    if (rc == 0)
        rc = ScratchRemoveOnSignal(s.folder.c_str(), true);
    if (rc != 0)
        return FailCode(options.Has("--scratch") ? options.Value("--scratch") : "scratch folder",
                        rc);
    // The alert's id goes to stderr, apart from the results on stdout. With --answer 12=1, alert
    // 12 gets button 1; an alert without an answer leaves the button as the caller set it.
    s.resources.SetAlertHandler([&s](const bos::DPptAlert& alert, bos::ButtonID* button) {
        const auto found = s.answers.find(alert.id);
        std::fprintf(stderr, "ostx: alert %" PRIu32 "%s\n", alert.id,
                     found == s.answers.end() ? " (no answer)" : "");
        if (found != s.answers.end() && button)
            *button = found->second;
    });
    s.platform = new bos::DPlatformExtenderCocoaTouch(s.folder);
    // From here to the opening, each step runs only if rc is still 0, and one check at the end
    // reports the first failure.
    rc = s.platform->Init(nullptr, &s.resources, &s.listeners, nullptr, nullptr);
    // Listening starts before the file is opened, so messages sent during the opening are logged
    // too. In the other modes nothing is registered and the log stays empty.
    if (rc == 0 && mode == "messages")
        rc = s.listeners.RegisterListener(bos::kPptDataChannel, &s.log);
    if (rc == 0 && mode == "messages")
        rc = s.listeners.RegisterListener(bos::kPptSelectionChannel, &s.log);
    s.model = new bos::DPowerPointFile();
    VFile file;
    if (rc == 0)
        rc = file.Init(s.path.c_str());
    if (rc == 0)
        rc = s.model->OpenFile(&file, s.platform, nullptr, nullptr);
    if (rc != 0)
        return FailCode(s.path, rc);

    std::istringstream lines(script);
    std::string line;
    unsigned number = 0;
    while (std::getline(lines, line)) {
        // Counted before blank lines and comments are skipped, so the numbers in error messages
        // match the script as written.
        ++number;
        // Scripts with CR LF line ends would otherwise carry a carriage return into the last word
        // of each line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::u16string> words;
        std::string error;
        if (!SplitEditLine(line, &words, &error))
            return Fail(s.path, "line " + std::to_string(number) + ": " + error);
        // Comments have been through the splitter by now, so an open quote or an unknown escape in
        // one still ends the run. Since the test for suspend comes later, blank lines and comments
        // may follow it.
        if (words.empty() || (!words[0].empty() && words[0][0] == u'#'))
            continue;
        if (s.suspended)
            return Fail(s.path, "line " + std::to_string(number) + ": nothing may follow suspend");
        std::string usage;
        rc = RunLine(s, words, &usage);
        // Usage is looked at first because RunLine returns success along with it.
        if (!usage.empty())
            return FailUsage(kPptEditUsage, "line " + std::to_string(number) + ": " + usage);
        if (rc != 0 && s.reported)
            return 1;
        if (rc != 0)
            return FailCode(s.path, rc, PlaceOfLine(Utf8Of(words[0])),
                            ("line " + std::to_string(number)).c_str());
    }
    // After a suspend the document is not printed; only the flush of what the lines themselves
    // wrote remains.
    if (s.suspended)
        return std::fflush(stdout) == 0 ? 0 : Fail("standard output", "write failed");
    const int status = PrintDocument(s, mode);
    // Output is buffered, so a write error may appear only at this flush; it takes precedence over
    // the status of the printing.
    if (std::fflush(stdout) != 0)
        return Fail("standard output", "write failed");
    return status;
}

} // namespace ostx_ppt
