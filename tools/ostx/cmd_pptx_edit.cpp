// ostx pptx edit FILE PART --script PATH: edits the text of a slide, layout, master or notes
// part on a working copy in a scratch folder, every edit recorded in the part's change file as
// the package model records it, then prints each shape's text ("SHAPE ID TEXT", escaped as
// `pptx text` does) and the part's XML. Script lines (blank lines and "#" comments skipped):
//   set SHAPE FROM TO TEXT      replaces characters [FROM, TO) of shape SHAPE (its id) by TEXT,
//                               in which \r is a paragraph end, \v a line break, \t a tab, \\ a
//                               backslash and \uXXXX any UTF-16 unit
//   indent SHAPE FROM TO CHANGE moves the levels of the paragraphs of [FROM, TO) by CHANGE
//   undo | redo                 the last edit, or the last undone one
// The package itself is never written.
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "core/messages.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "pptx-package.h"
#include "slides/binary/saved-state.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-tables.h"

namespace pptx_edit_cmd {

namespace bos = Brommel_Ostrane_Stagewell;

constexpr const char kUsage[] = "pptx edit";
// The state, the change log, the edit stream and the change file's name all take this same prefix,
// so their working files in the scratch folder belong together.
constexpr const char kPrefix[] = "5";

/// The edit's selection (unused by part edits, kept for the change log).
class Selection : public bos::ISelectionProvider {
public:
    // The selection is copied in and out, so neither side keeps a pointer to the other's; s must
    // not be null.
    ResultCode SetSelection(const bos::PptSelection* s) override {
        m_selection = *s;
        return kResultOk;
    }
    ResultCode GetSelection(bos::PptSelection* s) override {
        *s = m_selection;
        return kResultOk;
    }

private:
    bos::PptSelection m_selection = {{0, 0, 0}, {0, 0, 0}};
};

/// The working-file manager of the one part: its change file in the scratch folder.
class ChangeFiles : public bos::IXmlTempFileManager {
public:
    // Both pointers are borrowed from the Session, which destroys this manager before the state
    // and the platform.
    ChangeFiles(bos::IPlatformExtender* platform, bos::DPowerPointState* state)
        : m_platform(platform), m_state(state) {}
    ~ChangeFiles() override {
        // The file is closed but not deleted here; it goes with the scratch folder when the
        // Session ends.
        if (m_file)
            (void)m_file->Close();
    }
    // Must be called before the part is loaded. Until then no stream is known, and requests for a
    // change file are refused as not managed.
    void Manage(IZuvShiftStream* stream) { m_stream = stream; }
    // Only finds a change file that exists. The distinct error for "none yet" lets a caller tell
    // that case from a foreign stream and go on to CreateChangeFile.
    ResultCode GetChangeFile(IZuvShiftStream* stream, VFile** file) override {
        if (stream != m_stream)
            return bos::kErrPptxNotManaged;
        if (!m_file)
            return bos::kErrPptxNoChangeFile;
        *file = m_file.get();
        return kResultOk;
    }
    ResultCode CreateChangeFile(IZuvShiftStream* stream, VFile** file) override {
        if (stream != m_stream)
            return bos::kErrPptxNotManaged;
        if (m_file)
            return bos::kErrPptxChangeFileExists;
        uint32_t id = 0;
        OSTX_TRY(m_state->GetNextTempFileID(&id));
        auto created = std::make_unique<VFile>();
        // The number keeps the names apart: id 3 gives "5xmltmp3.chg".
        const std::string name = std::string(kPrefix) + "xmltmp" + std::to_string(id) + ".chg";
        OSTX_TRY(m_platform->InitWorkingFile(created.get(), name.c_str()));
        OSTX_TRY(created->Create());
        OSTX_TRY(created->Open(VFile::kReadWrite));
        // The id is recorded as recoverable only once the file exists and is open. The member is
        // set last, so if any step fails the manager still has no change file and creation can be
        // tried again.
        OSTX_TRY(m_state->AddRecoverableFile(id));
        m_file = std::move(created);
        *file = m_file.get();
        return kResultOk;
    }
    ResultCode LocateZipPartInSource(const char*, UnzipArchive**) override {
        return bos::kErrPptxNotFound;
    }

private:
    bos::IPlatformExtender* m_platform;
    bos::DPowerPointState* m_state;
    IZuvShiftStream* m_stream = nullptr;
    std::unique_ptr<VFile> m_file;
};

// Tells the kind of a part from its folder, counting only files directly in it.
// "ppt/slideLayouts/slideLayout1.xml" is a layout, but a name with a further folder after
// "slideLayouts/" does not match. Whatever matches none of the three folders is treated as a
// slide.
uint32_t KindOf(const std::string& part) {
    const auto in = [&](const char* folder) {
        const std::string f = folder;
        return part.compare(0, f.size(), f) == 0 && part.find('/', f.size()) == std::string::npos;
    };
    if (in("ppt/slideMasters/"))
        return bos::DXmlSlidePart::kMaster;
    if (in("ppt/slideLayouts/"))
        return bos::DXmlSlidePart::kLayout;
    if (in("ppt/notesSlides/"))
        return bos::DXmlSlidePart::kNotes;
    return bos::DXmlSlidePart::kSlide;
}

/// The script's TEXT: UTF-8 with the escapes of the usage. False for a bad escape.
bool Unescape(const std::string& in, std::u16string* out) {
    for (size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c == '\\') {
            if (i + 1 >= in.size())
                return false;
            const char e = in[i + 1];
            i += 2;
            if (e == 'r')
                *out += u'\r';
            else if (e == 'v')
                *out += u'\v';
            else if (e == 't')
                *out += u'\t';
            else if (e == '\\')
                *out += u'\\';
            else if (e == 'u' && i + 4 <= in.size()) {
                unsigned value = 0;
                const auto r = std::from_chars(in.data() + i, in.data() + i + 4, value, 16);
                if (r.ec != std::errc() || r.ptr != in.data() + i + 4)
                    return false;
                *out += char16_t(value);
                i += 4;
            } else {
                return false;
            }
            continue;
        }
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0 && i + 3 < in.size() + 0) {
            cp = ((c & 0x07u) << 18) | ((in[i + 1] & 0x3Fu) << 12) | ((in[i + 2] & 0x3Fu) << 6) |
                 (in[i + 3] & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < in.size()) {
            // The lead byte gives the top four bits and each following byte six more: E2 82 AC
            // gives 0x2000 + 0x80 + 0x2C = 0x20AC.
            cp = ((c & 0x0Fu) << 12) | ((in[i + 1] & 0x3Fu) << 6) | (in[i + 2] & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < in.size()) {
            cp = ((c & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu);
            n = 2;
        } else if (c >= 0x80) {
            // Reached by a byte from 0x80 to 0xBF, which cannot begin a character, and by a lead
            // byte that is the last of the text.
            return false;
        }
        // Characters above U+FFFF become a surrogate pair. For U+1F600 the remainder is 0xF600:
        // its top bits, 0x3D, give D83D and its low ten bits, 0x200, give DE00.
        if (cp >= 0x10000) {
            *out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            *out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            *out += char16_t(cp);
        }
        i += n;
    }
    return true;
}

// Appends one code point in the shortest UTF-8 form, one to four bytes. 0xE9 takes the two-byte
// branch: 0xC0 | 3 is C3 and 0x80 | 0x29 is A9.
void PutUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        *out += char(cp);
    } else if (cp < 0x800) {
        *out += char(0xC0 | (cp >> 6));
        *out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += char(0xE0 | (cp >> 12));
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    } else {
        *out += char(0xF0 | (cp >> 18));
        *out += char(0x80 | ((cp >> 12) & 0x3F));
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    }
}

