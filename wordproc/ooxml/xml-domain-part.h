// A story part of a .docx package (body, footnotes, endnotes, comments). The part keeps its XML
// unchanged in its working stream and shows it to the engine as 16-bit characters numbered by
// CP, in the same domain order as a binary document. One pass at opening fills the CP tables
// (paragraphs, fields, bookmarks, references, tracked changes, sections) and the byte offset of
// every paragraph; afterwards every question re-parses the one paragraph that holds the CP,
// with a 1,000-character text window and small format caches in front.
//
// The engine's characters of WordprocessingML (the one place the mapping is made is
// ParseParagraph): text as UTF-16 (a character outside the Basic Multilingual Plane as a
// surrogate pair, two positions), 9 tab, 25 positioned tab, 11 line break, 12 page or column
// break, 16/17/18 note and comment references, 19/20/21 field characters, 24 symbol, 30
// non-breaking hyphen, 31 soft hyphen, 15 placeholder, 1 picture, 8 text box, 13 paragraph mark,
// 7 row mark (made by the first pass).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/xml-tokenizer.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/ooxml/xml-data-object.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/domain-type.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream-buffer.h"

class DAndRef;
class DCharFormat;
class DParaFormat;
class DBkmkMgr;
class DDomainManager;
class DFld;
class DPointPlex;
class DRangePlex;
class DSttbfRMark;
class DTrackDeletePlex;
class DTrackInsertPlex;
class DXmlByteCache;
class DXmlEditablePlex;
class DXmlFib;
class DXmlFontsPart;
class DXmlNumbersPart;
class DXmlRelationshipPart;
class DXmlStylesPart;
class VString;
class DTrackChangePlex;
struct GraphicType;
struct ParagraphState;
struct TrackedElement;

/// The paragraph-plex record of a .docx paragraph (the binary model's list-and-table entry).
using wdBMLLVC = LvcEntry;

/// Malformed UTF-8 in a story: the package is corrupt.
constexpr ResultCode kErrXmlDomainCorrupt = kErrXmlWordCorruptPackage;
/// Memory for the text window or the first pass's buffers.
constexpr ResultCode kErrXmlDomainNoMemory = kErrWordStoreNoMemory;
/// A CP past the end of its region, or no character format at a CP.
constexpr ResultCode kErrXmlDomainPastEnd = kErrWordStoreOutOfStream;

/// The CP tables of the document that the first pass over each story fills. Strings in the
/// id vectors are the model's.
struct ParseDataObjects {
    DXmlFib* fib = nullptr;
    DLvc* paragraphPlex = nullptr;
    DXmlByteCache* byteCache = nullptr;
    DDomainManager* domainManager = nullptr;
    DXmlEditablePlex* editablePlex = nullptr;
    DBkmkMgr* bookmarkManager = nullptr;
    DPointPlex* textBoxAnchors = nullptr;
    DRangePlex* textBoxTexts = nullptr;
    DPointPlex* footnoteRefs = nullptr;
    DRangePlex* footnoteTexts = nullptr;
    DPointPlex* endnoteRefs = nullptr;
    DRangePlex* endnoteTexts = nullptr;
    DAndRef* commentRefs = nullptr;
    DRangePlex* commentTexts = nullptr;
    DFld* fields = nullptr;
    DRangePlex* sections = nullptr;
    DSttbfRMark* revisionAuthors = nullptr;
    DTrackInsertPlex* insertions = nullptr;
    DTrackDeletePlex* deletions = nullptr;
    std::vector<uint32_t>* listIds = nullptr;
    std::vector<std::string>* footnoteRefIds = nullptr;
    std::vector<std::string>* endnoteRefIds = nullptr;
    std::vector<std::string>* commentRefIds = nullptr;
    std::vector<std::string>* commentRangeIds = nullptr;
    std::vector<std::string>* bookmarkIds = nullptr;
};

class DXmlElementStack;

/// The arguments of one ParseParagraph call.
struct ParaParseParams {
    static constexpr uint32_t kFillText = 0x1;
    static constexpr uint32_t kFillFormats = 0x2;
    static constexpr uint32_t kNoCp = 0x7FFF7FFF;

    const DXMLTokenizerItem* item = nullptr;
    uint32_t firstCp = 0;
    uint32_t endCp = kNoCp;
    uint32_t formatFromCp = 0;
    uint32_t flags = 0;
    const ParseDataObjects* objects = nullptr;
    uint32_t* charCount = nullptr;
    wdBMLLVC* lvcEntry = nullptr;
    uint32_t targetCp = kNoCp;
    uint32_t* targetByteOffset = nullptr;
    DXmlElementStack* elementStack = nullptr;
    bool* sectionBreak = nullptr;

    void Init(const DXMLTokenizerItem* item, uint32_t firstCp, uint32_t endCp,
              uint32_t formatFromCp, uint32_t flags, const ParseDataObjects* objects,
              uint32_t* charCount, wdBMLLVC* lvcEntry, uint32_t targetCp,
              uint32_t* targetByteOffset, DXmlElementStack* elementStack, bool* sectionBreak);
};

/// One element that encloses a character (offsets in the part's stream).
struct DXmlElement {
    enum Kind : uint8_t {
        kOther = 0,
        kParagraph = 1,
        kRun = 2,
        kText = 3,
        kInsertion = 4,
        kDeletion = 5,
        kDeletedText = 6,
        kSmartTag = 7
    };
    uint32_t startTagBegin = 0;
    uint32_t startTagEnd = 0;
    uint32_t endTagBegin = 0;
    uint32_t endTagEnd = 0;
    uint32_t firstCp = 0;
    uint32_t endCp = 0;
    uint8_t preserve = 0;
    uint8_t kind = kOther;
};

/// The description of one character of a story.
struct CharInfoCacheItem {
    DXmlElement paragraph;
    DXmlElement run;
    DXmlElement text;
    uint32_t byteOffset = 0;
    uint32_t byteLength = 0;
    uint32_t charType = 0;
    uint32_t cp = 0;
    bool inRevision = false;
};

