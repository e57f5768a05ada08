// List formats as the user interface offers and applies them: DListFormatWord (nine levels of a
// bulleted, numbered or outline-numbered preset, or of a list the document holds), its levels
// (DListLevelWord), and the list managers that hand them out: DListManagerBase keeps the cache
// of the document's distinct list formats, DListManagerWord binds it to the binary document's
// override table, list table, levels and paragraph cache.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/ref.h"
#include "core/result.h"
#include "core/vstring.h"
#include "wordproc/store/list-tables.h"

class DParaFormat;
class DCharFormat;
class DLvc;
class IListInfoProvider;

enum pgw_list_format_type : uint32_t {
    kListBulleted = 0,
    kListNumbered = 1,
    kListOutlineNumbered = 2,
    kListCustom = 3,
};

class IListFormat {
public:
    virtual IListFormat* AddRef() = 0;
    /// The references left; the format is destroyed at 0.
    virtual unsigned Release() = 0;
    OSTX_NODISCARD virtual ResultCode GetNumberFormatType(uint32_t level, uint32_t* nfc) = 0;
    virtual bool operator==(const IListFormat& other) const = 0;
    OSTX_NODISCARD virtual ResultCode GetPreviewString(uint32_t level, uint32_t number,
                                                       VString* text) = 0;
    /// The level's formats, lent.
    OSTX_NODISCARD virtual ResultCode GetParaFormat(uint32_t level, DParaFormat** format) = 0;
    OSTX_NODISCARD virtual ResultCode GetCharFormat(uint32_t level, DCharFormat** format) = 0;
    virtual pgw_list_format_type GetListFormatType() const = 0;

protected:
    virtual ~IListFormat() = default;
};

template <> struct RefTraits<IListFormat> {
    static void Keep(IListFormat* p) { p->AddRef(); }
    static void Drop(IListFormat* p) { p->Release(); }
};

class DListLevelWord {
public:
    DListLevelWord();
    DListLevelWord(uint32_t start, uint8_t nfc, uint8_t jc, uint8_t follow, bool noRestart,
                   uint16_t linkedStyle);
    ~DListLevelWord();

    void SetLevelText(const uint16_t* text, uint16_t length) { m_text.assign(text, text + length); }
    const std::vector<uint16_t>& GetLevelText() const { return m_text; }
    /// Take ownership, destroying the previous one.
    void SetParagraphFormat(DParaFormat* format);
    void SetCharacterFormat(DCharFormat* format);
    /// The level as an LVL: fIndentSav set, dxaIndentSav 360, rgbxchNums from the placeholders.
    LevelRecord SerializeOut() const;
    /// The level from an LVL (the grpprls and the text copied).
    void SerializeIn(const LevelRecord& record);
    /// Start, nfc, jc, follow, text and both grpprls (no restart is not compared).
    bool operator==(const DListLevelWord& other) const;

    uint32_t m_start = 0;
    uint8_t m_nfc = 0;
    uint8_t m_jc = 0;
    bool m_noRestart = false;
    uint8_t m_follow = 0;
    uint16_t m_linkedStyle = 0x0FFF;
    std::vector<uint16_t> m_text;
    std::unique_ptr<DParaFormat> m_paraFormat;
    std::unique_ptr<DCharFormat> m_charFormat;
    std::vector<uint8_t> m_chpx;
    std::vector<uint8_t> m_papx;
};

class DListFormatWord : public IListFormat {
public:
    static constexpr unsigned kLevels = 9;
    static constexpr unsigned kChpxBuffer = 255;
    static constexpr unsigned kPapxBuffer = 488;

    /// Reference count 1, type kListCustom, no levels.
    DListFormatWord();
    IListFormat* AddRef() override;
    unsigned Release() override;
    OSTX_NODISCARD ResultCode GetNumberFormatType(uint32_t level, uint32_t* nfc) override;
    bool operator==(const IListFormat& other) const override;
    OSTX_NODISCARD ResultCode GetPreviewString(uint32_t level, uint32_t number,
                                               VString* text) override;
    OSTX_NODISCARD ResultCode GetParaFormat(uint32_t level, DParaFormat** format) override;
    OSTX_NODISCARD ResultCode GetCharFormat(uint32_t level, DCharFormat** format) override;
    pgw_list_format_type GetListFormatType() const override { return m_type; }
    OSTX_NODISCARD ResultCode GetLinkedStyle(uint8_t level, uint16_t* istd) const;
    OSTX_NODISCARD ResultCode SetLinkedStyle(uint8_t level, uint16_t istd);

