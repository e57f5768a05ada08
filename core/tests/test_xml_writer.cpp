/*
 * Checks two ways of producing XML. The generator is given one tag, parsed from text or built from
 * a bare name, then has its attributes edited and is written out in a chosen form. The writer
 * streams nested elements into a fixed char buffer or a file, in the order initialise, start,
 * attributes, text, end, finalise. Round-trip tests feed the output of both back through the
 * tokenizer and undo the escaping with Decode, so a value must survive writing and reading.
 * Success is the code 0, and the failure codes are compared by exact value.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/vfile.h"
#include "core/xml-generator.h"
#include "core/xml-tokenizer.h"
#include "core/xml-writer.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Helpers

// The first tag of `xml`, through the tokenizer, as the editors get it.
struct FirstTag {
    // The tokenizer gets a pointer to src, and src points into text, so everything handed to it
    // lives in this object. A copy of the object would still have a src pointing into the text of
    // the first one.
    explicit FirstTag(const std::string& xml) : text(xml), src{text.data(), text.size(), 0} {
        tok.Initialize(XMLMemoryRead, &src);
        rc = tok.ParseItem(&item);
    }
    // Must stay declared before src: members are initialised in declaration order, and src takes
    // its pointer and size from this string. It is a copy because some tests pass a temporary,
    // such as the result of Generate.
    std::string text;
    XMLMemorySource src;
    DXMLTokenizer tok;
    DXMLTokenizerItem item{};
    unsigned rc;
};

// Copies the generated bytes into a string and releases the buffer, which the caller of
// GenerateXML owns and returns with free. If no buffer comes back, the result is an empty string
// and the free does nothing.
std::string Generate(DXMLGenerator& g, DXMLTokenizerItemType form) {
    char* buffer = nullptr;
    unsigned size = 0;
    EXPECT_EQ(g.GenerateXML(form, &buffer, &size), 0u);
    std::string out(buffer ? buffer : "", size);
    std::free(buffer);
    return out;
}

// Decodes what our writers produce: the five predefined entities, character references and
// _xHHHH_.
std::string Decode(const std::string& s, bool entities = true) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        // Expects a closing semicolon after the ampersand. With entities false an ampersand is an
        // ordinary character, as it is inside CDATA.
        if (s[i] == '&' && entities) {
            size_t semi = s.find(';', i);
            std::string ref = s.substr(i + 1, semi - i - 1);
            if (ref == "amp")
                out += '&';
            else if (ref == "lt")
                out += '<';
            else if (ref == "gt")
                out += '>';
            else if (ref == "quot")
                out += '"';
            else if (ref == "apos")
                out += '\'';
            else if (ref[0] == '#')
                out += char(std::strtol(ref.c_str() + 1 + (ref[1] == 'x'), nullptr,
                                        ref[1] == 'x' ? 16 : 10));
            // For "&#x4A;" ref is "#x4A": the digits start after "#x" and are read in base 16,
            // giving 'J'. For "&#65;" they start after "#" and are read in base 10, giving 'A'.
            // Scanning resumes behind the semicolon, so decoded characters are not decoded a
            // second time.
            i = semi + 1;
        } else if (s.compare(i, 2, "_x") == 0 && i + 7 <= s.size() && s[i + 6] == '_') {
            // The escape is seven characters long, with four hex digits from offset 2 and the
            // closing underscore at offset 6. "_x0007_" becomes the single byte 7; anything
            // shorter or unclosed is copied as it stands.
            out += char(std::strtol(s.substr(i + 2, 4).c_str(), nullptr, 16));
            i += 7;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// Strings that break naive XML output.
const char* const kNastyStrings[] = {
    "plain",  "a&b",         "x<y>z",      "say \"hi\"", "it's",     "&amp; already",
    "]]>",    "tab\there",   "line\nfeed", "cr\rret",    "\x01\x1f", "caf\xc3\xa9 & <b>",
    "&#65;&", "Q&A <draft>", "",
};

// ---------------------------------------------------------------------------------------------
// DXMLGenerator

TEST(XmlGenerator, UpdatingAnAttributeRewritesTheTag) {
    FirstTag t("<w:r w:val=\"00A1\">");
    ASSERT_EQ(t.rc, kXMLOk);
    DXMLGenerator g;
    ASSERT_EQ(g.Initialize(&t.item), 0u);
    ASSERT_EQ(g.AddOrUpdateAttribute("w:val", 5, "00B2", 4), 0u);
    char* buffer = nullptr;
    unsigned size = 0;
    ASSERT_EQ(g.GenerateXML(&buffer, &size), 0u);
    EXPECT_EQ(std::string(buffer, size), "<w:r w:val=\"00B2\">");
    // The size counts characters of the tag and no terminator, which is why the string above is
    // built from pointer and size.
    EXPECT_EQ(size, 18u);
    std::free(buffer);
}

TEST(XmlGenerator, AddAppendsDeleteRemoves) {
    FirstTag t("<w:r a='1' b=\"2\"/>");
    DXMLGenerator g;
    ASSERT_EQ(g.Initialize(&t.item), 0u);
    EXPECT_EQ(g.GetType(), XMLItemEmptyTag);
    // The integer overload formats the number itself. The expected output also shows single quotes
    // from the source coming out as double quotes.
    g.AddOrUpdateAttribute("c", 1, -5);
    EXPECT_EQ(Generate(g, XMLItemEmptyTag), "<w:r a=\"1\" b=\"2\" c=\"-5\"/>");
    g.DeleteAttribute("b", 1);
    g.DeleteAttribute("zz", 2); // absent: nothing changes
    EXPECT_EQ(Generate(g, XMLItemEmptyTag), "<w:r a=\"1\" c=\"-5\"/>");
    g.DeleteAttribute("a", 1);
    g.DeleteAttribute("c", 1);
    EXPECT_EQ(g.GetAttributeCount(), 0u);
    EXPECT_EQ(Generate(g, XMLItemStartTag), "<w:r>");
}

// The end tag comes first on purpose: it omits the attributes, and the two forms after it show
// that they were left out of the output but not removed from the generator.
TEST(XmlGenerator, FormIsTheArgument) {
    FirstTag t("<w:p w:rsidR=\"00AB\">");
    DXMLGenerator g;
    g.Initialize(&t.item);
    EXPECT_EQ(Generate(g, XMLItemEndTag), "</w:p>");
    EXPECT_EQ(Generate(g, XMLItemEmptyTag), "<w:p w:rsidR=\"00AB\"/>");
    EXPECT_EQ(Generate(g, XMLItemStartTag), "<w:p w:rsidR=\"00AB\">");
}

// An ampersand is kept when it begins a predefined entity or a valid character reference, and is
// otherwise escaped. So "&#65;" passes unchanged, while "&#;" has no digits and becomes "&amp;#;".
TEST(XmlGenerator, SourceValuesPassThroughAndStayWellFormed) {
    // (source tag, generated tag): values from a document are already escaped and stay as
    // they are, except what double quotation marks cannot hold as it stands.
    const struct {
        const char* source;
        const char* generated;
    } cases[] = {
        {"<a v='say \"hi\"'>", "<a v=\"say &quot;hi&quot;\">"},
        {"<a v=\"x &amp; y &lt; &#65;&#x4A;\">", "<a v=\"x &amp; y &lt; &#65;&#x4A;\">"},
        {"<a v=\"it's > 2\">", "<a v=\"it's > 2\">"},
        // Not well-formed in the source; the output is repaired rather than passed on.
        {"<a v='a&b<c'>", "<a v=\"a&amp;b&lt;c\">"},
        {"<a v='&bogus; &#xZZ; &#;'>", "<a v=\"&amp;bogus; &amp;#xZZ; &amp;#;\">"},
        {"<a v='\x01'>", "<a v=\"_x0001_\">"},
    };
    for (const auto& c : cases) {
        FirstTag t(c.source);
        DXMLGenerator g;
        ASSERT_EQ(g.Initialize(&t.item), 0u);
        EXPECT_EQ(Generate(g, XMLItemStartTag), c.generated) << c.source;
    }
}

// Here the value is plain text, not markup from a document, so every ampersand has to be escaped.
// "&amp; already" must be written as "&amp;amp; already", or reading it back would give "&
// already".
TEST(XmlGenerator, PlainTextValuesRoundTripThroughTheTokenizer) {
    for (const char* s : kNastyStrings) {
        DXMLGenerator g;
        g.Initialize("r", 1, XMLItemEmptyTag);
        ASSERT_EQ(g.AddOrUpdateAttributeText("v", 1, s, unsigned(std::strlen(s))), 0u);
        FirstTag back(Generate(g, XMLItemEmptyTag));
        ASSERT_EQ(back.rc, kXMLOk) << s;
        ASSERT_EQ(back.item.attributeCount, 1u) << s;
        const std::string raw = back.item.attributes[0].value;
        // A raw "<" is not allowed in an attribute value, and a raw double quote would end it
        // early.
        EXPECT_EQ(raw.find_first_of("<\""), std::string::npos) << s;
        EXPECT_EQ(Decode(raw), s);
    }
}

// Parsing skips a leading space, accepts a sign and stops at the first non-digit, so "12pt" gives
// 12 and " -3" wraps to 4294967293. Too large a number is held at the signed 32-bit maximum. An
// absent attribute and one without leading digits both give 0; GetXMLAttrValue tells them apart by
// returning null for the absent one.
TEST(XmlGenerator, GetXMLAttrValueUInt32ReadsLeadingDigits) {
    FirstTag t("<w:sz w:val=\"12pt\" a=\" -3\" b=\"x1\" c=\"99999999999\"/>");
    DXMLGenerator g;
    g.Initialize(&t.item);
    EXPECT_EQ(g.GetXMLAttrValueUInt32("w:val"), 12u);
    EXPECT_EQ(g.GetXMLAttrValueUInt32("a"), unsigned(-3));
    EXPECT_EQ(g.GetXMLAttrValueUInt32("b"), 0u);
    EXPECT_EQ(g.GetXMLAttrValueUInt32("c"), 0x7FFFFFFFu);
    EXPECT_EQ(g.GetXMLAttrValueUInt32("missing"), 0u);
    EXPECT_STREQ(g.GetXMLAttrValue("w:val"), "12pt");
    // A prefix of an existing name is not a match.
    EXPECT_EQ(g.GetXMLAttrValue("w:va"), nullptr);
}

TEST(XmlGenerator, InsertAndAppendIntoACallersBuffer) {
    DXMLGenerator g;
    g.Initialize("w:p", 3, XMLItemEndTag);
    unsigned length = 10;
    // The block is exactly full and has no terminator, so inserting needs more room. The pointer
    // and the length are both passed by address, and the test frees whatever pointer it holds at
    // the end.
    char* buffer = static_cast<char*>(std::malloc(length));
    std::memcpy(buffer, "0123456789", 10);
    ASSERT_EQ(g.InsertXMLToBuffer(0, &buffer, &length), 0u);
    EXPECT_EQ(std::string(buffer, length), "</w:p>0123456789");
    // Position 8 counts from the start of the current contents: six characters of the first tag,
    // then the digits 0 and 1.
    ASSERT_EQ(g.InsertXMLToBuffer(8, &buffer, &length), 0u);
    EXPECT_EQ(std::string(buffer, length), "</w:p>01</w:p>23456789");
    ASSERT_EQ(g.AppendXMLToBuffer(&buffer, &length), 0u);
    EXPECT_EQ(std::string(buffer, length), "</w:p>01</w:p>23456789</w:p>");
    // A position past the end is refused, the buffer untouched.
    EXPECT_EQ(g.InsertXMLToBuffer(length + 1, &buffer, &length), 0x07370004u);
    // Ten digits plus three tags of six characters.
    EXPECT_EQ(length, 28u);
    EXPECT_EQ(g.AppendXMLToBuffer(nullptr, &length), 0x07370004u);
    std::free(buffer);
}

TEST(XmlGenerator, ArgumentsAndNonTags) {
    DXMLGenerator g;
    EXPECT_EQ(g.Initialize(static_cast<const DXMLTokenizerItem*>(nullptr)), 0x07370003u);
    EXPECT_EQ(g.AddOrUpdateAttribute(nullptr, 0, "v", 1), 0x07370001u);
    EXPECT_EQ(g.AddOrUpdateAttribute("n", 1, nullptr, 0), 0x07370001u);
    // A text item is no tag: nothing is written.
    g.Initialize("hello", 5, XMLItemText);
    char* buffer = nullptr;
    // An arbitrary starting value that shows the size is not touched. The call still reports
    // success, so a caller has to preset the buffer to null to notice that nothing was produced.
    unsigned size = 77;
    EXPECT_EQ(g.GenerateXML(&buffer, &size), 0u);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 77u);
    g.Initialize("a", 1, XMLItemStartTag);
    EXPECT_EQ(g.GenerateXML(nullptr, &size), 0x07370001u);
    g.Clear();
    EXPECT_EQ(uint32_t(g.GetType()), kXMLGeneratorNoType);
    EXPECT_EQ(g.GetNameLength(), 0u);
}

TEST(XmlGenerator, OutlivesTheTokenizerItem) {
    DXMLGenerator g;
    {
        // The inner scope destroys the source text, tokenizer and item before anything is
        // generated, so the generator must have taken its own copies of name and attributes.
        FirstTag t("<a:lvl1pPr marL=\"0\" indent=\"0\">");
        g.Initialize(&t.item);
    }
    EXPECT_EQ(Generate(g, XMLItemStartTag), "<a:lvl1pPr marL=\"0\" indent=\"0\">");
}

// ---------------------------------------------------------------------------------------------
// DXmlWriter

TEST(XmlWriter, StringTargetNeverOverflows) {
    // "<a></a>" is seven characters and needs an eighth byte for the terminator. With a capacity
    // of 7, six characters and the terminator fit.
    for (unsigned capacity : {8u, 7u}) {
        // The four extra bytes lie beyond the capacity given to the writer; the first of them must
        // still hold 'X' afterwards.
        std::vector<char> buffer(capacity + 4, 'X');
        DXmlWriter w;
        ASSERT_EQ(w.InitializeAsStringWriter(buffer.data(), capacity, false), 0u);
        w.StartElement("a");
        const ResultCode rc = w.EndElement();
        if (capacity == 8) {
            EXPECT_EQ(rc, 0u);
            EXPECT_STREQ(buffer.data(), "<a></a>");
        } else {
            EXPECT_EQ(rc, 0x07370006u);
            EXPECT_STREQ(buffer.data(), "<a></a"); // the last `>` did not fit
        }
        EXPECT_EQ(buffer[capacity], 'X');
        // Finalize repeats the earlier failure, so a caller may check just this result.
        EXPECT_EQ(w.Finalize(), capacity == 8 ? 0u : 0x07370006u);
    }
}

// Attribute values need more than text does: a parser turns a literal tab or line break in an
// attribute into a space, so these are written as character references. The bell character cannot
// appear in XML 1.0 even as a reference, hence the _x0007_ form.
TEST(XmlWriter, EscapesTextAndAttributeValues) {
    const struct {
        const char* text;
        const char* attribute;
        const char* expected;
    } cases[] = {
        {"a<b&\"'", "a&b", "<r v=\"a&amp;b\">a&lt;b&amp;&quot;&apos;</r>"},
        {"x>y", "Q&A <1>.txt", "<r v=\"Q&amp;A &lt;1&gt;.txt\">x&gt;y</r>"},
        {"bell\x07", "t\tn\nr\r", "<r v=\"t&#9;n&#10;r&#13;\">bell_x0007_</r>"},
    };
    for (const auto& c : cases) {
        char buffer[256];
        DXmlWriter w;
        EXPECT_EQ(w.InitializeAsStringWriter(buffer, sizeof buffer, false), 0u);
        w.StartElement("r");
        w.AddElementAttribute("v", c.attribute);
        w.AddElementText(c.text, false);
        w.EndElement();
        EXPECT_EQ(w.Finalize(), 0u);
        EXPECT_STREQ(buffer, c.expected);
    }
}

TEST(XmlWriter, WhatItWritesReadsBackUnchanged) {
    for (const char* s : kNastyStrings) {
        for (bool cdata : {false, true}) {
            char buffer[512];
            DXmlWriter w;
            EXPECT_EQ(w.InitializeAsStringWriter(buffer, sizeof buffer, false), 0u);
            w.StartElement("r");
            w.AddElementAttribute("v", s);
            w.AddElementText(s, cdata);
            w.EndElement();
            ASSERT_EQ(w.Finalize(), 0u);
            // The source below points into this string, so it has to outlive the parsing.
            const std::string xml = buffer;
            XMLMemorySource src{xml.data(), xml.size(), 0};
            DXMLTokenizer tok;
            tok.Initialize(XMLMemoryRead, &src);
            DXMLTokenizerItem it;
            ASSERT_EQ(tok.ParseItem(&it), kXMLOk);
            ASSERT_EQ(it.attributeCount, 1u);
            EXPECT_EQ(Decode(it.attributes[0].value), s) << xml;
            std::string text;
            // Content may arrive as several items, which are joined. The loop also stops on a
            // parse error, so the checks after it confirm that the closing tag was really reached.
            while (tok.ParseItem(&it) == kXMLOk && it.type != XMLItemEndTag) {
                std::string part(it.name, it.length);
                // The tokenizer reports a CDATA section as a declaration whose text starts with
                // the seven characters "[CDATA[", which are cut off here.
                if (it.type == XMLItemDeclaration) {
                    ASSERT_EQ(part.compare(0, 7, "[CDATA["), 0) << xml;
                    text += part.substr(7);
                } else {
                    text += Decode(part);
                }
            }
            EXPECT_EQ(it.type, XMLItemEndTag) << xml;
            EXPECT_EQ(std::string(it.name, it.length), "r") << xml;
            // Decoding entities here would wrongly turn a literal "&amp; already" into "&
            // already".
            if (cdata)
                text = Decode(text, false); // CDATA encodes only the control characters
            EXPECT_EQ(text, s) << xml;
        }
    }
}

// The casts select the overload for each width. The two minimum values are written as a
// subtraction because their positive counterparts do not fit the type, so a direct literal would
// not have the intended type.
TEST(XmlWriter, TypedAttributes) {
    char buffer[256];
    DXmlWriter w;
    EXPECT_EQ(w.InitializeAsStringWriter(buffer, sizeof buffer, false), 0u);
    w.StartElement("r");
    w.AddElementAttribute("b1", true);
    w.AddElementAttribute("b0", false);
    w.AddElementAttribute("s", short(-5));
    w.AddElementAttribute("us", static_cast<unsigned short>(65535));
    w.AddElementAttribute("u", 4294967295u);
    w.AddElementAttribute("i", -2147483647 - 1);
    w.AddElementAttribute("ll", -9223372036854775807LL - 1);
    w.EndElement();
    EXPECT_EQ(w.Finalize(), 0u);
    EXPECT_STREQ(buffer, "<r b1=\"1\" b0=\"0\" s=\"-5\" us=\"65535\" u=\"4294967295\" "
                         "i=\"-2147483648\" ll=\"-9223372036854775808\"></r>");
}

// In the pretty layout a closing tag gets its own line when the element holds child elements, as a
// and c do. The text in b must stay directly between its tags, since added white space would
// become part of the content.
TEST(XmlWriter, PrettyAndPlainLayout) {
    for (bool pretty : {true, false}) {
        char buffer[256];
        DXmlWriter w;
        EXPECT_EQ(w.InitializeAsStringWriter(buffer, sizeof buffer, pretty), 0u);
        w.WriteHeaderInstruction("?xml version=\"1.0\"?");
        w.StartElement("a");
        w.StartElement("b");
        w.AddElementText("x", false);
        w.EndElement();
        w.StartElement("c");
        w.StartElement("d");
        w.EndElement();
        w.EndElement();
        w.EndElement();
        EXPECT_EQ(w.Finalize(), 0u);
        EXPECT_STREQ(buffer, pretty
                                 ? "<?xml version=\"1.0\"?>\n\n<a>\n\t<b>x</b>\n\t<c>\n\t\t<d></d>"
                                   "\n\t</c>\n</a>"
                                 : "<?xml version=\"1.0\"?><a><b>x</b><c><d></d></c></a>");
    }
}

TEST(XmlWriter, MisuseAndStickyFailures) {
    char buffer[64];
    DXmlWriter w;
    // Not initialised: every call fails with the same code and writes nothing.
    EXPECT_EQ(w.StartElement("a"), 0x07370009u);
    EXPECT_EQ(w.AddElementText("t", false), 0x07370009u);

    EXPECT_EQ(w.InitializeAsStringWriter(buffer, sizeof buffer, false), 0u);
    EXPECT_EQ(w.AddElementAttribute("x", "1"), 0u); // no element: nothing written
    EXPECT_EQ(w.EndElement(), 0u);                  // nothing open: nothing written
    EXPECT_STREQ(buffer, "");
    // Starting an element still works, so the two ignored calls above did not leave an error
    // behind.
    w.StartElement("a");
    w.AddElementText("t", false);
    // An attribute after content would land in the text: refused, and it sticks.
    EXPECT_EQ(w.AddElementAttribute("x", "1"), 0x07370007u);
    // The closing tag is not written after the failure, which is why the buffer ends at "<a>t".
    EXPECT_EQ(w.EndElement(), 0x07370007u);
    EXPECT_STREQ(buffer, "<a>t");
    EXPECT_EQ(w.Finalize(), 0x07370007u);

    // Elements left open.
    EXPECT_EQ(w.InitializeAsStringWriter(buffer, sizeof buffer, false), 0u);
    // Initialising again after Finalize has cleared the earlier failure; otherwise the old code
    // would come back here.
    w.StartElement("a");
    EXPECT_EQ(w.Finalize(), 0x0737F001u);
    EXPECT_EQ(w.GetDepth(), 0u);
    EXPECT_EQ(w.StartElement("b"), 0x07370009u); // reset by Finalize
}

TEST(XmlWriter, FileTarget) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("ostx-xmlwriter-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "listing.xml").string();
    {
        VFile f;
        ASSERT_EQ(f.Init(path.c_str()), 0u);
        ASSERT_EQ(f.Create(), 0u);
        DXmlWriter w;
        ASSERT_EQ(w.InitializeAsFileWriter(&f, false), 0u); // opens the closed file
        w.StartElement("folder");
        w.AddElementAttribute("name", "R&D");
        w.AddElementAttribute("size", 1234u);
        w.EndElement();
        EXPECT_EQ(w.Finalize(), 0u);
        // Starts as true so that the false checked below must come from IsOpen, showing that
        // Finalize closed the file.
        bool open = true;
        EXPECT_EQ(f.IsOpen(&open), 0u);
        EXPECT_FALSE(open);
    }
    // Binary mode compares the exact bytes, without line-end translation.
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "<folder name=\"R&amp;D\" size=\"1234\"></folder>");
    std::filesystem::remove_all(dir);

    DXmlWriter w;
    EXPECT_EQ(w.InitializeAsFileWriter(nullptr, false), 0x07370004u);
}

} // namespace
