/*
 * Decodes the property modifiers (sprms) of a binary Word document into small paragraph,
 * character, table and section records, and patches table cell flags back into grpprl bytes. A
 * grpprl is walked one sprm at a time; each step picks the record by the sprm's group, skips
 * groups whose record is null and reports the bytes used, which move the walk on. Stored grpprls
 * are fetched from the data stream through the provider. Sprms act in order on what the record
 * already holds, so callers fill in the starting values first. The write-back half uses the same
 * table layout and keeps an unpatched copy beside the patched one.
 */
#include "wordproc/store/small-props.h"

#include <algorithm>
#include <cstring>

#include "core/byte-order.h"
#include "wordproc/store/model-providers.h"
#include "wordproc/store/sprm-table.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/stream.h"

namespace {

// Entry i holds the colour of index i + 1, red in bits 16 to 23. Index 0 has no entry.
const uint32_t kWordColors[16] = {0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000,
                                  0xFFFF00, 0xFFFFFF, 0x000080, 0x008080, 0x008000, 0x800080,
                                  0x800000, 0x808000, 0x808080, 0xC0C0C0};

/// 0 clears, 1 sets, 0x81 inverts, anything else leaves the bit.
void Toggle(uint16_t* word, uint16_t bit, uint8_t operand) {
    // The inversion works on the bit as it stands, so what the word held before the sprm decides
    // the result, and two 0x81 operands for one bit cancel out.
    if (operand == 0)
        *word = uint16_t(*word & ~bit);
    else if (operand == 1)
        *word = uint16_t(*word | bit);
    else if (operand == 0x81)
        *word = uint16_t(*word ^ bit);
}

// Unlike Toggle, every nonzero operand sets the bit, 0x81 included.
void SetOrClear(uint16_t* word, uint16_t bit, uint8_t operand) {
    *word = operand ? uint16_t(*word | bit) : uint16_t(*word & ~bit);
}

/// istd permutation shared by paragraphs and characters: a count byte, two flag bytes,
/// istdFirst, istdLast, then the 16-bit entries.
ResultCode Permute(const uint8_t* operand, uint16_t operandLength, unsigned* istd) {
    // The caller's istd is written only when an entry was read in full; on an error it keeps its
    // value.
    ByteReader r(operand, operandLength);
    r.Skip(3);
    const unsigned first = r.U16LE();
    const unsigned last = r.U16LE();
    if (!r.ok())
        return kErrSprmMalformed;
    // The range excludes istdFirst itself, though the first entry slot belongs to it. With first
    // 10, last 14 and istd 12 the entry is at 7 + 2 * 2 = 11, the third one. An istd outside the
    // range stays as it is and is no error.
    if (first < *istd && *istd <= last) {
        const size_t at = 7 + 2 * size_t(*istd - first);
        if (at + 2 > operandLength)
            return kErrSprmMalformed;
        *istd = get_ule16(operand + at);
    }
    return 0;
}

// Without a provider the limit is higher than any 16-bit istd, so the range checks of the callers
// let every style through.
unsigned MaxStyle(ISprmInfoProvider* provider) {
    return provider ? provider->GetMaxStyleIndex() : 0xFFFFFFFFu;
}

// Declared ahead because the calls form a loop: a grpprl applies sprms, and a huge sprm applies
// another grpprl.
ResultCode ApplySprmImpl(ISprmInfoProvider* provider, const uint8_t* sprm, uint16_t available,
                         uint16_t* length, wdSmallPAP* pap, wdSmallCHP* chp, wdSmallTAP* tap,
                         wdSmallSEP* sep, bool followHuge);

ResultCode ApplyGrpprlImpl(ISprmInfoProvider* provider, const uint8_t* grpprl, uint16_t length,
                           wdSmallPAP* pap, wdSmallCHP* chp, wdSmallTAP* tap, wdSmallSEP* sep,
                           bool followHuge) {
    uint32_t pos = 0;
    // A sprm needs two opcode bytes, so a single byte left at the end is ignored: with length 7
    // and two sprms of 3 bytes the walk stops at 6. The first error ends the walk, and the sprms
    // before it stay applied.
    while (pos + 1 < length) {
        uint16_t len = 0;
        OSTX_TRY(ApplySprmImpl(provider, grpprl + pos, uint16_t(length - pos), &len, pap, chp, tap,
                               sep, followHuge));
        // len is at least 2 after a successful call, so the walk moves forward even over sprms
        // that were skipped.
        pos += len;
    }
    return 0;
}

// Applies the grpprl stored in the data stream at the operand's 32-bit offset. Either pap or tap
// may be null; sprms for a null record are skipped.
ResultCode HugePapx(ISprmInfoProvider* provider, const uint8_t* operand, uint16_t operandLength,
                    uint16_t* length, wdSmallPAP* pap, wdSmallTAP* tap, bool follow) {
    ByteReader r(operand, operandLength);
    const uint32_t offset = r.U32LE();
    if (!r.ok())
        return kErrSprmMalformed;
    *length = uint16_t(*length + 4);
    // The four operand bytes are already counted here, so the caller's walk can go on past a sprm
    // that is not followed.
    if (!follow)
        return 0;
    std::vector<uint8_t> grpprl;
    OSTX_TRY(ReadDataStreamGrpprl(provider ? provider->GetDataStream() : nullptr, offset, &grpprl));
    // Passing false stops at one level: a huge sprm inside the stored grpprl is stepped over, so
    // data that points to itself cannot recurse without end. Character and section sprms in it
    // have no record and are skipped.
    return ApplyGrpprlImpl(provider, grpprl.data(), uint16_t(grpprl.size()), pap, nullptr, tap,
                           nullptr, false);
}

// Unknown opcodes return 0 and change nothing, since the caller has already counted their length.
// The cases that test r.ok() themselves keep the old value when the operand is too short.
ResultCode ApplyParagraph(ISprmInfoProvider* provider, uint16_t ispmd, const uint8_t* op,
                          uint16_t opLen, wdSmallPAP* p) {
    ByteReader r(op, opLen);
    switch (ispmd) {
    case 0x00: {
        unsigned istd = r.U16LE();
        // A style past the provider's limit becomes 0, the same fallback as in
        // SPRM_sprmPIstdPermute.
        if (istd >= MaxStyle(provider))
            istd = 0;
        p->istd = int16_t(istd);
        break;
    }
    // Two opcodes share one field here and in the indent cases below, so the later one in the
    // grpprl wins.
    case 0x03:
    case 0x61:
        p->jc = r.U8();
        break;
    case 0x04:
        p->flag2404 = r.U8();
        break;
    case 0x05:
        p->fKeep = r.U8();
        break;
    case 0x06:
        p->fKeepFollow = r.U8();
        break;
    case 0x07:
        p->fPageBreakBefore = r.U8();
        break;
    case 0x0A: {
        const uint8_t v = r.U8();
        // Only levels 0 to 8 are stored; a higher value keeps the old level and is no error.
        if (r.ok() && v < 9)
            p->ilvl = v;
        break;
    }
    case 0x0B: {
        const uint16_t v = r.U16LE();
        // 2047 and values above the provider's maximum keep the old ilfo without an error. With no
        // provider only 2047 is turned away.
        if (r.ok() && v != 2047 && (provider == nullptr || v <= provider->GetMaxILfo()))
            p->ilfo = v;
        break;
    }
    case 0x0C:
        p->fNoLineNumb = r.U8();
        break;
    case 0x0E:
    case 0x5D:
        p->dxaRight = r.I16LE();
        break;
    case 0x0F:
    case 0x5E:
        p->dxaLeft = r.I16LE();
        break;
    case 0x11:
    case 0x60:
        p->dxaLeft1 = r.I16LE();
        break;
    case 0x13:
        p->dyaBefore = r.U16LE();
        break;
    case 0x14:
        p->dyaAfter = r.U16LE();
        break;
    case 0x16:
        p->fInTable = r.U8();
        if (p->itap == 0)
            p->itap = 1;
        break;
    case 0x17:
        p->fTtp = r.U8();
        break;
    case 0x2A:
        p->fNoAutoHyph = r.U8();
        break;
    case 0x31:
        p->fWidowControl = r.U8();
        break;
    case 0x49:
        p->itap = r.I32LE();
        break;
    case 0x4B:
        p->fInnerTableCell = r.U8();
        break;
    case 0x4C:
        p->fInnerTtp = r.U8();
        break;
    default:
        return 0;
    }
    return r.ok() ? 0 : kErrSprmMalformed;
}

ResultCode ApplyCharacter(ISprmInfoProvider* provider, uint16_t ispmd, const uint8_t* op,
                          uint16_t opLen, wdSmallCHP* c) {
    ByteReader r(op, opLen);
    switch (ispmd) {
    case 0x00:
        SetOrClear(&c->flags, ChpFlags::kRMarkDel, r.U8());
        break;
    case 0x02:
        c->flags |= ChpFlags::kFldVanish;
        break;
    case 0x03:
        // One sprm both stores the offset and marks the character special. Opcode 0x0E below
        // stores the offset alone.
        c->fcPic = r.U32LE();
        c->flags |= ChpFlags::kSpec;
        break;
    case 0x06:
        SetOrClear(&c->flags, ChpFlags::kData, r.U8());
        break;
    case 0x09:
        c->ftcSym = r.I16LE();
        c->xchSym = r.U16LE();
        c->flags |= ChpFlags::kSpec;
        break;
    case 0x0A:
        SetOrClear(&c->flags, ChpFlags::kOle2, r.U8());
        break;
    case 0x0C: {
        const uint8_t ico = r.U8();
        // Zero stays zero so that it remains distinct from a chosen colour; ico 7 becomes 0x27.
        c->highlight = ico ? uint16_t(ico + 0x20) : 0;
        break;
    }
    case 0x0E:
        c->fcPic = r.U32LE();
        break;
    case 0x30: {
        unsigned istd = r.U16LE();
        // The fallback for characters is style 10, not 0 as for paragraphs, and must agree with
        // SPRM_sprmCIstdPermute.
        if (istd >= MaxStyle(provider))
            istd = 10;
        c->istd = uint16_t(istd);
        break;
    }
    case 0x35:
    case 0x36:
    case 0x37:
    case 0x38:
    case 0x39:
    case 0x3A:
    case 0x3B:
    case 0x3C: {
        // The order follows the opcodes from 0x35 up: 0x3A gives index 5, kSmallCaps. A new entry
        // must keep this order.
        static const uint16_t kBits[8] = {
            ChpFlags::kBold,   ChpFlags::kItalic,    ChpFlags::kStrike, ChpFlags::kOutline,
            ChpFlags::kShadow, ChpFlags::kSmallCaps, ChpFlags::kCaps,   ChpFlags::kVanish};
        const uint8_t v = r.U8();
        if (r.ok())
            Toggle(&c->flags, kBits[ispmd - 0x35], v);
        break;
    }
    case 0x3E:
        c->kul = r.U8();
        break;
    case 0x3F: {
        const uint8_t low = r.U8();
        // A zero size is ignored and the earlier hps stays.
        if (r.ok() && low != 0)
            c->hps = low;
        break;
    }
    case 0x42: {
        const uint8_t ico = r.U8();
        // The colour index sits in bits 8 to 12 of issIco, so ico 6 is stored as 0x0600 and the
        // low byte is untouched. Clearing cv drops an RGB colour set by an earlier sprm; opcode
        // 0x70 sets cv again when it comes later.
        c->issIco = uint16_t((c->issIco & ~0x1F00u) | ((ico & 0x1Fu) << 8));
        c->cv = 0;
        break;
    }
    case 0x43:
        c->hps = r.U16LE();
        break;
    case 0x48: {
        const uint8_t v = r.U8();
        if (r.ok())
            c->issIco = uint16_t((c->issIco & ~0x0007u) | v);
        break;
    }
    case 0x4F:
        c->ftcAscii = r.U16LE();
        break;
    case 0x50:
        c->ftcFE = r.U16LE();
        break;
    case 0x51:
        c->ftcOther = r.U16LE();
        break;
    case 0x53: {
        const uint8_t v = r.U8();
        if (r.ok())
            Toggle(&c->flags2, ChpFlags::kDStrike, v);
        break;
    }
    case 0x54:
        SetOrClear(&c->flags2, ChpFlags::kImprint, r.U8());
        break;
    case 0x55:
        SetOrClear(&c->flags, ChpFlags::kSpec, r.U8());
        break;
    case 0x56:
        SetOrClear(&c->flags, ChpFlags::kObj, r.U8());
        break;
    case 0x58:
        SetOrClear(&c->flags2, ChpFlags::kEmboss, r.U8());
        break;
    case 0x66:
        c->shd80 = r.I16LE();
        break;
    case 0x70: {
        const uint8_t* ref = r.Take(4);
        if (ref)
            c->cv = RgbFromColorRef(ref);
        break;
    }
    case 0x71: {
        const uint8_t count = r.U8();
        // The count must be 10: two colours of 4 bytes and a 2-byte pattern. Another count is
        // passed over without an error.
        if (r.ok() && count == 10) {
            const uint8_t* fore = r.Take(4);
            const uint8_t* back = r.Take(4);
            const uint16_t ipat = r.U16LE();
            // Checked before the two pointers are used, and before any store, so the three shading
            // fields change together or not at all.
            if (r.ok()) {
                c->cvFore = RgbFromColorRef(fore);
                c->cvBack = RgbFromColorRef(back);
                c->ipat = ipat;
            }
        }
        break;
    }
    default:
        return 0;
    }
    return r.ok() ? 0 : kErrSprmMalformed;
}

// Handles the table sprms with a plain fixed field; the table definition and its shading have
// handlers of their own. Unknown opcodes change nothing.
ResultCode ApplyTable(uint16_t ispmd, const uint8_t* op, uint16_t opLen, wdSmallTAP* t) {
    ByteReader r(op, opLen);
    switch (ispmd) {
    case 0x00:
        t->jc = r.I16LE();
        break;
    case 0x03:
        t->fCantSplit = r.U8();
        break;
    case 0x04:
        t->fTableHeader = r.U8();
        break;
    case 0x07:
        t->dyaRowHeight = r.I16LE();
        break;
    default:
        return 0;
    }
    return r.ok() ? 0 : kErrSprmMalformed;
}

// Applies one sprm and sets *length to the bytes it takes, opcode included. available counts from
// the opcode. *length starts at 2 and each path below adds the operand, whether the sprm is
// applied or skipped.
ResultCode ApplySprmImpl(ISprmInfoProvider* provider, const uint8_t* sprm, uint16_t available,
                         uint16_t* length, wdSmallPAP* pap, wdSmallCHP* chp, wdSmallTAP* tap,
                         wdSmallSEP* sep, bool followHuge) {
    *length = 2;
    if (available < 2)
        return kErrSprmMalformed;
    const uint16_t code = get_ule16(sprm);
    uint16_t ispmd = 0;
    uint8_t sgc = 0;
    GetSprmValues(code, &ispmd, nullptr, &sgc, nullptr, nullptr);
    uint16_t opLen = 0;
    OSTX_TRY(GetSprmLength(code, sprm + 2, available - 2u, &opLen));
    const uint8_t* op = sprm + 2;
    // A huge sprm belongs to the paragraph group, yet the grpprl it points to can hold table
    // sprms. It is therefore followed for a caller that passes only a tap.
    const bool huge = sgc == kSgcParagraph && ispmd == 0x46;
    bool skip = false;
    switch (sgc) {
    case kSgcParagraph:
        skip = pap == nullptr && !(huge && tap != nullptr);
        break;
    case kSgcCharacter:
        skip = chp == nullptr;
        break;
    case kSgcTable:
        skip = tap == nullptr;
        break;
    case kSgcSection:
        skip = sep == nullptr;
        break;
    default:
        // Sprms of other groups have no record here and are only measured.
        skip = true;
        break;
    }
    if (skip) {
        *length = uint16_t(*length + opLen);
        return 0;
    }
    // Handlers that measure their own operand add to the length themselves.
    switch (sgc) {
    case kSgcParagraph:
        switch (ispmd) {
        case 0x01:
            return SPRM_sprmPIstdPermute(provider, op, opLen, length, pap);
        case 0x0D:
            return SPRM_sprmPChgTabsPapx(op, opLen, length, pap);
        case 0x10:
            return SPRM_sprmPNest(op, opLen, length, pap);
        case 0x12:
            return SPRM_sprmPDyaLine(op, opLen, length, pap);
        case 0x46:
            return HugePapx(provider, op, opLen, length, pap, tap, followHuge);
        default:
            *length = uint16_t(*length + opLen);
            return pap ? ApplyParagraph(provider, ispmd, op, opLen, pap) : 0;
        }
    case kSgcCharacter:
        switch (ispmd) {
        case 0x31:
            return SPRM_sprmCIstdPermute(provider, op, opLen, length, chp);
        case 0x32:
            return SPRM_sprmCDefault(op, opLen, length, chp);
        default:
            *length = uint16_t(*length + opLen);
            return ApplyCharacter(provider, ispmd, op, opLen, chp);
        }
    case kSgcTable:
        switch (ispmd) {
        case 0x08:
            return SPRM_sprmTDefTable(op, opLen, length, tap);
        case 0x09:
            return SPRM_sprmTDefTableShd80(op, opLen, length, tap);
        default:
            *length = uint16_t(*length + opLen);
            return ApplyTable(ispmd, op, opLen, tap);
        }
    case kSgcSection: {
        *length = uint16_t(*length + opLen);
        // Just the page width and height are read; for other section sprms the reader is not used
        // and the result is 0.
        ByteReader r(op, opLen);
        if (ispmd == 0x1F)
            sep->xaPage = r.I16LE();
        else if (ispmd == 0x20)
            sep->yaPage = r.I16LE();
        return r.ok() ? 0 : kErrSprmMalformed;
    }
    default:
        *length = uint16_t(*length + opLen);
        return 0;
    }
}

} // namespace

