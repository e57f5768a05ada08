// A table stream for the table objects' tests: the change machinery of ChangeModel, a working
// table stream holding the given bytes, and a FIB (all pairs zero but those the test sets) that
// follows the stream's size and shift notices as the model's does.
#pragma once

#include <cstdint>
#include <vector>

#include "change-model.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/stream.h"

namespace storetest {

struct TableStore {
    TableStore() = default;
    ~TableStore();
    TableStore(const TableStore&) = delete;
    TableStore& operator=(const TableStore&) = delete;

    /// Opens the change machinery and a table stream holding `table`.
    ResultCode Open(const std::vector<uint8_t>& table);
    /// The table stream's bytes as the objects left them (the object's Flush first).
    std::vector<uint8_t> Table(DDataObject* flushFirst = nullptr);
    /// Bytes [fc, fc + lcb) of pair `id` in the table stream.
    std::vector<uint8_t> Pair(IFib::FcLcbDefined id, DDataObject* flushFirst = nullptr);
    /// Puts `object` into messenger slot `slot` (the change driver reaches it there).
    void Put(unsigned slot, DDataObject* object) { changes.slots[slot] = object; }
    /// One run of one format change (kind 1) whose edit is `edit`.
    ResultCode Change(const std::function<ResultCode()>& edit);

    ChangeModel changes;
    DStream* wdDoc = nullptr;
    DStream* table = nullptr;
    DFib fib;
    DataLoadParams params;
};

/// Little-endian builders of table bytes.
void Put16(std::vector<uint8_t>& v, uint16_t x);
void Put32(std::vector<uint8_t>& v, uint32_t x);
/// UTF-16LE of an ASCII text.
void PutWide(std::vector<uint8_t>& v, const char* text);

} // namespace storetest
