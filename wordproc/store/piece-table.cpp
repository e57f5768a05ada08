/*
 * Maps character positions (CPs) to byte offsets in the document stream through a CP-ordered list
 * of pieces, and edits that list without moving any text bytes. Load reads the list from the Clx,
 * and lookups go from CP to piece or offset and back. Edits split, insert and delete pieces and
 * move later CPs through one pending shift, while the entries needed to reverse them go to a
 * change file between StartChange and EndChange. Undo and Redo read one change from the file's
 * current position, so that position must agree with the log's current change. Flush writes the
 * list back to the table stream.
 */
#include "wordproc/store/piece-table.h"

#include <algorithm>
#include <new>

#include "core/byte-order.h"
#include "core/stream.h"
#include "core/vfile.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/working-file.h"

namespace {

constexpr uint8_t kClxtPrc = 1;
constexpr uint8_t kClxtPcdt = 2;
constexpr unsigned kPieceChangeBufferSize = 1024;
constexpr unsigned kPcdSize = 8;
// The bits of an entry's token outside this mask carry the first-of-change and last-of-change
// flags.
constexpr uint8_t kTypeMask = 0x3F;

// Size in bytes of a change file entry. Twelve is token, CP (4), piece flags (2), fc (4), token;
// six is token, CP, token; an empty change is a single token. Zero marks an unknown type, which
// the readers report as damage.
unsigned EntrySize(uint8_t type) {
    switch (type) {
    case DPieceTable::kSplitInsert:
    case DPieceTable::kInsert:
    case DPieceTable::kDelete:
        return 12;
    case DPieceTable::kDeletionSplit:
        return 6;
    case DPieceTable::kEmptyChange:
        return 1;
    default:
        return 0;
    }
}

} // namespace

DPieceTable::DPieceTable() = default;
DPieceTable::~DPieceTable() = default;

// ---- Loading ----

ResultCode DPieceTable::Load(DataLoadParams* params, uint32_t wordDocumentSize) {
    if (!params || !params->fib || !params->tableStream)
        return kErrBadArgument;
    m_tableStream = params->tableStream;
    m_log = params->genericChange;
    m_extender = params->platformExtender;
    m_prefix = params->namePrefix;
    // Loaded again (a suspended document resumed): the files alone say what the table is.
    m_changeOpen = false;
    // A shift or index left from before would apply to arrays that are about to be replaced.
    m_shiftIndex = kUnset;
    m_shiftDelta = 0;
    m_cacheIndex = kUnset;
    m_cacheEnabled = true;
    m_nextIsFirst = true;
    m_entriesInChange = 0;
    m_dirty = false;
    m_fcCache.clear();

    uint32_t fcClx = 0;
    uint32_t lcbClx = 0;
    if (params->fib->GetDataLength(IFib::kClx) == 0)
        return kErrPieceTableNoClx;
    OSTX_TRY(GetCheckedDataRange(params->fib, IFib::kClx, m_tableStream, &fcClx, &lcbClx));
    std::vector<uint8_t> clx(lcbClx);
    OSTX_TRY(m_tableStream->Seek(fcClx, IZuvStream::kFromStart));
    // A read may return fewer bytes than asked for, so it repeats until the Clx is complete; a
    // read of nothing before that means the stream ends early.
    for (uint32_t got = 0; got < lcbClx;) {
        unsigned read = 0;
        OSTX_TRY(m_tableStream->Read(lcbClx - got, clx.data() + got, &read));
        if (read == 0)
            return kErrFibMalformed;
        got += read;
    }

    // The Prc blocks before the Pcdt are skipped; anything else is damage.
    ByteReader r(clx.data(), clx.size());
    for (;;) {
        const size_t at = r.pos;
        const uint8_t clxt = r.U8();
        if (!r.ok())
            return kErrPieceTableMalformed;
        if (clxt == kClxtPcdt) {
            m_pcdtOffset = static_cast<unsigned>(at);
            break;
        }
        if (clxt != kClxtPrc)
            return kErrPieceTableMalformed;
        // A Prc is its type byte, a 16-bit size and that many bytes, so skipping the size lands on
        // the next type byte.
        r.Skip(r.U16LE());
        if (!r.ok())
            return kErrPieceTableMalformed;
    }
    // The plex has n + 1 CPs of 4 bytes and n descriptors of 8, so lcb is 12n + 4: 28 bytes give
    // two pieces with three CPs.
    const uint32_t lcb = r.U32LE();
    if (!r.ok() || lcb < 4 || (lcb - 4) % 12 != 0 || lcb > r.remaining())
        return kErrPieceTableMalformed;
    const uint32_t n = (lcb - 4) / 12;
    ByteReader plc = r.Sub(lcb);
    m_cp.resize(n + 1);
    m_pcd.resize(n);
    for (uint32_t i = 0; i <= n; ++i)
        m_cp[i] = plc.U32LE();
    for (uint32_t i = 0; i < n; ++i) {
        m_pcd[i].flags = plc.U16LE();
        m_pcd[i].fc = plc.U32LE();
        m_pcd[i].prm = plc.U16LE();
    }
    if (!plc.ok())
        return kErrPieceTableMalformed;
    // CPs may repeat but never fall. The end offset is computed in 64 bits so that a large fc plus
    // a large length cannot wrap round and pass the size check.
    for (uint32_t i = 0; i < n; ++i) {
        if (m_cp[i + 1] < m_cp[i])
            return kErrPieceTableMalformed;
        const uint64_t end =
            uint64_t(ByteOffset(m_pcd[i].fc)) + uint64_t(m_cp[i + 1] - m_cp[i]) * Width(i);
        if (end > wordDocumentSize)
            return kErrPieceTableMalformed;
    }
    m_count = n;

    m_lcbBuffer.reset(new (std::nothrow) DStreamBuffer());
    m_plcBuffer.reset(new (std::nothrow) DStreamBuffer());
    if (!m_lcbBuffer || !m_plcBuffer)
        return kErrWordStoreNoMemory;
    // The length field follows the Pcdt's type byte and the plex follows the length. Both get
    // their own buffer because Flush rewrites them separately.
    const unsigned lcbAt = fcClx + m_pcdtOffset + 1;
    OSTX_TRY(m_lcbBuffer->Load(m_tableStream, params->listenerManager, IFib::kClx, lcbAt, 4,
                               DStreamBuffer::kMinBufferSize, 100));
    OSTX_TRY(m_plcBuffer->Load(m_tableStream, params->listenerManager, IFib::kClx, lcbAt + 4, lcb,
                               DStreamBuffer::kMaxBufferSize, 50));

    m_changeFile.reset(new (std::nothrow) VFile());
    if (!m_changeFile)
        return kErrWordStoreNoMemory;
    // Without an extender or a prefix there is no change file; an edit that has to write an entry
    // then fails in EnsureChangeFile.
    if (m_extender && m_prefix) {
        OSTX_TRY(OpenWorkingFile(m_extender, m_changeFile.get(), kPieceTableChangeFileName,
                                 m_prefix, params->createFiles));
        bool open = false;
        OSTX_TRY(m_changeFile->IsOpen(&open));
        m_changeOpen = open;
        if (open) {
            OSTX_TRY(m_changeFile->SetBufferSize(kPieceChangeBufferSize));
            // Leaves the file just behind the last applied change, where Undo reads backwards and
            // Redo reads forwards.
            OSTX_TRY(SeekToChange(params->changeNumber));
        }
    }
    ComputeLowestFc();
    return kResultOk;
}

