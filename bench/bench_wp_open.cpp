// Opening a .doc of three sizes (long-tenth.doc, long-half.doc, long.doc: plain paragraphs made
// by gen_long_doc.py in the build tree) as the screen opens it, through pgw_file_open_file on an
// engine started once (the close is untimed). Beside it, in the same run, the floor: what any
// open must do at least, the three streams copied out of the compound file into working files
// with core's OleFlattenStream and the file's CRC-32.
// Aims: time linear in length, under 30 ms at full size, peak heap flat across sizes.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/cfb.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "wordproc/layout/pgw.h"
#include "wp-bench-env.h"

namespace {

using wpbench::FindBenchDoc;
using wpbench::DocPath;
using wpbench::Utf16;

// The engine's working files and the floor's copies go under "work".
wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("open", "work", true);
    return env;
}

// Skips the benchmark, saying how to make the document, when it is missing; else its size.
bool FindDoc(benchmark::State& state, const std::string& path, uint64_t* bytes) {
    return FindBenchDoc(state, path, Env().ready(), bytes);
}

void BM_WpOpen(benchmark::State& state) {
    const std::string path = DocPath(state.range(0));
    uint64_t bytes = 0;
    if (!FindDoc(state, path, &bytes))
        return;
    // A folder of the engine's own: releasing the engine removes it.
    pgw_file* engine = nullptr;
    const auto folder = Utf16(Env().folder() + "/engine");
    BenchCheck(pgw_get_file_instance(nullptr, folder.data(), &engine), "the engine's start");
    const auto path16 = Utf16(path);
    for (auto _ : state) {
        pgw_file_signature signature{};
        pgw_file_format_type format{};
        BenchCheck(pgw_file_open_file(engine, path16.data(), nullptr, &signature, &format),
                   "pgw_file_open_file");
        state.PauseTiming();
        BenchCheck(pgw_file_close_file(engine), "pgw_file_close_file");
        state.ResumeTiming();
    }
    pgw_release_file_instance(&engine);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["file_KiB"] = double(bytes) / 1024.0;
    ReportPeakRss(state);
}

// Copies one stream of the compound file into a working file; a missing Data stream is no
// failure (documents without pictures or objects have none).
ResultCode CopyStream(DHandleStruct* storage, const char* name, std::vector<char>* buffer,
                      bool optional) {
    _oledir entry{};
    if (optional && OleFindStream(storage, name, &entry) != kResultOk)
        return kResultOk;
    VFile target;
    OSTX_TRY(target.OpenAnonymous(Env().folder().c_str()));
    OSTX_TRY(OleFlattenStream(storage, &target, name, buffer->data(), unsigned(buffer->size())));
    return target.Close();
}

ResultCode FloorOnce(const std::string& path, std::vector<char>* buffer, uint32_t* crc) {
    VFile file;
    OSTX_TRY(file.Init(path.c_str()));
    DHandleStruct* storage = nullptr;
    OSTX_TRY(OleOpenDocFile(&file, 0, &storage));
    _oledir table{};
    const char* tableName =
        OleFindStream(storage, "1Table", &table) == kResultOk ? "1Table" : "0Table";
    ResultCode rc = CopyStream(storage, "WordDocument", buffer, false);
    if (rc == kResultOk)
        rc = CopyStream(storage, tableName, buffer, false);
    if (rc == kResultOk)
        rc = CopyStream(storage, "Data", buffer, true);
    const ResultCode closed = OleCloseStorage(storage);
    OSTX_TRY(rc);
    OSTX_TRY(closed);

    // The whole file's CRC-32, read on its own.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return kErrFileCannotOpen;
    uLong sum = crc32(0L, Z_NULL, 0);
    size_t got = 0;
    while ((got = std::fread(buffer->data(), 1, buffer->size(), f)) > 0)
        sum = crc32(sum, reinterpret_cast<const Bytef*>(buffer->data()), uInt(got));
    std::fclose(f);
    *crc = uint32_t(sum);
    return kResultOk;
}

void BM_WpOpenFloor(benchmark::State& state) {
    const std::string path = DocPath(state.range(0));
    uint64_t bytes = 0;
    if (!FindDoc(state, path, &bytes))
        return;
    std::vector<char> buffer(60000); // as large as the model's copy buffer
    uint32_t crc = 0;
    for (auto _ : state) {
        BenchCheck(FloorOnce(path, &buffer, &crc), "the floor's copy");
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["file_KiB"] = double(bytes) / 1024.0;
    ReportPeakRss(state);
}

} // namespace

BENCHMARK(BM_WpOpen)->ArgName("percent")->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpOpenFloor)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
