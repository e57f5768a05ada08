// The paragraph bounds of the whole document text (DLvc): loaded from a file this engine wrote,
// else built at the end of opening from the piece table and the paragraph pages, and then
// given each paragraph's table and list entry.
#include <cstring>
#include <memory>
#include <new>

#include "core/byte-order.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/stream.h"

namespace {
/// FibRgW97.wMagicRevised of a file this engine wrote (its paragraph bounds are stored), and of
/// one written in the layout before it (the stored bounds are dropped and built again).
constexpr uint16_t kRevisedByEngine = 0x4432;
constexpr uint16_t kRevisedOlderLayout = 0x4431;
/// Paragraph ends are written through a buffer of this many bytes.
constexpr unsigned kEndBufferSize = 40960;
/// List entries are generated for this many paragraphs at a time.
constexpr unsigned kEntryBatch = 1024;
/// The last paragraph is stored this much longer than the text.
constexpr unsigned kLastParagraphExtra = 2;
constexpr unsigned kBoundsEntrySize = 8;

/// Writes little-endian u32s and zero bytes to a stream through one buffer.
class EndWriter {
public:
    EndWriter(DStream* stream, unsigned at) : m_stream(stream), m_at(at) {}
    ResultCode Init() {
        m_buffer.reset(new (std::nothrow) uint8_t[kEndBufferSize]);
        return m_buffer ? kResultOk : kErrModelNoMemory;
    }
    ResultCode Put(uint32_t value) {
        if (m_used + 4 > kEndBufferSize)
            OSTX_TRY(Flush());
        put_le32(value, m_buffer.get() + m_used);
        m_used += 4;
        m_written += 4;
        return kResultOk;
    }
    ResultCode PutZeros(unsigned count) {
        while (count > 0) {
            if (m_used == kEndBufferSize)
                OSTX_TRY(Flush());
            const unsigned n = std::min(count, kEndBufferSize - m_used);
            std::memset(m_buffer.get() + m_used, 0, n);
            m_used += n;
            m_written += n;
            count -= n;
        }
        return kResultOk;
    }
    ResultCode Flush() {
        unsigned wrote = 0;
        // The walk between flushes reads the table stream too (the bin tables): each flush
        // goes back to where the last one ended.
        OSTX_TRY(m_stream->Seek(m_at, IZuvStream::kFromStart));
        OSTX_TRY(m_stream->Write(m_used, m_buffer.get(), &wrote));
        if (wrote != m_used)
            return kErrFileDiskFull;
        m_at += m_used;
        m_used = 0;
        return kResultOk;
    }
    uint64_t Written() const { return m_written; }

private:
    DStream* m_stream;
    unsigned m_at;
    std::unique_ptr<uint8_t[]> m_buffer;
    unsigned m_used = 0;
    uint64_t m_written = 0;
};
} // namespace

ResultCode DWordModel::ComputeParagraphEndCP(uint32_t cp, uint32_t* end) {
    DPieceTable* pieces = GetPieceTable();
    DPapx* pages = GetParaPages();
    if (!pieces || !pages || !end)
        return kErrBadArgument;
    unsigned first = 0;
    OSTX_TRY(pieces->GetPieceIndex(cp, &first));
    // The mark may lie in any later piece; each piece is looked at once.
    const unsigned count = pieces->GetPieceCount();
    for (unsigned i = first; i < count; ++i) {
        unsigned cpStart = 0, cpEnd = 0, fcStart = 0, fcEnd = 0;
        wdPCD pcd;
        OSTX_TRY(pieces->GetPieceByIndex(i, &cpStart, &cpEnd, &fcStart, &fcEnd, &pcd));
        const unsigned width = DPieceTable::IsCompressed(pcd.fc) ? 1 : 2;
        const uint32_t offset = i == first ? fcStart + (cp - cpStart) * width : fcStart;
        if (pages->SwitchFkpsByOffset(offset) != kResultOk)
            continue; // no paragraph page covers this piece: its mark lies further on
        // The smallest run limit past the offset: the first paragraph mark at or after it.
        uint32_t limit = 0;
        bool found = false;
        const unsigned runs = pages->GetFkpEntryCount();
        for (unsigned r = 0; r < runs; ++r) {
            uint32_t runFirst = 0, runLimit = 0;
            if (pages->GetFkpEntryByIndex(r, &runFirst, &runLimit, nullptr, nullptr, nullptr) !=
                kResultOk)
                break;
            if (runLimit > offset && (!found || runLimit < limit)) {
                limit = runLimit;
                found = true;
            }
        }
        if (found && limit <= fcEnd) {
            *end = cpStart + (limit - fcStart + width - 1) / width;
            return kResultOk;
        }
    }
    // No mark after cp: the paragraph runs to the end of the text.
    unsigned last = 0;
    OSTX_TRY(pieces->GetPieceTableRange(nullptr, &last));
    *end = last;
    return kResultOk;
}

