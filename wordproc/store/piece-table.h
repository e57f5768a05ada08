// DPieceTable: the document's pieces ([MS-DOC] 2.9.38 Clx, Pcdt, PlcPcd, Pcd): each maps a run
// of CPs to bytes of the WordDocument stream holding 8-bit (compressed) or 16-bit characters.
// The PlcPcd is read once at load into memory (CPs and descriptors, checked), edited there and
// written back to its place in the table stream's working copy by Flush. Every edit is recorded
// in "PTChange.zuv" so that undo and redo can rebuild the table.
//
// "PTChange.zuv": entries with no header, each change's entries contiguous. An entry is a token
// byte (bits 0-5 the type, 0x80 first entry of a change, 0x40 last entry), a payload and the
// same token byte again; integers LE:
//   0 split insert (the inserted piece, which split another) CP u32, flag word u16, fc u32
//   1 insert (the inserted piece, at a piece boundary)        CP, flag word, fc
//   2 deletion split (a piece split at a deletion's end)       CP u32
//   3 delete (a piece removed whole)                           start CP, flag word, fc
//   4 empty change: the single byte 0xC4
// The Prm is not recorded: pieces put back by undo or redo carry prm 0.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.h"
#include "wordproc/store/data-object.h"

class DGenericChange;
class DStreamBuffer;
class VFile;

/// The FIB names no CLX (lcbClx 0).
constexpr ResultCode kErrPieceTableNoClx = 0x0737032A;
/// The CLX is damaged: an entry other than Prc or Pcdt, a PlcPcd that does not fit it or is not
/// of its form, CPs out of order, or a piece whose text lies outside the WordDocument stream.
constexpr ResultCode kErrPieceTableMalformed = 0x07370303;
/// A CP or FC outside every piece, an index past the last piece, or no piece starting at a CP
/// that undo or redo needs.
constexpr ResultCode kErrPieceNotFound = 0x07370304;

/// One piece descriptor in memory.
struct wdPCD {
    uint16_t flags = 0;
    /// As stored: bit 30 set marks 8-bit text at byte (fc & 0x3FFFFFFF) / 2.
    uint32_t fc = 0;
    uint16_t prm = 0;
    bool operator==(const wdPCD&) const = default;
};

class DPieceTable : public DDataObject {
public:
    static constexpr uint32_t kCompressed = 0x40000000;
    static constexpr unsigned kUnset = 0x7FFE7FFE;
    /// A piece is extended by typing only while it is shorter than this.
    static constexpr unsigned kMaxExtendedPiece = 2048;
    /// The flag word of pieces made for new text.
    static constexpr uint16_t kNewPieceFlags = 0x0060;

    enum EntryType : uint8_t {
        kSplitInsert = 0,
        kInsert = 1,
        kDeletionSplit = 2,
        kDelete = 3,
        kEmptyChange = 4,
    };
    static constexpr uint8_t kFirstOfChange = 0x80;
    static constexpr uint8_t kLastOfChange = 0x40;

    struct pieceFC_t {
        uint32_t start;
        uint32_t end;
    };

    DPieceTable();
    ~DPieceTable() override;
    DPieceTable(const DPieceTable&) = delete;
    DPieceTable& operator=(const DPieceTable&) = delete;

    static bool IsCompressed(uint32_t fc) { return (fc & kCompressed) != 0; }
    /// The byte offset in the WordDocument stream where a piece's text begins.
    static uint32_t ByteOffset(uint32_t fc) {
        return IsCompressed(fc) ? (fc & 0x3FFFFFFF) >> 1 : fc;
    }

    /// Reads (fcClx, lcbClx) from the FIB, walks the Clx to the Pcdt and reads the PlcPcd.
    /// kErrPieceTableNoClx for lcbClx 0; kErrFibMalformed for a CLX past the table stream;
    /// kErrPieceTableMalformed for damage (see the constant), pieces checked against
    /// `wordDocumentSize`. "PTChange.zuv" is opened (created with params->createFiles) and
    /// positioned at params->changeNumber; kErrWordChangeFileDamaged when it holds fewer
    /// changes.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, uint32_t wordDocumentSize);

