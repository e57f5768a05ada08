/*
 * Decodes, searches and edits grpprls, which are runs of 2-byte property codes each followed by
 * its operand. GetSprmLength derives an operand's size from the code or from the operand's own
 * count, and SprmWalker uses it to step from one sprm to the next. The find, remove, merge, scan
 * and extract routines are loops over that walker, and they report kErrSprmMalformed when it stops
 * on an operand that does not fit. Edits work in caller-owned buffers with an explicit length and,
 * where they can grow, a capacity. The two fast-save merges copy the base first, then apply the
 * added sprms to that copy in order.
 */
#include "wordproc/store/sprm.h"

#include <bitset>
#include <cstring>

#include "core/byte-order.h"
#include "wordproc/store/model-providers.h"
#include "wordproc/store/sprm-table.h"

// Splits a code into its bit fields: ispmd in bits 0-8, fSpec in bit 9, sgc in bits 10-12, spra in
// bits 13-15. For example, 0xD608 gives ispmd 8, fSpec true, sgc 5, spra 6. Null outputs are
// skipped.
void GetSprmValues(uint16_t sprm, uint16_t* ispmd, bool* fSpec, uint8_t* sgc, uint8_t* spra,
                   uint8_t* operandSize) {
    // Operand bytes indexed by spra. The 0 for spra 6 marks a variable length, which GetSprmLength
    // must read from the operand itself.
    static const uint8_t kSizes[8] = {1, 1, 2, 4, 2, 2, 0, 3};
    const uint8_t a = uint8_t(sprm >> 13);
    if (ispmd)
        *ispmd = uint16_t(sprm & 0x01FF);
    if (fSpec)
        *fSpec = (sprm & 0x0200) != 0;
    if (sgc)
        *sgc = uint8_t((sprm >> 10) & 7);
    if (spra)
        *spra = a;
    if (operandSize)
        *operandSize = kSizes[a];
}

// Measures a tab-change operand whose count byte is 255 by walking its two arrays: 4 bytes per
// deleted tab and 3 per added one. The result leaves out the leading count byte, so GetSprmLength
// adds 1. With 1 deletion and 2 additions it is 4 + 6 + 2 = 12, and the whole operand is 13 bytes.
ResultCode GetSprmPChgTabsLen(const uint8_t* operand, size_t available, uint16_t* length) {
    ByteReader r(operand, available);
    r.Skip(1); // the count byte, 255 here
    const unsigned cDel = r.U8();
    r.Skip(4u * cDel);
    // The second count sits after the deletions, so it can be read only once they have been
    // skipped.
    const unsigned cAdd = r.U8();
    if (!r.ok())
        return kErrSprmMalformed;
    *length = uint16_t(4 * cDel + 3 * cAdd + 2);
    return 0;
}

// Gives the full operand length, count bytes included, so that operand + length is the next code.
// On a malformed operand *length may still be set, so callers must test the result first.
ResultCode GetSprmLength(uint16_t sprm, const uint8_t* operand, size_t available,
                         uint16_t* length) {
    uint8_t size = 0;
    GetSprmValues(sprm, nullptr, nullptr, nullptr, nullptr, &size);
    uint32_t len = size;
    if (size == 0) {
        ByteReader r(operand, available);
        if (sprm == Sprm::kTDefTable || sprm == Sprm::kTDefTable10) {
            // The 16-bit count of a table definition is one more than the number of bytes after
            // it, so the operand is 2 + (count - 1), or count + 1 bytes.
            len = uint32_t(r.U16LE()) + 1;
        } else if (sprm == Sprm::kPChgTabs) {
            const uint8_t cb = r.U8();
            if (r.ok() && cb == 255) {
                uint16_t inner = 0;
                OSTX_TRY(GetSprmPChgTabsLen(operand, available, &inner));
                len = uint32_t(inner) + 1;
            } else {
                len = uint32_t(cb) + 1;
            }
        } else {
            len = uint32_t(r.U8()) + 1;
        }
        if (!r.ok()) {
            *length = 0;
            return kErrSprmMalformed;
        }
    }
    *length = uint16_t(len > 0xFFFF ? 0xFFFF : len);
    // The check uses the 32-bit length, so a count of 0xFFFF, which makes 65536 bytes, is compared
    // at its true size and not at the clipped 0xFFFF.
    return len > available ? kErrSprmMalformed : 0;
}

