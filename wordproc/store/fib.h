// The File Information Block of an open binary Word document ([MS-DOC] 2.5.1 Fib): the text
// counts of the document's domains and the position (fc) and length (lcb) of every structure of
// the table stream. DFib reads it from the WordDocument working stream, keeps the positions right
// while the table stream's working file grows and shrinks (it listens on
// WordChannel::kStreamNotify), and writes it back when the document is saved.
#pragma once

#include <cstdint>
#include <memory>

#include "core/messages.h"
#include "core/result.h"

class IZuvStream;

/// A FIB field or structure range that does not fit the stream that holds it.
constexpr ResultCode kErrFibMalformed = 0x073703FF;

/// Written into FibRgW97.reserved2 and reserved4 by every save of this engine; a document whose
/// reserved2 holds it was last written by this engine in its current layout.
constexpr uint16_t kWordEngineAppId = 0x4432;
/// Marks of documents written by earlier layouts of this engine, whose paragraph and list cache
/// is rebuilt on open.
constexpr uint16_t kWordEngineAppIdOld1 = 0x4430;
constexpr uint16_t kWordEngineAppIdOld2 = 0x4431;

/// The FIB as the data objects see it: domain text counts, and the position and length of each
/// table-stream structure by its number.
class IFib : public IListener {
public:
    /// Structure numbers: 0 to 92 are the pairs of [MS-DOC] FibRgFcLcb97 in the standard's
    /// order; 93 to 97 are the engine's own. Only the numbers the store uses are named.
    enum FcLcbDefined : uint32_t {
        kStshfOrig = 0,
        kStshf = 1,
        kPlcffndRef = 2,
        kPlcffndTxt = 3,
        kPlcfandRef = 4,
        kPlcfandTxt = 5,
        kPlcfSed = 6,
        kPlcfPhe = 8,
        kPlcfHdd = 11,
        kPlcfBteChpx = 12,
        kPlcfBtePapx = 13,
        kPlcfSea = 14,
        kSttbfFfn = 15,
        kPlcfFldMom = 16,
        kPlcfFldHdr = 17,
        kPlcfFldFtn = 18,
        kPlcfFldAtn = 19,
        kSttbfBkmk = 21,
        kPlcfBkf = 22,
        kPlcfBkl = 23,
        kWss = 30,
        kDop = 31,
        kClx = 33,
        kSttbfAtnBkmk = 37,
        kPlcSpaMom = 40,
        kPlcSpaHdr = 41,
        kPlcfAtnBkf = 42,
        kPlcfAtnBkl = 43,
        kPlcfendRef = 46,
        kPlcfendTxt = 47,
        kPlcfFldEdn = 48,
        kDggInfo = 50,
        kSttbfRMark = 51,
        kPlcfSpl = 55,
        kPlcftxbxTxt = 56,
        kPlcfFldTxbx = 57,
        kPlcfHdrtxbxTxt = 58,
        kPlcffldHdrTxbx = 59,
        /// fcPgdMotherOldOld: its fc holds the position of the paragraph and list cache (95).
        kPgdMotherOldOld = 63,
        /// fcBkdMotherOldOld: its fc holds the length of the paragraph and list cache (95).
        kBkdMotherOldOld = 64,
        kPlfLst = 73,
        kPlfLfo = 74,
        kPlcfTxbxBkd = 75,
        kPlcfTxbxHdrBkd = 76,
        /// 77 to 79 lie in the WordDocument stream: table-stream edits never move them.
        kDocUndoWord9 = 77,
        kRgbUse = 78,
        kUsp = 79,
        kPlcfLvcPre10 = 88,
        kPlcfAsumy = 89,
        kPlcfGram = 90,
        kSttbListNames = 91,
        kSttbfUssr = 92,
        /// Names no structure (buffers over the document text and the drawing records).
        kNoStructure = 93,
        /// The list levels the list table keeps in the table stream.
        kListLevels = 94,
        /// The paragraph and list cache, kept in the fc fields of pairs 63 and 64.
        kParaListCache = 95,
        kTrackedInsertions = 96,
        kTrackedDeletions = 97,
    };
    /// The pairs of FibRgFcLcb97.
    static constexpr unsigned kFilePairCount = 93;
    /// The pair table: the file's 93 pairs and the engine's five.
    static constexpr unsigned kPairCount = 98;

