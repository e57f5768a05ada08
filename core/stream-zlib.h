// VZlibStream: a read-only stream of the inflated bytes of a compressed source stream,
// zlib-wrapped (RFC 1950) or raw deflate (RFC 1951). It inflates on demand through a 512-byte
// input and a 1,024-byte output window, so memory stays fixed whatever the data's size;
// a forward seek inflates and discards, a backward one restarts from the beginning.
#pragma once

#include "core/stream.h"

struct z_stream_s;

constexpr ResultCode kErrInflateNoMemory = 0x07371B01;
constexpr ResultCode kErrInflateInit = 0x07371B02;
constexpr ResultCode kErrInflateCorrupt = 0x07371B03;
constexpr ResultCode kErrInflateUnsupported = 0x07371BFE;
constexpr ResultCode kErrInflateFailed = 0x07371BFF;

class VZlibStream : public IZuvStreamStream {
public:
    static constexpr unsigned kInputWindow = 512;
    static constexpr unsigned kOutputWindow = 1024;
    static constexpr unsigned kSizeUnknown = 0x7FFF7FFF;

    VZlibStream() = default;
    ~VZlibStream() override;

    /// Zlib-wrapped data from `source` (referenced until UnInit), which is moved to 0.
    ResultCode Init(IZuvStream* source) override;
    /// Raw deflate data.
    ResultCode InitNoHeader(IZuvStream* source);
    /// Raw deflate data whose inflated size is known: reads stop there.
    ResultCode InitNoHeader(IZuvStream* source, unsigned size);
    /// Restarts inflation from the start of the source; the reader's position is kept.
    ResultCode Reset() override;
    /// Frees the inflater and releases the source.
    ResultCode UnInit();

    int AddRefStream() override;
    int ReleaseStream() override;
    /// Delivers up to `count` bytes, fewer at the end of the data. Damaged or truncated
    /// compressed data gives 0x07371B03 with the bytes delivered before it.
    ResultCode Read(unsigned count, void* buffer, unsigned* read) override;
    /// Mode 0 sets the position, mode 1 moves it by a signed distance, mode 2 is 0x07371BFE.
    /// Nothing is inflated until the next read.
    ResultCode Seek(unsigned position, SeekMode mode) override;
    ResultCode Tell(unsigned* position) override;
    /// The inflated size, or 0x07371F01 while the end has not been inflated.
    ResultCode GetSize(unsigned* size) override;
    // Not supported: 0x07371BFE.
    ResultCode Write(unsigned count, const void* data, unsigned* written) override;
    ResultCode SetSize(unsigned size) override;
    ResultCode Copy(IZuvStream* target) override;
    ResultCode Insert(unsigned count, const void* data) override;
    ResultCode Delete(unsigned count) override;

private:
    ResultCode Attach(IZuvStream* source);
    ResultCode CreateBuffers();
    void FreeBuffers();
    ResultCode LoadNextSection();

    int m_refCount = 1;
    IZuvStream* m_source = nullptr;
    z_stream_s* m_zstream = nullptr;
    bool m_inflaterReady = false;
    uint8_t* m_input = nullptr;
    uint8_t* m_output = nullptr;
    unsigned m_position = 0;     // the reader's place in the inflated data
    unsigned m_outputOffset = 0; // inflated offset of the output window's first byte
    unsigned m_inputOffset = 0;  // source offset of the input window's first byte
    unsigned m_inputLoaded = 0;  // bytes in the input window
    unsigned m_outputValid = 0;  // bytes in the output window
    unsigned m_size = kSizeUnknown;
    bool m_header = true;
};
