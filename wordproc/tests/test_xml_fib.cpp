// The .docx table-stream directory: a new stream's layout, the header written and read back,
// regions following shift and size notices, unknown data types, and damaged headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/byte-order.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/store/store-messages.h"
#include "xml-part-fixture.h"

namespace test_xml_fib {

namespace {

using FcLcb = IFib::FcLcbDefined;

// The cast lets a test pass numbers for which there is no region as well as those the directory
// knows.
FcLcb Type(unsigned t) {
    return FcLcb(t);
}

// The message goes straight to the fib without a listener manager. A shift and a size notice
// differ only in their class; both carry the data type and a signed delta.
ResultCode Notify(DXmlFib* fib, bool shift, unsigned dataType, int delta) {
    Ref<DStreamNotifyMessage> m = shift ? Ref<DStreamNotifyMessage>::Adopt(new DShiftNotifyMessage)
                                        : Ref<DStreamNotifyMessage>::Adopt(new DSizeNotifyMessage);
    m->Set(0, delta, nullptr, dataType);
    return fib->HandleMessage(WordChannel::kStreamNotify, m.get());
}

TEST(XmlFib, NewStreamGetsEmptyRegionsOneByteApartAndFlushWritesThem) {
    xmltest::PartFiles files;
    DStream* stream = files.MakeStream("Table.zuv", "");
    DXmlFib fib;
    ASSERT_EQ(fib.Load(stream), 0u);
    // The 26 regions start right after the 236-byte header, one byte apart and in header order, so
    // the stream is 236 + 26 = 262 bytes long.
    for (unsigned i = 0; i < DXmlFib::kDataTypeCount; ++i) {
        EXPECT_EQ(fib.GetDataPos(Type(DXmlFib::kHeaderOrder[i])), 236u + i);
        EXPECT_EQ(fib.GetDataLength(Type(DXmlFib::kHeaderOrder[i])), 0u);
    }
    EXPECT_EQ(fib.GetDataPos(Type(98)), 236u);
    EXPECT_EQ(fib.GetDataPos(Type(97)), 261u);
    EXPECT_EQ(xmltest::Contents(stream).size(), 262u);

    // These setters change the values in memory; the header bytes follow at Flush.
    fib.AdjustMainTextCount(40);
    fib.AdjustCommentTextCount(7);
    fib.SetDataLength(Type(121), 3);
    ASSERT_EQ(fib.Flush(), 0u);
    const std::string bytes = xmltest::Contents(stream);
    // Each region has eight bytes in the header, position first and length four bytes later. Data
    // type 121 is slot 21, so its position 236 + 21 = 257 is read at 8 * 21 = 168 and its length
    // at 172. The text counts begin after the last slot, at 208.
    EXPECT_EQ(get_ule32(bytes.data() + 0), 236u);   // 98
    EXPECT_EQ(get_ule32(bytes.data() + 168), 257u); // 121
    EXPECT_EQ(get_ule32(bytes.data() + 172), 3u);
    EXPECT_EQ(get_ule32(bytes.data() + 200), 261u); // 97
    EXPECT_EQ(get_ule32(bytes.data() + 208), 40u);  // main text
    EXPECT_EQ(get_ule32(bytes.data() + 220), 7u);   // comments

    DXmlFib again;
    ASSERT_EQ(again.Load(stream), 0u);
    EXPECT_EQ(again.GetDataLength(Type(121)), 3u);
    EXPECT_EQ(again.GetMainTextCount(), 40u);
    // The total is 40 + 7, and the comment text alone is enough for HasSubDocuments to be true.
    EXPECT_EQ(again.GetTotalTextCount(), 47u);
    EXPECT_TRUE(again.HasSubDocuments());
}

TEST(XmlFib, ShiftMovesRegionsAtOrAfterTheChangedOneAndSizeGrowsIt) {
    xmltest::PartFiles files;
    DXmlFib fib;
    ASSERT_EQ(fib.Load(files.MakeStream("Table.zuv", "")), 0u);
    // Position 244 is slot 8, the slot the loop below compares with.
    ASSERT_EQ(fib.GetDataPos(Type(100)), 244u);
    fib.SetDataPos(Type(115), 244); // shares the changed region's position: moves as well
    ASSERT_EQ(Notify(&fib, true, 100, 10), 0u);
    for (unsigned i = 0; i < DXmlFib::kDataTypeCount; ++i) {
        const unsigned t = DXmlFib::kHeaderOrder[i];
        SCOPED_TRACE(t);
        // The changed region itself stays at 244, while everything behind it in the header moves
        // by 10. Data type 115 was put at 244 too and goes to 254, so the test for moving is the
        // position and not the slot.
        unsigned expected = 236 + i;
        if (t == 115)
            expected = 254;
        else if (i > 8) // after data type 100 in header order
            expected += 10;
        EXPECT_EQ(fib.GetDataPos(Type(t)), expected);
    }
    // A size notice adds its delta to the length: 0 + 10, then 10 - 4 = 6.
    ASSERT_EQ(Notify(&fib, false, 100, 10), 0u);
    EXPECT_EQ(fib.GetDataLength(Type(100)), 10u);
    ASSERT_EQ(Notify(&fib, false, 100, -4), 0u);
    EXPECT_EQ(fib.GetDataLength(Type(100)), 6u);
}

TEST(XmlFib, UnknownDataTypesReadZeroAndAreIgnored) {
    xmltest::PartFiles files;
    DXmlFib fib;
    ASSERT_EQ(fib.Load(files.MakeStream("Table.zuv", "")), 0u);
    // An unknown data type is no error: the values set are dropped, reading gives 0 instead of 5,
    // and even a shift notice is answered with success.
    for (unsigned t : {0u, 50u, 95u, 122u, 0x7FFF7FFFu}) {
        SCOPED_TRACE(t);
        fib.SetDataPos(Type(t), 5);
        fib.SetDataLength(Type(t), 5);
        EXPECT_EQ(fib.GetDataPos(Type(t)), 0u);
        EXPECT_EQ(fib.GetDataLength(Type(t)), 0u);
        EXPECT_EQ(Notify(&fib, true, t, 100), 0u);
    }
    EXPECT_EQ(fib.GetDataPos(Type(97)), 261u); // nothing moved
    EXPECT_FALSE(fib.HasSubDocuments());
}

TEST(XmlFib, DamagedHeadersAreRefused) {
    // All slots first get valid positions with length 0, then one slot is overwritten, so a
    // refusal can only come from that slot.
    auto header = [](unsigned slot, uint32_t position, uint32_t length, size_t streamSize) {
        std::string s(streamSize, '\0');
        for (unsigned i = 0; i < DXmlFib::kDataTypeCount; ++i)
            put_le32(236 + i, s.data() + 8 * i);
        put_le32(position, s.data() + 8 * slot);
        put_le32(length, s.data() + 8 * slot + 4);
        return s;
    };
    struct Case {
        const char* name;
        std::string stream;
        ResultCode expected;
    };
    // The intact region ends at 260 of 300 bytes, the next would end at 310. The wrapping length
    // matters because 240 + 0xFFFFFFF0 is 224 in 32 bits, which looks as if it fits. A position of
    // 301 is refused even with a length of 0.
    const std::vector<Case> cases = {
        {"intact", header(3, 240, 20, 300), 0},
        {"region past the end", header(3, 290, 20, 300), kErrFibMalformed},
        {"length wraps", header(3, 240, 0xFFFFFFF0u, 300), kErrFibMalformed},
        {"region inside the header", header(0, 100, 4, 300), kErrFibMalformed},
        {"position past the end", header(25, 301, 0, 300), kErrFibMalformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmltest::PartFiles files;
        DXmlFib fib;
        EXPECT_EQ(fib.Load(files.MakeStream("Table.zuv", c.stream)), c.expected);
    }
}

} // namespace

} // namespace test_xml_fib
