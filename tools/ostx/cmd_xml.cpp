// ostx xml tokens: the tokenizer's items of one package part, one a line.
// ostx props: a document's title, author, description and times; of several documents, each
// after a "==> FILE <==" line, a refused one reported and the next one read.
#include <errno.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "commands.h"
#include "core/cfb.h"
#include "core/docprops.h"
#include "core/result-names.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "core/xml-tokenizer.h"
#include "core/zip.h"

namespace {

constexpr const char kTokensUsage[] = "xml tokens";
constexpr const char kPropsUsage[] = "props";

const Verb kXmlVerbs[] = {
    {"tokens", "FILE PART", "the tokenizer's items of a package part, one a line", nullptr,
     nullptr},
};

// The tokenizer's read callback over the current entry.
unsigned ReadEntry(void* context, unsigned maxBytes, char* buffer, unsigned* delivered) {
    const int n = unzReadCurrentFile(static_cast<UnzipArchive*>(context), buffer, maxBytes);
    *delivered = n > 0 ? unsigned(n) : 0;
    return n < 0 ? TranslateMiniZipErrToCoreErr(n) : 0;
}

// Tokenizer codes as result codes.
ResultCode TokenizerResult(unsigned code) {
    switch (code) {
    case kXMLOk:
    case kXMLEndOfInput:
        return 0;
    case kXMLOutOfMemory:
        return kErrNoMemory;
    case kXMLBadAttribute:
        return kErrCannotHandle;
    default:
        return code;
    }
}

// Bytes with tab, line breaks and backslash written as escapes, so that one value stays on
// one line.
void PutEscaped(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        switch (p[i]) {
        case '\t':
            std::fputs("\\t", stdout);
            break;
        case '\n':
            std::fputs("\\n", stdout);
            break;
        case '\r':
            std::fputs("\\r", stdout);
            break;
        case '\\':
            std::fputs("\\\\", stdout);
            break;
        default:
            std::fputc(p[i], stdout);
        }
    }
}

const char* KindName(DXMLTokenizerItemType type) {
    switch (type) {
    case XMLItemProcessingInstruction:
        return "pi";
    case XMLItemDeclaration:
        return "decl";
    case XMLItemStartTag:
        return "start";
    case XMLItemText:
        return "text";
    case XMLItemEndTag:
        return "end";
    case XMLItemEmptyTag:
        return "empty";
    }
    return "?";
}

// OFFSET \t LENGTH \t DEPTH \t KIND \t TEXT, where TEXT is the name (with the attributes as
// name="value") or the text of the item.
int Tokens(const std::string& path, const std::string& escapedPart) {
    std::string part, problem;
    if (!UnescapeName(escapedPart, &part, &problem))
        return FailUsage(kTokensUsage, escapedPart + ": " + problem);
    if (int status = CheckInputFile(path))
        return status;
    ZipPackage pkg;
    if (ResultCode rc = pkg.Open(path))
        return FailCode(path, rc);
    if (ResultCode rc = pkg.OpenEntry(part.c_str()))
        return FailCode(path + ": " + escapedPart, rc);
    DXMLTokenizer tok;
    if (tok.Initialize(ReadEntry, pkg.archive) != kXMLOk)
        return FailCode(path, kErrNoMemory);
    DXMLTokenizerItem it;
    unsigned code;
    while ((code = tok.ParseItem(&it)) == kXMLOk) {
        std::printf("%" PRIu32 "\t%" PRIu32 "\t%" PRId32 "\t%s\t", it.start, it.end - it.start,
                    it.depth, KindName(it.type));
        PutEscaped(it.name, it.length);
        for (uint32_t i = 0; i < it.attributeCount; ++i) {
            const DXMLTokenizerAttribute& a = it.attributes[i];
            std::fputc(' ', stdout);
            PutEscaped(a.name, a.nameLength);
            std::fputs("=\"", stdout);
            PutEscaped(a.value, a.valueLength);
            std::fputc('"', stdout);
        }
        if (std::fputc('\n', stdout) == EOF || std::ferror(stdout))
            return FailStdout(errno);
    }
    ResultCode rc = TokenizerResult(code);
    if (rc == 0)
        rc = pkg.CloseEntry();
    return rc ? FailCode(path + ": " + escapedPart, rc) : 0;
}

// Reads the summary-information stream at an offset.
ResultCode ReadOleStream(void* context, unsigned char* buffer, unsigned count, unsigned offset,
                         unsigned* read) {
    auto* stream = static_cast<DHandleStruct*>(context);
    *read = 0;
    OSTX_TRY(OleSeekStream(stream, kOleSeekSet, long(offset)));
    unsigned long got = 0;
    OSTX_TRY(OleReadStream(stream, count, reinterpret_cast<char*>(buffer), &got));
    *read = unsigned(got);
    return got < count ? kErrDocPropEndOfStream : 0;
}

