// The document text: reading through its three windows, appending into the active area, taking
// a character back, giving unused space back, and reads that find no bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/byte-order.h"
#include "store-fixture.h"
#include "wordproc/store/document-text.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/text-object.h"

namespace {

/// A WordDocument working file of `size` bytes: 8-bit text "Hello" at 100, 16-bit "Wide" at 200
/// (original text [100, 300)), a NUL and a symbol character among them.
struct TextRig {
    // Both texts sit at fixed offsets, so size must reach at least 208, the end of the four wide
    // characters; the smallest file used here has 300 bytes. The rest stays zero, and tests rely
    // on that when they read past the text.
    explicit TextRig(unsigned size = 1000) {
        std::vector<uint8_t> bytes(size, 0);
        // The literal holds a NUL, so the copy names its length of 6; strlen would stop after
        // "Hel".
        const char* narrow = "Hel\0lo";
        std::copy(narrow, narrow + 6, bytes.begin() + 100);
        const char16_t wide[] = {u'W', u'i', 0xF041, u'e', 0};
        // The closing 0 of the array ends this loop and is not itself written.
        for (unsigned i = 0; wide[i]; ++i)
            put_le16(wide[i], &bytes[200 + 2 * i]);
        stream = new DStream();
        // A constructor cannot use gtest's ASSERT macros, because they return from the function,
        // so a failure here is recorded and the setup goes on.
        EXPECT_EQ(OpenWorkingFile(&extender, stream->GetFile(), kWordDocumentFileName, "7", true),
                  kResultOk);
        EXPECT_EQ(stream->GetFile()->Write(unsigned(bytes.size()), bytes.data()), kResultOk);
    }
    // The stream ends through ReleaseStream, not delete. This body runs before the members are
    // destroyed, so text and extender still exist at that point.
    ~TextRig() { stream->ReleaseStream(); }
    // Kept apart from the constructor so that a test can load another range through rig.text.Load,
    // as two tests below do.
    ResultCode Load() { return text.Load(&params, stream, 100, 300); }
    unsigned Size() {
        unsigned size = 0;
        EXPECT_EQ(stream->GetSize(&size), kResultOk);
        return size;
    }