// Writes the first length units of the text with its control marks escaped, so that a shape stays
// on one output line. A backslash is doubled, or it could not be told from the start of an escape.
// The text must hold at least length units.
std::string Escaped(const std::vector<uint16_t>& text, uint32_t length) {
    std::string out;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t u = text[i];
        if (u == 13)
            out += "\\r";
        else if (u == 11)
            out += "\\v";
        else if (u == 9)
            out += "\\t";
        else if (u == 10)
            out += "\\n";
        else if (u == '\\')
            out += "\\\\";
        else if (u >= 0xD800 && u < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
                 text[i + 1] < 0xE000) {
            PutUtf8(&out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else
            PutUtf8(&out, u);
    }
    return out;
}

// Accepts a word only if all of it is a decimal number: "12a" and an empty word fail, as does
// "+3", because from_chars takes a minus but no plus. Numbers too large for 64 bits fail too.
bool Number(const std::string& word, int64_t* value) {
    const char* end = word.data() + word.size();
    const auto r = std::from_chars(word.data(), end, *value);
    return !word.empty() && r.ec == std::errc() && r.ptr == end;
}

// Holds all that one edit run sets up, so that Edit may return from any point and leave the
// cleanup to the destructor. The part reads and writes the working stream, records its changes in
// the log, and gets its change file from the manager. Undo and Redo step through that log and let
// the part apply each change.
struct Session {
    std::string folder;
    DListenerManager listeners;
    bos::DResourceManagerCocoaTouch resources;
    bos::DPlatformExtenderCocoaTouch* platform = nullptr;
    bos::DPowerPointState state;
    bool stateOpen = false;
    Selection selection;
    bos::DXmlGenericChange log;
    bool logOpen = false;
    std::unique_ptr<ChangeFiles> manager;
    bos::DXmlEditStream* stream = nullptr;
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    std::unique_ptr<bos::DXmlSlidePart> part;

    Session() = default;
    // A copy would release the stream and the platform twice and remove the folder under the
    // other's feet.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        // Taken down from user to used. The part goes first, as it was given the manager, stream
        // and log; the manager then closes its change file. The log goes before the state it was
        // set up with, the platform after all that were given it, and the folder last, once its
        // files are closed.
        part.reset();
        manager.reset();
        if (stream) {
            (void)stream->Close(platform, true);
            stream->ReleaseStream();
        }
        // The open flags are set only after a successful Init, so nothing is shut down that never
        // started.
        if (logOpen)
            (void)log.UnInit(true);
        if (stateOpen)
            (void)state.UnInit(true);
        if (platform)
            platform->Release();
        // The removal on a signal is called off first, since the folder is about to be removed
        // here.
        if (!folder.empty()) {
            (void)ScratchRemoveOnSignal(folder.c_str(), false);
            (void)ScratchRemoveFolder(folder.c_str());
        }
    }

    ResultCode Undo(bool* changed) {
        // Closes the run in progress first, so that the newest changes form a complete run before
        // any is taken back.
        OSTX_TRY(log.BreakChangesRun());
        if (!log.CheckUndo())
            return kResultOk;
        // One script line may record several changes, and they are undone together, newest first,
        // until the one marked as the start of the run. With changes 1, 2 and 3 in a run, the loop
        // takes back 3, 2, 1 and stops. Running out of changes also ends it.
        for (;;) {
            OSTX_TRY(log.LoadPreviousChange());
            bool c = false;
            OSTX_TRY(part->Undo(&c));
            *changed = *changed || c;
            // Read before the loaded change is cleared, because the byte belongs to that change.
            const uint8_t type = log.GetChangeTypeByte();
            OSTX_TRY(log.ClearLoadedChange());
            if ((type & bos::DXmlGenericChange::kRunStart) || !log.CheckUndo())
                return kResultOk;
        }
    }
    ResultCode Redo(bool* changed) {
        if (!log.CheckRedo())
            return kResultOk;
        // The mirror of Undo: changes are applied oldest first, and the one marked as the end of
        // the run stops the loop.
        for (;;) {
            OSTX_TRY(log.LoadNextChange());
            bool c = false;
            OSTX_TRY(part->Redo(&c));
            *changed = *changed || c;
            const uint8_t type = log.GetChangeTypeByte();
            OSTX_TRY(log.ClearLoadedChange());
            if ((type & bos::DXmlGenericChange::kRunEnd) || !log.CheckRedo())
                return kResultOk;
        }
    }
};

