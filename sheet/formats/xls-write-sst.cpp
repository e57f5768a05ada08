// The new stream's buffered reader and writer, and its shared-string table: every string cell's
// text once, found again by hash (so that a table of many distinct strings is built in linear
// time), and every old string with formatting runs or phonetic data once, copied whole; written
// as SST and CONTINUE records with its EXTSST.
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/io/io-cache.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-globals.h"
#include "sheet/formats/xls-row-blocks.h"
#include "sheet/formats/xls-save-imp.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace xlssave {

namespace {

constexpr uint32_t kReadChunk = 256 * 1024;
constexpr uint32_t kWriteChunk = 256 * 1024;
/// A piece at least this long (kept records copied whole) goes to the base as it is rather
/// than through the buffer: copying it there first would only move every kept byte once more.
constexpr uint32_t kWriteThrough = 32 * 1024;

} // namespace

// ---- Reading the old stream ----

void SourceReader::Reset() {
    m_size = m_io->get_size ? m_io->get_size(m_io->ctx) : 0;
    m_start = 0;
    m_length = 0;
}

ResultCode SourceReader::Fill(uint32_t pos, uint32_t count) {
    if (pos >= m_start && uint64_t(pos) + count <= uint64_t(m_start) + m_length)
        return 0;
    if (uint64_t(pos) + count > m_size)
        return kErrXlsDamaged;
    uint32_t want = std::max(count, std::min(kReadChunk, m_size - pos));
    if (m_buffer.size() < want)
        m_buffer.resize(want);
    ResultCode error = 0;
    uint32_t got = m_io->read(m_io->ctx, m_buffer.data(), want, pos, &error);
    if (got < count) {
        m_length = 0;
        return error ? error : kErrFileEnd;
    }
    m_start = pos;
    m_length = got;
    return 0;
}

ResultCode SourceReader::Header(uint32_t pos, uint16_t* type, uint16_t* length) {
    if (uint64_t(pos) + 4 > m_size) {
        *type = 0;
        *length = 0;
        return 0;
    }
    OSTX_TRY(Fill(pos, 4));
    const uint8_t* h = m_buffer.data() + (pos - m_start);
    *type = uint16_t(h[0] | (h[1] << 8));
    *length = uint16_t(h[2] | (h[3] << 8));
    if (*length > kBiffRecordData || uint64_t(pos) + 4 + *length > m_size)
        return kErrXlsDamaged;
    return 0;
}

ResultCode SourceReader::Record(uint32_t pos, const uint8_t** record) {
    uint16_t type = 0, length = 0;
    if (AtEnd(pos))
        return kErrXlsDamaged;
    OSTX_TRY(Header(pos, &type, &length));
    return Bytes(pos, 4u + length, record);
}

ResultCode SourceReader::Bytes(uint32_t pos, uint32_t count, const uint8_t** bytes) {
    OSTX_TRY(Fill(pos, count));
    *bytes = m_buffer.data() + (pos - m_start);
    return 0;
}

ResultCode SourceReader::Buffered(uint32_t pos, const uint8_t** bytes, uint32_t* available) {
    if (pos >= m_size) {
        *bytes = nullptr;
        *available = 0;
        return 0;
    }
    OSTX_TRY(Fill(pos, std::min<uint32_t>(4u + kBiffRecordData, m_size - pos)));
    *bytes = m_buffer.data() + (pos - m_start);
    *available = m_start + m_length - pos;
    return 0;
}

// ---- Writing the new stream ----

DestWriter::DestWriter(const zuv_io* base) : m_base(base) {
    m_io.read = IoRead;
    m_io.write = IoWrite;
    m_io.get_size = IoSize;
    m_io.change_size = IoChangeSize;
    m_io.ctx = this;
    m_buffer.reserve(kWriteChunk + kBiffRecordBuffer);
}

ResultCode DestWriter::Flush() {
    return FlushTo(uint32_t(m_buffer.size()));
}

ResultCode DestWriter::WriteBase(const uint8_t* data, uint32_t count, uint32_t pos) {
    if (m_base->write == nullptr)
        return kErrNotImplemented;
    ResultCode rc = 0;
    if (m_base->write(m_base->ctx, data, count, pos, &rc) != count)
        return rc ? rc : kErrFileDiskFull;
    return 0;
}

