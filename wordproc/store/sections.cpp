/*
 * Keeps section descriptors in the inherited range plex and reads their property bytes on demand
 * from the main stream, through a buffer that Load lays over it. Reading properties therefore
 * fails until Load has been given a main stream. Deleting a section first asks the headers object
 * for the section's header text, so SetHeaders has to come before any deletion that should take
 * that text along.
 */
#include "wordproc/store/sections.h"

#include <climits>
#include <cstdint>
#include <new>

#include "core/byte-order.h"
#include "core/messages.h"
#include "wordproc/store/headers.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/stream.h"

static_assert(sizeof(wdSED) == 16, "wdSED is the section plex's memory form");

DSed::DSed() = default;
DSed::~DSed() = default;

ResultCode DSed::Load(DataLoadParams* params, IZuvShiftStream* main, unsigned fibIndex) {
    OSTX_TRY(DRangePlex::Load(params, fibIndex));
    m_main = main;
    if (!main)
        return kResultOk;
    m_mainBuffer.reset(new (std::nothrow) DStreamBuffer);
    if (!m_mainBuffer)
        return kErrWordStoreNoMemory;
    return m_mainBuffer->Load(main, m_listeners, IFib::kNoStructure, 0,
                              DStreamBuffer::kToStreamEnd);
}

ResultCode DSed::GetGrpprlByOffset(uint32_t fcSepx, uint16_t* length, char* grpprl,
                                   unsigned capacity) {
    if (!length || (!grpprl && capacity != 0))
        return kErrBadArgument;
    *length = 0;
    if (!m_mainBuffer)
        return kErrNotInitialised;
    // SetPosition takes a signed offset, so larger values, kNoSepx among them, are refused before
    // the cast could make them negative.
    if (fcSepx > uint32_t(INT32_MAX))
        return kErrWordStoreOutOfStream;
    uint8_t raw[2];
    OSTX_TRY(m_mainBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(fcSepx)));
    OSTX_TRY(m_mainBuffer->ReadData(reinterpret_cast<char*>(raw), sizeof raw));
    ByteReader r(raw, sizeof raw);
    const uint16_t count = r.U16LE();
    if (!r.ok())
        return kErrWordStoreOutOfStream;
    if (count > capacity)
        return kErrNoRoom;
    // Reading goes on right behind the count: with fcSepx 1000 and a count of 34, bytes 1002 to
    // 1035 are copied.
    OSTX_TRY(m_mainBuffer->ReadData(grpprl, count));
    *length = count;
    return kResultOk;
}

ResultCode DSed::DeleteAt(unsigned index) {
    // Must run while `index` still names this section, because the header lookup uses the same
    // number.
    if (m_headers && m_headers->CheckSectionForData(index))
        OSTX_TRY(EnqueueSubdocDelete(index));
    return DRangePlex::DeleteAt(index);
}

ResultCode DSed::EnqueueSubdocDelete(unsigned section) {
    if (!m_headers)
        return kErrNotInitialised;
    unsigned first = 0, last = 0, start = 0, end = 0;
    OSTX_TRY(m_headers->GetRangeForSection(section, &first, &last, &start, &end));
    if (!m_listeners)
        return kResultOk;
    auto* message = new (std::nothrow) DDeleteHeaderMessage;
    if (!message)
        return kErrWordStoreNoMemory;
    message->SetFirstSection(section);
    message->SetStartCp(start);
    message->SetEndCp(end);
    // The result is held back so that the message is released after a failed broadcast too.
    const ResultCode rc = m_listeners->BroadcastMessage(WordChannel::kDelete, message);
    message->Release();
    return rc;
}

ResultCode DSed::Flush() {
    OSTX_TRY(DRangePlex::Flush());
    return m_mainBuffer ? m_mainBuffer->Flush() : kResultOk;
}

ResultCode DSed::ShiftDataPosition(unsigned position, int delta, const IZuvShiftStream* stream) {
    OSTX_TRY(DRangePlex::ShiftDataPosition(position, delta, stream));
    if (m_mainBuffer && m_mainBuffer->GetStream() == stream)
        m_mainBuffer->UpdateLocation(position, delta);
    return kResultOk;
}

void ConvertSepToSectionFormat(const wdSmallSEP* sep, DSectionFormat* format, bool merge) {
    if (!sep || !format)
        return;
    if (!merge) {
        format->Clear();
        format->m_pageWidth = sep->xaPage;
        format->m_pageHeight = sep->yaPage;
        return;
    }
    // Meant to follow a call without merge: widths 12240, then 15840, leave 12240 stored with the
    // width bit set. A later equal width does not clear it.
    if (sep->xaPage != format->m_pageWidth)
        format->SetAttributeIndeterminate(DSectionFormat::kPageWidth, true);
    if (sep->yaPage != format->m_pageHeight)
        format->SetAttributeIndeterminate(DSectionFormat::kPageHeight, true);
}
