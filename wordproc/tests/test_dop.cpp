// The DOP values: where each lies, how much of the DOP is read, and damage in its position.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/stream-file.h"
#include "core/stream-pointer.h"
#include "core/vfile.h"
#include "store-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "wordproc/store/dop.h"
#include "wordproc/store/fib.h"

namespace test_dop {

namespace {

/// A FIB whose fcDop/lcbDop are given, over a pattern-free block.
class DopFixture {
public:
    DopFixture(uint32_t fcDop, uint32_t lcbDop) : m_doc(wdFIB::kBlockSize, 0) {
        put_le16(0xA5EC, m_doc.data());
        put_le16(93, m_doc.data() + 152);
        // Each pair takes 8 bytes, the offset first and the length in the 4 bytes after it, hence
        // the + 4 on the next line.
        put_le32(fcDop, m_doc.data() + wdFIB::kPairsOffset + IFib::kDop * 8);
        put_le32(lcbDop, m_doc.data() + wdFIB::kPairsOffset + IFib::kDop * 8 + 4);
        // A constructor cannot use ASSERT_*, which returns from the function, so a failed Init is
        // reported and Read still runs.
        EXPECT_EQ(m_wd.Init(m_doc.data(), unsigned(m_doc.size())), kResultOk);
        EXPECT_EQ(m_fib.Read(&m_wd, 0), kResultOk);
    }
    // The fixture keeps ownership, so it must outlive any DataLoadParams that holds this pointer.
    DFib* fib() { return &m_fib; }

private:
    // Declared before the stream laid over it, so the bytes are destroyed last.
    std::vector<uint8_t> m_doc;
    DPointerStream m_wd;
    DFib m_fib;
};

/// A table stream in a temporary file: `size` bytes with the DOP fields set at `fcDop`.
class TableFile {
public:
    TableFile(uint32_t size, uint32_t fcDop) {
        // The filler is not zero, so a value taken from a wrong offset shows up: 0xEEEE reads as
        // -4370, which no case expects.
        std::vector<uint8_t> bytes(size, 0xEE);
        auto put = [&](unsigned offset, uint16_t v) {
            // A field is written only when both of its bytes fit, so a table may be shorter than
            // the DOP it is meant to hold.
            if (fcDop + offset + 2 <= size)
                put_le16(v, bytes.data() + fcDop + offset);
        };
        // Stores 0x1F. The reader has to drop the low two bits to get 7.
        put(DDop::kOffsetFtn, (7 << 2) | 0x3);      // nFtn 7 under rncFtn 3
        put(DDop::kOffsetRevMarking, 0x8000);       // fRevMarking
        put(DDop::kOffsetPagHidden, 0x0004);        // fPagHidden
        // Stores 0xFFFD. Shifted as unsigned this gives 0x3FFF, but as a signed 16-bit value it
        // would give -1, the same as a value that was not read.
        put(DDop::kOffsetEdn, (0x3FFF << 2) | 0x1); // nEdn at its widest
        put(DDop::kOffsetNfcFtnRef, 0xFFFE);        // signed: -2
        put(DDop::kOffsetNfcEdnRef, 4);
        m_path = m_dir / "Table.zuv";
        testsupport::WriteAll(m_path, bytes);
        EXPECT_EQ(m_file.Init(m_path.c_str()), kResultOk);
        EXPECT_EQ(m_stream.InitWritable(&m_file, false), kResultOk);
    }
    IZuvShiftStream* stream() { return &m_stream; }

private:
    // Members are destroyed in reverse order: the stream, then the file under it, then the
    // directory that holds both.
    testsupport::ScopedDir m_dir;
    std::string m_path;
    VFile m_file;
    VFileStream m_stream;
};

// A number that was not read is -1 and a flag that was not read is false. The expected rows are
// written in this member order.
struct Values {
    int16_t nfcFtn, nFtn, nfcEdn, nEdn;
    bool pagHidden, revMarking;
    bool operator==(const Values&) const = default;
};

// The order must follow the members of Values; swapping two getters of the same type would still
// compile and compare the wrong fields.
Values Of(const DDop& dop) {
    return {dop.GetFootnoteNumberFormat(), dop.GetFirstFootnoteNumber(),
            dop.GetEndnoteNumberFormat(),  dop.GetFirstEndnoteNumber(),
            dop.GetPaginateHiddenText(),   dop.GetTrackRevisions()};
}

// Lets a failed EXPECT_EQ print the values in readable form.
std::ostream& operator<<(std::ostream& os, const Values& v) {
    return os << v.nfcFtn << ' ' << v.nFtn << ' ' << v.nfcEdn << ' ' << v.nEdn << ' ' << v.pagHidden
              << ' ' << v.revMarking;
}

// The table holds every field in each case and only lcbDop changes, so a missing value can only
// come from the length limit. A 16-bit value appears once lcbDop covers both its bytes: nfcFtnRef,
// at 492, is read from 494 on, while nfcEdnRef, at 494, stays -1 until 496.
TEST(Dop, ReadsOnlyTheValuesWithinLcbDop) {
    const Values initial{-1, -1, -1, -1, false, false};
    const struct {
        uint32_t lcb;
        Values expected;
    } cases[] = {
        {0, initial},
        {3, initial}, // nFtn's second byte is missing
        {4, {-1, 7, -1, -1, false, false}},
        {6, {-1, 7, -1, -1, false, true}},
        {8, {-1, 7, -1, -1, true, true}},
        {54, {-1, 7, -1, 0x3FFF, true, true}},
        {494, {-2, 7, -1, 0x3FFF, true, true}},
        {496, {-2, 7, 4, 0x3FFF, true, true}},
        {600, {-2, 7, 4, 0x3FFF, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lcb);
        DopFixture fib(100, c.lcb);
        TableFile table(800, 100);
        DataLoadParams params;
        params.fib = fib.fib();
        params.tableStream = table.stream();
        DDop dop;
        ASSERT_EQ(dop.Load(params), kResultOk);
        EXPECT_EQ(Of(dop), c.expected);
    }
}

TEST(Dop, PositionOutsideTheTableStreamIsMalformed) {
    // A DOP may end exactly at the end of the stream: 100 + 600 fits in 700 but not in 699. In the
    // third case a 32-bit sum would be 0x100, which looks as if it were inside the table. In the
    // last case the DOP is empty, yet its start beyond the end is still refused.
    const struct {
        uint32_t fc, lcb, tableSize;
        ResultCode rc;
    } cases[] = {
        {100, 600, 700, kResultOk},
        {100, 600, 699, kErrFibMalformed},
        {0xFFFFFF00, 0x200, 700, kErrFibMalformed}, // wraps in 32 bits
        {900, 0, 700, kErrFibMalformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fc);
        DopFixture fib(c.fc, c.lcb);
        // The fields stay at 100 whatever c.fc is, so in the 699-byte case real values lie within
        // reach of a load that must be refused.
        TableFile table(c.tableSize, 100);
        DataLoadParams params;
        params.fib = fib.fib();
        params.tableStream = table.stream();
        DDop dop;
        EXPECT_EQ(dop.Load(params), c.rc);
        if (c.rc != kResultOk) {
            // A refused load must leave the initial values, not a partly read DOP.
            EXPECT_EQ(Of(dop), (Values{-1, -1, -1, -1, false, false}));
        }
    }
    DDop dop;
    // Parameters with neither a FIB nor a table stream set are refused, while Flush and
    // ShiftDataPosition succeed on a DDop that has loaded nothing.
    EXPECT_EQ(dop.Load(DataLoadParams{}), kErrBadArgument);
    EXPECT_EQ(dop.Flush(), kResultOk);
    EXPECT_EQ(dop.ShiftDataPosition(0, 5, nullptr), kResultOk);
}

/// The six values as Python's olefile reads them from the document, for comparison.
const char* const kPeerScript = R"(
import olefile, struct, sys
o = olefile.OleFileIO(sys.argv[1])
wd = o.openstream('WordDocument').read()
flags, = struct.unpack_from('<H', wd, 10)
table = o.openstream('1Table' if flags & 0x200 else '0Table').read()
fc, lcb = struct.unpack_from('<II', wd, 154 + 31 * 8)
dop = table[fc:fc + lcb]
def u16(off):
    return struct.unpack_from('<H', dop, off)[0] if off + 2 <= len(dop) else None
def s16(off):
    return struct.unpack_from('<h', dop, off)[0] if off + 2 <= len(dop) else -1
v = [s16(492), (u16(2) & 0xFFFC) >> 2 if u16(2) is not None else -1, s16(494),
     (u16(52) & 0xFFFC) >> 2 if u16(52) is not None else -1,
     int(bool(u16(6) & 4)) if u16(6) is not None else 0,
     int(bool(u16(4) & 0x8000)) if u16(4) is not None else 0]
print(' '.join(str(x) for x in v))
)";

TEST(DopCorpusPeer, AgreesWithAPeerOnRealDocuments) {
    for (const char* name :
         {"poi/document/simple.doc", "poi/document/53379.doc", "poi/document/test2.doc",
          "poi/document/FancyFoot.doc", "poi/document/MarkAuthorsTable.doc"}) {
        SCOPED_TRACE(name);
        const std::string path = testsupport::CorpusPath(name);
        storetest::FakePlatformExtender ext;
        // The prefix "3" given here becomes the start of the file names opened below, so the
        // copies must be made first.
        ASSERT_EQ(storetest::MakeWorkingCopies(path, &ext, "3"), kResultOk);
        VFile wdFile, tableFile;
        VFileStream wd, tableStream;
        ASSERT_EQ(wdFile.Init(ext.PathOf("3WdDoc.zuv").c_str()), kResultOk);
        ASSERT_EQ(wd.InitWritable(&wdFile, false), kResultOk);
        ASSERT_EQ(tableFile.Init(ext.PathOf("3Table.zuv").c_str()), kResultOk);
        ASSERT_EQ(tableStream.InitWritable(&tableFile, false), kResultOk);
        DFib fib;
        // Load finds the DOP through the FIB's position and length, so the FIB has to be read
        // before it.
        ASSERT_EQ(fib.Read(&wd, 0), kResultOk);
        DataLoadParams params;
        params.fib = &fib;
        params.tableStream = &tableStream;
        DDop dop;
        ASSERT_EQ(dop.Load(params), kResultOk);
        const Values v = Of(dop);
        std::ostringstream ours;
        // The comparison is on text, so order, single spaces, flags as 0 or 1 and the final
        // newline must match what the script prints.
        ours << v.nfcFtn << ' ' << v.nFtn << ' ' << v.nfcEdn << ' ' << v.nEdn << ' '
             << int(v.pagHidden) << ' ' << int(v.revMarking) << '\n';
        // The peer gets the original document and finds the streams itself, so it also checks the
        // working copies and the FIB reading.
        const auto peer = testsupport::Run({"/usr/bin/python3", "-c", kPeerScript, path});
        ASSERT_EQ(peer.status, 0) << peer.err;
        EXPECT_EQ(ours.str(), peer.out);
    }
}

} // namespace

} // namespace test_dop