// For callers that walk the grpprl themselves: add *length to the position after each call. Huge
// sprms are followed one level.
ResultCode ApplySprm(ISprmInfoProvider* provider, const uint8_t* sprm, uint16_t available,
                     uint16_t* length, wdSmallPAP* pap, wdSmallCHP* chp, wdSmallTAP* tap,
                     wdSmallSEP* sep) {
    return ApplySprmImpl(provider, sprm, available, length, pap, chp, tap, sep, true);
}

ResultCode ApplyGrpprl(ISprmInfoProvider* provider, const uint8_t* grpprl, uint16_t length,
                       wdSmallPAP* pap, wdSmallCHP* chp, wdSmallTAP* tap, wdSmallSEP* sep) {
    return ApplyGrpprlImpl(provider, grpprl, length, pap, chp, tap, sep, true);
}

ResultCode SPRM_sprmPIstdPermute(ISprmInfoProvider* provider, const uint8_t* operand,
                                 uint16_t operandLength, uint16_t* length, wdSmallPAP* pap) {
    *length = uint16_t(*length + operandLength);
    // Going through uint16_t avoids sign extension: a stored -1 becomes 65535 and not 4294967295.
    unsigned istd = uint16_t(pap->istd);
    OSTX_TRY(Permute(operand, operandLength, &istd));
    // The limit is applied even when the permutation left the istd alone.
    if (istd >= MaxStyle(provider))
        istd = 0;
    pap->istd = int16_t(istd);
    return 0;
}

