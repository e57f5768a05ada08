// Text edits of a binary slide's blocks: the text record, the formatting, spec info,
// interactive, slide-number, animation and extended paragraph style records that index into
// it, the indent level of paragraphs, and the removal of a deleted slide's text. Each record is
// tracked before it changes and rewritten through the parent, whose data shifts keep every
// stored position current.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-change.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/selection.h"
#include "slides/binary/text-edit-runs.h"

namespace Brommel_Ostrane_Stagewell {

namespace slide_text_edit {

using Buffer = std::unique_ptr<uint8_t[]>;

/// The absent-size marker that lets the tracker read a record's size from its header.
constexpr uint32_t kSizeFromHeader = 0x7FFF7FFF;
/// Record type given to an animation time node that an edit has taken out.
constexpr uint16_t kNeutralisedNode = 8888;
// Byte offsets, within a visual shape atom's data, of the first and last character bound of an
// animated run. An atom of fewer than 20 bytes cannot hold both, and EditAnimationRuns passes it
// over.
constexpr uint32_t kVisualShapeBegin = 12;
constexpr uint32_t kVisualShapeEnd = 16;
// Stands in a bound for the shape as a whole. It is not a character position, so edits must not
// shift it.
constexpr uint32_t kWholeShape = 0xFFFFFFFF;
/// Indent levels of a paragraph run.
constexpr uint16_t kMaxIndentLevel = 4;
/// A StyleTextProp9Atom index has four bits.
constexpr size_t kMaxExtParaEntries = 16;
// Property id of the line style booleans, compared with the low 14 bits of an entry in a shape's
// property table.
constexpr uint16_t kLineStyleBooleans = 0x01FF;

// Copies the data behind the header of the record at `position`. `length` may be null; callers
// that rewrite the record need it, because a rewrite has to name the old data length.
ResultCode ReadBytes(VFile* stream, uint32_t position, std::vector<uint8_t>* out,
                     uint32_t* length) {
    uint8_t* raw = nullptr;
    uint32_t size = 0;
    OSTX_TRY(ReadRecordData(stream, position, &raw, &size));
    // Takes ownership before the copy, so that the buffer is released even if growing `out`
    // throws.
    Buffer owned(raw);
    out->assign(raw, raw + size);
    if (length)
        *length = size;
    return kResultOk;
}

} // namespace slide_text_edit

// ---------------------------------------------------------------------------------------------
// Blocks and tracking.

ResultCode DPowerPointSlide::EditBlockFor(uint32_t index, PptTextBlock** block) {
    // The note has an index of its own outside the array. The pointer handed out leads into the
    // slide's own block storage, so the callers look the block up again after the parent has
    // changed the stream, before they store anything in it.
    if (index == kPptNoteBlock) {
        if (!m_hasNote)
            return kErrPptNoSuchBlock;
        *block = &m_note;
        return kResultOk;
    }
    if (index >= ValidBlockCount())
        return kErrPptBlockIndex;
    *block = &m_blocks.GetData()[index];
    return kResultOk;
}

// Hands out a copy rather than the cache itself, because an edit clears the cache while it still
// needs the old text to find paragraph marks and run targets. An empty block gives an empty
// vector.
ResultCode DPowerPointSlide::ReadBlockText(const PptTextBlock& block, std::vector<uint16_t>* text) {
    text->clear();
    uint32_t chars = 0;
    OSTX_TRY(LoadText(block, &chars));
    if (chars != 0)
        text->assign(m_cache, m_cache + chars);
    return kResultOk;
}

// Without a change engine nothing counts as tracked. A result of true therefore also tells the
// caller that `m_change` is set.
bool DPowerPointSlide::IsTracked(uint32_t position) {
    if (!m_change)
        return false;
    uint32_t index = 0;
    return m_change->FindTrackedRecord(position, &index) == kResultOk;
}

// Position 0 means that the block has no such record, so callers pass optional positions without
// testing them. The change engine is fetched on first need; while there is none, the edit goes
// ahead unrecorded.
ResultCode DPowerPointSlide::Track(uint32_t position, uint32_t size, bool isNew) {
    if (position == 0)
        return kResultOk;
    if (!m_change)
        (void)m_parent->GetPowerPointChangeEngine(&m_change); // none: nothing to record
    if (!m_change)
        return kResultOk;
    return m_change->TrackRecord(position, size, isNew);
}

// Only the text record can be new here, made by CreateTextRecord a moment before; the others are
// recorded as existing ones. The block keeps lengths for text, style and spec info only, so for
// the rest the size is left to the record's header.
ResultCode DPowerPointSlide::TrackTextBlockEdit(const PptTextBlock& block, bool newRecord) {
    using slide_text_edit::kSizeFromHeader;
    OSTX_TRY(Track(block.text, block.textLength, newRecord));
    OSTX_TRY(Track(block.style, block.styleLength, false));
    OSTX_TRY(Track(block.spec, block.specLength, false));
    OSTX_TRY(Track(block.extPara, kSizeFromHeader, false));
    if (block.interactive)
        for (unsigned i = 0; i < block.interactive->GetCount(); ++i)
            OSTX_TRY(Track(block.interactive->GetData()[i].range, kSizeFromHeader, false));
    if (block.fields)
        for (unsigned i = 0; i < block.fields->GetCount(); ++i)
            OSTX_TRY(Track(block.fields->GetData()[i], kSizeFromHeader, false));
    return kResultOk;
}

// Replaces the whole data of a record, from offset 0 over `oldLength` bytes. The closing zeros sit
// where ConvertTextRecord passes a new type and flags, which a plain rewrite does not change.
// `oldLength` must be the stored length, not the new one.
ResultCode DPowerPointSlide::RewriteRecord(uint32_t position, uint32_t oldLength,
                                           const std::vector<uint8_t>& data) {
    return m_parent->ModifyRecord(position, 0, oldLength, static_cast<uint32_t>(data.size()),
                                  data.empty() ? nullptr : data.data(), 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Preparation.

ResultCode DPowerPointSlide::PrepareSlideContainerForEdit(bool* untracked) {
    *untracked = false;
    // Text kept outside the slide container needs no copy of that container, so its records are
    // tracked one by one and `untracked` stays false.
    if (!m_textInContainer)
        return kResultOk;
    if (m_preparedForEdit && m_persist) {
        // Prepared once, the slide edits the copy the edit being built holds. An undo of the
        // change that made the copy takes it away again and the slide reads the saved
        // container, which must never be edited in place (the saved user edit and persist
        // directory behind it would move): it is prepared again, and copied again.
        uint32_t current = 0;
        OSTX_TRY(m_parent->GetPersistObjStreamPos(m_persist->persistIdRef, nullptr, &current));
        if (current != 0)
            return kResultOk;
        m_preparedForEdit = false;
    }
    if (m_preparedForEdit)
        return kResultOk;
    if (!m_persist)
        return kErrPptMissing;
    // These blocks hold positions in the old container. They are dropped and the counts set back
    // to zero, so that the examination below builds the list afresh from the copy. Block pointers
    // taken before this call are stale after it.
    for (unsigned i = 0; i < m_blocks.GetCount(); ++i)
        FreeBlock(&m_blocks.GetData()[i]);
    m_blocks.Reset();
    m_textboxCount = 0;
    m_textboxesAdded = false;
    m_persist->textCount = 0;
    ClearTextCache();
    bool copied = false, tracked = false;
    OSTX_TRY(m_parent->SetupFastSaveSlide(m_persist, kPptUnknown, &copied, &tracked));
    // The container may have moved: find it again from the persist directory.
    m_container = 0;
    OSTX_TRY(ExamineSlideContainerForTextInfo());
    // Set only once the copy has been parsed; a failure above leaves the slide to be prepared
    // again by the next edit.
    m_preparedForEdit = true;
    m_containerCopied = copied;
    *untracked = copied;
    return kResultOk;
}

// Joins two lists: the outline references lead from a block index to a shape, and the animation
// runs name the shapes that are animated. A block can have several references; the first one whose
// shape has a run decides. `shapeId` may be null and is left alone when the answer is false.
bool DPowerPointSlide::CheckTextAnimation(uint32_t index, uint32_t* shapeId) const {
    for (unsigned i = 0; i < m_outlineRefs.GetCount(); ++i) {
        const PptOutlineTextRef ref = m_outlineRefs.GetData()[i];
        if (ref.index != index)
            continue;
        for (unsigned j = 0; j < m_animationRuns.GetCount(); ++j) {
            if (m_animationRuns.GetData()[j].shapeId == ref.shapeId) {
                if (shapeId)
                    *shapeId = ref.shapeId;
                return true;
            }
        }
    }
    return false;
}

ResultCode DPowerPointSlide::PrepareForTextBlockAnimationEdit(uint32_t shapeId) {
    bool copied = false, tracked = false;
    OSTX_TRY(m_parent->SetupFastSaveSlide(m_persist, kPptUnknown, &copied, &tracked));
    // With the slide itself tracked, its time nodes need no entries of their own.
    if (tracked)
        return kResultOk;
    for (unsigned i = 0; i < m_animationRuns.GetCount(); ++i) {
        const PptAnimationRun run = m_animationRuns.GetData()[i];
        // Runs can share a click node, for instance two paragraphs that appear on one click. Once
        // the first run has tracked the node, IsTracked passes over it for the second.
        if (run.shapeId != shapeId || run.clickNode == kPptUnknown || IsTracked(run.clickNode))
            continue;
        OSTX_TRY(Track(run.clickNode, slide_text_edit::kSizeFromHeader, false));
    }
    return kResultOk;
}

// Puts an empty two-byte text record directly behind the block's header atom. The block's fields
// are then filled in by hand, since the stream is not parsed again.
ResultCode DPowerPointSlide::CreateTextRecord(uint32_t index) {
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    if (block->header == 0)
        return kErrPptBlockIndex;
    uint32_t headerLength = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_stream, block->header, nullptr, nullptr, &headerLength));
    // The first byte after the header atom. With that atom at 1000 and 4 bytes of data behind its
    // 8-byte header, the text goes to 1012.
    const uint32_t at = block->header + kPptHeaderSize + headerLength;
    OSTX_TRY(m_parent->CreateRecord(at, 0, kRtTextCharsAtom, 0, nullptr));
    // Creating the record shifts what follows, so the block is looked up again before its fields
    // are set. `at` itself stays right, because the new record begins there.
    OSTX_TRY(EditBlockFor(index, &block));
    block->text = at;
    block->textRecord = kRtTextCharsAtom;
    block->textLength = 0;
    block->charCount = 0;
    ClearTextCache();
    return kResultOk;
}

// Makes sure there is a text record to insert into, and tracks the block's records before any of
// them changes. With `untracked` set, a missing record is still created but nothing is tracked.
ResultCode DPowerPointSlide::PrepareForTextBlockEdit(uint32_t index, bool inserting,
                                                     bool untracked) {
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    if (block->text == 0 && inserting) {
        // Creation comes before tracking here, since a record without a position cannot be
        // tracked; it is then entered as new instead of as an old record with contents to restore.
        OSTX_TRY(CreateTextRecord(index));
        OSTX_TRY(EditBlockFor(index, &block));
        if (!untracked)
            OSTX_TRY(TrackTextBlockEdit(*block, true));
        return kResultOk;
    }
    if (untracked)
        return kResultOk;
    OSTX_TRY(TrackTextBlockEdit(*block, false));
    uint32_t shapeId = 0;
    // An edit can also move or drop the animation runs of the block's shape, so their nodes are
    // tracked along with the text. The note block takes no part in slide animation.
    if (index != kPptNoteBlock && CheckTextAnimation(index, &shapeId))
        OSTX_TRY(PrepareForTextBlockAnimationEdit(shapeId));
    return kResultOk;
}

// Discards what is known of the note and parses its notes page again from the place the persist
// directory gives now. The parse has to set `m_hasNote` again, which is why callers test it
// afterwards even on success.
ResultCode DPowerPointSlide::ReparseNote() {
    if (!m_notesPersist)
        return kErrPptMissing;
    FreeBlock(&m_note);
    m_note = PptTextBlock{};
    m_hasNote = false;
    ClearTextCache();
    uint32_t notes = 0;
    OSTX_TRY(m_parent->GetPersistObjStreamPos(m_notesPersist->persistIdRef, &notes, nullptr));
    return ParsePowerPointStream(notes, kPptRangeNotes, kPptKindNotes, 0);
}

// A notes page made by this call takes the short way: it is parsed, given a text record if it has
// none, and not tracked record by record. An existing page is parsed again too, since its
// positions may be out of date, and then prepared like any other block. `created` tells the caller
// which way was taken.
ResultCode DPowerPointSlide::PrepareForNoteTextBlockEdit(bool inserting, bool* created,
                                                         bool untracked) {
    *created = false;
    OSTX_TRY(m_parent->SetupFastSaveNote(m_notesPersist, m_persist, created));
    if (*created) {
        // A new page has no persist atom known to this slide yet; it is found through the slide's
        // id.
        if (!m_notesPersist)
            OSTX_TRY(m_parent->GetNotePersistAtom(m_persist->slideId, nullptr, &m_notesPersist));
        OSTX_TRY(ReparseNote());
        if (!m_hasNote)
            return kErrPptNoSuchBlock;
        if (m_note.text == 0)
            OSTX_TRY(CreateTextRecord(kPptNoteBlock));
        return kResultOk;
    }
    OSTX_TRY(ReparseNote());
    if (!m_hasNote)
        return kErrPptNoSuchBlock;
    return PrepareForTextBlockEdit(kPptNoteBlock, inserting, untracked);
}

// Turns a one-byte text record into a two-byte one, so that any UTF-16 unit can be inserted. A
// two-byte record, or a block without text, is left alone. The character count stays the same and
// only the byte length doubles.
ResultCode DPowerPointSlide::ConvertTextRecord(uint32_t index, bool untracked) {
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    if (block->text == 0 || block->textRecord != kRtTextBytesAtom)
        return kResultOk;
    std::vector<uint8_t> bytes;
    uint32_t length = 0;
    OSTX_TRY(slide_text_edit::ReadBytes(m_stream, block->text, &bytes, &length));
    // Each stored byte is the low half of a unit whose high half is zero: 41 becomes 41 00, and 5
    // bytes of text become 10.
    std::vector<uint8_t> wide(size_t(length) * 2);
    for (uint32_t i = 0; i < length; ++i)
        put_le16(bytes[i], wide.data() + 2 * i);
    // Read first because the call that changes the type also writes the flags, and these are to
    // stay as they were.
    uint16_t flags = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_stream, block->text, &flags, nullptr, nullptr));
    const uint32_t position = block->text;
    OSTX_TRY(m_parent->ModifyRecord(position, 0, length, length * 2,
                                    wide.empty() ? nullptr : wide.data(), kRtTextCharsAtom, flags));
    OSTX_TRY(EditBlockFor(index, &block));
    block->textRecord = kRtTextCharsAtom;
    block->textLength = length * 2;
    ClearTextCache();
    // The conversion alters the record's header as well as its data, so for a tracked record the
    // change engine is given the header too.
    if (!untracked && m_change && IsTracked(position)) {
        OSTX_TRY(m_change->StoreOriginalRecHeader(position, kPptUnknown));
        OSTX_TRY(m_change->StoreModifiedRecHeader(position, kPptUnknown));
    }
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// The records that follow the text.

