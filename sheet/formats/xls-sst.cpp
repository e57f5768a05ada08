/*
 * Reads and writes strings of a binary workbook whose data may run on from one record into
 * CONTINUE records, and converts RK number words. The central reader moves a cursor made of a
 * stream position and the bytes left in the current record, so strings are read strictly one after
 * another, each call starting where the last ended. Lookups in the shared table and the EXTSST
 * writer both use it to step over strings without keeping them. Lookups also store cursors as
 * bookmarks in the table, and these must be shifted or freed when the stream changes under them.
 * The appender does the reverse, filling a record buffer and writing it out each time it is full;
 * its caller writes the last record.
 */
#include "sheet/formats/xls-sst.h"

#include "core/byte-order.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xls-records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Bits of the option byte that precedes the characters. In the option byte that opens a continued
// run of characters, the reader looks at the wide bit alone.
constexpr uint8_t kOptWide = 0x01;
constexpr uint8_t kOptPhonetic = 0x04;
constexpr uint8_t kOptRuns = 0x08;

// Reads exactly length bytes or fails. A short read gives the io's own error when it set one, else
// kErrFileEnd. A length of zero succeeds without touching the io.
ResultCode SstReadAt(const zuv_io* io, uint32_t position, void* buffer, uint32_t length) {
    if (length == 0)
        return 0;
    ResultCode error = 0;
    if (io->read(io->ctx, buffer, length, position, &error) != length)
        return error != 0 ? error : kErrFileEnd;
    return 0;
}

// Memory for runs, phonetic data and bookmarks. Blocks from here must go back through SstFree with
// the same pool, not to std::free.
void* SstAlloc(const xls_pool* pool, size_t size) {
    return pool->mem.alloc(pool->mem.mem_ident, size);
}
void SstFree(const xls_pool* pool, void* block) {
    if (block != nullptr)
        pool->mem.free(pool->mem.mem_ident, block);
}

// Enters the CONTINUE record at *position: its data becomes the bytes left.
ResultCode SstEnterContinue(const zuv_io* io, uint32_t* position, uint32_t* left,
                            uint32_t* record_position) {
    // The cursor moves only once the header has been accepted, so a failure leaves position, left
    // and record_position as they were.
    uint16_t type = 0;
    uint16_t length = 0;
    ResultCode rc = gdw_read_header(io, *position, &type, &length);
    if (rc != 0)
        return rc;
    // Any other record type here means that the string claims more data than its chain of records
    // holds.
    if (type != kBiffRecContinue || length > kBiffRecordData)
        return kErrFailed;
    if (record_position != nullptr)
        *record_position = *position;
    *position += 4;
    *left = length;
    return 0;
}

// Size of a string header as the appender writes it: length field, option byte, then the optional
// run count and phonetic size. With a 16-bit length and both options that is 2 + 1 + 2 + 4 = 9
// bytes.
uint32_t SstHeaderBytes(bool len8, uint8_t option) {
    return (len8 ? 1u : 2u) + 1u + ((option & kOptRuns) ? 2u : 0u) +
           ((option & kOptPhonetic) ? 4u : 0u);
}

} // namespace

void biff_string_free(const xls_pool* pool, biff_string* string) {
    if (string == nullptr)
        return;
    // The text comes from malloc in xls_read_string while the other two blocks come from the pool,
    // so each goes back to its own allocator. Zeroing the struct afterwards makes a second call
    // harmless.
    std::free(string->text);
    if (pool != nullptr) {
        SstFree(pool, string->runs);
        SstFree(pool, string->phonetic);
    }
    *string = biff_string{};
}

