/*
 * Finds and edits the formatting of text runs. A bin table in the table stream leads from an FC to
 * a page of the main stream, and the page leads from the FC to a run and its property list, the
 * grpprl. One page at a time is current in m_page; edits change it there and write it through the
 * page buffer. Edits made between StartChange and EndChange are logged as entries in a change
 * file, and Undo and Redo replay those entries through the same edit methods with recording off.
 * Load has to succeed before the lookups and edits.
 */
#include "wordproc/store/fkp.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "wordproc/store/change-replay.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/working-file.h"

namespace {

// Fills both words of the opening marker until EndChange knows the change number and the entry
// count.
constexpr uint32_t kMarkerPlaceholder = 0x7FFE7FFE;
/// Entries larger than this cannot come from this object: a change file claiming one is damaged.
/// A custom entry holds a Data-stream property list twice (before and after) with its offset;
/// such a list may run to 0xFFFF bytes, far beyond a page.
constexpr unsigned kMaxEntryPayload = 1 + 8 + 4 + 2 * 0xFFFF + 1;

unsigned RoundUpEven(unsigned v) {
    return (v + 1) & ~1u;
}

void PutU16(std::vector<uint8_t>* v, unsigned x) {
    v->push_back(uint8_t(x));
    v->push_back(uint8_t(x >> 8));
}
void PutU32(std::vector<uint8_t>* v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v->push_back(uint8_t(x >> (8 * i)));
}
void PutBytes(std::vector<uint8_t>* v, const uint8_t* p, unsigned n) {
    if (n)
        v->insert(v->end(), p, p + n);
}

} // namespace

DPx::DPx(unsigned entrySize, unsigned maxRuns, unsigned emptyLow, const char* changeFileName)
    : m_entrySize(entrySize), m_maxRuns(maxRuns), m_emptyLow(emptyLow),
      m_changeFileName(changeFileName) {}

DPx::~DPx() = default;

ResultCode DPx::Load(DataLoadParams* params, DStream* main, DStream* data, unsigned fibIndex) {
    if (params == nullptr || params->fib == nullptr || main == nullptr ||
        params->tableStream == nullptr)
        return kErrBadArgument;
    m_fib = params->fib;
    m_log = params->genericChange;
    m_extender = params->platformExtender;
    m_prefix = params->namePrefix;
    m_main = main;
    m_data = data;
    m_fibIndex = fibIndex;
    const auto id = static_cast<IFib::FcLcbDefined>(fibIndex);
    // CreateDefaultData has to leave a bin table registered in the FIB, because position and
    // length are read from there right after it.
    if (m_fib->GetDataLength(id) == 0) {
        OSTX_TRY(CreateDefaultData());
    }
    const uint32_t fc = m_fib->GetDataPos(id);
    const uint32_t lcb = m_fib->GetDataLength(id);
    // A table of n pages takes n + 1 FCs and n page numbers of four bytes each, 8n + 4 bytes in
    // all: 12 is one page, 20 is two, and 16 is malformed.
    if (lcb < 12 || (lcb - 4) % 8 != 0)
        return kErrSprmMalformed;
    m_cPn = (lcb - 4) / 8;
    m_bin.reset(new (std::nothrow) DStreamBuffer());
    m_pageBuffer.reset(new (std::nothrow) DStreamBuffer());
    if (!m_bin || !m_pageBuffer)
        return kErrWordStoreNoMemory;
    OSTX_TRY(m_bin->Load(params->tableStream, params->listenerManager, fibIndex, fc, lcb));
    OSTX_TRY(m_pageBuffer->Load(main, params->listenerManager, DStreamBuffer::kNoStructure, 0,
                                DStreamBuffer::kToStreamEnd, kPageSize));
    // The change file is opened here only if it already exists; EnsureChangeFile creates it for
    // the first recorded entry. An existing file is placed at the current change, so that undo and
    // redo go on from there.
    if (m_extender && m_prefix) {
        OSTX_TRY(OpenWorkingFile(m_extender, &m_changeFile, m_changeFileName, m_prefix, false));
        bool open = false;
        OSTX_TRY(m_changeFile.IsOpen(&open));
        m_changeExists = open;
        if (open) {
            OSTX_TRY(m_changeFile.SetBufferSize(kPageSize));
            OSTX_TRY(SeekToChange(params->changeNumber));
        }
    }
    return 0;
}

ResultCode DPx::UnLoad(bool deleteFiles) {
    if (!m_extender)
        return 0;
    const ResultCode rc = CloseWorkingFile(m_extender, &m_changeFile, deleteFiles);
    m_changeExists = false;
    return rc;
}

ResultCode DPx::Flush() {
    if (m_bin)
        OSTX_TRY(m_bin->Flush());
    if (m_pageBuffer)
        OSTX_TRY(m_pageBuffer->Flush());
    return FlushChangeFile();
}

ResultCode DPx::FlushChangeFile() {
    return m_changeExists ? m_changeFile.FlushBuffer() : 0;
}

ResultCode DPx::ResetChangeFile() {
    if (!m_changeExists)
        return 0;
    OSTX_TRY(m_changeFile.SetFileSize(0));
    return m_changeFile.Seek(0u);
}

ResultCode DPx::TruncateChangeFile() {
    return m_changeExists ? TruncateFile(&m_changeFile) : 0;
}

// The bin table and the pages can lie in different streams, so each buffer is moved only when the
// shift happened in the stream it reads.
ResultCode DPx::ShiftDataPosition(unsigned position, int delta, const IZuvShiftStream* stream) {
    if (m_bin && m_bin->GetStream() == stream)
        m_bin->UpdateLocation(position, delta);
    if (m_pageBuffer && m_pageBuffer->GetStream() == stream)
        m_pageBuffer->UpdateLocation(position, delta);
    return 0;
}

// ---- Bin table ----

ResultCode DPx::GetBteByIndex(unsigned index, uint32_t* firstFc, uint32_t* lastFc, uint32_t* page) {
    if (index >= m_cPn)
        return kErrIndexPastEnd;
    uint32_t fcs[2];
    // Neighbours share an FC: entry i runs from FC i to FC i + 1, so two longs read at 4i give
    // both ends. With three pages, the page number of entry 1 sits at 4 * 4 + 4 = 20.
    OSTX_TRY(m_bin->SetPosition(DStreamBuffer::kFromRegionStart, int(4 * index)));
    OSTX_TRY(m_bin->ReadRange(&fcs[0], &fcs[1]));
    if (firstFc)
        *firstFc = fcs[0];
    if (lastFc)
        *lastFc = fcs[1];
    if (page) {
        OSTX_TRY(
            m_bin->SetPosition(DStreamBuffer::kFromRegionStart, int(4 * (m_cPn + 1) + 4 * index)));
        OSTX_TRY(m_bin->ReadLong(page));
    }
    return 0;
}

ResultCode DPx::SetBteByIndex(unsigned index, const uint32_t* firstFc, const uint32_t* lastFc,
                              const uint32_t* page) {
    if (index >= m_cPn)
        return kErrIndexPastEnd;
    // The cache may describe this entry or its neighbour, since writing lastFc also moves the
    // first FC of the next entry. Dropping it before the first write keeps it from going stale if
    // a later write fails.
    m_bteCache.valid = false;
    if (firstFc) {
        OSTX_TRY(m_bin->SetPosition(DStreamBuffer::kFromRegionStart, int(4 * index)));
        OSTX_TRY(m_bin->WriteLong(*firstFc));
    }
    if (lastFc) {
        OSTX_TRY(m_bin->SetPosition(DStreamBuffer::kFromRegionStart, int(4 * (index + 1))));
        OSTX_TRY(m_bin->WriteLong(*lastFc));
    }
    if (page) {
        OSTX_TRY(
            m_bin->SetPosition(DStreamBuffer::kFromRegionStart, int(4 * (m_cPn + 1) + 4 * index)));
        OSTX_TRY(m_bin->WriteLong(*page));
    }
    return 0;
}

