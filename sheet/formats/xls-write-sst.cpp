// The new stream's buffered reader and writer, and its shared-string table: every string cell's
// text once, found again by hash (so that a table of many distinct strings is built in linear
// time), written as SST and CONTINUE records with its EXTSST.
#include "sheet/core/ucs2-string.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-save-imp.h"

#include <algorithm>
#include <cstring>

namespace xlssave {

namespace {

constexpr uint32_t kReadChunk = 256 * 1024;
constexpr uint32_t kWriteChunk = 256 * 1024;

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
    if (m_buffer.empty())
        return 0;
    ResultCode rc = 0;
    const uint32_t n = uint32_t(m_buffer.size());
    if (m_base->write == nullptr)
        return kErrNotImplemented;
    if (m_base->write(m_base->ctx, m_buffer.data(), n, m_start, &rc) != n)
        return rc ? rc : kErrFileDiskFull;
    m_start += n;
    m_buffer.clear();
    return 0;
}

ResultCode DestWriter::Append(const void* data, uint32_t count) {
    if (uint64_t(Pos()) + count > 0xFFFFFFF0u)
        return kErrFailed;
    const auto* p = static_cast<const uint8_t*>(data);
    m_buffer.insert(m_buffer.end(), p, p + count);
    if (m_buffer.size() >= kWriteChunk)
        return Flush();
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
        ResultCode rc = 0;
        if (m_base->write(m_base->ctx, p, n, pos, &rc) != n)
            return rc ? rc : kErrFileDiskFull;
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

size_t U16Hash::operator()(const std::u16string& s) const {
    return ucs2_hash(reinterpret_cast<const uint16_t*>(s.data()), s.size());
}

bool SstNumbering::Find(const uint16_t* text, uint32_t* out) const {
    std::u16string key;
    if (text)
        key.assign(reinterpret_cast<const char16_t*>(text), ucs2_len(text));
    auto it = index.find(key);
    if (it == index.end())
        return false;
    *out = it->second;
    return true;
}

ResultCode NumberStrings(xls_file* wb, SstNumbering* sst) {
    std::u16string key;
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
            const xls_value_t& v = cell->value;
            if (v.kind != XLS_VALUE_PLAIN || v.basic.kind != XLS_BASIC_STRING)
                continue;
            ++sst->total;
            const uint16_t* text = v.basic.string;
            key.clear();
            if (text)
                key.assign(reinterpret_cast<const char16_t*>(text), ucs2_len(text));
            try {
                auto [at, added] = sst->index.emplace(key, uint32_t(sst->texts.size()));
                if (added)
                    sst->texts.push_back(&at->first);
            } catch (const std::bad_alloc&) {
                return kErrNoMemory;
            }
        }
    }
    return 0;
}

ResultCode WriteSst(xls_file* wb, DestWriter& dest, StreamCounterparts& out) {
    xls_book_t* book = wb->book;
    const xls_pool* pool = &wb->pool;
    out.sst_pos = dest.Pos();
    const uint32_t distinct = uint32_t(out.sst.texts.size());
    uint8_t* record = book->rec[1];
    xls_rec_set_header(record, kBiffRecSst, 8);
    std::memset(record + 4, 0, 8);
    uint32_t pos = dest.Pos();
    for (const std::u16string* text : out.sst.texts) {
        biff_string s{};
        s.text = const_cast<uint16_t*>(reinterpret_cast<const uint16_t*>(text->c_str()));
        ResultCode rc =
            xls_append_string_to_rec(pool, record, dest.Io(), nullptr, &pos, kBiffRecordData,
                                     false, &s);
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
