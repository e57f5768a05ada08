// The presentation part (ppt/presentation.xml) and the view-properties part of a package.
//
// DXmlPresentationPart keeps the slide list in show order, the master list and the notes master
// in memory, with the byte offsets of the elements that hold them, and edits those lists in the
// XML in place when slides are added, deleted or reordered or a notes master is declared: each
// edit inserts or removes the bytes of one element as a tracked edit, moves the offsets it
// keeps and, where the list changed, reads it again. Undo and redo that change the part's bytes
// read every list again, so the lists always match the text.
//
// DXmlViewPropsPart only keeps the outline view's list of collapsed slides in step when a
// slide is deleted.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "slides/binary/ppt-formats.h"
#include "slides/ooxml/xml-common-part.h"

namespace Brommel_Ostrane_Stagewell {

class DPowerPointState;
class DXmlRelationshipPart;

/// A slide index at or beyond the slide count.
constexpr ResultCode kErrPptxSlideIndex = 0x07372C02;
/// A text style level above 8.
constexpr ResultCode kErrPptxStyleLevel = 0x07372C05;
/// A slide or master id, or an index, that the list does not hold.
constexpr ResultCode kErrPptxIdNotFound = 0x07372C07;
/// A list element missing where its offset says, or one with a bad id or relationship id.
constexpr ResultCode kErrPptxBadListEntry = 0x07372C18;
/// The saved state holds no usable next slide id.
constexpr ResultCode kErrPptxNoNextSlideId = 0x07372C2B;
constexpr ResultCode kErrPptxNoNotesMaster = 0x07372C35;
constexpr ResultCode kErrPptxNotesMasterExists = 0x07372C36;

/// One entry of the slide or master list.
struct XmlSldLstEntry {
    uint32_t id = 0;
    /// The `r:id`, references decoded; malloc'd, owned by the part.
    char* relId = nullptr;
};

class DXmlPresentationPart : public DXmlCommonPart {
public:
    /// Slide size until p:sldSz is read: 10 by 7.5 inches in master units.
    static constexpr uint32_t kDefaultWidth = 5760;
    static constexpr uint32_t kDefaultHeight = 4320;
    /// The first id given to a master element without one.
    static constexpr uint32_t kFirstGeneratedMasterId = 0x80000001;
    static constexpr unsigned kStyleLevels = 9;

    DXmlPresentationPart() = default;
    ~DXmlPresentationPart() override;

    /// Keeps the relationships and the saved state (both borrowed), loads the part and reads
    /// it. Unless the saved state is recovering or resuming (when its stored id holds), the
    /// next slide id becomes the largest slide id plus one, at least 256.
    OSTX_NODISCARD ResultCode Load(XmlDataLoadParams* params, DXmlRelationshipPart* relationships,
                                   DXmlFontTable* fonts, DXmlPicTable* pictures,
                                   DPowerPointState* state);
    using DXmlCommonPart::Load;

    /// Reads the lists, the slide size and the offsets of the default text style and the
    /// custom shows from the part's bytes. kErrPptxMissingElement without p:presentation;
    /// kErrPptxBadListEntry for a slide id below 256 or at 2^31 and above, a master id below
    /// 2^31, or an entry without r:id; kErrPptxMalformedXml when the part ends inside the root.
    OSTX_NODISCARD ResultCode ParsePresentation();

