// What a text edit does to the character-indexed records of a block, as arithmetic on decoded
// copies: the runs of a StyleTextPropAtom ([MS-PPT] TextPFRun, TextCFRun) and a
// TextSpecInfoAtom (TextSIRun), the entries of a StyleTextProp9Atom, the bounds of interactive
// ranges, and the character and word bounds the editor steps by. The slide reads the records,
// edits these copies and writes them back; nothing here touches a stream.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"

namespace Brommel_Ostrane_Stagewell {

constexpr uint16_t kPptParagraphEnd = 0x000D;
constexpr uint16_t kPptLineBreak = 0x000B;

inline bool IsHighSurrogate(uint16_t ch) {
    return ch >= 0xD800 && ch <= 0xDBFF;
}
inline bool IsLowSurrogate(uint16_t ch) {
    return ch >= 0xDC00 && ch <= 0xDFFF;
}

/// True unless `ch` belongs to a word: ASCII letters and digits, U+0080-U+009A,
/// U+00A1-U+00A5, the apostrophes U+0027 and U+2019, U+001F and the joiners U+200C, U+200D.
bool IsWordEnder(uint16_t ch);

/// Widens an empty selection [at, at) by one character forward or backward for Delete and
/// Backspace. A surrogate pair counts as one character: the step never leaves half of one.
/// Nothing happens at the text's end (forward) or start (backward).
void CreateBackspaceSelection(const uint16_t* text, uint32_t length, bool forward, uint32_t* start,
                              uint32_t* end);

/// The word around `offset` of `text` (see DPowerPointFile::GetVisibleWordBounds). Bounds never
/// fall between the two halves of a surrogate pair.
void FindVisibleWordBounds(const uint16_t* text, uint32_t length, uint32_t offset,
                           bool trailingSpaces, uint32_t* start, uint32_t* end);

/// Interactive and animation range bounds: `bound` after inserting `count` characters at `at`,
/// and after removing [from, to).
uint32_t BoundAfterInsert(uint32_t bound, uint32_t at, uint32_t count);
uint32_t BoundAfterRemove(uint32_t bound, uint32_t from, uint32_t to);

/// One run of a formatting record: its character count and the bytes after the count
/// (paragraph runs: indent level, mask and properties; character and spec runs: mask and
/// properties).
struct PptStyleRun {
    uint32_t count = 0;
    std::vector<uint8_t> body;
};

/// Run sections of one record as decoded for editing.
struct PptRunSections {
    std::vector<PptStyleRun> para;  // StyleTextPropAtom only
    std::vector<PptStyleRun> chars; // character runs, or the TextSpecInfoAtom's runs
    std::vector<uint8_t> tail;      // bytes after the last section, kept as they are
};

/// Decodes a StyleTextPropAtom's data: paragraph runs until they cover `charCount` + 1
/// characters or the data ends, then character runs the same way. kErrPptDamaged for a run
/// that does not fit.
OSTX_NODISCARD ResultCode DecodeStyleTextProp(const uint8_t* data, uint32_t size,
                                              uint32_t charCount, PptRunSections* out);
/// Decodes a TextSpecInfoAtom's runs into `out->chars`.
OSTX_NODISCARD ResultCode DecodeSpecInfo(const uint8_t* data, uint32_t size, uint32_t charCount,
                                         PptRunSections* out);
std::vector<uint8_t> EncodeRuns(const PptRunSections& sections);

/// Where inserted text joins the runs: an empty selection at `start` joins the run that
/// reaches `start`, or the next paragraph's when the character before is a paragraph end; a
/// replaced selection joins the run of its first character.
uint32_t InsertionTarget(const uint16_t* text, uint32_t length, uint32_t start, bool replacing);
/// Lengthens the first run whose cumulative end reaches `target` by `count`.
void AddTextToRuns(std::vector<PptStyleRun>* runs, uint32_t target, uint32_t count);
/// Removes [from, from + count) from character-like runs; runs left empty are dropped and their
/// former indices appended to `dropped` when given.
void RemoveTextFromRuns(std::vector<PptStyleRun>* runs, uint32_t from, uint32_t count,
                        std::vector<uint32_t>* dropped);
/// The same for paragraph runs, which also merge: the first touched run that keeps characters
/// takes the rest of every later touched run, and the next run when the removal ends exactly
/// at a run's end (its paragraph mark went).
void RemoveTextFromParagraphRuns(std::vector<PptStyleRun>* runs, uint32_t from, uint32_t count);
/// Splits the run that holds character `at` so that a run starts at `at` (nothing at 0 or at a
/// boundary).
void SplitRunsAt(std::vector<PptStyleRun>* runs, uint32_t at);

// Character runs carry a StyleTextProp9Atom entry index in bits 10-13 of their mask and, when
// the mask announces a font style word, of that word.
uint32_t CharRunExtParaIndex(const PptStyleRun& run);
void SetExtendedParaStyleIndexInCharStyle(PptStyleRun* run, uint32_t index);

/// Splits a StyleTextProp9Atom's data into its entries (the bytes of each); kErrPptDamaged for
/// an entry that does not fit.
OSTX_NODISCARD ResultCode DecodeExtParaEntries(const uint8_t* data, uint32_t size,
                                               std::vector<std::vector<uint8_t>>* entries);
std::vector<uint8_t> EncodeExtParaEntries(const std::vector<std::vector<uint8_t>>& entries);

/// The entries an edit leaves to remove: every entry some run of `before` used and no run of
/// `after` uses, and an unused entry directly following one removed. Ascending.
std::vector<uint32_t> ExtParaStylesLeftUnused(const std::vector<PptStyleRun>& before,
                                              const std::vector<PptStyleRun>& after,
                                              uint32_t entryCount);
/// Removes exactly `removed` (ascending) from `entries` and lowers every run's index by the
/// number of removed entries below it.
void RemoveExtParaStyles(std::vector<std::vector<uint8_t>>* entries, std::vector<PptStyleRun>* runs,
                         const std::vector<uint32_t>& removed);

} // namespace Brommel_Ostrane_Stagewell
