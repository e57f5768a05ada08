// DLvcx: the list-level cache pages of a binary Word document ([MS-DOC] PlcfBteLvc, FIB pair 86,
// and its 512-byte pages in the WordDocument stream). The engine does not read this cache; it
// keeps it as one page with one run over the whole text so that files it writes stay consistent,
// and moves only the run's end as the text grows or shrinks. The page editing of DPx does
// nothing here.
//
// The page: rgfc[0] the text's first FC, rgfc[1] its end, the run's offset byte 0xFE (its data at
// byte 508: 0x02, 0x01, 0x01), crun 1. The bin table: those two FCs and the page number.
#pragma once

#include <cstdint>

#include "wordproc/store/fkp.h"

class DLvcx : public DPx {
public:
    /// The bin table's FIB pair.
    static constexpr unsigned kFibIndex = 86;
    /// The run's offset byte: its data at byte 508.
    static constexpr uint8_t kRunOffset = 0xFE;

    DLvcx();

    /// Binds the cache and cuts it to its first page: the pages of every later bin-table entry
    /// are given back to the WordDocument stream and that page's run covers the whole cache.
    /// A document without the cache gets a fresh one over [textStart, textEnd), and so does one
    /// whose cache is damaged (a table outside the table stream or of no PLC size, a page
    /// number outside the WordDocument stream or on page 0, the FIB's, an end before the start).
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, DStream* main, DStream* data,
                                   uint32_t textStart, uint32_t textEnd);

    /// The text grew at its end: the run and the bin table now end at `fc`.
    OSTX_NODISCARD ResultCode AppendText(unsigned index, uint32_t fc);
    /// The text's last character went: the run and the bin table now end at `fc`.
    OSTX_NODISCARD ResultCode RemoveLastChar(uint32_t fc);
    /// Text inserted within the run changes nothing here.
    OSTX_NODISCARD ResultCode AddText(unsigned cp, uint32_t endFc, uint32_t formatFc) {
        (void)cp, (void)endFc, (void)formatFc;
        return 0;
    }
    /// The single run is never split or merged.
    OSTX_NODISCARD ResultCode SplitFkpRange(unsigned index, uint32_t fc) override;
    OSTX_NODISCARD ResultCode MergeFkpRange(unsigned index) override;

protected:
    unsigned StoredSize(unsigned n) const override { return 1 + n; }
    void WriteStored(uint8_t* page, unsigned position, const uint8_t* grpprl,
                     unsigned n) const override;
    bool ReadStored(const uint8_t* page, unsigned position, const uint8_t** grpprl,
                    unsigned* n) const override;
    /// A page aligned to 512 bytes in the WordDocument stream and a 12-byte bin table at the
    /// table stream's end, named by FIB pair 86.
    OSTX_NODISCARD ResultCode CreateDefaultData() override;
    OSTX_NODISCARD ResultCode HandleCustomChangeUndo(uint8_t, const uint8_t*, unsigned) override {
        return 0;
    }
    OSTX_NODISCARD ResultCode HandleCustomChangeRedo(uint8_t, const uint8_t*, unsigned) override {
        return 0;
    }

private:
    /// Whether the stored bin table can be kept (none at all counts as sound).
    static bool StoredCacheIsSound(DataLoadParams* params, DStream* main);
    /// The page image for a run [first, end), over `image`'s other bytes.
    static void StampPage(uint8_t* image, uint32_t first, uint32_t end);

    IZuvShiftStream* m_table = nullptr;
    uint32_t m_textStart = 0;
    uint32_t m_textEnd = 0;
};
