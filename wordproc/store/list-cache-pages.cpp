/*
 * Keeps the list-level cache at one page, one run and one bin-table entry. Load checks the stored
 * bin table, blanks its FIB pair if the check fails, lets the base class bind or build the cache,
 * then folds the entries into the first and restamps its page. Load has to come first, since it
 * stores the table stream and text bounds that CreateDefaultData writes from. Later edits at the
 * text's end just move the final FC.
 */
#include "wordproc/store/list-cache-pages.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/byte-order.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/table-space.h"

namespace {
// One run with a one-byte offset entry, as in a character page.
constexpr unsigned kLvcEntrySize = 1;
// n runs take 4 * (n + 1) bytes of FCs and n offset bytes: 101 runs need 408 + 101 = 509, below
// the run count at byte 511, while 102 would need 514.
constexpr unsigned kMaxRuns = 101;
// The offset byte counts in two-byte units: 0xFE is 254 * 2 = 508. The three data bytes end at
// 510, right before the run count.
constexpr unsigned kRunData = 508;
} // namespace

DLvcx::DLvcx() : DPx(kLvcEntrySize, kMaxRuns, kPageSize - 1, "lvcx.zuv") {}

// Touches bytes 0 to 8 and 508 to 511 and leaves the rest, so the caller passes a zeroed buffer
// for a new page or the stored page's bytes for an old one.
void DLvcx::StampPage(uint8_t* image, uint32_t first, uint32_t end) {
    put_le32(first, image);
    put_le32(end, image + 4);
    image[8] = kRunOffset;
    image[kRunData] = 0x02;
    image[kRunData + 1] = 0x01;
    image[kRunData + 2] = 0x01;
    image[kPageSize - 1] = 1;
}

void DLvcx::WriteStored(uint8_t* page, unsigned position, const uint8_t* grpprl, unsigned n) const {
    // Position 0 means the run has no data. The length byte and grpprl must end before the run
    // count: at 508 two bytes fit (508 + 1 + 2 = 511), three do not.
    if (position == 0 || position + 1 + n > kPageSize - 1)
        return;
    page[position] = uint8_t(n);
    if (n)
        std::memmove(page + position + 1, grpprl, n);
}

bool DLvcx::ReadStored(const uint8_t* page, unsigned position, const uint8_t** grpprl,
                       unsigned* n) const {
    if (position == 0 || position >= kPageSize - 1)
        return false;
    *n = page[position];
    *grpprl = page + position + 1;
    return position + 1 + *n <= kPageSize - 1;
}

bool DLvcx::StoredCacheIsSound(DataLoadParams* params, DStream* main) {
    const auto id = static_cast<IFib::FcLcbDefined>(kFibIndex);
    uint32_t fc = 0;
    uint32_t lcb = 0;
    if (GetCheckedDataRange(params->fib, id, params->tableStream, &fc, &lcb) != 0)
        return false;
    if (lcb == 0)
        return true; // none: a fresh one is made
    // A PLC of n entries holds n + 1 FCs and n page numbers, 8n + 4 bytes: 12 for one entry, 20
    // for two.
    if (lcb < 12 || (lcb - 4) % 8 != 0)
        return false;
    unsigned size = 0;
    if (main->GetSize(&size) != 0)
        return false;
    const unsigned pages = size / kPageSize;
    // The table lies inside the table stream (checked above), so its size is bounded by it.
    std::vector<uint8_t> bytes(lcb);
    unsigned read = 0;
    if (params->tableStream->Seek(fc, IZuvStream::kFromStart) != 0 ||
        params->tableStream->Read(lcb, bytes.data(), &read) != 0 || read != lcb)
        return false;
    const unsigned count = (lcb - 4) / 8;
    ByteReader r(bytes.data(), bytes.size());
    const uint32_t first = r.U32LE();
    // Jumps to the last FC; after reading it the reader stands at the first page number, ready for
    // the loop below.
    r.Seek(4 * count);
    const uint32_t last = r.U32LE();
    if (!r.ok() || last < first)
        return false;
    // Page 0 holds the FIB: a cache naming it would overwrite the file's header.
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t pn = r.U32LE();
        if (!r.ok() || pn == 0 || pn >= pages)
            return false;
    }
    return true;
}