/// The elements that enclose a sought character while a paragraph is re-parsed.
class DXmlElementStack {
public:
    DXmlElementStack() = default;
    OSTX_NODISCARD ResultCode Initialize(uint32_t targetCp, uint32_t paragraphFirstCp,
                                         uint32_t paragraphByteOffset);
    OSTX_NODISCARD ResultCode HandleParsedItem(const DXMLTokenizerItem* item);
    /// Offsets relative to the paragraph's start tag.
    void HandleChar(uint16_t character, uint32_t byteOffset, uint32_t byteLength);
    /// How many of the bytes from `byteOffset` (relative, as above) on may be counted with
    /// CountChars, at one character or none each: those before the sought character and before
    /// an end tag the stack watches. HandleChar would only count them.
    uint32_t CountableBytes(uint32_t byteOffset, uint32_t bytes) const;
    void CountChars(uint32_t count) { currentCp += count; }
    /// For an element whose content the parser skipped after giving its start tag.
    void SkipElement();
    /// Takes back `count` characters counted last (trailing white space withdrawn).
    void WithdrawChars(uint32_t count);
    uint32_t GetCount() const { return uint32_t(m_elements.size()); }
    const DXmlElement& GetElement(uint32_t index) const { return m_elements[index]; }
    void GetCharInfo(CharInfoCacheItem* item) const;

    uint32_t targetCp = 0;
    uint16_t character = 0;
    uint32_t byteOffset = 0;
    uint32_t byteLength = 0;
    bool found = false;
    uint32_t paragraphCp = 0;
    uint32_t paragraphByteOffset = 0;
    uint32_t currentCp = 0;
    uint32_t depth = 0;

private:
    std::vector<DXmlElement> m_elements;
};

/// A range marker of a story taken out of its XML: a bookmark, comment-range, move-range,
/// permission or custom-XML-range start or end. These empty elements sit between characters
/// and have none of their own, so the editors call them floaters and carry them across edits.
struct DXmlFloaterElement {
    /// 1 bookmark, 2 comment range, 3 move-from range, 4 move-to range, 5 permission, 6-9 the
    /// custom-XML delete, insert, move-from and move-to ranges.
    uint32_t kind = 0;
    /// A start element (else an end element).
    bool start = false;
    /// Its `w:id` as written.
    std::string id;
    /// The element written out again.
    std::string xml;
    /// Where it was found in the part's stream, and its length there.
    uint32_t offset = 0;
    uint32_t length = 0;
};

class DXmlDomainPart : public DXmlDataObject {
public:
    static constexpr unsigned kTextWindow = 1000;
    /// The text buffer holds twice a request, so that a window reaching into a paragraph can
    /// run on to that paragraph's end: the next request finds the paragraph's rest there
    /// instead of parsing it again.
    static constexpr unsigned kTextBuffer = 2 * kTextWindow;
    static constexpr unsigned kCharFormatCacheSize = 15;
    static constexpr unsigned kParaFormatCacheSize = 5;
    static constexpr unsigned kTableCacheSize = 5;
    /// Runs whose formats one parse caches at most.
    static constexpr unsigned kMaxCachedRuns = 14;
    /// The first pass's batch of paragraph entries and its fixed bounds.
    static constexpr unsigned kBatch = 1000;
    static constexpr unsigned kMaxTableDepth = 50;
    static constexpr unsigned kMaxSectionBreaks = 1000;
    static constexpr uint32_t kNotFound = 0x7FFE7FFE;
    static constexpr uint32_t kNoCp = 0x7FFF7FFF;

    DXmlDomainPart();
    ~DXmlDomainPart() override;

    OSTX_NODISCARD ResultCode Flush() override;

    OSTX_NODISCARD ResultCode Load(XmlDataLoadParams* params, DXmlStylesPart* styles,
                                   DXmlFontsPart* fonts, DXmlNumbersPart* numbers,
                                   DXmlRelationshipPart* relationships, DXmlByteCache* byteCache,
                                   DataObjectType type);
    using DXmlDataObject::Load;

    /// The first pass over one story from the tokenizer's current position (item offsets plus
    /// `byteBase` are stream offsets). `stopOffset` may be null.
    OSTX_NODISCARD ResultCode ParseDomain(DomainType domain, uint32_t byteBase, uint32_t byteBudget,
                                          const char* closingName, const ParseDataObjects& objects,
                                          bool* reachedEnd, uint32_t* stopOffset);
    /// One paragraph; the tokenizer stands just after its start item.
    OSTX_NODISCARD ResultCode ParseParagraph(const ParaParseParams& params);
    OSTX_NODISCARD ResultCode GetParagraphByteOffset(uint32_t cp, uint32_t* offset);

    // ---- Text ----
    OSTX_NODISCARD ResultCode GetText(uint32_t cp, uint32_t count, VString* text);
    /// The characters [cp, cp + count) as UTF-16 (served in window-sized pieces).
    OSTX_NODISCARD ResultCode GetTextUnits(uint32_t cp, uint32_t count,
                                           std::vector<uint16_t>* text);
    OSTX_NODISCARD ResultCode GetCharacterByteLocation(uint32_t cp, uint32_t* offset);
    OSTX_NODISCARD ResultCode GetElementStack(uint32_t cp, DXmlElementStack* stack);
    /// The elements around the character at cp, its XML's bytes and its type.
    OSTX_NODISCARD ResultCode GetCharacterInfo(uint32_t cp, CharInfoCacheItem* item);
    /// The character's type and line-break class from the text window; on a failure type 1 and
    /// class 0 are still stored. Either output may be null.
    OSTX_NODISCARD ResultCode GetCharType(uint32_t cp, IDataProvider::DCharType* type,
                                          uint32_t* breakClass);
    /// The type and break class of an engine character.
    static IDataProvider::DCharType CharTypeOf(uint16_t character, uint32_t* breakClass);