    unsigned GetPieceCount() const { return m_count; }
    /// Any out-parameter may be null. kErrPieceNotFound for index >= n.
    OSTX_NODISCARD ResultCode GetPieceByIndex(unsigned index, unsigned* cpStart, unsigned* cpEnd,
                                              unsigned* fcStart, unsigned* fcEnd, wdPCD* pcd);
    /// The piece with start <= cp < end.
    OSTX_NODISCARD ResultCode GetPieceIndex(unsigned cp, unsigned* index);
    OSTX_NODISCARD ResultCode GetPieceByCharacter(unsigned cp, unsigned* cpStart, unsigned* cpEnd,
                                                  unsigned* fcStart, unsigned* fcEnd, wdPCD* pcd);
    /// The piece whose byte range holds `fc`.
    OSTX_NODISCARD ResultCode GetPieceByFilePosition(unsigned fc, unsigned* cpStart,
                                                     unsigned* cpEnd, unsigned* fcStart,
                                                     unsigned* fcEnd, wdPCD* pcd);
    /// A piece that starts exactly at `cp` (the first of several); with `exact`, the one among
    /// them whose stored fc is `fc`.
    OSTX_NODISCARD ResultCode FindExactPiece(unsigned cp, unsigned fc, bool exact, unsigned* index);
    OSTX_NODISCARD ResultCode GetPieceTableRange(unsigned* first, unsigned* last);
    OSTX_NODISCARD ResultCode CP2FC(unsigned cp, unsigned* fc);
    static unsigned CP2FC(unsigned cp, const wdPCD& pcd, unsigned start);
    OSTX_NODISCARD ResultCode FC2CP(unsigned fc, unsigned* cp);
    /// With `afterByte` (and fc above the lowest text FC): the CP after the character that ends
    /// just before `fc`.
    OSTX_NODISCARD ResultCode FC2CP(unsigned fc, unsigned* cp, bool afterByte);
    /// Whether text of that width written at byte `fc` and inserted at `cp` can extend the piece
    /// that ends at `cp`.
    OSTX_NODISCARD ResultCode CheckForExistingPiece(unsigned cp, unsigned fc, bool wide,
                                                    bool* found, unsigned* index);
    /// `count` characters already written at byte `fc` are inserted at `cp`.
    OSTX_NODISCARD ResultCode AddText(unsigned cp, unsigned fc, unsigned count, bool wide,
                                      bool deferShift);
    /// The characters [cp, end) are removed.
    OSTX_NODISCARD ResultCode RemoveText(unsigned cp, unsigned end, bool deferShift);
    /// The piece's text now begins at byte `fc`.
    OSTX_NODISCARD ResultCode UpdatePiece(unsigned index, unsigned fc);
    OSTX_NODISCARD ResultCode RemovePieceFormatting(unsigned index);
    /// Builds (true) or drops the per-piece byte ranges used by GetPieceByFilePosition.
    OSTX_NODISCARD ResultCode EnableFCCache(bool on);
    OSTX_NODISCARD ResultCode InsertAt(unsigned index, unsigned cp, const wdPCD* pcd);
    OSTX_NODISCARD ResultCode DeleteAt(unsigned index);
    /// Removes pieces first .. last.
    OSTX_NODISCARD ResultCode DeleteEntries(unsigned first, unsigned last);
    OSTX_NODISCARD ResultCode StoreShift(unsigned index, int delta);
    OSTX_NODISCARD ResultCode ShiftPieces();
    unsigned GetLowestTextFc() const { return m_lowestFc; }
    unsigned GetPendingIndex() const { return m_shiftIndex; }
    int GetPendingDelta() const { return m_shiftDelta; }
    /// The byte size the PlcPcd has (4 + 12 n).
    unsigned GetPlcPcdSize() const { return 4 + 12 * m_count; }
    void EnableCache(bool on) {
        m_cacheEnabled = on;
        if (!on)
            m_cacheIndex = kUnset;
    }

    // ---- DDataObject ----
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

    /// One entry of the change file as read back.
    struct Entry {
        EntryType type = kEmptyChange;
        unsigned cp = 0;
        wdPCD pcd;
        bool first = false;
        bool last = false;
        unsigned size = 1;
    };
    /// Reads the entry at the position forwards (the position moves past it).
    OSTX_NODISCARD ResultCode GetNextChange(Entry* entry);
    /// Reads the entry that ends at the position and leaves the position at its first byte.
    OSTX_NODISCARD ResultCode GetPreviousChange(Entry* entry);
    /// From the start, passes `k` entries that end a change.
    OSTX_NODISCARD ResultCode SeekToChange(unsigned k);

private:
    unsigned Cp(unsigned i) const {
        return m_cp[i] + (i >= m_shiftIndex ? static_cast<unsigned>(m_shiftDelta) : 0u);
    }
    unsigned Width(unsigned i) const { return IsCompressed(m_pcd[i].fc) ? 1u : 2u; }
    /// The descriptor of piece i moved so that it begins at `cp` inside the piece.
    wdPCD MovedTo(unsigned i, unsigned cp) const;
    bool RecordHasAddedText() const;
    OSTX_NODISCARD ResultCode WriteEntry(EntryType type, unsigned cp, const wdPCD* pcd);
    OSTX_NODISCARD ResultCode EnsureChangeFile();
    void ComputeLowestFc();
    void Touched() {
        m_dirty = true;
        m_fcCache.clear();
    }
    /// Reads a change's entries backwards from the position (undo) or forwards (redo).
    OSTX_NODISCARD ResultCode ReadChange(bool backwards, std::vector<Entry>* entries);

    std::unique_ptr<DStreamBuffer> m_plcBuffer;
    std::unique_ptr<DStreamBuffer> m_lcbBuffer;
    IZuvShiftStream* m_tableStream = nullptr;
    DGenericChange* m_log = nullptr;
    IPlatformExtender* m_extender = nullptr;
    const char* m_prefix = nullptr;
    unsigned m_count = 0;
    std::vector<uint32_t> m_cp;
    std::vector<wdPCD> m_pcd;
    bool m_dirty = false;
    unsigned m_lowestFc = kUnset;
    unsigned m_pcdtOffset = 0;
    unsigned m_cacheIndex = kUnset;
    bool m_cacheEnabled = true;
    unsigned m_shiftIndex = kUnset;
    int m_shiftDelta = 0;
    std::unique_ptr<VFile> m_changeFile;
    bool m_changeOpen = false;
    bool m_nextIsFirst = true;
    /// Entries written since StartChange, and the size of the last one.
    unsigned m_entriesInChange = 0;
    unsigned m_lastEntrySize = 0;
    std::vector<pieceFC_t> m_fcCache;
    bool m_fcCacheOn = false;
};