// Lowest byte offset of the pieces, kUnset when there are none. Deleting a piece does not raise it
// again, so later it is a lower bound and may lie below the pieces that are left.
void DPieceTable::ComputeLowestFc() {
    m_lowestFc = kUnset;
    for (const wdPCD& p : m_pcd)
        m_lowestFc = std::min(m_lowestFc, ByteOffset(p.fc));
}

// ---- Lookups ----

ResultCode DPieceTable::GetPieceByIndex(unsigned index, unsigned* cpStart, unsigned* cpEnd,
                                        unsigned* fcStart, unsigned* fcEnd, wdPCD* pcd) {
    // Each output pointer may be null. fcStart and fcEnd are byte offsets with the compression
    // encoding removed, whereas the fc inside `pcd` stays in its stored form.
    if (index >= m_count)
        return kErrPieceNotFound;
    const unsigned start = Cp(index);
    const unsigned end = Cp(index + 1);
    const unsigned fc = ByteOffset(m_pcd[index].fc);
    if (cpStart)
        *cpStart = start;
    if (cpEnd)
        *cpEnd = end;
    if (fcStart)
        *fcStart = fc;
    if (fcEnd)
        *fcEnd = fc + (end - start) * Width(index);
    if (pcd)
        *pcd = m_pcd[index];
    // The next lookup tries this piece first, which makes runs of neighbouring queries cheap.
    m_cacheIndex = m_cacheEnabled ? index : kUnset;
    return kResultOk;
}

// Finds the piece with start <= cp < end. With CPs 0, 5, 5, 9 a query for 5 gives piece 2, since
// the empty piece 1 holds no position. A cp before the first piece, or at or past the end CP,
// gives kErrPieceNotFound.
ResultCode DPieceTable::GetPieceIndex(unsigned cp, unsigned* index) {
    if (m_cacheIndex < m_count && Cp(m_cacheIndex) <= cp && cp < Cp(m_cacheIndex + 1)) {
        *index = m_cacheIndex;
        return kResultOk;
    }
    // The last piece starting at or before cp; pieces are in CP order, so this finds the one
    // piece a forward scan would.
    unsigned lo = 0;
    // The closing CP takes part in the search, so lo can reach m_count + 1 when cp is at or beyond
    // the end of the table.
    unsigned hi = m_count + 1;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (Cp(mid) <= cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0 || lo > m_count || cp >= Cp(lo))
        return kErrPieceNotFound;
    *index = lo - 1;
    if (m_cacheEnabled)
        m_cacheIndex = lo - 1;
    return kResultOk;
}

ResultCode DPieceTable::GetPieceByCharacter(unsigned cp, unsigned* cpStart, unsigned* cpEnd,
                                            unsigned* fcStart, unsigned* fcEnd, wdPCD* pcd) {
    unsigned index = 0;
    OSTX_TRY(GetPieceIndex(cp, &index));
    return GetPieceByIndex(index, cpStart, cpEnd, fcStart, fcEnd, pcd);
}