ResultCode DestWriter::FlushTo(uint32_t n) {
    if (n == 0)
        return 0;
    OSTX_TRY(WriteBase(m_buffer.data(), n, m_start));
    m_start += n;
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + n);
    return 0;
}

ResultCode DestWriter::Append(const void* data, uint32_t count) {
    if (uint64_t(Pos()) + count > 0xFFFFFFF0u)
        return kErrFailed;
    const auto* p = static_cast<const uint8_t*>(data);
    // What goes to the base ends on a page boundary of the stream (but for the last piece and
    // what a read or a patch needs there first): a cache below takes whole pages without
    // reading them first, and lets them through.
    if (count >= kWriteThrough) {
        const uint32_t to_boundary =
            (kIoCachePageSize - Pos() % kIoCachePageSize) % kIoCachePageSize;
        const uint32_t head = std::min(to_boundary, count);
        m_buffer.insert(m_buffer.end(), p, p + head);
        p += head;
        count -= head;
        OSTX_TRY(Flush());
        const uint32_t whole = count - count % kIoCachePageSize;
        if (whole > 0) {
            OSTX_TRY(WriteBase(p, whole, m_start));
            m_start += whole;
            p += whole;
            count -= whole;
        }
        m_buffer.insert(m_buffer.end(), p, p + count);
        return 0;
    }
    m_buffer.insert(m_buffer.end(), p, p + count);
    if (m_buffer.size() >= kWriteChunk) {
        const uint32_t end = Pos() - Pos() % kIoCachePageSize;
        return FlushTo(end > m_start ? end - m_start : uint32_t(m_buffer.size()));
    }
    return 0;
}

ResultCode DestWriter::Record(uint16_t type, const void* data, uint32_t length) {
    if (length > kBiffRecordData)
        return kErrFailed;
    uint8_t head[4];
    xls_rec_set_header(head, type, uint16_t(length));
    OSTX_TRY(Append(head, 4));
    return length ? Append(data, length) : 0;
}

ResultCode DestWriter::Patch(uint32_t pos, const void* data, uint32_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (uint64_t(pos) + count > Pos())
        return kErrFailed;
    // The part already on the base is written there, the rest goes into the buffer.
    if (pos < m_start) {
        const uint32_t n = std::min(count, m_start - pos);
        OSTX_TRY(WriteBase(p, n, pos));
        pos += n;
        p += n;
        count -= n;
    }
    if (count)
        std::memcpy(m_buffer.data() + (pos - m_start), p, count);
    return 0;
}

ResultCode DestWriter::PatchLe32(uint32_t pos, uint32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                    uint8_t(value >> 24)};
    return Patch(pos, b, 4);
}

uint32_t DestWriter::IoRead(void* ctx, void* buffer, uint32_t length, uint32_t offset,
                            ResultCode* error) {
    auto* self = static_cast<DestWriter*>(ctx);
    if (ResultCode rc = self->Flush()) {
        *error = rc;
        return 0;
    }
    return self->m_base->read(self->m_base->ctx, buffer, length, offset, error);
}

uint32_t DestWriter::IoWrite(void* ctx, const void* data, uint32_t length, uint32_t offset,
                             ResultCode* error) {
    auto* self = static_cast<DestWriter*>(ctx);
    ResultCode rc = 0;
    const uint32_t end = self->Pos();
    if (offset > end) {
        // A gap reads as zeros, as on every store.
        std::vector<uint8_t> zeros(offset - end, 0);
        rc = self->Append(zeros.data(), uint32_t(zeros.size()));
    }
    if (rc == 0) {
        const uint32_t at = std::max(offset, self->Pos());
        const uint32_t inside = offset < at ? std::min(length, at - offset) : 0;
        if (inside)
            rc = self->Patch(offset, data, inside);
        if (rc == 0 && inside < length)
            rc = self->Append(static_cast<const uint8_t*>(data) + inside, length - inside);
    }
    if (rc != 0) {
        *error = rc;
        if (self->error == 0)
            self->error = rc;
        return 0;
    }
    return length;
}

