// ostx doc: what the word-processing engine makes of documents.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include <sys/resource.h>

#include "cmd_doc_click.h"
#include "cmd_doc_edit.h"
#include "cmd_doc_links.h"
#include "cmd_doc_locate.h"
#include "cmd_doc_shared.h"
#include "commands.h"
#include "pixel-crc.h"
#include "core/docprops.h"
#include "core/result-names.h"
#include "core/stream.h"
#include "core/timer.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "core/safe-save.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/file-recognition.h"
#include "wordproc/layout/line-manager.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/model/word-model-formats.h"
#include "wordproc/model/word-model-text.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/document-text.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sttbf.h"

namespace doccmd {

constexpr const char kIdentifyUsage[] = "doc identify";

/// One file's line: its path, the format number and the line-ending code, tab-separated.
int IdentifyOne(const std::string& path, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    // One status covers both steps: recognition runs only once the file has opened, and either
    // failure is reported by the same FailCode call. A result of kPgwFormatUnknown with kResultOk
    // is not an error here; its number is printed like any other.
    VFile file;
    ResultCode rc = file.Init(path.c_str());
    pgw_file_format_type format = kPgwFormatUnknown;
    LineEndingType lineEnding = kLineEndingNone;
    if (rc == kResultOk)
        rc = RecognizeFile(&file, &format, &lineEnding);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    // Both enums leave as their numeric values, so the numbering is part of the output format.
    // EscapeName is applied to the path alone, the one field whose text comes from the user.
    const std::string line = EscapeName(path) + '\t' + std::to_string(int(format)) + '\t' +
                             std::to_string(unsigned(lineEnding)) + '\n';
    return out->Write(line) ? 0 : FailStdout(out->Error());
}

// Goes through the files in the order given, with one sink for all of them. A file that fails does
// not stop those after it, but a sink that fails does.
int RunDocIdentify(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kIdentifyUsage, problem);
    if (args.empty())
        return FailUsage(kIdentifyUsage, "give one file or more");
    ByteSink out;
    int status = 0;
    for (const std::string& path : args) {
        // OR-ing the statuses means a later success cannot clear an earlier failure.
        status |= IdentifyOne(path, &out);
        // Once standard output has failed, further lines have nowhere to go, so the remaining
        // files are not opened.
        if (out.Failed())
            return 1;
    }
    return status;
}

constexpr const char kRunsUsage[] =
    "doc runs FILE [--story main|footnotes|headers|comments|endnotes|textboxes]";

/// The stories --story names.
bool StoryDomain(const std::string& name, DomainType* domain) {
    // Names must match exactly, case included. `domain` is written only on a match, so a caller's
    // default survives an unknown name. Text boxes in headers have no name here, although doc info
    // prints a length for them.
    static const struct {
        const char* name;
        DomainType domain;
    } stories[] = {{"main", kDomainMain},         {"footnotes", kDomainFootnotes},
                   {"headers", kDomainHeaders},   {"comments", kDomainComments},
                   {"endnotes", kDomainEndnotes}, {"textboxes", kDomainTextBoxes}};
    for (const auto& s : stories)
        if (name == s.name) {
            *domain = s.domain;
            return true;
        }
    return false;
}

/// One story's paragraphs, each followed by its character runs (story CPs), as the engine's
/// data provider answers:
///   para START END STYLE JC LEFT RIGHT FIRST BEFORE AFTER LINE MULT DEPTH ILFO ILVL
///   run START END FONT HALFPOINTS BOLD ITALIC UNDERLINE COLOUR-INDEX
ResultCode DescribeRuns(IModel* model, DomainType domain, std::string* text) {
    uint32_t first = 0, limit = 0;
    // The limits come from the data provider if it answers. Only when it refuses is the concrete
    // model type looked at, so other IModel implementations work as long as they answer
    // GetDomainRange.
    if (model->GetDomainRange(domain, &first, &limit) != kResultOk) {
        // The story's length from the binary model's domains when the range is not answered.
        auto* word = dynamic_cast<DWordModel*>(model);
        // A model that neither answers the range nor has a domain manager offers no length to
        // bound the walk with.
        if (!word)
            return kErrNotImplemented;
        bool changed = false;
        // The domain manager reports the size of its current domain, so the story has to be
        // selected before the size is asked for. The selection stays in place afterwards.
        // `changed` is only there because the call wants it.
        word->GetDomainManager()->SetCurrentDomain(domain, &changed);
        first = 0;
        limit = word->GetDomainManager()->GetCurrentDomainSize();
    }
    // Steps from paragraph to paragraph by jumping to each one's end. An empty story has first
    // equal to limit, so it adds no text and still succeeds.
    for (uint32_t cp = first; cp < limit;) {
        uint32_t start = 0, end = 0;
        wdSmallPAP pap;
        OSTX_TRY(model->GetParagraphFormat(domain, cp, &start, &end, &pap));
        // A range that does not reach past cp would make the walk ask for the same place for ever,
        // so it ends with an error instead.
        if (end <= cp)
            return kErrFormatNoRange;
        *text += "para\t" + std::to_string(start) + '\t' + std::to_string(end) + '\t' +
                 std::to_string(pap.istd) + '\t' + std::to_string(pap.jc) + '\t' +
                 std::to_string(pap.dxaLeft) + '\t' + std::to_string(pap.dxaRight) + '\t' +
                 std::to_string(pap.dxaLeft1) + '\t' + std::to_string(pap.dyaBefore) + '\t' +
                 std::to_string(pap.dyaAfter) + '\t' + std::to_string(pap.dyaLine) + '\t' +
                 std::to_string(pap.fMultLinespace) + '\t' + std::to_string(pap.itap) + '\t' +
                 std::to_string(pap.ilfo) + '\t' + std::to_string(pap.ilvl) + '\n';
        // Walks the runs from the paragraph's start to its end, or to the story's limit if the
        // paragraph reports an end beyond it. Run limits are printed as the engine gives them, not
        // clipped: with a paragraph of 0 to 10 and a reported run of 4 to 12, the line says 4 to
        // 12 and the inner walk ends at 12, while the next paragraph still starts at 10.
        for (uint32_t at = cp; at < end && at < limit;) {
            uint32_t runStart = 0, runEnd = 0;
            wdSmallCHP chp;
            const ResultCode rc = model->GetCharacterFormat(domain, at, &runStart, &runEnd, &chp);
            // Such a character gets no run line. The walk tries the next one, so a gap shows up as
            // a jump between the end of one run line and the start of the next. Any other failure
            // ends the whole description.
            if (rc == kErrFormatNoRange) { // text no character page covers
                ++at;
                continue;
            }
            OSTX_TRY(rc);
            // The same guard against standing still as for paragraphs. In the line built below,
            // the colour index is the five bits of issIco from bit 8 up: a value of 0x0602 gives
            // 6.
            if (runEnd <= at)
                return kErrFormatNoRange;
            *text += "run\t" + std::to_string(runStart) + '\t' + std::to_string(runEnd) + '\t' +
                     std::to_string(chp.ftcAscii) + '\t' + std::to_string(chp.hps) + '\t' +
                     std::to_string(chp.flags & ChpFlags::kBold) + '\t' +
                     std::to_string((chp.flags & ChpFlags::kItalic) ? 1 : 0) + '\t' +
                     std::to_string(chp.kul) + '\t' + std::to_string((chp.issIco >> 8) & 0x1F) +
                     '\n';
            at = runEnd;
        }
        cp = end;
    }
    return kResultOk;
}

// Declared ahead because RunDocRuns stands before OpenInEngine, which the definition uses.
int RunsOne(const std::string& path, DomainType domain, ByteSink* out);

