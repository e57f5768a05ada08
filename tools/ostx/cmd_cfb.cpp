// ostx cfb: the streams of a compound file. Reads only.
//   cfb list FILE               one line per stream: its path from the root ("/" between
//                               storage names), a tab, its size in bytes; storages are
//                               descended depth-first in listing order
//   cfb cat FILE STREAM-PATH    the stream's bytes on standard output
// Names are printed escaped (EscapeName, "/" included) so that "\x05SummaryInformation" shows
// its control character, and `cat` takes a path in the same form.
#include <errno.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "core/cfb.h"
#include "core/result-names.h"
#include "core/vfile.h"
#include "core/vstring.h"

namespace {

constexpr const char* kUsage = "cfb"; // its usage comes from the verbs below

const Verb kVerbs[] = {
    {"list", "FILE", "every stream's path and size, storages depth-first", nullptr, nullptr},
    {"cat", "FILE STREAM-PATH", "the bytes of one stream", nullptr, nullptr},
};

/// Set when standard output refused bytes, with its errno.
struct OutputState {
    bool failed = false;
    int error = 0;
};
// Storages nest no deeper than this; a deeper tree is treated as damaged.
constexpr int kMaxDepth = 256;

std::string RawName(const _oledir& e) {
    std::string out;
    for (uint32_t i = 0; i < e.wideLength; ++i) {
        uint32_t c = e.wideName[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < e.wideLength && e.wideName[i + 1] >= 0xDC00 &&
            e.wideName[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (e.wideName[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        char seq[4];
        out.append(seq, VString::EncodeUTF8Char(c, seq));
    }
    return out;
}

std::string ListedName(const _oledir& e) {
    return EscapeName(RawName(e), true);
}

/// Lists the storage's streams, then descends into its storages. Each entry is visited once
/// over the whole walk, so a damaged tree that points back up ends.
ResultCode ListStorage(DHandleStruct* storage, const std::string& prefix, int depth,
                       std::set<uint32_t>* seen, OutputState* output) {
    if (depth > kMaxDepth)
        return kErrOleNotCompoundFile;
    std::vector<_oledir> storages;
    for (unsigned long i = 0;; ++i) {
        _oledir e;
        ResultCode rc = OleGetElement(storage, i, &e);
        if (rc == kErrOleNotFound)
            break;
        if (rc)
            return rc;
        if (!seen->insert(e.index).second)
            continue;
        if (e.type == kOleTypeStream) {
            const std::string line = prefix + ListedName(e) + "\t" + std::to_string(e.size) + "\n";
            if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) {
                output->failed = true;
                output->error = errno;
                return 0;
            }
        } else if (e.type == kOleTypeStorage)
            storages.push_back(e);
    }
    for (const _oledir& e : storages) {
        DHandleStruct* child = nullptr;
        OSTX_TRY(OleOpenStorage(storage, &e, &child));
        ResultCode rc = ListStorage(child, prefix + ListedName(e) + "/", depth + 1, seen, output);
        ResultCode closed = OleCloseStorage(child);
        OSTX_TRY(rc);
        OSTX_TRY(closed);
        if (output->failed)
            return 0;
    }
    return 0;
}

/// The names of an escaped stream path, unescaped; false with `error` set when a part is not
/// a valid escaped name.
bool SplitPath(const std::string& path, std::vector<std::string>* parts, std::string* error) {
    size_t from = 0;
    for (;;) {
        const size_t slash = path.find('/', from);
        std::string name;
        if (!UnescapeName(path.substr(from, slash - from), &name, error))
            return false;
        parts->push_back(name);
        if (slash == std::string::npos)
            return true;
        from = slash + 1;
    }
}

ResultCode CatStream(DHandleStruct* root, const std::vector<std::string>& parts,
                     OutputState* output) {
    std::vector<DHandleStruct*> opened;
    DHandleStruct* storage = root;
    ResultCode rc = 0;
    for (size_t i = 0; i + 1 < parts.size() && !rc; ++i) {
        _oledir e;
        rc = OleFindStream(storage, parts[i].c_str(), &e);
        DHandleStruct* child = nullptr;
        if (!rc)
            rc = e.type == kOleTypeStorage ? OleOpenStorage(storage, &e, &child) : kErrOleNotFound;
        if (!rc) {
            opened.push_back(child);
            storage = child;
        }
    }
    DHandleStruct* stream = nullptr;
    if (!rc)
        rc = OleOpenStreamByName(storage, parts.back().c_str(), &stream);
    std::vector<char> buffer(1 << 16);
    while (!rc) {
        unsigned long got = 0;
        rc = OleReadStream(stream, buffer.size(), buffer.data(), &got);
        if (got == 0)
            break;
        if (std::fwrite(buffer.data(), 1, got, stdout) != got) {
            output->failed = true;
            output->error = errno;
            break;
        }
    }
    // Only reads happened: closing cannot lose anything.
    if (stream)
        (void)OleCloseStream(&stream);
    for (auto it = opened.rbegin(); it != opened.rend(); ++it)
        (void)OleCloseStorage(*it);
    return rc;
}

} // namespace

std::span<const Verb> CfbVerbs() {
    return kVerbs;
}

int RunCfb(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kUsage, problem);
    if (args.empty())
        return FailUsage(kUsage, "cfb needs list or cat");
    const std::string verb = args[0];
    if (verb != "list" && verb != "cat")
        return FailUsage(kUsage, "unknown cfb command '" + verb + "'");
    if ((verb == "list" && args.size() != 2) || (verb == "cat" && args.size() != 3))
        return FailUsage(kUsage, "wrong number of arguments for cfb " + verb);
    const std::string& path = args[1];
    std::vector<std::string> parts;
    if (verb == "cat" && !SplitPath(args[2], &parts, &problem))
        return FailUsage(kUsage, args[2] + ": " + problem);
    if (int status = CheckInputFile(path))
        return status;
    VFile file;
    ResultCode rc = file.Init(path.c_str());
    DHandleStruct* root = nullptr;
    if (!rc)
        rc = OleOpenDocFile(&file, kOleModeRead, &root);
    if (rc)
        return FailCode(path, rc, ResultPlaces::kCompoundFile);
    OutputState output;
    if (verb == "list") {
        std::set<uint32_t> seen;
        rc = ListStorage(root, "", 0, &seen, &output);
    } else {
        rc = CatStream(root, parts, &output);
    }
    (void)OleCloseStorage(root); // opened for reading only
    if (output.failed)
        return FailStdout(output.error);
    if (rc)
        return FailCode(verb == "list" ? path : path + ": " + args[2], rc,
                        ResultPlaces::kCompoundFile);
    return 0;
}
