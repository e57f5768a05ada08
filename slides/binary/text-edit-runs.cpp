/*
 * Decodes formatting records into runs (a character count plus raw bytes), changes those runs as
 * text is inserted, removed or split, and encodes them again. A run does not store its position:
 * that comes from adding up the counts before it, so the order of runs must be kept. Decoding
 * moves one cursor through the sections and saves leftover bytes, which the encoder writes last.
 * For an insertion, InsertionTarget gives the position that AddTextToRuns looks up. The character
 * runs before and after an edit yield a list of entries to remove, which then drives both erasing
 * and renumbering.
 */
#include "slides/binary/text-edit-runs.h"

#include <algorithm>

#include "core/byte-order.h"
#include "slides/binary/ppt-formats.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/slide-interface.h"
#include "slides/binary/text-runs.h"

namespace Brommel_Ostrane_Stagewell {

// Whatever is not listed ends a word, including spaces, paragraph ends and both halves of a
// surrogate pair.
bool IsWordEnder(uint16_t ch) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
        return false;
    if ((ch >= 0x0080 && ch <= 0x009A) || (ch >= 0x00A1 && ch <= 0x00A5))
        return false;
    return !(ch == 0x0027 || ch == 0x001F || ch == 0x200C || ch == 0x200D || ch == 0x2019);
}

namespace text_edit_runs {

/// True when `at` lies between the two halves of a surrogate pair.
bool InsidePair(const uint16_t* text, uint32_t length, uint32_t at) {
    return at > 0 && at < length && IsHighSurrogate(text[at - 1]) && IsLowSurrogate(text[at]);
}

} // namespace text_edit_runs

void CreateBackspaceSelection(const uint16_t* text, uint32_t length, bool forward, uint32_t* start,
                              uint32_t* end) {
    using text_edit_runs::InsidePair;
    // Without text no pair can be detected: a forward step does nothing, and a backward step still
    // moves by one.
    if (!text) {
        length = 0;
    }
    // A caret between the halves of a pair takes the whole pair whichever way it deletes.
    if (*start == *end && InsidePair(text, length, *start)) {
        // For a pair at positions 2 and 3, a caret at 3 becomes the selection [2, 4).
        --*start;
        ++*end;
        return;
    }
    if (forward) {
        // A pair that starts at *end has its middle at *end + 1. Testing that position tells
        // whether to step by 2.
        if (*end < length)
            *end += InsidePair(text, length, *end + 1) ? 2 : 1;
    } else if (*start > 0) {
        *start -= (*start >= 2 && InsidePair(text, length, *start - 1)) ? 2 : 1;
    }
}

void FindVisibleWordBounds(const uint16_t* text, uint32_t length, uint32_t offset,
                           bool trailingSpaces, uint32_t* start, uint32_t* end) {
    using text_edit_runs::InsidePair;
    *start = *end = offset;
    if (!text || length == 0)
        return;
    // Stays 0 when the backward scan meets no word ender, so the word then starts with the text.
    uint32_t from = 0;
    bool seen = false;
    // Scans backward from the offset, or from the last character when the offset is at or past the
    // end. Spaces are skipped until another character is seen, so an offset on the space after a
    // word still finds that word's start.
    for (uint32_t i = offset < length - 1 ? offset : length - 1; i > 0; --i) {
        const uint16_t ch = text[i];
        if (ch != 0x0020)
            seen = true;
        if (seen && IsWordEnder(ch)) {
            // An ender before the offset is left out of the word, but one at the offset is itself
            // the selection. In "one cat", offset 5 stops at the space at 3 and gives from = 4.
            from = i < offset ? i + 1 : i;
            break;
        }
    }
    uint32_t to = offset;
    while (to < length && !IsWordEnder(text[to]))
        ++to;
    // The offset is on an ender, so that single character is taken to keep the range from being
    // empty.
    if (to == offset && offset < length)
        to = offset + 1;
    if (trailingSpaces)
        while (to < length && text[to] == 0x0020)
            ++to;
    // A pair is one character: neither bound may cut it.
    if (InsidePair(text, length, from))
        --from;
    // An offset past the end leaves `to` beyond the text. It is clipped before the pair test and
    // before it is returned.
    if (to > length)
        to = length;
    if (InsidePair(text, length, to))
        ++to;
    *start = from;
    *end = to;
}

