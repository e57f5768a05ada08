/*
 * Times reading one large stream out of a compound file through two separate implementations.
 * OleFiles writes the input on first request and keeps it in a temporary folder, so both
 * benchmarks read the same file and its making stays outside the timed loops. Each iteration opens
 * the file, finds the stream by name, reads it in order through one reused buffer and closes
 * everything, so set-up cost is part of the result.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/cfb.h"
#include "core/vfile.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/zuv-io.h"

// The spreadsheet engine's compound files: a 5 MB and a 50 MB stream read whole in 64 KB
// pieces through the engine's own code, beside the core's compound files reading the same
// stream of the same file in the same run. Memory: the engine's tables and buffers (the file
// record, one sector each of FAT and DIFAT cache, the stream record with its remembered
// positions) stay the same at both sizes.

namespace {

class OleFiles {
public:
    OleFiles() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal. On failure m_folder stays empty, and the destructor then removes
        // nothing.
        char tmpl[] = "/tmp/ostx-bench-sheetole-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr)
            m_folder = tmpl;
    }
    ~OleFiles() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ec);
    }
    /// A compound file holding one stream "Workbook" of `mb` MB, made with the core's code.
    std::string Get(unsigned mb) {
        const std::string path = m_folder + "/w" + std::to_string(mb) + ".cfb";
        // An existing file is reused as it is, so each size is built at most once per process.
        if (m_folder.empty() || std::filesystem::exists(path))
            return path;
        const std::string source = m_folder + "/source";
        {
            VFile f;
            std::vector<uint8_t> block(1 << 20);
            // The first term alone repeats every 256 bytes; the second shifts the pattern by one
            // every 2048. Byte 0 is 0 and byte 2048 is 1, and the whole pattern comes round again
            // after 512 KiB.
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = uint8_t(i * 37 + (i >> 11));
            BenchCheck(f.Init(source.c_str()), "naming the source");
            BenchCheck(f.Create(), "creating the source");
            BenchCheck(f.Open(VFile::kReadWrite), "opening the source");
            for (unsigned i = 0; i < mb; ++i)
                BenchCheck(f.Write(unsigned(block.size()), block.data()), "writing the source");
            BenchCheck(f.Close(), "closing the source");
        }
        VFile file, data;
        DHandleStruct* root = nullptr;
        BenchCheck(file.Init(path.c_str()), "naming the file");
        BenchCheck(file.Create(), "creating the file");
        BenchCheck(file.Open(VFile::kReadWrite), "opening the file");
        BenchCheck(OleCreateDocFile(&file, &root), "making the compound file");
        BenchCheck(data.Init(source.c_str()), "naming the source");
        BenchCheck(data.Open(VFile::kRead), "opening the source");
        BenchCheck(OleCreateStream(root, "Workbook", &data), "writing the stream");
        BenchCheck(data.Close(), "closing the source");
        BenchCheck(OleCloseStorage(root), "closing the compound file");
        return path;
    }

private:
    std::string m_folder;
};

// Built on first use and destroyed at normal process exit, which is when the folder goes away.
OleFiles& Files() {
    static OleFiles files;
    return files;
}

constexpr uint32_t kPiece = 64 << 10;

void BM_SheetOleReadStream(benchmark::State& state) {
    const unsigned mb = unsigned(state.range(0));
    const std::string path = Files().Get(mb);
    std::vector<uint8_t> buffer(kPiece);
    // The engine takes the name as zero-ended 16-bit units; it must spell the same name that Get
    // gives the stream.
    static const uint16_t kName[] = {'W', 'o', 'r', 'k', 'b', 'o', 'o', 'k', 0};
    for (auto _ : state) {
        VFile file;
        BenchCheck(file.Init(path.c_str()), "naming the file");
        BenchCheck(file.Open(VFile::kRead), "opening the file");
        zuv_io io{};
        zuv_io_get_from_vfile(&file, &io);
        zuv_mem mem{};
        BenchCheck(gdw_os_get_mem(&mem));
        ole_open_params params{io, mem, 0};
        ole_file* ole = nullptr;
        ole_storage* root = nullptr;
        BenchCheck(ole_open(&params, &ole, &root), "ole_open");
        ole_dir_entry e;
        // The lookup fills the directory entry that the open call below needs, so the two can't
        // change places.
        BenchCheck(ole_find(root, kName, &e), "ole_find");
        ole_stream* st = nullptr;
        BenchCheck(ole_open_stream(root, &e, &st), "ole_open_stream");
        const uint32_t size = ole_get_stream_size(st);
        for (uint32_t at = 0; at < size;) {
            // Clamps the last piece to what is left. 5 MB is exactly 80 pieces and 50 MB is 800,
            // so here each one is full.
            const uint32_t want = std::min(kPiece, size - at);
            ResultCode err = 0;
            // A short read counts as a failure even when no error was set; the fallback 1 keeps
            // BenchCheck from being handed a zero, which is the success value.
            if (ole_read_stream(st, buffer.data(), want, at, &err) != want)
                BenchCheck(err ? err : 1, "ole_read_stream");
            at += want;
        }
        benchmark::DoNotOptimize(buffer.data());
        // Closed in reverse order of opening: stream, storage, compound file, and last the VFile
        // that the io callbacks read from.
        ole_close_stream(st);
        ole_close_storage(root);
        ole_close(ole);
        BenchCheck(file.Close());
    }
    // The size is widened before the shift, so the byte total is worked out in 64 bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(mb) << 20));
}
BENCHMARK(BM_SheetOleReadStream)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_SheetOleReadStreamCorePeer(benchmark::State& state) {
    const unsigned mb = unsigned(state.range(0));
    const std::string path = Files().Get(mb);
    std::vector<char> buffer(kPiece);
    for (auto _ : state) {
        VFile file;
        DHandleStruct* root = nullptr;
        BenchCheck(file.Init(path.c_str()), "naming the file");
        BenchCheck(OleOpenDocFile(&file, kOleModeRead, &root), "OleOpenDocFile");
        DHandleStruct* stream = nullptr;
        BenchCheck(OleOpenStreamByName(root, "Workbook", &stream), "OleOpenStreamByName");
        unsigned long got = 0;
        // Reads until a piece comes back less than full. Both sizes are whole multiples of 64 KB,
        // so the last full piece is followed by one more call: 81 calls for 5 MB, against 80 in
        // the engine's loop.
        do {
            BenchCheck(OleReadStream(stream, buffer.size(), buffer.data(), &got), "OleReadStream");
        } while (got == buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        BenchCheck(OleCloseStream(&stream));
        BenchCheck(OleCloseStorage(root));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(mb) << 20));
}
BENCHMARK(BM_SheetOleReadStreamCorePeer)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace
