// DPx: the formatted disk pages of a binary Word document ([MS-DOC] ChpxFkp, PapxFkp: 512-byte
// pages of the WordDocument stream) and the bin table that indexes them by file position
// ([MS-DOC] PlcBteChpx, PlcBtePapx). One page is held at a time; edits go to the working copy of
// the WordDocument stream and are recorded in the object's own change file for undo and redo.
//
// Every page is checked when it is loaded: its page number inside the stream, crun within the
// page kind's limit, run boundaries in order, and each grpprl offset and length inside the
// page (a PAPX also within the 488-byte buffers). A damaged page gives kErrSprmMalformed.
//
// Change file ("chpx.zuv", "papx.zuv"), little-endian, per change:
//   u32 change number, u32 entry count; entries; u32 entry count, u32 change number
// Each entry is u8 type, a payload that ends in a length or fixed size (so that the file can be
// read backwards), u8 type. Types and payloads:
//   0 page split       u32 page, u32 new page, u8 n, n old offset bytes, u8 n
//   1 new page         u32 page, u32 first FC, u32 end FC, u16 n, n grpprl bytes, u16 n
//   2 run split        u32 FC
//   3 new run          u32 end FC, u8 offset, u16 n, n grpprl bytes, u16 n
//   4 offset change    u32 run's first FC, u8 old offset, u8 new offset
//   5 grpprl change    u32 FC, u8 old, u8 new, u16 n, n old bytes, u16 n, u16 m, m new, u16 m
//   6 grpprl created   u32 FC, u8 old offset, u16 n, n bytes, u16 n
//   7 lost grpprl      as 4, then u16 n, n bytes of the grpprl no run uses any more, u16 n
//   8 custom           u8 custom type, u32 n, n bytes, u32 n, u8 custom type
// Offsets are page positions / 2. Undo and redo walk a record with DChangeReplay
// (change-replay.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.h"
#include "core/vfile.h"
#include "wordproc/store/data-object.h"

class DStream;
class DStreamBuffer;
class IFib;
enum class ReplayDirection : uint8_t;

/// A page cannot be split: it has fewer than two runs.
constexpr ResultCode kErrFkpTooFewRuns = 0x07370305;
/// No run of the page holds the position.
constexpr ResultCode kErrFkpNoRun = 0x07370309;
/// The document has no character bin table.
constexpr ResultCode kErrNoCharBinTable = 0x0737031C;
/// The document has no paragraph bin table.
constexpr ResultCode kErrNoParaBinTable = 0x0737031D;

class DPx : public DDataObject {
public:
    static constexpr unsigned kPageSize = 512;
    static constexpr unsigned kUnset = 0x7FFE7FFE;
    static constexpr uint16_t kNoPosition = 0x7FFF;
    /// Bit 15 of a shared position: the run's old grpprl is no longer used.
    static constexpr uint16_t kDropsOld = 0x8000;
    /// The largest grpprl a page entry may hold (the model's PAPX buffers).
    static constexpr unsigned kMaxGrpprl = 488;

    enum ChangeType : uint8_t {
        kPageSplit = 0,
        kNewPage = 1,
        kRunSplit = 2,
        kNewRun = 3,
        kOffsetChange = 4,
        kGrpprlChange = 5,
        kGrpprlCreated = 6,
        kOffsetChangeLost = 7,
        kCustom = 8,
    };
    enum FormatEditType : uint8_t {
        kEditNone = 1,
        kEditShare = 2,
        kEditInPlace = 3,
        kEditNew = 4,
    };

    DPx(unsigned entrySize, unsigned maxRuns, unsigned emptyLow, const char* changeFileName);
    ~DPx() override;
    DPx(const DPx&) = delete;
    DPx& operator=(const DPx&) = delete;

