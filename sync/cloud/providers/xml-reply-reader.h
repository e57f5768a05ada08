// A walk over an XML reply of an online service, for readers that keep a few element values:
// core's XML tokenizer underneath (no document type, so no entity but the predefined ones and
// character references); every start tag, and every end tag with the element's text. An
// element's text is what lies inside it, references decoded and white space around it trimmed;
// text between an end tag and the next start tag belongs to no element. The walk checks that
// end tags match their start tags and that there is one root element.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct DXMLTokenizerItem;

class XmlReplyReader {
public:
    virtual ~XmlReplyReader() = default;

    /// Runs the reply through the handlers: null when it is well-formed (or the walk was
    /// stopped), else a description of the fault; the handlers keep what they saw before it.
    const char* Walk(std::string_view data);

protected:
    virtual void Start(std::string_view /*name*/, const DXMLTokenizerItem& /*item*/) {}
    virtual void End(std::string_view name, std::string_view text) = 0;
    /// Ends the walk after the handler that calls it.
    void StopWalk() { m_stop = true; }

private:
    bool m_stop = false;
};

/// The value of a tag's attribute with references decoded; false when the tag has none.
bool XmlReplyAttribute(const DXMLTokenizerItem& item, const char* name, std::string* value);

/// `text` without the XML white space around it.
std::string_view TrimXmlSpace(std::string_view text);

/// The leading decimal digits of `text` (white space and a sign before them allowed) as a
/// number clamped to [lo, hi]; 0 when it starts with none.
int64_t ReplyInteger(std::string_view text, int64_t lo, int64_t hi);
