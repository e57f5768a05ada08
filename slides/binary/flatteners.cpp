/*
 * Treats the text of a presentation as one long run of characters, for the outline or for the
 * notes, and converts between offsets in it and slides with their blocks. Initialize() fills a
 * list of blocks, either handed over by the model or gathered slide by slide. Offsets are not
 * stored: each mapping adds up block lengths from the start, so the order of the list is the
 * layout, and slides have to stand in it in rising order. UpdateFromDataChange() measures one
 * block again after an edit. CommonGetSlideOutline() uses the mappings in both directions to cut
 * one slide's text into lines.
 */
#include "slides/binary/flatteners.h"

#include <new>

#include "core/vstring.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/ppt-formats.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/slide-interface.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode FindParagraphBoundaries(const uint16_t* text, uint32_t length, uint32_t offset,
                                   uint32_t* start, uint32_t* end);

namespace flatteners {

// Decides which blocks stay out of the outline. Both passes of the brute-force walk ask it, so the
// bodies counted in the first are judged as in the second.
bool Skipped(uint32_t type, uint32_t flags) {
    return type == kPptTextNotes || type == kPptTextUnassigned || type == kPptTextOther ||
           (flags & kPptBlockShownAsOther);
}

/// Frees the blocks a model handed over (the list owns them) and empties the list.
void FreeHandedBlocks(DList<CharacterBlock*>* list) {
    for (unsigned i = 0; i < list->GetCount(); ++i) {
        CharacterBlock* block = nullptr;
        if (list->GetItem(i, &block) == kResultOk)
            delete block;
    }
    list->Clear();
}

} // namespace flatteners

// Copies the blocks by value and then frees the handed ones whether or not the copying worked, so
// the caller has nothing left to release. Null entries are passed over. A failure empties the
// flattener, so that a half-filled list is never used for mapping.
ResultCode DCharacterBlockFlattener::TakeHandedBlocks(DList<CharacterBlock*>* list) {
    ResultCode rc = kResultOk;
    for (unsigned i = 0; rc == kResultOk && i < list->GetCount(); ++i) {
        CharacterBlock* block = nullptr;
        rc = list->GetItem(i, &block);
        if (rc == kResultOk && block && m_blocks.AddItem(*block) != kResultOk)
            rc = kErrPptFlattenerNoMemory;
    }
    flatteners::FreeHandedBlocks(list);
    if (rc != kResultOk)
        Reset();
    return rc;
}

DCharacterBlockFlattener::~DCharacterBlockFlattener() {
    m_blocks.Reset();
}

int32_t DCharacterBlockFlattener::AddRef() {
    return ++m_refCount;
}

