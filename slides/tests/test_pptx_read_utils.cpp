// The package readers' shared utilities, as tables.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-tables.h"

namespace pptx_read_utils_test {

namespace bos = Brommel_Ostrane_Stagewell;

// Each component runs from 0 to 240, and a colour holds red in its low byte, so 0x000000FF is pure
// red with hue 0. White, black and grey have no hue of their own and are expected to report 160
// with saturation 0.
TEST(PptxReadUtils, HlsConversions) {
    const struct {
        uint32_t colour;
        int hue, lightness, saturation;
        // False where the coarser 240-step scale loses a value: grey 128 becomes lightness 120,
        // and 120 * 255 / 240 = 127.5 comes back as 127.
        bool roundTrips;
    } cases[] = {
        {0x00FFFFFF, 160, 240, 0, true},  // white
        {0x000000FF, 0, 120, 240, true},  // pure red
        {0x0000FF00, 80, 120, 240, true}, // pure green
        {0x00FF0000, 160, 120, 240, true}, {0x00000000, 160, 0, 0, true},
        {0x00808080, 160, 120, 0, false}, // grey: 128 comes back as 127
    };
    for (const auto& c : cases) {
        // -1 lies outside the range, so an output that was left unwritten fails the comparison.
        int h = -1, l = -1, s = -1;
        bos::ConvertBGRtoHLS(c.colour, &h, &l, &s);
        EXPECT_EQ(h, c.hue) << std::hex << c.colour;
        EXPECT_EQ(l, c.lightness) << std::hex << c.colour;
        EXPECT_EQ(s, c.saturation) << std::hex << c.colour;
        if (c.roundTrips) {
            uint32_t back = 0;
            // The colour comes back both as the return value and through the pointer, and the two
            // must agree.
            EXPECT_EQ(bos::ConvertHLStoBGR(h, l, s, &back), c.colour) << std::hex << c.colour;
            EXPECT_EQ(back, c.colour);
        }
    }
    EXPECT_EQ(bos::ConvertHLStoBGR(0, 120, 240, nullptr), 0x000000FFu);
    // With saturation 0 the hue of 40 has no effect. The pointer for the result may be null.
    EXPECT_EQ(bos::ConvertHLStoBGR(40, 120, 0, nullptr), 0x007F7F7Fu);
}

TEST(PptxReadUtils, ResolveEntity) {
    const struct {
        const char* text;
        // Characters consumed, counting the ampersand and the semicolon. With no semicolon, as in
        // "& rest", the whole text is consumed and '_' stands in for it, as it does for the
        // unrecognised "&copy;".
        unsigned span;
        uint16_t character;
    } cases[] = {
        {"&#65;", 5, 'A'},  {"&#x41;", 6, 'A'}, {"&lt;", 4, '<'},    {"&gt;", 4, '>'},
        {"&amp;", 5, '&'},  {"&quot;", 6, '"'}, {"&apos;", 6, '\''}, {"&copy;", 6, '_'},
        {"&nbsp;", 6, ' '}, {"& rest", 6, '_'},
    };
    for (const auto& c : cases) {
        // Two units, because a character above U+FFFF needs a surrogate pair. The cases here fill
        // just the first; the pair is covered in Utf8ToWide.
        uint16_t out[2] = {0, 0};
        EXPECT_EQ(bos::ResolveEntity(c.text, unsigned(std::strlen(c.text)), out), c.span) << c.text;
        EXPECT_EQ(out[0], c.character) << c.text;
    }
}

TEST(PptxReadUtils, UnsignedNumbers) {
    const struct {
        const char* text;
        unsigned radix;
        // Parsing stops at the first character that is no digit in the radix: "12a" gives 12,
        // while "0x1F" stops at the x and gives 0. One past the 32-bit maximum also gives 0.
        uint32_t value;
    } cases[] = {
        {"1F", 16, 31},        {"0x1F", 16, 0},
        {"fg", 16, 15},        {"12a", 10, 12},
        {"-5", 10, 0},         {"", 10, 0},
        {nullptr, 10, 0},      {"4294967295", 10, 0xFFFFFFFF},
        {"4294967296", 10, 0}, {"zz", 36, 35 * 36 + 35},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bos::atoui(c.text, c.radix), c.value) << (c.text ? c.text : "(null)");
    }
    EXPECT_EQ(bos::htoui("ff"), 255u);
    // Leading zeros do not switch the number to octal.
    EXPECT_EQ(bos::atoui("0099"), 99u);
}