ResultCode DPx::FindNextApplicableBte(uint32_t fc, uint32_t* page, unsigned* index) {
    if (m_cPn == 0)
        return kErrFkpNoRun;
    // Formatting walks consecutive positions: the cached BTE answers, or the scan starts behind
    // it when the position lies beyond it.
    unsigned from = 0;
    if (m_bteCache.valid) {
        if (m_bteCache.first <= fc && fc < m_bteCache.last) {
            *index = m_bteCache.index;
            *page = m_bteCache.page;
            return 0;
        }
        if (fc >= m_bteCache.last)
            from = m_bteCache.index + 1;
    }
    for (unsigned i = from; i < m_cPn; ++i) {
        uint32_t first = 0, last = 0;
        OSTX_TRY(GetBteByIndex(i, &first, &last, nullptr));
        if (first <= fc && fc < last) {
            *index = i;
            OSTX_TRY(GetBteByIndex(i, nullptr, nullptr, page));
            m_bteCache = {true, i, first, last, *page};
            return 0;
        }
    }
    *index = m_cPn - 1;
    // No entry covers the position, so the last page is offered and the run search on that page
    // decides. The cache is left alone because the position is not inside that entry.
    return GetBteByIndex(m_cPn - 1, nullptr, nullptr, page);
}

// Entry index is cut in two at fc, and its second part gets the new page. With index equal to
// m_cPn both values are appended, and fc becomes the new end of the table.
ResultCode DPx::InsertBte(unsigned index, uint32_t fc, uint32_t page) {
    if (index > m_cPn)
        return kErrIndexPastEnd;
    m_bteCache.valid = false;
    uint8_t bytes[4];
    // The page number first: inserting the FC moves the page numbers along.
    const unsigned pnAt = 4 * (m_cPn + 1) + 4 * (index < m_cPn ? index + 1 : index);
    put_le32(page, bytes);
    OSTX_TRY(m_bin->SetPosition(DStreamBuffer::kFromRegionStart, int(pnAt)));
    OSTX_TRY(m_bin->InsertData(4, bytes));
    put_le32(fc, bytes);
    OSTX_TRY(m_bin->SetPosition(DStreamBuffer::kFromRegionStart, int(4 * (index + 1))));
    OSTX_TRY(m_bin->InsertData(4, bytes));
    ++m_cPn;
    return 0;
}

// Removes the entry's first FC with its page number, so an entry before it takes over the range.
// The page number goes first because removing the FC would shift it. The last remaining entry
// cannot be removed.
ResultCode DPx::RemoveBte(unsigned index) {
    if (index >= m_cPn || m_cPn < 2)
        return kErrIndexPastEnd;
    m_bteCache.valid = false;
    OSTX_TRY(m_bin->SetPosition(DStreamBuffer::kFromRegionStart, int(4 * (m_cPn + 1) + 4 * index)));
    OSTX_TRY(m_bin->RemoveData(4));
    OSTX_TRY(m_bin->SetPosition(DStreamBuffer::kFromRegionStart, int(4 * index)));
    OSTX_TRY(m_bin->RemoveData(4));
    --m_cPn;
    return 0;
}

// ---- Pages ----

unsigned DPx::OffsetAt(unsigned index) const {
    // An entry holds half the offset in its first byte, so stored data must begin at an even
    // offset. A zero byte means that the run has no grpprl.
    return m_page[4 * (GetFkpEntryCount() + 1) + m_entrySize * index] * 2u;
}

uint32_t DPx::FcAt(unsigned index) const {
    return get_ule32(m_page + 4 * index);
}

void DPx::SetFcAt(unsigned index, uint32_t fc) {
    put_le32(fc, m_page + 4 * index);
}

// Checks a page image before it becomes current, so that later lookups can index it. The last byte
// holds the run count, FCs may repeat but not fall, and a non-zero offset must lie behind the head
// and lead to a grpprl of at most kMaxGrpprl bytes.
bool DPx::PageIsSound(const uint8_t* page) const {
    const unsigned crun = page[kPageSize - 1];
    if (crun == 0 || crun > m_maxRuns)
        return false;
    const unsigned head = 4 * (crun + 1) + m_entrySize * crun;
    if (head > kPageSize - 1)
        return false;
    for (unsigned i = 0; i < crun; ++i)
        if (get_ule32(page + 4 * i) > get_ule32(page + 4 * (i + 1)))
            return false;
    for (unsigned i = 0; i < crun; ++i) {
        const unsigned pos = page[4 * (crun + 1) + m_entrySize * i] * 2u;
        if (pos == 0)
            continue;
        const uint8_t* g = nullptr;
        unsigned n = 0;
        if (pos < head || !ReadStored(page, pos, &g, &n) || n > kMaxGrpprl)
            return false;
    }
    return true;
}

ResultCode DPx::ReadPage(uint32_t page, uint8_t* image) {
    unsigned size = 0;
    OSTX_TRY(m_main->GetSize(&size));
    // A partial page at the end of the stream counts as missing. Testing here also keeps a wild
    // page number out of the multiplication below.
    if (page >= size / kPageSize)
        return kErrSprmMalformed;
    OSTX_TRY(m_pageBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(page * kPageSize)));
    OSTX_TRY(m_pageBuffer->ReadData(reinterpret_cast<char*>(image), kPageSize));
    return PageIsSound(image) ? 0 : kErrSprmMalformed;
}

ResultCode DPx::WritePageImage(uint32_t page, const uint8_t* image) {
    OSTX_TRY(m_pageBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(page * kPageSize)));
    return m_pageBuffer->WriteData(reinterpret_cast<const char*>(image), kPageSize);
}

// The page is written before m_page is touched, so a failed write leaves the current page and its
// number as they were.
ResultCode DPx::ReplacePage(uint32_t page, const uint8_t* image) {
    OSTX_TRY(WritePageImage(page, image));
    std::memcpy(m_page, image, kPageSize);
    m_pageNumber = page;
    return 0;
}

ResultCode DPx::WritePage() {
    return WritePageImage(m_pageNumber, m_page);
}

ResultCode DPx::SwitchFkpsByPage(uint32_t page) {
    if (page == m_pageNumber)
        return 0;
    // Reading into a local image keeps a damaged page out of m_page. After a failure the page
    // number is kUnset, and run lookups answer kErrFkpNoRun instead of using the old page.
    uint8_t image[kPageSize];
    const ResultCode rc = ReadPage(page, image);
    if (rc != 0) {
        m_pageNumber = kUnset;
        return rc;
    }
    std::memcpy(m_page, image, kPageSize);
    m_pageNumber = page;
    return 0;
}

ResultCode DPx::SwitchFkpsByOffset(uint32_t fc) {
    uint32_t page = 0;
    unsigned bte = 0;
    OSTX_TRY(FindNextApplicableBte(fc, &page, &bte));
    return SwitchFkpsByPage(page);
}

ResultCode DPx::SwitchFkpToOffset(uint32_t fc, unsigned* index) {
    OSTX_TRY(SwitchFkpsByOffset(fc));
    return FindNextApplicableFkpEntry(fc, index, nullptr, nullptr);
}

ResultCode DPx::FindNextApplicableFkpEntry(uint32_t fc, unsigned* index, uint32_t* firstFc,
                                           uint32_t* lastFc) {
    if (m_pageNumber == kUnset)
        return kErrFkpNoRun;
    const unsigned crun = GetFkpEntryCount();
    for (unsigned i = 0; i < crun; ++i) {
        // Ranges are half open: a position on a boundary belongs to the run that starts there, and
        // an empty run is never matched.
        if (FcAt(i) <= fc && fc < FcAt(i + 1)) {
            *index = i;
            if (firstFc)
                *firstFc = FcAt(i);
            if (lastFc)
                *lastFc = FcAt(i + 1);
            return 0;
        }
    }
    return kErrFkpNoRun;
}

// The grpprl buffer must have room for the stored list, at most kMaxGrpprl bytes on a page that
// passed PageIsSound. A run without a grpprl succeeds with length 0 and leaves the buffer
// untouched.
ResultCode DPx::GetFkpEntryByIndex(unsigned index, uint32_t* firstFc, uint32_t* lastFc,
                                   uint16_t* position, uint16_t* length, uint8_t* grpprl) {
    if (m_pageNumber == kUnset || index >= GetFkpEntryCount())
        return kErrFkpNoRun;
    if (firstFc)
        *firstFc = FcAt(index);
    if (lastFc)
        *lastFc = FcAt(index + 1);
    const unsigned pos = OffsetAt(index);
    if (position)
        *position = uint16_t(pos);
    const uint8_t* g = nullptr;
    unsigned n = 0;
    if (pos != 0 && !ReadStored(m_page, pos, &g, &n))
        return kErrSprmMalformed;
    if (length)
        *length = uint16_t(n);
    if (grpprl && n)
        std::memcpy(grpprl, g, n);
    return 0;
}