uint32_t DestWriter::IoSize(void* ctx) {
    auto* self = static_cast<DestWriter*>(ctx);
    const uint32_t base = self->m_base->get_size ? self->m_base->get_size(self->m_base->ctx) : 0;
    return std::max(base, self->Pos());
}

ResultCode DestWriter::IoChangeSize(void* ctx, uint32_t size) {
    auto* self = static_cast<DestWriter*>(ctx);
    OSTX_TRY(self->Flush());
    if (self->m_base->change_size == nullptr)
        return kErrNotImplemented;
    return self->m_base->change_size(self->m_base->ctx, size);
}

// ---- The shared strings ----

uint32_t TextTable::Find(std::u16string_view text, uint32_t hash) const {
    if (m_slots.empty())
        return kNone;
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (slot.number == kNone)
            return kNone;
        if (slot.hash == hash && slot.length == text.size() &&
            Text(slot.offset, slot.length) == text)
            return slot.number;
    }
}

void TextTable::Grow() {
    std::vector<Slot> old(std::max<size_t>(64, 2 * m_slots.size()), Slot{0, kNone, 0, 0});
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.number == kNone)
            continue;
        size_t at = slot.hash & mask;
        while (m_slots[at].number != kNone)
            at = (at + 1) & mask;
        m_slots[at] = slot;
    }
}

void TextTable::Add(std::u16string_view text, uint32_t hash, uint32_t number) {
    if (m_chars.size() + text.size() > 0xFFFFFFFFu)
        throw std::length_error("text table");
    // At most half full, so that a probe ends soon.
    if (2 * (size_t(m_used) + 1) > m_slots.size())
        Grow();
    m_last_offset = uint32_t(m_chars.size());
    m_chars.insert(m_chars.end(), text.begin(), text.end());
    const size_t mask = m_slots.size() - 1;
    size_t at = hash & mask;
    while (m_slots[at].number != kNone)
        at = (at + 1) & mask;
    m_slots[at] = Slot{hash, number, m_last_offset, uint32_t(text.size())};
    ++m_used;
}

namespace {

constexpr uint8_t kStringBits = XLS_CELL_NEW_TEXT | XLS_CELL_RICH_TEXT;

bool IsText(const xls_cell_t* cell) {
    return cell->value.kind == XLS_VALUE_PLAIN && cell->value.basic.kind == XLS_BASIC_STRING;
}

std::u16string_view TextOf(const xls_cell_t* cell) {
    const uint16_t* text = cell->value.basic.string;
    if (text == nullptr)
        return {};
    return {reinterpret_cast<const char16_t*>(text), ucs2_len(text)};
}

uint32_t HashOf(std::u16string_view text) {
    return ucs2_hash(reinterpret_cast<const uint16_t*>(text.data()), text.size());
}

// The cell still holds the old table's string at its stored index, and that string has more
// than its text.
bool HoldsOldRichString(const xls_cell_t* cell) {
    return (cell->flags & kStringBits) == XLS_CELL_RICH_TEXT;
}

// What the old table's string at index is, read once: the cells' marks are only trusted as far
// as the string's text equals the cell's.
ResultCode LearnOldString(xls_file* wb, SstNumbering* sst, uint32_t index,
                          SstNumbering::Rich** out) {
    auto found = sst->rich.find(index);
    if (found == sst->rich.end()) {
        biff_string old{};
        const ResultCode rc = xls_read_sst_string(wb, index, &old, XLS_STR_TEXT);
        // An index the table does not hold (marks left behind by a cell that could not be
        // brought up to date) leaves the cell's text to be written plain; a read error ends
        // the save.
        if (rc != 0 && rc != kErrXlsDamaged && rc != kErrFailed)
            return rc;
        SstNumbering::Rich learnt;
        learnt.readable = rc == 0;
        learnt.more = old.run_count != 0 || old.phonetic_size != 0;
        if (old.text != nullptr)
            learnt.text.assign(reinterpret_cast<const char16_t*>(old.text), ucs2_len(old.text));
        biff_string_free(&wb->pool, &old);
        found = sst->rich.emplace(index, std::move(learnt)).first;
    }
    *out = &found->second;
    return 0;
}

// Numbers one string cell: its new index and the shared-string marks it has on the new file.
ResultCode NumberText(xls_file* wb, SstNumbering* sst, const xls_cell_t* cell, uint32_t* number,
                      uint8_t* flags) {
    const std::u16string_view text = TextOf(cell);
    if (HoldsOldRichString(cell)) {
        SstNumbering::Rich* old = nullptr;
        OSTX_TRY(LearnOldString(wb, sst, cell->value.sst_index, &old));
        if (old->more && old->text == text) {
            if (old->number == SstNumbering::kNone) {
                old->number = uint32_t(sst->entries.size());
                sst->entries.push_back({0, 0, cell->value.sst_index, true});
            }
            *number = old->number;
            *flags = XLS_CELL_RICH_TEXT;
            return 0;
        }
    }
    const uint32_t hash = HashOf(text);
    *number = sst->plain.Find(text, hash);
    if (*number == TextTable::kNone) {
        *number = uint32_t(sst->entries.size());
        sst->plain.Add(text, hash, *number);
        sst->entries.push_back({sst->plain.LastOffset(), uint32_t(text.size()), 0, false});
    }
    *flags = 0;
    return 0;
}

} // namespace

