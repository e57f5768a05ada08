// ostx pptx slides FILE...: what the presentation part and the core properties of each package
// say, as the package model reads them:
//   size: WIDTH HEIGHT                 the slide size in master units (576 to the inch)
//   slide: ID RELID PART               one line per slide, in show order
//   master: ID RELID PART              one line per slide master
//   notes master: RELID PART           when the presentation declares one
//   custom shows: COUNT
//   title:, author:, description:, created:, modified:   as `ostx props` prints them
// A part name that the relationships do not give is "-".
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "core/docprops.h"
#include "pptx-package.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-drawing-part.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-tables.h"

namespace pptx_slides_cmd {

namespace bos = Brommel_Ostrane_Stagewell;

constexpr const char kUsage[] = "pptx slides";
constexpr const char kCoreType[] =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

using Package = ostx_pptx::PptxPackage;

/// A part's read-only stream, released with the holder (declared before the part reading it,
/// so that the part goes first).
struct Stream {
    bos::DXmlReadOnlyStream* stream = new bos::DXmlReadOnlyStream;
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { stream->ReleaseStream(); }
    bos::XmlDataLoadParams Params(const char* part) {
        bos::XmlDataLoadParams params;
        params.base.stream = stream;
        params.partName = part;
        return params;
    }
};

struct Text {
    char* text = nullptr;
    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { std::free(text); }
};

/// The relationships of `part` ("" for the package's own).
ResultCode LoadRels(Package& package, Stream& stream, bos::DXmlRelationshipPart* rels,
                    const std::string& part) {
    Text relsName, base;
    if (part.empty()) {
        relsName.text = strdup("_rels/.rels");
        if (!relsName.text)
            return bos::kErrPptxNoMemory;
    } else {
        OSTX_TRY(bos::GetRelationshipPartName(part.c_str(), &relsName.text));
    }
    OSTX_TRY(bos::GetRelationshipPartBasePath(relsName.text, &base.text));
    OSTX_TRY(stream.stream->Init(nullptr, package.archive, &package.file, relsName.text));
    bos::XmlDataLoadParams params = stream.Params(relsName.text);
    return rels->Load(&params, base.text);
}

/// The target of the first relationship whose type ends in `/last` (a full type when `last`
/// holds a colon), or "".
std::string TargetOfType(bos::DXmlRelationshipPart& rels, const char* type) {
    const size_t n = std::strlen(type);
    for (size_t i = 0; i < rels.GetCount(); ++i) {
        const auto& rel = rels.GetRel(i);
        const size_t m = std::strlen(rel.type);
        const bool full = std::strchr(type, ':') != nullptr;
        const bool match =
            full ? std::strcmp(rel.type, type) == 0
                 : m > n && rel.type[m - n - 1] == '/' && std::strcmp(rel.type + m - n, type) == 0;
        if (!match || rel.external)
            continue;
        Text path;
        if (rels.GetRelationshipPath(rel.id, &path.text, true) == kResultOk && path.text)
            return path.text;
    }
    return "";
}

void PutEscaped(std::string* out, const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        switch (p[i]) {
        case '\t':
            *out += "\\t";
            break;
        case '\n':
            *out += "\\n";
            break;
        case '\r':
            *out += "\\r";
            break;
        case '\\':
            *out += "\\\\";
            break;
        default:
            *out += p[i];
        }
    }
}

void PutString(std::string* out, const char* key, const VString& value) {
    *out += key;
    *out += ": ";
    VString utf8;
    if (!value.IsEmpty() && utf8.Copy(value) == 0 && utf8.Convert(VString::kEncodeUTF8) == 0)
        PutEscaped(out, utf8.GetNarrowStringPointer(), utf8.GetNumBytes());
    *out += '\n';
}