ResultCode xls_string_header(const uint8_t* buffer, uint32_t available, uint8_t* option,
                             uint32_t* run_bytes, uint32_t* phonetic, uint32_t* header_size) {
    if (available < 1)
        return kErrFailed;
    const uint8_t opt = buffer[0];
    uint32_t at = 1;
    uint32_t runs = 0;
    uint32_t phon = 0;
    // The optional fields have a fixed order, run count before phonetic size, and at tracks where
    // the next one starts. Each is checked against available before it is read.
    if (opt & kOptRuns) {
        if (available < at + 2)
            return kErrFailed;
        // A run takes 4 bytes, so a stored count of 3 gives 12. A 16-bit count times 4 cannot
        // overflow 32 bits.
        runs = uint32_t(get_ule16(buffer + at)) * 4;
        at += 2;
    }
    if (opt & kOptPhonetic) {
        if (available < at + 4)
            return kErrFailed;
        phon = get_ule32(buffer + at);
        at += 4;
    }
    // Results are stored only after every check has passed, so a failing call leaves the caller's
    // variables unchanged. Each may be null when it is not wanted.
    if (option != nullptr)
        *option = opt;
    if (run_bytes != nullptr)
        *run_bytes = runs;
    if (phonetic != nullptr)
        *phonetic = phon;
    if (header_size != nullptr)
        *header_size = at;
    return 0;
}

ResultCode xls_string_header_with_len(const uint8_t* buffer, uint32_t available, bool len8,
                                      uint32_t* count, uint8_t* option, uint32_t* run_bytes,
                                      uint32_t* phonetic, uint32_t* header_size) {
    const uint32_t field = len8 ? 1 : 2;
    // Must come before the subtraction below, which would wrap around to a huge size if the buffer
    // were shorter than the length field.
    if (available < field)
        return kErrFailed;
    uint32_t inner = 0;
    ResultCode rc =
        xls_string_header(buffer + field, available - field, option, run_bytes, phonetic, &inner);
    if (rc != 0)
        return rc;
    if (count != nullptr)
        *count = len8 ? buffer[0] : get_ule16(buffer);
    if (header_size != nullptr)
        *header_size = field + inner;
    return 0;
}

ResultCode xls_read_string_without_len(const uint8_t* buffer, uint32_t available, uint32_t count,
                                       uint16_t* dest, uint32_t* size) {
    uint8_t option = 0;
    uint32_t runs = 0;
    uint32_t phon = 0;
    uint32_t header = 0;
    ResultCode rc = xls_string_header(buffer, available, &option, &runs, &phon, &header);
    if (rc != 0)
        return rc;
    // Summed in 64 bits because count and the phonetic size are both 32-bit values from outside
    // and could wrap. For 5 wide characters without runs or phonetic data, whole is 1 + 10 = 11.
    const uint64_t chars = uint64_t(count) * ((option & kOptWide) ? 2 : 1);
    const uint64_t whole = uint64_t(header) + chars + runs + phon;
    if (whole > available)
        return kErrFailed;
    // Narrow characters are widened by zero extension, one byte to one UTF-16 unit. The runs and
    // phonetic bytes that follow are counted in whole but not decoded.
    const uint8_t* p = buffer + header;
    for (uint32_t i = 0; i < count; ++i)
        dest[i] = (option & kOptWide) ? get_ule16(p + 2 * i) : p[i];
    dest[count] = 0;
    if (size != nullptr)
        *size = uint32_t(whole);
    return 0;
}

ResultCode xls_read_string_header(const zuv_io* io, uint32_t position, uint8_t* option,
                                  uint32_t* run_bytes, uint32_t* phonetic, uint32_t* header_size) {
    if (io == nullptr || io->read == nullptr)
        return kErrMissingObject;
    // The longest header from the option byte on: 1 + 2 + 4 bytes. A string near the end of the
    // stream may yield fewer, so the decoder is given the number actually read.
    uint8_t head[7];
    ResultCode error = 0;
    const uint32_t got = io->read(io->ctx, head, sizeof head, position, &error);
    if (got == 0)
        return error != 0 ? error : kErrFileEnd;
    return xls_string_header(head, got, option, run_bytes, phonetic, header_size);
}