// Accepts exactly one file and, by default, describes its main story. The returned status already
// covers a failed write, since RunsOne checks the sink itself.
int RunDocRuns(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--story", true}}, &problem))
        return FailUsage(kRunsUsage, problem);
    if (args.size() != 1)
        return FailUsage(kRunsUsage, "give one file");
    DomainType domain = kDomainMain;
    // StoryDomain is asked only when the option was given; otherwise the main story set above
    // stays.
    if (options.Has("--story") && !StoryDomain(options.Value("--story"), &domain))
        return FailUsage(kRunsUsage, "unknown story " + options.Value("--story"));
    ByteSink out;
    return RunsOne(args.front(), domain, &out);
}

// ---- doc info ----

constexpr const char kInfoUsage[] = "doc info";

/// UTF-8 (the native form of names here) as UTF-16.
std::u16string Utf16(const std::string& text) {
    // The path type serves only for its encoding conversion; the text need not name a file, and
    // passwords go through here too.
    return std::filesystem::path(text).u16string();
}

// Converts a copy, so the caller's string keeps its encoding. An empty value, a failed copy and a
// failed conversion all come back as an empty string, which the caller cannot tell apart.
std::string Utf8(const VString& value) {
    VString utf8;
    if (value.IsEmpty() || utf8.Copy(value) != kResultOk ||
        utf8.Convert(VString::kEncodeUTF8) != kResultOk)
        return {};
    return EscapeName(std::string(utf8.GetNarrowStringPointer(), utf8.GetNumBytes()));
}

/// Opens `path` (with `password` when given) in the engine and finds the model it made.
ResultCode OpenInEngine(pgw_file* engine, const std::string& path, const std::string* password,
                        pgw_file_signature* signature, pgw_file_format_type* format,
                        IModel** model) {
    // The path is resolved against the current folder before the engine sees it. Both UTF-16
    // strings are locals because the call below takes raw pointers into them, which have to stay
    // valid until it returns.
    const std::u16string file = Utf16(std::filesystem::absolute(path).string());
    // No password and an empty password are different things: the first reaches the engine as a
    // null pointer, the second as a pointer to an empty string.
    const std::u16string secret = password ? Utf16(*password) : std::u16string();
    OSTX_TRY(pgw_file_open_file(
        engine, reinterpret_cast<const uint16_t*>(file.c_str()),
        password ? reinterpret_cast<const uint16_t*>(secret.c_str()) : nullptr, signature, format));
    *model = PgwFileModel(engine);
    // An open that succeeds without yielding a model is turned into an error, so callers can use
    // *model unchecked after kResultOk. They do not release it; they use it only while the engine
    // that opened the file is alive.
    return *model ? kResultOk : kErrNotInitialised;
}

// Prints what the model answers as key and value lines, separated by a tab. It borrows the model
// and the sink, so both must outlive it. Each method asks the model afresh and shares no results
// with the others, so one that gets no answer leaves out its own lines without affecting the rest.
class InfoPrinter {
public:
    InfoPrinter(IModel* model, ByteSink* out) : m_model(model), m_out(out) {}

    // The result of Write is dropped on purpose to keep the callers simple; RunDocInfo asks the
    // sink once at the end whether any output failed.
    void Line(const std::string& key, const std::string& value) {
        m_out->Write(key + '\t' + value + '\n');
    }

    /// Each story's range; a story whose length cannot be read is left out.
    void Stories() {
        // Indexed by the numeric value of DomainType, so the order here has to follow the enum and
        // the loop's bound has to follow the number of names.
        static const char* const kNames[] = {"main",     "footnotes", "headers",        "comments",
                                             "endnotes", "textboxes", "headertextboxes"};
        // The length is end minus start, because a range need not begin at 0: a range of 100 to
        // 130 prints 30.
        for (unsigned d = 0; d < 7; ++d) {
            uint32_t start = 0, end = 0;
            if (m_model->GetDomainRange(static_cast<DomainType>(d), &start, &end) == kResultOk)
                Line(std::string("story.") + kNames[d], std::to_string(end - start));
        }
    }

    /// Paragraphs and sections of the main story, each walk bounded by the story's length.
    void Structure() {
        uint32_t start = 0, length = 0;
        if (m_model->GetDomainRange(kDomainMain, &start, &length) != kResultOk)
            return;
        // Until here `length` holds the range's end. From now on it is a count, and the walks
        // below run over story positions from 0 up to it.
        length -= start;
        unsigned paragraphs = 0;
        bool complete = true;
        for (uint32_t cp = 0; cp < length;) {
            uint32_t s = 0, e = 0;
            // The null argument says that only the paragraph's range is wanted, not its
            // properties. A range that does not pass cp counts as a failure, or the loop would
            // never end.
            if (m_model->GetParagraphFormat(kDomainMain, cp, &s, &e, nullptr) != kResultOk ||
                e <= cp) {
                complete = false;
                break;
            }
            ++paragraphs;
            cp = e;
        }
        // A count cut short by a failure would look like a real one, so it is not printed at all.
        // An empty story completes at once and prints 0.
        if (complete)
            Line("paragraphs", std::to_string(paragraphs));
        unsigned sections = 0;
        std::string sizes;
        complete = true;
        // A second walk over the same positions, this time from section to section, with its own
        // completeness flag reset above so that failed paragraphs do not hide the sections.
        for (uint32_t cp = 0; cp < length;) {
            uint32_t s = 0, e = 0;
            wdSmallSEP sep;
            if (m_model->GetSectionProperties(kDomainMain, cp, &s, &e, &sep) != kResultOk ||
                e <= cp) {
                complete = false;
                break;
            }
            ++sections;
            if (!sizes.empty())
                sizes += ' ';
            // One entry per section in document order, repeats included: two sections of 11906 by
            // 16838 give "11906x16838 11906x16838".
            sizes += std::to_string(sep.xaPage) + 'x' + std::to_string(sep.yaPage);
            cp = e;
        }
        // Both lines appear or neither does, so the number of sizes always equals the number of
        // sections.
        if (complete) {
            Line("sections", std::to_string(sections));
            Line("pages", sizes);
        }
    }

    // The two counts are independent: if the model cannot give one, the other is still printed.
    void FontsAndStyles() {
        uint32_t fonts = 0;
        if (m_model->GetNumFonts(&fonts) == kResultOk)
            Line("fonts", std::to_string(fonts));
        uint32_t styles = 0;
        if (m_model->GetNumStyles(&styles) == kResultOk)
            Line("styles", std::to_string(styles));
    }

