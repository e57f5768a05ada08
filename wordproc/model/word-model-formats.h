// How the binary model resolves formatting and answers the picture, note and comment questions:
// the layers of a paragraph's and a run's properties (defaults, style chains, list levels,
// direct properties), sections, the list number's format, symbols, inline and drawn pictures
// ([MS-DOC] PICF, [MS-ODRAW] blips), note and comment references. Positions are document CPs.
// The model owns one of these; its caches are cleared through ClearCaches.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "wordproc/store/domain-type.h"
#include "wordproc/store/small-props.h"

class DWordModel;
class DFld;
class IPlatformExtender;
class IZuvStream;
class VString;
struct GraphicType;

/// No paragraph, run or note holds the position.
constexpr ResultCode kErrFormatNoRange = 0x0737030E;
/// A paragraph nested in tables more than 255 deep.
constexpr ResultCode kErrFormatTableTooDeep = 0x0737030F;

/// [MS-DOC] PICF as the model reads it (the fields it uses; the rest stays zero).
struct wdPICF {
    static constexpr unsigned kSize = 68;
    uint32_t lcb = 0;
    uint16_t cbHeader = 0;
    uint16_t mm = 0, xExt = 0, yExt = 0, hMF = 0;
    uint8_t rcWinMF[14] = {};
    int16_t dxaGoal = 0, dyaGoal = 0;
    uint16_t mx = 0, my = 0;
    int16_t dxaCropLeft = 0, dyaCropTop = 0, dxaCropRight = 0, dyaCropBottom = 0;
    int16_t dxaOrigin = 0, dyaOrigin = 0;
    /// From its 68 bytes (little-endian).
    void Parse(const uint8_t* bytes);
};

/// The kind of a blip by its record instance (bit 0 cleared), and where its data starts.
struct BlipKind {
    uint32_t graphicKind = 0;
    /// Bytes between the record length and the data (the second identifier included; for a
    /// metafile its header, whose last two bytes are the compression and filter bytes).
    unsigned skip = 0;
    /// A metafile: a compression byte and a filter byte precede the data.
    bool metafile = false;
};
/// The picture kinds of the blip records; kind 0 and skip 0 for any other instance.
BlipKind ClassifyBlip(uint32_t recordHeader);

class DWordModelFormats {
public:
    /// Cache bits of the model's ClearDataCaches this object answers.
    static constexpr unsigned kCacheChp = 0x4;
    static constexpr unsigned kCachePap = 0x8;
    static constexpr unsigned kUnset = 0x7FFE7FFE;
    /// Work buffers: a paragraph's property list, a run's, a section's.
    static constexpr unsigned kPapxBuffer = 488;
    static constexpr unsigned kChpxBuffer = 255;
    static constexpr unsigned kSepxBuffer = 704;
    /// Ancestors followed above a style at most; a longer (or cyclic) base chain is cut there.
    static constexpr unsigned kMaxStyleChain = 32;
    /// Passes of a paragraph or run whose own list keeps changing its style.
    static constexpr unsigned kMaxStylePasses = 8;

    explicit DWordModelFormats(DWordModel* model) : m_model(model) {}

    void ClearCaches(unsigned bits);

    // ---- Structure the formats need ----
    /// The paragraph around CP: [start, end), end after its mark.
    OSTX_NODISCARD ResultCode GetParagraphRange(unsigned cp, unsigned* start, unsigned* end);
    /// The paragraphs' ends in CP order (built once from the paragraph pages and the pieces).
    OSTX_NODISCARD ResultCode GetParagraphEnds(const std::vector<uint32_t>** ends);
    /// The character-property run around CP, clipped to its piece: its file and CP ranges.
    /// Whether a piece holds `cp` (its text exists even where no character page covers it).
    bool CoveredByPiece(unsigned cp);
    OSTX_NODISCARD ResultCode ComputeCharacterRun(unsigned cp, unsigned* fcStart, unsigned* fcEnd,
                                                  unsigned* cpStart, unsigned* cpEnd);

    // ---- Properties ----
    OSTX_NODISCARD ResultCode GetParagraphFormat(unsigned cp, unsigned* start, unsigned* end,
                                                 wdSmallPAP* pap);
    OSTX_NODISCARD ResultCode GetCharacterFormat(unsigned cp, unsigned* runStart, unsigned* runEnd,
                                                 wdSmallCHP* chp, bool insertionPoint);
    OSTX_NODISCARD ResultCode GetSectionProperties(unsigned cp, unsigned* start, unsigned* end,
                                                   wdSmallSEP* sep);
    /// Applies a style's ancestors, farthest first, then the style; nothing for an index at or
    /// above the style count.
    OSTX_NODISCARD ResultCode ApplyStyleChain(unsigned istd, wdSmallPAP* pap, wdSmallCHP* chp,
                                              wdSmallTAP* tap);
    OSTX_NODISCARD ResultCode ApplyStyle(unsigned istd, wdSmallPAP* pap, wdSmallCHP* chp,
                                         wdSmallTAP* tap);
    /// The properties a list number is drawn with: the paragraph mark's, without underline and
    /// small capitals, then the level's own.
    OSTX_NODISCARD ResultCode GetAutoNumberCharacterFormat(unsigned cp, unsigned ilfo,
                                                           unsigned level, wdSmallCHP* chp);
    /// The symbol character at CP (0xF0xx brought to 0x00xx) and its font.
    OSTX_NODISCARD ResultCode GetSymbolInfo(unsigned cp, VString* symbol, uint32_t* fontIndex);