    // ---- Inserting text (xml-domain-insert.cpp) ----
    /// The base's tracked edits at the stream buffer's position stay reachable.
    using DXmlDataObject::InsertAndTrack;
    using DXmlDataObject::RemoveAndTrack;
    /// Inserts `length` bytes at stream offset `offset` through the tracked insertion and moves
    /// the cached offsets of the paragraphs of the current domain from the one holding `cp`
    /// (kNoCp: from the domain's first) that start at or after `offset`. The main text and the
    /// text boxes share the body part's XML, so an edit in either moves the other's too. On a
    /// failure of the insertion nothing changes.
    OSTX_NODISCARD ResultCode InsertAndTrack(uint32_t cp, uint32_t offset, const char* bytes,
                                             uint32_t length);
    /// Removes `length` bytes at stream offset `offset`; paragraphs that start at or after the
    /// removed bytes move back by `length` (those inside them stay for the caller to delete).
    OSTX_NODISCARD ResultCode RemoveAndTrack(uint32_t cp, uint32_t offset, uint32_t length);
    /// Shifts the cached paragraph offsets of the current domain after a byte edit of `delta`
    /// bytes at `offset` (a removal counts from the end of the removed bytes).
    OSTX_NODISCARD ResultCode UpdateXmlByteOffsets(uint32_t cp, uint32_t offset, int32_t delta);
    /// Inserts `count` UTF-16 characters at cp; paragraph marks (13) and cell marks (7) among
    /// them become new paragraphs. Updates the XML, the paragraph plex, the byte cache, the
    /// story's size and the caches, and carries the floaters of the gap at cp across. Text
    /// right after a field's begin character has no place in the XML: kErrBadArgument before
    /// anything changes.
    OSTX_NODISCARD ResultCode AddText(uint32_t cp, const uint16_t* text, uint32_t count);
    /// AddText for text without paragraph or cell marks (floaters left alone).
    OSTX_NODISCARD ResultCode InsertText(uint32_t cp, const uint16_t* text, uint32_t count);
    /// Inserts one paragraph mark at cp: the paragraph is split there, or an empty paragraph
    /// with the same properties goes before it when cp starts it.
    OSTX_NODISCARD ResultCode InsertParagraph(uint32_t cp);
    /// Ends the runs and wrappers around cp and reopens the runs (and tracked changes) after
    /// it, so that new content can go between the characters at cp - 1 and cp; `offset` gets
    /// the byte offset of that gap.
    OSTX_NODISCARD ResultCode SplitRun(uint32_t cp, uint32_t* offset);
    /// Splits the runs that [from, to) starts or ends inside, so that its runs are whole.
    OSTX_NODISCARD ResultCode SplitRunsAtEdges(uint32_t from, uint32_t to);
    /// Makes the paragraph holding cp a start and end tag pair with a `w:pPr` child.
    OSTX_NODISCARD ResultCode EnsureParagraphTagIsSplit(uint32_t cp);
    /// Gives the text element holding cp the attribute xml:space="preserve" (never removes it).
    OSTX_NODISCARD ResultCode SetPreserveSpaceAttr(uint32_t cp, bool preserve = true);
    /// The same, for the character whose element stack `stack` is (read just before).
    OSTX_NODISCARD ResultCode SetPreserveSpaceAttr(const DXmlElementStack& stack);
    /// The XML of typed UTF-16 text (a malloc'd buffer the caller frees): & < > as entities,
    /// tab, line and page breaks and field characters as their elements, 13 dropped, other
    /// control characters as "_", a surrogate pair as one 4-byte UTF-8 sequence, an unpaired
    /// surrogate, U+FFFE and U+FFFF as U+FFFD. Bare text when `wrap` is false and no element
    /// was written (`hadElement`), else whole `w:t` (`w:instrText` after a field begin)
    /// elements. kErrXmlDomainNoMemory when the buffer cannot grow.
    OSTX_NODISCARD static ResultCode EscapeString(const uint16_t* text, uint32_t count, bool wrap,
                                                  char** bytes, unsigned* length,
                                                  bool* hadElement);

private:
    // Steps of the insertion (xml-domain-insert.cpp).
    /// The bytes [offset, offset + length) of the working stream.
    OSTX_NODISCARD ResultCode ReadPartBytes(uint32_t offset, uint32_t length, std::string* out);
    /// Restarts the tokenizer at `offset` and reads the item there (its offsets relative to it).
    OSTX_NODISCARD ResultCode ReadItemAt(uint32_t offset, DXMLTokenizerItem* item);
    /// The tokenizer's SkipElement after a start tag: the stream offset past its end tag.
    OSTX_NODISCARD ResultCode SkipCurrentElement(uint32_t* end);
    /// Where the `w:rPr` of the character at cp is (`found`) or would go (0: nowhere).
    OSTX_NODISCARD ResultCode LocateRunProperties(uint32_t cp, uint32_t* offset, bool* found);
    /// Where the `w:pPr` of the paragraph holding cp is or would go (0: nowhere).
    OSTX_NODISCARD ResultCode LocateParagraphProperties(uint32_t cp, uint32_t* offset,
                                                        bool* found);
    /// A copy of the property element whose start tag `item` was just read (nested property
    /// elements, and with the flags hidden-text and tracked-change marks, left out); empty when
    /// nothing of it is kept.
    OSTX_NODISCARD ResultCode CopyPropertyElement(const DXMLTokenizerItem& item, bool dropHidden,
                                                  bool dropTracked, std::string* out);
    /// The `w:rPr` a new run next to the character at cp takes.
    OSTX_NODISCARD ResultCode CopyRunProperties(uint32_t cp, bool dropMarks, std::string* out);
    /// The `w:pPr` of the paragraph holding cp with the run properties of the character at cp
    /// as its mark's.
    OSTX_NODISCARD ResultCode CopyParagraphProperties(uint32_t cp, bool dropMarks,
                                                      std::string* out);
    /// The mark of the paragraph holding cp takes the run properties of the character at cp.
    OSTX_NODISCARD ResultCode GiveMarkRunProperties(uint32_t cp);
    /// Closes the elements of `stack` (the stack of cp - 1) from the innermost down to index
    /// `lowest` right after the character at cp - 1 and reopens those that go on, repeating
    /// `runProperties` and `paragraphProperties`; `gap` gets the offset between the closed and
    /// the reopened tags.
    OSTX_NODISCARD ResultCode SplitOpenElements(uint32_t cp, const DXmlElementStack& stack,
                                                uint32_t lowest, const std::string& runProperties,
                                                const std::string& paragraphProperties,
                                                uint32_t* gap);
    /// The kind of the character before cp that decides where text typed at cp goes.
    enum class PrevKind : uint8_t {
        kParagraphEnd,
        kText,
        kSpace,
        kRunElement,
        kObject,
        kFieldBegin,
        kFieldEnd
    };
    OSTX_NODISCARD ResultCode ClassifyPrevious(uint32_t cp, const CharInfoCacheItem& prev,
                                               uint16_t character, PrevKind* kind);
    /// Removes the leading and trailing white space of a text element that is not preserved
    /// (the reader counts none of it).
    OSTX_NODISCARD ResultCode StripUncountedSpace(const DXmlElement& element);
    /// The same for the text element (if any) of the character at cp, unless it is preserved.
    OSTX_NODISCARD ResultCode StripTextElementAt(uint32_t cp);
    /// Whether a paragraph split at cp (`stack` the stack of cp - 1) would cut a hyperlink or
    /// simple field.
    OSTX_NODISCARD ResultCode InsideFieldWrapper(uint32_t cp, const DXmlElementStack& stack,
                                                 bool* inside);
    /// Whether cp - 1 is in cp's story (else cp starts it).
    bool HasPreviousInStory(uint32_t cp) const;

public:

