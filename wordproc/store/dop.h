// The few Document Properties values ([MS-DOC] 2.7 Dop) the engine uses: how notes are
// numbered, whether hidden text is paginated and whether revisions are being tracked. The DOP
// never changes while a document is open, so it keeps no change file.
#pragma once

#include <cstdint>

#include "wordproc/store/data-object.h"

class IZuvShiftStream;

class DDop : public DDataObject {
public:
    /// Where the values lie in the DOP ([MS-DOC] DopBase and Dop97).
    static constexpr unsigned kOffsetFtn = 2;        // DopBase: rncFtn (2 bits), nFtn (14)
    static constexpr unsigned kOffsetRevMarking = 4; // DopBase: fRevMarking is bit 15
    static constexpr unsigned kOffsetPagHidden = 6;  // DopBase: fPagHidden is bit 2
    static constexpr unsigned kOffsetEdn = 52;       // DopBase: rncEdn (2 bits), nEdn (14)
    static constexpr unsigned kOffsetNfcFtnRef = 492;
    static constexpr unsigned kOffsetNfcEdnRef = 494;
    /// The bytes that hold every value read.
    static constexpr unsigned kBytesUsed = 496;

    DDop() = default;
    ~DDop() override = default;

    /// Reads the values from the table stream at the FIB's fcDop. Only values that lie within
    /// lcbDop are read; the others keep their initial values (-1 or false). kErrFibMalformed
    /// when fcDop and lcbDop run past the table stream; stream failures are handed up.
    OSTX_NODISCARD ResultCode Load(const DataLoadParams& params);

    /// Nothing is buffered.
    OSTX_NODISCARD ResultCode Flush() override { return kResultOk; }
    /// The object keeps no window over the stream.
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned, int, const IZuvShiftStream*) override {
        return kResultOk;
    }

    /// Dop97.nfcFtnRef: the footnote number format.
    int16_t GetFootnoteNumberFormat() const { return m_footnoteNumberFormat; }
    /// DopBase.nFtn: the first footnote number.
    int16_t GetFirstFootnoteNumber() const { return m_firstFootnoteNumber; }
    /// Dop97.nfcEdnRef.
    int16_t GetEndnoteNumberFormat() const { return m_endnoteNumberFormat; }
    /// DopBase.nEdn.
    int16_t GetFirstEndnoteNumber() const { return m_firstEndnoteNumber; }
    /// DopBase.fPagHidden.
    bool GetPaginateHiddenText() const { return m_paginateHiddenText; }
    /// DopBase.fRevMarking: the initial state of revision tracking.
    bool GetTrackRevisions() const { return m_trackRevisions; }

private:
    IZuvShiftStream* m_tableStream = nullptr;
    IFib* m_fib = nullptr;
    int16_t m_footnoteNumberFormat = -1;
    int16_t m_firstFootnoteNumber = -1;
    int16_t m_endnoteNumberFormat = -1;
    int16_t m_firstEndnoteNumber = -1;
    bool m_paginateHiddenText = false;
    bool m_trackRevisions = false;
};