bool SstNumbering::Find(const xls_cell_t* cell, uint32_t* out) const {
    const std::u16string_view text = TextOf(cell);
    if (HoldsOldRichString(cell)) {
        auto old = rich.find(cell->value.sst_index);
        if (old != rich.end() && old->second.number != kNone && old->second.text == text) {
            *out = old->second.number;
            return true;
        }
    }
    *out = plain.Find(text, HashOf(text));
    return *out != TextTable::kNone;
}

ResultCode CanKeepOldStrings(xls_file* wb, SourceReader& source, bool* can) {
    *can = false;
    const xls_book_t* book = wb->book;
    // A save that writes every block reaches every cell anyway.
    if (book->sst.position == 0 || book->save_all_blocks || source.AtEnd(book->sst.position))
        return 0;
    uint16_t type = 0, length = 0;
    OSTX_TRY(source.Header(book->sst.position, &type, &length));
    if (type != kBiffRecSst || length < 8)
        return 0;
    // Every string the table counts must be there (its EXTSST is made from them): stepping to
    // the last reads the table once.
    if (book->sst.count != 0) {
        const ResultCode rc = xls_read_sst_string(wb, book->sst.count - 1, nullptr, 0);
        if (rc == kErrNoMemory)
            return rc;
        if (rc != 0)
            return 0;
    }
    *can = true;
    return 0;
}