// Makes the page that holds fc current as a side effect. The index refers to that page and loses
// its meaning once another page is switched in or runs are added or removed.
ResultCode DPx::GetGrpprlByOffset(uint32_t fc, unsigned* index, uint16_t* length, uint8_t* grpprl) {
    unsigned i = 0;
    OSTX_TRY(SwitchFkpToOffset(fc, &i));
    if (index)
        *index = i;
    return GetFkpEntryByIndex(i, nullptr, nullptr, nullptr, length, grpprl);
}

// The head ends here, behind n + 1 FCs and n entries. Ten runs with one-byte entries give 5 * 10 +
// 4 = 54.
unsigned DPx::GetFkpMaxOffsetPosition() const {
    return (4 + m_entrySize) * GetFkpEntryCount() + 4;
}

// Grpprls fill the page from its end towards the head, so the lowest offset in use marks where the
// free space stops. m_emptyLow is the answer while no run has a grpprl.
unsigned DPx::GetFkpMinGrpprlPosition() const {
    unsigned low = m_emptyLow;
    for (unsigned i = 0; i < GetFkpEntryCount(); ++i) {
        const unsigned pos = OffsetAt(i);
        if (pos != 0)
            low = std::min(low, pos);
    }
    return low;
}

unsigned DPx::GetFkpSizeAvailable() const {
    const unsigned low = GetFkpMinGrpprlPosition(), head = GetFkpMaxOffsetPosition();
    return low > head ? low - head : 0;
}

// Shortens the last bin table entry when it reaches past the runs of the last page. A run end that
// lies before the entry's own first FC is ignored, as it would turn the range round.
ResultCode DPx::PullBackBinTableEnd() {
    if (m_fib == nullptr || m_cPn == 0)
        return 0;
    if (const auto* fib = dynamic_cast<DFib*>(m_fib)) {
        const wdFIB* f = fib->GetFib();
        if (f != nullptr && (f->shortValues[3] != 0 || f->shortValues[5] != 0))
            return 0;
    }
    uint32_t first = 0, last = 0, page = 0;
    OSTX_TRY(GetBteByIndex(m_cPn - 1, &first, &last, &page));
    OSTX_TRY(SwitchFkpsByPage(page));
    const uint32_t runEnd = FcAt(GetFkpEntryCount());
    if (runEnd < last && runEnd >= first)
        OSTX_TRY(SetBteByIndex(m_cPn - 1, nullptr, &runEnd, nullptr));
    return 0;
}

// Works in three passes: collect the FC range of each page, fill gaps with a run that has no
// grpprl, then make the bin table boundaries match. The first pass writes nothing, so it can give
// up on an unreadable or out-of-order page with the data unchanged.
ResultCode DPx::CoverTextWithPages(uint32_t textStart) {
    if (m_cPn == 0)
        return 0;
    // The first and last position of each page's runs; pages out of order are left alone.
    std::vector<uint32_t> pages(m_cPn), firsts(m_cPn), ends(m_cPn);
    for (unsigned i = 0; i < m_cPn; ++i) {
        OSTX_TRY(GetBteByIndex(i, nullptr, nullptr, &pages[i]));
        if (SwitchFkpsByPage(pages[i]) != 0)
            return 0;
        firsts[i] = FcAt(0);
        ends[i] = FcAt(GetFkpEntryCount());
        if (i > 0 && firsts[i] < ends[i - 1])
            return 0;
    }
    // A gap before a page (before the first: from the text's start) becomes a run of its own.
    for (unsigned i = 0; i < m_cPn; ++i) {
        // If page 0 ends at 500 and page 1 starts at 600, page 1 gets a new first run from 500 to
        // 600 with a zero entry.
        const uint32_t from = i == 0 ? textStart : ends[i - 1];
        if (from >= firsts[i] || (i == 0 && textStart == 0))
            continue;
        OSTX_TRY(SwitchFkpsByPage(pages[i]));
        const unsigned crun = GetFkpEntryCount();
        // A page without room for another FC and entry keeps its gap. The last pass then stretches
        // the bin table entry of the page before it, if there is one, over that gap.
        if (crun >= m_maxRuns || GetFkpSizeAvailable() < 4 + m_entrySize)
            continue;
        std::vector<uint8_t> fcs(m_page, m_page + 4 * (crun + 1));
        std::vector<uint8_t> entries(Offsets(), Offsets() + m_entrySize * crun);
        uint8_t fcBytes[4];
        put_le32(from, fcBytes);
        fcs.insert(fcs.begin(), fcBytes, fcBytes + 4);
        entries.insert(entries.begin(), m_entrySize, uint8_t(0));
        std::memcpy(m_page, fcs.data(), fcs.size());
        std::memcpy(m_page + fcs.size(), entries.data(), entries.size());
        m_page[kPageSize - 1] = uint8_t(crun + 1);
        OSTX_TRY(WritePage());
        firsts[i] = from;
    }
    for (unsigned i = 0; i < m_cPn; ++i) {
        uint32_t first = 0, last = 0;
        OSTX_TRY(GetBteByIndex(i, &first, &last, nullptr));
        const uint32_t end = i + 1 < m_cPn ? firsts[i + 1] : ends[i];
        if (first != firsts[i] || last != end)
            OSTX_TRY(SetBteByIndex(i, &firsts[i], &end, nullptr));
    }
    return 0;
}

// ---- Edits ----

ResultCode DPx::GetFormatEditType(unsigned index, const uint8_t* newGrpprl, uint16_t newLength,
                                  const uint8_t* oldGrpprl, uint16_t oldLength,
                                  FormatEditType* type, uint16_t* position) {
    // Picks how the run gets its new grpprl: nothing to do if the bytes are equal, sharing if the
    // new list is empty or another run of this page already stores it, in place if this run alone
    // uses its slot, and otherwise a new copy. For sharing, the position carries the target offset
    // with kDropsOld mixed in, which the caller must mask off.
    const unsigned p = OffsetAt(index);
    *position = 0;
    if (newLength == oldLength &&
        (newLength == 0 || std::memcmp(newGrpprl, oldGrpprl, newLength) == 0)) {
        *type = kEditNone;
        return 0;
    }
    if (newLength == 0) {
        *type = kEditShare;
        *position = kDropsOld;
        return 0;
    }
    bool shared = false;
    int match = -1;
    for (unsigned j = 0; j < GetFkpEntryCount(); ++j) {
        if (j == index)
            continue;
        const unsigned q = OffsetAt(j);
        if (q != 0 && q == p)
            shared = true;
        if (match < 0 && q != 0) {
            const uint8_t* g = nullptr;
            unsigned n = 0;
            if (!ReadStored(m_page, q, &g, &n))
                return kErrSprmMalformed;
            if (n == newLength && std::memcmp(g, newGrpprl, n) == 0)
                match = int(q);
        }
    }
    if (match >= 0) {
        *type = kEditShare;
        *position = uint16_t(match | (!shared && p != 0 ? kDropsOld : 0));
        return 0;
    }
    *type = shared || p == 0 ? kEditNew : kEditInPlace;
    return 0;
}

// Packs count runs of src into an empty page, with the grpprls going from the end downwards. The
// original offset bytes are appended to offsets, because the packing loses them and MergeFkp needs
// them to restore the old layout.
void DPx::CopyFkpDataRange(const uint8_t* src, unsigned first, unsigned count, uint8_t* dst,
                           std::vector<uint8_t>* offsets) const {
    std::memset(dst, 0, kPageSize);
    const unsigned crun = src[kPageSize - 1];
    for (unsigned i = 0; i <= count; ++i)
        put_le32(get_ule32(src + 4 * (first + i)), dst + 4 * i);
    struct Pair {
        unsigned from, to;
    };
    std::vector<Pair> moved;
    unsigned top = kPageSize - 1;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t off = src[4 * (crun + 1) + m_entrySize * (first + i)];
        offsets->push_back(off);
        unsigned to = 0;
        if (off != 0) {
            // Runs that shared a grpprl in src go on sharing one copy: once the data at 480 has
            // moved to 496, the next run with 480 gets 496 too.
            for (const Pair& p : moved)
                if (p.from == off * 2u)
                    to = p.to;
            if (to == 0) {
                const uint8_t* g = nullptr;
                unsigned n = 0;
                ReadStored(src, off * 2u, &g, &n); // checked when the page was loaded
                // Rounding down to an even offset can leave an unused byte behind the copy: with
                // top at 511 and 6 bytes to store, 505 becomes 504.
                to = (top - StoredSize(n)) & ~1u;
                WriteStored(dst, to, g, n);
                top = to;
                moved.push_back({off * 2u, to});
            }
        }
        dst[4 * (count + 1) + m_entrySize * i] = uint8_t(to / 2);
    }
    dst[kPageSize - 1] = uint8_t(count);
}

