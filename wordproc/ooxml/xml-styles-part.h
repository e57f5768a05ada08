// DXmlStylesPart: the package's styles part (styles.xml, ECMA-376 Part 1, 17.7). It gives the
// document defaults (w:docDefaults), maps style ids to style indexes (a style's position among
// the w:style elements that carry a w:styleId), resolves a style's properties along its
// w:basedOn chain (the ten styles used last are cached), and keeps the list of styles the user
// interface offers: every paragraph and character style of the document plus the sixteen
// built-in styles the engine can add, by priority and then by display name. Adding one of those
// built-in styles inserts its XML before the w:styles end tag, recorded for undo.
//
// Names in the part are UTF-8 and are read as such (entity references resolved); built-in
// styles show the engine's localised names (PGWLocale).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/vstring.h"
#include "wordproc/ooxml/xml-data-object.h"
#include "wordproc/ooxml/xml-part-source-imp.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/store/pgw-locale.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/stsh.h"

class DXmlFontsPart;

class DXmlStylesPart : public DXmlDataObject {
public:
    static constexpr unsigned kWindowSize = 8192;
    static constexpr unsigned kWindowPercent = 100;
    static constexpr uint16_t kNoDefaultStyle = 0x7FFF;
    static constexpr uint32_t kNoPriority = 0x7FFE7FFE;
    static constexpr uint32_t kNotPresent = 0x7FFE7FFE;
    static constexpr uint32_t kNoInsertionOffset = 0x7FFF7FFF;
    /// The built-in style id of a custom style.
    static constexpr uint32_t kCustomStyleId = 168;
    /// Special list indexes of GetStyleIdFromSortedIndex, DoesStyleExists and AddStyle.
    static constexpr unsigned kNormalListIndex = 0xFFFFFFFE;
    static constexpr unsigned kDefaultParagraphFontListIndex = 0xFFFFFFFD;
    static constexpr unsigned kCacheSize = 10;
    /// Longest w:basedOn chain followed; deeper bases are not read.
    static constexpr unsigned kMaxChainDepth = 64;
    /// Longest follow-style id honoured (longer ones give the style itself).
    static constexpr unsigned kMaxFollowIdBytes = 95;
    /// Dependency bits of GetXmlDataFromStyleIndex.
    static constexpr uint8_t kNeedsDefaultParagraphFont = 1;
    static constexpr uint8_t kNeedsNormal = 2;

    /// A style id and its style index.
    struct NameMap {
        std::string styleId;
        uint32_t styleIndex = 0;
    };

    /// One entry of the style list the user interface gets.
    struct XMLStyleInfo {
        VString displayName;
        std::string styleId;
        uint32_t priority = kNoPriority;
        bool present = false;
        /// 1 paragraph, 2 character.
        uint32_t type = kStyleParagraph;
        /// A paragraph style with a linked character style.
        bool linked = false;
        std::string link;
        uint32_t styleIndex = kNotPresent;
        uint32_t builtInId = kCustomStyleId;
    };

    /// A row of the style-id table: a built-in style's id and its built-in style id (the
    /// binary format's sti).
    struct StyleNameRow {
        const char* styleId;
        uint32_t builtInId;
    };
    /// A built-in style the engine can add. Kind 1 paragraph, 2 character, 5 a paragraph style
    /// with its linked character style (both in the text).
    struct DefaultStyleRow {
        uint32_t builtInId;
        const char* styleId;
        uint32_t kind;
        const char* xml;
    };
    static constexpr unsigned kStyleNameRows = 121;
    static constexpr unsigned kDefaultStyleRows = 16;
    /// Sorted by style id ignoring case.
    static const StyleNameRow mXMLStyleNamesByStyleId[kStyleNameRows];
    /// Sorted by style id.
    static const DefaultStyleRow mDefaultStyles[kDefaultStyleRows];
    /// The Default Paragraph Font style, which has no row.
    static const char kDefaultParagraphFontXml[];

    DXmlStylesPart();
    ~DXmlStylesPart() override;

    /// Keeps the fonts part and the localised names (`params->base.styleDefaults`, may be null),
    /// loads the part object (type 9), sets the defaults and the built-in list entries, then
    /// parses the part when it has a stream.
    OSTX_NODISCARD ResultCode Load(XmlDataLoadParams* params, DXmlFontsPart* fonts);

    // ---- DXmlDataObject ----
    OSTX_NODISCARD ResultCode Flush() override;
    /// A replayed change of this part re-parses it.
    OSTX_NODISCARD ResultCode Undo() override;
    OSTX_NODISCARD ResultCode Redo() override;
    using DXmlDataObject::Load;
    using DXmlDataObject::Redo;
    using DXmlDataObject::Undo;

