// Entity and character references: the one decoder every XML reader shares.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/xml-references.h"

namespace xml_references_test {

TEST(XmlReferences, ResolveEntitySpansAndCharacters) {
    const struct {
        const char* text;
        unsigned length; // 0: the whole text
        unsigned span;
        uint16_t first, second;
        unsigned units;
    } cases[] = {
        {"&#65;", 0, 5, 'A', 0, 1},
        {"&#x41;", 0, 6, 'A', 0, 1}, // hexadecimal, as XML defines it
        {"&#X41;", 0, 6, 'A', 0, 1},
        {"&lt;", 0, 4, '<', 0, 1},
        {"&gt;", 0, 4, '>', 0, 1},
        {"&amp;x", 0, 5, '&', 0, 1},
        {"&quot;", 0, 6, '"', 0, 1},
        {"&apos;", 0, 6, '\'', 0, 1},
        {"&nbsp;", 0, 6, ' ', 0, 1},
        {"&copy;", 0, 6, '_', 0, 1},
        {"& and more", 0, 10, '_', 0, 1}, // no ';': the rest of the text, one '_'
        {"&#x1F600;", 0, 9, 0xD83D, 0xDE00, 2},
        {"&#0;", 0, 4, '_', 0, 1},
        {"&#xD800;", 0, 8, '_', 0, 1},
        {"&#x110000;", 0, 10, '_', 0, 1},
        {"&amp;", 3, 3, '_', 0, 1}, // the ';' lies beyond the length given: "&am" is no name
    };
    for (const auto& c : cases) {
        const unsigned length = c.length ? c.length : unsigned(std::strlen(c.text));
        uint16_t out[2] = {0, 0};
        unsigned units = 0;
        EXPECT_EQ(ResolveEntity(c.text, length, out, &units), c.span) << c.text;
        EXPECT_EQ(out[0], c.first) << c.text;
        EXPECT_EQ(units, c.units) << c.text;
        if (c.units == 2) {
            EXPECT_EQ(out[1], c.second) << c.text;
        }
        // Without an output only the span is measured.
        EXPECT_EQ(ResolveEntity(c.text, length, nullptr), c.span) << c.text;
    }
}

TEST(XmlReferences, DecodeAttributeValues) {
    const struct {
        const char* raw;
        const char* decoded;
    } cases[] = {
        {"a&amp;b", "a&b"},
        {"&quot;x&apos;", "\"x'"},
        {"&#x41;&#66;", "AB"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"}, // one 4-byte sequence, not two 3-byte ones
        {"&#xE9;", "\xC3\xA9"},
        {"&copy; &bogus & &#;", "&copy; &bogus & &#;"}, // unknown references pass unchanged
        {"", ""},
    };
    for (const auto& c : cases) {
        char* out = nullptr;
        ASSERT_EQ(DecodeXmlAttributeValue(c.raw, std::strlen(c.raw), &out), kResultOk) << c.raw;
        EXPECT_STREQ(out, c.decoded) << c.raw;
        std::free(out);
    }
    EXPECT_EQ(DecodeXmlAttributeValue("x", 1, nullptr), kErrBadArgument);
    char* out = nullptr;
    EXPECT_EQ(DecodeXmlAttributeValue(nullptr, 3, &out), kErrBadArgument);
}

} // namespace xml_references_test
