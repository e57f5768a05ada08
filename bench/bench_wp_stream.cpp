#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/vfile.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/stream.h"

// Typing into a structure of the table stream: 10,000 one-byte insertions at one place through
// one stream buffer whose window has room for them, then the flush that moves the rest of the
// stream once. The peer is one VFile::MoveData of the same tail by the same distance, measured
// in the same run on the same file: the buffer should cost no more than about twice that, and
// its heap should stay small whatever the stream's size.

namespace {

constexpr unsigned kInsertions = 10000;
// The structure edited: 512 bytes at 4 KB, the insertions 100 bytes into it.
constexpr unsigned kOrigin = 4096;
constexpr unsigned kRegion = 512;
constexpr unsigned kPlace = 100;

// Table streams of each size, made once per run in a temporary folder removed at exit.
class TableStreams {
public:
    ~TableStreams() {
        std::error_code ec;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ec);
    }
    /// The path of a stream of `size` bytes, or "" when it cannot be made.
    std::string Get(unsigned size) {
        auto it = m_paths.find(size);
        if (it != m_paths.end())
            return it->second;
        if (m_folder.empty()) {
            char tmpl[] = "/tmp/ostx-bench-wpstream-XXXXXX";
            if (::mkdtemp(tmpl) == nullptr)
                return {};
            m_folder = tmpl;
        }
        const std::string path = m_folder + "/" + std::to_string(size) + ".zuv";
        VFile f;
        std::vector<uint8_t> block(64 << 10);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = uint8_t(i * 131 + 7);
        if (f.Init(path.c_str()) != 0 || f.Create() != 0 || f.Open(VFile::kReadWrite) != 0)
            return {};
        for (unsigned done = 0; done < size; done += unsigned(block.size()))
            BenchCheck(f.Write(unsigned(block.size()), block.data()));
        if (f.Close() != 0)
            return {};
        m_paths[size] = path;
        return path;
    }

private:
    std::string m_folder;
    std::map<unsigned, std::string> m_paths;
};

TableStreams& Streams() {
    static TableStreams streams;
    return streams;
}

void BM_WpStreamBufferTypingThenFlush(benchmark::State& state) {
    const unsigned size = unsigned(state.range(0)) << 20;
    const std::string path = Streams().Get(size);
    if (path.empty()) {
        state.SkipWithError("cannot make the table stream");
        return;
    }
    Ref<DStream> stream = Ref<DStream>::Adopt(new DStream);
    BenchCheck(stream->GetFile()->Init(path.c_str()));
    BenchCheck(stream->GetFile()->Open(VFile::kReadWrite));
    DStreamBuffer buffer;
    BenchCheck(buffer.Load(stream.get(), nullptr, 7, kOrigin, kRegion, 40960, 75), "load");
    const char byte = 'x';
    for (auto _ : state) {
        // The window holds the structure, as after reading it.
        char first[kRegion];
        BenchCheck(buffer.SetPosition(DStreamBuffer::kFromRegionStart, 0));
        BenchCheck(buffer.ReadData(first, kRegion), "read");
        BenchCheck(buffer.SetPosition(DStreamBuffer::kFromRegionStart, kPlace));
        for (unsigned i = 0; i < kInsertions; ++i)
            BenchCheck(buffer.InsertData(1, &byte), "insert");
        BenchCheck(buffer.Flush(), "flush");

        state.PauseTiming();
        BenchCheck(buffer.SetPosition(DStreamBuffer::kFromRegionStart, kPlace));
        BenchCheck(buffer.RemoveData(kInsertions), "restore"); // straight to the stream
        state.ResumeTiming();
    }
    unsigned after = 0;
    BenchCheck(stream->GetSize(&after));
    if (after != size)
        state.SkipWithError("the stream was not restored");
    state.SetBytesProcessed(int64_t(state.iterations()) * (size - kOrigin - kPlace));
}

void BM_WpStreamPeerVFileMoveData(benchmark::State& state) {
    const unsigned size = unsigned(state.range(0)) << 20;
    const std::string path = Streams().Get(size);
    if (path.empty()) {
        state.SkipWithError("cannot make the table stream");
        return;
    }
    VFile f;
    BenchCheck(f.Init(path.c_str()));
    BenchCheck(f.Open(VFile::kReadWrite));
    for (auto _ : state) {
        BenchCheck(f.Seek(kOrigin + kPlace));
        BenchCheck(f.MoveData(int(kInsertions), kVFileToEnd), "move");

        state.PauseTiming();
        BenchCheck(f.Seek(kOrigin + kPlace + kInsertions));
        BenchCheck(f.MoveData(-int(kInsertions), kVFileToEnd), "move back");
        BenchCheck(f.SetFileSize(size));
        state.ResumeTiming();
    }
    BenchCheck(f.Close());
    state.SetBytesProcessed(int64_t(state.iterations()) * (size - kOrigin - kPlace));
}

} // namespace

BENCHMARK(BM_WpStreamBufferTypingThenFlush)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpStreamPeerVFileMoveData)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
