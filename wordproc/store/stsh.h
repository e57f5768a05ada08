// DStsh: the style sheet of an open document ([MS-DOC] 2.9.271 STSH). It keeps the position of
// every style definition (STD) so that a style's properties are fetched by its index (istd),
// offers the styles to the user interface as a list in name order, gives built-in styles the
// engine's names when a document is loaded, writes the built-in Normal and Heading 1 to 3 into
// a document that lacks them when one is applied, and caches each style's resolved properties.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/containers.h"
#include "core/vstring.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/list-object.h"
#include "wordproc/store/pgw-locale.h"

class DStreamBuffer;
struct wdSmallPAP;
struct wdSmallCHP;
class IZuvStream;

/// A style sheet whose header or definitions do not fit the bytes the FIB gives it.
constexpr ResultCode kErrStshMalformed = 0x073703C2;
/// A UPX longer than the caller's buffer (the lengths are reported, nothing is copied).
constexpr ResultCode kErrStshUpxTooLong = 0x073703C3;
/// A built-in style asked of a style sheet whose base size (neither 10 nor 18 bytes) has no
/// built-in definition, or whose fixed slot does not exist.
constexpr ResultCode kErrStshNoDefinition = 0x073703C4;
/// A definition put into a slot that holds one already.
constexpr ResultCode kErrStshSlotInUse = 0x073703C5;

enum pgw_style_type : uint32_t {
    kStyleParagraph = 1,
    kStyleCharacter = 2,
    kStyleLinkedParagraph = 5,
};

/// One entry of the style list; the list owns the name.
struct DStyleInfoBinary {
    VString* name;
    uint16_t sti;
    /// 1 when the document holds the definition, 0 for a built-in style it lacks.
    uint8_t exists;
    pgw_style_type type;
    /// The definition's slot; 0x7FFF when the entry has none.
    uint16_t istd;
};

/// One STD as parsed.
struct StyleDefinition {
    uint16_t cbStd = 0;
    uint16_t sti = 0;
    uint16_t stk = 0;
    uint16_t istdBase = 0;
    uint16_t istdNext = 0;
    uint16_t cupx = 0;
    uint16_t bchUpe = 0;
    uint8_t fHidden = 0;
    /// Read only for an 18-byte base.
    uint8_t fSemiHidden = 0;
    uint16_t istdLink = 0;
    /// The name's units as stored (the low byte of the count, bounded by the STD).
    std::vector<uint16_t> name;
};

class DStsh : public DListObject {
public:
    /// Style-list indexes that always exist: Normal (istd 0) and Default Paragraph Font (10).
    static constexpr uint32_t kIndexNormal = 0xFFFFFFFE;
    static constexpr uint32_t kIndexDefaultParagraphFont = 0xFFFFFFFD;
    static constexpr uint16_t kNoSlot = 0x7FFF;
    static constexpr uint16_t kNoStyle = 4095;
    static constexpr uint32_t kCountUnread = 0x7FFE7FFE;
    static constexpr unsigned kDefaultSheetSize = 932;
    /// The buffers the document model hands GetUpx.
    static constexpr unsigned kUpxBufferSize = 512;
    /// The longest name compared.
    static constexpr unsigned kNameCompareLength = 255;
    enum CacheKind : uint32_t { kCachePap = 0, kCacheChp = 1 };

    DStsh();
    ~DStsh() override;