    /// Pictures by kind, note and comment references and text boxes of the main story.
    void Objects() {
        uint32_t start = 0, length = 0;
        if (m_model->GetDomainRange(kDomainMain, &start, &length) != kResultOk)
            return;
        length -= start;
        // An ordered map, so kinds come out in ascending order whatever their order in the
        // document.
        std::map<uint32_t, unsigned> kinds;
        unsigned footnotes = 0, endnotes = 0, comments = 0, textboxes = 0;
        // Looks at every character position of the story, one model call each, because the special
        // objects are found by the type of their character.
        for (uint32_t cp = 0; cp < length; ++cp) {
            IDataProvider::DCharType type = IDataProvider::ctNone;
            // A single failure gives up the whole method before any line is written, so incomplete
            // totals are never shown.
            if (m_model->GetCharType(kDomainMain, cp, &type, nullptr) != kResultOk)
                return;
            switch (type) {
            case IDataProvider::ctPicture:
            case IDataProvider::ctDrawnObject: {
                GraphicType graphic{};
                const bool drawn = type == IDataProvider::ctDrawnObject;
                // A picture the model cannot describe is skipped without ending the scan; it is
                // simply missing from the totals.
                if (m_model->GetGraphic(kDomainMain, cp, drawn, &graphic) == kResultOk) {
                    // GetGraphic can hand over a stream along with the description. Only the kind
                    // matters here, so the stream is released at once, before the kind is tested,
                    // to let go of it for kind 0 as well.
                    if (graphic.dataStream)
                        graphic.dataStream->ReleaseStream();
                    if (graphic.graphicKind != 0)
                        ++kinds[graphic.graphicKind];
                }
                uint32_t s = 0, e = 0;
                // Asked only for drawn objects. One object can count twice, as a picture of its
                // kind and as a text box, since the two tests do not exclude each other.
                if (drawn && m_model->GetTextboxRange(kDomainMain, cp, &s, &e) == kResultOk)
                    ++textboxes;
                break;
            }
            case IDataProvider::ctFootnoteReference:
                ++footnotes;
                break;
            case IDataProvider::ctEndnoteReference:
                ++endnotes;
                break;
            case IDataProvider::ctAnnotationReference:
                ++comments;
                break;
            default:
                break;
            }
        }
        // Builds pairs of kind and count: three pictures of kind 2 and one of kind 5 give "2:3
        // 5:1". Without pictures the line is still printed, with an empty value.
        std::string pictures;
        for (const auto& [kind, count] : kinds) {
            if (!pictures.empty())
                pictures += ' ';
            pictures += std::to_string(kind) + ':' + std::to_string(count);
        }
        Line("pictures", pictures);
        Line("footnotes", std::to_string(footnotes));
        Line("endnotes", std::to_string(endnotes));
        Line("comments", std::to_string(comments));
        Line("textboxes", std::to_string(textboxes));
    }

    // When the properties can be read, both lines are printed even if a value is empty; when they
    // cannot, neither is.
    void Properties() {
        doc_props_t props{};
        clear_doc_prop(&props);
        if (m_model->GetDocProperties(&props) == kResultOk) {
            Line("title", Utf8(props.title));
            Line("author", Utf8(props.author));
        }
    }

private:
    IModel* m_model;
    ByteSink* m_out;
};

// Opens the document and runs the printer's methods in a fixed order, which is the order of the
// output. After a successful open the result is 0, even if some facts could not be read.
int InfoOne(const std::string& path, const std::string* password, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    // A guard object: the instance is created straight into its member, so every return below
    // leaves the clean-up to its destructor.
    OpenEngine engine;
    if (ResultCode rc = pgw_get_file_instance(nullptr, nullptr, &engine.file))
        return FailCode("engine", rc);
    pgw_file_signature signature{};
    pgw_file_format_type format = kPgwFormatUnknown;
    IModel* model = nullptr;
    if (ResultCode rc = OpenInEngine(engine.file, path, password, &signature, &format, &model))
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    InfoPrinter p(model, out);
    p.Line("format", std::to_string(int(format)));
    p.Line("signature",
           std::to_string(signature.uniqueID) + ' ' + std::to_string(signature.checksum));
    p.Stories();
    p.Structure();
    p.FontsAndStyles();
    p.Objects();
    p.Properties();
    return 0;
}

// Collects the whole description before writing, so a document that fails half way prints an error
// and no rows.
int RunsOne(const std::string& path, DomainType domain, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    OpenEngine engine;
    if (ResultCode rc = pgw_get_file_instance(nullptr, nullptr, &engine.file))
        return FailCode("engine", rc);
    pgw_file_signature signature{};
    pgw_file_format_type format = kPgwFormatUnknown;
    IModel* model = nullptr;
    if (ResultCode rc = OpenInEngine(engine.file, path, nullptr, &signature, &format, &model))
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    std::string text;
    if (ResultCode rc = DescribeRuns(model, domain, &text))
        return FailCode(path, rc, nullptr, "cannot read");
    return out->Write(text) ? 0 : FailStdout(out->Error());
}

int RunDocInfo(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}}, &problem))
        return FailUsage(kInfoUsage, problem);
    if (args.size() != 1)
        return FailUsage(kInfoUsage, "give one file");
    // Kept in a local because InfoOne receives only a pointer to it. Has() decides whether that
    // pointer is passed, so an empty password given on the command line still counts as one.
    const std::string password = options.Value("--password");
    ByteSink out;
    const int status = InfoOne(args[0], options.Has("--password") ? &password : nullptr, &out);
    // The printer ignores failed writes, so a broken output turns into exit status 1 here,
    // whatever InfoOne returned.
    return out.Failed() ? 1 : status;
}

// ---- doc text ----

constexpr const char kTextUsage[] = "doc text";

/// What one displayed character becomes: marks (paragraph, cell, line, page, column) a line
/// feed, other control characters nothing (special characters, optional hyphens), a
/// non-breaking hyphen '-'.
void PutShown(uint16_t ch, std::u16string* out) {
    // Works on one UTF-16 unit at a time and needs no context. For example 'a', 0x07, 'b', 0x1F,
    // 'c' becomes "a", a line feed and "bc". Since 0x0D gives the line feed and 0x0A falls to the
    // default branch, a CR LF pair yields one line feed, not two.
    switch (ch) {
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
        out->push_back(u'\n');
        return;
    // Tabs need a case of their own, because the default branch drops everything below 0x20.
    case 0x09:
        out->push_back(ch);
        return;
    case 0x1E:
        out->push_back(u'-');
        return;
    default:
        // Units from 0x20 up pass unchanged, surrogates included, so pairs stay intact in the
        // output.
        if (ch >= 0x20)
            out->push_back(ch);
        return;
    }
}

/// Opens a document through the engine, hands its model to `use` and closes it; the engine
/// keeps its working files in a scratch folder of its own.
ResultCode WithOpenDocument(const std::string& path,
                            const std::function<ResultCode(IDataProvider*)>& use) {
    // The engine lives exactly as long as this call. Whatever `use` wants to keep must be copied
    // out, because the model pointer means nothing once this returns. An error from opening comes
    // back in the same way as one from `use`.
    OpenEngine engine;
    OSTX_TRY(pgw_get_file_instance(nullptr, nullptr, &engine.file));
    pgw_file_signature signature{};
    pgw_file_format_type format = kPgwFormatUnknown;
    IModel* model = nullptr;
    OSTX_TRY(OpenInEngine(engine.file, path, nullptr, &signature, &format, &model));
    return use(model); // the guard closes and releases the engine
}

/// The displayed text of one story as UTF-16.
ResultCode DisplayedStoryText(IDataProvider* doc, DomainType domain, std::u16string* out) {
    uint32_t start = 0;
    uint32_t end = 0;
    OSTX_TRY(doc->GetDomainRange(domain, &start, &end));
    // Each displayable range is read in slices; the walk moves forward at every step.
    constexpr uint32_t kSlice = 4096;
    VString slice;
    // Alternates between shown and hidden ranges: the model says how far the state at cp reaches,
    // shown text is appended, hidden text is stepped over.
    for (uint32_t cp = start; cp < end;) {
        uint32_t rangeStart = 0;
        uint32_t rangeEnd = 0;
        // Starts as shown so that a character without a run, for which the call below reports
        // kErrTextNoRun, is read and not skipped.
        uint8_t shown = 1;
        const ResultCode rc =
            doc->GetDisplayableRange(domain, cp, &rangeStart, &rangeEnd, &shown, nullptr);
        // A character no property run covers is shown as it stands, one at a time.
        if (rc == kErrTextNoRun)
            rangeEnd = cp + 1;
        else if (rc != kResultOk)
            return rc;
        // Forces progress of at least one character and keeps within the story. With cp 10 and end
        // 50, a reported end of 10 becomes 11 and a reported end of 80 becomes 50.
        const uint32_t next = std::min(std::max(rangeEnd, cp + 1), end);
        if (shown) {
            for (uint32_t at = cp; at < next;) {
                // A range of 10,000 characters is read as 4096, 4096 and 1808, which bounds the
                // size of `slice` however long the range is.
                const uint32_t count = std::min(kSlice, next - at);
                OSTX_TRY(doc->GetText(domain, at, count, &slice));
                // GetText may return fewer characters than asked for, so the position advances by
                // what arrived and not by `count`.
                const unsigned n = slice.GetNumChars();
                // No characters for a non-empty request would leave `at` where it is and repeat
                // the same read for ever.
                if (n == 0)
                    return kErrFailed;
                for (unsigned i = 0; i < n; ++i)
                    PutShown(slice.GetUCharAt(i), out);
                // A surrogate pair cut by a slice boundary is whole again in `out`, since units
                // are appended in order and converted to UTF-8 only by the caller.
                at += n;
            }
        }
        cp = next;
    }
    return kResultOk;
}

