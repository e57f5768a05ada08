// Table rows edited inside their grpprls: every edit keeps the definition's cb, column count,
// boundaries, descriptors and per-cell sprms consistent, stays inside its buffer, and grpprls
// moved to or copied within the Data stream land at even offsets without following references
// inside them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "core/byte-order.h"
#include "sprm-fixture.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sprm-table.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/store-result.h"

namespace test_sprm_table {

using namespace sprmtest;

namespace {

/// What a row grpprl says about its table, read independently of the code under test.
struct RowView {
    // Becomes true when the walk has reached the end of the grpprl with every check passed. While
    // it is false, the other fields hold only what was read before the sprm named in `error`.
    bool ok = false;
    unsigned itcMac = 0;
    // Counted from the bytes left after the boundaries, so it can be smaller than itcMac: a row
    // may define more columns than it has descriptors.
    unsigned descriptors = 0;
    std::vector<int> boundaries;
    std::vector<uint16_t> rgf;
    // Keyed by code, so a second sprm with the same code would replace the first one's operand
    // here.
    std::map<uint16_t, Bytes> cellSprms; // code -> operand after the count byte
    std::string error;
};

// Walks the sprms in order and stops at the first inconsistency. The checks compare two sources of
// the same length: what GetSprmLength reports against what the operand's own count implies.
RowView Read(const Bytes& g) {
    RowView v;
    // The first two bytes of a row grpprl come before its sprms; Row() writes them as W(0).
    size_t pos = 2;
    while (pos + 1 < g.size()) {
        const uint16_t code = uint16_t(g[pos] | (g[pos + 1] << 8));
        uint16_t len = 0;
        if (GetSprmLength(code, g.data() + pos + 2, g.size() - pos - 2, &len) != 0) {
            v.error = "damaged sprm";
            return v;
        }
        const uint8_t* op = g.data() + pos + 2;
        // The operand is a two-byte cb, the column count, itcMac + 1 boundary words and then
        // 20-byte descriptors. The cb is one less than the operand's size: three full columns take
        // 2 + 1 + 8 + 60 = 71 bytes and store 70.
        if (code == Sprm::kTDefTable) {
            const unsigned cb = get_ule16(op);
            v.itcMac = op[2];
            if (cb + 1 != len) {
                v.error = "cb disagrees";
                return v;
            }
            // What is left after cb, column count and boundaries. For the 71-byte operand of three
            // columns, 71 - 3 - 8 = 60, which is three descriptors.
            const unsigned rest = len - 3 - 2 * (v.itcMac + 1);
            if (rest % 20 != 0) {
                v.error = "descriptors are not whole";
                return v;
            }
            v.descriptors = rest / 20;
            for (unsigned i = 0; i <= v.itcMac; ++i)
                v.boundaries.push_back(get_le16(op + 3 + 2 * i));
            // The descriptors start at 3 + 2 * (itcMac + 1), written here as 5 + 2 * itcMac:
            // offset 11 for three columns. The flags are the first word of each.
            for (unsigned i = 0; i < v.descriptors; ++i)
                v.rgf.push_back(get_ule16(op + 5 + 2 * v.itcMac + 20 * i));
        } else if (code == 0xD609 || code == 0xD612 || (code >= 0xD61A && code <= 0xD61D)) {
            // The count byte does not count itself, so three Shd80 words store 6 in an operand of
            // 7 bytes.
            if (op[0] + 1u != len) {
                v.error = "count byte disagrees";
                return v;
            }
            v.cellSprms[code] = Bytes(op + 1, op + len);
        }
        // Two bytes of code, then the operand with whatever count bytes it carries.
        pos += 2 + len;
    }
    v.ok = true;
    return v;
}

/// A row of `itcMac` columns 1000 twips wide, with shading and border colours per cell.
Bytes Row(unsigned itcMac, bool withCellSprms = true) {
    // The cb is 22 * itcMac + 4, one less than the 22 * itcMac + 5 bytes of the operand, which is
    // the relation Read() checks.
    Bytes def = Cat({W(uint16_t(2 * itcMac + 4 + 20 * itcMac)), {uint8_t(itcMac)}});
    for (unsigned i = 0; i <= itcMac; ++i)
        def = Cat({def, W(uint16_t(1000 * i))});
    for (unsigned i = 0; i < itcMac; ++i) {
        Bytes tc(20, 0);
        tc[2] = uint8_t(i + 1); // wWidth marks the cell
        def = Cat({def, tc});
    }
    // The definition follows two one-byte sprms, so an edit has to search for it, and its position
    // is not the start of the grpprl.
    Bytes g = Cat({W(0), G({{0x2416, {1}}, {0x2417, {1}}, {0xD608, def}})});
    if (withCellSprms) {
        // Each count is a single byte. The shading count of 10 per cell holds up to 25 columns
        // (250), so the wider rows below are built without the per-cell sprms.
        Bytes shd80 = {uint8_t(2 * itcMac)}, shd = {uint8_t(10 * itcMac)},
              top = {uint8_t(4 * itcMac)};
        for (unsigned i = 0; i < itcMac; ++i) {
            // Every cell gets its own value in each of the three sprms, so a test can tell from
            // the result which cell's entry was removed, moved or added.
            shd80 = Cat({shd80, W(uint16_t(0x100 + i))});
            shd = Cat({shd, Bytes(9, uint8_t(0x10 + i)), {0}});
            top = Cat({top, {uint8_t(0x20 + i), 0, 0, 0}});
        }
        g = Cat({g, G({{0xD609, shd80}, {0xD612, shd}, {0xD61A, top}})});
    }
    return g;
}

using Edit = ResultCode (*)(const uint8_t*, uint16_t, uint8_t*, uint16_t*, uint16_t);

// Runs one edit on a copy of the row and returns the grpprl at the length the edit reported. The
// operand is passed without its sprm code. Because the result is cut to that length, comparing it
// with the original row also shows that a refused edit left the length alone.
Bytes Edited(Edit edit, const Bytes& row, const Bytes& operand, ResultCode* rc,
             uint16_t capacity = 2048) {
    Bytes buf = row;
    buf.resize(std::max<size_t>(capacity, row.size()), 0xEE);
    // Goes in as the used length and comes back as the new one; the capacity is passed separately
    // and bounds the growth.
    uint16_t n = uint16_t(row.size());
    *rc = edit(operand.data(), uint16_t(operand.size()), buf.data(), &n, capacity);
    for (size_t i = capacity; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 0xEE) << "written past the capacity at " << i;
    buf.resize(n);
    return buf;
}

// The operand {2, 3} names a first column and a limit that is not itself deleted, so column 2 goes
// and columns 0 and 1 stay.
TEST(TableEdit, DeleteTheLastOfThreeColumns) {
    ResultCode rc = 1;
    const Bytes out = Edited(ApplySprmTDelete, Row(3), {2, 3}, &rc);
    ASSERT_EQ(rc, 0u);
    const RowView v = Read(out);
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.itcMac, 2u);
    EXPECT_EQ(v.boundaries, (std::vector<int>{0, 1000, 2000}));
    EXPECT_EQ(v.descriptors, 2u);
    EXPECT_EQ(v.cellSprms.at(0xD609), Cat({W(0x100), W(0x101)}));
    // Two remaining cells at ten bytes each; the count byte has already been dropped by Read().
    EXPECT_EQ(v.cellSprms.at(0xD612).size(), 20u);
    EXPECT_EQ(v.cellSprms.at(0xD61A), Bytes({0x20, 0, 0, 0, 0x21, 0, 0, 0}));
}

TEST(TableEdit, ColumnEditsKeepTheDefinitionConsistent) {
    struct Case {
        const char* what;
        Edit edit;
        Bytes operand;
        unsigned itcMac;
        std::vector<int> boundaries;
        std::vector<uint8_t> widths; // the cells' marks, in order
        Bytes shd80;
    };
    // Worked numbers for a row with boundaries 0, 1000, 2000, 3000. Inserting two columns of 300
    // at index 1 adds 1300 and 1600 and moves the later boundaries by 600. Setting columns 0 and 1
    // to 400 gives 400 and 800, and the third keeps its width of 1000 and ends at 1800. A delete
    // whose limit lies beyond the row succeeds without changing anything; it is not cut down to
    // the row's end.
    const Case cases[] = {
        {"insert two after column 1",
         ApplySprmTInsert,
         Cat({{1, 2}, W(300)}),
         5,
         {0, 1000, 1300, 1600, 2600, 3600},
         {1, 0, 0, 2, 3},
         Cat({W(0x100), W(0), W(0), W(0x101), W(0x102)})},
        {"insert at the end: boundaries only",
         ApplySprmTInsert,
         Cat({{3, 1}, W(500)}),
         4,
         {0, 1000, 2000, 3000, 3500},
         {1, 2, 3},
         Cat({W(0x100), W(0x101), W(0x102)})},
        {"delete the middle",
         ApplySprmTDelete,
         {1, 2},
         2,
         {0, 1000, 2000},
         {1, 3},
         Cat({W(0x100), W(0x102)})},
        {"delete an empty range",
         ApplySprmTDelete,
         {2, 2},
         3,
         {0, 1000, 2000, 3000},
         {1, 2, 3},
         Cat({W(0x100), W(0x101), W(0x102)})},
        {"delete past the end",
         ApplySprmTDelete,
         {2, 4},
         3,
         {0, 1000, 2000, 3000},
         {1, 2, 3},
         Cat({W(0x100), W(0x101), W(0x102)})},
        {"widths from column 0",
         ApplySprmTDxaCol,
         Cat({{0, 2}, W(400)}),
         3,
         {0, 400, 800, 1800},
         {1, 2, 3},
         Cat({W(0x100), W(0x101), W(0x102)})},
    };
    // The row is built afresh for each case, so the expected values do not depend on the order of
    // the cases.
    for (const Case& c : cases) {
        ResultCode rc = 1;
        const Bytes out = Edited(c.edit, Row(3), c.operand, &rc);
        ASSERT_EQ(rc, 0u) << c.what;
        const RowView v = Read(out);
        ASSERT_TRUE(v.ok) << c.what << ": " << v.error;
        EXPECT_EQ(v.itcMac, c.itcMac) << c.what;
        EXPECT_EQ(v.boundaries, c.boundaries) << c.what;
        std::vector<uint8_t> widths;
        // The width word of each TC80 holds the cell's mark.
        uint16_t pos = 0, len = 0;
        // The position found is that of the sprm's code, so the operand begins two bytes later.
        ASSERT_EQ(FindSprm(Sprm::kTDefTable, out.data(), uint16_t(out.size()), true, &pos, &len),
                  0u);
        // The sum is the code (2), the fixed part and boundaries (5 + 2 * itcMac), the
        // descriptor's index times 20, and 2 more to step over the flags word. Inserted
        // descriptors are zero and so show mark 0.
        for (unsigned i = 0; i < v.descriptors; ++i)
            widths.push_back(out[pos + 2 + 5 + 2 * v.itcMac + 20 * i + 2]);
        EXPECT_EQ(widths, c.widths) << c.what;
        EXPECT_EQ(Hex(v.cellSprms.at(0xD609)), Hex(c.shd80)) << c.what;
    }
}

TEST(TableEdit, DescriptorEditsOnCellFlags) {
    struct Case {
        const char* what;
        Edit edit;
        Bytes operand;
        std::vector<uint16_t> rgf;
    };
    // Short names for the flag bits, so that the expected flags of a whole row fit on one line of
    // the table.
    const uint16_t fm = kTcFirstMerged, m = kTcMerged, vm = kTcVertMerge, vr = kTcVertRestart;
    // The merge operand is a first cell and a limit: the first cell gets the first-merged flag and
    // the rest the merged flag. The vertical merge operand is a count byte, the cell and the flag
    // value. In the cell width case the 3 after the cell range ends up in the flags word at bit 9,
    // and 3 << 9 is 0x0600.
    const Case cases[] = {
        {"merge 0-2", ApplySprmTMerge, {0, 3}, {fm, m, m}},
        {"merge past the end stops at the row", ApplySprmTMerge, {1, 9}, {0, fm, m}},
        {"vertical merge flag 1", ApplySprmTVertMerge, {2, 1, 1}, {0, vm, 0}},
        {"vertical merge flag 3", ApplySprmTVertMerge, {2, 1, 3}, {0, uint16_t(vm | vr), 0}},
        {"vertical merge flag 0", ApplySprmTVertMerge, {2, 1, 0}, {0, 0, 0}},
        {"cell width", ApplySprmTCellWidth, Cat({{5, 0, 2, 3}, W(777)}), {0x0600, 0x0600, 0}},
    };
    for (const Case& c : cases) {
        ResultCode rc = 1;
        const Bytes out = Edited(c.edit, Row(3), c.operand, &rc);
        ASSERT_EQ(rc, 0u) << c.what;
        const RowView v = Read(out);
        ASSERT_TRUE(v.ok) << c.what << ": " << v.error;
        EXPECT_EQ(v.rgf, c.rgf) << c.what;
    }
    // Flag 2 leaves a merged cell as it was; split clears what merge set.
    ResultCode rc = 1;
    // Flag 3 first sets both vertical bits on cell 0, so that the following edit with flag 2 has
    // something it could wrongly clear.
    Bytes out = Edited(ApplySprmTVertMerge, Row(3), {2, 0, 3}, &rc);
    out = Edited(ApplySprmTVertMerge, out, {2, 0, 2}, &rc);
    EXPECT_EQ(Read(out).rgf[0], uint16_t(vm | vr));
    out = Edited(ApplySprmTMerge, Row(3), {0, 3}, &rc);
    out = Edited(ApplySprmTSplit, out, {0, 3}, &rc);
    EXPECT_EQ(Read(out).rgf, (std::vector<uint16_t>{0, 0, 0}));
}

TEST(TableEdit, MissingDescriptorsAreAddedBeforeTheyAreEdited) {
    // Three columns but only one TC80.
    Bytes def = Cat({W(2 * 3 + 4 + 20), {3}, W(0), W(1), W(2), W(3), Bytes(20, 0)});
    // The definition's cb of 30 agrees with its 31 bytes, so the row is well formed although two
    // of its three descriptors are absent.
    const Bytes row = Cat({W(0), G({{0xD608, def}})});
    ResultCode rc = 1;
    // Cells 1 and 2 have no descriptor yet. The edit has to lengthen the definition by 40 zero
    // bytes and raise its cb to match before it can set their flags, otherwise it would write
    // beyond the sprm.
    const Bytes out = Edited(ApplySprmTMerge, row, {1, 3}, &rc);
    ASSERT_EQ(rc, 0u);
    const RowView v = Read(out);
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.descriptors, 3u);
    EXPECT_EQ(v.rgf, (std::vector<uint16_t>{0, kTcFirstMerged, kTcMerged}));
}