ResultCode xls_read_string_without_len_io(const zuv_io* io, uint32_t position, uint32_t count,
                                          uint16_t* dest, uint32_t* size) {
    uint8_t option = 0;
    uint32_t runs = 0;
    uint32_t phon = 0;
    uint32_t header = 0;
    ResultCode rc = xls_read_string_header(io, position, &option, &runs, &phon, &header);
    if (rc != 0)
        return rc;
    const uint32_t width = (option & kOptWide) ? 2 : 1;
    uint32_t at = position + header;
    // One read per character, so no scratch buffer is needed. If a read fails, dest holds the
    // characters so far without a terminator.
    for (uint32_t i = 0; i < count; ++i, at += width) {
        uint8_t unit[2] = {0, 0};
        rc = SstReadAt(io, at, unit, width);
        if (rc != 0)
            return rc;
        dest[i] = width == 2 ? get_ule16(unit) : unit[0];
    }
    dest[count] = 0;
    if (size != nullptr)
        *size = header + count * width + runs + phon;
    return 0;
}

// Works in two phases: the header is decoded and checked and memory is taken, then a loop consumes
// characters, runs and phonetic data in that order across records. A previous string in out is
// freed on success, so out must be zeroed or hold a valid string on entry; on failure it is
// untouched. The scratch buffer needs 11 bytes for stepping over, and kBiffRecordData bytes when
// the text is kept.
ResultCode xls_read_string(const xls_pool* pool, const zuv_io* io, uint32_t* position,
                           uint32_t* left, uint32_t* record_position, uint8_t* scratch,
                           biff_string* out, uint32_t flags) {
    if (pool == nullptr || io == nullptr || io->read == nullptr || io->get_size == nullptr ||
        position == nullptr || left == nullptr || scratch == nullptr)
        return kErrMissingObject;
    const bool len8 = (flags & XLS_STR_LEN8) != 0;
    ResultCode rc = 0;
    // The previous string may have ended exactly at the end of its record; this one then begins in
    // the next CONTINUE.
    if (*left == 0) {
        rc = SstEnterContinue(io, position, left, record_position);
        if (rc != 0)
            return rc;
    }

    // The header is never split over records.
    const uint32_t want = std::min<uint32_t>(11, *left);
    // Eleven bytes cover the longest header, 2 + 1 + 2 + 4 = 9, and one wide character after it.
    rc = SstReadAt(io, *position, scratch, want);
    if (rc != 0)
        return rc;
    uint32_t count = 0;
    uint8_t option = 0;
    uint32_t run_bytes = 0;
    uint32_t phon_bytes = 0;
    uint32_t header = 0;
    if (xls_string_header_with_len(scratch, want, len8, &count, &option, &run_bytes, &phon_bytes,
                                   &header) != 0)
        return kErrFailed;
    // At least one byte of the first character has to follow the header in the same record. The
    // appender reserves room for that character for this reason.
    if (count != 0 && want < header + 1)
        return kErrFailed;

    // What the string claims must fit in what the stream still holds, before any of it is
    // allocated: a damaged count or size would otherwise ask for up to 4 GB.
    const uint32_t stream_size = io->get_size(io->ctx);
    // Taking the smaller value gives a rest of 0, not a wrapped number, when the position already
    // lies past the end. The test below counts one byte per character, the least a string can
    // take.
    const uint64_t rest = uint64_t(stream_size) - std::min<uint64_t>(*position, stream_size);
    if (uint64_t(header) + count + uint64_t(run_bytes) + phon_bytes > rest)
        return kErrFailed;

    const bool keep_text = (flags & XLS_STR_TEXT) != 0 && out != nullptr;
    const bool keep_runs = (flags & XLS_STR_RUNS) != 0 && out != nullptr && run_bytes != 0;
    const bool keep_phon = (flags & XLS_STR_PHONETIC) != 0 && out != nullptr && phon_bytes != 0;
    // Built in a local so that out changes only on success. The run count and phonetic size are
    // filled in even when their data is not kept; the null pointers tell the two cases apart.
    biff_string got{};
    got.run_count = uint16_t(run_bytes / 4);
    got.phonetic_size = phon_bytes;
    auto fail = [&](ResultCode code) {
        biff_string_free(pool, &got);
        return code;
    };
    if (keep_text && count != 0) {
        // One unit more than count, for the terminator stored after the loop.
        got.text = static_cast<uint16_t*>(std::malloc((size_t(count) + 1) * 2));
        if (got.text == nullptr)
            return fail(kErrNoMemory);
    }
    if (keep_runs) {
        got.runs = static_cast<uint8_t*>(SstAlloc(pool, run_bytes));
        if (got.runs == nullptr)
            return fail(kErrNoMemory);
    }
    if (keep_phon) {
        got.phonetic = static_cast<uint8_t*>(SstAlloc(pool, phon_bytes));
        if (got.phonetic == nullptr)
            return fail(kErrNoMemory);
    }

    // Width belongs to the current stretch of characters, not to the string, and is set again at
    // each CONTINUE entered while characters are still due.
    uint32_t width = (option & kOptWide) ? 2 : 1;
    uint32_t chars_done = 0;
    uint32_t runs_done = 0;
    uint32_t phon_done = 0;
    *position += header;
    *left -= header;
    // Each pass uses up what the current record offers. The three stages are separate tests, not
    // alternatives, so runs can start in the record where the characters end, and phonetic data
    // where the runs end. If anything is still due, the next CONTINUE is entered.
    for (;;) {
        if (chars_done < count) {
            const uint32_t n = std::min(count - chars_done, *left / width);
            // Needed also when the text is not kept, since no read would then notice that the
            // cursor has passed the end of the stream.
            if (uint64_t(*position) + uint64_t(n) * width > stream_size)
                return fail(kErrFailed); // the record claims more than the stream holds
            // In pieces of the scratch buffer's size: a record may claim more than 8,224 bytes.
            for (uint32_t done = 0; keep_text && done < n;) {
                const uint32_t piece = std::min(n - done, kBiffRecordData / width);
                rc = SstReadAt(io, *position + done * width, scratch, piece * width);
                if (rc != 0)
                    return fail(rc);
                for (uint32_t i = 0; i < piece; ++i)
                    got.text[chars_done + done + i] =
                        width == 2 ? get_ule16(scratch + 2 * i) : uint16_t(scratch[i]);
                done += piece;
            }
            chars_done += n;
            *position += n * width;
            *left -= n * width;
            // Characters are still due but a byte is left over, which happens when a wide
            // character would be cut by the record's end. A character may not be split.
            if (chars_done < count && *left != 0)
                return fail(kErrFailed);
        }
        if (chars_done == count && runs_done < run_bytes) {
            // Rounds down to whole runs: with 10 bytes left, 8 are taken. If more runs are due,
            // the 2 bytes left over fail the test below, as a run may not be split either.
            const uint32_t n = std::min(run_bytes - runs_done, *left & ~3u);
            if (uint64_t(*position) + n > stream_size)
                return fail(kErrFailed);
            if (keep_runs && n != 0) {
                rc = SstReadAt(io, *position, got.runs + runs_done, n);
                if (rc != 0)
                    return fail(rc);
            }
            runs_done += n;
            *position += n;
            *left -= n;
            if (runs_done < run_bytes && *left != 0)
                return fail(kErrFailed);
        }
        if (chars_done == count && runs_done == run_bytes && phon_done < phon_bytes) {
            // Phonetic data is an opaque block and may be cut at any byte, so no remainder test is
            // needed.
            const uint32_t n = std::min(phon_bytes - phon_done, *left);
            if (uint64_t(*position) + n > stream_size)
                return fail(kErrFailed);
            if (keep_phon && n != 0) {
                rc = SstReadAt(io, *position, got.phonetic + phon_done, n);
                if (rc != 0)
                    return fail(rc);
            }
            phon_done += n;
            *position += n;
            *left -= n;
        }
        if (chars_done == count && runs_done == run_bytes && phon_done == phon_bytes)
            break;
        rc = SstEnterContinue(io, position, left, record_position);
        if (rc != 0)
            return fail(rc);
        if (chars_done < count) {
            // A continued run of characters starts with its own option byte.
            if (*left == 0)
                return fail(kErrFailed);
            uint8_t cont = 0;
            rc = SstReadAt(io, *position, &cont, 1);
            if (rc != 0)
                return fail(rc);
            // For example, a string can hold 8-bit characters up to the record's end and go on in
            // 16-bit units. Runs and phonetic data have no such byte when they continue.
            width = (cont & kOptWide) ? 2 : 1;
            *position += 1;
            *left -= 1;
        }
    }
    if (got.text != nullptr)
        got.text[count] = 0;
    if (out != nullptr) {
        // The old contents go first, then ownership of the new blocks passes to out by plain copy;
        // got must not be freed after that.
        biff_string_free(pool, out);
        *out = got;
    } else {
        biff_string_free(pool, &got);
    }
    return 0;
}

