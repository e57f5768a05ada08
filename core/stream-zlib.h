// VZlibStream: a read-only stream of the inflated bytes of a compressed source stream,
// zlib-wrapped (RFC 1950) or raw deflate (RFC 1951). It inflates on demand through a 32 KiB
// input and a 64 KiB output window, so memory stays fixed whatever the data's size. A seek
// only moves the position: the next read serves it from the output window when the target
// is still there, inflates on and discards when it lies ahead, and restarts from the
// beginning only when it lies before the window.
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
    static constexpr unsigned kInputWindow = 32 * 1024;
    static constexpr unsigned kOutputWindow = 64 * 1024;
    static constexpr unsigned kSizeUnknown = 0x7FFF7FFF;

    VZlibStream() = default;
    ~VZlibStream() override;

    /// Zlib-wrapped data from `source` (referenced until UnInit), which is moved to 0.
    OSTX_NODISCARD ResultCode Init(IZuvStream* source) override;
    /// Raw deflate data.
    OSTX_NODISCARD ResultCode InitNoHeader(IZuvStream* source);
    /// Raw deflate data whose inflated size is known: reads stop there.
    OSTX_NODISCARD ResultCode InitNoHeader(IZuvStream* source, unsigned size);
    /// Restarts inflation from the start of the source; the reader's position is kept.
    OSTX_NODISCARD ResultCode Reset() override;
    /// Frees the inflater and releases the source.
    OSTX_NODISCARD ResultCode UnInit();

    int AddRefStream() override;
    int ReleaseStream() override;
    /// Delivers up to `count` bytes (`read` must not be null: kErrBadArgument). At the end of
    /// the inflated data the count comes back short with result 0, and a read at or past the
    /// end gives 0 bytes and result 0, once the end has been inflated. Damaged or truncated
    /// compressed data gives kErrInflateCorrupt with the bytes delivered before it; a failing
    /// source gives the source's code.
    OSTX_NODISCARD ResultCode Read(unsigned count, void* buffer, unsigned* read) override;
    /// Mode 0 sets the position, mode 1 moves it by a signed distance, mode 2 is
    /// kErrInflateUnsupported. Nothing is inflated until the next read.
    OSTX_NODISCARD ResultCode Seek(unsigned position, SeekMode mode) override;
    OSTX_NODISCARD ResultCode Tell(unsigned* position) override;
    /// The inflated size, or kErrStreamSizeUnknown while the end has not been inflated.
    OSTX_NODISCARD ResultCode GetSize(unsigned* size) override;
    // Not supported: kErrInflateUnsupported.
    OSTX_NODISCARD ResultCode Write(unsigned count, const void* data, unsigned* written) override;
    OSTX_NODISCARD ResultCode SetSize(unsigned size) override;
    OSTX_NODISCARD ResultCode Copy(IZuvStream* target) override;
    OSTX_NODISCARD ResultCode Insert(unsigned count, const void* data) override;
    OSTX_NODISCARD ResultCode Delete(unsigned count) override;

private:
    OSTX_NODISCARD ResultCode Attach(IZuvStream* source);
    OSTX_NODISCARD ResultCode CreateBuffers();
    void FreeBuffers();
    OSTX_NODISCARD ResultCode LoadNextSection();
    /// Inflates the input window's unread bytes into the output window.
    OSTX_NODISCARD ResultCode InflateSection();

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