// A bound equal to `at` stays put, so a range [3, 7) grows to [3, 9) for two characters inserted
// at 3 but is unchanged for an insertion at 7.
uint32_t BoundAfterInsert(uint32_t bound, uint32_t at, uint32_t count) {
    return bound > at ? bound + count : bound;
}

uint32_t BoundAfterRemove(uint32_t bound, uint32_t from, uint32_t to) {
    if (bound <= from)
        return bound;
    // A bound inside the removed text falls back to `from`, and one after it moves left by the
    // removed length. Removing [4, 7) turns 5 into 4 and 10 into 7.
    return from + bound - std::min(bound, to);
}

namespace text_edit_runs {

/// The byte size of one TextSIException after its count ([MS-PPT] 2.9.44): spelling,
/// language, alternate language, bidi, the pp10 word and the smart tags, as the mask says.
ResultCode SpecRunSize(const uint8_t* data, uint32_t left, uint32_t* used) {
    // The run's count and mask take 8 bytes, and both are included in the size returned.
    if (left < 8)
        return kErrPptDamaged;
    const uint32_t mask = get_ule32(data + 4);
    // Bits above the low ten are refused, since the size of whatever they announce would be
    // unknown and the next run could not be found.
    if (mask & ~0x3FFu)
        return kErrPptSpecInfoMask;
    uint32_t at = 8;
    for (const uint32_t bit : {0x1u, 0x2u, 0x4u, 0x40u})
        if (mask & bit)
            at += 2;
    if (mask & 0x20)
        at += 4;
    if (mask & 0x200) {
        if (left < at + 4)
            return kErrPptDamaged;
        const uint32_t tags = get_ule32(data + at);
        // Dividing the remaining bytes keeps a huge tag count from overflowing tags * 4. The check
        // above ensures that the subtraction cannot wrap. Mask 0x207 with two tags gives 8 + 6 + 4
        // + 8 = 26 bytes.
        if (tags > (left - at - 4) / 4)
            return kErrPptDamaged;
        at += 4 + tags * 4;
    }
    if (at > left)
        return kErrPptDamaged;
    *used = at;
    return kResultOk;
}

enum class Section { kPara, kChar, kSpec };

// The parsed formats are thrown away: only the character count and the byte length are wanted,
// because the properties are kept as raw bytes.
ResultCode RunSize(Section section, const uint8_t* data, uint32_t left, uint32_t* count,
                   uint32_t* used) {
    switch (section) {
    case Section::kPara: {
        PowerPointParaFormat scratch{};
        return ParseStyleTextPropAtomParaAtts(data, left, kPptTextBody, count, nullptr, &scratch,
                                              used);
    }
    case Section::kChar: {
        PowerPointCharFormat scratch{};
        return ParseStyleTextPropAtomCharAtts(data, left, count, &scratch, used);
    }
    case Section::kSpec:
        if (left < 4)
            return kErrPptDamaged;
        *count = get_ule32(data);
        return SpecRunSize(data, left, used);
    }
    return kErrPptDamaged;
}

/// Reads runs from `*at` until they cover `charCount` + 1 characters or the data ends.
ResultCode DecodeSection(Section section, const uint8_t* data, uint32_t size, uint32_t charCount,
                         uint32_t* at, std::vector<PptStyleRun>* runs) {
    // Summed in 64 bits so that neither large counts nor charCount + 1 can wrap.
    uint64_t covered = 0;
    while (*at < size && covered < uint64_t(charCount) + 1) {
        uint32_t count = 0, used = 0;
        OSTX_TRY(RunSize(section, data + *at, size - *at, &count, &used));
        // The body starts after the 4-byte count, so a smaller size would give a reversed range.
        // It also means that a run with a zero count still moves the cursor forward and the loop
        // ends.
        if (used < 4 || used > size - *at)
            return kErrPptDamaged;
        PptStyleRun run;
        run.count = count;
        run.body.assign(data + *at + 4, data + *at + used);
        runs->push_back(std::move(run));
        covered += count;
        *at += used;
    }
    return kResultOk;
}

/// [begin, end) of each run in characters.
uint64_t RunEnd(const std::vector<PptStyleRun>& runs, size_t index) {
    uint64_t end = 0;
    for (size_t i = 0; i <= index && i < runs.size(); ++i)
        end += runs[i].count;
    return end;
}

} // namespace text_edit_runs

