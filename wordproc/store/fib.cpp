// The FIB: reading, writing and following the table stream.
#include "fib.h"

#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/stream.h"
#include "core/vfile.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/store-result.h"

namespace {

/// Reads until `count` bytes arrived or the stream has no more; `*got` says how many came.
ResultCode ReadFully(IZuvStream* stream, uint32_t count, void* buffer, uint32_t* got) {
    auto* out = static_cast<uint8_t*>(buffer);
    *got = 0;
    // A single Read may deliver fewer bytes than asked, so the loop asks again for the rest; a
    // read of 0 bytes ends it. A short result is still kResultOk, so the caller must compare
    // `*got` with what it wanted.
    while (*got < count) {
        unsigned read = 0;
        OSTX_TRY(stream->Read(count - *got, out + *got, &read));
        if (read == 0)
            break;
        *got += read;
    }
    return kResultOk;
}

ResultCode WriteFully(IZuvStream* stream, uint32_t count, const void* data) {
    unsigned written = 0;
    OSTX_TRY(stream->Write(count, data, &written));
    // A stream that takes fewer bytes without a failure has run out of room.
    return written == count ? kResultOk : kErrFileDiskFull;
}

/// Pairs in the WordDocument stream: table-stream edits neither move nor grow them.
bool FollowsTableStream(unsigned id) {
    // Pair 64 is left out for a reason of its own: its fc holds the length of the paragraph and
    // list cache, and shifting it as a position would corrupt that length. GrowPairs adjusts it
    // separately.
    return id != IFib::kBkdMotherOldOld && id != IFib::kDocUndoWord9 && id != IFib::kRgbUse &&
           id != IFib::kUsp;
}

bool Contains(const wdFcLcb& pair, uint32_t position) {
    // The range is half open: fc 100 with lcb 20 holds 100 to 119 but not 120, and an empty pair
    // holds nothing. The sum is taken in 64 bits so that a pair near the top of the 32-bit range
    // does not wrap.
    return pair.fc <= position && uint64_t(position) < uint64_t(pair.fc) + pair.lcb;
}

} // namespace

ResultCode GetCheckedDataRange(IFib* fib, IFib::FcLcbDefined id, uint32_t streamSize, uint32_t* fc,
                               uint32_t* lcb) {
    if (!fib || !fc || !lcb)
        return kErrBadArgument;
    *fc = 0;
    *lcb = 0;
    // Asking through the accessors rather than the raw pairs lets kParaListCache resolve to the fc
    // fields of pairs 63 and 64.
    const uint32_t pos = fib->GetDataPos(id);
    const uint32_t length = fib->GetDataLength(id);
    // In 32 bits a position of 0xFFFFFFF0 and a length of 0x20 would wrap to 0x10 and pass. A
    // range that ends exactly at the stream's end is accepted; an empty one that starts past the
    // end is not.
    if (uint64_t(pos) + length > streamSize)
        return kErrFibMalformed;
    *fc = pos;
    *lcb = length;
    return kResultOk;
}

ResultCode GetCheckedDataRange(IFib* fib, IFib::FcLcbDefined id, IZuvStream* stream, uint32_t* fc,
                               uint32_t* lcb) {
    if (!stream)
        return kErrBadArgument;
    unsigned size = 0;
    OSTX_TRY(stream->GetSize(&size));
    return GetCheckedDataRange(fib, id, size, fc, lcb);
}