// Pieces are not ordered by file position, so this is a linear scan after the last used piece has
// been tried. If pieces share bytes, the remembered piece wins, otherwise the lowest index does.
ResultCode DPieceTable::GetPieceByFilePosition(unsigned fc, unsigned* cpStart, unsigned* cpEnd,
                                               unsigned* fcStart, unsigned* fcEnd, wdPCD* pcd) {
    auto holds = [&](unsigned i) {
        const unsigned start = ByteOffset(m_pcd[i].fc);
        const unsigned end = start + (Cp(i + 1) - Cp(i)) * Width(i);
        return start <= fc && fc < end;
    };
    if (m_cacheIndex < m_count && holds(m_cacheIndex))
        return GetPieceByIndex(m_cacheIndex, cpStart, cpEnd, fcStart, fcEnd, pcd);
    // The offset cache is used only while it has one entry per piece; a different count means it
    // was built for another state of the list.
    if (m_fcCacheOn && m_fcCache.size() == m_count) {
        for (unsigned i = 0; i < m_count; ++i)
            if (m_fcCache[i].start <= fc && fc < m_fcCache[i].end)
                return GetPieceByIndex(i, cpStart, cpEnd, fcStart, fcEnd, pcd);
        return kErrPieceNotFound;
    }
    for (unsigned i = 0; i < m_count; ++i)
        if (holds(i))
            return GetPieceByIndex(i, cpStart, cpEnd, fcStart, fcEnd, pcd);
    return kErrPieceNotFound;
}

// Finds a piece that starts exactly at cp. Several can share a start while an undo or redo is
// under way: without `exact` the first of them is taken, with it the one whose stored fc,
// compression bit included, equals `fc`.
ResultCode DPieceTable::FindExactPiece(unsigned cp, unsigned fc, bool exact, unsigned* index) {
    unsigned lo = 0;
    unsigned hi = m_count;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (Cp(mid) < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= m_count || Cp(lo) != cp)
        return kErrPieceNotFound;
    if (!exact) {
        *index = lo;
        return kResultOk;
    }
    for (unsigned i = lo; i < m_count && Cp(i) == cp; ++i)
        if (m_pcd[i].fc == fc) {
            *index = i;
            return kResultOk;
        }
    return kErrPieceNotFound;
}

ResultCode DPieceTable::GetPieceTableRange(unsigned* first, unsigned* last) {
    if (m_count == 0)
        return kErrPieceNotFound;
    if (first)
        *first = Cp(0);
    if (last)
        *last = Cp(m_count);
    return kResultOk;
}

// A compressed fc holds twice the byte offset plus a flag bit, and its text takes one byte per
// character: 0x40001000 means offset 0x800, so the character 3 past the start is at 0x803. An
// uncompressed fc is the offset itself at two bytes per character, giving 0x806 for 0x800.
unsigned DPieceTable::CP2FC(unsigned cp, const wdPCD& pcd, unsigned start) {
    if (IsCompressed(pcd.fc))
        return ((pcd.fc >> 1) & 0x1FFFFFFF) + (cp - start);
    return pcd.fc + 2 * (cp - start);
}

ResultCode DPieceTable::CP2FC(unsigned cp, unsigned* fc) {
    unsigned index = 0;
    OSTX_TRY(GetPieceIndex(cp, &index));
    *fc = CP2FC(cp, m_pcd[index], Cp(index));
    return kResultOk;
}

// The halving rounds down, so both bytes of a two-byte character give the same CP.
ResultCode DPieceTable::FC2CP(unsigned fc, unsigned* cp) {
    unsigned start = 0;
    unsigned fcStart = 0;
    wdPCD pcd;
    OSTX_TRY(GetPieceByFilePosition(fc, &start, nullptr, &fcStart, nullptr, &pcd));
    *cp = start + (IsCompressed(pcd.fc) ? fc - fcStart : (fc - fcStart) / 2);
    return kResultOk;
}

// With `afterByte`, fc is taken as the end of the byte before it. For a compressed piece with
// bytes 0x800 to 0x804 at CP 0, fc 0x805 may lie in no piece, but 0x804 gives CP 4 and the result
// is 5. At or below the lowest offset there is no earlier byte to ask for, so the plain lookup is
// used.
ResultCode DPieceTable::FC2CP(unsigned fc, unsigned* cp, bool afterByte) {
    if (!afterByte || m_lowestFc == kUnset || fc <= m_lowestFc)
        return FC2CP(fc, cp);
    OSTX_TRY(FC2CP(fc - 1, cp));
    *cp += 1;
    return kResultOk;
}

// Tells whether new text at cp can simply lengthen the piece before it: that piece must end at cp,
// have the same character width, and its bytes must end where the new text begins.
ResultCode DPieceTable::CheckForExistingPiece(unsigned cp, unsigned fc, bool wide, bool* found,
                                              unsigned* index) {
    *found = false;
    // Nothing precedes CP 0, and cp - 1 would wrap round.
    if (cp == 0)
        return kResultOk;
    unsigned i = 0;
    if (GetPieceIndex(cp - 1, &i) != kResultOk)
        return kResultOk;
    const unsigned start = Cp(i);
    const unsigned end = Cp(i + 1);
    const bool pieceWide = !IsCompressed(m_pcd[i].fc);
    const unsigned fcEnd = ByteOffset(m_pcd[i].fc) + (end - start) * Width(i);
    // The limit is tested on the length before the new text is added.
    if (end == cp && pieceWide == wide && fcEnd == fc && end - start < kMaxExtendedPiece) {
        *found = true;
        if (index)
            *index = i;
    }
    return kResultOk;
}

// ---- Editing ----

wdPCD DPieceTable::MovedTo(unsigned i, unsigned cp) const {
    // The descriptor for the second half of piece i when it is cut at cp, which must not lie
    // before the piece's start. Only fc changes: cutting 4 characters in takes an uncompressed
    // 0x800 to 0x808 and a compressed offset 0x800 to 0x804, which is encoded again.
    wdPCD moved = m_pcd[i];
    const unsigned delta = cp - Cp(i);
    if (IsCompressed(moved.fc))
        moved.fc = ((ByteOffset(moved.fc) + delta) << 1) | kCompressed;
    else
        moved.fc += 2 * delta;
    return moved;
}