namespace {

// Cursor over the record being built. The length so far lives in the record's own header, so there
// is no second counter to keep in step. The Put methods do not check room; callers make sure of it
// beforehand.
struct SstAppender {
    const xls_pool* pool;
    uint8_t* record;
    const zuv_io* io;
    io_diff* overlay;
    uint32_t* position;
    uint32_t max;
    uint32_t length() const { return xls_rec_length(record); }
    void set_length(uint32_t n) { xls_rec_set_header(record, xls_rec_type(record), uint16_t(n)); }
    uint32_t room() const { return max - length(); }
    // Writes the record out and begins an empty CONTINUE.
    ResultCode Flush() {
        // Flushing an empty record is an error, which stops a loop that could place nothing from
        // writing empty CONTINUE records without end.
        if (length() == 0)
            return kErrFailed;
        const uint32_t whole = 4 + length();
        // The overlay takes precedence: when both are given, the record is inserted there and not
        // written through io.
        if (overlay != nullptr) {
            uint32_t at = *position;
            ResultCode rc = xls_insert_bytes(overlay, record, whole, &at);
            if (rc != 0)
                return rc;
        } else if (io != nullptr) {
            ResultCode rc = gdw_write_record(io, *position, record);
            if (rc != 0)
                return rc;
        } else {
            return kErrMissingObject;
        }
        *position += whole;
        // The buffer is reused from here on as a CONTINUE, so after a split the caller finds that
        // type in the record left over.
        xls_rec_set_header(record, kBiffRecContinue, 0);
        return 0;
    }
    void Put8(uint8_t v) {
        record[4 + length()] = v;
        set_length(length() + 1);
    }
    void Put16(uint16_t v) {
        put_le16(v, record + 4 + length());
        set_length(length() + 2);
    }
    void Put32(uint32_t v) {
        put_le32(v, record + 4 + length());
        set_length(length() + 4);
    }
    void PutBytes(const uint8_t* p, uint32_t n) {
        std::memcpy(record + 4 + length(), p, n);
        set_length(length() + n);
    }
};

// Null counts as empty. Counting stops at 65,535, the most a 16-bit length field can state.
uint32_t SstTextLength(const uint16_t* text) {
    uint32_t n = 0;
    if (text != nullptr)
        while (text[n] != 0 && n < 0xFFFF)
            ++n;
    return n;
}

} // namespace