// ---- doc lines ----

constexpr const char kLinesUsage[] = "doc lines";

/// A whole number from `text` within [low, high]; false for anything else.
bool ParseBounded(const std::string& text, uint32_t low, uint32_t high, uint32_t* value) {
    uint32_t v = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text has to be digits. "12px" fails because parsing stops before the end, an empty
    // text because there is no number, "-1" because the type is unsigned, and 4294967296 because
    // it does not fit. `value` is written only on success, so the caller's default survives a
    // refusal.
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || v < low || v > high)
        return false;
    *value = v;
    return true;
}

/// The displayed characters of [start, end) on one output line: tabs as spaces, marks and other
/// control characters left out.
ResultCode ShownLineText(IDataProvider* doc, DomainType domain, uint32_t start, uint32_t end,
                         std::u16string* out) {
    VString piece;
    // The same walk over displayable ranges as DisplayedStoryText, but each range is read in one
    // call, since it is cut to a single laid-out line.
    for (uint32_t cp = start; cp < end;) {
        uint32_t rangeStart = 0, rangeEnd = 0;
        uint8_t shown = 1;
        const ResultCode rc =
            doc->GetDisplayableRange(domain, cp, &rangeStart, &rangeEnd, &shown, nullptr);
        if (rc == kErrTextNoRun)
            rangeEnd = cp + 1;
        else if (rc != kResultOk)
            return rc;
        // At least one character further, at most to the line's end, so a range reaching into the
        // next line is not read beyond this one.
        const uint32_t next = std::min(std::max(rangeEnd, cp + 1), end);
        if (shown) {
            OSTX_TRY(doc->GetText(domain, cp, next - cp, &piece));
            for (unsigned i = 0; i < piece.GetNumChars(); ++i) {
                const uint16_t ch = piece.GetUCharAt(i);
                // A tab separates the columns of the output, and a line feed ends a row. Letting
                // either through would break the row, so tabs turn into spaces and paragraph, cell
                // and page marks are dropped here instead of becoming line feeds as in PutShown.
                if (ch == 0x09)
                    out->push_back(u' ');
                else if (ch == 0x1E)
                    out->push_back(u'-');
                else if (ch >= 0x20)
                    out->push_back(char16_t(ch));
            }
        }
        cp = next;
    }
    return kResultOk;
}

// What LinesOne needs to lay out one view. The defaults apply to each option left out on the
// command line.
struct LinesOptions {
    uint32_t width = 1024;
    uint32_t dpi = 96;
    pgw_view_mode view = static_cast<pgw_view_mode>(0);
};

/// Makes a word-wrap pagination of the open document for the views in `viewMask` (wrap and
/// table width `width` pixels, margin 5, `dpi` dots per inch) and processes chunks of `chunk`
/// characters until the layout is complete.
ResultCode LayOutToTheEnd(pgw_file* file, uint32_t width, uint32_t dpi, uint32_t viewMask,
                          uint32_t chunk, pgw_pagination** pagination) {
    // Value-initialised, so any setting not assigned below is zero.
    pgw_pagination_settings settings{};
    settings.kind = 0;
    // Tables get the same width as the text wrap; only the render and pages commands let them
    // differ.
    settings.table_width = int32_t(width);
    settings.view_mask = int32_t(viewMask);
    settings.view_height = 768;
    settings.wrap_width = int32_t(width);
    settings.margin = 5;
    settings.resolution = int32_t(dpi);
    // The pagination is stored through the caller's pointer before any chunk is processed. If a
    // later chunk fails, the caller still holds it and has to release it, which LinesOne and
    // LayoutOne do after both success and failure.
    OSTX_TRY(pgw_file_initialize_word_wrap_pagination(file, &settings, int32_t(chunk), pagination));
    // kResultOk from a chunk means there is more to do. The end is announced by
    // kErrPgwPaginationComplete, an error code by name that counts as success here; every other
    // code is passed on. The percentage is not used.
    for (;;) {
        uint32_t percent = 0;
        const ResultCode rc = pgw_pagination_process_chunk(*pagination, &percent);
        if (rc == kErrPgwPaginationComplete)
            return kResultOk;
        OSTX_TRY(rc);
    }
}

/// Lays one view of `path` out as a screen would and prints its lines: start CP, end CP,
/// height in pixels and the text, tab-separated.
int LinesOne(const std::string& path, const LinesOptions& options, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    OpenEngine engine;
    // Declared outside the lambda so that it can be released whichever step inside returned early.
    pgw_pagination* pagination = nullptr;
    std::string text;
    // The steps sit in a lambda because OSTX_TRY returns from the enclosing function. That way
    // each failure arrives at the one place below that releases the pagination and reports the
    // error.
    auto run = [&]() -> ResultCode {
        OSTX_TRY(pgw_get_file_instance(nullptr, nullptr, &engine.file));
        pgw_file_signature signature{};
        pgw_file_format_type format = kPgwFormatUnknown;
        IModel* model = nullptr;
        OSTX_TRY(OpenInEngine(engine.file, path, nullptr, &signature, &format, &model));
        // The mask has one bit per view, so only the requested view is laid out: view 3 gives 1 <<
        // 3, which is 8.
        OSTX_TRY(LayOutToTheEnd(engine.file, options.width, options.dpi,
                                1u << unsigned(options.view), 5000, &pagination));
        DLineManager* lines = pagination->pagination->GetLineManager(options.view);
        if (!lines)
            return kErrFailed;
        // Views and stories are numbered differently, so a cast would read the wrong text: 2 is
        // the comments as a view, but the headers as a story.
        const DomainType domain = MapViewModeToDomain(options.view);
        for (uint32_t i = 0; i < lines->GetNumLines(); ++i) {
            DLineInfo line{};
            OSTX_TRY(lines->GetLineInfoByIdx(i, &line));
            std::u16string shown;
            OSTX_TRY(ShownLineText(model, domain, line.start, line.end, &shown));
            // Rows are gathered first and written only after the last line was read, so a failure
            // leaves no partial listing.
            text += std::to_string(line.start) + '\t' + std::to_string(line.end) + '\t' +
                    std::to_string(line.height) + '\t' + Utf16ToUtf8(shown) + '\n';
        }
        return kResultOk;
    };
    const ResultCode rc = run();
    // Has to come before the function returns, because the engine's destructor then closes the
    // file the pagination was made from.
    if (pagination)
        (void)pgw_release_pagination(&pagination);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    return out->Write(text) ? 0 : FailStdout(out->Error());
}