    /// Writes the block back, dropping what the engine does not keep up to date.
    OSTX_NODISCARD virtual ResultCode Flush() = 0;
    virtual uint32_t GetMainTextCount() = 0;
    virtual uint32_t GetFootnoteTextCount() = 0;
    virtual uint32_t GetEndnoteTextCount() = 0;
    virtual uint32_t GetCommentTextCount() = 0;
    virtual uint32_t GetTextboxTextCount() = 0;
    virtual uint32_t GetHeaderTextCount() = 0;
    virtual uint32_t GetHeaderTextboxTextCount() = 0;
    /// The seven domain counts and the old macro-text count.
    virtual uint32_t GetTotalTextCount() = 0;
    virtual void AdjustMainTextCount(int32_t delta) = 0;
    virtual void AdjustFootnoteTextCount(int32_t delta) = 0;
    virtual void AdjustEndnoteTextCount(int32_t delta) = 0;
    virtual void AdjustCommentTextCount(int32_t delta) = 0;
    virtual void AdjustTextboxTextCount(int32_t delta) = 0;
    virtual void AdjustHeaderTextCount(int32_t delta) = 0;
    virtual void AdjustHeaderTextboxTextCount(int32_t delta) = 0;
    /// The fc of structure `id` (for 95 the fc of pair 63); 0 for a number out of range.
    virtual uint32_t GetDataPos(FcLcbDefined id) = 0;
    /// The lcb of structure `id` (for 95 the fc of pair 64); 0 for a number out of range.
    virtual uint32_t GetDataLength(FcLcbDefined id) = 0;
    virtual void SetDataPos(FcLcbDefined id, uint32_t value) = 0;
    virtual void SetDataLength(FcLcbDefined id, uint32_t value) = 0;
    /// True when any count but the main text's is above 0.
    virtual bool HasSubDocuments() = 0;
};

/// The position and length of structure `id`, checked to lie within `streamSize` bytes: every
/// object asks this before it lays a buffer over its structure. kErrFibMalformed when the range
/// runs past the stream (or wraps); the out values are then 0.
OSTX_NODISCARD ResultCode GetCheckedDataRange(IFib* fib, IFib::FcLcbDefined id, uint32_t streamSize,
                                              uint32_t* fc, uint32_t* lcb);
/// The same against the current size of `stream`; a size failure is handed up.
OSTX_NODISCARD ResultCode GetCheckedDataRange(IFib* fib, IFib::FcLcbDefined id, IZuvStream* stream,
                                              uint32_t* fc, uint32_t* lcb);

struct wdFcLcb {
    uint32_t fc = 0;
    uint32_t lcb = 0;
};

/// The FIB as held in memory, in the Word 97 layout whatever the file's version: FibBase,
/// FibRgW97 (with csw and cslw), FibRgLw97, cbRgFcLcb and the pairs.
struct wdFIB {
    /// The block of the Word 97 layout: FibBase to the end of FibRgFcLcb97.
    static constexpr unsigned kBlockSize = 898;
    /// Where the pairs start in the block.
    static constexpr unsigned kPairsOffset = 154;
    /// fComplex in `flags`.
    static constexpr uint16_t kFlagComplex = 0x0004;
    /// fWhichTblStm in `flags`: the table stream is "1Table".
    static constexpr uint16_t kFlagWhichTable = 0x0200;

    uint16_t wIdent = 0;
    uint16_t nFib = 0;
    uint16_t unused = 0;
    uint16_t lid = 0;
    int16_t pnNext = 0;
    uint16_t flags = 0;
    uint16_t nFibBack = 0;
    int32_t lKey = 0;
    uint8_t envr = 0;
    uint8_t flags2 = 0;
    uint16_t reserved3 = 0;
    uint16_t reserved4 = 0;
    /// FibBase.reserved5 and reserved6: where the document text begins and ends.
    int32_t textStart = 0;
    int32_t textEnd = 0;
    /// csw, FibRgW97's 14 values (reserved1 .. reserved13, lidFE), cslw.
    uint16_t shortValues[16] = {};
    /// FibRgLw97: cbMac, reserved1, reserved2, ccpText, ccpFtn, ccpHdd, reserved3 (old macro
    /// text), ccpAtn, ccpEdn, ccpTxbx, ccpHdrTxbx, reserved4 .. reserved14.
    int32_t longValues[22] = {};
    uint16_t cbRgFcLcb = 0;
    uint32_t pairCount = IFib::kPairCount;
    wdFcLcb pairs[IFib::kPairCount] = {};
    /// The pairs of FibRgFcLcb2000 and later, in file order.
    uint32_t extraCount = 0;
    std::unique_ptr<wdFcLcb[]> extraPairs;
};

class DFib : public IFib {
public:
    /// Indexes of shortValues and longValues the engine uses.
    static constexpr unsigned kShortReserved2 = 2; // FibRgW97.reserved2, block byte 36
    static constexpr unsigned kShortReserved4 = 4; // FibRgW97.reserved4, block byte 40
    static constexpr unsigned kLongCcpText = 3;
    static constexpr unsigned kLongCcpFtn = 4;
    static constexpr unsigned kLongCcpHdd = 5;
    static constexpr unsigned kLongMacroText = 6;
    static constexpr unsigned kLongCcpAtn = 7;
    static constexpr unsigned kLongCcpEdn = 8;
    static constexpr unsigned kLongCcpTxbx = 9;
    static constexpr unsigned kLongCcpHdrTxbx = 10;
    /// The extra pair that stays when a save drops the others: FibRgFcLcb2002.fcDocUndo, in the
    /// WordDocument stream.
    static constexpr unsigned kExtraDocUndo = 26;