ResultCode xls_append_string_to_rec(const xls_pool* pool, uint8_t* record, const zuv_io* io,
                                    io_diff* overlay, uint32_t* position, uint32_t max_length,
                                    bool len8, const biff_string* string) {
    if (record == nullptr || position == nullptr || string == nullptr)
        return kErrMissingObject;
    if (max_length > kBiffRecordData)
        max_length = kBiffRecordData;
    SstAppender a{pool, record, io, overlay, position, max_length};
    const uint16_t* text = string->text;
    uint32_t count = SstTextLength(text);
    if (len8 && count > 255) {
        count = 255;
        // Never leave half of a surrogate pair behind.
        if (text[254] >= 0xD800 && text[254] <= 0xDBFF)
            count = 254;
    }
    // Sizes count only when the data is present. A string read without XLS_STR_RUNS still has its
    // run count but a null pointer, and is written as plain text.
    const uint32_t runs = string->runs != nullptr ? uint32_t(string->run_count) * 4 : 0;
    const uint32_t phon = string->phonetic != nullptr ? string->phonetic_size : 0;
    uint8_t option = (runs != 0 ? kOptRuns : 0) | (phon != 0 ? kOptPhonetic : 0);
    // The first character is counted with the header, so the two stay in one record as
    // xls_read_string demands. If they do not fit in what is left, the record is flushed and the
    // string starts in a new CONTINUE.
    uint32_t header = SstHeaderBytes(len8, option);
    if (count != 0)
        header += text[0] > 0xFF ? 2 : 1;
    if (header > max_length)
        return kErrFailed;
    ResultCode rc = 0;
    if (a.length() + header > max_length) {
        rc = a.Flush();
        if (rc != 0)
            return rc;
    }
    if (len8)
        a.Put8(uint8_t(count));
    else
        a.Put16(uint16_t(count));
    // Remembered because the width is known only once the chunk's characters have been looked at;
    // the wide bit is then set in place.
    uint32_t option_at = 4 + a.length();
    a.Put8(option);
    if (runs != 0)
        a.Put16(uint16_t(runs / 4));
    if (phon != 0)
        a.Put32(phon);

    uint32_t done = 0;
    while (done < count) {
        // First assumes one byte per character and looks for a wide one among those that would
        // fit. If there is one, the chunk is halved: with room for 10 bytes, 5 characters are
        // written as 16-bit units. An odd byte of room stays outside the record's length.
        uint32_t n = std::min(count - done, a.room());
        bool wide = false;
        for (uint32_t i = 0; i < n && !wide; ++i)
            wide = text[done + i] > 0xFF;
        // The characters go straight into the record, its length set once.
        uint8_t* out = record + 4 + a.length();
        if (wide) {
            record[option_at] |= kOptWide;
            n = std::min(count - done, a.room() / 2);
            for (uint32_t i = 0; i < n; ++i)
                put_le16(text[done + i], out + 2 * i);
            a.set_length(a.length() + 2 * n);
        } else {
            for (uint32_t i = 0; i < n; ++i)
                out[i] = uint8_t(text[done + i]);
            a.set_length(a.length() + n);
        }
        done += n;
        if (done < count) {
            rc = a.Flush();
            if (rc != 0)
                return rc;
            // The new chunk gets its own option byte, at first narrow. The run and phonetic bits
            // stay in the string's first header alone.
            option_at = 4 + a.length();
            a.Put8(0);
        }
    }
    uint32_t runs_done = 0;
    while (runs_done < runs) {
        // Whole runs only, matching the reader: room for 10 bytes takes 8, and the record ends
        // there.
        const uint32_t n = std::min(runs - runs_done, a.room() & ~3u);
        a.PutBytes(string->runs + runs_done, n);
        runs_done += n;
        if (runs_done < runs) {
            rc = a.Flush();
            if (rc != 0)
                return rc;
        }
    }
    uint32_t phon_done = 0;
    while (phon_done < phon) {
        const uint32_t n = std::min(phon - phon_done, a.room());
        a.PutBytes(string->phonetic + phon_done, n);
        phon_done += n;
        if (phon_done < phon) {
            rc = a.Flush();
            if (rc != 0)
                return rc;
        }
    }
    return 0;
}

