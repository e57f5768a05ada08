/*
 * Keeps character formatting as runs on fixed-size pages: the DPx base handles pages and run
 * boundaries, and the code here gives the byte form of one stored grpprl. New text enters through
 * AddText, which takes its format from the base override, else the insertion-point format, else an
 * existing run. FormatRange works in steps that its caller repeats until done. The base has one
 * current page, so an edit must switch to the right page before it reads run counts or offsets.
 */
#include "wordproc/store/chpx.h"

#include <cstring>

#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/sprm.h"

DChpx::DChpx() : DPx(1, kMaxRuns, kPageSize - 1, "chpx.zuv") {}

ResultCode DChpx::Load(DataLoadParams* params, DStream* main, DStream* data) {
    return DPx::Load(params, main, data, IFib::kPlcfBteChpx);
}

// Writes one length byte and then the grpprl: 3 bytes at position 400 put 3 in byte 400 and the
// data in 401 to 403. Position 0 stands for a run without a stored grpprl, so nothing is written
// for it.
void DChpx::WriteStored(uint8_t* page, unsigned position, const uint8_t* grpprl, unsigned n) const {
    if (position == 0)
        return;
    page[position] = uint8_t(n);
    if (n)
        std::memmove(page + position + 1, grpprl, n);
}

// Hands back a pointer into the page, not a copy, so it holds good only while the page does. An
// entry has to end before the page's last byte: at kPageSize - 4 a length of 2 passes and a length
// of 3 fails. In that failing case both outputs have already been set and must not be used.
bool DChpx::ReadStored(const uint8_t* page, unsigned position, const uint8_t** grpprl,
                       unsigned* n) const {
    if (position == 0 || position >= kPageSize - 1)
        return false;
    *n = page[position];
    *grpprl = page + position + 1;
    return position + 1 + *n <= kPageSize - 1;
}

ResultCode DChpx::CheckData() {
    OSTX_TRY(PullBackBinTableEnd());
    const auto* fib = dynamic_cast<DFib*>(m_fib);
    const wdFIB* f = fib ? fib->GetFib() : nullptr;
    return CoverTextWithPages(f && f->textStart > 0 ? uint32_t(f->textStart) : 0);
}

ResultCode DChpx::FormatRange(uint32_t firstFc, uint32_t lastFc, const uint8_t* newGrpprl,
                              uint16_t newLength, const uint8_t* oldGrpprl, uint16_t oldLength,
                              bool* done) {
    *done = false;
    unsigned index = 0;
    OSTX_TRY(SwitchFkpToOffset(firstFc, &index));
    const uint32_t start = FcAt(index), end = FcAt(index + 1);
    // One call does one step. For a run [100, 200) and a change [120, 160), the first call splits
    // at 120, the second at 160, and the third formats [120, 160). A full page costs one more
    // call, because the page itself is split first.
    if (firstFc > start || lastFc < end) {
        if (GetFkpSizeAvailable() > 4 && GetFkpEntryCount() < kMaxRuns)
            return SplitFkpRange(index, firstFc > start ? firstFc : lastFc);
        return SplitFkp(GetCurrentPage(), kUnset);
    }
    return ApplyFormatEdit(index, newGrpprl, newLength, oldGrpprl, oldLength, done);
}

ResultCode DChpx::SetInsertionPointFormat(const uint8_t* grpprl, uint16_t length, bool sticky) {
    if (length > kInsertionPointSize)
        length = kInsertionPointSize;
    m_insertionPoint.assign(grpprl, grpprl + length);
    // Set even for a length of 0, so that AddText gives the next text an empty grpprl instead of
    // inheriting one.
    m_insertionPointSet = true;
    if (sticky)
        m_insertionPointSticky = true;
    return 0;
}

void DChpx::GetInsertionPointFormat(uint8_t* buffer, uint16_t* length) const {
    *length = m_insertionPointSet ? uint16_t(m_insertionPoint.size()) : 0;
    if (*length)
        std::memcpy(buffer, m_insertionPoint.data(), *length);
}

void DChpx::ClearInsertionPointFormat(bool force) {
    // An unforced clear of a sticky format drops just the stickiness; the next clear removes the
    // bytes.
    if (!m_insertionPointSticky || force) {
        m_insertionPoint.clear();
        m_insertionPointSet = false;
    }
    m_insertionPointSticky = false;
}

ResultCode DChpx::SetBaseOverrideFormat(const uint8_t* grpprl, uint16_t length) {
    if (length == 0)
        return 0;
    // Refused, not cut, because AddText copies the whole override into a buffer of kMaxGrpprl
    // bytes.
    if (length > kMaxGrpprl)
        return kErrNoRoom;
    m_baseOverride.assign(grpprl, grpprl + length);
    return 0;
}

