// The list definitions of an open document ([MS-DOC] 2.9.147 PlfLst, 2.9.150 LVL, 2.9.148
// PlfLfo): DLst holds the list table (one LSTF per list), DLvl the nine levels of each list that
// follow it in the table stream, DLfo the list format overrides through which paragraphs name a
// list (ilfo, 1-based). A paragraph's ilfo names an override, the override an lsid, the lsid an
// LSTF and its levels.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/vstring.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/list-object.h"

class DStreamBuffer;
class DLst;
class DLvl;
class DLfo;

/// A list table, level block or override table whose counts or records do not fit the bytes
/// that hold them.
constexpr ResultCode kErrListMalformed = 0x073703C6;
/// An ilfo of 0 or beyond the overrides, a level beyond 8, an index beyond a table's count.
constexpr ResultCode kErrListIndex = 0x073703C7;
/// An lsid that no list holds (an inconsistent file).
constexpr ResultCode kErrListNoLsid = 0x073703C8;
/// A level block too short for the levels it should hold (answered by the default levels).
constexpr ResultCode kErrListLevelsShort = 0x073703FC;

/// How the level and override tables reach one another (the document model implements it).
class IListTables {
public:
    virtual ~IListTables() = default;
    virtual DLst* GetListTable() = 0;
    virtual DLvl* GetListLevels() = 0;
    virtual DLfo* GetListOverrides() = 0;
};

struct wdLSTF {
    uint32_t lsid = 0;
    uint32_t tplc = 0;
    uint16_t rgistdPara[9] = {};
    /// Bit 0 fSimpleList, bit 2 fAutoNum, bit 4 fHybrid.
    uint8_t flags = 0;
    uint8_t grfhic = 0;
};

struct wdLVLF {
    int32_t iStartAt = 0;
    uint8_t nfc = 0;
    /// Bits 0-1 jc, bit 2 fLegal, bit 3 fNoRestart, bit 4 fIndentSav, bit 5 fConverted, bit 7
    /// fTentative.
    uint8_t flags = 0;
    uint8_t rgbxchNums[9] = {};
    uint8_t ixchFollow = 0;
    int32_t dxaIndentSav = 0;
    uint32_t reserved = 0;
    uint8_t cbGrpprlChpx = 0;
    uint8_t cbGrpprlPapx = 0;
    /// ilvlRestartLim in the low byte, grfhic in the high byte.
    uint16_t restartAndGrfhic = 0;
};

/// One LVL: its LVLF, grpprls and number text.
struct LevelRecord {
    static constexpr unsigned kLvlfSize = 28;
    wdLVLF lvlf;
    std::vector<uint8_t> papx;
    std::vector<uint8_t> chpx;
    std::vector<uint16_t> text;
    /// The LVL in the file's form.
    std::vector<uint8_t> Serialize() const;
};

struct BasicAutoNumberData {
    uint32_t iStartAt = 0;
    uint8_t nfc = 0;
    uint8_t flags = 0;
    uint8_t ilvlRestartLim = 0;
    uint8_t grfhic = 0;
    /// An override sets the level's start number.
    bool overridden = false;
};

/// The number text of `level` (min(level, 8)) as item `number` shows it: each placeholder takes
/// its level's number (number + that level's start - 1) in that level's format; a bullet
/// level's units 0xF000 to 0xF0FF lose their 0xF000. kErrBadArgument for a null text or fewer
/// than nine levels.
OSTX_NODISCARD ResultCode PreviewString(const std::vector<LevelRecord>& levels, uint32_t level,
                                        uint32_t number, VString* text);

/// Steps over one LVL at the buffer's position, within its region. kErrListLevelsShort when
/// the region ends inside it.
OSTX_NODISCARD ResultCode SkipLevel(DStreamBuffer* buffer);
/// Reads one LVL at the buffer's position, within its region (kErrListLevelsShort when it ends
/// inside it).
OSTX_NODISCARD ResultCode ReadLevel(DStreamBuffer* buffer, LevelRecord* level);

class DLst : public DListObject {
public:
    static constexpr unsigned kLstfSize = 28;

    DLst();
    ~DLst() override;