    /// Binds the object to its bin table (FIB pair `fibIndex`), the WordDocument stream and the
    /// Data stream (may be null), and opens its change file when it exists.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, DStream* main, DStream* data,
                                   unsigned fibIndex);

    OSTX_NODISCARD ResultCode UnLoad(bool deleteFiles) override;
    OSTX_NODISCARD ResultCode Flush() override;
    OSTX_NODISCARD ResultCode StartChange() override;
    OSTX_NODISCARD ResultCode EndChange() override;
    OSTX_NODISCARD ResultCode Undo() override;
    OSTX_NODISCARD ResultCode Redo() override;
    OSTX_NODISCARD ResultCode FlushChangeFile() override;
    OSTX_NODISCARD ResultCode ResetChangeFile() override;
    OSTX_NODISCARD ResultCode TruncateChangeFile() override;
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned position, int delta,
                                                const IZuvShiftStream* stream) override;

    // ---- Bin table ----
    unsigned GetBteCount() const { return m_cPn; }
    /// Each output optional.
    OSTX_NODISCARD ResultCode GetBteByIndex(unsigned index, uint32_t* firstFc, uint32_t* lastFc,
                                            uint32_t* page);
    OSTX_NODISCARD ResultCode SetBteByIndex(unsigned index, const uint32_t* firstFc,
                                            const uint32_t* lastFc, const uint32_t* page);
    /// The BTE holding `fc`, or the last one when none does.
    OSTX_NODISCARD ResultCode FindNextApplicableBte(uint32_t fc, uint32_t* page, unsigned* index);
    /// index below the count: a BTE starting at `fc` for `page` after BTE `index`; index equal
    /// to the count: a BTE appended that ends at `fc`.
    OSTX_NODISCARD ResultCode InsertBte(unsigned index, uint32_t fc, uint32_t page);
    OSTX_NODISCARD ResultCode RemoveBte(unsigned index);

    // ---- Pages ----
    OSTX_NODISCARD ResultCode SwitchFkpsByPage(uint32_t page);
    OSTX_NODISCARD ResultCode SwitchFkpsByOffset(uint32_t fc);
    /// Loads the page holding `fc` and finds the run.
    OSTX_NODISCARD ResultCode SwitchFkpToOffset(uint32_t fc, unsigned* index);
    uint32_t GetCurrentPage() const { return m_pageNumber; }
    unsigned GetFkpEntryCount() const { return m_page[kPageSize - 1]; }
    /// The run of the current page holding `fc`: kErrFkpNoRun when none does.
    OSTX_NODISCARD ResultCode FindNextApplicableFkpEntry(uint32_t fc, unsigned* index,
                                                         uint32_t* firstFc, uint32_t* lastFc);
    /// A run of the current page: its FCs, grpprl position (0: none), grpprl length and bytes
    /// (`grpprl` needs kMaxGrpprl bytes). Each output optional.
    OSTX_NODISCARD ResultCode GetFkpEntryByIndex(unsigned index, uint32_t* firstFc,
                                                 uint32_t* lastFc, uint16_t* position,
                                                 uint16_t* length, uint8_t* grpprl);
    /// The grpprl of the run holding `fc` (`grpprl` needs kMaxGrpprl bytes).
    OSTX_NODISCARD ResultCode GetGrpprlByOffset(uint32_t fc, unsigned* index, uint16_t* length,
                                                uint8_t* grpprl);
    unsigned GetFkpMaxOffsetPosition() const;
    unsigned GetFkpMinGrpprlPosition() const;
    unsigned GetFkpSizeAvailable() const;
    /// The current page's 512 bytes.
    const uint8_t* GetPageImage() const { return m_page; }

    // ---- Edits (each recorded while recording is on) ----
    OSTX_NODISCARD ResultCode GetFormatEditType(unsigned index, const uint8_t* newGrpprl,
                                                uint16_t newLength, const uint8_t* oldGrpprl,
                                                uint16_t oldLength, FormatEditType* type,
                                                uint16_t* position);
    /// Splits the current page in two (the second half onto a new page, or onto `newPage` when
    /// redoing). kErrFkpTooFewRuns for a page of fewer than two runs.
    OSTX_NODISCARD ResultCode SplitFkp(uint32_t page, uint32_t newPage);
    /// Undoes a split: both pages' runs back onto `page` with the recorded offsets.
    OSTX_NODISCARD ResultCode MergeFkp(uint32_t page, uint32_t secondPage, unsigned crun,
                                       const uint8_t* offsets);
    OSTX_NODISCARD virtual ResultCode SplitFkpRange(unsigned index, uint32_t fc);
    OSTX_NODISCARD virtual ResultCode MergeFkpRange(unsigned index);
    OSTX_NODISCARD ResultCode InsertGrpprl(unsigned index, const uint8_t* grpprl, uint16_t length);
    /// `position` kNoPosition: the new grpprl ends where the old one ended.
    OSTX_NODISCARD ResultCode ModifyGrpprl(unsigned index, const uint8_t* grpprl, uint16_t length,
                                           uint16_t position);
    /// Points the run at `position`; a lost grpprl is recorded so that undo can write it back.
    OSTX_NODISCARD ResultCode ModifyGrpprlOffset(unsigned index, uint16_t position,
                                                 const uint8_t* lost, uint16_t lostLength);

    /// Applies one format edit to the run at `index` whose grpprl becomes `newGrpprl`; `*done`
    /// false when the page had to be split first (the caller calls again).
    OSTX_NODISCARD ResultCode ApplyFormatEdit(unsigned index, const uint8_t* newGrpprl,
                                              uint16_t newLength, const uint8_t* oldGrpprl,
                                              uint16_t oldLength, bool* done);

    // ---- Runs at the end of the text ----
    /// Appends a run ending at `endFc` to the last page: its grpprl written below the lowest one
    /// (`position` kUnset, `length` > 0), none (`length` 0), or shared at `position`. The bin
    /// table then ends at `endFc`.
    OSTX_NODISCARD ResultCode AddFinalFkpEntry(uint32_t endFc, uint16_t length,
                                               const uint8_t* grpprl, uint32_t position);
    /// Free bytes the last page needs for AddFinalFkpEntry: a boundary and an entry, and when
    /// `writes` the grpprl's stored form with the byte its even position may cost.
    unsigned FinalEntryNeed(uint16_t length, bool writes) const {
        return 4 + m_entrySize + (writes && length > 0 ? StoredSize(length) + 1 : 0);
    }
    /// Removes the last run of the last page; the bin table ends where it began.
    OSTX_NODISCARD ResultCode RemoveFinalFkpEntry();
    /// Starts a page (a new one for kUnset, else `page` taken back) with one run
    /// [firstFc, lastFc) and appends its BTE.
    OSTX_NODISCARD ResultCode CreateNewFkpAndPopulate(uint32_t page, uint32_t firstFc,
                                                      uint32_t lastFc, uint16_t length,
                                                      const uint8_t* grpprl);
    /// Gives the last page back to the stream and removes its BTE (a page of one run).
    OSTX_NODISCARD ResultCode RemoveFinalFkp(uint32_t newEnd);
    /// Moves the last run's end and the bin table's end to `endFc`.
    OSTX_NODISCARD ResultCode AdjustFinalEnd(uint32_t endFc);

    bool IsRecording() const { return m_recording; }
    /// Edits made while off are part of opening, not undoable changes: no entry is written.
    void SetRecording(bool on) { m_recording = on; }