// True when the active change has already added text. AddText then makes no new piece and
// RemoveText does not split.
bool DPieceTable::RecordHasAddedText() const {
    return m_log && m_log->GetAddedCount() > 0;
}

// Postpones adding `delta` to the CPs from `index` to the end. Repeated edits at one place only
// add up the delta; a shift at another index first forces the pending one into the array, as there
// is room for just one.
ResultCode DPieceTable::StoreShift(unsigned index, int delta) {
    if (m_shiftIndex == index) {
        m_shiftDelta += delta;
        return kResultOk;
    }
    OSTX_TRY(ShiftPieces());
    m_shiftIndex = index;
    m_shiftDelta = delta;
    return kResultOk;
}

ResultCode DPieceTable::ShiftPieces() {
    if (m_shiftIndex == kUnset)
        return kResultOk;
    // A negative delta works through unsigned wrap-around: -3 becomes 0xFFFFFFFD, and adding that
    // subtracts 3.
    const auto delta = static_cast<uint32_t>(m_shiftDelta);
    for (size_t i = m_shiftIndex; i < m_cp.size(); ++i)
        m_cp[i] += delta;
    m_shiftIndex = kUnset;
    m_shiftDelta = 0;
    Touched();
    return kResultOk;
}

// Inserts a piece with start `cp`, given as a current position. index may equal m_count, which
// puts the piece just before the closing CP.
ResultCode DPieceTable::InsertAt(unsigned index, unsigned cp, const wdPCD* pcd) {
    if (index > m_count || !pcd)
        return kErrPieceNotFound;
    // An entry placed at or before the shifted part pushes that part up by one and is not shifted
    // itself. Placed further on, it would wrongly receive the pending delta, so the shift is
    // applied first.
    if (m_shiftIndex != kUnset) {
        if (index <= m_shiftIndex)
            ++m_shiftIndex;
        else
            OSTX_TRY(ShiftPieces());
    }
    m_cp.insert(m_cp.begin() + index, cp);
    m_pcd.insert(m_pcd.begin() + index, *pcd);
    ++m_count;
    m_cacheIndex = kUnset;
    Touched();
    return kResultOk;
}

// Removes a piece together with its start CP, so the piece before it now reaches to the next
// start. Undo relies on this to join split pieces again.
ResultCode DPieceTable::DeleteAt(unsigned index) {
    if (index >= m_count)
        return kErrPieceNotFound;
    // Removing an entry in front of the shifted part moves that part down by one; otherwise the
    // shift is settled before the indexes change.
    if (m_shiftIndex != kUnset) {
        if (index < m_shiftIndex)
            --m_shiftIndex;
        else
            OSTX_TRY(ShiftPieces());
    }
    m_cp.erase(m_cp.begin() + index);
    m_pcd.erase(m_pcd.begin() + index);
    --m_count;
    m_cacheIndex = kUnset;
    Touched();
    return kResultOk;
}

// Both ends are included: first 2 and last 4 remove three pieces.
ResultCode DPieceTable::DeleteEntries(unsigned first, unsigned last) {
    if (first > last || last >= m_count)
        return kErrPieceNotFound;
    OSTX_TRY(ShiftPieces());
    m_cp.erase(m_cp.begin() + first, m_cp.begin() + last + 1);
    m_pcd.erase(m_pcd.begin() + first, m_pcd.begin() + last + 1);
    m_count -= last - first + 1;
    m_cacheIndex = kUnset;
    Touched();
    return kResultOk;
}

// `fc` is a plain byte offset; it is stored in the encoding the piece already uses, so the
// character width stays the same.
ResultCode DPieceTable::UpdatePiece(unsigned index, unsigned fc) {
    if (index >= m_count)
        return kErrPieceNotFound;
    m_pcd[index].fc = IsCompressed(m_pcd[index].fc) ? (fc << 1) | kCompressed : fc;
    m_lowestFc = std::min(m_lowestFc, fc);
    Touched();
    return kResultOk;
}

ResultCode DPieceTable::RemovePieceFormatting(unsigned index) {
    if (index >= m_count)
        return kErrPieceNotFound;
    m_pcd[index].prm = 0;
    Touched();
    return kResultOk;
}

ResultCode DPieceTable::EnableFCCache(bool on) {
    m_fcCacheOn = on;
    m_fcCache.clear();
    if (!on)
        return kResultOk;
    // Takes a snapshot of each piece's byte range in piece order, so entry i belongs to piece i.
    m_fcCache.reserve(m_count);
    for (unsigned i = 0; i < m_count; ++i) {
        const unsigned start = ByteOffset(m_pcd[i].fc);
        m_fcCache.push_back({start, start + (Cp(i + 1) - Cp(i)) * Width(i)});
    }
    return kResultOk;
}