int RunDocLines(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--width", true}, {"--dpi", true}, {"--view", true}}, &problem))
        return FailUsage(kLinesUsage, problem);
    if (args.size() != 1)
        return FailUsage(kLinesUsage, "give one file");
    LinesOptions lines;
    if (options.Has("--width") && !ParseBounded(options.Value("--width"), 1, 100000, &lines.width))
        return FailUsage(kLinesUsage, "--width is a number of pixels from 1 to 100000");
    if (options.Has("--dpi") && !ParseBounded(options.Value("--dpi"), 1, 2400, &lines.dpi))
        return FailUsage(kLinesUsage, "--dpi is a number from 1 to 2400");
    // Parsed into a plain integer, since ParseBounded cannot write to the enum. The cast below is
    // reached only with a value from 0 to 4.
    uint32_t view = 0;
    if (options.Has("--view") && !ParseBounded(options.Value("--view"), 0, 4, &view))
        return FailUsage(kLinesUsage, "--view is 0 (main), 1 (footnotes), 2 (comments), "
                                      "3 (endnotes) or 4 (text boxes)");
    lines.view = static_cast<pgw_view_mode>(view);
    ByteSink out;
    const int status = LinesOne(args[0], lines, &out);
    return out.Failed() ? 1 : status;
}

// ---- doc layout ----

constexpr const char kLayoutUsage[] = "doc layout";

// Settings for laying out all views. `chunk` is the number of characters per processing step,
// which doc lines fixes at 5000 and this command leaves open for timing.
struct LayoutOptions {
    uint32_t width = 1024;
    uint32_t dpi = 96;
    uint32_t chunk = 5000;
};

/// Peak resident memory of the process so far, in KiB.
long PeakRssKib() {
    rusage usage{};
    return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : 0;
}

/// Opens `path` through the module interface, lays every view out in chunks as a screen would,
/// and prints per view its line count and height, then the times and the peak memory.
int LayoutOne(const std::string& path, const LayoutOptions& options, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    using Clock = std::chrono::steady_clock;
    OpenEngine engine;
    pgw_pagination* pagination = nullptr;
    std::string text;
    double openMs = 0, layoutMs = 0;
    auto run = [&]() -> ResultCode {
        // The clock starts after the input check, so the open time covers creating the engine
        // instance and opening the document, but not that check.
        const auto t0 = Clock::now();
        OSTX_TRY(pgw_get_file_instance(nullptr, nullptr, &engine.file));
        pgw_file_signature signature{};
        pgw_file_format_type format = kPgwFormatUnknown;
        IModel* model = nullptr;
        OSTX_TRY(OpenInEngine(engine.file, path, nullptr, &signature, &format, &model));
        const auto t1 = Clock::now();
        // 0x1F sets bits 0 to 4, one for each of the five views listed below. A single pagination
        // serves them all.
        OSTX_TRY(LayOutToTheEnd(engine.file, options.width, options.dpi, 0x1F, options.chunk,
                                &pagination));
        const auto t2 = Clock::now();
        openMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
        layoutMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
        // Indexed by view mode, so the order has to follow that enum and not the order of the
        // stories.
        static const char* const kViewNames[] = {"main", "footnotes", "comments", "endnotes",
                                                 "textboxes"};
        for (int view = 0; view < 5; ++view) {
            // A view without a line manager is reported with 0 lines, unlike in doc lines, where
            // it is an error. A height that cannot be read does end the command.
            DLineManager* lines = pagination->pagination->GetLineManager(pgw_view_mode(view));
            int32_t height = 0;
            OSTX_TRY(pgw_pagination_get_view_height(pagination, pgw_view_mode(view), &height));
            text += std::string(kViewNames[view]) + "\tlines " +
                    std::to_string(lines ? lines->GetNumLines() : 0) + "\theight " +
                    std::to_string(height) + '\n';
        }
        return kResultOk;
    };
    const ResultCode rc = run();
    if (pagination)
        (void)pgw_release_pagination(&pagination);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    // The times come last and are formatted after the pagination was released, so the release is
    // not part of the layout time. The memory figure is a peak over the whole process and does not
    // fall when memory is given back.
    char times[160];
    std::snprintf(times, sizeof times, "open ms\t%.1f\nlayout ms\t%.1f\npeak KiB\t%ld\n", openMs,
                  layoutMs, PeakRssKib());
    text += times;
    return out->Write(text) ? 0 : FailStdout(out->Error());
}

int RunDocLayout(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--width", true}, {"--dpi", true}, {"--chunk", true}}, &problem))
        return FailUsage(kLayoutUsage, problem);
    if (args.size() != 1)
        return FailUsage(kLayoutUsage, "give one file");
    LayoutOptions layout;
    if (options.Has("--width") && !ParseBounded(options.Value("--width"), 1, 100000, &layout.width))
        return FailUsage(kLayoutUsage, "--width is a number of pixels from 1 to 100000");
    if (options.Has("--dpi") && !ParseBounded(options.Value("--dpi"), 1, 2400, &layout.dpi))
        return FailUsage(kLayoutUsage, "--dpi is a number from 1 to 2400");
    // The upper bound is the largest int32_t, because LayOutToTheEnd passes the chunk size on as
    // that type.
    if (options.Has("--chunk") &&
        !ParseBounded(options.Value("--chunk"), 1, 0x7FFFFFFF, &layout.chunk))
        return FailUsage(kLayoutUsage, "--chunk is a number of characters from 1");
    ByteSink out;
    const int status = LayoutOne(args[0], layout, &out);
    return out.Failed() ? 1 : status;
}

// The story is collected in full before anything is written, so a file that fails contributes no
// text, only its error.
int TextOne(const std::string& path, DomainType domain, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    std::u16string text;
    const ResultCode rc = WithOpenDocument(
        path, [&](IDataProvider* doc) { return DisplayedStoryText(doc, domain, &text); });
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    return out->Write(Utf16ToUtf8(text)) ? 0 : FailStdout(out->Error());
}

int RunDocText(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--story", true}}, &problem))
        return FailUsage(kTextUsage, problem);
    if (args.empty())
        return FailUsage(kTextUsage, "give one file or more");
    // One story applies to all the files of the command. StoryDomain knows the headers too, so
    // they are turned away separately below.
    DomainType domain = kDomainMain;
    // The stories the views show: headers have none.
    if (options.Has("--story") &&
        (!StoryDomain(options.Value("--story"), &domain) || domain == kDomainHeaders))
        return FailUsage(kTextUsage,
                         "--story is one of main, footnotes, comments, endnotes, textboxes");
    ByteSink out;
    return ForEachFile(args, &out,
                       [&](const std::string& path) { return TextOne(path, domain, &out); });
}

// ---- doc render and doc pages ----

constexpr const char kRenderUsage[] = "doc render";
constexpr const char kPagesUsage[] = "doc pages";
// Bounds both sides of a canvas, for --size as well as for the strips of doc pages. At 32 bits a
// pixel the largest canvas takes 16384 x 16384 x 4 bytes, which is 1 GiB.
constexpr int kMaxCanvasSide = 16384;

// Settings shared by render and pages. The wrap width and the canvas size are separate: render can
// draw a small window of a wide layout, while RunDocPages sets the canvas as wide as the wrap.
struct RenderOptions {
    pgw_view_mode view = static_cast<pgw_view_mode>(0);
    // Position in the view, in pixels, that falls on the canvas's top left corner.
    int32_t x = 0, y = 0;
    int32_t canvasWidth = 1024, canvasHeight = 768;
    uint32_t width = 1024;
    /// Widest that tables may lay out; 0: the wrap width.
    uint32_t tableWidth = 0;
    uint32_t dpi = 96;
    std::string passwordText;
    // Null when no password was given. Otherwise it points at passwordText in the same object, so
    // a filled-in RenderOptions has to be passed by reference: a copy would still point into the
    // original.
    const std::string* password = nullptr;
};

