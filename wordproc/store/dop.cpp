// The DOP values: one bounded read of the DOP's first bytes, then each value taken only when it
// lies within lcbDop (a short DOP from an older writer simply lacks the later fields).
#include "dop.h"

#include "core/byte-order.h"
#include "core/stream.h"
#include "wordproc/store/fib.h"

ResultCode DDop::Load(const DataLoadParams& params) {
    if (!params.fib || !params.tableStream)
        return kErrBadArgument;
    m_tableStream = params.tableStream;
    m_fib = params.fib;

    uint32_t fc = 0;
    uint32_t lcb = 0;
    OSTX_TRY(GetCheckedDataRange(m_fib, IFib::kDop, m_tableStream, &fc, &lcb));
    const uint32_t want = lcb < kBytesUsed ? lcb : kBytesUsed;
    if (want == 0)
        return kResultOk;
    uint8_t bytes[kBytesUsed];
    OSTX_TRY(m_tableStream->Seek(fc, IZuvStream::kFromStart));
    uint32_t got = 0;
    while (got < want) {
        unsigned read = 0;
        OSTX_TRY(m_tableStream->Read(want - got, bytes + got, &read));
        if (read == 0)
            break;
        got += read;
    }
    // The range was checked against the stream's size, so a short read means damage.
    if (got != want)
        return kErrFibMalformed;

    ByteReader r(bytes, want);
    // A field that does not lie wholly within lcbDop is not read.
    auto at = [&r, want](unsigned offset, uint16_t* value) {
        if (offset + 2 > want || !r.Seek(offset))
            return false;
        *value = r.U16LE();
        return r.ok();
    };
    uint16_t v = 0;
    if (at(kOffsetNfcFtnRef, &v))
        m_footnoteNumberFormat = static_cast<int16_t>(v);
    if (at(kOffsetFtn, &v))
        m_firstFootnoteNumber = static_cast<int16_t>((v & 0xFFFC) >> 2);
    if (at(kOffsetNfcEdnRef, &v))
        m_endnoteNumberFormat = static_cast<int16_t>(v);
    if (at(kOffsetEdn, &v))
        m_firstEndnoteNumber = static_cast<int16_t>((v & 0xFFFC) >> 2);
    if (at(kOffsetPagHidden, &v))
        m_paginateHiddenText = (v & 0x0004) != 0;
    if (at(kOffsetRevMarking, &v))
        m_trackRevisions = (v & 0x8000) != 0;
    return kResultOk;
}
