/*
 * Keeps paragraph runs and their grpprls on fixed-size pages, relying on DPx for page switching,
 * run edits and the change file. Formatting finds a run by its file offset and may have to be
 * repeated after a page split, while appending and removing work on the last page. A row's grpprl
 * kept in the Data stream takes another path: it is rewritten in place and logged as a custom
 * change that undo and redo replay. The base override and the record of the last unmarked run
 * persist between calls, so what an append does depends on the calls before it.
 */
#include "wordproc/store/papx.h"

#include <cstring>

#include "core/byte-order.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/sprm-table.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/stream.h"

DPapx::DPapx() : DPx(kEntrySize, kMaxRuns, kPageSize - 2, "papx.zuv") {}

ResultCode DPapx::Load(DataLoadParams* params, DStream* main, DStream* data) {
    return DPx::Load(params, main, data, IFib::kPlcfBtePapx);
}

// Count and grpprl together take an even number of bytes, as StoredSize reckons and ReadStored
// expects. Odd n has one count byte, (n + 1) / 2: 5 bytes store 3 and take 6. Even n has a 0 byte
// and then n / 2: 6 bytes store 0, 3 and take 8. Position 0 stands for a run without a stored
// grpprl, so nothing is written.
void DPapx::WriteStored(uint8_t* page, unsigned position, const uint8_t* grpprl, unsigned n) const {
    if (position == 0)
        return;
    if (n & 1) {
        page[position] = uint8_t((n + 1) / 2);
        std::memmove(page + position + 1, grpprl, n);
    } else {
        page[position] = 0;
        page[position + 1] = uint8_t(n / 2);
        if (n)
            std::memmove(page + position + 2, grpprl, n);
    }
}

bool DPapx::ReadStored(const uint8_t* page, unsigned position, const uint8_t** grpprl,
                       unsigned* n) const {
    // Both possible count bytes must lie before the page's last byte, which belongs to no grpprl.
    if (position == 0 || position + 1 >= kPageSize - 1)
        return false;
    const unsigned c = page[position];
    if (c != 0) {
        *n = 2 * c - 1;
        *grpprl = page + position + 1;
        return position + 1 + *n <= kPageSize - 1;
    }
    *n = 2u * page[position + 1];
    *grpprl = page + position + 2;
    return position + 2 + *n <= kPageSize - 1;
}

ResultCode DPapx::CheckData() {
    return PullBackBinTableEnd();
}

ResultCode DPapx::FormatParagraph(uint32_t fc, const uint8_t* newGrpprl, uint16_t newLength,
                                  const uint8_t* oldGrpprl, uint16_t oldLength, bool* done) {
    *done = false;
    unsigned index = 0;
    OSTX_TRY(SwitchFkpToOffset(fc, &index));
    return ApplyFormatEdit(index, newGrpprl, newLength, oldGrpprl, oldLength, done);
}

ResultCode DPapx::FormatRow(uint32_t fc, const uint8_t* newGrpprl, uint16_t newLength,
                            const uint8_t* oldGrpprl, uint16_t oldLength, bool isHuge,
                            unsigned offset) {
    if (isHuge)
        return FormatRowExtended(offset, newGrpprl, newLength, oldGrpprl, oldLength);
    // Each pass either finishes or splits a page; a page of one run cannot split, so the
    // passes are bounded.
    for (unsigned pass = 0; pass < 4; ++pass) {
        // Each pass looks `fc` up again, because a split may have moved its run to another page.
        bool done = false;
        OSTX_TRY(FormatParagraph(fc, newGrpprl, newLength, oldGrpprl, oldLength, &done));
        if (done)
            return 0;
    }
    return kErrNoRoom;
}

ResultCode DPapx::FormatRowExtended(unsigned offset, const uint8_t* newGrpprl, uint16_t newLength,
                                    const uint8_t* oldGrpprl, uint16_t oldLength) {
    if (newLength != oldLength)
        return 0;
    // The callee takes the old bytes before the new ones, the reverse of this method's order.
    return ModifyGrpprlDataStream(offset, newLength, oldGrpprl, newGrpprl);
}

// The Data stream holds a 2-byte little-endian length and then the grpprl. Both must fit in the
// stream as it stands, since this never grows it.
ResultCode DPapx::WriteDataBytes(unsigned offset, const uint8_t* bytes, uint16_t length) {
    if (m_data == nullptr)
        return kErrHugePapxNoData;
    unsigned size = 0;
    OSTX_TRY(m_data->GetSize(&size));
    // Testing `offset` first keeps `size - offset` from wrapping below zero.
    if (offset > size || size - offset < 2u + length)
        return kErrHugePapxNoData;
    uint8_t count[2];
    put_le16(length, count);
    unsigned written = 0;
    OSTX_TRY(m_data->Seek(offset, IZuvStream::kFromStart));
    OSTX_TRY(m_data->Write(2, count, &written));
    return m_data->Write(length, bytes, &written);
}

ResultCode DPapx::ModifyGrpprlDataStream(unsigned offset, uint16_t length, const uint8_t* oldGrpprl,
                                         const uint8_t* newGrpprl) {
    OSTX_TRY(WriteDataBytes(offset, newGrpprl, length));
    // The payload is the offset, the old bytes and the new bytes: a length of 10 gives 24 bytes,
    // with the old ones at 4 and the new ones at 14. Undo and redo get the length back as (24 - 4)
    // / 2.
    std::vector<uint8_t> payload(4 + 2u * length);
    put_le32(offset, payload.data());
    if (length) {
        std::memcpy(payload.data() + 4, oldGrpprl, length);
        std::memcpy(payload.data() + 4 + length, newGrpprl, length);
    }
    return AddCustomChange(kCustomDataStream, payload.data(), unsigned(payload.size()));
}