// Buffered page writes go out before the stream is asked for space. The position it returns has to
// be page-aligned, because the division keeps nothing but the page number.
ResultCode DPx::CreateNewFkp(uint32_t* page) {
    OSTX_TRY(m_pageBuffer->Flush());
    unsigned pos = 0;
    OSTX_TRY(m_main->RequestSpace(kPageSize, true, false, &pos));
    *page = pos / kPageSize;
    return 0;
}

ResultCode DPx::ReclaimFkp(uint32_t page) {
    OSTX_TRY(m_pageBuffer->Flush());
    return m_main->ReclaimSpace(kPageSize, page * kPageSize);
}

// Moves the upper half of a page's runs to a second page; 7 runs become 3 and 4. The lower half
// stays current, so a caller has to look its position up again afterwards. newPage is kUnset for a
// new split and the recorded page number on redo.
ResultCode DPx::SplitFkp(uint32_t page, uint32_t newPage) {
    OSTX_TRY(SwitchFkpsByPage(page));
    const unsigned crun = GetFkpEntryCount();
    if (crun < 2)
        return kErrFkpTooFewRuns;
    uint32_t pn = 0;
    unsigned bte = 0;
    // The bin table must lead from the first run back to this page; otherwise the new entry would
    // go in beside the wrong one.
    OSTX_TRY(FindNextApplicableBte(FcAt(0), &pn, &bte));
    if (pn != page)
        return kErrSprmMalformed;
    uint32_t second = newPage;
    if (newPage == kUnset)
        OSTX_TRY(CreateNewFkp(&second));
    else
        OSTX_TRY(ReclaimFkp(newPage));
    const unsigned k = crun / 2;
    std::vector<uint8_t> offsets;
    uint8_t one[kPageSize], two[kPageSize];
    CopyFkpDataRange(m_page, 0, k, one, &offsets);
    CopyFkpDataRange(m_page, k, crun - k, two, &offsets);
    const uint32_t splitFc = FcAt(k);
    OSTX_TRY(WritePageImage(second, two));
    std::memcpy(m_page, one, kPageSize);
    OSTX_TRY(WritePage());
    // The bin table gets its new entry only after both halves are written, so it does not lead to
    // an unfilled page.
    OSTX_TRY(InsertBte(bte, splitFc, second));
    std::vector<uint8_t> p;
    PutU32(&p, page);
    PutU32(&p, second);
    p.push_back(uint8_t(offsets.size()));
    PutBytes(&p, offsets.data(), unsigned(offsets.size()));
    p.push_back(uint8_t(offsets.size()));
    return WriteEntry(kPageSplit, p);
}

// Reverses SplitFkp. The recorded offsets, one for each run of both pages, say where the grpprls
// lay before the halves were packed. The joined page is built and checked aside, and only then are
// the bin table and the stream changed.
ResultCode DPx::MergeFkp(uint32_t page, uint32_t secondPage, unsigned crun,
                         const uint8_t* offsets) {
    uint8_t one[kPageSize], two[kPageSize], image[kPageSize] = {};
    OSTX_TRY(ReadPage(page, one));
    OSTX_TRY(ReadPage(secondPage, two));
    const unsigned c1 = one[kPageSize - 1], c2 = two[kPageSize - 1];
    if (c1 + c2 != crun || crun > m_maxRuns)
        return kErrWordChangeFileDamaged;
    for (unsigned i = 0; i < c1; ++i)
        put_le32(get_ule32(one + 4 * i), image + 4 * i);
    // The second page's first FC takes the place of the first page's closing FC, as the split made
    // them the same boundary. With 3 and 4 runs this gives 3 + 5 = 8 FCs for 7 runs.
    for (unsigned i = 0; i <= c2; ++i)
        put_le32(get_ule32(two + 4 * i), image + 4 * (c1 + i));
    for (unsigned r = 0; r < crun; ++r) {
        image[4 * (crun + 1) + m_entrySize * r] = offsets[r];
        if (offsets[r] == 0)
            continue;
        const uint8_t* src = r < c1 ? one : two;
        const unsigned srcCrun = r < c1 ? c1 : c2;
        const unsigned srcRun = r < c1 ? r : r - c1;
        const unsigned from = src[4 * (srcCrun + 1) + m_entrySize * srcRun] * 2u;
        const uint8_t* g = nullptr;
        unsigned n = 0;
        // A run that had a grpprl at the split must still have one, and the data must end before
        // the run count byte.
        if (from == 0 || !ReadStored(src, from, &g, &n) ||
            offsets[r] * 2u + StoredSize(n) > kPageSize - 1)
            return kErrWordChangeFileDamaged;
        WriteStored(image, offsets[r] * 2u, g, n);
    }
    image[kPageSize - 1] = uint8_t(crun);
    if (!PageIsSound(image))
        return kErrWordChangeFileDamaged;
    uint32_t pn = 0;
    unsigned bte = 0;
    OSTX_TRY(FindNextApplicableBte(get_ule32(two), &pn, &bte));
    if (pn != secondPage)
        return kErrWordChangeFileDamaged;
    OSTX_TRY(RemoveBte(bte));
    OSTX_TRY(m_pageBuffer->Flush());
    OSTX_TRY(m_main->FreeSpace(secondPage * kPageSize, kPageSize));
    std::memcpy(m_page, image, kPageSize);
    m_pageNumber = page;
    return WritePage();
}

// Both parts keep the same offset, so they share one grpprl until one of them is edited: a run
// from 100 to 200 split at 150 becomes 100 to 150 and 150 to 200. A split at either end is refused
// because it would make an empty run.
ResultCode DPx::SplitFkpRange(unsigned index, uint32_t fc) {
    const unsigned crun = GetFkpEntryCount();
    if (index >= crun || crun >= m_maxRuns || fc <= FcAt(index) || fc >= FcAt(index + 1))
        return kErrBadArgument;
    if (GetFkpSizeAvailable() < 4 + m_entrySize)
        return kErrNoRoom;
    // Copied out first, since one more FC shifts the whole entry array by four bytes.
    std::vector<uint8_t> fcs(m_page, m_page + 4 * (crun + 1));
    std::vector<uint8_t> entries(Offsets(), Offsets() + m_entrySize * crun);
    uint8_t fcBytes[4];
    put_le32(fc, fcBytes);
    fcs.insert(fcs.begin() + 4 * (index + 1), fcBytes, fcBytes + 4);
    std::vector<uint8_t> entry(entries.begin() + m_entrySize * index,
                               entries.begin() + m_entrySize * (index + 1));
    entries.insert(entries.begin() + m_entrySize * (index + 1), entry.begin(), entry.end());
    std::memcpy(m_page, fcs.data(), fcs.size());
    std::memcpy(m_page + fcs.size(), entries.data(), entries.size());
    m_page[kPageSize - 1] = uint8_t(crun + 1);
    OSTX_TRY(WritePage());
    std::vector<uint8_t> p;
    PutU32(&p, fc);
    return WriteEntry(kRunSplit, p);
}

// Drops the run's first FC and its entry, so the run before it grows over the range and keeps its
// own grpprl. Run 0 is refused because no run precedes it on the page. No change entry is written
// here.
ResultCode DPx::MergeFkpRange(unsigned index) {
    const unsigned crun = GetFkpEntryCount();
    if (index == 0 || index >= crun)
        return kErrBadArgument;
    const unsigned oldHead = GetFkpMaxOffsetPosition();
    std::vector<uint8_t> fcs(m_page, m_page + 4 * (crun + 1));
    std::vector<uint8_t> entries(Offsets(), Offsets() + m_entrySize * crun);
    fcs.erase(fcs.begin() + 4 * index, fcs.begin() + 4 * (index + 1));
    entries.erase(entries.begin() + m_entrySize * index,
                  entries.begin() + m_entrySize * (index + 1));
    std::memset(m_page, 0, oldHead);
    std::memcpy(m_page, fcs.data(), fcs.size());
    std::memcpy(m_page + fcs.size(), entries.data(), entries.size());
    m_page[kPageSize - 1] = uint8_t(crun - 1);
    return WritePage();
}