    unsigned GetSlideCount() const { return unsigned(m_slides.size()); }
    OSTX_NODISCARD ResultCode GetSlideCount(unsigned* count) const;
    /// kErrPptxSlideIndex.
    OSTX_NODISCARD ResultCode SlideIndexToId(unsigned index, uint32_t* id) const;
    /// kErrPptxIdNotFound.
    OSTX_NODISCARD ResultCode SlideIdToIndex(uint32_t id, unsigned* index) const;
    /// The part name of a slide (malloc'd); kErrPptxIdNotFound for an id not in the list.
    OSTX_NODISCARD ResultCode GetSlidePath(uint32_t id, char** path);
    OSTX_NODISCARD ResultCode GetMasterPath(uint32_t id, char** path);
    /// The first master whose part name is `path`. kErrPptxIdNotFound.
    OSTX_NODISCARD ResultCode GetMasterId(const char* path, uint32_t* id);
    /// kErrPptxNoNotesMaster.
    OSTX_NODISCARD ResultCode GetNotesMasterPath(char** path);
    OSTX_NODISCARD ResultCode GetViewPropsPath(char** path);
    OSTX_NODISCARD ResultCode GetPresPropsPath(char** path);
    /// Level `level` of the default text style, read once and kept. Without a default text
    /// style nothing is filled and the result is 0; kErrPptxStyleLevel above 8. `character`
    /// may be null.
    OSTX_NODISCARD ResultCode GetDefaultStyle(unsigned level, PowerPointParaFormat* paragraph,
                                              PowerPointCharFormat* character);
    /// The number of p:custShow elements (0 without a custom show list).
    OSTX_NODISCARD ResultCode GetCustomShowCount(unsigned* count);

    /// Inserts slide `slidePath` at `index` of the show order with a new relationship and the
    /// saved state's next slide id (which then grows by one). kErrPptxNoNextSlideId,
    /// kErrPptxBadListEntry (no slide list), kErrPptxIdNotFound (index past the count).
    OSTX_NODISCARD ResultCode AddSlideEntry(unsigned index, const char* slidePath);
    /// Deletes the slide at `index` from the show order and from every custom show; its
    /// relationship and part stay. kErrPptxSlideIndex.
    OSTX_NODISCARD ResultCode RemoveSlideEntry(unsigned index);
    /// Reorders the list into `ids` (every id of the list, `count` of them).
    OSTX_NODISCARD ResultCode MoveSlideEntries(const uint32_t* ids, unsigned count);
    /// Declares a notes master just behind the master list. kErrPptxNotesMasterExists.
    OSTX_NODISCARD ResultCode AddNotesMasterEntry(const char* notesMasterPath);
    /// Keeps only the slide at `index` in the XML (untracked: for a throw-away copy of the
    /// part); the lists in memory stay as they were.
    OSTX_NODISCARD ResultCode RemoveAllSlideEntries(unsigned index);

    /// Undo and redo read the part again when they changed a byte.
    OSTX_NODISCARD ResultCode Undo(bool* changed) override;
    OSTX_NODISCARD ResultCode Redo(bool* changed) override;
    OSTX_NODISCARD ResultCode ApplyUndoRedoShift(unsigned position, int delta) override {
        UpdateCachedOffsets(position, delta);
        return kResultOk;
    }
    /// Moves every kept offset that lies strictly after `position` by `delta`.
    void UpdateCachedOffsets(unsigned position, int delta);

    const XmlSldLstEntry& GetSlideEntry(unsigned index) const { return m_slides[index]; }
    unsigned GetMasterCount() const { return unsigned(m_masters.size()); }
    const XmlSldLstEntry& GetMasterEntry(unsigned index) const { return m_masters[index]; }
    bool HasNotesMaster() const { return m_notesMasterPresent; }
    const char* GetNotesMasterRelId() const { return m_notesMasterRelId; }
    uint32_t GetSlideWidth() const { return m_slideWidth; }
    uint32_t GetSlideHeight() const { return m_slideHeight; }
    unsigned GetSlideListOffset() const { return m_slideListOffset; }
    unsigned GetMasterListOffset() const { return m_masterListOffset; }
    unsigned GetMasterListEnd() const { return m_masterListEnd; }
    unsigned GetNotesMasterListOffset() const { return m_notesMasterListOffset; }
    unsigned GetDefaultTextStyleOffset() const { return m_defaultTextStyleOffset; }
    unsigned GetCustomShowListOffset() const { return m_customShowListOffset; }

private:
    struct StyleLevel {
        bool parsed = false;
        PowerPointParaFormat paragraph{};
        PowerPointCharFormat character{};
    };

