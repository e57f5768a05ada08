// DXmlFib: the directory of the .docx model's table stream, the working stream that holds the
// engine's index tables (bookmarks, fields, list caches, tracked changes, paragraph byte
// offsets). For each of 26 data types it keeps where the region starts and how long it is, and
// the character counts of the seven text domains; it follows the regions as they grow and
// shrink through the stream notices, and persists itself as a 236-byte header at the start of
// the stream.
//
// Header (little-endian u32): 26 pairs {position, length} in the order of kHeaderOrder, then
// the counts of main text, footnotes, endnotes, comments, text boxes, headers and header text
// boxes.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "wordproc/store/fib.h"

class DStream;

class DXmlFib : public IFib {
public:
    /// The data types this directory knows.
    static constexpr unsigned kFirstDataType = 96;
    static constexpr unsigned kLastDataType = 121;
    static constexpr unsigned kDataTypeCount = kLastDataType - kFirstDataType + 1;
    /// The paragraph byte-offset cache's data type.
    static constexpr unsigned kByteCacheDataType = 121;
    static constexpr unsigned kHeaderSize = 236;
    static constexpr unsigned kCountsOffset = 208;
    /// Data types by their place in the header.
    static constexpr unsigned kHeaderOrder[kDataTypeCount] = {
        98,  99,  110, 111, 113, 106, 107, 112, 100, 101, 102, 103, 104,
        105, 108, 109, 114, 115, 116, 117, 118, 121, 119, 120, 96,  97};

    DXmlFib() = default;
    ~DXmlFib() override = default;

    /// Binds `stream` (not owned) and reads its header; a stream shorter than the header is new:
    /// it gets an empty header and empty regions one byte apart behind it (262 bytes in all).
    /// kErrFibMalformed when a region the header names does not lie inside the stream.
    OSTX_NODISCARD ResultCode Load(DStream* stream);

    // ---- IListener ----
    /// Shift notices (kind 7) move every other region at or after the changed region's start;
    /// size notices (kind 8) change the changed region's length. Other kinds, and regions this
    /// directory does not know, are ignored; the result is always 0.
    OSTX_NODISCARD ResultCode HandleMessage(unsigned channel, IMessage* message) override;

    // ---- IFib ----
    /// Writes the header to offset 0 of the stream.
    OSTX_NODISCARD ResultCode Flush() override;
    uint32_t GetMainTextCount() override { return m_counts[0]; }
    uint32_t GetFootnoteTextCount() override { return m_counts[1]; }
    uint32_t GetEndnoteTextCount() override { return m_counts[2]; }
    uint32_t GetCommentTextCount() override { return m_counts[3]; }
    uint32_t GetTextboxTextCount() override { return m_counts[4]; }
    uint32_t GetHeaderTextCount() override { return m_counts[5]; }
    uint32_t GetHeaderTextboxTextCount() override { return m_counts[6]; }
    uint32_t GetTotalTextCount() override;
    void AdjustMainTextCount(int32_t delta) override { m_counts[0] += uint32_t(delta); }
    void AdjustFootnoteTextCount(int32_t delta) override { m_counts[1] += uint32_t(delta); }
    void AdjustEndnoteTextCount(int32_t delta) override { m_counts[2] += uint32_t(delta); }
    void AdjustCommentTextCount(int32_t delta) override { m_counts[3] += uint32_t(delta); }
    void AdjustTextboxTextCount(int32_t delta) override { m_counts[4] += uint32_t(delta); }
    void AdjustHeaderTextCount(int32_t delta) override { m_counts[5] += uint32_t(delta); }
    void AdjustHeaderTextboxTextCount(int32_t delta) override { m_counts[6] += uint32_t(delta); }
    /// 0 for a data type this directory does not know.
    uint32_t GetDataPos(FcLcbDefined id) override;
    uint32_t GetDataLength(FcLcbDefined id) override;
    /// Ignored for a data type this directory does not know.
    void SetDataPos(FcLcbDefined id, uint32_t value) override;
    void SetDataLength(FcLcbDefined id, uint32_t value) override;
    /// Whether any text lies outside the main text.
    bool HasSubDocuments() override;

    static bool IsKnown(unsigned dataType) {
        return dataType >= kFirstDataType && dataType <= kLastDataType;
    }

private:
    struct Region {
        uint32_t position = 0;
        uint32_t length = 0;
    };
    Region m_regions[kDataTypeCount] = {};
    uint32_t m_counts[7] = {};
    DStream* m_stream = nullptr;
};