TEST(TableEdit, ShadingAndBordersPerCell) {
    ResultCode rc = 1;
    // Shd80 on cells 1-2 of a row without the sprm: appended with defaults before.
    Bytes out = Edited(ApplySprmTSetShd80, Row(3, false), Cat({{1, 3}, W(0x1234)}), &rc);
    ASSERT_EQ(rc, 0u);
    // The new sprm covers cells from 0 up to the last one shaded, because its entries are found by
    // cell index; cell 0 gets the default 0.
    EXPECT_EQ(Hex(Read(out).cellSprms.at(0xD609)), Hex(Cat({W(0), W(0x1234), W(0x1234)})));

    // A Brc with colour on the left side of cell 0: the TC80's left Brc80 and the colour sprm.
    const Bytes brc = {0x11, 0x22, 0x33, 0x00, 8, 3, 0x45, 0x00};
    // ApplySprmTSetBrc takes one more argument than the Edit type allows. A lambda without
    // captures converts to that function pointer and fixes the last argument to false.
    out = Edited([](const uint8_t* op, uint16_t n, uint8_t* g, uint16_t* len,
                    uint16_t cap) { return ApplySprmTSetBrc(op, n, g, len, cap, false); },
                 Row(2, false), Cat({{12, 0, 1, 0x02}, brc}), &rc);
    ASSERT_EQ(rc, 0u);
    RowView v = Read(out);
    ASSERT_TRUE(v.ok) << v.error;
    // Four bytes of colour per cell. Cell 1 was not edited but still needs an entry, and gets 00
    // 00 00 FF as its default.
    EXPECT_EQ(Hex(v.cellSprms.at(0xD61B)), Hex({0x11, 0x22, 0x33, 0x00, 0, 0, 0, 0xFF}));
    uint16_t pos = 0, len = 0;
    ASSERT_EQ(FindSprm(Sprm::kTDefTable, out.data(), uint16_t(out.size()), true, &pos, &len), 0u);
    // The first descriptor: two bytes of code, then five fixed bytes and two per column for the
    // two columns.
    const uint8_t* tc0 = out.data() + pos + 2 + 5 + 2 * 2;
    EXPECT_EQ(Hex(tc0 + 8, 4), "08 03 00 45"); // left Brc80: width, type, ico kept, flags
    EXPECT_EQ(Hex(tc0 + 4, 4), "00 00 00 00"); // top untouched

    // A row with more columns than sprmTDefTableShd's count byte can describe is refused and
    // left as it was.
    const Bytes wide = Row(26, false);
    // Ten bytes of shading for cell 0. Even this one-cell edit needs an entry for every column: 26
    // columns would take 260 bytes, which does not fit the count byte, while 25 take 250.
    Bytes shd = Cat({{10, 0, 1}, Bytes(10, 7)});
    out = Edited(ApplySprmTSetShd, wide, shd, &rc);
    EXPECT_EQ(rc, kErrTableTooManyColumns);
    EXPECT_EQ(out, wide);
    // 25 columns fit exactly.
    out = Edited(ApplySprmTSetShd, Row(25, false), shd, &rc);
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ(Read(out).cellSprms.at(0xD612).size(), 250u);
}

