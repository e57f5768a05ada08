/*
 * Checks VString, a string that carries an encoding tag, and the surrogate tests of utf16.h
 * against literal tables and, for two code pages, against Python's codecs. Narrow and Wide build a
 * string from bytes or UTF-16 units; Bytes, Chars and ToUnits read it back as stored bytes,
 * position by position, and through a conversion to UTF-16LE, so one case can be checked along
 * separate paths. Two rules run through the tables: a conversion puts '_' where a character cannot
 * be decoded or held, and Unicode text is counted in UTF-16 units, so a surrogate pair takes two
 * positions. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/utf16.h"
#include "core/vstring.h"

namespace test_vstring {

namespace {

using E = VString::EncodeType;
constexpr E kLE = VString::kEncodeUTF16LE;
constexpr E kBE = VString::kEncodeUTF16BE;
constexpr E kWin = VString::kEncodeWindows1252;
constexpr E kMac = VString::kEncodeMacRoman;
// Text in 932 and 936 can be stored, counted and stepped through, but the tests below expect
// kErrStringNoConversion when non-empty text would have to be converted to or from them.
constexpr E k932 = VString::kEncodeCP932;
constexpr E k936 = VString::kEncodeCP936;
constexpr E k950 = VString::kEncodeCP950;
constexpr E kUTF8 = VString::kEncodeUTF8;
// Differs from kWin in the tables below at two bytes: 0x8D reads as U+2662 and 0x8E as U+2663,
// where kWin has '_' and U+017D.
constexpr E kSuits = VString::kEncodeWindows1252Suits;

// The length is passed explicitly, so zero bytes and cut-off sequences reach SetString intact.
// EXPECT is used because gtest's ASSERT macros cannot return from a function with a result.
VString Narrow(const std::string& bytes, E e) {
    VString s;
    EXPECT_EQ(s.SetString(bytes.data(), unsigned(bytes.size()), e), kResultOk);
    return s;
}

// UTF-16 text in the byte order of e.
VString Wide(const std::u16string& units, E e) {
    std::u16string stored = units;
    // The swap assumes a little-endian host: 0x20AC becomes 0xAC20, which lies in memory as 20 AC,
    // the big-endian form. It works on the copy, so the caller's units stay as they were.
    if (e == kBE)
        for (auto& u : stored)
            u = char16_t((u >> 8) | (u << 8));
    VString s;
    // The length counts 16-bit units, not bytes, because this is the uint16_t overload.
    EXPECT_EQ(
        s.SetString(reinterpret_cast<const uint16_t*>(stored.data()), unsigned(stored.size()), e),
        kResultOk);
    return s;
}

// Gives the raw storage of either kind of string: the narrow pointer if there is one, otherwise
// the wide one seen as bytes. The length comes from GetNumBytes, so the zero bytes in UTF-16 text
// do not end the result early.
std::string Bytes(const VString& s) {
    const char* n = nullptr;
    const uint16_t* w = nullptr;
    s.GetStringPointer(&n, &w);
    const char* p = n ? n : reinterpret_cast<const char*>(w);
    return std::string(p, s.GetNumBytes());
}

// The text as GetUCharAt reads it.
std::u16string Chars(const VString& s) {
    std::u16string out;
    for (unsigned i = 0; i < s.GetNumChars(); ++i)
        out.push_back(char16_t(s.GetUCharAt(i)));
    return out;
}

// Converts a copy, leaving the argument and its tag alone, then joins the bytes low one first: AC
// 20 gives 0x20AC. The casts to uint8_t keep bytes from 0x80 up from being sign-extended where
// char is signed.
std::u16string ToUnits(const VString& s) {
    VString t(s);
    EXPECT_EQ(t.Convert(kLE), kResultOk);
    std::string b = Bytes(t);
    std::u16string out;
    // Testing i + 1 rather than i keeps the read of the second byte in range if the byte count is
    // odd.
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        out.push_back(char16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8)));
    return out;
}

std::string Hex(const std::string& b) {
    std::string out;
    // Two hex digits, a space and the terminator fill it exactly.
    char buf[4];
    // Taking each byte as unsigned char keeps 0xC3 from printing as FFFFFFC3.
    for (unsigned char c : b) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

// The code points that Python's codecs give for each byte of a code page (-1 where undefined).
std::vector<int> PythonCodePage(const char* codec) {
    // The script needs real line breaks, since Python does not accept a try block on the same line
    // as the for. The shell passes them through inside the double quotes, which is why the script
    // itself uses single quotes.
    std::string cmd = std::string("/usr/bin/python3 -c \"import sys\nfor b in range(256):\n"
                                  " try: print(ord(bytes([b]).decode('") +
                      codec + "')))\n except UnicodeDecodeError: print(-1)\"";
    std::vector<int> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    int v;
    // Stops at the end of the output or at the first thing that is not a number. If Python is
    // absent the shell prints no numbers and the result is empty, just as when popen fails, so
    // callers must check for 256 entries.
    while (std::fscanf(p, "%d", &v) == 1)
        out.push_back(v);
    pclose(p);
    return out;
}

} // namespace

TEST(VString, NewAndEmptyStrings) {
    VString s;
    EXPECT_EQ(s.GetNumBytes(), 0u);
    EXPECT_EQ(s.GetNumChars(), 0u);
    // An untagged empty string counts as both kinds, so both pointers are valid and point at a
    // terminator.
    ASSERT_NE(s.GetNarrowStringPointer(), nullptr);
    ASSERT_NE(s.GetWideStringPointer(), nullptr);
    EXPECT_EQ(s.GetNarrowStringPointer()[0], 0);
    EXPECT_EQ(s.GetWideStringPointer()[0], 0);
    EXPECT_EQ(s.GetEncoding(), VString::kEncodeNone);

    // A null text leaves the string empty, with the encoding taken.
    EXPECT_EQ(s.SetString(static_cast<const char*>(nullptr), 5, kUTF8), kResultOk);
    EXPECT_EQ(s.GetEncoding(), kUTF8);
    // The length of 5 is dropped along with the null pointer.
    EXPECT_EQ(s.GetNumBytes(), 0u);
    // An empty string that becomes UTF-16 has its two-byte terminator.
    EXPECT_EQ(s.Convert(kLE), kResultOk);
    EXPECT_EQ(s.GetEncoding(), kLE);
    ASSERT_NE(s.GetWideStringPointer(), nullptr);
    EXPECT_EQ(s.GetWideStringPointer()[0], 0);
    // Once tagged UTF-16 the string is of one kind only, so the narrow pointer that it gave at
    // first is now null.
    EXPECT_EQ(s.GetNarrowStringPointer(), nullptr);
    // Empty strings can even change to an encoding that has no conversion.
    EXPECT_EQ(s.Convert(k932), kResultOk);
    EXPECT_EQ(s.GetEncoding(), k932);
}

TEST(VString, SettingChecksKindAndCountsCharacters) {
    VString s;
    // The kind is judged by the pointer type against the encoding: char text cannot be UTF-16, and
    // uint16_t text cannot be a narrow code page. kUncounted stands for text that ends at its
    // terminator.
    EXPECT_EQ(s.SetString("abc", VString::kUncounted, kLE), kErrStringWrongKind);
    const uint16_t wide[] = {'h', 'i', 0};
    EXPECT_EQ(s.SetString(wide, VString::kUncounted, kWin), kErrStringWrongKind);

    // The expected count is in positions, not bytes. For 82 A0 61 B1 in 932 the bytes group as 82
    // A0, 61 and B1, which makes three.
    struct Case {
        std::string bytes;
        E e;
        unsigned chars;
    } cases[] = {
        {"abc", kUTF8, 3},
        {"\xC3\xA9", kUTF8, 1},
        {"x\xF0\x9F\x98\x80", kUTF8, 3}, // a pair counts as two positions
        {"\x80\xC3", kUTF8, 2},          // each bad byte is one position
        {"\xE9t\xE9", kWin, 3},
        {"\x82\xA0"
         "a\xB1",
         k932, 3}, // 932: double, ASCII, half-width katakana
        {"\x81\x40\xFE\xFE", k936, 2},
        {"\xA4\x40\x80", k950, 2}, // 0x80 is no lead byte in 950
        {"\x82", k932, 1},         // a lead without its trail byte
        {"", kUTF8, 0},
    };
    for (const auto& c : cases) {
        VString v = Narrow(c.bytes, c.e);
        EXPECT_EQ(v.GetNumChars(), c.chars) << Hex(c.bytes);
        // Setting a string does not repair it: malformed bytes are kept as given and only read as
        // '_'.
        EXPECT_EQ(v.GetNumBytes(), c.bytes.size());
    }

    // The input encoding stands in for an invalid one.
    VString t;
    t.SetInputEncoding(kMac);
    ASSERT_EQ(t.SetString("\x8E", 1, E(0)), kResultOk);
    EXPECT_EQ(t.GetEncoding(), kMac);
    // Byte 0x8E is U+00E9 in MacRoman but U+017D in Windows-1252, so this value shows that the
    // text is read through the fallback encoding and not merely tagged with it.
    EXPECT_EQ(t.GetUCharAt(0), 0xE9);
    ASSERT_EQ(t.Copy("x", E(99)), kResultOk);
    EXPECT_EQ(t.GetEncoding(), kMac);
    EXPECT_EQ(t.SetString("y", 1, kWin), kResultOk);
    EXPECT_EQ(t.GetInputEncoding(), kWin); // a valid encoding becomes the input encoding
}

TEST(VStringPeer, Windows1252AndMacRomanMatchPython) {
    struct Case {
        E e;
        const char* codec;
    } cases[] = {{kWin, "cp1252"}, {kMac, "mac_roman"}};
    for (const auto& c : cases) {
        std::vector<int> ref = PythonCodePage(c.codec);
        // This must be an ASSERT: the loop below indexes ref up to 255, which would run past the
        // end of a short list.
        ASSERT_EQ(ref.size(), 256u) << "needs /usr/bin/python3";
        std::string all;
        std::u16string expected;
        for (int b = 0; b < 256; ++b) {
            all.push_back(char(b));
            // A byte that Python leaves undefined is expected to read as '_'.
            expected.push_back(char16_t(ref[b] < 0 ? '_' : ref[b]));
            // Undefined bytes have no character to map back, so the reverse direction is checked
            // only for the defined ones.
            if (ref[b] >= 0) {
                uint8_t back = c.e == kMac
                                   ? VString::ConvertCharUnicodeToMac(uint16_t(ref[b]))
                                   : VString::ConvertCharUnicodeToWin(uint16_t(ref[b]), kWin);
                EXPECT_EQ(back, b) << c.codec << " U+" << std::hex << ref[b];
            }
        }
        VString s = Narrow(all, c.e);
        EXPECT_EQ(Chars(s), expected) << c.codec;
        EXPECT_EQ(ToUnits(s), expected) << c.codec;

        // Both ways through UTF-16 and UTF-8: every defined byte comes back.
        std::string roundTrip = all;
        // An undefined byte does not survive the trip. It turns into '_' on the way to Unicode and
        // comes back as 0x5F, so 0x81 in Windows-1252 is expected as 0x5F.
        for (int b = 0; b < 256; ++b)
            if (ref[b] < 0)
                roundTrip[b] = '_';
        for (E via : {kLE, kBE, kUTF8}) {
            VString t(s);
            ASSERT_EQ(t.Convert(via), kResultOk);
            // The count stays 256 even in UTF-8, where many of these characters take two or three
            // bytes, because positions are UTF-16 units and each of these characters fits in one.
            EXPECT_EQ(t.GetNumChars(), 256u);
            ASSERT_EQ(t.Convert(c.e), kResultOk);
            EXPECT_EQ(Bytes(t), roundTrip) << c.codec << " via " << via;
        }
    }
}

TEST(VString, CodePageEdges) {
    struct Case {
        E e;
        uint8_t byte;
        uint16_t ch;
    } toUnicode[] = {
        {kWin, 0x80, 0x20AC},   {kWin, 0x8E, 0x017D},   {kWin, 0x9F, 0x0178},
        {kWin, 0x81, '_'},      {kWin, 0x8D, '_'},      {kSuits, 0x8D, 0x2662},
        {kSuits, 0x8E, 0x2663}, {kSuits, 0x80, 0x20AC}, {kMac, 0xDB, 0x20AC},
        {kMac, 0xBD, 0x03A9},   {kMac, 0xF0, 0xF8FF},
    };
    // Reads each byte both through GetUCharAt and through a full conversion, so the two paths must
    // agree on the table.
    for (const auto& c : toUnicode) {
        VString s = Narrow(std::string(1, char(c.byte)), c.e);
        EXPECT_EQ(s.GetUCharAt(0), c.ch) << int(c.e) << " " << int(c.byte);
        EXPECT_EQ(ToUnits(s), std::u16string(1, char16_t(c.ch)));
    }
    // Not a mirror of the table above. With suits both U+2662 and U+25C7 become 0x8D, which reads
    // back as U+2662, so U+25C7 does not survive a round trip. U+0081 becomes '_' and is not
    // passed through as byte 0x81.
    struct Back {
        E e;
        uint16_t ch;
        uint8_t byte;
    } fromUnicode[] = {
        {kWin, 0x017D, 0x8E},   {kSuits, 0x017D, '_'},  {kWin, 0x2663, '_'},
        {kSuits, 0x2663, 0x8E}, {kSuits, 0x2662, 0x8D}, {kSuits, 0x25C7, 0x8D},
        {kWin, 0x2662, '_'},    {kWin, 0x4E2D, '_'},    {kWin, 0x0081, '_'},
        {kMac, 0x4E2D, '_'},    {kMac, 0x00E9, 0x8E},
    };
    for (const auto& c : fromUnicode) {
        VString s = Wide(std::u16string(1, char16_t(c.ch)), kLE);
        ASSERT_EQ(s.Convert(c.e), kResultOk);
        EXPECT_EQ(Bytes(s), std::string(1, char(c.byte))) << int(c.e) << " U+" << std::hex << c.ch;
    }
    // A character outside the BMP is one character the code page cannot hold: one '_'.
    VString s = Wide(u"a\U0001F600b\xD800", kLE);
    ASSERT_EQ(s.Convert(kWin), kResultOk);
    EXPECT_EQ(Bytes(s), "a_b_");
    // The count is taken afresh after converting: five UTF-16 units go in, and the pair shrinks to
    // a single byte.
    EXPECT_EQ(s.GetNumChars(), 4u);
}

TEST(VString, Utf8DecodingTable) {
    // A bad sequence gives one '_' for each of its bytes, not one for the whole. In E2 82 41 the
    // lead lacks its third byte, so E2 alone is replaced, then 82 is a stray continuation and 41
    // is read as 'A'. This keeps valid text after the damage from being swallowed.
    struct Case {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xC2\x80", u"\u0080"},
        {"\xDF\xBF", u"\u07FF"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\x80", u"_"}, // stray continuation
        {"a\xBF\xBF"
         "b",
         u"a__b"},
        {"\xC0\xAF", u"__"},           // overlong '/'
        {"\xE0\x80\xAF", u"___"},      // overlong three-byte form
        {"\xF0\x80\x80\xAF", u"____"}, // overlong four-byte form
        {"\xED\xA0\x80", u"___"},      // an encoded surrogate
        {"\xF4\x90\x80\x80", u"____"}, // beyond U+10FFFF
        {"\xE2\x82", u"__"},           // truncated at the end
        {"\xE2\x82"
         "A",
         u"__A"}, // truncated before ASCII
        {"\xF0\x9F\x98", u"___"},
        {"\xFE\xFF\xF8\x88\x80\x80\x80", u"_______"},
        {"\xC3\xA9\xF0\x9F\x98\x80\xC3", u"\u00E9\U0001F600_"},
    };
    for (const auto& c : cases) {
        VString s = Narrow(c.bytes, kUTF8);
        // The count taken from the bytes must equal the units that a conversion yields, or loops
        // over GetNumChars would miss text or run past it.
        EXPECT_EQ(s.GetNumChars(), c.units.size()) << Hex(c.bytes);
        EXPECT_EQ(ToUnits(s), c.units) << Hex(c.bytes);
        EXPECT_EQ(Chars(s), c.units) << Hex(c.bytes); // stepping agrees with converting
        // Reading backwards uses a fresh seek each time.
        for (unsigned i = unsigned(c.units.size()); i-- > 0;)
            EXPECT_EQ(s.GetUCharAt(i), c.units[i]) << Hex(c.bytes) << " at " << i;
    }
}

TEST(VString, Utf16ToUtf8Table) {
    // A low surrogate followed by a high one is no pair, so each becomes '_'. Since a lone unit
    // gives one '_' and a pair gives one four-byte sequence, the position count survives the
    // conversion in every row.
    struct Case {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"A", "A"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"}, // one four-byte sequence, not two of three
        {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {std::u16string(1, char16_t(0xD83D)), "_"},
        {std::u16string(1, char16_t(0xDE00)), "_"},
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "__"},
        {std::u16string{u'x', char16_t(0xD83D), u'y'}, "x_y"},
    };
    for (const auto& c : cases) {
        for (E from : {kLE, kBE}) {
            VString s = Wide(c.units, from);
            ASSERT_EQ(s.Convert(kUTF8), kResultOk);
            EXPECT_EQ(Bytes(s), c.bytes) << int(from);
            // The byte length may change but the count does not: U+1F600 is four bytes in UTF-8
            // and still two positions.
            EXPECT_EQ(s.GetNumChars(), c.units.size());
        }
    }
    // Byte order changes swap the bytes of every unit.
    VString s = Wide(u"\u20ACa", kLE);
    // The length is given because the text holds a zero byte. The literal is split because a hex
    // escape takes in every hex digit after it, and 'a' is one.
    EXPECT_EQ(Bytes(s), std::string("\xAC\x20"
                                    "a\0",
                                    4));
    ASSERT_EQ(s.Convert(kBE), kResultOk);
    EXPECT_EQ(Bytes(s), std::string("\x20\xAC\0a", 4));
    // GetUCharAt returns the value of the unit, whatever byte order it is stored in.
    EXPECT_EQ(s.GetUCharAt(0), 0x20AC);
    EXPECT_EQ(s.GetUCharAt(1), 'a');
}

TEST(VString, ConvertRefusesOtherEncodings) {
    VString s = Narrow("abc", kUTF8);
    // The refusal goes by the tags and not by the content: "abc" is plain ASCII and would have the
    // same bytes in 932. The string keeps its tag and bytes.
    EXPECT_EQ(s.Convert(k932), kErrStringNoConversion);
    EXPECT_EQ(s.GetEncoding(), kUTF8);
    EXPECT_EQ(Bytes(s), "abc");
    VString d = Narrow("\x82\xA0", k932);
    EXPECT_EQ(d.Convert(kLE), kErrStringNoConversion);
    EXPECT_EQ(Bytes(d), "\x82\xA0");
    VString n = Narrow("x", VString::kEncodeNone);
    EXPECT_EQ(n.Convert(kLE), kErrStringNoConversion);
    EXPECT_EQ(s.Convert(E(13)), kErrStringNoConversion);
}

TEST(VString, GetStringBuffers) {
    VString s = Narrow("abc", kWin);
    char small[3];
    // The size must include the terminator, so three characters need a buffer of four.
    EXPECT_EQ(s.GetString(small, 3), kErrStringBufferTooSmall);
    char buf[8];
    // Filling the buffer first means that the terminator found by EXPECT_STREQ has to come from
    // GetString and not from memory that happened to be zero.
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(s.GetString(buf, 4), kResultOk);
    EXPECT_STREQ(buf, "abc");
    uint16_t wbuf[8];
    EXPECT_EQ(s.GetString(wbuf, 8), kErrStringWrongKind);
    // For a wide buffer the size is in units: "abc" and its terminator need exactly 4, and 3 is
    // refused below.
    ASSERT_EQ(s.GetString(wbuf, 4, kLE), kResultOk); // converted on a copy
    EXPECT_EQ(wbuf[0], 'a');
    EXPECT_EQ(wbuf[3], 0);
    EXPECT_EQ(s.GetEncoding(), kWin);
    EXPECT_EQ(s.GetString(wbuf, 3, kLE), kErrStringBufferTooSmall);

    VString w = Wide(u"\u00E9t\u00E9", kLE);
    // Without an encoding argument GetString does not convert, so a UTF-16 string cannot fill a
    // char buffer.
    EXPECT_EQ(w.GetString(buf, 8), kErrStringWrongKind);
    ASSERT_EQ(w.GetString(buf, 8, kUTF8), kResultOk);
    EXPECT_STREQ(buf, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(w.GetString(buf, 8, k936), kErrStringNoConversion);

    VString empty;
    ASSERT_EQ(empty.Convert(kLE), kResultOk);
    // The kind check is waived for empty text, and a buffer of one holds the terminator.
    EXPECT_EQ(empty.GetString(buf, 1), kResultOk); // an empty UTF-16 string still succeeds
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(s.GetString(static_cast<char*>(nullptr), 10), kErrBadArgument);
}

TEST(VString, CopyRanges) {
    VString src = Narrow("hello", kWin);
    VString dst;
    EXPECT_EQ(dst.Copy(src, 1, 3), kResultOk);
    EXPECT_EQ(Bytes(dst), "ell");
    EXPECT_EQ(dst.GetNumChars(), 3u);
    // A range that runs past the end is refused, not shortened: 3 + 3 is more than the 5 bytes of
    // "hello".
    EXPECT_EQ(dst.Copy(src, 3, 3), kErrBadArgument);
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would pass a plain check of start + count
    // against the length.
    EXPECT_EQ(dst.Copy(src, 0xFFFFFFFFu, 2), kErrBadArgument); // no wrap-around
    EXPECT_EQ(Bytes(dst), "ell");

    // Narrow ranges are bytes, checked against the bytes (not the characters) of the text.
    VString utf8 = Narrow("\xC3\xA9\xC3\xA8", kUTF8);
    // The text has two characters in four bytes. Start 2 with count 2 is valid in bytes and
    // selects C3 A8; measured in characters it would be out of range.
    EXPECT_EQ(dst.Copy(utf8, 2, 2), kResultOk);
    EXPECT_EQ(Bytes(dst), "\xC3\xA8");
    EXPECT_EQ(dst.GetNumChars(), 1u);
    VString dbcs = Narrow("\x82\xA0\x82\xA2", k932);
    EXPECT_EQ(dst.Copy(dbcs, 2, 3), kErrBadArgument);

    VString w = Wide(u"abcd", kBE);
    // Wide ranges are in units, so start 2 means byte offset 4.
    EXPECT_EQ(dst.Copy(w, 2, 2), kResultOk);
    EXPECT_EQ(dst.GetEncoding(), kBE);
    EXPECT_EQ(Chars(dst), u"cd");

    EXPECT_EQ(dst.Copy(src), 0u);
    // A range of itself would be "h", but a copy onto itself returns early and the whole text
    // stays.
    EXPECT_EQ(dst.Copy(dst, 0, 1), kResultOk); // from itself: nothing happens
    EXPECT_EQ(Bytes(dst), "hello");
    EXPECT_EQ(dst.Copy(dst), kResultOk);
    EXPECT_EQ(Bytes(dst), "hello");
    VString emptyBE;
    EXPECT_EQ(emptyBE.Convert(kBE), 0u);
    // Copying an empty string still takes over its tag.
    EXPECT_EQ(dst.Copy(emptyBE), kResultOk);
    EXPECT_EQ(dst.GetNumBytes(), 0u);
    EXPECT_EQ(dst.GetEncoding(), kBE);
}

TEST(VString, UCharAccess) {
    VString s = Narrow("abcde", kWin);
    // Reading past the end yields 0, whereas SetUCharAt past the end is an error.
    EXPECT_EQ(s.GetUCharAt(5), 0);
    // 932 text has no mapping to Unicode here, so a character in it reads as '_'.
    EXPECT_EQ(Narrow("\x82\xA0", k932).GetUCharAt(0), '_');

    // Writing one half of a pair combines it with the half that stays. U+1F600 is D83D DE00;
    // putting D83E at index 1 gives D83E DE00, which is U+1FA00, or F0 9F A8 80. If the new unit
    // is not a matching half, the one left behind is alone and becomes '_'.
    struct Case {
        std::string before;
        unsigned index;
        uint16_t ch;
        std::string after;
        unsigned chars;
    } cases[] = {
        {"abc", 1, 0x00E9,
         "a\xC3\xA9"
         "c",
         3},
        {"a\xC3\xA9"
         "c",
         1, 'b', "abc", 3},
        {"abc", 2, 0x20AC, "ab\xE2\x82\xAC", 3},
        {"x\xF0\x9F\x98\x80y", 2, 0xDE01, "x\xF0\x9F\x98\x81y", 4}, // low half: new pair
        {"x\xF0\x9F\x98\x80y", 1, 0xD83E, "x\xF0\x9F\xA8\x80y", 4}, // high half: new pair
        {"x\xF0\x9F\x98\x80y", 1, 'A', "xA_y", 4},                  // partner becomes '_'
        {"x\xF0\x9F\x98\x80y", 2, 0x00E9, "x_\xC3\xA9y", 4},
        {"abc", 0, 0xD800, "_bc", 3}, // a lone surrogate
        {"\x80"
         "bc",
         0, 'a', "abc", 3}, // over a bad byte
    };
    for (const auto& c : cases) {
        VString u = Narrow(c.before, kUTF8);
        ASSERT_EQ(u.SetUCharAt(c.index, c.ch), kResultOk) << Hex(c.before);
        EXPECT_EQ(Bytes(u), c.after) << Hex(c.before);
        // One position is replaced by one position, so the count holds even when the byte length
        // changes, as when 'c' grows to the three bytes of U+20AC.
        EXPECT_EQ(u.GetNumChars(), c.chars);
        // Every position reads back as a fresh string of the same bytes reads it.
        EXPECT_EQ(Chars(u), Chars(Narrow(c.after, kUTF8)));
    }

    VString w = Wide(u"ab", kBE);
    ASSERT_EQ(w.SetUCharAt(1, 0x20AC), kResultOk);
    EXPECT_EQ(Bytes(w), std::string("\0a\x20\xAC", 4));
    VString win = Narrow("ab", kSuits);
    ASSERT_EQ(win.SetUCharAt(0, 0x2663), kResultOk);
    // A character that the code page lacks is stored as '_' and the call still succeeds, so the
    // result code does not tell whether the character was kept.
    ASSERT_EQ(win.SetUCharAt(1, 0x4E2D), kResultOk);
    EXPECT_EQ(Bytes(win), "\x8E_");
    VString mac = Narrow("ab", kMac);
    ASSERT_EQ(mac.SetUCharAt(0, 0x00E9), kResultOk);
    EXPECT_EQ(Bytes(mac), "\x8E"
                          "b");
    // The index equal to the count is out of range too: SetUCharAt replaces and does not append.
    EXPECT_EQ(mac.SetUCharAt(2, 'x'), kErrBadArgument);
    VString dbcs = Narrow("ab", k936);
    // Even an ASCII character is refused in a double-byte encoding, and the text stays as it was.
    EXPECT_EQ(dbcs.SetUCharAt(0, 'x'), kErrStringNoConversion);
    EXPECT_EQ(Bytes(dbcs), "ab");
}

TEST(VString, SeekingMultiByteText) {
    // Seeks forwards reuse the last position; a seek backwards starts again.
    VString s = Narrow("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", kUTF8);
    // The characters start at bytes 0, 1, 3, 6 and 10, and the text is 11 bytes long. The pair
    // occupies indexes 3 and 4, both at byte 6, so an offset alone does not tell which half was
    // meant. Index 6 is the end of the text, a valid place to seek to.
    const unsigned offsets[] = {0, 1, 3, 6, 6, 10, 11}; // index 4 is the pair's second unit
    for (unsigned i = 0; i < 7; ++i) {
        // 99 is none of the expected offsets, so a call that succeeds without writing the offset
        // is caught.
        unsigned off = 99;
        ASSERT_EQ(s.MBSeekTo(i, &off), kResultOk);
        EXPECT_EQ(off, offsets[i]) << i;
    }
    for (unsigned i = 7; i-- > 0;) {
        unsigned off = 99;
        ASSERT_EQ(s.MBSeekTo(i, &off), kResultOk);
        EXPECT_EQ(off, offsets[i]) << i;
    }
    unsigned off;
    EXPECT_EQ(s.MBSeekTo(8, &off), kErrStringBadSequence);
    EXPECT_EQ(s.MBSeekTo(0, nullptr), kErrBadArgument);

    VString sj = Narrow("\x83\x41"
                        "A\xB1\x82",
                        k932); // trail byte 0x41, katakana, cut lead
    // The bytes group as 83 41, 41, B1 and 82. The first 41 belongs to the character before it and
    // gets no index, and the cut lead at the end counts as one character.
    const unsigned sjOffsets[] = {0, 2, 3, 4};
    for (unsigned i = 0; i < 4; ++i) {
        ASSERT_EQ(sj.MBSeekTo(i, &off), kResultOk);
        EXPECT_EQ(off, sjOffsets[i]);
    }
}

TEST(VString, CharacterSizes) {
    // The sizes come from the lead byte alone and sit at the edges of the lead ranges, such as
    // 0x9F and 0xA0 in 932. In UTF-8 a size is no proof of validity: 0xFC reports 6, while a
    // continuation byte and 0xFE report 0.
    struct Case {
        uint8_t lead;
        E e;
        int size;
    } cases[] = {
        {0x41, k932, 1},  {0x81, k932, 2},  {0x9F, k932, 2},      {0xA0, k932, 1},
        {0xB1, k932, 1},  {0xDF, k932, 1},  {0xE0, k932, 2},      {0xFC, k932, 2},
        {0xFD, k932, 1},  {0x80, k936, 1},  {0x81, k936, 2},      {0xFE, k936, 2},
        {0xFF, k936, 1},  {0x80, k950, 1},  {0xA4, k950, 2},      {0xFF, k950, 1},
        {0x80, kWin, 1},  {0x41, kUTF8, 1}, {0xC3, kUTF8, 2},     {0xE2, kUTF8, 3},
        {0xF0, kUTF8, 4}, {0x80, kUTF8, 0}, {0xFE, kUTF8, 7 - 7}, {0xFC, kUTF8, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VString::GetCharSize(c.lead, c.e), c.size) << int(c.e) << " " << int(c.lead);
        // UTF-8 is left out because 'x' is no continuation byte; its sequences have a table of
        // their own below.
        if (c.e != kUTF8 && c.e != kWin) {
            char text[2] = {char(c.lead), 'x'};
            EXPECT_EQ(VString::MBLen(text, c.e, 2), c.size);
            EXPECT_EQ(VString::MBLen(text, c.e, 1), c.size == 2 ? -1 : 1); // cut short
        }
    }
    struct Len {
        std::string bytes;
        int len;
    } utf8[] = {{"a", 1},     {"\xC3\xA9", 2},  {"\xE2\x82\xAC", 3}, {"\xF0\x9F\x98\x80", 4},
                {"\x80", -1}, {"\xC0\xAF", -1}, {"\xE2\x82", -1},    {"\xED\xA0\x80", -1}};
    // Unlike GetCharSize, MBLen looks at the whole sequence, so an overlong form, an encoded
    // surrogate and a truncated sequence give -1.
    for (const auto& c : utf8)
        EXPECT_EQ(VString::MBLen(c.bytes.data(), kUTF8, unsigned(c.bytes.size())), c.len)
            << Hex(c.bytes);
    EXPECT_EQ(VString::GetUTF8CharSize(0xFF), 0);
    EXPECT_EQ(VString::GetUTF8CharSize(0xFE), 0);
    EXPECT_EQ(VString::GetUTF8CharSize(0xBF), 0);
    EXPECT_EQ(VString::GetUTF8CharSize(0x7F), 1);

    char out[4];
    EXPECT_EQ(VString::EncodeUTF8Char(0x1F600, out), 4u);
    // Four bytes fill the buffer and leave no room for a terminator, so the length has to be
    // given.
    EXPECT_EQ(std::string(out, 4), "\xF0\x9F\x98\x80");
    EXPECT_EQ(VString::EncodeUTF8Char(0xDC00, out), 1u);
    EXPECT_EQ(out[0], '_');
    // The previous call left 0x9F here, so this zero was written by the encoding of '_'.
    EXPECT_EQ(out[1], 0);
    uint32_t cp = 0;
    // Only two of the three bytes may be read, so one byte is consumed and '_' is returned. A
    // caller that advances by the result then takes up the next byte on its own.
    EXPECT_EQ(VString::DecodeUTF8Char("\xE2\x82\xAC", 2, &cp), 1u); // not enough bytes
    EXPECT_EQ(cp, uint32_t('_'));
}

TEST(VString, Concatenation) {
    VString s = Narrow("ab", kUTF8);
    ASSERT_EQ(s.Concat(Narrow("c", kWin)), kResultOk);
    // The result is UTF-16LE even though both sides are plain ASCII, since the tags decide and not
    // the content.
    EXPECT_EQ(s.GetEncoding(), kLE);
    EXPECT_EQ(s.GetNumBytes(), 6u);
    EXPECT_EQ(Chars(s), u"abc");

    // Different tags meet in UTF-16LE, pairs and all.
    VString w = Wide(u"x", kBE);
    ASSERT_EQ(w.Concat(Narrow("\xF0\x9F\x98\x80\xE9", kUTF8)), kResultOk);
    EXPECT_EQ(w.GetEncoding(), kLE);
    EXPECT_EQ(Chars(w), u"x\U0001F600_");

    // Same tag: bytes appended; a split sequence joined by the append is counted once.
    VString u = Narrow("ab\xC3", kUTF8);
    EXPECT_EQ(u.GetNumChars(), 3u);
    // The count must be taken again over the joined bytes. The lone C3 counted as one and A9 alone
    // would count as one more, but together they are a single character, so adding the counts
    // would give 4.
    ASSERT_EQ(u.Concat(Narrow("\xA9", kUTF8)), kResultOk);
    EXPECT_EQ(Bytes(u), "ab\xC3\xA9");
    EXPECT_EQ(u.GetNumChars(), 3u);

    // Here the source is the very buffer that has to grow, so the text must be read correctly
    // although its storage may move.
    ASSERT_EQ(u.Concat(u), kResultOk); // with itself
    EXPECT_EQ(Bytes(u), "ab\xC3\xA9"
                        "ab\xC3\xA9");

    VString empty;
    // Taking over the tag matters: an untagged string has no conversion, so the usual meeting in
    // UTF-16LE would not work for non-empty untagged text.
    ASSERT_EQ(empty.Concat(Narrow("z", kMac)), kResultOk); // an empty string becomes a copy
    EXPECT_EQ(empty.GetEncoding(), kMac);

    VString t = Narrow("ab", kWin);
    ASSERT_EQ(t.Concat("cd", kWin), kResultOk);
    ASSERT_EQ(t.Concat('e', kWin), kResultOk);
    ASSERT_EQ(t.Concat(static_cast<const char*>(nullptr), kWin), kResultOk);
    EXPECT_EQ(Bytes(t), "abcde");
    EXPECT_EQ(t.GetNumChars(), 5u);
    // The cast picks the overload for a single UTF-16 unit. The tags differ, so the text moves
    // from Windows-1252 to UTF-16LE.
    ASSERT_EQ(t.Concat(uint16_t(0x20AC), kLE), kResultOk);
    EXPECT_EQ(t.GetEncoding(), kLE);
    EXPECT_EQ(Chars(t), u"abcde\u20AC");
    const uint16_t more[] = {'!', 0};
    ASSERT_EQ(t.Concat(more, kLE), kResultOk);
    EXPECT_EQ(t.GetNumChars(), 7u);
    EXPECT_EQ(t.Concat("x", kLE), kErrStringWrongKind);

    // A failure leaves the string as it was.
    VString d = Narrow("\x82\xA0", k932);
    EXPECT_EQ(d.Concat(Wide(u"x", kLE)), kErrStringNoConversion);
    EXPECT_EQ(d.GetEncoding(), k932);
    EXPECT_EQ(Bytes(d), "\x82\xA0");
}

TEST(VString, CaseMapping) {
    // Each row must map both ways, because the loop turns the upper-case text back with ToLower.
    // One-way mappings such as U+0131 belong in the next table.
    struct Case {
        std::u16string lower, upper;
    } utf16[] = {
        {u"abc\u00E9\u00FF", u"ABC\u00C9\u0178"},
        {u"\u03C3\u03B1", u"\u03A3\u0391"},
        {u"\u044F\u0451", u"\u042F\u0401"},
        {u"\u01C6", u"\u01C4"},
        {u"\uFF41", u"\uFF21"}, // full-width
    };
    for (const auto& c : utf16) {
        // Both byte orders are run because units must be put in host order before the mapping and
        // stored back in their own order.
        for (E e : {kLE, kBE}) {
            VString s = Wide(c.lower, e);
            ASSERT_EQ(s.ToUpper(), kResultOk);
            EXPECT_EQ(Chars(s), c.upper);
            ASSERT_EQ(s.ToLower(), kResultOk);
            EXPECT_EQ(Chars(s), c.lower);
        }
    }
    // One-to-one mappings only: no "SS" for sharp s; final sigma upper-cases to sigma.
    struct One {
        uint16_t ch, upper, lower;
    } units[] = {{0x00DF, 0x00DF, 0x00DF}, {0x03C2, 0x03A3, 0x03C2}, {0x0131, 'I', 0x0131},
                 {0x0130, 0x0130, 'i'},    {0x00B5, 0x039C, 0x00B5}, {0x1E9E, 0x1E9E, 0x00DF},
                 {0x212A, 0x212A, 'k'},    {0x4E2D, 0x4E2D, 0x4E2D}, {0xD83D, 0xD83D, 0xD83D}};
    for (const auto& c : units) {
        EXPECT_EQ(VString::ToUpperUnit(c.ch), c.upper) << std::hex << c.ch;
        EXPECT_EQ(VString::ToLowerUnit(c.ch), c.lower) << std::hex << c.ch;
    }

    // Narrow text goes through its own code page.
    struct Narrowed {
        std::string bytes;
        E e;
        std::string upper;
    } narrow[] = {
        {"\xE9t\xE9", kWin, "\xC9T\xC9"},
        {"\x9A\xFF\xB5\xDF", kWin, "\x8A\x9F\xB5\xDF"}, // š->Š, ÿ->Ÿ; µ and ß stay
        {"\x8E\x96", kMac, "\x83\x84"},                 // é->É, ñ->Ñ
        {"caf\xC3\xA9", kUTF8, "CAF\xC3\x89"},
        {"\xC4\xB1", kUTF8, "I"},            // dotless i: shorter
        {"\xC9\x90", kUTF8, "\xE2\xB1\xAF"}, // U+0250 -> U+2C6F: longer
        {"a\xF0\x9F\x98\x80\x80"
         "b",
         kUTF8,
         "A\xF0\x9F\x98\x80\x80"
         "B"},
        {"a\x83\x61\xB1"
         "b",
         k932,
         "A\x83\x61\xB1"
         "B"}, // trail byte 'a' is not a letter
        {"ab", VString::kEncodeNone, "AB"},
    };
    for (const auto& c : narrow) {
        VString s = Narrow(c.bytes, c.e);
        unsigned chars = s.GetNumChars();
        ASSERT_EQ(s.ToUpper(), kResultOk);
        EXPECT_EQ(Bytes(s), c.upper) << Hex(c.bytes);
        // The number of positions holds although the byte length may shrink or grow, as C4 B1
        // becomes one byte and C9 90 becomes three.
        EXPECT_EQ(s.GetNumChars(), chars);
    }
}

TEST(VString, Comparison) {
    // Unlike Concat and Find, IsEqual does not bring two encodings together: different tags make
    // the strings unequal even for the same ASCII text. In 932 a trail byte is not folded, so 83
    // 41 and 83 61 differ although 41 and 61 are 'A' and 'a'.
    struct Case {
        VString a, b;
        bool matchCase, equal;
    } cases[] = {
        {Wide(u"\u00C9COLE", kLE), Wide(u"\u00E9cole", kLE), false, true},
        {Wide(u"\u00C9COLE", kLE), Wide(u"\u00E9cole", kLE), true, false},
        {Wide(u"\u00C9COLE", kBE), Wide(u"\u00E9cole", kBE), false, true},
        {Narrow("\xC9t\xC9", kWin), Narrow("\xE9T\xE9", kWin), false, true},
        {Narrow("\xC3\xA9", kUTF8), Narrow("\xC3\xA8", kUTF8), true, false}, // é vs è
        {Narrow("\xC3\xA9", kUTF8), Narrow("\xC3\x89", kUTF8), false, true},
        {Narrow("\xC3\xA9", kUTF8), Narrow("\xC3\xA8", kUTF8), false, false},
        {Narrow("abc", kUTF8), Narrow("abc", kWin), true, false}, // tags differ
        {Narrow("abc", kWin), Narrow("abcd", kWin), false, false},
        {Narrow("\x83\x41", k932), Narrow("\x83\x61", k932), false, false}, // trail bytes
        {VString(), VString(), true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a.IsEqual(c.b, c.matchCase), c.equal)
            << Hex(Bytes(c.a)) << "/ " << Hex(Bytes(c.b));

    const uint16_t x[] = {'a', 'B', 'c', 0}, y[] = {'A', 'b', 'D', 0};
    EXPECT_EQ(VString::NativeCompareWide(x, y, 2, false), 0);
    // The first two units are equal once case is ignored, so the third decides: 'c' comes before
    // 'd'.
    EXPECT_EQ(VString::NativeCompareWide(x, y, 3, false), -1);
    EXPECT_EQ(VString::NativeCompareWide(x, y, 3, true), 1); // 'a' > 'A'
    // When one text is the start of the other, the shorter one sorts first.
    EXPECT_EQ(VString::NativeCompare("ab", 2, "abc", 3, true, kWin), -1);
    EXPECT_EQ(VString::NativeCompare("\xE9", 1, "\xC9", 1, false, kWin), 0);
}

TEST(VString, Find) {
    // The index is a byte offset in narrow text and a unit offset in wide text, the same measures
    // that Copy takes. In 83 41 41 the 'A' is the second character but is reported at 2, and "Zx"
    // in the big-endian text is found at unit 2, which is byte 4. An empty pattern counts as not
    // found.
    struct Case {
        VString text, pattern;
        bool matchCase;
        unsigned index;
    } cases[] = {
        {Narrow("abc", kWin), Narrow("B", kWin), false, 1},
        {Narrow("abc", kWin), Narrow("B", kWin), true, VString::kNotFound},
        {Narrow("abc", kWin), Narrow("", kWin), false, VString::kNotFound},
        {Narrow("caf\xC3\xA9!", kUTF8), Narrow("\xC3\x89", kUTF8), false, 3},
        {Narrow("caf\xC3\xA9!", kUTF8), Wide(u"\u00E9!", kLE), true, 3}, // pattern converted
        {Narrow("\x83\x41"
                "A",
                k932),
         Narrow("A", k932), true, 2}, // not inside a character
        {Narrow("\x83\x61"
                "A",
                k932),
         Narrow("a", k932), false, 2},
        {Wide(u"xyzXYZ", kBE), Wide(u"Zx", kLE), false, 2},
        {Wide(u"xyz", kLE), Wide(u"xyzz", kLE), false, VString::kNotFound},
        {Narrow("\xE9t\xE9", kWin), Wide(u"\u00C9", kLE), false, 0},
    };
    for (const auto& c : cases) {
        // Not finding the pattern is no error: the call returns kResultOk and kNotFound in the
        // index. The odd starting value shows that the index is written in every case.
        unsigned index = 12345;
        ASSERT_EQ(c.text.Find(c.pattern, c.matchCase, &index), kResultOk) << Hex(Bytes(c.text));
        EXPECT_EQ(index, c.index) << Hex(Bytes(c.text)) << "/ " << Hex(Bytes(c.pattern));
    }
    VString s = Narrow("abc", kWin);
    EXPECT_EQ(s.Find(s, true, nullptr), kErrBadArgument);
    unsigned index;
    // The pattern would have to be converted to the tag of the text, which 932 does not allow.
    EXPECT_EQ(Narrow("\x82\xA0", k932).Find(Wide(u"x", kLE), true, &index), kErrStringNoConversion);
    EXPECT_EQ(VString::Find("hello", "LL", false, &index), kResultOk);
    EXPECT_EQ(index, 2u);
    const uint16_t t[] = {'a', 'b', 'a', 'b', 0}, p[] = {'B', 'A', 0};
    EXPECT_EQ(VString::FindWide(t, p, false, &index), kResultOk);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(VString::GetWideStrLen(t), 4u);
    EXPECT_EQ(VString::GetWideStrLen(nullptr), 0u);
}

TEST(VString, CopiesAreDeep) {
    VString a = Narrow("abc", kUTF8);
    VString b(a);
    // Writing to the copy must not show in the original, so the two may not share a buffer that is
    // changed in place.
    ASSERT_EQ(b.SetUCharAt(0, 'x'), kResultOk);
    EXPECT_EQ(Bytes(a), "abc");
    VString c;
    c = b;
    VString d(std::move(b));
    EXPECT_EQ(Bytes(d), "xbc");
    // The move leaves its source empty, which this class guarantees here beyond what C++ asks of a
    // moved-from object. The copy in c was taken before the move and is not affected.
    EXPECT_EQ(b.GetNumBytes(), 0u);
    EXPECT_EQ(Bytes(c), "xbc");
    c.Clear();
    EXPECT_EQ(c.GetNumBytes(), 0u);
    EXPECT_EQ(c.GetNumChars(), 0u);
    EXPECT_EQ(c.GetEncoding(), kUTF8); // Clear keeps the tag
}

// The unit classes at each edge of the surrogate blocks.
TEST(Utf16Units, SurrogateClassesEndAtTheBlockEdges) {
    struct Case {
        uint32_t unit;
        bool high, low;
    };
    // The last row has D800 in its low 16 bits. It must not count as a surrogate, so the checks
    // have to look at the full 32-bit value and not cut it to a unit first.
    const Case cases[] = {{0xD7FF, false, false}, {0xD800, true, false}, {0xDBFF, true, false},
                          {0xDC00, false, true},  {0xDFFF, false, true}, {0xE000, false, false},
                          {0x1D800, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsHighSurrogate(c.unit), c.high) << std::hex << c.unit;
        EXPECT_EQ(IsLowSurrogate(c.unit), c.low) << std::hex << c.unit;
        EXPECT_EQ(IsSurrogate(c.unit), c.high || c.low) << std::hex << c.unit;
    }
}

} // namespace test_vstring