ResultCode DPowerPointSlide::AddTextToTextRec(uint32_t index, uint32_t offset, const uint16_t* text,
                                              uint32_t count) {
    // Offsets are turned into bytes by doubling, so the record must hold two-byte units by now;
    // ConvertTextRecord has to run before this.
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    if (block->text == 0)
        return kErrPptNoSuchBlock;
    ClearTextCache();
    // Text added at a record's end would shift at the very byte where its containers end,
    // which reads as an insertion after them: the character before goes over again with it,
    // so that the shift lies inside the record.
    const uint32_t before = offset > 0 ? 1 : 0;
    std::vector<uint8_t> bytes(size_t(count + before) * 2);
    if (before) {
        uint8_t previous[2];
        OSTX_TRY(m_stream->Seek(block->text + kPptHeaderSize + (offset - 1) * 2));
        OSTX_TRY(m_stream->Read(2, previous));
        bytes[0] = previous[0];
        bytes[1] = previous[1];
    }
    for (uint32_t i = 0; i < count; ++i)
        put_le16(text[i], bytes.data() + 2 * (i + before));
    // Adding 3 units at offset 5 writes at byte 8: the 2 bytes of unit 4 are replaced by 8 bytes,
    // that unit and the 3 new ones, for a growth of 6. At offset 0 there is no unit before, so
    // nothing is replaced.
    OSTX_TRY(m_parent->ModifyRecord(block->text, (offset - before) * 2, before * 2,
                                    (count + before) * 2, bytes.data(), 0, 0));
    OSTX_TRY(EditBlockFor(index, &block));
    block->textLength += count * 2;
    block->charCount += count;
    return kResultOk;
}