// Text for `count` characters at byte offset `fc` goes in at cp. It lengthens the piece before cp
// when that is possible, and otherwise gets a piece of its own, splitting the piece that holds cp
// if needed. Inserting 3 characters at CP 4 of a piece 0 to 10 gives CPs 0, 4, 10 after the split,
// 0, 7, 13 after the shift and 0, 4, 7, 13 with the new piece. Outside the lengthening case cp
// must lie within a piece, so the closing CP is refused.
ResultCode DPieceTable::AddText(unsigned cp, unsigned fc, unsigned count, bool wide,
                                bool deferShift) {
    ResultCode rc = kResultOk;
    const bool continuing = RecordHasAddedText();
    bool extended = false;
    if (!continuing) {
        bool found = false;
        unsigned i = 0;
        rc = CheckForExistingPiece(cp, fc, wide, &found, &i);
        if (rc == kResultOk && found) {
            // The piece ending at cp takes the text: everything after it moves.
            const bool keep = m_cacheIndex == i;
            // Moving the start of the following piece is all it takes to lengthen piece i. No
            // entry is written, since undoing needs only the opposite shift.
            rc = StoreShift(i + 1, static_cast<int>(count));
            m_cacheIndex = keep ? i : kUnset;
            extended = true;
        }
    }
    if (rc == kResultOk && !extended) {
        unsigned i = 0;
        rc = GetPieceIndex(cp, &i);
        bool split = false;
        if (rc == kResultOk && cp > Cp(i)) {
            const wdPCD second = MovedTo(i, cp);
            rc = InsertAt(i + 1, cp, &second);
            ++i;
            split = true;
        }
        // The shift comes before the insertion: InsertAt then moves the shifted part up by one and
        // the new piece keeps its start at cp. When the change has added text before, the shift
        // alone lengthens the piece in front and no piece or entry is made.
        if (rc == kResultOk)
            rc = StoreShift(i, static_cast<int>(count));
        if (rc == kResultOk && !continuing) {
            wdPCD piece;
            piece.flags = kNewPieceFlags;
            piece.fc = wide ? fc : (fc << 1) | kCompressed;
            piece.prm = 0;
            rc = InsertAt(i, cp, &piece);
            // The entry type records whether a piece was split, so that Undo knows to join the
            // halves after taking the new piece out.
            if (rc == kResultOk)
                rc = WriteEntry(split ? kSplitInsert : kInsert, cp, &piece);
            if (rc == kResultOk)
                m_lowestFc = std::min(m_lowestFc, fc);
        }
    }
    if (rc == kResultOk && !deferShift)
        rc = ShiftPieces();
    Touched();
    m_cacheEnabled = true;
    return rc;
}

// Removes the CPs cp to end - 1. With pieces starting at 0, 5 and 10 and ending at 20, removing 3
// to 12 splits at 12, shifts the starts from there by -9, and deletes the pieces at 5 and 10,
// which leaves CPs 0, 3, 11.
ResultCode DPieceTable::RemoveText(unsigned cp, unsigned end, bool deferShift) {
    if (end <= cp)
        return kResultOk;
    ResultCode rc = kResultOk;
    unsigned i = 0;
    rc = GetPieceIndex(end - 1, &i);
    // Only the end needs a split, because the piece that reaches over cp is cut short by the
    // shift. It is skipped when the range ends at a piece boundary or the change has added text.
    if (rc == kResultOk && !RecordHasAddedText() && end != Cp(i + 1)) {
        const wdPCD second = MovedTo(i, end);
        rc = InsertAt(i + 1, end, &second);
        if (rc == kResultOk)
            rc = WriteEntry(kDeletionSplit, end, nullptr);
    }
    if (rc == kResultOk)
        rc = StoreShift(i + 1, static_cast<int>(cp - end));
    // Pieces wholly inside [cp, end) go; the one that starts before cp loses its tail through
    // the shift.
    unsigned j = i + 1;
    // Runs from the last piece down. These pieces lie before the shifted part, so the CPs recorded
    // are those from before the removal, which Undo needs to put them back.
    while (rc == kResultOk && j > 0 && Cp(j - 1) >= cp) {
        --j;
        rc = WriteEntry(kDelete, Cp(j), &m_pcd[j]);
    }
    // When no piece lies wholly inside the range, j stays at i + 1 and nothing is deleted.
    if (rc == kResultOk && j <= i)
        rc = DeleteEntries(j, i);
    if (rc == kResultOk && !deferShift)
        rc = ShiftPieces();
    Touched();
    // The lookup cache is switched on again on the failure path too.
    m_cacheEnabled = true;
    return rc;
}

// ---- Change file ----

ResultCode DPieceTable::EnsureChangeFile() {
    // Opens the change file at the first entry that needs it, if Load has not done so.
    if (m_changeOpen)
        return kResultOk;
    if (!m_changeFile || !m_extender || !m_prefix)
        return kErrNotInitialised;
    OSTX_TRY(
        OpenWorkingFile(m_extender, m_changeFile.get(), kPieceTableChangeFileName, m_prefix, true));
    OSTX_TRY(m_changeFile->SetBufferSize(kPieceChangeBufferSize));
    m_changeOpen = true;
    return kResultOk;
}

// Appends one entry with its token at both ends, so the file can be walked in either direction. A
// descriptor must be passed for exactly the types that EntrySize gives 12 bytes; otherwise the
// readers would misjudge the entry's length.
ResultCode DPieceTable::WriteEntry(EntryType type, unsigned cp, const wdPCD* pcd) {
    OSTX_TRY(EnsureChangeFile());
    const uint8_t token = uint8_t(type | (m_nextIsFirst ? kFirstOfChange : 0));
    uint8_t bytes[12];
    bytes[0] = token;
    put_le32(cp, bytes + 1);
    unsigned size = 6;
    if (pcd) {
        put_le16(pcd->flags, bytes + 5);
        put_le32(pcd->fc, bytes + 7);
        size = 12;
    }
    bytes[size - 1] = token;
    OSTX_TRY(m_changeFile->Write(size, bytes));
    m_nextIsFirst = false;
    ++m_entriesInChange;
    // EndChange uses this to find the leading token of the last entry.
    m_lastEntrySize = size;
    return kResultOk;
}

