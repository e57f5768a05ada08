// The edit journal: a text file of UTF-16LE lines, one command record each, written through a
// one-page cache over the journal's store; the reader that parses a line back into a record,
// and the walks over lines by which undo, redo and replay find the commands in force.
#pragma once

#include "core/result.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/io/io-cache.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/engine/journal-record.h"

#include <cstdint>
#include <string>
#include <vector>

/// What a journal is opened over: its store and the memory callbacks (the handle and every text
/// and list of a read record come from them).
struct xls_log_params {
    zuv_io io;
    zuv_mem mem;
};

struct xls_log {
    xls_log_params params;
    io_cache* cache;
};

/// Pages of the journal's cache.
constexpr uint32_t kXlsLogCachePages = 1;
/// The line parser's stacks start at this many entries and double up to the limit.
constexpr uint32_t kXlsLogStackStart = 200;
constexpr uint32_t kXlsLogStackLimit = 10000;

/// Allocates the handle (kErrNoMemory) and opens the cache over params->io; a cache failure
/// frees the handle and is returned.
OSTX_NODISCARD ResultCode xls_log_open(const xls_log_params* params, xls_log** out);
/// Drops the cache without flushing (every line was flushed when written) and frees the handle.
void xls_log_close(xls_log* log);
/// Cuts the journal at size and flushes; the flush's code. Nothing for a null handle.
OSTX_NODISCARD ResultCode xls_log_discard(xls_log* log, uint32_t size);
/// The journal's size: the position after its last line (0 for null).
uint32_t xls_get_eof_pos(const xls_log* log);

/// Writes cmd's line at position, cuts the journal after it and flushes. A null journal
/// writes nothing and answers 0. A failed write leaves what was written in the cache, uncut and
/// unflushed, and answers the write's code.
OSTX_NODISCARD ResultCode xls_write_log(xls_log* log, uint32_t position, const log_cmd* cmd);
/// The line xls_write_log writes for cmd (without going through a journal), with its U+000A.
/// Empty for a kind outside 0 to 25.
std::u16string xls_log_line(const log_cmd* cmd);

/// Parses the line at position into *cmd (zeroed first). *next (when given) receives where the
/// parse stopped. kErrFailed for any failure, with nothing left allocated.
OSTX_NODISCARD ResultCode xls_read_log(xls_log* log, uint32_t position, log_cmd* cmd,
                                       uint32_t* next);
/// The kind of the line at position, told from its first word (a paste2 line's from its second
/// too) without reading the rest of the line: asking what a line is costs nothing however many
/// cells it holds. kErrFailed when the words name no record; the rest of the line is not
/// checked, so xls_read_log may still refuse it.
OSTX_NODISCARD ResultCode xls_read_log_kind(xls_log* log, uint32_t position, int32_t* kind);
/// Same, over a line held in memory (units, count), for tests and tools; mem supplies storage.
OSTX_NODISCARD ResultCode xls_parse_log_line(const zuv_mem* mem, const uint16_t* units,
                                             uint32_t count, log_cmd* cmd, uint32_t* consumed);
/// Frees what a read record owns and zeroes it.
void xls_log_free_cmd(xls_log* log, log_cmd* cmd);
/// Same, with the memory callbacks directly.
void xls_log_free_cmd_mem(const zuv_mem* mem, log_cmd* cmd);

/// Moves *position past the next U+000A; the read's code (kErrFileEnd at the journal's end)
/// leaves it unchanged.
OSTX_NODISCARD ResultCode xls_get_next_pos(xls_log* log, uint32_t* position);
/// Moves *position to the start of the last complete line that ends before it; kErrFailed when
/// there is none.
OSTX_NODISCARD ResultCode xls_get_previous_pos(xls_log* log, uint32_t* position);

/// What a line counts for in the walks.
struct xls_log_line_class {
    uint8_t undo;
    uint8_t redo;
    uint8_t edit;
    int32_t count;
};
/// Classifies the line at position from its first 32 units; kErrFailed for a bad undo or redo
/// count.
OSTX_NODISCARD ResultCode xls_log_classify_line(xls_log* log, uint32_t position,
                                                xls_log_line_class* out);

/// The start of the latest command line in force before position, or position itself.
OSTX_NODISCARD ResultCode xls_backward_find_first_command_at_higher_stage(xls_log* log,
                                                                          uint32_t position,
                                                                          uint32_t* out);
/// The start of the next command line in force at or after position, or the journal's end;
/// out_edit (optional) gets the last edit line met at balance 0, or the end.
OSTX_NODISCARD ResultCode xls_forward_find_rightmost_command_at_same_stage(xls_log* log,
                                                                           uint32_t position,
                                                                           uint32_t* out,
                                                                           uint32_t* out_edit);

/// The starts of the lines that replay from position applies, in order: the same lines as
/// calling the forward walk again after each one applied, found in one pass over the lines.
/// A failure of the walk there answers its code with *out empty.
OSTX_NODISCARD ResultCode xls_log_find_commands_in_force(xls_log* log, uint32_t position,
                                                         std::vector<uint32_t>* out);
