/*
 * Turns the named folder or the environment into a set of absolute paths, then makes the folders
 * on disk. ResolveAppHome only computes and creates nothing; PrepareAppHome takes its result and
 * does the creating through MakeFolders, which works from the topmost missing parent down.
 */
#include "appbase/home.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/scratch.h"
#include "core/vfile.h"

namespace app_home {

// The clean-up is textual, so the folder need not exist and links are not resolved: "/a/./b/../c/"
// becomes "/a/c". A lone "/" is kept.
std::string Normalised(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) {
        p = path;
    }
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') {
        s.pop_back();
    }
    return s;
}

// A variable set to an empty text counts as unset, so the search goes on to the next one.
const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return (v != nullptr && v[0] != '\0') ? v : nullptr;
}

} // namespace app_home

ResultCode ResolveAppHome(const char* named, AppHome* out) {
    if (out == nullptr) {
        return kErrBadArgument;
    }
    std::string root;
    bool isNamed = true;
    if (named != nullptr && named[0] != '\0') {
        root = named;
    } else if (const char* env = app_home::Env(kHomeEnvironment)) {
        root = env;
    } else if (const char* data = app_home::Env("XDG_DATA_HOME")) {
        root = std::string(data) + "/ostrane";
        isNamed = false;
    } else if (const char* home = app_home::Env("HOME")) {
        root = std::string(home) + "/.local/share/ostrane";
        isNamed = false;
    } else {
        return kErrBadArgument;
    }
    out->root = app_home::Normalised(root);
    // For the root "/" the base is empty, giving "/Documents" rather than "//Documents".
    const std::string base = out->root == "/" ? "" : out->root;
    out->documents = base + "/" + kHomeDocumentsName;
    out->preferencesFile = base + "/" + kHomePreferencesName;
    out->named = isNamed;
    return kResultOk;
}

ResultCode MakeFolders(const std::string& path, unsigned mode) {
    VFileIo* io = VFile::GetIo();
    struct stat st {};
    if (io->Stat(path.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? kResultOk : kErrFileCannotCreate;
    }
    // Parents come first; the recursion ends at something that exists, at "/" or at a relative
    // name without a slash.
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        ResultCode rc = MakeFolders(path.substr(0, slash), mode);
        if (rc != kResultOk) {
            return rc;
        }
    }
    // EEXIST passes because another process may make the folder after the Stat above.
    if (io->MakeDir(path.c_str(), mode) != 0 && errno != EEXIST) {
        return ErrnoToResult(errno, kErrFileCannotCreate);
    }
    return kResultOk;
}

ResultCode PrepareAppHome(const AppHome& home) {
    ResultCode rc = MakeFolders(home.documents);
    if (rc != kResultOk) {
        return rc;
    }
    if (home.named) {
        const std::string base = home.root == "/" ? "" : home.root;
        ScratchSetRoot((base + "/" + kHomeScratchName).c_str());
    }
    return kResultOk;
}