ResultCode DecodeStyleTextProp(const uint8_t* data, uint32_t size, uint32_t charCount,
                               PptRunSections* out) {
    using text_edit_runs::Section;
    *out = PptRunSections{};
    // Null data with size 0 is accepted and gives empty sections.
    if (!data && size != 0)
        return kErrBadArgument;
    uint32_t at = 0;
    // The same cursor goes on to the character runs, which begin where the paragraph runs stop.
    OSTX_TRY(text_edit_runs::DecodeSection(Section::kPara, data, size, charCount, &at, &out->para));
    OSTX_TRY(
        text_edit_runs::DecodeSection(Section::kChar, data, size, charCount, &at, &out->chars));
    if (at < size)
        out->tail.assign(data + at, data + size);
    return kResultOk;
}

ResultCode DecodeSpecInfo(const uint8_t* data, uint32_t size, uint32_t charCount,
                          PptRunSections* out) {
    using text_edit_runs::Section;
    *out = PptRunSections{};
    if (!data && size != 0)
        return kErrBadArgument;
    uint32_t at = 0;
    OSTX_TRY(
        text_edit_runs::DecodeSection(Section::kSpec, data, size, charCount, &at, &out->chars));
    if (at < size)
        out->tail.assign(data + at, data + size);
    return kResultOk;
}

// Writes the sections in the order they were read. A decoded TextSpecInfoAtom has no paragraph
// runs, so the same loop serves both records.
std::vector<uint8_t> EncodeRuns(const PptRunSections& sections) {
    std::vector<uint8_t> out;
    for (const std::vector<PptStyleRun>* runs : {&sections.para, &sections.chars}) {
        for (const PptStyleRun& run : *runs) {
            uint8_t count[4];
            put_le32(run.count, count);
            out.insert(out.end(), count, count + 4);
            out.insert(out.end(), run.body.begin(), run.body.end());
        }
    }
    out.insert(out.end(), sections.tail.begin(), sections.tail.end());
    return out;
}

uint32_t InsertionTarget(const uint16_t* text, uint32_t length, uint32_t start, bool replacing) {
    // One past `start` can only be reached by the run that holds the character at `start`. With
    // runs of 5 and 3, target 5 picks the first run and target 6 the second.
    if (replacing)
        return start + 1;
    if (text && start > 0 && start < length && text[start - 1] == kPptParagraphEnd)
        return start + 1;
    return start;
}

void AddTextToRuns(std::vector<PptStyleRun>* runs, uint32_t target, uint32_t count) {
    if (runs->empty() || count == 0)
        return;
    uint64_t end = 0;
    for (PptStyleRun& run : *runs) {
        end += run.count;
        if (end >= target) {
            run.count += count;
            return;
        }
    }
    // Runs that stop short of the text (a damaged record) still cover what is typed.
    runs->back().count += count;
}

void RemoveTextFromRuns(std::vector<PptStyleRun>* runs, uint32_t from, uint32_t count,
                        std::vector<uint32_t>* dropped) {
    // Positions here refer to the text before the removal. With runs of 4, 3 and 5, removing 6
    // characters from 2 leaves runs of 2 and 4 and reports index 1 as dropped.
    const uint64_t to = uint64_t(from) + count;
    uint64_t begin = 0;
    std::vector<PptStyleRun> kept;
    kept.reserve(runs->size());
    for (size_t i = 0; i < runs->size(); ++i) {
        PptStyleRun& run = (*runs)[i];
        const uint64_t end = begin + run.count;
        const uint64_t lo = std::max<uint64_t>(begin, from);
        const uint64_t hi = std::min<uint64_t>(end, to);
        // Must advance before the `continue` below, or the runs after a dropped one would be
        // measured from the wrong place.
        begin = end;
        if (lo < hi) {
            run.count -= static_cast<uint32_t>(hi - lo);
            // Only runs emptied by this removal are dropped; one that already had a zero count is
            // kept and not reported.
            if (run.count == 0) {
                if (dropped)
                    dropped->push_back(static_cast<uint32_t>(i));
                continue;
            }
        }
        kept.push_back(std::move(run));
    }
    runs->swap(kept);
}