/// Parses the options render and pages share; false with `problem` set.
bool ParseRenderOptions(const Options& options, RenderOptions* out, std::string* problem) {
    // The wrap width has to be settled first, because the table width is compared with it below.
    // With --width 800, a --table-width of 600 is refused; without --width, 900 is refused as
    // well, since the default wrap width is 1024.
    if (options.Has("--width") && !ParseBounded(options.Value("--width"), 1, 100000, &out->width)) {
        *problem = "--width is a number of pixels from 1 to 100000";
        return false;
    }
    // The engine refuses a table width below the wrap width.
    if (options.Has("--table-width") &&
        (!ParseBounded(options.Value("--table-width"), 1, 100000, &out->tableWidth) ||
         out->tableWidth < out->width)) {
        *problem = "--table-width is a number of pixels from the wrap width (--width) to 100000";
        return false;
    }
    if (options.Has("--dpi") && !ParseBounded(options.Value("--dpi"), 1, 2400, &out->dpi)) {
        *problem = "--dpi is a number from 1 to 2400";
        return false;
    }
    uint32_t view = 0;
    if (options.Has("--view") && !ParseBounded(options.Value("--view"), 0, 4, &view)) {
        *problem = "--view is 0 (main), 1 (footnotes), 2 (comments), 3 (endnotes) or 4 (text "
                   "boxes)";
        return false;
    }
    out->view = static_cast<pgw_view_mode>(view);
    // The text is stored before its address is taken, so that the pointer refers to the string
    // this object keeps and not to a temporary one.
    if (options.Has("--password")) {
        out->passwordText = options.Value("--password");
        out->password = &out->passwordText;
    }
    return true;
}

/// "A,B" or "AxB" as two numbers within [low, high].
bool ParsePair(const std::string& text, char separator, int32_t low, int32_t high, int32_t* a,
               int32_t* b) {
    // Splits at the first separator and hands each side to ParseNumber with the same bounds.
    // Without a separator nothing is written. If only the second half is bad, `a` may already be
    // set, so a caller must not use the pair after false.
    const size_t at = text.find(separator);
    if (at == std::string::npos)
        return false;
    const char* p = text.data();
    return ParseNumber(p, p + at, low, high, a) &&
           ParseNumber(p + at + 1, p + text.size(), low, high, b);
}

/// An off-screen canvas of its own size whose pixels can be read: the render target, which
/// pictures are copied onto from the canvas manager's cache.
class PixelCanvas : public DCanvasQuartz {
public:
    using DCanvasQuartz::GetPixels32;
};

// Owns the font manager and the canvas that draws with it. Create is called once, before PixelCrc
// or SavePNG. Copying is ruled out because two copies would both release the same objects.
struct RenderCanvas {
    DFontManagerQuartz* fonts = nullptr;
    PixelCanvas* canvas = nullptr;
    int width = 0, height = 0;

    RenderCanvas() = default;
    RenderCanvas(const RenderCanvas&) = delete;
    RenderCanvas& operator=(const RenderCanvas&) = delete;
    // The canvas goes first because it was set up with the font manager. The null checks cover an
    // object whose Create was never called or stopped at the fonts.
    ~RenderCanvas() {
        if (canvas)
            (void)canvas->ReleaseCanvas(); // the last reference
        if (fonts)
            (void)fonts->ReleaseFontManager();
    }

    /// 0, or the exit status after reporting what failed.
    int Create(int w, int h) {
        // Stored in the member before Init runs, so that the destructor releases it even if Init
        // fails. The canvas below is handled in the same way.
        fonts = new DFontManagerQuartz;
        if (ResultCode rc = fonts->Init())
            return FailCode("fonts", rc, nullptr, "cannot load the fonts");
        canvas = new PixelCanvas;
        // Remembered for PixelCrc, which needs the size along with the pixels.
        width = w;
        height = h;
        if (ResultCode rc = canvas->InitAsOffscreenCanvas(nullptr, DRect{0, 0, w, h}, fonts))
            return FailCode("canvas", rc, nullptr, "cannot create the canvas");
        return 0;
    }

    /// CRC-32 of the pixels as red, green, blue bytes row by row (what a PNG decoder hands out
    /// of the same picture).
    uint32_t PixelCrc() {
        // The canvas reports the length of a row in bytes, and the checksum gets it next to the
        // width, so it need not assume that rows follow each other without padding.
        int rowBytes = 0;
        const void* data = canvas->GetPixels32(&rowBytes);
        return RgbPixelCrc(data, rowBytes, width, height);
    }

    /// Writes the PNG through SafeSave: a failure leaves whatever was at `path` as it was.
    int SavePNG(const std::string& path) {
        // Each step runs only if the one before succeeded, and Commit is last. When writing the
        // PNG fails, Commit is never reached and `save` goes out of scope uncommitted.
        SafeSave save;
        ResultCode rc = save.Begin(path.c_str());
        if (rc == 0)
            rc = canvas->WritePNG(save.File());
        if (rc == 0)
            rc = save.Commit();
        if (rc != 0)
            return FailCode(path, rc, nullptr, "cannot write");
        return 0;
    }
};

/// Opens `path` through the module interface and makes one pagination of `options.view` (wrap
/// and table width, view height `viewHeight`, margin 5, chunks of 5,000 characters). Chunks are
/// laid out until the view is laid out down to `bottom` (or to its end).
ResultCode OpenForRender(OpenEngine* engine, const std::string& path, const RenderOptions& options,
                         int32_t viewHeight, int64_t bottom, pgw_pagination** pagination) {
    OSTX_TRY(pgw_get_file_instance(nullptr, nullptr, &engine->file));
    pgw_file_signature signature{};
    pgw_file_format_type format = kPgwFormatUnknown;
    IModel* model = nullptr;
    OSTX_TRY(OpenInEngine(engine->file, path, options.password, &signature, &format, &model));
    pgw_pagination_settings settings{};
    settings.kind = 0;
    // 0 stands for "not given" and falls back to the wrap width. Since 1 is the smallest width the
    // option accepts, 0 cannot be a user's choice.
    settings.table_width = int32_t(options.tableWidth ? options.tableWidth : options.width);
    // Only the requested view is paginated, which keeps the work down to what will be drawn.
    settings.view_mask = int32_t(1u << unsigned(options.view));
    settings.view_height = viewHeight;
    settings.wrap_width = int32_t(options.width);
    settings.margin = 5;
    settings.resolution = int32_t(options.dpi);
    OSTX_TRY(pgw_file_initialize_word_wrap_pagination(engine->file, &settings, 5000, pagination));
    // The height is checked before each chunk, so no more text is laid out than needed. With a
    // bottom of 1768 and heights of 900, 1700 and 2500 after successive chunks, it stops at 2500.
    // PagesOne passes INT64_MAX, which an int32_t height cannot reach, so there the loop runs
    // until the layout is complete.
    for (;;) {
        int32_t height = 0;
        OSTX_TRY(pgw_pagination_get_view_height(*pagination, options.view, &height));
        if (height >= bottom)
            return kResultOk;
        uint32_t percent = 0;
        const ResultCode rc = pgw_pagination_process_chunk(*pagination, &percent);
        // The view may end above `bottom`. That is still a success: the caller then draws a strip
        // that reaches past the end of the text.
        if (rc == kErrPgwPaginationComplete)
            return kResultOk;
        OSTX_TRY(rc);
    }
}

/// Releases the pagination before the engine closes the file.
struct PaginationHolder {
    // Has to be declared after the OpenEngine it belongs to, since locals are destroyed in reverse
    // order. The destructor covers every early return, so the functions using it need no release
    // of their own.
    pgw_pagination* pagination = nullptr;
    ~PaginationHolder() {
        if (pagination)
            (void)pgw_release_pagination(&pagination);
    }
};

