// ostx zip: list the entries of a ZIP package and print their contents. Names are listed in
// their escaped form (EscapeName), and `cat` takes them in that form.
#include <errno.h>

#include <cstdio>
#include <vector>

#include "commands.h"
#include "core/vfile.h"
#include "core/zip.h"

namespace {

constexpr const char kUsage[] = "zip"; // its usage comes from the verbs below

const Verb kVerbs[] = {
    {"list", "FILE", "the names of the package's entries, one a line", nullptr, nullptr},
    {"cat", "FILE PART...", "the bytes of the entries, one after another", nullptr, nullptr},
};

int OpenPackage(const std::string& path, ZipPackage* pkg) {
    if (int status = CheckInputFile(path))
        return status;
    if (ResultCode rc = pkg->Open(path))
        return FailCode(path, rc);
    return 0;
}

int List(const std::string& path) {
    ZipPackage pkg;
    if (int status = OpenPackage(path, &pkg))
        return status;
    uint32_t count = 0;
    int err = unzGetGlobalInfo(pkg.archive, &count, nullptr);
    if (err == ZipOk)
        err = count == 0 ? ZipEndOfList : unzGoToFirstFile(pkg.archive);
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
        const std::string line = EscapeName({name.data(), info.nameLength}) + "\n";
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size())
            return FailStdout(errno);
        err = unzGoToNextFile(pkg.archive);
    }
    if (err != ZipEndOfList)
        return FailCode(path, TranslateMiniZipErrToCoreErr(err), nullptr, "cannot list");
    return 0;
}

/// Writes one entry's inflated bytes to stdout; a damaged entry is a failure even when some of
/// its bytes were already written. Sets `*outputFailed` (with the errno in `*error`) when
/// standard output refused bytes.
int CatOne(UnzipArchive* archive, const std::string& part, bool* outputFailed, int* error) {
    int err = unzLocateFile(archive, part.c_str(), 1);
    if (err != ZipOk)
        return err;
    err = unzOpenCurrentFile(archive);
    if (err != ZipOk)
        return err;
    std::vector<char> buf(16384);
    int n;
    while ((n = unzReadCurrentFile(archive, buf.data(), static_cast<uint32_t>(buf.size()))) > 0) {
        if (std::fwrite(buf.data(), 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) {
            *outputFailed = true;
            *error = errno;
            break;
        }
    }
    const int closeErr = unzCloseCurrentFile(archive);
    if (*outputFailed)
        return ZipOk;
    return n < 0 ? n : closeErr;
}

int Cat(const std::string& path, const Args& parts) {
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
        bool outputFailed = false;
        int error = 0;
        const int err = CatOne(pkg.archive, names[i], &outputFailed, &error);
        if (outputFailed)
            return FailStdout(error);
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
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kUsage, problem);
    if (args.empty())
        return FailUsage(kUsage, "zip needs list or cat");
    const std::string verb = args[0];
    if (verb == "list" && args.size() == 2)
        return List(args[1]);
    if (verb == "cat" && args.size() >= 3)
        return Cat(args[1], Args(args.begin() + 2, args.end()));
    if (verb == "list" || verb == "cat")
        return FailUsage(kUsage, "wrong number of arguments for zip " + verb);
    return FailUsage(kUsage, "unknown zip command '" + verb + "'");
}
