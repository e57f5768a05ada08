// All-or-nothing edits of a binary workbook's stream. An edit made of several steps (a comment's
// drawing records, NOTE and TXO; records moved with the positions the workbook keeps of them)
// can fail at any step, and a step cannot always be taken back once a later one failed. So the
// edit first takes what it may change outside the cells: the stream's edit table and bytes, and
// every record position the workbook keeps (those xls_shift_offsets moves). Unless the edit is
// kept, both go back as they were.
#pragma once

#include "core/result.h"
#include "sheet/core/io/io-diff.h"

#include <cstdint>
#include <vector>

struct xls_file;
struct xls_sheet_t;

class XlsStreamEdit {
public:
    XlsStreamEdit() = default;
    /// Puts the stream and the positions back unless Keep() was called.
    ~XlsStreamEdit();
    XlsStreamEdit(const XlsStreamEdit&) = delete;
    XlsStreamEdit& operator=(const XlsStreamEdit&) = delete;

    /// Takes the stream's table and the workbook's positions. Sheets or names the edit adds or
    /// removes are the caller's to take back (the others get their positions again).
    /// kErrNoMemory (nothing taken, nothing changed); kErrMissingObject without a stream.
    OSTX_NODISCARD ResultCode Begin(xls_file* wb);
    /// The edit went through: what was taken is let go.
    void Keep();
    /// Puts everything back now (also what the destructor does).
    void Undo();

private:
    xls_file* wb_ = nullptr;
    io_diff* diff_ = nullptr;
    iod_checkpoint table_{};
    // The positions as they were.
    struct Taken {
        struct Sheet {
            xls_sheet_t* sheet;
            std::vector<uint32_t> positions;
        };
        uint32_t window1 = 0;
        uint32_t sst = 0;
        std::vector<uint32_t> names;
        std::vector<Sheet> sheets;
        std::vector<uint32_t> sst_marks;
    };
    Taken taken_;
};