// Counts the whole 20-byte cell descriptors left after the column count and the itcMac + 1
// boundaries. With itcMac 3 and cb 70, 61 bytes remain and the result is 3. The arithmetic is
// signed so that a cb too small for its boundaries gives 0 instead of wrapping.
unsigned GetTableDefDescriptorCount(unsigned cb, unsigned itcMac) {
    const long n = long(cb) - 2L * long(itcMac) - 3L;
    return n > 0 ? unsigned(n / 20) : 0;
}

// Names the sprms that the fast-save merges must not copy into the base with ReplaceSprm. All
// table sprms are among them, because MergeFastSavePapx handles the ones it supports before asking
// here. `sgc` must be the group decoded from the same code.
bool IsProtectedFastSaveSprm(uint16_t sprm, uint8_t sgc) {
    switch (sgc) {
    case kSgcParagraph:
        return sprm == Sprm::kPIncLvl || sprm == Sprm::kPNest80 || sprm == Sprm::kPIstdPermute ||
               sprm == Sprm::kPChgTabs;
    case kSgcCharacter:
        return sprm == Sprm::kCDefault || sprm == Sprm::kCPlain || sprm == Sprm::kCHpsInc ||
               sprm == Sprm::kCHpsPosAdj || sprm == Sprm::kCIstdPermute || sprm == Sprm::kCMajority;
    case kSgcPicture:
        return sprm == Sprm::kPicScale;
    case kSgcTable:
        return true;
    default:
        return false;
    }
}

SprmWalker::SprmWalker(const uint8_t* grpprl, uint16_t length, uint16_t start)
    : m_data(grpprl), m_length(length), m_pos(start) {}

bool SprmWalker::Next(SprmRef* out) {
    // Fewer than two bytes left cannot hold a code, so the walk ends there with ok() still true.
    // Callers tell a normal end from a bad operand by testing ok() after the loop.
    if (!m_ok || m_data == nullptr || uint32_t(m_pos) + 1 >= m_length)
        return false;
    ByteReader r(m_data, m_length);
    r.Seek(m_pos);
    const uint16_t code = r.U16LE();
    uint16_t len = 0;
    if (GetSprmLength(code, m_data + r.pos, r.remaining(), &len) != 0) {
        m_ok = false;
        return false;
    }
    // Positions count from the start of the grpprl, even when the walk began at 2 to pass the
    // istd, and point at the code; the operand is 2 bytes further on.
    out->position = m_pos;
    out->code = code;
    out->operandLength = len;
    out->operand = r.Take(len);
    if (!r.ok()) {
        m_ok = false;
        return false;
    }
    m_pos = uint16_t(r.pos);
    return true;
}

ResultCode SkipSprm(uint16_t sprm, const uint8_t* operand, size_t available, uint16_t* position) {
    uint16_t len = 0;
    OSTX_TRY(GetSprmLength(sprm, operand, available, &len));
    *position = uint16_t(*position + len);
    return 0;
}

// Finds the first occurrence. Absence is a success with kSprmNotFound, so callers must test the
// position as well as the result. Bytes after the match are not examined, so damage there goes
// unreported.
ResultCode FindSprm(uint16_t sprm, const uint8_t* grpprl, uint16_t length, bool skipIstd,
                    uint16_t* position, uint16_t* operandLength) {
    *position = kSprmNotFound;
    if (operandLength)
        *operandLength = 0;
    SprmWalker w(grpprl, length, skipIstd ? 2 : 0);
    SprmRef s;
    while (w.Next(&s)) {
        if (s.code == sprm) {
            *position = s.position;
            if (operandLength)
                *operandLength = s.operandLength;
            return 0;
        }
    }
    return w.ok() ? 0 : kErrSprmMalformed;
}

ResultCode RemoveSprm(uint16_t sprm, uint8_t* grpprl, uint16_t* length, bool skipIstd, bool all) {
    // Each pass searches again from the start, since the removal has shifted everything behind it.
    // *length is updated before the next search, so it matches the buffer even if that search
    // fails.
    for (;;) {
        uint16_t pos = 0, len = 0;
        OSTX_TRY(FindSprm(sprm, grpprl, *length, skipIstd, &pos, &len));
        if (pos == kSprmNotFound)
            return 0;
        // For a sprm at 5 with a 1-byte operand in a grpprl of 20 bytes, end is 8, 12 bytes move
        // down and the length becomes 17.
        const unsigned end = unsigned(pos) + 2 + len;
        std::memmove(grpprl + pos, grpprl + end, *length - end);
        *length = uint16_t(*length - 2 - len);
        if (!all)
            return 0;
    }
}

