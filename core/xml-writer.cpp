/*
 * Writes XML piece by piece, either into a VFile or into a caller's char buffer. An initialiser
 * picks the target, elements are then opened, given attributes and text and ended, and Finalize
 * closes the file and gives the verdict. All output goes through WriteString and WriteChar, which
 * keep the first failure in m_result; later writes do nothing and return it, so a caller may check
 * only at the end. A start tag stays open for attributes until text, a child or its own end closes
 * it. A stack of copied names supplies the end tags.
 */
#include "core/xml-writer.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "core/vfile.h"
#include "core/xml-generator.h"

DXmlWriter::DXmlWriter() {
    Reset();
}

DXmlWriter::~DXmlWriter() {
    // Finalize is virtual but runs here as this class's own: a subclass is already gone.
    (void)DXmlWriter::Finalize(); // nobody is left to hear a failure
    Reset();
}

// Drops the file pointer without closing it; Finalize closes the file before it comes here. The
// value of m_tagOpen has no effect while the stack is empty, since its readers test the element
// count first. Names left by unfinished elements are freed here.
void DXmlWriter::Reset() {
    m_result = kErrNotInitialised;
    m_file = nullptr;
    m_string = nullptr;
    m_stringCapacity = 0;
    m_stringLength = 0;
    m_afterEndTag = false;
    m_tagOpen = true;
    while (m_elements.GetCount())
        std::free(m_elements.Pop());
}

ResultCode DXmlWriter::InitializeAsFileWriter(VFile* file, bool pretty) {
    Reset();
    if (!file) {
        m_result = kErrBadArgument;
        return m_result;
    }
    m_pretty = pretty;
    bool open = false;
    m_result = file->IsOpen(&open);
    if (m_result == 0 && !open)
        m_result = file->Open(VFile::kReadWrite);
    // Set only once the file is known to be open, so Finalize never closes one that failed to
    // open. A file the caller had already opened is closed by Finalize too.
    if (m_result == 0)
        m_file = file;
    return m_result;
}

ResultCode DXmlWriter::InitializeAsStringWriter(char* buffer, unsigned capacity, bool pretty) {
    Reset();
    if (!buffer || capacity == 0) {
        m_result = kErrBadArgument;
        return m_result;
    }
    m_pretty = pretty;
    m_string = buffer;
    m_stringCapacity = capacity;
    m_string[0] = 0;
    m_result = 0;
    return m_result;
}

// Elements still open are reported, not closed. The result is taken before Reset overwrites it
// with kErrNotInitialised, which is also what a second call returns.
ResultCode DXmlWriter::Finalize() {
    ResultCode rc = m_result;
    if (rc == 0 && m_elements.GetCount() != 0)
        rc = kErrXmlWriterOpenElements;
    if (m_file) {
        const ResultCode closed = m_file->Close();
        // The first failure names what went wrong; a failed close still loses data, so it
        // counts when all else went well.
        if (rc == 0)
            rc = closed;
    }
    Reset();
    return rc;
}

ResultCode DXmlWriter::WriteString(const char* text) {
    if (m_result != 0)
        return m_result;
    if (!text || !*text)
        return 0;
    const size_t n = std::strlen(text);
    if (m_file) {
        if (n > 0xFFFFFFFFu)
            return m_result = kErrNoRoom;
        m_result = m_file->Write(unsigned(n), text);
        return m_result;
    }
    if (!m_string)
        return m_result = kErrNotInitialised;
    // Using >= keeps a byte for the NUL: with capacity 8 and 5 bytes written, 2 more fit but 3 do
    // not. Text that does not fit is left out whole, and the buffer keeps its earlier, terminated
    // content. The sum is 64 bits wide so that it cannot wrap.
    if (uint64_t(m_stringLength) + n >= m_stringCapacity)
        return m_result = kErrNoRoom;
    std::memcpy(m_string + m_stringLength, text, n);
    m_stringLength += unsigned(n);
    m_string[m_stringLength] = 0;
    return 0;
}

ResultCode DXmlWriter::WriteChar(char c) {
    if (m_result != 0)
        return m_result;
    if (m_file) {
        m_result = m_file->WriteInt8(static_cast<int8_t>(c));
        return m_result;
    }
    if (!m_string)
        return m_result = kErrNotInitialised;
    if (uint64_t(m_stringLength) + 1 >= m_stringCapacity)
        return m_result = kErrNoRoom;
    m_string[m_stringLength++] = c;
    m_string[m_stringLength] = 0;
    return 0;
}

ResultCode DXmlWriter::CloseStartTag() {
    if (m_elements.GetCount() != 0 && m_tagOpen) {
        if (WriteChar('>') != 0)
            return m_result;
        m_tagOpen = false;
    }
    return m_result;
}

// A line feed and one tab per open element beyond the root.
ResultCode DXmlWriter::WriteIndent() {
    if (WriteChar('\n') != 0)
        return m_result;
    for (unsigned i = 1; i < m_elements.GetCount(); ++i)
        if (WriteChar('\t') != 0)
            break;
    return m_result;
}

// The text goes out unescaped between the angle brackets, so the caller supplies any question
// marks itself.
ResultCode DXmlWriter::WriteHeaderInstruction(const char* text) {
    if (m_result != 0)
        return m_result;
    if (WriteChar('<') != 0 || WriteString(text) != 0 || WriteChar('>') != 0)
        return m_result;
    if (m_pretty)
        WriteChar('\n');
    return m_result;
}

