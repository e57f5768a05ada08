// DXmlLocalizationLoader: reads a localization file, the UTF-8 XML that gives an engine its
// localized texts:
//
//   <localization component="gdw" locale="de_DE">
//     <string id="full-sun">Sonntag</string>
//     <currency id="34">EUR</currency>
//     <dateformat id="0">TT.MM.JJJJ</dateformat>
//     <timeformat id="0">hh:mm</timeformat>
//   </localization>
//
// Each item's id is paired with that item's own text (an item without text has the empty
// text; text in several pieces, around a nested element say, is joined; an item without an id
// is dropped). Texts are kept as the bytes between the tags, entities undecoded. A lookup takes the
// first item of the kind with a matching id.
#pragma once

#include "core/containers.h"
#include "core/result.h"

#include <cstddef>
#include <cstdint>

class DXMLTokenizer;

/// An element in the wrong place, or an end tag that does not match the open item.
constexpr ResultCode kErrLocalizationMisplaced = 0x07373801;
/// The root's component is none of "pgw", "gdw", "sgw".
constexpr ResultCode kErrLocalizationComponent = 0x07373802;

/// Components a file is meant for (GetComponent).
enum : uint32_t {
    LOCALIZATION_NONE = 0,
    LOCALIZATION_WORD_PROCESSING = 1, ///< "pgw"
    LOCALIZATION_SPREADSHEET = 2,     ///< "gdw"
    LOCALIZATION_PRESENTATION = 3,    ///< "sgw"
};

class DXmlLocalizationLoader {
public:
    DXmlLocalizationLoader() = default;
    virtual ~DXmlLocalizationLoader();
    DXmlLocalizationLoader(const DXmlLocalizationLoader&) = delete;
    DXmlLocalizationLoader& operator=(const DXmlLocalizationLoader&) = delete;

    /// Reads the file at a UTF-8 path. kErrMissingObject for a null path; the file's codes
    /// (kErrFileCannotOpen ...) unchanged; kErrNoMemory; kErrLocalizationMisplaced,
    /// kErrLocalizationComponent. What an earlier load read is dropped first; on failure the
    /// loader stays unloaded.
    OSTX_NODISCARD ResultCode Init(const char* path);
    /// The same for a UCS-2 path.
    OSTX_NODISCARD ResultCode Init(const uint16_t* path);
    /// The same over bytes in memory.
    OSTX_NODISCARD ResultCode InitFromMemory(const char* data, size_t size);

    bool IsLoaded() const { return m_loaded; }
    /// LOCALIZATION_*; LOCALIZATION_NONE before a successful load.
    uint32_t GetComponent() const { return m_loaded ? m_component : LOCALIZATION_NONE; }
    /// The first six characters of the root's locale attribute ("" when absent).
    const char* GetLocaleCode() const { return m_localeCode; }

    /// A malloc copy of the text of the first string item whose id equals `id`; *out null and
    /// 0 when there is none. kErrMissingObject for a null id or out; kErrNotInitialised before
    /// a successful load; kErrNoMemory when the copy fails.
    OSTX_NODISCARD ResultCode AllocLocalizedStringForId(const char* id, char** out) const;
    /// The same, converted from UTF-8 to UCS-2.
    OSTX_NODISCARD ResultCode AllocLocalizedStringForId(const char* id, uint16_t** out) const;
    /// The same over currency items, whose ids are currency table indexes.
    OSTX_NODISCARD ResultCode AllocLocalizedCurrencyStringForId(int32_t number, char** out) const;
    OSTX_NODISCARD ResultCode AllocLocalizedCurrencyStringForId(int32_t number,
                                                                uint16_t** out) const;
    /// The same over the pickers' date and time formats, by position.
    OSTX_NODISCARD ResultCode AllocLocalizedDateFormatString(int32_t position, char** out) const;
    OSTX_NODISCARD ResultCode AllocLocalizedDateFormatString(int32_t position,
                                                             uint16_t** out) const;
    OSTX_NODISCARD ResultCode AllocLocalizedTimeFormatString(int32_t position, char** out) const;
    OSTX_NODISCARD ResultCode AllocLocalizedTimeFormatString(int32_t position,
                                                             uint16_t** out) const;
    /// Number of date (time) format items read. kErrMissingObject for a null out.
    OSTX_NODISCARD ResultCode GetDateFormatCount(int32_t* out) const;
    OSTX_NODISCARD ResultCode GetTimeFormatCount(int32_t* out) const;

    /// Kinds of items, indexes of m_ids and m_texts.
    enum Kind : int { kString = 0, kCurrency = 1, kDateFormat = 2, kTimeFormat = 3, kKindCount };

private:
    void Clear();
    OSTX_NODISCARD ResultCode ParseXmlFile(DXMLTokenizer* tokenizer);
    /// The text of the first item of the kind whose id is `id` (byId), or whose id reads as
    /// the decimal `number`; null when none.
    const char* FindStringByID(Kind kind, const char* id, bool byId, int32_t number) const;
    /// Starts an item: records its id and an empty text.
    OSTX_NODISCARD ResultCode FillInItemID(Kind kind, const char* id);
    /// Appends a piece of text to the item begun last.
    OSTX_NODISCARD ResultCode FillInItemString(Kind kind, const char* text, uint32_t length);
    OSTX_NODISCARD static ResultCode ConvertNarrowStringToWide(const char* text, uint16_t** out);
    OSTX_NODISCARD ResultCode Lookup(Kind kind, const char* id, int32_t number, char** out) const;
    OSTX_NODISCARD ResultCode LookupWide(Kind kind, const char* id, int32_t number,
                                         uint16_t** out) const;

    bool m_loaded = false;
    uint32_t m_component = LOCALIZATION_NONE;
    char m_localeCode[7] = {};
    /// Per kind, ids and texts in file order: m_ids[k] and m_texts[k] have the same count and
    /// entry i of both comes from the same item. Malloc strings, owned.
    DVector<char*> m_ids[kKindCount];
    DVector<char*> m_texts[kKindCount];
};
