/*
 * Measures an edit journal kept wholly in memory, so no disk time enters the figures. Store
 * supplies the byte callbacks, Open attaches a journal to them, and Fill writes a repeatable mix
 * of commands. The append benchmark times all of that, while the others build one journal before
 * the timed loop and only read it. Each journal holds a pointer to its Store, so it must be closed
 * while that Store is still alive.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/engine/journal.h"

// The edit journal: appending typed-cell lines through the one-page cache, reading them back,
// and finding the commands a replay applies, in one pass beside the forward walk repeated after
// every applied line (which reads the rest of the journal each time). Journals of n lines with
// an undo, a redo and a clipboard line mixed in.

namespace {

struct Store {
    std::vector<uint8_t> bytes;
    // Builds the callback table around this object. The lambdas capture nothing and reach the
    // bytes through ctx, so the Store must neither move nor be destroyed while a journal uses the
    // table.
    zuv_io Io() {
        zuv_io io{};
        io.read = [](void* ctx, void* buffer, uint32_t length, uint32_t offset,
                     ResultCode* error) -> uint32_t {
            auto& b = static_cast<Store*>(ctx)->bytes;
            // A start at or past the end gives zero bytes and kErrFileEnd. A partly covered range
            // gives what exists plus the same error: with 100 bytes stored, 64 asked at offset 80
            // returns 20. A full read leaves *error untouched.
            if (offset >= b.size()) {
                *error = kErrFileEnd;
                return 0;
            }
            const uint32_t n = uint32_t(std::min<size_t>(length, b.size() - offset));
            std::memcpy(buffer, b.data() + offset, n);
            if (n < length)
                *error = kErrFileEnd;
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t length, uint32_t offset,
                      ResultCode*) -> uint32_t {
            auto& b = static_cast<Store*>(ctx)->bytes;
            // Grows only when the write passes the end, and resize fills a gap with zeros: 10
            // bytes at offset 120 of a 100-byte store make it 130 long. The sum is taken in size_t
            // so that it can't wrap at 32 bits.
            if (b.size() < size_t(offset) + length)
                b.resize(size_t(offset) + length);
            std::memcpy(b.data() + offset, data, length);
            return length;
        };
        io.get_size = [](void* ctx) { return uint32_t(static_cast<Store*>(ctx)->bytes.size()); };
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            static_cast<Store*>(ctx)->bytes.resize(size);
            return 0;
        };
        io.ctx = this;
        return io;
    }
};

xls_log* Open(Store& store) {
    zuv_mem mem{};
    (void)gdw_os_get_mem(&mem);
    xls_log_params params{store.Io(), mem};
    xls_log* log = nullptr;
    BenchCheck(xls_log_open(&params, &log), "opening the journal");
    return log;
}

// Appends n command lines: mostly typed cells, every tenth an undo, redo or copy.
void Fill(xls_log* log, int64_t n) {
    static uint16_t sheet[] = {'S', 'h', 'e', 'e', 't', '1', 0};
    static uint16_t name[] = {'a', '.', 'x', 'l', 's', 'x', 0};
    log_cmd open{};
    open.kind = log_cmd_open_file;
    open.open_file = {name, 1};
    // The opening command goes to position 0 and counts as the first of the n lines, which is why
    // the loop starts at 1.
    BenchCheck(xls_write_log(log, 0, &open));
    // The fixed seed gives the same command mix on each run, so timings of equal n compare like
    // with like.
    std::mt19937 rng(7);
    for (int64_t i = 1; i < n; ++i) {
        log_cmd cmd{};
        // Holds the digits and a closing zero, so i may have at most 15 digits; the largest n
        // registered here needs five.
        uint16_t text[16];
        const std::string digits = std::to_string(i);
        for (size_t k = 0; k <= digits.size(); ++k)
            text[k] = k < digits.size() ? uint16_t(digits[k]) : 0;
        // The generator is drawn from only when i is a multiple of ten; other lines take the
        // default branch. For n = 1000 that makes 99 mixed-in commands.
        switch (i % 10 == 0 ? rng() % 3 : 3) {
        case 0:
            cmd.kind = log_cmd_undo;
            cmd.undo.count = 1;
            break;
        case 1:
            cmd.kind = log_cmd_redo_undo;
            cmd.undo.count = 1;
            break;
        case 2:
            cmd.kind = log_cmd_copy2;
            cmd.clip = {sheet, {0, 0, 0, 0}};
            break;
        default:
            cmd.kind = log_cmd_edit_cell;
            // Successive edits go to different cells: i = 1000 gives 232 and 3 for the two
            // position fields, with the text "1000" and length 4.
            cmd.edit_cell = {sheet, int32_t(i % 256),      int32_t(i / 256), nullptr, 0,
                             text,  int32_t(digits.size())};
        }
        BenchCheck(xls_write_log(log, xls_get_eof_pos(log), &cmd), "appending a line");
    }
}

// Store creation, opening and closing are inside the timed loop, so each iteration starts from an
// empty journal and pays for the vector's growth.
void BM_JournalAppend(benchmark::State& state) {
    for (auto _ : state) {
        Store store;
        xls_log* log = Open(store);
        Fill(log, state.range(0));
        xls_log_close(log);
        benchmark::DoNotOptimize(store.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JournalAppend)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_JournalReadEachLine(benchmark::State& state) {
    Store store;
    xls_log* log = Open(store);
    Fill(log, state.range(0));
    for (auto _ : state) {
        const uint32_t eof = xls_get_eof_pos(log);
        // The position moves only through xls_get_next_pos, and each command is released before
        // the next is read, so memory doesn't build up over the journal.
        for (uint32_t p = 0; p < eof;) {
            log_cmd cmd{};
            BenchCheck(xls_read_log(log, p, &cmd, nullptr), "reading a line");
            xls_log_free_cmd(log, &cmd);
            BenchCheck(xls_get_next_pos(log, &p));
        }
    }
    xls_log_close(log);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JournalReadEachLine)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

void BM_JournalCommandsInForceOnePass(benchmark::State& state) {
    Store store;
    xls_log* log = Open(store);
    Fill(log, state.range(0));
    uint32_t first = 0;
    // Steps from position 0 past the opening line, so the search starts at the first command after
    // it.
    BenchCheck(xls_get_next_pos(log, &first));
    size_t found_count = 0;
    for (auto _ : state) {
        std::vector<uint32_t> found;
        BenchCheck(xls_log_find_commands_in_force(log, first, &found));
        found_count = found.size();
    }
    xls_log_close(log);
    state.counters["commands"] = double(found_count);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JournalCommandsInForceOnePass)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// The peer: the forward walk again after every applied line, as a replay that restarts it does.
void BM_JournalCommandsInForceRepeatedWalk(benchmark::State& state) {
    Store store;
    xls_log* log = Open(store);
    Fill(log, state.range(0));
    uint32_t first = 0;
    BenchCheck(xls_get_next_pos(log, &first));
    const uint32_t eof = xls_get_eof_pos(log);
    size_t found_count = 0;
    for (auto _ : state) {
        found_count = 0;
        // Each round asks for the next command from p, counts it and moves just past it; a result
        // at or beyond eof ends the walk. If each search reads to the end, ten times the lines
        // cost about a hundred times the work.
        for (uint32_t p = first;;) {
            uint32_t at = 0;
            BenchCheck(xls_forward_find_rightmost_command_at_same_stage(log, p, &at, nullptr));
            if (at >= eof)
                break;
            ++found_count;
            p = at;
            BenchCheck(xls_get_next_pos(log, &p));
        }
    }
    xls_log_close(log);
    state.counters["commands"] = double(found_count);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JournalCommandsInForceRepeatedWalk)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

} // namespace