ResultCode DFib::Read(IZuvStream* stream, uint32_t offset) {
    if (!stream)
        return kErrBadArgument;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[wdFIB::kBlockSize]);
    // Everything is read into this local block and moved to m_fib at the very end, so each early
    // return leaves the earlier block, stream and offset as they were.
    std::unique_ptr<wdFIB> fib(new (std::nothrow) wdFIB());
    if (!block || !fib)
        return kErrWordStoreNoMemory;

    OSTX_TRY(stream->Seek(offset, IZuvStream::kFromStart));
    uint32_t got = 0;
    OSTX_TRY(ReadFully(stream, wdFIB::kBlockSize, block.get(), &got));
    if (got != wdFIB::kBlockSize)
        return kErrFibMalformed;

    // The fields are taken strictly in file order: 32 bytes of base, 16 short values (32), 22 long
    // values (88), the pair count (2) and 93 pairs (744) make 898. SwapDefined97DataToFileFormat
    // has to keep the same order.
    ByteReader r(block.get(), wdFIB::kBlockSize);
    fib->wIdent = r.U16LE();
    fib->nFib = r.U16LE();
    fib->unused = r.U16LE();
    fib->lid = r.U16LE();
    fib->pnNext = r.I16LE();
    fib->flags = r.U16LE();
    fib->nFibBack = r.U16LE();
    fib->lKey = r.I32LE();
    fib->envr = r.U8();
    fib->flags2 = r.U8();
    fib->reserved3 = r.U16LE();
    fib->reserved4 = r.U16LE();
    fib->textStart = r.I32LE();
    fib->textEnd = r.I32LE();
    for (uint16_t& v : fib->shortValues)
        v = r.U16LE();
    for (int32_t& v : fib->longValues)
        v = r.I32LE();
    fib->cbRgFcLcb = r.U16LE();
    // Slots 93 to 97 have no place in the file's block and keep their initial zeros.
    for (unsigned i = 0; i < kFilePairCount; ++i) {
        fib->pairs[i].fc = r.U32LE();
        fib->pairs[i].lcb = r.U32LE();
    }
    // Bytes left over mean that the field list and kBlockSize no longer agree, so a change to one
    // without the other is refused here.
    if (!r.ok() || r.remaining() != 0)
        return kErrFibMalformed;

    // A count of 108, for example, gives 15 extra pairs and 120 bytes. The count is a 16-bit
    // field, so the product stays far below the 32-bit limit.
    if (fib->cbRgFcLcb > kFilePairCount) {
        const uint32_t extra = fib->cbRgFcLcb - kFilePairCount;
        const uint32_t bytes = extra * 8;
        // The pairs must lie in the stream before anything is allocated for them.
        unsigned size = 0;
        const ResultCode sized = stream->GetSize(&size);
        // When the size cannot be had, this check is passed over and the comparison of `got` with
        // `bytes` below catches a stream that is too short.
        if (sized == kResultOk && uint64_t(offset) + wdFIB::kBlockSize + bytes > size)
            return kErrFibMalformed;
        std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[bytes]);
        fib->extraPairs.reset(new (std::nothrow) wdFcLcb[extra]);
        if (!raw || !fib->extraPairs)
            return kErrWordStoreNoMemory;
        // No seek is made here: the extra pairs follow the block directly, so the read continues
        // where the block's read stopped.
        OSTX_TRY(ReadFully(stream, bytes, raw.get(), &got));
        if (got != bytes)
            return kErrFibMalformed;
        ByteReader er(raw.get(), bytes);
        for (uint32_t i = 0; i < extra; ++i) {
            fib->extraPairs[i].fc = er.U32LE();
            fib->extraPairs[i].lcb = er.U32LE();
        }
        if (!er.ok())
            return kErrFibMalformed;
        fib->extraCount = extra;
    }

    m_fib = std::move(fib);
    // The stream is kept without ownership and must outlive its use by Write and Flush.
    m_stream = stream;
    m_offset = offset;
    return kResultOk;
}

void DFib::SwapDefined97DataToFileFormat(const wdFIB& fib, uint8_t* out) {
    std::memset(out, 0, wdFIB::kBlockSize);
    uint8_t* p = out;
    auto put16 = [&p](uint32_t v) {
        put_le16(static_cast<uint16_t>(v), p);
        p += 2;
    };
    auto put32 = [&p](uint32_t v) {
        put_le32(v, p);
        p += 4;
    };
    put16(fib.wIdent);
    put16(fib.nFib);
    put16(fib.unused);
    put16(fib.lid);
    put16(static_cast<uint16_t>(fib.pnNext));
    put16(fib.flags);
    put16(fib.nFibBack);
    put32(static_cast<uint32_t>(fib.lKey));
    *p++ = fib.envr;
    *p++ = fib.flags2;
    put16(fib.reserved3);
    put16(fib.reserved4);
    put32(static_cast<uint32_t>(fib.textStart));
    put32(static_cast<uint32_t>(fib.textEnd));
    for (uint16_t v : fib.shortValues)
        put16(v);
    for (int32_t v : fib.longValues)
        put32(static_cast<uint32_t>(v));
    // The count goes back as it was read, so it still matches the extra pairs that Write puts
    // behind the block.
    put16(fib.cbRgFcLcb);
    // The engine's own slots 93 to 97 are not stored. The cache position and length survive a save
    // because they sit in pairs 63 and 64.
    for (unsigned i = 0; i < IFib::kFilePairCount; ++i) {
        put32(fib.pairs[i].fc);
        put32(fib.pairs[i].lcb);
    }
}