// Overwrites the first occurrence where it stands, keeping the order of the sprms, or appends the
// sprm when absent. Room is checked before any write, so a failure leaves the grpprl unchanged.
// `operand` must not point into the part of the grpprl that moves.
ResultCode ReplaceSprm(uint16_t sprm, const uint8_t* operand, uint16_t operandLength,
                       uint8_t* grpprl, uint16_t* length, uint16_t capacity, bool skipIstd) {
    uint16_t pos = 0, oldLen = 0;
    OSTX_TRY(FindSprm(sprm, grpprl, *length, skipIstd, &pos, &oldLen));
    if (pos == kSprmNotFound) {
        if (uint32_t(*length) + 2 + operandLength > capacity)
            return kErrNoRoom;
        put_le16(sprm, grpprl + *length);
        if (operandLength)
            std::memmove(grpprl + *length + 2, operand, operandLength);
        *length = uint16_t(*length + 2 + operandLength);
        return 0;
    }
    const uint32_t newLength = uint32_t(*length) - oldLen + operandLength;
    if (newLength > capacity)
        return kErrNoRoom;
    const unsigned oldEnd = unsigned(pos) + 2 + oldLen;
    // The tail must move before the operand is written, or a longer operand would overwrite it.
    // Growing an operand from 1 to 4 bytes at position 10 moves the tail from 13 to 16.
    std::memmove(grpprl + pos + 2 + operandLength, grpprl + oldEnd, *length - oldEnd);
    put_le16(sprm, grpprl + pos);
    if (operandLength)
        std::memmove(grpprl + pos + 2, operand, operandLength);
    *length = uint16_t(newLength);
    return 0;
}

namespace {

bool InList(uint16_t code, const uint16_t* list, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i)
        if (list[i] == code)
            return true;
    return false;
}

/// Appends `n` bytes to out, within its capacity.
bool Append(uint8_t* out, uint16_t* outLength, uint16_t capacity, const uint8_t* bytes,
            unsigned n) {
    // The sum is taken in 32 bits so that it cannot wrap past the capacity test. A refusal leaves
    // both the buffer and its length as they were.
    if (uint32_t(*outLength) + n > capacity)
        return false;
    if (n)
        std::memmove(out + *outLength, bytes, n);
    *outLength = uint16_t(*outLength + n);
    return true;
}

} // namespace

// Keeps the base sprms that are neither in the remove list nor set by `added`, then appends
// `added` whole. Base A, B with added B, C gives A followed by the new B and C. The remove list
// does not filter `added`, and *outLength is written only on success.
ResultCode MergeGrpprl(const uint8_t* base, uint16_t baseLength, const uint8_t* added,
                       uint16_t addedLength, uint8_t* out, uint16_t* outLength,
                       uint16_t outCapacity, const uint16_t* removeList, uint16_t removeCount) {
    // The codes that `added` sets, checked whole before anything is written.
    std::bitset<65536> addedCodes;
    bool anyAdded = false;
    {
        SprmWalker w(added, addedLength);
        SprmRef s;
        while (w.Next(&s)) {
            addedCodes.set(s.code);
            anyAdded = true;
        }
        if (!w.ok())
            return kErrSprmMalformed;
    }
    if (removeList == nullptr)
        removeCount = 0;
    // With nothing to remove or override, the base is copied byte for byte without being parsed,
    // so neither the malformed check nor the kPHugePapx check applies to it.
    const bool scanned = removeCount > 0 || anyAdded;
    uint16_t length = 0;
    if (!scanned) {
        if (!Append(out, &length, outCapacity, base, baseLength))
            return kErrNoRoom;
    } else {
        SprmWalker w(base, baseLength);
        SprmRef s;
        while (w.Next(&s)) {
            if (InList(s.code, removeList, removeCount) || addedCodes.test(s.code))
                continue;
            // This test comes after the filter, so a kPHugePapx that is being removed or replaced
            // is accepted and only one that would survive into the result is refused.
            if (s.code == Sprm::kPHugePapx)
                return kErrGrpprlHugePapxInMerge;
            if (!Append(out, &length, outCapacity, base + s.position, 2u + s.operandLength))
                return kErrNoRoom;
        }
        if (!w.ok())
            return kErrSprmMalformed;
        // A trailing byte too short to be a code is dropped.
    }
    if (!Append(out, &length, outCapacity, added, addedLength))
        return kErrNoRoom;
    *outLength = length;
    return 0;
}