TEST(PptxReadUtils, Utf8ToWide) {
    const struct {
        std::string utf8;
        ResultCode rc;
        std::vector<uint16_t> wide;
    } cases[] = {
        {"\xCE\xA9", kResultOk, {0x03A9}},
        {"a&amp;b", kResultOk, {'a', '&', 'b'}},
        {"&#x1F600;", kResultOk, {0xD83D, 0xDE00}},
        {"\xF0\x9F\x98\x80", kResultOk, {0xD83D, 0xDE00}}, // a pair, not '_'
        {"x_y", kResultOk, {'x', '_', 'y'}},
        {"ab\xCE", bos::kUtf8Malformed, {}}, // the last byte starts a 2-byte sequence
        {"\xA9z", bos::kUtf8Malformed, {}},  // a stray continuation byte
        {"\xFF", bos::kUtf8Malformed, {}},
        {"\xC0\x80", bos::kUtf8Malformed, {}}, // overlong
        {"", kResultOk, {}},
    };
    for (const auto& c : cases) {
        uint16_t* wide = nullptr;
        // Seeded with a wrong length, so the empty text has to set it to 0.
        unsigned length = 77;
        EXPECT_EQ(bos::Utf8ToWide(c.utf8.data(), unsigned(c.utf8.size()), &wide, &length), c.rc)
            << c.utf8;
        if (c.rc != kResultOk) {
            // A failed conversion hands back no buffer, so there is nothing to free.
            EXPECT_EQ(wide, nullptr);
            continue;
        }
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(wide, wide + length), c.wide) << c.utf8;
        // The terminating zero is present but not counted in the length, even for empty text.
        EXPECT_EQ(wide[length], 0);
        std::free(wide);
    }
}

TEST(PptxReadUtils, FontAndPictureTables) {
    bos::DXmlFontTable fonts;
    unsigned first = 9, second = 9, other = 9;
    ASSERT_EQ(fonts.AddFont("Arial", 0, 0x22, &first), kResultOk);
    // The same name again returns the first index and leaves the entry as it was: 0x22 still reads
    // back as pitch 2 and family 2, where 0x11 would give 1 and 1.
    ASSERT_EQ(fonts.AddFont("Arial", 2, 0x11, &second), kResultOk);
    ASSERT_EQ(fonts.AddFont("Caf\xC3\xA9", 1, 0x12, &other), kResultOk);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(other, 1u);
    EXPECT_EQ(fonts.GetCount(), 2u);
    const uint16_t* name = nullptr;
    unsigned length = 0;
    uint32_t charset = 9, pitch = 9, family = 9;
    ASSERT_EQ(fonts.GetFont(0, &name, &length, &charset, &pitch, &family), kResultOk);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(charset, 0u); // the second add's character set is not stored
    EXPECT_EQ(pitch, 2u);
    EXPECT_EQ(family, 2u);
    ASSERT_EQ(fonts.GetFont(1, &name, &length, nullptr, nullptr, nullptr), kResultOk);
    // The two bytes C3 A9 were decoded into the single unit E9.
    EXPECT_EQ(name[3], 0xE9);
    EXPECT_EQ(fonts.GetFont(2, &name, &length, nullptr, nullptr, nullptr), bos::kErrPptxFontIndex);
    unsigned bad = 7;
    EXPECT_EQ(fonts.AddFont("\xFF", 0, 0, &bad), bos::kUtf8Malformed);
    // A failed add resets the index to 0, which is also a valid index, so callers have to check
    // the result code.
    EXPECT_EQ(bad, 0u);

    bos::DXmlPicTable pictures;
    unsigned a = 9, b = 9, c = 9;
    ASSERT_EQ(pictures.AddPic("ppt/media/image1.png", &a), kResultOk);
    ASSERT_EQ(pictures.AddPic("ppt/media/image2.png", &b), kResultOk);
    ASSERT_EQ(pictures.AddPic("ppt/media/image1.png", &c), kResultOk);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(c, 0u);
    const char* path = nullptr;
    // The path stays the table's own and is not freed here.
    ASSERT_EQ(pictures.GetPic(1, &path), kResultOk);
    EXPECT_STREQ(path, "ppt/media/image2.png");
    EXPECT_EQ(pictures.GetPic(2, &path), bos::kErrPptxPictureIndex);
}

} // namespace pptx_read_utils_test
