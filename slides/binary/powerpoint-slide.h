// DPowerPointSlide: one slide, main master or title master of a binary presentation. It copies
// nothing of the slide into memory: it keeps, for every text block, the working stream's
// positions of the records that hold its text and formatting, the same for the slide's note,
// the slide's atoms and colour scheme, where its drawing lies, and the shapes last walked.
// Every position follows the data shifts broadcast on the model's channel.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/messages.h"
#include "core/result.h"
#include "slides/binary/ppt-formats.h"
#include "slides/binary/ppt-parent-file.h"
#include "slides/binary/selection.h"
#include "slides/binary/shape-render-data.h"
#include "slides/binary/slide-interface.h"
#include "slides/binary/text-edit-runs.h"

// Forward declarations are enough for these three because the header uses them through pointers
// alone; a by-value member would need the full definition.
class VFile;
class VString;
class DListenerManager;

namespace Brommel_Ostrane_Stagewell {

struct PrvExtParaAtom;
class DPowerPointChange;

// Kinds of a text block: where its records were found.
constexpr uint32_t kPptKindSlideList = 1000;
constexpr uint32_t kPptKindSlide = 1006;
constexpr uint32_t kPptKindNotes = 1008;
constexpr uint32_t kPptKindMainMaster = 1016;
constexpr uint32_t kPptKindTextbox = 202;

// Range lengths of a text parse that stand for a walk's own end.
constexpr uint32_t kPptRangeSlideEntry = 0xFFFFFFFE; // this slide's entry in the slide list
// These two values are marks, not byte counts, so a parse has to recognise them before it adds the
// length to a start: 0x10 + 0xFFFFFFFE wraps round to 0x0E. kPptRangeFirstRecord is far smaller
// than the other two, so a single "at or above" test cannot catch all three.
constexpr uint32_t kPptRangeNotes = 0xFFFFFFFD;      // one notes container
constexpr uint32_t kPptRangeFirstRecord = 0x7FFF7FFF;

/// An InteractiveInfo record and the TextInteractiveInfoAtom that places it in the text.
struct PptInteractiveRange {
    // Both members are stream positions, not character offsets; the characters covered are stored
    // inside the atom that range points to. Both have to move when bytes are inserted before them.
    uint32_t info;
    uint32_t range;
};

/// Where a text block's records lie (0: none).
struct PptTextBlock {
    uint32_t kind;
    uint32_t shapeId;
    uint32_t header;
    uint16_t instance;
    uint32_t textType;
    uint32_t text;
    uint16_t textRecord; // TextCharsAtom or TextBytesAtom
    // Bytes and characters differ by record type: 20 bytes are 10 characters in a TextCharsAtom
    // but 20 in a TextBytesAtom. An edit has to keep textRecord, textLength and charCount in step.
    uint32_t textLength; // bytes
    uint32_t charCount;
    uint32_t style;
    uint32_t styleLength;
    uint32_t ruler;
    uint32_t rulerLength;
    uint32_t spec;
    uint32_t specLength;
    uint32_t extPara;
    uint32_t flags;
    // Copying the struct copies this pointer and the next one, not the vectors behind them. A copy
    // therefore shares them with the slide's own block and must not free them as well.
    DVector<uint32_t>* fields;                 // field MetaCharAtom positions; owned
    DVector<PptInteractiveRange>* interactive; // owned
};

/// [MS-PPT] SlideAtom.
struct PptSlideAtom {
    // The members follow the order of the record's data: 4 + 8 + 4 + 4 + 2 bytes, 22 in all, which
    // the compiler pads to 24.
    uint32_t layout;
    uint8_t placeholders[8];
    uint32_t masterId;
    uint32_t notesId;
    // The bits are independent. A value of 5 takes objects and background from the master but
    // keeps the slide's own colour scheme.
    uint16_t flags; // bit 0 master objects, 1 master scheme, 2 master background
};

/// [MS-PPT] SlideShowSlideInfoAtom.
struct PSR_SSSlideInfoAtom {
    // The members fall at offsets 0, 4, 8, 9, 10, 12 and 13 and fill 16 bytes without padding, the
    // size of the record's data. Reordering or widening one breaks that match.
    int32_t slideTime;
    uint32_t soundRef;
    uint8_t effectDirection;
    uint8_t effectType;
    uint16_t flags;
    uint8_t speed;
    uint8_t unused[3];
};

// Ties a text index to the id of a shape, for slides whose drawing refers to text that is kept
// outside the shape.
struct PptOutlineTextRef {
    uint32_t index;
    uint32_t shapeId;
};

// Links an animated piece of text to its shape and to the two time nodes that the animation walk
// was inside when it found the piece.
struct PptAnimationRun {
    uint32_t visualShape;
    uint32_t shapeId;
    uint32_t clickNode;
    uint32_t effectNode;
};

// One entry of the table used when a slide container is copied: the id found in the shape and the
// id that takes its place.
struct PptShapeIdPair {
    uint32_t oldId;
    uint32_t newId;
};

// One picture and the number of times the walked shapes use it, so that a copied slide can account
// for its references.
struct PptPictureUse {
    uint32_t blip;
    uint32_t count;
};

// Flags of SetTextBlockText.
constexpr uint32_t kPptEditDeleteForward = 0x01;
// The edit flags are separate bits and are combined with OR: a reported Backspace that opens a new
// undo step is 0x02 | 0x10 | 0x20 = 0x32. The two delete flags matter for an empty selection,
// which they widen in opposite directions.
constexpr uint32_t kPptEditDeleteBackward = 0x02;
/// The edit starts a new undoable change (its records are prepared and tracked).
constexpr uint32_t kPptEditNewChange = 0x10;
/// Reported to the views with the data change.
constexpr uint32_t kPptEditReported = 0x20;

/// A selection that is not in one block, or offsets past the block's text.
constexpr ResultCode kErrPptSelectionRange = 0x07372C0D;
/// Text the model may not edit (other text, textboxes), or a block index past the end.
constexpr ResultCode kErrPptBlockNotEditable = 0x07372C11;

/// The paragraph around `offset`: [start, end) includes its carriage return; a last paragraph
/// without one ends one past the text. kErrPptNoMemory without text.
OSTX_NODISCARD ResultCode FindParagraphBoundaries(const uint16_t* text, uint32_t length,
                                                  uint32_t offset, uint32_t* start, uint32_t* end);

// Creation has two steps: the constructor yields an empty object holding one reference, then Init
// connects it to the parent file and the listeners and can report failure. Text is reached by
// block index, the drawing through one shared cursor. Edits change records in the stream and
// depend on the shift messages to keep the stored positions right, so a stored position that
// ShiftBlock or HandleDataShiftMessage overlooks would point into the wrong record after the first
// change of size.
class DPowerPointSlide : public ISlide, public IListener {
public:
    // Leaves the parent, stream and listener pointers null; they have no use until Init has
    // succeeded.
    DPowerPointSlide();

