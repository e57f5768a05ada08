// A small document for the plex and piece-table tests: a FIB block in memory (domain counts and
// structure positions set by the test), a table stream in a working file, a domain manager, and
// the change machinery of ChangeModel (log, saved state, messenger, change driver) in which the
// objects under test take messenger slots.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "change-model.h"
#include "core/byte-order.h"
#include "core/stream-pointer.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/stream.h"

namespace storetest {

struct StoreRig {
    /// Where FibRgLw97's ccpText lies in the block; the other counts follow as in the file.
    static constexpr unsigned kCcpTextOffset = 76;
    /// Free bytes before the first structure of the table stream.
    static constexpr unsigned kTableLead = 64;

    StoreRig() : block(wdFIB::kBlockSize, 0) {
        put_le16(0xA5EC, block.data());
        put_le16(93, block.data() + 152);
        EXPECT_EQ(cm.Open(0, true), kResultOk);
    }
    ~StoreRig() {
        if (table)
            (void)cm.listeners->UnregisterListener(WordChannel::kStreamNotify, &fib);
        for (auto& slot : cm.slots)
            if (slot != cm.recorder.get() && slot != cm.state.get())
                slot = nullptr;
        if (table)
            table->ReleaseStream();
    }

    /// Domain counts in FIB order: main, footnotes, headers, macro, comments, endnotes, boxes,
    /// header boxes.
    void SetCounts(std::vector<uint32_t> counts) {
        for (size_t i = 0; i < counts.size(); ++i)
            put_le32(counts[i], block.data() + kCcpTextOffset + 4 * i);
    }
    /// Appends `bytes` to the table stream (after kTableLead filler) as structure `id`.
    void AddStructure(unsigned id, const std::vector<uint8_t>& bytes) {
        if (tableBytes.empty())
            tableBytes.assign(kTableLead, 0xEE);
        put_le32(uint32_t(tableBytes.size()), block.data() + wdFIB::kPairsOffset + id * 8);
        put_le32(uint32_t(bytes.size()), block.data() + wdFIB::kPairsOffset + id * 8 + 4);
        tableBytes.insert(tableBytes.end(), bytes.begin(), bytes.end());
        tableBytes.insert(tableBytes.end(), 16, 0xDD);
    }
    /// Names structure `id` directly (for damaged positions).
    void SetPair(unsigned id, uint32_t fc, uint32_t lcb) {
        put_le32(fc, block.data() + wdFIB::kPairsOffset + id * 8);
        put_le32(lcb, block.data() + wdFIB::kPairsOffset + id * 8 + 4);
    }
    /// Reads the FIB and writes the table stream; the load parameters are then ready.
    ResultCode Build() {
        if (tableBytes.empty())
            tableBytes.assign(kTableLead, 0xEE);
        OSTX_TRY(wd.Init(block.data(), unsigned(block.size())));
        OSTX_TRY(fib.Read(&wd, 0));
        domains = std::make_unique<DDomainManager>(&fib);
        table = new DStream();
        OSTX_TRY(OpenWorkingFile(&cm.extender, table->GetFile(), kTableFileName, cm.prefix, true));
        OSTX_TRY(table->GetFile()->Write(unsigned(tableBytes.size()), tableBytes.data()));
        // The FIB follows the table stream's size and shift notices, as in the model.
        OSTX_TRY(cm.listeners->RegisterListener(WordChannel::kStreamNotify, &fib));
        params.listenerManager = cm.listeners.get();
        params.fib = &fib;
        params.domainManager = domains.get();
        params.genericChange = cm.log.get();
        params.platformExtender = &cm.extender;
        params.tableStream = table;
        params.namePrefix = cm.prefix;
        params.changeNumber = 0;
        params.createFiles = true;
        return kResultOk;
    }

    /// One change of kind 2 through the driver: `edit` plays the objects' part, then the log
    /// is told of the insertion (count > 0 at cp) or removal ([cp, end)).
    template <class Edit> ResultCode Change(Edit edit) {
        OSTX_TRY(cm.driver->Start(2));
        OSTX_TRY(edit());
        return cm.driver->End();
    }

    std::vector<uint8_t> block;
    std::vector<uint8_t> tableBytes;
    ChangeModel cm;
    DPointerStream wd;
    DFib fib;
    std::unique_ptr<DDomainManager> domains;
    DStream* table = nullptr;
    DataLoadParams params;
};

/// A PLC's bytes: CPs then records (16-bit values, or none for `cbData` 0).
inline std::vector<uint8_t> Plc(const std::vector<uint32_t>& cps,
                                const std::vector<uint16_t>& records = {}) {
    std::vector<uint8_t> out(cps.size() * 4 + records.size() * 2);
    for (size_t i = 0; i < cps.size(); ++i)
        put_le32(cps[i], &out[i * 4]);
    for (size_t i = 0; i < records.size(); ++i)
        put_le16(records[i], &out[cps.size() * 4 + i * 2]);
    return out;
}

} // namespace storetest