// Works like the paragraph variant but falls back to style 10. *length must already hold the
// opcode's 2 bytes, as in the other SPRM_ handlers, which add to it.
ResultCode SPRM_sprmCIstdPermute(ISprmInfoProvider* provider, const uint8_t* operand,
                                 uint16_t operandLength, uint16_t* length, wdSmallCHP* chp) {
    *length = uint16_t(*length + operandLength);
    unsigned istd = chp->istd;
    OSTX_TRY(Permute(operand, operandLength, &istd));
    if (istd >= MaxStyle(provider))
        istd = 10;
    chp->istd = uint16_t(istd);
    return 0;
}

ResultCode SPRM_sprmPNest(const uint8_t* operand, uint16_t operandLength, uint16_t* length,
                          wdSmallPAP* pap) {
    *length = uint16_t(*length + operandLength);
    ByteReader r(operand, operandLength);
    const int delta = r.I16LE();
    if (!r.ok())
        return kErrSprmMalformed;
    // The operand is relative to the current indent, so its place among the other indent sprms
    // matters. The result does not go below 0: 720 with a delta of -1000 gives 0.
    pap->dxaLeft = std::max(0, pap->dxaLeft + delta);
    return 0;
}

ResultCode SPRM_sprmPDyaLine(const uint8_t* operand, uint16_t operandLength, uint16_t* length,
                             wdSmallPAP* pap) {
    *length = uint16_t(*length + operandLength);
    ByteReader r(operand, operandLength);
    const int16_t line = r.I16LE();
    const int16_t mult = r.I16LE();
    // Both values are read before either is stored, so a short operand leaves the old spacing
    // whole.
    if (!r.ok())
        return kErrSprmMalformed;
    pap->dyaLine = line;
    pap->fMultLinespace = mult;
    return 0;
}