    // ---- Ids and indexes ----
    /// The style index of `styleId`; 0 when the part holds no such id (or for null).
    uint32_t GetIndexFromId(const char* styleId) const;
    /// Whether the part holds a style of id `styleId`, and its style index.
    bool FindStyleIndex(const char* styleId, uint32_t* styleIndex) const;
    /// The id of style index `styleIndex` (lent, not copied); null when there is none.
    OSTX_NODISCARD ResultCode GetIdFromIndex(unsigned styleIndex, const char** styleId) const;
    /// Number of styles with an id (the next free style index).
    unsigned GetStyleCount() const { return unsigned(m_styleOffsets.size()); }

    // ---- Resolving ----
    /// Lays style `styleIndex`'s resolved properties over `pap` and `chp` (either may be null).
    /// A style index at or beyond the count does nothing.
    OSTX_NODISCARD ResultCode ApplyStyle(unsigned styleIndex, wdSmallPAP* pap, wdSmallCHP* chp);
    /// Reads the style's chain, bases first, into the records and their used marks.
    OSTX_NODISCARD ResultCode ParseStyleChain(unsigned styleIndex, wdSmallPAP* pap,
                                              wdSmallPAP* papUsed, wdSmallCHP* chp,
                                              wdSmallCHP* chpUsed);
    /// The borders table style `styleIndex` gives a whole table, its w:basedOn chain first:
    /// the sides of w:tblPr's w:tblBorders, with w:tcPr's w:tcBorders laid over both the outer
    /// and the inside sides they stand for. Conditional formats (w:tblStylePr) are not read. A
    /// style index at or beyond the count states nothing.
    OSTX_NODISCARD ResultCode GetTableStyleBorders(unsigned styleIndex, XmlBorderSides* sides);
    /// The style index of the default table style (w:type="table" w:default="1"); the count of
    /// styles or more when the part names none.
    unsigned GetDefaultTableStyle() const { return m_defaultTableStyle; }
    /// The w:next style of a paragraph style (the style itself when it has none).
    OSTX_NODISCARD ResultCode GetFollowStyle(unsigned short styleIndex, unsigned* follow);

    // ---- The style list ----
    unsigned GetStyleListCount() const { return unsigned(m_styleList.size()); }
    /// The entry (null past the end).
    const XMLStyleInfo* GetStyleListEntry(unsigned listIndex) const {
        return listIndex < m_styleList.size() ? m_styleList[listIndex].get() : nullptr;
    }
    /// The entry's display name and type (kStyleLinkedParagraph for a linked style).
    /// kErrIndexPastEnd past the end.
    OSTX_NODISCARD ResultCode GetStyleInformation(unsigned listIndex, VString* name,
                                                  pgw_style_type* type) const;
    /// The entry's style id (lent); kNormalListIndex and kDefaultParagraphFontListIndex give
    /// "Normal" and "DefaultParagraphFont".
    OSTX_NODISCARD ResultCode GetStyleIdFromSortedIndex(unsigned listIndex,
                                                        const char** styleId) const;
    bool GetStyleIndexFromIstd(unsigned styleIndex, unsigned* listIndex) const;
    bool GetStyleIndexFromLocaleStyleId(PGWLocale::PGWStyleId id, unsigned* listIndex) const;
    /// The entry's present flag; kDefaultParagraphFontListIndex asks for that style.
    bool DoesStyleExists(unsigned listIndex) const;
    /// Adds the entry's built-in style (with the styles it depends on), recorded for undo.
    /// kErrBadArgument for an entry without a row of the default styles; kErrIndexPastEnd past
    /// the end of the list.
    OSTX_NODISCARD ResultCode AddStyle(unsigned listIndex);
    /// The XML text of the entry's default-style row and its dependency bits; null and 0 when
    /// its id has no row (Normal included).
    OSTX_NODISCARD ResultCode GetXmlDataFromStyleIndex(unsigned listIndex, const char** xml,
                                                       unsigned char* dependencies) const;
    /// Binary search of the style-id table ignoring case: `*position` is where the id is or
    /// would be; true only when the row equals the id exactly.
    static bool GetStyleIdPosition(const char* styleId, int* position);

    // ---- Defaults ----
    const wdSmallPAP& GetDefaultPap() const { return m_defaultPap; }
    const wdSmallCHP& GetDefaultChp() const { return m_defaultChp; }
    uint16_t GetDefaultPageWidth() const { return m_pageWidth; }
    uint16_t GetDefaultPageHeight() const { return m_pageHeight; }
    uint16_t GetDefaultParagraphStyle() const { return m_defaultParagraphStyle; }
    bool HasNormal() const { return m_normalPresent; }
    bool HasDefaultParagraphFont() const { return m_defaultParagraphFontPresent; }
    unsigned GetInsertionOffset() const { return m_insertionOffset; }
    uint32_t GetStyleOffset(unsigned styleIndex) const {
        return styleIndex < m_styleOffsets.size() ? m_styleOffsets[styleIndex] : 0;
    }
    DXmlFontsPart* GetFontsPart() const { return m_fonts; }
    /// Number of valid entries of the chain cache, and entry i's style index.
    unsigned GetCacheCount() const { return m_cacheCount; }
    /// The style index of the i-th cached entry, most recent first.
    uint32_t GetCachedStyle(unsigned i) const {
        return i < kCacheSize ? m_cache[m_cacheOrder[i]].styleIndex : 0;
    }

