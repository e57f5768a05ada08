// ostx doc: what the word-processing engine makes of documents.
#include <algorithm>
#include <functional>
#include <string>

#include "commands.h"
#include "core/result-names.h"
#include "core/vfile.h"
#include "core/timer.h"
#include "wordproc/layout/file-recognition.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/word-model-text.h"
#include "wordproc/model/word-model.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/store/document-text.h"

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

constexpr const char kTextUsage[] = "doc text";

/// The stories `--story` names, as the views show them.
constexpr struct {
    const char* name;
    DomainType domain;
} kStories[] = {{"main", kDomainMain},
                {"footnotes", kDomainFootnotes},
                {"comments", kDomainComments},
                {"endnotes", kDomainEndnotes},
                {"textboxes", kDomainTextBoxes}};

/// What one displayed character becomes: marks (paragraph, cell, line, page, column) a line
/// feed, other control characters nothing (special characters, optional hyphens), a
/// non-breaking hyphen '-'.
void PutShown(uint16_t ch, std::u16string* out) {
    switch (ch) {
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
        out->push_back(u'\n');
        return;
    case 0x09:
        out->push_back(ch);
        return;
    case 0x1E:
        out->push_back(u'-');
        return;
    default:
        if (ch >= 0x20)
            out->push_back(ch);
        return;
    }
}

/// Opens a binary Word document for reading, hands it to `use` and closes it; the working
/// files live in a scratch folder of the command's own.
ResultCode WithOpenDocument(const std::string& path,
                            const std::function<ResultCode(IDataProvider*)>& use) {
    CommandFolder folder;
    OSTX_TRY(folder.Create("ostx-doc"));
    DTimerManagerCocoaTouch timers{"ostx"};
    DPlatformExtenderCocoaTouch extender(folder.path);
    OSTX_TRY(extender.Init(&timers));
    VFile file;
    OSTX_TRY(file.Init(path.c_str()));
    DWordModel model;
    uint32_t flags = 0;
    OSTX_TRY(model.OpenFile(&file, &extender, nullptr, nullptr, nullptr, &flags));
    const ResultCode rc = use(&model);
    const ResultCode closed = model.CloseFile();
    return rc != kResultOk ? rc : closed;
}

/// The displayed text of one story as UTF-16.
ResultCode DisplayedStoryText(IDataProvider* doc, DomainType domain, std::u16string* out) {
    uint32_t start = 0;
    uint32_t end = 0;
    OSTX_TRY(doc->GetDomainRange(domain, &start, &end));
    // Each displayable range is read in slices; the walk moves forward at every step.
    constexpr uint32_t kSlice = 4096;
    VString slice;
    for (uint32_t cp = start; cp < end;) {
        uint32_t rangeStart = 0;
        uint32_t rangeEnd = 0;
        uint8_t shown = 1;
        const ResultCode rc =
            doc->GetDisplayableRange(domain, cp, &rangeStart, &rangeEnd, &shown, nullptr);
        // A character no property run covers is shown as it stands, one at a time.
        if (rc == kErrTextNoRun)
            rangeEnd = cp + 1;
        else if (rc != kResultOk)
            return rc;
        const uint32_t next = std::min(std::max(rangeEnd, cp + 1), end);
        if (shown) {
            for (uint32_t at = cp; at < next;) {
                const uint32_t count = std::min(kSlice, next - at);
                OSTX_TRY(doc->GetText(domain, at, count, &slice));
                const unsigned n = slice.GetNumChars();
                if (n == 0)
                    return kErrFailed;
                for (unsigned i = 0; i < n; ++i)
                    PutShown(slice.GetUCharAt(i), out);
                at += n;
            }
        }
        cp = next;
    }
    return kResultOk;
}

int TextOne(const std::string& path, DomainType domain, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    std::u16string text;
    const ResultCode rc = WithOpenDocument(path, [&](IDataProvider* doc) {
        return DisplayedStoryText(doc, domain, &text);
    });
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
    DomainType domain = kDomainMain;
    if (options.Has("--story")) {
        const std::string name = options.Value("--story");
        bool known = false;
        for (const auto& story : kStories)
            if (name == story.name) {
                domain = story.domain;
                known = true;
            }
        if (!known)
            return FailUsage(kTextUsage,
                             "--story is one of main, footnotes, comments, endnotes, textboxes");
    }
    ByteSink out;
    return ForEachFile(args, &out, [&](const std::string& path) {
        return TextOne(path, domain, &out);
    });
}

const Verb kDocVerbs[] = {
    {"identify", "FILE...",
     "each file's format and first line ending as the engine recognises them (path, format "
     "number, line ending: 0 none, 1 LF, 2 CR, 3 CR LF)",
     RunDocIdentify, nullptr},
    {"text", "FILE... [--story main|footnotes|comments|endnotes|textboxes]",
     "the text a reader sees in a story of binary Word documents, in UTF-8: without field "
     "codes, hidden text or hidden deletions; paragraph, cell, line and page marks as line feeds",
     RunDocText, nullptr},
};

} // namespace

std::span<const Verb> DocVerbs() {
    return kDocVerbs;
}