// Must be the last step of a deletion: the other records are decoded against a character count
// that still includes the text to be removed. An empty range or a block without text is no error.
ResultCode DPowerPointSlide::RemoveTextFromTextRec(uint32_t index, uint32_t start, uint32_t end) {
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    if (block->text == 0 || end <= start)
        return kResultOk;
    ClearTextCache();
    // Bytes per character depend on the record type. In a two-byte record, removing characters 3
    // to 5 cuts 4 bytes at byte 6; in a one-byte record it cuts 2 bytes at byte 3.
    const uint32_t width = block->textRecord == kRtTextCharsAtom ? 2 : 1;
    OSTX_TRY(m_parent->ModifyRecord(block->text, start * width, (end - start) * width, 0, nullptr,
                                    0, 0));
    OSTX_TRY(EditBlockFor(index, &block));
    block->textLength -= (end - start) * width;
    block->charCount -= end - start;
    return kResultOk;
}

// Serves both directions: a non-zero `inserted` adds that many characters at `start`, zero removes
// `start` to `end`. `text` is the block's text before this step, and the block's character count
// must still match it, because the decoder divides the record by that count.
ResultCode DPowerPointSlide::EditFormattingRec(uint32_t index, const std::vector<uint16_t>& text,
                                               uint32_t start, uint32_t end, uint32_t inserted,
                                               bool replacing) {
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    if (block->style == 0)
        return kResultOk;
    std::vector<uint8_t> data;
    uint32_t oldLength = 0;
    OSTX_TRY(slide_text_edit::ReadBytes(m_stream, block->style, &data, &oldLength));
    PptRunSections runs;
    OSTX_TRY(DecodeStyleTextProp(data.data(), oldLength, block->charCount, &runs));
    std::vector<uint32_t> dropped;
    // Kept to compare with the runs after the deletion, which shows the extended styles that have
    // lost their last user.
    const std::vector<PptStyleRun> before = runs.chars;
    if (inserted != 0) {
        // Paragraph and character runs grow at the same character, so both sections go on covering
        // the same length of text.
        const uint32_t target =
            InsertionTarget(text.data(), uint32_t(text.size()), start, replacing);
        AddTextToRuns(&runs.para, target, inserted);
        AddTextToRuns(&runs.chars, target, inserted);
    } else {
        // The two sections are cut by different functions. Only the character runs report what
        // they dropped, because the index into the extended paragraph styles sits in them.
        RemoveTextFromParagraphRuns(&runs.para, start, end - start);
        RemoveTextFromRuns(&runs.chars, start, end - start, &dropped);
    }
    // Has to come before the encoding: taking out an extended style renumbers the indices in
    // `runs.chars`, and the style record must be written with the new numbers.
    if (!dropped.empty() && block->extPara != 0)
        OSTX_TRY(UpdateExtendedParagraphStyleAtom(index, before, &runs.chars));
    const std::vector<uint8_t> encoded = EncodeRuns(runs);
    // Read only now, since a rewrite of the extended style record above can have shifted the style
    // record.
    const uint32_t position = block->style;
    OSTX_TRY(RewriteRecord(position, oldLength, encoded));
    OSTX_TRY(EditBlockFor(index, &block));
    // Later tracking and record creation go by the stored length, so it has to follow each
    // rewrite.
    block->styleLength = static_cast<uint32_t>(encoded.size());
    return kResultOk;
}

// Follows the same course as EditFormattingRec, but spec info has a single section, decoded into
// `runs.chars`. Nothing indexes from it into another record, so the dropped runs are not
// collected.
ResultCode DPowerPointSlide::EditSpecInfoRec(uint32_t index, const std::vector<uint16_t>& text,
                                             uint32_t start, uint32_t end, uint32_t inserted,
                                             bool replacing) {
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    if (block->spec == 0)
        return kResultOk;
    std::vector<uint8_t> data;
    uint32_t oldLength = 0;
    OSTX_TRY(slide_text_edit::ReadBytes(m_stream, block->spec, &data, &oldLength));
    PptRunSections runs;
    OSTX_TRY(DecodeSpecInfo(data.data(), oldLength, block->charCount, &runs));
    if (inserted != 0)
        AddTextToRuns(&runs.chars,
                      InsertionTarget(text.data(), uint32_t(text.size()), start, replacing),
                      inserted);
    else
        RemoveTextFromRuns(&runs.chars, start, end - start, nullptr);
    const std::vector<uint8_t> encoded = EncodeRuns(runs);
    const uint32_t position = block->spec;
    OSTX_TRY(RewriteRecord(position, oldLength, encoded));
    OSTX_TRY(EditBlockFor(index, &block));
    block->specLength = static_cast<uint32_t>(encoded.size());
    return kResultOk;
}

// Moves the ranges of links and other interactive text. The range atom's data starts with two
// 32-bit character positions, begin and end, and both are moved by the same rule as the text
// around them. Its length does not change.
ResultCode DPowerPointSlide::EditInteractiveRecs(uint32_t index, uint32_t start, uint32_t end,
                                                 uint32_t inserted) {
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    if (!block->interactive)
        return kResultOk;
    for (unsigned i = 0; i < block->interactive->GetCount(); ++i) {
        const uint32_t range = block->interactive->GetData()[i].range;
        // An interactive entry need not have a range atom; 0 marks its absence.
        if (range == 0)
            continue;
        std::vector<uint8_t> data;
        uint32_t length = 0;
        OSTX_TRY(slide_text_edit::ReadBytes(m_stream, range, &data, &length));
        if (length < 8)
            continue; // not a range: nothing to move
        for (const uint32_t at : {0u, 4u}) {
            const uint32_t bound = get_ule32(data.data() + at);
            put_le32(inserted != 0 ? BoundAfterInsert(bound, start, inserted)
                                   : BoundAfterRemove(bound, start, end),
                     data.data() + at);
        }
        OSTX_TRY(RewriteRecord(range, length, data));
        OSTX_TRY(EditBlockFor(index, &block));
    }
    return kResultOk;
}

// Each field record's data starts with the position of the one character that the field stands
// for. A field whose character is deleted goes with it; the others keep their place or move by the
// length of the edit.
ResultCode DPowerPointSlide::EditFieldRecs(uint32_t index, uint32_t start, uint32_t end,
                                           uint32_t inserted) {
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    if (!block->fields)
        return kResultOk;
    // The index advances only when the entry stays. After a deletion the next entry has moved into
    // slot `i` and must still be looked at.
    for (unsigned i = 0; i < block->fields->GetCount();) {
        const uint32_t position = block->fields->GetData()[i];
        std::vector<uint8_t> data;
        uint32_t length = 0;
        OSTX_TRY(slide_text_edit::ReadBytes(m_stream, position, &data, &length));
        if (length < 4) {
            ++i;
            continue;
        }
        const uint32_t at = get_ule32(data.data());
        // When characters 4 to 7 are removed, a field at 5 is destroyed, one at 9 moves to 6 and
        // one at 2 stays. The end is exclusive, so a field at 7 is kept and moves to 4.
        if (inserted == 0 && at >= start && at < end) {
            OSTX_TRY(m_parent->DestroyRecord(position));
            OSTX_TRY(EditBlockFor(index, &block));
            // The list entry goes only after the record is destroyed, and through a block looked
            // up afresh.
            OSTX_TRY(block->fields->DeleteItem(i));
            continue;
        }
        uint32_t moved = at;
        // A field exactly at the insertion point moves behind the new text: 3 characters inserted
        // at 4 take it from 4 to 7.
        if (inserted != 0 && at >= start)
            moved = at + inserted;
        else if (inserted == 0 && at >= end)
            moved = at - (end - start);
        if (moved != at) {
            put_le32(moved, data.data());
            OSTX_TRY(RewriteRecord(position, length, data));
            OSTX_TRY(EditBlockFor(index, &block));
        }
        ++i;
    }
    return kResultOk;
}