int32_t DCharacterBlockFlattener::Release() {
    // The count is kept in a local because the member no longer exists after the delete.
    const int32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

void DCharacterBlockFlattener::Reset() {
    m_blocks.Reset();
}

ResultCode DCharacterBlockFlattener::AddToList(uint32_t slideId, uint16_t slide, uint16_t block,
                                               uint32_t number, uint32_t textLength) {
    // Keeps the stored length, one more than the text, within a signed 32-bit value.
    if (textLength >= 0x7FFFFFFF)
        return kErrPptDamaged;
    // The extra character ends the block in the flattened text. It also gives an empty block a
    // length of 1, so each block owns at least one offset and can be found by it.
    if (m_blocks.AddItem(CharacterBlock{slideId, slide, block, number, textLength + 1}) !=
        kResultOk)
        return kErrPptFlattenerNoMemory;
    return kResultOk;
}

ResultCode DCharacterBlockFlattener::MapCharOffsetToSlideId(uint32_t offset, uint16_t* slide,
                                                            uint16_t* block, uint32_t* number) {
    // The outputs are set to their "none" values first, so they are defined even when the offset
    // lies past the end.
    if (slide)
        *slide = 0x7FFF;
    if (block)
        *block = 0x7FFF;
    if (number)
        *number = kPptUnknown;
    uint64_t sum = 0;
    for (unsigned i = 0; i < m_blocks.GetCount(); ++i) {
        const CharacterBlock& b = m_blocks.GetData()[i];
        sum += b.length;
        // The sum already includes this block, so it is the offset just past it. With lengths 6
        // and 1, offsets 0 to 5 fall in the first block, 6 in the second, and 7 is not found.
        if (sum > offset) {
            if (slide)
                *slide = b.slide;
            if (block)
                *block = b.block;
            if (number)
                *number = b.number;
            return kResultOk;
        }
    }
    return kErrPptFlattenerNoSuchText;
}

ResultCode DCharacterBlockFlattener::MapSlideIdToCharOffset(uint32_t slide, uint32_t block,
                                                            uint32_t* start, uint32_t* end) {
    uint64_t sum = 0;
    for (unsigned i = 0; i < m_blocks.GetCount(); ++i) {
        const CharacterBlock& b = m_blocks.GetData()[i];
        // Slides rise through the list, so once a later one turns up the block cannot follow.
        if (b.slide > slide)
            break;
        if (b.slide == slide && b.block == block) {
            if (start)
                *start = uint32_t(sum);
            if (end)
                *end = uint32_t(sum + b.length);
            return kResultOk;
        }
        sum += b.length;
    }
    return kErrPptFlattenerNoSuchText;
}

// The range runs from the slide's first block up to the first block of a later slide or the end of
// the list. With blocks of 6 and 4 on slide 0 and one of 3 on slide 1, slide 1 gives 10 to 13.
ResultCode DCharacterBlockFlattener::MapSlideIdToCharOffset(uint32_t slide, uint32_t* start,
                                                            uint32_t* end) {
    uint64_t sum = 0;
    bool found = false;
    uint64_t first = 0;
    for (unsigned i = 0; i < m_blocks.GetCount(); ++i) {
        const CharacterBlock& b = m_blocks.GetData()[i];
        if (b.slide == slide && !found) {
            found = true;
            first = sum;
        } else if (b.slide > slide && found) {
            break;
        }
        sum += b.length;
    }
    if (!found)
        return kErrPptFlattenerNoSuchText;
    if (start)
        *start = uint32_t(first);
    if (end)
        *end = uint32_t(sum);
    return kResultOk;
}

ResultCode DCharacterBlockFlattener::GetEndCharOffset(uint32_t* end) {
    if (!end)
        return kErrBadArgument;
    // Added up in 64 bits, as in the mappings, and narrowed only when stored.
    uint64_t sum = 0;
    for (unsigned i = 0; i < m_blocks.GetCount(); ++i)
        sum += m_blocks.GetData()[i].length;
    *end = uint32_t(sum);
    return kResultOk;
}

// Only the one length changes; the offsets of later blocks follow by themselves, because they are
// summed anew on each mapping. `delta` tells the caller how far that text has moved.
ResultCode DCharacterBlockFlattener::UpdateFromDataChange(IDataProvider* provider, uint16_t slide,
                                                          uint16_t block, int32_t* delta) {
    if (!provider)
        return kErrPptFlattenerNoSuchText;
    for (unsigned i = 0; i < m_blocks.GetCount(); ++i) {
        CharacterBlock& b = m_blocks.GetData()[i];
        if (b.slide != slide || b.block != block)
            continue;
        ISlide* s = nullptr;
        if (provider->GetSlide(b.slideId, &s) != kResultOk || !s) {
            if (s)
                s->Release();
            continue; // a slide that is not found lets the search go on
        }
        uint32_t length = 0;
        ResultCode rc = kResultOk;
        // A slide without a note, like the empty title entry, has no text to ask for: the length
        // stays 0 and the block keeps its single character.
        if (block == kPptNoteBlockNumber) {
            bool has = false;
            rc = s->HasNote(&has);
            if (rc == kResultOk && has)
                rc = s->GetNote(nullptr, &length);
        } else if (block != kPptEmptyTitleBlock) {
            rc = s->GetTextBlockText(block, nullptr, &length);
        }
        // Released ahead of the check, which returns on an error and would otherwise leak the
        // slide.
        s->Release();
        OSTX_TRY(rc);
        const uint32_t fresh = length + 1;
        // Text going from 5 to 8 characters takes the block from 6 to 9, a delta of 3; shortening
        // it gives a negative one.
        if (delta)
            *delta = int32_t(int64_t(fresh) - int64_t(b.length));
        b.length = fresh;
        return kResultOk;
    }
    return kErrPptFlattenerNoSuchText;
}

ResultCode DOutlineViewFlattener::Initialize(IDataProvider* provider) {
    Reset();
    if (!provider)
        return kErrBadArgument;
    // A model that reads its text without loading slides hands the blocks over.
    DList<CharacterBlock*> list;
    if (provider->FlattenPlaceholderText(&list) == kResultOk)
        return TakeHandedBlocks(&list);
    // A model that fails may have put some blocks in the list already; they are freed before the
    // slides are walked instead.
    flatteners::FreeHandedBlocks(&list);
    return InitializeBruteForce(provider);
}

// Walks the blocks of each slide twice. The first pass adds the title and counts the bodies, the
// second adds everything else, so the title leads its slide's text wherever it is stored, and the
// number of bodies is known before any of them is numbered.
ResultCode DOutlineViewFlattener::InitializeBruteForce(IDataProvider* provider) {
    Reset();
    uint16_t count = 0;
    OSTX_TRY(provider->GetSlideCount(&count, false));
    for (uint16_t s = 0; s < count; ++s) {
        uint32_t id = 0;
        OSTX_TRY(provider->GetSlideID(s, &id, false));
        ISlide* slide = nullptr;
        // From here errors are carried in rc rather than returned, so that the slide is released
        // in one place at the end of the round.
        ResultCode rc = provider->GetSlide(id, &slide);
        uint32_t blocks = 0;
        if (rc == kResultOk)
            rc = slide->GetTextBlockCount(&blocks);
        bool titled = false;
        unsigned bodies = 0;
        for (uint32_t b = 0; rc == kResultOk && b < blocks; ++b) {
            uint32_t type = 0, flags = 0;
            rc = slide->GetTextBlockType(b, &type);
            if (rc == kResultOk)
                rc = slide->GetTextBlockFlags(b, &flags);
            if (rc != kResultOk || flatteners::Skipped(type, flags))
                continue;
            // Only the first title is added. Further ones are dropped, since the second pass
            // leaves out all titles.
            if ((type == kPptTextTitle || type == kPptTextCenterTitle) && !titled) {
                uint32_t length = 0;
                rc = slide->GetTextBlockText(b, nullptr, &length);
                if (rc == kResultOk)
                    rc = AddToList(id, s, uint16_t(b), kPptUnknown, length);
                titled = true;
            } else if (type == kPptTextBody || type == kPptTextCenterBody ||
                       type == kPptTextHalfBody || type == kPptTextQuarterBody) {
                ++bodies;
            }
        }
        // A slide without a title gets an empty entry, one character long, so every slide has a
        // place in the outline.
        if (rc == kResultOk && !titled)
            rc = AddToList(id, s, kPptEmptyTitleBlock, kPptUnknown, 0);
        unsigned parts = 0;
        bool numbering = false;
        for (uint32_t b = 0; rc == kResultOk && b < blocks; ++b) {
            uint32_t type = 0, flags = 0;
            rc = slide->GetTextBlockType(b, &type);
            if (rc == kResultOk)
                rc = slide->GetTextBlockFlags(b, &flags);
            if (rc != kResultOk || flatteners::Skipped(type, flags) || type == kPptTextTitle ||
                type == kPptTextCenterTitle)
                continue;
            // At most two half bodies or four quarter bodies are taken. Both kinds share the one
            // counter, so on a slide with a mixture each also uses up the other's places.
            if ((type == kPptTextHalfBody && parts >= 2) ||
                (type == kPptTextQuarterBody && parts >= 4))
                continue;
            if (type == kPptTextHalfBody || type == kPptTextQuarterBody) {
                ++parts;
                // Parts are numbered only when the slide has enough bodies: two halves get 1 and
                // 2, while a lone half keeps kPptUnknown. Once on, numbering stays on for the rest
                // of the slide.
                if (bodies >= (type == kPptTextHalfBody ? 2u : 4u))
                    numbering = true;
            }
            uint32_t length = 0;
            rc = slide->GetTextBlockText(b, nullptr, &length);
            if (rc == kResultOk)
                rc = AddToList(id, s, uint16_t(b), numbering ? parts : kPptUnknown, length);
        }
        if (slide)
            slide->Release();
        OSTX_TRY(rc);
    }
    return kResultOk;
}

ResultCode DOutlineViewFlattener::MapCharOffsetToParaStartOffset(uint32_t, uint32_t*) {
    return kErrPptFlattenerNoParagraphs;
}

ResultCode DNotesViewFlattener::Initialize(IDataProvider* provider) {
    Reset();
    if (!provider)
        return kErrBadArgument;
    // Kept because the paragraph lookup goes back to the slide later; the block list holds lengths
    // but no text.
    m_provider = provider;
    DList<CharacterBlock*> list;
    if (provider->FlattenNoteText(&list) == kResultOk)
        return TakeHandedBlocks(&list);
    flatteners::FreeHandedBlocks(&list);
    return InitializeBruteForce(provider);
}

// Adds exactly one block for each slide, of length 1 where there is no note, so the slides without
// notes can be mapped too.
ResultCode DNotesViewFlattener::InitializeBruteForce(IDataProvider* provider) {
    Reset();
    uint16_t count = 0;
    OSTX_TRY(provider->GetSlideCount(&count, false));
    for (uint16_t s = 0; s < count; ++s) {
        uint32_t id = 0;
        OSTX_TRY(provider->GetSlideID(s, &id, false));
        ISlide* slide = nullptr;
        ResultCode rc = provider->GetSlide(id, &slide);
        bool has = false;
        uint32_t length = 0;
        if (rc == kResultOk)
            rc = slide->HasNote(&has);
        if (rc == kResultOk && has)
            rc = slide->GetNote(nullptr, &length);
        if (rc == kResultOk)
            rc = AddToList(id, s, kPptNoteBlockNumber, kPptUnknown, length);
        if (slide)
            slide->Release();
        OSTX_TRY(rc);
    }
    return kResultOk;
}

ResultCode DNotesViewFlattener::MapCharOffsetToParaStartOffset(uint32_t offset, uint32_t* start) {
    if (!start)
        return kErrBadArgument;
    uint64_t sum = 0;
    for (unsigned i = 0; i < m_blocks.GetCount(); ++i) {
        const CharacterBlock b = m_blocks.GetData()[i];
        // The block ends at or before the offset, so it is passed over whole.
        if (sum + b.length <= offset) {
            sum += b.length;
            continue;
        }
        // The start of a block is also the start of a paragraph, so the slide need not be loaded.
        if (offset == sum) {
            *start = offset;
            return kResultOk;
        }
        if (!m_provider)
            return kErrPptFlattenerNoSuchText;
        ISlide* slide = nullptr;
        ResultCode rc = m_provider->GetSlide(b.slideId, &slide);
        uint32_t paraStart = 0, paraEnd = 0;
        // The slide counts from the start of its own note, so the block's start is taken off here
        // and added back to the result. With a block starting at 6, offset 10 is asked as 4; a
        // paragraph starting at 3 in the note then gives 9.
        if (rc == kResultOk)
            rc = slide->GetNoteBlockParagraphBounds(kPptNoteBlockNumber, uint32_t(offset - sum),
                                                    &paraStart, &paraEnd);
        if (slide)
            slide->Release();
        // Translated so that callers see the same answer the outline gives for text without
        // paragraph lookup.
        if (rc == kErrPptNotNoteBlock)
            return kErrPptFlattenerNoParagraphs;
        OSTX_TRY(rc);
        *start = uint32_t(sum + paraStart);
        return kResultOk;
    }
    return kErrPptFlattenerNoSuchText;
}

// Each line owns its text, so deleting the array frees all of them, including those of a partly
// filled one.
SlideOutlineData::~SlideOutlineData() {
    delete text;
}

namespace flatteners {

/// One line of a block's outline: the paragraph [start, end) less its mark.
ResultCode FillLine(SlideOutlineData* line, const uint16_t* text, uint32_t length, uint32_t start,
                    uint32_t end, int32_t level, uint32_t number) {
    line->text = new (std::nothrow) VString();
    if (!line->text)
        return kErrPptFlattenerNoMemory;
    // An end past the text means the last paragraph has no mark stored, so the whole rest is
    // taken; otherwise the last character is the mark and is dropped. For 5 characters with a mark
    // at index 2, the range 0 to 3 stops at 2 and the range 3 to 6 stops at 5.
    const uint32_t stop = end > length ? length : end - 1;
    // An empty paragraph still gets its string object, just without content.
    if (stop > start)
        OSTX_TRY(line->text->SetString(text + start, stop - start, VString::kEncodeUTF16LE));
    line->level = level;
    line->number = number;
    return kResultOk;
}

} // namespace flatteners

// Works in two passes: the first finds the slide's blocks and counts their lines, the second fills
// an array of that size. Both must follow the same rules on which blocks give a line. The caller
// gets the array only on success and returns it through CommonReleaseSlideOutline(); on failure
// the outputs stay null and 0.
ResultCode CommonGetSlideOutline(ISlide* slide, uint16_t slideIndex,
                                 DCharacterBlockFlattener* outline, SlideOutlineData** lines,
                                 int32_t* count) {
    if (!slide || !outline || !lines || !count)
        return kErrBadArgument;
    *lines = nullptr;
    *count = 0;
    uint32_t start = 0, end = 0;
    OSTX_TRY(outline->MapSlideIdToCharOffset(slideIndex, &start, &end));
    struct Part {
        uint16_t block;
        uint32_t number;
    };
    DVector<Part> parts(4, 0);
    unsigned total = 0;
    for (uint32_t at = start; at < end;) {
        uint16_t s = 0, block = 0;
        uint32_t number = 0, blockStart = 0, blockEnd = 0;
        ResultCode rc = outline->MapCharOffsetToSlideId(at, &s, &block, &number);
        if (rc == kResultOk)
            rc = outline->MapSlideIdToCharOffset(s, block, &blockStart, &blockEnd);
        if (rc == kResultOk && parts.AddItem(Part{block, number}) != kResultOk)
            rc = kErrPptFlattenerNoMemory;
        if (rc != kResultOk) {
            parts.Reset();
            return rc;
        }
        // The end of one block is the first offset of the next, and no block is shorter than 1, so
        // each round moves forward.
        at = blockEnd;
        if (block == kPptEmptyTitleBlock) {
            ++total;
            continue;
        }
        uint32_t length = 0;
        rc = slide->GetTextBlockText(block, nullptr, &length);
        if (rc != kResultOk) {
            parts.Reset();
            return rc;
        }
        // An empty block gives a line only when nothing came before it on the slide, such as an
        // empty title; later empty blocks are left out.
        if (length == 0) {
            if (total == 0)
                ++total;
            continue;
        }
        for (uint32_t offset = 0; offset < length;) {
            uint32_t ps = 0, pe = 0;
            rc = slide->GetTextBlockParagraphBoundaries(block, offset, &ps, &pe);
            if (rc != kResultOk) {
                parts.Reset();
                return rc;
            }
            ++total;
            // Moves on by at least one character, so a boundary that does not lie ahead cannot
            // keep the loop going for ever.
            offset = pe > offset ? pe : offset + 1;
        }
    }
    SlideOutlineData* out = new (std::nothrow) SlideOutlineData[total == 0 ? 1 : total];
    if (!out) {
        parts.Reset();
        return kErrPptFlattenerNoMemory;
    }
    unsigned made = 0;
    ResultCode rc = kResultOk;
    for (unsigned p = 0; p < parts.GetCount() && rc == kResultOk; ++p) {
        const Part part = parts.GetData()[p];
        uint16_t* text = nullptr;
        uint32_t length = 0, type = 0;
        if (part.block != kPptEmptyTitleBlock) {
            rc = slide->GetTextBlockType(part.block, &type);
            if (rc == kResultOk)
                rc = slide->GetTextBlockText(part.block, &text, &length);
        }
        if (rc == kResultOk && length == 0) {
            // The same rule as in the counting pass, with made == 0 in the part of total == 0.
            // Such a line has no text and the level -1 that titles get.
            if ((part.block == kPptEmptyTitleBlock || made == 0) && made < total)
                rc = flatteners::FillLine(&out[made++], nullptr, 0, 0, 0, -1, part.number);
            delete[] text;
            continue;
        }
        // Titles are put one level above the bodies: a title at level 0 comes out as -1, while a
        // body at level 0 stays 0.
        const int32_t titleShift = (type == kPptTextTitle || type == kPptTextCenterTitle) ? 1 : 0;
        uint32_t runEnd = 0;
        uint16_t run = 0, level = 0;
        for (uint32_t offset = 0; rc == kResultOk && offset < length && made < total;) {
            uint32_t ps = 0, pe = 0;
            rc = slide->GetTextBlockParagraphBoundaries(part.block, offset, &ps, &pe);
            if (rc != kResultOk)
                break;
            // Reads formatting runs until one covers the start of the paragraph; runEnd is the
            // offset just past the runs read so far. With runs of 10 and 5, a paragraph at 10
            // needs the second run, which moves runEnd to 15. Runs and paragraphs both go forward,
            // so no run is read twice.
            while (ps >= runEnd && rc == kResultOk) {
                uint32_t runLength = 0;
                PowerPointParaFormat format{};
                rc = slide->GetTextBlockParaFmtRun(part.block, 0xFFFFFFFF, run, &runLength, &level,
                                                   &format);
                // When the runs end before the text does, the remaining paragraphs keep the level
                // of the last one.
                if (rc == kErrPptNoSuchRun) {
                    rc = kResultOk;
                    break;
                }
                ++run;
                runEnd += runLength;
                if (runLength == 0)
                    break;
            }
            // The line is counted in `made` even if filling it fails, which does no harm because
            // the whole array is then dropped.
            if (rc == kResultOk)
                rc = flatteners::FillLine(&out[made++], text, length, ps, pe,
                                          int32_t(level) - titleShift, part.number);
            offset = pe > offset ? pe : offset + 1;
        }
        // The text was handed over by the slide as an array and is freed on both paths, after an
        // error as well.
        delete[] text;
    }
    parts.Reset();
    if (rc != kResultOk) {
        delete[] out;
        return rc;
    }
    *lines = out;
    *count = int32_t(made);
    return kResultOk;
}

// The caller's pointer is cleared, so a second call with it does nothing.
void CommonReleaseSlideOutline(SlideOutlineData** lines) {
    if (!lines || !*lines)
        return;
    delete[] * lines;
    *lines = nullptr;
}

} // namespace Brommel_Ostrane_Stagewell