ResultCode SPRM_sprmPChgTabsPapx(const uint8_t* operand, uint16_t operandLength, uint16_t* length,
                                 wdSmallPAP* pap) {
    *length = uint16_t(*length + operandLength);
    ByteReader r(operand, operandLength);
    // After a leading byte come cDel, the deleted positions, cAdd, the added positions and one
    // descriptor byte per added tab. With cDel 1 and cAdd 2 that is 1 + 1 + 2 + 1 + 4 + 2 = 11
    // bytes.
    r.Skip(1);
    const unsigned cDel = r.U8();
    ByteReader del = r.Sub(2 * cDel);
    const unsigned cAdd = r.U8();
    ByteReader add = r.Sub(2 * cAdd);
    ByteReader tbd = r.Sub(cAdd);
    // One check covers all three lists, so no tab is changed unless every list fits in the
    // operand.
    if (!r.ok())
        return kErrSprmMalformed;
    // Deletions go first, so a position in both lists ends up present with the new descriptor.
    for (unsigned i = 0; i < cDel; ++i)
        RemoveTabStop(del.I16LE(), pap);
    for (unsigned i = 0; i < cAdd; ++i)
        InsertTabStop(add.I16LE(), tbd.I8(), pap);
    return 0;
}

ResultCode SPRM_sprmCDefault(const uint8_t*, uint16_t operandLength, uint16_t* length,
                             wdSmallCHP* chp) {
    *length = uint16_t(*length + operandLength);
    // Clears the same eight bits that opcodes 0x35 to 0x3C toggle; the other flags, such as kSpec
    // and kObj, stay.
    chp->flags =
        uint16_t(chp->flags &
                 ~(ChpFlags::kBold | ChpFlags::kItalic | ChpFlags::kOutline | ChpFlags::kSmallCaps |
                   ChpFlags::kCaps | ChpFlags::kVanish | ChpFlags::kStrike | ChpFlags::kShadow));
    // Clears bits 3 to 6 and the colour index in bits 8 to 12, and keeps the low three bits that
    // opcode 0x48 sets.
    chp->issIco = uint16_t(chp->issIco & ~(0x0078u | 0x1F00u));
    chp->kul = 0;
    return 0;
}

