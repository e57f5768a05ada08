// DXmlNumbersPart: the package's numbering part (numbering.xml, ECMA-376 Part 1, 17.9).
// Paragraphs name a list by number instance (w:numId) and level (w:ilvl); the part resolves the
// pair to the level's definition: start value, number format, justification, follow character,
// restart level, level text and the level's paragraph and character properties. It follows
// w:num to its w:abstractNum, applies the instance's level and start overrides, and follows a
// numbering-style link (w:numStyleLink) through the styles part. The ten pairs resolved last
// are cached. It also writes new list definitions from a list format.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.h"
#include "wordproc/ooxml/xml-data-object.h"
#include "wordproc/ooxml/xml-part-source-imp.h"
#include "wordproc/store/list-tables.h"
#include "wordproc/store/small-props.h"

class DXmlFontsPart;
class DXmlListFormat;
class DXmlStylesPart;

/// A list the part does not hold, or a definition that is not where its offset says.
constexpr ResultCode kErrXmlListNotFound = 0x073703FC;
/// The numbering part ends inside an element: it was cut short.
constexpr ResultCode kErrXmlNumberingDamaged = 0x07370343;

/// Number format codes (the binary format's nfc) of w:numFmt values.
uint8_t XmlNumberFormatCode(const char* value);
/// Justification codes of w:lvlJc values: "center" 1, "right" 2, anything else 0.
uint8_t XmlLevelJustificationCode(const char* value);
/// The bit of a level's flag byte (beside the justification's two) set by w:isLgl: its number
/// shows every level's placeholder in decimal.
constexpr uint8_t kLevelLegalFlag = 0x04;

/// Decodes a w:lvlText value (`length` bytes of UTF-8 with entity references) into UTF-16
/// units: "%" followed by a digit 1 to 9 becomes the placeholder unit 0 to 8; a character of
/// the symbol-font area (U+F000 to U+F0FF) keeps its low byte; a character outside the Basic
/// Multilingual Plane becomes its surrogate pair. A "%" without a level digit after it is kept
/// as a character. Returns 0, or 4 when the text holds a byte that starts no UTF-8 sequence
/// (the units decoded so far stay in `*units`).
unsigned DecodeLevelText(const char* text, unsigned length, std::vector<uint16_t>* units);

class DXmlNumbersPart : public DXmlDataObject {
public:
    static constexpr unsigned kWindowSize = 8192;
    static constexpr unsigned kWindowPercent = 100;
    static constexpr unsigned kCacheSize = 10;
    static constexpr unsigned kLevels = 9;
    /// The level-text decoder's result for malformed UTF-8.
    static constexpr unsigned kLevelTextMalformed = 4;

    /// A number instance.
    struct LfoMap {
        uint32_t numId = 0;
        uint32_t abstractNumId = 0;
        /// Of the w:num start tag.
        uint32_t offset = 0;
        /// Of the w:abstractNum start tag; 0 when no abstract numbering has that id.
        uint32_t abstractOffset = 0;
        /// The instance has content besides its w:abstractNumId (level overrides): resolving
        /// reads it.
        bool hasOverrides = false;
    };
    /// An abstract numbering seen while parsing.
    struct AbstractNum {
        uint32_t abstractNumId = 0;
        uint32_t offset = 0;
    };
    /// One resolved (numId, level).
    struct LevelEntry {
        uint32_t numId = 0;
        uint32_t level = 0;
        std::vector<uint16_t> text;
        wdLVLF lvlf;
        wdSmallPAP pap;
        wdSmallPAP papUsed;
        wdSmallCHP chp;
        wdSmallCHP chpUsed;
        bool startOverridden = false;
        void Clear();
    };

    DXmlNumbersPart();
    ~DXmlNumbersPart() override;

    /// Keeps the two parts, loads the part object (type 11) and parses the part when it has a
    /// stream.
    OSTX_NODISCARD ResultCode Load(XmlDataLoadParams* params, DXmlStylesPart* styles,
                                   DXmlFontsPart* fonts);

    // ---- DXmlDataObject ----
    OSTX_NODISCARD ResultCode Flush() override;
    OSTX_NODISCARD ResultCode Undo() override;
    OSTX_NODISCARD ResultCode Redo() override;
    using DXmlDataObject::Load;
    using DXmlDataObject::Redo;
    using DXmlDataObject::Undo;