ResultCode DFib::Write() {
    if (!m_fib || !m_stream)
        return kErrNotInitialised;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[wdFIB::kBlockSize]);
    if (!block)
        return kErrWordStoreNoMemory;
    SwapDefined97DataToFileFormat(*m_fib, block.get());
    OSTX_TRY(m_stream->Seek(m_offset, IZuvStream::kFromStart));
    OSTX_TRY(WriteFully(m_stream, wdFIB::kBlockSize, block.get()));
    if (m_fib->extraCount == 0)
        return kResultOk;
    const uint32_t bytes = m_fib->extraCount * 8;
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[bytes]);
    if (!raw)
        return kErrWordStoreNoMemory;
    for (uint32_t i = 0; i < m_fib->extraCount; ++i) {
        put_le32(m_fib->extraPairs[i].fc, raw.get() + i * 8);
        put_le32(m_fib->extraPairs[i].lcb, raw.get() + i * 8 + 4);
    }
    // Written straight after the block without a seek, mirroring the order in Read.
    return WriteFully(m_stream, bytes, raw.get());
}

// The changes are made in the held block before it is written, so they remain in memory even if
// Write fails, and later length queries for the dropped pairs give 0.
ResultCode DFib::Flush() {
    if (!m_fib || !m_stream)
        return kErrNotInitialised;
    // Structures the engine does not keep up to date are dropped. Pairs 63 and 64 keep their
    // fc fields: they carry the paragraph and list cache's position and length.
    for (unsigned id :
         {kPlcfPhe, kPlcfSea, kWss, kPgdMotherOldOld, kBkdMotherOldOld, kPlcfLvcPre10})
        m_fib->pairs[id].lcb = 0;
    // Extra pairs count from 0 after the 93 fixed ones, so the one spared, 26, is pair 119 of the
    // file.
    for (uint32_t i = 0; i < m_fib->extraCount; ++i)
        if (i != kExtraDocUndo)
            m_fib->extraPairs[i].lcb = 0;
    m_fib->shortValues[kShortReserved2] = kWordEngineAppId;
    m_fib->shortValues[kShortReserved4] = kWordEngineAppId;
    // Set with an or, so the other bits, such as the one that selects the table stream, stay.
    m_fib->flags |= wdFIB::kFlagComplex;
    return Write();
}

// Moves what starts strictly after `position`. With position 100 and delta 16, a pair at 101 goes
// to 117 while one at 100 stays, since an edit there belongs to its length and GrowPairs handles
// it. A negative delta works through unsigned wraparound: 200 with delta -16 becomes 184. The
// cache moves along through pair 63.
void DFib::ShiftPairs(uint32_t position, int32_t delta) {
    const auto pos = static_cast<int32_t>(position);
    for (unsigned id = 0; id < kPairCount; ++id) {
        wdFcLcb& pair = m_fib->pairs[id];
        if (FollowsTableStream(id) && static_cast<int32_t>(pair.fc) > pos)
            pair.fc += static_cast<uint32_t>(delta);
    }
    for (uint32_t i = 0; i < m_fib->extraCount; ++i) {
        wdFcLcb& pair = m_fib->extraPairs[i];
        if (i != kExtraDocUndo && static_cast<int32_t>(pair.fc) > pos)
            pair.fc += static_cast<uint32_t>(delta);
    }
}

// Changes lengths and leaves the starts of later structures to the shift notice. Each pair that
// contains `position` grows, so overlapping ranges all follow the edit.
void DFib::GrowPairs(uint32_t position, int32_t delta) {
    for (unsigned id = 0; id < kPairCount; ++id) {
        wdFcLcb& pair = m_fib->pairs[id];
        if (FollowsTableStream(id) && Contains(pair, position))
            pair.lcb += static_cast<uint32_t>(delta);
    }
    for (uint32_t i = 0; i < m_fib->extraCount; ++i) {
        wdFcLcb& pair = m_fib->extraPairs[i];
        if (i != kExtraDocUndo && Contains(pair, position))
            pair.lcb += static_cast<uint32_t>(delta);
    }
    // The cache's length lives in the fc of pair 64.
    const wdFcLcb cache{m_fib->pairs[kPgdMotherOldOld].fc, m_fib->pairs[kBkdMotherOldOld].fc};
    // With a cache at 1000 of length 200, an edit at 1100 with delta 50 makes the fc of pair 64
    // 250.
    if (Contains(cache, position))
        m_fib->pairs[kBkdMotherOldOld].fc += static_cast<uint32_t>(delta);
}