ResultCode SPRM_sprmTDefTable(const uint8_t* operand, uint16_t operandLength, uint16_t* length,
                              wdSmallTAP* tap) {
    *length = uint16_t(*length + operandLength);
    ByteReader r(operand, operandLength);
    const unsigned cb = r.U16LE();
    const unsigned itcMac = r.U8();
    if (!r.ok())
        return kErrSprmMalformed;
    if (itcMac > kMaxTableColumns)
        return kErrTableTooManyColumns;
    // A row of itcMac columns has itcMac + 1 boundaries. For 3 columns the cell descriptors thus
    // start at byte 3 + 8 = 11.
    ByteReader centers = r.Sub(2 * (itcMac + 1));
    if (!r.ok())
        return kErrSprmMalformed;
    // There may be fewer descriptors than columns. The count is also held to the whole 20-byte
    // descriptors left in the operand, so the reads below stay inside it. Cells from n on keep
    // their earlier rgtc values.
    const unsigned n = std::min(
        {GetTableDefDescriptorCount(cb, itcMac), unsigned(r.remaining() / 20), kMaxTableColumns});
    tap->itcMac = int16_t(itcMac);
    for (unsigned i = 0; i <= itcMac; ++i)
        tap->rgdxaCenter[i] = centers.I16LE();
    for (unsigned i = 0; i < n; ++i)
        for (unsigned w = 0; w < 10; ++w)
            tap->rgtc[i][w] = r.U16LE();
    return 0;
}