    // ISlide.
    int32_t AddRef() override;
    // Gives up one reference. The count starts at 1 for the creator, so the creator owes one
    // Release even if it never called AddRef.
    int32_t Release() override;
    OSTX_NODISCARD ResultCode GetSlideID(uint32_t* id) override;
    OSTX_NODISCARD ResultCode GetMasterSlideID(uint32_t* id) override;
    OSTX_NODISCARD ResultCode GetTitleTextBlock(uint32_t* index) override;
    // The count is not fixed for the life of the slide: AddTextboxesAsTextBlocks can append
    // blocks, so a caller that has kept the number must ask again afterwards.
    OSTX_NODISCARD ResultCode GetTextBlockCount(uint32_t* count) override;
    OSTX_NODISCARD ResultCode GetTextBlockType(uint32_t index, uint32_t* type) override;
    OSTX_NODISCARD ResultCode GetTextBlockText(uint32_t index, uint16_t** text,
                                               uint32_t* length) override;
    // Runs are addressed by position in the list, and the run's length comes back with its format.
    // A caller walks a block by starting at run 0 and adding up the lengths. The index has 16
    // bits, so it must not be allowed to pass 65535 and wrap to 0.
    OSTX_NODISCARD ResultCode GetTextBlockParaFmtRun(uint32_t index, uint32_t textType,
                                                     uint16_t runIndex, uint32_t* runLength,
                                                     uint16_t* indentLevel,
                                                     PowerPointParaFormat* format) override;
    OSTX_NODISCARD ResultCode GetTextBlockCharFmtRun(uint32_t index, uint32_t textType,
                                                     uint16_t runIndex, uint32_t* runLength,
                                                     PowerPointCharFormat* format) override;
    OSTX_NODISCARD ResultCode GetTextBlockAutoNumber(uint32_t index, uint32_t textType,
                                                     uint32_t charOffset, VString* text,
                                                     bool* isBulletCharacter) override;
    OSTX_NODISCARD ResultCode GetTextBlockFlags(uint32_t index, uint32_t* flags) override;
    OSTX_NODISCARD ResultCode GetNoteBlockParagraphBounds(uint32_t index, uint32_t offset,
                                                          uint32_t* start, uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetSlideLayout(uint32_t* layout) override;
    OSTX_NODISCARD ResultCode GetLayoutPlaceholderType(uint32_t i, uint32_t* type) override;
    OSTX_NODISCARD ResultCode AddTextboxesAsTextBlocks() override;
    OSTX_NODISCARD ResultCode HasNote(bool* has) override;
    OSTX_NODISCARD ResultCode GetNote(uint16_t** text, uint32_t* length) override;
    // Copies a piece of the note into the caller's buffer. Advance offset by *copied rather than
    // by count, since the last piece can be shorter: 250 characters read 100 at a time come as
    // 100, 100 and 50.
    OSTX_NODISCARD ResultCode GetNoteInParts(uint32_t offset, uint16_t* buffer, uint32_t count,
                                             uint32_t* copied) override;
    OSTX_NODISCARD ResultCode GetDimensions(uint32_t* width, uint32_t* height) override;
    // Concerns bit 2 of the slide atom's flags, which is separate from the colour scheme's bit 1.
    OSTX_NODISCARD ResultCode UsesMasterSlideBackground(bool* uses) override;
    OSTX_NODISCARD ResultCode LoadMasterTextStyles() override;
    OSTX_NODISCARD ResultCode HasDrawing(bool* has) override;
    OSTX_NODISCARD ResultCode GetRGB(uint32_t colour, uint8_t* flag, uint8_t* red, uint8_t* green,
                                     uint8_t* blue) override;
    OSTX_NODISCARD ResultCode
    RenderSlideBackground(IPowerPointModelDrawCallback* callback) override;
    OSTX_NODISCARD ResultCode RenderSlideObjects(IPowerPointModelDrawCallback* callback,
                                                 bool quiet) override;
    OSTX_NODISCARD ResultCode SetBackgroundRenderCache(DPowerPointSlideRenderingCache*) override;
    // An end found by FindParagraphBoundaries can lie past the text. In five characters "ab",
    // carriage return, "cd", offset 1 gives [0, 3) and offset 4 gives [3, 6). Limit the end to the
    // text length before reading up to it.
    OSTX_NODISCARD ResultCode GetTextBlockParagraphBoundaries(uint32_t index, uint32_t offset,
                                                              uint32_t* start,
                                                              uint32_t* end) override;
    // IListener: the model's channel.
    OSTX_NODISCARD ResultCode HandleMessage(unsigned channel, IMessage* message) override;

    // Supplies what the constructor cannot: the parent file, the listener manager and the key that
    // identifies this slide in the file. A failure is reported through the result, so the caller
    // still holds its reference and has to release it.
    OSTX_NODISCARD ResultCode Init(IPowerPointParentFile* parent, DListenerManager* listeners,
                                   uint32_t slideKey, DVector<PrvExtParaAtom>* extParaAtoms);
    OSTX_NODISCARD ResultCode GetSlideshowInfoAtom(PSR_SSSlideInfoAtom* info);
    OSTX_NODISCARD ResultCode UsesMasterSlideColorScheme(bool* uses);
    OSTX_NODISCARD ResultCode GetNoteEditSupport(bool* supported);
    OSTX_NODISCARD ResultCode GetColorScheme(PowerPointColorScheme* scheme);
    // The master's scheme is kept apart from the slide's own, so loading it does not overwrite the
    // colours the slide carries itself.
    OSTX_NODISCARD ResultCode LoadMasterSlideColorScheme(PowerPointColorScheme* scheme);
    OSTX_NODISCARD ResultCode FindShape(uint32_t shapeId, ShapeRenderData* shape);
    // Moves the stored positions that lie behind a change in the stream. With position 500 and
    // delta +20, a record at 800 is now at 820 while one at 400 stays. A stored 0 means "no
    // record" and has to remain 0.
    OSTX_NODISCARD ResultCode HandleDataShiftMessage(uint32_t position, int32_t delta);
    /// Forgets the text read into the cache (after an edit, undo or redo).
    void ClearTextCache();

    // Shape-id remapping when the file copies a slide container.
    OSTX_NODISCARD ResultCode GetMaxShapeID(uint32_t* id);
    // Pairs the collected ids with new ones starting from firstId. The ids must have been gathered
    // by a walk with remap false before this, and a walk with remap true needs the finished pairs.
    OSTX_NODISCARD ResultCode CreateNewShapeIDArray(uint32_t firstId);
    OSTX_NODISCARD ResultCode ParseSlideContainerForShapeInfo(uint32_t position, uint32_t length,
                                                              bool remap);
    OSTX_NODISCARD ResultCode UpdateShapeList();
    // Here i counts entries of the picture list and must be below GetPicBlipCount; it is not the
    // blip index, which is returned.
    OSTX_NODISCARD ResultCode GetPicBlipInfo(uint32_t i, uint32_t* blipIndex, uint32_t* count);
    unsigned GetPicBlipCount() const { return m_pictures.GetCount(); }

    // Drawing cursor.
    OSTX_NODISCARD ResultCode GetDrawingRecord(bool first, uint8_t** atom, uint32_t* position,
                                               uint16_t* flags = nullptr, uint16_t* type = nullptr,
                                               uint32_t* length = nullptr);
    // Steps the drawing cursor back so that the record just read is delivered again. A single
    // earlier position is remembered, so two steps back in a row are not possible.
    OSTX_NODISCARD ResultCode BackupDrawingRecord();
    // Counterpart of GetDrawingRecord for the atom it handed out. It takes the address of the
    // pointer, so the caller's variable can be cleared too.
    void FreeDrawingRecord(uint8_t** atom);

    // The formatting runs of a block.
    OSTX_NODISCARD ResultCode GetTextBlockParaFormatRunFromCharOffset(
        uint32_t index, uint32_t textType, uint32_t charOffset, uint16_t* runIndex,
        uint32_t* runLength, uint16_t* indentLevel, PowerPointParaFormat* format);
    // Finds the run that covers a character. With runs of 5 and 7 characters, offset 6 falls in
    // run 1, which covers [5, 12). The index returned can then be used with GetTextBlockCharFmtRun
    // to go on from there.
    OSTX_NODISCARD ResultCode GetTextBlockCharFormatRunFromCharOffset(
        uint32_t index, uint32_t textType, uint32_t charOffset, uint16_t* runIndex,
        uint32_t* runLength, PowerPointCharFormat* format);
    OSTX_NODISCARD ResultCode GetIndentLevel(uint32_t index, uint32_t charOffset, uint16_t* level);
    OSTX_NODISCARD ResultCode GetTextBlockExtendedParaFmtFromCharOffset(
        uint32_t index, uint32_t textType, uint16_t level, uint32_t charOffset,
        PowerPointExtendedParaFormat* format);
    OSTX_NODISCARD ResultCode GetTextBlockNumExtendedParaStyles(uint32_t index, uint32_t* count);

    // Text edits (slide-text-edit.cpp). Block kPptNoteBlock is the note.
    /// Replaces the selected text; `selection` comes back holding the range replaced (Delete
    /// and Backspace widen an empty one by a character).
    OSTX_NODISCARD ResultCode SetTextBlockText(PptSelection* selection, const uint16_t* text,
                                               uint32_t length, uint32_t flags);
    /// Raises (delta > 0) or lowers the indent level of the selected paragraphs.
    OSTX_NODISCARD ResultCode AdjustIndent(const PptSelection* selection, int32_t delta,
                                           bool untracked);
    /// Removes the slide's text records from the slide list (the slide is being deleted).
    OSTX_NODISCARD ResultCode DeleteTextBlocks();
    /// Once per slide whose text lives in its container: moves the container for fast save
    /// and reads its text again; `untracked` tells that the container was copied whole.
    OSTX_NODISCARD ResultCode PrepareSlideContainerForEdit(bool* untracked);
    // Here placeholder selects a shape by its placeholder, not by shape id or block index.
    OSTX_NODISCARD ResultCode SetNoLineDrawDashFlag(uint16_t placeholder, bool set,
                                                    bool untracked);
    // Tells whether the text lies in the slide's own container rather than in the slide list. In
    // the first case the container has to go through PrepareSlideContainerForEdit before its text
    // is changed.
    bool IsTextInContainer() const { return m_textInContainer; }

    // What the slide read, for listings and tests.
    OSTX_NODISCARD ResultCode GetTextBlock(uint32_t index, PptTextBlock* block) const;
    // Null means the slide has no note. Otherwise the pointer leads to the slide's own member,
    // whose positions change with later edits and which ends with the slide.
    const PptTextBlock* GetNoteBlock() const { return m_hasNote ? &m_note : nullptr; }
    const PSR_SlidePersistAtom* GetPersistAtom() const { return m_persist; }
    const PptSlideAtom& GetSlideAtom() const { return m_slideAtom; }
    // The value holds only until the next data shift; ask again after an edit instead of keeping
    // it.
    uint32_t GetContainerPosition() const { return m_container; }
    uint32_t GetDrawingPosition() const { return m_drawing; }
    uint32_t GetTextboxCount() const { return m_textboxCount; }
    bool IsMainMaster() const { return m_mainMaster; }
    // This getter and the next two return the live vectors, not copies. An edit, a reload or a
    // shape walk can change them, so do not hold elements across such calls.
    const DVector<PptOutlineTextRef>& GetOutlineTextRefs() const { return m_outlineRefs; }
    const DVector<PptAnimationRun>& GetAnimationRuns() const { return m_animationRuns; }
    const DVector<PptShapeIdPair>& GetShapeIds() const { return m_shapeIds; }
    unsigned GetShapeCount() const { return m_shapes.GetCount(); }

protected:
    // Protected so that outside code cannot delete the slide or place it on the stack; its life
    // ends through Release.
    ~DPowerPointSlide() override;

private:
    struct Walk; // one text parse's pending block
    // A record header is 8 bytes: 16 bits of flags, 16 of type, 32 of length. The low 4 bits of
    // flags are the version and the upper 12 the instance, so 0x0031 is version 1, instance 3. The
    // length leaves out the header: with length 24 the next record starts 32 bytes on. The end
    // argument is the limit of the enclosing range.
    OSTX_NODISCARD ResultCode ReadHeader(uint32_t position, uint32_t end, uint16_t* flags,
                                         uint16_t* type, uint32_t* length);
    // Here length is either a byte count or one of the kPptRange marks. The kind and shape id are
    // passed in because the text records themselves do not say where they were found.
    OSTX_NODISCARD ResultCode ParsePowerPointStream(uint32_t start, uint32_t length, uint32_t kind,
                                                    uint32_t shapeId, unsigned depth = 0);
    // A block's formatting records follow its text, so the block is complete only when the next
    // one begins or the range ends. The last block of a range needs this call too, or it would be
    // lost.
    OSTX_NODISCARD ResultCode FinishBlock(Walk* walk, uint32_t lastRecord);
    // The list and the caller's struct point to the same fields and interactive vectors after a
    // plain copy, so ownership has to pass to exactly one of them.
    OSTX_NODISCARD ResultCode AddBlock(const PptTextBlock& block);
    OSTX_NODISCARD ResultCode ParseSlideContainer();
    OSTX_NODISCARD ResultCode ExamineSlideContainerForTextInfo();
    OSTX_NODISCARD ResultCode FindShapeExtPara(uint32_t start, uint32_t end, uint32_t* position,
                                               unsigned depth);
    // The shape id goes by pointer because it comes from an earlier record than the text: within a
    // shape container the shape's own atom precedes its textbox, and the id has to survive from
    // one record to the next.
    OSTX_NODISCARD ResultCode ParseSlideContainerForText(uint32_t start, uint32_t end, Walk* walk,
                                                         uint32_t* shapeId, unsigned depth);
    // The two nodes go by value, so what a nested container sets does not leak into its siblings,
    // while the shape id goes by pointer and is shared across levels.
    OSTX_NODISCARD ResultCode ParseSlideContainerForAnimation(uint32_t start, uint32_t end,
                                                              uint32_t* shapeId, unsigned depth,
                                                              uint32_t clickNode,
                                                              uint32_t effectNode,
                                                              unsigned nesting);
    OSTX_NODISCARD ResultCode ShapeInfoWalk(uint32_t start, uint32_t end, bool remap,
                                            unsigned depth);
    OSTX_NODISCARD ResultCode NoteShapeId(uint32_t position, bool remap);
    OSTX_NODISCARD ResultCode NotePicture(uint32_t position, uint32_t length);
    OSTX_NODISCARD ResultCode ReadSlideAtom(uint32_t position, uint32_t length);
    OSTX_NODISCARD ResultCode ReadSlideShowInfo(uint32_t position, uint32_t length);
    OSTX_NODISCARD ResultCode ReadColorScheme(uint32_t position, uint32_t length);
    // No start is passed: the search goes on from the drawing cursor, and its outcome depends on
    // where the last reader left it.
    OSTX_NODISCARD ResultCode SearchDrawingContainer(uint32_t end, unsigned depth);
    OSTX_NODISCARD ResultCode AddCurrentDrawingRecordAsTextbox(uint32_t shapeId, uint32_t position,
                                                               uint32_t length, uint32_t* index);
    OSTX_NODISCARD ResultCode LoadText(const PptTextBlock& block, uint32_t* chars);
    // The block returned belongs to the slide. Adding blocks can move the list's storage, so fetch
    // the pointer again afterwards.
    OSTX_NODISCARD ResultCode BlockFor(uint32_t index, const PptTextBlock** block);
    uint32_t ValidBlockCount() const;
    void BlankSlideNumbers(const PptTextBlock& block, uint16_t* text, uint32_t from,
                           uint32_t count);
    void FreeBlock(PptTextBlock* block);
    void FreeEverything();
    // Has to cover the record positions of the block, including those inside its two vectors, and
    // leave lengths, counts and the shape id alone. It works on one block, so the note needs its
    // own call beside those for the list.
    void ShiftBlock(PptTextBlock* block, uint32_t position, int32_t delta);

    // Text edits (slide-text-edit.cpp).
    OSTX_NODISCARD ResultCode EditBlockFor(uint32_t index, PptTextBlock** block);
    // Gives the edit its own copy of the characters, which stays valid while the records are
    // rewritten and the text cache is dropped.
    OSTX_NODISCARD ResultCode ReadBlockText(const PptTextBlock& block,
                                            std::vector<uint16_t>* text);
    bool IsTracked(uint32_t position);
    // Here isNew separates a record that has just been created from one with earlier contents:
    // undoing the first means removing it, undoing the second means restoring it.
    OSTX_NODISCARD ResultCode Track(uint32_t position, uint32_t size, bool isNew);
    OSTX_NODISCARD ResultCode TrackTextBlockEdit(const PptTextBlock& block, bool newRecord);
    // When the new data differs in size from oldLength, what follows moves by the difference: 40
    // bytes replaced by 46 push later records 6 bytes on. Positions held in local variables are
    // stale after this call; read them from the block again.
    OSTX_NODISCARD ResultCode RewriteRecord(uint32_t position, uint32_t oldLength,
                                            const std::vector<uint8_t>& data);
    bool CheckTextAnimation(uint32_t index, uint32_t* shapeId) const;
    OSTX_NODISCARD ResultCode PrepareForTextBlockAnimationEdit(uint32_t shapeId);
    // Needed because a block can exist without a text record (text is 0), and inserting requires a
    // record to insert into.
    OSTX_NODISCARD ResultCode CreateTextRecord(uint32_t index);
    OSTX_NODISCARD ResultCode PrepareForTextBlockEdit(uint32_t index, bool inserting,
                                                      bool untracked);
    OSTX_NODISCARD ResultCode ReparseNote();
    OSTX_NODISCARD ResultCode PrepareForNoteTextBlockEdit(bool inserting, bool* created,
                                                          bool untracked);
    // A TextBytesAtom stores one byte per character and cannot hold a code above 0x00FF; such text
    // needs a TextCharsAtom. Ten characters then take 20 bytes instead of 10, so later records
    // move.
    OSTX_NODISCARD ResultCode ConvertTextRecord(uint32_t index, bool untracked);
    OSTX_NODISCARD ResultCode AddTextToTextRec(uint32_t index, uint32_t offset,
                                               const uint16_t* text, uint32_t count);
    OSTX_NODISCARD ResultCode RemoveTextFromTextRec(uint32_t index, uint32_t start,
                                                    uint32_t end);
    // Here and in the next four methods, [start, end) is the range removed and inserted the number
    // of characters put in its place. With start 3, end 5 and inserted 4, the text grows by 4 - 2
    // = 2, and a boundary at 8 belongs at 10. Run lengths must add up to the new text again.
    OSTX_NODISCARD ResultCode EditFormattingRec(uint32_t index, const std::vector<uint16_t>& text,
                                                uint32_t start, uint32_t end, uint32_t inserted,
                                                bool replacing);
    OSTX_NODISCARD ResultCode EditSpecInfoRec(uint32_t index, const std::vector<uint16_t>& text,
                                              uint32_t start, uint32_t end, uint32_t inserted,
                                              bool replacing);
    OSTX_NODISCARD ResultCode EditInteractiveRecs(uint32_t index, uint32_t start, uint32_t end,
                                                  uint32_t inserted);
    OSTX_NODISCARD ResultCode EditFieldRecs(uint32_t index, uint32_t start, uint32_t end,
                                            uint32_t inserted);
    OSTX_NODISCARD ResultCode EditAnimationRuns(uint32_t index, uint32_t start, uint32_t end,
                                                uint32_t inserted);
    OSTX_NODISCARD ResultCode NeutraliseTimeNode(uint32_t position);
    // Reads the runs again from the container, since edits to animation records can leave the
    // stored list out of date.
    OSTX_NODISCARD ResultCode ReloadAnimationRuns();
    OSTX_NODISCARD ResultCode ReadExtParaEntries(const PptTextBlock& block,
                                                 std::vector<std::vector<uint8_t>>* entries,
                                                 uint32_t* length);
    // Paragraph runs refer to extended entries by index, so the entries and the runs in after have
    // to change together; that is why after can be modified and before cannot.
    OSTX_NODISCARD ResultCode UpdateExtendedParagraphStyleAtom(
        uint32_t index, const std::vector<PptStyleRun>& before, std::vector<PptStyleRun>* after);
    // Has to run while the text still contains the range, because it needs the paragraphs on both
    // sides of the deletion before they merge.
    OSTX_NODISCARD ResultCode PreprocessDeleteForAutonumberMerges(
        uint32_t index, const std::vector<uint16_t>& text, uint32_t start, uint32_t end);
    OSTX_NODISCARD ResultCode SetTextBlockTextUnguarded(PptSelection* selection,
                                                        const uint16_t* text, uint32_t length,
                                                        uint32_t flags);
    OSTX_NODISCARD ResultCode PrepareForTextBlockFormatEdit(uint32_t index, bool untracked);
    OSTX_NODISCARD ResultCode AdjustIndentUnguarded(const PptSelection* selection,
                                                    int32_t delta, bool untracked);
    OSTX_NODISCARD ResultCode AdjustExtendedParaStyleIndicesAfterIndentLevelChange(
        uint32_t index, PptRunSections* runs, const std::vector<size_t>& selected, uint32_t from,
        uint32_t to);
    OSTX_NODISCARD ResultCode SetExtendedParaStyle(std::vector<PptStyleRun>* chars,
                                                   std::vector<std::vector<uint8_t>>* entries,
                                                   const std::vector<uint8_t>& reference,
                                                   uint32_t from, uint32_t to);
    OSTX_NODISCARD ResultCode FindPlaceholderLineStyle(uint32_t start, uint32_t end,
                                                       uint16_t placeholder, uint32_t* value,
                                                       uint32_t* table, unsigned depth);
    // Takes the position by address so that it can be set to 0, "no record", once the record is
    // gone.
    OSTX_NODISCARD ResultCode DestroyTracked(uint32_t* position);

    // Runs (slide-runs.cpp).
    OSTX_NODISCARD ResultCode ReadAtom(uint32_t position, uint8_t** data, uint32_t* length);
    uint32_t ResolveType(const PptTextBlock& block, uint32_t textType) const;

    // Drawing (slide-render.cpp).
    OSTX_NODISCARD ResultCode RenderSpContainer(IPowerPointModelDrawCallback* callback, bool quiet,
                                                uint32_t end, ShapeRenderData* parent,
                                                ShapeRenderData* out, unsigned depth);
    // A group holds shapes and further groups, and its first shape describes the group itself, so
    // that one has to be read before the children can be placed.
    OSTX_NODISCARD ResultCode RenderSpgrContainer(IPowerPointModelDrawCallback* callback,
                                                  bool quiet, uint32_t end, ShapeRenderData* parent,
                                                  unsigned depth);
    // The instance is the number of properties. Each takes 6 bytes in a fixed table and longer
    // values follow it: with instance 3 the table is 18 bytes and the extra data starts at byte
    // 18. Both parts have to be checked against length.
    OSTX_NODISCARD ResultCode ParseOpt(const uint8_t* data, uint32_t length, uint16_t instance,
                                       ShapeRenderData* shape);
    OSTX_NODISCARD ResultCode SaveShape(const ShapeRenderData& shape);

    int32_t m_refCount = 1;
    IPowerPointParentFile* m_parent = nullptr;
    DListenerManager* m_listeners = nullptr;
    // Remembers whether the slide is registered on the channel, so that clean-up removes a
    // registration only if there is one.
    bool m_listening = false;
    DPowerPointChange* m_change = nullptr;
    VFile* m_stream = nullptr;
    uint32_t m_key = 0;
    PSR_SlidePersistAtom* m_persist = nullptr;
    PSR_NotePersistAtom* m_notesPersist = nullptr;
    DVector<PptTextBlock> m_blocks;
    PptTextBlock m_note{};
    // Needed beside m_note because that struct always exists and a zeroed one does not by itself
    // tell that there is no note.
    bool m_hasNote = false;
    uint32_t m_textboxCount = 0;
    bool m_textboxesAdded = false;
    PptSlideAtom m_slideAtom{};
    PSR_SSSlideInfoAtom m_showInfo{};
    PowerPointColorScheme m_scheme;
    PowerPointColorScheme m_masterScheme;
    // A separate flag, because a scheme that was never loaded cannot be told from a loaded one by
    // its colours.
    bool m_masterSchemeLoaded = false;
    uint32_t m_container = 0;
    uint32_t m_drawing = 0;
    uint32_t m_drawingLength = 0;
    // Shared by the drawing readers, rendering and the textbox search; a walk started inside
    // another moves the outer one's place as well.
    uint32_t m_cursor = 0;
    uint32_t m_previous = 0;
    bool m_mainMaster = false;
    bool m_textInContainer = false;
    bool m_containerParsed = false;
    DVector<PptOutlineTextRef> m_outlineRefs;
    DVector<PptAnimationRun> m_animationRuns;
    DVector<PptShapeIdPair> m_shapeIds;
    DVector<PptPictureUse> m_pictures;
    DVector<ShapeRenderData> m_shapes;
    // Text edits: the container was prepared (and copied whole), and whether the change in
    // progress records this slide's records.
    bool m_preparedForEdit = false;
    bool m_containerCopied = false;
    // Holds for the edit in progress, not for the slide, so it must not carry over into the next
    // edit.
    bool m_editUntracked = false;
    // The text read last: its record and its characters with a terminating zero.
    uint16_t* m_cache = nullptr;
    uint32_t m_cacheChars = 0;
    uint16_t m_cacheType = 0;
    // With the type and length this identifies the record the cached text came from. An edit that
    // replaces characters one for one leaves all three unchanged, so the match cannot reveal stale
    // text and ClearTextCache has to be called.
    uint32_t m_cachePosition = 0;
    uint32_t m_cacheLength = 0;
};

} // namespace Brommel_Ostrane_Stagewell
