// The header's wire form, both ways, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "sync/desktop/protocol-header.h"

namespace {

// The string takes its length from the iterators, so NUL bytes inside the header survive; going
// through a C string would stop at the first one.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

struct ParseCase {
    const char* name;
    std::string text;
    ResultCode result;
    // Compared only when result is 0, so the 5 given for the refused "junk" row is not checked.
    size_t consumed;
    /// Expected properties as name=value, "!" for no value, in order.
    std::vector<std::string> properties;
};

// Reads by index rather than by name, so equal names and their order both show. A null value
// becomes "!", which keeps "B=!" apart from the "B=" an empty string would give.
std::vector<std::string> Describe(const ProtocolHeader& header) {
    std::vector<std::string> out;
    for (size_t i = 0; i < header.propertyCount(); ++i) {
        const ProtocolProperty& p = header.propertyAt(i);
        out.push_back(p.name() + "=" + (p.value() ? p.value() : "!"));
    }
    return out;
}

TEST(ProtocolHeaderParse, Table) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL in the text and in size(); a plain literal turned into a string
    // would lose it. In the second row "A:1\r" takes 4 bytes and "B:2" with its NUL another 4, so
    // 8 are consumed, yet B has no value because no CR closes its line.
    const ParseCase cases[] = {
        {"two lines", "A:1\rB:2\r\0"s, 0, 9, {"A=1", "B=2"}},
        {"last line ends at the NUL", "A:1\rB:2\0"s, 0, 8, {"A=1", "B=!"}},
        {"colon and CR only", "A:\r\0"s, 0, 4, {"A=!"}},
        {"second colon in value", "PATH:x:y\r\0"s, 0, 10, {"PATH=x:y"}},
        {"empty name", ":v\r\0"s, 0, 4, {"=v"}},
        {"no colon before the last line", "junk\rA:1\r\0"s, kErrFailed, 5, {}},
        {"no colon on the last line", "A:1\rjunk\0"s, 0, 9, {"A=1"}},
        {"equal names kept", "A:1\rA:2\r\0"s, 0, 9, {"A=1", "A=2"}},
        {"lone NUL", "\0"s, 0, 1, {}},
        {"spaces stay", " A : v \r\0"s, 0, 9, {" A = v "}},
        {"body after the NUL is not read", "A:1\r\0BODY:x\r"s, 0, 5, {"A=1"}},
        {"text ends without NUL", "A:1\rB:2"s, 0, 7, {"A=1", "B=!"}},
        {"empty text", ""s, 0, 0, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProtocolHeader header;
        // No row expects 99, so a parse that succeeds without storing the count fails, even for
        // empty text, where the count is 0.
        size_t consumed = 99;
        EXPECT_EQ(header.serializeIn(c.text.data(), c.text.size(), &consumed), c.result);
        if (c.result == 0)
            EXPECT_EQ(consumed, c.consumed);
        // Checked for refused input too: after "junk" the well-formed "A:1" line must not appear.
        EXPECT_EQ(Describe(header), c.properties);
    }
}

TEST(ProtocolHeaderParse, LookUps) {
    const std::string text("A:1\rA:2\rB\r:\rC:\0", 16);
    ProtocolHeader header;
    size_t consumed = 0;
    // "B" without a colon stands before other lines: refused.
    EXPECT_EQ(header.serializeIn(text.data(), text.size(), &consumed), kErrFailed);

    // The explicit length carries the NUL into the string: 4 + 4 + 3 bytes of lines and the NUL
    // make 12.
    const std::string good("A:1\rA:2\rC:\r\0", 12);
    ProtocolHeader h2;
    ASSERT_EQ(h2.serializeIn(good.data(), good.size(), &consumed), 0u);
    // Of two equal names the first one answers.
    EXPECT_STREQ(h2.getProperty("A"), "1");
    // An empty value and a missing name both give null here, so hasProperty is what tells them
    // apart.
    EXPECT_EQ(h2.getProperty("C"), nullptr);
    EXPECT_TRUE(h2.hasProperty("C"));
    EXPECT_FALSE(h2.hasProperty("a")); // names compare exactly
    EXPECT_EQ(h2.getProperty("missing"), nullptr);
}

TEST(ProtocolHeaderParse, IncomingLimit) {
    // A header may take 16,000 bytes with its NUL, no more.
    std::string fits = "P:" + std::string(15996, 'x') + "\r";
    fits.push_back('\0');
    ASSERT_EQ(fits.size(), ProtocolHeader::kMaxIncomingBytes);
    ProtocolHeader ok;
    size_t consumed = 0;
    EXPECT_EQ(ok.serializeIn(fits.data(), fits.size(), &consumed), 0u);
    EXPECT_EQ(consumed, fits.size());

    // One more x than above: 2 + 15,997 + CR + NUL is 16,001 bytes.
    std::string over = "P:" + std::string(15997, 'x') + "\r";
    over.push_back('\0');
    ProtocolHeader refused;
    EXPECT_EQ(refused.serializeIn(over.data(), over.size(), &consumed), kErrFailed);
    // Nor is a long run of short lines without the NUL taken.
    std::string lines;
    while (lines.size() < 20000)
        lines += "A:1\r";
    ProtocolHeader many;
    EXPECT_EQ(many.serializeIn(lines.data(), lines.size(), &consumed), kErrFailed);
}

TEST(ProtocolHeaderWrite, WireForm) {
    ProtocolHeader reply;
    EXPECT_TRUE(reply.addProperty("OSTXREPLY", "OK"));
    EXPECT_EQ(Bytes(reply.serializeOut()), std::string("OSTXREPLY:OK\r\0", 14));

    ProtocolHeader sized;
    EXPECT_TRUE(sized.addProperty("FILE-SIZE", 0u));
    EXPECT_TRUE(sized.addProperty("BIG", 4294967295u)); // 32 bits taken as signed
    // The two lines take 12 and 7 bytes, and one NUL closes the whole header, not each line: 20 in
    // all.
    EXPECT_EQ(Bytes(sized.serializeOut()), std::string("FILE-SIZE:0\rBIG:-1\r\0", 20));

    ProtocolHeader empty;
    // Without properties the closing NUL is still written, the same single byte that the "lone
    // NUL" row parses.
    EXPECT_EQ(Bytes(empty.serializeOut()), std::string(1, '\0'));
}

TEST(ProtocolHeaderWrite, RefusedProperties) {
    ProtocolHeader header;
    EXPECT_TRUE(header.addProperty("K", "1"));
    // Adding refuses a name already present and keeps its first value, unlike parsing, which keeps
    // both lines.
    EXPECT_FALSE(header.addProperty("K", "2"));
    EXPECT_STREQ(header.getProperty("K"), "1");
    // What would break the line structure on the wire.
    EXPECT_FALSE(header.addProperty("PATH", "a\rOSTXREPLY:OK"));
    // A colon in a name would move the split to the wrong place, since the first colon ends the
    // name; in a value it does no harm.
    EXPECT_FALSE(header.addProperty("A:B", "v"));
    EXPECT_FALSE(header.addProperty("A\rB", "v"));
    EXPECT_FALSE(header.addProperty(nullptr, "v"));
    EXPECT_FALSE(header.addProperty("N", static_cast<const char*>(nullptr)));
    EXPECT_EQ(header.propertyCount(), 1u);
    // The written header stays within 32,768 bytes.
    const std::string big(32768 - 1 - 4 - 3, 'v'); // K:1\r, then B:big\r, then the NUL
    // big is 32,760 bytes, so one more would make the header 32,769. The refusal must leave B
    // unused, or the next add would fail as a duplicate.
    EXPECT_FALSE(header.addProperty("B", (big + "v").c_str()));
    EXPECT_TRUE(header.addProperty("B", big.c_str()));
    EXPECT_EQ(header.serializeOut().size(), ProtocolHeader::kMaxOutgoingBytes);
    // The header is full, and even an empty value would need its name, colon and CR.
    EXPECT_FALSE(header.addProperty("C", ""));
}

TEST(ProtocolHeaderRoundTrip, WrittenHeaderParsesBack) {
    ProtocolHeader out;
    ASSERT_TRUE(out.addProperty("OSTXCOMMAND", "ADDFILE"));
    ASSERT_TRUE(out.addProperty("PATH", "Docs/a:b & c.doc"));
    ASSERT_TRUE(out.addProperty("FILESIZE", 150000u));
    const std::vector<uint8_t> wire = out.serializeOut();
    std::string withBody(wire.begin(), wire.end());
    // The body follows the NUL directly, as a receiver may find it in one buffer.
    withBody += "body bytes";
    ProtocolHeader in;
    size_t consumed = 0;
    ASSERT_EQ(in.serializeIn(withBody.data(), withBody.size(), &consumed), 0u);
    // The count is also the offset of the first body byte.
    EXPECT_EQ(consumed, wire.size());
    EXPECT_EQ(Describe(in), Describe(out));
}

} // namespace