ResultCode DFib::HandleMessage(unsigned /*channel*/, IMessage* message) {
    if (!message)
        return kErrBadArgument;
    const uint32_t type = message->GetType();
    // Foreign types are refused before the block is looked at, so they give the same error whether
    // or not a Read has happened.
    if (type != WordMessage::kShift && type != WordMessage::kSize)
        return kErrWordStoreUnknownMessage;
    auto* notice = dynamic_cast<DStreamNotifyMessage*>(message);
    if (!notice)
        return kErrWordStoreUnknownMessage;
    // The buffers over the document text announce their edits of the WordDocument stream on
    // the same channel; the pairs this block holds that lie in that stream never follow edits,
    // so only the table stream's notices count.
    if (!m_fib || notice->GetDelta() == 0 ||
        (m_stream && static_cast<IZuvStream*>(notice->GetStream()) == m_stream))
        return kResultOk;
    // The check at the top leaves just two types, so the other branch is kSize.
    if (type == WordMessage::kShift)
        ShiftPairs(notice->GetPosition(), notice->GetDelta());
    else
        GrowPairs(notice->GetPosition(), notice->GetDelta());
    return kResultOk;
}

void DFib::get_fc_lcb(FcLcbDefined id, uint32_t* fc, uint32_t* lcb) const {
    const bool known = m_fib && id < kPairCount;
    if (fc)
        *fc = known ? m_fib->pairs[id].fc : 0;
    if (lcb)
        *lcb = known ? m_fib->pairs[id].lcb : 0;
}

uint32_t DFib::GetDataPos(FcLcbDefined id) {
    if (!m_fib || id >= kPairCount)
        return 0;
    // The cache has no pair of its own in the file, so number 95 is redirected to pair 63 here and
    // to pair 64 for its length; the setters below use the same two fields.
    return id == kParaListCache ? m_fib->pairs[kPgdMotherOldOld].fc : m_fib->pairs[id].fc;
}

uint32_t DFib::GetDataLength(FcLcbDefined id) {
    if (!m_fib || id >= kPairCount)
        return 0;
    return id == kParaListCache ? m_fib->pairs[kBkdMotherOldOld].fc : m_fib->pairs[id].lcb;
}

void DFib::SetDataPos(FcLcbDefined id, uint32_t value) {
    // Before a successful Read, or for a number out of range, the value is dropped silently.
    if (!m_fib || id >= kPairCount)
        return;
    (id == kParaListCache ? m_fib->pairs[kPgdMotherOldOld].fc : m_fib->pairs[id].fc) = value;
}

void DFib::SetDataLength(FcLcbDefined id, uint32_t value) {
    if (!m_fib || id >= kPairCount)
        return;
    (id == kParaListCache ? m_fib->pairs[kBkdMotherOldOld].fc : m_fib->pairs[id].lcb) = value;
}

void DFib::AdjustLong(unsigned index, int32_t delta) {
    // The sum is made unsigned because signed overflow is undefined. `index` is not checked, so
    // callers must pass one of the kLong constants.
    if (m_fib)
        m_fib->longValues[index] = static_cast<int32_t>(
            static_cast<uint32_t>(m_fib->longValues[index]) + static_cast<uint32_t>(delta));
}

uint32_t DFib::GetTotalTextCount() {
    uint32_t total = 0;
    for (unsigned i : {kLongCcpText, kLongCcpFtn, kLongCcpHdd, kLongMacroText, kLongCcpAtn,
                       kLongCcpEdn, kLongCcpTxbx, kLongCcpHdrTxbx})
        total += Long(i);
    return total;
}

bool DFib::HasSubDocuments() {
    uint32_t sum = 0;
    for (unsigned i : {kLongCcpFtn, kLongCcpHdd, kLongMacroText, kLongCcpAtn, kLongCcpEdn,
                       kLongCcpTxbx, kLongCcpHdrTxbx})
        sum += Long(i);
    // The sum of the counts decides, read back as signed, so a total below 0 counts as no
    // subdocuments. Before a Read each count is 0 and the answer is false.
    return static_cast<int32_t>(sum) > 0;
}
