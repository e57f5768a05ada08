/*
 * Reads and appends text by byte position (fc) in one stream through three buffers: the original
 * text, the active area that takes new characters, and a movable window for other positions.
 * GetText picks the buffer holding the position and picks again where its stretch ends, so one
 * call can cross several. AddText fills the active area and takes a new one when it is full; text
 * in the old one is then read through the movable window. Load must come first, as it creates the
 * buffers. Flush writes them out, then cuts the active area's unused tail off the stream.
 */
#include "wordproc/store/text-object.h"

#include <algorithm>
#include <new>

#include "core/byte-order.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/stream.h"

namespace {
/// Notices of the text windows name no structure of the table stream.
constexpr unsigned kTextNoticeId = IFib::kNoStructure;
/// A chunk read through the scratch buffer leaves room for a terminator.
constexpr unsigned kChunk = DTextObject::kScratchSize - 2;
} // namespace

DTextObject::DTextObject() = default;
DTextObject::~DTextObject() = default;

// With the ranges reset to kNone, the first AddText has to take an active area and the first read
// outside the original text has to place the window. The window and active buffers start out over
// the whole stream and are narrowed later.
ResultCode DTextObject::Load(DataLoadParams* params, DStream* wordDocument, unsigned textStart,
                             unsigned textEnd) {
    if (!params || !wordDocument)
        return kErrBadArgument;
    m_stream = wordDocument;
    m_textStart = m_textEnd = kNone;
    m_windowStart = m_windowEnd = kNone;
    m_activeStart = m_activeEnd = kNone;
    m_activeSize = m_activeUsed = 0;
    unsigned size = 0;
    OSTX_TRY(m_stream->GetSize(&size));
    m_original.reset(new (std::nothrow) DStreamBuffer());
    m_window.reset(new (std::nothrow) DStreamBuffer());
    m_active.reset(new (std::nothrow) DStreamBuffer());
    m_scratch.reset(new (std::nothrow) uint8_t[kScratchSize]);
    if (!m_original || !m_window || !m_active || !m_scratch)
        return kErrWordStoreNoMemory;
    // A text range that the stream cannot hold names no original text.
    if (textStart < textEnd && textEnd <= size) {
        m_textStart = textStart;
        m_textEnd = textEnd;
        OSTX_TRY(m_original->Load(m_stream, params->listenerManager, kTextNoticeId, textStart,
                                  textEnd - textStart, textEnd - textStart));
    }
    OSTX_TRY(m_window->Load(m_stream, params->listenerManager, kTextNoticeId, 0,
                            DStreamBuffer::kToStreamEnd, kWindowSize));
    return m_active->Load(m_stream, params->listenerManager, kTextNoticeId, 0,
                          DStreamBuffer::kToStreamEnd, kActiveBufferSize);
}

// Works in place on little-endian characters: the bytes B7 F0 (U+F0B7) become B7 00. U+F000
// becomes 0, which GetText then turns into an underscore. An odd last byte is left alone.
void DTextObject::NormalizeSymbolChars(uint8_t* text, unsigned bytes) {
    for (unsigned i = 0; i + 1 < bytes; i += 2)
        if (text[i + 1] == 0xF0)
            text[i + 1] = 0x00;
}

// Places the window so that it begins kWindowLead bytes before `fc`, or at 0 near the stream's
// start, then trims it. It need not cover all `count` bytes: GetText reads what is there and calls
// again for the rest.
ResultCode DTextObject::MoveWindow(unsigned fc, unsigned count) {
    // The comparison is strict, so a read ending exactly at the window's end places the window
    // again.
    if (m_windowStart != kNone && fc >= m_windowStart && fc + count < m_windowEnd)
        return kResultOk;
    unsigned size = 0;
    OSTX_TRY(m_stream->GetSize(&size));
    unsigned start = fc > kWindowLead ? fc - kWindowLead : 0;
    unsigned end = std::min(start + kWindowSize, size);
    // The window never overlaps the original text or the active area, which have windows of
    // their own.
    if (Inside(m_textEnd, start, end))
        start = m_textEnd;
    if (Inside(m_textStart, start, end))
        end = m_textStart;
    if (Inside(m_activeStart, start, end))
        end = m_activeStart;
    if (Inside(m_activeEnd, start, end))
        start = m_activeEnd;
    // A position past the stream's end leads here; the window becomes empty and GetText answers
    // kErrWordStoreOutOfStream.
    if (end < start)
        end = start;
    OSTX_TRY(m_window->Flush());
    // The old end is lifted before the start moves, so that a start beyond it never forms a
    // backward region.
    OSTX_TRY(m_window->SetEndFileOffset(DStreamBuffer::kToStreamEnd));
    OSTX_TRY(m_window->SetFileOffset(start));
    OSTX_TRY(m_window->SetEndFileOffset(end));
    m_windowStart = start;
    m_windowEnd = end;
    return kResultOk;
}