ResultCode DPx::InsertGrpprl(unsigned index, const uint8_t* grpprl, uint16_t length) {
    if (index >= GetFkpEntryCount() || length > kMaxGrpprl)
        return kErrBadArgument;
    const unsigned stored = StoredSize(length);
    const unsigned low = GetFkpMinGrpprlPosition();
    if (stored > low)
        return kErrNoRoom;
    // The data goes directly below the lowest grpprl: with low at 480 and 7 bytes to store, 473 is
    // rounded down to 472, and the entry byte becomes 236.
    const unsigned p = (low - stored) & ~1u;
    if (p < GetFkpMaxOffsetPosition())
        return kErrNoRoom;
    uint8_t* entry = Offsets() + m_entrySize * index;
    // The old offset goes into the change entry so that undo can point the run back to it; the old
    // bytes are not touched here.
    const uint8_t old = entry[0];
    WriteStored(m_page, p, grpprl, length);
    entry[0] = uint8_t(p / 2);
    OSTX_TRY(WritePage());
    std::vector<uint8_t> e;
    PutU32(&e, FcAt(index));
    e.push_back(old);
    PutU16(&e, length);
    PutBytes(&e, grpprl, length);
    PutU16(&e, length);
    return WriteEntry(kGrpprlCreated, e);
}

// Rewrites a run's grpprl and moves those stored below it to open or close the gap. With
// kNoPosition the new place is computed; replay passes the recorded offset so that the layout
// comes out the same. A run without a grpprl is left alone, and runs that share this one change
// with it.
ResultCode DPx::ModifyGrpprl(unsigned index, const uint8_t* grpprl, uint16_t length,
                             uint16_t position) {
    if (index >= GetFkpEntryCount() || length > kMaxGrpprl)
        return kErrBadArgument;
    const unsigned p = OffsetAt(index);
    if (p == 0)
        return 0;
    const uint8_t* g = nullptr;
    unsigned oldN = 0;
    if (!ReadStored(m_page, p, &g, &oldN))
        return kErrSprmMalformed;
    // g points into m_page, which is about to be moved and overwritten, so the change entry needs
    // a copy.
    const std::vector<uint8_t> old(g, g + oldN);
    const unsigned oldStored = StoredSize(oldN), newStored = StoredSize(length);
    unsigned newPos = p;
    if (oldN != length) {
        if (position != kNoPosition) {
            newPos = position;
        } else {
            // The end of the slot stays put and its start moves. A slot at 400 with 6 bytes ends
            // at 406; 9 new bytes would start at 397, rounded down to 396, so delta is -4.
            const unsigned slotEnd = std::min(p + RoundUpEven(oldStored), kPageSize - 1);
            if (newStored > slotEnd)
                return kErrNoRoom;
            newPos = (slotEnd - newStored) & ~1u;
        }
        const int delta = int(newPos) - int(p);
        // The lowest grpprl moves by delta too and must not run into the head. The other two tests
        // matter when the position comes from a change entry.
        const unsigned low = GetFkpMinGrpprlPosition();
        if (int(low) + delta < int(GetFkpMaxOffsetPosition()) ||
            newPos + newStored > kPageSize - 1 || (newPos & 1))
            return kErrNoRoom;
        std::memmove(m_page + low + delta, m_page + low, p - low);
        if (delta > 0)
            std::memset(m_page + low, 0, unsigned(delta));
        // Offsets up to and including p follow the moved data; those above it stay where they are.
        for (unsigned j = 0; j < GetFkpEntryCount(); ++j) {
            uint8_t* e = Offsets() + m_entrySize * j;
            if (e[0] != 0 && e[0] * 2u <= p)
                e[0] = uint8_t((int(e[0] * 2u) + delta) / 2);
        }
        // A shorter grpprl can end before the old one did: 3 bytes in the slot from 400 to 406
        // start at 402 and end at 405, so the byte at 405 is cleared.
        const unsigned oldEnd = std::min(p + oldStored, kPageSize - 1);
        if (newPos + newStored < oldEnd)
            std::memset(m_page + newPos + newStored, 0, oldEnd - newPos - newStored);
    }
    WriteStored(m_page, newPos, grpprl, length);
    OSTX_TRY(WritePage());
    std::vector<uint8_t> e;
    PutU32(&e, FcAt(index));
    e.push_back(uint8_t(p / 2));
    e.push_back(uint8_t(newPos / 2));
    PutU16(&e, oldN);
    PutBytes(&e, old.data(), oldN);
    PutU16(&e, oldN);
    PutU16(&e, length);
    PutBytes(&e, grpprl, length);
    PutU16(&e, length);
    return WriteEntry(kGrpprlChange, e);
}

// Only repoints the run; position 0 takes its grpprl away. The old bytes can be passed as lost,
// because a grpprl that no run refers to may be overwritten before an undo needs it.
ResultCode DPx::ModifyGrpprlOffset(unsigned index, uint16_t position, const uint8_t* lost,
                                   uint16_t lostLength) {
    if (index >= GetFkpEntryCount() || (position & 1) || position >= kPageSize)
        return kErrBadArgument;
    uint8_t* entry = Offsets() + m_entrySize * index;
    const uint8_t old = entry[0];
    entry[0] = uint8_t(position / 2);
    OSTX_TRY(WritePage());
    std::vector<uint8_t> e;
    PutU32(&e, FcAt(index));
    e.push_back(old);
    e.push_back(entry[0]);
    if (lost == nullptr)
        return WriteEntry(kOffsetChange, e);
    PutU16(&e, lostLength);
    PutBytes(&e, lost, lostLength);
    PutU16(&e, lostLength);
    return WriteEntry(kOffsetChangeLost, e);
}

// When the page lacks room it is split instead, and done stays false although the result is a
// success. The caller then has to find the run again, as it may lie on either page, and repeat the
// call.
ResultCode DPx::ApplyFormatEdit(unsigned index, const uint8_t* newGrpprl, uint16_t newLength,
                                const uint8_t* oldGrpprl, uint16_t oldLength, bool* done) {
    *done = false;
    if (newLength > kMaxGrpprl)
        return kErrNoRoom;
    FormatEditType type = kEditNone;
    uint16_t position = 0;
    OSTX_TRY(
        GetFormatEditType(index, newGrpprl, newLength, oldGrpprl, oldLength, &type, &position));
    const unsigned free = GetFkpSizeAvailable();
    switch (type) {
    case kEditNone:
        *done = true;
        return 0;
    case kEditShare: {
        // The old grpprl goes into the record when no run keeps it, so that undo can write it
        // back before pointing the run at it again.
        const bool drops = (position & kDropsOld) != 0 && OffsetAt(index) != 0;
        OSTX_TRY(ModifyGrpprlOffset(index, uint16_t(position & ~kDropsOld),
                                    drops ? oldGrpprl : nullptr, drops ? oldLength : 0));
        *done = true;
        return 0;
    }
    case kEditInPlace: {
        const unsigned oldStored = StoredSize(oldLength), newStored = StoredSize(newLength);
        // The extra byte covers what is lost when the start is rounded down to an even offset.
        if (newStored > oldStored && free < newStored - oldStored + 1)
            return SplitFkp(m_pageNumber, kUnset);
        OSTX_TRY(ModifyGrpprl(index, newGrpprl, newLength, kNoPosition));
        *done = true;
        return 0;
    }
    case kEditNew:
        if (free < StoredSize(newLength) + 1)
            return SplitFkp(m_pageNumber, kUnset);
        OSTX_TRY(InsertGrpprl(index, newGrpprl, newLength));
        *done = true;
        return 0;
    }
    return 0;
}

// ---- Runs at the end of the text ----

ResultCode DPx::SwitchToLastPage() {
    if (m_cPn == 0)
        return kErrFkpNoRun;
    uint32_t pn = 0;
    OSTX_TRY(GetBteByIndex(m_cPn - 1, nullptr, nullptr, &pn));
    return SwitchFkpsByPage(pn);
}

