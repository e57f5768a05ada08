// DTextObject: the characters of an open binary Word document in the WordDocument working
// stream. It reads characters at a byte position (FC) and appends new 16-bit characters to free
// space of the stream; the piece table says which CPs they are. Three windows read the stream:
// one over the document's original text, a movable 4,096-byte one for everything else, and one
// over the active area, the stretch of free space new text is being written into.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"
#include "core/vstring.h"
#include "wordproc/store/data-object.h"

class DStream;
class DStreamBuffer;

class DTextObject : public DDataObject {
public:
    /// A position field that names nothing.
    static constexpr unsigned kNone = 0x7FFF7FFF;
    static constexpr unsigned kWindowSize = 4096;
    static constexpr unsigned kWindowLead = 2048;
    static constexpr unsigned kActiveBufferSize = 1024;
    static constexpr unsigned kScratchSize = 1024;

    DTextObject();
    ~DTextObject() override;
    DTextObject(const DTextObject&) = delete;
    DTextObject& operator=(const DTextObject&) = delete;

    /// Lays the three windows on `wordDocument`: the original one over [textStart, textEnd)
    /// (none when that stretch does not lie inside the stream), the movable one and the active
    /// one over the whole stream.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, DStream* wordDocument,
                                   unsigned textStart, unsigned textEnd);

    /// Appends `bytes` bytes of text read at `fc` to `out` as UTF-16: 16-bit characters
    /// (`wide`) with the symbol range U+F0xx brought back to U+00xx, 8-bit ones as
    /// Windows-1252; every NUL character comes back as '_'. A read that finds no byte at a
    /// position (past the stream's end) gives kErrWordStoreOutOfStream with what was read so
    /// far appended.
    OSTX_NODISCARD ResultCode GetText(unsigned fc, unsigned bytes, bool wide, std::u16string* out);
    /// The same into a VString (cleared first, UTF-16LE).
    OSTX_NODISCARD ResultCode GetText(unsigned fc, unsigned bytes, bool wide, VString* out);
    /// Writes as much of `text` (UTF-16) as fits into the active area in one stretch, stopping
    /// after the first 0x0007 or 0x000D; `text` keeps what was not written. `fc` is where this
    /// call's characters went, `written` their byte count.
    OSTX_NODISCARD ResultCode AddText(std::u16string* text, unsigned* fc, unsigned* written,
                                      bool* allWritten, bool* endedAtMark);
    OSTX_NODISCARD ResultCode AddText(VString* text, unsigned* fc, unsigned* written,
                                      bool* allWritten, bool* endedAtMark);
    /// Takes back the 16-bit character at `fc` when it is the last one written.
    OSTX_NODISCARD ResultCode RemoveLastChar(unsigned fc);
    /// Characters whose high byte is 0xF0 get the high byte 0x00 (`bytes` of 16-bit text).
    static void NormalizeSymbolChars(uint8_t* text, unsigned bytes);
    /// Gives back the unwritten tail of an active area that ends the file.
    OSTX_NODISCARD ResultCode Compress();

    OSTX_NODISCARD ResultCode Flush() override;
    /// Flushes the original, window and active buffers in that order.
    OSTX_NODISCARD ResultCode FlushChangeFile() override;
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned, int, const IZuvShiftStream*) override {
        return kResultOk;
    }

    unsigned GetActiveStart() const { return m_activeStart; }
    unsigned GetActiveEnd() const { return m_activeEnd; }
    unsigned GetActiveSize() const { return m_activeSize; }
    unsigned GetActiveUsed() const { return m_activeUsed; }
    unsigned GetTextStart() const { return m_textStart; }
    unsigned GetTextEnd() const { return m_textEnd; }

private:
    OSTX_NODISCARD ResultCode NewActiveArea();
    OSTX_NODISCARD ResultCode MoveWindow(unsigned fc, unsigned count);
    static bool Inside(unsigned x, unsigned start, unsigned end) {
        return start != kNone && end != kNone && start <= x && x < end;
    }

    DStream* m_stream = nullptr;
    std::unique_ptr<DStreamBuffer> m_original;
    unsigned m_textStart = kNone;
    unsigned m_textEnd = kNone;
    std::unique_ptr<DStreamBuffer> m_window;
    unsigned m_windowStart = kNone;
    unsigned m_windowEnd = kNone;
    std::unique_ptr<DStreamBuffer> m_active;
    unsigned m_activeStart = kNone;
    unsigned m_activeEnd = kNone;
    unsigned m_activeSize = 0;
    unsigned m_activeUsed = 0;
    std::unique_ptr<uint8_t[]> m_scratch;
};
