// The .docx model's table-stream directory.
#include "wordproc/ooxml/xml-fib.h"

#include <cstring>

#include "core/byte-order.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/stream.h"

ResultCode DXmlFib::Load(DStream* stream) {
    if (!stream)
        return kErrBadArgument;
    m_stream = stream;
    unsigned size = 0;
    OSTX_TRY(stream->GetSize(&size));
    OSTX_TRY(stream->Seek(0, IZuvStream::kFromStart));
    uint8_t header[kHeaderSize] = {};
    // A stream shorter than the header counts as new and gets fresh regions below.
    if (size >= kHeaderSize) {
        unsigned got = 0;
        OSTX_TRY(stream->Read(kHeaderSize, header, &got));
        if (got != kHeaderSize)
            return kErrFibMalformed;
        // What a crash may have left: every region must lie inside the stream.
        Region regions[kDataTypeCount];
        for (unsigned i = 0; i < kDataTypeCount; ++i) {
            const uint32_t position = get_ule32(header + 8 * i);
            const uint32_t length = get_ule32(header + 8 * i + 4);
            // The position is checked against the size first, so the subtraction cannot wrap,
            // whereas position + length could. With size 1000 and position 900, a length of 200
            // fails because only 100 bytes remain.
            if (position < kHeaderSize || position > size || length > size - position)
                return kErrFibMalformed;
            // Header slots follow kHeaderOrder, while the array in memory is indexed by data type.
            regions[kHeaderOrder[i] - kFirstDataType] = {position, length};
        }
        // Copied only once every region has passed, so a malformed header leaves the previous
        // regions in place.
        std::memcpy(m_regions, regions, sizeof m_regions);
        for (unsigned i = 0; i < 7; ++i)
            m_counts[i] = get_ule32(header + kCountsOffset + 4 * i);
        return kResultOk;
    }
    // A new table stream: empty regions in header order, one byte apart, so that the shift rule
    // keeps them in a strict order.
    std::memset(m_regions, 0, sizeof m_regions);
    std::memset(m_counts, 0, sizeof m_counts);
    unsigned written = 0;
    // The header goes out as zeros for now; the real positions reach the stream with Flush.
    OSTX_TRY(stream->Write(kHeaderSize, header, &written));
    for (unsigned i = 0; i < kDataTypeCount; ++i)
        m_regions[kHeaderOrder[i] - kFirstDataType] = {kHeaderSize + i, 0};
    // One byte for each region, so that even the last empty one starts inside the stream.
    return stream->SetSize(kHeaderSize + kDataTypeCount);
}

// Writes the directory back in the layout Load reads. Until this runs, changes to regions and
// counts exist only in memory.
ResultCode DXmlFib::Flush() {
    if (!m_stream)
        return kErrNotInitialised;
    uint8_t header[kHeaderSize];
    for (unsigned i = 0; i < kDataTypeCount; ++i) {
        const Region& r = m_regions[kHeaderOrder[i] - kFirstDataType];
        put_le32(r.position, header + 8 * i);
        put_le32(r.length, header + 8 * i + 4);
    }
    for (unsigned i = 0; i < 7; ++i)
        put_le32(m_counts[i], header + kCountsOffset + 4 * i);
    OSTX_TRY(m_stream->Seek(0, IZuvStream::kFromStart));
    unsigned written = 0;
    return m_stream->Write(kHeaderSize, header, &written);
}

ResultCode DXmlFib::HandleMessage(unsigned /*channel*/, IMessage* message) {
    if (!message)
        return kResultOk;
    const uint32_t type = message->GetType();
    if (type != WordMessage::kShift && type != WordMessage::kSize)
        return kResultOk;
    // A message with a matching type but another class, or for a data type the directory doesn't
    // know, is ignored.
    auto* notice = dynamic_cast<DStreamNotifyMessage*>(message);
    if (!notice || !IsKnown(notice->GetStructure()))
        return kResultOk;
    const unsigned changed = notice->GetStructure() - kFirstDataType;
    const int32_t delta = notice->GetDelta();
    if (type == WordMessage::kSize) {
        // A negative delta works through unsigned wraparound: length 50 with delta -8 gives 42.
        m_regions[changed].length += uint32_t(delta);
        return kResultOk;
    }
    const uint32_t from = m_regions[changed].position;
    for (unsigned i = 0; i < kDataTypeCount; ++i) {
        // The changed region keeps its start, and those at or behind it move. With the changed
        // region at 200 and a delta of 10, one at 201 goes to 211 and one at 199 stays.
        if (i != changed && m_regions[i].position >= from)
            m_regions[i].position += uint32_t(delta);
    }
    return kResultOk;
}

uint32_t DXmlFib::GetTotalTextCount() {
    uint32_t total = 0;
    for (uint32_t c : m_counts)
        total += c;
    return total;
}

uint32_t DXmlFib::GetDataPos(FcLcbDefined id) {
    // Zero can't be mistaken for a loaded position, since Load rejects anything below kHeaderSize.
    return IsKnown(id) ? m_regions[id - kFirstDataType].position : 0;
}

uint32_t DXmlFib::GetDataLength(FcLcbDefined id) {
    return IsKnown(id) ? m_regions[id - kFirstDataType].length : 0;
}

void DXmlFib::SetDataPos(FcLcbDefined id, uint32_t value) {
    if (IsKnown(id))
        m_regions[id - kFirstDataType].position = value;
}

void DXmlFib::SetDataLength(FcLcbDefined id, uint32_t value) {
    if (IsKnown(id))
        m_regions[id - kFirstDataType].length = value;
}

bool DXmlFib::HasSubDocuments() {
    // Any text beyond the main count belongs to sub-documents: a main count of 100 in a total of
    // 130 gives true.
    return GetMainTextCount() < GetTotalTextCount();
}