ResultCode DXmlWriter::StartElement(const char* name) {
    if (m_result != 0)
        return m_result;
    if (!name)
        return m_result = kErrBadArgument;
    // Must come before the push: Reset leaves m_tagOpen true, so with the root already on the
    // stack a stray '>' would precede it.
    if (CloseStartTag() != 0)
        return m_result;
    const size_t n = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy)
        return m_result = kErrNoMemory;
    std::memcpy(copy, name, n + 1);
    // From here the stack owns the copy, even if a write below fails. Pushing before WriteIndent
    // makes the new element count: the root gets no tab, its child one.
    if (m_elements.Push(copy) != 0) {
        std::free(copy);
        return m_result = kErrNoMemory;
    }
    m_afterEndTag = false;
    m_tagOpen = true;
    if (m_pretty && WriteIndent() != 0)
        return m_result;
    if (WriteChar('<') == 0)
        WriteString(name);
    return m_result;
}

// With no element open this does nothing and reports no error. An element without content is
// written as a start tag and an end tag, never in the short form.
ResultCode DXmlWriter::EndElement() {
    if (m_result != 0 || m_elements.GetCount() == 0)
        return m_result;
    if (CloseStartTag() != 0)
        return m_result;
    // Only an element whose last content was a child gets its end tag on a new line; after text
    // the added white space would become part of the content. The name is still on the stack, so
    // the indent equals that of the start tag.
    if (m_afterEndTag && m_pretty && WriteIndent() != 0)
        return m_result;
    char* name = m_elements.Pop();
    if (WriteChar('<') == 0 && WriteChar('/') == 0 && WriteString(name) == 0)
        WriteChar('>');
    std::free(name);
    m_afterEndTag = true;
    return m_result;
}

ResultCode DXmlWriter::WriteEscaped(const char* text, bool attribute) {
    const size_t length = std::strlen(text);
    const XmlEscapeMode mode = attribute ? XmlEscapeMode::kAttribute : XmlEscapeMode::kText;
    // The first call only measures. An unchanged size is taken to mean that nothing needs
    // escaping, which saves the allocation.
    const size_t size = XmlEscape(text, length, mode, nullptr);
    if (size == length)
        return WriteString(text);
    char* escaped = static_cast<char*>(std::malloc(size + 1));
    if (!escaped)
        return m_result = kErrNoMemory;
    XmlEscape(text, length, mode, escaped);
    escaped[size] = 0;
    WriteString(escaped);
    std::free(escaped);
    return m_result;
}

ResultCode DXmlWriter::AddElementAttribute(const char* name, const char* value) {
    if (m_result != 0 || m_elements.GetCount() == 0)
        return m_result;
    if (!name)
        return m_result = kErrBadArgument;
    if (!m_tagOpen)
        return m_result = kErrCannotHandle; // the start tag was closed by content
    m_afterEndTag = false;
    if (WriteChar(' ') != 0 || WriteString(name) != 0 || WriteChar('=') != 0 || WriteChar('"') != 0)
        return m_result;
    if (WriteEscaped(value ? value : "", true) == 0)
        WriteChar('"');
    return m_result;
}

ResultCode DXmlWriter::AddNumberAttribute(const char* name, long long value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits
    // with its NUL.
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text - 1, value);
    *r.ptr = 0;
    return AddElementAttribute(name, static_cast<const char*>(text));
}

ResultCode DXmlWriter::AddElementAttribute(const char* name, bool value) {
    return AddElementAttribute(name, value ? "1" : "0");
}
ResultCode DXmlWriter::AddElementAttribute(const char* name, unsigned int value) {
    // Widening to long long keeps values above the int range positive, such as 4294967295.
    return AddNumberAttribute(name, static_cast<long long>(value));
}
ResultCode DXmlWriter::AddElementAttribute(const char* name, int value) {
    return AddNumberAttribute(name, value);
}
ResultCode DXmlWriter::AddElementAttribute(const char* name, unsigned short value) {
    return AddNumberAttribute(name, value);
}
ResultCode DXmlWriter::AddElementAttribute(const char* name, short value) {
    return AddNumberAttribute(name, value);
}
ResultCode DXmlWriter::AddElementAttribute(const char* name, long long value) {
    return AddNumberAttribute(name, value);
}

ResultCode DXmlWriter::AddElementText(const char* text, bool cdata) {
    if (m_result != 0)
        return m_result;
    if (CloseStartTag() != 0)
        return m_result;
    m_afterEndTag = false;
    if (!text)
        text = "";
    if (!cdata)
        return WriteEscaped(text, false);
    if (WriteString("<![CDATA[") != 0)
        return m_result;
    // "]]>" would end the section early: it is split over two sections. Control characters
    // have no form in XML 1.0 at all, so they get the same _xHHHH_ as elsewhere.
    const size_t length = std::strlen(text);
    char chunk[256];
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        // One step adds at most 13 bytes, so starting below 240 it ends at 252 or less, leaving
        // room for the NUL.
        if (used + 16 >= sizeof chunk) {
            chunk[used] = 0;
            if (WriteString(chunk) != 0)
                return m_result;
            used = 0;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        // Looks back in the source text, not in chunk, so a terminator is found even when a flush
        // fell between its characters. Both brackets are already out; the 13 bytes end this
        // section, open the next and put the '>' there.
        if (c == '>' && i >= 2 && text[i - 1] == ']' && text[i - 2] == ']') {
            std::memcpy(chunk + used, "]]><![CDATA[>", 13);
            used += 13;
        } else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            used += XmlEscape(text + i, 1, XmlEscapeMode::kText, chunk + used);
        } else {
            chunk[used++] = char(c);
        }
    }
    chunk[used] = 0;
    if (WriteString(chunk) == 0)
        WriteString("]]>");
    return m_result;
}