ResultCode DPieceTable::StartChange() {
    m_nextIsFirst = true;
    m_entriesInChange = 0;
    // When the log stands before its newest change, some changes have been undone; a new change
    // replaces them, so the file is truncated.
    if (m_changeOpen && m_log &&
        m_log->GetCurrentChangeNumber() != m_log->GetNumberOfChangesRecorded())
        return TruncateFile(m_changeFile.get());
    return kResultOk;
}

ResultCode DPieceTable::EndChange() {
    OSTX_TRY(ShiftPieces());
    // A change that touched no piece still gets a one-byte entry with both flags, because
    // SeekToChange, Undo and Redo count on one group of entries per change.
    if (m_entriesInChange == 0) {
        if (!m_changeOpen && (!m_extender || !m_prefix))
            return kResultOk;
        OSTX_TRY(EnsureChangeFile());
        OSTX_TRY(m_changeFile->WriteUInt8(kEmptyChange | kFirstOfChange | kLastOfChange));
    } else {
        unsigned end = 0;
        OSTX_TRY(m_changeFile->Tell(&end));
        // The last-of-change flag goes into both tokens of the final entry, since GetNextChange
        // rejects an entry whose tokens differ. For a 12-byte entry ending at 30 these are bytes
        // 29 and 18.
        for (unsigned at : {end - 1, end - m_lastEntrySize}) {
            uint8_t token = 0;
            OSTX_TRY(m_changeFile->Seek(at));
            OSTX_TRY(m_changeFile->ReadUInt8(&token));
            OSTX_TRY(m_changeFile->Seek(at));
            OSTX_TRY(m_changeFile->WriteUInt8(token | kLastOfChange));
        }
        // Back to the end, so that the next entry is appended rather than written over this one.
        OSTX_TRY(m_changeFile->Seek(end));
    }
    m_entriesInChange = 0;
    m_nextIsFirst = true;
    return kResultOk;
}

// Reads the entry at the current position and stops behind it. A short read, an unknown type or
// two differing tokens count as a damaged file.
ResultCode DPieceTable::GetNextChange(Entry* entry) {
    unsigned pos = 0;
    OSTX_TRY(m_changeFile->Tell(&pos));
    uint8_t bytes[12];
    unsigned got = 0;
    ResultCode rc = m_changeFile->Read(1, bytes, &got);
    if (got != 1)
        return kErrWordChangeFileDamaged;
    OSTX_TRY(rc);
    const unsigned size = EntrySize(bytes[0] & kTypeMask);
    if (size == 0)
        return kErrWordChangeFileDamaged;
    if (size > 1) {
        rc = m_changeFile->Read(size - 1, bytes + 1, &got);
        if (got != size - 1 || bytes[size - 1] != bytes[0])
            return kErrWordChangeFileDamaged;
        OSTX_TRY(rc);
    }
    entry->type = static_cast<EntryType>(bytes[0] & kTypeMask);
    entry->first = (bytes[0] & kFirstOfChange) != 0;
    entry->last = (bytes[0] & kLastOfChange) != 0;
    entry->size = size;
    // A one-byte entry has no CP, so zero stands in for it.
    entry->cp = size >= 6 ? get_ule32(bytes + 1) : 0;
    entry->pcd = wdPCD{};
    if (size == 12) {
        entry->pcd.flags = get_ule16(bytes + 5);
        entry->pcd.fc = get_ule32(bytes + 7);
    }
    return kResultOk;
}

// The byte before the current position is the previous entry's closing token, which gives its
// size. The entry is then read forwards and the position set back to its start, ready for the next
// step backwards.
ResultCode DPieceTable::GetPreviousChange(Entry* entry) {
    unsigned pos = 0;
    OSTX_TRY(m_changeFile->Tell(&pos));
    if (pos == 0)
        return kErrWordChangeFileDamaged;
    OSTX_TRY(m_changeFile->Seek(pos - 1));
    uint8_t token = 0;
    OSTX_TRY(m_changeFile->ReadUInt8(&token));
    const unsigned size = EntrySize(token & kTypeMask);
    if (size == 0 || size > pos)
        return kErrWordChangeFileDamaged;
    OSTX_TRY(m_changeFile->Seek(pos - size));
    OSTX_TRY(GetNextChange(entry));
    return m_changeFile->Seek(pos - size);
}

// Positions the file behind the first k changes. Entries differ in size, so they are walked from
// the start, counting those with the last-of-change flag; k = 0 stays at the start.
ResultCode DPieceTable::SeekToChange(unsigned k) {
    OSTX_TRY(m_changeFile->Seek(0u));
    unsigned size = 0;
    OSTX_TRY(m_changeFile->GetFileSize(&size));
    unsigned passed = 0;
    unsigned pos = 0;
    while (passed < k) {
        if (pos >= size)
            return kErrWordChangeFileDamaged;
        Entry e;
        OSTX_TRY(GetNextChange(&e));
        pos += e.size;
        if (e.last)
            ++passed;
    }
    return kResultOk;
}

