// ostx zip: list the entries of a ZIP package and print their contents. Names are listed in
// their escaped form (EscapeName), and `cat` takes them in that form.
//   zip list [--sha1] FILE...   one entry name a line, in the central directory's order.
//                               --sha1 adds what `cat` gives for the name: the count of bytes
//                               and their SHA-1 (tab-separated), or "-" where `cat` fails, its
//                               message on standard error. Several files: each after a
//                               "==> FILE <==" line, a refused one reported and the next read
//   zip cat FILE PART...        the entries' bytes, one after the other
#include <cstdio>
#include <vector>

#include "commands.h"
#include "core/vfile.h"
#include "core/zip.h"

namespace {

constexpr const char kUsage[] = "zip"; // its usage comes from the verbs below

const Verb kVerbs[] = {
    {"list", "[--sha1] FILE...",
     "the names of the package's entries, one a line (--sha1: and what cat gives: its byte count "
     "and SHA-1)",
     nullptr, nullptr},
    {"cat", "FILE PART...", "the bytes of the entries, one after another", nullptr, nullptr},
};

int OpenPackage(const std::string& path, ZipPackage* pkg) {
    if (int status = CheckInputFile(path))
        return status;
    if (ResultCode rc = pkg->Open(path))
        return FailCode(path, rc);
    return 0;
}

/// Writes one entry's inflated bytes to `out`; a damaged entry is a failure even when some of
/// its bytes were already written. A refused write to standard output is left to the caller,
/// through `out`.
int CatOne(UnzipArchive* archive, const std::string& part, ByteSink* out) {
    int err = unzLocateFile(archive, part.c_str(), 1);
    if (err != ZipOk)
        return err;
    err = unzOpenCurrentFile(archive);
    if (err != ZipOk)
        return err;
    std::vector<char> buf(16384);
    int n;
    while ((n = unzReadCurrentFile(archive, buf.data(), static_cast<uint32_t>(buf.size()))) > 0) {
        if (!out->Write(buf.data(), static_cast<size_t>(n)))
            break;
    }
    const int closeErr = unzCloseCurrentFile(archive);
    if (out->Failed())
        return ZipOk;
    return n < 0 ? n : closeErr;
}

/// One package's entry names; with `hash`, each entry as `cat` reads it. 0, or 1 after
/// reporting the package or an entry that could not be read. A listing that fails part-way
/// shows what it found, without hashes.
int List(const std::string& path, bool hash, ByteSink* out) {
    ZipPackage pkg;
    if (int status = OpenPackage(path, &pkg))
        return status;
    uint32_t count = 0;
    int err = unzGetGlobalInfo(pkg.archive, &count, nullptr);
    if (err == ZipOk)
        err = count == 0 ? ZipEndOfList : unzGoToFirstFile(pkg.archive);
    std::vector<std::string> names;
    std::vector<char> name;
    while (err == ZipOk) {
        ZipEntryInfo info{};
        err = unzGetCurrentFileInfo(pkg.archive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        if (err != ZipOk)
            break;
        name.assign(info.nameLength + 1, 0);
        err = unzGetCurrentFileInfo(pkg.archive, nullptr, name.data(),
                                    static_cast<uint32_t>(name.size()), nullptr, 0, nullptr, 0);
        if (err != ZipOk)
            break;
        names.emplace_back(name.data(), info.nameLength);
        err = unzGoToNextFile(pkg.archive);
    }
    int status = 0;
    for (const std::string& raw : names) {
        std::string line = EscapeName(raw);
        if (hash && err == ZipEndOfList) {
            // Located by name, as `cat` does: of two entries with one name, the first.
            ByteSink sink(true);
            const int read = CatOne(pkg.archive, raw, &sink);
            if (read != ZipOk)
                status = FailCode(path + ": " + line, TranslateMiniZipErrToCoreErr(read));
            line += '\t';
            line += read != ZipOk ? std::string("-") : sink.Digest();
        }
        if (!out->Write(line + "\n"))
            return 1;
    }
    if (err != ZipEndOfList)
        return FailCode(path, TranslateMiniZipErrToCoreErr(err), nullptr, "cannot list");
    return status;
}

int Cat(const std::string& path, const Args& parts, ByteSink* out) {
    // Every name is checked before any output.
    std::vector<std::string> names;
    for (const std::string& part : parts) {
        std::string name, error;
        if (!UnescapeName(part, &name, &error))
            return FailUsage(kUsage, part + ": " + error);
        names.push_back(name);
    }
    ZipPackage pkg;
    if (int status = OpenPackage(path, &pkg))
        return status;
    for (size_t i = 0; i < names.size(); ++i) {
        const int err = CatOne(pkg.archive, names[i], out);
        if (out->Failed())
            return 1;
        if (err != ZipOk)
            return FailCode(path + ": " + parts[i], TranslateMiniZipErrToCoreErr(err));
    }
    return 0;
}

} // namespace

std::span<const Verb> ZipVerbs() {
    return kVerbs;
}

int RunZip(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--sha1", false}}, &problem))
        return FailUsage(kUsage, problem);
    if (args.empty())
        return FailUsage(kUsage, "zip needs list or cat");
    const std::string verb = args[0];
    if (verb != "list" && verb != "cat")
        return FailUsage(kUsage, "unknown zip command '" + verb + "'");
    if (args.size() < (verb == "list" ? 2u : 3u))
        return FailUsage(kUsage, "wrong number of arguments for zip " + verb);
    if (verb == "cat" && options.Has("--sha1"))
        return FailUsage(kUsage, "--sha1 is for zip list");
    ByteSink out;
    int status = 0;
    if (verb == "cat") {
        status = Cat(args[1], Args(args.begin() + 2, args.end()), &out);
    } else {
        const bool hash = options.Has("--sha1");
        status = ForEachFile(Args(args.begin() + 1, args.end()), &out,
                             [&](const std::string& path) { return List(path, hash, &out); });
    }
    return out.Failed() ? FailStdout(out.Error()) : status;
}
