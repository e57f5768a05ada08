// The entry change file of the table objects: its record layout (an entry of length 0 takes 10
// bytes), undo newest first and redo in order, UnClear before an entry goes into an empty table
// and Clear when the last one goes, structures that record nothing, and damaged files.
#include <gtest/gtest.h>

#include "core/byte-order.h"
#include "table-fixture.h"
#include "testsupport/files.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/list-object.h"

namespace test_list_object {

using storetest::TableStore;

namespace {

/// A table kept in memory: a byte block edited at offsets, with a log of the calls undo and
/// redo make.
class MemoryTable : public DListObject {
public:
    ResultCode Load(DataLoadParams* params, unsigned structure) override {
        OSTX_TRY(DListObject::Load(params, structure));
        return LoadChangeFile(params->changeNumber);
    }
    unsigned GetCount() const override { return count; }
    ResultCode Clear() override {
        calls += "Clear;";
        block.clear();
        count = 0;
        return kResultOk;
    }
    // Only logged, since Clear has already left the block empty. The type goes in as a number,
    // hence UnClear(0) in the redo test.
    ResultCode UnClear(ChangeType type) override {
        calls += "UnClear(" + std::to_string(type) + ");";
        return kResultOk;
    }
    ResultCode InsertEntryAtOffset(unsigned offset, uint16_t length, const char* bytes) override {
        calls += "Insert(" + std::to_string(offset) + "," + std::to_string(length) + ");";
        // An offset equal to the block's size is allowed and appends: after "abc", offset 3 takes
        // the next entry and 4 is refused.
        if (offset > block.size())
            return kErrBadArgument;
        block.insert(block.begin() + offset, bytes, bytes + length);
        ++count;
        return kResultOk;
    }
    ResultCode RemoveEntryAtOffset(unsigned offset, uint16_t length) override {
        calls += "Remove(" + std::to_string(offset) + "," + std::to_string(length) + ");";
        // A length of 0 passes the range check, so the count is tested too: an empty table has no
        // entry to remove, not even one without bytes.
        if (offset + length > block.size() || count == 0)
            return kErrBadArgument;
        block.erase(block.begin() + offset, block.begin() + offset + length);
        --count;
        return kResultOk;
    }
    ResultCode Flush() override { return FlushChangeFile(); }
    ResultCode ShiftDataPosition(unsigned, int, const IZuvShiftStream*) override {
        return kResultOk;
    }
    /// An edit as the subclasses make them: recorded, then applied.
    ResultCode Add(unsigned offset, const std::string& bytes, bool extended = false) {
        // Recording comes first, so when it fails the block is left as it was and agrees with the
        // change file.
        OSTX_TRY(UpdateActiveChange(extended ? kEntryInsertedExtended : kEntryInserted, offset,
                                    unsigned(bytes.size()), bytes.data()));
        return InsertEntryAtOffset(offset, uint16_t(bytes.size()), bytes.data());
    }
    ResultCode Take(unsigned offset, unsigned length) {
        // Copied before the removal, because undo can put the entry back only from the bytes in
        // its record.
        const std::string bytes(block.begin() + offset, block.begin() + offset + length);
        OSTX_TRY(UpdateActiveChange(kEntryRemoved, offset, length, bytes.data()));
        return RemoveEntryAtOffset(offset, uint16_t(length));
    }

