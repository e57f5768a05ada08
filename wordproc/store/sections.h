// DSed: the section descriptors of a binary Word document ([MS-DOC] PlcfSed) as a range plex,
// with each section's SEPX read from the WordDocument stream. Deleting a section queues the
// deletion of its headers and footers.
#pragma once

#include <cstdint>
#include <memory>

#include "wordproc/store/range-plex.h"
#include "wordproc/store/section-format.h"
#include "wordproc/store/stream-buffer.h"

class DHdd;
class IZuvShiftStream;

/// [MS-DOC] Sed as the section plex holds it in memory.
struct wdSED {
    /// No SEPX: the section has the default properties.
    static constexpr uint32_t kNoSepx = 0xFFFFFFFF;
    uint16_t fn;
    uint32_t fcSepx;
    uint16_t fnMpr;
    uint32_t fcMpr;
};

class DSed : public DRangePlex {
public:
    DSed();
    ~DSed() override;

    /// Loads the plex of FIB pair `fibIndex` (6) and lays a buffer over the whole main stream
    /// (kErrWordStoreNoMemory when it cannot be allocated).
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, IZuvShiftStream* main,
                                   unsigned fibIndex = IFib::kPlcfSed);
    using DRangePlex::Load;
    void SetHeaders(DHdd* headers) { m_headers = headers; }

    /// Reads the SEPX at `fcSepx`: its 16-bit count into `*length`, then that many bytes into
    /// `grpprl` (room for `capacity`). kErrNoRoom when the count exceeds the capacity;
    /// kErrWordStoreOutOfStream when the SEPX runs past the stream. Nothing is copied then.
    OSTX_NODISCARD ResultCode GetGrpprlByOffset(uint32_t fcSepx, uint16_t* length, char* grpprl,
                                                unsigned capacity);
    /// A section whose group has header or footer text has that text's deletion queued first;
    /// then the range goes. A failed lookup or broadcast keeps the section.
    OSTX_NODISCARD ResultCode DeleteAt(unsigned index) override;
    /// Queues the deletion of group `section`'s header text on WordChannel::kDelete.
    OSTX_NODISCARD ResultCode EnqueueSubdocDelete(unsigned section);

    OSTX_NODISCARD ResultCode Flush() override;
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned position, int delta,
                                                const IZuvShiftStream* stream) override;

private:
    DHdd* m_headers = nullptr;
    IZuvShiftStream* m_main = nullptr;
    std::unique_ptr<DStreamBuffer> m_mainBuffer;
};

struct wdSmallSEP;

/// Without `merge`: the record is cleared and takes the page size of `sep`. With `merge`: the
/// page width (height) is marked indeterminate when it differs from the SEP's; values stay.
void ConvertSepToSectionFormat(const wdSmallSEP* sep, DSectionFormat* format, bool merge);