    /// Loads the list table; a table of 2 bytes or less counts as absent (pair cleared); a
    /// length that also covers the levels (the overrides start right behind it) is cut back to
    /// 2 + 28 x cLst. kErrListMalformed when the LSTFs do not fit.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params);
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, unsigned structure) override {
        (void)structure; // always the PlfLst pair
        return Load(params);
    }
    unsigned GetCount() const override { return m_count; }
    OSTX_NODISCARD ResultCode SetCount(uint16_t n);
    /// LSTF `index`; an index at or beyond the count does nothing and succeeds.
    OSTX_NODISCARD ResultCode GetList(uint32_t index, wdLSTF* lstf);
    /// Writes LSTF `index` back (the flag byte and the linked styles).
    OSTX_NODISCARD ResultCode PutList(uint32_t index, const wdLSTF& lstf);
    /// The offset of the LSTF with that lsid (the first, should two hold it); kErrListNoLsid
    /// when no list holds it. Looked up in an index of the table, made on first use after a change.
    OSTX_NODISCARD ResultCode FindListByLsid(uint32_t lsid, unsigned* offset);
    /// rgistdPara[level] of the list; kErrListNoLsid, or kErrListIndex for a level above 8.
    OSTX_NODISCARD ResultCode GetLinkedStyle(uint32_t lsid, uint8_t level, uint16_t* istd);
    /// Appends the LSTF of a new list with these linked styles (recorded); its lsid is the last
    /// list's + 1 (1 for the first, and after an lsid of -1).
    OSTX_NODISCARD ResultCode WriteNewLst(const uint16_t linkedStyles[9], uint32_t* lsid);

    OSTX_NODISCARD ResultCode Create();
    OSTX_NODISCARD ResultCode Clear() override;
    OSTX_NODISCARD ResultCode UnClear(ChangeType type) override;
    OSTX_NODISCARD ResultCode InsertEntryAtOffset(unsigned offset, uint16_t size,
                                                  const char* data) override;
    OSTX_NODISCARD ResultCode RemoveEntryAtOffset(unsigned offset, uint16_t size) override;
    OSTX_NODISCARD ResultCode Flush() override;
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned position, int delta,
                                                const IZuvShiftStream* stream) override;
    DStreamBuffer* GetBuffer() const { return m_buffer.get(); }

private:
    std::unique_ptr<DStreamBuffer> m_buffer;
    IFib* m_fib = nullptr;
    IZuvShiftStream* m_tableStream = nullptr;
    uint16_t m_count = 0;
    /// lsid -> LSTF position, first holder kept; valid while m_indexed.
    std::unordered_map<uint32_t, uint16_t> m_byLsid;
    bool m_indexed = false;
};

class DLvl : public DListObject {
public:
    static constexpr unsigned kDefaultLevelSize = 50;
    /// One LVL of each of the nine levels of a list, in the default form.
    static constexpr unsigned kDefaultListSize = 9 * kDefaultLevelSize;

    explicit DLvl(IListTables* tables);
    ~DLvl() override;
    /// Loads the level block (from the list table's end to the overrides' start), turns
    /// one-level lists into nine-level lists and replaces a short block by default levels,
    /// without change records. Load the list table first.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params);
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, unsigned structure) override {
        (void)structure; // always the engine's structure 94
        return Load(params);
    }
    unsigned GetCount() const override { return m_count; }
    /// Rebuilds the index from lsid to the offset of the list's first level.
    OSTX_NODISCARD ResultCode StoreLVLFOffsets();
    /// Positions the buffer at `level` of the list that override `ilfo` names.
    OSTX_NODISCARD ResultCode SeekToLVLF(uint16_t ilfo, uint8_t level);
    /// The level as stored, with its override applied; `overridden` (optional) tells whether
    /// the override set the start number.
    OSTX_NODISCARD ResultCode GetFullLevelData(uint16_t ilfo, uint8_t level, LevelRecord* record,
                                               bool* overridden);
    OSTX_NODISCARD ResultCode GetGrpprlPapx(uint16_t ilfo, uint8_t level,
                                            std::vector<uint8_t>* papx);
    OSTX_NODISCARD ResultCode GetGrpprlChpx(uint16_t ilfo, uint8_t level,
                                            std::vector<uint8_t>* chpx);
    OSTX_NODISCARD ResultCode GetBasicLevelData(uint16_t ilfo, uint8_t level,
                                                BasicAutoNumberData* data);
    /// The level after which `level` restarts its numbering.
    static uint8_t GetRestartAfterLevel(uint8_t level, const BasicAutoNumberData& data);
    /// Default levels first to first + count - 1 (50 bytes each); kErrListIndex beyond level 8.
    OSTX_NODISCARD static ResultCode GetDefaultLVLF(uint32_t first, uint32_t count,
                                                    std::vector<uint8_t>* levels);
    /// Appends the nine levels of a new list (recorded): `levels` in the file's form.
    OSTX_NODISCARD ResultCode WriteNewLvl(const std::vector<uint8_t>& levels);
    /// The nine levels of list `lsid` as stored (no override applied).
    OSTX_NODISCARD ResultCode ReadListLevels(uint32_t lsid, std::vector<LevelRecord>* levels);
    /// The offset of a list's first level; kErrListNoLsid.
    OSTX_NODISCARD ResultCode FindLevels(uint32_t lsid, unsigned* offset) const;

    OSTX_NODISCARD ResultCode Create();
    OSTX_NODISCARD ResultCode Clear() override;
    OSTX_NODISCARD ResultCode UnClear(ChangeType type) override;
    OSTX_NODISCARD ResultCode InsertEntryAtOffset(unsigned offset, uint16_t size,
                                                  const char* data) override;
    OSTX_NODISCARD ResultCode RemoveEntryAtOffset(unsigned offset, uint16_t size) override;
    OSTX_NODISCARD ResultCode Flush() override;
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned position, int delta,
                                                const IZuvShiftStream* stream) override;
    DStreamBuffer* GetBuffer() const { return m_buffer.get(); }

