// ostx doc: what the word-processing engine makes of documents.
#include <string>

#include "commands.h"
#include "core/result-names.h"
#include "core/vfile.h"
#include "wordproc/layout/file-recognition.h"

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

const Verb kDocVerbs[] = {
    {"identify", "FILE...",
     "each file's format and first line ending as the engine recognises them (path, format "
     "number, line ending: 0 none, 1 LF, 2 CR, 3 CR LF)",
     RunDocIdentify, nullptr},
};

} // namespace

std::span<const Verb> DocVerbs() {
    return kDocVerbs;
}