// Collects one whole change. Backwards it ends at the entry flagged first, so the entries come out
// newest first; forwards it ends at the one flagged last.
ResultCode DPieceTable::ReadChange(bool backwards, std::vector<Entry>* entries) {
    unsigned size = 0;
    OSTX_TRY(m_changeFile->GetFileSize(&size));
    // Every entry takes a byte at least: the walk ends within the file.
    for (unsigned guard = 0; guard <= size; ++guard) {
        Entry e;
        OSTX_TRY(backwards ? GetPreviousChange(&e) : GetNextChange(&e));
        entries->push_back(e);
        if (backwards ? e.first : e.last)
            return kResultOk;
    }
    return kErrWordChangeFileDamaged;
}

// Reverses the change before the file position: shift the CPs back, restore deleted pieces, take
// out inserted ones, then join split ones. For the removal of 3 to 12 with CPs now 0, 3, 11, the
// shift gives 0, 12, 20, the restored pieces give 0, 5, 10, 12, 20, and joining at 12 gives 0, 5,
// 10, 20.
ResultCode DPieceTable::Undo() {
    if (!m_changeOpen || !m_log)
        return kResultOk;
    const unsigned first = m_log->GetFirstCp();
    // A formatting change moves no text, so its counts are taken as zero, but its entries are
    // still read to keep the file position in step with the log.
    const bool formatting = DGenericChange::IsFormattingKind(m_log->GetKind());
    const unsigned added = formatting ? 0 : m_log->GetAddedCount();
    const unsigned removed = formatting ? 0 : m_log->GetRemovedCount();
    // `first` is where the text behind the edit began before it and `after` where it begins now.
    // In the removal of 3 to 12 that is 12 and 12 - 9 = 3, and the shift back is +9.
    const unsigned after = first + added - removed;
    const int shift = static_cast<int>(removed - added);
    // CPs are changed in place below, so a remembered piece index could give a wrong answer.
    EnableCache(false);
    ResultCode rc = ShiftPieces();
    if (rc == kResultOk && first != DGenericChange::kNoFirstCp && shift != 0) {
        unsigned index = 0;
        // If the edit reached the end of the text, no piece starts at `after` and only the closing
        // CP moves.
        if (m_count > 0 && after == Cp(m_count))
            index = m_count;
        else
            rc = FindExactPiece(after, 0, false, &index);
        if (rc == kResultOk) {
            for (size_t i = index; i < m_cp.size(); ++i)
                m_cp[i] += static_cast<uint32_t>(shift);
            Touched();
        }
    }
    std::vector<Entry> entries;
    if (rc == kResultOk)
        rc = ReadChange(true, &entries);
    bool inserts = false;
    bool splits = false;
    for (size_t k = 0; rc == kResultOk && k < entries.size(); ++k) {
        const Entry& e = entries[k];
        inserts |= e.type == kSplitInsert || e.type == kInsert;
        splits |= e.type == kSplitInsert || e.type == kDeletionSplit;
        if (e.type != kDelete)
            continue;
        unsigned holding = 0;
        // The piece goes behind the one that now covers its CP. If none does, as after deleting
        // the first piece, it goes to the front.
        const unsigned index = GetPieceIndex(e.cp, &holding) == kResultOk ? holding + 1 : 0;
        rc = InsertAt(index, e.cp, &e.pcd);
        m_lowestFc = std::min(m_lowestFc, ByteOffset(e.pcd.fc));
    }
    // After the shift back an inserted piece is empty and shares its CP with the piece behind it,
    // so it has to be identified by its fc as well.
    for (size_t k = 0; rc == kResultOk && inserts && k < entries.size(); ++k) {
        const Entry& e = entries[k];
        if (e.type != kSplitInsert && e.type != kInsert)
            continue;
        unsigned index = 0;
        rc = FindExactPiece(e.cp, e.pcd.fc, true, &index);
        if (rc == kResultOk)
            rc = DeleteAt(index);
    }
    // With the inserted pieces gone, the first piece at the split CP is the second half; deleting
    // it lets the first half regain its full length. Doing this earlier could hit the inserted
    // piece instead.
    for (size_t k = 0; rc == kResultOk && splits && k < entries.size(); ++k) {
        const Entry& e = entries[k];
        if (e.type != kSplitInsert && e.type != kDeletionSplit)
            continue;
        unsigned index = 0;
        rc = FindExactPiece(e.cp, 0, false, &index);
        if (rc == kResultOk)
            rc = DeleteAt(index);
    }
    EnableCache(true);
    return rc;
}

