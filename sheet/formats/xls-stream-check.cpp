/*
 * Walks a workbook stream record by record and compares what it finds with the positions stored in
 * the stream itself and with those the caller kept. The globals are scanned first; then each
 * BOUNDSHEET leads to its sheet's substream, whose scan result feeds the INDEX check and the
 * comparison with the kept sheet. The SST check runs between the two, once the SST has been found.
 * The first disagreement ends the whole check and leaves its text in the caller's report.
 */
#include "sheet/formats/xls-stream-check.h"

#include "core/byte-order.h"
#include "sheet/formats/xls-records.h"
#include "sheet/formats/xls-row-blocks.h"
#include "sheet/formats/xls-sst.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// Formats the message and returns kErrFailed in one call, so that a check can end with "return
// fail(...)". Without a report the text is dropped but the code is the same.
struct CheckFail {
    xls_check_report* report;
    // The attribute counts the hidden this argument as 1, which makes the format argument 2.
    // Longer messages are cut to the size of the problem array, terminator included.
    ResultCode operator()(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
        if (report != nullptr) {
            va_list args;
            va_start(args, format);
            std::vsnprintf(report->problem, sizeof report->problem, format, args);
            va_end(args);
        }
        return kErrFailed;
    }
};

// In index, window2 and first_note a 0 means "not seen": these records follow a BOF, so none can
// lie at position 0.
struct CheckSheetScan {
    uint32_t bof = 0;
    uint32_t index = 0;
    uint32_t window2 = 0;
    uint32_t first_note = 0;
    // Kept in stream order, so that element k is the DBCELL that INDEX entry k must name.
    std::vector<uint32_t> dbcells;
};

// Walks one sheet's substream from its BOF, at depth 1 only (embedded substreams skipped).
ResultCode CheckScanSheet(const zuv_io* io, uint32_t bof, CheckSheetScan* scan,
                          const CheckFail& fail) {
    const uint32_t size = io->get_size(io->ctx);
    uint16_t type = 0;
    uint16_t length = 0;
    ResultCode rc = gdw_read_header(io, bof, &type, &length);
    if (rc != 0)
        return rc;
    if (type != kBiffRecBof)
        return fail("sheet BOF position %u holds record 0x%04X", bof, type);
    scan->bof = bof;
    // A record is a 4-byte header and its body: a BOF at 1000 with length 16 puts the next record
    // at 1020.
    uint32_t pos = bof + 4 + length;
    // The sum is made in 64 bits so that a position near the 32-bit end cannot wrap and pass the
    // test.
    while (uint64_t(pos) + 4 <= size) {
        rc = gdw_read_header(io, pos, &type, &length);
        if (rc != 0)
            return rc;
        if (type == kBiffRecEof)
            return 0;
        if (type == kBiffRecBof) {
            // Without this skip the EOF of an embedded chart would end the sheet's scan early, and
            // its records would count as the sheet's own.
            uint32_t skipped = 0;
            rc = xls_skip_substream(io, pos, 4u + length, &skipped);
            if (rc != 0)
                return fail("embedded substream at %u has no EOF", pos);
            pos += skipped;
            continue;
        }
        if (type == kBiffRecIndex && scan->index == 0)
            scan->index = pos;
        if (type == kBiffRecWindow2 && scan->window2 == 0)
            scan->window2 = pos;
        if (type == kBiffRecNote && scan->first_note == 0)
            scan->first_note = pos;
        if (type == kBiffRecDbcell)
            scan->dbcells.push_back(pos);
        pos += 4u + length;
    }
    return fail("sheet at %u has no EOF", bof);
}