// Appends to `out` without clearing it, and text read before a failure stays there. `bytes` counts
// bytes in the stream, so a wide character takes two of them. Zero characters come out as
// underscores.
ResultCode DTextObject::GetText(unsigned fc, unsigned bytes, bool wide, std::u16string* out) {
    while (bytes > 0) {
        DStreamBuffer* buffer = nullptr;
        unsigned stretchEnd = 0;
        if (Inside(fc, m_textStart, m_textEnd)) {
            buffer = m_original.get();
            OSTX_TRY(buffer->SetPosition(DStreamBuffer::kFromRegionStart, int(fc - m_textStart)));
            stretchEnd = m_textEnd;
        } else if (Inside(fc, m_activeStart, m_activeEnd)) {
            buffer = m_active.get();
            OSTX_TRY(buffer->SetPosition(DStreamBuffer::kFromRegionStart, int(fc - m_activeStart)));
            stretchEnd = m_activeEnd;
        } else {
            OSTX_TRY(MoveWindow(fc, bytes));
            if (!Inside(fc, m_windowStart, m_windowEnd))
                return kErrWordStoreOutOfStream;
            buffer = m_window.get();
            OSTX_TRY(buffer->SetPosition(DStreamBuffer::kFromRegionStart, int(fc - m_windowStart)));
            stretchEnd = m_windowEnd;
        }
        unsigned want = std::min(bytes, stretchEnd - fc);
        if (wide && want == 1) {
            // Half a character at the end of a stretch is no character.
            fc += 1;
            bytes -= 1;
            continue;
        }
        while (want > 0) {
            unsigned chunk = std::min(want, kChunk);
            if (wide)
                chunk &= ~1u;
            if (chunk == 0)
                break;
            unsigned got = chunk;
            OSTX_TRY(buffer->ReadData(reinterpret_cast<char*>(m_scratch.get()), &got));
            if (wide)
                got &= ~1u;
            // Nothing read means no text there: stop rather than ask again for ever.
            if (got == 0)
                return kErrWordStoreOutOfStream;
            if (wide) {
                NormalizeSymbolChars(m_scratch.get(), got);
                for (unsigned i = 0; i < got; i += 2) {
                    const uint16_t unit = get_ule16(m_scratch.get() + i);
                    out->push_back(unit == 0 ? u'_' : char16_t(unit));
                }
            } else {
                for (unsigned i = 0; i < got; ++i) {
                    const uint8_t b = m_scratch[i];
                    out->push_back(b == 0 ? u'_'
                                          : char16_t(VString::ConvertCharWinToUnicode(
                                                b, VString::kEncodeWindows1252)));
                }
            }
            fc += got;
            bytes -= got;
            want -= got;
        }
        // A byte is left over when a wide stretch has an odd length: of 5 bytes, 4 give two
        // characters and the fifth is skipped here, so that the outer loop moves on.
        if (want > 0) {
            fc += want;
            bytes -= want;
        }
    }
    return kResultOk;
}

// On a failed read `out` still receives the text gathered up to that point, together with the
// error code.
ResultCode DTextObject::GetText(unsigned fc, unsigned bytes, bool wide, VString* out) {
    if (!out)
        return kErrBadArgument;
    out->Clear();
    std::u16string text;
    const ResultCode rc = GetText(fc, bytes, wide, &text);
    OSTX_TRY(out->SetString(reinterpret_cast<const uint16_t*>(text.data()),
                            static_cast<unsigned>(text.size()), VString::kEncodeUTF16LE));
    return rc;
}

// The old area is flushed before its buffer is moved, since its text must be in the stream for the
// movable window to find it.
ResultCode DTextObject::NewActiveArea() {
    OSTX_TRY(m_active->Flush());
    unsigned size = 0;
    OSTX_TRY(m_stream->GetSize(&size));
    const unsigned rest = size % 512;
    // Sized so that space taken at the stream's end finishes on a multiple of 512: for a size of
    // 1000, rest is 488 and want is 536, which ends at 1536. A partly filled last page thus gives
    // more than 512 bytes.
    const unsigned want = rest == 0 ? 512 : 1024 - rest;
    unsigned position = 0;
    // At the stream's end, never in space given back (a page an undo removed): the runs of the
    // character and paragraph pages only grow forwards, so new text must lie past them all.
    OSTX_TRY(m_stream->RequestSpace(want, false, true, &position));
    unsigned start = position;
    unsigned length = want;
    // 16-bit characters stay on even positions.
    if (start & 1u) {
        ++start;
        --length;
    }
    OSTX_TRY(m_active->SetEndFileOffset(DStreamBuffer::kToStreamEnd));
    OSTX_TRY(m_active->SetFileOffset(start));
    OSTX_TRY(m_active->SetMaxBufferSize(length));
    OSTX_TRY(m_active->SetEndFileOffset(start + length));
    m_activeStart = start;
    m_activeEnd = start + length;
    m_activeSize = length;
    m_activeUsed = 0;
    // The movable window may have read this space before it was handed out.
    m_windowStart = kNone;
    m_windowEnd = kNone;
    return kResultOk;
}