// Applies the change behind the file position again. Splits, insertions and deletions all use the
// CPs from before the edit, so the text is shifted last.
ResultCode DPieceTable::Redo() {
    if (!m_changeOpen || !m_log)
        return kResultOk;
    const unsigned first = m_log->GetFirstCp();
    const bool formatting = DGenericChange::IsFormattingKind(m_log->GetKind());
    const unsigned added = formatting ? 0 : m_log->GetAddedCount();
    const unsigned removed = formatting ? 0 : m_log->GetRemovedCount();
    const int shift = static_cast<int>(added - removed);
    EnableCache(false);
    ResultCode rc = ShiftPieces();
    std::vector<Entry> entries;
    if (rc == kResultOk)
        rc = ReadChange(false, &entries);
    for (size_t k = 0; rc == kResultOk && k < entries.size(); ++k) {
        const Entry& e = entries[k];
        if (e.type != kSplitInsert && e.type != kDeletionSplit)
            continue;
        unsigned index = 0;
        rc = GetPieceIndex(e.cp, &index);
        // A piece that already starts at the CP needs no split.
        if (rc == kResultOk && Cp(index) != e.cp) {
            const wdPCD second = MovedTo(index, e.cp);
            rc = InsertAt(index + 1, e.cp, &second);
        }
    }
    for (size_t k = 0; rc == kResultOk && k < entries.size(); ++k) {
        const Entry& e = entries[k];
        if (e.type != kSplitInsert && e.type != kInsert)
            continue;
        unsigned index = 0;
        // The new piece goes in front of a piece starting at the same CP, and otherwise behind the
        // one that holds it. GetPieceIndex finds nothing at the closing CP, where the piece is
        // appended instead.
        if (GetPieceIndex(e.cp, &index) == kResultOk)
            index = Cp(index) == e.cp ? index : index + 1;
        else if (m_count > 0 && e.cp == Cp(m_count))
            index = m_count;
        else
            rc = kErrPieceNotFound;
        if (rc == kResultOk)
            rc = InsertAt(index, e.cp, &e.pcd);
        m_lowestFc = std::min(m_lowestFc, ByteOffset(e.pcd.fc));
    }
    for (size_t k = 0; rc == kResultOk && k < entries.size(); ++k) {
        const Entry& e = entries[k];
        if (e.type != kDelete)
            continue;
        unsigned index = 0;
        rc = FindExactPiece(e.cp, e.pcd.fc, true, &index);
        if (rc == kResultOk)
            rc = DeleteAt(index);
    }
    if (rc == kResultOk && first != DGenericChange::kNoFirstCp && shift != 0) {
        unsigned index = 0;
        if (m_count > 0 && first == Cp(m_count))
            index = m_count;
        else
            rc = FindExactPiece(first, 0, false, &index);
        // A piece just inserted is still empty and must keep its start, so the shift begins behind
        // it. With CPs 0, 4, 4, 10 and 3 characters added at 4, index moves from 1 to 2 and the
        // result is 0, 4, 7, 13.
        while (rc == kResultOk && index < m_count && Cp(index) == Cp(index + 1))
            ++index;
        if (rc == kResultOk) {
            for (size_t i = index; i < m_cp.size(); ++i)
                m_cp[i] += static_cast<uint32_t>(shift);
            Touched();
        }
    }
    EnableCache(true);
    return rc;
}

ResultCode DPieceTable::FlushChangeFile() {
    return m_changeOpen ? m_changeFile->FlushBuffer() : kResultOk;
}

// Empties the file but leaves it open, so later changes are written from its start.
ResultCode DPieceTable::ResetChangeFile() {
    if (!m_changeOpen)
        return kResultOk;
    OSTX_TRY(m_changeFile->SetFileSize(0));
    return m_changeFile->Seek(0u);
}

ResultCode DPieceTable::TruncateChangeFile() {
    return m_changeOpen ? TruncateFile(m_changeFile.get()) : kResultOk;
}

ResultCode DPieceTable::UnLoad(bool deleteFiles) {
    if (!m_changeFile)
        return kResultOk;
    // Cleared before closing, so the table treats the file as closed even if closing fails.
    m_changeOpen = false;
    return CloseWorkingFile(m_extender, m_changeFile.get(), deleteFiles);
}

ResultCode DPieceTable::ShiftDataPosition(unsigned position, int delta,
                                          const IZuvShiftStream* stream) {
    // Only changes in the table stream move the buffered length field and plex.
    if (stream != m_tableStream)
        return kResultOk;
    if (m_lcbBuffer)
        m_lcbBuffer->UpdateLocation(position, delta);
    if (m_plcBuffer)
        m_plcBuffer->UpdateLocation(position, delta);
    return kResultOk;
}

ResultCode DPieceTable::Flush() {
    if (m_dirty && m_plcBuffer && m_lcbBuffer) {
        // Writes the stored layout: all CPs first, then the 8-byte descriptors.
        std::vector<uint8_t> bytes(4 * m_cp.size() + kPcdSize * m_pcd.size());
        for (size_t i = 0; i < m_cp.size(); ++i)
            put_le32(Cp(unsigned(i)), &bytes[4 * i]);
        uint8_t* at = bytes.data() + 4 * m_cp.size();
        for (const wdPCD& p : m_pcd) {
            put_le16(p.flags, at);
            put_le32(p.fc, at + 2);
            put_le16(p.prm, at + 6);
            at += kPcdSize;
        }
        const auto size = static_cast<unsigned>(bytes.size());
        const unsigned old = m_plcBuffer->GetLength();
        OSTX_TRY(m_plcBuffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
        // The common part is overwritten and only the difference is added or removed. Going from
        // two pieces to three takes the plex from 28 to 40 bytes: 28 are overwritten and 12 added.
        const unsigned overwrite = std::min(old, size);
        const char* data = reinterpret_cast<const char*>(bytes.data());
        if (overwrite)
            OSTX_TRY(m_plcBuffer->WriteData(data, overwrite));
        if (size > old)
            OSTX_TRY(m_plcBuffer->WriteData(data + old, size - old));
        else if (size < old)
            OSTX_TRY(m_plcBuffer->RemoveData(old - size));
        OSTX_TRY(m_plcBuffer->Flush());
        // The length field in front of the plex must match its new size, or the next Load would
        // reject or misread the table.
        OSTX_TRY(m_lcbBuffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
        OSTX_TRY(m_lcbBuffer->WriteLong(size));
        OSTX_TRY(m_lcbBuffer->Flush());
        // Reached only when both buffers were written, so a failed flush leaves the table marked
        // for another attempt.
        m_dirty = false;
    }
    // The change file is flushed even when the table itself has not changed.
    return FlushChangeFile();
}
