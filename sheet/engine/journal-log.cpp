// The journal handle, line positions, line classification and the walks over stages.
#include "sheet/engine/journal.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace journal_walk {

constexpr uint16_t kLineFeed = 0x000A;
// Units read per step when scanning for a line end.
constexpr uint32_t kScanUnits = 256;
// Units of a line that classification looks at.
constexpr uint32_t kClassifyUnits = 32;

// Reads up to count units at position; answers the units read. A short read at the journal's
// end is no error here (*error gets kErrFileEnd); any other failure is.
uint32_t ReadUnits(xls_log* log, uint32_t position, uint16_t* units, uint32_t count,
                   ResultCode* error) {
    *error = 0;
    uint8_t bytes[kScanUnits * 2];
    const uint32_t want = std::min(count, kScanUnits) * 2;
    const uint32_t got = ioc_read(log->cache, bytes, want, position, error);
    for (uint32_t i = 0; i + 1 < got; i += 2)
        units[i / 2] = uint16_t(bytes[i] | bytes[i + 1] << 8);
    if (got < want && *error == 0)
        *error = kErrFileEnd;
    return got / 2;
}

bool StartsWith(const uint16_t* units, uint32_t count, const char* word) {
    const size_t n = std::strlen(word);
    if (count < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (units[i] != uint8_t(word[i]))
            return false;
    return true;
}

// The count of an undo or redo line whose keyword ends before unit at: 1 for a bare keyword,
// else the digits after one space up to the line feed. False when neither form holds; *bad when
// the count form is broken.
bool ReadCount(const uint16_t* units, uint32_t count, uint32_t at, int32_t* out, bool* bad) {
    *bad = false;
    if (at >= count)
        return false;
    if (units[at] == kLineFeed) {
        *out = 1;
        return true;
    }
    if (units[at] != u' ')
        return false;
    int64_t value = 0;
    uint32_t i = at + 1;
    for (; i < count && units[i] >= u'0' && units[i] <= u'9'; ++i) {
        value = value * 10 + (units[i] - u'0');
        if (value > INT32_MAX)
            break;
    }
    if (i >= count || units[i] != kLineFeed || value == 0 || value > INT32_MAX) {
        *bad = true;
        return true;
    }
    *out = int32_t(value);
    return true;
}

// The walks' step for a classified line, moving forward.
int64_t ForwardStep(const xls_log_line_class& c) {
    if (c.undo)
        return -int64_t(c.count);
    if (c.redo)
        return c.count;
    return 1;
}

} // namespace journal_walk

ResultCode xls_log_open(const xls_log_params* params, xls_log** out) {
    using namespace journal_walk;
    if (!params || !out || !params->mem.alloc)
        return kErrMissingObject;
    *out = nullptr;
    auto* log = static_cast<xls_log*>(params->mem.alloc(params->mem.mem_ident, sizeof(xls_log)));
    if (!log)
        return kErrNoMemory;
    std::memset(log, 0, sizeof *log);
    log->params = *params;
    ioc_open_params cache_params{params->io, &log->params.mem, kXlsLogCachePages};
    const ResultCode rc = ioc_open(&cache_params, &log->cache);
    if (rc != 0) {
        params->mem.free(params->mem.mem_ident, log);
        return rc;
    }
    *out = log;
    return 0;
}

void xls_log_close(xls_log* log) {
    using namespace journal_walk;
    if (!log)
        return;
    ioc_discard(&log->cache);
    const zuv_mem mem = log->params.mem;
    mem.free(mem.mem_ident, log);
}

ResultCode xls_log_discard(xls_log* log, uint32_t size) {
    using namespace journal_walk;
    if (!log || !log->cache)
        return 0;
    const ResultCode rc = ioc_change_size(log->cache, size);
    if (rc != 0)
        return rc;
    return ioc_flush(log->cache);
}

uint32_t xls_get_eof_pos(const xls_log* log) {
    using namespace journal_walk;
    return log && log->cache ? ioc_get_size(log->cache) : 0;
}

ResultCode xls_get_next_pos(xls_log* log, uint32_t* position) {
    using namespace journal_walk;
    if (!log || !log->cache || !position)
        return kErrMissingObject;
    uint16_t units[kScanUnits];
    uint32_t at = *position;
    for (;;) {
        ResultCode error = 0;
        const uint32_t got = ReadUnits(log, at, units, kScanUnits, &error);
        for (uint32_t i = 0; i < got; ++i) {
            if (units[i] == kLineFeed) {
                *position = at + (i + 1) * 2;
                return 0;
            }
        }
        if (error != 0)
            return error;
        at += got * 2;
    }
}

ResultCode xls_get_previous_pos(xls_log* log, uint32_t* position) {
    using namespace journal_walk;
    if (!log || !log->cache || !position)
        return kErrMissingObject;
    const uint32_t p = *position;
    if (p < 2)
        return kErrFailed;
    // Units are scanned backwards from `unit` (an index in units, position / 2).
    uint16_t units[kScanUnits];
    int64_t unit = int64_t(p / 2) - 1;
    bool found_end = false;
    while (unit >= 0) {
        const uint32_t first = uint32_t(std::max<int64_t>(0, unit - kScanUnits + 1));
        const uint32_t count = uint32_t(unit - first + 1);
        ResultCode error = 0;
        const uint32_t got = ReadUnits(log, first * 2, units, count, &error);
        if (got < count)
            return error != 0 ? error : kErrFailed;
        for (int64_t i = int64_t(count) - 1; i >= 0; --i, --unit) {
            if (units[i] != kLineFeed)
                continue;
            if (!found_end) {
                found_end = true;
                continue;
            }
            *position = uint32_t((unit + 1) * 2);
            return 0;
        }
    }
    if (!found_end)
        return kErrFailed;
    *position = 0;
    return 0;
}