// Checks the chain INDEX entry, DBCELL, first record of the block for each block in turn. Needs
// scan.index to be set and scan.dbcells to be complete.
ResultCode CheckIndex(const zuv_io* io, const CheckSheetScan& scan, const CheckFail& fail) {
    // Holds the 4 header bytes and the 16 fixed body bytes; the entries start right behind, at
    // byte 20.
    uint8_t head[20];
    ResultCode error = 0;
    if (io->read(io->ctx, head, 20, scan.index, &error) != 20)
        return error != 0 ? error : kErrFileEnd;
    const uint16_t length = get_ule16(head + 2);
    const uint32_t first = get_ule32(head + 8);
    const uint32_t limit = get_ule32(head + 12);
    // One block covers 32 rows, rounded up: rows 0 to 32 give first 0 and limit 33, so (33 + 31) /
    // 32 = 2 blocks. An empty or reversed range gives 0.
    const uint32_t blocks = limit > first ? (limit - first + 31) / 32 : 0;
    // The length is tested against 16 first because the subtraction is unsigned. More entries than
    // blocks are accepted, fewer are not.
    if (length < 16 || (length - 16u) / 4 < blocks)
        return fail("INDEX at %u lists %u entries for %u blocks", scan.index, (length - 16u) / 4,
                    blocks);
    if (blocks != scan.dbcells.size())
        return fail("INDEX at %u has %u blocks, the sheet %zu DBCELLs", scan.index, blocks,
                    scan.dbcells.size());
    for (uint32_t k = 0; k < blocks; ++k) {
        uint32_t entry = 0;
        ResultCode rc = io_read_le32(io, scan.index + 20 + 4 * k, &entry);
        if (rc != 0)
            return rc;
        if (entry != scan.dbcells[k])
            return fail("INDEX entry %u is %u, DBCELL %u is at %u", k, entry, k, scan.dbcells[k]);
        // The DBCELL's first body field counts bytes back from the DBCELL's own position: 600 in a
        // DBCELL at 5000 leads to 4400.
        uint32_t distance = 0;
        rc = io_read_le32(io, entry + 4, &distance);
        if (rc != 0)
            return rc;
        if (distance > entry)
            return fail("DBCELL at %u reaches back before the stream", entry);
        if (distance == 0)
            continue;
        uint16_t type = 0;
        rc = gdw_read_header(io, entry - distance, &type, nullptr);
        if (rc != 0)
            return rc;
        if (type != kBiffRecRow && !xls_is_cell_record(type))
            return fail("DBCELL at %u leads back to record 0x%04X at %u", entry, type,
                        entry - distance);
        // The block's first record follows the previous block's DBCELL.
        if (k > 0) {
            uint16_t prev_length = 0;
            rc = gdw_read_header(io, scan.dbcells[k - 1], nullptr, &prev_length);
            if (rc != 0)
                return rc;
            // With the previous DBCELL at 2000 and 8 body bytes, this block may start at 2012 at
            // the earliest.
            if (entry - distance < scan.dbcells[k - 1] + 4 + prev_length)
                return fail("block %u starts inside block %u", k, k - 1);
        }
    }
    return 0;
}

// Reads the strings again from the start of the table and compares the running position and the
// bytes left in the record with each bookmark.
ResultCode CheckSst(const xls_pool* pool, const zuv_io* io, const xls_sst_table* sst,
                    uint32_t found, const CheckFail& fail) {
    if (sst->position != found)
        return fail("SST kept at %u, found at %u", sst->position, found);
    // A table without bookmarks has only its position to check.
    if (sst->marks == nullptr || sst->filled == 0 || sst->step == 0)
        return 0;
    uint16_t length = 0;
    ResultCode rc = gdw_read_header(io, found, nullptr, &length);
    if (rc != 0)
        return rc;
    // The first string comes after the 4 header bytes and 8 body bytes; left is what remains of
    // the body from there.
    uint32_t at = found + 12;
    uint32_t left = length >= 8 ? length - 8u : 0;
    uint8_t scratch[16];
    // marks[m] belongs to string (m + 1) * step. With step 8 and 3 marks, strings 0 to 23 are
    // read: marks[0] is compared before string 8, marks[1] before string 16 and marks[2] after the
    // loop.
    const uint32_t last = sst->step * sst->filled;
    for (uint32_t n = 0; n < last; ++n) {
        if (n > 0 && n % sst->step == 0) {
            const xls_sst_bookmark& mark = sst->marks[n / sst->step - 1];
            if (mark.position != at || mark.left != left)
                return fail("bookmark of string %u is (%u, %u), the string is at (%u, %u)", n,
                            mark.position, mark.left, at, left);
        }
        rc = xls_read_string(pool, io, &at, &left, nullptr, scratch, nullptr, 0);
        if (rc != 0)
            return fail("string %u of the SST cannot be read", n);
    }
    const xls_sst_bookmark& mark = sst->marks[sst->filled - 1];
    if (mark.position != at || mark.left != left)
        return fail("last bookmark is (%u, %u), its string is at (%u, %u)", mark.position,
                    mark.left, at, left);
    return 0;
}

} // namespace