private:
    OSTX_NODISCARD ResultCode Walk();
    OSTX_NODISCARD ResultCode RebuildWithDefaults();

    IListTables* m_tables;
    std::unique_ptr<DStreamBuffer> m_buffer;
    IFib* m_fib = nullptr;
    IZuvShiftStream* m_tableStream = nullptr;
    /// (lsid, offset), sorted by lsid as unsigned numbers.
    std::vector<std::pair<uint32_t, uint32_t>> m_index;
    uint16_t m_count = 0;
    /// The block is only the 4 bytes Create reserved.
    bool m_placeholder = false;
};

class DLfo : public DListObject {
public:
    static constexpr unsigned kLfoSize = 16;
    struct lfolvl_info {
        uint32_t offset;
        uint16_t override;
        /// iLvl (bits 0-3), fStartAt (bit 4), fFormatting (bit 5).
        uint8_t flags;
    };

    explicit DLfo(IListTables* tables);
    ~DLfo() override;
    /// Loads the overrides; a table of 4 bytes or less counts as absent (pair cleared).
    /// kErrListMalformed when the LFOs or their level overrides do not fit the table.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params);
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, unsigned structure) override {
        (void)structure; // always the PlfLfo pair
        return Load(params);
    }
    unsigned GetCount() const override { return m_count; }
    OSTX_NODISCARD ResultCode SetCount(uint16_t n);
    /// The lsid of override `ilfo` (1-based); kErrListIndex for 0 or beyond the count.
    OSTX_NODISCARD ResultCode GetLsid(uint16_t ilfo, uint32_t* lsid);
    OSTX_NODISCARD ResultCode GetOverrideCount(uint16_t override, uint8_t* count) const;
    OSTX_NODISCARD ResultCode IsOverridden(uint16_t ilfo, uint8_t level, bool* overridden) const;
    /// Applies the level override of `ilfo` for `level` to a level just read.
    OSTX_NODISCARD ResultCode ApplyLFOLVLData(uint16_t ilfo, uint8_t level, LevelRecord* record,
                                              bool* startOverridden);
    /// Appends a plain override of `lsid` (recorded); its 1-based index.
    OSTX_NODISCARD ResultCode WriteNewLfo(uint32_t lsid, uint16_t* ilfo);
    OSTX_NODISCARD ResultCode StoreOverrideCounts();
    OSTX_NODISCARD ResultCode StoreLFOLVLFOffsets();

    OSTX_NODISCARD ResultCode Create();
    OSTX_NODISCARD ResultCode Clear() override;
    OSTX_NODISCARD ResultCode UnClear(ChangeType type) override;
    OSTX_NODISCARD ResultCode InsertEntryAtOffset(unsigned offset, uint16_t size,
                                                  const char* data) override;
    OSTX_NODISCARD ResultCode RemoveEntryAtOffset(unsigned offset, uint16_t size) override;
    OSTX_NODISCARD ResultCode Flush() override;
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned position, int delta,
                                                const IZuvShiftStream* stream) override;
    const std::vector<lfolvl_info>& GetLevelOverrides() const { return m_lfolvls; }
    IListTables* GetTables() const { return m_tables; }

private:
    const lfolvl_info* FindLFOLVL(uint16_t ilfo, uint8_t level) const;

    IListTables* m_tables;
    std::unique_ptr<DStreamBuffer> m_buffer;
    IFib* m_fib = nullptr;
    IZuvShiftStream* m_tableStream = nullptr;
    uint16_t m_count = 0;
    std::vector<uint8_t> m_overrideCounts;
    std::vector<lfolvl_info> m_lfolvls;
};
