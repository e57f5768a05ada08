// ostx sheet journal FILE: an edit journal's lines as the engine reads them back.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/engine/journal.h"

namespace {

// The whole file is read into memory and offered to the engine's log reader through a read-only
// zuv_io. ListJournal walks the log from position 0, reading and classifying each line, and writes
// a row with position, text, class and running balance. Rows go out as they are made, so those
// before a damaged line are still shown when the listing ends in an error.
constexpr const char kUsage[] = "sheet journal";
// A journal is written a line per edit; a file beyond this is not one.
constexpr uint64_t kMaxJournalBytes = uint64_t(1) << 30;

// Serves reads from a vector it does not own. Io() stores the address of this object as the
// context, so the object must stay in place and the vector unchanged until the log is closed.
struct ReadOnlyBytes {
    const std::vector<uint8_t>* bytes;

    zuv_io Io() {
        zuv_io io{};
        io.read = [](void* ctx, void* buffer, uint32_t length, uint32_t offset,
                     ResultCode* error) -> uint32_t {
            const auto& data = *static_cast<ReadOnlyBytes*>(ctx)->bytes;
            if (offset >= data.size()) {
                *error = kErrFileEnd;
                return 0;
            }
            // A read across the end gives what is left and also reports the end: with 10 bytes,
            // offset 8 and length 4, it copies 2 bytes and sets kErrFileEnd.
            const uint32_t n = uint32_t(std::min<size_t>(length, data.size() - offset));
            std::memcpy(buffer, data.data() + offset, n);
            if (n < length)
                *error = kErrFileEnd;
            return n;
        };
        io.get_size = [](void* ctx) {
            return uint32_t(static_cast<ReadOnlyBytes*>(ctx)->bytes->size());
        };
        io.ctx = this;
        return io;
    }
};

std::string Utf8Line(const std::u16string& line) {
    std::string out;
    for (char16_t u : line) {
        // Line feeds are dropped because the caller ends the row itself; one left in would split
        // the row in two.
        if (u == u'\n')
            continue;
        char bytes[4];
        out.append(bytes, encode_utf8_char(u, bytes));
    }
    return out;
}

// Undo and redo are tested before the edit flag and carry their step count, as in "undo 2".
std::string ClassText(const xls_log_line_class& c) {
    if (c.undo)
        return "undo " + std::to_string(c.count);
    if (c.redo)
        return "redo " + std::to_string(c.count);
    return c.edit ? "edit" : "clipboard";
}

int ListJournal(const std::string& path, ByteSink* out) {
    std::vector<uint8_t> data;
    if (int failed = ReadInputFile(path, kMaxJournalBytes, &data))
        return failed;
    ReadOnlyBytes store{&data};
    zuv_mem mem{};
    (void)gdw_os_get_mem(&mem);
    xls_log_params params{store.Io(), mem};
    xls_log* log = nullptr;
    if (ResultCode rc = xls_log_open(&params, &log))
        return FailCode(path, rc);
    const uint32_t eof = xls_get_eof_pos(log);
    int64_t balance = 0;
    ResultCode failure = 0;
    uint32_t failed_at = 0;
    for (uint32_t p = 0; p < eof && !out->Failed();) {
        log_cmd cmd{};
        xls_log_line_class c{};
        ResultCode rc = xls_read_log(log, p, &cmd, nullptr);
        if (rc == 0)
            rc = xls_log_classify_line(log, p, &c);
        // The command is freed on this path too, since the read may have succeeded and only the
        // classification failed.
        if (rc != 0) {
            xls_log_free_cmd(log, &cmd);
            failure = rc;
            failed_at = p;
            break;
        }
        // An undo takes its count off, a redo puts it back, and any other line adds 1, clipboard
        // lines included. Three edits, "undo 2" and "redo 1" give 1, 2, 3, 1, 2.
        balance += c.undo ? -int64_t(c.count) : c.redo ? int64_t(c.count) : 1;
        const std::string row = std::to_string(p) + "\t" + Utf8Line(xls_log_line(&cmd)) + "\t" +
                                ClassText(c) + "\t" + std::to_string(balance) + "\n";
        xls_log_free_cmd(log, &cmd);
        out->Write(row);
        // A last line without its line feed ends the listing like the end of the file.
        if (xls_get_next_pos(log, &p) != 0)
            break;
    }
    xls_log_close(log);
    if (failure != 0)
        return FailCode(path + ": line at " + std::to_string(failed_at), failure);
    return 0;
}

} // namespace

int RunSheetJournal(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kUsage, problem);
    if (args.empty())
        return FailUsage(kUsage, "sheet journal needs FILE");
    ByteSink out;
    const int status =
        ForEachFile(args, &out, [&](const std::string& path) { return ListJournal(path, &out); });
    return out.Failed() ? FailStdout(out.Error()) : status;
}