void RemoveTextFromParagraphRuns(std::vector<PptStyleRun>* runs, uint32_t from, uint32_t count) {
    if (count == 0)
        return;
    const uint64_t to = uint64_t(from) + count;
    std::vector<size_t> touched;
    uint64_t begin = 0;
    uint64_t lastEnd = 0;
    for (size_t i = 0; i < runs->size(); ++i) {
        PptStyleRun& run = (*runs)[i];
        const uint64_t end = begin + run.count;
        const uint64_t lo = std::max<uint64_t>(begin, from);
        const uint64_t hi = std::min<uint64_t>(end, to);
        if (lo < hi) {
            run.count -= static_cast<uint32_t>(hi - lo);
            touched.push_back(i);
            // Keeps the end as it was before shrinking, to compare with the end of the removal.
            lastEnd = end;
        }
        begin = end;
    }
    if (touched.empty())
        return;
    // The paragraph mark of the last touched run went: the next paragraph joins.
    if (lastEnd == to && touched.back() + 1 < runs->size())
        touched.push_back(touched.back() + 1);
    // The list size stands for "no keeper yet". If it is still so after the loop, the touched runs
    // are all empty and all go.
    size_t keeper = runs->size();
    uint64_t total = 0;
    for (const size_t i : touched) {
        if (keeper == runs->size() && (*runs)[i].count != 0)
            keeper = i;
        // With runs of 4, 3 and 5, removing 2 characters from 2 leaves 2 in the first run and
        // pulls in the second, so the first keeps its formatting with a count of 5.
        total += (*runs)[i].count;
    }
    std::vector<PptStyleRun> kept;
    kept.reserve(runs->size());
    for (size_t i = 0; i < runs->size(); ++i) {
        const bool isTouched = std::find(touched.begin(), touched.end(), i) != touched.end();
        if (i == keeper) {
            (*runs)[i].count = static_cast<uint32_t>(total);
            kept.push_back(std::move((*runs)[i]));
        } else if (!isTouched) {
            kept.push_back(std::move((*runs)[i]));
        }
    }
    runs->swap(kept);
}

