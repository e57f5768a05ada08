#include "sheet/formats/xls-stream-edit.h"

#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-records.h"

#include <algorithm>
#include <new>

namespace xls_stream_edit {

// A name without a stream position (parsed, not kept raw).
constexpr uint32_t kNoPosition = 0xFFFFFFFFu;

// Every position of a sheet's substream the workbook keeps, in one fixed order, so that one
// walk takes them and the same walk puts them back.
template <class F> void EachSheetPosition(xls_sheet_book_t* sb, F&& f) {
    f(sb->boundsheet_pos);
    f(sb->name_pos);
    f(sb->bof_pos);
    f(sb->note_pos);
    f(sb->window2_pos);
    f(sb->index_pos);
    for (uint32_t c = 0; c < sb->chart_info.count; ++c)
        f(sb->charts[c]);
}

} // namespace xls_stream_edit

XlsStreamEdit::~XlsStreamEdit() {
    Undo();
}

ResultCode XlsStreamEdit::Begin(xls_file* wb) {
    Keep();
    io_diff* diff = wb && wb->book ? gdw_io_stack_overlay(wb->book->io) : nullptr;
    if (!diff)
        return kErrMissingObject;
    try {
        Taken taken;
        taken.window1 = wb->book->window1_pos;
        taken.sst = wb->book->sst.position;
        // Only a name kept raw has a position (the field shares its place with a pointer).
        for (uint32_t i = 0; i < wb->name_info.count; ++i)
            taken.names.push_back(wb->names[i].kind == XLS_NAME_RAW ? wb->names[i].record_pos
                                                                    : xls_stream_edit::kNoPosition);
        for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
            xls_sheet_book_t* sb = wb->sheets[i]->book;
            if (!sb)
                continue;
            Taken::Sheet sheet{wb->sheets[i], {}};
            xls_stream_edit::EachSheetPosition(sb,
                                               [&](uint32_t& p) { sheet.positions.push_back(p); });
            taken.sheets.push_back(std::move(sheet));
        }
        const xls_sst_table& sst = wb->book->sst;
        if (sst.marks)
            for (uint32_t k = 0; k < sst.filled; ++k)
                taken.sst_marks.push_back(sst.marks[k].position);
        OSTX_TRY(iod_checkpoint_take(diff, &table_));
        taken_ = std::move(taken);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    wb_ = wb;
    diff_ = diff;
    return kResultOk;
}

void XlsStreamEdit::Keep() {
    if (diff_)
        iod_checkpoint_release(diff_, &table_);
    wb_ = nullptr;
    diff_ = nullptr;
    taken_ = Taken{};
}

void XlsStreamEdit::Undo() {
    if (!wb_)
        return;
    iod_checkpoint_restore(diff_, &table_);
    xls_book_t* book = wb_->book;
    book->window1_pos = taken_.window1;
    book->sst.position = taken_.sst;
    // Names and sheets the edit added or removed are its caller's to take back; those there
    // before get their positions again.
    for (uint32_t i = 0; i < wb_->name_info.count && i < taken_.names.size(); ++i)
        if (wb_->names[i].kind == XLS_NAME_RAW && taken_.names[i] != xls_stream_edit::kNoPosition)
            wb_->names[i].record_pos = taken_.names[i];
    for (const Taken::Sheet& taken : taken_.sheets) {
        for (uint32_t i = 0; i < wb_->sheet_info.count; ++i) {
            if (wb_->sheets[i] != taken.sheet || !wb_->sheets[i]->book)
                continue;
            size_t k = 0;
            xls_stream_edit::EachSheetPosition(wb_->sheets[i]->book, [&](uint32_t& p) {
                if (k < taken.positions.size())
                    p = taken.positions[k];
                ++k;
            });
        }
    }
    xls_sst_table& sst = book->sst;
    if (sst.marks) {
        // Bookmarks learnt during the edit may point into what went: the table keeps only
        // those it had.
        const uint32_t filled = uint32_t(taken_.sst_marks.size());
        for (uint32_t m = 0; m < filled && m < sst.filled; ++m)
            sst.marks[m].position = taken_.sst_marks[m];
        sst.filled = std::min(sst.filled, filled);
    }
    // Records read during the edit may be gone.
    book->row_cache_valid = 0;
    wb_ = nullptr;
    diff_ = nullptr;
    taken_ = Taken{};
}
