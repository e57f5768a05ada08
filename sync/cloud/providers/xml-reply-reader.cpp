/*
 * Feeds the tags and text of an in-memory XML reply to a reader's handlers, and turns values into
 * plain strings and numbers. Walk pulls items from the tokenizer, gathers the raw text since the
 * last tag and hands it, decoded and trimmed, to End when an element closes. A stack of open names
 * checks the nesting. Handlers run while the parse is still under way, so a reader should rely on
 * what it kept only once Walk has returned null.
 */
#include "sync/cloud/providers/xml-reply-reader.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/xml-references.h"
#include "core/xml-tokenizer.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// Text with its references decoded; false when a reference cannot be.
bool Decode(std::string_view raw, std::string* out) {
    if (raw.find('&') == std::string_view::npos) {
        out->assign(raw);
        return true;
    }
    char* decoded = nullptr;
    // A failure leaves the output untouched, so XmlReplyAttribute can fall back on the raw text.
    if (DecodeXmlAttributeValue(raw.data(), raw.size(), &decoded) != 0)
        return false;
    out->assign(decoded);
    std::free(decoded);
    return true;
}

} // namespace

// Copies nothing: the result points into the caller's bytes and must not outlive them. All-space
// input gives an empty view.
std::string_view TrimXmlSpace(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Text without digits counts as 0 and is then clamped too: for the range 1 to 10, "x" gives 1 and
// " 42kB" gives 10.
int64_t ReplyInteger(std::string_view text, int64_t lo, int64_t hi) {
    text = TrimXmlSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. At 922337203685477580 a
        // further 7 still fits and gives exactly the maximum; an 8 does not and saturates.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
            value = std::numeric_limits<int64_t>::max();
            break;
        }
        value = value * 10 + digit;
    }
    if (negative)
        value = -value;
    return value < lo ? lo : value > hi ? hi : value;
}

bool XmlReplyAttribute(const DXMLTokenizerItem& item, const char* name, std::string* value) {
    const char* raw = item.GetXMLAttrValue(name);
    if (raw == nullptr)
        return false;
    // An attribute that cannot be decoded is passed on raw, whereas the same fault in element text
    // ends the walk.
    if (!Decode(raw, value))
        value->assign(raw);
    return true;
}

const char* XmlReplyReader::Walk(std::string_view data) {
    XMLMemorySource source{data.data(), data.size(), 0};
    DXMLTokenizer tok;
    if (tok.Initialize(XMLMemoryRead, &source) != kXMLOk)
        return "the reply is not XML";
    std::string text; // raw text since the last tag
    std::vector<std::string> open; // names of the open elements
    bool sawRoot = false;
    bool sawRootClosed = false;
    DXMLTokenizerItem item;
    // Cleared here so that a reader stopped in one walk can be used for another.
    m_stop = false;
    for (;;) {
        if (m_stop)
            return nullptr; // a handler has what it wanted; the rest is not read
        const unsigned rc = tok.ParseItem(&item);
        if (rc == kXMLEndOfInput)
            break;
        if (rc != kXMLOk)
            return "the reply is not well-formed XML";
        switch (item.type) {
        case XMLItemProcessingInstruction:
            break;
        case XMLItemDeclaration:
            if (std::strncmp(item.name, "[CDATA[", 7) == 0) {
                uint32_t n = item.length - 7;
                if (n >= 2 && item.name[7 + n - 1] == ']' && item.name[7 + n - 2] == ']')
                    n -= 2;
                text.append(item.name + 7, n);
            } else if (std::strncmp(item.name, "--", 2) != 0) {
                return "the reply declares a document type";
            }
            break;
        case XMLItemText:
            text.append(item.name, item.length);
            break;
        case XMLItemStartTag:
        case XMLItemEmptyTag: {
            sawRoot = true;
            // Text before a child is dropped: in "<a>x<b>y</b>z</a>", b ends with "y" and a with
            // "z".
            text.clear();
            const std::string_view name(item.name, item.length);
            if (open.empty() && sawRootClosed)
                return "the reply has more than one root element";
            Start(name, item);
            if (item.type == XMLItemEmptyTag)
                End(name, "");
            else
                open.emplace_back(name);
            // An empty-tag root never enters the stack, so it counts as closed at once and a
            // second root is still caught.
            sawRootClosed = open.empty();
            break;
        }
        case XMLItemEndTag: {
            // XML allows white space before the ">" of an end tag, so "</a >" must match "a".
            const std::string_view closing = TrimXmlSpace(std::string_view(item.name, item.length));
            if (open.empty() || open.back() != closing)
                return "an end tag does not match its start tag";
            open.pop_back();
            sawRootClosed = open.empty();
            // Backs the view given to End, so a handler must copy text it wants to keep.
            std::string value;
            if (text.find('&') == std::string::npos) {
                value = text;
            } else {
                char* decoded = nullptr;
                if (DecodeXmlAttributeValue(text.data(), text.size(), &decoded) != 0)
                    return "a reference in the reply cannot be decoded";
                value = decoded;
                std::free(decoded);
            }
            text.clear();
            End(closing, TrimXmlSpace(value));
            break;
        }
        }
    }
    if (!sawRoot)
        return "the reply holds no element";
    if (!open.empty())
        return "the reply ends inside an element";
    return nullptr;
}