TEST(TableEdit, EditsThatDoNotFitLeaveTheRowAsItWas) {
    const Bytes row = Row(3);
    struct Case {
        const char* what;
        Edit edit;
        Bytes operand;
    };
    const Case cases[] = {
        {"insert", ApplySprmTInsert, Cat({{1, 2}, W(300)})},
        {"shading appended", ApplySprmTSetShd80, Cat({{0, 1}, W(1)})},
    };
    for (const Case& c : cases) {
        ResultCode rc = 0;
        const Bytes noShd80 = Row(3, false);
        // Shading a row that already has sprm 0xD609 would change it in place without growing, so
        // this case starts from a row that lacks it and has to append.
        const Bytes& base = c.edit == ApplySprmTSetShd80 ? noShd80 : row;
        // Three spare bytes are too few for either edit. The insertion needs 4 bytes for
        // boundaries and 40 for descriptors; the shading sprm needs at least 5, for code, count
        // and one entry.
        const Bytes out = Edited(c.edit, base, c.operand, &rc, uint16_t(base.size() + 3));
        EXPECT_EQ(rc, kErrNoRoom) << c.what;
        EXPECT_EQ(out, base) << c.what;
    }
    // Operands shorter than their sprm: refused.
    ResultCode rc = 0;
    // The insertion operand is four bytes: column, count and a width word. With one byte given,
    // the rest must not be read.
    Edited(ApplySprmTInsert, row, {1}, &rc);
    EXPECT_EQ(rc, kErrSprmMalformed);
    // Inserting past 64 columns is refused.
    Edited(ApplySprmTInsert, Row(63, false), Cat({{0, 2}, W(10)}), &rc);
    // 63 columns and two more make 65, one above the limit.
    EXPECT_EQ(rc, kErrTableTooManyColumns);
    // A row without a definition is left alone.
    const Bytes plain = Cat({W(0), G({{0x2416, {1}}})});
    // Nothing to edit counts as success, not as an error, and the grpprl comes back byte for byte.
    EXPECT_EQ(Edited(ApplySprmTDelete, plain, {0, 1}, &rc), plain);
    EXPECT_EQ(rc, 0u);
}

