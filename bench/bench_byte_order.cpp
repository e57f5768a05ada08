#include <benchmark/benchmark.h>

#include <vector>

#include "core/byte-order.h"

// Little-endian reads over a buffer, the inner loop of every binary record reader.
static void BM_GetLe32(benchmark::State& state) {
    std::vector<char> data(1 << 16, 0x5A);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (size_t i = 0; i + 4 <= data.size(); i += 4)
            sum += static_cast<uint32_t>(get_le32(data.data() + i));
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_GetLe32);