    /// The instance's index in the sorted map; kErrXmlListNotFound when absent.
    OSTX_NODISCARD ResultCode FindList(unsigned numId, unsigned* index) const;
    OSTX_NODISCARD ResultCode GetLstIDFromLfoID(unsigned numId, unsigned* abstractNumId) const;
    /// Resolves (cached) and copies out what is asked for; every out pointer may be null. The
    /// text stays owned by the cache (valid until the next resolution).
    OSTX_NODISCARD ResultCode GetNumberDefinition(unsigned numId, unsigned level,
                                                  const uint16_t** text, uint16_t* textLength,
                                                  wdLVLF* lvlf, bool* startOverridden);
    /// Lays the level's properties over the record.
    OSTX_NODISCARD ResultCode ApplyNumberParaFormat(unsigned numId, unsigned level,
                                                    wdSmallPAP* pap);
    OSTX_NODISCARD ResultCode ApplyNumberCharFormat(unsigned numId, unsigned level,
                                                    wdSmallCHP* chp);
    /// Writes a new abstract numbering and instance for `format` (a copy of the definition it
    /// was loaded from, or its nine levels) and returns the new numId. kErrBadArgument for a
    /// null argument; kErrXmlListNotFound, with nothing inserted, when the definition the
    /// format was loaded from is not where its offset says.
    OSTX_NODISCARD ResultCode CreateListDefinition(DXmlListFormat* format, unsigned short* numId);

    unsigned GetListCount() const { return unsigned(m_lists.size()); }
    const LfoMap& GetList(unsigned index) const { return m_lists[index]; }
    uint32_t GetHighestAbstractNumId() const { return m_highestAbstractNumId; }
    uint32_t GetHighestNumId() const { return m_highestNumId; }
    unsigned GetAbstractInsertionOffset() const { return m_abstractInsertionOffset; }
    unsigned GetInstanceInsertionOffset() const { return m_instanceInsertionOffset; }
    unsigned GetCacheCount() const { return m_cacheCount; }
    /// The i-th cached entry, most recent first.
    const LevelEntry& GetCacheEntry(unsigned i) const {
        return m_cache[m_cacheOrder[i % kCacheSize]];
    }
    DXmlStylesPart* GetStylesPart() const { return m_styles; }
    DXmlFontsPart* GetFontsPart() const { return m_fonts; }

    OSTX_NODISCARD ResultCode ParseNumbersPart();

private:
    OSTX_NODISCARD ResultCode StoreLfoEntry(const LfoMap& entry);
    OSTX_NODISCARD ResultCode CacheListLevel(unsigned numId, unsigned level, unsigned* slot);
    OSTX_NODISCARD ResultCode ParseList(unsigned numId, unsigned level, LevelEntry* entry,
                                        unsigned* linkedNumId);
    OSTX_NODISCARD ResultCode ParseListLevel(unsigned level, LevelEntry* entry, bool keepStart);
    OSTX_NODISCARD ResultCode StoreListLevelText(LevelEntry* entry, const char* text,
                                                 unsigned length);
    OSTX_NODISCARD ResultCode ReParse();
    OSTX_NODISCARD ResultCode RewriteEmptyRoot(const DXMLTokenizerItem& item);
    OSTX_NODISCARD ResultCode StartAt(DXMLTokenizer* t, unsigned offset);
    /// Whether the start tag `name` begins exactly at `offset`.
    bool TagStartsAt(unsigned offset, const char* name);
    void ClearCache();

    DXmlStylesPart* m_styles = nullptr;
    DXmlFontsPart* m_fonts = nullptr;
    std::vector<LfoMap> m_lists;
    unsigned m_abstractInsertionOffset = 0;
    unsigned m_instanceInsertionOffset = 0;
    uint32_t m_highestAbstractNumId = 0;
    uint32_t m_highestNumId = 0;
    LevelEntry m_cache[kCacheSize];
    /// The entries' slots, most recent first (moving an entry down moves only its slot).
    uint8_t m_cacheOrder[kCacheSize] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    unsigned m_cacheCount = 0;
    /// Where the parse's item offsets count from.
    unsigned m_parseSourceOrigin = 0;
    /// Resolution reads with a tokenizer of its own.
    DXMLTokenizer m_levelTokenizer;
    XmlPartSource m_levelSource;
};