ResultCode DLvcx::Load(DataLoadParams* params, DStream* main, DStream* data, uint32_t textStart,
                       uint32_t textEnd) {
    if (params == nullptr || params->fib == nullptr || params->tableStream == nullptr ||
        main == nullptr || textEnd < textStart)
        return kErrBadArgument;
    // Set before DPx::Load, because CreateDefaultData reads these members when a fresh cache is
    // made.
    m_table = params->tableStream;
    m_textStart = textStart;
    m_textEnd = textEnd;
    // The engine never reads this cache: a damaged one is replaced by a fresh one (its old
    // pages, which cannot be trusted, are left where they are) rather than refusing the file.
    if (!StoredCacheIsSound(params, main)) {
        const auto id = static_cast<IFib::FcLcbDefined>(kFibIndex);
        params->fib->SetDataPos(id, 0);
        params->fib->SetDataLength(id, 0);
    }
    OSTX_TRY(DPx::Load(params, main, data, kFibIndex));

    const unsigned count = GetBteCount();
    uint32_t first = 0, last = 0, keep = 0;
    // Both ends of the span are read before entries are removed, as the last entry's end goes with
    // it.
    OSTX_TRY(GetBteByIndex(0, &first, nullptr, &keep));
    OSTX_TRY(GetBteByIndex(count - 1, nullptr, &last, nullptr));
    std::vector<uint32_t> freed;
    freed.reserve(count - 1);
    for (unsigned i = 1; i < count; ++i) {
        uint32_t pn = 0;
        OSTX_TRY(GetBteByIndex(i, nullptr, nullptr, &pn));
        // A later entry may name the kept page again, and freeing it would give away a page still
        // in use. Pages 5, 7, 5, 7 keep 5 and free 7 once.
        if (pn != keep)
            freed.push_back(pn);
    }
    // A page named twice is given back once.
    std::sort(freed.begin(), freed.end());
    freed.erase(std::unique(freed.begin(), freed.end()), freed.end());
    // The table is cut before the pages are freed, so no entry still names a page that has been
    // given back.
    while (GetBteCount() > 1)
        OSTX_TRY(RemoveBte(GetBteCount() - 1));
    OSTX_TRY(SetBteByIndex(0, &first, &last, &keep));
    for (uint32_t pn : freed)
        OSTX_TRY(m_main->FreeSpace(pn * kPageSize, kPageSize));

    // The stored page's other bytes stay as they are; only the run and its data are rewritten.
    uint8_t image[kPageSize] = {};
    unsigned read = 0;
    OSTX_TRY(m_main->Seek(keep * kPageSize, IZuvStream::kFromStart));
    OSTX_TRY(m_main->Read(kPageSize, image, &read));
    if (read != kPageSize)
        return kErrSprmMalformed;
    StampPage(image, first, last);
    return ReplacePage(keep, image);
}

ResultCode DLvcx::CreateDefaultData() {
    if (m_table == nullptr || m_fib == nullptr)
        return kErrBadArgument;
    unsigned pagePos = 0;
    OSTX_TRY(m_main->RequestSpace(kPageSize, true, false, &pagePos));
    uint8_t image[kPageSize] = {};
    StampPage(image, m_textStart, m_textEnd);
    unsigned written = 0;
    OSTX_TRY(m_main->Seek(pagePos, IZuvStream::kFromStart));
    OSTX_TRY(m_main->Write(kPageSize, image, &written));
    if (written != kPageSize)
        return kErrFileDiskFull;

    unsigned tablePos = 0;
    OSTX_TRY(RequestTableSpace(m_table, 12, &tablePos));
    uint8_t bin[12];
    put_le32(m_textStart, bin);
    put_le32(m_textEnd, bin + 4);
    // Exact because the page starts on a 512-byte boundary: position 1536 gives page 3.
    put_le32(pagePos / kPageSize, bin + 8);
    OSTX_TRY(m_table->Seek(tablePos, IZuvStream::kFromStart));
    OSTX_TRY(m_table->Write(sizeof bin, bin, &written));
    if (written != sizeof bin)
        return kErrFileDiskFull;
    // The FIB names the table after both writes are complete; an earlier failure returns with the
    // pair unchanged.
    const auto id = static_cast<IFib::FcLcbDefined>(kFibIndex);
    m_fib->SetDataPos(id, tablePos);
    m_fib->SetDataLength(id, sizeof bin);
    return 0;
}

ResultCode DLvcx::AppendText(unsigned index, uint32_t fc) {
    (void)index; // the cache has one run
    return AdjustFinalEnd(fc);
}

ResultCode DLvcx::RemoveLastChar(uint32_t fc) {
    return AdjustFinalEnd(fc);
}

ResultCode DLvcx::SplitFkpRange(unsigned, uint32_t) {
    return 0;
}

ResultCode DLvcx::MergeFkpRange(unsigned) {
    return 0;
}
