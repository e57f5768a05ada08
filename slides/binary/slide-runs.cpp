// The formatting runs of a binary slide's text blocks, decoded afresh on every call from the
// block's StyleTextPropAtom, TextRulerAtom and StyleTextProp9Atom over the master's styles.
#include <memory>

#include "core/byte-order.h"
#include "core/vstring.h"
#include "slides/binary/auto-number.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/text-runs.h"

namespace Brommel_Ostrane_Stagewell {

namespace slide_runs {

// Passed as textType to ask for the block's own type, which ResolveType then puts in its place;
// GetIndentLevel does so.
constexpr uint32_t kOwnType = 0xFFFFFFFF;
// Highest level looked up in the master styles and, for paragraphs, in the ruler's per-level
// arrays. A deeper level is not an error: those lookups are just skipped.
constexpr uint16_t kMaxMasterLevel = 4;

/// The default size of text whose master and runs give none, by text type.
uint16_t DefaultSize(uint32_t type) {
    // 0 means the type has no default; the caller then leaves the size unset in the mask.
    switch (type) {
    case kPptTextTitle:
        return 42;
    case kPptTextCenterTitle:
        return 54;
    case kPptTextCenterBody:
        return 30;
    case kPptTextOther:
        return 18;
    default:
        return 0;
    }
}

using Buffer = std::unique_ptr<uint8_t[]>;

} // namespace slide_runs

uint32_t DPowerPointSlide::ResolveType(const PptTextBlock& block, uint32_t textType) const {
    return textType == slide_runs::kOwnType ? block.textType : textType;
}

// On success the caller owns *data, an array to be freed with delete[]; the callers here hand it
// to a Buffer straight away.
ResultCode DPowerPointSlide::ReadAtom(uint32_t position, uint8_t** data, uint32_t* length) {
    *data = nullptr;
    *length = 0;
    return ReadRecordData(m_stream, position, data, length);
}

// Builds the format in layers: the master style for the run's level, then the run's own
// attributes, then the ruler. Runs vary in length, so reaching run N means decoding every run
// before it.
ResultCode DPowerPointSlide::GetTextBlockParaFmtRun(uint32_t index, uint32_t textType,
                                                    uint16_t runIndex, uint32_t* runLength,
                                                    uint16_t* indentLevel,
                                                    PowerPointParaFormat* format) {
    if (!format)
        return kErrPptNullOutput;
    *format = PowerPointParaFormat{};
    const PptTextBlock* found = nullptr;
    OSTX_TRY(BlockFor(index, &found));
    // Copied, so that nothing below depends on the pointer from BlockFor staying valid across
    // later calls.
    const PptTextBlock block = *found;
    const uint32_t type = ResolveType(block, textType);
    if (block.charCount == 0)
        return kErrPptNoSuchRun;
    uint16_t level = 0;
    uint32_t length = block.charCount;
    // Without a style atom the whole block is one run at level 0, and runIndex is not looked at.
    if (block.style == 0) {
        (void)m_parent->GetMasterParaStyle(uint16_t(type), 0, format); // none: cleared
    } else {
        uint8_t* raw = nullptr;
        uint32_t size = 0;
        OSTX_TRY(ReadAtom(block.style, &raw, &size));
        slide_runs::Buffer data(raw);
        uint32_t at = 0, sum = 0;
        for (uint16_t run = 0;; ++run) {
            // A run may still start exactly at charCount, for the closing paragraph mark. With
            // charCount 10, runs of 6 and 5 give sum 11 and end the search, while 6 and 4 give 10
            // and one more run is tried.
            if (run > 0 && sum > block.charCount)
                return kErrPptNoSuchRun;
            // Running out of bytes before the first run means a damaged atom; later on it only
            // means there are no more runs. The subtraction is unsigned, so at must never pass
            // size.
            if (size - at < 6)
                return run == 0 ? kErrPptDamaged : kErrPptNoSuchRun;
            // The level is read ahead of the attributes because it selects the master style that
            // has to be in format before they are parsed over it.
            OSTX_TRY(ParseStyleTextPropAtomIndentLevel(data.get() + at, size - at, &level));
            // Earlier runs are parsed only for their length and byte count; scratch keeps their
            // attributes out of the caller's format.
            PowerPointParaFormat scratch{};
            PowerPointParaFormat* target = &scratch;
            if (run == runIndex) {
                if (level <= slide_runs::kMaxMasterLevel)
                    (void)m_parent->GetMasterParaStyle(uint16_t(type), level, format);
                target = format;
            }
            uint32_t count = 0, used = 0;
            OSTX_TRY(ParseStyleTextPropAtomParaAtts(data.get() + at, size - at, type, &count,
                                                    nullptr, target, &used));
            if (run == runIndex) {
                length = count;
                break;
            }
            at += used;
            sum += count;
        }
    }
    // Applied last, so a value set in the ruler replaces the one from the master or the run.
    if (block.ruler != 0) {
        uint8_t* raw = nullptr;
        uint32_t size = 0;
        OSTX_TRY(ReadAtom(block.ruler, &raw, &size));
        slide_runs::Buffer data(raw);
        PowerPointRuler ruler{};
        OSTX_TRY(ParseTextRulerAtom(data.get(), size, &ruler));
        if (ruler.mask & 0x1) {
            format->defaultTab = ruler.defaultTab;
            format->mask |= kPptParaDefaultTab;
        }
        if (level <= slide_runs::kMaxMasterLevel) {
            // Bit 0 of the mask flags the default tab, bits 3 to 7 the left margins and bits 8 to
            // 12 the indents of levels 0 to 4. Level 2, for example, tests 0x20 here and 0x400 for
            // its indent.
            if (ruler.mask & (1u << (3 + level))) {
                format->leftMargin = ruler.leftMargin[level];
                format->mask |= kPptParaLeftMargin;
            }
            if (ruler.mask & (1u << (8 + level))) {
                format->indent = static_cast<uint16_t>(ruler.indent[level]);
                format->mask |= kPptParaIndent;
            }
        }
    }
    if (runLength)
        *runLength = length;
    if (indentLevel)
        *indentLevel = level;
    return kResultOk;
}

// The character runs follow the paragraph runs in the same atom, so all the paragraph runs are
// decoded first, both to find where the character runs begin and to learn the levels that select
// the master style.
ResultCode DPowerPointSlide::GetTextBlockCharFmtRun(uint32_t index, uint32_t textType,
                                                    uint16_t runIndex, uint32_t* runLength,
                                                    PowerPointCharFormat* format) {
    if (!format)
        return kErrPptNullOutput;
    *format = PowerPointCharFormat{};
    const PptTextBlock* found = nullptr;
    OSTX_TRY(BlockFor(index, &found));
    const PptTextBlock block = *found;
    const uint32_t type = ResolveType(block, textType);
    if (block.charCount == 0)
        return kErrPptNoSuchRun;
    uint32_t length = block.charCount;
    if (block.style == 0) {
        (void)m_parent->GetMasterCharStyle(uint16_t(type), 0, format);
    } else {
        uint8_t* raw = nullptr;
        uint32_t size = 0;
        OSTX_TRY(ReadAtom(block.style, &raw, &size));
        slide_runs::Buffer data(raw);
        // The paragraph runs: their levels and first characters.
        DVector<PptInteractiveRange> paras(8, 0); // (first character, level)
        uint32_t at = 0, sum = 0;
        for (;;) {
            uint32_t count = 0, used = 0;
            uint16_t level = 0;
            PowerPointParaFormat scratch{};
            ResultCode rc = ParseStyleTextPropAtomParaAtts(data.get() + at, size - at, type, &count,
                                                           &level, &scratch, &used);
            if (rc != kResultOk) {
                // Each way out of this branch resets paras first; a new early return must do
                // likewise.
                paras.Reset();
                return rc;
            }
            if (paras.AddItem(PptInteractiveRange{sum, level}) != kResultOk) {
                paras.Reset();
                return kErrPptNoMemory;
            }
            at += used;
            // Added in 64 bits and capped: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits, and
            // the loop would take the text as not yet covered.
            const uint64_t total = uint64_t(sum) + count;
            sum = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
            if (sum < block.charCount)
                continue;
            // A last run of one character for the closing paragraph mark still belongs here.
            if (sum == block.charCount && size - at >= 4 && get_ule32(data.get() + at) == 1)
                continue;
            break;
        }
        unsigned nextPara = 0;
        // The loop above adds an entry before it can break, so the count is at least 1 here and
        // the index cannot wrap.
        uint32_t level = paras.GetData()[paras.GetCount() - 1].range;
        uint32_t first = 0;
        uint32_t previous = 0x10; // no run before the first
        uint32_t raise = 0;
        for (uint16_t run = 0;; ++run) {
            if (run > 0 && first > block.charCount) {
                paras.Reset();
                return kErrPptNoSuchRun;
            }
            // Unlike in the paragraph version, too few bytes give kErrPptNoSuchRun even for the
            // first run.
            if (size - at < 8) {
                paras.Reset();
                return kErrPptNoSuchRun;
            }
            // info is the paragraph run's first character and range its level. A character run
            // starting at or after that character takes the level, moving on by at most one entry
            // per character run.
            if (nextPara < paras.GetCount() && first >= paras.GetData()[nextPara].info) {
                level = paras.GetData()[nextPara].range;
                ++nextPara;
            }
            PowerPointCharFormat scratch{};
            PowerPointCharFormat* target = &scratch;
            if (run == runIndex) {
                // Filled in before the parse, so that the run's own attributes land on top of the
                // master's.
                if (level <= slide_runs::kMaxMasterLevel)
                    (void)m_parent->GetMasterCharStyle(uint16_t(type), uint16_t(level), format);
                target = format;
            }
            uint32_t count = 0, used = 0;
            ResultCode rc =
                ParseStyleTextPropAtomCharAtts(data.get() + at, size - at, &count, target, &used);
            if (rc != kResultOk) {
                paras.Reset();
                return rc;
            }
            // The stored index starts over after 15, so each drop from one run to the next adds
            // 16: stored 14, 15, 0, 1 become 14, 15, 16, 17. This needs the index of every earlier
            // run, including those parsed into scratch, and previous must keep the stored value,
            // not the raised one.
            const uint32_t style = target->extParaIndex;
            if (previous != 0x10 && style < previous)
                raise += 16;
            previous = style;
            target->extParaIndex = style + raise;
            if (run == runIndex) {
                length = count;
                break;
            }
            at += used;
            const uint64_t total = uint64_t(first) + count;
            first = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
        }
        paras.Reset();
    }
    // Reached only when neither the master nor the run set a size.
    if (!(format->mask & kPptCharSize)) {
        const uint16_t size = slide_runs::DefaultSize(type);
        if (size != 0) {
            format->size = size;
            format->mask |= kPptCharSize;
        }
    }
    if (runLength)
        *runLength = length;
    return kResultOk;
}

// Asks for run 0, 1, 2 and so on, adding up lengths until they pass charOffset. With runs of 6 and
// 5, offset 5 falls in run 0 (6 > 5) and offset 6 in run 1 (11 > 6). Each step decodes the atom
// again from its start. On failure the outputs may hold the last run tried.
ResultCode DPowerPointSlide::GetTextBlockParaFormatRunFromCharOffset(
    uint32_t index, uint32_t textType, uint32_t charOffset, uint16_t* runIndex, uint32_t* runLength,
    uint16_t* indentLevel, PowerPointParaFormat* format) {
    if (!runIndex || !runLength || !indentLevel || !format)
        return kErrPptNoMemory;
    uint32_t sum = 0;
    // The counter is wider than the run number: a uint16_t would wrap to 0 after 0xFFFF and the
    // loop would never end.
    for (uint32_t run = 0; run <= 0xFFFF; ++run) {
        OSTX_TRY(
            GetTextBlockParaFmtRun(index, textType, uint16_t(run), runLength, indentLevel, format));
        sum += *runLength;
        *runIndex = uint16_t(run);
        if (sum > charOffset)
            return kResultOk;
        // A block without a StyleTextPropAtom has one run whatever the number asked.
        const PptTextBlock* block = nullptr;
        OSTX_TRY(BlockFor(index, &block));
        // A run of no characters also ends the search, since it brings sum no nearer to the
        // offset.
        if (block->style == 0 || *runLength == 0)
            return kErrPptNoSuchRun;
    }
    return kErrPptNoSuchRun;
}

// The same search over the character runs; the extParaIndex it returns is already raised past 15
// where needed.
ResultCode DPowerPointSlide::GetTextBlockCharFormatRunFromCharOffset(
    uint32_t index, uint32_t textType, uint32_t charOffset, uint16_t* runIndex, uint32_t* runLength,
    PowerPointCharFormat* format) {
    if (!runIndex || !runLength || !format)
        return kErrPptNoMemory;
    uint32_t sum = 0;
    for (uint32_t run = 0; run <= 0xFFFF; ++run) {
        OSTX_TRY(GetTextBlockCharFmtRun(index, textType, uint16_t(run), runLength, format));
        sum += *runLength;
        *runIndex = uint16_t(run);
        if (sum > charOffset)
            return kResultOk;
        const PptTextBlock* block = nullptr;
        OSTX_TRY(BlockFor(index, &block));
        if (block->style == 0 || *runLength == 0)
            return kErrPptNoSuchRun;
    }
    return kErrPptNoSuchRun;
}

// An empty block, or an offset beyond the runs, counts as level 0 and succeeds; other errors are
// passed on.
ResultCode DPowerPointSlide::GetIndentLevel(uint32_t index, uint32_t charOffset, uint16_t* level) {
    if (!level)
        return kErrBadArgument;
    *level = 0;
    uint16_t run = 0;
    uint32_t length = 0;
    PowerPointParaFormat format{};
    const ResultCode rc = GetTextBlockParaFormatRunFromCharOffset(
        index, slide_runs::kOwnType, charOffset, &run, &length, level, &format);
    // The search writes the level of each run it tries, so the level must be cleared again here.
    if (rc == kErrPptNoSuchRun) {
        *level = 0;
        return kResultOk;
    }
    return rc;
}

// Entries vary in length, so they are counted by decoding them all. A block with no such atom has
// 0 and succeeds; if an entry fails to parse, *count holds the number before it.
ResultCode DPowerPointSlide::GetTextBlockNumExtendedParaStyles(uint32_t index, uint32_t* count) {
    if (!count)
        return kErrPptNullOutput;
    *count = 0;
    const PptTextBlock* block = nullptr;
    OSTX_TRY(BlockFor(index, &block));
    if (block->extPara == 0)
        return kResultOk;
    uint8_t* raw = nullptr;
    uint32_t size = 0;
    OSTX_TRY(ReadAtom(block->extPara, &raw, &size));
    slide_runs::Buffer data(raw);
    for (uint32_t at = 0; at < size;) {
        PowerPointExtendedParaFormat entry{};
        uint32_t used = 0;
        OSTX_TRY(ParseStyleTextExtendedParaAtts(data.get() + at, size - at, &entry, &used));
        // An entry that used no bytes would leave at where it is and loop forever.
        if (used == 0)
            break;
        at += used;
        ++*count;
    }
    return kResultOk;
}

// Goes from the offset to its character run, from that run's extParaIndex to an entry of the
// StyleTextProp9Atom, and then fills the gaps from the master. The level comes from the caller and
// selects only the master style.
ResultCode
DPowerPointSlide::GetTextBlockExtendedParaFmtFromCharOffset(uint32_t index, uint32_t textType,
                                                            uint16_t level, uint32_t charOffset,
                                                            PowerPointExtendedParaFormat* format) {
    if (!format)
        return kErrPptNullOutput;
    *format = PowerPointExtendedParaFormat{};
    const PptTextBlock* found = nullptr;
    OSTX_TRY(BlockFor(index, &found));
    const PptTextBlock block = *found;
    const uint32_t type = ResolveType(block, textType);
    uint16_t run = 0;
    uint32_t length = 0;
    PowerPointCharFormat chars{};
    OSTX_TRY(GetTextBlockCharFormatRunFromCharOffset(index, textType, charOffset, &run, &length,
                                                     &chars));
    // Succeeds with an empty format; the master is not consulted either.
    if (chars.extParaIndex == kPptUnknown)
        return kResultOk;
    if (block.extPara != 0) {
        uint8_t* raw = nullptr;
        uint32_t size = 0;
        OSTX_TRY(ReadAtom(block.extPara, &raw, &size));
        slide_runs::Buffer data(raw);
        uint32_t at = 0;
        // Entries can only be reached in order, so index 2 decodes entries 0, 1 and 2 into format.
        // If the atom ends sooner, the loop stops at the last entry there.
        for (uint32_t entry = 0; entry <= chars.extParaIndex && at < size; ++entry) {
            uint32_t used = 0;
            OSTX_TRY(ParseStyleTextExtendedParaAtts(data.get() + at, size - at, format, &used));
            if (used == 0)
                break;
            at += used;
        }
    }
    // Here the master comes after the block's own values, so each field is copied only where the
    // mask shows it is still unset.
    PowerPointExtendedParaFormat master{};
    if (level <= slide_runs::kMaxMasterLevel &&
        m_parent->GetMasterExtendedParaStyle(uint16_t(type), level, &master) == kResultOk) {
        // A start number in the entry itself keeps the master's picture bullet out. This test must
        // come before the master's start number is copied below, or a master with both would lose
        // its picture.
        if (!(format->mask & kPptExtBulletPicture) && !(format->mask & kPptExtStartNumber) &&
            (master.mask & kPptExtBulletPicture)) {
            format->pictureBullet = master.pictureBullet;
            format->mask |= kPptExtBulletPicture;
        }
        if (!(format->mask & kPptExtNumbering) && (master.mask & kPptExtNumbering)) {
            format->numbering = master.numbering;
            format->mask |= kPptExtNumbering;
        }
        if (!(format->mask & kPptExtStartNumber) && (master.mask & kPptExtStartNumber)) {
            format->startNumber = master.startNumber;
            format->mask |= kPptExtStartNumber;
        }
    }
    return kResultOk;
}

// Gives one of three results: empty text for no bullet, the bullet character with
// *isBulletCharacter true, or the formatted number. The number is not stored but counted back
// through the earlier paragraphs.
ResultCode DPowerPointSlide::GetTextBlockAutoNumber(uint32_t index, uint32_t textType,
                                                    uint32_t charOffset, VString* text,
                                                    bool* isBulletCharacter) {
    if (!text || !isBulletCharacter)
        return kErrPptNullOutput;
    text->Clear();
    *isBulletCharacter = false;
    uint16_t run = 0, level = 0;
    uint32_t length = 0;
    PowerPointParaFormat para{};
    // A paragraph whose format cannot be read is treated as having no bullet, not as an error.
    if (GetTextBlockParaFormatRunFromCharOffset(index, textType, charOffset, &run, &length, &level,
                                                &para) != kResultOk)
        return kResultOk;
    if (para.bulletChar == 0 || !(para.bulletFlags & 0x1))
        return kResultOk;
    uint32_t start = 0, end = 0;
    OSTX_TRY(GetTextBlockParagraphBoundaries(index, charOffset, &start, &end));
    uint32_t chars = 0;
    OSTX_TRY(GetTextBlockText(index, nullptr, &chars));
    // The last paragraph's bounds reach one past the text.
    const auto lastOf = [chars](uint32_t paragraphEnd) {
        // With 10 characters, a paragraph ending at 6 gives 5, while the last one, ending at 11,
        // gives 10 and is brought back to 9.
        const uint32_t last = paragraphEnd > 0 ? paragraphEnd - 1 : 0;
        return last < chars ? last : (chars > 0 ? chars - 1 : 0);
    };
    PowerPointExtendedParaFormat ext{};
    OSTX_TRY(GetTextBlockExtendedParaFmtFromCharOffset(index, textType, level, lastOf(end), &ext));
    // Numbering goes on only if the picture field is set and says there is no picture. An unset
    // field or an actual picture gives the bullet character.
    if (!(ext.mask & kPptExtBulletPicture) || ext.pictureBullet != kPptNoPictureBullet) {
        *isBulletCharacter = true;
        return text->SetString(&para.bulletChar, 1, VString::kEncodeUTF16LE);
    }
    // The low bit of numbering switches it on and the upper 16 bits hold the scheme: 0x00030001 is
    // on, with scheme 3.
    const bool numbered = ext.startNumber != 0 && (ext.mask & kPptExtNumbering) &&
                          (ext.mask & kPptExtStartNumber) && (ext.numbering & 0x1);
    const unsigned scheme = numbered ? ext.numbering >> 16 : kPptUnknown;
    const unsigned first = (ext.mask & kPptExtStartNumber) ? ext.startNumber : 1;
    // Count this paragraph and the earlier ones of its level and numbering.
    unsigned count = 0;
    uint32_t paragraph = start;
    // Walks back one paragraph at a time, beginning with this one; the guard limits the walk to
    // 0x100000 steps.
    for (unsigned guard = 0; guard <= 0xFFFFF; ++guard) {
        uint16_t theirLevel = 0;
        OSTX_TRY(GetIndentLevel(index, paragraph, &theirLevel));
        // A shallower paragraph ends the list, while a deeper one is passed over uncounted. For
        // levels 0, 1, 1, 0 with the same numbering, the last paragraph gets count 2.
        if (theirLevel < level)
            break;
        if (theirLevel == level) {
            uint32_t s = 0, e = 0;
            OSTX_TRY(GetTextBlockParagraphBoundaries(index, paragraph, &s, &e));
            PowerPointExtendedParaFormat theirs{};
            OSTX_TRY(GetTextBlockExtendedParaFmtFromCharOffset(index, textType, level, lastOf(e),
                                                               &theirs));
            // A different nonzero start number marks another list; an unset or zero one does not
            // break this list.
            if ((theirs.mask & kPptExtStartNumber) && theirs.startNumber != 0 &&
                theirs.startNumber != ext.startNumber)
                break;
            if (theirs.numbering != ext.numbering)
                break;
            ++count;
        }
        // Must be tested before the subtraction below, which would wrap at 0.
        if (paragraph == 0)
            break;
        uint32_t previous = 0;
        // The character before a paragraph's start belongs to the previous paragraph, so its
        // bounds give that paragraph's start.
        OSTX_TRY(GetTextBlockParagraphBoundaries(index, paragraph - 1, &previous, nullptr));
        paragraph = previous;
    }
    if (count == 0)
        count = 1;
    // The first paragraph of a list has count 1 and shows the start number itself; with start 3,
    // the third shows 3 + 3 - 1 = 5.
    return DAutoNumberUtils::ConcatOneAutoNumber(first + count - 1, scheme, text);
}

} // namespace Brommel_Ostrane_Stagewell