ResultCode SPRM_sprmTDefTableShd80(const uint8_t* operand, uint16_t operandLength, uint16_t* length,
                                   wdSmallTAP* tap) {
    *length = uint16_t(*length + operandLength);
    ByteReader r(operand, operandLength);
    const unsigned count = r.U8();
    if (!r.ok())
        return kErrSprmMalformed;
    // The count byte is in bytes and a shade takes two: a count of 6 with only 4 bytes left gives
    // 2 shades. Entries from n on are not cleared.
    const unsigned n = std::min({count / 2, unsigned(r.remaining() / 2), 64u});
    for (unsigned i = 0; i < n; ++i)
        tap->rgshd80[i] = r.I16LE();
    return 0;
}

// Adds 4 to *length for the offset, whatever operandLength is, and follows the offset one level.
ResultCode SPRM_sprmPHugePapx(ISprmInfoProvider* provider, const uint8_t* operand,
                              uint16_t operandLength, uint16_t* length, wdSmallPAP* pap,
                              wdSmallTAP* tap) {
    return HugePapx(provider, operand, operandLength, length, pap, tap, true);
}

// Binary search, so rgdxaTab must be in ascending order. *index is set in both cases: to the
// match, or to the slot where the position would be inserted. With tabs 100, 200, 300 a search for
// 250 ends at 300 and gives 2; a search for 150 ends at 100 and gives 1. An empty list gives 0.
// The clamp keeps a bad itbdMac from leading outside the array.
bool FindTabStop(int16_t position, const wdSmallPAP* pap, unsigned* index) {
    int lo = 0, hi = std::clamp<int>(pap->itbdMac, 0, kMaxTabStops) - 1;
    int mid = 0;
    bool looked = false;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        looked = true;
        if (pap->rgdxaTab[mid] == position) {
            *index = unsigned(mid);
            return true;
        }
        if (position < pap->rgdxaTab[mid])
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    *index = !looked ? 0 : unsigned(mid + (position > pap->rgdxaTab[mid] ? 1 : 0));
    return false;
}