// Gives the first shape with this id, or null. The pointer belongs to the part and is looked up
// again for each script line, as an edit may change the shape list.
bos::DXmlShape* ShapeById(bos::DXmlSlidePart& part, int64_t id) {
    for (uint32_t i = 0; i < part.GetShapeCount(); ++i)
        if (part.GetShape(i)->id == uint64_t(id))
            return part.GetShape(i);
    return nullptr;
}

// Runs the whole edit: scratch folder and services, working copy of the part, script, then output.
// Nothing is printed until every script line has succeeded, so a failing script leaves only its
// error message.
int Edit(const std::string& path, const std::string& partName, const std::string& script) {
    Session s;
    ResultCode rc = ScratchCreateUniqueFolder("pptx", &s.folder);
    // Registered as soon as the folder exists, so that an interrupted run does not leave it
    // behind.
    if (rc == kResultOk)
        rc = ScratchRemoveOnSignal(s.folder.c_str(), true);
    if (rc != kResultOk)
        return FailCode("scratch folder", rc);
    // Stored in the session before Init is called, so that the destructor releases it even if Init
    // fails.
    s.platform = new bos::DPlatformExtenderCocoaTouch(s.folder);
    rc = s.platform->Init(nullptr, &s.resources, &s.listeners, nullptr, nullptr);
    if (rc == kResultOk && (rc = s.state.Init(s.platform, kPrefix, true, true)) == kResultOk)
        s.stateOpen = true;
    if (rc == kResultOk &&
        (rc = s.log.Init(&s.state, s.platform, &s.selection, kPrefix, true)) == kResultOk)
        s.logOpen = true;
    if (rc != kResultOk)
        return FailCode(s.folder, rc);

    ostx_pptx::PptxPackage package;
    if (const int status = package.Open(path))
        return status;
    bos::DXmlReadOnlyStream* source = nullptr;
    rc = package.Stream(partName, &source);
    s.manager = std::make_unique<ChangeFiles>(s.platform, &s.state);
    s.stream = new bos::DXmlEditStream;
    // The working copy and the change files share a folder and a prefix; the different endings
    // keep "xmltmp1.zuv" apart from a change file with id 1.
    if (rc == kResultOk)
        rc = s.stream->Init(s.platform, kPrefix, "xmltmp1.zuv");
    // From here on the edits go to the copy, and the package is only read.
    if (rc == kResultOk)
        rc = s.stream->Copy(source);
    if (rc != kResultOk)
        return FailCode(path + ": " + EscapeName(partName), rc);
    // Filling the copy is not an edit of the part, so the mark is cleared before the script
    // begins.
    s.stream->SetIsEdited(false);
    s.manager->Manage(s.stream);
    s.part = std::make_unique<bos::DXmlSlidePart>();
    // Ties the pieces together for Load: the stream to read, the log that takes the changes, and
    // the manager that supplies the change file. The manager must know the stream by now.
    bos::XmlDataLoadParams params;
    params.base.platform = s.platform;
    params.base.stream = s.stream;
    params.base.changeId = s.log.GetActiveChangeId();
    params.genericChange = &s.log;
    params.tempFileManager = s.manager.get();
    params.partName = partName.c_str();
    params.trackChanges = true;
    rc = s.part->Load(&params, nullptr, &s.fonts, &s.pictures, KindOf(partName));
    if (rc == kResultOk)
        rc = s.part->Parse();
    if (rc != kResultOk)
        return FailCode(path + ": " + EscapeName(partName), rc);

    std::istringstream lines(script);
    std::string line;
    unsigned number = 0;
    while (std::getline(lines, line)) {
        // Blank lines and comments are counted too, so the number in a message is the line's
        // number in the script.
        ++number;
        const std::string where = "script line " + std::to_string(number);
        std::istringstream words(line);
        std::string verb;
        // Reading a word skips leading blanks, so a line of blanks gives no verb and an indented
        // "#" still starts a comment.
        if (!(words >> verb) || verb[0] == '#')
            continue;
        bool changed = false;
        if (verb == "undo" || verb == "redo") {
            rc = verb == "undo" ? s.Undo(&changed) : s.Redo(&changed);
            if (rc != kResultOk)
                return FailCode(where, rc);
            continue;
        }
        std::string id, from, to, rest;
        int64_t shapeId = 0, first = 0, last = 0;
        // FROM may equal TO, which makes "set" a pure insertion: "set 4 3 3 abc" puts abc before
        // character 3. The upper limit keeps both ends within the 32 bits they are cast to below.
        if (!(words >> id >> from >> to) || !Number(id, &shapeId) || !Number(from, &first) ||
            !Number(to, &last) || first < 0 || last < first || last > 0x7FFFFFFF)
            return Fail(where, "give SHAPE FROM TO after the verb");
        std::getline(words, rest);
        // Only the one blank that separates TO from TEXT is dropped, so a text may itself begin
        // with blanks. With nothing left, "set" deletes the range.
        if (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        bos::DXmlShape* shape = ShapeById(*s.part, shapeId);
        if (!shape)
            return Fail(where, "no shape " + id);
        uint32_t length = 0;
        if ((rc = s.part->GetShapeText(shape, nullptr, &length)) != kResultOk)
            return FailCode(where, rc);
        // Checked here so that the edits below always get a range inside the shape's text; TO may
        // equal the length, to add at the end.
        if (uint64_t(last) > length)
            return Fail(where, "the shape holds " + std::to_string(length) + " characters");
        // The log must know the kind of change before the part starts one, and both come before
        // the text is touched.
        if ((rc = s.log.SetupChange(bos::DXmlGenericChange::kTextEdit)) != kResultOk ||
            (rc = s.part->StartChange()) != kResultOk)
            return FailCode(where, rc);
        if (verb == "set") {
            std::u16string text;
            if (!Unescape(rest, &text))
                return Fail(where, "a bad escape in the text");
            bool reparsed = false;
            int32_t delta = 0;
            rc = s.part->SetShapeText(shape, uint32_t(first), uint32_t(last),
                                      reinterpret_cast<const uint16_t*>(text.data()),
                                      uint32_t(text.size()), &reparsed, &delta);
        } else if (verb == "indent") {
            int64_t change = 0;
            if (!Number(rest, &change) || change < -8 || change > 8)
                return Fail(where, "give a CHANGE from -8 to 8");
            rc = s.part->SetShapeIndentLevel(shape, uint32_t(first), uint32_t(last),
                                             int32_t(change));
        } else {
            return Fail(where, "unknown verb " + verb);
        }
        // The change is ended even if the edit failed, and the edit's own error is the one
        // reported.
        const ResultCode ended = s.part->EndChange();
        if (rc == kResultOk)
            rc = ended;
        // Closes the run after each line, which makes one script line one step for undo.
        if (rc == kResultOk)
            rc = s.log.BreakChangesRun();
        if (rc != kResultOk)
            return FailCode(where, rc);
    }

    std::string text;
    for (uint32_t i = 0; i < s.part->GetShapeCount(); ++i) {
        bos::DXmlShape* shape = s.part->GetShape(i);
        // Shapes without a text body, such as plain pictures, get no line.
        if (shape->textBodyOffset == bos::kXmlUnset)
            continue;
        uint32_t length = 0;
        // Called before shape->text is read, and its length limits how much of that text is
        // printed.
        if ((rc = s.part->GetShapeText(shape, nullptr, &length)) != kResultOk)
            return FailCode(path + ": " + EscapeName(partName), rc);
        text += "SHAPE " + std::to_string(shape->id) + ' ' + Escaped(shape->text, length) + '\n';
    }
    // Changes still held by the part are written to the stream first, or the XML read below would
    // lack them.
    if ((rc = s.part->Flush()) != kResultOk)
        return FailCode(path + ": " + EscapeName(partName), rc);
    text += "XML\n";
    unsigned size = 0;
    if ((rc = s.stream->GetSize(&size)) != kResultOk ||
        (rc = s.stream->Seek(0, IZuvStream::kFromStart)) != kResultOk)
        return FailCode(path + ": " + EscapeName(partName), rc);
    std::string xml(size, '\0');
    unsigned read = 0;
    if (size && (rc = s.stream->Read(size, xml.data(), &read)) != kResultOk)
        return FailCode(path + ": " + EscapeName(partName), rc);
    // Cut to the bytes really read, so a short read leaves no zero bytes at the end.
    xml.resize(read);
    text += xml + '\n';
    ByteSink out;
    if (!out.Write(text))
        return FailStdout(out.Error());
    return 0;
}

} // namespace pptx_edit_cmd

int RunPptxEdit(Args& args) {
    using namespace pptx_edit_cmd;
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--script", true}}, &problem))
        return FailUsage(kUsage, problem);
    if (args.size() != 2 || !options.Has("--script"))
        return FailUsage(kUsage, "give a file, a part name and --script PATH");
    std::string part, error;
    if (!UnescapeName(args[1], &part, &error))
        return FailUsage(kUsage, args[1] + ": " + error);
    // The script is opened as binary so that its bytes reach the parser unchanged, and it is read
    // before the package is touched.
    std::ifstream in(options.Value("--script"), std::ios::binary);
    if (!in)
        return Fail(options.Value("--script"), "cannot be read");
    // The extra parentheses around the first iterator are needed; without them the line would
    // declare a function.
    const std::string script((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    return Edit(args[0], part, script);
}