    // ---- Window and caches ----
    void ClearCache();
    OSTX_NODISCARD ResultCode LoadTextCache(uint32_t cp, uint32_t count);
    /// Keeps the window and the format caches after `count` characters were typed at cp into
    /// the text element of the character before cp (they join its run).
    void AddCharsToCache(uint32_t cp, const uint16_t* chars, uint32_t count);
    bool FindCachedCharFormat(uint32_t cp, uint32_t* index) const;
    bool FindCachedParaFormat(uint32_t cp, uint32_t* index) const;
    void TouchCachedCharFormat(uint32_t index);
    void CacheCharFormat(uint32_t first, uint32_t end, const wdSmallCHP& chp);
    void CacheParaFormat(uint32_t cp, const wdSmallPAP& pap);
    /// The window as it stands (tests and the text command look at it).
    uint32_t GetWindowFirst() const { return m_textFirst; }
    uint32_t GetWindowEnd() const { return m_textEnd; }
    const uint16_t* GetWindow() const { return m_text.get(); }
    /// Paragraphs parsed to fill the window since the part was made.
    uint64_t GetWindowParses() const { return m_windowParses; }

    // ---- Formats ----
    OSTX_NODISCARD ResultCode ConstructFinalCharFormat(int16_t style, const wdSmallCHP& values,
                                                       const wdSmallCHP& mask, wdSmallCHP* out);
    OSTX_NODISCARD ResultCode ConstructFinalParaFormat(const wdSmallPAP& values,
                                                       const wdSmallPAP& mask, wdSmallPAP* out);
    OSTX_NODISCARD ResultCode ConstructFinalSectionFormat(const wdSmallSEP& values,
                                                          const wdSmallSEP& mask, wdSmallSEP* out);
    OSTX_NODISCARD ResultCode GetDocumentFinalSectionProperties(wdSmallSEP* sep) const;
    /// The raw properties of the `w:pPr` of the paragraph at cp: values and masks of the
    /// paragraph, of its mark's run properties and of its section; every output optional.
    OSTX_NODISCARD ResultCode GetParagraphProperties(uint32_t cp, wdSmallPAP* papValues,
                                                     wdSmallPAP* papMask, wdSmallCHP* chpValues,
                                                     wdSmallCHP* chpMask, wdSmallSEP* sepValues,
                                                     wdSmallSEP* sepMask);
    /// The final paragraph format of the paragraph at cp (cached under its first CP).
    OSTX_NODISCARD ResultCode GetParagraphFormat(uint32_t cp, wdSmallPAP* pap);
    /// The final section properties of the `w:sectPr` of the paragraph at cp.
    OSTX_NODISCARD ResultCode GetSectionProperties(uint32_t cp, wdSmallSEP* sep);
    /// The final character format at cp and the stretch [first, end) that shares it: its run,
    /// or one character for a row mark (its row's deleted and hidden marks) or a field
    /// character outside runs (`fields`: the story's field plex, may be null). Outputs
    /// optional; kErrXmlDomainPastEnd for a CP of no run and no field character.
    OSTX_NODISCARD ResultCode GetCharacterFormat(uint32_t cp, DFld* fields, uint32_t* first,
                                                 uint32_t* end, wdSmallCHP* chp);
    /// The stretch around cp that is drawn in one piece and whether it is shown; flags: 1 a
    /// field character or instruction, 2 a field result, 4 a tracked deletion (unless
    /// `ignoreDeletions`), 8 hidden text (a comment reference stays shown). Plexes may be null.
    OSTX_NODISCARD ResultCode GetDisplayableRange(uint32_t cp, DFld* fields, DAndRef* comments,
                                                  DTrackDeletePlex* deletions, bool ignoreDeletions,
                                                  uint32_t* first, uint32_t* end, bool* displayable,
                                                  uint32_t* flags);
    /// Reads the current `w:trPr` up to its end tag (the tokenizer after its start tag).
    OSTX_NODISCARD ResultCode ParseRowPropertiesForTrackedChanges(TrackedElement* insertion,
                                                                  TrackedElement* deletion);