    DFib() = default;
    ~DFib() override = default;
    DFib(const DFib&) = delete;
    DFib& operator=(const DFib&) = delete;

    /// Reads the block at `offset` of `stream` and the extra pairs behind it, and remembers both.
    /// kErrFibMalformed when the stream ends before the block or before the extra pairs that
    /// cbRgFcLcb announces; stream failures are handed up. A failed read keeps what an earlier
    /// successful one left.
    OSTX_NODISCARD ResultCode Read(IZuvStream* stream, uint32_t offset);
    /// Writes the block and the extra pairs back where they were read (kErrNotInitialised
    /// before a Read). Bytes after the pairs are not touched.
    OSTX_NODISCARD ResultCode Write();
    /// Drops the lengths of structures the engine does not keep up to date (pairs 8, 14, 30, 88,
    /// the lcb of 63 and 64, every extra pair but fcDocUndo), stamps kWordEngineAppId and
    /// fComplex, and writes the block.
    OSTX_NODISCARD ResultCode Flush() override;

    /// Follows the table stream's size (type 8) and shift (type 7) notices; any other type gives
    /// kErrWordStoreUnknownMessage and changes nothing.
    OSTX_NODISCARD ResultCode HandleMessage(unsigned channel, IMessage* message) override;

    /// fc and lcb of a pair as stored (95 gets no redirection); 0 for a number out of range.
    void get_fc_lcb(FcLcbDefined id, uint32_t* fc, uint32_t* lcb) const;

    uint32_t GetMainTextCount() override { return Long(kLongCcpText); }
    uint32_t GetFootnoteTextCount() override { return Long(kLongCcpFtn); }
    uint32_t GetEndnoteTextCount() override { return Long(kLongCcpEdn); }
    uint32_t GetCommentTextCount() override { return Long(kLongCcpAtn); }
    uint32_t GetTextboxTextCount() override { return Long(kLongCcpTxbx); }
    uint32_t GetHeaderTextCount() override { return Long(kLongCcpHdd); }
    uint32_t GetHeaderTextboxTextCount() override { return Long(kLongCcpHdrTxbx); }
    uint32_t GetTotalTextCount() override;
    void AdjustMainTextCount(int32_t delta) override { AdjustLong(kLongCcpText, delta); }
    void AdjustFootnoteTextCount(int32_t delta) override { AdjustLong(kLongCcpFtn, delta); }
    void AdjustEndnoteTextCount(int32_t delta) override { AdjustLong(kLongCcpEdn, delta); }
    void AdjustCommentTextCount(int32_t delta) override { AdjustLong(kLongCcpAtn, delta); }
    void AdjustTextboxTextCount(int32_t delta) override { AdjustLong(kLongCcpTxbx, delta); }
    void AdjustHeaderTextCount(int32_t delta) override { AdjustLong(kLongCcpHdd, delta); }
    void AdjustHeaderTextboxTextCount(int32_t delta) override {
        AdjustLong(kLongCcpHdrTxbx, delta);
    }
    uint32_t GetDataPos(FcLcbDefined id) override;
    uint32_t GetDataLength(FcLcbDefined id) override;
    void SetDataPos(FcLcbDefined id, uint32_t value) override;
    void SetDataLength(FcLcbDefined id, uint32_t value) override;
    bool HasSubDocuments() override;

    /// The block as read (null before the first successful Read).
    const wdFIB* GetFib() const { return m_fib.get(); }
    wdFIB* GetFib() { return m_fib.get(); }
    IZuvStream* GetStream() const { return m_stream; }

    /// Lays `fib` out in file order into `out` (wdFIB::kBlockSize bytes, zeroed first).
    static void SwapDefined97DataToFileFormat(const wdFIB& fib, uint8_t* out);

private:
    uint32_t Long(unsigned index) const {
        return m_fib ? static_cast<uint32_t>(m_fib->longValues[index]) : 0;
    }
    void AdjustLong(unsigned index, int32_t delta);
    void ShiftPairs(uint32_t position, int32_t delta);
    void GrowPairs(uint32_t position, int32_t delta);

    /// The WordDocument working stream the block was read from; not owned.
    IZuvStream* m_stream = nullptr;
    uint32_t m_offset = 0;
    std::unique_ptr<wdFIB> m_fib;
};
