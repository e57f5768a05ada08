/*
 * Checks property values and the settings text that stores them, mainly through tables of inputs
 * and expected results. Values go to JSON and back and are read loosely as booleans and numbers.
 * On top of that, keys are percent-escaped, values become plain text or JSON, and whole files are
 * written and read as lines under one section header. Where a written form is pinned, the reverse
 * direction is usually checked too, since saved text must give back the same value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appbase/property-value.h"
#include "appbase/settings-text.h"

namespace settings_text_test {

// Nests the kinds that are easiest to lose: a key with slashes, a date inside a dictionary, a null
// in an array. The data bytes need the explicit length 5, or the string would end at its first
// zero byte. The big integer is -(2^53 + 1), which a double cannot hold, so a detour through
// floating point would change it.
PropertyValue Sample() {
    return PropertyValue(PropertyValue::Dict{
        {"../a b/c.doc", PropertyValue::Dict{{"Recent_Date", PropertyValue::Date(1700000000.25)},
                                             {"Recent_Pinned", true}}},
        {"count", PropertyValue::Data(std::string("\x04\x00\x00\x00\xFF", 5))},
        {"list", PropertyValue::Array{"a", 1, 2.5, false, PropertyValue()}},
        {"text", "tab\there \"quoted\" \\ caf\xC3\xA9 \xF0\x9F\x98\x80 \x01"},
        {"big", int64_t(-9007199254740993)},
    });
}

TEST(PropertyValueJson, RoundTripsEveryKind) {
    // Near neighbours are listed on purpose: empty text, empty data, an empty array and an empty
    // dictionary must each come back as their own kind.
    const PropertyValue values[] = {
        PropertyValue(),
        PropertyValue(true),
        PropertyValue(0),
        PropertyValue(int64_t(1) << 62),
        PropertyValue(2.0), // stays a real: written with a point
        PropertyValue(-1.5e-300),
        PropertyValue(""),
        PropertyValue::Data(""),
        PropertyValue::Data(std::string("\0\1\2", 3)),
        PropertyValue::Date(0),
        PropertyValue::Date(-86400.5),
        PropertyValue(PropertyValue::Array{}),
        PropertyValue(PropertyValue::Dict{}),
        Sample(),
    };
    for (const auto& v : values) {
        std::string json = v.ToJson();
        PropertyValue back;
        ASSERT_TRUE(PropertyValue::FromJson(json, &back)) << json;
        EXPECT_EQ(back, v) << json;
    }
    // A round trip alone would accept any consistent spelling, so these pin the stored form
    // itself. The .25 of the date becomes .250, as dates carry milliseconds.
    const std::pair<PropertyValue, const char*> written[] = {
        {PropertyValue(2.0), "2.0"},
        {PropertyValue(-7), "-7"},
        {PropertyValue::Date(1700000000.25), "{\"$date\":\"2023-11-14T22:13:20.250Z\"}"},
        {PropertyValue::Data(std::string("\x04\x00\x00\x00", 4)), "{\"$data\":\"BAAAAA==\"}"},
        {PropertyValue("a\"\\\n\x01"), "\"a\\\"\\\\\\n\\u0001\""},
    };
    for (const auto& [v, json] : written) {
        EXPECT_EQ(v.ToJson(), json);
    }
}

TEST(PropertyValueJson, RefusesWhatIsNotWholeJson) {
    const char* bad[] = {"",        "YES",      "{",          "[1,]",        "{\"a\" 1}",
                         "01",      "1.",       "\"\\x\"",    "\"\\ud800\"", "tru",
                         "[1] [2]", "\"a\nb\"", "{\"a\":1,}", "-",           "1e"};
    for (const char* text : bad) {
        // Starts with a known value to show that a failed parse leaves the output alone.
        PropertyValue v("untouched");
        EXPECT_FALSE(PropertyValue::FromJson(text, &v)) << text;
        EXPECT_EQ(v, PropertyValue("untouched"));
    }
    // Deep nesting is refused, not recursed into without bound.
    std::string deep(100000, '[');
    PropertyValue v;
    // The closing brackets balance the opening ones, so depth is the only ground for refusal.
    EXPECT_FALSE(PropertyValue::FromJson(deep + std::string(100000, ']'), &v));
    // A tagged object that does not hold a valid date or data stays a dictionary.
    ASSERT_TRUE(PropertyValue::FromJson("{\"$date\":\"yesterday\"}", &v));
    EXPECT_TRUE(v.IsDict());
    ASSERT_TRUE(PropertyValue::FromJson("\"\\ud83d\\ude00\"", &v));
    EXPECT_EQ(v, PropertyValue("\xF0\x9F\x98\x80"));
}

TEST(PropertyValueReading, PlatformBooleanAndNumberReadings) {
    // Text is judged by its start: blanks, a sign and leading zeros are passed over, so "  007" is
    // decided by the 7 and "0" has nothing left to make it true. Data is false even when its bytes
    // spell Y.
    const std::pair<PropertyValue, bool> booleans[] = {
        {"YES", true},
        {"NO", false},
        {"yes", true},
        {"true", true},
        {"T", true},
        {"1", true},
        {"0", false},
        {"  007", true},
        {"-5", true},
        {"", false},
        {"abc", false},
        {1, true},
        {0, false},
        {true, true},
        {0.0, false},
        {PropertyValue(), false},
        {PropertyValue::Data("Y"), false},
    };
    for (const auto& [v, expected] : booleans) {
        EXPECT_EQ(v.AsBool(), expected) << v.ToJson();
    }
    EXPECT_EQ(PropertyValue("42").AsInt(), 42);
    EXPECT_EQ(PropertyValue(3.9).AsInt(), 3);
    // Beyond the 64-bit range the reading is 0; a plain cast of such a double is undefined in C++.
    EXPECT_EQ(PropertyValue(1e300).AsInt(), 0);
    EXPECT_TRUE(PropertyValue(5).AsArray().empty());
    EXPECT_TRUE(PropertyValue("x").Find("k").IsNull());
}

TEST(SettingsText, KeysAreKeptExactly) {
    // The percent sign is escaped too, which keeps unescaping unambiguous: "50%=half" becomes
    // "50%25%3Dhalf". Blanks are escaped only at the ends, and UTF-8 bytes pass unchanged.
    const std::pair<const char*, const char*> keys[] = {
        {"Common_DefaultToBinary", "Common_DefaultToBinary"},
        {"Local File System Data Source Sort Type", "Local File System Data Source Sort Type"},
        {"../Reports/a.doc", "..%2FReports%2Fa.doc"},
        {"C:\\x", "C%3A%5Cx"},
        {"50%=half", "50%25%3Dhalf"},
        {" padded ", "%20padded%20"},
        {"#x;[y]", "%23x%3B%5By%5D"},
        {"line\nbreak", "line%0Abreak"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& [key, escaped] : keys) {
        EXPECT_EQ(EscapeSettingsKey(key), escaped);
        std::string back;
        ASSERT_TRUE(UnescapeSettingsKey(escaped, &back));
        EXPECT_EQ(back, key);
    }
    std::string out;
    EXPECT_FALSE(UnescapeSettingsKey("a%2", &out));
    EXPECT_FALSE(UnescapeSettingsKey("a%zz", &out));
}

TEST(SettingsText, TextStaysPlainUnlessItWouldReadBackAsSomethingElse) {
    // Text is quoted when its plain form would decode to another value: true would become a
    // boolean and 12 a number. "{1, 2}" is not valid JSON, so it can stay plain.
    const std::pair<PropertyValue, const char*> cases[] = {
        {"YES", "YES"},
        {"NO", "NO"},
        {"{1, 2}", "{1, 2}"},
        {"50% off", "50% off"},
        {"", ""},
        {"true", "\"true\""},
        {"12", "\"12\""},
        {"[1]", "\"[1]\""},
        {"\"q\"", "\"\\\"q\\\"\""},
        {" lead", "\" lead\""},
        {"two\nlines", "\"two\\nlines\""},
        {true, "true"},
        {7, "7"},
        {PropertyValue::Array{"a", "b"}, "[\"a\",\"b\"]"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(EncodeSettingsValue(value), text);
        EXPECT_EQ(DecodeSettingsValue(text), value) << text;
    }
}

TEST(SettingsText, FileRoundTripsAndReadsHandEdits) {
    // The expected text is in byte order of the keys, so "..%2Fx.doc" comes before "a". The empty
    // value must survive as a line with nothing after the delimiter.
    SettingsLines lines{{"a", "YES"}, {"..%2Fx.doc", "{\"k\":1}"}, {"e", ""}};
    std::string text = WriteSettingsText(lines);
    EXPECT_EQ(text, "[ostrane]\n..%2Fx.doc = {\"k\":1}\na = YES\ne = \n");
    SettingsLines back;
    ASSERT_TRUE(ReadSettingsText(text, &back));
    EXPECT_EQ(back, lines);
    // The result holds b alone: the lines of the other section are skipped, and the three entries
    // left in back by the earlier read are replaced.
    ASSERT_TRUE(ReadSettingsText("# note\r\n[other]\nz=1\n\n[ostrane]\r\n; c\nb=2\n", &back));
    EXPECT_EQ(back, (SettingsLines{{"b", "2"}}));
    EXPECT_FALSE(ReadSettingsText("[ostrane]\nno delimiter\n", &back));
    EXPECT_FALSE(ReadSettingsText("[ostrane\n", &back));
}

} // namespace settings_text_test