TEST(NewRows, CellAndRowGrpprls) {
    uint8_t out[2048];
    uint16_t n = 0;
    ASSERT_EQ(CreateCellPapx(1, out, &n, sizeof out), 0u);
    // The first argument, 1, becomes the four-byte operand of 0x6649. The whole grpprl is 2 + 3 +
    // 6 = 11 bytes.
    EXPECT_EQ(Hex(out, n), Hex(Cat({W(0), G({{0x2416, {1}}, {0x6649, D(1)}})})));
    ASSERT_EQ(CreateCellPapx(2, out, &n, sizeof out), 0u);
    // Three bytes more than for depth 1.
    EXPECT_EQ(n, 14u);
    // One byte short of the 14 needed, so the capacity check is tested exactly at its edge.
    EXPECT_EQ(CreateCellPapx(2, out, &n, 13), kErrNoRoom);

    FakeSprmProvider provider;
    struct Case {
        unsigned cells;
        int left, right;
        std::vector<int> boundaries;
    };
    // Worked numbers: without indents the span from -108 to 8748 is 8856, or 2952 for each of
    // three cells. With 0 to 1000 the span from 5 to 774 is 769, and 769 / 2 gives 384, so the
    // inner boundary is 389; the last one is set to 774 itself, which keeps the twip lost in the
    // division. With four cells the width is 2192 and the last boundary is 8774 instead of 8773.
    const Case cases[] = {
        {3, kNoRowIndent, kNoRowIndent, {-108, 2844, 5796, 8748}},
        {2, 0, 1000, {5, 389, 774}}, // the last boundary is the end
        {2, 0, 500, {5, 241, 477}},  // narrow: the minimum width, no forced end
        {1, 100, 200, {5, 241}},     // start past the end: end = start + 1, width 236
        {4, 0, 9000, {5, 2197, 4389, 6581, 8774}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(CreateRowPapx(&provider, 1, c.cells, c.left, c.right, out, &n, sizeof out), 0u);
        const RowView v = Read(Bytes(out, out + n));
        ASSERT_TRUE(v.ok) << v.error;
        EXPECT_EQ(v.itcMac, c.cells);
        EXPECT_EQ(v.descriptors, c.cells);
        EXPECT_EQ(v.boundaries, c.boundaries) << c.cells << " cells";
    }
    EXPECT_EQ(CreateRowPapx(&provider, 1, 65, kNoRowIndent, kNoRowIndent, out, &n, sizeof out),
              kErrTableTooManyColumns);
    // 64 cells do not fit a page's PAPX: the row moves to the Data stream.
    ASSERT_EQ(CreateRowPapx(&provider, 1, 64, kNoRowIndent, kNoRowIndent, out, &n, sizeof out), 0u);
    // Two leading bytes, a two-byte code and a four-byte offset into the Data stream.
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(get_ule16(out + 2), Sprm::kPHugePapx);
}

TEST(NewRows, HugePapxThresholdsAndEvenOffsets) {
    struct Case {
        bool isRow;
        unsigned length;
        bool moves;
    };
    // Both limits are the same once a row's two leading bytes are taken off: 488 - 2 = 486 bytes
    // of sprms move, and 485 stay.
    const Case cases[] = {{true, 487, false},
                          {true, 488, true},
                          {false, 485, false},
                          {false, 486, true},
                          {false, 1001, true}};
    FakeSprmProvider provider;
    provider.SetData({1, 2, 3}); // an odd size, so that the next grpprl needs a pad byte
    for (const Case& c : cases) {
        // A pattern in which neighbouring bytes differ, so that a copy starting at the wrong byte
        // is noticed.
        Bytes g(c.length);
        for (size_t i = 0; i < g.size(); ++i)
            g[i] = uint8_t(i * 7);
        uint8_t out[600];
        uint16_t n = 0;
        ASSERT_EQ(
            CheckHugePapx(&provider, c.isRow, g.data(), uint16_t(g.size()), out, &n, sizeof out),
            0u);
        if (!c.moves) {
            EXPECT_EQ(Bytes(out, out + n), g) << c.length;
            continue;
        }
        // A row keeps its first two bytes in the page and only its sprms move; otherwise the whole
        // grpprl moves and the result is just the six-byte reference.
        const unsigned skip = c.isRow ? 2 : 0;
        ASSERT_EQ(n, 6u + skip) << c.length;
        if (c.isRow) {
            EXPECT_EQ(out[0], g[0]);
            EXPECT_EQ(out[1], g[1]);
        }
        EXPECT_EQ(get_ule16(out + skip), Sprm::kPHugePapx);
        // The offset names a two-byte length, and the sprms follow it. The stream starts with
        // three bytes, so appending without a pad byte would give the odd offset 3.
        const unsigned offset = get_ule32(out + skip + 2);
        EXPECT_EQ(offset % 2, 0u) << c.length;
        const Bytes data = provider.Data();
        ASSERT_LE(offset + 2 + g.size() - skip, data.size());
        EXPECT_EQ(get_ule16(data.data() + offset), g.size() - skip);
        EXPECT_EQ(Bytes(data.begin() + offset + 2, data.begin() + offset + 2 + g.size() - skip),
                  Bytes(g.begin() + skip, g.end()));
        // Applying the reference gives what applying the grpprl inline gives.
        provider.SetData(Bytes(data.begin(), data.end()));
        // (the data stays as it was; next case appends after it)
    }
    // 500 bytes are above the limit and must move, but this provider has no Data stream, so the
    // call has to fail instead of leaving a reference to nothing.
    FakeSprmProvider none;
    none.noData = true;
    Bytes g(500, 0);
    uint8_t out[16];
    uint16_t n = 0;
    EXPECT_EQ(CheckHugePapx(&none, false, g.data(), uint16_t(g.size()), out, &n, sizeof out),
              kErrWordStoreNoMemory);
}

TEST(RowDuplication, CopiesDataStreamGrpprlsOnceAndContinuesMerges) {
    FakeSprmProvider provider;
    // At 0 a grpprl that refers to itself and holds a vertical merge that starts here.
    const Bytes stored = G({{0x646B, D(0)}, {0xD62B, {2, 0, 3}}});
    // The stored block is its length word and 11 bytes of sprms, 13 bytes at offset 0. A copy
    // behind it therefore needs a pad byte to start at an even offset.
    provider.SetData(Cat({W(uint16_t(stored.size())), stored}));
    Bytes def =
        Cat({W(2 * 1 + 4 + 20), {1}, W(0), W(100), W(kTcVertRestart | kTcVertMerge), Bytes(18, 0)});
    Bytes row = Cat({W(0), G({{0x646B, D(0)}, {0xD608, def}})});
    ASSERT_EQ(PrepareRowSprmsForDuplication(&provider, uint16_t(row.size()), row.data(), true, true,
                                            false),
              0u);
    uint16_t pos = 0, len = 0;
    ASSERT_EQ(FindSprm(0x646B, row.data(), uint16_t(row.size()), true, &pos, &len), 0u);
    const unsigned copyAt = get_ule32(row.data() + pos + 2);
    // The row must now refer to its own copy; if it still named offset 0, both rows would share
    // one block and an edit to one would change the other.
    EXPECT_NE(copyAt, 0u);
    EXPECT_EQ(copyAt % 2, 0u);
    const Bytes data = provider.Data();
    // Following the reference inside the stored block would copy that block again, since it names
    // itself. The exact size shows that this did not happen.
    ASSERT_EQ(data.size(), copyAt + 2 + stored.size()); // one copy, no recursion
    const Bytes copy(data.begin() + copyAt + 2, data.end());
    // The copy's own reference is left as it was; its merge now continues.
    EXPECT_EQ(Hex(copy), Hex(G({{0x646B, D(0)}, {0xD62B, {2, 0, 1}}})));
    // The restart bit is cleared and the merge bit stays, so the duplicated row continues the
    // merge instead of starting a second one.
    EXPECT_EQ(Read(row).rgf, (std::vector<uint16_t>{kTcVertMerge}));

    // A reference past the end of the stream gives a result code.
    Bytes bad = Cat({W(0), G({{0x6646, D(9999)}})});
    // The stream is far shorter than 9999 bytes, so the block cannot be read.
    EXPECT_EQ(PrepareRowSprmsForDuplication(&provider, uint16_t(bad.size()), bad.data(), true,
                                            false, true),
              kErrHugePapxNoData);
}

TEST(CellDescriptors, WrittenBackFromTheRowProperties) {
    FakeSprmProvider provider;
    wdSmallTAP tap;
    tap.rgtc[0][0] = kTcFirstMerged;
    tap.rgtc[1][0] = kTcMerged;
    const Bytes row = Row(2, false);
    std::vector<uint8_t> g = row, copy;
    // Both flags are set to true beforehand, so the checks for false below show that the call
    // writes them.
    bool isHuge = true, props = true;
    unsigned hugeOffset = 0, propsOffset = 0;
    ASSERT_EQ(UpdateCellDescriptorSprms(&provider, &tap, &g, &copy, &isHuge, &hugeOffset, &props,
                                        &propsOffset),
              0u);
    EXPECT_FALSE(isHuge);
    EXPECT_FALSE(props);
    EXPECT_EQ(g, row);
    EXPECT_EQ(Read(copy).rgf, (std::vector<uint16_t>{kTcFirstMerged, kTcMerged}));

    // The same row stored in the Data stream.
    const Bytes body(row.begin() + 2, row.end());
    // Two bytes are put before the block, so its length word lies at 2, and an offset that was
    // merely left at 0 would be noticed.
    provider.SetData(Cat({W(0), W(uint16_t(body.size())), body}));
    g = Cat({W(0), G({{0x6646, D(2)}})});
    ASSERT_EQ(UpdateCellDescriptorSprms(&provider, &tap, &g, &copy, &isHuge, &hugeOffset, &props,
                                        &propsOffset),
              0u);
    EXPECT_TRUE(isHuge);
    EXPECT_EQ(hugeOffset, 2u);
    // The grpprl handed back is the stored block without its length word; the unedited bytes stay
    // in `g` and the edited ones go to `copy`.
    EXPECT_EQ(g, body);
    // A stored block lacks the two leading bytes that Read() skips, so they are put back before it
    // is read.
    EXPECT_EQ(Read(Cat({W(0), copy})).rgf, (std::vector<uint16_t>{kTcFirstMerged, kTcMerged}));

    // Vertical-merge flags of a Data-stream grpprl.
    tap.rgtc[1][0] = kTcVertMerge | kTcVertRestart;
    // The cells are named in the reverse of their order in the row, so the flags have to be looked
    // up by the cell number in the operand. Cell 1 now restarts a merge and goes from 0 to 3; cell
    // 0 has no vertical flag and goes from 3 to 0.
    const Bytes merges = G({{0xD62B, {2, 1, 0}}, {0xD62B, {2, 0, 3}}});
    provider.SetData(Cat({W(uint16_t(merges.size())), merges}));
    ASSERT_EQ(UpdateExtendedCellDescriptorSprms(&provider, &tap, 0, &g, &copy), 0u);
    EXPECT_EQ(Hex(copy), Hex(G({{0xD62B, {2, 1, 3}}, {0xD62B, {2, 0, 0}}})));
}

} // namespace

} // namespace test_sprm_table