// Draws one strip of a view. With `out` set it goes to that PNG and the sink is not used; with
// `out` null the checksum of the pixels goes to the sink.
int RenderOne(const std::string& path, const std::string* out, const RenderOptions& options,
              ByteSink* sink) {
    if (const int status = CheckInputFile(path))
        return status;
    // Checked before the document is opened, with the input passed along, so a refused output path
    // costs no layout work.
    if (out)
        if (const int status = CheckOutputFile(*out, {path}))
            return status;
    // The order of these three matters at the end: the canvas is released first, then the
    // pagination, then the engine.
    OpenEngine engine;
    PaginationHolder held;
    RenderCanvas own;
    // Layout has to reach the bottom edge of the strip: with y 1000 and a canvas 768 high, down to
    // 1768.
    ResultCode rc = OpenForRender(&engine, path, options, options.canvasHeight,
                                  int64_t(options.y) + options.canvasHeight, &held.pagination);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    if (const int status = own.Create(options.canvasWidth, options.canvasHeight))
        return status;
    rc = pgw_pagination_render(held.pagination, options.view, options.x, options.y, own.canvas,
                               options.canvasWidth, options.canvasHeight, nullptr);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument, "render");
    if (out)
        return own.SavePNG(*out);
    // Eight hex digits, a line feed and the terminating zero take 10 of the 16 bytes. The zero
    // padding keeps the line the same length for every checksum.
    char line[16];
    std::snprintf(line, sizeof line, "%08x\n", own.PixelCrc());
    return sink->Write(line) ? 0 : FailStdout(sink->Error());
}

int RunDocRender(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args,
                       {{"--view", true},
                        {"--at", true},
                        {"--size", true},
                        {"--width", true},
                        {"--table-width", true},
                        {"--dpi", true},
                        {"--password", true},
                        {"--no-write", false}},
                       &problem))
        return FailUsage(kRenderUsage, problem);
    // Decides how many file arguments are expected, and so has to be known before they are
    // counted.
    const bool noWrite = options.Has("--no-write");
    if (args.size() != (noWrite ? 1u : 2u))
        return FailUsage(kRenderUsage, noWrite ? "give one file with --no-write"
                                               : "give the document and the output file");
    RenderOptions render;
    if (!ParseRenderOptions(options, &render, &problem))
        return FailUsage(kRenderUsage, problem);
    // Half of INT32_MAX leaves room to add a canvas side without overflow: 1073741823 + 16384
    // still fits in an int32_t.
    if (options.Has("--at") &&
        !ParsePair(options.Value("--at"), ',', 0, INT32_MAX / 2, &render.x, &render.y))
        return FailUsage(kRenderUsage, "--at is X,Y: the view position of the canvas's top left, "
                                       "each from 0");
    if (options.Has("--size") && !ParsePair(options.Value("--size"), 'x', 1, kMaxCanvasSide,
                                            &render.canvasWidth, &render.canvasHeight))
        return FailUsage(kRenderUsage, "--size is WIDTHxHEIGHT, each from 1 to " +
                                           std::to_string(kMaxCanvasSide));
    ByteSink out;
    // args[1] is touched only without --no-write, where the count check above has made sure that
    // it exists.
    const int status = RenderOne(args[0], noWrite ? nullptr : &args[1], render, &out);
    return out.Failed() ? 1 : status;
}

// Lays out the whole view, then draws it from top to bottom on one canvas that is reused for each
// strip. Files already written stay if a later strip fails, and the folder is not emptied
// beforehand, so the printed count is what tells which strips belong to this run.
int PagesOne(const std::string& path, const std::string& dir, const RenderOptions& options,
             ByteSink* sink) {
    if (const int status = CheckInputFile(path))
        return status;
    std::error_code ec;
    // The return value is of no use here, since it is false for a folder that already exists. The
    // error code and the test that the path is a folder decide instead.
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir))
        return Fail(dir, "cannot create the folder" + (ec ? ": " + ec.message() : std::string()));
    OpenEngine engine;
    PaginationHolder held;
    RenderCanvas own;
    ResultCode rc =
        OpenForRender(&engine, path, options, options.canvasHeight, INT64_MAX, &held.pagination);
    int32_t total = 0;
    // The height is final only once the layout is complete, which is why it is read after
    // OpenForRender.
    if (rc == kResultOk)
        rc = pgw_pagination_get_view_height(held.pagination, options.view, &total);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    if (const int status = own.Create(options.canvasWidth, options.canvasHeight))
        return status;
    // Rounds up so that a partly filled last strip is drawn too. At a strip height of 768, a view
    // of 2000 gives (2000 + 767) / 768 = 3 and one of 1536 gives exactly 2. An empty view gives 0
    // strips, no files and a printed 0. The 64-bit sum cannot overflow near the largest height.
    const int64_t strips = (int64_t(total) + options.canvasHeight - 1) / options.canvasHeight;
    for (int64_t i = 0; i < strips; ++i) {
        // Strip i begins at i times the strip height, so the strips meet without gap or overlap:
        // 0, 768, 1536. The offset is less than `total`, so the cast back to int32_t loses
        // nothing.
        rc = pgw_pagination_render(held.pagination, options.view, 0,
                                   int32_t(i * options.canvasHeight), own.canvas,
                                   options.canvasWidth, options.canvasHeight, nullptr);
        if (rc != kResultOk)
            return FailCode(path, rc, ResultPlaces::kWordDocument, "render");
        char name[32];
        // Numbering starts at 1 and is padded to four digits, so names sort in page order up to
        // strip 9999. Larger numbers simply take more digits, which the buffer has room for.
        std::snprintf(name, sizeof name, "strip-%04lld.png", static_cast<long long>(i + 1));
        if (const int status = own.SavePNG((std::filesystem::path(dir) / name).string()))
            return status;
    }
    return sink->Write(std::to_string(strips) + '\n') ? 0 : FailStdout(sink->Error());
}

int RunDocPages(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args,
                       {{"--view", true},
                        {"--height", true},
                        {"--width", true},
                        {"--table-width", true},
                        {"--dpi", true},
                        {"--password", true}},
                       &problem))
        return FailUsage(kPagesUsage, problem);
    if (args.size() != 2)
        return FailUsage(kPagesUsage, "give the document and the output folder");
    RenderOptions render;
    if (!ParseRenderOptions(options, &render, &problem))
        return FailUsage(kPagesUsage, problem);
    uint32_t height = 768;
    if (options.Has("--height") &&
        !ParseBounded(options.Value("--height"), 1, kMaxCanvasSide, &height))
        return FailUsage(kPagesUsage, "--height is a number of pixels from 1 to " +
                                          std::to_string(kMaxCanvasSide));
    // ParseRenderOptions allows a wrap width of up to 100000, but here the same number becomes the
    // canvas width, so the canvas limit applies as well.
    if (render.width > uint32_t(kMaxCanvasSide))
        return FailUsage(kPagesUsage,
                         "--width is at most " + std::to_string(kMaxCanvasSide) + " for pages");
    // Both values were checked against kMaxCanvasSide above, so the conversions to int32_t keep
    // them unchanged.
    render.canvasHeight = int32_t(height);
    render.canvasWidth = int32_t(render.width);
    ByteSink out;
    const int status = PagesOne(args[0], args[1], render, &out);
    return out.Failed() ? 1 : status;
}

