// The two byte streams of one accepted connection, as the protocol handler sees them: over a
// QTcpSocket in the program, over memory in tests and fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>

enum class StreamEvent {
    kOpenCompleted,
    kHasBytesAvailable,
    kHasSpaceAvailable,
    kErrorOccurred,
    kEndEncountered,
};

class ISyncStream;

/// Receives a stream's events, on the main thread, never inside Open, Read or Write.
class IStreamClient {
public:
    virtual ~IStreamClient() = default;
    virtual void HandleStreamEvent(ISyncStream& stream, StreamEvent event) = 0;
};

class ISyncStream {
public:
    virtual ~ISyncStream() = default;
    /// The receiver of the events; null: none.
    virtual void SetClient(IStreamClient* client) = 0;
    virtual void Open() = 0;
    /// No event comes after it.
    virtual void Close() = 0;
};

class ISyncInputStream : public ISyncStream {
public:
    virtual bool HasBytesAvailable() const = 0;
    /// Up to `count` bytes: their number, 0 at the end of the stream, -1 on an error.
    virtual long Read(uint8_t* buffer, size_t count) = 0;
};

class ISyncOutputStream : public ISyncStream {
public:
    /// Writes up to `count` bytes: the number taken (possibly fewer), -1 on an error.
    virtual long Write(const uint8_t* data, size_t count) = 0;
};
