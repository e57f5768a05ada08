// ostx cfb: the streams of a compound file. Reads only.
//   cfb list FILE               one line per stream: its path from the root ("/" between
//                               storage names), a tab, its size in bytes; storages are
//                               descended depth-first in listing order
//   cfb cat FILE STREAM-PATH    the stream's bytes on standard output
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "core/cfb.h"
#include "core/vfile.h"
#include "core/vstring.h"

namespace {

constexpr const char* kUsage = "cfb list FILE | cfb cat FILE STREAM-PATH";
// Storages nest no deeper than this; a deeper tree is treated as damaged.
constexpr int kMaxDepth = 256;

std::string ToUtf8(const _oledir& e) {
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

/// Lists the storage's streams, then descends into its storages. Each entry is visited once
/// over the whole walk, so a damaged tree that points back up ends.
ResultCode ListStorage(DHandleStruct* storage, const std::string& prefix, int depth,
                       std::set<uint32_t>* seen) {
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
            std::printf("%s%s\t%u\n", prefix.c_str(), ToUtf8(e).c_str(), e.size);
        else if (e.type == kOleTypeStorage)
            storages.push_back(e);
    }
    for (const _oledir& e : storages) {
        DHandleStruct* child = nullptr;
        OSTX_TRY(OleOpenStorage(storage, &e, &child));
        ResultCode rc = ListStorage(child, prefix + ToUtf8(e) + "/", depth + 1, seen);
        ResultCode closed = OleCloseStorage(child);
        OSTX_TRY(rc);
        OSTX_TRY(closed);
    }
    return 0;
}

ResultCode CatStream(DHandleStruct* root, const std::string& path) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1)
        parts.push_back(path.substr(from, slash - from));
    parts.push_back(path.substr(from));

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
        if (std::fwrite(buffer.data(), 1, got, stdout) != got)
            rc = kErrFailed;
    }
    if (stream)
        OleCloseStream(&stream);
    for (auto it = opened.rbegin(); it != opened.rend(); ++it)
        OleCloseStorage(*it);
    return rc;
}

} // namespace

int RunCfb(Args& args) {
    if (args.size() < 2)
        return ReportUsage(kUsage);
    const std::string& verb = args[0];
    if (!(verb == "list" && args.size() == 2) && !(verb == "cat" && args.size() == 3))
        return ReportUsage(kUsage);
    VFile file;
    ResultCode rc = file.Init(args[1].c_str());
    DHandleStruct* root = nullptr;
    if (!rc)
        rc = OleOpenDocFile(&file, kOleModeRead, &root);
    if (rc)
        return ReportFailure("opening the compound file", rc);
    if (verb == "list") {
        std::set<uint32_t> seen;
        rc = ListStorage(root, "", 0, &seen);
    } else {
        rc = CatStream(root, args[2]);
    }
    std::fflush(stdout);
    OleCloseStorage(root);
    if (rc)
        return ReportFailure(verb == "list" ? "listing the compound file" : "reading the stream",
                             rc);
    return 0;
}