// Keeps the list sorted and free of duplicates, as FindTabStop needs. A known position only gets
// the new descriptor; a new one is dropped silently when the list is full.
void InsertTabStop(int16_t position, int8_t descriptor, wdSmallPAP* pap) {
    unsigned at = 0;
    if (FindTabStop(position, pap, &at)) {
        pap->rgtbd[at] = descriptor;
        return;
    }
    const unsigned count = unsigned(std::clamp<int>(pap->itbdMac, 0, kMaxTabStops));
    if (count >= kMaxTabStops)
        return;
    // Runs from the top down so that no entry is overwritten before it has moved. Since count is
    // below kMaxTabStops, index count is still in the array.
    for (unsigned i = count; i > at; --i) {
        pap->rgdxaTab[i] = pap->rgdxaTab[i - 1];
        pap->rgtbd[i] = pap->rgtbd[i - 1];
    }
    pap->rgdxaTab[at] = position;
    pap->rgtbd[at] = descriptor;
    pap->itbdMac = int16_t(count + 1);
}

// A position that is not in the list is ignored. Positions and descriptors move together, because
// the two arrays share one index.
void RemoveTabStop(int16_t position, wdSmallPAP* pap) {
    unsigned at = 0;
    if (!FindTabStop(position, pap, &at))
        return;
    const unsigned count = unsigned(std::clamp<int>(pap->itbdMac, 0, kMaxTabStops));
    for (unsigned i = at; i + 1 < count; ++i) {
        pap->rgdxaTab[i] = pap->rgdxaTab[i + 1];
        pap->rgtbd[i] = pap->rgtbd[i + 1];
    }
    pap->itbdMac = int16_t(count - 1);
}

// Sums the differences of the three channels. The arguments are not interchangeable: only a white
// b is penalised, by 256, when some channel differs by more than 32. The largest sum is 765 + 256
// = 1021.
uint16_t RGBdelta(uint32_t a, uint32_t b) {
    unsigned sum = 0;
    bool far = false;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        sum += unsigned(d);
        far = far || d > 32;
    }
    if ((b & 0xFFFFFF) == 0xFFFFFF && far)
        sum += 256;
    return uint16_t(sum);
}

// The penalty keeps pale tints off white: 0xFFFFD0 scores 47 + 256 = 303 against white but 63 + 63
// + 16 = 142 against 0xC0C0C0, so the result is 16. On a tie the lower index wins.
unsigned RGB2WdColorIdx(uint32_t rgb) {
    unsigned best = 0xFFFF, index = 1;
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned d = RGBdelta(rgb, kWordColors[i]);
        if (d < best) {
            best = d;
            index = i + 1;
        }
    }
    return index;
}

// An index outside 1 to 16 gives 0, the same value as index 1, so the caller must test the index
// itself if the difference matters.
uint32_t WdColorFromIdx(unsigned ico) {
    return ico >= 1 && ico <= 16 ? kWordColors[ico - 1] : 0;
}