// Restores the old half through WriteDataBytes, not ModifyGrpprlDataStream, so that undoing logs
// no new change. Entries of another type or an impossible length are passed over with success.
ResultCode DPapx::HandleCustomChangeUndo(uint8_t type, const uint8_t* bytes, unsigned length) {
    if (type != kCustomDataStream || length < 4 || (length - 4) % 2 != 0)
        return 0;
    const uint16_t n = uint16_t((length - 4) / 2);
    return WriteDataBytes(get_ule32(bytes), bytes + 4, n);
}

ResultCode DPapx::HandleCustomChangeRedo(uint8_t type, const uint8_t* bytes, unsigned length) {
    if (type != kCustomDataStream || length < 4 || (length - 4) % 2 != 0)
        return 0;
    const uint16_t n = uint16_t((length - 4) / 2);
    return WriteDataBytes(get_ule32(bytes), bytes + 4 + n, n);
}

ResultCode DPapx::SetBaseOverrideFormat(const uint8_t* grpprl, uint16_t length) {
    if (length == 0)
        return 0;
    // AddText copies the override into a buffer of kMaxGrpprl bytes, so a longer one must be
    // refused here.
    if (length > kMaxGrpprl)
        return kErrNoRoom;
    m_baseOverride.assign(grpprl, grpprl + length);
    return 0;
}

ResultCode DPapx::FilterGrpprl(uint8_t* grpprl, uint16_t* length, bool* changed) {
    // Removing a sprm shortens the grpprl, so comparing lengths is enough to tell whether anything
    // went.
    const uint16_t before = *length;
    for (uint16_t code : {Sprm::kPNumRM, Sprm::kPFNumRMIns, Sprm::kPFInnerTableCell})
        OSTX_TRY(RemoveSprm(code, grpprl, length, true, true));
    if (changed)
        *changed = *length != before;
    return 0;
}

ResultCode DPapx::AddText(uint32_t, uint32_t endFc, uint32_t fromFc) {
    uint8_t g[kMaxGrpprl];
    uint16_t n = 0;
    bool fromOverride = false, otherPage = false;
    uint32_t sourcePosition = 0;
    if (!m_baseOverride.empty()) {
        n = uint16_t(m_baseOverride.size());
        std::memcpy(g, m_baseOverride.data(), n);
        fromOverride = true;
    } else {
        unsigned index = 0;
        OSTX_TRY(GetGrpprlByOffset(fromFc, &index, &n, g));
        uint16_t position = 0;
        // The index belongs to the source paragraph's page, so position and page number are read
        // before the switch to the last page.
        OSTX_TRY(GetFkpEntryByIndex(index, nullptr, nullptr, &position, nullptr, nullptr));
        sourcePosition = position;
        const uint32_t sourcePage = GetCurrentPage();
        OSTX_TRY(SwitchToLastPage());
        otherPage = GetCurrentPage() != sourcePage;
    }
    bool changed = false;
    if (!fromOverride)
        OSTX_TRY(FilterGrpprl(g, &n, &changed));
    OSTX_TRY(SwitchToLastPage());
    // The new run can share the source's stored PAPX only when that lies on the same page and
    // filtering left it as it was. Otherwise the bytes are written again.
    const bool write = fromOverride || changed || (n > 0 && otherPage);
    const uint32_t lastEnd = FcAt(GetFkpEntryCount());
    // The room is the append's own measure: a PAPX of even length takes a second count byte,
    // so a page short by that byte must start a new page rather than refuse the run.
    if (FinalEntryNeed(n, write) <= GetFkpSizeAvailable() && GetFkpEntryCount() < kMaxRuns)
        return AddFinalFkpEntry(endFc, n, g, write ? kUnset : sourcePosition);
    // A new page has nothing to share, so it gets the grpprl itself, whatever `write` says.
    return CreateNewFkpAndPopulate(kUnset, lastEnd, endFc, n, g);
}

// With the last run ending at 2000, text up to 2010 gets the run [2000, 2010). A second call for
// the same mark with an end of 2014 moves that end to 2014, while one for another mark adds a run.
ResultCode DPapx::AddUnmarkedText(uint32_t cp, uint32_t endFc, uint32_t markFc) {
    if (GetBteCount() == 0)
        return 0;
    OSTX_TRY(SwitchToLastPage());
    const uint32_t lastEnd = FcAt(GetFkpEntryCount());
    if (endFc <= lastEnd)
        return 0;
    // Only a run this object made for the same paragraph's unmarked text, still the last one,
    // may grow; after an undo took it back the end no longer matches.
    if (m_unmarked.valid && m_unmarked.end == lastEnd && m_unmarked.markFc == markFc)
        OSTX_TRY(AdjustFinalEnd(endFc));
    else
        OSTX_TRY(AddText(cp, endFc, markFc));
    // Set only after success, so a failed call does not make a run look extendable.
    m_unmarked = {true, endFc, markFc};
    return 0;
}

ResultCode DPapx::RemoveLastChar(uint32_t fc) {
    OSTX_TRY(SwitchToLastPage());
    const unsigned crun = GetFkpEntryCount();
    // The mark takes two bytes; if the last run does not end right after it, no run belongs to it
    // alone and nothing is removed.
    if (FcAt(crun) != fc + 2)
        return 0;
    if (crun == 1)
        return RemoveFinalFkp(FcAt(0));
    return RemoveFinalFkpEntry();
}
