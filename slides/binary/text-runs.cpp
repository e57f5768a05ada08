/*
 * Decodes paragraph, character, ruler and extended bullet properties of binary PowerPoint text,
 * stored as variable-length entries whose leading bit mask says which fields follow. The
 * mask-driven parsers walk their bytes with a Reader and test the bits in stored field order,
 * which is not numeric bit order, so even an unused field must be skipped to keep the later ones
 * aligned. The style parsers for runs and masters share ReadParaHead and ReadCharBody and lay the
 * named fields over the format passed in, so the caller fills in inherited values first.
 * ParseTxMasterStyleData chains the two master parsers level by level, advancing by the byte count
 * each one reports.
 */
#include "slides/binary/text-runs.h"

#include <cstring>

#include "core/byte-order.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/slide-interface.h"

namespace Brommel_Ostrane_Stagewell {

namespace text_runs {

/// Reads little-endian fields from a record's bytes; every read is checked against the end.
class Reader {
public:
    // The bytes are borrowed and must outlive the reader. A null pointer is acceptable only with a
    // length of 0, where every read of a field fails before touching it.
    Reader(const uint8_t* data, uint32_t left) : m_data(data), m_left(left) {}
    bool U16(uint16_t* v) {
        // m_at never passes m_left, because each method checks the room before it advances; that
        // keeps the unsigned subtraction from wrapping. A failed read changes neither the output
        // nor the position.
        if (m_left - m_at < 2 || m_at > m_left)
            return false;
        *v = get_ule16(m_data + m_at);
        m_at += 2;
        return true;
    }
    bool U32(uint32_t* v) {
        if (m_left - m_at < 4 || m_at > m_left)
            return false;
        *v = get_ule32(m_data + m_at);
        m_at += 4;
        return true;
    }
    bool Skip(uint32_t n) {
        // Compares against the bytes left instead of adding n to m_at, since a large n could wrap
        // the sum past the check.
        if (m_left - m_at < n)
            return false;
        m_at += n;
        return true;
    }
    bool Skip16() { return Skip(2); }
    uint32_t At() const { return m_at; }
    uint32_t Left() const { return m_left - m_at; }

private:
    const uint8_t* m_data;
    uint32_t m_left;
    uint32_t m_at = 0;
};

// Returns from the enclosing function, so it fits only functions that return ResultCode. Fields
// stored before the failing read stay changed: after an error the format may be half updated.
#define PPT_RUN_READ(expr)                                                                         \
    do {                                                                                           \
        if (!(expr))                                                                               \
            return kErrPptDamaged;                                                                 \
    } while (0)

/// Tab stops: a count and that many stops; at most kPptMaxTabStops are kept.
bool ReadTabs(Reader* r, uint16_t* count, uint32_t* stops) {
    uint16_t n = 0;
    if (!r->U16(&n))
        return false;
    uint16_t kept = 0;
    // Stops beyond the limit are still read, so the reader ends up behind the whole list and the
    // next field starts in the right place. The count is stored only when the full list was there.
    for (uint16_t i = 0; i < n; ++i) {
        uint32_t stop = 0;
        if (!r->U32(&stop))
            return false;
        if (kept < kPptMaxTabStops)
            stops[kept++] = stop;
    }
    *count = kept;
    return true;
}

/// The part of a paragraph exception up to the spacing, shared by runs and master levels.
ResultCode ReadParaHead(Reader* r, uint32_t mask, PowerPointParaFormat* f) {
    if (mask & 0x000F) {
        uint16_t flags = 0;
        PPT_RUN_READ(r->U16(&flags));
        // Only the flags the mask names are given; the others keep what the master had.
        const uint16_t given = static_cast<uint16_t>(mask & 0x000F);
        // Example: inherited flags 0x5, mask bits 0x3 and a flags word of 0x2 give (0x5 & ~0x3) |
        // (0x2 & 0x3) = 0x6; bit 2 is inherited and the low two bits come from the word.
        f->bulletFlags = static_cast<uint16_t>((f->bulletFlags & ~given) | (flags & given));
        f->mask |= kPptParaBulletFlags;
    }
    // The stored order here is character, font, size, colour, that is bits 0x80, 0x10, 0x40, 0x20.
    // Sorting these tests by bit value would read the wrong words.
    if (mask & 0x0080) {
        PPT_RUN_READ(r->U16(&f->bulletChar));
        f->mask |= kPptParaBulletChar;
    }
    if (mask & 0x0010) {
        PPT_RUN_READ(r->U16(&f->bulletFont));
        f->mask |= kPptParaBulletFont;
    }
    if (mask & 0x0040) {
        PPT_RUN_READ(r->U16(&f->bulletSize));
        f->mask |= kPptParaBulletSize;
    }
    if (mask & 0x0020) {
        PPT_RUN_READ(r->U32(&f->bulletColour));
        f->mask |= kPptParaBulletColour;
    }
    if (mask & 0x0800) {
        PPT_RUN_READ(r->U16(&f->alignment));
        f->mask |= kPptParaAlignment;
    }
    // The three spacing words follow the alignment in this order. Each is a signed 16-bit value
    // widened through int16_t, so 0xFFF6 becomes -10 and not 65526.
    const struct {
        uint32_t bit;
        int32_t* field;
        uint32_t formatBit;
    } spacing[] = {{0x1000, &f->lineSpacing, kPptParaLineSpacing},
                   {0x2000, &f->spaceBefore, kPptParaSpaceBefore},
                   {0x4000, &f->spaceAfter, kPptParaSpaceAfter}};
    for (const auto& s : spacing) {
        if (!(mask & s.bit))
            continue;
        uint16_t v = 0;
        PPT_RUN_READ(r->U16(&v));
        *s.field = static_cast<int16_t>(v);
        f->mask |= s.formatBit;
    }
    return kResultOk;
}

/// Style, fonts, size and colour of a character exception, shared by runs and master levels.
ResultCode ReadCharBody(Reader* r, uint32_t mask, PowerPointCharFormat* f) {
    // The style word is present when any of the low 14 mask bits is set, yet only the low ten
    // select style bits to merge. A mask of 0x0400 therefore still consumes the word but leaves
    // the style value as it was.
    if (mask & 0x3FFF) {
        uint16_t style = 0;
        PPT_RUN_READ(r->U16(&style));
        const uint16_t given = static_cast<uint16_t>(mask & 0x03FF);
        f->style = static_cast<uint16_t>((f->style & ~given) | (style & given));
        f->mask |= kPptCharStyle;
        if (mask & kPptCharStyleHighBits) {
            f->styleHigh = static_cast<uint16_t>(style & kPptCharStyleHighBits);
            // The high style bits are recorded one by one in the format's mask, so a later user
            // can tell a bit given as 0 from one not given.
            f->mask |= mask & kPptCharStyleHighBits;
        }
    }
    if (mask & 0x10000) {
        PPT_RUN_READ(r->U16(&f->font));
        f->mask |= kPptCharFont;
    }
    // The three further font words come directly after the main font, ahead of size and colour,
    // although their mask bits are higher. The 0x400000 word is passed over without being kept.
    if (mask & 0x200000) {
        PPT_RUN_READ(r->U16(&f->eastAsianFont));
        f->mask |= kPptCharEastAsianFont;
    }
    if (mask & 0x400000)
        PPT_RUN_READ(r->Skip16());
    if (mask & 0x800000) {
        PPT_RUN_READ(r->U16(&f->symbolFont));
        f->mask |= kPptCharSymbolFont;
    }
    if (mask & 0x20000) {
        PPT_RUN_READ(r->U16(&f->size));
        f->mask |= kPptCharSize;
    }
    if (mask & 0x40000) {
        PPT_RUN_READ(r->U32(&f->colour));
        f->mask |= kPptCharColour;
    }
    if (mask & 0x80000)
        PPT_RUN_READ(r->Skip16());
    if (mask & 0x100000)
        PPT_RUN_READ(r->Skip16());
    return kResultOk;
}

} // namespace text_runs

// Reads a character count, an indent level and a mask, then the fields the mask names. The count,
// level and used outputs are optional and are written only on success, whereas the format may
// already have changed when an error is returned.
ResultCode ParseStyleTextPropAtomParaAtts(const uint8_t* data, uint32_t left, uint32_t textType,
                                          uint32_t* charCount, uint16_t* level,
                                          PowerPointParaFormat* format, uint32_t* used) {
    if (!data || !format)
        return kErrBadArgument;
    text_runs::Reader r(data, left);
    uint32_t count = 0, mask = 0;
    uint16_t indent = 0;
    PPT_RUN_READ(r.U32(&count));
    PPT_RUN_READ(r.U16(&indent));
    PPT_RUN_READ(r.U32(&mask));
    // Other text never keeps the master's bullet.
    if (textType == kPptTextOther)
        format->bulletFlags = static_cast<uint16_t>(mask & 0x000F);
    // For kPptTextOther the flags now equal the named bits, so the merge leaves just the run's own
    // values: mask bits 0x2 with a flags word of 0x3 give 0x2, and no named bits give 0.
    OSTX_TRY(text_runs::ReadParaHead(&r, mask, format));
    // Margins, tabs and the rest come from the ruler or the master.
    if (mask & 0x0100)
        PPT_RUN_READ(r.Skip16());
    if (mask & 0x0200)
        PPT_RUN_READ(r.Skip16());
    if (mask & 0x0400)
        PPT_RUN_READ(r.Skip16());
    if (mask & 0x8000)
        PPT_RUN_READ(r.Skip16());
    if (mask & 0x100000) {
        uint16_t tabs = 0;
        PPT_RUN_READ(r.U16(&tabs));
        // The count has 16 bits, so the product is at most 262140 and cannot overflow before Skip
        // checks it.
        PPT_RUN_READ(r.Skip(uint32_t(tabs) * 4));
    }
    if (mask & 0x10000)
        PPT_RUN_READ(r.Skip16());
    // The three bits of 0xE0000 share a single 16-bit word, so it is skipped once however many of
    // them are set.
    if (mask & 0xE0000)
        PPT_RUN_READ(r.Skip16());
    if (mask & 0x200000)
        PPT_RUN_READ(r.Skip16());
    if (charCount)
        *charCount = count;
    if (level)
        *level = indent;
    if (used)
        *used = r.At();
    return kResultOk;
}

// Has the same shape as the paragraph run but without an indent level: count, mask, then the
// character fields.
ResultCode ParseStyleTextPropAtomCharAtts(const uint8_t* data, uint32_t left, uint32_t* charCount,
                                          PowerPointCharFormat* format, uint32_t* used) {
    if (!data || !format)
        return kErrBadArgument;
    text_runs::Reader r(data, left);
    uint32_t count = 0, mask = 0;
    PPT_RUN_READ(r.U32(&count));
    PPT_RUN_READ(r.U32(&mask));
    OSTX_TRY(text_runs::ReadCharBody(&r, mask, format));
    // Bits 10 to 13 of the mask are themselves a value and not field markers: 0x0C00 gives 3. It
    // is assigned even when 0, so an index already in the format never carries over into this run.
    format->extParaIndex = (mask >> 10) & 0xF;
    if (charCount)
        *charCount = count;
    if (used)
        *used = r.At();
    return kResultOk;
}

// Picks the level out of a paragraph run without decoding the rest: it sits behind the 4-byte
// character count, so 6 bytes are enough.
ResultCode ParseStyleTextPropAtomIndentLevel(const uint8_t* data, uint32_t left, uint16_t* level) {
    if (!data || !level)
        return kErrBadArgument;
    if (left < 6)
        return kErrPptDamaged;
    *level = get_ule16(data + 4);
    return kResultOk;
}

ResultCode ParseTextSpecInfoAtomAtts(const uint8_t* data, uint32_t left, uint32_t* charCount,
                                     uint32_t* used) {
    if (!data)
        return kErrBadArgument;
    text_runs::Reader r(data, left);
    uint32_t count = 0, mask = 0;
    PPT_RUN_READ(r.U32(&count));
    PPT_RUN_READ(r.U32(&mask));
    // The size of a field behind an unknown bit cannot be told, so the next entry could not be
    // found; such a mask is refused instead of skipped.
    if (mask & ~0x7u)
        return kErrPptSpecInfoMask;
    // Each of the three known bits adds one 16-bit word, which is skipped. A mask of 0x5 makes the
    // entry 4 + 4 + 2 + 2 = 12 bytes long.
    for (uint32_t bit = 0; bit < 3; ++bit)
        if (mask & (1u << bit))
            PPT_RUN_READ(r.Skip16());
    if (charCount)
        *charCount = count;
    if (used)
        *used = r.At();
    return kResultOk;
}

// Unlike the other run parsers, this one resets the format first, so nothing is inherited through
// it.
ResultCode ParseStyleTextExtendedParaAtts(const uint8_t* data, uint32_t left,
                                          PowerPointExtendedParaFormat* format, uint32_t* used) {
    if (!format)
        return kErrBadArgument;
    *format = PowerPointExtendedParaFormat{};
    if (used)
        *used = 0;
    if (left == 0 || !data)
        return kResultOk;
    text_runs::Reader r(data, left);
    uint32_t mask = 0;
    PPT_RUN_READ(r.U32(&mask));
    if (mask & 0x800000) {
        uint16_t v = 0;
        PPT_RUN_READ(r.U16(&v));
        format->pictureBullet = static_cast<int16_t>(v);
        format->mask |= kPptExtBulletPicture;
    }
    if (mask & 0x1000000) {
        PPT_RUN_READ(r.U32(&format->numbering));
        format->mask |= kPptExtNumbering;
    }
    if (mask & 0x2000000) {
        PPT_RUN_READ(r.U16(&format->startNumber));
        // A start number of 0 cancels a picture bullet read just above. If nothing else was given,
        // the mask falls back to 0 and the entry counts as empty.
        if (format->startNumber == 0) {
            format->pictureBullet = 0;
            format->mask &= ~kPptExtBulletPicture;
        } else {
            format->mask |= kPptExtStartNumber;
        }
    }
    // An entry that gives numbering or a start number but no picture states explicitly that there
    // is none, so that a picture bullet from elsewhere does not show through. This must follow the
    // start number step, which can clear the picture bit.
    if (format->mask != 0 && !(format->mask & kPptExtBulletPicture)) {
        format->pictureBullet = kPptNoPictureBullet;
        format->mask |= kPptExtBulletPicture;
    }
    // The entry's character and special-information masks.
    PPT_RUN_READ(r.Skip(8));
    if (used)
        *used = r.At();
    return kResultOk;
}

// Resets the ruler before reading. The raw mask is kept so the caller can tell a value of 0 from
// one not given. Null data is read as an empty record and gives kErrPptDamaged.
ResultCode ParseTextRulerAtom(const uint8_t* data, uint32_t left, PowerPointRuler* ruler) {
    if (!ruler)
        return kErrBadArgument;
    *ruler = PowerPointRuler{};
    text_runs::Reader r(data, data ? left : 0);
    uint32_t mask = 0;
    PPT_RUN_READ(r.U32(&mask));
    ruler->mask = mask;
    // [MS-PPT] TextRuler: the level count comes first, before the default tab size.
    if (mask & 0x2)
        PPT_RUN_READ(r.U16(&ruler->levels));
    if (mask & 0x1)
        PPT_RUN_READ(r.U16(&ruler->defaultTab));
    if (mask & 0x4)
        PPT_RUN_READ(text_runs::ReadTabs(&r, &ruler->tabCount, ruler->tabStops));
    // Margin and indent alternate level by level. Level 0 uses bits 3 and 8, level 4 uses bits 7
    // and 12, so a mask of 0x0108 holds the margin and then the indent of the first level.
    for (unsigned level = 0; level < 5; ++level) {
        uint16_t v = 0;
        if (mask & (1u << (3 + level))) {
            PPT_RUN_READ(r.U16(&v));
            ruler->leftMargin[level] = static_cast<int16_t>(v);
        }
        if (mask & (1u << (8 + level))) {
            PPT_RUN_READ(r.U16(&v));
            ruler->indent[level] = static_cast<int16_t>(v);
        }
    }
    return kResultOk;
}

ResultCode ParseTxMasterStyleParaProps(const uint8_t* data, uint32_t left,
                                       PowerPointParaFormat* format, uint32_t* used,
                                       bool* manyTabs) {
    if (!data || !format)
        return kErrBadArgument;
    if (manyTabs)
        *manyTabs = false;
    text_runs::Reader r(data, left);
    uint32_t mask = 0;
    PPT_RUN_READ(r.U32(&mask));
    // An empty mask is a valid level: the format keeps what it had and 4 bytes are reported as
    // used.
    if (mask != 0) {
        OSTX_TRY(text_runs::ReadParaHead(&r, mask, format));
        // [MS-PPT] TextPFException order: margin, indent, default tab, tabs, then the rest.
        uint16_t v = 0;
        if (mask & 0x0100) {
            PPT_RUN_READ(r.U16(&v));
            format->leftMargin = static_cast<int16_t>(v);
            format->mask |= kPptParaLeftMargin;
        }
        if (mask & 0x0200)
            PPT_RUN_READ(r.Skip16());
        if (mask & 0x0400) {
            PPT_RUN_READ(r.U16(&format->indent));
            format->mask |= kPptParaIndent;
        }
        if (mask & 0x8000) {
            PPT_RUN_READ(r.U16(&format->defaultTab));
            format->mask |= kPptParaDefaultTab;
        }
        if (mask & 0x100000) {
            const uint32_t before = r.At();
            PPT_RUN_READ(text_runs::ReadTabs(&r, &format->tabCount, format->tabStops));
            format->mask |= kPptParaTabStops;
            // tabCount is capped, so the stored number of stops is worked out from the bytes read:
            // 32 stops take 2 + 128 bytes, and (130 - 2) / 4 = 32 exceeds 31.
            if (manyTabs && (r.At() - before - 2) / 4 > 31)
                *manyTabs = true;
        }
        if (mask & 0x10000)
            PPT_RUN_READ(r.Skip16());
        if (mask & 0xE0000)
            PPT_RUN_READ(r.Skip16());
        if (mask & 0x200000)
            PPT_RUN_READ(r.Skip16());
    }
    if (used)
        *used = r.At();
    return kResultOk;
}

ResultCode ParseTxMasterStyleCharProps(const uint8_t* data, uint32_t left,
                                       PowerPointCharFormat* format, uint32_t* used) {
    if (!data || !format)
        return kErrBadArgument;
    text_runs::Reader r(data, left);
    uint32_t mask = 0;
    PPT_RUN_READ(r.U32(&mask));
    OSTX_TRY(text_runs::ReadCharBody(&r, mask, format));
    if (used)
        *used = r.At();
    return kResultOk;
}

// Both arrays must hold five levels. Levels that are not reached keep the values they came with.
ResultCode ParseTxMasterStyleData(const uint8_t* data, uint32_t length, uint16_t textType,
                                  PowerPointParaFormat* para, PowerPointCharFormat* chars) {
    text_runs::Reader r(data, data ? length : 0);
    uint16_t levels = 0;
    PPT_RUN_READ(r.U16(&levels));
    for (unsigned i = 0; i < levels && i < 5 && r.Left() != 0; ++i) {
        // A level starts from the finished values of the one before it, so its data need only hold
        // the differences. Types 6, 7 and 8 instead build on what the caller put into each level.
        if (i > 0 && textType != 6 && textType != 7 && textType != 8) {
            para[i] = para[i - 1];
            chars[i] = chars[i - 1];
        }
        // For types above 4 each level begins with an extra 16-bit word, which has to be passed
        // before the paragraph mask.
        if (textType > 4)
            PPT_RUN_READ(r.Skip16());
        uint32_t used = 0;
        bool manyTabs = false;
        OSTX_TRY(ParseTxMasterStyleParaProps(data + r.At(), r.Left(), &para[i], &used, &manyTabs));
        PPT_RUN_READ(r.Skip(used));
        // Data may end after a level's paragraph part; its characters then keep the values set up
        // so far.
        if (r.Left() != 0) {
            OSTX_TRY(ParseTxMasterStyleCharProps(data + r.At(), r.Left(), &chars[i], &used));
            PPT_RUN_READ(r.Skip(used));
        }
        // A level with more than 31 tab stops is the last one decoded, after its character part
        // has been read.
        if (manyTabs)
            break;
    }
    return kResultOk;
}

// Applies the levels over the existing entries without resetting them. More than five levels
// leaves everything untouched and still succeeds, whereas ParseTxMasterStyleData reads the first
// five.
ResultCode ParseExtendedParagraphMasterData(const uint8_t* data, uint32_t length,
                                            PowerPointExtendedParaFormat* ext) {
    text_runs::Reader r(data, data ? length : 0);
    uint16_t levels = 0;
    PPT_RUN_READ(r.U16(&levels));
    if (levels > 5)
        return kResultOk;
    for (unsigned i = 0; i < levels && r.Left() != 0; ++i) {
        uint32_t mask = 0;
        PPT_RUN_READ(r.U32(&mask));
        PowerPointExtendedParaFormat& f = ext[i];
        if (mask & 0x800000) {
            uint16_t v = 0;
            PPT_RUN_READ(r.U16(&v));
            f.pictureBullet = static_cast<int16_t>(v);
            f.mask |= kPptExtBulletPicture;
        }
        if (mask & 0x1000000) {
            PPT_RUN_READ(r.U32(&f.numbering));
            f.mask |= kPptExtNumbering;
        }
        if (mask & 0x2000000) {
            PPT_RUN_READ(r.U16(&f.startNumber));
            // The start number is marked as given even when it is 0, in contrast to
            // ParseStyleTextExtendedParaAtts, which leaves it unmarked.
            f.mask |= kPptExtStartNumber;
            if (f.startNumber == 0) {
                f.pictureBullet = 0;
                f.mask &= ~kPptExtBulletPicture;
            }
        }
        // The level's character part.
        PPT_RUN_READ(r.Skip(4));
    }
    return kResultOk;
}

#undef PPT_RUN_READ

} // namespace Brommel_Ostrane_Stagewell