// Writes one unbroken run starting at `*fc` and removes it from `text`. The run stops at the end
// of the text, at the end of the active area or just after a mark, so callers repeat the call
// until `*allWritten`. If the write fails, `text` keeps all its characters.
ResultCode DTextObject::AddText(std::u16string* text, unsigned* fc, unsigned* written,
                                bool* allWritten, bool* endedAtMark) {
    if (!text || !fc || !written || !allWritten || !endedAtMark)
        return kErrBadArgument;
    *written = 0;
    *allWritten = false;
    *endedAtMark = false;
    // One free byte cannot hold a 16-bit character, so it counts as full.
    if (m_activeStart == kNone || m_activeSize - m_activeUsed <= 1)
        OSTX_TRY(NewActiveArea());
    const auto total = static_cast<unsigned>(text->size() * 2);
    unsigned n = std::min(total, m_activeSize - m_activeUsed) & ~1u;
    for (unsigned i = 0; i < n / 2; ++i) {
        const char16_t c = (*text)[i];
        // The mark belongs to the run: for "ab", 0x0D, "cd" n becomes 6 and "cd" stays in `text`.
        // A mark that is the last character sets both `*endedAtMark` and `*allWritten`.
        if (c == 0x0007 || c == 0x000D) {
            n = (i + 1) * 2;
            *endedAtMark = true;
            break;
        }
    }
    OSTX_TRY(m_active->SetPosition(DStreamBuffer::kFromRegionStart, int(m_activeUsed)));
    *fc = m_activeStart + m_activeUsed;
    std::string bytes(n, '\0');
    for (unsigned i = 0; i < n / 2; ++i)
        put_le16(uint16_t((*text)[i]), &bytes[2 * i]);
    unsigned count = n;
    const ResultCode rc = m_active->WriteData(bytes.data(), &count);
    // Taken from the buffer even when the write failed, so that the used count agrees with where
    // the buffer stopped.
    m_activeUsed = m_active->GetPosition();
    OSTX_TRY(rc);
    *written = n;
    if (n == total) {
        *allWritten = true;
        text->clear();
    } else {
        text->erase(0, n / 2);
    }
    return kResultOk;
}

// Converts `text` to UTF-16 in place and leaves in it what was not written; after a failed write
// it holds the whole text, converted.
ResultCode DTextObject::AddText(VString* text, unsigned* fc, unsigned* written, bool* allWritten,
                                bool* endedAtMark) {
    if (!text)
        return kErrBadArgument;
    OSTX_TRY(text->Convert(VString::kEncodeUTF16LE));
    const uint16_t* units = text->GetWideStringPointer();
    std::u16string rest(units ? reinterpret_cast<const char16_t*>(units) : u"",
                        text->GetNumBytes() / 2);
    OSTX_TRY(AddText(&rest, fc, written, allWritten, endedAtMark));
    return text->SetString(reinterpret_cast<const uint16_t*>(rest.data()),
                           static_cast<unsigned>(rest.size()), VString::kEncodeUTF16LE);
}

// Takes back a character when it is the last one in the active area: with a start of 1536 and 10
// bytes used, that is fc 1544, and the next AddText writes there again. For other positions
// nothing changes and the result is still kResultOk.
ResultCode DTextObject::RemoveLastChar(unsigned fc) {
    if (m_activeStart != kNone && fc + 2 == m_activeStart + m_activeUsed)
        m_activeUsed -= 2;
    return kResultOk;
}

// Ends the active area and cuts its unused tail: an area from 1536 to 2048 with 100 bytes used
// leaves a stream of 1636 bytes. The next AddText then takes a new area.
ResultCode DTextObject::Compress() {
    if (m_activeStart == kNone)
        return kResultOk;
    unsigned size = 0;
    OSTX_TRY(m_stream->GetSize(&size));
    // Something was added to the stream after the area, so cutting here would lose it; the area
    // stays in use.
    if (m_activeEnd != size)
        return kResultOk;
    OSTX_TRY(m_active->Flush());
    // The stream is cut before the buffer leaves the active area: a cut that fails (a full
    // disk while saving) leaves the area, and the text typed into it, readable as before.
    OSTX_TRY(m_stream->SetSize(m_activeStart + m_activeUsed));
    OSTX_TRY(m_active->SetEndFileOffset(DStreamBuffer::kToStreamEnd));
    OSTX_TRY(m_active->SetFileOffset(0));
    OSTX_TRY(m_active->SetMaxBufferSize(kActiveBufferSize));
    m_activeStart = kNone;
    m_activeEnd = kNone;
    m_activeSize = 0;
    m_activeUsed = 0;
    return kResultOk;
}

// Writes the buffers out but keeps the active area, so typing can go on in it, unlike Flush, which
// goes on to Compress.
ResultCode DTextObject::FlushChangeFile() {
    if (m_original)
        OSTX_TRY(m_original->Flush());
    if (m_window)
        OSTX_TRY(m_window->Flush());
    return m_active ? m_active->Flush() : kResultOk;
}

ResultCode DTextObject::Flush() {
    OSTX_TRY(FlushChangeFile());
    return Compress();
}