    /// The nine levels of preset 0 to 4 (kErrBadArgument beyond), their formats made by the
    /// provider; the grpprls follow when the list is written (InterpretOptionalListFormatting).
    OSTX_NODISCARD ResultCode CreateBulletedList(IListInfoProvider* provider, uint32_t preset);
    OSTX_NODISCARD ResultCode CreateNumberedList(IListInfoProvider* provider, uint32_t preset);
    OSTX_NODISCARD ResultCode CreateOutlineNumberedList(IListInfoProvider* provider,
                                                        uint32_t preset);
    /// The nine levels as LVLs, one after the other.
    OSTX_NODISCARD ResultCode SerializeOut(std::vector<uint8_t>* bytes) const;
    /// Replaces the levels with these nine.
    OSTX_NODISCARD ResultCode SerializeIn(const std::vector<LevelRecord>& levels);
    /// Each level's formats from its grpprls.
    OSTX_NODISCARD ResultCode InterpretRequiredListFormatting(IListInfoProvider* provider);
    /// Each level's grpprls from its formats; clears the pending flag.
    OSTX_NODISCARD ResultCode InterpretOptionalListFormatting(IListInfoProvider* provider);
    bool HasPendingGrpprls() const { return m_pending; }
    void ClearListLevels() { m_levels.clear(); }
    unsigned GetLevelCount() const { return static_cast<unsigned>(m_levels.size()); }
    const DListLevelWord* GetLevel(unsigned level) const {
        return level < m_levels.size() ? m_levels[level].get() : nullptr;
    }
    /// The levels as LVL records (for previews and comparisons).
    std::vector<LevelRecord> Records() const;

private:
    ~DListFormatWord() override;
    OSTX_NODISCARD ResultCode BuildPreset(IListInfoProvider* provider, uint32_t preset,
                                          pgw_list_format_type type);

    bool m_pending = false;
    std::vector<std::unique_ptr<DListLevelWord>> m_levels;
    unsigned m_refs = 1;
    pgw_list_format_type m_type = kListCustom;
};

class IListManager {
public:
    virtual ~IListManager() = default;
    /// 5 for the preset types; for kListCustom the document's distinct list formats.
    OSTX_NODISCARD virtual ResultCode GetUniqueListCount(uint32_t type, uint32_t* count) = 0;
    /// A format the caller releases, or none (not a failure).
    OSTX_NODISCARD virtual ResultCode GetUniqueListFormat(uint32_t type, uint32_t index,
                                                          IListFormat** format) = 0;
    OSTX_NODISCARD virtual ResultCode GetDefaultListFormat(uint32_t type, IListFormat** format) = 0;
    OSTX_NODISCARD virtual ResultCode CreateListFormat(IListFormat** format) = 0;
    OSTX_NODISCARD virtual ResultCode CreateNumberedList(IListFormat* format, uint32_t preset) = 0;
    OSTX_NODISCARD virtual ResultCode CreateBulletedList(IListFormat* format, uint32_t preset) = 0;
    OSTX_NODISCARD virtual ResultCode CreateOutlineNumberedList(IListFormat* format,
                                                                uint32_t preset) = 0;
    OSTX_NODISCARD virtual ResultCode LoadExistingListFormat(IListFormat* format,
                                                             uint32_t ilfo) = 0;
};

class DListManagerBase : public IListManager {
public:
    ~DListManagerBase() override;
    void Init(DLvc* cache) { m_cache = cache; }
    OSTX_NODISCARD ResultCode GetUniqueListCount(uint32_t type, uint32_t* count) override;
    OSTX_NODISCARD ResultCode GetUniqueListFormat(uint32_t type, uint32_t index,
                                                  IListFormat** format) override;
    OSTX_NODISCARD ResultCode GetDefaultListFormat(uint32_t type, IListFormat** format) override;
    /// Whether an equal format is cached.
    bool SearchListCache(const IListFormat* format) const;
    /// The document format `index` (the cache fills up to it), not referenced for the caller;
    /// null when the overrides run out first.
    OSTX_NODISCARD ResultCode CreateCustomListFormat(uint32_t index, IListFormat** format);
    OSTX_NODISCARD ResultCode GetCustomListCount(uint32_t* count);

protected:
    DLvc* m_cache = nullptr;
    bool m_collected = false;
    std::vector<uint16_t> m_overrides;
    uint32_t m_nextOverride = 0;
    std::vector<IListFormat*> m_formats;
};

class DListManagerWord : public DListManagerBase {
public:
    void Init(DLfo* lfo, DLst* lst, DLvl* lvl, DLvc* cache, IListInfoProvider* provider);
    OSTX_NODISCARD ResultCode CreateListFormat(IListFormat** format) override;
    OSTX_NODISCARD ResultCode CreateNumberedList(IListFormat* format, uint32_t preset) override;
    OSTX_NODISCARD ResultCode CreateBulletedList(IListFormat* format, uint32_t preset) override;
    OSTX_NODISCARD ResultCode CreateOutlineNumberedList(IListFormat* format,
                                                        uint32_t preset) override;
    /// The nine levels of override ilfo as stored, the linked styles of its list, the formats.
    OSTX_NODISCARD ResultCode LoadExistingListFormat(IListFormat* format, uint32_t ilfo) override;
    /// Writes a format the document does not hold: an LSTF, its nine levels and a plain
    /// override (each recorded); the new override's ilfo.
    OSTX_NODISCARD ResultCode WriteNewList(IListFormat* format, uint16_t* ilfo);

private:
    DLfo* m_lfo = nullptr;
    DLst* m_lst = nullptr;
    DLvl* m_lvl = nullptr;
    IListInfoProvider* m_provider = nullptr;
};