// With position kUnset the grpprl is stored on the page. With another value no bytes are written
// and the run just points there, which redo uses before it puts the recorded bytes in place.
ResultCode DPx::AddFinalFkpEntry(uint32_t endFc, uint16_t length, const uint8_t* grpprl,
                                 uint32_t position) {
    OSTX_TRY(SwitchToLastPage());
    const unsigned crun = GetFkpEntryCount();
    if (crun >= m_maxRuns || endFc < FcAt(crun) || length > kMaxGrpprl)
        return kErrNoRoom;
    const bool write = position == kUnset && length > 0;
    if (GetFkpSizeAvailable() < FinalEntryNeed(length, write))
        return kErrNoRoom;
    unsigned at = 0;
    if (write) {
        at = (GetFkpMinGrpprlPosition() - StoredSize(length)) & ~1u;
        WriteStored(m_page, at, grpprl, length);
    } else if (position != kUnset) {
        at = position;
    }
    // Saved before the new closing FC is written, because that FC lands on the start of the entry
    // array.
    std::vector<uint8_t> entries(Offsets(), Offsets() + m_entrySize * crun);
    entries.resize(entries.size() + m_entrySize, 0);
    entries[m_entrySize * crun] = uint8_t(at / 2);
    SetFcAt(crun + 1, endFc);
    std::memcpy(m_page + 4 * (crun + 2), entries.data(), entries.size());
    m_page[kPageSize - 1] = uint8_t(crun + 1);
    OSTX_TRY(WritePage());
    // Recorded when the change ends (ComputeChangeFromFormatState).
    return SetBteByIndex(m_cPn - 1, nullptr, &endFc, nullptr);
}

// The last run's grpprl bytes stay on the page without a reference. One run must remain because
// PageIsSound rejects an empty page.
ResultCode DPx::RemoveFinalFkpEntry() {
    OSTX_TRY(SwitchToLastPage());
    const unsigned crun = GetFkpEntryCount();
    if (crun < 2)
        return kErrFkpTooFewRuns;
    const unsigned oldHead = GetFkpMaxOffsetPosition();
    std::vector<uint8_t> entries(Offsets(), Offsets() + m_entrySize * (crun - 1));
    const uint32_t newEnd = FcAt(crun - 1);
    std::memset(m_page + 4 * crun, 0, oldHead - 4 * crun);
    std::memcpy(m_page + 4 * crun, entries.data(), entries.size());
    m_page[kPageSize - 1] = uint8_t(crun - 1);
    OSTX_TRY(WritePage());
    return SetBteByIndex(m_cPn - 1, nullptr, &newEnd, nullptr);
}

// Starts a page with a single run and appends it to the bin table with lastFc as the new end. The
// table's old end serves as the new entry's start, so firstFc has to match it.
ResultCode DPx::CreateNewFkpAndPopulate(uint32_t page, uint32_t firstFc, uint32_t lastFc,
                                        uint16_t length, const uint8_t* grpprl) {
    if (length > kMaxGrpprl || lastFc < firstFc)
        return kErrBadArgument;
    uint32_t pn = page;
    if (page == kUnset)
        OSTX_TRY(CreateNewFkp(&pn));
    else
        OSTX_TRY(ReclaimFkp(page));
    uint8_t image[kPageSize] = {};
    put_le32(firstFc, image);
    put_le32(lastFc, image + 4);
    if (length > 0) {
        const unsigned at = (kPageSize - 1 - StoredSize(length)) & ~1u;
        WriteStored(image, at, grpprl, length);
        image[8] = uint8_t(at / 2);
    }
    image[kPageSize - 1] = 1;
    OSTX_TRY(WritePageImage(pn, image));
    std::memcpy(m_page, image, kPageSize);
    m_pageNumber = pn;
    return InsertBte(m_cPn, lastFc, pn);
}

// Frees the last page and makes newEnd the end of the page before it. If the freed page was
// current, its number is cleared so that m_page is no longer taken for it.
ResultCode DPx::RemoveFinalFkp(uint32_t newEnd) {
    if (m_cPn < 2)
        return kErrFkpTooFewRuns;
    uint32_t pn = 0;
    OSTX_TRY(GetBteByIndex(m_cPn - 1, nullptr, nullptr, &pn));
    OSTX_TRY(m_pageBuffer->Flush());
    OSTX_TRY(m_main->FreeSpace(pn * kPageSize, kPageSize));
    OSTX_TRY(RemoveBte(m_cPn - 1));
    if (m_pageNumber == pn)
        m_pageNumber = kUnset;
    return SetBteByIndex(m_cPn - 1, nullptr, &newEnd, nullptr);
}

// The last run may shrink to nothing, but its end may not fall before its start. The page and the
// bin table must get the same end.
ResultCode DPx::AdjustFinalEnd(uint32_t endFc) {
    OSTX_TRY(SwitchToLastPage());
    const unsigned crun = GetFkpEntryCount();
    if (endFc < FcAt(crun - 1))
        return kErrBadArgument;
    SetFcAt(crun, endFc);
    OSTX_TRY(WritePage());
    return SetBteByIndex(m_cPn - 1, nullptr, &endFc, nullptr);
}

// ---- Change file ----

ResultCode DPx::EnsureChangeFile() {
    if (m_changeExists)
        return 0;
    if (!m_extender || !m_prefix)
        return kErrNotInitialised;
    OSTX_TRY(OpenWorkingFile(m_extender, &m_changeFile, m_changeFileName, m_prefix, true));
    OSTX_TRY(m_changeFile.SetBufferSize(kPageSize));
    m_changeExists = true;
    return 0;
}

// Does nothing while recording is off, so replay can use the edit methods without logging them
// again. The first entry of a change is preceded by two placeholder words at m_changeStart, which
// EndChange fills in. The type byte stands at both ends so that an entry can be read in either
// direction.
ResultCode DPx::WriteEntry(ChangeType type, const std::vector<uint8_t>& payload) {
    if (!m_recording || m_log == nullptr)
        return 0;
    OSTX_TRY(EnsureChangeFile());
    if (!m_changeOpen) {
        OSTX_TRY(m_changeFile.Tell(&m_changeStart));
        OSTX_TRY(m_changeFile.WriteUInt32(kMarkerPlaceholder));
        OSTX_TRY(m_changeFile.WriteUInt32(kMarkerPlaceholder));
        m_entryCount = 0;
        m_changeOpen = true;
    }
    OSTX_TRY(m_changeFile.WriteUInt8(type));
    OSTX_TRY(m_changeFile.Write(unsigned(payload.size()), payload.data()));
    OSTX_TRY(m_changeFile.WriteUInt8(type));
    ++m_entryCount;
    return 0;
}

ResultCode DPx::AddCustomChange(uint8_t type, const uint8_t* bytes, unsigned length) {
    std::vector<uint8_t> p;
    p.push_back(type);
    PutU32(&p, length);
    PutBytes(&p, bytes, length);
    PutU32(&p, length);
    p.push_back(type);
    return WriteEntry(kCustom, p);
}

ResultCode DPx::StartChange() {
    // The numbers differ when changes were undone and could still be redone. A new change takes
    // their place, so their records are dropped first.
    if (m_changeExists && m_log &&
        m_log->GetCurrentChangeNumber() != m_log->GetNumberOfChangesRecorded())
        OSTX_TRY(TruncateFile(&m_changeFile));
    // Formatting changes add no runs at the end; any other may.
    const uint32_t kind = m_log ? m_log->GetKind() : 0;
    if (kind != 1 && kind != 4)
        return StoreFormatState();
    return 0;
}

// Remembers the last page and its last run at the start of a change, so that
// ComputeChangeFromFormatState can tell which runs were added behind them. It also makes that page
// current.
ResultCode DPx::StoreFormatState() {
    m_stored = StoredState{};
    if (m_cPn == 0)
        return 0;
    uint32_t pn = 0;
    OSTX_TRY(GetBteByIndex(m_cPn - 1, nullptr, nullptr, &pn));
    OSTX_TRY(SwitchFkpsByPage(pn));
    m_stored = {true, m_cPn - 1, GetFkpEntryCount() - 1};
    return 0;
}