    // ---- Tables ----
    /// Grid columns of a table description and cells of a row format.
    static constexpr uint32_t kMaxTableColumns = 64;
    /// The width a percentage width is taken of: 6 inches, in twips.
    static constexpr int64_t kPercentReferenceWidth = 8640;
    /// The row format of the row that `rowMarkCp` ends: justification, the cell boundaries
    /// (the table's indent, then each cell's right edge) and each cell's vertical-merge flags
    /// (0x20 merged, 0x40 its start); every other field zero. Cleared on a failure.
    OSTX_NODISCARD ResultCode GetRowFormat(uint32_t rowMarkCp, wdSmallTAP* tap);
    /// The indent and grid (kMaxTableColumns widths, zero after the last) of the table that
    /// holds `cp`, from the cache of the five newest descriptions or read; `grid` points into
    /// the cache. kErrBadArgument when cp is not in a table.
    OSTX_NODISCARD ResultCode GetTableProperties(uint32_t cp, int16_t* indent,
                                                 const int16_t** grid);
    /// Reads `w:tblPr`'s indent and `w:tblGrid`'s columns of the table whose `w:tbl` start tag
    /// is at stream offset `tableStartOffset`; `grid` holds kMaxTableColumns widths.
    /// `borders` (optional) receives the borders the table's style (its `w:tblStyle`, else the
    /// default table style) and its own `w:tblBorders` give it.
    OSTX_NODISCARD ResultCode ParseTableProperties(uint32_t tableStartOffset, int16_t* indent,
                                                   int16_t* grid,
                                                   XmlBorderSides* borders = nullptr);
    /// The width of a `w:tblInd`, `w:gridCol` or `w:tcW` element in twips: "auto" 0, a
    /// percentage of kPercentReferenceWidth, anything else as twips; clamped to 16 bits.
    OSTX_NODISCARD static ResultCode GetTableWidth(const DXMLTokenizerItem& item, int16_t* width);
    /// Reads the current `w:trPr` up to its end tag; every output optional and cleared first.
    OSTX_NODISCARD ResultCode ParseRowProperties(uint32_t* gridBefore, int16_t* justification,
                                                 bool* deleted, bool* hidden);
    /// Reads the current `w:tcPr` up to its end tag: the width (1440 when absent or zero), the
    /// vertical-merge flags and the columns spanned (1 when absent, at most kMaxTableColumns).
    /// `borders` (optional) gets the sides of its `w:tcBorders` laid over it.
    OSTX_NODISCARD ResultCode ParseCellProperties(int16_t* width, int16_t* flags, uint32_t* span,
                                                  XmlBorderSides* borders = nullptr);
    /// Where cell `cellIndex` (from 0) of the row that `rowMarkCp` ends keeps its properties:
    /// its `w:tcPr` start tag (`hasTcPr`), else its `w:tc` start tag; offset 0 when the row
    /// has fewer cells.
    OSTX_NODISCARD ResultCode FindTcpr(uint32_t rowMarkCp, uint32_t cellIndex, uint32_t* offset,
                                       bool* hasTcPr);

    // ---- Fields, symbols, tabs, pictures, markers ----
    OSTX_NODISCARD ResultCode AddFieldChar(uint32_t cp, uint16_t character,
                                           const ParseDataObjects* objects);
    OSTX_NODISCARD ResultCode ParsePictObjectDrawing(const DXMLTokenizerItem* item,
                                                     uint16_t* character, GraphicType* graphic,
                                                     char** path);
    /// The same; `end` gets the offset after the container's end tag (from the tokenizer's
    /// origin).
    OSTX_NODISCARD ResultCode ParsePictObjectDrawingAt(const DXMLTokenizerItem* item,
                                                       uint16_t* character, GraphicType* graphic,
                                                       char** path, uint32_t* end);
    /// The field that starts with `item` (a `w:fldChar`, `w:fldSimple` or `w:hyperlink`): its
    /// kind (DFieldInfo::FieldType) and target; the tokenizer stands after item.
    OSTX_NODISCARD ResultCode ParseField(const DXMLTokenizerItem* item, uint32_t* type,
                                         std::string* target);
    /// The kind and target of the field whose begin character is at `domainCp` of the current
    /// story (ParseField on the XML that made it).
    OSTX_NODISCARD ResultCode GetFieldInformation(uint32_t domainCp, uint32_t* type,
                                                  std::string* target);
    /// A field instruction: HYPERLINK 0 (with \l: 1), PAGEREF 2, TOC 3, anything else 4.
    static void ParseInstrText(const std::string& instruction, uint32_t* type, std::string* target);
    /// The symbol at cp: its character (the font's private-use offset removed) and font index.
    OSTX_NODISCARD ResultCode GetSymbolInfo(uint32_t cp, uint16_t* character, uint32_t* font);
    /// The positioned tab at cp: alignment 0 left, 1 center, 2 right; leader 0 none, 1 dot,
    /// 2 hyphen, 3 underscore, 5 middle dot.
    OSTX_NODISCARD ResultCode GetAbsolutelyPositionedTabInfo(uint32_t cp, uint32_t* alignment,
                                                             uint32_t* leader);
    OSTX_NODISCARD ResultCode GetGraphic(uint32_t cp, GraphicType* graphic, char** path);
    OSTX_NODISCARD ResultCode HandleBookmarkStart(const ParseDataObjects& objects,
                                                  const DXMLTokenizerItem& item, uint32_t cp);
    OSTX_NODISCARD ResultCode HandleBookmarkEnd(const ParseDataObjects& objects,
                                                const DXMLTokenizerItem& item, uint32_t cp);
    OSTX_NODISCARD ResultCode HandleCommentStart(const ParseDataObjects& objects,
                                                 const DXMLTokenizerItem& item, uint32_t cp);
    OSTX_NODISCARD ResultCode HandleCommentEnd(const ParseDataObjects& objects,
                                               const DXMLTokenizerItem& item, uint32_t cp);

    // ---- Run and paragraph property elements ----
    // A property text is a malloc'd block and its length (see xml-property-writer.h); the
    // caller frees it. Offsets are stream offsets and hold until the next byte edit.