ResultCode DWordModel::LoadParagraphCharacterBounds(unsigned /*changeCount*/, bool /*fresh*/) {
    DLvc* lvc = nullptr;
    if (!m_objects[DataSlot::kListCache]) {
        lvc = new (std::nothrow) DLvc();
        if (!lvc)
            return kErrModelNoMemory;
        m_objects[DataSlot::kListCache] = lvc;
    } else {
        lvc = static_cast<DLvc*>(m_objects[DataSlot::kListCache]);
    }
    DPieceTable* pieces = GetPieceTable();
    if (pieces)
        pieces->EnableCache(true);
    const uint16_t revised =
        static_cast<uint16_t>(m_fib->GetFib()->shortValues[DFib::kShortReserved2]);
    if (revised == kRevisedByEngine) {
        OSTX_TRY(lvc->Load(&m_loadParams, IFib::kParaListCache));
        m_lvc = lvc;
        return kResultOk;
    }
    if (revised == kRevisedOlderLayout)
        OSTX_TRY(lvc->PrepareForUpgrade(&m_loadParams, IFib::kParaListCache));
    OSTX_TRY(BuildParagraphBounds());
    OSTX_TRY(lvc->Load(&m_loadParams, IFib::kParaListCache));
    m_lvc = lvc;
    return GenerateListEntries();
}

ResultCode DWordModel::BuildParagraphBounds() {
    const wdFIB* fib = m_fib->GetFib();
    uint64_t total = 0;
    for (unsigned i = DFib::kLongCcpText; i <= DFib::kLongCcpHdrTxbx; ++i)
        total += static_cast<uint32_t>(fib->longValues[i]);
    // A CP is 32 bits and the last end is stored 2 larger.
    if (total > 0xFFFFFFFFull - kLastParagraphExtra)
        return kErrFibMalformed;
    unsigned start = 0;
    OSTX_TRY(m_table->GetSize(&start));
    EndWriter out(m_table, start);
    OSTX_TRY(out.Init());
    OSTX_TRY(out.Put(0));
    uint32_t previous = 0;
    unsigned paragraphs = 0;
    const auto limit = static_cast<uint32_t>(total);
    do {
        uint32_t end = limit;
        if (previous < limit) {
            const ResultCode rc = ComputeParagraphEndCP(previous, &end);
            if (rc == kErrPieceNotFound)
                end = limit; // text the pieces do not hold joins the last paragraph
            else if (rc != kResultOk)
                return rc;
        }
        // A damaged page can name a mark at or before where the walk stands: the rest of the
        // text then becomes one paragraph, so the walk always ends.
        if (end <= previous || end > limit)
            end = limit;
        ++paragraphs;
        OSTX_TRY(out.Put(end == limit ? end + kLastParagraphExtra : end));
        previous = end;
    } while (previous < limit);
    OSTX_TRY(out.PutZeros(paragraphs * kBoundsEntrySize));
    OSTX_TRY(out.Flush());
    if (out.Written() > 0xFFFFFFFFull - start)
        return kErrFibMalformed;
    m_fib->SetDataPos(IFib::kParaListCache, start);
    m_fib->SetDataLength(IFib::kParaListCache, static_cast<uint32_t>(out.Written()));
    return kResultOk;
}

ResultCode DWordModel::GenerateListEntries() {
    const unsigned count = m_lvc->GetCount();
    std::unique_ptr<wdSmallPAP[]> paps(new (std::nothrow) wdSmallPAP[kEntryBatch]);
    if (!paps)
        return kErrModelNoMemory;
    // Built in order, so a list's earlier paragraphs are remembered rather than searched for
    // (a search per list start is quadratic in a document of many short lists).
    std::unordered_set<uint32_t> seen;
    for (unsigned batch = 0; batch < count; batch += kEntryBatch) {
        const unsigned n = std::min(kEntryBatch, count - batch);
        for (unsigned k = 0; k < n; ++k) {
            unsigned start = 0, end = 0;
            OSTX_TRY(m_lvc->GetRangeByIndex(batch + k, &start, &end, nullptr));
            OSTX_TRY(GetParagraphFormat(start, nullptr, nullptr, &paps[k]));
        }
        for (unsigned k = 0; k < n; ++k)
            OSTX_TRY(MakeLvcEntry(batch + k, &paps[k], false, false, &seen));
    }
    return kResultOk;
}
