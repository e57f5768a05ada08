// The FIB: its block layout, the extra pairs, saving, following the table stream's notices, and
// the domain manager built on it. Synthetic blocks show single faults; working copies of corpus
// documents of several Word versions show the whole round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/messages.h"
#include "core/stream-file.h"
#include "core/stream-pointer.h"
#include "core/vfile.h"
#include "store-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream-buffer.h"

namespace test_fib {

namespace {

using storetest::FakePlatformExtender;

/// A WordDocument image: an 898-byte block whose bytes are a pattern, with cbRgFcLcb and the
/// given extra pairs after it, and `tail` further bytes.
std::vector<uint8_t> MakeWordDocument(uint16_t cbRgFcLcb, unsigned extraPairsPresent,
                                      unsigned tail = 16) {
    // With cbRgFcLcb 93 and no extra pairs this is 898 + 0 + 16 = 914 bytes. The pattern steps by
    // 7 modulo 256, so neighbouring bytes always differ and a field decoded one byte off gives a
    // different value. The tail carries the pattern too, which makes a read past the last pair
    // visible instead of returning zeros.
    std::vector<uint8_t> bytes(wdFIB::kBlockSize + extraPairsPresent * 8 + tail);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    // These two fields must overwrite the pattern: the identifier at offset 0 and the pair count
    // at offset 152. The count is passed apart from the number of pairs really present, so a test
    // can make the two disagree.
    put_le16(0xA5EC, bytes.data());
    put_le16(cbRgFcLcb, bytes.data() + 152);
    return bytes;
}

// Each pair takes eight bytes, fc first and lcb four bytes later. Nothing checks id: from 93
// upwards the write lands behind the block, among the extra pairs or past the vector's end.
void PutPair(std::vector<uint8_t>& doc, unsigned id, uint32_t fc, uint32_t lcb) {
    put_le32(fc, doc.data() + wdFIB::kPairsOffset + id * 8);
    put_le32(lcb, doc.data() + wdFIB::kPairsOffset + id * 8 + 4);
}

// Extra pairs start where the fixed block ends, so extra 5 has its fc at 898 + 40 = 938. The
// document must have been made with more than `index` extra pairs, or the write falls into the
// tail or outside the vector.
void PutExtra(std::vector<uint8_t>& doc, unsigned index, uint32_t fc, uint32_t lcb) {
    put_le32(fc, doc.data() + wdFIB::kBlockSize + index * 8);
    put_le32(lcb, doc.data() + wdFIB::kBlockSize + index * 8 + 4);
}

/// A writable stream over a file of a test's temporary folder holding `bytes`.
class FileImage {
public:
    // The file has to exist with its content before Init opens it, and the stream needs an
    // initialised file. The checks are EXPECT and not ASSERT because ASSERT returns from the
    // function, which googletest does not support in a constructor.
    explicit FileImage(const std::vector<uint8_t>& bytes) {
        m_path = m_dir / "WdDoc.zuv";
        testsupport::WriteAll(m_path, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(m_file.Init(m_path.c_str()), kResultOk);
        EXPECT_EQ(m_stream.InitWritable(&m_file, false), kResultOk);
    }
    // This pointer is lent: it is valid as long as the FileImage lives, so a DFib reading from it
    // is declared after the image and is destroyed before it.
    IZuvShiftStream* stream() { return &m_stream; }
    std::vector<uint8_t> Bytes() {
        (void)m_file.FlushBuffer(); // the check below reads the file itself
        const std::string s = testsupport::ReadAll<std::string>(m_path);
        return {s.begin(), s.end()};
    }

private:
    // Members are destroyed in reverse order, so the stream goes before the file it was given and
    // the folder goes last. Moving m_dir down would remove the folder while the file object still
    // exists.
    testsupport::ScopedDir m_dir;
    std::string m_path;
    VFile m_file;
    VFileStream m_stream;
};

/// Sends a size or shift notice as a stream buffer does.
ResultCode Notify(IListener* fib, uint32_t type, uint32_t position, int32_t delta,
                  IZuvShiftStream* stream = nullptr) {
    // Any type other than kShift is sent as a size notice. The message is created here and
    // released here after the listener returns. A null stream, the default, does not match the
    // stream the FIB was read from, so such a notice is applied and not ignored.
    DStreamNotifyMessage* message = nullptr;
    if (type == WordMessage::kShift)
        message = new DShiftNotifyMessage();
    else
        message = new DSizeNotifyMessage();
    message->Set(position, delta, stream, 1);
    const ResultCode rc = fib->HandleMessage(WordChannel::kStreamNotify, message);
    message->Release();
    return rc;
}

// Each count gets its own value, so two swapped offsets cannot cancel out. The getters are called
// through member pointers, which keeps offset, value and getter together in one row.
TEST(Fib, DecodesFieldsAtTheirBlockOffsets) {
    auto doc = MakeWordDocument(93, 0);
    struct Field {
        unsigned offset;
        uint32_t value;
        uint32_t (DFib::*get)();
    } fields[] = {
        {76, 1000, &DFib::GetMainTextCount},         {80, 21, &DFib::GetFootnoteTextCount},
        {84, 33, &DFib::GetHeaderTextCount},         {92, 45, &DFib::GetCommentTextCount},
        {96, 57, &DFib::GetEndnoteTextCount},        {100, 69, &DFib::GetTextboxTextCount},
        {104, 71, &DFib::GetHeaderTextboxTextCount},
    };
    for (const Field& f : fields)
        put_le32(f.value, doc.data() + f.offset);
    // Offset 88 has no row in the table above, but its count still takes part in the total, which
    // is checked below.
    put_le32(5, doc.data() + 88); // the old macro-text count
    PutPair(doc, IFib::kDop, 0x1234, 544);
    PutPair(doc, IFib::kClx, 0x2000, 77);
    put_le16(0x1208, doc.data() + 10);
    FileImage image(doc);
    DFib fib;
    ASSERT_EQ(fib.Read(image.stream(), 0), kResultOk);
    for (const Field& f : fields)
        EXPECT_EQ((fib.*f.get)(), f.value) << "offset " << f.offset;
    // The sum is 1301 and includes the 5 from offset 88. Leaving that count out would give 1296
    // and shift every position computed from the total.
    EXPECT_EQ(fib.GetTotalTextCount(), 1000u + 21 + 33 + 5 + 45 + 57 + 69 + 71);
    EXPECT_EQ(fib.GetDataPos(IFib::kDop), 0x1234u);
    EXPECT_EQ(fib.GetDataLength(IFib::kDop), 544u);
    EXPECT_EQ(fib.GetDataPos(IFib::kClx), 0x2000u);
    EXPECT_EQ(fib.GetFib()->flags, 0x1208);
    EXPECT_EQ(fib.GetFib()->wIdent, 0xA5EC);
    // The stored count is taken relative to the 93 pairs of the block, so 93 itself means no extra
    // pairs.
    EXPECT_EQ(fib.GetFib()->extraCount, 0u);
    // The engine's own entries start empty whatever the bytes say.
    for (unsigned id = 93; id < 98; ++id) {
        // Starting at 1 proves that the call writes both outputs. Pairs 93 and 94 would fall on
        // the 16 patterned tail bytes, so a decoder running past the block would show non-zero
        // values here.
        uint32_t fc = 1, lcb = 1;
        fib.get_fc_lcb(IFib::FcLcbDefined(id), &fc, &lcb);
        EXPECT_EQ(fc, 0u) << id;
        EXPECT_EQ(lcb, 0u) << id;
    }
}

// A count of 100 gives 100 - 93 = 7 extra pairs, so the written part is 898 + 56 = 954 bytes of a
// 970-byte file. Patterned bytes in fields no other test looks at are covered too, since the
// comparison is over the whole file.
TEST(Fib, WriteLaysOutWhatReadDecodedByteForByte) {
    auto doc = MakeWordDocument(100, 7);
    FileImage image(doc);
    DFib fib;
    ASSERT_EQ(fib.Read(image.stream(), 0), kResultOk);
    // Corrupt the file's copy so that only a faithful re-encoding restores it.
    std::vector<uint8_t> zeroed(doc.size(), 0);
    // After this overwrite the stream stands at its end, position 970. Write takes no position, so
    // it must go back to where the block was read from by itself.
    ASSERT_EQ(image.stream()->Seek(0, IZuvStream::kFromStart), kResultOk);
    unsigned written = 0;
    ASSERT_EQ(image.stream()->Write(unsigned(zeroed.size()), zeroed.data(), &written), kResultOk);
    ASSERT_EQ(fib.Write(), kResultOk);
    auto after = image.Bytes();
    // The first 954 bytes must be back as they were, and the 16 tail bytes must still be the zeros
    // written above. A Write that ran on past the pairs would change them.
    std::vector<uint8_t> expected(doc.begin(), doc.begin() + wdFIB::kBlockSize + 7 * 8);
    expected.resize(doc.size(), 0); // nothing after the pairs is written
    EXPECT_EQ(after, expected);
}

TEST(Fib, ExtraPairsFollowCbRgFcLcbAndMustFitTheStream) {
    // The extra pairs begin at 898. With 90 of them the stream must hold 898 + 720 = 1618 bytes,
    // which the third row has exactly. The fourth has 898 + 712 + 4 = 1614, four bytes short. The
    // last row asks for 65442 pairs, over half a million bytes, from a stream with room for three.
    // The row with 60 guards the subtraction: 60 - 93 in unsigned arithmetic would become a huge
    // count.
    struct Case {
        uint16_t cb;
        unsigned present; // extra pairs in the stream
        unsigned tail;
        ResultCode rc;
        uint32_t extra;
    } cases[] = {
        {93, 0, 0, kResultOk, 0},            // Word 97: no extra pairs
        {60, 0, 0, kResultOk, 0},            // fewer than 93: still none
        {183, 90, 0, kResultOk, 90},         // Word 2007, exactly to the stream's end
        {183, 89, 4, kErrFibMalformed, 0},   // the last pair cut short
        {0xFFFF, 3, 0, kErrFibMalformed, 0}, // a count the stream cannot hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cb);
        auto doc = MakeWordDocument(c.cb, c.present, c.tail);
        FileImage image(doc);
        DFib fib;
        EXPECT_EQ(fib.Read(image.stream(), 0), c.rc);
        // On a DFib that has read nothing before, a refused block leaves GetFib null, so callers
        // must check the result of Read before using it.
        if (c.rc == kResultOk)
            EXPECT_EQ(fib.GetFib()->extraCount, c.extra);
        else
            EXPECT_EQ(fib.GetFib(), nullptr);
    }
}

// 897 bytes is one short of the block, the smallest possible cut. Read has to judge the new block
// completely before it replaces anything, since a failure must leave both the old pairs and the
// old stream in place.
TEST(Fib, ShortBlockIsMalformedAndKeepsAnEarlierRead) {
    auto good = MakeWordDocument(93, 0);
    PutPair(good, IFib::kStshf, 900, 40);
    std::vector<uint8_t> shortDoc(good.begin(), good.begin() + 897);
    DPointerStream whole;
    ASSERT_EQ(whole.Init(good.data(), unsigned(good.size())), kResultOk);
    DPointerStream cut;
    ASSERT_EQ(cut.Init(shortDoc.data(), unsigned(shortDoc.size())), kResultOk);
    DFib fib;
    ASSERT_EQ(fib.Read(&whole, 0), kResultOk);
    EXPECT_EQ(fib.Read(&cut, 0), kErrFibMalformed);
    EXPECT_EQ(fib.GetDataPos(IFib::kStshf), 900u);
    // Fields and stream have to stay together. If the failed read had switched the stream, a later
    // Write would put the old fields into the wrong one.
    EXPECT_EQ(fib.GetStream(), &whole);
    EXPECT_EQ(fib.Read(nullptr, 0), kErrBadArgument);
    // Flush on an object that never had a successful Read reports kErrNotInitialised, so there is
    // a defined result instead of an access through a null block.
    DFib unread;
    EXPECT_EQ(unread.Flush(), kErrNotInitialised);
}

// The cache has no position and length pair of its own in the file. Its position is kept in the fc
// field of pair 63 and its length in the fc field of pair 64. So the length reads 240, the fc of
// 64, and not 11 or 12, which are the lcb fields.
TEST(Fib, CacheIdRedirectsToTheFcFieldsOf63And64) {
    auto doc = MakeWordDocument(93, 0);
    PutPair(doc, IFib::kPgdMotherOldOld, 5000, 11);
    PutPair(doc, IFib::kBkdMotherOldOld, 240, 12);
    DPointerStream s;
    ASSERT_EQ(s.Init(doc.data(), unsigned(doc.size())), kResultOk);
    DFib fib;
    ASSERT_EQ(fib.Read(&s, 0), kResultOk);
    EXPECT_EQ(fib.GetDataPos(IFib::kParaListCache), 5000u);
    EXPECT_EQ(fib.GetDataLength(IFib::kParaListCache), 240u);
    uint32_t fc = 1, lcb = 1;
    fib.get_fc_lcb(IFib::kParaListCache, &fc, &lcb); // the raw entry, not redirected
    EXPECT_EQ(fc, 0u);
    EXPECT_EQ(lcb, 0u);
    // The setters take the same detour as the getters. The lcb fields of 63 and 64 must keep their
    // 11 and 12, because they belong to those pairs and not to the cache.
    fib.SetDataPos(IFib::kParaListCache, 7000);
    fib.SetDataLength(IFib::kParaListCache, 320);
    fib.get_fc_lcb(IFib::kPgdMotherOldOld, &fc, &lcb);
    EXPECT_EQ(fc, 7000u);
    EXPECT_EQ(lcb, 11u);
    fib.get_fc_lcb(IFib::kBkdMotherOldOld, &fc, &lcb);
    EXPECT_EQ(fc, 320u);
    EXPECT_EQ(lcb, 12u);
    // Numbers beyond the table read as empty and are not stored.
    fib.SetDataPos(IFib::FcLcbDefined(500), 9);
    EXPECT_EQ(fib.GetDataPos(IFib::FcLcbDefined(500)), 0u);
}

// The limit passed in is 150, which is what counts here and not the size of the stream the FIB
// came from. 100 + 50 ends exactly at the limit and passes, while 100 + 51 = 151 does not. An
// empty structure at 150 is allowed. 0xFFFFFFF0 + 0x20 would be 0x10 in 32 bits and look small, so
// the sum must not be allowed to wrap.
TEST(Fib, CheckedRangeRefusesStructuresBeyondTheStream) {
    auto doc = MakeWordDocument(93, 0);
    PutPair(doc, IFib::kStshf, 100, 50);
    PutPair(doc, IFib::kClx, 100, 51);
    PutPair(doc, IFib::kDop, 0xFFFFFFF0, 0x20); // wraps in 32 bits
    PutPair(doc, IFib::kPlcfSed, 150, 0);
    DPointerStream s;
    ASSERT_EQ(s.Init(doc.data(), unsigned(doc.size())), kResultOk);
    DFib fib;
    ASSERT_EQ(fib.Read(&s, 0), kResultOk);
    struct Case {
        IFib::FcLcbDefined id;
        ResultCode rc;
    } cases[] = {{IFib::kStshf, kResultOk},
                 {IFib::kPlcfSed, kResultOk},
                 {IFib::kClx, kErrFibMalformed},
                 {IFib::kDop, kErrFibMalformed}};
    for (const Case& c : cases) {
        uint32_t fc = 1, lcb = 1;
        EXPECT_EQ(GetCheckedDataRange(&fib, c.id, 150u, &fc, &lcb), c.rc) << c.id;
        // Both outputs are cleared on refusal, so a caller that goes on regardless sees an empty
        // structure and not the bad range.
        if (c.rc != kResultOk) {
            EXPECT_EQ(fc, 0u);
            EXPECT_EQ(lcb, 0u);
        }
    }
}

// A flush notice travels on the same channel as the size and shift notices. The FIB answers it
// with an error code and leaves its pairs as they are, so a sender must expect that code from this
// listener.
TEST(Fib, OnlyTypesSevenAndEightAreHandled) {
    auto doc = MakeWordDocument(93, 0);
    PutPair(doc, IFib::kClx, 100, 10);
    DPointerStream s;
    ASSERT_EQ(s.Init(doc.data(), unsigned(doc.size())), kResultOk);
    DFib fib;
    ASSERT_EQ(fib.Read(&s, 0), kResultOk);
    auto* flush = new DFlushNotifyMessage();
    EXPECT_EQ(fib.HandleMessage(WordChannel::kStreamNotify, flush), kErrWordStoreUnknownMessage);
    flush->Release();
    EXPECT_EQ(fib.GetDataPos(IFib::kClx), 100u);
}

/// A FIB with pairs placed for the notice rules: pair id -> {fc, lcb}.
struct NoticeCase {
    const char* what;
    uint32_t type;
    uint32_t position;
    int32_t delta;
    unsigned id; // the pair to look at (100 + n: extra pair n)
    uint32_t fc;
    uint32_t lcb;
};

// The rules, in numbers: a shift at 1000 moves pairs whose fc is greater than 1000, so the one at
// 1000 stays and the one at 2000 goes to 2008. A size notice changes the lcb where fc <= position
// < fc + lcb, so for 1000 and 200 position 1199 counts and 1200 does not. The cache spans 3000 to
// 4100, so 4099 adds to its length and 4100 does not.
TEST(Fib, NoticesMoveAndGrowPairsByTheirRules) {
    auto doc = MakeWordDocument(183, 90);
    // The pattern would leave arbitrary positions in the unused pairs. Cleared, they lie before
    // every notice and are empty, so only the pairs placed below can react.
    for (unsigned id = 0; id < 93; ++id)
        PutPair(doc, id, 0, 0);
    for (unsigned i = 0; i < 90; ++i)
        PutExtra(doc, i, 0, 0);
    PutPair(doc, IFib::kStshf, 1000, 200);
    PutPair(doc, IFib::kClx, 2000, 50);
    // The cache: position 3000, length 1100 (an fc beyond the notices' position, so that only
    // its exception keeps it from moving).
    PutPair(doc, IFib::kPgdMotherOldOld, 3000, 0);
    PutPair(doc, IFib::kBkdMotherOldOld, 1100, 0);
    // These pairs would qualify by position for both kinds of notice, which is what makes the skip
    // rows meaningful.
    for (unsigned id : {77u, 78u, 79u})
        PutPair(doc, id, 2500, 40);
    PutExtra(doc, 26, 2500, 40); // fcDocUndo
    PutExtra(doc, 5, 2600, 30);
    const NoticeCase cases[] = {
        {"shift at a pair's fc leaves it", WordMessage::kShift, 1000, 8, IFib::kStshf, 1000, 200},
        {"shift before a pair moves it", WordMessage::kShift, 1000, 8, IFib::kClx, 2008, 50},
        {"shift moves the cache position", WordMessage::kShift, 1000, 8, 63, 3008, 0},
        {"shift leaves the cache length", WordMessage::kShift, 1000, 8, 64, 1100, 0},
        {"shift skips 77", WordMessage::kShift, 1000, 8, 77, 2500, 40},
        {"shift skips 79", WordMessage::kShift, 1000, 8, 79, 2500, 40},
        {"shift skips fcDocUndo", WordMessage::kShift, 1000, 8, 126, 2500, 40},
        {"shift moves other extras", WordMessage::kShift, 1000, -8, 105, 2592, 30},
        {"size at fc grows", WordMessage::kSize, 1000, 8, IFib::kStshf, 1000, 208},
        {"size inside grows", WordMessage::kSize, 1199, -8, IFib::kStshf, 1000, 192},
        {"size at fc+lcb does not", WordMessage::kSize, 1200, 8, IFib::kStshf, 1000, 200},
        {"size skips 78", WordMessage::kSize, 2500, 8, 78, 2500, 40},
        {"size skips fcDocUndo", WordMessage::kSize, 2500, 8, 126, 2500, 40},
        {"size grows other extras", WordMessage::kSize, 2600, 8, 105, 2600, 38},
        {"size in the cache grows its length", WordMessage::kSize, 4099, 4, 64, 1104, 0},
        {"size past the cache does not", WordMessage::kSize, 4100, 4, 64, 1100, 0},
        {"zero delta changes nothing", WordMessage::kSize, 1000, 0, IFib::kStshf, 1000, 200},
    };
    // Every case reads the document into a new DFib, so the expected values start from the pairs
    // placed above and the order of the rows does not matter.
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.what);
        DPointerStream s;
        ASSERT_EQ(s.Init(doc.data(), unsigned(doc.size())), kResultOk);
        DFib fib;
        ASSERT_EQ(fib.Read(&s, 0), kResultOk);
        ASSERT_EQ(Notify(&fib, c.type, c.position, c.delta), kResultOk);
        uint32_t fc = 0, lcb = 0;
        // Numbers from 100 up address the extra pairs, so 126 is extra pair 26 and 105 is extra
        // pair 5. The table has no fixed pair numbers that high.
        if (c.id >= 100) {
            fc = fib.GetFib()->extraPairs[c.id - 100].fc;
            lcb = fib.GetFib()->extraPairs[c.id - 100].lcb;
        } else {
            fib.get_fc_lcb(IFib::FcLcbDefined(c.id), &fc, &lcb);
        }
        EXPECT_EQ(fc, c.fc);
        EXPECT_EQ(lcb, c.lcb);
    }
}

TEST(Fib, NoticesAboutItsOwnWordDocumentStreamAreIgnored) {
    // The text buffers announce WordDocument edits on the same channel: they must not move
    // table-stream positions.
    auto doc = MakeWordDocument(93, 0);
    PutPair(doc, IFib::kClx, 2000, 50);
    FileImage image(doc);
    DFib fib;
    ASSERT_EQ(fib.Read(image.stream(), 0), kResultOk);
    // Both notices would otherwise hit the pair: the size at 2000 would make its length 58, and
    // the shift at 1000 would move it to 2008. The FIB tells them apart by the stream in the
    // message, and an ignored notice still returns kResultOk.
    ASSERT_EQ(Notify(&fib, WordMessage::kSize, 2000, 8, image.stream()), kResultOk);
    ASSERT_EQ(Notify(&fib, WordMessage::kShift, 1000, 8, image.stream()), kResultOk);
    EXPECT_EQ(fib.GetDataPos(IFib::kClx), 2000u);
    EXPECT_EQ(fib.GetDataLength(IFib::kClx), 50u);
}

TEST(Fib, SubDocumentsAndTotals) {
    auto doc = MakeWordDocument(93, 0);
    // Eight counts of four bytes lie from 76 to 104. All must be cleared, including the one at 88,
    // because the pattern would otherwise give the document sub-documents from the start.
    for (unsigned off = 76; off <= 104; off += 4)
        put_le32(0, doc.data() + off);
    put_le32(40, doc.data() + 76);
    DPointerStream s;
    ASSERT_EQ(s.Init(doc.data(), unsigned(doc.size())), kResultOk);
    DFib fib;
    ASSERT_EQ(fib.Read(&s, 0), kResultOk);
    EXPECT_FALSE(fib.HasSubDocuments());
    fib.AdjustHeaderTextboxTextCount(3);
    EXPECT_TRUE(fib.HasSubDocuments());
    EXPECT_EQ(fib.GetTotalTextCount(), 43u);
    // Taking the 3 back leaves just the main text, so the next check depends on the macro count
    // alone.
    fib.AdjustHeaderTextboxTextCount(-3);
    fib.GetFib()->longValues[DFib::kLongMacroText] = 2; // the old macro text counts too
    EXPECT_TRUE(fib.HasSubDocuments());
}

// --- the domain manager -------------------------------------------------------------------

/// Counts main 100, footnotes 10, headers 20, comments 30, endnotes 40, text boxes 50, header
/// text boxes 60 (document CPs: 0, 100, 110, 130, 160, 200, 250, end 310).
class DomainTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_doc = MakeWordDocument(93, 0);
        // The order is that of the block, so the zero in fourth place is the macro count at offset
        // 88. It has no domain of its own, and a non-zero value would upset the sums the tests
        // expect.
        const uint32_t counts[] = {100, 10, 20, 0, 30, 40, 50, 60};
        for (unsigned i = 0; i < 8; ++i)
            put_le32(counts[i], m_doc.data() + 76 + i * 4);
        ASSERT_EQ(m_stream.Init(m_doc.data(), unsigned(m_doc.size())), kResultOk);
        ASSERT_EQ(m_fib.Read(&m_stream, 0), kResultOk);
    }
    // The FIB keeps a pointer to the stream it was read from, so m_fib is declared last and is
    // destroyed first.
    std::vector<uint8_t> m_doc;
    DPointerStream m_stream;
    DFib m_fib;
};

