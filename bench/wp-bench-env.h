// What the word processor's benchmarks share: the generated documents' paths, UTF-16 argument
// texts, a scratch root of the run's own under the project's pinned fonts, and an engine with
// one of the documents open.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench-memory.h"
#include "core/scratch.h"
#include "wordproc/layout/pgw.h"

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

// The .docx counterparts of DocName's files, made from them.
inline std::string DocxPath(int64_t percent) {
    const char* name = percent == 10   ? "long-tenth.docx"
                       : percent == 50 ? "long-half.docx"
                                       : "long.docx";
    return std::string(OSTX_BENCH_BUILD_DIR) + "/wp/" + name;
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

// An engine with one generated document open, its working files in `env`'s folder; closed and
// released at the end of the scope. Open skips the benchmark (false) when the document or the
// scratch root is missing.
struct OpenDocument {
    pgw_file* engine = nullptr;
    bool open = false;

    OpenDocument() = default;
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;

    bool Open(benchmark::State& state, const std::string& path, const ScratchEnv& env) {
        if (!FindBenchDoc(state, path, env.ready()))
            return false;
        const auto folder = Utf16(env.folder());
        BenchCheck(pgw_get_file_instance(nullptr, folder.data(), &engine), "the engine's start");
        const auto path16 = Utf16(path);
        pgw_file_signature signature{};
        pgw_file_format_type format{};
        BenchCheck(pgw_file_open_file(engine, path16.data(), nullptr, &signature, &format),
                   "pgw_file_open_file");
        open = true;
        return true;
    }
    ~OpenDocument() {
        if (open)
            (void)pgw_file_close_file(engine);
        if (engine)
            pgw_release_file_instance(&engine);
    }
};

// An open document laid out at 1024 pixels as a screen of `height` shows it, the update
// commands going to `callback` (when given) with `context`; the layout is released before the
// document closes.
struct LaidOutDocument : OpenDocument {
    pgw_pagination* pagination = nullptr;

    bool Open(benchmark::State& state, const std::string& path, const ScratchEnv& env,
              bool layout = true, pgw_callback_function callback = nullptr,
              void* context = nullptr, int32_t height = 768) {
        if (!OpenDocument::Open(state, path, env))
            return false;
        if (callback)
            BenchCheck(pgw_file_register_callback(engine, kPgwCallbackUpdateCommands, callback,
                                                  context),
                       "callback");
        if (!layout)
            return true;
        pgw_pagination_settings settings{0, 1024, 1, height, 1024, 5, 96, 0};
        BenchCheck(pgw_file_initialize_word_wrap_pagination(engine, &settings, 5000, &pagination),
                   "pagination");
        ResultCode rc = kResultOk;
        uint32_t percentDone = 0;
        while ((rc = pgw_pagination_process_chunk(pagination, &percentDone)) == kResultOk) {
        }
        if (rc != kErrPgwPaginationComplete)
            BenchCheck(rc, "layout");
        return true;
    }
    ~LaidOutDocument() {
        if (pagination)
            (void)pgw_release_pagination(&pagination);
    }
};

} // namespace wpbench