// Without a kPIstd sprm the position is 2, the first byte after the leading istd. A real match can
// also be at 2, so the position alone does not prove that one exists.
ResultCode FindParaStyleSprm(const uint8_t* grpprl, uint16_t length, uint16_t* position) {
    uint16_t pos = 0;
    OSTX_TRY(FindSprm(Sprm::kPIstd, grpprl, length, true, &pos, nullptr));
    *position = pos == kSprmNotFound ? 2 : pos;
    return 0;
}

// Matches on the operand as well as the code, so kCIstd sprms for other styles are passed over.
// Position 0 is reported both for a match at the start and for no match.
ResultCode FindCharStyleSprm(const uint8_t* grpprl, uint16_t length, uint16_t istd,
                             uint16_t* position) {
    *position = 0;
    SprmWalker w(grpprl, length);
    SprmRef s;
    while (w.Next(&s)) {
        if (s.code == Sprm::kCIstd && s.operandLength >= 2 && get_ule16(s.operand) == istd) {
            *position = s.position;
            return 0;
        }
    }
    return w.ok() ? 0 : kErrSprmMalformed;
}

// The whole grpprl is walked, so the last kPIlfo and the last kPIlvl win.
ResultCode GetAutoListSprm(ISprmInfoProvider* provider, const uint8_t* grpprl, uint16_t length,
                           uint16_t* ilfo, uint8_t* ilvl) {
    uint16_t lfo = 0;
    uint8_t lvl = 0;
    SprmWalker w(grpprl, length);
    SprmRef s;
    while (w.Next(&s)) {
        if (s.code == Sprm::kPIlfo)
            lfo = get_ule16(s.operand);
        else if (s.code == Sprm::kPIlvl)
            lvl = s.operand[0];
    }
    if (!w.ok())
        return kErrSprmMalformed;
    // An unusable list index clears the level too, so that no level is reported without its list.
    // If the provider's maximum is 5, an index of 6 gives 0 and 0, while 5 is kept. Without a
    // provider only 2047 is rejected.
    if (lfo == 2047 || (provider != nullptr && lfo > provider->GetMaxILfo())) {
        lfo = 0;
        lvl = 0;
    }
    *ilfo = lfo;
    *ilvl = lvl;
    return 0;
}

// Collects the revision data in one walk, where later sprms override earlier ones. Outputs are
// written only after the walk succeeds, and null ones are skipped.
ResultCode ScanChpxGrpprlForRevisions(const uint8_t* grpprl, uint16_t length,
                                      uint32_t* insertAuthor, uint32_t* deleteAuthor,
                                      uint32_t* propertyAuthor, uint32_t* insertDate,
                                      uint32_t* deleteDate) {
    uint32_t ins = kNoRevisionAuthor, del = kNoRevisionAuthor, prop = kNoRevisionAuthor;
    uint32_t insDate = 0, delDate = 0;
    bool markIns = false, markDel = false;
    SprmWalker w(grpprl, length);
    SprmRef s;
    while (w.Next(&s)) {
        ByteReader op(s.operand, s.operandLength);
        switch (s.code) {
        case Sprm::kCIbstRMark:
            ins = op.U16LE();
            break;
        case Sprm::kCIbstRMarkDel:
            del = op.U16LE();
            break;
        case Sprm::kCPropRMark90:
            // Passes the count byte and the byte after it to reach the author index. If the
            // operand is too short for an index, the author found so far stands.
            op.Skip(2);
            if (op.Has(2))
                prop = op.U16LE();
            break;
        case Sprm::kCDttmRMark:
            insDate = op.U32LE();
            break;
        case Sprm::kCDttmRMarkDel:
            delDate = op.U32LE();
            break;
        case Sprm::kCFRMarkIns:
            markIns = true;
            break;
        case Sprm::kCFRMarkDel:
            markDel = true;
            break;
        default:
            break;
        }
    }
    if (!w.ok())
        return kErrSprmMalformed;
    // An author index counts only if the matching mark sprm is present. This waits until the walk
    // is over because the mark may come after the index. The dates and the property author are not
    // filtered this way.
    if (!markIns)
        ins = kNoRevisionAuthor;
    if (!markDel)
        del = kNoRevisionAuthor;
    if (insertAuthor)
        *insertAuthor = ins;
    if (deleteAuthor)
        *deleteAuthor = del;
    if (propertyAuthor)
        *propertyAuthor = prop;
    if (insertDate)
        *insertDate = insDate;
    if (deleteDate)
        *deleteDate = delDate;
    return 0;
}