// Runs added at the end are logged here, by comparison with the stored state, and not when they
// are made. On the page that was last, runs behind the stored one are new: with stored run 4 and 7
// runs now, 5 and 6 are logged. On each later page, run 0 becomes a kNewPage entry and the others
// kNewRun.
ResultCode DPx::ComputeChangeFromFormatState() {
    if (!m_stored.valid)
        return 0;
    const StoredState stored = m_stored;
    m_stored = StoredState{};
    for (unsigned b = stored.bte; b < m_cPn; ++b) {
        uint32_t pn = 0;
        OSTX_TRY(GetBteByIndex(b, nullptr, nullptr, &pn));
        OSTX_TRY(SwitchFkpsByPage(pn));
        unsigned first = 0;
        if (b == stored.bte) {
            first = stored.run + 1;
        } else {
            uint32_t fc = 0, end = 0;
            uint16_t n = 0;
            uint8_t g[kMaxGrpprl];
            OSTX_TRY(GetFkpEntryByIndex(0, &fc, &end, nullptr, &n, g));
            std::vector<uint8_t> e;
            PutU32(&e, pn);
            PutU32(&e, fc);
            PutU32(&e, end);
            PutU16(&e, n);
            PutBytes(&e, g, n);
            PutU16(&e, n);
            OSTX_TRY(WriteEntry(kNewPage, e));
            first = 1;
        }
        for (unsigned i = first; i < GetFkpEntryCount(); ++i) {
            uint32_t end = 0;
            uint16_t position = 0, n = 0;
            uint8_t g[kMaxGrpprl];
            OSTX_TRY(GetFkpEntryByIndex(i, nullptr, &end, &position, &n, g));
            std::vector<uint8_t> e;
            PutU32(&e, end);
            e.push_back(uint8_t(position / 2));
            PutU16(&e, n);
            PutBytes(&e, g, n);
            PutU16(&e, n);
            OSTX_TRY(WriteEntry(kNewRun, e));
        }
    }
    return 0;
}

// Added end runs are logged first, since they may be the entries that open the record. The record
// then gets number and count in front and count and number behind, mirrored so that it can be read
// from either end.
ResultCode DPx::EndChange() {
    OSTX_TRY(ComputeChangeFromFormatState());
    if (!m_changeOpen)
        return 0;
    m_changeOpen = false;
    const uint32_t number = m_log ? m_log->GetCurrentChangeNumber() : 0;
    unsigned end = 0;
    OSTX_TRY(m_changeFile.Tell(&end));
    OSTX_TRY(m_changeFile.Seek(m_changeStart));
    OSTX_TRY(m_changeFile.WriteUInt32(number));
    OSTX_TRY(m_changeFile.WriteUInt32(m_entryCount));
    OSTX_TRY(m_changeFile.Seek(end));
    OSTX_TRY(m_changeFile.WriteUInt32(m_entryCount));
    return m_changeFile.WriteUInt32(number);
}

ResultCode DPx::ReadAt(unsigned position, unsigned count, uint8_t* out) {
    OSTX_TRY(m_changeFile.Seek(position));
    unsigned got = 0;
    OSTX_TRY(m_changeFile.Read(count, out, &got));
    return got == count ? 0 : kErrWordChangeFileDamaged;
}

// Works out an entry's size from its leading fields without applying it. Offsets count from the
// opening type byte, so the length in a kNewPage entry lies at 1 + 12 = 13; a 10-byte grpprl gives
// a payload of 26 and a size of 28.
ResultCode DPx::EntrySizeForwards(unsigned start, unsigned* size) {
    uint8_t head[16] = {};
    unsigned fileSize = 0;
    OSTX_TRY(m_changeFile.GetFileSize(&fileSize));
    if (start >= fileSize)
        return kErrWordChangeFileDamaged;
    const unsigned avail = std::min(16u, fileSize - start);
    OSTX_TRY(ReadAt(start, avail, head));
    unsigned payload = 0;
    auto u16At = [&](unsigned at, unsigned* v) -> ResultCode {
        uint8_t b[2];
        OSTX_TRY(ReadAt(start + at, 2, b));
        *v = get_ule16(b);
        return 0;
    };
    unsigned n = 0, m = 0;
    switch (head[0]) {
    case kPageSplit:
        payload = 8 + 1 + head[9] + 1u;
        break;
    case kNewPage:
        OSTX_TRY(u16At(13, &n));
        payload = 12 + 4 + n;
        break;
    case kRunSplit:
        payload = 4;
        break;
    case kNewRun:
        OSTX_TRY(u16At(6, &n));
        payload = 5 + 4 + n;
        break;
    case kOffsetChange:
        payload = 6;
        break;
    case kGrpprlChange:
        OSTX_TRY(u16At(7, &n));
        // The second length lies behind the first one, its n bytes and its repeat: 7 + 2 + n + 2.
        OSTX_TRY(u16At(7 + 4 + n, &m));
        payload = 6 + 4 + n + 4 + m;
        break;
    case kGrpprlCreated:
        OSTX_TRY(u16At(6, &n));
        payload = 5 + 4 + n;
        break;
    case kOffsetChangeLost:
        OSTX_TRY(u16At(7, &n));
        payload = 6 + 4 + n;
        break;
    case kCustom: {
        uint8_t b[4];
        OSTX_TRY(ReadAt(start + 2, 4, b));
        // Tested before the addition, so that a huge length cannot wrap round.
        if (get_ule32(b) > kMaxEntryPayload)
            return kErrWordChangeFileDamaged;
        payload = 1 + 8 + get_ule32(b) + 1;
        break;
    }
    default:
        payload = 0; // unknown types are stepped over by their type bytes
        break;
    }
    if (payload > kMaxEntryPayload || start + payload + 2 > fileSize)
        return kErrWordChangeFileDamaged;
    *size = payload + 2;
    return 0;
}

// The counterpart of EntrySizeForwards: it starts from the closing type byte at end - 1 and uses
// the lengths repeated behind the data, at end - 3 for a grpprl. Both methods must agree on each
// entry's layout, so a change to one has to be made in the other.
ResultCode DPx::EntryStartBackwards(unsigned end, unsigned* start) {
    if (end < 2)
        return kErrWordChangeFileDamaged;
    uint8_t t = 0;
    OSTX_TRY(ReadAt(end - 1, 1, &t));
    auto u16Before = [&](unsigned back, unsigned* v) -> ResultCode {
        if (end < back)
            return kErrWordChangeFileDamaged;
        uint8_t b[2];
        OSTX_TRY(ReadAt(end - back, 2, b));
        *v = get_ule16(b);
        return 0;
    };
    unsigned payload = 0, n = 0, m = 0;
    switch (t) {
    case kPageSplit: {
        uint8_t b = 0;
        OSTX_TRY(ReadAt(end - 2, 1, &b));
        payload = 8 + 1 + b + 1u;
        break;
    }
    case kNewPage:
        OSTX_TRY(u16Before(3, &n));
        payload = 12 + 4 + n;
        break;
    case kRunSplit:
        payload = 4;
        break;
    case kNewRun:
        OSTX_TRY(u16Before(3, &n));
        payload = 5 + 4 + n;
        break;
    case kOffsetChange:
        payload = 6;
        break;
    case kGrpprlChange:
        OSTX_TRY(u16Before(3, &m));
        // Steps back over the type byte, the second length, its m bytes, its leading copy and the
        // first length's repeat, 7 + m bytes in all.
        OSTX_TRY(u16Before(1 + 2 + m + 2 + 2, &n));
        payload = 6 + 4 + n + 4 + m;
        break;
    case kGrpprlCreated:
        OSTX_TRY(u16Before(3, &n));
        payload = 5 + 4 + n;
        break;
    case kOffsetChangeLost:
        OSTX_TRY(u16Before(3, &n));
        payload = 6 + 4 + n;
        break;
    case kCustom: {
        if (end < 7)
            return kErrWordChangeFileDamaged;
        uint8_t b[4];
        OSTX_TRY(ReadAt(end - 6, 4, b));
        if (get_ule32(b) > kMaxEntryPayload)
            return kErrWordChangeFileDamaged;
        payload = 1 + 8 + get_ule32(b) + 1;
        break;
    }
    default:
        payload = 0;
        break;
    }
    if (payload > kMaxEntryPayload || payload + 2 > end)
        return kErrWordChangeFileDamaged;
    *start = end - payload - 2;
    return 0;
}

// Does nothing and reports success, so a custom entry that ends up here passes through replay
// without changing a page.
ResultCode DPx::HandleCustomChangeUndo(uint8_t, const uint8_t*, unsigned) {
    return 0;
}
ResultCode DPx::HandleCustomChangeRedo(uint8_t, const uint8_t*, unsigned) {
    return 0;
}

