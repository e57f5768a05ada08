// DChpx: the document's character runs, one CHPX grpprl per run, on ChpxFkp pages; formats
// ranges of runs, keeps the format typed text will take (the insertion-point format) and the
// model's base override, and filters grpprls before text inherits them.
#pragma once

#include <vector>

#include "wordproc/store/fkp.h"

class DChpx : public DPx {
public:
    /// Runs on a character page, at most.
    static constexpr unsigned kMaxRuns = 101;
    static constexpr unsigned kInsertionPointSize = 255;

    DChpx();

    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, DStream* main, DStream* data);
    OSTX_NODISCARD ResultCode CheckData() override;

    /// Applies a format change to the run holding `firstFc`, where the change covers
    /// [firstFc, lastFc). The run is first split at the change's ends (or its page split when it
    /// has no room): `*done` false asks the caller to call again.
    OSTX_NODISCARD ResultCode FormatRange(uint32_t firstFc, uint32_t lastFc,
                                          const uint8_t* newGrpprl, uint16_t newLength,
                                          const uint8_t* oldGrpprl, uint16_t oldLength, bool* done);

    /// Text added at the end of the text: a new run [last run's end, endFc) whose grpprl is the
    /// base override (as it is), or the insertion-point format, or the grpprl of the run holding
    /// `fromFc`, the latter two filtered.
    OSTX_NODISCARD ResultCode AddText(uint32_t cp, uint32_t endFc, uint32_t fromFc);
    /// Text typed inside the last run: it and the bin table now end at `endFc`.
    OSTX_NODISCARD ResultCode AppendText(uint32_t cp, uint32_t endFc);
    /// The last character (ending 2 bytes after `fc`) taken back: a run of just that character
    /// added by the current record goes (its page too when it was the only run); otherwise the
    /// last run ends at `fc`.
    OSTX_NODISCARD ResultCode RemoveLastChar(uint32_t fc);

    /// Copies up to 255 bytes to be used by the next typed text; `sticky` keeps it through one
    /// ClearInsertionPointFormat.
    OSTX_NODISCARD ResultCode SetInsertionPointFormat(const uint8_t* grpprl, uint16_t length,
                                                      bool sticky);
    /// The stored bytes (0 when none); `buffer` needs kInsertionPointSize bytes.
    void GetInsertionPointFormat(uint8_t* buffer, uint16_t* length) const;
    void ClearInsertionPointFormat(bool force);
    /// A length of 0 leaves the stored override as it is.
    OSTX_NODISCARD ResultCode SetBaseOverrideFormat(const uint8_t* grpprl, uint16_t length);
    /// The model ends the override by setting its length to 0.
    void EndBaseOverrideFormat() { m_baseOverride.clear(); }

    /// Removes the revision sprms.
    OSTX_NODISCARD static ResultCode RemoveTrackChangesFromGrpprl(uint8_t* grpprl, uint16_t* length,
                                                                  bool* changed);
    /// Removes the revision, picture, object, field, symbol and hidden-text sprms.
    OSTX_NODISCARD static ResultCode FilterGrpprl(uint8_t* grpprl, uint16_t* length, bool* changed);

protected:
    unsigned StoredSize(unsigned n) const override { return 1 + n; }
    void WriteStored(uint8_t* page, unsigned position, const uint8_t* grpprl,
                     unsigned n) const override;
    bool ReadStored(const uint8_t* page, unsigned position, const uint8_t** grpprl,
                    unsigned* n) const override;
    OSTX_NODISCARD ResultCode CreateDefaultData() override { return kErrNoCharBinTable; }

private:
    std::vector<uint8_t> m_insertionPoint;
    bool m_insertionPointSet = false;
    bool m_insertionPointSticky = false;
    std::vector<uint8_t> m_baseOverride;
};