// Each entry joins a verb's name, its arguments, its help text and the function that runs it. The
// texts are plain data: defaults and limits quoted in them, such as 1024, 96 or 5000, are not
// derived from the option structs, so a change there has to be repeated here by hand, and in the
// usage strings where they list options.
const Verb kDocVerbs[] = {
    {"info", "FILE [--password P]",
     "what the engine reads of a binary Word document: format, signature, story lengths, "
     "paragraphs, sections and page sizes, fonts, styles, pictures by kind, notes, comments, "
     "text boxes, title and author (a line only for what can be read)",
     RunDocInfo, nullptr},
    {"resume",
     "FILE ID:CHECKSUM --scratch DIR [--recover|--abandon] [--script PATH] [--password P]",
     "resumes a document (binary or package) suspended in DIR, an encrypted one with its "
     "password (or restores or abandons edits a run left behind), "
     "runs the edit script at PATH on it (lines as doc edit has them), prints its signature, "
     "whether working files were missing, whether edits were replayed, and its text, then "
     "suspends it again (unless the script ended with a suspend)",
     RunDocResume, nullptr},
    {"identify", "FILE...",
     "each file's format and first line ending as the engine recognises them (path, format "
     "number, line ending: 0 none, 1 LF, 2 CR, 3 CR LF)",
     RunDocIdentify, nullptr},
    {"runs", "FILE [--story main|footnotes|headers|comments|endnotes|textboxes]",
     "per paragraph its range, style, alignment, indents, spacing, table depth and list; per "
     "character run its range, font, half-points, bold, italic, underline and colour index",
     RunDocRuns, nullptr},
    {"text", "FILE... [--story main|footnotes|comments|endnotes|textboxes]",
     "the text a reader sees in a story of binary Word documents, in UTF-8: without field "
     "codes, hidden text or hidden deletions; paragraph, cell, line and page marks as line feeds",
     RunDocText, nullptr},
    {"lines", "FILE [--width PX] [--dpi N] [--view V]",
     "lays a view out as a screen would (wrap width PX, default 1024, margin 5, N dots per "
     "inch, default 96; view 0 main to 4 text boxes) and prints each line: start CP, end CP, "
     "height in pixels, its text",
     RunDocLines, nullptr},
    {"layout", "FILE [--width PX] [--dpi N] [--chunk N]",
     "lays every view out in chunks of N characters (default 5000) as a screen would (width PX, "
     "default 1024, margin 5, N dots per inch, default 96) and prints per view its line count "
     "and height, then the milliseconds of open and layout and the peak memory",
     RunDocLayout, nullptr},
    {"render", "FILE (OUT.png | --no-write) [--view V] [--at X,Y] [--size WxH] [--width PX] "
               "[--table-width TW] [--dpi N] [--password P]",
     "opens, lays one view out as far as the strip needs (wrap width PX, default 1024, tables "
     "as wide as TW, default PX, margin 5, N dots per inch, default 96, chunks of 5000 "
     "characters) and draws the strip at view position X,Y (default 0,0) into a canvas of WxH "
     "(default 1024x768) written as a PNG; with --no-write prints the CRC-32 of the pixels "
     "(red, green, blue bytes, row by row) instead",
     RunDocRender, nullptr},
    {"pages",
     "FILE DIR [--height H] [--view V] [--width PX] [--table-width TW] [--dpi N] [--password P]",
     "lays a view out to the end (tables as wide as TW, default PX) and draws all of it as "
     "consecutive strips H pixels high (default 768) and PX wide into DIR/strip-0001.png, "
     "...; prints the number of strips",
     RunDocPages, nullptr},
    {"hit", "FILE X Y [--view V] [--width PX] [--dpi N]",
     "lays a view out as doc lines does and prints the CP under the point (X, Y) of the view, "
     "its table level and whether the point lies at the end of its line (1) or not (0); none "
     "when the point is below everything",
     RunDocHit, nullptr},
    {"region", "FILE START END [--view V] [--width PX] [--dpi N]",
     "lays a view out as doc lines does and prints the rectangles (x, y, width, height in "
     "pixels of the view, at most three) that cover the characters START to END",
     RunDocRegion, nullptr},
    {"edit",
     "FILE [--script PATH] [--print text|runs|commands|none] [--render OUT.png] [--width PX] "
     "[--password P] [--scratch DIR] [--times]",
     "runs an edit script (from PATH or standard input), one engine call a line: select START "
     "END, type TEXT, key backspace|delete|return|soft-return|page-break|tab|shift-tab, table "
     "ROWS COLUMNS, rows above|below, delete-rows, delete-table, char ATTRIBUTE VALUE, para "
     "ATTRIBUTE VALUE, line-spacing, list bullet|number|none [continue], style NAME, "
     "clear-styles, indent, outdent, undo, redo, predict TEXT, predict-select START END, commit, "
     "move up|down|left|right|home|end [word] [extend], press X Y [1|2|3], drag X Y, release X "
     "Y, select-word X Y, select-all (points of the main view laid out at PX), copy|cut text "
     "PATH [rtf PATH], paste text|rtf PATH, find [--case] [--whole] [--all-stories] [TEXT], "
     "replace [FIND => REPLACEMENT], replace-all [FIND => REPLACEMENT], end-find, multi-find "
     "START END TEXT, word-count, link TARGET [TEXT], unlink, bookmark add NAME|rename INDEX "
     "NAME|delete INDEX|select INDEX, revision next|previous, show-deletions on|off, "
     "save, save-as PATH [FORMAT] [move] [overwrite], copy-as PATH, suspend (the last line); a "
     "failing call prints its code and ends the run; then prints the signature each save and "
     "suspend gave and the main story's text or its runs (as doc runs), or with commands each "
     "line and the update commands it brought (the main view laid out at PX, default 1024); "
     "--render draws the top of that view afterwards into a 1024x768 PNG. The engine works in "
     "DIR (a folder of its own when left out); --times prints to standard error the seconds of "
     "open, script, save and close and the peak resident set",
     RunDocEdit, nullptr},
    {"type", "FILE N [--at CP] [--text T] [--width PX]",
     "lays the main view out at PX (default 1024), puts the caret at CP (default mid-text) and "
     "types N characters (cycling through T) one call each, drawing after each the redraw "
     "rectangles into a 1024x768 canvas; prints the median, 99th-percentile and largest time "
     "per keystroke and the peak memory",
     RunDocType, nullptr},
    {"click", "FILE X Y [--view V]",
     "lays a view out as doc lines does and prints what a tap at (X, Y) leads to: its kind, "
     "then for notes, comments, text boxes and inside links the target view, text-box id and "
     "range, for outside links the address with a scheme added (never opened); then the click "
     "region's type, its rectangle count and rectangles",
     RunDocClick, nullptr},
    {"fields", "FILE...",
     "each field of every story as the model recognises it: story, begin CP, limit, result "
     "start, nested, type code, kind (link, internal-link, page-ref, contents, other) and "
     "target (an address, printed and never opened, or # and a bookmark's name)",
     RunDocFields, nullptr},
    {"bookmarks", "FILE...",
     "each bookmark: index, name, story, start and end CP in the story, flags (1 hidden, 2 no "
     "name, 4 in a story no view shows)",
     RunDocBookmarks, nullptr},
    {"revisions", "FILE...",
     "the tracked changes in the order next steps through them from the start: kind (deleted, "
     "inserted, field, fixed), story, start and end CP, author, date",
     RunDocRevisions, nullptr},
    {"convert", "IN OUT [--format N] [--password P]",
     "opens a document and saves it as OUT in format N (default: its own, 2 for Word 97-2003, "
     "1 for a package, 12 for an encrypted one; an existing OUT is replaced), then closes it",
     RunDocConvert, nullptr},
    {"count", "FILE... [--story main|footnotes|comments|endnotes|textboxes]",
     "the word count a screen shows: words, characters, characters with spaces and paragraphs "
     "of the main text, or of one whole story (shown text only; a list number counts as a word)",
     RunDocCount, nullptr},
};

} // namespace doccmd

// The span refers to an array with static storage, so it stays valid for the whole run. Its length
// comes from the array's type, so a new entry needs no change here.
std::span<const Verb> DocVerbs() {
    return doccmd::kDocVerbs;
}