// Domain starts are running sums of the counts, and each end is exclusive: 99 is still main text
// and 100 is the first footnote position. Positions past the end at 310, such as 5000, fall to the
// last domain instead of failing.
TEST_F(DomainTest, GetDomainAndNextOffsets) {
    DDomainManager dm(&m_fib);
    const struct {
        uint32_t cp;
        DomainType domain;
    } cps[] = {{0, kDomainMain},
               {99, kDomainMain},
               {100, kDomainFootnotes},
               {110, kDomainHeaders},
               {130, kDomainComments},
               {159, kDomainComments},
               {160, kDomainEndnotes},
               {200, kDomainTextBoxes},
               {249, kDomainTextBoxes},
               {250, kDomainHeaderTextBoxes},
               {5000, kDomainHeaderTextBoxes}};
    for (const auto& c : cps)
        EXPECT_EQ(dm.GetDomain(c.cp), c.domain) << c.cp;
    // The next offset of a domain is its start plus its size. For comments that is 130 + 30 = 160,
    // where the endnotes begin.
    const uint32_t next[] = {100, 110, 130, 160, 200, 250, 310};
    for (unsigned d = 0; d < 7; ++d)
        EXPECT_EQ(dm.GetNextDomainOffset(DomainType(d)), next[d]) << d;
}