namespace {

ResultCode RemoveAll(const uint16_t* codes, size_t count, uint8_t* grpprl, uint16_t* length,
                     bool* changed) {
    const uint16_t before = *length;
    for (size_t i = 0; i < count; ++i)
        OSTX_TRY(RemoveSprm(codes[i], grpprl, length, false, true));
    // Judged by length alone. If a removal fails, this is not reached and earlier codes may
    // already be gone from the grpprl.
    if (changed)
        *changed = *length != before;
    return 0;
}

const uint16_t kRevisionSprms[] = {Sprm::kCFRMarkDel,   Sprm::kCFRMarkIns,    Sprm::kCIbstRMark,
                                   Sprm::kCIdslRMark,   Sprm::kCIbstRMarkDel, Sprm::kCIdslRMarkDel,
                                   Sprm::kCDttmRMark,   Sprm::kCDttmRMarkDel, Sprm::kCPropRMark90,
                                   Sprm::kCDispFldRMark};
// Repeats the ten revision codes above and adds eight more, so a new revision code belongs in both
// lists.
const uint16_t kFilteredSprms[] = {Sprm::kCFRMarkDel,    Sprm::kCFRMarkIns,    Sprm::kCIbstRMark,
                                   Sprm::kCIdslRMark,    Sprm::kCIbstRMarkDel, Sprm::kCIdslRMarkDel,
                                   Sprm::kCDttmRMark,    Sprm::kCDttmRMarkDel, Sprm::kCPropRMark90,
                                   Sprm::kCDispFldRMark, Sprm::kCFFldVanish,   Sprm::kCFOle2,
                                   Sprm::kCFVanish,      Sprm::kCFSpec,        Sprm::kCFObj,
                                   Sprm::kCPicLocation,  Sprm::kCObjLocation,  Sprm::kCSymbol};

} // namespace

ResultCode DChpx::RemoveTrackChangesFromGrpprl(uint8_t* grpprl, uint16_t* length, bool* changed) {
    return RemoveAll(kRevisionSprms, std::size(kRevisionSprms), grpprl, length, changed);
}

ResultCode DChpx::FilterGrpprl(uint8_t* grpprl, uint16_t* length, bool* changed) {
    return RemoveAll(kFilteredSprms, std::size(kFilteredSprms), grpprl, length, changed);
}

ResultCode DChpx::AddText(uint32_t, uint32_t endFc, uint32_t fromFc) {
    uint8_t g[kMaxGrpprl];
    uint16_t n = 0;
    bool fromOverride = false, fromInsertionPoint = false, otherPage = false;
    uint32_t sourcePosition = 0;
    if (!m_baseOverride.empty()) {
        n = uint16_t(m_baseOverride.size());
        std::memcpy(g, m_baseOverride.data(), n);
        fromOverride = true;
    } else if (m_insertionPointSet) {
        n = uint16_t(std::min<size_t>(m_insertionPoint.size(), kInsertionPointSize));
        if (n > 0)
            std::memcpy(g, m_insertionPoint.data(), n);
        fromInsertionPoint = true;
    } else {
        unsigned index = 0;
        OSTX_TRY(GetGrpprlByOffset(fromFc, &index, &n, g));
        uint16_t position = 0;
        OSTX_TRY(GetFkpEntryByIndex(index, nullptr, nullptr, &position, nullptr, nullptr));
        // This position means something on the source page alone, hence the page comparison after
        // the switch to the last page.
        sourcePosition = position;
        const uint32_t sourcePage = GetCurrentPage();
        OSTX_TRY(SwitchToLastPage());
        otherPage = GetCurrentPage() != sourcePage;
    }
    bool changed = false;
    if (!fromOverride)
        OSTX_TRY(FilterGrpprl(g, &n, &changed));
    OSTX_TRY(SwitchToLastPage());
    // An inherited grpprl that passed the filter unchanged and already lies on the last page is
    // shared through its position. If it came from another page or lost a sprm, its bytes must be
    // written again.
    const bool write = fromOverride || fromInsertionPoint || (n > 0 && (otherPage || changed));
    // Read before a new page is made, since the new page's first run starts where this one ends.
    const uint32_t lastEnd = FcAt(GetFkpEntryCount());
    if (FinalEntryNeed(n, write) <= GetFkpSizeAvailable() && GetFkpEntryCount() < kMaxRuns) {
        if (write)
            return AddFinalFkpEntry(endFc, n, g, kUnset);
        if (n == 0)
            return AddFinalFkpEntry(endFc, 0, nullptr, kUnset);
        return AddFinalFkpEntry(endFc, n, g, sourcePosition);
    }
    return CreateNewFkpAndPopulate(kUnset, lastEnd, endFc, n, g);
}

ResultCode DChpx::AppendText(uint32_t, uint32_t endFc) {
    return AdjustFinalEnd(endFc);
}

ResultCode DChpx::RemoveLastChar(uint32_t fc) {
    OSTX_TRY(SwitchToLastPage());
    const unsigned crun = GetFkpEntryCount();
    // A character takes 2 bytes here, so for fc 300 the last run must be exactly [300, 302).
    const bool oneCharacter = FcAt(crun) == fc + 2 && FcAt(crun - 1) == fc;
    if (oneCharacter && m_log != nullptr && m_log->GetAddedCount() == 1) {
        if (crun == 1)
            return RemoveFinalFkp(fc);
        return RemoveFinalFkpEntry();
    }
    return AdjustFinalEnd(fc);
}