ResultCode KeptIndex(xls_file* wb, SstNumbering* sst, const xls_cell_t* cell, uint32_t* index) {
    if (!IsText(cell) || (cell->flags & XLS_CELL_NEW_TEXT) != 0 ||
        cell->value.sst_index >= wb->book->sst.count)
        return kErrXlsStringsChanged;
    try {
        SstNumbering::Rich* old = nullptr;
        OSTX_TRY(LearnOldString(wb, sst, cell->value.sst_index, &old));
        // A string with runs that the cell no longer claims would be written plain.
        if (!old->readable || old->text != TextOf(cell) || (old->more && !HoldsOldRichString(cell)))
            return kErrXlsStringsChanged;
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    *index = cell->value.sst_index;
    return 0;
}

ResultCode NumberStrings(xls_file* wb, SstNumbering* sst) {
    for (uint32_t s = 0; s < wb->sheet_info.count; ++s) {
        xls_sheet_t* sheet = wb->sheets[s];
        gdw_cell_cache_it_t it{};
        gdw_cell_cache_init_it(&sheet->cells, &it);
        for (;;) {
            ResultCode error = 0;
            auto_cell_t cell(gdw_cell_cache_next_cell(&it, &error));
            if (!cell) {
                OSTX_TRY(error);
                break;
            }
            uint32_t number = cell->value.sst_index;
            uint8_t flags = 0;
            try {
                if (IsText(cell.get())) {
                    ++sst->total;
                    OSTX_TRY(NumberText(wb, sst, cell.get(), &number, &flags));
                }
                // On the new file every cell's text is the new table's string at its new index.
                if (sst->keep_updates &&
                    ((cell->flags & kStringBits) != flags || cell->value.sst_index != number))
                    sst->updates.push_back({s, cell->col, cell->row, number, flags});
            } catch (const std::bad_alloc&) {
                return kErrNoMemory;
            } catch (const std::length_error&) {
                return kErrNoMemory;
            }
        }
    }
    return 0;
}

namespace {

// The old table's SST and CONTINUE records, byte for byte.
ResultCode CopyOldSst(const xls_book_t* book, SourceReader& source, DestWriter& dest) {
    uint32_t pos = book->sst.position;
    uint16_t type = 0, length = 0;
    OSTX_TRY(source.Header(pos, &type, &length));
    if (type != kBiffRecSst || length < 8)
        return kErrXlsDamaged;
    uint32_t end = pos + 4u + length;
    while (!source.AtEnd(end)) {
        OSTX_TRY(source.Header(end, &type, &length));
        if (type != kBiffRecContinue)
            break;
        end += 4u + length;
    }
    while (pos < end) {
        const uint32_t n = std::min(end - pos, kReadChunk);
        const uint8_t* bytes = nullptr;
        OSTX_TRY(source.Bytes(pos, n, &bytes));
        OSTX_TRY(dest.Append(bytes, n));
        pos += n;
    }
    return 0;
}

} // namespace

ResultCode WriteSst(xls_file* wb, SourceReader& source, DestWriter& dest, StreamCounterparts& out) {
    xls_book_t* book = wb->book;
    const xls_pool* pool = &wb->pool;
    out.sst_pos = dest.Pos();
    if (out.sst.keep_old) {
        OSTX_TRY(CopyOldSst(book, source, dest));
        out.sst_count = book->sst.count;
        uint32_t pos = dest.Pos();
        const ResultCode rc =
            xls_write_EXTSST(pool, book->rec[0], book->rec[1], out.sst_pos, dest.Io(), &pos);
        return rc != 0 && dest.error ? dest.error : rc;
    }
    const uint32_t distinct = uint32_t(out.sst.entries.size());
    uint8_t* record = book->rec[1];
    xls_rec_set_header(record, kBiffRecSst, 8);
    std::memset(record + 4, 0, 8);
    uint32_t pos = dest.Pos();
    std::u16string plain;
    for (const SstNumbering::Entry& entry : out.sst.entries) {
        biff_string s{};
        if (!entry.rich) {
            // The writer takes a terminated text: one at a time, in a buffer kept between them.
            const std::u16string_view text = out.sst.plain.Text(entry.offset, entry.length);
            plain.assign(text.begin(), text.end());
            s.text = const_cast<uint16_t*>(reinterpret_cast<const uint16_t*>(plain.c_str()));
        } else {
            // Read again rather than kept since numbering: one string's runs at a time.
            OSTX_TRY(xls_read_sst_string(wb, entry.old_index, &s,
                                         XLS_STR_TEXT | XLS_STR_RUNS | XLS_STR_PHONETIC));
        }
        ResultCode rc =
            xls_append_string_to_rec(pool, record, dest.Io(), nullptr, &pos, kBiffRecordData,
                                     false, &s);
        if (entry.rich)
            biff_string_free(pool, &s);
        if (rc != 0)
            return dest.error ? dest.error : rc;
    }
    auto put32 = [](uint8_t* p, uint32_t v) {
        for (int b = 0; b < 4; ++b)
            p[b] = uint8_t(v >> (8 * b));
    };
    if (xls_rec_type(record) == kBiffRecSst) {
        put32(record + 4, out.sst.total);
        put32(record + 8, distinct);
        OSTX_TRY(dest.Append(record, 4u + xls_rec_length(record)));
    } else {
        if (xls_rec_length(record) != 0)
            OSTX_TRY(dest.Append(record, 4u + xls_rec_length(record)));
        uint8_t counts[8];
        put32(counts, out.sst.total);
        put32(counts + 4, distinct);
        OSTX_TRY(dest.Patch(out.sst_pos + 4, counts, 8));
    }
    out.sst_count = distinct;
    pos = dest.Pos();
    ResultCode rc =
        xls_write_EXTSST(pool, book->rec[0], record, out.sst_pos, dest.Io(), &pos);
    if (rc != 0)
        return dest.error ? dest.error : rc;
    return 0;
}

} // namespace xlssave
