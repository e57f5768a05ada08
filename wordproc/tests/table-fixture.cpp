/*
 * Builds a table stream with a FIB beside it and ties both to the change machinery, so that table
 * objects can be loaded, edited and read back without a whole model. Open fills the streams and
 * then the load parameters; a test loads its object from params, edits it inside Change and reads
 * the bytes back through Table or Pair. The FIB starts from a zeroed block and is registered as a
 * stream listener, which the destructor has to undo.
 */
#include "table-fixture.h"

#include <cstring>

#include "core/stream.h"

namespace storetest {

TableStore::~TableStore() {
    // Slots filled through Put are raw pointers to objects that may already be gone, so they are
    // cleared before changes is destroyed; only the two objects that changes holds itself stay.
    for (auto& slot : changes.slots)
        if (slot != changes.state.get() && slot != changes.recorder.get())
            slot = nullptr;
    // The fib member is destroyed before changes, so it must leave the listener list first. The
    // list is null if Open never got that far.
    if (changes.listeners)
        (void)changes.listeners->UnregisterListener(WordChannel::kStreamNotify, &fib); // teardown
    if (table)
        table->ReleaseStream();
    if (wdDoc)
        wdDoc->ReleaseStream();
}

// The new stream is stored in the member before any step can fail, so the destructor releases it
// even when Open stops halfway.
static ResultCode MakeStream(ChangeModel& cm, DStream** stream, const char* name,
                             const std::vector<uint8_t>& bytes) {
    *stream = new DStream();
    OSTX_TRY(OpenWorkingFile(&cm.extender, (*stream)->GetFile(), name, cm.prefix, true));
    unsigned written = 0;
    if (!bytes.empty())
        OSTX_TRY((*stream)->Write(static_cast<unsigned>(bytes.size()), bytes.data(), &written));
    // Writing leaves the position at the end, and readers expect to start at 0.
    return (*stream)->Seek(0, IZuvStream::kFromStart);
}

ResultCode TableStore::Open(const std::vector<uint8_t>& bytes) {
    OSTX_TRY(changes.Open(0, true));
    OSTX_TRY(MakeStream(changes, &wdDoc, kWordDocumentFileName,
                        std::vector<uint8_t>(wdFIB::kBlockSize, 0)));
    OSTX_TRY(MakeStream(changes, &table, kTableFileName, bytes));
    OSTX_TRY(fib.Read(wdDoc, 0));
    OSTX_TRY(changes.listeners->RegisterListener(WordChannel::kStreamNotify, &fib));
    OSTX_TRY(
        changes.listeners->RegisterListener(WordChannel::kStreamNotify, changes.messenger.get()));
    params.fib = &fib;
    params.listenerManager = changes.listeners.get();
    params.genericChange = changes.log.get();
    params.platformExtender = &changes.extender;
    params.tableStream = table;
    params.namePrefix = changes.prefix;
    params.changeNumber = 0;
    params.createFiles = true;
    return kResultOk;
}

std::vector<uint8_t> TableStore::Table(DDataObject* flushFirst) {
    if (flushFirst) {
        EXPECT_EQ(flushFirst->Flush(), 0u);
    }
    unsigned size = 0;
    EXPECT_EQ(table->GetSize(&size), 0u);
    std::vector<uint8_t> out(size);
    EXPECT_EQ(table->Seek(0, IZuvStream::kFromStart), 0u);
    unsigned read = 0;
    if (size) {
        EXPECT_EQ(table->Read(size, out.data(), &read), 0u);
    }
    return out;
}

std::vector<uint8_t> TableStore::Pair(IFib::FcLcbDefined id, DDataObject* flushFirst) {
    const std::vector<uint8_t> all = Table(flushFirst);
    const uint32_t fc = fib.GetDataPos(id);
    const uint32_t lcb = fib.GetDataLength(id);
    // The sum is taken in 64 bits: fc 0xFFFFFFFF with lcb 2 would wrap to 1 in 32 bits and pass
    // the check.
    if (uint64_t(fc) + lcb > all.size()) {
        ADD_FAILURE() << "pair " << id << " runs past the table stream";
        return {};
    }
    return std::vector<uint8_t>(all.begin() + fc, all.begin() + fc + lcb);
}

ResultCode TableStore::Change(const std::function<ResultCode()>& edit) {
    OSTX_TRY(changes.driver->Start(1));
    OSTX_TRY(edit());
    return changes.driver->End();
}

void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, static_cast<uint16_t>(x));
    // Low half first: 0x12345678 becomes 78 56 34 12.
    Put16(v, static_cast<uint16_t>(x >> 16));
}

void PutWide(std::vector<uint8_t>& v, const char* text) {
    for (size_t i = 0; i < std::strlen(text); ++i)
        Put16(v, static_cast<uint8_t>(text[i]));
}

} // namespace storetest
