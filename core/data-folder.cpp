#include "core/data-folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

// The data folder relative to the folder of the programs, as the install rules lay them out
// (GNU layout by default: bin/ and share/ostrane/).
#ifndef OSTX_DATA_FROM_BIN
#define OSTX_DATA_FROM_BIN "../share/ostrane"
#endif

std::string DataFolderBeside(const std::string& program) {
    if (program.empty())
        return {};
    const std::filesystem::path folder =
        (std::filesystem::path(program).parent_path() / OSTX_DATA_FROM_BIN).lexically_normal();
    std::string text = folder.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    struct stat st {};
    if (::stat(text.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return text;
}

const std::string& InstalledDataFolder() {
    static const std::string folder = [] {
        // The executable's own path, symbolic links resolved by the kernel, so that a link to
        // the program elsewhere (a ~/bin entry) still finds the installed tree.
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return std::string();
        return DataFolderBeside(std::string(self, size_t(n)));
    }();
    return folder;
}

std::string DataPath(const char* relative, const char* built) {
    const std::string& installed = InstalledDataFolder();
    if (!installed.empty())
        return relative && *relative ? installed + "/" + relative : installed;
    return built ? built : "";
}
