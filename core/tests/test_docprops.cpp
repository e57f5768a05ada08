/*
 * Checks the two readers of document properties: doc_prop_binary for summary-information streams
 * and doc_prop_xml for core-properties XML. The binary tests serialize Prop values, let
 * PropertySetStream lay them out as a stream, and damage chosen bytes of the result where a
 * failure is wanted. Binary and Xml run their reader in the constructor and keep its result code
 * and the filled doc_props_t for the test to inspect. Text is compared through Utf8, so one form
 * of expected string serves every source encoding. Byte positions in the damage tests rest on
 * PropertySetStream's layout, where a single set starts at byte 48 by default.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/docprops.h"
#include "core/xml-tokenizer.h"

namespace test_docprops {

namespace {

// ---------------------------------------------------------------------------------------------
// Summary-information streams made by the test

void Put16(std::string* s, uint16_t v) {
    // The low byte goes first whatever the host's byte order, so 0xFFFE becomes the bytes FE FF.
    s->push_back(char(v & 0xFF));
    s->push_back(char(v >> 8));
}
void Put32(std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s->push_back(char((v >> (8 * i)) & 0xFF));
}
void Pad4(std::string* s) {
    // Padding is counted from the start of this string. That suits the stream as well, because
    // each value is built in a string of its own and is placed at a multiple of four.
    while (s->size() % 4)
        s->push_back('\0');
}

// One property ready to be placed in a set. The length of the value must be a multiple of four, or
// the values after it lose their alignment.
struct Prop {
    uint32_t id;
    std::string value; // the TypedPropertyValue: type, padding, data
};

// Property 1 holds the code page of the set's byte strings. The type is a signed 16-bit integer,
// so 65001 is stored as 0xFDE9, which would read as a negative number if the sign were kept.
Prop CodePage(uint16_t cp) {
    std::string v;
    Put16(&v, 2); // VT_I2
    Put16(&v, 0);
    Put16(&v, cp);
    Put16(&v, 0);
    return {1, v};
}
// VT_LPSTR: a byte count that includes the terminating zero, then the bytes.
Prop Lpstr(uint32_t id, const std::string& bytes, size_t zeroes = 1) {
    std::string v;
    Put16(&v, 30);
    Put16(&v, 0);
    // The count covers the text and its zeroes but not the padding: "Budget" stores 7, and its
    // value takes 4 + 4 + 7 = 15 bytes, padded to 16. Passing 0 for zeroes makes an unterminated
    // string; UTF-16 text needs 2.
    Put32(&v, uint32_t(bytes.size() + zeroes));
    v += bytes;
    v.append(zeroes, '\0');
    Pad4(&v);
    return {id, v};
}
// VT_LPWSTR: a count of UTF-16 units including the terminating zero.
Prop Lpwstr(uint32_t id, const std::u16string& units) {
    std::string v;
    Put16(&v, 31);
    Put16(&v, 0);
    // Units are counted here, not bytes: u"abcd" stores 5 and occupies 10 bytes, which two bytes
    // of padding follow.
    Put32(&v, uint32_t(units.size() + 1));
    for (char16_t u : units)
        Put16(&v, uint16_t(u));
    Put16(&v, 0);
    Pad4(&v);
    return {id, v};
}
Prop Filetime(uint32_t id, int64_t unixSeconds) {
    // A FILETIME counts 100-nanosecond ticks from 1601, which is 11644473600 seconds before 1970.
    // The shift is added while the number is still signed, so times before 1970 work down to
    // -11644473600, which gives 0 ticks.
    const uint64_t ticks = uint64_t(unixSeconds + 11644473600LL) * 10000000ULL;
    std::string v;
    Put16(&v, 64);
    Put16(&v, 0);
    Put32(&v, uint32_t(ticks));
    Put32(&v, uint32_t(ticks >> 32));
    return {id, v};
}

// A PropertySetStream ([MS-OLEPS] 2.21) with `sets` copies of one property set, the first
// set placed at `setOffset` (at least 28 + 20 * sets).
std::string PropertySetStream(const std::vector<Prop>& props, uint32_t sets = 1,
                              uint32_t setOffset = 0, uint16_t byteOrder = 0xFFFE) {
    std::string set;
    Put32(&set, 0); // size, patched below
    Put32(&set, uint32_t(props.size()));
    // Value offsets count from the start of the set, past its 8-byte head and 8 bytes of id and
    // offset for each property. With two properties the first value is at 24; if that value takes
    // 16 bytes, the second is at 40.
    uint32_t offset = 8 + 8 * uint32_t(props.size());
    std::string values;
    for (const Prop& p : props) {
        Put32(&set, p.id);
        Put32(&set, offset + uint32_t(values.size()));
        values += p.value;
    }
    set += values;
    const uint32_t size = uint32_t(set.size());
    std::memcpy(&set[0], &size, 4);

    std::string s;
    Put16(&s, byteOrder);
    Put16(&s, 0);          // version
    Put32(&s, 0x00020006); // system identifier
    s.append(16, '\0');    // class identifier
    Put32(&s, sets);
    // The stream header takes 2 + 2 + 4 + 16 + 4 = 28 bytes, and each set adds a 16-byte
    // identifier and a 4-byte offset. One set therefore starts at 48 unless the caller moves it.
    const uint32_t first = setOffset ? setOffset : 28 + 20 * sets;
    for (uint32_t i = 0; i < sets; ++i) {
        s.append(16, char(0x11 * (i + 1))); // format identifier, not checked
        Put32(&s, first + i * size);
    }
    // Fills the gap up to the first set with zeroes. At the default offset nothing is added; an
    // offset smaller than the header would cut the header off instead.
    s.resize(first, '\0');
    for (uint32_t i = 0; i < sets; ++i)
        s += set;
    return s;
}

// Serves a std::string as the reader's source, by absolute offset. A short read still delivers the
// bytes there are, along with the end-of-data code: 8 bytes asked at offset 4 of a 10-byte stream
// copy 6 and return 0x07370104.
ResultCode ReadMemory(void* context, unsigned char* buffer, unsigned count, unsigned offset,
                      unsigned* read) {
    const auto* data = static_cast<const std::string*>(context);
    *read = 0;
    // This test must come before the subtraction below, which would wrap to a huge size for an
    // offset past the end.
    if (offset >= data->size())
        return 0x07370104;
    const size_t n = std::min<size_t>(count, data->size() - offset);
    std::memcpy(buffer, data->data() + offset, n);
    *read = unsigned(n);
    return n < count ? 0x07370104 : 0;
}

std::string Utf8(const VString& s) {
    // Conversion changes the string it is called on, so it is done on a copy, and the caller can
    // still check the encoding the reader chose.
    VString copy;
    EXPECT_EQ(copy.Copy(s), 0u);
    if (copy.IsEmpty())
        return {};
    EXPECT_EQ(copy.Convert(VString::kEncodeUTF8), 0u);
    return std::string(copy.GetNarrowStringPointer(), copy.GetNumBytes());
}

// The stream is needed only while the constructor runs, so a temporary may be passed. The cast
// there drops const just to fit the void pointer; ReadMemory does not write through it.
struct Binary {
    doc_props_t props{};
    ResultCode rc;
    explicit Binary(const std::string& stream) {
        props.created = props.modified = 12345; // the reader must clear these
        rc = doc_prop_binary(const_cast<std::string*>(&stream), ReadMemory, &props);
    }
};

// Without a code page property the title is marked Windows-1252. Fields that the stream lacks come
// back empty, and the missing modified time is 0 instead of the 12345 set beforehand.
TEST(DocPropsBinary, TitleAndCreationTime) {
    Binary b(PropertySetStream({Lpstr(2, "Budget"), Filetime(12, 946684800)}));
    ASSERT_EQ(b.rc, 0u);
    EXPECT_EQ(Utf8(b.props.title), "Budget");
    EXPECT_EQ(b.props.title.GetEncoding(), VString::kEncodeWindows1252);
    EXPECT_EQ(b.props.created, 946684800);
    EXPECT_EQ(b.props.modified, 0);
    EXPECT_TRUE(b.props.author.IsEmpty());
    EXPECT_TRUE(b.props.description.IsEmpty());
}

// The ids map as 2 title, 4 author, 6 description, 12 created and 13 modified. Id 4 occurs twice,
// and the later "Ann" replaces "first".
TEST(DocPropsBinary, AllFieldsInAnyOrderLastDuplicateWins) {
    Binary b(PropertySetStream({Filetime(13, 1241440200), Lpstr(6, "notes"), Lpstr(4, "first"),
                                Lpstr(4, "Ann"), Lpstr(2, "T"), Filetime(12, 1230768000),
                                Lpstr(5, "keywords are ignored")}));
    ASSERT_EQ(b.rc, 0u);
    EXPECT_EQ(Utf8(b.props.title), "T");
    EXPECT_EQ(Utf8(b.props.author), "Ann");
    EXPECT_EQ(Utf8(b.props.description), "notes");
    EXPECT_EQ(b.props.created, 1230768000);
    EXPECT_EQ(b.props.modified, 1241440200);
}

// The code page decides how the bytes of a VT_LPSTR are read: E9 in Windows-1252 and 8E in Mac
// Roman both give é. Under 1200 the same type holds UTF-16 with a count in bytes, so a single zero
// byte does not end the text. A VT_LPWSTR is UTF-16 even when the code page says 1252.
TEST(DocPropsBinary, StringsFollowTheCodePage) {
    const struct {
        const char* name;
        std::vector<Prop> props;
        std::string title; // as UTF-8
    } cases[] = {
        {"1252", {CodePage(1252), Lpstr(2, "caf\xe9 \x80")}, "caf\xc3\xa9 \xe2\x82\xac"},
        {"no code page", {Lpstr(2, "caf\xe9")}, "caf\xc3\xa9"},
        {"Mac Roman", {CodePage(10000), Lpstr(2, "caf\x8e")}, "caf\xc3\xa9"},
        {"UTF-8",
         {CodePage(65001), Lpstr(2, "caf\xc3\xa9 \xe2\x82\xac")},
         "caf\xc3\xa9 \xe2\x82\xac"},
        {"UTF-16", {CodePage(1200), Lpstr(2, std::string("c\0a\0f\0\xe9\0", 8), 2)}, "caf\xc3\xa9"},
        // A code page that strings cannot be converted from is read as Windows-1252.
        {"1251", {CodePage(1251), Lpstr(2, "\xcf\xf0")}, "\xc3\x8f\xc3\xb0"},
        {"VT_LPWSTR",
         {CodePage(1252), Lpwstr(2, u"\u00e9t\u00e9 \u20ac")},
         "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
        // The count runs past the zero byte: the text ends at the zero.
        {"zero inside", {Lpstr(2, std::string("ab\0cd", 5))}, "ab"},
        // The terminator's place is no text, even when it holds no zero.
        {"no terminator", {Lpstr(2, "abcd", 0)}, "abc"},
    };
    for (const auto& c : cases) {
        Binary b(PropertySetStream(c.props));
        ASSERT_EQ(b.rc, 0u) << c.name;
        EXPECT_EQ(Utf8(b.props.title), c.title) << c.name;
    }
}

// The times are the starts of 1900, 2100 and 1601. The last is a FILETIME of 0 ticks, which is
// still converted as a time and not taken to mean that none is set.
TEST(DocPropsBinary, TimesOutsideThe32BitRange) {
    for (int64_t t : {int64_t(-2208988800), int64_t(4102444800), int64_t(-11644473600)}) {
        Binary b(PropertySetStream({Filetime(12, t), Filetime(13, t)}));
        ASSERT_EQ(b.rc, 0u);
        EXPECT_EQ(b.props.created, t);
        EXPECT_EQ(b.props.modified, t);
    }
}

// An offset kept in 16 bits would turn 70000 into 4464 and land in the zero filling before the
// set.
TEST(DocPropsBinary, SetBeyond64KiB) {
    Binary b(PropertySetStream({Lpstr(2, "far")}, 1, 70000));
    ASSERT_EQ(b.rc, 0u);
    EXPECT_EQ(Utf8(b.props.title), "far");
}

// A known id with an unexpected type leaves its field cleared and does not stop the reading: the
// modified time after the VT_I4 still arrives.
TEST(DocPropsBinary, OtherTypesArePassedOver) {
    Prop i4{2, std::string("\x03\0\0\0\x07\0\0\0", 8)}; // a VT_I4 where the title would be
    Binary b(PropertySetStream({i4, Filetime(13, 5), Lpstr(12, "not a time")}));
    ASSERT_EQ(b.rc, 0u);
    EXPECT_TRUE(b.props.title.IsEmpty());
    EXPECT_EQ(b.props.created, 0);
    EXPECT_EQ(b.props.modified, 5);
}

TEST(DocPropsBinary, MalformedStreams) {
    const std::string good = PropertySetStream({Lpstr(2, "Title"), Filetime(12, 1)});
    std::string hugeCount = good;
    // The property count lies 4 bytes into the set, low byte first. Setting its lowest and highest
    // bytes turns 2 into 0x7F0000FF.
    hugeCount[48 + 4] = '\xFF';
    hugeCount[48 + 7] = '\x7F';
    std::string farValue = good;
    // The first property's value offset is 12 bytes into the set, after the 8-byte head and the
    // 4-byte id. It changes from 24 to 0x000F00F0, far past the end of the stream.
    farValue[48 + 12] = '\xF0';
    farValue[48 + 14] = '\x0F';
    const struct {
        const char* name;
        std::string stream;
        ResultCode rc;
    } cases[] = {
        {"two sets", PropertySetStream({Lpstr(2, "x")}, 2), 0x07370201},
        {"big-endian", PropertySetStream({Lpstr(2, "x")}, 1, 0, 0xFEFF), 0x07370201},
        {"cut in the header", good.substr(0, 30), 0x07370104},
        {"cut in the values", good.substr(0, good.size() - 12), 0x07370104},
        {"property count beyond the stream", hugeCount, 0x07370104},
        {"value offset beyond the stream", farValue, 0x07370104},
    };
    // The cut at 30 bytes falls inside the entry that locates the set, and dropping the last 12
    // bytes removes exactly the FILETIME value.
    for (const auto& c : cases) {
        Binary b(c.stream);
        EXPECT_EQ(b.rc, c.rc) << c.name;
        // The created time must have been cleared even when the reader fails, so that a caller
        // never sees its own old value as a result.
        EXPECT_EQ(b.props.created == 12345, false) << c.name;
    }
}

// Writers leave an empty stream, or a header listing no set, for a document without
// properties: a reader gives empty fields, not a failure of the whole document.
TEST(DocPropsBinary, EmptyStreamOrNoSetIsNoProperties) {
    std::string noSet = PropertySetStream({Lpstr(2, "x")});
    // The count follows 2 + 2 + 4 + 16 = 24 bytes of header. The set itself is still in the
    // stream, but no entry is counted for it, so its title must not appear.
    noSet[24] = '\0'; // the number of sets
    for (const std::string& stream : {std::string(), noSet}) {
        Binary b(stream);
        EXPECT_EQ(b.rc, 0u) << stream.size();
        EXPECT_TRUE(b.props.title.IsEmpty());
        EXPECT_EQ(b.props.created, 0);
        EXPECT_EQ(b.props.modified, 0);
    }
    // A header cut before the number of sets is still a damaged stream.
    EXPECT_EQ(Binary(noSet.substr(0, 20)).rc, 0x07370104u);
}

// A source that fails (not merely ends) hands its own code up.
TEST(DocPropsBinary, SourceFailureIsHandedUp) {
    doc_props_t props{};
    // The code comes with the very first read and zero bytes. The reader has to tell this from an
    // empty stream, which also yields no bytes but counts as success.
    auto failing = [](void*, unsigned char*, unsigned, unsigned, unsigned* read) -> ResultCode {
        *read = 0;
        return 0x07370107;
    };
    EXPECT_EQ(doc_prop_binary(nullptr, failing, &props), 0x07370107u);
}

// Strings whose count runs past the stream: UTF-16 units and odd counts.
TEST(DocPropsBinary, WideStringCutByTheStreamEnd) {
    std::string s = PropertySetStream({Lpwstr(2, u"abcd")});
    // Cut inside the text (before its zero unit): a truncated stream.
    const size_t textAt = 48 + 8 + 8 + 8;
    // Text starts at 48 + 8 for the set's head + 8 for one entry + 8 for type and count = 72.
    // Three more bytes leave one unit and a half.
    EXPECT_EQ(Binary(s.substr(0, textAt + 3)).rc, 0x07370104u);
    // Cut exactly after the zero unit: complete.
    Binary whole(s.substr(0, textAt + 10));
    // Ten bytes hold four units and the zero unit. Only the two padding bytes are gone, and a
    // reader must not insist on them.
    ASSERT_EQ(whole.rc, 0u);
    EXPECT_EQ(Utf8(whole.props.title), "abcd");
}

TEST(DocPropsBinary, StringCountLargerThanTheStream) {
    // The title's byte count says 2 GiB, and no zero byte comes before the stream ends.
    std::string s = PropertySetStream({Lpstr(2, "abc", 0)});
    // The padding byte is a zero and would end the text properly, so it has to go for the stream
    // to end without one.
    s.pop_back(); // the padding
    const size_t countAt = 48 + 8 + 8 + 4;
    // Changes the top byte of the count, which turns 3 into 0x7F000003.
    s[countAt + 3] = '\x7F';
    Binary b(s);
    EXPECT_EQ(b.rc, 0x07370104u);
}

// ---------------------------------------------------------------------------------------------
// Core properties

struct Xml {
    // Source and tokenizer are locals of the constructor: the tokenizer reads through the pointer
    // to src, and both last until doc_prop_xml has returned.
    doc_props_t props{};
    ResultCode rc;
    explicit Xml(const std::string& xml) {
        XMLMemorySource src{xml.data(), xml.size(), 0};
        DXMLTokenizer tok;
        tok.Initialize(XMLMemoryRead, &src);
        rc = doc_prop_xml(tok, &props);
    }
};

// Leaves the root element open, so the text put after it must close cp:coreProperties unless the
// test wants a cut document.
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<cp:coreProperties "
    "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

std::string Created(const std::string& text) {
    return std::string(kHead) + "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + text +
           "</dcterms:created></cp:coreProperties>";
}

TEST(DocPropsXml, ReadsTheFiveProperties) {
    // Named, decimal and hexadecimal references are decoded, and CDATA is taken as it stands. A
    // literal CR LF or a lone CR becomes LF, while the reference &#13; stays a CR. White space
    // around a date is skipped.
    Xml x(
        std::string(kHead) +
        "<dc:title>Q&amp;A &#233;t&#xE9; &lt;draft&gt;</dc:title><dc:subject>s</dc:subject>"
        "<dc:creator>J\xc3\xb6rg\r\nA\rB&#13;</dc:creator><cp:lastModifiedBy>x</cp:lastModifiedBy>"
        "<dc:description><![CDATA[a<b]]></dc:description>"
        "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2009-05-04T12:30:00Z</dcterms:created>"
        "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">\n  2000-01-01T00:00:00Z\n"
        "</dcterms:modified></cp:coreProperties>");
    ASSERT_EQ(x.rc, 0u);
    EXPECT_EQ(Utf8(x.props.title), "Q&A \xc3\xa9t\xc3\xa9 <draft>");
    EXPECT_EQ(x.props.title.GetEncoding(), VString::kEncodeUTF8);
    EXPECT_EQ(Utf8(x.props.author), "J\xc3\xb6rg\nA\nB\r"); // line ends as XML reads them
    EXPECT_EQ(Utf8(x.props.description), "a<b");
    EXPECT_EQ(x.props.created, 1241440200);
    EXPECT_EQ(x.props.modified, 946684800);
}

// Left-out parts take their lowest value, so "2009" is the first second of that year. Fractions
// are dropped, and an offset is subtracted: 14:30+02:00 is 12:30 UTC. Empty text gives 0 without
// an error, but a text that does not fit the form or the calendar gives 0xFFFFFFFF and leaves the
// time 0.
TEST(DocPropsXml, W3cdtfForms) {
    const struct {
        const char* text;
        ResultCode rc;
        int64_t created;
    } cases[] = {
        {"2009-05-04T12:30:00Z", 0, 1241440200},
        {"2009", 0, 1230768000},
        {"2009-05", 0, 1241136000},
        {"2009-05-04", 0, 1241395200},
        {"2009-05-04T12:30Z", 0, 1241440200},
        {"2009-05-04T12:30:00.5Z", 0, 1241440200},
        {"2009-05-04T12:30:00.8686997Z", 0, 1241440200},
        {"2009-05-04T12:30:00.123", 0, 1241440200}, // no zone: UTC
        {"2009-05-04T14:30:00+02:00", 0, 1241440200},
        {"2009-05-04T07:30-05:00", 0, 1241440200},
        {"2008-02-29T23:59:59Z", 0, 1204329599},
        {"2031-01-01T00:00:00Z", 0, 1924992000},
        {"1900-01-01T00:00:00Z", 0, -2208988800},
        {"2100-01-01T00:00:00Z", 0, 4102444800},
        {"", 0, 0},
        {"2009-13-01", 0xFFFFFFFF, 0},
        {"2009-02-29", 0xFFFFFFFF, 0},
        {"2009-05-04T25:00Z", 0xFFFFFFFF, 0},
        {"2009-05-04T12:30:00.Z", 0xFFFFFFFF, 0},
        {"2009-05-04T12:30:00+0200", 0xFFFFFFFF, 0},
        {"2009-05T12:00Z", 0xFFFFFFFF, 0},
        {"May 4, 2009", 0xFFFFFFFF, 0},
        {"2009-05-04Z junk", 0xFFFFFFFF, 0},
    };
    for (const auto& c : cases) {
        Xml x(Created(c.text));
        EXPECT_EQ(x.rc, c.rc) << c.text;
        EXPECT_EQ(x.props.created, c.created) << c.text;
    }
}

// An element counts by its namespace and local name, whatever its prefix, and only as a direct
// child of the root. Prefixes that are never declared, as in the t4 case, still work when they are
// the usual ones.
TEST(DocPropsXml, NamespacesDecideNotPrefixes) {
    const struct {
        const char* name;
        std::string xml;
        const char* title;
    } cases[] = {
        {"default namespace root",
         "<coreProperties xmlns=\"http://schemas.openxmlformats.org/package/2006/metadata/"
         "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:title>t1</dc:title><lastModifiedBy>x</lastModifiedBy></coreProperties>",
         "t1"},
        {"other prefixes",
         "<ns0:coreProperties xmlns:ns0=\"http://schemas.openxmlformats.org/package/2006/"
         "metadata/core-properties\" xmlns:ns1=\"http://purl.org/dc/elements/1.1/\">"
         "<ns1:title>t2</ns1:title></ns0:coreProperties>",
         "t2"},
        {"declared on the element",
         std::string(kHead) + "<t:title xmlns:t=\"http://purl.org/dc/elements/1.1/\">t3</t:title>"
                              "</cp:coreProperties>",
         "t3"},
        {"same local name, other namespace",
         std::string(kHead) + "<o:title xmlns:o=\"urn:other\">no</o:title></cp:coreProperties>",
         ""},
        {"undeclared usual prefixes",
         "<cp:coreProperties><dc:title>t4</dc:title></cp:coreProperties>", "t4"},
        {"empty element", std::string(kHead) + "<dc:title/></cp:coreProperties>", ""},
        {"nested title is not the document's",
         std::string(kHead) + "<cp:x><dc:title>no</dc:title></cp:x></cp:coreProperties>", ""},
    };
    for (const auto& c : cases) {
        Xml x(c.xml);
        EXPECT_EQ(x.rc, 0u) << c.name;
        EXPECT_EQ(Utf8(x.props.title), c.title) << c.name;
        EXPECT_TRUE(x.props.description.IsEmpty()) << c.name;
    }
}

TEST(DocPropsXml, EndsOfInput) {
    // Unclosed properties end with the tokenizer's end-of-input code; what was read stays.
    Xml cut(std::string(kHead) + "<dc:title>kept</dc:title><dc:creator>a");
    EXPECT_EQ(cut.rc, 2u);
    EXPECT_EQ(Utf8(cut.props.title), "kept");
    Xml none("<?xml version=\"1.0\"?><other/>");
    // With no coreProperties root the search runs to the end of the input, so the code is the one
    // for a cut document. An empty root, in contrast, is a complete document without properties.
    EXPECT_EQ(none.rc, 2u);
    Xml empty("<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
              "metadata/core-properties\"/>");
    EXPECT_EQ(empty.rc, 0u);
    Xml bad(std::string(kHead) + "<dc:title a=b>");
    // An attribute value without quotes is malformed markup, which has a code different from the
    // end of input.
    EXPECT_EQ(bad.rc, 3u);
}

} // namespace

} // namespace test_docprops