// Takes an animation node out of use without removing it: the record keeps its length but gets
// zeroed data and a type of its own. Nothing behind it shifts and the lengths of its containers
// stay right.
ResultCode DPowerPointSlide::NeutraliseTimeNode(uint32_t position) {
    uint16_t flags = 0;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_stream, position, &flags, nullptr, &length));
    const bool tracked = IsTracked(position);
    std::vector<uint8_t> zeros(length, 0);
    // An atom now: walkers must not look for children in the zeroed data.
    const uint16_t atomFlags = static_cast<uint16_t>(flags & 0xFFF0);
    OSTX_TRY(m_parent->ModifyRecord(position, 0, length, length,
                                    zeros.empty() ? nullptr : zeros.data(),
                                    slide_text_edit::kNeutralisedNode, atomFlags));
    // IsTracked answers true only when `m_change` is set, so the pointer can be used here. The
    // header goes to the change engine because the type and flags have changed as well as the
    // data.
    if (tracked) {
        OSTX_TRY(m_change->StoreOriginalRecHeader(position, kPptUnknown));
        OSTX_TRY(m_change->StoreModifiedRecHeader(position, kPptUnknown));
    }
    return kResultOk;
}

// Works in stages: it computes the moved bounds of the shape's runs, decides which runs have
// become empty, writes the kept ones, and only then neutralises the nodes of the others. It must
// run before the text record changes, because it derives the new character count from the old one.
ResultCode DPowerPointSlide::EditAnimationRuns(uint32_t index, uint32_t start, uint32_t end,
                                               uint32_t inserted) {
    using slide_text_edit::kVisualShapeBegin;
    using slide_text_edit::kVisualShapeEnd;
    using slide_text_edit::kWholeShape;
    uint32_t shapeId = 0;
    if (index == kPptNoteBlock || !CheckTextAnimation(index, &shapeId))
        return kResultOk;
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    // The count the block will have once the text record follows this edit.
    const uint32_t newCount =
        inserted != 0 ? block->charCount + inserted : block->charCount - (end - start);
    // Holds the moved bounds in memory until all runs of the shape are known, since dropping one
    // run can lengthen another.
    struct RunState {
        PptAnimationRun run;
        uint32_t begin, end;
        bool drop;
    };
    std::vector<RunState> states;
    for (unsigned i = 0; i < m_animationRuns.GetCount(); ++i) {
        const PptAnimationRun run = m_animationRuns.GetData()[i];
        if (run.shapeId != shapeId)
            continue;
        std::vector<uint8_t> data;
        uint32_t length = 0;
        OSTX_TRY(slide_text_edit::ReadBytes(m_stream, run.visualShape, &data, &length));
        // Too short to hold both bounds, so the run is neither moved nor dropped.
        if (length < kVisualShapeEnd + 4)
            continue;
        uint32_t b = get_ule32(data.data() + kVisualShapeBegin);
        uint32_t e = get_ule32(data.data() + kVisualShapeEnd);
        for (uint32_t* bound : {&b, &e}) {
            if (*bound == kWholeShape)
                continue;
            *bound = inserted != 0 ? BoundAfterInsert(*bound, start, inserted)
                                   : BoundAfterRemove(*bound, start, end);
        }
        states.push_back(RunState{run, b, e, false});
    }
    // Only a deletion can leave a run without text, so an insertion drops nothing.
    if (inserted == 0) {
        for (RunState& s : states) {
            // A run over the whole shape has no bounds that could meet; it lasts as long as the
            // block has any text.
            if (s.end == kWholeShape)
                s.drop = newCount == 0;
            else if (s.end == 0 || s.end == s.begin)
                s.drop = true;
            else if (s.end == s.begin + 1 && s.end == newCount + 1) {
                // Only the final paragraph mark is left: the paragraph before takes it.
                s.drop = true;
                // Bounds count the final paragraph mark, so the last run can end at the character
                // count plus 1. With 4 characters left and runs 0 to 4 and 4 to 5, the second
                // holds nothing but that mark: it is dropped, and the first becomes 0 to 5.
                for (RunState& other : states)
                    if (!other.drop && other.end == newCount)
                        other.end = newCount + 1;
            }
        }
    }
    for (const RunState& s : states) {
        if (s.drop)
            continue;
        std::vector<uint8_t> data;
        uint32_t length = 0;
        // Read again because the data was not kept in the first pass. Only the two bounds are
        // replaced; the other bytes go back as they are.
        OSTX_TRY(slide_text_edit::ReadBytes(m_stream, s.run.visualShape, &data, &length));
        put_le32(s.begin, data.data() + kVisualShapeBegin);
        put_le32(s.end, data.data() + kVisualShapeEnd);
        OSTX_TRY(RewriteRecord(s.run.visualShape, length, data));
    }
    // Each dropped run takes its click-level node, or its effect-level node when a kept run
    // shares the click.
    std::vector<uint32_t> nodes;
    for (const RunState& s : states) {
        if (!s.drop)
            continue;
        bool shared = false;
        // Taking out a click node would also stop a kept run that starts on the same click, so
        // such a node is spared and only the dropped run's own effect goes.
        for (const RunState& other : states)
            shared = shared || (!other.drop && other.run.clickNode == s.run.clickNode);
        const uint32_t node = shared ? s.run.effectNode : s.run.clickNode;
        // Two dropped runs can lead to the same click node, which must be neutralised once. A node
        // that was not found in the slide is skipped.
        if (node != kPptUnknown && std::find(nodes.begin(), nodes.end(), node) == nodes.end())
            nodes.push_back(node);
    }
    if (nodes.empty())
        return kResultOk;
    // The positions collected above stay right throughout the loop, since neutralising a node does
    // not change its length.
    for (const uint32_t node : nodes)
        OSTX_TRY(NeutraliseTimeNode(node));
    // The list in memory still names the nodes just taken out, so it is built again from the
    // slide.
    return ReloadAnimationRuns();
}

// Empties both animation lists and fills them again by walking the whole slide container. They
// have to be reset together, because CheckTextAnimation matches one against the other.
ResultCode DPowerPointSlide::ReloadAnimationRuns() {
    m_outlineRefs.Reset();
    m_animationRuns.Reset();
    unsigned size = 0;
    OSTX_TRY(m_stream->GetFileSize(&size));
    uint32_t length = 0;
    OSTX_TRY(ReadHeader(m_container, size, nullptr, nullptr, &length));
    uint32_t shapeId = kPptUnknown;
    return ParseSlideContainerForAnimation(m_container, m_container + kPptHeaderSize + length,
                                           &shapeId, 0, kPptUnknown, kPptUnknown, 0);
}

// ---------------------------------------------------------------------------------------------
// Extended paragraph styles.

ResultCode DPowerPointSlide::ReadExtParaEntries(const PptTextBlock& block,
                                                std::vector<std::vector<uint8_t>>* entries,
                                                uint32_t* length) {
    // The length is handed back because the block does not keep it, and the rewrite that follows
    // must state how many old bytes it replaces.
    std::vector<uint8_t> data;
    OSTX_TRY(slide_text_edit::ReadBytes(m_stream, block.extPara, &data, length));
    return DecodeExtParaEntries(data.data(), *length, entries);
}