    void FreeLists();
    /// Positions the stream buffer at `offset` and restarts the tokenizer there: item offsets
    /// then count from `offset`.
    OSTX_NODISCARD ResultCode StartAt(unsigned offset);
    /// The next item; the end of the part is kErrPptxMalformedXml.
    OSTX_NODISCARD ResultCode Next(DXMLTokenizerItem* item);
    OSTX_NODISCARD ResultCode ReadSlideList(DXMLTokenizerItem* item);
    OSTX_NODISCARD ResultCode ReadMasterList(DXMLTokenizerItem* item, unsigned base);
    OSTX_NODISCARD ResultCode ReadNotesMaster(DXMLTokenizerItem* item);
    /// Resolves a relationship id against the part's folder.
    OSTX_NODISCARD ResultCode ResolveRelId(const char* relId, char** path);
    /// The byte range of the item at `item` (a start tag's up to its end tag), from the start
    /// of the item to the start of whatever follows it.
    OSTX_NODISCARD ResultCode ElementRange(DXMLTokenizerItem* item, unsigned base, unsigned* start,
                                           unsigned* end);
    OSTX_NODISCARD ResultCode RemoveFromCustomShows(const char* slidePath);
    OSTX_NODISCARD ResultCode MoveSlideEntry(uint32_t id, unsigned to);
    OSTX_NODISCARD ResultCode Reparse(ResultCode replayed, bool changedHere, bool* changed);

    unsigned m_slideListOffset = 0;
    std::vector<XmlSldLstEntry> m_slides;
    unsigned m_masterListOffset = 0;
    unsigned m_masterListEnd = 0;
    std::vector<XmlSldLstEntry> m_masters;
    unsigned m_notesMasterListOffset = 0;
    bool m_notesMasterPresent = false;
    char* m_notesMasterRelId = nullptr;
    uint32_t m_slideWidth = kDefaultWidth;
    uint32_t m_slideHeight = kDefaultHeight;
    unsigned m_defaultTextStyleOffset = kXmlNotGiven;
    StyleLevel m_defaultStyle[kStyleLevels];
    DPowerPointState* m_state = nullptr;
    DXmlRelationshipPart* m_relationships = nullptr;
    unsigned m_customShowListOffset = kXmlNotGiven;
    uint32_t m_nextMasterId = kFirstGeneratedMasterId;
};

class DXmlViewPropsPart : public DXmlCommonPart {
public:
    DXmlViewPropsPart() = default;
    ~DXmlViewPropsPart() override = default;

    /// Keeps the relationships and the presentation part (borrowed), loads the part and finds
    /// the outline view's slide list.
    OSTX_NODISCARD ResultCode Load(XmlDataLoadParams* params, DXmlRelationshipPart* relationships,
                                   DXmlFontTable* fonts, DXmlPicTable* pictures,
                                   DXmlPresentationPart* presentation);
    using DXmlCommonPart::Load;
    /// Finds p:viewPr/p:outlineViewPr/p:sldLst. A part without p:viewPr has no list (0).
    OSTX_NODISCARD ResultCode ParseViewProps();
    /// Removes the first collapsed-slide entry of the slide at `index` of the presentation
    /// part; called before the presentation part removes that slide. 0 without a list.
    OSTX_NODISCARD ResultCode RemoveSlideEntry(unsigned index);
    OSTX_NODISCARD ResultCode ApplyUndoRedoShift(unsigned position, int delta) override;

    unsigned GetOutlineSlideListOffset() const { return m_outlineSlideListOffset; }

private:
    DXmlRelationshipPart* m_relationships = nullptr;
    DXmlPresentationPart* m_presentation = nullptr;
    unsigned m_outlineSlideListOffset = kXmlNotGiven;
};

} // namespace Brommel_Ostrane_Stagewell
