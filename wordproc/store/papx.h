// DPapx: the document's paragraph runs, one PAPX grpprl (istd first) per paragraph, on PapxFkp
// pages; formats paragraphs and table rows, whose grpprls may live in the Data stream.
#pragma once

#include <vector>

#include "wordproc/store/fkp.h"

class DPapx : public DPx {
public:
    /// Runs on a paragraph page, at most.
    static constexpr unsigned kMaxRuns = 29;
    /// Bytes of a BxPap: the offset byte and a PHE (always written as zeros).
    static constexpr unsigned kEntrySize = 13;
    /// Custom change-file entry: a Data-stream grpprl rewritten in place.
    static constexpr uint8_t kCustomDataStream = 0;

    DPapx();

    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, DStream* main, DStream* data);
    OSTX_NODISCARD ResultCode CheckData() override;

    /// Applies a PAPX change to the paragraph holding `fc`; `*done` false after a page split.
    OSTX_NODISCARD ResultCode FormatParagraph(uint32_t fc, const uint8_t* newGrpprl,
                                              uint16_t newLength, const uint8_t* oldGrpprl,
                                              uint16_t oldLength, bool* done);
    /// A row whose grpprl lives in the Data stream (`isHuge`) is rewritten there (same length);
    /// otherwise it is formatted as a paragraph until done.
    OSTX_NODISCARD ResultCode FormatRow(uint32_t fc, const uint8_t* newGrpprl, uint16_t newLength,
                                        const uint8_t* oldGrpprl, uint16_t oldLength, bool isHuge,
                                        unsigned offset);
    /// Rewrites a Data-stream grpprl of the same length; nothing when the lengths differ.
    OSTX_NODISCARD ResultCode FormatRowExtended(unsigned offset, const uint8_t* newGrpprl,
                                                uint16_t newLength, const uint8_t* oldGrpprl,
                                                uint16_t oldLength);
    OSTX_NODISCARD ResultCode ModifyGrpprlDataStream(unsigned offset, uint16_t length,
                                                     const uint8_t* oldGrpprl,
                                                     const uint8_t* newGrpprl);

    /// A paragraph added at the end of the text: a new run [last run's end, endFc) whose PAPX is
    /// the base override (as it is) or the filtered PAPX of the paragraph holding `fromFc`.
    OSTX_NODISCARD ResultCode AddText(uint32_t cp, uint32_t endFc, uint32_t fromFc);
    /// Text appended inside the last paragraph does not move its run.
    OSTX_NODISCARD ResultCode AppendText(uint32_t, uint32_t) { return 0; }
    /// Text without a paragraph mark written at the end of the stream, [last run's end, endFc),
    /// for the paragraph whose mark is at `markFc`. A paragraph run ends with its paragraph's
    /// mark ([MS-DOC] PapxFkp), so the last run, which ends with another paragraph's mark, is
    /// not grown over it: the text gets a run of its own with its paragraph's properties, which
    /// the next stretch typed for the same paragraph right after it extends.
    OSTX_NODISCARD ResultCode AddUnmarkedText(uint32_t cp, uint32_t endFc, uint32_t markFc);
    /// Removing the last paragraph's mark (ending 2 bytes after `fc`) removes its run (and its
    /// page when it was the only one).
    OSTX_NODISCARD ResultCode RemoveLastChar(uint32_t fc);

    OSTX_NODISCARD ResultCode SetBaseOverrideFormat(const uint8_t* grpprl, uint16_t length);
    void EndBaseOverrideFormat() { m_baseOverride.clear(); }
    /// The Data stream made after the load (the first huge property list of a document that
    /// had none): rows kept there are rewritten in it.
    void SetDataStream(DStream* data) { m_data = data; }

    /// Leaves the istd and removes sprmPNumRM, sprmPFNumRMIns and sprmPFInnerTableCell.
    OSTX_NODISCARD static ResultCode FilterGrpprl(uint8_t* grpprl, uint16_t* length, bool* changed);

    /// A paragraph run is never split into runs sharing a PAPX.
    OSTX_NODISCARD ResultCode SplitFkpRange(unsigned, uint32_t) override {
        return kErrNotImplemented;
    }
    OSTX_NODISCARD ResultCode MergeFkpRange(unsigned) override { return kErrNotImplemented; }

protected:
    unsigned StoredSize(unsigned n) const override { return (n & 1) ? 1 + n : 2 + n; }
    void WriteStored(uint8_t* page, unsigned position, const uint8_t* grpprl,
                     unsigned n) const override;
    bool ReadStored(const uint8_t* page, unsigned position, const uint8_t** grpprl,
                    unsigned* n) const override;
    OSTX_NODISCARD ResultCode CreateDefaultData() override { return kErrNoParaBinTable; }
    OSTX_NODISCARD ResultCode HandleCustomChangeUndo(uint8_t type, const uint8_t* bytes,
                                                     unsigned length) override;
    OSTX_NODISCARD ResultCode HandleCustomChangeRedo(uint8_t type, const uint8_t* bytes,
                                                     unsigned length) override;

private:
    OSTX_NODISCARD ResultCode WriteDataBytes(unsigned offset, const uint8_t* bytes,
                                             uint16_t length);
    std::vector<uint8_t> m_baseOverride;
    /// The run AddUnmarkedText made last: where it ends and whose paragraph it belongs to.
    struct UnmarkedRun {
        bool valid = false;
        uint32_t end = 0;
        uint32_t markFc = 0;
    } m_unmarked;
};