    // ---- Pictures ----
    /// The inline picture of the run at CP. Failures other than a full disk give kind 0.
    OSTX_NODISCARD ResultCode GetInlineGraphic(unsigned cp, IPlatformExtender* extender,
                                               GraphicType* graphic);
    /// The picture of the drawn object anchored at a CP of `domain`.
    OSTX_NODISCARD ResultCode GetDrawnGraphic(DomainType domain, unsigned cp,
                                              IPlatformExtender* extender, GraphicType* graphic);
    /// Reads the 68-byte picture header at `offset` of the Data stream.
    OSTX_NODISCARD ResultCode GetGraphicHeader(unsigned offset, wdPICF* picf);
    /// The blip record that follows an inline picture's header (its shape and picture-store
    /// records walked within the header's total length): its header word and the stream
    /// position just after that word; 0 when none is found.
    OSTX_NODISCARD ResultCode SkipToInlineGraphic(unsigned offset, const wdPICF& picf,
                                                  uint32_t* recordHeader, unsigned* position);
    /// Classifies the blip at `position` (just after its header word) of the stream and hands
    /// out a stream over its data; metafiles stored deflated (compression byte 0) are inflated,
    /// stored ones (0xFE) read as they are.
    OSTX_NODISCARD ResultCode IdentifyGraphicData(bool mainStream, uint32_t recordHeader,
                                                  unsigned position, unsigned limit,
                                                  IPlatformExtender* extender,
                                                  GraphicType* graphic);

    // ---- Notes and comments (CPs of `domain`) ----
    /// kind: 1 footnotes, 3 comments, 4 endnotes (the story's DomainType).
    OSTX_NODISCARD ResultCode GetNoteRange(DomainType kind, DomainType domain, unsigned cp,
                                           unsigned* start, unsigned* end);
    OSTX_NODISCARD ResultCode GetNoteReferenceOffset(DomainType kind, DomainType domain,
                                                     unsigned cp, unsigned* referenceCp);
    OSTX_NODISCARD ResultCode GetNoteReferenceText(DomainType kind, DomainType domain, unsigned cp,
                                                   VString* text);
    OSTX_NODISCARD ResultCode GetAnnotationReferenceText(DomainType domain, unsigned cp,
                                                         VString* text);

    // ---- Fields ----
    /// The unset answer of LocateField.
    static constexpr uint32_t kNoField = 0x7FFE7FFE;
    /// Makes the field table of `domain` the one LocateField walks.
    void SetCurrentField(DomainType domain);
    /// The field around a CP of the current field table's story: its begin mark's type code and
    /// the CPs of its begin, separator and end marks, and whether it is nested in another. Not
    /// inside a field (or a field without its end): every answer kNoField, success. Each
    /// pointer may be null.
    OSTX_NODISCARD ResultCode LocateField(unsigned cp, uint32_t* type, uint32_t* begin,
                                          uint32_t* separator, uint32_t* end, bool* nested);

private:
    OSTX_NODISCARD ResultCode BuildParagraphEnds();
    OSTX_NODISCARD ResultCode ReadParagraphEntry(unsigned markCp, std::vector<uint8_t>* entry);
    OSTX_NODISCARD ResultCode ReadStyleUpx(unsigned istd, bool para, std::vector<uint8_t>* upx);
    OSTX_NODISCARD ResultCode ParagraphStyleChain(unsigned istd, wdSmallPAP* pap);
    OSTX_NODISCARD ResultCode ParagraphStyleChain(unsigned istd, wdSmallCHP* chp);
    OSTX_NODISCARD ResultCode ApplyListLevelPapx(unsigned ilfo, unsigned level, wdSmallPAP* pap);
    /// The index of the reference (story false) or story (story true) entry at CP.
    OSTX_NODISCARD ResultCode FindNoteIndex(DomainType kind, unsigned cp, bool story,
                                            unsigned* index);
    unsigned StyleCount() const;

    DWordModel* m_model;
    DFld* m_field = nullptr;
    std::vector<uint32_t> m_paraEnds;
    bool m_paraEndsBuilt = false;
    unsigned m_papStart = kUnset, m_papEnd = kUnset;
    wdSmallPAP m_pap;
    unsigned m_chpStart = kUnset, m_chpEnd = kUnset;
    wdSmallCHP m_chp;
};