/// Reads the summary information of a compound file; 0, or the exit status after reporting.
int ReadBinaryProps(const std::string& path, VFile* file, doc_props_t* props) {
    DHandleStruct* root = nullptr;
    if (ResultCode rc = OleOpenDocFile(file, kOleModeRead, &root))
        return FailCode(path, rc, ResultPlaces::kCompoundFile);
    DHandleStruct* stream = nullptr;
    ResultCode rc = OleOpenStreamByName(root, "\x05SummaryInformation", &stream);
    const char* place = ResultPlaces::kCompoundFile;
    if (rc == 0) {
        rc = doc_prop_binary(stream, ReadOleStream, props);
        place = ResultPlaces::kDocProps;
        (void)OleCloseStream(&stream); // read only
    } else if (rc == kErrOleNotFound) {
        rc = 0; // no properties
    }
    (void)OleCloseStorage(root); // read only
    return rc ? FailCode(path, rc, place) : 0;
}

/// Reads the core properties of a package; 0, or the exit status after reporting.
int ReadPackageProps(const std::string& path, doc_props_t* props) {
    ZipPackage pkg;
    if (ResultCode rc = pkg.Open(path)) {
        if (rc == kErrZipBadArchive)
            return Fail(path,
                        "neither a compound file nor a ZIP package (" + ResultCodeHex(rc) + ")");
        return FailCode(path, rc);
    }
    ResultCode rc = pkg.OpenEntry("docProps/core.xml");
    if (rc == kErrZipEndOfList)
        return 0; // no properties
    if (rc)
        return FailCode(path + ": docProps/core.xml", rc);
    DXMLTokenizer tok;
    if (tok.Initialize(ReadEntry, pkg.archive) != kXMLOk)
        return FailCode(path, kErrNoMemory);
    const ResultCode code = doc_prop_xml(tok, props);
    rc = code == kErrDocPropBadDate ? code : TokenizerResult(code);
    return rc ? FailCode(path + ": docProps/core.xml", rc, ResultPlaces::kDocProps) : 0;
}

void PutString(const char* key, const VString& value) {
    std::printf("%s: ", key);
    VString utf8;
    if (!value.IsEmpty() && utf8.Copy(value) == 0 && utf8.Convert(VString::kEncodeUTF8) == 0)
        PutEscaped(utf8.GetNarrowStringPointer(), utf8.GetNumBytes());
    std::fputc('\n', stdout);
}

// ISO 8601 in UTC; nothing for 0, which stands for "no time".
void PutTime(const char* key, int64_t seconds) {
    std::printf("%s: ", key);
    if (seconds != 0) {
        int64_t days = seconds / 86400, rest = seconds % 86400;
        if (rest < 0) {
            rest += 86400;
            --days;
        }
        // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
        days += 719468;
        const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
        const int64_t doe = days - era * 146097;
        const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const int64_t mp = (5 * doy + 2) / 153;
        const int64_t day = doy - (153 * mp + 2) / 5 + 1;
        const int64_t month = mp < 10 ? mp + 3 : mp - 9;
        const int64_t year = yoe + era * 400 + (month <= 2);
        std::printf("%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64 ":%02" PRId64
                    ":%02" PRId64 "Z",
                    year, month, day, rest / 3600, rest / 60 % 60, rest % 60);
    }
    std::fputc('\n', stdout);
}

/// One document's properties, a line each; 0, or 1 after reporting why they cannot be read.
int Props(const std::string& path) {
    if (int status = CheckInputFile(path))
        return status;
    doc_props_t props{};
    VFile file;
    ResultCode rc = file.Init(path.c_str());
    if (rc == 0)
        rc = file.Open(VFile::kRead);
    if (rc != 0)
        return FailCode(path, rc);
    const bool compound = OleIsDocFile(&file);
    (void)file.Close(); // read only
    if (int status =
            compound ? ReadBinaryProps(path, &file, &props) : ReadPackageProps(path, &props))
        return status;
    PutString("title", props.title);
    PutString("author", props.author);
    PutString("description", props.description);
    PutTime("created", props.created);
    PutTime("modified", props.modified);
    return 0;
}

} // namespace

std::span<const Verb> XmlVerbs() {
    return kXmlVerbs;
}

int RunXml(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kTokensUsage, problem);
    if (args.empty() || args[0] != "tokens")
        return FailUsage(kTokensUsage, args.empty() ? "xml needs tokens"
                                                    : "unknown xml command '" + args[0] + "'");
    if (args.size() != 3)
        return FailUsage(kTokensUsage, "give the package and the part");
    return Tokens(args[1], args[2]);
}

int RunProps(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kPropsUsage, problem);
    if (args.empty())
        return FailUsage(kPropsUsage, "give one document or more");
    ByteSink out;
    int status = 0;
    for (const std::string& path : args) {
        if (args.size() > 1 && !PutFileHeader(&out, path))
            return FailStdout(out.Error());
        status |= Props(path);
        // Text written with printf: a refusal shows here, and stops the run.
        if (std::ferror(stdout))
            return FailStdout(errno ? errno : EIO);
    }
    return status;
}
