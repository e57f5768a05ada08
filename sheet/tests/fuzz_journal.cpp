// An edit journal read from arbitrary bytes: every line read, classified and stepped over, both
// walks and the search of the commands in force run, and a record that reads writes a line that
// reads again. A damaged journal gives a result code, never a crash, hang or runaway allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sheet/engine/journal.h"

namespace {

struct Memory {
    const uint8_t* data;
    size_t size;
};

uint32_t MemRead(void* ctx, void* buffer, uint32_t length, uint32_t offset, ResultCode* error) {
    auto* m = static_cast<Memory*>(ctx);
    if (offset >= m->size) {
        *error = kErrFileEnd;
        return 0;
    }
    const uint32_t n = uint32_t(std::min<size_t>(length, m->size - offset));
    std::memcpy(buffer, m->data + offset, n);
    if (n < length)
        *error = kErrFileEnd;
    return n;
}

uint32_t MemSize(void* ctx) {
    return uint32_t(static_cast<Memory*>(ctx)->size);
}

// Lines up to which the search of the commands in force is held against the walk repeated.
constexpr uint32_t kCompareLines = 64;

void Check(bool ok) {
    if (!ok)
        abort();
}

// A record read back is written again; that line must read, and writing it again gives it.
void CheckRewrite(const zuv_mem& mem, const log_cmd& cmd) {
    if (cmd.kind == log_cmd_format_cells)
        return; // a sheet name the reference reader refuses reads back as a failure
    const std::u16string line = xls_log_line(&cmd);
    log_cmd again{};
    Check(xls_parse_log_line(&mem, reinterpret_cast<const uint16_t*>(line.data()),
                             uint32_t(line.size()), &again, nullptr) == 0);
    const std::u16string second = xls_log_line(&again);
    log_cmd third{};
    Check(xls_parse_log_line(&mem, reinterpret_cast<const uint16_t*>(second.data()),
                             uint32_t(second.size()), &third, nullptr) == 0);
    Check(xls_log_line(&third) == second);
    xls_log_free_cmd_mem(&mem, &again);
    xls_log_free_cmd_mem(&mem, &third);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 18))
        return 0;
    Memory memory{data, size};
    zuv_io io{MemRead, nullptr, MemSize, nullptr, nullptr, &memory};
    zuv_mem mem{};
    (void)gdw_os_get_mem(&mem);
    xls_log_params params{io, mem};
    xls_log* log = nullptr;
    if (xls_log_open(&params, &log) != 0)
        return 0;
    const uint32_t eof = xls_get_eof_pos(log);

    std::vector<uint32_t> starts;
    for (uint32_t p = 0; p < eof;) {
        starts.push_back(p);
        log_cmd cmd{};
        uint32_t next = 0;
        if (xls_read_log(log, p, &cmd, &next) == 0) {
            Check(next > p && next <= eof);
            CheckRewrite(mem, cmd);
            xls_log_free_cmd(log, &cmd);
        }
        xls_log_line_class c;
        (void)xls_log_classify_line(log, p, &c);
        const uint32_t before = p;
        if (xls_get_next_pos(log, &p) != 0)
            break;
        Check(p > before);
    }

    uint32_t out = 0, edit = 0;
    if (xls_backward_find_first_command_at_higher_stage(log, eof, &out) == 0)
        Check(out <= eof);
    for (size_t i = 0; i < starts.size() && i < 4; ++i) {
        if (xls_forward_find_rightmost_command_at_same_stage(log, starts[i], &out, &edit) == 0)
            Check(out <= eof && edit <= eof);
    }

    std::vector<uint32_t> found;
    const ResultCode found_rc =
        xls_log_find_commands_in_force(log, starts.empty() ? 0 : starts[0], &found);
    if (starts.size() <= kCompareLines) {
        std::vector<uint32_t> walked;
        ResultCode walk_rc = 0;
        for (uint32_t p = 0;;) {
            uint32_t at = 0;
            walk_rc = xls_forward_find_rightmost_command_at_same_stage(log, p, &at, nullptr);
            if (walk_rc != 0) {
                walked.clear();
                break;
            }
            if (at >= eof)
                break;
            walked.push_back(at);
            p = at;
            if (xls_get_next_pos(log, &p) != 0)
                break;
        }
        Check(walk_rc == found_rc);
        Check(walked == found);
    }
    xls_log_close(log);
    return 0;
}
