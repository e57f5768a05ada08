// Undo and redo, worked out from the journal alone: each finds its group of records again from
// the current position, applies inverses or repeats, and appends an undo or redo line.
#include "sheet/engine/cmd.h"

#include <cstring>

namespace cmd_undo {

// Records are allocated this many at a time.
constexpr uint32_t kGroupStep = 5;

bool IsClipboard(int32_t kind) {
    return kind == log_cmd_cut2 || kind == log_cmd_copy2;
}

bool CannotUndo(int32_t kind) {
    return kind == log_cmd_insert_sheet || kind == log_cmd_delete_sheet ||
           kind == log_cmd_insert_cells || kind == log_cmd_delete_cells ||
           kind == log_cmd_insert_chart || kind == log_cmd_edit_chart;
}

// The records of one group, through the command's memory callbacks; every record is freed when
// the group goes.
struct Group {
    xls_cmd* cmd;
    log_cmd* items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;

    explicit Group(xls_cmd* c) : cmd(c) {}
    ~Group() {
        for (uint32_t i = 0; i < count; ++i)
            xls_log_free_cmd(cmd->journal, &items[i]);
        if (items)
            cmd->params.mem.free(cmd->params.mem.mem_ident, items);
    }
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    // Takes *r over (zeroing it) or frees it when there is no room.
    ResultCode Push(log_cmd* r) {
        if (count == capacity) {
            const zuv_mem& mem = cmd->params.mem;
            const size_t bytes = size_t(capacity + kGroupStep) * sizeof(log_cmd);
            void* grown = mem.realloc ? mem.realloc(mem.mem_ident, items, bytes) : nullptr;
            if (!grown) {
                xls_log_free_cmd(cmd->journal, r);
                return kErrNoMemory;
            }
            items = static_cast<log_cmd*>(grown);
            capacity += kGroupStep;
        }
        items[count++] = *r;
        std::memset(r, 0, sizeof *r);
        return kResultOk;
    }
    bool HasCommand() const {
        for (uint32_t i = 0; i < count; ++i)
            if (!IsClipboard(items[i].kind))
                return true;
        return false;
    }
};

struct Clipboard {
    uint8_t cut;
    uint8_t copy;
    xls_sheet_t* sheet;
    xls_orange range;
};

Clipboard SaveClipboard(const xls_cmd* cmd) {
    return Clipboard{cmd->cut_pending, cmd->copy_pending, cmd->clip_sheet, cmd->clip_range};
}

void RestoreClipboard(xls_cmd* cmd, const Clipboard& c) {
    cmd->cut_pending = c.cut;
    cmd->copy_pending = c.copy;
    cmd->clip_sheet = c.sheet;
    cmd->clip_range = c.range;
}

ResultCode AppendCountLine(xls_cmd* cmd, int32_t kind, uint32_t count) {
    log_cmd line{};
    line.kind = kind;
    line.undo.count = int32_t(count);
    const uint32_t end = xls_get_eof_pos(cmd->journal);
    const ResultCode rc = xls_write_log(cmd->journal, end, &line);
    if (rc != kResultOk)
        (void)xls_log_discard(cmd->journal, end);
    return rc;
}

// The start of the line after position, or the journal's end for a last line without its
// line feed.
ResultCode NextLine(xls_log* log, uint32_t position, uint32_t* out) {
    uint32_t next = position;
    const ResultCode rc = xls_get_next_pos(log, &next);
    if (rc == kErrFileEnd) {
        *out = xls_get_eof_pos(log);
        return kResultOk;
    }
    *out = next;
    return rc;
}

// The start of the group redo would repeat: its first record's offset in *found, or the end.
ResultCode RedoStart(xls_log* log, uint32_t position, uint32_t* found) {
    const uint32_t end = xls_get_eof_pos(log);
    uint32_t offset = end, candidate = end;
    OSTX_TRY(xls_forward_find_rightmost_command_at_same_stage(log, position, &offset, &candidate));
    *found = offset < end ? offset : candidate;
    return kResultOk;
}

} // namespace cmd_undo

ResultCode xls_undo(xls_cmd* cmd) {
    using namespace cmd_undo;
    if (!cmd)
        return kErrMissingObject;
    if (!cmd->journal)
        return kErrBadArgument;
    xls_log* log = cmd->journal;
    Group group(cmd);
    uint32_t pos = cmd->current_pos;
    uint32_t undone = pos;
    for (;;) {
        uint32_t found = pos;
        OSTX_TRY(xls_backward_find_first_command_at_higher_stage(log, pos, &found));
        if (found >= pos)
            return kErrFailed;
        log_cmd r{};
        OSTX_TRY(xls_read_log(log, found, &r, nullptr));
        if (r.kind == log_cmd_open_file) {
            xls_log_free_cmd(log, &r);
            break;
        }
        if (CannotUndo(r.kind)) {
            xls_log_free_cmd(log, &r);
            return kErrCannotUndo;
        }
        const bool clipboard = IsClipboard(r.kind);
        OSTX_TRY(group.Push(&r));
        pos = found;
        if (!clipboard) {
            undone = found;
            break;
        }
    }
    if (!group.HasCommand())
        return kErrNothingToUndo;

    // Inverses newest first; one that fails has taken itself back, and those before it are
    // repeated so that nothing of the group stays undone.
    const Clipboard before = SaveClipboard(cmd);
    for (uint32_t i = 0; i < group.count; ++i) {
        const ResultCode rc = xls_cmd_execute_inverse(cmd, &group.items[i]);
        if (rc != kResultOk) {
            for (uint32_t j = i; j-- > 0;)
                if (!IsClipboard(group.items[j].kind))
                    (void)xls_cmd_execute(cmd, &group.items[j], nullptr, nullptr);
            RestoreClipboard(cmd, before);
            return rc;
        }
    }
    const ResultCode rc = AppendCountLine(cmd, log_cmd_undo, group.count);
    if (rc != kResultOk) {
        for (uint32_t j = group.count; j-- > 0;)
            if (!IsClipboard(group.items[j].kind))
                (void)xls_cmd_execute(cmd, &group.items[j], nullptr, nullptr);
        RestoreClipboard(cmd, before);
        return rc;
    }
    // XFs the undone command appended go with it.
    xls_cmd_drop_xfs_since(cmd, undone);
    cmd->current_pos = undone;
    return kResultOk;
}