    storetest::FakePlatformExtender extender;
    DStream* stream = nullptr;
    DataLoadParams params;
    DTextObject text;
};

TEST(TextObject, ReadsEightAndSixteenBitTextWithNulAndSymbolCharacters) {
    TextRig rig;
    ASSERT_EQ(rig.Load(), kResultOk);
    std::u16string out;
    // Offset and length count bytes: six 8-bit bytes give six characters, with the NUL at 103 read
    // as an underscore.
    ASSERT_EQ(rig.text.GetText(100, 6, false, &out), kResultOk);
    EXPECT_EQ(out, u"Hel_lo");
    out.clear();
    // Eight bytes are four 16-bit characters. The symbol character 0xF041 comes back as 0x41, 'A',
    // without its 0xF000 part.
    ASSERT_EQ(rig.text.GetText(200, 8, true, &out), kResultOk);
    EXPECT_EQ(out, u"WiAe");
    VString s;
    ASSERT_EQ(rig.text.GetText(200, 4, true, &s), kResultOk);
    EXPECT_EQ(s.GetNumChars(), 2u);
    EXPECT_EQ(s.GetUCharAt(1), u'i');
}

TEST(TextObject, AppendingStopsAfterAMarkAndTheNextCallWritesTheRest) {
    TextRig rig;
    ASSERT_EQ(rig.Load(), kResultOk);
    std::u16string text = u"ab\rcd";
    unsigned fc = 0, written = 0;
    // The flags start at the opposite of what the first call must report, so a call that left them
    // alone would fail the checks.
    bool all = true, mark = false;
    ASSERT_EQ(rig.text.AddText(&text, &fc, &written, &all, &mark), kResultOk);
    // Three characters, 'a', 'b' and the mark, at two bytes each. The caller's string is cut down
    // to the unwritten "cd", so passing the same string again continues the job.
    EXPECT_EQ(written, 6u);
    EXPECT_TRUE(mark);
    EXPECT_FALSE(all);
    EXPECT_EQ(text, u"cd");
    unsigned fc2 = 0;
    ASSERT_EQ(rig.text.AddText(&text, &fc2, &written, &all, &mark), kResultOk);
    EXPECT_EQ(fc2, fc + 6);
    EXPECT_TRUE(all);
    EXPECT_FALSE(mark);
    EXPECT_TRUE(text.empty());
    // Appended text reads back through the active window, across both calls.
    std::u16string out;
    ASSERT_EQ(rig.text.GetText(fc, 10, true, &out), kResultOk);
    EXPECT_EQ(out, u"ab\rcd");
}

// The area starts at the file size rounded up to an even offset and ends on a multiple of 512. For
// 1000 bytes that is 1000 + 536 = 1536; for 1025 it is 1026 + 1022 = 2048.
TEST(TextObject, ActiveAreaSizeFollowsTheFileSize) {
    struct Case {
        unsigned fileSize;
        unsigned start;
        unsigned size;
    } cases[] = {
        {1024, 1024, 512},  // a multiple of 512: one block
        {1000, 1000, 536},  // up to the next-but-one boundary
        {1025, 1026, 1022}, // odd start: one byte later and one smaller
        {1535, 1536, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSize);
        TextRig rig(c.fileSize);
        ASSERT_EQ(rig.Load(), kResultOk);
        std::u16string text = u"x";
        unsigned fc = 0, written = 0;
        bool all = false, mark = false;
        ASSERT_EQ(rig.text.AddText(&text, &fc, &written, &all, &mark), kResultOk);
        EXPECT_EQ(rig.text.GetActiveStart(), c.start);
        EXPECT_EQ(rig.text.GetActiveSize(), c.size);
        // The first appended character lands on the first byte of the area.
        EXPECT_EQ(fc, c.start);
    }
}

TEST(TextObject, ReadingAcrossOriginalAndAppendedText) {
    // The original text ends where the file ends, so the active area follows it directly.
    TextRig rig(300);
    ASSERT_EQ(rig.text.Load(&rig.params, rig.stream, 200, 300), kResultOk);
    std::u16string text = u"Zz";
    unsigned fc = 0, written = 0;
    bool all = false, mark = false;
    ASSERT_EQ(rig.text.AddText(&text, &fc, &written, &all, &mark), kResultOk);
    // The file size 300 is even, so no padding byte separates the two texts; the read below
    // depends on that.
    ASSERT_EQ(fc, 300u);
    std::u16string out;
    // The eight bytes straddle the border at 300: four zero bytes from the original range give two
    // underscores, and the next four are the appended "Zz".
    ASSERT_EQ(rig.text.GetText(296, 8, true, &out), kResultOk);
    EXPECT_EQ(out, u"__Zz");
}

TEST(TextObject, RemoveLastCharTakesBackOnlyTheLastCharacter) {
    TextRig rig;
    ASSERT_EQ(rig.Load(), kResultOk);
    std::u16string text = u"abc";
    unsigned fc = 0, written = 0;
    bool all = false, mark = false;
    ASSERT_EQ(rig.text.AddText(&text, &fc, &written, &all, &mark), kResultOk);
    // The argument is the character's file offset, not an index. An offset other than the last
    // character's still returns kResultOk and leaves the used size at 6 bytes.
    ASSERT_EQ(rig.text.RemoveLastChar(fc + 2), kResultOk); // 'b': not the last
    EXPECT_EQ(rig.text.GetActiveUsed(), 6u);
    ASSERT_EQ(rig.text.RemoveLastChar(fc + 4), kResultOk);
    EXPECT_EQ(rig.text.GetActiveUsed(), 4u);
    text = u"d";
    unsigned fc2 = 0;
    ASSERT_EQ(rig.text.AddText(&text, &fc2, &written, &all, &mark), kResultOk);
    // The four bytes of "ab" remain, so the new character takes the place that 'c' had.
    EXPECT_EQ(fc2, fc + 4);
}

TEST(TextObject, FlushGivesBackTheUnwrittenTailAtTheFileEnd) {
    TextRig rig;
    ASSERT_EQ(rig.Load(), kResultOk);
    std::u16string text = u"abc";
    unsigned fc = 0, written = 0;
    bool all = false, mark = false;
    ASSERT_EQ(rig.text.AddText(&text, &fc, &written, &all, &mark), kResultOk);
    // Appending grew the file from 1000 to the end of the active area, 1000 + 536, although only 6
    // bytes of it are used.
    EXPECT_EQ(rig.Size(), 1536u);
    ASSERT_EQ(rig.text.Flush(), kResultOk);
    // Flush cuts the file back to the used bytes, here 1000 + 6 = 1006, and the text in them stays
    // readable.
    EXPECT_EQ(rig.Size(), fc + 6);
    std::u16string out;
    ASSERT_EQ(rig.text.GetText(fc, 6, true, &out), kResultOk);
    EXPECT_EQ(out, u"abc");
    // The next text continues right after it.
    text = u"d";
    unsigned fc2 = 0;
    ASSERT_EQ(rig.text.AddText(&text, &fc2, &written, &all, &mark), kResultOk);
    EXPECT_EQ(fc2, fc + 6);
}

TEST(TextObject, AReadPastTheStreamEndsWithACode) {
    TextRig rig;
    ASSERT_EQ(rig.Load(), kResultOk);
    std::u16string out;
    // Only bytes 990 to 999 exist. The ten characters found are delivered along with the error
    // code, so a caller must not take a failure to mean an empty string.
    EXPECT_EQ(rig.text.GetText(990, 40, false, &out), kErrWordStoreOutOfStream);
    EXPECT_EQ(out.size(), 10u);
    out.clear();
    EXPECT_EQ(rig.text.GetText(5000, 4, true, &out), kErrWordStoreOutOfStream);
    EXPECT_TRUE(out.empty());
}

TEST(TextObject, AnOriginalRangeTheStreamCannotHoldIsIgnored) {
    TextRig rig;
    ASSERT_EQ(rig.text.Load(&rig.params, rig.stream, 100, 5000), kResultOk);
    // An end of 5000 in a file of 1000 bytes does not make Load fail. The range is dropped, its
    // start reads as kNone, and the text at 100 can still be read.
    EXPECT_EQ(rig.text.GetTextStart(), DTextObject::kNone);
    std::u16string out;
    ASSERT_EQ(rig.text.GetText(100, 6, false, &out), kResultOk);
    EXPECT_EQ(out, u"Hel_lo");
}

// A proper surrogate pair becomes one four-byte sequence: 0xD83D with 0xDE00 is U+1F600. A lone
// surrogate is neither dropped nor replaced but encoded as three bytes of its own, so the
// conversion accepts any UTF-16 input.
TEST(TextObject, Utf8OfTheTextViews) {
    struct Case {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"a\r\x07", "a\r\x07"},
        {u"\x00e9\x4e2d", "\xC3\xA9\xE4\xB8\xAD"},
        {std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {std::u16string{0xD83D, u'x'}, "\xED\xA0\xBDx"},
        {std::u16string{0xDE00}, "\xED\xB8\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
}

} // namespace