void SplitRunsAt(std::vector<PptStyleRun>* runs, uint32_t at) {
    if (at == 0)
        return;
    uint64_t begin = 0;
    for (size_t i = 0; i < runs->size(); ++i) {
        const uint64_t end = begin + (*runs)[i].count;
        // Strict on both sides, so a boundary or a position past the last run splits nothing. A
        // run of 6 starting at 0 and split at 4 becomes 4 and 2, both with the same body.
        if (begin < at && at < end) {
            PptStyleRun tail = (*runs)[i];
            (*runs)[i].count = static_cast<uint32_t>(at - begin);
            tail.count = static_cast<uint32_t>(end - at);
            runs->insert(runs->begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return;
        }
        begin = end;
    }
}

uint32_t CharRunExtParaIndex(const PptStyleRun& run) {
    // A body too short for a mask reads as index 0, the same as a run whose index bits are clear.
    if (run.body.size() < 4)
        return 0;
    return (get_ule32(run.body.data()) >> 10) & 0xF;
}

void SetExtendedParaStyleIndexInCharStyle(PptStyleRun* run, uint32_t index) {
    if (run->body.size() < 4)
        return;
    const uint32_t oldMask = get_ule32(run->body.data());
    // Only four bits are stored, so an index above 15 loses its higher bits.
    const uint32_t newMask = (oldMask & ~0x3C00u) | ((index & 0xF) << 10);
    put_le32(newMask, run->body.data());
    // The style word is present exactly when one of the low 14 mask bits is set, and the index
    // bits are among them. Changing the index can therefore add or remove the word, and the body
    // must change with the mask.
    const bool had = (oldMask & 0x3FFF) != 0;
    const bool has = (newMask & 0x3FFF) != 0;
    if (had && has && run->body.size() >= 6) {
        const uint16_t style = get_ule16(run->body.data() + 4);
        put_le16(static_cast<uint16_t>((style & ~0x3C00u) | ((index & 0xF) << 10)),
                 run->body.data() + 4);
    } else if (had && !has && run->body.size() >= 6) {
        // The old index bits alone had called for the word. Mask 0x0400 set to index 0 becomes 0,
        // and the body shrinks by two bytes.
        run->body.erase(run->body.begin() + 4, run->body.begin() + 6);
    } else if (!had && has) {
        // The new word goes directly after the mask, ahead of the other properties. Mask 0 set to
        // index 2 becomes 0x0800, with a word of the same value.
        uint8_t word[2];
        put_le16(static_cast<uint16_t>((index & 0xF) << 10), word);
        run->body.insert(run->body.begin() + 4, word, word + 2);
    }
}

ResultCode DecodeExtParaEntries(const uint8_t* data, uint32_t size,
                                std::vector<std::vector<uint8_t>>* entries) {
    entries->clear();
    for (uint32_t at = 0; at < size;) {
        PowerPointExtendedParaFormat scratch{};
        uint32_t used = 0;
        OSTX_TRY(ParseStyleTextExtendedParaAtts(data + at, size - at, &scratch, &used));
        // An entry of no bytes would keep the loop at the same place forever.
        if (used == 0 || used > size - at)
            return kErrPptDamaged;
        entries->emplace_back(data + at, data + at + used);
        at += used;
    }
    return kResultOk;
}

std::vector<uint8_t> EncodeExtParaEntries(const std::vector<std::vector<uint8_t>>& entries) {
    std::vector<uint8_t> out;
    for (const auto& entry : entries)
        out.insert(out.end(), entry.begin(), entry.end());
    return out;
}

std::vector<uint32_t> ExtParaStylesLeftUnused(const std::vector<PptStyleRun>& before,
                                              const std::vector<PptStyleRun>& after,
                                              uint32_t entryCount) {
    // Indexes at or beyond entryCount are ignored, as they name no entry.
    std::vector<bool> usedBefore(entryCount, false), usedAfter(entryCount, false);
    for (const PptStyleRun& run : before) {
        const uint32_t index = CharRunExtParaIndex(run);
        if (index < entryCount)
            usedBefore[index] = true;
    }
    for (const PptStyleRun& run : after) {
        const uint32_t index = CharRunExtParaIndex(run);
        if (index < entryCount)
            usedAfter[index] = true;
    }
    std::vector<uint32_t> removed;
    bool previousRemoved = false;
    for (uint32_t e = 0; e < entryCount; ++e) {
        const bool lost = usedBefore[e] && !usedAfter[e];
        // Removal carries on through unused entries until a used one stops it. With five entries,
        // 0, 1 and 3 used before and 0 and 3 after, the result is 1 and 2; entry 4 stays because
        // it follows a used one.
        const bool trailingUnused = previousRemoved && !usedAfter[e];
        previousRemoved = lost || trailingUnused;
        if (previousRemoved)
            removed.push_back(e);
    }
    return removed;
}

void RemoveExtParaStyles(std::vector<std::vector<uint8_t>>* entries, std::vector<PptStyleRun>* runs,
                         const std::vector<uint32_t>& removed) {
    if (removed.empty())
        return;
    // Erasing from the highest index down keeps the remaining indexes in `removed` valid.
    for (size_t i = removed.size(); i > 0; --i)
        if (removed[i - 1] < entries->size())
            entries->erase(entries->begin() + removed[i - 1]);
    for (PptStyleRun& run : *runs) {
        const uint32_t index = CharRunExtParaIndex(run);
        // The binary search relies on `removed` being ascending. With 1 and 2 removed, a run with
        // index 3 has two below it and moves to index 1.
        const auto below = static_cast<uint32_t>(
            std::lower_bound(removed.begin(), removed.end(), index) - removed.begin());
        if (below != 0)
            SetExtendedParaStyleIndexInCharStyle(&run, index - below);
    }
}

} // namespace Brommel_Ostrane_Stagewell