// Footnotes cover document positions 100 to 110. Adding the start gives 100 + 3 = 103. In the
// other direction a position before the domain becomes 0 whatever the flag says, while one behind
// it is cut to the size only with the flag set: 150 gives 50 without it and 10 with it.
TEST_F(DomainTest, ConversionsAndClamping) {
    DDomainManager dm(&m_fib);
    bool changed = false;
    dm.SetCurrentDomain(kDomainFootnotes, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(dm.GetCurrentDomainSize(), 10u);
    uint32_t out = 0;
    dm.DomainCP2DocumentCP(3, &out);
    EXPECT_EQ(out, 103u);
    dm.DocumentCP2DomainCP(50, &out, false); // a main-text CP
    EXPECT_EQ(out, 0u);
    dm.DocumentCP2DomainCP(150, &out, false);
    EXPECT_EQ(out, 50u);
    dm.DocumentCP2DomainCP(150, &out, true);
    EXPECT_EQ(out, 10u);
    // The range comes in as document positions and goes out as domain positions, both in the same
    // variables: 105 becomes 5, and 400 is cut to the size, 10. The call is therefore not
    // repeatable on its own result. Null pointers are accepted.
    uint32_t start = 105, end = 400;
    dm.RestrictRangeToDomain(&start, &end);
    EXPECT_EQ(start, 5u);
    EXPECT_EQ(end, 10u);
    dm.RestrictRangeToDomain(nullptr, nullptr);
    uint32_t cp = 110; // the domain's end as a document CP is allowed
    dm.RestrictOffset(&cp, false);
    EXPECT_EQ(cp, 110u);

    dm.SetCurrentDomain(kDomainHeaderTextBoxes, nullptr);
    dm.DomainCP2DocumentCP(1, &out);
    EXPECT_EQ(out, 251u);
}

// The change log and the saved state see the domains through IDomainMap: the adapter answers
// what the manager answers.
TEST_F(DomainTest, MapSeamAnswersAsTheManager) {
    // The adapter holds no current domain of its own: a change made through it is seen in the
    // manager. Comments start at 130, so 5 maps to 135, and 170 maps to 40, or to 30 when clamped
    // to the domain's size.
    DDomainManager dm(&m_fib);
    DDomainManagerMap map(&dm);
    bool changed = false;
    map.SetCurrentDomain(kDomainComments, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(map.GetCurrentDomain(), kDomainComments);
    EXPECT_EQ(dm.GetCurrentDomain(), kDomainComments);
    EXPECT_EQ(map.DomainCP2DocumentCP(5), 135u);
    EXPECT_EQ(map.DocumentCP2DomainCP(170, false), 40u);
    EXPECT_EQ(map.DocumentCP2DomainCP(170, true), 30u);
    EXPECT_EQ(map.GetDomain(205), kDomainTextBoxes);
}

// The manager caches the size of the current domain when the domain changes. After the FIB's count
// has been raised to 35 behind its back, selecting the same domain again still reports 30.
TEST_F(DomainTest, SameDomainDoesNotRefetchAndUpdatesReachTheFib) {
    DDomainManager dm(&m_fib);
    EXPECT_EQ(dm.GetCurrentDomainSize(), 100u);
    dm.SetCurrentDomain(kDomainComments, nullptr);
    m_fib.AdjustCommentTextCount(5); // behind the manager's back
    // Set to true beforehand, so the false below shows that the call writes the flag even when
    // nothing changed.
    bool changed = true;
    dm.SetCurrentDomain(kDomainComments, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(dm.GetCurrentDomainSize(), 30u);
    // The change is applied to both sides as a difference, not copied across: the cache goes from
    // 30 to 26 and the FIB from 35 to 31. An earlier disagreement between the two therefore
    // remains.
    dm.UpdateDomainSize(-4);
    EXPECT_EQ(dm.GetCurrentDomainSize(), 26u);
    EXPECT_EQ(m_fib.GetCommentTextCount(), 31u);
    // A value past the last domain keeps the cached size and touches no count.
    dm.SetCurrentDomain(DomainType(9), &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(dm.GetCurrentDomainSize(), 26u);
    const uint32_t total = m_fib.GetTotalTextCount();
    dm.UpdateDomainSize(7);
    EXPECT_EQ(m_fib.GetTotalTextCount(), total);
    uint32_t out = 0;
    // A domain number outside the known ones has start 0, so positions pass through unchanged.
    dm.DomainCP2DocumentCP(12, &out);
    EXPECT_EQ(out, 12u);
}

// Headers, number 2, and header text boxes, number 6, are not displayable. Numbers 7 and 8 lie
// past the last domain and must answer false as well.
TEST(DomainManager, DisplayableDomains) {
    const bool expected[] = {true, true, false, true, true, true, false, false, false};
    for (unsigned d = 0; d < 9; ++d)
        EXPECT_EQ(DDomainManager::IsDisplayableDomain(DomainType(d)), expected[d]) << d;
}

// With every other domain empty, the position just behind the main text belongs to no domain's
// range, and GetDomain falls through to the last one. Position 40 is therefore reported as header
// text boxes although that domain has no text.
TEST(DomainManager, MainTextOnly) {
    auto doc = MakeWordDocument(93, 0);
    for (unsigned off = 76; off <= 104; off += 4)
        put_le32(0, doc.data() + off);
    put_le32(40, doc.data() + 76);
    DPointerStream s;
    ASSERT_EQ(s.Init(doc.data(), unsigned(doc.size())), kResultOk);
    DFib fib;
    ASSERT_EQ(fib.Read(&s, 0), kResultOk);
    DDomainManager dm(&fib);
    for (uint32_t cp : {0u, 39u})
        EXPECT_EQ(dm.GetDomain(cp), kDomainMain);
    EXPECT_EQ(dm.GetDomain(40), kDomainHeaderTextBoxes);
}

// --- working copies of real documents -----------------------------------------------------

/// Documents of Word 97 (93 pairs), 2000 (108), 2002 (136), 2003 (164) and 2007 (183).
const char* const kDocuments[] = {"poi/document/simple.doc", "poi/document/53379.doc",
                                  "poi/document/footnote.doc", "poi/document/test2.doc",
                                  "poi/document/FancyFoot.doc"};

class FibCorpus : public ::testing::TestWithParam<const char*> {
protected:
    // The order matters: copies first, then files, then the streams over them, then the FIB. An
    // ASSERT that fails here ends the set-up, and googletest then does not run the test body. The
    // FIB is read from m_wd, so that is the stream whose notices it ignores, while notices about
    // m_table move its pairs.
    void SetUp() override {
        ASSERT_EQ(storetest::MakeWorkingCopies(testsupport::CorpusPath(GetParam()), &m_ext, "7"),
                  kResultOk);
        m_wdPath = m_ext.PathOf(std::string("7") + kWordDocumentFileName);
        m_tablePath = m_ext.PathOf(std::string("7") + kTableFileName);
        ASSERT_EQ(m_wdFile.Init(m_wdPath.c_str()), kResultOk);
        ASSERT_EQ(m_wd.InitWritable(&m_wdFile, false), kResultOk);
        ASSERT_EQ(m_tableFile.Init(m_tablePath.c_str()), kResultOk);
        ASSERT_EQ(m_table.InitWritable(&m_tableFile, false), kResultOk);
        ASSERT_EQ(m_fib.Read(&m_wd, 0), kResultOk);
    }
    std::string Read(const std::string& path) {
        (void)m_wdFile.FlushBuffer(); // the comparisons read the files themselves
        (void)m_tableFile.FlushBuffer();
        return testsupport::ReadAll<std::string>(path);
    }

    FakePlatformExtender m_ext;
    std::string m_wdPath, m_tablePath;
    VFile m_wdFile, m_tableFile;
    VFileStream m_wd, m_table;
    DFib m_fib;
};

// The test marks each byte Flush may change, checks its new value, and then requires all other
// bytes to be the same. A field that Flush starts to write has to be added to this list, or the
// byte loop fails.
TEST_P(FibCorpus, FlushChangesExactlyTheDocumentedFields) {
    const std::string before = Read(m_wdPath);
    const uint32_t extra = m_fib.GetFib()->extraCount;
    ASSERT_EQ(m_fib.Flush(), kResultOk);
    const std::string after = Read(m_wdPath);
    ASSERT_EQ(after.size(), before.size());

    // Every byte that may change, and what it must hold now.
    std::vector<bool> mayChange(before.size(), false);
    auto lcbAt = [](unsigned id) { return wdFIB::kPairsOffset + id * 8 + 4; };
    // Flush empties these pairs by setting lcb to zero. Their fc fields are not marked and so must
    // survive, which matters for 63 and 64, whose fc fields hold the position and length of the
    // cache. The lcb of pair 8 lies four bytes into that pair.
    for (unsigned id : {8u, 14u, 30u, 63u, 64u, 88u}) {
        EXPECT_EQ(get_ule32(after.data() + lcbAt(id)), 0u) << id;
        for (unsigned k = 0; k < 4; ++k)
            mayChange[lcbAt(id) + k] = true;
    }
    for (uint32_t i = 0; i < extra; ++i) {
        const unsigned at = wdFIB::kBlockSize + i * 8 + 4;
        // This extra pair keeps its length as well, while every other extra pair is emptied.
        // Documents with 93 pairs have no extras and skip the loop.
        if (i == DFib::kExtraDocUndo) {
            EXPECT_EQ(after.compare(at, 4, before, at, 4), 0);
            continue;
        }
        EXPECT_EQ(get_ule32(after.data() + at), 0u) << "extra " << i;
        for (unsigned k = 0; k < 4; ++k)
            mayChange[at + k] = true;
    }
    EXPECT_EQ(get_ule16(after.data() + 36), kWordEngineAppId);
    EXPECT_EQ(get_ule16(after.data() + 40), kWordEngineAppId);
    // Flush adds the complex flag to the flags at offset 10 and must keep the other bits as they
    // were.
    EXPECT_EQ(get_ule16(after.data() + 10), get_ule16(before.data() + 10) | 0x0004);
    for (unsigned k : {10u, 11u, 36u, 37u, 40u, 41u})
        mayChange[k] = true;
    for (size_t i = 0; i < before.size(); ++i)
        if (!mayChange[i]) {
            ASSERT_EQ(before[i], after[i]) << "byte " << i << " changed";
        }

    // Reading the result gives the saved fields back.
    DFib again;
    // The FIB in memory must agree with what it wrote: the emptied lengths have to be zero in
    // m_fib too, or this comparison with a fresh read fails.
    ASSERT_EQ(again.Read(&m_wd, 0), kResultOk);
    EXPECT_EQ(again.GetFib()->shortValues[DFib::kShortReserved2], kWordEngineAppId);
    EXPECT_EQ(again.GetFib()->flags & wdFIB::kFlagComplex, wdFIB::kFlagComplex);
    EXPECT_EQ(again.GetFib()->extraCount, extra);
    for (unsigned id = 0; id < IFib::kFilePairCount; ++id) {
        uint32_t fc1, lcb1, fc2, lcb2;
        m_fib.get_fc_lcb(IFib::FcLcbDefined(id), &fc1, &lcb1);
        again.get_fc_lcb(IFib::FcLcbDefined(id), &fc2, &lcb2);
        EXPECT_EQ(fc1, fc2) << id;
        EXPECT_EQ(lcb1, lcb2) << id;
    }
    EXPECT_EQ(again.GetMainTextCount(), m_fib.GetMainTextCount());
}

TEST_P(FibCorpus, TableStreamEditsMovePairsAndUndoRestoresEverything) {
    const std::string wdBefore = Read(m_wdPath);
    const std::string tableBefore = Read(m_tablePath);
    unsigned tableSize = 0;
    ASSERT_EQ(m_table.GetSize(&tableSize), kResultOk);

    // The structure edited: the style sheet, which every document has.
    uint32_t fc = 0, lcb = 0;
    ASSERT_EQ(GetCheckedDataRange(&m_fib, IFib::kStshf, tableSize, &fc, &lcb), kResultOk);
    ASSERT_GT(lcb, 0u);
    // Only the pairs are filled in, so no other field of the snapshot may be read. The extra pairs
    // sit in a separate array behind a pointer and are copied on their own below.
    const wdFIB snapshot = [&] {
        wdFIB copy;
        std::memcpy(copy.pairs, m_fib.GetFib()->pairs, sizeof copy.pairs);
        return copy;
    }();
    std::vector<wdFcLcb> extraBefore(m_fib.GetFib()->extraPairs.get(),
                                     m_fib.GetFib()->extraPairs.get() + m_fib.GetFib()->extraCount);

    // Insert 24 bytes in the middle of the style sheet as a stream buffer's flush does: the
    // size notice, the move, then the shift notice.
    const int32_t delta = 24;
    const uint32_t at = fc + lcb / 2;
    // Both notices carry the start of the style sheet, not the place of the insertion. At fc the
    // size notice falls inside the pair and lengthens it, and the shift notice leaves the pair
    // itself in place but moves those behind it.
    ASSERT_EQ(Notify(&m_fib, WordMessage::kSize, fc, delta, &m_table), kResultOk);
    ASSERT_EQ(m_table.Seek(at, IZuvStream::kFromStart), kResultOk);
    const std::string inserted(delta, '\x5A');
    ASSERT_EQ(m_table.Insert(delta, inserted.data()), kResultOk);
    ASSERT_EQ(Notify(&m_fib, WordMessage::kShift, fc, delta, &m_table), kResultOk);

    EXPECT_EQ(m_fib.GetDataLength(IFib::kStshf), lcb + delta);
    EXPECT_EQ(m_fib.GetDataPos(IFib::kStshf), fc);
    for (unsigned id = 0; id < IFib::kPairCount; ++id) {
        const wdFcLcb& was = snapshot.pairs[id];
        const wdFcLcb& now = m_fib.GetFib()->pairs[id];
        // Pair 64 holds a length in its fc field, so moving it would corrupt the cache length.
        // Pairs 77 to 79 are exempt as well. The comparison below is signed, so an fc with the top
        // bit set counts as negative and is expected to stay.
        const bool fixed = id == 64 || (id >= 77 && id <= 79);
        if (fixed || static_cast<int32_t>(was.fc) <= static_cast<int32_t>(fc))
            EXPECT_EQ(now.fc, was.fc) << id;
        else
            EXPECT_EQ(now.fc, was.fc + delta) << id;
    }
    for (size_t i = 0; i < extraBefore.size(); ++i) {
        const uint32_t now = m_fib.GetFib()->extraPairs[i].fc;
        if (i == DFib::kExtraDocUndo ||
            static_cast<int32_t>(extraBefore[i].fc) <= static_cast<int32_t>(fc))
            EXPECT_EQ(now, extraBefore[i].fc) << "extra " << i;
        else
            EXPECT_EQ(now, extraBefore[i].fc + delta) << "extra " << i;
    }
    // Every structure behind the style sheet still finds its own bytes.
    for (unsigned id = 0; id < IFib::kFilePairCount; ++id) {
        // Left out are pairs that do not move, empty ones, and ones whose range runs past the
        // table stream and so has no bytes to compare. The sum is made in 64 bits because fc + lcb
        // from a file could wrap in 32.
        if (id == 64 || (id >= 77 && id <= 79) || snapshot.pairs[id].lcb == 0 ||
            snapshot.pairs[id].fc <= fc ||
            uint64_t(snapshot.pairs[id].fc) + snapshot.pairs[id].lcb > tableSize)
            continue;
        const std::string now = Read(m_tablePath);
        EXPECT_EQ(now.compare(m_fib.GetDataPos(IFib::FcLcbDefined(id)), snapshot.pairs[id].lcb,
                              tableBefore, snapshot.pairs[id].fc, snapshot.pairs[id].lcb),
                  0)
            << id;
    }

    // Remove them again: the table stream and the FIB come back byte for byte.
    ASSERT_EQ(Notify(&m_fib, WordMessage::kSize, fc, -delta, &m_table), kResultOk);
    ASSERT_EQ(m_table.Seek(at, IZuvStream::kFromStart), kResultOk);
    ASSERT_EQ(m_table.Delete(delta), kResultOk);
    ASSERT_EQ(Notify(&m_fib, WordMessage::kShift, fc, -delta, &m_table), kResultOk);
    // Write and not Flush: Flush would empty lengths and set the application id and the complex
    // flag, and the WordDocument file could not match its first state.
    ASSERT_EQ(m_fib.Write(), kResultOk);
    EXPECT_TRUE(Read(m_tablePath) == tableBefore);
    EXPECT_TRUE(Read(m_wdPath) == wdBefore);
}

// The same edit made as a data object makes it: through a stream buffer over the table stream,
// whose flush tells the FIB (listening on the stream channel) before and after it moves the
// bytes behind the region.
TEST_P(FibCorpus, StreamBufferEditsMovePairsAndUndoRestoresEverything) {
    const std::string wdBefore = Read(m_wdPath);
    const std::string tableBefore = Read(m_tablePath);
    unsigned tableSize = 0;
    ASSERT_EQ(m_table.GetSize(&tableSize), kResultOk);
    uint32_t fc = 0, lcb = 0;
    ASSERT_EQ(GetCheckedDataRange(&m_fib, IFib::kStshf, tableSize, &fc, &lcb), kResultOk);
    ASSERT_GT(lcb, 0u);
    wdFcLcb pairsBefore[IFib::kPairCount];
    std::memcpy(pairsBefore, m_fib.GetFib()->pairs, sizeof pairsBefore);

    DListenerManager listeners;
    // The FIB must be registered before the buffer is flushed, or it would miss the notices and
    // its positions would no longer match the moved bytes.
    ASSERT_EQ(listeners.RegisterListener(WordChannel::kStreamNotify, &m_fib), kResultOk);
    DStreamBuffer styles;
    ASSERT_EQ(styles.Load(&m_table, &listeners, IFib::kStshf, fc, lcb), kResultOk);
    const std::string inserted(24, '\x5A');
    // Positions in the buffer count from the start of the style sheet, so lcb / 2 here is the same
    // place as fc + lcb / 2 in the table stream, which is where the inserted bytes are looked for
    // below.
    ASSERT_EQ(styles.SetPosition(DStreamBuffer::kFromRegionStart, int(lcb / 2)), kResultOk);
    ASSERT_EQ(styles.InsertData(unsigned(inserted.size()), inserted.data()), kResultOk);
    ASSERT_EQ(styles.Flush(), kResultOk);

    EXPECT_EQ(m_fib.GetDataPos(IFib::kStshf), fc);
    EXPECT_EQ(m_fib.GetDataLength(IFib::kStshf), lcb + 24);
    for (unsigned id = 0; id < IFib::kFilePairCount; ++id) {
        const wdFcLcb& was = pairsBefore[id];
        const bool fixed = id == 64 || (id >= 77 && id <= 79);
        // Signed like the comparison in the previous test. A pair that starts exactly at fc is not
        // behind it and keeps its position.
        const bool behind = static_cast<int32_t>(was.fc) > static_cast<int32_t>(fc);
        EXPECT_EQ(m_fib.GetFib()->pairs[id].fc, was.fc + (behind && !fixed ? 24u : 0u)) << id;
        if (!fixed && behind && was.lcb != 0 && uint64_t(was.fc) + was.lcb <= tableSize) {
            const std::string now = Read(m_tablePath);
            EXPECT_EQ(now.compare(was.fc + 24, was.lcb, tableBefore, was.fc, was.lcb), 0) << id;
        }
    }
    const std::string grown = Read(m_tablePath);
    EXPECT_EQ(grown.size(), tableBefore.size() + 24);
    EXPECT_EQ(grown.compare(fc + lcb / 2, 24, inserted), 0);

    // The position is set again because the removal must start at the first inserted byte.
    // Removing 24 bytes from there leaves the original content.
    ASSERT_EQ(styles.SetPosition(DStreamBuffer::kFromRegionStart, int(lcb / 2)), kResultOk);
    ASSERT_EQ(styles.RemoveData(24), kResultOk);
    ASSERT_EQ(styles.Flush(), kResultOk);
    ASSERT_EQ(m_fib.Write(), kResultOk);
    EXPECT_TRUE(Read(m_tablePath) == tableBefore);
    EXPECT_TRUE(Read(m_wdPath) == wdBefore);
    // A result of kResultOk shows that the FIB was still registered after both flushes.
    EXPECT_EQ(listeners.UnregisterListener(WordChannel::kStreamNotify, &m_fib), kResultOk);
}

// Each of the three FibCorpus tests runs once for every document in the list, fifteen runs in all.
// A document added to kDocuments is picked up by all of them, but it needs a non-empty style sheet
// to pass.
INSTANTIATE_TEST_SUITE_P(Versions, FibCorpus, ::testing::ValuesIn(kDocuments));

TEST(FibFake, NonWordInfoForwardsToTrackedChangePairs) {
    auto doc = MakeWordDocument(93, 0);
    DPointerStream s;
    ASSERT_EQ(s.Init(doc.data(), unsigned(doc.size())), kResultOk);
    DFib fib;
    ASSERT_EQ(fib.Read(&s, 0), kResultOk);
    storetest::FakeNonWordFibInfo info(&fib);
    // Four different values show that insertions and deletions, and position and length, are not
    // mixed up on the way. The checks read mostly from the FIB itself, so a fake that merely
    // stored the numbers would fail.
    info.SetDataPos(INonWordFibInfoProvider::kTrackedInsertions, 10);
    info.SetDataLength(INonWordFibInfoProvider::kTrackedInsertions, 11);
    info.SetDataPos(INonWordFibInfoProvider::kTrackedDeletions, 20);
    info.SetDataLength(INonWordFibInfoProvider::kTrackedDeletions, 21);
    EXPECT_EQ(fib.GetDataPos(IFib::kTrackedInsertions), 10u);
    EXPECT_EQ(fib.GetDataLength(IFib::kTrackedInsertions), 11u);
    EXPECT_EQ(fib.GetDataPos(IFib::kTrackedDeletions), 20u);
    EXPECT_EQ(info.GetDataLength(INonWordFibInfoProvider::kTrackedDeletions), 21u);
}

} // namespace

} // namespace test_fib