ResultCode xls_check_stream(const xls_pool* pool, const zuv_io* io, const xls_check_expect* expect,
                            xls_check_report* report) {
    if (pool == nullptr || io == nullptr || io->get_size == nullptr)
        return kErrMissingObject;
    const CheckFail fail{report};
    // Cleared at once, so that a successful check leaves an empty text and not an older one.
    if (report != nullptr)
        report->problem[0] = 0;
    const uint32_t size = io->get_size(io->ctx);
    uint16_t type = 0;
    uint16_t length = 0;
    ResultCode rc = gdw_read_header(io, 0, &type, &length);
    if (rc != 0)
        return rc;
    if (type != kBiffRecBof)
        return fail("the stream does not start with BOF");
    uint32_t window1 = 0;
    uint32_t sst = 0;
    std::vector<uint32_t> boundsheets;
    uint32_t pos = 4u + length;
    // Tells a walk that met EOF from one that ran out of stream.
    bool ended = false;
    while (uint64_t(pos) + 4 <= size) {
        rc = gdw_read_header(io, pos, &type, &length);
        if (rc != 0)
            return rc;
        if (type == kBiffRecEof) {
            ended = true;
            break;
        }
        if (type == kBiffRecWindow1 && window1 == 0)
            window1 = pos;
        if (type == kBiffRecSst && sst == 0)
            sst = pos;
        if (type == kBiffRecBoundsheet)
            boundsheets.push_back(pos);
        pos += 4u + length;
    }
    if (!ended)
        return fail("the globals have no EOF");
    // When the globals hold no WINDOW1, the found position stays 0 and a kept one is reported.
    if (expect != nullptr && expect->window1 != 0 && expect->window1 != window1)
        return fail("WINDOW1 kept at %u, found at %u", expect->window1, window1);
    if (expect != nullptr && expect->sst != nullptr && expect->sst->position != 0) {
        rc = CheckSst(pool, io, expect->sst, sst, fail);
        if (rc != 0)
            return rc;
    }
    // This also keeps expect->sheets[i] below within sheet_count, since i runs over the
    // BOUNDSHEETs found.
    if (expect != nullptr && expect->sheets != nullptr && expect->sheet_count != boundsheets.size())
        return fail("%u sheets kept, %zu BOUNDSHEETs found", expect->sheet_count,
                    boundsheets.size());
    for (size_t i = 0; i < boundsheets.size(); ++i) {
        uint32_t bof = 0;
        // The BOUNDSHEET's body opens with the 4-byte position of the sheet's BOF.
        rc = io_read_le32(io, boundsheets[i] + 4, &bof);
        if (rc != 0)
            return rc;
        uint8_t kind = 0;
        ResultCode err = 0;
        if (io->read(io->ctx, &kind, 1, boundsheets[i] + 9, &err) != 1)
            return err != 0 ? err : kErrFileEnd;
        CheckSheetScan scan;
        rc = CheckScanSheet(io, bof, &scan, fail);
        if (rc != 0)
            return rc;
        // A sheet may lack an INDEX, but then it must have no DBCELLs either.
        if (scan.index != 0) {
            rc = CheckIndex(io, scan, fail);
            if (rc != 0)
                return rc;
        } else if (!scan.dbcells.empty()) {
            return fail("sheet %zu has DBCELLs without INDEX", i);
        }
        if (expect == nullptr || expect->sheets == nullptr)
            continue;
        const xls_check_sheet& kept = expect->sheets[i];
        struct {
            const char* what;
            uint32_t kept, found;
        } fields[] = {{"BOUNDSHEET", kept.boundsheet, boundsheets[i]},
                      {"BOF", kept.bof, scan.bof},
                      {"INDEX", kept.index, scan.index},
                      {"WINDOW2", kept.window2, scan.window2},
                      {"first NOTE", kept.first_note, scan.first_note}};
        // A record that is gone has found 0, so a position still kept for it is a mismatch too.
        for (const auto& f : fields)
            if (f.kept != 0 && f.kept != f.found)
                return fail("sheet %zu: %s kept at %u, found at %u", i, f.what, f.kept, f.found);
    }
    return 0;
}