    /// Where the `w:rPr` of the character at cp is (`found`) or would go (right after its run's
    /// start tag); a paragraph end answers for the `w:rPr` inside the paragraph's `w:pPr`.
    /// Offset 0 when there is no such place (a table mark, no run, no `w:pPr`). Outputs
    /// optional.
    OSTX_NODISCARD ResultCode FindRpr(uint32_t cp, uint32_t* offset, bool* found);
    /// The same for the `w:pPr` of the paragraph that holds cp (right after its `w:p` start tag).
    OSTX_NODISCARD ResultCode FindPpr(uint32_t cp, uint32_t* offset, bool* found);
    /// Inserts a copy of the character's `w:rPr` into the buffer at `position`; `dropHidden`
    /// leaves out `w:vanish`, `dropTracked` the tracked-change marks. Nothing found or nothing
    /// left: the buffer stays as it was.
    OSTX_NODISCARD ResultCode GetRpr(uint32_t cp, char** buffer, unsigned* length,
                                     unsigned position, bool dropHidden, bool dropTracked);
    /// Appends a copy of the paragraph's `w:pPr` with the run properties of cp (the mark)
    /// as its last child; a paragraph with mark properties only gets a `w:pPr` made for them.
    OSTX_NODISCARD ResultCode GetPpr(uint32_t cp, char** buffer, unsigned* length,
                                     bool dropHidden, bool dropTracked);
    /// Appends the character's `w:rPr` as it stands (only nested property elements left out).
    OSTX_NODISCARD ResultCode GetRawCharFormat(uint32_t cp, char** buffer, unsigned* length);
    /// Copies the property element whose start tag `item` the tokenizer has just read (its
    /// offsets relative to stream offset `base`) into the buffer at `position`, leaving out
    /// nested property elements and what the drop flags say. An element with no child left
    /// copies as nothing.
    OSTX_NODISCARD ResultCode CopyPrToBuffer(uint32_t base, const DXMLTokenizerItem& item,
                                             char** buffer, unsigned* length, unsigned position,
                                             bool dropHidden, bool dropTracked);
    /// Remove the character's `w:rPr` / the paragraph's `w:pPr` (tracked).
    OSTX_NODISCARD ResultCode RemoveRpr(uint32_t cp);
    OSTX_NODISCARD ResultCode RemovePpr(uint32_t cp);
    /// The mark of the paragraph that holds cp takes the run properties of the character at cp.
    OSTX_NODISCARD ResultCode ReplaceEOPRpr(uint32_t cp);
    /// Every run and paragraph mark of [from, to) gets `bytes` as its `w:rPr` (length 0: none).
    OSTX_NODISCARD ResultCode SetRpr(uint32_t from, uint32_t to, const char* bytes,
                                     unsigned length);
    /// Every paragraph of [from, to) gets `bytes` as its `w:pPr`; marks keep their `w:rPr`.
    OSTX_NODISCARD ResultCode SetPpr(uint32_t from, uint32_t to, const char* bytes,
                                     unsigned length);

    // ---- Format changes ----
    /// EnsureParagraphTagIsSplit for the paragraph that holds cp, after opening a `w:pPr`
    /// written as an empty element (so that it is not doubled).
    OSTX_NODISCARD ResultCode PrepareParagraphTag(uint32_t cp);
    /// Every run and paragraph mark of [from, to) takes the format's changed attributes.
    OSTX_NODISCARD ResultCode SetCharacterFormat(uint32_t from, uint32_t to,
                                                 const DCharFormat* format);
    /// Every paragraph that holds a CP of [from, to) takes the changed attributes (row marks
    /// are passed over). `flag` is kept for the model's call and not consulted.
    OSTX_NODISCARD ResultCode SetParagraphFormat(uint32_t from, uint32_t to,
                                                 const DParaFormat* format, bool flag);
    /// Rewrites the `w:rPr` at offset (inserting an empty one first when `found` is false):
    /// children named for changed attributes take the new values, the rest stays, missing ones
    /// are appended. kErrXmlDomainCorrupt, before any change, when no `w:rPr` starts there.
    OSTX_NODISCARD ResultCode UpdateRpr(uint32_t offset, const DCharFormat* format, bool found);
    /// The same for a `w:pPr` and a DParaFormat.
    OSTX_NODISCARD ResultCode UpdatePpr(uint32_t offset, const DParaFormat* format, bool found);
    /// A changed character style replaces the direct formatting of the `w:rPr` at offset.
    OSTX_NODISCARD ResultCode ApplyCharacterStyleToRpr(uint32_t offset, const DCharFormat* format);
    /// A changed paragraph style replaces the direct formatting of the `w:pPr` at offset.
    OSTX_NODISCARD ResultCode ApplyParagraphStyleToPpr(uint32_t offset, const DParaFormat* format);
    /// Appends the `w:numPr` for the list attributes still set in `*mask` (bits 1 << attribute)
    /// to the content; `inside`: the tokenizer has just read a `w:numPr` start tag, whose
    /// children are updated and consumed. Clears the bits it writes.
    OSTX_NODISCARD ResultCode UpdateNumPr(char** buffer, unsigned* length,
                                          const DParaFormat* format, uint32_t* mask, bool inside);
    /// Writes each cell's vertical-merge state (flags 0x40 start, 0x20 merged) of the row that
    /// holds cp.
    OSTX_NODISCARD ResultCode UpdateRowFormat(uint32_t cp, const wdSmallTAP* tap);

