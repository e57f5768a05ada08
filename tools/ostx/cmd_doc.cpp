// ostx doc: what the word-processing engine makes of documents.
#include <string>

#include "commands.h"
#include "core/result-names.h"
#include "core/timer.h"
#include "core/vfile.h"
#include "wordproc/layout/file-recognition.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/word-model-formats.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/domain-manager.h"

namespace {

constexpr const char kIdentifyUsage[] = "doc identify";

/// One file's line: its path, the format number and the line-ending code, tab-separated.
int IdentifyOne(const std::string& path, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    VFile file;
    ResultCode rc = file.Init(path.c_str());
    pgw_file_format_type format = kPgwFormatUnknown;
    LineEndingType lineEnding = kLineEndingNone;
    if (rc == kResultOk)
        rc = RecognizeFile(&file, &format, &lineEnding);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    const std::string line = EscapeName(path) + '\t' + std::to_string(int(format)) + '\t' +
                             std::to_string(unsigned(lineEnding)) + '\n';
    return out->Write(line) ? 0 : FailStdout(out->Error());
}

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
        status |= IdentifyOne(path, &out);
        if (out.Failed())
            return 1;
    }
    return status;
}

constexpr const char kRunsUsage[] = "doc runs FILE [--story S]";

/// The stories --story names.
bool StoryDomain(const std::string& name, DomainType* domain) {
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

/// One story's paragraphs, each followed by its character runs (story CPs):
///   para START END STYLE JC LEFT RIGHT FIRST BEFORE AFTER LINE MULT DEPTH ILFO ILVL
///   run START END FONT HALFPOINTS BOLD ITALIC UNDERLINE COLOUR-INDEX
ResultCode DescribeRuns(DWordModel& model, DomainType domain, std::string* text) {
    DDomainManager* domains = model.GetDomainManager();
    bool changed = false;
    domains->SetCurrentDomain(domain, &changed);
    uint32_t first = 0;
    domains->DomainCP2DocumentCP(0, &first);
    const uint32_t limit = first + domains->GetCurrentDomainSize();
    DWordModelFormats formats(&model);
    for (uint32_t cp = first; cp < limit;) {
        unsigned start = 0, end = 0;
        wdSmallPAP pap;
        OSTX_TRY(formats.GetParagraphFormat(cp, &start, &end, &pap));
        if (end <= cp)
            return kErrFormatNoRange;
        *text += "para\t" + std::to_string(start - first) + '\t' + std::to_string(end - first) +
                 '\t' + std::to_string(pap.istd) + '\t' + std::to_string(pap.jc) + '\t' +
                 std::to_string(pap.dxaLeft) + '\t' + std::to_string(pap.dxaRight) + '\t' +
                 std::to_string(pap.dxaLeft1) + '\t' + std::to_string(pap.dyaBefore) + '\t' +
                 std::to_string(pap.dyaAfter) + '\t' + std::to_string(pap.dyaLine) + '\t' +
                 std::to_string(pap.fMultLinespace) + '\t' + std::to_string(pap.itap) + '\t' +
                 std::to_string(pap.ilfo) + '\t' + std::to_string(pap.ilvl) + '\n';
        for (uint32_t at = cp; at < end && at < limit;) {
            unsigned runStart = 0, runEnd = 0;
            wdSmallCHP chp;
            const ResultCode rc = formats.GetCharacterFormat(at, &runStart, &runEnd, &chp, false);
            if (rc == kErrFormatNoRange) { // text no character page covers
                ++at;
                continue;
            }
            OSTX_TRY(rc);
            if (runEnd <= at)
                return kErrFormatNoRange;
            *text += "run\t" + std::to_string(runStart - first) + '\t' +
                     std::to_string(runEnd - first) + '\t' + std::to_string(chp.ftcAscii) + '\t' +
                     std::to_string(chp.hps) + '\t' + std::to_string(chp.flags & ChpFlags::kBold) +
                     '\t' + std::to_string((chp.flags & ChpFlags::kItalic) ? 1 : 0) + '\t' +
                     std::to_string(chp.kul) + '\t' + std::to_string((chp.issIco >> 8) & 0x1F) +
                     '\n';
            at = runEnd;
        }
        cp = end;
    }
    return kResultOk;
}

int RunsOne(const std::string& path, DomainType domain, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    CommandFolder folder;
    if (ResultCode rc = folder.Create("doc-"))
        return FailCode("scratch folder", rc, nullptr, "cannot create");
    DTimerManagerCocoaTouch timers("ostx");
    DPlatformExtenderCocoaTouch binding(folder.path);
    if (ResultCode rc = binding.Init(&timers))
        return FailCode(path, rc);
    VFile file;
    if (ResultCode rc = file.Init(path.c_str()))
        return FailCode(path, rc);
    DWordModel model;
    if (ResultCode rc = model.OpenFile(&file, &binding, nullptr, nullptr, nullptr, nullptr))
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    std::string text;
    const ResultCode shown = DescribeRuns(model, domain, &text);
    const ResultCode closed = model.CloseFile();
    if (shown != kResultOk)
        return FailCode(path, shown, nullptr, "cannot read");
    if (closed != kResultOk)
        return FailCode(path, closed, nullptr, "cannot close");
    return out->Write(text) ? 0 : FailStdout(out->Error());
}

int RunDocRuns(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--story", true}}, &problem))
        return FailUsage(kRunsUsage, problem);
    if (args.size() != 1)
        return FailUsage(kRunsUsage, "give one file");
    DomainType domain = kDomainMain;
    if (options.Has("--story") && !StoryDomain(options.Value("--story"), &domain))
        return FailUsage(kRunsUsage, "unknown story " + options.Value("--story"));
    ByteSink out;
    return RunsOne(args.front(), domain, &out);
}

const Verb kDocVerbs[] = {
    {"identify", "FILE...",
     "each file's format and first line ending as the engine recognises them (path, format "
     "number, line ending: 0 none, 1 LF, 2 CR, 3 CR LF)",
     RunDocIdentify, nullptr},
    {"runs", "FILE [--story main|footnotes|headers|comments|endnotes|textboxes]",
     "per paragraph its range, style, alignment, indents, spacing, table depth and list; per "
     "character run its range, font, half-points, bold, italic, underline and colour index",
     RunDocRuns, nullptr},
};

} // namespace

std::span<const Verb> DocVerbs() {
    return kDocVerbs;
}
