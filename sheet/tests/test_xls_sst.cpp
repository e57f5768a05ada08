// Strings on the stream, the shared-string table with its bookmarks, EXTSST and RK numbers.
#include "biff-stream.h"
#include "sheet/core/workbook/xls-value.h"
#include "sheet/formats/xls-sst.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace test_xls_sst {

namespace {

using biff::Bytes;
using biff::Put16;
using biff::Put32;

// The reader gives a null text for an empty string, so null and "" have to compare as equal here.
std::u16string Text(const biff_string& s) {
    return s.text ? std::u16string(reinterpret_cast<const char16_t*>(s.text)) : u"";
}

/// An SST of the given strings written by the string writer, then EOF; gives its bytes.
Bytes WriteSst(biff::Stack& s, const std::vector<std::u16string>& strings,
               const std::vector<Bytes>& runs = {}) {
    // Holds the record being filled. The string writer flushes it to the stream whenever it is
    // full and carries on in a CONTINUE, moving position forward.
    uint8_t record[kBiffRecordBuffer];
    // The length starts at 8 because the two counts come before the first string.
    xls_rec_set_header(record, kBiffRecSst, 8);
    put_le32(uint32_t(strings.size()), record + 4);
    put_le32(uint32_t(strings.size()), record + 8);
    uint32_t position = 0;
    for (size_t i = 0; i < strings.size(); ++i) {
        // The text pointer of biff_string is not const, so the writer gets a copy that lives until
        // the call returns.
        std::u16string copy = strings[i];
        biff_string b{};
        b.text = reinterpret_cast<uint16_t*>(copy.data());
        Bytes r = i < runs.size() ? runs[i] : Bytes{};
        if (!r.empty()) {
            b.runs = r.data();
            // A formatting run takes 4 bytes, so the 8 bytes used in a test below are two runs.
            b.run_count = uint16_t(r.size() / 4);
        }
        EXPECT_EQ(
            xls_append_string_to_rec(&s.pool, record, s.io, nullptr, &position, 8224, false, &b),
            0u);
    }
    // The last record is still in the buffer after the loop; without this write the end of the
    // table would be lost.
    EXPECT_EQ(gdw_write_record(s.io, position, record), 0u);
    position += 4 + xls_rec_length(record);
    uint8_t eof[4] = {0x0A, 0, 0, 0};
    ResultCode err = 0;
    s.io->write(s.io->ctx, eof, 4, position, &err);
    return s.Contents();
}

/// Reads every string of the SST at 0 in order.
std::vector<std::u16string> ReadAll(biff::Stack& s, uint32_t count, ResultCode* rc) {
    // Each string starts where the one before it ended: the reader moves both the position and the
    // bytes left in the current record, also when it crosses into a CONTINUE. On an error the
    // strings read so far are returned and rc holds the code.
    std::vector<std::u16string> out;
    // The first string lies behind 4 header bytes and the two 4-byte counts.
    uint32_t at = 12;
    uint16_t length = 0;
    EXPECT_EQ(gdw_read_header(s.io, 0, nullptr, &length), 0u);
    uint32_t left = length - 8u;
    // An ordinary vector, so it does not show up in the allocation counters that the damage test
    // compares.
    std::vector<uint8_t> scratch(kBiffRecordBuffer);
    for (uint32_t i = 0; i < count; ++i) {
        biff_string b{};
        *rc = xls_read_string(&s.pool, s.io, &at, &left, nullptr, scratch.data(), &b,
                              XLS_STR_TEXT | XLS_STR_RUNS | XLS_STR_PHONETIC);
        if (*rc != 0)
            return out;
        out.push_back(Text(b));
        biff_string_free(&s.pool, &b);
    }
    *rc = 0;
    return out;
}

// A round trip through writer and reader. 9,000 characters do not fit in one record of 8,224 bytes
// even at one byte each. The 3,000 short strings take 3 + 5 bytes each, 24,000 in all, and can end
// exactly at a record's end: 8 + 1,027 * 8 = 8,224.
TEST(XlsStrings, WrittenStringsReadBackAcrossContinueRecords) {
    std::u16string latin(9000, u'a');
    std::u16string wide_last = std::u16string(9000, u'b') + u"\u4E2D";
    std::u16string wide_first = u"\u4E2D" + std::u16string(9000, u'c');
    std::u16string pair = std::u16string(4111, u'd') + u"\U0001F600" + u"e";
    struct Case {
        const char* name;
        std::vector<std::u16string> strings;
    } cases[] = {
        {"empty", {u""}},
        {"latin over two records", {latin}},
        {"one wide last character", {wide_last}},
        {"wide start, compressed continuation", {wide_first}},
        {"a surrogate pair over the boundary", {pair, u"x"}},
        {"many short strings", std::vector<std::u16string>(3000, u"hello")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        biff::Stack s;
        WriteSst(s, c.strings);
        ResultCode rc = 0;
        EXPECT_EQ(ReadAll(s, uint32_t(c.strings.size()), &rc), c.strings);
        EXPECT_EQ(rc, 0u);
    }
}

TEST(XlsStrings, EmptyStringTakesThreeBytesAndDecodesToNull) {
    biff::Stack s;
    Bytes bytes = WriteSst(s, {u""});
    // The 8 bytes of counts, then a 2-byte character count and an option byte.
    EXPECT_EQ(xls_rec_length(bytes.data()), 8 + 3);
    // Position and remaining bytes are set by hand to the start of the string, so the checks below
    // can show that exactly its 3 bytes are consumed.
    uint32_t at = 12;
    uint32_t left = 3;
    uint8_t scratch[kBiffRecordBuffer];
    biff_string b{};
    b.text = static_cast<uint16_t*>(std::malloc(4)); // replaced, not leaked
    ASSERT_EQ(xls_read_string(&s.pool, s.io, &at, &left, nullptr, scratch, &b, XLS_STR_TEXT), 0u);
    EXPECT_EQ(b.text, nullptr);
    EXPECT_EQ(at, 15u);
    EXPECT_EQ(left, 0u);
}

TEST(XlsStrings, EachChunkChoosesItsOwnWidth) {
    // 9,000 Latin characters then one wide one: only the chunk holding it is UTF-16.
    biff::Stack s;
    Bytes bytes = WriteSst(s, {std::u16string(9000, u'b') + u"\u4E2D"});
    auto recs = biff::Walk(bytes);
    // At least the SST, one CONTINUE and the EOF.
    ASSERT_GE(recs.size(), 3u);
    // The string starts at 12, and its option byte follows the 2-byte character count.
    EXPECT_EQ(bytes[12 + 2], 0); // first chunk compressed
    EXPECT_EQ(recs[1].type, kBiffRecContinue);
    // A CONTINUE that resumes characters begins with an option byte of its own, right after the
    // 4-byte header. That is what lets the width change between chunks.
    EXPECT_EQ(bytes[recs[1].position + 4], 1); // the continuation holding the wide one
    // 8,224 - 8 - 3 characters in the SST, the remaining 786 + 1 as UTF-16.
    EXPECT_EQ(recs[1].length, 1 + 2 * (9001 - (8224 - 8 - 3)));
}

TEST(XlsStrings, LongTextCutTo255WithoutSplittingAPair) {
    for (bool pair_at_cut : {false, true}) {
        std::u16string text(300, u'x');
        if (pair_at_cut) {
            // The pair takes units 254 and 255. A cut after 255 units would keep the first half
            // without the second, so the writer has to stop at 254.
            text[254] = 0xD83D;
            text[255] = 0xDE00;
        }
        uint8_t record[kBiffRecordBuffer];
        // An empty record, so the string's count is the first byte behind the header, at
        // record[4]. In this short form the count is a single byte.
        xls_rec_set_header(record, 0x0001, 0);
        biff::Stack s;
        biff_string b{};
        b.text = reinterpret_cast<uint16_t*>(text.data());
        uint32_t position = 0;
        ASSERT_EQ(
            xls_append_string_to_rec(&s.pool, record, s.io, nullptr, &position, 8224, true, &b),
            0u);
        EXPECT_EQ(record[4], pair_at_cut ? 254 : 255);
        EXPECT_EQ(position, 0u); // nothing flushed
    }
}

TEST(XlsStrings, RunsEndingAtARecordBoundaryContinueWithoutOptionByte) {
    // The characters fill the SST exactly; the runs follow in the CONTINUE.
    const uint32_t chars = 8224 - 8 - 5;
    biff::Stream st;
    Bytes sst;
    Put32(sst, 1);
    Put32(sst, 1);
    Put16(sst, uint16_t(chars));
    // Bit 0x08 says that a run count follows the option byte. The header is therefore 5 bytes long
    // instead of 3, and 8 + 5 + 8,211 characters give 8,224.
    sst.push_back(0x08);
    Put16(sst, 2);
    sst.insert(sst.end(), chars, 'q');
    st.Rec(kBiffRecSst, sst);
    // Two runs of 4 bytes each, starting directly behind the header. Only resumed characters bring
    // a new option byte; a reader that expected one here would read the runs shifted by a byte.
    st.Rec(kBiffRecContinue, Bytes{0, 0, 1, 0, 5, 0, 2, 0});
    biff::Stack s(st.bytes);
    ResultCode rc = 0;
    auto got = ReadAll(s, 1, &rc);
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ(got[0], std::u16string(chars, u'q'));

    // The writer produces the same layout for that string.
    biff::Stack w;
    Bytes written = WriteSst(w, {got[0]}, {Bytes{0, 0, 1, 0, 5, 0, 2, 0}});
    // WriteSst adds an EOF that the hand-made stream lacks, so only the common length is compared.
    EXPECT_EQ(Bytes(written.begin(), written.begin() + st.size()), st.bytes);
}

// Each string promises more than the stream delivers. One with two wide characters, for example,
// needs 4 bytes and has 3. The reader must fail, keep no memory and, where the header or the first
// bytes already show the damage, not allocate at all.
TEST(XlsStrings, DamagedStringsFailWithoutAllocating) {
    struct Case {
        const char* name;
        Bytes sst_string;  // the string's bytes in the SST
        Bytes next_record; // type and data of the record after the SST ({} for none)
        uint16_t next_type;
    } cases[] = {
        {"run count beyond the stream", {1, 0, 0x08, 0xFF, 0xFF, 'a'}, {}, 0},
        {"phonetic size beyond the stream", {1, 0, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, {}, 0},
        {"continuation that is not CONTINUE", {4, 0, 0, 'a', 'b'}, {'c', 'd'}, 0x0001},
        {"characters left while the record has a byte", {2, 0, 1, 'a', 0, 'b'}, {}, 0},
        {"header cut short", {5}, {}, 0},
        {"continued characters without option byte", {4, 0, 0, 'a', 'b'}, {}, kBiffRecContinue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        biff::Stream st;
        Bytes sst;
        Put32(sst, 1);
        Put32(sst, 1);
        sst.insert(sst.end(), c.sst_string.begin(), c.sst_string.end());
        st.Rec(kBiffRecSst, sst);
        if (c.next_type != 0)
            st.Rec(c.next_type, c.next_record);
        biff::Stack s(st.bytes);
        // Taken once the stream is set up, so that the differences below belong to the reading
        // alone.
        const int calls = s.mem.calls;
        const long live = s.mem.live;
        ResultCode rc = 0;
        ReadAll(s, 1, &rc);
        EXPECT_EQ(rc, kErrFailed);
        EXPECT_EQ(s.mem.live, live);
        // Cases whose names begin with "co" are exempt, because their damage shows only at the
        // record after the first characters. The test goes by the name, so renaming a case can
        // change what is checked.
        if (c.name[0] != 'c' || c.name[1] != 'o') {
            EXPECT_LE(s.mem.calls - calls, 0) << "allocated before checking";
        }
    }
}

// A bucket covers at least 8 strings, and there are at most 1,027 buckets: 2 + 8 * 1,027 = 8,218
// bytes still fit in a record of 8,224, one more would not. Beyond 8,216 strings the bucket size
// grows instead: 100,000 / 1,027 is about 97.4, rounded up to 98.
TEST(XlsStrings, ExtsstLayout) {
    struct Case {
        uint32_t unique;
        uint16_t per_bucket;
        uint32_t buckets;
    } cases[] = {{0, 8, 0}, {1, 8, 1}, {8216, 8, 1027}, {8217, 9, 1027}, {100000, 98, 1027}};
    for (const Case& c : cases) {
        uint16_t per = 0;
        uint32_t buckets = 0;
        xls_extsst_layout(c.unique, &per, &buckets);
        EXPECT_EQ(per, c.per_bucket) << c.unique;
        EXPECT_EQ(buckets, c.buckets) << c.unique;
    }
}

TEST(XlsStrings, ExtsstBucketsPointAtTheirStrings) {
    std::vector<std::u16string> strings;
    // The lengths run from 14 to 20 in turn, so neighbouring strings differ in length and a bucket
    // that is off by one string shows up in the count check below.
    for (int i = 0; i < 2000; ++i)
        strings.push_back(u"string number " + std::u16string(size_t(i % 7), u'z'));
    biff::Stack s;
    Bytes bytes = WriteSst(s, strings);
    uint32_t position = uint32_t(bytes.size());
    uint8_t scratch[kBiffRecordBuffer];
    uint8_t record[kBiffRecordBuffer];
    ASSERT_EQ(xls_write_EXTSST(&s.pool, scratch, record, 0, s.io, &position), 0u);
    Bytes all = s.Contents();
    const uint32_t ext = uint32_t(bytes.size());
    ASSERT_EQ(get_ule16(&all[ext]), kBiffRecExtSst);
    // The 2-byte bucket size, then 8 bytes for each of the 2,000 / 8 = 250 buckets.
    EXPECT_EQ(get_ule16(&all[ext + 2]), 2 + 8 * 250);
    EXPECT_EQ(get_ule16(&all[ext + 4]), 8);
    EXPECT_EQ(position, ext + 6 + 8 * 250);
    // Each bucket's position decodes to string 8k, and its offset leads back to a record start.
    auto recs = biff::Walk(bytes);
    for (uint32_t k = 0; k < 250; ++k) {
        // An entry starts with the string's absolute stream position in 4 bytes, followed by its
        // 2-byte offset from the start of the record, header included.
        const uint32_t ib = get_ule32(&all[ext + 6 + 8 * k]);
        const uint16_t cb = get_ule16(&all[ext + 6 + 8 * k + 4]);
        bool starts_record = false;
        for (auto& r : recs)
            starts_record |= r.position == ib - cb;
        EXPECT_TRUE(starts_record) << k;
        // A string begins with its character count, so the length found at the position identifies
        // the string.
        const uint16_t count = get_ule16(&all[ib]);
        EXPECT_EQ(count, strings[8 * k].size()) << k;
    }
}

TEST(XlsSst, LookupsUseBookmarksAndStepLessThanOneStep) {
    std::vector<std::u16string> strings;
    for (int i = 0; i < 10002; ++i)
        strings.push_back(u"s" + biff::U(std::to_string(i)));
    biff::Stack s;
    WriteSst(s, strings);
    // Starts without bookmarks; the lookups fill them in as they walk through the table.
    xls_sst_table table{};
    table.count = 10002;
    table.position = 0;
    biff_string b{};
    ASSERT_EQ(xls_sst_lookup(&s.pool, s.io, &table, 5000, &b, XLS_STR_TEXT), 0u);
    EXPECT_EQ(Text(b), strings[5000]);
    EXPECT_EQ(table.step, 2u);
    // The walk leaves a mark at every second string it passes, so 5,000 / 2 = 2,500 are set.
    EXPECT_EQ(table.filled, 2500u); // bookmarks of strings 2, 4, ..., 5000
    // Wipe the SST's first record: a lookup that starts from a bookmark never reads it.
    Bytes junk(8000, 0xFF);
    ResultCode err = 0;
    s.io->write(s.io->ctx, junk.data(), uint32_t(junk.size()), 12, &err);
    // 5000 has a bookmark of its own, 5001 is one string past it, and 4999 is reached from the
    // mark at 4998. None of them may go back to the start of the table.
    for (uint32_t index : {5000u, 5001u, 4999u}) {
        ASSERT_EQ(xls_sst_lookup(&s.pool, s.io, &table, index, &b, XLS_STR_TEXT), 0u) << index;
        EXPECT_EQ(Text(b), strings[index]);
    }
    // Valid indexes end at 10001, so an index equal to the count is reported as damage.
    EXPECT_EQ(xls_sst_lookup(&s.pool, s.io, &table, 10002, &b, XLS_STR_TEXT), kErrXlsDamaged);
    biff_string_free(&s.pool, &b);
    xls_sst_free(&s.pool, &table);
}

// With 10 bytes inserted at 100, a position of exactly 100 moves to 110 and 150 moves to 160,
// while 99 lies before the edit and stays.
TEST(XlsSst, ShiftMovesPositionsAtOrAfterTheEdit) {
    biff::Stack s;
    xls_sst_table table{};
    table.position = 100;
    table.count = 1;
    table.step = 1;
    // Allocated through the pool's callbacks because xls_sst_free gives the marks back to the same
    // pool.
    table.marks = static_cast<xls_sst_bookmark*>(
        s.pool.mem.alloc(s.pool.mem.mem_ident, sizeof(xls_sst_bookmark) * kXlsSstMaxBookmarks));
    table.marks[0] = {99, 1};
    table.marks[1] = {150, 2};
    table.filled = 2;
    xls_sst_shift(&table, 100, 10);
    EXPECT_EQ(table.position, 110u);
    EXPECT_EQ(table.marks[0].position, 99u);
    EXPECT_EQ(table.marks[1].position, 160u);
    xls_sst_free(&s.pool, &table);
}

// The low two bits choose the form: bit 0 divides the value by 100, bit 1 marks a 30-bit signed
// integer; otherwise the upper 30 bits are the top of a double. For 0x00000C03 both are set: 0xC03
// >> 2 is 768, which gives 7.68.
TEST(XlsRk, DecodesEveryForm) {
    struct Case {
        uint32_t rk;
        // A division by 100 without remainder stays an integer, as 500 / 100 = 5 does, while 12345
        // / 100 becomes a double.
        uint32_t kind;
        double value;
    } cases[] = {
        {0x3FF00000, XLS_BASIC_DOUBLE, 1.0},
        {(12345u << 2) | 3, XLS_BASIC_DOUBLE, 123.45},
        {0x00000C03, XLS_BASIC_DOUBLE, 7.68},
        {(500u << 2) | 3, XLS_BASIC_INTEGER, 5},
        {(uint32_t(-7) << 2) | 2, XLS_BASIC_INTEGER, -7},
        {0x405EC001, XLS_BASIC_DOUBLE, 1.23}, // 123.0 divided by 100
    };
    for (const Case& c : cases) {
        xls_value_t v{};
        gdw_xls_value_from_rk(c.rk, &v);
        ASSERT_EQ(v.kind, XLS_VALUE_PLAIN);
        EXPECT_EQ(v.basic.kind, c.kind) << std::hex << c.rk;
        if (c.kind == XLS_BASIC_INTEGER)
            EXPECT_EQ(v.basic.integer, int32_t(c.value));
        else
            EXPECT_NEAR(v.basic.number, c.value, 1e-6 * std::abs(c.value)) << std::hex << c.rk;
    }
    uint32_t rk = 0;
    // Thirty signed bits reach from -2^29 = -536,870,912 to 2^29 - 1, so the lower limit fits and
    // 536,870,912 is just too large.
    EXPECT_TRUE(xls_rk_from_integer(-536870912, &rk));
    EXPECT_FALSE(xls_rk_from_integer(536870912, &rk));
}

} // namespace

} // namespace test_xls_sst