    /// The whole parse, as at load (also after undo and redo).
    OSTX_NODISCARD ResultCode ParseStylesPart();

private:
    struct CacheEntry {
        uint32_t styleIndex = 0;
        wdSmallPAP pap;
        wdSmallPAP papUsed;
        wdSmallCHP chp;
        wdSmallCHP chpUsed;
    };
    struct StyleFacts;

    void InitStylesPart();
    void InitDefaultFormats();
    OSTX_NODISCARD ResultCode AddDefaultStylesToList();
    OSTX_NODISCARD ResultCode ReParse();
    OSTX_NODISCARD ResultCode ParseDefaultFormats();
    OSTX_NODISCARD ResultCode ParseAndStoreParaCharStyle(const std::string& styleId,
                                                         bool isCharacter, bool isCustom,
                                                         unsigned styleIndex, bool empty);
    /// `exceptions`: the w:latentStyles element has content (w:lsdException elements) to read.
    OSTX_NODISCARD ResultCode ParseLatentStyles(bool hasDefault, uint32_t defaultPriority,
                                                bool exceptions);
    OSTX_NODISCARD ResultCode StoreStyleName(const std::string& styleId, uint32_t styleIndex);
    OSTX_NODISCARD ResultCode InsertSorted(std::unique_ptr<XMLStyleInfo> entry);
    /// Takes the entry out of the list and puts it back in its sorted place.
    OSTX_NODISCARD ResultCode Resort(unsigned listIndex);
    OSTX_NODISCARD ResultCode LocalisedName(uint32_t builtInId, VString* name) const;
    OSTX_NODISCARD ResultCode AddStyleInternal(unsigned listIndex);
    OSTX_NODISCARD ResultCode AddNormalStyle();
    OSTX_NODISCARD ResultCode AddDefaultParagraphFontStyle();
    /// Inserts `xml` at the insertion offset (tracked) and stores the new style under `styleId`.
    OSTX_NODISCARD ResultCode InsertStyleText(const char* xml, const char* styleId,
                                              uint32_t* styleIndex);
    /// Reads one style element into the records: its w:basedOn style first (through
    /// `visited`, the chain so far), then its own properties.
    struct Visited {
        uint32_t styles[kMaxChainDepth];
        unsigned count = 0;
    };
    /// Reads one table style's own borders (not its base) over `sides`.
    OSTX_NODISCARD ResultCode ReadTableStyleBorders(unsigned styleIndex, XmlBorderSides* sides);
    OSTX_NODISCARD ResultCode ReadChainStyle(unsigned styleIndex, Visited* visited, wdSmallPAP* pap,
                                             wdSmallPAP* papUsed, wdSmallCHP* chp,
                                             wdSmallCHP* chpUsed);

    DXmlFontsPart* m_fonts = nullptr;
    const PGWLocale* m_locale = nullptr;
    wdSmallPAP m_defaultPap;
    wdSmallCHP m_defaultChp;
    uint16_t m_pageWidth = 12240;
    uint16_t m_pageHeight = 15840;
    uint16_t m_defaultParagraphStyle = kNoDefaultStyle;
    unsigned m_defaultTableStyle = ~0u;
    std::vector<uint32_t> m_styleOffsets;
    /// Sorted by id (byte order).
    std::vector<NameMap> m_styleNames;
    std::vector<std::unique_ptr<XMLStyleInfo>> m_styleList;
    unsigned m_insertionOffset = kNoInsertionOffset;
    bool m_defaultParagraphFontPresent = false;
    bool m_normalPresent = false;
    CacheEntry m_cache[kCacheSize];
    /// The entries' slots, most recent first (moving an entry down moves only its slot).
    uint8_t m_cacheOrder[kCacheSize] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    unsigned m_cacheCount = 0;
    XmlPartSource m_parseSource;
    /// Chain walks read with a tokenizer of their own.
    DXMLTokenizer m_chainTokenizer;
    XmlPartSource m_chainSource;
};

/// The style-list order: an entry with a priority before one without, priorities by value,
/// then the display names.
int CompareStyleInfoByPriorityAndName(const DXmlStylesPart::XMLStyleInfo& a,
                                      const DXmlStylesPart::XMLStyleInfo& b);
int CompareStyleInfoByIstd(const DXmlStylesPart::XMLStyleInfo& a,
                           const DXmlStylesPart::XMLStyleInfo& b);
int CompareStyleInfoByLocaleStyleId(const DXmlStylesPart::XMLStyleInfo& a,
                                    const DXmlStylesPart::XMLStyleInfo& b);