ResultCode ExtractPicAndTrackChangesSprms(const uint8_t* grpprl, uint16_t length, uint8_t* out,
                                          uint16_t* outLength, uint16_t outCapacity) {
    uint16_t picPos = 0;
    // Looked up before the main walk because the picture location may come after the sprms that
    // are kept only when there is a picture.
    OSTX_TRY(FindSprm(Sprm::kCPicLocation, grpprl, length, false, &picPos, nullptr));
    const bool hasPicture = picPos != kSprmNotFound;
    uint16_t n = 0;
    SprmWalker w(grpprl, length);
    SprmRef s;
    while (w.Next(&s)) {
        const unsigned whole = 2u + s.operandLength;
        // Output restarts at 0 because the copied prefix already contains the sprms taken so far,
        // and appending it would duplicate them. A wall at offset 12 with a 1-byte operand leaves
        // exactly the first 15 bytes.
        if (s.code == Sprm::kCWall) {
            // Everything up to and including the wall is kept as it stands.
            n = 0;
            if (!Append(out, &n, outCapacity, grpprl, unsigned(s.position) + whole))
                return kErrNoRoom;
            continue;
        }
        bool take = false;
        switch (s.code) {
        case Sprm::kCFRMarkDel:
        case Sprm::kCFRMarkIns:
        case Sprm::kCIbstRMark:
        case Sprm::kCIbstRMarkDel:
        case Sprm::kCDttmRMark:
        case Sprm::kCDttmRMarkDel:
        case Sprm::kCPropRMark90:
            take = true;
            break;
        case Sprm::kCFFldVanish:
        case Sprm::kCFData:
        case Sprm::kCFSpec:
        case Sprm::kCPicLocation:
            take = hasPicture;
            break;
        default:
            break;
        }
        if (take && !Append(out, &n, outCapacity, grpprl + s.position, whole))
            return kErrNoRoom;
    }
    if (!w.ok())
        return kErrSprmMalformed;
    *outLength = n;
    return 0;
}

// Picks out the sprms that place a paragraph in a table, and with oneLevelOut rewrites them for
// the enclosing level. A kPWall restarts the output with everything up to and including it, as
// kCWall does in ExtractPicAndTrackChangesSprms.
ResultCode ExtractTableSprms(const uint8_t* grpprl, uint16_t length, bool oneLevelOut, uint8_t* out,
                             uint16_t* outLength, uint16_t outCapacity) {
    uint16_t n = 0;
    SprmWalker w(grpprl, length);
    SprmRef s;
    while (w.Next(&s)) {
        const unsigned whole = 2u + s.operandLength;
        if (s.code == Sprm::kPWall) {
            n = 0;
            if (!Append(out, &n, outCapacity, grpprl, unsigned(s.position) + whole))
                return kErrNoRoom;
            continue;
        }
        if (s.code == Sprm::kPFInTable) {
            if (!Append(out, &n, outCapacity, grpprl + s.position, whole))
                return kErrNoRoom;
        } else if (s.code == Sprm::kPFInnerTableCell) {
            if (!oneLevelOut && !Append(out, &n, outCapacity, grpprl + s.position, whole))
                return kErrNoRoom;
        } else if (s.code == Sprm::kPItap) {
            const uint16_t at = n;
            if (!Append(out, &n, outCapacity, grpprl + s.position, whole))
                return kErrNoRoom;
            // The depth is changed in the output copy, 2 bytes past the code, so the source stays
            // untouched. Going one level out turns 3 into 2 and 2 into 1, while 1 stays 1.
            const int32_t itap = get_le32(out + at + 2);
            if (oneLevelOut && itap > 1)
                put_le32(uint32_t(itap - 1), out + at + 2);
        }
    }
    if (!w.ok())
        return kErrSprmMalformed;
    *outLength = n;
    return 0;
}