    /// Reads the style sheet (writing the default one first when the document has none),
    /// builds the offset table and the style list (renaming built-in styles to the locale's
    /// names without change records), positions the change file, and creates the empty cache.
    /// kErrFibMalformed when the pair runs past the table stream; kErrStshMalformed when the
    /// header or the definitions do not fit it.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params);
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, unsigned structure) override {
        (void)structure; // the style sheet is always structure 1
        return Load(params);
    }

    /// cstd.
    OSTX_NODISCARD ResultCode GetStyleCount(uint32_t* count) const;
    unsigned GetCount() const override { return m_styleCount & 0xFFFF; }
    OSTX_NODISCARD ResultCode Flush() override;
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned position, int delta,
                                                const IZuvShiftStream* stream) override;
    /// Slots are never added or removed as a whole: both do nothing.
    OSTX_NODISCARD ResultCode Clear() override { return kResultOk; }
    OSTX_NODISCARD ResultCode UnClear(ChangeType) override { return kResultOk; }
    /// Puts an LPStd of `size` bytes into the empty slot at `offset` (undo and redo); an offset
    /// that is no slot's start is ignored. kErrStshSlotInUse when the slot holds a definition.
    OSTX_NODISCARD ResultCode InsertEntryAtOffset(unsigned offset, uint16_t size,
                                                  const char* data) override;
    /// Empties the slot at `offset` again.
    OSTX_NODISCARD ResultCode RemoveEntryAtOffset(unsigned offset, uint16_t size) override;

    /// Entry `index` of the style list; either pointer may be null. kErrIndexPastEnd at or
    /// beyond the list's end.
    OSTX_NODISCARD ResultCode GetStyleInformation(uint32_t index, VString* name,
                                                  pgw_style_type* type) const;
    unsigned GetStyleListCount() const { return m_styles.GetCount(); }
    /// The entry itself (its name stays the list's). kErrIndexPastEnd beyond the list.
    OSTX_NODISCARD ResultCode GetStyleEntry(uint32_t index, DStyleInfoBinary* entry) const;
    bool DoesStyleExists(uint32_t index) const;
    uint32_t GetIstdFromStyleIndex(uint32_t index) const;
    bool GetStyleIndexFromIstd(uint32_t istd, uint32_t* index) const;
    bool GetStyleIndexFromSti(uint16_t sti, uint32_t* index) const;
    bool GetStyleIndexFromLocaleStyleId(PGWLocale::PGWStyleId id, uint32_t* index) const;

    /// istdBase of the slot; kNoStyle for an istd at or beyond the count or an empty slot.
    OSTX_NODISCARD ResultCode GetBaseStyle(uint16_t istd, uint16_t* base);
    /// istdNext of the slot; the istd itself at or beyond the count or for an empty slot.
    OSTX_NODISCARD ResultCode GetFollowStyle(uint16_t istd, uint16_t* next);
    /// The paragraph UPX (with its leading istd) and the character UPX of a slot; each length
    /// and buffer optional, every length set to 0 first; the table UPX is never returned. An
    /// empty slot or one beyond the count gives all lengths 0. Nothing is written past
    /// `capacity` bytes of a buffer: a longer UPX gives kErrStshUpxTooLong with its length.
    OSTX_NODISCARD ResultCode GetUpx(uint16_t istd, uint16_t* papxLength, char* papx,
                                     uint16_t* chpxLength, char* chpx, uint16_t* tapxLength,
                                     char* tapx, unsigned capacity = kUpxBufferSize);
    /// Whether the cache holds the record of `kind` for the istd; copied out (`size` bytes)
    /// when `record` is not null.
    bool CheckCacheForStyle(uint16_t istd, CacheKind kind, void* record, size_t size) const;
    /// Stores a copy, replacing an earlier one; an istd at or beyond the count is ignored.
    OSTX_NODISCARD ResultCode CacheStyle(uint16_t istd, CacheKind kind, const void* record,
                                         size_t size);
    /// The same for the resolved property records the document model caches.
    bool CheckCacheForStyle(uint16_t istd, wdSmallPAP* pap) const;
    bool CheckCacheForStyle(uint16_t istd, wdSmallCHP* chp) const;
    OSTX_NODISCARD ResultCode CacheStyle(uint16_t istd, const wdSmallPAP* pap);
    OSTX_NODISCARD ResultCode CacheStyle(uint16_t istd, const wdSmallCHP* chp);

    /// Writes the built-in definition of the entry's style (sti 0 to 3) into its fixed slot,
    /// recorded; other entries, and entries that exist, are left alone.
    OSTX_NODISCARD ResultCode AddStyle(uint32_t index);

    /// Appends the 932-byte default style sheet at the end of `stream` and sets pairs 0 and 1
    /// to it in `fib` and `fibBlock`, each when given.
    OSTX_NODISCARD static ResultCode WriteDefaultStshfData(IZuvStream* stream, IFib* fib,
                                                           wdFIB* fibBlock);
    static std::vector<uint8_t> DefaultStshfData();
    /// The built-in LPStd (cbStd included) of sti 0 to 3 for a 10- or 18-byte base, under its
    /// own English name; empty for anything else.
    static std::vector<uint8_t> BuiltInDefinition(uint16_t sti, uint16_t baseSize);

    uint16_t GetStdBaseSize() const { return m_cbBase; }
    /// ftcAsci, ftcFE, ftcOther.
    uint16_t GetDefaultFont(unsigned which) const { return which < 3 ? m_ftc[which] : 0; }
    /// The slot's definition; `empty` for an empty slot (or one too short for its base).
    OSTX_NODISCARD ResultCode GetStyleDefinition(uint16_t istd, StyleDefinition* def, bool* empty);
    /// The slot's LPStd bytes (cbStd included).
    OSTX_NODISCARD ResultCode ReadSlot(uint16_t istd, std::vector<uint8_t>* bytes);
    unsigned GetSlotOffset(uint16_t istd) const {
        return istd < m_offsets.size() ? m_offsets[istd] : 0;
    }

private:
    struct CacheEntry {
        std::unique_ptr<uint8_t[]> record[2];
        size_t size[2] = {};
    };
    OSTX_NODISCARD ResultCode ReadAt(unsigned offset, unsigned count, void* out);
    OSTX_NODISCARD ResultCode BuildOffsetTable();
    OSTX_NODISCARD ResultCode BuildStyleList();
    OSTX_NODISCARD ResultCode AddListEntry(const std::vector<uint16_t>& name, uint16_t sti,
                                           uint8_t exists, pgw_style_type type, uint16_t istd);
    void RemoveListEntry(unsigned index);
    /// The name the engine gives built-in style `sti` (the locale's; without one, the English
    /// name of the built-in definitions).
    std::vector<uint16_t> LocaleName(uint16_t sti) const;
    OSTX_NODISCARD ResultCode Rename(uint16_t istd, const StyleDefinition& def,
                                     const std::vector<uint16_t>& name);
    /// The built-in definition of `sti` for this sheet's base, under the locale's name.
    OSTX_NODISCARD ResultCode NamedDefinition(uint16_t sti, std::vector<uint8_t>* lpstd) const;
    OSTX_NODISCARD ResultCode PutDefinition(uint16_t istd, const std::vector<uint8_t>& lpstd,
                                            bool record);
    void MoveLaterOffsets(uint16_t istd, int delta);
    bool FindSlot(unsigned offset, uint16_t* istd) const;

    const PGWLocale* m_locale = nullptr;
    IFib* m_fib = nullptr;
    IZuvShiftStream* m_tableStream = nullptr;
    std::unique_ptr<DStreamBuffer> m_defs;
    uint32_t m_styleCount = kCountUnread;
    uint16_t m_cbBase = 0;
    uint16_t m_ftc[3] = {};
    std::vector<uint32_t> m_offsets;
    static constexpr uint16_t kDefaultStyles[4] = {1, 2, 3, 0};
    std::vector<CacheEntry> m_cache;
    DVector<DStyleInfoBinary> m_styles;
};