/// ISO 8601 in UTC; nothing for 0, which stands for "no time".
void PutTime(std::string* out, const char* key, int64_t seconds) {
    *out += key;
    *out += ": ";
    if (seconds != 0) {
        int64_t days = seconds / 86400, rest = seconds % 86400;
        if (rest < 0) {
            rest += 86400;
            --days;
        }
        // Days since 1970-01-01 to a proleptic Gregorian date.
        days += 719468;
        const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
        const int64_t dayOfEra = days - era * 146097;
        const int64_t yearOfEra =
            (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const int64_t mp = (5 * dayOfYear + 2) / 153;
        const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
        const int64_t month = mp < 10 ? mp + 3 : mp - 9;
        const int64_t year = yearOfEra + era * 400 + (month <= 2);
        char text[64];
        std::snprintf(text, sizeof text,
                      "%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64 ":%02" PRId64
                      ":%02" PRId64 "Z",
                      year, month, day, rest / 3600, rest / 60 % 60, rest % 60);
        *out += text;
    }
    *out += '\n';
}

std::string PathOrDash(const char* path) {
    return path ? EscapeName(path) : std::string("-");
}

int Slides(const std::string& path, ByteSink* out) {
    Package package;
    if (const int status = package.Open(path))
        return status;
    // Declared first, destroyed last: the parts read through these streams.
    Stream packageRelsStream, mainRelsStream, mainStream, coreStream;
    bos::DXmlRelationshipPart packageRels, mainRels;
    if (ResultCode rc = LoadRels(package, packageRelsStream, &packageRels, ""))
        return FailCode(path + ": _rels/.rels", rc);
    std::string main = TargetOfType(packageRels, "officeDocument");
    if (main.empty())
        main = "ppt/presentation.xml";
    if (ResultCode rc = LoadRels(package, mainRelsStream, &mainRels, main))
        return FailCode(path + ": " + EscapeName(main) + " relationships", rc);
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlPresentationPart presentation;
    ResultCode rc = mainStream.stream->Init(nullptr, package.archive, &package.file, main.c_str());
    bos::XmlDataLoadParams params = mainStream.Params(main.c_str());
    if (rc == kResultOk)
        rc = presentation.Load(&params, &mainRels, &fonts, &pictures, nullptr);
    unsigned customShows = 0;
    if (rc == kResultOk)
        rc = presentation.GetCustomShowCount(&customShows);
    if (rc != kResultOk)
        return FailCode(path + ": " + EscapeName(main), rc);

    std::string text = "size: " + std::to_string(presentation.GetSlideWidth()) + " " +
                       std::to_string(presentation.GetSlideHeight()) + "\n";
    for (unsigned i = 0; i < presentation.GetSlideCount(); ++i) {
        const bos::XmlSldLstEntry& e = presentation.GetSlideEntry(i);
        Text part;
        (void)presentation.GetSlidePath(e.id, &part.text); // "-" when it names no part
        text += "slide: " + std::to_string(e.id) + " " + EscapeName(e.relId) + " " +
                PathOrDash(part.text) + "\n";
    }
    for (unsigned i = 0; i < presentation.GetMasterCount(); ++i) {
        const bos::XmlSldLstEntry& e = presentation.GetMasterEntry(i);
        Text part;
        (void)presentation.GetMasterPath(e.id, &part.text);
        text += "master: " + std::to_string(e.id) + " " + EscapeName(e.relId) + " " +
                PathOrDash(part.text) + "\n";
    }
    if (presentation.HasNotesMaster()) {
        Text part;
        (void)presentation.GetNotesMasterPath(&part.text);
        text += "notes master: " + EscapeName(presentation.GetNotesMasterRelId()) + " " +
                PathOrDash(part.text) + "\n";
    }
    text += "custom shows: " + std::to_string(customShows) + "\n";

    // The core properties: through the package's relationship, else where Office puts them.
    std::string core = TargetOfType(packageRels, kCoreType);
    if (core.empty())
        core = "docProps/core.xml";
    doc_props_t props{};
    rc = coreStream.stream->Init(nullptr, package.archive, &package.file, core.c_str());
    if (rc == kResultOk) {
        bos::DXmlDocPropsPart docProps;
        bos::XmlDataLoadParams coreParams = coreStream.Params(core.c_str());
        rc = docProps.Load(&coreParams, &fonts, &pictures);
        if (rc == kResultOk)
            rc = docProps.GetProperties(&props);
    } else if (rc == kErrZipEndOfList) {
        rc = kResultOk; // no core properties: empty ones
    }
    if (rc != kResultOk) {
        if (!out->Write(text))
            return FailStdout(out->Error());
        return FailCode(path + ": " + EscapeName(core), rc);
    }
    PutString(&text, "title", props.title);
    PutString(&text, "author", props.author);
    PutString(&text, "description", props.description);
    PutTime(&text, "created", props.created);
    PutTime(&text, "modified", props.modified);
    if (!out->Write(text))
        return FailStdout(out->Error());
    return 0;
}

} // namespace pptx_slides_cmd

int RunPptxSlides(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(pptx_slides_cmd::kUsage, problem);
    if (args.empty())
        return FailUsage(pptx_slides_cmd::kUsage, "give one package or more");
    ByteSink out;
    return ForEachFile(
        args, &out, [&](const std::string& path) { return pptx_slides_cmd::Slides(path, &out); });
}
