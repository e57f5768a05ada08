// Fuzz target: a FIB and a DOP read from arbitrary WordDocument and table bytes. The first two
// bytes of the input give the WordDocument part's length; the rest is the table stream. The FIB
// then follows a few notices taken from the input and is flushed into a memory stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/byte-order.h"
#include "core/stream.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/dop.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/store-messages.h"

namespace {

/// A growable in-memory stream (never released to 0: it lives on the stack).
class MemoryStream : public IZuvShiftStream {
public:
    MemoryStream(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}
    int AddRefStream() override { return 2; }
    int ReleaseStream() override { return 1; }
    ResultCode Read(unsigned count, void* buffer, unsigned* read) override {
        const size_t left = m_pos < m_bytes.size() ? m_bytes.size() - m_pos : 0;
        const size_t n = count < left ? count : left;
        if (n != 0)
            std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        *read = static_cast<unsigned>(n);
        return kResultOk;
    }
    ResultCode Write(unsigned count, const void* data, unsigned* written) override {
        if (m_pos + count > (4u << 20))
            return kErrBadArgument;
        if (m_pos + count > m_bytes.size())
            m_bytes.resize(m_pos + count);
        if (count != 0)
            std::memcpy(m_bytes.data() + m_pos, data, count);
        m_pos += count;
        *written = count;
        return kResultOk;
    }
    ResultCode Seek(unsigned position, SeekMode mode) override {
        if (mode != kFromStart || position > m_bytes.size())
            return kErrBadArgument;
        m_pos = position;
        return kResultOk;
    }
    ResultCode Tell(unsigned* position) override {
        *position = static_cast<unsigned>(m_pos);
        return kResultOk;
    }
    ResultCode GetSize(unsigned* size) override {
        *size = static_cast<unsigned>(m_bytes.size());
        return kResultOk;
    }
    ResultCode SetSize(unsigned) override { return kErrNotImplemented; }
    ResultCode Copy(IZuvStream*) override { return kErrNotImplemented; }
    ResultCode Insert(unsigned, const void*) override { return kErrNotImplemented; }
    ResultCode Delete(unsigned) override { return kErrNotImplemented; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t wdSize = get_ule16(data) < size - 2 ? get_ule16(data) : size - 2;
    // Short inputs get a block of zeros behind them so that the interesting part is the pairs.
    std::vector<uint8_t> wdBytes(data + 2, data + 2 + wdSize);
    if (wdBytes.size() < wdFIB::kBlockSize && (wdSize & 1))
        wdBytes.resize(wdFIB::kBlockSize, 0);
    MemoryStream wd(wdBytes.data(), wdBytes.size());
    MemoryStream table(data + 2 + wdSize, size - 2 - wdSize);

    DFib fib;
    if (fib.Read(&wd, 0) != kResultOk)
        return 0;
    DataLoadParams params;
    params.fib = &fib;
    params.tableStream = &table;
    DDop dop;
    (void)dop.Load(params); // damage only has to give a code

    unsigned tableSize = 0;
    (void)table.GetSize(&tableSize); // a memory stream always knows its size
    for (unsigned id = 0; id < IFib::kPairCount; ++id) {
        uint32_t fc = 0, lcb = 0;
        (void)GetCheckedDataRange(&fib, IFib::FcLcbDefined(id), tableSize, &fc, &lcb);
    }

    DDomainManager domains(&fib);
    for (unsigned d = 0; d < kDomainCount; ++d) {
        domains.SetCurrentDomain(DomainType(d), nullptr);
        uint32_t start = fib.GetDataPos(IFib::kClx), end = fib.GetDataLength(IFib::kClx);
        domains.RestrictRangeToDomain(&start, &end);
        (void)domains.GetDomain(start);
    }

    // Notices from the last bytes of the table part.
    auto* shift = new DShiftNotifyMessage();
    auto* grow = new DSizeNotifyMessage();
    const uint8_t* tail = data + size - (size - 2 - wdSize < 8 ? 0 : 8);
    if (tail != data + size) {
        grow->Set(get_ule32(tail), static_cast<int32_t>(get_ule32(tail + 4)), &table, 1);
        shift->Set(get_ule32(tail), static_cast<int32_t>(get_ule32(tail + 4)), &table, 1);
        (void)fib.HandleMessage(WordChannel::kStreamNotify, grow);
        (void)fib.HandleMessage(WordChannel::kStreamNotify, shift);
    }
    grow->Release();
    shift->Release();
    (void)fib.Flush(); // writes into the memory copy only
    return 0;
}