void xls_extsst_layout(uint32_t unique, uint16_t* per_bucket, uint32_t* buckets) {
    // Up to 8,216 strings there are 8 to a bucket, rounded up to 1,027 buckets at most, so the
    // record data stays at 2 + 8 x 1,027 = 8,218 bytes. From 8,217 on the bucket count is fixed
    // and the bucket size grows, starting at 9.
    if (uint64_t(unique) + 7 <= 8223) {
        *buckets = (unique + 7) / 8;
        *per_bucket = 8;
    } else {
        *buckets = 1027;
        *per_bucket = uint16_t(std::max<uint64_t>(8, (uint64_t(unique) + 1026) / 1027));
    }
}

ResultCode xls_write_EXTSST(const xls_pool* pool, uint8_t* scratch, uint8_t* record,
                            uint32_t sst_position, const zuv_io* io, uint32_t* position) {
    if (io == nullptr || position == nullptr || record == nullptr || scratch == nullptr)
        return kErrMissingObject;
    // Reads the two counts at the start of the SST data; the second, at offset 8 of the buffer, is
    // the number of unique strings.
    ResultCode rc = gdw_read_record(io, sst_position, record, 8);
    if (rc != 0)
        return rc;
    if (xls_rec_type(record) != kBiffRecSst || xls_rec_length(record) < 8)
        return kErrFailed;
    const uint32_t unique = get_ule32(record + 8);
    uint16_t per_bucket = 8;
    uint32_t buckets = 0;
    xls_extsst_layout(unique, &per_bucket, &buckets);

    xls_rec_set_header(record, kBiffRecExtSst, uint16_t(2 + 8 * buckets));
    put_le16(per_bucket, record + 4);
    // Strings start after the 4-byte record header and the two 4-byte counts, so the first entry's
    // offset within its record is 12.
    uint32_t at = sst_position + 12;
    uint16_t sst_length = 0;
    // Read from the stream again because the buffer now holds the EXTSST header.
    rc = gdw_read_header(io, sst_position, nullptr, &sst_length);
    if (rc != 0)
        return rc;
    uint32_t left = sst_length - 8u;
    // Position of the record that holds the cursor. xls_read_string updates it on each CONTINUE it
    // enters, which keeps the offsets stored below relative to the right record.
    uint32_t holder = sst_position;
    for (uint32_t i = 0; i < unique; ++i) {
        if (i % per_bucket == 0) {
            // A string that begins a CONTINUE is found at its start there.
            if (left == 0) {
                rc = SstEnterContinue(io, &at, &left, &holder);
                if (rc != 0)
                    return rc;
            }
            uint8_t* entry = record + 6 + 8 * (i / per_bucket);
            put_le32(at, entry);
            put_le16(uint16_t(at - holder), entry + 4);
            put_le16(0, entry + 6);
        }
        // No keep flags and no output: the string is only stepped over to find where the next one
        // starts.
        rc = xls_read_string(pool, io, &at, &left, &holder, scratch, nullptr, 0);
        if (rc != 0)
            return rc;
    }
    rc = gdw_write_record(io, *position, record);
    if (rc != 0)
        return rc;
    *position += 6 + 8 * buckets;
    return 0;
}