protected:
    /// Bytes a grpprl of `n` bytes takes in the page (count bytes included).
    virtual unsigned StoredSize(unsigned n) const = 0;
    /// Writes the stored form at `position` of `page`.
    virtual void WriteStored(uint8_t* page, unsigned position, const uint8_t* grpprl,
                             unsigned n) const = 0;
    /// Reads the stored form at `position`: false when it does not fit the page.
    virtual bool ReadStored(const uint8_t* page, unsigned position, const uint8_t** grpprl,
                            unsigned* n) const = 0;
    OSTX_NODISCARD virtual ResultCode CreateDefaultData() = 0;
    OSTX_NODISCARD virtual ResultCode HandleCustomChangeUndo(uint8_t type, const uint8_t* bytes,
                                                             unsigned length);
    OSTX_NODISCARD virtual ResultCode HandleCustomChangeRedo(uint8_t type, const uint8_t* bytes,
                                                             unsigned length);

    /// A custom entry (type 8).
    OSTX_NODISCARD ResultCode AddCustomChange(uint8_t type, const uint8_t* bytes, unsigned length);
    /// Loads the last BTE's page.
    OSTX_NODISCARD ResultCode SwitchToLastPage();
    /// Writes the current page back to the stream.
    OSTX_NODISCARD ResultCode WritePage();
    uint8_t* Offsets() { return m_page + 4 * (GetFkpEntryCount() + 1); }
    unsigned OffsetAt(unsigned index) const;
    uint32_t FcAt(unsigned index) const;
    void SetFcAt(unsigned index, uint32_t fc);
    /// The bin table's end moves back to the last run's end, unless FibRgW97 reserved3 or
    /// reserved5 is set (files whose writer keeps its own end).
    OSTX_NODISCARD ResultCode PullBackBinTableEnd();
    /// Where the pages are in order but the bin table's positions are not theirs (a writer that
    /// left them stale), the positions are taken from the pages; text before the first page's
    /// first run, from `textStart` on, and text between two pages gets a run of its own with no
    /// properties (what every reader shows for it) on the page after it, when that page has room.
    /// A file whose pages and bin table agree and leave no gap is left as it is.
    OSTX_NODISCARD ResultCode CoverTextWithPages(uint32_t textStart);
    /// Checks a page image: runs, boundaries, grpprl offsets and lengths.
    bool PageIsSound(const uint8_t* page) const;
    /// Writes `image` over page `page` unchecked and makes it the current page: for a subclass
    /// that rebuilds a page of its own layout wholesale.
    OSTX_NODISCARD ResultCode ReplacePage(uint32_t page, const uint8_t* image);

    DStream* m_main = nullptr;
    DStream* m_data = nullptr;
    DGenericChange* m_log = nullptr;
    IFib* m_fib = nullptr;
    unsigned m_entrySize;
    unsigned m_maxRuns;
    unsigned m_emptyLow;