ResultCode xls_log_classify_line(xls_log* log, uint32_t position, xls_log_line_class* out) {
    using namespace journal_walk;
    if (!log || !log->cache || !out)
        return kErrMissingObject;
    *out = xls_log_line_class{0, 0, 1, 0};
    uint16_t units[kClassifyUnits];
    ResultCode error = 0;
    const uint32_t count = ReadUnits(log, position, units, kClassifyUnits, &error);
    if (error != 0 && error != kErrFileEnd)
        return error;
    int32_t n = 0;
    bool bad = false;
    if (StartsWith(units, count, "undo") && ReadCount(units, count, 4, &n, &bad)) {
        if (bad)
            return kErrFailed;
        *out = xls_log_line_class{1, 0, 0, n};
        return 0;
    }
    if (StartsWith(units, count, "redo_undo") && ReadCount(units, count, 9, &n, &bad)) {
        if (bad)
            return kErrFailed;
        *out = xls_log_line_class{0, 1, 0, n};
        return 0;
    }
    if (StartsWith(units, count, "copy") || StartsWith(units, count, "cut"))
        *out = xls_log_line_class{0, 0, 0, 1};
    return 0;
}

ResultCode xls_backward_find_first_command_at_higher_stage(xls_log* log, uint32_t position,
                                                           uint32_t* out) {
    using namespace journal_walk;
    if (!log || !out)
        return kErrMissingObject;
    *out = position;
    int64_t balance = 0;
    uint32_t p = position;
    while (p != 0) {
        ResultCode rc = xls_get_previous_pos(log, &p);
        if (rc != 0)
            return rc;
        xls_log_line_class c;
        rc = xls_log_classify_line(log, p, &c);
        if (rc != 0)
            return rc;
        if (c.undo)
            balance += c.count;
        else if (c.redo)
            balance -= c.count;
        else
            balance -= 1;
        if (!c.undo && !c.redo && balance == -1) {
            *out = p;
            return 0;
        }
    }
    return 0;
}

ResultCode xls_forward_find_rightmost_command_at_same_stage(xls_log* log, uint32_t position,
                                                            uint32_t* out, uint32_t* out_edit) {
    using namespace journal_walk;
    if (!log || !out)
        return kErrMissingObject;
    const uint32_t eof = xls_get_eof_pos(log);
    *out = position;
    if (out_edit)
        *out_edit = eof;
    if (position >= eof)
        return 0;
    int64_t balance = 0;
    for (uint32_t p = position; p < eof;) {
        xls_log_line_class c;
        ResultCode rc = xls_log_classify_line(log, p, &c);
        if (rc != 0)
            return rc;
        // Cut and copy lines count too: after undos, one takes the stage of the commands undone
        // there, which are then no longer the latest at it.
        if (balance == 0 && !c.undo && !c.redo) {
            *out = p;
            if (out_edit)
                *out_edit = p;
        }
        rc = xls_get_next_pos(log, &p);
        if (rc != 0)
            return rc;
        balance += ForwardStep(c);
    }
    if (balance <= 0)
        *out = eof;
    return 0;
}

// Calling the forward walk again after each applied line reads the rest of the journal every
// time. Its answer from line i depends only on the stage of each line (the balance before it,
// counted from the first line): the last edit line at line i's stage, provided the journal ends
// above that stage. So one pass records each line's stage and the last edit line of every stage,
// and the chain of answers is then followed through that table.
ResultCode xls_log_find_commands_in_force(xls_log* log, uint32_t position,
                                          std::vector<uint32_t>* out) {
    using namespace journal_walk;
    if (!log || !out)
        return kErrMissingObject;
    out->clear();
    const uint32_t eof = xls_get_eof_pos(log);
    struct Line {
        uint32_t start;
        int64_t stage;
    };
    std::vector<Line> lines;
    std::unordered_map<int64_t, uint32_t> last_edit; // stage -> index in lines
    int64_t balance = 0;
    for (uint32_t p = position; p < eof;) {
        xls_log_line_class c;
        ResultCode rc = xls_log_classify_line(log, p, &c);
        if (rc != 0)
            return rc;
        // A cut or copy line takes its stage like any command: an undone command at that stage
        // is no longer the latest there, and the line itself changes no cell when replayed.
        if (!c.undo && !c.redo)
            last_edit[balance] = uint32_t(lines.size());
        lines.push_back({p, balance});
        rc = xls_get_next_pos(log, &p);
        if (rc != 0)
            return rc;
        balance += ForwardStep(c);
    }
    const int64_t final_stage = balance;
    for (size_t i = 0; i < lines.size();) {
        const int64_t stage = lines[i].stage;
        if (final_stage - stage <= 0)
            break;
        auto found = last_edit.find(stage);
        // With no edit at this stage from line i on, the walk answers the line it started at.
        const size_t j = found != last_edit.end() && found->second >= i ? found->second : i;
        out->push_back(lines[j].start);
        i = j + 1;
    }
    return 0;
}
