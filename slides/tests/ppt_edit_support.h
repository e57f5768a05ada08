// Text records for the edit tests' decks, and a check that what a slide keeps after an edit is
// what a fresh parse of the working stream finds.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/byte-order.h"
#include "ppt_test_deck.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/text-edit-runs.h"

namespace ppt_edit_support {

using namespace ppt_test_deck;

// Builds the text records that the edit tests put into their decks, and checks a slide after an
// edit against one parsed again. The builders return whole records, header included, ready to be
// joined with others. ExpectSlideMatchesFreshParse drives the checking half: it hands pairs of
// blocks to ExpectSameBlock, compares their texts through TextOf and adds up the runs that RunsOf
// decodes. Both slides read the same model, so the edit must be finished before the check is
// called.
inline Bytes Header(uint32_t type) {
    return Atom(3999, U32(type));
}
// Each UTF-16 unit becomes two bytes, low byte first, so "ab" makes a payload of four bytes and a
// surrogate pair counts as two characters.
inline Bytes Chars(const std::u16string& text) {
    Bytes data;
    for (char16_t c : text)
        data += U16(uint16_t(c));
    return Atom(4000, data);
}
// One byte stands for each character here, so the payload length is the character count itself,
// where Chars needs twice that.
inline Bytes CharsBytes(const std::string& text) {
    return Atom(4008, text);
}
/// A StyleTextPropAtom: paragraph runs (count, level) with empty masks, then character runs
/// with empty masks.
inline Bytes Style(const std::vector<std::pair<uint32_t, uint16_t>>& paras,
                   const std::vector<uint32_t>& chars) {
    // No number of runs is stored, so a reader finds the end of the paragraph runs by adding up
    // counts. Each list should therefore total the text length plus one: for "abc", {{4, 0}} and
    // {4} give one 10-byte and one 8-byte run.
    Bytes data;
    for (const auto& [count, level] : paras)
        data += U32(count) + U16(level) + U32(0);
    for (uint32_t count : chars)
        data += U32(count) + U32(0);
    return Atom(4001, data);
}

// The slide hands over an array that is freed here once copied. kPptNoteBlock selects the note;
// other values are taken as block indexes. A failed call is recorded without stopping, since
// gtest's ASSERT macros cannot be used in a function that returns a value.
inline std::u16string TextOf(bos::DPowerPointSlide* slide, uint32_t block) {
    uint16_t* text = nullptr;
    uint32_t length = 0;
    const ResultCode rc = block == bos::kPptNoteBlock
                              ? slide->GetNote(&text, &length)
                              : slide->GetTextBlockText(block, &text, &length);
    EXPECT_EQ(rc, 0u);
    std::u16string out(text ? reinterpret_cast<const char16_t*>(text) : u"", text ? length : 0);
    delete[] text;
    return out;
}

inline std::vector<uint32_t> Counts(const std::vector<bos::PptStyleRun>& runs) {
    std::vector<uint32_t> out;
    for (const auto& r : runs)
        out.push_back(r.count);
    return out;
}

/// The decoded runs of a block's StyleTextPropAtom as the stream holds them.
inline bos::PptRunSections RunsOf(bos::DPowerPointFile* model, const bos::PptTextBlock& block) {
    bos::PptRunSections runs;
    VFile* stream = nullptr;
    EXPECT_EQ(model->GetFilePowerPointStream(&stream), 0u);
    if (block.style == 0 || !stream)
        return runs;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(bos::ReadRecordData(stream, block.style, &data, &length), 0u);
    // The character count goes in with the bytes because the atom does not say how many runs it
    // has.
    EXPECT_EQ(bos::DecodeStyleTextProp(data, length, block.charCount, &runs), 0u);
    delete[] data;
    return runs;
}

inline void ExpectSameBlock(const bos::PptTextBlock& kept, const bos::PptTextBlock& fresh,
                            const std::string& where) {
    EXPECT_EQ(kept.header, fresh.header) << where << ": header";
    EXPECT_EQ(kept.text, fresh.text) << where << ": text record";
    EXPECT_EQ(kept.textRecord, fresh.textRecord) << where << ": text record type";
    EXPECT_EQ(kept.textLength, fresh.textLength) << where << ": text length";
    EXPECT_EQ(kept.charCount, fresh.charCount) << where << ": characters";
    EXPECT_EQ(kept.style, fresh.style) << where << ": style";
    EXPECT_EQ(kept.styleLength, fresh.styleLength) << where << ": style length";
    EXPECT_EQ(kept.ruler, fresh.ruler) << where << ": ruler";
    EXPECT_EQ(kept.spec, fresh.spec) << where << ": spec";
    EXPECT_EQ(kept.specLength, fresh.specLength) << where << ": spec length";
    // A missing list counts as zero entries, so null on one side and an empty list on the other
    // agree.
    const unsigned keptNumbers = kept.fields ? kept.fields->GetCount() : 0;
    const unsigned freshNumbers = fresh.fields ? fresh.fields->GetCount() : 0;
    // Differing counts end this function here, which keeps the loop below from reading past the
    // shorter list; the caller carries on.
    ASSERT_EQ(keptNumbers, freshNumbers) << where << ": slide-number fields";
    for (unsigned i = 0; i < keptNumbers; ++i)
        EXPECT_EQ(kept.fields->GetData()[i], fresh.fields->GetData()[i]) << where;
    const unsigned keptRanges = kept.interactive ? kept.interactive->GetCount() : 0;
    const unsigned freshRanges = fresh.interactive ? fresh.interactive->GetCount() : 0;
    ASSERT_EQ(keptRanges, freshRanges) << where << ": interactive ranges";
    for (unsigned i = 0; i < keptRanges; ++i) {
        EXPECT_EQ(kept.interactive->GetData()[i].info, fresh.interactive->GetData()[i].info);
        EXPECT_EQ(kept.interactive->GetData()[i].range, fresh.interactive->GetData()[i].range);
    }
}

/// Every position the cached slide keeps, its blocks and its note, against a slide read afresh
/// from the working stream; and every block's runs cover its text once more than its length.
inline void ExpectSlideMatchesFreshParse(bos::DPowerPointFile* model, uint16_t index,
                                         bos::DPowerPointSlide* kept) {
    bos::PrvSlideEntry entry{};
    ASSERT_EQ(model->GetSlideEntry(index, &entry), 0u);
    auto* fresh = new bos::DPowerPointSlide();
    const ResultCode rc = fresh->Init(static_cast<bos::IPowerPointParentFile*>(model), nullptr,
                                      entry.key, entry.extPara);
    ASSERT_EQ(rc, 0u) << "a fresh parse of slide " << index;
    uint32_t keptCount = 0, freshCount = 0;
    EXPECT_EQ(kept->GetTextBlockCount(&keptCount), 0u);
    EXPECT_EQ(fresh->GetTextBlockCount(&freshCount), 0u);
    EXPECT_EQ(keptCount, freshCount);
    EXPECT_EQ(kept->GetContainerPosition(), fresh->GetContainerPosition());
    EXPECT_EQ(kept->GetDrawingPosition(), fresh->GetDrawingPosition());
    // Stopping at the smaller count lets the shared blocks still be compared after a mismatch has
    // been reported.
    for (uint32_t b = 0; b < keptCount && b < freshCount; ++b) {
        bos::PptTextBlock a{}, f{};
        ASSERT_EQ(kept->GetTextBlock(b, &a), 0u);
        ASSERT_EQ(fresh->GetTextBlock(b, &f), 0u);
        const std::string where = "slide " + std::to_string(index) + " block " + std::to_string(b);
        ExpectSameBlock(a, f, where);
        EXPECT_EQ(TextOf(kept, b), TextOf(fresh, b)) << where;
        if (f.style != 0) {
            const bos::PptRunSections runs = RunsOf(model, f);
            // The sums are 64-bit so that large run counts cannot wrap round to the expected
            // total.
            uint64_t paras = 0, chars = 0;
            for (const auto& r : runs.para)
                paras += r.count;
            for (const auto& r : runs.chars)
                chars += r.count;
            // Five characters need runs totalling six; the extra one covers the closing paragraph
            // mark, which charCount leaves out.
            EXPECT_EQ(paras, uint64_t(f.charCount) + 1) << where << ": paragraph runs";
            EXPECT_EQ(chars, uint64_t(f.charCount) + 1) << where << ": character runs";
        }
    }
    const bos::PptTextBlock* keptNote = kept->GetNoteBlock();
    const bos::PptTextBlock* freshNote = fresh->GetNoteBlock();
    EXPECT_EQ(keptNote != nullptr, freshNote != nullptr) << "note";
    if (keptNote && freshNote)
        ExpectSameBlock(*keptNote, *freshNote, "note of slide " + std::to_string(index));
    fresh->Release();
}

} // namespace ppt_edit_support