// Drops the extended styles that had users in `before` and have none in `after`. `after` is
// renumbered in place and not written here: the caller must encode it into the style record, or
// the two records would disagree.
ResultCode DPowerPointSlide::UpdateExtendedParagraphStyleAtom(
    uint32_t index, const std::vector<PptStyleRun>& before, std::vector<PptStyleRun>* after) {
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    std::vector<std::vector<uint8_t>> entries;
    uint32_t length = 0;
    OSTX_TRY(ReadExtParaEntries(*block, &entries, &length));
    const std::vector<uint32_t> removed =
        ExtParaStylesLeftUnused(before, *after, static_cast<uint32_t>(entries.size()));
    if (removed.empty())
        return kResultOk;
    // Indices above a removed entry move down. If entry 1 of four goes, runs that pointed at 2 and
    // 3 point at 1 and 2 afterwards.
    RemoveExtParaStyles(&entries, after, removed);
    return RewriteRecord(block->extPara, length, EncodeExtParaEntries(entries));
}

// Prepares a deletion that joins two paragraphs: what remains of the last paragraph takes the
// extended style index of the first, so that the joined paragraph has one index throughout. No
// text goes yet and the run lengths stay in total, so the character count still holds for the
// formatting step that follows.
ResultCode DPowerPointSlide::PreprocessDeleteForAutonumberMerges(uint32_t index,
                                                                 const std::vector<uint16_t>& text,
                                                                 uint32_t start, uint32_t end) {
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    if (block->style == 0 || block->extPara == 0 || end <= start || end > text.size())
        return kResultOk;
    const uint32_t n = static_cast<uint32_t>(text.size());
    uint32_t paraStart = 0;
    OSTX_TRY(FindParagraphBoundaries(text.data(), n, start, &paraStart, nullptr));
    const bool endsAtParagraphEnd = text[end - 1] == kPptParagraphEnd;
    // Removing complete paragraphs joins nothing. In "ab|cd|ef", with | as the paragraph mark,
    // removing 3 to 6 takes out "cd|" whole and needs no work, while removing 1 to 4 joins "a"
    // with "d".
    const bool wholeParagraphs = paraStart == start && (endsAtParagraphEnd || end == n);
    bool spans = false;
    // Looks at every character but the last one, which `endsAtParagraphEnd` already covers.
    for (uint32_t i = start; i + 1 < end && !spans; ++i)
        spans = text[i] == kPptParagraphEnd;
    if (wholeParagraphs || !(spans || endsAtParagraphEnd))
        return kResultOk;
    // `m` is the mark that ends the first paragraph touched, `p` the one that ends the paragraph
    // at the deletion's end. Removing 1 to 4 from "ab|cd|ef" gives m = 2 and p = 5. Where no mark
    // follows, the value is the text length, the place of the final mark that the text does not
    // store.
    uint32_t m = start;
    while (m < n && text[m] != kPptParagraphEnd)
        ++m;
    uint32_t p = end;
    while (p < n && text[p] != kPptParagraphEnd)
        ++p;

    std::vector<uint8_t> data;
    uint32_t oldLength = 0;
    OSTX_TRY(slide_text_edit::ReadBytes(m_stream, block->style, &data, &oldLength));
    PptRunSections runs;
    OSTX_TRY(DecodeStyleTextProp(data.data(), oldLength, block->charCount, &runs));
    // Splitting just behind the last paragraph's mark keeps the new index from spreading to the
    // paragraph after it.
    SplitRunsAt(&runs.para, p + 1);
    SplitRunsAt(&runs.chars, p + 1);
    const std::vector<PptStyleRun> before = runs.chars;
    uint64_t begin = 0;
    uint32_t merged = kPptUnknown;
    // The run that holds `m` supplies the index, and each run that starts after `m` and up to `p`
    // receives it. With m = 2, p = 5 and runs 0 to 3 at index 0 and 3 to 6 at index 1, the second
    // run changes to 0 and entry 1 may be left without a user.
    for (PptStyleRun& run : runs.chars) {
        const uint64_t runEnd = begin + run.count;
        if (merged == kPptUnknown && begin <= m && m < runEnd)
            merged = CharRunExtParaIndex(run);
        else if (merged != kPptUnknown && begin > m && begin < uint64_t(p) + 1)
            SetExtendedParaStyleIndexInCharStyle(&run, merged);
        begin = runEnd;
    }
    std::vector<std::vector<uint8_t>> entries;
    uint32_t extLength = 0;
    OSTX_TRY(ReadExtParaEntries(*block, &entries, &extLength));
    const std::vector<uint32_t> removed =
        ExtParaStylesLeftUnused(before, runs.chars, static_cast<uint32_t>(entries.size()));
    if (!removed.empty()) {
        RemoveExtParaStyles(&entries, &runs.chars, removed);
        // The extended record is written first, and the place of the style record is read only
        // after that, because this rewrite can shift it.
        OSTX_TRY(RewriteRecord(block->extPara, extLength, EncodeExtParaEntries(entries)));
        OSTX_TRY(EditBlockFor(index, &block));
    }
    const std::vector<uint8_t> encoded = EncodeRuns(runs);
    const uint32_t position = block->style;
    OSTX_TRY(RewriteRecord(position, oldLength, encoded));
    OSTX_TRY(EditBlockFor(index, &block));
    block->styleLength = static_cast<uint32_t>(encoded.size());
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Replacing text.

ResultCode DPowerPointSlide::SetTextBlockText(PptSelection* selection, const uint16_t* text,
                                              uint32_t length, uint32_t flags) {
    // Null text is accepted only with length 0, which asks for a deletion.
    if (!selection || (length != 0 && !text))
        return kErrBadArgument;
    // The vectors used along the way throw when memory runs out, while callers expect a result
    // code; the exception is turned into one here.
    try {
        return SetTextBlockTextUnguarded(selection, text, length, flags);
    } catch (const std::bad_alloc&) {
        return kErrPptNoMemory;
    }
}

// An overwrite runs as an insertion at the start followed by a deletion of the old text now behind
// it, so the replaced characters' runs are still there when the new text picks its formatting. In
// both halves the text record changes last, because the other records are interpreted against the
// old count.
ResultCode DPowerPointSlide::SetTextBlockTextUnguarded(PptSelection* selection,
                                                       const uint16_t* text, uint32_t length,
                                                       uint32_t flags) {
    uint32_t start = selection->start.offset;
    uint32_t end = selection->end.offset;
    // A selection made backwards has its end before its start. Only the start's block is used, so
    // both offsets count within that block.
    if (end < start)
        std::swap(start, end);
    const uint32_t index = selection->start.block;
    bool untracked = false;
    bool prepared = false;
    if (index == kPptNoteBlock && !m_hasNote) {
        // The first text of a slide's note: its notes page is made before anything else.
        if (length == 0)
            return kResultOk;
        // A note can come into being only at the start of a new change and with the caret at 0,
        // since there is no text yet to select.
        if (!(flags & kPptEditNewChange) || start != 0 || end != 0)
            return kErrPptNoSuchBlock;
        // The change is opened before any preparation, so that the records tracked by it are
        // entered in the new change and not in the one before.
        if (m_change)
            OSTX_TRY(m_change->SetupChange(1));
        bool created = false;
        OSTX_TRY(PrepareForNoteTextBlockEdit(true, &created, false));
        untracked = created;
        // Remembered for later calls that continue this change without the new-change flag; they
        // skip preparation and take the answer from here.
        m_editUntracked = untracked;
        prepared = true;
    }
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    if (block->flags & kPptBlockShownAsOther)
        return kErrPptBlockNotEditable;
    // Kept until the end, where it shows whether the edit filled an empty block or emptied a
    // filled one.
    const uint32_t before = block->charCount;
    if (end > before)
        return kErrPptSelectionRange;
    std::vector<uint16_t> current;
    OSTX_TRY(ReadBlockText(*block, &current));
    const bool inserting = length != 0;
    if (!inserting && start == end) {
        // With only a caret, the delete keys widen the selection to what they should remove. If
        // start and end are still equal afterwards there is nothing to do, and the call returns
        // before it opens a change.
        if (flags & (kPptEditDeleteForward | kPptEditDeleteBackward))
            CreateBackspaceSelection(current.data(), uint32_t(current.size()),
                                     (flags & kPptEditDeleteForward) != 0, &start, &end);
        if (start == end)
            return kResultOk;
    }
    // Typing over "abc" and its mark, 0 to 4, shortens the range to 0 to 3, so the next paragraph
    // is not pulled in. A selection of just one mark becomes a plain insertion before it. If the
    // selection ends in two marks, it stays as it is.
    if (inserting && start != end && current[end - 1] == kPptParagraphEnd &&
        (end - start == 1 || current[end - 2] != kPptParagraphEnd))
        --end; // the paragraph mark survives an overwrite
    // The caller learns what was replaced.
    selection->start.offset = start;
    selection->end.offset = end;
    if (!prepared && (flags & kPptEditNewChange)) {
        if (m_change)
            OSTX_TRY(m_change->SetupChange(1));
        // Comes before the block's own preparation: it can rebuild all the blocks, and its answer
        // decides whether their records need tracking at all.
        if (m_textInContainer)
            OSTX_TRY(PrepareSlideContainerForEdit(&untracked));
        if (index == kPptNoteBlock) {
            bool created = false;
            OSTX_TRY(PrepareForNoteTextBlockEdit(inserting, &created, untracked));
            // Either reason is enough, a container just copied or a notes page just made.
            untracked = untracked || created;
        } else {
            OSTX_TRY(PrepareForTextBlockEdit(index, inserting, untracked));
        }
        m_editUntracked = untracked;
    } else if (!prepared) {
        untracked = m_editUntracked;
    }
    // Preparation may have rebuilt the block list, so the earlier pointer must not be used any
    // further.
    OSTX_TRY(EditBlockFor(index, &block));
    if (inserting && block->text == 0)
        OSTX_TRY(CreateTextRecord(index)); // the change in progress left it without one
    // Done for deletions as well, and before the formatting and text steps, which may then count
    // in two-byte units.
    OSTX_TRY(ConvertTextRecord(index, untracked));
    if (inserting) {
        const bool replacing = start != end;
        // The empty range `start, start` together with a length means insertion. `replacing` lets
        // the choice of formatting tell an overwrite from typing at a caret.
        OSTX_TRY(EditFormattingRec(index, current, start, start, length, replacing));
        OSTX_TRY(EditSpecInfoRec(index, current, start, start, length, replacing));
        OSTX_TRY(EditInteractiveRecs(index, start, start, length));
        OSTX_TRY(EditAnimationRuns(index, start, start, length));
        OSTX_TRY(EditFieldRecs(index, start, start, length));
        OSTX_TRY(AddTextToTextRec(index, start, text, length));
    }
    if (start != end) {
        // The insertion has pushed the old text back by its own length: replacing 2 to 5 with 4
        // characters leaves 6 to 9 to delete.
        const uint32_t from = start + length;
        const uint32_t to = end + length;
        std::vector<uint16_t> now;
        OSTX_TRY(EditBlockFor(index, &block));
        // Read again because the paragraph logic needs the text as it stands now, with the
        // insertion in it and the offsets just shifted.
        OSTX_TRY(ReadBlockText(*block, &now));
        // Must come before the formatting step, which removes the very runs that show where the
        // joined paragraphs began and ended.
        if (block->extPara != 0)
            OSTX_TRY(PreprocessDeleteForAutonumberMerges(index, now, from, to));
        OSTX_TRY(EditFormattingRec(index, now, from, to, 0, false));
        OSTX_TRY(EditSpecInfoRec(index, now, from, to, 0, false));
        OSTX_TRY(EditInteractiveRecs(index, from, to, 0));
        OSTX_TRY(EditAnimationRuns(index, from, to, 0));
        OSTX_TRY(EditFieldRecs(index, from, to, 0));
        OSTX_TRY(RemoveTextFromTextRec(index, from, to));
    }
    ClearTextCache();
    if (index == kPptNoteBlock)
        return kResultOk;
    OSTX_TRY(EditBlockFor(index, &block));
    const uint32_t after = block->charCount;
    // Only a change between empty and filled matters, so ordinary typing leaves the drawing alone.
    // The block index serves as the placeholder position to look for.
    if ((before == 0) != (after == 0))
        OSTX_TRY(SetNoLineDrawDashFlag(static_cast<uint16_t>(index), after == 0, untracked));
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Indent levels.

ResultCode DPowerPointSlide::PrepareForTextBlockFormatEdit(uint32_t index, bool untracked) {
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    if (block->header == 0)
        return kErrPptBlockIndex;
    bool created = false;
    if (block->style == 0) {
        // One paragraph run of 10 bytes, made of count, indent level 0 and an empty mask, then one
        // character run of 8 bytes, made of count and an empty mask. Both counts include the final
        // paragraph mark: 5 characters give 6.
        uint8_t data[18];
        put_le32(block->charCount + 1, data);
        put_le16(0, data + 4);
        put_le32(0, data + 6);
        put_le32(block->charCount + 1, data + 10);
        put_le32(0, data + 14);
        uint32_t at = 0;
        // The style record belongs directly behind the text it describes, or behind the header
        // atom if the block has no text record.
        if (block->text != 0) {
            at = block->text + kPptHeaderSize + block->textLength;
        } else {
            uint32_t headerLength = 0;
            OSTX_TRY(
                ReadRecordFlagsIdLen(m_stream, block->header, nullptr, nullptr, &headerLength));
            at = block->header + kPptHeaderSize + headerLength;
        }
        OSTX_TRY(m_parent->CreateRecord(at, 0, kRtStyleTextPropAtom, sizeof data, data));
        OSTX_TRY(EditBlockFor(index, &block));
        // The record was inserted at `at`, so that position holds even though what followed has
        // shifted.
        block->style = at;
        block->styleLength = sizeof data;
        created = true;
    }
    if (untracked)
        return kResultOk;
    // A style record made just now is entered as new. The extended styles are tracked too, since a
    // change of level can rewrite them.
    OSTX_TRY(Track(block->style, block->styleLength, created));
    return Track(block->extPara, slide_text_edit::kSizeFromHeader, false);
}

ResultCode DPowerPointSlide::AdjustIndent(const PptSelection* selection, int32_t delta,
                                          bool untracked) {
    if (!selection)
        return kErrBadArgument;
    try {
        return AdjustIndentUnguarded(selection, delta, untracked);
    } catch (const std::bad_alloc&) {
        return kErrPptNoMemory;
    }
}

ResultCode DPowerPointSlide::AdjustIndentUnguarded(const PptSelection* selection, int32_t delta,
                                                   bool untracked) {
    uint32_t start = selection->start.offset;
    uint32_t end = selection->end.offset;
    if (end < start)
        std::swap(start, end);
    const uint32_t index = selection->start.block;
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    std::vector<uint16_t> text;
    OSTX_TRY(ReadBlockText(*block, &text));
    const uint32_t n = static_cast<uint32_t>(text.size());
    if (end > n)
        return kErrPptSelectionRange;
    // Widens the selection to whole paragraphs, from the start of the one holding `start` to the
    // end of the one holding `end`. A caret therefore changes the paragraph it stands in.
    uint32_t from = 0, to = 0, ignored = 0;
    static const uint16_t kEmpty[1] = {0}; // an empty block still has its one paragraph
    const uint16_t* units = n != 0 ? text.data() : kEmpty;
    OSTX_TRY(FindParagraphBoundaries(units, n, start, &from, &ignored));
    OSTX_TRY(FindParagraphBoundaries(units, n, end, &ignored, &to));
    // Creates the style record if there is none, so the read below finds one. The block is looked
    // up again because that creation shifts positions.
    OSTX_TRY(PrepareForTextBlockFormatEdit(index, untracked));
    OSTX_TRY(EditBlockFor(index, &block));
    std::vector<uint8_t> data;
    uint32_t oldLength = 0;
    OSTX_TRY(slide_text_edit::ReadBytes(m_stream, block->style, &data, &oldLength));
    PptRunSections runs;
    OSTX_TRY(DecodeStyleTextProp(data.data(), oldLength, n, &runs));
    // One run can cover several paragraphs. Cutting both sections at the edges keeps the change
    // from reaching neighbours: a run of 20 characters with a selection from 5 to 12 becomes runs
    // of 5, 7 and 8.
    for (std::vector<PptStyleRun>* section : {&runs.para, &runs.chars}) {
        SplitRunsAt(section, from);
        SplitRunsAt(section, to);
    }
    std::vector<size_t> selected;
    uint64_t begin = 0;
    for (size_t i = 0; i < runs.para.size(); ++i) {
        PptStyleRun& run = runs.para[i];
        // After the cuts, a run that begins inside the selection also ends inside it. The indent
        // level is the first two bytes of a paragraph run's body.
        if (begin >= from && begin < to && run.body.size() >= 2) {
            uint16_t level = get_ule16(run.body.data());
            // Only the sign of `delta` counts: a call moves the level by one step and stops at 0
            // and 4. A paragraph already at the limit keeps its level but still counts as
            // selected.
            if (delta < 0 && level > 0)
                --level;
            else if (delta > 0 && level < slide_text_edit::kMaxIndentLevel)
                ++level;
            put_le16(level, run.body.data());
            selected.push_back(i);
        }
        begin += run.count;
    }
    if (block->extPara != 0 && !selected.empty())
        OSTX_TRY(
            AdjustExtendedParaStyleIndicesAfterIndentLevelChange(index, &runs, selected, from, to));
    OSTX_TRY(EditBlockFor(index, &block));
    const std::vector<uint8_t> encoded = EncodeRuns(runs);
    // Taken after the extended styles are handled, because their rewrite can move this record.
    const uint32_t position = block->style;
    OSTX_TRY(RewriteRecord(position, oldLength, encoded));
    OSTX_TRY(EditBlockFor(index, &block));
    block->styleLength = static_cast<uint32_t>(encoded.size());
    return kResultOk;
}

// Gives the moved paragraphs the extended style of a neighbour at their new level. It works on the
// decoded runs and writes only the extended record; the caller writes the runs afterwards. Without
// a suitable neighbour, or with mixed levels in the selection, the styles stay as they are.
ResultCode DPowerPointSlide::AdjustExtendedParaStyleIndicesAfterIndentLevelChange(
    uint32_t index, PptRunSections* runs, const std::vector<size_t>& selected, uint32_t from,
    uint32_t to) {
    auto level = [&](size_t i) { return get_ule16(runs->para[i].body.data()); };
    const uint16_t shared = level(selected.front());
    for (const size_t i : selected)
        if (runs->para[i].body.size() < 2 || level(i) != shared)
            return kResultOk;
    // The nearest paragraph at the same level, passing over deeper ones, before the selection
    // and failing that after it.
    size_t reference = runs->para.size();
    // With levels 1, 2, 2 before a selection now at 1, the search passes the two deeper paragraphs
    // and takes the first. With 0, 2 it stops at the 0, since a shallower paragraph ends the list.
    for (size_t i = selected.front(); i > 0; --i) {
        const uint16_t l = level(i - 1);
        if (l == shared) {
            reference = i - 1;
            break;
        }
        if (l < shared)
            break;
    }
    if (reference == runs->para.size()) {
        for (size_t i = selected.back() + 1; i < runs->para.size(); ++i) {
            const uint16_t l = level(i);
            if (l == shared) {
                reference = i;
                break;
            }
            if (l < shared)
                break;
        }
    }
    if (reference == runs->para.size())
        return kResultOk;
    uint64_t referenceEnd = 0;
    for (size_t i = 0; i <= reference; ++i)
        referenceEnd += runs->para[i].count;
    // The last character of the reference paragraph run, whose character run supplies the index.
    // With run lengths 6, 4 and 9 and the second as reference, the end is 10 and the mark is 9.
    const uint64_t mark = referenceEnd == 0 ? 0 : referenceEnd - 1;
    PptTextBlock* block = nullptr;
    OSTX_TRY(EditBlockFor(index, &block));
    std::vector<std::vector<uint8_t>> entries;
    uint32_t extLength = 0;
    OSTX_TRY(ReadExtParaEntries(*block, &entries, &extLength));
    uint32_t referenceIndex = kPptUnknown;
    uint64_t begin = 0;
    for (const PptStyleRun& run : runs->chars) {
        if (begin <= mark && mark < begin + run.count) {
            referenceIndex = CharRunExtParaIndex(run);
            break;
        }
        begin += run.count;
    }
    // An index beyond the entries means that the reference has no extended style to pass on.
    if (referenceIndex >= entries.size())
        return kResultOk;
    // A copy, because the call below replaces the list that this entry comes from.
    const std::vector<uint8_t> referenceEntry = entries[referenceIndex];
    OSTX_TRY(SetExtendedParaStyle(&runs->chars, &entries, referenceEntry, from, to));
    OSTX_TRY(RewriteRecord(block->extPara, extLength, EncodeExtParaEntries(entries)));
    return kResultOk;
}

ResultCode DPowerPointSlide::SetExtendedParaStyle(std::vector<PptStyleRun>* chars,
                                                  std::vector<std::vector<uint8_t>>* entries,
                                                  const std::vector<uint8_t>& reference,
                                                  uint32_t from, uint32_t to) {
    // The run holding the selection's start, the one before it and the one after it.
    size_t holder = chars->size();
    uint64_t begin = 0;
    for (size_t i = 0; i < chars->size(); ++i) {
        if (begin <= from && from < begin + (*chars)[i].count) {
            holder = i;
            break;
        }
        begin += (*chars)[i].count;
    }
    // No character run covers the start of the selection, so there is no index to work from.
    if (holder == chars->size())
        return kResultOk;
    const uint32_t i = CharRunExtParaIndex((*chars)[holder]);
    const bool previousShares = holder > 0 && CharRunExtParaIndex((*chars)[holder - 1]) == i;
    const bool nextShares =
        holder + 1 < chars->size() && CharRunExtParaIndex((*chars)[holder + 1]) == i;
    // Take entries A, B and three runs at index 0 with the middle one selected. Both neighbours
    // share, so the new entry goes in at 1 with a copy of A behind it: A, new, A, B. The selected
    // run gets 1, the one after it 2, and runs that used B move from 1 to 3. If the run before
    // does not share, only the new entry goes in, at the old index itself.
    const size_t inserted = previousShares ? (nextShares ? 2 : 1) : 1;
    if (entries->size() + inserted > slide_text_edit::kMaxExtParaEntries || i > entries->size())
        return kResultOk; // no room for another index: the styles stay
    // The indices as they were, before the loop below renumbers them in place.
    const std::vector<PptStyleRun> before = *chars;
    const uint32_t target = previousShares ? i + 1 : i;
    // Old index j becomes: j below the target stays; j at or above it moves past what went in.
    // With the copy, runs after the selection that used i keep their numbering through it.
    std::vector<std::vector<uint8_t>> next(*entries);
    next.insert(next.begin() + target, reference);
    if (previousShares && nextShares)
        next.insert(next.begin() + target + 1, (*entries)[i]);
    begin = 0;
    for (PptStyleRun& run : *chars) {
        const uint64_t runEnd = begin + run.count;
        const uint32_t old = CharRunExtParaIndex(run);
        uint32_t now = old;
        if (begin >= from && runEnd <= to)
            now = target;
        else if (old >= target)
            now = old + static_cast<uint32_t>(inserted);
        else if (old == i && previousShares && nextShares && begin >= to)
            now = target + 1;
        if (now != old)
            SetExtendedParaStyleIndexInCharStyle(&run, now);
        begin = runEnd;
    }
    // Entries nothing points at any more go, and the runs follow.
    std::vector<bool> used(next.size(), false);
    for (const PptStyleRun& run : *chars)
        if (CharRunExtParaIndex(run) < used.size())
            used[CharRunExtParaIndex(run)] = true;
    std::vector<uint32_t> removed;
    for (uint32_t e = 0; e < next.size(); ++e) {
        bool wasUsed = false;
        for (const PptStyleRun& run : before)
            wasUsed = wasUsed || CharRunExtParaIndex(run) == e;
        if (!used[e] && (wasUsed || e == target || (removed.size() && removed.back() + 1 == e)))
            removed.push_back(e);
    }
    RemoveExtParaStyles(&next, chars, removed);
    entries->swap(next);
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Placeholder outline and slide deletion.

ResultCode DPowerPointSlide::FindPlaceholderLineStyle(uint32_t start, uint32_t end,
                                                      uint16_t placeholder, uint32_t* value,
                                                      uint32_t* table, unsigned depth) {
    // Groups nest and each level calls this again, so a limit keeps a damaged file from exhausting
    // the stack.
    if (depth > kPptMaxWalkDepth)
        return kErrPptDamaged;
    // Stops at the first shape that matches, in stream order; a value other than 0 ends the search
    // at the outer levels too.
    for (uint32_t at = start; at < end && *value == 0;) {
        uint16_t flags = 0, type = 0;
        uint32_t length = 0;
        OSTX_TRY(ReadHeader(at, end, &flags, &type, &length));
        const uint32_t data = at + kPptHeaderSize;
        if (type == kOfficeArtDgContainer || type == kOfficeArtSpgrContainer) {
            OSTX_TRY(FindPlaceholderLineStyle(data, data + length, placeholder, value, table,
                                              depth + 1));
        } else if (type == kOfficeArtSpContainer) {
            // A shape's property table and its client data are separate children, so both findings
            // are collected over all of them and compared only when the shape has been read
            // through.
            uint32_t lineValue = 0, optAt = 0, position = kPptUnknown;
            for (uint32_t child = data; child < data + length;) {
                uint16_t childFlags = 0, childType = 0;
                uint32_t childLength = 0;
                OSTX_TRY(ReadHeader(child, data + length, &childFlags, &childType, &childLength));
                const uint32_t childData = child + kPptHeaderSize;
                if (childType == kOfficeArtFOPT) {
                    const uint32_t entries = PptRecordInstance(childFlags);
                    // The entry count comes from the header, but the table's own length limits it
                    // as well: 12 bytes of data allow at most 2 entries of 6 bytes.
                    for (uint32_t e = 0; e < entries && (e + 1) * 6 <= childLength; ++e) {
                        uint8_t entry[6];
                        OSTX_TRY(m_stream->Seek(childData + e * 6));
                        OSTX_TRY(m_stream->Read(6, entry));
                        // The two upper bits of the id are flags and are masked off. The value
                        // follows the two id bytes, hence the 2 added to its position.
                        if ((get_ule16(entry) & 0x3FFF) == slide_text_edit::kLineStyleBooleans) {
                            lineValue = childData + e * 6 + 2;
                            optAt = child;
                            break;
                        }
                    }
                } else if (childType == kOfficeArtClientData && childLength >= 12) {
                    // The 12 bytes asked for above are a record header and the 4-byte position.
                    // Only the record at the very start of the client data is looked at.
                    uint16_t atomType = 0;
                    uint32_t atomLength = 0;
                    OSTX_TRY(ReadHeader(childData, childData + childLength, nullptr, &atomType,
                                        &atomLength));
                    if (atomType == kRtPlaceholderAtom && atomLength >= 4) {
                        uint8_t word[4];
                        OSTX_TRY(ReadRecordPrefix(m_stream, childData, word, 4));
                        position = get_ule32(word);
                    }
                }
                child = childData + childLength;
            }
            if (lineValue != 0 && position == placeholder) {
                *value = lineValue;
                *table = optAt;
            }
        }
        at = data + length;
    }
    return kResultOk;
}

// Sets or clears one bit in the line properties of the placeholder's shape, according to whether
// its text is empty. A slide without a drawing, or a drawing without such a shape or property, is
// left as it is and is no error.
ResultCode DPowerPointSlide::SetNoLineDrawDashFlag(uint16_t placeholder, bool set, bool untracked) {
    if (m_drawing == 0)
        return kResultOk;
    uint32_t value = 0, table = 0;
    const uint32_t data = m_drawing + kPptHeaderSize;
    uint32_t drawingLength = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_stream, m_drawing, nullptr, nullptr, &drawingLength));
    OSTX_TRY(FindPlaceholderLineStyle(data, data + drawingLength, placeholder, &value, &table, 0));
    if (value == 0)
        return kResultOk;
    // Skipped when the drawing or the whole slide container is already tracked, because either one
    // includes this byte. Otherwise the property table alone is tracked, or the whole drawing when
    // the text lies outside the container.
    if (!untracked && !IsTracked(m_drawing) && !IsTracked(m_container))
        OSTX_TRY(m_textInContainer ? Track(table, slide_text_edit::kSizeFromHeader, false)
                                   : Track(m_drawing, drawingLength, false));
    uint8_t byte = 0;
    OSTX_TRY(m_stream->Seek(value));
    OSTX_TRY(m_stream->Read(1, &byte));
    // Values are stored low byte first, so the flag is bit 0 of the first byte: 08 becomes 09 when
    // set, and the other bits stay.
    byte = static_cast<uint8_t>(set ? (byte | 0x01) : (byte & ~0x01));
    // Reading moved the stream on by one byte, so it goes back before the write. One byte replaces
    // another, nothing shifts, and the parent's rewrite is not needed.
    OSTX_TRY(m_stream->Seek(value));
    return m_stream->Write(1, &byte);
}

// Takes the address of the stored position so that it can be cleared before the removal. The
// record is tracked while it is still there, since its contents are gone afterwards. Position 0
// means that there is no such record.
ResultCode DPowerPointSlide::DestroyTracked(uint32_t* position) {
    if (*position == 0)
        return kResultOk;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_stream, *position, nullptr, nullptr, &length));
    OSTX_TRY(Track(*position, length, false));
    const uint32_t at = *position;
    *position = 0; // the record goes: its place must not follow the shift
    return m_parent->DestroyRecord(at);
}

