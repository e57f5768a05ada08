// What the word processor's benchmarks share: the generated documents' paths, UTF-16 argument
// texts, and a scratch root of the run's own under the project's pinned fonts.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/scratch.h"

namespace wpbench {

// The sizes by their share of long.doc, in percent, and the file each names.
inline const char* DocName(int64_t percent) {
    switch (percent) {
    case 10:
        return "long-tenth.doc";
    case 50:
        return "long-half.doc";
    default:
        return "long.doc";
    }
}

inline std::string DocPath(int64_t percent) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/wp/" + DocName(percent);
}

inline std::vector<uint16_t> Utf16(const std::string& ascii) {
    std::vector<uint16_t> out(ascii.begin(), ascii.end());
    out.push_back(0);
    return out;
}

// Whether a generated document is there and the run's scratch root was made; else skips the
// benchmark saying how to make the document. `bytes`, when given, gets the document's size.
inline bool FindBenchDoc(benchmark::State& state, const std::string& path, bool scratchReady,
                         uint64_t* bytes = nullptr) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        state.SkipWithError((path + " is missing: make it with `ninja wp_bench_docs` in the "
                                    "build folder (needs LibreOffice)")
                                .c_str());
        return false;
    }
    if (!scratchReady) {
        state.SkipWithError("cannot make the scratch root");
        return false;
    }
    if (bytes)
        *bytes = size;
    return true;
}

// Pinned fonts and a scratch root of the run's own, removed when the program ends; `folder()`
// is where the engine's working files go (made at once when `create` is set).
class ScratchEnv {
public:
    ScratchEnv(const char* tag, const char* folderName, bool create) : folderName_(folderName) {
        ::setenv("FONTCONFIG_FILE", OSTX_FONTS_CONF, 1);
        std::string pattern = std::string("/tmp/ostx-bench-") + tag + "-XXXXXX";
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        if (::mkdtemp(path.data()) != nullptr) {
            root_ = path.data();
            ScratchSetRoot(root_.c_str());
            if (create) {
                std::error_code ec;
                std::filesystem::create_directory(folder(), ec);
            }
        }
    }
    ~ScratchEnv() {
        ScratchSetRoot(nullptr);
        std::error_code ec;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ec);
    }
    ScratchEnv(const ScratchEnv&) = delete;
    ScratchEnv& operator=(const ScratchEnv&) = delete;

    bool ready() const { return !root_.empty(); }
    std::string folder() const { return root_ + "/" + folderName_; }

private:
    std::string root_;
    std::string folderName_;
};

} // namespace wpbench