    // ---- Floaters and bookmarks (xml-domain-floaters.cpp) ----
    /// The gap before cp (the bytes between the XML of the character before it and its own) as
    /// stream offsets; either output optional.
    OSTX_NODISCARD ResultCode FloaterSearchRange(uint32_t cp, uint32_t* gapStart, uint32_t* gapEnd);
    /// Appends the floaters found in [fromOffset, toOffset) to `floaters`; unless `keepPairs`,
    /// a floater whose partner is already listed drops out together with it.
    OSTX_NODISCARD ResultCode ScanForFloaters(uint32_t fromOffset, uint32_t toOffset,
                                              std::vector<DXmlFloaterElement>* floaters,
                                              bool keepPairs);
    /// A stream offset where floaters written sit at cp (a run around cp may be split for it);
    /// 0 when there is none.
    OSTX_NODISCARD ResultCode ValidFloaterOffset(uint32_t cp, uint32_t* offset);
    /// Lists the floaters that outlive the removal of [firstCp, endCp), in document order.
    OSTX_NODISCARD ResultCode HandleFloatersBeforeDelete(uint32_t firstCp, uint32_t endCp,
                                                         std::vector<DXmlFloaterElement>* floaters);
    /// After the removal at cp: the floaters left in the gap there are replaced by `floaters`.
    OSTX_NODISCARD ResultCode HandleFloatersAfterDelete(uint32_t cp,
                                                        std::vector<DXmlFloaterElement>* floaters);
    /// After `count` characters were inserted at cp: the floaters of the old gap go before or
    /// after the new text.
    OSTX_NODISCARD ResultCode HandleFloatersAfterInsert(uint32_t cp, uint32_t count);
    /// Whether the part holds no floater element (`*noFloaters`) and no smart tag
    /// (`*noSmartTags`), as a scan of its bytes for their names tells: a name met anywhere,
    /// text included, counts as present, and so does everything in a part too long to scan.
    /// The edits around them then skip looking for them paragraph by paragraph. The scan is
    /// made again only after the bytes changed other than by a text edit (KeepMarkupScan).
    OSTX_NODISCARD ResultCode LacksMarkup(bool* noFloaters, bool* noSmartTags);
    /// Whether the last scan of LacksMarkup still tells about the part's bytes.
    bool MarkupScanHolds() const;
    /// After characters were added to or removed from one paragraph's text, which writes no
    /// element LacksMarkup looks for: a scan that held before (`held`) holds still.
    void KeepMarkupScan(bool held);
    /// Longer parts are not scanned: their edits look for the elements as before.
    static constexpr uint32_t kMarkupScanLimit = 8u << 20;
    /// The `w:bookmarkStart` named `name` (UTF-8) in the gap before firstCp and its
    /// `w:bookmarkEnd` in the gap before endCp; outputs untouched when not found.
    OSTX_NODISCARD ResultCode FindBookmarkFloaters(uint32_t firstCp, uint32_t endCp,
                                                   const char* name, uint32_t* startOffset,
                                                   uint32_t* startLength, uint32_t* endOffset,
                                                   uint32_t* endLength);
    OSTX_NODISCARD ResultCode AddBookmark(uint32_t firstCp, uint32_t endCp, const char* name,
                                          const char* id);
    OSTX_NODISCARD ResultCode DeleteBookmark(uint32_t firstCp, uint32_t endCp, const char* name);
    OSTX_NODISCARD ResultCode RenameBookmark(uint32_t firstCp, uint32_t endCp, const char* oldName,
                                             const char* newName);
    /// The `w:id` of the bookmark named `name` that starts at cp; untouched when none is there.
    OSTX_NODISCARD ResultCode GetBookmarkID(uint32_t cp, const char* name, std::string* id);

    // ---- Removal (xml-domain-remove.cpp) ----
    /// Removes [from, to), across paragraphs and table rows, with the plex, byte cache and
    /// domain size.
    OSTX_NODISCARD ResultCode RemoveText(uint32_t from, uint32_t to);
    /// After whole rows went: removes the `w:tbl` elements left without a row between the
    /// paragraph before cp and the one now at cp (the end of the part when none), so that no
    /// table without rows is saved. The text and the tables do not change.
    OSTX_NODISCARD ResultCode RemoveEmptyTables(uint32_t cp);
    /// Removes [from, to) of one paragraph from the XML only.
    OSTX_NODISCARD ResultCode RemoveTextInParagraph(uint32_t from, uint32_t to);
    /// Removes the paragraph mark at cp, joining its paragraph with the next.
    OSTX_NODISCARD ResultCode MergeParagraphs(uint32_t cp);
    /// Unwraps the field or hyperlink whose begin character is at beginCp; its result stays.
    OSTX_NODISCARD ResultCode RemoveFieldChars(uint32_t beginCp, uint32_t separatorCp,
                                               uint32_t endCp);
    /// Removes the `w:smartTag` wrappers (and their `w:smartTagPr`) of the paragraph at cp.
    OSTX_NODISCARD ResultCode RemoveSmartTagsFromParagraph(uint32_t cp);
    /// After the body's paragraph [oldStart, oldEnd) moved by delta bytes: the text-box
    /// paragraphs it holds move with it.
    OSTX_NODISCARD ResultCode MoveTextBoxOffsets(uint32_t oldStart, uint32_t oldEnd, int32_t delta);
    /// RemoveTextInParagraph at `depth` levels of pieces (bounded by kMaxRemoveDepth).
    OSTX_NODISCARD ResultCode RemoveTextInParagraph(uint32_t from, uint32_t to, uint32_t depth);
    /// RemoveTextInParagraph(from, to) with the element stacks of from and to - 1 read while
    /// the stream buffer's change count was `readAt`: used when nothing was written since.
    OSTX_NODISCARD ResultCode RemoveTextInParagraph(uint32_t from, uint32_t to,
                                                    const DXmlElementStack& first,
                                                    const DXmlElementStack& last, uint64_t readAt);
    static constexpr uint32_t kMaxRemoveDepth = 200;
    /// The above with the stacks of from and to - 1 when the caller has them (both or none).
    OSTX_NODISCARD ResultCode RemoveTextInParagraph(uint32_t from, uint32_t to, uint32_t depth,
                                                    const DXmlElementStack* firstRead,
                                                    const DXmlElementStack* lastRead);
    /// kErrBadArgument when [from, to) holds some but not all of the tag characters (begin,
    /// separator, end) of a `w:hyperlink` or `w:fldSimple` around one of its ends; `first`
    /// and `last` are the element stacks of from and to - 1.
    OSTX_NODISCARD ResultCode CheckFieldWrappersWhole(uint32_t from, uint32_t to,
                                                      const DXmlElementStack& first,
                                                      const DXmlElementStack& last);
    /// Removes the element (with its content) whose start tag or empty tag is at `offset`.
    OSTX_NODISCARD ResultCode RemoveElementAt(uint32_t offset);
    /// Removes the `w:pPr` of the paragraph holding cp, when it has one.
    OSTX_NODISCARD ResultCode RemoveParagraphProperties(uint32_t cp);

    DXmlStylesPart* GetStylesPart() const { return m_styles; }
    DXmlByteCache* GetByteCache() const { return m_byteCache; }
    DLvc* GetParagraphPlex() const { return m_paragraphPlex; }
    DDomainManager* GetDomainManager() const { return m_domainManager; }