// The first byte goes to bits 16 to 23: 12 34 56 in hex gives 0x123456. The fourth byte is
// ignored.
uint32_t RgbFromColorRef(const uint8_t* c) {
    return (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
}

// Writes four bytes. The fourth is always 0, so its earlier value does not survive a round trip
// through RgbFromColorRef.
void ColorRefFromRgb(uint32_t rgb, uint8_t* c) {
    c[0] = uint8_t(rgb >> 16);
    c[1] = uint8_t(rgb >> 8);
    c[2] = uint8_t(rgb);
    c[3] = 0;
}

namespace {

/// Overwrites the rgf of each TC80 of the first sprmTDefTable (from `start`) with the TAP's.
/// Returns false when the walk met a damaged sprm.
bool WriteCellFlags(const wdSmallTAP* tap, std::vector<uint8_t>* g, uint16_t start,
                    bool* hasTableProps, unsigned* tablePropsOffset) {
    // Patching in place is possible because only flag words of the same size are replaced; no sprm
    // moves during the walk.
    SprmWalker w(g->data(), uint16_t(g->size()), start);
    SprmRef s;
    while (w.Next(&s)) {
        // The walk goes on after this sprm, so a table definition behind it is still patched. One
        // that follows the first table definition is not reached.
        if (s.code == Sprm::kPTableProps && s.operandLength >= 4) {
            if (hasTableProps)
                *hasTableProps = true;
            if (tablePropsOffset)
                *tablePropsOffset = get_ule32(s.operand);
        } else if (s.code == Sprm::kTDefTable) {
            if (tap == nullptr || s.operandLength < 3)
                return true;
            uint8_t* op = g->data() + s.position + 2;
            const unsigned itcMac = op[2];
            // Also protects the subtraction below, which is unsigned and would wrap on a shorter
            // operand.
            if (3u + 2u * (itcMac + 1) > s.operandLength)
                return false;
            // For 3 columns the descriptors begin at 5 + 6 = 11, so an operand of 71 bytes has
            // room for (71 - 11) / 20 = 3 of them.
            const unsigned n =
                std::min({GetTableDefDescriptorCount(get_ule16(op), itcMac),
                          (s.operandLength - 5u - 2u * itcMac) / 20u, kMaxTableColumns});
            for (unsigned i = 0; i < n; ++i)
                put_le16(tap->rgtc[i][0], op + 5 + 2 * itcMac + 20 * i);
            return true;
        }
    }
    return w.ok();
}

} // namespace

// On success *grpprl holds the bytes as stored and *copy the same bytes with the cell flags of the
// tap, so the two can be compared. With a null tap they are equal. hugeOffset and tablePropsOffset
// are written only when such a sprm is found, so read them only after testing the matching bool.
ResultCode UpdateCellDescriptorSprms(ISprmInfoProvider* provider, const wdSmallTAP* tap,
                                     std::vector<uint8_t>* grpprl, std::vector<uint8_t>* copy,
                                     bool* isHuge, unsigned* hugeOffset, bool* hasTableProps,
                                     unsigned* tablePropsOffset) {
    if (isHuge)
        *isHuge = false;
    if (hasTableProps)
        *hasTableProps = false;
    // Two bytes stand before the first sprm of the incoming grpprl. A huge sprm is looked for only
    // at that first place, and needs 2 + 2 + 4 = 8 bytes.
    uint16_t start = 2;
    if (grpprl->size() >= 8 && get_ule16(grpprl->data() + 2) == Sprm::kPHugePapx) {
        const unsigned offset = get_ule32(grpprl->data() + 4);
        std::vector<uint8_t> stored;
        OSTX_TRY(
            ReadDataStreamGrpprl(provider ? provider->GetDataStream() : nullptr, offset, &stored));
        *grpprl = std::move(stored);
        if (isHuge)
            *isHuge = true;
        if (hugeOffset)
            *hugeOffset = offset;
        // The stored grpprl has taken the place of the incoming one and has no such two bytes in
        // front.
        start = 0;
    }
    // The walker takes a 16-bit size, so a larger grpprl would be cut off.
    if (grpprl->size() > 0xFFFF)
        return kErrSprmMalformed;
    *copy = *grpprl;
    return WriteCellFlags(tap, copy, start, hasTableProps, tablePropsOffset) ? 0
                                                                             : kErrSprmMalformed;
}

// Does for vertical merge sprms what UpdateCellDescriptorSprms does for cell flags, on the grpprl
// stored at offset. It patches every matching sprm, not just the first, and leaves *grpprl as
// read.
ResultCode UpdateExtendedCellDescriptorSprms(ISprmInfoProvider* provider, const wdSmallTAP* tap,
                                             unsigned offset, std::vector<uint8_t>* grpprl,
                                             std::vector<uint8_t>* copy) {
    OSTX_TRY(ReadDataStreamGrpprl(provider ? provider->GetDataStream() : nullptr, offset, grpprl));
    *copy = *grpprl;
    SprmWalker w(copy->data(), uint16_t(copy->size()));
    SprmRef s;
    while (w.Next(&s)) {
        if (s.code != Sprm::kTVertMerge || s.operandLength < 3 || tap == nullptr)
            continue;
        uint8_t* op = copy->data() + s.position + 2;
        const unsigned itc = op[1];
        // A column beyond the tap's array keeps its stored value, and the walk goes on.
        if (itc >= kMaxTableColumns)
            continue;
        const uint16_t rgf = tap->rgtc[itc][0];
        // 3 marks the first cell of a vertical merge, 1 a cell that continues it and 0 an unmerged
        // one. The restart flag without the merge flag gives 0.
        op[2] = (rgf & kTcVertMerge) && (rgf & kTcVertRestart) ? 3 : (rgf & kTcVertMerge) ? 1 : 0;
    }
    return w.ok() ? 0 : kErrSprmMalformed;
}