// Starts from the base and applies each unprotected added sprm in turn, so a later one replaces an
// earlier one. *outLength is also set when a replacement fails, and then covers the sprms applied
// up to that point.
ResultCode MergeFastSaveChpx(uint16_t baseLength, const uint8_t* base, uint16_t addedLength,
                             const uint8_t* added, uint16_t* outLength, uint8_t* out,
                             uint16_t outCapacity) {
    uint16_t n = 0;
    if (!Append(out, &n, outCapacity, base, baseLength))
        return kErrNoRoom;
    SprmWalker w(added, addedLength);
    SprmRef s;
    while (w.Next(&s)) {
        uint8_t sgc = 0;
        GetSprmValues(s.code, nullptr, nullptr, &sgc, nullptr, nullptr);
        if (IsProtectedFastSaveSprm(s.code, sgc))
            continue;
        ResultCode rc =
            ReplaceSprm(s.code, s.operand, s.operandLength, out, &n, outCapacity, false);
        if (rc != 0) {
            *outLength = n;
            return rc;
        }
    }
    *outLength = n;
    return w.ok() ? 0 : kErrSprmMalformed;
}

// Works like MergeFastSaveChpx, but table sprms are carried out as edits of the row in `out`. The
// base must begin with its istd, which the replacement skips, while `added` is walked from its
// first byte and so must not have one.
ResultCode MergeFastSavePapx(uint16_t baseLength, const uint8_t* base, uint16_t addedLength,
                             const uint8_t* added, uint16_t* outLength, uint8_t* out,
                             uint16_t outCapacity) {
    uint16_t n = 0;
    if (!Append(out, &n, outCapacity, base, baseLength))
        return kErrNoRoom;
    SprmWalker w(added, addedLength);
    SprmRef s;
    ResultCode rc = 0;
    while (rc == 0 && w.Next(&s)) {
        const uint8_t* op = s.operand;
        const uint16_t ol = s.operandLength;
        switch (s.code) {
        // In these cases `continue` goes back to the loop condition, which tests rc, so a failed
        // edit ends the merge and its code is returned below.
        case Sprm::kTDelete:
            rc = ApplySprmTDelete(op, ol, out, &n, outCapacity);
            continue;
        case Sprm::kTMerge:
            rc = ApplySprmTMerge(op, ol, out, &n, outCapacity);
            continue;
        case Sprm::kTSplit:
            rc = ApplySprmTSplit(op, ol, out, &n, outCapacity);
            continue;
        case Sprm::kTInsert:
            rc = ApplySprmTInsert(op, ol, out, &n, outCapacity);
            continue;
        case Sprm::kTDxaCol:
            rc = ApplySprmTDxaCol(op, ol, out, &n, outCapacity);
            continue;
        case Sprm::kTSetShd80:
            rc = ApplySprmTSetShd80(op, ol, out, &n, outCapacity);
            continue;
        case Sprm::kTSetBrc80:
            rc = ApplySprmTSetBrc(op, ol, out, &n, outCapacity, true);
            continue;
        case Sprm::kTVertMerge:
            rc = ApplySprmTVertMerge(op, ol, out, &n, outCapacity);
            continue;
        case Sprm::kTSetShd:
            rc = ApplySprmTSetShd(op, ol, out, &n, outCapacity);
            continue;
        case Sprm::kTSetBrc:
            rc = ApplySprmTSetBrc(op, ol, out, &n, outCapacity, false);
            continue;
        case Sprm::kTCellWidth:
            rc = ApplySprmTCellWidth(op, ol, out, &n, outCapacity);
            continue;
        default:
            break;
        }
        uint8_t sgc = 0;
        GetSprmValues(s.code, nullptr, nullptr, &sgc, nullptr, nullptr);
        // Table sprms without a case above end here: the whole table group counts as protected, so
        // they are dropped and not stored as ordinary properties.
        if (IsProtectedFastSaveSprm(s.code, sgc))
            continue;
        rc = ReplaceSprm(s.code, op, ol, out, &n, outCapacity, true);
    }
    *outLength = n;
    if (rc != 0)
        return rc;
    return w.ok() ? 0 : kErrSprmMalformed;
}