// Applies one entry, handed over without its type bytes. In each case the fields are read and
// r.ok() is tested before anything changes, so a truncated entry is reported as damaged with the
// pages unaltered.
ResultCode DPx::ApplyEntry(uint8_t type, const uint8_t* payload, unsigned size, bool undo) {
    ByteReader r(payload, size);
    switch (type) {
    case kPageSplit: {
        const uint32_t page = r.U32LE(), second = r.U32LE();
        const unsigned n = r.U8();
        const uint8_t* offsets = r.Take(n);
        if (!r.ok())
            return kErrWordChangeFileDamaged;
        if (undo)
            return MergeFkp(page, second, n, offsets);
        return SplitFkp(page, second);
    }
    case kRunSplit: {
        const uint32_t fc = r.U32LE();
        if (!r.ok())
            return kErrWordChangeFileDamaged;
        unsigned i = 0;
        OSTX_TRY(SwitchFkpToOffset(fc, &i));
        if (undo) {
            // The merge removes the boundary at which run i starts, so that run must begin exactly
            // at the recorded split.
            if (FcAt(i) != fc)
                return kErrWordChangeFileDamaged;
            return MergeFkpRange(i);
        }
        return SplitFkpRange(i, fc);
    }
    case kOffsetChange:
    case kOffsetChangeLost: {
        const uint32_t fc = r.U32LE();
        const uint8_t oldOff = r.U8(), newOff = r.U8();
        unsigned n = 0;
        const uint8_t* lost = nullptr;
        if (type == kOffsetChangeLost) {
            n = r.U16LE();
            lost = r.Take(n);
        }
        if (!r.ok())
            return kErrWordChangeFileDamaged;
        unsigned i = 0;
        OSTX_TRY(SwitchFkpToOffset(fc, &i));
        // No lost bytes are passed on, as nothing is recorded during replay. On undo they are
        // written back below, at the offset the run points to again.
        OSTX_TRY(ModifyGrpprlOffset(i, uint16_t((undo ? oldOff : newOff) * 2u), nullptr, 0));
        if (undo && lost && oldOff != 0) {
            if (oldOff * 2u + StoredSize(n) > kPageSize - 1 || n > kMaxGrpprl)
                return kErrWordChangeFileDamaged;
            WriteStored(m_page, oldOff * 2u, lost, n);
            OSTX_TRY(WritePage());
        }
        return 0;
    }
    case kGrpprlChange: {
        const uint32_t fc = r.U32LE();
        const uint8_t oldOff = r.U8(), newOff = r.U8();
        const unsigned n = r.U16LE();
        const uint8_t* oldBytes = r.Take(n);
        r.Skip(2);
        const unsigned m = r.U16LE();
        const uint8_t* newBytes = r.Take(m);
        if (!r.ok() || n > kMaxGrpprl || m > kMaxGrpprl)
            return kErrWordChangeFileDamaged;
        unsigned i = 0;
        OSTX_TRY(SwitchFkpToOffset(fc, &i));
        if (undo)
            return ModifyGrpprl(i, oldBytes, uint16_t(n), uint16_t(oldOff * 2u));
        return ModifyGrpprl(i, newBytes, uint16_t(m), uint16_t(newOff * 2u));
    }
    case kGrpprlCreated: {
        const uint32_t fc = r.U32LE();
        const uint8_t oldOff = r.U8();
        const unsigned n = r.U16LE();
        const uint8_t* bytes = r.Take(n);
        if (!r.ok() || n > kMaxGrpprl)
            return kErrWordChangeFileDamaged;
        unsigned i = 0;
        OSTX_TRY(SwitchFkpToOffset(fc, &i));
        if (undo)
            return ModifyGrpprlOffset(i, uint16_t(oldOff * 2u), nullptr, 0);
        return InsertGrpprl(i, bytes, uint16_t(n));
    }
    case kNewPage: {
        const uint32_t page = r.U32LE(), first = r.U32LE(), last = r.U32LE();
        const unsigned n = r.U16LE();
        const uint8_t* bytes = r.Take(n);
        if (!r.ok() || n > kMaxGrpprl)
            return kErrWordChangeFileDamaged;
        // The removed page's first FC becomes the end of the bin table again.
        if (undo)
            return RemoveFinalFkp(first);
        return CreateNewFkpAndPopulate(page, first, last, uint16_t(n), bytes);
    }
    case kNewRun: {
        const uint32_t end = r.U32LE();
        const uint8_t off = r.U8();
        const unsigned n = r.U16LE();
        const uint8_t* bytes = r.Take(n);
        if (!r.ok() || n > kMaxGrpprl)
            return kErrWordChangeFileDamaged;
        if (undo)
            return RemoveFinalFkpEntry();
        // The run is added by its recorded offset, without data, so that the page gets the same
        // layout as before. The bytes are then written to that offset.
        OSTX_TRY(AddFinalFkpEntry(end, 0, nullptr, off * 2u));
        if (off != 0 && n != 0) {
            if (off * 2u + StoredSize(n) > kPageSize - 1)
                return kErrWordChangeFileDamaged;
            WriteStored(m_page, off * 2u, bytes, n);
            OSTX_TRY(WritePage());
        }
        return 0;
    }
    case kCustom: {
        const uint8_t custom = r.U8();
        const uint32_t n = r.U32LE();
        const uint8_t* bytes = r.Take(n);
        if (!r.ok())
            return kErrWordChangeFileDamaged;
        return undo ? HandleCustomChangeUndo(custom, bytes, n)
                    : HandleCustomChangeRedo(custom, bytes, n);
    }
    default:
        return 0;
    }
}

// Undo replays the record that ends at the current file position, redo the one that starts there.
// A change that left no record in this file is passed over with success.
ResultCode DPx::Replay(ReplayDirection direction) {
    if (!m_changeExists || m_log == nullptr)
        return 0;
    const bool undo = direction == ReplayDirection::kBackward;
    unsigned pos = 0, size = 0;
    OSTX_TRY(m_changeFile.Tell(&pos));
    OSTX_TRY(m_changeFile.GetFileSize(&size));
    // Room for less than the two markers: no record of this object's there.
    if (undo ? pos < 16 : pos + 16 > size)
        return 0;
    DChangeReplay::Rules rules;
    rules.closing = DChangeReplay::ClosingCheck::kCount;
    DChangeReplay walk(&m_changeFile, direction, rules,
                       [this](ReplayDirection d, uint8_t, unsigned boundary, unsigned* entrySize) {
                           if (d == ReplayDirection::kForward)
                               return EntrySizeForwards(boundary, entrySize);
                           unsigned start = 0;
                           OSTX_TRY(EntryStartBackwards(boundary, &start));
                           *entrySize = boundary - start;
                           return ResultCode(0);
                       });
    // The change to undo has the number before the current one: with 5 as the current number, undo
    // looks for 4 and redo for 5.
    const unsigned current = m_log->GetCurrentChangeNumber();
    bool mine = false;
    OSTX_TRY(walk.Open(undo ? current - 1 : current, &mine));
    if (!mine)
        return 0; // another object's change: nothing to replay
    m_recording = false;
    // On failure recording stays off: the object is in the state of a failed change.
    OSTX_TRY(walk.Run([this, undo](const DChangeEntry& e) {
        // The type bytes at both ends are cut off, so an entry of 28 bytes gives a payload of 26.
        return ApplyEntry(e.type, e.bytes + 1, e.size - 2, undo);
    }));
    m_recording = true;
    return walk.Close();
}

ResultCode DPx::Undo() {
    return Replay(ReplayDirection::kBackward);
}

ResultCode DPx::Redo() {
    return Replay(ReplayDirection::kForward);
}

// Walks from record to record and stops before the first one numbered changeNumber or higher,
// since a change without entries leaves no record. With records 2 and 5 and changeNumber 4, the
// file is placed before record 5.
ResultCode DPx::SeekToChange(unsigned changeNumber) {
    unsigned size = 0, at = 0;
    OSTX_TRY(m_changeFile.GetFileSize(&size));
    while (at + 8 <= size) {
        uint8_t marker[8];
        OSTX_TRY(ReadAt(at, 8, marker));
        if (get_ule32(marker) >= changeNumber)
            return m_changeFile.Seek(at);
        const unsigned count = get_ule32(marker + 4);
        unsigned next = at + 8;
        for (unsigned k = 0; k < count; ++k) {
            unsigned entrySize = 0;
            // A damaged entry ends the walk at the end of the file without an error; other
            // failures are passed on.
            const ResultCode rc = EntrySizeForwards(next, &entrySize);
            if (rc != 0)
                return rc == kErrWordChangeFileDamaged ? m_changeFile.Seek(size) : rc;
            next += entrySize;
        }
        at = next + 8;
    }
    // A closing marker that is cut short can put at past the end of the file, hence the limit.
    return m_changeFile.Seek(std::min(at, size));
}