private:
    OSTX_NODISCARD ResultCode ReadPage(uint32_t page, uint8_t* image);
    OSTX_NODISCARD ResultCode WritePageImage(uint32_t page, const uint8_t* image);
    /// Copies runs [first, first + count) of `src` to a fresh image, each distinct grpprl once.
    void CopyFkpDataRange(const uint8_t* src, unsigned first, unsigned count, uint8_t* dst,
                          std::vector<uint8_t>* offsets) const;
    OSTX_NODISCARD ResultCode CreateNewFkp(uint32_t* page);
    OSTX_NODISCARD ResultCode ReclaimFkp(uint32_t page);

    // Change file.
    OSTX_NODISCARD ResultCode EnsureChangeFile();
    OSTX_NODISCARD ResultCode WriteEntry(ChangeType type, const std::vector<uint8_t>& payload);
    OSTX_NODISCARD ResultCode ApplyEntry(uint8_t type, const uint8_t* payload, unsigned size,
                                         bool undo);
    /// Undo (kBackward) or redo (kForward) of this object's record of the current change.
    OSTX_NODISCARD ResultCode Replay(ReplayDirection direction);
    /// The entry ending at `end` (its trailing type byte at end - 1): where it starts.
    OSTX_NODISCARD ResultCode EntryStartBackwards(unsigned end, unsigned* start);
    OSTX_NODISCARD ResultCode EntrySizeForwards(unsigned start, unsigned* size);
    OSTX_NODISCARD ResultCode ReadAt(unsigned position, unsigned count, uint8_t* out);
    OSTX_NODISCARD ResultCode SeekToChange(unsigned changeNumber);
    /// Where the text ended when a change that may add runs began; when it ends, every run
    /// after it is recorded as added.
    OSTX_NODISCARD ResultCode StoreFormatState();
    OSTX_NODISCARD ResultCode ComputeChangeFromFormatState();
    struct StoredState {
        bool valid = false;
        unsigned bte = 0;
        unsigned run = 0;
    } m_stored;

    IPlatformExtender* m_extender = nullptr;
    const char* m_prefix = nullptr;
    const char* m_changeFileName;
    unsigned m_fibIndex = 0;
    std::unique_ptr<DStreamBuffer> m_bin;
    unsigned m_cPn = 0;
    /// The BTE last found; cleared by every bin-table write.
    struct BteCache {
        bool valid = false;
        unsigned index = 0;
        uint32_t first = 0, last = 0, page = 0;
    } m_bteCache;
    std::unique_ptr<DStreamBuffer> m_pageBuffer;
    uint8_t m_page[kPageSize] = {};
    uint32_t m_pageNumber = kUnset;
    VFile m_changeFile;
    bool m_changeExists = false;
    bool m_recording = true;
    bool m_changeOpen = false;
    unsigned m_changeStart = 0;
    unsigned m_entryCount = 0;
};