ResultCode DPowerPointSlide::DeleteTextBlocks() {
    // Text inside the slide container goes with the container, so there is nothing to take out
    // here.
    if (m_textInContainer)
        return kResultOk;
    OSTX_TRY(m_parent->FlushWatchedContainers());
    ClearTextCache();
    for (unsigned b = 0; b < m_blocks.GetCount(); ++b) {
        // Other text of the slide list goes too: left behind, it would belong to the slide
        // before once this slide's persist atom is gone.
        if (m_blocks.GetData()[b].kind != kPptKindSlideList || m_blocks.GetData()[b].shapeId != 0)
            continue;
        // Each removal shifts the records still to go; read each place afresh.
        for (uint32_t PptTextBlock::*field :
             {&PptTextBlock::header, &PptTextBlock::text, &PptTextBlock::style,
              &PptTextBlock::ruler, &PptTextBlock::spec})
            OSTX_TRY(DestroyTracked(&(m_blocks.GetData()[b].*field)));
        PptTextBlock& block = m_blocks.GetData()[b];
        if (block.interactive) {
            for (unsigned i = 0; i < block.interactive->GetCount(); ++i) {
                // Each address is formed anew for every call, so it leads to the position as the
                // removals before it have left it.
                OSTX_TRY(DestroyTracked(&m_blocks.GetData()[b].interactive->GetData()[i].info));
                OSTX_TRY(DestroyTracked(&m_blocks.GetData()[b].interactive->GetData()[i].range));
            }
        }
        if (block.fields)
            for (unsigned i = 0; i < block.fields->GetCount(); ++i)
                OSTX_TRY(DestroyTracked(&m_blocks.GetData()[b].fields->GetData()[i]));
        // The block stays in the list, but with its records gone it has to count as empty.
        m_blocks.GetData()[b].textLength = 0;
        m_blocks.GetData()[b].charCount = 0;
    }
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