// Starts from the nearest usable bookmark at or before index, or from the first string, and steps
// forward, adding bookmarks on the way. The step is fixed on the first lookup and stays until
// xls_sst_free resets it.
ResultCode xls_sst_lookup(const xls_pool* pool, const zuv_io* io, xls_sst_table* table,
                          uint32_t index, biff_string* out, uint32_t flags) {
    if (pool == nullptr || io == nullptr || table == nullptr)
        return kErrMissingObject;
    if (index >= table->count)
        return kErrXlsDamaged;
    if (table->step == 0) {
        // Rounds count / 5,001 up, which keeps the bookmark number below 5,000: 5,001 strings give
        // a step of 1, and 5,002 a step of 2.
        table->step = std::max<uint32_t>(1, uint32_t((uint64_t(table->count) + 5000) / 5001));
        table->filled = 0;
    }
    if (table->marks == nullptr) {
        table->marks = static_cast<xls_sst_bookmark*>(
            SstAlloc(pool, sizeof(xls_sst_bookmark) * kXlsSstMaxBookmarks));
        table->filled = 0;
        // Without room for bookmarks every lookup walks from the start, which still answers.
    }
    const uint32_t step = table->step;
    uint32_t n = 0;
    uint32_t at = 0;
    uint32_t left = 0;
    if (index >= step && table->filled != 0) {
        // Bookmark k stands for string step x (k + 1); string 0 needs none. With a step of 4, one
        // bookmark filled and index 10, k is 0 and the walk starts at string 4, adding a bookmark
        // at string 8.
        const uint32_t k = std::min(index / step - 1, table->filled - 1);
        n = step * (k + 1);
        at = table->marks[k].position;
        left = table->marks[k].left;
    } else {
        uint16_t type = 0;
        uint16_t length = 0;
        ResultCode rc = gdw_read_header(io, table->position, &type, &length);
        if (rc != 0)
            return rc;
        if (type != kBiffRecSst || length < 8)
            return kErrFailed;
        at = table->position + 12;
        left = length - 8u;
    }
    uint8_t scratch[16];
    for (;; ++n) {
        if (n > 0 && n % step == 0 && table->marks != nullptr) {
            const uint32_t k = n / step - 1;
            // Bookmarks are filled in order without gaps, so filled alone tells which are valid.
            if (k == table->filled && k < kXlsSstMaxBookmarks) {
                table->marks[k].position = at;
                // May be 0 when the string before ended its record; xls_read_string then enters
                // the CONTINUE itself.
                table->marks[k].left = uint16_t(left);
                ++table->filled;
            }
        }
        if (n == index)
            break;
        ResultCode rc = xls_read_string(pool, io, &at, &left, nullptr, scratch, nullptr, 0);
        if (rc != 0)
            return rc;
    }
    // Decoding needs a record's worth of scratch; stepping over needs only the header.
    uint8_t big[kBiffRecordBuffer];
    ResultCode rc = xls_read_string(pool, io, &at, &left, nullptr, big, out, flags);
    return rc;
}

