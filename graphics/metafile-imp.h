// Metafile records: the header readers and record framers of Windows metafiles ([MS-WMF]) and
// enhanced metafiles ([MS-EMF]). The players (picture-wmf, picture-emf) decode each record's
// parameters; these classes only check the headers and hand over one record at a time. Not for
// use outside the metafile players and their tests.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"

class IZuvStream;

/// The record framer of a Windows metafile, with or without its placeable header.
class DWMFParser {
public:
    DWMFParser() = default;
    ~DWMFParser();
    DWMFParser(const DWMFParser&) = delete;
    DWMFParser& operator=(const DWMFParser&) = delete;

    /// Reads the placeable header (when present) and the metafile header; the stream then
    /// stands at the first record. A header size other than 9 words, or a stream too short
    /// for the header's start, gives kErrNotImplemented; a header cut short
    /// kErrPictureMalformed.
    OSTX_NODISCARD ResultCode Init(IZuvStream* stream);
    /// The next record: its function number and its parameter bytes. On entry `length` is the
    /// buffer's size; on success it is the number of parameter bytes copied. A record larger
    /// than the buffer gives kErrNoRoom with the needed size in `length`; META_EOF, or the
    /// end of the stream between records, gives kErrCannotHandle; a record that cannot hold
    /// its own header or runs past the stream gives kErrPictureMalformed.
    OSTX_NODISCARD ResultCode GetNextOperand(uint16_t* function, uint8_t* buffer, uint32_t* length);
    OSTX_NODISCARD ResultCode GetMaxRecordSize(uint32_t* words);
    OSTX_NODISCARD ResultCode GetObjectsSize(uint16_t* count);

    uint16_t version = 0;        // mtVersion
    uint32_t size = 0;           // mtSize, in words
    uint16_t objectCount = 0;    // mtNoObjects
    uint32_t maxRecordWords = 0; // mtMaxRecord

private:
    IZuvStream* m_stream = nullptr;
    unsigned m_streamSize = 0;
    bool m_sizeKnown = false;
};

/// The record framer of an enhanced metafile.
class DEMFParser {
public:
    DEMFParser() = default;
    ~DEMFParser();
    DEMFParser(const DEMFParser&) = delete;
    DEMFParser& operator=(const DEMFParser&) = delete;

    /// Reads the header record (EMR_HEADER); the stream then stands after the whole header.
    /// A missing " EMF" signature, a zero record count or a header shorter than its fixed
    /// part gives kErrNotImplemented; a header or metafile that claims more bytes than the
    /// stream holds kErrPictureMalformed.
    OSTX_NODISCARD ResultCode Init(IZuvStream* stream);
    /// The next record: its type and its parameter bytes (after the 8-byte type and size). A
    /// record larger than the buffer gives kErrNoRoom with its whole size in `length` and the
    /// stream moved back so that it can be read again; a type of 0, or the end of the stream
    /// between records, gives kErrCannotHandle; a size below 8 or past the end of the stream
    /// gives kErrPictureMalformed.
    OSTX_NODISCARD ResultCode GetNextOperand(uint32_t* type, uint8_t* buffer, uint32_t* length);
    /// Enhanced metafiles carry no largest-record size: returns kResultOk, `size` unchanged.
    OSTX_NODISCARD ResultCode GetMaxRecordSize(uint32_t* size);
    OSTX_NODISCARD ResultCode GetPixelSize(double* width, double* height);
    OSTX_NODISCARD ResultCode GetBoundingRect(DRect* rect);

    DRect frame = {0, 0, 0, 0};  // rclFrame, hundredths of a millimetre
    DRect bounds = {0, 0, 0, 0}; // rclBounds, device units
    uint32_t recordCount = 0;    // nRecords
    uint32_t byteCount = 0;      // nBytes
    uint32_t recordsRead = 0;    // records served so far, the header included
    uint16_t handleCount = 0;    // nHandles: the size of the object table
    double pixelWidth = 1.0;     // one reference-device pixel in hundredths of a millimetre
    double pixelHeight = 1.0;
    uint16_t version = 0;

private:
    IZuvStream* m_stream = nullptr;
    unsigned m_streamSize = 0;
    bool m_sizeKnown = false;
};