    std::string block;
    unsigned count = 0;
    std::string calls;
};

struct Store {
    // The store must be open before the table loads, as Load takes the store's params.
    explicit Store(unsigned structure) {
        EXPECT_EQ(s.Open({}), 0u);
        EXPECT_EQ(table.Load(&s.params, structure), 0u);
        s.Put(DataSlot::kListNames, &table);
    }
    std::vector<uint8_t> ChangeFile() {
        EXPECT_EQ(table.FlushChangeFile(), 0u);
        char name[32];
        DListObject::GetChangeFileName(table.GetStructure(), name);
        return testsupport::ReadAll(s.changes.Path(name));
    }
    TableStore s;
    MemoryTable table;
};

TEST(ListObject, RecordLayoutAndAnEntryOfLengthZero) {
    Store st(IFib::kSttbListNames);
    ASSERT_EQ(st.s.Change([&] {
        OSTX_TRY(st.table.Add(0, "abc"));
        return st.table.Add(3, "", true);
    }),
              0u);
    const auto file = st.ChangeFile();
    // Header 8, the entries 13 and 10, trailer 8.
    ASSERT_EQ(file.size(), 8u + 13 + 10 + 8);
    EXPECT_EQ(get_ule32(file.data()), 0u);     // change number
    EXPECT_EQ(get_ule32(file.data() + 4), 2u); // entries
    EXPECT_EQ(file[8], DListObject::kEntryInserted);
    // The size counts the offset and the bytes, 4 + 3. The whole entry is type 1, size 2, these 7,
    // size 2 and type 1, which makes 13.
    EXPECT_EQ(get_ule16(file.data() + 9), 7u);
    const uint8_t* empty = file.data() + 8 + 13;
    EXPECT_EQ(empty[0], DListObject::kEntryInsertedExtended);
    EXPECT_EQ(get_ule16(empty + 1), 4u);
    EXPECT_EQ(get_ule32(empty + 3), 3u);
    // Size and type are repeated in reverse order behind the body, so an entry can also be read
    // backwards from its end.
    EXPECT_EQ(get_ule16(empty + 7), 4u);
    EXPECT_EQ(empty[9], DListObject::kEntryInsertedExtended);
    // The trailer starts at 8 + 13 + 10 = 31 and holds the header's two numbers the other way
    // round.
    EXPECT_EQ(get_ule32(file.data() + 31), 2u);
    EXPECT_EQ(get_ule32(file.data() + 35), 0u);
}

TEST(ListObject, UndoNewestFirstRedoInOrderWithClearAndUnClear) {
    Store st(IFib::kSttbListNames);
    ASSERT_EQ(st.s.Change([&] { return st.table.Add(0, "xy"); }), 0u);
    ASSERT_EQ(st.s.Change([&] {
        OSTX_TRY(st.table.Add(2, "z"));
        return st.table.Take(0, 2);
    }),
              0u);
    EXPECT_EQ(st.table.block, "z");
    st.table.calls.clear();
    ASSERT_EQ(st.s.changes.driver->Undo(), 0u);
    // "xy" returns at 0 and gives "xyz", then "z" goes from offset 2. The count runs 1, 2, 1 and
    // misses 0, so there is no Clear.
    EXPECT_EQ(st.table.calls, "Insert(0,2);Remove(2,1);");
    EXPECT_EQ(st.table.block, "xy");
    st.table.calls.clear();
    ASSERT_EQ(st.s.changes.driver->Undo(), 0u);
    // This removal takes the count from 1 to 0, and Clear follows it.
    EXPECT_EQ(st.table.calls, "Remove(0,2);Clear;");
    st.table.calls.clear();
    ASSERT_EQ(st.s.changes.driver->Redo(), 0u);
    // The table is empty here, so UnClear has to come before the entry goes in.
    EXPECT_EQ(st.table.calls, "UnClear(0);Insert(0,2);");
    st.table.calls.clear();
    ASSERT_EQ(st.s.changes.driver->Redo(), 0u);
    // Entries of one change are redone in recorded order. The table holds "xy" at the start and
    // "z" at the end, so neither UnClear nor Clear is called.
    EXPECT_EQ(st.table.calls, "Insert(2,1);Remove(0,2);");
    EXPECT_EQ(st.table.block, "z");
}

TEST(ListObject, StructuresWithoutAChangeFileRecordNothing) {
    Store st(IFib::kSttbfRMark);
    ASSERT_EQ(st.s.Change([&] { return st.table.Add(0, "a"); }), 0u);
    EXPECT_FALSE(st.table.HasChangeFileName());
    // Drops the Insert that Add logged, so an empty log below means that undo made no call on the
    // table.
    st.table.calls.clear();
    ASSERT_EQ(st.s.changes.driver->Undo(), 0u);
    EXPECT_EQ(st.table.calls, "");
    EXPECT_FALSE(st.table.IsChangeFileOpen());
}

TEST(ListObject, DamagedChangeFilesGiveAResultCode) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The undamaged file has 8 + 13 + 8 = 29 bytes. The first case changes the repeated size at
    // offset 18 from 7 to 9, while the leading one stays 7. The trailer's entry count at offset 21
    // goes from 1 to 7, and the cut leaves 26 bytes.
    const Case cases[] = {
        {"entry sizes disagree", [](auto& f) { put_le16(9, f.data() + 8 + 1 + 2 + 4 + 3); }},
        {"count beyond the file", [](auto& f) { put_le32(1000, f.data() + 4); }},
        {"trailer disagrees", [](auto& f) { put_le32(7, f.data() + f.size() - 8); }},
        {"trailer cut", [](auto& f) { f.resize(f.size() - 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file;
        {
            Store st(IFib::kSttbListNames);
            ASSERT_EQ(st.s.Change([&] { return st.table.Add(0, "abc"); }), 0u);
            file = st.ChangeFile();
        }
        c.damage(file);
        Store st(IFib::kSttbListNames);
        char name[32];
        DListObject::GetChangeFileName(IFib::kSttbListNames, name);
        testsupport::WriteAll(st.s.changes.Path(name), file);
        // A second table is needed because the one in the store was loaded before the damaged file
        // was written.
        MemoryTable reopened;
        // Loading still succeeds on each damaged file; the damage comes out when an entry is read.
        ASSERT_EQ(reopened.Load(&st.s.params, IFib::kSttbListNames), 0u);
        // Positioned at change 0, the record ahead is redone and found damaged.
        EXPECT_EQ(reopened.Redo(), kErrListObjectChangeDamaged);
        (void)reopened.UnLoad(true); // the test's folder goes anyway
    }
}

} // namespace

} // namespace test_list_object