ResultCode xls_redo_undo(xls_cmd* cmd) {
    using namespace cmd_undo;
    if (!cmd)
        return kErrMissingObject;
    if (!cmd->journal)
        return kErrBadArgument;
    xls_log* log = cmd->journal;
    const uint32_t end = xls_get_eof_pos(log);
    Group group(cmd);
    uint32_t p = cmd->current_pos;
    uint32_t redone = end;
    for (;;) {
        uint32_t found = end;
        OSTX_TRY(RedoStart(log, p, &found));
        if (found >= end)
            break;
        log_cmd r{};
        OSTX_TRY(xls_read_log(log, found, &r, nullptr));
        OSTX_TRY(NextLine(log, found, &p));
        if (r.kind == log_cmd_open_file) {
            xls_log_free_cmd(log, &r);
            break;
        }
        const bool clipboard = IsClipboard(r.kind);
        OSTX_TRY(group.Push(&r));
        if (!clipboard) {
            redone = found;
            break;
        }
    }
    // Clipboard records right after the group go with it.
    while (p < end) {
        // The kind first: the line after the group may be a long one that stays unread.
        int32_t kind = -1;
        OSTX_TRY(xls_read_log_kind(log, p, &kind));
        if (!IsClipboard(kind))
            break;
        log_cmd r{};
        OSTX_TRY(xls_read_log(log, p, &r, nullptr));
        uint32_t next = p;
        const ResultCode rc = NextLine(log, p, &next);
        if (rc != kResultOk) {
            xls_log_free_cmd(log, &r);
            return rc;
        }
        OSTX_TRY(group.Push(&r));
        p = next;
    }
    if (!group.HasCommand())
        return kErrNothingToRedo;

    // Oldest first; a redo does not bring back a pending cut or copy.
    const Clipboard before = SaveClipboard(cmd);
    if (redone < end)
        xls_cmd_note_xfs(cmd, redone);
    for (uint32_t i = 0; i < group.count; ++i) {
        if (IsClipboard(group.items[i].kind))
            continue;
        xls_parser_error_t error{};
        ResultCode rc = xls_cmd_execute(cmd, &group.items[i], &error, nullptr);
        if (rc == kResultOk && error.code != 0)
            rc = kErrFailed;
        if (rc != kResultOk) {
            for (uint32_t j = i; j-- > 0;)
                if (!IsClipboard(group.items[j].kind))
                    (void)xls_cmd_execute_inverse(cmd, &group.items[j]);
            RestoreClipboard(cmd, before);
            xls_cmd_drop_xfs_since(cmd, redone);
            return rc;
        }
    }
    const ResultCode rc = AppendCountLine(cmd, log_cmd_redo_undo, group.count);
    if (rc != kResultOk) {
        for (uint32_t j = group.count; j-- > 0;)
            if (!IsClipboard(group.items[j].kind))
                (void)xls_cmd_execute_inverse(cmd, &group.items[j]);
        RestoreClipboard(cmd, before);
        xls_cmd_drop_xfs_since(cmd, redone);
        return rc;
    }
    cmd->current_pos = p;
    return kResultOk;
}

int xls_cmd_nothing_to_undo(xls_cmd* cmd) {
    using namespace cmd_undo;
    if (!cmd || !cmd->journal)
        return 1;
    uint32_t pos = cmd->current_pos;
    for (;;) {
        uint32_t found = pos;
        if (xls_backward_find_first_command_at_higher_stage(cmd->journal, pos, &found) != kResultOk)
            return 0;
        if (found >= pos)
            return 1;
        // The kind alone: a sort's line holds every cell of its range.
        int32_t kind = -1;
        if (xls_read_log_kind(cmd->journal, found, &kind) != kResultOk)
            return 0;
        if (kind != log_cmd_open_file && !IsClipboard(kind))
            return CannotUndo(kind) ? 1 : 0;
        pos = found;
    }
}

int xls_cmd_nothing_to_redo(xls_cmd* cmd) {
    using namespace cmd_undo;
    if (!cmd || !cmd->journal)
        return 1;
    xls_log* log = cmd->journal;
    const uint32_t end = xls_get_eof_pos(log);
    uint32_t p = cmd->current_pos;
    for (;;) {
        uint32_t found = end;
        if (RedoStart(log, p, &found) != kResultOk)
            return 0;
        if (found >= end)
            return 1;
        int32_t kind = -1;
        if (xls_read_log_kind(log, found, &kind) != kResultOk)
            return 0;
        // The journal's first line starts no group: redo would find nothing there.
        if (kind == log_cmd_open_file)
            return 1;
        if (!IsClipboard(kind))
            return 0;
        if (NextLine(log, found, &p) != kResultOk)
            return 0;
    }
}
