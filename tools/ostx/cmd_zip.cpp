// ostx zip: list the entries of a ZIP package and print their contents.
#include <cstdio>
#include <vector>

#include "commands.h"
#include "core/vfile.h"
#include "core/zip.h"

namespace {

constexpr const char kListUsage[] = "zip list FILE";
constexpr const char kCatUsage[] = "zip cat FILE PART...";

int List(Args& args) {
    if (args.size() != 1)
        return ReportUsage(kListUsage);
    ZipPackage pkg;
    if (ResultCode rc = pkg.Open(args[0]))
        return ReportFailure("open", rc);
    uint32_t count = 0;
    unzGetGlobalInfo(pkg.archive, &count, nullptr);
    int err = count == 0 ? ZipEndOfList : unzGoToFirstFile(pkg.archive);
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
        std::fwrite(name.data(), 1, info.nameLength, stdout);
        std::fputc('\n', stdout);
        err = unzGoToNextFile(pkg.archive);
    }
    if (err != ZipEndOfList)
        return ReportFailure("zip list", TranslateMiniZipErrToCoreErr(err));
    return 0;
}

/// Writes one entry's inflated bytes to stdout; a damaged entry is a failure even when some of
/// its bytes were already written.
int CatOne(UnzipArchive* archive, const std::string& part) {
    int err = unzLocateFile(archive, part.c_str(), 1);
    if (err != ZipOk)
        return err;
    err = unzOpenCurrentFile(archive);
    if (err != ZipOk)
        return err;
    std::vector<char> buf(16384);
    int n;
    bool written = true;
    while ((n = unzReadCurrentFile(archive, buf.data(), static_cast<uint32_t>(buf.size()))) > 0) {
        if (std::fwrite(buf.data(), 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n))
            written = false;
    }
    int closeErr = unzCloseCurrentFile(archive);
    if (n >= 0 && !written)
        return static_cast<int>(kErrFailed);
    return n < 0 ? n : closeErr;
}

int Cat(Args& args) {
    if (args.size() < 2)
        return ReportUsage(kCatUsage);
    ZipPackage pkg;
    if (ResultCode rc = pkg.Open(args[0]))
        return ReportFailure("open", rc);
    for (size_t i = 1; i < args.size(); ++i) {
        int err = CatOne(pkg.archive, args[i]);
        if (err != ZipOk) {
            std::fflush(stdout);
            return ReportFailure("zip cat", TranslateMiniZipErrToCoreErr(err));
        }
    }
    return 0;
}

} // namespace

int RunZip(Args& args) {
    if (args.empty())
        return ReportUsage("zip list|cat FILE ...");
    std::string sub = args[0];
    args.erase(args.begin());
    if (sub == "list")
        return List(args);
    if (sub == "cat")
        return Cat(args);
    return ReportUsage("zip list|cat FILE ...");
}