// Call after bytes are inserted or removed at position. Each bookmark is tested on its own, so a
// change inside the SST moves just those at or after it. The bytes left in their records are not
// adjusted.
void xls_sst_shift(xls_sst_table* table, uint32_t position, int32_t delta) {
    if (table == nullptr || delta == 0)
        return;
    if (table->position >= position)
        table->position = uint32_t(int64_t(table->position) + delta);
    if (table->step == 0 || table->marks == nullptr)
        return;
    for (uint32_t k = 0; k < table->filled; ++k)
        if (table->marks[k].position >= position)
            table->marks[k].position = uint32_t(int64_t(table->marks[k].position) + delta);
}

void xls_sst_free(const xls_pool* pool, xls_sst_table* table) {
    if (table == nullptr)
        return;
    if (pool != nullptr)
        SstFree(pool, table->marks);
    // Position and count keep their values. With step at 0 the next lookup works out the step anew
    // and allocates bookmarks again.
    table->marks = nullptr;
    table->filled = 0;
    table->step = 0;
}

void gdw_xls_value_from_rk(uint32_t rk, xls_value_t* value) {
    xls_value_empty(value);
    // The upper 30 bits as a signed number; the shift is done on a signed type so that negative
    // values keep their sign.
    const int32_t n = int32_t(rk) >> 2;
    switch (rk & 3) {
    case 0:
    case 1: {
        // The upper 30 bits are the top of a double whose other bits are zero: 0x3FF00000 gives
        // 1.0, and 0x3FF00001, with the lowest bit asking for a division by 100, gives 0.01.
        const uint64_t bits = uint64_t(rk & ~3u) << 32;
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        xls_value_double(value, (rk & 1) ? d / 100 : d);
        break;
    }
    case 2:
        xls_value_long(value, n);
        break;
    default:
        // An integer in hundredths, kept as an integer where it divides evenly: 12300 gives the
        // integer 123, 12345 the double 123.45.
        if (n % 100 == 0)
            xls_value_long(value, n / 100);
        else
            xls_value_double(value, n / 100.0);
        break;
    }
}

bool xls_rk_from_integer(int64_t number, uint32_t* rk) {
    // Two of the 32 bits are flags, so the range is -2^29 to 2^29 - 1. Inside it the
    // multiplication by 4 cannot overflow: 5 becomes 22, which gdw_xls_value_from_rk turns back
    // into 5. On false, rk is left alone.
    if (number < -(int64_t(1) << 29) || number >= (int64_t(1) << 29))
        return false;
    *rk = uint32_t(int32_t(number) * 4) | 2u;
    return true;
}
