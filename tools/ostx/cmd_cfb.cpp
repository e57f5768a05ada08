// ostx cfb: the streams of a compound file. Reads only.
//   cfb list [--sha1] FILE...   one line per stream: its path from the root ("/" between
//                               storage names), a tab, its size in bytes; storages are
//                               descended depth-first in listing order. --sha1 adds what
//                               `cat` gives for the path: the count of bytes and their SHA-1
//                               (tab-separated), or "-" where `cat` fails, its message on
//                               standard error. Several files: each after a "==> FILE <==" line,
//                               a refused one reported and the next one read
//   cfb cat FILE STREAM-PATH    the stream's bytes on standard output
// Names are printed escaped (EscapeName, "/" included) so that "\x05SummaryInformation" shows
// its control character, and `cat` takes a path in the same form.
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
    {"list", "[--sha1] FILE...",
     "every stream's path and size, storages depth-first (--sha1: and what cat gives: its byte "
     "count and SHA-1)",
     nullptr, nullptr},
    {"cat", "FILE STREAM-PATH", "the bytes of one stream", nullptr, nullptr},
};

/// A stream as listed: its escaped path and its size.
struct Listed {
    std::string path;
    uint32_t size;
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
                       std::set<uint32_t>* seen, std::vector<Listed>* streams) {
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
        if (e.type == kOleTypeStream)
            streams->push_back({prefix + ListedName(e), e.size});
        else if (e.type == kOleTypeStorage)
            storages.push_back(e);
    }
    for (const _oledir& e : storages) {
        DHandleStruct* child = nullptr;
        OSTX_TRY(OleOpenStorage(storage, &e, &child));
        ResultCode rc = ListStorage(child, prefix + ListedName(e) + "/", depth + 1, seen, streams);
        ResultCode closed = OleCloseStorage(child);
        OSTX_TRY(rc);
        OSTX_TRY(closed);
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

ResultCode CatStream(DHandleStruct* root, const std::vector<std::string>& parts, ByteSink* out) {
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
        if (!out->Write(buffer.data(), got))
            break;
    }
    // Only reads happened: closing cannot lose anything.
    if (stream)
        (void)OleCloseStream(&stream);
    for (auto it = opened.rbegin(); it != opened.rend(); ++it)
        (void)OleCloseStorage(*it);
    return rc;
}

/// The open file and its root storage, closed on scope exit (only reads happen).
struct OpenCfb {
    VFile file;
    DHandleStruct* root = nullptr;
    ~OpenCfb() {
        if (root)
            (void)OleCloseStorage(root);
    }
    /// 0, or the exit status after reporting why the file cannot be read.
    int Open(const std::string& path) {
        if (int status = CheckInputFile(path))
            return status;
        ResultCode rc = file.Init(path.c_str());
        if (!rc)
            rc = OleOpenDocFile(&file, kOleModeRead, &root);
        return rc ? FailCode(path, rc, ResultPlaces::kCompoundFile) : 0;
    }
};

/// One file's listing; with `hash`, each stream is read as `cat` reads it. 0, or 1 after
/// reporting the file or a stream that could not be read. The whole listing is walked before
/// any stream is read, and a listing that fails part-way shows what it found, without hashes.
int List(const std::string& path, bool hash, ByteSink* out) {
    OpenCfb cfb;
    if (int status = cfb.Open(path))
        return status;
    std::vector<Listed> streams;
    std::set<uint32_t> seen;
    const ResultCode rc = ListStorage(cfb.root, "", 0, &seen, &streams);
    int status = 0;
    for (const Listed& s : streams) {
        std::string line = s.path + "\t" + std::to_string(s.size);
        if (hash && !rc) {
            std::vector<std::string> parts;
            std::string problem;
            ByteSink sink(true);
            // A listed path always splits: its names were escaped by ListedName.
            ResultCode read = SplitPath(s.path, &parts, &problem)
                                  ? CatStream(cfb.root, parts, &sink)
                                  : kErrOleNotFound;
            if (read)
                status = FailCode(path + ": " + s.path, read, ResultPlaces::kCompoundFile);
            line += '\t';
            line += read ? std::string("-") : sink.Digest();
        }
        if (!out->Write(line + "\n"))
            return 1;
    }
    return rc ? FailCode(path, rc, ResultPlaces::kCompoundFile) : status;
}

int Cat(const std::string& path, const std::string& streamPath, ByteSink* out) {
    std::vector<std::string> parts;
    std::string problem;
    if (!SplitPath(streamPath, &parts, &problem))
        return FailUsage(kUsage, streamPath + ": " + problem);
    OpenCfb cfb;
    if (int status = cfb.Open(path))
        return status;
    const ResultCode rc = CatStream(cfb.root, parts, out);
    if (rc && !out->Failed())
        return FailCode(path + ": " + streamPath, rc, ResultPlaces::kCompoundFile);
    return 0;
}

} // namespace

std::span<const Verb> CfbVerbs() {
    return kVerbs;
}

int RunCfb(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--sha1", false}}, &problem))
        return FailUsage(kUsage, problem);
    if (args.empty())
        return FailUsage(kUsage, "cfb needs list or cat");
    const std::string verb = args[0];
    if (verb != "list" && verb != "cat")
        return FailUsage(kUsage, "unknown cfb command '" + verb + "'");
    if ((verb == "list" && args.size() < 2) || (verb == "cat" && args.size() != 3))
        return FailUsage(kUsage, "wrong number of arguments for cfb " + verb);
    if (verb == "cat" && options.Has("--sha1"))
        return FailUsage(kUsage, "--sha1 is for cfb list");
    ByteSink out;
    int status = 0;
    if (verb == "cat") {
        status = Cat(args[1], args[2], &out);
    } else {
        const bool hash = options.Has("--sha1");
        status = ForEachFile(Args(args.begin() + 1, args.end()), &out,
                             [&](const std::string& path) { return List(path, hash, &out); });
    }
    return out.Failed() ? FailStdout(out.Error()) : status;
}