    /// Starts the part's tokenizer at stream offset `offset`. A query re-parses one paragraph
    /// and reads the stream in small pieces; a pass over the whole story (`wholeStory`) in the
    /// tokenizer's large ones.
    OSTX_NODISCARD ResultCode RestartTokenizer(uint32_t offset, bool wholeStory = false);
    /// Bytes a re-parse asks of the stream at a time.
    static constexpr unsigned kQueryReadSize = 4096;

protected:
    /// Reads the next item; the tokenizer's codes become result codes (end of input: 2).
    OSTX_NODISCARD ResultCode NextItem(DXMLTokenizerItem* item);

    DLvc* m_paragraphPlex = nullptr;
    DDomainManager* m_domainManager = nullptr;
    DXmlStylesPart* m_styles = nullptr;
    DXmlFontsPart* m_fonts = nullptr;
    DXmlNumbersPart* m_numbers = nullptr;
    DXmlRelationshipPart* m_relationships = nullptr;
    DXmlByteCache* m_byteCache = nullptr;
    DPointPlex* m_textBoxAnchors = nullptr;
    DRangePlex* m_textBoxTexts = nullptr;
    uint32_t m_fieldDepth = 0;
    uint32_t m_resumeOffset = 0;
    /// Where the tokenizer was last started (item offsets count from there).
    uint32_t m_tokenizerBase = 0;
    unsigned m_readSize = kQueryReadSize;

private:
    static unsigned PartReadCallback(void* context, unsigned wanted, char* buffer, unsigned* got);
    struct CharFormatEntry {
        uint32_t first;
        uint32_t end;
        wdSmallCHP chp;
    };
    struct ParaFormatEntry {
        uint32_t cp;
        wdSmallPAP pap;
    };
    OSTX_NODISCARD ResultCode ParseRun(const ParaParseParams& params, ParagraphState* st);
    OSTX_NODISCARD ResultCode ParseTextElement(const ParaParseParams& params, ParagraphState* st,
                                               const char* name, bool preserve);
    void Produce(const ParaParseParams& params, ParagraphState* st, uint16_t character,
                 uint32_t byteOffset, uint32_t byteLength);
    OSTX_NODISCARD ResultCode ParseParagraphAt(uint32_t index, uint32_t flags,
                                               uint32_t formatFromCp);
    int16_t ParagraphStyle(const ParaParseParams& params, const ParagraphState* st) const;
    OSTX_NODISCARD ResultCode RecordTracked(const ParseDataObjects& objects, DTrackChangePlex* plex,
                                            const TrackedElement& element, uint32_t cp,
                                            uint32_t length);
    /// A table description of the cache: the table's first CP, the CP after its last row mark,
    /// its grid and indent.
    struct TableEntry {
        uint32_t first = 0;
        uint32_t end = 0;
        int16_t grid[kMaxTableColumns] = {};
        int16_t indent = 0;
        XmlBorderSides borders;
    };
    /// Reads a border element whose start tag was read last, up to its end tag `endName`.
    OSTX_NODISCARD ResultCode ReadBorders(const char* endName, XmlBorderSides* sides);
    /// The cache's description of the table that holds `cp`, read when it has none.
    OSTX_NODISCARD ResultCode GetTableEntry(uint32_t cp, const TableEntry** entry);
    /// Restarts the tokenizer at the paragraph that holds cp and reads its first item (a w:p,
    /// or a w:tr for a row mark): the paragraph's range and stream offset.
    OSTX_NODISCARD ResultCode StartParagraphAt(uint32_t cp, uint32_t* first, uint32_t* end,
                                               uint32_t* offset, DXMLTokenizerItem* item);
    /// The format of a row mark: the default one with the row's deleted and hidden marks (the
    /// tokenizer after the row's w:tr start tag).
    OSTX_NODISCARD ResultCode RowMarkFormat(wdSmallCHP* chp);
    /// The next item while reading a table; the end of the input is a corrupt part.
    OSTX_NODISCARD ResultCode NextTableItem(DXMLTokenizerItem* item);
    /// Reads past the end tag of the element whose start tag was read last.
    OSTX_NODISCARD ResultCode SkipTableElement();
    OSTX_NODISCARD ResultCode ParagraphDepth(uint32_t cp, uint32_t* index, uint8_t* depth);
    /// The stream offset of the `w:tbl` start tag of the table whose first CP is `first`.
    OSTX_NODISCARD ResultCode FindTableStart(uint32_t first, uint8_t depth, uint32_t* offset);
    /// One reading of a row's cells into `tap` (its left edge already set): widths from the
    /// grid unless `ownWidths`; `needOwnWidths` is set when a cell needs more columns than the
    /// grid has; `cellSides` (kMaxTableColumns) gets each cell's own `w:tcBorders`.
    OSTX_NODISCARD ResultCode ReadRowCells(uint32_t rowOffset, const int16_t* grid,
                                           uint32_t columns, bool ownWidths, wdSmallTAP* tap,
                                           bool* needOwnWidths, XmlBorderSides* cellSides);
    /// Each cell's border sides in `tap`: the table's outer sides at the table's edges, its
    /// inside sides between cells and rows, each laid under the cell's own `w:tcBorders`.
    static void ResolveCellBorders(const XmlBorderSides& table, const XmlBorderSides* cells,
                                   bool firstRow, bool lastRow, wdSmallTAP* tap);

    std::unique_ptr<uint16_t[]> m_text;
    uint32_t m_textFirst = 0;
    uint32_t m_textEnd = 0;
    /// The window is being filled from this index (ParseParagraph writes there).
    uint32_t m_fillIndex = 0;
    uint32_t m_fillBase = 0;
    uint64_t m_windowParses = 0;
    /// LacksMarkup's findings, valid while the stream buffer's change count is
    /// m_markupStamp - 1 (0: none holds).
    uint64_t m_markupStamp = 0;
    bool m_noFloaters = false;
    bool m_noSmartTags = false;
    CharFormatEntry m_charFormats[kCharFormatCacheSize];
    uint32_t m_charFormatCount = 0;
    ParaFormatEntry m_paraFormats[kParaFormatCacheSize];
    uint32_t m_paraFormatCount = 0;
    uint32_t m_tableCacheCount = 0;
    TableEntry m_tables[kTableCacheSize];
    wdSmallSEP m_finalSep;
};
